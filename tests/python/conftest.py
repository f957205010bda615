# Fixtures of the Python module's tests: the batch tool beside the module, and its files.
import os
import subprocess

import pandas as pd
import pytest


@pytest.fixture(scope="session")
def tool():
    """Runs verdalis-batch with these arguments; returns (status, stderr)."""
    path = os.environ.get("VERDALIS_BATCH")
    if not path:
        pytest.skip("VERDALIS_BATCH names no verdalis-batch (run through ctest)")

    def run(*args, cwd=None):
        quiet = [] if args[:1] == ("join",) else ["--quiet"]
        done = subprocess.run([path, *quiet, *map(str, args)], cwd=cwd,
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stderr

    return run


@pytest.fixture
def cli_table(tool, tmp_path):
    """The table verdalis-batch writes for these arguments, read by pandas as the README says."""

    def table(*args, name="table.csv"):
        path = tmp_path / name
        status, err = tool(*args, "--table", path)
        assert status == 0, err
        return pd.read_csv(path, comment="#"), path

    return table
