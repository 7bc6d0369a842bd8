// `ModuleIds`, the run-wide table of module numbers, and `ModuleContext`, everything one
// module's report reads: its bindings (which own the syntax tree), its published answers, the
// standard classes and the id table. The context turns the checker's values into report
// values: source ranges into `CorvikLocation`, classes into `ClassRef`, types into
// `CorvikType`, definitions into `FunctionRef`.
//
// The report reads what solving already published; the only solving it starts is that of
// another module's class answer nobody has solved yet (`ClassAnswers`).

#pragma once

#include "lib/alt/answers/answers.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/binding/bindings.h"
#include "lib/report/corvik/records.h"
#include "ordered_containers/small_map.h"
#include "python_model/handle.h"
#include "types/stdlib.h"
#include "util/lock.h"

#include <array>
#include <deque>
#include <forward_list>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>

namespace torvane {
class AdHocQueries;
class Transaction;
struct ModuleAnswers;
struct ModuleSolutions;
} // namespace torvane

namespace torvane::corvik {

// The run-wide module numbers. The modules of the built-in standard-library stubs and the
// handles of the run are numbered before the run starts (stubs from 1, the run's handles from
// the next multiple of 1000, each in handle order). A module met later (one reached only
// through imports) gets a number derived from its name, path and platform, so that the number
// does not depend on which worker asks first and the report is the same at every thread count.
class ModuleIds {
public:
  // Fatal when a handle of the stubs comes twice or the stubs cannot be loaded. A handle of the
  // run listed twice (a build manifest may repeat a module) keeps its one number.
  static std::unique_ptr<ModuleIds> new_(std::span<const Handle> handles);

  ModuleId get(ModuleName name, ModulePath path, SysInfo sys_info);
  ModuleId get_from_handle(const Handle &handle) {
    return get(handle.module(), handle.path(), handle.sys_info());
  }
  // The ids of the stubs, then of the handles, then those handed out since.
  size_t len() const;

private:
  using Key = std::tuple<std::string_view, ModulePath, SysInfo>;
  struct KeyLess {
    bool operator()(const Key &a, const Key &b) const { return a < b; }
  };
  // Interned names live for the process, so their views are stable keys.
  struct Table {
    std::map<Key, ModuleId, KeyLess> ids;
    std::map<ModuleId, Key> by_id;
    ModuleId next = 1;
  };
  static ModuleId insert_fresh(Table &table, const Key &key);

