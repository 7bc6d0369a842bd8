// Module ids, locations, class and function references and type descriptions.

#include "lib/report/corvik/context.h"
#include "lib/report/corvik/module_report.h"
#include "lib/state/lsp/ide.h"

#include "lib/alt/answers/families.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/state.h"
#include "ordered_containers/hash.h"
#include "stub_archives/typeshed_stdlib.h"
#include "types/display.h"
#include "types/normalize.h"
#include "types/shapes/dimkit_ops.h"
#include "types/summary.h"
#include "types/visit.h"
#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace torvane::corvik {

namespace {

// Where numbers derived from a module's identity start: far above any count of modules that
// the run numbers in order.
constexpr ModuleId kDerivedIdBase = 0x80000000u;

// Orders by module name, then path, then system information. Ids are handed out in this order, so
// they depend on which modules there are and not on the order in which the handles were passed in.
bool handle_less(const Handle &a, const Handle &b) {
  if (a.module() != b.module()) return a.module().as_str() < b.module().as_str();
  if (a.path() != b.path()) return a.path() < b.path();
  return a.sys_info() < b.sys_info();
}

} // namespace

// Numbers the bundled stub modules first and the given handles after them, both in sorted order.
// The same set of handles with the same stubs therefore gives the same ids, whichever way the list
// was arranged.
std::unique_ptr<ModuleIds> ModuleIds::new_(std::span<const Handle> handles) {
  auto ids = std::make_unique<ModuleIds>();
  std::vector<SysInfo> sys_infos;
  for (const Handle &h : handles) {
    if (std::find(sys_infos.begin(), sys_infos.end(), h.sys_info()) == sys_infos.end()) {
      sys_infos.push_back(h.sys_info());
    }
  }
  Result<const BundledTypeshedStdlib *> stubs = typeshed();
  if (!stubs) TORVANE_FATAL("Failed to load typeshed: {}", stubs.error().alternate());
  std::vector<Handle> stub_handles;
  // A stub module gets an id for each distinct system information among the handles, since that is
  // part of the key. Two configurations and one stub module make two entries. With no handles
  // there are no configurations, and no stub is numbered.
  for (SysInfo sys_info : sys_infos) {
    for (const auto &[module, range] : (*stubs)->versions()) {
      (void)range;
      std::optional<ModulePath> path = (*stubs)->find_any_version(module);
      if (!path) continue;
      stub_handles.emplace_back(ModuleNameWithKind{module}, *path, sys_info);
    }
  }
  std::sort(stub_handles.begin(), stub_handles.end(), handle_less);
  auto table = ids->table_.lock();
  for (const Handle &h : stub_handles) {
    Key key{h.module().as_str(), h.path(), h.sys_info()};
    // The stub list is expected to be free of repeats, so a duplicate stops the run. In the second
    // loop a key that is already known is skipped instead, because the given handles may repeat or
    // name a stub module that has its id already.
    if (table->ids.contains(key)) {
      TORVANE_FATAL("Found multiple typeshed modules with the same module name, path, and "
                    "sys_info");
    }
    table->ids.emplace(key, table->next);
    table->by_id.emplace(table->next, key);
    ++table->next;
  }
  // Rounds up to a multiple of 1000: 1234 becomes 2000, and 3000 stays 3000. The given modules
  // start there, so their ids do not shift when the number of stub entries changes within the same
  // thousand.
  table->next = (table->next + 999) / 1000 * 1000;
  std::vector<Handle> sorted(handles.begin(), handles.end());
  std::sort(sorted.begin(), sorted.end(), handle_less);
  for (const Handle &h : sorted) {
    Key key{h.module().as_str(), h.path(), h.sys_info()};
    if (table->ids.contains(key)) continue;
    table->ids.emplace(key, table->next);
    table->by_id.emplace(table->next, key);
    ++table->next;
  }
  return ids;
}

// Looks up and inserts under one lock, so two threads that ask for the same unknown module at once
// receive the same id.
ModuleId ModuleIds::get(ModuleName name, ModulePath path, SysInfo sys_info) {
  Key key{name.as_str(), path, sys_info};
  auto table = table_.lock();
  if (auto it = table->ids.find(key); it != table->ids.end()) return it->second;
  return insert_fresh(*table, key);
}

ModuleId ModuleIds::insert_fresh(Table &table, const Key &key) {
  // A number from the module's identity, probing past numbers already taken. Only a collision
  // between two such modules could make the number depend on the order of first requests.
  VantorHasher h;
  h.write_str(std::get<0>(key));
  h.write_str(std::get<1>(key).to_string());
  std::get<2>(key).hash_into(h);
  // Keeps 31 bits of the hash and sets the top bit, which puts the id in the upper half of the
  // 32-bit range: hash bits 5 give 0x80000005. The ids counted up in `new_` come from the lower
  // end, so the two kinds stay apart.
  ModuleId id = kDerivedIdBase | static_cast<ModuleId>(h.finish64() & 0x7fffffffu);
  // Steps to the next number while the current one is taken. Past 0xffffffff the sum wraps to 0,
  // which lies below the base, and the search goes on from 0x80000000 instead of running into the
  // numbers counted in order.
  while (table.by_id.contains(id) || id < kDerivedIdBase)
    id = id + 1 < kDerivedIdBase ? kDerivedIdBase : id + 1;
  table.ids.emplace(key, id);
  table.by_id.emplace(id, key);
  return id;
}

size_t ModuleIds::len() const { return table_.lock()->ids.size(); }

// Builds the name from the ASCII part of the module name and the id; `pkg.mod` with id 12 and
// extension `json` gives `pkg.mod:12.json`. Bytes of non-ASCII characters are dropped and long
// names are cut, so two modules can end up with the same text, and it is the id that tells their
// files apart.
std::string module_file_name(ModuleName name, ModuleId id, std::string_view extension) {
  std::string ascii;
  for (char c : fmt::format("{}", name)) {
    if (static_cast<unsigned char>(c) < 0x80) ascii.push_back(c);
  }
  if (ascii.size() > 220) ascii.resize(220);
  return fmt::format("{}:{}.{}", ascii, id, extension);
}

// Only paths of the file-system and namespace kinds are joined to the working directory; the other
// kinds are returned as they are. The join does not normalise, so `../a.py` keeps its `..`. The
// kind is carried over to the new path.
ModulePath absolutize_source_path(ModulePath path) {
  if (path.kind() != ModulePathKind::FileSystem && path.kind() != ModulePathKind::Namespace) {
    return path;
  }
  const std::filesystem::path &p = path.as_path();
  if (p.is_absolute()) return path;
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) {
    TORVANE_FATAL("current_dir() failed: cannot absolutize relative source path: {}", ec.message());
  }
  return ModulePath(path.kind(), cwd / p);
}

