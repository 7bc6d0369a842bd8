// `match` statements: the subject, each case's fork of the flow and its exhaustiveness.

#include "lib/binding/builder.h"

#include "python_model/special_imports.h"

#include "python_model/ast.h"
#include "python_model/identifier.h"
#include "python_parser/ast_ops.h"
#include "python_parser/visitor.h"
#include "util/check.h"
#include "util/stack_growth.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::binding {

// ---- Match statements

void BindingsBuilder::match_stmt(py::StmtMatch &s, const NestingContext &parent) {
  Idx<Key> subject_idx = keys_.key_idx(Key::range_key(KeyKind::MatchSubject, s.subject.range()));
  Usage u = Usage::current(subject_idx);
  ensure_expr(s.subject, u);
  if (keys_.binding_at(subject_idx) == nullptr)
    keys_.insert_idx(subject_idx, Binding::expr({}, &s.subject));

  // What the cases narrow.
  MatchSubject subject;
  const auto *tuple = s.subject.dyn<py::ExprTuple>();
  bool starred = false;
  if (tuple != nullptr) {
    for (const py::Expr &e : tuple->elts) starred = starred || e.is<py::ExprStarred>();
  }
  if (tuple != nullptr && !starred) {
    subject.kind = MatchSubject::Kind::Tuple;
    for (const py::Expr &e : tuple->elts) {
      std::vector<NarrowingSubject> subjects;
      expr_to_subjects(e, subjects);
      subject.elements.push_back(subjects.empty() ? std::nullopt : std::optional(subjects.front()));
    }
  } else {
    std::vector<NarrowingSubject> subjects;
    expr_to_subjects(s.subject, subjects);
    if (!subjects.empty()) {
      subject = MatchSubject::of(subjects.front());
    } else {
      subject.kind = MatchSubject::Kind::Expr;
      subject.range = s.subject.range();
    }
  }

  scopes_.start_fork(s.range);
  NarrowOps fall_through;
  std::optional<std::pair<NarrowOp, TextRange>> subject_negation;
  bool has_irrefutable = false;
  NarrowChain fall_through_chain;
  OptIdx<Key> chained_case;
  size_t chained_parts = 0;
  for (py::MatchCase &c : s.cases) {
    scopes_.start_branch();
    if (!c.guard && Ast::pattern_is_irrefutable_for_subject(c.pattern, s.subject))
      has_irrefutable = true;
    bind_narrow_ops_chained(fall_through, NarrowUseLocation::start(c.range), fall_through_chain);
    // The value this case matches: the subject after the earlier cases failed.
    std::optional<std::pair<NarrowOp, TextRange>> previous;
    // The conjuncts of the earlier failures not yet applied by the previous case's binding.
    std::optional<NarrowOp> added;
    // Whether the earlier failures narrow the subject at all (then this case's value is a
    // narrowing of the subject or of the previous case's value).
    bool narrowed = false;
    if (subject.is_subject()) {
      if (const NarrowOps::Entry *e = fall_through.map().get(subject.subject.name)) {
        const NarrowOp &whole = e->first;
        const size_t parts = whole.kind() == NarrowOp::Kind::And ? whole.parts().size() : 1;
        if (chained_case && whole.kind() == NarrowOp::Kind::And && parts > chained_parts) {
          // The earlier conjuncts narrowed the previous case's value, so the whole narrows this
          // one: only the new conjuncts are rebased (rebasing the whole conjunction for every
          // case cost a pass over every earlier case per case).
          std::vector<NarrowOp> rest;
          for (size_t i = chained_parts; i < parts; ++i) {
            if (auto r = whole.parts()[i].rebase_onto_subject(subject.subject))
              rest.push_back(std::move(*r));
          }
          added = rest.empty()       ? NarrowOp::placeholder()
                  : rest.size() == 1 ? std::move(rest.front())
                                     : NarrowOp::and_of(std::move(rest));
          narrowed = true;
        } else if (auto op = whole.rebase_onto_subject(subject.subject)) {
          previous = std::make_pair(std::move(*op), c.range);
          narrowed = true;
        }
        chained_parts = parts;
      }
    }
    // Each case narrows the previous case's value by the failures added since (a conjunction
    // narrows by its parts in order), so n cases bind n narrowings of one conjunct each.
    Key case_key = Key::range_key(KeyKind::PatternNarrow, c.range);
    Idx<Key> case_idx =
        added ? keys_.insert(case_key,
                             Binding::narrow(*chained_case, keys_.box<NarrowData>(NarrowData{
                                                                std::move(*added),
                                                                NarrowUseLocation::span(c.range)})))
        : previous
            ? keys_.insert(case_key,
                           Binding::narrow(subject_idx,
                                           keys_.box<NarrowData>(NarrowData{
                                               previous->first, NarrowUseLocation::span(c.range)})))
            : keys_.insert(case_key, Binding::expr({}, &s.subject));
    chained_case = narrowed ? OptIdx<Key>(case_idx) : OptIdx<Key>();
    if (!narrowed) chained_parts = 0;
    PatternNarrowOps p = bind_pattern(subject, c.pattern, case_idx);
    bind_narrow_ops(p.narrow_ops, NarrowUseLocation::span(c.range));
    bind_narrow_ops(p.match_only_ops, NarrowUseLocation::span(c.range));
    // Whether this case can be reached is decided from what it narrows.
    std::optional<std::pair<NarrowOp, TextRange>> for_case;
    if (subject.is_subject()) {
      if (const NarrowOps::Entry *e = p.narrow_ops.map().get(subject.subject.name)) for_case = *e;
    } else if (subject.kind == MatchSubject::Kind::Expr && p.subject_op) {
      for_case = p.subject_op;
    }
    if (for_case) {
      std::optional<NarrowingSubject> ns;
      if (subject.is_subject()) ns = subject.subject;
      // The case's value (`case_idx`) has the earlier failures applied already: the check
      // needs them no second time (which cost a pass over every earlier case per case).
      auto *data = keys_.box<MatchCaseReachabilityData>(
          MatchCaseReachabilityData{case_idx, ns, *for_case, std::nullopt, c.range, subject_idx});
      keys_.insert(KeyExpect{KeyExpectKind::MatchCaseReachability, c.range},
                   BindingExpect(BindingExpectKind::MatchCaseReachability, data));
    }
    if (c.guard) {
      Idx<Key> g = keys_.key_idx(Key::range_key(KeyKind::UsageLink, c.guard.range()));
      Usage gu = Usage::narrowing(g);
      ensure_expr(c.guard, gu);
      NarrowOps guard_ops = narrow_ops_from_expr(&c.guard);
      bind_narrow_ops(guard_ops, NarrowUseLocation::span(c.guard.range()));
      insert_bool_condition(g, c.guard);
      p.narrow_ops.and_all(std::move(guard_ops));
      if (subject.is_expr_or_tuple())
        p.and_subject(
            std::make_pair(NarrowOp(AtomicNarrowOp::of(AtomicNarrowKind::Placeholder)), c.range));
    }
    // What failing this case says about the subject, for the later cases.
    NarrowOps kept;
    if (subject.is_subject()) {
      if (const NarrowOps::Entry *e = p.narrow_ops.map().get(subject.subject.name)) {
        kept = NarrowOps::single(subject.subject.name, e->first, e->second);
      }
    }
    NarrowOps negation = kept.negate();
    std::optional<std::pair<NarrowOp, TextRange>> negated_subject;
    if (p.subject_op)
      negated_subject = std::make_pair(p.subject_op->first.negate(), p.subject_op->second);
    if (!c.guard) {
      for (auto &[name, entry] : negation.map_mut()) entry.first.set_allow_never_collapse();
      if (negated_subject) negated_subject->first.set_allow_never_collapse();
    }
    fall_through.and_all(std::move(negation));
    if (negated_subject) {
      if (!subject_negation) {
        subject_negation = std::move(negated_subject);
      } else {
        subject_negation->first.and_(std::move(negated_subject->first));
        subject_negation->second =
            TextRange{std::min(subject_negation->second.start, negated_subject->second.start),
                      std::max(subject_negation->second.end, negated_subject->second.end)};
      }
    }
    stmts(c.body, parent);
    scopes_.finish_branch();
  }
  if (has_irrefutable) {
    finish_fork_impl(std::nullopt, false, {});
    return;
  }
  std::vector<NarrowEntry> entries;
  if (subject.kind == MatchSubject::Kind::Expr && subject_negation) {
    entries.push_back(NarrowEntry{subject_idx,
                                  keys_.arena().make<NarrowOp>(subject_negation->first),
                                  subject_negation->second});
  } else {
    entries = build_narrow_entries(fall_through);
  }
  std::optional<std::pair<NarrowOp, TextRange>> exhaustive_ops;
  if (subject.is_subject()) {
    if (const NarrowOps::Entry *e = fall_through.map().get(subject.subject.name))
      exhaustive_ops = *e;
  } else if (subject.kind == MatchSubject::Kind::Expr && subject_negation) {
    exhaustive_ops = subject_negation;
  }
  if (exhaustive_ops) {
    std::optional<NarrowingSubject> ns;
    if (subject.is_subject()) ns = subject.subject;
    auto *data = keys_.box<MatchExhaustivenessData>(
        MatchExhaustivenessData{subject_idx, ns, *exhaustive_ops, s.subject.range(),
                                subject.kind == MatchSubject::Kind::Expr});
    keys_.insert(KeyExpect{KeyExpectKind::MatchExhaustiveness, s.range},
                 BindingExpect(BindingExpectKind::MatchExhaustiveness, data));
  }
  auto *ex = keys_.box<ExhaustiveData>(
      ExhaustiveData{ExhaustivenessKind::Match, keys_.list(std::move(entries))});
  Idx<Key> exhaustive = keys_.key_idx(Key::exhaustive(ExhaustivenessKind::Match, s.range));
  keys_.insert_idx(exhaustive, Binding::boxed(BindingKind::Exhaustive, ex));
  finish_fork_impl(std::move(fall_through), false, exhaustive);
}

} // namespace torvane::binding
