// The validator's values: subscripts, calls of the intrinsics, shapes, Flag strings and
// sequences, and the local assignments that bind them.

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

// Works out the static kind of a value expression and binds it to a local. `assign` goes through
// `assignment_value`, which may defer an integer's role, to `value_kind`; that handles literals,
// names and conditionals and hands other forms to `computed`, which leads to `arithmetic`,
// `subscript` or `call_value`. An error that ends validation goes through `fail` into `stop` and
// comes back as an empty result, while a mismatch blamed on an annotation is added to `findings`
// and the walk goes on with an assumed kind. A slot number from `names_` indexes both `declared_`
// and the vectors of a `Flow`, so `normalize` must extend a flow before a new slot is used in it.
// The members `role_` and `expect_` set how integers are read and which message a misfit gets.
bool Validator::positional(const py::ExprCall &call, size_t lo, size_t hi) {
  if (!call.arguments.keywords.empty()) return false;
  if (call.arguments.args.size() < lo || call.arguments.args.size() > hi) return false;
  for (const py::Expr &a : call.arguments.args) {
    // A starred argument can stand for any number of values, so the count checked above would
    // prove nothing.
    if (a.is<py::ExprStarred>()) return false;
  }
  return true;
}

// `right` is null for a unary sign and for `abs`. One dimension operand makes the result a
// dimension, so `x[0] + 2` is one; failing that, an open operand makes it `Computed`, and
// otherwise it is a Flag integer.
std::optional<StaticKind> Validator::arithmetic(py::TextRange at, const py::Expr &left,
                                                const py::Expr *right, Flow &flow) {
  // Both operands are read before either is judged, so an error inside the right operand is
  // reported ahead of a wrong domain on the left.
  auto l = operand(left, flow);
  if (!l) return std::nullopt;
  std::optional<std::pair<StaticKind, Dom>> r;
  if (right != nullptr) {
    r = operand(*right, flow);
    if (!r) return std::nullopt;
  }
  const py::Expr *exprs[2] = {&left, right};
  for (int side = 0; side < 2; ++side) {
    auto *o = side == 0 ? &*l : (r ? &*r : nullptr);
    if (o == nullptr) continue;
    if (domains_ != nullptr && exprs[side]->is<py::ExprName>() &&
        o->first.kind == StaticKind::Kind::ParameterValue && !is_integer(o->second)) {
      // A parameter operand is judged by its declared domain; it counts as an integer here.
      findings.emplace_back(exprs[side]->range(),
                            "dimension arithmetic operands must be annotated as `Int`, as "
                            "`Int | None` narrowed to exclude `None`, or as a compatible "
                            "integer Flag");
      // The operand is counted as a dimension after the finding, so the surrounding expression is
      // still checked.
      o->second = Dom::Dimension;
      continue;
    }
    if (!is_integer(o->second) &&
        item_finding(o->first, exprs[side]->range(), integer_item_message())) {
      // A misfit element of a generator source takes the domain the current role expects, which
      // avoids a second complaint about the same value further out.
      o->second = role_ == Role::FlagInt ? Dom::FlagInt : Dom::Dimension;
      continue;
    }
    if (!is_integer(o->second)) {
      // From here on the value cannot be blamed on an annotation, so validation stops; the role
      // chooses the wording.
      if (role_ == Role::FlagInt) {
        // A Flag integer's operands are Flag integers: a name of another domain, or a form that
        // is no Flag integer.
        return fail(exprs[side]->range(), exprs[side]->is<py::ExprName>()
                                              ? "Flag value has the wrong domain for this operation"
                                              : "Flag integer expression is not supported");
      }
      return not_a_dimension(*exprs[side],
                             "dimension arithmetic operands must be integer values; an `Int | "
                             "None` operand must be narrowed to exclude `None`");
    }
  }
  const bool open = l->second == Dom::Open || (r && r->second == Dom::Open);
  const bool dims = l->second == Dom::Dimension || (r && r->second == Dom::Dimension);
  // Dimensions are tested before open operands, so a dimension combined with an unknown value is
  // still a dimension.
  if (dims) {
    // Operators with two operands are recorded; a sign or `abs` is not.
    if (right != nullptr) dimension_ops.push_back(at);
    StaticKind out = of_kind(StaticKind::Kind::DerivedDimension);
    // The result is still a length if each dimension operand is one. `len(x) - 1` stays a length
    // because the Flag literal is skipped, while `len(x) + n` with an `Int` parameter `n` does
    // not, as `n` is not a derived dimension.
    out.length = true;
    for (const auto *o : {&*l, r ? &*r : nullptr}) {
      if (o == nullptr || o->second != Dom::Dimension) continue;
      out.length =
          out.length && o->first.kind == StaticKind::Kind::DerivedDimension && o->first.length;
    }
    return out;
  }
  if (open) return of_kind(StaticKind::Kind::Computed);
  return literal(kFlagInt);
}

// An open domain is accepted everywhere, since nothing is known that could contradict it. On a
// mismatch the stop is already recorded, so callers just return empty.
bool Validator::expect(Dom d, std::initializer_list<Dom> allowed, py::TextRange at,
                       std::string_view message) {
  if (d == Dom::Open) return true;
  for (Dom a : allowed) {
    if (a == d) return true;
  }
  fail(at, std::string(message));
  return false;
}

// A slice of a shape is a shape, an index into a shape is a dimension, and an index into a list of
// shapes is a shape. The indexed value is read and judged before the bounds or the index, which
// fixes the error that is reported first.
std::optional<StaticKind> Validator::subscript(const py::ExprSubscript &sub, Flow &flow) {
  auto x = operand(sub.value, flow);
  if (!x) return std::nullopt;
  if (const auto *sl = sub.slice.dyn<py::ExprSlice>()) {
    if (x->second == Dom::Shapes) return fail(sub.range, "`IntTuples` does not support slicing");
    if (sl->step) return fail(sub.slice.range(), "IntTuple slices do not support steps");
    // An element that should have been a shape is recorded as a finding and then treated as one,
    // so the bounds are still checked.
    if (x->second != Dom::Shape && item_finding(x->first, sub.value.range(), kShapeItem)) {
      x->second = Dom::Shape;
    }
    if (!expect(x->second, {Dom::Shape}, sub.value.range(),
                "shape expression names must be `IntTuple` parameters or shape locals")) {
      return std::nullopt;
    }
    for (const py::Expr *b : {&sl->lower, &sl->upper}) {
      // An omitted bound, as in `x[1:]`, has nothing to check.
      if (!*b) continue;
      auto v = integer_operand(*b, flow, Role::FlagInt);
      if (!v) return std::nullopt;
      if (!is_integer(v->second) && !item_finding(v->first, b->range(), kFlagItem))
        return fail(b->range(), "Flag value has the wrong domain for this operation");
    }
    // The slice gets a new kind without parameters, because it is no longer the parameter's own
    // value.
    return of_kind(StaticKind::Kind::IntTupleValue);
  }
  // Indexing accepts a shape or a list of shapes, so an element is corrected only when it is
  // neither.
  if (x->second != Dom::Shape && x->second != Dom::Shapes &&
      item_finding(x->first, sub.value.range(), kShapeItem)) {
    x->second = Dom::Shape;
  }
  if ((x->second == Dom::Dimension || x->second == Dom::OptionalInt) &&
      annotated_operand(sub.value, flow, false)) {
    // An index of a dimension parameter: its annotation is what is wrong.
    auto i = integer_operand(sub.slice, flow, Role::FlagInt);
    // The index has been read by now, so an error in it takes precedence over the finding about
    // the annotation.
    if (!i) return std::nullopt;
    findings.emplace_back(sub.range, "len and indexing require an `IntTuple` parameter");
    return of_kind(StaticKind::Kind::DerivedDimension);
  }
  if (!expect(x->second, {Dom::Shape, Dom::Shapes}, sub.value.range(),
              "indexed dimension source must be an `IntTuple` value")) {
    return std::nullopt;
  }
  auto i = integer_operand(sub.slice, flow, Role::FlagInt);
  if (!i) return std::nullopt;
  if (!is_integer(i->second) && !item_finding(i->first, sub.slice.range(), kFlagItem))
    return fail(sub.slice.range(), "Flag value has the wrong domain for this operation");
  if (x->second == Dom::Shape) return of_kind(StaticKind::Kind::DerivedDimension);
  if (x->second == Dom::Shapes) return of_kind(StaticKind::Kind::IntTupleValue);
  // The indexed value was open, so its items are unknown as well.
  return of_kind(StaticKind::Kind::Computed);
}

