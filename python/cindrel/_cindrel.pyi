# Types of the extension module _cindrel, for type checkers and editors.
import os
from typing import Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__version__: str
MAX_INPUTS: int
MAX_UNITS: int
VALIDATION_PERIOD: int
TRAIN_RESULTS: dict[int, str]

def seed_random(seed: int) -> None: ...
def required_capacity(value_count: int, sample_count: int, num_output: int, num_hidden: int) -> int: ...

class ADC:
    num_input: int
    num_hidden: int
    num_output: int
    epoch_limit: int
    max_train_input_no: int
    learn_rate: float
    mse_goal: float
    early_stop: bool
    retrain: bool
    generate_matlab_m_file: bool
    @property
    def epochs_run(self) -> int: ...
    @property
    def final_mse(self) -> float: ...
    def __init__(self) -> None: ...
    def load(self, path: _Path) -> bool: ...
    def save(self, path: _Path) -> bool: ...
    def parameter_text(self) -> str: ...
    def load_text(self, text: str) -> bool: ...
    def train(self, train_features: _Path, train_labels: _Path, valid_features: _Path | None,
              valid_labels: _Path | None, parameter_file: _Path) -> int: ...
    # With reject, -1 (unknown) for a row whose largest output is below the level.
    def classify(self, X: npt.ArrayLike, reject: float | None = None) -> npt.NDArray[np.int64]: ...
    # With scaled=True each row scaled to sum to 1 (not calibrated probabilities).
    def outputs(self, X: npt.ArrayLike, scaled: bool = False) -> npt.NDArray[np.float32]: ...
