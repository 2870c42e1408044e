"""The cindrel package: the ADC's files, training codes and classification of
numpy arrays, compared with the classify host."""
import pickle
import threading

import numpy as np
import pytest

import cindrel
from conftest import parameter_file, separable_samples, write_samples


@pytest.fixture
def trained(tmp_path):
    """A network trained on separable samples: (parameter file, X, y)."""
    X, y = separable_samples()
    features, labels = write_samples(tmp_path, "train", X, y)
    network = parameter_file(tmp_path / "network.txt", X.shape[1], 3)
    cindrel.seed_random(1)
    assert cindrel.ADC().train(features, labels, None, None, network) == 1
    return network, X, y


def test_trained_network_classifies_its_samples_as_the_host_does(trained, tmp_path, host):
    network, X, y = trained
    adc = cindrel.ADC()
    assert adc.load(network)
    classes = adc.classify(X)
    assert classes.dtype == np.int64 and classes.shape == (len(X),)
    assert np.array_equal(classes, y)
    features, _ = write_samples(tmp_path, "test", X, y)
    host("cindrel-classify", network, features, cwd=tmp_path)
    assert np.array_equal(classes, np.loadtxt(tmp_path / "result.txt", dtype=int))


def test_training_writes_the_network_the_train_host_writes(tmp_path, host):
    X, y = separable_samples(seed=5)
    features, labels = write_samples(tmp_path, "train", X, y)
    ours = parameter_file(tmp_path / "ours.txt", X.shape[1], 3)
    theirs = parameter_file(tmp_path / "theirs.txt", X.shape[1], 3)
    cindrel.seed_random(9)
    assert cindrel.ADC().train(features, labels, None, None, ours) == 1
    host("cindrel-train", "--seed", 9, theirs, features, labels, cwd=tmp_path)
    assert ours.read_text() == theirs.read_text()


def test_outputs_are_the_values_classify_picks_from(trained):
    network, X, _ = trained
    adc = cindrel.ADC()
    adc.load(network)
    outputs = adc.outputs(X)
    assert outputs.dtype == np.float32 and outputs.shape == (len(X), 3)
    assert np.all((outputs > 0) & (outputs < 1))
    assert np.array_equal(outputs.argmax(axis=1), adc.classify(X))
    many = np.repeat(X, 40, axis=0)  # more rows than one block of the forward pass
    assert np.array_equal(adc.outputs(many), np.repeat(outputs, 40, axis=0))


def test_float64_strided_and_float32_input_classify_alike(trained):
    network, X, _ = trained
    adc = cindrel.ADC()
    adc.load(network)
    expected = adc.classify(X)
    assert np.array_equal(adc.classify(X.astype(np.float64)), expected)
    assert np.array_equal(adc.classify(np.asfortranarray(X)), expected)
    assert np.array_equal(adc.classify(np.repeat(X, 2, axis=1)[:, ::2]), expected)
    assert adc.classify(X[:0]).shape == (0,)


def test_save_and_load_give_the_same_network(trained, tmp_path):
    network, X, _ = trained
    first = cindrel.ADC()
    first.load(network)
    assert first.save(tmp_path / "copy.txt")
    second = cindrel.ADC()
    assert second.load(str(tmp_path / "copy.txt"))
    assert np.array_equal(second.outputs(X), first.outputs(X))
    assert not second.save(tmp_path / "no-such-folder" / "copy.txt")
    assert not second.load(tmp_path / "missing.txt")


def test_networks_pickle_as_their_parameter_file(trained):
    network, X, _ = trained
    adc = cindrel.ADC()
    adc.load(network)
    copy = pickle.loads(pickle.dumps(adc))
    assert type(copy) is cindrel.ADC
    assert np.array_equal(copy.outputs(X), adc.outputs(X))
    assert cindrel.network_text(copy) == network.read_text()
    configured = cindrel.ADC()
    configured.num_input, configured.num_hidden, configured.learn_rate = 7, 9, 0.125
    again = pickle.loads(pickle.dumps(configured))
    assert (again.num_input, again.num_hidden, again.learn_rate) == (7, 9, 0.125)


def test_training_repeats_with_the_same_seed(tmp_path):
    X, y = separable_samples(seed=3)
    features, labels = write_samples(tmp_path, "train", X, y)
    texts = []
    for run in range(2):
        network = parameter_file(tmp_path / f"network{run}.txt", X.shape[1], 3)
        cindrel.seed_random(7)
        assert cindrel.ADC().train(features, labels, None, None, network) == 1
        texts.append(network.read_text())
    assert texts[0] == texts[1]


def test_train_returns_the_library_codes(tmp_path, write):
    X, y = separable_samples(rows_per_class=5)
    features, labels = write_samples(tmp_path, "train", X, y)
    stopping = parameter_file(tmp_path / "stopping.txt", X.shape[1], 3, early_stop=True)
    small = parameter_file(tmp_path / "small.txt", X.shape[1], 3, capacity=10)
    cases = [
        ((features, labels, None, None, tmp_path / "missing.txt"), -1),
        ((tmp_path / "missing.txt", labels, None, None, small), -3),
        ((features, labels, None, None, small), -3),  # more values than MaxTrainInputNo
        ((write("words.txt", "a b c d"), labels, None, None, stopping), -3),
        ((features, labels, None, None, stopping), -4),
        ((features, labels, features, labels, stopping), 1),
    ]
    for arguments, code in cases:
        assert cindrel.ADC().train(*arguments) == code, arguments
    assert sorted(cindrel.TRAIN_RESULTS) == [-4, -3, -2, -1, 1]
    assert "validation" in cindrel.TRAIN_RESULTS[-4]