// A single dimension argument makes the whole range one of dimensions: `range(len(x))` qualifies,
// `range(k)` with an integer Flag `k` does not. Without domains the answer is true, as parameters
// cannot be told apart.
bool Validator::is_dimension_range(const py::ExprCall &range, const Flow &flow) {
  if (domains_ == nullptr) return true;
  for (const py::Expr &a : range.arguments.args) {
    IntegerExpressionSources acc;
    std::vector<bool> visited(deferred_integers.size(), false);
    // The return value is ignored on purpose: it answers whether a helper could take the argument,
    // and here only the sources count.
    collect_integer_expression_sources(a, flow, acc, visited);
    if (acc.involves_dimension) return true;
    for (const Use &u : acc.parameter_uses) {
      const TypeShapeDslInputDomain &d = (*domains_)[u.parameter];
      // An `Int | None` parameter counts as a dimension only if each place it is used has excluded
      // `None`, which is what the joined narrowing says.
      if ((d.kind == TypeShapeDslInputDomain::Kind::Value && d.value == TypeShapeDslDomain::Int) ||
          (d.kind == TypeShapeDslInputDomain::Kind::OptionalInt &&
           u.narrowing == Narrowing::NonNone)) {
        return true;
      }
    }
  }
  return false;
}

// Binds the targets, applies the filter and returns the kind of the element. It writes binders and
// narrowing into `flow`, so `call_value` passes a copy. The returned kind has to be judged with
// that same copy, which holds the narrowing made by the filter.
std::optional<StaticKind> Validator::generator(const py::ExprGenerator &g, Flow &flow,
                                               bool element_is_condition, Role element_role,
                                               bool shapes) {
  if (g.generators.size() != 1) {
    return fail(g.range, element_is_condition
                             ? "`any` generators require exactly one `for` clause"
                             : "constructor generators require exactly one `for` clause");
  }
  if (g.generators[0].is_async)
    return fail(g.generators[0].range, "async generators are not supported");
  if (g.generators[0].ifs.size() > 1) {
    return fail(g.generators[0].range,
                element_is_condition ? "`any` generators support at most one `if` filter"
                                     : "constructor generators support at most one `if` filter");
  }
  // After the generator its binders' names mean again what they meant before it.
  std::vector<std::pair<Name, std::optional<size_t>>> shadowed;
  // The names are put back in the destructor, because the function has many early returns after
  // the binders are declared.
  struct Restore {
    std::map<Name, size_t> &names;
    std::vector<std::pair<Name, std::optional<size_t>>> &saved;
    ~Restore() {
      // Undoing in reverse order leaves each name with the meaning saved first. A name that had no
      // slot before is erased, so it is unassigned again after the generator.
      for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second) {
          names[it->first] = *it->second;
        } else {
          names.erase(it->first);
        }
      }
    }
  } restore{names_, shadowed};
  // The check above leaves exactly one clause, so the body runs once.
  for (const py::Comprehension &c : g.generators) {
    // The sources, one per `zip` argument.
    std::vector<const py::Expr *> sources;
    const auto *call = c.iter.dyn<py::ExprCall>();
    std::optional<TypeShapeDslIntrinsic> in = call ? intrinsic(call->func) : std::nullopt;
    const bool zip = in == TypeShapeDslIntrinsic::Zip;
    // `zip` is resolved here and not by `call_value`, which treats it as unsupported; it has
    // meaning only as the source of a generator.
    if (zip) {
      if (element_is_condition) {
        return fail(call->range, "`zip` sources are only supported in constructor generators");
      }
      if (!call->arguments.keywords.empty()) {
        return fail(call->arguments.range, "generator `zip` does not support keyword arguments");
      }
      target(*call, *in);
      for (const py::Expr &a : call->arguments.args) sources.push_back(&a);
    } else {
      sources.push_back(&c.iter);
    }
    // The binders: one bare name, or one distinct bare name per `zip` source.
    std::vector<const py::ExprName *> names;
    // For `zip` the names are collected after the sources have been judged, so errors in the
    // sources are reported first.
    if (!zip) {
      const auto *n = c.target.dyn<py::ExprName>();
      if (n == nullptr)
        return fail(c.target.range(), "generator target must be exactly one bare name");
      names.push_back(n);
    }
    std::vector<StaticKind> items;
    // `any` iterates shapes and Flag sequences only; the constructors also lists of shapes.
    const bool any = element_is_condition;
    const std::string_view source_message =
        any ? "generator source must be an IntTuple, Flag sequence, or `zip(...)`"
            : "generator source must be an IntTuple, IntTuples, Flag sequence, or `zip(...)`";
    const std::string_view name_message =
        any ? "generator source must be an IntTuple or Flag sequence"
            : "generator source must be an IntTuple, IntTuples, or Flag sequence";
    for (const py::Expr *src : sources) {
      std::optional<TypeShapeDslIntrinsic> ctor;
      if (const auto *inner = src->dyn<py::ExprCall>()) {
        ctor = intrinsic(inner->func);
        // Only a constructor applied directly to a generator is nested in this sense; a
        // constructor over a fixed tuple is still read as a source below.
        if ((ctor == TypeShapeDslIntrinsic::IntTuple || ctor == TypeShapeDslIntrinsic::Tuple ||
             ctor == TypeShapeDslIntrinsic::IntTuples) &&
            inner->arguments.args.size() == 1 && inner->arguments.args[0].is<py::ExprGenerator>()) {
          return fail(inner->range, "nested generators are not supported");
        }
        if (ctor == TypeShapeDslIntrinsic::Zip) {
          return fail(inner->range, "`zip` sources are only supported in constructor generators");
        }
      }
      if (never_a_local_value(*src)) return fail(src->range(), std::string(source_message));
      if (const auto *r = src->dyn<py::ExprCall>();
          shapes && r != nullptr && call_intrinsic(*r) == TypeShapeDslIntrinsic::Range &&
          is_dimension_range(*r, flow)) {
        // The role reaches the `range` call through a member, because `operand` has no parameter
        // for it. It is set only for `IntTuples` generators, and it makes `range(len(x))` read its
        // argument as a dimension.
        range_role_ = Role::Dimension;
      }
      std::optional<std::pair<StaticKind, Dom>> v;
      {
        // A call other than the shape constructors is read as a Flag sequence.
        ExpectScope scope(*this, Expect::Sequence);
        v = operand(*src, flow);
      }
      // The role is reset whether or not a `range` call consumed it and before a failed read
      // returns, so it cannot reach a later `range`.
      range_role_ = Role::FlagInt;
      if (!v) return std::nullopt;
      const std::optional<size_t> slot = covered_slot(*src, flow);
      const bool traced = slot && traced_origins(*slot, flow);
      if (any && v->second == Dom::Shapes) {
        if (src->is<py::ExprCall>()) return fail(src->range(), std::string(kSequenceForms));
        if (!traced) return fail(src->range(), std::string(name_message));
        // A list of shapes named by a parameter: its annotation is what is wrong.
        findings.emplace_back(src->range(), "generator source must be an `IntTuple` or Flag "
                                            "sequence");
        // Each source that is accepted adds exactly one item, even after a finding, because items
        // are matched to names by position below.
        items.push_back(of_kind(StaticKind::Kind::IntTupleValue));
        continue;
      }
      // A binder over a parameter's values remembers the parameters, so that a use its
      // elements cannot take is a finding about their annotation.
      auto element = [&](StaticKind k) {
        // Without domains, or for a source that is not a plain name, the element carries no
        // origin, and a later misuse of it stops validation instead of giving a finding.
        if (domains_ != nullptr && slot) {
          if (std::optional<std::vector<size_t>> origins = traced_origins(*slot, flow)) {
            k.element_of = std::move(*origins);
          }
        }
        items.push_back(std::move(k));
      };
      // The item follows from the source: dimensions from a shape, shapes from a list of shapes,
      // Flag integers from a sequence, and an unknown value from an open source.
      switch (v->second) {
      case Dom::Shape:
        element(of_kind(StaticKind::Kind::DerivedDimension));
        break;
      case Dom::Shapes:
        element(of_kind(StaticKind::Kind::IntTupleValue));
        break;
      case Dom::Sequence:
        element(literal(kFlagInt));
        break;
      case Dom::Open:
        items.push_back(of_kind(StaticKind::Kind::Computed));
        break;
      default:
        if (src->is<py::ExprName>()) {
          if (domains_ != nullptr && traced) {
            // A parameter's annotation is what is wrong; its items count as integers.
            findings.emplace_back(src->range(),
                                  any ? "generator source must be an `IntTuple` or Flag sequence"
                                      : "generator source must be an `IntTuple`, `IntTuples`, "
                                        "or Flag sequence");
            // The item is left open, so the element expression causes no further errors because of
            // this source.
            items.push_back(of_kind(StaticKind::Kind::Computed));
            break;
          }
          return fail(src->range(), std::string(name_message));
        }
        return fail(src->range(), std::string(source_message));
      }
    }
    // A `zip` target is judged once its sources are: the shape of the tuple first, then its
    // names.
    if (zip) {
      const auto *t = c.target.dyn<py::ExprTuple>();
      if (t == nullptr) {
        return fail(c.target.range(), "generator `zip` sources require a fixed tuple target");
      }
      // This equality lets the binding loop below use one index for names and items.
      if (t->elts.size() != sources.size()) {
        return fail(c.target.range(),
                    "generator tuple target arity must match the number of `zip` sources");
      }
      for (const py::Expr &el : t->elts) {
        const auto *n2 = el.dyn<py::ExprName>();
        if (n2 == nullptr) {
          return fail(el.range(), "generator tuple targets require one bare name per `zip` "
                                  "source");
        }
        // Two equal names would get two slots, of which only the second could be reached by name.
        for (const py::ExprName *seen : names) {
          if (seen->id == n2->id) {
            return fail(n2->range, "generator tuple target names must be distinct");
          }
        }
        names.push_back(n2);
      }
    }
    for (size_t k = 0; k < names.size(); ++k) {
      // A binder takes a slot of its own and shadows a parameter or local of its name inside
      // the generator only.
      auto it = names_.find(names[k]->id);
      // The old slot has to be saved before the name is mapped to the new one.
      shadowed.emplace_back(names[k]->id,
                            it != names_.end() ? std::optional<size_t>(it->second) : std::nullopt);
      // The order matters: with three declared values the new slot is 3, the push makes four, and
      // `normalize` then extends the flow to four entries so that index 3 may be written.
      const size_t slot = declared_.size();
      names_[names[k]->id] = slot;
      declared_.push_back(items[k]);
      normalize(flow);
      flow.definitely[slot] = true;
      flow.possibly[slot] = true;
      flow.kinds[slot] = items[k];
    }
    for (const py::Expr &test : c.ifs) {
      std::optional<std::pair<Flow, Flow>> split = condition(test, flow);
      if (!split) return std::nullopt;
      // The element is evaluated where the filter holds, so `if n is not None` narrows `n` inside
      // it.
      flow = std::move(split->first);
      // The flow is marked reachable even if the filter is known to fail, so the element is
      // validated regardless.
      flow.reachable = true;
    }
  }
  if (element_is_condition) {
    // For `any` the element is itself a condition; only its validity matters, and the result is a
    // bool.
    if (!condition(g.elt, flow)) return std::nullopt;
    return literal(kFlagBool);
  }
  RoleScope scope(*this, element_role);
  // A generator of shapes describes misfits as shape errors; the others keep the expectation of
  // their surroundings.
  ExpectScope expect(*this, shapes ? Expect::Shape : expect_);
  std::optional<StaticKind> element = value_kind(g.elt, flow);
  // A deferred integer takes the role of the constructor here: a dimension in `IntTuple`, a Flag
  // integer in `tuple`. With `Infer` it stays open.
  if (element && !settle(*element, element_role)) return std::nullopt;
  return element;
}

