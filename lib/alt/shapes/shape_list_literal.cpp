// Projection of list displays onto the shape markers of their hint. Each candidate marker of
// the hint is tried in turn; a projection that succeeds is logged with its diagnostics and
// editor traces, and only the chosen one's are replayed.

#include "lib/alt/shapes/shape_list_literal.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/types/infer_request.h"

#include "lib/solver/shapes/shape_ops.h"
#include "lib/solver/solver.h"
#include "types/heap.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane::alt {

namespace {

// Upper bound on the hint alternatives left after literals and None are set aside. A hint with 33
// of them is not projected at all, while one with 32 still is.
constexpr size_t kMaxCandidates = 32;

// An entry is made only by a projection that ran to its end without a hard error. The type serves
// as the key by which the chosen entry is found again.
struct Attempt {
  Type ty;
  error::ErrorCollector errors;
  std::vector<std::pair<py::TextRange, Type>> traces;
};
using AttemptLog = std::vector<Attempt>;

// The result points into the argument, so the deleted overload stops a call on a temporary, whose
// pointer would dangle.
const ClassType *int_list_marker(Type &&) = delete;
const ClassType *int_list_marker(const Type &t) {
  const auto *ct = t.get_if<TypeKind::ClassType>();
  if (ct == nullptr || !ct->has_known_class(KnownClass::Dimkits_IntListLiteral)) return nullptr;
  // The argument count is checked here because later code indexes the arguments without a check. A
  // marker with any other count is treated as no marker.
  return ct->targs().size() == 1 ? ct : nullptr;
}

const ClassType *nested_list_marker(Type &&) = delete;
const ClassType *nested_list_marker(const Type &t) {
  const auto *ct = t.get_if<TypeKind::ClassType>();
  if (ct == nullptr || !ct->has_known_class(KnownClass::Dimkits_RegularNestedList)) return nullptr;
  return ct->targs().size() == 2 ? ct : nullptr;
}

// The marker with its shape argument replaced.
Type with_shape(AnswersSolver &s, const ClassType &marker, IntTuple shape) {
  // Works on a copy, because the candidate that holds the marker is still needed unchanged for the
  // assignability check against the result.
  ClassType out = marker;
  out.targs_mut().split_mut().second[0] = s.solver().heap().mk_int_tuple(std::move(shape));
  return out.to_type();
}

// Looks only at the direct elements. A starred element adds an unknown number of entries, so the
// length of the display could not be used as a dimension.
bool has_starred(const py::ExprList &list) {
  for (const py::Expr &e : list.elts) {
    if (e.is<py::ExprStarred>()) return true;
  }
  return false;
}

bool skipped_candidate(const Type &t) {
  return t.is(TypeKind::Literal) || t.is(TypeKind::LiteralString) || t.is_none();
}

// Signals failure through the type: object is not assignable to a marker class, so the caller's
// subset check rejects it. Nothing is logged on this path.
Type failed(AnswersSolver &s) { return s.stdlib().object().to_type(); }

// `[2, n, True]` onto `IntListLiteral[S]`: each element one dimension.
Type project_int_list(AnswersSolver &s, const py::ExprList &list, const ClassType &marker,
                      AttemptLog &log) {
  if (has_starred(list)) return failed(s);
  // Diagnostics are held back here so that a failed attempt leaves none behind; they reach the
  // real collector only if this projection is chosen.
  error::ErrorCollector scratch(s.module(), error::ErrorStyle::Delayed);
  const Type int_ty = s.stdlib().int_().to_type();
  std::vector<Int> dims;
  dims.reserve(list.elts.size());
  for (const py::Expr &e : list.elts) {
    Type t = with_literal_style(expr_infer(s, e, scratch), LitStyle::Explicit);
    // One element that is not an int ends the whole projection. True passes, since bool is a
    // subclass of int.
    if (!is_subset_eq(s, t, int_ty)) return failed(s);
    std::optional<Int> d = shape_ops::int_from_type(t);
    // An int without a usable dimension value still takes up one position, as a gradual dimension,
    // so the rank stays equal to the number of elements.
    Int dim = d && shape_ops::is_valid_internal_int(*d) ? std::move(*d) : Int::gradual();
    dims.push_back(shape_ops::canonicalize_int_dim(std::move(dim)));
  }
  if (scratch.has_hard()) return failed(s);
  Type ty = with_shape(s, marker, IntTuple::concrete(std::move(dims)));
  log.push_back(Attempt{ty, std::move(scratch), {}});
  return ty;
}

// Computes the shape of a nested display bottom-up: a leaf has the empty shape and each list puts
// its length in front of the shape its elements share. The element type and the collector are held
// by reference and must outlive the object.
class NestedProjection {
public:
  NestedProjection(AnswersSolver &s, const Type &element, error::ErrorCollector &errors)
      : s_(s), element_(element), errors_(errors) {}

