// Calling one signature.

#include "lib/alt/call/callable_infer.h"
#include "types/shapes/dimkit_vars.h"

#include "lib/solver/subset.h"
#include "types/boundary.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane {

namespace {

std::optional<FunctionKind> callee_kind_of(const FuncMetadata *md) {
  if (!md) return std::nullopt;
  return md->kind;
}

// A class argument the call finished with its parameter's default reads that default with the
// class's earlier arguments in place of the parameters it names, as finishing a bare class
// does: `list[T]` then follows `T`'s argument (to its first use, say) instead of being
// `list[Unknown]`, which is how the call's finishing reads a default on its own.
void reread_defaults_with_earlier_arguments(TArgs &targs, const SmallSet<Quantified> &defaulted) {
  if (targs.empty() || defaulted.empty()) return;
  // Named, not a structured binding: the lambda below reads both.
  auto split = targs.split_mut();
  const auto &ps = split.first;
  auto &args = split.second;
  for (size_t i = 1; i < ps.size() && i < args.size(); ++i) {
    const Quantified &p = ps[i];
    if (!p.default_ty || !args[i].is(TypeKind::Var) || !defaulted.contains(p)) continue;
    bool names_earlier = false;
    Type d = *p.default_ty;
    subst_mut_fn(d, [&](const Quantified &q) -> std::optional<Type> {
      for (size_t j = 0; j < i; ++j) {
        if (ps[j] == q) {
          names_earlier = true;
          return args[j];
        }
      }
      return std::nullopt;
    });
    if (names_earlier) args[i] = std::move(d);
  }
}

// Every solver variable that occurs in `t`.
std::vector<Var> vars_in(const Type &t) { return collect_all_vars(t); }

// The variable a bound method's receiver fills on its own: the first parameter's type is one of
// the call's fresh variables, or `type[...]` of one (`def m(self: T, x: T)`).
std::optional<Var> receiver_var(const Callable &sig, std::span<const Var> fresh) {
  if (sig.params.kind() != Params::Kind::List || sig.params.param_list().empty()) {
    return std::nullopt;
  }
  const Param &p = sig.params.param_list().items()[0];
  if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos) return std::nullopt;
  const Type *t = &p.ty();
  if (t->is(TypeKind::Type)) t = &t->wrapped();
  if (!t->is(TypeKind::Var)) return std::nullopt;
  Var v = t->var_value();
  if (std::find(fresh.begin(), fresh.end(), v) == fresh.end()) return std::nullopt;
  return v;
}

// The callable parameter that a forwarding callee hands the rest of its arguments to: either
// `f: Callable[P, R], *args: P.args, **kwargs: P.kwargs`, or `f: Callable[[*Ts], R], *args: *Ts`
// followed only by keyword parameters. `with_keywords` says whether the keywords go along.
const Callable *forwarded_callable(const Callable &sig, bool has_receiver, bool &with_keywords) {
  const size_t skip = has_receiver ? 1 : 0;
  if (sig.params.kind() == Params::Kind::ParamSpec) {
    const std::vector<PrefixParam> &prefix = sig.params.prefix();
    if (prefix.size() != skip + 1) return nullptr;
    const auto *c = prefix[skip].ty().get_if<TypeKind::Callable>();
    if (c == nullptr || c->params.kind() != Params::Kind::ParamSpec ||
        !c->params.prefix().empty() ||
        !(c->params.param_spec_type() == sig.params.param_spec_type())) {
      return nullptr;
    }
    with_keywords = true;
    return c;
  }
  if (sig.params.kind() != Params::Kind::List) return nullptr;
  const std::vector<Param> &items = sig.params.param_list().items();
  if (items.size() < skip + 2) return nullptr;
  const Param &first = items[skip];
  if (first.kind() != Param::Kind::PosOnly && first.kind() != Param::Kind::Pos) return nullptr;
  const auto *c = first.ty().get_if<TypeKind::Callable>();
  if (c == nullptr || c->params.kind() != Params::Kind::List) return nullptr;
  const std::vector<Param> &inner = c->params.param_list().items();
  const Param &star = items[skip + 1];
  if (inner.size() != 1 || inner[0].kind() != Param::Kind::Varargs ||
      star.kind() != Param::Kind::Varargs) {
    return nullptr;
  }
  for (size_t i = skip + 2; i < items.size(); ++i) {
    if (items[i].kind() != Param::Kind::KwOnly && items[i].kind() != Param::Kind::Kwargs) {
      return nullptr;
    }
  }
  std::vector<Var> a = vars_in(inner[0].ty());
  std::vector<Var> b = vars_in(star.ty());
  if (a.size() != 1 || b.size() != 1 || !(a[0] == b[0])) return nullptr;
  with_keywords = false;
  return c;
}

