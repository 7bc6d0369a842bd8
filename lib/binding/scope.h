// The binder's scope stack for one module walk. Each `Scope` holds two views of its names:
//   - the static table (`Static`), filled once by a pre-scan of the scope's body before any
//     statement of it is bound: every name the scope defines anywhere, how (`StaticStyle`),
//     and the key a read uses when the flow cannot say;
//   - the flow (`Flow`): at the current point of the walk, which binding of each name reaches
//     it, how that binding was made (`FlowStyle`, which also says whether the name may be
//     unset here), and per-path facts (termination, reachability, initialization of the
//     attributes a method assigns, names known not to be both None).
// Forks (branches that join) and loops save copies of the flow and later replace it with a
// merge; the merge itself creates bindings and lives with the builder (builder.h).
//
// Everything here is plain data owned by one module's builder on one thread. Names are
// `NameId`s of the module's name table.

#pragma once

#include "lib/binding/binding.h"
#include "lib/binding/key.h"
#include "lib/binding/narrow.h"
#include "lib/binding/unset_nodes.h"
#include "lib/binding/vocab.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_model/module_name.h"

#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace torvane::binding {

enum class MutableCaptureKind : uint8_t { Global, Nonlocal };

struct StaticInfo;

// The payload of a `global` or `nonlocal` entry of a static table.
struct MutableCapture {
  // The captured definition's entry (in stable storage), or none when unresolved.
  const StaticInfo *captured = nullptr;
  // Unresolved only: the search ran into a global.
  bool found_global = false;
  MutableCaptureKind kind = MutableCaptureKind::Global;
  bool assigned_before = false;
};

struct StaticStyle {
  enum class Kind : uint8_t {
    Anywhere,
    MutableCapture,
    SingleDef,
    TypeParameter,
    ImplicitGlobal,
    Delete,
    Import,
    ImplicitBuiltin,
    PossibleLegacyTParam
  };
  Kind kind = Kind::SingleDef;
  OptIdx<KeyAnnotation> annotation;        // Anywhere, SingleDef
  const MutableCapture *capture = nullptr; // MutableCapture
  const ModuleName *builtin = nullptr;     // ImplicitBuiltin

  static StaticStyle of(Kind k) { return StaticStyle{k, {}, nullptr, nullptr}; }
  static StaticStyle single_def(OptIdx<KeyAnnotation> a) {
    return StaticStyle{Kind::SingleDef, a, nullptr, nullptr};
  }
  static StaticStyle anywhere(OptIdx<KeyAnnotation> a) {
    return StaticStyle{Kind::Anywhere, a, nullptr, nullptr};
  }
};

// One name of a scope's static table.
struct StaticInfo {
  StaticStyle style;
  TextRange range;      // builds the key: the first definition's, or a capture's
  TextRange last_range; // the definition with the greatest start
  bool definition_flag = false;

  // The key a read of `name` uses when the flow cannot say.
  Key as_key(NameId name) const;
  // The annotation of an Anywhere or SingleDef style, followed through captures.
  OptIdx<KeyAnnotation> annotation() const;
};

class Static {
public:
  const SmallMap<NameId, StaticInfo> &map() const { return map_; }
  const StaticInfo *get(NameId name) const { return map_.get(name); }
  bool contains(NameId name) const { return map_.contains_key(name); }
  size_t len() const { return map_.len(); }
  void reserve(size_t n) { map_.reserve(n); }
  void clear() { map_.clear(); }

  // Records one definition (an empty name is ignored).
  void upsert(NameId name, TextRange range, StaticStyle style, TextRange last_range, bool flag);
  // Every name an assignment target binds, as a single definition without annotation.
  void expr_lvalue(const py::Expr &target, NameTable &names);

private:
  SmallMap<NameId, StaticInfo> map_;
};

struct FlowStyle {
  enum class Kind : uint8_t {
    Other,
    ClassField,
    MergeableImport,
    ImportFrom,
    ImportAs,
    FunctionDef,
    ClassDef,
    PossiblyUninitialized,
    MaybeInitialized,
    Uninitialized,
    LoopRecursion
  };
  Kind kind = Kind::Other;
  bool flag1 = false; // FunctionDef: has_return_annotation; ClassDef: is_class_statement
  bool flag2 = false; // FunctionDef: is_overload
  uint32_t a = 0;     // ImportFrom: the name; FunctionDef: the function; ClassDef: the class
  // ClassField: the value expression; the import styles: the module; MaybeInitialized: the
  // unset points.
  const void *p = nullptr;

