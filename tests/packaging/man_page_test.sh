#!/usr/bin/env bash
# Every option a program's --help lists is in its man page, and the man page
# lists no option the program does not take.
#   man_page_test.sh PROGRAM MAN_PAGE
set -euo pipefail
program=$1 page=$2
options() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
in_help=$("$program" --help | sed -n '/^Options:/,$p' | grep '^ \{1,6\}-' | options)
# roff writes a minus sign as \-; option names are bold after .TP.
in_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | grep -A1 '^\.TP' | sed 's/\\-/-/g' | options)
[ -n "$in_help" ] || { echo "no options found in $program --help"; exit 1; }
if [ "$in_help" != "$in_page" ]; then
    echo "$page and $program --help list different options:"
    diff <(echo "$in_help") <(echo "$in_page") || true
    exit 1
fi
# man itself must read the page without complaint.
if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "man warns about $page:"; echo "$warnings"; exit 1; }
fi
echo "$page lists the $(echo "$in_help" | wc -l) options of $program --help"
