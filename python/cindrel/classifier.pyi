from typing import Any

import numpy as np
import numpy.typing as npt

from ._cindrel import ADC, _Path

class NotFittedError(ValueError, AttributeError): ...

class Classifier:
    hidden: int
    learn_rate: float
    epochs: int
    early_stopping: bool
    seed: int
    error_goal: float
    validation_fraction: float
    classes_: npt.NDArray[Any]
    n_features_in_: int
    n_iter_: int
    loss_: float
    network_: ADC
    def __init__(self, hidden: int = 50, learn_rate: float = 0.3, epochs: int = 1000, early_stopping: bool = False,
                 seed: int = 1, error_goal: float = 0.01, validation_fraction: float = 0.2) -> None: ...
    def get_params(self, deep: bool = True) -> dict[str, Any]: ...
    def set_params(self, **params: Any) -> Classifier: ...
    def fit(self, X: npt.ArrayLike, y: npt.ArrayLike) -> Classifier: ...
    def predict(self, X: npt.ArrayLike, reject: float | None = None) -> npt.NDArray[Any]: ...
    # The network's outputs scaled to sum to 1 per row: comparable, not calibrated probabilities.
    def predict_proba(self, X: npt.ArrayLike) -> npt.NDArray[np.float32]: ...
    def score(self, X: npt.ArrayLike, y: npt.ArrayLike) -> float: ...
    def save(self, path: _Path) -> None: ...
