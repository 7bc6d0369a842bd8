# What the patch targets of patch_targets.py name.


class Service:
    retries: int = 3

    def fetch(self) -> str:
        return "data"


def helper() -> int:
    return 1
