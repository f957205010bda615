# verdalis.read_table and read_stats: the tool's files, compressed too, with their header in attrs.
import gzip
import os
import signal
import subprocess
import threading
import time

import numpy as np
import pandas as pd
import pytest

import verdalis

OPTIONS = ["--percent", "30,70", "--death-age", "10:10:20", "--runs", 3, "--steps", 40,
           "--seed", 99, "--random-cells", "--grid", "40x30"]


@pytest.fixture
def written(tool, tmp_path):
    """The table and statistics of one batch, plain and compressed, by verdalis-batch."""

    def files(suffix):
        table, stats = tmp_path / f"table.csv{suffix}", tmp_path / f"stats.csv{suffix}"
        status, err = tool(*OPTIONS, "--table", table, "--stats", stats)
        assert status == 0, err
        return table, stats

    return files


@pytest.mark.parametrize("suffix", ["", ".gz", ".zst"])
def test_read_table_gives_the_rows_and_the_header(suffix, written):
    table, _ = written(suffix)
    frame = verdalis.read_table(table)
    plain, _ = written("")
    pd.testing.assert_frame_equal(frame, pd.read_csv(plain, comment="#"), check_exact=True)
    assert frame.attrs == {
        "program": "verdalis-batch " + verdalis.__version__, "results_version": 1,
        "grid": (30, 40), "seed": 99, "percent": [30, 70], "death_age": [10, 20],
        "random_cells": True, "steps": 40, "runs": 3, "first_run": 1, "table_every": 1,
        "command": frame.attrs["command"]}
    assert frame.attrs["command"].startswith("verdalis-batch --quiet --percent 30,70 ")


@pytest.mark.parametrize("seed", [99, 2**64 - 1])
def test_a_seed_column_reads_as_pandas_reads_it(seed, tool, tmp_path):
    table = tmp_path / "seeded.csv"
    status, err = tool("--steps", 5, "--runs", 2, "--seed", seed, "--seed-column", "--table", table)
    assert status == 0, err
    frame = verdalis.read_table(table)
    # Always uint64, so that tables of small and large seeds concatenate as one type.
    expected = pd.read_csv(table, comment="#", dtype={"seed": np.uint64})
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)
    assert frame.attrs["seed_column"]
    assert list(frame.columns) == ["seed", *verdalis.TABLE_COLUMNS]


@pytest.mark.parametrize("suffix", ["", ".gz", ".zst"])
def test_read_stats_gives_every_value_exactly(suffix, written):
    _, stats = written(suffix)
    frame = verdalis.read_stats(stats)
    _, plain = written("")
    expected = pd.read_csv(plain, comment="#", float_precision="round_trip")
    pd.testing.assert_frame_equal(frame, expected, check_exact=True, check_dtype=False)
    assert [str(t) for t in frame.dtypes] == ["int64"] * 5 + ["float64"] * 2 + ["int64"] * 2 + \
        ["float64"]
    assert frame.attrs["seed"] == 99 and frame.attrs["runs"] == 3


def test_a_table_read_back_equals_its_batch_and_its_statistics(written):
    table, stats = written("")
    frame = verdalis.read_table(table)
    attrs = frame.attrs
    again = verdalis.batch(**{name: attrs[name] for name in (
        "percent", "death_age", "random_cells", "steps", "runs", "first_run", "seed", "grid",
        "table_every")})
    pd.testing.assert_frame_equal(again, frame, check_exact=True)
    pd.testing.assert_frame_equal(verdalis.stats(frame), verdalis.read_stats(stats),
                                  check_exact=True)


def test_a_joined_table_tells_its_parts_and_run_numbers(tool, tmp_path):
    parts = []
    for first in (1, 9):
        part = tmp_path / f"part{first}.csv"
        status, err = tool("--seed", 5, "--steps", 10, "--runs", 2, "--first-run", first,
                           "--table", part)
        assert status == 0, err
        parts.append(part)
    joined = tmp_path / "joined.csv"
    status, err = tool("join", "--allow-incomplete", "--table", joined, *parts)
    assert status == 0, err
    frame = verdalis.read_table(joined)
    assert frame.attrs["run_numbers"] == "1-2,9-10" and frame.attrs["runs"] == 4
    assert len(frame.attrs["parts"]) == 2
    assert frame["run"].unique().tolist() == [1, 2, 9, 10]


def test_a_frame_written_by_pandas_is_no_table_of_the_tool(tmp_path):
    path = tmp_path / "frame.csv"
    verdalis.batch(steps=5, seed=1).to_csv(path, index=False)
    with pytest.raises(ValueError) as raised:
        verdalis.read_table(path)
    assert str(path) in str(raised.value)


