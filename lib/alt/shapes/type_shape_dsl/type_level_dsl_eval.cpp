// The type-shape evaluator: statements, conditions and value expressions of a validated shape
// function, run on the values of one call. Integers of the language are checked signed 64-bit
// values with floor division and a modulo that takes the divisor's sign; an overflow gives an
// unknown value. Dimensions compute through the canonical dimension arithmetic.

#include "lib/alt/shapes/type_shape_dsl/type_level_dsl_eval.h"

#include "lib/alt/shapes/type_shape_dsl/type_level_dsl.h"

#include "lib/alt/shapes/map_int_tuples.h"
#include "lib/alt/shapes/shape_einsum.h"
#include "lib/alt/shapes/shape_gufunc.h"
#include "lib/alt/shapes/shape_index.h"
#include "lib/alt/shapes/shape_reduce.h"
#include "lib/solver/shapes/shape_ops.h"
#include "python_parser/ast.h"
#include "types/literal.h"
#include "types/shapes/dimkit_ops.h"
#include "types/tuple.h"
#include "types/type_ops.h"
#include "types/type_records.h"
#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace torvane::alt {

// Each factory sets the kind and then just the fields that kind uses. Readers rely on this: they
// test the kind first and then use the matching field without another check, as `as_dimension`
// does when it dereferences `dim` for a Dimension.
DslValue DslValue::dimension(Int d) {
  DslValue v = of(Kind::Dimension);
  v.dim = std::move(d);
  return v;
}
DslValue DslValue::int_tuple(IntTuple s) {
  DslValue v = of(Kind::IntTuple);
  v.shape = std::move(s);
  return v;
}
DslValue DslValue::known_int_tuples(std::vector<IntTuple> s) {
  DslValue v = of(Kind::IntTuples);
  v.shapes = std::move(s);
  return v;
}
// An uncertain list has no known length. Its one representative shape goes in `shape`, the field a
// single IntTuple also uses, and `shapes` is left alone. Code that reads an IntTuples value must
// therefore test `uncertain` before it touches either field.
DslValue DslValue::uncertain_int_tuples(IntTuple member) {
  DslValue v = of(Kind::IntTuples);
  v.uncertain = true;
  v.shape = std::move(member);
  return v;
}
DslValue DslValue::flag_int(int64_t n) {
  DslValue v = of(Kind::FlagInt);
  v.number = n;
  return v;
}
DslValue DslValue::flag_bool(bool b) {
  DslValue v = of(Kind::FlagBool);
  v.flag = b;
  return v;
}
DslValue DslValue::flag_string(std::string s) {
  DslValue v = of(Kind::FlagString);
  v.text = std::move(s);
  return v;
}
DslValue DslValue::flag_sequence(std::vector<int64_t> s) {
  DslValue v = of(Kind::FlagSequence);
  v.sequence = std::move(s);
  return v;
}
// A range shares the FlagSequence kind with a listed sequence and differs by `range_form`. The
// three numbers are kept instead of the items, so a huge range costs nothing until something walks
// it. A reader must test `range_form` before using `sequence`, which a range leaves unfilled.
DslValue DslValue::flag_range(int64_t start, int64_t stop, int64_t step) {
  DslValue v = of(Kind::FlagSequence);
  v.range_form = true;
  v.start = start;
  v.stop = stop;
  v.step = step;
  return v;
}

// Range arithmetic is exact: no intermediate value can overflow in 128 bits.
std::optional<int64_t> DslValue::sequence_length() const {
  if (!range_form) return static_cast<int64_t>(sequence.size());
  using Wide = __int128;
  const Wide a = start, b = stop, c = step;
  // Counts the items with ceiling division written as (distance - 1) / step + 1. For start 0, stop
  // 10, step 3 this is 9 / 3 + 1 = 4, the items 0, 3, 6, 9. A range that runs the wrong way, such
  // as start 5, stop 2, step 1, matches neither test and keeps length 0.
  Wide n = 0;
  if (c > 0 && a < b) n = (b - a - 1) / c + 1;
  if (c < 0 && a > b) n = (a - b - 1) / (-c) + 1;
  // A length can exceed what the result type holds: from the lowest to the highest 64-bit value
  // with step 1 there are 2^64 - 1 items. Such a range has no reported length, and callers treat
  // it as unknown.
  if (n > std::numeric_limits<int64_t>::max()) return std::nullopt;
  return static_cast<int64_t>(n);
}

// Tests membership of a range without listing it: `x` must lie between the bounds, with `stop`
// excluded, and its distance from `start` must be a multiple of the step. For start 10, stop 0,
// step -3 and x = 4 the distance is -6, which -3 divides, so 4 is a member. The step must not be
// zero; `range` rejects that before it builds a value.
bool DslValue::sequence_contains(int64_t x) const {
  if (!range_form) return std::find(sequence.begin(), sequence.end(), x) != sequence.end();
  using Wide = __int128;
  const Wide d = Wide(x) - Wide(start);
  if (step > 0) return start <= x && x < stop && d % step == 0;
  return stop < x && x <= start && d % step == 0;
}

// There are two ways to return none, and `found` tells them apart. If `found` is false, the value
// is not in the sequence, which the caller reports as an error. If it is true, the value is
// present but its position does not fit in 64 bits, which the caller must treat as unknown.
std::optional<int64_t> DslValue::sequence_index(int64_t x, bool &found) const {
  found = false;
  if (!range_form) {
    auto it = std::find(sequence.begin(), sequence.end(), x);
    if (it == sequence.end()) return std::nullopt;
    found = true;
    return static_cast<int64_t>(it - sequence.begin());
  }
  if (!sequence_contains(x)) return std::nullopt;
  found = true;
  // Distance and step have the same sign for a member, so the quotient is the position counted
  // from zero. With start 10, step -3 and x = 4 it is -6 / -3 = 2.
  const __int128 i = (__int128(x) - __int128(start)) / step;
  if (i > std::numeric_limits<int64_t>::max()) return std::nullopt;
  return static_cast<int64_t>(i);
}

DslValue DslValue::dimension_tuple(std::vector<Int> d) {
  DslValue v = of(Kind::DimensionTuple);
  v.dims = std::move(d);
  return v;
}

DslValue DslValue::named_ints(shapes::EinopsAxisLengths l) {
  DslValue v = of(Kind::NamedInts);
  v.lengths = std::move(l);
  return v;
}

namespace {

using K = DslValue::Kind;
using Op = py::Operator;

// Conditions have three answers because a call may not know its values. Unknown must never be read
// as False: a branch taken on such a guess could give a definite but wrong shape.
enum class Truth : uint8_t { True, False, Unknown };

// The result of a condition. When `error` is set the evaluation failed, and that must be looked at
// before `truth`, since a failed decision also carries Truth::Unknown.
struct Decision {
  Truth truth = Truth::Unknown;
  std::optional<ShapeError> error;
  // Unknown, and an error met in a part that might not have run was dropped: a later operand
  // that decides `and` / `or` cannot make the whole definite.
  bool dropped_error = false;
  static Decision of(bool b) { return Decision{b ? Truth::True : Truth::False, std::nullopt}; }
  static Decision unknown() { return Decision{}; }
  static Decision unknown_with_error() {
    Decision d;
    d.dropped_error = true;
    return d;
  }
};

// Checked integer arithmetic: floor division, a modulo with the divisor's sign; none on
// overflow. Division by zero is the caller's to report.
std::optional<int64_t> checked(Op op, int64_t a, int64_t b) {
  int64_t out = 0;
  switch (op) {
  case Op::Add:
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
  case Op::Sub:
    if (__builtin_sub_overflow(a, b, &out)) return std::nullopt;
    return out;
  case Op::Mult:
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
  case Op::FloorDiv: {
    // The lowest 64-bit value divided by -1 has no 64-bit result, and the C++ division itself
    // would be undefined, so it is caught before the operator runs.
    if (a == std::numeric_limits<int64_t>::min() && b == -1) return std::nullopt;
    int64_t q = a / b;
    // C++ division truncates toward zero, so an inexact quotient of operands with different signs
    // is one too high. For -7 // 2 it gives -3 with remainder -1, and the step down makes it -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
  }
  case Op::Mod: {
    // The remainder here is mathematically 0, but C++ leaves the expression undefined because the
    // matching quotient overflows. Unlike the division case, there is a right answer to return.
    if (a == std::numeric_limits<int64_t>::min() && b == -1) return 0;
    int64_t r = a % b;
    // Moves a nonzero remainder to the divisor's sign. For -7 % 2, C++ gives -1 and adding 2 gives
    // 1; for 7 % -2 it gives 1 and adding -2 gives -1.
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
  }
  default:
    return std::nullopt;
  }
}

bool is_integer_value(const DslValue &v) {
  return v.is(K::FlagInt) || v.is(K::GradualInt) || v.is(K::Dimension);
}

// The dimension an integer value stands for; none for other values.
std::optional<Int> as_dimension(const DslValue &v) {
  switch (v.kind) {
  case K::Dimension:
    return *v.dim;
  case K::FlagInt:
    return Int::literal(v.number);
  case K::GradualInt:
    return Int::gradual();
  default:
    return std::nullopt;
  }
}

using shape_ops::literal_of;

// Brings a computed dimension to the form in which two equal expressions can compare equal.
// `compare_one` depends on this when it decides a comparison between symbolic dimensions.
Int canonical(Int d) { return shape_ops::canonicalize_int_dim(std::move(d)); }

// The failure of `//` or `%` by zero in the given integer domain.
DslOutcome by_zero(Op op, std::string_view domain) {
  return DslOutcome::invalid(
      fmt::format("{} integer {} by zero", domain, op == Op::Mod ? "modulo" : "division"));
}

DslOutcome dimension_arithmetic(Op op, const DslValue &l, const DslValue &r) {
  // A zero divisor fails whatever the dividend is.
  std::optional<Int> b = as_dimension(r);
  std::optional<int64_t> lb = b ? literal_of(*b) : std::nullopt;
  if ((op == Op::FloorDiv || op == Op::Mod) && lb && *lb == 0) return by_zero(op, "dimension");
  std::optional<Int> a = as_dimension(l);
  // An operand that is not an integer value at all leaves the result unknown. This comes after the
  // zero test, so an unknown value divided by a literal zero still fails.
  if (!a || !b) return DslOutcome::unknown();
  std::optional<int64_t> la = literal_of(*a);
  if (la && lb) {
    // Literal dimensions that overflow are some dimension.
    std::optional<int64_t> v = checked(op, *la, *lb);
    if (!v) return DslOutcome::of(DslValue::dimension(Int::gradual()));
    return DslOutcome::of(DslValue::dimension(Int::literal(*v)));
  }
  // Arithmetic with a gradual operand stays gradual and builds no expression around it. It is
  // still a dimension, which is more than unknown says: a shape built from it keeps its rank.
  if (a->is_gradual_leaf() || b->is_gradual_leaf()) {
    return DslOutcome::of(DslValue::dimension(Int::gradual()));
  }
  Int::Kind k;
  switch (op) {
  case Op::Add:
    k = Int::Kind::Add;
    break;
  case Op::Sub:
    k = Int::Kind::Sub;
    break;
  case Op::Mult:
    k = Int::Kind::Mul;
    break;
  case Op::FloorDiv:
    k = Int::Kind::FloorDiv;
    break;
  default:
    // A symbolic remainder has no dimension form.
    return DslOutcome::of(DslValue::dimension(Int::gradual()));
  }
  return DslOutcome::of(DslValue::dimension(canonical(Int::binary(k, *a, *b))));
}

// Arithmetic of plain integers. The order of the tests matters: a literal zero divisor fails
// first, whatever the dividend is, then an unknown operand gives unknown, then an operand that is
// some unstated integer gives another such integer. Reading `number` is valid just after those
// tests. An overflow gives unknown here, where `dimension_arithmetic` gives a gradual dimension.
DslOutcome flag_arithmetic(Op op, const DslValue &l, const DslValue &r) {
  if ((op == Op::FloorDiv || op == Op::Mod) && r.is(K::FlagInt) && r.number == 0) {
    return by_zero(op, "Flag");
  }
  if (l.is(K::Unknown) || r.is(K::Unknown)) return DslOutcome::unknown();
  if (l.is(K::GradualInt) || r.is(K::GradualInt)) return DslOutcome::of(DslValue::gradual_int());
  std::optional<int64_t> v = checked(op, l.number, r.number);
  if (!v) return DslOutcome::unknown();
  return DslOutcome::of(DslValue::flag_int(*v));
}

// Python's slice bounds on a concrete list of `n` items.
std::pair<size_t, size_t> clamp_slice(std::optional<int64_t> start, std::optional<int64_t> stop,
                                      size_t n) {
  // A negative bound counts from the end and stops at 0, and a bound past the end stops at `n`.
  // With four items, the bounds -3 and 10 become 1 and 4, which selects the last three.
  auto clamp = [&](int64_t b) -> size_t {
    const auto sn = static_cast<int64_t>(n);
    if (b < 0) b = std::max<int64_t>(b + sn, 0);
    return static_cast<size_t>(std::min(b, sn));
  };
  size_t s = start ? clamp(*start) : 0;
  size_t e = stop ? clamp(*stop) : n;
  // Crossed bounds give an empty slice. Without this, `sub` would be handed an end before its
  // start and build a vector from a reversed iterator range.
  if (e < s) e = s;
  return {s, e};
}

std::vector<Int> sub(const std::vector<Int> &v, size_t from, size_t to) {
  return std::vector<Int>(v.begin() + static_cast<std::ptrdiff_t>(from),
                          v.begin() + static_cast<std::ptrdiff_t>(to));
}

} // namespace

