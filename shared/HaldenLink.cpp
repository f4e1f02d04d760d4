/*
 * Shares a key and scale between plug-in instances through one small XML file. Each timer tick
 * runs sync(), which takes the lock, reads and vets the file, publishes or adopts a key, refreshes
 * the member list and replaces the file by renaming a new one over it. The lock spans the whole
 * round, since two instances that read the same old file would otherwise overwrite each other's
 * entry. lastKey, lastScale and lastStamp carry over between rounds and tell a local change from
 * one made elsewhere. The destructor runs a last round that takes the own entry out.
 */
#include "shared/HaldenLink.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm
{
namespace
{
    // Two links in one process must exclude each other too: the file lock alone is
    // not something to rely on within a process, so each lock path also has a gate.
    struct Gate
    {
        // Guards only the set and is released right after each use. Owning a path means having it
        // in held, so a long-lived lock on one path does not block locks on others.
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::string> held;
    };

    Gate& gate()
    {
        static Gate g;
        return g;
    }

    bool startsWith (const char* t, size_t n, size_t at, const char* literal) noexcept
    {
        // The text has no terminator to rely on, so the length is checked before memcmp touches
        // it.
        const auto len = std::strlen (literal);
        return at + len <= n && std::memcmp (t + at, literal, len) == 0;
    }

    size_t findFrom (const char* t, size_t n, size_t from, const char* literal) noexcept
    {
        const auto len = std::strlen (literal);
        for (size_t i = from; i + len <= n; ++i)
            if (std::memcmp (t + i, literal, len) == 0)
                return i;
        return std::string::npos;
    }

    bool isHexDigit (char c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // Only the five predefined entities and character references to real characters.
    bool isPredefinedEntity (const char* t, size_t n, size_t at) noexcept
    {
        for (auto* name : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (startsWith (t, n, at, name))
                return true;

        if (! startsWith (t, n, at, "&#"))
            return false;

        size_t i = at + 2;
        const bool hex = i < n && (t[i] == 'x' || t[i] == 'X');
        if (hex)
            ++i;

        long code = 0;
        int digits = 0;
        for (; i < n && t[i] != ';'; ++i)
        {
            const char c = t[i];
            if (hex ? ! isHexDigit (c) : ! (c >= '0' && c <= '9'))
                return false;
            // Eight digits keep the value at or below 0xFFFFFFFF, which fits a 64-bit long, so the
            // sum below cannot overflow. Leading zeros count as digits too.
            if (++digits > 8)
                return false;
            // Digits sort below letters in ASCII, and | 0x20 folds upper case to lower: 'F' gives
            // 'f' - 'a' + 10 = 15. "&#x41;" adds up to 4 * 16 + 1 = 65.
            code = code * (hex ? 16 : 10) + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }

        // i < n means the closing ';' was found. Zero, surrogates and values past the last Unicode
        // code point are refused.
        return i < n && digits > 0 && code > 0 && code <= 0x10FFFF && ! (code >= 0xD800 && code <= 0xDFFF);
    }

    int readIndex (const juce::XmlElement& root, const char* attribute, int highest)
    {
        // Junk or a missing attribute reads as 0, and with highest 11 a "99" becomes 11 and "-3"
        // becomes 0.
        const auto v = HaldenLink::parseStamp (root.getStringAttribute (attribute));
        return (int) juce::jlimit ((juce::int64) 0, (juce::int64) highest, v);
    }

    bool readFlag (const juce::String& text)
    {
        const auto t = text.trimStart();
        if (t.isEmpty())
            return false;
        // The first non-blank character decides: "1", "true" and "Yes" count as on, "on" does not.
        const auto c = t[0];
        return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
    }

    int choiceIndexOf (const juce::RangedAudioParameter* p)
    {
        if (p == nullptr)
            return -1;

        // getValue() is normalised to 0..1, so the parameter's own range turns it back into an
        // index: over 0..11, 1.0 gives 11.
        const auto& range = p->getNormalisableRange();
        return juce::roundToInt (range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue()))));
    }
} // namespace