  // One entry per list display, inner lists before the list that holds them. For `[[1, 2], [3,
  // 4]]` the shapes are (2), (2) and (2, 2). After a failed projection the entries are incomplete.
  std::vector<std::pair<py::TextRange, IntTuple>> records;

  std::optional<IntTuple> project(const py::ExprList &list) {
    if (has_starred(list)) return std::nullopt;
    std::optional<IntTuple> acc;
    for (const py::Expr &e : list.elts) {
      std::optional<IntTuple> shape;
      if (const auto *inner = e.dyn<py::ExprList>()) {
        shape = project(*inner);
      } else {
        shape = leaf(e);
      }
      // A failure at any depth ends the projection of the outermost list too, as each level passes
      // it on.
      if (!shape) return std::nullopt;
      if (!merge(acc, std::move(*shape))) return std::nullopt;
    }
    const Int n = Int::literal(static_cast<int64_t>(list.elts.size()));
    IntTuple out = IntTuple::gradual();
    // No element was seen, so the list is empty and has the shape (0). With `[[], []]` both
    // elements give (0) and the outer list becomes (2, 0).
    if (!acc) {
      out = IntTuple::concrete({Int::literal(0)});
    } else {
      switch (acc->kind()) {
      case IntTuple::Kind::Concrete: {
        std::vector<Int> dims{n};
        dims.insert(dims.end(), acc->dims().begin(), acc->dims().end());
        out = shape_ops::normalize(IntTuple::concrete(std::move(dims)));
        break;
      }
      // The elements have unknown rank but their number is known, so the length becomes the prefix
      // and the rest stays open.
      case IntTuple::Kind::Gradual:
        out = shape_ops::unpacked({n}, shape_ops::gradual_shape_middle(), {});
        break;
      case IntTuple::Kind::Unpacked: {
        std::vector<Int> prefix{n};
        prefix.insert(prefix.end(), acc->prefix().begin(), acc->prefix().end());
        out = shape_ops::unpacked(std::move(prefix), acc->middle(), acc->suffix());
        break;
      }
      }
    }
    records.emplace_back(list.range, out);
    return out;
  }

private:
  // Whether the element shape joins the common one; false for a ragged list.
  bool merge(std::optional<IntTuple> &acc, IntTuple e) {
    if (!acc) {
      acc = std::move(e);
      return true;
    }
    if (*acc == e) return true;
    const TypeHeap &heap = s_.solver().heap();
    Type et = heap.mk_int_tuple(e);
    Type at = heap.mk_int_tuple(*acc);
    // Of two compatible shapes the wider one is kept, so the result covers the elements seen so
    // far. For `[[1, 2], [3]]` the shapes (2) and (1) fit in neither direction and the list is
    // refused.
    if (is_subset_eq(s_, et, at)) return true;
    if (is_subset_eq(s_, at, et)) {
      acc = std::move(e);
      return true;
    }
    return false;
  }

