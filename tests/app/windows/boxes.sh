#!/usr/bin/env bash
# qm74.exe in a folder of its own, driven by qm74-boxesdriver on a display of its own (room
# for the window at 144 dpi), under the wine runner given after the two programs.
#   boxes.sh QM74_EXE BOXESDRIVER_EXE RUNNER...
set -euo pipefail
exe=$1 driver=$2
shift 2
run=$(mktemp -d "${TMPDIR:-/tmp}/qm74-boxes-XXXXXX")
trap 'rm -rf "$run"' EXIT
cp "$exe" "$run/qm74.exe"
xvfb-run -a -s "-screen 0 1600x1200x24" "$@" -- "$driver" "$run/qm74.exe" "$run"
