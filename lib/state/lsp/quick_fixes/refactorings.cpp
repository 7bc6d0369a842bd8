// Every refactoring for one range, in the order the code-action handler asks for them, each
// action's inserted text written with the module's line breaks.

#include "lib/state/lsp/quick_fixes/internal/families.h"

namespace torvane::quick_fixes {

// Runs the refactoring providers one after another on the same transaction and range and gathers
// what they return into one flat vector, so the order of the calls is the order of the result.
// Providers answer with a vector, an optional vector or one optional action, and each shape is
// appended to the same list. The redundant-cast removal takes no range, so its action does not
// depend on the selection. Line endings are adapted in a single pass over the finished list.
std::vector<LocalRefactorCodeAction> refactoring_code_actions(Transaction &t, const Handle &handle,
                                                              TextRange range,
                                                              ide::ImportFormat format) {
  std::vector<LocalRefactorCodeAction> out;
  auto take = [&](std::vector<LocalRefactorCodeAction> actions) {
    for (auto &a : actions) out.push_back(std::move(a));
  };
  if (auto a = convert_dict_code_actions(t, handle, range)) take(std::move(*a));
  if (auto a = pytest_fixture_type_annotation_code_actions(t, handle, range, format))
    take(std::move(*a));
  take(move_module_member_code_actions(t, handle, range, format));
  take(make_local_function_top_level_code_actions(t, handle, range, format));
  if (auto a = convert_star_import_code_action(t, handle, range)) out.push_back(std::move(*a));
  take(introduce_parameter_code_actions(t, handle, range));
  take(change_signature_code_actions(t, handle, range));
  take(pull_members_up_code_actions(t, handle, range));
  take(push_members_down_code_actions(t, handle, range));
  take(inline_parameter_code_actions(t, handle, range));
  take(inline_method_code_actions(t, handle, range));
  take(inline_variable_code_actions(t, handle, range));
  take(extract_superclass_code_actions(t, handle, range));
  take(extract_function_code_actions(t, handle, range));
  take(extract_variable_code_actions(t, handle, range));
  take(extract_field_code_actions(t, handle, range));
  take(invert_boolean_code_actions(t, handle, range));
  if (auto a = remove_all_redundant_casts(t, handle)) out.push_back(std::move(*a));
  // Has to stay after the last append: an action added below this loop would keep the line breaks
  // its provider wrote.
  for (LocalRefactorCodeAction &a : out) adapt_line_endings(a.edits);
  return out;
}

} // namespace torvane::quick_fixes
