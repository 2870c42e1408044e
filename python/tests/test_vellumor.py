"""The vellumor package: runs on files and arrays, the blob table as numpy
arrays, and the exceptions for bad input."""
import csv
import io
import os
import pickle
import pathlib
import threading

import numpy as np
import pytest

import vellumor
from conftest import KEEP_ALL

# Rectangles (x, y, width, height) of a test image, in raster order of their first pixel.
RECTANGLES = [(30, 5, 4, 3), (3, 12, 2, 6), (20, 20, 7, 1)]


def rectangles_image(grey=200):
    image = np.zeros((32, 40), np.uint8)
    for x, y, w, h in RECTANGLES:
        image[y:y + h, x:x + w] = grey
    return image


def pattern_image():
    """A grid of bright cells with pitch 16 along x, with two defects that break it."""
    image = np.full((48, 96), 40, np.uint8)
    for x in range(3, 96, 16):
        image[4:44, x:x + 10] = 200
    image[10:14, 38:41] = 255   # a bright spot in a cell
    image[30:33, 62:66] = 120   # a dark patch in another
    return image


def write_pgm(path, image):
    path.write_bytes(b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0]) + image.tobytes())
    return path


@pytest.fixture
def analysis(write):
    """An object that measures every known feature and keeps every blob."""
    made = vellumor.BlobAnalysis()
    made.select_features(write("all.txt", "\n".join(vellumor.FEATURES)))
    made.select_rule(write("rule.txt", KEEP_ALL))
    return made


def test_every_kept_blob_is_measured_in_blob_order_with_the_vocabulary_types(analysis):
    result = analysis.only_blob_analysis(rectangles_image(), threshold=128)
    assert result.count == len(RECTANGLES)
    assert list(result.features) == list(vellumor.FEATURES)
    assert result.features["M_AREA"].tolist() == [w * h for _, _, w, h in RECTANGLES]
    assert result.features["M_BOX_X_MIN"].tolist() == [x for x, _, _, _ in RECTANGLES]
    assert result.features["M_BOX_Y_MAX"].tolist() == [y + h - 1 for _, y, _, h in RECTANGLES]
    for name, kind in vellumor.FEATURES.items():
        values = result.features[name]
        assert values.shape == (len(RECTANGLES),)
        assert values.dtype == (np.int32 if kind is int else np.float32), name


def test_integer_features_stay_exact_where_a_float_would_round(analysis):
    image = np.zeros((101, 1000), np.uint8)
    image.flat[:100003] = 201  # one blob whose grey sum, 20100603, a float cannot hold
    result = analysis.only_blob_analysis(image, threshold=100)
    assert result.features["M_SUM_PIXEL"].tolist() == [100003 * 201]


def test_analysed_image_holds_the_kept_blobs(analysis):
    image = rectangles_image()
    result = analysis.only_blob_analysis(image, threshold=128)
    assert result.analysed.dtype == np.uint8 and result.analysed.shape == image.shape
    assert np.array_equal(result.analysed, np.where(image > 0, 255, 0).astype(np.uint8))


def test_each_result_keeps_its_own_analysed_image_whatever_runs_later(analysis):
    images = [rectangles_image(), np.zeros((32, 40), np.uint8)]
    images[1][2:5, 3:9] = 200
    results = [analysis.only_blob_analysis(image, threshold=128) for image in images]
    for image, result in zip(images, results):
        assert np.array_equal(result.analysed, np.where(image > 0, 255, 0).astype(np.uint8))
    # Each array is its Result's own: writing it changes neither another Result nor the object's image.
    results[1].analysed[:] = 7
    again = analysis.only_blob_analysis(images[1], threshold=128)
    assert np.array_equal(again.analysed, np.where(images[1] > 0, 255, 0).astype(np.uint8))
    assert np.array_equal(results[0].analysed, np.where(images[0] > 0, 255, 0).astype(np.uint8))


def test_a_run_that_keeps_nothing_gives_empty_columns(analysis):
    result = analysis.only_blob_analysis(np.zeros((8, 8), np.uint8), threshold=128)
    assert result.count == 0
    assert all(len(values) == 0 for values in result.features.values())
    assert not result.analysed.any()


