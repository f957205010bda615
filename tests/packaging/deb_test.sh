#!/usr/bin/env bash
# Builds the Debian package of the build tree, unpacks it and runs its
# programs from the unpacked tree, away from the build: --version, a short
# batch, its plot without a display, and the window on the offscreen platform
# until it has counted steps, and the Python module on Debian's python3.
# Checks what an install pulls in on a minimal Debian (apt-get -s against the
# required packages alone), the hardening lintian looks for, and the examples
# the installed README names.
#   deb_test.sh BUILD_DIR VERSION WORK_DIR [python|no-python]
set -euo pipefail
build=$1 version=$2 work=$3 python=${4:-no-python}
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >cpack.log 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$work/out/verdalis_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = verdalis ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no long description"
# Worked out by dpkg-shlibdeps from the programs, with versions.
for library in libc6 libqt6widgets6 libqt6charts6 libqt6svg6 libpng16-16; do
    field Depends | grep -q "$library (>= " || fail "Depends lacks $library: $(field Depends)"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/verdalis usr/bin/verdalis-batch usr/bin/verdalis-plot \
    usr/share/applications/verdalis.desktop usr/share/man/man1/verdalis-plot.1.gz \
    usr/share/icons/hicolor/scalable/apps/verdalis.svg usr/share/icons/hicolor/48x48/apps/verdalis.png \
    usr/share/man/man1/verdalis.1.gz usr/share/man/man1/verdalis-batch.1.gz \
    usr/share/doc/verdalis/README.md usr/share/doc/verdalis/copyright; do
    [ -e "$root/$file" ] || fail "the package has no /$file"
done
desktop-file-validate "$root/usr/share/applications/verdalis.desktop" || fail "the desktop entry is not valid"
# The examples the README runs, where the installed README says they are.
examples=usr/share/doc/verdalis/examples
[ -x "$root/$examples/slurm_array.sh" ] && [ -f "$root/$examples/sweep.py" ] ||
    fail "the package lacks /$examples: $(ls "$root/$examples" 2>&1)"
grep -q "/$examples/" "$root/usr/share/doc/verdalis/README.md" ||
    fail "the installed README does not say where the examples are"
bash -n "$root/$examples/slurm_array.sh" || fail "the installed slurm_array.sh is not bash"
# What apt installs on a minimal Debian. Recommends count, as apt installs
# them by default; the Python stack (hundreds of packages) is only suggested.
if apt-cache show libqt6widgets6 >/dev/null 2>&1; then
    # The required packages and apt, with what they depend on: what
    # debootstrap's minbase installs.
    /usr/bin/python3 - >"$work/minimal-status" <<'PY'
import re, sys
paras = [p for p in open('/var/lib/dpkg/status').read().split('\n\n') if p.strip()]
by = {}
for p in paras:
    name = re.search(r'^Package: (\S+)', p, re.M).group(1)
    by.setdefault(name, p)
provides = {}
for n, p in by.items():
    m = re.search(r'^Provides: (.*)$', p, re.M)
    if m:
        for alt in m.group(1).split(','):
            provides.setdefault(alt.split()[0].split(':')[0], n)
todo = [n for n, p in by.items() if re.search(r'^(Priority: required|Essential: yes)$', p, re.M)] + ['apt']
keep = set()
while todo:
    n = todo.pop()
    if n in keep or n not in by: continue
    keep.add(n)
    for field in ('Depends', 'Pre-Depends'):
        m = re.search(r'^%s: (.*)$' % field, by[n], re.M)
        if not m: continue
        for dep in m.group(1).split(','):
            for alt in dep.split('|'):
                name = alt.split()[0].split(':')[0]
                name = name if name in by else provides.get(name)
                if name:
                    todo.append(name)
                    break
sys.stdout.write('\n\n'.join(by[n] for n in sorted(keep)) + '\n\n')
PY
    apt-get install -s -o Dir::State::status="$work/minimal-status" "$deb" >"$work/install.log" 2>&1 ||
        fail "apt-get install -s on a minimal Debian failed: $(tail -n 3 "$work/install.log")"
    pulled=$(grep -c '^Inst ' "$work/install.log")
    for heavy in python3-pandas python3-numpy python3-matplotlib; do
        ! grep -q "^Inst $heavy " "$work/install.log" || fail "an install pulls $heavy"
    done
    # Qt and what it draws with are some 200; pandas' recommends were 260 more.
    [ "$pulled" -lt 300 ] || fail "an install pulls $pulled packages"
    echo "apt install of the package on a minimal Debian: $pulled packages"
fi
if command -v lintian >/dev/null; then
    lintian --pedantic -I "$deb" >"$work/lintian.log" 2>&1 || true
    if grep -E 'hardening-no-(bindnow|fortify-functions|relro)' "$work/lintian.log"; then
        fail "lintian finds the programs built without hardening"
    fi
fi
# The programs must not lean on the build tree.
if readelf -d "$root/usr/bin/verdalis" "$root/usr/bin/verdalis-batch" "$root/usr/bin/verdalis-plot" | grep -q 'R\(UN\)\?PATH'; then
    fail "a program keeps an RPATH into the build"
fi

if [ "$python" = python ]; then
    field Suggests | grep -q 'python3-numpy.*python3-pandas' ||
        fail "Suggests lacks python3-numpy and python3-pandas: $(field Suggests)"
    ! field Recommends | grep -q 'python3-' || fail "Recommends has the Python stack: $(field Recommends)"
    site=$root/usr/lib/python3/dist-packages
    ls "$site"/verdalis/_verdalis.cpython-*.so >/dev/null || fail "the package has no Python extension"
    # Imported from the unpacked tree alone, with a batch and a world.
    out=$(cd "$work" && env -u PYTHONPATH PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import verdalis
assert verdalis.__file__.startswith("'"$site"'"), verdalis.__file__
frame = verdalis.batch(steps=20, runs=3, seed=5)
world = verdalis.World(seed=5, run=3)
world.step(20)
assert world.live == frame["live"].iloc[-1]
print(verdalis.__version__, len(frame))') || fail "the Python module from the package: $out"
    [ "$out" = "$version 63" ] || fail "the Python module said '$out'"
fi

cd "$work"
[ "$("$root/usr/bin/verdalis-batch" --version)" = "verdalis-batch $version" ] || fail "verdalis-batch --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/verdalis" --version)" = "verdalis $version" ] ||
    fail "verdalis --version"

"$root/usr/bin/verdalis-batch" --steps 20 --runs 3 --seed 5 --quiet --table table.csv --stats stats.csv ||
    fail "verdalis-batch exited with $?"
rows=$(grep -vc '^#' table.csv)
[ "$rows" -eq $((1 + 3 * 21)) ] || fail "the batch table has $rows lines, not a header and 63 rows"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/verdalis-plot" --version)" = "verdalis-plot $version" ] ||
    fail "verdalis-plot --version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/verdalis-plot" --stats stats.csv -o stats.svg ||
    fail "verdalis-plot exited with $?"
grep -q '</svg>' stats.svg || fail "verdalis-plot wrote no whole SVG"

out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$root/usr/bin/verdalis" --quit-after-steps 50) ||
    fail "the window did not count 50 steps within 60 s (exit $?)"
[[ $out =~ ^verdalis:\ stopped\ after\ step\ ([0-9]+)$ ]] && ((BASH_REMATCH[1] >= 50)) ||
    fail "the window said '$out'"
echo "$(basename "$deb"): fields, files, the programs and the module ($python) fine; $out"
