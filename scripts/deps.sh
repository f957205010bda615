#!/usr/bin/env bash
# Installs the Debian packages a fresh Debian 12 needs, only those missing,
# by purpose:
#
#   window     build and start the window program (scripts/start.sh)
#   batch      verdalis-batch and verdalis-plot, also under mpirun
#   tests      the tests and benchmarks, the window's under a virtual X server
#   packaging  the .deb and the desktop entry
#   clang      the clang and fuzz presets
#   slurm      a one-node Slurm of the tests' own, for examples/slurm_array.sh
#   python     the Python module verdalis and its tests
#
#   bash scripts/deps.sh [GROUP...]         no group: all of them (the test command)
#   bash scripts/deps.sh --list [GROUP...]  the packages, one a line, for scripts/check_deps.sh
#
# apt-get runs with --no-install-recommends, so a package needed only through
# another's Recommends (or, like libqt6opengl6-dev for Qt6Charts' CMake files,
# through nothing at all) must be listed here. scripts/check_deps.sh fails the
# test command when something the build used is missing from this list.
set -euo pipefail
window=(
    cmake ninja-build g++ pkg-config              # compiler and build tools
    qt6-base-dev qt6-charts-dev libgl-dev         # Qt Widgets and Charts
    qt6-svg-dev                                   # SVG: the window's chart, verdalis-plot's figures
    libqt6opengl6-dev                             # Qt6Charts' CMake files load Qt6OpenGL's
    fonts-dejavu-core                             # the designed form's font
    zlib1g-dev libzstd-dev                        # results files, also compressed (.gz, .zst)
    libavcodec-dev libavformat-dev                # movies of runs (window, batch, Python): encoders, containers
    libswscale-dev libavutil-dev                  # and the RGB to yuv420p conversion they need
)
batch=(
    libcli11-dev libpng-dev                       # verdalis-batch
    openmpi-bin libopenmpi-dev                    # verdalis-batch across processes and machines (mpirun)
)
tests=(
    libgtest-dev libgmock-dev libbenchmark-dev    # tests and benchmarks
    xvfb xauth x11-apps xdotool                   # the window under a virtual X server
    openbox                                       # program_test types under a window manager, as on a desktop
    libx11-dev                                    # program_test closes the window as a window manager would
    xclip                                         # bench/soak.py pastes long texts; program_test reads a box's copied text
    python3-zstandard r-base-core zstd            # the client test: pandas (python group) and R read the files
    ffmpeg                                        # the Python movie test reads movies back with ffmpeg and ffprobe
)
packaging=(
    dpkg-dev file                                 # the .deb: dpkg-shlibdeps; CPack runs file
    desktop-file-utils                            # checks the desktop entry
    lintian                                       # the .deb's hardening, as Debian checks it
)
clang=(
    clang-14 libclang-rt-14-dev                   # the clang and fuzz presets: Clang and its libFuzzer runtime
)
slurm=(
    slurmctld slurmd slurm-client munge           # the controller, the node, sbatch and srun, their authentication
    slurm-wlm-basic-plugins                       # srun --mpi=pmix
    libpmix-dev                                   # which loads libpmix.so, the name only this package ships
)
python=(
    python3-dev pybind11-dev                      # the module, for Debian's python3
    python3-numpy python3-pandas                  # its arrays and frames
    python3-pytest                                # its tests
    python3-matplotlib                            # the example's figure, drawn in its test
    python3-venv python3-pip                      # pip install . of the project, tested in a venv
    python3-setuptools python3-wheel              # the build backend pip runs (pyproject.toml, setup.py)
    python3-nbclient python3-nbformat python3-ipykernel  # the example run as a notebook in a kernel
    python3-tqdm                                  # batch(progress=True)'s bar, tested with and without
)
groups=(window batch tests packaging clang slurm python)

list=false
if [ "${1:-}" = --list ]; then
    list=true
    shift
fi
(($#)) || set -- "${groups[@]}"
packages=()
for group in "$@"; do
    if [[ " ${groups[*]} " != *" $group "* ]]; then
        echo "deps.sh: no group '$group'; the groups are: ${groups[*]}" >&2
        exit 2
    fi
    declare -n members=$group
    packages+=("${members[@]}")
    unset -n members
done
if $list; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi
# munge sets itself up as its own user, who must be able to reach the
# programs below /. Where / is closed to other users (a chroot in a folder
# that mktemp made, say) its set-up fails and leaves apt with half-installed
# packages for every later call, so the slurm group is left out there, with a
# word; the Slurm test then says it is skipped.
if [[ " $* " == *" slurm "* ]] && (((8#$(stat -c %a /) & 1) == 0)); then
    echo "deps.sh: / is closed to other users, where munge cannot set itself up:" \
        "leaving out the slurm group (${slurm[*]})" >&2
    kept=()
    for p in "${packages[@]}"; do
        [[ " ${slurm[*]} " == *" $p "* ]] || kept+=("$p")
    done
    packages=("${kept[@]}")
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    # Another apt may hold the lock for a while (unattended upgrades, a second build).
    apt_options=(-o DPkg::Lock::Timeout=600)
    "${sudo_cmd[@]}" apt-get "${apt_options[@]}" update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y -qq \
        --no-install-recommends "${missing[@]}"
fi
