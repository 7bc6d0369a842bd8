// File: lib/alt/shape_dsl_validate.cpp
//
// Validation of `@type_shape_dsl_function` declarations: the body is walked as a small
// language (single-name local assignments, `if`, `return`), the parameters and the result get
// their domains from their annotations, returned helper calls must go to other validated shape
// functions, and every `return` must produce the declared domain. A declaration that passes
// becomes a resolved shape function carried by its function kind.
//
// The walk knows the statements, `is None` tests and returns of names, helper calls, `gradual()`
// and `Invalid(...)`; the expression forms that compute new values (shape and dimension
// operations, generators, comparisons) are reported as not handled yet, and such a declaration
// keeps its ordinary kind.

#include "lib/alt/answers_solver.h"
#include "lib/solver/internal/shape_ops.h"
#include "types/dimkit_ops.h"
#include "types/shapes/shape_dsl.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace torvane::alt {

namespace {

// Turns one decorated declaration into a resolved call graph, or reports why it cannot and returns
// nothing. `validate_type_shape_dsl_declaration` runs `Validator` over the body twice: first with
// neutral parameter kinds, so that structural errors come before annotation errors, then with the
// kinds the annotations give. The walk threads a `Flow` through the statements and collects
// returns, helper calls and tests, keyed by parameter index, and these are checked against the
// domains only after it ends. The first `Stop` ends a walk, whereas the later checks collect
// several findings before giving up. Finally the helpers' programs are copied behind this
// function's own node and the size limits are applied.
constexpr std::string_view kPrefix = "`@type_shape_dsl_function` ";
// These three limits are inclusive, and their values are repeated as text in the failure messages
// of step 8, so a change here needs the same change there.
constexpr size_t kMaxDepth = 32;
constexpr size_t kMaxFunctions = 4096;
constexpr size_t kMaxEdges = 16384;

// Gives the domain text for the helper argument mismatch message, where both the domain held and
// the domain expected are shown.
std::string display_input_domain(const TypeShapeDslInputDomain &d) {
  switch (d.kind) {
  case TypeShapeDslInputDomain::Kind::Value:
    return std::string(debug_name(d.value));
  case TypeShapeDslInputDomain::Kind::OptionalInt:
    return "Int | None";
  case TypeShapeDslInputDomain::Kind::Flag:
    return fmt::format("Flag[{}]", display_string(d.flag));
  case TypeShapeDslInputDomain::Kind::NamedInts:
    return "NamedInts";
  }
  return "";
}

// Sets only `value` and leaves `kind` at its default, which the callers rely on being `Value`.
TypeShapeDslInputDomain value_domain(TypeShapeDslDomain d) {
  TypeShapeDslInputDomain out;
  out.value = d;
  return out;
}

// Accepts only a gradual `Int`, so `None` joined with a more specific dimension does not become
// `OptionalInt` in `input_domain`.
bool is_plain_dimension(const Type &t) {
  const Int *i = t.get_if<TypeKind::Int>();
  return i != nullptr && i->is_gradual_leaf();
}

// `NamedInts` is recognised in two forms: the known class itself, and a quantified type variable
// whose restriction is of the `NamedInts` kind.
bool is_named_ints(const Type &t) {
  if (const auto *ct = t.get_if<TypeKind::ClassType>()) {
    return ct->has_known_class(KnownClass::Dimkits_NamedInts);
  }
  if (const auto *q = t.get_if<TypeKind::Quantified>()) {
    return q->restriction.kind() == Restriction::Kind::Dimkit &&
           q->restriction.dimkit_restriction().kind == DimkitRestriction::Kind::NamedInts;
  }
  return false;
}

// The domain a parameter annotated with `t` takes, none when the type is not one.
std::optional<TypeShapeDslInputDomain> input_domain(const Type &t) {
  // The `Int | None` pair is tried before the Flag conversion at the end, and either member order
  // is accepted. A union of another size, or with another member, falls through to the later
  // tests.
  if (const Union *u = t.get_if<TypeKind::Union>(); u != nullptr && u->members.size() == 2) {
    const Type &a = u->members[0];
    const Type &b = u->members[1];
    if ((a.is_none() && is_plain_dimension(b)) || (b.is_none() && is_plain_dimension(a))) {
      TypeShapeDslInputDomain out;
      out.kind = TypeShapeDslInputDomain::Kind::OptionalInt;
      return out;
    }
  }
  if (is_named_ints(t)) {
    TypeShapeDslInputDomain out;
    out.kind = TypeShapeDslInputDomain::Kind::NamedInts;
    return out;
  }
  if (t.is(TypeKind::Int)) return value_domain(TypeShapeDslDomain::Int);
  if (t.is(TypeKind::IntTuple)) return value_domain(TypeShapeDslDomain::IntTuple);
  if (shape_ops::is_int_tuples_type(t)) return value_domain(TypeShapeDslDomain::IntTuples);
  // Flags come last, so a type that already matched a dimension, tuple or `NamedInts` form does
  // not become a Flag.
  if (std::optional<FlagDomain> f = flag_domain_from_type(t)) {
    TypeShapeDslInputDomain out;
    out.kind = TypeShapeDslInputDomain::Kind::Flag;
    out.flag = *f;
    return out;
  }
  return std::nullopt;
}

// What is known about `None` for one parameter at one point of a path. It is kept for parameters
// and not for locals: after `y = x`, the test `y is not None` narrows `x`.
enum class Narrowing : uint8_t { Unnarrowed, IsNone, NonNone };

// A parameter that feeds a value, with its narrowing copied at the moment of use, because the flow
// goes on changing afterwards.
struct Use {
  size_t parameter;
  Narrowing narrowing;
};

// What a name holds on one path.
struct StaticKind {
  enum class Kind : uint8_t {
    ParameterValue,
    IntTupleValue,
    IntTuplesValue,
    DerivedDimension,
    FlagValue
  };
  Kind kind = Kind::ParameterValue;
  std::vector<size_t> parameters; // ascending, no duplicates
  uint8_t literal_kinds = 0;      // FlagValue: the kinds its literals contribute
};

// The state of one path. `definitely`, `possibly` and `kinds` run in parallel and are indexed by
// slot: parameters take 0 to n-1 and locals follow in order of first assignment. They can be
// shorter than the validator's slot table until `normalize` is called, so call it before indexing
// by a local's slot.
struct Flow {
  std::vector<bool> definitely;
  std::vector<bool> possibly;
  std::vector<StaticKind> kinds;
  std::vector<Narrowing> narrowing; // one per parameter
  // Becomes false when a test contradicts what is already known, for example `x is not None` where
  // `x` is known to be `None`. `suite` then skips the statements altogether.
  bool reachable = true;
};

// One `return` met on a reachable path. Its domain is judged only in step 7, or in step 5 for
// helper calls, since the walk itself does not know the declared result.
struct Return {
  enum class Kind : uint8_t {
    DirectParameter,
    ParameterAlias,
    KnownDomain,
    Invalid,
    Gradual,
    HelperCall
  };
  Kind kind;
  py::TextRange statement;
  std::vector<Use> uses;
  TypeShapeDslDomain domain = TypeShapeDslDomain::Int; // KnownDomain, Gradual
  size_t helper = 0;                                   // HelperCall
};

struct HelperCall {
  // Points into the syntax tree, so the tree must outlive the validator that holds this record.
  const py::Expr *callee;
  // Per positional argument: the parameters its value comes from.
  std::vector<std::vector<Use>> arguments;
};

// An elementary test whose operand domains are checked once the parameters have theirs.
struct Condition {
  // `IsNone` needs an `Int | None` or Flag operand, `BoolSlot` a purely boolean Flag, and
  // `IsConcreteInt` an `Int` or `Int | None`. Step 6 applies these rules to each origin.
  enum class Kind : uint8_t { IsNone, BoolSlot, IsConcreteInt };
  Kind kind;
  py::TextRange range;
  std::vector<size_t> origins;
  bool negated = false; // IsNone: `is not None`
};

// The first thing that stops a walk: a definition error or a form not handled yet.
struct Stop {
  // Selects the way of reporting: true goes to `not_built_yet`, false becomes an invalid argument
  // error.
  bool not_built = false;
  std::string message;
  py::TextRange range;
};

class Validator {
public:
  Validator(const std::vector<Name> &params, const std::vector<StaticKind> &initial)
      : n_(params.size()) {
    // A parameter's position is its slot, so indices found by the walk can be used directly on the
    // caller's `names` and `domains`.
    for (size_t i = 0; i < n_; ++i) names_.emplace(params[i], i);
    declared_ = initial;
  }