def test_threshold_is_the_level_the_run_used(analysis):
    image = pattern_image()
    assert analysis.run(image, "x", 16, threshold=14).threshold == 14
    automatic = analysis.run(image, "x", 16)
    assert isinstance(automatic.threshold, int) and automatic.count >= 1


def test_file_array_and_strided_views_give_the_same_result(analysis, tmp_path):
    image = pattern_image()
    wide = np.zeros((image.shape[0], image.shape[1] * 2), np.uint8)
    wide[:, ::2] = image
    sources = {
        "file": write_pgm(tmp_path / "pattern.pgm", image),
        "path text": str(tmp_path / "pattern.pgm"),
        "C array": image,
        "Fortran array": np.asfortranarray(image),
        "strided view": wide[:, ::2],
        "reversed view": image[::-1, ::-1][::-1, ::-1],
    }
    reference = analysis.run(image, "x", 16, 30)
    assert reference.count == 2
    for name, source in sources.items():
        result = analysis.run(source, "x", 16, 30)
        assert result.count == reference.count, name
        assert np.array_equal(result.analysed, reference.analysed), name
        for feature, values in reference.features.items():
            assert np.array_equal(result.features[feature], values), (name, feature)


def test_to_pandas_has_one_row_per_blob_and_the_listed_columns(analysis):
    pandas = pytest.importorskip("pandas")
    result = analysis.only_blob_analysis(rectangles_image(), threshold=128)
    frame = result.to_pandas()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["threshold", *vellumor.FEATURES]
    assert frame.index.name == "blob" and frame.index.tolist() == list(range(1, result.count + 1))
    assert frame["M_AREA"].tolist() == result.features["M_AREA"].tolist()
    assert frame["threshold"].tolist() == [128] * result.count
    empty = analysis.only_blob_analysis(np.zeros((4, 4), np.uint8), threshold=1).to_pandas()
    assert len(empty) == 0 and list(empty.columns) == ["threshold", *vellumor.FEATURES]


def test_the_csv_reader_skips_the_settings_record_and_keeps_it(data, host, tmp_path):
    pytest.importorskip("pandas")
    from vellumor.inspect import read_inspect_csv
    out = tmp_path / "x16.csv"
    out.write_text(host("vellumor-inspect", "--features", data / "features.txt", "--rule", data / "rule.txt",
                        "--pitch", 16, "--threshold", 14, "--csv", "--list", data / "images-x16.txt"))
    frame = read_inspect_csv(out)
    assert frame.attrs["settings"]["threshold"] == "14" and frame.attrs["settings"]["pitch"] == "16"
    assert list(frame.columns[:2]) == ["image", "blob"] and list(frame.columns[-2:]) == ["threshold", "warning"]
    assert set(frame["threshold"]) == {14} and frame["warning"].isna().all()


def test_region_and_mask_leave_out_what_they_cover(analysis):
    image = np.full((40, 96), 50, np.uint8)
    image[:, ::8] = 150  # a pattern of pitch 8
    image[10:14, 60:64] = 250  # a defect
    image[20:24, 4:8] = 250  # a mark that is not the part
    mask = np.full(image.shape, 255, np.uint8)
    mask[:, :16] = 0
    everything = analysis.run(image, "x", 8, threshold=60)
    masked = analysis.run(image, "x", 8, threshold=60, mask=mask)
    cropped = analysis.run(image, "x", 8, threshold=60, region=(16, 0, 80, 40))
    assert everything.count > masked.count == cropped.count == 1
    assert cropped.features["M_BOX_X_MIN"].tolist() == masked.features["M_BOX_X_MIN"].tolist() == [60]
    assert analysis.run(image, "x", 8, threshold=60).count == everything.count  # nothing stays set
    with pytest.raises(ValueError, match="the region or the mask does not fit the image"):
        analysis.run(image, "x", 8, threshold=60, region=(90, 0, 10, 40))
    with pytest.raises(ValueError, match="the region or the mask does not fit the image"):
        analysis.run(image, "x", 8, threshold=60, mask=mask[:, :50])
    with pytest.raises(TypeError, match="region must be"):
        analysis.run(image, "x", 8, threshold=60, region=(0, 0, 10))
    wave = np.tile(np.rint(128 + 60 * np.sin(2 * np.pi * np.arange(96) / 8)).astype(np.uint8), (40, 1))
    wave[:, :16] = 20  # a dark strip beside the pattern
    for area in ({"region": (16, 0, 80, 40)}, {"mask": mask}):
        assert vellumor.estimate_pitch(wave, "x", **area) == pytest.approx(8.0, abs=0.02)
    with pytest.raises(ValueError, match="does not fit"):
        vellumor.estimate_pitch(wave, "x", mask=mask[:10])