@pytest.mark.parametrize("damage, reader, message", [
    (lambda text: text.replace("\n1,30,10,1,5,", "\n1,30,10,1,6,", 1), verdalis.read_table,
     "expected a row starting '1,30,10,1,5,'"),
    (lambda text: text[:-2], verdalis.read_table, "the table ends inside run 3"),
    (lambda text: text.replace("# seed: 99\n", ""), verdalis.read_table, ""),
    (lambda text: text, verdalis.read_stats, "a table of runs, not statistics"),
])
def test_a_broken_file_is_refused_naming_it(damage, reader, message, written, tmp_path):
    table, _ = written("")
    broken = tmp_path / "broken.csv"
    broken.write_text(damage(table.read_text()))
    with pytest.raises(ValueError) as raised:
        reader(broken)
    said = str(raised.value)
    assert said.startswith(str(broken) + ":") and message in said


@pytest.mark.parametrize("suffix", [".gz", ".zst"])
def test_a_resumed_compressed_table_reads_as_the_whole_batch(suffix, tool, tmp_path):
    """A batch killed inside a member or frame, then continued with --resume."""
    options = ["--grid", "41x41", "--steps", 200, "--runs", 150, "--percent", "40,70", "--seed", 9]
    whole = tmp_path / "whole.csv"
    status, err = tool(*options, "--table", whole)
    assert status == 0, err
    table = tmp_path / f"t.csv{suffix}"
    partial = tmp_path / f"t.csv{suffix}.partial"
    batch = subprocess.Popen([os.environ["VERDALIS_BATCH"], "--quiet", *map(str, options),
                              "--table", str(table)])
    deadline = time.monotonic() + 60
    while (not partial.exists() or partial.stat().st_size < 6000) and batch.poll() is None:
        assert time.monotonic() < deadline
        time.sleep(0.01)
    batch.kill()
    assert batch.wait() == -signal.SIGKILL, "the batch ended before it was killed"
    os.truncate(partial, partial.stat().st_size - 50)
    status, err = tool(*options, "--table", table, "--resume")
    assert status == 0, err
    assert verdalis.read_table(table).equals(verdalis.read_table(whole))


def test_a_compressed_file_cut_in_a_run_is_refused(written, tmp_path):
    table, _ = written(".gz")
    data = gzip.decompress(table.read_bytes())
    cut = tmp_path / "cut.csv.gz"
    cut.write_bytes(gzip.compress(data[: len(data) // 2]))
    with pytest.raises(ValueError):
        verdalis.read_table(cut)


@pytest.mark.parametrize("suffix, cut", [(".gz", 8), (".gz", 1), (".zst", 1)])
@pytest.mark.parametrize("reader", [0, 1])
def test_a_compressed_file_whose_stream_is_cut_short_is_refused(suffix, cut, reader, written,
                                                                tmp_path):
    path = written(suffix)[reader]
    cut_file = tmp_path / ("cut.csv" + suffix)
    cut_file.write_bytes(path.read_bytes()[:-cut])
    with pytest.raises(ValueError) as raised:
        (verdalis.read_table, verdalis.read_stats)[reader](cut_file)
    assert str(raised.value).startswith(str(cut_file) + ":") and "cut short" in str(raised.value)


@pytest.mark.parametrize("suffix", ["", ".gz", ".zst"])
def test_a_table_through_a_fifo_reads_as_the_file(suffix, written, tmp_path):
    table, stats = written(suffix)
    for path, reader in ((table, verdalis.read_table), (stats, verdalis.read_stats)):
        fifo = tmp_path / "fifo"
        os.mkfifo(fifo)
        writer = threading.Thread(target=lambda: fifo.write_bytes(path.read_bytes()))
        writer.start()
        try:
            frame = reader(fifo)
        finally:
            writer.join()
            fifo.unlink()
        pd.testing.assert_frame_equal(frame, reader(path), check_exact=True)


def test_an_endless_stream_is_refused():
    for reader in (verdalis.read_table, verdalis.read_stats):
        with pytest.raises(ValueError) as raised:
            reader("/dev/zero")
        assert str(raised.value).startswith("/dev/zero:1: not ")


@pytest.mark.parametrize("path, error", [("no-such-file.csv", FileNotFoundError),
                                         (".", IsADirectoryError)])
def test_a_path_that_cannot_be_read_raises_the_os_error(path, error, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error):
        verdalis.read_table(path)


def test_paths_may_be_path_objects_or_bytes(written):
    table, _ = written("")
    assert verdalis.read_table(bytes(table)).equals(verdalis.read_table(str(table)))


def test_a_table_frame_holds_its_rows_in_one_block():
    frame = verdalis.batch(steps=20, runs=2, seed=3)
    assert frame["live"].to_numpy().base is not None  # a view of the block, not a copy
    assert (frame.dtypes == np.int64).all()
