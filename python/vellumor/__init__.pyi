import pathlib

from ._many import inspect_many as inspect_many
from ._vellumor import FEATURES as FEATURES
from ._vellumor import BlobAnalysis as BlobAnalysis
from ._vellumor import BlobStream as BlobStream
from ._vellumor import Result as Result
from ._vellumor import StreamResult as StreamResult
from ._vellumor import VerdictRules as VerdictRules
from ._vellumor import __version__ as __version__
from ._vellumor import estimate_pitch as estimate_pitch
from ._vellumor import run_batch as run_batch
from .calibration import Calibration as Calibration
from .calibration import CalibrationError as CalibrationError
from .calibration import Reference as Reference
from .calibration import calibrate as calibrate
from .reporting import _PathLike

def report(out: _PathLike, csv_files: _PathLike | list[_PathLike], images: _PathLike = ".",
           truth: _PathLike | None = None, curves: _PathLike | None = None, classes: list[str] | None = None,
           settings: list[_PathLike] | tuple[_PathLike, ...] = (), title: str = "Inspection report") -> pathlib.Path: ...

__all__: list[str]