// Each case checks the argument form first, then records the call target, then reads the
// arguments. That order makes a wrong argument count the first error, and leaves no target for a
// call of the wrong form.
std::optional<StaticKind> Validator::call_value(const py::ExprCall &call, Flow &flow) {
  const std::optional<TypeShapeDslIntrinsic> in = intrinsic(call.func);
  if (!in) {
    // `.count(x)` and `.index(x)` of a Flag sequence.
    if (const auto *attr = call.func.dyn<py::ExprAttribute>();
        attr != nullptr && (attr->attr.id.view() == "count" || attr->attr.id.view() == "index")) {
      if (!positional(call, 1, 1)) {
        return fail(call.arguments.range,
                    attr->attr.id.view() == "count"
                        ? "Flag sequence `.count` requires exactly one positional argument"
                        : "Flag sequence `.index` requires exactly one positional argument");
      }
      // The receiver is checked as a sequence before the argument is read in the role of a Flag
      // integer.
      if (!flag_sequence(attr->value, flow)) return std::nullopt;
      auto item = integer_operand(call.arguments.args[0], flow, Role::FlagInt);
      if (!item) return std::nullopt;
      return literal(kFlagInt);
    }
    // Any other callee that is no intrinsic is refused, worded by what the surroundings expect.
    return unsupported_at(call.range);
  }
  const auto &args = call.arguments.args;
  switch (*in) {
  case TypeShapeDslIntrinsic::Abs: {
    if (!positional(call, 1, 1)) {
      return fail(call.arguments.range, "`abs` requires exactly one positional integer argument");
    }
    target(call, *in);
    // `abs` shares the rules of a unary sign, so it keeps the role and the length property of its
    // operand.
    return arithmetic(call.range, args[0], nullptr, flow);
  }
  case TypeShapeDslIntrinsic::Concat: {
    if (!positional(call, 2, 2)) {
      return fail(call.arguments.range, "`dsl.concat` requires exactly two positional arguments");
    }
    target(call, *in);
    // `shape_value` takes an operand it can blame on an annotation as a shape, so both operands
    // can be checked in one pass.
    for (const py::Expr &a : args) {
      if (!shape_value(a, flow)) return std::nullopt;
    }
    return of_kind(StaticKind::Kind::IntTupleValue);
  }
  case TypeShapeDslIntrinsic::Prod:
  case TypeShapeDslIntrinsic::Sum: {
    // The two reductions differ in their messages alone; each turns one shape into one dimension.
    const bool prod = *in == TypeShapeDslIntrinsic::Prod;
    if (!positional(call, 1, 1)) {
      return fail(call.arguments.range, prod
                                            ? "`dsl.prod` requires exactly one positional IntTuple "
                                              "argument"
                                            : "`dsl.sum` requires exactly one positional IntTuple "
                                              "argument");
    }
    target(call, *in);
    auto v = operand(args[0], flow);
    if (!v) return std::nullopt;
    if (!expect(v->second, {Dom::Shape}, args[0].range(),
                prod ? "`dsl.prod` requires exactly one positional IntTuple argument"
                     : "`dsl.sum` requires exactly one positional IntTuple argument")) {
      return std::nullopt;
    }
    return of_kind(StaticKind::Kind::DerivedDimension);
  }
  case TypeShapeDslIntrinsic::Len: {
    if (!positional(call, 1, 1)) {
      return fail(call.arguments.range, "`len` requires exactly one positional argument");
    }
    target(call, *in);
    auto v = operand(args[0], flow);
    if (!v) return std::nullopt;
    // The length of a generator binder measures a shape: its source must hold shapes.
    if (v->second != Dom::Shape && v->second != Dom::Shapes &&
        item_finding(v->first, args[0].range(), kShapeItem)) {
      // The element counts as a shape after the finding, so the checks below accept it.
      v->second = Dom::Shape;
    }
    if (v->second != Dom::Sequence && v->second != Dom::Open) {
      if (std::optional<std::vector<size_t>> origins = annotated_operand(args[0], flow, false);
          origins && v->second != Dom::Shape && v->second != Dom::Shapes) {
        // `annotated_operand` gives origins only when domains are present, so reading `domains_`
        // here is valid. One Flag among the origins selects the message about narrowing.
        const bool flag = std::any_of(origins->begin(), origins->end(), [&](size_t p) {
          return (*domains_)[p].kind == TypeShapeDslInputDomain::Kind::Flag;
        });
        findings.emplace_back(call.range,
                              flag ? "`len` of a Flag value requires control-flow narrowing to a "
                                     "sequence"
                                   : "`len` requires an `IntTuple` or `IntTuples` parameter");
        // The call still counts as a length after the finding, so the expression around it is
        // checked as usual.
        StaticKind out = of_kind(StaticKind::Kind::DerivedDimension);
        out.length = true;
        return out;
      }
    }
    if (!expect(v->second, {Dom::Shape, Dom::Shapes, Dom::Sequence}, args[0].range(),
                "`len` requires an IntTuple or Flag sequence")) {
      return std::nullopt;
    }
    if (const std::optional<size_t> slot = covered_slot(args[0], flow);
        slot && v->second == Dom::Sequence && role_ == Role::Dimension) {
      // The length of a named Flag sequence is a plain integer, never a dimension.
      if (!traced_origins(*slot, flow)) {
        return fail(args[0].range(), "Flag-sequence length cannot be used as a dimension");
      }
      findings.emplace_back(call.range,
                            "`len` of a Flag value requires control-flow narrowing to a sequence");
    }
    // Lengths of shapes and of Flag sequences have the same kind; the mark `length` tells them
    // from dimensions read out of a shape.
    StaticKind out = of_kind(StaticKind::Kind::DerivedDimension);
    out.length = true;
    return out;
  }
  case TypeShapeDslIntrinsic::IntTuple: {
    if (!positional(call, 1, 1)) {
      return fail(call.arguments.range,
                  "`dsl.IntTuple` requires exactly one positional tuple argument");
    }
    target(call, *in);
    if (const auto *g = args[0].dyn<py::ExprGenerator>()) {
      // The copy keeps binders and the narrowing of the filter out of the code after the call.
      Flow inner = flow;
      auto el = generator(*g, inner, false, Role::Dimension);
      if (!el) return std::nullopt;
      // The element's domain is looked up in the inner flow, where its binders and the filter's
      // narrowing are known.
      if (!is_integer(dom_of(*el, inner)) && !item_finding(*el, g->elt.range(), kDimensionItem)) {
        return not_a_dimension(g->elt, "`IntTuple` elements must be dimension values");
      }
    } else if (const auto *t = args[0].dyn<py::ExprTuple>()) {
      for (const py::Expr &el : t->elts) {
        if (el.is<py::ExprStarred>()) {
          return fail(el.range(), "`dsl.IntTuple` does not support starred elements");
        }
        // Literals are examined before the element is read, so `1.5` is told that it must be an
        // integer and `True` gets a message of its own.
        if (std::optional<std::string_view> bad = bad_dimension_literal(el)) {
          return fail(el.range(), std::string(*bad));
        }
        auto v = integer_operand(el, flow, Role::Dimension);
        if (!v) return std::nullopt;
        if (domains_ != nullptr && el.is<py::ExprName>() &&
            v->first.kind == StaticKind::Kind::ParameterValue) {
          // A parameter named as a dimension must be one, or an optional one known not None.
          bool fits = true;
          // The general integer test is also passed by a Flag integer, so a parameter named as an
          // element is compared with its declaration. `n: Int | None` fits where `None` has been
          // excluded and not before.
          for (const Use &u : uses_of(v->first, flow)) {
            const TypeShapeDslInputDomain &d = (*domains_)[u.parameter];
            fits = fits && ((d.kind == TypeShapeDslInputDomain::Kind::Value &&
                             d.value == TypeShapeDslDomain::Int) ||
                            (d.kind == TypeShapeDslInputDomain::Kind::OptionalInt &&
                             u.narrowing == Narrowing::NonNone));
          }
          if (!fits) {
            findings.emplace_back(el.range(), "IntTuple elements must be annotated as `Int`, or "
                                              "as `Int | None` and narrowed to exclude `None`");
            // The element is dealt with by the finding, and the remaining elements are still
            // checked.
            continue;
          }
        }
        if (!is_integer(v->second) && !item_finding(v->first, el.range(), kDimensionItem)) {
          return not_a_dimension(el, "`IntTuple` elements must be dimension values");
        }
      }
    } else {
      return fail(args[0].range(),
                  "`dsl.IntTuple` argument must be a fixed tuple or bounded generator");
    }
    return of_kind(StaticKind::Kind::IntTupleValue);
  }
  case TypeShapeDslIntrinsic::IntTuples: {
    if (!positional(call, 1, 1)) {
      return fail(call.arguments.range, "`dsl.IntTuples` requires exactly one positional argument");
    }
    target(call, *in);
    if (const auto *g = args[0].dyn<py::ExprGenerator>()) {
      Flow inner = flow;
      // The role is left open because the elements are shapes, not integers. The last argument
      // selects shape messages and lets a `range` source iterate over dimensions.
      auto el = generator(*g, inner, false, Role::Infer, true);
      if (!el) return std::nullopt;
      const Dom d = dom_of(*el, inner);
      // An open element is accepted, as its domain is not known to be wrong.
      if (d != Dom::Shape && d != Dom::Open && !item_finding(*el, g->elt.range(), kShapeItem)) {
        return not_a_shape(g->elt);
      }
    } else if (const auto *t = args[0].dyn<py::ExprTuple>()) {
      for (const py::Expr &el : t->elts) {
        if (!shape_value(el, flow)) return std::nullopt;
      }
    } else {
      return fail(args[0].range(),
                  "`dsl.IntTuples` argument must be a fixed tuple or generator expression");
    }
    return of_kind(StaticKind::Kind::IntTuplesValue);
  }
  case TypeShapeDslIntrinsic::Tuple: {
    if (!positional(call, 1, 1)) {
      return fail(call.arguments.range,
                  "`tuple` requires exactly one positional generator argument");
    }
    // A fixed tuple is refused here; a tuple of Flag integers is written as a plain tuple
    // expression, which `computed` handles.
    if (!args[0].is<py::ExprGenerator>()) {
      return fail(args[0].range(), "`tuple` argument must be a bounded generator");
    }
    target(call, *in);
    Flow inner = flow;
    // Reading the element as a Flag integer resolves a deferred integer to that role, so the same
    // integer cannot serve as a dimension elsewhere.
    auto el = generator(args[0].as<py::ExprGenerator>(), inner, false, Role::FlagInt);
    if (!el) return std::nullopt;
    if (!is_integer(dom_of(*el, inner)) &&
        !item_finding(*el, args[0].as<py::ExprGenerator>().elt.range(), kFlagItem)) {
      return fail(args[0].range(), "`tuple` argument must be a bounded generator");
    }
    return literal(kFlagTuple);
  }
  case TypeShapeDslIntrinsic::Range: {
    if (!positional(call, 1, 3)) {
      return fail(call.arguments.range, "`range` requires one to three positional arguments");
    }
    target(call, *in);
    const Role role = range_role_;
    // The role is taken and reset before the arguments are read, so a `range` nested in them
    // starts from the default.
    range_role_ = Role::FlagInt;
    for (const py::Expr &a : args) {
      auto v = integer_operand(a, flow, role);
      if (!v) return std::nullopt;
      if (!is_integer(v->second) &&
          !item_finding(v->first, a.range(), role == Role::Dimension ? kDimensionItem : kFlagItem))
        return fail(a.range(), "Flag value has the wrong domain for this operation");
    }
    // A range has the same kind as a tuple of Flag integers, even when its bounds were read as
    // dimensions.
    return literal(kFlagTuple);
  }
  case TypeShapeDslIntrinsic::Einsum:
  case TypeShapeDslIntrinsic::EinopsEinsum:
  case TypeShapeDslIntrinsic::GufuncBroadcast:
    return contraction(call, *in, flow);
  case TypeShapeDslIntrinsic::Rearrange:
  case TypeShapeDslIntrinsic::Reduce:
  case TypeShapeDslIntrinsic::Repeat:
    return einops(call, *in, flow);
  case TypeShapeDslIntrinsic::AxisReduce:
    return axis_reduce(call, flow);
  // `zip` outside a generator arrives here, since no case above handles it.
  default:
    return unsupported_at(call.range);
  }
}

