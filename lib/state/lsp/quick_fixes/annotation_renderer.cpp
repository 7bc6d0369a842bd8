// File: lib/state/lsp/quick_fixes/annotation_renderer.cpp
//
// The annotation renderer: how each referenced name is written in the receiving module and
// which imports that needs.

#include "lib/state/lsp/quick_fixes/annotation_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace torvane::quick_fixes {

// Spells the parts of a type for one module in two passes and then turns the result into edits.
// The first pass of `render_parts` settles which names may be imported directly; the second writes
// the text and notes the modules that need a plain import. `import_edits` takes that result and
// works out where the import lines go. Both rely on the tree given here, which is kept by
// reference and must outlive the renderer, and the import tracker is filled from it once, so it
// does not see imports added later.
AnnotationRenderer::AnnotationRenderer(Transaction &t, const Handle &handle,
                                       const py::ModModule &ast, ide::ImportFormat import_format)
    : t_(t), handle_(handle), ast_(ast), format_(import_format),
      tracker_(ide::ImportTracker::from_ast(ast, handle.module(), handle.path().is_init(),
                                            handle.sys_info())) {}

namespace {

// For `Outer.Inner` this is `Outer`, the part an import can name. Without a dot the whole name
// comes back.
std::string_view head_of(std::string_view name) { return name.substr(0, name.find('.')); }

// `a.b.c` gives `a.b`; a top-level module such as `a` has no parent.
std::optional<std::string_view> parent_package(std::string_view m) {
  size_t dot = m.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return m.substr(0, dot);
}

} // namespace

