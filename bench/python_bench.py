"""Benchmarks of the Python packages (bench/run-python runs this script).

1. Threads: run, classify and train release the interpreter lock, so threads
   that each own an object work in parallel. Each case runs for a fixed time
   with 1 and then with 4 threads, five such pairs, and shows the pair with the
   median speed-up; the goal is at least 2.5 times the work of one thread with
   four.
2. Goals of short-lived threads and of the batch call: four fresh Python
   threads against one, each new thread doing a few 4 MP runs and ending, as
   pool threads made for one call do (goal >= 3 x); and vellumor.run_batch on
   1,000 arrays of 400 x 300 on 8 threads (keeping no analysed images)
   against a Python loop calling run on one thread
   (goal >= 5 x); a Python loop on 8 threads is shown beside it.
3. Call overhead: run and only_blob_analysis on a small image and classify on
   one row, against OpenCV's Python binding (cv2) doing comparable work on the
   same input: the comparison with the pattern one pitch either side,
   threshold and connected components with statistics; and one forward pass of
   a multilayer perceptron of the same sizes (cv2.ml.ANN_MLP). A floor row for
   each side shows the cost of a call that does almost nothing.

Times are medians of several repetitions; the machine's other load moves them.
"""
import argparse
import os
import statistics
import sys
import tempfile
import threading
import time

import numpy as np

import cindrel
import vellumor

try:
    import cv2
except ImportError:  # the OpenCV rows are left out
    cv2 = None

THRESHOLD = 40
PITCH = 16
_configuration_lock = threading.Lock()


