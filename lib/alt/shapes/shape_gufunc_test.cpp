// Generalized-ufunc signatures: parse errors and unsupported forms, and result shapes with
// batch broadcasting and core-dimension binding.

#include "lib/alt/shapes/shape_gufunc.h"
#include "lib/solver/shapes/shape_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::shapes {
namespace gufunc_test {

// Checks signature parsing and shape evaluation through two helpers that reduce each outcome to a
// string, so one equality check covers success and failure alike. parse_message flattens the parse
// result, while eval parses, evaluates and hands the shape back through an optional pointer. The
// evaluation test reuses one `out` across its cases, and eval writes it only on success. A check
// on `out` therefore has to follow the eval call that filled it, before another call overwrites
// it.
Int lit(int64_t v) { return Int::literal(v); }
IntTuple dims(std::vector<Int> d) { return IntTuple::concrete(std::move(d)); }

// Tests the error alternative first, then the unsupported one; what remains is a parsed signature,
// reported as "ok".
std::string parse_message(std::string_view text) {
  GufuncParse p = parse_gufunc_signature(text);
  if (const auto *e = std::get_if<GufuncSignatureError>(&p)) return e->message();
  if (const auto *u = std::get_if<GufuncUnsupported>(&p)) {
    switch (u->kind) {
    case GufuncUnsupported::Kind::MultipleOutputs:
      return "unsupported: outputs";
    case GufuncUnsupported::Kind::OptionalDimensions:
      return "unsupported: optional";
    case GufuncUnsupported::Kind::FrozenDimensions:
      return "unsupported: frozen";
    }
  }
  return "ok";
}

std::string eval(std::string_view sig, std::vector<IntTuple> operands, IntTuple *out = nullptr) {
  GufuncParse p = parse_gufunc_signature(sig);
  EXPECT_TRUE(std::holds_alternative<GufuncSignature>(p)) << sig;
  // EXPECT_TRUE records a failure but does not leave the function, so this return keeps std::get
  // below from throwing on another alternative.
  if (!std::holds_alternative<GufuncSignature>(p)) return "<no signature>";
  ShapeResult<IntTuple> r = evaluate_gufunc(std::get<GufuncSignature>(p), operands);
  // A shape error comes back as its text and leaves `*out` as it was.
  if (const auto *e = std::get_if<ShapeError>(&r)) return e->message_text();
  if (out != nullptr) *out = std::get<IntTuple>(r);
  return "ok";
}

TEST(GufuncTest, ParseMessages) {
  struct Case {
    std::string_view text;
    std::string want;
  };
  // Some rows fix which complaint wins. `(m?,n)->(m)` reports the inconsistent `?` rather than the
  // unsupported optional form, and `(3m)` reads 3 as a complete size and then objects to the `m`
  // after it.
  const std::vector<Case> cases = {
      {"(m,n),(n,p)->(m,p)", "ok"},
      {" ( m , n ) , ( n , p ) -> ( m , p ) ", "ok"},
      {"(_x1)->(_x1)", "ok"},
      {"(m,n)\n->(m)", "gufunc: unsupported character '\n' in signature"},
      {"(m,n)->(m)->(n)", "gufunc: signature must contain exactly one '->', got 2"},
      {"(m,n)(n,p)->(m,p)", "gufunc: expected ',' or end of signature, got '('"},
      {"(m,)->(m)", "gufunc: expected a core dimension name, frozen size, or ')', got ')'"},
      {"(m n)->(m)", "gufunc: expected ',' or ')', got 'n'"},
      {"(m,n),->(m)", "gufunc: expected '(', got end of signature"},
      {"->(m)", "gufunc: signature must contain at least one input argument"},
      {"(m?,n)->(m)", "gufunc: core dimension 'm' must use '?' consistently in every occurrence"},
      {"(m?)->(m?)", "unsupported: optional"},
      {"(3)->(3)", "unsupported: frozen"},
      {"(0)->()", "gufunc: expected a valid positive frozen size, got '0'"},
      {"(99999999999999999999)->()",
       "gufunc: expected a valid positive frozen size, got '99999999999999999999'"},
      {"(m)->(m),(m)", "unsupported: outputs"},
      {"(m)->(k)", "gufunc: output core dimension 'k' not found in inputs"},
      {"(3m)->()", "gufunc: expected ',' or ')', got 'm'"},
      // The largest frozen size is one below the largest 64-bit integer.
      {"(9223372036854775806)->()", "unsupported: frozen"},
      {"(9223372036854775807)->()",
       "gufunc: expected a valid positive frozen size, got '9223372036854775807'"},
      {"(m)\t->\t(m)", "ok"},
      {"(m)->(m)\xc3\xa9", "gufunc: unsupported character '\xc3\xa9' in signature"},
  };
  // Streaming the signature names the failing row, and EXPECT_EQ lets the remaining rows run.
  for (const Case &c : cases) EXPECT_EQ(parse_message(c.text), c.want) << c.text;
}

TEST(GufuncTest, Evaluation) {
  IntTuple out = IntTuple::gradual();
  const std::string_view matmul = "(m,n),(n,p)->(m,p)";
  // Both operands bind n to 3. The first has batch [5] and the second has none, so the result is
  // [5] followed by m=2 and p=4.
  EXPECT_EQ(eval(matmul, {dims({lit(5), lit(2), lit(3)}), dims({lit(3), lit(4)})}, &out), "ok");
  EXPECT_EQ(out, dims({lit(5), lit(2), lit(4)}));
  EXPECT_EQ(eval(matmul, {dims({lit(2), lit(3)}), dims({lit(4), lit(5)})}),
            "gufunc: core dimension 'n' has conflicting extents 3 and 4");
  // Core dimensions do not broadcast.
  EXPECT_EQ(eval(matmul, {dims({lit(2), lit(1)}), dims({lit(3), lit(4)})}),
            "gufunc: core dimension 'n' has conflicting extents 1 and 3");
  // The batches [7,1] and [5] broadcast to [7,5], and the core dimensions m=2 and p=4 follow.
  EXPECT_EQ(
      eval(matmul, {dims({lit(7), lit(1), lit(2), lit(3)}), dims({lit(5), lit(3), lit(4)})}, &out),
      "ok");
  EXPECT_EQ(out, dims({lit(7), lit(5), lit(2), lit(4)}));
  // The output lists no core dimension and the batch is empty, so the result has rank zero.
  EXPECT_EQ(eval("(n)->()", {dims({lit(3)})}, &out), "ok");
  EXPECT_EQ(out, dims({}));
  EXPECT_EQ(eval("(n)->()", {dims({})}), "gufunc: operand 0 requires at least rank 1, got 0");
  EXPECT_EQ(eval("(n)->()", {dims({lit(3)}), dims({lit(3)})}),
            "gufunc: expected 1 operands, got 2");
  // With empty core lists every dimension is batch, so [2,1] and [3] broadcast to [2,3].
  EXPECT_EQ(eval("(),()->()", {dims({lit(2), lit(1)}), dims({lit(3)})}, &out), "ok");
  EXPECT_EQ(out, dims({lit(2), lit(3)}));
  // An operand of unknown rank leaves `m` open; its batch is open too.
  EXPECT_EQ(eval(matmul, {IntTuple::gradual(), dims({lit(3), lit(4)})}, &out), "ok");
  // The kind and size are asserted rather than expected, because the lines below index into the
  // suffix.
  ASSERT_EQ(out.kind(), IntTuple::Kind::Unpacked);
  ASSERT_EQ(out.suffix().size(), 2u);
  EXPECT_TRUE(out.suffix()[0].is_gradual_leaf());
  EXPECT_EQ(out.suffix()[1], lit(4));
  // A gradual extent yields to a known one.
  EXPECT_EQ(eval(matmul, {dims({lit(2), Int::gradual()}), dims({lit(3), lit(4)})}, &out), "ok");
  // The first operand leaves n gradual and the second supplies 3, so there is no conflict, and the
  // result is m=2, p=4.
  EXPECT_EQ(out, dims({lit(2), lit(4)}));
  // Three operands: batches broadcast position by position.
  EXPECT_EQ(eval("(n),(n),(n)->(n)",
                 {dims({lit(2), lit(1), lit(3)}), dims({lit(4), lit(3)}), dims({lit(3)})}, &out),
            "ok");
  // The batches are [2,1], [4] and an empty one, giving [2,4]; n=3 is appended.
  EXPECT_EQ(out, dims({lit(2), lit(4), lit(3)}));
  // With a batch of unknown rank among three, the result keeps an open rank and ends in the
  // dimensions the known batches give.
  EXPECT_EQ(
      eval("(n),(n),(n)->(n)", {IntTuple::gradual(), dims({lit(2), lit(3)}), dims({lit(3)})}, &out),
      "ok");
  ASSERT_EQ(out.kind(), IntTuple::Kind::Unpacked);
  ASSERT_EQ(out.suffix().size(), 2u);
  // The last suffix entry is the core dimension n, bound to 3 by the two operands of known rank.
  EXPECT_EQ(out.suffix()[1], lit(3));
  // Three concrete batches that cannot broadcast fail at the first such position.
  EXPECT_EQ(
      eval("(n),(n),(n)->(n)", {dims({lit(2), lit(3)}), dims({lit(4), lit(3)}), dims({lit(3)})}),
      "Cannot broadcast dimension Int[2] with dimension Int[4] at position 0");
}

} // namespace gufunc_test
} // namespace torvane::shapes
