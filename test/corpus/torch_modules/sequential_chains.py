# A Sequential typed by a tuple of its modules passes its one input through each module in
# order; the call has the last module's result, and a module that cannot take what the one
# before it gives is reported.
from typing import reveal_type

from torch import nn


class Embed(nn.Module):
    def __call__(self, tokens: list[int]) -> str: ...


class Encode(nn.Module):
    def __call__(self, text: str) -> bytes: ...


class Blob(nn.Module):
    def __call__(self, data: bytes) -> float: ...


def run(
    pipeline: nn.Sequential[tuple[Embed, Encode, Blob]],
    single: nn.Sequential[tuple[Encode]],
    swapped: nn.Sequential[tuple[Encode, Embed]],
    listed: nn.Sequential[list[Embed]],
    varied: nn.Sequential[tuple[Embed, ...]],
    tokens: list[int],
    texts: list[str],
) -> None:
    reveal_type(pipeline(tokens))  # E: revealed type: float
    reveal_type(single("x"))  # E: revealed type: bytes
    # E: revealed type: str
    # E: `bytes` is not assignable to parameter `tokens` with type `list[int]`
    # E: `list[int]` is not assignable to parameter `text` with type `str`
    reveal_type(swapped(tokens))
    # Other shapes are called as any module is.
    reveal_type(pipeline(tokens, texts))  # E: revealed type: Any
    # E: revealed type: Any
    # E: Unexpected keyword argument `tokens`
    reveal_type(pipeline(tokens=tokens))
    reveal_type(pipeline(*[tokens]))  # E: revealed type: Any
    reveal_type(listed(tokens))  # E: revealed type: Any
    reveal_type(varied(tokens))  # E: revealed type: Any
