#!/usr/bin/env bash
# The soak tests' long runs: the window for many sweeps, the log over many made-up days and,
# with a Windows build, the Windows log over as many under wine and qm74.exe under wine for
# many pictures. Each prints its sweeps, samples, pictures, the bench time they stand for,
# and what the process held at the start, after the warm-up and at the end; each fails as
# its test does when a count grows.
#
#   bench/soak_bench.sh [-s SWEEPS] [-d DAYS] [-p PICTURES] LINUX_BUILD [WINDOWS_BUILD]
#
# Defaults: 1000 sweeps (17 hours of bench time), 20 made-up days, 400 pictures. The
# Windows runs need the Linux build configured with -DQM74_WINDOWS_BUILD and root
# (winerun.sh's private mount namespace); the window's starts its own X server.
set -euo pipefail

sweeps=1000
days=20
pictures=400
usage="usage: $0 [-s SWEEPS] [-d DAYS] [-p PICTURES] LINUX_BUILD [WINDOWS_BUILD]"
while getopts "s:d:p:" opt; do
    case $opt in
        s) sweeps=$OPTARG ;;
        d) days=$OPTARG ;;
        p) pictures=$OPTARG ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
build=$(cd "$1" && pwd)

status=0
echo "== the window, $sweeps sweeps"
QT_QPA_PLATFORM=offscreen QM74_SOAK_SWEEPS=$sweeps "$build/tests/app/soak_tests" || status=1
echo "== the log, $days made-up days"
QM74_SOAK_DAYS=$days "$build/tests/logging/logsoak_tests" \
    --gtest_filter=LogSoak.DayFilesAndABrokerAwayAndBackHoldNoMore || status=1
if [ $# -ge 2 ]; then
    echo "== the log under wine (qm74-logsoak.exe), $days made-up days"
    QM74_WINDOWS_BUILD=$(cd "$2" && pwd) QM74_SOAK_DAYS=$days "$build/tests/logging/logsoak_tests" \
        --gtest_filter=LogSoak.UnderWineDayFilesAndABrokerAwayAndBackHoldNoMore || status=1
    echo "== qm74.exe under wine, $pictures pictures"
    QT_QPA_PLATFORM=offscreen QM74_WINDOWS_BUILD=$(cd "$2" && pwd) QM74_SOAK_PICTURES=$pictures \
        QM74_SOAK_PAGES=$((pictures / 2)) "$build/tests/app/windowsexe_tests" \
        --gtest_filter=WindowsProgram.SoakHoldsNoMoreUnderWine || status=1
fi
exit $status
