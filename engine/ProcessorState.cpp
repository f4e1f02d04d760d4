/*
 * Turns the processor's settings into a binary blob for the host and loads such a blob back.
 * Saving copies the parameter tree, adds the extra state held outside it (program, assistant
 * curves, module order, reference file) as properties of the root, and packs the XML. Loading runs
 * the other way behind a row of checks on the raw bytes, so the recursive XML parser sees text
 * whose size, encoding and nesting are already bounded. A rejected blob leaves the current state
 * as it was, because the checks that can fail come before the first write to a member. The extra
 * state is exchanged under extraStateLock, and parameters are replaced last.
 */
#include "engine/KaldraMasterProcessor.h"
#include "engine/Levels.h"
#include "engine/Parameters.h"
#include "engine/ProcessorState.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace kaldra
{
namespace
{
    // Limits well above what the parameter tree needs (a root holding one flat element per
    // parameter), well below what could exhaust the parser's recursion or the framework's
    // name pool, whose insertions grow quadratically with the number of distinct names.
    constexpr int maxNestingDepth = 8;
    constexpr int maxElements = 4096;
    constexpr int maxAttributesPerElement = 64;

    // Property names on the root of the saved tree. They are part of the saved format: renaming
    // one makes existing sessions lose that setting on load.
    const juce::Identifier assistantTargetKey ("assistantTarget");
    const juce::Identifier programKey ("program");
    const juce::Identifier referenceCurveKey ("referenceCurve");
    const juce::Identifier referenceLufsKey ("referenceLufs");
    const juce::Identifier moduleOrderKey ("moduleOrder");
    const juce::Identifier matchReferenceKey ("matchReference");
    const juce::Identifier matchSourceKey ("matchSource");
    const juce::Identifier referenceFileKey ("referenceFile");
    const juce::Identifier singleModuleKey ("singleModule");
    const juce::Identifier paramKey ("PARAM");
    const juce::Identifier valueKey ("value");

    // Walks one character per turn: the lead byte gives the number of continuation bytes, and each
    // of those must look like 10xxxxxx. Lead bytes 0x80 to 0xc1 and those above 0xf4 are refused.
    bool isValidUtf8 (const unsigned char* s, size_t n) noexcept
    {
        for (size_t i = 0; i < n;)
        {
            const unsigned char c = s[i];
            size_t extra;
            if (c < 0x80)
                extra = 0;
            else if (c >= 0xc2 && c <= 0xdf)
                extra = 1;
            else if (c >= 0xe0 && c <= 0xef)
                extra = 2;
            else if (c >= 0xf0 && c <= 0xf4)
                extra = 3;
            else
                return false;
            // Here i < n, so the subtraction cannot wrap. A lead byte 0xc3 at the very end needs
            // one more byte while n - i - 1 is 0, so the text is refused before anything past it
            // is read.
            if (extra > n - i - 1)
                return false;
            for (size_t k = 1; k <= extra; ++k)
                if ((s[i + k] & 0xc0) != 0x80)
                    return false;
            i += extra + 1;
        }
        return true;
    }

    // Needs i <= n, since n - i is unsigned.
    bool startsWith (const char* s, size_t n, size_t i, const char* prefix) noexcept
    {
        const size_t len = std::strlen (prefix);
        return n - i >= len && std::memcmp (s + i, prefix, len) == 0;
    }

    // Returns the index just past the terminator, or n + 1 when it is missing.
    size_t skipPast (const char* s, size_t n, size_t i, const char* terminator) noexcept
    {
        const size_t len = std::strlen (terminator);
        for (; i + len <= n; ++i)
            if (std::memcmp (s + i, terminator, len) == 0)
                return i + len;
        return n + 1;
    }

    // Only the predefined entities and character references: anything else would need a DTD.
    bool isKnownEntity (const char* s, size_t n, size_t i, size_t& end) noexcept
    {
        // Expects s[i] to be the ampersand. For "&amp;" at i = 0, j stops at 4, the name is "amp"
        // and end becomes 5, the index after the semicolon. The limit of 12 characters keeps a
        // stray ampersand from scanning the whole text.
        size_t j = i + 1;
        while (j < n && j - i <= 12 && s[j] != ';')
            ++j;
        if (j >= n || s[j] != ';')
            return false;
        const juce::String name (juce::CharPointer_UTF8 (s + i + 1), juce::CharPointer_UTF8 (s + j));
        end = j + 1;
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
            return true;
        if (name.startsWithChar ('#') && name.length() > 1)
        {
            // The part after '#': "65" is decimal and "x41" hexadecimal. A bare "x" fails on the
            // length test, because containsOnly accepts an empty text.
            const auto digits = name.substring (1);
            if (digits.startsWithChar ('x') || digits.startsWithChar ('X'))
                return digits.length() > 1 && digits.substring (1).containsOnly ("0123456789abcdefABCDEF");
            return digits.containsOnly ("0123456789");
        }
        return false;
    }

    // Walks the raw text once, before the framework's recursive parser sees it.
    bool hasSafeShape (const char* s, size_t n) noexcept
    {
        // depth counts the elements open at this point, elements those started in the whole
        // document.
        int depth = 0, elements = 0;
        size_t i = 0;
        while (i < n)
        {
            if (s[i] == '&')
            {
                size_t end = 0;
                if (! isKnownEntity (s, n, i, end))
                    return false;
                i = end;
                continue;
            }
            if (s[i] != '<')
            {
                ++i;
                continue;
            }
            if (startsWith (s, n, i, "<?"))
                i = skipPast (s, n, i + 2, "?>");
            else if (startsWith (s, n, i, "<!--"))
                i = skipPast (s, n, i + 4, "-->");
            else if (startsWith (s, n, i, "<![CDATA["))
                i = skipPast (s, n, i + 9, "]]>");
            else if (startsWith (s, n, i, "<!"))
                return false; // document type, entity or other declarations
            else if (startsWith (s, n, i, "</"))
            {
                // A closing tag with nothing open is refused. Only the count is kept here; names
                // are not compared.
                if (--depth < 0)
                    return false;
                i = skipPast (s, n, i + 2, ">");
            }
            else
            {
                if (++elements > maxElements)
                    return false;
                int attributes = 0;
                // While a quote is open, '>', '<' and '=' belong to the value: in a="x>y" the tag
                // does not end at the inner '>', and one attribute is counted.
                char quote = 0;
                size_t j = i + 1;
                for (; j < n; ++j)
                {
                    const char c = s[j];
                    if (quote != 0)
                    {
                        if (c == quote)
                            quote = 0;
                        else if (c == '&')
                        {
                            size_t end = 0;
                            if (! isKnownEntity (s, n, j, end))
                                return false;
                            // One short of end, because the loop's own increment steps onto the
                            // character after the semicolon.
                            j = end - 1;
                        }
                    }
                    else if (c == '"' || c == '\'')
                        quote = c;
                    else if (c == '=')
                    {
                        // Each '=' outside quotes stands for one attribute.
                        if (++attributes > maxAttributesPerElement)
                            return false;
                    }
                    else if (c == '>' || c == '<')
                        break;
                }
                // Reached by running out of text, also inside an open quote, or by a '<' inside
                // the tag: neither is a finished tag.
                if (j >= n || s[j] != '>')
                    return false;
                // A self-closing tag opens no level, so a flat list of them under the root stays
                // at depth 1 however long it is. The eighth open level passes, the ninth fails.
                if (s[j - 1] != '/' && ++depth > maxNestingDepth)
                    return false;
                i = j + 1;
            }
            // skipPast reports a missing terminator as n + 1; landing exactly on n is a normal
            // end.
            if (i > n)
                return false;
        }
        return true;
    }

    // Leading blanks, an optional sign, then digits; saturates instead of wrapping.
    int parseDecimal (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer();
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = (p.getAndAdvance() == '-');
        int value = 0;
        while (*p >= '0' && *p <= '9')
        {
            // The cap also keeps the arithmetic in range: value is at most 100000 before the step,
            // so the product and digit reach at most 1000009. "99999999" ends at 100000, and a
            // text without digits gives 0.
            value = juce::jmin (100000, value * 10 + (int) (p.getAndAdvance() - '0'));
        }
        return negative ? -value : value;
    }

    // The values 1 and -0.5 become "1.00,-0.50"; finer detail is rounded away, so a curve returns
    // from a save with two decimals.
    juce::String formatTwoDecimals (const float* values, int count)
    {
        juce::StringArray pieces;
        for (int i = 0; i < count; ++i)
            pieces.add (juce::String (values[i], 2));
        return pieces.joinIntoString (",");
    }

    // Splits at every comma; an empty text has no pieces.
    juce::StringArray splitAtCommas (const juce::String& text)
    {
        juce::StringArray pieces;
        if (text.isNotEmpty())
            pieces.addTokens (text, ",", {});
        return pieces;
    }

    bool readFiniteValues (const juce::StringArray& pieces, float* out, int count)
    {
        if (pieces.size() != count)
            return false;
        // Collected here first, so a bad value late in the list leaves out untouched. The size
        // bounds count: callers may ask for at most 30.
        float values[30];
        for (int i = 0; i < count; ++i)
        {
            values[i] = pieces[i].getFloatValue();
            if (! isFinite (values[i]))
                return false;
        }
        std::memcpy (out, values, sizeof (float) * (size_t) count);
        return true;
    }

    // A parameter whose stored value is not a finite number keeps its current value. The child
    // stays with that value written in: the framework resets a parameter without a child to its default.
    void replaceNonFiniteParameters (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
    {
        for (int i = 0; i < tree.getNumChildren(); ++i)
        {
            auto child = tree.getChild (i);
            if (! child.hasType (paramKey) || ! child.hasProperty (valueKey))
                continue;
            const auto value = child.getProperty (valueKey);
            // Values that came through XML are strings. The test is made as double and as float
            // because 1e300 is finite in the first and infinite in the second.
            const double number = value.isString() ? value.toString().getDoubleValue() : (double) value;
            if (isFinite (number) && isFinite ((float) number))
                continue;
            // The tree stores plain values while getValue() is normalised, hence the conversion.
            // An id without a parameter has no current value to write, so its property is dropped.
            if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
                child.setProperty (valueKey, (double) parameter->convertFrom0to1 (parameter->getValue()), nullptr);
            else
                child.removeProperty (valueKey, nullptr);
        }
    }

    // The framework's tree hands each stored value over in normalised form, which cannot hold every
    // plain float, and writes that back into the tree: take the stored values before, and set them once
    // more as they are afterwards, so a reload gives back what was saved.
    using PlainValues = std::vector<std::pair<FloatParameter*, float>>;

    PlainValues storedFloatValues (const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
    {
        PlainValues values;
        for (const auto& child : tree)
        {
            if (! child.hasType (paramKey) || ! child.hasProperty (valueKey))
                continue;
            // The cast skips unknown ids and parameters of other types. The pointers are borrowed
            // from the processor's parameters; the list is meant to live for one restore.
            if (auto* parameter = dynamic_cast<FloatParameter*> (parameters.getParameter (child.getProperty ("id").toString())))
                values.emplace_back (parameter, (float) child.getProperty (valueKey));
        }
        return values;
    }

    // Goes in list order, so if an id occurs twice its last value wins.
    void restoreExactly (const PlainValues& values)
    {
        for (const auto& [parameter, value] : values)
            parameter->restorePlainValue (value);
    }
} // namespace

juce::String formatCurveList (const float (&values)[30])
{
    return formatTwoDecimals (values, 30);
}

bool parseCurveList (const juce::String& text, float (&values)[30])
{
    return readFiniteValues (splitAtCommas (text), values, 30);
}

// Layout: four magic bytes, a four-byte length, then the text. The checks run from cheap to
// costly, and each relies on the ones before it.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    // More than 8 bytes means the whole header and at least one byte of text are there, which the
    // fixed offsets below depend on.
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxStateBlobBytes)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};

    // Little-endian whatever the machine, so sessions move between platforms.
    const juce::uint32 storedLength = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength == 0 || (storedLength & 0x80000000u) != 0)
        return {};

    // The framework writes the text and one zero byte after it (a wrapper may append its own block
    // after that). A length that claims more or less than the text describes some other blob:
    // reading it anyway would load whatever text happens to follow.
    const size_t available = (size_t) sizeInBytes - 8;
    const size_t length = storedLength;
    // The second test reads bytes[8 + length] only when length < available, which keeps it inside
    // the blob. With 109 bytes in all, 101 are available: a length of 101 passes, and 100 passes
    // if byte 108 is zero.
    const bool lengthFits = length == available || (length < available && bytes[8 + length] == 0);
    const char* text = reinterpret_cast<const char*> (bytes + 8);
    if (! lengthFits || std::find (text, text + length, '\0') != text + length)
        return {};

    // The encoding check has to come first: hasSafeShape builds strings straight from these bytes.
    if (! isValidUtf8 (bytes + 8, length) || ! hasSafeShape (text, length))
        return {};

    juce::XmlDocument document (juce::String::fromUTF8 (text, (int) length));
    return document.getDocumentElement();
}

