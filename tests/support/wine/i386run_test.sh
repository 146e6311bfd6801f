#!/usr/bin/env bash
# What scripts/i386-run.sh promises for a command in the i386 root: 32-bit programs run
# (by the kernel or, with QM74_I386_EMULATE=1, by qemu-user), every serial device node is
# /dev/null, the caller's pseudo-terminals and folders are there, and nothing the command
# started outlives it; emulated, qemu-i386 is registered only for the namespace. One line
# per finding; status 0 when all held, 77 when 32-bit programs cannot run here.
#
#   i386run_test.sh
set -uo pipefail
repo="$(realpath "$(dirname "$0")/../../..")"
i386=$(bash "$repo/scripts/i386-root.sh" --cached) ||
    { echo "FAIL no i386 root: make it with scripts/i386-root.sh"; exit 1; }
{ read -r root && read -r qemu; } <<<"$i386"
run=(bash "$repo/scripts/i386-run.sh" --root "$root" --qemu "$qemu" --)
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
ok() { echo "ok $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$("${run[@]}" sh -c 'dpkg --print-architecture; /usr/bin/true && echo ran')
status=$?
[ "$status" -eq 77 ] && exit 77
if [ "$out" = $'i386\nran' ]; then ok "an i386 program ran in the root"; else fail "no i386 program ran: $out"; fi

# Every serial device node is the null device there (character device 1:3).
nodes=$("${run[@]}" sh -c 'for n in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    [ -e "$n" ] && echo "$n $(stat -L -c %t:%T "$n")"; done')
if [ -z "$(grep -v ' 1:3$' <<<"$nodes")" ]; then
    ok "every serial device node is /dev/null ($(wc -l <<<"$nodes") nodes)"
else
    fail "serial device nodes that are not /dev/null: $(grep -v ' 1:3$' <<<"$nodes")"
fi

# A pseudo-terminal and a file made here are reachable there.
exec 3<>/dev/ptmx
pty=/dev/pts/$(sed -n 's/^tty-index:[[:space:]]*//p' "/proc/$$/fdinfo/3")
echo here >"$work/file"
if "${run[@]}" sh -c "test -c '$pty' && test \"\$(cat '$work/file')\" = here"; then
    ok "the caller's /dev/pts and folders are there"
else
    fail "the caller's /dev/pts ($pty) or $work are not there"
fi
exec 3>&-

# A program left running in the background ends with the command.
marker="qm74-i386run-$$"
"${run[@]}" bash -c "(exec -a $marker sleep 300) >/dev/null 2>&1 &"
sleep 0.5
if pgrep -f "$marker" >/dev/null; then
    fail "a program the command left running outlived it"
    kill $(pgrep -f "$marker")
else
    ok "nothing the command started outlived it"
fi

# Emulated, qemu-i386 is registered in the namespace's own binfmt_misc alone: the machine's
# (looked at from a mount namespace of this test's own) never holds it, and the program
# the kernel started is qemu.
if [ "$(id -u)" -eq 0 ]; then
    machineEntry() {
        unshare --mount --propagation private -- sh -c \
            'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null ||
                mountpoint -q /proc/sys/fs/binfmt_misc || exit 0
             ls /proc/sys/fs/binfmt_misc' | grep -x 'qm74-i386'
    }
    marker="qm74-i386emu-$$"
    QM74_I386_EMULATE=1 "${run[@]}" bash -c "exec -a $marker sleep 3" &
    emulated=$!
    runner=""
    for _ in $(seq 1 100); do
        for pid in $(pgrep -f "$marker"); do
            case "$(readlink "/proc/$pid/exe")" in */qemu-i386) runner=qemu-i386 ;; esac
        done
        [ -n "$runner" ] && break
        sleep 0.05
    done
    if machineEntry >/dev/null; then
        fail "qemu-i386 is registered in the machine's binfmt_misc"
    else
        ok "the machine's binfmt_misc holds no qemu-i386"
    fi
    if [ -n "$runner" ]; then
        ok "the emulated program ran under qemu-i386"
    else
        fail "no process of the emulated run was qemu-i386"
    fi
    wait "$emulated" || fail "the emulated run failed"

    # Never registered from the machine's own user namespace, even when asked to.
    status=0
    QM74_I386_EMULATE=1 unshare --mount --propagation private -- \
        bash "$repo/scripts/i386-run.sh" --stage inner --qemu "$qemu" -- true 2>/dev/null ||
        status=$?
    if [ "$status" -eq 125 ] && ! machineEntry >/dev/null; then
        ok "from the machine's user namespace nothing is registered"
    else
        fail "from the machine's user namespace: status $status, entry $(machineEntry)"
    fi
fi

[ "$failures" -eq 0 ]
