// `match` statements and `if`/`elif` chains as a whole: whether every case of the subject is
// handled (the value after the statement, and the report of a match that is not exhaustive),
// cases that can never match, and the values of positional sub-patterns of class patterns.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/narrow/narrowing.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"
#include "lib/alt/types/error_context_fn.h"

#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace nw = ::torvane::narrow;

namespace {

// The facet chain a test applies to: an atomic test on a facet gives its chain, `and`/`or` the
// first chain among their parts; a test on the name itself gives none.
const binding::FacetSubject *facet_of_op(const binding::NarrowOp &op) {
  // The result points at a chain held by `op`, so it must not outlive `op`. It is null for an
  // atomic test on the name itself.
  if (op.is_atomic()) return op.facet().get();
  for (const binding::NarrowOp &part : op.parts()) {
    // Parts are searched depth first and in order: for an `and` of a test on the name, one on `.a`
    // and one on `.b`, the first part gives null and `.a` is the answer.
    if (const binding::FacetSubject *f = facet_of_op(part)) return f;
  }
  return nullptr;
}

// A `Self` subject is matched as an instance of its class.
void subject_as_instance(Type &t) {
  if (t.is(TypeKind::SelfType)) t = t.get<TypeKind::SelfType>().to_type();
}

} // namespace

// The subject's type left where `op` holds: the narrowed name, or the narrowed value at the
// subject's facet chain. None when the chain cannot be resolved.
static std::optional<Type>
remaining_after(AnswersSolver &s, Idx<binding::Key> subject_idx, const Type &subject,
                const binding::NarrowingSubject *narrowing_subject, const binding::NarrowOp &op,
                py::TextRange range, error::ErrorCollector &dropped, bool *never_match_facet) {
  // Both paths narrow `subject` as the caller passes it, not the type stored for `subject_idx`, so
  // a second call can go on from what a first one left.
  SolvingContextQueries cx(s);
  nw::Narrowing narrowing(cx);
  Type out;
  if (narrowing_subject == nullptr || !narrowing_subject->facet) {
    TypeInfo info = *s.get_idx(subject_idx);
    // The stored answer is copied for the facets it knows; only its type gives way to the
    // caller's.
    info.ty = subject;
    TypeInfo narrowed = narrow(s, info, op, range, dropped);
    // The flag is written on this path alone. With a facet it keeps the value the caller gave it,
    // so the caller has to initialize it.
    if (never_match_facet)
      *never_match_facet = has_never_match_trigger_facet(s, narrowed, op, range);
    out = std::move(narrowed.ty);
  } else {
    std::optional<FacetChain> chain =
        narrowing.resolve_facet_chain(narrowing_subject->facet->chain);
    if (!chain) return std::nullopt;
    // The subject here is the value at the chain, not the name. It is recorded at the chain on an
    // otherwise unknown base, `op` narrows it there, and the result is read back through the same
    // chain.
    TypeInfo base = TypeInfo(Type::any_implicit()).with_narrow(chain->steps(), subject);
    TypeInfo narrowed = narrow(s, base, op, range, dropped);
    out = narrowing.get_facet_chain_type(narrowed, *chain, range);
  }
  // Callers test the result for `Never` and `Any` by its kind, which needs solved variables
  // replaced first.
  s.solver().expand_mut(out);
  return out;
}

// `Never` means that control cannot fall out of the statement, `None` that it can. One entry that
// leaves nothing is enough, whatever the others leave; with no entries the answer is `None`.
Type binding_to_type_exhaustive(AnswersSolver &s, const binding::ExhaustiveData &d) {
  // Narrowing only answers a question here, so the errors it raises go to a collector that
  // discards them.
  error::ErrorCollector dropped = discarding_collector(s);
  SolvingContextQueries cx(s);
  nw::Narrowing narrowing(cx);
  for (const binding::NarrowEntry &entry : d.narrow_entries) {
    TypeInfo info = *s.get_idx(entry.subject);
    s.solver().expand_mut(info.ty);
    subject_as_instance(info.ty);
    std::optional<FacetChain> chain;
    if (const binding::FacetSubject *facet = facet_of_op(*entry.op)) {
      // A chain that does not resolve leaves `chain` empty, and the type of the name itself is
      // then tested below; `remaining_after` gives up in that case.
      chain = narrowing.resolve_facet_chain(facet->chain);
    }
    TypeInfo narrowed = narrow(s, info, *entry.op, entry.range, dropped);
    Type t = chain ? narrowing.get_facet_chain_type(narrowed, *chain, entry.range)
                   : std::move(narrowed.ty);
    s.solver().expand_mut(t);
    if (t.is(TypeKind::Never)) return Type::never();
  }
  return Type::none();
}

void check_match_exhaustiveness(AnswersSolver &s, const binding::MatchExhaustivenessData &d,
                                error::ErrorCollector &errors) {
  Type subject = s.get_idx(d.subject_idx)->ty;
  s.solver().expand_mut(subject);
  subject_as_instance(subject);
  // The error kind depends on the whole subject, before narrowing, not on what the cases leave
  // over.
  const ErrorKind kind = is_closed_type_for_exhaustiveness_check(s, subject)
                             ? ErrorKind::NonExhaustiveMatch
                             : ErrorKind::NonExhaustiveMatchOpenType;
  error::ErrorCollector dropped = discarding_collector(s);
  std::optional<Type> remaining = remaining_after(
      s, d.subject_idx, subject, d.narrowing_subject ? &*d.narrowing_subject : nullptr,
      d.narrow_ops_for_fall_through.first, d.narrow_ops_for_fall_through.second, dropped, nullptr);
  // `Never` means every case is handled; with `Any` or an unresolved chain there is nothing
  // definite to report.
  if (!remaining || remaining->is(TypeKind::Any) || remaining->is(TypeKind::Never)) return;
  const std::string shown = d.show_subject_expr ? std::string(s.module().code_at(d.subject_range))
                                                : display_string(s.solver().for_display(subject));
  auto builder =
      errors.builder(d.subject_range, kind, fmt::format("Match on `{}` is not exhaustive", shown));
  if (std::optional<std::string> missing = format_missing_cases(s, *remaining)) {
    std::move(builder).with_detail(fmt::format("Missing cases: {}", *missing)).emit();
  } else {
    std::move(builder).emit();
  }
}