  static FlowStyle of(Kind k) {
    FlowStyle s;
    s.kind = k;
    return s;
  }
  static FlowStyle other() { return of(Kind::Other); }
  static FlowStyle class_field(ExprRef value) {
    FlowStyle s = of(Kind::ClassField);
    s.p = value;
    return s;
  }
  static FlowStyle module_style(Kind k, const ModuleName *m) {
    FlowStyle s = of(k);
    s.p = m;
    return s;
  }
  static FlowStyle import_from(const ModuleName *m, NameId name) {
    FlowStyle s = of(Kind::ImportFrom);
    s.p = m;
    s.a = name.value;
    return s;
  }
  static FlowStyle function_def(Idx<KeyDecoratedFunction> f, bool has_return, bool overload) {
    FlowStyle s = of(Kind::FunctionDef);
    s.a = f.idx();
    s.flag1 = has_return;
    s.flag2 = overload;
    return s;
  }
  static FlowStyle class_def(uint32_t index, bool is_class_statement) {
    FlowStyle s = of(Kind::ClassDef);
    s.a = index;
    s.flag1 = is_class_statement;
    return s;
  }
  static FlowStyle maybe_initialized(List<UnsetNodeId> ids) {
    FlowStyle s = of(Kind::MaybeInitialized);
    s.p = ids.raw();
    return s;
  }

  ExprRef class_field_value() const { return static_cast<ExprRef>(p); }
  const ModuleName &module() const { return *static_cast<const ModuleName *>(p); }
  NameId import_name() const { return NameId{a}; }
  List<UnsetNodeId> ids() const { return List<UnsetNodeId>::from_raw(p); }
  // The style reads the name as "is uninitialized".
  bool reads_uninitialized() const {
    return kind == Kind::Uninitialized || (kind == Kind::ClassField && p == nullptr);
  }
  // PossiblyUninitialized, MaybeInitialized or Uninitialized.
  bool is_uninitialized_like() const {
    return kind == Kind::PossiblyUninitialized || kind == Kind::MaybeInitialized ||
           kind == Kind::Uninitialized;
  }
  friend bool operator==(const FlowStyle &x, const FlowStyle &y);
};
static_assert(sizeof(FlowStyle) == 16);

struct FlowValue {
  FlowStyle style;
  Idx<Key> idx;
};

// What reaches this point for one name. Invariant: a value or a narrow (or both).
struct FlowInfo {
  FlowStyle style;    // of the value
  OptIdx<Key> value;  // the definition that reaches this point
  OptIdx<Key> narrow; // the latest narrowing since that definition
  uint32_t narrow_depth = 0;
  Idx<Key> loop_default = Idx<Key>::new_(1);

  bool has_value() const { return value.has_value(); }
  // The index a read of this entry uses.
  Idx<Key> idx() const;
};
static_assert(sizeof(FlowInfo) == 32);

// Inline: every read and every merged name asks for it.
inline Idx<Key> FlowInfo::idx() const {
  if (narrow_depth >= 100 && value) return *value;
  if (narrow) return *narrow;
  if (value) return *value;
  TORVANE_UNREACHABLE("A FlowInfo always has at least one of a narrow or value");
}

struct FlowJournal;

// The names of a flow: an insertion-ordered map from each name to its `FlowInfo`, which also
// keeps what a fork needs to avoid copying the whole flow for every branch and merging every
// name in scope:
//   - the positions whose entries may need a merge (`dirty`): every write marks its position,
//     and a merge clears the mark of an entry it leaves in the form a merge of untouched names
//     gives (a defined value with its narrow, narrow depth and loop default settled), so a
//     merge visits only the names written since the last merge;
//   - the undo log of the innermost open journaled fork (`FlowJournal`): the first write to a
//     position in a branch saves the entry the fork began with, so the branch's flow is the
//     fork's base plus the entries it logged, and undoing the log restores the base.
// A copy holds the entries only (every position counts as dirty); a move takes the journal
// along. A journaled map that is dropped or overwritten first rebuilds each open fork's base
// from its log (`FlowJournal::materialized`), and those forks go on as plain copies.
//
// Every mutable access goes through here, so no write escapes the log.
class FlowNames {
public:
  using Map = SmallMap<NameId, FlowInfo>;
  // Up to this length a map keeps no marks: every position counts as marked.
  static constexpr size_t kUnmarkedLen = 32;

