// Running calls: a call target called with its arguments (a signature, with a retry under the
// contextual type for generic callees; an overload set; a class construction; each member of
// a union), call expressions, and the calls other analyses make without a call expression
// (named methods, magic methods, property getters, free-form callees).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/call_ops.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/call/overloads.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/dataclass.h"
#include "lib/alt/library/library_hooks.h"
#include "lib/alt/narrow/narrowing.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/types/class_answers.h"
#include "lib/solver/subset.h"
#include "types/boundary.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// A rejected member of an intersection: its type as shown, and its call errors.
struct RejectedMember {
  // `call_intersection` fills this with the member type behind a two-space indent, so each member
  // stands out as a detail line under the main error.
  std::string shown;
  std::vector<error::Error> call_errors;
};

// Recurses through `rejected` from index `i`, passing the builder on by move because each `with_`
// step consumes it and yields a new one. With two members the order is type 0, headers 0, type 1,
// headers 1. Callers start at 0, and an empty list gives the builder back unchanged.
error::ErrorBuilder with_rejected(error::ErrorBuilder b,
                                  const std::vector<RejectedMember> &rejected, size_t i) {
  if (i == rejected.size()) return b;
  return with_rejected(
      std::move(b).with_detail(rejected[i].shown).with_headers_of(rejected[i].call_errors),
      rejected, i + 1);
}

} // namespace

// Runs the signature once, or twice when a retry applies, and publishes one attempt only. Errors,
// solved constructor arguments, overload table and return type are all taken from that same
// attempt by `finish`, so a discarded attempt must not write to the caller's collectors or to
// `ctor_targs`.
std::pair<OverloadTable, Type> call_infer_inner(
    AnswersSolver &s, Callable signature, const FuncMetadata *metadata, const Arc<TParams> &tparams,
    std::optional<Type> receiver, std::span<const CallArg> args,
    std::span<const CallKeyword> keywords, py::TextRange range, error::ErrorCollector &arg_errors,
    error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
    const ErrorContextFn *context, std::optional<torvane::HintRef> hint, TArgs *ctor_targs) {
  SolvingContextQueries cx(s);
  // A null or empty type parameter list, or a missing hint, means a single attempt. That attempt
  // is made without the hint, so a hint given for a signature with no type parameters has no
  // effect in this function.
  const bool retry = tparams && tparams->size() > 0 && hint.has_value();
  // Without a retry the one attempt is always taken, so its call errors can be recorded into
  // `call_errors` as they come: nothing the call runs counts or takes the errors of the
  // collector its call errors go to, and its argument errors are still appended after them
  // (the order same-range errors keep when both collectors are one). The argument errors keep
  // their attempt, whose counts the call reads before and after an argument's inference. A
  // collector that records nothing (its attempt records the hard errors) or that other threads
  // add to keeps its attempt too.
  const bool call_errors_direct = !retry && call_errors.is_local() && call_errors.enabled();
  // A function linked to a shape function computes its result from the matched arguments.
  const ShapeTransform *shape_transform =
      metadata != nullptr ? metadata->flags.shape_transform.get() : nullptr;
  // Captures `receiver` and `range` by reference and may run in either attempt. This is why
  // `attempt` copies `receiver` into the request: moving it would leave this function reading a
  // moved-from value.
  auto run_shape = [&](const ShapeTransform &t, ShapeArguments arguments, Type &ret,
                       error::ErrorCollector &errors) {
    apply_shape_transform(s, t, std::move(arguments), receiver, range, errors, ret);
  };
  // Each request stores a pointer to this object, so it has to live in the function body, outside
  // `attempt`, and outlast both attempts.
  const ShapeFunctionRunner run_shape_function(run_shape);
  // One attempt into its own collectors, on its own copy of the constructor's type arguments;
  // the retry offers every hint alternative at once and unwraps what the first attempt solved.
  struct Attempt {
    // User-provided: on aggregate initialization GCC zero-fills the whole attempt first.
    Attempt(error::ErrorCollector &&arg, error::ErrorCollector &&call)
        : arg_errors(std::move(arg)), call_errors(std::move(call)) {}

    // Kept apart from the caller's collector so that the hard argument errors of two attempts can
    // be compared before either set is published.
    error::ErrorCollector arg_errors;
    // Empty (moved into nothing) when the call errors go straight to `call_errors`.
    error::ErrorCollector call_errors;
    // Holds a value only when the caller passed `ctor_targs`. The call solves this copy, and
    // `finish` writes it back for the attempt that is kept.
    std::optional<TArgs> targs;
    CallBoundaryResult result;
  };
  // Performs one complete `callable_infer` run. Without a retry it moves `signature` out, so in
  // that case it can be called once only; with a retry it copies the signature and the second run
  // still finds it intact.
  auto attempt = [&](const std::optional<torvane::HintRef> &with_hint,
                     const SmallSet<Quantified> *unwrap) {
    Attempt a(error::ErrorCollector::attempt_like(arg_errors),
              call_errors_direct ? error::ErrorCollector::local_like(call_errors)
                                 : error::ErrorCollector::attempt_like(call_errors));
    // The copy starts from the caller's arguments in both attempts. Sharing one object would let
    // the second attempt start from what the first had already replaced or solved.
    if (ctor_targs != nullptr) a.targs = *ctor_targs;
    CallableInferRequest r;
    // Only a retry runs a second attempt: the one attempt of a call without it takes the
    // signature over.
    if (retry) {
      r.signature = signature;
    } else {
      r.signature = std::move(signature);
    }
    r.metadata = metadata;
    r.tparams = tparams.get();
    r.receiver = receiver;
    r.args = args;
    r.keywords = keywords;
    r.range = range;
    // From here the request holds pointers into `a`: its collectors and its type arguments. They
    // are meant for the duration of `callable_infer`, which runs to its end before `a` is returned
    // and possibly moved.
    r.arg_errors = &a.arg_errors;
    r.call_errors = call_errors_direct ? &call_errors : &a.call_errors;
    r.context = context;
    r.hint = with_hint;
    r.unwrap_tparams = unwrap;
    r.ctor_targs = a.targs ? &*a.targs : nullptr;
    r.shape_transform = shape_transform;
    r.run_shape_function = &run_shape_function;
    a.result = callable_infer(cx, std::move(r));
    return a;
  };
  // Publishes the chosen attempt. Specialization and return-type errors are turned into
  // diagnostics here, after the choice, so they never influence which attempt wins. The attempt is
  // moved from and cannot be used afterwards.
  auto finish = [&](Attempt &chosen) -> std::pair<OverloadTable, Type> {
    // In direct mode the errors are already in `call_errors` and the attempt's own collector has
    // received nothing, so there is nothing to append.
    if (!call_errors_direct) call_errors.extend(std::move(chosen.call_errors));
    arg_errors.extend(std::move(chosen.arg_errors));
    if (ctor_targs != nullptr && chosen.targs) *ctor_targs = std::move(*chosen.targs);
    add_specialization_errors(cx, chosen.result.specialization_errors, range, call_errors, context);
    add_return_type_resolution_errors(chosen.result.return_errors, range, return_errors, context);
    return {std::move(chosen.result.table), std::move(chosen.result.ret)};
  };
  // The first attempt never sees the hint. The second is a plain local, not an optional one: an
  // empty optional of a record this large is zeroed whole on every call.
  Attempt first = attempt(std::nullopt, nullptr);
  // `!retry` has to be tested first: in direct mode the attempt's own `call_errors` stays empty
  // and says nothing about success. When a retry was possible but the plain attempt already has a
  // hard call error, the hint is not tried and those errors are what the user sees.
  if (!retry || first.call_errors.has_hard()) return finish(first);
  // `first` must stay alive and unfinished here, since the second attempt reads its `quantified`
  // set through a pointer and `first` may still be the one published.
  Attempt second = attempt(hint, &first.result.quantified);
  // The hinted attempt wins a tie. If the first has one hard argument error and the second also
  // has one, the second is kept; if the second has two, or any hard call error, the hint made
  // things worse and the first is kept.
  if (second.call_errors.has_hard() || second.arg_errors.len_hard() > first.arg_errors.len_hard()) {
    return finish(first);
  }
  return finish(second);
}

