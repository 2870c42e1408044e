"""Many images and many vectors at once: inspect_many and classify_many on the
threads here and on a real Dask cluster on this machine, started as a user
starts one (a dask-scheduler and dask-worker processes), with the rows of the
inspect host; and a worker killed while it works, after which every image
still has its rows."""
import csv
import io
import os
import pathlib
import signal
import stat
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import cindrel
import vellumor
from vellumor.inspect import host_rows

distributed = pytest.importorskip("distributed")
pd = pytest.importorskip("pandas")

PANELS = [("x16", "x", 16), ("y12.5", "y", 12.5)]
THRESHOLD = 14


def listed(data, panel):
    names = (data / f"images-{panel}.txt").read_text().split()
    return names, [data / name for name in names]


def host_csv(host, data, panel, direction, pitch, listing=None):
    return host("vellumor-inspect", "--features", data / "features.txt", "--rule", data / "rule.txt",
                "--direction", direction, "--pitch", pitch, "--threshold", THRESHOLD, "--csv", "--jobs", 1,
                "--list", listing or data / f"images-{panel}.txt")


def inspect(images, data, direction, pitch, **where):
    return vellumor.inspect_many(images, data / "features.txt", data / "rule.txt", direction=direction,
                                 pitch=pitch, threshold=THRESHOLD, **where)


def without_record(text):
    """The host's CSV without its first line, the settings record."""
    assert text.startswith("# vellumor ")
    return text.split("\n", 1)[1]


def as_host_csv(frame, names):
    """The frame's rows in the host's CSV, through the rows the command line prints."""
    rows = []
    features = [c for c in frame.columns if c not in ("image", "blob", "threshold", "warning", "error")]
    position = {image: i for i, image in enumerate(frame["image"].unique())}
    for record in frame.to_dict("records"):
        values = None if record["blob"] == 0 else [record[f] for f in features]
        rows.append((position[record["image"]], record["blob"], values, record["error"], record["threshold"],
                     record["warning"]))
    table, failures, _ = host_rows(names, features, rows)
    out = io.StringIO()
    csv.writer(out, lineterminator="\n").writerows(table)
    return out.getvalue(), failures