std::optional<RenderedAnnotation>
AnnotationRenderer::render_parts(const std::vector<AnnotationPart> &parts) {
  // Parts whose text is written unchanged: plain text, references without a module, and names of
  // this module or of builtins, which need no import.
  auto is_bare = [&](const AnnotationPart &p) {
    if (p.kind != AnnotationPart::Kind::Reference || !p.module) return true;
    std::string_view m = p.module->as_str();
    return *p.module == handle_.module() || m.empty() || m == "builtins" || m == "__builtins__";
  };
  // The name under which `from m import name` made it known here, which differs from `name` when
  // the import has an `as`. Null when there is no such import.
  auto from_import_local = [&](ModuleName m, std::string_view name) -> const std::string * {
    const auto *names = tracker_.from_imports.get(m);
    if (!names) return nullptr;
    return names->get(std::string(name));
  };
  // Candidates for a direct import.
  std::vector<std::pair<ModuleName, std::string>> candidates;
  // Names that the module can already reach are left out, since the second pass spells them
  // through the existing import.
  for (const AnnotationPart &p : parts) {
    if (is_bare(p)) continue;
    ModuleName m = *p.module;
    std::string head(head_of(p.text));
    if (tracker_.imported_modules.contains(m) || tracker_.module_aliases.get(m)) continue;
    if (from_import_local(m, head)) continue;
    if (auto parent = parent_package(m.as_str())) {
      std::string_view last = m.as_str().substr(parent->size() + 1);
      // Covers `from pkg import mod` for a name of `pkg.mod`.
      if (from_import_local(ModuleName::from_str(*parent), last)) continue;
    }
    // Importing a name the module defines itself would make one hide the other, so it is left to
    // the qualified form.
    if (tracker_.defined_names.contains(head)) continue;
    candidates.emplace_back(m, head);
  }
  std::vector<std::pair<ModuleName, std::string>> kept;
  for (const auto &c : candidates) {
    bool ambiguous = false;
    // If both `a.Node` and `b.Node` occur, neither is imported directly and both end up qualified.
    for (const auto &d : candidates) ambiguous |= d.second == c.second && d.first != c.first;
    if (ambiguous || std::find(kept.begin(), kept.end(), c) != kept.end()) continue;
    kept.push_back(c);
  }
  std::shared_ptr<const ExportTable> builtins;
  if (auto found = t_.import_handle(handle_, ModuleName::from_str("builtins")); found.finding())
    builtins = t_.get_exports(*found.finding());
  auto is_builtin_name = [&](const py::Name &n) { return builtins && builtins->get(n); };
  std::map<std::string, DirectImport> direct; // by module name
  std::vector<std::pair<ModuleName, std::string>> imported_directly;
  // A candidate that fails a test here is not an error: it is missing from `imported_directly` and
  // falls through to the qualified spelling.
  for (const auto &[m, head] : kept) {
    auto found = t_.import_handle(handle_, m);
    const Handle *h = found.finding();
    if (!h) continue;
    std::shared_ptr<const ExportTable> exports = t_.get_exports(*h);
    std::optional<py::Name> n = py::Name::find(head);
    if (!exports || !n || !exports->get(*n)) continue;
    // A direct import would hide the builtin of that name in the rest of the module.
    if (is_builtin_name(*n)) continue;
    auto [it, inserted] = direct.try_emplace(std::string(m.as_str()), DirectImport{*h, {}});
    if (std::find(it->second.names.begin(), it->second.names.end(), head) == it->second.names.end())
      it->second.names.push_back(head);
    imported_directly.emplace_back(m, head);
  }
  RenderedAnnotation out;
  std::vector<ModuleName> to_import;
  // The first spelling that fits wins, and existing imports are tried before new ones.
  for (const AnnotationPart &p : parts) {
    if (p.kind == AnnotationPart::Kind::Text) {
      out.text += p.text;
      continue;
    }
    if (is_bare(p)) {
      out.text += p.text;
      continue;
    }
    ModuleName m = *p.module;
    std::string_view name = p.text;
    std::string head(head_of(name));
    // An import can rename only the head: with `from m import Outer as O`, `Outer.Inner` becomes
    // `O.Inner`.
    std::string_view rest = name.size() > head.size() ? name.substr(head.size() + 1) : "";
    if (const std::string *local = from_import_local(m, head)) {
      out.text += *local;
      if (!rest.empty()) out.text += fmt::format(".{}", rest);
      continue;
    }
    if (auto parent = parent_package(m.as_str())) {
      std::string_view last = m.as_str().substr(parent->size() + 1);
      if (const std::string *local = from_import_local(ModuleName::from_str(*parent), last)) {
        out.text += fmt::format("{}.{}", *local, name);
        continue;
      }
    }
    if (const std::string *alias = tracker_.module_aliases.get(m)) {
      out.text += fmt::format("{}.{}", *alias, name);
      continue;
    }
    if (tracker_.imported_modules.contains(m)) {
      out.text += fmt::format("{}.{}", m.as_str(), name);
      continue;
    }
    if (std::find(imported_directly.begin(), imported_directly.end(), std::pair(m, head)) !=
        imported_directly.end()) {
      out.text += name;
      continue;
    }
    std::string top(m.first_component());
    // The qualified text starts with the top package. If the module uses that name for something
    // else, the text would mean the wrong thing and the whole annotation is given up. If a module
    // under the same package is already imported, the name is the package and the text holds.
    if (tracker_.defined_names.contains(top)) {
      bool imported = false;
      for (const ModuleName &im : tracker_.imported_modules)
        imported |= im.first_component() == top;
      if (!imported) return std::nullopt;
    }
    out.text += fmt::format("{}.{}", m.as_str(), name);
    if (std::find(to_import.begin(), to_import.end(), m) == to_import.end()) to_import.push_back(m);
  }
  // The map is ordered by module name, so the imports come out sorted whatever the order of the
  // parts.
  for (auto &[_, d] : direct) {
    std::sort(d.names.begin(), d.names.end());
    out.direct_imports.push_back(std::move(d));
  }
  std::sort(to_import.begin(), to_import.end(),
            [](ModuleName a, ModuleName b) { return a.as_str() < b.as_str(); });
  for (ModuleName m : to_import) {
    auto found = t_.import_handle(handle_, m);
    const Handle *h = found.finding();
    // The text already names this module, so without a handle to import it the text is of no use.
    if (!h) return std::nullopt;
    out.module_imports.push_back(*h);
  }
  return out;
}

std::vector<std::pair<TextRange, std::string>>
AnnotationRenderer::import_edits(const RenderedAnnotation &rendered) {
  std::vector<std::pair<TextRange, std::string>> out;
  // Imports that go to the same place are joined into one edit, in the order they are added.
  auto add = [&](TextRange r, const std::string &text) {
    for (auto &e : out) {
      if (e.first == r) {
        e.second += text;
        return;
      }
    }
    out.emplace_back(r, text);
  };
  const ConfigFinder &finder = t_.state().config_finder();
  for (const DirectImport &d : rendered.direct_imports) {
    ModuleName m = ide::import_module_name(finder, handle_.path(), d.handle, format_);
    for (const std::string &n : d.names) {
      ide::ImportEdit e = ide::insert_from_import_edit(ast_, m, n);
      add(e.range, e.insert_text);
    }
  }
  for (const Handle &h : rendered.module_imports) {
    // No alias is passed, because the text spells the module by its full name.
    ide::RegularImportEdit e = ide::import_regular_import_edit(ast_, h.module(), std::nullopt);
    add(TextRange{e.offset, e.offset}, e.text);
  }
  std::erase_if(out, [](const auto &e) { return e.second.empty(); });
  return out;
}

} // namespace torvane::quick_fixes
