// Overload resolution.

#include "lib/alt/call/overloads.h"

#include "lib/solver/subset.h"
#include "types/boundary.h"
#include "types/normalize.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/visit.h"
#include "util/display.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane {

size_t CalledOverload::hard_error_count() {
  return call_errors.len_hard() + result.specialization_errors.size();
}

CallArgCounts call_arg_counts(std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                              bool has_receiver) {
  CallArgCounts c;
  c.positional = has_receiver ? 1 : 0;
  for (const auto &a : args) {
    if (a.is_star()) {
      c.stars = true;
    } else {
      ++c.positional;
    }
  }
  for (const auto &k : keywords) {
    if (k.is_unpacked()) {
      c.double_stars = true;
    } else {
      ++c.keyword;
    }
  }
  return c;
}

static size_t pair_distance(const ArgCount &limit, size_t n, bool no_deficit) {
  size_t deficit = (!no_deficit && n < limit.min) ? limit.min - n : 0;
  if (!limit.max) return deficit;
  size_t excess = n > *limit.max ? n - *limit.max : 0;
  return std::max(deficit, excess);
}

size_t arity_distance(const ArgCounts &sig, const CallArgCounts &call) {
  size_t total = call.positional + call.keyword;
  // A missing or extra argument shows in its own kind's count and again in the total: the total
  // only adds what the two kinds leave unexplained, so no argument is counted twice.
  size_t by_kind = pair_distance(sig.positional, call.positional, call.stars) +
                   pair_distance(sig.keyword, call.keyword, call.double_stars);
  return std::max(by_kind, pair_distance(sig.overall, total, call.stars || call.double_stars));
}

namespace {

const Function &function_of(const OverloadType &o) { return o.func(); }

const TParams *tparams_of(const OverloadType &o) {
  const Arc<TParams> *t = o.tparams();
  return t ? t->get() : nullptr;
}

class OverloadResolver {
public:
  OverloadResolver(SolverQueries &cx, const OverloadCallRequest &req) : cx_(cx), req_(req) {}

  OverloadCallResult run();

private:
  CalledOverload call_overload(size_t index, std::span<const CallArg> args,
                               std::span<const CallKeyword> keywords, std::optional<HintRef> hint,
                               const SmallSet<Quantified> *unwrap, bool with_ctor_targs = true) {
    const OverloadType &o = req_.overloads[index];
    // Whether an overload matches is read from its collectors, so they keep errors even when the
    // caller's collector drops them; the closest one's call errors may be read back as the
    // details of the error that no overload matches.
    CalledOverload out(index, error::ErrorCollector::attempt_like(*req_.arg_errors),
                       error::ErrorCollector::folded_attempt_like(*req_.call_errors,
                                                                  ErrorKind::NoMatchingOverload));
    CallableInferRequest r;
    r.signature = function_of(o).signature;
    r.metadata = req_.metadata;
    r.tparams = tparams_of(o);
    r.receiver = req_.receiver;
    r.args = args;
    r.keywords = keywords;
    r.range = req_.range;
    r.arg_errors = &out.arg_errors;
    r.call_errors = &out.call_errors;
    r.context = req_.context;
    r.hint = hint;
    r.unwrap_tparams = unwrap;
    r.record_arg_map = true;
    // The overload's own shape function, else the overload set's.
    r.shape_transform = function_of(o).metadata->flags.shape_transform.get();
    if (r.shape_transform == nullptr && req_.metadata != nullptr) {
      r.shape_transform = req_.metadata->flags.shape_transform.get();
    }
    r.run_shape_function = req_.run_shape_function;
    if (with_ctor_targs && req_.ctor_targs != nullptr) {
      out.ctor_targs = *req_.ctor_targs;
      r.ctor_targs = &*out.ctor_targs;
    }
    out.result = callable_infer(cx_, std::move(r));
    return out;
  }

  // The variables of the receiver, of the arguments given as types and of the constructor's
  // type arguments (an earlier constructor step may have made them variables; an overload that
  // is not chosen must not leave its solutions in them).
  std::vector<Var> argument_vars(std::span<const CallArg> args,
                                 std::span<const CallKeyword> keywords) {
    SmallSet<Var> vars;
    auto add = [&](const Type &t) {
      for (Var v : collect_all_vars(t)) vars.insert(v);
    };
    if (req_.receiver) add(*req_.receiver);
    if (req_.ctor_targs != nullptr) {
      for (const Type &t : req_.ctor_targs->args()) add(t);
    }
    for (const auto &a : args) {
      if (const Type *t = a.value().known_type()) add(*t);
    }
    for (const auto &k : keywords) {
      if (const Type *t = k.value.known_type()) add(*t);
    }
    return std::vector<Var>(vars.begin(), vars.end());
  }

