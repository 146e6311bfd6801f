#!/usr/bin/env bash
# Builds libmosquitto for Windows (static, 64-bit, MinGW-w64) from Debian's own mosquitto
# sources, the version of this machine's libmosquitto-dev with Debian's patches, into
# build-windows/mosquitto/; prints the folder last (include/mosquitto.h,
# lib/libmosquitto_static.a).
#
# Without TLS: Debian ships no OpenSSL for MinGW, so mosquitto_tls_set answers
# MOSQ_ERR_NOT_SUPPORTED. A program using it defines LIBMOSQUITTO_STATIC and links ws2_32
# and pthread (winpthread, linked statically with -static); the result needs no DLL beyond
# Windows' own. apt-get source needs deb-src lines for Debian's archive in apt's sources.
set -euo pipefail
cd "$(dirname "$0")/.."

out="$(pwd)/build-windows/mosquitto"
version=$(dpkg-query -W -f '${source:Version}' libmosquitto-dev)
upstream="${version%-*}"
source="$out/mosquitto-$upstream"

if [ ! -e "$source/.qm74-version" ] || [ "$(cat "$source/.qm74-version")" != "$version" ]; then
    rm -rf "$out"
    mkdir -p "$out"
    if ! (cd "$out" && apt-get source -qq --download-only "mosquitto=$version" >/dev/null); then
        echo "mosquitto-windows: apt-get source mosquitto=$version failed; apt needs deb-src" \
            "lines for Debian's archive (Types: deb-src in /etc/apt/sources.list.d/)" >&2
        exit 1
    fi
    # Unpacking applies Debian's patches.
    (cd "$out" && dpkg-source -x "mosquitto_$version.dsc" >/dev/null)
    echo "$version" >"$source/.qm74-version"
fi

# Only the client library: no broker, clients, plugins, TLS, cJSON or C++ wrapper.
cmake -S "$source" -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DWITH_STATIC_LIBRARIES=ON -DWITH_THREADING=ON -DWITH_TLS=OFF \
    -DWITH_TLS_PSK=OFF -DWITH_CJSON=OFF -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF \
    -DWITH_PLUGINS=OFF -DWITH_LIB_CPP=OFF -DDOCUMENTATION=OFF >/dev/null
cmake --build "$out/build" --target libmosquitto_static >/dev/null
mkdir -p "$out/include" "$out/lib"
cp "$source/include/mosquitto.h" "$source/include/mqtt_protocol.h" "$out/include/"
cp "$out/build/lib/libmosquitto_static.a" "$out/lib/"
echo "$out"