  std::vector<Return> returns;
  std::vector<HelperCall> helper_calls;
  std::vector<Condition> conditions;
  std::optional<Stop> stop;

  // Parameters start as assigned on every path. The `possibly` bit is also what makes a later
  // assignment to a parameter fail.
  Flow initial_flow() const {
    Flow f;
    f.definitely.assign(n_, true);
    f.possibly.assign(n_, true);
    f.kinds = declared_;
    f.narrowing.assign(n_, Narrowing::Unnarrowed);
    return f;
  }

  // The flow leaving the statements, none when no way leaves them (or on a stop).
  std::optional<Flow> suite(const py::NodeList<py::Stmt> &body, size_t first, Flow flow) {
    // Statements on a contradictory path are not walked, so their returns and tests are neither
    // recorded nor checked.
    if (!flow.reachable) return std::nullopt;
    bool ended = false;
    for (size_t k = first; k < body.size(); ++k) {
      const py::Stmt &s = body[k];
      // `ended` is set by a `return` or by an `if` that no branch leaves. A further statement is
      // an error and not silently ignored.
      if (ended) return fail(s.range(), "statement is unreachable");
      if (const auto *a = s.dyn<py::StmtAssign>()) {
        if (a->targets.size() != 1 || !a->targets[0].is<py::ExprName>()) {
          return fail(s.range(), "body supports only `if` and `return`; local assignment "
                                 "requires exactly one bare name target");
        }
        if (!assign(*a, s.range(), flow)) return std::nullopt;
      } else if (const auto *i = s.dyn<py::StmtIf>()) {
        // `flow` is moved away here. When no flow comes back, `ended` guards against using it: the
        // next statement fails, and the end of the list returns none.
        std::optional<Flow> next = if_stmt(*i, s.range(), std::move(flow));
        if (stop) return std::nullopt;
        if (!next) {
          ended = true;
        } else {
          flow = std::move(*next);
        }
      } else if (const auto *r = s.dyn<py::StmtReturn>()) {
        if (!return_stmt(*r, s.range(), flow)) return std::nullopt;
        ended = true;
      } else {
        return fail(s.range(), "body supports only `if` and `return`, plus supported immutable "
                               "local assignments");
      }
    }
    if (ended) return std::nullopt;
    // Reached when control can run off the end of the list, including an empty one. For the
    // outermost body the caller turns this into "every control-flow path must return".
    return flow;
  }

private:
  size_t n_;
  // Shared by all paths of the walk, together with `declared_`. A local first assigned in one
  // branch therefore has a slot that flows copied earlier have not got yet.
  std::map<Name, size_t> names_;
  std::vector<StaticKind> declared_;

  // Keeps only the first stop. The `nullopt_t` result lets functions returning an optional write
  // `return fail(...)`, while those returning `bool` have to return false themselves.
  std::nullopt_t fail(py::TextRange range, std::string message) {
    if (!stop) stop = Stop{false, std::move(message), range};
    return std::nullopt;
  }
  std::nullopt_t not_built(py::TextRange range, std::string what) {
    if (!stop) stop = Stop{true, std::move(what), range};
    return std::nullopt;
  }

  // Grows a flow to the current slot table, marking the new locals as unassigned. With two
  // parameters and a local `a` first assigned in a sibling branch, the flow grows from 2 to 3
  // entries, and slot 2 gets false, false and the kind of `a` as a placeholder.
  void normalize(Flow &f) const {
    while (f.kinds.size() < declared_.size()) {
      f.definitely.push_back(false);
      f.possibly.push_back(false);
      f.kinds.push_back(declared_[f.kinds.size()]);
    }
  }

  // The slot of a name read as a value, none (with a stop) when it is not definitely assigned.
  std::optional<size_t> read(const py::ExprName &n, Flow &flow) {
    auto it = names_.find(n.id);
    if (it == names_.end()) return fail(n.range, "local value must be assigned before use");
    normalize(flow);
    if (!flow.definitely[it->second]) {
      return fail(n.range, "local value must be definitely assigned before use");
    }
    return it->second;
  }

  // Reads the narrowing at the point of use. After `y = x`, a test of `x` made later still counts
  // when `y` is returned.
  std::vector<Use> uses_of(const StaticKind &k, const Flow &flow) const {
    std::vector<Use> out;
    for (size_t p : k.parameters) out.push_back(Use{p, flow.narrowing[p]});
    return out;
  }

  bool assign(const py::StmtAssign &a, py::TextRange stmt_range, Flow &flow) {
    const auto &target = a.targets[0].as<py::ExprName>();
    // The value is examined before the target gets a slot, so `a = a` with a new `a` fails as a
    // use before assignment.
    std::optional<StaticKind> value = value_kind(a.value, flow);
    if (!value) return false;
    StaticKind kind = std::move(*value);
    size_t slot;
    if (auto it = names_.find(target.id); it != names_.end()) {
      slot = it->second;
      normalize(flow);
      // Tests `possibly` and not `definitely`, so a local assigned in only one continuing branch
      // cannot be assigned again after the `if`. The two branches of an `if`/`else` may both
      // assign it, since neither flow sees the other's assignment.
      if (flow.possibly[slot]) {
        fail(target.range, slot < n_
                               ? "type-level DSL parameters are immutable and cannot be assigned"
                               : "type-level DSL locals are immutable and cannot be reassigned");
        return false;
      }
    } else {
      slot = declared_.size();
      names_.emplace(target.id, slot);
      declared_.push_back(kind);
      normalize(flow);
    }
    flow.definitely[slot] = true;
    flow.possibly[slot] = true;
    flow.kinds[slot] = std::move(kind);
    (void)stmt_range;
    return true;
  }