// ---- Reading other modules' class answers.

ClassAnswers::Settled &ClassAnswers::module_of(const Class &cls) const {
  // The key uses the address of the module name's text rather than its characters, so an entry is
  // found again as long as equal names share one stored text. `class_entry` keeps the address of
  // the element returned here, so elements of `settled_` must not move when the map grows.
  const ModulePath path = cls.module().path();
  auto key = std::make_pair(static_cast<const void *>(cls.module_name().as_str().data()), path);
  if (auto it = settled_.find(key); it != settled_.end()) return it->second;
  Handle handle(ModuleNameWithKind{cls.module_name()}, path, reporting_.sys_info());
  std::shared_ptr<const ModuleAnswers> answers = transaction_.get_answers(handle);
  // An answers record whose table is gone counts as having none, so later code can test the one
  // pointer and then dereference both levels.
  if (answers && !answers->answers) answers = nullptr;
  return settled_.emplace(key, Settled{std::move(handle), std::move(answers), nullptr, false})
      .first->second;
}

ClassAnswers::ClassEntry &ClassAnswers::class_entry(const Class &cls) const {
  // Keyed by the address of the class definition. The entry remembers its module's state, which
  // spares building the path and key in `module_of` on later questions about the same class.
  auto it = classes_.find(&cls.def());
  if (it == classes_.end()) {
    it = classes_.emplace(&cls.def(), ClassEntry{cls, &module_of(cls), nullptr}).first;
  }
  return it->second;
}

// Brings the module to its Solutions step and keeps the result. It may have to solve the whole
// module, so callers try the single answer first. Dropping `answers` and setting `settled` turn
// that quick route off, and later reads go straight to the solutions; a second call returns at
// once.
void ClassAnswers::settle(Settled &module) const {
  if (module.settled) return;
  auto [record, created] =
      transaction_.get_module_ex(module.handle, transaction_.default_require());
  (void)created;
  transaction_.demand(record, Step::Solutions);
  module.solutions = transaction_.get_solutions(module.handle);
  module.answers = nullptr;
  module.settled = true;
}

template <class K>
const alt::AnswerOf<K> *ClassAnswers::held(Settled &module, Idx<K> idx,
                                           const std::function<void(AdHocQueries &)> &solve,
                                           bool &found) const {
  // Needs `module.answers` to be set, which both callers check first. `found` is true exactly when
  // an answer is returned; with false the caller goes on to settle the module.
  found = true;
  const auto &slot = module.answers->answers->slot<K>(idx);
  if (const auto *answer = slot.get()) return answer;
  // Nobody has solved the key yet: solved here, through the cross-module lookup of a solver
  // over the reported module, as any module reading it would; waiting for the whole
  // Solutions step of its module would leave this worker idle meanwhile.
  AdHocQueries queries(transaction_, reporting_);
  solve(queries);
  // The slot is read again because this is where a solved answer is published; the result of the
  // solve call itself is ignored by the callers' functions. A slot that is still empty means that
  // the key could not be solved this way.
  if (const auto *answer = slot.get()) return answer;
  found = false;
  return nullptr;
}

template <class K>
const alt::AnswerOf<K> *ClassAnswers::exported(Settled &module, const K &key) const {
  // A class field is read by name (`declared_field`), which comes here settled.
  constexpr bool kClassKeyed = !std::is_same_v<K, binding::KeyClassField>;
  if (kClassKeyed && !module.settled && module.answers) {
    // An answer is published once and never changes, and the module's solutions hold that
    // same slot, so reading it before the module is settled reads what settling would.
    const binding::Bindings &b = *module.answers->bindings;
    std::optional<Idx<K>> idx = b.find_key(key);
    // A key that the bindings do not contain has no answer in the solved module either, so the
    // question ends here without the cost of settling.
    if (!idx) return nullptr;
    bool found = false;
    const auto *answer = held<K>(
        module, *idx,
        [&](AdHocQueries &q) {
          if constexpr (kClassKeyed) {
            (void)q.solve_answer("override_super_class_member", module.handle.module(),
                                 module.handle.path(), key);
          }
        },
        found);
    if (found) return answer;
  }
  // Reached for class-field keys, for modules already settled, for modules without answers and
  // when solving the one key gave nothing. From here on the solutions decide, and a null result
  // means that the key has no answer there.
  settle(module);
  if (module.solutions) {
    if (!module.solutions->solutions) return nullptr;
    const auto &entry = module.solutions->solutions->data()->template entry<alt::KeyFamily<K>>();
    if (const auto *slot = entry.get(key)) return slot->get();
    return nullptr;
  }
  // Without solutions (a module that could not be solved) its held answers may still tell.
  if (std::shared_ptr<const ModuleAnswers> answers = transaction_.get_answers(module.handle)) {
    std::optional<Idx<K>> idx = answers->bindings->find_key(key);
    if (!idx) return nullptr;
    return answers->answers->slot<K>(*idx).get();
  }
  return nullptr;
}

std::shared_ptr<const ClassMro> ClassAnswers::mro(const Class &cls) const {
  ClassEntry &entry = class_entry(cls);
  if (entry.mro) return entry.mro;
  // A published answer never changes; one nobody could solve yet is asked for again.
  const auto *answer = exported(*entry.module, binding::KeyClassMro{cls.index()});
  // Only an answer that exists is kept in the entry, so a null result is not remembered and the
  // next call tries again.
  if (answer) entry.mro = *answer;
  return entry.mro;
}

std::shared_ptr<const ClassMetadata> ClassAnswers::metadata(const Class &cls) const {
  const auto *answer = exported(*class_entry(cls).module, binding::KeyClassMetadata{cls.index()});
  return answer ? *answer : nullptr;
}

std::shared_ptr<const ClassField> ClassAnswers::declared_field(const Class &cls,
                                                               std::string_view name) const {
  // A text never interned is no name of any module's bindings.
  const std::optional<py::Name> interned = py::Name::find(name);
  return interned ? declared_field(cls, *interned) : nullptr;
}