//==============================================================================
void KaldraMasterProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A copy, so the properties added below go into the saved tree and not the live one.
    auto state = parameters.copyState();
    const auto order = getModuleOrder();

    {
        const juce::ScopedLock lock (extraStateLock);
        state.setProperty (assistantTargetKey, assistant.assistantTarget.load(), nullptr);
        state.setProperty (programKey, currentProgram.load(), nullptr);
        // An absent key is how "nothing captured" is saved: on load the missing list has no pieces
        // and the flag becomes false.
        if (assistant.hasCapturedReference)
        {
            state.setProperty (referenceCurveKey, formatTwoDecimals (assistant.capturedReferenceCurve, 10), nullptr);
            state.setProperty (referenceLufsKey, (double) assistant.capturedReferenceLufs.load(), nullptr);
        }

        juce::StringArray positions;
        for (int type : order)
            positions.add (juce::String (type));
        state.setProperty (moduleOrderKey, positions.joinIntoString (","), nullptr);

        if (assistant.hasMatchReference)
            state.setProperty (matchReferenceKey, formatCurveList (assistant.matchReference), nullptr);
        if (assistant.hasMatchSource)
            state.setProperty (matchSourceKey, formatCurveList (assistant.matchSource), nullptr);
        const auto referenceFilePath = referenceTrack.getFilePath();
        if (referenceFilePath.isNotEmpty())
            state.setProperty (referenceFileKey, referenceFilePath, nullptr);
    }

    // Emptied first, so the host's old contents do not survive if no XML can be made.
    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KaldraMasterProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

