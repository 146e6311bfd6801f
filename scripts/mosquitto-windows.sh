#!/usr/bin/env bash
# Builds libmosquitto with TLS and the OpenSSL it uses for Windows (static, MinGW-w64) from
# Debian's own source packages with Debian's patches; prints the folder last (include/,
# lib/libmosquitto_static.a, lib/libssl.a, lib/libcrypto.a).
#   scripts/mosquitto-windows.sh [x86_64|i686]      (x86_64 when not given)
#
# The result is kept outside the clone, in a folder named after the architecture and both
# source versions (${QM74_WINDOWS_DEPS:-${XDG_CACHE_HOME:-~/.cache}/qm74/windows-deps}), so
# every clone and CI run on a machine reuses it: the build runs once per machine and
# version. mosquitto is the version of this machine's libmosquitto-dev; OpenSSL the newest
# version of Debian's source package that the archive still serves. apt-get source needs
# deb-src lines in apt's sources (scripts/deps.sh adds them).
#
# A program using it defines LIBMOSQUITTO_STATIC and links ws2_32, crypt32 and pthread
# (winpthread, linked statically with -static); it needs no DLL beyond Windows' own.
# _WIN32_WINNT is Windows 7 so that neither library imports a function Windows 7 lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"

# Raised whenever how the libraries are built changes, so that cached builds are redone.
recipe=1

arch="${1:-x86_64}"
case "$arch" in
x86_64) openssl_target=(mingw64) ;;
# 32-bit: its x86 assembly asks the assembler for relocations COFF lacks (GOTPC): C only.
i686) openssl_target=(mingw no-asm) ;;
*)
    echo "mosquitto-windows: unknown architecture '$arch' (x86_64 or i686)" >&2
    exit 2
    ;;
esac
host="$arch-w64-mingw32"
toolchain="$repo/cmake/mingw-w64-$arch.cmake"
jobs=$(nproc)

cache="${QM74_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/qm74/windows-deps}"
mkdir -p "$cache"

mosquitto_version=$(dpkg-query -W -f '${source:Version}' libmosquitto-dev)
# Every OpenSSL source version apt knows, newest first.
mapfile -t openssl_versions < <(apt-cache showsrc openssl 2>/dev/null |
    sed -n 's/^Version: //p' | sort -u -r -V)
