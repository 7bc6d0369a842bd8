// Reading jaxtyping shape strings: dimensions, anonymous and named variadics, sums and
// differences, the parentheses and broadcast marks that are ignored, and the two errors.

#include "lib/alt/shapes/jaxtyping.h"

#include <gtest/gtest.h>

#include <string>

namespace torvane::alt {
namespace {

// Flattens a parse result into one string, so a table of inputs can be compared with plain text.
// The helper parsed walks prefix, variadic and suffix in written order and hands each dimension to
// dim_text, which uses atom_text for the two sides of a sum or difference. The second test calls
// the atom parser and the wrapper name check directly.
std::string atom_text(const jaxtyping::ShapeAtom &a) {
  if (const auto *n = std::get_if<jaxtyping::NumberAtom>(&a)) return std::to_string(n->value);
  return std::get<jaxtyping::NameAtom>(a).name;
}

std::string dim_text(const jaxtyping::ShapeDim &d) {
  using K = jaxtyping::ShapeDim::Kind;
  switch (d.kind) {
  case K::Fixed:
    return std::to_string(d.fixed);
  case K::Anonymous:
    return "_";
  case K::Named:
    return d.name;
  case K::Plus:
    return atom_text(d.left) + "+" + atom_text(d.right);
  case K::Minus:
    return atom_text(d.left) + "-" + atom_text(d.right);
  }
  // Reached only when kind holds a value outside the enumerators, since every case above returns.
  return "?";
}

// The parse as text: dimensions separated by spaces, the variadic as `*name` or `...`;
// errors as "multiple" or "unsupported <token>".
std::string parsed(std::string_view text) {
  auto r = jaxtyping::parse_shape_string(text);
  if (const auto *e = std::get_if<jaxtyping::ShapeStringError>(&r)) {
    return e->kind == jaxtyping::ShapeStringError::Kind::MultipleVariadics
               ? "multiple"
               : "unsupported " + e->token;
  }
  const auto &written = std::get<jaxtyping::ShapeSpec>(r);
  std::string out;
  auto add = [&](const std::string &s) {
    // The space goes before each piece but the first, so an empty spec prints as an empty string.
    if (!out.empty()) out += " ";
    out += s;
  };
  for (const auto &d : written.prefix) add(dim_text(d));
  if (written.variadic) {
    add(written.variadic->kind == jaxtyping::ShapeVariadic::Kind::Anonymous
            ? "..."
            : "*" + written.variadic->name);
  }
  for (const auto &d : written.suffix) add(dim_text(d));
  return out;
}

TEST(JaxtypingShapeString, ReadsEachTokenKind) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // The wanted text is normalized: "+4" comes back as "4". A second variadic is reported before
  // its name is checked, so "... *for" gives "multiple" while "*for" alone is unsupported. The
  // smallest int64_t must parse although its magnitude does not fit as a positive value.
  const Case cases[] = {
      {"b c", "b c"},
      {"  b\tc  ", "b c"},
      {"", ""},
      {"3 _ b+1 b-1", "3 _ b+1 b-1"},
      {"1+b", "1+b"},
      {"-2", "-2"},
      {"+4", "4"},
      {"b *rest c", "b *rest c"},
      {"... c", "... c"},
      {"#b (c)", "b c"},
      {"*#rest", "*rest"},
      {"a-b-c", "unsupported a-b-c"},
      {"b**2", "unsupported b**2"},
      {"for", "unsupported for"},
      {"*for", "unsupported *for"},
      {"()", "unsupported ()"},
      {"+", "unsupported +"},
      {"#", "unsupported #"},
      {"99999999999999999999", "unsupported 99999999999999999999"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"*a *b", "multiple"},
      {"*a ...", "multiple"},
      {"... *for", "multiple"},
  };
  // EXPECT_EQ does not stop the loop, so one run shows every failing row, each labelled by its
  // input.
  for (const Case &c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;
}

TEST(JaxtypingShapeString, AtomsAndWrapperNames) {
  EXPECT_FALSE(jaxtyping::parse_shape_atom("-"));
  EXPECT_FALSE(jaxtyping::parse_shape_atom("1b"));
  EXPECT_FALSE(jaxtyping::parse_shape_atom("class"));
  EXPECT_EQ(atom_text(*jaxtyping::parse_shape_atom("-7")), "-7");
  EXPECT_EQ(atom_text(*jaxtyping::parse_shape_atom("_n")), "_n");
  EXPECT_TRUE(jaxtyping::is_dtype_name("Float32"));
  EXPECT_TRUE(jaxtyping::is_dtype_name("Inexact"));
  EXPECT_FALSE(jaxtyping::is_dtype_name("Tensor"));
}

} // namespace
} // namespace torvane::alt
