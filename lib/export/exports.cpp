#include "lib/export/exports.h"

#include "lib/export/chain_walk.h"

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace torvane {

namespace {

const std::shared_ptr<const ExportTable> &empty_table() {
  static const auto table = std::make_shared<const ExportTable>();
  return table;
}

const std::shared_ptr<const NameSet> &empty_names() {
  static const auto names = std::make_shared<const NameSet>();
  return names;
}

bool is_public(std::string_view name) { return name.size() == 1 || !name.starts_with('_'); }

// Styles a stub exports by default: what it defines itself, and `import x as x` re-exports.
bool exported_by_stub(DefinitionStyleKind kind) {
  return kind == DefinitionStyleKind::AnnotatedAssignment ||
         kind == DefinitionStyleKind::LocalDefinition ||
         kind == DefinitionStyleKind::SelfNamedImport;
}

} // namespace

std::string ExportLocation::debug() const {
  if (kind == ExportLocationKind::Forwarded) {
    return name ? fmt::format("Forwarded({}, {})", module, name->view())
                : fmt::format("Forwarded({})", module);
  }
  return fmt::format("Defined({}..{})", defined.range.start, defined.range.end);
}

std::shared_ptr<Exports> Exports::new_(const py::NodeList<py::Stmt> &statements,
                                       ModuleName module_name, const ModulePath &path,
                                       SysInfo sys_info, bool with_symbols) {
  bool is_init = path.is_init();
  Definitions definitions = Definitions::new_(statements, module_name, is_init, sys_info);
  definitions.inject_implicit_globals();
  std::optional<py::TextRange> docstring;
  if (!statements.empty()) {
    if (const auto *first = statements[0].dyn<py::StmtExpr>();
        first != nullptr && first->value.is<py::ExprStringLiteral>()) {
      docstring = first->range;
    }
  }
  std::vector<FlatSymbol> symbols;
  if (with_symbols) {
    symbols::build(statements, symbols::Context{}, symbols);
    symbols.shrink_to_fit();
  }
  return from_definitions(std::move(definitions), module_name, is_init, path.is_interface(),
                          docstring, std::move(symbols));
}

std::shared_ptr<Exports> Exports::from_definitions(Definitions definitions, ModuleName module_name,
                                                   bool is_init, bool is_interface,
                                                   std::optional<py::TextRange> docstring_range,
                                                   std::vector<FlatSymbol> symbols) {
  std::shared_ptr<Exports> exports(new Exports());
  // The definitions live as long as the module's exports (to the end of a check); a copy has
  // room for exactly its entries, where the map grown by doubling kept a quarter unused.
  if (definitions.definitions.capacity() > definitions.definitions.len()) {
    definitions.definitions = SmallMap<py::Name, Definition>(definitions.definitions);
  }
  exports->definitions_ = std::move(definitions);
  exports->module_name_ = module_name;
  exports->is_init_ = is_init;
  exports->docstring_range_ = docstring_range;
  exports->symbols_ = std::move(symbols);
  exports->settle_dunder_all(is_interface);
  return exports;
}

void Exports::settle_dunder_all(bool is_interface) {
  Definitions &d = definitions_;
  // The two name sets see `__all__` as written.
  NameSet listed;
  for (const DunderAllEntry &entry : d.dunder_all) {
    if (entry.kind == DunderAllEntryKind::Listed) listed.insert(entry.name);
  }
  for (const DunderAllEntry &entry : d.dunder_all) {
    if (entry.kind == DunderAllEntryKind::Removed) listed.shift_remove(entry.name);
  }
  if (d.dunder_all_state.kind == DunderAllStateKind::Unanalyzable) {
    unanalyzable_dunder_all_names_ = std::move(listed);
  } else if (d.dunder_all_state.kind == DunderAllStateKind::Explicit) {
    explicit_dunder_all_names_ = std::move(listed);
  }

  const Definition *all = d.definitions.get(py::Name("__all__"));
  bool only_in_main = all != nullptr && all->only_in_main_guard;
  if (only_in_main) {
    d.dunder_all.clear();
    d.dunder_all_state = DunderAllState{};
  }
  if (d.dunder_all_state.kind == DunderAllStateKind::Unanalyzable || all == nullptr ||
      only_in_main) {
    for (const auto &[module, range] : d.star_imports) {
      d.dunder_all.push_back(DunderAllEntry::from_module(range, module));
    }
    for (const auto &[name, def] : d.definitions) {
      if (!is_public(name.view()) || def.only_in_main_guard) continue;
      if (is_interface && !exported_by_stub(def.style.kind)) continue;
      d.dunder_all.push_back(DunderAllEntry::listed(def.range, name));
    }
  }
  if (module_name_.as_str() == "builtins") {
    for (std::string_view name : {"__build_class__", "__import__"}) {
      if (const Definition *def = d.definitions.get(py::Name(name))) {
        d.dunder_all.push_back(DunderAllEntry::listed(def->range, py::Name(name)));
      }
    }
  }
  // Kept to the end of a check: the entries made above for every public name grew the list by
  // doubling.
  if (d.dunder_all.capacity() > d.dunder_all.size()) d.dunder_all.shrink_to_fit();
}

std::optional<ExportLocation> Exports::definition_location(const py::Name &name,
                                                           const Definition &def) const {
  if (def.only_in_main_guard) return std::nullopt;
  const Definitions &d = definitions_;
  const DefinitionStyle &style = def.style;
  switch (style.kind) {
  case DefinitionStyleKind::AliasedImport:
    return ExportLocation::forwarded(style.module, style.imported);
  case DefinitionStyleKind::SelfNamedImport:
  case DefinitionStyleKind::FromImport:
  case DefinitionStyleKind::DottedModuleImport:
    return ExportLocation::forwarded(style.module);
  case DefinitionStyleKind::ScopeDeclaration:
  case DefinitionStyleKind::AnnotatedAssignment:
  case DefinitionStyleKind::LocalDefinition:
  case DefinitionStyleKind::ModuleGlobal:
  case DefinitionStyleKind::UnresolvedRelativeImport:
  case DefinitionStyleKind::Deletion:
    break;
  }
  Export e;
  e.range = def.range;
  e.docstring_range = def.docstring_range;
  if (const Deprecation *dep = d.deprecated.get(name)) e.deprecation = Box<Deprecation>(*dep);
  e.is_final = d.final_names.contains_key(name);
  if (const SpecialExport *special = d.special_exports.get(name)) e.special_export = *special;
  if (style.kind == DefinitionStyleKind::AnnotatedAssignment ||
      style.kind == DefinitionStyleKind::LocalDefinition) {
    e.symbol_kind = style.symbol;
  } else if (style.kind == DefinitionStyleKind::ModuleGlobal) {
    e.symbol_kind = SymbolKind::Constant;
    e.docstring_range.reset();
  }
  return ExportLocation::defined_here(std::move(e));
}

std::optional<EarlierLocation> Exports::location_before(const py::Name &name, size_t limit,
                                                        LookupExport &lookup) const {
  const Definitions &d = definitions_;
  // The table's order: the definitions, then each star import over them.
  const size_t stars = std::min(limit, d.star_imports.len());
  for (size_t i = stars; i-- > 0;) {
    const ModuleName module = d.star_imports.key_at(i);
    auto names = lookup.get_wildcard(module);
    if (names && (*names)->contains(name)) {
      return EarlierLocation{ExportLocation::forwarded(module), i};
    }
  }
  const Definition *def = d.definitions.get(name);
  if (def == nullptr) return std::nullopt;
  std::optional<ExportLocation> location = definition_location(name, *def);
  if (!location) return std::nullopt;
  return EarlierLocation{std::move(*location), std::nullopt};
}

std::optional<ChainStepBack> Exports::location_before_cycle(const py::Name &name, size_t limit,
                                                            LookupExport &lookup) const {
  std::optional<EarlierLocation> used = location_before(name, limit, lookup);
  // A name the module binds itself, not by a star import, has no earlier binding in the table.
  if (!used || !used->star) return std::nullopt;
  std::optional<EarlierLocation> earlier = location_before(name, *used->star, lookup);
  if (!earlier) return std::nullopt;
  // What the next step back starts from: the star imports before the one left.
  return ChainStepBack{std::move(earlier->location), *used->star};
}

std::shared_ptr<const ExportTable> Exports::exports(LookupExport &lookup) const {
  auto value = exports_cell_.calculate([&] {
    auto table = std::make_shared<ExportTable>();
    const Definitions &d = definitions_;
    // Every module's table lives to the end of a check: room for the definitions at once, so
    // that only star imports grow it.
    table->reserve(d.definitions.len());
    for (const auto &[name, def] : d.definitions) {
      if (std::optional<ExportLocation> location = definition_location(name, def)) {
        table->insert(name, std::move(*location));
      }
    }
    for (ModuleName module : d.star_imports.keys()) {
      auto names = lookup.get_wildcard(module);
      if (!names) continue;
      for (const py::Name &name : **names) table->insert(name, ExportLocation::forwarded(module));
    }
    for (auto &[range, name] : invalid_dunder_all_entries(lookup)) {
      Export e;
      e.range = range;
      table->insert(std::move(name), ExportLocation::defined_here(std::move(e)));
    }
    // A copy has room for exactly its entries.
    if (table->capacity() > table->len()) table = std::make_shared<ExportTable>(*table);
    return std::shared_ptr<const ExportTable>(std::move(table));
  });
  return value ? *value : empty_table();
}

// ---------------------------------------------------------------------------------------------
// The wildcard: a walk over star imports that finds their cycles.
//
// Without cycles a module's wildcard is its `__all__` with each `FromModule` entry expanded by
// that module's wildcard. Modules that take `*` from each other (directly or round a longer
// ring) form a strongly connected component of this graph, and what each of them binds depends
// on the others: a module computed inside the computation of another would see that one's names
// not known yet, and what it recorded would depend on which module a thread happened to demand
// first. So each thread walks the modules whose wildcards are not recorded (Tarjan's algorithm:
// each module of the walk keeps the lowest position of the walk it reaches), and a component
// is settled as a whole once its first module finishes: every member's entries are read with
// the names of the whole component in place of its members' wildcards. That is the fixed point
// for `__all__` lists without removals, reached in one pass; the component's names are the
// members' own contributions in the order of the members' names, so the result does not depend
// on where the walk began. The component is published on every member before any member's
// wildcard is recorded: a thread that finds a member recorded while its own walk is still
// open finds its open modules' component there when it records them.

struct WildcardCycle {
  // Sorted.
  std::vector<ModuleName> members;
  std::shared_ptr<const NameSet> names;
  bool has(ModuleName m) const { return std::binary_search(members.begin(), members.end(), m); }
};

namespace {

// One module of this thread's walk: it is being computed, or it is computed and waits for the
// first module of its component to finish.
struct WildcardNode {
  const Exports *exports;
  // Handed out for the module while it is on the walk: by its identity an importer knows that
  // the names came from a module of the walk (and are not known yet).
  std::shared_ptr<const NameSet> mark;
  // The lowest position on the walk this module reaches.
  size_t low = 0;
  // Per `FromModule` entry, in order: the wildcard read, or the member of the walk it named
  // (or neither, for a module that cannot be found).
  struct Target {
    std::shared_ptr<const NameSet> names;
    std::optional<ModuleName> member;
  };
  std::vector<Target> targets;
  // The wildcard as read when the module is in no cycle.
  std::shared_ptr<const NameSet> names;
};

thread_local std::vector<WildcardNode> wildcard_walk;

std::optional<size_t> walk_position(const Exports *exports) {
  for (size_t i = wildcard_walk.size(); i-- > 0;) {
    if (wildcard_walk[i].exports == exports) return i;
  }
  return std::nullopt;
}

std::optional<size_t> walk_position_of_mark(const NameSet *mark) {
  for (size_t i = wildcard_walk.size(); i-- > 0;) {
    if (wildcard_walk[i].mark.get() == mark) return i;
  }
  return std::nullopt;
}

// The entries of `__all__` read in order, each `FromModule` entry through `from_module(k, m)`
// (the k-th such entry, naming m), which adds its names to the set given.
template <typename F> NameSet read_dunder_all(const Definitions &definitions, F &&from_module) {
  NameSet names;
  size_t k = 0;
  for (const DunderAllEntry &entry : definitions.dunder_all) {
    switch (entry.kind) {
    case DunderAllEntryKind::Listed: {
      const Definition *def = definitions.definitions.get(entry.name);
      if (def == nullptr || !def->only_in_main_guard) names.insert(entry.name);
      break;
    }
    case DunderAllEntryKind::FromModule:
      from_module(k++, entry.module, names);
      break;
    case DunderAllEntryKind::Removed:
      names.shift_remove(entry.name);
      break;
    }
  }
  return names;
}

// A member's wildcard, its component's names standing for every member it takes `*` from
// (`cycle_names` null: what the member contributes to the component).
NameSet read_in_cycle(const WildcardNode &node, const WildcardCycle &cycle,
                      const NameSet *cycle_names) {
  return read_dunder_all(node.exports->definitions(), [&](size_t k, ModuleName m, NameSet &out) {
    const WildcardNode::Target &target = node.targets[k];
    if (target.member || cycle.has(m)) {
      if (cycle_names != nullptr) out.extend(*cycle_names);
    } else if (target.names) {
      out.extend(*target.names);
    }
  });
}

} // namespace

std::shared_ptr<const NameSet> Exports::wildcard(LookupExport &lookup) const {
  if (auto value = wildcard_cell_.get()) return *value;
  // Met again on this thread's walk: the importer notes the cycle by the mark.
  if (std::optional<size_t> at = walk_position(this)) return wildcard_walk[*at].mark;
  const size_t position = wildcard_walk.size();
  wildcard_walk.push_back(WildcardNode{this, std::make_shared<const NameSet>(), position, {}, {}});
  std::vector<WildcardNode::Target> targets;
  size_t low = position;
  NameSet names = read_dunder_all(definitions_, [&](size_t, ModuleName m, NameSet &out) {
    std::optional<std::shared_ptr<const NameSet>> theirs = lookup.get_wildcard(m);
    WildcardNode::Target target;
    if (theirs) {
      if (std::optional<size_t> at = walk_position_of_mark(theirs->get())) {
        low = std::min(low, wildcard_walk[*at].low);
        target.member = wildcard_walk[*at].exports->module_name();
      } else {
        out.extend(**theirs);
        target.names = std::move(*theirs);
      }
    }
    targets.push_back(std::move(target));
  });
  WildcardNode &node = wildcard_walk[position];
  node.low = low;
  node.targets = std::move(targets);
  node.names = std::make_shared<const NameSet>(std::move(names));
  // Part of a component whose first module is further out: settled when that one finishes.
  if (low < position) return node.mark;
  const bool cyclic =
      wildcard_walk.size() > position + 1 ||
      std::any_of(node.targets.begin(), node.targets.end(),
                  [](const WildcardNode::Target &t) { return t.member.has_value(); });
  std::shared_ptr<const WildcardCycle> cycle;
  if (cyclic) {
    auto made = std::make_shared<WildcardCycle>();
    for (size_t i = position; i < wildcard_walk.size(); ++i) {
      made->members.push_back(wildcard_walk[i].exports->module_name());
    }
    std::sort(made->members.begin(), made->members.end());
    std::vector<const WildcardNode *> by_name;
    for (size_t i = position; i < wildcard_walk.size(); ++i) by_name.push_back(&wildcard_walk[i]);
    std::sort(by_name.begin(), by_name.end(), [](const WildcardNode *a, const WildcardNode *b) {
      return a->exports->module_name() < b->exports->module_name();
    });
    NameSet all;
    for (const WildcardNode *member : by_name) all.extend(read_in_cycle(*member, *made, nullptr));
    made->names = std::make_shared<const NameSet>(std::move(all));
    cycle = std::move(made);
  }
  // Published on every member before any wildcard is recorded (see above); a component another
  // thread published first is the same one, and its record wins.
  std::vector<std::shared_ptr<const WildcardCycle>> settled;
  for (size_t i = position; i < wildcard_walk.size(); ++i) {
    const Exports &member = *wildcard_walk[i].exports;
    std::optional<std::shared_ptr<const WildcardCycle>> published =
        cycle ? member.cycle_cell_.calculate([&] { return cycle; }) : member.cycle_cell_.get();
    settled.push_back(published ? *published : nullptr);
  }
  std::shared_ptr<const NameSet> result;
  for (size_t i = position; i < wildcard_walk.size(); ++i) {
    const WildcardNode &member = wildcard_walk[i];
    const WildcardCycle *in = settled[i - position].get();
    std::shared_ptr<const NameSet> value =
        in == nullptr
            ? member.names
            : std::make_shared<const NameSet>(read_in_cycle(member, *in, in->names.get()));
    auto recorded = member.exports->wildcard_cell_.calculate([&] { return value; });
    if (i == position) result = recorded ? *recorded : value;
  }
  wildcard_walk.resize(position);
  return result;
}

std::shared_ptr<const NameSet> Exports::environment_wildcard(LookupExport &lookup) const {
  auto value = environment_wildcard_cell_.calculate([&] {
    auto names = std::make_shared<NameSet>(definitions_.names_under_sys_info);
    for (ModuleName module : definitions_.star_imports_under_sys_info) {
      if (auto theirs = lookup.get_wildcard(module)) names->extend(**theirs);
    }
    for (ModuleName module : definitions_.star_imports.keys()) {
      if (auto theirs = lookup.get_environment_wildcard(module)) names->extend(**theirs);
    }
    return std::shared_ptr<const NameSet>(std::move(names));
  });
  return value ? *value : empty_names();
}

std::vector<std::pair<py::TextRange, py::Name>>
Exports::invalid_dunder_all_entries(LookupExport &lookup) const {
  std::vector<std::pair<py::TextRange, py::Name>> invalid;
  const Definitions &d = definitions_;
  if (d.dunder_all_state.kind != DunderAllStateKind::Explicit) return invalid;
  if (d.definitions.contains_key(py::Name("__getattr__"))) return invalid;
  std::vector<std::shared_ptr<const NameSet>> star_names;
  bool star_names_read = false;
  for (const DunderAllEntry &entry : d.dunder_all) {
    if (entry.kind != DunderAllEntryKind::Listed) continue;
    if (d.definitions.contains_key(entry.name)) continue;
    if (!star_names_read) {
      for (ModuleName module : d.star_imports.keys()) {
        if (auto names = lookup.get_wildcard(module)) star_names.push_back(*names);
      }
      star_names_read = true;
    }
    bool from_star = false;
    for (const auto &names : star_names) from_star = from_star || names->contains(entry.name);
    if (from_star) continue;
    if (is_init_ && lookup.module_exists(module_name_.append(entry.name.view())).is_finding()) {
      continue;
    }
    invalid.emplace_back(entry.range, entry.name);
  }
  return invalid;
}

std::optional<ChainFacts> Exports::chain_facts_if_computed(const py::Name &name) const {
  auto facts = chain_facts_.lock();
  if (const ChainFacts *known = facts->get(name)) return *known;
  return std::nullopt;
}

ChainFacts Exports::record_chain_facts(const py::Name &name, const ChainFacts &facts) const {
  auto recorded = chain_facts_.lock();
  // Facts are the same whichever thread made them (a chain has one course per table), but the
  // first stays so that every reader holds the same value.
  if (const ChainFacts *known = recorded->get(name)) return *known;
  recorded->insert(name, facts);
  return facts;
}

std::vector<std::pair<py::Name, ChainFacts>> Exports::recorded_chain_facts() const {
  auto recorded = chain_facts_.lock();
  std::vector<std::pair<py::Name, ChainFacts>> out;
  out.reserve(recorded->len());
  for (const auto &[name, facts] : *recorded) out.emplace_back(name, facts);
  return out;
}

// ---------------------------------------------------------------------------------------------
// ExportsLookup

std::optional<ExportsLookup::Located> ExportsLookup::locate(ModuleName module,
                                                            std::string_view name) {
  auto exports = exports_of(module);
  if (!exports) return std::nullopt;
  auto table = exports->exports(*this);
  const ExportLocation *location = table->get(py::Name(name));
  if (location == nullptr) return std::nullopt;
  return Located{std::move(exports), std::move(table), location};
}

bool ExportsLookup::export_exists(ModuleName module, std::string_view name) {
  auto exports = exports_of(module);
  return exports && exports->exports(*this)->contains_key(py::Name(name));
}

std::optional<std::shared_ptr<const NameSet>> ExportsLookup::get_wildcard(ModuleName module) {
  auto exports = exports_of(module);
  if (!exports) return std::nullopt;
  return exports->wildcard(*this);
}

std::optional<std::shared_ptr<const NameSet>>
ExportsLookup::get_environment_wildcard(ModuleName module) {
  auto exports = exports_of(module);
  if (!exports) return std::nullopt;
  return exports->environment_wildcard(*this);
}

std::optional<NameSet> ExportsLookup::get_every_export_untracked(ModuleName module) {
  auto exports = exports_of(module);
  if (!exports) return std::nullopt;
  auto table = exports->exports(*this);
  NameSet names = NameSet::with_capacity(table->len());
  for (const py::Name &name : table->keys()) names.insert(name);
  return names;
}

bool ExportsLookup::is_submodule_imported_implicitly(ModuleName module, std::string_view name) {
  auto exports = exports_of(module);
  return exports && exports->definitions().implicitly_imported_submodules.contains(py::Name(name));
}

std::optional<Deprecation> chain_deprecation(
    ModuleName module, const py::Name &name,
    const std::function<std::shared_ptr<const ExportLocation>(ModuleName, const py::Name &)>
        &locate,
    const std::function<std::optional<ChainStepBack>(ModuleName, const py::Name &, size_t)>
        &step_back) {
  struct Node {
    std::shared_ptr<const ExportLocation> kept;
    const ExportLocation *location;
  };
  std::optional<Deprecation> deprecation;
  py::Name current = name;
  walk_reexport_chain(
      module, current,
      [&](ModuleName m, const py::Name &n) -> std::optional<Node> {
        std::shared_ptr<const ExportLocation> location = locate(m, n);
        if (!location) return std::nullopt;
        const ExportLocation *at = location.get();
        return Node{std::move(location), at};
      },
      [&](ModuleName m, const py::Name &n, const Node &, size_t limit) {
        return step_back(m, n, limit);
      },
      [&](ModuleName, const py::Name &n, const Node &,
          const ExportLocation *location) -> std::optional<ChainPair> {
        if (!location->is_defined()) return chain_next(n, *location);
        if (location->defined.deprecation) deprecation = *location->defined.deprecation;
        return std::nullopt;
      });
  return deprecation;
}

std::optional<Deprecation> ExportsLookup::get_deprecated(ModuleName module, std::string_view name) {
  return chain_deprecation(
      module, py::Name(name),
      [this](ModuleName m, const py::Name &n) -> std::shared_ptr<const ExportLocation> {
        auto located = locate(m, n.view());
        if (!located) return nullptr;
        return {located->table, located->location};
      },
      [this](ModuleName m, const py::Name &n, size_t limit) { return step_back(m, n, limit); });
}

std::optional<ChainStepBack> ExportsLookup::step_back(ModuleName module, const py::Name &name,
                                                      size_t limit) {
  auto exports = exports_of(module);
  if (!exports) return std::nullopt;
  return exports->location_before_cycle(name, limit, *this);
}

std::optional<ModuleName> ExportsLookup::reexport_source(ModuleName module, std::string_view name) {
  auto located = locate(module, name);
  if (!located || located->location->is_defined()) return std::nullopt;
  return located->location->module;
}

bool ExportsLookup::is_implicit_reexport(ModuleName module, std::string_view name) {
  auto exports = exports_of(module);
  if (!exports) return false;
  const py::Name key(name);
  if (exports->unanalyzable_dunder_all_names().contains(key)) return false;
  if (const auto &explicit_names = exports->explicit_dunder_all_names();
      explicit_names && explicit_names->contains(key)) {
    return false;
  }
  const Definition *def = exports->definitions().definitions.get(key);
  if (def == nullptr) return false;
  DefinitionStyleKind kind = def->style.kind;
  return kind == DefinitionStyleKind::AliasedImport || kind == DefinitionStyleKind::FromImport ||
         kind == DefinitionStyleKind::DottedModuleImport;
}

std::optional<SpecialExport> ExportsLookup::is_special_export(ModuleName module,
                                                              std::string_view name) {
  std::optional<SpecialExport> special;
  py::Name current(name);
  walk_reexport_chain(
      module, current,
      [&](ModuleName m, const py::Name &n) -> std::optional<Located> {
        if (auto candidate = special_export_new(n.view());
            candidate && special_export_defined_in(*candidate, m)) {
          special = candidate;
          return std::nullopt;
        }
        return locate(m, n.view());
      },
      [this](ModuleName m, const py::Name &n, const Located &, size_t limit) {
        return step_back(m, n, limit);
      },
      [&](ModuleName, const py::Name &n, const Located &, const ExportLocation *location) {
        return special_export_visit(special, n, location);
      });
  return special;
}

std::optional<py::TextRange> ExportsLookup::docstring_range(ModuleName module,
                                                            std::string_view name) {
  auto located = locate(module, name);
  if (!located || !located->location->is_defined()) return std::nullopt;
  return located->location->defined.docstring_range;
}

ExportOrigin ExportsLookup::export_origin(ModuleName module, std::string_view name) {
  ExportOrigin origin;
  py::Name current(name);
  walk_reexport_chain(
      module, current,
      [&](ModuleName m, const py::Name &n) -> std::optional<Located> {
        auto exports = exports_of(m);
        if (!exports) return std::nullopt;
        if (exports->environment_wildcard(*this)->contains(n)) origin.in_other_environment = true;
        const Definition *def = exports->definitions().definitions.get(n);
        if (def != nullptr && def->style.kind == DefinitionStyleKind::DottedModuleImport) {
          return std::nullopt;
        }
        auto table = exports->exports(*this);
        const ExportLocation *location = table->get(n);
        return Located{std::move(exports), std::move(table), location};
      },
      [this](ModuleName m, const py::Name &n, const Located &, size_t limit) {
        return step_back(m, n, limit);
      },
      [&](ModuleName, const py::Name &n, const Located &node, const ExportLocation *location) {
        return origin_visit(origin, *node.exports, n, location);
      });
  origin.module = module;
  origin.name = current;
  return origin;
}

} // namespace torvane
