// "Extract into variable `{}`" assigns a selected expression to a new local on a line above
// its statement; "Extract into field `{}` on `{}`" turns an expression inside a method into a
// class attribute read through the receiver.

#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "types/display.h"
#include "types/normalize.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

namespace {

struct Selected {
  LoadedModule m;
  SelectionParts parts;
};

std::optional<Selected> selected_expression(Transaction &t, const Handle &handle, TextRange range) {
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return std::nullopt;
  std::string_view text = lm->text();
  if (range.start >= range.end || range.end > text.size()) return std::nullopt;
  std::string_view selected = text.substr(range.start, range.end - range.start);
  if (is_blank(selected)) return std::nullopt;
  std::optional<SelectionParts> parts = split_selection(selected, range);
  if (!parts || !is_exact_expression(lm->tree(), parts->range)) return std::nullopt;
  return Selected{*lm, *parts};
}

} // namespace

std::vector<LocalRefactorCodeAction>
extract_variable_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<Selected> sel = selected_expression(t, handle, range);
  if (!sel) return out;
  const LoadedModule &m = sel->m;
  std::string_view text = m.text();
  std::optional<TextRange> stmt = find_enclosing_statement_range(m.tree(), sel->parts.range);
  if (!stmt) return out;
  // An expression that cannot stand on its own line (a starred item, a slice, a keyword
  // argument's name) or whose value is gone once read there (`yield`) is not extracted.
  for (const py::NodeRef &n : nodes_at(m.tree(), sel->parts.range.start)) {
    if (n.range() != sel->parts.range || !n.is_expr()) continue;
    if (n.is<py::ExprStarred>() || n.is<py::ExprSlice>() || n.is<py::ExprYield>() ||
        n.is<py::ExprYieldFrom>() || n.is<py::ExprAwait>() || n.is<py::ExprNamed>())
      return out;
    if (auto *nm = n.dyn<py::ExprName>(); nm && nm->ctx != py::ExprContext::Load) return out;
    if (auto *a = n.dyn<py::ExprAttribute>(); a && a->ctx != py::ExprContext::Load) return out;
    if (auto *s = n.dyn<py::ExprSubscript>(); s && s->ctx != py::ExprContext::Load) return out;
    if (auto *tp = n.dyn<py::ExprTuple>(); tp && tp->ctx != py::ExprContext::Load) return out;
    if (auto *l = n.dyn<py::ExprList>(); l && l->ctx != py::ExprContext::Load) return out;
    break;
  }
  if (!can_hoist(m.tree(), sel->parts.range, *stmt)) return out;
  if (has_suppression(m.module, *stmt)) return out;
  auto [indent, at] = line_indent_and_start(text, stmt->start);
  // The statement must begin its line: the new line goes right above it.
  if (at + indent.size() != stmt->start) return out;
  // In a class body the new name would become a class attribute.
  for (const py::NodeRef &n : nodes_at(m.tree(), stmt->start)) {
    if (n.is_stmt() && n.range() == *stmt) continue;
    if (n.is<py::StmtClassDef>()) return out;
    if (n.is<py::StmtFunctionDef>()) break;
  }
  auto taken = [&](const std::string &n) {
    return text.find(fmt::format("{} =", n)) != std::string_view::npos ||
           text.find(fmt::format("{}\t=", n)) != std::string_view::npos;
  };
  std::string name = "extracted_value";
  for (int i = 1; taken(name); ++i) name = fmt::format("extracted_value_{}", i);
  LocalRefactorCodeAction a{
      fmt::format("Extract into variable `{}`", name), {}, "refactor.extract"};
  a.edits.push_back(TextEdit{m.module, TextRange{at, at},
                             fmt::format("{}{} = {}\n", indent, name, sel->parts.text)});
  a.edits.push_back(
      TextEdit{m.module, range, fmt::format("{}{}{}", sel->parts.before, name, sel->parts.after)});
  out.push_back(std::move(a));
  return out;
}

