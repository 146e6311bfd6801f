#!/usr/bin/env bash
# The Windows installer under wine, as a user meets it, in one prefix from start to end
# (run through winerun.sh --script, which sets WINEPREFIX):
#
#   msiinstall_test.sh MSI ZIP VERSION NEXT_MSI NEXT_VERSION CLOSER
#
# installs the MSI (msiexec /i /qn), checks the files, the Start menu entry, the entry in
# the list of installed apps and the offer to open CSV files (never as their default), runs the installed qm74.exe (--version, and the window, which
# must keep its settings in %APPDATA%\qm74 and write nothing beside itself), upgrades it to
# NEXT_MSI (the same product, a later version: it replaces the installed one, and the older
# one cannot then be installed over it), removes it (msiexec /x /qn) and checks that nothing
# of it is left while %APPDATA%\qm74 is kept.
# The zip's copy, unpacked into a folder of its own, keeps its settings beside itself.
# CLOSER is qm74-closewindow.exe, which closes the window as a user does.
# One line per finding; status 0 when all held. The window needs a display (xvfb-run).
set -uo pipefail
export LC_ALL=C

readonly kStepSeconds=60   # any one wine command: an install takes about 5 s
readonly kWindowSeconds=60 # the window's first start in a fresh prefix

msi="$1" zip="$2" version="$3" nextMsi="$4" nextVersion="$5" closer="$6"
drive="$WINEPREFIX/drive_c"
# The 32-bit installer (its summary's template "Intel") installs into the 32-bit Program
# Files, on 64-bit Windows "Program Files (x86)", and writes to the registry's 32-bit view.
# On 32-bit Windows (a prefix of 32-bit wine) there is only the one of each.
programFiles="Program Files"
registryView=/reg:64
if msiinfo suminfo "$msi" | grep -q '^Template: Intel;'; then
    registryView=/reg:32
    grep -q '^#arch=win32' "$WINEPREFIX/system.reg" || programFiles="Program Files (x86)"
fi
installed="$drive/$programFiles/QM-74"
installedExe="C:\\$programFiles\\QM-74\\qm74.exe"
failures=0

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
ok() { echo "ok $*"; }
check() { # check DESCRIPTION COMMAND...: holds when the command succeeds
    local what="$1"
    shift
    if "$@"; then ok "$what"; else fail "$what"; fi
}
refute() { # refute DESCRIPTION COMMAND...: holds when the command fails
    local what="$1"
    shift
    if "$@"; then fail "$what"; else ok "$what"; fi
}
step() { timeout --kill-after=5 "$kStepSeconds" "$@"; }
# Every QM-74.lnk wine made: wine puts a per-machine product's Start menu entry into the
# user's Programs folder (its Windows Installer does not follow ALLUSERS there); Windows
# puts it into ProgramData's.
shortcuts() { find "$drive/users" "$drive/ProgramData" -name 'QM-74.lnk' 2>/dev/null; }
# The versions of QM-74 in the list of installed apps, one a line.
listedVersions() {
    step wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s "$registryView" 2>/dev/null |
        tr -d '\r' | awk '/^HKEY/ { name = ""; version = "" }
            $1 == "DisplayName" { name = $3 } $1 == "DisplayVersion" { version = $3 }
            name == "QM-74" && version != "" { print version; name = "" }'
}
listed() { [ -n "$(listedVersions)" ]; }
ourKey() { step wine reg query 'HKLM\Software\QM-74' "$registryView" >/dev/null 2>&1; }
# Offered for CSV files under "Open with"; whether the .csv type's default names it.
openWith() {
    step wine reg query 'HKLM\Software\Classes\.csv\OpenWithProgids' /v QM74.CsvFile "$registryView" >/dev/null 2>&1 &&
        step wine reg query 'HKLM\Software\Classes\Applications\qm74.exe\shell\open\command' /ve "$registryView" \
            2>/dev/null | tr -d '\r' | grep -q 'QM-74\\qm74.exe" "%1"'
}
csvDefaultIsOurs() {
    step wine reg query 'HKLM\Software\Classes\.csv' /ve "$registryView" 2>/dev/null | tr -d '\r' | grep -qi qm74
}

