# extra-file-extensions: thrift
# --- gen/__init__.py
# --- gen/schema.thrift
struct xUserId {}
message UserId { int64 UserIdValue = 1; }
# --- main.py
from gen.schema.thrift import UserId
#                             ^ def: gen/schema.thrift:2:9
UserId
#^ def: gen/schema.thrift:2:9
import gen.schema.thrift
#          ^ def: gen/schema.thrift:1:1
gen.schema.thrift.UserIdValue
#                  ^ def: gen/schema.thrift:2:24
import gen.__files__
#          ^ def: gen/__init__.py:1:1
import gen.__recursefiles__
#          ^ def: gen/__init__.py:1:1
# --- plain/__init__.py
# --- plain/other.py
from gen.schema.thrift import UserId
#                             ^ def: gen/schema.thrift:2:9
