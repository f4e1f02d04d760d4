/*
 * Tests a link between plugin instances that share one XML file: a sync takes a lock, reads the
 * file, drops entries that are too old, writes its own entry back and passes on a musical key and
 * scale. Syncs are called by hand, mostly in a folder made for the test and with a clock the test
 * controls, and the checks compare the object's member list with the file it leaves behind.
 * Passing false refreshes the own entry, while true, like destruction, removes it. Later groups
 * feed in malformed or oversized files, contend for the lock within one process and across two,
 * and exchange keys between two instances.
 */
#include "shared/HaldenLink.h"
#include "shared/TestProcessors.h"
#include "engine/KaldraMasterProcessor.h"

#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>

using qm::HaldenLink;
using qm::HaldenLinkLock;

namespace
{
constexpr juce::int64 T = 1700000000000; // a fixed "now" for file fixtures

// Each test gets its own folder for the link file and its own lock file.
struct Place
{
    Place()
    {
        // createTempFile only picks an unused name, so the folder has to be created as well. The
        // subfolder for the link file is not made here: a test that needs it before the first sync
        // creates it itself, and otherwise the link must do so.
        folder = juce::File::createTempFile ("link-test");
        folder.createDirectory();
        settings.file = folder.getChildFile ("Strael").getChildFile ("Link.xml");
        settings.lockFile = folder.getChildFile ("Strael").getChildFile ("test.lock");
    }

    ~Place() { folder.deleteRecursively(); }

    // Returns a copy of the settings whose clock stands still at the given time. Ages are then
    // exact, and the difference between 5000 and 5001 ms does not depend on how fast the test
    // runs.
    HaldenLink::Settings at (juce::int64 now) const
    {
        auto s = settings;
        s.clock = [now] { return now; };
        return s;
    }

    // Writes UTF-8 without a byte order mark and leaves line endings alone. A failed assertion
    // here returns from this helper only, and the test that called it goes on.
    void write (const juce::String& text) const
    {
        settings.file.getParentDirectory().createDirectory();
        ASSERT_TRUE (settings.file.replaceWithText (text, false, false, nullptr));
    }

    // Gives null when the file is missing or is not well-formed XML, so a non-null result already
    // shows that a sync left a readable file.
    std::unique_ptr<juce::XmlElement> parsed() const { return juce::XmlDocument::parse (settings.file); }

    juce::File folder;
    HaldenLink::Settings settings;
};

// Keeps the order of the member list, so comparisons with an expected array check the order too.
juce::StringArray memberNames (const HaldenLink& link)
{
    juce::StringArray names;
    for (auto& m : link.members)
        names.add (m.name);
    return names;
}

juce::StringArray idsInFile (const juce::XmlElement& root)
{
    juce::StringArray ids;
    for (auto* m : root.getChildWithTagNameIterator ("Member"))
        ids.add (m->getStringAttribute ("id"));
    return ids;
}

// The name goes into the XML unescaped. A caller that wants special characters must pass them
// already escaped, as the "escaped name" case does.
juce::String member (const char* id, const char* name, juce::int64 seen, const char* linked = "0")
{
    return juce::String ("<Member id=\"") + id + "\" name=\"" + name + "\" linked=\"" + linked + "\" seen=\""
         + juce::String (seen) + "\"/>";
}

// The root attributes are pasted directly after the tag name, so a non-empty string must begin
// with a space.
juce::String document (const juce::String& rootAttributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HaldenLink" + rootAttributes + ">" + children + "</HaldenLink>\n";
}

template <typename Fn>
double millisecondsFor (Fn&& fn)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    fn();
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

//==============================================================================
TEST (HaldenLink, IdentityAndStandardPlace)
{
    Place place;
    // The three nulls stand where other tests pass the key, scale and link parameters. Without
    // them there is nothing to read, so key and scale report -1 and the link counts as off.
    HaldenLink link ("Orvane Mastering", nullptr, nullptr, nullptr, place.settings);
    EXPECT_EQ (link.id.length(), 12);
    EXPECT_TRUE (link.id.containsOnly ("0123456789abcdef"));
    HaldenLink other ("Orvane Mastering", nullptr, nullptr, nullptr, place.settings);
    EXPECT_NE (link.id, other.id);
    EXPECT_EQ (link.getKey(), -1);
    EXPECT_EQ (link.getScale(), -1);
    EXPECT_FALSE (link.isLinkEnabled());

    const auto standard = HaldenLink::standardSettings();
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (standard.file, appData.getChildFile ("Strael/Link.xml"));
    EXPECT_TRUE (standard.file.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)))
        << "tests run with a temporary HOME";
}

