#!/usr/bin/env bash
# Runs a Windows program under wine, kept away from this machine's serial ports:
#
#   winerun.sh [--cache DIR] [--timeout SECONDS] [--com COMn=DEVICE]... [--x86] [--] PROGRAM [ARGS...]
#   winerun.sh [options] --script SCRIPT [ARGS...]
#
# With --script, SCRIPT is a bash script run in the prepared prefix instead of a Windows
# program (WINEPREFIX set): a sequence of wine commands that share one prefix, such as an
# install, a run and a removal. Everything below holds for it as for a program.
#
# A 32-bit program (or --x86) runs under the 32-bit wine of the i386 Debian root that
# scripts/i386-root.sh makes once per machine, through scripts/i386-run.sh: in a user
# namespace of its own, its i386 code run by the kernel or, where the kernel cannot, by
# qemu-user (always with QM74_I386_EMULATE=1). Where neither can, the run is skipped:
# status 77 and one line saying why. All below holds for it too.
#
# - in a private mount namespace (unshare -m, as root) in which every serial device node
#   (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*) has /dev/null mounted over it; checked before
#   wine starts, else the run is refused;
# - in a prefix of its own in a temporary folder: a template prefix made once (wineboot -i,
#   about 20 s) in the cache folder (default: $QM74_WINE_CACHE, else /tmp/qm74-wine-cache)
#   with an overlay over it (a run's writes land in its own folder; the template is 700 MB);
# - with COM1..COM16 hidden in HKLM\Software\Wine\Ports except the ones asked for with
#   --com, written before the program starts, and the prefix's COM links checked to be
#   exactly those;
# - under a deadline (--timeout, default 120 s): then status 124;
# - afterwards the prefix's wineserver is ended and the prefix removed; in a process
#   namespace of its own, so that a runner killed outright takes every wine process along.
#
# The program's exit status is passed through. 125 means the runner itself could not set
# up a safe run (and says why on stderr). A program that opens a window needs a display
# from the caller (xvfb-run); console programs run without one.
set -euo pipefail

readonly kRefused=125
readonly kComPorts=16
readonly kSetupTimeout=300  # wineboot -i of a fresh prefix takes about 20 s

die() {
    echo "winerun: $*" >&2
    exit "$kRefused"
}

cache="${QM74_WINE_CACHE:-/tmp/qm74-wine-cache}"
timeout=120
coms=()
while [ $# -gt 0 ]; do
    case "$1" in
        --cache) cache="$2"; shift 2 ;;
        --timeout) timeout="$2"; shift 2 ;;
        --com)
            [[ "$2" =~ ^COM([1-9]|1[0-6])=/.+$ ]] || die "--com wants COMn=/device, n 1..16: $2"
            coms+=("$2"); shift 2 ;;
        --script) script=1; shift ;;
        --x86) x86=1; shift ;;
        --inside) inside=1; shift ;;
        --) shift; break ;;
        -*) die "unknown option $1" ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || die "no program given"

export WINEDEBUG=-all
# No Mono or Gecko installation dialogs: the programs are native.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY

# Whether a program is a 32-bit (i386) Windows program: the machine field of its PE header.
is_pe32() {
    local at
    [ -f "$1" ] || return 1
    at=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
    [ -n "$at" ] && [ "$(od -An -t x2 -j $((at + 4)) -N 2 "$1" | tr -d ' ')" = 014c ]
}

if [ -z "${inside:-}" ]; then
    mkdir -p "$cache"
    args=(--cache "$(realpath "$cache")" --timeout "$timeout")
    for c in "${coms[@]}"; do args+=(--com "$c"); done
    [ -n "${script:-}" ] && args+=(--script)
    [ -z "${script:-}" ] && is_pe32 "$1" && x86=1
    # The namespace is told which one it must not be, to check that it is another.
    QM74_WINERUN_OUTER_NS="$(readlink /proc/self/ns/mnt)"
    export QM74_WINERUN_OUTER_NS
    if [ -n "${x86:-}" ]; then
        repo="$(realpath "$(dirname "$0")/../../..")"
        i386=$(bash "$repo/scripts/i386-root.sh" --cached) ||
            die "no i386 root with 32-bit wine: make it with scripts/i386-root.sh (once per machine)"
        { read -r root && read -r qemu; } <<<"$i386"
        exec bash "$repo/scripts/i386-run.sh" --root "$root" --qemu "$qemu" --wine-only -- \
            "$0" --inside --x86 "${args[@]}" -- "$@"
    fi
    [ "$(id -u)" -eq 0 ] || die "needs root for a private mount namespace (unshare -m)"
    # The run gets a process namespace too: when it ends, however it ends (a runner killed
    # with SIGKILL included), every process of it ends, the wineserver that wine starts
    # detached from its caller among them.
    unshare --mount --propagation private --pid --fork --kill-child --mount-proc -- \
        "$0" --inside "${args[@]}" -- "$@" &
    child=$!
    # unshare ignores TERM while it waits: a stop goes to the run inside, which cleans up.
    trap 'kill -TERM $(pgrep -P "$child") 2>/dev/null' TERM INT HUP
    set +e
    wait "$child"
    status=$?
    while kill -0 "$child" 2>/dev/null; do
        wait "$child"
        status=$?
    done
    exit "$status"
fi

# ---- Inside the private mount namespace from here on.

[ "$(readlink /proc/self/ns/mnt)" != "${QM74_WINERUN_OUTER_NS:-}" ] ||
    die "not in a mount namespace of its own"

