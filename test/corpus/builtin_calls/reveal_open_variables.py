# `reveal_type` shows a variable that nothing has fixed yet (the element of an empty display, a
# class argument left to the value's first use) as unknown, never as a solver variable.
from collections import defaultdict
from typing import reveal_type

reveal_type(sum([[1], [2]], []))  # E: revealed type: list[int] | list[Unknown]
reveal_type(defaultdict(list))  # E: revealed type: defaultdict[Unknown, list[Unknown]]
reveal_type([])  # E: revealed type: list[Unknown]
reveal_type({})  # E: revealed type: dict[Unknown, Unknown]

groups = defaultdict(list)
groups["a"].append(1)
reveal_type(groups)  # E: revealed type: defaultdict[str, list[Unknown]]
