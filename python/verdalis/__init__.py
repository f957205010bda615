# The Python package verdalis: the arguments and pandas frames around the extension _verdalis.
"""Verdalis from Python: the growth model, the batches of verdalis-batch and
its results files, as numpy arrays and pandas frames.

    import verdalis
    table = verdalis.batch(percent=range(10, 100, 10), runs=20, seed=42, progress=True)
    verdalis.stats(table)                # mean, sd, ... per percent and step

World(seed=42) is run 1 of that batch, stepped by world.step(n), its cells
in world.state; in a notebook a world shows its grid. read_table and
read_stats read the tool's files.

Lists and sweeps are Python lists and ranges, or texts as the command line
takes them ("10,20,40", "10:10:90"). A value the batch tool refuses raises
ValueError with its message; a value of the wrong type raises TypeError.
"""

import html
import numbers
import operator
import os
import stat
import sys
import time
from collections import namedtuple


def _missing(package, debian, needed_for):
    return ImportError(f"verdalis needs {package} {needed_for}, and this Python "
                       f"({sys.executable}) cannot import it: install it "
                       f"(Debian: apt install {debian}; pip: pip install {package})")


try:
    import numpy as _numpy  # noqa: F401 (the arrays of every call)
except ImportError:
    raise _missing("numpy", "python3-numpy", "for its arrays") from None


def _abi(suffix):
    """'CPython 3.11 (x86_64-linux-gnu)' for '.cpython-311-x86_64-linux-gnu.so'."""
    parts = suffix.strip(".").split(".")[0].split("-", 2)
    if len(parts) == 3 and parts[0] == "cpython" and parts[1].isdigit():
        return f"CPython {parts[1][0]}.{parts[1][1:]} ({parts[2]})"
    return suffix


def _extension_error(error):
    """What to do when the extension cannot be loaded: above all, one built
    for another Python than this one."""
    import sysconfig

    here = os.path.dirname(os.path.abspath(__file__))
    wanted = "_verdalis" + sysconfig.get_config_var("EXT_SUFFIX")
    built = sorted(name for name in os.listdir(here)
                   if name.startswith("_verdalis.") and name != wanted
                   and name.endswith((".so", ".pyd")))
    this = (f"this Python {sys.version_info.major}.{sys.version_info.minor} "
            f"({sys.executable}, which loads {wanted})")
    how = (f"build it for this one: `{sys.executable} -m pip install .` in the project's "
           f"folder, or CMake with -DPython3_EXECUTABLE={sys.executable}")
    if os.path.exists(os.path.join(here, wanted)):
        return ImportError(f"verdalis: its extension {wanted} does not load ({error}); {how}")
    if built:
        names = ", ".join(f"{name} for {_abi(name[len('_verdalis'):])}" for name in built)
        return ImportError(f"verdalis: its extension was built for another Python ({names}), "
                           f"not for {this}; {how}")
    return ImportError(f"verdalis: {here} holds no extension _verdalis for {this}; {how}")


try:
    from . import _verdalis
except ImportError as error:
    raise _extension_error(error) from None
from ._verdalis import STATS_COLUMNS, TABLE_COLUMNS

# The defaults of the parameter table, the batch tool's and the window's.
_DEFAULT = _verdalis.DEFAULTS

__version__ = _verdalis.VERSION
__all__ = ["World", "batch", "stats", "read_table", "read_stats", "Progress", "TABLE_COLUMNS",
           "STATS_COLUMNS"]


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


_TOOLS_OWN = object()


def _given(name, value):
    return _TOOLS_OWN if value is None else _whole(name, value)


def _flag(name, value):
    if isinstance(value, bool) or type(value).__name__ == "bool_":
        return bool(value)
    if _is_whole(value) and operator.index(value) in (0, 1):
        return bool(value)
    raise TypeError(f"{name} must be True or False, not {value!r}")


def _grid(value):
    """The text of --grid, CxR, for a text or (rows, cols)."""
    if isinstance(value, str):
        return value
    try:
        rows, cols = value
    except (TypeError, ValueError):
        raise TypeError(f"grid must be (rows, cols) or a text 'CxR', not {value!r}") from None
    text = f"{_whole('grid', cols)}x{_whole('grid', rows)}"
    try:
        _verdalis.parse_grid(text)
    except ValueError as error:
        # The tool's message, about the grid as the caller wrote it.
        raise ValueError(str(error).replace(f"--grid: '{text}'", f"grid {tuple(value)!r}")) \
            from None
    return text


def _seed(value):
    if isinstance(value, str):
        return value
    return str(_whole("seed", value))


def _path(value):
    return os.fsdecode(os.fspath(value))


