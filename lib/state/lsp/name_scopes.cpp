// One walk over the syntax tree opens a scope for the module, every class body, function and
// lambda, comprehension and type-parameter list, notes in each scope which of the watched
// names it binds or declares `global`/`nonlocal`, and lists their occurrences. Where the
// language evaluates a piece of a definition outside the scope it opens, the walk does too:
// decorators, defaults and base classes in the enclosing scope, annotations and bounds in the
// type-parameter scope when there is one, a comprehension's first iterable in the scope
// around the comprehension. Resolution then only follows parent links.

#include "lib/state/lsp/internal/name_scopes.h"

#include "python_parser/visitor.h"

#include <algorithm>

namespace torvane::ide::internal {

using Kind = NameScopes::ScopeKind;
using Role = NameScopes::Role;

// Does the walk for the constructor and writes straight into the members of `out`. `open` adds
// scopes and `note` adds occurrences; the other methods decide which scope id goes with which
// piece of syntax. The flag rows stay zero during the walk, and `note_flags` sets them afterwards.
struct NameScopesBuilder {
  NameScopes &out;

  // Gives a name its index in `names_`, the id that occurrences and flag rows use. If the list
  // holds a duplicate, the first index wins.
  std::optional<uint32_t> watched(std::string_view text) const {
    for (uint32_t i = 0; i < out.names_.size(); ++i) {
      if (out.names_[i] == text) return i;
    }
    return std::nullopt;
  }

  // Appends a scope and returns its index as its id. `flags_` grows by one zeroed row of
  // `names_.size()` bytes in the same step, so that row and scope ids match. The push may move
  // `scopes_`, so hold ids across this call, not references.
  uint32_t open(Kind kind, uint32_t parent, py::TextRange range) {
    out.scopes_.push_back(NameScopes::Scope{kind, parent, range});
    out.flags_.resize(out.flags_.size() + out.names_.size(), 0);
    return static_cast<uint32_t>(out.scopes_.size() - 1);
  }

  // Records one occurrence of a watched name and drops other names. Nothing can be resolved yet
  // while the walk runs: a read may come before the binding that makes the name local.
  void note(std::string_view text, py::TextRange range, uint32_t scope, Role role) {
    std::optional<uint32_t> name = watched(text);
    if (!name) return;
    out.occurrences_.push_back(NameScopes::Occurrence{range, *name, scope, role});
  }

  // The scope an assignment expression binds in: the nearest that is not a comprehension.
  uint32_t walrus_scope(uint32_t scope) const {
    while (out.scopes_[scope].kind == Kind::Comprehension) scope = out.scopes_[scope].parent;
    // The loop ends at the latest at the module, which is no comprehension. For `[[(x := i) for i
    // in r] for r in rows]` in a function, it passes both comprehension scopes and returns the
    // function.
    return scope;
  }

  // Walks an expression whose names are read or bound in `scope`. An absent optional child, such
  // as a default, an annotation or a guard, arrives as an empty `e` and is skipped, so callers
  // pass such children unchecked.
  void expr(const py::Expr &e, uint32_t scope) {
    if (!e) return;
    switch (e.kind()) {
    case py::ExprKind::Name: {
      const auto &n = e.as<py::ExprName>();
      // `del x` counts as a binding because in Python it makes `x` local to the function, just as
      // an assignment does.
      const bool binds = n.ctx == py::ExprContext::Store || n.ctx == py::ExprContext::Del;
      note(n.id.view(), n.range, scope, binds ? Role::Bind : Role::Read);
      return;
    }
    case py::ExprKind::Named: {
      const auto &n = e.as<py::ExprNamed>();
      expr(n.value, scope);
      if (const auto *target = n.target.dyn<py::ExprName>()) {
        note(target->id.view(), target->range, walrus_scope(scope), Role::Bind);
      } else {
        expr(n.target, scope);
      }
      return;
    }
    case py::ExprKind::Lambda: {
      const auto &l = e.as<py::ExprLambda>();
      // Defaults are walked before the lambda's scope opens: in `lambda x=x: x` the second `x` is
      // read in the enclosing scope, while the other two belong to the lambda.
      if (l.parameters) defaults(*l.parameters, scope);
      const uint32_t inner = open(Kind::Function, scope, l.range);
      if (l.parameters) parameters(*l.parameters, inner, std::nullopt);
      expr(l.body, inner);
      return;
    }
    case py::ExprKind::ListComp:
    case py::ExprKind::SetComp:
    case py::ExprKind::Generator:
    case py::ExprKind::DictComp: {
      const py::NodeList<py::Comprehension> &clauses = *py::comprehension_clauses(e);
      // In `[x for x in x]` the last `x` is noted in the surrounding scope and the first two in
      // the comprehension's, so this must run with `scope`, not `inner`.
      if (!clauses.empty()) expr(clauses[0].iter, scope);
      const uint32_t inner = open(Kind::Comprehension, scope, e.range());
      for (size_t i = 0; i < clauses.size(); ++i) {
        // Later iterables can use earlier targets: in `[y for x in a for y in x]` the last `x` is
        // the target of the first clause.
        if (i > 0) expr(clauses[i].iter, inner);
        expr(clauses[i].target, inner);
        for (const py::Expr &cond : clauses[i].ifs) expr(cond, inner);
      }
      if (const auto *d = e.dyn<py::ExprDictComp>()) {
        expr(d->key, inner);
        expr(d->value, inner);
      } else if (const auto *l = e.dyn<py::ExprListComp>()) {
        expr(l->elt, inner);
      } else if (const auto *s = e.dyn<py::ExprSetComp>()) {
        expr(s->elt, inner);
      } else {
        expr(e.as<py::ExprGenerator>().elt, inner);
      }
      return;
    }
    default:
      // The remaining kinds open no scope here, so their subexpressions are walked in the same
      // one.
      py::recurse(e, [&](const py::Expr &sub) { expr(sub, scope); });
      return;
    }
  }

