/*
 * Declares the C structs, constants and function-pointer tables through which a CLAP host and a
 * plug-in call each other. The host goes from clap_plugin_entry to a factory, from the factory to
 * a clap_plugin, and then asks get_extension by string id for tables such as clap_plugin_params;
 * the plug-in queries clap_host the same way. Callbacks in the plug-in and host tables take that
 * plug-in or host as first argument, since a C function pointer carries no object. Field order,
 * field types and enum values form the binary contract, so changing one breaks loaded hosts
 * without a compile error.
 */
#pragma once

// The parts of the CLAP 1.2 C ABI the module uses: entry, plug-in factory, plug-in, host,
// process and event structures, and the extensions the module offers or asks the host for.
// Plain C layout with the platform's default alignment; the host-side tests check every
// size and offset against the ABI's own values.

#include <cstddef>
#include <cstdint>

namespace kaldra::clapabi
{
// Gives the function-pointer types C linkage. The types still live in the namespace, so they don't
// collide with global declarations of the same names.
extern "C"
{
    using clap_id = std::uint32_t;
    // Marks the absence of an id, for instance a port with no in-place partner, so no real
    // parameter or port may use it.
    inline constexpr clap_id invalidId = 0xFFFFFFFFu;

    // Counts the terminating null, leaving 255 bytes of text. The value is part of several struct
    // layouts: changing it moves the fields behind each name array.
    inline constexpr std::size_t nameSize = 256;
    inline constexpr std::size_t pathSize = 1024;

    struct clap_version_t
    {
        std::uint32_t major;
        std::uint32_t minor;
        std::uint32_t revision;
    };

    inline constexpr clap_version_t abiVersion { 1, 2, 2 };

    /** True when a host or plug-in built against the given version can talk to this one. */
    inline constexpr bool isCompatible (clap_version_t v) noexcept { return v.major >= 1; }

    //==============================================================================
    struct clap_plugin_descriptor
    {
        // The ABI version the plug-in was built against, unlike the version string below, which is
        // the product's own.
        clap_version_t clap_version;
        // Stable key of the plug-in: the host passes this string to create_plugin and may store it
        // in projects.
        const char* id;
        const char* name;
        const char* vendor;
        const char* url;
        const char* manual_url;
        const char* support_url;
        const char* version;
        const char* description;
        // Array of string pointers ended by a null pointer; a host walks it until that null, so
        // leaving it out makes the host read past the end.
        const char* const* features;
    };

    struct clap_host
    {
        clap_version_t clap_version;
        // Belongs to the host; the plug-in leaves it alone and just passes the clap_host pointer
        // back.
        void* host_data;
        const char* name;
        const char* vendor;
        const char* url;
        const char* version;
        // Returns null for an extension the host lacks, so check before use. The plug-in may call
        // it from its init onwards, not while it is being created.
        const void* (*get_extension) (const clap_host* host, const char* extensionId);
        // Asks for a later deactivate and activate, which is how an active plug-in gets to change
        // things fixed during activation, such as latency.
        void (*request_restart) (const clap_host* host);
        void (*request_process) (const clap_host* host);
        // Callable from any thread; the host answers later by calling on_main_thread, which makes
        // it the way to move work off the audio thread.
        void (*request_callback) (const clap_host* host);
    };

    //==============================================================================
    // Events
    inline constexpr std::uint16_t coreEventSpaceId = 0;

    enum : std::uint32_t
    {
        eventIsLive = 1u << 0,
        eventDontRecord = 1u << 1
    };

    enum : std::uint16_t
    {
        // These numbers have this meaning just in the core event space. Another space may reuse
        // them, so test space_id before type.
        eventNoteOn = 0,
        eventNoteOff = 1,
        eventNoteChoke = 2,
        eventNoteEnd = 3,
        eventNoteExpression = 4,
        eventParamValue = 5,
        eventParamMod = 6,
        eventParamGestureBegin = 7,
        eventParamGestureEnd = 8,
        eventTransport = 9,
        eventMidi = 10,
        eventMidiSysex = 11,
        eventMidi2 = 12
    };

    struct clap_event_header
    {
        // Bytes of the whole event, header included, so a reader can copy or skip types it doesn't
        // know. With usual 64-bit alignment clap_event_param_value takes 56: a 16-byte header,
        // then fields and padding.
        std::uint32_t size;
        // Sample offset from the start of the block: 48 takes effect at the 49th frame.
        std::uint32_t time;
        std::uint16_t space_id;
        std::uint16_t type;
        std::uint32_t flags;
    };

    struct clap_event_param_value
    {
        clap_event_header header;
        clap_id param_id;
        // Echo of the cookie from clap_param_info, meant to spare a lookup. It may be null, in
        // which case param_id has to find the parameter.
        void* cookie;
        // In this and the next three fields -1 is a wildcard; all four at -1 address the parameter
        // as a whole.
        std::int32_t note_id;
        std::int16_t port_index;
        std::int16_t channel;
        std::int16_t key;
        double value;
    };

    struct clap_event_param_mod
    {
        clap_event_header header;
        clap_id param_id;
        void* cookie;
        std::int32_t note_id;
        std::int16_t port_index;
        std::int16_t channel;
        std::int16_t key;
        // An offset on top of the parameter's value, which itself stays unchanged: value 0.5 with
        // amount 0.2 sounds as 0.7, and returns to 0.5 when the amount goes to 0.
        double amount;
    };

    // Shared by gesture begin and end; header.type tells which. The pair brackets one user
    // movement, so the host can record it as a single edit.
    struct clap_event_param_gesture
    {
        clap_event_header header;
        clap_id param_id;
    };

    using clap_beattime = std::int64_t;
    using clap_sectime = std::int64_t;

    struct clap_event_transport
    {
        clap_event_header header;
        // Bits saying which of the fields below are valid; a field whose bit is clear must not be
        // used.
        std::uint32_t flags;
        // Fixed point with 31 fractional bits, as are the other beat and second times: 2 beats are
        // stored as 2 * 2^31 = 4294967296.
        clap_beattime song_pos_beats;
        clap_sectime song_pos_seconds;
        double tempo;
        // Tempo change per sample, valid until the next transport information.
        double tempo_inc;
        clap_beattime loop_start_beats;
        clap_beattime loop_end_beats;
        clap_sectime loop_start_seconds;
        clap_sectime loop_end_seconds;
        clap_beattime bar_start;
        std::int32_t bar_number;
        std::uint16_t tsig_num;
        std::uint16_t tsig_denom;
    };

    struct clap_input_events
    {
        void* ctx;
        std::uint32_t (*size) (const clap_input_events* list);
        // The list is in time order. Check the returned header's space and type before casting it
        // to a larger event struct.
        const clap_event_header* (*get) (const clap_input_events* list, std::uint32_t index);
    };

    struct clap_output_events
    {
        void* ctx;
        // Takes a copy, so the event may live on the caller's stack. Push in time order, and
        // expect false when the queue can't accept it.
        bool (*try_push) (const clap_output_events* list, const clap_event_header* event);
    };

    //==============================================================================
    // Processing
    struct clap_audio_buffer
    {
        // One pointer per channel. The host supplies either this or data64 for a port, so the
        // unused one may be null.
        float** data32;
        double** data64;
        std::uint32_t channel_count;
        std::uint32_t latency;
        // One bit per channel, so 3 marks both channels of a stereo port as constant. It is a
        // hint: the samples must still be written in full.
        std::uint64_t constant_mask;
    };

    using clap_process_status = std::int32_t;

    enum : clap_process_status
    {
        // On this status the host discards the output buffer.
        processError = 0,
        processContinue = 1,
        processContinueIfNotQuiet = 2,
        processTail = 3,
        // Tells the host it may stop calling process until an event arrives or the input changes.
        processSleep = 4
    };

    struct clap_process
    {
        // Running sample count, or -1 when the host has none; it is not the song position.
        std::int64_t steady_time;
        std::uint32_t frames_count;
        // Null when the host runs free with no transport, so test it before reading tempo or
        // position.
        const clap_event_transport* transport;
        const clap_audio_buffer* audio_inputs;
        clap_audio_buffer* audio_outputs;
        std::uint32_t audio_inputs_count;
        std::uint32_t audio_outputs_count;
        const clap_input_events* in_events;
        const clap_output_events* out_events;
    };

    //==============================================================================
    struct clap_plugin
    {
        const clap_plugin_descriptor* desc;
        void* plugin_data;
        // First call after create_plugin and the point from which host extensions may be queried.
        // If it returns false, the host goes on to destroy.
        bool (*init) (const clap_plugin* plugin);
        void (*destroy) (const clap_plugin* plugin);
        // Main thread, before start_processing; allocate here for up to maxFrames, since process
        // runs on the audio thread. The way back is stop_processing, deactivate, destroy.
        bool (*activate) (const clap_plugin* plugin, double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
        void (*deactivate) (const clap_plugin* plugin);
        bool (*start_processing) (const clap_plugin* plugin);
        void (*stop_processing) (const clap_plugin* plugin);
        // Clears running audio state such as delay lines and envelopes; parameter values stay as
        // they are.
        void (*reset) (const clap_plugin* plugin);
        clap_process_status (*process) (const clap_plugin* plugin, const clap_process* process);
        // The id is compared as text, not by pointer. Null means unsupported, and a returned table
        // has to stay valid as long as the plug-in does.
        const void* (*get_extension) (const clap_plugin* plugin, const char* id);
        void (*on_main_thread) (const clap_plugin* plugin);
    };

    inline constexpr const char* pluginFactoryId = "clap.plugin-factory";

    struct clap_plugin_factory
    {
        std::uint32_t (*get_plugin_count) (const clap_plugin_factory* factory);
        const clap_plugin_descriptor* (*get_plugin_descriptor) (const clap_plugin_factory* factory, std::uint32_t index);
        // Returns null on an unknown id or failure. The result is not yet initialised: the host
        // calls its init next, and host callbacks have to wait until then.
        const clap_plugin* (*create_plugin) (const clap_plugin_factory* factory, const clap_host* host, const char* pluginId);
    };

    struct clap_plugin_entry
    {
        clap_version_t clap_version;
        // Must succeed before get_factory is used, and is balanced by deinit before the library is
        // unloaded.
        bool (*init) (const char* pluginPath);
        void (*deinit)();
        const void* (*get_factory) (const char* factoryId);
    };

    //==============================================================================
    // Streams and state
    struct clap_istream
    {
        void* ctx;
        // Returns the bytes read, 0 at the end and -1 on error. A read may be short, so call it in
        // a loop until 0.
        std::int64_t (*read) (const clap_istream* stream, void* buffer, std::uint64_t size);
    };

    struct clap_ostream
    {
        void* ctx;
        // May accept fewer bytes than asked: if 4096 of 10000 are taken, continue with the other
        // 5904. A result of -1 is an error.
        std::int64_t (*write) (const clap_ostream* stream, const void* buffer, std::uint64_t size);
    };

    inline constexpr const char* extState = "clap.state";

    struct clap_plugin_state
    {
        bool (*save) (const clap_plugin* plugin, const clap_ostream* stream);
        bool (*load) (const clap_plugin* plugin, const clap_istream* stream);
    };

    struct clap_host_state
    {
        // Needed for state outside the parameters; a parameter change already implies that the
        // project is modified.
        void (*mark_dirty) (const clap_host* host);
    };

    //==============================================================================
    // Render mode
    inline constexpr const char* extRender = "clap.render";

    using clap_plugin_render_mode = std::int32_t;

    enum : clap_plugin_render_mode
    {
        renderRealtime = 0,
        renderOffline = 1
    };

    struct clap_plugin_render
    {
        // True keeps the host from rendering offline, as for a plug-in tied to hardware.
        bool (*has_hard_realtime_requirement) (const clap_plugin* plugin);
        bool (*set) (const clap_plugin* plugin, clap_plugin_render_mode mode);
    };

    //==============================================================================
    // Track info
    inline constexpr const char* extTrackInfo = "clap.track-info/1";
    // Earlier id of the same extension; a host may know just one of the two, so both are worth
    // trying.
    inline constexpr const char* extTrackInfoCompat = "clap.track-info.draft/1";

    enum : std::uint64_t
    {
        trackInfoHasTrackName = 1u << 0,
        trackInfoHasTrackColor = 1u << 1,
        trackInfoHasAudioChannel = 1u << 2,
        trackInfoIsForReturnTrack = 1u << 3,
        trackInfoIsForBus = 1u << 4,
        trackInfoIsForMaster = 1u << 5
    };

    struct clap_color
    {
        std::uint8_t alpha;
        std::uint8_t red;
        std::uint8_t green;
        std::uint8_t blue;
    };

    struct clap_track_info
    {
        // Check the matching bit before reading name, color or the channel fields; without it
        // their content means nothing.
        std::uint64_t flags;
        char name[nameSize];
        clap_color color;
        std::int32_t audio_channel_count;
        const char* audio_port_type;
    };

    struct clap_plugin_track_info
    {
        // Carries no data: the plug-in fetches the new values through clap_host_track_info::get.
        void (*changed) (const clap_plugin* plugin);
    };

    struct clap_host_track_info
    {
        bool (*get) (const clap_host* host, clap_track_info* info);
    };

    //==============================================================================
    // Latency and tail
    inline constexpr const char* extLatency = "clap.latency";

    struct clap_plugin_latency
    {
        // In samples at the active rate: 480 at 48000 Hz delays the signal by 10 ms.
        std::uint32_t (*get) (const clap_plugin* plugin);
    };

    struct clap_host_latency
    {
        // Latency may change just during activate, so an active plug-in calls request_restart
        // first.
        void (*changed) (const clap_host* host);
    };

    inline constexpr const char* extTail = "clap.tail";

    struct clap_plugin_tail
    {
        // Length in samples; a value of INT32_MAX or more means an endless tail.
        std::uint32_t (*get) (const clap_plugin* plugin);
    };

    struct clap_host_tail
    {
        void (*changed) (const clap_host* host);
    };

    //==============================================================================
    // Audio and note ports
    inline constexpr const char* extAudioPorts = "clap.audio-ports";
    inline constexpr const char* portStereo = "stereo";

    enum : std::uint32_t
    {
        audioPortIsMain = 1u << 0,
        audioPortSupports64Bits = 1u << 1,
        audioPortPrefers64Bits = 1u << 2,
        // Ports with this flag have to run at one sample size together, all 32-bit or all 64-bit.
        audioPortRequiresCommonSampleSize = 1u << 3
    };

    struct clap_audio_port_info
    {
        clap_id id;
        char name[nameSize];
        std::uint32_t flags;
        std::uint32_t channel_count;
        const char* port_type;
        // Id of the port in the other direction that may share its buffer, or invalidId. When
        // paired, input and output pointers can be equal, so process must cope with overwriting
        // its input.
        clap_id in_place_pair;
    };

    struct clap_plugin_audio_ports
    {
        std::uint32_t (*count) (const clap_plugin* plugin, bool isInput);
        bool (*get) (const clap_plugin* plugin, std::uint32_t index, bool isInput, clap_audio_port_info* info);
    };

    inline constexpr const char* extNotePorts = "clap.note-ports";

    struct clap_note_port_info
    {
        clap_id id;
        std::uint32_t supported_dialects;
        // Holds a single dialect out of the supported_dialects mask.
        std::uint32_t preferred_dialect;
        char name[nameSize];
    };

    struct clap_plugin_note_ports
    {
        std::uint32_t (*count) (const clap_plugin* plugin, bool isInput);
        bool (*get) (const clap_plugin* plugin, std::uint32_t index, bool isInput, clap_note_port_info* info);
    };

    //==============================================================================
    // Parameters
    inline constexpr const char* extParams = "clap.params";

    enum : std::uint32_t
    {
        // Values are whole numbers carried in a double, and converting to an integer drops the
        // fraction: 2.9 becomes 2.
        paramIsStepped = 1u << 0,
        paramIsPeriodic = 1u << 1,
        paramIsHidden = 1u << 2,
        paramIsReadonly = 1u << 3,
        paramIsBypass = 1u << 4,
        paramIsAutomatable = 1u << 5,
        paramIsAutomatablePerNoteId = 1u << 6,
        paramIsAutomatablePerKey = 1u << 7,
        paramIsAutomatablePerChannel = 1u << 8,
        paramIsAutomatablePerPort = 1u << 9,
        paramIsModulatable = 1u << 10,
        paramIsModulatablePerNoteId = 1u << 11,
        paramIsModulatablePerKey = 1u << 12,
        paramIsModulatablePerChannel = 1u << 13,
        paramIsModulatablePerPort = 1u << 14,
        paramRequiresProcess = 1u << 15,
        // Meant to be set together with paramIsStepped, with text available for each step.
        paramIsEnum = 1u << 16
    };

    struct clap_param_info
    {
        clap_id id;
        std::uint32_t flags;
        void* cookie;
        char name[nameSize];
        // Slash-separated group path such as "EQ/Band 1", which a host can show as a tree.
        char module[pathSize];
        // Plain units, not a 0 to 1 range; values in parameter events use the same scale.
        double min_value;
        double max_value;
        double default_value;
    };

    struct clap_plugin_params
    {
        std::uint32_t (*count) (const clap_plugin* plugin);
        bool (*get_info) (const clap_plugin* plugin, std::uint32_t paramIndex, clap_param_info* info);
        bool (*get_value) (const clap_plugin* plugin, clap_id paramId, double* value);
        // Capacity counts the terminating null, so 16 leaves room for 15 bytes of text.
        bool (*value_to_text) (const clap_plugin* plugin, clap_id paramId, double value, char* buffer, std::uint32_t capacity);
        bool (*text_to_value) (const clap_plugin* plugin, clap_id paramId, const char* text, double* value);
        // Exchanges parameter events when process isn't running, and must not overlap with it.
        // While the plug-in is active it comes on the audio thread, otherwise on the main thread.
        void (*flush) (const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
    };

    enum : std::uint32_t
    {
        paramRescanValues = 1u << 0,
        paramRescanText = 1u << 1,
        paramRescanInfo = 1u << 2,
        // For changes that invalidate the whole list, such as added or removed parameters; the
        // plug-in has to be deactivated first.
        paramRescanAll = 1u << 3
    };

    struct clap_host_params
    {
        void (*rescan) (const clap_host* host, std::uint32_t flags);
        void (*clear) (const clap_host* host, clap_id paramId, std::uint32_t flags);
        // Leads to a later flush or process call that collects pending changes. Not for the audio
        // thread, which can already send events from process.
        void (*request_flush) (const clap_host* host);
    };

    //==============================================================================
    // Main loop: timers and file descriptors
    inline constexpr const char* extTimerSupport = "clap.timer-support";

    struct clap_plugin_timer_support
    {
        void (*on_timer) (const clap_plugin* plugin, clap_id timerId);
    };

    struct clap_host_timer_support
    {
        // Writes the new id through timerId; keep it to match on_timer and to unregister. The host
        // may round a short period up.
        bool (*register_timer) (const clap_host* host, std::uint32_t periodMs, clap_id* timerId);
        bool (*unregister_timer) (const clap_host* host, clap_id timerId);
    };

    inline constexpr const char* extPosixFdSupport = "clap.posix-fd-support";

    enum : std::uint32_t
    {
        posixFdRead = 1u << 0,
        posixFdWrite = 1u << 1,
        posixFdError = 1u << 2
    };

    struct clap_plugin_posix_fd_support
    {
        // Fires as long as the descriptor stays ready, so drop posixFdWrite with modify_fd once
        // nothing is left to write, or the calls keep coming.
        void (*on_fd) (const clap_plugin* plugin, int fd, std::uint32_t flags);
    };

    struct clap_host_posix_fd_support
    {
        bool (*register_fd) (const clap_host* host, int fd, std::uint32_t flags);
        bool (*modify_fd) (const clap_host* host, int fd, std::uint32_t flags);
        // Call it before closing the descriptor, since the system may give the same number to
        // another file.
        bool (*unregister_fd) (const clap_host* host, int fd);
    };

    //==============================================================================
    // Editor window
    inline constexpr const char* extGui = "clap.gui";
    inline constexpr const char* windowApiX11 = "x11";

    struct clap_window
    {
        // Selects the valid union member: with "x11" the window id is in x11, and reading it as a
        // pointer would be wrong.
        const char* api;
        union
        {
            void* cocoa;
            unsigned long x11;
            void* win32;
            void* ptr;
        };
    };

    struct clap_gui_resize_hints
    {
        bool can_resize_horizontally;
        bool can_resize_vertically;
        bool preserve_aspect_ratio;
        // Width and height of the ratio, such as 16 and 9; they matter when preserve_aspect_ratio
        // is true.
        std::uint32_t aspect_ratio_width;
        std::uint32_t aspect_ratio_height;
    };

    struct clap_plugin_gui
    {
        bool (*is_api_supported) (const clap_plugin* plugin, const char* api, bool isFloating);
        bool (*get_preferred_api) (const clap_plugin* plugin, const char** api, bool* isFloating);
        // Comes before the sizing and window calls. An embedded editor is then attached with
        // set_parent, a floating one gets set_transient instead.
        bool (*create) (const clap_plugin* plugin, const char* api, bool isFloating);
        void (*destroy) (const clap_plugin* plugin);
        bool (*set_scale) (const clap_plugin* plugin, double scale);
        bool (*get_size) (const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
        bool (*can_resize) (const clap_plugin* plugin);
        bool (*get_resize_hints) (const clap_plugin* plugin, clap_gui_resize_hints* hints);
        // Changes the proposed width and height to the nearest usable size without resizing;
        // set_size applies the result.
        bool (*adjust_size) (const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
        bool (*set_size) (const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
        bool (*set_parent) (const clap_plugin* plugin, const clap_window* window);
        bool (*set_transient) (const clap_plugin* plugin, const clap_window* window);
        void (*suggest_title) (const clap_plugin* plugin, const char* title);
        bool (*show) (const clap_plugin* plugin);
        bool (*hide) (const clap_plugin* plugin);
    };

    struct clap_host_gui
    {
        void (*resize_hints_changed) (const clap_host* host);
        // True means the request was accepted, not that the window already has the new size.
        bool (*request_resize) (const clap_host* host, std::uint32_t width, std::uint32_t height);
        bool (*request_show) (const clap_host* host);
        bool (*request_hide) (const clap_host* host);
        // With wasDestroyed true the host still calls the plug-in's gui destroy, so that side must
        // cope with a window already gone.
        void (*closed) (const clap_host* host, bool wasDestroyed);
    };

    //==============================================================================
    // Thread identity, asked of the host only
    inline constexpr const char* extThreadCheck = "clap.thread-check";

    // Lets the plug-in check its threading assumptions; as with other host extensions, the table
    // may be absent.
    struct clap_host_thread_check
    {
        bool (*is_main_thread) (const clap_host* host);
        bool (*is_audio_thread) (const clap_host* host);
    };
} // extern "C"
} // namespace kaldra::clapabi
