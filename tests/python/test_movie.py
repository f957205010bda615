# Movies from Python: World.movie's lossless frames are the world's pictures,
# batch(movie=...) keeps the table as it is, and a refused name leaves nothing.
import os
import shutil
import subprocess

import numpy as np
import pytest

import verdalis

pytestmark = pytest.mark.skipif(shutil.which("ffmpeg") is None, reason="needs ffmpeg to read back")


def decoded(path, width, height):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(-1, height, width, 3)


def probed(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=width,height,r_frame_rate,nb_read_frames",
                          "-of", "default=noprint_wrappers=1", str(path)],
                         check=True, capture_output=True, text=True).stdout
    return dict(line.split("=") for line in out.split())


def test_world_movie_holds_its_pictures_every_k_steps(tmp_path):
    world = verdalis.World(grid=(10, 14), seed=3, run=2, percent=60)
    twin = verdalis.World(grid=(10, 14), seed=3, run=2, percent=60)
    live = world.movie(tmp_path / "w.mkv", 12, fps=15, every=4)
    pictures = [twin.image()]
    counts = []
    for _ in range(3):
        counts += list(twin.step(4))
        pictures.append(twin.image())
    assert list(live) == counts
    frames = decoded(tmp_path / "w.mkv", 56, 40)
    assert len(frames) == 4
    for frame, picture in zip(frames, pictures):
        np.testing.assert_array_equal(frame, picture)
    assert probed(tmp_path / "w.mkv")["r_frame_rate"] == "15/1"
    assert world.step_count == 12 and os.listdir(tmp_path) == ["w.mkv"]


def test_batch_movie_keeps_the_table(tmp_path):
    options = dict(percent=[40, 70], runs=2, steps=5, grid=(8, 8), seed=4)
    with_movie = verdalis.batch(**options, movie=tmp_path / "e.mp4", fps=10)
    without = verdalis.batch(**options)
    assert with_movie.equals(without)
    info = probed(tmp_path / "e.mp4")
    assert info["nb_read_frames"] == "6" and info["r_frame_rate"] == "10/1"


@pytest.mark.parametrize("name, error", [("m.avi", ValueError), ("folder.gif", OSError)])
def test_a_refused_movie_leaves_nothing(tmp_path, name, error):
    (tmp_path / "folder.gif").mkdir()
    with pytest.raises(error):
        verdalis.World(grid=(5, 5)).movie(tmp_path / name, 3)
    with pytest.raises(error):
        verdalis.batch(runs=2, steps=3, grid=(5, 5), movie=tmp_path / name)
    with pytest.raises(ValueError, match="more tiles than 64"):
        verdalis.batch(runs=65, steps=3, grid=(5, 5), movie=tmp_path / "many.mp4")
    assert sorted(os.listdir(tmp_path)) == ["folder.gif"]
