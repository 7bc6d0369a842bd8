// `AnswersSolver`: the solving context of one module. The demand protocol runs on it: asking
// for the answer of a key (`get_idx`, `get`, `get_hashed`) calculates it on first use,
// publishes it once for every thread, and resolves keys that depend on each other in cycles
// (demand.h, fixpoint.h). The inference operations are free functions that take the context
// first, declared by capability beside their code:
//   attr/attributes.h             reads, lookups, writes, protocol members, completions,
//                                 truthiness
//   type_form/type_params.h       type parameters and type aliases
//   type_form/type_form_ops.h     type forms, annotations, qualifiers, subscripted forms
//   type_form/type_form_queries.h assignability questions asked without reporting
//   shapes/shapes.h               tensor shapes
//   library/frames/frames.h       data frames
//   library/django/class_django.h Django models and factory_boy
//   library/pydantic_solve.h      pydantic
//   library/nn_module_rules.h     torch.nn.ModuleDict
//   class/dataclass_calls.h       the dataclass, attrs and SQLAlchemy special calls
//   solve/solve_ops.h             the steps of each binding kind
//   answers/family_solve_hooks.h  every family's solve step (`solve_binding_result`,
//                                 `solve_key`), placeholders, finishing, fast paths: the
//                                 demand machinery's entry into binding solving
//   solve/family_solve.h          the dispatch over binding kinds, finishing answers
//   solve/solve_helpers.h         iteration, reports answering the error `Any`, quiet
//                                 assignability, discarding collectors
//   solve/lambda_params.h         lambda parameter types
//   class/class_solve.h           class statements, metadata inputs, fields, dataclass-like
//                                 classes, overrides, member writes and subsets
//   class/class_members.h         class members and their views through receivers,
//                                 descriptors, the members construction reads
//   class/class_facts.h           type parameters, disjoint bases, class objects, declared
//                                 field ranges
//   class/class_instances.h       classes specialised and promoted, the class of a `class`
//                                 statement, an alias's run-time value
//   function/function_solve.h     function definitions: signatures, decorators, `def` bindings
//   call/call_ops.h               specially typed calls, TypedDict and `tuple(x)` construction,
//                                 constructor signatures
//   call/call_run.h               call targets, running a call on its target, instantiation
//                                 checks, class construction
//   expr/expr_ops.h               displays, comprehensions, operators, conditions, lambdas,
//                                 f-strings
//   expr/expr_infer.h             the entry points of expression inference and its layers,
//                                 names, attribute reads, calls, truthiness
//   expr/subscript.h              subscripts
//   expr/unwrap.h                 unwrapping and hint decomposition
//   narrow/narrow_ops.h           narrowed bindings, narrowing tests, the union walk, match
//                                 exhaustiveness, the type checks
//   class/class_helpers.h, expr/expr_operator_calls.h, ...
// What stays declared below is the context itself: its fields and copies, the demand entry
// points and cross-module reads, and the per-module caches. The solver's questions
// (`AnswersQueries`) are answered by an adapter over the context (`SolvingContextAnswers`,
// solving_context_answers.h), handed out by `queries()`: `TypeOrder(s.queries())`.
// Headers that only declare operations on the context need not include this one: they
// forward-declare it with the vocabulary of their signatures (context_fwd.h).
//
// A context is a small record of references, cheap to make and to copy:
//   handle          the engine's cross-module lookup (`LookupAnswer`): other modules' answers
//                   and solutions, and the dependency records that go with them;
//   module_answers  the module's `Answers` (bindings, answer slots, solver, error collector,
//                   trace tables, published lambda parameter types);
//   thread_state    the per-thread state of this solving run (calculation stack, groups,
//                   partial answers, lambda frames, trace sinks, depth limit);
//   answer_scope    what keeps provisional answers handed out by reference alive;
//   context_errors  where errors that belong to no single calculation go (the depth limit,
//                   reads of lambda parameters, internal errors of unfinished paths);
//   exports         the binder's view of other modules' exports (optional);
//   uniques         the source of fresh identities (solver variables);
//   recurser        the guard against runaway expansion through solver variables;
//   stdlib          the standard classes for the module's Python version.
// It is used on the thread that made it. Contexts for other modules (cross-module lookup)
// share the thread state and the scope, so a cycle through several modules is seen on one
// calculation stack.
//
// How inference code uses it:
//   const TypeInfo &info = *solver.get_idx(idx);          // a key of this module
//   ForceResult<TypeInfo> r = solver.get(key);            // by key (must be bound)
//   Type t = expr_infer(solver, expr, errors);            // an expression's type
//   auto ty = solver.get_from_module<binding::KeyExport>(name, path, key);  // another module
// References returned live as long as the module's answers (published answers) or the
// context's answer scope (provisional answers); copy what must outlive them.