  // Forms that are never local values of the language (calls are told apart by their callee).
  static bool never_a_local_value(const py::Expr &e) {
    if (const auto *num = e.dyn<py::ExprNumberLiteral>()) {
      return num->value.kind != py::NumberKind::Int;
    }
    if (const auto *u = e.dyn<py::ExprUnaryOp>()) {
      return u->op == py::UnaryOp::Not || u->op == py::UnaryOp::Invert;
    }
    return e.is<py::ExprAttribute>() || e.is<py::ExprList>() || e.is<py::ExprDict>() ||
           e.is<py::ExprSet>() || e.is<py::ExprListComp>() || e.is<py::ExprSetComp>() ||
           e.is<py::ExprDictComp>() || e.is<py::ExprGenerator>() || e.is<py::ExprLambda>() ||
           e.is<py::ExprCompare>() || e.is<py::ExprBoolOp>() || e.is<py::ExprFString>() ||
           e.is<py::ExprTString>() || e.is<py::ExprBytesLiteral>() ||
           e.is<py::ExprEllipsisLiteral>() || e.is<py::ExprStarred>() || e.is<py::ExprAwait>() ||
           e.is<py::ExprYield>() || e.is<py::ExprYieldFrom>() || e.is<py::ExprNamed>() ||
           e.is<py::ExprSlice>();
  }

  // Bits for `StaticKind::literal_kinds`, one for each literal type, so that `join` can combine
  // them with OR: an integer on one branch and `None` on the other give 0x01 | 0x04 = 0x05.
  static constexpr uint8_t kFlagInt = 0x01;
  static constexpr uint8_t kFlagNone = 0x04;
  static constexpr uint8_t kFlagBool = 0x08;
  static constexpr uint8_t kFlagString = 0x10;

  // A literal has no parameters behind it, so later checks of origins have nothing to look at.
  static StaticKind literal(uint8_t kind) {
    StaticKind k;
    k.kind = StaticKind::Kind::FlagValue;
    k.literal_kinds = kind;
    return k;
  }

  // The static kind a local assigned from `e` gets; none (with a stop) otherwise.
  std::optional<StaticKind> value_kind(const py::Expr &e, Flow &flow) {
    // Looks through one leading sign, so `-3` is an integer literal. Only the literal test uses
    // `number`; `-x` and `--3` match none of the forms below and end as computed values.
    const py::Expr *number = &e;
    if (const auto *u = e.dyn<py::ExprUnaryOp>();
        u != nullptr && (u->op == py::UnaryOp::UAdd || u->op == py::UnaryOp::USub)) {
      number = &u->operand;
    }
    if (const auto *num = number->dyn<py::ExprNumberLiteral>();
        num != nullptr && num->value.kind == py::NumberKind::Int) {
      return literal(kFlagInt);
    }
    if (e.is<py::ExprStringLiteral>()) return literal(kFlagString);
    if (e.is<py::ExprBooleanLiteral>()) return literal(kFlagBool);
    if (e.is<py::ExprNoneLiteral>()) return literal(kFlagNone);
    if (const auto *name = e.dyn<py::ExprName>()) {
      std::optional<size_t> from = read(*name, flow);
      if (!from) return std::nullopt;
      // Copies the kind with its origins, so aliases of aliases still lead back to the parameters:
      // after `y = x` and `z = y`, `z` has the origins of `x`.
      return flow.kinds[*from];
    }
    if (const auto *cond = e.dyn<py::ExprIf>()) {
      // Each arm is read in its own narrowed flow, and both flows are then dropped. What the test
      // shows about `None` does not outlast the expression, but the test is still recorded for
      // step 6.
      std::optional<std::pair<Flow, Flow>> split = condition(cond->test, flow);
      if (!split) return std::nullopt;
      std::optional<StaticKind> body = value_kind(cond->body, split->first);
      if (!body) return std::nullopt;
      std::optional<StaticKind> orelse = value_kind(cond->orelse, split->second);
      if (!orelse) return std::nullopt;
      std::optional<StaticKind> j = join(*body, *orelse);
      if (!j) {
        return fail(e.range(), "conditional expression branches must have the same value domain");
      }
      return j;
    }
    if (const auto *call = e.dyn<py::ExprCall>()) {
      if (std::optional<TypeShapeDslDomain> g = gradual_domain(call->func)) {
        // Only `Int.gradual()` may be stored in a local. The tuple forms are accepted as a direct
        // return only.
        if (*g != TypeShapeDslDomain::Int) {
          return fail(e.range(), "local assignment value is not supported by the type-level DSL");
        }
        if (!call->arguments.empty()) {
          return fail(call->arguments.range, "`gradual()` does not accept arguments");
        }
        // A gradual dimension comes from no parameter, so its origins stay empty and it fits
        // wherever an `Int` result is declared.
        StaticKind k;
        k.kind = StaticKind::Kind::DerivedDimension;
        return k;
      }
      // Calls that cannot give a local value. The match is on the last part of the callee, so
      // `any(...)` and `dsl.any(...)` are treated alike. Other calls go on to the `not_built`
      // answer below.
      for (std::string_view never : {"Invalid", "any", "zip", "is_concrete_int", "is_int_value"}) {
        if (is_named(call->func, never)) {
          return fail(e.range(), "local assignment value is not supported by the type-level DSL");
        }
      }
    }
    if (never_a_local_value(e)) {
      return fail(e.range(), "local assignment value is not supported by the type-level DSL");
    }
    return not_built(e.range(), "computed local values in `@type_shape_dsl_function` bodies");
  }