// Wraps `call_infer_dispatch` with the work that depends on the callee's function metadata: the
// abstract-method check before the call, and the rewriting of decorator results after it. The
// dispatcher calls back into this function for each member of a union or intersection, so members
// get the same treatment as a direct callee.
std::pair<OverloadTable, Type>
call_infer_with_callee_range(AnswersSolver &s, const CallTarget &target,
                             std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                             py::TextRange range, std::optional<py::TextRange> callee_range,
                             error::ErrorCollector &arg_errors, error::ErrorCollector &call_errors,
                             error::ErrorCollector &return_errors, const ErrorContextFn *context,
                             std::optional<torvane::HintRef> hint, TArgs *ctor_targs) {
  SolvingContextQueries cx(s);
  const FuncMetadata *md = target.function_metadata();
  // Without function metadata there is no abstract flag or decorator kind to look at, so only the
  // dispatch and the shape step remain.
  if (md == nullptr) {
    auto result = call_infer_dispatch(s, target, args, keywords, range, callee_range, arg_errors,
                                      call_errors, return_errors, context, hint, ctor_targs);
    // A finished result of a registered shaped-array class carries its shape.
    reproject_tuple_carrier_shape(s, result.second);
    return result;
  }
  // A trivial abstract method called on a class object, through `super()`, or on an instance
  // of a final class, none of which can supply an implementation.
  const FuncFlags &flags = md->flags;
  const bool bound = target.kind == CallTarget::Kind::BoundMethod ||
                     target.kind == CallTarget::Kind::BoundMethodOverload;
  // Looks through one `Type` wrapper, so both an instance of a final class and the class object
  // `type[C]` qualify. Anything that is neither a class type nor a `Self` type gives false, as do
  // missing metadata and protocols.
  auto of_final_class = [&](const Type &obj) {
    const Type &inner = obj.is(TypeKind::Type) ? obj.wrapped() : obj;
    std::optional<Class> cls;
    if (const auto *ct = inner.get_if<TypeKind::ClassType>()) cls = ct->cls();
    if (const auto *st = inner.get_if<TypeKind::SelfType>()) cls = st->cls();
    if (!cls) return false;
    std::shared_ptr<const ClassMetadata> cmd = cx.get_metadata_for_class(*cls);
    return cmd != nullptr && cmd->is_final && !cmd->is_protocol();
  };
  // Each condition narrows the check to bodies that do nothing useful. Stub files write `...` for
  // ordinary methods too, so a trivial body counts only in an executable module. The error does
  // not stop the call: dispatch still runs and supplies the return type.
  if (bound && flags.is_abstract_method && flags.module_style == ModuleStyle::Executable &&
      (flags.body_kind == BodyKind::RaiseNotImplementedError ||
       flags.body_kind == BodyKind::Ellipsis || flags.body_kind == BodyKind::Trivial) &&
      (target.obj->is(TypeKind::ClassDef) || target.obj->is(TypeKind::SuperInstance) ||
       of_final_class(*target.obj))) {
    with_error_context(arg_errors.builder(range, ErrorKind::AbstractMethodCall,
                                          fmt::format("Cannot call abstract method `{}`",
                                                      md->kind.format(s.module().name()))),
                       context)
        .emit();
  }
  // What a decorator factory or `functools.wraps` call keeps of its arguments.
  const FunctionKind::Kind k = md->kind.kind();
  // For these callees the result is wrapped in a `KwCall` further down, which keeps the keyword
  // argument types next to the returned type.
  const bool factory = k == FunctionKind::Kind::Dataclass ||
                       k == FunctionKind::Kind::DataclassTransform ||
                       k == FunctionKind::Kind::SingleDispatchRegister ||
                       is_library_decorator_factory(k) || k == FunctionKind::Kind::UsesShapeDsl ||
                       static_cast<bool>(flags.dataclass_transform_metadata);
  // Finds an argument as Python would bind it: by position first, then by keyword name. A starred
  // argument at that position has no single type to read, so the keywords are searched instead.
  // Gives nothing when neither form is present.
  auto value_of = [&](size_t position, std::string_view keyword) -> std::optional<Type> {
    if (position < args.size() && !args[position].is_star()) {
      return args[position].value().infer(cx, arg_errors);
    }
    for (const CallKeyword &kw : keywords) {
      if (kw.arg && kw.arg->view() == keyword) return kw.value.infer(cx, arg_errors);
    }
    return std::nullopt;
  };
  std::optional<Type> wrapped;
  // The wrapped function is the first parameter of `functools.wraps(wrapped, ...)` but the second
  // of `functools.update_wrapper(wrapper, wrapped, ...)`, hence position 0 here and 1 below.
  if (k == FunctionKind::Kind::FunctoolsWraps) wrapped = value_of(0, "wrapped");
  if (k == FunctionKind::Kind::FunctoolsUpdateWrapper) wrapped = value_of(1, "wrapped");
  auto result = call_infer_dispatch(s, target, args, keywords, range, callee_range, arg_errors,
                                    call_errors, return_errors, context, hint, ctor_targs);
  reproject_tuple_carrier_shape(s, result.second);
  if (wrapped && k == FunctionKind::Kind::FunctoolsWraps) {
    // `wraps` returns a decorator that has not yet seen the wrapper, so the wrapped type travels
    // with the result under the key `__wrapped__`.
    TypeMap kws;
    kws.insert(Name("__wrapped__"), *wrapped);
    result.second = KwCall(*md, std::move(kws), std::move(result.second)).to_type();
  } else if (factory) {
    // `dataclass(C)` called as a function turns C into a dataclass as the decorator would.
    if (k == FunctionKind::Kind::Dataclass) {
      // The result can be the class definition itself or a `Type` around a class type. For any
      // other result, such as the decorator returned by `dataclass(frozen=True)`, `cls` stays
      // empty and the target check is skipped.
      std::optional<Class> cls;
      if (result.second.is(TypeKind::ClassDef)) {
        cls = Class(result.second.shared_record<TypeKind::ClassDef>());
      } else if (result.second.is(TypeKind::Type) &&
                 result.second.wrapped().is(TypeKind::ClassType)) {
        cls = result.second.wrapped().get<TypeKind::ClassType>().cls();
      }
      if (cls) {
        if (std::shared_ptr<const ClassMetadata> cmd = cx.get_metadata_for_class(*cls)) {
          report_forbidden_dataclass_target(cls->name(), cmd->is_protocol(), cmd->is_enum(),
                                            cmd->is_typed_dict(), cmd->is_named_tuple(), range,
                                            arg_errors);
        }
      }
    }
    TypeMap kws;
    for (const CallKeyword &kw : keywords) {
      // A `**mapping` argument has no name to store its type under and is left out. For
      // `dataclass(frozen=True, **opts)` the map holds only `frozen`.
      if (kw.arg) kws.insert(*kw.arg, kw.value.infer(cx, arg_errors));
    }
    result.second = KwCall(*md, std::move(kws), std::move(result.second)).to_type();
  } else if (wrapped && k == FunctionKind::Kind::FunctoolsUpdateWrapper) {
    // `update_wrapper` returns its first argument at run time, so on success the result becomes
    // the wrapper's own type with the wrapped type attached. If the wrapper argument is not found
    // or `set_wrapped` refuses the type, the dispatched result stands.
    if (std::optional<Type> wrapper = value_of(0, "wrapper")) {
      if (set_wrapped(*wrapper, *wrapped)) result.second = std::move(*wrapper);
    }
  }
  return result;
}

