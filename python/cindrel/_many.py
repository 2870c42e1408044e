"""Classifying many feature vectors at once: classify_many cuts the rows into
chunks and classifies them on the threads of this machine or on the workers of
a Dask cluster, with the classes one ADC.classify call would give.

A chunk is a pure function of its arguments (the rows travel with the task, the
parameter file is read from its absolute path), so a chunk that a dying worker
loses is classified again elsewhere with the same classes. Each thread keeps
one loaded ADC per parameter file from chunk to chunk.
"""
import concurrent.futures
import hashlib
import math
import os
import pkgutil
import threading

import numpy as np

from ._cindrel import ADC, __version__

# Chunks per thread, and most rows in one chunk.
_CHUNKS_PER_THREAD = 4
_MAX_CHUNK_ROWS = 100_000


def _file_digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


class Network:
    """The absolute path of a parameter file and the digest of the bytes it held when the
    classification began."""

    def __init__(self, path):
        self.path = os.path.abspath(os.fspath(path))
        self.key = _file_digest(self.path)


_local = threading.local()


def _adc_of(network):
    """This thread's ADC for the parameter file, loaded anew for new content."""
    loaded = getattr(_local, "loaded", None)
    if loaded is None:
        loaded = _local.loaded = {}
    key = (network.path, network.key)
    adc = loaded.get(key)
    if adc is None:
        if _file_digest(network.path) != network.key:
            raise RuntimeError(f"parameter file \"{network.path}\" changed after the classification began")
        adc = ADC()
        if not adc.load(network.path):
            raise ValueError(f"parameter file \"{network.path}\" cannot be read as a network")
        loaded[key] = adc
    return adc


def classify_chunk(network, rows):
    """The classes of one chunk of rows."""
    return _adc_of(network).classify(rows)


def _chunk_rows(count, threads, chunk_rows):
    if chunk_rows is not None:
        if not isinstance(chunk_rows, int) or isinstance(chunk_rows, bool) or chunk_rows < 1:
            raise ValueError(f"chunk_rows must be a whole number of at least 1, not {chunk_rows!r}")
        return chunk_rows
    return max(1, min(_MAX_CHUNK_ROWS, math.ceil(count / (max(1, threads) * _CHUNKS_PER_THREAD))))


def require_package_on_workers(client, package, version):
    """RuntimeError, naming them, unless every worker of the client's cluster imports the
    package in this version; asked before any task is sent, with a function of the
    standard library that every worker can run. vellumor asks the same of its workers
    (the two packages need nothing of each other)."""
    answers = client.run(pkgutil.resolve_name, f"{package}:__version__", on_error="return")
    if not answers:
        raise RuntimeError(f"the Dask cluster at {client.scheduler.address} has no workers")
    missing = sorted(worker for worker, answer in answers.items() if isinstance(answer, BaseException))
    other = sorted(f"{worker} ({answer})" for worker, answer in answers.items()
                   if not isinstance(answer, BaseException) and answer != version)
    if missing or other:
        problems = []
        if missing:
            reason = answers[missing[0]]
            problems.append(f"cannot import {package} on {len(missing)} of {len(answers)} workers: "
                            f"{', '.join(missing)} ({type(reason).__name__}: {reason})")
        if other:
            problems.append(f"other {package} versions than this one ({version}) on {', '.join(other)}")
        raise RuntimeError("; ".join(problems) + f"; install {package} {version} where the workers run "
                           "(or put it on their PYTHONPATH) and start them again. No task was sent.")


def classify_many(parameter_file, X, client=None, chunk_rows=None, threads=None):
    """Classes of the rows of X (n x NumInput; bool, integer or floating point, taken as float32) as a 1-D int64 array, the
    same as ADC.classify gives after loading parameter_file.

    The rows are classified in chunks of chunk_rows (default: about four chunks per thread,
    at most 100,000 rows): with client (a dask.distributed.Client) on that cluster's workers,
    which read parameter_file from the same path (a shared file system); without one on
    `threads` threads here (default: one per core).
    """
    X = np.asarray(X)
    network = Network(parameter_file)
    # A bad file, or an X of the wrong shape or type, is refused here as one call would refuse it.
    first = _adc_of(network).classify(X[:1])
    if len(X) <= 1:
        return first
    if client is None:
        threads = threads or os.cpu_count() or 1
        size = _chunk_rows(len(X), threads, chunk_rows)
        chunks = [X[start:start + size] for start in range(0, len(X), size)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
            parts = list(pool.map(classify_chunk, [network] * len(chunks), chunks))
    else:
        require_package_on_workers(client, "cindrel", __version__)
        size = _chunk_rows(len(X), sum(client.nthreads().values()), chunk_rows)
        chunks = [X[start:start + size] for start in range(0, len(X), size)]
        # The rows travel inside the tasks, not scattered to one worker's memory, so that a
        # task whose worker dies can run again elsewhere.
        futures = client.map(classify_chunk, [network] * len(chunks), chunks, pure=False)
        try:
            parts = client.gather(futures)
        finally:
            client.cancel(futures)
    return np.concatenate(parts)
