# Types of vellumor.reporting, for type checkers and editors.
import os
import pathlib
from typing import Union

_PathLike = Union[str, "os.PathLike[str]"]

def report(out: _PathLike, csv_files: _PathLike | list[_PathLike], images: _PathLike = ".",
           truth: _PathLike | None = None, curves: _PathLike | None = None, classes: list[str] | None = None,
           settings: list[_PathLike] | tuple[_PathLike, ...] = (), title: str = "Inspection report") -> pathlib.Path: ...
def main(argv: list[str] | None = None) -> int: ...
