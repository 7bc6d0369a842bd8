# `is not` a member leaves the enum's other members, except where listing them would not pay
# (an enum of more than 100 fields) or would be wrong (a flag value may combine members).
from enum import Enum, Flag, IntEnum
from typing import reveal_type


class Perm(Flag):
    READ = 1
    WRITE = 2


class Code(IntEnum):
    OK = 0
    FAIL = 1


class Hundred(Enum):
    M0 = 0; M1 = 1; M2 = 2; M3 = 3; M4 = 4; M5 = 5; M6 = 6; M7 = 7; M8 = 8; M9 = 9
    M10 = 10; M11 = 11; M12 = 12; M13 = 13; M14 = 14; M15 = 15; M16 = 16; M17 = 17; M18 = 18; M19 = 19
    M20 = 20; M21 = 21; M22 = 22; M23 = 23; M24 = 24; M25 = 25; M26 = 26; M27 = 27; M28 = 28; M29 = 29
    M30 = 30; M31 = 31; M32 = 32; M33 = 33; M34 = 34; M35 = 35; M36 = 36; M37 = 37; M38 = 38; M39 = 39
    M40 = 40; M41 = 41; M42 = 42; M43 = 43; M44 = 44; M45 = 45; M46 = 46; M47 = 47; M48 = 48; M49 = 49
    M50 = 50; M51 = 51; M52 = 52; M53 = 53; M54 = 54; M55 = 55; M56 = 56; M57 = 57; M58 = 58; M59 = 59
    M60 = 60; M61 = 61; M62 = 62; M63 = 63; M64 = 64; M65 = 65; M66 = 66; M67 = 67; M68 = 68; M69 = 69
    M70 = 70; M71 = 71; M72 = 72; M73 = 73; M74 = 74; M75 = 75; M76 = 76; M77 = 77; M78 = 78; M79 = 79
    M80 = 80; M81 = 81; M82 = 82; M83 = 83; M84 = 84; M85 = 85; M86 = 86; M87 = 87; M88 = 88; M89 = 89
    M90 = 90; M91 = 91; M92 = 92; M93 = 93; M94 = 94; M95 = 95; M96 = 96; M97 = 97; M98 = 98; M99 = 99


class HundredAndOne(Enum):
    M0 = 0; M1 = 1; M2 = 2; M3 = 3; M4 = 4; M5 = 5; M6 = 6; M7 = 7; M8 = 8; M9 = 9
    M10 = 10; M11 = 11; M12 = 12; M13 = 13; M14 = 14; M15 = 15; M16 = 16; M17 = 17; M18 = 18; M19 = 19
    M20 = 20; M21 = 21; M22 = 22; M23 = 23; M24 = 24; M25 = 25; M26 = 26; M27 = 27; M28 = 28; M29 = 29
    M30 = 30; M31 = 31; M32 = 32; M33 = 33; M34 = 34; M35 = 35; M36 = 36; M37 = 37; M38 = 38; M39 = 39
    M40 = 40; M41 = 41; M42 = 42; M43 = 43; M44 = 44; M45 = 45; M46 = 46; M47 = 47; M48 = 48; M49 = 49
    M50 = 50; M51 = 51; M52 = 52; M53 = 53; M54 = 54; M55 = 55; M56 = 56; M57 = 57; M58 = 58; M59 = 59
    M60 = 60; M61 = 61; M62 = 62; M63 = 63; M64 = 64; M65 = 65; M66 = 66; M67 = 67; M68 = 68; M69 = 69
    M70 = 70; M71 = 71; M72 = 72; M73 = 73; M74 = 74; M75 = 75; M76 = 76; M77 = 77; M78 = 78; M79 = 79
    M80 = 80; M81 = 81; M82 = 82; M83 = 83; M84 = 84; M85 = 85; M86 = 86; M87 = 87; M88 = 88; M89 = 89
    M90 = 90; M91 = 91; M92 = 92; M93 = 93; M94 = 94; M95 = 95; M96 = 96; M97 = 97; M98 = 98; M99 = 99
    M100 = 100


def flags(p: Perm) -> None:
    if p is not Perm.READ:
        reveal_type(p)  # E: revealed type: Perm


def values(c: Code) -> None:
    if c == 1:
        reveal_type(c)  # E: revealed type: Literal[Code.FAIL]
    if c == 7:
        reveal_type(c)  # E: revealed type: Code


def sizes(h: Hundred, k: HundredAndOne) -> None:
    if h is not Hundred.M0:
        if h is Hundred.M0:
            reveal_type(h)  # E: revealed type: Never
    if k is not HundredAndOne.M0:
        if k is HundredAndOne.M0:
            reveal_type(k)  # E: revealed type: Literal[HundredAndOne.M0]