  CalledOverload evaluate_restored(size_t index, std::span<const CallArg> args,
                                   std::span<const CallKeyword> keywords, std::span<const Var> vars,
                                   bool with_ctor_targs = true) {
    Solver &solver = cx_.solver();
    VarSnapshot saved = solver.snapshot_exact_vars(vars);
    CalledOverload c = call_overload(index, args, keywords, std::nullopt, nullptr, with_ctor_targs);
    for (Var v : vars) (void)solver.force_var(v);
    for (auto &&[key, param] : c.result.arg_map.matched) {
      (void)key;
      (void)solver.expand_mut(param.ty);
      solver.simplify_mut(param.ty);
    }
    solver.restore_vars(std::move(saved));
    return c;
  }

  struct Closest {
    Closest(CalledOverload &&called, bool matched) : called(std::move(called)), matched(matched) {}

    CalledOverload called;
    bool matched;
  };
  Closest find_closest_overload(std::span<const size_t> passing, std::span<const CallArg> args,
                                std::span<const CallKeyword> keywords);
  bool final_evaluation_repeats(const CalledOverload &chosen, std::span<const CallArg> args,
                                std::span<const CallKeyword> keywords,
                                std::span<const Var> vars) const;
  bool evaluation_leaves_nothing(std::span<const CallArg> args,
                                 std::span<const CallKeyword> keywords, std::span<const Var> vars);
  bool fits_every_materialization(const CalledOverload &c, ArgumentKey key, const Type &t);
  bool later_overloads_may_matter(const CalledOverload &first, std::span<const CallArg> args,
                                  std::span<const CallKeyword> keywords, std::span<const Var> vars);
  void no_match_error(CalledOverload &closest, bool evaluated);
  std::optional<std::vector<Name>> visible_names(CalledOverload &closest);
  std::string shown_args();

