#!/usr/bin/env bash
# Builds the Debian package from a Release build in build-release/, and the Windows
# installers and zips from the Release builds of qm74.exe in build-windows/ (64-bit) and
# build-windows-x86/ (32-bit), both with MinGW-w64; prints the paths of the installers
# (build-windows/qm74-<version>-x64.msi, build-windows-x86/qm74-<version>-x86.msi), the zips
# (the same with .zip) and, last, the Debian package (build/qm74_<version>_<arch>.deb).
# Extra arguments go to the Linux build's configure step. QM74_PACKAGE_BUILD names a Linux
# build tree, already configured and built, to package instead (scripts/test.sh: the
# suite's, whose programs its tests have just run, rather than the same built once more).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

linux_build=${QM74_PACKAGE_BUILD:-build-release}
if [ -z "${QM74_PACKAGE_BUILD:-}" ]; then
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM74_TESTS=OFF \
        -DQM74_BENCH=OFF "$@" >/dev/null
fi
cmake --build "$linux_build" --target qm74 qm74-sim qm74_package_files
appstreamcli validate --no-net packaging/*.metainfo.xml >/dev/null
desktop-file-validate packaging/qm74.desktop
cpack --config "$linux_build"/CPackConfig.cmake -B build >/dev/null
rm -rf build/_CPack_Packages

windows_packages() { # windows_packages FOLDER TOOLCHAIN ARCH
    cmake -S . -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$1" --target qm74_windows_packages
    ls -t "$1"/qm74-*-"$3".msi | head -n 1 | xargs realpath
    ls -t "$1"/qm74-*-"$3".zip | head -n 1 | xargs realpath
}
windows_packages build-windows cmake/mingw-w64-x86_64.cmake x64
windows_packages build-windows-x86 cmake/mingw-w64-i686.cmake x86
ls -t build/qm74_*.deb | head -n 1 | xargs realpath
