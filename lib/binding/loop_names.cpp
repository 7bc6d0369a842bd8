#include "lib/binding/loop_names.h"

#include "python_parser/visitor.h"

#include <string_view>
#include <utility>
#include <vector>

namespace torvane::binding {

namespace {

bool is_loop(py::NodeRef node) { return node.is<py::StmtFor>() || node.is<py::StmtWhile>(); }

// One walk over a loop statement: every loop met on the way (the first is the statement
// itself) collects its names, and hands them to the loop around it when it closes. Statements
// are walked in source order, since the deletions of a loop keep the order they are met in;
// an expression holds no statement, so its names are gathered in any order, on a stack.
// Every identifier the tree holds counts (attribute and keyword names included), as the
// names are a superset and a narrower one would change bindings.
class Scan {
public:
  explicit Scan(SmallMap<TextRange, LoopNames> &out) : out_(out) {}

  void stmt(const py::Stmt &s) {
    switch (s.kind()) {
    case py::StmtKind::FunctionDef:
      function_def(s.as<py::StmtFunctionDef>());
      return;
    case py::StmtKind::ClassDef:
      class_def(s.as<py::StmtClassDef>());
      return;
    case py::StmtKind::Return:
      expr(s.as<py::StmtReturn>().value);
      return;
    case py::StmtKind::Delete:
      for (const py::Expr &t : s.as<py::StmtDelete>().targets) {
        add_deleted_target(t);
        expr(t);
      }
      return;
    case py::StmtKind::TypeAlias: {
      const auto &t = s.as<py::StmtTypeAlias>();
      expr(t.name);
      if (t.type_params) type_params(*t.type_params);
      expr(t.value);
      return;
    }
    case py::StmtKind::Assign:
      for (const py::Expr &t : s.as<py::StmtAssign>().targets) expr(t);
      expr(s.as<py::StmtAssign>().value);
      return;
    case py::StmtKind::AugAssign:
      expr(s.as<py::StmtAugAssign>().target);
      expr(s.as<py::StmtAugAssign>().value);
      return;
    case py::StmtKind::AnnAssign: {
      const auto &a = s.as<py::StmtAnnAssign>();
      expr(a.target);
      expr(a.annotation);
      expr(a.value);
      return;
    }
    case py::StmtKind::For:
      loop(s.as<py::StmtFor>());
      return;
    case py::StmtKind::While:
      loop(s.as<py::StmtWhile>());
      return;
    case py::StmtKind::If: {
      const auto &i = s.as<py::StmtIf>();
      expr(i.test);
      body(i.body);
      for (const py::ElifElseClause &c : i.elif_else_clauses) {
        expr(c.test);
        body(c.body);
      }
      return;
    }
    case py::StmtKind::With:
      for (const py::WithItem &item : s.as<py::StmtWith>().items) {
        expr(item.context_expr);
        expr(item.optional_vars);
      }
      body(s.as<py::StmtWith>().body);
      return;
    case py::StmtKind::Match:
      expr(s.as<py::StmtMatch>().subject);
      for (const py::MatchCase &c : s.as<py::StmtMatch>().cases) {
        pattern(c.pattern);
        expr(c.guard);
        body(c.body);
      }
      return;
    case py::StmtKind::Raise:
      expr(s.as<py::StmtRaise>().exc);
      expr(s.as<py::StmtRaise>().cause);
      return;
    case py::StmtKind::Try:
      try_stmt(s.as<py::StmtTry>());
      return;
    case py::StmtKind::Assert:
      expr(s.as<py::StmtAssert>().test);
      expr(s.as<py::StmtAssert>().msg);
      return;
    case py::StmtKind::Import:
      for (const py::Alias &a : s.as<py::StmtImport>().names) alias(a);
      return;
    case py::StmtKind::ImportFrom: {
      const auto &i = s.as<py::StmtImportFrom>();
      if (i.module) add_identifier(*i.module);
      for (const py::Alias &a : i.names) alias(a);
      return;
    }
    case py::StmtKind::Global:
      for (const py::Identifier &id : s.as<py::StmtGlobal>().names) add_assigned(id);
      return;
    case py::StmtKind::Nonlocal:
      for (const py::Identifier &id : s.as<py::StmtNonlocal>().names) add_assigned(id);
      return;
    case py::StmtKind::Expr:
      expr(s.as<py::StmtExpr>().value);
      return;
    case py::StmtKind::IpyEscapeCommand:
      // A shell escape can assign names the checker does not see.
      top().all = true;
      return;
    case py::StmtKind::Pass:
    case py::StmtKind::Break:
    case py::StmtKind::Continue:
      return;
    }
    TORVANE_UNREACHABLE("statement kind {}", static_cast<int>(s.kind()));
  }

