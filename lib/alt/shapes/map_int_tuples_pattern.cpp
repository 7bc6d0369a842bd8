// Parameter patterns of `MapIntTuples`: each member of a call's argument is inverted through
// the mapper (the member checked against the mapper's body with a fresh variable for its
// parameter), the argument is checked as a sequence of the mapped members, and the recovered
// shapes are checked against the mapping's source.

#include "lib/alt/shapes/map_int_tuples_pattern.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/narrow/type_check.h"
#include "lib/alt/solve/solve_helpers.h"

#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/shapes/map_int_tuples.h"
#include "lib/solver/subset.h"
#include "types/display.h"
#include "types/normalize.h"
#include "types/tuple.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// Runs a mapper backwards to learn which shapes an argument stands for. A mapping is first marked
// as a pattern by make_map_int_tuples_parameter_pattern, and map_int_tuples_parameter_pattern
// later recognizes that mark. Both check overloads end in check_pattern_members, where an Inverter
// gathers recovered shapes and, beside them, the images those shapes map to. The images form the
// type the argument is checked against, and the shapes are then compared with the source. Solver
// variables are shared by all these steps, so a failing check puts them back to their state on
// entry.
Type shapeless() { return IntTuple::gradual().to_type(); }

// The gradual value a pending call stands for when it cannot be evaluated.
Type fallback_of(const TypeLevelDslCall &call) {
  if (call.function.kind() == TypeLevelDslFunction::Kind::MapIntTuples) {
    return shapes::map_int_tuples_fallback(call.function.map());
  }
  return type_level_dsl_evaluator().fallback(call);
}

bool mentions(const Type &t, const Quantified &q) {
  bool found = false;
  // The visit goes on after a hit, so the earlier result is kept in the disjunction.
  for_each_quantified(t, [&](const Quantified &other) { found = found || other == q; });
  return found;
}

bool contains_var(const Type &t) { return holds_var(t); }

// A type that can stand where one shape is expected.
bool is_int_tuple_argument(const Type &t) {
  if (t.is(TypeKind::IntTuple) || t.is_any()) return true;
  if (const auto *call = t.get_if<TypeKind::TypeLevelDslCall>()) {
    return call->result_domain() == TypeShapeDslDomain::IntTuple;
  }
  const Restriction *r = shapes::type_var_restriction(t);
  return r != nullptr && shapes::admits_only_shapes(*r);
}

// Serves one argument: images grows with each member, so a second argument needs a new instance.
// The solver and the pattern are held by reference and must outlive it.
class Inverter {
public:
  Inverter(AnswersSolver &s, const MapIntTuples &m) : s_(s), m_(m) {
    // A body that does not name its parameter tells nothing about the shape. With `lambda s: int`
    // each int member would fit whatever the shape, so such members take the gradual path.
    used_ = mentions(m.mapper.body, m.mapper.parameter);
  }

  // Holds one entry per inverted member, plus one for each part that could not be inverted. The
  // caller moves it out to build the expected element type.
  std::vector<Type> images;

  Type invert_member(const Type &member) {
    // A union on either side could match through several alternatives and so names no single
    // shape, and Any or never would fit without fixing the parameter.
    const bool solvable = !member.is(TypeKind::Union) && !member.is_any() && !member.is_never() &&
                          !m_.mapper.body.is(TypeKind::Union) && used_;
    if (solvable) {
      if (std::optional<Type> shape = solve(member)) {
        // The image is computed from the recovered shape instead of copying the member, so the
        // later sequence check compares the argument with what the mapper really yields.
        Type image = type_lambda_apply_approximated(*shape);
        images.push_back(std::move(image));
        return std::move(*shape);
      }
    }
    // Without a usable solution the member counts as any shape, and its image is the approximated
    // member stored in the pattern.
    images.push_back(m_.mapped_member);
    return shapeless();
  }

