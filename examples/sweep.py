#!/usr/bin/python3
# A sweep from Python, notebook style: mean ± sd of the live cells per percent, and one world's grid.
#
#   PYTHONPATH=build/release/python python3 examples/sweep.py [FIGURE.png]
#
# Each "# %%" starts a cell, as Jupyter (jupytext) and editors with cells read
# them; in a notebook the world's cell shows its grid and the figure shows
# inline. The figure needs matplotlib; without it the numbers are printed alone.

# %% A sweep of the growth probability: 20 runs of 300 steps each, reproducible by the seed.
import sys

import verdalis

table = verdalis.batch(percent=range(10, 100, 20), death_age=30, runs=20, steps=300, seed=42,
                       progress=True)  # a bar on a terminal or in a notebook
stats = verdalis.stats(table)
print(f"{len(table)} rows; the same as: {table.attrs['command']}")

# %% The last step of each percent.
last = stats[stats["step"] == stats["step"].max()]
print(last[["percent", "n", "mean", "sd", "min", "max", "extinct"]].to_string(index=False))

# %% One world: run 1 of the same batch at 50 %, stopped at step 150.
world = verdalis.World(percent=50, death_age=30, seed=42)
world.step(150)
print(f"run 1 at 50 %, step {world.step_count}: {world.live} live cells, "
      f"oldest {world.age[world.state == 1].max()} steps")
world  # a notebook shows the grid as the window paints it

# %% The figure: mean ± sd per percent, and the world's grid.
notebook = "ipykernel" in sys.modules  # in a notebook: inline, not into a file
try:
    import matplotlib

    if not notebook:
        matplotlib.use("Agg")  # files only, no display needed
    import matplotlib.pyplot as plt
except ImportError:
    plt = None
    print("matplotlib is not installed: no figure")

if plt is not None:
    figure, (curves, grid) = plt.subplots(1, 2, figsize=(12, 5), width_ratios=[3, 2])
    for percent, rows in stats.groupby("percent"):
        line, = curves.plot(rows["step"], rows["mean"], label=f"{percent} %")
        curves.fill_between(rows["step"], rows["mean"] - rows["sd"], rows["mean"] + rows["sd"],
                            color=line.get_color(), alpha=0.25, linewidth=0)
    curves.set(xlabel="step", ylabel="live cells", title="mean ± sd of 20 runs, death age 30")
    curves.legend(title="percent")
    grid.imshow(world.image())  # as the window paints it: 4 x 4 pixels a cell
    grid.set(title=f"run 1 at 50 %, step {world.step_count}", xticks=[], yticks=[])
    figure.tight_layout()
    if notebook:
        plt.show()
    else:
        output = sys.argv[1] if len(sys.argv) > 1 else "sweep.png"
        figure.savefig(output, dpi=100)
        print(f"figure: {output}")
