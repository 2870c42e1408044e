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
import hashlib
import math
import numbers
import os
import pkgutil
import threading

import numpy as np

from ._vellumor import FEATURES, MAX_THRESHOLD, MIN_WHOLE_PITCH, BlobAnalysis, VerdictRules, __version__, run_batch

# Batches per thread of the pool or cluster: enough that threads which finish early
# find more work, few enough that scheduling costs little next to the analyses.
_BATCHES_PER_THREAD = 4
_MAX_BATCH = 64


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

    def __init__(self, features, rule, names, direction, pitch, threshold, group=0.0, comparison=None):
        self.group = group
        self.comparison = dict(comparison or {})
        self.features = features
        self.rule = rule
        self.key = _digest((features, rule))
        self.names = names
        self.direction = direction
        self.pitch = pitch
        self.threshold = threshold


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


def _rows_of(analysis, config, image):
    """The rows of one image: (blob number, values) per kept blob (with group, (defect number,
    values + [pieces]) per defect), or one (NO_BLOB, None) without one."""
    if config.pitch is None:
        result = analysis.only_blob_analysis(image, threshold=config.threshold, group=config.group)
    else:
        result = analysis.run(image, config.direction, config.pitch, config.threshold, group=config.group,
                              **config.comparison)
    return _result_rows(result)


def _result_rows(result):
    """(number, values) per kept blob or defect of a Result, or one (NO_BLOB, None) without one."""
    if result.count == 0:
        return [(NO_BLOB, None)]
    columns = [values.tolist() for values in result.features.values()]
    if result.pieces is not None:
        columns.append(result.pieces.tolist())
    return [(index + 1, [column[index] for column in columns]) for index in range(result.count)]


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
            rows.append((position, NO_BLOB, None, str(error)))
    return rows


def _checked_configuration(features, rule, direction, pitch, threshold, group=0.0, comparison=None):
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
        if not isinstance(pitch, numbers.Real) or isinstance(pitch, bool) or not math.isfinite(pitch) or pitch < MIN_WHOLE_PITCH:
            raise ValueError(f"pitch must be a number of pixels of at least {MIN_WHOLE_PITCH}, or None, not {pitch!r}")
        pitch = float(pitch)
    if threshold is not None:
        if not isinstance(threshold, numbers.Integral) or isinstance(threshold, bool) or not 0 <= threshold <= MAX_THRESHOLD:
            raise ValueError(f"threshold must be None or a whole number 0..{MAX_THRESHOLD}, not {threshold!r}")
        threshold = int(threshold)
    if not isinstance(group, numbers.Real) or isinstance(group, bool) or not group >= 0:
        raise ValueError(f"group must be a distance in pixels of at least 0, not {group!r}")
    if comparison is not None:
        if not isinstance(comparison, dict):
            raise TypeError(f"comparison must be a dict of run's comparison keywords (Calibration.comparison), "
                            f"not {comparison!r}")
        if comparison and pitch is None:
            raise ValueError("comparison needs a pitch: without one the images are analysed as they are")
    return Configuration(features, rule, scratch.features, direction, pitch, threshold, float(group), comparison)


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


def _run_here(config, images, threads):
    """The rows of every image, analysed by one batch call of the library on a pool of threads
    without the interpreter lock."""
    results = run_batch([_located(image) for image in images], config.features, config.rule, config.direction,
                        pitch=config.pitch, threshold=config.threshold, threads=threads, group=config.group,
                        comparison=config.comparison)
    rows = []
    for position, result in enumerate(results):
        if isinstance(result, str):
            rows.append((position, NO_BLOB, None, result))
        else:
            rows.extend((position, blob, values, None) for blob, values in _result_rows(result))
    return rows


def _run_on_cluster(client, config, images, batch_size):
    require_package_on_workers(client, "vellumor", __version__)
    threads = sum(client.nthreads().values())
    batches = _batches(images, _batch_size(len(images), threads, batch_size))
    # Not pure: the same paths may hold other images next time, so no result is shared between calls.
    futures = client.map(inspect_batch, [config] * len(batches), batches, pure=False)
    try:
        return [row for rows in client.gather(futures) for row in rows]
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
    for position, _, values, error in rows:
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
    if rules is not None:
        table["verdict"], table["decided_by"] = _verdicts(config, rows, rules)
    table["error"] = pd.array([row[3] for row in rows], dtype="object")
    return pd.DataFrame(table)


def inspect_many(images, features, rule, direction="x", *, pitch, threshold=None, client=None, threads=None,
                 batch_size=None, group=0.0, verdict=None, comparison=None):
    """Analyses every image of a list and returns a pandas DataFrame of their kept blobs.

    images: paths (str or os.PathLike) of image files and uint8 numpy arrays (grey, or
    colour as for BlobAnalysis.run), mixed as they come; on a cluster, paths that every
    worker reads (a shared file system), while arrays travel with the tasks.
    features, rule: the feature list file and the rule file, checked here and read by every
    worker thread from the same path (which must still hold the same bytes).
    direction: "x" or "y"; pitch: the pattern pitch in pixels, or None to analyse the
    images as they are without the comparison; threshold: None for the automatic
    threshold, or a fixed level 0..255.
    client: a dask.distributed.Client to spread the images over that cluster's workers in
    batches (RuntimeError naming the workers that cannot import vellumor, before any task
    is sent); without one, one batch call of the library on `threads` threads (default:
    one per core) here.
    batch_size: images per task on a cluster (default: about four tasks per thread, at
    most 64 images).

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
    group), one column per listed feature (Int64 or float32 by the feature's kind), error.
    An image without a kept blob has one row with blob 0 and empty features; so has an image that could not
    be analysed, with the reason in error (None for every other row). Rows are in list
    order, then blob order, however the work was spread.
    """
    images = list(images)
    rules = None
    if verdict is not None:
        names = _checked_configuration(features, rule, direction, pitch, threshold, group, comparison).names
        rules = _verdict_rules(os.fspath(verdict), names)
    config, rows = inspect_rows(images, features, rule, direction, pitch, threshold, client, threads, batch_size,
                                group, comparison)
    return _frame(config, images, rows, rules)


def inspect_rows(images, features, rule, direction, pitch, threshold, client=None, threads=None, batch_size=None,
                 group=0.0, comparison=None):
    """inspect_many's work: the checked configuration and the (position in images, blob,
    values, error) rows in list order, then blob order."""
    config = _checked_configuration(features, rule, direction, pitch, threshold, group, comparison)
    if not images:
        return config, []
    if client is None:
        return config, _run_here(config, images, _checked_threads(threads))
    return config, _run_on_cluster(client, config, images, batch_size)
