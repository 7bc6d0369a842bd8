// The questions specific to `match` statements: whether a subject's type is made only of values
// that patterns can list one by one, the text of the cases still missing, and whether a case's
// pattern can be proved never to match.

#include "lib/alt/narrow/narrowing.h"
#include "types/display.h"
#include "types/literal.h"
#include "types/stdlib.h"

namespace torvane::narrow {

using binding::AtomicNarrowKind;
using binding::NarrowOp;

namespace {

struct MatchClassification {
  bool supported = true;
  bool has_trigger = false;
};

// One unsupported part makes the whole test unsupported, while a single trigger among supported
// parts is enough. A sequence check with a length check is supported but has no trigger; adding an
// Eq gives it one.
MatchClassification classify_match_op(const NarrowOp &op) {
  if (op.kind() != NarrowOp::Kind::Atomic) {
    MatchClassification out;
    for (const NarrowOp &part : op.parts()) {
      MatchClassification c = classify_match_op(part);
      if (!c.supported) return {false, false};
      out.has_trigger = out.has_trigger || c.has_trigger;
    }
    return out;
  }
  const binding::AtomicNarrowOp &test = op.atomic();
  switch (test.kind) {
  case AtomicNarrowKind::Is:
  case AtomicNarrowKind::Eq:
    return {true, true};
  case AtomicNarrowKind::IsInstance:
    if (test.source == binding::IsInstanceSource::Pattern) return {true, true};
    return {false, false};
  case AtomicNarrowKind::LenEq:
  case AtomicNarrowKind::LenGte:
  case AtomicNarrowKind::IsSequence:
  case AtomicNarrowKind::IsMapping:
    return {true, false};
  default:
    return {false, false};
  }
}

// Has to accept the same tests that classify_match_op marks as triggers; otherwise an op could
// count as a reachability test with no facet ever looked at.
bool is_match_trigger_test(const binding::AtomicNarrowOp &test) {
  return test.kind == AtomicNarrowKind::Is || test.kind == AtomicNarrowKind::Eq ||
         (test.kind == AtomicNarrowKind::IsInstance &&
          test.source == binding::IsInstanceSource::Pattern);
}

} // namespace

bool Narrowing::is_closed_type_for_exhaustiveness_check(const Type &t) {
  if (t.is(TypeKind::Literal) || t.is_none()) return true;
  if (t.is_union()) {
    const auto &members = t.get<TypeKind::Union>().members;
    // An empty union would pass the loop below with nothing checked.
    if (members.empty()) return false;
    for (const Type &m : members) {
      if (!is_closed_type_for_exhaustiveness_check(m)) return false;
    }
    return true;
  }
  if (t.is(TypeKind::ClassType)) {
    const ClassType &c = t.get<TypeKind::ClassType>();
    bool is_bool = c.has_known_class(KnownClass::Builtins_bool);
    // Members of a Flag enum combine into further values, so listing the members one by one does
    // not cover the type.
    if (cx_->get_enum_facts(c.cls()) &&
        cx_->answers().has_superclass(c.cls(), stdlib().enum_flag().cls())) {
      return is_bool;
    }
    // With no subclasses possible, a pattern for the class covers it. For bool, True and False are
    // the only values.
    return !cx_->answers().is_subclassable(c) || is_bool;
  }
  return false;
}

std::optional<std::string> Narrowing::format_missing_cases(const Type &t) {
  if (t.is(TypeKind::Literal)) return display_string(t.get<TypeKind::Literal>().value);
  if (t.is(TypeKind::ClassType)) return display_string(cx_->solver().for_display(t));
  if (t.is_none()) return std::string("None");
  if (t.is_union()) {
    std::string out;
    for (const Type &m : t.get<TypeKind::Union>().members) {
      auto text = format_missing_cases(m);
      // One member without a text drops the whole list, so callers never get a list with cases
      // left out.
      if (!text) return std::nullopt;
      if (!out.empty()) out += ", ";
      out += *text;
    }
    return out;
  }
  return std::nullopt;
}

bool Narrowing::is_match_case_reachability_op(const NarrowOp &op) {
  MatchClassification c = classify_match_op(op);
  return c.supported && c.has_trigger;
}

// Looks for proof that a case cannot match, from the types that info gives at the tested facets.
// An And is impossible as soon as one part is, an Or only when all its alternatives are.
bool Narrowing::has_never_match_trigger_facet(const TypeInfo &info, const NarrowOp &op,
                                              TextRange range) {
  switch (op.kind()) {
  case NarrowOp::Kind::And:
    for (const NarrowOp &part : op.parts()) {
      if (has_never_match_trigger_facet(info, part, range)) return true;
    }
    return false;
  case NarrowOp::Kind::Or:
    // Without this check an Or with no alternatives would skip the loop and count as proof.
    if (op.parts().empty()) return false;
    for (const NarrowOp &part : op.parts()) {
      if (!has_never_match_trigger_facet(info, part, range)) return false;
    }
    return true;
  case NarrowOp::Kind::Atomic: {
    const binding::FacetSubject *subject = op.facet().get();
    if (!subject || !is_match_trigger_test(op.atomic())) return false;
    auto chain = resolve_facet_chain(subject->chain);
    if (!chain) return false;
    Type at = get_facet_chain_type(info, *chain, range);
    // The type may still be a solver variable, and one solved to Never is recognized as Never only
    // after expansion.
    cx_->solver().expand_mut(at);
    return at.is_never();
  }
  }
  return false;
}

} // namespace torvane::narrow
