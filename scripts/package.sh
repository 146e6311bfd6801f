#!/usr/bin/env bash
# Builds the Debian package from a Release build in build-release/ and prints its path
# last (build/qm74_<version>_<arch>.deb).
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
ls -t build/qm74_*.deb | head -n 1 | xargs realpath
