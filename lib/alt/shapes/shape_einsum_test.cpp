// Einsum equations: the parse errors and unsupported forms, the label tables, and the result
// shapes with literal, symbolic and unknown operand dimensions.

#include "lib/alt/shapes/shape_einsum.h"
#include "lib/solver/shapes/shape_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::shapes {
namespace einsum_test {

Int lit(int64_t v) { return Int::literal(v); }
IntTuple dims(std::vector<Int> d) { return IntTuple::concrete(std::move(d)); }

// The index becomes the position in the symbol's identity, so symbols built with different indexes
// are different variables. The evaluation test gives N index 1 and M index 2 for this reason.
Int sym(const char *name, uint32_t index) {
  QuantifiedIdentity id{ModuleName::from_str("einsum_test"),
                        AnchorIndex{TextRange{index, index}, 0},
                        QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)};
  return Int::symbolic(Quantified(std::move(id), Name(name), QuantifiedKind::IntVar).to_type());
}

// The parse's message, or "ok".
std::string parse_message(std::string_view text) {
  EinsumParse p = parse_einsum_equation(text);
  if (const auto *e = std::get_if<EinsumEquationError>(&p)) return e->message();
  if (const auto *u = std::get_if<EinsumUnsupported>(&p)) return u->message();
  return "ok";
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. When the parse fails,
// an empty equation goes back, so the calling test records the failure and carries on.
EinsumEquation parsed(std::string_view text) {
  EinsumParse p = parse_einsum_equation(text);
  EXPECT_TRUE(std::holds_alternative<EinsumEquation>(p)) << text;
  return std::holds_alternative<EinsumEquation>(p) ? std::get<EinsumEquation>(p) : EinsumEquation{};
}

// `out` is written only on success. After an error it still holds the shape from an earlier call,
// so the cases that expect an error pass no `out`.
std::string eval(std::string_view text, std::vector<IntTuple> operands, IntTuple *out = nullptr) {
  ShapeResult<IntTuple> r = evaluate_einsum(parsed(text), operands);
  if (const auto *e = std::get_if<ShapeError>(&r)) return e->message_text();
  if (out != nullptr) *out = std::get<IntTuple>(r);
  return "ok";
}

TEST(EinsumTest, ParseMessages) {
  struct Case {
    std::string_view text;
    std::string want;
  };
  // Near misses sit side by side. "->" has an arrow and is a valid equation without labels, while
  // "" has no arrow and counts as implicit output. One dot is a bad character, two are an
  // incomplete ellipsis, and three are well formed but unsupported. The blank in "- >" splits the
  // arrow, so the '-' is reported by itself.
  const std::vector<Case> cases = {
      {"ij,jk->ik", "ok"},
      {" i j , j k -> i k ", "ok"},
      {"->", "ok"},
      {"ij->", "ok"},
      {"ij,jk- >ik", "einsum: unsupported character '-' in equation"},
      {"ij->i->j", "einsum: equation must contain exactly one '->', got 2"},
      {"ij,jk", "einsum: implicit output equations are not supported"},
      {"", "einsum: implicit output equations are not supported"},
      {"..ij->ij", "einsum: incomplete ellipsis in equation; expected '...'"},
      {".ij->ij", "einsum: unsupported character '.' in equation"},
      {"...ij->ij", "einsum: ellipsis equations are not supported"},
      {"...i...->i", "einsum: each input or output term may contain at most one ellipsis"},
      {"ij->i,j", "einsum: unsupported character ',' in equation"},
      {"ij->ik", "einsum: output index 'k' not found in inputs"},
      {"ij->ii", "einsum: output index 'i' appears more than once"},
      {"i1->i", "einsum: unsupported character '1' in equation"},
      {"i\xc3\xa9->i", "einsum: unsupported character '\xc3\xa9' in equation"},
      // A non-breaking space is white space.
      {"ij\xc2\xa0->ji", "ok"},
      // A character error comes before a structural one.
      {"ij->i->j1", "einsum: unsupported character '1' in equation"},
  };
  for (const Case &c : cases) EXPECT_EQ(parse_message(c.text), c.want) << c.text;
}

TEST(EinsumTest, LabelsAndEqualities) {
  // Labels are numbered by first appearance: i is 0 and j is 1, so the output "j" is stored as
  // {1}.
  EinsumEquation eq = parsed("ii,ij->j");
  EXPECT_EQ(eq.operand_ranks, (std::vector<size_t>{2, 2}));
  // ASSERT stops the test here, because the next line indexes `labels`.
  ASSERT_EQ(eq.labels.size(), 2u);
  EXPECT_EQ(eq.labels[0].name, "i");
  EXPECT_EQ(eq.output, std::vector<size_t>{1});
  using L = EinsumLocation;
  // A location is an operand and a position in it. The label i stands at (0,0), (0,1) and (1,0),
  // which makes three pairs; j stands only at (1,1) among the inputs and makes none.
  std::vector<std::pair<L, L>> want = {{L{0, 0}, L{0, 1}}, {L{0, 0}, L{1, 0}}, {L{0, 1}, L{1, 0}}};
  EXPECT_EQ(eq.equalities(), want);
  EXPECT_EQ(parsed("ij,jk->ik").equalities(), (std::vector<std::pair<L, L>>{{L{0, 1}, L{1, 0}}}));
}

TEST(EinsumTest, Evaluation) {
  IntTuple out = IntTuple::gradual();
  // Here i is 2, j is 3 in both operands and k is 4, so the output ik is [2, 4].
  EXPECT_EQ(eval("ij,jk->ik", {dims({lit(2), lit(3)}), dims({lit(3), lit(4)})}, &out), "ok");
  EXPECT_EQ(out, dims({lit(2), lit(4)}));
  EXPECT_EQ(eval("ij,jk->ik", {dims({lit(2), lit(3)}), dims({lit(5), lit(4)})}),
            "einsum: index 'j' has conflicting dimensions 3 and 5");
  // A size 1 broadcasts across operands.
  EXPECT_EQ(eval("ij,jk->ik", {dims({lit(2), lit(1)}), dims({lit(3), lit(4)})}, &out), "ok");
  // The broadcast index j is not in the output, so this shows that sizes 1 and 3 raise no conflict
  // and leave i and k alone.
  EXPECT_EQ(out, dims({lit(2), lit(4)}));
  EXPECT_EQ(eval("ii->i", {dims({lit(3), lit(3)})}, &out), "ok");
  EXPECT_EQ(out, dims({lit(3)}));
  EXPECT_EQ(eval("ii->i", {dims({lit(3), lit(4)})}),
            "einsum: index 'i' has conflicting dimensions 3 and 4");
  // Two different symbols can be neither proved equal nor proved different, so there is no error
  // and the dimension of i becomes gradual.
  EXPECT_EQ(eval("ii->i", {dims({sym("N", 1), sym("M", 2)})}, &out), "ok");
  ASSERT_EQ(out.dims().size(), 1u);
  EXPECT_TRUE(out.dims()[0].is_gradual_leaf());
  // A gradual operand has no known rank, but the equation names two output indexes, so the result
  // still has rank 2.
  EXPECT_EQ(eval("ij->ji", {IntTuple::gradual()}, &out), "ok");
  EXPECT_EQ(out, dims({Int::gradual(), Int::gradual()}));
  // The operand count is checked even when no shape is known.
  EXPECT_EQ(eval("ij->ji", {IntTuple::gradual(), IntTuple::gradual()}),
            "einsum: expected 1 operands, got 2");
  EXPECT_EQ(eval("ij,jk->ik", {dims({lit(2), lit(3), lit(4)}), dims({lit(3), lit(4)})}),
            "einsum: operand 0 expected rank 2, got 3");
  // The text before the arrow is one operand without labels, so it takes one rank 0 shape and
  // returns rank 0.
  EXPECT_EQ(eval("->", {dims({})}, &out), "ok");
  EXPECT_EQ(out, dims({}));
  // A symbolic dimension meets a literal: the literal wins; N and N agree.
  const Int n = sym("N", 1);
  EXPECT_EQ(eval("ij,jk->ik", {dims({n, n}), dims({n, lit(5)})}, &out), "ok");
  // The result holds dimensions in canonical form, so the expected N is canonicalized before the
  // comparison.
  EXPECT_EQ(out, dims({shape_ops::canonicalize_int_dim(n), lit(5)}));
}

} // namespace einsum_test
} // namespace torvane::shapes
