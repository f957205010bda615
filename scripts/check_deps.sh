#!/usr/bin/env bash
# Checks that scripts/deps.sh names every Debian package the build used, so
# that the README's commands work on a fresh Debian 12 and not only on a
# machine where the missing package happens to be installed already.
#
#   bash scripts/check_deps.sh [BUILD_DIR] [--packages FILE]
#
# It collects the files outside the source and build trees that the build in
# BUILD_DIR (default build/release) read or loads:
#   - the CMake files that configuring read (CMake's file API, cmakeFiles-v1),
#   - the compiler and the tools and libraries CMake found (CMakeCache.txt),
#   - the headers in Ninja's dependency log (ninja -t deps),
#   - the shared libraries of every program built there (ldd),
# maps each to the package that owns it (one dpkg -S) and fails, naming file
# and package, when that package is neither listed in deps.sh nor pulled in
# by the listed ones and the base system through Depends and Pre-Depends
# (apt-cache depends --recurse; Recommends and Suggests do not count, as
# deps.sh installs without them). Of alternatives "a | b" only the first that
# is a real package counts, as apt would install that one; a virtual package
# counts as any of its providers. Files in /usr/local fail too: no package
# brings them. --packages FILE checks the list in FILE (one a line) instead
# of deps.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=build/release
list_file=
while (($#)); do
    case $1 in
    --packages) list_file=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) build=$1; shift ;;
    esac
done
[ -f "$build/CMakeCache.txt" ] || { echo "check_deps: no configured build in $build" >&2; exit 2; }
build=$(realpath "$build")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- the package list -----------------------------------------------------
list_name=scripts/deps.sh
if [ -n "$list_file" ]; then
    list_name=$list_file
    grep -v '^\s*\(#\|$\)' "$list_file" >"$work/listed"
else
    bash scripts/deps.sh --list >"$work/listed"
fi
# The base system of a fresh machine: Essential and Priority required.
dpkg-query -W -f='${Package} ${Priority} ${Essential}\n' |
    awk '$2 == "required" || $3 == "yes" { print $1 }' >"$work/base"

# --- the files the build used, as "path<TAB>how it was used" ----------------
# CMake writes the file API's reply only where the query was there before it
# configured; the first time, configure once more (seconds: nothing changed).
query=$build/.cmake/api/v1/query/cmakeFiles-v1
reply_of() { ls -t "$build"/.cmake/api/v1/reply/cmakeFiles-v1-*.json 2>/dev/null | head -n 1; }
if [ ! -e "$query" ] || [ -z "$(reply_of)" ] || [ "$build/CMakeCache.txt" -nt "$(reply_of)" ]; then
    mkdir -p "$(dirname "$query")" && : >"$query"
    cmake "$build" >/dev/null
