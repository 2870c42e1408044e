"""vellumor.estimate_pitch and vellumor.calibrate: the pitch of a pattern from files and
arrays, and the settings taught on defect-free images, the same as the calibration host's."""
import numpy as np
import pytest

import vellumor


def grid(pitch, width=240, height=64, noise=2.0, seed=0):
    """Bright cells of 0.6 pitch along x by exact area coverage (any real pitch), camera noise."""
    x = np.arange(width + 1, dtype=np.float64)
    # Covered length of [0, x) by the cells [k pitch, k pitch + 0.6 pitch).
    covered = np.floor(x / pitch) * 0.6 * pitch + np.minimum(np.mod(x, pitch), 0.6 * pitch)
    profile = 50.0 + 120.0 * np.diff(covered)
    image = np.tile(profile, (height, 1)) + np.random.default_rng(seed).normal(0.0, noise, (height, width))
    return np.clip(np.rint(image), 0, 255).astype(np.uint8)


@pytest.mark.parametrize("pitch", [3.0, 7.3, 16.0, 23.5, 41.25])
def test_estimate_pitch_of_arrays_along_both_axes(pitch):
    image = grid(pitch)
    assert vellumor.estimate_pitch(image, "x") == pytest.approx(pitch, abs=0.02)
    assert vellumor.estimate_pitch(np.ascontiguousarray(image.T), direction="y") == pytest.approx(pitch, abs=0.02)


@pytest.mark.parametrize("panel, direction, pitch", [("x16", "x", 16.0), ("x16", "y", 16.0),
                                                     ("y12.5", "y", 12.5), ("y12.5", "x", 16.0)])
def test_estimate_pitch_of_the_bundled_files(data, panel, direction, pitch):
    image = data / panel / f"{panel}-004.png"
    assert vellumor.estimate_pitch(image, direction) == pytest.approx(pitch, abs=0.02)
    assert vellumor.estimate_pitch(str(image), direction) == vellumor.estimate_pitch(image, direction)


def test_estimate_pitch_is_zero_where_nothing_repeats():
    rng = np.random.default_rng(3)
    assert vellumor.estimate_pitch(np.full((50, 80), 128, np.uint8)) == 0.0
    assert vellumor.estimate_pitch(rng.integers(0, 256, (100, 150), dtype=np.uint8), "y") == 0.0


@pytest.mark.parametrize("arguments, error", [
    ((np.zeros((8, 8), np.float32),), TypeError),
    ((np.zeros((8, 8, 2), np.uint8),), TypeError),
    ((np.zeros((8, 8), np.uint8), "z"), ValueError),
    (("no-such-image.png",), FileNotFoundError),
])
def test_estimate_pitch_rejects_bad_arguments(arguments, error):
    with pytest.raises(error):
        vellumor.estimate_pitch(*arguments)


def test_estimate_pitch_of_a_file_that_is_no_image_raises_value_error(write):
    with pytest.raises(ValueError, match="cannot be read as an image"):
        vellumor.estimate_pitch(write("notes.png", "text, not pixels\n"))


def host_settings(output):
    """direction, pitch and threshold from the calibration host's key=value lines."""
    values = dict(line.split("=", 1) for line in output.splitlines()[:3])
    return vellumor.Calibration(values["direction"], float(values["pitch"]), int(values["threshold"]))


@pytest.mark.parametrize("panel", ["x16", "y12.5"])
def test_calibrate_gives_the_hosts_settings_on_the_bundled_references(data, host, panel):
    names = (data / "references" / f"{panel}.txt").read_text().split()
    images = [data / "references" / name for name in names]
    settings = vellumor.calibrate(images, data / "features.txt", data / "rule.txt")
    output = host("vellumor-calibrate", "--features", data / "features.txt", "--rule", data / "rule.txt",
                  "--list", data / "references" / f"{panel}.txt")
    assert settings[:3] == host_settings(output)[:3]
    assert settings.direction == panel[0] and settings.pitch == float(panel[1:])


def test_calibrated_settings_keep_no_blob_on_the_images_and_find_a_defect(write):
    features, rule = write("f.txt", "M_AREA\n"), write("r.txt", "Operation=M_INCLUDE\nFeature=M_AREA\n"
                                                              "Condition=M_GREATER\nCondLow=8\nCondHigh=M_NULL\n")
    good = [grid(12.5, seed=seed) for seed in range(4)]
    settings = vellumor.calibrate(good, features, rule)
    assert settings.direction == "x" and settings.pitch == 12.5
    analysis = vellumor.BlobAnalysis()
    analysis.select_features(features)
    analysis.select_rule(rule)
    for image in good:
        assert analysis.run(image, *settings[:2], threshold=settings.threshold).count == 0
    defective = grid(12.5, seed=9)
    defective[30:35, 100:105] = 255
    assert analysis.run(defective, *settings[:2], threshold=settings.threshold).count == 1
    assert vellumor.calibrate(good, features, rule, direction="x", pitch=25, margin=5).pitch == 25.0


