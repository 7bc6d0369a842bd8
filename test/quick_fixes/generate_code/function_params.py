#@ action: Generate function `compute`
def main(a: int, rest: list[str], opts: dict[str, int]) -> None:
    result = «compute»(a, *rest, b=2, **opts)
# === after
def main(a: int, rest: list[str], opts: dict[str, int]) -> None:
    def compute(a: int, *rest, b: int, **opts):
        pass
    result = compute(a, *rest, b=2, **opts)
