from collections.abc import Iterable
from typing import Any

from typing import Literal

from ._vellumor import _Direction, _Image, _Path, _Region
from .calibration import Calibration

class _FromConfig: ...

FROM_CONFIG: _FromConfig
AUTO: str
LOW_THRESHOLD_FLAG: str
COVERING_BLOB_FLAG: str

# Returns a pandas.DataFrame (pandas ships no types); client is a dask.distributed.Client.
def inspect_many(images: Iterable[_Image], features: _Path, rule: _Path, direction: _Direction = "x", *,
                 pitch: float | None | _FromConfig = ..., threshold: int | Literal["auto"] | _FromConfig = ...,
                 config: Calibration | _Path | None = None, region: _Region | None = None, mask: _Image | None = None,
                 client: Any = None, threads: int | None = None, batch_size: int | None = None, group: float = 0.0,
                 verdict: _Path | None = None, comparison: dict[str, Any] | None = None,
                 timeout: float | None = None) -> Any: ...
