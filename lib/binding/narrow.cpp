/*
 * Builds, combines, compares and prints the facts that tests establish about names. A `NarrowOp`
 * is a tree of `And` and `Or` over atomic facts, each with an optional facet chain that says which
 * part of the name it is about. `NarrowOps` maps each name to one such tree, and joining two maps
 * pairs a name that only one side knows with a placeholder, so that negating the result later does
 * not claim too much. Facets are held by shared pointer and are replaced by changed copies, not
 * edited in place. The excluded `None` pairs at the end are a separate record, built from one
 * exact form of test.
 */
#include "lib/binding/narrow.h"
#include "lib/binding/narrow_snippet.h"

#include "python_parser/ast_ops.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane::binding {

// An op without `extra` reads as one shared default mutation, so callers and `operator==` need no
// null check.
const PolarsMutationKind &AtomicNarrowOp::mutation() const {
  static const PolarsMutationKind kNone;
  return extra ? extra->mutation : kNone;
}

namespace {

using A = AtomicNarrowKind;

// Filled from the list of kinds by turning each name into text, and indexed by the enum's value in
// `atomic_narrow_kind_name`.
constexpr std::string_view kAtomicNames[] = {
#define TORVANE_X(N) #N,
    TORVANE_ATOMIC_NARROW_KINDS(TORVANE_X)
#undef TORVANE_X
};
// With fewer names than kinds, that lookup would read past the end of the array.
static_assert(std::size(kAtomicNames) == kAtomicNarrowKindCount);

// Two missing expressions are equal, and a missing one differs from a present one. The pointer
// test comes first and spares the comparison of the nodes.
bool same_expr(ExprRef a, ExprRef b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return *a == *b;
}

bool same_step(const UnresolvedFacetKind &a, const UnresolvedFacetKind &b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
  case UnresolvedFacetKind::Kind::Attribute:
    return a.attribute_name() == b.attribute_name();
  case UnresolvedFacetKind::Kind::Index:
    return a.index_value() == b.index_value();
  case UnresolvedFacetKind::Kind::Key:
    return a.key_text() == b.key_text();
  case UnresolvedFacetKind::Kind::VariableSubscript:
    // The range counts as well as the name, so the same variable used as a subscript in two places
    // gives two different steps.
    return a.variable().id == b.variable().id && a.variable().range == b.variable().range;
  case UnresolvedFacetKind::Kind::MatchArg:
    return a.match_index() == b.match_index() && a.match_class() == b.match_class();
  }
  return false;
}

// Ops that were given the same subject can share one facet object, which the pointer test settles
// at once. Origin and the collapse flag are part of equality, so two equal chains can still
// differ.
bool same_facet(const std::shared_ptr<const FacetSubject> &a,
                const std::shared_ptr<const FacetSubject> &b) {
  if (a == b) return true;
  if (!a || !b) return false;
  auto sa = a->chain.steps();
  auto sb = b->chain.steps();
  // The sizes must be known to match before the loop, which indexes both chains by the length of
  // the first.
  if (sa.size() != sb.size() || a->origin != b->origin ||
      a->allow_never_collapse != b->allow_never_collapse) {
    return false;
  }
  for (size_t i = 0; i < sa.size(); ++i) {
    if (!same_step(sa[i], sb[i])) return false;
  }
  return true;
}

// True only for a bare placeholder atom; `NarrowOp::is_placeholder` also looks into `And` and
// `Or`.
bool is_atomic_placeholder(const NarrowOp &op) {
  return op.is_atomic() && op.atomic().kind == A::Placeholder;
}

} // namespace

std::string_view atomic_narrow_kind_name(AtomicNarrowKind k) {
  return kAtomicNames[static_cast<size_t>(k)];
}

