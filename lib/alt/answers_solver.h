// File: lib/alt/answers_solver.h
//
// `AnswersSolver`: the solving context of one module. Every inference operation of the checker
// (binding solving, expression inference, calls, attributes, classes, narrowing) runs as an
// operation of this context, and so does the demand protocol: asking for the answer of a key
// (`get_idx`, `get`, `get_hashed`) calculates it on first use, publishes it once for every
// thread, and resolves keys that depend on each other in cycles (demand.h, fixpoint.h).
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
//   Type t = solver.expr_infer(expr, errors);             // an expression's type
//   auto ty = solver.get_from_module<binding::KeyExport>(name, path, key);  // another module
// References returned live as long as the module's answers (published answers) or the
// context's answer scope (provisional answers); copy what must outlive them.
//
// Unfinished paths: a binding kind, expression kind or class question that is not built yet
// reports an `internal-error` naming what is missing and answers `Any` (or the neutral answer
// of the family), never a plausible type.

#pragma once

#include "lib/alt/answers.h"
#include "lib/alt/argument_cache.h"
#include "lib/alt/call/call_answers_solver.h"
#include "lib/alt/demand.h"
#include "lib/alt/thread_state.h"
#include "lib/binding/lookup_export.h"
#include "lib/error/collector.h"
#include "lib/solver/answers_queries.h"
#include "lib/solver/solver.h"
#include "types/function_ref.h"
#include "types/stdlib.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace torvane::alt {

// Where another module's answers stand as the engine holds them: its live `Answers` (still
// being solved, or kept), or its finished `Solutions`. Exactly one is set.
struct ModuleAnswersRef {
  std::shared_ptr<const Answers> answers;
  std::shared_ptr<const ModuleSolutions> solutions;
};

// The engine's side of cross-module answer lookup (its transaction handle as solving sees it).
// The engine implements it; lib/alt/testing has a version over a fixed set of modules.
class LookupAnswer {
public:
  virtual ~LookupAnswer() = default;
  // The answers or solutions of `module` (resolved from its name alone when `path` is none),
  // brought far enough to be read; records that `from` depends on `key` of it. None when the
  // module cannot be found.
  virtual std::optional<ModuleAnswersRef> get_module(const AnswersBase &from, ModuleName module,
                                                     const std::optional<ModulePath> &path,
                                                     const binding::AnyExportedKey &key) const = 0;
  // Where the module of a member of a group being committed stands now: its answers (Found),
  // finished (Solved), or unknown (Missing).
  virtual TargetAnswers<Answers> lookup_target_answers(const AnswersBase &module) const = 0;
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
  using Kind = binding::AnyExportedKey::Kind;
  constexpr Kind kind = [] {
    switch (F) {
    case binding::Family::KeyTParams:
      return Kind::KeyTParams;
    case binding::Family::KeyClassBaseType:
      return Kind::KeyClassBaseType;
    case binding::Family::KeyClassSynthesizedFields:
      return Kind::KeyClassSynthesizedFields;
    case binding::Family::KeyVariance:
      return Kind::KeyVariance;
    case binding::Family::KeyClassMetadata:
      return Kind::KeyClassMetadata;
    case binding::Family::KeyClassMro:
      return Kind::KeyClassMro;
    case binding::Family::KeyClassDisjointBase:
      return Kind::KeyClassDisjointBase;
    case binding::Family::KeyAbstractClassCheck:
      return Kind::KeyAbstractClassCheck;
    default:
      return Kind::KeyClassSubscriptSymmetry;
    }
  }();
  static_assert(binding::Keyed<binding::ClassKey<F>>::is_exported,
                "only exported families are read across modules");
  return binding::AnyExportedKey{kind, k.index.value, {}};
}
inline binding::AnyExportedKey exported_key_of(const binding::KeyTypeAlias &k) {
  return binding::AnyExportedKey{binding::AnyExportedKey::Kind::KeyTypeAlias, k.index.value, {}};
}

class AnswersSolver final : public AnswersQueries {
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
  ~AnswersSolver() override;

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
  const Stdlib &stdlib() const override { return *stdlib_; }
  const std::optional<StackSnapshot> &stack_snapshot() const { return stack_snapshot_; }

