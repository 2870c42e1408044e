from collections.abc import Iterable
from typing import NamedTuple

from ._vellumor import _Direction, _Image, _Path

HIGHEST_THRESHOLD: int
DIRECTIONS: tuple[str, str]

class Calibration(NamedTuple):
    direction: str
    pitch: float
    threshold: int

def simplest_pitch(estimate: float) -> float: ...
def calibrate(images: Iterable[_Image], features: _Path, rule: _Path, direction: _Direction | None = None,
              pitch: float | None = None, margin: int | None = None) -> Calibration: ...
