# Types of the extension module _cindrel, for type checkers and editors.
import os
from typing import Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__version__: str
MAX_INPUTS: int
MAX_UNITS: int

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
    def train(self, train_features: _Path, train_labels: _Path, valid_features: _Path | None,
              valid_labels: _Path | None, parameter_file: _Path) -> int: ...
    def classify(self, X: npt.ArrayLike) -> npt.NDArray[np.int64]: ...
    def outputs(self, X: npt.ArrayLike) -> npt.NDArray[np.float32]: ...
