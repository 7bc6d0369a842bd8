# Aliases match exactly but for letter case: a doubled space is no name.
bom = '\N{BYTE  ORDER MARK}'
