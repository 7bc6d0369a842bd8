// Einops patterns: the pattern errors of each operation and the result shapes of rearrange,
// reduce and repeat with given, optional and open axis lengths.

#include "lib/alt/shapes/shape_einops.h"
#include "lib/solver/shapes/shape_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::shapes {
namespace einops_test {

using Op = EinopsOperation;

// Checks einops patterns and einsum equations end to end by reducing each outcome to one string,
// "ok" or the exact error text. The helpers parse first and evaluate only a pattern that parsed,
// so one comparison covers both stages. A successful evaluation also hands its shape back through
// an out pointer, and the tests compare that shape in the next expectation. The same `out`
// variable is reused within a test, so a shape check belongs directly after the call that filled
// it.
Int lit(int64_t v) { return Int::literal(v); }
IntTuple dims(std::vector<Int> d) { return IntTuple::concrete(std::move(d)); }

// The parse error does not store its operation, so `op` is passed a second time to give the
// message its `einops.rearrange`, `einops.reduce` or `einops.repeat` prefix.
std::string parse_message(Op op, std::string_view text) {
  auto p = parse_einops_pattern(op, text);
  if (const auto *e = std::get_if<EinopsPatternError>(&p)) return e->message(op);
  return "ok";
}

// A parse error returns before evaluation, and an evaluation error returns before the assignment.
// On failure `out` therefore keeps the shape of an earlier call.
std::string eval(Op op, std::string_view text, const IntTuple &input,
                 const EinopsAxisLengths &lengths, IntTuple *out = nullptr) {
  auto p = parse_einops_pattern(op, text);
  if (const auto *e = std::get_if<EinopsPatternError>(&p)) return e->message(op);
  ShapeResult<IntTuple> r = evaluate_einops_pattern(std::get<EinopsPattern>(p), input, lengths);
  if (const auto *e = std::get_if<ShapeError>(&r)) return e->message_text();
  if (out != nullptr) *out = std::get<IntTuple>(r);
  return "ok";
}

// Builds lengths with an empty `optional` set. `emplace` keeps the first value if a name is listed
// twice, and negative values go through unchanged so that the evaluator's own check can be
// exercised.
EinopsAxisLengths given(std::vector<std::pair<std::string, int64_t>> l, bool open = false) {
  EinopsAxisLengths out;
  for (auto &[n, v] : l) out.lengths.emplace(n, lit(v));
  out.open = open;
  return out;
}

TEST(EinopsTest, PatternErrors) {
  struct Case {
    Op op;
    std::string_view text;
    std::string want;
  };
  // Each row pairs an operation with a pattern because some rules depend on it: `b ... -> b` drops
  // axes and is fine for reduce, while rearrange rejects `a b -> a`.
  const std::vector<Case> cases = {
      {Op::Rearrange, "b (h w) c -> b h w c", "ok"},
      {Op::Rearrange, "((a b)) -> a b", "einops.rearrange: axis compositions cannot be nested"},
      {Op::Rearrange, "(a b -> a b", "einops.rearrange: unbalanced parentheses in pattern"},
      {Op::Rearrange, "a b) -> a b", "einops.rearrange: unbalanced parentheses in pattern"},
      {Op::Rearrange, "a a -> a", "einops.rearrange: duplicate axis 'a' in expression"},
      {Op::Rearrange, "a_ -> a_", "einops.rearrange: invalid axis 'a_'"},
      {Op::Rearrange, "_a -> _a", "einops.rearrange: invalid axis '_a'"},
      {Op::Rearrange, "2a -> 2a", "einops.rearrange: invalid axis '2a'"},
      {Op::Rearrange, "a-b -> a", "einops.rearrange: unknown character '-' in pattern"},
      {Op::Rearrange, ".. -> a", "einops.rearrange: unknown character '.' in pattern"},
      {Op::Rearrange, ".... -> a", "einops.rearrange: unknown character '.' in pattern"},
      {Op::Rearrange, "(...) -> (...)",
       "einops.rearrange: ellipsis cannot appear inside an input composition"},
      {Op::Rearrange, "b -> b ...",
       "einops.rearrange: ellipsis appears in the output but not the input"},
      {Op::Rearrange, "a -> b -> c",
       "einops.rearrange: pattern must contain exactly one '->', got 2"},
      {Op::Rearrange, "b 2 -> b", "einops.rearrange: anonymous axis 2 is not supported"},
      {Op::Rearrange, "b 0 -> b", "einops.rearrange: anonymous axis 0 must be positive"},
      {Op::Rearrange, "a b -> a",
       "einops.rearrange: named axes must appear on both sides of the pattern"},
      {Op::Reduce, "b c -> b c d",
       "einops.reduce: output axes must also appear in the input pattern"},
      {Op::Repeat, "h w -> h", "einops.repeat: input axes must also appear in the output pattern"},
      {Op::Reduce, "b ... -> b", "ok"},
  };
  // The pattern is streamed into the failure output, which identifies the row when the loop
  // reports a mismatch.
  for (const Case &c : cases) EXPECT_EQ(parse_message(c.op, c.text), c.want) << c.text;
}

TEST(EinopsTest, Evaluation) {
  IntTuple out = IntTuple::gradual();
  const IntTuple t2_12_3 = dims({lit(2), lit(12), lit(3)});
  // With h = 3 the missing factor w is 12 / 3 = 4, so the middle dimension 12 becomes 3, 4.
  EXPECT_EQ(eval(Op::Rearrange, "b (h w) c -> b h w c", t2_12_3, given({{"h", 3}}), &out), "ok");
  EXPECT_EQ(out, dims({lit(2), lit(3), lit(4), lit(3)}));
  // 12 is not a multiple of 5, so no whole w exists.
  EXPECT_EQ(eval(Op::Rearrange, "b (h w) c -> b h w c", t2_12_3, given({{"h", 5}})),
            "einops.rearrange: dimension 12 cannot be divided into the requested axes");
  // Neither h nor w is known, and lengths that are not open make this unsupported rather than a
  // guess.
  EXPECT_EQ(eval(Op::Rearrange, "b (h w) c -> b h w c", t2_12_3, given({})),
            "Unsupported: einops.rearrange: cannot infer the component axes of an input "
            "composition");
  // Open lengths turn the same undetermined split into two gradual dimensions, while b and c keep
  // their known sizes.
  EXPECT_EQ(eval(Op::Rearrange, "b (h w) c -> b h w c", t2_12_3, given({}, true), &out), "ok");
  EXPECT_EQ(out, dims({lit(2), Int::gradual(), Int::gradual(), lit(3)}));
  const IntTuple t4 = dims({lit(2), lit(3), lit(4), lit(5)});
  // A composed output axis is the product of its members: 3 * 4 * 5 = 60.
  EXPECT_EQ(eval(Op::Rearrange, "b c h w -> b (c h w)", t4, given({}), &out), "ok");
  EXPECT_EQ(out, dims({lit(2), lit(60)}));
  // With both factors given nothing is left to infer, so their product 3 * 5 = 15 is checked
  // against the input's 12.
  EXPECT_EQ(eval(Op::Rearrange, "(h w) -> h w", dims({lit(12)}), given({{"h", 3}, {"w", 5}})),
            "einops.rearrange: input dimension 12 does not match composed dimension 15");
  // A length given for a plain input axis does not override the input; the two must agree.
  EXPECT_EQ(eval(Op::Rearrange, "a b -> b a", dims({lit(3), lit(4)}), given({{"a", 5}})),
            "einops.rearrange: axis 'a' has conflicting dimensions 3 and 5");
  EXPECT_EQ(eval(Op::Rearrange, "a b -> b a", dims({lit(3), lit(4)}), given({{"a", -1}})),
            "einops.rearrange: axis 'a' must have a nonnegative length, got -1");
  // The unused name is reported even though the input has no known rank, which pins that names are
  // checked before the rank. The next expectation drops the name and reaches the rank error.
  EXPECT_EQ(eval(Op::Rearrange, "a b -> b a", IntTuple::gradual(), given({{"z", 2}})),
            "einops.rearrange: axis 'z' is not used in the pattern");
  EXPECT_EQ(eval(Op::Rearrange, "a b -> b a", IntTuple::gradual(), given({})),
            "Unsupported: einops.rearrange: a statically known input rank is required");
  EXPECT_EQ(eval(Op::Reduce, "b c h w -> b c", t4, given({}), &out), "ok");
  EXPECT_EQ(out, dims({lit(2), lit(3)}));
  // The ellipsis stands for the axes left over after b, here 3, 4 and 5, and reduce may drop it as
  // a whole.
  EXPECT_EQ(eval(Op::Reduce, "b ... -> b", t4, given({}), &out), "ok");
  EXPECT_EQ(out, dims({lit(2)}));
  EXPECT_EQ(eval(Op::Repeat, "h w -> h w c", dims({lit(4), lit(5)}), given({{"c", 3}}), &out),
            "ok");
  EXPECT_EQ(out, dims({lit(4), lit(5), lit(3)}));
  // The new axis c has no input dimension to take a size from, so a missing length cannot be
  // inferred. The numeric axis in the next case carries its own size and needs no keyword.
  EXPECT_EQ(eval(Op::Repeat, "h w -> h w c", dims({lit(4), lit(5)}), given({})),
            "Unsupported: einops.repeat: a length is required for each new axis");
  EXPECT_EQ(eval(Op::Repeat, "h w -> h w 3", dims({lit(4), lit(5)}), given({}), &out), "ok");
  EXPECT_EQ(out, dims({lit(4), lit(5), lit(3)}));
  // A `1` in the input consumes a dimension that must be 1 and gives nothing to the output; a 2 in
  // that place is an error.
  EXPECT_EQ(eval(Op::Rearrange, "h 1 w -> h w", dims({lit(4), lit(1), lit(5)}), given({}), &out),
            "ok");
  EXPECT_EQ(out, dims({lit(4), lit(5)}));
  EXPECT_EQ(eval(Op::Rearrange, "h 1 w -> h w", dims({lit(4), lit(2), lit(5)}), given({})),
            "einops.rearrange: expected a unit input axis, got 2");
  // b and c take the outer dimensions 2 and 5, leaving 3 and 4 for the ellipsis, which compose to
  // 12.
  EXPECT_EQ(eval(Op::Rearrange, "b ... c -> b c (...)", t4, given({}), &out), "ok");
  EXPECT_EQ(out, dims({lit(2), lit(5), lit(12)}));
  // An ellipsis may match no axes. Composing it then gives the empty product, so the output still
  // has a third axis, of size 1.
  EXPECT_EQ(eval(Op::Rearrange, "b ... c -> b c (...)", dims({lit(2), lit(5)}), given({}), &out),
            "ok");
  EXPECT_EQ(out, dims({lit(2), lit(5), lit(1)}));
  // The ellipsis adds nothing to the minimum rank; the two named axes b and c set it.
  EXPECT_EQ(eval(Op::Rearrange, "b ... c -> b c (...)", dims({lit(2)}), given({})),
            "einops.rearrange: expected input rank at least 2, got 1");
  // (h) is the bare name, () the unit axis.
  EXPECT_EQ(eval(Op::Rearrange, "(h) () -> h", dims({lit(7), lit(1)}), given({}), &out), "ok");
  EXPECT_EQ(out, dims({lit(7)}));
}

TEST(EinopsTest, TokensAndNumbers) {
  struct Case {
    std::string_view text;
    std::string want;
  };
  // Read as `rearrange` patterns, except that anonymous axes pass the operation's rule by
  // being read as `repeat` outputs.
  const std::vector<Case> cases = {
      {"a ...a -> a", "einops.rearrange: invalid axis '...a'"},
      {"a... -> a", "einops.rearrange: unknown character '.' in pattern"},
      {"... (...) -> ...", "einops.rearrange: each expression may contain at most one ellipsis"},
      {"a 99999999999999999999 -> a", "einops.rearrange: invalid axis '99999999999999999999'"},
      {"a 00 -> a", "einops.rearrange: anonymous axis 0 must be positive"},
      {"a 01 -> a", "ok"},
      {"\u00e9t\u00e9 b -> b \u00e9t\u00e9", "ok"},
      {"a\u3000b -> b a", "ok"},
      {"a->a", "ok"},
      {"a -> (b", "einops.rearrange: unbalanced parentheses in pattern"},
  };
  // All rows run as rearrange, so the expected texts share one prefix. The rows with `00` and `01`
  // show that numbers are judged by value, not by spelling: 00 is a zero axis and 01 a unit axis.
  for (const Case &c : cases) EXPECT_EQ(parse_message(Op::Rearrange, c.text), c.want) << c.text;
  EXPECT_EQ(parse_message(Op::Repeat, "h -> h 007"), "ok");
  IntTuple out = IntTuple::gradual();
  // The leading zeros are dropped in evaluation too: `007` adds an axis of size 7.
  EXPECT_EQ(eval(Op::Repeat, "h -> h 007", dims({lit(2)}), given({}), &out), "ok");
  EXPECT_EQ(out, dims({lit(2), lit(7)}));
}

TEST(EinopsTest, SymbolicAndOptionalLengths) {
  QuantifiedIdentity id{ModuleName::from_str("einops_test"), AnchorIndex{TextRange{1, 1}, 0},
                        QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)};
  // N is a type variable with no literal value, so the division below has to stay an expression.
  const Int n =
      Int::symbolic(Quantified(std::move(id), Name("N"), QuantifiedKind::IntVar).to_type());
  IntTuple out = IntTuple::gradual();
  // One unknown of a composition is the symbolic dimension divided by the known factors.
  EXPECT_EQ(eval(Op::Rearrange, "(h w) -> h w", dims({n}), given({{"h", 2}}), &out), "ok");
  EXPECT_EQ(out.dims().front(), lit(2));
  // The expected w is N // 2 in canonical form, since the comparison is between dimension
  // expressions and not between numbers.
  EXPECT_EQ(out.dims().back(),
            shape_ops::canonicalize_int_dim(Int::binary(Int::Kind::FloorDiv, n, lit(2))));
  // An optional length stands open until the input fixes it.
  EinopsAxisLengths maybe;
  maybe.optional.insert("a");
  // `a` is marked optional without a value, which is not an error; its size 3 comes from the
  // input.
  EXPECT_EQ(eval(Op::Rearrange, "a b -> b a", dims({lit(3), lit(4)}), maybe, &out), "ok");
  EXPECT_EQ(out, dims({lit(4), lit(3)}));
  // The first negative length by name is reported, then unused names.
  EXPECT_EQ(
      eval(Op::Rearrange, "a b -> b a", dims({lit(3), lit(4)}), given({{"z", -2}, {"b", -1}})),
      "einops.rearrange: axis 'b' must have a nonnegative length, got -1");
  // Names are held in a sorted map, so `y` is reported before `zz` although it was given second.
  EXPECT_EQ(eval(Op::Rearrange, "a b -> b a", dims({lit(3), lit(4)}), given({{"zz", 1}, {"y", 1}})),
            "einops.rearrange: axis 'y' is not used in the pattern");
  // A composition of two unknowns with open lengths still checks divisibility by the known.
  EXPECT_EQ(eval(Op::Rearrange, "(h w c) -> h w c", dims({lit(10)}), given({{"c", 3}}, true)),
            "einops.rearrange: dimension 10 cannot be divided into the requested axes");
  // Open lengths give new output axes an unknown length.
  EXPECT_EQ(eval(Op::Repeat, "h -> h c", dims({lit(2)}), given({}, true), &out), "ok");
  EXPECT_EQ(out, dims({lit(2), Int::gradual()}));
}

