"""Many images at once: inspect_many spreads the images of a list over the
threads of this machine or over the workers of a Dask cluster.

Here, one batch call of the library (run_batch) analyses the whole list on a
pool of threads with the interpreter lock released once. On a cluster the work
is cut into batches of images. A batch is a pure function of its arguments: it
reads its images and the configuration files from the absolute paths it is
given (arrays travel inside it), writes nothing and returns its rows, so a
batch that a dying worker loses can be run again elsewhere with the same
result. Each worker thread keeps one BlobAnalysis per configuration from batch
to batch. Before any batch is sent, every worker must import this package.
"""
import concurrent.futures
import hashlib
import math
import numbers
import os
import pkgutil
import threading
import time

import numpy as np

from ._vellumor import (FEATURES, MAX_THRESHOLD, MIN_WHOLE_PITCH, BlobAnalysis, VerdictRules, __version__,
                        _load_mask, _read_calibration, run_batch)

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


class _FromConfig:
    """The default of a setting that the calibration given as config= supplies."""

    def __repr__(self):
        return "FROM_CONFIG"


FROM_CONFIG = _FromConfig()
AUTO = "auto"
# Warnings of a run, as vellumor-inspect flags them.
LOW_THRESHOLD_FLAG = "threshold<=0"
COVERING_BLOB_FLAG = "blob-covers-region"


class Configuration:
    """What every run of one inspection needs: the absolute paths of the feature list and
    rule files with the digest of their bytes, the listed feature names, direction, pitch
    (None: no comparison), threshold (None: automatic), the grouping distance, region (None
    or (x, y, width, height)) and mask (None or the don't-care mask as a 2-D uint8 array),
    and the mask's file name (None for an array) for the settings record."""

    def __init__(self, features, rule, names, direction, pitch, threshold, group=0.0, comparison=None, region=None,
                 mask=None, mask_name=None):
        self.group = group
        self.comparison = dict(comparison or {})
        self.features = features
        self.rule = rule
        self.key = _digest((features, rule))
        self.names = names
        self.direction = direction
        self.pitch = pitch
        self.threshold = threshold
        self.region = region
        self.mask = mask
        self.mask_name = mask_name


# Blobs are numbered from 1 in blob order, as the hosts number them; an image without a kept
# blob, or one that could not be analysed, has one row with blob 0, as in the hosts' CSV.
NO_BLOB = 0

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


def _inspected_area(config, shape):
    """Pixels a run inspects in an image of this shape: the region (or the image) less the masked ones."""
    x, y, width, height = config.region if config.region is not None else (0, 0, shape[1], shape[0])
    if config.mask is None:
        return width * height
    return int(np.count_nonzero(config.mask[y:y + height, x:x + width]))


def _warning(config, result):
    """The warning of a run, as vellumor-inspect gives it: an automatic threshold at or below 0, or
    a kept blob (a defect, when grouping; all kept blobs without M_AREA) covering most of the
    inspected area."""
    if config.threshold is None and result.threshold <= 0:
        return LOW_THRESHOLD_FLAG
    if result.count == 0:
        return None
    analysed = result.analysed
    areas = result.features.get("M_AREA")
    kept = int(areas.max()) if areas is not None else int(np.count_nonzero(analysed))
    return COVERING_BLOB_FLAG if 2 * kept > _inspected_area(config, analysed.shape[:2]) else None


def _rows_of(analysis, config, image):
    """The rows of one image: (blob number, values, threshold, warning) per kept blob (with group,
    (defect number, values + [pieces], ...) per defect), or one (NO_BLOB, None, ...) without one."""
    if config.pitch is None:
        result = analysis.only_blob_analysis(image, threshold=config.threshold, group=config.group,
                                             region=config.region, mask=config.mask)
    else:
        result = analysis.run(image, config.direction, config.pitch, config.threshold, group=config.group,
                              region=config.region, mask=config.mask, **config.comparison)
    return _result_rows(config, result)


def _result_rows(config, result):
    """(number, values, threshold, warning) per kept blob or defect of a Result, or one (NO_BLOB,
    None, threshold, warning) without one."""
    warning = _warning(config, result)
    if result.count == 0:
        return [(NO_BLOB, None, result.threshold, warning)]
    columns = [values.tolist() for values in result.features.values()]
    if result.pieces is not None:
        columns.append(result.pieces.tolist())
    return [(index + 1, [column[index] for column in columns], result.threshold, warning)
            for index in range(result.count)]