// Names the fault of a literal that cannot be a dimension: `1.5` and `-1.5` are not integers, `~1`
// has an unsupported operator and `True` is a bool. An empty result does not make the expression a
// dimension; `-n` also gives one and is judged when it is read.
std::optional<std::string_view> Validator::bad_dimension_literal(const py::Expr &e) {
  const py::Expr *x = &e;
  if (const auto *u = e.dyn<py::ExprUnaryOp>()) {
    if (!u->operand.is<py::ExprNumberLiteral>()) return std::nullopt;
    if (u->op != py::UnaryOp::USub && u->op != py::UnaryOp::UAdd) {
      return "dimension literal supports only unary `+` or `-`";
    }
    x = &u->operand;
  }
  if (const auto *num = x->dyn<py::ExprNumberLiteral>();
      num != nullptr && num->value.kind != py::NumberKind::Int) {
    return "dimension literal must be an integer";
  }
  // The whole expression is tested, not the operand under a sign, because a signed value that is
  // no number has already returned above.
  if (e.is<py::ExprBooleanLiteral>()) {
    return "`IntTuple` elements must be dimensions, integer literals, or indexed IntTuple "
           "values";
  }
  return std::nullopt;
}

// Returns a slot rather than a kind, so callers can ask where the value came from. The name must
// be definitely assigned on this path.
std::optional<size_t> Validator::bare_name(const py::Expr &e, Flow &flow) {
  const auto *n = e.dyn<py::ExprName>();
  if (n == nullptr) return fail(e.range(), "value must be a bare parameter or local name");
  return read(*n, flow);
}

