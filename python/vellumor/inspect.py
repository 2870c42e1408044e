"""python3 -m vellumor.inspect: the rows of vellumor-inspect --csv for a list of
images, analysed on the workers of a Dask cluster (--scheduler) or on the
threads of this machine.

    python3 -m vellumor.inspect --scheduler tcp://HOST:8786 --features F --rule R \\
        --config part.cfg --list LIST --csv OUT

The CSV holds the same lines as the host's: the settings record, then image (as
the list names it), blob (1, 2, ... in blob order; 0 for an image without a kept
blob), the listed features, threshold and warning. An image that cannot be
analysed gets no row; it is reported on standard error and the exit status is 1,
as with the host. A warning is also printed on standard error.
"""
import argparse
import csv
import io
import os
import stat
import sys
import tempfile

from ._many import AUTO, FROM_CONFIG, NO_BLOB, inspect_rows
from ._vellumor import (_CSV_COLUMNS, _CSV_NOTE_COLUMNS, _CSV_REAL_DECIMALS, _CSV_SETTINGS_PREFIX, FEATURES,
                        MAX_THRESHOLD, __version__)

_PROGRAM = "python3 -m vellumor.inspect"


def _arguments(argv):
    parser = argparse.ArgumentParser(prog=_PROGRAM, description=__doc__.split("\n\n")[0])
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="Dask scheduler, e.g. tcp://HOST:8786 (default: the threads of this machine)")
    parser.add_argument("--features", required=True, metavar="FILE", help="feature list file")
    parser.add_argument("--rule", required=True, metavar="FILE", help="rule file")
    parser.add_argument("--list", required=True, metavar="LIST",
                        help="white-space separated image names, relative names taken from LIST's folder")
    parser.add_argument("--direction", choices=("x", "y"), help="axis of the pattern (default x, or the calibration's)")
    parser.add_argument("--pitch", type=float, metavar="P", help="pattern pitch in pixels along that axis")
    parser.add_argument("--no-compare", action="store_true", help="analyse the images as they are")
    parser.add_argument("--config", metavar="FILE",
                        help="direction, pitch, threshold (and region, mask) from a calibration file; "
                             "options given as well take precedence")
    parser.add_argument("--threshold", type=int, metavar="N", help=f"fixed threshold 0..{MAX_THRESHOLD}")
    parser.add_argument("--auto-threshold", action="store_true",
                        help="the automatic threshold (one of --threshold, --config, --auto-threshold is needed)")
    parser.add_argument("--region", metavar="X,Y,W,H", help="analyse only this rectangle of every image")
    parser.add_argument("--mask", metavar="FILE", help="don't-care mask: pixels that are 0 in FILE are ignored")
    parser.add_argument("--csv", required=True, metavar="OUT", help="CSV file to write ('-': standard output)")
    parser.add_argument("--batch-size", type=int, metavar="N", help="images per task (default: automatic)")
    arguments = parser.parse_args(argv)
    if arguments.no_compare and arguments.config:
        parser.error("--config has no effect with --no-compare")
    if arguments.no_compare == (arguments.pitch is not None) and not arguments.config:
        parser.error("give --pitch P, --config FILE, or --no-compare")
    if arguments.threshold is not None and not 0 <= arguments.threshold <= MAX_THRESHOLD:
        parser.error(f"--threshold expects a whole number 0..{MAX_THRESHOLD}, not {arguments.threshold}")
    if arguments.threshold is not None and arguments.auto_threshold:
        parser.error("--threshold and --auto-threshold exclude each other")
    if arguments.threshold is None and not arguments.auto_threshold and not arguments.config:
        parser.error("choose the threshold: --threshold N, --config FILE or --auto-threshold")
    if arguments.region is not None:
        arguments.region = _region(parser, arguments.region)
    return arguments


def _region(parser, text):
    try:
        values = tuple(int(part) for part in text.split(","))
    except ValueError:
        values = ()
    if len(values) != 4 or values[0] < 0 or values[1] < 0 or values[2] < 1 or values[3] < 1:
        parser.error(f"--region expects X,Y,WIDTH,HEIGHT in whole pixels, not \"{text}\"")
    return values


def _listed_images(list_file):
    """The names of the list and the paths they stand for, as the host reads them."""
    with open(list_file, encoding="utf-8", errors="surrogateescape") as file:
        names = file.read().split()
    folder = os.path.dirname(list_file)
    return names, [name if os.path.isabs(name) else os.path.normpath(os.path.join(folder, name)) for name in names]


def _value_text(name, value):
    if FEATURES[name] is int:
        return str(int(value))
    return f"{float(value):.{_CSV_REAL_DECIMALS}f}"


def host_rows(names, feature_names, rows):
    """inspect_rows' rows as the rows of the host's CSV (header first), the images that could
    not be analysed with the reason, and the images with a warning."""
    table = [[*_CSV_COLUMNS, *feature_names, *_CSV_NOTE_COLUMNS]]
    failures = []
    warnings = []
    for position, blob, values, error, threshold, warning in rows:
        if error is not None:
            failures.append((names[position], error))
            continue
        if warning is not None and blob <= 1:
            warnings.append((names[position], warning, threshold))
        number = str(blob)
        texts = [""] * len(feature_names) if blob == NO_BLOB else \
            [_value_text(name, value) for name, value in zip(feature_names, values)]
        table.append([names[position], number, *texts, str(threshold), warning or ""])
    return table, failures, warnings


