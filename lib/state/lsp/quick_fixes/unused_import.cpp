// "Remove unused import: `{}`" for the imports the binder recorded as unused. One name of a
// multi-name import goes with one separating comma; a lone import goes with its line, and a
// block it would leave empty either goes too (an `if` without other clauses) or keeps `pass`.

#include "lib/binding/bindings.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

namespace {

// One block around the import together with the statement that holds it; `owner` is null for the
// module's own body. Both pointers borrow from the module's syntax tree, so a chain must not
// outlive it.
struct Enclosing {
  const py::Stmt *owner;
  const py::NodeList<py::Stmt> *body;
};

struct FoundImport {
  const py::Stmt *stmt;
  // Innermost first; the last entry's body is the module's.
  std::vector<Enclosing> chain;
};

// Descends into the statement whose range covers `range` and records the blocks on the way back
// out, which is what puts the innermost first. For an import inside a top-level `if`, the chain is
// the `if` body, then the module body with a null owner. When it returns false, `out` is
// unchanged.
bool find_in(const py::NodeList<py::Stmt> &body, const py::Stmt *owner, TextRange range,
             FoundImport &out) {
  for (const py::Stmt &s : body) {
    TextRange r = s.range();
    if (!(r.start <= range.start && range.end <= r.end)) continue;
    auto nested = [&](const py::NodeList<py::Stmt> &b) {
      if (find_in(b, &s, range, out)) {
        out.chain.push_back({owner, &body});
        return true;
      }
      return false;
    };
    switch (s.kind()) {
    case py::StmtKind::Import:
    case py::StmtKind::ImportFrom:
      out.stmt = &s;
      out.chain.push_back({owner, &body});
      return true;
    case py::StmtKind::If: {
      auto &n = s.as<py::StmtIf>();
      if (nested(n.body)) return true;
      for (const auto &c : n.elif_else_clauses)
        if (nested(c.body)) return true;
      return false;
    }
    case py::StmtKind::For: {
      auto &n = s.as<py::StmtFor>();
      return nested(n.body) || nested(n.orelse);
    }
    case py::StmtKind::While: {
      auto &n = s.as<py::StmtWhile>();
      return nested(n.body) || nested(n.orelse);
    }
    case py::StmtKind::With:
      return nested(s.as<py::StmtWith>().body);
    case py::StmtKind::Try: {
      auto &n = s.as<py::StmtTry>();
      if (nested(n.body) || nested(n.orelse) || nested(n.finalbody)) return true;
      for (const auto &h : n.handlers)
        if (nested(h.body)) return true;
      return false;
    }
    case py::StmtKind::Match:
      for (const auto &c : s.as<py::StmtMatch>().cases)
        if (nested(c.body)) return true;
      return false;
    // Other statement kinds are not entered, so an import in a function or class body gets no
    // action.
    default:
      return false;
    }
  }
  return false;
}

} // namespace

std::vector<SingleEditFix> unused_import_actions(Transaction &t, const Handle &handle,
                                                 const LoadedModule &m, TextRange request) {
  std::vector<SingleEditFix> out;
  // Held for the whole loop: `b` refers into these answers.
  std::shared_ptr<const ModuleAnswers> answers = t.get_answers(handle);
  if (!answers || !answers->bindings) return out;
  const binding::Bindings &b = *answers->bindings;
  std::string_view text = m.text();
  for (const binding::UnusedImport &u : b.unused_imports()) {
    // Containment either way counts: a cursor inside the import or a selection around it. A
    // selection that cuts across just one end offers nothing.
    bool qualifies = (request.start <= u.range.start && u.range.end <= request.end) ||
                     (u.range.start <= request.start && request.end <= u.range.end);
    if (!qualifies) continue;
    FoundImport found{nullptr, {}};
    if (!find_in(m.body(), nullptr, u.range, found)) continue;
    const py::NodeList<py::Alias> &aliases = found.stmt->is<py::StmtImport>()
                                                 ? found.stmt->as<py::StmtImport>().names
                                                 : found.stmt->as<py::StmtImportFrom>().names;
    // The list's size stands for "no alias covers the range", and such an entry is skipped below.
    size_t index = aliases.size();
    for (size_t i = 0; i < aliases.size(); ++i) {
      if (aliases[i].range.start <= u.range.start && u.range.end <= aliases[i].range.end) {
        index = i;
        break;
      }
    }
    if (index == aliases.size()) continue;
    std::string title = fmt::format("Remove unused import: `{}`", b.names().text(u.name));
    if (aliases.size() > 1) {
      // In `import a, b, c`, dropping `a` deletes up to the start of `b` and leaves `b, c`;
      // dropping `b` deletes from the end of `a` to the end of `b` and leaves `a, c`.
      TextRange r = index == 0 ? TextRange{aliases[0].range.start, aliases[1].range.start}
                               : TextRange{aliases[index - 1].range.end, aliases[index].range.end};
      out.push_back(SingleEditFix{title, m.module, r, ""});
      continue;
    }
    TextRange target = found.stmt->range();
    bool replaced_with_pass = false;
    // Walks outwards while the removal would leave a block empty. When a `while` holds just an
    // `if` that holds just the import, the `if` becomes the target first; the `while` body would
    // then be empty, so the whole `if` is replaced by `pass`. A null owner ends the walk, since a
    // module may be empty.
    for (const Enclosing &e : found.chain) {
      if (!e.owner || e.body->size() >= 2) break;
      auto *if_stmt = e.owner->dyn<py::StmtIf>();
      if (if_stmt && if_stmt->elif_else_clauses.empty()) {
        target = e.owner->range();
        continue;
      }
      out.push_back(SingleEditFix{title, m.module, target, "pass"});
      replaced_with_pass = true;
      break;
    }
    if (replaced_with_pass) continue;
    uint32_t line_start = line_start_of(text, target.start);
    uint32_t line_end = end_of_line_after(text, target.end);
    std::string_view prefix = text.substr(line_start, target.start - line_start);
    std::string_view rest = text.substr(target.end, line_end - target.end);
    // Cut at the comment, so the `;` in `import a  # x; y` is not taken for a statement separator.
    std::string_view code = rest.substr(0, rest.find('#'));
    bool prefix_blank = prefix.find_first_not_of(" \t") == std::string_view::npos;
    size_t semi = code.find(';');
    if (prefix_blank && semi == std::string_view::npos) {
      out.push_back(SingleEditFix{title, m.module, TextRange{line_start, line_end}, ""});
    } else if (semi != std::string_view::npos) {
      // For `import a; x = 1` the deletion covers offsets 0 to 10, past the `;` and the blank, so
      // `x = 1` starts where the import did.
      uint32_t e = target.end + static_cast<uint32_t>(semi) + 1;
      while (e < text.size() && (text[e] == ' ' || text[e] == '\t')) ++e;
      out.push_back(SingleEditFix{title, m.module, TextRange{target.start, e}, ""});
    } else if (size_t p = prefix.rfind(';'); p != std::string_view::npos) {
      // For `x = 1; import a` the deletion starts at the nearest `;` before the import and leaves
      // `x = 1`.
      out.push_back(SingleEditFix{
          title, m.module, TextRange{line_start + static_cast<uint32_t>(p), target.end}, ""});
    }
  }
  return out;
}

} // namespace torvane::quick_fixes