  // Covers the three groups that can carry defaults; `*args` and `**kwargs` cannot have one.
  // Callers run it with the enclosing scope, since Python evaluates defaults when the definition
  // is executed.
  void defaults(const py::Parameters &ps, uint32_t scope) {
    for (const auto *group : {&ps.posonlyargs, &ps.args, &ps.kwonlyargs}) {
      for (const py::ParameterWithDefault &p : *group) expr(p.default_value, scope);
    }
  }

  // Binds the parameters in `inner`; their annotations are read in `annotations` (none for a
  // lambda, whose parameters have none).
  void parameters(const py::Parameters &ps, uint32_t inner, std::optional<uint32_t> annotations) {
    auto one = [&](const py::Parameter &p) {
      if (annotations) expr(p.annotation, *annotations);
      note(p.name.view(), p.name.range, inner, Role::Parameter);
    };
    for (const py::ParameterWithDefault &p : ps.posonlyargs) one(p.parameter);
    for (const py::ParameterWithDefault &p : ps.args) one(p.parameter);
    if (ps.vararg) one(*ps.vararg);
    for (const py::ParameterWithDefault &p : ps.kwonlyargs) one(p.parameter);
    if (ps.kwarg) one(*ps.kwarg);
  }

  // The scope of a type-parameter list (its names bound there, bounds and defaults read
  // there), or `scope` itself without one.
  uint32_t type_params(const py::Box<py::TypeParams> &tp, uint32_t scope, py::TextRange range) {
    if (!tp) return scope;
    // This scope sits between the enclosing scope and the function or class, which takes the
    // returned id as its parent. For a module that starts with `def first[T](xs: list[T]) -> T`,
    // the module is 0, this scope 1 and the function 2; the annotations find `T` in 1 directly,
    // the body through its parent link.
    const uint32_t inner = open(Kind::Annotation, scope, range);
    for (const py::TypeParam &p : tp->type_params) {
      if (const auto *v = p.dyn<py::TypeParamTypeVar>()) {
        note(v->name.view(), v->name.range, inner, Role::Bind);
        expr(v->bound, inner);
        expr(v->default_value, inner);
      } else if (const auto *s = p.dyn<py::TypeParamParamSpec>()) {
        note(s->name.view(), s->name.range, inner, Role::Bind);
        expr(s->default_value, inner);
      } else if (const auto *t = p.dyn<py::TypeParamTypeVarTuple>()) {
        note(t->name.view(), t->name.range, inner, Role::Bind);
        expr(t->default_value, inner);
      }
    }
    return inner;
  }