// Finds the parameters a slot's value comes from. An empty optional means the value was made in
// the body, so a misfit cannot be blamed on an annotation.
std::optional<std::vector<size_t>> Validator::traced_origins(size_t slot, const Flow &flow) const {
  const StaticKind &k = flow.kinds[slot];
  // Slots below `n_` belong to the parameters themselves and are traced whatever their kind is on
  // this path.
  if (slot < n_ || k.kind == StaticKind::Kind::ParameterValue) return k.parameters;
  if ((k.kind == StaticKind::Kind::IntTupleValue || k.kind == StaticKind::Kind::IntTuplesValue) &&
      !k.parameters.empty()) {
    return k.parameters;
  }
  return std::nullopt;
}

// Stricter than `traced_origins`: it needs domains, and an `IntTuple` local does not count even if
// it carries parameters. With `shapes` set, an `IntTuples` local that carries parameters counts
// too.
std::optional<std::vector<size_t>> Validator::annotated_operand(const py::Expr &e, const Flow &flow,
                                                                bool shapes) const {
  if (domains_ == nullptr) return std::nullopt;
  const std::optional<size_t> slot = covered_slot(e, flow);
  if (!slot) return std::nullopt;
  const StaticKind &k = flow.kinds[*slot];
  if (k.kind == StaticKind::Kind::ParameterValue ||
      (shapes && k.kind == StaticKind::Kind::IntTuplesValue && !k.parameters.empty())) {
    return k.parameters;
  }
  return std::nullopt;
}

// Accepts a string literal or a name. A name made of literals is judged here, while the parameters
// behind a name are queued for a check against their domains.
bool Validator::flag_string(const py::Expr &e, Flow &flow) {
  if (const auto *lit = e.dyn<py::ExprStringLiteral>()) {
    if (is_overlong(*lit)) {
      fail(e.range(), std::string(kFlagStringForms));
      return false;
    }
    return true;
  }
  const auto *n = e.dyn<py::ExprName>();
  if (n == nullptr) {
    fail(e.range(), std::string(kFlagStringForms));
    return false;
  }
  std::optional<size_t> slot = read(*n, flow);
  if (!slot) return false;
  const StaticKind &k = flow.kinds[*slot];
  // This comes before the general test, so that an integer local gets its own message.
  if (k.kind == StaticKind::Kind::DeferredInteger) {
    fail(n->range, "integer local has the wrong domain for this Flag operation");
    return false;
  }
  const bool traced = *slot < n_ || k.kind == StaticKind::Kind::ParameterValue;
  bool fits = traced;
  if (k.kind == StaticKind::Kind::FlagValue) {
    const uint8_t kinds = k.literal_kinds;
    // For a Flag value the literal kinds decide: a string, `None`, or either of the two passes. A
    // value joined from parameters alone has no literal kinds and passes as well, leaving the
    // verdict to the queued check.
    fits = kinds == kFlagString || kinds == (kFlagString | kFlagNone) || kinds == kFlagNone ||
           (kinds == 0 && !k.parameters.empty());
  }
  if (k.kind == StaticKind::Kind::Computed) fits = true;
  if (!fits) {
    fail(n->range, "Flag value has the wrong domain for this operation");
    return false;
  }
  if (!k.parameters.empty()) {
    // The uses carry the narrowing of this point, because a later check could not recover it from
    // the flow.
    operand_checks.push_back(
        OperandCheck{OperandCheck::Kind::FlagString, n->range, {}, uses_of(k, flow)});
  }
  return true;
}

// Reads an operand that must be a sequence. On success the domain is `Sequence` or `Open`, also
// after a finding, so callers need not look at it again.
std::optional<std::pair<StaticKind, Dom>> Validator::flag_sequence(const py::Expr &e, Flow &flow) {
  std::optional<std::pair<StaticKind, Dom>> v;
  {
    ExpectScope scope(*this, Expect::Sequence);
    v = operand(e, flow);
  }
  if (!v || v->second == Dom::Open || v->second == Dom::Sequence) return v;
  const auto *n = e.dyn<py::ExprName>();
  // Only a name can be traced to an annotation, so any other form stops with the list of accepted
  // forms.
  if (n == nullptr) return fail(e.range(), std::string(kSequenceForms));
  if (v->first.kind == StaticKind::Kind::DeferredInteger) {
    return fail(n->range, "integer local has the wrong domain for this Flag operation");
  }
  const std::optional<size_t> slot = covered_slot(e, flow);
  if (domains_ != nullptr && slot && traced_origins(*slot, flow)) {
    findings.emplace_back(n->range, "Flag operation requires a compatible Flag parameter");
    // The operand is treated as a sequence from here on, so that the rest of the call is still
    // validated.
    v->second = Dom::Sequence;
    return v;
  }
  return fail(n->range, std::string(kWrongFlagDomain));
}

