// File: lib/alt/calls.cpp
//
// Running calls: a call target called with its arguments (a signature, with a retry under the
// contextual type for generic callees; an overload set; a class construction; each member of
// a union), call expressions, and the calls other analyses make without a call expression
// (named methods, magic methods, property getters, free-form callees).

#include "lib/alt/answers_solver.h"
#include "lib/alt/call/overloads.h"
#include "lib/alt/call_context.h"
#include "lib/solver/subset.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {} // namespace

// Infers the type of a call and collects its errors. A callee type is first resolved to a
// CallTarget; call_infer_with_callee_range then adds what depends on function metadata and hands
// over to call_infer_dispatch, which branches on the target kind. Single signatures end in
// call_infer_inner, overload sets in call_overloads, classes in construct_class, which calls
// `__init__` through the same entry point, and unions re-enter that entry point once per member.
// Argument, call and return errors travel in separate collectors, so that an attempt can be judged
// by its hard errors before its reports are kept.
std::pair<OverloadTable, Type> AnswersSolver::call_infer_inner(
    Callable signature, const FuncMetadata *metadata, const Arc<TParams> &tparams,
    std::optional<Type> receiver, std::span<const CallArg> args,
    std::span<const CallKeyword> keywords, py::TextRange range, error::ErrorCollector &arg_errors,
    error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
    const ErrorContextFn *context, std::optional<torvane::HintRef> hint, TArgs *ctor_targs) {
  AnswersCallContext cx(*this);
  // Without type parameters the hint has nothing to solve, and without a hint a second attempt
  // would repeat the first, so a retry needs both.
  const bool retry = tparams && tparams->size() > 0 && hint.has_value();
  // The first attempt never sees the hint.
  auto attempt = [&](error::ErrorCollector &a, error::ErrorCollector &c, TArgs *targs) {
    CallableInferRequest r;
    r.signature = signature;
    r.metadata = metadata;
    r.tparams = tparams.get();
    r.receiver = receiver;
    r.args = args;
    r.keywords = keywords;
    r.range = range;
    r.arg_errors = &a;
    r.call_errors = &c;
    r.context = context;
    r.ctor_targs = targs;
    return callable_infer(cx, std::move(r));
  };
  // Each attempt writes to its own collectors, made with the module and style of the caller's,
  // because a rejected attempt must leave no reports behind.
  error::ErrorCollector a1(arg_errors.module(), arg_errors.style());
  error::ErrorCollector c1(call_errors.module(), call_errors.style());
  std::optional<TArgs> targs1;
  // Type arguments of a constructor are solved in place, so each attempt gets a private copy.
  // Otherwise what the first attempt solved would leak into the second.
  if (ctor_targs != nullptr) targs1 = *ctor_targs;
  CallBoundaryResult chosen = attempt(a1, c1, targs1 ? &*targs1 : nullptr);
  // These pointers follow the attempt in force, which is the first until the second proves no
  // worse.
  error::ErrorCollector *chosen_a = &a1;
  error::ErrorCollector *chosen_c = &c1;
  TArgs *chosen_targs = targs1 ? &*targs1 : nullptr;
  error::ErrorCollector a2(arg_errors.module(), arg_errors.style());
  error::ErrorCollector c2(call_errors.module(), call_errors.style());
  std::optional<TArgs> targs2;
  // Hard call errors in the first attempt settle the matter: the hint is not tried.
  if (retry && !c1.has_hard()) {
    if (ctor_targs != nullptr) targs2 = *ctor_targs;
    // Every hint alternative is offered at once through the request's hint list.
    CallableInferRequest r;
    r.signature = signature;
    r.metadata = metadata;
    r.tparams = tparams.get();
    r.receiver = receiver;
    r.args = args;
    r.keywords = keywords;
    r.range = range;
    r.arg_errors = &a2;
    r.call_errors = &c2;
    r.context = context;
    r.hint = *hint;
    // This points into the first result, so chosen may be replaced only after callable_infer has
    // returned.
    r.unwrap_tparams = &chosen.quantified;
    r.ctor_targs = targs2 ? &*targs2 : nullptr;
    CallBoundaryResult second = callable_infer(cx, std::move(r));
    // The hinted result wins ties. With one hard argument error in each attempt it is taken; with
    // two against one, or with a hard call error of its own, the first result stands. Errors that
    // are not hard play no part.
    if (!c2.has_hard() && a2.len_hard() <= a1.len_hard()) {
      chosen = std::move(second);
      chosen_a = &a2;
      chosen_c = &c2;
      chosen_targs = targs2 ? &*targs2 : nullptr;
    }
  }
  // Only the winner's reports and solved type arguments reach the caller; those of the other
  // attempt are dropped with its locals.
  call_errors.extend(std::move(*chosen_c));
  arg_errors.extend(std::move(*chosen_a));
  if (ctor_targs != nullptr && chosen_targs != nullptr) *ctor_targs = std::move(*chosen_targs);
  // These errors come back as data in the result, not through the collectors, so they are reported
  // once, for the winner only.
  add_specialization_errors(cx, chosen.specialization_errors, range, call_errors, context);
  add_return_type_resolution_errors(chosen.return_errors, range, return_errors, context);
  return {std::move(chosen.table), std::move(chosen.ret)};
}

