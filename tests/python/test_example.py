# The README's example script runs as a user runs it, with matplotlib and without.
import os
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPT = Path(os.environ.get("VERDALIS_SOURCE", Path(__file__).parents[2])) / "examples/sweep.py"


def run(folder, extra_path=None):
    env = dict(os.environ)
    if extra_path:
        env["PYTHONPATH"] = os.pathsep.join([str(extra_path), env.get("PYTHONPATH", "")])
    done = subprocess.run([sys.executable, str(SCRIPT), "figure.png"], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    # The sweep's last step, a row per percent: percent, n and five statistics.
    rows = [line.split() for line in done.stdout.splitlines()]
    assert [row[0] for row in rows if len(row) == 7 and row[1] == "20"] == \
        ["10", "30", "50", "70", "90"]
    return done.stdout


def test_the_example_draws_its_figure_with_matplotlib(tmp_path):
    pytest.importorskip("matplotlib")
    out = run(tmp_path)
    assert "figure: figure.png" in out
    assert (tmp_path / "figure.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert sorted(os.listdir(tmp_path)) == ["figure.png"]


def test_the_example_runs_without_matplotlib(tmp_path):
    # A matplotlib that cannot be imported stands first on the path.
    blocked = tmp_path / "blocked" / "matplotlib"
    blocked.mkdir(parents=True)
    (blocked / "__init__.py").write_text("raise ImportError('not installed')\n")
    work = tmp_path / "work"
    work.mkdir()
    out = run(work, blocked.parent)
    assert "matplotlib is not installed: no figure" in out
    assert os.listdir(work) == []
