# A dotted module is offered both as its last component imported from its parent package and
# as the whole module imported by name.
# --- pkg/__init__.py
# --- pkg/sprockets.py
def spin() -> None: ...
# --- main.py
sprockets
#        ^ complete: sprockets, pkg.sprockets
#        ^ insert: sprockets => sprockets + from pkg import sprockets|
#        ^ insert: pkg.sprockets => pkg.sprockets + import pkg.sprockets|
