#!/usr/bin/env bash
# Full set-up, build, install the plug-ins into ~/.vst3 and ~/.clap, start the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR="${ORVANE_BUILD_DIR:-build}"
cmake --install "$BUILD_DIR"
exec "$BUILD_DIR/deliverables/OrvaneMastering_artefacts/Release/Standalone/Orvane Mastering"