  // The flows in which a test holds and fails; none (with a stop) for a test not handled.
  std::optional<std::pair<Flow, Flow>> condition(const py::Expr &test, const Flow &flow) {
    const auto *cmp = test.dyn<py::ExprCompare>();
    // Matches one comparison with the name on the left. `None is x` and chained comparisons fall
    // to the last case of the function.
    if (cmp != nullptr && cmp->ops.size() == 1 &&
        (cmp->ops[0] == py::CmpOp::Is || cmp->ops[0] == py::CmpOp::IsNot) &&
        cmp->comparators[0].is<py::ExprNoneLiteral>() && cmp->left.is<py::ExprName>()) {
      Flow f = flow;
      std::optional<size_t> slot = read(cmp->left.as<py::ExprName>(), f);
      if (!slot) return std::nullopt;
      const bool negated = cmp->ops[0] == py::CmpOp::IsNot;
      // A gradual dimension cannot be `None`, so asking is an error and not a test with a known
      // answer.
      if (f.kinds[*slot].kind == StaticKind::Kind::DerivedDimension) {
        fail(cmp->left.range(), negated ? "`is not None` requires an `Int | None` or Flag value"
                                        : "`is None` requires an `Int | None` or Flag value");
        return std::nullopt;
      }
      if (f.kinds[*slot].kind == StaticKind::Kind::FlagValue) {
        not_built(cmp->left.range(), "`is None` tests of Flag locals in "
                                     "`@type_shape_dsl_function` bodies");
        return std::nullopt;
      }
      // A reference into `f`, which is why the two flows below are copies and `f` is not moved
      // from.
      const std::vector<size_t> &origins = f.kinds[*slot].parameters;
      conditions.push_back(Condition{Condition::Kind::IsNone, test.range(), origins, negated});
      Flow is_none = f;
      Flow non_none = f;
      for (size_t p : origins) {
        // A parameter already known to be non-`None` keeps that knowledge here, and the flow stays
        // reachable.
        if (is_none.narrowing[p] != Narrowing::NonNone) is_none.narrowing[p] = Narrowing::IsNone;
        // The value is known to be `None`, so the opposite outcome cannot happen and that path is
        // marked unreachable.
        if (non_none.narrowing[p] == Narrowing::IsNone) {
          non_none.reachable = false;
        } else {
          non_none.narrowing[p] = Narrowing::NonNone;
        }
      }
      // The flows are built for `is None`; `is not None` swaps them so that the holding flow still
      // comes first.
      if (negated) return std::make_pair(std::move(non_none), std::move(is_none));
      return std::make_pair(std::move(is_none), std::move(non_none));
    }
    if (const auto *b = test.dyn<py::ExprBoolOp>()) {
      // `and` keeps each operand's true flow, `or` each one's false flow.
      const bool is_and = b->op == py::BoolOp::And;
      Flow current = flow;
      for (const py::Expr &operand : b->values) {
        // Once an operand contradicts the earlier ones, the rest can never be evaluated, so their
        // tests are not recorded.
        if (!current.reachable) break;
        std::optional<std::pair<Flow, Flow>> split = condition(operand, current);
        if (!split) return std::nullopt;
        current = is_and ? std::move(split->first) : std::move(split->second);
      }
      // When an `and` fails it is not known which operand failed, so that side goes back to the
      // original flow. An `or` that holds is the mirror case. In `x is not None and c`, the
      // holding flow has `x` as `NonNone` and the failing flow learns nothing.
      if (is_and) return std::make_pair(std::move(current), flow);
      return std::make_pair(flow, std::move(current));
    }
    if (const auto *u = test.dyn<py::ExprUnaryOp>(); u != nullptr && u->op == py::UnaryOp::Not) {
      std::optional<std::pair<Flow, Flow>> split = condition(u->operand, flow);
      if (!split) return std::nullopt;
      // Negation exchanges the two outcomes, and with them the narrowing each one carries.
      return std::make_pair(std::move(split->second), std::move(split->first));
    }
    if (const auto *call = test.dyn<py::ExprCall>();
        call != nullptr && is_named(call->func, "is_concrete_int")) {
      if (call->arguments.args.size() != 1 || !call->arguments.keywords.empty() ||
          call->arguments.args[0].is<py::ExprStarred>()) {
        fail(call->arguments.range,
             "`is_concrete_int` condition requires exactly one positional argument");
        return std::nullopt;
      }
      const py::Expr &arg = call->arguments.args[0];
      const auto *name = arg.dyn<py::ExprName>();
      if (name == nullptr) {
        not_built(arg.range(),
                  "computed operands of `is_concrete_int` in `@type_shape_dsl_function` bodies");
        return std::nullopt;
      }
      Flow f = flow;
      std::optional<size_t> slot = read(*name, f);
      if (!slot) return std::nullopt;
      const StaticKind &k = f.kinds[*slot];
      // Valid for a gradual dimension, but with no parameter to narrow or check both outcomes keep
      // the same flow.
      if (k.kind == StaticKind::Kind::DerivedDimension) return std::make_pair(f, f);
      // A Flag local always carries its literals' kinds, which no dimension test accepts.
      if (k.kind != StaticKind::Kind::ParameterValue) {
        fail(arg.range(), "`is_concrete_int` requires an `Int` or `Int | None` value");
        return std::nullopt;
      }
      conditions.push_back(Condition{Condition::Kind::IsConcreteInt, test.range(), k.parameters});
      // A concrete integer is not `None`, so the holding flow is narrowed. The failing flow is
      // not, because `None` and a dimension that is not concrete both fail the test.
      Flow holds = f;
      for (size_t p : k.parameters) {
        if (holds.narrowing[p] == Narrowing::IsNone) {
          holds.reachable = false;
        } else {
          holds.narrowing[p] = Narrowing::NonNone;
        }
      }
      return std::make_pair(std::move(holds), std::move(f));
    }
    if (const auto *name = test.dyn<py::ExprName>()) {
      Flow f = flow;
      std::optional<size_t> slot = read(*name, f);
      if (!slot) return std::nullopt;
      if (f.kinds[*slot].kind == StaticKind::Kind::DerivedDimension) {
        fail(name->range, "a name used directly as a condition requires a `Flag[bool]` value");
        return std::nullopt;
      }
      if (f.kinds[*slot].kind == StaticKind::Kind::FlagValue) {
        not_built(name->range, "Flag locals used as conditions in `@type_shape_dsl_function` "
                               "bodies");
        return std::nullopt;
      }
      conditions.push_back(
          Condition{Condition::Kind::BoolSlot, test.range(), f.kinds[*slot].parameters});
      // The truth of a boolean Flag says nothing about `None`, so both outcomes keep the same
      // flow.
      return std::make_pair(f, f);
    }
    not_built(test.range(),
              "comparisons and generator conditions in `@type_shape_dsl_function` bodies");
    return std::nullopt;
  }

  // Compares spelling only: a bare name or the last attribute part, without resolving what the
  // name refers to.
  static bool is_named(const py::Expr &callee, std::string_view name) {
    if (const auto *n = callee.dyn<py::ExprName>()) return n->id.view() == name;
    if (const auto *a = callee.dyn<py::ExprAttribute>()) return a->attr.id.view() == name;
    return false;
  }

  // Keeps a fact only when both paths agree on it. `NonNone` joined with `IsNone` or `Unnarrowed`
  // gives `Unnarrowed`.
  static Narrowing join_narrowing(Narrowing a, Narrowing b) {
    return a == b ? a : Narrowing::Unnarrowed;
  }

  // Finds the kind covering two possible values, none when they cannot share one. The neutral
  // `ParameterValue` gives way to a more specific kind, so a mix may still hold a parameter of the
  // wrong domain; the origins are kept so that step 7 can catch it.
  static std::optional<StaticKind> join(const StaticKind &a, const StaticKind &b) {
    StaticKind out;
    // A gradual dimension joins only with another one. Even an `Int` parameter on the other side
    // is refused, as it has the kind `ParameterValue`.
    if (a.kind == StaticKind::Kind::DerivedDimension ||
        b.kind == StaticKind::Kind::DerivedDimension) {
      if (a.kind == b.kind) return a;
      return std::nullopt;
    }
    out.literal_kinds = a.literal_kinds | b.literal_kinds;
    if (a.kind == b.kind) {
      out.kind = a.kind;
    } else if (a.kind == StaticKind::Kind::ParameterValue) {
      out.kind = b.kind;
    } else if (b.kind == StaticKind::Kind::ParameterValue) {
      out.kind = a.kind;
    } else {
      return std::nullopt;
    }
    // Restores the ascending order without duplicates that `StaticKind::parameters` promises:
    // origins {0, 2} and {1, 2} become {0, 1, 2, 2} after sorting, then {0, 1, 2}.
    out.parameters = a.parameters;
    out.parameters.insert(out.parameters.end(), b.parameters.begin(), b.parameters.end());
    std::sort(out.parameters.begin(), out.parameters.end());
    out.parameters.erase(std::unique(out.parameters.begin(), out.parameters.end()),
                         out.parameters.end());
    return out;
  }