// Wraps call_infer_dispatch with the steps that need function metadata: the abstract method check
// before the call, and afterwards the reshaping of the return type for decorator factories and the
// functools helpers. The overload table passes through unchanged.
std::pair<OverloadTable, Type> AnswersSolver::call_infer_with_callee_range(
    const CallTarget &target, std::span<const CallArg> args, std::span<const CallKeyword> keywords,
    py::TextRange range, std::optional<py::TextRange> callee_range,
    error::ErrorCollector &arg_errors, error::ErrorCollector &call_errors,
    error::ErrorCollector &return_errors, const ErrorContextFn *context,
    std::optional<torvane::HintRef> hint, TArgs *ctor_targs) {
  AnswersCallContext cx(*this);
  const FuncMetadata *md = nullptr;
  // md borrows from target. A single function carries its own metadata, while an overload set has
  // one record for all its signatures.
  switch (target.kind) {
  case CallTarget::Kind::Function:
  case CallTarget::Kind::BoundMethod:
    md = &target.functions.front().target.metadata;
    break;
  case CallTarget::Kind::FunctionOverload:
  case CallTarget::Kind::BoundMethodOverload:
    md = &*target.overload_metadata;
    break;
  default:
    break;
  }
  // The remaining kinds have no metadata of their own. Members of a union still get the steps
  // below, because each comes back through this function.
  if (md == nullptr) {
    return call_infer_dispatch(target, args, keywords, range, callee_range, arg_errors, call_errors,
                               return_errors, context, hint, ctor_targs);
  }
  // A trivial abstract method called on a class object or through `super()`.
  const FuncFlags &flags = md->flags;
  const bool bound = target.kind == CallTarget::Kind::BoundMethod ||
                     target.kind == CallTarget::Kind::BoundMethodOverload;
  // An instance receiver is not reported, since its runtime class may override the method; a class
  // object or `super()` can reach the empty body itself. The report does not stop the call, so the
  // arguments are still checked and a return type is still inferred.
  if (bound && flags.is_abstract_method && flags.module_style == ModuleStyle::Executable &&
      (flags.body_kind == BodyKind::RaiseNotImplementedError ||
       flags.body_kind == BodyKind::Ellipsis || flags.body_kind == BodyKind::Trivial) &&
      (target.obj->is(TypeKind::ClassDef) || target.obj->is(TypeKind::SuperInstance))) {
    with_error_context(arg_errors.builder(range, ErrorKind::AbstractMethodCall,
                                          fmt::format("Cannot call abstract method `{}`",
                                                      md->kind.format(module().name()))),
                       context)
        .emit();
  }
  // What a decorator factory or `functools.wraps` call keeps of its arguments.
  const FunctionKind::Kind k = md->kind.kind();
  // The keyword values of these calls are kept beside the return type. A function with dataclass
  // transform metadata counts whatever its kind is.
  const bool factory =
      k == FunctionKind::Kind::Dataclass || k == FunctionKind::Kind::DataclassTransform ||
      k == FunctionKind::Kind::SingleDispatchRegister || k == FunctionKind::Kind::NumbaJit ||
      k == FunctionKind::Kind::NumbaNjit || k == FunctionKind::Kind::UsesShapeDsl ||
      static_cast<bool>(flags.dataclass_transform_metadata);
  // Finds an argument by position first, then by keyword. For `update_wrapper(w, wrapped=f)`,
  // position 1 is past the single positional argument, so the keyword search yields f. A starred
  // argument at the position is passed over, as it stands for an unknown number of values.
  auto value_of = [&](size_t position, std::string_view keyword) -> std::optional<Type> {
    if (position < args.size() && !args[position].is_star()) {
      return args[position].value().infer(cx, arg_errors);
    }
    for (const CallKeyword &kw : keywords) {
      if (kw.arg && kw.arg->view() == keyword) return kw.value.infer(cx, arg_errors);
    }
    return std::nullopt;
  };
  // Stays empty when the argument is not found, and then the two functools branches below are
  // skipped.
  std::optional<Type> wrapped;
  if (k == FunctionKind::Kind::FunctoolsWraps) wrapped = value_of(0, "wrapped");
  if (k == FunctionKind::Kind::FunctoolsUpdateWrapper) wrapped = value_of(1, "wrapped");
  auto result = call_infer_dispatch(target, args, keywords, range, callee_range, arg_errors,
                                    call_errors, return_errors, context, hint, ctor_targs);
  if (wrapped && k == FunctionKind::Kind::FunctoolsWraps) {
    // `wraps(f)` returns a callable that is applied to the wrapper later, so the type of f travels
    // with the return type under `__wrapped__`.
    TypeMap kws;
    kws.insert(Name("__wrapped__"), *wrapped);
    result.second = KwCall(*md, std::move(kws), std::move(result.second)).to_type();
  } else if (factory) {
    TypeMap kws;
    for (const CallKeyword &kw : keywords) {
      // A `**mapping` argument has no name to be stored under and is left out.
      if (kw.arg) kws.insert(*kw.arg, kw.value.infer(cx, arg_errors));
    }
    result.second = KwCall(*md, std::move(kws), std::move(result.second)).to_type();
  } else if (wrapped && k == FunctionKind::Kind::FunctoolsUpdateWrapper) {
    if (std::optional<Type> wrapper = value_of(0, "wrapper")) {
      // update_wrapper returns its first argument, so that type replaces the declared return type.
      // If set_wrapped returns false, the dispatched result stands.
      if (set_wrapped(*wrapper, *wrapped)) result.second = std::move(*wrapper);
    }
  }
  return result;
}