  // --- Copies (demand.h requirements and the Parts' copies).
  // The same context handing out answers through another scope (a fixpoint pass).
  AnswersSolver with_answer_scope(AnswerScope &scope) const;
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
  // answer stays valid for the life of this context's answer scope.
  template <class K>
  const AnswerOf<K> *get_from_module(ModuleName module, const std::optional<ModulePath> &path,
                                     const K &key);
  // The type of an exported name of another module; null when it has none.
  const Type *get_from_export(ModuleName module, const std::optional<ModulePath> &path,
                              std::string_view name);

  // Reports `what` as not built yet: an internal-error at `range`; the caller answers Any.
  void not_built_yet(error::ErrorCollector &errors, py::TextRange range, std::string_view what);
  // The same for a whole family's solve step: reports it and gives the family's neutral answer.
  template <class K>
  AnswerOf<K> family_not_built_yet(py::TextRange range, error::ErrorCollector &errors);

  // --- Family solve steps (families.h calls `solve_family`, which calls the family's
  // `solve_key`). Each `solve_key` is defined beside the analysis it belongs to: solve.cpp
  // (expectations, exports, decorators, yields), type_forms.cpp (annotations, type aliases,
  // legacy type parameters), class_solve.cpp (the class families), function_solve.cpp (the
  // function families). The main family is solved by `solve_binding_result`.
  template <class K>
  AnswerOf<K> solve_family(Idx<K> idx, const typename binding::Keyed<K>::Value &binding,
                           py::TextRange range, error::ErrorCollector &errors) {
    return solve_key(idx, binding, range, errors);
  }
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  AnswerOf<binding::K> solve_key(Idx<binding::K> idx, const binding::B &binding,                   \
                                 py::TextRange range, error::ErrorCollector &errors);
#include "lib/binding/key_kinds.def"

  // --- Binding solving (solve.cpp and the solve_*.cpp files).
  // The family solve of the main family: an answer, or a forward to a published key.
  SolveResult<KeyFamily<binding::Key>> solve_binding_result(Idx<binding::Key> idx,
                                                            const binding::Binding &binding,
                                                            py::TextRange range,
                                                            error::ErrorCollector &errors);
  TypeInfo binding_to_type_info(Idx<binding::Key> idx, const binding::Binding &binding,
                                py::TextRange range, error::ErrorCollector &errors);
  Type binding_to_type(Idx<binding::Key> idx, const binding::Binding &binding, py::TextRange range,
                       error::ErrorCollector &errors);
  EmptyAnswer solve_expectation(const binding::BindingExpect &binding, py::TextRange range,
                                error::ErrorCollector &errors);
  Type solve_export(const binding::BindingExport &binding, py::TextRange range,
                    error::ErrorCollector &errors);
  // Iterating a value of type `iterable` (a `for` loop, unpacking, `*args`): the element types;
  // errors at `range`.
  std::vector<IterationResult> iterate(const Type &iterable, py::TextRange range,
                                       error::ErrorCollector &errors);
  // Reports `message` of `kind` at `range` and answers the error `Any`.
  Type error(error::ErrorCollector &errors, py::TextRange range, ErrorKind kind,
             std::string message);
  // (binding solving: further declarations go here)

  // --- Type forms, annotations, type parameters and type aliases (type_forms.cpp,
  // specials.cpp).
  // The type-level binding kinds: type-variable declarations, type aliases, annotated types,
  // type parameters.
  TypeInfo solve_type_form_binding(Idx<binding::Key> idx, const binding::Binding &binding,
                                   py::TextRange range, error::ErrorCollector &errors);
  // (type forms: further declarations go here)

