# search-path: ../../corpus/shapes
# A nested list display passed as a `RegularNestedList` shows its own shape at each level.
from dimkits import IntTuple, RegularNestedList, shaped_array


@shaped_array(shape="S")
class Tensor[S]: ...


def tensor[S: IntTuple](data: RegularNestedList[S, int]) -> Tensor[S]: ...


t = tensor([[1, 2, 3], [4, 5, 6]])
#          ^ type: RegularNestedList[IntTuple[2, 3], int]
#           ^ type: RegularNestedList[IntTuple[3], int]
#                      ^ type: RegularNestedList[IntTuple[3], int]
