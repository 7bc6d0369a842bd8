// Tuples: concrete, unbounded and unpacked tuples against each other, element by element,
// with the variadic middle of an unpacked tuple standing for the elements left over.

#include "lib/solver/subset.h"
#include "types/type_ops.h"

namespace torvane {

namespace {} // namespace

// Decides whether one tuple type fits another by pairing fixed elements from both ends and handing
// what is left to the variadic middles. The shape of the wanted tuple selects the branch, and
// within it the shape of the offered one. Elements and middles go back through is_subset_eq, since
// a middle may be a type variable and not a tuple. The first element that fails ends the check
// with its own error, while a length that cannot fit gives Other. When both sides are unpacked and
// have leftovers at opposite ends, is_subset_crossed_leftovers takes over.
SubsetResult Subset::is_subset_tuple(const Tuple &got, const Tuple &want) {
  if (got.is_unbounded() && got.element().is_any()) return SubsetResult::ok();
  if (got.is_concrete() && want.is_concrete()) {
    if (got.elements().size() != want.elements().size()) return SubsetResult::other();
    for (size_t i = 0; i < got.elements().size(); ++i) {
      SubsetResult r = is_subset_eq(got.elements()[i], want.elements()[i]);
      if (r.is_err()) return r;
    }
    return SubsetResult::ok();
  }
  if (want.is_concrete()) {
    auto w = want.elements();
    size_t n = w.size();
    if (got.is_unpacked()) {
      auto p = got.prefix();
      auto s = got.suffix();
      size_t a = p.size(), b = s.size();
      // The offered tuple has at least a + b elements. This test also keeps n - b below from
      // wrapping around, as the sizes are unsigned.
      if (n < a + b) return SubsetResult::other();
      std::vector<Type> aside;
      // With one prefix element, one suffix element and four wanted elements, a = 1, b = 1 and n =
      // 4. Index 0 meets the prefix, 1 and 2 are set aside for the middle, and 3 meets s[3 - 3],
      // the first suffix element.
      for (size_t j = 0; j < n; ++j) {
        SubsetResult r = SubsetResult::ok();
        if (j < a) {
          r = is_subset_eq(p[j], w[j]);
        } else if (j < n - b) {
          aside.push_back(w[j]);
        } else {
          r = is_subset_eq(s[j - (n - b)], w[j]);
        }
        if (r.is_err()) return r;
      }
      // With n equal to a + b nothing was set aside, and the middle has to fit the empty tuple.
      return is_subset_eq(got.middle(), Tuple::concrete(std::move(aside)).to_type());
    }
    // An unbounded got: only a solved element variable can make it concrete.
    if (got.element().is(TypeKind::Var)) {
      Var v = got.element().var_value();
      Type solution = solver_->expand_unwrap(v);
      solver_->expand_mut(solution);
      // A variable that is still unsolved stops here, so the call below cannot come back to this
      // branch. Of the solved ones just Any gets through, by the test at the top; a solution such
      // as int ends in the failure below.
      if (solution.is(TypeKind::Var)) return SubsetResult::other();
      return is_subset_tuple(Tuple::unbounded(std::move(solution)), want);
    }
    return SubsetResult::other();
  }
  if (want.is_unbounded()) {
    const Type &e = want.element();
    if (e.is_any()) return SubsetResult::ok();
    if (got.is_concrete()) {
      for (const auto &g : got.elements()) {
        SubsetResult r = is_subset_eq(g, e);
        if (r.is_err()) return r;
      }
      return SubsetResult::ok();
    }
    if (got.is_unbounded()) return is_subset_eq(got.element(), e);
    // Every fixed element must fit the wanted element type. The middle stands for a run of
    // elements, so it is compared with the whole unbounded tuple and not with its element.
    for (const auto &g : got.prefix()) {
      SubsetResult r = is_subset_eq(g, e);
      if (r.is_err()) return r;
    }
    for (const auto &g : got.suffix()) {
      SubsetResult r = is_subset_eq(g, e);
      if (r.is_err()) return r;
    }
    return is_subset_eq(got.middle(), Tuple(want).to_type());
  }
  // want unpacked.
  auto wp = want.prefix();
  auto ws = want.suffix();
  size_t c = wp.size(), d = ws.size();
  if (got.is_concrete()) {
    auto g = got.elements();
    size_t n = g.size();
    // The mirror of the case above: the wanted prefix and suffix need c + d elements, and the
    // offered elements between them are gathered for the wanted middle.
    if (n < c + d) return SubsetResult::other();
    std::vector<Type> aside;
    for (size_t j = 0; j < n; ++j) {
      SubsetResult r = SubsetResult::ok();
      if (j < c) {
        r = is_subset_eq(g[j], wp[j]);
      } else if (j < n - d) {
        aside.push_back(g[j]);
      } else {
        r = is_subset_eq(g[j], ws[j - (n - d)]);
      }
      if (r.is_err()) return r;
    }
    return is_subset_eq(Tuple::concrete(std::move(aside)).to_type(), want.middle());
  }
  if (got.is_unbounded()) {
    // An unbounded tuple may be empty, so it cannot promise even one fixed element.
    if (c + d > 0) return SubsetResult::other();
    return is_subset_eq(Tuple(got).to_type(), want.middle());
  }
  auto gp = got.prefix();
  auto gs = got.suffix();
  // Prefixes are paired from the front as far as the shorter one reaches. The leftover at this end
  // therefore belongs to one side at most.
  size_t k = std::min(gp.size(), wp.size());
  for (size_t i = 0; i < k; ++i) {
    SubsetResult r = is_subset_eq(gp[i], wp[i]);
    if (r.is_err()) return r;
  }
  size_t j = std::min(gs.size(), ws.size());
  // Suffixes line up at their last elements, so the index counts from the back.
  for (size_t i = 1; i <= j; ++i) {
    SubsetResult r = is_subset_eq(gs[gs.size() - i], ws[ws.size() - i]);
    if (r.is_err()) return r;
  }
  auto got_prefix_left = gp.subspan(k);
  auto want_prefix_left = wp.subspan(k);
  auto got_suffix_left = gs.first(gs.size() - j);
  auto want_suffix_left = ws.first(ws.size() - j);
  bool got_left = !got_prefix_left.empty() || !got_suffix_left.empty();
  bool want_left = !want_prefix_left.empty() || !want_suffix_left.empty();
  auto vec = [](std::span<const Type> s) { return std::vector<Type>(s.begin(), s.end()); };
  if (!got_left && !want_left) return is_subset_eq(got.middle(), want.middle());
  if (got_left && !want_left) {
    // Offered (int, str, *M) against (int, *N) pairs the int and leaves str, so (str, *M) must fit
    // N.
    return is_subset_eq(
        Tuple::unpacked(vec(got_prefix_left), got.middle(), vec(got_suffix_left)).to_type(),
        want.middle());
  }
  if (want_left && !got_left) {
    return is_subset_eq(
        got.middle(),
        Tuple::unpacked(vec(want_prefix_left), want.middle(), vec(want_suffix_left)).to_type());
  }
  // Both sides have leftovers, and neither end can hold both of them, so they stand at opposite
  // ends.
  return is_subset_crossed_leftovers(
      vec(got_prefix_left), got.middle(), vec(got_suffix_left),
      Tuple::unpacked(vec(want_prefix_left), want.middle(), vec(want_suffix_left)));
}

// Got's leftover elements stand at one end and want's at the other (tuple[int, *tuple[int,
// ...]] against tuple[*tuple[int, ...], int]). Only a homogeneous middle on got's side can
// still fit: its values of each length below want's leftover count are checked as concrete
// tuples, and the longer ones with that many elements moved out of the middle to meet want's
// leftover. A middle that is a variadic type variable, or a want middle still being solved,
// fails as before.
SubsetResult Subset::is_subset_crossed_leftovers(std::vector<Type> got_prefix, const Type &middle,
                                                 std::vector<Type> got_suffix, const Tuple &want) {
  // A null pointer means that the middle is not a tuple type, as with a type variable.
  const Tuple *m = middle.get_if<TypeKind::Tuple>();
  if (m == nullptr || !m->is_unbounded() || !want.is_unpacked() || want.middle().is(TypeKind::Var))
    return SubsetResult::other();
  const Type &e = m->element();
  // The caller passes a leftover on one end, so a non-empty prefix here means that the wanted
  // leftover is at the back.
  const bool want_at_back = !got_prefix.empty();
  const size_t count = want_at_back ? want.suffix().size() : want.prefix().size();
  const Type want_type = want.to_type();
  // For int followed by any number of ints against any number of ints followed by int, count is 1.
  // The loop checks the single length k = 0, the tuple (int), and longer values are covered after
  // the loop.
  for (size_t k = 0; k < count; ++k) {
    std::vector<Type> elements = want_at_back ? got_prefix : std::vector<Type>(k, e);
    if (want_at_back) {
      elements.insert(elements.end(), k, e);
    } else {
      elements.insert(elements.end(), got_suffix.begin(), got_suffix.end());
    }
    SubsetResult r = is_subset_eq(Tuple::concrete(std::move(elements)).to_type(), want_type);
    if (r.is_err()) return r;
  }
  // Putting count elements next to the wanted leftover lets all of it be paired, so the repeated
  // check has no wanted leftover and cannot end up here again.
  std::vector<Type> moved(count, e);
  Tuple longer = want_at_back
                     ? Tuple::unpacked_raw(std::move(got_prefix), middle, std::move(moved))
                     : Tuple::unpacked_raw(std::move(moved), middle, std::move(got_suffix));
  return is_subset_tuple(longer, want);
}

// The side says whether the literal is offered or wanted, since the check is not symmetric. Any
// failure is reduced to Other, which drops the detail of the inner error.
SubsetResult Subset::is_subset_literal_int_size(int64_t n, const Type &dim, LiteralSide side) {
  Type l = Int::literal(n).to_type();
  SubsetResult r = side == LiteralSide::Got ? is_subset_eq(l, dim) : is_subset_eq(dim, l);
  if (r.is_err()) return SubsetResult::other();
  return r;
}

} // namespace torvane
