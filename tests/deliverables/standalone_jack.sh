#!/usr/bin/env bash
# The standalone program on a JACK server (the dummy back end) and a virtual display, with JACK
# chosen in its settings: its ports must appear, a tone played into them must come out of them,
# and the meters must move; closed with its window's close button, it must have saved JACK as its
# device type, the way the framework saves it. Leaves two screenshots (silence, tone) for people.
#   standalone_jack.sh <program> <output-folder> <close tool>
set -euo pipefail
cd "$(dirname "$0")/../.."
APP="$1" OUT="$2" CLOSE_TOOL="$3"
for f in "$APP" "$CLOSE_TOOL"; do [ -x "$f" ] || { echo "no program at $f"; exit 1; }; done
for tool in jackd jack_lsp jack_connect jack_simple_client jack_rec compare; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"

TEST_HOME="$(mktemp -d /tmp/orvane-jack-home-XXXXXX)"
export HOME="$TEST_HOME" XDG_CONFIG_HOME="$TEST_HOME/.config"
# A server of its own, so parallel runs and a studio's own server are left alone.
export JACK_DEFAULT_SERVER="orvane-test-$$"
export JACK_NO_AUDIO_RESERVATION=1

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 -C 2 -P 2 >"$TEST_HOME/jackd.log" 2>&1 &
JACKD=$!
trap 'kill "$JACKD" 2>/dev/null || true; wait "$JACKD" 2>/dev/null || true; rm -rf "$TEST_HOME"' EXIT
for _ in $(seq 1 50); do
    jack_lsp >/dev/null 2>&1 && break
    sleep 0.2
done
jack_lsp 2>/dev/null | grep -q "^system:capture_1$" || { echo "the JACK server did not start"; cat "$TEST_HOME/jackd.log"; exit 1; }

# The settings the framework reads at start: JACK as the device type, input not muted.
mkdir -p "$HOME/.config"
cat >"$HOME/.config/Orvane Mastering.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF

bash tests/support/xvfb_run.sh 1600x1000x24 bash -c '
    set -u
    app="$1"; out="$2"; closeTool="$3"
    "$closeTool" --hold-atoms >"$HOME/atoms.ready" &
    atoms=$!
    trap "kill $atoms 2>/dev/null" EXIT
    for _ in $(seq 1 300); do grep -q ready "$HOME/atoms.ready" 2>/dev/null && break; sleep 0.1; done
    "$app" >"$HOME/app.log" 2>&1 &
    pid=$!
    simple=""
    fail() { echo "$1"; jack_lsp -c 2>/dev/null || true; cat "$HOME/app.log"; kill "$pid" 2>/dev/null; [ -n "$simple" ] && kill "$simple" 2>/dev/null; exit 1; }

    found=0
    for _ in $(seq 1 120); do
        sleep 0.5
        kill -0 "$pid" 2>/dev/null || break
        if xwininfo -root -tree | grep -q "\"Orvane Mastering\"" && jack_lsp 2>/dev/null | grep -q "^Orvane Mastering:in_2$"; then found=1; break; fi
    done
    [ "$found" = 1 ] || fail "the window or its JACK ports did not appear"
    for port in in_1 in_2 out_1 out_2; do
        jack_lsp | grep -qx "Orvane Mastering:$port" || fail "no port $port"
    done
    echo "ports:"; jack_lsp | grep "^Orvane Mastering:"

    # Silence against silence once the first paint has settled (slow on a busy machine or under
    # a sanitizer): the picture taken a second apart no longer changes.
    sleep 3
    for _ in $(seq 1 20); do
        import -window root "$out/standalone-jack-silence.png"
        sleep 1
        import -window root "$out/standalone-jack-silence-again.png"
        settled=$(compare -metric AE "$out/standalone-jack-silence.png" "$out/standalone-jack-silence-again.png" null: 2>&1 || true)
        [ "${settled%%.*}" = 0 ] && break
    done

    # A tone from another client, into the program'"'"'s inputs.
    jack_simple_client >"$HOME/simple.log" 2>&1 &
    simple=$!
    for _ in $(seq 1 50); do jack_lsp | grep -q "^jack_simple_client:output2$" && break; sleep 0.1; done
    jack_connect jack_simple_client:output1 "Orvane Mastering:in_1" || fail "could not connect the tone"
    jack_connect jack_simple_client:output2 "Orvane Mastering:in_2" || fail "could not connect the tone"
    sleep 2
    jack_rec -f "$HOME/through.wav" -d 1 "Orvane Mastering:out_1" "Orvane Mastering:out_2" >/dev/null 2>&1 || fail "could not record the outputs"
    import -window root "$out/standalone-jack-tone.png"
    kill "$simple"; wait "$simple" 2>/dev/null || true; simple=""

    # The tone came out: its level in the recorded outputs, read with nothing but the standard library.
    python3 - "$HOME/through.wav" <<'"'"'PY'"'"' || fail "the tone did not come out of the program"
import array, math, sys, wave
w = wave.open(sys.argv[1])
raw = w.readframes(w.getnframes())
width = w.getsampwidth()
if width == 4:
    samples = array.array("i", raw); scale = 2.0 ** 31
elif width == 2:
    samples = array.array("h", raw); scale = 2.0 ** 15
else:
    sys.exit("unexpected sample width %d" % width)
rms = math.sqrt(sum((s / scale) ** 2 for s in samples) / max(1, len(samples)))
print("output rms %.4f over %d samples" % (rms, len(samples)))
sys.exit(0 if rms > 0.01 else 1)
PY

    # The meters moved: silence against silence changes less of the picture than silence against the tone.
    still=$(compare -metric AE "$out/standalone-jack-silence.png" "$out/standalone-jack-silence-again.png" null: 2>&1 || true)
    moved=$(compare -metric AE "$out/standalone-jack-silence.png" "$out/standalone-jack-tone.png" null: 2>&1 || true)
    echo "pixels changed: silence $still, tone $moved"
    still=${still%%.*}; moved=${moved%%.*}
    [ "$moved" -gt $(( 4 * still + 200 )) ] || fail "the picture did not change with the tone"

    # Closed as a user closes it, the program saves its device set-up.
    window=$(xwininfo -root -tree | grep "\"Orvane Mastering\": (" | awk "{ print \$1; exit }")
    "$closeTool" "$window" || fail "could not ask the window to close"
    # Generous: the plain build quits at once, but a sanitizer build on a loaded machine paints so
    # slowly that its message thread gets to the request only after tens of seconds.
    for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
    wait "$pid" 2>/dev/null || true
    python3 - "$HOME/.config/Orvane Mastering.settings" <<'"'"'PY'"'"' || exit 1
import sys, xml.etree.ElementTree as ET
setup = ET.parse(sys.argv[1]).getroot().find("./VALUE[@name='"'"'audioSetup'"'"']/DEVICESETUP")
if setup is None or setup.get("deviceType") != "JACK" or float(setup.get("audioDeviceRate", "0")) != 48000.0:
    sys.exit("the saved device set-up is not the JACK one: %s" % (None if setup is None else setup.attrib))
print("saved:", setup.attrib)
PY
' bash "$APP" "$OUT" "$CLOSE_TOOL"

echo "screenshots: $OUT/standalone-jack-silence.png $OUT/standalone-jack-tone.png"
