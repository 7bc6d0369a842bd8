// Everything that needs a listed module's answers (class-field ranks, the module's symbols) is
// taken in the solutions hook, on the worker that finished the module and before the engine
// drops its answers, so the run keeps no more answers in memory than a check does. Only the
// few extra modules of public-only mode (those defining names that public modules re-export)
// are run at the level that keeps answers, and collected afterwards.
//
// Locks: the hook takes the `AnnotatedFields` store's lock only to insert one map and the
// symbols map's only to insert one module's symbols; the calling thread holds the symbols map
// while collecting the extra modules and building the reports, and may then take the store's
// lock inside. The order is always symbols map, then store.

#include "lib/commands/coverage/collect.h"

#include "lib/alt/answers/families.h"
#include "lib/commands/coverage/symbols.h"
#include "lib/export/exports.h"
#include "lib/state/state.h"
#include "util/check.h"
#include "util/lock.h"
#include "util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace torvane::commands::coverage {

namespace {

using StringSet = std::set<std::string, std::less<>>;

// Swaps the last extension in the path text without looking at the disk, so the result may name a
// file that does not exist: `pkg/a.pyi` gives `pkg/a.py`.
std::filesystem::path with_py_extension(const ModulePath &path) {
  std::filesystem::path p = path.as_path();
  p.replace_extension("py");
  return p;
}

// Walks the dotted name part by part and fails at the first part with exactly one leading
// underscore. `a._b.c` is private at `_b`; `a.__main__` is public, because two leading underscores
// pass whether or not the part also ends with them.
bool is_public_module(ModuleName name) {
  std::string_view rest = name.as_str();
  while (true) {
    const size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    if (part.starts_with("_") && !part.starts_with("__")) return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

// The class-field ranks of a module whose answers are in memory, for subclasses that inherit an
// annotation once those answers are gone.
std::map<FieldKey, SlotRank> annotated_field_ranks(const alt::Answers &answers) {
  std::map<FieldKey, SlotRank> ranks;
  const binding::Bindings &b = answers.bindings();
  const auto &keys = b.keys<binding::KeyClassField>();
  for (size_t i = 0; i < keys.len(); ++i) {
    const auto idx = Idx<binding::KeyClassField>::from_position(i);
    const binding::KeyClassField &key = keys.idx_to_key(idx);
    const std::string_view name = b.names().text(key.name);
    // Private names are skipped: `_x`, `__x` and a lone `_` go, while `__slots__` gets past this
    // test because it ends with two underscores. The size test is what keeps a single `_` on the
    // skipped side.
    if (name.starts_with("_") && !(name.size() > 1 && name.ends_with("__"))) continue;
    if (is_implicit_dunder_attr(name)) continue;
    binding::OptIdx<binding::KeyAnnotation> ann = field_annotation(b.get(idx).definition);
    // A field without an annotation of its own leaves no entry, so a missing key means there is no
    // rank here to inherit.
    if (!ann) continue;
    // `emplace` keeps the first rank if the same class and name come up twice. The name is copied
    // into the key because the map outlives the bindings that own the text.
    ranks.emplace(FieldKey{key.class_index.value, std::string(name)},
                  rank_annotation(answers, *ann));
  }
  return ranks;
}

// The state of one collection, used for a single `run`. The steps build on one another: the stub
// maps decide which modules are reported, that list decides what the hook collects, and the
// finished run supplies the exports from which public names and extra modules are found. Reports
// come last, since building them moves the collected symbols out.
class Collection {
public:
  // The arguments are kept as references, so they must outlive the object. Both transactions come
  // from the same state, but only `transaction_` is run; `lookups_` answers import questions.
  Collection(State &state, const std::vector<Handle> &handles, const Includes &includes,
             const CollectOptions &options)
      : state_(state), handles_(handles), includes_(includes), options_(options),
        transaction_(state.new_transaction(Require::Check, nullptr)),
        lookups_(state.new_transaction(Require::OnDemand, nullptr)) {}

  Collected run();

private:
  void prefer_stub_maps();
  void reported_handles();
  void analyse();
  void public_names();
  void follow_reexport(const Handle &origin, const py::Name &name);
  void extra_handles();
  std::optional<types::ModuleReport> report_for(const Handle &handle, ModuleSymbols symbols,
                                                std::vector<error::Error> &findings);
  void merge_source(ModuleSymbols &stub, ModuleSymbols source, std::vector<error::Error> &findings);
  bool under_site_packages(const Handle &handle) const;

  State &state_;
  const std::vector<Handle> &handles_;
  const Includes &includes_;
  const CollectOptions &options_;
  std::unique_ptr<Transaction> transaction_;
  // Import lookups before the run: a record the lookup creates in the run's transaction would
  // not be queued by the run.
  std::unique_ptr<Transaction> lookups_;

  // Paths a listed stub stands in for, whether or not such a file is listed or exists. Stays empty
  // without `prefer_stubs`, so nothing is left out then.
  std::set<std::filesystem::path> shadowed_;
  // From the path of a stub to the executable module merged into its report.
  std::map<std::filesystem::path, Handle> stub_sources_;
  // The modules that get a report, in listing order; `extra_handles` appends to it after the run.
  std::vector<Handle> reported_;
  // What the hook collects symbols for. The value is the `for_stub_merge` flag, true for a stub
  // that has a source to merge. Sources are in here without being added to `reported_`.
  SmallMap<Handle, bool> collection_;
  AnnotatedFields store_;
  // Filled by the solutions hook from the run's threads; read once the run is over. A module's
  // symbols are taken out in place (`take_symbols`), not removed: removing from the ordered
  // table moves every later entry, which over every module of a run is quadratic.
  Mutex<SmallMap<Handle, std::optional<ModuleSymbols>>> symbols_;

  // Gives nothing both for a module that was never collected and for one already taken, so a
  // module's symbols enter one report at most. It goes through `get_mut` instead of `lock`, which
  // is sound only while no hook can run.
  std::optional<ModuleSymbols> take_symbols(const Handle &h) {
    std::optional<ModuleSymbols> *slot = symbols_.get_mut().get_mut(h);
    if (slot == nullptr) return std::nullopt;
    return std::exchange(*slot, std::nullopt);
  }
  // Full names counted as public: each exported name as its module spells it, and the name at the
  // place of its definition.
  StringSet public_fqns_;
  // Modules other than the exporting one where a followed re-export ends; candidates until
  // `extra_handles` filters them.
  SmallSet<Handle> extras_;
};

void Collection::prefer_stub_maps() {
  for (const Handle &h : handles_) {
    if (h.path().is_interface()) shadowed_.insert(with_py_extension(h.path()));
  }
  // A listed file right beside the stub is matched first, by path alone. The lookup below serves
  // just the stubs that found no such neighbour.
  for (const Handle &stub : handles_) {
    if (!stub.path().is_interface()) continue;
    const std::filesystem::path source = with_py_extension(stub.path());
    for (const Handle &h : handles_) {
      if (!h.path().is_interface() && h.path().as_path() == source) {
        stub_sources_.insert_or_assign(stub.path().as_path(), h);
        break;
      }
    }
  }
  // The source may live in another directory than its stub, so it is looked up by module name with
  // executables preferred. An answer that is itself a stub is no source and is dropped.
  for (const Handle &stub : handles_) {
    if (!stub.path().is_interface() || stub_sources_.count(stub.path().as_path()) != 0) continue;
    FindingOrError<Handle> found =
        lookups_->import_handle_prefer_executable(stub, stub.module(), false);
    const Handle *source = found.finding();
    if (source == nullptr || source->path().is_interface()) continue;
    // The handle is made by the stub's own configuration, so the source is analysed under the
    // settings that govern the stub.
    ArcConfigFile config = state_.config_finder().python_file(stub.module_kind(), stub.path());
    stub_sources_.insert_or_assign(stub.path().as_path(),
                                   config->handle_from_module_path(source->path()));
  }
}

void Collection::reported_handles() {
  for (const Handle &h : handles_) {
    // A `.py` file with a listed stub beside it gets no report of its own; its symbols reach the
    // stub's report through `merge_source`.
    if (shadowed_.count(h.path().as_path()) != 0) continue;
    // A module that cannot be imported under its own name is left out. `__unknown__` marks a file
    // without a module name, for which that lookup would say nothing, so such files stay in.
    if (h.module().as_str() != "__unknown__" &&
        lookups_->import_handle(h, h.module()).finding() == nullptr)
      continue;
    reported_.push_back(h);
  }
  for (const Handle &h : reported_) {
    collection_.insert(h, stub_sources_.count(h.path().as_path()) != 0);
  }
  // Sources join the run with the flag off, as nothing is merged into them. This cannot undo a
  // flag set above: those belong to stubs, and a source is never a stub.
  for (const auto &[stub, source] : stub_sources_) collection_.insert(source, false);
  TORVANE_LOG_DEBUG("coverage: {} of {} listed modules reported, {} analysed", reported_.size(),
                    handles_.size(), collection_.len());
}

void Collection::analyse() {
  transaction_->set_on_solved([this](const Handle &handle, Transaction &transaction) {
    std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(handle);
    TORVANE_CHECK(answers && answers->answers, "the solutions hook runs before answer eviction");
    // Ranks are stored before the symbols are collected, because `collect` reads the store.
    // Dependencies store theirs as well, before the early return below, since a collected class
    // may inherit an annotated field from one.
    store_.put(handle, annotated_field_ranks(*answers->answers));
    // A null pointer means the module was solved as a dependency; otherwise the value says whether
    // merge data must be gathered along with the symbols.
    const bool *for_stub_merge = collection_.get(handle);
    TORVANE_LOG_DEBUG("coverage: solved `{}` ({})", handle.module(),
                      for_stub_merge != nullptr ? "collected" : "dependency");
    if (for_stub_merge == nullptr) return;
    std::optional<ModuleSymbols> symbols =
        ModuleSymbols::collect(transaction, handle, *for_stub_merge, store_);
    TORVANE_LOG_DEBUG("coverage: symbols of `{}`: {}", handle.module(), symbols.has_value());
    if (!symbols) return;
    symbols_.lock()->insert(handle, std::move(*symbols));
  });
  std::vector<Handle> run;
  for (const auto &[handle, flag] : collection_) run.push_back(handle);
  transaction_->run_internal(run, Require::Check).expect_not_cancelled();
  // The hook captures `this` and locks the symbols map. It must be gone before `extra_handles`
  // runs the same transaction again, as that code collects its modules itself and reaches the map
  // without the lock.
  transaction_->set_on_solved(nullptr);
}

void Collection::follow_reexport(const Handle &origin, const py::Name &name) {
  std::set<std::pair<std::string, std::string>> visited;
  Handle current = origin;
  py::Name current_name = name;
  while (true) {
    // Two modules that import a name from each other would loop forever; meeting a module and name
    // pair again ends the walk.
    if (!visited.emplace(std::string(current.module().as_str()), current_name.str()).second) return;
    std::shared_ptr<const ExportTable> table = transaction_->get_exports(current);
    if (!table) return;
    const ExportLocation *loc = table->get(current_name);
    if (loc == nullptr) return;
    if (loc->is_defined()) break;
    FindingOrError<Handle> next = transaction_->import_handle(current, loc->module);
    if (next.finding() == nullptr) return;
    // The location carries a name only when the import renames it; otherwise the current name
    // holds in the next module too. `loc` points into this round's `table`, so it is used up
    // before the loop goes round.
    if (loc->name) current_name = *loc->name;
    current = *next.finding();
  }
  public_fqns_.insert(fmt::format("{}.{}", current.module().as_str(), current_name.view()));
  if (!(current.module() == origin.module())) extras_.insert(current);
}

void Collection::public_names() {
  for (const Handle &h : reported_) {
    if (!is_public_module(h.module())) continue;
    std::shared_ptr<const Exports> data = transaction_->get_exports_data(h);
    std::shared_ptr<const ExportTable> table = transaction_->get_exports(h);
    std::vector<py::Name> names;
    // An explicit `__all__` decides alone, so even an underscored name listed there is public.
    // Without one, a name must look public and be defined in the module or be imported under its
    // own name, which marks a deliberate re-export.
    if (data && data->explicit_dunder_all_names()) {
      for (const py::Name &n : *data->explicit_dunder_all_names()) names.push_back(n);
    } else if (table) {
      for (const auto &[n, loc] : *table) {
        if (!is_public_name(n.view())) continue;
        if (!loc.is_defined() && !(data && is_self_named_import(*data, n))) continue;
        names.push_back(n);
      }
    }
    for (const py::Name &n : names) {
      if (is_module_dunder(n.view())) continue;
      // The exported spelling is recorded first, so it stays public even if its definition cannot
      // be found.
      public_fqns_.insert(fmt::format("{}.{}", h.module().as_str(), n.view()));
      follow_reexport(h, n);
    }
  }
}

bool Collection::under_site_packages(const Handle &handle) const {
  ArcConfigFile config = state_.config_finder().python_file(handle.module_kind(), handle.path());
  const PythonEnvironment &env = config->python_environment;
  // A configured site-package path replaces the interpreter's list; the two are not joined.
  const PathList &dirs =
      env.site_package_path ? *env.site_package_path : env.interpreter_site_package_path;
  const std::filesystem::path &path = handle.path().as_path();
  // Compares whole path components, not text: `/env/lib2/m.py` is not below `/env/lib`, though the
  // string begins with it.
  return std::any_of(dirs.begin(), dirs.end(), [&path](const std::filesystem::path &dir) {
    auto p = path.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
      if (d->empty()) continue;
      if (p == path.end() || *p != *d) return false;
    }
    return true;
  });
}

void Collection::extra_handles() {
  std::vector<Handle> kept;
  // The same file or the same module name counts as a clash, so an extra module cannot add a
  // second report for a module already reported, for example one reported through its stub.
  auto clashes = [&](const Handle &h, const std::vector<Handle> &others) {
    return std::any_of(others.begin(), others.end(), [&h](const Handle &o) {
      return o.path() == h.path() || o.module() == h.module();
    });
  };
  for (const Handle &h : extras_) {
    if (clashes(h, reported_) || clashes(h, kept)) continue;
    if (!includes_.covers_ignoring_excludes(h.path().as_path())) continue;
    if (under_site_packages(h)) continue;
    kept.push_back(h);
  }
  if (kept.empty()) return;
  // With the hook removed, symbols are read after the run, so these modules need the level at
  // which answers are still there in the loop below.
  transaction_->run_internal(kept, Require::Everything).expect_not_cancelled();
  for (const Handle &h : kept) {
    if (std::optional<ModuleSymbols> symbols =
            ModuleSymbols::collect(*transaction_, h, false, store_))
      symbols_.get_mut().insert(h, std::move(*symbols));
    // Appended even when no symbols were collected; `run` skips a module that has none to take.
    reported_.push_back(h);
  }
}

// Adds to the stub's symbols what only the source defines. Both the stub's names and its merge
// data are read before anything is appended.
void Collection::merge_source(ModuleSymbols &stub, ModuleSymbols source,
                              std::vector<error::Error> &findings) {
  TORVANE_CHECK(stub.stub_merge_data.has_value(),
                "stub must be collected with `for_stub_merge` to merge `.py` symbols");
  const StubMergeData &data = *stub.stub_merge_data;
  StringSet stub_names;
  for (const auto &f : stub.functions) stub_names.insert(f.name);
  for (const auto &v : stub.variables) stub_names.insert(v.name);
  for (const auto &c : stub.classes) stub_names.insert(c.name);
  // A governed name covers itself and what is nested in it: `m.A` covers `m.A.x` but not `m.AB`,
  // because the character after the prefix must be a dot.
  auto governed = [&data](std::string_view name) {
    return std::any_of(data.governed_names.items().begin(), data.governed_names.items().end(),
                       [name](const std::string &g) {
                         return name == g || (name.starts_with(g) && name.size() > g.size() &&
                                              name[g.size()] == '.');
                       });
  };
  // Decides whether a source symbol is missing from the stub and belongs in the report.
  // `provided_names` is checked for functions and variables but not for classes, which pass
  // `member` as false.
  auto passes = [&](const std::string &name, bool member) {
    if (stub_names.count(name) != 0) return false;
    if (data.public_filter &&
        !is_public_fqn(name, data.public_filter->first, data.public_filter->second))
      return false;
    if (member && data.provided_names.contains(name)) return false;
    return !governed(name);
  };
  std::vector<types::Function> functions;
  std::vector<types::Variable> variables;
  for (types::Function &f : source.functions) {
    if (!passes(f.name, true)) continue;
    // A symbol the stub lacks counts as wholly untyped, whatever its source annotates: a function
    // with 3 typable slots, 2 of them typed, enters as 3 typable, 0 typed, 0 any and 3 untyped.
    f.counts = SlotCounts{f.counts.n_typable, 0, 0, f.counts.n_typable};
    functions.push_back(std::move(f));
  }
  for (types::Variable &v : source.variables) {
    if (!passes(v.name, true)) continue;
    v.counts = SlotCounts{v.counts.n_typable, 0, 0, v.counts.n_typable};
    variables.push_back(std::move(v));
  }
  for (ReportClass &c : source.classes) {
    if (passes(c.name, false)) stub.classes.push_back(std::move(c));
  }
  // Checks just the additions, after their counts were reset and before they are moved away. The
  // source's module is passed, as that is where these symbols are written.
  if (options_.gate_strict) {
    collect_untyped_errors(findings, source.module, functions, variables, *options_.gate_strict,
                           options_.public_only ? &public_fqns_ : nullptr);
  }
  std::move(functions.begin(), functions.end(), std::back_inserter(stub.functions));
  std::move(variables.begin(), variables.end(), std::back_inserter(stub.variables));
}

std::optional<types::ModuleReport> Collection::report_for(const Handle &handle,
                                                          ModuleSymbols symbols,
                                                          std::vector<error::Error> &findings) {
  // Runs before the merge, so the stub's own symbols are checked once here and the merged ones
  // once in `merge_source`.
  if (options_.gate_strict) {
    collect_untyped_errors(findings, symbols.module, symbols.functions, symbols.variables,
                           *options_.gate_strict, options_.public_only ? &public_fqns_ : nullptr);
  }
  if (options_.prefer_stubs) {
    auto source = stub_sources_.find(handle.path().as_path());
    if (source != stub_sources_.end()) {
      // The source's symbols are moved out, so if two stubs share a source, the first one reported
      // receives them.
      if (std::optional<ModuleSymbols> src = take_symbols(source->second))
        merge_source(symbols, std::move(*src), findings);
    }
  }
  const std::string own_name(handle.module().as_str());
  types::ModuleReport report;
  report.name =
      options_.module_override ? *options_.module_override : (own_name.empty() ? "." : own_name);
  report.path = fmt::format("{}", handle.path());
  report.line_count = symbols.module.line_count();
  report.type_ignores = std::move(symbols.type_ignores);
  report.n_type_ignores = report.type_ignores.size();
  for (const types::Variable &v : symbols.variables) {
    report.symbol_reports.push_back(
        types::SymbolReport{types::SymbolKind::Attr, v.name, v.counts.n_typable, v.counts.n_typed,
                            v.counts.n_any, v.counts.n_untyped, 0, v.location});
  }
  // Maps a property name to its position in `properties`, so that the accessors of one property
  // end up in one entry.
  std::map<std::string, size_t> property_at;
  std::vector<types::SymbolReport> properties;
  for (const types::Function &f : symbols.functions) {
    if (!f.property_role) {
      report.symbol_reports.push_back(types::SymbolReport{
          types::SymbolKind::Function, f.name, f.counts.n_typable, f.counts.n_typed, f.counts.n_any,
          f.counts.n_untyped, f.n_params, f.location});
      continue;
    }
    // Accessors are summed: a getter with 1 typed slot and a setter with 1 untyped slot give one
    // property with 2 typable, 1 typed and 1 untyped. The location is that of the accessor met
    // first.
    auto [it, inserted] = property_at.emplace(f.name, properties.size());
    if (inserted) {
      properties.push_back(
          types::SymbolReport{types::SymbolKind::Property, f.name, 0, 0, 0, 0, 0, f.location});
    }
    types::SymbolReport &p = properties[it->second];
    p.n_typable += f.counts.n_typable;
    p.n_typed += f.counts.n_typed;
    p.n_any += f.counts.n_any;
    p.n_untyped += f.counts.n_untyped;
  }
  std::move(properties.begin(), properties.end(), std::back_inserter(report.symbol_reports));
  for (const ReportClass &c : symbols.classes) {
    // Classes are listed with zero counts; their methods and attributes carry the slots.
    report.symbol_reports.push_back(
        types::SymbolReport{types::SymbolKind::Class, c.name, 0, 0, 0, 0, 0, c.location});
  }
  const std::string prefix = own_name + ".";
  // Must come before the renaming below, while the symbol names still begin with the module's own
  // name.
  report.recompute(prefix);
  if (options_.module_override && *options_.module_override != own_name) {
    // With the override `api`, `pkg.mod.f` of module `pkg.mod` becomes `api.f`. The name list is
    // then rebuilt, so that it agrees with the renamed symbols.
    const std::string replacement = *options_.module_override + ".";
    for (types::SymbolReport &s : report.symbol_reports) {
      if (std::string_view(s.name).starts_with(prefix))
        s.name = replacement + s.name.substr(prefix.size());
    }
    report.names = types::symbol_names(report.symbol_reports);
  }
  return report;
}

Collected Collection::run() {
  if (options_.prefer_stubs) prefer_stub_maps();
  reported_handles();
  analyse();
  if (options_.public_only) public_names();
  Collected out;
  // Read failures are gathered before `extra_handles` lengthens `reported_`, so they concern
  // listed modules only.
  for (const Handle &h : reported_) {
    std::shared_ptr<const Load> load = transaction_->get_load(h);
    if (!load) continue;
    if (std::optional<Error> error = load->unread_error()) out.unread.push_back(std::move(*error));
  }
  // The run is over and its hook removed: from here only this thread reaches the symbols.
  if (options_.public_only) extra_handles();
  for (const Handle &h : reported_) {
    std::optional<ModuleSymbols> symbols = take_symbols(h);
    if (!symbols) continue;
    if (auto report = report_for(h, std::move(*symbols), out.findings))
      out.reports.push_back(std::move(*report));
  }
  if (options_.public_only) {
    for (types::ModuleReport &r : out.reports) {
      const std::string prefix = r.name + ".";
      std::erase_if(r.symbol_reports, [&](const types::SymbolReport &s) {
        return !is_public_fqn(s.name, prefix, public_fqns_);
      });
      // The totals from `report_for` still include the symbols just erased, so they are computed
      // again. A report left without symbols is dropped afterwards.
      r.recompute(prefix);
    }
    std::erase_if(out.reports,
                  [](const types::ModuleReport &r) { return r.symbol_reports.empty(); });
  }
  // Orders reports by name, then path, which separates two files reported under one name, as
  // happens with a module override.
  std::stable_sort(out.reports.begin(), out.reports.end(),
                   [](const types::ModuleReport &a, const types::ModuleReport &b) {
                     return std::tie(a.name, a.path) < std::tie(b.name, b.path);
                   });
  // Findings of a stub and its merged source arrive mixed together; sorting by path and then start
  // position groups them by file. The stable sort keeps the order of findings that start at the
  // same place.
  std::stable_sort(out.findings.begin(), out.findings.end(),
                   [](const error::Error &a, const error::Error &b) {
                     const std::string pa = fmt::format("{}", a.module().path());
                     const std::string pb = fmt::format("{}", b.module().path());
                     if (pa != pb) return pa < pb;
                     return a.range().start < b.range().start;
                   });
  return out;
}

} // namespace

// Each call uses a fresh `Collection`, so no symbols or public names carry over from one call to
// the next.
Collected collect_module_reports(State &state, const std::vector<Handle> &handles,
                                 const Includes &includes, const CollectOptions &options) {
  Collection collection(state, handles, includes, options);
  return collection.run();
}

} // namespace torvane::commands::coverage
