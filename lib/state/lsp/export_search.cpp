// Searches over every module the transaction knows: exported names (exactly, for the
// auto-import fix; fuzzily, for auto-import completions), workspace symbols (exported names
// plus the symbols nested in classes and functions) and module names. Modules are handed to
// the worker pool in chunks of 1000; each chunk's results are collected privately and
// published under one lock, and every searcher makes its own matcher, so workers never
// contend per module. A cancelled transaction answers none, never a partial list.

#include "build_system/prefix_search.h"
#include "lib/state/lsp/fuzzy.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/query_steps.h"
#include "python_model/keywords.h"
#include "stub_archives/third_party.h"
#include "stub_archives/typeshed_stdlib.h"
#include "util/lock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <unordered_set>

namespace torvane::ide {

namespace {

// Chunk `c` covers handles `c * 1000` up to, but not including, `(c + 1) * 1000`, cut off at the
// list's end: 2500 handles give chunks 0, 1 and 2, the last with 500.
constexpr size_t kChunk = 1000;

// Runs `searcher` over the export tables of the transaction's modules and joins what it returns.
// Several workers call the one `searcher` at the same time, so it must not change shared state
// without synchronization. Chunks are joined in the order they finish, so a caller that needs a
// fixed order has to sort.
template <class T>
std::optional<std::vector<T>> search_exports(Transaction &t, const ThreadPool &pool,
                                             const ExportSearcher<T> &searcher) {
  const CancellationHandle cancel = t.cancellation_handle();
  // The handles are copied into a vector so that workers can address them by index.
  std::vector<Handle> handles;
  for (const Handle &h : t.handles()) {
    if (cancel.is_cancelled()) return std::nullopt;
    handles.push_back(h);
  }
  Mutex<std::vector<std::vector<T>>> results;
  // `fetch_add` gives a chunk number to one worker only. A worker leaves the loop once its chunk
  // would start at or past the end, which with no handles is at once.
  std::atomic<size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int64_t> start_delay{0};
  // The closure captures locals by reference, and the code after this call reads them without
  // locking, so both depend on the workers having finished when `spawn_many` returns.
  pool.spawn_many([&] {
    const int64_t waited = since(start).count();
    int64_t seen = start_delay.load(std::memory_order_relaxed);
    // Keeps the largest delay of any worker. A failed exchange reloads `seen` with the current
    // value, so the loop ends when this worker's delay is stored or another worker has stored one
    // at least as large.
    while (waited > seen && !start_delay.compare_exchange_weak(seen, waited)) {
    }
    for (size_t chunk = next.fetch_add(1); chunk * kChunk < handles.size();
         chunk = next.fetch_add(1)) {
      std::vector<T> found;
      const size_t end = std::min(handles.size(), (chunk + 1) * kChunk);
      for (size_t i = chunk * kChunk; i < end; ++i) {
        // Checked before each module, not once per chunk, so cancellation takes effect quickly.
        // Setting `stopped` makes the other workers quit too, and this worker's unpublished
        // `found` is dropped.
        if (stopped.load(std::memory_order_relaxed) || cancel.is_cancelled()) {
          stopped = true;
          return;
        }
        std::shared_ptr<const ExportTable> table = t.get_exports(handles[i]);
        if (!table) continue;
        std::vector<T> one = searcher(handles[i], *table);
        std::move(one.begin(), one.end(), std::back_inserter(found));
      }
      // A chunk without results does not take the lock.
      if (found.empty()) continue;
      results.lock()->push_back(std::move(found));
    }
  });
  // The time is recorded before the cancellation check, so a search stopped in the workers still
  // counts. One cancelled while the handles were being gathered has returned earlier and adds
  // nothing.
  t.add_export_search_timing(since(start), Nanos(start_delay.load()));
  // `cancel` is asked again because cancellation may arrive after the last worker made its final
  // check.
  if (stopped || cancel.is_cancelled()) return std::nullopt;
  std::vector<T> out;
  for (auto &list : results.get_mut()) std::move(list.begin(), list.end(), std::back_inserter(out));
  return out;
}

// Finds where an entry of a module's export table really comes from. A name defined in the module
// gives that module itself; an imported one is followed through `resolve_named_import`. Returns
// nothing when the import does not resolve.
std::optional<ExactExport> export_from_location(Transaction &t, const Handle &handle,
                                                std::string_view name,
                                                const ExportLocation &location) {
  if (location.is_defined()) return ExactExport{handle, std::string(name), location.defined};
  // An imported entry may carry a different name in its source module; without one, the exported
  // name is looked up there unchanged.
  std::string_view there = location.name ? location.name->view() : name;
  std::optional<ExportResult> e =
      resolve_named_import(t, handle, location.module, there, FindPreference::default_());
  if (!e) return std::nullopt;
  if (e->definition) {
    return ExactExport{e->handle, std::move(e->defined_name), *std::move(e->definition)};
  }
  // The import resolved but has no definition attached, so an `Export` is put together from the
  // range, docstring and kind the resolver did report, under the name that was looked up.
  Export out;
  out.range = e->range;
  out.docstring_range = e->docstring_range;
  out.symbol_kind = e->symbol_kind;
  return ExactExport{e->handle, std::string(there), out};
}

// `a.b.c` gives `c`; a name without a dot is returned whole.
std::string_view last_component(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Decides whether `module` may be offered as an import source for a name that `defining` provides.
// The naming rules of `should_include_reexport` come first, since they need no export data; after
// them only an explicit re-export counts.
bool reexport_admitted(Transaction &t, const Handle &module, const Handle &defining,
                       std::string_view name) {
  if (should_include_reexport(module.module(), module.sys_info(), defining.module(), name)) {
    return true;
  }
  // The explicit form is honoured only for modules of these three path kinds; for the others the
  // naming rules alone decide.
  const ModulePathKind kind = module.path().kind();
  if (kind != ModulePathKind::FileSystem && kind != ModulePathKind::Namespace &&
      kind != ModulePathKind::Memory) {
    return false;
  }
  std::shared_ptr<const Exports> data = t.get_exports_data(module);
  if (!data) return false;
  // `import x as x` and `from m import x as x` mark an explicit re-export.
  std::optional<py::Name> n = py::Name::find(name);
  if (!n) return false;
  const Definition *def = data->definitions().definitions.get(*n);
  return def != nullptr && def->style.kind == DefinitionStyleKind::SelfNamedImport;
}

// A matching name yields up to two entries: one for the module that provides it and, if admitted,
// one for `handle` as a re-exporter. With `from pkg.impl import zorble` in `pkg`, searching `pkg`
// yields `pkg.impl` and then `pkg`.
std::vector<ExportMatch> fuzzy_match_exports(Transaction &t, const Handle &handle,
                                             const ExportTable &table, const FuzzyMatcher &matcher,
                                             std::string_view pattern) {
  std::vector<ExportMatch> out;
  for (const auto &[name, location] : table) {
    std::optional<int64_t> score = matcher.fuzzy_match(name.view(), pattern);
    if (!score) continue;
    std::optional<ExactExport> e = export_from_location(t, handle, name.view(), location);
    if (!e) continue;
    // If the name changed on its way through imports, the defining module does not offer it under
    // the name that was matched, so it has to be imported from `handle`.
    const Handle import = e->name == name.view() ? e->import_handle : handle;
    out.push_back(
        ExportMatch{e->import_handle, import, std::string(name.view()), e->export_, *score});
    // When `import` is already `handle`, a second entry would only repeat the first.
    if (!(import == handle) && reexport_admitted(t, handle, import, name.view())) {
      Export at_start = e->export_;
      // The definition's range belongs to another file and means nothing in `handle`, so the
      // re-export entry points at an empty range at the start. The workspace symbol search relies
      // on that emptiness to skip its kind lookup.
      at_start.range = TextRange::empty_at(0);
      out.push_back(ExportMatch{handle, handle, std::string(name.view()), at_start, *score});
    }
  }
  return out;
}

} // namespace

// Tells from the module names alone, plus the Python version for `typing`, whether `importing` is
// a natural public home for a name defined in `defining`. The rules are tried in turn and the
// first that holds admits the name.
bool should_include_reexport(ModuleName importing, SysInfo sys_info, ModuleName defining,
                             std::string_view name) {
  const std::string_view m = importing.as_str();
  const std::string_view d = defining.as_str();
  std::string_view d_last = last_component(d);
  // A private module backs a public one with the same last component: `_socket` is offered from
  // `socket`. Only the last components are compared, so the packages around them may differ.
  if (d_last.starts_with('_')) {
    while (d_last.starts_with('_')) d_last.remove_prefix(1);
    if (d_last == last_component(m)) return true;
  }
  std::vector<std::string_view> mc = importing.components();
  std::vector<std::string_view> dc = defining.components();
  // An ancestor package may offer what its submodules define: `pkg` for `pkg.sub.impl`. Comparing
  // components rather than text keeps `pk` from matching `pkg.x`, and the strict size test refuses
  // both the module itself and the reverse direction, `pkg.sub` for `pkg`.
  if (!m.empty() && mc.size() < dc.size() && std::equal(mc.begin(), mc.end(), dc.begin())) {
    return true;
  }
  // A private module can spell a dotted public name with underscores: `collections.abc` flattens
  // to `collections_abc`, which equals `_collections_abc` once its leading underscore is gone.
  if (d.starts_with('_') && m.find('.') != std::string_view::npos) {
    std::string_view stripped = d;
    while (stripped.starts_with('_')) stripped.remove_prefix(1);
    std::string flat(m);
    std::replace(flat.begin(), flat.end(), '.', '_');
    if (stripped == flat) return true;
  }
  // `collections.abc` offers the `typing` aliases that are deprecated in its favour.
  if (d == "typing" && m == "collections.abc" &&
      is_deprecated_stdlib_alias(sys_info.version(), d, name)) {
    // The answer follows the configured version: `Callable` is admitted for 3.12 but not for 3.8,
    // while `Any` is refused for 3.12.
    return true;
  }
  return false;
}

// Results are neither sorted nor freed of repeats. If `pkg.impl` defines a name that `pkg`
// re-exports, `pkg.impl` appears twice, once from its own table and once through `pkg`, and `pkg`
// appears once.
std::optional<std::vector<ExactExport>> search_exports_exact(Transaction &t, std::string_view name,
                                                             const ThreadPool &pool) {
  const std::string wanted(name);
  return search_exports<ExactExport>(t, pool, [&](const Handle &handle, const ExportTable &table) {
    std::vector<ExactExport> out;
    std::optional<py::Name> n = py::Name::find(wanted);
    const ExportLocation *location = n ? table.get(*n) : nullptr;
    if (location == nullptr) return out;
    std::optional<ExactExport> e = export_from_location(t, handle, wanted, *location);
    if (!e) return out;
    // The same choice as in `fuzzy_match_exports`: a name that was renamed along the way can only
    // be imported from the module whose table holds it.
    const Handle import = e->name == wanted ? e->import_handle : handle;
    out.push_back(ExactExport{import, wanted, e->export_});
    if (!(import == handle) && reexport_admitted(t, handle, import, wanted)) {
      Export at_start = e->export_;
      at_start.range = TextRange::empty_at(0);
      out.push_back(ExactExport{handle, wanted, at_start});
    }
    return out;
  });
}

std::optional<std::vector<ExportMatch>>
search_exports_fuzzy(Transaction &t, std::string_view pattern, const ThreadPool &pool) {
  const std::string p(pattern);
  std::optional<std::vector<ExportMatch>> out =
      search_exports<ExportMatch>(t, pool, [&](const Handle &handle, const ExportTable &table) {
        FuzzyMatcher matcher;
        return fuzzy_match_exports(t, handle, table, matcher, p);
      });
  if (out) {
    // Best score first. Equal scores keep the order in which the chunks were published, which can
    // differ between runs.
    std::stable_sort(out->begin(), out->end(),
                     [](const ExportMatch &a, const ExportMatch &b) { return a.score > b.score; });
  }
  return out;
}

namespace {

// Drops the repeats of a sorted list, keeping the first of each: the same module file (an
// editor buffer counting as its file on disk), name, kind and container.
std::vector<SymbolMatch> reduce_symbol_matches(std::vector<SymbolMatch> matches) {
  // Hashes the path's text rather than the handle, so an editor buffer and its disk file land
  // together. The container adds only its start offset while `KeyEq` compares its whole range;
  // equal keys still hash alike, as the hash uses no field that equality ignores.
  struct KeyHash {
    size_t operator()(const SymbolMatch *m) const {
      size_t h = std::hash<std::string>()(m->handle.path().as_path().native());
      h = h * 31 + std::hash<std::string>()(m->name);
      // Adding 1 keeps a missing kind, hashed as 0, apart from the kind whose value is 0.
      h = h * 31 + (m->kind ? static_cast<size_t>(*m->kind) + 1 : 0);
      if (m->container) {
        h = h * 31 + std::hash<std::string>()(m->container->first);
        h = h * 31 + m->container->second.start;
      }
      return h;
    }
  };
  // Score and range are left out, so two symbols with the same name and kind in one container of
  // one file count as repeats. The container includes its own range, so `run` in two different
  // classes stays two symbols.
  struct KeyEq {
    bool operator()(const SymbolMatch *a, const SymbolMatch *b) const {
      return a->handle.path().as_path().native() == b->handle.path().as_path().native() &&
             a->name == b->name && a->kind == b->kind && a->container == b->container;
    }
  };
  std::vector<SymbolMatch> out;
  std::unordered_set<const SymbolMatch *, KeyHash, KeyEq> seen;
  seen.reserve(matches.size());
  std::vector<bool> keep(matches.size());
  // `seen` holds pointers into `matches`, so the choice is made in full before anything is moved;
  // moving during this pass would empty strings that later comparisons still read.
  for (size_t i = 0; i < matches.size(); ++i) keep[i] = seen.insert(&matches[i]).second;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (keep[i]) out.push_back(std::move(matches[i]));
  }
  return out;
}

// A path's text with its separators as the lowest byte, so that comparing the texts
// compares the paths component by component.
std::string component_key(const std::filesystem::path &p) {
  // In plain text `a-b/x` sorts before `a/x`, because `-` is a lower byte than `/`. With the
  // separator turned into byte 1, `a/x` comes first, as it does when components are compared.
  std::string key = p.native();
  std::replace(key.begin(), key.end(), '/', '\x01');
  return key;
}

// Three-way comparison, negative when `a` goes first. Matches arrive in whatever order the workers
// finished, so the tie-breakers go on until the result no longer depends on that order. `a_path`
// and `b_path` must be the `component_key` texts of the two handles' paths.
int compare_symbol_matches(const SymbolMatch &a, const SymbolMatch &b, const std::string &a_path,
                           const std::string &b_path) {
  if (a.score != b.score) return a.score > b.score ? -1 : 1;
  // At equal scores, init modules go after the others.
  const bool ai = a.handle.path().is_init(), bi = b.handle.path().is_init();
  if (ai != bi) return ai ? 1 : -1;
  if (a_path != b_path) return a_path < b_path ? -1 : 1;
  if (a.range.start != b.range.start) return a.range.start < b.range.start ? -1 : 1;
  if (a.range.end != b.range.end) return a.range.end < b.range.end ? -1 : 1;
  if (a.name != b.name) return a.name < b.name ? -1 : 1;
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  if (a.container != b.container) {
    // A match without a container goes before one that has one.
    if (!a.container || !b.container) return a.container ? 1 : -1;
    if (a.container->first != b.container->first)
      return a.container->first < b.container->first ? -1 : 1;
    if (a.container->second.start != b.container->second.start) {
      return a.container->second.start < b.container->second.start ? -1 : 1;
    }
    // Reached only when the containers differ but share name and start, so their ends must differ.
    return a.container->second.end < b.container->second.end ? -1 : 1;
  }
  if (a.handle.module() != b.handle.module()) {
    return a.handle.module().as_str() < b.handle.module().as_str() ? -1 : 1;
  }
  // The handles' own order after the name: a file and its buffer, or one file checked under
  // two environments, must still sort the same way every time.
  if (const auto c = a.handle.path() <=> b.handle.path(); c != 0) return c < 0 ? -1 : 1;
  if (const auto c = a.handle.sys_info() <=> b.handle.sys_info(); c != 0) return c < 0 ? -1 : 1;
  return 0;
}

} // namespace

// Gathers matches per module, drops those of disk files shadowed by an open buffer, then sorts and
// removes repeats. Sorting has to come before `reduce_symbol_matches`, which keeps the first of
// each group and so the one with the best score.
std::optional<std::vector<SymbolMatch>>
search_workspace_symbols_fuzzy(Transaction &t, std::string_view query, const ThreadPool &pool) {
  const std::string q(query);
  using ModuleMatches = std::pair<ModulePath, std::vector<SymbolMatch>>;
  std::optional<std::vector<ModuleMatches>> per_module = search_exports<ModuleMatches>(
      t, pool, [&](const Handle &handle, const ExportTable &table) -> std::vector<ModuleMatches> {
        FuzzyMatcher matcher;
        // A module with an export table contributes its path even if nothing matches, so
        // `shadowed_disk_paths` also learns of an open buffer whose text no longer contains the
        // symbol.
        std::vector<ModuleMatches> one{{handle.path(), {}}};
        std::vector<SymbolMatch> &out = one.front().second;
        for (ExportMatch &m : fuzzy_match_exports(t, handle, table, matcher, q)) {
          std::optional<SymbolKind> kind = m.export_.symbol_kind;
          if (!m.export_.range.is_empty()) {
            // The range lies in the defining module's file, so the symbols must come from that
            // module and not from `handle`.
            if (std::shared_ptr<const Exports> data = t.get_exports_data(m.definition_handle)) {
              const std::vector<FlatSymbol> &symbols = data->symbols();
              // The binary search relies on `symbols` being ordered by the start of the name
              // range.
              auto it = std::lower_bound(
                  symbols.begin(), symbols.end(), m.export_.range.start,
                  [](const FlatSymbol &s, uint32_t start) { return s.name_range.start < start; });
              for (; it != symbols.end() && it->name_range.start == m.export_.range.start; ++it) {
                // Several symbols may share a start offset; only a top-level one with exactly the
                // same range replaces the export's own kind.
                if (it->parent == 0 && it->name_range.end == m.export_.range.end) {
                  kind = it->kind;
                  break;
                }
              }
            }
          }
          // The match is filed under the defining module, so a name reached both directly and
          // through a re-exporter yields repeats that the final reduction removes.
          out.push_back(SymbolMatch{m.definition_handle, std::move(m.name), std::nullopt, m.score,
                                    m.export_.range, kind});
        }
        std::shared_ptr<const Exports> data = t.get_exports_data(handle);
        std::optional<Module> module = loaded_module(t, handle);
        if (!data || !module || data->symbols().empty()) return one;
        const std::vector<FlatSymbol> &symbols = data->symbols();
        for (const FlatSymbol &s : symbols) {
          // Parent 0 marks a top-level symbol; those are covered by the export matches above.
          if (s.parent == 0) continue;
          std::string_view text = module->code_at(s.name_range);
          std::optional<int64_t> score = matcher.fuzzy_match(text, q);
          if (!score) continue;
          TORVANE_CHECK(s.parent <= symbols.size(), "flat symbol parent out of range");
          // `parent` is an index counted from 1, leaving 0 free for "none": a parent of 3 means
          // `symbols[2]`.
          const FlatSymbol &parent = symbols[s.parent - 1];
          out.push_back(
              SymbolMatch{handle, std::string(text),
                          std::pair<std::string, TextRange>(
                              std::string(module->code_at(parent.name_range)), parent.name_range),
                          *score, s.name_range, s.kind});
        }
        return one;
      });
  if (!per_module) return std::nullopt;
  // A file open in the editor shadows the file on disk.
  const std::unordered_set<std::string> shadowed = shadowed_disk_paths(*per_module);
  std::optional<std::vector<SymbolMatch>> found = flatten_symbol_matches(std::move(*per_module));
  std::vector<SymbolMatch> matches;
  for (SymbolMatch &m : *found) {
    // Only the disk file's matches are dropped; the buffer has the same path text but another path
    // kind, so its matches stay.
    if (!shadowed.empty() && m.handle.path().kind() == ModulePathKind::FileSystem &&
        shadowed.contains(m.handle.path().as_path().string())) {
      continue;
    }
    matches.push_back(std::move(m));
  }
  if (matches.size() > 1) {
    // The path keys are computed once per match, not once per comparison.
    std::vector<std::string> keys;
    keys.reserve(matches.size());
    for (const SymbolMatch &m : matches) keys.push_back(component_key(m.handle.path().as_path()));
    // Indices are sorted instead of the matches, so that `matches[i]` and `keys[i]` keep belonging
    // together while the sort runs.
    std::vector<size_t> order(matches.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return compare_symbol_matches(matches[a], matches[b], keys[a], keys[b]) < 0;
    });
    std::vector<SymbolMatch> sorted;
    sorted.reserve(matches.size());
    for (size_t i : order) sorted.push_back(std::move(matches[i]));
    matches = std::move(sorted);
  }
  return reduce_symbol_matches(std::move(matches));
}