//==============================================================================
HaldenLinkLock::HaldenLinkLock (const juce::File& lockFile, int timeoutMs)
    : key (lockFile.getFullPathName())
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers both waits, so the gate and the file lock together stay within
    // timeoutMs. A negative timeout counts as 0.
    const auto deadline = Clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));
    const auto keyText = key.toStdString();

    {
        auto& g = gate();
        std::unique_lock<std::mutex> l (g.mutex);
        // The condition is tested before any waiting, so a timeout of 0 still gets a free gate. On
        // failure gateTaken stays false, and the destructor leaves the other owner's entry alone.
        if (! g.changed.wait_until (l, deadline, [&] { return g.held.count (keyText) == 0; }))
            return;
        g.held.insert (keyText);
        gateTaken = true;
    }

    // If this fails, the gate stays taken until destruction while isHeld() reports false.
    // O_NOFOLLOW refuses a symbolic link in place of the lock file.
    fd = ::open (key.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;

    for (;;)
    {
        // flock() has no timeout of its own, hence the non-blocking call in a polling loop.
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            held = true;
            return;
        }

        // Only a lock held elsewhere or an interrupting signal is worth another try; other errors
        // end the attempt.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;

        // Checked after the attempt, so a timeout of 0 still makes one try.
        if (Clock::now() >= deadline)
            return;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

HaldenLinkLock::~HaldenLinkLock()
{
    // The file lock goes before the gate entry, so the next waiter in this process does not get
    // through the gate only to find the file still locked by this object.
    if (fd >= 0)
    {
        if (held)
            ::flock (fd, LOCK_UN);
        ::close (fd);
    }

    if (gateTaken)
    {
        auto& g = gate();
        {
            std::lock_guard<std::mutex> l (g.mutex);
            g.held.erase (key.toStdString());
        }
        // All waiters are woken because locks on different paths share this one condition
        // variable.
        g.changed.notify_all();
    }
}

//==============================================================================
HaldenLink::Settings HaldenLink::standardSettings()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Strael");
    Settings s;
    s.file = folder.getChildFile ("Link.xml");
    s.lockFile = folder.getChildFile ("HaldenAudioLink.lock");
    return s;
}

HaldenLink::HaldenLink (const juce::String& pluginName,
                        juce::RangedAudioParameter* keyParameter,
                        juce::RangedAudioParameter* scaleParameter,
                        juce::RangedAudioParameter* linkParameter,
                        Settings linkSettings)
    : name (pluginName),
      id (juce::Uuid().toString().toLowerCase().substring (0, 12)),
      keyParam (keyParameter),
      scaleParam (scaleParameter),
      linkParam (linkParameter),
      settings (std::move (linkSettings))
{
    startTimer (500);
}

HaldenLink::~HaldenLink()
{
    // A tick after the leaving sync would write the entry back. If that sync finds the lock busy,
    // the entry stays behind and expires by its heartbeat.
    stopTimer();
    sync (true);
}

void HaldenLink::timerCallback()
{
    sync (false);
}

juce::int64 HaldenLink::now() const
{
    return settings.clock ? settings.clock() : juce::Time::currentTimeMillis();
}

int HaldenLink::getKey() const { return choiceIndexOf (keyParam); }
int HaldenLink::getScale() const { return choiceIndexOf (scaleParam); }
bool HaldenLink::isLinkEnabled() const { return linkParam != nullptr && linkParam->getValue() > 0.5f; }

