#!/usr/bin/env bash
# Cross-builds the Windows program and its tests into build-windows/ with MinGW-w64;
# prints the program's path last. Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build-windows
echo "$(pwd)/build-windows/qm74.exe"
