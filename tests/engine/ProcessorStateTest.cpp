/*
 * Checks how the processor writes its state to a binary blob and reads it back. save and load wrap
 * the two host calls, while blobFromText and stateText build blobs by hand, so that damaged or
 * unusual input can be fed to the reader. makeDistinctive moves a processor away from its defaults
 * and Snapshot records it, which lets a test show that a refused load changed nothing. Further
 * tests render audio through an original and a reloaded processor and compare the samples. The
 * last one prepares on one thread while the match EQ is designed on another.
 */
#include "engine/KaldraMasterProcessor.h"
#include "engine/ProcessorState.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>

using kaldra::KaldraMasterProcessor;

namespace
{
using Order = KaldraMasterProcessor::ModuleList;

juce::MemoryBlock save (KaldraMasterProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void load (KaldraMasterProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// The blob layout written by hand, so the reader is tested against the format, not against itself.
juce::MemoryBlock blobFromText (const std::string& text, juce::int64 storedLength = -1, const char* magic = "VC2!")
{
    juce::MemoryBlock block;
    block.append (magic, 4);
    // A negative storedLength means the true size of the text. Any other value is stored as its
    // low 32 bits, so a test can declare a length that does not fit the data.
    const juce::uint32 length = storedLength < 0 ? (juce::uint32) text.size() : (juce::uint32) storedLength;
    // Lowest byte first, whatever the machine: a length of 300 is stored as 44, 1, 0, 0.
    const unsigned char le[4] = { (unsigned char) (length & 0xff), (unsigned char) ((length >> 8) & 0xff),
                                  (unsigned char) ((length >> 16) & 0xff), (unsigned char) ((length >> 24) & 0xff) };
    block.append (le, 4);
    block.append (text.data(), text.size());
    // One closing byte that the stored length does not count. With the magic and the length this
    // makes 9 bytes besides the text, the number the tests subtract.
    block.append ("", 1);
    return block;
}

// Both parts are inserted as they stand, so a caller must escape them or can break the XML on
// purpose. A single space, not a line break, follows the declaration, as the writer's own text is
// expected to have.
std::string stateText (const std::string& rootAttributes, const std::string& children = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KaldraMasterState " + rootAttributes + ">" + children + "</KaldraMasterState>";
}

// An unknown id is passed over silently, so a misspelled one leaves the test running on the old
// value.
void setPlain (KaldraMasterProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A processor with every saved field away from its default.
void makeDistinctive (KaldraMasterProcessor& p)
{
    setPlain (p, "input_gain", 3.5f);
    setPlain (p, "output_gain", -2.25f);
    p.setModuleOrder ({ 4, 3, 10, 11, 2, 9, 1, 8, 7, 0 });
    // Set on the field directly, so the index changes without a preset being applied over the
    // gains above.
    p.currentProgram = p.getNumPrograms() - 1;
    // A captured reference has to be present for target 10 to survive a load; without one the
    // reader is expected to fall back to 9.
    p.assistant.hasCapturedReference = true;
    for (int i = 0; i < 10; ++i)
        p.assistant.capturedReferenceCurve[i] = -3.456f + 0.7f * (float) i;
    p.assistant.capturedReferenceLufs = -8.25f;
    p.assistant.assistantTarget = 10;
    p.assistant.hasMatchReference = true;
    p.assistant.hasMatchSource = true;
    for (int i = 0; i < 30; ++i)
    {
        // The extra 0.003 does not survive two decimals: index 0 is -1.497 and is saved as -1.50,
        // and index 15 is 0.003 and is saved as 0.00.
        p.assistant.matchReference[i] = 0.1f * (float) (i - 15) + 0.003f;
        p.assistant.matchSource[i] = -0.31f * (float) (i % 7) + 0.0f; // + 0 turns -0 into 0
    }
}

// Everything a state load may change, for before/after comparisons.
struct Snapshot
{
    // Normalised values in the processor's own parameter order, so two snapshots can be compared
    // index by index.
    std::vector<float> parameters;
    Order order {};
    int program = 0, target = 0;
    bool captured = false, matchRef = false, matchSrc = false;
    std::vector<float> curve, matchReference, matchSource;
    float capturedLufs = 0;
    juce::String pending;
    bool updatePending = false;

    // Copies the values out, so the record stays as it was while the processor goes on changing. A
    // field added to the saved state needs a line here and one in operator==, or a refused load
    // could change it unseen.
    explicit Snapshot (KaldraMasterProcessor& p)
    {
        for (auto* parameter : p.getParameters())
            parameters.push_back (parameter->getValue());
        order = p.getModuleOrder();
        program = p.currentProgram;
        target = p.assistant.assistantTarget;
        captured = p.assistant.hasCapturedReference;
        matchRef = p.assistant.hasMatchReference;
        matchSrc = p.assistant.hasMatchSource;
        curve.assign (p.assistant.capturedReferenceCurve, p.assistant.capturedReferenceCurve + 10);
        matchReference.assign (p.assistant.matchReference, p.assistant.matchReference + 30);
        matchSource.assign (p.assistant.matchSource, p.assistant.matchSource + 30);
        capturedLufs = p.assistant.capturedReferenceLufs;
        pending = p.referenceTrack.pendingReferencePath;
        // A refused load must not queue an asynchronous update either, so the pending flag belongs
        // to the state.
        updatePending = p.isUpdatePending();
    }

    // Floats are compared exactly, since an untouched value has no reason to differ. A NaN in any
    // of them would make a snapshot unequal even to itself.
    bool operator== (const Snapshot& o) const
    {
        return parameters == o.parameters && order == o.order && program == o.program && target == o.target
            && captured == o.captured && matchRef == o.matchRef && matchSrc == o.matchSrc && curve == o.curve
            && matchReference == o.matchReference && matchSource == o.matchSource && capturedLufs == o.capturedLufs
            && pending == o.pending && updatePending == o.updatePending;
    }
};
} // namespace

TEST (ProcessorState, BlobHasTheExactByteLayout)
{
    auto p = std::make_unique<KaldraMasterProcessor>();
    makeDistinctive (*p);
    // The path is written only when there is one, so it is set here to have the last optional key
    // in the text.
    p->referenceTrack.referenceFilePath = "/music/ref track.wav";
    const auto blob = save (*p);

    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    // The reads at fixed offsets and the subtraction of 9 below need at least this much data.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // Puts the length together byte by byte, so the test does not depend on the byte order of the
    // machine.
    const juce::uint32 length = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8) | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ ((size_t) length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const std::string text (reinterpret_cast<const char*> (bytes + 8), length);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    // rfind with position 0 can match only at the start, which makes it a test for a prefix.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KaldraMasterState ", 0), 0u) << text.substr (0, 80);
    EXPECT_EQ (text.back(), '>');

    // Extra keys in their fixed order, with their fixed text forms.
    const char* keys[] = { " assistantTarget=\"10\"", " program=\"", " referenceCurve=\"-3.46,-2.76,-2.06,-1.36,-0.66,0.04,0.74,1.44,2.14,2.84\"",
                           " referenceLufs=\"-8.25\"", " moduleOrder=\"4,3,10,11,2,9,1,8,7,0\"",
                           " matchReference=\"-1.50,-1.40,-1.30,-1.20,-1.10,-1.00,-0.90,-0.80,-0.70,-0.60,-0.50,-0.40,-0.30,-0.20,-0.10,0.00,0.10,0.20,0.30,0.40,0.50,0.60,0.70,0.80,0.90,1.00,1.10,1.20,1.30,1.40\"",
                           " matchSource=\"0.00,-0.31,-0.62,-0.93,-1.24,-1.55,-1.86,0.00,", " referenceFile=\"/music/ref track.wav\"" };
    size_t previous = 0;
    for (const char* key : keys)
    {
        const auto at = text.find (key);
        ASSERT_NE (at, std::string::npos) << key << "\n"
                                          << text.substr (0, 900);
        // Each key has to stand further on than the one before, which checks the order as well as
        // the presence.
        EXPECT_GT (at, previous) << key;
        previous = at;
    }
    // previous now holds the position of the last key, so the extra keys lie before the first
    // parameter element.
    EXPECT_LT (previous, text.find ("<PARAM"));

    auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), p->getParameters().size());
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_TRUE (child->hasAttribute ("id"));
        EXPECT_TRUE (child->hasAttribute ("value"));
    }
}