  // Keeps the layout of the argument, so a tuple of two members becomes a tuple of two shapes and
  // an unbounded one stays unbounded.
  Tuple map_tuple(const Tuple &t) {
    if (t.is_concrete()) {
      std::vector<Type> out;
      for (const Type &e : t.elements()) out.push_back(invert_member(e));
      return Tuple::concrete(std::move(out));
    }
    if (t.is_unbounded()) return Tuple::unbounded(invert_member(t.element()));
    std::vector<Type> prefix, suffix;
    for (const Type &e : t.prefix()) prefix.push_back(invert_member(e));
    Type middle;
    if (const auto *inner = t.middle().get_if<TypeKind::Tuple>()) {
      middle = map_tuple(*inner).to_type();
    } else {
      // A middle that is no tuple, such as a type variable, has no members to invert. It becomes
      // any number of gradual shapes and still adds an image.
      images.push_back(m_.mapped_member);
      middle = unbounded_tuple(shapeless());
    }
    for (const Type &e : t.suffix()) suffix.push_back(invert_member(e));
    return Tuple::unpacked(std::move(prefix), std::move(middle), std::move(suffix));
  }

private:
  std::optional<Type> solve(const Type &member) {
    Solver &solver = s_.solver();
    std::vector<Type> reach{member, m_.mapper.body};
    // Taken before the fresh variable exists, and covers the variables of member and body, so this
    // trial leaves no solutions behind for the next member.
    VarSnapshot snapshot = solver.snapshot_reachable_vars(reach);
    const Quantified params[] = {m_.mapper.parameter};
    auto [vars, body] = solver.fresh_quantified(params, m_.mapper.body, s_.uniques());
    Subset subset(solver, TypeOrder(s_.queries()));
    // With a body Box[S] and a member Box[X], checking the member against Box of the fresh
    // variable solves that variable to X.
    const bool ok = subset.is_subset_eq(member, body).is_ok();
    const bool finished = solver.finish_quantified(QuantifiedHandle{vars}, false).empty();
    Type solution = vars.empty() ? Type::any_implicit() : Type::var(vars[0]);
    // The solution must be expanded before the restore below, which undoes the binding it is read
    // from.
    solver.expand_mut(solution);
    solver.restore_vars(std::move(snapshot));
    // A failed check, a broken bound, an Any, a leftover variable or a solution that is no shape
    // all give none. No error is reported here; invert_member then takes the gradual shape. The
    // Any test also covers the case of no fresh variable.
    if (!ok || !finished || solution.is_any() || contains_var(solution) ||
        !is_int_tuple_argument(solution)) {
      return std::nullopt;
    }
    return solution;
  }

  Type type_lambda_apply_approximated(const Type &shape) {
    Type image = shapes::type_lambda_apply(m_.mapper, shape);
    // The image can hold type-level calls on the recovered shape; these are replaced by gradual
    // values before it becomes part of the expected element type.
    approximate_map_int_tuples_pattern_view(image);
    if (const auto *call = image.get_if<TypeKind::TypeLevelDslCall>()) {
      image = fallback_of(*call);
    }
    return image;
  }

  AnswersSolver &s_;
  const MapIntTuples &m_;
  bool used_ = false;
};

