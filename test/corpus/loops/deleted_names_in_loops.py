# A name the loop body deletes (`del`, or the end of an `except ... as` handler) may be unset
# at the head of a later iteration and after the loop, unless every way back to the head sets
# it again. As elsewhere, only the first read of a possibly unset name is reported.
def cond() -> bool: ...


def deleted_then_read(items: list[int]) -> None:
    x = 1
    for _ in items:
        print(x)  # E: `x` may be uninitialized
        del x


def deleted_in_a_while(n: int) -> None:
    x = 1
    while n > 0:
        print(x)  # E: `x` may be uninitialized
        if cond():
            del x
        n -= 1


def read_after_the_loop(items: list[int]) -> None:
    x = 1
    for _ in items:
        del x  # E: `x` may be uninitialized
    print(x)  # E: `x` may be uninitialized


def handler_name(items: list[int]) -> None:
    err = ValueError()
    for _ in items:
        print(err)  # E: `err` may be uninitialized
        try:
            pass
        except ValueError as err:
            pass


def set_again_before_the_next_iteration(items: list[int]) -> None:
    x = 1
    for _ in items:
        print(x)
        del x
        x = 2
    print(x)


def deleted_only_before_leaving(items: list[int]) -> None:
    x = 1
    for i in items:
        print(x)
        if i:
            del x
            break
    print(x)  # E: `x` may be uninitialized


def deleted_before_continue(items: list[int]) -> None:
    x = 1
    for i in items:
        print(x)  # E: `x` may be uninitialized
        if i:
            del x
            continue
        x = 2


def deleted_in_a_nested_function(items: list[int]) -> None:
    x = 1
    for _ in items:
        print(x)

        def inner() -> None:
            x = 2
            del x