def _words(*, grid, percent, death_age, random_cells, seed, start, threads=None, **whole):
    """The batch tool's options for these arguments, one word each."""
    texts = {}
    # _TOOLS_OWN leaves the value to the tool: its default, or a world file's own.
    if percent is not _TOOLS_OWN:
        texts["percent"] = _values("percent", "--percent", percent)
    if death_age is not _TOOLS_OWN:
        texts["death-age"] = _values("death_age", "--death-age", death_age)
    # Without a grid the tool's own designed grid, or a world file's.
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
    --grid takes it); None: the tool's designed grid, or a world file's. The world is
    run `run` of `verdalis-batch --seed SEED` with the same percent, death
    age, random cells, grid and start: step for step, its live counts are
    that run's rows of the table. Without a seed one is drawn from the
    clock; `seed` tells which, so the world can be made again.

    start, as --start takes it: a pattern file, set on the centre cell
    instead of the centre seed, or a world file (World.save, the window),
    whose cells and step count the world goes on from, with the percent
    and death age it was saved with unless they are given here; without a
    seed, a world file goes on with its own random numbers, exactly as it
    would have gone on (`seed` is then None). percent and death_age of None:
    {percent} and {death_age}, the tool's defaults, or a world file's.

    threads: each step shared among that many threads, with the same
    results for any number; None: one per CPU for grids of {shared_cells}
    cells or more, else one.

    step(n) runs n steps; step_count, live, state, age, gray and image()
    show the world. The arrays are read-only views of the cells, which
    change as the world steps; copy() one to keep it.
    """

    __slots__ = ()

    def __init__(self, grid=None, percent=None, death_age=None, random_cells=False,
                 seed=None, run=_DEFAULT["first_run"], start=None, threads=None):
        """Sets up run `run` of verdalis-batch --seed SEED with these inputs:
        grid (rows, cols), percent, death_age, random_cells, start (a file).
        A world file given as start goes on with the percent and death age it
        was saved with, unless percent or death_age are given."""
        super().__init__(_words(grid=grid, percent=_given("percent", percent),
                                death_age=_given("death_age", death_age),
                                random_cells=random_cells, seed=seed, start=start,
                                threads=threads, first_run=_whole("run", run)))

    def movie(self, path, steps, fps=_verdalis.MOVIE_FPS, every=1):
        """Steps the world `steps` steps and writes its movie to path: a
        frame of the world now, then one every `every` steps, fps frames a
        second, as `verdalis --movie` makes them. The name chooses the format:
        .mp4 (H.264), .webm (VP9), .gif, or .mkv (FFV1, lossless: the frames
        are image() exactly). Returns the live cells after each step, as
        step() does. The file is written under a temporary name and renamed
        when complete; a refused name, an error or Ctrl-C (KeyboardInterrupt,
        the steps done so far kept by the world) leave no movie."""
        return super().movie(_path(path), _whole("steps", steps), _whole("fps", fps),
                             _whole("every", every))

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

    def _repr_html_(self):
        """The grid as the window paints it, under the world's inputs and counts."""
        import base64

        png = base64.b64encode(self._repr_png_()).decode("ascii")
        rows, cols = self.grid
        return (f"<figure style=\"margin: 0\"><img src=\"data:image/png;base64,{png}\" "
                f"alt=\"the grid, {rows} rows by {cols} columns\">"
                f"<figcaption><code>{html.escape(repr(self))}</code></figcaption></figure>")


# The defaults a user reads in help() are the parameter table's.
World.__doc__ = World.__doc__.format(shared_cells=_verdalis.SHARED_STEP_CELLS, **_DEFAULT)


def _frame(columns, names, attrs):
    try:
        import pandas as pd
    except ImportError:
        raise _missing("pandas", "python3-pandas", "for its DataFrames") from None

    if isinstance(columns, dict):
        frame = pd.DataFrame(columns, columns=list(names))
    else:
        frame = pd.DataFrame(columns.T, columns=list(names), copy=False)
    frame.attrs.update(attrs)
    return frame


Progress = namedtuple("Progress", "runs_done runs steps_done steps")
Progress.__doc__ = """How far a batch is: runs_done of runs (in the table's order), steps_done of
steps (in all runs together), as batch(progress=callable) receives it."""


def _on_terminal(stream):
    try:
        return stream is not None and stream.isatty()
    except (AttributeError, ValueError):  # no isatty, or closed
        return False


class _ProgressLine:
    """verdalis-batch's progress bar on the terminal: one line, redrawn in
    place, cleared at the end."""

    def __init__(self, stream):
        self.stream, self.start, self.shown = stream, time.monotonic(), 0

    def __call__(self, p):
        line = _verdalis.progress_line(*p, time.monotonic() - self.start)
        self.stream.write("\r" + line.ljust(self.shown))
        self.stream.flush()
        self.shown = len(line)

    def close(self):
        if self.shown:
            self.stream.write("\r" + " " * self.shown + "\r")
            self.stream.flush()


