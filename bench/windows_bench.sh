#!/usr/bin/env bash
# qm74.exe under wine on an Xvfb server, the simulated unit on a pseudo-terminal mapped as
# COM1 (tests/support/wine/winerun.sh: its own prefix, no way to this machine's serial
# ports), driven by qm74-windriver.exe. Needs root (winerun.sh's private mount namespace).
#
#   bench/windows_bench.sh [-s SECONDS] [-r ROUNDS] [-u UNIT_OPTIONS] [-o waiting|pointer|resting|rate]
#                          LINUX_BUILD WINDOWS_BUILD [WINDOWS_BUILD...]
#
# (QM74_BENCH_KEEP=1 keeps the runs' folders, with the logs of the unit and the driver.)
#
# LINUX_BUILD holds qm74-sim, each WINDOWS_BUILD qm74.exe and qm74-windriver.exe (several
# are run in turn, round after round, so that they share the machine's load alike). Each
# round and build:
# - waiting: the idle window, then the window measuring a unit that never answers
#   (qm74-sim --silent), SECONDS each; the processor time (utime + stime of
#   /proc/<pid>/stat) of every process of the run's wine prefix (qm74.exe, wineserver and
#   wine's own services) as a share of one core, with the X server's beside it;
# - pointer: after a sweep with the automatic save, the window measuring nothing with the
#   pointer resting off it, on START (where its click left it), on the plot and on a blank
#   part, SECONDS each, counted as the waiting is;
# - resting (asked for alone): the same places on a window of the same controls alone
#   (qm74-restingpointer.exe), for what wine costs by itself;
# - rate: the unit at line speed (or as -u "qm74-sim options" says, e.g. -u --fast), interval 1, one whole sweep of 601 samples, timed from
#   START (stamped by the driver in the local clock) to the sweep's last sample (the time
#   column of the saved numbers).
# The share of a core is given for every process of the prefix and for qm74.exe and the
# wineserver alone: wine's own services (its device bus polls every millisecond) are not
# the program's.
set -euo pipefail

seconds=10
rounds=1
unit=(--line-rate)
only=""
usage="usage: $0 [-s SECONDS] [-r ROUNDS] [-u UNIT_OPTIONS] [-o waiting|pointer|resting|rate] LINUX_BUILD WINDOWS_BUILD"
while getopts "s:r:u:o:" opt; do
    case $opt in
        s) seconds=$OPTARG ;;
        r) rounds=$OPTARG ;;
        u) read -r -a unit <<<"$OPTARG" ;;
        o) only=$OPTARG ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
linux=$(realpath "$1")
shift
builds=()
for build in "$@"; do builds+=("$(realpath "$build")"); done
here=$(cd "$(dirname "$0")/.." && pwd)
runner="$here/tests/support/wine/winerun.sh"
for file in "$linux/qm74-sim" "${builds[@]/%//qm74.exe}" "${builds[@]/%//qm74-windriver.exe}"; do
    [ -e "$file" ] || { echo "$file is not built" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "needs root (wine runs in a mount namespace of its own)" >&2; exit 1; }
ticks_per_second=$(getconf CLK_TCK)

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${QM74_BENCH_KEEP:-}" ]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# shellcheck source=bench/xvfb.sh
source "$here/bench/xvfb.sh"
start_xvfb
pids+=("$xserver")

# utime + stime in clock ticks of one process, nothing once it has gone.
ticks() {
    { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; } 2>/dev/null || true
}

# The processes of the run's prefix: the prefix is made in the run's own TMPDIR.
prefix_processes() {
    grep -lz "^WINEPREFIX=$1/" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}

# Processor time of the prefix's processes and of the X server over SECONDS, printed as a
# share of one core, with each process's part.
measure_window() {
    local tmp=$1 what=$2 pid start end elapsed total=0 program=0 detail=""
    local -a procs
    mapfile -t procs < <(prefix_processes "$tmp")
    declare -A before
    for pid in "${procs[@]}" "$xserver"; do before[$pid]=$(ticks "$pid"); done
    start=$(date +%s%N)
    sleep "$seconds"
    for pid in "${procs[@]}" "$xserver"; do
        local now used
        now=$(ticks "$pid")
        # A process that ended inside the window took its time with it.
        [ -n "$now" ] || { echo "$what: process $pid ended inside the window" >&2; return 1; }
        used=$((now - ${before[$pid]}))
        [ "$pid" = "$xserver" ] && continue
        total=$((total + used))
        case $(cat "/proc/$pid/comm") in
            qm74.exe | wineserver*) program=$((program + used)) ;;
        esac
        [ "$used" -gt 0 ] && detail+=" $(cat "/proc/$pid/comm") $used"
    done
    end=$(date +%s%N)
    elapsed=$(((end - start) / 1000000))
    local x=$(($(ticks "$xserver") - ${before[$xserver]}))
    awk -v what="$what" -v t="$total" -v p="$program" -v x="$x" -v ms="$elapsed" \
        -v hz="$ticks_per_second" -v n="${#procs[@]}" -v detail="$detail" 'BEGIN {
        s = ms / 1000
        printf "%-30s %5.2f %% of a core, qm74.exe + wineserver %5.2f %% (%d processes; X server %.2f %%) over %.1f s; ticks:%s\n",
            what, 100 * t / hz / s, 100 * p / hz / s, n, 100 * x / hz / s, s, detail }'
}

