# verdalis.batch and verdalis.stats against verdalis-batch's own table and statistics.
import inspect
import shlex
import threading

import numpy as np
import pandas as pd
import pytest

import verdalis

# The same batch from Python and on the command line.
SAME_BATCH = [
    pytest.param(dict(seed=3), ["--seed", 3], id="every-default"),
    pytest.param(dict(seed=42, steps=60, runs=3), ["--seed", 42, "--steps", 60, "--runs", 3],
                 id="defaults"),
    pytest.param(dict(percent=range(10, 100, 40), death_age=[20, 30], runs=2, steps=40, seed=7),
                 ["--percent", "10:40:90", "--death-age", "20,30", "--runs", 2, "--steps", 40,
                  "--seed", 7], id="sweep"),
    pytest.param(dict(percent="30,80", death_age="5:5:15", random_cells=True, grid=(31, 47),
                      steps=50, runs=2, first_run=4, seed="0x2a", table_every=7, threads=1),
                 ["--percent", "30,80", "--death-age", "5:5:15", "--random-cells", "--grid",
                  "47x31", "--steps", 50, "--runs", 2, "--first-run", 4, "--seed", "0x2a",
                  "--table-every", 7, "--threads", 2], id="everything"),
    pytest.param(dict(percent=np.array([90, 20]), steps=0, runs=2, seed=1, grid="9x4"),
                 ["--percent", "90,20", "--steps", 0, "--runs", 2, "--seed", 1, "--grid", "9x4"],
                 id="numpy-and-no-steps"),
]


@pytest.mark.parametrize("arguments, options", SAME_BATCH)
def test_batch_equals_the_tools_table_byte_for_byte(arguments, options, cli_table):
    frame = verdalis.batch(**arguments)
    expected, path = cli_table(*options)
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)
    rows = "".join(line for line in path.read_text().splitlines(keepends=True)
                   if not line.startswith("#"))
    assert frame.to_csv(index=False) == rows


@pytest.mark.parametrize("arguments, options", SAME_BATCH)
def test_stats_equal_the_tools_statistics(arguments, options, tool, tmp_path):
    if arguments.get("table_every", 1) > 1:
        pytest.skip("a thinned table has not every step")
    status, err = tool(*options, "--table", "/dev/null", "--stats", tmp_path / "stats.csv")
    assert status == 0, err
    expected = pd.read_csv(tmp_path / "stats.csv", comment="#", float_precision="round_trip")
    got = verdalis.stats(verdalis.batch(**arguments))
    assert list(got.columns) == list(expected.columns)
    # Exact: every mean and sd is the very double the tool wrote.
    pd.testing.assert_frame_equal(got, expected, check_exact=True, check_dtype=False)
    assert got.dtypes["mean"] == got.dtypes["sd"] == got.dtypes["extinct"] == np.float64


@pytest.mark.parametrize("percent", [[10, 50, 90], range(10, 91, 40), "10:40:90", "10,50,90",
                                     (10, 50, 90)])
def test_lists_and_sweeps_in_any_form_give_one_table(percent):
    frame = verdalis.batch(percent=percent, steps=10, runs=2, seed=5)
    assert frame.equals(verdalis.batch(percent=[10, 50, 90], steps=10, runs=2, seed=5))
    assert frame.attrs["percent"] == [10, 50, 90]


def test_a_range_going_down_keeps_its_order():
    frame = verdalis.batch(percent=range(90, 0, -40), steps=5, seed=3)
    assert frame["percent"].unique().tolist() == [90, 50, 10]


def test_attrs_hold_the_parameters_and_a_command_that_writes_the_same_table(cli_table):
    frame = verdalis.batch(percent=[40, 60], death_age=25, steps=30, runs=2, first_run=3,
                           table_every=4)
    attrs = frame.attrs
    assert isinstance(attrs["seed"], int)  # drawn from the clock, and told
    assert {k: attrs[k] for k in ("percent", "death_age", "random_cells", "steps", "runs",
                                  "first_run", "table_every", "grid")} == dict(
        percent=[40, 60], death_age=[25], random_cells=False, steps=30, runs=2, first_run=3,
        table_every=4, grid=(101, 101))
    assert attrs["program"] == "verdalis-batch " + verdalis.__version__
    words = shlex.split(attrs["command"])
    assert words[0] == "verdalis-batch" and f"--seed={attrs['seed']}" in words
    expected, _ = cli_table(*words[1:])
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)