// The order of the tests matters: a fitting or open value returns as it is, then a misfit element
// or an annotated operand becomes a finding, and what remains is an error in the body.
std::optional<StaticKind> Validator::shape_value(const py::Expr &e, Flow &flow) {
  // Choosing between shapes is written with `if` statements or a local, not inside an operand.
  if (e.is<py::ExprIf>()) return fail(e.range(), std::string(kShapeForms));
  std::optional<std::pair<StaticKind, Dom>> v;
  {
    ExpectScope scope(*this, Expect::Shape);
    v = operand(e, flow);
  }
  if (!v) return std::nullopt;
  if (v->second == Dom::Shape || v->second == Dom::Open) return std::move(v->first);
  if (item_finding(v->first, e.range(), kShapeItem)) {
    return of_kind(StaticKind::Kind::IntTupleValue);
  }
  if (std::optional<std::vector<size_t>> origins = annotated_operand(e, flow, true)) {
    findings.emplace_back(e.range(), "shape expression operands must be annotated as `IntTuple`");
    StaticKind out = of_kind(StaticKind::Kind::IntTupleValue);
    // The origins are kept on the assumed shape, so an operation on it can still queue checks
    // against the same parameters.
    out.parameters = std::move(*origins);
    return out;
  }
  return not_a_shape(e);
}

// Picks the message by form: `x[0]` is told to use a slice, a name is told what it must refer to,
// and anything else gets the list of shape forms.
std::nullopt_t Validator::not_a_shape(const py::Expr &e) {
  if (const auto *sub = e.dyn<py::ExprSubscript>();
      sub != nullptr && !sub->slice.is<py::ExprSlice>()) {
    return fail(sub->slice.range(), "IntTuple shape expression subscripts must use slice syntax");
  }
  if (e.is<py::ExprName>()) {
    return fail(e.range(), "shape expression names must be `IntTuple` parameters or shape locals");
  }
  return fail(e.range(), std::string(kShapeForms));
}

// The pattern is checked before the shapes. The shapes must be a bare name, so a tuple or a
// constructor call written in place is refused even if its items are shapes.
std::optional<StaticKind> Validator::contraction(const py::ExprCall &call, TypeShapeDslIntrinsic in,
                                                 Flow &flow) {
  const std::string_view name = in == TypeShapeDslIntrinsic::Einsum ? "`dsl.einsum`"
                                : in == TypeShapeDslIntrinsic::EinopsEinsum
                                    ? "`dsl.einops_einsum`"
                                    : "`dsl._gufunc_broadcast`";
  if (!positional(call, 2, 2)) {
    return fail(call.arguments.range,
                fmt::format("{} requires exactly two positional arguments", name));
  }
  target(call, in);
  const auto &args = call.arguments.args;
  if (!flag_string(args[0], flow)) return std::nullopt;
  const auto *shapes = args[1].dyn<py::ExprName>();
  std::optional<std::vector<size_t>> origins;
  if (shapes != nullptr) {
    std::optional<size_t> slot = read(*shapes, flow);
    if (!slot) return std::nullopt;
    const StaticKind &k = flow.kinds[*slot];
    // A parameter, its alias and an `IntTuples` local are accepted. A local built in the body may
    // carry no parameters; `origins` is then present but empty, which is not the error below.
    if (*slot < n_ || k.kind == StaticKind::Kind::ParameterValue ||
        k.kind == StaticKind::Kind::IntTuplesValue) {
      origins = k.parameters;
    }
  }
  if (!origins) {
    return fail(args[1].range(),
                fmt::format("{} shapes must be an `IntTuples` parameter or immutable alias", name));
  }
  // With no parameters behind the shapes there is no annotation to compare, so no check is queued.
  if (!origins->empty()) {
    operand_checks.push_back(OperandCheck{in == TypeShapeDslIntrinsic::GufuncBroadcast
                                              ? OperandCheck::Kind::GufuncShapes
                                              : OperandCheck::Kind::Shapes,
                                          call.range,
                                          std::move(*origins),
                                          {}});
  }
  return of_kind(StaticKind::Kind::IntTupleValue);
}

// Pattern, shape and optional axis lengths are read in argument order, and the first one that
// fails ends the call.
std::optional<StaticKind> Validator::einops(const py::ExprCall &call, TypeShapeDslIntrinsic in,
                                            Flow &flow) {
  const std::string_view name = in == TypeShapeDslIntrinsic::Rearrange ? "`dsl.rearrange`"
                                : in == TypeShapeDslIntrinsic::Reduce  ? "`dsl.reduce`"
                                                                       : "`dsl.repeat`";
  if (!positional(call, 2, 3)) {
    return fail(call.arguments.range,
                fmt::format("{} requires two or three positional arguments", name));
  }
  target(call, in);
  const auto &args = call.arguments.args;
  if (!flag_string(args[0], flow)) return std::nullopt;
  std::optional<StaticKind> x = shape_value(args[1], flow);
  if (!x) return std::nullopt;
  if (args.size() == 3) {
    std::optional<size_t> slot = bare_name(args[2], flow);
    if (!slot) return std::nullopt;
    // Axis lengths must come from a parameter. Whether its domain fits is left to the queued
    // check.
    std::optional<std::vector<size_t>> origins = traced_origins(*slot, flow);
    if (!origins) {
      return fail(args[2].range(),
                  "einops axis lengths must be a `NamedInts` parameter or immutable alias");
    }
    operand_checks.push_back(
        OperandCheck{OperandCheck::Kind::AxisLengths, call.range, std::move(*origins), {}});
  }
  StaticKind out = of_kind(StaticKind::Kind::IntTupleValue);
  // The result inherits the parameters of the input shape, so `len` and later operations can trace
  // it to them. A shape of another kind, such as an open one, passes nothing on.
  if (x->kind == StaticKind::Kind::IntTupleValue || x->kind == StaticKind::Kind::ParameterValue) {
    out.parameters = x->parameters;
  }
  return out;
}

// Argument 0 is the shape, argument 1 the axis, and arguments 2 to 5 are bool literals or
// conditions. The count has to be exact, as the arguments have no defaults here.
std::optional<StaticKind> Validator::axis_reduce(const py::ExprCall &call, Flow &flow) {
  if (!call.arguments.keywords.empty() || call.arguments.args.size() != 6) {
    return fail(call.arguments.range, "`dsl.axis_reduce` requires six positional arguments");
  }
  target(call, TypeShapeDslIntrinsic::AxisReduce);
  const auto &args = call.arguments.args;
  std::optional<StaticKind> x = shape_value(args[0], flow);
  if (!x) return std::nullopt;
  std::optional<size_t> slot = bare_name(args[1], flow);
  if (!slot) return std::nullopt;
  // A copy is settled, so the flow keeps the deferred kind while this call sees the integer as a
  // Flag integer.
  StaticKind axis = flow.kinds[*slot];
  if (!settle(axis, Role::FlagInt)) return std::nullopt;
  std::optional<std::vector<size_t>> traced = traced_origins(*slot, flow);
  // The mask leaves any bits other than integer, tuple and `None`. An axis of integer or `None`
  // leaves zero and is accepted, while one that may be a string or a bool leaves a bit set and is
  // not. A value without literal kinds has to be traced instead.
  const bool flag_axis = axis.kind == StaticKind::Kind::FlagValue && axis.literal_kinds != 0 &&
                         (axis.literal_kinds & ~(kFlagInt | kFlagTuple | kFlagNone)) == 0;
  if (!traced && !flag_axis && axis.kind != StaticKind::Kind::Computed) {
    return fail(args[1].range(), "`dsl.axis_reduce` axis must be a Flag integer, tuple, or None");
  }
  for (size_t k = 2; k < args.size(); ++k) {
    if (args[k].is<py::ExprBooleanLiteral>()) continue;
    // A condition whose flows do not reach the rest of the body.
    if (!condition(args[k], flow)) return std::nullopt;
  }
  // The axis parameters are stored with their narrowing and the shape's without, in separate
  // fields. An axis that was a deferred integer has become a plain literal and adds no uses.
  OperandCheck check{OperandCheck::Kind::AxisReduce, call.range, {}, uses_of(axis, flow)};
  StaticKind out = of_kind(StaticKind::Kind::IntTupleValue);
  if (x->kind == StaticKind::Kind::IntTupleValue || x->kind == StaticKind::Kind::ParameterValue) {
    out.parameters = x->parameters;
    check.origins = x->parameters;
  }
  operand_checks.push_back(std::move(check));
  return out;
}