  // --- Expression inference (expr.cpp, operators.cpp, subscript.cpp, unwrap.cpp).
  // The type of an expression of this module, errors into `errors`.
  Type expr_infer(const py::Expr &expr, error::ErrorCollector &errors);
  TypeInfo expr_infer_type_info(const py::Expr &expr, error::ErrorCollector &errors);
  // The type of the name read at `name` (through the binder's key of that use).
  TypeInfo name_infer(const py::ExprName &name, error::ErrorCollector &errors);
  // `reveal_type(x)`: reports "revealed type: T" and answers the argument's type.
  TypeInfo reveal_type_call(const py::ExprCall &call, error::ErrorCollector &errors);
  // The type of an expression with `hint` (may be null) as its contextual type. The result is
  // not checked against the hint: the caller checks it where the hint is a requirement.
  Type expr_infer_with_hint(const py::Expr &expr, const Type *hint, error::ErrorCollector &errors);
  TypeInfo expr_infer_type_info_with_hint(const py::Expr &expr, const Type *hint,
                                          error::ErrorCollector &errors);
  // The entry with a hint of several candidates (a union passed as its members), or none.
  Type expr_infer_with_hint_ref(const py::Expr &expr, const HintRef *hint,
                                error::ErrorCollector &errors);
  // With an expected type: a misfit is reported into `errors` and the expected type is the
  // result. Without one, plain inference.
  Type expr_check(const py::Expr &expr, const Type *want,
                  FunctionRef<error::TypeCheckContext()> context, error::ErrorCollector &errors);
  // The layers every expression passes through: the check against an expected type, the
  // argument cache (call arguments only), then `expr_infer_impl`.
  TypeInfo expr_with_argument_cache(const py::Expr &expr, const InferRequest &request,
                                    ArgumentCache *cache);
  TypeInfo expr_infer_argument(const py::Expr &expr, const HintRef *hint,
                               error::ErrorCollector &errors, const InferRequest &request,
                               ArgumentCache *cache);
  // Names, walrus targets, attribute reads and subscripts (with their narrowed facets), the
  // deprecation report and the editor trace; every other kind goes to the dispatch.
  TypeInfo expr_infer_impl(const py::Expr &expr, const HintRef *hint, error::ErrorCollector &errors,
                           const InferRequest &request);
  // The dispatch over expression kinds.
  Type expr_infer_impl_helper(const py::Expr &expr, const HintRef *hint,
                              error::ErrorCollector &errors, const InferRequest &request);
  // Inference with a hint, widening implicit literals unless that breaks the hint; with a check
  // the result is checked against the hint's union.
  Type expr_infer_with_hint_promote(const py::Expr &expr, const HintRef *hint,
                                    error::ErrorCollector &errors,
                                    const std::optional<InferCheck> &check = std::nullopt);
  // `value.attr` on the inferred base, with the unknown-type reports of attribute reads.
  TypeInfo attr_access_infer(const py::ExprAttribute &attr, const TypeInfo &base,
                             error::ErrorCollector &errors);
  TypeInfo attr_infer(const TypeInfo &base, const Name &attr, py::TextRange range,
                      error::ErrorCollector &errors);
  // Reports a deprecated function or class that an expression's value names.
  void check_for_deprecated_call(const Type &ty, py::TextRange range,
                                 error::ErrorCollector &errors);
  // Hint helpers.
  std::optional<std::vector<Type>> flatten_alias_union_hints(std::span<const Type> types);
  // Whether `got` is assignable to `want` (a side question: nothing is reported).
  bool is_assignable_silently(const Type &got, const Type &want);

  // Calls, the expression side.
  Type call_expr_infer(const py::ExprCall &call, const HintRef *hint,
                       error::ErrorCollector &errors);

