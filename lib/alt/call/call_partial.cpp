// `functools.partial(f, ...)`: the signature of `f` that is left once the given arguments are
// bound, so that calls of the result are checked like calls of `f`; the stub's own typing of
// `partial` where that cannot be followed.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/call/call_ops.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/targs.h"
#include "lib/solver/subset.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::alt {

namespace {

bool is_positional(const Param &p) {
  return p.kind() == Param::Kind::PosOnly || p.kind() == Param::Kind::Pos;
}

// The parameters left once the positional arguments and the keyword names are bound; none
// when the binding cannot be followed.
// When `bound` is given, it receives the types of the parameters that take an argument.
std::optional<ParamList> partial_params(const ParamList &params, std::span<const CallArg> args,
                                        std::span<const Name> keyword_names,
                                        std::vector<Type> *bound = nullptr) {
  std::vector<Param> ps = params.items();
  for (const CallArg &a : args) {
    if (a.is_star()) return std::nullopt;
    auto it = std::find_if(ps.begin(), ps.end(), [](const Param &p) {
      return is_positional(p) || p.kind() == Param::Kind::Varargs;
    });
    if (it == ps.end()) return std::nullopt;
    if (bound != nullptr) bound->push_back(it->ty());
    // `*args` takes this and every later positional argument.
    if (it->kind() != Param::Kind::Varargs) ps.erase(it);
  }
  for (const Name &n : keyword_names) {
    auto it = std::find_if(ps.begin(), ps.end(), [&](const Param &p) {
      return ((p.kind() == Param::Kind::Pos || p.kind() == Param::Kind::KwOnly) && p.name() == n) ||
             p.kind() == Param::Kind::Kwargs;
    });
    if (it == ps.end()) return std::nullopt;
    if (bound != nullptr) bound->push_back(it->ty());
    if (it->kind() == Param::Kind::Kwargs) continue;
    if (it->kind() == Param::Kind::Pos) {
      // Later positional parameters could no longer be passed by position without clashing.
      for (auto later = it + 1; later != ps.end(); ++later) {
        if (is_positional(*later)) {
          *later = Param::kw_only(*later->name(), later->ty(), later->required());
        }
      }
    }
    *it = Param::kw_only(*it->name(), it->ty(), Required::optional());
  }
  return ParamList(std::move(ps));
}

// Every parameter a call may leave out (the bound arguments are checked without the rest).
void make_params_optional(Callable &c) {
  if (c.params.kind() == Params::Kind::List) {
    for (Param &p : c.params.param_list_mut().items_mut()) {
      if (p.has_required()) p.required_mut() = Required::optional();
    }
  } else if (c.params.kind() == Params::Kind::ParamSpec) {
    for (PrefixParam &p : c.params.prefix_mut()) p.required_mut() = Required::optional();
  }
}

// What a call of `f` calls: a class's constructor (its abstract members reported), an
// instance's `__call__`, `type[C]`'s constructor; an overloaded bound method bound to its
// object where that picks one signature.
Type partial_call_target(AnswersSolver &s, Type f, py::TextRange callee_range,
                         error::ErrorCollector &errors) {
  if (const auto *cd = f.get_if<TypeKind::ClassDef>()) {
    const Class cls(Arc<ClassDef>::share(cd));
    check_abstract_instantiation(s, cls, callee_range, errors, nullptr, /*quote_members=*/true);
    if (!class_metadata(s, cls)->is_typed_dict()) {
      std::optional<TArgs> targs = create_default_targs(class_tparams(s, cls), nullptr);
      f = constructor_signature(s, ClassType(cls, targs ? std::move(*targs) : TArgs()));
    }
  } else if (const auto *ct = f.get_if<TypeKind::ClassType>()) {
    if (std::optional<Type> call = instance_dunder_call(s, *ct, std::nullopt, false)) f = *call;
  } else if (f.is(TypeKind::Type) && f.wrapped().is(TypeKind::ClassType)) {
    f = constructor_signature(s, f.wrapped().get<TypeKind::ClassType>());
  }
  if (const auto *bm = f.get_if<TypeKind::BoundMethod>();
      bm != nullptr && bm->func.kind() == BoundMethodType::Kind::Overload) {
    if (std::optional<Type> bound =
            bind_method_to_object(s, *bm, [&](const Type &got, const Type &want) {
              Subset subset(s.solver(), TypeOrder(s.queries()));
              return subset.is_subset_eq(got, want).is_ok();
            })) {
      f = std::move(*bound);
    }
  }
  return f;
}

// The names the keywords bind, a `**` TypedDict's keys among them; none when a `**`
// argument is not a TypedDict.
std::optional<std::vector<Name>> partial_keyword_names(AnswersSolver &s, SolvingContextQueries &cx,
                                                       std::span<const CallKeyword> keywords,
                                                       error::ErrorCollector &errors) {
  std::vector<Name> names;
  for (const CallKeyword &k : keywords) {
    if (k.arg) {
      names.push_back(*k.arg);
      continue;
    }
    Type kw = k.value.infer(cx, errors);
    s.solver().expand_mut(kw);
    const auto *td = kw.get_if<TypeKind::TypedDict>();
    if (td == nullptr) return std::nullopt;
    for (const TypedDictKwParam &field : s.queries().typed_dict_kw_param_info(*td))
      names.push_back(field.name);
  }
  return names;
}

// The one signature to bind, with its type parameters.
struct PartialSignature {
  std::optional<Callable> sig;
  Arc<TParams> tparams;
  // The function the signature belongs to, when it is one: the bound arguments are checked
  // against it, so that their messages name it as a call of it would.
  const FuncMetadata *md = nullptr;
};

// The signature of a callable, a function, a generic one, or a bound method without its
// receiver (an overloaded one only with a single signature); none for anything else.
PartialSignature partial_signature(const Type &f) {
  PartialSignature out;
  switch (f.kind()) {
  case TypeKind::Callable:
    out.sig = f.get<TypeKind::Callable>();
    break;
  case TypeKind::Function:
    out.sig = f.get<TypeKind::Function>().signature;
    out.md = f.get<TypeKind::Function>().metadata.get();
    break;
  case TypeKind::Forall: {
    const ForallType &fa = f.get<TypeKind::Forall>();
    if (fa.body.kind() == Forallable::Kind::Function) {
      out.sig = fa.body.function().signature;
      out.md = fa.body.function().metadata.get();
    } else if (fa.body.kind() == Forallable::Kind::Callable) {
      out.sig = fa.body.callable();
    }
    out.tparams = fa.tparams;
    break;
  }
  case TypeKind::BoundMethod: {
    const BoundMethodType &fn = f.get<TypeKind::BoundMethod>().func;
    std::optional<Callable> whole;
    switch (fn.kind()) {
    case BoundMethodType::Kind::Function:
      whole = fn.function().signature;
      out.md = fn.function().metadata.get();
      break;
    case BoundMethodType::Kind::Forall:
      whole = fn.forall().body.signature;
      out.md = fn.forall().body.metadata.get();
      out.tparams = fn.forall().tparams;
      break;
    case BoundMethodType::Kind::Overload:
      if (fn.overload().signatures.size() == 1) {
        const OverloadType &only = fn.overload().signatures.front();
        whole = only.func().signature;
        out.md = only.func().metadata.get();
        if (const Arc<TParams> *t = only.tparams()) out.tparams = *t;
      }
      break;
    }
    if (whole) out.sig = whole->strip_first_param();
    break;
  }
  default:
    break;
  }
  return out;
}

// The variables (of `vars`) that a still-required remaining parameter mentions: they stay
// generic in the result. A variable that a bound argument's parameter mentions is solved by
// that argument instead: kept generic, a later call could solve it to a type the bound value
// does not have (`partial(same, 1)("s")` typed `str`).
std::vector<Var> partial_vars_kept_generic(const Callable &sig, std::span<const Var> vars,
                                           std::span<const CallArg> bound_args,
                                           std::span<const Name> names) {
  std::vector<Var> kept;
  std::vector<Type> bound;
  std::optional<ParamList> rest =
      partial_params(sig.params.param_list(), bound_args, names, &bound);
  if (!rest) return kept;
  std::vector<Var> solved;
  for (const Type &t : bound) {
    for (Var v : collect_all_vars(t)) solved.push_back(v);
  }
  for (const Param &p : rest->items()) {
    if (!p.has_required() || !p.required().is_required()) continue;
    for (Var v : collect_all_vars(p.ty())) {
      if (std::find(vars.begin(), vars.end(), v) != vars.end() &&
          std::find(solved.begin(), solved.end(), v) == solved.end() &&
          std::find(kept.begin(), kept.end(), v) == kept.end()) {
        kept.push_back(v);
      }
    }
  }
  return kept;
}

} // namespace

