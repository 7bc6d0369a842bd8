// Calling a class object: the metaclass's own `__call__`, then `__new__`, then `__init__`, each
// an ordinary call of a method, with the class's type arguments solved from the arguments and
// from the expected type of the call (the constructor members come from the member views);
// TypedDict construction; the tuple and captured-argument results of some constructions.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/argument_cache.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/call/call_errors.h"
#include "lib/alt/call/call_ops.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/types/error_context_fn.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::alt {

namespace {

// More alternatives than this in the expected type are treated as no expected type.
constexpr size_t kMaxHintAlternatives = 32;

// The class's own type parameters replaced by `targs` in `t`.
void apply_class_targs(Type &t, const TArgs &targs) {
  // A class without type arguments has nothing to replace, so `t` stays as it is.
  if (!targs.empty()) targs.substitute_into_mut(t);
}

// Whether the expected type can decide anything about the instance: only while the class's
// type arguments are open (the class was named without them, or they or an alternative hold
// solver variables that may stand for parts not inferred yet). Otherwise every attempt would
// build the same instance, so one attempt without the expected type is made.
bool hint_takes_part(const ClassType &cls, std::span<const Type> alternatives) {
  const TArgs &targs = cls.targs();
  const TParams &ps = *targs.tparams();
  const std::span<const Type> args = targs.args();
  // A class named without arguments carries its own parameters as arguments. For a class `Box`
  // with the parameter `T`, `Box(1)` arrives with `[T]`, which equals `ps[0]`, so the hint takes
  // part. `Box[int](1)` arrives with `[int]` and falls through to the variable test. The double
  // bound keeps the walk inside the shorter of the two lists.
  for (size_t i = 0; i < ps.size() && i < args.size(); ++i) {
    const Quantified *q = args[i].get_if<TypeKind::Quantified>();
    if (q != nullptr && *q == ps[i]) return true;
  }
  auto open = [](const Type &t) { return may_contain_placeholder_var(t); };
  // The alternatives count too: a closed `Box[int]` whose expected type still holds a variable
  // goes through the hinted attempts, because the subset check can tell something about that
  // variable.
  return std::any_of(args.begin(), args.end(), open) ||
         std::any_of(alternatives.begin(), alternatives.end(), open);
}

} // namespace

// Gives the signature shown for a constructor method, together with the type parameters it is
// generic over. These sit directly on a `Forall`, or one level down when a bound method wraps one.
// For other methods the signature comes back without type parameters, and a type with no callable
// form gives nullopt.
std::optional<OverloadTrace> method_callee_trace(const Type &method) {
  std::optional<Callable> signature = to_callable(method);
  if (!signature) return std::nullopt;
  std::optional<Arc<TParams>> tparams;
  if (const auto *f = method.get_if<TypeKind::Forall>()) {
    tparams = f->tparams;
  } else if (const auto *b = method.get_if<TypeKind::BoundMethod>();
             b != nullptr && b->func.kind() == BoundMethodType::Kind::Forall) {
    tparams = b->func.forall().tparams;
  }
  return OverloadTrace{std::move(*signature), std::move(tparams)};
}

// Finds the tuple shape of the argument of `tuple(x)`, or nullopt when there is none. A class
// instance is read through its tuple view, and a union is handled member by member.
std::optional<Type> tuple_constructor_arg_type_from_type(AnswersSolver &s, const Type &t) {
  if (t.is(TypeKind::Tuple)) return t;
  if (const auto *ct = t.get_if<TypeKind::ClassType>()) {
    std::optional<Tuple> tuple = s.queries().as_tuple(*ct);
    if (!tuple) return std::nullopt;
    return Type::make<TypeKind::Tuple>(std::move(*tuple));
  }
  if (const auto *u = t.get_if<TypeKind::Union>()) {
    std::vector<Type> out;
    for (const Type &m : u->members) {
      std::optional<Type> one = tuple_constructor_arg_type_from_type(s, m);
      // One member without a shape spoils the whole union: keeping only the shapes of the others
      // would lose that member's values from the result. The caller then falls back to a tuple of
      // unknown length.
      if (!one) return std::nullopt;
      out.push_back(std::move(*one));
    }
    // Goes through the solver's union, so the member shapes are joined by its rules and not merely
    // listed.
    return s.solver().unions(std::move(out), &s.queries());
  }
  return std::nullopt;
}

