// Structural questions about standard protocols, answered by the assignability checker over
// fresh solver variables: unwrapping (what a value is when seen as `Iterable[a]`,
// `Mapping[a, b]`, ...: the value is the subtype) and hint decomposition (which instance of
// `list[a]`, `dict[a, b]`, ... fits where the hint is expected: the instance is the subtype).

#include "lib/alt/expr/unwrap.h"
#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/solver/subset.h"
#include "types/boundary.h"
#include "types/known_class.h"
#include "types/literal.h"
#include "types/normalize.h"
#include "types/visit.h"

namespace torvane::alt {

namespace {

// Runs one structural check between `value` and the protocol built over `n` fresh variables,
// in the given direction; the variables' readings, or none when the check fails.
template <size_t N, class Build>
std::optional<std::array<Type, N>> check_over_fresh(AnswersSolver &s, const Type &other,
                                                    bool value_is_subtype, Build &&build) {
  std::array<Type, N> vars;
  std::array<Var, N> raw;
  for (size_t i = 0; i < N; ++i) {
    raw[i] = s.solver().fresh_unwrap(s.uniques());
    vars[i] = Type::var(raw[i]);
  }
  Type proto = build(vars);
  Subset subset(s.solver(), TypeOrder(s.queries()));
  bool ok = value_is_subtype ? subset.is_subset_eq(other, proto).is_ok()
                             : subset.is_subset_eq(proto, other).is_ok();
  if (!ok) return std::nullopt;
  std::array<Type, N> out;
  for (size_t i = 0; i < N; ++i) {
    if (other.is_any()) {
      out[i] = Type::any(other.any_style());
    } else if (other.is_never()) {
      out[i] = Type::never(other.never_style());
    } else {
      out[i] = s.solver().expand_unwrap(raw[i]);
    }
  }
  return out;
}

bool unsolved(const Type &t) { return t.is(TypeKind::Var); }

} // namespace

// --- Unwrapping -----------------------------------------------------------------------------

std::optional<Type> unwrap_iterable(AnswersSolver &s, const Type &ty) {
  auto r = check_over_fresh<1>(
      s, ty, true, [&](std::array<Type, 1> &v) { return s.stdlib().iterable(v[0]).to_type(); });
  if (!r) return std::nullopt;
  return std::move((*r)[0]);
}

std::optional<std::array<Type, 3>> unwrap_generator(AnswersSolver &s, const Type &ty) {
  return check_over_fresh<3>(s, ty, true, [&](std::array<Type, 3> &v) {
    return s.stdlib().generator(v[0], v[1], v[2]).to_type();
  });
}

std::optional<std::array<Type, 3>> unwrap_coroutine(AnswersSolver &s, const Type &ty) {
  return check_over_fresh<3>(s, ty, true, [&](std::array<Type, 3> &v) {
    return s.stdlib().coroutine(v[0], v[1], v[2]).to_type();
  });
}

std::optional<std::pair<Type, Type>> unwrap_mapping(AnswersSolver &s, const Type &ty) {
  auto r = check_over_fresh<2>(s, ty, true, [&](std::array<Type, 2> &v) {
    return s.stdlib().mapping(v[0], v[1]).to_type();
  });
  if (!r) return std::nullopt;
  return std::pair<Type, Type>{std::move((*r)[0]), std::move((*r)[1])};
}

std::optional<std::pair<Type, Type>> unwrap_keys_and_get_item(AnswersSolver &s, const Type &ty) {
  const Type *proto =
      s.try_get_from_export(ModuleName::from_str("_typeshed"), "SupportsKeysAndGetItem");
  if (proto == nullptr || !proto->is(TypeKind::ClassDef)) return std::nullopt;
  Class cls(proto->shared_record<TypeKind::ClassDef>());
  auto r = check_over_fresh<2>(s, ty, true, [&](std::array<Type, 2> &v) {
    error::ErrorCollector dropped = discarding_collector(s);
    return specialize(s, cls, {v[0], v[1]}, py::TextRange{}, dropped);
  });
  if (!r) return std::nullopt;
  return std::pair<Type, Type>{std::move((*r)[0]), std::move((*r)[1])};
}

std::optional<Type> unwrap_awaitable(AnswersSolver &s, const Type &ty) {
  auto r = check_over_fresh<1>(
      s, ty, true, [&](std::array<Type, 1> &v) { return s.stdlib().awaitable(v[0]).to_type(); });
  if (!r) return std::nullopt;
  // A call's result leaves its free type parameters generic only outside class types, so a
  // coroutine's result still holds them; awaiting exposes them, and the callable that mentions
  // one in its parameters declares it here (else each call of it would see a foreign
  // parameter).
  finalize_exposed_free_quantifieds_mut((*r)[0]);
  return std::move((*r)[0]);
}

bool is_coroutine(AnswersSolver &s, const Type &ty) {
  // Most values tested are instances of other classes. The coroutine class is no protocol, so
  // an instance fits it only through its ancestry: the class is among its ancestors, or an
  // ancestor is `Any`. Without either the check over fresh variables can only fail.
  if (const ClassType *ct = ty.get_if<TypeKind::ClassType>()) {
    const Class &coroutine = s.stdlib().generic_class(Stdlib::Row::coroutine);
    if (!coroutine.is_protocol() && !s.queries().has_superclass(ct->cls(), coroutine) &&
        !s.queries().extends_any(*ct)) {
      return false;
    }
  }
  return unwrap_coroutine(s, ty).has_value();
}

bool behaves_like_any(AnswersSolver &s, const Type &ty) {
  if (ty.is_any()) return true;
  if (ty.is_never()) return false;
  return is_subset_eq(s, ty, Type::never());
}

Type erase_tuple_type(AnswersSolver &s, const Tuple &tuple) {
  Type elt;
  switch (tuple.kind()) {
  case Tuple::Kind::Concrete:
    if (tuple.elements().empty()) {
      elt = Type::any_implicit();
    } else {
      elt = s.solver().unions(std::vector<Type>(tuple.elements().begin(), tuple.elements().end()),
                              &s.queries());
    }
    break;
  case Tuple::Kind::Unbounded:
    elt = tuple.element();
    break;
  case Tuple::Kind::Unpacked: {
    std::vector<Type> parts(tuple.prefix().begin(), tuple.prefix().end());
    const Type &middle = tuple.middle();
    const Tuple *mt = middle.get_if<TypeKind::Tuple>();
    const Quantified *q = middle.get_if<TypeKind::Quantified>();
    if (mt && mt->is_unbounded()) {
      parts.push_back(mt->element());
    } else if (q && q->kind == QuantifiedKind::TypeVarTuple) {
      parts.push_back(Type::make<TypeKind::ElementOfTypeVarTuple>(*q));
    } else {
      parts.push_back(s.stdlib().plain_type(Stdlib::Row::object));
    }
    parts.insert(parts.end(), tuple.suffix().begin(), tuple.suffix().end());
    elt = s.solver().unions(std::move(parts), &s.queries());
    break;
  }
  }
  return s.stdlib().tuple(std::move(elt)).to_type();
}

// --- Hint decomposition ---------------------------------------------------------------------

std::optional<Type> decompose_list(AnswersSolver &s, const Type &hint) {
  auto r = check_over_fresh<1>(
      s, hint, false, [&](std::array<Type, 1> &v) { return s.stdlib().list(v[0]).to_type(); });
  if (!r || unsolved((*r)[0])) return std::nullopt;
  return std::move((*r)[0]);
}

std::optional<Type> decompose_set(AnswersSolver &s, const Type &hint) {
  auto r = check_over_fresh<1>(
      s, hint, false, [&](std::array<Type, 1> &v) { return s.stdlib().set(v[0]).to_type(); });
  if (!r || unsolved((*r)[0])) return std::nullopt;
  return std::move((*r)[0]);
}

std::optional<Type> decompose_tuple_element(AnswersSolver &s, const Type &hint) {
  auto r = check_over_fresh<1>(
      s, hint, false, [&](std::array<Type, 1> &v) { return Tuple::unbounded(v[0]).to_type(); });
  if (!r || unsolved((*r)[0])) return std::nullopt;
  return std::move((*r)[0]);
}

std::optional<std::pair<std::optional<Type>, std::optional<Type>>>
decompose_dict(AnswersSolver &s, const Type &hint) {
  auto r = check_over_fresh<2>(s, hint, false, [&](std::array<Type, 2> &v) {
    return s.stdlib().dict(v[0], v[1]).to_type();
  });
  if (!r) return std::nullopt;
  std::optional<Type> key;
  std::optional<Type> value;
  if (!unsolved((*r)[0])) key = std::move((*r)[0]);
  if (!unsolved((*r)[1])) value = std::move((*r)[1]);
  if (!key && !value && !contains_type_variable(hint)) return std::nullopt;
  return std::pair<std::optional<Type>, std::optional<Type>>{std::move(key), std::move(value)};
}

std::optional<std::array<Type, 3>> decompose_generator(AnswersSolver &s, const Type &hint) {
  auto r = check_over_fresh<3>(s, hint, false, [&](std::array<Type, 3> &v) {
    return s.stdlib().generator(v[0], v[1], v[2]).to_type();
  });
  if (!r || unsolved((*r)[0])) return std::nullopt;
  if (unsolved((*r)[1])) (*r)[1] = Type::none();
  if (unsolved((*r)[2])) (*r)[2] = Type::any_implicit();
  return r;
}

std::optional<std::array<Type, 2>> decompose_async_generator(AnswersSolver &s, const Type &hint) {
  auto r = check_over_fresh<2>(s, hint, false, [&](std::array<Type, 2> &v) {
    return s.stdlib().async_generator(v[0], v[1]).to_type();
  });
  if (!r || unsolved((*r)[0])) return std::nullopt;
  if (unsolved((*r)[1])) (*r)[1] = Type::none();
  return r;
}

} // namespace torvane::alt
