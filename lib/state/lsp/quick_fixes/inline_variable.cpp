// File: lib/state/lsp/quick_fixes/inline_variable.cpp
//
// "Inline variable `{}`": every read of a variable assigned exactly once, by `name = value`,
// becomes the value's text, and the assignment goes.

#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

namespace {

struct SimpleAssignment {
  const py::StmtAssign *stmt;
  const py::NodeList<py::Stmt> *body;
};

std::optional<SimpleAssignment> find_simple_assignment(const py::NodeList<py::Stmt> &body,
                                                       TextRange definition) {
  for (const py::Stmt &s : body) {
    if (auto *a = s.dyn<py::StmtAssign>()) {
      if (a->targets.size() == 1 && a->targets[0].is<py::ExprName>() &&
          a->targets[0].range() == definition)
        return SimpleAssignment{a, &body};
    } else if (auto *f = s.dyn<py::StmtFunctionDef>()) {
      if (auto r = find_simple_assignment(f->body, definition)) return r;
    } else if (auto *c = s.dyn<py::StmtClassDef>()) {
      if (auto r = find_simple_assignment(c->body, definition)) return r;
    }
  }
  return std::nullopt;
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

TextRange expand_statement_removal_range(std::string_view text, TextRange stmt) {
  uint32_t line_start = stmt.start;
  while (line_start > 0 && !is_line_break(text[line_start - 1])) --line_start;
  uint32_t line_end = stmt.end;
  while (line_end < text.size() && !is_line_break(text[line_end])) ++line_end;
  uint32_t next = line_end;
  if (next < text.size()) next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
  uint32_t i = stmt.end;
  while (i < line_end && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::optional<uint32_t> trailing_semicolon;
  if (i < line_end && text[i] == ';') {
    uint32_t j = i + 1;
    while (j < line_end && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < line_end && text[j] != '#') return TextRange(stmt.start, j);
    trailing_semicolon = j;
  }
  bool only_blank_before = true;
  for (uint32_t k = line_start; k < stmt.start; ++k) only_blank_before &= text[k] == ' ' || text[k] == '\t';
  if (only_blank_before) {
    if (i == line_end || text[i] == '#' || trailing_semicolon) return TextRange(line_start, next);
    return stmt;
  }
  uint32_t b = stmt.start;
  while (b > line_start && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  if (b > line_start && text[b - 1] == ';') {
    // Keep the comment, and the line's own break, where the statement had a trailing `;`.
    return TextRange(b - 1, trailing_semicolon ? *trailing_semicolon : stmt.end);
  }
  return stmt;
}

bool inside_scope_expr(const std::vector<py::NodeRef> &nodes) {
  for (const py::NodeRef &n : nodes) {
    switch (n.kind()) {
    case py::NodeKind::ExprLambda:
    case py::NodeKind::ExprListComp:
    case py::NodeKind::ExprSetComp:
    case py::NodeKind::ExprDictComp:
    case py::NodeKind::ExprGenerator:
      return true;
    default:
      break;
    }
  }
  return false;
}

} // namespace

std::vector<LocalRefactorCodeAction>
inline_variable_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<ide::IdentifierWithContext> id = ide::identifier_at(t, handle, range.start);
  if (!id || id->context.kind != ide::IdentifierContext::Kind::Expr) return out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return out;
  const LoadedModule &m = *lm;
  std::string_view text = m.text();
  auto defs = ide::find_definition(t, handle, range.start, ide::FindPreference::default_());
  auto *list = std::get_if<ide::DefinitionList>(&defs);
  if (!list) return out;
  const ide::FindDefinitionItemWithDocstring *def = nullptr;
  for (const auto &d : *list) {
    bool var = d.metadata.kind == ide::DefinitionMetadata::Kind::Variable ||
               d.metadata.kind == ide::DefinitionMetadata::Kind::VariableOrAttribute;
    if (d.module.path() == handle.path() && var &&
        (d.metadata.symbol_kind == SymbolKind::Variable || d.metadata.symbol_kind == SymbolKind::Constant)) {
      def = &d;
      break;
    }
  }
  if (!def) return out;
  std::optional<SimpleAssignment> assignment = find_simple_assignment(m.body(), def->definition_range);
  if (!assignment) return out;
  const py::StmtAssign &stmt = *assignment->stmt;
  std::string name(stmt.targets[0].as<py::ExprName>().id.view());
  if (auto *v = stmt.value.dyn<py::ExprName>(); v && v->id.view() == name) return out;
  bool other_store = false;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    auto *n = e.dyn<py::ExprName>();
    if (n && n->id.view() == name && n->ctx != py::ExprContext::Load && n->range != def->definition_range)
      other_store = true;
  });
  if (other_store) return out;
  std::vector<TextRange> refs = ide::find_local_references_with_preference(
      t, handle, def->definition_range.start, ide::FindPreference::default_());
  if (refs.empty()) return out;
  std::vector<TextRange> uses;
  for (TextRange r : refs) {
    if (r.start < stmt.range.start) return out;
    if (r == def->definition_range) continue;
    if (inside_scope_expr(nodes_at(m.tree(), r.start))) return out;
    // Only reads can take the value's text (a `global` or `del` of the name cannot).
    bool is_read = false;
    for (const py::NodeRef &n : nodes_at(m.tree(), r.start)) {
      if (auto *nm = n.dyn<py::ExprName>(); nm && nm->range == r) is_read = nm->ctx == py::ExprContext::Load;
    }
    if (!is_read) return out;
    uses.push_back(r);
  }
  // The scope: the innermost function or class around the definition, else the module.
  TextRange scope(0, static_cast<uint32_t>(text.size()));
  for (const py::NodeRef &n : nodes_at(m.tree(), def->definition_range.start)) {
    if ((n.is<py::StmtFunctionDef>() || n.is<py::StmtClassDef>()) && range_contains(n.range(), def->definition_range)) {
      scope = n.range();
      break;
    }
  }
  std::vector<TextRange> nested;
  auto collect = [&](auto &self, const py::NodeList<py::Stmt> &body) -> void {
    for (const py::Stmt &s : body) {
      if (auto *f = s.dyn<py::StmtFunctionDef>()) {
        if (range_contains(scope, f->range) && f->range != scope) nested.push_back(f->range);
        self(self, f->body);
      } else if (auto *c = s.dyn<py::StmtClassDef>()) {
        if (range_contains(scope, c->range) && c->range != scope) nested.push_back(c->range);
        self(self, c->body);
      }
    }
  };
  collect(collect, m.body());
  for (TextRange r : uses) {
    for (TextRange n : nested)
      if (range_contains(n, r)) return out;
  }
  std::optional<std::string_view> value_text = code_at_range(text, stmt.value.range());
  if (!value_text || is_blank(*value_text) || value_text->find('\n') != std::string_view::npos) return out;
  if (uses.empty()) return out;
  // The value is evaluated where each read stands: it must do nothing of its own and read
  // names that nothing rebinds in between.
  if (may_have_effects(stmt.value) && uses.size() != 1) return out;
  if (may_have_effects(stmt.value)) {
    // One use, in the statement right after the assignment in the same body.
    const py::NodeList<py::Stmt> &body = *assignment->body;
    bool next_holds = false;
    for (size_t i = 0; i + 1 < body.size(); ++i) {
      if (&body[i] == static_cast<const void *>(nullptr)) break;
      if (body[i].range() == stmt.range) next_holds = range_contains(body[i + 1].range(), uses[0]);
    }
    if (!next_holds) return out;
  }
  bool rebound = false;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    auto *n = e.dyn<py::ExprName>();
    if (!n || n->ctx != py::ExprContext::Load || !range_contains(stmt.value.range(), n->range)) return;
    for_each_expr_deep(m.body(), [&](const py::Expr &o) {
      auto *s = o.dyn<py::ExprName>();
      if (s && s->ctx != py::ExprContext::Load && s->id.view() == n->id.view() && s->range.start > stmt.range.end &&
          s->range.start < uses.back().end)
        rebound = true;
    });
  });
  if (rebound) return out;
  LocalRefactorCodeAction a{fmt::format("Inline variable `{}`", name), {}, "refactor.inline"};
  for (TextRange r : uses)
    a.edits.push_back(TextEdit{m.module, r, wrap_if_needed(parent_kind(m.tree(), r), stmt.value, *value_text)});
  a.edits.push_back(TextEdit{m.module, expand_statement_removal_range(text, stmt.range), ""});
  out.push_back(std::move(a));
  return out;
}

} // namespace torvane::quick_fixes
