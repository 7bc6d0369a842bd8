#@ disabled: Move `taken` to new file -- Cannot move: taken.py already exists
#@ refuse: Move `taken` to new file
# --- pkg/__init__.py
# --- pkg/a.py
def «taken»() -> int:
    return 1
# --- pkg/taken.py
