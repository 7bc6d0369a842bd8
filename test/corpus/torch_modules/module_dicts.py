# A ModuleDict typed by a TypedDict reads its declared keys, by string index or as attributes,
# as their submodule types and reports string keys the TypedDict does not declare.
from typing import Generic, TypedDict, TypeVar, reveal_type

from torch import nn

M = TypeVar("M")


class Layers(TypedDict):
    enc: nn.Linear
    dec: nn.Conv


class Pair(TypedDict, Generic[M]):
    first: M


class Model(nn.Module):
    layers: nn.ModuleDict[Layers]
    pair: nn.ModuleDict[Pair[nn.Linear]]
    plain: nn.ModuleDict[int]

    def run(self, key: str) -> None:
        reveal_type(self.layers["enc"])  # E: revealed type: Linear
        reveal_type(self.layers["dec"])  # E: revealed type: Conv
        self.layers["missing"]  # E: ModuleDict key `missing` not found in TypedDict `Layers`
        reveal_type(self.layers[key])  # E: revealed type: Module
        reveal_type(self.plain["enc"])  # E: revealed type: Module
        reveal_type(self.pair["first"])  # E: revealed type: Linear

    def attributes(self) -> None:
        reveal_type(self.layers.enc)  # E: revealed type: Linear
        reveal_type(self.layers.dec)  # E: revealed type: Conv
        reveal_type(self.pair.first)  # E: revealed type: Linear
        self.layers.enc = nn.Linear(1, 2)
        self.layers.enc = nn.Conv()  # E: `Conv` is not assignable to attribute `enc` with type `Linear`
        self.layers.missing  # E: Object of class `ModuleDict` has no attribute `missing`
        self.plain.enc  # E: Object of class `ModuleDict` has no attribute `enc`
