"""The installed layout: `cmake --install` puts both packages, their stubs and
their metadata into the interpreter's own folder for packages under the prefix,
and that folder alone on PYTHONPATH imports them, finding the installed
libraries without LD_LIBRARY_PATH."""
import os
import pathlib
import subprocess
import sys
import sysconfig

import pytest

CHECK = """
import importlib.metadata, numpy as np, pathlib, sys, cindrel, vellumor
for package in (vellumor, cindrel):
    assert pathlib.Path(package.__file__).is_relative_to(sys.argv[1]), package.__file__
    assert importlib.metadata.version(package.__name__) == package.__version__
    assert importlib.metadata.metadata(package.__name__)["Summary"]
analysis = vellumor.BlobAnalysis()
image = np.zeros((8, 8), np.uint8)
image[2:4, 2:5] = 255
assert analysis.only_blob_analysis(image, threshold=128).analysed.sum() == 6 * 255
assert cindrel.ADC().load(sys.argv[1] + "/missing.txt") is False
print("installed packages import")
"""


def default_path():
    """sys.path of a fresh interpreter that no environment variable or user folder changes."""
    done = subprocess.run([sys.executable, "-I", "-c", "import sys; print('\\n'.join(sys.path))"],
                          capture_output=True, text=True, check=True)
    return done.stdout.split()


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The folder under a fresh prefix that holds the installed packages."""
    build, cmake = os.environ.get("VELLUMOR_BUILD"), os.environ.get("VELLUMOR_CMAKE", "cmake")
    if not build:
        pytest.skip("VELLUMOR_BUILD names no build folder")
    prefix = tmp_path_factory.mktemp("install") / "prefix"
    subprocess.run([cmake, "--install", build, "--prefix", str(prefix)], check=True, capture_output=True)
    [init] = prefix.rglob("vellumor/__init__.py")
    return prefix, init.parent.parent


def test_the_packages_go_where_the_interpreter_looks_under_its_prefix(installed):
    prefix, folder = installed
    # Installed under the prefix the interpreter installs packages into (/usr/local for
    # Debian's python3), the folder is one the interpreter searches.
    under_own_prefix = pathlib.Path(sysconfig.get_path("data")) / folder.relative_to(prefix)
    assert str(under_own_prefix) in default_path()
    for package in ("vellumor", "cindrel"):
        assert (folder / package / "py.typed").is_file()
        assert (folder / package / "__init__.pyi").is_file()
        assert (folder / package / f"_{package}.pyi").is_file()


def test_a_fresh_interpreter_imports_both_packages_with_their_metadata(installed, tmp_path):
    _, folder = installed
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(folder)
    done = subprocess.run([sys.executable, "-c", CHECK, str(folder)], cwd=tmp_path, env=environment,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "installed packages import" in done.stdout