def pattern_image(side, seed=1):
    """A grid of bright cells with pitch 16 along x and y, noise of +-3 grey levels and eight
    square defects, as the C++ analysis benchmark draws it."""
    draw = np.random.default_rng(seed)
    image = np.full((side, side), 60, np.int16)
    cells = (np.arange(side) % PITCH) < 10
    image[np.ix_(cells, cells)] = 160
    image += draw.integers(-3, 4, image.shape, dtype=np.int16)
    for k in range(8):
        x, y = draw.integers(side // 4, side - side // 4, 2)
        size = 2 + k % 3
        image[y:y + size, x:x + size] = 250
    return np.clip(image, 0, 255).astype(np.uint8)


def configured_analysis(folder):
    features = os.path.join(folder, "features.txt")
    rule = os.path.join(folder, "rule.txt")
    # Written once per folder: threads that make their objects at the same time read them.
    with _configuration_lock:
        if not os.path.exists(rule):
            with open(features, "w") as out:
                out.write("M_AREA M_BOX_X_MIN M_BOX_Y_MAX M_CENTER_OF_GRAVITY_X M_MEAN_PIXEL M_PERIMETER\n")
            with open(rule, "w") as out:
                out.write("Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=20 CondHigh=M_NULL\n")
    analysis = vellumor.BlobAnalysis()
    analysis.select_features(features)
    analysis.select_rule(rule)
    return analysis


def network_files(folder, inputs=30, hidden=50, outputs=2, samples=1000, epochs=1):
    """A parameter file and training files for an inputs-hidden-outputs network."""
    draw = np.random.default_rng(2)
    X = draw.normal(0, 1, (samples, inputs)).astype(np.float32)
    y = (X[:, 0] > 0).astype(int)
    paths = {name: os.path.join(folder, name) for name in ("network.txt", "features.txt", "labels.txt")}
    np.savetxt(paths["features.txt"], X, fmt="%.9g")
    np.savetxt(paths["labels.txt"], y, fmt="%d")
    adc = cindrel.ADC()
    adc.num_input, adc.num_hidden, adc.num_output = inputs, hidden, outputs
    adc.learn_rate, adc.mse_goal, adc.epoch_limit = 0.3, 0.0, epochs
    adc.early_stop = adc.retrain = adc.generate_matlab_m_file = False
    adc.max_train_input_no = cindrel.required_capacity(samples * inputs, samples, outputs, hidden)
    assert adc.save(paths["network.txt"])
    return paths, X, y


def trained_network(paths):
    cindrel.seed_random(1)
    adc = cindrel.ADC()
    assert adc.train(paths["features.txt"], paths["labels.txt"], None, None, paths["network.txt"]) == 1
    return adc


def seconds_per_call(call, repetitions, least):
    """Median over repetitions of the time per call, each repetition calling for at least `least` s."""
    call()
    calls = 1
    while True:  # calls per repetition, so that one repetition lasts `least`
        start = time.perf_counter()
        for _ in range(calls):
            call()
        if time.perf_counter() - start >= least:
            break
        calls *= 2
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        for _ in range(calls):
            call()
        times.append((time.perf_counter() - start) / calls)
    return statistics.median(times)


def calls_per_second(make_work, threads, duration):
    """Calls per second of `threads` threads, each calling its own make_work() for `duration` s."""
    works = [make_work() for _ in range(threads)]
    counts = [0] * threads
    ready = threading.Barrier(threads + 1)
    stop = threading.Event()

    def loop(index):
        work = works[index]
        ready.wait()
        while not stop.is_set():
            work()
            counts[index] += 1

    pool = [threading.Thread(target=loop, args=(i,)) for i in range(threads)]
    for thread in pool:
        thread.start()
    ready.wait()
    start = time.perf_counter()
    time.sleep(duration)
    stop.set()
    for thread in pool:
        thread.join()
    return sum(counts) / (time.perf_counter() - start)


def thread_cases(folder, smoke):
    image = pattern_image(256 if smoke else 1024)
    paths, X, _ = network_files(folder)
    batch = X[:1000]
    train_folder = os.path.join(folder, "train")
    os.mkdir(train_folder)
    train_paths, _, _ = network_files(train_folder, samples=200 if smoke else 1000, epochs=2 if smoke else 20)

    image_file = os.path.join(folder, "pattern.pgm")
    with open(image_file, "wb") as out:
        out.write(b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0]) + image.tobytes())

    def run_work(source):
        def make():
            analysis = configured_analysis(folder)
            return lambda: analysis.run(source, "x", PITCH, THRESHOLD)
        return make

    trained_network(paths)  # writes the trained network into its parameter file

    def classify_work():
        adc = cindrel.ADC()
        assert adc.load(paths["network.txt"])
        return lambda: adc.classify(batch)

    counter = iter(range(1000))

    def train_work():
        own = os.path.join(train_folder, f"network-{next(counter)}.txt")
        with open(train_paths["network.txt"]) as source, open(own, "w") as copy:
            copy.write(source.read())
        adc = cindrel.ADC()
        return lambda: adc.train(train_paths["features.txt"], train_paths["labels.txt"], None, None, own)

    side = image.shape[0]
    return [
        (f"run, {side} x {side} array", run_work(image)),
        (f"run, {side} x {side} PGM file", run_work(image_file)),
        ("classify, 1000 rows, 30-50-2", classify_work),
        (f"train, {'200' if smoke else '1000'} samples, 30-50-2, {'2' if smoke else '20'} epochs", train_work),
    ]


def fresh_threads_rate(image, folder, threads, runs, rounds):
    """Runs per second of `threads` new threads at a time, each making its own object, doing
    `runs` runs and ending; `rounds` such groups one after another."""
    def work():
        analysis = configured_analysis(folder)
        for _ in range(runs):
            analysis.run(image, "x", PITCH, THRESHOLD)

    start = time.perf_counter()
    for _ in range(rounds):
        group = [threading.Thread(target=work) for _ in range(threads)]
        for thread in group:
            thread.start()
        for thread in group:
            thread.join()
    return threads * runs * rounds / (time.perf_counter() - start)


def warm_threads_rate(image, folder, threads, runs):
    """Runs per second of `threads` threads that made their objects and ran once before the clock
    starts, each doing `runs` runs: what the machine gives threads that start nothing."""
    objects = [configured_analysis(folder) for _ in range(threads)]
    ready = threading.Barrier(threads + 1)

    def work(own):
        own.run(image, "x", PITCH, THRESHOLD)
        ready.wait()
        for _ in range(runs):
            own.run(image, "x", PITCH, THRESHOLD)

    group = [threading.Thread(target=work, args=(own,)) for own in objects]
    for thread in group:
        thread.start()
    ready.wait()
    start = time.perf_counter()
    for thread in group:
        thread.join()
    return threads * runs / (time.perf_counter() - start)


