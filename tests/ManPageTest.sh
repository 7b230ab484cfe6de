#!/usr/bin/env bash
# Checks a program's manual page against the program:
#   ManPageTest.sh PROGRAM PAGE [COMPLETION]
# The page renders without a warning from groff, and names every option that
# PROGRAM --help lists; so does the bash completion script when one is given.
# The page may name more (options still to come, Qt's own).
set -euo pipefail
program=$1 page=$2 completion=${3:-}
fail() { echo "FAIL: $*" >&2; exit 1; }

warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"

help=$("$program" --help) || fail "$program --help failed"
# Option lines start with blanks and a dash; their first column lists the
# option's names, "-h,--help" (CLI11) or "-h, --help" (Qt), then its value.
options=$(printf '%s\n' "$help" | sed -n 's/^ \{1,\}\(-[^ ,]*\(, \{0,1\}-[^ ,]*\)*\).*/\1/p' |
          tr ',' '\n' | sed 's/^ *//' | grep '^-' | sort -u)
[ -n "$options" ] || fail "no option found in $program --help:"$'\n'"$help"

# Plain text on lines too long to break, without hyphenation, so that an
# option is never split.
text=$(groff -man -Tascii -rLL=1000n -rHY=0 -P-cbou "$page" 2>/dev/null)
missing=()
for option in $options; do
    # The whole option: --help is not found in --help-all. Read from a here
    # string, not a pipe, whose writer grep's early exit could end with
    # SIGPIPE, which pipefail would report as a missing option.
    grep -Eq -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" <<< "$text" || missing+=("$option")
done
[ ${#missing[@]} -eq 0 ] || fail "$page does not name ${missing[*]} of $program --help"

if [ -n "$completion" ]; then
    missing=()
    for option in $options; do
        grep -Eq -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" "$completion" || missing+=("$option")
    done
    [ ${#missing[@]} -eq 0 ] || fail "$completion does not complete ${missing[*]} of $program --help"
fi
echo "PASS: $page names" $options
