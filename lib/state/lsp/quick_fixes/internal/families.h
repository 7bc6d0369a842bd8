// The fix families the quick-fix list calls, one source file each. Every function gives at
// most one fix (or a list) and nothing when its preconditions fail.

#pragma once

#include "lib/error/error.h"
#include "lib/state/lsp/quick_fixes/extract_shared.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane::quick_fixes {

// Suppression comments.
std::optional<SingleEditFix> add_torvane_ignore_code_action(const Module &module,
                                                            const error::Error &error);
std::optional<SingleEditFix> remove_unused_ignore_code_action(const Module &module,
                                                              const error::Error &error,
                                                              TextRange request);
// The line's text without its line break and the text's range; none for line 0 or past the
// last line.
std::optional<std::pair<std::string_view, TextRange>> get_line_text_and_range(const Module &module,
                                                                              uint32_t line);

// Generated code for a missing name: variable, function, class (in that order).
std::vector<SingleEditFix> generate_code_actions(Transaction &t, const Handle &handle,
                                                 const LoadedModule &m, TextRange diagnostic);
std::optional<std::string> param_name_from_expr(const py::Expr &expr);
std::optional<Type> infer_annotation(Transaction &t, const Handle &handle, TextRange range);

// Removal of unused imports and variables.
std::vector<SingleEditFix> unused_import_actions(Transaction &t, const Handle &handle,
                                                 const LoadedModule &m, TextRange request);
std::vector<SingleEditFix> unused_variable_actions(Transaction &t, const Handle &handle,
                                                   const LoadedModule &m, TextRange request);

// Small rewrites.
std::optional<SingleEditFix> replace_with_enum_member_action(const LoadedModule &m,
                                                             TextRange diagnostic,
                                                             const std::string &replacement);
std::optional<SingleEditFix> assert_not_none_action(const LoadedModule &m, TextRange diagnostic,
                                                    ErrorKind kind);
std::optional<QuickFix> add_override_action(Transaction &t, const LoadedModule &m,
                                            TextRange diagnostic, const ThreadPool &pool);
std::optional<SingleEditFix>
redundant_cast_code_action(const Module &module, const py::ModModule &ast, TextRange diagnostic);
// The fix and the call's range.
std::optional<std::pair<SingleEditFix, TextRange>>
remove_unnecessary_conversion_action(const LoadedModule &m, TextRange diagnostic);

// Imports.
struct QuickfixAction {
  std::string title;
  TextEdit edit;
  bool is_deprecated = false;
  bool is_private_module = false;
};
std::vector<QuickfixAction> auto_import_actions(Transaction &t, const Handle &handle,
                                                const LoadedModule &m, std::string_view name,
                                                ide::ImportFormat format, const ThreadPool &pool);
std::optional<SingleEditFix> import_module_action(Transaction &t, const Handle &handle,
                                                  const LoadedModule &m, TextRange diagnostic,
                                                  ModuleName module);

// The deprecated context-manager return annotation.
std::optional<QuickFix> replace_return_code_action(Transaction &t, const Handle &handle,
                                                   const LoadedModule &m, TextRange diagnostic,
                                                   bool is_async);

// Implement abstract members of the class whose header holds the range.
std::optional<QuickFix>
implement_abstract_members_code_actions(Transaction &t, const Handle &handle, const LoadedModule &m,
                                        TextRange request, ide::ImportFormat format);

// Line feeds of every edit's text written as the module's first line break.
void adapt_line_endings(std::vector<TextEdit> &edits);

} // namespace torvane::quick_fixes
