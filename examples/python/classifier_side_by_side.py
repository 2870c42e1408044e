"""cindrel.Classifier where sklearn.neural_network.MLPClassifier would go: the
same data, the same calls. Without scikit-learn only cindrel's rows print.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/classifier_side_by_side.py
"""
import numpy as np

import cindrel

try:
    from sklearn.neural_network import MLPClassifier
except ImportError:
    MLPClassifier = None

# Four classes of 10 features around centres of different scales per feature.
draw = np.random.default_rng(4)
centres = draw.uniform(0, 1, (4, 10)) * np.logspace(0, 3, 10)
X = np.vstack([draw.normal(centre, 0.15 * np.abs(centre) + 0.05, (100, 10)) for centre in centres])
y = np.repeat(["particle", "scratch", "stain", "missing-cell"], 100)
order = draw.permutation(len(y))
X, y = X[order].astype(np.float32), y[order]
X_train, X_test, y_train, y_test = X[:300], X[300:], y[:300], y[300:]

models = {
    # Inputs are mapped into 0.1..0.9 with bounds from the training data by the library itself.
    "cindrel.Classifier": cindrel.Classifier(hidden=20, learn_rate=0.3, epochs=1000,
                                             early_stopping=True, seed=1),
}
if MLPClassifier is not None:
    # Like for like: one sigmoid hidden layer of 20, plain SGD at the same rate without momentum, early
    # stopping on held-out samples. MLPClassifier does not scale its inputs, so it sees them divided by
    # their training maximum. Its early stopping gives up after 10 epochs without progress by default,
    # long before plain SGD at this rate settles (it then scores about 0.5 here), so it gets 100.
    # What still differs: MLPClassifier minimises log-loss over mini-batches of 200, cindrel the squared
    # error sample by sample.
    same = dict(hidden_layer_sizes=(20,), activation="logistic", max_iter=1000, early_stopping=True,
                n_iter_no_change=100, random_state=1)
    models["sklearn MLPClassifier"] = MLPClassifier(solver="sgd", learning_rate_init=0.3, momentum=0.0, **same)
    # scikit-learn's own default solver, adam at its default rate, on the same network: not like for
    # like, but what MLPClassifier gives when left to its defaults.
    models["sklearn MLPClassifier adam"] = MLPClassifier(solver="adam", **same)

scale = np.abs(X_train).max(axis=0)
for name, model in models.items():
    inputs = (X_train, X_test) if name.startswith("cindrel") else (X_train / scale, X_test / scale)
    model.fit(inputs[0], y_train)
    print(f"{name:26} test accuracy {model.score(inputs[1], y_test):.3f}   classes {list(model.classes_)}")
if MLPClassifier is None:
    print("scikit-learn is not installed (Debian: python3-sklearn); only cindrel ran")