  // Container displays and comprehensions.
  Type list_literal_infer(const py::ExprList &list, const Type *elt_hint, const HintRef *hint,
                          error::ErrorCollector &errors);
  Type set_display_infer(const py::ExprSet &set, const HintRef *hint,
                         error::ErrorCollector &errors);
  Type tuple_infer(const py::ExprTuple &tuple, const HintRef *hint, error::ErrorCollector &errors);
  Type dict_infer(std::span<const py::DictItem> items, const HintRef *hint, py::TextRange range,
                  error::ErrorCollector &errors);
  // One item of a dict display: a keyed item (an expression key, or a name spelled as a
  // string key by `dict(name=...)`), or a `**` unpacking (no key).
  struct DictEntry {
    const py::Expr *key = nullptr;
    std::optional<std::string_view> key_name;
    py::TextRange key_range{};
    const py::Expr *value = nullptr;
    bool is_unpack() const { return key == nullptr && !key_name; }
  };
  Type dict_entries_infer(std::span<const DictEntry> entries, const HintRef *hint,
                          py::TextRange range, error::ErrorCollector &errors);
  Type dict_items_infer_inner(std::span<const DictEntry> entries, const Type *key_hint,
                              const Type *value_hint, const HintRef *hint, py::TextRange range,
                              error::ErrorCollector &errors);
  Type dict_key_infer_with_hint(const py::Expr &key, const HintRef *hint,
                                error::ErrorCollector &errors);
  Type comprehension_infer(const py::Expr &expr, const HintRef *hint,
                           error::ErrorCollector &errors);
  void ifs_infer(std::span<const py::Comprehension> generators, error::ErrorCollector &errors);
  // The hint-candidate trial: tries the hint's candidates in turn with the element hint that
  // `decompose` extracts from each, keeping the first result that fits its candidate.
  using DecomposeFn = FunctionRef<std::optional<std::vector<std::optional<Type>>>(const Type &)>;
  using ElementInferFn =
      FunctionRef<Type(const std::optional<std::vector<std::optional<Type>>> &, const HintRef *)>;
  Type infer_with_decomposed_hint(const HintRef *hint, DecomposeFn decompose, ElementInferFn infer);
  bool is_dict_like(const Type &ty);

  // Hint decomposition: which instance of a standard class fits where `hint` is expected.
  std::optional<Type> decompose_list(const Type &hint);
  std::optional<Type> decompose_set(const Type &hint);
  std::optional<Type> decompose_tuple_element(const Type &hint);
  std::optional<std::pair<std::optional<Type>, std::optional<Type>>>
  decompose_dict(const Type &hint);
  std::optional<std::array<Type, 3>> decompose_generator(const Type &hint);
  std::optional<std::array<Type, 2>> decompose_async_generator(const Type &hint);
  // Unwrapping: what a value is when seen as a standard protocol.
  std::optional<Type> unwrap_iterable(const Type &ty);
  std::optional<std::array<Type, 3>> unwrap_generator(const Type &ty);
  std::optional<std::array<Type, 3>> unwrap_coroutine(const Type &ty);
  std::optional<std::pair<Type, Type>> unwrap_mapping(const Type &ty);
  std::optional<Type> unwrap_awaitable(const Type &ty);
  bool is_coroutine(const Type &ty);
  bool behaves_like_any(const Type &ty);
  bool is_sequence_for_pattern(const Type &ty);
  Type erase_tuple_type(const Tuple &tuple);