// Chooses the inference for the target kind. Callers go through call_infer_with_callee_range,
// since a direct call would lose the steps based on metadata. The table comes from the signature
// and overload cases and is empty for the others.
std::pair<OverloadTable, Type> AnswersSolver::call_infer_dispatch(
    const CallTarget &target, std::span<const CallArg> args, std::span<const CallKeyword> keywords,
    py::TextRange range, std::optional<py::TextRange> callee_range,
    error::ErrorCollector &arg_errors, error::ErrorCollector &call_errors,
    error::ErrorCollector &return_errors, const ErrorContextFn *context,
    std::optional<torvane::HintRef> hint, TArgs *ctor_targs) {
  AnswersCallContext cx(*this);
  switch (target.kind) {
  case CallTarget::Kind::Callable:
    // A bare callable type has neither metadata nor a receiver, so its signature is matched
    // against the arguments as written.
    return call_infer_inner(target.callable->target, nullptr, target.callable->tparams,
                            std::nullopt, args, keywords, range, arg_errors, call_errors,
                            return_errors, context, hint, ctor_targs);
  case CallTarget::Kind::Function:
  case CallTarget::Kind::BoundMethod: {
    const TargetWithTParams<Function> &f = target.functions.front();
    if (f.target.metadata.flags.shape_transform) {
      not_built_yet(call_errors, range, "calls of shape-language functions");
    }
    return call_infer_inner(f.target.signature, &f.target.metadata, f.tparams, target.obj, args,
                            keywords, range, arg_errors, call_errors, return_errors, context, hint,
                            ctor_targs);
  }
  case CallTarget::Kind::FunctionOverload:
  case CallTarget::Kind::BoundMethodOverload: {
    std::vector<OverloadType> sigs;
    sigs.reserve(target.functions.size());
    for (const TargetWithTParams<Function> &f : target.functions) {
      // Each overload is converted together with its own type parameters; the metadata and the
      // receiver are common to the whole set.
      sigs.push_back(f.into_overload_type());
    }
    OverloadCallRequest r;
    r.overloads = sigs;
    r.metadata = &*target.overload_metadata;
    r.receiver = target.obj;
    r.args = args;
    r.keywords = keywords;
    r.range = range;
    r.arg_errors = &arg_errors;
    r.call_errors = &call_errors;
    r.return_errors = &return_errors;
    r.context = context;
    r.hint = hint;
    OverloadCallResult res = call_overloads(cx, r);
    return {std::move(res.table), std::move(res.ret)};
  }
  case CallTarget::Kind::Class: {
    Type ty = construct_class(*target.cls, target.constructor_kind, args, keywords, range,
                              arg_errors, call_errors, return_errors, context, hint);
    // Calling a value of type `type[T]` builds a T, not merely an instance of its bound. With T
    // bound to Base, a constructed Base or subclass of it is returned as T, and a result unrelated
    // to Base keeps its own type.
    if (target.via_tvar) {
      const Class &called = target.cls->cls();
      auto compatible = [&](const Type &t) {
        const ClassType *ct = t.get_if<TypeKind::ClassType>();
        if (ct == nullptr) ct = t.get_if<TypeKind::SelfType>();
        return ct != nullptr && has_superclass(ct->cls(), called);
      };
      bool ok = compatible(ty);
      if (const auto *u = ty.get_if<TypeKind::Union>()) {
        // A union qualifies only if each member does; one unrelated member keeps the whole result
        // as it was.
        ok = true;
        for (const Type &m : u->members) ok = ok && compatible(m);
      }
      if (ok) ty = target.via_tvar->to_type();
    }
    return {OverloadTable{}, std::move(ty)};
  }
  case CallTarget::Kind::TypedDict:
    not_built_yet(call_errors, range, "construction of TypedDict values");
    return {OverloadTable{}, Type::any_implicit()};
  case CallTarget::Kind::Union: {
    // The arguments are turned into typed ones once, before the loop, so that the members are
    // checked against the same types.
    CallWithTypes typed;
    std::vector<CallArg> targs = typed.vec_call_arg(args, cx, arg_errors);
    std::vector<CallKeyword> tkws = typed.vec_call_keyword(keywords, cx, arg_errors);
    std::vector<Type> results;
    for (const CallTarget &m : target.members) {
      // The callee could be any member at run time, so each must accept the call and reports to
      // the same collectors. Members returning int and str give `int | str`. The null last
      // argument keeps members from overwriting the caller's type arguments in turn.
      results.push_back(call_infer_with_callee_range(m, targs, tkws, range, callee_range,
                                                     arg_errors, call_errors, return_errors,
                                                     context, hint, nullptr)
                            .second);
    }
    return {OverloadTable{}, solver().unions(std::move(results), this)};
  }
  case CallTarget::Kind::Any:
    // There is no parameter to check these against, but they are inferred for the errors inside
    // them.
    for (const CallArg &a : args) (void)a.value().infer(cx, arg_errors);
    for (const CallKeyword &k : keywords) (void)k.value.infer(cx, arg_errors);
    return {OverloadTable{}, Type::any(target.any_style)};
  }
  return {OverloadTable{}, Type::any_implicit()};
}

