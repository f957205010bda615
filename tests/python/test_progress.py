# batch(progress=...): a callable's calls, and what shows on a terminal, in a
# pipe, with tqdm and without.
import os
import pty
import subprocess
import sys

import pytest

import verdalis
from verdalis import Progress


def test_a_callable_follows_the_batch_to_its_end():
    seen = []
    frame = verdalis.batch(percent=[30, 60], runs=3, steps=4000, grid=(41, 41), seed=9,
                           threads=2, progress=seen.append)
    assert frame.equals(verdalis.batch(percent=[30, 60], runs=3, steps=4000, grid=(41, 41),
                                       seed=9, threads=2))
    assert all(isinstance(p, Progress) for p in seen)
    assert seen[-1] == Progress(runs_done=6, runs=6, steps_done=24000, steps=24000)
    # Counts only grow, and within the totals.
    for before, after in zip(seen, seen[1:]):
        assert before.runs_done <= after.runs_done and before.steps_done <= after.steps_done
    assert all(p.runs_done <= 6 and p.steps_done <= 24000 for p in seen)


def test_an_error_in_the_callable_stops_the_batch_and_comes_out():
    calls = []

    def stop(p):
        calls.append(p)
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        verdalis.batch(runs=400, steps=5000, seed=1, progress=stop)
    assert len(calls) == 1  # not called again once it raised
    assert calls[0].runs_done < 400


@pytest.mark.parametrize("progress", ["yes", 1, [print]])
def test_progress_is_true_false_or_a_callable(progress):
    with pytest.raises(TypeError, match="progress must be True, False or a callable"):
        verdalis.batch(steps=1, seed=1, progress=progress)


SCRIPT = ("import verdalis; f = verdalis.batch(runs=6, steps=3000, seed=4, threads=1, "
          "progress=True); print(len(f))")


def run(tmp_path, *, tqdm, terminal):
    """Runs SCRIPT; returns (stdout, stderr) as bytes, stderr a terminal or a pipe."""
    env = dict(os.environ)
    if not tqdm:  # a tqdm that cannot be imported stands first on the path
        blocked = tmp_path / "blocked" / "tqdm"
        blocked.mkdir(parents=True)
        (blocked / "__init__.py").write_text("raise ImportError('not installed')\n")
        env["PYTHONPATH"] = os.pathsep.join([str(blocked.parent), env.get("PYTHONPATH", "")])
    if not terminal:
        done = subprocess.run([sys.executable, "-c", SCRIPT], env=env, capture_output=True,
                              timeout=120)
        assert done.returncode == 0, done.stderr
        return done.stdout, done.stderr
    leader, follower = pty.openpty()
    process = subprocess.Popen([sys.executable, "-c", SCRIPT], env=env, stdout=subprocess.PIPE,
                               stderr=follower)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # EIO: every writer has closed the terminal
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    out = process.stdout.read()
    assert process.wait(timeout=120) == 0, shown
    return out, shown


@pytest.mark.parametrize("tqdm", [True, False], ids=["tqdm", "no-tqdm"])
def test_a_pipe_gets_nothing(tmp_path, tqdm):
    out, err = run(tmp_path, tqdm=tqdm, terminal=False)
    assert out == b"18006\n"
    assert err == b""


def test_a_terminal_without_tqdm_gets_the_tools_line_then_a_clear_one(tmp_path):
    out, shown = run(tmp_path, tqdm=False, terminal=True)
    assert out == b"18006\n"
    assert shown.startswith(b"\r[")
    assert b"/6 runs" in shown
    # The line is blanked at the end, leaving the cursor at its start.
    last = shown.rsplit(b"\r", 2)
    assert last[-1] == b"" and last[-2].strip(b" ") == b""


def test_a_terminal_with_tqdm_gets_its_bar(tmp_path):
    pytest.importorskip("tqdm")
    out, shown = run(tmp_path, tqdm=True, terminal=True)
    assert out == b"18006\n"
    text = shown.decode()
    assert "batch: 100%" in text and "6/6 runs" in text