// Only the kind changes: operands, source and extra data are carried over. The pairs run both
// ways, so negating twice gives the first op back.
AtomicNarrowOp AtomicNarrowOp::negate() const {
  AtomicNarrowOp out = *this;
  switch (kind) {
  case A::Is:
    out.kind = A::IsNot;
    break;
  case A::IsNot:
    out.kind = A::Is;
    break;
  case A::Eq:
    out.kind = A::NotEq;
    break;
  case A::NotEq:
    out.kind = A::Eq;
    break;
  case A::IsInstance:
    out.kind = A::IsNotInstance;
    break;
  case A::IsNotInstance:
    out.kind = A::IsInstance;
    break;
  case A::IsSubclass:
    out.kind = A::IsNotSubclass;
    break;
  case A::IsNotSubclass:
    out.kind = A::IsSubclass;
    break;
  case A::HasAttr:
    out.kind = A::NotHasAttr;
    break;
  case A::NotHasAttr:
    out.kind = A::HasAttr;
    break;
  case A::GetAttr:
    out.kind = A::NotGetAttr;
    break;
  case A::NotGetAttr:
    out.kind = A::GetAttr;
    break;
  case A::TypeGuard:
    out.kind = A::NotTypeGuard;
    break;
  case A::NotTypeGuard:
    out.kind = A::TypeGuard;
    break;
  case A::TypeIs:
    out.kind = A::NotTypeIs;
    break;
  case A::NotTypeIs:
    out.kind = A::TypeIs;
    break;
  case A::TypeEq:
    out.kind = A::TypeNotEq;
    break;
  case A::TypeNotEq:
    out.kind = A::TypeEq;
    break;
  case A::In:
    out.kind = A::NotIn;
    break;
  case A::NotIn:
    out.kind = A::In;
    break;
  case A::HasKey:
    out.kind = A::NotHasKey;
    break;
  case A::NotHasKey:
    out.kind = A::HasKey;
    break;
  case A::LenEq:
    out.kind = A::LenNotEq;
    break;
  case A::LenNotEq:
    out.kind = A::LenEq;
    break;
  // The boundary moves to the other side: the opposite of `len(x) > 2` is `len(x) <= 2`, not
  // `len(x) < 2`.
  case A::LenGt:
    out.kind = A::LenLte;
    break;
  case A::LenGte:
    out.kind = A::LenLt;
    break;
  case A::LenLt:
    out.kind = A::LenGte;
    break;
  case A::LenLte:
    out.kind = A::LenGt;
    break;
  case A::AnyElementIsNone:
    out.kind = A::NoElementIsNone;
    break;
  case A::NoElementIsNone:
    out.kind = A::AnyElementIsNone;
    break;
  case A::IsSequence:
    out.kind = A::IsNotSequence;
    break;
  case A::IsNotSequence:
    out.kind = A::IsSequence;
    break;
  case A::IsMapping:
    out.kind = A::IsNotMapping;
    break;
  case A::IsNotMapping:
    out.kind = A::IsMapping;
    break;
  case A::Call:
    out.kind = A::NotCall;
    break;
  case A::NotCall:
    out.kind = A::Call;
    break;
  case A::IsTruthy:
    out.kind = A::IsFalsy;
    break;
  case A::IsFalsy:
    out.kind = A::IsTruthy;
    break;
  // These two have no opposite and come back unchanged. `NarrowOps::negate` depends on this for
  // placeholders: "nothing known" stays so.
  case A::PolarsColumnMutation:
  case A::Placeholder:
    break;
  case A::ClassCoverageGate:
    out.kind = A::ClassCoverageGateNeg;
    break;
  case A::ClassCoverageGateNeg:
    out.kind = A::ClassCoverageGate;
    break;
  }
  return out;
}

// `NarrowOps::combine` uses this to drop a repeated fact, so a field left out here would make it
// discard facts that differ.
bool operator==(const AtomicNarrowOp &a, const AtomicNarrowOp &b) {
  if (a.kind != b.kind || a.source != b.source || a.name != b.name) return false;
  if (!same_expr(a.expr, b.expr)) return false;
  // Different pointers may still hold equal arguments; the null tests come before both are read.
  if (a.args != b.args && (a.args == nullptr || b.args == nullptr || !(*a.args == *b.args))) {
    return false;
  }
  // Since a missing `extra` reads as the default mutation, it equals an `extra` whose mutation has
  // only default values.
  const PolarsMutationKind &am = a.mutation();
  const PolarsMutationKind &bm = b.mutation();
  if (!(am.kind == bm.kind && am.name == bm.name && am.position == bm.position &&
        same_expr(am.expr, bm.expr))) {
    return false;
  }
  // Once presence is known to match, testing one side for null is enough before both are read.
  if ((a.ty() == nullptr) != (b.ty() == nullptr)) return false;
  if (a.ty() && !(*a.ty() == *b.ty())) return false;
  if ((a.gate() == nullptr) != (b.gate() == nullptr)) return false;
  if (a.gate() && *a.gate() != *b.gate()) return false;
  return true;
}

// Returns a new subject one step longer and leaves this one alone, as its facet may be shared.
// With `.a` already there, adding `.b` gives `.a.b` and keeps origin and flag; a subject without a
// facet starts as `Direct` with the flag off.
NarrowingSubject NarrowingSubject::with_facet(UnresolvedFacetKind step) const {
  std::vector<UnresolvedFacetKind> steps;
  FacetOrigin origin = FacetOrigin::Direct;
  bool allow_never_collapse = false;
  if (facet) {
    auto old = facet->chain.steps();
    steps.assign(old.begin(), old.end());
    origin = facet->origin;
    allow_never_collapse = facet->allow_never_collapse;
  }
  steps.push_back(std::move(step));
  auto subject = std::make_shared<FacetSubject>(
      FacetSubject{UnresolvedFacetChain(std::move(steps)), origin, allow_never_collapse});
  return NarrowingSubject{name, std::move(subject)};
}

