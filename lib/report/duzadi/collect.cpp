// Three passes: the assignments whose target is declared with a primitive brask type, the
// calls whose parameter is, both into a map from the value's range to that type; then the
// walk over every expression, which reads the map.

#include "lib/report/duzadi/collect.h"

#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/families.h"
#include "lib/alt/types/class_field.h"
#include "lib/binding/bindings.h"
#include "lib/state/ad_hoc_queries.h"
#include "python_parser/visitor.h"

#include <algorithm>
#include <unordered_map>

namespace torvane::duzadi {

namespace {

using binding::Key;

// Puts the start in the high half and the end in the low half: with a 64-bit size_t, the range 2
// to 5 hashes to 2 * 2^32 + 5, so an expression and a shorter one at the same start get different
// values.
struct RangeHash {
  size_t operator()(py::TextRange r) const { return (size_t{r.start} << 32) ^ r.end; }
};
using ContextualMap = std::unordered_map<py::TextRange, Type, RangeHash>;

// Looks at the outermost type alone: a type of another kind gives false even when a primitive is
// nested in it, and so does a class that is not a known one.
bool is_primitive(const Type &t) {
  const ClassType *c = t.get_if<TypeKind::ClassType>();
  if (!c) return false;
  std::optional<KnownClass> k = c->cls().known_class();
  if (!k) return false;
  switch (*k) {
  case KnownClass::Prim_cbool:
  case KnownClass::Prim_char:
  case KnownClass::Prim_double:
  case KnownClass::Prim_int8:
  case KnownClass::Prim_int16:
  case KnownClass::Prim_int32:
  case KnownClass::Prim_int64:
  case KnownClass::Prim_single:
  case KnownClass::Prim_uint8:
  case KnownClass::Prim_uint16:
  case KnownClass::Prim_uint32:
  case KnownClass::Prim_uint64:
    return true;
  default:
    return false;
  }
}

// The module's answers to the keys the collection reads.
class Reader {
public:
  // Keeps references, not copies, so the answers, the bindings, the transaction and the handle
  // must all outlive the reader.
  Reader(const ModuleAnswers &answers, Transaction &transaction, const Handle &handle)
      : answers_(*answers.answers), bindings_(*answers.bindings), transaction_(transaction),
        handle_(handle) {}

  std::optional<Idx<Key>> key(const Key &k) const { return bindings_.find_key(k); }
  // BoundName, else Definition, of a name's range.
  std::optional<Idx<Key>> name_key(py::TextRange r) const {
    // The fallback lets callers pass the range of a name without knowing which of the two keys it
    // was bound under.
    if (auto idx = key(Key::bound_name(r))) return idx;
    return key(Key::definition(r));
  }
  // Null when the slot holds no answer, so callers test it. The pointer refers into the module's
  // answers and is not owned by the caller.
  const TypeInfo *info(Idx<Key> idx) const { return answers_.slot<Key>(idx).get(); }
  // Folds a missing key and a missing answer into the same empty result, which lets the lookups be
  // chained without a test between them.
  std::optional<Type> type_of(std::optional<Idx<Key>> idx) const {
    if (!idx) return std::nullopt;
    const TypeInfo *i = info(*idx);
    if (!i) return std::nullopt;
    return i->ty;
  }
  std::optional<Type> trace(py::TextRange r) const { return answers_.get_type_trace(r); }

  // The declared type of attribute `attr` on the class of the base's traced type.
  std::optional<Type> attr_type(const py::ExprAttribute &a) const {
    // The class may be defined in another module than the one being read, so its field is looked
    // up in the answers of the defining module. Any missing step (no trace, no class, no answers,
    // no field) gives an empty result, and the assignment then adds no context.
    std::optional<Type> base = trace(a.value.range());
    if (!base) return std::nullopt;
    const ClassType *c = base->get_if<TypeKind::ClassType>();
    if (!c) c = base->get_if<TypeKind::SelfType>();
    if (!c) return std::nullopt;
    const Class &cls = c->cls();
    // The class indices used below have meaning only within the defining module, hence a handle
    // for that module; it takes over the system info of the current one.
    Handle owner(ModuleNameWithKind{cls.module_name()}, cls.module().path(), handle_.sys_info());
    // The shared pointer must stay in scope until the field's type is returned, since `field`
    // points into these answers.
    std::shared_ptr<const ModuleAnswers> there = transaction_.get_answers(owner);
    if (!there) return std::nullopt;
    auto idx = there->bindings->class_field_key(cls.index(), a.attr.view());
    if (!idx) return std::nullopt;
    const auto *field = there->answers->slot<binding::KeyClassField>(*idx).get();
    if (!field || !*field) return std::nullopt;
    return (*field)->ty();
  }

