"""Images per second on a Dask cluster of 1, 2 and 4 workers on this machine
(bench/run-python --dask runs this script).

Each worker is a process of its own with one thread (a LocalCluster with
processes). Ours: vellumor.inspect_many with the cluster's client. The peer:
the same work written directly with OpenCV's Python binding, spread over the
same workers in batches of the same size: read the file, the absolute
differences with the pattern one pitch either side and their minimum, the
threshold, connectedComponentsWithStats and the kept blobs' statistics. Both
sides read the same 4-megapixel PGM files (a list that names a few distinct
files in turn), and OpenCV's own threads are off in every worker.

Times are medians of the repetitions, with the lowest and highest; the
machine's other load moves them.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

import numpy as np

import vellumor
from python_bench import PITCH, THRESHOLD, pattern_image

try:
    import cv2
    from dask.distributed import Client, LocalCluster
except ImportError as missing:
    sys.exit(f"dask_bench: {missing.name} is missing (python3-distributed, python3-opencv; see scripts/setup.sh)")

MIN_AREA = 20


def write_pgm(path, image):
    with open(path, "wb") as out:
        out.write(b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0]) + image.tobytes())


def peer_batch(batch):
    """The analysis of each (position, path) with OpenCV: per image the kept blobs' areas."""
    cv2.setNumThreads(1)
    rows = []
    for position, path in batch:
        s = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
        p = int(PITCH)
        w = s.shape[1]
        difference = np.empty_like(s)
        difference[:, p:w - p] = cv2.min(cv2.absdiff(s[:, p:w - p], s[:, :w - 2 * p]),
                                         cv2.absdiff(s[:, p:w - p], s[:, 2 * p:]))
        difference[:, :p] = cv2.min(cv2.absdiff(s[:, :p], s[:, p:2 * p]), cv2.absdiff(s[:, :p], s[:, 2 * p:3 * p]))
        difference[:, w - p:] = cv2.min(cv2.absdiff(s[:, w - p:], s[:, w - 2 * p:w - p]),
                                        cv2.absdiff(s[:, w - p:], s[:, w - 3 * p:w - 2 * p]))
        _, binary = cv2.threshold(difference, THRESHOLD - 1, 255, cv2.THRESH_BINARY)
        count, _, stats, _ = cv2.connectedComponentsWithStatsWithAlgorithm(binary, 8, cv2.CV_32S, cv2.CCL_BBDT)
        areas = stats[1:count, cv2.CC_STAT_AREA]
        rows.append((position, areas[areas > MIN_AREA].tolist()))
    return rows


def timed(work, repetitions):
    """Seconds of each repetition, after one warm-up."""
    work()
    seconds = []
    for _ in range(repetitions):
        start = time.perf_counter()
        work()
        seconds.append(time.perf_counter() - start)
    return seconds


def rate(count, seconds):
    rates = sorted(count / s for s in seconds)
    return statistics.median(rates), rates[0], rates[-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--smoke", action="store_true", help="every case once on small images: checks that it runs")
    arguments = parser.parse_args()
    side, count, distinct, repetitions = (256, 8, 2, 1) if arguments.smoke else (2048, 240, 6, 3)
    batch_size = 2 if arguments.smoke else 12

    with tempfile.TemporaryDirectory(prefix="vellumor-dask-bench-") as folder:
        files = []
        for number in range(distinct):
            files.append(os.path.join(folder, f"panel{number}.pgm"))
            write_pgm(files[-1], pattern_image(side, seed=number + 1))
        images = [files[i % distinct] for i in range(count)]
        features = os.path.join(folder, "features.txt")
        rule = os.path.join(folder, "rule.txt")
        with open(features, "w") as out:
            out.write("M_AREA M_BOX_X_MIN M_BOX_Y_MAX M_CENTER_OF_GRAVITY_X M_MEAN_PIXEL M_PERIMETER\n")
        with open(rule, "w") as out:
            out.write(f"Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow={MIN_AREA} CondHigh=M_NULL\n")
        batches = [list(enumerate(images))[i:i + batch_size] for i in range(0, count, batch_size)]

        print(f"Machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the start")
        print(f"{count} images of {side} x {side} pixels, {batch_size} per task; workers of one thread each")
        print(f"{'workers':>7}  {'ours img/s [lowest, highest]':>30}  {'opencv img/s [lowest, highest]':>32}  "
              f"{'ours/cv':>7}  {'vs 1 worker':>11}")
        first = None
        for workers in (1, 2, 4):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0",
                              local_directory=folder) as cluster, Client(cluster) as client:
                client.run(cv2.setNumThreads, 1)

                def ours():
                    vellumor.inspect_many(images, features, rule, pitch=PITCH, threshold=THRESHOLD, client=client,
                                          batch_size=batch_size)

                def peer():
                    client.gather(client.map(peer_batch, batches, pure=False))

                o = rate(count, timed(ours, repetitions))
                c = rate(count, timed(peer, repetitions))
            first = first or o[0]
            print(f"{workers:>7}  {o[0]:>12.0f} [{o[1]:>6.0f}, {o[2]:>6.0f}]  {c[0]:>14.0f} [{c[1]:>6.0f}, {c[2]:>6.0f}]"
                  f"  {o[0] / c[0]:>7.2f}  {o[0] / first:>11.2f}")
        print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
