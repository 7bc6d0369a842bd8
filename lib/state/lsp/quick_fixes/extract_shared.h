// The small operations on source text, selections, statements, indentation and imports that
// the quick fixes and refactorings share. Each is a pure function of a module's text and its
// syntax tree; offsets are byte offsets on character boundaries (from the tree or from editor
// positions converted through the module's line index). Absence is an empty result, never an
// error.

#pragma once

#include "lib/state/lsp/quick_fixes/quick_fixes.h"
#include "python_parser/ast.h"
#include "python_parser/visitor.h"
#include "types/stdlib.h"
#include "types/type.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::quick_fixes {

// A module's text and syntax tree as the transaction holds them.
struct LoadedModule {
  Module module;
  std::shared_ptr<const py::Parsed> ast;

  const std::string &text() const { return module.contents(); }
  const py::ModModule &tree() const { return ast->module; }
  const py::NodeList<py::Stmt> &body() const { return ast->module.body; }
};
// None when the module's load or syntax tree is not held.
std::optional<LoadedModule> load_module(Transaction &t, const Handle &handle);
// The module's text, and its syntax tree held or else parsed from the text: a project module
// the editor has not opened is held indexed, without its tree. None when no text is held.
std::optional<LoadedModule> load_module_or_parse(Transaction &t, const Handle &handle);

// The modules that may refer to a definition of `module` (its transitive dependents and the
// module itself; an editor buffer stands for its file), brought up to their answers and
// syntax trees. None when the run fails or is cancelled.
std::optional<std::vector<Handle>> load_dependent_modules(Transaction &t, SysInfo sys_info,
                                                          const Module &module);

// A module that refers to a function, with the ranges of its references (the definition's own
// name left out).
struct ReferencingModule {
  LoadedModule module;
  std::vector<TextRange> references;
};
// The references to the function `f` of `handle`'s module in every module that may call it
// (`load_dependent_modules`), module by module. None when the function's own definition is
// not found or the loading fails.
std::optional<std::vector<ReferencingModule>>
function_references(Transaction &t, const Handle &handle, const py::StmtFunctionDef &f);

// ---- Text

// The leading spaces and tabs of the line holding `offset` (clamped to the text), and the
// offset of that line's start (after the last line feed before it).
std::pair<std::string, uint32_t> line_indent_and_start(std::string_view text, uint32_t offset);
// The offset just after the last line feed before `offset`, or 0.
uint32_t line_start_of(std::string_view text, uint32_t offset);
// The offset just after the first line feed at or after `offset`, or the text's length.
uint32_t end_of_line_after(std::string_view text, uint32_t offset);
// Where the selection's content begins: the first byte that is not a space, tab, carriage
// return or line feed (the start for an empty or all-blank selection).
uint32_t selection_anchor(std::string_view text, uint32_t start, uint32_t end);
// From the start of the statement's first line to just after the line feed that ends its
// last line (or the end of the text).
TextRange statement_removal_range_from_range(std::string_view text, TextRange range);
// Each line's `old_indent` replaced by `new_indent`; blank lines copied unchanged.
std::string reindent_block(std::string_view text, std::string_view old_indent,
                           std::string_view new_indent);
// The text of `range` re-indented, ending with a line feed.
std::string reindent_statement(std::string_view text, TextRange range, std::string_view old_indent,
                               std::string_view new_indent);

struct SelectionParts {
  std::string_view before;
  std::string_view text;
  std::string_view after;
  TextRange range;
};
// Splits a one-line selection into its leading blanks, content and trailing blanks.
std::optional<SelectionParts> split_selection(std::string_view selected, TextRange range);
std::optional<std::string_view> code_at_range(std::string_view text, TextRange range);
// The text with a line feed in front when `offset` is neither 0 nor just after a line feed.
std::string prepare_insertion_text(std::string_view text, uint32_t offset, std::string_view insert);
// `base` when not taken, else "{base}_{n}" for the first free n from 1.
std::string unique_name(std::string_view base, const std::set<std::string, std::less<>> &taken);
bool is_blank(std::string_view s);
inline bool range_contains(TextRange outer, TextRange inner) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

// ---- Syntax tree

// The nodes covering `offset`, innermost first.
std::vector<py::NodeRef> nodes_at(const py::ModModule &module, uint32_t offset);
bool is_exact_expression(const py::ModModule &module, TextRange range);
std::optional<TextRange> find_enclosing_statement_range(const py::ModModule &module,
                                                        TextRange range);
