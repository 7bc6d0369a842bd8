// "Inline parameter `{}`": a parameter of a function called exactly once in its module, and
// from no other module, takes the argument that call passes; the argument is written in place
// of every read of the parameter, and the parameter and the argument go.

#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

namespace {

bool is_item_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

TextRange expand_range_to_remove_item(std::string_view text, TextRange item) {
  uint32_t end = std::min<uint32_t>(item.end, static_cast<uint32_t>(text.size()));
  uint32_t i = end;
  while (i < text.size() && is_item_space(text[i])) ++i;
  if (i < text.size() && text[i] == ',') {
    ++i;
    while (i < text.size() && is_item_space(text[i])) ++i;
    return TextRange{item.start, i};
  }
  uint32_t j = item.start;
  while (j > 0 && is_item_space(text[j - 1])) --j;
  if (j > 0 && text[j - 1] == ',') {
    uint32_t start = j - 1;
    while (start > 0 && is_item_space(text[start - 1])) --start;
    return TextRange{start, end};
  }
  return TextRange{item.start, end};
}

} // namespace

std::vector<LocalRefactorCodeAction>
inline_parameter_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return out;
  const LoadedModule &m = *lm;
  std::string_view text = m.text();
  auto defs = ide::find_definition(t, handle, range.start, ide::FindPreference::default_());
  auto *list = std::get_if<ide::DefinitionList>(&defs);
  if (!list) return out;
  const ide::FindDefinitionItemWithDocstring *def = nullptr;
  for (const auto &d : *list) {
    if (d.module.path() == handle.path() && d.metadata.is_parameter()) {
      def = &d;
      break;
    }
  }
  if (!def) return out;
  const py::StmtFunctionDef *func = nullptr;
  for (const py::NodeRef &n : nodes_at(m.tree(), def->definition_range.start)) {
    if (auto *f = n.dyn<py::StmtFunctionDef>();
        f && range_contains(f->range, def->definition_range)) {
      func = f;
      break;
    }
  }
  if (!func || !func->parameters || !func->decorator_list.empty()) return out;
  const py::Parameters &p = *func->parameters;
  if (!p.posonlyargs.empty() || !p.kwonlyargs.empty() || p.vararg || p.kwarg) return out;
  size_t index = p.args.size();
  for (size_t i = 0; i < p.args.size(); ++i)
    if (p.args[i].parameter.name.range == def->definition_range) index = i;
  if (index == p.args.size()) return out;
  const py::ParameterWithDefault &param = p.args[index];
  std::string name(param.parameter.name.view());
  // A method's receiver is bound by the call's object, not by an argument of its own.
  for (const py::NodeRef &n : nodes_at(m.tree(), func->range.start)) {
    if (n.is<py::StmtClassDef>()) return out;
  }

  // Calls of the function in this module.
  std::vector<const py::ExprCall *> resolved, by_name;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    auto *call = e.dyn<py::ExprCall>();
    if (!call) return;
    auto *callee = call->func.dyn<py::ExprName>();
    if (!callee) return;
    auto cd = ide::find_definition(t, handle, callee->range.start, ide::FindPreference::default_());
    bool is_ours = false;
    if (auto *l = std::get_if<ide::DefinitionList>(&cd)) {
      for (const auto &d : *l)
        is_ours |= d.module.path() == handle.path() && d.definition_range == func->name.range;
    }
    if (is_ours)
      resolved.push_back(call);
    else if (callee->id.view() == func->name.view())
      by_name.push_back(call);
  });
  std::vector<const py::ExprCall *> &calls = resolved.empty() ? by_name : resolved;
  if (calls.size() != 1) return out;
  const py::ExprCall &call = *calls[0];
  if (range_contains(func->range, call.range)) return out;
  // The function used as a value elsewhere (passed, stored) would be called without the
  // argument the removed parameter took.
  std::vector<TextRange> refs = ide::find_local_references_with_preference(
      t, handle, func->name.range.start, ide::FindPreference::default_());
  for (TextRange r : refs) {
    if (r == func->name.range || r == call.func.range()) continue;
    return out;
  }
  // Calls from other modules would still pass the argument the removed parameter took.
  std::optional<std::vector<ReferencingModule>> elsewhere = function_references(t, handle, *func);
  if (!elsewhere) return out;
  for (const ReferencingModule &r : *elsewhere)
    if (r.module.module.path() != m.module.path()) return out;
  for (const py::Expr &a : call.arguments.args)
    if (a.is<py::ExprStarred>()) return out;
  for (const py::Keyword &k : call.arguments.keywords)
    if (!k.arg) return out;
  const py::Expr *value = nullptr;
  TextRange arg_range;
  if (const py::Keyword *k = call.arguments.find_keyword(name)) {
    value = &k->value;
    arg_range = k->range;
  } else if (index < call.arguments.args.size()) {
    value = &call.arguments.args[index];
    arg_range = value->range();
  }
  if (!value) return out;
  NameRefCollector collector(name);
  for (const py::Stmt &s : func->body) collector.visit_stmt(s);
  if (collector.gave_up() || collector.load_refs().empty()) return out;
  // The argument was evaluated once, before the body ran; inlined, it is evaluated at each use.
  if (may_have_effects(*value)) return out;
  std::optional<std::string_view> value_text = code_at_range(text, value->range());
  if (!value_text) return out;
  // Names the argument reads must mean the same inside the function: none may be bound by a
  // scope around the call (a local of the caller), nor by the function itself.
  bool unsafe = false;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    auto *n = e.dyn<py::ExprName>();
    if (!n || !range_contains(value->range(), n->range)) return;
    if (enclosing_scope_binds(m.tree(), call.range.start, n->id.view())) unsafe = true;
    if (!func->body.empty() &&
        enclosing_scope_binds(m.tree(), func->body[0].range().start, n->id.view()))
      unsafe = true;
  });
  if (has_suppression(m.module, call.range) || has_suppression(m.module, func->range))
    unsafe = true;
  if (unsafe) return out;
  LocalRefactorCodeAction a{fmt::format("Inline parameter `{}`", name), {}, "refactor.inline"};
  for (TextRange r : collector.load_refs())
    a.edits.push_back(
        TextEdit{m.module, r, wrap_if_needed(parent_kind(m.tree(), r), *value, *value_text)});
  a.edits.push_back(TextEdit{m.module, expand_range_to_remove_item(text, param.range), ""});
  a.edits.push_back(TextEdit{m.module, expand_range_to_remove_item(text, arg_range), ""});
  out.push_back(std::move(a));
  return out;
}

} // namespace torvane::quick_fixes