  // Walks a match pattern. Captured names are bound in `scope` itself, since a `case` opens no
  // scope in Python. An empty `p` comes from a plain capture such as `case x`, which has no inner
  // pattern.
  void pattern(const py::Pattern &p, uint32_t scope) {
    if (!p) return;
    switch (p.kind()) {
    case py::PatternKind::MatchValue:
      expr(p.as<py::PatternMatchValue>().value, scope);
      return;
    case py::PatternKind::MatchSingleton:
      return;
    case py::PatternKind::MatchSequence:
      for (const py::Pattern &c : p.as<py::PatternMatchSequence>().patterns) pattern(c, scope);
      return;
    case py::PatternKind::MatchOr:
      for (const py::Pattern &c : p.as<py::PatternMatchOr>().patterns) pattern(c, scope);
      return;
    case py::PatternKind::MatchMapping: {
      const auto &m = p.as<py::PatternMatchMapping>();
      for (const py::Expr &k : m.keys) expr(k, scope);
      for (const py::Pattern &c : m.patterns) pattern(c, scope);
      if (m.rest) note(m.rest->view(), m.rest->range, scope, Role::Bind);
      return;
    }
    case py::PatternKind::MatchClass: {
      const auto &c = p.as<py::PatternMatchClass>();
      expr(c.cls, scope);
      for (const py::Pattern &a : c.arguments.patterns) pattern(a, scope);
      // The keyword is an attribute of the matched object, not a variable: in `Point(x=a)` only
      // `a` is a binding.
      for (const py::PatternKeyword &k : c.arguments.keywords) pattern(k.pattern, scope);
      return;
    }
    case py::PatternKind::MatchStar: {
      const auto &s = p.as<py::PatternMatchStar>();
      if (s.name) note(s.name->view(), s.name->range, scope, Role::Bind);
      return;
    }
    case py::PatternKind::MatchAs: {
      const auto &a = p.as<py::PatternMatchAs>();
      pattern(a.pattern, scope);
      if (a.name) note(a.name->view(), a.name->range, scope, Role::Bind);
      return;
    }
    }
  }

  void body(const py::NodeList<py::Stmt> &stmts, uint32_t scope) {
    for (const py::Stmt &s : stmts) stmt(s, scope);
  }

