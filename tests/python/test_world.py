# verdalis.World: a world with a seed steps as its batch run does, its arrays and its refusals.
import gc
import re
import threading

import numpy as np
import pytest

import verdalis

SETTINGS = [
    # grid (rows, cols), percent, death age, random cells, run
    ((101, 101), 50, 30, False, 1),
    ((31, 47), 70, 20, True, 3),
    ((8, 5), 10, 5, False, 2),
    ((1, 1), 100, 0, True, 9),
]


@pytest.mark.parametrize("grid, percent, death_age, random_cells, run", SETTINGS)
def test_a_seeded_world_steps_as_its_batch_run(grid, percent, death_age, random_cells, run):
    steps = 120
    table = verdalis.batch(percent=percent, death_age=death_age, random_cells=random_cells,
                           grid=grid, seed=42, first_run=run, steps=steps)
    world = verdalis.World(grid=grid, percent=percent, death_age=death_age,
                           random_cells=random_cells, seed=42, run=run)
    live = [world.live]
    # Short calls keep the GIL and long ones let it go: both step alike.
    for n in (1, 0, 3, 40, steps - 44):
        counts = world.step(n)
        assert counts.dtype == np.int64 and counts.shape == (n,)
        live.extend(counts.tolist())
    assert live == table["live"].tolist()
    assert world.step_count == steps
    assert world.live == live[-1] == int(world.state.sum())


def test_a_world_without_a_seed_tells_the_one_it_drew():
    first = verdalis.World(percent=60)
    again = verdalis.World(percent=60, seed=first.seed)
    assert isinstance(first.seed, int)
    assert first.step(200).tolist() == again.step(200).tolist()
    # A string seed is read as the command line reads it.
    assert verdalis.World(seed=hex(first.seed)).step(50).tolist() == \
        verdalis.World(seed=first.seed).step(50).tolist()


@pytest.mark.parametrize("name", ["state", "age", "gray"])
def test_cell_arrays_are_read_only_views_shaped_rows_by_cols(name):
    world = verdalis.World(grid=(13, 29), seed=3)
    view = getattr(world, name)
    assert view.shape == (13, 29) and view.dtype == np.int32
    assert not view.flags.writeable and not view.flags.owndata
    with pytest.raises(ValueError):
        view[0, 0] = 1
    with pytest.raises(ValueError):
        view.flags.writeable = True
    kept = view.copy()
    world.step(25)
    # The view follows the world; a copy keeps its step.
    assert np.array_equal(view, getattr(world, name))
    assert not np.array_equal(kept, view) or name == "age"


def test_views_keep_their_world_alive():
    state = verdalis.World(grid=(40, 40), seed=5).state
    gc.collect()
    filler = [verdalis.World(grid=(40, 40), seed=6) for _ in range(3)]
    assert state.sum() == 1 and state[20, 20] == 1  # the centre seed of a 40 x 40 grid
    del filler


def test_the_arrays_agree_with_each_other_and_the_picture():
    world = verdalis.World(grid=(23, 37), percent=60, death_age=12, random_cells=True, seed=8)
    world.step(60)
    state, age, gray = world.state, world.age, world.gray
    assert set(np.unique(state)) <= {0, 1}
    assert world.live == state.sum() > 0
    assert np.array_equal(gray, (255 - 5 * age) * state)
    image = world.image()
    assert image.shape == (4 * 23, 4 * 37, 3) and image.dtype == np.uint8
    assert image.flags.writeable and image.flags.c_contiguous
    # Every cell paints a 4 x 4 block in its gray's low 8 bits, the same in R, G and B.
    blocks = np.repeat(np.repeat(gray & 0xFF, 4, axis=0), 4, axis=1)
    for channel in range(3):
        assert np.array_equal(image[:, :, channel], blocks)
    # A copy: stepping on leaves it as it was.
    before = image.copy()
    world.step(5)
    assert np.array_equal(image, before)


