# `\N{...}` takes the formal name aliases of every type, in any letter case, as well as the
# character names.
bom = '\N{BYTE ORDER MARK}'
lower = "\N{byte order mark}"
mixed = '\N{Zero Width No-Break Space}'
controls = '\N{NULL}\N{NUL}\N{LINE FEED}\N{LF}\N{DELETE}'
abbreviations = '\N{ZWSP}\N{NBSP}\N{nbsp}\N{VS1}\N{VS256}\N{SHY}'
correction = '\N{LATIN CAPITAL LETTER GHA}\N{LATIN CAPITAL LETTER OI}'
figment = '\N{PADDING CHARACTER}\N{SINGLE GRAPHIC CHARACTER INTRODUCER}'
names = '\N{EM DASH}\N{latin small letter a}\N{HANGUL SYLLABLE GAG}\N{CJK UNIFIED IDEOGRAPH-4E00}'
formatted = f'{bom}\N{BYTE ORDER MARK}{lower!r:\N{NBSP}>8}'
raw = r'\N{BYTE ORDER MARK}'
data = b'\N{BYTE ORDER MARK}'
