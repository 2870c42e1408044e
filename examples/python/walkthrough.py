"""A walk-through of both Python packages on the bundled sample data, cell by
cell as in a notebook: load an image with OpenCV, analyse it, read the blob
table, gather the table of every image, train a network and classify the
images it has not seen.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/walkthrough.py data
"""
# %% 1. Load an image with OpenCV and analyse it
import pathlib
import sys

import cv2
import numpy as np
import pandas as pd

import cindrel
import vellumor

data = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "data")
image = cv2.imread(str(data / "x16" / "x16-001.png"), cv2.IMREAD_GRAYSCALE)

analysis = vellumor.BlobAnalysis()
analysis.select_features(data / "features.txt")
analysis.select_rule(data / "rule.txt")
result = analysis.run(image, direction="x", pitch=16, threshold=14)
print(result)
print("areas of the kept blobs:", result.features["M_AREA"])

# %% 2. The blob table of the image, and its analysed image
print(result.to_pandas().round(4).to_string())
contours, _ = cv2.findContours(result.analysed, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
print(f"{len(contours)} outline(s) in the analysed image, "
      f"{np.count_nonzero(result.analysed)} kept pixels")

# %% 3. One table for all images: the first kept blob of each, with its true class
truth = pd.read_csv(data / "truth.txt", sep=r"\s+", comment="#",
                    names=["image", "label", "box_x", "box_y", "box_width", "box_height"])
scans = {"x16": ("x", 16), "y12.5": ("y", 12.5)}
rows = []
for name, label in zip(truth["image"], truth["label"]):
    direction, pitch = scans[name.split("/")[0]]
    found = analysis.run(data / name, direction, pitch, threshold=14)
    if found.count == 0:
        continue
    row = found.to_pandas().head(1)
    row.insert(0, "image", name)
    row["label"] = label
    rows.append(row)
table = pd.concat(rows, ignore_index=True)
print(f"{len(table)} images with a kept blob; per class:", table["label"].value_counts().sort_index().to_dict())

# %% 4. Train on four images in five, classify the fifth
features = analysis.features
held_out = table.index % 5 == 4
X_train = table.loc[~held_out, features].to_numpy(np.float32)
X_test = table.loc[held_out, features].to_numpy(np.float32)
y_train, y_test = table.loc[~held_out, "label"], table.loc[held_out, "label"].to_numpy()

model = cindrel.Classifier(hidden=12, epochs=3000, early_stopping=True, seed=1)
model.fit(X_train, y_train)
predicted = model.predict(X_test)
print(f"trained {model.n_iter_} epochs; recognition rate {model.score(X_test, y_test):.4f} "
      f"({np.sum(predicted == y_test)} of {len(y_test)})")
print(pd.crosstab(pd.Series(y_test, name="true"), pd.Series(predicted, name="predicted")))

# %% 5. The same network as a parameter file, for cindrel.ADC and the cindrel-classify host
model.save("walkthrough-network.txt")
adc = cindrel.ADC()
adc.load("walkthrough-network.txt")
assert np.array_equal(model.classes_[adc.classify(X_test)], predicted)
print("outputs of the first held-out blob:", adc.outputs(X_test[:1]).round(3))
