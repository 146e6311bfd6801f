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
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64 util-linux
    debootstrap
    wixl msitools
)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
# apt-get source, for the Windows build's libmosquitto and OpenSSL
# (scripts/mosquitto-windows.sh), needs the sources of Debian 12's archive in apt's lists.
sources=""
if ! grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
    sources=/etc/apt/sources.list.d/qm74-debian-src.sources
fi
[ ${#missing[@]} -eq 0 ] && [ -z "$sources" ] && exit 0

if [ -n "$sources" ]; then
    echo "Adding Debian 12's source lists: $sources"
    $sudo tee "$sources" >/dev/null <<'LISTS'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LISTS
fi
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