// Steps 2-8 of the check, on the argument's type and, for a list display, the inferred types
// of its elements.
Type check_pattern_members(AnswersSolver &s, const MapIntTuples &pattern, const Type &arg_ty,
                           const std::optional<std::vector<Type>> &members, py::TextRange range,
                           const CallContext &call_context,
                           FunctionRef<error::TypeCheckContext()> context,
                           error::ErrorCollector &call_errors) {
  Solver &solver = s.solver();
  // 2. Only the final check against the source keeps solutions.
  std::vector<Type> reach{arg_ty, pattern.mapper.body, pattern.mapped_member, pattern.source};
  // The state every failing path below returns to. It covers the pattern's parts as well as the
  // argument, since the checks may bind variables on either side.
  VarSnapshot first = solver.snapshot_reachable_vars(reach);

  // 3-4. The members inverted into the tuple of shapes that produced them.
  Inverter inverter(s, pattern);
  Type reconstructed;
  // Adds an image along with the gradual tuple. Without it images could be empty, and the element
  // expected below would be never.
  auto gradual = [&] {
    inverter.images.push_back(pattern.mapped_member);
    return unbounded_tuple(shapeless());
  };
  // A list display keeps its length and the type of each element: [a, b] gives exactly two shapes,
  // which the list's own type could not tell.
  if (members) {
    std::vector<Type> shapes;
    for (const Type &m : *members) shapes.push_back(inverter.invert_member(m));
    reconstructed = Tuple::concrete(std::move(shapes)).to_type();
  } else {
    Type t = arg_ty;
    solver.expand_mut(t);
    // These are not iterated: they offer no single layout of members to invert.
    if (t.is_any() || t.is_never() || t.is(TypeKind::Union)) {
      reconstructed = gradual();
    } else if (const auto *tu = t.get_if<TypeKind::Tuple>()) {
      reconstructed = inverter.map_tuple(*tu).to_type();
    } else {
      error::ErrorCollector quiet = discarding_collector(s);
      std::vector<IterationResult> it = iterate(s, t, range, quiet);
      // Several results mean several possible layouts, so no one tuple of shapes can be rebuilt.
      if (it.size() != 1) {
        reconstructed = gradual();
      } else if (it[0].kind == IterationResult::Kind::Element) {
        reconstructed = unbounded_tuple(inverter.invert_member(it[0].middle));
      } else if (it[0].kind == IterationResult::Kind::Fixed) {
        std::vector<Type> shapes;
        for (const Type &m : it[0].fixed) shapes.push_back(inverter.invert_member(m));
        reconstructed = Tuple::concrete(std::move(shapes)).to_type();
      } else {
        std::vector<Type> prefix, suffix;
        for (const Type &m : it[0].prefix) prefix.push_back(inverter.invert_member(m));
        Type middle = unbounded_tuple(inverter.invert_member(it[0].middle));
        for (const Type &m : it[0].suffix) suffix.push_back(inverter.invert_member(m));
        reconstructed =
            Tuple::unpacked(std::move(prefix), std::move(middle), std::move(suffix)).to_type();
      }
    }
  }

  // 5-6. The argument is a sequence of the mapped members.
  Type element = inverter.images.empty() ? Type::never()
                                         : solver.unions(std::move(inverter.images), &s.queries());
  // An argument with no members, such as an empty list display, leaves images empty, and the
  // sequence is then one of never.
  Type expected = s.stdlib().sequence(std::move(element)).to_type();
  // The options take a pointer to a context that may be changed, while the caller's is const, so
  // the check works on a copy.
  CallContext active = call_context;
  ::torvane::narrow::TypeCheckOptions options{
      ::torvane::narrow::TypeCheckOptions::CallContextChoice::Borrowed, &active, call_errors,
      context};
  // The check receives call_errors through its options, so this branch only rolls back. The
  // argument's type is returned on failure too; callers learn of a mismatch from the collector.
  if (!check_type_with_options(s, arg_ty, expected, range, options).is_ok()) {
    solver.restore_vars(std::move(first));
    return arg_ty;
  }
  if (solver.has_new_instantiation_errors(first)) {
    // The check passed only by giving a variable of the call a value outside its bound: the
    // argument still does not fit.
    solver.error_builder(arg_ty, expected, call_errors, range, context, SubsetError::other())
        .emit();
    solver.restore_vars(std::move(first));
    return arg_ty;
  }

  // 7. The recovered shapes must fit the source; the solutions of this check stay.
  std::vector<Type> reach2{reconstructed, pattern.source};
  // Used only to single out instantiation errors that arise in the check below. A failure there
  // rolls back to the first snapshot, not to this one.
  VarSnapshot second = solver.snapshot_reachable_vars(reach2);
  Subset subset(solver, TypeOrder(s.queries()));
  const bool fits =
      subset
          .with_active_call_context(
              call_context, [&] { return subset.is_subset_eq(reconstructed, pattern.source); })
          .is_ok();
  if (!fits || solver.has_new_instantiation_errors(second)) {
    call_errors.add(range, ErrorKind::BadArgumentType,
                    fmt::format("Shapes `{}` recovered from this argument are not assignable to "
                                "the `MapIntTuples` source `{}`",
                                display_string(solver.for_display(reconstructed)),
                                display_string(solver.for_display(pattern.source))));
    // Restored after the message is built, so the types in it are displayed in the state of the
    // failed check.
    solver.restore_vars(std::move(first));
  }
  return arg_ty;
}

} // namespace

void approximate_map_int_tuples_pattern_view(Type &t) {
  // Children go first, so inner calls are already gradual when the fallback of an enclosing call
  // is computed.
  recurse_mut(t, [](Type &child) { approximate_map_int_tuples_pattern_view(child); });
  if (const auto *call = t.get_if<TypeKind::TypeLevelDslCall>()) {
    // The fallback is returned by value, complete before the assignment replaces the type that
    // call points into.
    t = fallback_of(*call);
  }
}

