// File: lib/alt/call/call_answers_solver.h
//
// `CallAnswersSolver`: what the call machinery needs of the module's solving context and cannot
// compute itself: inferring an argument expression (with or without a contextual type, through
// an argument cache), iterating a type, viewing a type as a mapping, and reading names the
// module exports. The module's `AnswersSolver` implements it; tests implement it over
// hand-built types (testing/fake_call_solver.h).
//
// Everything else a call needs (solver variables, assignability, class facts) comes from the
// solver and the answers queries that this interface hands out.

#pragma once

#include "lib/error/collector.h"
#include "lib/solver/answers_queries.h"
#include "lib/solver/solver.h"
#include "python_parser/ast.h"
#include "types/all.h"
#include "types/function_ref.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {

// The replay cache of one argument expression during a construction; its layout belongs to
// expression inference.
class ArgumentCache;

// One result of iterating a type: a fixed list of element types, an unpacked-tuple form
// (prefix, middle, suffix), or a single element type.
struct IterationResult {
  enum class Kind : uint8_t { Fixed, Unpacked, Element };
  Kind kind = Kind::Element;
  std::vector<Type> fixed;  // Fixed
  std::vector<Type> prefix; // Unpacked
  Type middle;              // Unpacked; Element: the element type
  std::vector<Type> suffix; // Unpacked

  static IterationResult of_fixed(std::vector<Type> elts) {
    IterationResult r;
    r.kind = Kind::Fixed;
    r.fixed = std::move(elts);
    return r;
  }
  static IterationResult of_element(Type t) {
    IterationResult r;
    r.kind = Kind::Element;
    r.middle = std::move(t);
    return r;
  }
  static IterationResult of_unpacked(std::vector<Type> p, Type m, std::vector<Type> s) {
    IterationResult r;
    r.kind = Kind::Unpacked;
    r.prefix = std::move(p);
    r.middle = std::move(m);
    r.suffix = std::move(s);
    return r;
  }
};

class CallAnswersSolver {
public:
  virtual ~CallAnswersSolver() = default;

  virtual Solver &solver() = 0;
  virtual AnswersQueries &answers() = 0;
  // The module the call is in: fresh collectors are made for it.
  virtual const Module &module() = 0;
  // The module's `spec-compliant-overloads` and `legacy-overload-expansion` settings.
  virtual bool spec_compliant_overloads() = 0;
  virtual bool legacy_overload_expansion() = 0;
  // Whether the current frame keeps comprehensions as expressions for their contextual type.
  virtual bool preserves_contextual_comprehensions() = 0;

  // Infers an expression without a contextual type, through `cache` when given; errors into
  // `errors`.
  virtual Type expr_infer(const py::Expr &e, ArgumentCache *cache,
                          error::ErrorCollector &errors) = 0;
  // Infers an expression with `hint` as its contextual type, through `cache` when given:
  // inference errors go to `arg_errors`; a result not assignable to the hint is reported into
  // `call_errors` with the check context and the hint is the result then.
  virtual Type expr_with_hint(const py::Expr &e, ArgumentCache *cache, const Type &hint,
                              FunctionRef<error::TypeCheckContext()> context,
                              const CallContext &call_context, error::ErrorCollector &arg_errors,
                              error::ErrorCollector &call_errors) = 0;
  // The keys that narrowing knows to be present in the value of an expression (inferred
  // without a hint).
  virtual std::vector<std::string> narrowed_keys(const py::Expr &e, ArgumentCache *cache,
                                                 error::ErrorCollector &errors) = 0;

  // Iterating a value of type `t`; errors at `range`.
  virtual std::vector<IterationResult> iterate(const Type &t, py::TextRange range,
                                               error::ErrorCollector &errors) = 0;
  // The key and value types of a mapping type; none when `t` is no mapping.
  virtual std::optional<std::pair<Type, Type>> unwrap_mapping(const Type &t) = 0;
  // The type form that a bare identifier in a `TypeForm[...]` string argument stands for: the
  // name exported by the current module, else by `builtins`; none when neither has it or it
  // is no type form.
  virtual std::optional<Type> type_form_of_name(std::string_view name) = 0;
  // The literal types of an enum class's members in field order; none when the class is no
  // enum or derives from `enum.Flag`.
  virtual std::optional<std::vector<Type>> enum_member_literals(const ClassType &cls) = 0;
  // A class's own type parameters (precomputed, or read from the class's answers).
  virtual Arc<TParams> class_tparams(const ClassDef &cls) = 0;
  // Checks an argument against a `MapIntTuples` parameter pattern (`pattern`, the parameter's
  // type, see `is_map_int_tuples_parameter_pattern`): the argument is `expr` (inferred through
  // `cache`) or, when `expr` is null, a value of the type `known`. Inference errors go to
  // `arg_errors`, failed checks to `call_errors` with the check context; gives the argument's
  // type.
  virtual Type check_parameter_pattern(const Type &pattern, const py::Expr *expr,
                                       ArgumentCache *cache, const Type &known, py::TextRange range,
                                       FunctionRef<error::TypeCheckContext()> context,
                                       const CallContext &call_context,
                                       error::ErrorCollector &arg_errors,
                                       error::ErrorCollector &call_errors) = 0;
};

// Whether a parameter's type is a `MapIntTuples` mapping used as a parameter pattern: its
// arguments are checked by `CallAnswersSolver::check_parameter_pattern`.
inline bool is_map_int_tuples_parameter_pattern(const Type &t) {
  const auto *call = t.get_if<TypeKind::TypeLevelDslCall>();
  return call != nullptr && call->function.kind() == TypeLevelDslFunction::Kind::MapIntTuples &&
         call->function.map().interpretation == MapIntTuples::Interpretation::ParameterPattern;
}

} // namespace torvane
