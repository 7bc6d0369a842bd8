// Imports that make an unknown name resolve (from every module that exports it, a common
// alias, a module whose name resembles it), and the widening of `import a` to `import a.b`
// when an attribute access needs the submodule.

#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/keywords.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

// Looks at the last component alone: `a._b` counts as private, `_a.b` does not.
static bool last_component_private(ModuleName m) {
  std::vector<std::string_view> c = m.components();
  return !c.empty() && !c.back().empty() && c.back()[0] == '_';
}

// Used for titles only; the edits insert their text untrimmed. Text that is all whitespace gives
// an empty string.
static std::string trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

// Actions are returned in the order they are found: exact exports, the common alias, then modules
// with a similar name. Nothing is sorted here; each action carries its deprecated and private
// flags for the caller.
std::vector<QuickfixAction> auto_import_actions(Transaction &t, const Handle &handle,
                                                const LoadedModule &m, std::string_view name,
                                                ide::ImportFormat format, const ThreadPool &pool) {
  std::vector<QuickfixAction> out;
  const ConfigFinder &finder = t.state().config_finder();
  // If the export search gives no result, only this group is missing; the alias and module
  // searches still run.
  if (auto matches = ide::search_exports_exact(t, name, pool)) {
    for (const ide::ExactExport &e : *matches) {
      // A module is not offered an import from itself.
      if (e.import_handle.module() == handle.module()) continue;
      ModuleName from = ide::import_module_name(finder, m.module.path(), e.import_handle, format);
      ide::ImportEdit edit = ide::insert_from_import_edit(m.tree(), from, name);
      // An empty insertion means the edit would change nothing, so no action is offered.
      if (edit.insert_text.empty()) continue;
      bool deprecated =
          e.export_.deprecation.has_value() ||
          is_deprecated_stdlib_alias(handle.sys_info().version(), from.as_str(), name);
      out.push_back(QuickfixAction{fmt::format("Insert import: `{}`{}", edit.statement_text,
                                               deprecated ? " (deprecated)" : ""),
                                   TextEdit{m.module, edit.range, edit.insert_text}, deprecated,
                                   last_component_private(e.import_handle.module())});
    }
  }
  // Set only when the alias target was found, so that the loop over similar modules does not offer
  // that module again without its alias.
  std::optional<ModuleName> alias_module;
  if (auto target = ide::common_alias_target_module(name)) {
    ModuleName mn = ModuleName::from_str(*target);
    if (mn != handle.module()) {
      auto found = t.import_handle(handle, mn);
      if (const Handle *h = found.finding()) {
        alias_module = mn;
        // The unknown name is passed as the alias. If `np` maps to `numpy`, the statement binds
        // `np`, which is the name the code already uses.
        ide::RegularImportEdit edit = ide::import_regular_import_edit(m.tree(), h->module(), name);
        out.push_back(
            QuickfixAction{fmt::format("Use common alias: `{}`", trimmed(edit.text)),
                           TextEdit{m.module, TextRange{edit.offset, edit.offset}, edit.text},
                           false, last_component_private(mn)});
      }
    }
  }
  // A module can give two actions: for `a.b`, the import of `b` from `a` and then the plain
  // `import a.b`.
  for (const ModuleName &mn : ide::search_modules_fuzzy(t, handle, name)) {
    if (mn == handle.module() || (alias_module && mn == *alias_module)) continue;
    // A dotted module is offered first as its last component imported from its parent.
    if (auto sub = ide::submodule_autoimport_edit(t, handle, m.tree(), mn.as_str(), format)) {
      const ide::ImportEdit &edit = sub->second;
      out.push_back(QuickfixAction{fmt::format("Insert import: `{}`", edit.statement_text),
                                   TextEdit{m.module, edit.range, edit.insert_text}, false,
                                   last_component_private(mn)});
    }
    auto found = t.import_handle(handle, mn);
    const Handle *h = found.finding();
    // Skips only the plain import; a submodule action added just above stays in the list.
    if (!h) continue;
    ide::RegularImportEdit edit = ide::import_regular_import_edit(m.tree(), mn, std::nullopt);
    out.push_back(QuickfixAction{fmt::format("Insert import: `{}`", trimmed(edit.text)),
                                 TextEdit{m.module, TextRange{edit.offset, edit.offset}, edit.text},
                                 false, last_component_private(mn)});
  }
  return out;
}

// Replaces the imported name in an existing `import` with a longer dotted one. When `a.b` is
// needed and `a` comes from `import a`, only the text `a` is replaced, giving `import a.b`. The
// name `a` stays bound to the top package, so its other uses keep working.
std::optional<SingleEditFix> import_module_action(Transaction &t, const Handle &handle,
                                                  const LoadedModule &m, TextRange diagnostic,
                                                  ModuleName module) {
  const py::ExprName *name = nullptr;
  for (const py::NodeRef &n : nodes_at(m.tree(), diagnostic.start)) {
    if ((name = n.dyn<py::ExprName>())) break;
  }
  if (!name || name->id.view() != module.first_component()) return std::nullopt;
  std::shared_ptr<const ModuleAnswers> answers = t.get_answers(handle);
  if (!answers || !answers->bindings) return std::nullopt;
  std::optional<ide::IntermediateDefinition> def = ide::key_to_intermediate_definition(
      *answers->bindings, binding::Key::bound_name(name->range));
  // The name must be bound by a module import; a variable or function that happens to have the
  // same name gives no fix.
  if (!def || def->kind != ide::IntermediateDefinition::Kind::Module) return std::nullopt;
  for (const py::NodeRef &n : nodes_at(m.tree(), def->range.start)) {
    auto *imp = n.dyn<py::StmtImport>();
    if (!imp) continue;
    for (const py::Alias &a : imp->names) {
      // One statement can import several modules. In `import x, a` only the entry that holds the
      // definition is considered.
      if (!(a.range.start <= def->range.start && def->range.end <= a.range.end)) continue;
      // With `as`, widening would change the meaning: `import a as z` binds `z` to `a`, but
      // `import a.b as z` would bind it to the submodule.
      if (a.asname) return std::nullopt;
      std::vector<std::string_view> have = ModuleName::from_str(a.name.view()).components();
      std::vector<std::string_view> want = module.components();
      // The present import must be a prefix of the wanted module, or replacing it would lose
      // something. `a` can grow into `a.b`, while `a.c` cannot, because `a.c` would no longer be
      // imported.
      if (have.size() > want.size()) return std::nullopt;
      for (size_t i = 0; i < have.size(); ++i)
        if (have[i] != want[i]) return std::nullopt;
      // The title shows a full statement, but the edit covers just this entry, so the `import`
      // keyword and its neighbours stay as they are.
      return SingleEditFix{fmt::format("Insert import: `import {}`", module.as_str()), m.module,
                           a.range, std::string(module.as_str())};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace torvane::quick_fixes