  SolverQueries &cx_;
  const OverloadCallRequest &req_;
  std::vector<CallArg> args_;
  std::vector<CallKeyword> keywords_;
};

bool is_fixed_tuple(const Type &t) {
  const auto *tup = t.get_if<TypeKind::Tuple>();
  return tup && tup->is_concrete();
}

// The type a parameter of the given name is declared with; none for a parameter without a
// name or a signature without a parameter list.
const Type *declared_param_type(const Callable &c, const Name &name) {
  if (!c.params.is_list_like()) return nullptr;
  for (const auto &p : c.params.param_list().items()) {
    if (p.name() == std::optional<Name>(name)) return &p.ty();
  }
  return nullptr;
}

bool has_param_of_kind(const Callable &c, Param::Kind kind) {
  if (!c.params.is_list_like()) return false;
  for (const auto &p : c.params.param_list().items()) {
    if (p.kind() == kind) return true;
  }
  return false;
}

// Whether calling the chosen overload again, with the call's hint and the solutions kept, would
// only repeat its evaluation: no variable of the arguments was restored after it, the hint
// cannot change a signature without type parameters, and arguments held as types infer
// nothing, so the overloads evaluated after it left nothing (solutions, editor traces) the
// repeat would overwrite. Each evaluation solves a copy of the constructor's type arguments of
// its own, made from the same unchanged list, so the chosen one's copy is what a repeat makes.
bool OverloadResolver::final_evaluation_repeats(const CalledOverload &chosen,
                                                std::span<const CallArg> args,
                                                std::span<const CallKeyword> keywords,
                                                std::span<const Var> vars) const {
  if (!vars.empty()) return false;
  const TParams *tparams = tparams_of(req_.overloads[chosen.index]);
  if (req_.hint && tparams != nullptr && !tparams->empty()) return false;
  auto known = [](const CallValue &v) { return v.known_type() != nullptr; };
  return std::all_of(args.begin(), args.end(),
                     [&](const CallArg &a) { return known(a.value()); }) &&
         std::all_of(keywords.begin(), keywords.end(),
                     [&](const CallKeyword &k) { return known(k.value); });
}

// Whether evaluating an overload with these arguments leaves nothing that another evaluation
// or the editor reads: no argument expression is inferred again (their editor records), no
// variable of the arguments is solved, no expected type is kept for the editor, and no
// argument is unpacked (which may prefer a later overload taking `*args` or `**kwargs`).
bool OverloadResolver::evaluation_leaves_nothing(std::span<const CallArg> args,
                                                 std::span<const CallKeyword> keywords,
                                                 std::span<const Var> vars) {
  if (!vars.empty() || cx_.keeps_editor_traces()) return false;
  return std::all_of(args.begin(), args.end(),
                     [](const CallArg &a) { return !a.is_star() && a.value().known_type(); }) &&
         std::all_of(keywords.begin(), keywords.end(),
                     [](const CallKeyword &k) { return !k.is_unpacked() && k.value.known_type(); });
}

// Whether every materialization of an argument of type `t` fits the parameter `c` matched it
// to: one declared Any, or `object` when `t` is Any itself (its materialization is `object`).
// The declared type is read as well as the solved one, since a type variable solved to Any or
// `object` would be solved afresh from the materialization. A constructor with type arguments
// is left out, as the Any step evaluates without them.
bool OverloadResolver::fits_every_materialization(const CalledOverload &c, ArgumentKey key,
                                                  const Type &t) {
  if (req_.ctor_targs != nullptr && !req_.ctor_targs->args().empty()) return false;
  const ClassType &object = cx_.stdlib().object();
  auto takes = [&](const Type &param) {
    const ClassType *cls = param.get_if<TypeKind::ClassType>();
    return param.is_any() || (t.is_any() && cls != nullptr && *cls == object);
  };
  const MatchedParam *p = c.result.arg_map.matched.get(key);
  if (p == nullptr || !p->name || !takes(p->ty)) return false;
  const Type *declared =
      declared_param_type(function_of(req_.overloads[c.index]).signature, *p->name);
  return declared != nullptr && takes(*declared);
}

// Whether an overload after the first that matches can still change the outcome: through an
// argument whose type is or holds Any (the overloads that also match are compared on it)
// unless the first match fits its every materialization, or through what the evaluation
// leaves behind.
bool OverloadResolver::later_overloads_may_matter(const CalledOverload &first,
                                                  std::span<const CallArg> args,
                                                  std::span<const CallKeyword> keywords,
                                                  std::span<const Var> vars) {
  if (!evaluation_leaves_nothing(args, keywords, vars)) return true;
  // The same test the Any step applies to each argument.
  auto settled = [&](const Type &t, ArgumentKey key) {
    return materialize(t) == t || fits_every_materialization(first, key, t);
  };
  uint32_t offset = req_.receiver ? 1 : 0;
  for (uint32_t i = 0; i < args.size(); ++i) {
    if (!settled(*args[i].value().known_type(), ArgumentKey::positional(i + offset))) return true;
  }
  for (uint32_t i = 0; i < keywords.size(); ++i) {
    if (!settled(*keywords[i].value.known_type(), ArgumentKey::keyword(i))) return true;
  }
  return false;
}

OverloadResolver::Closest
OverloadResolver::find_closest_overload(std::span<const size_t> passing,
                                        std::span<const CallArg> args,
                                        std::span<const CallKeyword> keywords) {
  std::vector<Var> vars = argument_vars(args, keywords);
  std::vector<CalledOverload> matched;
  matched.reserve(passing.size());
  std::optional<CalledOverload> closest;
  size_t closest_count = 0;
  for (size_t i = 0; i < passing.size(); ++i) {
    CalledOverload c = evaluate_restored(passing[i], args, keywords, vars);
    size_t n = c.hard_error_count();
    if (n == 0) {
      matched.push_back(std::move(c));
      bool last = i + 1 == passing.size();
      if (!last && matched.size() == 1 &&
          !later_overloads_may_matter(matched[0], args, keywords, vars)) {
        break;
      }
    } else if (!closest || n < closest_count) {
      closest_count = n;
      closest.emplace(std::move(c));
    }
  }
  if (matched.empty()) {
    TORVANE_CHECK(closest.has_value(), "Expected at least one overload");
    return Closest{std::move(*closest), false};
  }
  if (matched.size() > 1) {
    // An unpacked argument of unknown length picks the overloads that take `*args`
    // (`**kwargs`).
    error::ErrorCollector scratch(cx_.module(), error::ErrorStyle::Never);
    auto keep_with = [&](Param::Kind kind) {
      bool some = std::any_of(matched.begin(), matched.end(), [&](CalledOverload &c) {
        return has_param_of_kind(function_of(req_.overloads[c.index]).signature, kind);
      });
      if (!some) return false;
      std::vector<CalledOverload> kept;
      for (auto &c : matched) {
        if (has_param_of_kind(function_of(req_.overloads[c.index]).signature, kind)) {
          kept.push_back(std::move(c));
        }
      }
      matched.clear();
      for (auto &c : kept) matched.push_back(std::move(c));
      return true;
    };
    for (const auto &a : args) {
      if (a.is_star() && !is_fixed_tuple(a.value().infer(cx_, scratch))) {
        (void)keep_with(Param::Kind::Varargs);
        break;
      }
    }
    for (const auto &k : keywords) {
      if (k.is_unpacked() && !k.value.infer(cx_, scratch).is(TypeKind::TypedDict)) {
        (void)keep_with(Param::Kind::Kwargs);
        break;
      }
    }
  }
  bool reevaluated = false;
  if (matched.size() > 1) {
    // Any arguments: evaluate again with their Any parts materialized where the overloads
    // disagree on the parameter.
    error::ErrorCollector scratch(cx_.module(), error::ErrorStyle::Never);
    CallWithTypes arena;
    std::vector<CallArg> margs(args.begin(), args.end());
    std::vector<CallKeyword> mkws(keywords.begin(), keywords.end());
    bool changed = false;
    // The materialized arguments, by key, with the types they had.
    std::vector<std::pair<ArgumentKey, Type>> materialized;
    auto disagree = [&](ArgumentKey key) {
      if (cx_.spec_compliant_overloads()) return true;
      const Type *first = nullptr;
      for (auto &c : matched) {
        const MatchedParam *p = c.result.arg_map.matched.get(key);
        if (!p) continue;
        if (!first) {
          first = &p->ty;
          continue;
        }
        Subset subset(cx_.solver(), TypeOrder(cx_.answers()));
        if (subset.is_equivalent(*first, p->ty).is_err()) return true;
      }
      return first == nullptr;
    };
    const Stdlib &stdlib = cx_.answers().stdlib();
    uint32_t offset = req_.receiver ? 1 : 0;
    // A lambda has no type of its own to materialize: its parameters are the ones each
    // overload's parameter gives it, never Any, so it is evaluated against each as it is.
    auto is_lambda = [](const CallValue &v) {
      return v.expr() != nullptr && v.expr()->is<py::ExprLambda>();
    };
    for (uint32_t i = 0; i < margs.size(); ++i) {
      if (is_lambda(margs[i].value())) continue;
      if (!disagree(ArgumentKey::positional(i + offset))) continue;
      Type t = margs[i].value().infer(cx_, scratch);
      Type m = materialize(t);
      if (m == t) continue;
      changed = true;
      materialized.emplace_back(ArgumentKey::positional(i + offset), t);
      if (margs[i].is_star() && t.is_any()) m = materialize(stdlib.iterable(t).to_type());
      CallValue v = CallValue::of_type(arena.push(std::move(m)), margs[i].value().range());
      margs[i] = margs[i].is_star() ? CallArg::star(v, margs[i].range()) : CallArg::arg(v);
    }
    for (uint32_t i = 0; i < mkws.size(); ++i) {
      if (is_lambda(mkws[i].value)) continue;
      if (!disagree(ArgumentKey::keyword(i))) continue;
      Type t = mkws[i].value.infer(cx_, scratch);
      Type m = materialize(t);
      if (m == t) continue;
      changed = true;
      materialized.emplace_back(ArgumentKey::keyword(i), t);
      if (mkws[i].is_unpacked() && t.is_any()) {
        m = materialize(stdlib.mapping(stdlib.plain_type(Stdlib::Row::str), t).to_type());
      }
      mkws[i].value = CallValue::of_type(arena.push(std::move(m)), mkws[i].value.range());
    }
    if (changed) {
      reevaluated = true;
      std::vector<Var> mvars = argument_vars(margs, mkws);
      // An overload that fits every materialization of the changed arguments matches them, as
      // it matched the rest; evaluating it would leave nothing behind.
      bool direct = evaluation_leaves_nothing(args, keywords, vars);
      auto surely_matches = [&](const CalledOverload &c) {
        return direct && std::all_of(materialized.begin(), materialized.end(), [&](const auto &m) {
                 return fits_every_materialization(c, m.first, m.second);
               });
      };
      for (size_t i = 0; i < matched.size(); ++i) {
        if (surely_matches(matched[i])) {
          while (matched.size() > i + 1) matched.pop_back();
          break;
        }
        CalledOverload c = evaluate_restored(matched[i].index, margs, mkws, mvars, false);
        if (c.call_errors.len_hard() == 0 && c.result.specialization_errors.empty()) {
          while (matched.size() > i + 1) matched.pop_back();
          break;
        }
      }
    } else {
      while (matched.size() > 1) matched.pop_back();
    }
  }
  std::vector<Type> rets;
  for (auto &c : matched) rets.push_back(c.result.ret);
  std::optional<size_t> pick = disambiguate_overload_results(cx_, rets);
  if (pick) {
    TORVANE_CHECK(*pick < matched.size(), "Could not find selected overload");
    CalledOverload &first = matched[*pick];
    if (!reevaluated && final_evaluation_repeats(first, args, keywords, vars)) {
      return Closest{std::move(first), true};
    }
    CalledOverload final_eval =
        call_overload(first.index, args, keywords, req_.hint, &first.result.quantified);
    if (!final_eval.call_errors.has_hard()) return Closest{std::move(final_eval), true};
    return Closest{std::move(first), true};
  }
  CalledOverload &first = matched[0];
  first.result.ret = Type::any_implicit();
  return Closest{std::move(first), true};
}

// The parameter names a shortened signature line must show: those the closest overload
// matched (the receiver's left out), then those it reported missing; none when the lines stay
// whole.
std::optional<std::vector<Name>> OverloadResolver::visible_names(CalledOverload &closest) {
  for (const auto &a : args_) {
    if (a.is_star()) return std::nullopt;
  }
  for (const auto &k : keywords_) {
    if (k.is_unpacked()) return std::nullopt;
  }
  const ArgMap &map = closest.result.arg_map;
  uint32_t offset = req_.receiver ? 1 : 0;
  for (uint32_t i = 0; i < args_.size(); ++i) {
    if (!map.matched.get(ArgumentKey::positional(i + offset))) return std::nullopt;
  }
  for (uint32_t i = 0; i < keywords_.size(); ++i) {
    if (!map.matched.get(ArgumentKey::keyword(i))) return std::nullopt;
  }
  std::vector<Name> names;
  for (const auto &[key, param] : map.matched) {
    if (req_.receiver && key == ArgumentKey::positional(0)) continue;
    if (!param.name) return std::nullopt;
    names.push_back(*param.name);
  }
  for (const auto &m : map.missing) {
    if (!m) return std::nullopt;
    names.push_back(*m);
  }
  return names;
}

bool mixes_constraint_cases(const ArgLists &lists) {
  const auto &chosen = lists.constraint_cases;
  for (size_t i = 0; i < chosen.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (chosen[i].first == chosen[j].first && chosen[i].second != chosen[j].second) return true;
    }
  }
  return false;
}