  void loop(const py::StmtFor &f) {
    open_.push_back(Open{f.range, {}, scope_depth_});
    expr(f.target);
    expr(f.iter);
    body(f.body);
    body(f.orelse);
    close_loop();
  }

  void loop(const py::StmtWhile &w) {
    open_.push_back(Open{w.range, {}, scope_depth_});
    expr(w.test);
    body(w.body);
    body(w.orelse);
    close_loop();
  }

private:
  struct Open {
    TextRange range;
    LoopNames names;
    // The definitions (functions, classes) the loop sits in, within the scanned statement.
    uint32_t scope_depth = 0;
  };

  LoopNames &top() { return open_.back().names; }

  void body(const py::NodeList<py::Stmt> &list) {
    for (const py::Stmt &s : list) stmt(s);
  }

  void close_loop() {
    Open done = std::move(open_.back());
    open_.pop_back();
    if (!open_.empty()) {
      LoopNames &outer = open_.back().names;
      outer.all = outer.all || done.names.all;
      for (const py::Name &n : done.names.names) outer.names.insert(n);
      for (const py::Name &n : done.names.assigned) outer.assigned.insert(n);
      if (open_.back().scope_depth == done.scope_depth) {
        for (const py::Name &n : done.names.deleted) outer.deleted.insert(n);
      }
    }
    out_.insert(done.range, std::move(done.names));
  }

  // Statements only bind in functions and classes, so only these bodies are other scopes.
  void function_def(const py::StmtFunctionDef &f) {
    ++scope_depth_;
    for (const py::Decorator &d : f.decorator_list) expr(d.expression);
    add_assigned(f.name);
    if (f.type_params) type_params(*f.type_params);
    if (f.parameters) parameters(*f.parameters);
    expr(f.returns);
    body(f.body);
    --scope_depth_;
  }

  void class_def(const py::StmtClassDef &c) {
    ++scope_depth_;
    for (const py::Decorator &d : c.decorator_list) expr(d.expression);
    add_assigned(c.name);
    if (c.type_params) type_params(*c.type_params);
    if (c.arguments) arguments(*c.arguments);
    body(c.body);
    --scope_depth_;
  }

  void try_stmt(const py::StmtTry &t) {
    body(t.body);
    for (const py::ExceptHandler &h : t.handlers) {
      if (h.name) add_deleted(h.name->id);
      expr(h.type);
      if (h.name) add_assigned(*h.name);
      body(h.body);
    }
    body(t.orelse);
    body(t.finalbody);
  }

  void alias(const py::Alias &a) {
    add_assigned(a.name);
    if (a.asname) add_assigned(*a.asname);
  }

  void arguments(const py::Arguments &a) {
    for (const py::Expr &e : a.args) expr(e);
    for (const py::Keyword &k : a.keywords) {
      if (k.arg) add_identifier(*k.arg);
      expr(k.value);
    }
  }

  void parameter(const py::Parameter &p) {
    add_identifier(p.name);
    expr(p.annotation);
  }