def inspect_batch(config, batch):
    """Analyses the (position, image) pairs of a batch; returns (position, blob, values, error,
    threshold, warning) rows, a failing image as one row with its error message."""
    analysis = _analysis_of(config)
    rows = []
    for position, image in batch:
        try:
            for blob, values, threshold, warning in _rows_of(analysis, config, image):
                rows.append((position, blob, values, None, threshold, warning))
        except (ValueError, TypeError, OSError, MemoryError, RuntimeError) as error:
            rows.append((position, NO_BLOB, None, str(error), None, None))
    return rows


def _calibration(config):
    """direction, pitch, threshold, region, mask and comparison of a Calibration or of a calibration
    file (a relative mask= is taken from the file's folder)."""
    if isinstance(config, (str, bytes, os.PathLike)):
        settings = _read_calibration(config)
        mask = settings["mask"]
        if mask is not None and not os.path.isabs(mask):
            mask = os.path.normpath(os.path.join(os.path.dirname(os.fsdecode(config)), mask))
        return (settings["direction"], settings["pitch"], settings["threshold"], settings["region"], mask,
                settings["comparison"])
    try:
        return (config.direction, config.pitch, config.threshold, config.region, config.mask,
                getattr(config, "comparison", {}))
    except AttributeError:
        raise TypeError(f"config must be a vellumor.Calibration or a calibration file, not {config!r}") from None


def _chosen_threshold(threshold):
    """None for the automatic threshold, or the fixed level."""
    if threshold is FROM_CONFIG or threshold is None:
        raise ValueError('choose the threshold: threshold=N (0..255), threshold="auto" or config=CALIBRATION')
    if isinstance(threshold, str) and threshold == AUTO:
        return None
    if not isinstance(threshold, numbers.Integral) or isinstance(threshold, bool) or not 0 <= threshold <= MAX_THRESHOLD:
        raise ValueError(f'threshold must be a whole number 0..{MAX_THRESHOLD} or "auto", not {threshold!r}')
    return int(threshold)


def _checked_configuration(features, rule, direction, pitch, threshold, group=0.0, comparison=None, config=None,
                           region=None, mask=None):
    """Lets a scratch object check both files, and checks the settings, before any image is
    sent anywhere. A calibration (config) gives direction (when None), pitch and threshold (when
    FROM_CONFIG), region and mask (when None)."""
    features = os.path.abspath(os.fspath(features))
    rule = os.path.abspath(os.fspath(rule))
    scratch = BlobAnalysis()
    scratch.select_features(features)
    scratch.select_rule(rule)
    if config is not None:
        taught_direction, taught_pitch, taught_threshold, taught_region, taught_mask, taught_comparison = \
            _calibration(config)
        direction = taught_direction if direction is None else direction
        pitch = taught_pitch if pitch is FROM_CONFIG else pitch
        threshold = taught_threshold if threshold is FROM_CONFIG else threshold
        region = taught_region if region is None else region
        mask = taught_mask if mask is None else mask
        # The comparison was taught with the calibration's pitch; another pitch compares by default.
        if comparison is None and pitch == taught_pitch:
            comparison = taught_comparison or None
    direction = "x" if direction is None else direction
    if pitch is FROM_CONFIG:
        raise TypeError("inspect_many needs pitch= (a number of pixels, or None for no comparison) or config=")
    if direction not in ("x", "y"):
        raise ValueError(f"direction must be \"x\" or \"y\", not {direction!r}")
    if pitch is not None:
        if not isinstance(pitch, numbers.Real) or isinstance(pitch, bool) or not math.isfinite(pitch) or pitch < MIN_WHOLE_PITCH:
            raise ValueError(f"pitch must be a number of pixels of at least {MIN_WHOLE_PITCH}, or None, not {pitch!r}")
        pitch = float(pitch)
    if not isinstance(group, numbers.Real) or isinstance(group, bool) or not group >= 0:
        raise ValueError(f"group must be a distance in pixels of at least 0, not {group!r}")
    if comparison is not None:
        if not isinstance(comparison, dict):
            raise TypeError(f"comparison must be a dict of run's comparison keywords (Calibration.comparison), "
                            f"not {comparison!r}")
        if comparison and pitch is None:
            raise ValueError("comparison needs a pitch: without one the images are analysed as they are")
    threshold = _chosen_threshold(threshold)
    if region is not None:
        region = tuple(region)
    mask_name = None
    if isinstance(mask, (str, bytes, os.PathLike)):
        mask_name = os.fsdecode(mask)
        mask = _load_mask(os.path.abspath(os.fspath(mask)))
    elif mask is not None:
        mask = np.ascontiguousarray(mask)
    # A run of the scratch object checks region and mask as every run will.
    if region is not None or mask is not None:
        probe = np.zeros(mask.shape if mask is not None else (region[1] + region[3], region[0] + region[2]), np.uint8)
        scratch.only_blob_analysis(probe, threshold=255, region=region, mask=mask)
    return Configuration(features, rule, scratch.features, direction, pitch, threshold, float(group), comparison,
                         region, mask, mask_name)