// The slice of a shape; none when it cannot be known.
std::optional<IntTuple> evaluate_int_tuple_slice(const IntTuple &x, std::optional<int64_t> start,
                                                 std::optional<int64_t> stop) {
  const int64_t first = start.value_or(0);
  // Some slices are empty for a shape of any rank, so they are answered before the kind is read,
  // and even a gradual shape gives `()`. This holds when the stop is 0, or when both bounds count
  // from the same end and the start is not before the stop, as in [3:2] or [-1:-2]. With mixed
  // signs the answer depends on the rank, so those go on.
  if ((stop && *stop == 0) || (stop && ((first < 0) == (*stop < 0)) && first >= *stop)) {
    return IntTuple::concrete({});
  }
  switch (x.kind()) {
  case IntTuple::Kind::Concrete: {
    auto [s, e] = clamp_slice(start, stop, x.dims().size());
    return IntTuple::concrete(sub(x.dims(), s, e));
  }
  case IntTuple::Kind::Gradual:
    return std::nullopt;
  case IntTuple::Kind::Unpacked:
    break;
  }
  // From here the shape is a known prefix, a middle of unknown length and a known suffix. Take (A,
  // B, *M, C), where k = 2 and m = 1. A non-negative bound can be placed if it is at most 2, and a
  // negative one if it is at least -1. Any other bound falls somewhere that depends on the length
  // of M, so the slice is not known.
  const std::vector<Int> &prefix = x.prefix();
  const std::vector<Int> &suffix = x.suffix();
  const auto k = static_cast<int64_t>(prefix.size());
  const auto m = static_cast<int64_t>(suffix.size());
  // Where the slice begins: in the prefix at `begin`, or in the suffix at `begin`.
  bool begins_in_suffix = false;
  int64_t begin = 0;
  if (start && *start >= 0) {
    // A start equal to `k` is accepted: it takes nothing from the prefix and begins right at the
    // middle. For (A, B, *M, C), [2:] gives (*M, C), while [3:] would have to drop part of M and
    // is not known.
    if (*start > k) return std::nullopt;
    begin = *start;
  } else if (start) {
    if (-*start > m) return std::nullopt;
    begins_in_suffix = true;
    begin = m + *start;
  }
  // Where it ends: at the end, in the suffix before `end`, or in the prefix before `end`.
  enum class End : uint8_t { AtEnd, InSuffix, InPrefix } where = End::AtEnd;
  int64_t end = m;
  if (stop && *stop < 0) {
    if (-*stop > m) return std::nullopt;
    where = End::InSuffix;
    // Turns the negative stop into a count of suffix dimensions to keep. For (A, B, *M, C), [:-1]
    // gives 1 - 1 = 0, so the result is (A, B, *M).
    end = m + *stop;
  } else if (stop) {
    if (*stop > k) return std::nullopt;
    where = End::InPrefix;
    end = *stop;
  }
  if (!begins_in_suffix) {
    if (where == End::InPrefix) {
      if (end <= begin) return IntTuple::concrete({});
      return IntTuple::concrete(sub(prefix, static_cast<size_t>(begin), static_cast<size_t>(end)));
    }
    // The slice spans the whole middle here, so the result stays unpacked: what is left of the
    // prefix, the same middle, and the suffix up to `end`.
    return shape_ops::unpacked(sub(prefix, static_cast<size_t>(begin), prefix.size()), x.middle(),
                               sub(suffix, 0, static_cast<size_t>(end)));
  }
  // A start in the suffix lies at or after position `k` even when the middle is empty, and a stop
  // in the prefix is at most `k`. Such a slice is therefore empty for any length of the middle.
  if (where == End::InPrefix || end <= begin) return IntTuple::concrete({});
  return IntTuple::concrete(sub(suffix, static_cast<size_t>(begin), static_cast<size_t>(end)));
}

namespace {

// Reads an integer literal together with one leading sign. The sign has to be folded in here
// because the lowest 64-bit value is written as minus 9223372036854775808, and that number without
// its sign does not fit in a signed 64-bit integer.
std::optional<int64_t> integer_literal(const py::Expr &e) {
  bool negate = false;
  const py::Expr *x = &e;
  if (const auto *u = e.dyn<py::ExprUnaryOp>();
      u != nullptr && (u->op == py::UnaryOp::USub || u->op == py::UnaryOp::UAdd)) {
    negate = u->op == py::UnaryOp::USub;
    x = &u->operand;
  }
  const auto *num = x->dyn<py::ExprNumberLiteral>();
  if (num == nullptr || num->value.kind != py::NumberKind::Int || !num->value.big_int.empty()) {
    return std::nullopt;
  }
  const uint64_t v = num->value.int_value;
  if (negate) {
    // A negative literal may be one larger in magnitude than a positive one. That single extra
    // value is returned as the minimum directly, because converting it to signed and then negating
    // it would not work.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
    return v == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
               ? std::numeric_limits<int64_t>::min()
               : -static_cast<int64_t>(v);
  }
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(v);
}

IntTuple common_member(const std::vector<IntTuple> &shapes);

// One execution of one function of the program. It owns the names bound so far and refers to the
// program, the function's node and the budget, which must outlive it. `suite` walks the
// statements, `expr` computes values and `condition` decides tests. A helper call makes a nested
// Run with its own names but the same budget.
class Run {
public:
  Run(const ResolvedTypeShapeDslProgram &program, uint32_t node, uint64_t &budget)
      : program_(program), node_(program.nodes.at(node)), fn_(*node_.definition),
        calls_(fn_.call_table), budget_(budget) {}

  // Binds the arguments to the parameters by position and runs the body. The argument count must
  // match both the validated domains and the parsed signature, since the loop below indexes the
  // parameters by argument number.
  DslOutcome function(std::vector<DslValue> args) {
    const auto &def =
        static_cast<const py::Stmt *>(fn_.parsed.definition.get())->as<py::StmtFunctionDef>();
    TORVANE_CHECK(args.size() == node_.parameter_domains.size(),
                  "DSL helper arguments must align with validated parameters");
    TORVANE_CHECK(def.parameters->args.size() == args.size(),
                  "validated type-level DSL AST must align with its signature");
    for (size_t i = 0; i < args.size(); ++i) {
      frame_.emplace_back(def.parameters->args[i].parameter.name.id, std::move(args[i]));
    }
    // A string as the first statement is a docstring. It is skipped because `suite` accepts
    // assignments, `if` and `return` and treats any other statement as a broken invariant.
    size_t first = 0;
    if (!def.body.empty()) {
      if (const auto *e = def.body[0].dyn<py::StmtExpr>();
          e != nullptr && e->value.is<py::ExprStringLiteral>()) {
        first = 1;
      }
    }
    std::optional<DslOutcome> out = suite(def.body, first);
    if (!out) TORVANE_UNREACHABLE("validated type-level DSL function cannot fall through");
    return std::move(*out);
  }

private:
  const ResolvedTypeShapeDslProgram &program_;
  const ResolvedTypeShapeDslNode &node_;
  const StructurallyValidatedTypeShapeDslFunction &fn_;
  const TypeShapeDslCallTable &calls_;
  // Shared by reference with the caller and with nested helper runs, so generator steps anywhere
  // in one evaluation draw on the same allowance. A copy would give each helper a full budget of
  // its own.
  uint64_t &budget_;
  // Names bound in this run, latest last (generator binders shadow by being later).
  std::vector<std::pair<Name, DslValue>> frame_;

  // Searches from the newest binding back, so a generator variable hides a parameter with the same
  // name. The pointer goes into `frame_` and becomes invalid when a later binding makes the vector
  // grow or a generator shrinks it, so it must be used or copied before anything else is
  // evaluated.
  const DslValue *lookup(const Name &n) const {
    for (auto it = frame_.rbegin(); it != frame_.rend(); ++it) {
      if (it->first == n) return &it->second;
    }
    return nullptr;
  }

  // Assigning to a name already in the frame replaces its value, so a reassigned name has one
  // entry. Assignments run as statements, when no generator has its variables on the frame, so the
  // entry found belongs to the function itself.
  void bind(const Name &n, DslValue v) {
    for (auto it = frame_.rbegin(); it != frame_.rend(); ++it) {
      if (it->first == n) {
        it->second = std::move(v);
        return;
      }
    }
    frame_.emplace_back(n, std::move(v));
  }

  // Runs statements from `first` on. An outcome means that the function has returned, failed or
  // become unknown, and the callers pass it straight up. None means that the end of the list was
  // reached without a return, which is normal for the body of an `if` and impossible for the whole
  // function.
  std::optional<DslOutcome> suite(const py::NodeList<py::Stmt> &body, size_t first) {
    for (size_t k = first; k < body.size(); ++k) {
      const py::Stmt &s = body[k];
      if (const auto *a = s.dyn<py::StmtAssign>()) {
        DslOutcome v = expr(a->value);
        if (v.is_invalid()) return v;
        if (v.kind == DslOutcome::Kind::Gradual) {
          TORVANE_UNREACHABLE("validated assignment expression cannot return gradual");
        }
        bind(a->targets[0].as<py::ExprName>().id, std::move(v.value));
      } else if (const auto *i = s.dyn<py::StmtIf>()) {
        std::optional<DslOutcome> out = if_stmt(*i);
        if (out) return out;
      } else if (const auto *r = s.dyn<py::StmtReturn>()) {
        return return_stmt(*r);
      } else {
        TORVANE_UNREACHABLE(
            "validated type-level DSL suite contains only assignments, if, and return");
      }
    }
    return std::nullopt;
  }

  // An outcome ends the enclosing list; none lets the walk continue after the `if`.
  std::optional<DslOutcome> if_stmt(const py::StmtIf &i) {
    Decision d = condition(i.test);
    if (d.error) return DslOutcome::invalid(std::move(*d.error));
    // With an undecided test, either branch might have run, and they may return different shapes
    // or bind different values. The whole function is therefore unknown; the branches are not
    // tried and merged.
    if (d.truth == Truth::Unknown) return DslOutcome::unknown();
    if (d.truth == Truth::True) return suite(i.body, 0);
    // Clauses are tested in order, and a later test is evaluated just when the earlier ones were
    // false. An error in a clause that would not have been reached is never reported.
    for (const py::ElifElseClause &c : i.elif_else_clauses) {
      if (!c.test) return suite(c.body, 0);
      Decision e = condition(c.test);
      if (e.error) return DslOutcome::invalid(std::move(*e.error));
      if (e.truth == Truth::Unknown) return DslOutcome::unknown();
      if (e.truth == Truth::True) return suite(c.body, 0);
    }
    return std::nullopt;
  }

  // Handles the three forms that have a meaning of their own in a return: a helper call, an
  // explicit gradual result and an explicit failure with its message. A call to another intrinsic,
  // or an expression that is no call, goes on to `expr`.
  DslOutcome return_stmt(const py::StmtReturn &r) {
    const py::Expr &value = r.value;
    if (const auto *call = value.dyn<py::ExprCall>()) {
      if (const TypeShapeDslCallTarget *t = calls_.find(call->range)) {
        if (t->is_helper) return helper(*call, t->helper);
        // In a return this gives the Gradual outcome, which makes the root call use its fallback
        // type. Inside a larger expression `call` reads the same intrinsic as a gradual dimension
        // instead.
        if (t->intrinsic == TypeShapeDslIntrinsic::Gradual) return DslOutcome::gradual();
        if (t->intrinsic == TypeShapeDslIntrinsic::Invalid) {
          const auto *msg = call->arguments.args.empty()
                                ? nullptr
                                : call->arguments.args[0].dyn<py::ExprStringLiteral>();
          if (msg == nullptr) TORVANE_UNREACHABLE("validated Invalid return has a string message");
          return DslOutcome::invalid(std::string(msg->to_str()));
        }
      }
    }
    return expr(value);
  }