def test_results_pickle_so_that_they_cross_process_boundaries(analysis):
    result = analysis.only_blob_analysis(rectangles_image(), threshold=128)
    copy = pickle.loads(pickle.dumps(result))
    assert (copy.count, copy.threshold) == (result.count, result.threshold)
    assert np.array_equal(copy.analysed, result.analysed)
    assert list(copy.features) == list(result.features)
    for name, values in result.features.items():
        assert copy.features[name].dtype == values.dtype and np.array_equal(copy.features[name], values)


@pytest.mark.parametrize("sample_set", ["", "multi"])
@pytest.mark.parametrize("panel, direction, pitch", [("x16", "x", 16), ("y12.5", "y", 12.5)])
def test_results_equal_the_inspect_host_on_the_bundled_data(data, host, sample_set, panel, direction, pitch):
    listing = data / sample_set / f"images-{panel}.txt"
    output = host("vellumor-inspect", "--features", data / "features.txt", "--rule", data / "rule.txt",
                  "--direction", direction, "--pitch", pitch, "--threshold", 14, "--csv", "--list", listing)
    record, table = output.split("\n", 1)
    assert record == (f"# vellumor {vellumor.__version__} direction={direction} pitch={pitch} threshold=14 "
                      f"region=none mask=none features={data / 'features.txt'} rule={data / 'rule.txt'}")
    rows_of = {}
    for row in csv.DictReader(io.StringIO(table)):
        rows_of.setdefault(row["image"], []).append(row)
    assert list(rows_of) == listing.read_text().split()
    analysis = vellumor.BlobAnalysis()
    analysis.select_features(data / "features.txt")
    analysis.select_rule(data / "rule.txt")
    for image, rows in rows_of.items():
        result = analysis.run(listing.parent / image, direction, pitch, 14)
        if result.count == 0:
            assert [row["blob"] for row in rows] == ["0"], image
            continue
        assert [int(row["blob"]) for row in rows] == list(range(1, result.count + 1)), image
        for blob, row in enumerate(rows):
            for name, values in result.features.items():
                value = values[blob]
                shown = str(value) if vellumor.FEATURES[name] is int else f"{value:.4f}"
                assert shown == row[name], (image, blob, name)