  FlowNames() = default;
  static FlowNames with_capacity(size_t n) {
    FlowNames out;
    out.map_ = Map::with_capacity(n);
    return out;
  }
  FlowNames(const FlowNames &other) : map_(other.map_), all_dirty_(true) {}
  explicit FlowNames(Map map) : map_(std::move(map)), all_dirty_(true) {}
  // PERFORMANCE: moves and the destructor are inline: flows move at every fork, branch and
  // merge, and only a journaled map needs more than its members moved.
  FlowNames(FlowNames &&other) noexcept
      : map_(std::move(other.map_)), journal_(std::exchange(other.journal_, nullptr)),
        marks_(std::move(other.marks_)), all_dirty_(std::exchange(other.all_dirty_, true)) {
    if (journal_ != nullptr) [[unlikely]]
      relink(&other);
  }
  FlowNames &operator=(const FlowNames &other) {
    if (this == &other) return *this;
    if (journal_ != nullptr) break_journals();
    map_ = other.map_;
    marks_.reset();
    all_dirty_ = true;
    return *this;
  }
  [[gnu::always_inline]] FlowNames &operator=(FlowNames &&other) noexcept {
    if (this == &other) return *this;
    if (journal_ != nullptr) [[unlikely]]
      break_journals();
    map_ = std::move(other.map_);
    journal_ = std::exchange(other.journal_, nullptr);
    marks_ = std::move(other.marks_);
    all_dirty_ = std::exchange(other.all_dirty_, true);
    if (journal_ != nullptr) [[unlikely]]
      relink(&other);
    return *this;
  }
  ~FlowNames() {
    if (journal_ != nullptr) [[unlikely]]
      break_journals();
  }
  void swap(FlowNames &other) noexcept {
    FlowNames tmp(std::move(other));
    other = std::move(*this);
    *this = std::move(tmp);
  }

  // ---- Reading
  const Map &map() const { return map_; }
  size_t len() const { return map_.len(); }
  bool empty() const { return map_.empty(); }
  // PERFORMANCE: forced inline as the map's own lookups are: every read of a name asks.
  [[gnu::always_inline]] const FlowInfo *get(NameId name) const { return map_.get(name); }
  [[gnu::always_inline]] const FlowInfo *get_hashed(const Hashed<NameId> &key) const {
    return map_.get_hashed(key);
  }
  [[gnu::always_inline]] bool contains_key(NameId name) const { return map_.contains_key(name); }
  const Bucket<NameId, FlowInfo> *get_index(size_t position) const {
    return map_.get_index(position);
  }
  const NameId &key_at(size_t position) const { return map_.key_at(position); }
  const FlowInfo &value_at_index(size_t position) const { return map_.value_at_index(position); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }

  // ---- Writing (each marks the position it may change)
  [[gnu::always_inline]] FlowInfo *get_mut(NameId name) {
    return get_mut_hashed(Hashed<NameId>(name));
  }
  [[gnu::always_inline]] FlowInfo *get_mut_hashed(const Hashed<NameId> &key) {
    if (unobserved()) return map_.get_mut_hashed(key);
    size_t position = map_.position_of_hashed(key);
    if (position == index_detail::kNotFound) return nullptr;
    touch(position);
    return &map_.value_at_index_mut(position);
  }
  FlowInfo &value_at_index_mut(size_t position) {
    touch(position);
    return map_.value_at_index_mut(position);
  }
  // Writes `value` at `position`; a map that is marked or journaled is written only where the
  // entry differs.
  [[gnu::always_inline]] void set_at(size_t position, const FlowInfo &value) {
    if (!unobserved()) {
      const FlowInfo &now = map_.value_at_index(position);
      if (std::memcmp(&now, &value, sizeof(FlowInfo)) == 0) return;
      touch(position);
    }
    map_.value_at_index_mut(position) = value;
  }
  void insert(NameId name, FlowInfo value) {
    Hashed<NameId> key(name);
    if (FlowInfo *e = get_mut_hashed(key)) {
      *e = value;
      return;
    }
    insert_hashed_unique_unchecked(std::move(key), value);
  }
  // Appends; the caller guarantees that `key` is absent.
  void insert_hashed_unique_unchecked(Hashed<NameId> key, FlowInfo value) {
    map_.insert_hashed_unique_unchecked(std::move(key), value);
    if (!all_dirty_) mark_dirty(map_.len() - 1);
  }
  void reserve(size_t additional) { map_.reserve(additional); }
  // Empties the map, keeping its storage, as a fresh map without marks or journal.
  void clear() {
    if (journal_ != nullptr) break_journals();
    map_.clear();
    marks_.reset();
    all_dirty_ = true;
  }
  // Removes the entries from position `n` on.
  void truncate(size_t n);
  // The same for a plain map (the last entries go first, so the order stays).
  static void truncate_map(Map &map, size_t n);

  // ---- What merges and forks ask of the marks and the journal
  // The positions below `limit` that may need a merge, ascending.
  std::vector<uint32_t> dirty_below(size_t limit);
  // Clears the mark of `position` (its entry is settled).
  void mark_clean(size_t position) {
    if (marks_ && position < marks_->mark.size()) marks_->mark[position] = 0;
  }
  // Drops cleared and repeated positions from the list of marks.
  void compact_marks();
  FlowJournal *journal() const { return journal_; }
  // Opens `j` as the innermost journal of this map (its parent is the previous one).
  void attach(FlowJournal *j);
  // Closes the innermost journal (which must be `j`): the parent takes over.
  void detach(FlowJournal *j);
  // Rebuilds the base of every open journal from its log and closes them all.
  void break_journals();
  // Undoes the innermost journal's log and truncates to its base: the map is the base again.
  void undo_journal();
  // The names appended since the innermost journal's base began join it (their entries now
  // are what the base holds for them).
  void absorb_into_base();

private:
  // Allocated only for a map past `kUnmarkedLen` that a merge has visited, or a journaled one.
  struct Marks {
    // The marked positions (with repeats and cleared ones until `compact_marks`).
    std::vector<uint32_t> dirty;
    // Per position: 1 when marked.
    std::vector<uint8_t> mark;
    // Per position, the branch epoch that last logged it.
    std::vector<uint64_t> stamp;
  };

  // Nothing watches the writes: every position counts as marked and no journal is open.
  bool unobserved() const { return all_dirty_ && journal_ == nullptr; }
  Marks &marks() {
    if (!marks_) marks_ = std::make_unique<Marks>();
    return *marks_;
  }
  // The open journals that pointed at `from` point here.
  void relink(const FlowNames *from) noexcept;
  void mark_dirty(size_t position);
  // Inline: every write passes here.
  [[gnu::always_inline]] void touch(size_t position) {
    if (!all_dirty_) mark_dirty(position);
    if (journal_ != nullptr) log(position);
  }
  void log(size_t position);

  Map map_;
  FlowJournal *journal_ = nullptr;
  std::unique_ptr<Marks> marks_;
  // Every position counts as marked (a copy, a small map, or one no merge has visited).
  bool all_dirty_ = true;
};

// An open journaled fork's record of the live flow's changes in the current branch (see
// `FlowNames`).
struct FlowJournal {
  FlowJournal *parent = nullptr;
  // The map the branches write to; null once the journal is broken.
  FlowNames *live = nullptr;
  // The length of the fork's base: positions below it are the base's names.
  size_t base_len = 0;
  // The base's length when the current branch began (names propagated into the base from
  // the branch lie between it and `base_len`).
  size_t branch_start_len = 0;
  // Tells this branch's log apart from every other (64 bits: never wraps).
  uint64_t epoch = 0;
  // (position, entry before the branch wrote it), in order of first write.
  std::vector<std::pair<uint32_t, FlowInfo>> log;
  // Set when the journal broke: the fork's base, rebuilt from the log.
  std::optional<FlowNames::Map> materialized;

  bool broken() const { return live == nullptr; }
  // A fresh epoch for a new branch.
  void new_branch();
};

