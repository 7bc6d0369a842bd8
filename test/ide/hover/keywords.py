def f() -> list[int]:
    return [1]


y = [1]
z = f()in y
#      ^ hover: (keyword) in
#      ^ hover: Tests whether the left operand is a member
match = 1
#^ !hover: (keyword)
type X = int
#^ hover: Declares a type alias.
a = 1
b = [1]
r1 = a not in b
#      ^ hover: Negates a membership test
#          ^ hover: Tests whether the left operand is not a member
r2 = a is not b
#      ^ hover: Tests whether two references point to different objects.
#         ^ hover: Completes the `is not` operator
r3 = not a
#    ^ hover: Negates the truth value of its operand.
#    ^ hover: [Python language reference](https://docs.python.org/3/reference/expressions.html#boolean-operations)
c = True
v = a if c else b
#     ^ hover: Selects one of two values according to a condition.
#          ^ hover: Introduces the value selected when a conditional expression's condition is false.
w = [x for x in b if x]
#                 ^ hover: Filters items in a comprehension
#      ^ hover: Introduces an iteration clause in a comprehension.


def g(e: Exception) -> None:
    try:
        pass
    except ValueError:
        raise
#       ^ hover: Re-raises the exception currently being handled.
    raise e
#   ^ hover: Raises the specified exception.
    raise e from None
#   ^ hover: Raises an exception with an explicit cause
#           ^ hover: Introduces the explicit cause of an exception


async def h(cm, items: list[int]) -> None:
    for _ in items:
        async with cm:
#       ^ hover: Marks a `for` statement as asynchronous
            pass
    else:
#   ^ hover: Introduces the suite run after iteration is exhausted
        pass
    while c:
        break
#       ^ hover: Exits the nearest enclosing loop
    else:
#   ^ hover: Introduces the suite run when the condition becomes false
        pass
    try:
        pass
    except* ValueError:
#   ^ hover: Handles matching subgroups
        pass
    else:
#   ^ hover: Introduces the suite run when the `try` suite completes
        pass
    finally:
#   ^ hover: Runs a cleanup suite
        pass
    match v:
#   ^ hover: Evaluates a subject and selects the first `case`
        case [q] if q:
#       ^ hover: Introduces a pattern and optional guard
#                ^ hover: Introduces a guard that must succeed
            pass
        case 1 as n:
#              ^ hover: Binds the value matched by a pattern to a name.
            pass
    with cm as m:
#           ^ hover: Binds the value returned by a context manager's enter method.
        pass
    def inner() -> None:
        yield from items
#             ^ hover: Delegates part of a generator's operation to another iterable.
#       ^ hover: Delegates part of a generator's operation to another iterable with `yield from`.


lazy import json
#^ hover: Marks an import as potentially lazy
#     ^ hover: Binds names through an import whose module loading is deferred
#     ^ hover: https://docs.python.org/3.15/reference/simple_stmts.html#lazy-imports
import os
#^ hover: Loads a module and binds selected names



# The rows that name the innermost construct take the nearest one around the keyword, however
# the others nest around it.
async def nested(cm, xs: list[int]) -> None:
    try:
        pass
    except ValueError:
        with cm as c:
#               ^ hover: Binds the value returned by a context manager's enter method.
            pass
    for x in xs:
        try:
            pass
        except OSError:
            pass
        else:
#       ^ hover: Introduces the suite run when the `try` suite completes
            pass
    else:
#   ^ hover: Introduces the suite run after iteration is exhausted
        pass
    v = [y async for y in cm]
#          ^ hover: Marks a comprehension clause as asynchronous.
    import os as o
#             ^ hover: Binds an imported module or name under an alternate name.
    async with cm:
#   ^ hover: Marks a `with` statement as asynchronous
        pass
