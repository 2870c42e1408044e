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

BlobStream(features, rule) inspects an image that comes line by line:
begin(width, "y", 12.5, 40), push(lines) and end() each return the blobs they
finished (count, features, first_line, to_pandas()).

FEATURES maps every feature name the library knows to int or float.

run_batch(images, features, rule, direction, pitch=...) analyses a whole list
of files and arrays on a pool of threads with the interpreter lock released
once, one Result (or error message) per image. inspect_many(images, features,
rule, pitch=...) analyses a list of images on the threads of this machine, or
with client= on the workers of a Dask cluster, and returns a pandas DataFrame of
the kept blobs; python3 -m vellumor.inspect does the same from the command line.
report(...) writes a folder with index.html from the CSV files of
vellumor-inspect (python3 -m vellumor.reporting, vellumor-report).
"""
from ._many import inspect_many
from ._vellumor import __version__, FEATURES, BlobAnalysis, BlobStream, Result, StreamResult, VerdictRules, estimate_pitch, run_batch
from .calibration import Calibration, CalibrationError, Reference, calibrate


def report(out, csv_files, images=".", truth=None, curves=None, classes=None, settings=(), title="Inspection report"):
    """Writes a report folder with index.html from the CSV files of vellumor-inspect and returns
    the path of index.html; the arguments are those of vellumor.reporting.report."""
    # Imported here, so that python3 -m vellumor.reporting runs the module only once.
    from .reporting import report as write_report
    return write_report(out, csv_files, images, truth, curves, classes, settings, title)


# The classes show (and pickle) as vellumor.<name>, where users find them.
for _class in (BlobAnalysis, BlobStream, Result, StreamResult):
    _class.__module__ = __name__
del _class

__all__ = ["BlobAnalysis", "BlobStream", "Calibration", "CalibrationError", "FEATURES", "Reference", "Result",
           "StreamResult", "VerdictRules", "calibrate", "estimate_pitch", "inspect_many", "report", "run_batch"]
