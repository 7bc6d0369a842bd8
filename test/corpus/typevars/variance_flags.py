# Variance flags are boolean literals; two true flags contradict each other.
from typing import TypeVar

Co = TypeVar("Co", covariant=True)
Contra = TypeVar("Contra", covariant=False, contravariant=True)
Inferred = TypeVar("Inferred", infer_variance=True)
Both = TypeVar("Both", covariant=True, contravariant=True)  # E: Contradictory variance specifications
