# Every package the build uses, looked up once, here. The imported targets made at the top
# level are seen by every folder below it.
find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Debian's JUCE leaves its bundled codecs out; without these the plug-ins load
# with undefined symbols.
pkg_check_modules(ORVANE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)
# FFTW replaces the framework's slow fallback FFT on the audio thread.
pkg_check_modules(ORVANE_FFTW REQUIRED IMPORTED_TARGET fftw3f)
# Its thread-safe planner hook: the tamer plans its own transforms next to the framework's.
find_library(ORVANE_FFTW_THREADS fftw3f_threads REQUIRED)
# MP3/M4A reference files are decoded through FFmpeg.
pkg_check_modules(ORVANE_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
# The CLAP module links the compiled shared code itself, so it names the framework's system
# libraries that the module targets would otherwise bring.
pkg_check_modules(ORVANE_CLAP_SYSTEM REQUIRED IMPORTED_TARGET freetype2 alsa)

if(ORVANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
    # libebur128 is the independent loudness reference; only the tests link it.
    pkg_check_modules(ORVANE_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
    # The on-screen tests open windows of their own and look at them.
    find_package(X11 REQUIRED)
    # Programs the host-side tests drive; a test whose program is missing is not added.
    find_program(ORVANE_XVFB_RUN xvfb-run)
    find_program(ORVANE_QTRACTOR_SCAN qtractor_plugin_scan PATHS /usr/lib/x86_64-linux-gnu/qtractor /usr/lib/qtractor)
    find_program(ORVANE_JACKD jackd)
    find_program(ORVANE_ARDOUR_LUA ardour7-lua)
    find_program(ORVANE_ARDOUR_VST3_SCANNER ardour-vst3-scanner PATHS /usr/lib/ardour7 /usr/lib/x86_64-linux-gnu/ardour7)
endif()

if(ORVANE_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
    # The peer comparison is built only where lilv is installed (Debian liblilv-dev).
    pkg_check_modules(ORVANE_LILV QUIET IMPORTED_TARGET lilv-0)
endif()
