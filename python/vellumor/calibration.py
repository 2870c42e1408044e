"""Teaching the inspection from images known to be free of defects: the axis along
which their pattern repeats, its pitch and the lowest fixed threshold at which no
image keeps a blob, with the rules of the vellumor-calibrate host, so that both
give the same settings for the same images.

    settings = vellumor.calibrate(["good1.png", "good2.png"], "features.txt", "rule.txt")
    analysis.run(image, settings.direction, settings.pitch, settings.threshold)
"""
import os
import statistics
from typing import NamedTuple

# The rules of teaching, from the library (vellumor/Teaching.h): how close the estimate comes to
# the true pitch, how far an image's pitch may lie from the others' median, the most decimals a
# pitch is given with, and the smallest default margin.
from ._vellumor import (MIN_DEFAULT_MARGIN, PITCH_ACCURACY, PITCH_AGREEMENT, PITCH_DECIMALS, BlobAnalysis,
                        estimate_pitch)

HIGHEST_THRESHOLD = 255
DIRECTIONS = ("x", "y")


class Calibration(NamedTuple):
    """The settings of an inspection: run(image, direction, pitch, threshold=threshold)."""
    direction: str
    pitch: float
    threshold: int


def _name(image, index):
    if isinstance(image, (str, bytes, os.PathLike)):
        return os.fsdecode(image)
    return f"image {index}"


def simplest_pitch(estimate):
    """The number with the fewest decimals (up to PITCH_DECIMALS) within PITCH_ACCURACY of an
    estimated pitch: 16 for 15.99, 12.5 for 12.49."""
    for decimals in range(PITCH_DECIMALS):
        rounded = round(estimate, decimals)
        if abs(rounded - estimate) <= PITCH_ACCURACY:
            return float(rounded)
    return float(round(estimate, PITCH_DECIMALS))


def _pitches(images, direction):
    return [estimate_pitch(image, direction) for image in images]


def _scan_axis(images, names):
    """Of the axes along which every image repeats, the one with the shorter pitch; x when equal."""
    pitches = {direction: _pitches(images, direction) for direction in DIRECTIONS}
    repeating = [d for d in DIRECTIONS if all(p > 0.0 for p in pitches[d])]
    if not repeating:
        missing = [names[[p > 0.0 for p in pitches[d]].index(False)] for d in DIRECTIONS]
        raise ValueError(f"the images show no axis along which all of them repeat "
                         f"({missing[0]!r} along x, {missing[1]!r} along y do not)")
    if len(repeating) == 1:
        return repeating[0]
    median = {d: statistics.median(pitches[d]) for d in DIRECTIONS}
    return "y" if median["y"] < median["x"] - PITCH_AGREEMENT else "x"


def _pattern_pitch(images, names, direction):
    pitches = _pitches(images, direction)
    for name, pitch in zip(names, pitches):
        if pitch <= 0.0:
            raise ValueError(f"image {name!r} shows no repeating pattern along {direction}")
    median = statistics.median(pitches)
    outliers = [f"{name!r} gives {simplest_pitch(p):g}" for name, p in zip(names, pitches)
                if abs(p - median) > PITCH_AGREEMENT]
    if outliers:
        raise ValueError(f"the images do not agree on the pitch along {direction} "
                         f"(most give {simplest_pitch(median):g}): {', '.join(outliers)}")
    return simplest_pitch(sum(pitches) / len(pitches))


def _keeps_no_blob(analysis, image, direction, pitch, threshold):
    return analysis.run(image, direction, pitch, threshold=threshold).count == 0


def _lowest_clean_threshold(analysis, image, direction, pitch):
    """The lowest fixed threshold at which the image keeps no blob, by bisection (a higher
    threshold leaves fewer blob pixels); None when even the highest keeps one."""
    if not _keeps_no_blob(analysis, image, direction, pitch, HIGHEST_THRESHOLD):
        return None
    low, high = 0, HIGHEST_THRESHOLD
    while low < high:
        middle = (low + high) // 2
        if _keeps_no_blob(analysis, image, direction, pitch, middle):
            high = middle
        else:
            low = middle + 1
    return high


def calibrate(images, features, rule, direction=None, pitch=None, margin=None):
    """Finds the inspection settings on defect-free images and returns a Calibration.

    images: file paths or 2-D uint8 numpy arrays of parts known to be good.
    features, rule: the feature list file and the rule file the inspection uses.
    direction: "x" or "y"; by default, of the axes along which every image repeats, the one
    with the shorter pitch (x when the pitches agree).
    pitch: by default estimated on each image; the images must agree within PITCH_AGREEMENT.
    margin: grey levels added to the lowest threshold at which no image keeps a blob; by
    default how far apart the images' own lowest thresholds lie, at least MIN_DEFAULT_MARGIN.

    Every setting returned has been run on every image, and none of them kept a blob.
    ValueError when the images show no repetition, do not agree on the pitch, or keep a blob
    at every threshold up to 255.
    """
    images = list(images)
    if not images:
        raise ValueError("calibrate needs at least one image")
    names = [_name(image, index) for index, image in enumerate(images)]
    if direction is not None and direction not in DIRECTIONS:
        raise ValueError(f"direction must be \"x\" or \"y\", not {direction!r}")
    if margin is not None and not (isinstance(margin, int) and 0 <= margin <= HIGHEST_THRESHOLD):
        raise ValueError(f"margin must be a whole number 0..255, not {margin!r}")
    analysis = BlobAnalysis()
    analysis.select_features(features)
    analysis.select_rule(rule)
    direction = direction or _scan_axis(images, names)
    pitch = float(pitch) if pitch is not None else _pattern_pitch(images, names, direction)

    lowest = []
    for name, image in zip(names, images):
        threshold = _lowest_clean_threshold(analysis, image, direction, pitch)
        if threshold is None:
            raise ValueError(f"no threshold up to 255 leaves image {name!r} without a blob under the rule")
        lowest.append(threshold)
    if margin is None:
        margin = max(MIN_DEFAULT_MARGIN, max(lowest) - min(lowest))
    threshold = max(lowest) + margin
    if threshold > HIGHEST_THRESHOLD:
        raise ValueError(f"threshold {max(lowest)} plus margin {margin} exceeds 255; give a smaller margin")
    for name, image in zip(names, images):
        if not _keeps_no_blob(analysis, image, direction, pitch, threshold):
            raise ValueError(f"with threshold {threshold}, image {name!r} keeps a blob under the rule; "
                             f"give another margin")
    return Calibration(direction, pitch, threshold)
