#!/usr/bin/env bash
# Runs a command on its own virtual X display:  xvfb_run.sh WIDTHxHEIGHTxDEPTH command args...
# It picks a free display number itself, because `xvfb-run -a` races when several tests start
# at once, and tries another number when the server could not start.
set -u
screen="$1"
shift
for _ in 1 2 3 4 5 6; do
    n=$(( (RANDOM % 900) + 100 ))
    [ -e "/tmp/.X$n-lock" ] && continue
    log="$(mktemp /tmp/orvane-xvfb-XXXXXX)"
    xvfb-run -n "$n" -s "-screen 0 $screen" "$@" 2>"$log"
    rc=$?
    cat "$log" >&2
    if [ "$rc" -ne 0 ] && grep -q "Xvfb failed to start" "$log"; then
        rm -f "$log"
        sleep 1
        continue
    fi
    rm -f "$log"
    exit "$rc"
done
echo "no virtual display could be started" >&2
exit 1