  // Runs another function of the program in place of the return value. The same `index` selects
  // the call's record in the function and the target node in the resolved program, so the two
  // lists must stay aligned. The arguments are names, and their values are copied because the
  // callee's frame takes ownership of them.
  DslOutcome helper(const py::ExprCall &call, size_t index) {
    const TypeShapeDslHelperCall &h = fn_.helper_calls.at(index);
    const uint32_t target = node_.helper_targets.at(index);
    std::vector<DslValue> args;
    args.reserve(call.arguments.args.size());
    for (const py::Expr &a : call.arguments.args) {
      const DslValue *v = lookup(a.as<py::ExprName>().id);
      // A name with no binding is passed on as unknown and is not an error, the same treatment
      // `expr` gives to such a name.
      args.push_back(v != nullptr ? *v : DslValue::unknown());
    }
    TORVANE_CHECK(args.size() == h.argument_slots.size(),
                  "DSL helper arguments must align with validated parameters");
    return Run(program_, target, budget_).function(std::move(args));
  }

  // ---- Value expressions.

  DslOutcome expr(const py::Expr &e) {
    // Signed literals are read before the dispatch on the expression kind. Otherwise the lowest
    // 64-bit integer would reach the unary case as a minus applied to a number that is too large,
    // and would end up unknown.
    if (std::optional<int64_t> lit = integer_literal(e)) {
      return DslOutcome::of(DslValue::flag_int(*lit));
    }
    switch (e.kind()) {
    case py::ExprKind::NumberLiteral:
      return DslOutcome::unknown(); // an integer too large for 64 bits
    case py::ExprKind::Name: {
      const DslValue *v = lookup(e.as<py::ExprName>().id);
      return DslOutcome::of(v != nullptr ? *v : DslValue::unknown());
    }
    case py::ExprKind::StringLiteral:
      return DslOutcome::of(
          DslValue::flag_string(std::string(e.as<py::ExprStringLiteral>().to_str())));
    case py::ExprKind::BooleanLiteral:
      return DslOutcome::of(DslValue::flag_bool(e.as<py::ExprBooleanLiteral>().value));
    case py::ExprKind::NoneLiteral:
      return DslOutcome::of(DslValue::flag_none());
    case py::ExprKind::UnaryOp: {
      const auto &u = e.as<py::ExprUnaryOp>();
      DslOutcome v = expr(u.operand);
      if (v.is_invalid() || u.op == py::UnaryOp::UAdd) return v;
      if (v.value.is(K::FlagInt)) {
        // Negation is subtraction from zero, so it shares the overflow handling: negating the
        // lowest 64-bit value gives unknown. A dimension N takes the path below and becomes the
        // canonical form of 0 - N.
        return flag_arithmetic(Op::Sub, DslValue::flag_int(0), v.value);
      }
      return dimension_arithmetic(Op::Sub, DslValue::flag_int(0), v.value);
    }
    case py::ExprKind::BinOp:
      return binary(e.as<py::ExprBinOp>());
    case py::ExprKind::If: {
      const auto &c = e.as<py::ExprIf>();
      Decision d = condition(c.test);
      if (d.error) return DslOutcome::invalid(std::move(*d.error));
      if (d.truth == Truth::Unknown) return DslOutcome::unknown();
      // Just the chosen arm is evaluated, so an error in the other arm does not make the
      // expression fail.
      return expr(d.truth == Truth::True ? c.body : c.orelse);
    }
    case py::ExprKind::Tuple:
      return tuple_display(e.as<py::ExprTuple>());
    case py::ExprKind::Subscript:
      return subscript(e.as<py::ExprSubscript>());
    case py::ExprKind::Call:
      return call(e.as<py::ExprCall>());
    default:
      TORVANE_UNREACHABLE("validated type-level DSL value expression has a supported form");
    }
  }

  // Evaluates left before right, so with two invalid operands the left error is the one reported.
  // After that the operands choose the integer domain: plain integers use `flag_arithmetic`, and a
  // dimension on either side moves the operation to `dimension_arithmetic`. The choice shows in
  // the wording of a division by zero and in what an overflow gives.
  DslOutcome binary(const py::ExprBinOp &b) {
    DslOutcome l = expr(b.left);
    if (l.is_invalid()) return l;
    DslOutcome r = expr(b.right);
    if (r.is_invalid()) return r;
    const bool flags = (l.value.is(K::FlagInt) || l.value.is(K::GradualInt)) &&
                       (r.value.is(K::FlagInt) || r.value.is(K::GradualInt));
    if (flags && !(l.value.is(K::GradualInt) && r.value.is(K::GradualInt))) {
      return flag_arithmetic(b.op, l.value, r.value);
    }
    // Two integers of unstated value give another one. The operator is not looked at, since
    // neither a zero divisor nor an overflow can be shown.
    if (flags) return DslOutcome::of(DslValue::gradual_int());
    if ((l.value.is(K::Unknown) || is_integer_value(l.value)) &&
        (r.value.is(K::Unknown) || is_integer_value(r.value))) {
      // Without a dimension on either side, and unless the body knows one operand for a
      // dimension whose value this call does not know, the operands are Flag integers.
      if (!l.value.is(K::Dimension) && !r.value.is(K::Dimension) &&
          !fn_.is_dimension_arithmetic(b.range)) {
        return flag_arithmetic(b.op, l.value, r.value);
      }
      return dimension_arithmetic(b.op, l.value, r.value);
    }
    // A value joined from a parameter and a literal may hold no integer on this path.
    return DslOutcome::unknown();
  }

  // A tuple display has no fixed kind until its elements are known. Both lists are filled side by
  // side: `ints` serves when each element is a plain integer, `dims` when a dimension turns up
  // anywhere.
  DslOutcome tuple_display(const py::ExprTuple &t) {
    std::vector<int64_t> ints;
    std::vector<Int> dims;
    bool unknown = false;
    bool dimensions = false;
    for (const py::Expr &el : t.elts) {
      DslOutcome v = expr(el);
      if (v.is_invalid()) return v;
      switch (v.value.kind) {
      case K::FlagInt:
        ints.push_back(v.value.number);
        dims.push_back(Int::literal(v.value.number));
        break;
      case K::Dimension:
        dimensions = true;
        dims.push_back(*v.value.dim);
        break;
      case K::Unknown:
      case K::GradualInt:
        unknown = true;
        dims.push_back(Int::gradual());
        break;
      default:
        unknown = true;
        dims.push_back(Int::gradual());
        break;
      }
    }
    // This test has to come before the one for unknown elements. One real dimension makes the
    // tuple a tuple of dimensions, in which an unknown element can be held as a gradual one: (n,
    // u), with n = N and u unknown, becomes [N, gradual]. Without a dimension, a single unknown
    // element makes the whole tuple unknown.
    if (dimensions) return DslOutcome::of(DslValue::dimension_tuple(std::move(dims)));
    if (unknown) return DslOutcome::unknown();
    return DslOutcome::of(DslValue::flag_sequence(std::move(ints)));
  }

  // The dimensions of a shape's tuple display; what is not known is the gradual dimension.
  DslOutcome dimension_tuple(const py::ExprTuple &t) {
    std::vector<Int> dims;
    for (const py::Expr &el : t.elts) {
      DslOutcome v = expr(el);
      if (v.is_invalid()) return v;
      std::optional<Int> d = as_dimension(v.value);
      // Unlike `tuple_display`, this keeps the rank even when nothing is known about the elements:
      // a display of two unknown values still gives two gradual dimensions.
      dims.push_back(d ? std::move(*d) : Int::gradual());
    }
    return DslOutcome::of(DslValue::dimension_tuple(std::move(dims)));
  }

  // An index or slice bound: a value, none for an absent bound, unknown when not known.
  struct Bound {
    bool known = true;
    bool gradual = false; // not known, but some integer
    std::optional<int64_t> value;
  };

  // Fills `out` from an index or slice bound. A returned outcome is a failure of the bound's
  // expression, and none means that `out` can be read. An absent expression and a `None` value
  // both leave `out` known but without a value, which a slice reads as an open end.
  std::optional<DslOutcome> bound(const py::Expr &e, Bound &out) {
    if (!e) return std::nullopt;
    if (const auto *u = e.dyn<py::ExprUnaryOp>();
        (u != nullptr && u->operand.is<py::ExprNumberLiteral>()) || e.is<py::ExprNumberLiteral>()) {
      // A literal beyond 64 bits is replaced by the extreme value on its side and not made
      // unknown. A slice of a concrete shape with a huge stop then clamps to the rank, and a huge
      // positive index is out of bounds as it should be.
      if (!integer_literal(e)) {
        const bool negative = u != nullptr && u->op == py::UnaryOp::USub;
        out.value =
            negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return std::nullopt;
      }
    }
    DslOutcome v = expr(e);
    if (v.is_invalid()) return v;
    if (v.value.is(K::FlagInt)) {
      out.value = v.value.number;
    } else if (v.value.is(K::Dimension) && literal_of(*v.value.dim)) {
      out.value = *literal_of(*v.value.dim);
    } else if (!v.value.is(K::FlagNone)) {
      out.known = false;
      // Remembers that the value is an integer although its number is not known. `subscript` uses
      // this to answer with a gradual dimension when such a value indexes a shape, where a fully
      // unknown index gives unknown.
      out.gradual = v.value.is(K::GradualInt) || v.value.is(K::Dimension);
    }
    return std::nullopt;
  }

  // The subscripted value is evaluated first, then the bounds, and invalid outcomes are returned
  // before unknown ones are considered. An invalid index is therefore reported even when the value
  // it applies to is unknown.
  DslOutcome subscript(const py::ExprSubscript &s) {
    DslOutcome x = expr(s.value);
    if (x.is_invalid()) return x;
    if (const auto *sl = s.slice.dyn<py::ExprSlice>()) {
      Bound lo, hi;
      if (auto bad = bound(sl->lower, lo)) return std::move(*bad);
      if (auto bad = bound(sl->upper, hi)) return std::move(*bad);
      if (!x.value.is(K::IntTuple) || !lo.known || !hi.known) return DslOutcome::unknown();
      std::optional<IntTuple> out = evaluate_int_tuple_slice(*x.value.shape, lo.value, hi.value);
      if (!out) return DslOutcome::unknown();
      return DslOutcome::of(DslValue::int_tuple(std::move(*out)));
    }
    Bound index;
    if (auto bad = bound(s.slice, index)) return std::move(*bad);
    if (x.value.is(K::Unknown)) return DslOutcome::unknown();
    if (x.value.is(K::IntTuples)) {
      // One shape stands for each member of an uncertain list, so the index plays no part in the
      // answer. No bounds error is possible because the length is not known.
      if (x.value.uncertain) return DslOutcome::of(DslValue::int_tuple(*x.value.shape));
      if (!index.known || !index.value) return DslOutcome::unknown();
      const auto n = static_cast<int64_t>(x.value.shapes.size());
      // Negative indices count from the end: with three shapes, -1 gives 2, while -4 is below -n
      // and fails. Lists of known length are the ones that can fail this way.
      int64_t i = *index.value < 0 ? *index.value + n : *index.value;
      if (*index.value < -n || i < 0 || i >= n) {
        return DslOutcome::invalid("`IntTuples` index out of bounds");
      }
      return DslOutcome::of(DslValue::int_tuple(x.value.shapes[static_cast<size_t>(i)]));
    }
    if (!x.value.is(K::IntTuple)) return DslOutcome::unknown();
    const IntTuple &shape = *x.value.shape;
    if (!index.known) {
      // A plain `int` index of a shape is some dimension of it.
      if (!index.gradual) return DslOutcome::unknown();
      return DslOutcome::of(DslValue::dimension(Int::gradual()));
    }
    if (!index.value) return DslOutcome::unknown();
    const int64_t i = *index.value;
    switch (shape.kind()) {
    case IntTuple::Kind::Concrete: {
      const auto n = static_cast<int64_t>(shape.dims().size());
      if (i < -n || i >= n) return DslOutcome::invalid("IntTuple index out of bounds");
      return DslOutcome::of(
          DslValue::dimension(shape.dims()[static_cast<size_t>(i < 0 ? i + n : i)]));
    }
    case IntTuple::Kind::Unpacked: {
      const auto k = static_cast<int64_t>(shape.prefix().size());
      const auto m = static_cast<int64_t>(shape.suffix().size());
      // An index into the known prefix or suffix has an answer whatever the middle holds. With
      // prefix (A, B) and suffix (C), 1 gives B and -1 gives suffix[1 - 1], which is C. Index 2
      // may be in the middle or in the suffix, so it stays unknown and is not reported as out of
      // bounds.
      if (i >= 0 && i < k)
        return DslOutcome::of(DslValue::dimension(shape.prefix()[static_cast<size_t>(i)]));
      if (i < 0 && -i <= m) {
        return DslOutcome::of(DslValue::dimension(shape.suffix()[static_cast<size_t>(m + i)]));
      }
      return DslOutcome::unknown();
    }
    case IntTuple::Kind::Gradual:
      return DslOutcome::unknown();
    }
    return DslOutcome::unknown();
  }

