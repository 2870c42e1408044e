"""A scikit-learn-style classifier on the ADC network.

`Classifier` offers fit, predict and score as sklearn.neural_network.MLPClassifier
does, so it drops into code written for it. fit writes the parameter file and the
sample files into a temporary folder and trains with the library's Train; predict
classifies with the network as Train wrote it back, so its classes are those the
file-based hosts give with that parameter file.
"""
import os
import tempfile

import numpy as np

from ._cindrel import ADC, MAX_INPUTS, MAX_UNITS, TRAIN_RESULTS, required_capacity, seed_random
from .network_text import network_from_text, network_text


class NotFittedError(ValueError, AttributeError):
    """predict or score was called before fit."""


class Classifier:
    """Back-propagation network classifier with the interface of scikit-learn.

    hidden: hidden units (1..MAX_UNITS); learn_rate: learning rate; epochs: most
    training epochs; error_goal: training stops when the mean squared error of an
    epoch falls below it; early_stopping: hold out validation_fraction of each
    class and keep the network of the epoch with the lowest validation error;
    seed: seeds the start weights (through the process-wide C generator, see
    seed_random) and the hold-out draw, so fits repeat exactly.

    After fit: classes_ (the labels, sorted), n_features_in_, n_iter_ (epochs
    run), loss_ (error of the last epoch) and network_ (the trained ADC).
    """

    def __init__(self, hidden=50, learn_rate=0.3, epochs=1000, early_stopping=False, seed=1,
                 error_goal=0.01, validation_fraction=0.2):
        self.hidden = hidden
        self.learn_rate = learn_rate
        self.epochs = epochs
        self.early_stopping = early_stopping
        self.seed = seed
        self.error_goal = error_goal
        self.validation_fraction = validation_fraction

    # scikit-learn's estimator protocol, so that clone() and grid searches work.
    def get_params(self, deep=True):
        names = ("hidden", "learn_rate", "epochs", "early_stopping", "seed", "error_goal",
                 "validation_fraction")
        return {name: getattr(self, name) for name in names}

    def set_params(self, **params):
        valid = self.get_params()
        for name, value in params.items():
            if name not in valid:
                raise ValueError(f"invalid parameter {name!r} for Classifier")
            setattr(self, name, value)
        return self

    def __repr__(self):
        args = ", ".join(f"{k}={v!r}" for k, v in self.get_params().items())
        return f"Classifier({args})"

    def fit(self, X, y):
        """Trains a new network on the rows of X with the labels y; returns self."""
        X = _feature_matrix(X)
        y = np.asarray(y)
        if y.ndim != 1 or len(y) != len(X):
            raise ValueError(f"y must be 1-D with one label per row of X ({len(X)}), not shape {y.shape}")
        if not 1 <= X.shape[1] <= MAX_INPUTS:
            raise ValueError(f"X must have 1..{MAX_INPUTS} columns, not {X.shape[1]}")
        classes, labels = np.unique(y, return_inverse=True)
        if not 1 <= len(classes) <= MAX_UNITS:
            raise ValueError(f"y must hold 1..{MAX_UNITS} classes, not {len(classes)}")
        train, valid = self._split(labels)
        if len(train) == 0:
            raise ValueError("fit needs at least one training sample")

        network = ADC()
        network.num_input = X.shape[1]
        network.num_hidden = self.hidden
        network.num_output = len(classes)
        network.learn_rate = self.learn_rate
        network.mse_goal = self.error_goal
        network.epoch_limit = self.epochs
        network.early_stop = valid is not None
        network.retrain = False
        network.generate_matlab_m_file = False
        rows = max(len(train), 0 if valid is None else len(valid))
        network.max_train_input_no = required_capacity(rows * X.shape[1], rows, len(classes), self.hidden)

        with tempfile.TemporaryDirectory(prefix="cindrel-fit-") as folder:
            files = {name: os.path.join(folder, name + ".txt")
                     for name in ("network", "train_features", "train_labels", "valid_features",
                                  "valid_labels")}
            _write_samples(files["train_features"], files["train_labels"], X[train], labels[train])
            if valid is not None:
                _write_samples(files["valid_features"], files["valid_labels"], X[valid], labels[valid])
            if not network.save(files["network"]):
                raise OSError(f"cannot write the parameter file into {folder}")
            seed_random(self.seed)
            code = network.train(files["train_features"], files["train_labels"],
                                 files["valid_features"] if valid is not None else None,
                                 files["valid_labels"] if valid is not None else None,
                                 files["network"])
            if code != 1:
                raise RuntimeError(f"training failed with code {code}: "
                                   f"{TRAIN_RESULTS.get(code, 'unknown code')}")
            self.n_iter_ = network.epochs_run
            self.loss_ = network.final_mse
            # Classify with the network as written, as the hosts that read the file do.
            if not network.load(files["network"]):
                raise OSError(f"cannot read back the trained parameter file {files['network']}")
        self.network_ = network
        self.classes_ = classes
        self.n_features_in_ = X.shape[1]
        return self

    # Pickling keeps the trained network as its parameter file text.
    def __getstate__(self):
        state = self.__dict__.copy()
        if "network_" in state:
            state["network_"] = network_text(state["network_"])
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
        if "network_" in state:
            self.network_ = network_from_text(state["network_"])

    def predict(self, X, reject=None):
        """Class labels (from those of fit's y) of the rows of X.

        reject: a level from 0 to 1; a row whose largest network output is below it gets -1
        ("unknown") instead of a label, as cindrel-classify --reject answers. The labels then
        come as an array of objects unless they are numbers.
        """
        self._require_fitted()
        X = _feature_matrix(X)
        if reject is None:
            return self.classes_[self.network_.classify(X)]
        indices = self.network_.classify(X, reject=reject)
        rejected = indices < 0
        labels = self.classes_[np.where(rejected, 0, indices)]
        if not np.issubdtype(labels.dtype, np.number):
            labels = labels.astype(object)
        labels[rejected] = -1
        return labels

    def predict_proba(self, X):
        """The network's outputs for the rows of X, scaled to sum to 1 per row, one column per
        class of classes_.

        These are the sigmoid outputs of a network trained on one-hot targets with a squared
        error, made comparable across rows; they are not calibrated probabilities.
        """
        self._require_fitted()
        return self.network_.outputs(_feature_matrix(X), scaled=True)

    def score(self, X, y):
        """Share of the rows of X that predict classifies as y (accuracy)."""
        y = np.asarray(y)
        predicted = self.predict(X)
        if y.shape != predicted.shape:
            raise ValueError(f"y must hold one label per row of X ({len(predicted)}), not shape {y.shape}")
        return float(np.mean(predicted == y)) if len(y) else 0.0

    def save(self, path):
        """Writes the trained network as a parameter file that cindrel-classify reads."""
        self._require_fitted()
        if not self.network_.save(path):
            raise OSError(f"cannot write the parameter file {os.fspath(path)!r}")

    def _require_fitted(self):
        if not hasattr(self, "network_"):
            raise NotFittedError("this Classifier is not fitted yet: call fit(X, y) first")

    def _split(self, labels):
        """Indices of the training and validation rows; no validation without early stopping.
        Each class with at least two samples gives validation_fraction of them (at least one)."""
        everything = np.arange(len(labels))
        if not self.early_stopping:
            return everything, None
        if not 0.0 < self.validation_fraction < 1.0:
            raise ValueError(f"validation_fraction must lie between 0 and 1, not {self.validation_fraction!r}")
        draw = np.random.default_rng(self.seed)
        held = []
        for label in np.unique(labels):
            members = draw.permutation(everything[labels == label])
            if len(members) >= 2:
                held.extend(members[:max(1, int(round(self.validation_fraction * len(members))))])
        if not held:
            raise ValueError("early stopping needs a class with at least two samples to validate on")
        valid = np.sort(np.array(held))
        return np.setdiff1d(everything, valid), valid


def _feature_matrix(X):
    X = np.asarray(X)
    if X.dtype.kind not in "fiub":
        raise TypeError(f"X must hold numbers, not {X.dtype}")
    if X.ndim != 2:
        raise TypeError(f"X must be a 2-D array (one row per sample), not {X.ndim}-D")
    X = X.astype(np.float32, copy=False)
    if not np.all(np.isfinite(X)):
        raise ValueError("X holds NaN or infinity (or values beyond float32)")
    return X


def _write_samples(feature_file, label_file, X, labels):
    # Nine significant digits give every float32 back exactly.
    np.savetxt(feature_file, X, fmt="%.9g")
    np.savetxt(label_file, labels, fmt="%d")