if [ ${#openssl_versions[@]} -eq 0 ]; then
    echo "mosquitto-windows: apt knows no source of openssl; apt needs deb-src lines for" \
        "Debian's archive (scripts/deps.sh adds them)" >&2
    exit 1
fi

# OpenSSL is kept on its own too, so that a failed mosquitto build never costs its build.
sslKeyOf() { echo "$arch-openssl-$1-r$recipe"; }
keyOf() { echo "$arch-mosquitto-$mosquitto_version-openssl-$1-r$recipe"; }

# One build at a time per machine; a second caller waits and then finds the result.
exec 9>"$cache/.lock"
flock 9

for v in "${openssl_versions[@]}"; do
    if [ -e "$cache/$(keyOf "$v")/lib/libmosquitto_static.a" ]; then
        echo "$cache/$(keyOf "$v")"
        exit 0
    fi
done

work=$(mktemp -d "$cache/.build-$arch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A step's output goes to a file, shown (its end) only when the step fails.
quiet() {
    if ! "$@" >"$work/step.log" 2>&1; then
        echo "mosquitto-windows: failed: $*" >&2
        tail -n 30 "$work/step.log" >&2
        exit 1
    fi
}
winnt="-D_WIN32_WINNT=0x0601"

# An OpenSSL built before, else the newest version the archive still serves (it keeps the
# newest of a source package, not always every one it lists).
openssl_version=""
for v in "${openssl_versions[@]}"; do
    if [ -e "$cache/$(sslKeyOf "$v")/lib/libcrypto.a" ]; then
        openssl_version=$v
        break
    fi
done
if [ -z "$openssl_version" ]; then
    for v in "${openssl_versions[@]}"; do
        if (cd "$work" && apt-get source -qq --download-only "openssl=$v" >/dev/null 2>&1); then
            openssl_version=$v
            break
        fi
    done
    if [ -z "$openssl_version" ]; then
        echo "mosquitto-windows: no openssl source downloads (${openssl_versions[*]})" >&2
        exit 1
    fi
    # Unpacking applies Debian's patches.
    (cd "$work" && dpkg-source -x "openssl_$openssl_version.dsc" openssl >/dev/null 2>&1)
    # Only the libraries. Nothing loadable (no engines or provider modules: all providers
    # are built in); the program reads no configuration file (src/publish/windows). The
    # default prefix: its folders (C:\usr\local\...) are never looked at then.
    start=$SECONDS
    mkdir -p "$work/openssl-build"
    (cd "$work/openssl-build" && quiet "$work/openssl/Configure" "${openssl_target[@]}" no-shared \
        no-module no-engine no-tests --cross-compile-prefix="$host-" --libdir=lib "$winnt")
    quiet make -C "$work/openssl-build" -s -j"$jobs" build_libs
    quiet make -C "$work/openssl-build" -s DESTDIR="$work/openssl-out" install_dev
    mv "$work/openssl-out/usr/local" "$cache/$(sslKeyOf "$openssl_version")"
    echo "mosquitto-windows: OpenSSL $openssl_version ($arch) built in $((SECONDS - start)) s" >&2
fi
ssl="$cache/$(sslKeyOf "$openssl_version")"

if ! (cd "$work" && apt-get source -qq --download-only "mosquitto=$mosquitto_version" >/dev/null 2>&1); then
    echo "mosquitto-windows: apt-get source mosquitto=$mosquitto_version failed" >&2
    exit 1
fi
(cd "$work" && dpkg-source -x "mosquitto_$mosquitto_version.dsc" mosquitto >/dev/null 2>&1)

# Only the client library: no broker, clients, plugins, cJSON or C++ wrapper. FindOpenSSL
# takes MinGW's libraries from LIB_EAY and SSL_EAY.
start=$SECONDS
quiet cmake -S "$work/mosquitto" -B "$work/mosquitto-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$winnt" -DWITH_STATIC_LIBRARIES=ON \
    -DWITH_THREADING=ON -DWITH_TLS=ON -DWITH_TLS_PSK=OFF -DWITH_CJSON=OFF -DWITH_BROKER=OFF \
    -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF -DWITH_LIB_CPP=OFF -DDOCUMENTATION=OFF \
    -DOPENSSL_INCLUDE_DIR="$ssl/include" -DOPENSSL_SSL_LIBRARY="$ssl/lib/libssl.a" \
    -DOPENSSL_CRYPTO_LIBRARY="$ssl/lib/libcrypto.a" -DSSL_EAY="$ssl/lib/libssl.a" \
    -DLIB_EAY="$ssl/lib/libcrypto.a"
quiet cmake --build "$work/mosquitto-build" --target libmosquitto_static -j "$jobs"
echo "mosquitto-windows: mosquitto $mosquitto_version ($arch) built in $((SECONDS - start)) s" >&2

out="$work/out"
mkdir -p "$out/include" "$out/lib"
cp -r "$ssl/include/openssl" "$out/include/"
cp "$work/mosquitto/include/mosquitto.h" "$work/mosquitto/include/mqtt_protocol.h" "$out/include/"
cp "$ssl/lib/libssl.a" "$ssl/lib/libcrypto.a" "$work/mosquitto-build/lib/libmosquitto_static.a" \
    "$out/lib/"
printf 'mosquitto %s\nopenssl %s\n' "$mosquitto_version" "$openssl_version" >"$out/versions"
mv "$out" "$cache/$(keyOf "$openssl_version")"
echo "$cache/$(keyOf "$openssl_version")"
