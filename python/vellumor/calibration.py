"""Teaching the inspection from images known to be free of defects: the axis along
which their pattern repeats, its pitch and the lowest fixed threshold at which no
image keeps a blob. The teaching is the library's (the same call as the
vellumor-calibrate host), so both give the same settings for the same images.

    settings = vellumor.calibrate(["good1.png", "good2.png"], "features.txt", "rule.txt")
    analysis.run(image, settings.direction, settings.pitch, settings.threshold, **settings.comparison)
"""
import numbers
import os
from typing import Any, Dict, NamedTuple, Optional, Tuple

# The rules of teaching, from the library (vellumor/Teaching.h).
from ._vellumor import (MAX_THRESHOLD, MIN_DEFAULT_MARGIN, MIN_WHOLE_PITCH, PITCH_ACCURACY, PITCH_AGREEMENT,
                        PITCH_DECIMALS, BlobAnalysis, _calibrate)

HIGHEST_THRESHOLD = MAX_THRESHOLD
DIRECTIONS = ("x", "y")
_FIND_DIRECTION = -1
_DEFAULT_MARGIN = -1


class Reference(NamedTuple):
    """What calibration found on one reference image."""
    name: str
    pitch: float                  # its estimate along the axis (0.0: none, or the pitch was given)
    threshold: Optional[int]      # its own lowest clean threshold (None: not reached, or none up to 255)
    kept_blobs: Optional[int]     # blobs it keeps at the calibrated threshold (None: not run)
    outlier: bool                 # far above the others (a defect, most likely)


class Trial(NamedTuple):
    """One comparison that compare="auto" tried, and the threshold it verified (None: none)."""
    pitch: float
    comparison: Dict[str, Any]
    threshold: Optional[int]


class Calibration(NamedTuple):
    """The settings of an inspection: run(image, direction, pitch, threshold=threshold, **comparison)."""
    direction: str
    pitch: float
    threshold: int
    region: Optional[Tuple[int, int, int, int]] = None
    mask: Optional[str] = None
    references: Tuple[Reference, ...] = ()
    comparison: Dict[str, Any] = {}   # run's comparison keywords; empty for the default comparison
    trials: Tuple[Trial, ...] = ()     # with compare="auto": each comparison tried, the default first
    pitch_spread: float = 0.0         # highest minus lowest estimate of the images


class CalibrationError(ValueError):
    """Calibration found no settings that hold; status names the reason, references holds the table."""

    def __init__(self, message, status, references):
        super().__init__(message)
        self.status = status
        self.references = references


def _name(image, index):
    if isinstance(image, (str, bytes, os.PathLike)):
        return os.fsdecode(image)
    return f"image {index}"


def _region(region):
    if region is None:
        return None
    values = tuple(region)
    if len(values) != 4 or not all(isinstance(v, numbers.Integral) and not isinstance(v, bool) for v in values) \
            or values[0] < 0 or values[1] < 0 or values[2] < 1 or values[3] < 1 or max(values) > 2**31 - 1:
        raise ValueError(f"region must be (x, y, width, height) in whole pixels, x and y at least 0, "
                         f"width and height at least 1, not {region!r}")
    return values


def simplest_pitch(estimate):
    """The number with the fewest decimals (up to PITCH_DECIMALS) within PITCH_ACCURACY of an
    estimated pitch: 16 for 15.99, 12.5 for 12.49; an exact tie rounds away from zero (4.125
    gives 4.13), as the library does."""
    from ._vellumor import _simplest_pitch
    return _simplest_pitch(float(estimate))


def calibrate(images, features, rule, direction=None, pitch=None, margin=None, keep_outliers=False,
              region=None, mask=None, compare="default"):
    """Finds the inspection settings on defect-free images and returns a Calibration.

    images: a list of file paths or 2-D uint8 numpy arrays of parts known to be good (not a
    single file name).
    features, rule: the feature list file and the rule file the inspection uses.
    direction: "x" or "y"; by default, of the axes along which every image repeats, the one
    with the shorter pitch (x when the pitches agree).
    pitch: by default estimated on each image; the images must agree within PITCH_AGREEMENT.
    margin: grey levels added to the lowest threshold at which no image keeps a blob; by
    default how far apart the images' own lowest thresholds lie (outliers left out), at
    least MIN_DEFAULT_MARGIN.
    keep_outliers: accept images whose own lowest threshold lies far above the others'
    (by default calibration refuses and names them: most likely they show a defect).
    region: (x, y, width, height), the rectangle of every image to calibrate on.
    mask: a don't-care mask (file path or 2-D uint8 array of the images' size): pixels that
    are 0 in it are ignored.
    compare: "default" compares as run does without comparison keywords; "auto" also tries
    the whole-pixel multiple of the pitch, cubic sampling with a cross offset taught from the
    images and, where they repeat along both axes, both axes, and keeps the comparison with
    the lowest verified threshold (ties: the default one); comparison then holds run's
    keywords for it and trials every comparison tried.

    Every setting returned has been run on every image, and none of them kept a blob; the
    returned references hold each image's own lowest clean threshold. CalibrationError (a
    ValueError) when the images show no repetition, do not agree on the pitch, hold an
    outlier or keep a blob at every threshold up to 255.
    """
    if isinstance(images, (str, bytes, os.PathLike)):
        raise TypeError("images must be a list of images, not one file name "
                        f"({os.fsdecode(images)!r}); write [{os.fsdecode(images)!r}] for a single image")
    images = list(images)
    if not images:
        raise ValueError("calibrate needs at least one image")
    names = [_name(image, index) for index, image in enumerate(images)]
    if direction is not None and direction not in DIRECTIONS:
        raise ValueError(f"direction must be \"x\" or \"y\", not {direction!r}")
    if pitch is not None:
        if isinstance(pitch, bool) or not isinstance(pitch, numbers.Real):
            raise TypeError(f"pitch must be a number of pixels, not {pitch!r}")
        if not float(pitch) >= MIN_WHOLE_PITCH or float(pitch) == float("inf"):
            raise ValueError(f"pitch must be a number of pixels of at least {MIN_WHOLE_PITCH}, not {pitch!r}")
    if margin is not None and not (isinstance(margin, int) and not isinstance(margin, bool)
                                   and 0 <= margin <= HIGHEST_THRESHOLD):
        raise ValueError(f"margin must be a whole number 0..{HIGHEST_THRESHOLD}, not {margin!r}")
    region = _region(region)
    if compare not in ("default", "auto"):
        raise ValueError(f"compare must be \"default\" or \"auto\", not {compare!r}")
    # The files are checked as the inspection checks them.
    analysis = BlobAnalysis()
    analysis.select_features(features)
    analysis.select_rule(rule)
    answer = _calibrate(features, rule, images, names,
                        _FIND_DIRECTION if direction is None else DIRECTIONS.index(direction),
                        0.0 if pitch is None else float(pitch),
                        _DEFAULT_MARGIN if margin is None else margin, bool(keep_outliers),
                        None if region is None else list(region), mask, compare == "auto")
    references = tuple(Reference(*row) for row in answer["references"])
    if answer["status"] != "calibrated":
        raise CalibrationError(answer["problem"], answer["status"], references)
    mask_name = os.fsdecode(mask) if isinstance(mask, (str, bytes, os.PathLike)) else None
    trials = tuple(Trial(pitch, dict(keywords), threshold) for pitch, keywords, threshold in answer["trials"])
    return Calibration(answer["direction"], answer["pitch"], answer["threshold"], region, mask_name, references,
                       dict(answer["comparison"]), trials, answer["pitch_spread"])
