// Binding `match` case patterns: captures, the keys from which each structural part reads
// its value, and the narrowing a pattern establishes (class patterns included).

#include "lib/binding/builder.h"

#include "python_model/ast.h"
#include "python_parser/ast_ops.h"
#include "util/check.h"

namespace torvane::binding {

// ---- Narrowing values

void PatternNarrowOps::and_subject(std::optional<std::pair<NarrowOp, TextRange>> op) {
  // An empty op adds no constraint, so what was collected before stays as it is. The first real op
  // is taken over together with its own range.
  if (!op) return;
  if (!subject_op) {
    subject_op = std::move(op);
    return;
  }
  // The joined op gets one range covering both sources: 10 to 14 and 20 to 25 give 10 to 25. The
  // earlier op goes first into the conjunction, so tests keep the order in which they were added.
  TextRange r{std::min(subject_op->second.start, op->second.start),
              std::max(subject_op->second.end, op->second.end)};
  std::vector<NarrowOp> parts;
  parts.push_back(std::move(subject_op->first));
  parts.push_back(std::move(op->first));
  subject_op = std::make_pair(NarrowOp::and_of(std::move(parts)), r);
}

// Joins two results that must both hold, as for a sequence and its elements. Alternatives must not
// go through here: the MatchOr case joins those with or_all and or_of instead.
void PatternNarrowOps::merge(PatternNarrowOps r) {
  narrow_ops.and_all(std::move(r.narrow_ops));
  match_only_ops.and_all(std::move(r.match_only_ops));
  and_subject(std::move(r.subject_op));
}

// Files a test where the subject can use it. A named subject gets an entry under its name, with
// the op retargeted to its facets; an expression or tuple has no name to file under, so the op
// travels in subject_op; without a subject the op is dropped.
PatternNarrowOps MatchSubject::subject_narrow_op(NarrowOp op, TextRange range) const {
  PatternNarrowOps out;
  switch (kind) {
  case Kind::Subject:
    out.narrow_ops.and_for_subject(subject.name, op.for_subject(subject), range);
    break;
  case Kind::Expr:
  case Kind::Tuple:
    out.subject_op = std::make_pair(std::move(op), range);
    break;
  case Kind::NoSubject:
    break;
  }
  return out;
}

namespace {

using A = AtomicNarrowKind;

// Peels nested `as` layers, so `Foo() as x` yields `Foo()`. It stops at a MatchAs without an inner
// pattern, which is a bare capture or the wildcard; callers rely on that when they treat a
// remaining MatchAs as matching anything.
const py::Pattern &unwrap_as(const py::Pattern &p) {
  const py::Pattern *at = &p;
  while (const auto *as = at->dyn<py::PatternMatchAs>()) {
    if (!as->pattern) break;
    at = &as->pattern;
  }
  return *at;
}

// One irrefutable alternative is enough for an or-pattern, since a value refused by the others
// still reaches it: `1 | x` is irrefutable.
bool is_irrefutable(const py::Pattern &p) {
  const py::Pattern &u = unwrap_as(p);
  if (u.is<py::PatternMatchAs>()) return true; // a capture or the wildcard
  if (const auto *o = u.dyn<py::PatternMatchOr>()) {
    for (const py::Pattern &alt : o->patterns) {
      if (is_irrefutable(alt)) return true;
    }
  }
  return false;
}

// Stricter than is_irrefutable for or-patterns, because each alternative must itself accept
// anything: `1 | x` fails this test.
bool is_wildcard_like(const py::Pattern &p) {
  const py::Pattern &u = unwrap_as(p);
  if (u.is<py::PatternMatchAs>()) return true;
  if (const auto *o = u.dyn<py::PatternMatchOr>()) {
    for (const py::Pattern &alt : o->patterns) {
      if (!is_wildcard_like(alt)) return false;
    }
    return true;
  }
  return false;
}

bool cannot_fail(const py::Pattern &p) { return is_irrefutable(p) || is_wildcard_like(p); }

NarrowOp atomic(AtomicNarrowKind k, ExprRef e = nullptr) {
  return NarrowOp(AtomicNarrowOp::with_expr(k, e));
}

// Keeps the argument order, so `a` is the first test of the conjunction and `b` the second.
NarrowOp and2(NarrowOp a, NarrowOp b) {
  std::vector<NarrowOp> parts;
  parts.push_back(std::move(a));
  parts.push_back(std::move(b));
  return NarrowOp::and_of(std::move(parts));
}

// Aims a test at one step below the subject rather than at the subject itself, for example at
// index 0 of a sequence.
NarrowOp on_facet(AtomicNarrowOp op, UnresolvedFacetKind step, FacetOrigin origin) {
  auto facet = std::make_shared<FacetSubject>(
      FacetSubject{UnresolvedFacetChain({std::move(step)}), origin, false});
  return NarrowOp(std::move(op), std::move(facet));
}

// Strips the placeholders of the subject's entry, when there is one.
void strip_subject_entry(const MatchSubject &subject, PatternNarrowOps &acc) {
  // Only a named subject has an entry to look up, and even then the pattern may have produced
  // none. Call this after the subpatterns are merged, because they can add placeholders to the
  // same entry.
  if (!subject.is_subject()) return;
  if (auto *e = acc.narrow_ops.map_mut().get_mut(subject.subject.name))
    e->first.strip_placeholders();
}

} // namespace

// ---- Patterns

PatternNarrowOps BindingsBuilder::bind_pattern(MatchSubject subject, py::Pattern &pattern,
                                               Idx<Key> subject_index) {
  TextRange range = pattern.range();
  switch (pattern.kind()) {
  case py::PatternKind::MatchValue: {
    auto &v = pattern.as<py::PatternMatchValue>();
    // The value is bound before its test is returned, and the test refers to the expression inside
    // the pattern, so the syntax tree has to stay alive as long as the op does.
    Usage u = Usage::narrowing();
    ensure_expr(v.value, u);
    return subject.subject_narrow_op(atomic(A::Eq, &v.value), range);
  }
  case py::PatternKind::MatchSingleton: {
    auto &v = pattern.as<py::PatternMatchSingleton>();
    return subject.subject_narrow_op(atomic(A::Is, singleton_literal(v.value, range)), range);
  }
  case py::PatternKind::MatchAs: {
    auto &as = pattern.as<py::PatternMatchAs>();
    std::optional<NameId> captured;
    // The original subject is kept beside `inner`, because narrowing found under a captured name
    // has to be carried back to it below.
    MatchSubject inner = subject;
    if (as.name && !as.name->id.empty()) {
      IdentRef name = ident(*as.name);
      definer_.bind_definition(name,
                               Binding::forward_like(BindingKind::PatternCapture, subject_index),
                               FlowStyle::other());
      captured = name.name;
      // The inner pattern now narrows the captured name. For `case int() as x` on subject `y`, the
      // isinstance test is first filed under `x`. This also lets the capture be narrowed when the
      // match has no usable subject.
      inner = MatchSubject::of(NarrowingSubject{name.name, nullptr});
    }
    // A bare capture has only its binding to make and `_` has nothing at all; neither tests the
    // value, so no narrowing comes back.
    if (!as.pattern) return PatternNarrowOps{};
    PatternNarrowOps r = bind_pattern(std::move(inner), as.pattern, subject_index);
    if (captured) {
      if (const NarrowOps::Entry *e = r.narrow_ops.map().get(*captured)) {
        // Op and range are copied out before the map is changed, as `e` points into that same map.
        // The entry under the captured name also stays, so both names end up narrowed.
        NarrowOp copy = e->first;
        TextRange at = e->second;
        // With `match x` and `case int() as x` the entry already sits under the right name, and
        // adding it again would only repeat the test.
        if (subject.is_subject() && subject.subject.name != *captured) {
          r.narrow_ops.and_for_subject(subject.subject.name, copy.for_subject(subject.subject), at);
        } else if (subject.is_expr_or_tuple()) {
          r.and_subject(std::make_pair(std::move(copy), at));
        }
      }
    }
    return r;
  }
  case py::PatternKind::MatchStar: {
    auto &star = pattern.as<py::PatternMatchStar>();
    // An unnamed star, written `*_`, binds nothing. Stars inside a sequence pattern are handled by
    // bind_sequence_pattern itself and do not come through this case.
    if (star.name && !star.name->id.empty()) {
      definer_.bind_definition(ident(*star.name),
                               Binding::forward_like(BindingKind::PatternCapture, subject_index),
                               FlowStyle::other());
    }
    return PatternNarrowOps{};
  }
  case py::PatternKind::MatchOr: {
    auto &o = pattern.as<py::PatternMatchOr>();
    // Each alternative is bound in its own branch from the same starting flow, so names captured
    // by one are not visible to the next. The start and finish calls must stay paired around the
    // loop body.
    scopes_.start_fork(range);
    std::optional<PatternNarrowOps> acc;
    bool subject_op_lost = false;
    for (size_t i = 0; i < o.patterns.size(); ++i) {
      py::Pattern &alt = o.patterns[i];
      scopes_.start_branch();
      // An irrefutable alternative makes those after it unreachable, so `x | 1` is reported while
      // `1 | x` is accepted. Binding carries on after the error, so names in all alternatives are
      // still defined.
      if (is_irrefutable(alt) && i + 1 < o.patterns.size()) {
        errors_.add(alt.range(), ErrorKind::BadMatch,
                    "Only the last subpattern in MatchOr may be irrefutable");
        semantic_.reported_irrefutable_alternative(alt.range());
      }
      PatternNarrowOps r = bind_pattern(subject, alt, subject_index);
      if (!acc) {
        acc = std::move(r);
      } else {
        acc->narrow_ops.or_all(std::move(r.narrow_ops));
        acc->match_only_ops.or_all(std::move(r.match_only_ops));
        // The disjunction is only valid if each alternative supplied a test. In `1 | x | 2` the
        // capture supplies none, so the test for 1 is dropped and the one for 2 cannot bring it
        // back; otherwise the subject would be narrowed to values the pattern does not require.
        if (acc->subject_op && r.subject_op && !subject_op_lost) {
          TextRange cover{std::min(acc->subject_op->second.start, r.subject_op->second.start),
                          std::max(acc->subject_op->second.end, r.subject_op->second.end)};
          std::vector<NarrowOp> parts;
          parts.push_back(std::move(acc->subject_op->first));
          parts.push_back(std::move(r.subject_op->first));
          acc->subject_op = std::make_pair(NarrowOp::or_of(std::move(parts)), cover);
        } else {
          acc->subject_op.reset();
          subject_op_lost = true;
        }
      }
      scopes_.finish_branch();
    }
    finish_fork_impl(std::nullopt, false, {});
    return acc ? std::move(*acc) : PatternNarrowOps{};
  }
  case py::PatternKind::MatchSequence:
    return bind_sequence_pattern(std::move(subject), pattern.as<py::PatternMatchSequence>(),
                                 subject_index);
  case py::PatternKind::MatchMapping:
    return bind_mapping_pattern(std::move(subject), pattern.as<py::PatternMatchMapping>(),
                                subject_index);
  case py::PatternKind::MatchClass:
    return bind_class_pattern(std::move(subject), pattern.as<py::PatternMatchClass>(),
                              subject_index);
  }
  return PatternNarrowOps{};
}

// The pattern stores only a singleton value, not an expression, so one is built for the narrowing
// op to refer to. It lives in the arena because the op outlives this call.
ExprRef BindingsBuilder::singleton_literal(py::Singleton value, TextRange range) {
  py::Expr e =
      value == py::Singleton::None
          ? py::make_none_literal(keys_.arena().py_arena(), range)
          : py::make_boolean_literal(keys_.arena().py_arena(), value == py::Singleton::True, range);
  return keys_.arena().make<py::Expr>(std::move(e));
}

// A sequence element's own test, for the element ops of a sequence without a star.
std::optional<AtomicNarrowOp> BindingsBuilder::element_test(const py::Pattern &element) {
  // Looks through `as`, so `1 as x` gives the same test as `1`. Captures, or-patterns and nested
  // sequences or mappings give none. For a class pattern only the class is tested; its arguments
  // are ignored here. No names are bound either, which is left to bind_pattern.
  const py::Pattern &u = unwrap_as(element);
  if (const auto *v = u.dyn<py::PatternMatchValue>())
    return AtomicNarrowOp::with_expr(A::Eq, &v->value);
  if (const auto *s = u.dyn<py::PatternMatchSingleton>()) {
    return AtomicNarrowOp::with_expr(A::Is, singleton_literal(s->value, u.range()));
  }
  if (const auto *c = u.dyn<py::PatternMatchClass>()) {
    AtomicNarrowOp op = AtomicNarrowOp::with_expr(A::IsInstance, &c->cls);
    op.source = IsInstanceSource::Pattern;
    return op;
  }
  return std::nullopt;
}

PatternNarrowOps BindingsBuilder::bind_sequence_pattern(MatchSubject subject,
                                                        py::PatternMatchSequence &seq,
                                                        Idx<Key> subject_index) {
  TextRange range = seq.range;
  size_t n = seq.patterns.size();
  size_t c = 0;
  // Counts the elements that each need one value. For `[a, *rest, b]`, n is 3 and c is 2, so the
  // subject needs a length of at least 2; without a star the length must equal c.
  for (const py::Pattern &p : seq.patterns) c += p.is<py::PatternMatchStar>() ? 0 : 1;
  bool has_star = c < n;
  bool all_cannot_fail = true;
  // True when the element tests express the whole pattern. A star rules this out, since no element
  // ops are built in that case. For the empty pattern `[]` both flags stay true.
  bool all_simple = !has_star;
  for (const py::Pattern &p : seq.patterns) {
    if (p.is<py::PatternMatchStar>()) continue;
    if (!cannot_fail(p)) all_cannot_fail = false;
    const py::Pattern &u = unwrap_as(p);
    bool simple = u.is<py::PatternMatchValue>() || u.is<py::PatternMatchSingleton>() ||
                  u.is<py::PatternMatchAs>();
    if (const auto *cls = u.dyn<py::PatternMatchClass>()) {
      // `Foo()` is fully covered by its isinstance test, while `Foo(1)` also checks an argument
      // that element_test leaves out.
      simple = cls->arguments.patterns.empty() && cls->arguments.keywords.empty();
    }
    if (!simple) all_simple = false;
  }
  ExprRef count =
      keys_.arena().make<py::Expr>(py::make_int_literal(keys_.arena().py_arena(), c, range));
  AtomicNarrowKind length = has_star ? A::LenGte : A::LenEq;
  NarrowOp seq_op = and2(atomic(A::IsSequence), atomic(length, count));
  std::vector<NarrowOp> element_ops;
  // Fixed indexes can stand for the elements only when no star shifts them.
  if (!has_star) {
    FacetOrigin origin =
        subject.kind == MatchSubject::Kind::Tuple ? FacetOrigin::MatchSubject : FacetOrigin::Direct;
    for (size_t i = 0; i < n; ++i) {
      if (auto op = element_test(seq.patterns[i])) {
        element_ops.push_back(
            on_facet(std::move(*op), UnresolvedFacetKind::index(static_cast<int64_t>(i)), origin));
      }
    }
  }
  // Builds one conjunction of the sequence, length and element tests. Elements are copied rather
  // than moved because this can run twice, once for the narrowed binding and once for the subject
  // op.
  auto flat = [&]() {
    std::vector<NarrowOp> parts;
    parts.push_back(atomic(A::IsSequence));
    parts.push_back(atomic(length, count));
    for (const NarrowOp &e : element_ops) parts.push_back(e);
    return NarrowOp::and_of(std::move(parts));
  };
  // The element values below are unpacked from this narrowed value. For `[1, x]` it requires a
  // sequence of length 2 whose item 0 equals 1; the capture adds no test.
  NarrowOp narrowed = has_star || element_ops.empty() ? seq_op : flat();
  auto *data = keys_.box<NarrowData>(NarrowData{narrowed, NarrowUseLocation::span(range)});
  Idx<Key> node = keys_.insert(Key::range_key(KeyKind::PatternNarrow, range),
                               Binding::narrow(subject_index, data));

  PatternNarrowOps acc;
  switch (subject.kind) {
  case MatchSubject::Kind::Subject:
    // Only the sequence and length tests are filed here. Element tests for a named subject arrive
    // through the recursive calls, which narrow facets of the same name.
    acc.narrow_ops.and_for_subject(subject.subject.name, seq_op.for_subject(subject.subject),
                                   range);
    break;
  case MatchSubject::Kind::Expr:
  case MatchSubject::Kind::Tuple: {
    // Without a name the tests must fit into this single op. `[a, b]` needs just sequence and
    // length, and `[1, b]` adds its element test. `[[1], b]` gets a placeholder, because the inner
    // pattern checks more than these ops express.
    NarrowOp op = all_cannot_fail ? seq_op
                  : all_simple    ? flat()
                                  : and2(seq_op, atomic(A::Placeholder));
    acc.subject_op = std::make_pair(std::move(op), range);
    break;
  }
  case MatchSubject::Kind::NoSubject:
    break;
  }

  bool in_class = current().kind.is(ScopeKind::Kind::Class);
  bool seen_star = false;
  for (size_t i = 0; i < n; ++i) {
    py::Pattern &element = seq.patterns[i];
    TextRange er = element.range();
    if (auto *star = element.dyn<py::PatternMatchStar>()) {
      if (star->name && !star->name->id.empty()) {
        // The slice leaves out i leading and n - i - 1 trailing elements. In `[a, *rest, b, c]`
        // the star has i = 1 and n = 4, so one is skipped in front and two at the back.
        auto *u = keys_.box<UnpackedValueData>(UnpackedValueData{
            {},
            node,
            er,
            UnpackedPosition{UnpackedPosition::Kind::Slice, static_cast<uint32_t>(i),
                             static_cast<uint32_t>(n - i - 1)},
            nullptr,
            in_class});
        definer_.bind_definition(ident(*star->name), Binding::boxed(BindingKind::UnpackedValue, u),
                                 FlowStyle::other());
      }
      seen_star = true;
      continue;
    }
    UnpackedPosition position;
    if (!has_star) {
      position = UnpackedPosition{UnpackedPosition::Kind::ExactIndex, static_cast<uint32_t>(i),
                                  static_cast<uint32_t>(c)};
    } else if (!seen_star) {
      position = UnpackedPosition{UnpackedPosition::Kind::Index, static_cast<uint32_t>(i),
                                  static_cast<uint32_t>(c)};
    } else {
      // After a star the distance from the front is unknown, so the element is counted from the
      // end: in `[a, *rest, b, c]`, `b` gets 2 and `c` gets 1.
      position = UnpackedPosition{UnpackedPosition::Kind::ReverseIndex,
                                  static_cast<uint32_t>(n - i), static_cast<uint32_t>(c)};
    }
    auto *u =
        keys_.box<UnpackedValueData>(UnpackedValueData{{}, node, er, position, nullptr, in_class});
    Idx<Key> k = keys_.insert(Key::range_key(KeyKind::Anon, er),
                              Binding::boxed(BindingKind::UnpackedValue, u));
    MatchSubject sub;
    if (subject.kind == MatchSubject::Kind::Subject) {
      // An element after the star has no known index from the front, so it gets no facet and its
      // tests do not narrow the named subject.
      if (!seen_star)
        sub = MatchSubject::of(
            subject.subject.with_facet(UnresolvedFacetKind::index(static_cast<int64_t>(i))));
    } else if (subject.kind == MatchSubject::Kind::Tuple) {
      size_t m = subject.elements.size();
      std::optional<size_t> j;
      if (!seen_star) {
        j = i;
      } else if (m >= n - i) {
        j = m - (n - i);
      }
      // The pattern can be longer than the tuple, and a tuple element may have no subject of its
      // own; in both cases the element is still bound, only without narrowing a name.
      if (j && *j < m && subject.elements[*j]) sub = MatchSubject::of(*subject.elements[*j]);
    }
    acc.merge(bind_pattern(std::move(sub), element, k));
  }
  auto *len = keys_.box<UnpackedLengthData>(UnpackedLengthData{
      node, range,
      SizeExpectation{has_star ? SizeExpectation::Kind::Ge : SizeExpectation::Kind::Eq,
                      static_cast<uint32_t>(c)}});
  keys_.insert(KeyExpect{KeyExpectKind::UnpackedLength, range},
               BindingExpect(BindingExpectKind::UnpackedLength, len));
  // The entry now says everything the pattern checks, so placeholders can go. This has to follow
  // the loop, which may have added some.
  if (all_simple || all_cannot_fail) strip_subject_entry(subject, acc);
  return acc;
}

PatternNarrowOps BindingsBuilder::bind_mapping_pattern(MatchSubject subject,
                                                       py::PatternMatchMapping &map,
                                                       Idx<Key> subject_index) {
  TextRange range = map.range;
  auto *data =
      keys_.box<NarrowData>(NarrowData{atomic(A::IsMapping), NarrowUseLocation::span(range)});
  Idx<Key> node = keys_.insert(Key::range_key(KeyKind::PatternNarrow, range),
                               Binding::narrow(subject_index, data));
  NarrowOp op = atomic(A::IsMapping);
  // Having keys means the pattern asks for more than a mapping, and the op alone does not say so;
  // the placeholder records that. `{}` needs none.
  if (subject.is_expr_or_tuple() && !map.keys.empty())
    op = and2(std::move(op), atomic(A::Placeholder));
  PatternNarrowOps acc = subject.subject_narrow_op(std::move(op), range);
  size_t pairs = std::min(map.keys.size(), map.patterns.size());
  for (size_t i = 0; i < pairs; ++i) {
    py::Expr &key = map.keys[i];
    // The index is reserved before the key expression is bound, so its usage can refer to it. The
    // binding itself is filled in by insert_idx below.
    Idx<Key> k = keys_.key_idx(Key::range_key(KeyKind::Anon, key.range()));
    std::optional<std::string> text;
    Usage u = Usage::current(k);
    if (const auto *s = key.dyn<py::ExprStringLiteral>()) {
      // A literal string contains no names to resolve, and its text can serve as a facet. Other
      // keys are bound as expressions and leave the value pattern without a subject.
      text = std::string(s->to_str());
    } else {
      ensure_expr(key, u);
    }
    TORVANE_CHECK(u.kind == Usage::Kind::CurrentIdx, "a mapping key keeps its usage");
    keys_.insert_idx(*u.idx, Binding::pattern_match_mapping(&key, node));
    MatchSubject sub;
    if (subject.is_subject() && text)
      sub = MatchSubject::of(subject.subject.with_facet(UnresolvedFacetKind::key(*text)));
    acc.merge(bind_pattern(std::move(sub), map.patterns[i], k));
  }
  // `{}` and `{**rest}` check nothing beyond being a mapping, so the entry is already exact.
  if (map.keys.empty()) strip_subject_entry(subject, acc);
  if (map.rest && !map.rest->id.empty()) {
    definer_.bind_definition(ident(*map.rest),
                             Binding::forward_like(BindingKind::PatternCapture, node),
                             FlowStyle::other());
  }
  return acc;
}

// ---- Class patterns

namespace {

bool is_self_matching_class(const py::Expr &cls) {
  // Only a plain name can qualify; a dotted class expression returns false. For these builtins
  // Python matches a single positional pattern against the whole object instead of an attribute.
  const auto *n = cls.dyn<py::ExprName>();
  if (n == nullptr) return false;
  auto se = special_export_new(n->id.view());
  if (!se) return false;
  switch (*se) {
  case SpecialExport::Bool:
  case SpecialExport::BuiltinsDict:
  case SpecialExport::BuiltinsList:
  case SpecialExport::BuiltinsTuple:
  case SpecialExport::BuiltinsInt:
  case SpecialExport::BuiltinsStr:
  case SpecialExport::BuiltinsBytes:
  case SpecialExport::BuiltinsBytearray:
  case SpecialExport::BuiltinsSet:
  case SpecialExport::BuiltinsFrozenset:
  case SpecialExport::BuiltinsFloat:
    return true;
  default:
    return false;
  }
}

} // namespace

PatternNarrowOps BindingsBuilder::bind_class_pattern(MatchSubject subject,
                                                     py::PatternMatchClass &cls,
                                                     Idx<Key> subject_index) {
  Usage u = Usage::narrowing();
  ensure_expr(cls.cls, u);
  TextRange class_range = cls.cls.range();
  AtomicNarrowOp test = AtomicNarrowOp::with_expr(A::IsInstance, &cls.cls);
  test.source = IsInstanceSource::Pattern;
  auto *data =
      keys_.box<NarrowData>(NarrowData{NarrowOp(test), NarrowUseLocation::span(class_range)});
  Idx<Key> node = keys_.insert(Key::range_key(KeyKind::PatternNarrow, cls.range),
                               Binding::narrow(subject_index, data));
  auto &positional = cls.arguments.patterns;
  auto &keywords = cls.arguments.keywords;
  // `int(x)` qualifies, but `int()` and a call with keywords take the ordinary path.
  bool self_match = is_self_matching_class(cls.cls) && positional.size() == 1 && keywords.empty();
  bool all_cannot_fail = true;
  for (const py::Pattern &p : positional) all_cannot_fail = all_cannot_fail && cannot_fail(p);
  for (const py::PatternKeyword &k : keywords)
    all_cannot_fail = all_cannot_fail && cannot_fail(k.pattern);
  // Coverage applies to a named subject when some argument can fail, as in `Point(0, y)`. Failing
  // such a pattern does not prove the value is no Point, so the argument tests are kept apart from
  // the class test.
  bool coverage = subject.is_subject() && !self_match && !all_cannot_fail;

  PatternNarrowOps acc = subject.subject_narrow_op(NarrowOp(test), class_range);
  // Unnamed subjects have no coverage check, so a placeholder marks that the arguments test more
  // than the class does.
  if (!self_match && !all_cannot_fail && !coverage) {
    acc.merge(subject.subject_narrow_op(atomic(A::Placeholder), class_range));
  }
  if (self_match) {
    // The argument sees the same subject, not a facet of it, and reads its value from `node`,
    // already narrowed to the class. `int(5)` therefore adds the equality test to the isinstance
    // test on one subject.
    PatternNarrowOps r = bind_pattern(subject, positional[0], node);
    if (!(r.narrow_ops.empty() && !r.subject_op)) acc.merge(std::move(r));
    return acc;
  }
  std::vector<Idx<Key>> coverage_keys;
  std::shared_ptr<const OwnedExpr> class_copy;
  for (size_t i = 0; i < positional.size(); ++i) {
    py::Pattern &arg = positional[i];
    TextRange ar = arg.range();
    auto *pd = keys_.box<PatternClassPositionalData>(
        PatternClassPositionalData{&cls.cls, static_cast<uint32_t>(i), node, ar});
    Idx<Key> k = keys_.insert(Key::range_key(KeyKind::Anon, ar),
                              Binding::boxed(BindingKind::PatternMatchClassPositional, pd));
    MatchSubject sub;
    if (subject.is_subject()) {
      // The class expression is copied once, on first need, and then shared by the facets of all
      // positional arguments.
      if (!class_copy) class_copy = OwnedExpr::copy_of(cls.cls);
      sub = MatchSubject::of(subject.subject.with_facet(
          UnresolvedFacetKind::match_arg(class_copy, static_cast<uint32_t>(i))));
    }
    bool irrefutable = is_irrefutable(arg);
    PatternNarrowOps r = bind_pattern(std::move(sub), arg, k);
    accumulate_class_pattern_subpattern(subject, test, class_range, std::move(r), ar, irrefutable,
                                        coverage, coverage_keys, acc);
  }
  for (py::PatternKeyword &kw : keywords) {
    MatchSubject sub;
    if (subject.is_subject())
      sub =
          MatchSubject::of(subject.subject.with_facet(UnresolvedFacetKind::attribute(kw.attr.id)));
    bool irrefutable = is_irrefutable(kw.pattern);
    auto *kd =
        keys_.box<PatternClassKeywordData>(PatternClassKeywordData{&cls.cls, ident(kw.attr), node});
    Idx<Key> k = keys_.insert(Key::range_key(KeyKind::Anon, kw.attr.range),
                              Binding::boxed(BindingKind::PatternMatchClassKeyword, kd));
    PatternNarrowOps r = bind_pattern(std::move(sub), kw.pattern, k);
    accumulate_class_pattern_subpattern(subject, test, class_range, std::move(r),
                                        kw.pattern.range(), irrefutable, coverage, coverage_keys,
                                        acc);
  }
  if (coverage) {
    // Built after both loops, when the key list is complete. It cannot be empty: coverage requires
    // an argument that can fail, and each refutable argument adds a key.
    AtomicNarrowOp gate = AtomicNarrowOp::of(A::ClassCoverageGate);
    auto extra = std::make_shared<AtomicNarrowExtra>();
    extra->gate = std::move(coverage_keys);
    gate.extra = std::move(extra);
    acc.merge(subject.subject_narrow_op(NarrowOp(std::move(gate)), class_range));
  }
  // With arguments that accept anything, or with none as in `Foo()`, the class test is treated as
  // the whole pattern and placeholders are removed.
  if (all_cannot_fail) strip_subject_entry(subject, acc);
  return acc;
}

void BindingsBuilder::accumulate_class_pattern_subpattern(
    const MatchSubject &subject, const AtomicNarrowOp &class_test, TextRange class_range,
    PatternNarrowOps r, TextRange arg_range, bool irrefutable, bool coverage,
    std::vector<Idx<Key>> &coverage_keys, PatternNarrowOps &acc) {
  if (!coverage) {
    acc.merge(std::move(r));
    return;
  }
  if (!irrefutable) {
    // Describes values that pass the class test but fail this argument. For `Point(0, y)` the
    // first argument gives a Point whose first match argument is not 0; `y` is irrefutable and
    // gets no such check. The resulting key lets the gate depend on whether anything is left over.
    NarrowOps m = subject.subject_narrow_op(NarrowOp(class_test), class_range).narrow_ops;
    // The negation has to be taken before `r` is moved from below.
    m.and_all(r.narrow_ops.negate());
    std::vector<NarrowEntry> entries = build_narrow_entries(m);
    auto *ex = keys_.box<ExhaustiveData>(
        ExhaustiveData{ExhaustivenessKind::ClassPatternCoverage, keys_.list(std::move(entries))});
    Idx<Key> k = keys_.insert(Key::exhaustive(ExhaustivenessKind::ClassPatternCoverage, arg_range),
                              Binding::boxed(BindingKind::Exhaustive, ex));
    coverage_keys.push_back(k);
  }
  // The argument tests hold only when the case matched, so they go to the match-only set. In
  // narrow_ops they would mix with the class test that the gate controls.
  acc.match_only_ops.and_all(std::move(r.narrow_ops));
  acc.match_only_ops.and_all(std::move(r.match_only_ops));
}

} // namespace torvane::binding
