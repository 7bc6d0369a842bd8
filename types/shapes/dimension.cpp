/*
 * Walks, compares, hashes and prints dimension trees, and builds the sorted lists of named
 * dimensions and the text of shape errors. Each operation on a tree switches on the node's kind,
 * reads just the fields that kind fills, and descends through the children. Equality, ordering and
 * hashing cover the same fields, so a field added to one must go into the others. Printing rests
 * on two functions that must agree: one gives the binding level of a node's text, the other writes
 * that text and adds parentheses where the level is too low.
 */
#include "types/shapes/dimension.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"

#include <algorithm>
#include <limits>

namespace torvane {

// Consumes the dimension: a named one has to be passed as `std::move(d).to_type()` and not read
// afterwards.
Type Int::to_type() && { return Type::make<TypeKind::Int>(std::move(*this)); }

// The callback gets the type held by each Symbolic node and no other node; literals and gradual
// leaves are passed over in silence.
void Int::recurse(FunctionRef<void(const Type &)> f) const {
  switch (kind_) {
  case Kind::Literal:
  case Kind::Int:
    return;
  case Kind::Symbolic:
    f(symbolic_);
    return;
  case Kind::Abs:
    left_->recurse(f);
    return;
  case Kind::Add:
  case Kind::Sub:
  case Kind::Mul:
  case Kind::FloorDiv:
  case Kind::Pow:
    left_->recurse(f);
    right_->recurse(f);
    return;
  }
}

void Int::recurse_mut(FunctionRef<void(Type &)> f) {
  switch (kind_) {
  case Kind::Literal:
  case Kind::Int:
    return;
  case Kind::Symbolic:
    f(symbolic_);
    return;
  case Kind::Abs:
    left_->recurse_mut(f);
    return;
  case Kind::Add:
  case Kind::Sub:
  case Kind::Mul:
  case Kind::FloorDiv:
  case Kind::Pow:
    left_->recurse_mut(f);
    right_->recurse_mut(f);
    return;
  }
}

bool operator==(const Int &a, const Int &b) {
  // Once the kinds match, both nodes have the same children filled, so the cases below can
  // dereference `b`'s boxes as freely as `a`'s.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case Int::Kind::Literal:
    return a.literal_ == b.literal_;
  case Int::Kind::Int:
    return true;
  case Int::Kind::Symbolic:
    return a.symbolic_ == b.symbolic_;
  case Int::Kind::Abs:
    return *a.left_ == *b.left_;
  case Int::Kind::Add:
  case Int::Kind::Sub:
  case Int::Kind::Mul:
  case Int::Kind::FloorDiv:
  case Int::Kind::Pow:
    return *a.left_ == *b.left_ && *a.right_ == *b.right_;
  }
  TORVANE_UNREACHABLE("bad dimension");
}

// Structural order, not numeric or algebraic: `n + 1` and `1 + n` are different trees and compare
// as unequal.
int compare(const Int &a, const Int &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  switch (a.kind_) {
  case Int::Kind::Literal:
    return cmp3(a.literal_, b.literal_);
  case Int::Kind::Int:
    return 0;
  case Int::Kind::Symbolic:
    return cmp3(a.symbolic_, b.symbolic_);
  case Int::Kind::Abs:
    return cmp3(*a.left_, *b.left_);
  case Int::Kind::Add:
  case Int::Kind::Sub:
  case Int::Kind::Mul:
  case Int::Kind::FloorDiv:
  case Int::Kind::Pow:
    TORVANE_CMP(*a.left_, *b.left_);
    return cmp3(*a.right_, *b.right_);
  }
  TORVANE_UNREACHABLE("bad dimension");
}

void hash_into(Hasher &h, const Int &i) {
  // The kind goes in first so that nodes with equal children, such as `a + b` and `a - b`, feed
  // different data to the hasher.
  h.write_u64(static_cast<uint64_t>(i.kind_));
  switch (i.kind_) {
  case Int::Kind::Literal:
    h.write_u64(static_cast<uint64_t>(i.literal_));
    return;
  case Int::Kind::Int:
    return;
  case Int::Kind::Symbolic:
    h.write(i.symbolic_);
    return;
  case Int::Kind::Abs:
    h.write(*i.left_);
    return;
  case Int::Kind::Add:
  case Int::Kind::Sub:
  case Int::Kind::Mul:
  case Int::Kind::FloorDiv:
  case Int::Kind::Pow:
    h.write(*i.left_);
    h.write(*i.right_);
    return;
  }
}

