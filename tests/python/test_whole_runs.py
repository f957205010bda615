# A table or statistics file that ends before everything its header names:
# read_table and read_stats refuse it, read_table(partial=True) takes its whole
# runs and says so, and stats() sizes its memory from the rows.
import gzip
import os
import subprocess
import sys
import time

import pytest

import verdalis

# 2 percents x 2 death ages x 3 runs: 12 runs of 21 rows.
OPTIONS = ["--percent", "30,70", "--death-age", "10,20", "--runs", 3, "--steps", 20,
           "--seed", 7, "--table"]
ROWS_A_RUN = 21
RUNS = 12


@pytest.fixture
def whole(tool, tmp_path):
    """The whole table's text: its '#' lines and column header, then its rows."""
    path = tmp_path / "whole.csv"
    status, err = tool(*OPTIONS, path)
    assert status == 0, err
    lines = path.read_text().splitlines(keepends=True)
    top = next(i for i, line in enumerate(lines) if not line.startswith("#")) + 1
    return lines[:top], lines[top:]


def zstd(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, capture_output=True,
                          check=True).stdout


def plain(data):
    return data


def head(runs, more=lambda rest: ""):
    """The first runs whole, then more of the rest: the start of the next run."""
    return lambda rows: "".join(rows[:runs * ROWS_A_RUN]) + more(rows[runs * ROWS_A_RUN:])


# How a table ends early: its name, its rows from the whole table's, how it is
# stored, the whole runs it holds and why it is refused.
ENDS = [
    ("between-runs", "head.csv", head(5), plain, 5, "the table ends after 5 of 12 runs"),
    ("stopped-batch", "t.csv.partial", head(5), plain, 5, "the table ends after 5 of 12 runs"),
    ("inside-a-run", "cut.csv", head(5, lambda rest: "".join(rest[:10])), plain, 5,
     "the table ends inside run 3"),
    ("row-cut-short", "cut.csv", head(5, lambda rest: rest[0][:8]), plain, 5,
     "the last row is cut short"),
    ("gzip-between-runs", "head.csv.gz", head(5), gzip.compress, 5,
     "the table ends after 5 of 12 runs"),
    ("zstd-between-runs", "head.csv.zst", head(5), zstd, 5, "the table ends after 5 of 12 runs"),
    ("zstd-inside-a-run", "cut.csv.zst", head(7, lambda rest: "".join(rest[:3])), zstd, 7,
     "the table ends inside run 2"),
    ("no-run", "empty.csv", head(0), plain, 0, "the table ends after 0 of 12 runs"),
]


def early(whole, tmp_path, case):
    _, name, cut, store, _, _ = case
    top, rows = whole
    path = tmp_path / name
    path.write_bytes(store(("".join(top) + cut(rows)).encode()))
    return path


@pytest.mark.parametrize("case", ENDS, ids=[c[0] for c in ENDS])
def test_a_table_that_ends_early_is_refused(case, whole, tmp_path):
    path = early(whole, tmp_path, case)
    with pytest.raises(ValueError) as raised:
        verdalis.read_table(path)
    said = str(raised.value)
    assert said.startswith(str(path) + ":") and case[5] in said


@pytest.mark.parametrize("case", ENDS, ids=[c[0] for c in ENDS])
def test_partial_takes_the_whole_runs_and_claims_no_more(case, whole, tmp_path):
    path = early(whole, tmp_path, case)
    runs = case[4]
    frame = verdalis.read_table(path, partial=True)
    full = verdalis.read_table(tmp_path / "whole.csv")
    assert frame.equals(full.iloc[:runs * ROWS_A_RUN])
    assert frame.attrs["partial"] is True
    assert (frame.attrs["whole_runs"], frame.attrs["header_runs"]) == (runs, RUNS)
    assert "runs" not in frame.attrs
    assert {k: v for k, v in frame.attrs.items()
            if k not in ("partial", "whole_runs", "header_runs")} == \
        {k: v for k, v in full.attrs.items() if k != "runs"}
    if runs:
        # The statistics of the runs there are, and of no other.
        n = verdalis.stats(frame).query("step == 0")["n"].tolist()
        assert n == [3, 2] if runs == 5 else [3, 3, 1]


def test_partial_of_a_whole_table_is_the_table(whole, tmp_path):
    path = tmp_path / "whole.csv"
    frame = verdalis.read_table(path, partial=True)
    full = verdalis.read_table(path)
    assert frame.equals(full) and frame.attrs == full.attrs and "partial" not in frame.attrs


def test_statistics_that_end_between_combinations_are_refused(tool, tmp_path):
    stats = tmp_path / "stats.csv"
    status, err = tool(*OPTIONS, tmp_path / "t.csv", "--stats", stats)
    assert status == 0, err
    lines = stats.read_text().splitlines(keepends=True)
    top = next(i for i, line in enumerate(lines) if not line.startswith("#")) + 1
    cut = tmp_path / "cut-stats.csv"
    cut.write_text("".join(lines[:top + 2 * ROWS_A_RUN]))
    with pytest.raises(ValueError) as raised:
        verdalis.read_stats(cut)
    assert "the statistics end after 2 of 4 combinations" in str(raised.value)


# The frame of the issue: 8 rows, one of them at step 2^28. The statistics
# need every step 0 to 2^28 of the run, which it lacks; sizing from the step
# values took 2 GB for this run before saying so.
HUGE_STEP = """
import resource
import pandas as pd
import verdalis

frame = pd.DataFrame({"run": [1] * 8, "percent": 50, "death_age": 30, "random_cells": 0,
                      "step": [0, 1, 2, 3, 4, 5, 6, 268435456], "live": 1})
size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
limit = size + (512 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    verdalis.stats(frame)
except (ValueError, MemoryError) as error:
    print(type(error).__name__, error)
"""


def test_stats_size_their_memory_from_the_rows_not_the_steps():
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", HUGE_STEP], capture_output=True, text=True,
                          env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("ValueError run 1 (percent 50, death age 30, random cells 0) "
                                  "lacks step 7 of 0 to 268435456"), done.stdout


@pytest.mark.parametrize("suffix", ["", ".zst", ".gz"])
def test_a_killed_batchs_partial_is_refused_or_read_as_its_whole_runs(suffix, tmp_path):
    """SIGKILL in the middle of a batch: its .partial, compressed or not, holds
    some whole runs and perhaps the start of the next."""
    path = os.environ.get("VERDALIS_BATCH")
    if not path:
        pytest.skip("VERDALIS_BATCH names no verdalis-batch (run through ctest)")
    table = tmp_path / f"t.csv{suffix}"
    options = ["--grid", "41x41", "--steps", "200", "--runs", "3000", "--seed", "3", "--quiet"]
    batch = subprocess.Popen([path, *options, "--table", str(table)])
    partial = tmp_path / f"t.csv{suffix}.partial"
    try:
        # Some runs on disk, and most likely the start of the next.
        for _ in range(2000):
            if batch.poll() is not None or partial.exists() and partial.stat().st_size > 20000:
                break
            time.sleep(0.01)
        batch.kill()
    finally:
        batch.wait()
    assert partial.exists() and partial.stat().st_size > 20000
    with pytest.raises(ValueError):
        verdalis.read_table(partial)
    frame = verdalis.read_table(partial, partial=True)
    runs = frame.attrs["whole_runs"]
    assert 0 < runs < 3000 and frame.attrs["header_runs"] == 3000
    again = verdalis.batch(grid=(41, 41), steps=200, runs=runs, seed=3)
    assert frame.equals(again)