  // Operators.
  Type binop_types(const py::ExprBinOp &op, const Type &left, const Type &right,
                   error::ErrorCollector &errors);
  // The dunder candidates (method, receiver, argument) tried in order as the runtime does;
  // `default_type` is answered instead of an error when no candidate method exists.
  struct BinopCandidate {
    Name method;
    Type receiver;
    Type arg;
  };
  Type try_binop_calls(std::span<const BinopCandidate> candidates, py::TextRange range,
                       error::ErrorCollector &errors, FunctionRef<error::ErrorContext()> context,
                       const std::optional<Type> &default_type);
  int binary_operator_order(py::Operator op, const Type &left, const Type &right);
  Type tuple_concat(const Tuple &left, const Tuple &right);
  // An operation through constrained (or union-bounded) type parameters: per constraint, tied
  // back to the parameter when the result is the constraint itself; none when neither operand
  // is such a parameter.
  std::optional<Type> on_quantifieds(const Type &left, const Type &right,
                                     FunctionRef<Type(const Type &, const Type &)> op);
  Type on_quantified(const Quantified &q, const Type *replacement,
                     FunctionRef<Type(const Type &)> g);
  static bool is_literal_zero(const Type &ty);
  Type unop_type(const py::ExprUnaryOp &op, const Type &operand, error::ErrorCollector &errors);
  // The type the target of `target op= value` holds afterwards (checked against the target's
  // declared type when it has one).
  Type augassign_infer(const py::StmtAugAssign &stmt,
                       binding::OptIdx<binding::KeyAnnotation> annotation,
                       error::ErrorCollector &errors);
  Type compare_infer(const py::ExprCompare &cmp, error::ErrorCollector &errors);
  Type compare_pair(py::CmpOp op, const Type &left, const Type &right, py::TextRange range,
                    error::ErrorCollector &errors);
  Type boolop_infer(const py::ExprBoolOp &op, const HintRef *hint, error::ErrorCollector &errors);
  Type if_expr_infer(const py::ExprIf &e, const HintRef *hint, error::ErrorCollector &errors,
                     const InferRequest &request);
  // Truthiness lints on a value used as a condition.
  void check_implicit_bool(const Type &ty, py::TextRange range, error::ErrorCollector &errors);
  // The static truthiness of every value of a type, when known (a `__bool__` that returns a
  // boolean literal decides it); the short form reports nothing.
  std::optional<bool> as_bool(const Type &ty);
  std::optional<bool> as_bool(const Type &ty, py::TextRange range, error::ErrorCollector &errors);
  // Why a condition's outcome is fixed by its type (the full message), or none.
  std::optional<std::string> condition_redundant_reason(const py::Expr &expr, const Type &ty);
  void check_redundant_condition(const py::Expr &expr, const Type &ty, py::TextRange range,
                                 error::ErrorCollector &errors);
  // A member known to be truthy (or falsy) in the current branch, marked so.
  Type mark_truthiness(const Type &ty, bool truthy);

  // Lambdas.
  Type lambda_infer(const py::ExprLambda &lambda, const HintRef *hint,
                    error::ErrorCollector &errors);

  // Subscripts.
  TypeInfo subscript_infer(const TypeInfo &base, const py::ExprSubscript &sub,
                           error::ErrorCollector &errors);
  Type subscript_infer_for_type(const Type &base, const py::Expr &index, py::TextRange range,
                                error::ErrorCollector &errors);
  // The same when a membership test proved the key present (`key_present`).
  Type subscript_infer_for_type_impl(const Type &base, const py::Expr &index, py::TextRange range,
                                     bool key_present, error::ErrorCollector &errors);
  bool valid_slice_index_type(const Type &ty);
  // Exact indexing and slicing of tuples; `receiver` takes `__getitem__` when it is not exact.
  Type infer_tuple_subscript(const Tuple &tuple, const Type &receiver, const py::Expr &index,
                             py::TextRange range, error::ErrorCollector &errors);
  std::optional<Type> infer_tuple_index(const Tuple &tuple, const py::Expr &index,
                                        error::ErrorCollector &errors);
  Type subscript_str_literal(std::string_view text, const Type &receiver, const py::Expr &index,
                             py::TextRange range, error::ErrorCollector &errors);
  Type subscript_bytes_literal(std::string_view bytes, const py::Expr &index, py::TextRange range,
                               error::ErrorCollector &errors);
  // One key of a TypedDict read.
  Type typed_dict_key_infer(const TypedDict &td, const Type &key, const py::Expr &index,
                            bool key_present, error::ErrorCollector &errors);

  // F-strings: infers every interpolated expression (format specifications included); the
  // result says whether every interpolated value is a literal string.
  bool fstring_infer_elements(std::span<const py::InterpolatedStringElement> elements,
                              error::ErrorCollector &errors);
  // Checks a literal format specification against one member of a value's type.
  void check_fstring_format_spec_for_type(const Type &member, std::string_view spec,
                                          py::TextRange range, error::ErrorCollector &errors);
  // Lints on calls into well-known libraries; they only report.
  void library_call_lints(const py::ExprCall &call, const Type &callee,
                          error::ErrorCollector &errors);
  // (expression inference: further declarations go here)