std::shared_ptr<const ClassField> ClassAnswers::declared_field(const Class &cls,
                                                               py::Name name) const {
  Settled &module = *class_entry(cls).module;
  // The same two routes as in `exported`, but asked by class and name, since a field's key needs
  // the module's own number for the name. The single field is tried first, and the whole module is
  // settled if that yields nothing.
  if (!module.settled && module.answers) {
    // A name the module's bindings do not know is no field of it, settled or not.
    const binding::Bindings &b = *module.answers->bindings;
    std::optional<Idx<binding::KeyClassField>> idx = b.class_field_key(cls.index(), name);
    if (!idx) return nullptr;
    bool found = false;
    const auto *answer = held<binding::KeyClassField>(
        module, *idx,
        [&](AdHocQueries &q) {
          (void)q.solve_declared_class_field("override_super_class_member", cls, name);
        },
        found);
    if (found) return *answer;
  }
  settle(module);
  if (module.solutions) {
    if (!module.solutions->solutions) return nullptr;
    const auto *field = alt::solutions_class_field(*module.solutions->solutions, cls.index(), name);
    return field ? *field : nullptr;
  }
  // For a module without solutions the name is translated into that module's own number, and
  // `exported` is called with the full key. The module is settled by now, so that call skips its
  // first route and reads the held answers.
  if (std::shared_ptr<const ModuleAnswers> answers = transaction_.get_answers(module.handle)) {
    std::optional<binding::NameId> id = answers->bindings->names().find(name);
    if (!id) return nullptr;
    const auto *answer = exported(module, binding::KeyClassField{cls.index(), *id});
    return answer ? *answer : nullptr;
  }
  return nullptr;
}

// ---- The module context.

std::shared_ptr<const ModuleGlobalNames::Names>
ModuleGlobalNames::of(Transaction &transaction, const Handle &asking, const Module &module) {
  // Names of a module's global assignments, read once and shared by the reports. Looking up,
  // reading and storing are three steps, with the lock held for the first and the last.
  auto key = std::make_pair(std::string(module.name().as_str()), module.path());
  {
    auto known = by_module_.lock();
    if (auto it = known->find(key); it != known->end()) return it->second;
  }
  // Read outside the lock: two reports may read the same module once each, never wait. The
  // syntax tree the module's bindings hold while it is being solved serves; only a module
  // that holds none is parsed again.
  std::shared_ptr<const Names> names;
  const Handle handle(ModuleNameWithKind{module.name()}, module.path(), asking.sys_info());
  if (std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(handle);
      answers && answers->bindings) {
    names = names_in(answers->bindings->ast());
  } else if (std::shared_ptr<const py::Parsed> ast =
                 ide::get_ast_or_parse_module(transaction, asking, module)) {
    names = names_in(ast->module);
  } else {
    // A module with no syntax tree to read is stored with an empty list, so later requests get
    // that list back without another attempt to parse it.
    names = std::make_shared<const Names>();
  }
  // `emplace` leaves an existing entry alone. If two reports read the module at the same time, the
  // list stored first stays, and both return that one.
  return by_module_.lock()->emplace(std::move(key), std::move(names)).first->second;
}

// Stores the names from a tree the caller already has, so that `of` need not look for one. The
// lock is released while the tree is walked; should another thread store the module in between,
// its entry is kept and this one dropped.
void ModuleGlobalNames::remember(const Module &module, const py::ModModule &ast) {
  auto key = std::make_pair(std::string(module.name().as_str()), module.path());
  if (by_module_.lock()->contains(key)) return;
  std::shared_ptr<const Names> names = names_in(ast);
  by_module_.lock()->emplace(std::move(key), std::move(names));
}

std::shared_ptr<const ModuleGlobalNames::Names>
ModuleGlobalNames::names_in(const py::ModModule &ast) {
  // Maps the offset where an assigned name starts to its text, so a position in the source can be
  // looked up directly.
  auto names = std::make_shared<Names>();
  for_each_global_assignment_name(
      ast, [&](const py::ExprName &n) { names->emplace(n.range.start, n.id.view()); });
  return names;
}

std::shared_ptr<const ModuleGlobalNames::Names>
ModuleContext::global_names_of(const Module &other) const {
  // Without a shared table a temporary one serves this single call, so nothing is remembered and
  // the next call reads the module again. The names outlive the table because the caller receives
  // shared ownership of them.
  if (global_names_) return global_names_->of(transaction_, handle_, other);
  ModuleGlobalNames own;
  return own.of(transaction_, handle_, other);
}

namespace {

// The module's traced types to read without the answers' lock, or null (each lookup then takes
// it). Only a module that was solved has every key published, after which no trace is merged;
// one reported unsolved may still have keys that another module's solve forces.
const SmallMap<alt::TraceRange, Type> *settled_type_traces(const Transaction &transaction,
                                                           const Handle &handle,
                                                           const alt::Answers &answers) {
  std::shared_ptr<const ModuleSolutions> solved = transaction.get_solutions(handle);
  return solved && solved->solutions ? answers.settled_type_traces() : nullptr;
}

} // namespace

// The handle is moved into `handle_`, so the later initialisers read the member and not the
// parameter. Shared `recent` tables are accepted only together with shared `descriptions`: their
// slots hold pointers to descriptions, which would dangle if those belonged to this context and
// died with it. Whatever is not shared is created here and owned by the context.
ModuleContext::ModuleContext(Handle handle, const alt::Answers &answers, const Stdlib &stdlib,
                             ModuleIds &ids, Transaction &transaction,
                             ModuleGlobalNames *global_names, RunDescriptions *descriptions,
                             RunMembers *members, RecentTypes *recent)
    : handle_(std::move(handle)), answers_(answers), stdlib_(stdlib), ids_(ids),
      transaction_(transaction), classes_(transaction, handle_), global_names_(global_names),
      descriptions_(descriptions),
      own_descriptions_(descriptions ? nullptr : std::make_unique<RunDescriptions>()),
      members_(members), module_id_(ids.get_from_handle(handle_)),
      is_interface_(module().path().is_interface()),
      type_traces_(settled_type_traces(transaction, handle_, answers)),
      recent_(descriptions ? recent : nullptr),
      own_recent_(recent_ ? nullptr : std::make_unique<RecentTypes>()) {
  if (!descriptions_) descriptions_ = own_descriptions_.get();
  if (!recent_) recent_ = own_recent_.get();
  by_value_ = &recent_->by_value_on(&handle_.sys_info().inner());
  // Own recent tables exist when either the descriptions or the recent tables were not shared. The
  // flag is thus true only for a context that was given the run's members, descriptions and recent
  // tables together.
  lends_members_ = members_ != nullptr && own_recent_ == nullptr;
}

RecentTypes::ByValue &RecentTypes::by_value_on(const SysInfoInner *sys_info) {
  // Few configurations are expected, so a linear search does. The tables sit behind pointers
  // because a context keeps the address of its table, which must stay valid when the vector grows
  // for another configuration.
  for (const std::unique_ptr<ByValue> &table : by_value_) {
    if (table->sys_info == sys_info) return *table;
  }
  by_value_.push_back(std::make_unique<ByValue>());
  by_value_.back()->sys_info = sys_info;
  return *by_value_.back();
}