// Each member of an intersection is tried speculatively; only members that accept the call
// count.
static std::pair<OverloadTable, Type>
call_intersection(AnswersSolver &s, const CallTarget &target, std::span<const CallArg> args,
                  std::span<const CallKeyword> keywords, py::TextRange range,
                  std::optional<py::TextRange> callee_range, error::ErrorCollector &arg_errors,
                  error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
                  const ErrorContextFn *context, std::optional<torvane::HintRef> hint,
                  TArgs *ctor_targs) {
  // The members are called on a copy that remembers the calculation stack, so that an argument
  // whose type comes from its parameter (a comprehension) is inferred by each member's call
  // against that member's own parameter type.
  AnswersSolver is = s.for_intersection_arguments();
  SolvingContextQueries cx(is);
  CallWithTypes typed;
  // Arguments whose type does not depend on a parameter are inferred once here, into the caller's
  // `arg_errors`. The member trials and the later re-run then reuse the known types instead of
  // inferring and reporting them again.
  std::vector<CallArg> targs = typed.vec_call_arg(args, cx, arg_errors);
  std::vector<CallKeyword> tkws = typed.vec_call_keyword(keywords, cx, arg_errors);
  const std::vector<Type> &member_types = target.rare->member_types;
  const std::vector<std::vector<Type>> &member_witnesses = target.rare->member_witnesses;
  // Collects the types through which a trial call could solve a variable: members, witnesses,
  // known arguments, hint and lambda parameters. The snapshot taken before each trial covers the
  // variables reachable from this list, so a source left out could carry one member's solutions
  // into the next trial.
  std::vector<Type> gathered = member_types;
  for (const std::vector<Type> &ws : member_witnesses) {
    gathered.insert(gathered.end(), ws.begin(), ws.end());
  }
  // Arguments kept as expressions (lambdas, displays) are inferred by each member's call
  // against its own parameter types, never here.
  for (const CallArg &a : targs) {
    if (const Type *t = a.value().known_type()) gathered.push_back(*t);
  }
  for (const CallKeyword &k : tkws) {
    if (const Type *t = k.value.known_type()) gathered.push_back(*t);
  }
  if (hint) gathered.insert(gathered.end(), hint->begin(), hint->end());
  LambdaFrames &lambdas = s.thread_state().lambda_frames();
  for (const auto &[param, ty] : lambdas.snapshot_lambda_param_types()) gathered.push_back(ty);
  SolvingContextQueries ncx(s);
  ::torvane::narrow::Narrowing nw(ncx);
  // What member `j` constructs is also each `T` (or `Self`) that vouched for its class.
  auto with_witnesses = [&](size_t j, Type t) {
    const CallTarget &m = target.members[j];
    // Witnesses apply to constructed classes only; other targets, and classes nobody vouched for,
    // pass through unchanged.
    if (m.kind != CallTarget::Kind::Class || member_witnesses[j].empty()) return t;
    const Class &c = m.cls->cls();
    // A constructor need not return an instance of its class, as `__new__` may return something
    // else. The witnesses are added only if the result is the class or a subclass, or is a union
    // that counts as a compatible constructor result.
    bool made_here = false;
    if (const auto *ct = t.get_if<TypeKind::ClassType>()) {
      made_here = s.queries().has_superclass(ct->cls(), c);
    } else if (const auto *st = t.get_if<TypeKind::SelfType>()) {
      made_here = s.queries().has_superclass(st->cls(), c);
    } else if (t.is(TypeKind::Union)) {
      made_here = is_compatible_constructor_return(s, t, c);
    }
    if (!made_here) return t;
    std::vector<Type> parts{std::move(t)};
    parts.insert(parts.end(), member_witnesses[j].begin(), member_witnesses[j].end());
    return nw.intersect_guarantees(std::move(parts));
  };
  // A member's return type, each overload-table row's answers applied in turn.
  auto member_ret = [&](size_t j, std::pair<OverloadTable, Type> res) {
    // Expansion has to happen inside the callback, while the row's answers are in force, and
    // before the trial's variables are restored. Otherwise the type would still mention variables
    // whose solutions are gone.
    std::vector<Type> per_row = s.solver().per_row(res.first.rows, [&] {
      Type t = res.second;
      s.solver().expand_mut(t);
      return with_witnesses(j, std::move(t));
    });
    std::optional<Type> combined = combine_overload_results(std::move(per_row), s.solver().heap());
    TORVANE_CHECK(combined.has_value(), "an applicable call has at least one result");
    return std::move(*combined);
  };
  // The record of one trial call. Its errors stay here until it is known whether the member
  // accepts the call and how many others do, because that decides which of them reach the caller.
  struct Member {
    // Position in `target.members`, and equally in `member_types` and `member_witnesses`, which
    // run in parallel. It is stored because positions in `accepted` and `rejected` no longer match
    // those lists.
    size_t index;
    Type ret;
    error::ErrorCollector arg_errors;
    error::ErrorCollector call_errors;
    error::ErrorCollector return_errors;
    // The lambda parameter types this member's call inferred.
    std::vector<std::pair<QualifiedLambdaParam, Type>> lambda_types;
  };
  std::vector<Member> accepted;
  std::vector<Member> rejected;
  for (size_t i = 0; i < target.members.size(); ++i) {
    // Each trial starts from the same lambda parameter types. The copy is used twice: to tell
    // which types this member's call changed, and to put the old state back.
    const SmallMap<QualifiedLambdaParam, Type> lambdas_before =
        lambdas.snapshot_lambda_param_types();
    LambdaFrames::LambdaBindingContext frame = lambdas.push_frame({});
    VarSnapshot snapshot = s.solver().snapshot_reachable_vars(gathered);
    // A rejected member's call errors are read back as the details of the error that no
    // member accepts the call.
    Member m{i, Type::any_implicit(), error::ErrorCollector::attempt_like(arg_errors),
             error::ErrorCollector::folded_attempt_like(call_errors, ErrorKind::NoMatchingOverload),
             error::ErrorCollector::attempt_like(return_errors)};
    // A trial must not solve the caller's type arguments, as the member may be rejected or may not
    // be the best. The real `ctor_targs` is passed only to the re-run of the chosen member.
    std::optional<TArgs> ctor_copy;
    if (ctor_targs != nullptr) ctor_copy = *ctor_targs;
    auto res = call_infer_with_callee_range(is, target.members[i], targs, tkws, range, callee_range,
                                            m.arg_errors, m.call_errors, m.return_errors, context,
                                            hint, ctor_copy ? &*ctor_copy : nullptr);
    // Hard call errors alone reject a member. Hard argument errors leave it accepted and serve
    // later to rank it against the others.
    const bool ok = !m.call_errors.has_hard();
    if (ok) {
      m.ret = member_ret(i, std::move(res));
      for (const auto &[param, ty] : lambdas.snapshot_lambda_param_types()) {
        // Keeps only what this trial added or changed. If `x` was `int` before, and afterwards `x`
        // is `int` and `y` is `str`, only `y` is recorded.
        const Type *earlier = lambdas_before.get(param);
        if (earlier != nullptr && *earlier == ty) continue;
        Type t = ty;
        s.solver().expand_mut(t);
        m.lambda_types.emplace_back(param, std::move(t));
      }
    }
    // The return type and lambda types were expanded above, so undoing the solutions cannot affect
    // them. Restoring any earlier would lose what the trial found; not restoring would let this
    // member's solutions constrain the next one.
    s.solver().restore_vars(std::move(snapshot));
    lambdas.restore_lambda_param_types(lambdas_before);
    lambdas.invalidate_lambda_binding_context(std::nullopt);
    (ok ? accepted : rejected).push_back(std::move(m));
  }
  // With no accepted member there is one `NoMatchingOverload` error for the whole call, with each
  // member's call errors folded in as details. Argument and return errors are passed on as they
  // are, and the error type is returned.
  if (accepted.empty()) {
    std::vector<RejectedMember> shown;
    for (Member &m : rejected) {
      shown.push_back(
          RejectedMember{fmt::format("  {}", s.solver().for_display(member_types[m.index])),
                         m.call_errors.take_errors()});
      arg_errors.extend(std::move(m.arg_errors));
      return_errors.extend(std::move(m.return_errors));
    }
    with_error_context(
        with_rejected(call_errors.builder(range, ErrorKind::NoMatchingOverload,
                                          "No intersection member accepts this call"),
                      shown, 0),
        context)
        .emit();
    return {OverloadTable{}, Type::any_error()};
  }
  // The best member has the fewest hard argument errors; the earlier one wins a tie.
  size_t best = 0;
  for (size_t j = 1; j < accepted.size(); ++j) {
    // The strict comparison keeps the earlier member on a tie: with hard error counts 2, 0, 0 the
    // best is index 1.
    if (accepted[j].arg_errors.len_hard() < accepted[best].arg_errors.len_hard()) best = j;
  }
  const py::TextRange deprecation_range = callee_range ? *callee_range : range;
  if (accepted.size() == 1) {
    const CallTarget &chosen = target.members[accepted[best].index];
    report_call_deprecation(s, chosen, deprecation_range, arg_errors, context);
    // The trial's solutions were rolled back, so the sole accepted member is called again on the
    // real solver, with the caller's collectors and `ctor_targs`. The errors its trial collected
    // are not published, which keeps them from appearing twice.
    auto res = call_infer_with_callee_range(s, chosen, targs, tkws, range, callee_range, arg_errors,
                                            call_errors, return_errors, context, hint, ctor_targs);
    if (member_witnesses[accepted[best].index].empty()) return res;
    // The table is copied before `res` is moved into `member_ret`, which consumes the whole pair.
    OverloadTable table = res.first;
    Type ret = member_ret(accepted[best].index, std::move(res));
    return {std::move(table), std::move(ret)};
  }
  // Several members accept the call: the best one's solutions stay, every accepted member's
  // result is guaranteed, and their call errors (soft ones only) are all shown.
  {
    // This re-run is made for its lasting solutions and its return type. Its errors are discarded
    // because the ones gathered in the trial are published in the loop below.
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    accepted[best].ret =
        member_ret(accepted[best].index,
                   call_infer_with_callee_range(s, target.members[accepted[best].index], targs,
                                                tkws, range, callee_range, dropped, dropped,
                                                dropped, context, hint, ctor_targs));
  }
  std::vector<Type> rets;
  // A lambda parameter gets every type the members as good as the best one gave it.
  SmallMap<QualifiedLambdaParam, std::vector<Type>> lambda_types;
  // Read before the loop, because publishing the best member's errors moves them out of its
  // collector. For the same reason `as_good` is computed ahead of that move.
  const size_t best_hard = accepted[best].arg_errors.len_hard();
  for (size_t j = 0; j < accepted.size(); ++j) {
    Member &m = accepted[j];
    report_call_deprecation(s, target.members[m.index], deprecation_range, arg_errors, context);
    rets.push_back(m.ret);
    const bool as_good = m.arg_errors.len_hard() == best_hard;
    // Argument errors come from the best member alone, since repeating them for each accepted
    // member would report one argument several times.
    if (j == best) arg_errors.extend(std::move(m.arg_errors));
    call_errors.extend(std::move(m.call_errors));
    return_errors.extend(std::move(m.return_errors));
    if (!as_good) continue;
    for (auto &[param, ty] : m.lambda_types) {
      // Types are gathered first and joined after the loop. If two equally good members give a
      // lambda's `x` the types `int` and `str`, `x` ends up as `int | str`; a member with more
      // hard argument errors has no say.
      if (std::vector<Type> *seen = lambda_types.get_mut(param)) {
        seen->push_back(std::move(ty));
      } else {
        lambda_types.insert(param, std::vector<Type>{std::move(ty)});
      }
    }
  }
  for (auto &[param, types] : lambda_types) {
    lambdas.set_lambda_param_type(param, s.solver().unions(std::move(types), &s.queries()));
  }
  // The overload rows were already folded into each member's return type by `member_ret`, so the
  // table handed back is empty.
  return {OverloadTable{}, nw.intersect_guarantees(std::move(rets))};
}

