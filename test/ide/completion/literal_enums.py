# Enum members offered as literal values are written the way this module can name their class:
# through an import it has, or with the import added.
# --- colors.py
import enum


class Color(enum.Enum):
    RED = 1
    BLUE = 2


class Palette:
    class Shade(enum.Enum):
        DARK = 1
# --- direct.py
from typing import Literal

import colors


def paint(c: Literal[colors.Color.RED, colors.Color.BLUE]) -> None: ...


def shade(s: Literal[colors.Palette.Shade.DARK]) -> None: ...


paint()
#     ^ complete: Color.RED, Color.BLUE
#     ^ insert: Color.RED => colors.Color.RED


def fill(c: colors.Color, n: int) -> None: ...


fill()
#    ^ insert: Color.BLUE => colors.Color.BLUE
#    ^ !complete: int
shade()
#     ^ insert: Shade.DARK => colors.Palette.Shade.DARK
# --- fresh.py
from direct import paint

paint()
#     ^ insert: Color.BLUE => Color.BLUE + from colors import Color|
#     ^ !complete: Literal[Color.BLUE]
# --- aliased.py
from colors import Color as C
from direct import paint

paint()
#     ^ insert: Color.RED => C.RED
# --- local.py
import enum
from typing import Literal


class Mode(enum.Enum):
    FAST = 1
    SLOW = 2


def run(m: Literal[Mode.FAST, Mode.SLOW]) -> None:
    match m:
        case Mode.FAST:
            pass


run()
#   ^ insert: Mode.SLOW => Mode.SLOW
speed: Literal[Mode.FAST] = 
#                          ^ insert: Mode.FAST => Mode.FAST
