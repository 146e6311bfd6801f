#!/usr/bin/env bash
# qm74.exe --ports, --link and --unlink under wine, as a console sees them: the lines on
# standard output and error and the exit status; so too --watch where it opens no window.
# Wine's system lists no serial port, so every button leads to no such port here.
#
#   portcommands.sh QM74_EXE RUNNER [RUNNER ARGS...]
set -uo pipefail
exe="$1"
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy in a folder of its own: its data folder (ports.txt) is that folder.
cp "$exe" "$work/qm74.exe"
failures=0

# expect STATUS STDOUT STDERR -- ARGS...
expect() {
    local status="$1" out="$2" err="$3"
    shift 4
    "$@" >"$work/out" 2>"$work/err" </dev/null
    local got=$?
    # wine may end a line a program wrote with CR LF; the program writes LF.
    local gotOut gotErr
    gotOut=$(tr -d '\r' <"$work/out")
    gotErr=$(tr -d '\r' <"$work/err" | grep -v '^winerun:')
    if [ "$got" != "$status" ] || [ "$gotOut" != "$out" ] || [ "$gotErr" != "$err" ]; then
        echo "FAIL qm74 ${*:${#run[@]}+1}: status $got (want $status)"
        echo "  stdout: $gotOut"
        echo "  want:   $out"
        echo "  stderr: $gotErr"
        echo "  want:   $err"
        failures=$((failures + 1))
    else
        echo "ok qm74 ${*:${#run[@]}+1}: status $got"
    fi
}

run=("$@" -- "$work/qm74.exe")
none=$(for n in 1 2 3 4 5 6 7; do echo "COM$n → COM$n (itself): no such port"; done)

expect 0 "$none" "" -- "${run[@]}" --ports
expect 2 "" "qm74: COM8 is beyond COM7: the buttons are COM1 to COM7" -- "${run[@]}" --link COM8 COM12
expect 2 "" "qm74: 'ttyUSB0' is not a port name (COMn or \\\\.\\COMn)" -- "${run[@]}" --link COM1 ttyUSB0
expect 2 "" "qm74: COM12: no such port (qm74 --ports lists the ports present)" -- "${run[@]}" --link COM1 '\\.\COM12'
[ ! -e "$work/ports.txt" ] || { echo "FAIL a refused --link wrote ports.txt"; failures=$((failures + 1)); }

printf 'COM1=COM12\r\nCOM2=COM9\r\n' >"$work/ports.txt"
mapped=$(printf 'COM1 → COM12: no such port\nCOM2 → COM9: no such port\n'
    for n in 3 4 5 6 7; do echo "COM$n → COM$n (itself): no such port"; done)
expect 0 "$mapped" "" -- "${run[@]}" --ports
expect 0 "COM1 → COM1 (itself): no such port" "" -- "${run[@]}" --unlink COM1
if grep -q '^COM1=' "$work/ports.txt" || ! grep -q '^COM2=COM9' "$work/ports.txt"; then
    echo "FAIL --unlink COM1 left: $(cat "$work/ports.txt")"
    failures=$((failures + 1))
fi
printf 'COM1=COM12\r\nCOM1 to COM3\r\n' >"$work/ports.txt"
expect 1 "" "qm74: ports.txt line 2 'COM1 to COM3': not BUTTON=PORT, for example COM1=COM12; correct or remove that line first" \
    -- "${run[@]}" --unlink COM1

# --watch answered before any window: the port commands take every word after them.
expect 2 "" "qm74: --watch needs a URL: --watch mqtts://[user@]host/lab/bench3" -- "${run[@]}" --watch
expect 2 "" "qm74: --watch goes alone, with --mqtt-ca and --mqtt-password-file at most" \
    -- "${run[@]}" --watch mqtt://broker/lab/b1 --mqtt mqtt://broker/lab/b2
expect 2 "" "qm74: '--watch' is one argument too many: --ports" -- "${run[@]}" --ports --watch mqtt://broker/lab/b1

# helpSays TEXT: the help names the data folder and why it is that one.
helpSays() {
    "${run[@]}" --help >"$work/out" 2>/dev/null </dev/null
    if tr -d '\r' <"$work/out" | grep -qF "$1"; then
        echo "ok qm74 --help says: $1"
    else
        echo "FAIL qm74 --help does not say: $1"
        tr -d '\r' <"$work/out"
        failures=$((failures + 1))
    fi
}
helpSays "(beside qm74.exe: its folder is yours and no one else may change it)"
# Wine shows a folder's write bit for others as write rights of Everyone.
chmod 0777 "$work"
helpSays "(the folder of qm74.exe is not used: others may write in it)"
chmod 0700 "$work"

[ "$failures" -eq 0 ]
