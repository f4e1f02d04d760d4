#!/usr/bin/env bash
# Configures and builds everything into build/ (or $ORVANE_BUILD_DIR).
# ORVANE_SANITIZE=address (ASan+UBSan) or thread (TSan) builds an instrumented tree into
# build-address/ or build-thread/ instead, without the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
SANITIZE="${ORVANE_SANITIZE:-}"
case "$SANITIZE" in
    ""|address|thread) ;;
    *) echo "ORVANE_SANITIZE must be address or thread" >&2; exit 2 ;;
esac
if [ -n "$SANITIZE" ]; then
    BUILD_DIR="${ORVANE_BUILD_DIR:-build-$SANITIZE}"
    EXTRA=(-DORVANE_SANITIZE="$SANITIZE" -DORVANE_BUILD_BENCHMARKS=OFF)
else
    BUILD_DIR="${ORVANE_BUILD_DIR:-build}"
    EXTRA=()
fi
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
fi
GEN=()
command -v ninja >/dev/null 2>&1 && GEN=(-G Ninja)
[ -f "$BUILD_DIR/CMakeCache.txt" ] && GEN=()
cmake -S . -B "$BUILD_DIR" "${GEN[@]}" -DCMAKE_BUILD_TYPE=Release "${EXTRA[@]}"
cmake --build "$BUILD_DIR" --parallel "${ORVANE_BUILD_JOBS:-$(nproc)}" "$@"
