# The Python package verdalis: the arguments and pandas frames around the extension _verdalis.
"""Verdalis from Python: the growth model, the batches of verdalis-batch and
its results files, as numpy arrays and pandas frames.

    import verdalis
    world = verdalis.World(seed=42)      # run 1 of verdalis-batch --seed 42
    world.step(100)                      # the live cells after each of 100 steps
    world.state                          # the cells, (rows, cols), a read-only view
    table = verdalis.batch(percent=range(10, 100, 10), runs=20, seed=42)
    stats = verdalis.stats(table)        # as verdalis-batch --stats writes them

Lists and sweeps are Python lists and ranges, or texts as the command line
takes them ("10,20,40", "10:10:90"). A value the batch tool refuses raises
ValueError with its message; a value of the wrong type raises TypeError.
"""

import numbers
import operator
import os

from . import _verdalis
from ._verdalis import STATS_COLUMNS, TABLE_COLUMNS

# The defaults of the parameter table, the batch tool's and the window's.
_DEFAULT = _verdalis.DEFAULTS

__version__ = _verdalis.VERSION
__all__ = ["World", "batch", "stats", "read_table", "read_stats", "TABLE_COLUMNS", "STATS_COLUMNS"]


def _is_whole(value):
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def _whole(name, value):
    if not _is_whole(value):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    return operator.index(value)


def _values(name, option, value):
    """The text of --percent or --death-age for an int, a list, a range or a text."""
    if isinstance(value, str):
        return value
    if _is_whole(value):
        return str(operator.index(value))
    if isinstance(value, range) and value.step > 0 and len(value) > 0:
        # A sweep is counted before it is expanded, however long.
        return f"{value.start}:{value.step}:{value[-1]}"
    if not hasattr(value, "__iter__"):
        raise TypeError(f"{name} must be an int, a list or range of ints, or a text such as "
                        f"'10:10:90', not {type(value).__name__}")
    if hasattr(value, "__len__"):
        _verdalis.check_list_length(len(value), option)
    return ",".join(str(_whole(name, v)) for v in value)


def _flag(name, value):
    if isinstance(value, bool) or type(value).__name__ == "bool_":
        return bool(value)
    if _is_whole(value) and operator.index(value) in (0, 1):
        return bool(value)
    raise TypeError(f"{name} must be True or False, not {value!r}")


def _grid(value):
    if isinstance(value, str):
        return value
    try:
        rows, cols = value
    except (TypeError, ValueError):
        raise TypeError(f"grid must be (rows, cols) or a text 'CxR', not {value!r}") from None
    return f"{_whole('grid', cols)}x{_whole('grid', rows)}"


def _seed(value):
    if isinstance(value, str):
        return value
    return str(_whole("seed", value))


def _path(value):
    return os.fsdecode(os.fspath(value))


def _words(*, grid, percent, death_age, random_cells, seed, start, threads=None, **whole):
    """The batch tool's options for these arguments, one word each."""
    texts = {"percent": _values("percent", "--percent", percent),
             "death-age": _values("death_age", "--death-age", death_age)}
    # Without a grid the tool's own: 101 x 101, or a world file's.
    if grid is not None:
        texts["grid"] = _grid(grid)
    if seed is not None:
        texts["seed"] = _seed(seed)
    if start is not None:
        texts["start"] = _path(start)
    if threads is not None:
        whole["threads"] = threads
    for name, value in whole.items():
        texts[name.replace("_", "-")] = str(_whole(name, value))
    # --option=TEXT, so that a text starting with "-" stays a value.
    words = ["--random-cells"] if _flag("random_cells", random_cells) else []
    return words + [f"--{option}={text}" for option, text in texts.items()]


class World(_verdalis.World):
    """One world of the model, stepped from Python.

    grid is (rows, cols), the shape of the arrays (or a text "CxR" as
    --grid takes it); None: 101 x 101, or a world file's grid. The world is
    run `run` of `verdalis-batch --seed SEED` with the same percent, death
    age, random cells, grid and start: step for step, its live counts are
    that run's rows of the table. Without a seed one is drawn from the
    clock; `seed` tells which, so the world can be made again.

    start, as --start takes it: a pattern file, set on the centre cell
    instead of the centre seed, or a world file (World.save, the window),
    whose cells and step count the world goes on from; without a seed, a
    world file goes on with its own random numbers, exactly as it would
    have gone on (`seed` is then None).

    step(n) runs n steps; step_count, live, state, age, gray and image()
    show the world. The arrays are read-only views of the cells, which
    change as the world steps; copy() one to keep it.
    """

    __slots__ = ()

    def __init__(self, grid=None, percent=_DEFAULT["percent"], death_age=_DEFAULT["death_age"],
                 random_cells=False, seed=None, run=_DEFAULT["first_run"], start=None):
        super().__init__(_words(grid=grid, percent=_whole("percent", percent),
                                death_age=_whole("death_age", death_age),
                                random_cells=random_cells, seed=seed, start=start,
                                first_run=_whole("run", run)))

    def save(self, path):
        """Saves the world as a world file (named .gz or .zst: compressed),
        which World(start=...), verdalis-batch --start and the window take up
        exactly. Written under a temporary name, renamed when complete; an
        existing file is replaced only then."""
        super().save(_path(path))

    def __repr__(self):
        return (f"verdalis.World(grid={self.grid}, percent={self.percent}, "
                f"death_age={self.death_age}, random_cells={self.random_cells}, "
                f"seed={self.seed}, run={self.run}): step {self.step_count}, {self.live} live")


