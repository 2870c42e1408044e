"""A walk-through of both Python packages on the bundled sample data, cell by
cell as in a notebook: analyse an image file and an array, read the blob
table, gather the table of every kept blob of a sample set, match the blobs
to the true defects, train a network and classify the defects of images it
has not seen.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/walkthrough.py data
"""
# %% 1. Analyse an image file, then the same pixels as an array
import pathlib
import sys
import tempfile

import numpy as np
import pandas as pd

import cindrel
import vellumor

data = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "data")
analysis = vellumor.BlobAnalysis()
analysis.select_features(data / "features.txt")
analysis.select_rule(data / "rule.txt")
result = analysis.run(data / "x16" / "x16-001.png", direction="x", pitch=16, threshold=14)
print(result)
# Any 8-bit grey array works as well: here the kept blobs, analysed without the comparison.
kept = analysis.only_blob_analysis(result.analysed.copy(), threshold=255)
assert kept.count == result.count
print("areas of the kept blobs:", result.features["M_AREA"])

# %% 2. The blob table of the image, and its analysed image
print(result.to_pandas().round(4).to_string())
print(f"{np.count_nonzero(result.analysed)} kept pixels in the analysed image")

# %% 3. One table for a whole sample set: every kept blob of every image
# data/multi holds 1 to 3 defects per image; its truth.txt has one line per defect.
samples = data / "multi"
scans = {"x16": ("x", 16), "y12.5": ("y", 12.5)}
tables = []
for panel, (direction, pitch) in scans.items():
    for name in (samples / f"images-{panel}.txt").read_text().split():
        found = analysis.run(samples / name, direction, pitch, threshold=14)
        table = found.to_pandas().reset_index()
        table.insert(0, "image", name)
        tables.append(table)
blobs = pd.concat(tables, ignore_index=True)
print(f"{len(blobs)} kept blobs in {blobs['image'].nunique()} images")

# %% 4. Match the blobs to the true defects by their boxes; the rest are false detections
truth = pd.read_csv(samples / "truth.txt", sep=r"\s+", comment="#",
                    names=["image", "label", "box_x", "box_y", "box_width", "box_height"])
pairs = blobs.merge(truth, on="image")
overlap = ((pairs["M_BOX_X_MIN"] < pairs["box_x"] + pairs["box_width"]) & (pairs["M_BOX_X_MAX"] >= pairs["box_x"]) &
           (pairs["M_BOX_Y_MIN"] < pairs["box_y"] + pairs["box_height"]) & (pairs["M_BOX_Y_MAX"] >= pairs["box_y"]))
defects = pairs[overlap].drop_duplicates(["image", "blob"]).reset_index(drop=True)
hit = len(defects.drop_duplicates(["image", "box_x", "box_y"]))
print(f"{len(defects)} blobs lie on {hit} of the {len(truth)} defects; {len(blobs) - len(defects)} other blobs")

# %% 5. Train on the defects of four images in five, classify those of the fifth
box = ["M_BOX_X_MIN", "M_BOX_Y_MIN", "M_BOX_X_MAX", "M_BOX_Y_MAX"]  # where a blob is, not what it is
shape = [name for name in analysis.features if name not in box]
images = sorted(defects["image"].unique())
held_out = defects["image"].isin(images[4::5])
X_train = defects.loc[~held_out, shape].to_numpy(np.float32)
X_test = defects.loc[held_out, shape].to_numpy(np.float32)
y_train, y_test = defects.loc[~held_out, "label"], defects.loc[held_out, "label"].to_numpy()

model = cindrel.Classifier(hidden=12, epochs=3000, early_stopping=True, seed=1)
model.fit(X_train, y_train)
predicted = model.predict(X_test)
print(f"trained {model.n_iter_} epochs; recognition rate {model.score(X_test, y_test):.4f} "
      f"({np.sum(predicted == y_test)} of {len(y_test)})")
print(pd.crosstab(pd.Series(y_test, name="true"), pd.Series(predicted, name="predicted")))

# %% 6. The same network as a parameter file, for cindrel.ADC and the cindrel-classify host
with tempfile.TemporaryDirectory() as folder:
    network_file = pathlib.Path(folder) / "network.txt"
    model.save(network_file)
    adc = cindrel.ADC()
    adc.load(network_file)
assert np.array_equal(model.classes_[adc.classify(X_test)], predicted)
print("outputs of the first held-out defect:", adc.outputs(X_test[:1]).round(3))
