"""Many images at once: inspect_many spreads the images of a list over the
threads of this machine or over the workers of a Dask cluster.

The work is cut into batches of images. A batch is a pure function of its
arguments: it reads its images and the configuration files from the absolute
paths it is given, writes nothing and returns its rows, so a batch that a dying
worker loses can be run again elsewhere with the same result. Each thread of a
process keeps one BlobAnalysis per configuration from batch to batch.
"""
import concurrent.futures
import hashlib
import math
import numbers
import os
import threading
import time

from ._vellumor import FEATURES, BlobAnalysis

# Batches per thread of the pool or cluster: enough that threads which finish early
# find more work, few enough that scheduling costs little next to the analyses.
_BATCHES_PER_THREAD = 4
_MAX_BATCH = 64
# How often a waiting call looks at its tasks' clocks and at the cluster's workers, in seconds.
_POLL_SECONDS = 0.25
# A cluster that has had no worker for this long, while tasks wait, is taken for dead.
_NO_WORKER_SECONDS = 30.0


def _digest(paths):
    """A digest of the files' bytes, in order."""
    digest = hashlib.sha256()
    for path in paths:
        with open(path, "rb") as file:
            data = file.read()
        digest.update(len(data).to_bytes(8, "little"))
        digest.update(data)
    return digest.hexdigest()


class Configuration:
    """What every run of one inspection needs: the absolute paths of the feature list and
    rule files with the digest of their bytes, the listed feature names, direction, pitch
    (None: no comparison) and threshold (None: automatic)."""

    def __init__(self, features, rule, names, direction, pitch, threshold):
        self.features = features
        self.rule = rule
        self.key = _digest((features, rule))
        self.names = names
        self.direction = direction
        self.pitch = pitch
        self.threshold = threshold


_local = threading.local()


def _analysis_of(config):
    """This thread's object for the configuration. The files are read anew for a new
    configuration, and must still hold what the caller read."""
    objects = getattr(_local, "objects", None)
    if objects is None:
        objects = _local.objects = {}
    key = (config.features, config.rule, config.key)
    analysis = objects.get(key)
    if analysis is None:
        if _digest((config.features, config.rule)) != config.key:
            raise RuntimeError(f"the feature list file \"{config.features}\" or the rule file "
                               f"\"{config.rule}\" changed after the inspection began")
        analysis = BlobAnalysis()
        analysis.select_features(config.features)
        analysis.select_rule(config.rule)
        objects[key] = analysis
    return analysis


def _rows_of(analysis, config, image):
    """The rows of one image: (blob, values) per kept blob, or one (-1, None) without one."""
    if config.pitch is None:
        result = analysis.only_blob_analysis(image, threshold=config.threshold)
    else:
        result = analysis.run(image, config.direction, config.pitch, config.threshold)
    if result.count == 0:
        return [(-1, None)]
    columns = [values.tolist() for values in result.features.values()]
    return [(blob, [column[blob] for column in columns]) for blob in range(result.count)]


def inspect_batch(config, batch):
    """Analyses the (position, path) pairs of a batch; returns (position, blob, values, error)
    rows, a failing image as one row with its error message."""
    analysis = _analysis_of(config)
    rows = []
    for position, image in batch:
        try:
            for blob, values in _rows_of(analysis, config, image):
                rows.append((position, blob, values, None))
        except (ValueError, TypeError, OSError, MemoryError, RuntimeError) as error:
            rows.append((position, -1, None, str(error)))
    return rows


def _checked_configuration(features, rule, direction, pitch, threshold):
    """Lets a scratch object check both files, and checks the settings, before any image is
    sent anywhere."""
    features = os.path.abspath(os.fspath(features))
    rule = os.path.abspath(os.fspath(rule))
    scratch = BlobAnalysis()
    scratch.select_features(features)
    scratch.select_rule(rule)
    if direction not in ("x", "y"):
        raise ValueError(f"direction must be \"x\" or \"y\", not {direction!r}")
    if pitch is not None:
        if not isinstance(pitch, numbers.Real) or isinstance(pitch, bool) or not math.isfinite(pitch) or pitch < 1:
            raise ValueError(f"pitch must be a number of pixels of at least 1, or None, not {pitch!r}")
        pitch = float(pitch)
    if threshold is not None:
        if not isinstance(threshold, numbers.Integral) or isinstance(threshold, bool) or not 0 <= threshold <= 255:
            raise ValueError(f"threshold must be None or a whole number 0..255, not {threshold!r}")
        threshold = int(threshold)
    return Configuration(features, rule, scratch.features, direction, pitch, threshold)