  mutable Mutex<Table> table_;
};

// Which module file names the report uses: "{}:{}.{}" with the ASCII characters of the module
// name cut to 220, the id and the extension.
std::string module_file_name(ModuleName name, ModuleId id, std::string_view extension);

// A file-system or namespace path made absolute against the current directory.
ModulePath absolutize_source_path(ModulePath path);

// Reads the class answers of any module of the run: from its answer slots while the
// transaction holds them (a key nobody has solved yet is solved through the cross-module
// lookup of a solver over the reported module), else from its solutions once the module is
// brought to its Solutions step.
class ClassAnswers {
public:
  // `reporting` is the module being reported: its answers are held while the report runs.
  explicit ClassAnswers(Transaction &transaction, Handle reporting)
      : transaction_(transaction), reporting_(std::move(reporting)) {}
  // None when the class's module holds no published answer.
  std::shared_ptr<const ClassMro> mro(const Class &cls) const;
  std::shared_ptr<const ClassMetadata> metadata(const Class &cls) const;
  // The field `name` declared in the body of `cls`.
  std::shared_ptr<const ClassField> declared_field(const Class &cls, std::string_view name) const;
  // The same by the interned name, which a lookup along a class's ancestors finds once for all.
  std::shared_ptr<const ClassField> declared_field(const Class &cls, py::Name name) const;

private:
  struct Settled {
    Handle handle;
    // The module's answers while the transaction holds them: a published answer is read from
    // them without waiting for the module to be settled.
    std::shared_ptr<const ModuleAnswers> answers;
    // Taken once the module is settled; none when it could not be solved.
    std::shared_ptr<const ModuleSolutions> solutions;
    bool settled = false;
  };
  template <class K> const alt::AnswerOf<K> *exported(Settled &module, const K &key) const;
  // The answer in the module's held answers, solved by `solve` first when nobody has; `found`
  // is false when it stays unpublished.
  template <class K>
  const alt::AnswerOf<K> *held(Settled &module, Idx<K> idx,
                               const std::function<void(AdHocQueries &)> &solve, bool &found) const;
  Settled &module_of(const Class &cls) const;
  // What is kept of each class asked about, by its definition (which `cls` keeps alive): its
  // module and, once published, its MRO. Member lookups ask about the same few classes again
  // and again, and each ask found the module by its name and path, and the MRO by its key, anew.
  struct ClassEntry {
    Class cls;
    Settled *module;
    std::shared_ptr<const ClassMro> mro;
  };
  ClassEntry &class_entry(const Class &cls) const;
  // Brings the class's module to its Solutions step: its answers are then complete, whichever
  // worker got there first, so what the report reads does not depend on timing.
  void settle(Settled &module) const;
  Transaction &transaction_;
  Handle reporting_;
  // By the interned module name and the path.
  mutable std::map<std::pair<const void *, ModulePath>, Settled> settled_;
  mutable std::unordered_map<const ClassDef *, ClassEntry> classes_;
};

// The names module-level assignments of a module bind, by the start of each name: read for the
// modules other modules import globals from, once per run for all module reports.
class ModuleGlobalNames {
public:
  // Views of the interned names.
  using Names = std::map<uint32_t, std::string_view>;
  std::shared_ptr<const Names> of(Transaction &transaction, const Handle &asking,
                                  const Module &module);
  // Enters the names of a module being reported, read from its own syntax tree, so that no
  // module importing from it parses it again.
  void remember(const Module &module, const py::ModModule &ast);

private:
  static std::shared_ptr<const Names> names_in(const py::ModModule &ast);
  Mutex<std::map<std::pair<std::string, ModulePath>, std::shared_ptr<const Names>>> by_module_;
};

// A run-wide table split by key hash into shards of their own lock: every worker asks it at
// expression after expression, and one lock for all of them made the workers queue.
template <class Table> class Sharded {
public:
  static constexpr size_t kShardBits = 6;
  // NOTE: a multiplier of its own: the tables' hash indexes place keys by the golden-ratio
  // product of the same hash, which the keys of one shard would then share the top bits of.
  Mutex<Table> &shard(VantorHashValue hash) {
    const uint64_t mixed = uint64_t{hash.get()} * 0xff51afd7ed558ccdull;
    return shards_[static_cast<size_t>(mixed >> (64 - kShardBits))];
  }

private:
  std::array<Mutex<Table>, size_t{1} << kShardBits> shards_;
};

// The descriptions of types every module report has made, for all module reports of one run:
// a description depends on the type, the names its unions were written with and the platform
// only, and most types come back in module after module.
// The descriptions are kept for the run, so module reports point at them rather than copy them.
//
// Equal descriptions are kept once: two types that read the same (the literals `'a'` and `'b'`
// both read as `str`) get the same one, so a description's address tells it apart from every
// other, and the type tables number descriptions by address without comparing their texts.
class RunDescriptions {
public:
  using AliasNames = std::vector<std::optional<UnionAliasName>>;
  // The type with its hash, which the asking report has worked out already: hashing a type
  // walks it.
  using TypeKey = Hashed<const Type &>;
  // Null when nobody described the type with these names on this platform yet.
  const CorvikType *find(TypeKey type, const AliasNames &names, SysInfo sys_info);
  // The description kept: the one kept first for the type, or for any type that reads the same.
  const CorvikType *insert(TypeKey type, AliasNames names, SysInfo sys_info, CorvikType described);
  // Enters a description kept already (under another type that reads the same) for this type
  // too, unless one is there.
  void alias(TypeKey type, AliasNames names, SysInfo sys_info, const CorvikType *described);

private:
  struct Entry {
    AliasNames names;
    SysInfo sys_info;
    const CorvikType *described;
  };
  struct Table {
    SmallMap<Type, std::vector<Entry>> by_type;
  };
  // The one kept description equal to `described`.
  const CorvikType *intern(CorvikType described);
  // What equality compares, hashed once per description interned.
  static size_t description_hash(const CorvikType &t);
  struct Kept {
    std::unordered_multimap<size_t, const CorvikType *> by_hash;
    // What the table points at; a deque keeps its elements where they are.
    std::deque<CorvikType> descriptions;
  };
  Sharded<Table> by_type_;
  // By the description's own hash.
  Sharded<Kept> kept_;
};

// The members classes declare or inherit, for all module reports of one run: a lookup reads
// the answers of the class and its ancestors (and the `object` of the asking platform) only,
// and the same classes' methods are looked up in module after module. What is entered stays
// where it is for the run, so a walk keeps a pointer to it rather than a copy.
class RunMembers {
public:
  using Found = std::optional<std::pair<Class, Type>>;
  // The lookup of `name` on `cls` made before (null when nobody made it yet), with the key's
  // hash, which entering the lookup made here reuses. `name` is the text of an interned name or
  // a literal, which the table keeps a view of: the same few names come back at every lookup,
  // and copying them into the keys cost more than the rest of an insertion.
  struct Lookup {
    const Found *known;
    VantorHashValue hash;
  };
  Lookup find(const Class &cls, const Class &object, std::string_view name);
  // `lookup` is what `find` gave for the same class, `object` and name. Returns the lookup
  // kept: this one, or one another worker entered first.
  const Found &insert(const Lookup &lookup, const Class &cls, const Class &object,
                      std::string_view name, Found found);
  // What constructing `cls` calls (its `__new__` and `__init__`, with the return type's flags),
  // as resolved before, or null when nobody resolved it yet: the same classes are constructed
  // in module after module, and each resolution looks up both methods.
  const CallCallees *find_constructor(const Class &cls, const Class &object,
                                      ScalarTypeProperties return_type);
  // Returns the resolution kept: this one, or one another worker entered first.
  const CallCallees &insert_constructor(const Class &cls, const Class &object,
                                        ScalarTypeProperties return_type,
                                        const CallCallees &callees);

private:
  // The name is the text of an interned name or a literal, which live for the process.
  struct Key {
    const void *cls;
    const void *object;
    std::string_view name;
    void hash_into(VantorHasher &h) const;
    friend bool operator==(const Key &, const Key &) = default;
  };
  // The classes are held so that their addresses stay theirs.
  struct Entry {
    Class cls;
    Class object;
    Found found;
  };
  // A deque keeps its elements where they are.
  template <class K, class E> struct Stable {
    SmallMap<K, const E *> by_key;
    std::deque<E> entries;
  };
  Sharded<Stable<Key, Entry>> by_key_;
  struct ConstructorKey {
    const void *cls;
    const void *object;
    ScalarTypeProperties return_type;
    void hash_into(VantorHasher &h) const;
    friend bool operator==(const ConstructorKey &, const ConstructorKey &) = default;
  };
  struct ConstructorEntry {
    Class cls;
    Class object;
    CallCallees callees;
  };
  Sharded<Stable<ConstructorKey, ConstructorEntry>> constructors_;
};

// The latest types described and the latest scalar flags worked out, by the type's identity:
// the same records come back at expression after expression, and a type's own record describes
// it whatever it spells, so a hit costs neither a hash nor a comparison of values; behind them,
// every type described, by value. What a type says depends on the platform only, not on the
// module asking, so the reports one thread makes one after the other share one table (the run
// keeps a few, see `CorvikReporter`): a report finds what those before it described without
// the run's shared, locked table, and none makes and clears the tables again. A slot holds its
// type, keeping the record it is known by.
struct RecentTypes {
  // A member the call-graph walk looked up: the run's (`found` points into `RunMembers`), or,
  // without the run's table, its own (`own`, on `cls`).
  struct Member {
    std::optional<Class> cls;
    RunMembers::Found own;
    const RunMembers::Found *found = nullptr;
  };
  // By the class's definition and the name's text, which is that of an interned name or a
  // literal.
  struct MemberKey {
    const void *cls;
    const char *name;
    size_t size;
    friend bool operator==(const MemberKey &, const MemberKey &) = default;
  };
  struct MemberKeyHash {
    size_t operator()(const MemberKey &k) const {
      const uint64_t name = reinterpret_cast<uintptr_t>(k.name) ^ (uint64_t{k.size} << 48);
      return static_cast<size_t>((name * 0xff51afd7ed558ccdull) ^
                                 (reinterpret_cast<uintptr_t>(k.cls) * 0x9e3779b97f4a7c15ull));
    }
  };
  using CallGraphMembers = std::unordered_map<MemberKey, Member, MemberKeyHash>;
  // What constructing a class calls: the run's resolution where the run keeps them (which holds
  // the class, so that its address stays its own), else the walk's own.
  struct Constructor {
    std::optional<Class> cls;
    CallCallees own;
    const CallCallees *callees = nullptr;
  };
  // By the class's definition and the return type's flags.
  using CallGraphConstructors =
      std::map<std::pair<const void *, ScalarTypeProperties>, Constructor>;

