#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <memory>
#include <vector>

namespace qm
{
/** The link file's lock: a gate shared by every link in this process plus an
    advisory lock on a file shared with other processes. Both are waited for a
    bounded time only; isHeld() says whether both were obtained. */
class HaldenLinkLock
{
public:
    HaldenLinkLock (const juce::File& lockFile, int timeoutMs);
    ~HaldenLinkLock();

    /** True when this object holds the lock. */
    bool isHeld() const noexcept { return held; }

private:
    juce::String key;
    int fd = -1;
    bool gateTaken = false, held = false;

    JUCE_DECLARE_NON_COPYABLE (HaldenLinkLock)
};

//==============================================================================
/** This instance's entry in the link file that every running plug-in of the
    maker rewrites every 500 ms: lists the other live instances and the key and
    scale they share. Message thread only. */
class HaldenLink : public juce::Timer
{
public:
    /** Where the link lives and how long a sync waits for the lock. */
    struct Settings
    {
        /** The link file. */
        juce::File file;
        /** The file the cross-process lock is taken on. */
        juce::File lockFile;
        /** How long a sync waits for the lock before it skips. The sync runs on the
            message thread, so by default it only tries: a busy lock skips this round and
            the next tick tries again. */
        int lockTimeoutMs = 0;
        /** Milliseconds since 1970; the system clock when empty. */
        std::function<juce::int64()> clock;
    };

    /** "Strael/Link.xml" in the user's application-data folder, locked through
        "HaldenAudioLink.lock" beside it. */
    static Settings standardSettings();

    /** One other live instance. */
    struct MemberInfo
    {
        juce::String name;
        bool linked = false;
    };

    /** Refusal limits for the file, which other processes write. */
    static constexpr int maxFileBytes = 64 * 1024;
    static constexpr int maxDepth = 16;
    static constexpr int maxElements = 4096;
    static constexpr int maxListedMembers = 64;
    static constexpr int maxNameLength = 64;
    /** A member whose heartbeat is this old or older is gone. */
    static constexpr juce::int64 expiryMs = 5001;

    /** Starts the 500 ms sync timer; the parameters may be null. */
    explicit HaldenLink (const juce::String& pluginName,
                         juce::RangedAudioParameter* keyParameter = nullptr,
                         juce::RangedAudioParameter* scaleParameter = nullptr,
                         juce::RangedAudioParameter* linkParameter = nullptr,
                         Settings settings = standardSettings());

    /** Removes this instance's entry from the file. */
    ~HaldenLink() override;

    void timerCallback() override;

    /** One read-modify-write of the file under the lock; leaving removes the own
        entry. Returns false when the sync was skipped (lock busy or unavailable). */
    bool sync (bool leaving);

    /** The key parameter's choice index, -1 without one. */
    int getKey() const;
    /** The scale parameter's choice index, -1 without one. */
    int getScale() const;
    /** The link switch exists and is on. */
    bool isLinkEnabled() const;

    /** Sets a choice parameter to an index inside one change gesture, unless it is there already. */
    static void setChoiceIndex (juce::RangedAudioParameter* parameter, int index);

    /** The first Member with that id has a heartbeat from 0 to 5000 ms before now. */
    static bool isMemberAlive (const juce::XmlElement& root, const juce::String& memberId, juce::int64 now);

    /** 0 <= now - seen < 5001, without overflow for any pair of values. */
    static bool isAliveAt (juce::int64 seen, juce::int64 now) noexcept;

    /** A decimal 64-bit stamp read leniently: junk gives 0, too many digits saturate. */
    static juce::int64 parseStamp (const juce::String& text) noexcept;

    /** The link file's document when it is one this class accepts; null for a
        missing, oversized, malformed, hostile or foreign file. */
    static std::unique_ptr<juce::XmlElement> readLinkFile (const juce::File& file);

    /** Whether text stays within the format's limits: no document type or entity
        declarations, only predefined entities, bounded depth and element count. */
    static bool isAcceptableText (const char* text, size_t length) noexcept;

    //==============================================================================
    /** Plug-in name written into the own entry. */
    const juce::String name;
    /** 12 lower-case hex characters identifying this instance. */
    const juce::String id;
    /** Key choice, scale choice and link switch; absent here. */
    juce::RangedAudioParameter* const keyParam;
    juce::RangedAudioParameter* const scaleParam;
    juce::RangedAudioParameter* const linkParam;

    int lastKey = -1, lastScale = -1;
    juce::int64 lastStamp = 0;
    /** The other live instances after the last sync, in file order. */
    std::vector<MemberInfo> members;
    /** The file's key and scale after the last sync; -1 when it has none. */
    int sharedKey = -1, sharedScale = -1;

    /** Where the link lives. */
    const Settings settings;

private:
    juce::int64 now() const;
    static bool writeQuietly (const juce::File& file, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HaldenLink)
};
} // namespace qm