// An op that is already an `And` grows by one part, so A, then B, then C gives one `And` of three.
// In that case an `other` that is itself an `And` goes in whole, as a single part.
void NarrowOp::and_(NarrowOp other) {
  if (kind_ == Kind::And) {
    parts_.push_back(std::move(other));
    return;
  }
  std::vector<NarrowOp> parts;
  // The old op goes in first so that the newest part is last, which is where `last_part` looks for
  // a repeat.
  parts.push_back(std::move(*this));
  parts.push_back(std::move(other));
  *this = and_of(std::move(parts));
}

// Works like `and_` with the roles swapped: an `Or` grows in place, while an `And` or an atom
// becomes the first of two alternatives.
void NarrowOp::or_(NarrowOp other) {
  if (kind_ == Kind::Or) {
    parts_.push_back(std::move(other));
    return;
  }
  std::vector<NarrowOp> parts;
  parts.push_back(std::move(*this));
  parts.push_back(std::move(other));
  *this = or_of(std::move(parts));
}

// Follows De Morgan's rule: each part is negated and `And` and `Or` change places, while part
// order and facets stay. `And(IsTruthy, LenGt(2))` becomes `Or(IsFalsy, LenLte(2))`.
NarrowOp NarrowOp::negate() const {
  switch (kind_) {
  case Kind::Atomic:
    return NarrowOp(atomic_.negate(), facet_);
  case Kind::And:
  case Kind::Or: {
    std::vector<NarrowOp> parts;
    parts.reserve(parts_.size());
    for (const NarrowOp &p : parts_) parts.push_back(p.negate());
    return kind_ == Kind::And ? or_of(std::move(parts)) : and_of(std::move(parts));
  }
  }
  TORVANE_UNREACHABLE("bad narrow op");
}

// Moves the op below the subject by putting the subject's chain in front of its own: an op on `.b`
// with a subject at `.a` becomes one on `.a.b`. The subject's name is not used; the caller decides
// which name the result is filed under.
NarrowOp NarrowOp::for_subject(const NarrowingSubject &subject) const {
  switch (kind_) {
  case Kind::Atomic: {
    if (!subject.facet) return *this;
    const FacetSubject &s = *subject.facet;
    // With no steps of its own, the op takes the subject's facet object itself instead of a copy.
    if (!facet_) return NarrowOp(atomic_, subject.facet);
    std::vector<UnresolvedFacetKind> steps(s.chain.steps().begin(), s.chain.steps().end());
    for (const auto &step : facet_->chain.steps()) steps.push_back(step);
    // The joined chain has one origin for two sources. `GetMethod` on either side wins, then
    // `MatchSubject`, and `Direct` is left only when neither side has one of those.
    FacetOrigin origin = FacetOrigin::Direct;
    if (s.origin == FacetOrigin::GetMethod || facet_->origin == FacetOrigin::GetMethod) {
      origin = FacetOrigin::GetMethod;
    } else if (s.origin == FacetOrigin::MatchSubject ||
               facet_->origin == FacetOrigin::MatchSubject) {
      origin = FacetOrigin::MatchSubject;
    }
    auto combined = std::make_shared<const FacetSubject>(
        FacetSubject{UnresolvedFacetChain(std::move(steps)), origin,
                     s.allow_never_collapse || facet_->allow_never_collapse});
    return NarrowOp(atomic_, std::move(combined));
  }
  case Kind::And:
  case Kind::Or: {
    std::vector<NarrowOp> parts;
    for (const NarrowOp &p : parts_) parts.push_back(p.for_subject(subject));
    return kind_ == Kind::And ? and_of(std::move(parts)) : or_of(std::move(parts));
  }
  }
  TORVANE_UNREACHABLE("bad narrow op");
}

