from collections.abc import Iterable
from typing import Any

from ._vellumor import _Direction, _Image, _Path

# Returns a pandas.DataFrame (pandas ships no types); client is a dask.distributed.Client.
def inspect_many(images: Iterable[_Image], features: _Path, rule: _Path, direction: _Direction = "x", *,
                 pitch: float | None, threshold: int | None = None, client: Any = None, threads: int | None = None,
                 batch_size: int | None = None, group: float = 0.0, verdict: _Path | None = None,
                 comparison: dict[str, Any] | None = None) -> Any: ...