// Returns false with nothing changed when the blob is refused. setStateInformation drops that
// result, as the host's interface has no way to report it.
bool KaldraMasterProcessor::restoreState (const void* data, int sizeInBytes)
{
    auto xml = parseStateBlob (data, sizeInBytes);
    // Exactly: the framework's tag test ignores case, and the tree would take the other spelling as its type.
    if (xml == nullptr || xml->getTagName() != parameters.state.getType().toString())
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);
    xml.reset();
    if (! tree.isValid())
        return false;

    replaceNonFiniteParameters (tree, parameters);

    {
        const juce::ScopedLock lock (extraStateLock);

        // Only the number is restored, within 0 to the last program; a missing one reads as 0.
        // Calling setCurrentProgram here would reset parameters to the preset, while their saved
        // values come from the tree.
        currentProgram = juce::jlimit (0, juce::jmax (0, getNumPrograms() - 1), tree.getProperty (programKey).toString().getIntValue());

        float curve[10];
        assistant.hasCapturedReference = readFiniteValues (splitAtCommas (tree.getProperty (referenceCurveKey).toString()), curve, 10);
        if (assistant.hasCapturedReference)
        {
            // Without a stored loudness, -9 is taken together with the curve.
            std::memcpy (assistant.capturedReferenceCurve, curve, sizeof (curve));
            // A loudness that is not a finite number is ignored: the previous value stays.
            const float lufs = tree.hasProperty (referenceLufsKey) ? tree.getProperty (referenceLufsKey).toString().getFloatValue() : -9.0f;
            if (isFinite (lufs))
                assistant.capturedReferenceLufs = lufs;
        }

        const int target = tree.getProperty (assistantTargetKey).toString().getIntValue();
        // Target 10 is allowed only with a captured reference, so the flag must be settled first.
        // A stored 10 without a usable curve becomes 9, and a negative one 0.
        const int lastTarget = assistant.hasCapturedReference ? 10 : 9;
        assistant.assistantTarget = target < 0 ? 0 : juce::jmin (target, lastTarget);

        // The flags follow the parse result: a missing or broken list switches the curve off,
        // though its old numbers stay in the array.
        assistant.hasMatchReference = parseCurveList (tree.getProperty (matchReferenceKey).toString(), assistant.matchReference);
        assistant.hasMatchSource = parseCurveList (tree.getProperty (matchSourceKey).toString(), assistant.matchSource);
        referenceTrack.setPendingPath (tree.getProperty (referenceFileKey).toString());
    }

    // The default goes in first, so a state with no order, or one without exactly ten entries,
    // does not keep the order of the previous session.
    moduleOrder.exchange (packModuleOrder (defaultModuleOrder()));
    const auto pieces = splitAtCommas (tree.getProperty (moduleOrderKey).toString());
    if (pieces.size() == 10)
    {
        ModuleList types {};
        // Saturation matters here: 4294967297 would wrap to 1 and pass for a real module type,
        // whereas 100000 stays out of range.
        for (int i = 0; i < 10; ++i)
            types[(size_t) i] = parseDecimal (pieces[i]);
        setModuleOrder (types);
    }

    // These now live in members. Left in the tree, they would come back through copyState: a state
    // saved without a captured reference would still carry the old curve. The target and program
    // may stay, since each save overwrites them.
    for (const auto& key : { referenceCurveKey, referenceLufsKey, moduleOrderKey, singleModuleKey, matchReferenceKey,
                             matchSourceKey, referenceFileKey })
        tree.removeProperty (key, nullptr);

    // Must be read before replaceState, which rewrites the stored values, and after non-finite
    // ones were replaced above, so that none is set again here.
    const auto plainValues = storedFloatValues (tree, parameters);
    parameters.replaceState (tree);
    restoreExactly (plainValues);
    triggerAsyncUpdate();
    history.requestReset();
    return true;
}
} // namespace kaldra