// An overloaded function passed to a forwarding callee is called with the forwarded arguments
// first, and the callable parameter's return type is solved from the overload they select, so
// matching does not settle on the first overload. Only steers the solver; reports nothing.
void steer_forwarded_overload(SolverQueries &cx, const Callable &sig, bool has_receiver,
                              std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                              py::TextRange range) {
  if (args.empty() || args[0].is_star()) return;
  bool with_keywords = false;
  const Callable *target = forwarded_callable(sig, has_receiver, with_keywords);
  if (target == nullptr) return;
  error::ErrorCollector dropped = error::ErrorCollector::probe(cx.module());
  Type f = pre_eval(args[0], cx, dropped).inferred_type(cx, dropped);
  const bool overloaded = f.is(TypeKind::Overload) || (f.is(TypeKind::BoundMethod) &&
                                                       f.get<TypeKind::BoundMethod>().func.kind() ==
                                                           BoundMethodType::Kind::Overload);
  if (!overloaded) return;
  error::ErrorCollector call_errors = error::ErrorCollector::probe(cx.module());
  Type result = cx.call_with_arguments(f, args.subspan(1),
                                       with_keywords ? keywords : std::span<const CallKeyword>{},
                                       args[0].range(), range, call_errors);
  if (call_errors.has_hard()) return;
  std::vector<Var> vars = vars_in(target->ret);
  VarSnapshot saved = cx.solver().snapshot_exact_vars(vars);
  if (!cx.is_subset_eq(result, target->ret)) cx.solver().restore_vars(std::move(saved));
}

} // namespace

CallBoundaryResult callable_infer(SolverQueries &cx, CallableInferRequest req) {
  bool generic = req.tparams && !req.tparams->empty();
  if (!req.hint || !generic) return callable_infer_inner(cx, req, nullptr);
  HintRef hint = *req.hint;
  if (hint.size() == 1) return callable_infer_inner(cx, req, &hint[0]);

  std::vector<Type> candidates(hint.begin(), hint.end());
  candidates.push_back(
      cx.solver().unions(std::vector<Type>(hint.begin(), hint.end()), &cx.answers()));
  error::ErrorCollector &outer_arg = *req.arg_errors;
  error::ErrorCollector &outer_call = *req.call_errors;
  std::optional<std::tuple<CallBoundaryResult, error::ErrorCollector, error::ErrorCollector>> first;
  for (const Type &candidate : candidates) {
    error::ErrorCollector arg_errors = error::ErrorCollector::attempt_like(outer_arg);
    error::ErrorCollector call_errors = error::ErrorCollector::attempt_like(outer_call);
    CallableInferRequest attempt = req;
    attempt.arg_errors = &arg_errors;
    attempt.call_errors = &call_errors;
    CallBoundaryResult r = callable_infer_inner(cx, attempt, &candidate);
    if (!call_errors.has_hard()) {
      std::vector<Var> vars = vars_in(candidate);
      VarSnapshot saved = cx.solver().snapshot_exact_vars(vars);
      Subset subset(cx.solver(), TypeOrder(cx.answers()));
      bool fits = subset.is_subset_eq(r.ret, candidate).is_ok();
      cx.solver().restore_vars(std::move(saved));
      if (fits) {
        outer_arg.extend(std::move(arg_errors));
        outer_call.extend(std::move(call_errors));
        return r;
      }
    }
    if (!first) first.emplace(std::move(r), std::move(arg_errors), std::move(call_errors));
  }
  auto &[r, arg_errors, call_errors] = *first;
  outer_arg.extend(std::move(arg_errors));
  outer_call.extend(std::move(call_errors));
  return std::move(r);
}

