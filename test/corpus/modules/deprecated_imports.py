# Importing a deprecated name is reported at the import, also when the module only forwards
# the name from the module that defines it.
from modules.defs.forwarding import OldThing as Forwarded  # E: `OldThing` is deprecated
from modules.defs.old_api import NewThing, new_function  # !E: deprecated
from modules.defs.old_api import OldThing  # E: `OldThing` is deprecated
from modules.defs.old_api import old_function  # E: `old_function` is deprecated