def batch_rates(folder, count, threads):
    """Images per second of a Python loop on one thread, of the same loop on `threads` threads
    (each with its own object), and of one run_batch call on `threads` threads, on `count`
    arrays of 400 x 300 pixels."""
    base = pattern_image(400)[:300]
    images = [np.roll(base, k, axis=1) for k in range(count)]
    analysis = configured_analysis(folder)
    features, rule = os.path.join(folder, "features.txt"), os.path.join(folder, "rule.txt")

    def timed(call):
        start = time.perf_counter()
        call()
        return count / (time.perf_counter() - start)

    def loop(part, own):
        for image in part:
            own.run(image, "x", PITCH, THRESHOLD)

    def threaded_loop():
        parts = [images[i::threads] for i in range(threads)]
        objects = [configured_analysis(folder) for _ in range(threads)]
        group = [threading.Thread(target=loop, args=(part, own)) for part, own in zip(parts, objects)]
        for thread in group:
            thread.start()
        for thread in group:
            thread.join()

    one = timed(lambda: loop(images, analysis))
    many = timed(threaded_loop)
    # The features of every image, no analysed images kept.
    batch = timed(lambda: vellumor.run_batch(images, features, rule, "x", pitch=PITCH, threshold=THRESHOLD,
                                             threads=threads, analysed=False))
    return one, many, batch


