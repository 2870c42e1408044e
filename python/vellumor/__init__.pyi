from ._many import inspect_many as inspect_many
from ._vellumor import FEATURES as FEATURES
from ._vellumor import BlobAnalysis as BlobAnalysis
from ._vellumor import Result as Result
from ._vellumor import __version__ as __version__
from ._vellumor import estimate_pitch as estimate_pitch
from .calibration import Calibration as Calibration
from .calibration import CalibrationError as CalibrationError
from .calibration import Reference as Reference
from .calibration import calibrate as calibrate

__all__: list[str]