// Undoes `for_subject`: takes the subject's chain off the front, or gives nothing if the op is not
// about that subject or a part of it. For a subject at `.a`, an op on `.a.b` becomes one on `.b`,
// while an op on `.c` gives nothing.
std::optional<NarrowOp> NarrowOp::rebase_onto_subject(const NarrowingSubject &subject) const {
  switch (kind_) {
  case Kind::Atomic: {
    if (!subject.facet) return *this;
    // The op is about the whole name and the subject is only a part of it, so there is nothing to
    // carry over.
    if (!facet_) return std::nullopt;
    auto prefix = subject.facet->chain.steps();
    auto chain = facet_->chain.steps();
    if (chain.size() < prefix.size()) return std::nullopt;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (!same_step(prefix[i], chain[i])) return std::nullopt;
    }
    // The op was about exactly the subject, so no facet is left, and its origin and flag go with
    // it.
    if (chain.size() == prefix.size()) return NarrowOp(atomic_);
    std::vector<UnresolvedFacetKind> rest(chain.begin() + prefix.size(), chain.end());
    return NarrowOp(atomic_, std::make_shared<const FacetSubject>(
                                 FacetSubject{UnresolvedFacetChain(std::move(rest)), facet_->origin,
                                              facet_->allow_never_collapse}));
  }
  case Kind::And: {
    std::vector<NarrowOp> parts;
    for (const NarrowOp &p : parts_) {
      // All parts of an `And` hold together, so those about something else can be dropped and the
      // rest still hold.
      if (auto r = p.rebase_onto_subject(subject)) parts.push_back(std::move(*r));
    }
    if (parts.empty()) return std::nullopt;
    // A single remaining part is returned bare, not wrapped in an `And` of one.
    if (parts.size() == 1) return std::move(parts.front());
    return and_of(std::move(parts));
  }
  case Kind::Or: {
    std::vector<NarrowOp> parts;
    for (const NarrowOp &p : parts_) {
      auto r = p.rebase_onto_subject(subject);
      // In an `Or`, one alternative that says nothing about the subject means the whole says
      // nothing; dropping just that one would claim too much.
      if (!r) return std::nullopt;
      parts.push_back(std::move(*r));
    }
    if (parts.empty()) return std::nullopt;
    if (parts.size() == 1) return std::move(parts.front());
    return or_of(std::move(parts));
  }
  }
  TORVANE_UNREACHABLE("bad narrow op");
}

// Removes placeholders where they add nothing, which is inside an `And`. In an `Or` they stay,
// because they mark an alternative with no known fact: without it, `Or(IsTruthy, Placeholder)`
// would read as `IsTruthy`.
void NarrowOp::strip_placeholders() {
  switch (kind_) {
  case Kind::Atomic:
    return;
  case Kind::Or:
    for (NarrowOp &p : parts_) p.strip_placeholders();
    return;
  case Kind::And: {
    std::vector<NarrowOp> kept;
    for (NarrowOp &p : parts_) {
      if (!is_atomic_placeholder(p)) kept.push_back(std::move(p));
    }
    parts_ = std::move(kept);
    // An `And` of placeholders alone ends up with no parts, which `is_placeholder` still reports
    // as a placeholder.
    if (parts_.empty()) return;
    // Parts are stripped before they are counted, so a nested `And` shrinks first:
    // `And(Placeholder, And(Placeholder, IsTruthy))` ends as `IsTruthy`.
    for (NarrowOp &p : parts_) p.strip_placeholders();
    if (parts_.size() == 1) {
      // The part is moved out to a local first, because assigning to `*this` replaces the vector
      // it lives in.
      NarrowOp only = std::move(parts_.front());
      *this = std::move(only);
    }
    return;
  }
  }
}

// Sets the flag on each atom that has a facet; an atom without one has nowhere to keep it.
void NarrowOp::set_allow_never_collapse() {
  switch (kind_) {
  case Kind::Atomic:
    if (facet_) {
      // Copied before the change, since other ops may hold the same facet object and must not see
      // the flag.
      auto copy = std::make_shared<FacetSubject>(*facet_);
      copy->allow_never_collapse = true;
      facet_ = std::move(copy);
    }
    return;
  case Kind::And:
  case Kind::Or:
    for (NarrowOp &p : parts_) p.set_allow_never_collapse();
    return;
  }
}

// True when each atom is about the whole name and of a listed kind. One part that fails makes the
// whole op fail, in an `Or` as in an `And`.
bool NarrowOp::is_plain_root() const {
  switch (kind_) {
  case Kind::Atomic:
    if (facet_) return false;
    switch (atomic_.kind) {
    case A::Is:
    case A::IsNot:
    case A::Eq:
    case A::NotEq:
    case A::IsInstance:
    case A::IsNotInstance:
    case A::IsSubclass:
    case A::IsNotSubclass:
    case A::TypeEq:
    case A::TypeNotEq:
    case A::Call:
    case A::NotCall:
    case A::IsTruthy:
    case A::IsFalsy:
    case A::Placeholder:
      return true;
    // A kind added later counts as not plain until it is listed above.
    default:
      return false;
    }
  case Kind::And:
  case Kind::Or:
    for (const NarrowOp &p : parts_) {
      if (!p.is_plain_root()) return false;
    }
    return true;
  }
  return false;
}

// Returns the `None` literal of an `is None` fact that must hold for the name itself, else null.
// In an `And` the first such part is enough.
ExprRef NarrowOp::is_none_expr() const {
  switch (kind_) {
  case Kind::Atomic:
    if (!facet_ && atomic_.kind == A::Is && atomic_.expr != nullptr &&
        atomic_.expr->is<py::ExprNoneLiteral>()) {
      return atomic_.expr;
    }
    return nullptr;
  case Kind::And:
    for (const NarrowOp &p : parts_) {
      if (ExprRef e = p.is_none_expr()) return e;
    }
    return nullptr;
  case Kind::Or:
    // An alternative need not hold, so an `Or` gives null even when one of its parts tests for
    // `None`.
    return nullptr;
  }
  return nullptr;
}

