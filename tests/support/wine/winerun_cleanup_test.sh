#!/usr/bin/env bash
# A wine run leaves no wine process behind, however its runner is stopped: with TERM (as a
# caller's deadline does) and with KILL to the runner and all its descendants (as a test
# harness does at its time-out; the wineserver, started detached, is none of them).
#
#   winerun_cleanup_test.sh WINERUN [RUNNER OPTIONS...]
set -uo pipefail
readonly kDeadline=120
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# The run: a wineserver kept alive, then the prefix said, then a long wait.
cat >"$work/run.sh" <<'RUN'
wine cmd /c exit 0 >/dev/null 2>&1
wineserver -p
echo "$WINEPREFIX" >"$1.tmp" && mv "$1.tmp" "$1"
sleep 300
RUN

# A process and its descendants, the deepest first.
tree() {
    local child
    for child in $(pgrep -P "$1"); do tree "$child"; done
    echo "$1"
}

# The processes (host ids) whose environment names the prefix.
holders() {
    local environ
    for environ in /proc/[0-9]*/environ; do
        { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$1" &&
            echo "${environ//[^0-9]/}"
    done
}

for stop in TERM KILL; do
    said="$work/prefix-$stop"
    "$@" --script "$work/run.sh" "$said" >/dev/null 2>&1 &
    runner=$!
    for _ in $(seq 1 $((kDeadline * 10))); do
        [ -s "$said" ] || ! kill -0 "$runner" 2>/dev/null && break
        sleep 0.1
    done
    if [ ! -s "$said" ]; then
        wait "$runner"
        status=$?
        [ "$status" -eq 77 ] && exit 77
        fail "$stop: the run never started (status $status)"
        continue
    fi
    prefix=$(cat "$said")
    [ -n "$(holders "$prefix")" ] || fail "$stop: no wine process of the run was found"
    if [ "$stop" = TERM ]; then
        kill -TERM "$runner"
    else
        kill -STOP $(tree "$runner") 2>/dev/null
        kill -KILL $(tree "$runner") 2>/dev/null
    fi
    left=""
    for _ in $(seq 1 100); do
        left=$(holders "$prefix")
        [ -z "$left" ] && break
        sleep 0.1
    done
    if [ -z "$left" ]; then
        echo "ok $stop: no wine process of the run is left"
    else
        fail "$stop: left running: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
        kill -KILL $left 2>/dev/null
    fi
    wait "$runner" 2>/dev/null
done 2>/dev/null
[ "$failures" -eq 0 ]