def settings_record(config, arguments):
    """The host's first CSV line: the version and the settings of the run."""
    compared = config.pitch is not None
    region = ",".join(str(value) for value in config.region) if config.region is not None else "none"
    return (f"{_CSV_SETTINGS_PREFIX}{__version__} direction={config.direction if compared else 'none'} "
            f"pitch={format(config.pitch, '.9g') if compared else 'none'} "
            f"threshold={'auto' if config.threshold is None else config.threshold} region={region} "
            f"mask={config.mask_name or 'none'} features={arguments.features} rule={arguments.rule}\n")


def _warning_text(image, warning, threshold):
    if warning == "threshold<=0":
        return f"image \"{image}\": the automatic threshold is {threshold}, every pixel at or above it is a blob pixel"
    return f"image \"{image}\": a kept blob covers most of the inspected area"


def read_inspect_csv(path):
    """A CSV of vellumor-inspect (or of this command) as a pandas DataFrame, its settings record
    skipped and kept as frame.attrs["settings"] (a dict: version, direction, pitch, threshold,
    region, mask, features, rule; empty for a CSV of earlier versions without one)."""
    import pandas as pd

    with open(path, encoding="utf-8", newline="") as file:
        first = file.readline()
        settings = {}
        if first.startswith(_CSV_SETTINGS_PREFIX):
            words = first[len(_CSV_SETTINGS_PREFIX):].split()
            settings = dict(word.split("=", 1) for word in words[1:] if "=" in word)
            settings["version"] = words[0] if words else ""
        else:
            file.seek(0)
        frame = pd.read_csv(file, keep_default_na=False, na_values=[""])
    frame.attrs["settings"] = settings
    return frame


def _csv_text(rows):
    out = io.StringIO()
    csv.writer(out, lineterminator="\n").writerows(rows)
    return out.getvalue()


def _new_file_mode():
    """The mode a new file gets from the user's umask (0666 less the umask), as the C++ hosts
    create theirs."""
    umask = os.umask(0o022)
    os.umask(umask)
    return 0o666 & ~umask


def _write_whole(path, text):
    """Writes the file under a temporary name beside it and renames it over it, so that it is
    never seen half-written. A link is followed (the link stays, the file it names is replaced);
    an existing file keeps its mode, a new one gets the umask's."""
    target = os.path.realpath(path)
    folder = os.path.dirname(target)
    try:
        mode = stat.S_IMODE(os.stat(target).st_mode)
    except FileNotFoundError:
        mode = _new_file_mode()
    handle, temporary = tempfile.mkstemp(prefix=".vellumor-inspect-", suffix=".csv", dir=folder)
    try:
        os.fchmod(handle, mode)
        with os.fdopen(handle, "w", encoding="utf-8", newline="") as file:
            file.write(text)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
    directory = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(directory)
    finally:
        os.close(directory)


def _inspect(arguments):
    """The CSV text, the failures and the number of images of the inspection the arguments ask for."""
    names, paths = _listed_images(arguments.list)
    if not names:
        raise ValueError(f"image list file \"{arguments.list}\" names no image")
    client = None
    if arguments.scheduler:
        from dask.distributed import Client
        client = Client(arguments.scheduler)
    threshold = AUTO if arguments.auto_threshold else arguments.threshold
    if threshold is None:
        threshold = FROM_CONFIG
    pitch = None if arguments.no_compare else arguments.pitch
    if pitch is None and not arguments.no_compare:
        pitch = FROM_CONFIG
    try:
        config, rows = inspect_rows(paths, arguments.features, arguments.rule, arguments.direction, pitch, threshold,
                                    client=client, batch_size=arguments.batch_size, config=arguments.config,
                                    region=arguments.region, mask=arguments.mask)
    finally:
        if client is not None:
            client.close()
    table, failures, warnings = host_rows(names, config.names, rows)
    return settings_record(config, arguments) + _csv_text(table), failures, warnings, len(names)


def main(argv=None):
    arguments = _arguments(argv)
    try:
        text, failures, warnings, count = _inspect(arguments)
        if arguments.csv == "-":
            sys.stdout.write(text)
            sys.stdout.flush()
        else:
            _write_whole(arguments.csv, text)
    except (OSError, ValueError, TypeError, RuntimeError) as error:
        print(f"{_PROGRAM}: error: {error}", file=sys.stderr)
        return 1
    for image, warning, threshold in warnings:
        print(f"{_PROGRAM}: warning: {_warning_text(image, warning, threshold)}", file=sys.stderr)
    for image, error in failures:
        print(f"{_PROGRAM}: error: image \"{image}\": {error}", file=sys.stderr)
    if failures:
        print(f"{_PROGRAM}: error: {len(failures)} of {count} images could not be analysed",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
