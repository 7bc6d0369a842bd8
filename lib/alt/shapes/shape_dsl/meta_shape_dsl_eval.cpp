// The shape-function interpreter: statements, expressions, operators, slicing, calls and
// builtins. The static check guarantees most value kinds; where it leaves a kind open (or a
// name unchecked, as in `if` conditions) an unexpected value makes the run give up with an
// unsupported error rather than stop the program.

#include "lib/alt/shapes/shape_dsl/meta_shape_dsl.h"

#include "lib/alt/shapes/shape_einsum.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/display.h"

#include <fmt/format.h>

#include <limits>

namespace torvane::meta_shape_dsl {

namespace {

ShapeError unsupported(std::string m) { return ShapeError::unsupported(std::move(m)); }

// A value of a kind the run cannot use at this place.
ShapeError unexpected(std::string_view expected, const Val &got) {
  // Gives an unsupported error rather than a message, because a wrong kind here tells nothing
  // about the user's shapes. The text names the kind through `variant_name`, not the value itself.
  return unsupported(fmt::format("IR bug: expected {}, got {}", expected, got.variant_name()));
}

// The addition is done on unsigned numbers because signed overflow is undefined in C++, while
// unsigned arithmetic wraps. The largest int64 plus 1 thus gives the smallest int64. `wrap_sub`
// and `wrap_mul` work the same way.
int64_t wrap_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrap_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrap_mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

Type literal_dim_type(int64_t n) { return Int::literal(n).to_type(); }

// The two kinds that can stand for one size are Int and Dim. Any other kind gives nullopt, which
// callers must turn into an error of their own.
std::optional<Type> as_dim_type(const Val &v) {
  if (v.is(Val::Kind::Int)) return literal_dim_type(v.int_value());
  if (v.is(Val::Kind::Dim)) return v.dim_type();
  return std::nullopt;
}

// A type that `int_from_type` cannot read is wrapped as a symbolic dimension, so this step has no
// failure result and arithmetic can go on with it.
Int read_dim(const Type &t) {
  if (std::optional<Int> i = shape_ops::int_from_type(t)) return std::move(*i);
  return Int::symbolic(t);
}

// The canonical form of a dimension as a value; the gradual dimension when there is none.
Val canonical_val(Int i) {
  std::optional<Type> c = shape_ops::canonicalize_checked(std::move(i).to_type());
  if (!c) return Val::dim(Int::gradual().to_type());
  // Going through `dim_val` matters: when the canonical form is a literal the result is an Int
  // again, so later indexing, ordering and `range`, which demand an Int, can use it.
  return dim_val(*c);
}

// Shared path for Add, Sub, Mul and FloorDiv once the operands are not both Int. One side may
// still be a known number, which is lifted to a literal dimension first. Operands that are no
// sizes at all, such as a Str and an Int, also end up here and get the error for the left one
// first.
Eval<Val> symbolic(Int::Kind k, const Val &l, const Val &r) {
  std::optional<Type> a = as_dim_type(l);
  if (!a) return unexpected("Dim or Int", l);
  std::optional<Type> b = as_dim_type(r);
  if (!b) return unexpected("Dim or Int", r);
  return canonical_val(Int::binary(k, read_dim(*a), read_dim(*b)));
}

// There is no truthiness as in Python: an Int, a None or a list used as a condition makes the run
// give up instead of counting as true or false.
Eval<bool> as_bool(const Val &v, std::string_view fn_name) {
  if (v.is(Val::Kind::Bool)) return v.bool_value();
  return unsupported(fmt::format("{}: expected a bool value, got {}", fn_name, v.variant_name()));
}

// Failure is reported through `error`, and the list returned then holds just the items before the
// bad one, so callers must test `error` before using it. A success never clears `error`, which
// lets one variable cover several calls in a row.
std::vector<Type> size_types(const std::vector<Val> &items, std::optional<ShapeError> &error) {
  std::vector<Type> out;
  out.reserve(items.size());
  for (const Val &v : items) {
    std::optional<Type> t = as_dim_type(v);
    if (!t) {
      error = unexpected("Dim or Int", v);
      return out;
    }
    out.push_back(std::move(*t));
  }
  return out;
}

// Canonical form is needed here because the types may come straight from values built outside
// `canonical_val`, and shapes are to hold their sizes in one form.
std::vector<Int> dims_of(std::span<const Type> ts) {
  std::vector<Int> out;
  out.reserve(ts.size());
  for (const Type &t : ts) out.push_back(shape_ops::canonicalize_int_dim(read_dim(t)));
  return out;
}

// The dimensions of a shape as values, each in canonical form so that equal sizes compare
// equal.
std::vector<Val> dim_vals(const std::vector<Int> &dims) {
  std::vector<Val> out;
  out.reserve(dims.size());
  for (const Int &d : dims) out.push_back(dim_val(shape_ops::canonicalize_int_dim(d).to_type()));
  return out;
}

// Follows Python's slice rules, where bounds out of range are clamped instead of being errors.
// With 3 items, `[-2:]` gives lo 1 and hi 3, `[-5:2]` gives lo 0 and hi 2, and `[1:9]` gives lo 1
// and hi 3.
Eval<Val> slice_list(const std::vector<Val> &items, std::optional<int64_t> lower,
                     std::optional<int64_t> upper) {
  const int64_t n = static_cast<int64_t>(items.size());
  auto bound = [&](std::optional<int64_t> b, int64_t absent) {
    if (!b) return absent;
    // The sum cannot overflow, since a negative number is added to a length that is zero or more.
    // A bound still below zero is moved to the start.
    if (*b < 0) return std::max<int64_t>(*b + n, 0);
    return std::min(*b, n);
  };
  const int64_t lo = bound(lower, 0);
  const int64_t hi = bound(upper, n);
  // This also keeps the iterator pair below valid: for `[2:1]` the range would otherwise run
  // backwards.
  if (hi <= lo) return Val::list({});
  return Val::list(std::vector<Val>(items.begin() + lo, items.begin() + hi));
}

// Slices a shape whose middle has an unknown length, which works only when the cut falls inside
// the known prefix or suffix. With prefix [2, 3] and suffix [5], `[1:]` keeps prefix [3], the
// middle and the suffix; `[-1:]` gives the plain list [5]; `[:1]` gives [2]; `[:-1]` keeps the
// prefix and the middle with an empty suffix.
Eval<Val> eval_unpacked_slice(const Val &v, std::optional<int64_t> lower,
                              std::optional<int64_t> upper, std::string_view fn_name) {
  const std::vector<Val> &prefix = v.prefix();
  const std::vector<Val> &suffix = v.suffix();
  const size_t p = prefix.size();
  const size_t s = suffix.size();
  // True when both bounds are given or neither is. Exactly one bound is handled, so even a full
  // `[:]` gives up here.
  if (lower.has_value() == upper.has_value()) {
    return unsupported(fmt::format("{}: unsupported slice pattern on variadic shape", fn_name));
  }
  if (lower) {
    const int64_t a = *lower;
    if (a >= 0) {
      // A bound equal to the prefix length is allowed: it drops the whole prefix and starts at the
      // middle. One more would have to count into the middle, whose length is unknown.
      if (static_cast<uint64_t>(a) > p) {
        return unsupported(
            fmt::format("{}: slice [{}:] crosses variadic middle (prefix len {})", fn_name, a, p));
      }
      return Val::unpacked(std::vector<Val>(prefix.begin() + a, prefix.end()), v.middle(), suffix);
    }
    // Negating in unsigned arithmetic gives the distance from the end without overflow, even for
    // the smallest int64. For a = -2, k is 2.
    const uint64_t k = 0 - static_cast<uint64_t>(a);
    if (k > s) {
      return unsupported(
          fmt::format("{}: slice [-{}:] crosses variadic middle (suffix len {})", fn_name, k, s));
    }
    // The result is a plain List, not Unpacked, because nothing of the middle is left. `len`,
    // indexing and iteration work on it again.
    return Val::list(std::vector<Val>(suffix.end() - static_cast<int64_t>(k), suffix.end()));
  }
  const int64_t b = *upper;
  if (b >= 0) {
    if (static_cast<uint64_t>(b) > p) {
      return unsupported(
          fmt::format("{}: slice [:{}] crosses variadic middle (prefix len {})", fn_name, b, p));
    }
    return Val::list(std::vector<Val>(prefix.begin(), prefix.begin() + b));
  }
  // As for the lower bound, k counts from the end, but here those k items are cut off and the
  // middle stays, so the result is still Unpacked.
  const uint64_t k = 0 - static_cast<uint64_t>(b);
  if (k > s) {
    return unsupported(
        fmt::format("{}: slice [:-{}] crosses variadic middle (suffix len {})", fn_name, k, s));
  }
  return Val::unpacked(prefix, v.middle(),
                       std::vector<Val>(suffix.begin(), suffix.end() - static_cast<int64_t>(k)));
}

// Serves both constants in expressions and the default values that `eval_call` fills in for
// arguments left out.
Val from_const(const DslConst &c) {
  switch (c.kind) {
  case DslConst::Kind::None:
    return Val::none();
  case DslConst::Kind::Int:
    return Val::int_(c.int_value);
  case DslConst::Kind::Bool:
    return Val::bool_(c.bool_value);
  case DslConst::Kind::Str:
    return Val::str(c.str_value);
  }
  return Val::none();
}

// ---------------------------------------------------------------------------------------------
// Einsum equations

// The parsed equation as three lists of integers: for each output label the [operand, axis]
// of its first location; for each pair of locations of one label [operand, axis, operand,
// axis]; for each operand [operand, rank].
Eval<Val> parse_einsum(std::string_view text) {
  shapes::EinsumParse parsed = shapes::parse_einsum_equation(text);
  // A malformed equation is the user's mistake and is reported as a message. An equation the
  // parser does not support makes the run give up instead.
  if (const auto *e = std::get_if<shapes::EinsumEquationError>(&parsed)) {
    return ShapeError::message(e->message());
  }
  if (const auto *u = std::get_if<shapes::EinsumUnsupported>(&parsed)) {
    return unsupported(u->message());
  }
  const shapes::EinsumEquation &eq = std::get<shapes::EinsumEquation>(parsed);
  auto ints = [](std::initializer_list<size_t> xs) {
    std::vector<Val> out;
    out.reserve(xs.size());
    for (size_t x : xs) out.push_back(Val::int_(static_cast<int64_t>(x)));
    return Val::list(std::move(out));
  };
  std::vector<Val> sources;
  sources.reserve(eq.output.size());
  for (size_t index : eq.output) {
    // Relies on each output label having at least one location among the operands, as `front()` on
    // an empty list is undefined. Only the first location is needed, since the equalities list
    // ties the others to it.
    const shapes::EinsumLocation &loc = eq.labels[index].locations.front();
    sources.push_back(ints({loc.operand, loc.axis}));
  }
  std::vector<Val> equalities;
  for (const auto &[a, b] : eq.equalities()) {
    equalities.push_back(ints({a.operand, a.axis, b.operand, b.axis}));
  }
  std::vector<Val> ranks;
  ranks.reserve(eq.operand_ranks.size());
  for (size_t k = 0; k < eq.operand_ranks.size(); ++k) {
    // For `ij,jk->ik` the ranks list is [[0, 2], [1, 2]]: operand 0 and operand 1 both have two
    // axes. Shape functions can unpack such pairs with two loop variables.
    ranks.push_back(ints({k, eq.operand_ranks[k]}));
  }
  return Val::list({Val::list(std::move(sources)), Val::list(std::move(equalities)),
                    Val::list(std::move(ranks))});
}

// ---------------------------------------------------------------------------------------------
// Builtins

// The largest list `range` builds; a larger one gives up.
constexpr int64_t kMaxRange = 1 << 20;

// Computes both `prod` and `sum`, in plain integers when it can and in symbolic dimensions
// otherwise. A variadic shape is refused because its middle holds an unknown number of sizes.
Eval<Val> fold(DslBuiltin b, const Val &arg, std::string_view fn_name) {
  const bool product = b == DslBuiltin::Prod;
  if (arg.is(Val::Kind::Unpacked)) {
    return unsupported(
        fmt::format("{}: {}() not supported on variadic shape", fn_name, product ? "prod" : "sum"));
  }
  if (!arg.is(Val::Kind::List)) return unexpected("List", arg);
  const std::vector<Val> &items = arg.items();
  // An empty list counts as all Int, so it takes the integer path and gives the neutral start
  // value: 1 for `prod`, 0 for `sum`.
  const bool all_int =
      std::all_of(items.begin(), items.end(), [](const Val &v) { return v.is(Val::Kind::Int); });
  if (all_int) {
    int64_t acc = product ? 1 : 0;
    for (const Val &v : items) {
      acc = product ? wrap_mul(acc, v.int_value()) : wrap_add(acc, v.int_value());
    }
    return Val::int_(acc);
  }
  // The mixed case starts from a literal and folds one item at a time, reducing to canonical form
  // after each step. For [2, N, 3] the product is built as 1 * 2, then times N, then times 3.
  Type acc = literal_dim_type(product ? 1 : 0);
  for (const Val &v : items) {
    std::optional<Type> d = as_dim_type(v);
    if (!d) return unexpected("Dim or Int", v);
    Int combined =
        Int::binary(product ? Int::Kind::Mul : Int::Kind::Add, read_dim(acc), read_dim(*d));
    std::optional<Type> c = shape_ops::canonicalize_checked(std::move(combined).to_type());
    // When no canonical form exists the running value becomes the gradual dimension and the loop
    // goes on, so later items are still checked for their kind.
    acc = c ? std::move(*c) : Int::gradual().to_type();
  }
  return dim_val(acc);
}

// Text of a value inside a list. Strings get quotes here but not in `val_text` itself, so
// `str(["a", 2])` gives `["a", 2]` while `str("a")` gives a bare `a`. A nested list is shown by
// its kind name alone, with no recursion into it.
std::string item_text(const Val &v) {
  switch (v.kind()) {
  case Val::Kind::Int:
    return std::to_string(v.int_value());
  case Val::Kind::Str:
    return "\"" + v.str_value() + "\"";
  case Val::Kind::Dim:
    return display_string(v.dim_type());
  default:
    return std::string(v.variant_name());
  }
}

// Runs one builtin on arguments that `eval_call` has already been given as values. Argument counts
// are tested before `args[0]` is read, so a wrong call gives up instead of reading past the
// vector.
Eval<Val> builtin(DslBuiltin b, std::vector<Val> &args, std::string_view fn_name) {
  auto arity = [&](std::string_view name) -> std::optional<ShapeError> {
    if (args.size() == 1) return std::nullopt;
    return unsupported(fmt::format("DSL bug: {}: {} takes 1 arg", fn_name, name));
  };
  switch (b) {
  case DslBuiltin::Len: {
    if (auto e = arity("len")) return *e;
    const Val &a = args[0];
    // The items of a List are all known, so the length is a plain Int even when some of the sizes
    // are symbolic.
    if (a.is(Val::Kind::List)) return Val::int_(static_cast<int64_t>(a.items().size()));
    if (a.is(Val::Kind::Unpacked)) {
      return unsupported(fmt::format("{}: len() not supported on variadic shape", fn_name));
    }
    return unsupported(fmt::format("DSL bug: {}: len() expected List or Unpacked, got {}", fn_name,
                                   a.variant_name()));
  }
  case DslBuiltin::Range: {
    if (auto e = arity("range")) return *e;
    if (!args[0].is(Val::Kind::Int)) return unexpected("Int", args[0]);
    const int64_t n = args[0].int_value();
    // The limit is tested before anything is built, so a huge dimension passed as the count cannot
    // make the run allocate a list of that size. The limit itself, 1048576, is still accepted.
    if (n > kMaxRange) {
      return unsupported(fmt::format("{}: range({}) is too large to evaluate", fn_name, n));
    }
    std::vector<Val> out;
    // Zero or a negative count leaves the loop without a pass and gives an empty list, as in
    // Python.
    for (int64_t i = 0; i < n; ++i) out.push_back(Val::int_(i));
    return Val::list(std::move(out));
  }
  case DslBuiltin::Prod:
  case DslBuiltin::Sum:
    if (auto e = arity(b == DslBuiltin::Prod ? "prod" : "sum")) return *e;
    return fold(b, args[0], fn_name);
  case DslBuiltin::Str:
    if (auto e = arity("str")) return *e;
    return Val::str(val_text(args[0]));
  case DslBuiltin::ParseEinsumEquation:
    if (auto e = arity("einsum_parse")) return *e;
    if (!args[0].is(Val::Kind::Str)) return unexpected("Str", args[0]);
    return parse_einsum(args[0].str_value());
  case DslBuiltin::Enumerate: {
    if (auto e = arity("enumerate")) return *e;
    if (args[0].is(Val::Kind::Unpacked)) {
      return unsupported(fmt::format("{}: enumerate() not supported on variadic shape", fn_name));
    }
    if (!args[0].is(Val::Kind::List)) return unexpected("List", args[0]);
    std::vector<Val> out;
    int64_t i = 0;
    // Each item becomes a two-item list, so [5, 7] turns into [[0, 5], [1, 7]]. That is the form
    // `eval_list_comp` takes apart for two loop variables.
    for (const Val &item : args[0].items()) out.push_back(Val::list({Val::int_(i++), item}));
    return Val::list(std::move(out));
  }
  case DslBuiltin::Zip: {
    if (args.size() < 2) return unsupported(fmt::format("DSL bug: {}: zip takes 2+ args", fn_name));
    // This pass comes before the List test so that a variadic argument in any position gets its
    // own message.
    for (const Val &a : args) {
      if (a.is(Val::Kind::Unpacked)) {
        return unsupported(fmt::format("{}: zip() not supported on variadic shape", fn_name));
      }
    }
    // Starts at the largest size so that the first argument always lowers it. The result stops at
    // the shortest list: lengths 3 and 2 give two rows. The minimum also keeps `items()[i]` in
    // range for every argument below.
    size_t n = std::numeric_limits<size_t>::max();
    for (const Val &a : args) {
      if (!a.is(Val::Kind::List)) return unexpected("List", a);
      n = std::min(n, a.items().size());
    }
    std::vector<Val> out;
    for (size_t i = 0; i < n; ++i) {
      std::vector<Val> row;
      for (const Val &a : args) row.push_back(a.items()[i]);
      out.push_back(Val::list(std::move(row)));
    }
    return Val::list(std::move(out));
  }
  }
  return unsupported("DSL bug: unknown builtin");
}

} // namespace

// These names appear in error messages and, through `item_text`, in the text of nested values, so
// changing one changes output a shape function can produce with `str`.
std::string_view Val::variant_name() const {
  switch (kind_) {
  case Kind::Int:
    return "Int";
  case Kind::Bool:
    return "Bool";
  case Kind::Str:
    return "Str";
  case Kind::Dim:
    return "Dim";
  case Kind::Shape:
    return "Shape";
  case Kind::List:
    return "List";
  case Kind::Unpacked:
    return "Unpacked";
  case Kind::None:
    return "None";
  }
  return "None";
}

// Keeps known sizes in a single form. Much of the evaluator tests the kind to tell a known number
// from an unknown one, and a literal left as a Dim would fail `isinstance` for Int and skip the
// integer arithmetic.
Val dim_val(const Type &t) {
  if (std::optional<Int> i = shape_ops::int_from_type(t); i && i->kind() == Int::Kind::Literal) {
    return Val::int_(i->literal_value());
  }
  return Val::dim(t);
}

// Equality behind `==`, `!=` and `in`. Dims are equal when their types are, so comparing an
// unknown N with 3 gives false instead of giving up. The pairs not listed, lists and shapes among
// them, count as unequal even when their contents match.
bool val_eq(const Val &a, const Val &b) {
  using K = Val::Kind;
  if (a.is(K::Int) && b.is(K::Int)) return a.int_value() == b.int_value();
  if (a.is(K::Int) && b.is(K::Dim)) return b.dim_type() == literal_dim_type(a.int_value());
  if (a.is(K::Dim) && b.is(K::Int)) return a.dim_type() == literal_dim_type(b.int_value());
  if (a.is(K::Dim) && b.is(K::Dim)) return a.dim_type() == b.dim_type();
  if (a.is(K::Bool) && b.is(K::Bool)) return a.bool_value() == b.bool_value();
  if (a.is(K::Str) && b.is(K::Str)) return a.str_value() == b.str_value();
  return a.is(K::None) && b.is(K::None);
}

// Gives a text for every kind, so `str` has no failing input of its own. At the top level a Bool
// reads `True` or `False` and a Str is copied without quotes.
std::string val_text(const Val &v) {
  switch (v.kind()) {
  case Val::Kind::Int:
    return std::to_string(v.int_value());
  case Val::Kind::Bool:
    return v.bool_value() ? "True" : "False";
  case Val::Kind::Str:
    return v.str_value();
  case Val::Kind::Dim:
    return display_string(v.dim_type());
  case Val::Kind::Shape:
    return display_string(v.shape());
  case Val::Kind::List: {
    std::string out = "[";
    for (size_t i = 0; i < v.items().size(); ++i) {
      if (i > 0) out += ", ";
      out += item_text(v.items()[i]);
    }
    return out + "]";
  }
  case Val::Kind::Unpacked:
    return "Unpacked";
  case Val::Kind::None:
    return "None";
  }
  return "None";
}

// Applies an operator to operands that are already evaluated. Integer pairs are computed at once,
// Add also joins strings and lists, and what remains goes to `symbolic`, which rejects operands
// that are not sizes.
Eval<Val> eval_binop(const Val &l, DslOp op, const Val &r, std::string_view fn_name) {
  using K = Val::Kind;
  const bool ints = l.is(K::Int) && r.is(K::Int);
  switch (op) {
  case DslOp::Add:
    if (ints) return Val::int_(wrap_add(l.int_value(), r.int_value()));
    if (l.is(K::Str) && r.is(K::Str)) return Val::str(l.str_value() + r.str_value());
    if (l.is(K::List) && r.is(K::List)) {
      std::vector<Val> items = l.items();
      items.insert(items.end(), r.items().begin(), r.items().end());
      return Val::list(std::move(items));
    }
    // Joining a list to a variadic shape extends the side it touches: [2] + (prefix [3], middle,
    // suffix [5]) gives prefix [2, 3] with the middle and suffix unchanged. Two variadic shapes
    // have no case here, as a value can hold only one middle, and they give up in `symbolic`.
    if (l.is(K::List) && r.is(K::Unpacked)) {
      std::vector<Val> prefix = l.items();
      prefix.insert(prefix.end(), r.prefix().begin(), r.prefix().end());
      return Val::unpacked(std::move(prefix), r.middle(), r.suffix());
    }
    if (l.is(K::Unpacked) && r.is(K::List)) {
      std::vector<Val> suffix = l.suffix();
      suffix.insert(suffix.end(), r.items().begin(), r.items().end());
      return Val::unpacked(l.prefix(), l.middle(), std::move(suffix));
    }
    return symbolic(Int::Kind::Add, l, r);
  case DslOp::Sub:
    if (ints) return Val::int_(wrap_sub(l.int_value(), r.int_value()));
    return symbolic(Int::Kind::Sub, l, r);
  case DslOp::Mul:
    if (ints) return Val::int_(wrap_mul(l.int_value(), r.int_value()));
    return symbolic(Int::Kind::Mul, l, r);
  case DslOp::FloorDiv:
    if (ints) {
      // Checked before dividing, since integer division by zero is undefined in C++. It is
      // reported as a message because both numbers are known and the failure is certain.
      if (r.int_value() == 0)
        return ShapeError::message(fmt::format("{}: division by zero", fn_name));
      // The one overflowing quotient wraps around like the other operations.
      if (l.int_value() == std::numeric_limits<int64_t>::min() && r.int_value() == -1) {
        return Val::int_(l.int_value());
      }
      // C++ division cuts toward zero, so -7 and 2 give -3, not the -4 of Python's floor division.
      return Val::int_(l.int_value() / r.int_value());
    }
    return symbolic(Int::Kind::FloorDiv, l, r);
  case DslOp::Mod:
    if (ints) {
      if (r.int_value() == 0)
        return ShapeError::message(fmt::format("{}: modulo by zero", fn_name));
      // The remainder by -1 is 0 for every integer. Answering directly avoids the smallest int64
      // `% -1`, which overflows in C++.
      if (r.int_value() == -1) return Val::int_(0);
      // The sign follows the left operand, matching the division above: -7 and 3 give -1.
      return Val::int_(l.int_value() % r.int_value());
    }
    return unsupported(fmt::format("{}: % not supported on non-integer values", fn_name));
  case DslOp::Eq:
    return Val::bool_(val_eq(l, r));
  case DslOp::NotEq:
    return Val::bool_(!val_eq(l, r));
  case DslOp::Lt:
  case DslOp::LtE:
  case DslOp::Gt:
  case DslOp::GtE: {
    const std::string_view sym = op == DslOp::Lt    ? "<"
                                 : op == DslOp::LtE ? "<="
                                 : op == DslOp::Gt  ? ">"
                                                    : ">=";
    // An unknown size has no order relative to another value, so the run gives up instead of
    // guessing. This differs from `==`, which always has an answer.
    if (!ints) {
      return unsupported(fmt::format("{}: {} not supported on non-integer values", fn_name, sym));
    }
    const int64_t a = l.int_value();
    const int64_t b = r.int_value();
    return Val::bool_(op == DslOp::Lt    ? a < b
                      : op == DslOp::LtE ? a <= b
                      : op == DslOp::Gt  ? a > b
                                         : a >= b);
  }
  // Both operands are already evaluated by now, too late to skip the right one. Calling this
  // function directly with And or Or is a programming error and not something a shape function can
  // cause.
  case DslOp::And:
  case DslOp::Or:
    TORVANE_FATAL("and/or are short-circuited in eval_dsl_expr");
  }
  return unsupported("DSL bug: unknown operator");
}

namespace {

// An absent bound comes back as an empty optional, which the slice functions treat differently
// from 0: `[:0]` is empty while `[:]` takes a whole list. A bound that is not a known integer
// gives up.
Eval<std::optional<int64_t>> eval_bound(const DslExpr *e, const Env &env,
                                        const FunctionTable &table, std::string_view fn_name) {
  if (e == nullptr) return std::optional<int64_t>();
  Eval<Val> v = eval_dsl_expr(*e, env, table, fn_name);
  if (auto *err = std::get_if<ShapeError>(&v)) return std::move(*err);
  const Val &x = std::get<Val>(v);
  if (!x.is(Val::Kind::Int)) return unexpected("Int", x);
  return std::optional<int64_t>(x.int_value());
}

// The iterated expression is evaluated in the outer environment, so it cannot see the loop
// variables. A single error in any pass ends the whole comprehension.
Eval<Val> eval_list_comp(const DslExpr &e, const Env &env, const FunctionTable &table,
                         std::string_view fn_name) {
  Eval<Val> iter = eval_dsl_expr(e.iter(), env, table, fn_name);
  if (auto *err = std::get_if<ShapeError>(&iter)) return std::move(*err);
  const Val &it = std::get<Val>(iter);
  if (it.is(Val::Kind::Unpacked)) {
    return unsupported(
        fmt::format("{}: cannot iterate over variadic shape in list comprehension", fn_name));
  }
  if (!it.is(Val::Kind::List)) return unexpected("List", it);
  // One copy serves all passes, each pass overwriting the loop variables. The copy lets them
  // shadow outer names without changing the caller's environment.
  Env inner = env;
  const std::vector<std::string> &vars = e.vars();
  std::vector<Val> out;
  for (const Val &item : it.items()) {
    if (vars.size() == 1) {
      inner.insert_or_assign(vars[0], item);
    } else {
      if (!item.is(Val::Kind::List)) return unexpected("List", item);
      if (item.items().size() != vars.size()) {
        return unsupported(fmt::format("DSL bug: {}: tuple unpack length mismatch", fn_name));
      }
      for (size_t i = 0; i < vars.size(); ++i) inner.insert_or_assign(vars[i], item.items()[i]);
    }
    // The condition runs before the element expression, so it can guard it: for `[12 // k for k in
    // range(3) if k != 0]` the pass with k = 0 is skipped and the result is [12, 6].
    if (e.cond() != nullptr) {
      Eval<Val> c = eval_dsl_expr(*e.cond(), inner, table, fn_name);
      if (auto *err = std::get_if<ShapeError>(&c)) return std::move(*err);
      const Val &cv = std::get<Val>(c);
      if (!cv.is(Val::Kind::Bool)) return unexpected("Bool", cv);
      if (!cv.bool_value()) continue;
    }
    Eval<Val> v = eval_dsl_expr(e.elt(), inner, table, fn_name);
    if (auto *err = std::get_if<ShapeError>(&v)) return std::move(*err);
    out.push_back(std::move(std::get<Val>(v)));
  }
  return Val::list(std::move(out));
}

// Turns a shape into the list form that the list operations work on; `shaped_array_new` goes the
// other way. A concrete shape becomes a List, a shape with an unknown middle an Unpacked value.
Eval<Val> shape_of(const Val &v) {
  if (!v.is(Val::Kind::Shape)) return unexpected("Shape", v);
  const IntTuple &s = v.shape();
  switch (s.kind()) {
  case IntTuple::Kind::Concrete:
    return Val::list(dim_vals(s.dims()));
  case IntTuple::Kind::Unpacked:
    return Val::unpacked(dim_vals(s.prefix()), s.middle(), dim_vals(s.suffix()));
  case IntTuple::Kind::Gradual:
    // Nothing is known about a gradual shape, so it becomes a middle alone. `[0:]` still works on
    // it, while `len`, indexing and any slice that needs a known item give up.
    return Val::unpacked({}, shape_ops::gradual_shape_middle(), {});
  }
  return unexpected("Shape", v);
}

Eval<Val> shaped_array_new(const Val &v) {
  std::optional<ShapeError> error;
  if (v.is(Val::Kind::Unpacked)) {
    std::vector<Type> prefix = size_types(v.prefix(), error);
    std::vector<Type> suffix = size_types(v.suffix(), error);
    // One check covers both calls above, because an error set for the prefix stays set when the
    // suffix succeeds.
    if (error) return std::move(*error);
    return Val::shape(shape_ops::unpacked_from_types(prefix, v.middle(), suffix));
  }
  if (!v.is(Val::Kind::List)) return unexpected("List", v);
  std::vector<Type> dims = size_types(v.items(), error);
  if (error) return std::move(*error);
  return Val::shape(IntTuple::concrete(dims_of(dims)));
}

} // namespace

// Evaluates one expression by recursion. The environment is const here: names are bound only by
// `eval_dsl_body`, `eval_call` and the private copy in `eval_list_comp`. After each operand the
// first error found is passed up at once, so later operands do not run.
Eval<Val> eval_dsl_expr(const DslExpr &e, const Env &env, const FunctionTable &table,
                        std::string_view fn_name) {
  using K = DslExpr::Kind;
  auto sub = [&](const DslExpr &x) { return eval_dsl_expr(x, env, table, fn_name); };
  switch (e.kind()) {
  case K::Const:
    return from_const(e.constant());
  case K::Var: {
    auto it = env.find(e.name());
    // Names in conditions are not checked before a run; an unbound one gives up.
    if (it == env.end()) {
      return unsupported(fmt::format("DSL bug: {}: undefined variable `{}`", fn_name, e.name()));
    }
    return it->second;
  }
  case K::List: {
    std::vector<Val> out;
    for (const DslExpr &x : e.items()) {
      // The marker is no value and is dropped from the list. For a returned list, `eval_dsl_body`
      // looks at the expression itself to remember that it was there.
      if (x.is(K::Ellipsis)) continue;
      Eval<Val> v = sub(x);
      if (auto *err = std::get_if<ShapeError>(&v)) return std::move(*err);
      out.push_back(std::move(std::get<Val>(v)));
    }
    return Val::list(std::move(out));
  }
  case K::ListComp:
    return eval_list_comp(e, env, table, fn_name);
  case K::Index: {
    Eval<Val> base = sub(e.base());
    if (auto *err = std::get_if<ShapeError>(&base)) return std::move(*err);
    const Val &b = std::get<Val>(base);
    if (b.is(Val::Kind::Unpacked)) {
      return unsupported(fmt::format("{}: cannot index variadic shape", fn_name));
    }
    if (!b.is(Val::Kind::List)) return unexpected("List", b);
    Eval<Val> index = sub(e.index());
    if (auto *err = std::get_if<ShapeError>(&index)) return std::move(*err);
    const Val &i = std::get<Val>(index);
    if (!i.is(Val::Kind::Int)) return unexpected("Int", i);
    const int64_t n = static_cast<int64_t>(b.items().size());
    int64_t k = i.int_value();
    // Negative indexes count from the end: with length 3, -1 becomes 2, while -4 becomes -1 and
    // fails the range test below. The error text shows the index after this step.
    if (k < 0) k = wrap_add(k, n);
    if (k < 0 || k >= n) {
      return ShapeError::message(
          fmt::format("{}: index {} out of bounds for list of length {}", fn_name, k, n));
    }
    return b.items()[static_cast<size_t>(k)];
  }
  case K::Slice: {
    Eval<Val> base = sub(e.base());
    if (auto *err = std::get_if<ShapeError>(&base)) return std::move(*err);
    const Val &b = std::get<Val>(base);
    // The base is tested before the bounds are evaluated, so slicing a wrong kind is reported even
    // if a bound would fail as well.
    if (!b.is(Val::Kind::List) && !b.is(Val::Kind::Unpacked)) {
      return unsupported(fmt::format("{}: cannot slice {}", fn_name, b.variant_name()));
    }
    auto lower = eval_bound(e.lower(), env, table, fn_name);
    if (auto *err = std::get_if<ShapeError>(&lower)) return std::move(*err);
    auto upper = eval_bound(e.upper(), env, table, fn_name);
    if (auto *err = std::get_if<ShapeError>(&upper)) return std::move(*err);
    const auto lo = std::get<std::optional<int64_t>>(lower);
    const auto hi = std::get<std::optional<int64_t>>(upper);
    if (b.is(Val::Kind::List)) return slice_list(b.items(), lo, hi);
    return eval_unpacked_slice(b, lo, hi, fn_name);
  }
  case K::BinOp: {
    Eval<Val> left = sub(e.left());
    if (auto *err = std::get_if<ShapeError>(&left)) return std::move(*err);
    // And and Or must be handled before the right operand is evaluated. An `isinstance` test on
    // the left can then protect a comparison on the right that would give up for a symbolic size.
    if (e.op() == DslOp::And || e.op() == DslOp::Or) {
      Eval<bool> lb = as_bool(std::get<Val>(left), fn_name);
      if (auto *err = std::get_if<ShapeError>(&lb)) return std::move(*err);
      const bool l = std::get<bool>(lb);
      if (e.op() == DslOp::And && !l) return Val::bool_(false);
      if (e.op() == DslOp::Or && l) return Val::bool_(true);
      Eval<Val> right = sub(e.right());
      if (auto *err = std::get_if<ShapeError>(&right)) return std::move(*err);
      Eval<bool> rb = as_bool(std::get<Val>(right), fn_name);
      if (auto *err = std::get_if<ShapeError>(&rb)) return std::move(*err);
      return Val::bool_(std::get<bool>(rb));
    }
    Eval<Val> right = sub(e.right());
    if (auto *err = std::get_if<ShapeError>(&right)) return std::move(*err);
    return eval_binop(std::get<Val>(left), e.op(), std::get<Val>(right), fn_name);
  }
  case K::UnaryOp: {
    Eval<Val> operand = sub(e.operand());
    if (auto *err = std::get_if<ShapeError>(&operand)) return std::move(*err);
    const Val &v = std::get<Val>(operand);
    if (e.unary_op() == DslUnaryOp::Not) {
      Eval<bool> b = as_bool(v, fn_name);
      if (auto *err = std::get_if<ShapeError>(&b)) return std::move(*err);
      return Val::bool_(!std::get<bool>(b));
    }
    // Subtracting from 0 with wrap-around avoids the overflow of a plain minus: the smallest int64
    // negates to itself.
    if (v.is(Val::Kind::Int)) return Val::int_(wrap_sub(0, v.int_value()));
    if (v.is(Val::Kind::Dim)) {
      Int neg = Int::binary(Int::Kind::Sub, Int::literal(0), read_dim(v.dim_type()));
      std::optional<Type> c = shape_ops::canonicalize_checked(std::move(neg).to_type());
      return Val::dim(c ? std::move(*c) : Int::gradual().to_type());
    }
    return unsupported(fmt::format("{}: cannot negate {}", fn_name, v.variant_name()));
  }
  case K::Call: {
    std::vector<Val> args;
    args.reserve(e.items().size());
    for (const DslExpr &x : e.items()) {
      Eval<Val> v = sub(x);
      if (auto *err = std::get_if<ShapeError>(&v)) return std::move(*err);
      args.push_back(std::move(std::get<Val>(v)));
    }
    return eval_call(e.func(), std::move(args), table, fn_name);
  }
  // Tests the kind of the value in this run, not its declared type. The same parameter is an Int
  // in a call where its size is known and a SymInt in one where it is not, so a shape function can
  // choose its path by it.
  case K::IsInstance: {
    Eval<Val> operand = sub(e.operand());
    if (auto *err = std::get_if<ShapeError>(&operand)) return std::move(*err);
    const Val &v = std::get<Val>(operand);
    switch (e.type_con()) {
    case DslTypeCon::Int:
      return Val::bool_(v.is(Val::Kind::Int));
    case DslTypeCon::Str:
      return Val::bool_(v.is(Val::Kind::Str));
    case DslTypeCon::Bool:
      return Val::bool_(v.is(Val::Kind::Bool));
    case DslTypeCon::SymInt:
      return Val::bool_(v.is(Val::Kind::Dim));
    case DslTypeCon::List:
      // Unpacked counts as a list too, so a positive test does not promise that `len`, indexing or
      // iteration will work.
      return Val::bool_(v.is(Val::Kind::List) || v.is(Val::Kind::Unpacked));
    case DslTypeCon::ShapedArray:
      return Val::bool_(v.is(Val::Kind::Shape));
    }
    return Val::bool_(false);
  }
  case K::In: {
    Eval<Val> left = sub(e.left());
    if (auto *err = std::get_if<ShapeError>(&left)) return std::move(*err);
    Eval<Val> right = sub(e.right());
    if (auto *err = std::get_if<ShapeError>(&right)) return std::move(*err);
    const Val &r = std::get<Val>(right);
    if (r.is(Val::Kind::Unpacked)) {
      return unsupported(fmt::format("{}: 'in' not supported on variadic shape", fn_name));
    }
    if (!r.is(Val::Kind::List)) return unexpected("List", r);
    const Val &l = std::get<Val>(left);
    return Val::bool_(std::any_of(r.items().begin(), r.items().end(),
                                  [&](const Val &x) { return val_eq(x, l); }));
  }
  case K::Shape: {
    Eval<Val> operand = sub(e.operand());
    if (auto *err = std::get_if<ShapeError>(&operand)) return std::move(*err);
    return shape_of(std::get<Val>(operand));
  }
  case K::ShapedArrayNew: {
    Eval<Val> operand = sub(e.operand());
    if (auto *err = std::get_if<ShapeError>(&operand)) return std::move(*err);
    return shaped_array_new(std::get<Val>(operand));
  }
  case K::IfExpr: {
    Eval<Val> test = sub(e.test());
    if (auto *err = std::get_if<ShapeError>(&test)) return std::move(*err);
    Eval<bool> b = as_bool(std::get<Val>(test), fn_name);
    if (auto *err = std::get_if<ShapeError>(&b)) return std::move(*err);
    // Only the chosen branch is evaluated, so an error in the other one does not surface.
    return std::get<bool>(b) ? sub(e.body()) : sub(e.orelse());
  }
  case K::Ellipsis:
    // Reached when the marker stands anywhere but directly in a list, since the List case skips
    // it.
    return unsupported(
        fmt::format("DSL bug: {}: Ellipsis should not be evaluated directly", fn_name));
  case K::Unknown:
    return Val::none();
  }
  return Val::none();
}

// Walks the statements in a loop, following `rest()` from one to the next, and recurses only into
// a taken `if`. The walk ends at a Return, a Raise or the first error. Assignments are written
// into the caller's `env`, which must already hold the parameters.
Eval<BodyResult> eval_dsl_body(const DslBody &body, Env &env, const FunctionTable &table,
                               std::string_view fn_name) {
  const DslBody *b = &body;
  while (true) {
    switch (b->kind()) {
    case DslBody::Kind::Assign: {
      Eval<Val> v = eval_dsl_expr(b->expr(), env, table, fn_name);
      if (auto *err = std::get_if<ShapeError>(&v)) return std::move(*err);
      Val &value = std::get<Val>(v);
      const std::vector<std::string> &vars = b->vars();
      if (vars.size() == 1) {
        env.insert_or_assign(vars[0], std::move(value));
      } else {
        if (!value.is(Val::Kind::List)) return unexpected("List", value);
        // For an assignment a wrong count is a message to the user, unlike in a comprehension,
        // where the run gives up. The sizes must match before the loop below reads `items()[i]`.
        if (value.items().size() != vars.size()) {
          return ShapeError::message(fmt::format("{}: tuple unpack expected {} values but got {}",
                                                 fn_name, vars.size(), value.items().size()));
        }
        for (size_t i = 0; i < vars.size(); ++i) env.insert_or_assign(vars[i], value.items()[i]);
      }
      b = &b->rest();
      break;
    }
    case DslBody::Kind::If: {
      Eval<Val> c = eval_dsl_expr(b->expr(), env, table, fn_name);
      if (auto *err = std::get_if<ShapeError>(&c)) return std::move(*err);
      Eval<bool> cond = as_bool(std::get<Val>(c), fn_name);
      if (auto *err = std::get_if<ShapeError>(&cond)) return std::move(*err);
      if (std::get<bool>(cond)) {
        // The taken branch gets its own copy, so its assignments do not reach the caller's `env`.
        // Its result is the result of the whole body: control does not come back to `rest()`.
        Env copy = env;
        return eval_dsl_body(b->then_body(), copy, table, fn_name);
      }
      b = &b->rest();
      break;
    }
    case DslBody::Kind::Return: {
      const DslExpr &e = b->expr();
      // Read from the expression because the evaluated list no longer holds the marker. `[2, N,
      // ...]` has three items ending in the marker, so the flag is set and the value is [2, N]. A
      // lone `[...]` has one item and leaves the flag unset.
      const bool trailing = e.is(DslExpr::Kind::List) && e.items().size() >= 2 &&
                            e.items().back().is(DslExpr::Kind::Ellipsis);
      Eval<Val> v = eval_dsl_expr(e, env, table, fn_name);
      if (auto *err = std::get_if<ShapeError>(&v)) return std::move(*err);
      return BodyResult{std::move(std::get<Val>(v)), trailing};
    }
    case DslBody::Kind::Raise: {
      Eval<Val> v = eval_dsl_expr(b->expr(), env, table, fn_name);
      if (auto *err = std::get_if<ShapeError>(&v)) return std::move(*err);
      const Val &x = std::get<Val>(v);
      // This is how a shape function reports an error of its own: the text becomes the message
      // unchanged, without the function name in front.
      if (x.is(Val::Kind::Str)) return ShapeError::message(x.str_value());
      return unsupported(
          fmt::format("{}: raise value must be a string, got {}", fn_name, x.variant_name()));
    }
    }
  }
}

// Arguments are matched to parameters by position only. `fn_name` is handed on unchanged, so an
// error inside a nested call carries the name given by the caller, not that of the callee.
Eval<Val> eval_call(const DslCallTarget &target, std::vector<Val> args, const FunctionTable &table,
                    std::string_view fn_name) {
  if (target.is_builtin) return builtin(target.builtin, args, fn_name);
  auto it = table.find(target.name);
  // Callees in conditions are not checked before a run; an unknown one gives up.
  if (it == table.end()) {
    return unsupported(fmt::format("DSL bug: {}: undefined function `{}`", fn_name, target.name));
  }
  const DslFnDef &callee = *it->second;
  if (args.size() > callee.params.size()) {
    return unsupported(
        fmt::format("DSL bug: {}: too many arguments for function `{}`", fn_name, target.name));
  }
  // The callee starts with an empty environment and sees nothing but its parameters, so variables
  // of the calling function cannot leak into it.
  Env env;
  for (size_t i = 0; i < callee.params.size(); ++i) {
    const DslParam &p = callee.params[i];
    if (i < args.size()) {
      env.insert_or_assign(p.name, std::move(args[i]));
    } else if (p.default_value) {
      // Defaults are filled in only for parameters beyond the given arguments. An argument passed
      // as None stays None.
      env.insert_or_assign(p.name, from_const(*p.default_value));
    } else {
      return unsupported(fmt::format("DSL bug: {}: missing required argument for function `{}` — "
                                     "should have been caught by infer_call",
                                     fn_name, target.name));
    }
  }
  Eval<BodyResult> r = eval_dsl_body(callee.body, env, table, fn_name);
  if (auto *err = std::get_if<ShapeError>(&r)) return std::move(*err);
  // Only the value goes back to the calling expression. The `trailing_ellipsis` flag of the callee
  // stops here, and the caller's own Return decides its flag.
  return std::move(std::get<BodyResult>(r).value);
}

} // namespace torvane::meta_shape_dsl