// Chooses how to run the call from the target's kind. The signature and overload kinds can return
// a filled overload table; construction, unions and `Any` return an empty one, their result being
// a finished type.
std::pair<OverloadTable, Type>
call_infer_dispatch(AnswersSolver &s, const CallTarget &target, std::span<const CallArg> args,
                    std::span<const CallKeyword> keywords, py::TextRange range,
                    std::optional<py::TextRange> callee_range, error::ErrorCollector &arg_errors,
                    error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
                    const ErrorContextFn *context, std::optional<torvane::HintRef> hint,
                    TArgs *ctor_targs) {
  SolvingContextQueries cx(s);
  switch (target.kind) {
  case CallTarget::Kind::Callable:
    // A plain callable type carries neither function metadata nor a receiver, so no shape function
    // can apply.
    return call_infer_inner(s, target.callable->target, nullptr, target.callable->tparams,
                            std::nullopt, args, keywords, range, arg_errors, call_errors,
                            return_errors, context, hint, ctor_targs);
  case CallTarget::Kind::Function:
  case CallTarget::Kind::BoundMethod: {
    const FunctionTarget &f = target.function;
    const Function &fn = *f.function;
    return call_infer_inner(s, fn.signature, fn.metadata.get(), f.tparams, target.obj, args,
                            keywords, range, arg_errors, call_errors, return_errors, context, hint,
                            ctor_targs);
  }
  case CallTarget::Kind::FunctionOverload:
  case CallTarget::Kind::BoundMethodOverload: {
    std::span<const OverloadType> sigs = target.overload_signatures;
    OverloadCallRequest r;
    r.overloads = sigs;
    r.metadata = target.overload_metadata;
    r.receiver = target.obj;
    r.args = args;
    r.keywords = keywords;
    r.range = range;
    r.arg_errors = &arg_errors;
    r.call_errors = &call_errors;
    r.return_errors = &return_errors;
    r.context = context;
    r.hint = hint;
    r.ctor_targs = ctor_targs;
    // The lambda and its wrapper are named locals because the request keeps a pointer to the
    // wrapper, which `call_overloads` uses while it tries the signatures.
    auto run_shape = [&](const ShapeTransform &t, ShapeArguments arguments, Type &ret,
                         error::ErrorCollector &errors) {
      apply_shape_transform(s, t, std::move(arguments), target.obj, range, errors, ret);
    };
    const ShapeFunctionRunner run_shape_function(run_shape);
    r.run_shape_function = &run_shape_function;
    OverloadCallResult res = call_overloads(cx, r);
    // Building the trace copies every signature, so it is done only when something is recording.
    if (s.thread_state().has_full_trace_sink()) {
      // The editor shows every overload of the call and marks the one chosen (or closest).
      std::vector<OverloadTrace> all;
      all.reserve(sigs.size());
      for (const OverloadType &o : sigs) {
        all.push_back(OverloadTrace{o.func().signature, o.tparams() != nullptr
                                                            ? std::optional(*o.tparams())
                                                            : std::nullopt});
      }
      // `res.index` counts positions in `sigs`, so `all` must keep that order. The entry is copied
      // out before `all` is moved into the record; `res.matched` tells whether it was chosen or is
      // merely the closest.
      OverloadTrace closest = all[res.index];
      s.thread_state().record_resolved_trace(
          range, OverloadedCallee::candidates(std::move(all), std::move(closest), res.matched));
    }
    return {std::move(res.table), std::move(res.ret)};
  }
  case CallTarget::Kind::Class: {
    // A returned type ends the call without running a constructor. Problems that are only
    // reported, such as abstract members, return nothing, and construction goes on to give a
    // usable type.
    if (std::optional<Type> refused =
            check_instantiation(s, *target.cls, target.constructor_kind, args, range, arg_errors,
                                call_errors, context)) {
      return {OverloadTable{}, std::move(*refused)};
    }
    if (callee_range) record_constructor_definition_index(s, *target.cls, *callee_range);
    Type ty = construct_class(s, *target.cls, target.constructor_kind, args, keywords, range,
                              arg_errors, call_errors, return_errors, context, hint);
    // `T(...)` for a type variable bounded by the class makes a `T` when the class does.
    const Quantified *via_tvar = target.via_tvar();
    // The check keeps `T` from replacing an unrelated type: when the constructor returns something
    // that is not compatible with the class, that type is kept.
    if (via_tvar != nullptr && is_compatible_constructor_return(s, ty, target.cls->cls())) {
      ty = via_tvar->to_type();
    }
    return {OverloadTable{}, std::move(ty)};
  }
  case CallTarget::Kind::TypedDict:
    return {OverloadTable{},
            construct_typed_dict(s, *target.rare->typed_dict, args, keywords, range, arg_errors,
                                 call_errors, return_errors, context, hint)};
  case CallTarget::Kind::Union: {
    // The callee may be any member at run time, so every member must accept the call: unlike in an
    // intersection, each one reports straight into the caller's collectors. Arguments are typed
    // once up front so that shared ones are not inferred anew per member.
    CallWithTypes typed;
    std::vector<CallArg> targs = typed.vec_call_arg(args, cx, arg_errors);
    std::vector<CallKeyword> tkws = typed.vec_call_keyword(keywords, cx, arg_errors);
    std::vector<Type> results;
    for (const CallTarget &m : target.members) {
      results.push_back(call_infer_with_callee_range(s, m, targs, tkws, range, callee_range,
                                                     arg_errors, call_errors, return_errors,
                                                     context, hint, nullptr)
                            .second);
    }
    return {OverloadTable{}, s.solver().unions(std::move(results), &s.queries())};
  }
  case CallTarget::Kind::Intersect:
    return call_intersection(s, target, args, keywords, range, callee_range, arg_errors,
                             call_errors, return_errors, context, hint, ctor_targs);
  case CallTarget::Kind::Any:
    // The inferred types are dropped, but inference still has to run so that mistakes inside the
    // arguments are reported even though the callee accepts anything.
    for (const CallArg &a : args) (void)a.value().infer(cx, arg_errors);
    for (const CallKeyword &k : keywords) (void)k.value.infer(cx, arg_errors);
    return {OverloadTable{}, Type::any(target.any_style)};
  }
  return {OverloadTable{}, Type::any_implicit()};
}