@pytest.mark.parametrize("X, error, words", [
    (np.zeros((2, 4), np.complex64), TypeError, "numbers"),
    (np.zeros((2, 4), object), TypeError, "numbers"),
    (np.zeros(4, np.float32), TypeError, "2-D"),
    (np.zeros((1, 2, 4), np.float32), TypeError, "2-D"),
    ("text", TypeError, "numbers"),
    (np.zeros((2, 5), np.float32), ValueError, "5 columns"),
    (np.array([[0, 0, 0, 0], [0, np.nan, 0, 0]], np.float32), ValueError, "row 1, column 1"),
    (np.array([[0, 0, 0, -np.inf]]), ValueError, "not a finite number"),
    (np.array([[0, 0, 1e39, 0]]), ValueError, "not a finite number"),  # beyond float32
])
def test_bad_feature_matrices_raise(trained, X, error, words):
    adc = cindrel.ADC()
    adc.load(trained[0])
    for method in (adc.classify, adc.outputs):
        with pytest.raises(error, match=words):
            method(X)


def test_classify_many_refuses_a_row_that_is_not_finite(trained):
    network, X, _ = trained
    X = X.astype(np.float32)
    X[-1, 0] = np.nan
    with pytest.raises(ValueError, match="not a finite number"):
        cindrel.classify_many(network, X, threads=2, chunk_rows=4)


@pytest.mark.parametrize("change, words", [
    (lambda weights: weights + weights, "does not fit its layer sizes"),     # surplus values
    (lambda weights: weights[:len(weights) // 2], "does not fit its layer sizes"),  # cut short
    (lambda weights: "nan," + weights.split(",", 1)[1], "not a finite number"),
])
def test_load_refuses_a_network_it_cannot_classify_with(trained, tmp_path, change, words):
    text = trained[0].read_text()
    head, weights = text.split("NNWeight=")
    damaged = tmp_path / "damaged.txt"
    damaged.write_text(head + "NNWeight=" + change(weights))
    with pytest.raises(ValueError, match=words):
        cindrel.ADC().load(damaged)
    with pytest.raises(ValueError, match=f"parameter text .*{words}"):
        cindrel.ADC().load_text(damaged.read_text())
    assert cindrel.ADC().load(tmp_path / "missing.txt") is False


def test_an_object_without_network_refuses_to_classify(tmp_path):
    adc = cindrel.ADC()
    with pytest.raises(ValueError, match="0 inputs"):
        adc.classify(np.zeros((1, 4)))
    adc.num_input = 4
    for method in (adc.classify, adc.outputs):
        with pytest.raises(RuntimeError, match="no usable network"):
            method(np.zeros((1, 4)))


@pytest.mark.parametrize("name, value", [
    ("num_input", 0), ("num_input", cindrel.MAX_INPUTS + 1), ("num_hidden", cindrel.MAX_UNITS + 1),
    ("num_output", -3), ("epoch_limit", -1), ("max_train_input_no", -1),
])
def test_sizes_beyond_the_arrays_are_refused(name, value):
    adc = cindrel.ADC()
    with pytest.raises(ValueError, match=name):
        setattr(adc, name, value)
    assert getattr(adc, name) == 0


def test_odd_arguments_never_crash_the_interpreter(trained):
    adc = cindrel.ADC()
    adc.load(trained[0])
    odd = [None, 3, "", b"\xff", object(), [[1.0] * 4], np.full((3, 4), np.nan), np.full((2, 4), np.inf),
           np.zeros((2 ** 20, 4), np.float32)[::2 ** 19], np.zeros((0, 4))]
    for value in odd:
        for call in (adc.classify, adc.outputs, adc.load, adc.save,
                     lambda v: adc.train(v, v, v, v, v)):
            try:
                call(value)
            except (TypeError, ValueError, RuntimeError, OSError):
                pass


def test_threads_classify_and_train_side_by_side(trained, tmp_path):
    network, X, y = trained
    adc = cindrel.ADC()
    adc.load(network)
    expected = adc.classify(X)
    features, labels = write_samples(tmp_path, "train", X, y)
    codes, classes = [], []

    def train(index):
        codes.append(cindrel.ADC().train(features, labels, None, None,
                                         parameter_file(tmp_path / f"n{index}.txt", X.shape[1], 3)))

    def classify():
        classes.append(adc.classify(X))

    threads = [threading.Thread(target=train, args=(i,)) for i in range(3)]
    threads += [threading.Thread(target=classify) for _ in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert codes == [1, 1, 1]
    assert len(classes) == 3 and all(np.array_equal(found, expected) for found in classes)


def test_sizes_changed_by_another_thread_never_reach_past_the_arrays(trained):
    network, X, _ = trained
    adc = cindrel.ADC()
    adc.load(network)
    row = np.array(X[-1:])  # an array of its own: reading past the row leaves it
    stop = threading.Event()

    def resize():
        while not stop.is_set():
            adc.num_input, adc.num_output = cindrel.MAX_INPUTS, cindrel.MAX_UNITS
            adc.num_input, adc.num_output = X.shape[1], 3

    other = threading.Thread(target=resize)
    other.start()
    try:
        for _ in range(2000):
            for method in (adc.classify, adc.outputs):
                try:
                    assert method(row).shape[0] == 1
                except (ValueError, RuntimeError):
                    pass
    finally:
        stop.set()
        other.join()

