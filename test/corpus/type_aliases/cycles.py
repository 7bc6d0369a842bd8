# An alias may refer to itself only inside a type that gives the reference a meaning.

type Bare = Bare  # E: Found cyclic self-reference in `Bare`
type OrInt = OrInt | int  # E: Found cyclic self-reference in `OrInt`
type ListOfSelf = list[ListOfSelf]  # E: Found cyclic self-reference in `ListOfSelf`
type PairWithSelf = tuple[int, PairWithSelf]  # E: Found cyclic self-reference in `PairWithSelf`
type Tree = list[Tree] | None