// Marks a mapping as a parameter pattern in the type it was handed; a type that is not a mapping
// comes back unchanged.
Type make_map_int_tuples_parameter_pattern(Type t) {
  const auto *seen = t.get_if<TypeKind::TypeLevelDslCall>();
  if (seen == nullptr || seen->function.kind() != TypeLevelDslFunction::Kind::MapIntTuples) {
    return t;
  }
  MapIntTuples &m = t.get_mut<TypeKind::TypeLevelDslCall>().function.map_mut();
  Type view = shapes::type_lambda_apply(m.mapper, shapeless());
  approximate_map_int_tuples_pattern_view(view);
  m.interpretation = MapIntTuples::Interpretation::ParameterPattern;
  // Must be set together with the interpretation, because map_int_tuples_fallback reads this
  // member once the mapping is marked as a pattern.
  m.mapped_member = std::move(view);
  return t;
}

const MapIntTuples *map_int_tuples_parameter_pattern(const Type &t) {
  const auto *call = t.get_if<TypeKind::TypeLevelDslCall>();
  if (call == nullptr || call->function.kind() != TypeLevelDslFunction::Kind::MapIntTuples) {
    return nullptr;
  }
  const MapIntTuples &m = call->function.map();
  // The pointer leads into the type passed in, so it must not outlive it. An ordinary mapping
  // gives null just like an unrelated type.
  return m.interpretation == MapIntTuples::Interpretation::ParameterPattern ? &m : nullptr;
}

Type check_map_int_tuples_parameter_pattern(AnswersSolver &s, const MapIntTuples &pattern,
                                            const py::Expr &argument,
                                            const CallContext &call_context,
                                            FunctionRef<error::TypeCheckContext()> context,
                                            error::ErrorCollector &arg_errors,
                                            error::ErrorCollector &call_errors) {
  Solver &solver = s.solver();
  const py::TextRange range = argument.range();
  // 1. The argument's type, and the members of a list display.
  Type arg_ty;
  std::optional<std::vector<Type>> members;
  const auto *list = argument.dyn<py::ExprList>();
  bool starred = false;
  if (list != nullptr) {
    for (const py::Expr &e : list->elts) starred = starred || e.is<py::ExprStarred>();
  }
  // The list is still inferred so that errors inside it are reported, but members stays unset
  // because a starred element has no known count.
  if (starred) {
    (void)expr_infer(s, argument, arg_errors);
    call_errors.add(range, ErrorKind::BadArgumentType,
                    "Starred list elements are not supported by a `MapIntTuples` parameter "
                    "pattern");
    arg_ty = Type::any_error();
  } else if (list != nullptr && !list->elts.empty()) {
    members.emplace();
    std::vector<Type> widened;
    for (const py::Expr &e : list->elts) {
      const size_t before = arg_errors.len_hard();
      Type t = expr_infer(s, e, arg_errors);
      // An element that raised a hard error is replaced by the error type, so the pattern check
      // does not judge it by a type inferred from faulty code.
      if (arg_errors.len_hard() > before) t = Type::any_error();
      // Two versions are kept: the promoted type goes into the list's own type, while members
      // keeps the exact one for inversion. The copy must be taken before the move on the next
      // line.
      widened.push_back(promote_implicit_literals(t, s.stdlib()));
      members->push_back(std::move(t));
    }
    arg_ty = s.stdlib().list(solver.unions(std::move(widened), &s.queries())).to_type();
  } else {
    // Only an empty list display gets here with list set. A present but empty members rebuilds a
    // tuple of no shapes, whereas an unset one would send the list's type through iteration.
    if (list != nullptr) members.emplace();
    const size_t before = arg_errors.len_hard();
    arg_ty = expr_infer(s, argument, arg_errors);
    if (arg_errors.len_hard() > before) arg_ty = Type::any_error();
  }

  return check_pattern_members(s, pattern, std::move(arg_ty), members, range, call_context, context,
                               call_errors);
}

Type check_map_int_tuples_parameter_pattern(AnswersSolver &s, const MapIntTuples &pattern,
                                            const Type &argument, py::TextRange range,
                                            const CallContext &call_context,
                                            FunctionRef<error::TypeCheckContext()> context,
                                            error::ErrorCollector &call_errors) {
  // With a type and no expression there are no separate elements, so the members are read from the
  // type itself.
  return check_pattern_members(s, pattern, argument, std::nullopt, range, call_context, context,
                               call_errors);
}

} // namespace torvane::alt