#pragma once

#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/demand.h"
#include "lib/alt/answers/solving_context_answers.h"
#include "lib/alt/answers/thread_state.h"
#include "lib/binding/lookup_export.h"
#include "lib/error/collector.h"
#include "lib/solver/answers_queries.h"
#include "lib/solver/solver.h"
#include "ordered_containers/small_map.h"
#include "types/stdlib.h"
#include "util/demand_tree.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torvane {
// Held by pointer only: the capabilities that fill them include their headers.
class ArgumentCache;
class ClassField;
class MroLookupMemo;
class VarianceMemo;
namespace narrow {
struct EnumFacts;
} // namespace narrow
} // namespace torvane

namespace torvane::alt {

// The longest string or bytes literal kept as a literal type (values and type forms alike).
inline constexpr size_t kMaxLiteralBytes = 4096;

// Where another module's answers stand as one read sees them: its live `Answers` (still being
// solved, or kept), or its finished `Solutions`; exactly one is set. The answer scope of the
// read holds the provider, which keeps them alive.
struct ModuleAnswersRef {
  const Answers *answers = nullptr;
  const ModuleSolutions *solutions = nullptr;
  const AnswerProvider *provider = nullptr;

  static ModuleAnswersRef of(const AnswerProvider &provider) {
    ModuleAnswersRef out;
    out.provider = &provider;
    if (provider.kind == AnswerProvider::Kind::Answers) {
      out.answers = static_cast<const Answers *>(provider.identity());
    } else {
      out.solutions = static_cast<const ModuleSolutions *>(provider.identity());
    }
    return out;
  }
  static AnswerProvider provide(std::shared_ptr<const Answers> answers) {
    return AnswerProvider{AnswerProvider::Kind::Answers, std::move(answers)};
  }
  static AnswerProvider provide(std::shared_ptr<const ModuleSolutions> solutions) {
    return AnswerProvider{AnswerProvider::Kind::Solutions, std::move(solutions)};
  }
  // The live answers as a shared pointer (a solving context for that module needs one).
  std::shared_ptr<const Answers> shared_answers() const {
    return std::static_pointer_cast<const Answers>(provider->holder);
  }
};

// The engine's side of cross-module answer lookup (its transaction handle as solving sees it).
// The engine implements it; lib/alt/testing has a version over a fixed set of modules. A read
// of another module goes: `get_module` (find it, record the dependency), `open_answer_demand`
// (the demand tree's node, around the rest), `lookup_answers` (bring it to its Answers step and
// pick what it is read from), then the answer is read or solved on the asking thread. The
// solver asks for the first three in one call (`read_module`).
class LookupAnswer {
public:
  virtual ~LookupAnswer() = default;
  // Another module, found from `from` (from its name alone when `path` is none), as an identity
  // the engine keeps for the whole run; records that `from` depends on `key` of it. Null when
  // the module cannot be found.
  virtual const void *get_module(const AnswersBase &from, ModuleName module,
                                 const std::optional<ModulePath> &path,
                                 const binding::AnyExportedKey &key) const = 0;
  // What a module that `get_module` gave is read from in `scope`: brings it to its Answers step,
  // then the provider the scope registered for it, else its live answers, else its solutions
  // (registered now).
  virtual const AnswerProvider &lookup_answers(const void *module, AnswerScope &scope) const = 0;
  // The demand tree's node for one request of `from` for `key` of `module`, open until the
  // result is destroyed; none when the run keeps no demand tree.
  virtual std::optional<DemandSpan> open_answer_demand(const AnswersBase &, ModuleName,
                                                       const binding::AnyExportedKey &) const {
    return std::nullopt;
  }
  // `get_module`, `open_answer_demand` (into `span`, which the caller keeps over the whole
  // read) and `lookup_answers` in that order, for one read of `key` of `module` by `from`: what
  // the module is read from in `scope`, or null when it cannot be found. The engine answers it
  // in one pass; every read of another module comes through here.
  virtual const AnswerProvider *read_module(const AnswersBase &from, ModuleName module,
                                            const std::optional<ModulePath> &path,
                                            const binding::AnyExportedKey &key, AnswerScope &scope,
                                            std::optional<DemandSpan> &span) const;
  // How many runs the engine has started on its state, this one included. A key that another
  // module's tables lack while the first run is going is a broken invariant; in later runs it
  // can be a module that changed under a long-lived state.
  virtual uint64_t started_runs() const { return 1; }
  // Where the module of a member of a group being committed stands now: its answers (Found),
  // finished (Solved), or unknown (Missing).
  virtual TargetAnswers<Answers> lookup_target_answers(const AnswersBase &module) const = 0;
  // The export lookup through which keys of `module` are solved on this thread, when that
  // module is not the one being solved: its imports are found from it and what it reads is
  // its own dependency. Null keeps the lookup of the context that asks.
  virtual const binding::LookupExport *exports_for(const AnswersBase &) const { return nullptr; }
};

// Every family in `AnyIdx` order.
using AllFamilies = FamilyList<
    KeyFamily<binding::Key>, KeyFamily<binding::KeyExpect>, KeyFamily<binding::KeyTypeAlias>,
    KeyFamily<binding::KeyClass>, KeyFamily<binding::KeyTParams>,
    KeyFamily<binding::KeyClassBaseType>, KeyFamily<binding::KeyClassField>,
    KeyFamily<binding::KeyVariance>, KeyFamily<binding::KeyClassChecks>,
    KeyFamily<binding::KeyClassSynthesizedFields>, KeyFamily<binding::KeyExport>,
    KeyFamily<binding::KeyDecorator>, KeyFamily<binding::KeyDecoratedFunction>,
    KeyFamily<binding::KeyUndecoratedFunction>, KeyFamily<binding::KeyUndecoratedFunctionRange>,
    KeyFamily<binding::KeyAnnotation>, KeyFamily<binding::KeyClassMetadata>,
    KeyFamily<binding::KeyDjangoRelations>, KeyFamily<binding::KeyClassMro>,
    KeyFamily<binding::KeyClassDisjointBase>, KeyFamily<binding::KeyAbstractClassCheck>,
    KeyFamily<binding::KeyClassSubscriptSymmetry>, KeyFamily<binding::KeyLegacyTypeParam>,
    KeyFamily<binding::KeyYield>, KeyFamily<binding::KeyYieldFrom>>;

// The dependency record of a key other modules read: the class-keyed families by class number,
// type aliases by alias number. (Exported names are looked up by text: `get_from_export`.)
template <binding::Family F>
binding::AnyExportedKey exported_key_of(const binding::ClassKey<F> &k) {
  constexpr binding::AnyExportedKey::Kind kind = binding::exported_kind(F);
  static_assert(binding::Keyed<binding::ClassKey<F>>::is_exported,
                "only exported families are read across modules");
  return binding::AnyExportedKey{kind, k.index.value, {}};
}
inline binding::AnyExportedKey exported_key_of(const binding::KeyTypeAlias &k) {
  return binding::AnyExportedKey{binding::AnyExportedKey::Kind::KeyTypeAlias, k.index.value, {}};
}
// The debug text of an exported key: "KeyExport(x)", "KeyClassField(3, x)", "KeyTParams(3)".
std::string exported_key_debug_text(const binding::AnyExportedKey &key);

// The dependency record of any exported key, its name (if any) as text read from `names`, the
// name table of the run the key comes from.
template <class K>
binding::AnyExportedKey exported_key_named(const K &key, const binding::NameTable &names) {
  using Kind = binding::AnyExportedKey::Kind;
  if constexpr (std::is_same_v<K, binding::KeyExport>) {
    return binding::AnyExportedKey{Kind::KeyExport, 0, names.name(key.name)};
  } else if constexpr (std::is_same_v<K, binding::KeyClassField>) {
    return binding::AnyExportedKey{Kind::KeyClassField, key.class_index.value,
                                   names.name(key.name)};
  } else if constexpr (std::is_same_v<K, binding::KeyDjangoRelations>) {
    return binding::AnyExportedKey{Kind::KeyDjangoRelations, 0, {}};
  } else {
    return exported_key_of(key);
  }
}

class AnswersSolver final {
public:
  // The world of the demand protocol (demand.h).
  using Families = AllFamilies;
  using ModuleAnswers = Answers;

