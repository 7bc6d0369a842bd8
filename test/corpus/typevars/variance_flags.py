# Variance flags are boolean literals; two true flags contradict each other.
import typing
import typing_extensions
from typing import TypeVar

Co = TypeVar("Co", covariant=True)
Contra = TypeVar("Contra", covariant=False, contravariant=True)
Inferred = TypeVar("Inferred", infer_variance=True)
Both = TypeVar("Both", covariant=True, contravariant=True)  # E: Contradictory variance specifications

# `typing.TypeVarTuple` takes them from Python 3.15 on; the backport in `typing_extensions` does
# before.
Ts_old = typing.TypeVarTuple("Ts_old", covariant=True)  # E: Unexpected keyword argument `covariant` to TypeVarTuple
Ts_co = typing_extensions.TypeVarTuple("Ts_co", covariant=True)
Ts_inferred = typing_extensions.TypeVarTuple("Ts_inferred", infer_variance=False, contravariant=True)
Ts_flag = typing_extensions.TypeVarTuple("Ts_flag", covariant=1)  # E: Expected literal `True` or `False`
