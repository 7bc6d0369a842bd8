// Narrowing facts from test expressions, and the narrowing bindings made from them.

#include "lib/binding/builder.h"

#include "util/check.h"

#include <algorithm>
#include <charconv>

namespace torvane::binding {

namespace {

using A = AtomicNarrowKind;

// Gives the value of a number literal, or none when `as_int64` has none to give. Python has no
// negative literals: `-1` is a unary minus over `1`, so chain_inner handles the sign itself.
std::optional<int64_t> int_literal(const py::Expr &e) {
  const auto *n = e.dyn<py::ExprNumberLiteral>();
  if (n == nullptr) return std::nullopt;
  return n->value.as_int64();
}

} // namespace

// ---- Narrowing bindings

// The facts a test gives the partners of its names known not to be both `None`: `x is None`
// says its partner is not.
NarrowOps BindingsBuilder::none_partner_facts(const NarrowOps &ops) const {
  // The pairs are read from the flow as it stands, so this has to run before the facts are bound.
  // With the pair (a, b) and the test `a is None`, the result is one entry for b, `IsNot(None)`,
  // which borrows the `None` expression and the range of a's fact.
  NarrowOps extra;
  const ExcludedNonePairs &pairs = current().flow.excluded_none_pairs;
  if (pairs.empty()) return extra;
  for (const auto &[n, entry] : ops.map()) {
    ExprRef none = entry.first.is_none_expr();
    if (none == nullptr) continue;
    for (const ExcludedNonePair &p : pairs.pairs()) {
      if (p.first != n && p.second != n) continue;
      NameId partner = p.first == n ? p.second : p.first;
      // A partner the test already speaks about keeps its own fact, and a partner reached through
      // several pairs gets one entry, from the first. Hence the names in `extra` never overlap
      // those in `ops`, and no name is bound twice by bind_narrow_ops.
      if (ops.map().contains_key(partner) || extra.map().contains_key(partner)) continue;
      extra.map_mut().insert(
          partner,
          NarrowOps::Entry{NarrowOp(AtomicNarrowOp::with_expr(A::IsNot, none)), entry.second});
    }
  }
  return extra;
}

// Makes one narrow binding on top of what the name resolves to now and points the current flow at
// it. Later reads in this flow then see the narrowed value. A name that does not resolve is
// skipped without an error.
void BindingsBuilder::bind_narrow_op(NameId name, NarrowOp op, TextRange range,
                                     NarrowUseLocation use) {
  // The base is looked up before the flow changes. Looked up afterwards, the name could resolve to
  // the key made here, and the binding would have itself as its base.
  NameLookupResult r = definer_.lookup_name(name, 1);
  if (!r.found) return;
  Idx<Key> idx = keys_.key_idx(keys_.narrow_key(name, range, use));
  // The payload lives in the arena because the binding keeps only a pointer to it, while `op` ends
  // with this call.
  auto *data = keys_.arena().make<NarrowData>(NarrowData{std::move(op), use});
  keys_.insert_idx(idx, Binding::narrow(r.idx, data));
  scopes_.narrow_in_current_flow(name, idx);
}

// Binds a table the caller still needs, so each fact is copied. The partner facts are local to the
// call and can be moved.
void BindingsBuilder::bind_narrow_ops(const NarrowOps &ops, NarrowUseLocation use) {
  if (ops.empty()) return;
  NarrowOps extra = none_partner_facts(ops);
  for (const auto &[name, entry] : ops.map()) bind_narrow_op(name, entry.first, entry.second, use);
  for (auto &&[name, entry] : extra.map_mut())
    bind_narrow_op(name, std::move(entry.first), entry.second, use);
}

void BindingsBuilder::bind_narrow_ops(NarrowOps &&ops, NarrowUseLocation use) {
  if (ops.empty()) return;
  // The partner facts must be derived before the loop below: is_none_expr reads the facts, and
  // that loop moves them out of `ops`.
  NarrowOps extra = none_partner_facts(ops);
  // Each fact moves into its binding.
  for (auto &&[name, entry] : ops.map_mut())
    bind_narrow_op(name, std::move(entry.first), entry.second, use);
  for (auto &&[name, entry] : extra.map_mut())
    bind_narrow_op(name, std::move(entry.first), entry.second, use);
}

// Does the work of bind_narrow_ops for a series of calls whose facts grow step by step, binding
// only what is new. If x stands at B and its fact is And[p, q], the first call binds K1 =
// narrow(B, And[p, q]) and records 2 parts. If the next fact is And[p, q, r] and x is at B again,
// the call binds K2 = narrow(K1, r). Only part counts are compared, so within one chain a fact may
// change only by having parts appended.
void BindingsBuilder::bind_narrow_ops_chained(const NarrowOps &ops, NarrowUseLocation use,
                                              NarrowChain &chain) {
  if (!current().flow.excluded_none_pairs.empty()) {
    // The facts added for the partners of names known not to be both `None` are derived anew
    // at every call.
    chain = {};
    bind_narrow_ops(ops, use);
    return;
  }
  // `chain` holds one entry per name: the binding the series started from, the last narrow key,
  // and how many parts that key covers.
  for (const auto &[name, entry] : ops.map()) {
    NameLookupResult r = definer_.lookup_name(name, 1);
    if (!r.found) continue;
    const NarrowOp &op = entry.first;
    const bool conjunction = op.kind() == NarrowOp::Kind::And;
    const size_t parts = conjunction ? op.parts().size() : 1;
    NarrowChainEntry *c = chain.get_mut(name);
    // A conjunction narrows by its parts in order, so narrowing the previous result by the
    // parts added since gives what narrowing the name's binding by the whole fact would.
    const bool extends =
        c != nullptr && c->base == r.idx && parts >= c->parts && (conjunction || parts == c->parts);
    // Nothing was added since the last step, so the flow is pointed back at the existing key and
    // no new binding is made.
    if (extends && parts == c->parts) {
      scopes_.narrow_in_current_flow(name, c->bound);
      continue;
    }
    Idx<Key> from = extends ? c->bound : r.idx;
    // Only the parts added since are copied: copying the whole conjunction first cost a pass
    // over every earlier part per step.
    NarrowOp added = [&] {
      if (!extends) return op;
      // With 2 parts covered and 3 in the fact, this copies just the third. The `extends` test
      // guarantees that `c->parts` does not pass the end, and the equal case has already left the
      // loop, so `rest` has at least one part.
      std::vector<NarrowOp> rest(op.parts().begin() + static_cast<std::ptrdiff_t>(c->parts),
                                 op.parts().end());
      // A single leftover part is bound as it is, without an And of one element around it.
      return rest.size() == 1 ? std::move(rest.front()) : NarrowOp::and_of(std::move(rest));
    }();
    Idx<Key> idx = keys_.key_idx(keys_.narrow_key(name, entry.second, use));
    auto *data = keys_.arena().make<NarrowData>(NarrowData{std::move(added), use});
    keys_.insert_idx(idx, Binding::narrow(from, data));
    scopes_.narrow_in_current_flow(name, idx);
    // The entry keeps `r.idx` as its base even when the new binding was made from `c->bound`, and
    // counts all parts so far. The next step therefore compares against the start of the series.
    // `c` is still valid because nothing has been inserted into `chain` since it was fetched.
    if (c != nullptr) {
      *c = NarrowChainEntry{r.idx, idx, parts};
    } else {
      chain.insert(name, NarrowChainEntry{r.idx, idx, parts});
    }
  }
}

// Pairs each fact with the binding it applies to, without touching the flow. The facts are copied
// into the arena, so the entries do not depend on `ops` staying alive. Names that resolve to
// nothing are left out.
std::vector<NarrowEntry> BindingsBuilder::build_narrow_entries(const NarrowOps &ops) {
  std::vector<NarrowEntry> out;
  for (const auto &[name, entry] : ops.map()) {
    std::optional<Idx<Key>> base;
    // While a fork is open, the name's entry at the base of the fork is preferred to its current
    // value. The ordinary lookup serves names that have no such entry.
    if (!current().forks.empty()) {
      if (const FlowInfo *e = scopes_.fork_base_entry(name)) base = e->idx();
    }
    if (!base) {
      NameLookupResult r = definer_.lookup_name(name, 1);
      if (!r.found) continue;
      base = r.idx;
    }
    out.push_back(NarrowEntry{*base, keys_.arena().make<NarrowOp>(entry.first), entry.second});
  }
  return out;
}

// Tells whether a fact from a condition stored in a variable still describes the name's present
// value: the binding in force must end at or before `position`, where the fact was established.
// With x bound at 0..1 and the test at 18, 1 <= 18 keeps the fact; if x is bound again at 30..31,
// 31 > 18 drops it.
bool BindingsBuilder::op_is_still_valid(NameId name, const NarrowOp &op, TextSize position) const {
  switch (op.kind()) {
  case NarrowOp::Kind::And:
  case NarrowOp::Kind::Or:
    for (const NarrowOp &p : op.parts()) {
      // One stale part rejects the whole fact. Leaving just that part out of an Or would claim
      // more than the test showed: `A or B` does not imply A.
      if (!op_is_still_valid(name, p, position)) return false;
    }
    return true;
  case NarrowOp::Kind::Atomic:
    break;
  }
  // An attribute or item can change without the name being bound again, and the range comparison
  // below sees only the name's bindings. Facts along a facet chain are therefore not carried over.
  if (op.facet()) return false;
  switch (op.atomic().kind) {
  case A::Is:
  case A::IsNot:
  case A::Eq:
  case A::NotEq:
  case A::IsInstance:
  case A::IsNotInstance:
  case A::IsSubclass:
  case A::IsNotSubclass:
  case A::TypeEq:
  case A::TypeNotEq:
  case A::LenEq:
  case A::LenNotEq:
  case A::LenGt:
  case A::LenGte:
  case A::LenLt:
  case A::LenLte:
  case A::AnyElementIsNone:
  case A::NoElementIsNone:
  case A::Call:
  case A::NotCall:
  case A::IsTruthy:
  case A::IsFalsy:
  case A::Placeholder:
  case A::ClassCoverageGate:
  case A::ClassCoverageGateNeg:
    break;
  // Kinds not listed above are refused, so a newly added kind is not taken from stored conditions
  // until it is listed here.
  default:
    return false;
  }
  auto value = scopes_.binding_idx_for_name(name);
  // Without a binding index there is no range to compare, and the fact is kept.
  if (!value || !value->first) return true;
  Idx<Key> v = *value->first;
  // The walk uses the loops of the current scope, so it is applied only to names held in the
  // current flow.
  if (current().flow.info.get(name) != nullptr) v = value_before_open_loops(name, v);
  const Key &key = out_.table_.family<Key>().index.idx_to_key(v);
  return key.range().end <= position;
}

// Steps from a loop's placeholder back to the value the name had before the loop, as long as the
// loop cannot assign the name. Nested loops are peeled one at a time: the value before the inner
// loop may be the placeholder of the outer one. An index that is not a placeholder comes back
// unchanged.
Idx<Key> BindingsBuilder::value_before_open_loops(NameId name, Idx<Key> v) const {
  const Scope &s = current();
  // `loop_keeps_` is a stack whose last entries belong to the loops of the current scope. With 5
  // entries and 2 loops here, `first_keep` is 3 and loop 1 uses entry 4.
  const size_t first_keep = loop_keeps_.size() - s.loops.size();
  while (const LoopPlaceholder *link = s.loop_placeholders.get(v)) {
    // A link names its loop by position, and that position may since have been taken by another
    // loop. The serial tells the two apart, so only loops that are still open are stepped over.
    if (link->loop >= s.loops.size() || s.loops[link->loop].serial != link->serial) break;
    const LoopNames *names = loop_names_.scanned(s.loops[link->loop].range);
    // A loop without scanned names is treated like one that may assign the name, and the walk
    // stops at the placeholder.
    if (names == nullptr || names->may_assign(keys_.table().names().name(name))) break;
    const FlowInfo *before = loop_keeps_[first_keep + link->loop].entries.get(name);
    if (before == nullptr || !before->value) break;
    v = *before->value;
  }
  return v;
}

// ---- Subjects of tests

static std::optional<std::pair<IdentRef, std::vector<UnresolvedFacetKind>>>
chain_inner(BindingsBuilder &b, const py::Expr &start, bool prefix_mode) {
  // Steps are collected from the outside in and reversed once the root name is reached.
  // `x.a[0]["k"]` collects key k, index 0, attribute a, and returns x with a, 0, k.
  std::vector<UnresolvedFacetKind> steps;
  const py::Expr *e = &start;
  // The chain is as long as the expression is deep; the parser bounds that depth.
  while (true) {
    if (const auto *attr = e->dyn<py::ExprAttribute>()) {
      steps.push_back(UnresolvedFacetKind::attribute(attr->attr.id));
      e = &attr->value;
      continue;
    }
    if (const auto *sub = e->dyn<py::ExprSubscript>()) {
      const py::Expr &s = sub->slice;
      std::optional<UnresolvedFacetKind> step;
      if (auto v = int_literal(s)) {
        step = UnresolvedFacetKind::index(*v);
      } else if (const auto *u = s.dyn<py::ExprUnaryOp>();
                 u != nullptr && u->op == py::UnaryOp::USub) {
        // Only a minus directly over an integer literal counts as a negative index, as in `x[-1]`.
        // Literals are not negative, so the negation cannot overflow.
        if (auto v = int_literal(u->operand)) step = UnresolvedFacetKind::index(-*v);
      } else if (const auto *str = s.dyn<py::ExprStringLiteral>()) {
        step = UnresolvedFacetKind::key(std::string(str->to_str()));
      } else if (const auto *n = s.dyn<py::ExprName>()) {
        step = UnresolvedFacetKind::variable_subscript(
            UnresolvedFacetKind::NameExpr{n->node_index, n->range, n->id, n->ctx});
      }
      if (step) {
        steps.push_back(std::move(*step));
      } else if (prefix_mode) {
        // In prefix mode a subscript that cannot be expressed as a step discards everything
        // outside it. For `x.a[f()].b` the step b is dropped and the walk goes on to give x with a
        // alone.
        steps.clear();
      } else {
        return std::nullopt;
      }
      e = &sub->value;
      continue;
    }
    if (const auto *n = e->dyn<py::ExprName>()) {
      std::reverse(steps.begin(), steps.end());
      return std::make_pair(b.ident(py::Identifier(n->id, n->range)), std::move(steps));
    }
    // A chain has to start at a plain name; one rooted in a call or a literal has nothing facts
    // could be stored under.
    return std::nullopt;
  }
}

std::optional<std::pair<IdentRef, UnresolvedFacetChain>>
BindingsBuilder::identifier_and_chain_for_expr(const py::Expr &e) {
  auto r = chain_inner(*this, e, false);
  // A bare name has no steps and gives none here, so callers that accept one, such as
  // dict_get_subject_for_call_expr, test for it separately.
  if (!r || r->second.empty()) return std::nullopt;
  return std::make_pair(r->first, UnresolvedFacetChain(std::move(r->second)));
}

std::optional<std::pair<IdentRef, std::vector<UnresolvedFacetKind>>>
BindingsBuilder::identifier_and_chain_prefix_for_expr(const py::Expr &e) {
  // A bare name is refused, but the steps returned can still be empty: `x[f()]` gives x with no
  // steps.
  if (e.is<py::ExprName>()) return std::nullopt;
  return chain_inner(*this, e, true);
}

std::optional<NarrowingSubject>
BindingsBuilder::dict_get_subject_for_call_expr(const py::ExprCall &call) {
  // Only the form with a single string literal is accepted. With a default, as in `d.get("k", 1)`,
  // the result could be the default and say nothing about the key.
  if (!call.arguments.keywords.empty() || call.arguments.args.size() != 1) return std::nullopt;
  const auto *key = call.arguments.args[0].dyn<py::ExprStringLiteral>();
  const auto *attr = call.func.dyn<py::ExprAttribute>();
  if (key == nullptr || attr == nullptr || attr->attr.view() != "get") return std::nullopt;
  UnresolvedFacetKind step = UnresolvedFacetKind::key(std::string(key->to_str()));
  std::vector<UnresolvedFacetKind> steps;
  NameId root;
  if (auto chain = identifier_and_chain_for_expr(attr->value)) {
    root = chain->first.name;
    steps.assign(chain->second.steps().begin(), chain->second.steps().end());
  } else if (const auto *n = attr->value.dyn<py::ExprName>()) {
    root = intern(n->id);
  } else {
    return std::nullopt;
  }
  steps.push_back(std::move(step));
  // The call becomes the same key step as `d["k"]`; `x.a.get("k")` gives x with a, then k. The
  // receiver's type is not checked here, and GetMethod records that the step came from a `get`
  // call.
  auto facet = std::make_shared<const FacetSubject>(
      FacetSubject{UnresolvedFacetChain(std::move(steps)), FacetOrigin::GetMethod, false});
  return NarrowingSubject{root, std::move(facet)};
}

// Lists what a test on this expression speaks about. For `(y := x.a)` that is both y and the
// attribute a of x, since they hold the same value. Expressions of other shapes add nothing, which
// leaves their callers with an empty table.
void BindingsBuilder::expr_to_subjects(const py::Expr &start, std::vector<NarrowingSubject> &out) {
  const py::Expr *e = &start;
  while (const auto *named = e->dyn<py::ExprNamed>()) {
    expr_to_subjects(named->target, out);
    e = &named->value;
  }
  if (e->is<py::ExprAttribute>() || e->is<py::ExprSubscript>()) {
    if (auto chain = identifier_and_chain_for_expr(*e)) {
      out.push_back(NarrowingSubject{chain->first.name,
                                     std::make_shared<const FacetSubject>(FacetSubject{
                                         std::move(chain->second), FacetOrigin::Direct, false})});
    }
    return;
  }
  if (const auto *call = e->dyn<py::ExprCall>()) {
    if (auto s = dict_get_subject_for_call_expr(*call)) out.push_back(std::move(*s));
    return;
  }
  if (const auto *n = e->dyn<py::ExprName>())
    out.push_back(NarrowingSubject{intern(n->id), nullptr});
}

NarrowOps BindingsBuilder::from_single_narrow_op(const py::Expr &subject, AtomicNarrowOp op,
                                                 TextRange range) {
  std::vector<NarrowingSubject> subjects;
  expr_to_subjects(subject, subjects);
  NarrowOps out;
  for (const NarrowingSubject &s : subjects) {
    NarrowOp fact(op, s.facet);
    // The table has one entry per name, so when two subjects share a root their facts are joined
    // with `and_`; a plain insert could lose one.
    if (NarrowOps::Entry *e = out.map_mut().get_mut(s.name)) {
      e->first.and_(std::move(fact));
    } else {
      out.map_mut().insert(s.name, NarrowOps::Entry{std::move(fact), range});
    }
  }
  return out;
}

NarrowOps BindingsBuilder::narrow_ops_from_expr(const py::Expr *test) {
  SmallSet<NameId> visited;
  return from_expr_helper(test, visited);
}

// Returns the facts that hold when `test` is true. Those for the false side come from negating the
// table, as the `not` case does.
NarrowOps BindingsBuilder::from_expr_helper(const py::Expr *test, SmallSet<NameId> &visited) {
  if (test == nullptr || !*test) return NarrowOps();
  const py::Expr &e = *test;
  switch (e.kind()) {
  case py::ExprKind::UnaryOp: {
    const auto &u = e.as<py::ExprUnaryOp>();
    if (u.op == py::UnaryOp::Not) return from_expr_helper(&u.operand, visited).negate();
    break;
  }
  case py::ExprKind::BoolOp: {
    const auto &b = e.as<py::ExprBoolOp>();
    bool is_and = b.op == py::BoolOp::And;
    std::optional<NarrowOps> acc;
    for (const py::Expr &v : b.values) {
      // `True` in an `and` and `False` in an `or` do not affect the outcome. Without the skip, the
      // `False` in `x is None or False` would reach or_all as an empty table. If every operand is
      // skipped, the result is empty.
      if (const auto *lit = v.dyn<py::ExprBooleanLiteral>();
          lit != nullptr && lit->value == is_and) {
        continue;
      }
      // Each operand works on its own copy, so names met in one operand do not count as visited in
      // the next.
      SmallSet<NameId> copy = visited;
      NarrowOps part = from_expr_helper(&v, copy);
      if (!acc) {
        acc = std::move(part);
      } else if (is_and) {
        acc->and_all(std::move(part));
      } else {
        acc->or_all(std::move(part));
      }
    }
    return acc ? std::move(*acc) : NarrowOps();
  }
  case py::ExprKind::Named: {
    const auto &n = e.as<py::ExprNamed>();
    // In `(y := x is None)` the truth of the test says that y is truthy and also whatever the
    // value says, here that x is None. When both speak of one name, the facts are joined.
    NarrowOps out =
        from_single_narrow_op(n.target, AtomicNarrowOp::of(A::IsTruthy), n.target.range());
    NarrowOps inner = from_expr_helper(&n.value, visited);
    for (auto &[name, entry] : inner.map_mut()) {
      if (NarrowOps::Entry *x = out.map_mut().get_mut(name)) {
        x->first.and_(std::move(entry.first));
      } else {
        out.map_mut().insert(name, std::move(entry));
      }
    }
    return out;
  }
  case py::ExprKind::Name: {
    const auto &n = e.as<py::ExprName>();
    NameId name = intern(n.id);
    if (visited.insert(name)) return NarrowOps();
    NarrowOps out;
    // A condition stored in a variable.
    OptIdx<Key> idx = name_reads_.binding_idx_at(keys_, n.range);
    // Read in a loop that binds nothing to the name, it is the value from before the loop.
    if (idx) idx = value_before_open_loops(name, *idx);
    const py::Expr *stored = nullptr;
    // Follows forwarding bindings, and phis of the NarrowOf style through their base, to the
    // assignment that gave the variable its value. The step limit ends the walk if the bindings
    // form a cycle or a very long chain. Other kinds of binding end it with nothing stored,
    // leaving just the variable's own truthiness.
    for (int step = 0; idx && step <= 100; ++step) {
      const Binding *b = keys_.binding_at(*idx);
      if (b == nullptr) break;
      if (b->kind() == BindingKind::Forward || b->kind() == BindingKind::PromoteForward ||
          b->kind() == BindingKind::ForwardToFirstUse) {
        idx = b->key_idx();
        continue;
      }
      if (b->kind() == BindingKind::Phi && b->phi_join() == JoinStyleKind::NarrowOf) {
        idx = b->phi_join_base();
        continue;
      }
      if (b->kind() == BindingKind::NameAssign) stored = b->payload<NameAssignData>().expr;
      break;
    }
    if (stored != nullptr) {
      NarrowOps facts = from_expr_helper(stored, visited);
      for (auto &[fname, entry] : facts.map_mut()) {
        // The stored test ran earlier, so each of its facts is checked against later rebindings.
        // After `ok = x is not None`, a test of `ok` narrows x as well, unless x has been assigned
        // in between.
        if (op_is_still_valid(fname, entry.first, entry.second.start)) {
          out.map_mut().insert(fname, std::move(entry));
        }
      }
    }
    out.map_mut().insert(name,
                         NarrowOps::Entry{NarrowOp(AtomicNarrowOp::of(A::IsTruthy)), n.range});
    return out;
  }
  case py::ExprKind::Compare:
    return compare_narrow_ops(e.as<py::ExprCompare>());
  case py::ExprKind::Call:
    return call_narrow_ops(e.as<py::ExprCall>());
  default:
    break;
  }
  // The remaining expressions are tested for truth directly, as in `if x.a:`. Those without a
  // subject, such as literals, give an empty table.
  return from_single_narrow_op(e, AtomicNarrowOp::of(A::IsTruthy), e.range());
}

NarrowOps BindingsBuilder::compare_narrow_ops(const py::ExprCompare &cmp) {
  TORVANE_CHECK(!cmp.ops.empty() && cmp.ops.size() == cmp.comparators.size(),
                "a comparison has operands");
  const py::Expr *subject = &cmp.left;
  std::optional<SpecialExport> family;
  NameId getattr_name;
  if (const auto *call = subject->dyn<py::ExprCall>();
      call != nullptr && call->arguments.args.size() == 1 && call->arguments.keywords.empty()) {
    family = as_special_export(call->func);
    if (family == SpecialExport::Len || family == SpecialExport::BuiltinsType) {
      // The fact concerns the argument, not the call: `len(x) == 2` becomes LenEq on x, and
      // `type(x) is int` becomes TypeEq on x.
      subject = &call->arguments.args[0];
    }
  }
  if (const auto *call = subject->dyn<py::ExprCall>();
      call != nullptr && call->arguments.keywords.empty()) {
    const auto &args = call->arguments.args;
    bool two = args.size() == 2 && args[1].is<py::ExprStringLiteral>();
    // The three-argument form counts only with a literal `None` as its default, so that a result
    // other than None must have come from the attribute.
    bool three = args.size() == 3 && args[1].is<py::ExprStringLiteral>() &&
                 args[2].is<py::ExprNoneLiteral>();
    if (two || three) {
      family = as_special_export(call->func);
      if (family == SpecialExport::GetAttr) {
        getattr_name = intern(args[1].as<py::ExprStringLiteral>().to_str());
        subject = &args[0];
      }
    }
  }
  std::optional<NarrowOps> facts;
  std::vector<NarrowOps> key_tables;
  const py::Expr *previous = subject;
  for (size_t i = 0; i < cmp.ops.size(); ++i) {
    py::CmpOp op = cmp.ops[i];
    const py::Expr &right = cmp.comparators[i];
    std::optional<AtomicNarrowOp> fact;
    using C = py::CmpOp;
    if (!family) {
      switch (op) {
      case C::Eq:
        fact = AtomicNarrowOp::with_expr(A::Eq, &right);
        break;
      case C::NotEq:
        fact = AtomicNarrowOp::with_expr(A::NotEq, &right);
        break;
      case C::Is:
        fact = AtomicNarrowOp::with_expr(A::Is, &right);
        break;
      case C::IsNot:
        fact = AtomicNarrowOp::with_expr(A::IsNot, &right);
        break;
      case C::In:
      case C::NotIn:
        // `"k" in d` says something about d, not about the text on its left, so its fact goes to
        // the right operand. In `a == "k" in d` the first link gives Eq on a and leaves "k" as
        // `previous`; the second then gives HasKey "k" on d.
        if (const auto *str = previous->dyn<py::ExprStringLiteral>()) {
          AtomicNarrowOp key = AtomicNarrowOp::of(op == C::In ? A::HasKey : A::NotHasKey);
          key.name = intern(str->to_str());
          key_tables.push_back(from_single_narrow_op(right, key, right.range()));
          continue;
        }
        fact = AtomicNarrowOp::with_expr(op == C::In ? A::In : A::NotIn, &right);
        break;
      default:
        break;
      }
    } else if (*family == SpecialExport::Len) {
      switch (op) {
      case C::Eq:
        fact = AtomicNarrowOp::with_expr(A::LenEq, &right);
        break;
      case C::NotEq:
        fact = AtomicNarrowOp::with_expr(A::LenNotEq, &right);
        break;
      case C::Lt:
        fact = AtomicNarrowOp::with_expr(A::LenLt, &right);
        break;
      case C::LtE:
        fact = AtomicNarrowOp::with_expr(A::LenLte, &right);
        break;
      case C::Gt:
        fact = AtomicNarrowOp::with_expr(A::LenGt, &right);
        break;
      case C::GtE:
        fact = AtomicNarrowOp::with_expr(A::LenGte, &right);
        break;
      default:
        break;
      }
    } else if (*family == SpecialExport::BuiltinsType) {
      switch (op) {
      case C::Eq:
      case C::Is:
        fact = AtomicNarrowOp::with_expr(A::TypeEq, &right);
        break;
      case C::NotEq:
      case C::IsNot:
        fact = AtomicNarrowOp::with_expr(A::TypeNotEq, &right);
        break;
      default:
        break;
      }
    } else if (*family == SpecialExport::GetAttr) {
      // Only the tests against None that exclude it give a fact. `getattr(x, "a", None) is None`
      // holds both when a is missing and when it is None, so it settles nothing about the
      // attribute.
      if ((op == C::NotEq || op == C::IsNot) && right.is<py::ExprNoneLiteral>() &&
          !getattr_name.empty()) {
        AtomicNarrowOp h = AtomicNarrowOp::of(A::HasAttr);
        h.name = getattr_name;
        fact = h;
      }
    } else {
      // Calls to other special functions are compared as whole expressions, and only equality and
      // inequality produce a fact.
      if (op == C::Eq) fact = AtomicNarrowOp::with_expr(A::Eq, &right);
      if (op == C::NotEq) fact = AtomicNarrowOp::with_expr(A::NotEq, &right);
    }
    if (!fact) continue;
    // The range recorded is that of the right operand. For a comparison stored in a variable, its
    // start is the position op_is_still_valid later compares with.
    NarrowOps one = from_single_narrow_op(*subject, *fact, right.range());
    if (!facts) {
      facts = std::move(one);
    } else {
      facts->and_all(std::move(one));
    }
    previous = &right;
  }
  for (NarrowOps &t : key_tables) {
    if (!facts) {
      facts = std::move(t);
    } else {
      facts->and_all(std::move(t));
    }
  }
  return facts ? std::move(*facts) : NarrowOps();
}

// The specific forms are tried first and the general Call fact last. A form that does not match
// exactly falls through: `hasattr(x, name)` with a computed name ends as a Call fact on x.
NarrowOps BindingsBuilder::call_narrow_ops(const py::ExprCall &call) {
  const auto &args = call.arguments.args;
  bool no_keywords = call.arguments.keywords.empty();
  std::optional<SpecialExport> special = as_special_export(call.func);
  TextRange range = call.range;
  if (special == SpecialExport::Bool && args.size() == 1 && no_keywords) {
    return from_single_narrow_op(args[0], AtomicNarrowOp::of(A::IsTruthy), range);
  }
  if ((special == SpecialExport::All || special == SpecialExport::Any) && args.size() == 1 &&
      no_keywords) {
    // Recognises `all(v is not None for v in xs)` and `any(v is None for v in xs)`, and puts the
    // fact on xs. The generator must have one clause and no `if`: with a filter, `all` would leave
    // some elements of xs untested.
    if (const auto *gen = args[0].dyn<py::ExprGenerator>();
        gen != nullptr && gen->generators.size() == 1 && gen->generators[0].ifs.empty() &&
        !gen->generators[0].is_async) {
      const auto *target = gen->generators[0].target.dyn<py::ExprName>();
      const auto *cmp = gen->elt.dyn<py::ExprCompare>();
      // Each function pairs with one operator. `all(v is None for v in xs)` is not matched and
      // ends with no facts, because a generator is no subject for the Call fact either.
      py::CmpOp wanted = special == SpecialExport::All ? py::CmpOp::IsNot : py::CmpOp::Is;
      if (target != nullptr && cmp != nullptr && cmp->ops.size() == 1 && cmp->ops[0] == wanted &&
          cmp->comparators[0].is<py::ExprNoneLiteral>()) {
        const auto *left = cmp->left.dyn<py::ExprName>();
        if (left != nullptr && left->id == target->id) {
          return from_single_narrow_op(gen->generators[0].iter,
                                       AtomicNarrowOp::of(special == SpecialExport::All
                                                              ? A::NoElementIsNone
                                                              : A::AnyElementIsNone),
                                       range);
        }
      }
    }
  }
  if (special == SpecialExport::HasAttr && args.size() == 2 && no_keywords) {
    if (const auto *s = args[1].dyn<py::ExprStringLiteral>()) {
      AtomicNarrowOp op = AtomicNarrowOp::of(A::HasAttr);
      op.name = intern(s->to_str());
      return from_single_narrow_op(args[0], op, range);
    }
  }
  if (special == SpecialExport::GetAttr && (args.size() == 2 || args.size() == 3) && no_keywords) {
    if (const auto *s = args[1].dyn<py::ExprStringLiteral>()) {
      AtomicNarrowOp op = AtomicNarrowOp::of(A::GetAttr);
      op.name = intern(s->to_str());
      if (args.size() == 3) op.expr = &args[2];
      return from_single_narrow_op(args[0], op, range);
    }
  }
  // A truthy `d.get("k")` is recorded as truthiness of the key's value under the name d. This
  // precedes the general case, which would put a Call fact on the argument "k" and so yield
  // nothing.
  if (auto subject = dict_get_subject_for_call_expr(call)) {
    NarrowOps out;
    out.map_mut().insert(
        subject->name,
        NarrowOps::Entry{NarrowOp(AtomicNarrowOp::of(A::IsTruthy), subject->facet), range});
    return out;
  }
  if (!args.empty()) {
    // Any other call may be a type guard, which cannot be told here without types. The callee and
    // the full argument list are kept as pointers into the syntax tree, and the fact goes to the
    // first argument alone: `f(x, y)` says nothing about y.
    AtomicNarrowOp op = AtomicNarrowOp::with_expr(A::Call, &call.func);
    op.args = &call.arguments;
    return from_single_narrow_op(args[0], op, range);
  }
  return NarrowOps();
}

} // namespace torvane::binding
