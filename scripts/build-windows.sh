#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with MinGW-w64; prints the program's path
# last. ARCH picks the build: x64 (the default) into build-windows/, x86 (32-bit, for 32-bit
# and 64-bit Windows) into build-windows-x86/. TARGETS names what to build (default: all,
# the tests too). Extra arguments go to CMake's configure step.
#   ARCH=x86 bash scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
case "${ARCH:-x64}" in
    x64) dir=build-windows toolchain=cmake/mingw-w64-x86_64.cmake ;;
    x86) dir=build-windows-x86 toolchain=cmake/mingw-w64-i686.cmake ;;
    *) echo "build-windows.sh: ARCH is x64 or x86, not ${ARCH}" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    "$@" >/dev/null
targets=()
[ -n "${TARGETS:-}" ] && read -ra targets <<<"--target $TARGETS"
cmake --build "$dir" "${targets[@]}"
echo "$(pwd)/$dir/qm74.exe"