void HaldenLink::setChoiceIndex (juce::RangedAudioParameter* parameter, int index)
{
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    const float normalised = range.convertTo0to1 (range.snapToLegalValue ((float) index));

    // Without this, setting the current value again would send the host an empty gesture. The
    // tolerance absorbs float rounding and is far below the step between choices, about 0.09 for
    // twelve of them.
    if (std::abs (normalised - parameter->getValue()) < 1.0e-5f)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

//==============================================================================
bool HaldenLink::isAliveAt (juce::int64 seen, juce::int64 now) noexcept
{
    juce::int64 age = 0;
    // Stamps come from the file and may hold any 64-bit value, so a plain subtraction could
    // overflow, which is undefined for signed integers. Such a pair counts as not alive, as does a
    // stamp from the future.
    if (__builtin_sub_overflow (now, seen, &age))
        return false;
    return age >= 0 && age < expiryMs;
}

juce::int64 HaldenLink::parseStamp (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    constexpr auto top = std::numeric_limits<juce::int64>::max();
    juce::int64 v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = (int) (*p - '0');
        // Tested before multiplying, so v * 10 + digit cannot pass top. With v at
        // 922337203685477580, a 7 still fits and gives the maximum, while an 8 saturates.
        if (v > (top - digit) / 10)
            return negative ? std::numeric_limits<juce::int64>::min() : top;
        v = v * 10 + digit;
    }
    // Reading stops at the first non-digit, so "12ab" gives 12 and "abc" gives 0.
    return negative ? -v : v;
}

bool HaldenLink::isMemberAlive (const juce::XmlElement& root, const juce::String& memberId, juce::int64 now)
{
    // The first match settles the answer, even if a later duplicate has a fresher heartbeat. An
    // unknown id counts as not alive.
    for (auto* m = root.getFirstChildElement(); m != nullptr; m = m->getNextElement())
        if (m->getTagName() == "Member" && m->getStringAttribute ("id") == memberId)
            return isAliveAt (parseStamp (m->getStringAttribute ("seen")), now);

    return false;
}

bool HaldenLink::isAcceptableText (const char* t, size_t n) noexcept
{
    // One pass that tracks nesting by count alone. Tag names are not compared here; that is left
    // to the XML parser. "<a><b/></a>" reaches depth 1 with two elements and ends at 0, so it
    // passes, while "<a>" ends at depth 1 and fails.
    int depth = 0, elements = 0;
    size_t i = 0;

    while (i < n)
    {
        const char c = t[i];

        if (c == 0)
            return false;

        if (c == '&')
        {
            if (! isPredefinedEntity (t, n, i))
                return false;
            // One step is enough: the rest of a checked entity holds neither '&' nor '<' and
            // passes as plain text.
            ++i;
            continue;
        }

        if (c != '<')
        {
            ++i;
            continue;
        }

        size_t end = 0;
        // Order matters: comments and CDATA also begin with "<!", so they must be matched before
        // the branch that refuses that prefix.
        if (startsWith (t, n, i, "<?"))
        {
            if ((end = findFrom (t, n, i + 2, "?>")) == std::string::npos)
                return false;
            i = end + 2;
        }
        else if (startsWith (t, n, i, "<!--"))
        {
            // Searching from i + 4 keeps "<!-->" from closing itself with its own dashes.
            if ((end = findFrom (t, n, i + 4, "-->")) == std::string::npos)
                return false;
            i = end + 3;
        }
        else if (startsWith (t, n, i, "<![CDATA["))
        {
            if ((end = findFrom (t, n, i + 9, "]]>")) == std::string::npos)
                return false;
            i = end + 3;
        }
        else if (startsWith (t, n, i, "<!"))
        {
            return false; // document type or entity declarations
        }
        else if (startsWith (t, n, i, "</"))
        {
            if ((end = findFrom (t, n, i + 2, ">")) == std::string::npos || --depth < 0)
                return false;
            i = end + 1;
        }
        else
        {
            // Remembers the open quote character, so a '>' inside an attribute value does not end
            // the tag.
            char quote = 0;
            size_t j = i + 1;
            for (; j < n; ++j)
            {
                const char d = t[j];
                if (d == 0 || d == '<')
                    return false;
                if (quote != 0)
                {
                    if (d == quote)
                        quote = 0;
                    else if (d == '&' && ! isPredefinedEntity (t, n, j))
                        return false;
                }
                else if (d == '"' || d == '\'')
                    quote = d;
                else if (d == '>')
                    break;
            }

            if (j >= n || ++elements > maxElements)
                return false;

            // A self-closing tag counts as an element but opens no level. Sixteen open levels
            // pass, a seventeenth is refused.
            if (t[j - 1] != '/' && ++depth > maxDepth)
                return false;

            i = j + 1;
        }
    }

    return depth == 0 && elements > 0;
}

