# An irrefutable alternative before the last one of an or-pattern is one fault, reported once at
# that alternative; alternatives that bind different names are a second fault of their own.


def alternatives(x: int) -> None:
    match x:
        # E: Only the last subpattern in MatchOr may be irrefutable
        # E: alternative patterns bind different names
        case y | 1:
            pass
        # E: Only the last subpattern in MatchOr may be irrefutable
        # !E: wildcard makes remaining patterns unreachable
        case _ | 2:
            pass
        # E: Only the last subpattern in MatchOr may be irrefutable
        # E: alternative patterns bind different names
        case [z | 3]:
            pass
        # E: Only the last subpattern in MatchOr may be irrefutable
        # E: alternative patterns bind different names
        case (w as v) | 4:
            pass
        # A capture as the last alternative of a case that is not the last one.
        # E: alternative patterns bind different names
        # E: name capture `q` makes remaining patterns unreachable
        case 5 | q:
            pass
        case 6:
            pass


def case_level(x: int) -> None:
    match x:
        case y:  # E: name capture `y` makes remaining patterns unreachable
            pass
        case 7:
            pass