// Reports at most one problem, testing for a protocol first, then for unimplemented abstract
// members, then for direct use of `ABC` or `ABCMeta`. It returns nothing, so callers carry on with
// the construction.
void check_abstract_instantiation(AnswersSolver &s, const Class &c, py::TextRange range,
                                  error::ErrorCollector &errors, const ErrorContextFn *context,
                                  bool quote_members) {
  const std::shared_ptr<const ClassMetadata> md = class_metadata(s, c);
  if (md->is_protocol()) {
    with_error_context(
        errors.builder(range, ErrorKind::BadInstantiation,
                       fmt::format("Cannot instantiate `{}` because it is a protocol", c.name())),
        context)
        .emit();
    return;
  }
  // Calling a `NewType` hands its argument back at run time and builds no object, so the abstract
  // checks do not apply.
  if (md->is_new_type) return;
  const AbstractClassMembers *abstract =
      SolvingContextQueries(s).class_answer<binding::Family::KeyAbstractClassCheck>(c);
  // A missing answer is treated like an empty list, and the check falls through to the direct
  // `ABC` test.
  if (abstract != nullptr && !abstract->unimplemented_abstract_methods.empty()) {
    std::string names;
    for (const Name &n : abstract->unimplemented_abstract_methods) {
      if (!names.empty()) names += ", ";
      // For members `a` and `b` the list reads "`a`, `b`" when quoted and "a, b" otherwise.
      names += quote_members ? fmt::format("`{}`", n.view()) : std::string(n.view());
    }
    with_error_context(
        errors.builder(range, ErrorKind::BadInstantiation,
                       fmt::format("Cannot instantiate `{}` because the following members are "
                                   "abstract: {}",
                                   c.name(), names)),
        context)
        .emit();
    return;
  }
  // Reached only when no member is left abstract. Python itself allows creating such a class, so
  // this has its own error kind rather than `BadInstantiation`. Only immediate bases count: a
  // concrete subclass of a class that extends `ABC` is not reported through its bases.
  const bool direct_abc =
      std::any_of(md->bases.begin(), md->bases.end(),
                  [](const Class &b) { return b.has_known_class(KnownClass::Abc_ABC); }) ||
      (md->metaclass && md->metaclass->is_explicitly_abstract);
  if (direct_abc) {
    with_error_context(errors.builder(range, ErrorKind::DirectAbstractBaseInstantiation,
                                      fmt::format("Cannot instantiate `{}` because it directly "
                                                  "extends `ABC` or uses `ABCMeta`",
                                                  c.name())),
                       context)
        .emit();
  }
}

