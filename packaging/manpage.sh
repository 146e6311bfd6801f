#!/usr/bin/env bash
# Writes a program's manual page, gzipped, from its own --help, so that the page says
# what the program says and an option added to --help reaches the page by itself.
#
#   manpage.sh OUT.gz PROGRAM SUMMARY VERSION DATE [TITLE ARGUMENT...]...
#
# The first line of `PROGRAM --help` ("Usage: ...") and the indented lines that continue
# it are the synopsis, the rest the description. Each further TITLE with its arguments ("--log --help") adds a section
# holding what the program prints for those arguments. The folder the build-tree program
# names as its data folder is written as the installed program's, ~/.config/qm74.
set -euo pipefail

out=$1 program=$2 summary=$3 version=$4 date=$5
shift 5
name=$(basename "$program")
bindir=$(cd "$(dirname "$program")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the program with a home of its own, so that no folder of the builder shows.
help_of() {
    local text
    text=$(env -u XDG_CONFIG_HOME HOME="$scratch/home" "$program" "$@")
    text=${text//"$bindir"/"~/.config/qm74"}
    text=${text//"$scratch/home/.config/qm74"/"~/.config/qm74"}
    text=${text//"$scratch/home"/"~"}
    printf '%s\n' "$text"
}

# Roff for text shown as it stands: backslashes and minus signs escaped, a line that
# begins with a control character protected.
verbatim() {
    sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

{
    help=$(help_of --help)
    upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]' | sed 's/-/\\-/g')
    printf '.TH %s 1 "%s" "%s %s" "User Commands"\n' "$upper" "$date" "$name" "$version"
    printf '.SH NAME\n%s \\- %s\n' "$(printf '%s' "$name" | verbatim)" "$summary"
    printf '.SH SYNOPSIS\n.nf\n'
    usage=$(printf '%s\n' "$help" | awk 'NR == 1 || (go && /^ /) { print; next } { go = 0 }' go=1)
    lines=$(printf '%s\n' "$usage" | wc -l)
    printf '%s\n' "$usage" | sed -e 's/^Usage: //' -e 's/^       //' | verbatim
    printf '.fi\n.SH DESCRIPTION\n.nf\n'
    printf '%s\n' "$help" | tail -n +$((lines + 1)) | verbatim
    printf '.fi\n'
    while [ $# -gt 0 ]; do
        title=$1
        shift
        args=()
        while [ $# -gt 0 ] && [[ $1 == -* ]]; do
            args+=("$1")
            shift
        done
        printf '.SH "%s"\n.nf\n' "$title"
        help_of "${args[@]}" | verbatim
        printf '.fi\n'
    done
} | gzip -9n >"$out"