std::unique_ptr<juce::XmlElement> HaldenLink::readLinkFile (const juce::File& file)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe with no writer; the S_ISREG test then
    // turns such a file away.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};

    struct stat info
    {};
    // Asks the open descriptor rather than the path, so the answer belongs to the file that is
    // read below.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > maxFileBytes)
    {
        ::close (fd);
        return {};
    }

    // One byte more than allowed tells a file that grew past the limit.
    juce::HeapBlock<char> buffer ((size_t) maxFileBytes + 1);
    size_t total = 0;
    while (total < (size_t) maxFileBytes + 1)
    {
        // read() may return less than asked for, so the loop goes on until the end of the file, an
        // error or the extra byte.
        const auto got = ::read (fd, buffer + total, (size_t) maxFileBytes + 1 - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += (size_t) got;
    }
    ::close (fd);

    if (total == 0 || total > (size_t) maxFileBytes)
        return {};

    // Runs before XmlDocument, so the parser gets only text with bounded nesting and no
    // declarations, and before fromUTF8(), which expects valid UTF-8.
    if (! isAcceptableText (buffer, total) || ! juce::CharPointer_UTF8::isValidString (buffer, (int) total))
        return {};

    juce::XmlDocument document (juce::String::fromUTF8 (buffer, (int) total));
    auto root = document.getDocumentElement();

    if (root == nullptr || root->getTagName() != "HaldenLink")
        return {};

    return root;
}

