from collections.abc import Iterable
from typing import Any, NamedTuple

from ._vellumor import _Direction, _Image, _Path

HIGHEST_THRESHOLD: int
DIRECTIONS: tuple[str, str]

class Reference(NamedTuple):
    name: str
    pitch: float
    threshold: int | None
    kept_blobs: int | None
    outlier: bool

class Trial(NamedTuple):
    pitch: float
    comparison: dict[str, Any]
    threshold: int | None

class Calibration(NamedTuple):
    direction: str
    pitch: float
    threshold: int
    region: tuple[int, int, int, int] | None = None
    mask: str | None = None
    references: tuple[Reference, ...] = ()
    comparison: dict[str, Any] = {}
    trials: tuple[Trial, ...] = ()
    pitch_spread: float = 0.0

class CalibrationError(ValueError):
    status: str
    references: tuple[Reference, ...]
    def __init__(self, message: str, status: str, references: tuple[Reference, ...]) -> None: ...

def simplest_pitch(estimate: float) -> float: ...
def calibrate(images: Iterable[_Image], features: _Path, rule: _Path, direction: _Direction | None = None,
              pitch: float | None = None, margin: int | None = None, keep_outliers: bool = False,
              region: tuple[int, int, int, int] | None = None, mask: _Image | None = None,
              compare: str = "default") -> Calibration: ...
