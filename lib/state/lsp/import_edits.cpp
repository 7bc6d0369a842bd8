/*
 * Computes text insertions for Python imports from a parsed module and returns them as an offset
 * and a text, leaving the tree untouched. Both kinds of import statement share one rule for where
 * a new line goes, and a from-import first looks for a statement it can extend. Module names are
 * written absolute or relative according to the file paths and the configured import roots. The
 * tracker is filled once from the top-level statements and then answers which parts of a rendered
 * type still need an import.
 */
#include "lib/state/lsp/import_edits.h"

#include "lib/export/definitions.h"
#include "python_model/ast.h"

#include <fmt/format.h>

#include <filesystem>

namespace torvane::ide {

namespace {

bool is_string_statement(const py::Stmt &stmt) {
  const auto *e = stmt.dyn<py::StmtExpr>();
  return e != nullptr && e->value.is<py::ExprStringLiteral>();
}

// The level test keeps a relative `from .__future__ import x` out, since that names an ordinary
// module.
bool is_future_import(const py::Stmt &stmt) {
  const auto *from = stmt.dyn<py::StmtImportFrom>();
  return from != nullptr && from->level == 0 && from->module &&
         from->module->view() == "__future__";
}

} // namespace

namespace {

// Whether `path` lies under `root`, compared by whole components.
bool path_under(const std::filesystem::path &path, const std::filesystem::path &root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue; // a trailing separator
    // Whole components must match, so `/proj/pkgs/a.py` is not under `/proj/pkg`. A path that ends
    // before the root does is not under it either.
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Whether the target file lies under one of its configuration's import roots, in search order.
bool under_import_root(const ConfigFinder &finder, const Handle &target) {
  // Held by value for the whole function, because `c` and the roots read through it refer into
  // this configuration.
  const ArcConfigFile config = finder.python_file(target.module_kind(), target.path());
  const ConfigFile &c = *config;
  const std::filesystem::path &file = target.path().as_path();
  for (const auto &r : c.search_path_from_args) {
    if (path_under(file, r)) return true;
  }
  for (const auto &r : c.search_path) {
    if (path_under(file, r)) return true;
  }
  if (c.import_root && !c.disable_search_path_heuristics && path_under(file, *c.import_root)) {
    return true;
  }
  // Reached only when none of the earlier roots match, so a configuration without this field fails
  // here for some files and not for others.
  TORVANE_CHECK(c.python_environment.site_package_path.has_value(),
                "site_package_path is set by configuration completion");
  for (const auto &r : *c.python_environment.site_package_path) {
    if (path_under(file, r)) return true;
  }
  for (const auto &r : c.python_environment.interpreter_site_package_path) {
    if (path_under(file, r)) return true;
  }
  return false;
}

} // namespace

// Every case that cannot be written as a relative name falls back to the target's own absolute
// name, so the result is never an error.
ModuleName import_module_name(const ConfigFinder &finder, const ModulePath &importing,
                              const Handle &target, ImportFormat format) {
  auto on_disk = [](ModulePathKind k) {
    return k == ModulePathKind::FileSystem || k == ModulePathKind::Memory;
  };
  // Modules of the built-in stub archives have no relative form.
  if (format == ImportFormat::Absolute || !on_disk(target.path().kind()) ||
      !on_disk(importing.kind())) {
    return target.module();
  }
  // A module the import roots reach is written by its absolute name.
  if (under_import_root(finder, target)) return target.module();
  namespace fs = std::filesystem;
  const fs::path from = importing.as_path().parent_path();
  const fs::path to = target.path().as_path();
  // A relative path between the two needs both to start from the root of the file system.
  if (!from.is_absolute() || !to.is_absolute()) return target.module();
  fs::path rel = to.lexically_relative(from);
  if (rel.empty()) return target.module();
  // One dot stands for the importing file's own directory and each `..` adds another. From
  // `/proj/pkg/sub/here.py` to `/proj/pkg/up.pyi` the path is `../up.pyi` and the name `..up`.
  std::string out = ".";
  std::vector<std::string> parts;
  for (const fs::path &p : rel) {
    const std::string c = p.string();
    if (c == "..") {
      // A `..` after a named component comes from a path that is not normalised, such as
      // `b/../c.py`, and dots cannot express that.
      if (!parts.empty()) return target.module();
      out += '.';
      continue;
    }
    parts.push_back(c);
  }
  if (parts.empty()) return target.module();
  std::string &last = parts.back();
  // A file of another kind (an extra file extension) has no relative module name.
  bool python_file = false;
  for (std::string_view ext : {".py", ".pyi", ".ipynb"}) {
    if (last.ends_with(ext)) {
      last.resize(last.size() - ext.size());
      python_file = true;
      break;
    }
  }
  if (!python_file) return target.module();
  // A package is named by its directory, so `../__init__.py` becomes `..`. `last` refers to the
  // element removed here and must not be used afterwards.
  if (last == "__init__") parts.pop_back();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '.';
    out += parts[i];
  }
  return ModuleName::from_string(std::move(out));
}

// Picks the start of the first statement that is neither a bare string nor a future import. Python
// requires future imports to come before other statements, so a new import must not go above them.
std::pair<uint32_t, std::string> prepare_import_insertion(const py::ModModule &module,
                                                          std::string text) {
  for (const py::Stmt &stmt : module.body) {
    if (is_string_statement(stmt) || is_future_import(stmt)) continue;
    return {stmt.range().start, std::move(text)};
  }
  if (module.range.is_empty()) return {module.range.start, std::move(text)};
  // Nothing but strings and future imports was found. The text goes at the end, with a line break
  // first because the last line may lack one.
  return {module.range.end, "\n" + text};
}

// Scans the leading block of imports and ends in one of three ways: an empty edit when the name is
// already imported, an addition to an existing statement, or a new statement.
ImportEdit insert_from_import_edit(const py::ModModule &module, ModuleName from,
                                   std::string_view name) {
  ImportEdit edit;
  edit.statement_text = fmt::format("from {} import {}", from.as_str(), name);
  edit.module_text = from.empty() ? std::string(".") : std::string(from.as_str());
  // Remembered rather than used at once, because a later import in the block may bind the same
  // name or be a star import, and either one rules merging out.
  std::optional<uint32_t> merge_at;
  bool in_block = false;
  for (const py::Stmt &stmt : module.body) {
    // Skips the docstring. Once an import has been seen, a string ends the block like any other
    // statement.
    if (!in_block && is_string_statement(stmt)) continue;
    if (const auto *imp = stmt.dyn<py::StmtImport>()) {
      in_block = true;
      for (const py::Alias &alias : imp->names) {
        // `import x.sub` binds `x`, so the part before the first dot is compared; with an alias,
        // the alias is.
        std::string_view bound = alias.asname
                                     ? alias.asname->view()
                                     : alias.name.view().substr(0, alias.name.view().find('.'));
        if (bound == name) goto new_statement;
      }
      continue;
    }
    if (const auto *f = stmt.dyn<py::StmtImportFrom>()) {
      in_block = true;
      // Rebuilds the module as written, dots included. `.mod` therefore matches `from .mod import
      // y`, while `pkg.mod` does not, even if both mean the same module.
      const std::string written = fmt::format("{}{}", std::string(f->level, '.'),
                                              f->module ? f->module->view() : std::string_view());
      const bool same = written == from.as_str();
      for (const py::Alias &alias : f->names) {
        if (alias.name.view() == "*") goto new_statement;
        std::string_view bound = alias.asname ? alias.asname->view() : alias.name.view();
        if (bound != name) continue;
        // The name must be imported under its own spelling. With `from a import y as x`, asking
        // for `x` finds the name bound to something else and leads to a new statement.
        if (same && alias.name.view() == name) {
          edit.range = TextRange::empty_at(stmt.range().start);
          return edit;
        }
        goto new_statement;
      }
      // The first matching statement wins. The end of the last alias is used, so `y as z` stays
      // whole and becomes `y as z, x`.
      if (!merge_at && same && !f->names.empty())
        merge_at = f->names[f->names.size() - 1].range.end;
      continue;
    }
    break;
  }
  if (merge_at) {
    edit.insert_text = fmt::format(", {}", name);
    edit.range = TextRange::empty_at(*merge_at);
    return edit;
  }
new_statement : {
  // The line break belongs to the inserted line and is left out of statement_text, which serves as
  // a label.
  auto [offset, text] = prepare_import_insertion(module, edit.statement_text + "\n");
  edit.insert_text = std::move(text);
  edit.range = TextRange::empty_at(offset);
  return edit;
}
}

RegularImportEdit import_regular_import_edit(const py::ModModule &module, ModuleName target,
                                             std::optional<std::string_view> alias) {
  std::string text = alias ? fmt::format("import {} as {}\n", target.as_str(), *alias)
                           : fmt::format("import {}\n", target.as_str());
  auto [offset, inserted] = prepare_import_insertion(module, std::move(text));
  // Without an alias the bound name is the full dotted name: `import os.path` reports `os.path`.
  return RegularImportEdit{offset, std::move(inserted),
                           alias ? std::string(*alias) : std::string(target.as_str())};
}

std::optional<std::string_view> common_alias_target_module(std::string_view alias) {
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"np", "numpy"},
      {"pd", "pandas"},
      {"tf", "tensorflow"},
      {"mpl", "matplotlib"},
      {"plt", "matplotlib.pyplot"},
      {"m", "math"},
      {"sp", "scipy"},
      {"spio", "scipy.io"},
      {"pn", "panel"},
      {"hv", "holoviews"}};
  for (const auto &[a, m] : kAliases) {
    if (a == alias) return m;
  }
  return std::nullopt;
}

