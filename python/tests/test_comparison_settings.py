"""BlobAnalysis.run's comparison keywords: repeats, interpolation, cross_offset, pitch2,
cross_offset2 and combine, keyword-only, with the library's settings behind them."""
import inspect

import numpy as np
import pytest

import vellumor
from conftest import KEEP_ALL


def grid(pitch=8, width=96, height=48):
    """Cells with a whole pitch along x and a fixed one along y, and one bright defect."""
    image = np.full((height, width), 40, np.uint8)
    for x in range(2, width, pitch):
        image[:, x:x + pitch // 2] = 160
    for y in range(0, height, 6):
        image[y, :] = 90
    image[20:23, 42:45] = 255
    return image


@pytest.fixture
def analysis(write):
    made = vellumor.BlobAnalysis()
    made.select_features(write("features.txt", "M_AREA\nM_BOX_X_MIN\nM_CENTER_OF_GRAVITY_X\n"))
    made.select_rule(write("rule.txt", KEEP_ALL))
    return made


def table(result):
    return {name: values.tolist() for name, values in result.features.items()}


def test_the_keywords_are_keyword_only_with_defaults_that_change_nothing(analysis):
    parameters = inspect.signature(analysis.run).parameters
    for name, default in [("repeats", 1), ("interpolation", "bilinear"), ("cross_offset", 0.0),
                          ("pitch2", 0.0), ("cross_offset2", 0.0), ("combine", "neighbours")]:
        assert parameters[name].kind is inspect.Parameter.KEYWORD_ONLY
        assert parameters[name].default == default
    plain = analysis.run(grid(), "x", 8, threshold=30)
    assert plain.count > 0
    explicit = analysis.run(grid(), "x", 8, threshold=30, repeats=1, interpolation="bilinear",
                            cross_offset=0.0, combine="neighbours")
    assert table(explicit) == table(plain)
    with pytest.raises(TypeError):
        analysis.run(grid(), "x", 8, 30, 0.0, 2)


def test_repeats_compare_as_the_multiple_of_the_pitch_and_the_other_keywords_run(analysis):
    image = grid()
    assert table(analysis.run(image, "x", 8, threshold=30, repeats=2)) == table(analysis.run(image, "x", 16, threshold=30))
    for keywords in [{"interpolation": "cubic"}, {"interpolation": "bspline", "cross_offset": 0.25},
                     {"combine": "both", "pitch2": 6}]:
        result = analysis.run(image, "x", 8, threshold=30, **keywords)
        assert result.count >= 1, keywords
        assert 40 <= result.features["M_CENTER_OF_GRAVITY_X"][0] <= 46, keywords


@pytest.mark.parametrize("keywords, error, words", [
    ({"repeats": 0}, ValueError, "at least 1"),
    ({"repeats": True}, TypeError, "repeats"),
    ({"repeats": 1.5}, TypeError, "repeats"),
    ({"repeats": 5}, ValueError, "does not fit"),
    ({"interpolation": "linear"}, ValueError, "interpolation"),
    ({"combine": "rows"}, ValueError, "combine"),
    ({"cross_offset": 9.0}, ValueError, "cross_offset"),
    ({"cross_offset": float("nan")}, ValueError, "cross_offset"),
    ({"pitch2": 6.0}, ValueError, "combine=\"both\""),
    ({"combine": "both"}, ValueError, "pitch2"),
    ({"combine": "both", "pitch2": 20.0}, ValueError, "does not fit"),
])
def test_settings_that_cannot_compare_raise(analysis, keywords, error, words):
    with pytest.raises(error, match=words):
        analysis.run(grid(), "x", 8, threshold=30, **keywords)


def test_settings_that_do_not_fit_a_file_raise_value_error(analysis, tmp_path):
    image = grid()
    path = tmp_path / "grid.pgm"
    path.write_bytes(b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0]) + image.tobytes())
    assert analysis.run(path, "x", 8, threshold=30, interpolation="cubic").count >= 1
    with pytest.raises(ValueError, match="do not fit"):
        analysis.run(path, "x", 8, threshold=30, repeats=5)


def test_inspect_many_and_run_batch_take_a_calibrations_comparison(tmp_path, write):
    features = write("features.txt", "M_AREA\nM_BOX_X_MIN\nM_CENTER_OF_GRAVITY_X\n")
    rule = write("rule.txt", KEEP_ALL)
    images = [grid(), grid()[:, ::-1].copy()]
    comparison = {"interpolation": "cubic", "combine": "both", "pitch2": 6.0}
    analysis = vellumor.BlobAnalysis()
    analysis.select_features(features)
    analysis.select_rule(rule)
    expected = [table(analysis.run(image, "x", 8, threshold=30, **comparison)) for image in images]
    batch = vellumor.run_batch(images, features, rule, "x", pitch=8, threshold=30, comparison=comparison)
    assert [table(result) for result in batch] == expected
    frame = vellumor.inspect_many(images, features, rule, "x", pitch=8, threshold=30, threads=2, comparison=comparison)
    assert frame["M_AREA"].tolist() == [area for found in expected for area in found["M_AREA"]]
    with pytest.raises(ValueError, match="unknown keyword"):
        vellumor.run_batch(images, features, rule, "x", pitch=8, threshold=30, comparison={"kernel": "cubic"})
    with pytest.raises(ValueError, match="needs a pitch"):
        vellumor.inspect_many(images, features, rule, "x", pitch=None, comparison=comparison)


def test_inspect_many_takes_the_comparison_of_a_calibration_and_of_its_file(data, tmp_path):
    features, rule = data / "features.txt", data / "rule.txt"
    references = sorted((data / "references" / "x16").glob("*.png"))
    taught = vellumor.calibrate(references, features, rule, compare="auto")
    assert taught.comparison  # both axes beat the default comparison on these references
    config = tmp_path / "x16.cfg"
    config.write_text(f"direction={taught.direction}\npitch={taught.pitch}\nthreshold={taught.threshold}\n" +
                      "".join(f"{key}={value}\n" for key, value in taught.comparison.items()))
    images = sorted((data / "x16").glob("*.png"))[:4]
    expected = vellumor.inspect_many(images, features, rule, pitch=taught.pitch, threshold=taught.threshold,
                                     comparison=taught.comparison)
    default = vellumor.inspect_many(images, features, rule, pitch=taught.pitch, threshold=taught.threshold)
    assert not expected["M_AREA"].equals(default["M_AREA"])
    for given in (taught, config):
        frame = vellumor.inspect_many(images, features, rule, config=given)
        assert frame["M_AREA"].equals(expected["M_AREA"])