  void parameters(const py::Parameters &p) {
    for (const auto *list : {&p.posonlyargs, &p.args, &p.kwonlyargs}) {
      for (const py::ParameterWithDefault &x : *list) {
        parameter(x.parameter);
        expr(x.default_value);
      }
    }
    if (p.vararg) parameter(*p.vararg);
    if (p.kwarg) parameter(*p.kwarg);
  }

  void type_params(const py::TypeParams &t) {
    for (const py::TypeParam &p : t.type_params) {
      if (const auto *v = p.dyn<py::TypeParamTypeVar>()) {
        add_identifier(v->name);
        expr(v->bound);
        expr(v->default_value);
      } else if (const auto *s = p.dyn<py::TypeParamParamSpec>()) {
        add_identifier(s->name);
        expr(s->default_value);
      } else if (const auto *tt = p.dyn<py::TypeParamTypeVarTuple>()) {
        add_identifier(tt->name);
        expr(tt->default_value);
      }
    }
  }

  void pattern(const py::Pattern &root);
  void expr(const py::Expr &root);
  void expr_children(const py::Expr &e);

  // A deletion in a function or class inside the loop is not one of the loop's scope.
  void add_deleted(const py::Name &name) {
    if (!name.empty() && open_.back().scope_depth == scope_depth_)
      open_.back().names.deleted.insert(name);
  }

  void add_deleted_target(const py::Expr &target) {
    if (const auto *n = target.dyn<py::ExprName>()) {
      add_deleted(n->id);
    } else if (const auto *l = target.dyn<py::ExprList>()) {
      for (const py::Expr &e : l->elts) add_deleted_target(e);
    } else if (const auto *t = target.dyn<py::ExprTuple>()) {
      for (const py::Expr &e : t->elts) add_deleted_target(e);
    }
  }

  void add(const py::Name &name) {
    if (!name.empty()) top().names.insert(name);
  }

  // Imports and relative modules hold dotted names in one identifier: `import a.b` binds `a`.
  // Each part counts, as does `*`, which may bind anything.
  void add_identifier(const py::Identifier &id) {
    std::string_view text = id.view();
    if (text == "*") {
      top().all = true;
      return;
    }
    if (text.find('.') == std::string_view::npos) {
      // A plain identifier is its own name: no need to find its text again.
      add(id.id);
      return;
    }
    size_t start = 0;
    while (start <= text.size()) {
      size_t dot = text.find('.', start);
      if (dot == std::string_view::npos) dot = text.size();
      add_text(text.substr(start, dot - start));
      start = dot + 1;
    }
  }

  // A name the loop binds: it counts among its names, and among those it may assign (each part
  // of a dotted import).
  void add_assigned(const py::Identifier &id) {
    add_identifier(id);
    std::string_view text = id.view();
    if (text == "*") return;
    if (text.find('.') == std::string_view::npos) {
      if (!id.id.empty()) top().assigned.insert(id.id);
      return;
    }
    size_t start = 0;
    while (start <= text.size()) {
      size_t dot = text.find('.', start);
      if (dot == std::string_view::npos) dot = text.size();
      std::string_view part = text.substr(start, dot - start);
      if (!part.empty()) {
        if (std::optional<py::Name> n = py::Name::find(part)) top().assigned.insert(*n);
      }
      start = dot + 1;
    }
  }

  // A text no name was ever made of cannot be the name of a flow entry.
  void add_text(std::string_view text) {
    if (text.empty()) return;
    if (std::optional<py::Name> n = py::Name::find(text)) add(*n);
  }