fi
{
    grep -o '"path" : "/[^"]*"' "$(reply_of)" | sed 's/^"path" : "\(.*\)"$/\1\tread by CMake while configuring/'
    # The compiler and the programs CMake found; libraries it found count only
    # where something links them (FindOpenGL, say, looks for more than we use).
    sed -n 's/^\(CMAKE_[A-Z_]*\|[A-Za-z0-9_]*_EXECUTABLE\):FILEPATH=\(\/.*\)$/\2\tfound by CMake (CMakeCache.txt)/p' \
        "$build/CMakeCache.txt"
    grep -h '^  LINK_LIBRARIES = ' "$build/build.ninja" | tr ' ' '\n' | grep '^/' |
        sed 's/$/\tlinked/' || true
    ninja -C "$build" -t deps | sed -n 's/^    \(\/.*\)$/\1\tincluded while compiling/p'
    find "$build" -path "$build/CMakeFiles" -prune -o -type f -perm -u+x -print | while read -r program; do
        [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
        ldd "$program" 2>/dev/null | while read -r line; do
            case $line in
            *'=> not found'*) printf 'not found: %s\tloaded by %s\n' "${line%% *}" "${program#"$build"/}" ;;
            *'=> /'*) line=${line#*=> }; printf '%s\tloaded by %s\n' "${line%% (*}" "${program#"$build"/}" ;;
            /*) printf '%s\tloaded by %s\n' "${line%% (*}" "${program#"$build"/}" ;;
            esac
        done
    done
} | sort -u -t $'\t' -k1,1 >"$work/used.all"

problems=()
# Libraries the dynamic loader cannot find at all.
while IFS=$'\t' read -r path how; do
    problems+=("$path ($how)")
done < <(grep '^not found: ' "$work/used.all" || true)

# Files of the source and build trees are the project's own.
grep -v '^not found: ' "$work/used.all" >"$work/found" || true
cut -f 1 "$work/found" | xargs -r -d '\n' realpath -m -- | paste "$work/found" - >"$work/resolved"
: >"$work/used"
while IFS=$'\t' read -r path how real; do
    case $real/ in "$source_dir"/* | "$build"/*) continue ;; esac
    [ -f "$real" ] || continue
    case $real in
    /usr/local/*) problems+=("$path ($how): in /usr/local, which no package brings"); continue ;;
    esac
    printf '%s\t%s\t%s\n' "$path" "$real" "$how" >>"$work/used"
done <"$work/resolved"

# --- who owns them: one dpkg -S for all ------------------------------------
# dpkg knows a file by the path its package ships it at: on a merged-/usr
# system /lib/x/libc.so.6 and /usr/lib/x/libc.so.6 are one file but only one
# is in the database, and the compiler is reached through symlinks such as
# /usr/bin/c++ -> /etc/alternatives/c++ that no package owns. So ask for the
# path, the path with /usr toggled and the same for the symlinks' target.
awk -F '\t' '
function toggled(p) { return p ~ /^\/usr\// ? substr(p, 5) : "/usr" p }
{ print $1; print toggled($1); print $2; print toggled($2) }' "$work/used" | sort -u >"$work/asked"
# "pkg1, pkg2: /path"; lines about diversions ("diversion by ...") are not owners.
xargs -d '\n' dpkg -S -- <"$work/asked" 2>/dev/null | grep -v '^diversion by ' |
    sed 's/^\(.*\): \(\/.*\)$/\2\t\1/' | sed 's/:[a-z0-9]*\(,\|$\)/\1/g; s/, /,/g' >"$work/owners" || true

# --- what deps.sh brings: its packages and all they depend on ----------------
sort -u "$work/listed" "$work/base" >"$work/seeds"
xargs apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances <"$work/seeds" >"$work/depends"
awk -v seeds="$work/seeds" '
function clean(name) { gsub(/[<>]/, "", name); sub(/:.*/, "", name); return name }
function want(name) { if (!(name in seen)) { seen[name] = 1; queue[++tail] = name } }
/^[^ ]/ { current = clean($0); next }
/^ [ |](Pre)?Depends: / {
    i = ++count[current]
    alternative[current, i] = substr($0, 2, 1) == "|"
    line = $0; sub(/^ [ |](Pre)?Depends: /, "", line)
    virtual[current, i] = line ~ /^</
    target[current, i] = clean(line)
    next
}
/^    [^ ]/ { providers[current, count[current]] = providers[current, count[current]] " " clean($1) }
END {
    while ((getline name < seeds) > 0) want(name)
    for (head = 1; head <= tail; ++head) {
        p = queue[head]
        chosen = 0
        for (i = 1; i <= count[p]; ++i) {
            if (!chosen) {
                if (!virtual[p, i]) { want(target[p, i]); chosen = 1 }
                else if (providers[p, i] != "") {
                    n = split(providers[p, i], each, " ")
                    for (k = 1; k <= n; ++k) want(each[k])
                    chosen = 1
                }
            }
            if (!alternative[p, i]) chosen = 0  # the group of alternatives ends here
        }
    }
    for (name in seen) print name
}' "$work/depends" | sort -u >"$work/closure"

# --- verdict ------------------------------------------------------------------
awk -F '\t' -v closure="$work/closure" -v owners="$work/owners" -v used="$work/used" '
function toggled(p) { return p ~ /^\/usr\// ? substr(p, 5) : "/usr" p }
BEGIN {
    while ((getline line < closure) > 0) brought[line] = 1
    while ((getline line < owners) > 0) { split(line, f, "\t"); owner[f[1]] = f[2] }
    while ((getline line < used) > 0) {
        split(line, f, "\t"); path = f[1]; real = f[2]; how = f[3]
        who = ""
        if (path in owner) who = owner[path]
        else if (toggled(path) in owner) who = owner[toggled(path)]
        else if (real in owner) who = owner[real]
        else if (toggled(real) in owner) who = owner[toggled(real)]
        if (who == "") { print "unowned\t" path "\t" how; continue }
        n = split(who, pkgs, ",")
        ok = 0
        for (k = 1; k <= n; ++k) if (pkgs[k] in brought) ok = 1
        if (!ok) { gsub(/,/, " or ", who); print "missing\t" who "\t" path "\t" how }
    }
}' >"$work/verdict"

status=0
while IFS=$'\t' read -r _ path how; do
    echo "check_deps: warning: $path ($how) belongs to no package" >&2
done < <(grep '^unowned' "$work/verdict" || true)
if grep -q '^missing' "$work/verdict" || ((${#problems[@]})); then
    status=1
    echo "check_deps: $list_name misses what the build in ${build#"$source_dir"/} used;" \
        "a fresh Debian 12 would not have it:" >&2
    # Each missing package once, with the first few files that need it.
    awk -F '\t' '$1 == "missing" {
        if (!($2 in files)) order[++n] = $2
        if (++files[$2] <= 5) list[$2] = list[$2] "\n    " $3 " (" $4 ")"
    }
    END {
        for (i = 1; i <= n; ++i) {
            p = order[i]
            printf "  package %s (not in the list, nor pulled in by its Depends), for%s\n", p, list[p]
            if (files[p] > 5) printf "    and %d more file(s)\n", files[p] - 5
        }
    }' "$work/verdict" >&2
    for problem in "${problems[@]}"; do echo "  $problem" >&2; done
    echo "Add the packages to $list_name." >&2
else
    echo "check_deps: every one of $(wc -l <"$work/used") files the build used comes from a" \
        "package that $list_name brings"
fi
exit $status
