// The validator's control flow: conditions and their narrowing, the join of the kinds two
// branches leave, `if` statements and the checks of every `return`.

#include "lib/alt/shapes/type_shape_dsl/internal/validator.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/shapes/type_shape_dsl/type_level_dsl_eval.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/shapes/dimkit_ops.h"
#include "types/shapes/shape_dsl.h"
#include "types/type_ops.h"
#include <algorithm>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <memory>

#include <fmt/format.h>

#include <algorithm>

namespace torvane::alt::shape_dsl_validation {

// `is_concrete_int(x)`: true where the parameters behind `x` are not None.
std::optional<std::pair<Flow, Flow>> Validator::concrete_int_condition(const py::ExprCall &call,
                                                                       const py::Expr &test,
                                                                       const Flow &flow) {
  // Starred and keyword arguments are refused before `args[0]` is read, so the code below can rely
  // on exactly one plain positional expression.
  if (call.arguments.args.size() != 1 || !call.arguments.keywords.empty() ||
      call.arguments.args[0].is<py::ExprStarred>()) {
    fail(call.arguments.range,
         "`is_concrete_int` condition requires exactly one positional argument");
    return std::nullopt;
  }
  target(call, TypeShapeDslIntrinsic::IsConcreteInt);
  const py::Expr &arg = call.arguments.args[0];
  const auto *name = arg.dyn<py::ExprName>();
  if (name == nullptr) {
    fail(arg.range(), "value must be a bare parameter or local name");
    return std::nullopt;
  }
  // The incoming flow is const, so reading happens on a copy, and both outcomes start from that
  // copy as `read` left it.
  Flow f = flow;
  std::optional<size_t> slot = read(*name, f);
  if (!slot) return std::nullopt;
  // Testing an undecided integer for concreteness settles it as a dimension: the second argument
  // of `resolve_deferred_integer` is true for a dimension and false for a Flag integer throughout
  // this code.
  if (f.kinds[*slot].kind == StaticKind::Kind::DeferredInteger &&
      !resolve_deferred_integer(f.kinds[*slot].index, true)) {
    return std::nullopt;
  }
  // `k` is bound only after the resolve, so it shows the kind the slot has now. `DeferredInteger`
  // is still accepted below, because the slot may go on carrying that kind once its index is
  // resolved.
  const StaticKind &k = f.kinds[*slot];
  if (k.kind == StaticKind::Kind::DerivedDimension || k.kind == StaticKind::Kind::Computed ||
      k.kind == StaticKind::Kind::DeferredInteger) {
    return std::make_pair(f, f);
  }
  // A Flag local always carries its literals' kinds, which no dimension test accepts.
  if (k.kind != StaticKind::Kind::ParameterValue) {
    fail(arg.range(), "`is_concrete_int` requires an `Int` or `Int | None` value");
    return std::nullopt;
  }
  // Only a value that comes from parameters is recorded as a condition; computed kinds have
  // already returned with two identical flows and nothing to narrow.
  conditions.push_back(Condition{Condition::Kind::IsConcreteInt, test.range(), k.parameters});
  // Only the true outcome is narrowed. A failed test does not prove the value to be None, so `f`
  // is returned as the false outcome with its narrowing untouched. If one origin is already known
  // to be None the test cannot hold, and the whole true flow becomes unreachable.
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

// A test in one of the forms the language allows, each form by its own function; a test of
// no allowed form stops the validation.
std::optional<std::pair<Flow, Flow>> Validator::condition(const py::Expr &test, const Flow &flow) {
  // The None test on a bare name must be picked out before the general comparison further down,
  // because only `none_test_condition` narrows. Something like `f(x) is None`, whose left side is
  // no name, falls through to `comparison_condition` and leaves both flows alike.
  const auto *cmp = test.dyn<py::ExprCompare>();
  if (cmp != nullptr && cmp->ops.size() == 1 &&
      (cmp->ops[0] == py::CmpOp::Is || cmp->ops[0] == py::CmpOp::IsNot) &&
      cmp->comparators[0].is<py::ExprNoneLiteral>() && cmp->left.is<py::ExprName>()) {
    return none_test_condition(*cmp, test, flow);
  }
  if (const auto *b = test.dyn<py::ExprBoolOp>()) return bool_op_condition(*b, flow);
  if (const auto *u = test.dyn<py::ExprUnaryOp>(); u != nullptr && u->op == py::UnaryOp::Not) {
    std::optional<std::pair<Flow, Flow>> split = condition(u->operand, flow);
    if (!split) return std::nullopt;
    // The pair is always (flow where the test holds, flow where it fails), so negation is just a
    // swap. For `not (x is None)` the true flow is the one in which `x` is known not to be None.
    return std::make_pair(std::move(split->second), std::move(split->first));
  }
  const auto *pcall = test.dyn<py::ExprCall>();
  // `pin` stays empty for a test that is no call or a callee that is no intrinsic, and an empty
  // optional equals none of the values compared below, so such tests drop through to the later
  // forms.
  const std::optional<TypeShapeDslIntrinsic> pin =
      pcall != nullptr ? intrinsic(pcall->func) : std::nullopt;
  if (pin == TypeShapeDslIntrinsic::IsIntValue || pin == TypeShapeDslIntrinsic::Any) {
    return int_value_or_any_condition(*pcall, *pin, test, flow);
  }
  if (pin == TypeShapeDslIntrinsic::IsConcreteInt)
    return concrete_int_condition(*pcall, test, flow);
  if (const auto *name = test.dyn<py::ExprName>()) return name_condition(*name, test, flow);
  if (cmp != nullptr) return comparison_condition(*cmp, test, flow);
  fail(test.range(),
       "condition may use only boolean Flag values, `and`, `or`, `not`, `any(...)`, `is None`, "
       "`is_concrete_int(...)`, `is_int_value(...)`, integer or string comparisons, and "
       "Flag sequence membership");
  return std::nullopt;
}

// `x is None` / `x is not None` on a name: a Flag integer is never `None`, a Flag value decides
// where it is evaluated, and a parameter's value is narrowed each way.
std::optional<std::pair<Flow, Flow>>
Validator::none_test_condition(const py::ExprCompare &cmp, const py::Expr &test, const Flow &flow) {
  Flow f = flow;
  std::optional<size_t> slot = read(cmp.left.as<py::ExprName>(), f);
  if (!slot) return std::nullopt;
  const bool negated = cmp.ops[0] == py::CmpOp::IsNot;
  if (f.kinds[*slot].kind == StaticKind::Kind::DeferredInteger) {
    // An integer tested against None is a Flag integer, which never is None.
    if (!resolve_deferred_integer(f.kinds[*slot].index, false)) return std::nullopt;
    // Neither outcome is marked unreachable although the integer cannot be None, so the statements
    // under both are still validated.
    return std::make_pair(f, f);
  }
  if (f.kinds[*slot].kind == StaticKind::Kind::DerivedDimension) {
    fail(cmp.left.range(), negated ? "`is not None` requires an `Int | None` or Flag value"
                                   : "`is None` requires an `Int | None` or Flag value");
    return std::nullopt;
  }
  if (f.kinds[*slot].kind == StaticKind::Kind::FlagValue ||
      f.kinds[*slot].kind == StaticKind::Kind::Computed) {
    // A Flag local's literals decide the test where it is evaluated.
    return std::make_pair(f, f);
  }
  // `origins` refers into `f`, which is not modified again; the narrowing below writes to the two
  // copies, so the list stays valid and unchanged during the loop.
  const std::vector<size_t> &origins = f.kinds[*slot].parameters;
  conditions.push_back(Condition{Condition::Kind::IsNone, test.range(), origins, negated});
  // Each origin is split by what is known already. Unnarrowed gives IsNone and NonNone.
  // NonInteger, left by a failed `is_int_value(x)`, gives IsNone and Sequence, since a value that
  // is neither integer nor None must be a sequence. IsNone stays as it is on one side and makes
  // the other side unreachable.
  Flow is_none = f;
  Flow non_none = f;
  for (size_t p : origins) {
    // A value known not to be `None` (an integer among them) stays so.
    Narrowing &in_none = is_none.narrowing[p];
    if (in_none == Narrowing::Unnarrowed || in_none == Narrowing::NonInteger) {
      in_none = Narrowing::IsNone;
    }
    Narrowing &in_value = non_none.narrowing[p];
    if (in_value == Narrowing::IsNone) {
      non_none.reachable = false;
    } else if (in_value == Narrowing::Unnarrowed) {
      in_value = Narrowing::NonNone;
    } else if (in_value == Narrowing::NonInteger) {
      in_value = Narrowing::Sequence;
    }
  }
  // The flows were built for `is None`; with `is not None` the non-None flow is the one where the
  // test holds, so it has to come first.
  if (negated) return std::make_pair(std::move(non_none), std::move(is_none));
  return std::make_pair(std::move(is_none), std::move(non_none));
}

// Threads one flow through the operands from left to right, so each operand is checked with what
// the earlier ones established. In `x is not None and is_int_value(x)` the second test already
// sees `x` as NonNone, and its true outcome becomes Integer.
std::optional<std::pair<Flow, Flow>> Validator::bool_op_condition(const py::ExprBoolOp &b,
                                                                  const Flow &flow) {
  // `and` keeps each operand's true flow, `or` each one's false flow.
  const bool is_and = b.op == py::BoolOp::And;
  Flow current = flow;
  for (const py::Expr &operand : b.values) {
    // Once the flow is unreachable, the remaining operands can never be evaluated and are not
    // validated. With `x` known to be None, `x is not None and ...` stops after the first operand.
    if (!current.reachable) break;
    std::optional<std::pair<Flow, Flow>> split = condition(operand, current);
    if (!split) return std::nullopt;
    current = is_and ? std::move(split->first) : std::move(split->second);
  }
  // The opposite outcome gets the incoming flow unchanged: when an `and` fails, or an `or` holds,
  // it is unknown which operand decided it, so no operand's narrowing may be kept.
  if (is_and) return std::make_pair(std::move(current), flow);
  return std::make_pair(flow, std::move(current));
}

// `is_int_value(x)`, which narrows the parameters `x` reads to integers where it holds, and
// `any(<bounded boolean generator>)`.
std::optional<std::pair<Flow, Flow>>
Validator::int_value_or_any_condition(const py::ExprCall &call, TypeShapeDslIntrinsic pin,
                                      const py::Expr &test, const Flow &flow) {
  const bool any = pin == TypeShapeDslIntrinsic::Any;
  if (!positional(call, 1, 1)) {
    fail(call.arguments.range,
         any ? "`any` requires exactly one positional boolean generator"
             : "`is_int_value` condition requires exactly one positional argument");
    return std::nullopt;
  }
  target(call, pin);
  Flow f = flow;
  const py::Expr &arg = call.arguments.args[0];
  if (any) {
    const auto *g = arg.dyn<py::ExprGenerator>();
    if (g == nullptr) {
      fail(arg.range(), "`any` argument must be a bounded boolean generator");
      return std::nullopt;
    }
    // The generator is validated against its own copy, so nothing it does to the flow reaches the
    // two outcomes, which are both plain copies of the input.
    Flow inner = flow;
    if (!generator(*g, inner, true)) return std::nullopt;
    return std::make_pair(f, f);
  }
  auto v = integer_operand(arg, f, Role::FlagInt);
  if (!v) return std::nullopt;
  if (!expect(v->second, {Dom::FlagInt, Dom::Sequence, Dom::OtherFlag}, arg.range(),
              "`is_int_value` requires a `Flag[int | tuple[int, ...] | None]` value")) {
    return std::nullopt;
  }
  // Where the test holds, the parameters the name reads are integers.
  Flow holds = f;
  // Only an argument that maps to a slot holding a parameter's value can be narrowed. For every
  // other accepted argument no condition is recorded and both outcomes are the same.
  if (const std::optional<size_t> slot = covered_slot(arg, f);
      slot && f.kinds[*slot].kind == StaticKind::Kind::ParameterValue) {
    conditions.push_back(
        Condition{Condition::Kind::IsIntValue, test.range(), f.kinds[*slot].parameters});
    // `holds` was copied before this loop, so `f` can be narrowed in place as the false outcome.
    // Unnarrowed becomes Integer where the test holds and NonInteger where it fails; NonNone
    // becomes Integer and Sequence, as None was already excluded.
    for (size_t p : f.kinds[*slot].parameters) {
      if (holds.narrowing[p] == Narrowing::IsNone) {
        holds.reachable = false;
      } else {
        holds.narrowing[p] = Narrowing::Integer;
      }
      // Where it fails, the value is a sequence or `None`.
      Narrowing &fails = f.narrowing[p];
      if (fails == Narrowing::Unnarrowed) fails = Narrowing::NonInteger;
      if (fails == Narrowing::NonNone) fails = Narrowing::Sequence;
    }
  }
  return std::make_pair(std::move(holds), std::move(f));
}

// A name used directly as a condition: a `Flag[bool]` value.
std::optional<std::pair<Flow, Flow>>
Validator::name_condition(const py::ExprName &name, const py::Expr &test, const Flow &flow) {
  Flow f = flow;
  std::optional<size_t> slot = read(name, f);
  if (!slot) return std::nullopt;
  if (f.kinds[*slot].kind == StaticKind::Kind::DerivedDimension ||
      f.kinds[*slot].kind == StaticKind::Kind::DeferredInteger) {
    fail(name.range, "a name used directly as a condition requires a `Flag[bool]` value");
    return std::nullopt;
  }
  if (f.kinds[*slot].kind == StaticKind::Kind::FlagValue) {
    // The mask must equal `kFlagBool` exactly. A local that is a boolean on one branch and None on
    // another carries both bits and is refused here.
    if (f.kinds[*slot].literal_kinds != kFlagBool) {
      fail(name.range, "a name used directly as a condition requires a `Flag[bool]` value");
      return std::nullopt;
    }
    return std::make_pair(f, f);
  }
  if (f.kinds[*slot].kind == StaticKind::Kind::Computed) return std::make_pair(f, f);
  conditions.push_back(
      Condition{Condition::Kind::BoolSlot, test.range(), f.kinds[*slot].parameters});
  return std::make_pair(f, f);
}

// One binary comparison: Flag integer membership in a Flag sequence, or two integer, string,
// boolean or `None` operands, ordered only where their domains allow.
std::optional<std::pair<Flow, Flow>> Validator::comparison_condition(const py::ExprCompare &cmp,
                                                                     const py::Expr &test,
                                                                     const Flow &flow) {
  // Chained comparisons such as `a < b < c` hold two operators and are rejected, so `ops[0]` and
  // `comparators[0]` describe the whole test from here on.
  if (cmp.ops.size() != 1) {
    fail(test.range(), "comparison must be exactly one binary comparison");
    return std::nullopt;
  }
  Flow f = flow;
  // A deferred integer compared with a dimension is one; compared with anything else, or
  // tested for membership, it is a Flag integer.
  if (cmp.ops[0] == py::CmpOp::In || cmp.ops[0] == py::CmpOp::NotIn) {
    // A Flag integer looked up in a Flag sequence.
    auto item = integer_operand(cmp.left, f, Role::FlagInt);
    if (!item) return std::nullopt;
    if (!is_integer(item->second)) {
      fail(cmp.left.range(), cmp.left.is<py::ExprName>()
                                 ? std::string(kWrongFlagDomain)
                                 : std::string("Flag integer expression is not supported"));
      return std::nullopt;
    }
    if (!flag_sequence(cmp.comparators[0], f)) return std::nullopt;
    return std::make_pair(f, f);
  }
  // This runs before either operand is read through `integer_operand`, and it has already reported
  // the error when it returns false.
  if (!overlong_string_comparison(cmp, f)) return std::nullopt;
  // One dimension on either side makes both operands be read as dimensions. The role is therefore
  // chosen before the first read, as a deferred integer on the left may depend on what stands on
  // the right.
  const Role role =
      is_dimension_expression(cmp.left, f) || is_dimension_expression(cmp.comparators[0], f)
          ? Role::Dimension
          : Role::FlagInt;
  auto left = integer_operand(cmp.left, f, role);
  if (!left) return std::nullopt;
  for (size_t k = 0; k < cmp.ops.size(); ++k) {
    auto right = integer_operand(cmp.comparators[k], f, role);
    if (!right) return std::nullopt;
    const py::CmpOp op = cmp.ops[k];
    const Dom l = left->second;
    const Dom r = right->second;
    if (op == py::CmpOp::Is || op == py::CmpOp::IsNot) {
      // `is` and `is not` are accepted only against a literal None. That is the sole check on them
      // here: the ordering and domain checks belong to the other arms of this chain.
      if (!cmp.comparators[k].is<py::ExprNoneLiteral>()) {
        fail(test.range(), "comparison operator is not supported");
        return std::nullopt;
      }
    } else if (op != py::CmpOp::Eq && op != py::CmpOp::NotEq) {
      if (l == Dom::String || r == Dom::String) {
        fail(test.range(), "Flag strings support only `==` and `!=`");
        return std::nullopt;
      }
      // The parameters' domains are consulted only when `domains_` is set. A mismatch found
      // through them is added to `findings` and validation goes on, whereas the `fail` paths
      // around it end this function with no result.
      if (domains_ != nullptr &&
          (comparison_classes(*left) & comparison_classes(*right) & kCompareString) != 0) {
        findings.emplace_back(test.range(), "Flag string comparisons support only `==` and `!=`");
        left = std::move(right);
        continue;
      }
      if (!is_integer(l) || !is_integer(r)) {
        fail(test.range(), "comparison operator is not supported");
        return std::nullopt;
      }
      // Two named values order like any other pair of names; only a computed dimension
      // written in place is limited to equality.
      const auto named_operand = [](const py::Expr &x, const StaticKind &k) {
        return x.is<py::ExprName>() &&
               (k.kind == StaticKind::Kind::DerivedDimension ||
                k.kind == StaticKind::Kind::ParameterValue ||
                k.kind == StaticKind::Kind::Computed || k.kind == StaticKind::Kind::FlagValue);
      };
      // With `d` a local holding a derived dimension, `d < m` passes because both sides are names,
      // but `d < 4` is refused below since 4 is no name. If `d` is a length, both forms pass this
      // check.
      const bool name_pair =
          named_operand(k == 0 ? cmp.left : cmp.comparators[k - 1], left->first) &&
          named_operand(cmp.comparators[k], right->first);
      for (const StaticKind *k : {&left->first, &right->first}) {
        if (!name_pair && k->kind == StaticKind::Kind::DerivedDimension && !k->length) {
          fail(test.range(), "derived dimension comparisons support only `==` and `!=`");
          return std::nullopt;
        }
      }
      if (domains_ != nullptr) {
        // The operands are comparable if their class masks share a bit. Two Flag integers share
        // `kCompareFlagInt` and may use every ordering operator. Two dimensions that are no
        // lengths share only `kCompareInt` and may use only `<`. A dimension and a Flag integer
        // read from a parameter share nothing.
        const uint8_t common = comparison_classes(*left) & comparison_classes(*right);
        if (common == 0) {
          findings.emplace_back(test.range(), std::string(kNoComparisonDomain));
        } else if ((common & kCompareFlagInt) == 0 && op != py::CmpOp::Lt) {
          // Dimensions order only by `<`: whether a symbolic one is larger is rarely known.
          findings.emplace_back(test.range(), "`Int` comparisons support only `==`, `!=`, and `<`");
        }
      }
    } else if ((l == Dom::Shape || l == Dom::Shapes || r == Dom::Shape || r == Dom::Shapes) &&
               l != Dom::Open && r != Dom::Open) {
      fail(test.range(), "equality tests compare integers, strings, booleans or `None`");
      return std::nullopt;
    } else if (domains_ != nullptr &&
               (comparison_classes(*left) & comparison_classes(*right)) == 0) {
      findings.emplace_back(test.range(), std::string(kNoComparisonDomain));
    }
    left = std::move(right);
  }
  return std::make_pair(f, f);
}

// Tells whether an expression is certainly a string operand, without changing the flow. A local
// counts only if it is definitely assigned and its literals are strings, possibly with None. A
// parameter's value does not count, nor does an overlong literal.
bool Validator::is_string_operand(const py::Expr &e, const Flow &flow) const {
  if (const auto *lit = e.dyn<py::ExprStringLiteral>()) return !is_overlong(*lit);
  const std::optional<size_t> slot = covered_slot(e, flow);
  if (!slot || !flow.definitely[*slot]) return false;
  const StaticKind &k = flow.kinds[*slot];
  return k.kind == StaticKind::Kind::FlagValue &&
         (k.literal_kinds == kFlagString || k.literal_kinds == (kFlagString | kFlagNone));
}

// Returns false, after reporting, when one side is an overlong literal and the other is certainly
// a string; every other pair returns true and is left to the ordinary operand checks. It reads
// only the first operator and comparator, so the caller must have ruled out chains first.
bool Validator::overlong_string_comparison(const py::ExprCompare &cmp, const Flow &flow) {
  const py::Expr *sides[2] = {&cmp.left, &cmp.comparators[0]};
  for (int k = 0; k < 2; ++k) {
    const auto *lit = sides[k]->dyn<py::ExprStringLiteral>();
    if (lit == nullptr || !is_overlong(*lit) || !is_string_operand(*sides[1 - k], flow)) {
      continue;
    }
    // The operator error wins over the literal's length: ordering a string is wrong whatever its
    // size, so only `==` and `!=` lead to the message about the literal itself.
    if (cmp.ops[0] != py::CmpOp::Eq && cmp.ops[0] != py::CmpOp::NotEq) {
      fail(cmp.range, "Flag strings support only `==` and `!=`");
    } else {
      fail(lit->range, std::string(kFlagStringForms));
    }
    return false;
  }
  return true;
}

// Maps an operand to a bit mask of the classes it can be compared in; callers intersect two masks,
// and zero means no common ground. `domains_` must be set, because the branch for other Flag
// values looks up each parameter's domain through it. The callers in this code test it beforehand.
uint8_t Validator::comparison_classes(const std::pair<StaticKind, Dom> &o) const {
  const StaticKind &k = o.first;
  const bool literal_only = k.kind == StaticKind::Kind::FlagValue && k.parameters.empty();
  switch (o.second) {
  case Dom::Open:
    return kCompareInt | kCompareFlagInt | kCompareString;
  case Dom::Dimension:
    // A length is a plain integer as much as a dimension.
    if (k.kind == StaticKind::Kind::DerivedDimension && k.length) {
      return kCompareInt | kCompareFlagInt;
    }
    return kCompareInt;
  case Dom::FlagInt:
    // An integer made of literals alone fits a dimension as well as a Flag integer, while one that
    // involves a parameter is tied to the Flag side. This is what lets a literal be compared with
    // either.
    return literal_only ? kCompareInt | kCompareFlagInt : kCompareFlagInt;
  case Dom::String:
    return kCompareString;
  case Dom::OtherFlag: {
    // Any literal kind other than string or None removes the operand from comparison entirely.
    // Literals of None alone pass and land in the string class.
    if ((k.literal_kinds & ~(kFlagString | kFlagNone)) != 0) return 0;
    if (literal_only) return k.literal_kinds == 0 ? 0 : kCompareString;
    // Every contributing parameter must have a Flag domain with strings and no integer, boolean or
    // tuple member. One parameter that could hold something else is enough to give zero.
    for (size_t p : k.parameters) {
      const TypeShapeDslInputDomain &d = (*domains_)[p];
      if (d.kind != TypeShapeDslInputDomain::Kind::Flag || !d.flag.string || d.flag.integer ||
          d.flag.boolean || d.flag.tuple.kind != FlagTuple::Kind::Absent) {
        return 0;
      }
    }
    return kCompareString;
  }
  default:
    return 0;
  }
}

// Matches by spelling alone: a bare `zip` and any attribute path ending in `.zip` both match
// "zip", whatever the leading part refers to.
bool Validator::is_named(const py::Expr &callee, std::string_view name) {
  if (const auto *n = callee.dyn<py::ExprName>()) return n->id.view() == name;
  if (const auto *a = callee.dyn<py::ExprAttribute>()) return a->attr.id.view() == name;
  return false;
}

// Combines two kinds without resolving anything, and returns nothing if they cannot share one
// slot. A parameter's value gives way to the more specific kind: a value of parameter 0 joined
// with an integer literal becomes a FlagValue with the integer bit and parameter 0 still listed as
// an origin.
std::optional<StaticKind> Validator::join(const StaticKind &a, const StaticKind &b) {
  StaticKind out;
  if (a.kind == StaticKind::Kind::DeferredInteger || b.kind == StaticKind::Kind::DeferredInteger) {
    // Two deferred integers join here only if they share an index; unifying different ones changes
    // state outside the kinds and is left to `join_branches`.
    if (a.kind == b.kind && a.index == b.index) return a;
    return std::nullopt;
  }
  if (a.kind == StaticKind::Kind::DerivedDimension ||
      b.kind == StaticKind::Kind::DerivedDimension) {
    if (a.kind == b.kind) {
      StaticKind out = a;
      // The result may be treated as a length only if both sides are one, because a length is
      // allowed in comparisons that other derived dimensions are not.
      out.length = a.length && b.length;
      return out;
    }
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
  out.parameters = a.parameters;
  // The origins are united, sorted and stripped of repeats, so {0, 2} and {2, 3} give {0, 2, 3}.
  // Later narrowing thus visits each parameter once.
  out.parameters.insert(out.parameters.end(), b.parameters.begin(), b.parameters.end());
  std::sort(out.parameters.begin(), out.parameters.end());
  out.parameters.erase(std::unique(out.parameters.begin(), out.parameters.end()),
                       out.parameters.end());
  return out;
}

// The joining step for branch ends, which unlike `join` may decide deferred integers. Two deferred
// ones are unified under one index. A deferred one meeting a derived dimension or a purely integer
// Flag value is resolved to that side and takes its kind. All else goes to `join`, which refuses a
// deferred integer paired with any other kind.
std::optional<StaticKind> Validator::join_branches(const StaticKind &a, const StaticKind &b) {
  const bool da = a.kind == StaticKind::Kind::DeferredInteger;
  const bool db = b.kind == StaticKind::Kind::DeferredInteger;
  if (da && db) {
    std::optional<size_t> r = unify_deferred_integers(a.index, b.index);
    if (!r) return std::nullopt;
    StaticKind out = a;
    out.index = *r;
    return out;
  }
  if (da || db) {
    const StaticKind &deferred = da ? a : b;
    const StaticKind &other = da ? b : a;
    const bool dimension = other.kind == StaticKind::Kind::DerivedDimension;
    if (dimension ||
        (other.kind == StaticKind::Kind::FlagValue && other.literal_kinds == kFlagInt)) {
      if (!resolve_deferred_integer(deferred.index, dimension)) return std::nullopt;
      return other;
    }
  }
  return join(a, b);
}

// Folds the flows that continue past an `if` into one. An empty list yields nothing without any
// error: it means no branch continues. A single flow is returned as it is, which keeps its
// narrowing. All flows must have equally many parameters and slots, since the first one's sizes
// bound the indexing of the rest.
std::optional<Flow> Validator::merge(std::vector<Flow> flows, py::TextRange if_range) {
  if (flows.empty()) return std::nullopt;
  if (flows.size() == 1) return std::move(flows[0]);
  for (Flow &f : flows) normalize(f);
  Flow acc = std::move(flows[0]);
  for (size_t k = 1; k < flows.size(); ++k) {
    const Flow &o = flows[k];
    for (size_t p = 0; p < acc.narrowing.size(); ++p) {
      acc.narrowing[p] = join_narrowing(acc.narrowing[p], o.narrowing[p]);
    }
    for (size_t s = 0; s < acc.kinds.size(); ++s) {
      // A local stays definitely assigned only if every flow assigns it. With `y` set in one of
      // two branches, `possibly` becomes true, `definitely` becomes false, and the kind is taken
      // from the branch that set it. Kinds are joined, and so can conflict, only where both sides
      // are definite.
      const bool both = acc.definitely[s] && o.definitely[s];
      acc.possibly[s] = acc.possibly[s] || o.possibly[s];
      if (both) {
        std::optional<StaticKind> j = join_branches(acc.kinds[s], o.kinds[s]);
        // `join_branches` can fail inside a resolve or a unify that has already stopped the
        // validation. Checking `stop` first keeps the general message about differing domains from
        // being reported as well.
        if (stop) return std::nullopt;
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

// Validates the test, runs each branch body on the matching flow and merges what continues. A
// missing result means either an error or that no branch goes on; `stop` tells the two apart,
// which is why it is checked after each `suite` call.
std::optional<Flow> Validator::if_stmt(const py::StmtIf &i, py::TextRange range, Flow flow) {
  std::optional<std::pair<Flow, Flow>> split = condition(i.test, flow);
  if (!split) return std::nullopt;
  std::vector<Flow> branches;
  // The test is validated above even when it has a static value. Only the body is skipped if that
  // value is false; an unknown value counts as possible, so the body is checked.
  std::optional<bool> static_value = sys_.evaluate_bool(i.test);
  if (static_value != std::optional<bool>(false)) {
    if (std::optional<Flow> out = suite(i.body, 0, std::move(split->first))) {
      branches.push_back(std::move(*out));
    }
  }
  if (stop) return std::nullopt;
  Flow otherwise = std::move(split->second);
  for (const py::ElifElseClause &c : i.elif_else_clauses) {
    // Later clauses are left out once the preceding tests cannot all fail, either because
    // narrowing made the false flow unreachable or because the last test is statically true.
    if (!otherwise.reachable || static_value == std::optional<bool>(true)) break;
    if (!c.test) {
      if (std::optional<Flow> out = suite(c.body, 0, otherwise)) {
        branches.push_back(std::move(*out));
      }
      if (stop) return std::nullopt;
      continue;
    }
    std::optional<std::pair<Flow, Flow>> s = condition(c.test, otherwise);
    if (!s) return std::nullopt;
    static_value = sys_.evaluate_bool(c.test);
    if (static_value != std::optional<bool>(false)) {
      if (std::optional<Flow> out = suite(c.body, 0, std::move(s->first))) {
        branches.push_back(std::move(*out));
      }
    }
    if (stop) return std::nullopt;
    // Each `elif` starts from the flow in which all earlier tests failed, so its narrowing builds
    // on theirs.
    otherwise = std::move(s->second);
  }
  const bool last_is_else = !i.elif_else_clauses.empty() && !i.elif_else_clauses.back().test;
  // Without a closing `else`, falling past all tests is a branch of its own. If the body of `if x
  // is None:` leaves no continuing flow, this one is the only entry, and `merge` passes it on with
  // `x` still narrowed to not None for the statements that follow.
  if (otherwise.reachable && !last_is_else) branches.push_back(std::move(otherwise));
  return merge(std::move(branches), range);
}

// `gradual` of a value class is known by what the callee is, not by how it is spelt: an alias of
// the class names it, a class of the user's that happens to share the name does not.
std::optional<TypeShapeDslDomain> Validator::gradual_domain(const py::Expr &callee) const {
  const auto *attr = callee.dyn<py::ExprAttribute>();
  if (attr == nullptr || attr->attr.id.view() != "gradual") return std::nullopt;
  // The path is followed to its leftmost name: for `a.b.gradual` that is `a`. If it is one of the
  // function's own names, the attribute belongs to that value and not to a class, so it is refused
  // before `gradual_` is asked.
  const py::Expr *root = &attr->value;
  while (const auto *a = root->dyn<py::ExprAttribute>()) root = &a->value;
  if (const auto *n = root->dyn<py::ExprName>(); n != nullptr && names_.count(n->id) != 0) {
    return std::nullopt;
  }
  if (!gradual_) return std::nullopt;
  return gradual_(callee);
}

// Wraps `return_value` to stamp the range of the returned expression on the entry it has just
// appended. Each successful path there appends its entry last, so `back()` is the right one.
bool Validator::return_stmt(const py::StmtReturn &r, py::TextRange range, Flow &flow) {
  const size_t before = returns.size();
  if (!return_value(r, range, flow)) return false;
  if (returns.size() > before) returns.back().value = r.value.range();
  return true;
}

// Classifies the returned expression and appends one `Return` on success; on failure it reports
// and returns false. The forms are tried in order: uncalled attribute, bare name, call, then any
// other expression, whose domain has to be computed.
bool Validator::return_value(const py::StmtReturn &r, py::TextRange range, Flow &flow) {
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
    if (names_.find(n->id) == names_.end()) {
      fail(n->range, "returned name must match a parameter name or definitely assigned local");
      return false;
    }
    std::optional<size_t> slot = read(*n, flow);
    if (!slot) return false;
    // A returned integer is a dimension.
    if (flow.kinds[*slot].kind == StaticKind::Kind::DeferredInteger &&
        !resolve_deferred_integer(flow.kinds[*slot].index, true)) {
      return false;
    }
    const StaticKind &k = flow.kinds[*slot];
    // Slots below `n_` are the parameters and the rest are locals. A Flag value held in a local is
    // refused here, whereas a parameter goes on to be recorded as itself.
    if (*slot >= n_ && k.kind == StaticKind::Kind::FlagValue) {
      fail(n->range, "Flag values are input-only and cannot be returned");
      return false;
    }
    Return out{Return::Kind::ParameterAlias, range, uses_of(k, flow)};
    // A parameter returned directly is recorded as one use of its own slot with its present
    // narrowing. Locals keep the uses of all their origins, and one whose kind is no longer a
    // parameter's value also gets a fixed domain, with Int for every kind that is neither of the
    // two tuple kinds.
    if (*slot < n_) {
      out.kind = Return::Kind::DirectParameter;
      out.uses = {Use{*slot, flow.narrowing[*slot]}};
    } else if (k.kind != StaticKind::Kind::ParameterValue) {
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
      target(*call, TypeShapeDslIntrinsic::Gradual, *g);
      Return out{Return::Kind::Gradual, range, {}};
      out.domain = *g;
      returns.push_back(std::move(out));
      return true;
    }
    if (intrinsic(call->func) == TypeShapeDslIntrinsic::Invalid) {
      if (call->arguments.args.size() != 1 || !call->arguments.keywords.empty() ||
          !call->arguments.args[0].is<py::ExprStringLiteral>()) {
        fail(call->arguments.range, "`dsl.Invalid` requires exactly one positional string literal");
        return false;
      }
      target(*call, TypeShapeDslIntrinsic::Invalid);
      returns.push_back(Return{Return::Kind::Invalid, range, {}});
      return true;
    }
    const std::optional<TypeShapeDslIntrinsic> in = intrinsic(call->func);
    // Tests and Flag sequences are values of no result domain.
    if (in == TypeShapeDslIntrinsic::Any || in == TypeShapeDslIntrinsic::IsConcreteInt ||
        in == TypeShapeDslIntrinsic::IsIntValue || in == TypeShapeDslIntrinsic::Range ||
        in == TypeShapeDslIntrinsic::Tuple || in == TypeShapeDslIntrinsic::Zip) {
      fail(range, std::string(kGeneral));
      return false;
    }
    // Every other call, also of a callee a local or parameter shadows, goes to a helper.
    if (!in) {
      bool starred = false;
      for (const py::Expr &arg : call->arguments.args)
        starred = starred || arg.is<py::ExprStarred>();
      if (starred || !call->arguments.keywords.empty()) {
        fail(call->arguments.range, "DSL helper calls accept only positional arguments");
        return false;
      }
      // `helper_domains_` is matched to calls by position: the number of helper calls recorded so
      // far is the index of this one. Validation must therefore meet the helper calls in the order
      // in which that list was built. Without an entry, the argument domains count as unknown.
      const std::vector<TypeShapeDslInputDomain> *callee_domains =
          helper_domains_ != nullptr && helper_calls.size() < helper_domains_->size()
              ? &(*helper_domains_)[helper_calls.size()]
              : nullptr;
      if (callee_domains != nullptr && callee_domains->size() != call->arguments.args.size()) {
        fail(call->arguments.range, "resolved DSL helper arguments must align with the call");
        return false;
      }
      HelperCall h{&call->func, {}, {}, {}, {}};
      for (const py::Expr &arg : call->arguments.args) {
        const auto *an = arg.dyn<py::ExprName>();
        std::optional<size_t> slot;
        if (an != nullptr) {
          if (auto it = names_.find(an->id); it != names_.end()) {
            // The flow is normalized before `definitely` is consulted, as `merge` does too. A name
            // that is only possibly assigned leaves `slot` empty and is reported like an argument
            // of the wrong form.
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
        // A deferred integer takes the domain of the helper's parameter, once that is known.
        std::optional<DeferredArgument> deferred;
        if (flow.kinds[*slot].kind == StaticKind::Kind::DeferredInteger) {
          const size_t index = flow.kinds[*slot].index;
          if (callee_domains != nullptr) {
            // `h.slots` grows by one at the end of each pass, so its size is the position of the
            // current argument: 2 while the third one is handled.
            const TypeShapeDslInputDomain &m = (*callee_domains)[h.slots.size()];
            const bool dimension = m.kind == TypeShapeDslInputDomain::Kind::Value &&
                                   m.value == TypeShapeDslDomain::Int;
            const bool flag =
                m.kind == TypeShapeDslInputDomain::Kind::Flag && is_integer_only(m.flag);
            if (!dimension && !flag) {
              fail(arg.range(),
                   "deferred integer helper arguments require an Int or Flag[int] parameter");
              return false;
            }
            if (!resolve_deferred_integer(index, dimension)) return false;
          }
          // The index is kept even if the helper's domains are unknown and nothing was resolved,
          // so the call still records which argument depends on which deferred integer.
          deferred = DeferredArgument{index, {}, std::nullopt};
        }
        // A computed local enters the helper in the domain it was computed in.
        std::optional<TypeShapeDslInputDomain> fixed;
        switch (flow.kinds[*slot].kind) {
        case StaticKind::Kind::DerivedDimension:
          fixed = value_domain(TypeShapeDslDomain::Int);
          break;
        case StaticKind::Kind::IntTupleValue:
          // The two tuple kinds get a fixed domain only in a local. For a parameter slot `fixed`
          // stays empty, and the argument is described by its uses instead.
          if (*slot >= n_) fixed = value_domain(TypeShapeDslDomain::IntTuple);
          break;
        case StaticKind::Kind::IntTuplesValue:
          if (*slot >= n_) fixed = value_domain(TypeShapeDslDomain::IntTuples);
          break;
        case StaticKind::Kind::FlagValue:
          // A Flag local made of literals only enters in the domain its literals give.
          if (uses_of(flow.kinds[*slot], flow).empty()) {
            std::optional<FlagDomain> d = flag_domain_from_kinds(flow.kinds[*slot].literal_kinds);
            if (!d) {
              fail(arg.range(), "DSL helper arguments must have a nonempty supported Flag domain");
              return false;
            }
            TypeShapeDslInputDomain f;
            f.kind = TypeShapeDslInputDomain::Kind::Flag;
            f.flag = *d;
            fixed = f;
          }
          break;
        default:
          break;
        }
        // An argument has either a fixed domain or uses, never both. The four lists each gain one
        // entry per argument and must stay aligned, because an argument is identified by its
        // position in them.
        h.arguments.push_back(fixed ? std::vector<Use>{} : uses_of(flow.kinds[*slot], flow));
        h.slots.push_back(*slot);
        h.computed.push_back(fixed);
        h.deferred.push_back(std::move(deferred));
      }
      TypeShapeDslCallTarget t;
      t.range = call->range;
      t.is_helper = true;
      // The target and the `Return` both store the index this call is about to get, so they have
      // to be filled in before `h` is appended; afterwards the size would be one too high.
      t.helper = helper_calls.size();
      targets.push_back(t);
      Return out{Return::Kind::HelperCall, range, {}};
      out.helper = helper_calls.size();
      helper_calls.push_back(std::move(h));
      returns.push_back(std::move(out));
      return true;
    }
  }
  // A literal, a unary operation or a conditional is no result of its own: a result is a
  // name, a computed dimension or shape, a gradual or invalid marker, or a helper's result.
  if (r.value.is<py::ExprStringLiteral>() || never_a_local_value(r.value) ||
      r.value.is<py::ExprBooleanLiteral>() || r.value.is<py::ExprNoneLiteral>() ||
      r.value.is<py::ExprNumberLiteral>() || r.value.is<py::ExprUnaryOp>() ||
      r.value.is<py::ExprIf>()) {
    fail(range, std::string(kGeneral));
    return false;
  }
  std::optional<StaticKind> k;
  {
    // The inner braces keep `scope` alive only while the value is computed and settled, so an
    // integer still undecided at that point is treated as a dimension, and the role does not
    // extend to the code after it.
    RoleScope scope(*this, Role::Dimension);
    k = value_kind(r.value, flow);
    if (k && !settle(*k, Role::Dimension)) return false;
  }
  if (!k) return false;
  Return out{Return::Kind::Expression, range, {}};
  switch (k->kind) {
  case StaticKind::Kind::IntTupleValue:
    out.domain = TypeShapeDslDomain::IntTuple;
    break;
  case StaticKind::Kind::IntTuplesValue:
    out.domain = TypeShapeDslDomain::IntTuples;
    break;
  case StaticKind::Kind::FlagValue:
    // An integer computed as a plain value is returned as a dimension.
    if (k->literal_kinds != kFlagInt) {
      fail(r.value.range(), "Flag values are input-only and cannot be returned");
      return false;
    }
    out.domain = TypeShapeDslDomain::Int;
    break;
  case StaticKind::Kind::ParameterValue:
    out.uses = uses_of(*k, flow);
    out.domain = TypeShapeDslDomain::Int;
    break;
  default:
    out.domain = TypeShapeDslDomain::Int;
    break;
  }
  // For these kinds the Int domain set above is not the final word: the entry is turned into an
  // alias of the parameters behind the value, with their current narrowing. A Computed value
  // reaches this point through the default case, so its uses are filled in only here.
  if (k->kind == StaticKind::Kind::ParameterValue || k->kind == StaticKind::Kind::Computed) {
    // The domain is the parameters' own; checked with the parameters' domains.
    out.kind = Return::Kind::ParameterAlias;
    out.uses = uses_of(*k, flow);
  }
  returns.push_back(std::move(out));
  return true;
}

} // namespace torvane::alt::shape_dsl_validation
