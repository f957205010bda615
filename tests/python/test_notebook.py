# A world in a notebook: its PNG is the painted grid, its HTML shows it, and
# the example runs as a notebook in a real Jupyter kernel.
import base64
import importlib.util
import io
import os
from pathlib import Path

import numpy as np
import pytest

import verdalis

SCRIPT = Path(os.environ.get("VERDALIS_SOURCE", Path(__file__).parents[2])) / "examples/sweep.py"


def decoded(png):
    image = pytest.importorskip("matplotlib.image")
    return np.rint(image.imread(io.BytesIO(png), format="png") * 255).astype(np.uint8)


@pytest.mark.parametrize("grid, steps", [((7, 13), 9), ((101, 101), 40), ((1, 1), 0)])
def test_the_png_is_the_painted_grid(grid, steps):
    world = verdalis.World(grid=grid, seed=5, random_cells=True)
    world.step(steps)
    png = world._repr_png_()
    assert png.startswith(b"\x89PNG\r\n\x1a\n")
    picture = decoded(png)
    assert picture.shape == (4 * grid[0], 4 * grid[1], 3)  # rows down, 4 pixels a cell
    np.testing.assert_array_equal(picture, world.image())


def test_the_html_shows_the_png_and_the_repr():
    world = verdalis.World(grid=(5, 9), seed=3)
    world.step(4)
    page = world._repr_html_()
    png = base64.b64encode(world._repr_png_()).decode()
    assert f'src="data:image/png;base64,{png}"' in page
    assert "the grid, 5 rows by 9 columns" in page
    assert "<code>verdalis.World(grid=(5, 9), percent=50" in page


def notebook_of(script):
    """The script's "# %%" cells as a notebook."""
    nbformat = pytest.importorskip("nbformat")
    cells, lines = [], []
    for line in script.read_text().splitlines():
        if line.startswith("# %%"):
            if any(lines):
                cells.append("\n".join(lines).strip("\n"))
            lines = []
        elif cells or lines or line.startswith("import"):
            lines.append(line)
    cells.append("\n".join(lines).strip("\n"))
    return nbformat.v4.new_notebook(cells=[nbformat.v4.new_code_cell(c) for c in cells])


def test_the_example_runs_as_a_notebook_and_shows_the_worlds_grid(tmp_path):
    nbclient = pytest.importorskip("nbclient")
    pytest.importorskip("ipykernel")
    notebook = notebook_of(SCRIPT)
    nbclient.NotebookClient(notebook, timeout=300, kernel_name="python3",
                            resources={"metadata": {"path": str(tmp_path)}}).execute()
    cells = {cell.source.splitlines()[-1]: cell for cell in notebook.cells}
    world_cell = next(cell for last, cell in cells.items() if last.startswith("world "))
    [shown] = [out for out in world_cell.outputs if out.output_type == "execute_result"]
    world = verdalis.World(percent=50, death_age=30, seed=42)
    world.step(150)
    assert base64.b64decode(shown.data["image/png"]) == world._repr_png_()
    assert "verdalis.World(grid=(101, 101)" in shown.data["text/plain"]
    # The figure shows inline; nothing is written beside the notebook.
    figures = [out for cell in notebook.cells for out in cell.outputs
               if "image/png" in out.get("data", {}) and cell is not world_cell]
    assert len(figures) == (1 if importlib.util.find_spec("matplotlib") else 0)
    assert os.listdir(tmp_path) == []
    # The batch's progress=True: tqdm's widget, or its text bar without ipywidgets.
    batch_cell = next(cell for cell in notebook.cells if "verdalis.batch(" in cell.source)
    assert any("application/vnd.jupyter.widget-view+json" in out.get("data", {}) or
               (out.output_type == "stream" and "100%" in out.text) for out in batch_cell.outputs)
    errors = [out for cell in notebook.cells for out in cell.outputs if out.output_type == "error"]
    assert errors == []