def test_repr_names_the_world_and_its_step():
    world = verdalis.World(grid=(5, 7), seed=1, run=2)
    world.step(3)
    assert repr(world).startswith("verdalis.World(grid=(5, 7), percent=50, death_age=30, "
                                  "random_cells=False, seed=1, run=2): step 3, ")


def test_a_world_steps_alike_on_any_number_of_threads():
    worlds = [verdalis.World(grid=(29, 37), percent=55, death_age=9, random_cells=True, seed=7,
                             threads=threads) for threads in (1, 2, 3, 8)]
    counts = [world.step(40).tolist() for world in worlds]
    for world, live in zip(worlds[1:], counts[1:]):
        assert live == counts[0]
        for name in ("state", "age", "gray"):
            assert np.array_equal(getattr(world, name), getattr(worlds[0], name)), name
        assert np.array_equal(world.image(), worlds[0].image())


@pytest.mark.parametrize("arguments, error, message", [
    (dict(grid=(0, 5)), ValueError, "grid (0, 5) needs at least 1 x 1 cells"),
    (dict(grid=(5, 0)), ValueError, "grid (5, 0) needs at least 1 x 1 cells"),
    (dict(grid="5x0"), ValueError, "--grid: '5x0' needs at least 1 x 1 cells"),
    (dict(grid="101"), ValueError, "--grid: '101' is not CxR, e.g. 101x101"),
    (dict(grid=(5,)), TypeError, "grid must be (rows, cols)"),
    (dict(percent=2**40), ValueError, "--percent: '1099511627776' is not an integer"),
    (dict(percent=[50]), TypeError, "percent must be an int, not list"),
    (dict(percent=True), TypeError, "percent must be an int, not bool"),
    (dict(death_age=3.0), TypeError, "death_age must be an int, not float"),
    (dict(seed=-1), ValueError, "--seed: '-1' is not a 64-bit unsigned integer"),
    (dict(seed=2**64), ValueError, "--seed: '18446744073709551616' is not a 64-bit unsigned"),
    (dict(seed=1.0), TypeError, "seed must be an int, not float"),
    (dict(run=0), ValueError, "--first-run: '0' is below 1"),
    (dict(random_cells=2), TypeError, "random_cells must be True or False"),
    (dict(threads=0), ValueError, "--threads: '0' is below 1"),
])
def test_bad_arguments_are_refused_in_the_batch_tools_words(arguments, error, message):
    with pytest.raises(error) as raised:
        verdalis.World(**arguments)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize("n, error", [(-1, ValueError), (1.5, TypeError), ("2", TypeError)])
def test_step_refuses_a_bad_count_and_leaves_the_world_alone(n, error):
    world = verdalis.World(seed=4)
    world.step(7)
    state = world.state.copy()
    with pytest.raises(error):
        world.step(n)
    assert world.step_count == 7 and np.array_equal(world.state, state)


def test_a_world_stepping_in_another_thread_refuses_other_calls(tmp_path):
    world = verdalis.World(grid=(200, 200), seed=6)
    stepper = threading.Thread(target=world.step, args=(10_000,))
    stepper.start()
    try:
        while world.step_count == 0:
            stepper.join(0.001)
        for call in (lambda: world.step(), world.image, lambda: world.save(tmp_path / "w")):
            with pytest.raises(RuntimeError, match="the world is stepping in another thread"):
                call()
    finally:
        stepper.join()
    assert world.step_count == 10_000 and not (tmp_path / "w").exists()
    world.step()


def test_a_world_too_large_for_the_memory_is_refused_before_it_is_made():
    # 10^10 cells: a painted world of them takes over a terabyte.
    with pytest.raises(ValueError) as raised:
        verdalis.World(grid=(100000, 100000), seed=1)
    assert re.fullmatch(r"a grid of 100000x100000 cells needs about [\d.]+ TiB of memory, "
                        r"more than the [\d.]+ [KMGT]?i?B(ytes)? available", str(raised.value))