class Cluster:
    """A dask-scheduler and dask-worker processes on 127.0.0.1, each worker without a nanny
    (a killed worker stays dead) and named w0, w1, ..."""

    def __init__(self, folder, workers, threads, environments=None):
        self.folder = folder
        self.scheduler_file = folder / "scheduler.json"
        self.processes = {}
        run = [sys.executable, "-m"]
        self.scheduler = self._start(run + ["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                                            "--no-dashboard", "--scheduler-file", str(self.scheduler_file)], "scheduler")
        for number in range(workers):
            name = f"w{number}"
            self.processes[name] = self._start(
                run + ["distributed.cli.dask_worker", "--scheduler-file", str(self.scheduler_file), "--name", name,
                       "--nthreads", str(threads), "--no-nanny", "--no-dashboard", "--host", "127.0.0.1",
                       "--local-directory", str(folder / name)], name, (environments or {}).get(name))
        deadline = time.monotonic() + 60
        while not self.scheduler_file.exists():
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.1)
        self.client = distributed.Client(scheduler_file=str(self.scheduler_file), timeout=60)
        self.client.wait_for_workers(workers, timeout=60)
        self.address = self.client.scheduler.address

    def _start(self, command, name, environment=None):
        # The workers run in a folder of their own: every path they get must stand on its own.
        (self.folder / name).mkdir(exist_ok=True)
        log = open(self.folder / f"{name}.log", "w")
        return subprocess.Popen(command, cwd=self.folder / name, stdout=log, stderr=subprocess.STDOUT, env=environment)

    def worker_address(self, name):
        for address, info in self.client.scheduler_info()["workers"].items():
            if info["name"] == name:
                return address
        return None

    def close(self):
        self.client.close()
        for process in [*self.processes.values(), self.scheduler]:
            if process.poll() is None:
                process.terminate()
        for process in [*self.processes.values(), self.scheduler]:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    made = Cluster(tmp_path_factory.mktemp("cluster"), workers=3, threads=2)
    yield made
    made.close()


@pytest.mark.parametrize("panel, direction, pitch", PANELS)
def test_threads_here_give_the_rows_of_the_host(data, host, panel, direction, pitch):
    names, images = listed(data, panel)
    frame = inspect(images, data, direction, pitch, threads=4, batch_size=3)
    assert list(frame.columns[:2]) == ["image", "blob"] and frame.columns[-1] == "error"
    assert frame["error"].isna().all()
    text, failures = as_host_csv(frame, names)
    assert failures == []
    assert text == without_record(host_csv(host, data, panel, direction, pitch))


FIRST_USE_FROM_THREADS = """
import sys, threading
import vellumor
barrier = threading.Barrier(16)
def work():
    analysis = vellumor.BlobAnalysis()
    barrier.wait()
    analysis.only_blob_analysis(sys.argv[1], threshold=1)
threads = [threading.Thread(target=work) for _ in range(16)]
for thread in threads: thread.start()
for thread in threads: thread.join()
print("done")
"""


def test_a_fresh_process_may_start_with_many_threads_at_once(data):
    # The first runs of a process, from the threads of inspect_many's pool, once hung for good.
    done = subprocess.run([sys.executable, "-c", FIRST_USE_FROM_THREADS, data / "x16" / "x16-000.png"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout == "done\n", done.stderr


def test_an_image_that_cannot_be_analysed_gets_an_error_row_and_the_others_their_rows(data, tmp_path):
    names, images = listed(data, "x16")
    (tmp_path / "text.png").write_text("not an image\n")
    mixed = images[:5] + [tmp_path / "gone.png", tmp_path / "text.png"] + images[5:10]
    frame = inspect(mixed, data, "x", 16, threads=3, batch_size=2)
    clean = inspect(images[:10], data, "x", 16, threads=1)
    bad = frame[frame["error"].notna()]
    assert bad["image"].tolist() == [str(tmp_path / "gone.png"), str(tmp_path / "text.png")]
    assert bad["blob"].tolist() == [0, 0]
    assert bad.drop(columns=["image", "blob", "error"]).isna().all().all()
    pd.testing.assert_frame_equal(frame[frame["error"].isna()].reset_index(drop=True), clean)


def test_pitch_must_be_given_and_bad_settings_are_refused_before_any_work(data):
    with pytest.raises(TypeError, match="pitch"):
        vellumor.inspect_many([], data / "features.txt", data / "rule.txt")
    with pytest.raises(ValueError, match="direction"):
        vellumor.inspect_many([], data / "features.txt", data / "rule.txt", direction="z", pitch=16)
    with pytest.raises(ValueError, match="threshold"):
        vellumor.inspect_many([], data / "features.txt", data / "rule.txt", pitch=16, threshold=300)
    for silent in ({}, {"threshold": None}):
        with pytest.raises(ValueError, match='choose the threshold: threshold=N .*"auto" or config='):
            vellumor.inspect_many([], data / "features.txt", data / "rule.txt", pitch=16, **silent)


def test_the_threshold_is_explicit_and_recorded_in_every_row(data, host, tmp_path):
    names, images = listed(data, "x16")
    automatic = vellumor.inspect_many(images[:4], data / "features.txt", data / "rule.txt", pitch=16,
                                      threshold="auto", threads=1)
    analysis = vellumor.BlobAnalysis()
    analysis.select_features(data / "features.txt")
    analysis.select_rule(data / "rule.txt")
    for image, level in zip(images[:4], automatic.groupby("image", sort=False)["threshold"].first()):
        assert level == analysis.run(image, "x", 16).threshold
    # A calibration, as an object or as its file, gives direction, pitch and threshold.
    references = (data / "references" / "x16.txt").read_text().split()
    settings = vellumor.calibrate([data / "references" / name for name in references[:4]], data / "features.txt",
                                  data / "rule.txt")
    config = tmp_path / "x16.cfg"
    config.write_text(f"direction={settings.direction}\npitch={settings.pitch:g}\nthreshold={settings.threshold}\n")
    by_object = vellumor.inspect_many(images[:4], data / "features.txt", data / "rule.txt", config=settings, threads=1)
    by_file = vellumor.inspect_many(images[:4], data / "features.txt", data / "rule.txt", config=config, threads=1)
    pd.testing.assert_frame_equal(by_object, by_file)
    assert set(by_object["threshold"]) == {settings.threshold}
    out = tmp_path / "rows.csv"
    done = subprocess.run([sys.executable, "-m", "vellumor.inspect", "--features", data / "features.txt",
                           "--rule", data / "rule.txt", "--config", config, "--list", data / "images-x16.txt",
                           "--csv", out], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert out.read_text() == host("vellumor-inspect", "--features", data / "features.txt", "--rule",
                                   data / "rule.txt", "--config", config, "--csv", "--jobs", 1, "--list",
                                   data / "images-x16.txt")
    done = subprocess.run([sys.executable, "-m", "vellumor.inspect", "--features", data / "features.txt",
                           "--rule", data / "rule.txt", "--pitch", "16", "--list", data / "images-x16.txt",
                           "--csv", out], capture_output=True, text=True)
    assert done.returncode == 2 and "choose the threshold" in done.stderr


def test_arrays_and_paths_mixed_give_the_rows_of_their_files(data):
    cv2 = pytest.importorskip("cv2")
    _, images = listed(data, "x16")
    paths = images[:6]
    mixed = [cv2.imread(str(path), cv2.IMREAD_UNCHANGED) if i % 2 else path for i, path in enumerate(paths)]
    frame, files = inspect(mixed, data, "x", 16, threads=3), inspect(paths, data, "x", 16, threads=3)
    arrays = frame["image"].str.startswith("<array ")
    assert frame.loc[arrays, "image"].unique().tolist() == ["<array 1>", "<array 3>", "<array 5>"]
    pd.testing.assert_frame_equal(frame.drop(columns="image"), files.drop(columns="image"))


def test_workers_without_the_package_are_named_before_any_task_is_sent(data, tmp_path):
    # w1 finds a package of that name that cannot be imported, whatever the machine has installed.
    shadow = tmp_path / "shadow"
    for package in ("vellumor", "cindrel"):
        (shadow / package).mkdir(parents=True)
        (shadow / package / "__init__.py").write_text("raise ImportError('not installed on this worker')\n")
    lacking = dict(os.environ, PYTHONPATH=str(shadow))
    (tmp_path / "cluster").mkdir()
    from conftest import parameter_file
    network = tmp_path / "network.txt"
    parameter_file(network, inputs=2, outputs=2)
    cluster = Cluster(tmp_path / "cluster", workers=2, threads=1, environments={"w1": lacking})
    try:
        missing = cluster.worker_address("w1")
        for call in (lambda: inspect(listed(data, "x16")[1][:2], data, "x", 16, client=cluster.client),
                     lambda: cindrel.classify_many(network, np.zeros((3, 2), np.float32), client=cluster.client)):
            with pytest.raises(RuntimeError, match=f"cannot import .* on 1 of 2 workers: {missing} .*No task was sent"):
                call()
    finally:
        cluster.close()


@pytest.mark.parametrize("panel, direction, pitch", PANELS)
def test_the_cluster_gives_the_table_of_the_threads_here(cluster, data, panel, direction, pitch):
    _, images = listed(data, panel)
    here = inspect(images, data, direction, pitch, threads=1)
    there = inspect(images, data, direction, pitch, client=cluster.client, batch_size=7)
    pd.testing.assert_frame_equal(there, here)


def test_the_command_line_on_the_cluster_writes_the_csv_of_the_host(cluster, data, host, tmp_path):
    out = tmp_path / "rows.csv"
    done = subprocess.run([sys.executable, "-m", "vellumor.inspect", "--scheduler", cluster.address,
                           "--features", data / "features.txt", "--rule", data / "rule.txt", "--direction", "y",
                           "--pitch", "12.5", "--threshold", str(THRESHOLD), "--list", data / "images-y12.5.txt",
                           "--csv", out], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert out.read_text() == host_csv(host, data, "y12.5", "y", 12.5)


def test_the_command_line_reports_an_image_it_cannot_analyse_and_writes_the_others(data, tmp_path):
    names = (data / "images-x16.txt").read_text().split()[:4]
    listing = tmp_path / "list.txt"
    listing.write_text(" ".join(str(data / name) for name in names[:2]) + " gone.png " +
                       " ".join(str(data / name) for name in names[2:]) + "\n")
    out = tmp_path / "rows.csv"
    done = subprocess.run([sys.executable, "-m", "vellumor.inspect", "--features", data / "features.txt",
                           "--rule", data / "rule.txt", "--pitch", "16", "--threshold", "14", "--list", listing,
                           "--csv", out], capture_output=True, text=True)
    assert done.returncode == 1
    assert "image \"gone.png\"" in done.stderr and "1 of 5 images could not be analysed" in done.stderr
    rows = list(csv.DictReader(io.StringIO(without_record(out.read_text()))))
    assert [row["image"] for row in rows if row["blob"] in ("0", "1")] == [str(data / n) for n in names]


def test_the_command_line_writes_its_csv_with_the_umask_and_through_a_link(data, tmp_path):
    """The CSV was made with mode 0600 whatever the umask, and a --csv link was replaced by a file."""
    listing = tmp_path / "list.txt"
    listing.write_text(str(data / (data / "images-x16.txt").read_text().split()[0]) + "\n")
    (tmp_path / "real").mkdir()
    (tmp_path / "real" / "rows.csv").write_text("old\n")
    (tmp_path / "link.csv").symlink_to(tmp_path / "real" / "rows.csv")
    for out in (tmp_path / "new.csv", tmp_path / "link.csv"):
        done = subprocess.run([sys.executable, "-m", "vellumor.inspect", "--features", data / "features.txt",
                               "--rule", data / "rule.txt", "--pitch", "16", "--threshold", str(THRESHOLD),
                               "--list", listing, "--csv", out],
                              capture_output=True, text=True, preexec_fn=lambda: os.umask(0o027))
        assert done.returncode == 0, done.stderr
    assert stat.S_IMODE((tmp_path / "new.csv").stat().st_mode) == 0o640
    assert (tmp_path / "link.csv").is_symlink()
    assert (tmp_path / "real" / "rows.csv").read_text() == (tmp_path / "new.csv").read_text()
    assert sorted(p.name for p in (tmp_path / "real").iterdir()) == ["rows.csv"]


def test_classify_many_on_the_cluster_gives_the_classes_of_one_call(cluster, tmp_path):
    from conftest import separable_samples

    X, y = separable_samples(rows_per_class=30, classes=3, inputs=4)
    model = cindrel.Classifier(hidden=6, epochs=300, seed=3).fit(X, y)
    network = tmp_path / "network.txt"
    assert model.network_.save(network)
    rows = np.random.default_rng(7).uniform(X.min(), X.max(), (20000, X.shape[1])).astype(np.float32)
    one_call = model.network_.classify(rows)
    assert len(np.unique(one_call)) > 1
    np.testing.assert_array_equal(cindrel.classify_many(network, rows, client=cluster.client, chunk_rows=777),
                                  one_call)
    np.testing.assert_array_equal(cindrel.classify_many(network, rows, threads=3), one_call)


def write_pgm(path, image):
    path.write_bytes(b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0]) + image.tobytes())


def big_panels(folder, count, side=2048, pitch=16):
    """Panels of side x side pixels with a grid of pitch 16 along x and a few defects each."""
    draw = np.random.default_rng(11)
    paths = []
    for number in range(count):
        image = np.full((side, side), 40, np.uint8)
        for x in range(3, side, pitch):
            image[:, x:x + 10] = 200
        for _ in range(5):
            x, y = draw.integers(0, side - 8, 2)
            image[y:y + 6, x:x + 5] = 255
        paths.append(folder / f"panel{number}.pgm")
        write_pgm(paths[-1], image)
    return paths


def inspect_killing_worker(cluster, name, images, data):
    """Runs inspect_many on the cluster and kills worker name (SIGKILL) once it works; returns the
    outcome: {"frame": ...} or {"error": ...}."""
    outcome = {}

    def run():
        try:
            outcome["frame"] = inspect(images, data, "x", 16, client=cluster.client, batch_size=2)
        except Exception as error:  # reported by the caller, on the test's thread
            outcome["error"] = error

    runner = threading.Thread(target=run)
    runner.start()
    victim = cluster.worker_address(name)
    deadline = time.monotonic() + 60
    while not cluster.client.processing([victim]).get(victim):
        assert runner.is_alive(), "the run ended before the worker got work"
        assert time.monotonic() < deadline
        time.sleep(0.005)
    cluster.processes[name].send_signal(signal.SIGKILL)
    runner.join(timeout=120)
    assert not runner.is_alive(), "the call still waits"
    return outcome


def test_a_worker_killed_while_it_works_loses_no_image(data, tmp_path):
    panels = big_panels(tmp_path, 4)
    images = [panels[i % len(panels)] for i in range(300)]
    expected = inspect(images, data, "x", 16, threads=4)
    cluster = Cluster(tmp_path, workers=3, threads=1)
    try:
        victim = cluster.worker_address("w1")
        outcome = inspect_killing_worker(cluster, "w1", images, data)
        assert cluster.processes["w1"].wait(timeout=10) == -signal.SIGKILL
        assert "error" not in outcome, outcome.get("error")
        assert victim not in cluster.client.scheduler_info()["workers"]
        pd.testing.assert_frame_equal(outcome["frame"], expected)
    finally:
        cluster.close()


def test_an_image_without_answer_in_time_gets_an_error_row_and_the_call_returns(data, monkeypatch):
    _, images = listed(data, "x16")
    images = images[:4]
    slow = os.path.abspath(images[1])
    release = threading.Event()
    analyse = vellumor._many._rows_of

    def rows_of(analysis, config, image):
        if image == slow:
            release.wait(60)
        return analyse(analysis, config, image)

    monkeypatch.setattr(vellumor._many, "_rows_of", rows_of)
    try:
        frame = inspect(images, data, "x", 16, threads=2, batch_size=1, timeout=0.5)
    finally:
        release.set()
    errors = frame.groupby("image")["error"].first()
    assert "no answer within 0.5 s per image" in errors[str(images[1])]
    assert errors.drop(str(images[1])).isna().all()


@pytest.mark.parametrize("timeout", [0, -1.0, float("nan"), True, "1"])
def test_a_timeout_that_is_not_a_positive_number_is_refused(data, timeout):
    with pytest.raises(ValueError, match="timeout must be"):
        vellumor.inspect_many([data / "x16" / "x16-000.png"], data / "features.txt", data / "rule.txt", pitch=16,
                              threshold=THRESHOLD, timeout=timeout)


def test_a_cluster_whose_workers_died_is_reported(data, tmp_path, monkeypatch):
    """A call whose only worker died while it worked waited forever."""
    monkeypatch.setattr(vellumor._many, "_NO_WORKER_SECONDS", 1.0)
    panels = big_panels(tmp_path, 2)
    images = [panels[i % len(panels)] for i in range(200)]
    cluster = Cluster(tmp_path, workers=1, threads=1)
    try:
        outcome = inspect_killing_worker(cluster, "w0", images, data)
        assert isinstance(outcome.get("error"), RuntimeError) and "worker pool died" in str(outcome["error"])
    finally:
        cluster.close()