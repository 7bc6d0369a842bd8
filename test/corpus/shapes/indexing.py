# Indexing a value of a registered shaped-array class with built-in indexing gives the same
# class with the indexed shape: integers remove an axis, slices resize it, `None` adds one,
# one `...` stands for the axes not named, and integer lists index by a sequence.
from typing import Any, reveal_type

from dimkits import IntTuple, IntVar, shaped_array


@shaped_array(shape="S", builtin_indexing=True)
class Tensor[S]: ...


@shaped_array(shape="S", builtin_indexing=False)
class Plain[S]:
    def __getitem__(self, i: int) -> str: ...


def basic(
    t: Tensor[[3, 4, 5]], i: int, idx: list[int], k: tuple[int, int], ks: tuple[int, ...]
) -> None:
    reveal_type(t[0])  # E: revealed type: Tensor[[4, 5]]
    reveal_type(t[i])  # E: revealed type: Tensor[[4, 5]]
    reveal_type(t[-1, ...])  # E: revealed type: Tensor[[4, 5]]
    reveal_type(t[..., 0])  # E: revealed type: Tensor[[3, 4]]
    reveal_type(t[None])  # E: revealed type: Tensor[[1, 3, 4, 5]]
    reveal_type(t[...])  # E: revealed type: Tensor[[3, 4, 5]]
    reveal_type(t[1:3])  # E: revealed type: Tensor[[2, 4, 5]]
    reveal_type(t[::2])  # E: revealed type: Tensor[[2, 4, 5]]
    reveal_type(t[:, [0, 2]])  # E: revealed type: Tensor[[3, 2, 5]]
    reveal_type(t[:, idx])  # E: revealed type: Tensor[[3, int, 5]]
    reveal_type(t[[0, 1], [1, 2]])  # E: revealed type: Tensor[[2, 5]]
    reveal_type(t[k])  # E: revealed type: Tensor[[5]]
    # A tuple of unknown length is one sequence index of unknown length.
    reveal_type(t[ks])  # E: revealed type: Tensor[[int, 4, 5]]
    reveal_type(t[[0, 1], :, [1, 2]])  # E: revealed type: Tensor[[2, 4]]
    reveal_type(t[None, :, 0])  # E: revealed type: Tensor[[1, 3, 5]]


def advanced(t: Tensor[[4, 5, 6]]) -> None:
    # Adjacent advanced indices stay in place; separated ones move to the front.
    reveal_type(t[:, [0, 1], [1, 2]])  # E: revealed type: Tensor[[4, 2]]
    reveal_type(t[[0, 1], :, [1, 2]])  # E: revealed type: Tensor[[2, 5]]
    reveal_type(t[[0, 1], 0, [1, 2]])  # E: revealed type: Tensor[[2]]


def unknown(t: Tensor[[3, 4, 5]], a: Any, b: bool, s: slice) -> None:
    # What cannot be analysed gives an open shape, without a report.
    reveal_type(t[a])  # E: revealed type: Tensor[tuple[Unknown, ...]]
    reveal_type(t[b])  # E: revealed type: Tensor[tuple[Unknown, ...]]
    reveal_type(t[s])  # E: revealed type: Tensor[tuple[Unknown, ...]]
    reveal_type(t[[True, False, True]])  # E: revealed type: Tensor[tuple[Unknown, ...]]


def open_rank(t: Tensor[IntTuple]) -> None:
    # New axes around an ellipsis keep their places on a shape of unknown rank.
    reveal_type(t[None, ..., None])  # E: revealed type: Tensor[[1, *tuple[int, ...], 1]]
    reveal_type(t[0])  # E: revealed type: Tensor[tuple[Unknown, ...]]


def symbolic[N: IntVar](t: Tensor[[N]], u: Tensor[[N, 3]]) -> None:
    reveal_type(t[-2:])  # E: revealed type: Tensor[[2]]
    reveal_type(t[:-1])  # E: revealed type: Tensor[[N - 1]]
    reveal_type(u[1:])  # E: revealed type: Tensor[[N - 1, 3]]
    reveal_type(u[:, 0])  # E: revealed type: Tensor[[N]]
    # Slice bounds that name dimensions keep them.
    reveal_type(u[: N // 2])  # E: revealed type: Tensor[[N // 2, 3]]
    reveal_type(u[1:N])  # E: revealed type: Tensor[[N - 1, 3]]
    reveal_type(u[-N:])  # E: revealed type: Tensor[[N, 3]]
    reveal_type(t[::2])  # E: revealed type: Tensor[[(N + 1) // 2]]


def errors(t: Tensor[[3, 4, 5]], z: Tensor[[]]) -> None:
    t[..., ..., 0]  # E: Multiple ellipsis not allowed in tensor index
    t[0, 0, 0, 0]  # E: Too many indices for tensor: got 4, expected at most 3
    t[[0, 1], [0, 1, 2]]  # E: Cannot broadcast dimension Int[2] with dimension Int[3] at position 0
    z[0]  # E: Cannot index scalar tensor (rank 0)


def plain(p: Plain[[2, 3]]) -> None:
    # Without built-in indexing the class's own `__getitem__` answers.
    reveal_type(p[0])  # E: revealed type: str


def extreme_bounds(t: Tensor[[3, 4, 5]]) -> None:
    # Bounds past either end clamp as the interpreter clamps them, whatever their size; a bound
    # whose negation has no 64-bit value leaves the length unknown.
    reveal_type(t[9223372036854775807:])  # E: revealed type: Tensor[[0, 4, 5]]
    reveal_type(t[-9223372036854775807:])  # E: revealed type: Tensor[[3, 4, 5]]
    reveal_type(t[5:])  # E: revealed type: Tensor[[0, 4, 5]]
    reveal_type(t[-10:2])  # E: revealed type: Tensor[[2, 4, 5]]
    reveal_type(t[2:1])  # E: revealed type: Tensor[[0, 4, 5]]
    reveal_type(t[-(-9223372036854775808):])  # E: revealed type: Tensor[[int, 4, 5]]
    reveal_type(t[-9223372036854775808:])  # E: revealed type: Tensor[[int, 4, 5]]