// Checks made before a constructor runs. A returned type means the construction must be skipped,
// which happens for `Any` alone; an empty result means go on, even if errors were reported.
std::optional<Type> check_instantiation(AnswersSolver &s, const ClassType &cls,
                                        ConstructorKind kind, std::span<const CallArg> args,
                                        py::TextRange range, error::ErrorCollector &arg_errors,
                                        error::ErrorCollector &call_errors,
                                        const ErrorContextFn *context) {
  SolvingContextQueries cx(s);
  const Class &c = cls.cls();
  if (c.has_known_class(KnownClass::Typing_Any)) {
    with_error_context(call_errors.builder(range, ErrorKind::BadInstantiation,
                                           fmt::format("`{}` cannot be instantiated", c.name())),
                       context)
        .emit();
    return Type::any_error();
  }
  // A class reached as a `type[C]` value may stand for a concrete subclass, so abstractness is
  // checked only when the class is named directly.
  if (kind == ConstructorKind::BareClassName) {
    check_abstract_instantiation(s, c, range, call_errors, context, /*quote_members=*/false);
  }
  // A starred first argument has no single type to examine, so the conversion checks below are
  // skipped for it and for a call without arguments.
  const bool first_plain = !args.empty() && !args[0].is_star();
  if (first_plain && c.has_known_class(KnownClass::Builtins_bool)) {
    check_dunder_bool_is_callable_inner(s, args[0].value().infer(cx, arg_errors), args[0].range(),
                                        arg_errors, [](const Type &) {});
  }
  if (first_plain && (c.has_known_class(KnownClass::Builtins_bool) ||
                      c.has_known_class(KnownClass::Builtins_bytes) ||
                      c.has_known_class(KnownClass::Builtins_int) ||
                      c.has_known_class(KnownClass::Builtins_str))) {
    const Type arg = args[0].value().infer(cx, arg_errors);
    // Requires the very same type, not a subtype: `int(flag)` with a `bool` does convert and is
    // not reported. `Any` is excluded because nothing is known about the value.
    if (!arg.is(TypeKind::Any) && arg == cls.to_type()) {
      arg_errors
          .report(range, ErrorKind::UnnecessaryTypeConversion,
                  "Unnecessary `{}()` call; argument is already of type `{}`", c.name(), arg)
          .emit();
    }
  }
  return std::nullopt;
}