static std::string_view int_kind_name(Int::Kind k) {
  switch (k) {
  case Int::Kind::Literal:
    return "Literal";
  case Int::Kind::Int:
    return "Int";
  case Int::Kind::Symbolic:
    return "Symbolic";
  case Int::Kind::Abs:
    return "Abs";
  case Int::Kind::Add:
    return "Add";
  case Int::Kind::Sub:
    return "Sub";
  case Int::Kind::Mul:
    return "Mul";
  case Int::Kind::FloorDiv:
    return "FloorDiv";
  case Int::Kind::Pow:
    return "Pow";
  }
  TORVANE_UNREACHABLE("bad dimension");
}

// Shows the tree as nested nodes, with no simplification, unlike `fmt_prec`, which hides factors
// of 1. The gradual leaf has no fields and prints as its bare name.
void debug_fmt(std::string &out, const Int &i) {
  std::string_view name = int_kind_name(i.kind_);
  switch (i.kind_) {
  case Int::Kind::Literal:
    DebugTuple(out, name).field(i.literal_).finish();
    return;
  case Int::Kind::Int:
    out += name;
    return;
  case Int::Kind::Symbolic:
    DebugTuple(out, name).field(i.symbolic_).finish();
    return;
  case Int::Kind::Abs:
    DebugTuple(out, name).field(*i.left_).finish();
    return;
  case Int::Kind::Add:
  case Int::Kind::Sub:
  case Int::Kind::Mul:
  case Int::Kind::FloorDiv:
  case Int::Kind::Pow:
    DebugTuple(out, name).field(*i.left_).field(*i.right_).finish();
    return;
  }
}

// Printing with operator precedence.

namespace {

bool is_lit(const Int &x, int64_t v) {
  // The kind test matters because `literal_value()` also answers on other nodes, where it is just
  // the default 0.
  return x.kind() == Int::Kind::Literal && x.literal_value() == v;
}

} // namespace

std::optional<int64_t> literal_coefficient(const Int &x) {
  if (x.kind() == Int::Kind::Literal) return x.literal_value();
  if (x.kind() != Int::Kind::Mul) return std::nullopt;
  // Tests whether a coefficient was found, not its value, so a coefficient of 0 counts. In `(2 *
  // n) * 3` the left side wins and gives 2; `n * (2 * m)` gives none, since a right operand counts
  // only if it is itself a literal.
  if (std::optional<int64_t> c = literal_coefficient(x.left())) return c;
  if (x.right().kind() == Int::Kind::Literal) return x.right().literal_value();
  return std::nullopt;
}

// Must search in the same order as `literal_coefficient`, or the sign read there and the literal
// replaced here would belong to different factors. Only the first literal found changes: `(2 * n)
// * 3` with 5 becomes `(5 * n) * 3`.
std::optional<Int> with_literal_coefficient(const Int &x, int64_t c) {
  if (x.kind() == Int::Kind::Literal) return Int::literal(c);
  if (x.kind() != Int::Kind::Mul) return std::nullopt;
  if (std::optional<Int> left = with_literal_coefficient(x.left(), c)) {
    return Int::binary(Int::Kind::Mul, std::move(*left), x.right());
  }
  if (x.right().kind() == Int::Kind::Literal) {
    return Int::binary(Int::Kind::Mul, x.left(), Int::literal(c));
  }
  return std::nullopt;
}