CallBoundaryResult callable_infer_inner(SolverQueries &cx, const CallableInferRequest &req,
                                        const Type *hint) {
  Solver &solver = cx.solver();
  error::ErrorCollector &arg_errors = *req.arg_errors;
  error::ErrorCollector &call_errors = *req.call_errors;
  std::optional<FunctionKind> callee = callee_kind_of(req.metadata);

  CallBoundary boundary;
  CallContext call_context;
  call_context.boundary = &boundary;
  call_context.polarity = Polarity::Positive;
  Callable sig = req.signature;

  // Tensor-shape parameters (of the signature or, at construction, of the class) are bound
  // from their sources as written (a flag's literal).
  std::vector<Var> dimkit_binding;
  // Finished once the receiver is matched, so that later arguments are checked against it.
  std::optional<QuantifiedHandle> receiver_pending;
  // Instantiation of the signature's own type parameters.
  if (req.tparams && !req.tparams->empty()) {
    auto instantiate = [&]() {
      auto [vars, t] =
          solver.fresh_quantified(req.tparams->items(), sig.to_type(), solver.uniques());
      return std::make_pair(std::move(vars), std::move(t));
    };
    auto [vars, inst] = instantiate();
    if (hint) {
      const Callable &c = inst.get<TypeKind::Callable>();
      Type ret = c.ret;
      if (req.unwrap_tparams && !req.unwrap_tparams->empty()) {
        SmallMap<uint64_t, Var> unwrap;
        size_t n = std::min(req.tparams->size(), vars.size());
        for (size_t i = 0; i < n; ++i) {
          if (req.unwrap_tparams->contains((*req.tparams)[i])) {
            unwrap.insert(vars[i].id.get(), solver.fresh_unwrap(solver.uniques()));
          }
        }
        if (!unwrap.empty()) {
          transform_mut(ret, [&](Type &t) {
            if (t.is(TypeKind::Var)) {
              if (const Var *u = unwrap.get(t.var_value().id.get())) t = Type::var(*u);
            }
          });
        }
      }
      VarSnapshot before = solver.snapshot_exact_vars(vars);
      // A hint that holds an enclosing call's variables (the parameter this call is an argument
      // of) is tested on copies of them: the call's result then bounds those variables like
      // any argument's type, and a later argument may still widen them.
      std::vector<Var> copies;
      const Type view = solver.detach_quantified_vars(*hint, copies, solver.uniques());
      Subset subset(solver, TypeOrder(cx.answers()), call_context);
      bool fits = subset.is_subset_eq(ret, view).is_ok();
      if (!fits || solver.has_new_instantiation_errors(before)) {
        vars.insert(vars.end(), copies.begin(), copies.end());
        (void)solver.finish_quantified(QuantifiedHandle{vars},
                                       solver.settings().infer_with_first_use);
        auto again = instantiate();
        vars = std::move(again.first);
        inst = std::move(again.second);
      } else if (!copies.empty()) {
        boundary.defer_quantified(QuantifiedHandle{std::move(copies)});
      }
    }
    sig = std::move(inst).take<TypeKind::Callable>();
    dimkit_binding = dimkit_vars(req.tparams->items(), vars);
    // The receiver of a bound method fixes its own type variable: `C().m(1)` for
    // `def m(self: T, x: T)` checks 1 against C rather than solving T to `C | int`.
    if (std::optional<Var> v; req.receiver && (v = receiver_var(sig, vars))) {
      vars.erase(std::find(vars.begin(), vars.end(), *v));
      receiver_pending = QuantifiedHandle{{*v}};
    }
    boundary.defer_quantified(QuantifiedHandle{std::move(vars)});
  }

  std::optional<Type> receiver = req.receiver;
  std::span<const CallArg> args = req.args;
  // An explicit `__new__` call takes the class as its receiver (so that construction solves the
  // class's type arguments in it too).
  if (!receiver && req.metadata && req.metadata->kind.function_name() == "__new__" &&
      !args.empty() && !args[0].is_star() && args[0].value().known_type()) {
    receiver = *args[0].value().known_type();
    args = args.subspan(1);
  }
  // Construction: the class's type arguments become variables the call solves.
  if (req.ctor_targs) {
    TArgs &targs = *req.ctor_targs;
    QuantifiedHandle fresh = solver.freshen_class_targs(targs, solver.uniques());
    const TParams &ps = *targs.tparams();
    std::span<const Type> values = targs.args();
    for (size_t i = 0; i < ps.size() && i < values.size(); ++i) {
      if (ps[i].restriction.kind() == Restriction::Kind::Dimkit && values[i].is(TypeKind::Var)) {
        dimkit_binding.push_back(values[i].var_value());
      }
    }
    if (!ps.empty()) {
      auto subst = [&](const Quantified &q) -> std::optional<Type> {
        for (size_t i = 0; i < ps.size() && i < values.size(); ++i) {
          if (ps[i] == q) return values[i];
        }
        return std::nullopt;
      };
      sig.recurse_mut([&](Type &t) { subst_mut_fn(t, subst); });
      if (receiver) subst_mut_fn(*receiver, subst);
    }
    boundary.defer_quantified(std::move(fresh));
  }
  if (!dimkit_binding.empty()) {
    SmallSet<Var> set;
    for (Var v : dimkit_binding) set.insert(v);
    call_context.dimkit_binding_vars = std::make_shared<const SmallSet<Var>>(std::move(set));
  }
  steer_forwarded_overload(cx, sig, receiver.has_value(), args, req.keywords, req.range);
  std::optional<CallArg> receiver_arg;
  if (receiver) receiver_arg = CallArg::arg(CallValue::of_type(*receiver, req.range));

  CallBoundaryResult out;
  MatchRequest m;
  m.callee = &callee;
  m.receiver = receiver_arg ? &*receiver_arg : nullptr;
  m.pending = receiver_pending ? &receiver_pending : nullptr;
  m.args = args;
  m.keywords = req.keywords;
  m.range = req.range;
  m.arg_errors = &arg_errors;
  m.call_errors = &call_errors;
  m.context = req.context;
  m.call_context = &call_context;
  m.arg_map = req.record_arg_map ? &out.arg_map : nullptr;
  std::optional<ShapeArguments> shape_arguments;
  if (req.shape_transform != nullptr && req.run_shape_function != nullptr) {
    shape_arguments.emplace();
    m.shape_arguments = &*shape_arguments;
  }

  auto gradual = [&] {
    if (receiver_arg) (void)receiver_arg->value().infer(cx, arg_errors);
    for (const auto &a : args) {
      CallArgPreEval s = pre_eval(a, cx, arg_errors);
      if (s.kind() == CallArgPreEval::Kind::PendingExpr) {
        (void)cx.expr_infer(s.expr(), s.cache(), arg_errors);
      }
    }
    for (const auto &k : req.keywords) (void)k.value.infer(cx, arg_errors);
  };
  switch (sig.params.kind()) {
  case Params::Kind::List:
  case Params::Kind::Partial:
    m.params = &sig.params.param_list();
    callable_infer_params(cx, m);
    break;
  case Params::Kind::Ellipsis:
  case Params::Kind::Materialization:
    gradual();
    break;
  case Params::Kind::ParamSpec: {
    Type spec = sig.params.param_spec_type();
    solver.expand_mut(spec);
    const auto &prefix = sig.params.prefix();
    if (spec.is(TypeKind::Var)) {
      std::vector<Param> ps;
      for (const auto &p : prefix) ps.push_back(p.to_param_preserve_name());
      ParamList list(std::move(ps));
      m.params = &list;
      m.param_spec = spec.var_value();
      callable_infer_params(cx, m);
    } else if (const auto *q = spec.get_if<TypeKind::Quantified>();
               q && q->kind == QuantifiedKind::ParamSpec) {
      auto rest = paramspec_forwarding(cx, *q, m.receiver, args, req.keywords, req.range,
                                       arg_errors, call_errors, req.context, call_context);
      if (rest) {
        ParamList list = ParamList::new_types(prefix);
        m.params = &list;
        m.args = rest->args;
        m.keywords = rest->keywords;
        callable_infer_params(cx, m);
      }
    } else if (const auto *pl = spec.get_if<TypeKind::ParamSpecValue>()) {
      ParamList storage;
      const ParamList &list = pl->prepend_types(prefix, storage);
      m.params = &list;
      callable_infer_params(cx, m);
    } else if (spec.is(TypeKind::Ellipsis) || spec.is_any()) {
      gradual();
    } else if (call_errors.enabled()) {
      with_error_context(call_errors.builder(req.range, ErrorKind::InvalidParamSpec,
                                             fmt::format("Unexpected ParamSpec type: `{}`",
                                                         solver.for_display(spec))),
                         req.context)
          .emit();
    }
    break;
  }
  }

  // Not matched (a gradual parameter list): the call's boundary finishes it with the others.
  if (receiver_pending) boundary.defer_quantified(std::move(*receiver_pending));

  std::vector<TypeVarSpecializationError> targ_errors;
  if (req.ctor_targs) {
    // Errors already found for solved type arguments are taken out, so they are reported once.
    {
      auto vars = solver.lock_variables();
      for (const Type &a : req.ctor_targs->args()) {
        if (!a.is(TypeKind::Var)) continue;
        Variable &v = vars->root_variable_mut(a.var_value());
        if (!v.is_answer() || !v.restricted() || !v.restricted()->error) continue;
        targ_errors.push_back(std::move(*v.restricted_mut()->error));
        v.restricted_mut()->error.reset();
      }
    }
    SmallSet<Var> captured =
        boundary.with_state([](CallBoundaryState &st) { return st.captures.captured_vars(); });
    if (!captured.empty()) solver.generalize_class_targs_impl(*req.ctor_targs, captured, true);
  }
  FinishResult fin = solver.finish_call_boundary(boundary, cx.answers());
  if (req.ctor_targs) reread_defaults_with_earlier_arguments(*req.ctor_targs, fin.defaulted);
  for (auto &e : targ_errors) fin.errors.push_back(std::move(e));
  if (shape_arguments) {
    (*req.run_shape_function)(*req.shape_transform, std::move(*shape_arguments), sig.ret,
                              arg_errors);
  }
  auto [ret, return_errors] = finish_return(cx, fin.table, sig.ret);
  out.ret = std::move(ret);
  out.specialization_errors = std::move(fin.errors);
  out.return_errors = std::move(return_errors);
  out.quantified = std::move(fin.defaulted);
  out.table = std::move(fin.table);
  return out;
}