  // Joins the flows that continue after an `if`. Branches that returned are not in the list, so
  // they weaken nothing: after `if x is None: return Int.gradual()` a single flow is left, with
  // `x` as `NonNone`.
  std::optional<Flow> merge(std::vector<Flow> flows, py::TextRange if_range) {
    if (flows.empty()) return std::nullopt;
    if (flows.size() == 1) return std::move(flows[0]);
    // Branches may have added different locals. Making the flows equally long first allows the
    // slot loop below to index both sides.
    for (Flow &f : flows) normalize(f);
    Flow acc = std::move(flows[0]);
    for (size_t k = 1; k < flows.size(); ++k) {
      const Flow &o = flows[k];
      for (size_t p = 0; p < acc.narrowing.size(); ++p) {
        acc.narrowing[p] = join_narrowing(acc.narrowing[p], o.narrowing[p]);
      }
      for (size_t s = 0; s < acc.kinds.size(); ++s) {
        // A local assigned on one side only becomes possibly but not definitely assigned. From
        // then on it can be neither read nor assigned, and the differing kinds do not matter.
        const bool both = acc.definitely[s] && o.definitely[s];
        acc.possibly[s] = acc.possibly[s] || o.possibly[s];
        if (both) {
          std::optional<StaticKind> j = join(acc.kinds[s], o.kinds[s]);
          if (!j) {
            fail(if_range, "all continuing branch assignments to a local must have the same "
                           "value domain");
            return std::nullopt;
          }
          acc.kinds[s] = std::move(*j);
        } else if (o.definitely[s]) {
          acc.kinds[s] = o.kinds[s];
        }
        acc.definitely[s] = both;
      }
    }
    return acc;
  }

  // Walks the branches in order, giving each `elif` test the flow in which the earlier tests
  // failed. No result means that no branch continues, or that the walk stopped.
  std::optional<Flow> if_stmt(const py::StmtIf &i, py::TextRange range, Flow flow) {
    std::optional<std::pair<Flow, Flow>> split = condition(i.test, flow);
    if (!split) return std::nullopt;
    std::vector<Flow> branches;
    if (std::optional<Flow> out = suite(i.body, 0, std::move(split->first))) {
      branches.push_back(std::move(*out));
    }
    // `suite` also returns none for a branch that simply ended, so only `stop` tells whether to
    // give up here.
    if (stop) return std::nullopt;
    Flow otherwise = std::move(split->second);
    bool last_is_else = false;
    for (const py::ElifElseClause &c : i.elif_else_clauses) {
      // When the earlier tests already cover every case, the remaining clauses cannot run and are
      // not examined.
      if (!otherwise.reachable) break;
      if (!c.test) {
        last_is_else = true;
        if (std::optional<Flow> out = suite(c.body, 0, otherwise)) {
          branches.push_back(std::move(*out));
        }
        if (stop) return std::nullopt;
        continue;
      }
      last_is_else = false;
      std::optional<std::pair<Flow, Flow>> s = condition(c.test, otherwise);
      if (!s) return std::nullopt;
      if (std::optional<Flow> out = suite(c.body, 0, std::move(s->first))) {
        branches.push_back(std::move(*out));
      }
      if (stop) return std::nullopt;
      otherwise = std::move(s->second);
    }
    // Without an `else`, falling past the tests is one more way to leave the statement, and its
    // narrowing takes part in the merge.
    if (otherwise.reachable && !last_is_else) branches.push_back(std::move(otherwise));
    return merge(std::move(branches), range);
  }

  // Reads the last two parts of the callee, so `Int.gradual` and `dsl.Int.gradual` both match and
  // a bare `gradual` does not. `return_stmt` also passes it an uncalled attribute, to tell a
  // forgotten pair of parentheses from other attributes.
  static std::optional<TypeShapeDslDomain> gradual_domain(const py::Expr &callee) {
    const auto *attr = callee.dyn<py::ExprAttribute>();
    if (attr == nullptr || attr->attr.id.view() != "gradual") return std::nullopt;
    std::string_view owner;
    if (const auto *n = attr->value.dyn<py::ExprName>()) owner = n->id.view();
    if (const auto *a = attr->value.dyn<py::ExprAttribute>()) owner = a->attr.id.view();
    if (owner == "Int") return TypeShapeDslDomain::Int;
    if (owner == "IntTuple") return TypeShapeDslDomain::IntTuple;
    if (owner == "IntTuples") return TypeShapeDslDomain::IntTuples;
    return std::nullopt;
  }

  static bool is_invalid(const py::Expr &callee) {
    if (const auto *n = callee.dyn<py::ExprName>()) return n->id.view() == "Invalid";
    if (const auto *a = callee.dyn<py::ExprAttribute>()) return a->attr.id.view() == "Invalid";
    return false;
  }