def _frame(columns, names, attrs):
    import pandas as pd

    if isinstance(columns, dict):
        frame = pd.DataFrame(columns, columns=list(names))
    else:
        frame = pd.DataFrame(columns.T, columns=list(names), copy=False)
    frame.attrs.update(attrs)
    return frame


def batch(percent=_DEFAULT["percent"], death_age=_DEFAULT["death_age"], runs=_DEFAULT["runs"],
          steps=_DEFAULT["steps"], seed=None, first_run=_DEFAULT["first_run"],
          random_cells=False, grid=None, threads=None, table_every=_DEFAULT["table_every"],
          start=None):
    """The table of a batch as a pandas DataFrame: the rows, columns and
    values that `verdalis-batch` writes with the same options.

    percent, death_age: an int, a list or range of ints, or a text such as
    "10:10:90" or "20,30"; every percent runs with every death age.
    seed: None draws one from the clock. threads: None takes one per CPU
    this process may use; the rows never depend on it. grid is (rows, cols);
    None: 101 x 101, or a world file's. start: a pattern or world file every
    run starts from, as --start takes it.

    frame.attrs holds the parameters under these names, the seed, and the
    command of verdalis-batch that writes the same table. The batch runs on
    the tool's worker threads without the GIL; Ctrl-C stops it within a
    second with KeyboardInterrupt.
    """
    columns, attrs = _verdalis.run_batch(
        _words(grid=grid, percent=percent, death_age=death_age, random_cells=random_cells,
               seed=seed, start=start, runs=runs, steps=steps, first_run=first_run,
               threads=threads, table_every=table_every))
    return _frame(columns, TABLE_COLUMNS, attrs)


def stats(frame):
    """The statistics of a table, as `verdalis-batch --stats` writes them:
    per setting of percent, death age and random cells (in the order they
    first appear) and per step, the runs' count n, mean, sd (NaN for one run),
    min, max and the fraction extinct. The rows may come in any order, but
    every run needs every step from 0 to the table's last (a table thinned
    by table_every has not). The frame's attrs are carried over.
    """
    missing = [name for name in TABLE_COLUMNS if name not in frame.columns]
    if missing:
        raise ValueError(f"not a table of runs: it has no column {', '.join(missing)}")
    columns = []
    for name in TABLE_COLUMNS:
        values = frame[name].to_numpy()
        whole = values.astype("int64") if values.dtype.kind in "biuf" else None
        if whole is None or (values.dtype.kind == "f" and not (whole == values).all()):
            raise ValueError(f"the column {name} holds values that are not whole numbers")
        columns.append(whole)
    return _frame(_verdalis.stats_of(columns), STATS_COLUMNS, dict(frame.attrs))


def _read(reader, path):
    path = os.fspath(path)
    # A file that cannot be opened raises the OSError Python's own open would.
    with open(path, "rb"):
        pass
    return reader(os.fsencode(path))


def read_table(path):
    """A table file of verdalis-batch, plain, .gz or .zst, as a DataFrame
    with its '#' header's parameters in attrs (under batch()'s argument
    names). Every row is checked against the header; a broken file raises
    ValueError naming the line."""
    columns, attrs = _read(_verdalis.read_table, path)
    frame = _frame(columns, TABLE_COLUMNS, attrs)
    if attrs.get("seed_column"):  # verdalis-batch --seed-column
        import numpy as np

        frame.insert(0, "seed", np.full(len(frame), attrs["seed"], dtype=np.uint64))
    return frame


def read_stats(path):
    """A statistics file of verdalis-batch, plain, .gz or .zst, as a
    DataFrame (mean, sd and extinct as floats, NaN for an sd of one run),
    with its '#' header's parameters in attrs."""
    columns, attrs = _read(_verdalis.read_stats, path)
    return _frame(columns, STATS_COLUMNS, attrs)
