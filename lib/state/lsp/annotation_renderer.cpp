// The annotation renderer. A reference part is written, by the first rule that applies:
// through the imported local name (`from m import X as Y` gives `Y.Inner`), through the module
// imported from its parent package (`from pkg import sub` gives `sub.Name`), through a module
// alias or a plain module import, unqualified when it is imported directly, else fully
// qualified with a new `import m`. A name is imported directly only when it names one thing
// in the annotation, its module exports it, and it is no builtin name of the target module.

#include "lib/state/lsp/annotation_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace torvane::ide {

namespace {

// Parts from the target module itself or from the builtins, and parts with no module, are written
// as they are and lead to no import.
bool is_bare(const AnnotationPart &part, ModuleName current) {
  if (!part.module) return true;
  const std::string_view m = part.module->as_str();
  return *part.module == current || m.empty() || m == "builtins" || m == "__builtins__";
}

// `a.b.c` gives `a.b`, and `a` gives an empty view. The result points into the argument's text.
std::string_view parent_of(std::string_view module) {
  const size_t dot = module.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : module.substr(0, dot);
}

} // namespace

// The tracker is built from `ast_`, not from the parameter `ast`, which has been moved from by
// then. That relies on `ast_` and `handle_` being declared before `tracker_` in the class.
AnnotationRenderer::AnnotationRenderer(EditorQuery t, const Handle &handle,
                                       std::shared_ptr<const py::Parsed> ast,
                                       ImportFormat import_format)
    : t_(t.transaction()), handle_(handle), ast_(std::move(ast)), import_format_(import_format),
      tracker_(ImportTracker::from_ast(ast_->module, handle.module(), handle.path().is_init(),
                                       handle.sys_info())) {}

bool AnnotationRenderer::is_builtin_name(std::string_view name) const {
  const std::string_view current = handle_.module().as_str();
  // Inside `builtins` a name is the module's own, so it cannot hide a builtin from elsewhere.
  if (current == "builtins") return false;
  for (std::string_view builtins : {"__builtins__", "builtins"}) {
    if (builtins == current) continue;
    FindingOrError<Handle> found = t_.import_handle(handle_, ModuleName::from_str(builtins));
    const Handle *h = found.finding();
    if (h == nullptr) continue;
    std::shared_ptr<const ExportTable> table = t_.get_exports(*h);
    std::optional<py::Name> n = py::Name::find(name);
    // What `from builtins import *` brings: the public names it defines (the names its stub
    // imports from `typing` are not re-exported).
    const ExportLocation *location = table && n ? table->get(*n) : nullptr;
    if (location != nullptr && location->is_defined() && !name.starts_with('_')) return true;
  }
  return false;
}