// Calls a callee given only as a type. Call, argument and return errors share one collector, and
// the overload table is returned as well, so the caller can still apply the answers of its rows.
std::pair<OverloadTable, Type>
freeform_call_infer(AnswersSolver &s, const Type &callee, py::TextRange callee_range,
                    py::TextRange range, std::span<const CallArg> args,
                    std::span<const CallKeyword> keywords, std::optional<torvane::HintRef> hint,
                    error::ErrorCollector &errors, bool report_deprecation) {
  const CallTargetLookup target_lookup =
      resolve_call_target_or_error(s, callee, nullptr, callee_range, errors, nullptr);
  // `target` refers to what the lookup holds, so `target_lookup` stays a named local until the
  // call is finished.
  const CallTarget &target = *target_lookup.target;
  if (report_deprecation) report_call_deprecation(s, target, callee_range, errors, nullptr);
  return call_infer_with_callee_range(s, target, args, keywords, range, callee_range, errors,
                                      errors, errors, nullptr, hint, nullptr);
}

Type call_with_args(AnswersSolver &s, const Type &callee, const Name *method, py::TextRange range,
                    std::optional<py::TextRange> callee_range, std::span<const CallArg> args,
                    std::span<const CallKeyword> keywords, std::optional<torvane::HintRef> hint,
                    error::ErrorCollector &errors) {
  // The fallback is for error positions only. The original optional is what the call receives, so
  // without a real callee range no constructor definition is recorded for the whole call's range.
  const py::TextRange report_range = callee_range ? *callee_range : range;
  const CallTargetLookup target_lookup =
      resolve_call_target_or_error(s, callee, method, report_range, errors, nullptr);
  const CallTarget &target = *target_lookup.target;
  report_call_deprecation(s, target, report_range, errors, nullptr);
  return call_infer_with_callee_range(s, target, args, keywords, range, callee_range, errors,
                                      errors, errors, nullptr, hint, nullptr)
      .second;
}

