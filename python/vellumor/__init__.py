"""The vellumor blob analysis for Python: images in as file paths or numpy
arrays, results out as numpy arrays.

    import vellumor
    analysis = vellumor.BlobAnalysis()
    analysis.select_features("features.txt")
    analysis.select_rule("rule.txt")
    result = analysis.run(image, direction="x", pitch=16, threshold=14)
    result.count, result.features["M_AREA"], result.to_pandas()

    vellumor.estimate_pitch(image, "x")          # the pattern's pitch along x
    vellumor.calibrate(good_images, "features.txt", "rule.txt")   # direction, pitch, threshold

FEATURES maps every feature name the library knows to int or float.

inspect_many(images, features, rule, pitch=...) analyses a list of images on the
threads of this machine, or with client= on the workers of a Dask cluster, and
returns a pandas DataFrame of the kept blobs; python3 -m vellumor.inspect does
the same from the command line.
"""
from ._many import inspect_many
from ._vellumor import __version__, FEATURES, BlobAnalysis, Result, estimate_pitch
from .calibration import Calibration, CalibrationError, Reference, calibrate


# The classes show (and pickle) as vellumor.<name>, where users find them.
for _class in (BlobAnalysis, Result):
    _class.__module__ = __name__
del _class

__all__ = ["BlobAnalysis", "Calibration", "CalibrationError", "FEATURES", "Reference", "Result", "calibrate", "estimate_pitch", "inspect_many"]
