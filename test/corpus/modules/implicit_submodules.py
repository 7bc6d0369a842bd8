# Importing a package runs its `__init__`, so the submodules that `__init__` imports itself
# (by a dotted import, a star import, a name imported from the submodule, or a relative import
# of the submodule) are attributes of the package. A submodule that nothing imported is still
# found, but reading it is reported.
from typing import reveal_type

import modules.dotted_init
import modules.plain
import modules.relative_init
import modules.star_init
from modules import from_init

reveal_type(modules.star_init.constants.DEBUG)  # E: revealed type: int
reveal_type(modules.dotted_init.base.Model)  # E: revealed type: type[Model]
reveal_type(modules.relative_init.sub.x)  # E: revealed type: int
reveal_type(from_init.query.QuerySet)  # E: revealed type: type[QuerySet]

# Siblings of a loaded submodule are not loaded with it.
modules.star_init.other  # E: Module `modules.star_init.other` exists, but was not imported explicitly
modules.dotted_init.extra  # E: Module `modules.dotted_init.extra` exists, but was not imported
modules.relative_init.extra  # E: Module `modules.relative_init.extra` exists, but was not imported
from_init.manager  # E: Module `modules.from_init.manager` exists, but was not imported explicitly

# A package whose `__init__` imports nothing: a sibling module importing the submodule does
# not load it with the package.
modules.plain.sub  # E: Module `modules.plain.sub` exists, but was not imported explicitly
modules.plain.missing  # E: No attribute `missing` in module `modules.plain`
# A name that only begins an imported submodule's name is no submodule of its own.
modules.relative  # E: No attribute `relative` in module `modules`
modules.star  # E: No attribute `star` in module `modules`


def read_in_function() -> None:
    # The same holds wherever the read is.
    reveal_type(modules.star_init.constants)  # E: revealed type: Module[modules.star_init.constants]
    from_init.manager  # E: was not imported explicitly


def standard_packages() -> None:
    import email

    # The package's own stub imports `email.message`; nothing imports `email.charset`.
    email.message  # !E: was not imported explicitly
    email.charset  # E: Module `email.charset` exists, but was not imported explicitly
