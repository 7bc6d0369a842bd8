# Regular-expression literals passed to the module-level functions of `re` are checked for the
# faults that make `re` reject them; the message is the one `re` raises.
import re
from re import compile as re_compile


def faults(s: str, b: bytes) -> None:
    re.compile("(a")  # E: missing ), unterminated subpattern
    re.search("a)", s)  # E: unbalanced parenthesis
    re.match("[a", s)  # E: unterminated character set
    re.fullmatch("a\\", s)  # E: bad escape (end of pattern)
    re.findall("(?#a", s)  # E: missing ), unterminated comment
    re.finditer("(?P<a", s)  # E: missing >, unterminated name
    re.split("(?(1", s)  # E: missing ), unterminated conditional
    re.sub("(a", "", s)  # E: missing ), unterminated subpattern
    re.subn("(a", "", s)  # E: missing ), unterminated subpattern
    re.compile(b"(a")  # E: missing ), unterminated subpattern
    re.compile("(a" "b")  # E: missing ), unterminated subpattern
    re.compile(pattern="[a")  # E: unterminated character set
    re_compile("a)")  # E: unbalanced parenthesis


def valid(s: str) -> None:
    re.compile("[]a]")  # !E: character set
    re.compile("[^]a]")  # !E: character set
    re.compile("[^^]")  # !E: character set
    re.compile("[(]")  # !E: subpattern
    re.compile(r"\(")  # !E: subpattern
    re.compile(r"[\]]")  # !E: character set
    re.compile("(?P<name>a)(?P=name)")  # !E: unterminated
    re.compile(r"(?<=a)b(?<!c)(?=d)(?!e)")  # !E: unterminated
    re.compile("(?i)a")  # !E: unterminated
    re.compile("")  # !E: unterminated


def verbose_mode(s: str, flags: int) -> None:
    re.compile("a # (", re.VERBOSE)  # !E: unterminated
    re.compile("a # (", re.X)  # !E: unterminated
    re.compile("a # (", re.I | re.VERBOSE)  # !E: unterminated
    re.compile("a # (", re.IGNORECASE | re.X | re.M)  # !E: unterminated
    re.compile("a # (", 64)  # !E: unterminated
    re.compile("a # (", flags=re.VERBOSE)  # !E: unterminated
    re.search("a # (", s, re.VERBOSE)  # !E: unterminated
    re.sub("a # (", "", s, 0, re.VERBOSE)  # !E: unterminated
    re.compile("a # (")  # E: missing ), unterminated subpattern
    re.compile("a # (", re.I)  # E: missing ), unterminated subpattern
    re.compile("a # (", 2)  # E: missing ), unterminated subpattern
    re.compile("a # (", False)  # E: missing ), unterminated subpattern
    re.compile("(?x)a # (")  # !E: unterminated
    re.compile("(?x:a)# (")  # E: missing ), unterminated subpattern
    re.compile("(?-x:a)# (", re.X)  # !E: unterminated
    # The flags position: `search` takes the string second, so a third argument is the flags.
    re.search("a # (", s, re.X)  # !E: unterminated
    re.sub("a # (", "", s, re.X)  # E: missing ), unterminated subpattern


def not_examined(s: str, p: str, flags: int, compiled: re.Pattern[str]) -> None:
    re.compile(p)  # !E: unterminated
    re.compile(f"({s}")  # !E: unterminated
    re.compile("(a", flags)  # !E: unterminated
    re.compile("(a", flags | re.I)  # !E: unterminated
    re.compile("(a", 1180591620717411303424)  # !E: unterminated
    compiled.search("(a")  # !E: unterminated
    re.escape("(a")  # !E: unterminated
    re.compile("(?<a>x)(")  # !E: unterminated
    re.compile("(?z)(")  # !E: unterminated