  struct Description {
    Type type;
    // Null while the slot is empty.
    const SysInfoInner *sys_info = nullptr;
    const CorvikType *described = nullptr;
  };
  struct Scalars {
    Type type;
    // Null while the slot is empty.
    const SysInfoInner *sys_info = nullptr;
    ScalarTypeProperties properties;
  };
  static constexpr size_t kDescriptionBits = 8;
  static constexpr size_t kScalarBits = 8;
  std::array<Description, size_t{1} << kDescriptionBits> descriptions;
  std::array<Scalars, size_t{1} << kScalarBits> scalars;

  // The names unions were written with (an alias), in walk order, absent for a union written
  // out; types compare equal whatever these are, but print differently.
  using AliasNames = std::vector<std::optional<UnionAliasName>>;
  struct CachedDescription {
    const CorvikType *described = nullptr;
    // Whether the type holds a union at all; only then can another spelling of it exist.
    bool has_union = false;
    AliasNames names;
  };
  // The types described on one platform, by value: the same types come back at many
  // expressions, and in module after module. The first spelling met of a type is in `first`,
  // any other beside it.
  struct ByValue {
    const SysInfoInner *sys_info = nullptr;
    SmallMap<Type, CachedDescription> first;
    std::unordered_map<Type, std::forward_list<std::pair<AliasNames, const CorvikType *>>> others;
    // The scalar flags of a class type, by the class's definition: the scalar classes among the
    // class and its ancestors. The class is held, so that no other class takes its address.
    std::unordered_map<const void *, std::pair<Class, ScalarTypeProperties>> class_scalars;
    // The call-graph walks' member lookups and constructions that the run's table holds (which
    // holds their classes), found again without its lock.
    CallGraphMembers members;
    CallGraphConstructors constructors;
    // The return type's scalar flags of such a member, by its type's record (which the run's
    // table holds) and kind.
    std::map<std::pair<const void *, TypeKind>, ScalarTypeProperties> member_returns;
  };
  // The table of the platform, made on its first use.
  ByValue &by_value_on(const SysInfoInner *sys_info);

private:
  std::vector<std::unique_ptr<ByValue>> by_value_;
};

class ModuleContext {
public:
  // `recent` is used only with the run's `descriptions`, which its slots point into; without
  // either the context keeps its own.
  ModuleContext(Handle handle, const alt::Answers &answers, const Stdlib &stdlib, ModuleIds &ids,
                Transaction &transaction, ModuleGlobalNames *global_names = nullptr,
                RunDescriptions *descriptions = nullptr, RunMembers *members = nullptr,
                RecentTypes *recent = nullptr);