  DslOutcome call(const py::ExprCall &c) {
    const TypeShapeDslCallTarget *t = calls_.find(c.range);
    if (t == nullptr) {
      // `.count(x)` and `.index(x)` of a Flag sequence.
      const auto &attr = c.func.as<py::ExprAttribute>();
      DslOutcome seq = expr(attr.value);
      if (seq.is_invalid()) return seq;
      DslOutcome item = expr(c.arguments.args[0]);
      if (item.is_invalid()) return item;
      if (!seq.value.is(K::FlagSequence) || !item.value.is(K::FlagInt)) {
        return DslOutcome::unknown();
      }
      const int64_t x = item.value.number;
      if (attr.attr.id.view() == "count") {
        if (!seq.value.range_form) {
          const std::vector<int64_t> &v = seq.value.sequence;
          return DslOutcome::of(
              DslValue::flag_int(static_cast<int64_t>(std::count(v.begin(), v.end(), x))));
        }
        // The values of a range are distinct because its step is not zero, so a count is 1 or 0
        // and nothing has to be listed.
        return DslOutcome::of(DslValue::flag_int(seq.value.sequence_contains(x) ? 1 : 0));
      }
      bool found = false;
      std::optional<int64_t> at = seq.value.sequence_index(x, found);
      if (!found) {
        return DslOutcome::invalid(
            fmt::format("Flag sequence `.index` value `{}` was not found", x));
      }
      if (!at) return DslOutcome::unknown();
      return DslOutcome::of(DslValue::flag_int(*at));
    }
    TORVANE_CHECK(!t->is_helper, "validated helper calls stand only in returns");
    const auto &args = c.arguments.args;
    switch (t->intrinsic) {
    case TypeShapeDslIntrinsic::Gradual:
      return DslOutcome::of(DslValue::dimension(Int::gradual()));
    case TypeShapeDslIntrinsic::Abs: {
      DslOutcome v = expr(args[0]);
      if (v.is_invalid() || v.value.is(K::Unknown) || v.value.is(K::GradualInt)) return v;
      if (v.value.is(K::FlagInt)) {
        // The lowest 64-bit value has no positive counterpart in the type, and negating it would
        // overflow.
        if (v.value.number == std::numeric_limits<int64_t>::min()) return DslOutcome::unknown();
        return DslOutcome::of(
            DslValue::flag_int(v.value.number < 0 ? -v.value.number : v.value.number));
      }
      return DslOutcome::of(DslValue::dimension(canonical(Int::abs(*v.value.dim))));
    }
    case TypeShapeDslIntrinsic::Concat: {
      DslOutcome a = expr(args[0]);
      if (a.is_invalid()) return a;
      DslOutcome b = expr(args[1]);
      if (b.is_invalid()) return b;
      if (!a.value.is(K::IntTuple) || !b.value.is(K::IntTuple)) return DslOutcome::unknown();
      return DslOutcome::of(
          DslValue::int_tuple(shapes::concat_shapes(*a.value.shape, *b.value.shape)));
    }
    case TypeShapeDslIntrinsic::Prod:
    case TypeShapeDslIntrinsic::Sum: {
      DslOutcome a = expr(args[0]);
      if (a.is_invalid()) return a;
      if (!a.value.is(K::IntTuple)) return DslOutcome::unknown();
      Int d = t->intrinsic == TypeShapeDslIntrinsic::Prod ? shapes::shape_product(*a.value.shape)
                                                          : shapes::shape_sum(*a.value.shape);
      // A product or sum that came out as the bare gradual dimension is passed on as unknown.
      // Returned from the root function it then selects the call's fallback type and not a gradual
      // dimension.
      if (d.is_gradual_leaf()) return DslOutcome::unknown();
      return DslOutcome::of(DslValue::dimension(std::move(d)));
    }
    case TypeShapeDslIntrinsic::Len: {
      DslOutcome a = expr(args[0]);
      if (a.is_invalid()) return a;
      const DslValue &v = a.value;
      // Just a concrete shape has a length that is one number. For a shape with an unpacked middle
      // the answer is unknown here; `length_equality` can still rule out some lengths when the
      // result is compared with a literal.
      if (v.is(K::IntTuple) && v.shape->kind() == IntTuple::Kind::Concrete) {
        return DslOutcome::of(DslValue::flag_int(static_cast<int64_t>(v.shape->dims().size())));
      }
      if (v.is(K::IntTuples) && !v.uncertain) {
        return DslOutcome::of(DslValue::flag_int(static_cast<int64_t>(v.shapes.size())));
      }
      if (v.is(K::FlagSequence)) {
        std::optional<int64_t> n = v.sequence_length();
        if (!n) return DslOutcome::unknown();
        return DslOutcome::of(DslValue::flag_int(*n));
      }
      return DslOutcome::unknown();
    }
    case TypeShapeDslIntrinsic::IntTuple: {
      // The form of the argument decides how it is read. A literal display goes through
      // `dimension_tuple`, so unknown elements become gradual dimensions and the rank survives.
      // Other expressions go through `expr`, where a tuple with unknown elements may already have
      // become unknown.
      DslOutcome a = args[0].is<py::ExprGenerator>()
                         ? generator(args[0].as<py::ExprGenerator>(), GeneratorResult::Dimensions)
                     : args[0].is<py::ExprTuple>() ? dimension_tuple(args[0].as<py::ExprTuple>())
                                                   : expr(args[0]);
      if (a.is_invalid() || a.value.is(K::Unknown)) return a;
      // A listed sequence of integers turns into literal dimensions. A range is not expanded here:
      // it fails this test and the next one and gives unknown, because listing it would bypass the
      // budget that generators spend.
      if (a.value.is(K::FlagSequence) && !a.value.range_form) {
        std::vector<Int> dims;
        for (int64_t n : a.value.sequence) dims.push_back(Int::literal(n));
        return DslOutcome::of(DslValue::int_tuple(IntTuple::concrete(std::move(dims))));
      }
      if (!a.value.is(K::DimensionTuple)) return DslOutcome::unknown();
      return DslOutcome::of(DslValue::int_tuple(IntTuple::concrete(std::move(a.value.dims))));
    }
    case TypeShapeDslIntrinsic::IntTuples: {
      if (const auto *g = args[0].dyn<py::ExprGenerator>()) {
        return generator(*g, GeneratorResult::Shapes);
      }
      std::vector<IntTuple> shapes;
      for (const py::Expr &el : args[0].as<py::ExprTuple>().elts) {
        DslOutcome v = expr(el);
        if (v.is_invalid()) return v;
        // An element that is not a known shape still takes its place as a gradual shape. The list
        // keeps its exact length, so its `len` and the other indices stay definite.
        shapes.push_back(v.value.is(K::IntTuple) ? *v.value.shape : IntTuple::gradual());
      }
      return DslOutcome::of(DslValue::known_int_tuples(std::move(shapes)));
    }
    case TypeShapeDslIntrinsic::Tuple:
      return generator(args[0].as<py::ExprGenerator>(), GeneratorResult::Flags);
    case TypeShapeDslIntrinsic::Range:
      return range(c);
    case TypeShapeDslIntrinsic::Einsum:
    case TypeShapeDslIntrinsic::EinopsEinsum:
    case TypeShapeDslIntrinsic::GufuncBroadcast:
      return contraction(c, t->intrinsic);
    case TypeShapeDslIntrinsic::Rearrange:
    case TypeShapeDslIntrinsic::Reduce:
    case TypeShapeDslIntrinsic::Repeat:
      return einops(c, t->intrinsic);
    case TypeShapeDslIntrinsic::AxisReduce:
      return axis_reduce(c);
    default:
      TORVANE_UNREACHABLE("validated type-level DSL call has an evaluated intrinsic");
    }
  }

  // ---- Shape operations.

  // A shape operation's answer: a shape, unknown for what the operation cannot model, invalid
  // for any other failure.
  static DslOutcome shape_result(shapes::ShapeResult<IntTuple> r) {
    if (auto *e = std::get_if<ShapeError>(&r)) {
      if (e->kind() == ShapeError::Kind::Unsupported) return DslOutcome::unknown();
      return DslOutcome::invalid(std::move(*e));
    }
    return DslOutcome::of(DslValue::int_tuple(std::get<IntTuple>(std::move(r))));
  }

  // The text of an equation, pattern or signature argument (`what` names it in the broken
  // invariant): none for an absent or unknown text, the outcome itself when it is invalid.
  std::variant<std::optional<std::string>, DslOutcome> text_operand(const py::Expr &e,
                                                                    std::string_view what) {
    DslOutcome v = expr(e);
    if (v.is_invalid()) return v;
    if (v.kind == DslOutcome::Kind::Gradual) {
      TORVANE_UNREACHABLE("validated value expression cannot return gradual");
    }
    if (v.value.is(K::FlagString)) return std::optional<std::string>(std::move(v.value.text));
    if (v.value.is(K::Unknown) || v.value.is(K::FlagNone)) return std::optional<std::string>();
    TORVANE_UNREACHABLE("validated {} is a string Flag", what);
  }

  // The operand shapes of a named `IntTuples` value; none when they are not all known.
  std::optional<std::vector<IntTuple>> operand_shapes(const py::Expr &e, std::string_view what) {
    const DslValue *v = lookup(e.as<py::ExprName>().id);
    if (v == nullptr || v->is(K::Unknown)) return std::nullopt;
    if (!v->is(K::IntTuples)) {
      TORVANE_UNREACHABLE("validated {} operands are an IntTuples value", what);
    }
    // An uncertain list has a representative shape but no number of operands, and a contraction
    // has to match each operand to a term of its text. The caller gives unknown in that case.
    if (v->uncertain) return std::nullopt;
    return v->shapes;
  }

  // `einsum`, `einops_einsum` and `_gufunc_broadcast`: a text, then a named list of shapes.
  DslOutcome contraction(const py::ExprCall &c, TypeShapeDslIntrinsic in) {
    const auto &args = c.arguments.args;
    const bool gufunc = in == TypeShapeDslIntrinsic::GufuncBroadcast;
    auto text = text_operand(args[0], gufunc ? "gufunc signature" : "einsum equation");
    if (auto *bad = std::get_if<DslOutcome>(&text)) return std::move(*bad);
    const std::optional<std::string> &eq = std::get<std::optional<std::string>>(text);
    if (gufunc) {
      // A bad signature is invalid whatever the operands are.
      if (!eq) return DslOutcome::unknown();
      shapes::GufuncParse sig = shapes::parse_gufunc_signature(*eq);
      if (auto *e = std::get_if<shapes::GufuncSignatureError>(&sig)) {
        return DslOutcome::invalid(e->message());
      }
      std::optional<std::vector<IntTuple>> operands = operand_shapes(args[1], "gufunc");
      // Besides an error and a signature, the parse result may hold something else. That has no
      // answer here and is treated like operands that are not known.
      if (!operands || !std::holds_alternative<shapes::GufuncSignature>(sig)) {
        return DslOutcome::unknown();
      }
      return shape_result(
          shapes::evaluate_gufunc(std::get<shapes::GufuncSignature>(sig), *operands));
    }
    // A bad equation is invalid even when the operands are not known.
    if (!eq) return DslOutcome::unknown();
    if (in == TypeShapeDslIntrinsic::Einsum) {
      shapes::EinsumParse parsed = shapes::parse_einsum_equation(*eq);
      if (auto *e = std::get_if<shapes::EinsumEquationError>(&parsed)) {
        return DslOutcome::invalid(e->message());
      }
      std::optional<std::vector<IntTuple>> operands = operand_shapes(args[1], "einsum");
      if (!operands || !std::holds_alternative<shapes::EinsumEquation>(parsed)) {
        return DslOutcome::unknown();
      }
      return shape_result(
          shapes::evaluate_einsum(std::get<shapes::EinsumEquation>(parsed), *operands));
    }
    auto parsed = shapes::parse_einops_einsum_equation(*eq);
    if (auto *e = std::get_if<shapes::EinopsEinsumError>(&parsed)) {
      return DslOutcome::invalid(e->message());
    }
    std::optional<std::vector<IntTuple>> operands = operand_shapes(args[1], "einsum");
    if (!operands) return DslOutcome::unknown();
    return shape_result(
        shapes::evaluate_einops_einsum(std::get<shapes::EinopsEinsumEquation>(parsed), *operands));
  }