std::vector<LocalRefactorCodeAction>
extract_field_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<Selected> sel = selected_expression(t, handle, range);
  if (!sel) return out;
  const LoadedModule &m = sel->m;
  std::string_view text = m.text();
  TextRange expr = sel->parts.range;
  struct FieldContext {
    const py::StmtClassDef *cls;
    const py::StmtFunctionDef *method;
    std::string receiver;
    std::string indent;
    uint32_t at;
  };
  std::optional<FieldContext> ctx;
  // Only a method standing directly in the body of a top-level class is looked at; a method of
  // a nested class offers no field.
  auto find = [&](const py::StmtClassDef &c) -> std::optional<FieldContext> {
    for (const py::Stmt &s : c.body) {
      auto *f = s.dyn<py::StmtFunctionDef>();
      if (!f || !range_contains(f->range, expr)) continue;
      if (has_decorator_named(f->decorator_list, "staticmethod") || !f->parameters)
        return std::nullopt;
      std::optional<std::string> receiver = first_parameter_name(*f->parameters);
      if (!receiver) return std::nullopt;
      for (const py::Stmt &b : c.body) {
        if (is_string_literal_stmt(b)) continue;
        auto [indent, at] = line_indent_and_start(text, b.range().start);
        return FieldContext{&c, f, *receiver, indent, at};
      }
    }
    return std::nullopt;
  };
  for (const py::Stmt &s : m.body()) {
    if (auto *c = s.dyn<py::StmtClassDef>(); c && range_contains(c->range, expr)) {
      ctx = find(*c);
      if (ctx) break;
    }
  }
  if (!ctx) return out;
  // Only the method's body: not its decorators, parameters or annotations.
  bool in_body = false;
  for (const py::Stmt &b : ctx->method->body) in_body |= range_contains(b.range(), expr);
  if (!in_body) return out;
  // A class attribute is computed once, when the class is made: the expression must do
  // nothing of its own and read only module-level names.
  bool reject = false;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    if (reject || !range_contains(expr, e.range())) return;
    if (e.is<py::ExprCall>() || e.is<py::ExprAwait>() || e.is<py::ExprYield>() ||
        e.is<py::ExprYieldFrom>() || e.is<py::ExprNamed>() || e.is<py::ExprLambda>() ||
        e.is<py::ExprListComp>() || e.is<py::ExprSetComp>() || e.is<py::ExprDictComp>() ||
        e.is<py::ExprGenerator>())
      reject = true;
    auto *n = e.dyn<py::ExprName>();
    if (!n || n->ctx != py::ExprContext::Load) return;
    if (n->id.view() == ctx->receiver) {
      reject = true;
      return;
    }
    // A name the class body binds would be read from the class there, not from the module.
    for (const py::Stmt &b : ctx->cls->body)
      if (member_name_from_stmt(b) == n->id.view()) reject = true;
    // A name any scope around the expression binds (the method's locals, a comprehension's
    // variable, the class body's own names) is not the module-level one the class body reads.
    if (enclosing_scope_binds(m.tree(), expr.start, n->id.view())) reject = true;
    auto defs = ide::find_definition(t, handle, n->range.start, ide::FindPreference::default_());
    if (auto *list = std::get_if<ide::DefinitionList>(&defs)) {
      for (const auto &d : *list) {
        // Defined after the class: not there yet when the class body runs.
        if (d.module.path() == handle.path() && d.definition_range.start > ctx->cls->range.start)
          reject = true;
      }
    }
  });
  if (reject) return out;
  if (auto stmt = find_enclosing_statement_range(m.tree(), expr);
      !stmt || has_suppression(m.module, *stmt))
    return out;
  // A class attribute's type is its value's widened type: an expression whose type is an
  // inferred literal would be read back wider.
  if (std::shared_ptr<const Stdlib> stdlib = t.get_stdlib(handle.sys_info())) {
    std::optional<Type> ty = ide::get_type_trace(t, handle, expr);
    if (!ty) return out;
    Type promoted = promote_implicit_literals(*ty, *stdlib);
    auto shown = [](const Type &x) {
      return as_lsp_string_with_options(x, std::nullopt, TypeDisplayMode::Plain, false,
                                        std::nullopt);
    };
    if (shown(promoted) != shown(*ty)) return out;
  }
  std::string_view class_text =
      text.substr(ctx->cls->range.start, ctx->cls->range.end - ctx->cls->range.start);
  auto taken = [&](const std::string &n) {
    return class_text.find(fmt::format("{} =", n)) != std::string_view::npos ||
           class_text.find(fmt::format("{}\t=", n)) != std::string_view::npos;
  };
  std::string name = "extracted_field";
  for (int i = 1; taken(name); ++i) name = fmt::format("extracted_field_{}", i);
  std::string insert = fmt::format("{}{} = {}\n", ctx->indent, name, sel->parts.text);
  if (ctx->at != 0 && text[ctx->at - 1] != '\n') insert = "\n" + insert;
  LocalRefactorCodeAction a{
      fmt::format("Extract into field `{}` on `{}`", name, ctx->cls->name.view()),
      {},
      "refactor.extract"};
  a.edits.push_back(TextEdit{m.module, TextRange{ctx->at, ctx->at}, insert});
  a.edits.push_back(
      TextEdit{m.module, range,
               fmt::format("{}{}.{}{}", sel->parts.before, ctx->receiver, name, sel->parts.after)});
  out.push_back(std::move(a));
  return out;
}

} // namespace torvane::quick_fixes