void check_match_case_reachability(AnswersSolver &s, const binding::MatchCaseReachabilityData &d,
                                   error::ErrorCollector &errors) {
  const binding::NarrowOp &op = d.narrow_ops_for_case.first;
  if (!is_match_case_reachability_op(s, op)) return;
  // The report names the subject as the `match` has it, not what the earlier cases left of it
  // (after exhausting cases that is `Never`, which says nothing of the subject).
  Type matched = s.get_idx(d.match_subject_idx)->ty;
  s.solver().expand_mut(matched);
  subject_as_instance(matched);
  // A subject of type `object` ends the check before any narrowing.
  if (const ClassType *c = matched.get_if<TypeKind::ClassType>();
      c && c->cls().has_known_class(KnownClass::Builtins_object)) {
    return;
  }
  Type subject = s.get_idx(d.subject_idx)->ty;
  s.solver().expand_mut(subject);
  subject_as_instance(subject);
  error::ErrorCollector dropped = discarding_collector(s);
  bool never_match_facet = false;
  const binding::NarrowingSubject *ns = d.narrowing_subject ? &*d.narrowing_subject : nullptr;
  std::optional<Type> remaining =
      remaining_after(s, d.subject_idx, subject, ns, op, d.case_range, dropped, &never_match_facet);
  if (!remaining) return;
  // The case's own test comes first, then the negations of the earlier cases on what it left. For
  // a subject `int | str` with `case int()` twice, the second case's test leaves `int`, the
  // earlier negation removes it, and `Never` remains.
  if (d.prev_case_negations) {
    std::optional<Type> after =
        remaining_after(s, d.subject_idx, *remaining, ns, d.prev_case_negations->first,
                        d.case_range, dropped, nullptr);
    if (!after) return;
    remaining = std::move(after);
  }
  // Either sign is enough: nothing remains, or the case's own test set the flag. The negations are
  // run without the flag and cannot set it.
  if (!remaining->is(TypeKind::Never) && !never_match_facet) return;
  errors
      .builder(d.case_range, ErrorKind::UnreachableMatchCase,
               fmt::format("Case pattern can never match subject of type `{}`",
                           display_string(s.solver().for_display(matched))))
      .emit();
}

// Works in two lookups: `__match_args__` gives the attribute name at the position, and that
// attribute gives the type. With `("x", "y")` and position 1, the answer is the type of `y` on the
// subject.
Type binding_to_type_pattern_match_class_positional(AnswersSolver &s,
                                                    const binding::PatternClassPositionalData &d,
                                                    error::ErrorCollector &errors) {
  const TypeInfo subject = *s.get_idx(d.value);
  const ErrorContextFn context = [&] {
    return error::ErrorContext{error::ErrorContext::MatchPositional{subject.ty}};
  };
  // A type already known for the attribute on this subject is preferred; the lookup on the
  // subject's type, which can report a missing attribute, is the fallback.
  auto attr_of = [&](const Name &name) {
    return subject
        .at_facet(FacetKind::attribute(name),
                  [&] {
                    return type_of_attr_get(s, subject.ty, name, d.range, errors,
                                            ErrorKind::MissingAttribute, &context,
                                            "binding_to_type_pattern_match_class_positional");
                  })
        .ty;
  };
  auto bad_match = [&](std::string message) {
    errors.builder(d.range, ErrorKind::BadMatch, std::move(message)).with_context(context).emit();
    return Type::any_error();
  };
  Type args = attr_of(Name("__match_args__"));
  // An error type is passed on as it is, so a failed lookup does not also draw the message about a
  // concrete tuple.
  if (args.is(TypeKind::Any) && args.any_style() == AnyStyle::Error) return args;
  const Tuple *tuple = args.get_if<TypeKind::Tuple>();
  // The position indexes the elements directly, so the tuple must list each of them; one of
  // unbounded length does not.
  if (tuple == nullptr || !tuple->is_concrete()) {
    return bad_match(fmt::format("Expected concrete tuple for `__match_args__`, got `{}`",
                                 display_string(s.solver().for_display(args))));
  }
  const auto &elements = tuple->elements();
  // Positions count from zero: two names accept 0 and 1, and a third sub-pattern is reported as
  // index 2.
  if (d.position >= elements.size()) {
    return bad_match(fmt::format("Index {} out of range for `__match_args__`", d.position));
  }
  const Type &name = elements[d.position];
  const Literal *lit = name.get_if<TypeKind::Literal>();
  if (lit == nullptr || !lit->value.is_str()) {
    return bad_match(fmt::format("Expected literal string in `__match_args__`, got `{}`",
                                 display_string(s.solver().for_display(name))));
  }
  return attr_of(Name(lit->value.as_str()));
}

} // namespace torvane::alt