def _batches(images, size):
    """(position, absolute path) pairs in batches of size: a worker's folder is not the caller's."""
    pairs = [(position, os.path.abspath(os.fspath(image))) for position, image in enumerate(images)]
    return [pairs[start:start + size] for start in range(0, len(pairs), size)]


def _batch_size(count, threads, batch_size):
    if batch_size is not None:
        if not isinstance(batch_size, int) or isinstance(batch_size, bool) or batch_size < 1:
            raise ValueError(f"batch_size must be a whole number of at least 1, not {batch_size!r}")
        return batch_size
    return max(1, min(_MAX_BATCH, math.ceil(count / (max(1, threads) * _BATCHES_PER_THREAD))))


def _check_timeout(timeout):
    if timeout is None:
        return None
    if not isinstance(timeout, numbers.Real) or isinstance(timeout, bool) or not timeout > 0 or math.isnan(timeout):
        raise ValueError(f"timeout must be None or a number of seconds above 0, not {timeout!r}")
    return float(timeout)


def _timed_out_rows(batch, timeout):
    """The rows of a batch that gave no answer in time: one error row per image."""
    message = (f"no answer within {timeout:g} s per image ({len(batch)} image"
               f"{'' if len(batch) == 1 else 's'} in its batch; the analysis may still be running)")
    return [(position, -1, None, message) for position, _ in batch]


class _Tasks:
    """The futures of a call's batches, as _gather sees them: wait for some to finish, tell when
    one began to run, whether workers are left."""

    def __init__(self, futures):
        self.futures = futures

    def wait(self, pending):
        """Returns when one of the pending futures is done, or after _POLL_SECONDS."""
        concurrent.futures.wait(pending, timeout=_POLL_SECONDS, return_when=concurrent.futures.FIRST_COMPLETED)

    def refresh(self):
        """Called once per look at the clocks."""

    def began(self, index):
        """When batch index began to run (time.monotonic()), None while it waits."""
        raise NotImplementedError

    def workers_left(self):
        return True


def _gather(tasks, batches, timeout):
    """Waits for the batches and returns their rows in batch order. A batch that has run longer than
    timeout seconds per image gives error rows instead; a cluster without workers for
    _NO_WORKER_SECONDS while batches wait raises RuntimeError."""
    futures = tasks.futures
    rows = [None] * len(futures)
    pending = set(range(len(futures)))
    workerless_since = None
    while pending:
        tasks.wait([futures[i] for i in pending])
        tasks.refresh()
        now = time.monotonic()
        for i in sorted(pending):
            if futures[i].done():
                rows[i] = futures[i].result()
                pending.discard(i)
            elif timeout is not None:
                began = tasks.began(i)
                if began is not None and now - began > timeout * len(batches[i]):
                    rows[i] = _timed_out_rows(batches[i], timeout)
                    pending.discard(i)
        if pending and not tasks.workers_left():
            workerless_since = workerless_since or now
            if now - workerless_since > _NO_WORKER_SECONDS:
                raise RuntimeError(f"the worker pool died: no worker for {_NO_WORKER_SECONDS:g} s while "
                                   f"{len(pending)} of {len(futures)} batches waited")
        else:
            workerless_since = None
    return [row for batch_rows in rows for row in batch_rows]


class _ThreadTasks(_Tasks):
    def __init__(self, pool, config, batches):
        self.starts = {}
        super().__init__([pool.submit(self._run, index, config, batch) for index, batch in enumerate(batches)])

    def _run(self, index, config, batch):
        self.starts[index] = time.monotonic()
        return inspect_batch(config, batch)

    def began(self, index):
        return self.starts.get(index)


