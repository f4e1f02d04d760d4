#!/usr/bin/env bash
# The standalone program keeps the product's state in its settings file. For several seeds, a state
# with every parameter at random is put there; the program starts, is closed with its window's close
# button, and must have written back the very same state.
#   standalone_state.sh <program> <state seed tool> <close tool>
set -euo pipefail
cd "$(dirname "$0")/../.."
APP="$1" SEED_TOOL="$2" CLOSE_TOOL="$3"
for f in "$APP" "$SEED_TOOL" "$CLOSE_TOOL"; do [ -x "$f" ] || { echo "no program at $f"; exit 1; }; done

TEST_HOME="$(mktemp -d /tmp/orvane-standalone-state-XXXXXX)"
trap 'rm -rf "$TEST_HOME"' EXIT
export HOME="$TEST_HOME" XDG_CONFIG_HOME="$TEST_HOME/.config"

bash tests/support/xvfb_run.sh 1600x1000x24 bash -c '
    set -u
    app="$1"; seedTool="$2"; closeTool="$3"
    settings="$HOME/.config/Orvane Mastering.settings"
    "$closeTool" --hold-atoms >"$HOME/atoms.ready" &
    atoms=$!
    trap "kill $atoms 2>/dev/null" EXIT
    for _ in $(seq 1 300); do grep -q ready "$HOME/atoms.ready" 2>/dev/null && break; sleep 0.1; done
    for seed in 3 29 404; do
        rm -rf "$HOME/.config"; mkdir -p "$HOME/.config"
        state="$("$seedTool" "$seed")" || { echo "no state for seed $seed"; exit 1; }
        # Written with a leading zero on the byte count: the same state to the reader, but the program
        # has to write it back for the file to hold the plain form.
        printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"filterState\" val=\"0%s\"/>\n</PROPERTIES>\n" "$state" >"$settings"

        "$app" >"$HOME/app.log" 2>&1 &
        pid=$!
        window=""
        for _ in $(seq 1 120); do
            sleep 0.5
            kill -0 "$pid" 2>/dev/null || break
            window=$(xwininfo -root -tree 2>/dev/null | grep "\"Orvane Mastering\": (" | awk "{ print \$1; exit }") || true
            [ -n "$window" ] && break
        done
        [ -n "$window" ] || { echo "seed $seed: the window did not open"; cat "$HOME/app.log"; kill "$pid" 2>/dev/null; exit 1; }
        sleep 2
        "$closeTool" "$window" || { echo "seed $seed: could not ask the window to close"; kill "$pid"; exit 1; }
        for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
        if kill -0 "$pid" 2>/dev/null; then echo "seed $seed: the program did not quit"; kill "$pid"; exit 1; fi
        wait "$pid" 2>/dev/null || true

        python3 - "$settings" "$state" "$seed" <<"PY" || exit 1
import sys, xml.etree.ElementTree as ET
path, wanted, seed = sys.argv[1:4]
values = {v.get("name"): v.get("val") for v in ET.parse(path).getroot().iter("VALUE")}
saved = values.get("filterState")
if saved != wanted:
    print("seed %s: the state written back differs (%s characters, %d wanted)" % (seed, len(saved) if saved else "no", len(wanted)))
    sys.exit(1)
print("seed %s: %d characters written back unchanged" % (seed, len(saved)))
PY
    done
' bash "$APP" "$SEED_TOOL" "$CLOSE_TOOL"