  // --- Calls and function definitions (function_solve.cpp, calls.cpp).
  Type solve_decorated_function(const binding::BindingDecoratedFunction &binding,
                                py::TextRange range, error::ErrorCollector &errors);
  // A `def` statement's binding: the decorated function's type.
  TypeInfo solve_function_binding(Idx<binding::Key> idx, const binding::Binding &binding,
                                  py::TextRange range, error::ErrorCollector &errors);
  // A call expression whose callee has type `callee`, with `hint` (may be null) as the
  // contextual type of its result: the call's result type.
  Type expr_call_infer(const py::ExprCall &call, const Type &callee, const Type *hint,
                       error::ErrorCollector &errors);
  // Looks `method` up on `receiver` and calls it with positional arguments of the given types;
  // a failed lookup or call is reported at `range` and answers the error `Any`.
  Type call_method_or_error(const Type &receiver, const Name &method, py::TextRange range,
                            std::span<const Type> args, error::ErrorCollector &errors);
  // A magic method looked up on the class (or metaclass) of `ty` only, called with positional
  // arguments of the given types: none when there is no such method.
  std::optional<Type> call_magic_dunder_method(const Type &ty, const Name &dunder,
                                               py::TextRange range, std::span<const Type> args,
                                               error::ErrorCollector &errors);
  // (calls and functions: further declarations go here)

  // --- Classes and the analysis contexts of the inference libraries (class_solve.cpp,
  // class_queries.cpp, contexts.cpp).
  // A `class` statement's binding: the class object's type.
  TypeInfo solve_class_def_binding(Idx<binding::Key> idx, const binding::Binding &binding,
                                   py::TextRange range, error::ErrorCollector &errors);
  // `cls` applied to explicit type arguments (count, defaults and bounds checked, errors at
  // `range`): the instance type.
  Type specialize(const Class &cls, std::vector<Type> targs, py::TextRange range,
                  error::ErrorCollector &errors);
  // A bare class used as a type: its instance type with default type arguments.
  Type promote(const Class &cls, py::TextRange range, error::ErrorCollector &errors);
  // (classes: further declarations go here)

  // --- Narrowing of names and member chains (narrow_solve.cpp).
  TypeInfo solve_narrow_binding(Idx<binding::Key> idx, const binding::Binding &binding,
                                py::TextRange range, error::ErrorCollector &errors);
  // Checks that `got` is assignable to `want`; a failure is reported at `range` with the message
  // and kind of `context`.
  void check_type(const Type &got, const Type &want, py::TextRange range,
                  error::ErrorCollector &errors, FunctionRef<error::TypeCheckContext()> context);
  // The same, answering `got` when the check passes and `want` when it fails.
  Type check_and_return_type(Type got, const Type &want, py::TextRange range,
                             error::ErrorCollector &errors,
                             FunctionRef<error::TypeCheckContext()> context);
  // (narrowing: further declarations go here)

  // --- Attribute access (attr.cpp).
  // The type of reading attribute `attr` of a value of type `base`; lookup errors at `range`.
  Type type_of_attr_get(const Type &base, const Name &attr, py::TextRange range,
                        error::ErrorCollector &errors);
  // A magic method's type looked up on the class or metaclass of `ty`, never on the instance;
  // none when absent.
  std::optional<Type> type_of_magic_dunder_attr(const Type &ty, const Name &dunder,
                                                py::TextRange range, error::ErrorCollector &errors);
  // (attributes: further declarations go here)

  // --- Recursion hooks of the main family.
  // A fresh solver variable standing for a key still being calculated.
  Var fresh_recursive_var();
  TypeInfo finalize_recursive_key_answer(Var var, TypeInfo answer);
  // Finishes the solver variables of `types` in the module's solver and reports what cannot
  // be inferred (at `range`, or at the empty container's own range).
  void sanitize_types(std::span<const Type *const> types, py::TextRange range,
                      error::ErrorCollector &errors);
  void report_pin_error(const PinError &pin, py::TextRange range, error::ErrorCollector &errors);