  // Records the return and gives true, or sets `stop` and gives false. Whether the value fits the
  // declared result is left to the later steps.
  bool return_stmt(const py::StmtReturn &r, py::TextRange range, Flow &flow) {
    constexpr std::string_view kGeneral =
        "return value must be a bare parameter name, gradual return, `dsl.Invalid(...)`, an "
        "Int/IntTuple/IntTuples expression, or a validated DSL helper call";
    if (!r.value) {
      fail(range, std::string(kGeneral));
      return false;
    }
    if (const auto *attr = r.value.dyn<py::ExprAttribute>()) {
      if (gradual_domain(r.value)) {
        fail(attr->range, "gradual return must be called");
      } else {
        fail(range, std::string(kGeneral));
      }
      return false;
    }
    if (const auto *n = r.value.dyn<py::ExprName>()) {
      // Tested ahead of `read` so that an unknown name gets a message about returns; `read` then
      // covers the local assigned on only some paths.
      if (names_.find(n->id) == names_.end()) {
        fail(n->range, "returned name must match a parameter name or definitely assigned local");
        return false;
      }
      std::optional<size_t> slot = read(*n, flow);
      if (!slot) return false;
      const StaticKind &k = flow.kinds[*slot];
      if (*slot >= n_ && k.kind == StaticKind::Kind::FlagValue) {
        fail(n->range, "Flag values are input-only and cannot be returned");
        return false;
      }
      Return out{Return::Kind::ParameterAlias, range, uses_of(k, flow)};
      if (*slot < n_) {
        // A returned parameter counts as direct whatever its kind, so that the finding can name
        // it. Its only use is itself.
        out.kind = Return::Kind::DirectParameter;
        out.uses = {Use{*slot, flow.narrowing[*slot]}};
      } else if (k.kind != StaticKind::Kind::ParameterValue) {
        // The kind already fixes the domain of this local, but the uses stay attached because a
        // joined value can have origins of another domain.
        out.kind = Return::Kind::KnownDomain;
        out.domain = k.kind == StaticKind::Kind::IntTupleValue    ? TypeShapeDslDomain::IntTuple
                     : k.kind == StaticKind::Kind::IntTuplesValue ? TypeShapeDslDomain::IntTuples
                                                                  : TypeShapeDslDomain::Int;
      }
      returns.push_back(std::move(out));
      return true;
    }
    if (const auto *call = r.value.dyn<py::ExprCall>()) {
      if (std::optional<TypeShapeDslDomain> g = gradual_domain(call->func)) {
        if (!call->arguments.empty()) {
          fail(call->arguments.range, "`gradual()` does not accept arguments");
          return false;
        }
        Return out{Return::Kind::Gradual, range, {}};
        out.domain = *g;
        returns.push_back(std::move(out));
        return true;
      }
      if (is_invalid(call->func)) {
        if (call->arguments.args.size() != 1 || !call->arguments.keywords.empty() ||
            !call->arguments.args[0].is<py::ExprStringLiteral>()) {
          fail(call->arguments.range,
               "`dsl.Invalid` requires exactly one positional string literal");
          return false;
        }
        // Takes no domain: an `Invalid` return is accepted for whatever result is declared.
        returns.push_back(Return{Return::Kind::Invalid, range, {}});
        return true;
      }
      const auto *callee = call->func.dyn<py::ExprName>();
      // A helper must be called by a bare name that is not a parameter or local. A call through an
      // attribute, or of a local, ends in the `not_built` answer at the bottom.
      if (callee != nullptr && names_.find(callee->id) == names_.end()) {
        bool starred = false;
        for (const py::Expr &arg : call->arguments.args)
          starred = starred || arg.is<py::ExprStarred>();
        if (starred || !call->arguments.keywords.empty()) {
          fail(call->arguments.range, "DSL helper calls accept only positional arguments");
          return false;
        }
        HelperCall h{&call->func, {}};
        for (const py::Expr &arg : call->arguments.args) {
          const auto *an = arg.dyn<py::ExprName>();
          std::optional<size_t> slot;
          if (an != nullptr) {
            // Looks the slot up directly and does not call `read`, whose stop would replace the
            // message about helper arguments given below.
            if (auto it = names_.find(an->id); it != names_.end()) {
              normalize(flow);
              if (flow.definitely[it->second]) slot = it->second;
            }
          }
          if (!slot) {
            fail(arg.range(), "return value must be a bare parameter name or validated DSL "
                              "helper call; helper arguments must be bare parameter or local "
                              "names");
            return false;
          }
          if (flow.kinds[*slot].kind == StaticKind::Kind::DerivedDimension ||
              flow.kinds[*slot].kind == StaticKind::Kind::FlagValue) {
            not_built(arg.range(), "derived dimensions and Flag locals as helper arguments in "
                                   "`@type_shape_dsl_function` bodies");
            return false;
          }
          h.arguments.push_back(uses_of(flow.kinds[*slot], flow));
        }
        Return out{Return::Kind::HelperCall, range, {}};
        out.helper = helper_calls.size();
        // Calls are kept in walk order. Steps 5 and 8 follow the same order, and two calls of one
        // helper give two entries.
        helper_calls.push_back(std::move(h));
        returns.push_back(std::move(out));
        return true;
      }
    }
    if (r.value.is<py::ExprStringLiteral>() || never_a_local_value(r.value)) {
      fail(range, std::string(kGeneral));
      return false;
    }
    not_built(r.value.range(), "computed return values in `@type_shape_dsl_function` bodies");
    return false;
  }
};

bool is_docstring(const py::Stmt &s) {
  const auto *e = s.dyn<py::StmtExpr>();
  return e != nullptr && e->value.is<py::ExprStringLiteral>();
}

// The finding for one returned use, none when it fits `d`.
std::optional<std::string> check_returned_use(const Use &u, const TypeShapeDslInputDomain &dom,
                                              TypeShapeDslDomain d, std::string_view name,
                                              bool alias) {
  auto mismatch = [&]() {
    return alias
               ? fmt::format("{}local alias return domain must match the declared result", kPrefix)
               : fmt::format("{}return annotation must match returned parameter `{}`", kPrefix,
                             name);
  };
  switch (dom.kind) {
  case TypeShapeDslInputDomain::Kind::Value:
    if (dom.value == d) return std::nullopt;
    return mismatch();
  case TypeShapeDslInputDomain::Kind::OptionalInt:
    if (d != TypeShapeDslDomain::Int) return mismatch();
    // `Int | None` fits an `Int` result only where the path has excluded `None`. With `x`
    // unnarrowed, `return x` is reported, but after `if x is None: return Int.gradual()` it
    // passes.
    if (u.narrowing == Narrowing::NonNone) return std::nullopt;
    return fmt::format("{}`Int | None` parameter `{}` must be narrowed to exclude `None` before "
                       "it can be returned as `Int`",
                       kPrefix, name);
  case TypeShapeDslInputDomain::Kind::Flag:
    return fmt::format("{}Flag parameter `{}` is input-only and cannot be returned", kPrefix, name);
  case TypeShapeDslInputDomain::Kind::NamedInts:
    return fmt::format("{}NamedInts parameter `{}` is input-only and cannot be returned", kPrefix,
                       name);
  }
  return std::nullopt;
}

// Finds a function anywhere in a helper's flattened graph, which reveals a cycle through other
// functions and not only a direct call to itself.
bool program_contains(const ResolvedTypeShapeDslProgram &p, const FuncDefId &id) {
  for (const ResolvedTypeShapeDslNode &n : p.nodes) {
    if (n.id && *n.id == id) return true;
  }
  return false;
}

} // namespace