// Handles what is left after `value_kind` has dealt with literals, names and conditionals. A sign
// reaching this point therefore stands before something other than an integer literal.
std::optional<StaticKind> Validator::computed(const py::Expr &e, Flow &flow) {
  if (const auto *b = e.dyn<py::ExprBinOp>()) {
    switch (b->op) {
    case py::Operator::Add:
    case py::Operator::Sub:
    case py::Operator::Mult:
    case py::Operator::FloorDiv:
    case py::Operator::Mod:
      return arithmetic(e.range(), b->left, &b->right, flow);
    // Operators such as `/` and `**` are refused before their operands are read, and the message
    // follows the role.
    default:
      return fail(e.range(), role_ == Role::FlagInt
                                 ? "Flag integer arithmetic supports only `+`, `-`, `*`, `//`, "
                                   "and `%`"
                                 : "dimension arithmetic supports only `+`, `-`, `*`, `//`, "
                                   "and `%`");
    }
  }
  if (const auto *u = e.dyn<py::ExprUnaryOp>();
      u != nullptr && (u->op == py::UnaryOp::USub || u->op == py::UnaryOp::UAdd)) {
    return arithmetic(e.range(), u->operand, nullptr, flow);
  }
  if (const auto *sub = e.dyn<py::ExprSubscript>()) return subscript(*sub, flow);
  if (const auto *t = e.dyn<py::ExprTuple>()) {
    bool dims = false;
    for (const py::Expr &el : t->elts) {
      if (el.is<py::ExprStarred>()) {
        return fail(el.range(), "Flag tuple expressions do not support starred elements");
      }
      // The elements are read as Flag integers, which resolves deferred ones to that role. The
      // whole tuple is read before dimensions are reported, so `(x[0], y)` with an unassigned `y`
      // reports `y`.
      auto v = integer_operand(el, flow, Role::FlagInt);
      if (!v) return std::nullopt;
      if (!is_integer(v->second))
        return fail(el.range(), "Flag value has the wrong domain for this operation");
      dims = dims || v->second == Dom::Dimension;
    }
    if (dims) return fail(e.range(), "a tuple of dimensions must be wrapped in `dsl.IntTuple`");
    // An empty tuple runs through the loop zero times and is a Flag tuple as well.
    return literal(kFlagTuple);
  }
  if (const auto *call = e.dyn<py::ExprCall>()) return call_value(*call, flow);
  return unsupported(e);
}

// A value that is no integer where one dimension is read. A slice, or an item of an `IntTuples`
// value, is a shape: the value indexed is what is wrong. A literal of another kind (a string,
// `None`, a tuple) is no dimension form at all. Any other value, a name above all, is told by
// the message of the place.
std::nullopt_t Validator::not_a_dimension(const py::Expr &e, std::string_view message) {
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    return fail(sub->value.range(), "indexed dimension source must be an `IntTuple` value");
  }
  if (e.is<py::ExprStringLiteral>() || e.is<py::ExprBytesLiteral>() || e.is<py::ExprFString>() ||
      e.is<py::ExprNoneLiteral>() || e.is<py::ExprBooleanLiteral>() || e.is<py::ExprTuple>() ||
      e.is<py::ExprList>() || e.is<py::ExprSet>() || e.is<py::ExprDict>() ||
      e.is<py::ExprEllipsisLiteral>()) {
    return fail(e.range(), std::string(kDimensionForms));
  }
  return fail(e.range(), std::string(message));
}

// The first stop is kept and later ones are dropped, so an outer caller may call `fail` again
// without hiding the more precise inner error. Returning `nullopt` lets callers with any optional
// result write `return fail(...)`.
std::nullopt_t Validator::fail(py::TextRange range, std::string message) {
  if (!stop) stop = Stop{std::move(message), range};
  return std::nullopt;
}

std::nullopt_t Validator::unsupported(const py::Expr &e) {
  if (expect_ == Expect::Dimension) {
    // Where a dimension is expected, a bad literal such as `1.5` gets its specific message before
    // the general list of forms.
    if (std::optional<std::string_view> bad = bad_dimension_literal(e)) {
      return fail(e.range(), std::string(*bad));
    }
  }
  return unsupported_at(e.range());
}

// The expectation only selects the message; the outcome is a stop in each case.
std::nullopt_t Validator::unsupported_at(py::TextRange range) {
  switch (expect_) {
  case Expect::LocalValue:
    return fail(range, std::string(kLocalValueForms));
  case Expect::Dimension:
    return fail(range, std::string(kDimensionForms));
  case Expect::FlagInt:
    return fail(range, "Flag integer expression is not supported");
  case Expect::Shape:
    return fail(range, std::string(kShapeForms));
  case Expect::Sequence:
    return fail(range, std::string(kSequenceForms));
  }
  TORVANE_UNREACHABLE("every expectation has its message");
}

// A flow made before a slot was declared is shorter than `declared_`. With five declared values
// and three entries, slots 3 and 4 are added as unassigned, with the kinds they were declared
// with. The three vectors grow together and keep the same length.
void Validator::normalize(Flow &f) const {
  while (f.kinds.size() < declared_.size()) {
    f.definitely.push_back(false);
    f.possibly.push_back(false);
    f.kinds.push_back(declared_[f.kinds.size()]);
  }
}

// Two failures are told apart: a name never declared, and one declared but not assigned on each
// path leading here, such as a local set in one branch of an `if`.
std::optional<size_t> Validator::read(const py::ExprName &n, Flow &flow) {
  auto it = names_.find(n.id);
  if (it == names_.end()) return fail(n.range, "local value must be assigned before use");
  // The slot may be newer than this flow, so the flow is extended before it is indexed.
  normalize(flow);
  if (!flow.definitely[it->second]) {
    return fail(n.range, "local value must be definitely assigned before use");
  }
  return it->second;
}

// Pairs each parameter behind a value with its narrowing on this path, a snapshot that later
// changes to the flow do not affect.
std::vector<Use> Validator::uses_of(const StaticKind &k, const Flow &flow) const {
  std::vector<Use> out;
  for (size_t p : k.parameters) out.push_back(Use{p, flow.narrowing[p]});
  return out;
}