// Builds the instance type from the class, with `__init__` serving to check the arguments and
// solve the type parameters. For `class Box[T]` with `__init__(self, x: T)`, an int argument
// solves T to int and the result is `Box[int]`.
Type AnswersSolver::construct_class(
    const ClassType &cls, ConstructorKind kind, std::span<const CallArg> args,
    std::span<const CallKeyword> keywords, py::TextRange range, error::ErrorCollector &arg_errors,
    error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
    const ErrorContextFn *context, std::optional<torvane::HintRef> hint) {
  AnswersCallContext cx(*this);
  // The class's own type parameters are solved from the constructor's arguments.
  TArgs targs = cls.targs();
  // Constructing through the type of Self has to give Self again, so that a subclass using an
  // inherited method gets its own type back. The same choice is repeated at the end for the solved
  // class.
  Type instance =
      kind == ConstructorKind::TypeOfSelf ? Type::make<TypeKind::SelfType>(cls) : cls.to_type();
  std::optional<Type> init = get_instance_attribute(cls, Name("__init__"));
  // With no `__init__` there is no signature to match. The arguments are inferred for their own
  // errors and the class keeps the type arguments it came with.
  if (!init) {
    for (const CallArg &a : args) (void)a.value().infer(cx, arg_errors);
    for (const CallKeyword &k : keywords) (void)k.value.infer(cx, arg_errors);
    return instance;
  }
  static const Name kInit("__init__");
  CallTarget target = resolve_call_target_or_error(*init, &kInit, range, call_errors, context);
  report_call_deprecation(target, range, call_errors, context);
  // targs is filled in by this call and is the only result used. `__init__` returns None, so its
  // return type says nothing about the instance.
  auto [table, ret] =
      call_infer_with_callee_range(target, args, keywords, range, std::nullopt, arg_errors,
                                   call_errors, return_errors, context, hint, &targs);
  (void)table;
  (void)ret;
  if (targs.size() == 0) return instance;
  std::vector<Type> solved(targs.args().begin(), targs.args().end());
  // A solved argument may still be a solver variable, which is expanded here to what the solver
  // knows. The list must keep the order and length of targs, because it is paired with the same
  // type parameters again below.
  for (Type &t : solved) solver().expand_mut(t);
  ClassType finished(cls.cls(), TArgs::make(targs.tparams(), std::move(solved)));
  return kind == ConstructorKind::TypeOfSelf ? Type::make<TypeKind::SelfType>(std::move(finished))
                                             : std::move(finished).to_type();
}

