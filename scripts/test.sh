#!/usr/bin/env bash
# Full set-up, build and every test. Tests run with a temporary HOME.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR="${ORVANE_BUILD_DIR:-build}"
TEST_HOME="$(mktemp -d /tmp/orvane-ci-home-XXXXXX)"
export HOME="$TEST_HOME" XDG_CONFIG_HOME="$TEST_HOME/.config"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
