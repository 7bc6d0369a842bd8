# A deprecated class read as an attribute of its module is reported where it is read, also
# when the module only forwards the name from the module that defines it.
import modules.defs.forwarding
import modules.defs.old_api as api

api.OldThing  # E: `modules.defs.old_api.OldThing` is deprecated
modules.defs.forwarding.OldThing  # E: `modules.defs.old_api.OldThing` is deprecated


def build() -> None:
    api.OldThing()  # E: OldThing` is deprecated


# The replacements are not.
api.NewThing  # !E: deprecated
modules.defs.forwarding.NewThing  # !E: deprecated
