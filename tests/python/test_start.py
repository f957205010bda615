# Starts from pattern and world files: World(start=...), World.save and batch(start=...) as --start.
import hashlib

import numpy as np
import pandas as pd
import pytest

import verdalis

PATTERN = "! three cells in an L\nO.\nOO\n"


@pytest.fixture
def pattern(tmp_path):
    path = tmp_path / "l.txt"
    path.write_text(PATTERN)
    return path


def test_a_pattern_sits_on_the_centre_cell(pattern):
    centre = tuple(np.argwhere(verdalis.World(grid=(21, 30), seed=1).state)[0])
    world = verdalis.World(grid=(21, 30), seed=1, start=pattern)
    # The pattern's cell (width / 2, height / 2) = (1, 1) goes on the centre cell.
    expected = np.zeros((21, 30), dtype=np.int32)
    expected[centre[0] - 1:centre[0] + 1, centre[1] - 1:centre[1] + 1] = [[1, 0], [1, 1]]
    assert np.array_equal(world.state, expected)


@pytest.mark.parametrize("random_cells", [False, True])
def test_a_world_from_a_pattern_is_its_batch_run(pattern, random_cells, cli_table):
    arguments = dict(percent=40, death_age=12, random_cells=random_cells, seed=7, grid=(33, 41))
    world = verdalis.World(run=2, start=pattern, **arguments)
    live = [world.live, *world.step(80)]
    frame = verdalis.batch(first_run=2, steps=80, start=pattern, **arguments)
    assert frame["live"].tolist() == live
    options = ["--percent", 40, "--death-age", 12, "--seed", 7, "--grid", "41x33", "--first-run",
               2, "--steps", 80, "--start", pattern] + (["--random-cells"] if random_cells else [])
    expected, _ = cli_table(*options)
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)
    assert frame.attrs["start"] == str(pattern)
    assert frame.attrs["start_sha256"] == hashlib.sha256(PATTERN.encode()).hexdigest()
    _, path = cli_table(*options, name="again.csv")
    assert verdalis.read_table(path).attrs["start_sha256"] == frame.attrs["start_sha256"]


@pytest.mark.parametrize("name", ["w.world", "w.world.gz", "w.world.zst"])
def test_a_saved_world_goes_on_exactly_as_it_would_have(name, tmp_path):
    world = verdalis.World(grid=(31, 47), percent=60, death_age=15, random_cells=True, seed=5)
    world.step(40)
    world.save(tmp_path / name)
    assert sorted(p.name for p in tmp_path.iterdir()) == [name]  # no temporary file left
    again = verdalis.World(percent=60, death_age=15, start=tmp_path / name)
    assert again.seed is None and again.grid == (31, 47) and again.step_count == 40
    for field in ("state", "age", "gray"):
        assert np.array_equal(getattr(again, field), getattr(world, field))
    assert np.array_equal(again.image(), world.image())
    assert again.step(60).tolist() == world.step(60).tolist()
    # Saved again after more steps, it still reads and goes on alike.
    again.save(tmp_path / name)
    third = verdalis.World(percent=60, death_age=15, start=tmp_path / name)
    assert third.step_count == 100 and third.step(10).tolist() == world.step(10).tolist()


def test_a_world_file_with_a_seed_is_a_batch_run_from_it(tmp_path, cli_table):
    saved = verdalis.World(grid=(20, 25), seed=9)
    saved.step(30)
    path = tmp_path / "w.world"
    saved.save(path)
    world = verdalis.World(seed=3, run=4, start=path)
    assert world.seed == 3 and world.step_count == 30
    live = [world.live, *world.step(50)]
    frame = verdalis.batch(seed=3, first_run=4, steps=50, start=path)
    assert frame.attrs["grid"] == (20, 25) and frame["live"].tolist() == live
    expected, _ = cli_table("--seed", 3, "--first-run", 4, "--steps", 50, "--start", path)
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)


@pytest.fixture
def world_file(tmp_path):
    path = tmp_path / "w.world"
    verdalis.World(grid=(20, 25), seed=9).save(path)
    return path


# The start file, the arguments, the same as options, and the message's start.
REFUSED = [
    (lambda d, w: w, dict(grid=(10, 10)), ["--grid", "10x10"], "--start: "),
    (lambda d, w: w, dict(random_cells=True), ["--random-cells"],
     "--random-cells: a world file gives every cell"),
    (lambda d, w: d / "missing.txt", {}, [], "--start: "),
    (lambda d, w: d / "bad.txt", {}, [], "--start: "),
    (lambda d, w: d / "big.txt", dict(grid=(3, 3)), ["--grid", "3x3"], "--start: "),
    (lambda d, w: "", {}, [], "--start: empty path"),
    # One rule for world files: the step within range, the curve one count a step.
    (lambda d, w: edited(w, "step: 0\n", "step: -5\n"), {}, [], "--start: "),
    (lambda d, w: edited(w, "step: 0\n", "step: 2147483647\n"), {}, [], "--start: "),
    (lambda d, w: edited(w, "step: 0\n", "step: 3\n"), {}, [], "--start: "),
    (lambda d, w: edited(w, "curve: 1\n", "curve: 0\n", count=1), {}, [], "--start: "),
]


