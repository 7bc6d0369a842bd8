# `kw_only`, `init=False` and `InitVar` shape the synthesized `__init__`.
from dataclasses import InitVar, KW_ONLY, dataclass, field


@dataclass(kw_only=True)
class Options:
    verbose: bool
    depth: int = 1


@dataclass
class Mixed:
    x: int
    _: KW_ONLY
    y: int


@dataclass
class Computed:
    base: int
    total: int = field(init=False)
    factor: InitVar[int] = 2

    def __post_init__(self, factor: int) -> None:
        self.total = self.base * factor


def build(b: bool, n: int) -> None:
    Options(verbose=b, depth=n)
    Options(b)  # E: Expected argument `verbose` to be passed by name
    Mixed(n, y=n)
    Mixed(n, n)  # E: Expected argument `y` to be passed by name
    Computed(n, 3)
    Computed(n, total=n)  # E: Unexpected keyword argument `total`
