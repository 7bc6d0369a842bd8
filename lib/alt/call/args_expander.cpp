// Argument-type expansion for overload resolution.

#include "lib/alt/call/args_expander.h"

#include "types/stdlib.h"

namespace torvane {

// Splits argument types into narrower cases so that a call can be tried again with each of them.
// One `expand` call replaces the next argument that can be split in every list built so far: two
// `bool` arguments give two lists on the first call and four on the second. Positional arguments
// come first, then keywords, so a call without positional arguments starts in the keyword phase.
// `TypeArgsExpander` does the same for bare type lists. Both take their cases from
// `expand_argument_type`, count the lists against a budget that lasts across calls, and answer
// `nullopt` when finished.
ArgsExpander::ArgsExpander(SolverQueries &cx, std::vector<CallArg> args,
                           std::vector<CallKeyword> keywords)
    : cx_(cx), keyword_phase_(args.empty()) {
  current_.push_back(ArgLists{std::move(args), std::move(keywords)});
}

// The type of such an expression can vary with the parameter it is passed to, so it has no fixed
// cases to split into.
static bool depends_on_parameter(const py::Expr &e) {
  return e.is<py::ExprLambda>() || e.is<py::ExprList>() || e.is<py::ExprDict>() ||
         e.is<py::ExprSet>() || e.is<py::ExprListComp>() || e.is<py::ExprSetComp>() ||
         e.is<py::ExprDictComp>() || e.is<py::ExprGenerator>();
}

std::optional<std::vector<ArgLists>> ArgsExpander::expand(error::ErrorCollector &errors,
                                                          CallWithTypes &arena) {
  while (true) {
    // The first list can speak for all: only arguments before `index_` have been replaced, so the
    // one examined next is the same in each list.
    const ArgLists &base = current_[0];
    const CallValue *value = nullptr;
    if (!keyword_phase_) {
      if (index_ >= base.args.size()) {
        keyword_phase_ = true;
        index_ = 0;
        continue;
      }
      value = &base.args[index_].value();
    } else {
      if (index_ >= base.keywords.size()) return std::nullopt;
      value = &base.keywords[index_].value;
    }
    // Advanced before the tests below, so an argument that cannot be split is passed over once and
    // not inferred again.
    size_t at = index_++;
    if (value->expr() && !value->known_type() && depends_on_parameter(*value->expr())) continue;
    Type ty = value->infer(cx_, errors);
    std::vector<Type> cases = expand_type(ty);
    if (cases.empty()) continue;
    const bool constrained = ty.is(TypeKind::Quantified);
    std::vector<const Type *> stored;
    stored.reserve(cases.size());
    // The arena owns the cases, and the pointers must stay valid while more are pushed, because
    // they are read only after this loop.
    for (auto &c : cases) stored.push_back(&arena.push(std::move(c)));
    std::vector<ArgLists> next;
    for (const auto &lists : current_) {
      for (const Type *c : stored) {
        // With three lists left, two lists times two cases fail at the fourth copy. The partial
        // result is dropped and the position set past the last keyword, so later calls also end.
        if (--budget_ < 0) {
          keyword_phase_ = true;
          index_ = current_[0].keywords.size();
          return std::nullopt;
        }
        ArgLists copy = lists;
        // Notes which constraint of the type variable this list assumes, so that the choice stays
        // tied to the variable.
        if (constrained) copy.constraint_cases.emplace_back(ty, *c);
        if (!keyword_phase_) {
          CallArg &a = copy.args[at];
          // Only the type changes; the source range and the star are carried over.
          CallValue v = CallValue::of_type(*c, a.value().range());
          a = a.is_star() ? CallArg::star(v, a.range()) : CallArg::arg(v);
        } else {
          CallKeyword &k = copy.keywords[at];
          k.value = CallValue::of_type(*c, k.value.range());
        }
        next.push_back(std::move(copy));
      }
    }
    current_ = next;
    return next;
  }
}

std::vector<Type> ArgsExpander::expand_type(const Type &t) { return expand_argument_type(cx_, t); }

// An empty result means that the type cannot be split. Union members come back as they stand:
// `bool | None` gives `bool` and `None`, not three cases.
std::vector<Type> expand_argument_type(SolverQueries &cx, const Type &t) {
  if (const auto *u = t.get_if<TypeKind::Union>()) return u->members;
  if (const auto *c = t.get_if<TypeKind::ClassType>()) {
    if (*c == cx.answers().stdlib().bool_()) {
      return {Lit::bool_(true).to_explicit_type(), Lit::bool_(false).to_explicit_type()};
    }
    if (auto members = cx.enum_member_literals(*c)) return std::move(*members);
    return {};
  }
  if (const auto *q = t.get_if<TypeKind::Quantified>()) {
    if (q->restriction.kind() == Restriction::Kind::Constraints) return q->restriction.types();
    return {};
  }
  if (t.is(TypeKind::Type)) {
    // `type[A | B]` becomes `type[A]` and `type[B]`; any other `type[...]` stays whole.
    if (const auto *u = t.wrapped().get_if<TypeKind::Union>()) {
      std::vector<Type> out;
      for (const auto &m : u->members) out.push_back(Type::make<TypeKind::Type>(m));
      return out;
    }
    return {};
  }
  if (const auto *tup = t.get_if<TypeKind::Tuple>()) {
    if (!tup->is_concrete()) return {};
    std::vector<std::vector<Type>> per_element;
    bool any_expands = false;
    size_t combos = 1;
    for (const auto &e : tup->elements()) {
      std::vector<Type> cases = expand_argument_type(cx, e);
      if (cases.empty()) {
        // An element that cannot be split is its own single case and leaves the product unchanged:
        // `tuple[bool, int]` has two combinations.
        cases.push_back(e);
      } else {
        any_expands = true;
      }
      combos *= cases.size(); // at most 100 times the size of one list: no overflow
      // Stops before the product is built, so a long tuple costs no more than its elements' case
      // lists.
      if (combos > static_cast<size_t>(kArgsExpansionBudget)) return {};
      per_element.push_back(std::move(cases));
    }
    if (!any_expands) return {};
    std::vector<Type> out;
    // Counts like an odometer with the last element fastest. For `tuple[bool, bool]` the order is
    // True True, True False, False True, False False; the wrap of the first position ends it.
    std::vector<size_t> idx(per_element.size(), 0);
    while (true) {
      std::vector<Type> elts;
      for (size_t i = 0; i < per_element.size(); ++i) elts.push_back(per_element[i][idx[i]]);
      out.push_back(Tuple::concrete(std::move(elts)).to_type());
      size_t i = per_element.size();
      while (i > 0) {
        --i;
        if (++idx[i] < per_element[i].size()) break;
        idx[i] = 0;
        if (i == 0) return out;
      }
      if (per_element.empty()) return out;
    }
  }
  return {};
}

TypeArgsExpander::TypeArgsExpander(SolverQueries &cx, std::vector<Type> args) : cx_(cx) {
  current_.push_back(std::move(args));
}

std::optional<std::vector<std::vector<Type>>> TypeArgsExpander::expand() {
  while (!current_.empty() && index_ < current_[0].size()) {
    size_t at = index_++;
    std::vector<Type> cases = expand_argument_type(cx_, current_[0][at]);
    if (cases.empty()) continue;
    std::vector<std::vector<Type>> next;
    for (const auto &list : current_) {
      for (const Type &c : cases) {
        if (--budget_ < 0) {
          // An empty `current_` fails the loop condition, so later calls return `nullopt` too.
          current_.clear();
          return std::nullopt;
        }
        std::vector<Type> copy = list;
        copy[at] = c;
        next.push_back(std::move(copy));
      }
    }
    current_ = next;
    return next;
  }
  return std::nullopt;
}

} // namespace torvane
