#@ crlf
#@ action: Move `helper` to new file
import os

def «helper»() -> str:
    return os.sep
# === after helper.py
import os
def helper() -> str:
    return os.sep
# === after
from helper import helper
import os

