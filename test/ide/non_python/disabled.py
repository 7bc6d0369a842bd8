# --- gen/__init__.py
# --- gen/schema.thrift
message UserId {}
# --- main.py
import gen.__files__
#          ^ def: gen/__init__.py:1:1
import gen.schema.thrift
#          ^ def: none