  std::optional<IntTuple> leaf(const py::Expr &e) {
    Type t;
    // Lambda parameters carry no annotations, so the element type is passed as a hint. The hint
    // only views `members`, which therefore has to live until the call returns.
    if (e.is<py::ExprLambda>()) {
      std::vector<Type> members = into_unions(element_);
      HintRef hint{std::span<const Type>(members.data(), members.size()), nullptr};
      t = expr_infer_with_hint_ref(s_, e, &hint, errors_);
    } else {
      t = expr_infer(s_, e, errors_);
    }
    // A value of type Any may itself be a nested list, so its shape is left open instead of being
    // taken as a scalar.
    if (t.is_any()) return IntTuple::gradual();
    // Solver variables are expanded first so that the tests below see the type behind them; one
    // that is still a variable afterwards is refused.
    s_.solver().expand_with_bounds(t);
    const auto *ct = t.get_if<TypeKind::ClassType>();
    // A sequence that is not written as a display would add a nesting level of unknown length.
    // Without this test it would count as a scalar whenever the element type is wide enough to
    // accept it.
    if ((ct != nullptr && ct->has_known_class(KnownClass::Builtins_list)) ||
        t.is(TypeKind::Tuple) || t.is(TypeKind::Var) ||
        SolvingContextQueries(s_).is_sequence_for_pattern(t)) {
      return std::nullopt;
    }
    std::vector<Type> reach{t, element_};
    // The subset check can bind variables in either type, so their state is saved first and put
    // back on failure. On success the bindings stay.
    VarSnapshot snapshot = s_.solver().snapshot_reachable_vars(reach);
    const bool ok =
        is_subset_eq(s_, t, element_) && !s_.solver().has_new_instantiation_errors(snapshot);
    if (!ok) {
      s_.solver().restore_vars(std::move(snapshot));
      return std::nullopt;
    }
    // A scalar adds no dimension of its own; the enclosing lists supply them all.
    return IntTuple::concrete({});
  }

  AnswersSolver &s_;
  const Type &element_;
  error::ErrorCollector &errors_;
};

// `[[1, 2], [3, 4]]` onto `RegularNestedList[S, T]`.
Type project_nested_list(AnswersSolver &s, const py::ExprList &list, const ClassType &marker,
                         AttemptLog &log) {
  error::ErrorCollector scratch(s.module(), error::ErrorStyle::Delayed);
  // A named local, declared before the projection, because the projection keeps a reference to it.
  const Type element = marker.targs().args()[1];
  NestedProjection projection(s, element, scratch);
  std::optional<IntTuple> shape = projection.project(list);
  if (!shape || scratch.has_hard()) return failed(s);
  std::vector<std::pair<py::TextRange, Type>> traces;
  traces.reserve(projection.records.size());
  for (auto &r : projection.records) {
    // Every inner display gets the marker with its own shape, so in `[[1, 2], [3, 4]]` the inner
    // lists are traced with (2) and the outer one with (2, 2).
    traces.emplace_back(r.first, with_shape(s, marker, std::move(r.second)));
  }
  Type ty = with_shape(s, marker, std::move(*shape));
  log.push_back(Attempt{ty, std::move(scratch), std::move(traces)});
  return ty;
}

using Recognize = const ClassType *(*)(const Type &);
using Project = Type (*)(AnswersSolver &, const py::ExprList &, const ClassType &, AttemptLog &);

// Runs in three stages: count the alternatives and give up early, try the markers until one
// accepts its projection, then replay that attempt's diagnostics and traces. When it returns
// nothing, `errors` has received nothing from the attempts.
std::optional<Type> project_list_literal_marker(AnswersSolver &s, const py::ExprList &list,
                                                const HintRef *hint, error::ErrorCollector &errors,
                                                Recognize recognize, Project project) {
  if (hint == nullptr || hint->types.empty()) return std::nullopt;
  std::vector<Type> alternatives;
  if (std::optional<std::vector<Type>> flat = flatten_alias_union_hints(s, hint->types)) {
    alternatives = std::move(*flat);
  } else {
    alternatives.assign(hint->types.begin(), hint->types.end());
  }
  bool any_marker = false;
  size_t tried = 0;
  for (const Type &t : alternatives) {
    any_marker = any_marker || recognize(t) != nullptr;
    // Alternatives that are not markers count towards the limit as well, although the loop below
    // passes over them.
    if (!skipped_candidate(t)) ++tried;
  }
  if (!any_marker || tried > kMaxCandidates) return std::nullopt;

  AttemptLog log;
  std::optional<Type> chosen;
  for (auto &[candidate, vars] : s.solver().partial_sort_by_vars(std::move(alternatives))) {
    if (skipped_candidate(candidate)) continue;
    const ClassType *marker = recognize(candidate);
    if (marker == nullptr) continue;
    if (!vars.empty()) {
      // Taken before projecting, because checking the leaves can already bind variables of the
      // candidate, not only the final subset check.
      VarSnapshot snapshot = s.solver().snapshot_exact_vars(vars);
      Type ty = project(s, list, *marker, log);
      if (is_subset_eq(s, ty, candidate) && !s.solver().has_new_instantiation_errors(snapshot)) {
        chosen = std::move(ty);
        break;
      }
      // Undoes the bindings of the rejected candidate so that the next one starts from the same
      // state. Its log entry, if it made one, remains.
      s.solver().restore_vars(std::move(snapshot));
      continue;
    }
    // A logged projection holds no hard error, so an assignable one is accepted at once.
    Type ty = project(s, list, *marker, log);
    if (is_subset_eq(s, ty, candidate)) {
      chosen = std::move(ty);
      break;
    }
  }
  if (!chosen) return std::nullopt;
  for (Attempt &a : log) {
    // The log can hold earlier projections that succeeded but did not fit their candidate, so the
    // entry is looked up by type and not by position.
    if (a.ty != *chosen) continue;
    errors.extend(std::move(a.errors));
    if (s.thread_state().has_trace_sink()) {
      for (auto &[range, t] : a.traces) s.thread_state().record_type(range, std::move(t));
    }
    return chosen;
  }
  return std::nullopt;
}

} // namespace

