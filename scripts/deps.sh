#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the tests and the program need and this
# machine does not have yet (Debian 12).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    libcanberra-dev libudev-dev
    libmosquitto-dev mosquitto mosquitto-clients openssl
    dpkg-dev file appstream desktop-file-utils lintian
    fonts-ipafont-gothic
    xvfb xauth xclip x11-utils imagemagick
    g++-mingw-w64-x86-64-posix googletest wine wine64 util-linux wixl msitools
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