  // `rearrange`, `reduce` and `repeat`: a pattern, an input shape, optional axis lengths.
  DslOutcome einops(const py::ExprCall &c, TypeShapeDslIntrinsic in) {
    const auto &args = c.arguments.args;
    TORVANE_CHECK(args.size() >= 2, "validated einops call has a pattern and an input");
    const shapes::EinopsOperation op =
        in == TypeShapeDslIntrinsic::Rearrange ? shapes::EinopsOperation::Rearrange
        : in == TypeShapeDslIntrinsic::Reduce  ? shapes::EinopsOperation::Reduce
                                               : shapes::EinopsOperation::Repeat;
    auto text = text_operand(args[0], "einops pattern");
    if (auto *bad = std::get_if<DslOutcome>(&text)) return std::move(*bad);
    const std::optional<std::string> &pattern_text = std::get<std::optional<std::string>>(text);
    // The pattern is checked before the input is looked at.
    std::optional<shapes::EinopsPattern> pattern;
    if (pattern_text) {
      auto parsed = shapes::parse_einops_pattern(op, *pattern_text);
      if (auto *e = std::get_if<shapes::EinopsPatternError>(&parsed)) {
        return DslOutcome::invalid(e->message(op));
      }
      pattern = std::get<shapes::EinopsPattern>(std::move(parsed));
    }
    // The input is evaluated even when the pattern text is unknown, so that an invalid input is
    // still reported. The test for a missing pattern follows below, after the failures have been
    // returned.
    DslOutcome input = expr(args[1]);
    if (input.is_invalid()) return input;
    if (input.kind == DslOutcome::Kind::Gradual) {
      TORVANE_UNREACHABLE("validated shape expression cannot return explicit gradual");
    }
    if (!input.value.is(K::Unknown) && !input.value.is(K::IntTuple)) {
      TORVANE_UNREACHABLE("validated einops input is an IntTuple");
    }
    if (!pattern || input.value.is(K::Unknown)) return DslOutcome::unknown();
    // Stays empty when the call passes no axis lengths. If lengths are passed but their value is
    // not known, the answer is unknown: evaluating with an empty set could report a missing length
    // that the call does supply.
    shapes::EinopsAxisLengths lengths;
    if (args.size() == 3) {
      const DslValue *v = lookup(args[2].as<py::ExprName>().id);
      if (v == nullptr || v->is(K::Unknown)) return DslOutcome::unknown();
      if (!v->is(K::NamedInts)) {
        TORVANE_UNREACHABLE("validated einops axis lengths are NamedInts");
      }
      lengths = v->lengths;
    }
    return shape_result(shapes::evaluate_einops_pattern(*pattern, *input.value.shape, lengths));
  }

  // `axis_reduce(shape, axis, keepdims, f2, f3, f4)`.
  DslOutcome axis_reduce(const py::ExprCall &c) {
    const auto &args = c.arguments.args;
    DslOutcome input = expr(args[0]);
    if (input.is_invalid()) return input;
    if (input.kind == DslOutcome::Kind::Value && input.value.is(K::Unknown)) return input;
    if (input.kind != DslOutcome::Kind::Value || !input.value.is(K::IntTuple)) {
      TORVANE_UNREACHABLE("validated reduction input is a shape");
    }
    const DslValue *axis = lookup(args[1].as<py::ExprName>().id);
    // None and an empty list are different requests. A `None` axis leaves this unset, while an
    // empty tuple sets an empty list, whose meaning is chosen by `empty_axes_reduce_all` below.
    std::optional<std::vector<int64_t>> axes;
    bool as_sequence = false;
    if (axis == nullptr || axis->is(K::Unknown) || axis->is(K::GradualInt)) {
      return DslOutcome::unknown();
    }
    switch (axis->kind) {
    case K::FlagInt:
      axes = std::vector<int64_t>{axis->number};
      break;
    case K::FlagNone:
      break;
    case K::FlagSequence:
      if (axis->range_form) return DslOutcome::unknown();
      axes = axis->sequence;
      // Records that the axis was written as a tuple. A plain 0 and the tuple (0,) both give the
      // list [0], and without this flag `reduce_axis_shape` could not tell them apart.
      as_sequence = true;
      break;
    default:
      TORVANE_UNREACHABLE("validated reduction axis is a Flag axis");
    }
    bool flags[4] = {false, false, false, false};
    // Arguments 2 to 5 fill flags 0 to 3, and omitted ones stay false. Each flag must be decided,
    // because the result depends on it; one undecided flag makes the reduction unknown.
    for (size_t k = 2; k < args.size() && k < 6; ++k) {
      if (const auto *b = args[k].dyn<py::ExprBooleanLiteral>()) {
        flags[k - 2] = b->value;
        continue;
      }
      Decision d = condition(args[k]);
      if (d.error) return DslOutcome::invalid(std::move(*d.error));
      if (d.truth == Truth::Unknown) return DslOutcome::unknown();
      flags[k - 2] = d.truth == Truth::True;
    }
    // The flags become the rules of the reduction. The first is passed on its own as the
    // keep-dimensions switch. The second selects the wording of both messages and also whether an
    // empty axis list reduces everything, so these three change together. The last two govern what
    // a scalar accepts.
    shapes::AxisReductionStyle style;
    style.out_of_range_message = flags[1] ? "dimension out of range" : "axis out of bounds";
    style.duplicate_message = flags[1] ? "duplicate dimension" : "duplicate axis";
    style.empty_axes_reduce_all = flags[1];
    style.scalar_accepts_axis_zero = flags[2];
    style.scalar_accepts_axis_tuple = flags[3];
    return shape_result(
        shapes::reduce_axis_shape(*input.value.shape, axes, flags[0], style, as_sequence));
  }

  DslOutcome range(const py::ExprCall &c) {
    // One entry for each argument, none where the number is not known. A dimension with a literal
    // value counts as a number here.
    std::vector<std::optional<int64_t>> v;
    for (const py::Expr &a : c.arguments.args) {
      DslOutcome o = expr(a);
      if (o.is_invalid()) return o;
      if (o.value.is(K::FlagInt)) {
        v.push_back(o.value.number);
      } else if (o.value.is(K::Dimension) && literal_of(*o.value.dim)) {
        v.push_back(*literal_of(*o.value.dim));
      } else {
        v.push_back(std::nullopt);
      }
    }
    std::optional<int64_t> start = 0, stop, step = 1;
    if (v.size() == 1) {
      stop = v[0];
    } else {
      start = v[0];
      stop = v[1];
      if (v.size() == 3) {
        step = v[2];
        // A step of zero fails even when the start or the stop is unknown, which is why the step
        // is settled before they are. An unknown step gives unknown, since it decides the
        // direction as well as the spacing.
        if (!step) return DslOutcome::unknown();
        if (*step == 0) return DslOutcome::invalid("range() arg 3 must not be zero");
      }
    }
    if (!start || !stop) return DslOutcome::unknown();
    // The values are listed only where a generator walks them (and spends the budget).
    return DslOutcome::of(DslValue::flag_range(*start, *stop, *step));
  }

  enum class GeneratorResult : uint8_t { Dimensions, Flags, Shapes };

  // What one generator source yields: the items the budget left allows (`truncated` when the
  // source has more), and one value standing for every item; or, for an uncertain source, only
  // that value.
  struct Lane {
    bool uncertain = false;
    std::vector<DslValue> items;
    DslValue common;
    bool truncated = false;
  };

  static Lane uncertain_lane(DslValue element) {
    Lane l;
    l.uncertain = true;
    l.common = std::move(element);
    return l;
  }

  // The items of one source; the outcome itself when the source is invalid.
  std::variant<Lane, DslOutcome> lane_of(const py::Expr &source) {
    DslOutcome v = expr(source);
    if (v.is_invalid()) return v;
    // The remaining budget limits how many items are copied, but nothing is spent here; the loops
    // that walk the items pay for them. With 5 steps left, a range of a million items lists 5 and
    // sets `truncated`, so memory is bounded along with time.
    const uint64_t budget = budget_;
    Lane lane;
    auto listed = [&](size_t n, auto item) {
      const size_t shown = static_cast<size_t>(std::min<uint64_t>(budget, n));
      for (size_t i = 0; i < shown; ++i) lane.items.push_back(item(i));
      lane.truncated = shown < n;
    };
    const DslValue &x = v.value;
    switch (x.kind) {
    case K::IntTuple: {
      if (x.shape->kind() != IntTuple::Kind::Concrete) {
        // The rank is open here, so items cannot be paired one by one with another source. A
        // single gradual dimension stands for them.
        return uncertain_lane(DslValue::dimension(Int::gradual()));
      }
      const std::vector<Int> &dims = x.shape->dims();
      listed(dims.size(), [&](size_t i) { return DslValue::dimension(dims[i]); });
      // The representative is exact when the dimensions are identical and gradual otherwise. For
      // (4, 4) it is 4, and for (4, 5) it says no more than that there is a dimension. It is read
      // when another source of the same generator is uncertain.
      const bool same = !dims.empty() && std::all_of(dims.begin(), dims.end(),
                                                     [&](const Int &d) { return d == dims[0]; });
      lane.common = DslValue::dimension(same ? dims[0] : Int::gradual());
      return lane;
    }
    case K::IntTuples:
      if (x.uncertain) return uncertain_lane(DslValue::int_tuple(*x.shape));
      listed(x.shapes.size(), [&](size_t i) { return DslValue::int_tuple(x.shapes[i]); });
      lane.common = DslValue::int_tuple(common_member(x.shapes));
      return lane;
    case K::FlagSequence: {
      if (!x.range_form) {
        const std::vector<int64_t> &vals = x.sequence;
        listed(vals.size(), [&](size_t i) { return DslValue::flag_int(vals[i]); });
        const bool same = !vals.empty() && std::all_of(vals.begin(), vals.end(),
                                                       [&](int64_t n) { return n == vals[0]; });
        lane.common = same ? DslValue::flag_int(vals[0]) : DslValue::unknown();
        return lane;
      }
      std::optional<int64_t> n = x.sequence_length();
      if (!n) return uncertain_lane(DslValue::unknown());
      listed(static_cast<size_t>(*n), [&](size_t j) {
        // The product of position and step can leave 64 bits before the start is added, so it is
        // computed in 128. The sum is a member of the range and lies between its bounds, so the
        // cast back loses nothing.
        return DslValue::flag_int(static_cast<int64_t>(__int128(x.start) + __int128(j) * x.step));
      });
      lane.common = DslValue::unknown();
      return lane;
    }
    default:
      return uncertain_lane(DslValue::unknown());
    }
  }

  // The shape an uncertain list of shapes holds: what the element gives, shapeless when that
  // is not known.
  IntTuple uncertain_member(const py::Expr &element) {
    // An element that fails here is taken as a shape of unknown form and its error is dropped.
    // Callers use this where the element might not be evaluated at all, either because its source
    // may be empty or because its filter is undecided.
    DslOutcome v = expr(element);
    if (!v.is_invalid() && v.kind == DslOutcome::Kind::Value && v.value.is(K::IntTuple)) {
      return *v.value.shape;
    }
    return IntTuple::gradual();
  }

  // The sources of a generator's one clause (the arguments of a `zip`, else its iterable), each
  // with its binder; the outcome itself when a source is invalid.
  std::optional<DslOutcome> lanes_of(const py::ExprGenerator &g, std::vector<Lane> &lanes,
                                     std::vector<const py::ExprName *> &targets) {
    TORVANE_CHECK(g.generators.size() == 1, "validated generator has exactly one clause");
    const py::Comprehension &c = g.generators[0];
    std::vector<const py::Expr *> sources;
    const auto *zip = c.iter.dyn<py::ExprCall>();
    const TypeShapeDslCallTarget *t = zip ? calls_.find(zip->range) : nullptr;
    // A `zip` is never evaluated as a value. Its arguments become separate lanes that the loops
    // advance together, one for each target name; any other iterable is a single lane.
    if (t != nullptr && !t->is_helper && t->intrinsic == TypeShapeDslIntrinsic::Zip) {
      for (const py::Expr &a : zip->arguments.args) sources.push_back(&a);
    } else {
      sources.push_back(&c.iter);
    }
    if (const auto *n = c.target.dyn<py::ExprName>()) {
      targets.push_back(n);
    } else {
      for (const py::Expr &e : c.target.as<py::ExprTuple>().elts) {
        targets.push_back(&e.as<py::ExprName>());
      }
    }
    TORVANE_CHECK(targets.size() == sources.size(),
                  "validated generator targets must align with source lanes");
    for (const py::Expr *src : sources) {
      auto lane = lane_of(*src);
      if (auto *bad = std::get_if<DslOutcome>(&lane)) return std::move(*bad);
      lanes.push_back(std::get<Lane>(std::move(lane)));
    }
    return std::nullopt;
  }