  // A context for a solving run on this thread. `recurser` defaults to a fresh guard;
  // `uniques` to the module solver's own numbering.
  AnswersSolver(const LookupAnswer &handle, std::shared_ptr<const Answers> module_answers,
                ThreadState &thread_state, AnswerScope &answer_scope,
                error::ErrorCollector &context_errors, const Stdlib &stdlib,
                const binding::LookupExport *exports = nullptr);
  AnswersSolver(const AnswersSolver &) = default;
  AnswersSolver &operator=(const AnswersSolver &) = default;
  ~AnswersSolver();

  // --- What the context holds.
  const LookupAnswer &handle() const { return *handle_; }
  const Answers &answers() const { return *module_answers_; }
  const std::shared_ptr<const Answers> &module_answers() const { return module_answers_; }
  const binding::Bindings &bindings() const { return module_answers_->bindings(); }
  const Module &module() const { return module_answers_->module(); }
  Solver &solver() const { return module_answers_->solver(); }
  ThreadState &thread_state() const { return *thread_state_; }
  AnswerScope &answer_scope() const { return *answer_scope_; }
  error::ErrorCollector &context_errors() const { return *context_errors_; }
  const binding::LookupExport *exports() const { return exports_; }
  UniqueFactory &uniques() const { return *uniques_; }
  Recurser &recurser() const { return *recurser_; }
  const Stdlib &stdlib() const { return *stdlib_; }
  const std::optional<StackSnapshot> &stack_snapshot() const { return stack_snapshot_; }
  // The range errors of a query without a range of its own are reported at: the range of the
  // calculation on top of the stack, when it belongs to this module.
  py::TextRange current_error_range() const;