  // The chain from `root` evaluated again without narrowing (a throwaway solve).
  std::optional<Type> unnarrowed(const Type &root, const std::vector<FacetKind> &chain,
                                 py::TextRange range) const {
    return AdHocQueries(transaction_, handle_)
        .facet_chain_type("duzadi_unnarrow", root, chain, range);
  }

private:
  const alt::Answers &answers_;
  const binding::Bindings &bindings_;
  Transaction &transaction_;
  const Handle &handle_;
};

class ContextualCollector {
public:
  ContextualCollector(const Reader &reader, ContextualMap &map) : reader_(reader), map_(map) {}

  // Adds the context of this statement's own value first, then descends into the statement lists
  // nested in it, so assignments inside functions, classes and branches are found too.
  void visit_stmt(const py::Stmt &s) {
    // A bare declaration such as `x: T` has no value whose range could be a key, so it adds
    // nothing.
    if (const auto *a = s.dyn<py::StmtAnnAssign>(); a && a->value) {
      std::optional<Type> declared;
      if (const auto *n = a->target.dyn<py::ExprName>()) {
        declared = reader_.type_of(reader_.key(Key::definition(n->range)));
      } else if (const auto *attr = a->target.dyn<py::ExprAttribute>()) {
        declared = reader_.attr_type(*attr);
      }
      if (declared && is_primitive(*declared)) map_[a->value.range()] = *declared;
    } else if (const auto *a = s.dyn<py::StmtAssign>()) {
      // In `a = b = v` both targets share the range of `v`. Each primitive target overwrites the
      // entry, so the last one decides; a target that is not primitive leaves an earlier entry in
      // place.
      for (const py::Expr &t : a->targets) {
        std::optional<Type> declared;
        if (const auto *n = t.dyn<py::ExprName>()) {
          declared = reader_.type_of(reader_.name_key(n->range));
        } else if (const auto *attr = t.dyn<py::ExprAttribute>()) {
          declared = reader_.attr_type(*attr);
        }
        if (declared && is_primitive(*declared)) map_[a->value.range()] = *declared;
      }
    }
    auto body = [&](const py::NodeList<py::Stmt> &b) {
      for (const py::Stmt &x : b) visit_stmt(x);
    };
    switch (s.kind()) {
    case py::StmtKind::FunctionDef:
      body(s.as<py::StmtFunctionDef>().body);
      break;
    case py::StmtKind::ClassDef:
      body(s.as<py::StmtClassDef>().body);
      break;
    case py::StmtKind::For:
      body(s.as<py::StmtFor>().body);
      body(s.as<py::StmtFor>().orelse);
      break;
    case py::StmtKind::While:
      body(s.as<py::StmtWhile>().body);
      body(s.as<py::StmtWhile>().orelse);
      break;
    case py::StmtKind::If:
      body(s.as<py::StmtIf>().body);
      // An `else` is one of these clauses as well, so no separate step is needed for it.
      for (const py::ElifElseClause &c : s.as<py::StmtIf>().elif_else_clauses) body(c.body);
      break;
    case py::StmtKind::With:
      body(s.as<py::StmtWith>().body);
      break;
    case py::StmtKind::Match:
      for (const py::MatchCase &c : s.as<py::StmtMatch>().cases) body(c.body);
      break;
    case py::StmtKind::Try: {
      const auto &t = s.as<py::StmtTry>();
      body(t.body);
      for (const py::ExceptHandler &h : t.handlers) body(h.body);
      body(t.orelse);
      body(t.finalbody);
      break;
    }
    default:
      break;
    }
  }

private:
  const Reader &reader_;
  ContextualMap &map_;
};

// Pairs the arguments of a call with the parameters of its callee and records each argument whose
// parameter is primitive. It gives up on the whole call when the pairing can't be told from the
// syntax, or when the callee is not a function or bound method with a plain parameter list.
void call_contextual_types(const py::Expr &e, const Reader &reader, ContextualMap &map) {
  const auto *call = e.dyn<py::ExprCall>();
  if (!call) return;
  for (const py::Expr &a : call->arguments.args) {
    // `*xs` fills a number of parameters that the syntax doesn't show, so positions after it could
    // not be matched.
    if (a.is<py::ExprStarred>()) return;
  }
  for (const py::Keyword &k : call->arguments.keywords) {
    // A keyword without a name is a `**` argument, whose keys are likewise not known here.
    if (!k.arg) return;
  }
  std::optional<Type> callee;
  if (const auto *n = call->func.dyn<py::ExprName>()) {
    callee = reader.type_of(reader.name_key(n->range));
  } else {
    callee = reader.trace(call->func.range());
  }
  if (!callee) return;
  const ParamList *params = nullptr;
  size_t start = 0;
  if (const Function *f = callee->get_if<TypeKind::Function>()) {
    if (f->signature.params.kind() == Params::Kind::List)
      params = &f->signature.params.param_list();
  } else if (const BoundMethod *b = callee->get_if<TypeKind::BoundMethod>()) {
    if (b->func.kind() == BoundMethodType::Kind::Function &&
        b->func.function().signature.params.kind() == Params::Kind::List) {
      params = &b->func.function().signature.params.param_list();
      // The first parameter of a bound method is taken by the receiver: in `obj.m(1)` with `def
      // m(self, n)`, the argument at position 0 pairs with the item at position 1.
      start = 1;
    }
  }
  if (!params) return;
  const std::vector<Param> &items = params->items();
  size_t p = start;
  for (const py::Expr &a : call->arguments.args) {
    if (p >= items.size()) break;
    Param::Kind kind = items[p].kind();
    // From here on positions no longer map one to one to parameters, so the remaining positional
    // arguments get no context.
    if (kind == Param::Kind::Varargs || kind == Param::Kind::Kwargs) break;
    if (is_primitive(items[p].ty())) map[a.range()] = items[p].ty();
    // Advances for parameters that are not primitive too. For `f(1, 2)` where only the second
    // parameter is primitive, position 0 records nothing and position 1 records the range of `2`.
    ++p;
  }
  for (const py::Keyword &k : call->arguments.keywords) {
    for (const Param &param : items) {
      // Parameters without a name can't be given by keyword and are passed over. The search covers
      // the whole list because a keyword may name any position.
      if (!param.name() || param.name()->view() != k.arg->view() || !is_primitive(param.ty())) {
        continue;
      }
      map[k.value.range()] = param.ty();
      break;
    }
  }
}

class ExpressionCollector {
public:
  ExpressionCollector(const Reader &reader, const Module &module, const ContextualMap &map)
      : reader_(reader), module_(module), map_(map) {}