std::optional<std::string> member_name_from_stmt(const py::Stmt &stmt);
std::optional<std::string> first_parameter_name(const py::Parameters &params);
// A plain or implicitly concatenated string literal as an expression statement.
bool is_string_literal_stmt(const py::Stmt &stmt);
// The body, apart from string-literal statements, is exactly the statement at `range`.
bool needs_pass_after_removal(const py::NodeList<py::Stmt> &body, TextRange range);
bool is_static_or_class_method(const py::NodeList<py::Decorator> &decorators);
bool has_decorator_named(const py::NodeList<py::Decorator> &decorators, std::string_view name);
// Whether an expression of this kind must be parenthesised where another expression's text
// stood; `int_under_attribute` says whether an integer literal lands as an attribute's object.
bool expression_needs_parens(const py::Expr &expr, bool int_under_attribute);
// The expression's text, in parentheses when its kind needs them under `parent`.
std::string wrap_if_needed(std::optional<py::NodeKind> parent, const py::Expr &expr,
                           std::string_view text);
// A number, string, bytes, boolean, `None` or `...` literal: the same value written anywhere and
// evaluated at any time.
bool is_immutable_literal(const py::Expr &expr);
// A lambda or a comprehension: its names belong to a scope of its own.
bool opens_own_scope(const py::Expr &expr);
// Whether evaluating the expression may do something beyond reading values: a call, an
// `await`, a `yield` or an assignment expression anywhere in it. Such an expression cannot be
// copied to several places, or evaluated a different number of times, without changing what
// the program does.
bool may_have_effects(const py::Expr &expr);
// Whether any scope (function, lambda, class or comprehension) that encloses `offset` binds
// `name` (a parameter, an assignment target, an import, a definition, a loop or `with`
// target ...): a free name written at `offset` would then not mean the module-level one.
// Conservative: bindings anywhere inside those scopes count.
bool enclosing_scope_binds(const py::ModModule &module, uint32_t offset, std::string_view name);
// `super`, `__class__` or a name-mangled identifier in the expression.
bool uses_class_private_names(const py::Expr &expr);
// Whether changing the signature of method `name` of `cls` would break an override: a dunder,
// a name a base class also has, or one a subclass in the module defines again.
bool signature_is_shared_by_override(Transaction &t, const Handle &handle,
                                     const py::ModModule &module, const py::StmtClassDef &cls,
                                     std::string_view name);
// Whether a suppression comment applies to a line of the range: text moved away from such a
// line, or into it, would change what the comment silences.
bool has_suppression(const Module &module, TextRange range);
// Whether `expr` can be evaluated before `stmt`, its innermost statement, on a line of its own
// with the same result: evaluated unconditionally and once by the statement, after nothing
// that may act, and not part of what the statement assigns.
bool can_hoist(const py::ModModule &module, TextRange expr, TextRange stmt);
// The kind of the innermost node that strictly encloses `range`.
std::optional<py::NodeKind> parent_kind(const py::ModModule &module, TextRange range);
// The parameter list's range between its parentheses, found from the text.
std::optional<TextRange> parameter_list_range(std::string_view text, const py::StmtFunctionDef &f);

// Where new members of a class go.
struct InsertionPoint {
  std::string indent;
  TextRange range;
  bool replaces_pass = false;
};
std::optional<InsertionPoint> target_insertion_point(const py::StmtClassDef &cls,
                                                     std::string_view text);
// Where code appended to a module goes.
uint32_t module_insertion_point(const py::ModModule &module, std::string_view text);

// ---- Types and imports

std::optional<std::string> type_to_annotation(Type type, const Stdlib &stdlib);
bool has_existing_from_import(const py::NodeList<py::Stmt> &body, std::string_view module,
                              std::string_view name);
std::optional<std::string> build_from_import_line(const py::NodeList<py::Stmt> &body,
                                                  std::string_view module,
                                                  const std::vector<std::string> &names);

// ---- Visitors

// The reads of one name in a function body; gives up on anything that would make
// substituting them unsafe (an assignment of the name, any lambda or comprehension).
class NameRefCollector : public py::Visitor {
public:
  explicit NameRefCollector(std::string name) : name_(std::move(name)) {}
  void visit_stmt(const py::Stmt &s) override;
  void visit_expr(const py::Expr &e) override;
  bool gave_up() const { return gave_up_; }
  const std::vector<TextRange> &load_refs() const { return load_refs_; }

private:
  std::string name_;
  std::vector<TextRange> load_refs_;
  bool gave_up_ = false;
};

// Calls f(const py::Expr&) on every expression of the statements, at any depth (into nested
// statements and sub-expressions, lambdas and comprehensions included).
template <class F> void for_each_expr_deep(const py::NodeList<py::Stmt> &body, F &&f) {
  using Fn = std::remove_reference_t<F>;
  struct Walker : py::Visitor {
    Fn *f;
    void visit_expr(const py::Expr &e) override {
      (*f)(e);
      walk_expr(e);
    }
  } walker;
  walker.f = &f;
  for (const py::Stmt &s : body) walker.visit_stmt(s);
}

// Calls f(const py::Expr&) on each expression that stands directly in a statement (not inside
// another expression), through every nested block.
template <class F> void for_each_statement_expr(const py::NodeList<py::Stmt> &body, F &&f) {
  for (const py::Stmt &s : body) py::recurse_exprs(s, f);
}

} // namespace torvane::quick_fixes