  // --- Copies (what demand.h requires, and contexts for other scopes and modules).
  // The same context handing out answers through another scope (a fixpoint pass).
  AnswersSolver with_answer_scope(AnswerScope &scope) const;
  // Points this context at another scope: for a caller that solves key after key, each in a
  // fresh scope, with one context (a copy per key would only count its shared handles again).
  void use_answer_scope(AnswerScope &scope) { answer_scope_ = &scope; }
  // A context for another module on this thread: that module's answers and own collector,
  // the same thread state, the given scope and a fresh recursion guard.
  AnswersSolver for_module(std::shared_ptr<const Answers> answers, AnswerScope &scope) const;
  TargetAnswers<Answers> lookup_target_answers(const AnswersBase &module) const {
    return handle_->lookup_target_answers(module);
  }
  // A copy that remembers the calculation stack as it is now (arguments of an
  // intersection-typed call).
  AnswersSolver for_intersection_arguments() const;
  // Whether this context was made by `for_intersection_arguments` and nothing was pushed or
  // popped since.
  bool preserves_contextual_comprehensions() const;

  // --- Demand: the answer of a key of this module.
  // The published answer, or (inside a cycle) the provisional one; calculates it if needed.
  template <class K> ForceResult<AnswerOf<K>> get_idx(Idx<K> idx) {
    return force_idx<KeyFamily<K>>(*this, idx);
  }
  // By key: the key must be bound in this module (fatal otherwise).
  template <class K> ForceResult<AnswerOf<K>> get(const K &key) {
    return get_idx(bindings().key_to_idx(key));
  }
  template <class K> ForceResult<AnswerOf<K>> get_hashed(const Hashed<const K &> &key) {
    return get_idx(bindings().key_to_idx_hashed(key));
  }

