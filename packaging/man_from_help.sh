#!/usr/bin/env bash
# Writes a program's man page from its --help, so that the page lists exactly
# the options the program takes, plus hand-written sections from a file.
#
#   man_from_help.sh PROGRAM NAME SUMMARY SECTIONS OUTPUT
#
# PROGRAM is run with --help and --version. SECTIONS holds roff text that
# follows the options (EXIT STATUS, EXAMPLES, ...). Reads the help layout of
# CLI11 and of QCommandLineParser: description paragraphs, a "Usage:" line,
# "Options:" with one option a line ("  -x, --long VALUE   what it does",
# wrapped lines indented further), then closing paragraphs (NOTES).
set -euo pipefail
program=$1 name=$2 summary=$3 sections=$4 output=$5
help=$("$program" --help)
version=$("$program" --version)
{
    printf '.TH %s 1 "" "%s" "User Commands"\n' "${name^^}" "$version"
    printf '.SH NAME\n%s \\- %s\n' "$name" "$summary"
    printf '.SH SYNOPSIS\n.B %s\n[\\fIOPTIONS\\fR]\n' "$name"
    awk '
    # roff: a backslash is \e, a minus sign \-, and a line must not start with a dot.
    function roff(text) {
        gsub(/\\/, "\\e", text); gsub(/-/, "\\-", text); sub(/^[.\047]/, "\\\\\\&&", text)
        return text
    }
    # A paragraph of prose; .PP between two of them.
    function flush() {
        if (para == "") return
        if (part == "closing" && !notes++) { print ".SH NOTES"; paras = 0 }
        if (paras++) print ".PP"
        print roff(para); para = ""
    }
    BEGIN { part = "description"; print ".SH DESCRIPTION" }
    { match($0, /^ */); indent = RLENGTH; line = substr($0, indent + 1) }
    /^Usage:/ { next }
    /^Options:/ { flush(); part = "options"; print ".SH OPTIONS"; next }
    part == "options" && indent >= 1 && indent <= 6 && line ~ /^-/ {
        flags = line; text = ""
        if (match(line, /   */)) { flags = substr(line, 1, RSTART - 1); text = substr(line, RSTART + RLENGTH) }
        printf ".TP\n\\fB%s\\fR\n", roff(flags)
        if (text != "") print roff(text)
        next
    }
    part == "options" && indent > 6 { print roff(line); next }
    part == "options" && line == "" { part = "closing"; next }
    line == "" { flush(); next }
    { para = para (para == "" ? "" : " ") line }
    END { flush() }' <<<"$help"
    cat "$sections"
} >"$output"
