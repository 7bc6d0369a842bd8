// "Convert to explicit imports from `{}`": a top-level `from M import *` becomes
// `from M import a, b` with exactly the names the module uses through it.

#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

namespace {

// The names read or deleted in the module whose binding is this star import of `module`.
class NameCollector : public py::Visitor {
public:
  NameCollector(const binding::Bindings &b, ModuleName module, TextRange star)
      : bindings_(b), module_(module), star_(star) {}
  // An ordered set, so a name used many times is listed once and the written import is
  // alphabetical.
  std::set<std::string, std::less<>> names;
  void visit_expr(const py::Expr &e) override {
    if (auto *n = e.dyn<py::ExprName>()) {
      if (n->ctx == py::ExprContext::Store) return;
      auto def = ide::key_to_intermediate_definition(bindings_, binding::Key::bound_name(n->range));
      // Both the range and the module must match, so names supplied by another star import in the
      // same file are not claimed by this one.
      if (def && def->kind == ide::IntermediateDefinition::Kind::NamedImport &&
          def->range == star_ && def->module == module_)
        names.insert(def->name);
      return;
    }
    walk_expr(e);
  }

private:
  const binding::Bindings &bindings_;
  ModuleName module_;
  TextRange star_;
};

} // namespace

std::optional<LocalRefactorCodeAction>
convert_star_import_code_action(Transaction &t, const Handle &handle, TextRange range) {
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return std::nullopt;
  const LoadedModule &m = *lm;
  std::string_view text = m.text();
  uint32_t anchor = selection_anchor(text, range.start, range.end);
  const py::StmtImportFrom *stmt = nullptr;
  const py::Alias *star = nullptr;
  // Walks only the module's own statement list, so an import inside a function or an `if` block is
  // not found.
  for (const py::Stmt &s : m.body()) {
    auto *f = s.dyn<py::StmtImportFrom>();
    if (!f || !(f->range.start <= anchor && anchor < f->range.end)) continue;
    for (const py::Alias &a : f->names) {
      // The alias is kept because its range is what the collector compares definitions against.
      if (a.name.view() == "*") star = &a;
    }
    if (star) {
      stmt = f;
      break;
    }
  }
  if (!stmt) return std::nullopt;
  // Relative imports are resolved against this module, since the collector compares full module
  // names; the rewritten line keeps the dots as written.
  std::optional<ModuleName> resolved = ModuleName::new_maybe_relative(
      handle.module(), handle.path().is_init(), stmt->level,
      stmt->module ? std::optional<std::string_view>(stmt->module->view()) : std::nullopt);
  if (!resolved) return std::nullopt;
  std::shared_ptr<const ModuleAnswers> answers = t.get_answers(handle);
  if (!answers || !answers->bindings) return std::nullopt;
  NameCollector collector(*answers->bindings, *resolved, star->range);
  collector.visit_body(m.body());
  // With no used names there would be nothing to write after `import`, which is a syntax error.
  if (collector.names.empty()) return std::nullopt;
  auto [indent, start] = line_indent_and_start(text, stmt->range.start);
  uint32_t end = end_of_line_after(text, stmt->range.end);
  std::string_view rest = text.substr(stmt->range.end, end - stmt->range.end);
  // Another statement after a semicolon on the same line would be lost: decline.
  std::string_view code = rest.substr(0, rest.find('#'));
  // The comment was cut off first, so a semicolon inside it does not count.
  if (code.find(';') != std::string_view::npos) return std::nullopt;
  std::string_view whole = text.substr(start, end - start);
  // The line break is removed so that it does not end up inside the kept comment; the replacement
  // adds its own.
  if (whole.size() >= 1 && whole.back() == '\n') whole.remove_suffix(1);
  if (whole.size() >= 1 && whole.back() == '\r') whole.remove_suffix(1);
  std::optional<std::string> comment;
  // The search starts at the end of the statement. In `from m import *  # noqa` that is offset 15,
  // the hash is found at 17, and `# noqa` is carried over after a single space.
  if (size_t hash = whole.find('#', stmt->range.end - start); hash != std::string_view::npos) {
    std::string_view c = whole.substr(hash);
    comment = std::string(c);
  }
  // Level 2 with module `pkg` gives `..pkg`; level 1 without a module gives `.`.
  std::string written(stmt->level, '.');
  if (stmt->module) written += stmt->module->view();
  std::vector<std::string> names(collector.names.begin(), collector.names.end());
  std::string replacement =
      fmt::format("{}from {} import {}", indent, written, fmt::join(names, ", "));
  if (comment) replacement += " " + *comment;
  replacement += "\n";
  return LocalRefactorCodeAction{
      fmt::format("Convert to explicit imports from `{}`", resolved->as_str()),
      {TextEdit{m.module, TextRange{start, end}, replacement}},
      "refactor.rewrite"};
}

} // namespace torvane::quick_fixes