  // --- Lambda parameter frames (the thread's state, for this module's parameters).
  QualifiedLambdaParam qualified_lambda_param(binding::LambdaParamId id) const;
  std::optional<Type> get_lambda_param_type(binding::LambdaParamId id) const;
  void set_lambda_param_type(binding::LambdaParamId id, Type type);
  Type resolve_lambda_param_type(binding::LambdaParamId id, Idx<binding::Key> lambda_key);
  std::vector<std::pair<binding::LambdaParamId, std::optional<Type>>>
  snapshot_lambda_param_types() const;
  std::vector<Type> active_first_use_types() const;
  // The partial answer of a name pinned by its first use at the current stack depth.
  std::shared_ptr<const TypeInfo> check_partial_answer(Idx<binding::Key> idx) const;
  // Publishes the types of the lambda parameters owned by `idx` (before its answer is stored).
  void publish_owned_lambda_params(Idx<binding::Key> idx);
  // The `Key` fast paths: an answer that needs no calculation of the key itself.
  std::optional<TypeInfo> key_fast_path(Idx<binding::Key> idx, const binding::Binding &binding);

  // --- Queries of the assignability checker and the solver (AnswersQueries). Until class
  // analysis is wired in, every class question reports an internal error and answers as if
  // the class extended Any.
  std::optional<ClassType> get_ancestor(const ClassType &cls, const Class &target) override;
  std::optional<ClassType> as_superclass(const ClassType &cls, const Class &target) override;
  bool extends_any(const ClassType &cls) override;
  bool has_superclass(const Class &cls, const Class &target) override;
  std::shared_ptr<const ClassMetadataFacts> get_metadata_for_class(const Class &cls) override;
  Variance get_variance(const Class &cls, const Name &param) override;
  std::optional<Type> instance_as_dunder_call(const ClassType &cls) override;
  std::optional<Tuple> as_tuple(const ClassType &cls) override;
  std::optional<Type> get_instance_attribute(const ClassType &cls, const Name &name) override;
  std::optional<Type> resolve_dunder_call_attr(const Type &call_attr) override;
  SubsetResult is_protocol_subset_at_attr(const Type &got, const ClassType &protocol,
                                          const Name &member, SubsetCheck check) override;
  Type promote_silently(const Class &cls) override;
  bool is_subclassable(const ClassType &cls) override;
  bool enum_literal_covers_class(const ClassType &cls, const LitEnum &member) override;
  std::optional<size_t> get_expandable_enum_member_count(const Class &cls) override;
  Type constructor_to_callable(const ClassType &cls) override;
  Type constructor_to_callable_for_class_def(const Class &cls) override;
  std::optional<Type> bind_boundmethod(const BoundMethod &bm, SubsetTest is_subset) override;
  Type get_typed_dict_value_type(const TypedDict &td) override;
  std::optional<Type> get_typed_dict_value_type_as_builtins_dict(const TypedDict &td) override;
  std::vector<TypedDictKwParam> typed_dict_kw_param_info(const TypedDict &td) override;
  ExtraItems typed_dict_extra_items(const TypedDict &td) override;
  std::optional<TypedDictField> instantiate_typed_dict_field(const TypedDict &td,
                                                             const Name &name) override;
  std::optional<TypeAlias> get_type_alias(const TypeAliasData &alias) override;
  Type untype_alias(const Type &untyped_alias) override;
  std::unique_ptr<ArgsExpansion> args_expander(std::vector<Type> args) override;
  bool thread_depends_on_assumption() override;
  void set_thread_depends_on_assumption(bool value) override;
  bool is_iterating_cycle() override;

private:
  // The range errors of a query without a range of its own are reported at: the range of the
  // calculation on top of the stack, when it belongs to this module.
  py::TextRange current_error_range() const;
  void class_analysis_missing(std::string_view what);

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
};

// What solving a whole module produces.
struct ModuleSolveResult {
  std::shared_ptr<const ModuleSolutions> solutions;
  // Every error published with the module's answers, in publication order.
  std::vector<error::Error> errors;
};

// Solves every key of every family of the module at the top level (each with a fresh answer
// scope, all on one thread state) and finishes it.
ModuleSolveResult solve_module(const LookupAnswer &handle, std::shared_ptr<const Answers> answers,
                               ThreadState &thread_state, const Stdlib &stdlib,
                               const binding::LookupExport *exports = nullptr);

} // namespace torvane::alt

#include "lib/alt/families.h"