// Without settled traces the question goes to the answers, which take their lock. With them, a
// small table in front of the map remembers recent ranges; a range without a type is remembered
// too, as a null pointer, and is not looked up again.
std::optional<Type> ModuleContext::type_trace(py::TextRange range) const {
  if (type_traces_ == nullptr) return answers_.get_type_trace(range);
  const alt::TraceRange key = alt::TraceRange::of(range);
  // The slot is the top `kRecentTraceBits` bits of the product. With 8 bits, for instance, start 1
  // gives 0x9e3779b9 and so slot 0x9e. Ranges that share a start share a slot, so the full range
  // is compared, and a newcomer simply replaces what was there.
  RecentTrace &slot =
      recent_traces_[static_cast<uint32_t>(key.start * 0x9e3779b9u) >> (32 - kRecentTraceBits)];
  if (slot.range != key) {
    slot.range = key;
    slot.type = type_traces_->get(key);
  }
  const Type *t = slot.type;
  return t ? std::optional<Type>(*t) : std::nullopt;
}

CorvikLocation ModuleContext::location(py::TextRange range) const {
  const LineIndex &index = module().lined_buffer().line_index();
  const std::vector<TextSize> &starts = index.line_starts();
  // The walk asks for locations mostly in source order, and a range mostly ends on the line it
  // starts on: the line found last, then the one after it, is tried before the search.
  auto on_line = [&](uint32_t l, uint32_t offset) {
    return l >= 1 && l <= starts.size() && starts[l - 1] <= offset &&
           (l == starts.size() || offset < starts[l]);
  };
  auto position = [&](uint32_t offset, uint32_t &line, uint32_t &column) {
    const uint32_t hint = line_hint_;
    if (on_line(hint, offset)) {
      line = hint;
    } else if (on_line(hint + 1, offset)) {
      line = hint + 1;
      line_hint_ = line;
    } else {
      line = index.line_of(offset);
      line_hint_ = line;
    }
    column = offset - starts[line - 1] + 1;
  };
  CorvikLocation loc;
  position(range.start, loc.start_line, loc.start_column);
  position(range.end, loc.end_line, loc.end_column);
  return loc;
}

// Three levels: by module, by name and path, and last the run's table, which takes a lock. The
// first two belong to this context, so repeated references to a module stay off the shared lock.
ModuleId ModuleContext::module_id_of(const Module &other) const {
  if (auto it = ids_by_module_.find(other); it != ids_by_module_.end()) return it->second;
  const ModuleId id = cached_module_id(other.name(), other.path());
  ids_by_module_.emplace(other, id);
  return id;
}

ModuleId ModuleContext::cached_module_id(ModuleName name, const ModulePath &path) const {
  auto key = std::make_pair(static_cast<const void *>(name.as_str().data()), path);
  if (auto it = id_cache_.find(key); it != id_cache_.end()) return it->second;
  // The other module is looked up with this module's system information, as a module is numbered
  // separately for each configuration. That is why it need not be part of the cache key.
  ModuleId id = ids_.get(name, path, handle_.sys_info());
  id_cache_.emplace(std::move(key), id);
  return id;
}

ClassRef ModuleContext::class_ref(const Class &cls) const {
  return ClassRef{module_id_of(cls.module()), cls.module_name(), cls.index().value,
                  cls.name().view()};
}

// A function of the reported module takes the id already at hand. Both name and path must match,
// because a stub and its source file can share a module name.
FunctionRef ModuleContext::def_ref(const FuncDefId &def) const {
  ModuleId id =
      def.qname.module_name() == module_name() && def.qname.module_path() == handle_.path()
          ? module_id_
          : module_id_of(def.qname.module());
  return FunctionRef{id, def.qname.module_name(), FunctionId::function(def.def_index.value),
                     def.qname.id().id.view()};
}

namespace {

// The classes a type names, each with the wrappers around it, and whether they cover it all.
struct ClassNames {
  std::vector<ClassWithModifiers> classes;
  // False unless something sets it, so a default-constructed value means that nothing is known
  // about the type, not that it is known to have no classes.
  bool exhaustive = false;

  static ClassNames single(ClassRef cls, std::vector<TypeModifier> modifiers = {}) {
    ClassNames out;
    out.classes.push_back(ClassWithModifiers{std::move(cls), std::move(modifiers)});
    out.exhaustive = true;
    return out;
  }
  // Inserts at the front, so the list reads from the outermost wrapper inwards. For an optional
  // `type[A]` the inner call gives {Type} and the outer one makes it {Optional, Type}.
  ClassNames prefixed(TypeModifier m) && {
    for (ClassWithModifiers &c : classes) c.modifiers.insert(c.modifiers.begin(), m);
    return std::move(*this);
  }
  // The result is exhaustive only if both sides are. One union member with no known class is
  // enough to mark the whole union as not covered, while the classes found so far are kept.
  void join(ClassNames other) {
    classes.insert(classes.end(), std::make_move_iterator(other.classes.begin()),
                   std::make_move_iterator(other.classes.end()));
    exhaustive = exhaustive && other.exhaustive;
  }
  ClassNames sorted() && {
    // Equal entries have to stand next to each other for `unique` to drop them, hence the sort
    // first. The same class under different wrappers is two entries: `A` and `type[A]` both stay.
    std::stable_sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end(),
                              [](const ClassWithModifiers &a, const ClassWithModifiers &b) {
                                return a.cls == b.cls && a.modifiers == b.modifiers;
                              }),
                  classes.end());
    return std::move(*this);
  }
};

// The other member of a union of exactly two members one of which is `None`.
const Type *optional_member(const Union &u) {
  // Exactly two members are required. `int | None` yields `int`, whereas `int | str | None` yields
  // null and is handled member by member, without the Optional wrapper.
  if (u.members.size() != 2) return nullptr;
  if (u.members[0].is_none()) return &u.members[1];
  if (u.members[1].is_none()) return &u.members[0];
  return nullptr;
}

// The argument an `Awaitable[T]` or `Coroutine[Y, S, T]` wraps, with its wrapper; null for any
// other class type.
const Type *awaited_argument(const ClassType &ct, const Stdlib &stdlib, TypeModifier &wrapper) {
  // `wrapper` is written only when an argument is returned. A coroutine's result is its third
  // argument, so `Coroutine[Y, S, int]` gives `int`; with too few arguments the type is treated
  // like an ordinary class.
  const std::span<const Type> args = ct.targs().args();
  if (ct.cls() == stdlib.generic_class(Stdlib::Row::awaitable) && args.size() == 1) {
    wrapper = TypeModifier::Awaitable;
    return &args[0];
  }
  if (ct.cls() == stdlib.generic_class(Stdlib::Row::coroutine) && args.size() >= 3) {
    wrapper = TypeModifier::Coroutine;
    return &args[2];
  }
  return nullptr;
}

