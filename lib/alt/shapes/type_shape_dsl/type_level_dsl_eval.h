// The evaluator of the type-shape language: a pending call of a validated shape function is
// run on the values its argument types denote, and its outcome becomes a type again. The
// evaluator walks the function's own syntax tree; the validator has checked every form it
// meets, and the validated function's call table says what each call calls.
//
// Evaluation is three-valued: what the arguments leave open is an unknown value, an undecided
// test makes the function's result unknown, and an unknown result is the gradual value of the
// function's result domain. What the user got wrong at a call (an index out of bounds, an
// explicit `Invalid(...)` return) is an invalid outcome carrying a shape error.

#pragma once

#include "lib/alt/shapes/shape_einops.h"
#include "types/shapes/dimension.h"
#include "types/shapes/int_tuple.h"
#include "types/shapes/shape_dsl.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvane::alt {

// The value of a slot or an expression.
struct DslValue {
  enum class Kind : uint8_t {
    Unknown,
    GradualInt,
    Dimension,
    IntTuple,
    IntTuples,
    NamedInts,
    FlagInt,
    FlagBool,
    FlagString,
    FlagNone,
    FlagSequence,
    DimensionTuple,
  };
  Kind kind = Kind::Unknown;
  std::optional<Int> dim;        // Dimension
  std::optional<IntTuple> shape; // IntTuple; the member of an uncertain IntTuples
  std::vector<IntTuple> shapes;  // IntTuples, known form
  bool uncertain = false;        // IntTuples: a sequence of unknown length of `shape`
  int64_t number = 0;            // FlagInt
  bool flag = false;             // FlagBool
  std::string text;              // FlagString
  std::vector<int64_t> sequence; // FlagSequence, list form
  // FlagSequence, range form: the values of `range(start, stop, step)`, never listed.
  bool range_form = false;
  int64_t start = 0, stop = 0, step = 1;
  std::vector<Int> dims;             // DimensionTuple
  shapes::EinopsAxisLengths lengths; // NamedInts

  static DslValue unknown() { return DslValue{}; }
  static DslValue gradual_int() { return of(Kind::GradualInt); }
  static DslValue dimension(Int d);
  static DslValue int_tuple(IntTuple s);
  static DslValue known_int_tuples(std::vector<IntTuple> s);
  static DslValue uncertain_int_tuples(IntTuple member);
  static DslValue flag_int(int64_t n);
  static DslValue flag_bool(bool b);
  static DslValue flag_string(std::string s);
  static DslValue flag_none() { return of(Kind::FlagNone); }
  static DslValue flag_sequence(std::vector<int64_t> s);
  static DslValue flag_range(int64_t start, int64_t stop, int64_t step);

  // Flag sequences: the length (none when it does not fit), membership, and the first position
  // of a value (none when absent or not representable; `found` tells the two apart).
  std::optional<int64_t> sequence_length() const;
  bool sequence_contains(int64_t x) const;
  std::optional<int64_t> sequence_index(int64_t x, bool &found) const;
  static DslValue dimension_tuple(std::vector<Int> d);
  static DslValue named_ints(shapes::EinopsAxisLengths l);

  bool is(Kind k) const { return kind == k; }

private:
  static DslValue of(Kind k) {
    DslValue v;
    v.kind = k;
    return v;
  }
};

struct DslOutcome {
  enum class Kind : uint8_t { Value, Gradual, Invalid };
  Kind kind = Kind::Value;
  DslValue value;
  std::optional<ShapeError> error;

  static DslOutcome of(DslValue v) { return DslOutcome{Kind::Value, std::move(v), std::nullopt}; }
  static DslOutcome unknown() { return of(DslValue::unknown()); }
  static DslOutcome gradual() { return DslOutcome{Kind::Gradual, DslValue{}, std::nullopt}; }
  static DslOutcome invalid(ShapeError e) {
    return DslOutcome{Kind::Invalid, DslValue{}, std::move(e)};
  }
  static DslOutcome invalid(std::string message) {
    return invalid(ShapeError::message(std::move(message)));
  }
  bool is_invalid() const { return kind == Kind::Invalid; }
};

// The items one top-level evaluation may spend on generators, shared by its helper calls.
inline constexpr uint64_t kDslEvaluationBudget = 4096;

// Runs node `node` of `program` on `args` (one per parameter).
DslOutcome evaluate_lowered(const ResolvedTypeShapeDslProgram &program, uint32_t node,
                            std::vector<DslValue> args, uint64_t &budget);

// A slice `x[start:stop]` of a shape, as Python slices sequences; none when the result cannot
// be known (a bound that reaches into an unpacked middle, a shapeless shape).
std::optional<IntTuple> evaluate_int_tuple_slice(const IntTuple &x, std::optional<int64_t> start,
                                                 std::optional<int64_t> stop);

// The value an argument type denotes for a parameter of input domain `d`.
DslValue dsl_value_from_type(const Type &t, const TypeShapeDslInputDomain &d);

// A pending call evaluated now: its type, or the error that makes it invalid.
std::variant<Type, ShapeError> evaluate_type_level_dsl_call(const TypeLevelDslCall &call);
// The type a call stands for when its value cannot be known.
Type type_level_dsl_fallback(const TypeLevelDslCall &call);
// Rewrites a value argument into the form the evaluator reads (canonical dimensions,
// normalized shapes, unions without duplicates).
void normalize_value_argument(Type &arg, TypeShapeDslDomain domain);

// Installs this evaluator as the one the type model forces pending calls with.
void install_type_level_dsl_evaluator();

} // namespace torvane::alt
