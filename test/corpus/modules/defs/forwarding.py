# Forwards names of another module without defining them.
from modules.defs.old_api import NewThing as NewThing
from modules.defs.old_api import OldThing as OldThing
from modules.defs.old_api import old_function as old_function