// Reading a property passes no arguments and no hint, so the receiver must already be bound into
// `getter`.
Type call_property_getter(AnswersSolver &s, const Type &getter, py::TextRange range,
                          error::ErrorCollector &errors) {
  const CallTargetLookup target_lookup =
      resolve_call_target_or_error(s, getter, nullptr, range, errors, nullptr);
  const CallTarget &target = *target_lookup.target;
  report_call_deprecation(s, target, range, errors, nullptr);
  return call_infer_with_callee_range(s, target, {}, {}, range, std::nullopt, errors, errors,
                                      errors, nullptr, std::nullopt, nullptr)
      .second;
}

void trace_method_callee(AnswersSolver &s, const Type &method, py::TextRange range) {
  // A call at no place of the text (one the checker makes of its own) shows nowhere.
  if (range.is_empty() || !s.thread_state().has_full_trace_sink()) return;
  // Gives nothing for a method type that has no trace to show, and then nothing is recorded.
  if (std::optional<OverloadTrace> t = method_callee_trace(method)) {
    s.thread_state().record_resolved_trace(range, OverloadedCallee::resolved(std::move(*t)));
  }
}

// Looks the method up as an ordinary attribute and calls it with already known argument types.
// Errors from the lookup and from the call both go to `errors`, and a type is returned in either
// case.
Type call_method_or_error(AnswersSolver &s, const Type &receiver, const Name &method,
                          py::TextRange range, std::span<const Type> args,
                          error::ErrorCollector &errors) {
  // A receiver that is never there has no method to miss or to call wrongly, as in the
  // expression `x.m()`.
  if (receiver.is_never()) return receiver;
  Type attr = type_of_attr_get(s, receiver, method, range, errors);
  trace_method_callee(s, attr, range);
  const CallTargetLookup target_lookup =
      resolve_call_target_or_error(s, attr, &method, range, errors, nullptr);
  const CallTarget &target = *target_lookup.target;
  report_call_deprecation(s, target, range, errors, nullptr);
  std::vector<CallArg> call_args;
  call_args.reserve(args.size());
  // These arguments have no expression of their own, so each takes the range of the whole call,
  // and that is where an error about it appears.
  for (const Type &t : args) call_args.push_back(CallArg::arg(CallValue::of_type(t, range)));
  return call_infer_with_callee_range(s, target, call_args, {}, range, std::nullopt, errors, errors,
                                      errors, nullptr, std::nullopt, nullptr)
      .second;
}

std::optional<Type> call_magic_dunder_method(AnswersSolver &s, const Type &ty, const Name &dunder,
                                             py::TextRange range, std::span<const Type> args,
                                             error::ErrorCollector &errors) {
  return call_magic_dunder_method(s, ty, dunder, range, args, errors, ErrorContextFn());
}

// Returns nothing when the type has no such magic method, which lets a caller try something else.
// A method that exists but rejects the arguments still yields a type, with the failure reported in
// `errors`.
std::optional<Type> call_magic_dunder_method(AnswersSolver &s, const Type &ty, const Name &dunder,
                                             py::TextRange range, std::span<const Type> args,
                                             error::ErrorCollector &errors,
                                             const ErrorContextFn &call_context) {
  // The callees take a null pointer to mean no context, so an empty function, as passed by the
  // shorter overload, is turned into null instead of being handed on.
  const ErrorContextFn *context = call_context ? &call_context : nullptr;
  std::optional<Type> method = type_of_magic_dunder_attr(s, ty, dunder, range, errors);
  if (!method) return std::nullopt;
  trace_method_callee(s, *method, range);
  const CallTargetLookup target_lookup =
      resolve_call_target_or_error(s, *method, &dunder, range, errors, context);
  const CallTarget &target = *target_lookup.target;
  report_call_deprecation(s, target, range, errors, context);
  std::vector<CallArg> call_args;
  call_args.reserve(args.size());
  for (const Type &t : args) call_args.push_back(CallArg::arg(CallValue::of_type(t, range)));
  return call_infer_with_callee_range(s, target, call_args, {}, range, std::nullopt, errors, errors,
                                      errors, context, std::nullopt, nullptr)
      .second;
}

} // namespace torvane::alt
