"""vellumor.BlobStream: the blobs of run() however the lines are pushed, and clear errors."""
import numpy as np
import pytest

import vellumor

STREAMED = [name for name in vellumor.FEATURES if name.startswith("M_")]
RULE = "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=2 CondHigh=M_NULL\n"


@pytest.fixture
def files(tmp_path):
    (tmp_path / "features.txt").write_text("\n".join(STREAMED))
    (tmp_path / "rule.txt").write_text(RULE)
    return tmp_path / "features.txt", tmp_path / "rule.txt"


def panel(height=300, width=120, seed=1):
    """A pattern repeating every 16 lines with bright and dark spots."""
    rng = np.random.default_rng(seed)
    rows = np.where(np.arange(height) % 16 < 8, 90, 140)
    image = np.repeat(rows[:, None], width, axis=1).astype(np.uint8)
    for _ in range(60):
        y, x = rng.integers(0, height - 5), rng.integers(0, width - 5)
        image[y:y + rng.integers(1, 5), x:x + rng.integers(1, 5)] = rng.choice([10, 250])
    return image


def streamed(stream, image, cuts):
    parts = [stream.push(image[a:b]) for a, b in zip(cuts[:-1], cuts[1:])] + [stream.end()]
    features = {name: np.concatenate([p.features[name] for p in parts]) for name in STREAMED}
    lines = np.concatenate([p.first_line for p in parts])
    order = np.lexsort((features["M_BOX_X_MIN"], features["M_AREA"], lines))
    return {name: values[order] for name, values in features.items()}, lines[order]


@pytest.mark.parametrize("direction,pitch,settings", [
    ("y", 16, {}), ("y", 12.5, {}), ("x", 16, {}),
    ("y", 8, {"repeats": 2, "interpolation": "bspline"}),
    ("y", 12.5, {"interpolation": "cubic", "cross_offset": 0.3}),
    ("x", 16, {"interpolation": "cubic", "cross_offset": -0.4, "pitch2": 12.5, "combine": "both"}),
])
def test_the_stream_finishes_the_blobs_of_run_with_the_same_values(files, direction, pitch, settings):
    image = panel() if direction == "y" else np.ascontiguousarray(panel(120, 300).T)
    analysis = vellumor.BlobAnalysis()
    analysis.select_features(files[0])
    analysis.select_rule(files[1])
    whole = analysis.run(image, direction, pitch, 30, **settings)
    assert whole.count > 5
    order = np.lexsort((whole.features["M_BOX_X_MIN"], whole.features["M_AREA"], whole.features["M_BOX_Y_MIN"]))
    stream = vellumor.BlobStream(*files)
    rng = np.random.default_rng(3)
    for cuts in ([0, image.shape[0]], list(range(image.shape[0] + 1)),
                 [0, *sorted(rng.integers(1, image.shape[0], 7)), image.shape[0]]):
        stream.begin(image.shape[1], direction, pitch, 30, **settings)
        features, lines = streamed(stream, image, cuts)
        for name in STREAMED:
            np.testing.assert_array_equal(features[name], whole.features[name][order], err_msg=name)
            assert features[name].dtype == whole.features[name].dtype
        np.testing.assert_array_equal(lines, whole.features["M_BOX_Y_MIN"][order])


def test_a_result_as_a_table(files):
    stream = vellumor.BlobStream(*files)
    stream.begin_without_comparison(120, 200)
    result = stream.push(panel())
    frame = result.to_pandas()
    assert list(frame.columns) == ["first_line", *STREAMED]
    assert len(frame) == result.count > 0
    assert (frame["first_line"] == frame["M_BOX_Y_MIN"]).all()


def test_bad_calls_raise_and_name_the_problem(files, tmp_path):
    stream = vellumor.BlobStream(*files)
    with pytest.raises(RuntimeError, match="no stream has begun"):
        stream.push(np.zeros((2, 8), np.uint8))
    with pytest.raises(ValueError, match="fixed threshold"):
        stream.begin(8, "y", 16, None)
    with pytest.raises(ValueError, match="pitch"):
        stream.begin(8, "y", 0.5, 10)
    with pytest.raises(ValueError, match="width"):
        stream.begin(0, "y", 16, 10)
    with pytest.raises(ValueError, match="repeats"):
        stream.begin(8, "y", 16, 10, repeats=0)
    with pytest.raises(ValueError, match="interpolation"):
        stream.begin(8, "y", 16, 10, interpolation="nearest")
    with pytest.raises(ValueError, match="does not fit the width"):
        stream.begin(8, "x", 2, 10, repeats=2)
    stream.begin(8, "y", 2, 10)
    with pytest.raises(ValueError, match="8-pixel lines"):
        stream.push(np.zeros((2, 9), np.uint8))
    with pytest.raises(TypeError, match="uint8"):
        stream.push(np.zeros((2, 8), np.float32))
    assert stream.push(np.zeros((0, 8), np.uint8)).count == 0
    stream.end()
    (tmp_path / "original.txt").write_text("M_AREA SIGNED_CONTRAST")
    with pytest.raises(ValueError, match="image before the comparison"):
        vellumor.BlobStream(tmp_path / "original.txt", files[1]).begin(8, "y", 2, 10)