std::optional<Arc<ResolvedTypeShapeDslFunction>> AnswersSolver::validate_type_shape_dsl_declaration(
    const binding::BindingUndecoratedFunction &b, const UndecoratedFunction &out,
    const Arc<FuncDefId> &id, error::ErrorCollector &errors) {
  // Both pointers are stored without their type, so these casts rely on the binding step having
  // put exactly these objects there. `type_shape_dsl_def` must be set before this is called.
  const auto *parsed = static_cast<const ParsedTypeShapeDslFunction *>(b.type_shape_dsl_def.get());
  const auto *def_stmt = static_cast<const py::Stmt *>(parsed->definition.get());
  const auto &def = def_stmt->as<py::StmtFunctionDef>();
  const py::TextRange def_range = b.def.name.range;
  auto report = [&](py::TextRange r, const std::string &msg) {
    errors.add(r, ErrorKind::InvalidArgument, msg);
  };
  auto report_stop = [&](const Stop &s) {
    if (s.not_built) {
      not_built_yet(errors, s.range, s.message);
    } else {
      report(s.range, fmt::format("@type_shape_dsl_function {}", s.message));
    }
  };

  std::vector<Name> names;
  std::vector<const py::Parameter *> syntax;
  // The position in this list is at once the parameter's slot in the walk, its index in `domains`
  // and its index in `out.params`.
  for (const py::ParameterWithDefault &p : def.parameters->args) {
    names.push_back(p.parameter.name.id);
    syntax.push_back(&p.parameter);
  }
  const size_t n = names.size();
  size_t first = 0;
  if (!def.body.empty() && is_docstring(def.body[0])) first = 1;

  // 1. The structure, every parameter of the default kind.
  std::vector<StaticKind> defaults(n);
  // Each parameter is its own single origin, and aliases copy this set onwards.
  for (size_t i = 0; i < n; ++i) defaults[i].parameters = {i};
  {
    // This validator serves only to find structural errors. What it collects is dropped, and the
    // later steps use the second walk.
    Validator v(names, defaults);
    std::optional<Flow> end = v.suite(def.body, first, v.initial_flow());
    if (!v.stop && end) v.stop = Stop{false, "every control-flow path must return", def_range};
    if (v.stop) {
      report_stop(*v.stop);
      return std::nullopt;
    }
  }

  // 2. Parameter domains.
  bool valid = true;
  std::vector<TypeShapeDslInputDomain> domains(n);
  for (size_t i = 0; i < n; ++i) {
    std::optional<TypeShapeDslInputDomain> d;
    // Both an annotation and an inferred parameter type are needed. A parameter without an
    // annotation is reported at its own range.
    if (syntax[i]->annotation && i < out.params.size()) d = input_domain(out.params[i].ty());
    if (!d) {
      report(syntax[i]->annotation ? syntax[i]->annotation.range() : syntax[i]->range,
             fmt::format("{}parameter `{}` must be annotated as `Int`, `Int | None`, `IntTuple`, "
                         "`IntTuples`, or a supported Flag value type (`int`, `bool`, `str`, "
                         "`tuple[int, ...]`, `None`, or a union of these); `NamedInts` is also "
                         "accepted",
                         kPrefix, names[i].view()));
      // The loop goes on, so each bad parameter and a bad result annotation are reported in one
      // run. The default domain left in this entry is not used, because of the return after step
      // 3.
      valid = false;
      continue;
    }
    domains[i] = *d;
  }

  // 3. The result domain.
  std::optional<TypeShapeDslDomain> result;
  std::optional<Type> ret;
  if (def.returns) {
    if (std::optional<Idx<binding::KeyAnnotation>> k =
            bindings().key_to_idx_hashed_opt(Hashed<const binding::KeyAnnotation &>(
                binding::KeyAnnotation::return_annotation(def_range)))) {
      ret = annotation_type(*k);
    }
  }
  std::optional<TypeShapeDslInputDomain> rd = ret ? input_domain(*ret) : std::nullopt;
  // Only plain value domains can be results, so `Int | None`, Flag and `NamedInts` annotations are
  // refused although parameters may have them.
  if (rd && rd->kind == TypeShapeDslInputDomain::Kind::Value) {
    result = rd->value;
  } else {
    const py::TextRange at = def.returns ? def.returns.range() : def_range;
    report(at, rd && rd->kind == TypeShapeDslInputDomain::Kind::Flag
                   ? fmt::format("{}Flag values are input-only; return must be annotated as "
                                 "`Int`, `IntTuple`, or `IntTuples`",
                                 kPrefix)
                   : fmt::format("{}return must be annotated as `Int`, `IntTuple`, or `IntTuples`",
                                 kPrefix));
    valid = false;
  }
  if (!valid) return std::nullopt;
  // `result` is set here: leaving it empty also clears `valid`, which has just been tested.
  const TypeShapeDslDomain d = *result;

  // 4. The structure again, with the kinds the domains give.
  std::vector<StaticKind> kinds = defaults;
  for (size_t i = 0; i < n; ++i) {
    // Only the two tuple domains get a kind of their own. The others stay neutral and are checked
    // through their origins in the later steps.
    if (domains[i].kind != TypeShapeDslInputDomain::Kind::Value) continue;
    if (domains[i].value == TypeShapeDslDomain::IntTuple) {
      kinds[i].kind = StaticKind::Kind::IntTupleValue;
    }
    if (domains[i].value == TypeShapeDslDomain::IntTuples) {
      kinds[i].kind = StaticKind::Kind::IntTuplesValue;
    }
  }
  Validator v(names, kinds);
  // This walk can stop where the first one passed. With `t` an `IntTuple` and `u` an `IntTuples`,
  // `t if c else u` joined two neutral kinds before, but now has two different ones and fails.
  std::optional<Flow> end = v.suite(def.body, first, v.initial_flow());
  if (!v.stop && end) v.stop = Stop{false, "every control-flow path must return", def_range};
  if (v.stop) {
    report_stop(*v.stop);
    return std::nullopt;
  }
  const FunctionKind own_kind = FunctionKind::from_definition(id);
  const bool ordinary = own_kind.kind() == FunctionKind::Kind::Def;

  // 5. Helper calls.
  std::vector<Arc<ResolvedTypeShapeDslFunction>> helpers;
  // For another function kind steps 5 to 7 are skipped, so that the only finding is the one in
  // step 8 about ordinary definitions.
  if (ordinary) {
    for (const HelperCall &h : v.helper_calls) {
      const py::TextRange at = h.callee->range();
      const auto *callee_name = h.callee->dyn<py::ExprName>();
      if (callee_name != nullptr && callee_name->id == def.name.id) {
        // Read syntactically: inferring the function's own name here would ask for the
        // signature being computed.
        report(at, "recursive DSL helper calls are not supported");
        valid = false;
        continue;
      }
      // Collects errors from inferring the callee separately from `errors`; a callee that proves
      // unusable gets the messages below instead.
      error::ErrorCollector scratch(errors.module(), errors.style());
      const Type callee = expr_infer(*h.callee, scratch);
      const FuncMetadata *md = toplevel_func_metadata(callee);
      const Arc<ResolvedTypeShapeDslFunction> *helper =
          md != nullptr ? md->kind.resolved_shape_function() : nullptr;
      // Catches this function reached under another name. It comes before the null test so that
      // such a call is described as recursion and not as an unvalidated callee.
      if (md != nullptr && md->kind.kind() == FunctionKind::Kind::Def && md->kind.def_id() &&
          *md->kind.def_id() == *id) {
        report(at, "recursive DSL helper calls are not supported");
        valid = false;
        continue;
      }
      if (helper == nullptr) {
        report(at, "@type_shape_dsl_function return value must be a bare parameter name or "
                   "validated DSL helper call; DSL helper callee must be a validated "
                   "`@type_shape_dsl_function`");
        valid = false;
        continue;
      }
      // The first node of a program is the function itself. Step 8 keeps that order when it builds
      // `nodes`.
      const ResolvedTypeShapeDslNode &root = (*helper)->program->nodes.front();
      const std::string helper_name(md->kind.function_name().view());
      std::optional<std::string> mismatch;
      // A wrong argument count sets an empty detail, which ends the message after the helper's
      // name. It also keeps the loop below from running, so `parameter_domains[k]` stays in range.
      if (h.arguments.size() != root.parameter_domains.size()) mismatch = "";
      for (size_t k = 0; !mismatch && k < h.arguments.size(); ++k) {
        for (const Use &u : h.arguments[k]) {
          const TypeShapeDslInputDomain &have = domains[u.parameter];
          const TypeShapeDslInputDomain &want = root.parameter_domains[k];
          bool fits = have == want;
          // The one conversion allowed is from a narrowed `Int | None` to `Int`. The reverse is
          // refused: an `Int` argument for an `Int | None` parameter is a mismatch.
          if (!fits && have.kind == TypeShapeDslInputDomain::Kind::OptionalInt &&
              want.kind == TypeShapeDslInputDomain::Kind::Value &&
              want.value == TypeShapeDslDomain::Int && u.narrowing == Narrowing::NonNone) {
            fits = true;
          }
          if (!fits) {
            mismatch = fmt::format(": argument {} has domain `{}`, expected `{}`", k + 1,
                                   display_input_domain(have), display_input_domain(want));
            break;
          }
        }
      }
      if (mismatch) {
        report(at, fmt::format("DSL helper argument domains are incompatible with `{}`{}",
                               helper_name, *mismatch));
        valid = false;
      } else if (root.result_domain != d) {
        report(at, "DSL helper result domain must match the caller result domain");
        valid = false;
      } else if (program_contains(*(*helper)->program, *id)) {
        report(at, "recursive DSL helper calls are not supported");
        valid = false;
      } else {
        // Added only for a call that passed each test. As a bad call leads to the return below,
        // `helpers` matches `v.helper_calls` one for one from there on.
        helpers.push_back(*helper);
      }
    }
    if (!valid) return std::nullopt;

    // 6. Operation domains: the tests.
    for (const Condition &c : v.conditions) {
      for (size_t p : c.origins) {
        const TypeShapeDslInputDomain &dom = domains[p];
        bool fits = false;
        std::string message;
        switch (c.kind) {
        case Condition::Kind::IsNone:
          fits = dom.kind == TypeShapeDslInputDomain::Kind::OptionalInt ||
                 dom.kind == TypeShapeDslInputDomain::Kind::Flag;
          message = fmt::format("{}`{}` requires an `Int | None` value or a supported Flag value",
                                kPrefix, c.negated ? "is not None" : "is None");
          break;
        case Condition::Kind::BoolSlot:
          // The Flag must admit `bool` and no integer, string or tuple, so a parameter annotated
          // `int | bool` cannot be a bare condition.
          fits = dom.kind == TypeShapeDslInputDomain::Kind::Flag && dom.flag.boolean &&
                 !dom.flag.integer && !dom.flag.string &&
                 dom.flag.tuple.kind == FlagTuple::Kind::Absent;
          message = fmt::format(
              "{}a name used directly as a condition requires a boolean Flag value", kPrefix);
          break;
        case Condition::Kind::IsConcreteInt:
          fits = dom.kind == TypeShapeDslInputDomain::Kind::OptionalInt ||
                 (dom.kind == TypeShapeDslInputDomain::Kind::Value &&
                  dom.value == TypeShapeDslDomain::Int);
          message =
              fmt::format("{}`is_concrete_int` requires an `Int` or `Int | None` value", kPrefix);
          break;
        }
        if (fits) continue;
        report(c.range, message);
        valid = false;
        // One finding is enough for a test, even when several of its origins have the wrong
        // domain.
        break;
      }
    }

    // 7. Returns.
    for (const Return &r : v.returns) {
      std::optional<std::string> finding;
      switch (r.kind) {
      case Return::Kind::Invalid:
      case Return::Kind::HelperCall:
        // `Invalid` fits every result, and helper results were compared with `d` in step 5.
        break;
      case Return::Kind::Gradual:
        if (r.domain != d) {
          finding = fmt::format("{}declares return domain `{}`, but `dimkits.dsl.{}.gradual()` "
                                "returns `{}`",
                                kPrefix, debug_name(d), debug_name(r.domain), debug_name(r.domain));
        }
        break;
      case Return::Kind::DirectParameter:
      case Return::Kind::ParameterAlias:
        for (const Use &u : r.uses) {
          finding = check_returned_use(u, domains[u.parameter], d, names[u.parameter].view(),
                                       r.kind == Return::Kind::ParameterAlias);
          if (finding) break;
        }
        break;
      case Return::Kind::KnownDomain:
        if (r.domain != d) {
          finding = fmt::format("{}local return domain must match the declared result", kPrefix);
          break;
        }
        // The local's kind matches, but its origins may not. With `t` an `IntTuple` and `x` an
        // `Int`, `a = t if c else x` joins to the tuple kind with both as origins, and `x` is
        // found here.
        for (const Use &u : r.uses) {
          const TypeShapeDslInputDomain &dom = domains[u.parameter];
          const bool fits = (dom.kind == TypeShapeDslInputDomain::Kind::Value && dom.value == d) ||
                            (dom.kind == TypeShapeDslInputDomain::Kind::OptionalInt &&
                             d == TypeShapeDslDomain::Int && u.narrowing == Narrowing::NonNone);
          if (!fits) {
            finding = fmt::format("{}local return requires contributing parameters to use the "
                                  "`{}` domain",
                                  kPrefix, debug_name(d));
            break;
          }
        }
        break;
      }
      if (finding) {
        report(r.statement, *finding);
        valid = false;
      }
    }
  }
  if (!valid) return std::nullopt;

  // 8. Resolution.
  if (!ordinary) {
    report(def_range, "`@type_shape_dsl_function` must be applied to an ordinary function "
                      "definition");
    return std::nullopt;
  }
  std::vector<TypeShapeDslHelperCall> calls;
  for (const HelperCall &h : v.helper_calls) {
    TypeShapeDslHelperCall c;
    c.callee_range = h.callee->range();
    for (size_t k = 0; k < h.arguments.size(); ++k) c.argument_slots.push_back(k);
    calls.push_back(std::move(c));
  }
  auto validated = Arc<StructurallyValidatedTypeShapeDslFunction>::make(
      ParsedTypeShapeDslFunction{parsed->definition, parsed->name}, std::move(calls), n);
  std::vector<ResolvedTypeShapeDslNode> nodes;
  // The function's own node must come first: helpers are reached through index 0 of their program,
  // here and in step 5. Its `helper_targets` are filled in the loop below.
  nodes.push_back(ResolvedTypeShapeDslNode{id, validated, domains, d, {}});
  size_t edges = 0;
  size_t depth = 1;
  // Programs already copied, by address, with the index of their first node. A helper called twice
  // is stored once and gives two edges. Two different helpers sharing a third each bring their own
  // copy of it, and both copies count towards the function limit.
  std::vector<std::pair<const ResolvedTypeShapeDslProgram *, uint32_t>> placed;
  for (const Arc<ResolvedTypeShapeDslFunction> &h : helpers) {
    const ResolvedTypeShapeDslProgram &p = *h->program;
    uint32_t offset = 0;
    bool found = false;
    for (const auto &pl : placed) {
      if (pl.first == &p) {
        offset = pl.second;
        found = true;
      }
    }
    if (!found) {
      offset = static_cast<uint32_t>(nodes.size());
      placed.emplace_back(&p, offset);
      for (const ResolvedTypeShapeDslNode &node : p.nodes) {
        ResolvedTypeShapeDslNode copy = node;
        // Targets are indices within one program, so they shift with the copy. If the first helper
        // has 3 nodes it takes 1 to 3, the second starts at 4, and a target of 1 inside the second
        // becomes 5.
        for (uint32_t &t : copy.helper_targets) t += offset;
        nodes.push_back(std::move(copy));
      }
      // Inner edges are added once for each copied program, whereas the edge from this function is
      // counted for each call.
      edges += p.edge_count;
    }
    // The offset is where the helper's own node landed, because that node is first in its program.
    nodes.front().helper_targets.push_back(offset);
    ++edges;
    // A function without helpers has depth 1, and a caller is one deeper than its deepest helper.
    // A chain of 32 functions passes and one of 33 does not.
    depth = std::max(depth, p.max_depth + 1);
  }
  const char *failure = nullptr;
  if (depth > kMaxDepth) failure = "DSL helper call depth exceeds 32";
  if (nodes.size() > kMaxFunctions) failure = "DSL helper graph exceeds the 4096-function budget";
  // Later tests overwrite earlier ones, so when several limits are exceeded only the last is
  // reported, with edges taking precedence over functions and functions over depth.
  if (edges > kMaxEdges) failure = "DSL helper graph exceeds the 16384-call-edge budget";
  if (failure != nullptr) {
    report(def_range, failure);
    return std::nullopt;
  }
  auto program = Arc<ResolvedTypeShapeDslProgram>::make(std::move(nodes), edges, depth);
  return Arc<ResolvedTypeShapeDslFunction>::make(std::move(program));
}

} // namespace torvane::alt