void expand_unpack_kwargs(AnswersSolver &s, Callable &c) {
  if (c.params.kind() != Params::Kind::List) return;
  std::vector<Param> out;
  bool changed = false;
  for (const Param &p : c.params.param_list().items()) {
    if (p.kind() != Param::Kind::Kwargs || !p.ty().is(TypeKind::Unpack) ||
        !p.ty().wrapped().is(TypeKind::TypedDict)) {
      out.push_back(p);
      continue;
    }
    changed = true;
    const TypedDict &td = p.ty().wrapped().get<TypeKind::TypedDict>();
    for (const TypedDictKwParam &f : s.queries().typed_dict_kw_param_info(td)) {
      out.push_back(Param::kw_only(f.name, f.ty, f.required));
    }
    const ExtraItems extra = s.queries().typed_dict_extra_items(td);
    if (extra.kind() == ExtraItems::Kind::Extra) {
      out.push_back(Param::kwargs(std::nullopt, extra.extra_item().ty));
    }
  }
  if (changed) c.params = Params::list(std::move(out));
}

Type call_functools_partial(AnswersSolver &s, const Type &callee, std::span<const CallArg> args,
                            std::span<const CallKeyword> keywords, py::TextRange callee_range,
                            py::TextRange range, error::ErrorCollector &errors) {
  TORVANE_CHECK(callee.is(TypeKind::ClassDef),
                "internal error: entered unreachable code: call_functools_partial dispatched on a "
                "non-class callee");
  SolvingContextQueries cx(s);
  std::optional<Type> first;
  // The stub's typing of `partial`, the first argument not inferred twice.
  auto fallback = [&]() {
    std::vector<CallArg> all(args.begin(), args.end());
    if (first && !all.empty()) {
      all[0] = CallArg::arg(CallValue::of_type(*first, args[0].range()));
    }
    const CallTargetLookup target_lookup =
        resolve_call_target_or_error(s, callee, nullptr, callee_range, errors, nullptr);
    const CallTarget &target = *target_lookup.target;
    report_call_deprecation(s, target, callee_range, errors, nullptr);
    return call_infer_with_callee_range(s, target, all, keywords, range, callee_range, errors,
                                        errors, errors, nullptr, std::nullopt, nullptr)
        .second;
  };
  if (args.empty() || args[0].is_star()) return fallback();
  first = args[0].value().infer(cx, errors);
  Type f = *first;
  s.solver().expand_mut(f);

  f = partial_call_target(s, std::move(f), callee_range, errors);
  if (const auto *u = f.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) {
      if (!as_call_target_impl(s, m, std::nullopt).is_ok()) {
        errors
            .builder(args[0].range(), ErrorKind::NotCallable,
                     fmt::format("Expected a callable, got `{}`", s.solver().for_display(m)))
            .emit();
      }
    }
    return fallback();
  }

  std::optional<std::vector<Name>> keyword_names = partial_keyword_names(s, cx, keywords, errors);
  if (!keyword_names) return fallback();
  const std::vector<Name> &names = *keyword_names;
  const std::span<const CallArg> bound_args = args.subspan(1);
  if (bound_args.empty() && keywords.empty() && f.is(TypeKind::Overload)) return f;
  if (const auto *o = f.get_if<TypeKind::Overload>()) {
    return partial_of_overload(s, *o, bound_args, keywords, names, range, errors, fallback);
  }

  PartialSignature target = partial_signature(f);
  std::optional<Callable> &sig = target.sig;
  const Arc<TParams> &tparams = target.tparams;
  const FuncMetadata *md = target.md;
  if (!sig) return fallback();
  if (tparams) {
    for (const Quantified &q : *tparams) {
      if (q.kind != QuantifiedKind::TypeVar) return fallback();
    }
  }
  if (sig->params.kind() != Params::Kind::List) return fallback();
  expand_unpack_kwargs(s, *sig);

  // A generic signature gets fresh variables, solved by the bound arguments.
  std::vector<Var> vars;
  if (tparams && !tparams->empty()) {
    auto [fresh, inst] =
        s.solver().fresh_quantified(tparams->items(), sig->to_type(), s.solver().uniques());
    vars = std::move(fresh);
    sig = std::move(inst).take<TypeKind::Callable>();
  }
  // The bound arguments are checked against the signature with every parameter optional.
  OverloadTable alternatives;
  {
    Callable check = *sig;
    make_params_optional(check);
    Type callee_copy = md != nullptr ? Function(std::move(check), *md).to_type() : check.to_type();
    alternatives = freeform_call_infer(s, callee_copy, args[0].range(), range, bound_args, keywords,
                                       std::nullopt, errors)
                       .first;
  }
  auto result_of = [&](const Callable &c) -> std::optional<Type> {
    std::optional<ParamList> rest = partial_params(c.params.param_list(), bound_args, names);
    if (!rest) return std::nullopt;
    Type ret = c.ret;
    if (ret.is(TypeKind::TypeGuard) || ret.is(TypeKind::TypeIs)) ret = s.stdlib().bool_().to_type();
    return Callable(Params::partial(std::move(*rest)), std::move(ret)).to_type();
  };
  if (vars.empty()) {
    std::optional<Type> r = result_of(*sig);
    return r ? std::move(*r) : fallback();
  }
  // Variables that a still-required remaining parameter mentions stay generic.
  const std::vector<Var> kept = partial_vars_kept_generic(*sig, vars, bound_args, names);
  auto param_of = [&](Var v) -> std::optional<Quantified> {
    for (size_t i = 0; i < vars.size() && i < tparams->size(); ++i) {
      if (vars[i] == v) return (*tparams)[i];
    }
    return std::nullopt;
  };
  // The solved signature: kept variables back to their parameters, the others solved. An
  // overloaded bound argument can leave several alternative solutions; each gives its own
  // signature.
  std::vector<Callable> solved = s.solver().per_row(alternatives.rows, [&] {
    Callable one = *sig;
    one.recurse_mut([&](Type &t) {
      transform_mut(t, [&](Type &x) {
        if (!x.is(TypeKind::Var)) return;
        const Var v = x.var_value();
        if (std::find(kept.begin(), kept.end(), v) == kept.end()) return;
        if (std::optional<Quantified> q = param_of(v)) x = q->to_type();
      });
      s.solver().expand_with_bounds(t);
      transform_mut(t, [&](Type &x) {
        if (!x.is(TypeKind::Var)) return;
        if (std::optional<Quantified> q = param_of(x.var_value())) x = q->to_type();
      });
    });
    return one;
  });
  (void)s.solver().finish_quantified(QuantifiedHandle{vars},
                                     s.solver().settings().infer_with_first_use);
  std::vector<Quantified> still;
  for (Var v : kept) {
    if (std::optional<Quantified> q = param_of(v)) still.push_back(*q);
  }
  std::vector<Type> results;
  for (const Callable &one : solved) {
    std::optional<Type> r = result_of(one);
    if (!r) break;
    if (still.empty()) {
      results.push_back(std::move(*r));
    } else {
      Callable c = std::move(*r).take<TypeKind::Callable>();
      results.push_back(Forallable(std::move(c)).forall(TParams::make(still)));
    }
  }
  if (!results.empty() && results.size() == solved.size()) {
    SolvingContextQueries combine(s);
    return combine_overload_results(combine, std::move(results), false);
  }
  // Not followed: `partial` of the return type, its parameters at their defaults.
  Type ret = sig->ret;
  transform_mut(ret, [&](Type &x) {
    if (!x.is(TypeKind::Var)) return;
    if (std::optional<Quantified> q = param_of(x.var_value())) x = gradual_type(*q);
  });
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  return specialize(s, Class(callee.shared_record<TypeKind::ClassDef>()), {std::move(ret)}, range,
                    dropped);
}

