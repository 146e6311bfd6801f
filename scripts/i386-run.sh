#!/usr/bin/env bash
# Runs a command where 32-bit x86 Linux programs can run, without changing this machine:
# in a user namespace of its own, with a mount and a process namespace of its own.
#
#   scripts/i386-run.sh [--root DIR [--wine-only]] [--qemu FILE] [--] COMMAND [ARGS...]
#
# - With --root, COMMAND runs in DIR (an i386 Debian root, scripts/i386-root.sh) changed
#   into with chroot. This machine's /dev, /sys and every top-level folder that is not part
#   of a Debian system (/tmp, /home, /root, /work, ...) are seen there at the same paths,
#   so that pseudo-terminals, the X display's socket and the caller's files are reachable;
#   /proc is the namespace's own. The working folder stays the same.
# - With --wine-only as well, COMMAND runs in this machine's own system, and only the root's
#   wine commands (wine, wineserver, wineboot, winepath, msiexec, regedit, ...) are run in
#   the root: they come first on the PATH. For scripts that need this machine's tools too.
# - Each serial device node (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*) is /dev/null.
# - The kernel runs the 32-bit code itself where it can. Where it cannot, or where
#   QM74_I386_EMULATE=1 asks for it, qemu-user (--qemu FILE, a static qemu-i386) runs it,
#   registered in the user namespace's own binfmt_misc (Linux 6.7 and later), which is
#   consulted before the kernel's own loader. Nothing is registered for the machine.
# - When the command ends, so does everything it started (the process namespace ends).
#
# The command's status is passed through. 77 means 32-bit programs cannot run here (said in
# one line on stderr); 125 that the namespace could not be set up.
#
# As root the namespace maps every user id to itself; otherwise the caller is root in it,
# with the ranges of /etc/subuid and /etc/subgid if newuidmap and newgidmap are there.
set -euo pipefail

readonly kCannot=77
readonly kRefused=125
# The inode of the machine's own user namespace, the same on every Linux.
readonly kInitialUserNamespace=4026531837

die() {
    echo "i386-run: $*" >&2
    exit "$kRefused"
}

root=""
qemu=""
stage=outer
while [ $# -gt 0 ]; do
    case "$1" in
        --root) root="$2"; shift 2 ;;
        --qemu) qemu="$2"; shift 2 ;;
        --wine-only) wineOnly=1; shift ;;
        --stage) stage="$2"; shift 2 ;;
        --) shift; break ;;
        -*) die "unknown option $1" ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || die "no command given"
[ -z "$root" ] || [ -x "$root/bin/sh" ] || die "no i386 root in $root"
[ -z "$qemu" ] || [ -x "$qemu" ] || die "no qemu-i386 at $qemu"
self="$(realpath "$0")"
options=()
[ -n "$root" ] && options+=(--root "$(realpath "$root")")
[ -n "$qemu" ] && options+=(--qemu "$(realpath "$qemu")")
[ -n "${wineOnly:-}" ] && options+=(--wine-only)

# Writes the id maps of the user namespace process $1 has entered.
write_maps() {
    local pid="$1" uid gid range
    uid=$(id -u)
    gid=$(id -g)
    if [ "$uid" -eq 0 ]; then
        echo "0 0 4294967295" >"/proc/$pid/uid_map"
        echo "0 0 4294967295" >"/proc/$pid/gid_map"
    elif command -v newuidmap >/dev/null && command -v newgidmap >/dev/null &&
        range=$(grep -m1 "^$(id -un):" /etc/subuid) && grpRange=$(grep -m1 "^$(id -un):" /etc/subgid); then
        IFS=: read -r _ ustart ucount <<<"$range"
        IFS=: read -r _ gstart gcount <<<"$grpRange"
        newuidmap "$pid" 0 "$uid" 1 1 "$ustart" "$ucount"
        newgidmap "$pid" 0 "$gid" 1 1 "$gstart" "$gcount"
    else
        echo deny >"/proc/$pid/setgroups"
        echo "0 $uid 1" >"/proc/$pid/uid_map"
        echo "0 $gid 1" >"/proc/$pid/gid_map"
    fi
}

case "$stage" in
outer)
    # The child enters a new user namespace and waits there until its ids are mapped (only
    # then is it root in it, with the right to make the other namespaces).
    sync=$(mktemp -d "${TMPDIR:-/tmp}/qm74-i386-XXXXXX")
    trap 'rm -rf "$sync"' EXIT
    mkfifo "$sync/go"
    unshare --user -- bash -c 'read -r _ <"$1" && shift && exec "$@"' bash "$sync/go" \
        unshare --mount --propagation private --pid --fork --kill-child -- \
        "$self" --stage inner "${options[@]}" -- "$@" &
    child=$!
    # A stop for this process ends the namespace: unshare, which ignores TERM while it
    # waits, is killed, and its --kill-child takes everything in the namespace along.
    trap 'kill -KILL "$child" 2>/dev/null' TERM INT HUP
    own=$(readlink /proc/self/ns/user)
    for _ in $(seq 1 500); do
        [ "$(readlink "/proc/$child/ns/user" 2>/dev/null)" != "$own" ] && break
        sleep 0.01
    done
    [ "$(readlink "/proc/$child/ns/user" 2>/dev/null)" != "$own" ] ||
        { kill "$child" 2>/dev/null; die "no user namespace (unshare --user)"; }
    write_maps "$child" || { kill "$child" 2>/dev/null; die "cannot map the ids"; }
    echo go >"$sync/go"
    set +e
    wait "$child"
    status=$?
    exit "$status"
    ;;