def test_defaults_are_the_tools_and_the_windows(cli_table):
    """Left out, an argument of batch() or World() is what verdalis-batch takes
    when its option is left out, as the table's header states it."""
    _, path = cli_table("--seed", "5")
    attrs = verdalis.read_table(path).attrs
    batch = inspect.signature(verdalis.batch).parameters
    for name in ("percent", "death_age", "runs", "steps", "first_run", "table_every"):
        assert attrs[name] in (batch[name].default, [batch[name].default]), name
    world = verdalis.World(seed=5)
    assert (world.percent, world.death_age, world.run) == (
        attrs["percent"][0], attrs["death_age"][0], attrs["first_run"])


def test_the_table_does_not_depend_on_threads():
    frames = [verdalis.batch(percent=[30, 70], runs=5, steps=80, seed=11, threads=t)
              for t in (1, 2, 7)]
    assert frames[0].equals(frames[1]) and frames[0].equals(frames[2])


LONG_CALLS = {
    "batch": lambda: verdalis.batch(runs=4, steps=1500, seed=2, threads=1),
    "step": lambda: verdalis.World(grid=(200, 200), seed=2).step(600),
}


@pytest.mark.parametrize("call", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_other_python_threads_run_during_a_long_call(call):
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        before = len(ticks)
        call()
        during = len(ticks) - before
    finally:
        stop.set()
        counter.join()
    assert during > 20


def test_stats_take_rows_in_any_order_and_keep_attrs():
    frame = verdalis.batch(percent=[20, 60], runs=4, steps=30, seed=9, random_cells=True)
    shuffled = frame.sample(frac=1, random_state=0)
    # Settings come in the order they first appear.
    order = ["percent", "death_age", "step"]
    pd.testing.assert_frame_equal(
        verdalis.stats(shuffled).sort_values(order, ignore_index=True),
        verdalis.stats(frame).sort_values(order, ignore_index=True), check_exact=True)
    assert verdalis.stats(frame).attrs == frame.attrs
    # Columns of floats holding whole numbers, as a CSV with a gap may read, are taken.
    assert verdalis.stats(frame.astype("float64")).equals(verdalis.stats(frame))


def _table(**changes):
    frame = verdalis.batch(runs=2, steps=5, seed=1)
    for (row, column), value in changes.get("set", {}).items():
        frame.loc[row, column] = value
    return frame


@pytest.mark.parametrize("frame, message", [
    (lambda: verdalis.batch(runs=2, steps=9, seed=1, table_every=3),
     "run 1 (percent 50, death age 30, random cells 0) lacks step 1 of 0 to 9: "
     "the statistics need every step"),
    (lambda: pd.concat([_table(), _table().iloc[[3]]]),
     "run 1 (percent 50, death age 30, random cells 0) holds step 3 twice"),
    (lambda: _table().drop(columns="live"), "not a table of runs: it has no column live"),
    (lambda: _table().iloc[0:0], "the table has no rows"),
    (lambda: _table(set={(2, "step"): -2}), "the step -2 in the table is not one of 0 to"),
    (lambda: _table(set={(2, "live"): -5}), "the live count -5 in the table is negative"),
    (lambda: _table().astype({"live": "float64"}).assign(live=0.5),
     "the column live holds values that are not whole numbers"),
    (lambda: _table().assign(percent="x"), "the column percent holds values that are not whole"),
])
def test_stats_refuse_what_is_not_a_whole_table(frame, message):
    with pytest.raises(ValueError) as raised:
        verdalis.stats(frame())
    assert str(raised.value).startswith(message)


# Refusals worded as the tool words them: the arguments, the tool's options,
# and the start of the message.
BAD = [
    (dict(steps=-1), ["--steps", "-1"], "--steps: '-1' is below 0"),
    (dict(runs=0), ["--runs", "0"], "--runs: '0' is below 1"),
    (dict(threads=0), ["--threads", "0"], "--threads: '0' is below 1"),
    (dict(table_every=0), ["--table-every", "0"], "--table-every: '0' is below 1"),
    (dict(first_run=0), ["--first-run", "0"], "--first-run: '0' is below 1"),
    (dict(steps=2**31), ["--steps", str(2**31)], "--steps: '2147483648' is out of range"),
    (dict(percent="10:0:90"), ["--percent", "10:0:90"],
     "--percent: the sweep '10:0:90' needs a step of at least 1"),
    (dict(percent=[]), ["--percent", ""], "--percent: no value given"),
    (dict(percent=range(5, 5)), ["--percent", ""], "--percent: no value given"),
    (dict(seed=""), ["--seed", ""], "--seed: '' is not a 64-bit unsigned integer"),
    (dict(percent="-5,--help"), ["--percent=-5,--help"], "--percent: '--help' is not an integer"),
    (dict(death_age="x"), ["--death-age", "x"], "--death-age: 'x' is not an integer"),
    (dict(death_age=[1, 2**33]), ["--death-age", f"1,{2**33}"],
     "--death-age: '8589934592' is not an integer (in '1,8589934592')"),
    (dict(percent=range(0, 2_000_001)), ["--percent", "0:1:2000000"],
     "--percent: the sweep '0:1:2000000' has 2000001 values, more than 1000000"),
    # (An argument of 2 MB is more than the kernel passes to a program.)
    (dict(percent=[1] * 1_000_001), None,
     "--percent: the list has 1000001 values, more than 1000000"),
    (dict(seed="0xZZ"), ["--seed", "0xZZ"], "--seed: '0xZZ' is not a 64-bit unsigned integer"),
    (dict(grid="101"), ["--grid", "101"], "--grid: '101' is not CxR, e.g. 101x101"),
    (dict(grid=f"5x{10**10}"), ["--grid", f"5x{10**10}"], "--grid: '5x10000000000' is larger than"),
    # A grid given as (rows, cols) is named so, not as the tool's CxR.
    (dict(grid=(10**10, 5)), None, "grid (10000000000, 5) is larger than 536870911 cells"),
    (dict(steps=2_000_000_000, runs=1000), ["--steps", "2000000000", "--runs", "1000"],
     "the batch needs about "),
]


@pytest.mark.parametrize("arguments, options, message", BAD, ids=[m for _, _, m in BAD])
def test_bad_arguments_raise_value_error_in_the_tools_words(arguments, options, message, tool):
    with pytest.raises(ValueError) as raised:
        verdalis.batch(**arguments)
    said = str(raised.value)
    assert said.startswith(message)
    if options is None:
        return
    status, err = tool(*options, "--table", "/dev/null")
    assert status == 2
    assert err.rstrip("\n").removesuffix(" (see --help)") == "verdalis-batch: " + said


@pytest.mark.parametrize("arguments, message", [
    (dict(steps=1.5), "steps must be an int, not float"),
    (dict(runs="3"), "runs must be an int, not str"),
    (dict(threads=2.0), "threads must be an int, not float"),
    (dict(percent=1.5), "percent must be an int, a list or range of ints, or a text"),
    (dict(percent=[10, "20"]), "percent must be an int, not str"),
    (dict(death_age=None), "death_age must be an int, a list or range of ints"),
    (dict(random_cells="yes"), "random_cells must be True or False"),
    (dict(grid=5), "grid must be (rows, cols) or a text 'CxR'"),
    (dict(seed=[1]), "seed must be an int, not list"),
])
def test_arguments_of_the_wrong_type_raise_type_error(arguments, message):
    with pytest.raises(TypeError) as raised:
        verdalis.batch(**arguments)
    assert str(raised.value).startswith(message)


def test_a_frame_too_large_for_memory_is_refused_before_it_runs():
    # A few bytes a run for the tool, which writes as it goes; 48 GB of rows in memory.
    with pytest.raises(MemoryError) as raised:
        verdalis.batch(runs=10**9, steps=1, grid=(1, 1))
    assert str(raised.value).startswith("the table of 2000000000 rows needs about ")