struct Flow {
  FlowNames info;
  ExcludedNonePairs excluded_none_pairs;
  SmallMap<NameId, InitializationStatus> initialization;
  std::optional<std::pair<NameId, bool>> last_function_def;
  OptIdx<Key> termination_key;
  bool has_terminated = false;
  bool terminated_by_raise = false;
  bool is_unreachable = false;
  // Changes whenever a definition is recorded; two flows with the same nonzero stamp hold the
  // same definitions (a copy keeps its stamp).
  uint64_t definitions_stamp = 0;

  // Back to a default flow, keeping the storage of its tables.
  void clear();
  // Gives the flow a fresh `definitions_stamp`.
  void note_definitions_changed();
  // A flow with this one's facts (everything but the names) and no names.
  Flow facts_only() const;
  // Moves the facts out into a flow with no names; this one keeps its names and default facts.
  Flow take_facts();
  // Takes the facts of `other`, keeping this flow's names.
  void assign_facts(Flow other);
  // Records a definition of `name` in this flow.
  void define_value(NameId name, Idx<Key> idx, FlowStyle style, bool in_loop);
  // `define_value` for a caller that has already probed `info` for `key`: `entry` is what the
  // probe found (null when `name` has no entry yet), and must still be valid. Inline: the
  // binder defines a name at every assignment.
  [[gnu::always_inline]] void define_probed(FlowInfo *entry, Hashed<NameId> key, Idx<Key> idx,
                                            FlowStyle style, bool in_loop) {
    note_definitions_changed();
    // Nearly always empty: skip the call.
    if (!excluded_none_pairs.empty()) excluded_none_pairs.invalidate(key.key());
    if (entry != nullptr) {
      entry->style = style;
      entry->value = idx;
      entry->narrow = {};
      entry->narrow_depth = 0;
      if (!in_loop) entry->loop_default = idx;
      return;
    }
    info.insert_hashed_unique_unchecked(std::move(key), FlowInfo{style, idx, {}, 0, idx});
  }
};

// One finished branch of a journaled fork: its facts (a flow with no names), the entries it
// changed among the base's names, and the names it added.
struct BranchDelta {
  Flow facts;
  // By position, ascending.
  std::vector<std::pair<uint32_t, FlowInfo>> changed;
  FlowNames::Map added;
  // The base's length when the branch began.
  size_t start_len = 0;

  // The branch's entry for the base's name `name` at `position`, or null when it lacks it.
  const FlowInfo *entry(const FlowNames &base, NameId name, size_t position) const;
};

struct Fork {
  // A journaled fork's base holds only the facts: its names are the live flow's (see
  // `FlowNames`), and its finished branches are `deltas`.
  Flow base;
  std::vector<Flow> branches;
  std::unique_ptr<FlowJournal> journal;
  std::vector<BranchDelta> deltas;
  TextRange range;
  bool branch_started = false;
};

enum class LoopExit : uint8_t { Break, Continue };

struct Loop {
  // The loop statement: a name first defined inside it may be set by an earlier iteration.
  TextRange range;
  Flow base; // the facts of the flow before the loop, without its names (see `LoopKeep`)
  std::vector<std::pair<LoopExit, Flow>> exits;
  // Names read through a placeholder of this loop (directly or of a loop inside it).
  SmallSet<NameId> names;
  // Tells this loop apart from a later one at the same depth.
  uint32_t serial = 0;
  // The names the loop deletes that were set when it began, each with the unset point its
  // head reads: unset once a back edge arrives without the name.
  std::vector<std::pair<NameId, UnsetNodeId>> deleted_at_head;
  size_t finally_depth = 0;
};

struct ImportUsage {
  TextRange range;
  bool used = false;
  bool allow_unused = false;
};
struct VariableUsage {
  TextRange range;
  bool used = false;
};
struct ParameterUsage {
  TextRange range;
  bool used = false;
  bool allow_unused = false;
};
struct UnusedImport {
  TextRange range;
  NameId name;
};
struct UnusedVariable {
  TextRange range;
  NameId name;
};

