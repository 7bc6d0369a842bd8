// Abstract member collection (see abstract_members.h).

#include "lib/state/lsp/abstract_members.h"

#include "lib/binding/bindings.h"
#include "lib/state/editor_helpers.h"

namespace torvane::ide {

std::optional<std::vector<AbstractMemberInfo>>
abstract_members_of_class(Transaction &t, const Handle &handle, const py::StmtClassDef &cls) {
  // The outer optional is empty when the query gives no result, the inner one when the class has
  // no usable answer; both become none.
  std::optional<std::optional<std::vector<InheritedAbstractMember>>> solved =
      AdHocQueries(t, handle).abstract_members("implement_abstract_members", cls);
  if (!solved || !*solved) return std::nullopt;
  std::vector<AbstractMemberInfo> out = std::move(**solved);
  for (AbstractMemberInfo &m : out) {
    if (m.docstring_range || m.defining_module.path() == handle.path()) continue;
    // The defining class's field table, through that module's bindings.
    std::shared_ptr<const ModuleAnswers> answers =
        module_answers(t, handle_for_module(handle, m.defining_module));
    // Without the other module's answers the member stays in the list, just without a docstring,
    // so a stub can still be written for it.
    if (!answers) continue;
    m.docstring_range = field_docstring(*answers->bindings, m.defining_class_index, m.name);
  }
  return out;
}

} // namespace torvane::ide