TEST (ProcessorState, OptionalKeysAreLeftOutWhenAbsent)
{
    auto p = std::make_unique<KaldraMasterProcessor>();
    const auto blob = save (*p);
    // Skips the 8 header bytes and leaves out the closing one: 8 + 1 is the 9 taken from the size.
    const std::string text (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    // The three keys written even for an untouched processor, side by side, which also shows that
    // nothing optional stands between them.
    EXPECT_NE (text.find (" assistantTarget=\"0\" program=\"0\" moduleOrder=\"0,7,8,1,9,2,11,10,3,4\""), std::string::npos) << text.substr (0, 200);
    for (const char* key : { "referenceCurve", "referenceLufs", "matchReference", "matchSource", "referenceFile" })
        EXPECT_EQ (text.find (key), std::string::npos) << key;
}

TEST (ProcessorState, SaveLoadSaveIsByteIdentical)
{
    auto first = std::make_unique<KaldraMasterProcessor>();
    makeDistinctive (*first);
    const auto blob1 = save (*first);

    auto second = std::make_unique<KaldraMasterProcessor>();
    load (*second, blob1);
    const auto blob2 = save (*second);
    // Holds although the curves lose digits: the first save rounds -3.456 to -3.46, and the loaded
    // -3.46 prints as the same text again.
    EXPECT_EQ (blob1, blob2) << juce::String::fromUTF8 (static_cast<const char*> (blob2.getData()) + 8, (int) blob2.getSize() - 9);

    EXPECT_FLOAT_EQ (second->getParameterValue ("input_gain"), first->getParameterValue ("input_gain"));
    EXPECT_FLOAT_EQ (second->getParameterValue ("output_gain"), first->getParameterValue ("output_gain"));
    EXPECT_EQ (second->getModuleOrder(), first->getModuleOrder());
    EXPECT_EQ (second->currentProgram, first->currentProgram);
    EXPECT_EQ (second->assistant.assistantTarget, 10);
    EXPECT_TRUE (second->assistant.hasCapturedReference);
    EXPECT_FLOAT_EQ (second->assistant.capturedReferenceCurve[0], -3.46f); // two decimals from the first save on
    EXPECT_FLOAT_EQ (second->assistant.capturedReferenceLufs, -8.25f);
    EXPECT_TRUE (second->assistant.hasMatchReference && second->assistant.hasMatchSource);
    EXPECT_FLOAT_EQ (second->assistant.matchReference[1], -1.40f);
    EXPECT_FLOAT_EQ (second->assistant.matchSource[2], -0.62f);

    // program and assistantTarget stay on the live tree; the other extra keys do not.
    const auto& state = second->parameters.state;
    EXPECT_TRUE (state.hasProperty ("program") && state.hasProperty ("assistantTarget"));
    for (const char* key : { "referenceCurve", "referenceLufs", "moduleOrder", "matchReference", "matchSource", "referenceFile" })
        EXPECT_FALSE (state.hasProperty (key)) << key;
    // An accepted load queues an asynchronous update. The message loop has not run since, so the
    // update is still waiting here.
    EXPECT_TRUE (second->isUpdatePending());
}

TEST (ProcessorState, ReferenceFileIsOnlyRemembered)
{
    auto p = std::make_unique<KaldraMasterProcessor>();
    // The file need not exist, because a load only notes the path as pending and opens nothing.
    // singleModule is there to show that this key does not stay on the live tree.
    load (*p, blobFromText (stateText ("referenceFile=\"/nonexistent/track.wav\" singleModule=\"3\"")));
    EXPECT_EQ (p->referenceTrack.pendingReferencePath, juce::String ("/nonexistent/track.wav"));
    EXPECT_TRUE (p->referenceTrack.referenceFilePath.isEmpty());
    EXPECT_FALSE (p->referenceTrack.hasReferenceTrack.load());
    EXPECT_FALSE (p->parameters.state.hasProperty ("singleModule"));
}

TEST (ProcessorState, ExtraKeysFallBackOneByOne)
{
    const Order defaultOrder = KaldraMasterProcessor::defaultModuleOrder();
    // Ten numbers are what a captured curve needs, so this string makes the reference present
    // where a case uses it.
    const std::string ten = "referenceCurve=\"1,2,3,4,5,6,7,8,9,10\"";
    struct Case
    {
        const char* name;
        std::string attributes;
        // Runs after the load, on a processor that belongs to this case alone.
        std::function<void (KaldraMasterProcessor&)> check;
    };
    // A bad key costs only itself. Target 10 needs a captured curve: with nine values it drops to
    // 9, with ten it stays, and 25 is brought down to 10. 4294967300 is 2 to the power 32 plus 4,
    // so a 32-bit conversion would wrap to a valid 4 and the order must be refused instead. Blanks
    // and signs are accepted. For the huge program number only the range is checked, while -3 must
    // give 0 and 1000 the last program.
    const Case cases[] = {
        { "nine curve values and target 10", "referenceCurve=\"1,2,3,4,5,6,7,8,9\" assistantTarget=\"10\" referenceLufs=\"-5\"",
          [] (auto& p) { EXPECT_FALSE (p.assistant.hasCapturedReference); EXPECT_EQ (p.assistant.assistantTarget, 9); EXPECT_FLOAT_EQ (p.assistant.capturedReferenceLufs, -9.0f); } },
        { "ten curve values, no loudness", ten,
          [] (auto& p) { EXPECT_TRUE (p.assistant.hasCapturedReference); EXPECT_FLOAT_EQ (p.assistant.capturedReferenceLufs, -9.0f); EXPECT_FLOAT_EQ (p.assistant.capturedReferenceCurve[9], 10.0f); } },
        { "ten curve values, target 10 kept", ten + " assistantTarget=\"10\" referenceLufs=\"-7.5\"",
          [] (auto& p) { EXPECT_EQ (p.assistant.assistantTarget, 10); EXPECT_FLOAT_EQ (p.assistant.capturedReferenceLufs, -7.5f); } },
        { "target above the last", ten + " assistantTarget=\"25\"", [] (auto& p) { EXPECT_EQ (p.assistant.assistantTarget, 10); } },
        { "negative target", "assistantTarget=\"-4\"", [] (auto& p) { EXPECT_EQ (p.assistant.assistantTarget, 0); } },
        { "target in letters", "assistantTarget=\"seven\"", [] (auto& p) { EXPECT_EQ (p.assistant.assistantTarget, 0); } },
        { "order with a repeat", "moduleOrder=\"0,7,8,1,9,2,11,10,3,3\"", [&] (auto& p) { EXPECT_EQ (p.getModuleOrder(), defaultOrder); } },
        { "order of three", "moduleOrder=\"1,2,3\"", [&] (auto& p) { EXPECT_EQ (p.getModuleOrder(), defaultOrder); } },
        { "order in letters", "moduleOrder=\"a,b,c,d,e,f,g,h,i,j\"", [&] (auto& p) { EXPECT_EQ (p.getModuleOrder(), defaultOrder); } },
        { "order that wraps a 32-bit integer to valid types", "moduleOrder=\"4294967300,3,10,11,2,9,1,8,7,0\"",
          [&] (auto& p) { EXPECT_EQ (p.getModuleOrder(), defaultOrder); } },
        { "no order", "", [&] (auto& p) { EXPECT_EQ (p.getModuleOrder(), defaultOrder); } },
        { "order with blanks", "moduleOrder=\"4, 3, 10, 11, 2, 9, 1, 8, 7, 0\"",
          [] (auto& p) { EXPECT_EQ (p.getModuleOrder(), (Order { 4, 3, 10, 11, 2, 9, 1, 8, 7, 0 })); } },
        { "order with signs", "moduleOrder=\"+4,3,10,11,2,9,1,8,7,-0\"",
          [] (auto& p) { EXPECT_EQ (p.getModuleOrder(), (Order { 4, 3, 10, 11, 2, 9, 1, 8, 7, 0 })); } },
        { "29 match values", "matchReference=\"" + std::string ("1,", 2) + "2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29\"",
          [] (auto& p) { EXPECT_FALSE (p.assistant.hasMatchReference); EXPECT_FLOAT_EQ (p.assistant.matchReference[0], 42.0f); } },
        { "program far above the range", "program=\"99999999999\"",
          [] (auto& p) { EXPECT_GE (p.currentProgram, 0); EXPECT_LT (p.currentProgram, p.getNumPrograms()); } },
        { "negative program", "program=\"-3\"", [] (auto& p) { EXPECT_EQ (p.currentProgram, 0); } },
        { "program just past the last", "program=\"1000\"", [] (auto& p) { EXPECT_EQ (p.currentProgram, p.getNumPrograms() - 1); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = std::make_unique<KaldraMasterProcessor>();
        // The default with its first two entries swapped, so falling back to the default order can
        // be told from leaving the order alone.
        p->setModuleOrder ({ 7, 0, 8, 1, 9, 2, 11, 10, 3, 4 }); // a load starts from the default order
        // A marker with its flag set: the case of 29 values must clear the flag yet leave the 42
        // in place.
        p->assistant.matchReference[0] = 42.0f;
        p->assistant.hasMatchReference = true;
        load (*p, blobFromText (stateText (c.attributes)));
        // A malformed key does not make the load a refused one, so the update is queued in every
        // case.
        EXPECT_TRUE (p->isUpdatePending());
        c.check (*p);
    }
}

TEST (ProcessorState, MalformedOrHostileBlobsChangeNothing)
{
    // Carries values that differ from those of makeDistinctive, such as target 3 against 10 and
    // gain -6 against 3.5, so even a partly applied blob would show.
    const std::string good = stateText ("assistantTarget=\"3\" program=\"0\" moduleOrder=\"4,3,10,11,2,9,1,8,7,0\"",
                                        "<PARAM id=\"input_gain\" value=\"-6.0\"/>");
    // These tags are not closed. A reader that calls itself for each level would go 200000 calls
    // deep before it met the error.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    std::string wellFormedDeep; // well-formed, so only its depth is wrong
    for (int i = 0; i < 50; ++i)
        wellFormedDeep = "<a>" + wellFormedDeep + "</a>";
    // Well-formed as well, so that the number of elements is the reason for refusing it; the
    // attributes below do the same for the root tag.
    std::string manyElements;
    for (int i = 0; i < 20000; ++i)
        manyElements += "<PARAM id=\"p" + std::to_string (i) + "\" value=\"1\"/>";
    std::string manyAttributes;
    for (int i = 0; i < 5000; ++i)
        manyAttributes += " k" + std::to_string (i) + "=\"1\"";

    // Each entity repeats the one before ten times: a is 10 characters, b is 100 and c is 1000. A
    // few more such levels would fill the memory from a short text, so a document type is refused
    // whatever it declares.
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE KaldraMasterState [<!ENTITY a \"aaaaaaaaaa\">"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                               "<KaldraMasterState program=\"&c;\" assistantTarget=\"3\"/>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    std::vector<Case> cases;
    cases.push_back ({ "empty", {} });
    // A full header that declares five characters, with none following. The size is given because
    // the literal contains zero bytes.
    cases.push_back ({ "eight bytes", juce::MemoryBlock ("VC2!\x05\0\0\0", 8) });
    cases.push_back ({ "other magic", blobFromText (good, -1, "VC3!") });
    cases.push_back ({ "stored length 0", blobFromText (good, 0) });
    // Read as a signed 32-bit number, this length would be negative and could slip past a check
    // for the upper limit.
    cases.push_back ({ "stored length with bit 31", blobFromText (good, 0x80000010) });
    // Cuts 40 bytes from the end but keeps the stored length, as a file that was not written
    // completely would look.
    cases.push_back ({ "stored length beyond the data (truncated text)", [&] { auto b = blobFromText (good); b.setSize (b.getSize() - 40); return b; }() });
    cases.push_back ({ "stored length far beyond the data", blobFromText (good, 0x7fffffff) });
    // The closing byte follows the text, so a length of size + 1 would still lie within the data;
    // size + 2 is the first that does not.
    cases.push_back ({ "stored length one beyond the data", blobFromText (good, (juce::int64) good.size() + 2) });
    // The declared part alone is a complete, empty state: read as such, it would reset every parameter.
    const std::string emptyState = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KaldraMasterState/>";
    cases.push_back ({ "stored length shorter than the text", blobFromText (emptyState + good, (juce::int64) emptyState.size()) });
    // A reader that takes the text as a C string would stop at the zero byte, find the empty state
    // and reset the parameters.
    cases.push_back ({ "zero byte inside the declared text", blobFromText (emptyState + std::string (1, '\0') + good, (juce::int64) (emptyState.size() + 1 + good.size())) });
    // The padding alone is as long as the limit, so with the text in front the blob is over it.
    cases.push_back ({ "larger than the sane bound", blobFromText (good + std::string ((size_t) kaldra::maxStateBlobBytes, ' ')) });
    cases.push_back ({ "broken XML", blobFromText ("<?xml version=\"1.0\"?> <KaldraMasterState assistantTarget=\"3\"><PARAM id=\"input_gain\" value=\"-6\"") });
    cases.push_back ({ "not XML at all", blobFromText ("assistantTarget=3") });
    cases.push_back ({ "foreign root", blobFromText ("<?xml version=\"1.0\"?> <OtherState assistantTarget=\"3\"><PARAM id=\"input_gain\" value=\"-6\"/></OtherState>") });
    // Only the second letter differs, so a comparison that ignores case would take it as a state.
    cases.push_back ({ "root tag in other letter case", blobFromText ("<?xml version=\"1.0\"?> <KAldraMasterState assistantTarget=\"3\"><PARAM id=\"input_gain\" value=\"-6\"/></KAldraMasterState>") });
    cases.push_back ({ "document type with entities", blobFromText (laughs) });
    cases.push_back ({ "plain document type", blobFromText ("<!DOCTYPE KaldraMasterState><KaldraMasterState assistantTarget=\"3\"/>") });
    cases.push_back ({ "undeclared entity", blobFromText (stateText ("assistantTarget=\"3&ext;\"")) });
    cases.push_back ({ "nesting deep enough to exhaust the stack", blobFromText (stateText ("assistantTarget=\"3\"", deep)) });
    cases.push_back ({ "nesting deeper than a state needs", blobFromText (stateText ("assistantTarget=\"3\"", wellFormedDeep)) });
    cases.push_back ({ "more elements than a state holds", blobFromText (stateText ("assistantTarget=\"3\"", manyElements)) });
    cases.push_back ({ "more attributes than a state holds", blobFromText (stateText ("assistantTarget=\"3\"" + manyAttributes)) });
    // These two bytes cannot occur in valid UTF-8, so the text has to be refused before it is
    // turned into a path.
    cases.push_back ({ "invalid UTF-8", blobFromText (stateText ("assistantTarget=\"3\" referenceFile=\"\xff\xfe\"")) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = std::make_unique<KaldraMasterProcessor>();
        makeDistinctive (*p);
        p->referenceTrack.pendingReferencePath = "/kept";
        // One undo step, so that a refused load which resets the history is noticed.
        p->history.undoStack.push_back (p->history.captureState());
        const Snapshot before (*p);
        // The saved bytes cover what the writer reads, in addition to the fields the snapshot
        // names.
        const auto savedBefore = save (*p);

        p->setStateInformation (c.blob.getData(), (int) c.blob.getSize());

        EXPECT_TRUE (Snapshot (*p) == before);
        EXPECT_FALSE (p->isUpdatePending());
        // Saving again must give the same bytes, so the refused load has not left a stray property
        // on the live tree either.
        EXPECT_EQ (save (*p), savedBefore);
        EXPECT_EQ (p->history.undoStack.size(), 1u); // the undo history stays
        EXPECT_FALSE (p->history.resetRequested.load());
    }

    // A negative size or no data at all is refused too.
    auto p = std::make_unique<KaldraMasterProcessor>();
    const Snapshot before (*p);
    const auto blob = blobFromText (good);
    // The data is good and only the size is wrong; the next call turns it round, with a size but
    // no data.
    p->setStateInformation (blob.getData(), -5);
    p->setStateInformation (nullptr, 100);
    EXPECT_TRUE (Snapshot (*p) == before);

    // The same good text is accepted, so the refusals above are about what was wrong with each.
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (p->assistant.assistantTarget, 3);
    EXPECT_FLOAT_EQ (p->getParameterValue ("input_gain"), -6.0f);
}

TEST (ProcessorState, ValuesThatAreNotFiniteAreIgnored)
{
    const std::string finiteCurve = "1,2,3,4,5,6,7,8,9,10";
    std::string thirty;
    // Gives "0,1,2" and so on up to 29. The load below drops the first two characters and puts the
    // bad number there, so the list still has thirty pieces and that number is its one defect.
    for (int i = 0; i < 30; ++i)
        thirty += (i ? "," : "") + std::to_string (i);

    // 1e999 looks like an ordinary number but is too large for a double and becomes infinity, so
    // checking the spelling alone would miss it.
    for (const char* bad : { "nan", "inf", "-inf", "1e999", "NaN" })
    {
        SCOPED_TRACE (bad);
        const std::string b (bad);
        auto p = std::make_unique<KaldraMasterProcessor>();
        // Starting values away from the ones being loaded, so that a kept value can be told from a
        // loaded one.
        setPlain (*p, "input_gain", 4.0f);
        p->assistant.capturedReferenceLufs = -12.0f;
        p->assistant.matchSource[5] = 7.0f;

        // A non-finite parameter keeps its value while its neighbour loads.
        load (*p, blobFromText (stateText ("referenceCurve=\"" + finiteCurve + "\" referenceLufs=\"" + b + "\" matchSource=\"" + b + "," + thirty.substr (2) + "\"",
                                           "<PARAM id=\"input_gain\" value=\"" + b + "\"/><PARAM id=\"output_gain\" value=\"-3\"/>")));
        EXPECT_FLOAT_EQ (p->getParameterValue ("input_gain"), 4.0f);
        EXPECT_FLOAT_EQ (p->getParameterValue ("output_gain"), -3.0f);
        EXPECT_TRUE (p->assistant.hasCapturedReference);
        EXPECT_FLOAT_EQ (p->assistant.capturedReferenceLufs, -12.0f);
        EXPECT_FALSE (p->assistant.hasMatchSource);
        // A list written piece by piece would have left 5 here. The 7 shows that the list is
        // judged as a whole before anything is stored.
        EXPECT_FLOAT_EQ (p->assistant.matchSource[5], 7.0f);

        // One non-finite piece makes the captured curve malformed: no longer present, values kept.
        load (*p, blobFromText (stateText ("referenceCurve=\"1,2,3," + b + ",5,6,7,8,9,10\"")));
        // The same processor still holds the curve from the load before, so the flag must go from
        // true to false while index 3 keeps its 4.
        EXPECT_FALSE (p->assistant.hasCapturedReference);
        EXPECT_FLOAT_EQ (p->assistant.capturedReferenceCurve[3], 4.0f);
        for (float v : p->assistant.capturedReferenceCurve)
            EXPECT_TRUE (std::isfinite (v));
    }
}

TEST (ProcessorState, CurveListsKeepTwoDecimalsAndNeedThirtyPieces)
{
    float values[30];
    // Index 2 gives -0.5, index 3 gives 0 and index 29 gives 13. The first two are replaced below
    // by values that test the rounding.
    for (int i = 0; i < 30; ++i)
        values[i] = (float) i * 0.5f - 1.5f;
    values[0] = 3.25f;
    values[1] = -0.004f;
    const auto text = kaldra::formatCurveList (values);
    // -0.004 rounds to zero but keeps its minus sign; makeDistinctive adds 0 to avoid just that
    // text.
    EXPECT_TRUE (text.startsWith ("3.25,-0.00,-0.50,0.00,0.50,")) << text;
    EXPECT_FALSE (text.containsChar (' '));

    float back[30] {};
    EXPECT_TRUE (kaldra::parseCurveList (text, back));
    EXPECT_FLOAT_EQ (back[0], 3.25f);
    EXPECT_FLOAT_EQ (back[29], 13.0f);

    float untouched[30];
    // A marker that must survive: a list with too few or too many pieces is refused without
    // writing to the output.
    std::fill (std::begin (untouched), std::end (untouched), 9.0f);
    for (const char* bad : { "", "1,2,3", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31" })
    {
        EXPECT_FALSE (kaldra::parseCurveList (bad, untouched)) << bad;
        EXPECT_EQ (untouched[0], 9.0f);
    }
}

TEST (ProcessorState, LoadResetsTheHistoryAtOnceOnTheMessageThreadAndLaterFromAHostThread)
{
    auto source = std::make_unique<KaldraMasterProcessor>();
    makeDistinctive (*source);
    const auto blob = save (*source);

    auto p = std::make_unique<KaldraMasterProcessor>();
    // The first half relies on the test running on the message thread, where the load may clear
    // the history itself.
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    p->history.undoStack.push_back (p->history.captureState());
    load (*p, blob);
    EXPECT_TRUE (p->history.undoStack.empty());

    p->history.undoStack.push_back (p->history.captureState());
    std::thread host ([&] { load (*p, blob); });
    // The history is read without a lock, so the thread must have ended before the checks below.
    host.join();
    EXPECT_EQ (p->history.undoStack.size(), 1u);    // not from the host's thread...
    EXPECT_TRUE (p->history.resetRequested.load()); // ...but at the history's next tick
    // The order is already there: a load from another thread puts off the history reset, not the
    // state itself.
    EXPECT_EQ (p->getModuleOrder(), source->getModuleOrder());
}

// What a host relies on: a project saved and reopened plays the same. Every parameter is set
// to a seeded value (dither off, its noise is random per instance), the order is shuffled, and
// the blob carries trailing bytes as a plug-in wrapper's private block would.
TEST (ProcessorState, ReloadedStateSoundsTheSame)
{
    auto first = std::make_unique<KaldraMasterProcessor>();
    juce::Random random (1234);
    // Goes to plain units and back, so a stepped parameter is set to the position of a legal step
    // and not to a point between two.
    for (auto* parameter : first->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 (random.nextFloat())));
    // After the loop, which would otherwise set this switch at random again.
    setPlain (*first, "dither_on", 0.0f);
    first->setModuleOrder ({ 11, 10, 9, 8, 7, 4, 3, 2, 1, 0 });

    auto blob = save (*first);
    // The extra 17 bytes come after the closing byte, so the declared text still ends where it
    // should. The refused case with a length shorter than the text has more text at that place.
    blob.append ("\x01\x02JUCEPrivateData", 17);

    auto second = std::make_unique<KaldraMasterProcessor>();
    load (*second, blob);
    for (int i = 0; i < first->getParameters().size(); ++i)
        ASSERT_EQ (second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue())
            << first->getParameters()[i]->getName (64);

    constexpr int block = 512;
    // Both get the same rate and block size, since the processing may depend on them.
    first->prepareToPlay (48000.0, block);
    second->prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> a (2, block), b (2, block);
    juce::MidiBuffer midi;
    juce::Random noise (99);
    double energy = 0.0;
    for (int n = 0; n < 96; ++n)
    {
        // Noise between -0.2 and 0.2. The 96 blocks of 512 make 49152 samples, a little over a
        // second, so settings that act slowly have time to show a difference.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                a.setSample (c, i, 0.4f * (noise.nextFloat() - 0.5f));
        // processBlock works in the buffer it is given, so each processor needs its own copy of
        // the input.
        b.makeCopyOf (a);
        first->processBlock (a, midi);
        second->processBlock (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                // Exact equality is meant: the same values and the same input have to give the
                // same samples, not merely close ones.
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "block " << n << " channel " << c << " sample " << i;
                energy += (double) a.getSample (c, i) * a.getSample (c, i);
            }
    }
    EXPECT_GT (energy, 1.0e-3); // the settings did not just silence both
}

// The hostile-text checks must let through everything the writer itself produces.
TEST (ProcessorState, PathsWithMarkupAndNonAsciiCharactersSurviveTheRoundTrip)
{
    // Covers quotes and markup characters, text that already looks like an entity and must not be
    // decoded twice, UTF-8 sequences of several bytes, and a tab, which XML turns into a space in
    // an attribute unless it is escaped. The first literal is split because the b after the escape
    // is a hex digit and would be read as part of it.
    const juce::String paths[] = {
        juce::String::fromUTF8 ("/home/dj/\xc3\x9c"
                                "bung \xe2\x80\x93 \"mix\" & <final> 'v2'.wav"),
        "/tmp/a&amp;b;c.flac",
        juce::String::fromUTF8 ("/m\xc3\xbasica/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x8e\xb5 track.wav"),
        "/tmp/tab\there.wav",
    };
    for (const auto& path : paths)
    {
        auto first = std::make_unique<KaldraMasterProcessor>();
        // Saved from referenceFilePath but compared with pendingReferencePath, since a load
        // remembers the path without opening the file.
        first->referenceTrack.referenceFilePath = path;
        auto second = std::make_unique<KaldraMasterProcessor>();
        load (*second, save (*first));
        EXPECT_EQ (second->referenceTrack.pendingReferencePath, path) << path;
    }
}

// A plain value goes to the host and to listeners in normalised form, which has fewer floats than the
// plain range on a skewed scale: a reload must still give back every saved digit. Each seed sets every
// parameter at random; the reloaded instance must save the same bytes, hold the same plain values and
// render the same samples.
TEST (ProcessorState, RandomValuesSurviveSaveLoadSaveExactly)
{
    for (const int seed : { 1, 2, 3, 5, 8, 13, 21, 34, 55 })
    {
        SCOPED_TRACE (seed);
        auto first = std::make_unique<KaldraMasterProcessor>();
        juce::Random random (seed);
        // Positions between two steps are sent on purpose here, without the detour through plain
        // units that the test above takes.
        for (auto* parameter : first->getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        setPlain (*first, "dither_on", 0.0f);
        const auto blob1 = save (*first);

        auto second = std::make_unique<KaldraMasterProcessor>();
        load (*second, blob1);
        const auto blob2 = save (*second);
        ASSERT_EQ (blob1, blob2);

        for (auto* parameter : first->getParameters())
        {
            // A cast to a reference throws if the type is wrong, where a cast to a pointer would
            // give null.
            const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).paramID;
            ASSERT_EQ (second->getParameterValue (id), first->getParameterValue (id)) << id;
        }

        constexpr int block = 256;
        first->prepareToPlay (44100.0, block);
        second->prepareToPlay (44100.0, block);
        juce::AudioBuffer<float> a (2, block), b (2, block);
        juce::MidiBuffer midi;
        // A sequence of its own, so the input does not repeat the numbers used to set the
        // parameters.
        juce::Random noise (seed + 100);
        for (int n = 0; n < 24; ++n)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    a.setSample (c, i, 0.5f * (noise.nextFloat() - 0.5f));
            b.makeCopyOf (a);
            first->processBlock (a, midi);
            second->processBlock (b, midi);
            // Compares the bits, which is stricter than comparing numbers: 0 and -0 count as
            // different, and identical NaNs as equal.
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * block), 0)
                    << "block " << n << " channel " << c;
        }
    }
}

// Plain values written by hand, most of them between two normalised positions: each comes back as
// written (on its step for stepped parameters), in the parameter and in the next save.
TEST (ProcessorState, HandWrittenPlainValuesAreRestoredExactly)
{
    auto p = std::make_unique<KaldraMasterProcessor>();
    juce::Random random (77);
    std::map<juce::String, float> written;
    std::string children;
    for (auto* parameter : p->getParameters())
    {
        auto* ranged = dynamic_cast<juce::AudioParameterFloat*> (parameter);
        // Switches and choices are not AudioParameterFloat and are left out, so the blob does not
        // mention them.
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->range;
        // Worked out in double and rounded to float once, so the value does not gather several
        // rounding errors.
        const float plain = (float) ((double) range.start + random.nextDouble() * ((double) range.end - range.start));
        written[ranged->paramID] = plain;
        char text[64];
        // Nine significant digits are enough to bring back any 32-bit float exactly.
        std::snprintf (text, sizeof (text), "%.9g", (double) plain);
        children += "<PARAM id=\"" + ranged->paramID.toStdString() + "\" value=\"" + text + "\"/>";
    }
    // Guards against a cast that matches hardly anything, which would leave the loops below with
    // little to check.
    ASSERT_GT (written.size(), 100u);
    load (*p, blobFromText (stateText ("program=\"0\"", children)));

    std::map<juce::String, float> saved;
    const auto blob = save (*p);
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        saved[child->getStringAttribute ("id")] = (float) child->getStringAttribute ("value").getDoubleValue();

    int exact = 0;
    for (const auto& [id, plain] : written)
    {
        SCOPED_TRACE (id);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (p->parameters.getParameter (id));
        const auto& range = parameter->range;
        const float loaded = p->getParameterValue (id);
        // The saved text, the processor's reading and the parameter object have to agree before
        // the value is compared with what was written.
        EXPECT_EQ (saved[id], loaded);
        EXPECT_EQ (parameter->get(), loaded);
        // An interval of 0 means a continuous range, where the value must return bit for bit.
        if (range.interval == 0.0f)
        {
            EXPECT_EQ (loaded, plain);
            ++exact;
        }
        else
        {
            // A stepped value must be a whole number of steps from the start and the nearest one.
            // With start 0 and interval 0.5, a written 3.3 loads as 3.5: 7 steps, and 0.2 away,
            // within the allowed 0.25. The small factor leaves room for float rounding.
            const double steps = ((double) loaded - range.start) / range.interval;
            EXPECT_NEAR (steps, std::round (steps), 1.0e-3);
            EXPECT_LE (std::abs ((double) loaded - plain), 0.5 * range.interval * 1.0001);
        }
    }
    EXPECT_GT (exact, 20); // the continuous, unstepped ones
}

// A host may prepare on its own thread while the message thread redesigns the match EQ; meant
// for the thread checker, which reports a design that reads the plain prepared rate.
TEST (MatchDesignRace, HostPreparesAtAlternatingRatesWhileTheMatchEqIsRedesigned)
{
    KaldraMasterProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    {
        // The assistant's curves are shared state, so they are written under the lock even though
        // no second thread runs yet.
        const juce::ScopedLock lock (processor.extraStateLock);
        for (int i = 0; i < 30; ++i)
        {
            // An uneven reference against a flat source, so the two curves differ at each of the
            // thirty points.
            processor.assistant.matchReference[i] = (i % 3 == 0) ? 4.0f : -2.0f;
            processor.assistant.matchSource[i] = 0.0f;
        }
        processor.assistant.hasMatchReference = processor.assistant.hasMatchSource = true;
    }

    // Atomic, because the loop below reads it while the other thread is still counting.
    std::atomic<int> prepares { 0 };
    std::thread host ([&] {
        for (int i = 0; i < 40; ++i)
        {
            // The rate changes with each call, so a design that picked up the rate halfway through
            // a change would matter.
            processor.prepareToPlay (i % 2 == 0 ? 96000.0 : 44100.0, 256);
            prepares.fetch_add (1);
        }
    });
    int designs = 0;
    // Ends when the 40 prepares are done, or after 2000 designs so that a slow host thread cannot
    // keep it going.
    while (prepares.load() < 40 && designs < 2000)
    {
        // Called directly instead of through the message loop, so that designs follow one another
        // without a pause and overlap the prepares.
        processor.handleAsyncUpdate();
        ++designs;
    }
    // The thread uses the processor by reference and must end before it is destroyed; a
    // std::thread destroyed without a join would end the program.
    host.join();
    EXPECT_GT (designs, 0);
}
