#!/usr/bin/env bash
# Builds the program and starts it with the simulated unit linked as COM1..COM7 beside
# it. With a real unit, link COMn to its device yourself and pass --no-sim.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Only what runs here, so that a first run opens the window as soon as the build allows.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qm74 qm74-sim

sim_pid=""
if [ "${1:-}" != "--no-sim" ]; then
    ./build/qm74-sim --dir build &
    sim_pid=$!
    trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
    # Wait until the links are in place before the program looks for them.
    for _ in $(seq 50); do [ -e build/COM1 ] && break; sleep 0.1; done
fi
./build/qm74
