# Loads its own submodule through a dotted import of it.
import modules.dotted_init.base
