"""python3 -m vellumor.inspect: the rows of vellumor-inspect --csv for a list of
images, analysed on the workers of a Dask cluster (--scheduler) or on the
threads of this machine.

    python3 -m vellumor.inspect --scheduler tcp://HOST:8786 --features F --rule R \\
        --pitch P --list LIST --csv OUT

The CSV holds the same rows as the host's: image (as the list names it), blob
(1, 2, ... in blob order; 0 for an image without a kept blob), then the listed
features. An image that cannot be analysed gets no row; it is reported on
standard error and the exit status is 1, as with the host.
"""
import argparse
import csv
import io
import os
import stat
import sys
import tempfile

from ._many import NO_BLOB, inspect_rows
from ._vellumor import _CSV_COLUMNS, _CSV_REAL_DECIMALS, FEATURES, MAX_THRESHOLD

_PROGRAM = "python3 -m vellumor.inspect"


def _arguments(argv):
    parser = argparse.ArgumentParser(prog=_PROGRAM, description=__doc__.split("\n\n")[0])
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="Dask scheduler, e.g. tcp://HOST:8786 (default: the threads of this machine)")
    parser.add_argument("--features", required=True, metavar="FILE", help="feature list file")
    parser.add_argument("--rule", required=True, metavar="FILE", help="rule file")
    parser.add_argument("--list", required=True, metavar="LIST",
                        help="white-space separated image names, relative names taken from LIST's folder")
    parser.add_argument("--direction", choices=("x", "y"), default="x", help="axis of the pattern (default x)")
    parser.add_argument("--pitch", type=float, metavar="P", help="pattern pitch in pixels along that axis")
    parser.add_argument("--no-compare", action="store_true", help="analyse the images as they are")
    parser.add_argument("--threshold", type=int, metavar="N", help=f"fixed threshold 0..{MAX_THRESHOLD} (default: automatic)")
    parser.add_argument("--csv", required=True, metavar="OUT", help="CSV file to write ('-': standard output)")
    parser.add_argument("--batch-size", type=int, metavar="N", help="images per task (default: automatic)")
    arguments = parser.parse_args(argv)
    if arguments.no_compare == (arguments.pitch is not None):
        parser.error("give --pitch P, or --no-compare")
    if arguments.threshold is not None and not 0 <= arguments.threshold <= MAX_THRESHOLD:
        parser.error(f"--threshold expects a whole number 0..{MAX_THRESHOLD}, not {arguments.threshold}")
    return arguments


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
    """inspect_rows' rows as the rows of the host's CSV (header first), and the images that
    could not be analysed with the reason."""
    table = [[*_CSV_COLUMNS, *feature_names]]
    failures = []
    for position, blob, values, error in rows:
        if error is not None:
            failures.append((names[position], error))
        elif blob == NO_BLOB:
            table.append([names[position], str(NO_BLOB), *([""] * len(feature_names))])
        else:
            table.append([names[position], str(blob),
                          *(_value_text(name, value) for name, value in zip(feature_names, values))])
    return table, failures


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
    try:
        config, rows = inspect_rows(paths, arguments.features, arguments.rule, arguments.direction,
                                    None if arguments.no_compare else arguments.pitch, arguments.threshold,
                                    client=client, batch_size=arguments.batch_size)
    finally:
        if client is not None:
            client.close()
    table, failures = host_rows(names, config.names, rows)
    return _csv_text(table), failures, len(names)


def main(argv=None):
    arguments = _arguments(argv)
    try:
        text, failures, count = _inspect(arguments)
        if arguments.csv == "-":
            sys.stdout.write(text)
            sys.stdout.flush()
        else:
            _write_whole(arguments.csv, text)
    except (OSError, ValueError, TypeError, RuntimeError) as error:
        print(f"{_PROGRAM}: error: {error}", file=sys.stderr)
        return 1
    for image, error in failures:
        print(f"{_PROGRAM}: error: image \"{image}\": {error}", file=sys.stderr)
    if failures:
        print(f"{_PROGRAM}: error: {len(failures)} of {count} images could not be analysed",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
