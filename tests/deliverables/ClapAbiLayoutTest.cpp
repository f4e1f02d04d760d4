// The module's own ABI declarations against the CLAP 1.2 definition for x86-64 Linux (LP64,
// natural alignment). The expected numbers are written down from the ABI, not computed from
// the declarations under test.

#include <gtest/gtest.h>
#include <cstddef>
#include <string>

#include "deliverables/clap/ClapAbi.h"

using namespace kaldra::clapabi;

namespace
{
// One row of a table: the name printed on failure, the compiler's number and the number written
// down from the ABI. Keeping the last two apart is what gives the test its value, since a wrong
// declaration cannot correct its own expectation.
struct Layout
{
    const char* what;
    std::size_t actual;
    std::size_t expected;
};

// A macro rather than a function because #T needs the type's name as written. SIZE_OF (clap_color,
// 4) becomes a row with the text sizeof clap_color, the compiler's size and the expected 4.
#define SIZE_OF(T, n) \
    Layout { "sizeof " #T, sizeof (T), n }
// The same for one member: OFFSET_OF (clap_host, name, 24) becomes the text clap_host.name,
// offsetof (clap_host, name) and 24. A member that is renamed or removed in the header stops this
// from compiling.
#define OFFSET_OF(T, m, n) \
    Layout { #T "." #m, offsetof(T, m), n }
} // namespace

// A host and the module share these structs in memory, so both must agree on their size. A size
// shows a missing or extra member and wrong tail padding, but not two members of equal size
// swapped; the offsets below find those.
TEST (ClapAbiLayout, StructSizesMatchTheAbi)
{
    // The numbers can be added up by hand. clap_plugin_descriptor is a 12-byte version, 4 bytes of
    // padding to reach the next multiple of 8, and nine pointers: 12 + 4 + 72 = 88.
    // clap_event_param_gesture is a 16-byte header and a 4-byte id, and stays at 20 because
    // nothing in it needs 8-byte alignment. clap_audio_port_info ends its last member at 284 and
    // is padded to 288, so that the pointer inside stays aligned in an array.
    const Layout cases[] = {
        SIZE_OF (clap_version_t, 12),
        SIZE_OF (clap_plugin_entry, 40),
        SIZE_OF (clap_plugin_factory, 24),
        SIZE_OF (clap_plugin_descriptor, 88),
        SIZE_OF (clap_host, 88),
        SIZE_OF (clap_plugin, 96),
        SIZE_OF (clap_event_header, 16),
        SIZE_OF (clap_event_param_value, 56),
        SIZE_OF (clap_event_param_mod, 56),
        SIZE_OF (clap_event_param_gesture, 20),
        SIZE_OF (clap_event_transport, 104),
        SIZE_OF (clap_input_events, 24),
        SIZE_OF (clap_output_events, 16),
        SIZE_OF (clap_audio_buffer, 32),
        SIZE_OF (clap_process, 64),
        SIZE_OF (clap_istream, 16),
        SIZE_OF (clap_ostream, 16),
        SIZE_OF (clap_plugin_state, 16),
        SIZE_OF (clap_host_state, 8),
        SIZE_OF (clap_plugin_render, 16),
        SIZE_OF (clap_color, 4),
        SIZE_OF (clap_track_info, 280),
        SIZE_OF (clap_plugin_track_info, 8),
        SIZE_OF (clap_host_track_info, 8),
        SIZE_OF (clap_plugin_latency, 8),
        SIZE_OF (clap_host_latency, 8),
        SIZE_OF (clap_plugin_tail, 8),
        SIZE_OF (clap_host_tail, 8),
        SIZE_OF (clap_audio_port_info, 288),
        SIZE_OF (clap_plugin_audio_ports, 16),
        SIZE_OF (clap_note_port_info, 268),
        SIZE_OF (clap_plugin_note_ports, 16),
        SIZE_OF (clap_param_info, 1320),
        SIZE_OF (clap_plugin_params, 48),
        SIZE_OF (clap_host_params, 24),
        SIZE_OF (clap_plugin_timer_support, 8),
        SIZE_OF (clap_host_timer_support, 16),
        SIZE_OF (clap_plugin_posix_fd_support, 8),
        SIZE_OF (clap_host_posix_fd_support, 24),
        SIZE_OF (clap_window, 16),
        SIZE_OF (clap_gui_resize_hints, 12),
        SIZE_OF (clap_plugin_gui, 120),
        SIZE_OF (clap_host_gui, 40),
        SIZE_OF (clap_host_thread_check, 16),
    };
    // EXPECT lets the loop go on after a mismatch, so one run names each struct that is wrong.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what;
}

// Offsets catch what sizes miss. Swapping name and vendor in clap_host would leave it at 88 bytes,
// but name would then be found at 32 instead of 24.
TEST (ClapAbiLayout, FieldOffsetsMatchTheAbi)
{
    // Gaps between neighbouring rows show the padding. In clap_event_param_value the id at 16
    // takes 4 bytes, and the cookie pointer moves up to 24; the key at 40 takes 2 bytes, and the
    // double moves up to 48. In clap_param_info the two text arrays set the distances: 16 + 256 =
    // 272 for module and 272 + 1024 = 1296 for min_value. No row has offset 0, so a first member
    // is checked indirectly, by where the next listed one begins.
    const Layout cases[] = {
        OFFSET_OF (clap_version_t, minor, 4),
        OFFSET_OF (clap_version_t, revision, 8),
        OFFSET_OF (clap_plugin_entry, init, 16),
        OFFSET_OF (clap_plugin_entry, deinit, 24),
        OFFSET_OF (clap_plugin_entry, get_factory, 32),
        OFFSET_OF (clap_plugin_factory, get_plugin_descriptor, 8),
        OFFSET_OF (clap_plugin_factory, create_plugin, 16),
        OFFSET_OF (clap_plugin_descriptor, id, 16),
        OFFSET_OF (clap_plugin_descriptor, name, 24),
        OFFSET_OF (clap_plugin_descriptor, vendor, 32),
        OFFSET_OF (clap_plugin_descriptor, url, 40),
        OFFSET_OF (clap_plugin_descriptor, manual_url, 48),
        OFFSET_OF (clap_plugin_descriptor, support_url, 56),
        OFFSET_OF (clap_plugin_descriptor, version, 64),
        OFFSET_OF (clap_plugin_descriptor, description, 72),
        OFFSET_OF (clap_plugin_descriptor, features, 80),
        OFFSET_OF (clap_host, host_data, 16),
        OFFSET_OF (clap_host, name, 24),
        OFFSET_OF (clap_host, vendor, 32),
        OFFSET_OF (clap_host, url, 40),
        OFFSET_OF (clap_host, version, 48),
        OFFSET_OF (clap_host, get_extension, 56),
        OFFSET_OF (clap_host, request_restart, 64),
        OFFSET_OF (clap_host, request_process, 72),
        OFFSET_OF (clap_host, request_callback, 80),
        OFFSET_OF (clap_plugin, plugin_data, 8),
        OFFSET_OF (clap_plugin, init, 16),
        OFFSET_OF (clap_plugin, destroy, 24),
        OFFSET_OF (clap_plugin, activate, 32),
        OFFSET_OF (clap_plugin, deactivate, 40),
        OFFSET_OF (clap_plugin, start_processing, 48),
        OFFSET_OF (clap_plugin, stop_processing, 56),
        OFFSET_OF (clap_plugin, reset, 64),
        OFFSET_OF (clap_plugin, process, 72),
        OFFSET_OF (clap_plugin, get_extension, 80),
        OFFSET_OF (clap_plugin, on_main_thread, 88),
        OFFSET_OF (clap_event_header, time, 4),
        OFFSET_OF (clap_event_header, space_id, 8),
        OFFSET_OF (clap_event_header, type, 10),
        OFFSET_OF (clap_event_header, flags, 12),
        OFFSET_OF (clap_event_param_value, param_id, 16),
        OFFSET_OF (clap_event_param_value, cookie, 24),
        OFFSET_OF (clap_event_param_value, note_id, 32),
        OFFSET_OF (clap_event_param_value, port_index, 36),
        OFFSET_OF (clap_event_param_value, channel, 38),
        OFFSET_OF (clap_event_param_value, key, 40),
        OFFSET_OF (clap_event_param_value, value, 48),
        OFFSET_OF (clap_event_param_mod, amount, 48),
        OFFSET_OF (clap_event_param_gesture, param_id, 16),
        OFFSET_OF (clap_event_transport, flags, 16),
        OFFSET_OF (clap_event_transport, song_pos_beats, 24),
        OFFSET_OF (clap_event_transport, song_pos_seconds, 32),
        OFFSET_OF (clap_event_transport, tempo, 40),
        OFFSET_OF (clap_event_transport, tempo_inc, 48),
        OFFSET_OF (clap_event_transport, loop_start_beats, 56),
        OFFSET_OF (clap_event_transport, loop_end_beats, 64),
        OFFSET_OF (clap_event_transport, loop_start_seconds, 72),
        OFFSET_OF (clap_event_transport, loop_end_seconds, 80),
        OFFSET_OF (clap_event_transport, bar_start, 88),
        OFFSET_OF (clap_event_transport, bar_number, 96),
        OFFSET_OF (clap_event_transport, tsig_num, 100),
        OFFSET_OF (clap_event_transport, tsig_denom, 102),
        OFFSET_OF (clap_input_events, size, 8),
        OFFSET_OF (clap_input_events, get, 16),
        OFFSET_OF (clap_output_events, try_push, 8),
        OFFSET_OF (clap_audio_buffer, data64, 8),
        OFFSET_OF (clap_audio_buffer, channel_count, 16),
        OFFSET_OF (clap_audio_buffer, latency, 20),
        OFFSET_OF (clap_audio_buffer, constant_mask, 24),
        OFFSET_OF (clap_process, frames_count, 8),
        OFFSET_OF (clap_process, transport, 16),
        OFFSET_OF (clap_process, audio_inputs, 24),
        OFFSET_OF (clap_process, audio_outputs, 32),
        OFFSET_OF (clap_process, audio_inputs_count, 40),
        OFFSET_OF (clap_process, audio_outputs_count, 44),
        OFFSET_OF (clap_process, in_events, 48),
        OFFSET_OF (clap_process, out_events, 56),
        OFFSET_OF (clap_istream, read, 8),
        OFFSET_OF (clap_ostream, write, 8),
        OFFSET_OF (clap_plugin_state, load, 8),
        OFFSET_OF (clap_plugin_render, set, 8),
        OFFSET_OF (clap_color, red, 1),
        OFFSET_OF (clap_color, green, 2),
        OFFSET_OF (clap_color, blue, 3),
        OFFSET_OF (clap_track_info, name, 8),
        OFFSET_OF (clap_track_info, color, 264),
        OFFSET_OF (clap_track_info, audio_channel_count, 268),
        OFFSET_OF (clap_track_info, audio_port_type, 272),
        OFFSET_OF (clap_audio_port_info, name, 4),
        OFFSET_OF (clap_audio_port_info, flags, 260),
        OFFSET_OF (clap_audio_port_info, channel_count, 264),
        OFFSET_OF (clap_audio_port_info, port_type, 272),
        OFFSET_OF (clap_audio_port_info, in_place_pair, 280),
        OFFSET_OF (clap_plugin_audio_ports, get, 8),
        OFFSET_OF (clap_note_port_info, supported_dialects, 4),
        OFFSET_OF (clap_note_port_info, preferred_dialect, 8),
        OFFSET_OF (clap_note_port_info, name, 12),
        OFFSET_OF (clap_param_info, flags, 4),
        OFFSET_OF (clap_param_info, cookie, 8),
        OFFSET_OF (clap_param_info, name, 16),
        OFFSET_OF (clap_param_info, module, 272),
        OFFSET_OF (clap_param_info, min_value, 1296),
        OFFSET_OF (clap_param_info, max_value, 1304),
        OFFSET_OF (clap_param_info, default_value, 1312),
        OFFSET_OF (clap_plugin_params, get_info, 8),
        OFFSET_OF (clap_plugin_params, get_value, 16),
        OFFSET_OF (clap_plugin_params, value_to_text, 24),
        OFFSET_OF (clap_plugin_params, text_to_value, 32),
        OFFSET_OF (clap_plugin_params, flush, 40),
        OFFSET_OF (clap_host_params, clear, 8),
        OFFSET_OF (clap_host_params, request_flush, 16),
        OFFSET_OF (clap_host_timer_support, unregister_timer, 8),
        OFFSET_OF (clap_host_posix_fd_support, modify_fd, 8),
        OFFSET_OF (clap_host_posix_fd_support, unregister_fd, 16),
        OFFSET_OF (clap_window, x11, 8),
        OFFSET_OF (clap_gui_resize_hints, can_resize_vertically, 1),
        OFFSET_OF (clap_gui_resize_hints, preserve_aspect_ratio, 2),
        OFFSET_OF (clap_gui_resize_hints, aspect_ratio_width, 4),
        OFFSET_OF (clap_gui_resize_hints, aspect_ratio_height, 8),
        OFFSET_OF (clap_plugin_gui, get_preferred_api, 8),
        OFFSET_OF (clap_plugin_gui, create, 16),
        OFFSET_OF (clap_plugin_gui, destroy, 24),
        OFFSET_OF (clap_plugin_gui, set_scale, 32),
        OFFSET_OF (clap_plugin_gui, get_size, 40),
        OFFSET_OF (clap_plugin_gui, can_resize, 48),
        OFFSET_OF (clap_plugin_gui, get_resize_hints, 56),
        OFFSET_OF (clap_plugin_gui, adjust_size, 64),
        OFFSET_OF (clap_plugin_gui, set_size, 72),
        OFFSET_OF (clap_plugin_gui, set_parent, 80),
        OFFSET_OF (clap_plugin_gui, set_transient, 88),
        OFFSET_OF (clap_plugin_gui, suggest_title, 96),
        OFFSET_OF (clap_plugin_gui, show, 104),
        OFFSET_OF (clap_plugin_gui, hide, 112),
        OFFSET_OF (clap_host_gui, request_resize, 8),
        OFFSET_OF (clap_host_gui, request_show, 16),
        OFFSET_OF (clap_host_gui, request_hide, 24),
        OFFSET_OF (clap_host_gui, closed, 32),
        OFFSET_OF (clap_host_thread_check, is_audio_thread, 8),
    };
    // One member too many shifts those behind it as well, so in a run of failures from one struct
    // the first is the place to look.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what;
}

// Text and numbers are part of the contract too. A layout can be right while a misspelt extension
// name makes get_extension answer null, or a wrong flag bit gives a parameter another meaning.
TEST (ClapAbiLayout, IdentifiersAndNumbersMatchTheAbi)
{
    struct Text
    {
        const char* actual;
        const char* expected;
    };
    // Track info stands here twice, under its final and its draft name, because the two are
    // separate strings that a host may ask for.
    const Text texts[] = {
        { pluginFactoryId, "clap.plugin-factory" },
        { extState, "clap.state" },
        { extRender, "clap.render" },
        { extTrackInfo, "clap.track-info/1" },
        { extTrackInfoCompat, "clap.track-info.draft/1" },
        { extLatency, "clap.latency" },
        { extTail, "clap.tail" },
        { extAudioPorts, "clap.audio-ports" },
        { extNotePorts, "clap.note-ports" },
        { extParams, "clap.params" },
        { extTimerSupport, "clap.timer-support" },
        { extPosixFdSupport, "clap.posix-fd-support" },
        { extGui, "clap.gui" },
        { extThreadCheck, "clap.thread-check" },
        { windowApiX11, "x11" },
        { portStereo, "stereo" },
    };
    // Compared as std::string because EXPECT_EQ on two const char pointers would compare
    // addresses, not letters. No label is needed: a failure prints both texts.
    for (const auto& t : texts)
        EXPECT_EQ (std::string (t.actual), std::string (t.expected));

    // Both number columns are 64-bit unsigned, wide enough for enumerators, flag masks and 32-bit
    // ids alike, so invalidId is compared as 4294967295 and not as -1.
    struct Number
    {
        const char* what;
        std::uint64_t actual;
        std::uint64_t expected;
    };
    // Two kinds of numbers are mixed here. Event types are consecutive codes, 5 to 10. The param
    // flags are single bits that get combined: stepped is bit 0, hidden bit 2, bypass bit 4,
    // automatable bit 5, modulatable bit 10, requires process bit 15 and enum bit 16. A stepped,
    // automatable parameter therefore has 1 + 32 = 33. The name and path sizes belong to the
    // layout as well, since the offsets 272 and 1296 in clap_param_info follow from them.
    const Number numbers[] = {
        { "param value event", eventParamValue, 5 },
        { "param mod event", eventParamMod, 6 },
        { "gesture begin event", eventParamGestureBegin, 7 },
        { "gesture end event", eventParamGestureEnd, 8 },
        { "transport event", eventTransport, 9 },
        { "midi event", eventMidi, 10 },
        { "stepped", paramIsStepped, 1 },
        { "hidden", paramIsHidden, 4 },
        { "bypass", paramIsBypass, 16 },
        { "automatable", paramIsAutomatable, 32 },
        { "modulatable", paramIsModulatable, 1024 },
        { "requires process", paramRequiresProcess, 32768 },
        { "enum", paramIsEnum, 65536 },
        { "rescan values", paramRescanValues, 1 },
        { "rescan text", paramRescanText, 2 },
        { "rescan info", paramRescanInfo, 4 },
        { "main port", audioPortIsMain, 1 },
        { "fd read", posixFdRead, 1 },
        { "fd error", posixFdError, 4 },
        { "offline", (std::uint64_t) renderOffline, 1 },
        { "continue", (std::uint64_t) processContinue, 1 },
        { "track name", trackInfoHasTrackName, 1 },
        { "track colour", trackInfoHasTrackColor, 2 },
        { "name size", nameSize, 256 },
        { "path size", pathSize, 1024 },
        { "invalid id", invalidId, 0xFFFFFFFFu },
        { "abi major", abiVersion.major, 1 },
        { "abi minor", abiVersion.minor, 2 },
    };
    // The label matters more here than with the texts: a bare 1 against 4 would not tell which
    // constant is off.
    for (const auto& n : numbers)
        EXPECT_EQ (n.actual, n.expected) << n.what;
}