// The aliased type of an alias whose value is held (the value form is `type[T]` for an alias of
// `T`); null for one held only by reference.
const Type *aliased_type(const TypeAliasData &alias) {
  if (alias.is_ref()) return nullptr;
  const Type &value = alias.value().ty;
  if (const Type *inner = value.get_if<TypeKind::Type>()) return inner;
  return &value;
}

// Walks through wrappers down to the classes and adds the modifiers on the way back. A kind it
// does not handle gives the empty, non-exhaustive value, and through `join` that also marks an
// enclosing union as not fully covered.
ClassNames classes_of(const ModuleContext &ctx, const Type &type) {
  switch (type.kind()) {
  case TypeKind::Union: {
    const Union &u = type.get<TypeKind::Union>();
    if (const Type *other = optional_member(u)) {
      return classes_of(ctx, *other).prefixed(TypeModifier::Optional);
    }
    if (u.members.empty()) return {};
    // Starts from the first member because an empty `ClassNames` is not exhaustive, and joining to
    // it would lose the flag for good. The loops further down that start from an empty value set
    // the flag to true first for the same reason.
    ClassNames out = classes_of(ctx, u.members.front());
    for (size_t i = 1; i < u.members.size(); ++i) out.join(classes_of(ctx, u.members[i]));
    return std::move(out).sorted();
  }
  case TypeKind::ClassType: {
    const ClassType &ct = type.get<TypeKind::ClassType>();
    TypeModifier wrapper{};
    if (const Type *inner = awaited_argument(ct, ctx.stdlib(), wrapper)) {
      return classes_of(ctx, *inner).prefixed(wrapper);
    }
    // Type arguments are not looked into: `list[int]` names `list` alone. The awaitable and
    // coroutine wrappers handled above are the exception, and they are replaced by what they wrap.
    return ClassNames::single(ctx.class_ref(ct.cls()));
  }
  case TypeKind::ClassDef:
    return ClassNames::single(ctx.class_ref(Class(type.shared_record<TypeKind::ClassDef>())),
                              {TypeModifier::Type});
  case TypeKind::TypedDict:
  case TypeKind::PartialTypedDict: {
    const TypedDict &td = type.kind() == TypeKind::TypedDict
                              ? type.get<TypeKind::TypedDict>()
                              : type.get<TypeKind::PartialTypedDict>();
    // An anonymous typed dictionary has no class of its own to refer to, so it is reported as
    // `dict`.
    if (td.is_anonymous())
      return ClassNames::single(ctx.class_ref(ctx.stdlib().generic_class(Stdlib::Row::dict)));
    return ClassNames::single(ctx.class_ref(td.cls()));
  }
  case TypeKind::Tuple:
    return ClassNames::single(ctx.class_ref(ctx.stdlib().generic_class(Stdlib::Row::tuple)));
  case TypeKind::Type: {
    const Type &inner = type.get<TypeKind::Type>();
    if (const ClassType *ct = inner.get_if<TypeKind::ClassType>()) {
      return ClassNames::single(ctx.class_ref(ct->cls()), {TypeModifier::Type});
    }
    const Union *u = inner.get_if<TypeKind::Union>();
    if (!u || u->members.empty()) return {};
    ClassNames out;
    out.exhaustive = true;
    for (const Type &m : u->members) {
      const ClassType *ct = m.get_if<TypeKind::ClassType>();
      // A member of `type[A | ...]` that is no class type adds no entry but clears the flag, so
      // the classes listed are then known to be only part of the answer.
      out.join(ct ? ClassNames::single(ctx.class_ref(ct->cls()), {TypeModifier::Type})
                  : ClassNames{});
    }
    return std::move(out).sorted();
  }
  case TypeKind::Quantified: {
    const Quantified &q = type.get<TypeKind::Quantified>();
    if (q.kind != QuantifiedKind::TypeVar && q.kind != QuantifiedKind::IntVar) return {};
    const Restriction &r = q.restriction;
    switch (r.kind()) {
    case Restriction::Kind::Bound:
      return classes_of(ctx, r.bound_type()).prefixed(TypeModifier::TypeVariableBound);
    case Restriction::Kind::Constraints: {
      TORVANE_CHECK(!r.constraint_list().empty(), "a constrained type variable has constraints");
      ClassNames out;
      out.exhaustive = true;
      // A variable constrained to `int` and `str` gives two entries, each marked as a constraint.
      // The result stays exhaustive only while the classes of each constraint are fully known.
      for (const Type &c : r.constraint_list()) {
        out.join(classes_of(ctx, c).prefixed(TypeModifier::TypeVariableConstraint));
      }
      return std::move(out).sorted();
    }
    case Restriction::Kind::Dimkit: {
      const std::vector<Type> upper =
          dimkit_upper_bound_members(r.dimkit_restriction(), ctx.stdlib());
      TORVANE_CHECK(!upper.empty(),
                    "a shape-extension restriction always has at least one upper-bound type");
      ClassNames out;
      out.exhaustive = true;
      for (const Type &m : upper) {
        out.join(classes_of(ctx, m).prefixed(TypeModifier::TypeVariableBound));
      }
      return std::move(out).sorted();
    }
    case Restriction::Kind::Unrestricted:
      return {};
    }
    TORVANE_UNREACHABLE("restriction kind");
  }
  case TypeKind::TypeAlias:
    if (const Type *aliased = aliased_type(type.get<TypeKind::TypeAlias>())) {
      return classes_of(ctx, *aliased);
    }
    return {};
  default:
    return {};
  }
}

} // namespace