@pytest.mark.parametrize("arguments, error, words", [
    ({"image": np.zeros((8, 8), np.float32)}, TypeError, "dtype uint8"),
    ({"image": np.zeros((8, 8, 2), np.uint8)}, TypeError, "2 channels"),
    ({"image": np.zeros((8, 8, 3, 1), np.uint8)}, TypeError, "4-D"),
    ({"image": np.zeros(8, np.uint8)}, TypeError, "2-D"),
    ({"image": [[0, 1], [1, 0]]}, TypeError, "numpy array"),
    ({"image": None}, TypeError, "file path"),
    ({"image": np.zeros((0, 8), np.uint8)}, ValueError, "empty"),
    ({"direction": "z"}, ValueError, "direction"),
    ({"direction": 0}, ValueError, "direction"),
    ({"pitch": None}, ValueError, "pitch"),
    ({"pitch": "16"}, TypeError, "pitch"),
    ({"pitch": float("nan")}, ValueError, "finite"),
    ({"pitch": float("inf")}, ValueError, "finite"),
    ({"pitch": 0.5}, ValueError, "compares nothing"),
    ({"pitch": 40}, ValueError, "compares nothing"),
    ({"direction": "y", "pitch": 20}, ValueError, "compares nothing"),
    ({"threshold": 256}, ValueError, "0..255"),
    ({"threshold": -1}, ValueError, "0..255"),
    ({"threshold": 1.5}, ValueError, "0..255"),
    ({"threshold": 2 ** 80}, ValueError, "0..255"),
    ({"threshold": "14"}, TypeError, "threshold"),
    ({"threshold": True}, TypeError, "threshold"),
    ({"image": "no-such-image.png"}, FileNotFoundError, "no-such-image.png"),
])
def test_bad_run_arguments_raise_what_python_users_expect(analysis, arguments, error, words):
    call = {"image": pattern_image(), "direction": "x", "pitch": 16, "threshold": 30, **arguments}
    with pytest.raises(error, match=words):
        analysis.run(**call)


def colour_pattern():
    """A colour panel whose channels differ from pixel to pixel, so that the weights of the
    grey conversion show, as blue, green, red."""
    draw = np.random.default_rng(5)
    grey = pattern_image()
    return np.stack([grey, np.roll(grey, 3, axis=1), draw.integers(0, 256, grey.shape, dtype=np.uint8)], axis=2)


def test_colour_arrays_are_analysed_as_their_colour_files(analysis, tmp_path):
    bgr = colour_pattern()
    height, width, _ = bgr.shape
    ppm = tmp_path / "colour.ppm"  # PPM holds red, green, blue
    ppm.write_bytes(b"P6 %d %d 255\n" % (width, height) + np.ascontiguousarray(bgr[:, :, ::-1]).tobytes())
    files = [ppm]
    cv2 = pytest.importorskip("cv2")
    for name in ("colour.png", "colour.bmp"):
        assert cv2.imwrite(str(tmp_path / name), bgr)
        files.append(tmp_path / name)
    arrays = [bgr, cv2.cvtColor(bgr, cv2.COLOR_BGR2BGRA), np.asfortranarray(bgr)]
    for path in files:
        from_file = analysis.run(path, "x", 16, 30)
        assert from_file.count > 0
        for array in arrays:
            from_array = analysis.run(array, "x", 16, 30)
            assert np.array_equal(from_array.analysed, from_file.analysed), path
            for name, values in from_file.features.items():
                assert np.array_equal(from_array.features[name], values), (path, name)
    grey = cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY)
    assert not np.array_equal(grey, bgr[:, :, 1])  # the three channels all count
    assert np.array_equal(analysis.run(grey, "x", 16, 30).analysed, analysis.run(ppm, "x", 16, 30).analysed)


@pytest.mark.parametrize("pitch", [16, None])
def test_a_batch_gives_what_one_run_per_image_gives(data, analysis, tmp_path, write, pitch):
    names = (data / "images-x16.txt").read_text().split()[:5]
    images = [data / name for name in names] + [pattern_image(), colour_pattern(), tmp_path / "gone.png",
                                                  write("notes.png", "not an image"), np.zeros((4, 4), np.float32)]
    expected = []
    for image in images:
        try:
            if pitch is None:
                expected.append(analysis.only_blob_analysis(image, threshold=30))
            else:
                expected.append(analysis.run(image, "x", pitch, threshold=30))
        except (TypeError, ValueError, OSError) as error:
            expected.append(str(error))
    for threads, analysed in ((1, True), (4, True), (4, False)):
        # The files the analysis fixture was configured with.
        results = vellumor.run_batch(images, tmp_path / "all.txt", tmp_path / "rule.txt", "x", pitch=pitch,
                                     threshold=30, threads=threads, analysed=analysed)
        assert len(results) == len(images)
        for result, want in zip(results, expected):
            if isinstance(want, str):
                assert result == want
                continue
            assert (result.count, result.threshold) == (want.count, want.threshold)
            assert np.array_equal(result.analysed, want.analysed if analysed else np.zeros((0, 0), np.uint8))
            for name, values in want.features.items():
                assert np.array_equal(result.features[name], values), name


