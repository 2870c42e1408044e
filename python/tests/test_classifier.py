"""cindrel.Classifier, the scikit-learn-style wrapper: fit, predict and score
on the library, with sklearn's conventions for labels, parameters and errors."""
import pickle

import numpy as np
import pytest

import cindrel
from conftest import separable_samples


@pytest.fixture
def samples():
    X, y = separable_samples(rows_per_class=30, classes=3, inputs=5)
    names = np.array(["particle", "scratch", "stain"])[y]
    return X, names


def test_fit_predict_and_score_with_any_labels(samples):
    X, y = samples
    model = cindrel.Classifier(hidden=8, epochs=500)
    assert model.fit(X, y) is model
    assert list(model.classes_) == ["particle", "scratch", "stain"]
    assert model.n_features_in_ == 5 and 1 <= model.n_iter_ <= 500
    predicted = model.predict(X)
    assert predicted.dtype == y.dtype and np.array_equal(predicted, y)
    assert model.score(X, y) == 1.0
    assert model.score(X[:10], np.roll(y[:10], 1)) < 1.0


def test_predict_equals_the_library_on_the_trained_network(samples, tmp_path, host):
    X, y = samples
    model = cindrel.Classifier(hidden=6, epochs=300).fit(X, y)
    model.save(tmp_path / "network.txt")
    adc = cindrel.ADC()
    assert adc.load(tmp_path / "network.txt")
    assert np.array_equal(model.predict(X), model.classes_[adc.classify(X)])
    np.savetxt(tmp_path / "features.txt", X, fmt="%.9g")
    host("cindrel-classify", tmp_path / "network.txt", tmp_path / "features.txt", cwd=tmp_path)
    assert np.array_equal(adc.classify(X), np.loadtxt(tmp_path / "result.txt", dtype=int))


def test_same_seed_same_model_and_early_stopping_holds_out_samples(samples):
    X, y = samples
    first = cindrel.Classifier(hidden=6, epochs=200, early_stopping=True, seed=5).fit(X, y)
    second = cindrel.Classifier(hidden=6, epochs=200, early_stopping=True, seed=5).fit(X, y)
    assert np.array_equal(first.network_.outputs(X), second.network_.outputs(X))
    assert first.score(X, y) == 1.0
    other = cindrel.Classifier(hidden=6, epochs=200, seed=6).fit(X, y)
    assert not np.array_equal(first.network_.outputs(X), other.network_.outputs(X))


def test_a_fitted_model_pickles_with_its_network(samples):
    X, y = samples
    model = cindrel.Classifier(hidden=6, epochs=300).fit(X, y)
    copy = pickle.loads(pickle.dumps(model))
    assert copy.get_params() == model.get_params() and list(copy.classes_) == list(model.classes_)
    assert np.array_equal(copy.network_.outputs(X), model.network_.outputs(X))
    assert np.array_equal(copy.predict(X), model.predict(X))
    assert not hasattr(pickle.loads(pickle.dumps(cindrel.Classifier())), "network_")


@pytest.mark.parametrize("dtype", [bool, np.int8, np.uint8, np.int32, np.int64, np.uint64, np.float16, np.float32,
                                   np.float64])
def test_adc_and_classifier_take_the_same_dtypes_with_the_same_classes(samples, dtype):
    X, y = samples
    model = cindrel.Classifier(hidden=8, epochs=200).fit(X, y)
    rows = np.clip(np.round(X), 0, 1 if dtype is bool else 100).astype(dtype)
    expected = model.network_.classify(rows.astype(np.float32))
    assert np.array_equal(model.network_.classify(rows), expected)
    assert np.array_equal(model.predict(rows), model.classes_[expected])


def test_parameters_follow_the_estimator_protocol():
    model = cindrel.Classifier(hidden=7)
    params = model.get_params()
    assert params["hidden"] == 7 and set(params) >= {"learn_rate", "epochs", "early_stopping", "seed"}
    assert model.set_params(learn_rate=0.1, seed=3) is model
    assert model.learn_rate == 0.1 and model.seed == 3
    assert type(model)(**model.get_params()).get_params() == model.get_params()
    with pytest.raises(ValueError, match="invalid parameter"):
        model.set_params(hidden_layer_sizes=(5,))


@pytest.mark.parametrize("make, error, words", [
    (lambda X, y: (X, y[:-1]), ValueError, "one label per row"),
    (lambda X, y: (X[:, 0], y), TypeError, "2-D"),
    (lambda X, y: (np.where(np.arange(X.size).reshape(X.shape) == 7, np.nan, X), y), ValueError, "NaN"),
    (lambda X, y: (np.tile(X, (1, 7)), y), ValueError, "columns"),
    (lambda X, y: (X.astype(str), y), TypeError, "numbers"),
    (lambda X, y: (X, np.arange(len(y))), ValueError, "classes"),
])
def test_bad_training_data_raise_before_training(samples, make, error, words):
    X, y = make(*samples)
    with pytest.raises(error, match=words):
        cindrel.Classifier(hidden=4, epochs=10).fit(X, y)


def test_an_unfitted_model_refuses_to_predict(samples):
    X, y = samples
    model = cindrel.Classifier()
    with pytest.raises(cindrel.classifier.NotFittedError, match="not fitted"):
        model.predict(X)
    with pytest.raises(AttributeError):
        model.score(X, y)


def test_settings_beyond_the_network_are_refused(samples):
    X, y = samples
    with pytest.raises(ValueError, match="hidden"):
        cindrel.Classifier(hidden=cindrel.MAX_UNITS + 1).fit(X, y)
    with pytest.raises(ValueError, match="validation_fraction"):
        cindrel.Classifier(early_stopping=True, validation_fraction=1.5).fit(X, y)


def test_predict_proba_scales_the_outputs_and_reject_answers_unknown_as_the_host(samples, tmp_path, host):
    X, y = samples
    model = cindrel.Classifier(hidden=6, epochs=300).fit(X, y)
    proba = model.predict_proba(X)
    assert proba.shape == (len(X), 3)
    assert np.allclose(proba.sum(axis=1), 1.0, atol=1e-6)
    assert np.array_equal(model.classes_[proba.argmax(axis=1)], model.predict(X))
    outputs = model.network_.outputs(X)
    level = float(np.median(outputs.max(axis=1)))
    predicted = model.predict(X, reject=level)
    unsure = outputs.max(axis=1) < level
    assert 0 < unsure.sum() < len(X)
    assert all(p == -1 for p in predicted[unsure])
    assert np.array_equal(predicted[~unsure], model.predict(X)[~unsure])
    assert np.array_equal(model.predict(X, reject=0.0), model.predict(X))
    # The host answers the same vectors -1 at the same level.
    model.save(tmp_path / "network.txt")
    np.savetxt(tmp_path / "features.txt", X, fmt="%.9g")
    host("cindrel-classify", "--reject", repr(level), tmp_path / "network.txt", tmp_path / "features.txt",
         cwd=tmp_path)
    assert np.array_equal(np.loadtxt(tmp_path / "result.txt", dtype=int) == -1, unsure)
    with pytest.raises(ValueError, match="reject must be a level from 0 to 1"):
        model.predict(X, reject=1.5)
