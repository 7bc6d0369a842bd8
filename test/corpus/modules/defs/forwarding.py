# Forwards names of another module without defining them (importing the deprecated ones is
# reported here too).
from modules.defs.old_api import NewThing as NewThing
from modules.defs.old_api import OldThing as OldThing  # E: `OldThing` is deprecated
from modules.defs.old_api import old_function as old_function  # E: `old_function` is deprecated