struct YieldsAndReturns {
  std::vector<std::tuple<Idx<Key>, const py::StmtReturn *, bool>> returns;
  std::vector<std::tuple<Idx<KeyYield>, const py::ExprYield *, bool>> yields;
  std::vector<std::tuple<Idx<KeyYieldFrom>, const py::ExprYieldFrom *, bool>> yield_froms;
  bool is_generator = false;
};

struct ReturnAttributeInitialization {
  SmallMap<NameId, InitializationStatus> attributes;
  InitializationStatus unlisted = InitializationStatus::initialized();

  bool is_initial() const {
    return attributes.empty() && unlisted.kind == InitializationStatus::Kind::Initialized;
  }
};

// What one method assigned to one attribute through its receiver.
struct InstanceAttribute {
  std::vector<ExprOrBinding> values;
  OptIdx<KeyAnnotation> annotation;
  TextRange range;
  MethodSelfKind receiver_kind = MethodSelfKind::Instance;
  bool assigns_value = false;
};

struct MethodAttribute {
  InstanceAttribute attribute;
  InitializationStatus initialized;
};

struct ScopeFunction {
  IdentRef name;
  SmallMap<NameId, ParameterUsage> parameters;
  YieldsAndReturns yields_and_returns;
  bool is_async = false;
};

struct ScopeMethod {
  IdentRef name;
  std::optional<IdentRef> self_name;
  SmallSet<NameId> new_instance_names;
  SmallMap<NameId, InstanceAttribute> instance_attributes;
  SmallMap<NameId, std::vector<NNModuleRegistration>> nn_module_registrations;
  ReturnAttributeInitialization return_attribute_initialization;
  SmallMap<NameId, ParameterUsage> parameters;
  YieldsAndReturns yields_and_returns;
  bool is_async = false;
  MethodSelfKind receiver_kind = MethodSelfKind::Instance;
};

// The indices of every key the class binder creates for one class.
struct ClassIndices {
  ClassDefIndex def_index;
  Idx<KeyClass> class_idx = Idx<KeyClass>::new_(1);
  Idx<Key> class_object_idx = Idx<Key>::new_(1);
  Idx<KeyClassBaseType> base_type_idx = Idx<KeyClassBaseType>::new_(1);
  Idx<KeyClassMetadata> metadata_idx = Idx<KeyClassMetadata>::new_(1);
  Idx<KeyClassMro> mro_idx = Idx<KeyClassMro>::new_(1);
  Idx<KeyClassDisjointBase> disjoint_base_idx = Idx<KeyClassDisjointBase>::new_(1);
  Idx<KeyClassSynthesizedFields> synthesized_fields_idx = Idx<KeyClassSynthesizedFields>::new_(1);
  Idx<KeyVariance> variance_idx = Idx<KeyVariance>::new_(1);
  Idx<KeyClassChecks> class_checks_idx = Idx<KeyClassChecks>::new_(1);
  Idx<KeyAbstractClassCheck> abstract_class_check_idx = Idx<KeyAbstractClassCheck>::new_(1);
  Idx<KeyClassSubscriptSymmetry> subscript_symmetry_idx = Idx<KeyClassSubscriptSymmetry>::new_(1);
};

// The class-method receiver inference of a class body (kept by the class binder).
struct ClassmethodReceiverState;

using MethodAttributes = SmallMap<NameId, MethodAttribute>;

struct ScopeClass {
  IdentRef name;
  ClassIndices indices;
  SmallMap<NameId, MethodAttributes> attributes_from_recognized_methods;
  SmallMap<NameId, MethodAttributes> attributes_from_other_methods;
  std::shared_ptr<ClassmethodReceiverState> classmethod_receivers;
  SmallSet<NameId> attributes_set_on_new_instance;
  SmallMap<NameId, std::vector<NNModuleRegistration>> nn_module_registrations;
  bool has_protocol_base = false;
  std::optional<TextRange> docstring_range;
};

struct ScopeKind {
  enum class Kind : uint8_t {
    Annotation,
    Class,
    Comprehension,
    Function,
    Method,
    Module,
    TypeAlias
  };
  Kind kind = Kind::Module;
  bool class_scope = false;  // Annotation
  bool is_generator = false; // Comprehension
  std::shared_ptr<ScopeClass> cls;
  std::shared_ptr<ScopeFunction> function;
  std::shared_ptr<ScopeMethod> method;

