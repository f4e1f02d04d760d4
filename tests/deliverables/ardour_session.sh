#!/usr/bin/env bash
# A real VST3 host, headless: Debian's Ardour Lua session tool on its dummy audio back end. One
# process makes a session with the plug-in on a stereo track, moves a few controls, rolls a few
# seconds and saves; a second process loads the session and must read the same control values.
#   ardour_session.sh <ardour7-lua> <ardour-vst3-scanner> <path to "Orvane Mastering.vst3">
set -euo pipefail
LUA_TOOL="$1" SCANNER="$2" BUNDLE="$3"
SCRIPTS="$(cd "$(dirname "$0")/ardour" && pwd)"

# Never the real user's files: the host's settings, caches and plug-in folder live here.
HOME="$(mktemp -d /tmp/orvane-ardour-XXXXXX)"
export HOME XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
trap 'rm -rf "$HOME"' EXIT
mkdir -p "$HOME/.vst3"
cp -r "$BUNDLE" "$HOME/.vst3/"
installed="$HOME/.vst3/$(basename "$BUNDLE")"

# The session tool only reads the plug-in cache, and only once a first start has laid out the host's
# folders; the host's own scanner fills the cache in between, as the host would.
cat >"$HOME/first.lua" <<'LUA'
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (os.getenv ("HOME") .. "/first", "first", 48000), "no session")
close_session ()
LUA
timeout 120 "$LUA_TOOL" "$HOME/first.lua" >"$HOME/first.log" 2>&1 || { cat "$HOME/first.log"; exit 1; }
LD_LIBRARY_PATH="$(dirname "$SCANNER")" timeout 120 "$SCANNER" -f "$installed" >"$HOME/scan.log" 2>&1 || { cat "$HOME/scan.log"; exit 1; }
grep -q 'Found Plugin: Orvane Mastering' "$HOME/scan.log" || { cat "$HOME/scan.log"; exit 1; }

export SESSION_DIR="$HOME/session"
echo "== saving"
timeout 180 "$LUA_TOOL" "$SCRIPTS/session_save.lua" 2>&1 | grep -v 'Falling back to Reasonable Synth'
echo "== loading in a new process"
timeout 180 "$LUA_TOOL" "$SCRIPTS/session_load.lua" 2>&1 | grep -v 'Falling back to Reasonable Synth'
