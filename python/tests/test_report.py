"""vellumor.report: the folder it writes opens in a real browser (Debian's chromium, headless,
from file://) without a console error, with every image loaded and one table row per defect
row of the CSV, and a screenshot of it is written."""
import csv
import json
import os

import numpy as np
import pytest

import vellumor
from browser import Page, find_chromium

cv2 = pytest.importorskip("cv2")

HEADER = ["image", "defect", "pieces", "M_AREA", "M_BOX_X_MIN", "M_BOX_Y_MIN", "M_BOX_X_MAX", "M_BOX_Y_MAX",
          "class", "confidence", "verdict", "decided_by"]
ROWS = [
    ["a/one.png", "1", "2", "30", "10", "12", "15", "17", "scratch", "0.9012", "NG", "line 1"],
    ["a/one.png", "2", "1", "9", "40", "30", "42", "32", "particle", "0.8700", "NG", "line 1"],
    ["a/two.png", "0", "0", "", "", "", "", "", "", "", "OK", "-"],
    ["b/three.png", "1", "1", "12", "5", "5", "8", "7", "unknown", "0.6100", "OK", "line 2"],
]


@pytest.fixture
def inspected(tmp_path):
    """Three small images in two panel folders, the CSV vellumor-inspect would print for them,
    the detections of vellumor-to-samples and training curves."""
    for name in ("a/one.png", "a/two.png", "b/three.png"):
        (tmp_path / name).parent.mkdir(exist_ok=True)
        cv2.imwrite(str(tmp_path / name), np.random.default_rng(1).integers(0, 255, (48, 64), dtype=np.uint8))
    with open(tmp_path / "judged.csv", "w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(HEADER)
        writer.writerows(ROWS)
    (tmp_path / "detections.txt").write_text("# result image defect class blob box\n"
                                             "found a/one.png 1 1 1 10 12 6 6\nfound a/one.png 2 0 2 40 30 3 3\n")
    (tmp_path / "train.m").write_text("E=[0.5;0.2;0.1;];\ne=[1:1:3];\n")
    (tmp_path / "train2.m").write_text("E=[0.6;0.3;0.2;];\ne=[1:1:3];\n")
    (tmp_path / "x.cfg").write_text("direction=x\npitch=16\nthreshold=8\n")
    return tmp_path


def test_report_holds_summary_confusion_and_every_defect(inspected):
    index = vellumor.report(inspected / "report", [inspected / "judged.csv"], images=inspected,
                            truth=inspected / "detections.txt", curves=inspected,
                            classes=["particle", "scratch"], settings=[inspected / "x.cfg"])
    text = index.read_text()
    assert "3 images: 2 OK, 1 NG; 3 defects." in text
    assert "Recognition rate 1.0000 (2 of 2 matched defects)." in text
    assert "threshold=8" in text and "http" not in text.replace("http-equiv", "")
    summary = json.loads((inspected / "report" / "summary.json").read_text())
    assert summary == {"images": 3, "ok": 2, "ng": 1, "defects": 3,
                       "classes": {"scratch": 1, "particle": 1, "unknown": 1}}
    with pytest.raises(ValueError, match="lacks the box columns"):
        (inspected / "nobox.csv").write_text("image,blob,M_AREA\na/one.png,1,5\n")
        vellumor.report(inspected / "r2", [inspected / "nobox.csv"], images=inspected)


@pytest.mark.skipif(find_chromium() is None, reason="chromium is not installed (scripts/setup.sh installs it)")
def test_report_opens_in_a_headless_browser_without_errors(inspected):
    index = vellumor.report(inspected / "report", [inspected / "judged.csv"], images=inspected,
                            truth=inspected / "detections.txt", curves=inspected)
    defect_rows = sum(1 for row in ROWS if row[1] != "0")
    with Page(index.resolve().as_uri()) as page:
        images = page.evaluate("Array.from(document.images).map(i => [i.getAttribute('src'), i.complete, i.naturalWidth])")
        rows = page.evaluate("document.querySelectorAll('#defects tbody tr').length")
        # One click on the area's title sorts the rows by area, smallest first.
        column = page.evaluate("Array.from(document.querySelectorAll('#defects th')).findIndex(t => t.textContent == 'M_AREA')")
        page.evaluate(f"document.querySelectorAll('#defects th')[{column}].click()")
        areas = page.evaluate(f"Array.from(document.querySelectorAll('#defects tbody tr')).map(r => r.cells[{column}].textContent)")
        page.screenshot(inspected / "report.png")
        errors = page.errors
    assert errors == []
    assert len(images) == 3 + defect_rows
    assert all(complete and width > 0 for _, complete, width in images), images
    assert rows == defect_rows
    assert areas == ["9", "12", "30"]
    assert cv2.imread(str(inspected / "report.png")).shape[1] == 1280
