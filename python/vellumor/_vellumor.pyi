# Types of the extension module _vellumor, for type checkers and editors.
import os
from collections.abc import Iterable
from typing import Any, Union

import numpy as np
import numpy.typing as npt

# What the functions taking a file name accept: os.fspath() of it is the name.
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# An image: the path of an image file, or its pixels as a height x width uint8 array (grey).
_Image = Union[_Path, npt.NDArray[np.uint8]]
# "x" or "y" (ValueError for any other text).
_Direction = str
_Interpolation = str  # "bilinear", "cubic" or "bspline"
_Combine = str        # "neighbours" or "both"

__version__: str
FEATURES: dict[str, type[int] | type[float]]
MAX_THRESHOLD: int
MIN_WHOLE_PITCH: int
PITCHES_PER_AXIS: int
_CSV_COLUMNS: tuple[str, str]
_CSV_NOTE_COLUMNS: tuple[str, str]
_CSV_SETTINGS_PREFIX: str
_CSV_REAL_DECIMALS: int
PITCH_ACCURACY: float
PITCH_AGREEMENT: float
PITCH_DECIMALS: int
MIN_DEFAULT_MARGIN: int

# An inspection region: (x, y, width, height).
_Region = tuple[int, int, int, int]

def estimate_pitch(image: _Image, direction: _Direction = "x", region: _Region | None = None,
                   mask: _Image | None = None) -> float: ...
def run_batch(images: Iterable[_Image], features: _Path, rule: _Path, direction: _Direction = "x", *,
              pitch: float | None, threshold: int | None = None, threads: int | None = None,
              group: float = 0.0, comparison: dict[str, Any] | None = None, region: _Region | None = None,
              mask: _Image | None = None, analysed: bool = True) -> list[Result | str]: ...

# The rules of a verdict file (vellumor-inspect --verdict); ValueError names a bad line and token.
class VerdictRules:
    def __init__(self, text: str, features: list[str], classes: list[str] = ...) -> None: ...
    # (ng, decided_by) of an image with these defects: the feature values of each, in list order.
    def decide(self, defects: list[list[float]], classes: list[str] = ...) -> tuple[bool, str]: ...
    def __len__(self) -> int: ...

class Result:
    @property
    def count(self) -> int: ...
    @property
    def threshold(self) -> int: ...
    @property
    def features(self) -> dict[str, npt.NDArray[np.int32] | npt.NDArray[np.float32]]: ...
    @property
    def analysed(self) -> npt.NDArray[np.uint8]: ...
    # Per defect, its number of kept blobs, when the run grouped (group > 0); None otherwise.
    @property
    def pieces(self) -> npt.NDArray[np.int32] | None: ...
    # A pandas.DataFrame; pandas itself ships no types.
    def to_pandas(self) -> Any: ...

class BlobAnalysis:
    def __init__(self) -> None: ...
    def select_features(self, path: _Path) -> None: ...
    def select_rule(self, path: _Path) -> None: ...
    def set_analysed_image_dir(self, path: _Path) -> None: ...
    @property
    def analysed_image_dir(self) -> str: ...
    def save_analysed_image(self, file_name: _Path) -> str: ...
    @property
    def features(self) -> list[str]: ...
    def run(self, image: _Image, direction: _Direction, pitch: float, threshold: int | None = None,
            group: float = 0.0, *, repeats: int = 1, interpolation: _Interpolation = "bilinear",
            cross_offset: float = 0.0, pitch2: float = 0.0, cross_offset2: float = 0.0,
            combine: _Combine = "neighbours", region: _Region | None = None, mask: _Image | None = None) -> Result: ...
    def only_blob_analysis(self, image: _Image, threshold: int | None = None, group: float = 0.0, *,
                           region: _Region | None = None, mask: _Image | None = None) -> Result: ...

# The blobs one call of a BlobStream finished.
class StreamResult:
    @property
    def count(self) -> int: ...
    @property
    def features(self) -> dict[str, npt.NDArray[np.int32] | npt.NDArray[np.float32]]: ...
    @property
    def first_line(self) -> npt.NDArray[np.int64]: ...
    # A pandas.DataFrame; pandas itself ships no types.
    def to_pandas(self) -> Any: ...

# An image that comes line by line; each call gives the blobs it finished.
class BlobStream:
    def __init__(self, features: _Path, rule: _Path) -> None: ...
    def begin(self, width: int, direction: _Direction, pitch: float, threshold: int | None, *, repeats: int = 1,
              interpolation: _Interpolation = "bilinear", cross_offset: float = 0.0, pitch2: float = 0.0,
              cross_offset2: float = 0.0, combine: _Combine = "neighbours") -> None: ...
    def begin_without_comparison(self, width: int, threshold: int | None) -> None: ...
    def push(self, lines: npt.NDArray[np.uint8]) -> StreamResult: ...
    def end(self) -> StreamResult: ...
    def set_threads(self, threads: int) -> None: ...