// The result of a call whose arguments were expanded into the constraints of one type
// variable: when each case gives back what the variable stands for in that case (`str` for
// `str` and `bytes` for `bytes`, or `list[str]` and `list[bytes]`), the call gives the
// variable back (`AnyStr`, `list[AnyStr]`) instead of the union of the cases, so that the
// caller keeps what ties its values together. None when the cases give anything else, or
// expanded anything but arguments typed by that variable.
std::optional<Type> relink_constraint_cases(const std::vector<ArgLists> &step,
                                            const std::vector<Type> &rets) {
  std::vector<const ArgLists *> cases;
  for (const ArgLists &lists : step) {
    if (!mixes_constraint_cases(lists)) cases.push_back(&lists);
  }
  if (cases.size() != rets.size()) return std::nullopt;
  std::optional<Type> relinked;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto &chosen = cases[i]->constraint_cases;
    if (chosen.empty()) return std::nullopt;
    const Type &var = chosen[0].first;
    const Type &constraint = chosen[0].second;
    for (const auto &[v, c] : chosen) {
      if (v != var || c != constraint || v != cases[0]->constraint_cases[0].first) {
        return std::nullopt;
      }
    }
    Type ret = rets[i];
    transform_mut(ret, [&](Type &part) {
      if (part == constraint) part = var;
    });
    if (relinked && *relinked != ret) return std::nullopt;
    if (!relinked) relinked = std::move(ret);
  }
  return relinked;
}

} // namespace