  // Adds the entry for `e` before those of its children, which gives the pre-order of the report.
  // An expression without a type adds no entry, but its children are still visited.
  void visit(const py::Expr &e, const py::Expr *parent) {
    if (!e) return;
    std::optional<Type> type;
    // For a name the answer of its binding comes first; the trace serves other expressions and
    // names without such an answer.
    if (const auto *n = e.dyn<py::ExprName>()) type = reader_.type_of(reader_.name_key(n->range));
    if (!type) type = reader_.trace(e.range());
    if (type) {
      LocationEntry entry;
      entry.loc = span(adjusted(e, parent));
      entry.type = type_to_structured(*type, report_.type_table, classes_);
      if (std::optional<Type> unnarrowed = unnarrowed_type(e)) {
        entry.unnarrowed_type = type_to_structured(*unnarrowed, report_.type_table, classes_);
        // Compares the hashes of the two table entries, so the flag tells whether narrowing
        // changed the type. It stays false when there is no unnarrowed type.
        entry.is_narrowed_mismatch = report_.type_table.hash_at(entry.type) !=
                                     report_.type_table.hash_at(*entry.unnarrowed_type);
      }
      // The lookup needs the expression's own range, because the map was filled with unadjusted
      // ranges; the adjusted one is used just for the reported location.
      if (auto it = map_.find(e.range()); it != map_.end()) {
        entry.contextual_type = type_to_structured(it->second, report_.type_table, classes_);
      }
      report_.locations.push_back(entry);
    }
    py::recurse(e, [&](const py::Expr &child) { visit(child, &e); });
  }

  // Moves the results out, so call it once, after the last visit. The entries refer to types by
  // their place in the table, so the table and the locations have to stay together.
  std::pair<ModuleReport, ClassList> take() { return {std::move(report_), std::move(classes_)}; }

private:
  // A bare generator argument is reported with its call's parentheses.
  py::TextRange adjusted(const py::Expr &e, const py::Expr *parent) const {
    py::TextRange r = e.range();
    const auto *g = e.dyn<py::ExprGenerator>();
    if (!g || g->parenthesized) return r;
    if (parent) {
      if (const auto *call = parent->dyn<py::ExprCall>()) {
        const py::Arguments &args = call->arguments;
        // Taken only when the generator is the sole argument and the argument list strictly
        // encloses it. In `f(x for x in y)` the generator covers 2 to 14 and the arguments 1 to
        // 15, so 1 to 15 is reported.
        if (args.len() == 1 && args.range.start < r.start && args.range.end > r.end) {
          return args.range;
        }
      }
    }
    // Otherwise the range grows by one on each side. Offsets are unsigned, so a start of 0 stays 0
    // instead of wrapping around.
    return py::TextRange{r.start == 0 ? 0 : r.start - 1, r.end + 1};
  }