// Calls an arbitrary type without a call expression. Resolution and deprecation reports point at
// callee_range, the call itself at range. One collector takes all three kinds of error, since this
// caller does not weigh them apart.
std::pair<OverloadTable, Type> AnswersSolver::freeform_call_infer(
    const Type &callee, py::TextRange callee_range, py::TextRange range,
    std::span<const CallArg> args, std::span<const CallKeyword> keywords,
    std::optional<torvane::HintRef> hint, error::ErrorCollector &errors) {
  CallTarget target = resolve_call_target_or_error(callee, nullptr, callee_range, errors, nullptr);
  report_call_deprecation(target, callee_range, errors, nullptr);
  return call_infer_with_callee_range(target, args, keywords, range, callee_range, errors, errors,
                                      errors, nullptr, hint, nullptr);
}

// The getter must already carry its receiver, because no argument is passed for `self`.
Type AnswersSolver::call_property_getter(const Type &getter, py::TextRange range,
                                         error::ErrorCollector &errors) {
  CallTarget target = resolve_call_target_or_error(getter, nullptr, range, errors, nullptr);
  report_call_deprecation(target, range, errors, nullptr);
  return call_infer_with_callee_range(target, {}, {}, range, std::nullopt, errors, errors, errors,
                                      nullptr, std::nullopt, nullptr)
      .second;
}

// Looks the method up as an ordinary attribute access and calls whatever type that gives. The
// caller gets a type in every case and learns of failures only through errors.
Type AnswersSolver::call_method_or_error(const Type &receiver, const Name &method,
                                         py::TextRange range, std::span<const Type> args,
                                         error::ErrorCollector &errors) {
  Type attr = type_of_attr_get(receiver, method, range, errors);
  CallTarget target = resolve_call_target_or_error(attr, &method, range, errors, nullptr);
  report_call_deprecation(target, range, errors, nullptr);
  std::vector<CallArg> call_args;
  call_args.reserve(args.size());
  // The types are already known, so they are passed as typed values. They take the range of the
  // whole operation, as there is no argument expression to point at.
  for (const Type &t : args) call_args.push_back(CallArg::arg(CallValue::of_type(t, range)));
  return call_infer_with_callee_range(target, call_args, {}, range, std::nullopt, errors, errors,
                                      errors, nullptr, std::nullopt, nullptr)
      .second;
}

// nullopt means that the lookup gave no method and no call was made, which lets a caller try
// something else, such as a reflected operator. A call that was made but failed still returns a
// type, with its reports in errors.
std::optional<Type> AnswersSolver::call_magic_dunder_method(const Type &ty, const Name &dunder,
                                                            py::TextRange range,
                                                            std::span<const Type> args,
                                                            error::ErrorCollector &errors) {
  std::optional<Type> method = type_of_magic_dunder_attr(ty, dunder, range, errors);
  if (!method) return std::nullopt;
  CallTarget target = resolve_call_target_or_error(*method, &dunder, range, errors, nullptr);
  report_call_deprecation(target, range, errors, nullptr);
  std::vector<CallArg> call_args;
  call_args.reserve(args.size());
  for (const Type &t : args) call_args.push_back(CallArg::arg(CallValue::of_type(t, range)));
  return call_infer_with_callee_range(target, call_args, {}, range, std::nullopt, errors, errors,
                                      errors, nullptr, std::nullopt, nullptr)
      .second;
}

} // namespace torvane::alt
