// The abstract members a class inherits and has not implemented, with what a stub for each
// needs (the type to write, whether it is a class variable or an async method, the docstring
// to copy). The implement-abstract-members quick fix renders them.

#pragma once

#include "lib/state/lsp/ide.h"

#include <optional>
#include <vector>

namespace torvane {
namespace alt {
class AnswersSolver;
} // namespace alt

namespace ide {

struct AbstractMemberInfo {
  Name name;
  // As found on the defining class; an async method's coroutine return type is unwrapped.
  Type member_type;
  Module defining_module;
  ClassDefIndex defining_class_index;       // the defining class within `defining_module`
  std::optional<TextRange> docstring_range; // in `defining_module`
  bool is_class_var = false;
  bool is_async = false;
};

// Inside a one-off solve of the class's module: the inherited abstract members, in the order
// of the class's abstract-member set. None for a class that cannot be resolved, a protocol,
// or a member that cannot be found; an empty list when there is nothing to implement.
std::optional<std::vector<AbstractMemberInfo>>
collect_abstract_members(alt::AnswersSolver &s, const py::StmtClassDef &cls);

// The same for a class of an analysed module (task "implement_abstract_members"), docstrings
// of members defined in other modules read through the transaction.
std::optional<std::vector<AbstractMemberInfo>>
abstract_members_of_class(Transaction &t, const Handle &handle, const py::StmtClassDef &cls);

} // namespace ide
} // namespace torvane