  bool is(Kind k) const { return kind == k; }
  // Function and Method scopes.
  bool is_function_like() const { return kind == Kind::Function || kind == Kind::Method; }
  SmallMap<NameId, ParameterUsage> *parameters() const;
  YieldsAndReturns *yields_and_returns() const;
  bool is_async() const;
  // "Module", "Comprehension { is_generator: false }", ...
  std::string debug() const;
};

// A loop's placeholder (the phi at its head) of some name: the loops it belongs to are its
// own and those of `outer`, the placeholder it replaced when that was one of an enclosing
// loop. A chain rather than a set per loop, so nesting costs the depth once per read, not the
// depth squared per name.
struct LoopPlaceholder {
  uint32_t loop = 0;
  uint32_t serial = 0;
  OptIdx<Key> outer;
};

// A new field needs its line in `reset`.
struct Scope {
  Static stat;
  Flow flow;
  ScopeKind kind;
  std::vector<Loop> loops;
  SmallMap<Idx<Key>, LoopPlaceholder> loop_placeholders;
  uint32_t loop_serial = 0;
  std::vector<Fork> forks;
  SmallMap<NameId, ImportUsage> imports;
  SmallMap<NameId, VariableUsage> variables;
  std::vector<bool> with_bodies;
  std::vector<SmallSet<NameId>> try_fallbacks;
  // Per active `try` body, the flows seen at its statements: an exception may leave the body
  // at any of them, so its handlers start from all of them.
  std::vector<std::vector<Flow>> try_body_flows;
  // Number of active `try` bodies whose handlers catch a failed import.
  uint32_t import_errors_handled = 0;
  // Per active handler of a failed import, the names its `try` body imports: the handler binds
  // them as fallbacks for the import, not as redefinitions of it.
  std::vector<SmallSet<NameId>> import_fallback_names;
  SmallSet<NameId> free_names;
  SmallMap<NameId, ModuleName> builtin_shadows;
  SmallSet<NameId> final_names;
  SmallMap<NameId, std::string> final_string_values;
  SmallSet<NameId> deleted;
  TextRange range;
  size_t finally_depth = 0;
  TextSize none_pair_floor = 0;
  bool future_annotations = false;
  uint8_t flow_barrier = 0;
  // Names read here that are module-level globals (`BindingsBuilder::promotes_global_read`):
  // defined statically in the module and in no non-class scope between, and no constant's
  // name. Such a name stays one while this scope is open unless this scope comes to define
  // it, which the read tests first: only the module's table and the innermost one gain
  // names during a walk.
  SmallSet<NameId> module_global_reads;

  static Scope make(ScopeKind kind, TextRange range, uint8_t flow_barrier);
  // Turns a popped scope into `make(kind, range, flow_barrier)`, keeping the storage of its
  // tables for the next scope.
  void reset(ScopeKind kind, TextRange range, uint8_t flow_barrier);
  // What the editor's scope tree reads of a finished scope (`ScopeTreeNode`): its range, its
  // static names, the names of its flow and its flow barrier; the rest stays empty.
  Scope tree_copy() const;
};

struct ScopeTreeNode {
  // A popped scope holds only what `Scope::tree_copy` keeps.
  Scope scope;
  std::vector<ScopeTreeNode> children;

  // Definitions visible at `position`, for editor completions.
  SmallSet<Idx<Key>> collect_available_definitions(const Index<Key> &keys, TextSize position) const;
  uint8_t visit_available_definitions(const Index<Key> &keys, TextSize position,
                                      const std::function<void(Idx<Key>)> &visitor) const;
};

// The result of resolving a read.
struct NameReadInfo {
  enum class Kind : uint8_t { Flow, Anywhere, ImplicitBuiltin, AnnotationScopeKey, NotFound };
  Kind kind = Kind::NotFound;
  InitializedInFlow initialized;
  Idx<Key> idx = Idx<Key>::new_(1);         // Flow
  OptIdx<Key> value_idx;                    // Flow
  std::optional<Key> key;                   // Anywhere, AnnotationScopeKey
  std::optional<ModuleName> builtin_module; // Anywhere (optional), ImplicitBuiltin
  bool in_module_scope = false;             // Anywhere
};

} // namespace torvane::binding