def test_a_batch_refuses_a_bad_configuration_before_any_image(data, write):
    images = [data / "x16" / "x16-000.png"]
    with pytest.raises(ValueError, match="not a known feature name"):
        vellumor.run_batch(images, write("bad.txt", "M_Area"), data / "rule.txt", pitch=16)
    with pytest.raises(ValueError, match="threads"):
        vellumor.run_batch(images, data / "features.txt", data / "rule.txt", pitch=16, threads=0)
    assert vellumor.run_batch([], data / "features.txt", data / "rule.txt", pitch=16) == []


def test_files_that_are_no_image_or_too_small_for_the_pitch_raise_value_error(analysis, tmp_path, write):
    with pytest.raises(ValueError, match="cannot be read as an image"):
        analysis.run(write("notes.png", "not an image"), "x", 16)
    with pytest.raises(ValueError, match="compares nothing"):
        analysis.run(write_pgm(tmp_path / "small.pgm", pattern_image()), "x", 40)


def test_configuration_files_are_checked(tmp_path, write):
    analysis = vellumor.BlobAnalysis()
    analysis.select_features(write("good.txt", "M_AREA M_PERIMETER"))
    with pytest.raises(FileNotFoundError):
        analysis.select_features(tmp_path / "missing.txt")
    with pytest.raises(IsADirectoryError):
        analysis.select_features(tmp_path)
    with pytest.raises(ValueError, match='"M_Perimeter" is not a known feature name'):
        analysis.select_features(write("bad.txt", "M_AREA M_Perimeter"))
    assert analysis.features == ["M_AREA", "M_PERIMETER"]
    with pytest.raises(FileNotFoundError):
        analysis.select_rule(tmp_path / "missing-rule.txt")
    with pytest.raises(TypeError, match="file path"):
        analysis.select_rule(16)
    with pytest.raises(ValueError, match="NUL"):
        analysis.select_rule("rule\0.txt")


@pytest.mark.parametrize("select, text, words", [
    ("select_features", "", "names no feature"),
    ("select_features", "M_AREA\n" * 51, "names 51 features; at most 50"),
    ("select_features", "M_AREA " + "M" * 30, "is longer than 29 characters"),
    ("select_rule", "Operation=M_INCLUDE Feature=M_AREAX Condition=M_GREATER CondLow=5 CondHigh=0",
     '"M_AREAX" is not a known value for Feature'),
    ("select_rule", "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=5",
     "5 entries Operation=, Feature=, Condition=, CondLow=, CondHigh= without blanks \\(found 4"),
    ("select_rule", "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=5 Cond=0", "has no CondHigh= entry"),
    ("select_rule", "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=5 CondHigh=" + "9" * 41,
     "is longer than 49 characters"),
])
def test_a_bad_configuration_is_refused_naming_the_token_and_the_old_one_stays(analysis, write, select, text, words):
    before = analysis.only_blob_analysis(rectangles_image(), threshold=128)
    with pytest.raises(ValueError, match=words):
        getattr(analysis, select)(write("bad.txt", text))
    after = analysis.only_blob_analysis(rectangles_image(), threshold=128)
    assert after.count == before.count and list(after.features) == list(before.features)