class _ProgressBar:
    """A tqdm bar of the batch's steps, with its runs after it."""

    def __init__(self, tqdm, text_tqdm):
        self.tqdm, self.text_tqdm, self.bar = tqdm, text_tqdm, None

    def __call__(self, p):
        if self.bar is None:
            options = dict(total=p.steps, unit="step", unit_scale=True, desc="batch")
            try:
                self.bar = self.tqdm(**options)
            except ImportError:  # a notebook without ipywidgets: the text bar
                self.bar = self.text_tqdm(**options)
        self.bar.update(p.steps_done - self.bar.n)
        self.bar.set_postfix_str(f"{p.runs_done}/{p.runs} runs", refresh=False)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def _display(progress):
    """What shows progress=True: a tqdm bar when tqdm is installed, on a
    terminal or in a notebook; else the tool's line on a terminal; nothing
    in a pipe or a file."""
    terminal = _on_terminal(sys.stderr)
    if terminal or "ipykernel" in sys.modules:
        try:
            from tqdm.auto import tqdm
            from tqdm.std import tqdm as text_tqdm

            return _ProgressBar(tqdm, text_tqdm)
        except ImportError:
            pass
    return _ProgressLine(sys.stderr) if terminal else None


def batch(percent=_DEFAULT["percent"], death_age=_DEFAULT["death_age"], runs=_DEFAULT["runs"],
          steps=_DEFAULT["steps"], seed=None, first_run=_DEFAULT["first_run"],
          random_cells=False, grid=None, threads=None, table_every=_DEFAULT["table_every"],
          start=None, progress=False, movie=None, movie_tiles="runs", fps=_verdalis.MOVIE_FPS):
    """The table of a batch as a pandas DataFrame: the rows, columns and
    values that `verdalis-batch` writes with the same options.

    percent, death_age: an int, a list or range of ints, or a text such as
    "10:10:90" or "20,30"; every percent runs with every death age.
    seed: None draws one from the clock. threads: None takes one per CPU
    this process may use; the rows never depend on it. grid is (rows, cols);
    None: the tool's designed grid, or a world file's. start: a pattern or world file every
    run starts from, as --start takes it.

    progress=True shows how far the batch is: a tqdm bar when tqdm is
    installed (on a terminal or in a notebook), else verdalis-batch's own
    line on a terminal, and nothing when stderr is a pipe or a file. A
    callable is called with a Progress(runs_done, runs, steps_done, steps)
    a few times a second and once at the end; an exception it raises stops
    the batch and comes out of batch().

    movie: a path for a movie of the runs side by side, one labelled tile a
    run (movie_tiles="combinations": the first run of each setting), all
    stepping together, fps frames a second, as `verdalis-batch --movie`
    makes it; the name chooses the format (.mp4, .webm, .gif, .mkv). It is
    refused before any run when the tiles would not fit (more than 64, or a
    frame over 4096 pixels a side); the table is the same with it or
    without.

    frame.attrs holds the parameters under these names, the seed, and the
    command of verdalis-batch that writes the same table. The batch runs on
    the tool's worker threads without the GIL; Ctrl-C stops it within a
    second with KeyboardInterrupt.
    """
    words = _words(grid=grid, percent=percent, death_age=death_age, random_cells=random_cells,
                   seed=seed, start=start, runs=runs, steps=steps, first_run=first_run,
                   threads=threads, table_every=table_every)
    if movie is not None:
        words += [f"--movie={_path(movie)}", f"--movie-tiles={movie_tiles}",
                  f"--fps={_whole('fps', fps)}"]
    if callable(progress):
        shown, report = None, progress
    elif isinstance(progress, bool) or progress is None:
        shown = _display(progress) if progress else None
        report = shown
    else:
        raise TypeError(f"progress must be True, False or a callable, not {progress!r}")
    try:
        columns, attrs = _verdalis.run_batch(
            words, None if report is None else lambda *p: report(Progress(*p)))
    finally:
        if shown is not None:
            shown.close()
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


def _read(reader, path, *arguments):
    path = os.fspath(path)
    # A file that cannot be opened raises the OSError Python's own open would.
    # A FIFO or a pipe is not opened here: its bytes can be read only once.
    if not stat.S_ISFIFO(os.stat(path).st_mode):
        with open(path, "rb"):
            pass
    return reader(os.fsencode(path), *arguments)


def read_table(path, partial=False):
    """A table file of verdalis-batch, plain, .gz or .zst, as a DataFrame
    with its '#' header's parameters in attrs (under batch()'s argument
    names). Every row is checked against the header; a broken file raises
    ValueError naming the line, and so does a table that ends before every
    run its header names (a stopped batch's .partial, a cut copy).

    partial=True takes such a table's whole runs alone: a run cut short at
    its end is left out, and attrs then hold partial=True, whole_runs (the
    runs in the frame) and header_runs (the runs the header names) instead
    of runs, so they never claim a run the frame does not hold."""
    columns, attrs = _read(_verdalis.read_table, path, _flag("partial", partial))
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