// The statement must have a single bare name as its target, since the first target is taken as a
// name without a test.
bool Validator::assign(const py::StmtAssign &a, py::TextRange stmt_range, Flow &flow) {
  const auto &target = a.targets[0].as<py::ExprName>();
  // The value is read before the name is declared, so `y = y + 1` with a new `y` fails as a use
  // before assignment.
  std::optional<StaticKind> value = assignment_value(a.value, flow);
  if (!value) return false;
  StaticKind kind = std::move(*value);
  size_t slot;
  if (auto it = names_.find(target.id); it != names_.end()) {
    slot = it->second;
    normalize(flow);
    // The test is on possible assignment: a local set in one branch cannot be set again after the
    // branches meet. Two branches may each assign it, because neither flow has seen the other's
    // assignment.
    if (flow.possibly[slot]) {
      fail(target.range, slot < n_
                             ? "type-level DSL parameters are immutable and cannot be assigned"
                             : "type-level DSL locals are immutable and cannot be reassigned");
      return false;
    }
  } else {
    // The name's slot is the next index in `declared_`, so nothing may be pushed between taking
    // the size and this push.
    slot = declared_.size();
    names_.emplace(target.id, slot);
    declared_.push_back(kind);
    normalize(flow);
  }
  flow.definitely[slot] = true;
  flow.possibly[slot] = true;
  // The flow keeps the kind of this assignment, which may differ from the one in `declared_` when
  // another branch declared the name first.
  flow.kinds[slot] = std::move(kind);
  (void)stmt_range;
  return true;
}

// Sorts out by syntax alone the forms that no context accepts as a value, before anything inside
// them is read. Integer literals and signs pass, floats, `not` and `~` do not.
bool Validator::never_a_local_value(const py::Expr &e) {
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

// The kind is a set of bits, so joined values can hold several, as in `kFlagString | kFlagNone`.
StaticKind Validator::literal(uint8_t kind) {
  StaticKind k;
  k.kind = StaticKind::Kind::FlagValue;
  k.literal_kinds = kind;
  return k;
}

// Chooses the role of an integer bound to a local. Arithmetic, `abs` and `len` may be deferred
// until a use decides; other values go straight to `value_kind`.
std::optional<StaticKind> Validator::assignment_value(const py::Expr &e, Flow &flow) {
  if (const auto *cond = e.dyn<py::ExprIf>()) {
    std::optional<std::pair<Flow, Flow>> split = condition(cond->test, flow);
    if (!split) return std::nullopt;
    // Each branch is read under its own side of the test, so `n + 1 if n is not None else 0` sees
    // `n` narrowed in the body. The branches come through this method again and may be deferred
    // themselves.
    std::optional<StaticKind> body = assignment_value(cond->body, split->first);
    if (!body) return std::nullopt;
    std::optional<StaticKind> orelse = assignment_value(cond->orelse, split->second);
    if (!orelse) return std::nullopt;
    std::optional<StaticKind> j = join(*body, *orelse);
    if (!j) {
      return fail(e.range(), "conditional expression branches must have the same value domain");
    }
    return j;
  }
  const auto *call = e.dyn<py::ExprCall>();
  const std::optional<TypeShapeDslIntrinsic> in =
      call != nullptr ? call_intrinsic(*call) : std::nullopt;
  if (in == TypeShapeDslIntrinsic::Len) {
    // The length of a named shape may serve as a dimension or as a Flag integer, so `k = len(x)`
    // is left open with a dimension default. Any other length is read as a Flag integer.
    if (std::optional<DeferredIntegerInfo> info = classify_deferred_integer_expression(e, flow)) {
      return defer_integer(e, flow, std::move(*info));
    }
    RoleScope scope(*this, Role::FlagInt);
    return value_kind(e, flow);
  }
  if (!e.is<py::ExprBinOp>() && in != TypeShapeDslIntrinsic::Abs) return value_kind(e, flow);
  // The certain case comes first: an expression with a part that is surely a dimension is read as
  // one and never deferred.
  if (is_dimension_expression(e, flow)) {
    RoleScope scope(*this, Role::Dimension);
    return value_kind(e, flow);
  }
  std::optional<DeferredIntegerInfo> info = classify_deferred_integer_expression(e, flow);
  // Nothing in the expression speaks for a dimension, as in `1 + 2`, so it is read as a Flag
  // integer at once.
  if (!info) {
    RoleScope scope(*this, Role::FlagInt);
    return value_kind(e, flow);
  }
  // Deferring stores the expression to be validated later, which requires leaves that can be
  // traced. With a parameter `n`, `n * 2` is deferred, but `n + (1 if c else 2)` is not, because a
  // conditional cannot be traced; it is read as a dimension below.
  if (is_traceable_integer_expression(e, flow)) return defer_integer(e, flow, std::move(*info));
  RoleScope scope(*this, Role::Dimension);
  return value_kind(e, flow);
}

// The shared entry for reading a value. It returns deferred integers as they are, so a caller that
// needs a fixed role has to settle the result, as `operand` does.
std::optional<StaticKind> Validator::value_kind(const py::Expr &e, Flow &flow) {
  // One sign is looked through, so that `-1` is a literal and not an arithmetic operation.
  const py::Expr *number = &e;
  if (const auto *u = e.dyn<py::ExprUnaryOp>();
      u != nullptr && (u->op == py::UnaryOp::UAdd || u->op == py::UnaryOp::USub)) {
    number = &u->operand;
  }
  if (const auto *num = number->dyn<py::ExprNumberLiteral>();
      num != nullptr && num->value.kind == py::NumberKind::Int) {
    return literal(kFlagInt);
  }
  if (const auto *str = e.dyn<py::ExprStringLiteral>()) {
    // A text too long to be a literal value is no value of the language.
    if (is_overlong(*str)) return unsupported(e);
    return literal(kFlagString);
  }
  if (e.is<py::ExprBooleanLiteral>()) return literal(kFlagBool);
  if (e.is<py::ExprNoneLiteral>()) return literal(kFlagNone);
  if (const auto *name = e.dyn<py::ExprName>()) {
    std::optional<size_t> from = read(*name, flow);
    if (!from) return std::nullopt;
    // The kind is copied together with its index, so an alias of a deferred integer belongs to the
    // same class and takes the same role.
    return flow.kinds[*from];
  }
  if (const auto *cond = e.dyn<py::ExprIf>()) {
    std::optional<std::pair<Flow, Flow>> split = condition(cond->test, flow);
    if (!split) return std::nullopt;
    // Inside an expression whose role is known, each branch is read in that role.
    std::optional<StaticKind> body = value_kind(cond->body, split->first);
    // Each branch is settled before the join. In a decided role a deferred integer has then become
    // a plain dimension or Flag integer; under `Infer` it may still be pending.
    if (!body || !settle(*body, role_)) return std::nullopt;
    std::optional<StaticKind> orelse = value_kind(cond->orelse, split->second);
    if (!orelse || !settle(*orelse, role_)) return std::nullopt;
    std::optional<StaticKind> j = join(*body, *orelse);
    if (!j) {
      return fail(e.range(), "conditional expression branches must have the same value domain");
    }
    return j;
  }
  if (const auto *call = e.dyn<py::ExprCall>()) {
    // Both tests are needed: `gradual_domain` looks at the callee alone, while `intrinsic` also
    // rules out a callee hidden by a local name.
    if (std::optional<TypeShapeDslDomain> g = gradual_domain(call->func);
        g && intrinsic(call->func) == TypeShapeDslIntrinsic::Gradual) {
      // A gradual shape or list of shapes is no value in an expression; only the `Int` form yields
      // one, as a derived dimension.
      if (*g != TypeShapeDslDomain::Int) return unsupported(e);
      if (!call->arguments.empty()) {
        return fail(call->arguments.range, "`gradual()` does not accept arguments");
      }
      target(*call, TypeShapeDslIntrinsic::Gradual, *g);
      return of_kind(StaticKind::Kind::DerivedDimension);
    }
  }
  // This guard comes after the literal cases and before `computed`, so refused forms get the
  // message of the current expectation without their parts being read.
  if (never_a_local_value(e)) return unsupported(e);
  return computed(e, flow);
}

} // namespace torvane::alt::shape_dsl_validation