def _is_array(image):
    return isinstance(image, np.ndarray)


def _located(image):
    """An image as a task carries it: an array as it is, a path made absolute, since a worker's
    folder is not the caller's."""
    return image if _is_array(image) else os.path.abspath(os.fspath(image))


def _batches(images, size):
    """(position, image) pairs in batches of size."""
    pairs = [(position, _located(image)) for position, image in enumerate(images)]
    return [pairs[start:start + size] for start in range(0, len(pairs), size)]


def require_package_on_workers(client, package, version):
    """RuntimeError, naming them, unless every worker of the client's cluster imports the
    package in this version. Asked with a function of the standard library, which every
    worker can run, so that the question itself needs nothing of ours there."""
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


def _checked_threads(threads):
    if threads is not None and (not isinstance(threads, int) or isinstance(threads, bool) or threads < 1):
        raise ValueError(f"threads must be None or a whole number of at least 1, not {threads!r}")
    return threads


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
    return [(position, NO_BLOB, None, message, None, None) for position, _ in batch]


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


def _run_here(config, images, threads, timeout):
    """The rows of every image, analysed by one batch call of the library on a pool of threads
    without the interpreter lock; with a timeout, in batches on a pool of Python threads, each
    watched by the clock."""
    if timeout is not None:
        return _run_here_watched(config, images, threads, timeout)
    results = run_batch([_located(image) for image in images], config.features, config.rule, config.direction,
                        pitch=config.pitch, threshold=config.threshold, threads=threads, group=config.group,
                        comparison=config.comparison, region=config.region, mask=config.mask)
    rows = []
    for position, result in enumerate(results):
        if isinstance(result, str):
            rows.append((position, NO_BLOB, None, result, None, None))
        else:
            rows.extend((position, blob, values, None, threshold, warning)
                        for blob, values, threshold, warning in _result_rows(config, result))
    return rows


def _run_here_watched(config, images, threads, timeout):
    threads = threads or os.cpu_count() or 1
    batches = _batches(images, _batch_size(len(images), threads, None))
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=threads)
    try:
        return _gather(_ThreadTasks(pool, config, batches), batches, timeout)
    finally:
        # A batch that gave no answer in time cannot be stopped; the call does not wait for it.
        pool.shutdown(wait=False, cancel_futures=True)


def _run_on_cluster(client, config, images, batch_size, timeout):
    require_package_on_workers(client, "vellumor", __version__)
    threads = sum(client.nthreads().values())
    batches = _batches(images, _batch_size(len(images), threads, batch_size))
    # Not pure: the same paths may hold other images next time, so no result is shared between calls.
    futures = client.map(inspect_batch, [config] * len(batches), batches, pure=False)
    try:
        return _gather(_ClusterTasks(client, futures), batches, timeout)
    finally:
        client.cancel(futures)


def image_name(image, position):
    """How the table names an image: a path as given, an array by its position in the list."""
    return f"<array {position}>" if _is_array(image) else os.fspath(image)


def _verdict_rules(verdict, names):
    """The rules of a verdict file for these features; ValueError names a bad line and token."""
    with open(verdict, encoding="utf-8") as file:
        return VerdictRules(file.read(), names)


def _verdicts(config, rows, rules):
    """The verdict and deciding rule of each row's image by the rules."""
    count = len(config.names)
    defects = {}
    for position, _, values, error, *_ in rows:
        defects.setdefault(position, [])
        if values is not None and error is None:
            defects[position].append([float(v) for v in values[:count]])
    decided = {position: rules.decide(found) for position, found in defects.items()}
    return ([("NG" if decided[row[0]][0] else "OK") if row[3] is None else None for row in rows],
            [decided[row[0]][1] if row[3] is None else None for row in rows])


def _frame(config, images, rows, rules=None):
    import pandas as pd

    names = config.names
    grouped = config.group > 0
    table = {"image": [image_name(images[row[0]], row[0]) for row in rows],
             "defect" if grouped else "blob": [row[1] for row in rows]}
    if grouped:
        table["pieces"] = pd.array([None if row[2] is None else row[2][len(names)] for row in rows], dtype="Int64")
    for column, name in enumerate(names):
        values = [None if row[2] is None else row[2][column] for row in rows]
        kind = "Int64" if FEATURES[name] is int else "float32"
        table[name] = pd.array(values, dtype=kind)
    # As in the CSV of vellumor-inspect: after the features, the threshold and the warning.
    table["threshold"] = pd.array([row[4] for row in rows], dtype="Int64")
    table["warning"] = pd.array([row[5] for row in rows], dtype="object")
    if rules is not None:
        table["verdict"], table["decided_by"] = _verdicts(config, rows, rules)
    table["error"] = pd.array([row[3] for row in rows], dtype="object")
    return pd.DataFrame(table)