// Runs the whole construction once, under at most one alternative of the expected type.
// Diagnostics go to collectors owned by the result, while `to` only supplies their model and the
// module, so the caller can drop a losing attempt without a trace in its own collectors. `targs`
// is handed by pointer to each constructor call in turn, so what `__new__` solves is already there
// when `__init__` is checked.
ConstructedInstance construct_class_attempt(AnswersSolver &s, const ClassType &cls,
                                            ConstructorKind kind, std::span<const CallArg> args,
                                            std::span<const CallKeyword> keywords,
                                            py::TextRange range, const ErrorContextFn *context,
                                            const Type *hint_alternative,
                                            const AttemptDestinations &to) {
  SolvingContextQueries cx(s);
  const Module &m = to.call_errors.module();
  ConstructedInstance out{std::nullopt,
                          Type::any_implicit(),
                          error::ErrorCollector::attempt_like(to.call_errors),
                          error::ErrorCollector::attempt_like(to.arg_errors),
                          error::ErrorCollector::attempt_like(to.return_errors),
                          false};
  const Class &c = cls.cls();
  // A copy, so that solving here leaves `cls` unchanged for the next attempt.
  const bool self_kind = kind == ConstructorKind::TypeOfSelf;
  // The class's type arguments, solved by the constructor calls in place.
  TArgs targs = cls.targs();
  QuantifiedHandle hint_vars;
  // Copies of an enclosing call's variables: finished with the class's own, but what they break
  // (a bound of the enclosing call's type variable) is the enclosing call's to report.
  QuantifiedHandle enclosing_copies;
  if (hint_alternative != nullptr && !targs.empty()) {
    // Puts fresh variables into `targs` in place. With the hint `Box[int]`, `Box[T]` becomes
    // `Box[?1]`, and the check below relates `?1` to `int` before an argument is looked at. The
    // handle must be finished on each way out of this function.
    hint_vars = s.solver().freshen_class_targs(targs, s.solver().uniques());
    std::vector<Var> alt_vars;
    for (Var v : collect_all_vars(*hint_alternative)) {
      // Only quantified variables are saved, the kind that the enclosing call is still solving.
      if (s.solver().var_is_quantified(v)) alt_vars.push_back(v);
    }
    // Must be taken before the hint is detached and checked, since it is the state that
    // `restore_vars` goes back to.
    VarSnapshot saved = s.solver().snapshot_exact_vars(alt_vars);
    // An enclosing call's variables in the hint are tested on copies (finished with the class's
    // own), so the construction does not fix them: its result only bounds them.
    std::vector<Var> copies;
    const Type view =
        s.solver().detach_quantified_vars(*hint_alternative, copies, s.solver().uniques());
    Subset subset(s.solver(), TypeOrder(s.queries()));
    const Type fresh = ClassType(c, targs).to_type();
    // A failed check does not end the attempt. The constructor still runs, and `construct_class`
    // only ranks the result below one that matched.
    out.hint_matched = subset
                           .with_active_call_context(
                               CallContext{}, [&] { return subset.is_subset_eq(fresh, view); })
                           .is_ok();
    s.solver().generalize_class_targs_impl(targs, SmallSet<Var>{}, true);
    // Takes back what the check did to the hint's own variables, so that the enclosing call and
    // the next alternative start from the state before it.
    s.solver().restore_vars(std::move(saved));
    enclosing_copies.vars = std::move(copies);
  } else if (hint_alternative != nullptr) {
    // A class without type arguments has no variables to bind, so a plain check decides.
    // `hint_vars` stays empty, which makes `finish_hint_vars` do nothing later.
    Subset subset(s.solver(), TypeOrder(s.queries()));
    out.hint_matched = subset.is_subset_eq(cls.to_type(), *hint_alternative).is_ok();
  }
  auto finish_hint_vars = [&] {
    // Without a hint, or with a class that takes no type arguments, nothing was made fresh and
    // there is nothing to finish.
    if (hint_vars.vars.empty()) return;
    std::vector<TypeVarSpecializationError> errs = s.solver().finish_quantified(
        std::move(hint_vars), s.solver().settings().infer_with_first_use);
    if (!enclosing_copies.empty()) {
      (void)s.solver().finish_quantified(std::move(enclosing_copies),
                                         s.solver().settings().infer_with_first_use);
    }
    // Set only when there are errors, because `construct_class` reads the mere presence of a value
    // as a failed specialization.
    if (!errs.empty()) out.specialization_errors = std::move(errs);
  };
  // The type a constructor's result means, with the class's type parameters finished.
  auto finished_result = [&](Type ret) {
    // Finishes a copy: a metaclass result may be looked at and then dropped, and `__new__` and
    // `__init__` still have to be called with `targs` in its current form.
    TArgs finished = targs;
    s.solver().finish_class_targs(finished, s.solver().uniques());
    apply_class_targs(ret, finished);
    return ret;
  };
  const std::shared_ptr<const ClassMetadata> md = class_metadata(s, c);
  // The editor's trace of the call: the first constructor method that runs.
  bool traced = !s.thread_state().has_full_trace_sink();
  auto trace = [&](const Type &method) {
    if (traced) return;
    // Set before the signature is known, so a first method without a callable form still uses up
    // the turn and a later one does not replace it.
    traced = true;
    if (std::optional<OverloadTrace> t = method_callee_trace(method)) {
      s.thread_state().record_resolved_trace(range, OverloadedCallee::resolved(std::move(*t)));
    }
  };

  // The metaclass's own `__call__` decides first.
  if (std::optional<Type> meta_call = get_metaclass_dunder_call(s, cls)) {
    static const Name kCall("__call__");
    const CallTargetLookup target_lookup =
        resolve_call_target_or_error(s, *meta_call, &kCall, range, out.call_errors, context);
    const CallTarget &target = *target_lookup.target;
    report_call_deprecation(s, target, range, out.call_errors, context);
    Type ret = call_infer_with_callee_range(s, target, args, keywords, range, std::nullopt,
                                            out.arg_errors, out.call_errors, out.return_errors,
                                            context, std::nullopt, &targs)
                   .second;
    if (md->metaclass) trace(*meta_call);
    ret = finished_result(std::move(ret));
    // For an enum the metaclass call is the whole construction: `__new__` and `__init__` are not
    // consulted. The `Self` form keeps `Self` instead of the type that came back.
    if (md->is_enum()) {
      out.ty = self_kind ? Type::make<TypeKind::SelfType>(cls) : std::move(ret);
      finish_hint_vars();
      return out;
    }
    // A metaclass `__call__` that returns something other than an instance of the class ends the
    // construction with that type. A compatible result is dropped instead, and the steps below
    // check the arguments again and build the instance.
    if (!is_compatible_constructor_return(s, ret, c)) {
      out.ty = std::move(ret);
      finish_hint_vars();
      return out;
    }
  }

  // `__new__`, called with the class object first.
  std::optional<Type> new_ty = get_dunder_new(s, cls, self_kind);
  std::optional<Type> new_result;
  bool new_failed = false;
  OverloadTable new_table;
  if (new_ty) {
    static const Name kNew("__new__");
    // `__new__` takes the class explicitly, so `C(1)` is checked as `__new__(type[C], 1)`. In the
    // `Self` form the first argument is `type[Self]`.
    const Type class_object =
        type_of(self_kind ? Type::make<TypeKind::SelfType>(cls) : cls.to_type());
    std::vector<CallArg> new_args;
    new_args.reserve(args.size() + 1);
    new_args.push_back(CallArg::arg(CallValue::of_type(class_object, range)));
    new_args.insert(new_args.end(), args.begin(), args.end());
    // Kept apart so that `new_failed` reflects the call of `__new__` itself. Errors from looking
    // up the target go straight to `out.call_errors` and do not count.
    error::ErrorCollector new_errors = error::ErrorCollector::attempt_like(out.call_errors);
    CallTargetLookup target_lookup =
        resolve_call_target_or_error(s, *new_ty, &kNew, range, out.call_errors, context);
    report_call_deprecation(s, *target_lookup.target, range, out.call_errors, context);
    // Calling such a target would construct the same class again, which would look up the same
    // `__new__` and not end. The target is therefore replaced by an implicit Any after the error,
    // and the call below goes on with that.
    if (target_lookup.target->kind == CallTarget::Kind::Class &&
        target_lookup.target->cls->cls() == c) {
      with_error_context(
          new_errors.builder(range, ErrorKind::NotCallable,
                             fmt::format("`__new__` on `{}` resolves back to the same class, "
                                         "creating infinite recursion at runtime",
                                         c.name())),
          context)
          .emit();
      target_lookup.target.emplace(CallTarget::any(AnyStyle::Implicit));
    }
    const CallTarget &target = *target_lookup.target;
    auto [table, ret] = call_infer_with_callee_range(
        s, target, new_args, keywords, range, std::nullopt, out.arg_errors, new_errors,
        out.return_errors, context, std::nullopt, &targs);
    // Read before the next line moves the errors away.
    new_failed = new_errors.has_hard();
    out.call_errors.extend(std::move(new_errors));
    new_table = std::move(table);
    // When `__init__` is preferred to an inherited `__new__`, the turn is left open for `__init__`
    // to be traced.
    if (!constructor_prefers_init_over_inherited_new(s, cls)) trace(*new_ty);
    // In the `Self` form the declared return type is ignored, and the instance is built from the
    // class and its solved arguments.
    if (!self_kind) {
      s.solver().expand_mut(ret);
      // There are three outcomes. A compatible type becomes the instance, subject to `__init__`.
      // An Any that was not written explicitly counts as no information, and construction goes on
      // as if nothing came back. Other results end it here: if `__new__` of `C` returns `int`,
      // then `C()` is `int` and `__init__` is not checked, as at runtime.
      if (is_compatible_constructor_return(s, ret, c)) {
        new_result = std::move(ret);
      } else if (!(ret.is(TypeKind::Any) && ret.any_style() != AnyStyle::Explicit)) {
        out.ty = finished_result(std::move(ret));
        finish_hint_vars();
        return out;
      }
    }
  }

  // `__init__`, bound to the instance; `object`'s counts only without a `__new__` of its own.
  const Instance receiver = self_kind ? Instance::of_self_type(cls) : Instance::of_class_type(cls);
  std::optional<Type> init_ty = get_dunder_init_helper(s, receiver, !new_ty.has_value());
  OverloadTable init_table;
  // With neither method found, the arguments still need a walk, which the last branch does.
  if (init_ty) {
    static const Name kInit("__init__");
    error::ErrorCollector init_errors = error::ErrorCollector::attempt_like(out.call_errors);
    const CallTargetLookup target_lookup =
        resolve_call_target_or_error(s, *init_ty, &kInit, range, out.call_errors, context);
    const CallTarget &target = *target_lookup.target;
    report_call_deprecation(s, target, range, out.call_errors, context);
    init_table =
        call_infer_with_callee_range(s, target, args, keywords, range, std::nullopt, out.arg_errors,
                                     init_errors, out.return_errors, context, std::nullopt, &targs)
            .first;
    trace(*init_ty);
    // After a failed `__new__` the errors of `__init__` are dropped, since both methods often take
    // the same parameters. If each wants `x: int`, `C("a")` gets one complaint and not two. The
    // call is still made for its table and for what it solves.
    if (!new_failed) out.call_errors.extend(std::move(init_errors));
  } else if (!new_ty) {
    // Nothing checks the arguments; errors inside them are still reported.
    for (const CallArg &a : args) (void)a.value().infer(cx, out.arg_errors);
    for (const CallKeyword &k : keywords) (void)k.value.infer(cx, out.arg_errors);
  }

  // Waits until both methods have had their say, because either may solve a type argument, and
  // comes before `targs` is used to build the instance.
  s.solver().finish_class_targs(targs, s.solver().uniques());
  finish_hint_vars();
  Type instance;
  // The result of `__new__` is more exact than the class itself, for example when it names a
  // subclass, so it wins. It may still mention the class's type parameters, which are replaced
  // now.
  if (new_result) {
    instance = std::move(*new_result);
    apply_class_targs(instance, targs);
  } else {
    ClassType finished(c, targs);
    instance = self_kind ? Type::make<TypeKind::SelfType>(std::move(finished))
                         : std::move(finished).to_type();
  }
  // The table of `__init__` comes first when it has rows, and that of `__new__` serves otherwise.
  // Without rows in either, expanding the solved variables is enough.
  const OverloadTable &table = !init_table.rows.empty() ? init_table : new_table;
  if (!table.rows.empty()) {
    instance = finish_return(cx, table, instance).first;
  } else {
    s.solver().expand_mut(instance);
  }

  // `tuple(x)` keeps the shape of a tuple argument.
  if (const auto *ct = instance.get_if<TypeKind::ClassType>();
      ct != nullptr && ct->has_known_class(KnownClass::Builtins_tuple) && ct->targs().size() == 1) {
    // Taken from the finished instance, as the fallback when no single plain argument gives a
    // shape.
    const Type element = ct->targs().args()[0];
    std::optional<Type> shaped;
    if (args.size() == 1 && !args[0].is_star() && keywords.empty()) {
      // The constructor calls above have already dealt with this argument, so errors from
      // inferring it once more are thrown away.
      error::ErrorCollector dropped(m, error::ErrorStyle::Never);
      shaped = tuple_constructor_arg_type_from_type(s, args[0].value().infer(cx, dropped));
    }
    // For `x` of type `tuple[int, str]` the result is `tuple[int, str]`, where the element type
    // alone would give a tuple of unknown length. An argument without a tuple shape, such as a
    // list, takes that second form.
    out.ty = shaped ? std::move(*shaped) : unbounded_tuple(element);
    return out;
  }
  // Classes that keep their constructor arguments.
  if (const auto *ct = instance.get_if<TypeKind::ClassType>()) {
    const std::shared_ptr<const ClassMetadata> imd = class_metadata(s, ct->cls());
    if (imd->capture_init) {
      NNModuleType captured{*ct, {}};
      const std::vector<Name> &names = *imd->capture_init;
      // `names` is also the positional order: entry `i` is taken from a keyword of that name, else
      // from argument `i`. With names `a`, `b` and the call `M(3, b=4)`, `a` comes from `args[0]`
      // and `b` from the keyword.
      for (size_t i = 0; i < names.size(); ++i) {
        const CallValue *v = nullptr;
        for (const CallKeyword &k : keywords) {
          if (k.arg && *k.arg == names[i]) {
            v = &k.value;
            break;
          }
        }
        if (v == nullptr && i < args.size() && !args[i].is_star()) v = &args[i].value();
        // A name the call did not supply, such as one left to its default, gets no field.
        if (v == nullptr) continue;
        captured.fields.insert(
            names[i], with_literal_style(v->infer(cx, out.arg_errors), LitStyle::Explicit));
      }
      out.ty = Type::make<TypeKind::NNModule>(std::move(captured));
      return out;
    }
  }
  out.ty = std::move(instance);
  return out;
}

