#!/usr/bin/python3
# The Python module's speed against the C++ programs: World.step() in a Python loop against the
# step benchmark, and batch() against verdalis-batch for the same batch.
#
#   PYTHONPATH=build/release/python python3 bench/python_bench.py [BUILD_DIR] [--rounds N]
#
# Each measure is taken N times (default 9), the Python and the C++ side in
# turn, and their medians printed. The step is CPU time a step (the machine
# may be shared); the batch is wall time and CPU time of the whole batch.
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
import timeit

import verdalis

BATCH = dict(runs=40, steps=1000, threads=2, seed=42)
BATCH_OPTIONS = ["--runs", "40", "--steps", "1000", "--threads", "2", "--seed", "42", "--quiet"]


def cpu_seconds(who=resource.RUSAGE_SELF):
    usage = resource.getrusage(who)
    return usage.ru_utime + usage.ru_stime


def python_step(calls, n):
    """CPU microseconds a step of step(n) called in a loop, on a settled 101 x 101 world."""
    world = verdalis.World(seed=12345)
    world.step(350)
    seconds = timeit.timeit(lambda: world.step(n), number=calls, timer=time.process_time)
    return seconds / (calls * n) * 1e6


def cpp_step(build):
    out = subprocess.run([os.path.join(build, "bench/verdalis_bench"),
                          "--benchmark_filter=^Step/101x101$", "--benchmark_format=json",
                          "--benchmark_min_time=0.5"], capture_output=True, text=True, check=True)
    (bench,) = json.loads(out.stdout)["benchmarks"]
    return bench["cpu_time"]  # microseconds, the benchmark's unit


def python_batch():
    wall, cpu = time.perf_counter(), cpu_seconds()
    verdalis.batch(**BATCH)
    return time.perf_counter() - wall, cpu_seconds() - cpu


def cpp_batch(build, folder):
    wall, cpu = time.perf_counter(), cpu_seconds(resource.RUSAGE_CHILDREN)
    subprocess.run([os.path.join(build, "batch/verdalis-batch"), *BATCH_OPTIONS,
                    "--table", os.path.join(folder, "table.csv")], check=True)
    return time.perf_counter() - wall, cpu_seconds(resource.RUSAGE_CHILDREN) - cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    samples = {key: [] for key in ("step()", "step(1000)", "C++ Step/101x101",
                                   "batch() wall", "batch() CPU", "CLI wall", "CLI CPU")}
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(args.rounds):
            samples["step()"].append(python_step(3000, 1))
            samples["step(1000)"].append(python_step(3, 1000))
            samples["C++ Step/101x101"].append(cpp_step(args.build))
            wall, cpu = python_batch()
            samples["batch() wall"].append(wall)
            samples["batch() CPU"].append(cpu)
            wall, cpu = cpp_batch(args.build, folder)
            samples["CLI wall"].append(wall)
            samples["CLI CPU"].append(cpu)
    for key, values in samples.items():
        unit = "us/step" if "tep" in key else "s"
        print(f"{key:18} median {statistics.median(values):8.2f} {unit}   "
              f"(min {min(values):.2f}, max {max(values):.2f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
