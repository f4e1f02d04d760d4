#!/usr/bin/env bash
# Full set-up, build and every test. Tests run with a temporary HOME.
#   ORVANE_SANITIZE=address scripts/test.sh   # the suite under AddressSanitizer + UBSan (build-address/)
#   ORVANE_SANITIZE=thread scripts/test.sh    # the suite under ThreadSanitizer (build-thread/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
SANITIZE="${ORVANE_SANITIZE:-}"
if [ -n "$SANITIZE" ]; then
    BUILD_DIR="${ORVANE_BUILD_DIR:-build-$SANITIZE}"
else
    BUILD_DIR="${ORVANE_BUILD_DIR:-build}"
fi
SUPPRESSIONS="$(pwd)/tests/support/sanitizers"
# Any finding fails the test that made it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$SUPPRESSIONS/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$SUPPRESSIONS/ubsan.supp}"
# The longest history keeps both sides of a race in its report, so a suppression can name the
# side that is the framework's.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$SUPPRESSIONS/tsan.supp}"
TEST_HOME="$(mktemp -d /tmp/orvane-ci-home-XXXXXX)"
export HOME="$TEST_HOME" XDG_CONFIG_HOME="$TEST_HOME/.config"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "${ORVANE_TEST_JOBS:-$(nproc)}" --timeout 600
