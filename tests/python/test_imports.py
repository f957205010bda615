# What a user sees when verdalis cannot work: numpy or pandas missing, an
# extension built for another Python; and what help() shows.
import inspect
import os
import pydoc
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import verdalis

PACKAGE = Path(verdalis.__file__).parent
EXTENSION = "_verdalis" + sysconfig.get_config_var("EXT_SUFFIX")


def import_in(python, path, *, code="import verdalis"):
    """Runs `code` in python with path first on sys.path; returns its stderr's last line."""
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env["PYTHONPATH"] = str(path)
    done = subprocess.run([str(python), "-c", code], env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 1, done.stderr
    return done.stderr.rstrip("\n").splitlines()[-1]


def test_a_python_without_numpy_is_told_to_install_it(tmp_path):
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(tmp_path / "venv")],
                   check=True, timeout=120)
    said = import_in(tmp_path / "venv/bin/python", PACKAGE.parent)
    assert said.startswith("ImportError: verdalis needs numpy for its arrays")
    assert "apt install python3-numpy" in said and "pip install numpy" in said


@pytest.fixture
def package_copy(tmp_path):
    """A copy of the built package, whose extension the test may rename or cut."""
    copy = tmp_path / "site" / "verdalis"
    shutil.copytree(PACKAGE, copy, ignore=shutil.ignore_patterns("__pycache__"))
    return copy


@pytest.mark.parametrize("change, message", [
    pytest.param(lambda e: e.rename(e.with_name("_verdalis.cpython-399-x86_64-linux-gnu.so")),
                 "its extension was built for another Python (_verdalis.cpython-399-x86_64-linux-"
                 "gnu.so for CPython 3.99 (x86_64-linux-gnu)), not for this Python "
                 f"{sys.version_info.major}.{sys.version_info.minor}", id="another-abi-tag"),
    pytest.param(lambda e: e.unlink(), "holds no extension _verdalis for this Python",
                 id="no-extension"),
    # (A cut ELF file kills the process in dlopen with SIGBUS: no Python code runs.)
    pytest.param(lambda e: e.write_bytes(b""), f"its extension {EXTENSION} does not load",
                 id="empty-extension"),
])
def test_an_extension_that_does_not_fit_says_how_to_build_one(package_copy, change, message):
    change(package_copy / EXTENSION)
    said = import_in(sys.executable, package_copy.parent)
    assert said.startswith("ImportError: verdalis: ")
    assert message in said
    assert f"`{sys.executable} -m pip install .` in the project's folder" in said
    assert f"-DPython3_EXECUTABLE={sys.executable}" in said
    assert "circular import" not in said


@pytest.mark.parametrize("call", [
    pytest.param(lambda path: verdalis.batch(steps=2, seed=1), id="batch"),
    pytest.param(lambda path: verdalis.read_table(path), id="read_table"),
])
def test_a_frame_without_pandas_asks_for_it(call, tool, tmp_path, monkeypatch):
    status, err = tool("--steps", 2, "--seed", 1, "--table", tmp_path / "t.csv")
    assert status == 0, err
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas raises ImportError
    with pytest.raises(ImportError, match=r"verdalis needs pandas for its DataFrames.*"
                       r"apt install python3-pandas; pip: pip install pandas"):
        call(tmp_path / "t.csv")
    # A world needs no pandas.
    assert verdalis.World(grid=(3, 3), seed=1).step(2).shape == (2,)


def test_help_shows_keywords_with_their_defaults():
    text = pydoc.render_doc(verdalis, renderer=pydoc.plaintext)
    # A world's percent and death age default to a saved start's own, else the tool's.
    assert ("World(grid=None, percent=None, death_age=None, random_cells=False, seed=None, "
            "run=1, start=None, threads=None)") in text
    assert ("batch(percent=50, death_age=30, runs=1, steps=1000, seed=None, first_run=1, "
            "random_cells=False, grid=None, threads=None, table_every=1, start=None, "
            "progress=False, movie=None, movie_tiles='runs', fps=30)") in text
    assert "movie(self, path, steps, fps=30, every=1)" in text
    assert "step(self: verdalis._verdalis.World, n: int = 1)" in text
    # The extension's option words are no argument a user sees.
    assert "words" not in pydoc.render_doc(verdalis.World, renderer=pydoc.plaintext)
    assert list(inspect.signature(verdalis.World).parameters) == [
        "grid", "percent", "death_age", "random_cells", "seed", "run", "start", "threads"]


def _public(owner):
    return [name for name in dir(owner) if not name.startswith("_") or name.startswith("_repr_")]


@pytest.mark.parametrize("name", [f"World.{n}" for n in _public(verdalis.World)] +
                         [n for n in verdalis.__all__ if callable(getattr(verdalis, n))])
def test_every_method_and_property_says_what_it_is(name):
    owner, _, attribute = name.rpartition(".")
    value = getattr(verdalis.World if owner else verdalis, attribute)
    doc = inspect.getdoc(value) or ""
    # pybind11 starts a docstring with the signature: the words after it count.
    words = [line for line in doc.splitlines() if line and not line.startswith(attribute + "(")]
    assert words, f"{name} has no docstring"


def test_the_module_docstring_opens_with_an_example():
    lines = verdalis.__doc__.splitlines()
    example = [line.strip() for line in lines if line.startswith("    ")]
    assert example[0] == "import verdalis"
    assert any(line.startswith("table = verdalis.batch(") for line in example)