TEST (HaldenLink, AliveWindowIsHalfOpenAndOverflowSafe)
{
    constexpr auto big = std::numeric_limits<juce::int64>::max();
    constexpr auto small = std::numeric_limits<juce::int64>::min();
    struct Case
    {
        juce::int64 seen, now;
        bool alive;
    };
    // An entry is alive at an age of 0 to 5000 ms, both included. The case with the largest stamp
    // and the smallest clock matters most: their difference does not fit in 64 bits and would wrap
    // round to 1, which looks like a fresh entry. The last case shows that a huge stamp is not
    // refused as such, since an age of 100 ms is still fine there.
    const Case cases[] = {
        { T, T, true },
        { T - 5000, T, true },
        { T - 5001, T, false },
        { T + 1, T, false }, // stamped in the future
        { big, T, false },
        { small, T, false }, // now - seen would overflow
        { 0, big, false },
        { big, small, false },
        { big - 100, big, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HaldenLink::isAliveAt (c.seen, c.now), c.alive) << c.seen << " at " << c.now;
}

TEST (HaldenLink, StampsAreReadLeniently)
{
    struct Case
    {
        const char* text;
        juce::int64 value;
    };
    // Leading spaces are skipped, reading stops at the first character that is not a digit, and
    // text without digits gives 0, which is long expired beside a present-day clock. Numbers too
    // long for 64 bits stop at the nearest limit; wrapping could turn them into a plausible time.
    const Case cases[] = {
        { "1700000000000", T },
        { "  42", 42 },
        { "-17", -17 },
        { "", 0 },
        { "abc", 0 },
        { "12abc", 12 },
        { "99999999999999999999999", std::numeric_limits<juce::int64>::max() },
        { "-99999999999999999999999", std::numeric_limits<juce::int64>::min() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HaldenLink::parseStamp (c.text), c.value) << c.text;
}

TEST (HaldenLink, FileFixtures)
{
    struct Case
    {
        const char* what;
        bool exists;
        juce::String contents;
        juce::StringArray listed;       // other members after the sync
        juce::StringArray otherIdsKept; // other Member ids left in the file
        // The values expected in the link object after the sync, where -1 means that the file
        // holds no key.
        int sharedKey, sharedScale;
        juce::StringArray extraTags; // non-Member children that must survive
    };

    // The truncated case loses the closing tag with its newline, 14 characters, and six more, so
    // it breaks off inside the member's stamp. A key is held to 0 to 11, which turns 99 into 11, a
    // scale of -4 becomes 0, and a key without a scale gets scale 0. Files that cannot be used
    // count as empty and do not make the sync fail.
    const Case cases[] = {
        { "missing", false, {}, {}, {}, -1, -1, {} },
        { "empty", true, "", {}, {}, -1, -1, {} },
        { "truncated", true, document ("", member ("aa", "X", T)).dropLastCharacters (20), {}, {}, -1, -1, {} },
        { "foreign root", true, "<Other>" + member ("aa", "X", T) + "</Other>", {}, {}, -1, -1, {} },
        { "not xml", true, "hello", {}, {}, -1, -1, {} },
        { "expired and live", true, document ("", member ("old", "Old", T - 5001) + member ("edge", "Edge", T - 5000) + member ("now", "Now", T)), { "Edge", "Now" }, { "edge", "now" }, -1, -1, {} },
        { "unknown children kept", true, document (" key=\"3\" scale=\"1\" stamp=\"5\" from=\"zz\"", "<Extra foo=\"1\"><Deep/></Extra>" + member ("b1", "Bee", T) + "<!-- note -->"), { "Bee" }, { "b1" }, 3, 1, { "Extra" } },
        { "key out of range is clamped", true, document (" key=\"99\" scale=\"-4\"", {}), {}, {}, 11, 0, {} },
        { "key without scale", true, document (" key=\"2\"", {}), {}, {}, 2, 0, {} },
        { "member without stamp", true, document ("", "<Member id=\"q\" name=\"Q\"/>"), {}, {}, -1, -1, {} },
        { "escaped name", true, document ("", member ("e", "A &amp; B &#x263A;", T)), { juce::String::fromUTF8 ("A & B \xe2\x98\xba") }, { "e" }, -1, -1, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Place place;
        if (c.exists)
            place.write (c.contents);

        HaldenLink link ("Orvane Mastering", nullptr, nullptr, nullptr, place.at (T));
        // The result must be true for every fixture, the unreadable ones included: bad content is
        // replaced and does not block the link.
        ASSERT_TRUE (link.sync (false));
        EXPECT_EQ (memberNames (link), c.listed);
        EXPECT_EQ (link.sharedKey, c.sharedKey);
        EXPECT_EQ (link.sharedScale, c.sharedScale);

        auto root = place.parsed();
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getTagName(), "HaldenLink");
        auto ids = idsInFile (*root);
        // If no entry was written, the index is -1, for which a JUCE StringArray gives an empty
        // string. The comparison then fails cleanly and nothing is read out of bounds.
        ASSERT_EQ (ids[ids.size() - 1], link.id) << "own entry goes at the end";
        ids.removeString (link.id);
        EXPECT_EQ (ids, c.otherIdsKept);
        for (auto& tag : c.extraTags)
            EXPECT_NE (root->getChildByName (tag), nullptr) << tag;

        auto* own = root->getChildByAttribute ("id", link.id);
        ASSERT_NE (own, nullptr);
        EXPECT_EQ (own->getStringAttribute ("name"), "Orvane Mastering");
        EXPECT_EQ (own->getStringAttribute ("linked"), "0");
        EXPECT_EQ (own->getStringAttribute ("seen"), juce::String (T));
        // Attribute order is part of the check: id comes first and seen fourth.
        EXPECT_EQ (own->getAttributeName (0), "id");
        EXPECT_EQ (own->getAttributeName (3), "seen");
        // A stamp that was already in the file may stay, but it must not carry this link's id, as
        // the link was given no key parameter.
        EXPECT_FALSE (root->hasAttribute ("stamp") && root->getStringAttribute ("from") == link.id)
            << "this product never publishes a key";
    }
}

TEST (HaldenLink, LinkedFlagIsReadByItsFirstCharacter)
{
    struct Case
    {
        const char* text;
        bool linked;
    };
    // Leading spaces are skipped before the character is judged. An empty value counts as not
    // linked.
    const Case cases[] = { { "1", true }, { "  yes", true }, { "True", true }, { "0", false }, { "no", false }, { "", false } };
    for (const auto& c : cases)
    {
        Place place;
        place.write (document ("", member ("x", "X", T, c.text)));
        HaldenLink link ("Me", nullptr, nullptr, nullptr, place.at (T));
        ASSERT_TRUE (link.sync (false));
        ASSERT_EQ (link.members.size(), 1u);
        EXPECT_EQ (link.members[0].linked, c.linked) << c.text;
    }
}

TEST (HaldenLink, LeavingRemovesTheOwnEntryOnly)
{
    Place place;
    juce::String ownId;
    {
        HaldenLink stays ("Stays", nullptr, nullptr, nullptr, place.at (T));
        {
            HaldenLink goes ("Goes", nullptr, nullptr, nullptr, place.at (T));
            ownId = goes.id;
            ASSERT_TRUE (goes.sync (false));
            // Goes synced first, when the file held nobody else, so Stays sees it at once while
            // Goes needs a second sync to see Stays.
            ASSERT_TRUE (stays.sync (false));
            EXPECT_EQ (memberNames (stays), juce::StringArray ("Goes"));
            ASSERT_TRUE (goes.sync (false));
            EXPECT_EQ (memberNames (goes), juce::StringArray ("Stays"));
        }
        // The file is read before Stays syncs again, and the clock stands still, so neither
        // another instance's pruning nor old age can explain the missing entry.
        auto root = place.parsed();
        ASSERT_NE (root, nullptr);
        EXPECT_FALSE (idsInFile (*root).contains (ownId)) << "the destructor's last sync removes the entry";
        ASSERT_TRUE (stays.sync (false));
        EXPECT_TRUE (stays.members.empty());
    }

    // Nothing but the link file and the lock is left in the folder.
    auto files = place.settings.file.getParentDirectory().findChildFiles (juce::File::findFiles, false);
    juce::StringArray names;
    for (auto& f : files)
        names.add (f.getFileName());
    // The order in which a folder is listed is not defined, so the names are sorted before the
    // comparison.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ("Link.xml", "test.lock"));
}

TEST (HaldenLink, ADepartedMemberIsPrunedAfterFiveSeconds)
{
    Place place;
    juce::int64 clock = T;
    auto settings = place.settings;
    // Captured by reference, so that assigning to the variable below moves time forward for links
    // that already exist.
    settings.clock = [&clock] { return clock; };

    auto* crashed = new HaldenLink ("Crashed", nullptr, nullptr, nullptr, settings);
    ASSERT_TRUE (crashed->sync (false));
    // Copied because the object is deleted before the id is used.
    const auto crashedId = crashed->id;
    // Simulates a crash: the object is dropped without its final sync.
    const auto saved = place.settings.file.loadFileAsString();
    // The destructor runs a last sync that takes the entry out. Writing the saved text back
    // afterwards restores the file as a crash would have left it.
    delete crashed;
    place.write (saved);

    HaldenLink survivor ("Survivor", nullptr, nullptr, nullptr, settings);
    struct Step
    {
        juce::int64 age;
        bool listed;
    };
    // The survivor's syncs must not renew the stamp of another member: its age keeps growing from
    // T, is accepted at exactly 5000 ms and dropped at 5001, from the list and the file alike.
    for (auto [age, listed] : { Step { 1000, true }, Step { 5000, true }, Step { 5001, false } })
    {
        clock = T + age;
        ASSERT_TRUE (survivor.sync (false));
        EXPECT_EQ (memberNames (survivor).contains ("Crashed"), listed) << age;
        EXPECT_EQ (idsInFile (*place.parsed()).contains (crashedId), listed) << age;
    }
}

//==============================================================================
TEST (HaldenLink, TextScreening)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    auto nest = [] (int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<a>";
        for (int i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    };
    std::string manyElements = "<r>";
    // With the enclosing element this makes one element more than the limit.
    for (int i = 0; i < HaldenLink::maxElements; ++i)
        manyElements += "<m/>";
    manyElements += "</r>";

    // A document type inside a comment and markup inside CDATA are accepted, so the screening has
    // to recognise those sections and not just search for forbidden words. "stray close" has as
    // many closing tags as opening ones and fails on their order. The "embedded zero" string is
    // built with its length of 8, as a plain literal would end at the zero byte.
    const Case cases[] = {
        { "plain", "<?xml version=\"1.0\"?><HaldenLink a=\"1\"><Member/></HaldenLink>", true },
        { "comment and cdata", "<r><!-- <!DOCTYPE x> --><![CDATA[<&>]]></r>", true },
        { "predefined entities", "<r a=\"&quot;&amp;\">&lt;&gt;&apos;&#65;&#x41;</r>", true },
        { "depth at the limit", nest (HaldenLink::maxDepth), true },
        { "one deeper", nest (HaldenLink::maxDepth + 1), false },
        { "elements over the cap", manyElements, false },
        { "doctype", "<!DOCTYPE r><r/>", false },
        { "entity declaration", "<!ENTITY x \"y\"><r/>", false },
        { "custom entity", "<r>&lol;</r>", false },
        { "entity in attribute", "<r a=\"&lol;\"/>", false },
        { "bare ampersand", "<r>a & b</r>", false },
        { "character 0", "<r>&#0;</r>", false },
        { "surrogate", "<r>&#xD800;</r>", false },
        { "beyond unicode", "<r>&#x110000;</r>", false },
        { "unclosed", "<r><m>", false },
        { "stray close", "</r><r>", false },
        { "unterminated tag", "<r a=\"1", false },
        { "unterminated comment", "<r><!-- </r>", false },
        { "nothing", "text only", false },
        { "embedded zero", std::string ("<r>\0</r>", 8), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HaldenLink::isAcceptableText (c.text.data(), c.text.size()), c.accepted) << c.what;
}

TEST (HaldenLink, HostileFilesFinishQuicklyAndAreReplaced)
{
    // Each entity refers ten times to the one below: a billion "ha" when expanded.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE HaldenLink [\n<!ENTITY l0 \"ha\">\n";
    for (int i = 1; i < 10; ++i)
    {
        laughs += "<!ENTITY l" + std::to_string (i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&l" + std::to_string (i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<HaldenLink><Member id=\"x\" name=\"&l9;\" seen=\"" + std::to_string (T) + "\"/></HaldenLink>";

    std::string deep = "<?xml version=\"1.0\"?><HaldenLink>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    deep += "</HaldenLink>";

    // Each pair of tags takes seven bytes, so 5000 of them make about 35 KB. A check on file size
    // alone would let this through to the parser.
    std::string deepButSmall = "<HaldenLink>";
    for (int i = 0; i < 5000; ++i)
        deepButSmall += "<a>";
    for (int i = 0; i < 5000; ++i)
        deepButSmall += "</a>";
    deepButSmall += "</HaldenLink>";

    // The member is valid and live, and trailing spaces are legal XML, so size is the only ground
    // for refusing this file. That Big is not listed shows the limit works on the whole file.
    std::string huge = document ("", member ("big", "Big", T)).toStdString();
    huge += std::string (10 * 1024 * 1024, ' ');

    // The XML itself is acceptable, so the file is read and entries are judged one by one. One
    // millisecond ahead of the clock is already too far, the overlong stamp stops at the 64-bit
    // maximum and counts as future, and the most negative one is expired. Only the last member
    // remains.
    const std::string future = document ("", member ("f1", "Future", T + 1) + member ("f2", "Forever", std::numeric_limits<juce::int64>::max())
                                                 + "<Member id=\"f3\" name=\"Overflow\" seen=\"99999999999999999999999\"/>"
                                                 + "<Member id=\"f4\" name=\"Negative\" seen=\"-9223372036854775808\"/>"
                                                 + member ("ok", "Fine", T))
                                   .toStdString();

    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE HaldenLink SYSTEM \"/etc/passwd\"><HaldenLink>&x;</HaldenLink>";
    // The bytes FF and FE never occur in UTF-8. The stamp is current, so the encoding is what gets
    // this file refused.
    const std::string badUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HaldenLink><Member id=\"u\" name=\"\xff\xfe\" seen=\""
                              + std::to_string (T) + "\"/></HaldenLink>";

    struct Case
    {
        const char* what;
        std::string bytes;
        juce::StringArray listed;
    };
    const Case cases[] = {
        { "entity expansion", laughs, {} },
        { "depth 100000", deep, {} },
        { "depth 5000 within the size limit", deepButSmall, {} },
        { "10 MB", huge, {} },
        { "future and overflowing stamps", future, { "Fine" } },
        { "external document type", external, {} },
        { "invalid UTF-8", badUtf8, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Place place;
        place.settings.file.getParentDirectory().createDirectory();
        // Written as raw bytes, so that the invalid UTF-8 reaches the disk exactly as built and
        // does not pass through a juce::String.
        ASSERT_TRUE (place.settings.file.replaceWithData (c.bytes.data(), c.bytes.size()));

        HaldenLink link ("Me", nullptr, nullptr, nullptr, place.at (T));
        bool synced = false;
        const auto ms = millisecondsFor ([&] { synced = link.sync (false); });
        EXPECT_TRUE (synced);
        EXPECT_LT (ms, 2000.0) << "must not hang";
        EXPECT_EQ (memberNames (link), c.listed);

        auto root = place.parsed();
        ASSERT_NE (root, nullptr);
        auto ids = idsInFile (*root);
        ids.removeString (link.id);
        EXPECT_EQ (ids.size(), c.listed.size()) << "refused content is replaced, dead members pruned";
        // What a sync writes must stay below the limit for reading, or the next sync would refuse
        // the link's own file.
        EXPECT_LT (place.settings.file.getSize(), (juce::int64) HaldenLink::maxFileBytes);
    }
}

TEST (HaldenLink, DuplicatesOfTheOwnIdAreDropped)
{
    Place place;
    HaldenLink link ("Me", nullptr, nullptr, nullptr, place.at (T));
    // Builds an entry with this link's own id but another name and a set linked flag, so a
    // leftover can be told from the entry the link writes itself.
    const auto dup = [&] (juce::int64 seen, const char* name) {
        return "<Member id=\"" + link.id + "\" name=\"" + name + "\" linked=\"1\" seen=\"" + juce::String (seen) + "\"/>";
    };
    // The copies are current, slightly older and in the future. All three must go whatever their
    // stamps say, since they are matched by id.
    place.write (document ("", dup (T, "Impostor") + member ("o", "Other", T) + dup (T - 10, "Twin") + dup (T + 99, "Later")));

    ASSERT_TRUE (link.sync (false));
    EXPECT_EQ (memberNames (link), juce::StringArray ("Other")) << "never lists itself";

    auto root = place.parsed();
    ASSERT_NE (root, nullptr);
    auto ids = idsInFile (*root);
    // Two entries remain: the other member and a single one for this link.
    EXPECT_EQ (ids.size(), 2);
    ids.removeString (link.id);
    EXPECT_EQ (ids, juce::StringArray ("o")) << "one entry speaks for this instance";
    auto* own = root->getChildByAttribute ("id", link.id);
    EXPECT_EQ (own->getStringAttribute ("name"), "Me");
    EXPECT_EQ (own->getStringAttribute ("linked"), "0");

    ASSERT_TRUE (link.sync (true));
    EXPECT_FALSE (idsInFile (*place.parsed()).contains (link.id));
}

TEST (HaldenLink, AFifoInPlaceOfTheFileDoesNotBlock)
{
    Place place;
    place.settings.file.getParentDirectory().createDirectory();
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does so
    // here, so a sync that simply opened the path would never return.
    ASSERT_EQ (::mkfifo (place.settings.file.getFullPathName().toRawUTF8(), 0600), 0);

    HaldenLink link ("Me", nullptr, nullptr, nullptr, place.at (T));
    bool synced = false;
    EXPECT_LT (millisecondsFor ([&] { synced = link.sync (false); }), 2000.0);
    EXPECT_TRUE (synced);
    EXPECT_TRUE (place.settings.file.existsAsFile()) << "replaced by a regular file";
}

//==============================================================================
TEST (HaldenLink, HeldLockInThisProcessMakesTheSyncSkip)
{
    Place place;
    place.settings.lockFile.getParentDirectory().createDirectory();
    HaldenLink link ("Me", nullptr, nullptr, nullptr, place.at (T));
    {
        HaldenLinkLock held (place.settings.lockFile, 0);
        ASSERT_TRUE (held.isHeld());
        // POSIX record locks belong to a process and would let this second holder in. Two plugins
        // in one host share a process, so exclusion within it is tested separately.
        HaldenLinkLock second (place.settings.lockFile, 0);
        EXPECT_FALSE (second.isHeld()) << "links in one process exclude each other";

        // Starts as true, so that the false checked below can only come from the sync.
        bool synced = true;
        const auto ms = millisecondsFor ([&] { synced = link.sync (false); });
        EXPECT_FALSE (synced);
        EXPECT_LT (ms, 2000.0) << "bounded wait, not a hang";
        EXPECT_FALSE (place.settings.file.exists()) << "nothing is written without the lock";
    }
    EXPECT_TRUE (link.sync (false));
    EXPECT_TRUE (place.settings.file.existsAsFile());
}

TEST (HaldenLink, WaiterGetsTheLockWhenItIsReleasedInTime)
{
    Place place;
    place.settings.lockFile.getParentDirectory().createDirectory();
    // Held through a pointer so that the other thread can release the lock while this one is
    // waiting in the waiter's constructor.
    auto held = std::make_unique<HaldenLinkLock> (place.settings.lockFile, 0);
    ASSERT_TRUE (held->isHeld());
    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        held.reset();
    });
    // The release comes after about 30 ms, far inside the 2000 ms allowed, so the waiter must keep
    // trying and not give up after the first attempt.
    HaldenLinkLock waiter (place.settings.lockFile, 2000);
    releaser.join();
    EXPECT_TRUE (waiter.isHeld());
}

TEST (HaldenLink, ALockThatCannotBeCreatedSkipsTheSync)
{
    Place place;
    const auto notAFolder = place.folder.getChildFile ("plain-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    auto settings = place.at (T);
    // A path below a plain file can never be created, so the lock cannot be taken however long one
    // waits. The sync has to fail without touching the link file.
    settings.lockFile = notAFolder.getChildFile ("lock");

    HaldenLink link ("Me", nullptr, nullptr, nullptr, settings);
    EXPECT_FALSE (link.sync (false));
    EXPECT_FALSE (place.settings.file.exists()) << "never rewritten unprotected";
}

//==============================================================================
namespace
{
// Runs a helper program as a second process on the same link and lock files. The extra arguments
// choose what it does, such as "visit", "vanish" or "hold".
struct Peer
{
    Peer (const Place& place, juce::StringArray extra)
    {
        juce::StringArray args { ORVANE_LINK_PEER, place.settings.file.getFullPathName(),
                                 place.settings.lockFile.getFullPathName() };
        args.addArray (extra);
        // With flags of 0 the child's output is not captured, so it cannot stall on a pipe that
        // nobody reads. The result is stored because gtest's fatal assertions cannot be used in a
        // constructor; the tests assert it right after.
        started = process.start (args, 0);
    }

    // Ends the helper when a failed assertion leaves the test early, so it does not go on using a
    // folder that is about to be deleted.
    ~Peer()
    {
        if (process.isRunning())
            process.kill();
    }

    juce::ChildProcess process;
    bool started = false;
};

// Tests the condition at least once and then about every 20 ms. The limit is only checked between
// calls, so a slow condition can overrun it.
template <typename Pred>
bool waitUntil (Pred&& pred, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! pred())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}
} // namespace

TEST (HaldenLink, TwoProcessesListEachOtherAndADepartedOneIsPruned)
{
    Place place;
    Peer peer (place, { "visit", "Host" });
    ASSERT_TRUE (peer.started);

    HaldenLink host ("Host", nullptr, nullptr, nullptr, place.settings);
    // A sync may be skipped because the peer has the lock at that moment. Its result is therefore
    // ignored, and the next round tries again. The real clock is used here, since both processes
    // must agree on the time.
    EXPECT_TRUE (waitUntil ([&] { host.sync (false); return memberNames (host).contains ("Peer"); }, 10000));

    // Tells the peer to finish, so it stays for as long as the host needs to find it and no fixed
    // delay is involved.
    place.settings.file.getSiblingFile ("Link.xml.stop").create();
    ASSERT_TRUE (peer.process.waitForProcessToFinish (15000));
    EXPECT_EQ (peer.process.getExitCode(), 0u) << "the peer listed the host";

    ASSERT_TRUE (host.sync (false));
    EXPECT_FALSE (memberNames (host).contains ("Peer"));
    auto root = place.parsed();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (idsInFile (*root), juce::StringArray (host.id));
}

TEST (HaldenLink, AProcessThatDiesWithoutGoodbyeIsPrunedLater)
{
    Place place;
    Peer peer (place, { "vanish" });
    ASSERT_TRUE (peer.started);
    ASSERT_TRUE (peer.process.waitForProcessToFinish (15000));
    ASSERT_EQ (peer.process.getExitCode(), 0u);

    juce::int64 offset = 0;
    auto settings = place.settings;
    // Adds a variable offset to the real time. The peer stamped its entry with its own clock, so a
    // frozen time would not match, and the offset lets the test jump ahead without sleeping.
    settings.clock = [&offset] { return juce::Time::currentTimeMillis() + offset; };
    HaldenLink host ("Host", nullptr, nullptr, nullptr, settings);
    ASSERT_TRUE (host.sync (false));
    EXPECT_TRUE (memberNames (host).contains ("Ghost")) << "still within its five seconds";

    // The entry was stamped before this point, so with the offset its age is at least 5001 ms,
    // just past the limit.
    offset = 5001;
    ASSERT_TRUE (host.sync (false));
    EXPECT_FALSE (memberNames (host).contains ("Ghost"));
    EXPECT_EQ (idsInFile (*place.parsed()), juce::StringArray (host.id));
}

TEST (HaldenLink, ALockHeldByAnotherProcessMakesTheSyncSkip)
{
    Place place;
    place.settings.lockFile.getParentDirectory().createDirectory();
    const auto marker = place.settings.lockFile.getSiblingFile ("test.lock.held");
    Peer peer (place, { "hold", "1500" });
    ASSERT_TRUE (peer.started);
    // The marker appears once the peer has the lock. Without this wait the host could sync first
    // and write the file.
    ASSERT_TRUE (waitUntil ([&] { return marker.exists(); }, 10000));

    // The sync runs on the message thread: with the default settings it only tries the lock.
    // Twenty tries that each waited even the old quarter second would take five seconds.
    EXPECT_EQ (place.settings.lockTimeoutMs, HaldenLink::standardSettings().lockTimeoutMs);
    HaldenLink host ("Host", nullptr, nullptr, nullptr, place.settings);
    int skipped = 0;
    const auto ms = millisecondsFor ([&] {
        for (int i = 0; i < 20; ++i)
            skipped += host.sync (false) ? 0 : 1;
    });
    EXPECT_EQ (skipped, 20);
    // 200 ms for twenty tries leaves 10 ms for each, which is enough for a failed attempt but not
    // for a wait.
    EXPECT_LT (ms, 200.0) << "skips instead of waiting for the holder";
    ASSERT_FALSE (place.settings.file.exists()) << "nothing is written without the lock";

    ASSERT_TRUE (peer.process.waitForProcessToFinish (15000));
    // The lock is free again once its holder has exited, so the same host object succeeds without
    // being rebuilt.
    EXPECT_TRUE (host.sync (false));
}

//==============================================================================
namespace
{
// A processor with the three parameters a link can work with. Its twelve keys have indices 0 to
// 11, the range to which a key read from the file is clamped. The processor owns the parameters
// after addParameter, and the pointers here only give access to them.
struct KeyedPlugin : testing_support::BareProcessor
{
    KeyedPlugin()
    {
        addParameter (key = new juce::AudioParameterChoice ({ "key", 1 }, "Key",
                                                            juce::StringArray { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0));
        addParameter (scale = new juce::AudioParameterChoice ({ "scale", 1 }, "Scale",
                                                              juce::StringArray { "Minor", "Major", "Minor Pent", "Major Pent", "Chromatic" }, 0));
        addParameter (linked = new juce::AudioParameterBool ({ "link", 1 }, "Link", true));
    }

    juce::AudioParameterChoice* key = nullptr;
    juce::AudioParameterChoice* scale = nullptr;
    juce::AudioParameterBool* linked = nullptr;
};
} // namespace

TEST (HaldenLink, KeyAndScaleArePublishedAndAdoptedOnce)
{
    Place place;
    juce::int64 clock = T;
    auto settings = place.settings;
    settings.clock = [&clock] { return clock; };

    // Declared before the links, and so destroyed after them: a link's last sync can still reach
    // its parameters.
    KeyedPlugin pa, pb;
    HaldenLink a ("A", pa.key, pa.scale, pa.linked, settings);
    HaldenLink b ("B", pb.key, pb.scale, pb.linked, settings);
    // A always syncs before B, and the clock moves 10 ms before each, so no two syncs share a
    // stamp. A change made in A reaches B within one round, while a change in B reaches A only in
    // the next.
    auto both = [&] { clock += 10; a.sync (false); clock += 10; b.sync (false); };

    // Two rounds without a change let both links see each other and settle before anything is
    // published.
    both();
    both();
    HaldenLink::setChoiceIndex (pa.key, 7);
    HaldenLink::setChoiceIndex (pa.scale, 1);
    both();
    EXPECT_EQ (pb.key->getIndex(), 7);
    EXPECT_EQ (pb.scale->getIndex(), 1);
    EXPECT_EQ (b.sharedKey, 7);
    auto root = place.parsed();
    EXPECT_EQ (root->getStringAttribute ("from"), a.id);

    // B's own change is published in turn and A adopts it.
    HaldenLink::setChoiceIndex (pb.key, 2);
    // In this round A syncs before B has published the 2. A adopts it at the start of the second
    // round.
    both();
    both();
    EXPECT_EQ (pa.key->getIndex(), 2);

    // While B is unlinked it adopts nothing, and not later either.
    HaldenLink::setChoiceIndex (pb.linked, 0);
    HaldenLink::setChoiceIndex (pa.key, 4);
    both();
    // The round also gives B a chance to note the publication as seen, so that it is not adopted
    // late once the link is on again.
    EXPECT_EQ (pb.key->getIndex(), 2);
    HaldenLink::setChoiceIndex (pb.linked, 1);
    both();
    both();
    EXPECT_EQ (pb.key->getIndex(), 2) << "publications made while unlinked are passed over";
    EXPECT_EQ (pa.key->getIndex(), 4) << "re-linking alone publishes nothing";
}

TEST (HaldenLink, AStampFromTheFutureDoesNotBlockLaterPublications)
{
    Place place;
    juce::int64 clock = T;
    auto settings = place.settings;
    settings.clock = [&clock] { return clock; };

    KeyedPlugin pa, pb;
    HaldenLink a ("A", pa.key, pa.scale, pa.linked, settings);
    HaldenLink b ("B", pb.key, pb.scale, pb.linked, settings);
    // Both links are now in the file and current, so the publication planted below names a sender
    // that is really alive.
    a.sync (false);
    b.sync (false);

    // A hostile rewrite: a key from the live A, stamped at the end of time.
    auto root = place.parsed();
    root->setAttribute ("key", 9);
    root->setAttribute ("scale", 3);
    root->setAttribute ("stamp", juce::String (std::numeric_limits<juce::int64>::max()));
    // Key, scale and sender are all valid, which leaves the stamp as the only reason not to adopt
    // the 9.
    root->setAttribute ("from", a.id);
    place.write (root->toString());

    clock += 10;
    b.sync (false);
    EXPECT_EQ (pb.key->getIndex(), 0) << "not adopted";

    HaldenLink::setChoiceIndex (pa.key, 5);
    clock += 10;
    // This publication is stamped T + 20, far below the maximum planted earlier. If the highest
    // stamp simply won, it could never replace that one and B would stay at key 0 for good.
    a.sync (false);
    clock += 10;
    b.sync (false);
    EXPECT_EQ (pb.key->getIndex(), 5) << "a real later publication still gets through";
}

TEST (HaldenLink, TheProcessorJoinsUnderItsNameAndLeavesOnDestruction)
{
    // This test works on the standard file, because the processor creates its link itself. Other
    // entries may be present there, so it looks only for its own id.
    const auto file = HaldenLink::standardSettings().file;
    juce::String id;
    {
        kaldra::KaldraMasterProcessor p;
        // Copied out, since the id is needed after the processor and its link are gone.
        id = p.link.id;
        ASSERT_TRUE (p.link.sync (false));
        auto root = juce::XmlDocument::parse (file);
        ASSERT_NE (root, nullptr);
        auto* own = root->getChildByAttribute ("id", id);
        ASSERT_NE (own, nullptr);
        EXPECT_EQ (own->getStringAttribute ("name"), "Orvane Mastering");
        EXPECT_EQ (own->getStringAttribute ("linked"), "0");
    }
    auto root = juce::XmlDocument::parse (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getChildByAttribute ("id", id), nullptr);
}
