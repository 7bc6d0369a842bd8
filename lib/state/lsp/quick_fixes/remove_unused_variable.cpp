// "Remove unused variable `{}`": deletes a function-local assignment of a literal to a name
// that is never read. Only literal values are removed, so no call or other side effect is
// dropped with the line.

#include "lib/binding/bindings.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_parser/ast_ops.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

namespace {

// Turns the unused variables recorded in the module's bindings into deletion edits, for those
// whose range encloses the request. For each one it finds the enclosing function, locates the
// assignment statement in that function's body, and then walks the same body again to confirm that
// the name occurs nowhere else. The surrounding text is checked last, because the edit may remove
// more than the statement itself. The context keeps the statement together with the list that
// directly holds it, since the need for `pass` depends on that list and not on the whole function.
// Both pointers refer into the syntax tree and own nothing.
struct AssignmentContext {
  const py::Stmt *stmt;
  const py::NodeList<py::Stmt> *body;
};

// Searches depth first in source order and returns the first assignment whose target range equals
// `range` exactly. Function and class definitions fall to the default case, so their bodies are
// not entered; the caller must pass the body of the function that owns the variable.
std::optional<AssignmentContext> find_unused_assignment_context(const py::NodeList<py::Stmt> &body,
                                                                TextRange range) {
  for (const py::Stmt &s : body) {
    if (auto *a = s.dyn<py::StmtAssign>()) {
      // A single plain name is required: `a = b = 1` has two targets and `a, b = 1, 2` has a tuple
      // target, so neither can be deleted for the sake of one name.
      if (a->targets.size() == 1 && a->targets[0].is<py::ExprName>() &&
          a->targets[0].range() == range && py::is_literal_expr(a->value))
        return AssignmentContext{&s, &body};
      continue;
    }
    if (auto *a = s.dyn<py::StmtAnnAssign>()) {
      // A bare annotation such as `x: int` has no value and does not match.
      if (a->target.is<py::ExprName>() && a->target.range() == range && a->value &&
          py::is_literal_expr(a->value))
        return AssignmentContext{&s, &body};
      continue;
    }
    std::optional<AssignmentContext> found;
    // Once a match is set, the remaining calls do nothing, so the cases below can list their
    // blocks without checking in between.
    auto in = [&](const py::NodeList<py::Stmt> &b) {
      if (!found) found = find_unused_assignment_context(b, range);
    };
    switch (s.kind()) {
    case py::StmtKind::If: {
      auto &n = s.as<py::StmtIf>();
      in(n.body);
      for (const auto &c : n.elif_else_clauses) in(c.body);
      break;
    }
    case py::StmtKind::With:
      in(s.as<py::StmtWith>().body);
      break;
    case py::StmtKind::Try: {
      auto &n = s.as<py::StmtTry>();
      in(n.body);
      for (const auto &h : n.handlers) in(h.body);
      in(n.orelse);
      in(n.finalbody);
      break;
    }
    case py::StmtKind::Match:
      for (const auto &c : s.as<py::StmtMatch>().cases) in(c.body);
      break;
    case py::StmtKind::For:
      in(s.as<py::StmtFor>().body);
      in(s.as<py::StmtFor>().orelse);
      break;
    case py::StmtKind::While:
      in(s.as<py::StmtWhile>().body);
      in(s.as<py::StmtWhile>().orelse);
      break;
    default:
      break;
    }
    if (found) return found;
  }
  return std::nullopt;
}

// Any name expression with the identifier, anywhere, other than the assignment target.
class ReferenceFinder : public py::Visitor {
public:
  ReferenceFinder(std::string_view name, TextRange target) : name_(name), target_(target) {}
  bool found = false;
  void visit_expr(const py::Expr &e) override {
    if (found) return;
    if (auto *n = e.dyn<py::ExprName>()) {
      // The target is told apart by range, not by name, so a second assignment counts as a
      // reference: with `x = 1` and later `x = 2`, neither line is offered for removal.
      if (n->id.view() == name_ && n->range != target_) found = true;
      return;
    }
    walk_expr(e);
  }

private:
  std::string_view name_;
  TextRange target_;
};

// A single leading underscore marks a name as deliberately unused, so `_tmp` is skipped, while
// `__tmp` and `_tmp_` are not. The two names tested first need their own check because the
// underscore rule would return false for both.
bool is_skipped_name(std::string_view n) {
  if (n == "_" || n == "__tracebackhide__") return true;
  if (!n.empty() && n[0] == '_') {
    bool dunder_start = n.size() >= 2 && n[1] == '_';
    return !(dunder_start || n.back() == '_');
  }
  return false;
}

bool is_parameter_name(const py::Parameters &p, std::string_view name) {
  for (const auto &x : p.posonlyargs)
    if (x.parameter.name.view() == name) return true;
  for (const auto &x : p.args)
    if (x.parameter.name.view() == name) return true;
  for (const auto &x : p.kwonlyargs)
    if (x.parameter.name.view() == name) return true;
  if (p.vararg && p.vararg->name.view() == name) return true;
  if (p.kwarg && p.kwarg->name.view() == name) return true;
  return false;
}

} // namespace

