#!/usr/bin/env bash
# The Windows programs run on Windows 7 SP1 and later: every function they import is on
# the list of functions they may import, and its oldest Windows is 7 or older; and the
# Windows version their header asks for (the subsystem's) is 6.1, Windows 7's, or older.
#
#   windowsimports_test.sh OBJDUMP LIST PROGRAM...
#
# LIST holds one import a line, "dll!function oldest-windows" (the DLL in lower case; the
# oldest Windows one of 2000, xp, vista, 7, 8, 8.1, 10); # starts a comment. A new import
# is looked up once and added there; one newer than Windows 7 is looked up at run time
# (GetProcAddress) with a fallback instead. One line per finding; status 0 when all held.
set -uo pipefail
export LC_ALL=C

objdump="$1" list="$2"
shift 2
readonly kNewest=7
# Windows versions in the order they came out.
declare -A kVersions=([2000]=1 [xp]=2 [vista]=3 [7]=4 [8]=5 [8.1]=6 [10]=7)

declare -A oldest
while read -r name version _; do
    [ -z "$name" ] && continue
    if [ -z "${kVersions[$version]:-}" ]; then
        echo "FAIL the list names $name for Windows '$version', which is none of ${!kVersions[*]}"
        exit 1
    fi
    oldest[$name]=$version
done < <(sed 's/#.*//' "$list")

# The imports by name, from the import tables objdump prints: "\tDLL Name: X" heads each
# DLL's functions, "\t<address>\t <hint>  <name>" each function.
imports() {
    "$objdump" -p "$1" | awk '/^\tDLL Name:/ { dll = tolower($3); next } /^$/ { dll = "" }
        dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print dll "!" $NF }' | sort -u
}

# The subsystem version in the program's header as one number, 601 for 6.1.
subsystemVersion() {
    "$objdump" -p "$1" | awk '$1 == "MajorSubsystemVersion" { major = $2 }
        $1 == "MinorSubsystemVersion" { minor = $2 } END { print major * 100 + minor }'
}
readonly kWindows7Subsystem=601

failures=0
for program in "$@"; do
    found=$(imports "$program")
    before=$failures
    subsystem=$(subsystemVersion "$program")
    if [ "$subsystem" -gt "$kWindows7Subsystem" ]; then
        echo "FAIL $(basename "$program") asks for Windows $((subsystem / 100)).$((subsystem % 100)) in its header"
        failures=$((failures + 1))
    fi
    if [ -z "$found" ]; then
        echo "FAIL no imports read from $program"
        failures=$((failures + 1))
        continue
    fi
    while read -r name; do
        version=${oldest[$name]:-}
        if [ -z "$version" ]; then
            echo "FAIL $(basename "$program") imports $name, which is not on the list"
            failures=$((failures + 1))
        elif [ "${kVersions[$version]}" -gt "${kVersions[$kNewest]}" ]; then
            echo "FAIL $(basename "$program") imports $name, which Windows has only since $version"
            failures=$((failures + 1))
        fi
    done <<<"$found"
    [ "$failures" -eq "$before" ] &&
        echo "ok $(basename "$program"): $(wc -l <<<"$found") imports, none newer than Windows $kNewest"
done
[ "$failures" -eq 0 ]