// Follows a single inner type in a loop and returns at the first class. `int | None` has the flags
// of `int`, while `int | str` has none, because there is no single type to follow. `type[int]` has
// none either, as it is not itself an integer.
ScalarTypeProperties ModuleContext::scalar_flags(const Type &in) const {
  const Type *t = &in;
  while (true) {
    switch (t->kind()) {
    case TypeKind::Union: {
      const Type *other = optional_member(t->get<TypeKind::Union>());
      if (!other) return {};
      t = other;
      continue;
    }
    case TypeKind::ClassType: {
      const ClassType &ct = t->get<TypeKind::ClassType>();
      TypeModifier wrapper{};
      if (const Type *inner = awaited_argument(ct, stdlib_, wrapper)) {
        t = inner;
        continue;
      }
      return class_scalar_flags(ct.cls());
    }
    case TypeKind::Quantified: {
      const Quantified &q = t->get<TypeKind::Quantified>();
      if (q.kind != QuantifiedKind::TypeVar && q.kind != QuantifiedKind::IntVar) return {};
      const Restriction &r = q.restriction;
      // Several constraints are combined with "or", in contrast to a union: a variable constrained
      // to `int` and `str` is marked as int. This is the one place where the function calls
      // itself, once per type.
      auto any_of = [&](const auto &types) {
        ScalarTypeProperties out;
        for (const Type &c : types) {
          const ScalarTypeProperties f = scalar_flags(c);
          out.is_bool |= f.is_bool;
          out.is_int |= f.is_int;
          out.is_float |= f.is_float;
          out.is_enum |= f.is_enum;
        }
        return out;
      };
      switch (r.kind()) {
      case Restriction::Kind::Bound:
        t = &r.bound_type();
        continue;
      case Restriction::Kind::Constraints:
        return any_of(r.constraint_list());
      case Restriction::Kind::Dimkit:
        return any_of(dimkit_upper_bound_members(r.dimkit_restriction(), stdlib_));
      case Restriction::Kind::Unrestricted:
        return {};
      }
      TORVANE_UNREACHABLE("restriction kind");
    }
    case TypeKind::TypeAlias: {
      const Type *aliased = aliased_type(t->get<TypeKind::TypeAlias>());
      if (!aliased) return {};
      t = aliased;
      continue;
    }
    default:
      return {};
    }
  }
}

// A class has a flag if it is the scalar class or inherits from it, so `bool` is marked both bool
// and int. The result is cached by class definition in the table of this configuration, because
// the standard classes compared with belong to it.
ScalarTypeProperties ModuleContext::class_scalar_flags(const Class &cls) const {
  auto &known = by_value_->class_scalars;
  if (auto it = known.find(&cls.def()); it != known.end()) return it->second.second;
  // The order bool, int, float, enum is the order in which the flags are passed to
  // `ScalarTypeProperties` below; the two have to change together.
  const std::array<const Class *, 4> scalars = {&stdlib_.bool_().cls(), &stdlib_.int_().cls(),
                                                &stdlib_.float_().cls(),
                                                &stdlib_.enum_class().cls()};
  std::array<bool, 4> found{};
  for (size_t i = 0; i < scalars.size(); ++i) found[i] = cls == *scalars[i];
  if (!(found[0] && found[1] && found[2] && found[3])) {
    if (std::shared_ptr<const ClassMro> mro = classes_.mro(cls)) {
      for (const ClassType &ancestor : mro->ancestors()) {
        for (size_t i = 0; i < scalars.size(); ++i) {
          if (ancestor.cls() == *scalars[i]) found[i] = true;
        }
      }
    }
  }
  const ScalarTypeProperties flags{found[0], found[1], found[2], found[3]};
  known.emplace(&cls.def(), std::pair(cls, flags));
  return flags;
}

namespace {
// The slot of a type in a table of `bits` bits looked up by identity: by the record, or by the
// value of an inline type.
size_t identity_slot(const Type &t, size_t bits) {
  // A type with a shared record is placed by the record's address, an inline one by its hash.
  // Equal types in separate records can land in different slots, which costs a second computation
  // but gives no wrong result. The top `bits` bits of the product are the index.
  const void *payload = t.payload_address();
  const uint64_t identity = payload ? reinterpret_cast<uintptr_t>(payload) : t.hash();
  return static_cast<size_t>((identity * 0x9e3779b97f4a7c15ull) >> (64 - bits));
}
} // namespace

ScalarTypeProperties ModuleContext::scalar_properties(const Type &in) const {
  const SysInfoInner *sys_info = &handle_.sys_info().inner();
  // One slot per index, overwritten when another type lands there. The configuration is compared
  // along with the type, because the recent tables can be shared by contexts of different
  // configurations, whose standard classes differ.
  RecentTypes::Scalars &slot = recent_->scalars[identity_slot(in, RecentTypes::kScalarBits)];
  if (slot.sys_info == sys_info && slot.type.same_word(in)) return slot.properties;
  slot.properties = scalar_properties_of(in);
  slot.type = in;
  slot.sys_info = sys_info;
  return slot.properties;
}

ScalarTypeProperties ModuleContext::scalar_properties_of(const Type &in) const {
  return scalar_flags(prepare(in));
}

// Brings a type to the form that is described: inferred literals widened to their class, and
// `Self` replaced by the class type it stands for. Text, flags and classes are all taken from this
// form, so they agree with each other.
Type ModuleContext::prepare(const Type &in) const {
  Type t = promote_implicit_literals(in, stdlib_);
  // The rewriting walk copies every shared record it passes; the summary tells at once that
  // there is no `Self` to rewrite.
  if (!holds_self_type(t)) return t;
  transform_mut(t, [](Type &x) {
    if (const ClassType *self = x.get_if<TypeKind::SelfType>()) x = self->to_type();
  });
  return t;
}

bool ModuleContext::has_superclass(const Class &cls, const Class &want) const {
  if (cls == want) return true;
  // Enters false first and turns it to true through the iterator, which saves a second lookup.
  // Reading the order in between does not touch this map, so the iterator stays valid. The pair is
  // directional: `cls` below `want` is another entry than the reverse. If no order is available,
  // false stays.
  auto [it, inserted] = superclass_cache_.try_emplace(
      std::make_pair(static_cast<const void *>(&cls.def()), static_cast<const void *>(&want.def())),
      false);
  if (!inserted) return it->second;
  if (std::shared_ptr<const ClassMro> mro = classes_.mro(cls)) {
    for (const ClassType &ancestor : mro->ancestors()) {
      if (ancestor.cls() == want) it->second = true;
    }
  }
  return it->second;
}

bool ModuleContext::is_enum_class(const Class &cls) const {
  return has_superclass(cls, stdlib_.enum_class().cls());
}

