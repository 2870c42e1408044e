"""A report to look at: one folder with index.html and the images it shows.

    vellumor.report("report", ["x16.csv", "y12.5.csv"], images="data/multi",
                    truth="samples/detections.txt", curves=".", settings=["x16.cfg"])

writes report/index.html with the settings record, the summary and the verdict of
every image, a gallery (each image with its defects outlined, linking to the full
size), a table of every defect (its crop, class, confidence and features; click a
column title to sort), a map of the defects per panel type, the defects per class
as a bar chart and, with truth and a trained network's curves, the confusion
matrix and the training curves. Everything the page shows is in the folder: it
needs no network access when it is opened.

The CSV files are those of vellumor-inspect (one row per blob or, with --group,
per defect; with --network the class and confidence columns, with --verdict the
verdict columns); they must hold the M_BOX_* columns. truth is the detections.txt
that vellumor-to-samples writes: it names the true class of every matched row.

python3 -m vellumor.reporting does the same from the command line (vellumor-report).
"""
import argparse
import csv as csv_module
import html
import json
import os
import pathlib
import re
import sys


_BOX = ("M_BOX_X_MIN", "M_BOX_Y_MIN", "M_BOX_X_MAX", "M_BOX_Y_MAX")
_NUMBER_COLUMNS = ("blob", "defect")
_TRAILING = ("class", "confidence", "verdict", "decided_by")
# Colours of the classes in the order they are first met (BGR for drawing, CSS for the page).
_PALETTE = ["#e6194b", "#3cb44b", "#4363d8", "#f58231", "#911eb4", "#42d4f4", "#f032e6", "#9a6324",
            "#800000", "#808000", "#000075", "#469990"]
_THUMB_WIDTH = 240
_CROP_MARGIN = 4
_CROP_SIZE = 64

_STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; font-size: 0.85em; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: right; }
th { background: #eee; cursor: pointer; position: sticky; top: 0; }
td.text, th.text { text-align: left; }
.gallery { display: flex; flex-wrap: wrap; gap: 10px; }
.gallery figure { margin: 0; font-size: 0.8em; text-align: center; }
.gallery img { width: %dpx; image-rendering: pixelated; border: 3px solid #3cb44b; }
.gallery img.NG { border-color: #e6194b; }
.crop { width: %dpx; height: %dpx; image-rendering: pixelated; }
.NG { color: #c00; font-weight: bold; } .OK { color: #080; }
pre { background: #f6f6f6; padding: 0.6em; white-space: pre-wrap; }
.scroll { max-height: 320px; overflow: auto; display: inline-block; } .scroll.tall { max-height: 640px; }
figure { margin: 0; } figcaption { font-size: 0.85em; margin-bottom: 4px; }
.charts { display: flex; flex-wrap: wrap; gap: 2em; align-items: flex-start; }
""" % (_THUMB_WIDTH, _CROP_SIZE, _CROP_SIZE)

_SCRIPT = """
function sortTable(th) {
  const table = th.closest('table');
  const column = Array.from(th.parentNode.children).indexOf(th);
  const body = table.tBodies[0];
  const rows = Array.from(body.rows);
  const up = th.dataset.order !== 'up';
  th.dataset.order = up ? 'up' : 'down';
  const key = r => r.cells[column].dataset.sort !== undefined ? r.cells[column].dataset.sort : r.cells[column].textContent;
  rows.sort((a, b) => {
    const x = key(a), y = key(b);
    const nx = parseFloat(x), ny = parseFloat(y);
    const order = (!isNaN(nx) && !isNaN(ny)) ? nx - ny : x.localeCompare(y);
    return up ? order : -order;
  });
  rows.forEach(r => body.appendChild(r));
}
document.querySelectorAll('table.sortable th').forEach(th => th.addEventListener('click', () => sortTable(th)));
"""


def _cv2():
    try:
        import cv2
    except ImportError as error:
        raise ImportError("vellumor.report needs OpenCV for Python (Debian package python3-opencv)") from error
    return cv2


def _read_csv(path):
    """(header, rows, comment lines) of one inspect CSV; '#' lines before the header are kept."""
    comments = []
    with open(path, newline="", encoding="utf-8") as file:
        lines = file.read().splitlines()
    while lines and lines[0].startswith("#"):
        comments.append(lines.pop(0))
    reader = list(csv_module.reader(lines))
    if not reader:
        raise ValueError(f"CSV file {os.fspath(path)!r} is empty")
    return reader[0], reader[1:], comments


class _Defect:
    def __init__(self, image, number, values, extras):
        self.image = image
        self.number = number
        self.values = values            # feature name -> text
        self.extras = extras            # trailing column -> text
        self.box = tuple(int(float(values[name])) for name in _BOX)
        self.true_class = None


def _defects_and_images(csv_files):
    """The defect rows, the images in list order with their verdicts, the feature names and the
    comment lines of the CSV files."""
    defects, images, comments = [], {}, []
    features = None
    for path in csv_files:
        header, rows, notes = _read_csv(path)
        comments += notes
        if header[:1] != ["image"] or len(header) < 2 or header[1] not in _NUMBER_COLUMNS:
            raise ValueError(f"CSV file {os.fspath(path)!r} is not one row per blob or defect of vellumor-inspect")
        lead = 3 if header[1] == "defect" else 2
        names = [h for h in header[lead:] if h not in _TRAILING]
        missing = [b for b in _BOX if b not in names]
        if missing:
            raise ValueError(f"CSV file {os.fspath(path)!r} lacks the box columns {', '.join(missing)}")
        if features is None:
            features = names
        for row in rows:
            if not row:
                continue
            cells = dict(zip(header, row))
            image = cells["image"]
            images.setdefault(image, {"verdict": cells.get("verdict", ""), "decided_by": cells.get("decided_by", "")})
            number = int(cells[header[1]])
            if number == 0:
                continue
            extras = {name: cells.get(name, "") for name in _TRAILING}
            extras["pieces"] = cells.get("pieces", "1")
            defects.append(_Defect(image, number, {n: cells[n] for n in names}, extras))
    return defects, images, features or [], comments


def _read_truth(path, defects, class_names):
    """Sets the true class of every defect that the detections file lists as found."""
    found = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            parts = line.split()
            if len(parts) >= 5 and parts[0] == "found":
                found[(parts[1], int(parts[4]))] = int(parts[3])
    for defect in defects:
        label = found.get((defect.image, defect.number))
        if label is not None:
            defect.true_class = class_names[label] if label < len(class_names) else str(label)


def _curve(path):
    """The values of the E=[...] list of a curve script (train.m, train2.m); empty without one."""
    try:
        text = pathlib.Path(path).read_text(encoding="latin-1")
    except OSError:
        return []
    match = re.search(r"E=\[([^\]]*)\]", text)
    return [float(v) for v in match.group(1).split(";") if v.strip()] if match else []


def _colour(name, classes):
    return _PALETTE[classes.index(name) % len(_PALETTE)] if name in classes else "#888888"


def _bgr(css):
    return (int(css[5:7], 16), int(css[3:5], 16), int(css[1:3], 16))


def _draw_images(out, images_root, images, defects, classes):
    """Writes each image with its defects outlined (full size) and the crop of every defect;
    returns each image's (width, height)."""
    cv2 = _cv2()
    (out / "images").mkdir(parents=True, exist_ok=True)
    (out / "crops").mkdir(parents=True, exist_ok=True)
    sizes = {}
    by_image = {}
    for defect in defects:
        by_image.setdefault(defect.image, []).append(defect)
    for index, name in enumerate(images):
        grey = cv2.imread(str(pathlib.Path(images_root) / name), cv2.IMREAD_GRAYSCALE)
        if grey is None:
            raise ValueError(f"image {name!r} cannot be read under {os.fspath(images_root)!r}")
        sizes[name] = (grey.shape[1], grey.shape[0])
        scale = max(1, 480 // max(grey.shape[1], 1))
        picture = cv2.cvtColor(cv2.resize(grey, None, fx=scale, fy=scale, interpolation=cv2.INTER_NEAREST),
                               cv2.COLOR_GRAY2BGR)
        for defect in by_image.get(name, []):
            x0, y0, x1, y1 = defect.box
            colour = _bgr(_colour(defect.extras["class"], classes))
            cv2.rectangle(picture, (x0 * scale - 2, y0 * scale - 2), ((x1 + 1) * scale + 1, (y1 + 1) * scale + 1),
                          colour, 2)
            cv2.putText(picture, str(defect.number), (x0 * scale, max(12, y0 * scale - 5)), cv2.FONT_HERSHEY_SIMPLEX,
                        0.5, colour, 1, cv2.LINE_AA)
            crop = grey[max(0, y0 - _CROP_MARGIN):y1 + 1 + _CROP_MARGIN, max(0, x0 - _CROP_MARGIN):x1 + 1 + _CROP_MARGIN]
            defect.crop = f"crops/{index:04d}-{defect.number}.png"
            cv2.imwrite(str(out / defect.crop), crop)
        picture_file = f"images/{index:04d}.png"
        cv2.imwrite(str(out / picture_file), picture, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        images[name]["file"] = picture_file
    return sizes


def _svg_bars(counts, classes):
    items = sorted(counts.items(), key=lambda item: (-item[1], item[0]))
    if not items:
        return "<p>No defects.</p>"
    top = max(count for _, count in items)
    width, bar, gap = 420, 22, 6
    parts = [f'<svg width="{width}" height="{len(items) * (bar + gap) + 10}" role="img" aria-label="defects per class">']
    for i, (name, count) in enumerate(items):
        y = 5 + i * (bar + gap)
        length = int((width - 200) * count / top)
        parts.append(f'<text x="0" y="{y + 16}" font-size="13">{html.escape(name)}</text>'
                     f'<rect x="110" y="{y}" width="{length}" height="{bar}" fill="{_colour(name, classes)}"/>'
                     f'<text x="{116 + length}" y="{y + 16}" font-size="13">{count}</text>')
    parts.append("</svg>")
    return "".join(parts)


def _svg_map(panel, size, defects, classes):
    """The positions of a panel type's defects over its outline, 2 screen pixels per image pixel."""
    width, height = size
    scale = 2
    parts = [f'<svg width="{width * scale + 2}" height="{height * scale + 2}" role="img" '
             f'aria-label="defect map {html.escape(panel)}">',
             f'<rect x="1" y="1" width="{width * scale}" height="{height * scale}" fill="#f4f4f4" stroke="#444"/>']
    for d in defects:
        x0, y0, x1, y1 = d.box
        cx, cy = (x0 + x1 + 1) / 2 * scale + 1, (y0 + y1 + 1) / 2 * scale + 1
        colour = _colour(d.extras["class"], classes)
        parts.append(f'<circle cx="{cx:.1f}" cy="{cy:.1f}" r="4" fill="{colour}" fill-opacity="0.75">'
                     f'<title>{html.escape(d.image)} #{d.number} {html.escape(d.extras["class"])}</title></circle>')
    parts.append("</svg>")
    return "".join(parts)


def _svg_curves(train, valid):
    if not train:
        return ""
    width, height = 420, 220
    top = max(train + valid)
    epochs = max(len(train), len(valid))

    def path(values):
        points = [f"{40 + i * (width - 50) / max(1, epochs - 1):.1f},{height - 30 - v / top * (height - 50):.1f}"
                  for i, v in enumerate(values)]
        return "M" + " L".join(points)

    parts = [f'<svg width="{width}" height="{height}" role="img" aria-label="training curves">',
             f'<line x1="40" y1="{height - 30}" x2="{width - 10}" y2="{height - 30}" stroke="#444"/>',
             f'<line x1="40" y1="10" x2="40" y2="{height - 30}" stroke="#444"/>',
             f'<text x="{width / 2}" y="{height - 8}" font-size="12">epoch (1 to {epochs})</text>',
             f'<text x="0" y="20" font-size="12">{top:.3g}</text>',
             f'<path d="{path(train)}" fill="none" stroke="#4363d8" stroke-width="2"/>']
    if valid:
        parts.append(f'<path d="{path(valid)}" fill="none" stroke="#f58231" stroke-width="2"/>')
    parts.append(f'<text x="{width - 170}" y="24" font-size="12" fill="#4363d8">training error</text>')
    if valid:
        parts.append(f'<text x="{width - 170}" y="40" font-size="12" fill="#f58231">validation error</text>')
    parts.append("</svg>")
    return "".join(parts)


def _confusion(defects, classes):
    matched = [d for d in defects if d.true_class is not None]
    if not matched:
        return ""
    predicted = list(classes) + (["unknown"] if any(d.extras["class"] == "unknown" for d in matched) else [])
    rows = ['<table><tr><th class="text">true \\ predicted</th>' +
            "".join(f"<th>{html.escape(p)}</th>" for p in predicted) + "<th>total</th></tr>"]
    for true in classes:
        cells = [sum(1 for d in matched if d.true_class == true and d.extras["class"] == p) for p in predicted]
        rows.append(f'<tr><td class="text">{html.escape(true)}</td>' + "".join(f"<td>{c}</td>" for c in cells) +
                    f"<td>{sum(cells)}</td></tr>")
    rows.append("</table>")
    correct = sum(1 for d in matched if d.true_class == d.extras["class"])
    return (f"<p>Recognition rate {correct / len(matched):.4f} ({correct} of {len(matched)} matched defects).</p>" +
            "".join(rows))


def report(out, csv_files, images=".", truth=None, curves=None, classes=None, settings=(), title="Inspection report"):
    """Writes the report folder out (created if needed) from the CSV files of vellumor-inspect
    and returns the path of its index.html. images: the folder the CSV's image names are
    relative to; truth: vellumor-to-samples' detections.txt; curves: the folder of train.m
    and train2.m; classes: the class names in class order (by default those the CSV names,
    in order of appearance); settings: text files shown as the settings record (for example
    the calibration files)."""
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    csv_files = [pathlib.Path(p) for p in ([csv_files] if isinstance(csv_files, (str, os.PathLike)) else csv_files)]
    defects, image_table, features, comments = _defects_and_images(csv_files)
    names = list(classes) if classes else []
    for d in defects:
        if d.extras["class"] and d.extras["class"] != "unknown" and d.extras["class"] not in names:
            names.append(d.extras["class"])
    if truth is not None:
        _read_truth(truth, defects, names)
    sizes = _draw_images(out, images, image_table, defects, names)

    counts = {}
    for d in defects:
        key = d.extras["class"] or "defect"
        counts[key] = counts.get(key, 0) + 1
    ng = sum(1 for info in image_table.values() if info["verdict"] == "NG")
    ok = sum(1 for info in image_table.values() if info["verdict"] == "OK")
    summary = {"images": len(image_table), "ok": ok, "ng": ng, "defects": len(defects), "classes": counts}
    (out / "summary.json").write_text(json.dumps(summary, indent=2) + "\n", encoding="utf-8")

    page = [f"<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>{html.escape(title)}</title>"
            f"<style>{_STYLE}</style></head><body><h1>{html.escape(title)}</h1>"]
    class_text = ", ".join(f"{html.escape(name)} {count}" for name, count in
                           sorted(counts.items(), key=lambda item: (-item[1], item[0])))
    page.append(f"<h2>Summary</h2><p id='summary'>{summary['images']} images: {ok} OK, {ng} NG; "
                f"{len(defects)} defects.</p><p>{class_text}</p><div class='charts'>"
                f"<figure><figcaption>Defects per class</figcaption>{_svg_bars(counts, names)}</figure>")
    panels = {}
    for name in image_table:
        panels.setdefault(pathlib.PurePosixPath(name).parent.as_posix() or ".", []).append(name)
    for panel, members in panels.items():
        size = sizes[members[0]]
        found = [d for d in defects if d.image in members]
        page.append(f"<figure><figcaption>Defect map of {html.escape(panel)}: {len(members)} images, "
                    f"{len(found)} defects</figcaption>{_svg_map(panel, size, found, names)}</figure>")
    page.append("</div>")

    page.append("<h2>Settings</h2><pre>")
    for line in comments:
        page.append(html.escape(line) + "\n")
    for path in settings:
        page.append(html.escape(f"{os.fspath(path)}:\n") + html.escape(pathlib.Path(path).read_text(encoding="utf-8")))
    page.append(html.escape(f"features: {' '.join(features)}\nfiles: {' '.join(map(str, csv_files))}\n") + "</pre>")

    page.append("<h2>Gallery</h2><div class='gallery'>")
    for name, info in image_table.items():
        page.append(f"<figure><a href='{info['file']}'><img src='{info['file']}' class='{html.escape(info['verdict'])}' "
                    f"alt='{html.escape(name)}'></a><figcaption>{html.escape(name)} {html.escape(info['verdict'])}"
                    "</figcaption></figure>")
    page.append("</div>")

    page.append("<h2>Verdicts</h2><div class='scroll'><table id='verdicts' class='sortable'><thead><tr>"
                "<th class='text'>image</th><th>defects</th><th class='text'>verdict</th>"
                "<th class='text'>decided by</th></tr></thead><tbody>")
    per_image = {}
    for d in defects:
        per_image[d.image] = per_image.get(d.image, 0) + 1
    for name, info in image_table.items():
        page.append(f"<tr><td class='text'>{html.escape(name)}</td><td>{per_image.get(name, 0)}</td>"
                    f"<td class='text {html.escape(info['verdict'])}'>{html.escape(info['verdict'] or '-')}</td>"
                    f"<td class='text'>{html.escape(info['decided_by'] or '-')}</td></tr>")
    page.append("</tbody></table></div>")

    page.append("<h2>Defects</h2><p>Click a column title to sort.</p><div class='scroll tall'>"
                "<table id='defects' class='sortable'><thead><tr>"
                "<th class='text'>image</th><th>number</th><th>pieces</th><th class='text'>crop</th>"
                "<th class='text'>class</th><th>confidence</th>" + ("<th class='text'>true class</th>" if truth else "") +
                "".join(f"<th>{html.escape(f)}</th>" for f in features) + "</tr></thead><tbody>")
    for d in defects:
        page.append(f"<tr><td class='text'>{html.escape(d.image)}</td><td>{d.number}</td>"
                    f"<td>{html.escape(d.extras['pieces'])}</td><td class='text' data-sort='{html.escape(d.image)}'>"
                    f"<img class='crop' src='{d.crop}' alt='crop'></td>"
                    f"<td class='text'>{html.escape(d.extras['class'] or '-')}</td>"
                    f"<td>{html.escape(d.extras['confidence'] or '-')}</td>" +
                    (f"<td class='text'>{html.escape(d.true_class or '-')}</td>" if truth else "") +
                    "".join(f"<td>{html.escape(d.values[f])}</td>" for f in features) + "</tr>")
    page.append("</tbody></table></div>")

    train = _curve(pathlib.Path(curves) / "train.m") if curves else []
    valid = _curve(pathlib.Path(curves) / "train2.m") if curves else []
    if truth is not None or train:
        page.append("<h2>Classification</h2><div class='charts'>")
        page.append(f"<div>{_confusion(defects, names)}</div><div>{_svg_curves(train, valid)}</div></div>")
    page.append(f"<script>{_SCRIPT}</script></body></html>\n")
    index = out / "index.html"
    index.write_text("".join(page), encoding="utf-8")
    return index


def main(argv=None):
    parser = argparse.ArgumentParser(prog="vellumor-report", description=__doc__.split("\n\n")[0])
    parser.add_argument("csv", nargs="+", help="CSV files of vellumor-inspect (one row per blob or defect)")
    parser.add_argument("--out", required=True, help="folder to write the report into")
    parser.add_argument("--images", default=".", help="folder the CSV's image names are relative to")
    parser.add_argument("--truth", help="detections.txt of vellumor-to-samples: the true class of each row")
    parser.add_argument("--curves", help="folder of train.m and train2.m (the training curves)")
    parser.add_argument("--classes", help="class names in class order, comma-separated")
    parser.add_argument("--settings", action="append", default=[], help="a text file to show in the settings record")
    parser.add_argument("--title", default="Inspection report")
    arguments = parser.parse_args(argv)
    try:
        index = report(arguments.out, arguments.csv, arguments.images, arguments.truth, arguments.curves,
                       arguments.classes.split(",") if arguments.classes else None, arguments.settings,
                       arguments.title)
    except (OSError, ValueError) as error:
        print(f"vellumor-report: error: {error}", file=sys.stderr)
        return 1
    print(f"report written to {index}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
