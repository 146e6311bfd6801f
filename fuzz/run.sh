#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#   fuzz/run.sh [target...]          all targets when none are named
#   QM74_FUZZ_SECONDS=N              time per target (default 30)
#   QM74_FUZZ_BUILD=folder           build folder (default build-fuzz at the top of the tree)
# New inputs go to <build>/corpus/<target>/; the seeds in fuzz/corpus/<target>/ are only read.
# A crash leaves its input in <build>/artifacts/<target>/ and makes the script fail.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QM74_FUZZ_BUILD:-$root/build-fuzz}
seconds=${QM74_FUZZ_SECONDS:-30}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQM74_FUZZ=ON -DQM74_TESTS=OFF -DQM74_BENCH=OFF

if [ $# -gt 0 ]; then
    targets=("$@")
else
    mapfile -t targets < "$build/fuzz/fuzz_targets.txt"
fi

cmake --build "$build" --target "${targets[@]}"

for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    seeds=()
    if [ -d "$root/fuzz/corpus/$target" ]; then
        seeds=("$root/fuzz/corpus/$target")
    fi
    echo "== $target for ${seconds}s"
    # Value profiling steers towards inputs that meet a comparison's bound, such as one
    # interval past the largest, which plain edge coverage does not tell apart.
    "$build/fuzz/$target" -max_total_time="$seconds" -use_value_profile=1 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"
done
