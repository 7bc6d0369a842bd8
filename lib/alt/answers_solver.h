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
#include "lib/alt/call/call_target.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/demand.h"
#include "lib/alt/thread_state.h"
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
  // The signature a `def` declares before its ordinary decorators: parameters, receiver,
  // type parameters, kind and flags (function_undecorated.cpp).
  UndecoratedFunction undecorated_function(const binding::BindingUndecoratedFunction &binding,
                                           error::ErrorCollector &errors);
  struct ParamTypeResult {
    Required required;
    Type ty;
    // The type was not taken from an annotation.
    bool inferred = false;
  };
  // One parameter: its annotation's type (or the receiver, a hint, its default), and whether
  // it is required; `receiver` is taken whether used or not.
  ParamTypeResult get_param_type_and_requiredness(const py::Parameter &param,
                                                  const py::Expr *default_value, bool stub_body,
                                                  std::optional<Type> &receiver, const Type *hint,
                                                  error::ErrorCollector &errors);
  // Whether a parameter with `default_value` (may be null or empty) is required; the default
  // is checked against `expected` when given.
  Required get_requiredness(const py::Expr *default_value, const Type *expected,
                            std::string_view param_name, bool stub_body,
                            error::ErrorCollector &errors);
  // A class's own type parameters, and its `Self` type applied to them.
  Arc<TParams> own_class_tparams(const Class &cls);
  Type self_type_of(const Class &cls);
  // The type a `def` gives its name after its decorators (function_decorated.cpp).
  Type decorated_function_type(const UndecoratedFunction &undecorated,
                               const binding::FunctionDefData &def, error::ErrorCollector &errors);
  // The checks of a definition that need its return type: missing annotations, bodies of
  // only `...`, type guards, `Self` in static methods.
  void check_function_definition(const UndecoratedFunction &undecorated,
                                 const binding::FunctionDefData &def, const Type &ret,
                                 error::ErrorCollector &errors);
  // A type whose signature's type parameters used only by a returned callable move onto it.
  Type move_return_tparams_of_type(Type t);
  // What a decorator returned, made into the decorated function's type.
  Type decorate_returned_callable(Type returned, const FuncMetadata &metadata,
                                  const Type &decoratee);

  // Call targets and running calls (call_target.cpp, calls.cpp).
  CallTargetLookup as_call_target_impl(Type callee, std::optional<Quantified> tvar);
  // Reports a callee that is not callable (`method`, when given, names the attribute called)
  // and answers the Any target then.
  CallTarget resolve_call_target_or_error(const Type &callee, const Name *method,
                                          py::TextRange range, error::ErrorCollector &errors,
                                          const ErrorContextFn *context);
  void report_call_deprecation(const CallTarget &target, py::TextRange range,
                               error::ErrorCollector &errors, const ErrorContextFn *context);
  // Runs a call on a target: the result type and the overload table it leaves.
  std::pair<OverloadTable, Type> call_infer_with_callee_range(
      const CallTarget &target, std::span<const CallArg> args,
      std::span<const CallKeyword> keywords, py::TextRange range,
      std::optional<py::TextRange> callee_range, error::ErrorCollector &arg_errors,
      error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
      const ErrorContextFn *context, std::optional<HintRef> hint, TArgs *ctor_targs);
  // The dispatch by target kind, without the checks and captures around it.
  std::pair<OverloadTable, Type>
  call_infer_dispatch(const CallTarget &target, std::span<const CallArg> args,
                      std::span<const CallKeyword> keywords, py::TextRange range,
                      std::optional<py::TextRange> callee_range, error::ErrorCollector &arg_errors,
                      error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
                      const ErrorContextFn *context, std::optional<HintRef> hint,
                      TArgs *ctor_targs);
  // One signature, retried with the hint when it is generic.
  std::pair<OverloadTable, Type>
  call_infer_inner(Callable signature, const FuncMetadata *metadata, const Arc<TParams> &tparams,
                   std::optional<Type> receiver, std::span<const CallArg> args,
                   std::span<const CallKeyword> keywords, py::TextRange range,
                   error::ErrorCollector &arg_errors, error::ErrorCollector &call_errors,
                   error::ErrorCollector &return_errors, const ErrorContextFn *context,
                   std::optional<HintRef> hint, TArgs *ctor_targs);
  // `C(...)`: metaclass `__call__`, `__new__`, `__init__`, the class's type arguments solved.
  Type construct_class(const ClassType &cls, ConstructorKind kind, std::span<const CallArg> args,
                       std::span<const CallKeyword> keywords, py::TextRange range,
                       error::ErrorCollector &arg_errors, error::ErrorCollector &call_errors,
                       error::ErrorCollector &return_errors, const ErrorContextFn *context,
                       std::optional<HintRef> hint);
  // A callee called with arguments that are (mostly) known types.
  std::pair<OverloadTable, Type>
  freeform_call_infer(const Type &callee, py::TextRange callee_range, py::TextRange range,
                      std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                      std::optional<HintRef> hint, error::ErrorCollector &errors);
  Type call_property_getter(const Type &getter, py::TextRange range, error::ErrorCollector &errors);
  // Call expressions (call_expr.cpp): one member of the callee's type called, specially
  // typed calls recognised first.
  Type call_callee_member(const py::ExprCall &call, const Type *hint, std::span<const CallArg> args,
                          std::span<const CallKeyword> keywords, const Type &member,
                          error::ErrorCollector &errors);
  Type call_assert_type(const py::ExprCall &call, error::ErrorCollector &errors);
  Type call_typing_cast(const py::ExprCall &call, error::ErrorCollector &errors);
  // The type an argument written as a type (`cast(int, x)`) stands for.
  Type type_of_type_argument(const py::Expr &e, error::ErrorCollector &errors);
  // A method bound to its object: the first parameter dropped and the method's type
  // parameters solved from the object through `is_subset` (what the `bind_boundmethod` query
  // answers).
  std::optional<Type> bind_method_to_object(const BoundMethod &bm, SubsetTest is_subset);
  // `isinstance(obj, cls_arg)` / `issubclass(obj, cls_arg)` (call_isinstance.cpp): `bool`, with
  // the class argument checked as a run-time class test.
  Type call_isinstance_or_issubclass(const py::Expr &obj, const py::Expr &cls_arg, bool is_subclass,
                                     const FunctionKind &fn, error::ErrorCollector &errors);
  // The flat list of what a class argument stands for (unions, tuples, `type[A | B]`).
  void as_class_info(const Type &t, std::vector<Type> &out);
  // Reports each entry of `class_arg` that cannot serve as a class test of `function`.
  void check_type_is_class_object(const std::optional<Type> &tested, const Type &class_arg,
                                  bool is_subscript, py::TextRange range, std::string_view function,
                                  error::ErrorCollector &errors, ErrorKind kind);
  // `getattr(obj, "name"[, default])` with a literal name: the attribute's type when the
  // object's class has it, else the ordinary call.
  Type call_getattr(const Type &member, std::span<const CallArg> args, const Name &attr,
                    py::TextRange attr_range, py::TextRange callee_range, py::TextRange range,
                    error::ErrorCollector &errors);
  // `enumerate(xs[, start])`: `enumerate[E]` of the element type of `xs`; none when the call's
  // shape is not the one handled here.
  std::optional<Type> try_enumerate(const py::ExprCall &call, error::ErrorCollector &errors);
  Type call_enumerate(const py::Expr &iterable, const py::Expr *start,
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
