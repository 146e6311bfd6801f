#!/usr/bin/env bash
# Makes what the 32-bit Windows build's tests run in, once per machine, and prints two
# lines: the i386 Debian 12 root with wine's 32-bit half, then qemu-user's static
# qemu-i386 (for kernels that run no 32-bit programs; scripts/i386-run.sh runs a command in
# the root with it). Nothing is installed into this machine: no i386 architecture for dpkg,
# no package, no binfmt_misc entry.
#
#   scripts/i386-root.sh            (made when missing)
#   scripts/i386-root.sh --cached   (only what is there; status 1 when not both are)
#
# Both are kept outside the clone (${QM74_I386_CACHE:-${XDG_CACHE_HOME:-~/.cache}/qm74/i386}),
# each in a folder named after its versions and this recipe, so that every clone and CI run
# on a machine reuses them; a second caller waits on a lock and then finds them.
# - The root: debootstrap (minbase) of Debian 12 for i386 with wine and wine32, its second
#   stage run through i386-run.sh.
#   About 6 minutes on two cores (root needed: the root's files belong to its own users).
# - qemu-i386: from the qemu-user package of Debian 12's backports, unpacked with dpkg -x
#   (Debian 12's own qemu-user 7.2 crashes the secondary threads of 32-bit wine). Fetched
#   with apt-get through lists of its own, not the machine's.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"

# Raised whenever how the root or the emulator is made changes, so that both are redone.
recipe=1
readonly suite=bookworm
readonly archive=http://deb.debian.org/debian

cache="${QM74_I386_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qm74/i386}"
# What this recipe made before, the newest of each (named after the versions in it): the
# archive is asked only when there is none, so that runs need no network. Debian 12's wine
# hardly changes; raising the recipe (or removing the folder) makes both again.
# None yet is no fault (ls's status would end the script under pipefail).
found() { ls -d "$cache"/$1 2>/dev/null | sort -V | tail -n 1 || true; }
root=$(found "root-$suite-wine-*-r$recipe/.ready")
root=${root%/.ready}
qemu=$(found "qemu-*-r$recipe/qemu-i386")
if [ "${1:-}" = --cached ]; then
    [ -n "$qemu" ] && [ -n "$root" ] || exit 1
    echo "$root"
    echo "$qemu"
    exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
# What another caller made while this one waited.
root=$(found "root-$suite-wine-*-r$recipe/.ready")
root=${root%/.ready}
qemu=$(found "qemu-*-r$recipe/qemu-i386")

work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
log="$work/step.log"
quiet() {
    if ! "$@" >"$log" 2>&1; then
        echo "i386-root: failed: $*" >&2
        tail -n 30 "$log" >&2
        exit 1
    fi
}

if [ -z "$qemu" ]; then
    start=$SECONDS
    # apt-get and apt-cache through lists of their own (the machine's apt stays as it is).
    aptOwn=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
        -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
        -o APT::Architectures::=amd64 -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $suite-backports main" \
        >"$work/apt/sources.list"
    quiet apt-get -q "${aptOwn[@]}" update
    qemuVersion=$(apt-cache "${aptOwn[@]}" show --no-all-versions qemu-user 2>/dev/null |
        sed -n 's/^Version: //p')
    [ -n "$qemuVersion" ] || { echo "i386-root: $suite-backports has no qemu-user" >&2; exit 1; }
    qemu="$cache/qemu-$(echo "$qemuVersion" | tr -c 'A-Za-z0-9.+~\n' '_')-r$recipe/qemu-i386"
    (cd "$work" && quiet apt-get -q "${aptOwn[@]}" download "qemu-user=$qemuVersion")
    dpkg -x "$work"/qemu-user_*.deb "$work/qemu-user"
    mkdir -p "$work/qemu"
    cp "$work/qemu-user/usr/bin/qemu-i386" "$work/qemu/qemu-i386"
    file -L "$work/qemu/qemu-i386" | grep -q 'static' ||
        { echo "i386-root: qemu-user's qemu-i386 is not a static program" >&2; exit 1; }
    rm -rf "$work/qemu-user" "$work"/qemu-user_*.deb
    mv "$work/qemu" "$(dirname "$qemu")"
    echo "i386-root: qemu-i386 $qemuVersion in $((SECONDS - start)) s" >&2
fi

if [ -z "$root" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "i386-root: making the root needs root" >&2; exit 1; }
    start=$SECONDS
    # container=lxc: debootstrap binds the few device nodes it needs instead of making them
    # (a user namespace may not). The second stage runs i386 code: in the namespace.
    status=0
    container=lxc bash "$repo/scripts/i386-run.sh" --qemu "$qemu" -- debootstrap --arch=i386 \
        --variant=minbase --include=wine,wine32 "$suite" "$work/root" "$archive" >"$log" 2>&1 ||
        status=$?
    if [ "$status" -eq 77 ]; then
        tail -n 1 "$log" >&2
        exit 77
    fi
    [ "$status" -eq 0 ] || { echo "i386-root: debootstrap failed" >&2; tail -n 30 "$log" >&2; exit 1; }
    wineVersion=$(sed -n '/^Package: wine32$/,/^$/s/^Version: //p' "$work/root/var/lib/dpkg/status")
    [ -n "$wineVersion" ] || { echo "i386-root: no wine32 in the root" >&2; exit 1; }
    rm -rf "$work/root/var/cache/apt/archives"/*.deb
    touch "$work/root/.ready"
    root="$cache/root-$suite-wine-$(echo "$wineVersion" | tr -c 'A-Za-z0-9.+~\n' '_')-r$recipe"
    rm -rf "$root"
    mv "$work/root" "$root"
    echo "i386-root: the i386 root with wine $wineVersion in $((SECONDS - start)) s" >&2
fi
echo "$root"
echo "$qemu"
