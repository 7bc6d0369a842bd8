// Narrowing facts written as Python tests: the forms without operands, compound facts with
// parts that have no text, and facts about values reached from the name.

#include "lib/binding/narrow_snippet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvane::binding {
namespace {

using A = AtomicNarrowKind;

// Only the kind is set, so a kind that needs an operand is left without one. The cases that expect
// no text for Is and Call rely on this.
NarrowOp atom(A kind) { return NarrowOp(AtomicNarrowOp::of(kind)); }

// The name serves as the attribute for the hasattr and getattr kinds and as the key for the key
// kinds. It is an id, so the snippet needs the same name table to spell it.
NarrowOp named(A kind, NameId name) {
  AtomicNarrowOp op = AtomicNarrowOp::of(kind);
  op.name = name;
  return NarrowOp(op);
}

// The steps apply from left to right, starting at the name: key "k" and then attribute "b" reads
// as x["k"].b.
NarrowOp on_facet(A kind, std::vector<UnresolvedFacetKind> steps) {
  auto facet = std::make_shared<FacetSubject>(FacetSubject{UnresolvedFacetChain(std::move(steps))});
  return NarrowOp(AtomicNarrowOp::of(kind), facet);
}

TEST(NarrowSnippet, EachFactReadsAsItsTestAndFactsWithoutTextAreLeftOut) {
  NameTable names;
  const NameId f = names.intern("f");
  const NameId k = names.intern("k");
  struct Case {
    const char *what;
    NarrowOp op;
    // No value means that the fact has no text, which is not the same as an empty string. A
    // compound leaves out such parts and their connective, so an or of a truthy test and a
    // placeholder reads as plain "x". It has no text itself when no part is left.
    std::optional<std::string> text;
  } cases[] = {
      {"truthy", atom(A::IsTruthy), "x"},
      {"falsy", atom(A::IsFalsy), "not x"},
      {"an operand without text", atom(A::Is), std::nullopt},
      {"hasattr", named(A::HasAttr, f), "hasattr(x, \"f\")"},
      {"not hasattr", named(A::NotHasAttr, f), "not hasattr(x, \"f\")"},
      {"getattr without default", named(A::GetAttr, f), "getattr(x, \"f\")"},
      {"not getattr", named(A::NotGetAttr, f), "not getattr(x, \"f\")"},
      {"key", named(A::HasKey, k), "\"k\" in x"},
      {"no key", named(A::NotHasKey, k), "\"k\" not in x"},
      {"guard without argument text", atom(A::TypeGuard), "TypeGuard"},
      {"negated type-is guard", atom(A::NotTypeIs), "not TypeIs"},
      {"a call whose callee has no text", atom(A::Call), std::nullopt},
      {"any element None", atom(A::AnyElementIsNone), "any(x is None for x in x)"},
      {"no element None", atom(A::NoElementIsNone), "not any(x is None for x in x)"},
      {"sequence", atom(A::IsNotSequence), "not isinstance(x, Sequence)"},
      {"mapping", atom(A::IsMapping), "isinstance(x, Mapping)"},
      {"placeholder", atom(A::Placeholder), std::nullopt},
      {"column mutation", atom(A::PolarsColumnMutation), std::nullopt},
      {"class coverage", atom(A::ClassCoverageGateNeg), std::nullopt},
      {"empty and", NarrowOp::and_of({}), std::nullopt},
      {"empty or", NarrowOp::or_of({}), std::nullopt},
      {"placeholders only", NarrowOp::and_of({atom(A::Placeholder), atom(A::Placeholder)}),
       std::nullopt},
      {"a placeholder dropped from an or",
       NarrowOp::or_of({atom(A::IsTruthy), atom(A::Placeholder)}), "x"},
      {"nested compounds without parentheses",
       NarrowOp::and_of(
           {NarrowOp::or_of({atom(A::IsTruthy), atom(A::IsFalsy)}), named(A::HasKey, k)}),
       "x or not x and \"k\" in x"},
      {"attribute facet", on_facet(A::IsFalsy, {UnresolvedFacetKind::attribute(Name("a"))}),
       "not x.a"},
      {"key then attribute",
       on_facet(A::IsTruthy,
                {UnresolvedFacetKind::key("k"), UnresolvedFacetKind::attribute(Name("b"))}),
       "x[\"k\"].b"},
      {"index facet", on_facet(A::IsTruthy, {UnresolvedFacetKind::index(-1)}), "x[-1]"},
  };
  // This stands in for the source lookup and finds no text for any range. Guards still read as
  // their bare kind, such as "TypeGuard", because their text does not depend on it here.
  auto no_text = [](TextRange) -> std::optional<std::string> { return std::nullopt; };
  for (const Case &c : cases) {
    // The string "x" is the subject as it is to be written, and facet steps are added to it: a
    // falsy test on attribute "a" gives "not x.a".
    EXPECT_EQ(narrow_as_python_snippet(c.op, "x", names, no_text), c.text) << c.what;
  }
}

} // namespace
} // namespace torvane::binding
