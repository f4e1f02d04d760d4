#!/usr/bin/env bash
# Has Debian's qtractor plug-in scanner (a real CLAP host) load and describe the module.
# Usage: qtractor_scan.sh <qtractor_plugin_scan> <path to "Orvane Mastering.clap">
set -euo pipefail
scanner="$1"
module="$2"

# Never the real user's files.
HOME="$(mktemp -d /tmp/orvane-test-home-XXXXXX)"
export HOME XDG_CONFIG_HOME="$HOME/.config"
trap 'rm -rf "$HOME"' EXIT

line="$(printf 'CLAP:%s\n' "$module" | timeout 60 "$scanner" 2>"$HOME/scan.err" | grep '^CLAP|' || true)"
if [ -z "$line" ]; then
    echo "the scanner did not describe the module"; cat "$HOME/scan.err"; exit 1
fi
echo "$line"

IFS='|' read -r kind name audio midi params flags path index uid <<<"$line"
fail=0
check() { if [ "$2" != "$3" ]; then echo "$1: got '$2', expected '$3'"; fail=1; fi; }
check "type" "$kind" "CLAP"
check "name" "$name" "Orvane Mastering"
check "audio ins:outs" "$audio" "2:2"
check "midi ins:outs" "$midi" "0:0"
check "path" "$path" "$module"
check "index" "$index" "0"
case "$params" in
    [1-9]*:0) ;;
    *) echo "parameters in:out: got '$params'"; fail=1 ;;
esac
case ",$flags," in
    *,GUI,*) ;;
    *) echo "flags '$flags' lack GUI"; fail=1 ;;
esac
case ",$flags," in
    *,EXT,*) ;;
    *) echo "flags '$flags' lack EXT (state)"; fail=1 ;;
esac
exit $fail