  // --- Cross-module lookup. The answer of `key` in another module (or in this one when the
  // name and path are this module's); null when the module or the key does not exist. The
  // answer stays valid for the life of this context's answer scope. `final`, when given, tells
  // whether the answer is the other module's last word (its solutions' or a published one)
  // rather than one solved here, which a cycle may still be iterating.
  template <class K>
  const AnswerOf<K> *get_from_module(ModuleName module, const std::optional<ModulePath> &path,
                                     const K &key, bool *final = nullptr);
  // `get_from_module` for a class-keyed key, read where `cls` is defined.
  template <class K>
  const AnswerOf<K> *get_from_class(const Class &cls, const K &key, bool *final = nullptr) {
    return get_from_module(cls.module_name(), cls.module().path(), key, final);
  }
  // A key that the tables of `module` lack though they were found and read: fatal during the
  // engine's first run on its state, a debug log afterwards (the caller then answers absent).
  void missing_foreign_key(ModuleName module, const binding::AnyExportedKey &key) const;
  // One read of another module for `dep`: finds it from this module and records the
  // dependency, opens the demand tree's node in `span` (the caller keeps it over the whole
  // read), and gives what the module is read from in this context's scope. None when the
  // module cannot be found. Inline: every read of another module's answer comes through here.
  std::optional<ModuleAnswersRef> read_other_module(ModuleName module,
                                                    const std::optional<ModulePath> &path,
                                                    const binding::AnyExportedKey &dep,
                                                    std::optional<DemandSpan> &span) {
    const AnswerProvider *provider =
        handle_->read_module(answers(), module, path, dep, answer_scope(), span);
    if (provider == nullptr) return std::nullopt;
    return ModuleAnswersRef::of(*provider);
  }
  // The type of an exported name of another module; null when it has none.
  const Type *get_from_export(ModuleName module, const std::optional<ModulePath> &path,
                              std::string_view name);
  // The type of the name `name` that `module` (found from its name alone) exports: null,
  // without reading the module's answers, when its export table does not list the name. A
  // listed name without an answer is a broken invariant.
  const Type *try_get_from_export(ModuleName module, std::string_view name);
  // The answer of the member `name` declared in the body of `cls`, read where the class lives
  // (its module's answers, or its solutions once finished); null when it declares none.
  std::shared_ptr<const ClassField> get_declared_class_field(const Class &cls, const Name &name);
  // The names declared in the body of `cls`, in declaration order, read the same way.
  std::vector<Name> get_declared_class_field_names(const Class &cls);

  // --- Family solve steps: families.h calls `solve_family`, which calls the family's
  // `solve_key` (answers/family_solve_hooks.h, defined beside the analysis each belongs to).
  template <class K>
  AnswerOf<K> solve_family(Idx<K> idx, const typename binding::Keyed<K>::Value &binding,
                           py::TextRange range, error::ErrorCollector &errors) {
    return solve_key(*this, idx, binding, range, errors);
  }

  // --- Per-calculation state of the capabilities.
  // The index of the subscript being inferred and the cache every step of that subscript
  // infers it through (expr/subscript.cpp).
  struct SubscriptIndex {
    const py::Expr *index = nullptr;
    ArgumentCache *cache = nullptr;
  };
  SubscriptIndex &subscript_index() { return subscript_index_; }

  // The argument caches of the calls nested in one call expression, shared by all of them
  // while the outermost one is resolved: a call inferred under several hints (its caller's
  // attempts and overloads) infers its own arguments once per hint, not once per inference of
  // the call, so nested calls cost linear time in their depth. A calculation started meanwhile
  // (another key, another pass of a fixpoint) starts with caches of its own.
  class ArgumentCacheScope {
  public:
    explicit ArgumentCacheScope(AnswersSolver &s);
    ~ArgumentCacheScope();
    ArgumentCacheScope(const ArgumentCacheScope &) = delete;
    ArgumentCacheScope &operator=(const ArgumentCacheScope &) = delete;
    // The cache of an argument expression of a call in this scope.
    ArgumentCache &cache_for(const py::Expr &e);

  private:
    AnswersSolver &s_;
    ArgumentCacheScope *outer_;
    // Inside a lambda's body a read of its parameter depends on the hint the lambda is tried
    // with: the calls there keep caches of their own.
    bool standalone_;
    std::unordered_map<const py::Expr *, std::unique_ptr<ArgumentCache>> caches_;
  };
  // Hides the enclosing scope's caches from a calculation of another key.
  class ArgumentCacheBarrier {
  public:
    explicit ArgumentCacheBarrier(AnswersSolver &s)
        : s_(s), hidden_(std::exchange(s.argument_caches_, nullptr)) {}
    ~ArgumentCacheBarrier() { s_.argument_caches_ = hidden_; }
    ArgumentCacheBarrier(const ArgumentCacheBarrier &) = delete;
    ArgumentCacheBarrier &operator=(const ArgumentCacheBarrier &) = delete;