std::optional<Type> project_shape_list_literal(AnswersSolver &s, const py::ExprList &list,
                                               const HintRef *hint, error::ErrorCollector &errors) {
  if (!tensor_shapes_enabled(s)) return std::nullopt;
  // The whole hint is searched for the integer list marker first, so that marker wins over a
  // nested list marker when both would accept the display, wherever they stand in the hint.
  if (std::optional<Type> t =
          project_list_literal_marker(s, list, hint, errors, int_list_marker, project_int_list)) {
    return t;
  }
  return project_list_literal_marker(s, list, hint, errors, nested_list_marker,
                                     project_nested_list);
}

Type int_list_literal_parameter_body_type(AnswersSolver &s, Type ty) {
  if (!tensor_shapes_enabled(s)) return ty;
  const Type list_int = s.stdlib().list(s.stdlib().int_().to_type()).to_type();
  // Markers nested inside a larger type are replaced too: `IntListLiteral[S] | None` becomes
  // `list[int] | None`.
  transform_mut(ty, [&](Type &t) {
    if (int_list_marker(t) != nullptr) t = list_int;
  });
  return ty;
}

Type infer_shape_index_slice_bound(AnswersSolver &s, const py::Expr &bound,
                                   error::ErrorCollector &errors) {
  if (!tensor_shapes_enabled(s)) return expr_infer(s, bound, errors);
  // Leading minus signs are stripped so that the operand alone is parsed as a dimension. Only
  // their parity matters afterwards: `-n` is negated and `--n` is not.
  size_t minus = 0;
  const py::Expr *rest = &bound;
  while (const auto *u = rest->dyn<py::ExprUnaryOp>()) {
    if (u->op != py::UnaryOp::USub) break;
    ++minus;
    rest = &u->operand;
  }
  std::vector<Type> dims;
  {
    // This parse is only a trial. Its errors are dropped because ordinary inference at the end
    // reports to the real collector if the trial yields nothing usable.
    error::ErrorCollector quiet = discarding_collector(s);
    (void)parse_dimension_list_with_context(s, std::span<const py::Expr>(rest, 1),
                                            TypeFormContext::plain(), quiet, kShapeValuePosition,
                                            true, dims);
  }
  if (!dims.empty()) {
    std::optional<Int> d = shape_ops::int_from_type(dims[0]);
    // Literal and gradual dimensions gain nothing from the symbolic form and take the ordinary
    // path, so `-1` is inferred as a plain expression.
    if (d && shape_ops::is_valid_internal_int(*d) && d->kind() != Int::Kind::Literal &&
        !d->is_gradual_leaf()) {
      if (minus % 2 == 1) {
        return shape_ops::canonicalize_int_dim(
                   Int::binary(Int::Kind::Mul, Int::literal(-1), std::move(*d)))
            .to_type();
      }
      return std::move(*d).to_type();
    }
  }
  // Infers the full bound and not the stripped operand, so the minus signs are kept.
  return expr_infer(s, bound, errors);
}

} // namespace torvane::alt
