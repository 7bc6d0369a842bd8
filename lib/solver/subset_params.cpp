// Parameter lists: whether every call that want's parameters permit is also permitted by
// got's. Parameter types compare contravariantly (want's type must be assignable to got's).
//
// The lists are walked from the front in a positional phase (positional-only, positional,
// `*args` and unpacked-tuple `*args`), then keywords are matched by name in a keyword phase
// (keyword-only parameters, positionals served by got's `*args` that must also be accepted by
// keyword, and `**kwargs`, possibly an unpacked TypedDict).
//
// The gradual excuse: a signature written `(*args: Any, **kwargs: Any)` (or `...`) accepts
// and is accepted by anything unless `strict-callable-subtyping` is on.

#include "lib/solver/answers_queries.h"
#include "lib/solver/subset.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

namespace torvane {

namespace {

// Picks a comparison from the kinds of the two parameter sets: two lists are walked side by side,
// while a ParamSpec has its prefix matched first and its remainder compared as one value. The list
// walk runs in two phases that share a ParamListWalk, which holds the position in each list and
// the want parameters still owed a keyword check. A nullopt from the positional phase means
// undecided and starts the keyword phase at those positions. Failures come back as results, and
// the gradual excuse is applied around the walk, not inside it.
const Type *unpacked(Type &&) = delete;
// Null when t is not an Unpack. The pointer refers into t, which is why the overload for
// temporaries is deleted: its result would dangle.
const Type *unpacked(const Type &t) { return t.get_if<TypeKind::Unpack>(); }

bool is_positional(const Param &p) {
  return p.kind() == Param::Kind::PosOnly || p.kind() == Param::Kind::Pos;
}

bool is_keyword_like(const Param &p) {
  return p.kind() == Param::Kind::KwOnly || p.kind() == Param::Kind::Kwargs;
}

// A kind that carries no required flag counts as not required.
bool is_required(const Param &p) { return p.has_required() && p.required().is_required(); }

// tuple[*Z] with empty prefix and suffix: Z.
const Type *variadic_only(Type &&) = delete;
const Type *variadic_only(const Type &t) {
  const Tuple *tu = t.get_if<TypeKind::Tuple>();
  // Any fixed element rules the tuple out: `tuple[*Ts]` gives Ts, but `tuple[int, *Ts]` gives
  // null. The result points into t.
  if (!tu || !tu->is_unpacked() || !tu->prefix().empty() || !tu->suffix().empty()) return nullptr;
  return &tu->middle();
}

Type concrete(std::vector<Type> elts) { return Tuple::concrete(std::move(elts)).to_type(); }

// The spelled-out form of `...`, which lets the list rules handle an ellipsis. Callers pass the
// gradual flag beside it, since the list alone does not trigger the excuse.
std::vector<Param> gradual_list() {
  return {Param::varargs(std::nullopt, Type::any_implicit()),
          Param::kwargs(std::nullopt, Type::any_implicit())};
}

struct KeywordEntry {
  Type ty;
  bool required;
};

} // namespace

SubsetResult Subset::is_subset_params(const Params &got, const Params &want, bool got_gradual,
                                      bool want_gradual) {
  // Turns a failure into success when either side is gradual and strict checking is off. Variables
  // bound before the failure are not rolled back here.
  auto excuse = [&](SubsetResult r) {
    if (r.is_err() && (got_gradual || want_gradual) &&
        !solver_->settings().strict_callable_subtyping) {
      return SubsetResult::ok();
    }
    return r;
  };
  using K = Params::Kind;
  if (got.kind() == K::Ellipsis) {
    if (want.kind() != K::ParamSpec) {
      // With want also `...`, the recursive call succeeds at the Ellipsis test below.
      return excuse(is_subset_params(Params::list(gradual_list()), want, true, want_gradual));
    }
    return excuse(is_subset_eq(Type::ellipsis(), want.param_spec_type()));
  }
  if (got.kind() == K::ParamSpec && want.kind() == K::Ellipsis) {
    return excuse(is_subset_eq(got.param_spec_type(), Type::ellipsis()));
  }
  // A wanted `...` is met by every kind that gets here, whatever the strict settings say.
  if (want.kind() == K::Ellipsis) return SubsetResult::ok();
  if (!solver_->settings().strict_partial_subtyping &&
      (got.kind() == K::Partial || want.kind() == K::Partial)) {
    return SubsetResult::ok();
  }
  // Stands in for a want that has no list to compare with. The want flag is set, so outside strict
  // mode a failure is excused; in strict mode got must really take arbitrary arguments.
  auto against_gradual = [&] {
    return is_subset_params(got, Params::list(gradual_list()), got_gradual, true);
  };
  if (got.is_list_like()) {
    if (want.is_list_like()) {
      return excuse(is_subset_param_list_impl(got.param_list().items(), want.param_list().items()));
    }
    if (want.kind() == K::ParamSpec) {
      return excuse(is_paramlist_subset_of_paramspec(got.param_list().items(), want.prefix(),
                                                     want.param_spec_type()));
    }
    return excuse(against_gradual());
  }
  // A materialization on the offered side has no parameters to compare, so it fails unless the
  // excuse applies. Wants of `...` were already accepted above.
  if (got.kind() == K::Materialization) return excuse(SubsetResult::other());
  if (got.kind() == K::ParamSpec) {
    if (want.is_list_like()) {
      return excuse(is_paramspec_subset_of_paramlist(got.prefix(), got.param_spec_type(),
                                                     want.param_list().items()));
    }
    if (want.kind() == K::ParamSpec) {
      return excuse(is_paramspec_subset_of_paramspec(got.prefix(), got.param_spec_type(),
                                                     want.prefix(), want.param_spec_type()));
    }
  }
  return excuse(against_gradual());
}

SubsetResult Subset::is_subset_param_list(std::span<const Param> got, std::span<const Param> want,
                                          bool got_gradual, bool want_gradual) {
  SubsetResult r = is_subset_param_list_impl(got, want);
  // The same excuse as in is_subset_params, for callers that already hold plain lists.
  if (r.is_err() && (got_gradual || want_gradual) &&
      !solver_->settings().strict_callable_subtyping) {
    return SubsetResult::ok();
  }
  return r;
}

SubsetResult Subset::is_subset_param_list_impl(std::span<const Param> got,
                                               std::span<const Param> want) {
  // The walk must start fresh for each pair of lists, because its positions index these two spans.
  ParamListWalk walk;
  if (std::optional<SubsetResult> r = is_subset_positional_params(got, want, walk)) return *r;
  return is_subset_keyword_params(got, want, walk);
}

std::optional<SubsetResult> Subset::is_subset_positional_params(std::span<const Param> got,
                                                                std::span<const Param> want,
                                                                ParamListWalk &walk) {
  size_t &gi = walk.gi;
  size_t &wi = walk.wi;
  std::vector<std::pair<Name, Type>> &pending = walk.pending;
  const Type empty_tuple = concrete({});
  // Ends in the keyword phase (a `break`) or with a result.
  for (;;) {
    // A null pointer marks the end of that list. Each pass that continues has moved gi or wi
    // forward, which is what ends the loop.
    const Param *g = gi < got.size() ? &got[gi] : nullptr;
    const Param *w = wi < want.size() ? &want[wi] : nullptr;
    if (!g && !w) {
      // With got `(*args: int)` and want `(x: int)`, x is served by position and left pending.
      // Both lists then run out, but the call `f(x=1)` must still be checked, and the keyword
      // phase rejects it because got takes no keywords.
      if (pending.empty()) return SubsetResult::ok();
      break;
    }
    if (!g) {
      switch (w->kind()) {
      case Param::Kind::Varargs:
        if (const Type *x = unpacked(w->ty())) {
          SubsetResult r = is_subset_eq(empty_tuple, *x);
          if (r.is_err()) return r;
          ++wi;
          continue;
        }
        return SubsetResult::other();
      case Param::Kind::PosOnly:
      case Param::Kind::Pos: {
        // Gathers all the remaining positional parameters, not just the first, so the error can
        // list them: got `()` against want `(a: int, b: str)` reports `int` and `str`.
        std::vector<Type> missing;
        for (size_t i = wi; i < want.size(); ++i) {
          if (is_positional(want[i])) missing.push_back(want[i].ty());
        }
        return SubsetResult::fail(SubsetError::missing_positional_params(std::move(missing)));
      }
      case Param::Kind::KwOnly:
      case Param::Kind::Kwargs:
        return SubsetResult::other();
      }
      TORVANE_UNREACHABLE("bad parameter kind");
    }
    if (!w) {
      switch (g->kind()) {
      case Param::Kind::PosOnly:
      case Param::Kind::Pos:
        // Want never supplies this argument, so got must have a default for it.
        if (is_required(*g)) return SubsetResult::other();
        ++gi;
        continue;
      case Param::Kind::Varargs:
        if (const Type *x = unpacked(g->ty())) {
          // Got's `*args` receives nothing here, so its tuple must allow zero elements:
          // `*tuple[int, ...]` does, `*tuple[int]` does not.
          SubsetResult r = is_subset_eq(empty_tuple, *x);
          if (r.is_err()) return r;
        }
        ++gi;
        continue;
      case Param::Kind::KwOnly:
        if (is_required(*g)) return SubsetResult::other();
        [[fallthrough]];
      case Param::Kind::Kwargs:
        // Stops without advancing, so the keyword phase still sees this parameter when it looks up
        // the pending names.
        if (!pending.empty()) break;
        ++gi;
        continue;
      }
      break;
    }
    if (is_keyword_like(*w)) break;
    if (w->kind() == Param::Kind::Varargs) {
      const Type *x = unpacked(w->ty());
      if (!x) {
        if (g->kind() != Param::Kind::Varargs) return SubsetResult::other();
        SubsetResult r = SubsetResult::ok();
        if (const Type *y = unpacked(g->ty())) {
          // Want's plain `*args: int` is an unbounded run, so it is compared as `tuple[int, ...]`
          // with got's whole tuple.
          r = is_subset_eq(unbounded_tuple(w->ty()), *y);
        } else {
          r = is_subset_eq(w->ty(), g->ty());
        }
        if (r.is_err()) return r;
        ++gi;
        ++wi;
        continue;
      }
      if (is_keyword_like(*g)) {
        SubsetResult r = is_subset_eq(empty_tuple, *x);
        if (r.is_err()) return r;
        ++wi;
        continue;
      }
      if (g->kind() == Param::Kind::Varargs) {
        SubsetResult r = SubsetResult::ok();
        // A bare variable takes the unpacked type as a whole, Unpack included, instead of being
        // compared element by element.
        if (g->ty().is(TypeKind::Var)) {
          r = is_subset_eq(w->ty(), g->ty());
        } else if (const Type *y = unpacked(g->ty())) {
          const Type *xx = x;
          const Type *yy = y;
          // If only one side is a tuple and it is just `tuple[*Z]`, the wrapper is dropped and Z
          // is compared with the other side directly.
          if (!y->is(TypeKind::Tuple)) {
            if (const Type *z = variadic_only(*x)) xx = z;
          } else if (!x->is(TypeKind::Tuple)) {
            if (const Type *z = variadic_only(*y)) yy = z;
          }
          r = is_subset_eq(*xx, *yy);
        } else if (!g->ty().is_any()) {
          r = is_subset_eq(*x, unbounded_tuple(g->ty()));
        }
        if (r.is_err()) return r;
        ++gi;
        ++wi;
        continue;
      }
      // A run of positional got parameters against an unpacked *args.
      std::vector<Type> prefix;
      // Holds the shorter argument tuples got also accepts. For `(a: int, b: str = ..., c: bytes =
      // ...)` it ends as `tuple[int]` and `tuple[int, str]`, while the full tuple is `tuple[int,
      // str, bytes]`.
      std::vector<Type> optional;
      while (gi < got.size() && is_positional(got[gi])) {
        if (is_required(got[gi])) {
          // A call cannot stop before a required parameter, so the shorter forms collected so far
          // are no longer possible.
          optional.clear();
        } else {
          optional.push_back(concrete(prefix));
        }
        prefix.push_back(got[gi].ty());
        ++gi;
      }
      Type full;
      if (gi < got.size() && got[gi].kind() == Param::Kind::Varargs) {
        if (const Type *y = unpacked(got[gi].ty())) {
          // Got's own `*args` extends the full form: after `int` and `str`, `*args: bytes` gives
          // `tuple[int, str, *tuple[bytes, ...]]`.
          full = Tuple::unpacked(std::move(prefix), *y, {}).to_type();
        } else {
          full = Tuple::unpacked(std::move(prefix), unbounded_tuple(got[gi].ty()), {}).to_type();
        }
        ++gi;
      } else {
        full = concrete(std::move(prefix));
      }
      ++wi;
      SubsetResult r = is_subset_optional_prefixes(*x, std::move(optional), std::move(full));
      if (r.is_err()) return r;
      continue;
    }
    if (w->kind() == Param::Kind::PosOnly) {
      if (is_positional(*g)) {
        // Want lets the caller omit this argument, so a got parameter that insists on it fails.
        // Names are not compared, as a positional-only argument cannot be passed by name.
        if (!is_required(*w) && is_required(*g)) return SubsetResult::other();
        SubsetResult r = is_subset_eq(w->ty(), g->ty());
        if (r.is_err()) return r;
        ++gi;
        ++wi;
        continue;
      }
      if (g->kind() == Param::Kind::Varargs) {
        const Type *y = unpacked(g->ty());
        if (y && is_required(*w)) {
          // An unpacked `*args` constrains its arguments together, so the run of required
          // parameters is compared as one tuple. Want `(int, str, /, *args: bytes)` becomes
          // `tuple[int, str, *tuple[bytes, ...]]`. Got's `*args` is used up either way, hence the
          // step of gi in both branches.
          std::vector<Type> prefix;
          while (wi < want.size() && want[wi].kind() == Param::Kind::PosOnly &&
                 is_required(want[wi])) {
            prefix.push_back(want[wi].ty());
            ++wi;
          }
          SubsetResult r = SubsetResult::ok();
          if (wi < want.size() && want[wi].kind() == Param::Kind::Varargs) {
            const Param &wv = want[wi];
            Type middle = unpacked(wv.ty()) ? *unpacked(wv.ty()) : unbounded_tuple(wv.ty());
            r = is_subset_eq(Tuple::unpacked(std::move(prefix), std::move(middle), {}).to_type(),
                             *y);
            ++wi;
            ++gi;
          } else {
            r = is_subset_eq(concrete(std::move(prefix)), *y);
            ++gi;
          }
          if (r.is_err()) return r;
          continue;
        }
        SubsetResult r = is_subset_eq(w->ty(), g->ty());
        if (r.is_err()) return r;
        // Only wi moves, so the same `*args` goes on to serve want's next parameter.
        ++wi;
        continue;
      }
      return SubsetResult::other();
    }
    // w is Pos.
    if (g->kind() == Param::Kind::Pos) {
      if (!is_required(*w) && is_required(*g)) return SubsetResult::other();
      // Callers of want may pass this argument by keyword, so the names must agree: got `(a: int)`
      // does not fit want `(b: int)`, since `f(b=1)` would fail.
      if (g->name()->view() != w->name()->view()) {
        return SubsetResult::fail(SubsetError::pos_param_name(*g->name(), *w->name()));
      }
      SubsetResult r = is_subset_eq(w->ty(), g->ty());
      if (r.is_err()) return r;
      ++gi;
      ++wi;
      continue;
    }
    if (g->kind() == Param::Kind::Varargs) {
      SubsetResult r = is_subset_eq(w->ty(), g->ty());
      if (r.is_err()) return r;
      // The position is covered, but the argument may also come as a keyword, which `*args` cannot
      // take. The name and type are kept for the keyword phase.
      pending.emplace_back(*w->name(), w->ty());
      ++wi;
      continue;
    }
    return SubsetResult::other();
  }
  return std::nullopt;
}

SubsetResult Subset::is_subset_keyword_params(std::span<const Param> got,
                                              std::span<const Param> want,
                                              const ParamListWalk &walk) {
  const size_t gi = walk.gi;
  const size_t wi = walk.wi;
  const std::vector<std::pair<Name, Type>> &pending = walk.pending;
  SmallMap<Name, KeywordEntry> got_kw;
  std::optional<Type> got_kwargs;
  for (size_t i = gi; i < got.size(); ++i) {
    const Param &p = got[i];
    switch (p.kind()) {
    // A positional parameter not yet consumed can still be filled by name, so got `(x: int)` fits
    // want `(*, x: int)`.
    case Param::Kind::Pos:
    case Param::Kind::KwOnly:
      got_kw.insert(*p.name(), KeywordEntry{p.ty(), is_required(p)});
      break;
    case Param::Kind::Kwargs:
      got_kwargs = p.ty();
      break;
    case Param::Kind::PosOnly:
      // No positional arguments are left at this point, and this parameter cannot be given by
      // name.
      if (is_required(p)) return SubsetResult::other();
      break;
    case Param::Kind::Varargs:
      break;
    }
  }
  SmallMap<Name, KeywordEntry> want_kw;
  std::optional<Type> want_kwargs;
  for (size_t i = wi; i < want.size(); ++i) {
    const Param &p = want[i];
    if (p.kind() == Param::Kind::KwOnly) {
      want_kw.insert(*p.name(), KeywordEntry{p.ty(), is_required(p)});
    } else if (p.kind() == Param::Kind::Kwargs) {
      want_kwargs = p.ty();
    }
  }
  auto typed_dict_of = [](const std::optional<Type> &t) -> const TypedDict * {
    if (!t) return nullptr;
    const Type *inner = unpacked(*t);
    return inner ? inner->get_if<TypeKind::TypedDict>() : nullptr;
  };
  auto expand_into = [&](const TypedDict &td, SmallMap<Name, KeywordEntry> &map) {
    // Each key becomes an ordinary keyword parameter, so the matching below needs no special case
    // for TypedDicts.
    for (auto &k : answers().typed_dict_kw_param_info(td)) {
      map.insert(k.name, KeywordEntry{k.ty, k.required.is_required()});
    }
  };
  const TypedDict *got_td = typed_dict_of(got_kwargs);
  const TypedDict *want_td = typed_dict_of(want_kwargs);
  const Type object = stdlib().plain_type(Stdlib::Row::object);
  // The type that accepts keywords got does not name; empty means such keywords are refused. The
  // branches below set it along with the two keyword maps, and the loops after them rely on both.
  std::optional<Type> rest;
  if (got_kwargs && got_kwargs->is(TypeKind::Var) && want_td && got_kw.empty()) {
    // The variable is bound to the whole unpacked TypedDict, so its keys are not expanded. This
    // needs got_kw to be empty, as otherwise some keys would belong to named parameters.
    SubsetResult r = is_subset_eq(*want_kwargs, *got_kwargs);
    if (r.is_err()) return r;
    rest = object;
  } else if (got_td && want_td) {
    expand_into(*got_td, got_kw);
    // Keys that only want has are compared with `object`, so they are accepted whatever their
    // type.
    expand_into(*want_td, want_kw);
    rest = object;
  } else if (got_td) {
    expand_into(*got_td, got_kw);
    rest = object;
  } else if (!want_kwargs) {
    rest = got_kwargs;
  } else if (!want_td) {
    // Want permits arbitrary keyword names, which only a `**kwargs` in got can receive.
    if (!got_kwargs) return SubsetResult::other();
    SubsetResult r = is_subset_eq(*want_kwargs, *got_kwargs);
    if (r.is_err()) return r;
    rest = got_kwargs;
  } else if (got_kwargs) {
    expand_into(*want_td, want_kw);
    rest = got_kwargs;
  } else {
    // Got has no `**kwargs`, so a TypedDict that may hold further keys could pass names got cannot
    // take. A closed one is expanded, and with rest empty each of its keys needs a parameter of
    // that name.
    if (answers().typed_dict_extra_items(*want_td).kind() != ExtraItems::Kind::Closed) {
      return SubsetResult::fail(SubsetError::unpacked_kwargs_open(want_td->name()));
    }
    expand_into(*want_td, want_kw);
  }
  for (const auto &[name, ty] : pending) {
    if (auto found = got_kw.shift_remove(name)) {
      // The argument may arrive through `*args`, leaving the keyword parameter unfilled. With got
      // `(*args: int, x: int, y: int)` and want `(x: int, *, y: int)`, the call `f(1, y=2)` never
      // supplies x.
      if (found->required) return SubsetResult::other();
      SubsetResult r = is_subset_eq(ty, found->ty);
      if (r.is_err()) return r;
    } else {
      if (!rest) return SubsetResult::other();
      SubsetResult r = is_subset_eq(ty, *rest);
      if (r.is_err()) return r;
    }
  }
  for (const auto &[name, w] : want_kw) {
    // Matched entries are removed, so that what stays in got_kw after this loop is exactly what
    // want never supplies.
    if (auto found = got_kw.shift_remove(name)) {
      if (!w.required && found->required) return SubsetResult::other();
      SubsetResult r = is_subset_eq(w.ty, found->ty);
      if (r.is_err()) return r;
    } else {
      if (!rest) return SubsetResult::other();
      SubsetResult r = is_subset_eq(w.ty, *rest);
      if (r.is_err()) return r;
    }
  }
  for (const auto &[name, g] : got_kw) {
    // Got `(*, a: int, b: int)` against want `(*, a: int)` leaves b here; being required, it makes
    // the check fail.
    if (g.required) return SubsetResult::other();
  }
  return SubsetResult::ok();
}

SubsetResult Subset::is_subset_optional_prefixes(const Type &x, std::vector<Type> optional,
                                                 Type full) {
  optional.push_back(std::move(full));
  // The union says that any one of the accepted argument tuples will do. With nothing optional it
  // holds the full tuple alone.
  Type u = solver_->unions(std::move(optional), &answers());
  const Type *xx = &x;
  if (!u.is(TypeKind::Tuple)) {
    // For x `tuple[*Ts]` and got `(a: int = 0)`, the union is `tuple[()] | tuple[int]`, and Ts
    // itself is compared with it.
    if (const Type *z = variadic_only(x)) xx = z;
  }
  return is_subset_eq(*xx, u);
}

SubsetResult Subset::is_paramspec_subset_of_paramspec(std::span<const PrefixParam> got_prefix,
                                                      const Type &got_spec,
                                                      std::span<const PrefixParam> want_prefix,
                                                      const Type &want_spec) {
  // The shared part of the prefixes is compared pairwise, and the surplus of the longer one stays
  // attached to its spec. Got `Concatenate[int, str, P]` against want `Concatenate[int, Q]`
  // compares `int` with `int`, then Q with `Concatenate[str, P]`.
  size_t n = std::min(got_prefix.size(), want_prefix.size());
  for (size_t i = 0; i < n; ++i) {
    SubsetResult r = is_subset_eq(want_prefix[i].ty(), got_prefix[i].ty());
    if (r.is_err()) return r;
  }
  auto concatenate = [](std::span<const PrefixParam> surplus, const Type &spec) {
    return Type::make<TypeKind::Concatenate>(
        Concatenate{std::vector<PrefixParam>(surplus.begin(), surplus.end()), spec});
  };
  // The specs stand for parameters, so they too are compared from want to got.
  if (got_prefix.size() == want_prefix.size()) return is_subset_eq(want_spec, got_spec);
  if (got_prefix.size() > want_prefix.size()) {
    return is_subset_eq(want_spec, concatenate(got_prefix.subspan(n), got_spec));
  }
  return is_subset_eq(concatenate(want_prefix.subspan(n), want_spec), got_spec);
}

namespace {

std::vector<Param> prefix_params(std::span<const PrefixParam> prefix) {
  std::vector<Param> out;
  out.reserve(prefix.size());
  // Prefix entries become ordinary parameters so that the list walk can compare them.
  for (const auto &p : prefix) out.push_back(p.to_param_preserve_name());
  return out;
}

Type param_spec_value(std::span<const Param> params) {
  // Copies the span, so the value does not depend on the caller's list staying alive.
  return Type::make<TypeKind::ParamSpecValue>(
      ParamList(std::vector<Param>(params.begin(), params.end())));
}

} // namespace

SubsetResult Subset::is_paramlist_subset_of_paramspec(std::span<const Param> got,
                                                      std::span<const PrefixParam> want_prefix,
                                                      const Type &want_spec) {
  std::vector<Param> q = prefix_params(want_prefix);
  size_t n = q.size();
  bool strict = solver_->settings().strict_callable_subtyping;
  // The walk is called without the gradual flags, so the excuse is worked out here from the
  // compared slices.
  auto excused = [&](std::span<const Param> a) {
    return !strict && (params_are_gradual_variadic(a) || params_are_gradual_variadic(q));
  };
  if (got.size() >= n) {
    SubsetResult r = is_subset_param_list_impl(got.first(n), q);
    if (r.is_err() && !excused(got.first(n))) return r;
    // What follows the prefix becomes the value for the spec: got `(a: int, b: str)` against
    // `Concatenate[int, P]` leaves `(b: str)` for P.
    return is_subset_eq(param_spec_value(got.subspan(n)), want_spec);
  }
  // Got has fewer parameters than the prefix, so the answer is a failure either way. The walk runs
  // first because its reason can say more, such as which positional parameters are missing.
  SubsetResult r = is_subset_param_list_impl(got, q);
  if (r.is_err() && !excused(got)) return r;
  return SubsetResult::other();
}

SubsetResult Subset::is_paramspec_subset_of_paramlist(std::span<const PrefixParam> got_prefix,
                                                      const Type &got_spec,
                                                      std::span<const Param> want) {
  std::vector<Param> q = prefix_params(got_prefix);
  size_t n = q.size();
  // Checked before the slices are taken, since first(n) requires at least n elements.
  if (want.size() < n) return SubsetResult::other();
  SubsetResult r = is_subset_param_list_impl(q, want.first(n));
  bool strict = solver_->settings().strict_callable_subtyping;
  if (r.is_err() && !(!strict && (params_are_gradual_variadic(q) ||
                                  params_are_gradual_variadic(want.first(n))))) {
    return r;
  }
  // Got `Concatenate[int, P]` against want `(int, str, /)` compares P with the remaining `(str,
  // /)`. The spec is on the left here because it belongs to got.
  return is_subset_eq(got_spec, param_spec_value(want.subspan(n)));
}

} // namespace torvane