inner) ;;
*) die "unknown stage $stage" ;;
esac

# ---- Root in the private namespaces from here on; this process is the first of its
# process namespace.
mount -t proc proc /proc || die "cannot mount the namespace's /proc"

# A 32-bit program that only ends with status 42: whether the kernel runs it itself.
probe() {
    local file="$1"
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$file"
    printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' >>"$file"
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00' >>"$file"
    printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' >>"$file"
    printf '\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' >>"$file"
    # mov eax, 1 (exit); mov ebx, 42; int 0x80
    printf '\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >>"$file"
    chmod +x "$file"
    local status=0
    "$file" 2>/dev/null || status=$?
    rm -f "$file"
    [ "$status" -eq 42 ]
}

emulate=""
if [ "${QM74_I386_EMULATE:-}" = 1 ]; then
    emulate="asked for"
elif ! probe "$(mktemp "${TMPDIR:-/tmp}/qm74-i386-probe-XXXXXX")"; then
    emulate="this kernel runs no 32-bit programs"
fi
if [ -n "$emulate" ]; then
    [ -n "$qemu" ] || die "32-bit code is to be emulated ($emulate), and no qemu-i386 was given"
    # A binfmt_misc mounted from the machine's own user namespace is the machine's, seen by
    # every program: never register there (its inode number is fixed by the kernel).
    [ "$(readlink /proc/self/ns/user)" != "user:[$kInitialUserNamespace]" ] ||
        die "not in a user namespace of its own: qemu-i386 is not registered for the machine"
    binfmt=/proc/sys/fs/binfmt_misc
    if ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
        echo "32-bit x86 programs cannot run here: $emulate, and the kernel ($(uname -r))" \
            "has no binfmt_misc of a user namespace's own (Linux 6.7 and later)" >&2
        exit "$kCannot"
    fi
    # i386 ELF executables and shared objects; F: the interpreter is opened now, so it
    # is found inside the root too.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qm74-i386:M::$magic:$mask:$qemu:F" >"$binfmt/register" ||
        die "cannot register qemu-i386 in the namespace's binfmt_misc"
fi

# Every serial device node is /dev/null (wine would map them as COM ports by itself).
cover_serial() {
    local dev="$1" node null_id
    null_id=$(stat -L -c '%t:%T' /dev/null)
    shopt -s nullglob
    for node in "$dev"/ttyS* "$dev"/ttyUSB* "$dev"/ttyACM*; do
        mount --bind /dev/null "$node" || die "cannot cover $node"
        [ "$(stat -L -c '%t:%T' "$node")" = "$null_id" ] || die "$node is still a serial device"
    done
    shopt -u nullglob
}

if [ -z "$root" ]; then
    cover_serial /dev
    exec "$@"
fi

# The root sees this machine's devices, its /sys and the folders that hold the caller's
# files; its own system stays its own. What is mounted in those folders later on this side
# (a wine prefix's overlay) is seen in the root too.
for dir in /*; do
    [ -d "$dir" ] && [ ! -L "$dir" ] || continue
    case "${dir#/}" in
        bin | boot | dev | etc | lib | lib32 | lib64 | libx32 | proc | run | sbin | sys | usr | var | lost+found) continue ;;
    esac
    mountpoint -q "$dir" || mount --rbind "$dir" "$dir" || die "cannot bind $dir"
    mount --make-shared "$dir" || die "cannot share $dir"
    mkdir -p "$root$dir"
    mount --rbind "$dir" "$root$dir" || die "cannot bind $dir"
    mount --make-rslave "$root$dir" || die "cannot make $root$dir follow $dir"
done
mount --rbind /dev "$root/dev" || die "cannot bind /dev"
cover_serial "$root/dev"
mount --rbind /sys "$root/sys" 2>/dev/null || true
mount -t proc proc "$root/proc" || die "cannot mount /proc in the root"
readonly rootPath=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
# Runs a command in the root, in the folder it was called in.
inRoot=(chroot "$root" /bin/sh -c 'cd "$1" 2>/dev/null || cd /; shift; exec "$@"' sh)
if [ -z "${wineOnly:-}" ]; then
    exec "${inRoot[@]}" "$(pwd)" env PATH="$rootPath" "$@"
fi

# The root's wine commands, each a small script on this machine's side (in a folder of
# this namespace only) that runs it in the root.
cover_serial /dev
mount -t tmpfs tmpfs "$root/run" || die "cannot mount a tmpfs for the wine commands"
bin="$root/run/qm74-wine"
mkdir "$bin"
for command in "$root"/usr/bin/wine* "$root"/usr/bin/msiexec "$root"/usr/bin/regedit \
    "$root"/usr/bin/regsvr32; do
    [ -e "$command" ] || continue
    name=$(basename "$command")
    {
        echo '#!/bin/bash'
        printf 'exec'
        printf ' %q' "${inRoot[@]}"
        printf ' "$(pwd)" env PATH=%q %q "$@"\n' "$rootPath" "$name"
    } >"$bin/$name"
    chmod +x "$bin/$name"
done
PATH="$bin:$PATH" exec "$@"