std::vector<SingleEditFix> unused_variable_actions(Transaction &t, const Handle &handle,
                                                   const LoadedModule &m, TextRange request) {
  std::vector<SingleEditFix> out;
  std::shared_ptr<const ModuleAnswers> answers = t.get_answers(handle);
  if (!answers || !answers->bindings) return out;
  const binding::Bindings &b = *answers->bindings;
  std::string_view text = m.text();
  for (const binding::UnusedVariable &u : b.unused_variables()) {
    // The request must lie inside the name, with both ends included: for a name at 10 to 13, an
    // empty request at 13 still matches.
    if (!(u.range.start <= request.start && request.end <= u.range.end)) continue;
    std::string_view name = b.names().text(u.name);
    if (is_skipped_name(name)) continue;
    const py::StmtFunctionDef *func = nullptr;
    for (const py::NodeRef &n : nodes_at(m.tree(), u.range.start)) {
      if (auto *f = n.dyn<py::StmtFunctionDef>();
          f && f->range.start <= u.range.start && u.range.end <= f->range.end) {
        func = f;
        break;
      }
    }
    // Assigning to a parameter rebinds it rather than introducing a local, so such names are left
    // alone.
    if (!func || (func->parameters && is_parameter_name(*func->parameters, name))) continue;
    std::optional<AssignmentContext> ctx = find_unused_assignment_context(func->body, u.range);
    if (!ctx) continue;
    bool used = false;
    for (const py::Stmt &s : func->body) {
      // A nonlocal statement lists bare identifiers, which are compared here directly instead of
      // through the expression visitor.
      if (auto *nl = s.dyn<py::StmtNonlocal>()) {
        for (const auto &id : nl->names) used |= id.view() == name;
      } else {
        ReferenceFinder finder(name, u.range);
        finder.visit_stmt(s);
        used |= finder.found;
      }
      if (used) break;
    }
    if (used) continue;
    TextRange stmt = ctx->stmt->range();
    TextRange r = statement_removal_range_from_range(text, stmt);
    // Anything but blanks between the start of the removal range and the statement is other code
    // that would be deleted too, so the fix is dropped.
    if (text.substr(r.start, stmt.start - r.start).find_first_not_of(" \t") !=
        std::string_view::npos)
      continue;
    std::string_view after = text.substr(stmt.end, r.end - stmt.end);
    size_t first = after.find_first_not_of(" \t\r\n");
    // A trailing comment may go with the statement, but other text within the range, such as the
    // rest of `x = 1; y = 2`, blocks the fix.
    if (first != std::string_view::npos && after[first] != '#') continue;
    // Steps back over the line breaks before the range to see whether the previous text ends in a
    // backslash. In that case the statement continues that line, and removing it would leave the
    // continuation joined to whatever follows.
    uint32_t back = r.start;
    while (back > 0 && (text[back - 1] == '\n' || text[back - 1] == '\r')) --back;
    if (back > 0 && text[back - 1] == '\\') continue;
    // If the assignment is the function's first statement and a string literal comes second,
    // deleting it would promote that string to the docstring. Leaving `pass` in its place prevents
    // this.
    bool docstring_follows = func->body.size() >= 2 && &func->body[0] == ctx->stmt &&
                             is_string_literal_stmt(func->body[1]);
    std::string replacement;
    if (docstring_follows || needs_pass_after_removal(*ctx->body, stmt))
      replacement = line_indent_and_start(text, stmt.start).first + "pass\n";
    out.push_back(
        SingleEditFix{fmt::format("Remove unused variable `{}`", name), m.module, r, replacement});
  }
  return out;
}

} // namespace torvane::quick_fixes
