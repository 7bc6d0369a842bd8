from typing import NamedTuple, cast
#                  ^ token: class defaultLibrary
#                              ^ token: function defaultLibrary
from nowhere import missing
#    ^ token: namespace
#                   ^ token: namespace
from nowhere import gone as alias
#                   ^ token: namespace
#                           ^ token: namespace
import os.path as p
#      ^ token: namespace
#                 ^ token: namespace
# The dot inside the dotted name is an operator token of its own, sent after the name's.
import os.path
#        ^ token: operator

print(missing)
#     ^ token: none