def inspect_many(images, features, rule, direction="x", *, pitch=FROM_CONFIG, threshold=FROM_CONFIG, config=None,
                 region=None, mask=None, client=None, threads=None, batch_size=None, group=0.0, verdict=None,
                 comparison=None, timeout=None):
    """Analyses every image of a list and returns a pandas DataFrame of their kept blobs.

    images: paths (str or os.PathLike) of image files and uint8 numpy arrays (grey, or
    colour as for BlobAnalysis.run), mixed as they come; on a cluster, paths that every
    worker reads (a shared file system), while arrays travel with the tasks.
    features, rule: the feature list file and the rule file, checked here and read by every
    worker thread from the same path (which must still hold the same bytes).
    direction: "x" or "y"; pitch: the pattern pitch in pixels, or None to analyse the
    images as they are without the comparison; threshold: a fixed level 0..255, or "auto"
    for the library's automatic threshold (which on textured parts can fall to 0 or below:
    the warning column says so). There is no default: give both, or config=.
    config: a vellumor.Calibration or the path of a calibration file; it gives direction,
    pitch and threshold (pitch= and threshold= given as well take precedence; its direction
    always), and region and mask unless they are given.
    region: None or (x, y, width, height); mask: None, a mask file or a 2-D uint8 array of
    the images' size (0: ignored), as for BlobAnalysis.run.
    client: a dask.distributed.Client to spread the images over that cluster's workers in
    batches (RuntimeError naming the workers that cannot import vellumor, before any task
    is sent); without one, one batch call of the library on `threads` threads (default:
    one per core) here.
    batch_size: images per task on a cluster (default: about four tasks per thread, at
    most 64 images).
    timeout: None, or the seconds an image may take: a task that runs longer than timeout times
    its number of images gives each of its images an error row instead of blobs (batch_size=1
    singles out the image on a cluster; here, with a timeout, the images go in batches to a
    pool of threads). The analysis itself cannot be stopped and may run on. A cluster that has
    had no worker for 30 s while tasks wait raises RuntimeError: its workers died.

    group: a distance D in pixels; above 0 the kept blobs with a gap of at most D between
    them form one defect, and the rows are defects (column defect instead of blob, and
    pieces: the number of kept blobs of the defect).
    verdict: a verdict file (the grammar of vellumor-inspect --verdict; class terms need a
    classifier and are refused here): adds the columns verdict ("OK" or "NG" for the
    row's image) and decided_by ("line N" of the rule that decided, "-" for none).
    comparison: run's comparison keywords as a dict, such as a Calibration's comparison
    (calibrate(..., compare="auto")); None or {} compares as run does by default.

    Columns: image (a path as given; an array as "<array N>", N its position in the list),
    blob (1, 2, ... in the library's blob order, as the hosts number them; defect with
    group), one column per listed feature (Int64 or float32 by the feature's kind), threshold
    (the level the image was binarized at), warning (None, "threshold<=0" or
    "blob-covers-region"), error.
    An image without a kept blob has one row with blob 0 and empty features; so has an image that could not
    be analysed, with the reason in error (None for every other row). Rows are in list
    order, then blob order, however the work was spread.
    """
    images = list(images)
    # With a calibration, its direction is the one to compare along.
    settings = _checked_configuration(features, rule, None if config is not None else direction, pitch, threshold,
                                      group, comparison, config, region, mask)
    rules = _verdict_rules(os.fspath(verdict), settings.names) if verdict is not None else None
    return _frame(settings, images, _inspect_configured(images, settings, client, threads, batch_size, timeout), rules)


def _inspect_configured(images, config, client, threads, batch_size, timeout=None):
    timeout = _check_timeout(timeout)
    if not images:
        return []
    if client is None:
        return _run_here(config, images, _checked_threads(threads), timeout)
    return _run_on_cluster(client, config, images, batch_size, timeout)


def inspect_rows(images, features, rule, direction, pitch, threshold, client=None, threads=None, batch_size=None,
                 group=0.0, comparison=None, config=None, region=None, mask=None):
    """inspect_many's work: the checked configuration and the (position in images, blob,
    values, error, threshold, warning) rows in list order, then blob order."""
    settings = _checked_configuration(features, rule, direction, pitch, threshold, group, comparison, config, region,
                                      mask)
    return settings, _inspect_configured(images, settings, client, threads, batch_size)