std::optional<std::string> shortened_signature(const Callable &c, std::span<const Name> visible) {
  if (c.params.kind() != Params::Kind::List) return std::nullopt;
  const auto &params = c.params.param_list().items();
  auto has_name = [&](const Name &n) {
    return std::any_of(params.begin(), params.end(),
                       [&](const Param &p) { return p.name() == std::optional<Name>(n); });
  };
  for (const auto &n : visible) {
    if (!has_name(n)) return std::nullopt;
  }
  auto is_visible = [&](const Param &p) {
    if (p.kind() == Param::Kind::Varargs || p.kind() == Param::Kind::Kwargs) return true;
    if (!p.name()) return p.kind() == Param::Kind::PosOnly;
    return std::find(visible.begin(), visible.end(), *p.name()) != visible.end();
  };
  std::vector<std::string> items;
  bool prev_named_pos_only = false;
  bool star_done = false;
  bool prev_hidden = false;
  for (const auto &p : params) {
    bool named_pos_only = p.kind() == Param::Kind::PosOnly && p.name();
    if (prev_named_pos_only && !named_pos_only) {
      items.push_back("/");
      prev_hidden = false;
    }
    if (p.kind() == Param::Kind::KwOnly && !star_done) {
      items.push_back("*");
      star_done = true;
      prev_hidden = false;
    }
    if (is_visible(p)) {
      std::string text;
      switch (p.kind()) {
      case Param::Kind::Varargs:
        text = p.name() ? fmt::format("*{}: {}", p.name()->view(), p.ty())
                        : fmt::format("*{}", p.ty());
        break;
      case Param::Kind::Kwargs:
        text = p.name() ? fmt::format("**{}: {}", p.name()->view(), p.ty())
                        : fmt::format("**{}", p.ty());
        break;
      default: {
        bool has_default = !p.required().is_required();
        if (p.name()) {
          text = fmt::format("{}: {}", p.name()->view(), p.ty());
        } else {
          text = has_default ? fmt::format("_: {}", p.ty()) : fmt::format("{}", p.ty());
        }
        if (has_default) text += " = " + Param::fmt_default(p.required());
        break;
      }
      }
      items.push_back(std::move(text));
      prev_hidden = false;
    } else {
      if (!prev_hidden) items.push_back("...");
      prev_hidden = true;
    }
    prev_named_pos_only = named_pos_only;
  }
  std::string out = fmt::format("({}", fmt::join(items, ", "));
  if (prev_named_pos_only) out += ", /";
  return out + fmt::format(") -> {}", c.ret);
}