  void stmt(const py::Stmt &s, uint32_t scope) {
    switch (s.kind()) {
    case py::StmtKind::FunctionDef: {
      const auto &f = s.as<py::StmtFunctionDef>();
      for (const py::Decorator &d : f.decorator_list) expr(d.expression, scope);
      if (f.parameters) defaults(*f.parameters, scope);
      const uint32_t annotations = type_params(f.type_params, scope, f.range);
      // Bound in `scope` and not in `annotations`; otherwise code after a generic function could
      // not find its name by following parent links.
      note(f.name.view(), f.name.range, scope, Role::Bind);
      const uint32_t inner = open(Kind::Function, annotations, f.range);
      if (f.parameters) parameters(*f.parameters, inner, annotations);
      expr(f.returns, annotations);
      body(f.body, inner);
      return;
    }
    case py::StmtKind::ClassDef: {
      const auto &c = s.as<py::StmtClassDef>();
      for (const py::Decorator &d : c.decorator_list) expr(d.expression, scope);
      const uint32_t header = type_params(c.type_params, scope, c.range);
      if (c.arguments) {
        for (const py::Expr &a : c.arguments->args) expr(a, header);
        // The keyword's own name, such as `metaclass`, is no variable, so only its value is
        // walked.
        for (const py::Keyword &k : c.arguments->keywords) expr(k.value, header);
      }
      note(c.name.view(), c.name.range, scope, Role::Bind);
      body(c.body, open(Kind::Class, header, c.range));
      return;
    }
    case py::StmtKind::TypeAlias: {
      const auto &a = s.as<py::StmtTypeAlias>();
      expr(a.name, scope);
      const uint32_t inner = type_params(a.type_params, scope, a.range);
      expr(a.value, inner);
      return;
    }
    case py::StmtKind::Import:
      for (const py::Alias &alias : s.as<py::StmtImport>().names) {
        if (alias.asname) {
          note(alias.asname->view(), alias.asname->range, scope, Role::Bind);
          continue;
        }
        // `import a.b` binds `a`.
        const std::string_view dotted = alias.name.view();
        // Without a dot, `find` returns npos and `substr` keeps the whole name. The range is cut
        // to the same length: for `import os.path` at the start of a file, the name starts at 7
        // and the range is 7 to 9, which covers just `os`.
        const std::string_view first = dotted.substr(0, dotted.find('.'));
        const py::TextRange range{alias.name.range.start,
                                  alias.name.range.start + static_cast<uint32_t>(first.size())};
        note(first, range, scope, Role::Bind);
      }
      return;
    case py::StmtKind::ImportFrom:
      for (const py::Alias &alias : s.as<py::StmtImportFrom>().names) {
        const py::Identifier &bound = alias.asname ? *alias.asname : alias.name;
        // A star import spells out no names, so it binds none here. With `as`, only the new name
        // is noted; the original one names something in the other module.
        if (bound.view() != "*") note(bound.view(), bound.range, scope, Role::Bind);
      }
      return;
    case py::StmtKind::Global:
      for (const py::Identifier &id : s.as<py::StmtGlobal>().names) {
        // The declaration is listed as an occurrence too, so a rename can reach the name inside
        // the statement itself.
        note(id.view(), id.range, scope, Role::Global);
      }
      return;
    case py::StmtKind::Nonlocal:
      for (const py::Identifier &id : s.as<py::StmtNonlocal>().names) {
        note(id.view(), id.range, scope, Role::Nonlocal);
      }
      return;
    case py::StmtKind::Try: {
      const auto &t = s.as<py::StmtTry>();
      body(t.body, scope);
      for (const py::ExceptHandler &h : t.handlers) {
        expr(h.type, scope);
        // The handler's name binds in the surrounding scope, as `for` and `with` targets do,
        // because these blocks open no scope in Python.
        if (h.name) note(h.name->view(), h.name->range, scope, Role::Bind);
        body(h.body, scope);
      }
      body(t.orelse, scope);
      body(t.finalbody, scope);
      return;
    }
    case py::StmtKind::Match: {
      const auto &m = s.as<py::StmtMatch>();
      expr(m.subject, scope);
      for (const py::MatchCase &c : m.cases) {
        pattern(c.pattern, scope);
        expr(c.guard, scope);
        body(c.body, scope);
      }
      return;
    }
    case py::StmtKind::For: {
      const auto &f = s.as<py::StmtFor>();
      expr(f.iter, scope);
      expr(f.target, scope);
      body(f.body, scope);
      body(f.orelse, scope);
      return;
    }
    case py::StmtKind::With: {
      const auto &w = s.as<py::StmtWith>();
      for (const py::WithItem &item : w.items) {
        expr(item.context_expr, scope);
        expr(item.optional_vars, scope);
      }
      body(w.body, scope);
      return;
    }
    case py::StmtKind::While: {
      const auto &w = s.as<py::StmtWhile>();
      expr(w.test, scope);
      body(w.body, scope);
      body(w.orelse, scope);
      return;
    }
    case py::StmtKind::If: {
      const auto &i = s.as<py::StmtIf>();
      expr(i.test, scope);
      body(i.body, scope);
      for (const py::ElifElseClause &c : i.elif_else_clauses) {
        expr(c.test, scope);
        body(c.body, scope);
      }
      return;
    }
    case py::StmtKind::Return:
    case py::StmtKind::Delete:
    case py::StmtKind::Assign:
    case py::StmtKind::AugAssign:
    case py::StmtKind::AnnAssign:
    case py::StmtKind::Raise:
    case py::StmtKind::Assert:
    case py::StmtKind::Expr:
      // These statements contain no nested statements, so walking their expressions is enough; the
      // context on each name tells a target from a read.
      py::recurse_exprs(s, [&](const py::Expr &e) { expr(e, scope); });
      return;
    case py::StmtKind::Pass:
    case py::StmtKind::Break:
    case py::StmtKind::Continue:
    case py::StmtKind::IpyEscapeCommand:
      return;
    }
  }
};

// The order of steps matters. `names_` is filled before the first `open`, which sizes the flag
// rows by it. The module is opened first and so gets id 0, the value that `resolve` and
// `enclosing_function` return for a `global` name.
NameScopes::NameScopes(const py::ModModule &module, std::vector<std::string> names)
    : names_(std::move(names)) {
  NameScopesBuilder builder{*this};
  const uint32_t top = builder.open(ScopeKind::Module, kNoScope, module.range);
  builder.body(module.body, top);
  // The walk does not follow source order: a default is noted before the function's name, and a
  // comprehension's element after its clauses. `at` does a binary search, so its comparison must
  // stay the same as this one.
  std::sort(occurrences_.begin(), occurrences_.end(), [](const Occurrence &a, const Occurrence &b) {
    return a.range.start != b.range.start ? a.range.start < b.range.start
                                          : a.range.end < b.range.end;
  });
  note_flags();
}

// Rebuilds the rows from the occurrences alone. Bits add up per scope and name: `global x`
// followed by `x = 1` sets both kGlobal and kBinds, and the lookups rely on the order in which
// they test them.
void NameScopes::note_flags() {
  std::fill(flags_.begin(), flags_.end(), 0);
  for (const Occurrence &o : occurrences_) {
    // One row per scope: with two watched names, scope 3 and name 1 share the byte at 3 * 2 + 1 =
    // 7.
    uint8_t &f = flags_[o.scope * names_.size() + o.name];
    switch (o.role) {
    case Role::Read:
      break;
    case Role::Bind:
    case Role::Parameter:
      f |= kBinds;
      break;
    case Role::Global:
      f |= kGlobal;
      break;
    case Role::Nonlocal:
      f |= kNonlocal;
      break;
    }
  }
}

// Returns a copy in which the listed occurrences of `from` count as `to`; this object stays
// unchanged. `ranges` must be sorted by start, then end, for the binary search, and a range that
// matches no occurrence of `from` has no effect. Positions remain those of the old text, so `at`
// on the result still takes the old ranges.
NameScopes NameScopes::renamed(uint32_t from, uint32_t to,
                               std::span<const py::TextRange> ranges) const {
  NameScopes out;
  out.names_ = names_;
  out.scopes_ = scopes_;
  out.flags_ = flags_;
  out.occurrences_ = occurrences_;
  for (Occurrence &o : out.occurrences_) {
    if (o.name == from && std::binary_search(ranges.begin(), ranges.end(), o.range,
                                             [](py::TextRange a, py::TextRange b) {
                                               return a.start != b.start ? a.start < b.start
                                                                         : a.end < b.end;
                                             })) {
      o.name = to;
    }
  }
  // The copied rows still describe the bindings from before the rename, so without this step
  // `resolve` would return the old owners.
  out.note_flags();
  return out;
}

// Finds the occurrence with exactly this range; an overlap is not enough and gives null. The
// pointer leads into `occurrences_`, so it must not outlive this object.
const NameScopes::Occurrence *NameScopes::at(py::TextRange range) const {
  auto it = std::lower_bound(
      occurrences_.begin(), occurrences_.end(), range, [](const Occurrence &o, py::TextRange r) {
        return o.range.start != r.start ? o.range.start < r.start : o.range.end < r.end;
      });
  if (it == occurrences_.end() || it->range != range) return nullptr;
  return &*it;
}

uint32_t NameScopes::enclosing_function(uint32_t scope, uint32_t name) const {
  // `nonlocal`: the nearest enclosing function that binds the name, classes skipped.
  for (; scope != kNoScope && scopes_[scope].kind != ScopeKind::Module;
       scope = scopes_[scope].parent) {
    if (scopes_[scope].kind == ScopeKind::Class) continue;
    const uint8_t f = flags(scope, name);
    // Such a scope only hands the name on. The test comes before kBinds because the scope may
    // assign the name as well. If `f` binds `x` and both `g` and the nested `h` declare it
    // nonlocal, the search for `h` starts at `g`, skips it and returns `f`.
    if (f & kNonlocal) continue;
    if (f & kGlobal) return 0;
    if (f & kBinds) return scope;
  }
  return kNoScope;
}

uint32_t NameScopes::resolve(uint32_t scope, uint32_t name) const {
  uint32_t child = kNoScope;
  for (uint32_t s = scope; s != kNoScope; child = s, s = scopes_[s].parent) {
    // A class body is not seen from the functions and comprehensions inside it; a
    // type-parameter scope directly inside it sees it.
    if (s != scope && scopes_[s].kind == ScopeKind::Class &&
        scopes_[child].kind != ScopeKind::Annotation) {
      continue;
    }
    const uint8_t f = flags(s, name);
    // Both declarations are tested before kBinds: after `global x` and `x = 1` in a function, the
    // owner is the module even though the function has the binding bit.
    if (f & kGlobal) return 0;
    // The declaring scope cannot own the name, so the search starts at its parent.
    if (f & kNonlocal) return enclosing_function(scopes_[s].parent, name);
    if (f & kBinds) return s;
  }
  // No scope on the way binds the name, as with a builtin such as `len`.
  return kNoScope;
}

} // namespace torvane::ide::internal