# Starts the window from FOLDER (as the Start menu entry does), waits for its settings file
# SETTINGS, closes the window as a user would (WM_CLOSE) and checks that it ended with 0.
runWindow() { # runWindow WHAT FOLDER EXE SETTINGS
    local what="$1" folder="$2" exe="$3" settings="$4" pid status=0 i
    (cd "$folder" && exec wine "$exe") &
    pid=$!
    for ((i = 0; i < kWindowSeconds * 4; ++i)); do
        [ -s "$settings" ] && break
        sleep 0.25
    done
    check "$what: the window wrote $(basename "$settings") where it belongs" test -s "$settings"
    # The window may come a moment after its settings file: asked again until it is there.
    for ((i = 0; i < kStepSeconds * 4; ++i)); do
        step wine "$closer" && break
        sleep 0.25
    done
    for ((i = 0; i < kStepSeconds * 4; ++i)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.25
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$what: the window did not end after it was closed"
        kill "$pid"
    fi
    wait "$pid" || status=$?
    check "$what: the window ended with status 0 (was $status)" test "$status" -eq 0
}

saved=$(mktemp)
trap 'rm -f "$saved"' EXIT
appdata=$(winepath -u "$(step wine cmd /c echo %APPDATA% | tr -d '\r')")
[ -d "$appdata" ] || { echo "FAIL no %APPDATA% folder ($appdata)"; exit 1; }

check "the installer is per-machine (ALLUSERS=1)" \
    grep -qx $'ALLUSERS\t1' <<<"$(msiinfo export "$msi" Property | tr -d '\r')"

# ---- Install
cp "$msi" "$drive/qm74.msi"
cp "$nextMsi" "$drive/qm74-next.msi"
check "msiexec /i installs" step wine msiexec /i 'C:\qm74.msi' /qn
check "qm74.exe, qm74.com, README.txt and LICENSE.txt in $programFiles\\QM-74" \
    test "$(cd "$installed" 2>/dev/null && ls | tr '\n' ' ')" = "LICENSE.txt README.txt qm74.com qm74.exe "
# What Explorer shows for the program: its icon, its version.
resources=$(x86_64-w64-mingw32-windres -i "$installed/qm74.exe" -O rc 2>/dev/null)
check "qm74.exe carries its icon" grep -q "RT_GROUP_ICON" <<<"$resources"
check "qm74.exe's version resource says ProductVersion $version" \
    grep -q "VALUE \"ProductVersion\", \"$version\"" <<<"$resources"
check "README.txt has Windows line ends" grep -q $'\r$' "$installed/README.txt"
check "a Start menu entry QM-74" test -n "$(shortcuts)"
check "listed among the installed apps as $version" test "$(listedVersions)" = "$version"
check "its registry key (the Start menu entry's)" ourKey
check "offered for CSV files under Open with" openWith
refute "never the default for CSV files" csvDefaultIsOurs

# ---- Run
answer=$(step wine "$installedExe" --version | tr -d '\r')
check "the installed qm74.exe --version says 'qm74 $version' (said '$answer')" \
    test "$answer" = "qm74 $version"
runWindow "installed" "$installed" "$installedExe" "$appdata/qm74/qm74.par"
check "the installed program wrote nothing beside itself" \
    test "$(ls "$installed" | tr '\n' ' ')" = "LICENSE.txt README.txt qm74.com qm74.exe "
cp "$appdata/qm74/qm74.par" "$saved" 2>/dev/null

# ---- Upgrade: the later version replaces this one; the older one is refused over it
check "msiexec /i of version $nextVersion upgrades" step wine msiexec /i 'C:\qm74-next.msi' /qn
check "listed once, as $nextVersion" test "$(listedVersions)" = "$nextVersion"
check "qm74.exe still in $programFiles\\QM-74" test -f "$installed/qm74.exe"
refute "version $version is refused over $nextVersion" \
    step wine msiexec /i 'C:\qm74.msi' /qn
check "still listed once, as $nextVersion" test "$(listedVersions)" = "$nextVersion"

# ---- Remove
check "msiexec /x removes" step wine msiexec /x 'C:\qm74-next.msi' /qn
check "nothing left under $programFiles" test ! -e "$installed"
check "no Start menu entry left" test -z "$(shortcuts)"
refute "no longer listed among the installed apps" listed
refute "no registry key of ours left" ourKey
refute "no longer offered for CSV files" openWith
check "%APPDATA%\\qm74 left alone" cmp -s "$appdata/qm74/qm74.par" "$saved"

# ---- The zip: a copy in a folder of its own keeps its files beside itself
mkdir "$drive/qm74-copy"
(cd "$drive/qm74-copy" && cmake -E tar xf "$zip")
check "the zip holds qm74.exe, qm74.com, README.txt and LICENSE.txt" \
    test "$(ls "$drive/qm74-copy" | tr '\n' ' ')" = "LICENSE.txt README.txt qm74.com qm74.exe "
rm -rf "${appdata:?}/qm74"
runWindow "copy from the zip" "$drive" 'C:\qm74-copy\qm74.exe' "$drive/qm74-copy/qm74.par"
check "the copy wrote nothing into %APPDATA%" test ! -e "$appdata/qm74"

[ "$failures" -eq 0 ]
