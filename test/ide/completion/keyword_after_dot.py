# Right after a `.` whose name is not written yet, the attributes of the object are offered,
# also where a keyword follows the dot (the parser reads it as the name it expected).
class Box:
    size: int = 0

    def close(self) -> None:
        pass


def check(a: Box) -> int:
    if a. is None:
#        ^ complete: size, close
#        ^ !complete: isinstance
        return 0
    return a. if a else 1
#            ^ complete: size, close