// Tells whether the op carries no fact. An `And` needs all its parts to be placeholders, as one
// real fact still holds; an `Or` needs just one, as that alternative leaves the name open. So
// `And(Placeholder, IsTruthy)` is false and `Or(Placeholder, IsTruthy)` is true.
bool NarrowOp::is_placeholder() const {
  switch (kind_) {
  case Kind::Atomic:
    return atomic_.kind == A::Placeholder;
  case Kind::And:
    for (const NarrowOp &p : parts_) {
      if (!p.is_placeholder()) return false;
    }
    return true;
  case Kind::Or:
    for (const NarrowOp &p : parts_) {
      if (p.is_placeholder()) return true;
    }
    return false;
  }
  return false;
}

// Parts are compared in order, so `And(a, b)` and `And(b, a)` are not equal.
bool operator==(const NarrowOp &a, const NarrowOp &b) {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ == NarrowOp::Kind::Atomic)
    return a.atomic_ == b.atomic_ && same_facet(a.facet_, b.facet_);
  return a.parts_ == b.parts_;
}

// ---- Printing

namespace {

std::string expr_text(ExprRef e, const NarrowPrintContext &ctx) {
  if (e == nullptr) return "None";
  // Literals print their value: the binder makes some (lengths and singletons of patterns)
  // whose range is that of the pattern they come from.
  if (e->is<py::ExprNoneLiteral>()) return "None";
  if (const auto *b = e->dyn<py::ExprBooleanLiteral>()) return b->value ? "True" : "False";
  // Big integers and other numbers fall through and print as they stand in the source.
  if (const auto *n = e->dyn<py::ExprNumberLiteral>();
      n != nullptr && n->value.kind == py::NumberKind::Int && !n->value.is_big_int()) {
    return fmt::format("{}", n->value.int_value);
  }
  return std::string(ctx.module.code_at(e->range()));
}

std::string args_text(const py::Arguments *args, const NarrowPrintContext &ctx) {
  if (args == nullptr) return "()";
  return std::string(ctx.module.code_at(args->range));
}

} // namespace

// Prints the kind's name followed by the operands that kind uses. The switch has no default, so a
// new kind needs a case here or it reaches the unreachable line at the end.
std::string display_atomic_narrow_op(const AtomicNarrowOp &op, const NarrowPrintContext &ctx) {
  std::string_view name = atomic_narrow_kind_name(op.kind);
  switch (op.kind) {
  case A::Is:
  case A::IsNot:
  case A::Eq:
  case A::NotEq:
  case A::IsSubclass:
  case A::IsNotSubclass:
  case A::TypeEq:
  case A::TypeNotEq:
  case A::In:
  case A::NotIn:
  case A::LenEq:
  case A::LenNotEq:
  case A::LenGt:
  case A::LenGte:
  case A::LenLt:
  case A::LenLte:
    return fmt::format("{}({})", name, expr_text(op.expr, ctx));
  case A::IsInstance:
  case A::IsNotInstance:
    return fmt::format("{}({}, {})", name, expr_text(op.expr, ctx),
                       op.source == IsInstanceSource::Call ? "Call" : "Pattern");
  case A::HasAttr:
  case A::NotHasAttr:
  case A::HasKey:
  case A::NotHasKey:
    return fmt::format("{}({})", name, ctx.names.text(op.name));
  case A::GetAttr:
  case A::NotGetAttr:
    return fmt::format("{}({}, {})", name, ctx.names.text(op.name),
                       op.expr ? expr_text(op.expr, ctx) : std::string("None"));
  case A::TypeGuard:
  case A::NotTypeGuard:
  case A::TypeIs:
  case A::NotTypeIs:
    // A guard without a type prints `?` in its place.
    return fmt::format("{}({}, {})", name, op.ty() ? fmt::format("{}", *op.ty()) : std::string("?"),
                       args_text(op.args, ctx));
  case A::Call:
  case A::NotCall:
    return fmt::format("{}({}, {})", name, expr_text(op.expr, ctx), args_text(op.args, ctx));
  case A::PolarsColumnMutation: {
    const PolarsMutationKind &m = op.mutation();
    std::string_view k = m.kind == PolarsMutationKind::Kind::Replace  ? "Replace"
                         : m.kind == PolarsMutationKind::Kind::Insert ? "Insert"
                                                                      : "Add";
    // An insertion also prints its column name, position and value; the other two mutations print
    // just their own name.
    if (m.kind == PolarsMutationKind::Kind::Insert) {
      return fmt::format("{}(Insert(\"{}\", {}, {}))", name, ctx.names.text(m.name), m.position,
                         expr_text(m.expr, ctx));
    }
    return fmt::format("{}({})", name, k);
  }
  case A::ClassCoverageGate:
  case A::ClassCoverageGateNeg: {
    std::string out = fmt::format("{}([", name);
    // A missing gate prints like an empty one, as `([])`.
    if (op.gate()) {
      bool first = true;
      for (Idx<Key> i : *op.gate()) {
        if (!first) out += ", ";
        first = false;
        out += fmt::format("{}", i);
      }
    }
    out += "])";
    return out;
  }
  case A::AnyElementIsNone:
  case A::NoElementIsNone:
  case A::IsSequence:
  case A::IsNotSequence:
  case A::IsMapping:
  case A::IsNotMapping:
  case A::IsTruthy:
  case A::IsFalsy:
  case A::Placeholder:
    return std::string(name);
  }
  TORVANE_UNREACHABLE("bad atomic narrow kind");
}