size_t RunDescriptions::description_hash(const CorvikType &t) {
  // What equality compares: the text, the flags and each class's identity and wrappers.
  size_t h = std::hash<std::string_view>()(t.string);
  auto mix = [&h](uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  // Packs the five flags into one number: is_int together with is_exhaustive gives 2 + 16 = 18.
  // Whatever goes into this hash must also take part in equality, or equal descriptions would hash
  // differently and be kept twice.
  mix((uint64_t{t.scalar.is_bool} << 0) | (uint64_t{t.scalar.is_int} << 1) |
      (uint64_t{t.scalar.is_float} << 2) | (uint64_t{t.scalar.is_enum} << 3) |
      (uint64_t{t.is_exhaustive} << 4));
  for (const ClassWithModifiers &c : t.classes) {
    mix((uint64_t{c.cls.module_id} << 32) | c.cls.class_id);
    for (TypeModifier m : c.modifiers) mix(static_cast<uint64_t>(m) + 1);
    // Closes the class's modifier list, so that the boundary between one class's wrappers and the
    // next class enters the hash.
    mix(~uint64_t{0});
  }
  return h;
}

namespace {

// Whether the walks below need not look inside `t`: it holds no type at all (a class type
// without arguments, a literal, an inline kind), which its kept summary tells without a call.
bool holds_nothing(const Type &t) { return TypeSummary::of(t).height() == 0; }

// Every union's written name, in the order of a walk of the type; false when it has no union.
bool collect_alias_names(const Type &t, std::vector<std::optional<UnionAliasName>> *out) {
  // Records a union before the unions nested in it, and an entry is made even for a union without
  // a written name. With a null `out` it answers only whether there is a union.
  bool found = false;
  auto walk = [&](auto &self, const Type &x) -> void {
    if (const Union *u = x.get_if<TypeKind::Union>()) {
      found = true;
      if (!out) return;
      out->push_back(*u->display_name);
    }
    if (holds_nothing(x)) return;
    recurse(x, [&](const Type &child) { self(self, child); });
  };
  walk(walk, t);
  return found;
}

// Whether a walk of `t` meets the unions' written names `names`, in order: `collect_alias_names`
// compared in place, without building the list.
bool same_alias_names(const Type &t, const std::vector<std::optional<UnionAliasName>> &names) {
  // Must visit the type in the same order as `collect_alias_names`, or equal spellings would
  // compare as different. The final size check catches a list that is longer: names {X, none}
  // against a type with the single union X stops at 1 of 2 and gives false.
  size_t at = 0;
  bool same = true;
  auto walk = [&](auto &self, const Type &x) -> void {
    if (!same) return;
    if (const Union *u = x.get_if<TypeKind::Union>()) {
      if (at == names.size() || names[at] != *u->display_name) {
        same = false;
        return;
      }
      ++at;
    }
    if (holds_nothing(x)) return;
    recurse(x, [&](const Type &child) { self(self, child); });
  };
  walk(walk, t);
  return same && at == names.size();
}

} // namespace

// Equal types can spell their unions differently, and the description's text follows the spelling.
// One type therefore has a short list of entries, told apart by union names and configuration.
// Null means that this combination has not been described yet.
const CorvikType *RunDescriptions::find(TypeKey key, const AliasNames &names, SysInfo sys_info) {
  auto guard = by_type_.shard(key.hash()).lock();
  const std::vector<Entry> *entries = guard->by_type.get_hashed(key);
  if (!entries) return nullptr;
  for (const Entry &e : *entries) {
    if (e.sys_info == sys_info && e.names == names) return e.described;
  }
  return nullptr;
}

const CorvikType *RunDescriptions::insert(TypeKey type, AliasNames names, SysInfo sys_info,
                                          CorvikType described) {
  auto key = Hashed<Type>::with_hash(type.key(), type.hash());
  auto guard = by_type_.shard(key.hash()).lock();
  std::vector<Entry> &entries = guard->by_type.entry_hashed(std::move(key)).or_insert({});
  // The caller looked this up earlier, but the lock was released while it made the description, so
  // another thread may have entered the same one. The first entry wins and the newcomer is
  // dropped, which keeps a single pointer for the key.
  for (const Entry &e : entries) {
    if (e.sys_info == sys_info && e.names == names) return e.described;
  }
  // Takes a second lock while the first is held. `intern` does not ask for a lock of the type
  // table, so the two are taken in one order and cannot block each other.
  const CorvikType *kept = intern(std::move(described));
  entries.push_back(Entry{std::move(names), sys_info, kept});
  return kept;
}

// Keeps one copy of each distinct description, so different types that read alike share a pointer.
// The hash only narrows the search and full equality decides. Pointers to the stored elements are
// handed out for the run, so `descriptions` must not move them when it grows.
const CorvikType *RunDescriptions::intern(CorvikType described) {
  const size_t hash = description_hash(described);
  auto guard = kept_.shard(VantorHashValue(static_cast<uint32_t>(hash ^ (hash >> 32)))).lock();
  auto [first, last] = guard->by_hash.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (*it->second == described) return it->second;
  }
  const CorvikType *kept = &guard->descriptions.emplace_back(std::move(described));
  guard->by_hash.emplace(hash, kept);
  return kept;
}

// Enters an existing description under a further type without making or interning a new one. An
// entry already present for the same names and configuration is left as it is.
void RunDescriptions::alias(TypeKey type, AliasNames names, SysInfo sys_info,
                            const CorvikType *described) {
  auto key = Hashed<Type>::with_hash(type.key(), type.hash());
  auto guard = by_type_.shard(key.hash()).lock();
  std::vector<Entry> &entries = guard->by_type.entry_hashed(std::move(key)).or_insert({});
  for (const Entry &e : entries) {
    if (e.sys_info == sys_info && e.names == names) return;
  }
  entries.push_back(Entry{std::move(names), sys_info, described});
}

void RunMembers::Key::hash_into(VantorHasher &h) const {
  h.write_u64(reinterpret_cast<uintptr_t>(cls));
  h.write_u64(reinterpret_cast<uintptr_t>(object));
  h.write_str(name);
}

// Returns the key's hash along with the result, so that a following `insert` need not compute it
// again. A null `found` means that the member has not been looked up yet, not that the class lacks
// it.
RunMembers::Lookup RunMembers::find(const Class &cls, const Class &object, std::string_view name) {
  const Hashed<Key> key(Key{&cls.def(), &object.def(), name});
  auto guard = by_key_.shard(key.hash()).lock();
  const Entry *const *entry = guard->by_key.get_hashed(key);
  return Lookup{entry ? &(*entry)->found : nullptr, key.hash()};
}

const RunMembers::Found &RunMembers::insert(const Lookup &lookup, const Class &cls,
                                            const Class &object, std::string_view name,
                                            Found found) {
  auto key = Hashed<Key>::with_hash(Key{&cls.def(), &object.def(), name}, lookup.hash);
  auto guard = by_key_.shard(key.hash()).lock();
  auto slot = guard->by_key.entry_hashed(key);
  // Another thread may have stored the member since `find`; its value is then returned and `found`
  // is discarded, so callers that ask for the same member refer to the same object.
  if (slot.is_occupied()) return slot.value()->found;
  // The key holds bare addresses, so the entry stores the two classes themselves beside the
  // result.
  const Entry &kept = guard->entries.emplace_back(Entry{cls, object, std::move(found)});
  slot.insert(&kept);
  return kept.found;
}

