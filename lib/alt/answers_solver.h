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
#include "lib/alt/call/call_answers_solver.h"
#include "lib/alt/demand.h"
#include "lib/alt/thread_state.h"
#include "lib/alt/type_form_context.h"
#include "lib/binding/lookup_export.h"
#include "lib/error/collector.h"
#include "lib/solver/answers_queries.h"
#include "lib/solver/solver.h"
#include "types/function_ref.h"
#include "types/stdlib.h"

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
  // Turning a value type into the type it denotes where it stands as a type. None when the
  // value denotes no type; reports only missing type arguments, type-variable misuse and `Self`.
  std::optional<Type> untype_opt_with_context(Type ty, py::TextRange range, TypeVarUseContext use,
                                              error::ErrorCollector &errors);
  // The same, reporting `not-a-type` and answering the error `Any` when there is no type.
  Type untype(Type ty, py::TextRange range, error::ErrorCollector &errors);
  // `untype` for a value that is known at run time (a base class, a bound): the use context
  // follows `ctx`; scoped aliases are refused as bases.
  Type untype_runtime_type(Type ty, py::TextRange range, const TypeFormContext &ctx,
                           error::ErrorCollector &errors);
  // The value of a type expression (`type[X]` for a subscripted form or class, the union value
  // of `|` between type forms, else the expression's type).
  Type type_form_value(const py::Expr &expr, const TypeFormContext &ctx,
                       error::ErrorCollector &errors);
  // The type an expression denotes in `ctx`: inferred, converted and validated.
  Type expr_untype(const py::Expr &expr, const TypeFormContext &ctx, error::ErrorCollector &errors);
  // The type a bare `Self` denotes at `range`.
  Type untype_self(py::TextRange range, error::ErrorCollector &errors);
  Type validate_untyped_type_var_context(Type ty, py::TextRange range, TypeVarUseContext use,
                                         error::ErrorCollector &errors);
  // Whether a converted type may stand in `ctx`: the type itself, or the error `Any` after
  // an `invalid-annotation` report.
  Type validate_type_form(Type ty, py::TextRange range, const TypeFormContext &ctx,
                          error::ErrorCollector &errors);
  // tuple[int, ...].
  Type bare_int_tuple_carrier();

  // Annotations and qualifiers (type_forms.cpp).
  // The annotation's type as its target sees it: `*args` as a tuple, `**kwargs` as a dict.
  std::optional<Type> annotation_type_for_target(const AnnotationWithTarget &a);
  AnnotationWithTarget solve_annotation(const binding::BindingAnnotation &binding,
                                        error::ErrorCollector &errors);
  Annotation expr_annotation(const py::Expr &expr, const TypeFormContext &ctx,
                             error::ErrorCollector &errors);
  // The qualifier an expression names (`Final`, `ClassVar`, ...), checked against `ctx`.
  std::optional<Qualifier> expr_qualifier(const py::Expr &expr, const TypeFormContext &ctx,
                                          error::ErrorCollector &errors);
  // Whether the expression is written in annotation syntax; reports it when not.
  bool has_valid_annotation_syntax(const py::Expr &expr, error::ErrorCollector &errors);
  std::string invalid_annotation_call_message(const py::ExprCall &call);

  // Subscripted special forms, tuple forms and class subscripts in value position (specials.cpp):
  // each answers the value `type[X]` for the type X the subscript denotes.
  Type apply_special_form(SpecialForm form, const py::ExprSubscript &subscript,
                          const TypeFormContext &ctx, error::ErrorCollector &errors);
  // `name[X]` of a form that takes exactly one argument: type[type[X]].
  Type apply_unary_special_form(std::string name, std::span<const py::Expr> args,
                                py::TextRange range, const TypeFormContext &arg_ctx,
                                error::ErrorCollector &errors);
  // The arguments of tuple[...] (and of a callable parameter list): the tuple, and whether an
  // argument was unpacked; none after a reported error.
  std::optional<std::pair<Tuple, bool>>
  check_args_and_construct_tuple(std::span<const py::Expr> args, const TypeFormContext &parent,
                                 error::ErrorCollector &errors);
  Type extra_unpack_error(error::ErrorCollector &errors, py::TextRange range);
  Type class_subscript_infer(const Class &cls, const py::ExprSubscript &subscript,
                             const TypeFormContext &ctx, error::ErrorCollector &errors);
  std::vector<Type> parse_type_args_for_tparams_with_fallback(std::span<const py::Expr> args,
                                                              const TParams &tparams,
                                                              const TypeFormContext &ctx,
                                                              error::ErrorCollector &errors);
  // `ProxyMethod["name"]` of the tensor-shape package: the class applied to the literal name.
  Type proxy_method_subscript_infer(const Class &cls, std::span<const py::Expr> args,
                                    py::TextRange range, error::ErrorCollector &errors);
  // The type parameters of a class: its own list, or its `KeyTParams` answer.
  Arc<TParams> class_tparams_of(const Class &cls);

  // Type parameters (type_form_tparams.cpp).
  std::vector<Quantified> scoped_type_params(const py::TypeParams *params,
                                             error::ErrorCollector &errors);
  Quantified quantified_from_type_parameter(const binding::TypeParameterData &param,
                                            error::ErrorCollector &errors);
  Type validate_type_var_default(const Name &name, QuantifiedKind kind, Type default_ty,
                                 py::TextRange range, const Restriction &restriction,
                                 error::ErrorCollector &errors);
  Arc<TParams> validated_tparams(py::TextRange range, std::vector<Quantified> tparams,
                                 TParamsSource source, error::ErrorCollector &errors);
  LegacyTypeParameterLookup solve_legacy_tparam(const binding::BindingLegacyTypeParam &binding,
                                                py::TextRange range);
  // Reports legacy type variables of `ty` that no scope binds and rewrites them.
  void check_legacy_typevar_scoping(Type &ty, py::TextRange range, error::ErrorCollector &errors);
  // Callables that mention unbound legacy `TypeVar`s become generic over them.
  void wrap_callable_legacy_typevars(Type &ty);
  // Old-style declarations made by a call assigned to `name`.
  Type typevar_from_call(QuantifiedKind kind, const Name &name, const py::ExprCall &call,
                         error::ErrorCollector &errors);
  Type paramspec_from_call(const Name &name, const py::ExprCall &call,
                           error::ErrorCollector &errors);
  Type typevartuple_from_call(const Name &name, const py::ExprCall &call,
                              error::ErrorCollector &errors);
  Type sentinel_from_call(const Name &name, py::TextRange name_range, const py::ExprCall &call,
                          error::ErrorCollector &errors);

  // Type aliases (type_form_aliases.cpp).
  TypeAlias solve_type_alias(const binding::BindingTypeAlias &binding,
                             error::ErrorCollector &errors);
  TypeAlias as_type_alias(Name name, TypeAliasStyle style, Type ty, const py::Expr &expr,
                          error::ErrorCollector &errors);
  Type wrap_type_alias(TypeAlias alias, const Name &name, const binding::TypeAliasParams &params,
                       bool recursive, Idx<binding::KeyTypeAlias> idx, py::TextRange range,
                       error::ErrorCollector &errors);
  Arc<TParams> create_type_alias_params_recursive(const binding::TypeAliasParams &params,
                                                  py::TextRange range);
  // The parameters a `TypeAliasType` call declares in its `type_params` tuple.
  std::vector<Quantified> type_alias_type_params(const binding::TypeAliasParams &params,
                                                 py::TextRange range,
                                                 error::ErrorCollector &errors);

  // Assignability questions asked without reporting (type_form_queries.cpp).
  bool is_subset_eq(const Type &got, const Type &want);
  std::optional<SubsetError> is_subset_eq_with_reason(const Type &got, const Type &want);
  bool is_equivalent(const Type &a, const Type &b);
  bool is_consistent(const Type &a, const Type &b);
  // What `type(x)` is for a value `x` of type `ty`.
  Type runtime_type_of(Type ty);
  Type force_for_narrowing(const Type &ty, py::TextRange range, error::ErrorCollector &errors);
  Idx<binding::Key> binding_before_narrowing(py::TextRange range);
  Type unions_or_gradual(std::vector<Type> types);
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
