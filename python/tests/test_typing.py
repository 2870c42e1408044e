"""The packages' signatures as help(), inspect.signature and type checkers see
them: required arguments required, defaults as values, types named, and stubs
that agree with the modules at run time."""
import importlib.util
import inspect
import os
import pathlib
import pydoc
import subprocess
import sys

import pytest

import cindrel
import vellumor
from conftest import REPOSITORY

PYTHON = REPOSITORY / "python"
EMPTY = inspect.Parameter.empty


def parameters(function):
    return [(p.name, p.kind.name, p.default) for p in inspect.signature(function).parameters.values()]


@pytest.mark.parametrize("function, expected", [
    (vellumor.BlobAnalysis().run, [("image", "POSITIONAL_OR_KEYWORD", EMPTY), ("direction", "POSITIONAL_OR_KEYWORD", EMPTY),
                                   ("pitch", "POSITIONAL_OR_KEYWORD", EMPTY), ("threshold", "POSITIONAL_OR_KEYWORD", None),
                                   ("group", "POSITIONAL_OR_KEYWORD", 0.0), ("repeats", "KEYWORD_ONLY", 1),
                                   ("interpolation", "KEYWORD_ONLY", "bilinear"), ("cross_offset", "KEYWORD_ONLY", 0.0),
                                   ("pitch2", "KEYWORD_ONLY", 0.0), ("cross_offset2", "KEYWORD_ONLY", 0.0),
                                   ("combine", "KEYWORD_ONLY", "neighbours"), ("region", "KEYWORD_ONLY", None),
                                   ("mask", "KEYWORD_ONLY", None)]),
    (vellumor.BlobAnalysis().only_blob_analysis, [("image", "POSITIONAL_OR_KEYWORD", EMPTY),
                                                  ("threshold", "POSITIONAL_OR_KEYWORD", None),
                                                  ("group", "POSITIONAL_OR_KEYWORD", 0.0),
                                                  ("region", "KEYWORD_ONLY", None),
                                                  ("mask", "KEYWORD_ONLY", None)]),
    (vellumor.estimate_pitch, [("image", "POSITIONAL_OR_KEYWORD", EMPTY), ("direction", "POSITIONAL_OR_KEYWORD", "x"),
                               ("region", "POSITIONAL_OR_KEYWORD", None), ("mask", "POSITIONAL_OR_KEYWORD", None)]),
    (vellumor.BlobAnalysis, []),
    (cindrel.ADC().classify, [("X", "POSITIONAL_OR_KEYWORD", EMPTY), ("reject", "POSITIONAL_OR_KEYWORD", None)]),
    (cindrel.required_capacity, [(name, "POSITIONAL_OR_KEYWORD", EMPTY)
                                 for name in ("value_count", "sample_count", "num_output", "num_hidden")]),
])
def test_signatures_show_required_arguments_and_default_values(function, expected):
    assert parameters(function) == expected


def test_inspect_many_takes_pitch_and_threshold_by_keyword_or_from_a_calibration():
    kinds = {name: (kind, default) for name, kind, default in parameters(vellumor.inspect_many)}
    assert kinds["direction"] == ("POSITIONAL_OR_KEYWORD", "x")
    assert kinds["pitch"] == ("KEYWORD_ONLY", vellumor._many.FROM_CONFIG)
    assert kinds["threshold"] == ("KEYWORD_ONLY", vellumor._many.FROM_CONFIG)
    assert kinds["config"] == ("KEYWORD_ONLY", None)
    assert "object at 0x" not in str(inspect.signature(vellumor.inspect_many))


@pytest.mark.parametrize("function, words", [
    (vellumor.BlobAnalysis.run, ["image: str | bytes | os.PathLike[str] | os.PathLike[bytes] | numpy.ndarray",
                                 "direction: str", "pitch: float", "threshold: int | None = None", "-> vellumor"]),
    (vellumor.estimate_pitch, ["direction: str = 'x'", "-> float"]),
    (cindrel.ADC.train, ["valid_features: str | bytes | os.PathLike[str] | os.PathLike[bytes] | None"]),
    (cindrel.ADC.classify, ["X: numpy.typing.ArrayLike"]),
])
def test_help_names_the_types(function, words):
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    for word in words:
        assert word in text


def test_both_packages_are_marked_as_typed():
    for package in (vellumor, cindrel):
        folder = pathlib.Path(package.__file__).parent
        assert (folder / "py.typed").is_file()
        assert (folder / "__init__.pyi").is_file()


def run_mypy_tool(arguments, tmp_path):
    if importlib.util.find_spec("mypy") is None:
        pytest.skip("mypy (Debian package mypy) is not installed")
    environment = dict(os.environ, MYPYPATH=os.environ.get("PYTHONPATH", ""))
    done = subprocess.run([sys.executable, "-m", *arguments],
                          cwd=tmp_path, env=environment, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


def test_stubs_agree_with_the_modules(tmp_path):
    run_mypy_tool(["mypy.stubtest", "--ignore-missing-stub", "--allowlist", str(PYTHON / "stubtest-allowlist.txt"),
                   "vellumor", "cindrel"], tmp_path)


def test_examples_type_check_strictly_against_the_stubs(tmp_path):
    examples = REPOSITORY / "examples" / "python"
    run_mypy_tool(["mypy", "--config-file", str(PYTHON / "mypy.ini"), str(examples / "walkthrough.py"),
                   str(examples / "classifier_side_by_side.py")], tmp_path)
