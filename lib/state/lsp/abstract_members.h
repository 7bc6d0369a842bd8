// The abstract members a class inherits and has not implemented, with what a stub for each
// needs (the type to write, whether it is a class variable or an async method, the docstring
// to copy). The implement-abstract-members quick fix renders them.

#pragma once

#include "lib/state/ad_hoc_queries.h"
#include "lib/state/lsp/ide.h"

#include <optional>
#include <vector>

namespace torvane::ide {

// The inherited member, with what a stub for it needs (the docstring of a member of another
// module is filled in from its module's bindings).
using AbstractMemberInfo = InheritedAbstractMember;

// The inherited abstract members of a class of an analysed module (task
// "implement_abstract_members"), in the order of the class's abstract-member set; docstrings of
// members defined in other modules are read through the transaction. None for a class that
// cannot be resolved, a protocol, or a member that cannot be found; an empty list when there
// is nothing to implement.
std::optional<std::vector<AbstractMemberInfo>>
abstract_members_of_class(Transaction &t, const Handle &handle, const py::StmtClassDef &cls);

} // namespace torvane::ide