Type partial_of_overload(AnswersSolver &s, const Overload &o, std::span<const CallArg> bound_args,
                         std::span<const CallKeyword> keywords, std::span<const Name> names,
                         py::TextRange range, error::ErrorCollector &errors,
                         FunctionRef<Type()> fallback) {
  std::vector<Callable> remaining;
  std::vector<error::ErrorCollector> matched_errors;
  for (const OverloadType &ot : o.signatures) {
    Callable sig = ot.func().signature;
    std::vector<Var> vars;
    if (const Arc<TParams> *tp = ot.tparams(); tp != nullptr && !(*tp)->empty()) {
      auto [fresh, inst] =
          s.solver().fresh_quantified((*tp)->items(), sig.to_type(), s.solver().uniques());
      vars = std::move(fresh);
      sig = std::move(inst).take<TypeKind::Callable>();
    }
    Callable check = sig;
    make_params_optional(check);
    error::ErrorCollector own = error::ErrorCollector::attempt_like(errors);
    const CallTargetLookup target_lookup =
        resolve_call_target_or_error(s, check.to_type(), nullptr, range, own, nullptr);
    const CallTarget &target = *target_lookup.target;
    report_call_deprecation(s, target, range, own, nullptr);
    (void)call_infer_with_callee_range(s, target, bound_args, keywords, range, std::nullopt, own,
                                       own, own, nullptr, std::nullopt, nullptr);
    if (own.has_hard()) continue;
    if (!vars.empty()) {
      if (!s.solver()
               .finish_quantified(QuantifiedHandle{vars},
                                  s.solver().settings().infer_with_first_use)
               .empty()) {
        continue;
      }
      sig.recurse_mut([&](Type &t) { s.solver().expand_mut(t); });
    }
    switch (sig.params.kind()) {
    case Params::Kind::List: {
      std::optional<ParamList> rest = partial_params(sig.params.param_list(), bound_args, names);
      if (!rest) return fallback();
      remaining.push_back(Callable(Params::partial(std::move(*rest)), sig.ret));
      break;
    }
    case Params::Kind::Ellipsis:
      remaining.push_back(sig);
      break;
    case Params::Kind::ParamSpec: {
      std::vector<PrefixParam> prefix = sig.params.prefix();
      for (const CallArg &a : bound_args) {
        if (a.is_star() || prefix.empty()) return fallback();
        prefix.erase(prefix.begin());
      }
      for (const Name &n : names) {
        auto it = std::find_if(prefix.begin(), prefix.end(),
                               [&](const PrefixParam &p) { return p.name() == n; });
        if (it == prefix.end()) return fallback();
        prefix.erase(it);
      }
      remaining.push_back(
          Callable(Params::param_spec(std::move(prefix), sig.params.param_spec_type()), sig.ret));
      break;
    }
    default:
      return fallback();
    }
    matched_errors.push_back(std::move(own));
  }
  if (remaining.empty()) return fallback();
  for (error::ErrorCollector &e : matched_errors) errors.extend(std::move(e));
  if (remaining.size() == 1) return std::move(remaining.front()).to_type();
  const FuncMetadata &md = *o.metadata;
  std::vector<OverloadType> sigs;
  sigs.reserve(remaining.size());
  for (Callable &c : remaining) sigs.emplace_back(Function(std::move(c), md));
  return Overload(std::move(sigs), md).to_type();
}

} // namespace torvane::alt
