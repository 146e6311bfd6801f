#!/usr/bin/env bash
# Runs display_bench of one or more build folders side by side on one Xvfb server: for
# the simulated unit answering at once (--fast), at line rate, and after 10 ms and
# 100 ms (about 100 and 10 samples a second), each build in turn, round after round, so
# that they share the machine's load alike.
#   bench/display_bench.sh [-s SECONDS] [-r ROUNDS] BUILD_DIR [BUILD_DIR...]
set -euo pipefail

seconds=10
rounds=2
while getopts "s:r:" opt; do
    case $opt in
        s) seconds=$OPTARG ;;
        r) rounds=$OPTARG ;;
        *) echo "usage: $0 [-s SECONDS] [-r ROUNDS] BUILD_DIR [BUILD_DIR...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-s SECONDS] [-r ROUNDS] BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }

for build in "$@"; do
    [ -x "$build/bench/display_bench" ] && [ -x "$build/qm74-sim" ] ||
        { echo "$build: display_bench or qm74-sim not built" >&2; exit 1; }
done

# shellcheck source=bench/xvfb.sh
source "$(dirname "$0")/xvfb.sh"
start_xvfb
trap 'kill "$xserver" 2>/dev/null; wait "$xserver" 2>/dev/null || true' EXIT
export QT_QPA_PLATFORM=xcb
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
fi

for round in $(seq "$rounds"); do
    for unit in fast line-rate 10 100; do
        for build in "$@"; do
            args=(--sim "$build/qm74-sim" --seconds "$seconds" --xserver "$xserver")
            case $unit in
                fast) ;;
                line-rate) args+=(--line-rate) ;;
                *) args+=(--delay-ms "$unit") ;;
            esac
            printf 'round %s  %-28s ' "$round" "$build"
            timeout $((seconds + 60)) "$build/bench/display_bench" "${args[@]}"
        done
    done
done