ImportTracker ImportTracker::from_ast(const py::ModModule &module, ModuleName current, bool is_init,
                                      SysInfo sys_info) {
  ImportTracker out;
  // Every name the module binds at top level, imported names included.
  const Definitions definitions = Definitions::new_(module.body, current, is_init, sys_info);
  for (const auto &[name, def] : definitions.definitions) {
    out.defined_names.insert(std::string(name.view()));
  }
  for (const py::Stmt &stmt : module.body) {
    if (const auto *imp = stmt.dyn<py::StmtImport>()) {
      for (const py::Alias &alias : imp->names) {
        const ModuleName m = ModuleName::from_str(alias.name.view());
        // A module imported under an alias goes into the alias map alone. If it has several
        // aliases, the last one stays.
        if (alias.asname) {
          out.module_aliases.insert(m, std::string(alias.asname->view()));
        } else {
          out.imported_modules.insert(m);
        }
      }
    } else if (const auto *f = stmt.dyn<py::StmtImportFrom>()) {
      std::optional<ModuleName> m;
      if (f->level == 0) {
        m = ModuleName::from_str(f->module ? f->module->view() : std::string_view());
      } else {
        // Stays empty for `from . import x`, where the dots alone name the module.
        std::optional<std::string_view> suffix;
        if (f->module) suffix = f->module->view();
        m = ModuleName::new_maybe_relative(current, is_init, f->level, suffix);
      }
      // A relative import that climbs above the top package resolves to no module, so its names
      // are not recorded.
      if (!m) continue;
      for (const py::Alias &alias : f->names) {
        // A star import adds no entry, because the names it brings in cannot be read from the
        // statement.
        if (alias.name.view() == "*") continue;
        std::string local(alias.asname ? alias.asname->view() : alias.name.view());
        // Updated in place: a long `from m import a, b, ...` list is not copied per name.
        out.from_imports.entry(*m).or_insert({}).insert(std::string(alias.name.view()),
                                                        std::move(local));
      }
    }
  }
  return out;
}

