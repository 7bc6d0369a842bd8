// Narrowing by comparisons of len(x) with an integer literal, and by the fact that no element
// of a tuple is `None`.

#include "lib/alt/narrow/narrowing.h"
#include "types/simplify.h"

namespace torvane::narrow {

namespace {

// Beyond this many elements a length test does not expand an unbounded tuple: the type stays
// as it is rather than building a huge tuple.
constexpr int64_t kMaxExpandedTupleLength = 256;

// Number of Unicode code points of UTF-8 text.
int64_t code_point_count(std::string_view text) {
  int64_t n = 0;
  for (unsigned char c : text) {
    // UTF-8 continuation bytes have 10 as their top two bits and are skipped, so a two-byte letter
    // counts once, as it does in Python's len.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Empty both for a type that is no tuple and for a tuple of open length; callers take either as a
// length they cannot rule out.
std::optional<int64_t> concrete_len(const std::optional<Tuple> &t) {
  if (t && t->is_concrete()) return static_cast<int64_t>(t->elements().size());
  return std::nullopt;
}

// The middle of an unpacked tuple can be empty, so only prefix and suffix are certain: tuple[int,
// *tuple[str, ...], bool] has at least 2 elements.
int64_t min_len(const Tuple &t) {
  return static_cast<int64_t>(t.prefix().size() + t.suffix().size());
}

} // namespace

Type Narrowing::len_eq_member(const Type &m, int64_t n, TextRange range,
                              error::ErrorCollector &errors) {
  if (m.is(TypeKind::ClassType)) {
    auto len = concrete_len(cx_->answers().as_tuple(m.get<TypeKind::ClassType>()));
    if (len && *len != n) return Type::never();
    // A class that inherits from a tuple stays that class when its length may match; replacing it
    // with the plain tuple would lose the class.
    return m;
  }
  if (m.is(TypeKind::Tuple)) return tuple_len_eq(m.get<TypeKind::Tuple>(), n, range, errors);
  return m;
}

Type Narrowing::len_not_eq_member(const Type &m, int64_t n, TextRange range,
                                  error::ErrorCollector &errors) {
  if (m.is(TypeKind::ClassType)) {
    auto len = concrete_len(cx_->answers().as_tuple(m.get<TypeKind::ClassType>()));
    if (len && *len == n) return Type::never();
    return m;
  }
  if (m.is(TypeKind::Tuple)) return tuple_len_not_eq(m.get<TypeKind::Tuple>(), n, range, errors);
  return m;
}

// Rewrites the tuple to exactly n elements where its shape allows that, gives Never where the
// length is impossible, and otherwise returns it unchanged.
Type Narrowing::tuple_len_eq(const Tuple &t, int64_t n, TextRange range,
                             error::ErrorCollector &errors) {
  switch (t.kind()) {
  case Tuple::Kind::Concrete:
    return static_cast<int64_t>(t.elements().size()) != n ? Type::never() : t.to_type();
  case Tuple::Kind::Unbounded:
    if (n > kMaxExpandedTupleLength) return t.to_type();
    // With n = 2, tuple[int, ...] becomes tuple[int, int].
    return Tuple::concrete(std::vector<Type>(static_cast<size_t>(n), t.element())).to_type();
  case Tuple::Kind::Unpacked: {
    int64_t k = min_len(t);
    std::vector<Type> elts(t.prefix().begin(), t.prefix().end());
    if (n < k) return Type::never();
    // Length k leaves no room for a middle, so prefix and suffix meet. With prefix int and suffix
    // bool, k is 2: n = 2 gives tuple[int, bool], and n = 1 was already Never.
    if (n == k) {
      elts.insert(elts.end(), t.suffix().begin(), t.suffix().end());
      return Tuple::concrete(std::move(elts)).to_type();
    }
    const Type &middle = t.middle();
    if (middle.is(TypeKind::Tuple) && middle.get<TypeKind::Tuple>().is_unbounded()) {
      // The limit applies to the n - k copies to be added, not to n. With k = 2 and n = 3,
      // tuple[int, *tuple[str, ...], bool] gets one str in the middle and becomes tuple[int, str,
      // bool].
      if (n - k > kMaxExpandedTupleLength) return t.to_type();
      elts.insert(elts.end(), static_cast<size_t>(n - k), middle.get<TypeKind::Tuple>().element());
      elts.insert(elts.end(), t.suffix().begin(), t.suffix().end());
      return Tuple::concrete(std::move(elts)).to_type();
    }
    if (middle.is(TypeKind::Var)) {
      Type forced = cx_->force_for_narrowing(middle, range, errors);
      // A middle that is still unsolved may have any length. Once it is solved, the tuple is
      // rebuilt and simplified, because the solution can change its kind, and the test starts
      // again on the new shape.
      if (forced.is(TypeKind::Var)) return t.to_type();
      Tuple rebuilt = simplify_tuples(Tuple::unpacked(
          elts, std::move(forced), std::vector<Type>(t.suffix().begin(), t.suffix().end())));
      return tuple_len_eq(rebuilt, n, range, errors);
    }
    return t.to_type();
  }
  }
  return t.to_type();
}

Type Narrowing::tuple_len_not_eq(const Tuple &t, int64_t n, TextRange range,
                                 error::ErrorCollector &errors) {
  switch (t.kind()) {
  case Tuple::Kind::Concrete:
    return static_cast<int64_t>(t.elements().size()) == n ? Type::never() : t.to_type();
  case Tuple::Kind::Unbounded:
    // Excluding one length leaves endless others, so an unbounded tuple cannot be narrowed.
    return t.to_type();
  case Tuple::Kind::Unpacked:
    if (t.middle().is(TypeKind::Var)) {
      Type forced = cx_->force_for_narrowing(t.middle(), range, errors);
      if (forced.is(TypeKind::Var)) return t.to_type();
      Tuple rebuilt = simplify_tuples(Tuple::unpacked(
          std::vector<Type>(t.prefix().begin(), t.prefix().end()), std::move(forced),
          std::vector<Type>(t.suffix().begin(), t.suffix().end())));
      return tuple_len_not_eq(rebuilt, n, range, errors);
    }
    return t.to_type();
  }
  return t.to_type();
}

// Removes the members whose length is known to be n or less. Tuples of open length stay, because
// they can be longer than any n.
Type Narrowing::narrow_length_greater(const Type &ty, int64_t n) {
  return distribute_over_union(ty, [&](const Type &m) -> Type {
    if (m.is(TypeKind::Literal) && m.get<TypeKind::Literal>().value.is_str() &&
        code_point_count(m.get<TypeKind::Literal>().value.as_str()) <= n) {
      return Type::never();
    }
    if (m.is(TypeKind::ClassType)) {
      auto len = concrete_len(cx_->answers().as_tuple(m.get<TypeKind::ClassType>()));
      if (len && *len <= n) return Type::never();
    }
    if (m.is(TypeKind::Tuple) && m.get<TypeKind::Tuple>().is_concrete() &&
        static_cast<int64_t>(m.get<TypeKind::Tuple>().elements().size()) <= n) {
      return Type::never();
    }
    return m;
  });
}

Type Narrowing::narrow_length_less_than(const Type &ty, int64_t n) {
  auto too_long = [&](const Tuple &t) {
    if (t.is_concrete()) return static_cast<int64_t>(t.elements().size()) >= n;
    // The minimum is enough to rule out an open tuple here: with one prefix and one suffix
    // element, len(x) < 2 cannot hold. An unbounded tuple has no such minimum and stays.
    if (t.is_unpacked()) return min_len(t) >= n;
    return false;
  };
  return distribute_over_union(ty, [&](const Type &m) -> Type {
    if (m.is(TypeKind::ClassType)) {
      auto t = cx_->answers().as_tuple(m.get<TypeKind::ClassType>());
      if (t && too_long(*t)) return Type::never();
    }
    if (m.is(TypeKind::Tuple) && too_long(m.get<TypeKind::Tuple>())) return Type::never();
    return m;
  });
}

Type Narrowing::narrow_tuple_elements_not_none(const Type &ty) {
  return distribute_over_union(ty, [&](const Type &m) -> Type {
    if (!m.is(TypeKind::Tuple) || !m.get<TypeKind::Tuple>().is_concrete()) return m;
    std::vector<Type> elts;
    for (const Type &e : m.get<TypeKind::Tuple>().elements()) {
      Type narrowed = narrow_is_not(e, Type::none());
      // One element that can only be None makes the whole tuple impossible: tuple[int, None]
      // becomes Never, while tuple[int | None, str] becomes tuple[int, str].
      if (narrowed.is_never()) return Type::never();
      elts.push_back(std::move(narrowed));
    }
    return Tuple::concrete(std::move(elts)).to_type();
  });
}

} // namespace torvane::narrow