std::pair<Type, std::vector<ReturnTypeResolutionError>>
finish_return(SolverQueries &cx, const OverloadTable &table, const Type &ret) {
  Solver &solver = cx.solver();
  std::vector<ReturnTypeResolutionError> errors;
  // A call that left no overload rows (most) has one result, taken as it is: no list of rows'
  // results to make and combine.
  if (table.rows.empty()) {
    auto [type, shape_errors] = solver.for_return_boundary(ret);
    for (auto &e : shape_errors) errors.emplace_back(std::move(e));
    return {std::move(type), std::move(errors)};
  }
  auto results = solver.per_row(table.rows, [&] { return solver.for_return_boundary(ret); });
  if (results.size() == 1) {
    for (auto &e : results[0].second) errors.emplace_back(std::move(e));
    return {std::move(results[0].first), std::move(errors)};
  }
  std::vector<Type> types;
  types.reserve(results.size());
  for (auto &r : results) types.push_back(std::move(r.first));
  // Rows of an overloaded argument whose results are all callables stay one overload (an
  // overloaded function passed through `Callable[P, R]` keeps each signature with its own
  // return); any other result is the first fitting overload's, as overload resolution picks.
  if (types.size() > 1 && !table.all_any_kept &&
      !std::all_of(types.begin(), types.end(), is_toplevel_callable)) {
    types.resize(1);
  }
  return {combine_overload_results(cx, std::move(types), table.all_any_kept), std::move(errors)};
}