class _ClusterTasks(_Tasks):
    def __init__(self, client, futures):
        super().__init__(futures)
        self.client = client
        self.starts = {}

    def wait(self, pending):
        from distributed import wait

        try:
            wait(pending, timeout=_POLL_SECONDS, return_when="FIRST_COMPLETED")
        except TimeoutError:
            pass

    def refresh(self):
        running = {key for keys in self.client.processing().values() for key in keys}
        now = time.monotonic()
        for index, future in enumerate(self.futures):
            if index not in self.starts and future.key in running:
                self.starts[index] = now

    def began(self, index):
        return self.starts.get(index)

    def workers_left(self):
        return bool(self.client.scheduler_info()["workers"])


def _run_here(config, images, threads, batch_size, timeout):
    threads = threads or os.cpu_count() or 1
    batches = _batches(images, _batch_size(len(images), threads, batch_size))
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=threads)
    try:
        return _gather(_ThreadTasks(pool, config, batches), batches, timeout)
    finally:
        # A batch that gave no answer in time cannot be stopped; the call does not wait for it.
        pool.shutdown(wait=timeout is None, cancel_futures=True)


def _run_on_cluster(client, config, images, batch_size, timeout):
    threads = sum(client.nthreads().values())
    batches = _batches(images, _batch_size(len(images), threads, batch_size))
    # Not pure: the same paths may hold other images next time, so no result is shared between calls.
    futures = client.map(inspect_batch, [config] * len(batches), batches, pure=False)
    try:
        return _gather(_ClusterTasks(client, futures), batches, timeout)
    finally:
        client.cancel(futures)


def _frame(config, images, rows):
    import pandas as pd

    names = config.names
    table = {"image": [os.fspath(images[row[0]]) for row in rows], "blob": [row[1] for row in rows]}
    for column, name in enumerate(names):
        values = [None if row[2] is None else row[2][column] for row in rows]
        kind = "Int64" if FEATURES[name] is int else "float32"
        table[name] = pd.array(values, dtype=kind)
    table["error"] = pd.array([row[3] for row in rows], dtype="object")
    return pd.DataFrame(table)


def inspect_many(images, features, rule, direction="x", *, pitch, threshold=None, client=None, threads=None,
                 batch_size=None, timeout=None):
    """Analyses every image of a list and returns a pandas DataFrame of their kept blobs.

    images: paths (str or os.PathLike) of image files; on a cluster, paths that every
    worker reads (a shared file system).
    features, rule: the feature list file and the rule file, checked here and read by every
    worker thread from the same path (which must still hold the same bytes).
    direction: "x" or "y"; pitch: the pattern pitch in pixels, or None to analyse the
    images as they are without the comparison; threshold: None for the automatic
    threshold, or a fixed level 0..255.
    client: a dask.distributed.Client to spread the images over that cluster's workers in
    batches; without one, a pool of `threads` threads (default: one per core) here.
    batch_size: images per task (default: about four tasks per thread, at most 64 images).
    timeout: None, or the seconds an image may take: a task that runs longer than timeout times
    its number of images gives each of its images an error row instead of blobs (batch_size=1
    singles out the image; the analysis itself cannot be stopped and may run on). A cluster
    that has had no worker for 30 s while tasks wait raises RuntimeError: its workers died.

    Columns: image (as given), blob (0-based, in the library's blob order), one column per
    listed feature (Int64 or float32 by the feature's kind), error. An image without a
    kept blob has one row with blob -1 and empty features; so has an image that could not
    be analysed, with the reason in error (None for every other row). Rows are in list
    order, then blob order, however the work was spread.
    """
    images = list(images)
    config, rows = inspect_rows(images, features, rule, direction, pitch, threshold, client, threads, batch_size,
                                timeout)
    return _frame(config, images, rows)


def inspect_rows(images, features, rule, direction, pitch, threshold, client=None, threads=None, batch_size=None,
                 timeout=None):
    """inspect_many's work: the checked configuration and the (position in images, blob,
    values, error) rows in list order, then blob order."""
    config = _checked_configuration(features, rule, direction, pitch, threshold)
    timeout = _check_timeout(timeout)
    if not images:
        return config, []
    if client is None:
        return config, _run_here(config, images, threads, batch_size, timeout)
    return config, _run_on_cluster(client, config, images, batch_size, timeout)
