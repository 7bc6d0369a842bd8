# Only what a module defines or re-exports on purpose may be imported from it without a report.
from helpers import VALUE  # !E: not exported
from helpers import json  # E: `json` is not exported from module `helpers`
from helpers import path  # E: `path` is not exported from module `helpers`
from helpers import sep  # !E: not exported

print(VALUE, json, path, sep)