// Picks one attempt and reports only that one. The alternatives are tried in order, and the first
// that has no hard call error, matches the hint and specializes without errors wins at once. Next
// best is the first without a hard call error, and last an attempt without the hint.
Type construct_class(AnswersSolver &s, const ClassType &cls, ConstructorKind kind,
                     std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                     py::TextRange range, error::ErrorCollector &arg_errors,
                     error::ErrorCollector &call_errors, error::ErrorCollector &return_errors,
                     const ErrorContextFn *context, std::optional<torvane::HintRef> hint) {
  // Argument calls are inferred once however many attempts and steps use them.
  ConstructorArguments ctor([] { return std::make_shared<ArgumentCache>(); });
  // `cargs` and `ckeywords` may point into these two vectors, and their arguments into caches held
  // by `ctor`, so the three must outlive the last attempt.
  std::vector<CallArg> args_storage;
  std::vector<CallKeyword> keywords_storage;
  auto [cargs, ckeywords] = ctor.prepare(args, keywords, args_storage, keywords_storage);

  const AttemptDestinations to{arg_errors, call_errors, return_errors};
  std::optional<ConstructedInstance> chosen;
  if (hint && !hint->empty() && hint->size() <= kMaxHintAlternatives &&
      hint_takes_part(cls, *hint)) {
    std::optional<ConstructedInstance> remembered;
    for (const Type &alternative : *hint) {
      ConstructedInstance a =
          construct_class_attempt(s, cls, kind, cargs, ckeywords, range, context, &alternative, to);
      // Only call errors rule an alternative out. Errors inside the arguments stay with the
      // attempt and are reported if it is chosen.
      if (a.call_errors.has_hard()) continue;
      if (a.hint_matched && !a.specialization_errors) {
        chosen.emplace(std::move(a));
        break;
      }
      // Keeps the earliest usable attempt. For the hint `A | B` where neither matches but both
      // calls succeed, the result under `A` is used.
      if (!remembered) remembered.emplace(std::move(a));
    }
    if (!chosen && remembered) chosen.emplace(std::move(*remembered));
  }
  if (!chosen) {
    // Also reached when each alternative failed hard, so the user sees errors that do not depend
    // on the expected type.
    chosen.emplace(
        construct_class_attempt(s, cls, kind, cargs, ckeywords, range, context, nullptr, to));
  }
  ConstructedInstance &a = *chosen;
  const std::shared_ptr<const ClassMetadata> md = class_metadata(s, cls.cls());
  if (md->is_pydantic_model() && md->is_dataclass()) {
    // Runs after the choice, so it is done once. Its errors join those of the chosen attempt
    // before they are passed on.
    check_pydantic_constructor_arguments(s, cls, cargs, ckeywords, a.call_errors);
  }
  arg_errors.extend(std::move(a.arg_errors));
  call_errors.extend(std::move(a.call_errors));
  return_errors.extend(std::move(a.return_errors));
  if (a.specialization_errors) {
    SolvingContextQueries cx(s);
    add_specialization_errors(cx, *a.specialization_errors, range, call_errors, context);
  }
  return std::move(a.ty);
}

