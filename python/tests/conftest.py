"""Shared fixtures of the Python package tests: the bundled sample data, the
example hosts to compare with, and small tables and networks made per test."""
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def data():
    return pathlib.Path(os.environ.get("VELLUMOR_DATA", REPOSITORY / "data"))


@pytest.fixture(scope="session")
def host():
    """Runs an example host of the build and returns its standard output; skips the test
    when the hosts were not built."""
    folder = os.environ.get("VELLUMOR_BIN")

    def run(name, *arguments, cwd=None):
        program = pathlib.Path(folder or "", name)
        if not folder or not program.exists():
            pytest.skip(f"example host {name} not built")
        done = subprocess.run([str(program), *map(str, arguments)], cwd=cwd, capture_output=True,
                              text=True, check=True)
        return done.stdout

    return run


@pytest.fixture
def write(tmp_path):
    """Writes text into a file of the test's folder and returns its path."""
    def write_file(name, text):
        path = tmp_path / name
        path.write_text(text)
        return path
    return write_file


def separable_samples(rows_per_class=40, classes=3, inputs=4, seed=0):
    """Feature rows in clusters far apart, one cluster per class, as float32, with int labels."""
    draw = np.random.default_rng(seed)
    centres = draw.uniform(0, 100, (classes, inputs))
    X = np.vstack([draw.normal(centre, 2.0, (rows_per_class, inputs)) for centre in centres])
    y = np.repeat(np.arange(classes), rows_per_class)
    order = draw.permutation(len(y))
    return X[order].astype(np.float32), y[order]