def goal_rows(folder, smoke, pair_count):
    """(goal text, today, goal, details) of the thread goals, the median of pair_count tries."""
    side, runs, rounds = (256, 1, 1) if smoke else (2048, 3, 5)
    image = pattern_image(side)
    ratios = []
    for _ in range(pair_count):
        one = fresh_threads_rate(image, folder, 1, runs, rounds)
        ratios.append((fresh_threads_rate(image, folder, 4, runs, rounds) / one, one))
    fresh, one = sorted(ratios)[len(ratios) // 2]
    warm_runs = runs * rounds
    warm = sorted(warm_threads_rate(image, folder, 4, warm_runs) / warm_threads_rate(image, folder, 1, warm_runs)
                  for _ in range(pair_count))[pair_count // 2]
    count = 50 if smoke else 1000
    tries = sorted((batch[2] / batch[0], batch) for batch in (batch_rates(folder, count, 8) for _ in range(pair_count)))
    speedup, (loop, loop8, batch) = tries[len(tries) // 2]
    return [
        (f"four fresh threads / one, {runs} runs of {side} x {side} each", fresh, 3.0,
         f"one thread {one:.1f} runs/s; four warm threads / one {warm:.2f}"),
        (f"run_batch on 8 threads / Python loop, {count} x 400 x 300", speedup, 5.0,
         f"loop {loop:.0f}/s, loop on 8 threads {loop8:.0f}/s, batch {batch:.0f}/s"),
    ]


def overhead_cases(folder):
    """(case, ours, OpenCV or None) with a callable for each side."""
    small = pattern_image(64)
    analysis = configured_analysis(folder)
    one_pixel = np.zeros((1, 1), np.uint8)
    paths, X, y = network_files(folder)
    adc = trained_network(paths)
    row = X[:1]
    empty = X[:0]
    cases = [
        ("run, 64 x 64 array", lambda: analysis.run(small, "x", PITCH, THRESHOLD),
         opencv_run(small) if cv2 else None),
        ("only_blob_analysis, 64 x 64 array", lambda: analysis.only_blob_analysis(small, 200),
         opencv_blobs(small) if cv2 else None),
        ("classify, 1 row, 30-50-2", lambda: adc.classify(row), opencv_mlp(X, y) if cv2 else None),
        ("floor: only_blob_analysis 1 x 1 / cv2.threshold 1 x 1", lambda: analysis.only_blob_analysis(one_pixel, 1),
         (lambda: cv2.threshold(one_pixel, 1, 255, cv2.THRESH_BINARY)) if cv2 else None),
        ("floor: classify 0 rows", lambda: adc.classify(empty), None),
    ]
    return cases


def opencv_run(image):
    """The comparison, threshold and labelling with statistics written with cv2 on views."""
    p = PITCH

    def run():
        middle = image[:, p:-p]
        nearest = cv2.min(cv2.absdiff(middle, image[:, :-2 * p]), cv2.absdiff(middle, image[:, 2 * p:]))
        _, binary = cv2.threshold(nearest, THRESHOLD - 1, 255, cv2.THRESH_BINARY)
        count, labels, stats, centroids = cv2.connectedComponentsWithStats(binary, connectivity=8)
        kept = stats[1:, cv2.CC_STAT_AREA] > 20
        return count, stats[1:][kept], centroids[1:][kept]

    return run


def opencv_blobs(image):
    def blobs():
        _, binary = cv2.threshold(image, 199, 255, cv2.THRESH_BINARY)
        count, labels, stats, centroids = cv2.connectedComponentsWithStats(binary, connectivity=8)
        kept = stats[1:, cv2.CC_STAT_AREA] > 20
        return count, stats[1:][kept], centroids[1:][kept]

    return blobs


def opencv_mlp(X, y):
    """A 30-50-2 sigmoid perceptron of cv2.ml, trained one iteration; its predict on one row."""
    mlp = cv2.ml.ANN_MLP_create()
    mlp.setLayerSizes(np.array([X.shape[1], 50, 2]))
    mlp.setActivationFunction(cv2.ml.ANN_MLP_SIGMOID_SYM)
    mlp.setTrainMethod(cv2.ml.ANN_MLP_BACKPROP)
    mlp.setTermCriteria((cv2.TERM_CRITERIA_MAX_ITER, 1, 0))
    targets = np.eye(2, dtype=np.float32)[y]
    mlp.train(X, cv2.ml.ROW_SAMPLE, targets)
    row = X[:1]
    return lambda: mlp.predict(row)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="every case once, briefly: checks that it runs")
    options = parser.parse_args()
    if cv2 is not None:
        cv2.setNumThreads(1)  # one thread per call on both sides
    repetitions, least, duration, pair_count = (1, 0.001, 0.05, 1) if options.smoke else (7, 0.2, 1.0, 5)

    with tempfile.TemporaryDirectory(prefix="python-bench-") as folder:
        print(f"Python {sys.version.split()[0]}, numpy {np.__version__}, "
              f"OpenCV {cv2.__version__ if cv2 else 'not installed (python3-opencv)'}; {os.cpu_count()} cores")
        print()
        print("Threads, each with its own object (calls per second; goal: 4 threads >= 2.5 x 1 thread):")
        print(f"  {'case':44} {'1 thread':>10} {'4 threads':>10} {'speed-up':>9} {'met':>4}")
        failed = False
        for name, make_work in thread_cases(folder, options.smoke):
            # Pairs of 1-thread and 4-thread runs, so that a change of the machine's load falls on
            # both sides of a pair; the pair with the median speed-up is shown.
            pairs = []
            for _ in range(pair_count):
                one = calls_per_second(make_work, 1, duration)
                pairs.append((calls_per_second(make_work, 4, duration) / one, one))
            speedup, one = sorted(pairs)[len(pairs) // 2]
            met = speedup >= 2.5
            failed |= not met and not options.smoke
            print(f"  {name:44} {one:10.1f} {speedup * one:10.1f} {speedup:8.2f}x {'yes' if met else 'NO':>4}")
        print()
        print(f"Goals of short-lived threads and of the batch call (load before: {os.getloadavg()[0]:.1f}):")
        print(f"  {'goal':58} {'today':>7} {'goal':>7} {'met':>4}")
        for text, today, goal, details in goal_rows(folder, options.smoke, 1 if options.smoke else 3):
            met = today >= goal
            failed |= not met and not options.smoke
            print(f"  {text:58} {today:6.2f}x {goal:6.1f}x {'yes' if met else 'NO':>4}   ({details})")
        print()
        print("Call overhead on small inputs (microseconds per call; ratio = ours / OpenCV):")
        print(f"  {'case':54} {'ours':>9} {'OpenCV':>9} {'ratio':>7}")
        for name, ours, peer in overhead_cases(folder):
            ours_us = 1e6 * seconds_per_call(ours, repetitions, least)
            peer_us = 1e6 * seconds_per_call(peer, repetitions, least) if peer else None
            peer_text = f"{peer_us:9.2f}" if peer_us else f"{'-':>9}"
            ratio = f"{ours_us / peer_us:7.2f}" if peer_us else f"{'-':>7}"
            print(f"  {name:54} {ours_us:9.2f} {peer_text} {ratio}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
