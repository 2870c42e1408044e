"""Shared fixtures of the Python package tests: the bundled sample data, the
example hosts to compare with, and small tables and networks made per test."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

import cindrel

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]

# A rule that keeps every blob.
KEEP_ALL = "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=0 CondHigh=M_NULL\n"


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


def write_samples(folder, name, X, y):
    """Writes X and y as the feature and label files NAME_features.txt and NAME_labels.txt."""
    features, labels = folder / f"{name}_features.txt", folder / f"{name}_labels.txt"
    np.savetxt(features, X, fmt="%.9g")
    np.savetxt(labels, y, fmt="%d")
    return features, labels


def parameter_file(path, inputs, outputs, early_stop=False, epochs=500, capacity=20000, goal=0.01):
    """A parameter file for an untrained network, written by the library itself."""
    adc = cindrel.ADC()
    adc.num_input, adc.num_hidden, adc.num_output = inputs, 8, outputs
    adc.learn_rate, adc.mse_goal, adc.epoch_limit = 0.3, goal, epochs
    adc.early_stop, adc.retrain, adc.generate_matlab_m_file = early_stop, False, False
    adc.max_train_input_no = capacity
    assert adc.save(path)
    return path
