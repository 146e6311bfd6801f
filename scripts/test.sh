#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: the suite, both Windows
# builds (64-bit and 32-bit) under wine, the Debian package checked by lintian (and, in CI,
# installed and removed again), the suite under address and undefined-behaviour sanitizers,
# and bounded fuzz runs. Each step's time is printed as it ends, and all of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
# One template wine prefix (about 20 s to make) for every tree's tests and the suite's.
export QM74_WINE_CACHE="$(pwd)/build-wine-cache"

started=$SECONDS
times=()
# step NAME COMMAND...: runs the command and notes how long it took (said on stderr, which
# a step's silenced output leaves alone).
step() {
    local name="$1" begin=$SECONDS
    shift
    "$@"
    times+=("$(printf '%6d s  %s' $((SECONDS - begin)) "$name")")
    echo "==> ${times[-1]}" >&2
}

step "dependencies" bash scripts/deps.sh

# The 32-bit Windows build runs under the 32-bit wine of an i386 Debian root of its own,
# made once per machine and kept outside the clone (scripts/i386-root.sh), in a user
# namespace of its own: run by this kernel, or by qemu-user where the kernel runs no 32-bit
# programs. Where neither can, i386-run.sh says why in one line and only the 32-bit tests
# that need no wine run. Made the first time, the root mostly downloads and unpacks: that
# happens while the 64-bit build below computes.
i386_out=$(mktemp)
bash scripts/i386-root.sh >"$i386_out" 2>&1 &
i386_job=$!
x86_wine=""
i386_root() {
    local status=0 root qemu
    wait "$i386_job" || status=$?
    grep -v '^/' "$i386_out" >&2 || true
    [ "$status" -eq 77 ] && rm -f "$i386_out" && return 0
    [ "$status" -eq 0 ] || return "$status"
    { read -r root && read -r qemu; } < <(grep '^/' "$i386_out")
    rm -f "$i386_out"
    status=0
    bash scripts/i386-run.sh --root "$root" --qemu "$qemu" -- true || status=$?
    [ "$status" -eq 77 ] && return 0
    [ "$status" -eq 0 ] || return "$status"
    x86_wine=1
}

# The Windows builds first (qm74.exe and the core's tests, cross-built with MinGW-w64): the
# suite below runs qm74.exe under wine too, and one sweep of the 32-bit one.
step "Windows x64 build" bash scripts/build-windows.sh -DQM74_WERROR=ON >/dev/null
step "i386 root (the rest of its wait)" i386_root
# Where 32-bit code cannot run, only the programs, their packages and what checks them
# without wine are built.
x86_targets=""
[ -n "$x86_wine" ] || x86_targets=qm74_windows_packages
step "Windows x86 build" env ARCH=x86 TARGETS="$x86_targets" bash scripts/build-windows.sh \
    -DQM74_WERROR=ON >/dev/null

# The suite; tests that need a real X display (the clipboard, qm74.exe under wine) run
# under Xvfb.
suite_options=(-DQM74_WINDOWS_BUILD="$(pwd)/build-windows")
[ -n "$x86_wine" ] && suite_options+=(-DQM74_WINDOWS_BUILD_X86="$(pwd)/build-windows-x86")
configure_suite() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM74_WERROR=ON \
        "${suite_options[@]}" >/dev/null
}
step "suite configure" configure_suite
step "suite build" cmake --build build -j "$jobs"
step "suite tests" "${xvfb[@]}" ctest --test-dir build --output-on-failure -j "$jobs"

# The core's and the Windows front end's own tests under wine: each in a prefix of its own
# and a mount namespace where no serial device of this machine can be reached. Among them
# the installer: installed, run, upgraded and removed again in one prefix; and the check
# that neither program imports a function Windows 7 SP1 lacks.
step "Windows x64 tests" "${xvfb[@]}" ctest --test-dir build-windows --output-on-failure -j "$jobs"
if [ -n "$x86_wine" ]; then
    step "Windows x86 tests" "${xvfb[@]}" ctest --test-dir build-windows-x86 --output-on-failure \
        -j "$jobs"
else
    echo "No 32-bit wine here: of the 32-bit Windows build's tests only those without wine run."
    step "Windows x86 tests" ctest --test-dir build-windows-x86 --output-on-failure -LE wine
fi

# The Debian package, as Debian's checker sees it: any error or warning fails the run. It
# is made from the suite's build (stripped), not from a Release build made again for it.
package() {
    deb=$(QM74_PACKAGE_BUILD=build bash scripts/package.sh | tail -n 1)
    lintian --fail-on error,warning "$deb"
}
step "packages" package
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
configure_asan() {
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM74_WERROR=ON \
        -DQM74_SANITIZE=ON -DQM74_BENCH=OFF >/dev/null
}
step "sanitizer configure" configure_asan
step "sanitizer build" cmake --build build-asan -j "$jobs"
step "sanitizer tests" env ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "${xvfb[@]}" ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Bounded fuzz runs of every target: the reply search, the settings load, the CSV reader.
step "fuzz" env QM74_FUZZ_SECONDS="${QM74_FUZZ_SECONDS:-30}" bash fuzz/run.sh

echo "Time of each step:"
printf '%s\n' "${times[@]}"
printf '%6d s  all\n' $((SECONDS - started))