// Levels: 1 for sums, 2 for products and floor division, 3 for a leading minus, 4 for powers, 5
// for text that never needs parentheses. It rates the text `fmt_prec` will write, not the node, so
// every shortcut there needs its twin here.
int Int::prec() const {
  switch (kind_) {
  case Kind::Add:
  case Kind::Sub:
    return 1;
  case Kind::Mul: {
    // A factor of 1 is not printed, so the node binds as its other operand does: `1 * (a + b)` has
    // level 1.
    if (is_lit(*left_, 1)) return right_->prec();
    if (is_lit(*right_, 1)) return left_->prec();
    // `-1 * n` prints as `-n`, level 3. If the operand already starts with a minus, the product is
    // written out, as in `-1 * -5`, and has level 2.
    if (is_lit(*left_, -1)) return right_->prec() != 3 ? 3 : 2;
    if (is_lit(*right_, -1)) return left_->prec() != 3 ? 3 : 2;
    return 2;
  }
  case Kind::FloorDiv:
    if (is_lit(*right_, 1)) return left_->prec();
    return 2;
  case Kind::Literal:
    // A negative literal carries a leading minus, so it gets parentheses as the base of a power:
    // `(-2) ** n`.
    return literal_ < 0 ? 3 : 5;
  case Kind::Pow:
    return 4;
  case Kind::Int:
  case Kind::Symbolic:
  case Kind::Abs:
    return 5;
  }
  TORVANE_UNREACHABLE("bad dimension");
}

void Int::fmt_prec(std::string &out, int min_level) const {
  if (prec() < min_level) {
    out += '(';
    // Level 0 is below every level `prec` returns, so this second call cannot add parentheses
    // again.
    fmt_prec(out, 0);
    out += ')';
    return;
  }
  switch (kind_) {
  case Kind::Literal:
    out += std::to_string(literal_);
    return;
  case Kind::Int:
    out += "int";
    return;
  case Kind::Symbolic:
    display_fmt(out, symbolic_);
    return;
  case Kind::Abs:
    out += "abs(";
    left_->fmt_prec(out, 0);
    out += ')';
    return;
  case Kind::Add: {
    const Int &a = *left_;
    const Int &b = *right_;
    if (b.kind() == Kind::Literal && b.literal_value() < 0) {
      a.fmt_prec(out, 1);
      out += " - ";
      // Negating in unsigned arithmetic keeps the smallest int64 well defined: it prints as
      // 9223372036854775808, where a signed negation would overflow.
      uint64_t mag = 0 - static_cast<uint64_t>(b.literal_value());
      out += std::to_string(mag);
      return;
    }
    // A term with a negative literal coefficient prints as a subtraction.
    if (std::optional<int64_t> c = literal_coefficient(b);
        c && *c < 0 && *c != std::numeric_limits<int64_t>::min()) {
      // For `n + -2 * m` the coefficient -2 becomes 2 and the sum prints as `n - 2 * m`. The
      // smallest int64 is kept out above because `-*c` would overflow.
      std::optional<Int> negated = with_literal_coefficient(b, -*c);
      // Level 3 means the flipped term still starts with a minus: `-1 * -5` would become `-5` and
      // print as `n - -5`. Such a term falls through to the plain form, `n + -1 * -5`.
      if (negated && negated->prec() != 3) {
        a.fmt_prec(out, 1);
        out += " - ";
        negated->fmt_prec(out, 2);
        return;
      }
    }
    a.fmt_prec(out, 1);
    out += " + ";
    b.fmt_prec(out, 2);
    return;
  }
  case Kind::Sub:
    left_->fmt_prec(out, 1);
    out += " - ";
    // The right side needs level 2, so a nested sum keeps its parentheses: `a - (b - c)`. The left
    // side takes level 1, as subtraction groups from the left.
    right_->fmt_prec(out, 2);
    return;
  case Kind::Mul: {
    const Int &a = *left_;
    const Int &b = *right_;
    if (is_lit(a, 1)) {
      // Hands on the caller's level rather than a fixed one, since this node adds no text of its
      // own.
      b.fmt_prec(out, min_level);
      return;
    }
    if (is_lit(b, 1)) {
      a.fmt_prec(out, min_level);
      return;
    }
    if (is_lit(a, -1) && b.prec() != 3) {
      out += '-';
      // Level 3 puts sums and products in parentheses, `-(a + b)`, but leaves a power bare: `-n **
      // 2` means the negated square.
      b.fmt_prec(out, 3);
      return;
    }
    if (is_lit(b, -1) && a.prec() != 3) {
      out += '-';
      a.fmt_prec(out, 3);
      return;
    }
    a.fmt_prec(out, 2);
    out += " * ";
    // The right operand needs more than level 2 because regrouping changes floor division: `2 * (3
    // // 2)` is 2, while `2 * 3 // 2` is 3.
    b.fmt_prec(out, 3);
    return;
  }
  case Kind::FloorDiv:
    if (is_lit(*right_, 1)) {
      left_->fmt_prec(out, min_level);
      return;
    }
    left_->fmt_prec(out, 2);
    out += " // ";
    right_->fmt_prec(out, 3);
    return;
  case Kind::Pow:
    // Powers group from the right, so a power as base is wrapped, `(a ** b) ** c`, while one as
    // exponent is not. Level 3 on the exponent also lets `n ** -2` stand bare.
    left_->fmt_prec(out, 5);
    out += " ** ";
    right_->fmt_prec(out, 3);
    return;
  }
}

