from collections.abc import Sequence
from typing import Any

from ._vellumor import _Path

def main(argv: Sequence[str] | None = None) -> int: ...
# Returns a pandas.DataFrame (pandas ships no types).
def read_inspect_csv(path: _Path) -> Any: ...