# Starts the unit with the given options, its link COM1 in the run's folder; sets pty to
# its pseudo-terminal.
start_unit() {
    local run=$1
    shift
    mkdir -p "$run/links"
    "$linux/qm74-sim" --dir "$run/links" --port COM1 "$@" >"$run/sim.log" 2>&1 &
    pids+=("$!")
    for _ in $(seq 100); do
        [ -L "$run/links/COM1" ] && break
        sleep 0.1
    done
    pty=$(readlink "$run/links/COM1")
}

# Runs the driver in the given mode in the background, its process in driver; its folder
# is $run/folder.
start_driver() {
    local run=$1 pty=$2
    shift 2
    mkdir -p "$run/folder" "$run/tmp"
    cp "$windows/qm74.exe" "$windows/qm74-windriver.exe" "$run/folder/"
    # A process group of its own, so that an interrupted benchmark ends the whole run.
    TMPDIR="$run/tmp" setsid "$runner" --timeout 300 --com "COM1=$pty" -- \
        "$run/folder/qm74-windriver.exe" "$run/folder/qm74.exe" "$run/folder" "$@" \
        >"$run/driver.log" 2>&1 &
    driver=$!
    pids+=("$driver")
}

wait_for_file() {
    local file=$1 driver=$2
    while [ ! -e "$file" ]; do
        kill -0 "$driver" 2>/dev/null || return 1
        sleep 0.05
    done
}

waiting_round() {
    local run="$work/waiting-$1"
    mkdir -p "$run"
    start_unit "$run" --silent
    start_driver "$run" "$pty" wait "$seconds"
    wait_for_file "$run/folder/idle.request" "$driver" || { cat "$run/driver.log" >&2; return 1; }
    measure_window "$run/tmp" "idle window"
    wait_for_file "$run/folder/waiting.request" "$driver" || { cat "$run/driver.log" >&2; return 1; }
    measure_window "$run/tmp" "measuring, unit never answers"
    wait "$driver" || { echo "the driver failed:" >&2; cat "$run/driver.log" >&2; }
}

# The pointer resting at each place in turn, as the program in the background (its process
# in driver, its log LOG) asks, the figures named WHAT.
measure_places() {
    local run=$1 log=$2 what=$3 place
    for place in off button plot blank; do
        wait_for_file "$run/folder/pointer-$place.request" "$driver" || { cat "$log" >&2; return 1; }
        measure_window "$run/tmp" "$what, pointer $place"
    done
    wait "$driver" || { echo "$what: the run failed:" >&2; cat "$log" >&2; }
}

pointer_round() {
    local run="$work/pointer-$1"
    mkdir -p "$run"
    start_unit "$run" --line-rate
    start_driver "$run" "$pty" pointer "$seconds"
    measure_places "$run" "$run/driver.log" "after a sweep"
}

# The same places on a window of the same controls alone (bench/windows/restingpointer.cpp),
# run under the program's name so that it is counted as the program: what wine costs by
# itself.
resting_round() {
    local run="$work/resting-$1"
    mkdir -p "$run/folder" "$run/tmp"
    cp "$windows/qm74-restingpointer.exe" "$run/folder/qm74.exe"
    TMPDIR="$run/tmp" setsid "$runner" --timeout 300 -- "$run/folder/qm74.exe" "$run/folder" \
        "$seconds" >"$run/resting.log" 2>&1 &
    driver=$!
    pids+=("$driver")
    measure_places "$run" "$run/resting.log" "controls alone"
}

rate_round() {
    local run="$work/rate-$1"
    mkdir -p "$run"
    start_unit "$run" "${unit[@]}"
    start_driver "$run" "$pty" rate
    wait "$driver" || { echo "the driver failed:" >&2; cat "$run/driver.log" >&2; return 1; }
    # Times of the day in seconds; a sweep across midnight is not timed.
    awk -F, -v start="$(cat "$run/folder/start.txt")" '
        function daySeconds(stamp) { split(substr(stamp, 12), t, ":"); return t[1] * 3600 + t[2] * 60 + t[3] }
        NR == 2 { first = daySeconds($2) }
        NR > 1 { last = daySeconds($2); n++ }
        END {
            s = daySeconds(start)
            printf "%-30s %6.1f samples/s (%d samples in %.3f s; START to the first %.0f ms; first to last %.1f /s)\n",
                "rate, interval 1, one sweep", n / (last - s), n, last - s, 1000 * (first - s),
                (n - 1) / (last - first) }' "$run/folder/QM0.csv"
}

for round in $(seq "$rounds"); do
    for windows in "${builds[@]}"; do
        echo "round $round, $windows"
        case "$only" in "" | waiting) waiting_round "$round-${windows//\//_}" ;; esac
        case "$only" in "" | pointer) pointer_round "$round-${windows//\//_}" ;; esac
        case "$only" in resting) resting_round "$round-${windows//\//_}" ;; esac
        case "$only" in "" | rate) rate_round "$round-${windows//\//_}" ;; esac
    done
done