std::string display_narrow_op(const NarrowOp &op, const NarrowPrintContext &ctx) {
  switch (op.kind()) {
  case NarrowOp::Kind::Atomic:
    // The facet chain goes in brackets before the fact, so a fact about a part of the name can be
    // told from one about the name itself.
    if (op.facet()) {
      return fmt::format("[{}] {}", op.facet()->chain.display(),
                         display_atomic_narrow_op(op.atomic(), ctx));
    }
    return display_atomic_narrow_op(op.atomic(), ctx);
  case NarrowOp::Kind::And:
  case NarrowOp::Kind::Or: {
    std::string out = op.kind() == NarrowOp::Kind::And ? "And(" : "Or(";
    bool first = true;
    for (const NarrowOp &p : op.parts()) {
      if (!first) out += ", ";
      first = false;
      out += display_narrow_op(p, ctx);
    }
    out += ")";
    return out;
  }
  }
  TORVANE_UNREACHABLE("bad narrow op");
}

// Writes the op as a Python condition on `subject`, or gives nothing when no part of it has a
// text. `render` supplies the text of a source range and may fail, in which case an op that needs
// its operand has no text either.
std::optional<std::string>
narrow_as_python_snippet(const NarrowOp &op, std::string_view subject, const NameTable &names,
                         FunctionRef<std::optional<std::string>(TextRange)> render) {
  if (!op.is_atomic()) {
    std::string out;
    bool any = false;
    for (const NarrowOp &part : op.parts()) {
      std::optional<std::string> text = narrow_as_python_snippet(part, subject, names, render);
      if (!text) continue;
      // The joiner depends on whether a text was already written, not on the part's position,
      // because leading parts may be skipped: `And(Placeholder, IsTruthy, IsFalsy)` on `x` gives
      // `x and not x`.
      if (any) out += op.kind() == NarrowOp::Kind::And ? " and " : " or ";
      out += *text;
      any = true;
    }
    if (!any) return std::nullopt;
    return out;
  }
  const AtomicNarrowOp &a = op.atomic();
  std::string s(subject);
  // The chain's text goes straight after the subject, so the forms below treat the two as one
  // operand.
  if (op.facet()) s += op.facet()->chain.display();
  auto expr = [&](ExprRef e) -> std::optional<std::string> {
    if (e == nullptr) return std::nullopt;
    return render(e->range());
  };
  // The argument list of a call or guard, parentheses included; empty when it has no text.
  auto args = [&]() -> std::string {
    if (a.args == nullptr) return "";
    return render(a.args->range).value_or("");
  };
  // Fills a form with the subject first and the operand second. The form is only known at run
  // time, so fmt cannot check it while compiling: each one must have exactly two slots, in that
  // order.
  auto with_operand = [&](std::string_view form) -> std::optional<std::string> {
    std::optional<std::string> e = expr(a.expr);
    if (!e) return std::nullopt;
    return fmt::format(fmt::runtime(form), s, *e);
  };
  // Without a default, or with one that cannot be rendered, this falls back to `getattr` with two
  // arguments.
  auto attr = [&](std::string_view prefix) {
    std::string_view n = names.text(a.name);
    if (std::optional<std::string> d = expr(a.expr)) {
      return fmt::format("{}getattr({}, \"{}\", {})", prefix, s, n, *d);
    }
    return fmt::format("{}getattr({}, \"{}\")", prefix, s, n);
  };
  // The callee must have a text, but the arguments may be missing. The subject is not written
  // separately; it shows up only if the argument text contains it.
  auto call = [&](std::string_view prefix) -> std::optional<std::string> {
    std::optional<std::string> c = expr(a.expr);
    if (!c) return std::nullopt;
    return fmt::format("{}{}{}", prefix, *c, args());
  };
  switch (a.kind) {
  case A::Is:
    return with_operand("{} is {}");
  case A::IsNot:
    return with_operand("{} is not {}");
  case A::Eq:
    return with_operand("{} == {}");
  case A::NotEq:
    return with_operand("{} != {}");
  case A::IsInstance:
    return with_operand("isinstance({}, {})");
  case A::IsNotInstance:
    return with_operand("not isinstance({}, {})");
  case A::IsSubclass:
    return with_operand("issubclass({}, {})");
  case A::IsNotSubclass:
    return with_operand("not issubclass({}, {})");
  case A::HasAttr:
    return fmt::format("hasattr({}, \"{}\")", s, names.text(a.name));
  case A::NotHasAttr:
    return fmt::format("not hasattr({}, \"{}\")", s, names.text(a.name));
  case A::GetAttr:
    return attr("");
  case A::NotGetAttr:
    return attr("not ");
  case A::TypeGuard:
    return "TypeGuard" + args();
  case A::NotTypeGuard:
    return "not TypeGuard" + args();
  case A::TypeIs:
    return "TypeIs" + args();
  case A::NotTypeIs:
    return "not TypeIs" + args();
  case A::TypeEq:
    return with_operand("type({}) == {}");
  case A::TypeNotEq:
    return with_operand("type({}) != {}");
  case A::In:
    return with_operand("{} in {}");
  case A::NotIn:
    return with_operand("{} not in {}");
  case A::HasKey:
    // The key comes before the subject here, the reverse of the order `with_operand` fills.
    return fmt::format("\"{}\" in {}", names.text(a.name), s);
  case A::NotHasKey:
    return fmt::format("\"{}\" not in {}", names.text(a.name), s);
  case A::LenEq:
    return with_operand("len({}) == {}");
  case A::LenNotEq:
    return with_operand("len({}) != {}");
  case A::LenGt:
    return with_operand("len({}) > {}");
  case A::LenGte:
    return with_operand("len({}) >= {}");
  case A::LenLt:
    return with_operand("len({}) < {}");
  case A::LenLte:
    return with_operand("len({}) <= {}");
  case A::AnyElementIsNone:
    return fmt::format("any(x is None for x in {})", s);
  case A::NoElementIsNone:
    return fmt::format("not any(x is None for x in {})", s);
  case A::IsSequence:
    return fmt::format("isinstance({}, Sequence)", s);
  case A::IsNotSequence:
    return fmt::format("not isinstance({}, Sequence)", s);
  case A::IsMapping:
    return fmt::format("isinstance({}, Mapping)", s);
  case A::IsNotMapping:
    return fmt::format("not isinstance({}, Mapping)", s);
  case A::Call:
    return call("");
  case A::NotCall:
    return call("not ");
  case A::IsTruthy:
    // The bare subject is already a truth test in Python.
    return s;
  case A::IsFalsy:
    return "not " + s;
  case A::PolarsColumnMutation:
  case A::Placeholder:
  case A::ClassCoverageGate:
  case A::ClassCoverageGateNeg:
    // These have no Python form; an enclosing `And` or `Or` leaves them out.
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad atomic narrow kind");
}

// ---- NarrowOps

NarrowOps NarrowOps::single(NameId name, NarrowOp op, TextRange range) {
  NarrowOps out;
  out.map_.insert(name, Entry{std::move(op), range});
  return out;
}

// `range` is used only when the name is new; an existing entry keeps both its op and its range.
NarrowOp &NarrowOps::get_or_placeholder(NameId name, TextRange range) {
  return map_.entry(name).or_insert(Entry{NarrowOp::placeholder(), range}).first;
}

namespace {

// The last conjunct (of `And`) or disjunct (of `Or`) of an op, or the op itself.
const NarrowOp &last_part(const NarrowOp &op, NarrowOp::Kind kind) {
  // An op of the other kind counts as one whole part: when joining by `And`, an `Or` is compared
  // as a unit and not by its last alternative.
  return op.kind() == kind && !op.parts().empty() ? op.parts().back() : op;
}

} // namespace

// Joins two maps name by name. For `x and y`, x becomes `And(IsTruthy, Placeholder)` and y
// `And(Placeholder, IsTruthy)`. The placeholder matters on negation: x turns into `Or(IsFalsy,
// Placeholder)`, which claims nothing, and rightly so, as y alone may have failed.
template <bool And> void NarrowOps::combine(NarrowOps other, std::vector<NameId> *changed) {
  constexpr NarrowOp::Kind kind = And ? NarrowOp::Kind::And : NarrowOp::Kind::Or;
  // A part equal to the one just added adds nothing (the facts are idempotent): a chain that
  // tests one name over and over, or leaves a name out at every step, keeps that name's fact
  // the same size instead of growing it by a part per step.
  auto add = [&](NameId name, NarrowOp &op, NarrowOp part) {
    // Only the last part is compared, so an equal fact further back is added again.
    if (last_part(op, kind) == part) return;
    if constexpr (And) {
      op.and_(std::move(part));
    } else {
      op.or_(std::move(part));
    }
    if (changed) changed->push_back(name);
  };
  SmallSet<NameId> seen;
  for (auto &[name, entry] : other.map_) {
    seen.insert(name);
    // Must be read before `get_or_placeholder`, which adds the name.
    const bool fresh = !map_.contains_key(name);
    NarrowOp &op = get_or_placeholder(name, entry.second);
    // A new name counts as changed even if its part is a placeholder, which `add` would skip. With
    // any other part it is listed twice, so users of the list must accept repeats.
    if (fresh && changed) changed->push_back(name);
    add(name, op, std::move(entry.first));
  }
  // Names that only this side knows get a placeholder for the other side. Those added by the first
  // loop are in `seen` and do not get a second one.
  for (auto &[name, entry] : map_) {
    if (seen.contains(name)) continue;
    add(name, entry.first, NarrowOp::placeholder());
  }
}

void NarrowOps::and_all(NarrowOps other) { combine<true>(std::move(other), nullptr); }
void NarrowOps::or_all(NarrowOps other) { combine<false>(std::move(other), nullptr); }

// Also returns the names whose facts changed; a name whose new part repeated its last one is left
// out, unless the name was new.
std::vector<NameId> NarrowOps::and_all_changed(NarrowOps other) {
  std::vector<NameId> changed;
  combine<true>(std::move(other), &changed);
  return changed;
}

// Each name is negated on its own, which works because `combine` has already noted with
// placeholders where a name's fact depended on another name.
NarrowOps NarrowOps::negate() const {
  NarrowOps out;
  for (const auto &[name, entry] : map_)
    out.map_.insert(name, Entry{entry.first.negate(), entry.second});
  return out;
}

// Adds a fact for one name and, unlike `and_all`, gives the other names no placeholder. An
// existing entry takes the new range, where `combine` would keep the old one.
void NarrowOps::and_for_subject(NameId name, NarrowOp op, TextRange range) {
  if (Entry *e = map_.get_mut(name)) {
    e->first.and_(std::move(op));
    e->second = range;
    return;
  }
  map_.insert(name, Entry{std::move(op), range});
}

// ---- Excluded None pairs

std::optional<ExcludedNonePair> excluded_none_pair_from_test(const py::Expr &test,
                                                             NameTable &names) {
  // Accepts just `a is None and b is None`: a third operand, a chained comparison or `None is a`
  // gives no pair. Names are interned only once the whole test has matched.
  const auto *b = test.dyn<py::ExprBoolOp>();
  if (b == nullptr || b->op != py::BoolOp::And || b->values.size() != 2) return std::nullopt;
  const py::ExprName *found[2] = {nullptr, nullptr};
  for (size_t i = 0; i < 2; ++i) {
    const auto *c = b->values[i].dyn<py::ExprCompare>();
    if (c == nullptr || c->ops.size() != 1 || c->ops[0] != py::CmpOp::Is ||
        c->comparators.size() != 1) {
      return std::nullopt;
    }
    const auto *n = c->left.dyn<py::ExprName>();
    if (n == nullptr || !c->comparators[0].is<py::ExprNoneLiteral>()) return std::nullopt;
    found[i] = n;
  }
  std::string_view a = found[0]->id.view();
  std::string_view c = found[1]->id.view();
  // One name tested twice is not a pair.
  if (a == c) return std::nullopt;
  // The pair is put in text order, so `b is None and a is None` gives the same pair as the other
  // way round and `contains` can compare directly.
  if (c < a) std::swap(a, c);
  return ExcludedNonePair{names.intern(a), names.intern(c)};
}

bool ExcludedNonePairs::contains(const ExcludedNonePair &p) const {
  for (const ExcludedNonePair &q : pairs_) {
    if (q == p) return true;
  }
  return false;
}

// Drops each pair that has the name on either side, since what was known of the two together no
// longer holds.
void ExcludedNonePairs::invalidate(NameId name) {
  if (pairs_.empty()) return;
  std::erase_if(pairs_,
                [&](const ExcludedNonePair &p) { return p.first == name || p.second == name; });
}

// Keeps the pairs found in all the lists, in the order of the first. No lists give an empty
// result, and a single list comes back as a copy.
ExcludedNonePairs ExcludedNonePairs::intersection(std::span<const ExcludedNonePairs *const> lists) {
  ExcludedNonePairs out;
  if (lists.empty()) return out;
  for (const ExcludedNonePair &p : lists[0]->pairs_) {
    bool everywhere = true;
    for (size_t i = 1; i < lists.size(); ++i) {
      if (!lists[i]->contains(p)) {
        everywhere = false;
        break;
      }
    }
    if (everywhere) out.pairs_.push_back(p);
  }
  return out;
}

} // namespace torvane::binding
