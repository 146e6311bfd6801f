#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: the suite, the Debian
# package checked by lintian (and, in CI, installed and removed again), the suite under
# address and undefined-behaviour sanitizers, and bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# The Windows build first (qm74.exe and the core's tests, cross-built with MinGW-w64): the
# suite below runs qm74.exe under wine too.
bash scripts/build-windows.sh -DQM74_WERROR=ON >/dev/null

# The suite; tests that need a real X display (the clipboard, qm74.exe under wine) run
# under Xvfb.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM74_WERROR=ON \
    -DQM74_WINDOWS_BUILD="$(pwd)/build-windows" >/dev/null
cmake --build build -j "$jobs"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j "$jobs"

# The core's and the Windows front end's own tests under wine: each in a prefix of its own
# and a mount namespace where no serial device of this machine can be reached. Among them
# the installer: installed, run, upgraded and removed again in one prefix.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-windows --output-on-failure -j "$jobs"

# The Debian package, as Debian's checker sees it: any error or warning fails the run.
deb=$(bash scripts/package.sh | tail -n 1)
lintian --fail-on error,warning "$deb"
# Installed into this machine, run from the PATH, removed again: in CI only, since on a
# developer's machine it would replace the copy installed there.
if [ -n "${CI:-}" ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # Removed again whatever a check after the install says.
    remove_package() { DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq qm74; }
    trap remove_package EXIT
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb"
    qm74 --version
    trap - EXIT
    remove_package
fi

# The same suite under the sanitizers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM74_WERROR=ON \
    -DQM74_SANITIZE=ON -DQM74_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Bounded fuzz runs of the reply search and the settings load.
QM74_FUZZ_SECONDS="${QM74_FUZZ_SECONDS:-30}" bash fuzz/run.sh