  // `dsl.IntTuple(...)`, `tuple(...)` and `dsl.IntTuples(...)` over a generator of one clause.
  DslOutcome generator(const py::ExprGenerator &g, GeneratorResult result) {
    const bool shapes = result == GeneratorResult::Shapes;
    auto open_result = [&] {
      return shapes ? DslOutcome::of(DslValue::uncertain_int_tuples(IntTuple::gradual()))
                    : DslOutcome::unknown();
    };
    std::vector<Lane> lanes;
    std::vector<const py::ExprName *> targets;
    if (std::optional<DslOutcome> bad = lanes_of(g, lanes, targets)) return std::move(*bad);
    const py::Comprehension &c = g.generators[0];
    auto empty_result = [&] {
      switch (result) {
      case GeneratorResult::Dimensions:
        return DslOutcome::of(DslValue::dimension_tuple({}));
      case GeneratorResult::Flags:
        return DslOutcome::of(DslValue::flag_sequence({}));
      case GeneratorResult::Shapes:
        break;
      }
      return DslOutcome::of(DslValue::known_int_tuples({}));
    };
    // A source known to be empty ends a `zip` at once, so the result is empty even if another
    // source is uncertain. This has to come before the test for uncertain sources, which would
    // give up the exact answer.
    for (const Lane &l : lanes) {
      if (!l.uncertain && !l.truncated && l.items.empty()) return empty_result();
    }
    // Generator variables live above this mark in the frame. The guard removes them on each way
    // out, including early returns, so they cannot be seen by later statements or hide names
    // there.
    const size_t mark = frame_.size();
    struct Unbind {
      std::vector<std::pair<Name, DslValue>> &frame;
      size_t mark;
      ~Unbind() { frame.resize(mark); }
    } unbind{frame_, mark};
    // Drops the variables of the previous item before adding the new ones, so the frame does not
    // grow with the number of items. The names are appended and not assigned, which leaves an
    // outer variable of the same name untouched.
    auto bind_all = [&](auto value_of) {
      frame_.resize(mark);
      for (size_t k = 0; k < targets.size(); ++k) frame_.emplace_back(targets[k]->id, value_of(k));
    };
    if (std::any_of(lanes.begin(), lanes.end(), [](const Lane &l) { return l.uncertain; })) {
      if (!shapes) return DslOutcome::unknown();
      // Every item stands for the sources' representatives; the filter is not read.
      bind_all([&](size_t k) { return lanes[k].common; });
      return DslOutcome::of(DslValue::uncertain_int_tuples(uncertain_member(g.elt)));
    }
    size_t n = std::numeric_limits<size_t>::max();
    for (const Lane &l : lanes) n = std::min(n, l.items.size());
    bool exact = false;
    // The walk covers the whole generator if some lane really ends at `n`. With 5 steps left and
    // sources of 3 and 100 items, the second is cut to 5, `n` is 3 and the first lane ends there,
    // so the result is exact. A single source of 8 items cut to 5 is not.
    for (const Lane &l : lanes) exact = exact || (l.items.size() == n && !l.truncated);
    bool uncertain = false;
    std::vector<Int> dims;
    std::vector<int64_t> ints;
    std::vector<IntTuple> members;
    for (size_t i = 0; i < n; ++i) {
      // Checked at each item although the lanes were already cut to the budget, because nested
      // generators in the filter or the element spend from the same counter during the loop.
      if (budget_ == 0) return open_result();
      --budget_;
      bind_all([&](size_t k) { return lanes[k].items[i]; });
      if (!c.ifs.empty()) {
        Decision d = condition(c.ifs[0]);
        if (d.error) return DslOutcome::invalid(std::move(*d.error));
        // Whether this item belongs to the result is not known, so neither is the result's length.
        // The walk goes on, because a later item may still prove the call invalid. For shapes the
        // possible member is kept, so that a common shape can still be found.
        if (d.truth == Truth::Unknown) {
          uncertain = true;
          if (shapes) members.push_back(uncertain_member(g.elt));
          continue;
        }
        if (d.truth == Truth::False) continue;
      }
      DslOutcome v = expr(g.elt);
      if (v.is_invalid()) return v;
      if (v.kind == DslOutcome::Kind::Gradual) {
        TORVANE_UNREACHABLE("validated generator element cannot return gradual");
      }
      switch (result) {
      case GeneratorResult::Dimensions: {
        // An element without a known number still occupies a position, so it becomes a gradual
        // dimension and the rank is kept. The Flags case below cannot do this: a sequence holds
        // numbers, so one unknown element makes the whole result unknown.
        std::optional<Int> d = v.value.is(K::GradualInt) ? std::nullopt : as_dimension(v.value);
        dims.push_back(d ? std::move(*d) : Int::gradual());
        break;
      }
      case GeneratorResult::Flags:
        if (v.value.is(K::FlagInt)) {
          ints.push_back(v.value.number);
        } else if (v.value.is(K::Dimension) && literal_of(*v.value.dim)) {
          ints.push_back(*literal_of(*v.value.dim));
        } else {
          uncertain = true;
        }
        break;
      case GeneratorResult::Shapes:
        members.push_back(v.value.is(K::IntTuple) ? std::move(*v.value.shape)
                                                  : IntTuple::gradual());
        break;
      }
    }
    if (uncertain) {
      if (!shapes) return DslOutcome::unknown();
      // The length is lost but the members may still agree. If each possible member is (2, 3), the
      // result is a list of unknown length holding (2, 3). When the walk was cut short, unseen
      // members might differ, so the representative is gradual.
      return DslOutcome::of(
          DslValue::uncertain_int_tuples(exact ? common_member(members) : IntTuple::gradual()));
    }
    // The listed items were walked and raised no error, but the source has more of them. The
    // collected part must not be returned as if it were the complete result.
    if (!exact) return open_result();
    switch (result) {
    case GeneratorResult::Dimensions:
      return DslOutcome::of(DslValue::dimension_tuple(std::move(dims)));
    case GeneratorResult::Flags:
      return DslOutcome::of(DslValue::flag_sequence(std::move(ints)));
    case GeneratorResult::Shapes:
      break;
    }
    return DslOutcome::of(DslValue::known_int_tuples(std::move(members)));
  }

  // ---- Conditions.

  Decision condition(const py::Expr &e) {
    switch (e.kind()) {
    case py::ExprKind::BooleanLiteral:
      return Decision::of(e.as<py::ExprBooleanLiteral>().value);
    case py::ExprKind::Name: {
      const DslValue *v = lookup(e.as<py::ExprName>().id);
      if (v != nullptr && v->is(K::FlagBool)) return Decision::of(v->flag);
      // An optional boolean that is `None` does not hold.
      if (v != nullptr && v->is(K::FlagNone)) return Decision::of(false);
      return Decision::unknown();
    }
    case py::ExprKind::UnaryOp: {
      // Flips a definite answer and leaves Unknown as it is. The error fields travel along
      // unchanged, so a failure under `not` is still a failure.
      Decision d = condition(e.as<py::ExprUnaryOp>().operand);
      if (d.truth == Truth::True)
        d.truth = Truth::False;
      else if (d.truth == Truth::False)
        d.truth = Truth::True;
      return d;
    }
    case py::ExprKind::BoolOp: {
      const auto &b = e.as<py::ExprBoolOp>();
      const bool is_and = b.op == py::BoolOp::And;
      bool undecided = false;
      bool dropped = false;
      for (const py::Expr &v : b.values) {
        Decision d = condition(v);
        if (d.error) {
          // An error after an undecided operand might not have run.
          if (undecided || dropped) return Decision::unknown_with_error();
          return d;
        }
        if (d.truth == Truth::Unknown) {
          undecided = true;
          dropped = dropped || d.dropped_error;
          continue;
        }
        // True when this operand settles the operator: False for `and`, True for `or`. An earlier
        // plain Unknown does not matter then, so `u and False` is False. If an earlier operand had
        // dropped an error, running it might have failed, and the whole stays unknown.
        if ((d.truth == Truth::False) == is_and) {
          return dropped ? Decision::unknown_with_error() : d;
        }
      }
      if (dropped) return Decision::unknown_with_error();
      if (undecided) return Decision::unknown();
      return Decision::of(is_and);
    }
    case py::ExprKind::Compare:
      return compare(e.as<py::ExprCompare>());
    case py::ExprKind::Call:
      return predicate(e.as<py::ExprCall>());
    default:
      TORVANE_UNREACHABLE("validated type-level DSL condition has a supported form");
    }
  }

  Decision predicate(const py::ExprCall &c) {
    const TypeShapeDslCallTarget *t = calls_.find(c.range);
    TORVANE_CHECK(t != nullptr && !t->is_helper, "validated condition call is an intrinsic");
    const py::Expr &arg = c.arguments.args[0];
    if (t->intrinsic == TypeShapeDslIntrinsic::Any) {
      return any(arg.as<py::ExprGenerator>());
    }
    DslOutcome v = expr(arg);
    // A failed argument becomes a decision with its error set, so that the enclosing `and`, `or`
    // or `if` can judge whether it would have been reached.
    if (v.is_invalid()) return Decision{Truth::Unknown, std::move(v.error)};
    switch (v.value.kind) {
    case K::Unknown:
      return Decision::unknown();
    case K::FlagNone:
      return Decision::of(false);
    case K::FlagInt:
      return Decision::of(true);
    case K::GradualInt:
      // An unstated integer is certainly an integer, so IsIntValue holds, but it has no literal
      // value, so another predicate does not. A symbolic dimension N is treated the same way just
      // below, while a dimension known to be 4 passes both.
      return t->intrinsic == TypeShapeDslIntrinsic::IsIntValue ? Decision::of(true)
                                                               : Decision::of(false);
    case K::Dimension:
      if (t->intrinsic == TypeShapeDslIntrinsic::IsIntValue) return Decision::of(true);
      return Decision::of(literal_of(*v.value.dim).has_value());
    default:
      return Decision::of(false);
    }
  }

  // `any(<generator>)`: true at the first item whose element holds; undecided items, and
  // errors after them, leave it open.
  Decision any(const py::ExprGenerator &g) {
    std::vector<Lane> lanes;
    std::vector<const py::ExprName *> targets;
    if (std::optional<DslOutcome> bad = lanes_of(g, lanes, targets)) {
      return Decision{Truth::Unknown, std::move(bad->error)};
    }
    const py::Comprehension &c = g.generators[0];
    // A source that cannot be listed leaves the answer open, and its representative is not tried:
    // one value standing for the items cannot show that an actual item makes the test true.
    if (std::any_of(lanes.begin(), lanes.end(), [](const Lane &l) { return l.uncertain; })) {
      return Decision::unknown();
    }
    size_t n = std::numeric_limits<size_t>::max();
    for (const Lane &l : lanes) n = std::min(n, l.items.size());
    bool complete = false;
    // False may be answered just when each item was seen, so this asks whether some lane truly
    // ends at `n`, by the same rule as `exact` in `generator`. A True found early needs no such
    // proof.
    for (const Lane &l : lanes) complete = complete || (l.items.size() == n && !l.truncated);
    const size_t mark = frame_.size();
    struct Unbind {
      std::vector<std::pair<Name, DslValue>> &frame;
      size_t mark;
      ~Unbind() { frame.resize(mark); }
    } unbind{frame_, mark};
    bool undecided = false;
    bool dropped = false;
    // Python stops at the first true item. If an earlier item was undecided it might have been the
    // true one, and this failure would never have happened, so the error is dropped and noted.
    // With no such item before it, the failure is certain.
    auto failed = [&](Decision d) {
      if (undecided || dropped) return Decision::unknown_with_error();
      return d;
    };
    for (size_t i = 0; i < n; ++i) {
      if (budget_ == 0) return dropped ? Decision::unknown_with_error() : Decision::unknown();
      --budget_;
      frame_.resize(mark);
      for (size_t k = 0; k < targets.size(); ++k) {
        frame_.emplace_back(targets[k]->id, lanes[k].items[i]);
      }
      if (!c.ifs.empty()) {
        Decision f = condition(c.ifs[0]);
        if (f.error) return failed(std::move(f));
        if (f.truth == Truth::False) continue;
        if (f.truth == Truth::Unknown) {
          if (f.dropped_error) {
            dropped = true;
          } else {
            // The element only tells whether this item could fail.
            Decision e = condition(g.elt);
            dropped = dropped || e.error.has_value() || e.dropped_error;
          }
          undecided = true;
          continue;
        }
      }
      Decision e = condition(g.elt);
      if (e.error) return failed(std::move(e));
      // A true item decides the result even after undecided ones, because they could at most have
      // made it true sooner. That reasoning breaks if one of them might have failed, hence the
      // test of `dropped`.
      if (e.truth == Truth::True) return dropped ? Decision::unknown_with_error() : e;
      if (e.truth == Truth::Unknown) {
        undecided = true;
        dropped = dropped || e.dropped_error;
      }
    }
    if (dropped) return Decision::unknown_with_error();
    if (undecided || !complete) return Decision::unknown();
    return Decision::of(false);
  }

