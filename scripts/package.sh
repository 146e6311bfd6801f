#!/usr/bin/env bash
# Builds the Debian package from a Release build in build-release/, and the Windows
# installer and zip from the Release build of qm74.exe in build-windows/ (MinGW-w64); prints
# the paths of the installer (build-windows/qm74-<version>-x64.msi), the zip
# (build-windows/qm74-<version>-x64.zip) and, last, the Debian package
# (build/qm74_<version>_<arch>.deb). Extra arguments go to the Linux build's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM74_TESTS=OFF \
    -DQM74_BENCH=OFF "$@" >/dev/null
cmake --build build-release --target qm74 qm74-sim qm74_package_files
appstreamcli validate --no-net packaging/*.metainfo.xml >/dev/null
desktop-file-validate packaging/qm74.desktop
cpack --config build-release/CPackConfig.cmake -B build >/dev/null
rm -rf build/_CPack_Packages

cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-windows --target qm74_windows_packages

ls -t build-windows/qm74-*-x64.msi | head -n 1 | xargs realpath
ls -t build-windows/qm74-*-x64.zip | head -n 1 | xargs realpath
ls -t build/qm74_*.deb | head -n 1 | xargs realpath
