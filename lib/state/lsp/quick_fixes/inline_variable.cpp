// "Inline variable `{}`": every read of a variable assigned exactly once, by `name = value`,
// becomes the value's text, and the assignment goes.

#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

namespace {

// The statement together with the list that holds it, because a value that is not simple may only
// move into the statement that follows in that same list. Both pointers refer into the module's
// tree and are valid no longer than it is.
struct SimpleAssignment {
  const py::StmtAssign *stmt;
  const py::NodeList<py::Stmt> *body;
};

// Matches on the target's exact range, not its name. `a = b = 1` has two targets and `a, b = f()`
// has no bare name, so neither matches. The search enters function and class bodies only: an
// assignment under an `if`, a loop, a `with` or a `try` is not found, and the action is not
// offered for it.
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

// Chooses how much text goes with the statement so that its neighbours on the line still parse:
// the whole line when it stands alone, otherwise the statement and one adjoining `;`.
TextRange expand_statement_removal_range(std::string_view text, TextRange stmt) {
  uint32_t line_start = stmt.start;
  while (line_start > 0 && !is_line_break(text[line_start - 1])) --line_start;
  uint32_t line_end = stmt.end;
  while (line_end < text.size() && !is_line_break(text[line_end])) ++line_end;
  uint32_t next = line_end;
  // A `\r\n` pair counts as one break. On a last line without a break, `next` stays at the end of
  // the text.
  if (next < text.size())
    next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
  uint32_t i = stmt.end;
  while (i < line_end && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::optional<uint32_t> trailing_semicolon;
  if (i < line_end && text[i] == ';') {
    uint32_t j = i + 1;
    while (j < line_end && (text[j] == ' ' || text[j] == '\t')) ++j;
    // Another statement follows on the line. For `x = 1; y = 2` the statement is 0..5 and `j` is
    // 7, so 0..7 goes and `y = 2` takes over the same indentation.
    if (j < line_end && text[j] != '#') return TextRange{stmt.start, j};
    trailing_semicolon = j;
  }
  bool only_blank_before = true;
  for (uint32_t k = line_start; k < stmt.start; ++k)
    only_blank_before &= text[k] == ' ' || text[k] == '\t';
  if (only_blank_before) {
    // A comment after the statement goes with the line.
    if (i == line_end || text[i] == '#' || trailing_semicolon) return TextRange{line_start, next};
    return stmt;
  }
  // The statement comes last on a shared line. In `a = 0; x = 1` it is 7..12, `b` steps back to 6
  // and the `;` is at 5, so 5..12 goes and `a = 0` remains.
  uint32_t b = stmt.start;
  while (b > line_start && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  if (b > line_start && text[b - 1] == ';') {
    // Keep the comment, and the line's own break, where the statement had a trailing `;`.
    return TextRange{b - 1, trailing_semicolon ? *trailing_semicolon : stmt.end};
  }
  return stmt;
}

} // namespace

// Returns one action or an empty list; each check that fails declines by returning `out` as it is.
// The scan has to run before the later checks, which index into `uses`.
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
        (d.metadata.symbol_kind == SymbolKind::Variable ||
         d.metadata.symbol_kind == SymbolKind::Constant)) {
      def = &d;
      break;
    }
  }
  if (!def) return out;
  std::optional<SimpleAssignment> assignment =
      find_simple_assignment(m.body(), def->definition_range);
  if (!assignment) return out;
  const py::StmtAssign &stmt = *assignment->stmt;
  std::string name(stmt.targets[0].as<py::ExprName>().id.view());
  // After `x = x` the reads would be replaced by the very name whose assignment is removed.
  if (auto *v = stmt.value.dyn<py::ExprName>(); v && v->id.view() == name) return out;
  // Compares identifiers across the whole module without regard to scope, so a store or `del` of
  // the same name in an unrelated function also declines.
  bool other_store = false;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    auto *n = e.dyn<py::ExprName>();
    if (n && n->id.view() == name && n->ctx != py::ExprContext::Load &&
        n->range != def->definition_range)
      other_store = true;
  });
  if (other_store) return out;
  // Only a function's locals: a module-level or class-level variable is read from outside too.
  // Its uses are every name with its identifier in the function's own scope; one in a nested
  // scope (a closure, a comprehension, a lambda) or a `global`/`nonlocal` of it declines.
  const py::StmtFunctionDef *func = nullptr;
  // The nodes run from the innermost outwards. Meeting a class before a function means a
  // class-level variable, and `func` stays null.
  for (const py::NodeRef &n : nodes_at(m.tree(), def->definition_range.start)) {
    if (n.is<py::StmtClassDef>()) break;
    if ((func = n.dyn<py::StmtFunctionDef>())) break;
  }
  if (!func) return out;
  std::vector<TextRange> uses;
  bool unusable = false;
  // A local struct cannot use the enclosing function's variables, so the name, the definition and
  // the result slots are handed in through its fields.
  struct Scan : py::Visitor {
    std::string_view name;
    TextRange def;
    std::vector<TextRange> *uses;
    bool *unusable;
    // Zero means the function's own scope, since the scan starts at its body and not at its `def`.
    // The count covers a whole nested node, so even a comprehension's first iterable is treated as
    // nested and declines.
    int depth = 0;
    void visit_stmt(const py::Stmt &s) override {
      if (auto *g = s.dyn<py::StmtGlobal>())
        for (const auto &id : g->names) *unusable |= id.view() == name;
      if (auto *g = s.dyn<py::StmtNonlocal>())
        for (const auto &id : g->names) *unusable |= id.view() == name;
      bool scope = s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>();
      depth += scope;
      walk_stmt(s);
      depth -= scope;
    }
    void visit_parameter(const py::Parameter &p) override {
      *unusable |= p.name.view() == name;
      walk_parameter(p);
    }
    // The name in `except E as x` is a plain identifier, not a name expression, so `visit_expr`
    // would not see this binding.
    void visit_except_handler(const py::ExceptHandler &h) override {
      if (h.name) *unusable |= h.name->view() == name;
      walk_except_handler(h);
    }
    void visit_expr(const py::Expr &e) override {
      bool scope = e.is<py::ExprLambda>() || e.is<py::ExprListComp>() || e.is<py::ExprSetComp>() ||
                   e.is<py::ExprDictComp>() || e.is<py::ExprGenerator>();
      // The object of a store (`x[i] = v`, `x.a = v`, `del x[i]`) is changed through the name:
      // a copy of the value's text would change another object.
      if (auto *sub = e.dyn<py::ExprSubscript>(); sub && sub->ctx != py::ExprContext::Load) {
        if (auto *n = sub->value.dyn<py::ExprName>(); n && n->id.view() == name) *unusable = true;
      }
      if (auto *a = e.dyn<py::ExprAttribute>(); a && a->ctx != py::ExprContext::Load) {
        if (auto *n = a->value.dyn<py::ExprName>(); n && n->id.view() == name) *unusable = true;
      }
      if (auto *n = e.dyn<py::ExprName>(); n && n->id.view() == name) {
        if (depth > 0)
          *unusable = true;
        else if (n->range != def) {
          if (n->ctx != py::ExprContext::Load)
            *unusable = true;
          else
            uses->push_back(n->range);
        }
      }
      depth += scope;
      walk_expr(e);
      depth -= scope;
    }
  } scan;
  scan.name = name;
  scan.def = def->definition_range;
  scan.uses = &uses;
  scan.unusable = &unusable;
  // A parameter of the same name is a second binding that the assignment replaces, so it declines
  // too.
  if (func->parameters) scan.visit_parameters(*func->parameters);
  scan.visit_body(func->body);
  if (unusable) return out;
  for (TextRange r : uses)
    if (r.start < stmt.range.start) return out;
  // A value spanning lines is declined, because a line break pasted outside brackets could end the
  // statement early.
  std::optional<std::string_view> value_text = code_at_range(text, stmt.value.range());
  if (!value_text || is_blank(*value_text) || value_text->find('\n') != std::string_view::npos)
    return out;
  // Beyond having nothing to inline, this guarantees that `uses[0]` and `uses.back()` below exist.
  if (uses.empty()) return out;
  // The value is evaluated where each read stands. Only a name or an immutable literal reads
  // the same at several places and later times; any other value is inlined into its one use,
  // which must be in the next statement of the same body, with nothing that may act evaluated
  // before it there, and not inside a loop of that statement.
  const bool simple = stmt.value.kind() == py::ExprKind::Name || is_immutable_literal(stmt.value);
  if (has_suppression(m.module, stmt.range)) return out;
  for (TextRange r : uses)
    if (has_suppression(m.module, r)) return out;
  if (!simple) {
    if (uses.size() != 1) return out;
    const py::NodeList<py::Stmt> &body = *assignment->body;
    const py::Stmt *next = nullptr;
    // Writing the bound as `i + 1` keeps the unsigned arithmetic from wrapping on an empty list.
    // If the assignment is the last statement, `next` stays null and the action declines.
    for (size_t i = 0; i + 1 < body.size(); ++i)
      if (body[i].range() == stmt.range) next = &body[i + 1];
    if (!next || !range_contains(next->range(), uses[0])) return out;
    // Climbs from the read to the edge of the next statement. A `for` iterable is evaluated once
    // and passes; a read in the loop's body may run many times or not at all.
    for (const py::NodeRef &n : nodes_at(m.tree(), uses[0].start)) {
      if (!range_contains(next->range(), n.range())) break;
      if (auto *f = n.dyn<py::StmtFor>(); f && !range_contains(f->iter.range(), uses[0]))
        return out;
      // Even the test of a `while` runs again on each pass, so no position inside one is accepted.
      if (n.is<py::StmtWhile>()) return out;
      // Only the first operand of `and`/`or` and a conditional's test always run.
      if (auto *b = n.dyn<py::ExprBoolOp>(); b && !range_contains(b->values[0].range(), uses[0]))
        return out;
      if (auto *c = n.dyn<py::ExprIf>(); c && !range_contains(c->test.range(), uses[0])) return out;
      if (n.is<py::StmtIf>() && !range_contains(n.as<py::StmtIf>().test.range(), uses[0]))
        return out;
      if (n.is<py::ElifElseClause>() || n.is<py::ExceptHandler>() || n.is<py::MatchCase>() ||
          n.is<py::StmtTry>() || n.is<py::StmtWith>() || n.is<py::StmtFunctionDef>() ||
          n.is<py::StmtClassDef>())
        return out;
    }
    // Text position stands in for evaluation order. In `f(g(), x)`, `g()` ends before `x`, so
    // inlining would run it ahead of the value; in `f(x, g())` it still runs afterwards.
    bool acts_before = false;
    for_each_expr_deep(py::NodeList<py::Stmt>(const_cast<py::Stmt *>(next), 1),
                       [&](const py::Expr &e) {
                         if (e.range().end <= uses[0].start && may_have_effects(e))
                           acts_before = true;
                       });
    if (acts_before) return out;
  }
  // Catches a name read by the value and stored again before the last use: with `x = a`, then `a =
  // 2`, then `print(x)`, the inlined text would print 2. This matters for simple values too, as
  // they may be read far from the assignment.
  bool rebound = false;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    auto *n = e.dyn<py::ExprName>();
    if (!n || n->ctx != py::ExprContext::Load || !range_contains(stmt.value.range(), n->range))
      return;
    for_each_expr_deep(m.body(), [&](const py::Expr &o) {
      auto *s = o.dyn<py::ExprName>();
      if (s && s->ctx != py::ExprContext::Load && s->id.view() == n->id.view() &&
          s->range.start > stmt.range.end && s->range.start < uses.back().end)
        rebound = true;
    });
  });
  if (rebound) return out;
  LocalRefactorCodeAction a{fmt::format("Inline variable `{}`", name), {}, "refactor.inline"};
  // The node around each read decides whether the value needs parentheses: `x = a + b` inlined
  // into `x * 2` has to become `(a + b) * 2`. All edits use positions in the unedited text.
  for (TextRange r : uses)
    a.edits.push_back(
        TextEdit{m.module, r, wrap_if_needed(parent_kind(m.tree(), r), stmt.value, *value_text)});
  a.edits.push_back(TextEdit{m.module, expand_statement_removal_range(text, stmt.range), ""});
  out.push_back(std::move(a));
  return out;
}

} // namespace torvane::quick_fixes