# Wine maps each serial device it finds to a COM port by itself (COM1 -> /dev/ttyS0, on
# these machines the system console). Here every such node is /dev/null.
null_id=$(stat -L -c '%t:%T' /dev/null)
shopt -s nullglob
for node in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    mount --bind /dev/null "$node" || die "cannot cover $node"
done
for node in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    [ "$(stat -L -c '%t:%T' "$node")" = "$null_id" ] || die "$node is still a serial device"
done
shopt -u nullglob

# The covered nodes, to tell the links wine makes to them by itself (harmless here).
covered() {
    local target="$1"
    [[ "$target" =~ ^/dev/tty(S|USB|ACM)[0-9]+$ ]] && [ -e "$target" ] &&
        [ "$(stat -L -c '%t:%T' "$target")" = "$null_id" ]
}

# The template: made once per wine version, under a lock so that parallel runs share it.
# All of COM1..COM16 are hidden in it; a run maps its own ports into its copy.
template="$cache/prefix-$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' '_')${x86:+-i386}"
exec 9>"$cache/lock"
flock 9
if [ ! -e "$template/.ready" ]; then
    rm -rf "$template"
    mkdir -p "$template"
    started=$(date +%s%N)
    WINEPREFIX="$template" timeout "$kSetupTimeout" wineboot -i >/dev/null 2>&1 ||
        die "wineboot -i failed for the template prefix"
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        for n in $(seq 1 "$kComPorts"); do printf '"COM%s"=""\r\n' "$n"; done
    } >"$template/drive_c/ports.reg"
    WINEPREFIX="$template" timeout "$kSetupTimeout" wine regedit /S 'C:\ports.reg' ||
        die "regedit failed in the template prefix"
    rm -f "$template/drive_c/ports.reg"
    WINEPREFIX="$template" timeout 60 wineserver -k -w 2>/dev/null || true
    echo "winerun: template prefix made in $((($(date +%s%N) - started) / 1000000)) ms" >&2
    touch "$template/.ready"
fi
flock -u 9
exec 9>&-

# The run's own prefix: the template under an overlay whose changes go to a temporary
# folder (only in this namespace), or a plain copy where overlays cannot be mounted.
work=$(mktemp -d "${TMPDIR:-/tmp}/qm74-wine-XXXXXX")
prefix="$work/prefix"
cleanup() {
    WINEPREFIX="$prefix" timeout 60 wineserver -k -w 2>/dev/null || true
    mountpoint -q "$prefix" && umount "$prefix"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
mkdir "$prefix" "$work/changes" "$work/overlay-work"
if ! mount -t overlay overlay -o "lowerdir=$template,upperdir=$work/changes,workdir=$work/overlay-work" \
    "$prefix" 2>/dev/null; then
    cp -a "$template/." "$prefix/"
fi

# The port each of COM1..COM16 leads to in this run, "" for a hidden one.
mapped() {
    local c
    for c in "${coms[@]}"; do
        [ "${c%%=*}" = "$1" ] && echo "${c#*=}" && return
    done
    echo ""
}

# The mapping goes straight into the copy's registry file, before any wine process of this
# prefix has started; wine's mount manager makes the COM links from it at the start.
awk -v map="$(for n in $(seq 1 "$kComPorts"); do echo "COM$n=$(mapped "COM$n")"; done)" '
    BEGIN { n = split(map, lines, "\n"); for (i = 1; i <= n; i++) { eq = index(lines[i], "=");
            value[substr(lines[i], 1, eq - 1)] = substr(lines[i], eq + 1) } }
    /^\[/ { inPorts = ($0 ~ /^\[Software\\\\Wine\\\\Ports\]/) }
    inPorts && match($0, /^"COM[0-9]+"=/) { name = substr($0, 2, RLENGTH - 3)
        if (name in value) { gsub(/\\/, "\\\\", value[name]); $0 = "\"" name "\"=\"" value[name] "\"" } }
    { print }' "$template/system.reg" >"$work/system.reg"
mv "$work/system.reg" "$prefix/system.reg"
# Checked in the file wine will read: each of COM1..COM16 exactly once, with its value.
expected=$(for n in $(seq 1 "$kComPorts"); do echo "\"COM$n\"=\"$(mapped "COM$n")\""; done | sort)
found=$(awk '/^\[/ { p = ($0 ~ /^\[Software\\\\Wine\\\\Ports\]/) } p && /^"COM[0-9]+"=/' \
    "$prefix/system.reg" | sort)
[ "$found" = "$expected" ] || die "the ports in the prefix are not COM1..COM16 as asked: $found"
rm -f "$prefix"/dosdevices/com*

# Afterwards every COM link wine made must be a port asked for or lead to a covered node.
check_links() {
    local link name target
    shopt -s nullglob
    for link in "$prefix"/dosdevices/com*; do
        name=$(basename "$link")
        target=$(readlink "$link")
        if [ "${name:3}" -le "$kComPorts" ] && [ "$target" = "$(mapped "${name^^}")" ]; then
            continue
        fi
        covered "$target" || die "$name led to $target, which was neither asked for nor covered"
    done
    shopt -u nullglob
}

program="$1"
shift
runner=(wine "$program")
[ -n "${script:-}" ] && runner=(bash "$program")
# Waited for in the background (keeping the caller's input), so that a stop for the runner
# is taken at once rather than when the program ends.
WINEPREFIX="$prefix" timeout --kill-after=5 "$timeout" "${runner[@]}" "$@" <&0 &
running=$!
trap 'kill -TERM "$running" 2>/dev/null; exit 143' TERM INT HUP
set +e
wait "$running"
status=$?
set -e
WINEPREFIX="$prefix" timeout 60 wineserver -k -w 2>/dev/null || true
check_links
exit "$status"