  // Applies an equality or ordering operator to two known numbers. Other operators, such as
  // membership, have no meaning here and give none, which `truth` turns into Unknown.
  static std::optional<bool> ordered(py::CmpOp op, int64_t a, int64_t b) {
    switch (op) {
    case py::CmpOp::Eq:
      return a == b;
    case py::CmpOp::NotEq:
      return a != b;
    case py::CmpOp::Lt:
      return a < b;
    case py::CmpOp::LtE:
      return a <= b;
    case py::CmpOp::Gt:
      return a > b;
    case py::CmpOp::GtE:
      return a >= b;
    default:
      return std::nullopt;
    }
  }

  // A name compared with itself is decided by the operator alone, whatever the name holds (an
  // unknown value included): every value equals itself and is not below itself.
  static std::optional<Decision> self_comparison(const py::ExprCompare &c) {
    if (c.ops.size() != 1) return std::nullopt;
    const auto *l = c.left.dyn<py::ExprName>();
    const auto *r = c.comparators[0].dyn<py::ExprName>();
    // Two different names do not qualify even if they hold the same value; those go through the
    // normal comparison. A chain of comparisons is left to it as well.
    if (l == nullptr || r == nullptr || l->id != r->id) return std::nullopt;
    switch (c.ops[0]) {
    case py::CmpOp::Eq:
    case py::CmpOp::LtE:
    case py::CmpOp::GtE:
      return Decision::of(true);
    case py::CmpOp::NotEq:
    case py::CmpOp::Lt:
    case py::CmpOp::Gt:
      return Decision::of(false);
    default:
      return std::nullopt;
    }
  }

  // `len(x) == n` with a literal n: decided by the rank bounds a shape carries even when its
  // length is not one number, and never true for a negative n.
  std::optional<Decision> length_equality(const py::ExprCompare &c) {
    if (c.ops.size() != 1 || c.ops[0] != py::CmpOp::Eq) return std::nullopt;
    const std::optional<int64_t> n = integer_literal(c.comparators[0]);
    const auto *call = c.left.dyn<py::ExprCall>();
    if (!n || call == nullptr || call->arguments.args.size() != 1 ||
        !call->arguments.keywords.empty()) {
      return std::nullopt;
    }
    const TypeShapeDslCallTarget *t = calls_.find(call->range);
    if (t == nullptr || t->is_helper || t->intrinsic != TypeShapeDslIntrinsic::Len) {
      return std::nullopt;
    }
    // No length is negative, so the answer is fixed before the argument is evaluated, and an
    // argument that would fail is not reported in this case.
    if (*n < 0) return Decision::of(false);
    DslOutcome a = expr(call->arguments.args[0]);
    if (a.is_invalid()) return Decision{Truth::Unknown, std::move(a.error)};
    const DslValue &v = a.value;
    if (v.is(K::IntTuple) && v.shape->kind() == IntTuple::Kind::Unpacked) {
      // The prefix and suffix give the least possible rank. For (A, B, *M, C) it is 3, so a
      // comparison with 2 is false, while 3 or more stays open because M may be empty or hold any
      // number of dimensions.
      const size_t fixed = v.shape->prefix().size() + v.shape->suffix().size();
      if (static_cast<uint64_t>(*n) < fixed) return Decision::of(false);
      return Decision::unknown();
    }
    std::optional<int64_t> length;
    if (v.is(K::IntTuple) && v.shape->kind() == IntTuple::Kind::Concrete) {
      length = static_cast<int64_t>(v.shape->dims().size());
    } else if (v.is(K::IntTuples) && !v.uncertain) {
      length = static_cast<int64_t>(v.shapes.size());
    } else if (v.is(K::FlagSequence)) {
      length = v.sequence_length();
    }
    if (!length) return Decision::unknown();
    return Decision::of(*length == *n);
  }

  // Walks a chain such as a < b < c pair by pair, reusing the right value of one pair as the left
  // of the next, so each operand is evaluated once. The two shortcuts go first because they can
  // decide cases in which the evaluated values are unknown.
  Decision compare(const py::ExprCompare &c) {
    if (std::optional<Decision> d = length_equality(c)) return std::move(*d);
    if (std::optional<Decision> d = self_comparison(c)) return std::move(*d);
    DslOutcome left = expr(c.left);
    if (left.is_invalid()) return Decision{Truth::Unknown, std::move(left.error)};
    bool undecided = false;
    for (size_t k = 0; k < c.ops.size(); ++k) {
      DslOutcome right = expr(c.comparators[k]);
      if (right.is_invalid()) return Decision{Truth::Unknown, std::move(right.error)};
      Truth t = compare_one(c.ops[k], left.value, right.value);
      // One false pair makes the chain false even if an earlier pair was undecided, and the
      // operands after it are not evaluated.
      if (t == Truth::False) return Decision::of(false);
      if (t == Truth::Unknown) undecided = true;
      left = std::move(right);
    }
    return undecided ? Decision::unknown() : Decision::of(true);
  }

  static Truth truth(std::optional<bool> b) {
    if (!b) return Truth::Unknown;
    return *b ? Truth::True : Truth::False;
  }

  static Truth compare_one(py::CmpOp op, const DslValue &l, const DslValue &r) {
    if (op == py::CmpOp::Is || op == py::CmpOp::IsNot) {
      // Identity tests ask whether the left value is `None`; the right value is not read. An
      // integer whose number is not known is still known not to be `None`, so just a fully unknown
      // value leaves the test open.
      if (l.is(K::Unknown)) return Truth::Unknown;
      const bool none = l.is(K::FlagNone);
      return truth(op == py::CmpOp::Is ? none : !none);
    }
    if (op == py::CmpOp::In || op == py::CmpOp::NotIn) {
      if (!l.is(K::FlagInt) || !r.is(K::FlagSequence)) return Truth::Unknown;
      const bool found = r.sequence_contains(l.number);
      return truth(op == py::CmpOp::In ? found : !found);
    }
    if (l.is(K::Unknown) || r.is(K::Unknown)) return Truth::Unknown;
    const bool eq = op == py::CmpOp::Eq;
    const bool ne = op == py::CmpOp::NotEq;
    if (l.is(K::FlagString) && r.is(K::FlagString)) {
      // The trailing comparison with `eq` serves both operators. For equal texts it gives true
      // under `==` and false under `!=`, because `eq` is false in the second case. The boolean and
      // `None` branches use the same form.
      if (eq || ne) return truth((l.text == r.text) == eq);
      return Truth::Unknown;
    }
    if (l.is(K::FlagBool) && r.is(K::FlagBool)) {
      if (eq || ne) return truth((l.flag == r.flag) == eq);
      return Truth::Unknown;
    }
    if (l.is(K::FlagNone) || r.is(K::FlagNone)) {
      // Exactly one `None` makes `==` false and `!=` true whatever the other known value is. An
      // ordering against `None` stays unknown.
      if (eq || ne) return truth((l.is(K::FlagNone) && r.is(K::FlagNone)) == eq);
      return Truth::Unknown;
    }
    std::optional<Int> a = as_dimension(l);
    std::optional<Int> b = as_dimension(r);
    if (!a || !b) return Truth::Unknown;
    std::optional<int64_t> la = literal_of(*a);
    std::optional<int64_t> lb = literal_of(*b);
    // With both numbers known the comparison is exact. A plain integer and a dimension can meet
    // here, since `as_dimension` brings them to one form.
    if (la && lb) return truth(ordered(op, *la, *lb));
    if (!a->is_gradual_leaf() && !b->is_gradual_leaf() && canonical(*a) == canonical(*b)) {
      // The same symbolic dimension on both sides; different ones may still be equal.
      return truth(ordered(op, 0, 0));
    }
    return Truth::Unknown;
  }
};

// A type read as a shape: a shape type, or a tuple carrier of dimensions.
std::optional<IntTuple> shape_of(const Type &t) {
  if (const IntTuple *s = t.get_if<TypeKind::IntTuple>()) return shape_ops::normalize(*s);
  return shape_ops::from_shape_arg_or_tuple_carrier(t);
}

// Finds one shape that can stand for each shape in the list. They must be equal as a whole: (2, 3)
// and (2, 4) give the gradual shape, not a partly known one. An empty list says nothing about its
// members and also gives the gradual shape.
IntTuple common_member(const std::vector<IntTuple> &shapes) {
  if (shapes.empty()) return IntTuple::gradual();
  for (const IntTuple &s : shapes) {
    if (!(s == shapes[0])) return IntTuple::gradual();
  }
  return shapes[0];
}

// Reads a tuple of shapes, or a union of such tuples, as a list of shapes. One element or union
// member that is no shape makes the whole reading fail, because a partial list would have the
// wrong length or the wrong members.
std::optional<DslValue> int_tuples_of(const Type &t) {
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    std::vector<DslValue> members;
    for (const Type &m : u->members) {
      std::optional<DslValue> v = int_tuples_of(m);
      if (!v) return std::nullopt;
      members.push_back(std::move(*v));
    }
    bool all_equal = true;
    for (const DslValue &m : members) {
      all_equal = all_equal && m.uncertain == members[0].uncertain &&
                  m.shapes == members[0].shapes && (!m.uncertain || *m.shape == *members[0].shape);
    }
    // When the alternatives agree, the value stays as definite as they are, its length included.
    // If one tuple holds (2, 3) once and another holds it twice, the lengths differ, so the result
    // is an uncertain list whose member is still (2, 3).
    if (all_equal && !members.empty()) return members[0];
    std::vector<IntTuple> all;
    for (DslValue &m : members) {
      if (m.uncertain) {
        all.push_back(*m.shape);
      } else {
        all.insert(all.end(), m.shapes.begin(), m.shapes.end());
      }
    }
    return DslValue::uncertain_int_tuples(common_member(all));
  }
  const Tuple *tup = t.get_if<TypeKind::Tuple>();
  if (tup == nullptr) return std::nullopt;
  auto read = [](std::span<const Type> types, std::vector<IntTuple> &out) {
    for (const Type &e : types) {
      std::optional<IntTuple> s = shape_of(e);
      if (!s) return false;
      out.push_back(std::move(*s));
    }
    return true;
  };
  switch (tup->kind()) {
  case Tuple::Kind::Concrete: {
    std::vector<IntTuple> out;
    if (!read(tup->elements(), out)) return std::nullopt;
    return DslValue::known_int_tuples(std::move(out));
  }
  case Tuple::Kind::Unbounded: {
    std::optional<IntTuple> s = shape_of(tup->element());
    if (!s) return std::nullopt;
    return DslValue::uncertain_int_tuples(std::move(*s));
  }
  case Tuple::Kind::Unpacked: {
    std::vector<IntTuple> prefix, suffix;
    if (!read(tup->prefix(), prefix) || !read(tup->suffix(), suffix)) return std::nullopt;
    std::optional<DslValue> middle = int_tuples_of(tup->middle());
    if (!middle) return std::nullopt;
    // A middle of known length is spliced between prefix and suffix, and the result is an ordinary
    // known list. Otherwise the middle's representative joins the listed shapes, and one common
    // shape has to stand for all of them.
    if (!middle->uncertain) {
      prefix.insert(prefix.end(), middle->shapes.begin(), middle->shapes.end());
      prefix.insert(prefix.end(), suffix.begin(), suffix.end());
      return DslValue::known_int_tuples(std::move(prefix));
    }
    prefix.push_back(*middle->shape);
    prefix.insert(prefix.end(), suffix.begin(), suffix.end());
    return DslValue::uncertain_int_tuples(common_member(prefix));
  }
  }
  return std::nullopt;
}

DslValue dimension_value(const Type &t) {
  std::optional<Int> d = shape_ops::int_from_type(t);
  if (!d) return DslValue::unknown();
  return DslValue::dimension(canonical(std::move(*d)));
}

DslValue flag_value(const Type &arg, const FlagDomain &domain) {
  const Type *t = &arg;
  if (t->is(TypeKind::Type)) t = &t->wrapped();
  // A type outside the declared domain becomes unknown before it is read. The readers above treat
  // some kinds as broken invariants, so a value of the wrong kind must not get through to them.
  if (!flag_domain_accepts(domain, *t)) return DslValue::unknown();
  if (const Literal *lit = t->get_if<TypeKind::Literal>()) {
    const Lit &l = lit->value;
    if (l.is_str()) return DslValue::flag_string(std::string(l.as_str()));
    if (l.is_bool()) return DslValue::flag_bool(l.as_bool());
    if (l.is_int()) {
      if (std::optional<int64_t> v = l.as_int().as_i64()) return DslValue::flag_int(*v);
    }
    return DslValue::unknown();
  }
  if (t->is_none()) return DslValue::flag_none();
  if (const ClassType *ct = t->get_if<TypeKind::ClassType>()) {
    // The class `int` itself says that there is an integer but not which one. That is more than
    // unknown: it can index a shape and passes the IsIntValue test.
    if (ct->has_known_class(KnownClass::Builtins_int)) return DslValue::gradual_int();
    return DslValue::unknown();
  }
  if (const Int *d = t->get_if<TypeKind::Int>()) {
    if (d->kind() == Int::Kind::Literal) return DslValue::flag_int(d->literal_value());
    return DslValue::unknown();
  }
  if (const Tuple *tup = t->get_if<TypeKind::Tuple>(); tup != nullptr && tup->is_concrete()) {
    std::vector<int64_t> items;
    for (const Type &e : tup->elements()) {
      const Literal *el = e.get_if<TypeKind::Literal>();
      // The sequence is useful just as a whole, since length, membership and position depend on
      // each item. One element that is not a literal integer of 64 bits makes it unknown.
      if (el == nullptr || !el->value.is_int()) return DslValue::unknown();
      std::optional<int64_t> v = el->value.as_int().as_i64();
      if (!v) return DslValue::unknown();
      items.push_back(*v);
    }
    return DslValue::flag_sequence(std::move(items));
  }
  return DslValue::unknown();
}