  SmallMap<TextRange, LoopNames> &out_;
  std::vector<Open> open_;
  uint32_t scope_depth_ = 0;
  // The expressions and patterns still to visit; kept between walks for their room.
  std::vector<const py::Expr *> exprs_;
  std::vector<const py::Pattern *> patterns_;
};

void Scan::expr(const py::Expr &root) {
  if (!root) return;
  // A walk inside a pattern's walk finds the stack in use and adds to it.
  size_t base = exprs_.size();
  exprs_.push_back(&root);
  while (exprs_.size() > base) {
    const py::Expr &e = *exprs_.back();
    exprs_.pop_back();
    if (!e) continue;
    expr_children(e);
  }
}

// Gathers the names `e` holds itself and stacks the expressions below it.
void Scan::expr_children(const py::Expr &e) {
  auto push = [&](const py::Expr &child) { exprs_.push_back(&child); };
  switch (e.kind()) {
  case py::ExprKind::Name: {
    const auto &n = e.as<py::ExprName>();
    add(n.id);
    if (n.ctx != py::ExprContext::Load && !n.id.empty()) top().assigned.insert(n.id);
    return;
  }
  case py::ExprKind::Attribute:
    add_identifier(e.as<py::ExprAttribute>().attr);
    break;
  case py::ExprKind::Call:
    for (const py::Keyword &k : e.as<py::ExprCall>().arguments.keywords) {
      if (k.arg) add_identifier(*k.arg);
    }
    break;
  case py::ExprKind::Lambda:
    if (const auto &p = e.as<py::ExprLambda>().parameters) parameters(*p);
    break;
  case py::ExprKind::IpyEscapeCommand:
    top().all = true;
    return;
  default:
    // The targets of a comprehension's clauses are no child `recurse` gives.
    if (const py::NodeList<py::Comprehension> *clauses = py::comprehension_clauses(e)) {
      for (const py::Comprehension &c : *clauses) push(c.target);
    }
    break;
  }
  py::recurse(e, push);
}

void Scan::pattern(const py::Pattern &root) {
  if (!root) return;
  size_t base = patterns_.size();
  patterns_.push_back(&root);
  auto push = [&](const py::Pattern &p) {
    if (p) patterns_.push_back(&p);
  };
  while (patterns_.size() > base) {
    const py::Pattern &p = *patterns_.back();
    patterns_.pop_back();
    switch (p.kind()) {
    case py::PatternKind::MatchValue:
      expr(p.as<py::PatternMatchValue>().value);
      break;
    case py::PatternKind::MatchSingleton:
      break;
    case py::PatternKind::MatchSequence:
      for (const py::Pattern &x : p.as<py::PatternMatchSequence>().patterns) push(x);
      break;
    case py::PatternKind::MatchMapping: {
      const auto &m = p.as<py::PatternMatchMapping>();
      for (const py::Expr &k : m.keys) expr(k);
      for (const py::Pattern &x : m.patterns) push(x);
      if (m.rest) add_assigned(*m.rest);
      break;
    }
    case py::PatternKind::MatchClass: {
      const auto &c = p.as<py::PatternMatchClass>();
      expr(c.cls);
      for (const py::Pattern &x : c.arguments.patterns) push(x);
      for (const py::PatternKeyword &k : c.arguments.keywords) {
        add_identifier(k.attr);
        push(k.pattern);
      }
      break;
    }
    case py::PatternKind::MatchStar:
      if (const auto &name = p.as<py::PatternMatchStar>().name) add_assigned(*name);
      break;
    case py::PatternKind::MatchAs: {
      const auto &a = p.as<py::PatternMatchAs>();
      push(a.pattern);
      if (a.name) add_assigned(*a.name);
      break;
    }
    case py::PatternKind::MatchOr:
      for (const py::Pattern &x : p.as<py::PatternMatchOr>().patterns) push(x);
      break;
    }
  }
}

} // namespace

const LoopNames &LoopNameCache::of(py::NodeRef loop) {
  TORVANE_CHECK(is_loop(loop), "loop names asked of a statement that is not a loop");
  if (const LoopNames *known = by_range_.get(loop.range())) return *known;
  Scan scan(by_range_);
  if (const auto *f = loop.dyn<py::StmtFor>()) {
    scan.loop(*f);
  } else {
    scan.loop(loop.as<py::StmtWhile>());
  }
  const LoopNames *found = by_range_.get(loop.range());
  TORVANE_CHECK(found != nullptr, "the scan of a loop records the loop");
  return *found;
}

} // namespace torvane::binding