def test_calibrate_says_why_no_setting_works(write):
    features, rule = write("f.txt", "M_AREA\n"), write("r.txt", "Operation=M_INCLUDE\nFeature=M_AREA\n"
                                                              "Condition=M_GREATER\nCondLow=8\nCondHigh=M_NULL\n")
    with pytest.raises(ValueError, match="no axis along which all of them repeat"):
        vellumor.calibrate([np.full((64, 96), 128, np.uint8)], features, rule)
    with pytest.raises(ValueError, match=r'do not agree on the pitch along X \(most give 16\): "image 2" gives 20'):
        vellumor.calibrate([grid(16), grid(16, seed=1), grid(20)], features, rule, direction="x")
    blocks = np.kron(np.random.default_rng(5).integers(0, 2, (16, 24)), np.ones((4, 4))).astype(np.uint8) * 255
    with pytest.raises(ValueError, match="no threshold up to 255"):
        vellumor.calibrate([blocks], features, rule, direction="x", pitch=8)
    with pytest.raises(ValueError, match="direction"):
        vellumor.calibrate([grid(16)], features, rule, direction="z")


@pytest.mark.parametrize("estimate, written", [(15.99, 16.0), (12.49, 12.5), (23.468, 23.47), (4.125, 4.13),
                                               (4.375, 4.38), (31.75, 31.75)])
def test_a_pitch_is_written_as_the_library_writes_it_exact_ties_included(estimate, written):
    assert vellumor.calibration.simplest_pitch(estimate) == written


def test_calibrate_refuses_one_file_name_and_a_bool_pitch(write):
    features, rule = write("f.txt", "M_AREA\n"), write("r.txt", "Operation=M_INCLUDE\nFeature=M_AREA\n"
                                                              "Condition=M_GREATER\nCondLow=8\nCondHigh=M_NULL\n")
    for one in ("good.png", b"good.png"):
        with pytest.raises(TypeError, match="images must be a list of images, not one file name"):
            vellumor.calibrate(one, features, rule)
    with pytest.raises(TypeError, match="pitch must be a number of pixels, not True"):
        vellumor.calibrate([grid(16)], features, rule, pitch=True)


def test_an_image_with_a_defect_among_the_references_is_refused_and_named(write):
    features, rule = write("f.txt", "M_AREA\n"), write("r.txt", "Operation=M_INCLUDE\nFeature=M_AREA\n"
                                                              "Condition=M_GREATER\nCondLow=8\nCondHigh=M_NULL\n")
    images = [grid(12.5, seed=seed) for seed in range(8)]
    images[3][30:35, 100:105] = 255
    with pytest.raises(vellumor.CalibrationError, match='"image 3" lies far above') as refused:
        vellumor.calibrate(images, features, rule)
    assert refused.value.status == "outliers"
    assert [r.outlier for r in refused.value.references] == [i == 3 for i in range(8)]
    kept = vellumor.calibrate(images, features, rule, keep_outliers=True)
    assert kept.threshold > refused.value.references[3].threshold
    assert all(r.kept_blobs == 0 for r in kept.references)


def test_compare_auto_gives_the_hosts_comparison_and_run_takes_its_keywords(data, host, tmp_path):
    """On the bundled references compare="auto" answers what vellumor-calibrate --compare auto
    answers, never a higher threshold than the default comparison, and the keywords run with."""
    features, rule = data / "features.txt", data / "rule.txt"
    images = sorted((data / "references" / "x16").glob("*.png"))
    default = vellumor.calibrate(images, features, rule)
    chosen = vellumor.calibrate(images, features, rule, compare="auto")
    assert default.comparison == {} and default.trials == ()
    assert chosen.threshold <= default.threshold
    assert chosen.trials[0].comparison == {} and chosen.trials[0].threshold == default.threshold
    assert all(trial.threshold is None or trial.threshold >= chosen.threshold for trial in chosen.trials)
    config = tmp_path / "auto.txt"
    host("vellumor-calibrate", "--features", features, "--rule", rule, "--list", data / "references" / "x16.txt",
         "--compare", "auto", "--config", config)
    lines = dict(line.split("=", 1) for line in config.read_text().splitlines())
    assert int(lines["threshold"]) == chosen.threshold
    for key, value in chosen.comparison.items():
        assert (lines[key] == value) if isinstance(value, str) else (float(lines[key]) == value), key
    analysis = vellumor.BlobAnalysis()
    analysis.select_features(features)
    analysis.select_rule(rule)
    for image in images:
        result = analysis.run(image, chosen.direction, chosen.pitch, chosen.threshold, **chosen.comparison)
        assert result.count == 0
    with pytest.raises(ValueError, match="compare"):
        vellumor.calibrate(images, features, rule, compare="best")


def test_inspect_many_takes_direction_pitch_threshold_and_comparison_from_a_calibration_file(data, host, tmp_path):
    pd = pytest.importorskip("pandas")
    features, rule = data / "features.txt", data / "rule.txt"
    listing = data / "references" / "x16.txt"
    config = tmp_path / "auto.txt"
    host("vellumor-calibrate", "--features", features, "--rule", rule, "--list", listing, "--compare", "auto",
         "--config", config)
    chosen = vellumor.calibrate([data / "references" / name for name in listing.read_text().split()], features, rule,
                                compare="auto")
    images = sorted((data / "x16").glob("*.png"))[:6]
    by_file = vellumor.inspect_many(images, features, rule, config=config, threads=1)
    by_object = vellumor.inspect_many(images, features, rule, config=chosen, threads=1)
    pd.testing.assert_frame_equal(by_file, by_object)
    assert set(by_file["threshold"]) == {chosen.threshold}