// The flags of the return type are part of the key, packed into four bits, since call targets
// carry them: the same class constructed under different flags needs separate callees.
void RunMembers::ConstructorKey::hash_into(VantorHasher &h) const {
  h.write_u64(reinterpret_cast<uintptr_t>(cls));
  h.write_u64(reinterpret_cast<uintptr_t>(object));
  h.write_u64((uint64_t{return_type.is_bool} << 0) | (uint64_t{return_type.is_int} << 1) |
              (uint64_t{return_type.is_float} << 2) | (uint64_t{return_type.is_enum} << 3));
}

const CallCallees *RunMembers::find_constructor(const Class &cls, const Class &object,
                                                ScalarTypeProperties return_type) {
  const Hashed<ConstructorKey> key(ConstructorKey{&cls.def(), &object.def(), return_type});
  auto guard = constructors_.shard(key.hash()).lock();
  const ConstructorEntry *const *entry = guard->by_key.get_hashed(key);
  return entry ? &(*entry)->callees : nullptr;
}

const CallCallees &RunMembers::insert_constructor(const Class &cls, const Class &object,
                                                  ScalarTypeProperties return_type,
                                                  const CallCallees &callees) {
  Hashed<ConstructorKey> key(ConstructorKey{&cls.def(), &object.def(), return_type});
  auto guard = constructors_.shard(key.hash()).lock();
  auto slot = guard->by_key.entry_hashed(std::move(key));
  // A constructor entered in the meantime by another thread is kept, and its callees are returned
  // instead of a new copy.
  if (slot.is_occupied()) return slot.value()->callees;
  // Kept for the run, so not in the asking report's arena.
  const HeapRecords heap;
  const ConstructorEntry &kept =
      guard->entries.emplace_back(ConstructorEntry{cls, object, callees});
  slot.insert(&kept);
  return kept.callees;
}

// Looks in three places, from cheapest to dearest: a slot chosen by identity, the by-value table
// of this configuration, and the run's table, which takes a lock. A hit in the slot needs neither
// a hash of the whole type nor a walk through it.
ModuleContext::DescribedType ModuleContext::described(const Type &in) const {
  const SysInfoInner *sys_info = &handle_.sys_info().inner();
  RecentTypes::Description &slot =
      recent_->descriptions[identity_slot(in, RecentTypes::kDescriptionBits)];
  if (slot.sys_info == sys_info && slot.type.same_word(in)) return DescribedType{slot.described};
  const DescribedType found = described_by_value(in);
  slot.type = in;
  slot.sys_info = sys_info;
  slot.described = found.type;
  return found;
}

ModuleContext::DescribedType ModuleContext::described_by_value(const Type &in) const {
  const Hashed<const Type &> key(in);
  SmallMap<Type, RecentTypes::CachedDescription> &first = by_value_->first;
  const std::optional<size_t> at = first.get_index_of_hashed(key);
  if (!at) {
    RecentTypes::CachedDescription fresh;
    // The union names are listed for a type seen for the first time and kept with it, so that
    // later equal types can be checked against them.
    fresh.has_union = collect_alias_names(in, &fresh.names);
    const DescribedType found = describe(key, fresh.names);
    fresh.described = found.type;
    // The unchecked insert relies on the key still being absent. The lookup above missed it, and
    // `describe` adds nothing to `first` in between.
    first.insert_hashed_unique_unchecked(Hashed<Type>::with_hash(in, key.hash()), std::move(fresh));
    return found;
  }
  // The cached type's own record carries the same union names; so does an equal one that
  // spells them alike, which is checked without listing them.
  const RecentTypes::CachedDescription &cached = first.value_at_index(*at);
  if (!cached.has_union || first.key_at(*at).same_word(in) || same_alias_names(in, cached.names)) {
    return DescribedType{cached.described};
  }
  // The first spelling of a type lives in `first`, and further ones collect here. If a union is
  // first met under an alias name and later written out in full, the types are equal but their
  // texts differ, so the second gets an entry of its own.
  std::forward_list<std::pair<AliasNames, const CorvikType *>> &others = by_value_->others[in];
  for (auto &[spelling, entry] : others) {
    if (same_alias_names(in, spelling)) return DescribedType{entry};
  }
  AliasNames names;
  collect_alias_names(in, &names);
  const DescribedType found = describe(key, names);
  others.emplace_front(std::move(names), found.type);
  return found;
}

// Tries the type as given, then its prepared form, and computes only if both are unknown. Given
// the literal 'a' first, it describes `str` and enters the result under both. The literal 'b' then
// misses on its own key, finds `str` and needs just an alias.
ModuleContext::DescribedType ModuleContext::describe(Hashed<const Type &> key,
                                                     const AliasNames &names) const {
  const Type &in = key.key();
  const SysInfo sys_info = handle_.sys_info();
  if (const CorvikType *known = descriptions_->find(key, names, sys_info)) {
    return DescribedType{known};
  }
  // What a type says is what its prepared form says, and preparing it again changes nothing. A
  // type that preparing rewrites (an inferred literal, `Self`) mostly prepares into one that
  // is described already: the literals `'a'` and `'b'` both read as `str`.
  const Type type = prepare(in);
  // Compares identity, not value. A preparation that yields an equal type in a new record also
  // counts as a rewrite, which costs an extra lookup but changes no result.
  const bool rewritten = !type.same_word(in);
  AliasNames prepared_names;
  std::optional<Hashed<const Type &>> prepared_key;
  if (rewritten) {
    // The names are collected again from the prepared type, because widening or replacing `Self`
    // can change what a walk meets, and the entry for the prepared form has to match its own walk.
    collect_alias_names(type, &prepared_names);
    prepared_key.emplace(type);
    if (const CorvikType *known = descriptions_->find(*prepared_key, prepared_names, sys_info)) {
      descriptions_->alias(key, names, sys_info, known);
      return DescribedType{known};
    }
  }
  CorvikType out;
  TypeDisplayContext display({&type});
  static const ModuleName builtins = ModuleName::from_str("builtins");
  // Names from `builtins` stay short and others are written with their module, so classes of the
  // same name in two modules give different texts.
  display.qualify_names_except(std::span<const ModuleName>(&builtins, 1));
  out.string = display.display_string(type);
  out.scalar = scalar_flags(type);
  ClassNames names_of = classes_of(*this, type);
  out.classes = std::move(names_of.classes);
  // With no classes listed the flag is forced to false, so that an empty list is not read as a
  // full account of the type.
  out.is_exhaustive = names_of.exhaustive && !out.classes.empty();
  const CorvikType *kept = descriptions_->insert(key, names, sys_info, std::move(out));
  // Enters the same description under the prepared form too. Without this, the next type that
  // prepares into it would be displayed and walked again.
  if (rewritten) descriptions_->alias(*prepared_key, std::move(prepared_names), sys_info, kept);
  return DescribedType{kept};
}

} // namespace torvane::corvik
