#!/usr/bin/env bash
# What scripts/i386-run.sh promises for a command in the i386 root: 32-bit programs run
# (by the kernel or, with QM74_I386_EMULATE=1, by qemu-user), every serial device node is
# /dev/null, the caller's pseudo-terminals and folders are there, and nothing the command
# started outlives it. One line per finding; status 0 when all held, 77 when 32-bit
# programs cannot run here.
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

[ "$failures" -eq 0 ]