Type combine_overload_results(SolverQueries &cx, std::vector<Type> results, bool disambiguate) {
  TORVANE_CHECK(!results.empty(), "a nonempty collection of results can always be combined");
  bool all_equal = true;
  for (const auto &r : results) all_equal = all_equal && r == results[0];
  if (all_equal) return std::move(results[0]);
  if (disambiguate) {
    if (auto i = disambiguate_overload_results(cx, results)) return std::move(results[*i]);
    return Type::any_implicit();
  }
  std::optional<Type> combined =
      torvane::combine_overload_results(std::move(results), cx.solver().heap());
  TORVANE_CHECK(combined.has_value(), "a nonempty collection of results can always be combined");
  return std::move(*combined);
}

std::optional<size_t> disambiguate_overload_results(SolverQueries &cx,
                                                    std::span<const Type> results) {
  // Overloads that an `Any` argument leaves in play decide the call only when their results
  // are equivalent (the same materializations): `int` and `int | Any` are not, so the call is
  // ambiguous and its result is `Any`. The first overload is the one that decides.
  for (size_t j = 1; j < results.size(); ++j) {
    if (results[j] == results[0]) continue;
    Subset subset(cx.solver(), TypeOrder(cx.answers()));
    if (subset.is_equivalent(results[j], results[0]).is_err()) return std::nullopt;
  }
  return 0;
}

} // namespace torvane