// Lists modules whose dotted name starts with `prefix`: first from the import roots, then the
// standard library, then the bundled stubs. Repeats are kept: two roots that both hold `pkg` list
// it twice. Without a configuration the result is empty.
std::vector<ModuleName> import_prefixes(Transaction &t, const Handle &handle,
                                        std::string_view prefix) {
  std::vector<ModuleName> out;
  std::optional<ArcConfigFile> config = t.get_config(handle);
  if (!config) return out;
  const ConfigFile &c = **config;
  // The import roots in search order, with the dotted part of the prefix resolved the way an
  // import resolves it.
  TORVANE_CHECK(c.python_environment.site_package_path.has_value(),
                "site_package_path is set by configuration completion");
  std::vector<std::filesystem::path> roots;
  roots.insert(roots.end(), c.search_path_from_args.begin(), c.search_path_from_args.end());
  roots.insert(roots.end(), c.search_path.begin(), c.search_path.end());
  // The import root takes part only while the search path heuristics are enabled, and ranks after
  // the configured search paths but before the site packages.
  if (c.import_root && !c.disable_search_path_heuristics) roots.push_back(*c.import_root);
  const auto &site = *c.python_environment.site_package_path;
  roots.insert(roots.end(), site.begin(), site.end());
  const auto &interpreter_site = c.python_environment.interpreter_site_package_path;
  roots.insert(roots.end(), interpreter_site.begin(), interpreter_site.end());
  const size_t dot = prefix.rfind('.');
  // The parent keeps its trailing dot, because the module search returns bare components: `pkg.al`
  // gives the parent `pkg.`, and the found `alpha` becomes `pkg.alpha`. An undotted prefix has an
  // empty parent.
  const std::string_view parent = dot == std::string_view::npos ? "" : prefix.substr(0, dot + 1);
  for (const ModuleName &name :
       find_module_prefixes(ModuleName::from_str(prefix), RootSeq(roots))) {
    // Only names an import can reach: a directory such as ".git" or a file "x.y.py" gives a
    // name with a dot in it, and the module search never resolves "__pycache__".
    const std::string_view component = name.as_str();
    if (component.find('.') != std::string_view::npos || component == "__pycache__") continue;
    out.push_back(ModuleName::from_string(fmt::format("{}{}", parent, component)));
  }
  // The standard library the configured version has (an archive that fails to load is left
  // out).
  if (Result<const BundledTypeshedStdlib *> stdlib = typeshed(); stdlib.ok()) {
    const PythonVersion version = handle.sys_info().version();
    for (const auto &[module, range] : stdlib.value()->versions()) {
      // Here the whole dotted name is compared as text, so `json.dec` finds `json.decoder`.
      // Modules the configured Python version does not have are left out.
      if (module.as_str().starts_with(prefix) && range.contains(version)) out.push_back(module);
    }
  }
  // The stubs bundled for other distributions, which the finder offers for installed packages.
  if (Result<const BundledTypeshedThirdParty *> distributions = bundled_typeshed_third_party();
      distributions.ok()) {
    for (const auto &[module, distribution] : distributions.value()->module_distributions()) {
      if (module.as_str().starts_with(prefix)) out.push_back(module);
    }
  }
  return out;
}