std::string_view annotation_part_head(const AnnotationPart &part) {
  std::string_view text = part.text;
  return text.substr(0, text.find('.'));
}

std::vector<std::pair<ModuleName, std::string>>
ImportTracker::direct_import_candidates(std::span<const AnnotationPart> parts,
                                        ModuleName current) const {
  std::vector<std::pair<ModuleName, std::string>> out;
  for (const AnnotationPart &part : parts) {
    if (part.kind == AnnotationPart::Kind::Text || !part.module) continue;
    const ModuleName module = *part.module;
    const std::string_view m = module.as_str();
    if (module == current || m.empty() || m == "builtins" || m == "__builtins__") continue;
    if (imported_modules.contains(module) || module_aliases.get(module) != nullptr) continue;
    const std::string head(annotation_part_head(part));
    // Looked up by the name in the source module, not the local one: after `from typing import
    // List as L`, the head `List` is found.
    if (const auto *names = from_imports.get(module); names && names->get(head) != nullptr) {
      continue;
    }
    if (const size_t dot = m.rfind('.'); dot != std::string_view::npos) {
      const auto *names = from_imports.get(ModuleName::from_str(m.substr(0, dot)));
      // Covers `from a.b import c`: a part from module `a.b.c` is reachable because its parent
      // `a.b` has `c` among its imported names.
      if (names != nullptr && names->get(std::string(m.substr(dot + 1))) != nullptr) continue;
    }
    // Importing this head would rebind a name the module already uses, so the part is left out.
    if (defined_names.contains(head)) continue;
    out.emplace_back(module, head);
  }
  return out;
}

} // namespace torvane::ide
