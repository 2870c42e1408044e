"""The library works without the interpreter lock: while one thread is inside
run, classify, outputs or train, another thread keeps running Python code.

The check counts the main thread's loop turns that happen during the call.
The interpreter's switch interval is raised for it, so a call that held the
lock would let the main thread run no turn at all (it could only take the lock
when the call returns), as a loop of pure Python in the worker does; released,
the main thread loops throughout."""
import sys
import threading
import time

import numpy as np
import pytest

import cindrel
import vellumor
from conftest import KEEP_ALL, parameter_file, separable_samples, write_samples


def main_thread_turns_during(call):
    turns = [0]
    started, finished = threading.Event(), threading.Event()
    seen = {}

    def background():
        started.set()
        seen["before"] = turns[0]
        call()
        seen["after"] = turns[0]
        finished.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(5.0)
    try:
        worker = threading.Thread(target=background)
        worker.start()
        started.wait()
        while not finished.is_set():
            turns[0] += 1
            if turns[0] % 1000 == 0:
                time.sleep(0)  # lets the worker take the lock back once its call has returned
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    return seen["after"] - seen["before"]


@pytest.fixture(scope="module")
def calls(tmp_path_factory):
    folder = tmp_path_factory.mktemp("lock")
    analysis = vellumor.BlobAnalysis()
    (folder / "features.txt").write_text(" ".join(vellumor.FEATURES))
    (folder / "rule.txt").write_text(KEEP_ALL)
    analysis.select_features(folder / "features.txt")
    analysis.select_rule(folder / "rule.txt")
    image = np.random.default_rng(0).integers(0, 256, (1500, 1500), dtype=np.uint8)

    X, y = separable_samples(rows_per_class=300, inputs=10)
    features, labels = write_samples(folder, "train", X, y)
    network = parameter_file(folder / "network.txt", X.shape[1], 3, epochs=300, goal=0.0)
    trained = cindrel.ADC()
    assert trained.train(features, labels, None, None, network) == 1
    many = np.repeat(X, 200, axis=0)
    (folder / "stream-features.txt").write_text(" ".join(name for name in vellumor.FEATURES if name.startswith("M_")))
    stream = vellumor.BlobStream(folder / "stream-features.txt", folder / "rule.txt")

    def stream_push():
        stream.begin(image.shape[1], "y", 16, 100)
        stream.push(image)
        stream.end()

    return {
        "stream_push": stream_push,
        "run": lambda: analysis.run(image, "x", 16, 100),
        "only_blob_analysis": lambda: analysis.only_blob_analysis(image, 128),
        "classify": lambda: trained.classify(many),
        "outputs": lambda: trained.outputs(many),
        "train": lambda: cindrel.ADC().train(features, labels, None, None, network),
    }


@pytest.mark.parametrize("name", ["run", "only_blob_analysis", "stream_push", "classify", "outputs", "train"])
def test_other_threads_run_while_the_library_works(calls, name):
    assert main_thread_turns_during(calls[name]) > 0
