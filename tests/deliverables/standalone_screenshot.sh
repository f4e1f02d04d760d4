#!/usr/bin/env bash
# Starts the standalone program on a virtual display with a throw-away HOME, checks that its
# window opens and stays up, and writes a screenshot of the screen for people to look at.
# The picture is not compared with anything: fonts and the framework's window chrome differ.
#   standalone_screenshot.sh [program] [output.png]
set -euo pipefail
cd "$(dirname "$0")/../.."
APP="${1:-build/deliverables/OrvaneMastering_artefacts/Release/Standalone/Orvane Mastering}"
OUT="${2:-build/screenshots/standalone-default.png}"
[ -x "$APP" ] || { echo "no program at $APP"; exit 1; }
mkdir -p "$(dirname "$OUT")"

TEST_HOME="$(mktemp -d /tmp/orvane-screenshot-home-XXXXXX)"
trap 'rm -rf "$TEST_HOME"' EXIT
export HOME="$TEST_HOME" XDG_CONFIG_HOME="$TEST_HOME/.config"

bash tests/support/xvfb_run.sh 1600x1000x24 bash -c '
    app="$1"; out="$2"
    "$app" >"$HOME/app.log" 2>&1 &
    pid=$!
    found=0
    for _ in $(seq 1 120); do
        sleep 0.5
        kill -0 "$pid" 2>/dev/null || break
        if xwininfo -root -tree | grep -q "\"Orvane Mastering\""; then found=1; break; fi
    done
    if [ "$found" != 1 ]; then
        echo "the window did not open"; cat "$HOME/app.log"; kill "$pid" 2>/dev/null || true; exit 1
    fi
    sleep 3 # let the first timer ticks and the window manager settle
    if ! kill -0 "$pid" 2>/dev/null; then echo "the program quit"; cat "$HOME/app.log"; exit 1; fi
    import -window root "$out"
    kill "$pid"; wait "$pid" 2>/dev/null || true
' bash "$APP" "$OUT"

[ -s "$OUT" ] || { echo "no screenshot written"; exit 1; }
echo "screenshot: $OUT"