// Works by the same ranking as `construct_class`, but with `__init__` as the only step: no
// metaclass call and no `__new__`. What `__init__` returns is ignored, and the result is the
// TypedDict with its solved arguments.
Type construct_typed_dict(AnswersSolver &s, const TypedDict &td, std::span<const CallArg> args,
                          std::span<const CallKeyword> keywords, py::TextRange range,
                          error::ErrorCollector &arg_errors, error::ErrorCollector &call_errors,
                          error::ErrorCollector &return_errors, const ErrorContextFn *context,
                          std::optional<torvane::HintRef> hint) {
  SolvingContextQueries cx(s);
  // Member lookup works on a class type, so the TypedDict is presented as one with the same
  // arguments.
  const ClassType cls(td.cls(), td.args());
  struct Attempt {
    Type ty;
    std::vector<TypeVarSpecializationError> specialization_errors;
    error::ErrorCollector arg_errors;
    error::ErrorCollector call_errors;
    error::ErrorCollector return_errors;
    bool hint_matched = false;
  };
  auto attempt = [&](const Type *alternative) {
    Attempt out{Type::any_implicit(),
                {},
                error::ErrorCollector::attempt_like(arg_errors),
                error::ErrorCollector::attempt_like(call_errors),
                error::ErrorCollector::attempt_like(return_errors),
                false};
    TArgs targs = td.args();
    QuantifiedHandle hint_vars;
    if (alternative != nullptr) {
      // As for classes, fresh variables let the expected type speak before the arguments do. With
      // a generic `TD[T]` and the hint `TD[int]`, the check relates the variable for `T` to `int`.
      hint_vars = s.solver().freshen_class_targs(targs, s.solver().uniques());
      Subset subset(s.solver(), TypeOrder(s.queries()));
      const Type fresh = Type::make<TypeKind::TypedDict>(TypedDict(td.cls(), targs));
      out.hint_matched =
          subset
              .with_active_call_context(CallContext{},
                                        [&] { return subset.is_subset_eq(fresh, *alternative); })
              .is_ok();
      s.solver().generalize_class_targs_impl(targs, SmallSet<Var>{}, true);
    }
    std::optional<Type> init = get_dunder_init_helper(s, Instance::of_typed_dict(cls), true);
    static const Name kInit("__init__");
    // Without an `__init__` the call goes through an Any target of the error style, so the steps
    // after it are the same in both cases.
    const CallTargetLookup target_lookup =
        init ? resolve_call_target_or_error(s, *init, &kInit, range, out.call_errors, context)
             : CallTargetLookup::ok(CallTarget::any(AnyStyle::Error));
    const CallTarget &target = *target_lookup.target;
    report_call_deprecation(s, target, range, out.call_errors, context);
    (void)call_infer_with_callee_range(s, target, args, keywords, range, std::nullopt,
                                       out.arg_errors, out.call_errors, out.return_errors, context,
                                       std::nullopt, &targs);
    // The arguments are finished before the hint's variables, in the same order as in
    // `construct_class_attempt`.
    s.solver().finish_class_targs(targs, s.solver().uniques());
    if (!hint_vars.vars.empty()) {
      out.specialization_errors = s.solver().finish_quantified(
          std::move(hint_vars), s.solver().settings().infer_with_first_use);
    }
    Type ty = Type::make<TypeKind::TypedDict>(TypedDict(td.cls(), std::move(targs)));
    s.solver().expand_mut(ty);
    out.ty = std::move(ty);
    return out;
  };
  std::optional<Attempt> chosen;
  // Without type arguments the expected type cannot change the result, so one attempt without it
  // is enough. An overlong hint is ignored in the same way.
  if (hint && !hint->empty() && hint->size() <= kMaxHintAlternatives && !td.args().empty()) {
    std::optional<Attempt> remembered;
    for (const Type &alternative : *hint) {
      Attempt a = attempt(&alternative);
      if (a.call_errors.has_hard()) continue;
      // Here the errors are a plain list, so an empty one means that specialization succeeded.
      if (a.hint_matched && a.specialization_errors.empty()) {
        chosen.emplace(std::move(a));
        break;
      }
      if (!remembered) remembered.emplace(std::move(a));
    }
    if (!chosen && remembered) chosen.emplace(std::move(*remembered));
  }
  if (!chosen) chosen.emplace(attempt(nullptr));
  arg_errors.extend(std::move(chosen->arg_errors));
  call_errors.extend(std::move(chosen->call_errors));
  return_errors.extend(std::move(chosen->return_errors));
  // Added only now, for the chosen attempt, so that a rejected alternative leaves no
  // specialization error behind.
  add_specialization_errors(cx, chosen->specialization_errors, range, call_errors, context);
  return std::move(chosen->ty);
}

} // namespace torvane::alt