std::string einsum_parse(std::string_view text) {
  auto p = parse_einops_einsum_equation(text);
  if (const auto *e = std::get_if<EinopsEinsumError>(&p)) return e->message();
  return "ok";
}

// Mirrors `eval` for equations: parse errors win over shape errors, and `out` is written only on
// success.
std::string einsum_eval(std::string_view text, std::vector<IntTuple> operands,
                        IntTuple *out = nullptr) {
  auto p = parse_einops_einsum_equation(text);
  if (const auto *e = std::get_if<EinopsEinsumError>(&p)) return e->message();
  ShapeResult<IntTuple> r = evaluate_einops_einsum(std::get<EinopsEinsumEquation>(p), operands);
  if (const auto *e = std::get_if<ShapeError>(&r)) return e->message_text();
  if (out != nullptr) *out = std::get<IntTuple>(r);
  return "ok";
}

TEST(EinopsEinsumTest, ParseErrors) {
  EXPECT_EQ(einsum_parse("i j, j k -> i k"), "ok");
  EXPECT_EQ(einsum_parse("a (b c) -> a"), "einops.einsum: parenthesized axes are not supported");
  EXPECT_EQ(einsum_parse("... a ... -> a"),
            "einops.einsum: each term may contain at most one ellipsis");
  EXPECT_EQ(einsum_parse("a -> a ..."),
            "einops.einsum: ellipsis appears in the output but not any input");
  EXPECT_EQ(einsum_parse("a -> b"), "einops.einsum: output axis 'b' does not appear in any input");
  EXPECT_EQ(einsum_parse("a -> a a"), "einops.einsum: output axis 'a' appears more than once");
  EXPECT_EQ(einsum_parse("a_ -> a_"), "einops.einsum: invalid axis 'a_'");
  // A missing arrow is an error here, whereas `parse_einsum_equation` answers the compact form
  // without an arrow as unsupported.
  EXPECT_EQ(einsum_parse("a b"), "einops.einsum: pattern must contain exactly one '->', got 0");
}