// Works in two passes: the first looks at the whole annotation to settle which heads may be
// imported directly, the second spells the parts in order, each by the first rule that matches.
// The passes cannot be merged, since a later part can make an earlier head ambiguous.
std::optional<RenderedAnnotation>
AnnotationRenderer::render_parts(std::span<const AnnotationPart> parts) const {
  const ModuleName current = handle_.module();
  std::vector<std::pair<ModuleName, std::string>> candidates =
      tracker_.direct_import_candidates(parts, current);
  // A head that stands for two things in one annotation is never imported directly.
  std::vector<std::pair<ModuleName, std::string>> kept;
  for (const auto &c : candidates) {
    // With `(a, X)` and `(b, X)` each sees the other, so neither is kept and both end up
    // qualified. A repeated `(a, X)` is no conflict and is kept once.
    const bool ambiguous = std::any_of(candidates.begin(), candidates.end(), [&](const auto &o) {
      return o.second == c.second && !(o.first == c.first);
    });
    if (ambiguous || std::find(kept.begin(), kept.end(), c) != kept.end()) continue;
    kept.push_back(c);
  }
  std::map<std::string, DirectImport> direct;
  auto direct_has = [&](ModuleName m, const std::string &head) {
    auto it = direct.find(std::string(m.as_str()));
    return it != direct.end() && std::find(it->second.names.begin(), it->second.names.end(),
                                           head) != it->second.names.end();
  };
  for (const auto &[module, head] : kept) {
    FindingOrError<Handle> found = t_.import_handle(handle_, module);
    const Handle *h = found.finding();
    // An unresolved module only loses the direct import here; its parts may still be written by
    // another rule.
    if (h == nullptr) continue;
    std::shared_ptr<const ExportTable> table = t_.get_exports(*h);
    std::optional<py::Name> n = py::Name::find(head);
    if (!table || !n || table->get(*n) == nullptr) continue;
    if (is_builtin_name(head)) continue;
    // One entry per module, so two names from the same module share a single `from` import.
    auto [it, inserted] = direct.try_emplace(std::string(module.as_str()), DirectImport{*h, {}});
    it->second.names.push_back(head);
  }
  RenderedAnnotation out;
  for (auto &[name, d] : direct) {
    std::sort(d.names.begin(), d.names.end());
    d.names.erase(std::unique(d.names.begin(), d.names.end()), d.names.end());
  }
  std::vector<ModuleName> to_import;
  for (const AnnotationPart &part : parts) {
    if (part.kind == AnnotationPart::Kind::Text) {
      out.text += part.text;
      continue;
    }
    if (is_bare(part, current)) {
      out.text += part.text;
      continue;
    }
    const ModuleName module = *part.module;
    const std::string head(annotation_part_head(part));
    // The text after the head: with head `X` and text `X.Inner` it is `.Inner`, and it is empty
    // when the head is the whole text.
    const std::string_view rest = head.size() < part.text.size()
                                      ? std::string_view(part.text).substr(head.size())
                                      : std::string_view();
    if (const auto *names = tracker_.from_imports.get(module)) {
      if (const std::string *local = names->get(head)) {
        // Only the head is replaced by the local name, since the import binds that head and not
        // what is nested in it.
        out.text += *local;
        out.text += rest;
        continue;
      }
    }
    const std::string_view parent = parent_of(module.as_str());
    if (!parent.empty()) {
      // For `pkg.sub` the parent is `pkg` and the last component `sub`. After `from pkg import sub
      // as s` the part `Name` becomes `s.Name`: the local name replaces the whole module name, so
      // the part's full text follows it.
      if (const auto *names = tracker_.from_imports.get(ModuleName::from_str(parent))) {
        const std::string last(module.as_str().substr(parent.size() + 1));
        if (const std::string *local = names->get(last)) {
          out.text += fmt::format("{}.{}", *local, part.text);
          continue;
        }
      }
    }
    if (const std::string *alias = tracker_.module_aliases.get(module)) {
      out.text += fmt::format("{}.{}", *alias, part.text);
      continue;
    }
    if (tracker_.imported_modules.contains(module)) {
      out.text += fmt::format("{}.{}", module.as_str(), part.text);
      continue;
    }
    if (direct_has(module, head)) {
      out.text += part.text;
      continue;
    }
    // Fully qualified: the top-level package must not be bound here by anything else.
    const std::string top(module.first_component());
    // For `os.path` the name `os` matters. If the module binds `os` and none of its imported
    // modules starts with `os`, the qualified text would read that other binding, so no annotation
    // is given.
    if (tracker_.defined_names.contains(top)) {
      bool imported = false;
      for (const ModuleName &m : tracker_.imported_modules) {
        imported = imported || m.first_component() == top;
      }
      if (!imported) return std::nullopt;
    }
    out.text += fmt::format("{}.{}", module.as_str(), part.text);
    if (std::find(to_import.begin(), to_import.end(), module) == to_import.end()) {
      to_import.push_back(module);
    }
  }
  std::sort(to_import.begin(), to_import.end(),
            [](ModuleName a, ModuleName b) { return a.as_str() < b.as_str(); });
  for (ModuleName m : to_import) {
    FindingOrError<Handle> found = t_.import_handle(handle_, m);
    const Handle *h = found.finding();
    // The text already names this module, so failing to resolve it gives up the whole annotation,
    // unlike the skipped candidate in the first pass.
    if (h == nullptr) return std::nullopt;
    out.module_imports.push_back(*h);
  }
  // The map iterates by module name, which gives the direct imports their sorted order.
  for (auto &[name, d] : direct) out.direct_imports.push_back(std::move(d));
  return out;
}

// Each edit is worked out against the unchanged tree. Texts that land on the same range are joined
// in order of arrival, direct imports before plain ones.
std::vector<std::pair<TextRange, std::string>>
AnnotationRenderer::import_edits(const RenderedAnnotation &rendered) const {
  std::vector<std::pair<TextRange, std::string>> edits;
  auto add = [&](TextRange range, const std::string &text) {
    for (auto &[r, existing] : edits) {
      if (r == range) {
        existing += text;
        return;
      }
    }
    edits.emplace_back(range, text);
  };
  const ConfigFinder &finder = t_.state().config_finder();
  for (const DirectImport &d : rendered.direct_imports) {
    // The module name written in a `from` import can depend on the importing file and the import
    // format, whereas plain imports use the handle's module name as it is.
    const ModuleName module = import_module_name(finder, handle_.path(), d.handle, import_format_);
    for (const std::string &name : d.names) {
      ImportEdit edit = insert_from_import_edit(ast_->module, module, name);
      add(edit.range, edit.insert_text);
    }
  }
  for (const Handle &h : rendered.module_imports) {
    RegularImportEdit edit = import_regular_import_edit(ast_->module, h.module(), std::nullopt);
    // A plain import replaces nothing, so it becomes an insertion with an empty range.
    add(TextRange::empty_at(edit.offset), edit.text);
  }
  // Entries without text would change nothing; they are dropped after merging, when each range's
  // final text is known.
  std::erase_if(edits, [](const auto &e) { return e.second.empty(); });
  return edits;
}

// Plain imports come first here, then the `from` lines, for example `import a.b` followed by `from
// c import X, Y`. An annotation that relies on no new import gives an empty string, which
// `import_lines` turns into none.
std::string AnnotationRenderer::import_text(const RenderedAnnotation &rendered) const {
  std::string text;
  for (const Handle &h : rendered.module_imports) {
    text += fmt::format("import {}\n", h.module().as_str());
  }
  const ConfigFinder &finder = t_.state().config_finder();
  for (const DirectImport &d : rendered.direct_imports) {
    const ModuleName module = import_module_name(finder, handle_.path(), d.handle, import_format_);
    text += fmt::format("from {} import {}\n", module.as_str(), fmt::join(d.names, ", "));
  }
  return text;
}

std::optional<std::pair<uint32_t, std::string>>
AnnotationRenderer::import_lines(const RenderedAnnotation &rendered) const {
  std::string text = import_text(rendered);
  if (text.empty()) return std::nullopt;
  return prepare_import_insertion(ast_->module, std::move(text));
}

} // namespace torvane::ide
