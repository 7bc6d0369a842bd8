// The quick fixes and refactorings behind the editor's code actions. Every entry point is a
// pure function of an analysed transaction, a module's handle and a byte range (plus the
// client's import format where imports are written): it reads the module's text, syntax tree,
// answers and diagnostics and returns titled sets of text edits. Nothing is applied and
// nothing is reported: a precondition that fails, or an edit that cannot be built, makes the
// action absent. An action whose edits span call sites or modules is offered only when every
// one of its edits could be built.

#pragma once

#include "lib/state/lsp/editor_settings.h"
#include "lib/state/lsp/ide.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvane {
class ThreadPool;
} // namespace torvane

namespace torvane::quick_fixes {

using py::TextRange;

// One text edit: a byte range of a module's text and what replaces it (an empty range
// inserts). Inserted text uses line feeds; the quick-fix list adapts them to the module.
struct TextEdit {
  Module module;
  TextRange range;
  std::string text;
};

// One refactoring offered to the user. The edits of one action never overlap; they may
// touch several modules.
struct LocalRefactorCodeAction {
  std::string title;
  std::vector<TextEdit> edits;
  // "quickfix", "refactor.extract", "refactor.inline", "refactor.move", "refactor.rewrite".
  std::string kind;
};

// One error-driven quick fix: a title and its edits.
struct QuickFix {
  std::string title;
  std::vector<TextEdit> edits;
};

// A single-edit quick fix before it becomes a `QuickFix`.
struct SingleEditFix {
  std::string title;
  Module module;
  TextRange range;
  std::string text;
};
QuickFix wrap_single(SingleEditFix fix);

// ---- The quick-fix list

// Every quick fix for [start, end) of the module: the error-driven fixes of the diagnostics
// that cover the range, implement-abstract-members on a class header, removal of unused
// imports and variables, grouped, sorted and de-duplicated, line breaks adapted to the
// module's. None when the module is not loaded or has no syntax tree, or nothing applies.
std::optional<std::vector<QuickFix>>
local_quickfix_code_actions_sorted(Transaction &t, const Handle &handle, uint32_t start,
                                   uint32_t end, ide::ImportFormat import_format,
                                   const ThreadPool &thread_pool);

// "Remove all redundant casts": one source action over every redundant cast of the module.
std::optional<LocalRefactorCodeAction> remove_all_redundant_casts(Transaction &t,
                                                                  const Handle &handle);

// ---- Refactorings (each: none or an empty list when not offered)

std::optional<std::vector<LocalRefactorCodeAction>>
convert_dict_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::optional<std::vector<LocalRefactorCodeAction>>
pytest_fixture_type_annotation_code_actions(Transaction &t, const Handle &handle, TextRange range,
                                            ide::ImportFormat import_format);
std::vector<LocalRefactorCodeAction> move_module_member_code_actions(Transaction &t,
                                                                     const Handle &handle,
                                                                     TextRange range,
                                                                     ide::ImportFormat format);
// "Move `{}` to new file": the top-level member under the selection moved into a new module
// beside the current file, named after the member with the current file's extension (`py` or
// `pyi`). The action's first edit inserts the new module's whole text at the start of its
// (empty) `Module`; the others edit existing modules. When that file exists already, the
// action comes without edits and with `disabled_reason`. None when nothing can be moved or the
// new path names no module.
struct NewFileMoveAction {
  LocalRefactorCodeAction action;
  std::filesystem::path new_file;
  std::optional<std::string> disabled_reason;
};
std::optional<NewFileMoveAction>
move_module_member_to_new_file_code_action(Transaction &t, const Handle &handle, TextRange range,
                                           ide::ImportFormat format);
std::vector<LocalRefactorCodeAction>
make_local_function_top_level_code_actions(Transaction &t, const Handle &handle, TextRange range,
                                           ide::ImportFormat format);
std::optional<LocalRefactorCodeAction>
convert_star_import_code_action(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
introduce_parameter_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
change_signature_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
pull_members_up_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
push_members_down_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
inline_parameter_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
inline_method_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
inline_variable_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
extract_superclass_code_actions(Transaction &t, const Handle &handle, TextRange range);
// "Extract into helper" and "Extract into method".
std::vector<LocalRefactorCodeAction>
extract_function_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
extract_variable_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
extract_field_code_actions(Transaction &t, const Handle &handle, TextRange range);
std::vector<LocalRefactorCodeAction>
invert_boolean_code_actions(Transaction &t, const Handle &handle, TextRange range);

// Every refactoring above for one range, in the order the code-action handler asks for them
// (dict conversion, pytest annotations, moves, star import, introduce parameter, change
// signature, member moves, inlines, extractions, invert boolean).
std::vector<LocalRefactorCodeAction> refactoring_code_actions(Transaction &t, const Handle &handle,
                                                              TextRange range,
                                                              ide::ImportFormat format);

} // namespace torvane::quick_fixes