bool HaldenLink::writeQuietly (const juce::File& file, const juce::String& text)
{
    // Written beside the target and renamed over it, without forcing it to disk:
    // a sync every 500 ms must not wait for a flush on the message thread.
    const auto temp = file.getFullPathName() + "." + juce::String (::getpid()) + "-"
                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp";
    // O_EXCL makes a name that already exists fail the write instead of overwriting that file.
    const int fd = ::open (temp.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;

    const char* data = text.toRawUTF8();
    size_t remaining = text.getNumBytesAsUTF8();
    bool ok = true;
    while (remaining > 0)
    {
        // A write may be partial, so data and remaining advance by what was actually taken.
        const auto put = ::write (fd, data, remaining);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
        {
            ok = false;
            break;
        }
        data += put;
        remaining -= (size_t) put;
    }

    // close() stands first so that it runs even after a failed write; its own error also stops the
    // rename, leaving the old file in place.
    ok = (::close (fd) == 0) && ok;
    ok = ok && ::rename (temp.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
        ::unlink (temp.toRawUTF8());

    return ok;
}

//==============================================================================
bool HaldenLink::sync (bool leaving)
{
    // Opening the lock file with O_CREAT creates the file but not its folder, so the folders must
    // exist before the lock is tried.
    settings.file.getParentDirectory().createDirectory();
    settings.lockFile.getParentDirectory().createDirectory();

    const HaldenLinkLock lock (settings.lockFile, settings.lockTimeoutMs);
    // Skipping leaves members, sharedKey and sharedScale as the last completed round set them.
    if (! lock.isHeld())
        return false;

    auto root = readLinkFile (settings.file);
    // A missing or refused file is treated as empty, and the write at the end of the round
    // replaces it.
    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> ("HaldenLink");

    // Read once, so the stamp, the heartbeat and the expiry tests of this round share one time.
    const auto t = now();

    // Without both parameters the instance still appears as a member but neither publishes nor
    // adopts a key.
    if (keyParam != nullptr && scaleParam != nullptr && ! leaving)
    {
        const auto stamp = parseStamp (root->getStringAttribute ("stamp"));
        const auto from = root->getStringAttribute ("from");
        const int k = getKey(), s = getScale();
        // lastKey and lastScale start at -1, so with valid choices the first sync counts as an own
        // change and publishes if the link is on.
        const bool ownChange = k != lastKey || s != lastScale;
        // A stamp from the future would hold back every later publication.
        const bool plausible = stamp <= t;

        if (! isLinkEnabled())
        {
            // Notes what went by while the link was off, so switching it on does not adopt an old
            // publication. If stamp 9000 was seen while off, lastStamp < stamp is false for it
            // later.
            if (plausible)
                lastStamp = juce::jmax (lastStamp, stamp);
        }
        else if (ownChange)
        {
            // Tested before adoption, so a local change wins over a newer key in the file.
            root->setAttribute ("key", k);
            root->setAttribute ("scale", s);
            root->setAttribute ("stamp", juce::String (t));
            root->setAttribute ("from", id);
            lastStamp = t;
        }
        else if (plausible && lastStamp < stamp && from != id && root->hasAttribute ("key")
                 && isMemberAlive (*root, from, t))
        {
            // Reached only for a publication newer than the last one handled, from another
            // instance whose entry is still alive.
            setChoiceIndex (keyParam, readIndex (*root, "key", 11));
            setChoiceIndex (scaleParam, readIndex (*root, "scale", 4));
            // Takes the sender's stamp, so the same publication is applied once and does not undo
            // a later local edit.
            lastStamp = stamp;
        }

        // Read again after a possible adoption. With the old values, the next round would take the
        // adopted key for a local change and publish it back.
        lastKey = getKey();
        lastScale = getScale();
    }

    std::vector<MemberInfo> found;
    juce::XmlElement* own = nullptr;

    for (auto* child = root->getFirstChildElement(); child != nullptr;)
    {
        // Fetched first because child may be deleted below.
        auto* next = child->getNextElement();

        if (child->getTagName() == "Member")
        {
            if (child->getStringAttribute ("id") == id)
            {
                // Only one entry may speak for this instance.
                if (own == nullptr)
                    own = child;
                else
                    root->removeChildElement (child, true);
            }
            else if (isAliveAt (parseStamp (child->getStringAttribute ("seen")), t))
            {
                // Live members past the limit stay in the file and are only left out of the list.
                if ((int) found.size() < maxListedMembers)
                    found.push_back ({ child->getStringAttribute ("name").substring (0, maxNameLength),
                                       readFlag (child->getStringAttribute ("linked")) });
            }
            else
            {
                // Clears out instances that went away without a leaving sync, along with entries
                // dated in the future.
                root->removeChildElement (child, true);
            }
        }

        child = next;
    }

    if (! leaving)
    {
        // Created after the loop, and the loop skips the own id, so this instance does not show up
        // in its own list.
        if (own == nullptr)
            own = root->createNewChildElement ("Member");

        own->setAttribute ("id", id);
        own->setAttribute ("name", name);
        own->setAttribute ("linked", isLinkEnabled() ? "1" : "0");
        own->setAttribute ("seen", juce::String (t));
    }
    else if (own != nullptr)
    {
        // The shared key, scale and stamp stay in the file, but others no longer adopt them,
        // because isMemberAlive() does not find the sender.
        root->removeChildElement (own, true);
    }

    writeQuietly (settings.file, root->toString());

    members = std::move (found);
    // Clamped so a reader can index its name tables with them.
    sharedKey = root->hasAttribute ("key") ? readIndex (*root, "key", 11) : -1;
    // A key without a scale reads as scale 0; with neither, both are -1.
    sharedScale = root->hasAttribute ("scale") ? readIndex (*root, "scale", 4) : (sharedKey >= 0 ? 0 : -1);
    return true;
}
} // namespace qm