TEST(EinopsEinsumTest, Evaluation) {
  IntTuple out = IntTuple::gradual();
  // j is contracted: both operands give it 3, and it is absent from the output, which leaves i = 2
  // and k = 4.
  EXPECT_EQ(einsum_eval("i j, j k -> i k", {dims({lit(2), lit(3)}), dims({lit(3), lit(4)})}, &out),
            "ok");
  EXPECT_EQ(out, dims({lit(2), lit(4)}));
  EXPECT_EQ(einsum_eval("i j, j k -> i k", {dims({lit(2), lit(3)}), dims({lit(4), lit(5)})}),
            "einops.einsum: axis 'j' has conflicting dimensions 3 and 4");
  // No size-1 broadcasting of named axes.
  EXPECT_EQ(einsum_eval("i j, j k -> i k", {dims({lit(2), lit(1)}), dims({lit(3), lit(4)})}),
            "einops.einsum: axis 'j' has conflicting dimensions 1 and 3");
  // Only the ellipsis parts broadcast. With batch = 8 and i = 3 removed, the operands leave 5, 1
  // and 4, which align from the right to 5, 4.
  EXPECT_EQ(einsum_eval("batch ... i, batch ... i -> batch ...",
                        {dims({lit(8), lit(5), lit(1), lit(3)}), dims({lit(8), lit(4), lit(3)})},
                        &out),
            "ok");
  EXPECT_EQ(out, dims({lit(8), lit(5), lit(4)}));
  // The ellipsis matches no axes and, unlike a composed one in a pattern, adds no unit axis to the
  // result.
  EXPECT_EQ(einsum_eval("... i -> ... i", {dims({lit(3)})}, &out), "ok");
  EXPECT_EQ(out, dims({lit(3)}));
  EXPECT_EQ(einsum_eval("i j -> i", {IntTuple::gradual()}),
            "Unsupported: einops.einsum: statically known operand ranks are required");
  // Without an ellipsis the operand rank must match exactly; with one, as in the next case, the
  // named axes only set a minimum.
  EXPECT_EQ(einsum_eval("i j -> i", {dims({lit(1), lit(2), lit(3)})}),
            "einops.einsum: expected operand rank 2, got 3");
  EXPECT_EQ(einsum_eval("... i j -> i", {dims({lit(1)})}),
            "einops.einsum: expected operand rank at least 2, got 1");
  // A trailing comma adds an operand without axes.
  EXPECT_EQ(einsum_eval("i j, -> i", {dims({lit(2), lit(3)}), dims({})}, &out), "ok");
  EXPECT_EQ(out, dims({lit(2)}));
  // The trailing comma counts as a second operand, so passing one shape is a count mismatch.
  EXPECT_EQ(einsum_eval("i j, -> i", {dims({lit(2), lit(3)})}),
            "einops.einsum: expected 2 operands, got 1");
}

} // namespace einops_test
} // namespace torvane::shapes