def edited(world, old, new, count=1):
    """A copy of the world file with old replaced by new."""
    text = world.read_text()
    assert old in text
    copy = world.with_name("edited.world")
    copy.write_text(text.replace(old, new, count))
    return copy


@pytest.mark.parametrize("make, arguments, options, message", REFUSED)
def test_a_start_the_tool_refuses_is_refused_in_its_words(make, arguments, options, message,
                                                          tmp_path, world_file, tool):
    (tmp_path / "bad.txt").write_text("O.\n.X\n")
    (tmp_path / "big.txt").write_text("OOOO\n")
    start = make(tmp_path, world_file)
    said = []
    for call in (verdalis.World, verdalis.batch):
        with pytest.raises(ValueError) as raised:
            call(start=start, **arguments)
        said.append(str(raised.value))
    assert said[0] == said[1] and said[0].startswith(message)
    status, err = tool("--start", start, *options, "--table", "/dev/null")
    assert status == 2 and err.rstrip("\n") == "verdalis-batch: " + said[0]


@pytest.mark.parametrize("place", ["missing/w.world", "."])
def test_a_world_that_cannot_be_saved_raises_os_error_and_leaves_nothing(place, tmp_path):
    world = verdalis.World(grid=(5, 5), seed=1)
    with pytest.raises(OSError):
        world.save(tmp_path / place)
    assert list(tmp_path.iterdir()) == []


def test_save_follows_no_link_planted_at_its_temporary_name(tmp_path):
    target = tmp_path / "precious.txt"
    target.write_text("keep me\n")
    (tmp_path / "w.world.partial").symlink_to(target)
    with pytest.raises(OSError):
        verdalis.World(grid=(5, 5), seed=1).save(tmp_path / "w.world")
    assert target.read_text() == "keep me\n" and not (tmp_path / "w.world").exists()


@pytest.mark.parametrize("given, percent, death_age", [
    ({}, 10, 8),
    (dict(percent=60), 60, 8),
    (dict(death_age=20), 10, 20),
    (dict(percent=50, death_age=30), 50, 30),
])
def test_a_reopened_world_goes_on_with_its_own_inputs_unless_given_others(given, percent,
                                                                         death_age, tmp_path):
    world = verdalis.World(percent=10, death_age=8, seed=3)
    world.step(20)
    world.save(tmp_path / "low.world")
    again = verdalis.World(start=tmp_path / "low.world", **given)
    assert (again.percent, again.death_age) == (percent, death_age)
    assert f"percent={percent}, death_age={death_age}" in repr(again)
    if not given:  # the saved world's own numbers: it goes on exactly as it would have
        assert again.step(100).tolist() == world.step(100).tolist()


def test_a_reopened_world_with_a_seed_is_the_batch_run_with_its_inputs(tmp_path, cli_table):
    saved = verdalis.World(grid=(20, 25), percent=10, death_age=8, seed=3)
    saved.step(20)
    path = tmp_path / "low.world"
    saved.save(path)
    world = verdalis.World(seed=4, start=path)
    live = [world.live, *world.step(30)]
    expected, _ = cli_table("--seed", 4, "--steps", 30, "--start", path, "--percent", 10,
                            "--death-age", 8)
    assert expected["live"].tolist() == live


def test_the_saved_curve_starts_with_the_cells_the_world_starts_with(pattern, tmp_path):
    world = verdalis.World(grid=(21, 30), seed=1, start=pattern)
    assert world.live == 3
    world.step(5)
    world.save(tmp_path / "p.world")
    lines = (tmp_path / "p.world").read_text().splitlines()
    curve = lines.index("curve: 6")
    assert lines[curve + 1] == "3"


def test_the_batch_runs_a_reopened_world_with_its_own_options_only(tmp_path, cli_table):
    # A batch's rows depend on its command line alone: without --percent and
    # --death-age it runs at their defaults, whatever the file was saved with.
    saved = verdalis.World(grid=(20, 25), percent=10, death_age=8, seed=3)
    saved.step(20)
    path = tmp_path / "low.world"
    saved.save(path)
    _, table = cli_table("--seed", 4, "--steps", 5, "--start", path)
    attrs = verdalis.read_table(table).attrs
    assert (attrs["percent"], attrs["death_age"]) == ([50], [30])
    _, given = cli_table("--seed", 4, "--steps", 5, "--start", path, "--percent", 10,
                         "--death-age", 8, name="given.csv")
    attrs = verdalis.read_table(given).attrs
    assert (attrs["percent"], attrs["death_age"]) == ([10], [8])


@pytest.mark.parametrize("bom, newline", [("\ufeff", "\n"), ("", "\r\n"), ("\ufeff", "\r\n")])
def test_a_world_file_from_another_editor_reads_as_the_world(bom, newline, world_file, tmp_path):
    foreign = tmp_path / "foreign.world"
    foreign.write_bytes((bom + world_file.read_text().replace("\n", newline)).encode())
    world, again = verdalis.World(start=world_file), verdalis.World(start=foreign)
    assert again.grid == world.grid and again.step_count == world.step_count
    assert np.array_equal(again.state, world.state)