  const Handle &handle() const { return handle_; }
  const binding::Bindings &bindings() const { return answers_.bindings(); }
  const alt::Answers &answers() const { return answers_; }
  const Module &module() const { return bindings().module(); }
  const Stdlib &stdlib() const { return stdlib_; }
  ModuleIds &ids() const { return ids_; }
  ModuleId module_id() const { return module_id_; }
  ModuleName module_name() const { return handle_.module(); }
  // Whether the module is a stub file; asked for every function it defines.
  bool is_interface() const { return is_interface_; }
  Transaction &transaction() const { return transaction_; }
  const ClassAnswers &classes() const { return classes_; }
  // The run's member lookups, or null when each report looks up its own.
  RunMembers *run_members() const { return members_; }
  // The tables the call-graph walk keeps what it finds in the run's member lookups in, which
  // outlive the walk; null when the walk keeps its own.
  RecentTypes::ByValue *lent_members() const { return lends_members_ ? by_value_ : nullptr; }
  // The module-level assignment names of another module; empty when it cannot be read.
  std::shared_ptr<const ModuleGlobalNames::Names> global_names_of(const Module &module) const;

  CorvikLocation location(py::TextRange range) const;
  // The type the answers traced at an expression, or none.
  std::optional<Type> type_trace(py::TextRange range) const;
  // The id of another module, seen from this one's platform.
  ModuleId module_id_of(const Module &module) const;
  ClassRef class_ref(const Class &cls) const;
  FunctionRef def_ref(const FuncDefId &def) const;
  // The report's description of a type: literals widened, `Self` taken as its class. It lives as
  // long as the context.
  const CorvikType &corvik_type(const Type &type) const { return *described(type).type; }
  // The description, kept once for each text it says: equal descriptions are the same one, so
  // its address numbers it. It lives as long as the context.
  struct DescribedType {
    const CorvikType *type = nullptr;
  };
  DescribedType described(const Type &type) const;
  // The four scalar flags of the prepared type.
  ScalarTypeProperties scalar_properties(const Type &type) const;
  // Which of `bool`, `int`, `float` and `Enum` the type counts as: an optional type by its other
  // member, an awaitable or coroutine by what it gives, a type variable by its restriction (any
  // constraint), an alias by its value, a class type by the scalar classes among its ancestors.
  // One walk for the four.
  ScalarTypeProperties scalar_flags(const Type &type) const;
  // The type as the report describes it: inferred literals widened, every `Self` its class.
  Type prepare(const Type &type) const;
  // Whether `want` is the class or among its ancestors, by the published MRO answers.
  bool has_superclass(const Class &cls, const Class &want) const;
  bool is_enum_class(const Class &cls) const;
  // The published answer of a key of this module, or null.
  template <class K> const alt::AnswerOf<K> *answer(Idx<K> idx) const {
    return answers_.slot<K>(idx).get();
  }

private:
  // The id of another module, through `id_cache_`.
  ModuleId cached_module_id(ModuleName name, const ModulePath &path) const;