def test_an_image_file_is_refused_with_the_librarys_reason(analysis, tmp_path, data):
    png = next(data.glob("x16/*.png")).read_bytes()
    cut = tmp_path / "cut.png"
    cut.write_bytes(png[:len(png) // 2])
    deep = tmp_path / "deep.pgm"
    deep.write_bytes(b"P5\n2 2\n65535\n" + bytes(8))
    for image, words in [(cut, "damaged or cut short"), (deep, "16-bit"), (tmp_path / "all.txt", "not a BMP, PNG")]:
        for call in (lambda: analysis.run(image, "x", 16), lambda: analysis.only_blob_analysis(image),
                     lambda: vellumor.estimate_pitch(image)):
            with pytest.raises(ValueError, match=f"cannot be read as an image: .*{words}"):
                call()


def test_any_file_name_the_system_takes_works(analysis, tmp_path):
    folder = bytes(tmp_path) + b"/d\xfe"
    (pathlib.Path(os.fsdecode(folder))).mkdir()
    features = folder + b"/\xff.txt"
    with open(features, "wb") as file:
        file.write(b"M_AREA M_\xfa")
    with pytest.raises(ValueError, match=r'"M_\\udcfa" is not a known feature name'):
        analysis.select_features(features)
    with open(features, "wb") as file:
        file.write(b"M_AREA")
    analysis.select_features(features)
    image = write_pgm(pathlib.Path(os.fsdecode(folder + b"/\xfc.pgm")), rectangles_image())
    assert analysis.only_blob_analysis(os.fsencode(image), threshold=128).count == len(RECTANGLES)
    analysis.set_analysed_image_dir(folder)
    assert os.fsencode(analysis.analysed_image_dir) == folder
    saved = analysis.save_analysed_image(b"\xfd.bmp")
    assert os.fsencode(saved) == folder + b"/\xfd.bmp" and os.path.isfile(saved)


def test_analysed_image_is_saved_into_the_folder(analysis, tmp_path):
    with pytest.raises(RuntimeError, match="needs a run"):
        vellumor.BlobAnalysis().save_analysed_image("early.bmp")
    analysis.set_analysed_image_dir(tmp_path)
    assert analysis.analysed_image_dir == str(tmp_path)
    for folder in (tmp_path / ("x" * 200), ""):
        with pytest.raises(ValueError, match="analysed image folder"):
            analysis.set_analysed_image_dir(folder)
        assert analysis.analysed_image_dir == str(tmp_path)
    result = analysis.only_blob_analysis(rectangles_image(), threshold=128)
    for name in ("", "..", "sub/kept.bmp", str(tmp_path / "kept.bmp")):
        with pytest.raises(ValueError, match="plain file name"):
            analysis.save_analysed_image(name)
    # A backslash is a character of the name, not a separator.
    assert pathlib.Path(analysis.save_analysed_image("..\\kept.bmp")) == tmp_path / "..\\kept.bmp"
    path = analysis.save_analysed_image("kept.bmp")
    assert pathlib.Path(path) == tmp_path / "kept.bmp"
    analysis.set_analysed_image_dir(tmp_path / "missing")
    with pytest.raises(OSError, match="not written"):
        analysis.save_analysed_image("kept.bmp")
    # An 8-bit BMP: the pixel offset at byte 10, rows bottom up, each padded to 4 bytes.
    data = pathlib.Path(path).read_bytes()
    height, width = result.analysed.shape
    stride = (width + 3) // 4 * 4
    offset = int.from_bytes(data[10:14], "little")
    assert data[:2] == b"BM" and data[28] == 8 and len(data) == offset + stride * height
    stored = np.frombuffer(data, np.uint8, stride * height, offset).reshape(height, stride)
    assert np.array_equal(stored[::-1, :width], result.analysed)


@pytest.mark.parametrize("value", [
    None, 0, -1, 2 ** 64, 1e308, -0.0, float("nan"), "", "x", b"\xff\xfe", object(), [], {}, (),
    np.zeros((1, 1), np.uint8), np.zeros((1, 1), bool), np.zeros((2, 2), np.int64), np.zeros((0, 0), np.uint8),
    np.zeros((3, 1), np.uint8)[::2], np.array("text"), np.float64(16), np.int8(-5), np.uint8(14), np.bool_(True),
])
def test_no_argument_crashes_the_interpreter(analysis, value):
    allowed = (TypeError, ValueError, OSError)
    calls = [
        lambda: analysis.run(value, "x", 16),
        lambda: analysis.run(pattern_image(), value, 16),
        lambda: analysis.run(pattern_image(), "x", value),
        lambda: analysis.run(pattern_image(), "x", 16, value),
        lambda: analysis.only_blob_analysis(value),
        lambda: analysis.only_blob_analysis(rectangles_image(), value),
        lambda: analysis.select_features(value),
        lambda: analysis.select_rule(value),
        lambda: analysis.set_analysed_image_dir(value),
    ]
    for call in calls:
        try:
            call()
        except allowed:
            pass


def test_threads_with_their_own_objects_or_one_shared_object_get_the_serial_results(data):
    images = sorted((data / "x16").glob("*.png"))[:12]

    def configured():
        made = vellumor.BlobAnalysis()
        made.select_features(data / "features.txt")
        made.select_rule(data / "rule.txt")
        return made

    def areas(analysis, names):
        return [analysis.run(image, "x", 16, 14).features["M_AREA"].tolist() for image in names]

    expected = areas(configured(), images)
    shared = configured()
    found = {}

    def work(key, analysis):
        found[key] = areas(analysis, images)

    threads = [threading.Thread(target=work, args=(("own", i), configured())) for i in range(4)]
    threads += [threading.Thread(target=work, args=(("shared", i), shared)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(found) == 8 and all(result == expected for result in found.values())


def pieces_image():
    """On grey 20: a defect of three 3 x 3 pieces 2 pixels apart and a lone 4 x 4 spot."""
    image = np.full((40, 60), 20, dtype=np.uint8)
    for y in (5, 10, 15):
        image[y:y + 3, 8:11] = 200
    image[30:34, 45:49] = 200
    return image


def test_group_gives_one_row_per_defect_with_its_pieces(tmp_path, write):
    analysis = vellumor.BlobAnalysis()
    analysis.select_features(write("features.txt", "M_AREA\nM_BOX_Y_MIN\nM_BOX_Y_MAX\n"))
    analysis.select_rule(write("rule.txt", KEEP_ALL))
    blobs = analysis.only_blob_analysis(pieces_image(), threshold=100)
    assert blobs.count == 4 and blobs.pieces is None
    defects = analysis.only_blob_analysis(pieces_image(), threshold=100, group=2)
    assert defects.count == 2
    assert defects.pieces.tolist() == [3, 1]
    assert defects.features["M_AREA"].tolist() == [27, 16]
    assert defects.features["M_BOX_Y_MAX"].tolist() == [17, 33]
    frame = defects.to_pandas()
    assert frame.index.name == "defect"
    assert list(frame.columns) == ["threshold", "pieces", "M_AREA", "M_BOX_Y_MIN", "M_BOX_Y_MAX"]
    copy = pickle.loads(pickle.dumps(defects))
    assert copy.pieces.tolist() == [3, 1] and copy.count == 2
    with pytest.raises(ValueError, match="group must be a distance"):
        analysis.only_blob_analysis(pieces_image(), threshold=100, group=-1)


def test_inspect_many_adds_defects_and_verdicts(tmp_path, write):
    features = write("features.txt", "M_AREA\n")
    rule = write("rule.txt", KEEP_ALL)
    write_pgm(tmp_path / "pieces.pgm", pieces_image())
    write_pgm(tmp_path / "clean.pgm", np.full((40, 60), 20, dtype=np.uint8))
    images = [tmp_path / "pieces.pgm", tmp_path / "clean.pgm"]
    verdict = write("verdict.txt", "NG if M_AREA>20 and count>=1\n")
    frame = vellumor.inspect_many(images, features, rule, pitch=None, threshold=100, group=2, verdict=verdict)
    assert list(frame.columns) == ["image", "defect", "pieces", "M_AREA", "threshold", "warning", "verdict",
                                   "decided_by", "error"]
    assert frame["pieces"].tolist()[:2] == [3, 1]
    assert frame["verdict"].tolist() == ["NG", "NG", "OK"]
    assert frame["decided_by"].tolist() == ["line 1", "line 1", "-"]
    bad = write("bad.txt", "NG if M_AREA>20\nNG if M_AREA >20\n")
    with pytest.raises(ValueError, match='line 2: "M_AREA": expected a term'):
        vellumor.inspect_many(images, features, rule, pitch=None, threshold=100, verdict=bad)