  private:
    AnswersSolver &s_;
    ArgumentCacheScope *hidden_;
  };
  // --- The questions of the solver and the assignability checker (lib/solver's
  // `AnswersQueries`), answered for this context: `TypeOrder(s.queries())`.
  SolvingContextAnswers &queries() {
    queries_.s_ = this;
    return queries_;
  }
  // Whether this thread is iterating a cycle of answers (what is read now may rest on
  // placeholders).
  bool is_iterating_cycle() const { return thread_state_->calc_stack().has_scc(); }

  // --- Per-module memos: the enum facts and the member walks along linearizations, kept for
  // the module this context solves.
  // The enum members of each enum class asked about: an `if`/`elif` or `match` chain over an
  // enum's members asks once per branch, and listing them costs a field lookup per member.
  // Facts read while a cycle is iterated may rest on placeholders and are not kept.
  using EnumFactsCache = SmallMap<Class, std::shared_ptr<const ::torvane::narrow::EnumFacts>>;
  // What this context keeps for the module it solves, shared by every copy of the context for
  // that module (each top-level key is solved by a copy of its own), all on one thread.
  struct ModuleMemos {
    std::shared_ptr<EnumFactsCache> enum_facts;
    // What member walks along linearizations found.
    std::shared_ptr<MroLookupMemo> mro_lookup_memo;
    // The settled variance histories of the classes variance inference walked.
    std::shared_ptr<VarianceMemo> variance;
    // For each name key, by position, the binding its narrowings start from
    // (`binding_before_narrowing`) as its `Idx::idx` (never 0); 0 until a walk passes it. Bindings
    // never change, so an answer holds for the module's life. Owned by the module's entry (no count
    // to copy with the context).
    std::vector<uint32_t> *narrowing_bases = nullptr;
  };
  const ModuleMemos &module_memos() const { return module_memos_; }

private:
  std::optional<StackSnapshot> stack_snapshot_;
  const LookupAnswer *handle_;
  std::shared_ptr<const Answers> module_answers_;
  ThreadState *thread_state_;
  AnswerScope *answer_scope_;
  error::ErrorCollector *context_errors_;
  const binding::LookupExport *exports_;
  UniqueFactory *uniques_;
  std::shared_ptr<Recurser> recurser_;
  const Stdlib *stdlib_;
  SubscriptIndex subscript_index_;
  ArgumentCacheScope *argument_caches_ = nullptr;
  SolvingContextAnswers queries_{*this};
  // The memos of each module this context has solved keys of. They are kept per module because
  // the reads that made them are recorded as that module's dependencies: a module answered from
  // another module's walk would record none of its own, and what it recorded would depend on
  // which module's keys this thread solved first.
  struct MemoEntry {
    // Tells a freed module's answers from new ones at the same address.
    std::weak_ptr<const Answers> owner;
    ModuleMemos memos;
    std::vector<uint32_t> narrowing_bases;
  };
  using MemosByModule = std::unordered_map<const Answers *, MemoEntry>;
  std::shared_ptr<MemosByModule> memos_;
  // Those of the module this copy solves.
  ModuleMemos module_memos_;
  // Points `module_memos_` at the entry of the module this copy solves.
  void use_module_memos();
};

// What solving a whole module produces.
struct ModuleSolveResult {
  std::shared_ptr<const ModuleSolutions> solutions;
  // Every error published with the module's answers, in publication order, but those of the
  // kinds its keeping turns off (recorded without messages; the gathering drops them).
  std::vector<error::Error> errors;
};

// Solves every key of every family of the module at the top level (each with a fresh answer
// scope, all on one thread state) and finishes it. Without `solve_everything` (a module only
// other modules' answers need, whose errors nobody wants) only the exported families are
// forced; the other keys are solved when something demands them.
ModuleSolveResult solve_module(const LookupAnswer &handle, std::shared_ptr<const Answers> answers,
                               ThreadState &thread_state, const Stdlib &stdlib,
                               const binding::LookupExport *exports = nullptr,
                               bool solve_everything = true);

} // namespace torvane::alt

#include "lib/alt/answers/families.h"