  // Columns count from the start of their line, so the first one is 0. The end is converted on its
  // own and may fall on a later line.
  SourceSpan span(py::TextRange r) const {
    const LinedBuffer &b = module_.lined_buffer();
    auto pos = [&](uint32_t offset) {
      LineNumber line = b.line_of(offset);
      return std::pair<uint32_t, uint32_t>{line.get(), offset - b.line_start(line)};
    };
    auto [sl, sc] = pos(r.start);
    auto [el, ec] = pos(r.end);
    return SourceSpan{sl, sc, el, ec};
  }

  // For an attribute or subscript chain from a name whose answer narrows a step of it: the
  // chain evaluated again from the name's type without the narrowing.
  std::optional<Type> unnarrowed_type(const py::Expr &e) const {
    if (!e.is<py::ExprAttribute>() && !e.is<py::ExprSubscript>()) return std::nullopt;
    std::vector<FacetKind> chain;
    const py::ExprName *root = facet_chain(e, chain);
    if (!root) return std::nullopt;
    std::optional<Idx<Key>> idx = reader_.name_key(root->range);
    if (!idx) return std::nullopt;
    const TypeInfo *info = reader_.info(*idx);
    if (!info || !info->facets) return std::nullopt;
    // Follows the chain down the tree of narrowed steps. If `a.b` was narrowed and `e` is `a.b.c`,
    // the node for `b` already carries a narrowing, so the whole chain `b`, `c` is evaluated again
    // from the type of `a`.
    const NarrowedFacets *level = info->facets.get();
    for (const FacetKind &facet : chain) {
      const NarrowedFacet *node = level->get(facet);
      // The chain leaves the tree before meeting a narrowed step, so nothing on the way to `e` was
      // narrowed.
      if (!node) return std::nullopt;
      if (node->kind() != NarrowedFacet::Kind::WithoutRoot) {
        return reader_.unnarrowed(info->ty, chain, e.range());
      }
      level = &node->facets();
    }
    // Each step was in the tree but none carried a narrowing itself: it lies deeper than `e`, as
    // for `a.b` when just `a.b.c` was narrowed.
    return std::nullopt;
  }

  // The steps from the root name out to `e` (attributes, string keys, non-negative integer
  // indices), or null when the chain has any other step or no name at its root.
  static const py::ExprName *facet_chain(const py::Expr &e, std::vector<FacetKind> &chain) {
    // Walks from the outermost step inwards, so the steps come out backwards: `a.b["k"]` yields
    // the key `k`, then the attribute `b`, and the reversal at the end gives `b`, `k`. On a null
    // result `chain` may hold some steps and must be ignored.
    const py::Expr *at = &e;
    while (!at->is<py::ExprName>()) {
      if (const auto *a = at->dyn<py::ExprAttribute>()) {
        chain.push_back(FacetKind::attribute(a->attr.id));
        at = &a->value;
      } else if (const auto *sub = at->dyn<py::ExprSubscript>()) {
        std::optional<FacetKind> step = literal_facet(sub->slice);
        if (!step) return nullptr;
        chain.push_back(std::move(*step));
        at = &sub->value;
      } else {
        return nullptr;
      }
    }
    std::reverse(chain.begin(), chain.end());
    return at->dyn<py::ExprName>();
  }

  static std::optional<FacetKind> literal_facet(const py::Expr &index) {
    if (const auto *str = index.dyn<py::ExprStringLiteral>()) {
      return FacetKind::key(std::string(str->to_str()));
    }
    // `-1` parses as a minus applied to the literal 1, not as a number literal, so it gives no
    // step. The same holds for a number that has no 64-bit integer value.
    const auto *n = index.dyn<py::ExprNumberLiteral>();
    std::optional<int64_t> v = n ? n->value.as_int64() : std::nullopt;
    if (!v) return std::nullopt;
    return FacetKind::index(*v);
  }

  const Reader &reader_;
  const Module &module_;
  const ContextualMap &map_;
  ModuleReport report_;
  ClassList classes_;
};

} // namespace

std::pair<ModuleReport, ClassList>
collect_module_types(const py::ModModule &ast, const Module &module, const ModuleAnswers &answers,
                     Transaction &transaction, const Handle &handle) {
  Reader reader(answers, transaction, handle);
  // Both context passes must finish before the expression walk, which looks each range up once, at
  // the moment it adds the entry.
  ContextualMap map;
  ContextualCollector contextual(reader, map);
  for (const py::Stmt &s : ast.body) contextual.visit_stmt(s);
  for (const py::Stmt &s : ast.body) {
    py::recurse_exprs(s, [&](const py::Expr &e) { call_contextual_types(e, reader, map); });
  }
  ExpressionCollector collector(reader, module, map);
  for (const py::Stmt &s : ast.body) {
    py::recurse_exprs(s, [&](const py::Expr &e) { collector.visit(e, nullptr); });
  }
  return collector.take();
}

} // namespace torvane::duzadi
