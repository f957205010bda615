# pip install . as a user types it, in a venv of the system's packages and
# without the package index: a copy of the project built by setuptools and
# the project's CMake, imported from elsewhere, its batch() byte for byte the
# tool's; then pip wheel, and the wheel installed into a second venv.
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("VERDALIS_SOURCE", Path(__file__).parents[2]))

CHECK = """
import sys, verdalis
frame = verdalis.batch(percent=[20, 70], runs=3, steps=40, grid=(9, 12), seed=11)
sys.stdout.write(verdalis.__file__ + "\\n" + verdalis.__version__ + "\\n")
sys.stdout.write(frame.to_csv(index=False))
"""


def clean_env():
    """This environment without the build tree's module or pip's own settings."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("PYTHONPATH", "PYTHONHOME") and not key.startswith("PIP_")}
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    return env


def run(*command, cwd):
    done = subprocess.run([str(c) for c in command], cwd=cwd, env=clean_env(),
                          capture_output=True, text=True, timeout=1500)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    return done.stdout


def venv(path):
    run(sys.executable, "-m", "venv", "--system-site-packages", path, cwd=path.parent)
    return path / "bin" / "python"


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"^project\(\w+ VERSION ([0-9.]+)", text, re.MULTILINE).group(1)


def check_installed(python, site, tool, tmp_path):
    """Imports verdalis outside the source tree and compares its batch with the tool's."""
    work = tmp_path / "elsewhere"
    work.mkdir(exist_ok=True)
    path, version, rows = run(python, "-c", CHECK, cwd=work).split("\n", 2)
    assert Path(path).is_relative_to(site)
    assert version == project_version()
    status, err = tool("--percent", "20,70", "--runs", 3, "--steps", 40, "--grid", "12x9",
                       "--seed", 11, "--table", work / "table.csv")
    assert status == 0, err
    expected = "".join(line for line in (work / "table.csv").read_text().splitlines(True)
                       if not line.startswith("#"))
    assert rows == expected


@pytest.fixture(scope="module")
def project(tmp_path_factory):
    """A copy of the project's files, without what builds and tests leave in it."""
    left = (".git", "out", "Testing", "verdalis.egg-info")
    copy = tmp_path_factory.mktemp("install") / "verdalis"
    shutil.copytree(SOURCE, copy, ignore=lambda folder, names: [
        n for n in names if n in left or (Path(folder) == SOURCE and n.startswith("build"))])
    return copy


def test_pip_install_then_pip_wheel_into_a_second_venv(project, tool, tmp_path):
    python = venv(tmp_path / "first")
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", project,
        cwd=tmp_path)
    site = Path(run(python, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))",
                    cwd=tmp_path).strip())
    check_installed(python, site, tool, tmp_path)
    assert sorted(p.name for p in (site / "verdalis").iterdir()
                  if p.name != "__pycache__") == sorted(
        ["__init__.py", "_verdalis" + run(python, "-c", "import sysconfig; print(sysconfig."
                                          "get_config_var('EXT_SUFFIX'))", cwd=tmp_path).strip()])

    # The wheel reuses the same build of CMake in the copy's build folder.
    wheels = tmp_path / "wheels"
    run(python, "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps",
        "--wheel-dir", wheels, project, cwd=tmp_path)
    [wheel] = os.listdir(wheels)
    tag = f"cp{sys.version_info.major}{sys.version_info.minor}"
    assert re.fullmatch(rf"verdalis-{re.escape(project_version())}-{tag}-{tag}-linux_\w+\.whl",
                        wheel)
    second = venv(tmp_path / "second")
    run(second, "-m", "pip", "install", "--no-index", wheels / wheel, cwd=tmp_path)
    second_site = Path(run(second, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))",
                           cwd=tmp_path).strip())
    check_installed(second, second_site, tool, tmp_path)

    # Uninstalling leaves nothing of the package behind.
    run(python, "-m", "pip", "uninstall", "--yes", "verdalis", cwd=tmp_path)
    assert not (site / "verdalis").exists()
    assert not list(site.glob("verdalis-*"))
