# A module that imports names for itself (`json`, `path`), re-exports one with a redundant
# alias (`sep`) and defines one (`VALUE`).
import json
from os import path
from os import sep as sep

VALUE = json.dumps(path.sep)