Type dimension_type(const Int &d) {
  std::optional<Type> c = shape_ops::canonicalize_checked(Int(d).to_type());
  // Canonicalization can fail to produce a dimension. The result is then a gradual dimension, so a
  // caller still gets a valid dimension type.
  if (!c) return gradual_int_dimension_type();
  return std::move(*c);
}

} // namespace

// Turns an argument type into a value according to the domain its parameter declares. A type that
// does not fit gives an unknown value and not an error; the evaluation then decides whether that
// matters, since a branch may never use the argument.
DslValue dsl_value_from_type(const Type &t, const TypeShapeDslInputDomain &d) {
  switch (d.kind) {
  case TypeShapeDslInputDomain::Kind::OptionalInt:
    if (t.is_none()) return DslValue::flag_none();
    return dimension_value(t);
  case TypeShapeDslInputDomain::Kind::Flag:
    return flag_value(t, d.flag);
  case TypeShapeDslInputDomain::Kind::NamedInts: {
    const NamedInts *named = t.get_if<TypeKind::NamedInts>();
    if (named == nullptr) return DslValue::unknown();
    shapes::EinopsAxisLengths lengths;
    for (const NamedInt &e : named->entries()) {
      // A required name has a length to compute with. An optional one may be absent, so just its
      // name is recorded, and `open` passes on whether further names are possible.
      if (e.required) {
        lengths.lengths.emplace(std::string(e.name.view()), e.value);
      } else {
        lengths.optional.emplace(e.name.view());
      }
    }
    lengths.open = named->open();
    return DslValue::named_ints(std::move(lengths));
  }
  case TypeShapeDslInputDomain::Kind::Value:
    break;
  }
  switch (d.value) {
  case TypeShapeDslDomain::Int:
    return dimension_value(t);
  case TypeShapeDslDomain::IntTuple:
    if (std::optional<IntTuple> s = shape_of(t)) return DslValue::int_tuple(std::move(*s));
    return DslValue::unknown();
  case TypeShapeDslDomain::IntTuples:
    return int_tuples_of(t).value_or(DslValue::unknown());
  }
  return DslValue::unknown();
}

// Runs one node of the program with values already made. The budget is the caller's and is reduced
// in place, so several evaluations can share one allowance.
DslOutcome evaluate_lowered(const ResolvedTypeShapeDslProgram &program, uint32_t node,
                            std::vector<DslValue> args, uint64_t &budget) {
  return Run(program, node, budget).function(std::move(args));
}

Type type_level_dsl_fallback(const TypeLevelDslCall &call) {
  if (call.function.kind() == TypeLevelDslFunction::Kind::MapIntTuples) {
    return shapes::map_int_tuples_fallback(call.function.map());
  }
  return type_level_dsl_gradual_result(call);
}

namespace {

// The call checker tells a failed evaluation from an index error by the error's form: a failed
// call travels in the text-only form that is not a plain message.
ShapeError evaluation_error(ShapeError e) {
  if (e.kind() == ShapeError::Kind::Message) return ShapeError::invalid_index(e.message_text());
  return e;
}

// `index_shape(shape, index)`: the index applied to the shape; an unreadable shape gives the
// call's fallback.
std::variant<Type, ShapeError> evaluate_index_shape(const TypeLevelDslCall &call) {
  TORVANE_CHECK(call.args.size() == 2,
                "internal error: entered unreachable code: native index_shape calls are "
                "constructed with two arguments");
  std::optional<IntTuple> shape = shape_of(call.args[0]);
  if (!shape) return type_level_dsl_fallback(call);
  shapes::ShapeResult<IntTuple> r = shapes::index_shape_from_type(*shape, call.args[1]);
  // A failed index is an error of the call, unlike a shape that cannot be read, which was answered
  // with the fallback above.
  if (auto *e = std::get_if<ShapeError>(&r)) return evaluation_error(std::move(*e));
  return shape_ops::normalize(std::get<IntTuple>(r)).to_type();
}

} // namespace

std::variant<Type, ShapeError> evaluate_type_level_dsl_call(const TypeLevelDslCall &call) {
  switch (call.function.kind()) {
  case TypeLevelDslFunction::Kind::IndexShape:
    return evaluate_index_shape(call);
  case TypeLevelDslFunction::Kind::MapIntTuples: {
    const MapIntTuples &m = call.function.map();
    if (m.interpretation == MapIntTuples::Interpretation::ParameterPattern) {
      // With this interpretation there is no actual source to walk, so the result is a tuple of
      // any length holding the mapped member.
      return unbounded_tuple(m.mapped_member);
    }
    shapes::ShapeResult<Type> r = shapes::map_int_tuples_evaluate_source(m, m.source);
    if (auto *e = std::get_if<ShapeError>(&r)) return std::move(*e);
    return std::get<Type>(std::move(r));
  }
  case TypeLevelDslFunction::Kind::UserDefined:
    break;
  }
  const ResolvedTypeShapeDslProgram &program = *call.function.resolved()->program;
  // Node 0 is the function the call names; helpers are further nodes reached through their
  // targets. The domains of this node say how each argument type is read, so the counts have to
  // match before the loop indexes them.
  const ResolvedTypeShapeDslNode &root = program.nodes.at(0);
  TORVANE_CHECK(call.args.size() == root.parameter_domains.size(),
                "type-level DSL values must align with validated parameters");
  std::vector<DslValue> values;
  values.reserve(call.args.size());
  for (size_t i = 0; i < call.args.size(); ++i) {
    values.push_back(dsl_value_from_type(call.args[i], root.parameter_domains[i]));
  }
  // Each call from outside starts with a full budget, and the helpers it runs share it. Running
  // out is no error: the generator concerned gives an open result and the evaluation goes on with
  // that.
  uint64_t budget = kDslEvaluationBudget;
  DslOutcome out = evaluate_lowered(program, 0, std::move(values), budget);
  switch (out.kind) {
  case DslOutcome::Kind::Invalid:
    return evaluation_error(std::move(*out.error));
  case DslOutcome::Kind::Gradual:
    return type_level_dsl_fallback(call);
  case DslOutcome::Kind::Value:
    break;
  }
  DslValue &v = out.value;
  switch (v.kind) {
  case K::Unknown:
    return type_level_dsl_fallback(call);
  case K::GradualInt:
    return gradual_int_dimension_type();
  case K::FlagInt:
    // An integer computed as a plain value and returned as a dimension.
    return dimension_type(Int::literal(v.number));
  case K::Dimension:
    return dimension_type(*v.dim);
  case K::IntTuple:
    return shape_ops::normalize(*v.shape).to_type();
  case K::IntTuples: {
    // A list of unknown length becomes a tuple of any length with the representative as its
    // element. A known list becomes a tuple with exactly one element for each shape, so an empty
    // one is the empty tuple.
    if (v.uncertain) return unbounded_tuple(shape_ops::normalize(*v.shape).to_type());
    std::vector<Type> elts;
    for (const IntTuple &s : v.shapes) elts.push_back(shape_ops::normalize(s).to_type());
    return Tuple::concrete(std::move(elts)).to_type();
  }
  default:
    // A Flag value (`None`, a string) reached a return through a value joined from a
    // parameter and a literal: its dimension is not known.
    return type_level_dsl_fallback(call);
  }
}

// Brings an argument to one standard form for its domain, in place, so that arguments that mean
// the same value compare equal. It recurses through unions and through the middle of unpacked
// shapes and tuples. A type that does not have the form its domain expects is left unchanged.
void normalize_value_argument(Type &arg, TypeShapeDslDomain domain) {
  if (arg.is(TypeKind::Union)) {
    Union *u = &arg.get_mut<TypeKind::Union>();
    for (Type &m : u->members) normalize_value_argument(m, domain);
    // Normalizing can make members equal that were different before. `std::unique` removes just
    // neighbouring duplicates, so the members are sorted first, which also gives the union an
    // order that does not depend on how it was written.
    std::sort(u->members.begin(), u->members.end(),
              [](const Type &a, const Type &b) { return compare(a, b) < 0; });
    u->members.erase(std::unique(u->members.begin(), u->members.end()), u->members.end());
    if (u->members.size() == 1) {
      // The member lives inside the union that `arg` holds, so it is moved to a local before `arg`
      // is overwritten. Assigning it directly would replace the storage it is being read from.
      Type only = std::move(u->members[0]);
      arg = std::move(only);
    }
    return;
  }
  // A type variable still present here has no solution, so it becomes the least specific value of
  // its domain: some integer, a shape of any rank, or a list of any length of such shapes.
  if (arg.is(TypeKind::Var)) {
    switch (domain) {
    case TypeShapeDslDomain::Int:
      arg = gradual_int_dimension_type();
      return;
    case TypeShapeDslDomain::IntTuple:
      arg = IntTuple::gradual().to_type();
      return;
    case TypeShapeDslDomain::IntTuples:
      arg = unbounded_tuple(IntTuple::gradual().to_type());
      return;
    }
  }
  switch (domain) {
  case TypeShapeDslDomain::Int:
    if (arg.is(TypeKind::Int)) {
      // The dimensions a dimension is made of first (an unsolved one is any integer).
      arg.get_mut<TypeKind::Int>().recurse_mut(
          [](Type &inner) { normalize_value_argument(inner, TypeShapeDslDomain::Int); });
      std::optional<Type> c = shape_ops::canonicalize_checked(arg);
      arg = c ? std::move(*c) : gradual_int_dimension_type();
    }
    return;
  case TypeShapeDslDomain::IntTuple:
    if (const IntTuple *s = arg.get_if<TypeKind::IntTuple>()) {
      if (s->kind() != IntTuple::Kind::Unpacked) {
        arg = shape_ops::normalize(*s).to_type();
        return;
      }
      // The middle is a shape value of its own; rebuilding flattens one that became concrete.
      Type middle = s->middle();
      normalize_value_argument(middle, TypeShapeDslDomain::IntTuple);
      arg = shape_ops::unpacked(s->prefix(), std::move(middle), s->suffix()).to_type();
    }
    return;
  case TypeShapeDslDomain::IntTuples:
    if (arg.is(TypeKind::Tuple)) {
      Tuple &t = arg.get_mut<TypeKind::Tuple>();
      // Without an unpacked middle the elements can be normalized where they are, since their
      // number does not change. An unpacked tuple is rebuilt from copies of its three parts, as
      // its middle may become a tuple whose elements belong in the outer one.
      if (!t.is_unpacked()) {
        for (Type &e : t.all_mut()) normalize_value_argument(e, TypeShapeDslDomain::IntTuple);
        return;
      }
      // The listed shapes are shapes, the middle a list of shapes.
      std::vector<Type> prefix(t.prefix().begin(), t.prefix().end());
      std::vector<Type> suffix(t.suffix().begin(), t.suffix().end());
      Type middle = t.middle();
      for (Type &e : prefix) normalize_value_argument(e, TypeShapeDslDomain::IntTuple);
      for (Type &e : suffix) normalize_value_argument(e, TypeShapeDslDomain::IntTuple);
      normalize_value_argument(middle, TypeShapeDslDomain::IntTuples);
      arg = Tuple::unpacked(std::move(prefix), std::move(middle), std::move(suffix)).to_type();
    }
    return;
  }
}

void install_type_level_dsl_evaluator() {
  static std::once_flag once;
  // Repeated calls are harmless: the first one registers the three functions and later ones do
  // nothing, also when threads race.
  std::call_once(once, [] {
    set_type_level_dsl_evaluator(TypeLevelDslEvaluator{
        evaluate_type_level_dsl_call, type_level_dsl_fallback, normalize_value_argument});
  });
}

namespace {

// Pending calls may be built before any shape function is validated (a mapping over a type
// variable, `index_shape`): the evaluator is in place from the start.
[[maybe_unused]] const bool g_installed = (install_type_level_dsl_evaluator(), true);

} // namespace

} // namespace torvane::alt
