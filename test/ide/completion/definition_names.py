# Naming something new (a function, a class, a parameter, a type parameter, a `global` name, an
# exception or pattern capture, a keyword argument) offers the names in scope and every keyword,
# as a name in an expression does; a name in an expression takes only the keywords that can
# stand in one.
counter_total = 0


def count
#        ^ complete: counter_total, def, class, return
class count
#          ^ complete: counter_total, def, class
def tally(count): ...
#              ^ complete: counter_total, def
def gather[count](): ...
#               ^ complete: counter_total
try:
    pass
except ValueError as count:
#                        ^ complete: counter_total, def
    pass


def bump() -> None:
    global count
#               ^ complete: counter_total, global


match counter_total:
    case count:
#            ^ complete: counter_total, def
        pass


def call(counter: int) -> None: ...


call(count=1)
#        ^ complete: counter=, counter_total, def
x = count
#        ^ complete: counter_total, lambda
#        ^ !complete: def, class, return


# Naming a method right in a class body offers special methods and the class's members only.
class Box:
    width: int = 0

    def widt(self) -> None: ...
#          ^ complete: width
#          ^ !complete: counter_total, def