  Handle handle_;
  const alt::Answers &answers_;
  const Stdlib &stdlib_;
  ModuleIds &ids_;
  Transaction &transaction_;
  ClassAnswers classes_;
  ModuleGlobalNames *global_names_;
  // The run's descriptions, or the context's own (`own_descriptions_`).
  RunDescriptions *descriptions_;
  std::unique_ptr<RunDescriptions> own_descriptions_;
  RunMembers *members_;
  ModuleId module_id_;
  bool is_interface_ = false;
  // The module's traced types, read without the answers' lock once every key of the module is
  // published (the walk asks for expression after expression); null otherwise, or without
  // traces, and each lookup takes the lock.
  const SmallMap<alt::TraceRange, Type> *type_traces_;
  // The ranges looked up lately in `type_traces_`, by their start, with what each found (null
  // for nothing): the visitors of the shared walk ask for an expression one after the other,
  // and again for it as a child of the expression they visited before.
  struct RecentTrace {
    // No range while the slot is empty.
    alt::TraceRange range{UINT32_MAX, UINT32_MAX};
    const Type *type = nullptr;
  };
  static constexpr size_t kRecentTraceBits = 6;
  mutable std::array<RecentTrace, size_t{1} << kRecentTraceBits> recent_traces_;
  // The line of the last location asked for (1-based; 0 before the first).
  mutable uint32_t line_hint_ = 0;
  // Saves the shared table's lock for the modules this report names again and again.
  mutable std::map<std::pair<const void *, ModulePath>, ModuleId> id_cache_;
  // The same by the module's record, asked first: references name the same few modules at
  // target after target, and the table above compares their paths.
  mutable std::unordered_map<Module, ModuleId> ids_by_module_;
  using AliasNames = RecentTypes::AliasNames;
  DescribedType describe(Hashed<const Type &> in, const AliasNames &names) const;
  // `described` without the look-up by identity.
  DescribedType described_by_value(const Type &type) const;
  // The run's table of recent types, or the context's own (`own_recent_`).
  RecentTypes *recent_;
  std::unique_ptr<RecentTypes> own_recent_;
  // The part of `recent_` for this module's platform.
  RecentTypes::ByValue *by_value_;
  // Whether `recent_` is the run's, kept beside the run's member lookups.
  bool lends_members_ = false;
  ScalarTypeProperties scalar_properties_of(const Type &type) const;
  struct PairHash {
    size_t operator()(const std::pair<const void *, const void *> &p) const {
      return std::hash<const void *>()(p.first) * 31 + std::hash<const void *>()(p.second);
    }
  };
  mutable std::unordered_map<std::pair<const void *, const void *>, bool, PairHash>
      superclass_cache_;
  // The scalar flags of a class type, through `by_value_`.
  ScalarTypeProperties class_scalar_flags(const Class &cls) const;
};

} // namespace torvane::corvik
