from typing import Any

import numpy as np
import numpy.typing as npt

from ._cindrel import _Path

# client is a dask.distributed.Client.
def classify_many(parameter_file: _Path, X: npt.ArrayLike, client: Any = None, chunk_rows: int | None = None,
                  threads: int | None = None) -> npt.NDArray[np.int64]: ...