// Ranks modules by how well their last component matches, so `beta` finds `pkg.beta`. Modules the
// transaction knows are joined by those `import_prefixes` finds for the query, which need not be
// loaded yet.
std::vector<ModuleName> search_modules_fuzzy(Transaction &t, const Handle &handle,
                                             std::string_view query) {
  FuzzyMatcher matcher;
  // A set, because a loaded module is often found again through the import roots, and
  // `import_prefixes` may itself repeat names.
  std::unordered_set<ModuleName> candidates;
  for (const ModuleName &m : t.modules()) candidates.insert(m);
  for (const ModuleName &m : import_prefixes(t, handle, query)) candidates.insert(m);
  std::vector<std::pair<int64_t, ModuleName>> scored;
  for (const ModuleName &m : candidates) {
    if (m.as_str() == "builtins") continue;
    std::vector<std::string_view> components = m.components();
    std::string_view last = components.empty() ? std::string_view() : components.back();
    if (std::optional<int64_t> s = matcher.fuzzy_match(last, query)) scored.emplace_back(*s, m);
  }
  // Best score first; ties keep the iteration order of the unordered set, which is unspecified.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto &a, const auto &b) { return a.first > b.first; });
  std::vector<ModuleName> out;
  for (auto &[score, m] : scored) out.push_back(m);
  return out;
}

// Builds the edit that imports a submodule from its parent package, returned with the name it
// binds. For `pkg.beta` in a file that already has `from pkg import alpha`, the name is `beta` and
// the inserted text is `, beta`. An undotted name has no parent to import from and gives nothing.
std::optional<std::pair<std::string, ImportEdit>>
submodule_autoimport_edit(Transaction &t, const Handle &handle, const py::ModModule &module,
                          std::string_view dotted, ImportFormat format) {
  const size_t dot = dotted.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  FindingOrError<Handle> parent =
      t.import_handle(handle, ModuleName::from_str(dotted.substr(0, dot)));
  const Handle *found = parent.finding();
  // Only the parent has to resolve; the submodule itself is not looked up here.
  if (found == nullptr) return std::nullopt;
  // The parent is spelled as `format` asks, as seen from the importing file, so it can differ from
  // the text before the last dot.
  const ModuleName written =
      import_module_name(t.state().config_finder(), handle.path(), *found, format);
  const std::string name(dotted.substr(dot + 1));
  return std::pair<std::string, ImportEdit>(name, insert_from_import_edit(module, written, name));
}

} // namespace torvane::ide
