x = 5
raw = rb"\x41\d"
#     ^ token: string stringPrefix
#       ^ token: string byteString rawString
named = "\N{BULLET}"
#        ^ token: string escapeSequence
named_bytes = b"\N{BULLET}"
#              ^ token: string byteString
message = "%(name)s is %%" % {"name": 1}
#          ^ token: string formatPlaceholder
#                      ^ token: string formatPlaceholder
print("%(name)s" % {"name": 1})
#     ^ token: string
formatted = f"{x!r:>10}"
#           ^ token: string stringPrefix
#            ^ token: string formatString
#               ^ token: string formatSpecifier formatString
#                 ^ token: string formatSpecifier formatString
#                  ^ token: string formatSpecifier formatString
#                     ^ token: operator
raw_f = rf"{x}"
#       ^ token: string stringPrefix
#         ^ token: string formatString rawString