namespace {

std::string OverloadResolver::shown_args() {
  Solver &solver = cx_.solver();
  error::ErrorCollector scratch(cx_.module(), error::ErrorStyle::Never);
  std::vector<std::string> items;
  for (const auto &a : args_) {
    std::string t = fmt::format("{}", solver.for_display(a.value().infer(cx_, scratch)));
    items.push_back(a.is_star() ? "*" + t : t);
  }
  for (const auto &k : keywords_) {
    std::string t = fmt::format("{}", solver.for_display(k.value.infer(cx_, scratch)));
    items.push_back(k.arg ? fmt::format("{}={}", k.arg->view(), t) : "**" + t);
  }
  return fmt::format("({})", fmt::join(items, ", "));
}

void OverloadResolver::no_match_error(CalledOverload &closest, bool evaluated) {
  error::ErrorCollector &call_errors = *req_.call_errors;
  if (!call_errors.enabled()) return;
  Solver &solver = cx_.solver();
  add_specialization_errors(cx_, closest.result.specialization_errors, req_.range,
                            closest.call_errors, nullptr);
  std::string name =
      req_.metadata ? req_.metadata->kind.format(cx_.module().name()) : std::string("<overload>");
  std::vector<std::string> details;
  details.push_back("Possible overloads:");
  const Callable &closest_sig = function_of(req_.overloads[closest.index]).signature;
  std::optional<std::vector<Name>> visible;
  if (evaluated && !closest.call_errors.is_empty()) visible = visible_names(closest);
  for (const auto &o : req_.overloads) {
    const Callable &sig = function_of(o).signature;
    Callable shown = sig;
    if (req_.receiver) {
      if (auto stripped = sig.strip_first_param()) shown = std::move(*stripped);
    }
    Type t = solver.for_display(std::move(shown).to_type());
    TORVANE_CHECK(t.is(TypeKind::Callable), "Expected a callable");
    std::optional<std::string> short_form;
    if (visible) short_form = shortened_signature(t.get<TypeKind::Callable>(), *visible);
    std::string line = fmt::format("  {}", short_form ? *short_form : fmt::format("{}", t));
    if (sig == closest_sig) line += " [closest match]";
    details.push_back(std::move(line));
  }
  std::vector<error::Error> folded;
  if (evaluated && !closest.call_errors.is_empty()) {
    folded = closest.call_errors.take_errors();
  } else {
    ArgCounts counts = closest_sig.arg_counts();
    CallArgCounts call = call_arg_counts(args_, keywords_, false);
    if (req_.receiver) {
      auto drop = [](ArgCount &c) {
        if (c.min > 0) --c.min;
        if (c.max && *c.max > 0) --*c.max;
      };
      bool no_self = counts.positional.max && *counts.positional.max == 0;
      if (no_self) {
        details.push_back("This method has no `self` parameter to receive the implicit instance "
                          "argument. Add a `self` parameter.");
      }
      drop(counts.positional);
      drop(counts.overall);
      if (no_self) goto emit;
    }
    {
      struct Row {
        const ArgCount *limit;
        size_t n;
        const char *word;
      };
      Row rows[] = {{&counts.overall, call.positional + call.keyword, "argument"},
                    {&counts.positional, call.positional, "positional argument"},
                    {&counts.keyword, call.keyword, "keyword argument"}};
      bool found = false;
      for (const Row &r : rows) {
        if (r.n < r.limit->min) {
          details.push_back(
              fmt::format("Expected at least {}, got {}", count(r.limit->min, r.word), r.n));
          found = true;
          break;
        }
        if (r.limit->max && r.n > *r.limit->max) {
          details.push_back(
              fmt::format("Expected at most {}, got {}", count(*r.limit->max, r.word), r.n));
          found = true;
          break;
        }
      }
      TORVANE_CHECK(found, "Overload evaluation: expected arity mismatch not found");
    }
  }
emit:
  with_error_context(
      call_errors
          .builder(
              req_.range, ErrorKind::NoMatchingOverload,
              fmt::format("No matching overload found for function `{}` called with arguments: {}",
                          name, shown_args()))
          .with_details(std::move(details))
          .with_headers_of(folded),
      req_.context)
      .emit();
}

OverloadCallResult OverloadResolver::run() {
  TORVANE_CHECK(!req_.overloads.empty(), "Expected at least one overload");
  CallWithTypes with_types;
  args_ = with_types.vec_call_arg(req_.args, cx_, *req_.arg_errors);
  keywords_ = with_types.vec_call_keyword(req_.keywords, cx_, *req_.arg_errors);

  CallArgCounts counts = call_arg_counts(args_, keywords_, req_.receiver.has_value());
  std::vector<size_t> passing;
  passing.reserve(req_.overloads.size());
  size_t best = 0;
  size_t best_distance = SIZE_MAX;
  for (size_t i = 0; i < req_.overloads.size(); ++i) {
    size_t d = arity_distance(function_of(req_.overloads[i]).signature.arg_counts(), counts);
    if (d == 0) passing.push_back(i);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  if (passing.empty()) {
    CalledOverload closest(best, error::ErrorCollector(cx_.module(), req_.call_errors->style()),
                           error::ErrorCollector(cx_.module(), req_.call_errors->style()));
    closest.result.ret = Type::any_error();
    no_match_error(closest, false);
    return OverloadCallResult{
        Type::any_error(), function_of(req_.overloads[best]).signature, {}, best, false};
  }

  Closest found = find_closest_overload(passing, args_, keywords_);
  std::optional<CalledOverload> chosen;
  bool matched = found.matched;
  bool expand = !matched || (cx_.legacy_overload_expansion() && found.called.result.ret.is_union());
  if (expand) {
    ArgsExpander expander(cx_, args_, keywords_);
    error::ErrorCollector scratch(cx_.module(), error::ErrorStyle::Never);
    while (auto step = expander.expand(*req_.arg_errors, with_types)) {
      std::vector<CalledOverload> results;
      bool all = true;
      for (const ArgLists &lists : *step) {
        // One type variable has one value in a call: a list giving two arguments typed by it
        // two of its constraints is no case of the call.
        if (mixes_constraint_cases(lists)) continue;
        Closest c = find_closest_overload(passing, lists.args, lists.keywords);
        if (!c.matched) {
          all = false;
          break;
        }
        results.push_back(std::move(c.called));
      }
      if (!all || results.empty()) continue;
      std::vector<Type> rets;
      bool some_never = false;
      for (auto &r : results) {
        some_never = some_never || r.result.ret.is_never();
        rets.push_back(r.result.ret);
      }
      std::optional<Type> relinked = relink_constraint_cases(*step, rets);
      Type joined = relinked ? std::move(*relinked) : cx_.solver().unions(rets, &cx_.answers());
      if (matched) {
        Subset subset(cx_.solver(), TypeOrder(cx_.answers()));
        if (some_never && subset.is_subset_eq(joined, found.called.result.ret).is_ok() &&
            subset.is_equivalent(joined, found.called.result.ret).is_err()) {
          found.called.result.ret = joined;
          break;
        }
        continue;
      }
      CalledOverload merged = std::move(results[0]);
      merged.result.ret = joined;
      merged.result.table = OverloadTable{};
      for (size_t i = 1; i < results.size(); ++i) {
        for (const auto &q : results[i].result.quantified) merged.result.quantified.insert(q);
        for (auto &e : results[i].result.return_errors) {
          if (std::find(merged.result.return_errors.begin(), merged.result.return_errors.end(),
                        e) == merged.result.return_errors.end()) {
            merged.result.return_errors.push_back(e);
          }
        }
        merged.arg_errors.extend(std::move(results[i].arg_errors));
        merged.call_errors.extend(std::move(results[i].call_errors));
      }
      chosen.emplace(std::move(merged));
      matched = true;
      break;
    }
  }
  if (!chosen && found.matched) chosen.emplace(std::move(found.called));
  if (!chosen) {
    no_match_error(found.called, true);
    return OverloadCallResult{Type::any_error(),
                              function_of(req_.overloads[found.called.index]).signature,
                              {},
                              found.called.index,
                              false};
  }
  CalledOverload &c = *chosen;
  const FuncMetadata &md = function_of(req_.overloads[c.index]).metadata;
  if (const Deprecation *dep = md.flags.deprecation.get(); dep && req_.arg_errors->enabled()) {
    // The deprecated overloads of `contextlib`'s two decorators are those of a generator
    // annotated as an iterator: the editor offers to rewrite the annotation.
    std::optional<IsAsync> context_manager;
    if (const FuncDefId *def =
            md.kind.kind() == FunctionKind::Kind::Def ? md.kind.def_id() : nullptr) {
      if (def->has_toplevel_qname("contextlib", "contextmanager"))
        context_manager = IsAsync::Sync;
      else if (def->has_toplevel_qname("contextlib", "asynccontextmanager"))
        context_manager = IsAsync::Async;
    }
    // A context may give the error a kept kind, so its text is then made in any case.
    auto header = [&] {
      return fmt::format("Call to deprecated overload `{}`", md.kind.format(cx_.module().name()));
    };
    auto plain = req_.context != nullptr && *req_.context
                     ? req_.arg_errors->builder(req_.range, ErrorKind::Deprecated, header())
                     : req_.arg_errors->builder_with(req_.range, ErrorKind::Deprecated, header);
    auto b =
        context_manager
            ? std::move(plain).with_quick_fix(error::ErrorQuickFix{
                  error::ErrorQuickFix::ReplaceDeprecatedContextManagerReturn{*context_manager}})
            : std::move(plain);
    if (auto detail = dep->as_error_detail()) {
      with_error_context(std::move(b).with_detail(*detail), req_.context).emit();
    } else {
      with_error_context(std::move(b), req_.context).emit();
    }
  }
  req_.arg_errors->extend(std::move(c.arg_errors));
  req_.call_errors->extend(std::move(c.call_errors));
  if (req_.ctor_targs != nullptr && c.ctor_targs) *req_.ctor_targs = std::move(*c.ctor_targs);
  add_specialization_errors(cx_, c.result.specialization_errors, req_.range, *req_.call_errors,
                            nullptr);
  add_return_type_resolution_errors(c.result.return_errors, req_.range, *req_.return_errors,
                                    nullptr);
  return OverloadCallResult{std::move(c.result.ret), function_of(req_.overloads[c.index]).signature,
                            std::move(c.result.table), c.index, true};
}

} // namespace

OverloadCallResult call_overloads(SolverQueries &cx, const OverloadCallRequest &req) {
  OverloadResolver r(cx, req);
  return r.run();
}

Type read_overloaded_branches(
    SolverQueries &cx, std::span<const Type> branches,
    FunctionRef<Type(const Type &branch, error::ErrorCollector &errors)> step,
    error::ErrorCollector &errors) {
  TORVANE_CHECK(!branches.empty(), "an overloaded type is never empty");
  std::vector<Type> kept;
  std::optional<std::pair<Type, error::ErrorCollector>> first_failure;
  for (const Type &b : branches) {
    error::ErrorCollector local = error::ErrorCollector::attempt_like(errors);
    Type r = step(b, local);
    if (!local.has_hard()) {
      errors.extend(std::move(local));
      kept.push_back(std::move(r));
    } else if (!first_failure) {
      first_failure.emplace(std::move(r), std::move(local));
    }
  }
  if (kept.empty()) {
    errors.extend(std::move(first_failure->second));
    return std::move(first_failure->first);
  }
  std::optional<Type> combined = combine_overload_results(std::move(kept), cx.solver().heap());
  TORVANE_CHECK(combined.has_value(), "a nonempty collection of results can always be combined");
  return std::move(*combined);
}

} // namespace torvane