std::string display_string(const Int &i) {
  std::string s;
  i.fmt_prec(s, 0);
  return s;
}

// Named dimensions.

NamedInts::NamedInts(std::vector<NamedInt> entries, bool open) : open_(open) {
  // Sorting puts equal names side by side, so the loop need only look at the last entry kept.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const NamedInt &a, const NamedInt &b) { return cmp3(a.name, b.name) < 0; });
  for (auto &e : entries) {
    if (!entries_.empty() && entries_.back().name == e.name) {
      NamedInt &prev = entries_.back();
      prev.required = prev.required || e.required;
      // Gradual sticks: values 3, 4, 3 under one name turn gradual at the 4, and the last 3
      // differs from that too.
      if (!(prev.value == e.value)) prev.value = Int::gradual();
      continue;
    }
    entries_.push_back(std::move(e));
  }
}

void NamedInts::recurse(FunctionRef<void(const Type &)> f) const {
  for (const auto &e : entries_) e.value.recurse(f);
}
void NamedInts::recurse_mut(FunctionRef<void(Type &)> f) {
  // Hands out the types inside the values only; names stay as they are, so the sort order
  // survives.
  for (auto &e : entries_) e.value.recurse_mut(f);
}

int compare(const NamedInt &a, const NamedInt &b) {
  TORVANE_CMP(a.name, b.name);
  TORVANE_CMP(a.value, b.value);
  return cmp3(a.required, b.required);
}
void hash_into(Hasher &h, const NamedInt &n) {
  h.write(n.name);
  h.write(n.value);
  h.write_u64(n.required);
}
void debug_fmt(std::string &out, const NamedInt &n) {
  DebugStruct(out, "NamedInt")
      .field("name", n.name)
      .field("value", n.value)
      .field("required", n.required)
      .finish();
}

int compare(const NamedInts &a, const NamedInts &b) {
  // Entries decide first; the open flag only separates lists whose entries are equal.
  TORVANE_CMP(a.entries_, b.entries_);
  return cmp3(a.open_, b.open_);
}
void hash_into(Hasher &h, const NamedInts &n) {
  h.write(n.entries_);
  h.write_u64(n.open_);
}
void debug_fmt(std::string &out, const NamedInts &n) {
  DebugStruct(out, "NamedInts").field("entries", n.entries_).field("open", n.open_).finish();
}

std::string ShapeError::message_text() const {
  switch (kind_) {
  case Kind::RankMismatch:
    // The factory stores the actual count in `a_` and the expected one in `b_`, hence the swapped
    // arguments.
    return fmt::format("Tensor rank mismatch: expected {} dimensions, got {} dimensions", b_, a_);
  case Kind::InvalidDimensionValue:
    return fmt::format("Invalid dimension value {}: {}", value_, texts_[0]);
  case Kind::Message:
  case Kind::InvalidIndex:
    return texts_[0];
  case Kind::DimensionMismatch:
    // Slots 1 and 3 hold the canonical texts of the actual and the expected shape; the forms as
    // given, in slots 0 and 2, are not printed.
    return fmt::format("Shape dimension mismatch: expected {}, got {}", texts_[3], texts_[1]);
  case Kind::NestedTypeVariable:
    return "Type variable cannot be inferred from a nested position";
  case Kind::ScalarIndex:
    return "Cannot index scalar tensor (rank 0)";
  case Kind::TooManyIndices:
    return fmt::format("Too many indices for tensor: got {}, expected at most {}", a_, b_);
  case Kind::Unsupported:
    return fmt::format("Unsupported: {}", texts_[0]);
  }
  TORVANE_UNREACHABLE("bad shape error");
}

} // namespace torvane
