#!/usr/bin/env bash
# The main job on the bundled sample data, in one command: set up, build,
# teach each panel type on its defect-free references, inspect every image of
# the set with 1 to 3 defects per image, match the kept blobs to the true defects
# (found, missed, false detections), turn the found defects into classifier
# samples, train a network with early stopping and classify the held-out defects,
# refusing the answers the network is unsure of; then judge every image OK or NG by
# a verdict file and write the report of the run (build/demo/report/index.html).
# Everything it writes goes to build/demo/. JOBS=N builds and inspects with N
# threads (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$JOBS"

bin=build/bin
out=build/demo
data=data/multi          # 120 images, 1 to 3 defects each
classes=particle,scratch,stain,missing-cell
features=data/polarity-features.txt   # the ten features of data/features.txt and SIGNED_CONTRAST
reject=0.8               # below this top output the network's answer is "unknown"

rm -rf "$out"
mkdir -p "$out/overlays"

step() { printf '\n=== %s\n' "$*"; }

# Each panel type is taught on its defect-free references: the calibration finds the axis, the
# pitch and the lowest threshold at which no reference keeps a blob (plus a margin), and writes
# them to a file that the inspection reads.
calibrate_panel() {  # name
  step "Teaching panel $1 on its defect-free references: axis, pitch, threshold"
  "$bin/vellumor-calibrate" --features data/features.txt --rule data/rule.txt \
    --list "data/references/$1.txt" --config "$out/$1.cfg"
}

inspect_panel() {  # name
  local options=(--features "$features" --rule data/rule.txt
                 --config "$out/$1.cfg" --list "$data/images-$1.txt" --jobs "$JOBS")
  step "Inspecting panel $1 with its calibration: one row per kept blob"
  "$bin/vellumor-inspect" "${options[@]}" --overlay "$out/overlays"
  "$bin/vellumor-inspect" "${options[@]}" --csv > "$out/$1.csv"
}
calibrate_panel x16
inspect_panel x16
calibrate_panel y12.5
inspect_panel y12.5

step "Matching the blobs to the true defects; one sample per found defect, split by image 60/20/20"
"$bin/vellumor-to-samples" --truth "$data/truth.txt" --out "$out/samples" "$out/x16.csv" "$out/y12.5.csv"

# Training writes the parameter file back and its curves (train.m, train2.m)
# into the current directory, so it runs on a copy inside the demo folder.
cp data/polarity-network.txt "$out/network.txt"
cd "$out"
step "Training the network (early stopping on the validation images)"
../bin/cindrel-train --plot training.png network.txt \
  samples/train_features.txt samples/train_labels.txt samples/valid_features.txt samples/valid_labels.txt

step "Classifying the found defects of the held-out test images (unknown below a top output of $reject)"
../bin/cindrel-classify --classes "$classes" --reject "$reject" network.txt samples/test_features.txt samples/test_labels.txt

step "Classifying the false detections: blobs that are no true defect"
../bin/cindrel-classify --classes "$classes" --reject "$reject" network.txt samples/false_features.txt
cd - > /dev/null

# Every image again, now with the trained network and the verdict file: a class and its confidence
# per defect, OK or NG per image, a summary per panel type on standard error and in a JSON file.
judge_panel() {  # name
  step "Judging panel $1: classes, verdicts by data/verdict.txt, summary"
  "$bin/vellumor-inspect" --features "$features" --rule data/rule.txt --config "$out/$1.cfg" \
    --list "$data/images-$1.txt" --network "$out/network.txt" --classes "$classes" --reject "$reject" \
    --verdict data/verdict.txt --summary "$out/summary-$1.json" --csv > "$out/judged-$1.csv"
}
judge_panel x16
judge_panel y12.5

step "Writing the report of the run"
"$bin/vellumor-report" --out "$out/report" --images "$data" --truth "$out/samples/detections.txt" \
  --curves "$out" --classes "$classes" --settings "$out/x16.cfg" --settings "$out/y12.5.cfg" \
  --title "Demo inspection of data/multi" "$out/judged-x16.csv" "$out/judged-y12.5.csv"

step "Outputs in $out"
echo "x16.cfg, y12.5.cfg  the calibrations: direction, pitch and threshold of each panel type"
echo "overlays/      every image with its kept blobs outlined and numbered (blob 1 in red)"
echo "training.png   training and validation error curves"
echo "samples/       feature and label files; detections.txt: every defect found or missed, every false blob"
echo "network.txt    the trained network; result.txt: the classes of the last classification"
echo "judged-*.csv   every defect with class, confidence and its image's verdict; summary-*.json"
echo "report/        index.html: settings, verdicts, gallery, defect table, map, class counts, curves"
