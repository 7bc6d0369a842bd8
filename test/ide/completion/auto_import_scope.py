# Names of other modules are offered unless a name in scope already starts with the typed
# text; a keyword argument of the call around the cursor does not hide them.
# --- tools/helpers.py
def frobnicate() -> int:
    return 1
# --- main.py
def shake(frobnicity: int) -> None: ...


shake(frob)
#         ^ complete: frobnicity=, frobnicate


def inner() -> None:
    frobnicator = 1
    frob
#       ^ complete: frobnicator
#       ^ !complete: frobnicate
