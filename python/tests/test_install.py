"""The installed layout: `cmake --install` puts both packages under
<prefix>/lib/python3/dist-packages, and that folder alone on PYTHONPATH imports
them, finding the installed libraries without LD_LIBRARY_PATH."""
import os
import subprocess
import sys

import pytest

CHECK = """
import numpy as np, pathlib, sys, cindrel, vellumor
for package in (vellumor, cindrel):
    assert pathlib.Path(package.__file__).is_relative_to(sys.argv[1]), package.__file__
analysis = vellumor.BlobAnalysis()
image = np.zeros((8, 8), np.uint8)
image[2:4, 2:5] = 255
assert analysis.only_blob_analysis(image, threshold=128).analysed.sum() == 6 * 255
assert cindrel.ADC().load(sys.argv[1] + "/missing.txt") is False
print("installed packages import")
"""


def test_installed_prefix_imports_both_packages(tmp_path):
    build, cmake = os.environ.get("VELLUMOR_BUILD"), os.environ.get("VELLUMOR_CMAKE", "cmake")
    if not build:
        pytest.skip("VELLUMOR_BUILD names no build folder")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", build, "--prefix", str(prefix)], check=True, capture_output=True)
    packages = prefix / "lib" / "python3" / "dist-packages"
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(packages)
    done = subprocess.run([sys.executable, "-c", CHECK, str(packages)], cwd=tmp_path, env=environment,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "installed packages import" in done.stdout
