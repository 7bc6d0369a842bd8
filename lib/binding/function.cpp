// Function definitions: `function_def` with its parameters, the body scope with its captured
// names, the choice of how a body is handled, returns and yields, the last-statement formula,
// the syntactic scans of receiver attributes and of `super()` calls.

#include "lib/binding/builder.h"
#include "lib/binding/shapes/shape_hooks.h"

#include "python_model/ast.h"
#include "python_parser/visitor.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane::binding {

namespace {

// ---- The super-call finder

// Does a statement call the method of the same name on the result of `super(...)`? Nested
// `def` and `class` statements and lambdas are not entered.
class SuperMethodCallFinder final : public py::Visitor {
public:
  // The name is kept as a view, so the text behind it has to outlive the finder.
  explicit SuperMethodCallFinder(std::string_view method) : method_(method) {}
  bool found() const { return found_; }

  void visit_stmt(const py::Stmt &s) override {
    if (found_ || s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>()) return;
    walk_stmt(s);
  }
  void visit_expr(const py::Expr &e) override {
    if (found_) return;
    // The shape looked for is a call of an attribute of a call of the plain name `super`. For
    // `__init__`, `super().__init__(x)` matches; `Base.__init__(self)` does not, because a name
    // and not a call stands before the dot, and neither does `super().setup()`, whose attribute
    // differs. A call that does not match is still walked below, so a match inside its arguments
    // is found.
    if (const auto *call = e.dyn<py::ExprCall>()) {
      if (const auto *attr = call->func.dyn<py::ExprAttribute>()) {
        if (attr->attr.id.view() == method_) {
          if (const auto *inner = attr->value.dyn<py::ExprCall>()) {
            if (const auto *n = inner->func.dyn<py::ExprName>(); n && n->id.view() == "super") {
              found_ = true;
              return;
            }
          }
        }
      }
    }
    if (e.is<py::ExprLambda>()) return;
    walk_expr(e);
  }

private:
  std::string_view method_;
  bool found_ = false;
};

bool calls_super_method(std::string_view name, const py::NodeList<py::Stmt> &body) {
  // For other methods the answer is false without a look at the body, so false does not mean that
  // a method leaves its base alone.
  if (name != "__new__" && name != "__init_subclass__" && name != "__init__") return false;
  SuperMethodCallFinder finder(name);
  for (const py::Stmt &s : body) {
    if (s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>()) continue;
    finder.visit_stmt(s);
    if (finder.found()) return true;
  }
  return false;
}

// ---- The receiver attribute scan

class SelfAttrNames {
public:
  // The attributes a method assigns through its first non-variadic parameter, or nothing
  // when it has none.
  static std::optional<SelfAssignments> find(BindingsBuilder &b, IdentRef method,
                                             const py::Parameters *params,
                                             const py::NodeList<py::Stmt> &body) {
    if (params == nullptr) return std::nullopt;
    // The receiver is taken by position, not by being called `self`: the first positional-only
    // parameter, else the first ordinary one, else the first keyword-only one. `parameters` picks
    // the receiver in the same order, and the two have to agree. For `def m(*args)` nothing is
    // found, and the caller gets no record at all instead of an empty one.
    const py::Identifier *first = nullptr;
    if (!params->posonlyargs.empty()) {
      first = &params->posonlyargs[0].parameter.name;
    } else if (!params->args.empty()) {
      first = &params->args[0].parameter.name;
    } else if (!params->kwonlyargs.empty()) {
      first = &params->kwonlyargs[0].parameter.name;
    }
    if (first == nullptr) return std::nullopt;
    SelfAttrNames scan(b, first->id.view());
    for (const py::Stmt &s : body) scan.stmt(s);
    SelfAssignments out;
    out.method_name = method.name;
    for (const auto &[name, entry] : scan.seen_) {
      // The values were not analyzed, so each attribute gets an implicit `Any` as its value. What
      // the scan really contributes is the name, the range of the first target and whether some
      // target gives it a value.
      InstanceAttribute attr;
      attr.values.push_back(ExprOrBinding::binding(Binding::any(AnyStyle::Implicit)));
      attr.range = entry.first;
      attr.assigns_value = entry.second;
      out.attributes.insert(name,
                            MethodAttribute{std::move(attr), InitializationStatus::initialized()});
    }
    return out;
  }

private:
  SelfAttrNames(BindingsBuilder &b, std::string_view self) : b_(b), self_(self) {}

  // Unpacks nested targets down to plain attributes: `self.a, (self.b, *self.c) = v` yields `a`,
  // `b` and `c`. Subscripts and bare names fall to the default and yield nothing.
  void target(const py::Expr &t, bool assigns) {
    switch (t.kind()) {
    case py::ExprKind::Tuple:
      for (const py::Expr &e : t.as<py::ExprTuple>().elts) target(e, assigns);
      return;
    case py::ExprKind::List:
      for (const py::Expr &e : t.as<py::ExprList>().elts) target(e, assigns);
      return;
    case py::ExprKind::Starred:
      target(t.as<py::ExprStarred>().value, assigns);
      return;
    case py::ExprKind::Attribute: {
      const auto &a = t.as<py::ExprAttribute>();
      const auto *n = a.value.dyn<py::ExprName>();
      // The receiver has to stand directly before the dot. In `self.a.b = 1` the value of the
      // outer attribute is `self.a`, not a name, so neither `a` nor `b` is recorded.
      if (n == nullptr || n->id.view() != self_ || a.attr.id.empty()) return;
      NameId id = b_.intern(a.attr.id);
      if (auto *e = seen_.get_mut(id)) {
        // The first range is kept, while the flag adds up over the targets: `self.x: int` followed
        // by `self.x = 1` leaves the range of the annotation and a true flag.
        e->second = e->second || assigns;
      } else {
        seen_.insert(id, {t.range(), assigns});
      }
      return;
    }
    default:
      return;
    }
  }

  void body(const py::NodeList<py::Stmt> &stmts) {
    for (const py::Stmt &s : stmts) stmt(s);
  }

  // A walk by syntax alone: a branch counts whether or not it can run. Nested functions and
  // classes are entered too, and there the receiver is still recognized by its name only.
  void stmt(const py::Stmt &s) {
    switch (s.kind()) {
    case py::StmtKind::Assign:
      for (const py::Expr &t : s.as<py::StmtAssign>().targets) target(t, true);
      return;
    case py::StmtKind::AugAssign:
      // `self.n += 1` reads the attribute before it writes it, so it does not count as giving it a
      // value.
      target(s.as<py::StmtAugAssign>().target, false);
      return;
    case py::StmtKind::AnnAssign: {
      const auto &a = s.as<py::StmtAnnAssign>();
      // An annotation without a value, as in `self.x: int`, declares the attribute but assigns
      // nothing.
      target(a.target, static_cast<bool>(a.value));
      return;
    }
    case py::StmtKind::For: {
      const auto &f = s.as<py::StmtFor>();
      target(f.target, true);
      body(f.body);
      body(f.orelse);
      return;
    }
    case py::StmtKind::With: {
      const auto &w = s.as<py::StmtWith>();
      for (const py::WithItem &item : w.items) {
        if (item.optional_vars) target(item.optional_vars, true);
      }
      body(w.body);
      return;
    }
    case py::StmtKind::If: {
      const auto &i = s.as<py::StmtIf>();
      body(i.body);
      for (const py::ElifElseClause &c : i.elif_else_clauses) body(c.body);
      return;
    }
    case py::StmtKind::While: {
      const auto &w = s.as<py::StmtWhile>();
      body(w.body);
      body(w.orelse);
      return;
    }
    case py::StmtKind::Match:
      for (const py::MatchCase &c : s.as<py::StmtMatch>().cases) body(c.body);
      return;
    case py::StmtKind::Try: {
      const auto &t = s.as<py::StmtTry>();
      body(t.body);
      for (const py::ExceptHandler &h : t.handlers) body(h.body);
      body(t.orelse);
      body(t.finalbody);
      return;
    }
    case py::StmtKind::FunctionDef:
      body(s.as<py::StmtFunctionDef>().body);
      return;
    case py::StmtKind::ClassDef:
      body(s.as<py::StmtClassDef>().body);
      return;
    default:
      return;
    }
  }

  BindingsBuilder &b_;
  std::string_view self_;
  // For an attribute, the range of its first target and whether any target so far assigns a value.
  SmallMap<NameId, std::pair<TextRange, bool>> seen_;
};

// ---- Last-statement analysis

using Formula = std::optional<LastPathFormula>;

// Whether a loop body holds a `break` of this loop (nested loops are skipped; nested
// definitions are searched).
bool contains_break(const py::NodeList<py::Stmt> &body);

bool stmt_contains_break(const py::Stmt &s) {
  switch (s.kind()) {
  case py::StmtKind::Break:
    return true;
  case py::StmtKind::For:
  case py::StmtKind::While:
    return false;
  // Statements that are not loops are transparent: a `break` under `if` or `with` inside the loop
  // body still leaves that loop, so their blocks are searched recursively through
  // `contains_break`.
  case py::StmtKind::If: {
    const auto &i = s.as<py::StmtIf>();
    if (contains_break(i.body)) return true;
    for (const py::ElifElseClause &c : i.elif_else_clauses) {
      if (contains_break(c.body)) return true;
    }
    return false;
  }
  case py::StmtKind::With:
    return contains_break(s.as<py::StmtWith>().body);
  case py::StmtKind::Match:
    for (const py::MatchCase &c : s.as<py::StmtMatch>().cases) {
      if (contains_break(c.body)) return true;
    }
    return false;
  case py::StmtKind::Try: {
    const auto &t = s.as<py::StmtTry>();
    if (contains_break(t.body) || contains_break(t.orelse) || contains_break(t.finalbody))
      return true;
    for (const py::ExceptHandler &h : t.handlers) {
      if (contains_break(h.body)) return true;
    }
    return false;
  }
  case py::StmtKind::FunctionDef:
    return contains_break(s.as<py::StmtFunctionDef>().body);
  case py::StmtKind::ClassDef:
    return contains_break(s.as<py::StmtClassDef>().body);
  default:
    return false;
  }
}

bool contains_break(const py::NodeList<py::Stmt> &body) {
  for (const py::Stmt &s : body) {
    if (stmt_contains_break(s)) return true;
  }
  return false;
}

// Works out how control may fail to run off the end of a statement list. A formula is a set of
// alternative paths, and the ends on one path have to hold together. No formula means that the
// list can complete as far as the syntax shows; a path without ends means that it never completes,
// with nothing left to check. A formula holds indices: `first` and `count` select entries of the
// pool's `paths`, whose `begin` and `len` select entries of its `ends`. It is therefore valid only
// until the pool is cleared.
class LastExpressions {
public:
  // `flag` is the caller's and is only ever set to true here, when a test that was consulted is
  // one `TestFacts::depends` reports. The caller has to clear it first.
  LastExpressions(TestFacts &tests, bool &flag, LastPathPool &pool)
      : tests_(tests), flag_(flag), pool_(pool) {}

  Formula list(std::span<const py::Stmt> body) {
    // An empty list falls through, so it has no formula. This is also what makes a loop without an
    // `else` count as completing, since its empty `orelse` is handed in here.
    if (body.empty()) return std::nullopt;
    // What follows a statement that never completes is unreachable: the list ends there.
    for (size_t i = 0; i + 1 < body.size(); ++i) {
      if (never_completes(body[i])) return one_empty_path();
    }
    // No earlier statement ends the list for certain, so its end is reached, if at all, through
    // the last statement alone.
    return last(body.back());
  }
  Formula list(const py::NodeList<py::Stmt> &body) { return list(body.span()); }

  // `list`, where an earlier statement that may not complete by what the types say (a `with`
  // whose body returns, an `if` whose branches end in calls that never return) ends the list
  // as well: its paths are alternatives to the last statement's. Without them the end of
  // `with open(p): return 1` followed by more code would count as reached. Only a function's
  // own body is read so: in nested lists the alternatives would multiply through every
  // enclosing conjunction.
  Formula list_with_earlier_ends(std::span<const py::Stmt> body) {
    Formula out = list(body);
    // A path without ends already says that the body never completes; alternatives could add
    // nothing to it.
    if (is_one_empty_path(out)) return out;
    for (size_t i = 0; i + 1 < body.size(); ++i) {
      // An expression statement's end is the flow's termination key, read where the next
      // statement is reached; its formula would only repeat that.
      if (body[i].is<py::StmtExpr>() || !may_have_last_expressions(body[i].kind())) continue;
      Formula earlier = last(body[i]);
      // An earlier statement that can complete adds no alternative. For `with open(p): return 1`
      // followed by `x = 2`, the assignment gives no formula, while the `with` gives one path
      // whose single end is `open(p)`; that path becomes the whole result.
      if (!earlier || earlier->count == 0) continue;
      out = out ? either(*out, *earlier) : *earlier;
    }
    return out;
  }

  // The statements `last` finds anything in; the walk asks about every statement, and most
  // (assignments, imports, definitions) are none of these.
  static bool may_have_last_expressions(py::StmtKind kind) {
    switch (kind) {
    case py::StmtKind::Return:
    case py::StmtKind::Raise:
    case py::StmtKind::Expr:
    case py::StmtKind::Assert:
    case py::StmtKind::With:
    case py::StmtKind::For:
    case py::StmtKind::While:
    case py::StmtKind::If:
    case py::StmtKind::Match:
    case py::StmtKind::Try:
      return true;
    default:
      return false;
    }
  }

private:
  // ---- Formulas in the pool
  LastPathFormula new_paths(uint32_t count) const {
    // Names the `count` paths pushed last, so it has to be called right after they are pushed and
    // before anything else adds to `paths`.
    return LastPathFormula{static_cast<uint32_t>(pool_.paths.size()) - count, count};
  }
  // One path with nothing on it: the neutral element of `and_dnf`.
  LastPathFormula one_empty_path() {
    pool_.paths.push_back(LastPathSpan{static_cast<uint32_t>(pool_.ends.size()), 0});
    return new_paths(1);
  }
  // The formula of one path that ends at `x`.
  LastPathFormula one_path(const LastPathEnd &x) {
    pool_.paths.push_back(LastPathSpan{static_cast<uint32_t>(pool_.ends.size()), 1});
    pool_.ends.push_back(x);
    return new_paths(1);
  }
  bool is_one_empty_path(const Formula &f) const {
    return f && f->count == 1 && pool_.paths[f->first].len == 0;
  }
  // Appends the ends of `path` to the pool's ends (copied: the pool may grow meanwhile).
  void append_ends(LastPathSpan path) {
    pool_.ends.reserve(pool_.ends.size() + path.len);
    for (uint32_t k = 0; k < path.len; ++k) pool_.ends.push_back(pool_.ends[path.begin + k]);
  }
  // The conjunction of two formulas in disjunctive form: every path of `a` followed by every
  // path of `b`. The many conjunctions with one empty path (the start of each accumulation)
  // hand the other side on as it is.
  Formula and_dnf(Formula a, Formula b) {
    // If either side can complete, so can the pair, and there is no formula. This is how one
    // branch that falls through cancels the result for a whole `match`.
    if (!a || !b) return std::nullopt;
    if (is_one_empty_path(a)) return b;
    if (is_one_empty_path(b)) return a;
    // The result has one path for each pair: 2 paths and 3 paths make 6, so repeated conjunctions
    // grow as a product. Nothing is changed in place; the new paths go to the end of the pool,
    // where they lie next to each other as `new_paths` needs, and the indices of `a` and `b` stay
    // valid.
    for (uint32_t i = 0; i < a->count; ++i) {
      for (uint32_t j = 0; j < b->count; ++j) {
        // The spans are copied, not referenced, because the push at the end of this loop may move
        // the storage of `paths`.
        const LastPathSpan x = pool_.paths[a->first + i];
        const LastPathSpan y = pool_.paths[b->first + j];
        const auto begin = static_cast<uint32_t>(pool_.ends.size());
        append_ends(x);
        append_ends(y);
        pool_.paths.push_back(LastPathSpan{begin, x.len + y.len});
      }
    }
    return new_paths(a->count * b->count);
  }
  // The paths of `a`, then those of `b`: in place when `b`'s follow `a`'s in the pool.
  LastPathFormula either(LastPathFormula a, LastPathFormula b) {
    if (a.count == 0) return b;
    if (b.count == 0) return a;
    // With `a` at 4 and 2 paths long, and `b` starting at 6, the two already form one run from 4,
    // so only the count changes. Otherwise both runs are copied to the end of the pool, `a` first.
    if (a.first + a.count == b.first) return LastPathFormula{a.first, a.count + b.count};
    pool_.paths.reserve(pool_.paths.size() + a.count + b.count);
    for (uint32_t i = 0; i < a.count; ++i) pool_.paths.push_back(pool_.paths[a.first + i]);
    for (uint32_t i = 0; i < b.count; ++i) pool_.paths.push_back(pool_.paths[b.first + i]);
    return new_paths(a.count + b.count);
  }

  Answer evaluate(const py::Expr &test) {
    // The flag is raised even when the test has no static value, because the result was shaped by
    // having asked.
    if (tests_.depends(test)) flag_ = true;
    return tests_.value(test);
  }

  // Whether the statement certainly never completes normally, whatever the types say: it
  // returns or raises on every path the syntax and the static tests leave.
  bool never_completes(const py::Stmt &s) {
    // Answers true only when syntax and static tests settle it. An unknown test equals neither
    // true nor false in the comparisons below, so it never proves an end. `with`, `match` and
    // `for` fall to the default; `last` describes them by formulas instead.
    switch (s.kind()) {
    case py::StmtKind::Return:
    case py::StmtKind::Raise:
      return true;
    case py::StmtKind::Assert:
      return evaluate(s.as<py::StmtAssert>().test) == false;
    case py::StmtKind::While: {
      const auto &w = s.as<py::StmtWhile>();
      // A `while True` ends nothing for certain if a `break` can leave it.
      return evaluate(w.test) == true && !contains_break(w.body);
    }
    case py::StmtKind::If: {
      const auto &x = s.as<py::StmtIf>();
      // Returns whether the branch lets nothing complete. A branch whose test is known to be false
      // never runs and so cannot spoil the result; an `else` counts as a test known to be true.
      // `decided` becomes true once no later branch can be reached.
      auto branch_ends = [&](const py::Expr *test, const py::NodeList<py::Stmt> &body,
                             bool &decided) {
        Answer a = test != nullptr ? evaluate(*test) : Answer(true);
        if (a == false) return true;
        decided = a == true;
        return list_never_completes(body);
      };
      bool decided = false;
      if (!branch_ends(&x.test, x.body, decided)) return false;
      for (const py::ElifElseClause &c : x.elif_else_clauses) {
        if (decided) break;
        if (!branch_ends(c.test ? &c.test : nullptr, c.body, decided)) return false;
      }
      // Every branch looked at ends, but control may still pass all the tests. With `if x: return`
      // alone `decided` stays false and the statement can complete; adding `else: raise` makes it
      // true.
      return decided;
    }
    case py::StmtKind::Try: {
      const auto &t = s.as<py::StmtTry>();
      // A `finally` runs on every way out, so if it never completes, neither does the statement.
      // Otherwise the body or its `else` has to end, and each handler as well, since an exception
      // may divert control into any of them.
      if (list_never_completes(t.finalbody)) return true;
      bool body_ends = list_never_completes(t.body) || list_never_completes(t.orelse);
      if (!body_ends) return false;
      for (const py::ExceptHandler &h : t.handlers) {
        if (!list_never_completes(h.body)) return false;
      }
      return true;
    }
    default:
      return false;
    }
  }

  bool list_never_completes(const py::NodeList<py::Stmt> &body) {
    for (const py::Stmt &st : body) {
      if (never_completes(st)) return true;
    }
    return false;
  }

  LastPathEnd condition(ExprRef e, LastStmt last) const {
    // The guards are a slice of the pool's `guards`: the start is shared by the ends of one
    // branch, the length is the present depth of `guard_stack`. So `guards_begin_` and the stack
    // have to change together, as `if_stmt` does; outside any branch the slice is empty.
    return LastPathEnd{e, guards_begin_, static_cast<uint32_t>(pool_.guard_stack.size()), last};
  }

  Formula last(const py::Stmt &s) {
    // No formula means that the statement can complete normally. `return` and `raise` give a path
    // without ends, as nothing is left to check; an expression gives one end, to be decided by its
    // type, as for a call that never returns.
    switch (s.kind()) {
    case py::StmtKind::Return:
    case py::StmtKind::Raise:
      return one_empty_path();
    case py::StmtKind::Expr:
      return one_path(condition(&s.as<py::StmtExpr>().value,
                                LastStmt{LastStmt::Kind::Expr, IsAsync::Sync, {}}));
    case py::StmtKind::Assert: {
      const py::Expr &test = s.as<py::StmtAssert>().test;
      // `evaluate` is not used here, so that the flag is raised only when the assertion is known
      // to fail and the result really rests on it.
      Answer a = tests_.value(test);
      if (a == false) {
        if (tests_.depends(test)) flag_ = true;
        return one_empty_path();
      }
      return std::nullopt;
    }
    case py::StmtKind::With: {
      const auto &w = s.as<py::StmtWith>();
      IsAsync is_async = w.is_async ? IsAsync::Async : IsAsync::Sync;
      // The ends of the items must form one run, so their path is closed before the body is looked
      // at: `list` adds ends of its own to the same pool. For `with a, b:` the path holds two
      // ends, and the conjunction appends it to each path of the body.
      const auto begin = static_cast<uint32_t>(pool_.ends.size());
      for (const py::WithItem &item : w.items) {
        pool_.ends.push_back(
            condition(&item.context_expr, LastStmt{LastStmt::Kind::With, is_async, {}}));
      }
      pool_.paths.push_back(LastPathSpan{begin, static_cast<uint32_t>(pool_.ends.size()) - begin});
      const LastPathFormula items = new_paths(1);
      Formula body = list(w.body);
      if (!body) return std::nullopt;
      return and_dnf(items, body);
    }
    case py::StmtKind::For: {
      const auto &f = s.as<py::StmtFor>();
      // A loop is left either by `break` or by running out, and after running out its `else` is
      // executed. Without a `break` the `else` alone decides whether the statement completes.
      if (contains_break(f.body)) return std::nullopt;
      return list(f.orelse);
    }
    case py::StmtKind::While: {
      const auto &w = s.as<py::StmtWhile>();
      Answer a = evaluate(w.test);
      // A test known to be false goes straight to the `else`. An unknown one is treated like a
      // `for`, and one known to be true can be left only by `break`, so without one the loop never
      // completes.
      if (a == false) return list(w.orelse);
      if (!a.has_value()) {
        if (contains_break(w.body)) return std::nullopt;
        return list(w.orelse);
      }
      if (contains_break(w.body)) return std::nullopt;
      return one_empty_path();
    }
    case py::StmtKind::If:
      return if_stmt(s.as<py::StmtIf>());
    case py::StmtKind::Match: {
      const auto &m = s.as<py::StmtMatch>();
      // Every case body has to end, hence the conjunction, which starts from the neutral path.
      Formula acc = one_empty_path();
      for (const py::MatchCase &c : m.cases) {
        Formula body = list(c.body);
        if (!body) return std::nullopt;
        acc = and_dnf(std::move(acc), std::move(body));
        // A case without a guard whose pattern always matches takes whatever is left, so later
        // cases and the question of exhaustiveness no longer matter. With a guard even `case _`
        // can fail, and the walk goes on.
        if (!c.guard && Ast::pattern_is_irrefutable_for_subject(c.pattern, m.subject)) return acc;
      }
      // Without such a case the subject may match nothing and control passes on. The extra end on
      // the subject stands for the condition that the cases cover it.
      return and_dnf(std::move(acc),
                     one_path(condition(&m.subject, LastStmt{LastStmt::Kind::Exhaustive,
                                                             IsAsync::Sync, m.range})));
    }
    case py::StmtKind::Try: {
      const auto &t = s.as<py::StmtTry>();
      // When there is an `else`, control that gets through the body goes on into it, so its end
      // replaces that of the body. The handlers are then joined in, and one that can complete
      // cancels the formula.
      Formula acc = !t.orelse.empty() ? list(t.orelse) : list(t.body);
      if (acc) {
        for (const py::ExceptHandler &h : t.handlers) {
          Formula hf = list(h.body);
          if (!hf) {
            acc = std::nullopt;
            break;
          }
          acc = and_dnf(std::move(acc), std::move(hf));
        }
      }
      if (!t.finalbody.empty()) {
        Formula fin = list(t.finalbody);
        // The statement fails to complete if its `finally` does or if the rest does, so the two
        // are alternatives, not a conjunction. If only one side has a formula, that one stands
        // alone.
        if (!fin) return acc;
        if (!acc) return fin;
        return either(*fin, *acc);
      }
      return acc;
    }
    default:
      return std::nullopt;
    }
  }

  Formula if_stmt(const py::StmtIf &s) {
    // The tests of all clauses are asked here, also those of clauses that are never reached below,
    // so `branch` need not touch the flag.
    if (tests_.depends(s.test)) flag_ = true;
    for (const py::ElifElseClause &c : s.elif_else_clauses) {
      if (c.test && tests_.depends(c.test)) flag_ = true;
    }
    Formula acc = one_empty_path();
    size_t processed = 0;
    bool pending = false;
    // Handles one clause and returns whether the next one can still be reached. A null test stands
    // for `else`.
    auto branch = [&](const py::Expr *test, TextRange range,
                      const py::NodeList<py::Stmt> &body) -> bool {
      Answer a = test != nullptr ? tests_.value(*test) : Answer(true);
      if (a == false) return true;
      // A test known to be true, with no open clause before it, makes this body certain to run.
      // The result is the body's own, without guards, and no formula if the body can complete.
      if (a == true && processed == 0) {
        acc = and_dnf(std::move(acc), list(body));
        ++processed;
        return false;
      }
      pending = !a.has_value();
      // The ends in the branch share one copy of the guards.
      const uint32_t saved_begin = guards_begin_;
      // While the body is looked at, its range lies on the stack and the whole stack is copied
      // once into `guards`. Nested branches repeat this with longer copies: inside two branches an
      // end refers to two ranges. Afterwards both the stack and the start are put back, so that
      // later ends again use the guards of the enclosing branch.
      pool_.guard_stack.push_back(range);
      guards_begin_ = static_cast<uint32_t>(pool_.guards.size());
      pool_.guards.insert(pool_.guards.end(), pool_.guard_stack.begin(), pool_.guard_stack.end());
      Formula f = list(body);
      pool_.guard_stack.pop_back();
      guards_begin_ = saved_begin;
      // A body that can complete does not cancel the formula here. It contributes an end that
      // names the branch by its range, made after the guards were put back, so it carries those of
      // the enclosing branch and not its own.
      if (!f)
        f = one_path(condition(&s.test, LastStmt{LastStmt::Kind::BranchEnd, IsAsync::Sync, range}));
      acc = and_dnf(std::move(acc), std::move(f));
      ++processed;
      return a != true;
    };
    bool go_on = branch(&s.test, s.range, s.body);
    for (const py::ElifElseClause &c : s.elif_else_clauses) {
      if (!go_on) break;
      go_on = branch(c.test ? &c.test : nullptr, c.range, c.body);
    }
    // Every test was known to be false: no branch runs and control passes straight on.
    if (processed == 0) return std::nullopt;
    // The last clause looked at had an unknown test, so control may take no branch at all. That
    // way out gets an end of its own, marked by an empty range at the start of the `if`. For `if
    // x: return` with `elif y: f()` the result is one path with two ends: the call of `f` and this
    // one.
    if (pending) {
      acc =
          and_dnf(std::move(acc),
                  one_path(condition(&s.test, LastStmt{LastStmt::Kind::BranchEnd, IsAsync::Sync,
                                                       TextRange{s.range.start, s.range.start}})));
    }
    return acc;
  }

  TestFacts &tests_;
  bool &flag_;
  LastPathPool &pool_;
  // Where the copy of `pool_.guard_stack` the current ends share starts in `pool_.guards`.
  uint32_t guards_begin_ = 0;
};

bool has_any_annotation(const py::Parameters *p) {
  if (p == nullptr) return false;
  // An annotation on the receiver counts like any other. The return annotation is not looked at;
  // callers test it apart.
  for (const auto *l : {&p->posonlyargs, &p->args, &p->kwonlyargs}) {
    for (const py::ParameterWithDefault &x : *l) {
      if (x.parameter.annotation) return true;
    }
  }
  return (p->vararg && p->vararg->annotation) || (p->kwarg && p->kwarg->annotation);
}

// Whether the setting asks for a function's return type to be inferred.
bool infers_return_type(InferReturnTypes setting, bool has_return_annotation,
                        const py::Parameters *params) {
  switch (setting) {
  case InferReturnTypes::Never:
    return false;
  case InferReturnTypes::Checked:
    return true;
  case InferReturnTypes::Annotated:
    return has_return_annotation || has_any_annotation(params);
  }
  TORVANE_UNREACHABLE("bad InferReturnTypes");
}

bool silent_unused_variable(std::string_view n) {
  if (n == "__tracebackhide__" || n == "_") return true;
  // One leading underscore silences the report: `_tmp` is silent, while `__tmp` and `_tmp_` are
  // reported.
  if (!n.empty() && n.front() == '_' && n.substr(0, 2) != "__" && n.back() != '_') return true;
  return false;
}

} // namespace

// ---- function_def

// The earlier definition of the same name a function definition follows (an overload chain
// or a redefinition), and the key of its decorated function, linked from the earlier one.
FunctionChainLink BindingsBuilder::function_chain_link(IdentRef name) {
  FunctionChainLink out;
  // This reads what the flow holds for the name before the present definition, so `function_def`
  // calls it long before it binds the name itself.
  const FlowInfo *prev = current().flow.info.get(name.name);
  if (prev != nullptr && prev->style.kind == FlowStyle::Kind::FunctionDef) {
    out.predecessor = prev->value;
    // The style of a function definition carries the index of its decorated function in `a` and
    // whether it was an overload in `flag2`.
    Idx<KeyDecoratedFunction> earlier = Idx<KeyDecoratedFunction>::new_(prev->style.a);
    bool earlier_overload = prev->style.flag2;
    out.decorated = keys_.idx_for_promise(KeyDecoratedFunction{ShortIdentifier{name.range}});
    auto *stored = keys_.table().family<KeyDecoratedFunction>().slots.get_mut(earlier.position());
    TORVANE_CHECK(stored != nullptr,
                  "the decorated function of a function-definition style is bound");
    // The link forward is written into a binding that is already stored, so the earlier function
    // must have been inserted. `function_def` keeps to this by inserting the decorated function
    // before it binds a name with this style.
    stored->successor = out.decorated;
    if (earlier_overload) {
      const auto &last = current().flow.last_function_def;
      // An overload chain is contiguous when the last `def` in this flow was an overload of the
      // same name. With an overload of `f`, then `def g`, then `def f`, the last one is `g`, and
      // the chain counts as broken.
      out.is_contiguous = last && last->first == name.name && last->second;
    }
  } else {
    out.decorated = keys_.idx_for_promise(KeyDecoratedFunction{ShortIdentifier{name.range}});
  }
  return out;
}

// The decorators of a function that change how its definition is bound.
FunctionDecoratorFlags
BindingsBuilder::function_decorator_flags(const py::NodeList<py::Decorator> &decorators) {
  FunctionDecoratorFlags out;
  // The flags add up over stacked decorators, so their order does not matter: `classmethod` above
  // `abstractmethod` sets both. A decorator that is no special export leaves the flags as they
  // are.
  for (const py::Decorator &d : decorators) {
    auto se = as_special_export(d.expression);
    if (!se) continue;
    switch (*se) {
    case SpecialExport::Overload:
      out.is_overload = true;
      break;
    case SpecialExport::Override:
      out.is_override = true;
      break;
    case SpecialExport::AbstractMethod:
      out.is_abstract = true;
      break;
    case SpecialExport::AbstractClassMethod:
      out.is_abstract = true;
      out.is_classmethod = true;
      break;
    case SpecialExport::NoTypeCheck:
      out.no_type_check = true;
      break;
    case SpecialExport::ClassMethod:
      out.is_classmethod = true;
      break;
    case SpecialExport::StaticMethod:
      out.is_staticmethod = true;
      break;
    default:
      break;
    }
  }
  return out;
}

// What a function's body is, past its docstring: trivial (`pass` or nothing), a lone `...`,
// `return NotImplemented`, `raise NotImplementedError` or anything else.
BodyKind BindingsBuilder::function_body_kind(const py::NodeList<py::Stmt> &body, bool &trivial,
                                             bool &lone_ellipsis) {
  std::span<const py::Stmt> rest = body.span();
  // Only a docstring at the very start is passed over. A body with nothing else is left empty and
  // counts as trivial.
  if (!rest.empty() && is_docstring_stmt(rest.front())) rest = rest.subspan(1);
  BodyKind body_kind = BodyKind::Other;
  trivial = false;
  lone_ellipsis = false;
  if (rest.empty() || (rest.size() == 1 && rest[0].is<py::StmtPass>())) {
    body_kind = BodyKind::Trivial;
    trivial = true;
  } else if (rest.size() == 1) {
    const py::Stmt &only = rest[0];
    if (const auto *e = only.dyn<py::StmtExpr>(); e && e->value.is<py::ExprEllipsisLiteral>()) {
      body_kind = BodyKind::Ellipsis;
      lone_ellipsis = true;
    } else if (const auto *r = only.dyn<py::StmtReturn>();
               r && r->value && as_special_export(r->value) == SpecialExport::NotImplemented) {
      body_kind = BodyKind::ReturnNotImplemented;
    } else if (const auto *r = only.dyn<py::StmtRaise>(); r && r->exc) {
      const py::Expr *callee = &r->exc;
      // The class may be raised bare or called: `raise NotImplementedError` and `raise
      // NotImplementedError("x")` give the same kind.
      if (const auto *c = r->exc.dyn<py::ExprCall>()) callee = &c->func;
      if (as_special_export(*callee) == SpecialExport::NotImplementedError) {
        body_kind = BodyKind::RaiseNotImplementedError;
      }
    }
  }
  return body_kind;
}

// Whether the nearest class scope, with no function between, is a protocol's body.
bool BindingsBuilder::in_protocol_class_body() const {
  // Searches from the innermost scope outward. `function_def` asks before the scope of the
  // function itself is pushed, so a method is not stopped by its own body.
  for (size_t i = scopes_.depth(); i-- > 0;) {
    const ScopeKind &k = scopes_.at(i).kind;
    if (k.is(ScopeKind::Kind::Class)) {
      return k.cls->has_protocol_base;
    }
    if (k.is_function_like()) return false;
  }
  return false;
}

// The attributes a method assigns through its receiver, kept by its class scope.
void BindingsBuilder::record_self_assignments(SelfAssignments &assignments) {
  // Needs the class scope to be the current one, so `function_def` calls it after its annotation
  // scope is dropped. For a function outside a class body it does nothing.
  if (!current().kind.is(ScopeKind::Kind::Class)) return;
  ScopeClass &cls = *current().kind.cls;
  NameId method = assignments.method_name;
  if (is_attribute_defining_method(text(method), text(cls.name.name))) {
    cls.attributes_from_recognized_methods.insert(method, std::move(assignments.attributes));
    std::string_view m = text(method);
    if (m == "__init__" || m == "__post_init__") {
      // Registrations are taken from these two methods only, and added to those already kept for
      // the attribute. The attributes were moved out above, but this map is a separate member and
      // still intact.
      for (auto &[attr, regs] : assignments.nn_module_registrations) {
        auto &slot =
            cls.nn_module_registrations.entry(attr).or_insert(std::vector<NNModuleRegistration>{});
        slot.insert(slot.end(), regs.begin(), regs.end());
      }
    }
  } else {
    cls.attributes_from_other_methods.insert(method, std::move(assignments.attributes));
  }
}

namespace {

// Whether a `def` stands outside every function (in a module or class body, however nested).
bool outside_every_function(const NestingContext &parent) {
  for (const NestingContext *c = &parent; !c->is_toplevel(); c = &c->parent()) {
    if (c->kind() == NestingContext::Kind::Function) return false;
  }
  return true;
}

// The class a function's shape declarations belong to: a method's to its class, a function
// nested in a method to the class of that method.
OptIdx<KeyClass> shape_declaration_class(const BindingsBuilder &b, bool in_class,
                                         OptIdx<KeyClass> class_key) {
  bool passed_method = false;
  // A method itself has `in_class` set and gets its own class at once. Otherwise the class counts
  // only after a method scope was passed: for `g` nested in method `m` of `C` the result is `C`,
  // while for a function in no method it is the given key.
  for (size_t i = b.depth(); !in_class && i-- > 0;) {
    const ScopeKind &k = b.scope_at(i).kind;
    if (k.is(ScopeKind::Kind::Method)) {
      passed_method = true;
    } else if (k.is(ScopeKind::Kind::Class) && passed_method) {
      return k.cls->indices.class_idx;
    }
  }
  return class_key;
}

// The signature in the annotation scope: type parameters, parameter annotations and
// defaults, the return annotation (its range and key returned) and docstring parameter types.
BindingsBuilder::BoundReturnAnnotation
bind_function_signature(BindingsBuilder &b, py::StmtFunctionDef &def, const NestingContext &parent,
                        IdentRef name, Usage &def_usage, LegacyTParamCollector &collector,
                        const BindingsBuilder::FunctionFacts &facts,
                        std::optional<TextRange> class_docstring) {
  // The type parameters come first, because the annotations and defaults bound below may name
  // them.
  if (def.type_params) {
    std::optional<NameId> owner;
    if (auto path = parent.owner_path(b.out_.module(), b.text(name.name))) {
      owner = b.intern(*path);
    }
    SmallSet<NameId> scoped = bind_type_params(b.signature_context_, def.type_params.get(), owner);
    collector.has_scoped_tparams = !scoped.empty();
  }
  auto bind_annotation_expr = [&](py::Expr &annotation) {
    // The collector gathers legacy type variables from one annotation after another. The marker
    // for signature annotations is put back to its earlier value instead of to false, so that
    // nested use keeps it.
    Usage u = Usage::static_type(true);
    const bool saved = std::exchange(b.in_signature_annotation_, true);
    b.ensure_type_impl(annotation, &collector, false, false, u, false);
    b.in_signature_annotation_ = saved;
    bind_shape_comment(b.shape_context_, annotation, annotation.range(), &collector, u);
  };
  if (py::Parameters *p = def.parameters.get()) {
    auto with_default = [&](py::ParameterWithDefault &x) {
      if (x.parameter.annotation) bind_annotation_expr(x.parameter.annotation);
      // Unlike an annotation, a default is an ordinary expression, evaluated as part of the
      // definition, so it is bound under the usage of the `def`.
      if (x.default_value) b.ensure_expr(x.default_value, def_usage);
    };
    for (auto &x : p->posonlyargs) with_default(x);
    for (auto &x : p->args) with_default(x);
    if (p->vararg && p->vararg->annotation) bind_annotation_expr(p->vararg->annotation);
    for (auto &x : p->kwonlyargs) with_default(x);
    if (p->kwarg && p->kwarg->annotation) bind_annotation_expr(p->kwarg->annotation);
  }
  BindingsBuilder::BoundReturnAnnotation return_annotation;
  if (def.returns) {
    bind_annotation_expr(def.returns);
    BindingAnnotation ann;
    ann.kind = BindingAnnotation::Kind::AnnotateExpr;
    ann.target = AnnotationTarget{name.name, AnnotationTarget::Kind::Return, false};
    ann.expr = &def.returns;
    ann.class_key = facts.class_key;
    // The key is set only for an override inside a class and is empty otherwise.
    ann.func = facts.override_key;
    Idx<KeyAnnotation> a =
        b.keys_.insert(KeyAnnotation::return_annotation(name.range), std::move(ann));
    return_annotation = std::make_pair(def.returns.range(), a);
  }
  if (b.options_.docstring_parameter_types) {
    b.bind_docstring_parameter_types(def, collector, class_docstring);
  }
  // This has to come last: only now has the collector seen every annotation, with the return
  // annotation and the types from the docstring.
  add_name_definitions(b.signature_context_, collector);
  return return_annotation;
}

// An unchecked body: only the parameters are bound (and the receiver's attributes found), and
// the function returns `Any`.
BindingsBuilder::FunctionBodyWalk bind_parameters_only(BindingsBuilder &b, py::StmtFunctionDef &def,
                                                       const BindingsBuilder::FunctionFacts &facts,
                                                       bool no_type_check) {
  BindingsBuilder::FunctionBodyWalk walk;
  // Tells `function_def` that no statement of the body was visited; it then drops the shape
  // definition that depends on the body.
  walk.body_walked = false;
  const bool in_class = facts.class_key.has_value();
  b.mark_as_returns_any(facts.name, facts.class_key, def.is_async);
  // The function scope is opened just so that the parameters have a scope to be bound in, and is
  // dropped without a summary. The attributes of the receiver therefore have to come from the scan
  // by syntax.
  b.push_function_scope(def.range, facts.name, in_class, def.is_async);
  b.parameters(def.parameters.get(), facts.undecorated, facts.class_key, facts.receiver_is_class,
               facts.has_receiver, facts.override_key, no_type_check);
  b.scopes_.drop();
  if (facts.has_receiver) {
    walk.self_assignments = SelfAttrNames::find(b, facts.name, def.parameters.get(), def.body);
  }
  return walk;
}

} // namespace

// A body that is checked (the function is annotated, or unannotated bodies are checked as if
// they were): its unused parameters and variables are reported and its return type analyzed.
BindingsBuilder::FunctionBodyWalk BindingsBuilder::walk_checked_function_body(
    py::StmtFunctionDef &def, const NestingContext &parent, const FunctionFacts &facts,
    const FunctionDecoratorFlags &flags, BodyKind body_kind,
    const BindingsBuilder::BoundReturnAnnotation &return_annotation, bool skip_validation,
    bool annotated) {
  FunctionBodyWalk walk;
  const IdentRef name = facts.name;
  // This is finished before the body is walked, because nested functions use the same pool for
  // their own last statements.
  Idx<Key> implicit = implicit_return(def.body.span(), name.range);
  FunctionScopeSummary summary = function_body_scope(facts, def.body, parent, false);
  walk.self_assignments = std::move(summary.self_assignments);
  // A body that is checked though unannotated gets no reports on unused names, and with neither an
  // annotation nor inference its return type becomes `Any`.
  if (!annotated) {
    analyze_return_type(name, facts.class_key, def.is_async, std::move(summary.yields_and_returns),
                        return_annotation, implicit, false, skip_validation);
    return walk;
  }
  // Overloads, overrides and abstract methods often have to accept parameters that they do not
  // use, and so do stub bodies such as `...`; their parameters are not reported.
  if (!flags.is_overload && !flags.is_override && !flags.is_abstract &&
      body_kind == BodyKind::Other) {
    for (const auto &[range, n] : summary.unused_parameters) {
      errors_.add(range, ErrorKind::UnusedParameter,
                  fmt::format("Parameter `{}` is unused", text(n)));
    }
  }
  for (const auto &[range, n] : summary.unused_variables) {
    if (!silent_unused_variable(text(n))) {
      errors_.add(range, ErrorKind::UnusedVariable,
                  fmt::format("Variable `{}` is unused", text(n)));
    }
    // Names that are silent in the report are recorded here all the same.
    out_.unused_variables_.push_back(UnusedVariable{range, n});
  }
  const bool in_class = facts.class_key.has_value();
  const bool infer = infers_return_type(options_.infer_return_types, return_annotation.has_value(),
                                        def.parameters.get());
  // A method whose body only raises `NotImplementedError` stands for what its subclasses
  // return: its return type is unknown, not `Never`.
  const bool placeholder = in_class && body_kind == BodyKind::RaiseNotImplementedError;
  analyze_return_type(name, facts.class_key, def.is_async, std::move(summary.yields_and_returns),
                      return_annotation, implicit, infer && !placeholder, skip_validation);
  // A placeholder method still counts as inferred here, although the analysis above was told not
  // to infer its type.
  walk.is_return_inferred =
      infer && !return_annotation && !(text(name.name) == "__new__" && in_class);
  return walk;
}

// An unannotated `@no_type_check` body when unannotated bodies are checked: walked without
// checks, its range kept as unchecked, and the function returns `Any`.
BindingsBuilder::FunctionBodyWalk
BindingsBuilder::walk_no_type_check_body(py::StmtFunctionDef &def, const NestingContext &parent,
                                         const FunctionFacts &facts) {
  FunctionBodyWalk walk;
  if (!def.body.empty()) {
    TextRange r{def.body.front().range().start, def.body.back().range().end};
    TORVANE_CHECK(r.start <= r.end, "a body's first statement starts before its last ends");
    out_.unchecked_ranges_.push_back(r);
  }
  if (facts.has_receiver) {
    // The attributes come from the scan by syntax, not from the summary of the walk below, whose
    // own findings are left unused.
    walk.self_assignments = SelfAttrNames::find(*this, facts.name, def.parameters.get(), def.body);
  }
  // The walk hands out indices for the returns and yields it meets, so they still have to be
  // bound, though under no annotation.
  FunctionScopeSummary summary = function_body_scope(facts, def.body, parent, true);
  (void)bind_yields_and_returns(std::move(summary.yields_and_returns), {}, def.is_async);
  mark_as_returns_any(facts.name, facts.class_key, def.is_async);
  return walk;
}

// The steps of a `def`: its overload chain, shape and fixture facts, decorator facts, the
// signature in an annotation scope, the body walked as the function is checked, then the
// undecorated and decorated function bindings and the name's definition.
void BindingsBuilder::function_def(py::StmtFunctionDef &def, const NestingContext &parent) {
  // A `def` without a name has nothing to bind. Its decorators are still visited, so the names
  // used in them are bound, and no index is spent on it.
  if (def.name.id.empty()) {
    Usage none = Usage::narrowing();
    (void)ensure_and_bind_decorators(def.decorator_list, none);
    return;
  }
  IdentRef name = ident(def.name);
  Idx<Key> definition_idx = keys_.key_idx(Key::definition(name.range));
  Usage def_usage = Usage::current(definition_idx);
  FuncDefIndex def_index{next_func_def_index_++};
  // The index is promised now because parameters, annotations and the facts below refer to the
  // function before its binding exists. The promise is met near the end, as is that of the
  // decorated function, so an early return in between would leave both open.
  Idx<KeyUndecoratedFunction> undecorated_idx =
      keys_.idx_for_promise(KeyUndecoratedFunction{ShortIdentifier{name.range}});
  keys_.insert(KeyUndecoratedFunctionRange{def_index},
               BindingUndecoratedFunctionRange{ShortIdentifier{name.range}});

  // Overload chain.
  const FunctionChainLink chain = function_chain_link(name);
  const OptIdx<Key> pred_idx = chain.predecessor;
  const bool is_contiguous = chain.is_contiguous;
  const Idx<KeyDecoratedFunction> decorated_idx = chain.decorated;

  // Taken while the enclosing scope is still the current one; once the annotation scope is pushed
  // this test would no longer see the class.
  bool in_class = current().kind.is(ScopeKind::Kind::Class);
  OptIdx<KeyClass> class_key;
  std::optional<TextRange> class_docstring;
  if (in_class) {
    class_key = current().kind.cls->indices.class_idx;
    class_docstring = current().kind.cls->docstring_range;
  }
  const bool top_level = !in_class && outside_every_function(parent);
  ShapeDslFacts shape_dsl = shape_dsl_declarations(shape_context_, def, top_level);
  record_function_shapes(shape_context_, def, shape_declaration_class(*this, in_class, class_key));
  if (out_.pytest_) out_.pytest_->record_fixture(def, class_key);

  // Decorator facts.
  const FunctionDecoratorFlags flags = function_decorator_flags(def.decorator_list);
  const bool is_overload = flags.is_overload;
  // What the receiver inference of the class body needs, computed before anything is walked.
  std::optional<FunctionDecorators> decorator_shape;
  std::optional<std::optional<std::vector<NameId>>> receiver_use;
  if (receivers_.tracking()) {
    decorator_shape = receivers_.decorators_kind(def.decorator_list, is_overload);
    ClassmethodReceiverState *state = receivers_.state();
    if (state != nullptr && in_unconditional_class_body() &&
        state->candidates.contains(name.name)) {
      receiver_use = receiver_uses(keys_.table().names(), def.parameters.get(), def.body);
    }
  }
  std::string_view fname = text(name.name);
  FunctionFacts facts;
  facts.params = def.parameters.get();
  facts.range = def.range;
  facts.name = name;
  facts.class_key = class_key;
  facts.undecorated = undecorated_idx;
  if (flags.is_override && in_class) facts.override_key = undecorated_idx;
  facts.is_async = def.is_async;
  // `__new__` and `__init_subclass__` get the class as their first argument even without
  // `@classmethod`. `__new__` also keeps its receiver when it is marked as a static method, which
  // otherwise removes it.
  facts.receiver_is_class =
      in_class && (flags.is_classmethod || fname == "__init_subclass__" || fname == "__new__");
  facts.has_receiver = in_class && (!flags.is_staticmethod || fname == "__new__");
  // The decorators are bound before the annotation scope opens, so the type parameters of the
  // function are not visible in them.
  std::vector<Idx<KeyDecorator>> decorators =
      ensure_and_bind_decorators(def.decorator_list, def_usage);

  // Annotation scope.
  ScopeKind ann_kind;
  ann_kind.kind = ScopeKind::Kind::Annotation;
  ann_kind.class_scope = false;
  scopes_.push_new(std::move(ann_kind), def.range, 0);
  LegacyTParamCollector collector;
  collector.skips_classes_and_forms = true;
  const BindingsBuilder::BoundReturnAnnotation return_annotation = bind_function_signature(
      *this, def, parent, name, def_usage, collector, facts, class_docstring);
  std::vector<Idx<KeyLegacyTypeParam>> legacy_tparams = collector.lookup_keys();
  std::optional<TextRange> docstring_range;
  if (!def.body.empty() && is_docstring_stmt(def.body[0])) docstring_range = def.body[0].range();
  bool calls_super = calls_super_method(fname, def.body);
  // Tracking is off while the body is handled and goes back to its earlier value afterwards, not
  // simply to true, as this `def` may itself stand in a body where it was off.
  bool saved_tracking = receivers_.set_tracking(false);

  // Body handling.
  bool trivial = false, lone_ellipsis = false;
  BodyKind body_kind = function_body_kind(def.body, trivial, lone_ellipsis);
  if (body_kind == BodyKind::Other && is_overload) {
    errors_.add(name.range, ErrorKind::UselessOverloadBody,
                "`@overload` bodies should not contain executable logic");
  }
  bool in_type_checking = type_checking_depth_ > 0;
  // A lone `...` is never checked against the return annotation. `pass` or an empty body is let
  // off only where no implementation is expected: `def f() -> int: pass` at module level is still
  // validated, but not in a protocol or as an overload.
  bool skip_validation =
      lone_ellipsis || (trivial && (in_type_checking || in_protocol_class_body() || is_overload ||
                                    flags.is_abstract));
  // Either the return annotation or one annotated parameter is enough to make the function
  // annotated.
  bool unannotated = !return_annotation && !has_any_annotation(def.parameters.get()) &&
                     !options_.unannotated_defs_as_annotated;
  FunctionBodyWalk walk;
  // Four ways: annotated functions get the full walk; with unannotated bodies checked,
  // `@no_type_check` gets the walk without checks and the others a walk without reports on unused
  // names; in the remaining cases only the parameters are bound. Exactly one way runs, and each
  // inserts the return type of the function once.
  if (!unannotated && !flags.no_type_check) {
    walk = walk_checked_function_body(def, parent, facts, flags, body_kind, return_annotation,
                                      skip_validation, true);
  } else if (options_.check_unannotated_bodies && flags.no_type_check) {
    walk = walk_no_type_check_body(def, parent, facts);
  } else if (options_.check_unannotated_bodies) {
    walk = walk_checked_function_body(def, parent, facts, flags, body_kind, return_annotation,
                                      skip_validation, false);
  } else {
    walk = bind_parameters_only(*this, def, facts, flags.no_type_check);
  }

  receivers_.set_tracking(saved_tracking);
  // The enclosing scope becomes current again, which both the record of the receiver's attributes
  // and the binding of the name below rely on.
  scopes_.drop(); // the annotation scope

  if (walk.self_assignments) record_self_assignments(*walk.self_assignments);

  BindingUndecoratedFunction undecorated;
  undecorated.def_index = def_index;
  undecorated.def = FunctionDefData{def.parameters.get(), def.type_params.get(),   name, def.range,
                                    def.is_async,         MethodReceiverKind::None};
  undecorated.is_in_type_checking_block = in_type_checking;
  undecorated.body_kind = body_kind;
  undecorated.is_return_inferred = walk.is_return_inferred;
  undecorated.calls_super_method = calls_super;
  undecorated.class_key = class_key;
  undecorated.legacy_tparams =
      List<Idx<KeyLegacyTypeParam>>::make(keys_.arena(), std::move(legacy_tparams));
  undecorated.decorators = List<Idx<KeyDecorator>>::make(keys_.arena(), std::move(decorators));
  undecorated.parent = parent;
  // This part of the shape facts needs a visited body; without one it is dropped, and if nothing
  // else remains no facts are stored.
  if (!walk.body_walked) shape_dsl.type_shape_dsl_def.reset();
  if (!shape_dsl.empty())
    undecorated.shape_dsl = keys_.arena().make<ShapeDslFacts>(std::move(shape_dsl));
  keys_.insert_idx(undecorated_idx, std::move(undecorated));
  keys_.insert_idx(decorated_idx,
                   BindingDecoratedFunction{undecorated_idx, {}, docstring_range, is_contiguous});
  // The name enters the flow only now, after its signature and body, with the earlier definition
  // passed along as predecessor.
  definer_.bind_current_as(
      name, def_usage.current_idx(), Binding::function(decorated_idx, pred_idx, in_class),
      FlowStyle::function_def(decorated_idx, return_annotation.has_value(), is_overload));
  if (decorator_shape) {
    receivers_.record_facts(undecorated_idx, *decorator_shape, std::move(receiver_use));
  }
  // Read by `function_chain_link` at the next `def`, so it must be set after the present function
  // has looked at it.
  current().flow.last_function_def = std::make_pair(name.name, is_overload);
}

void BindingsBuilder::parameters(py::Parameters *params, Idx<KeyUndecoratedFunction> undecorated,
                                 OptIdx<KeyClass> class_key, bool receiver_is_class,
                                 bool has_receiver, OptIdx<KeyUndecoratedFunction> override_key,
                                 bool no_type_check) {
  std::optional<IdentRef> receiver;
  if (params != nullptr) {
    bool first = true;
    for (auto *l : {&params->posonlyargs, &params->args, &params->kwonlyargs}) {
      for (py::ParameterWithDefault &x : *l) {
        // Only the first named parameter can be the receiver. `*args` is never taken, so a method
        // written `def m(*args)` has no receiver name.
        if (first && has_receiver) receiver = ident(x.parameter.name);
        first = false;
        bind_function_param(
            signature_context_,
            AnnotationTarget{intern(x.parameter.name.id), AnnotationTarget::Kind::Param, false},
            x.parameter, undecorated, class_key, false, override_key, no_type_check);
      }
    }
    if (params->vararg) {
      bind_function_param(signature_context_,
                          AnnotationTarget{intern(params->vararg->name.id),
                                           AnnotationTarget::Kind::ArgsParam, false},
                          *params->vararg, undecorated, class_key, true, override_key,
                          no_type_check);
    }
    if (params->kwarg) {
      bind_function_param(signature_context_,
                          AnnotationTarget{intern(params->kwarg->name.id),
                                           AnnotationTarget::Kind::KwargsParam, false},
                          *params->kwarg, undecorated, class_key, true, override_key,
                          no_type_check);
    }
  }
  // The scope of the function has to be the current one here. For a method the receiver is stored
  // even when none was found, and then it is empty.
  if (current().kind.is(ScopeKind::Kind::Method)) {
    ScopeMethod &m = *current().kind.method;
    m.self_name = receiver;
    m.receiver_kind = receiver_is_class ? MethodSelfKind::Class : MethodSelfKind::Instance;
  }
}

FunctionScopeSummary BindingsBuilder::function_body_scope(const FunctionFacts &f,
                                                          py::NodeList<py::Stmt> &body,
                                                          const NestingContext &parent,
                                                          bool no_type_check) {
  push_function_scope(f.range, f.name, f.class_key.has_value(), f.is_async);
  parameters(f.params, f.undecorated, f.class_key, f.receiver_is_class, f.has_receiver,
             f.override_key, no_type_check);
  // Remembers which names were merged before the scan, so that the loop below records only those
  // the scan turned into merged ones. For `def f(x): x = 1` that is `x`, whose parameter is then
  // put at the start of the merge.
  SmallSet<NameId> merged_before_scan;
  for (const auto &[n, st] : current().stat.map()) {
    if (st.style.kind == StaticStyle::Kind::Anywhere) merged_before_scan.insert(n);
  }
  definer_.init_static_scope(body.span(), /*free_names=*/true);
  // The parameters were bound before the scan found that the body assigns some of them again:
  // the merge of all their definitions, which nested functions read, starts with the parameter.
  for (const auto &[n, entry] : current().flow.info) {
    const StaticInfo *st = current().stat.get(n);
    if (st != nullptr && st->style.kind == StaticStyle::Kind::Anywhere && entry.value &&
        !merged_before_scan.contains(n)) {
      keys_.table().record_bind_in_anywhere(n, st->range, *entry.value);
    }
  }

  // Captured names: seed the new flow with what the body reads from enclosing scopes.
  std::vector<NameId> candidates;
  for (NameId n : current().free_names) {
    // A name the body defines itself is local, so nothing is captured for it.
    if (!current().stat.contains(n)) candidates.push_back(n);
  }
  for (NameId n : candidates) {
    NameReadInfo info = definer_.look_up_name_for_read(n, 0);
    if (info.kind == NameReadInfo::Kind::NotFound) continue;
    OptIdx<Key> captured_value, captured_narrow;
    // Starts at the scope just outside the function: with 4 scopes the function is at 3 and the
    // search visits 2, 1 and 0. Class scopes are passed over, as Python does not let a function
    // body read the names of an enclosing class directly.
    for (size_t i = scopes_.depth() - 1; i-- > 0;) {
      const Scope &s = scopes_.at(i);
      if (s.kind.is(ScopeKind::Kind::Class)) continue;
      const FlowInfo *fl = s.flow.info.get(n);
      const StaticInfo *st = s.stat.get(n);
      if (fl != nullptr) {
        // A value seen now may be used in the body only if the name has no later definition, as
        // the function can run after that one. If its last definition starts before the `def`, the
        // value holds. From a module only the narrowing is taken, not the value.
        if (st == nullptr || st->last_range.start < f.range.start) {
          if (!s.kind.is(ScopeKind::Kind::Module)) captured_value = fl->value;
          if (fl->narrow) captured_narrow = fl->idx();
        }
        break;
      }
      // The scope defines the name but its flow does not hold it yet. It still hides outer scopes,
      // so the search stops with nothing captured.
      if (st != nullptr) break;
    }
    // The start value is never used: one of the cases below replaces it, as names that were not
    // found have been skipped above.
    Idx<Key> idx = Idx<Key>::new_(1);
    FlowStyle style = FlowStyle::other();
    if (captured_value) {
      idx = *captured_value;
    } else {
      switch (info.kind) {
      case NameReadInfo::Kind::Flow:
        idx = info.idx;
        break;
      case NameReadInfo::Kind::Anywhere:
      case NameReadInfo::Kind::AnnotationScopeKey:
        idx = keys_.key_idx(*info.key);
        break;
      case NameReadInfo::Kind::ImplicitBuiltin:
        idx = keys_.key_idx(Key::import(n, TextRange{0, 0}));
        definer_.insert_implicit_builtin_binding(idx, *info.builtin_module, n);
        break;
      case NameReadInfo::Kind::NotFound:
        break;
      }
    }
    if (info.kind == NameReadInfo::Kind::ImplicitBuiltin) {
      style = FlowStyle::import_from(keys_.arena().make<ModuleName>(*info.builtin_module), n);
    } else if (auto s = scopes_.flow_style_for_name(n); s && !s->is_uninitialized_like()) {
      style = *s;
    }
    (void)scopes_.define_in_current_flow(n, idx, style);
    if (captured_narrow) {
      Idx<Key> at = *captured_narrow;
      bool is_narrow = false;
      // Looks for what the captured index finally stands for, through forwards and through joins
      // that only narrow a base. A forward to such a join whose base is a narrowing takes three
      // steps. The limit ends the walk should the links form a circle; the name then counts as not
      // narrowed, as it does when an index has no binding yet.
      for (int step = 0; step < 100; ++step) {
        const Binding *b = keys_.binding_at(at);
        if (b == nullptr) break;
        if (b->kind() == BindingKind::Forward || b->kind() == BindingKind::PromoteForward ||
            b->kind() == BindingKind::ForwardToFirstUse) {
          at = b->key_idx();
          continue;
        }
        if (b->kind() == BindingKind::Phi && b->phi_join() == JoinStyleKind::NarrowOf &&
            b->phi_join_base()) {
          at = *b->phi_join_base();
          continue;
        }
        is_narrow = b->kind() == BindingKind::Narrow;
        break;
      }
      // The captured index itself is used, not the one the walk ended at, so joins on the way are
      // kept.
      if (is_narrow) scopes_.narrow_in_current_flow(n, *captured_narrow);
    }
  }

  // Implicit `__class__` of a method.
  if (f.class_key) {
    // Asked for every method: the text is interned once, and the module's table then answers
    // from its memo of recent names.
    static const py::Name class_name("__class__");
    NameId cls_name = intern(class_name);
    // A parameter or local variable of that name takes precedence. Otherwise the name is defined
    // at an empty range at the start of the function and forwards to the object of the nearest
    // enclosing class. This precedes the walk of the body, so reads there find it.
    if (!current().stat.contains(cls_name)) {
      TextRange at{f.range.start, f.range.start};
      scopes_.add_to_current_static(IdentRef{cls_name, at}, StaticStyle::single_def({}));
      for (size_t i = scopes_.depth(); i-- > 0;) {
        const Scope &s = scopes_.at(i);
        if (!s.kind.is(ScopeKind::Kind::Class)) continue;
        Idx<Key> k = keys_.key_idx(Key::definition(at));
        keys_.insert_idx(k, Binding::forward(s.kind.cls->indices.class_object_idx));
        (void)definer_.bind_name(cls_name, k, FlowStyle::other());
        break;
      }
    }
  }

  NestingContext inner = NestingContext::function(ShortIdentifier{f.name.range}, parent);
  stmts(body, inner);
  return pop_function_scope();
}

// ---- Returns and yields

BindingsBuilder::ReturnIndices
BindingsBuilder::bind_yields_and_returns(YieldsAndReturns yr, OptIdx<KeyAnnotation> annotation,
                                         bool is_async) {
  ReturnIndices out;
  // Unreachable returns and yields are bound too, as their indices are already in use. A return
  // carries the fact as a flag and keeps the annotation; a yield changes its kind and goes without
  // one.
  for (auto &[k, stmt, unreachable] : yr.returns) {
    auto *data = keys_.box<ReturnExplicit>(
        ReturnExplicit{annotation, stmt->value ? &stmt->value : nullptr, yr.is_generator, is_async,
                       stmt->range, unreachable});
    keys_.insert_idx(k, Binding::boxed(BindingKind::ReturnExplicit, data));
    out.returns.push_back(k);
  }
  for (auto &[k, e, unreachable] : yr.yields) {
    BindingYield y;
    y.kind = unreachable ? BindingYield::Kind::Unreachable : BindingYield::Kind::Yield;
    if (!unreachable) y.annotation = annotation;
    y.expr = e;
    keys_.insert_idx(k, std::move(y));
    out.yields.push_back(k);
  }
  for (auto &[k, e, unreachable] : yr.yield_froms) {
    BindingYieldFrom y;
    y.kind = unreachable ? BindingYieldFrom::Kind::Unreachable : BindingYieldFrom::Kind::YieldFrom;
    if (!unreachable) {
      y.annotation = annotation;
      y.is_async = is_async ? IsAsync::Async : IsAsync::Sync;
    }
    y.expr = e;
    keys_.insert_idx(k, std::move(y));
    out.yield_froms.push_back(k);
  }
  return out;
}

void BindingsBuilder::analyze_return_type(
    IdentRef name, OptIdx<KeyClass> class_key, bool is_async, YieldsAndReturns yr,
    std::optional<std::pair<TextRange, Idx<KeyAnnotation>>> annotation, Idx<Key> implicit,
    bool infer, bool skip_validation) {
  OptIdx<KeyClass> dunder_new_self;
  if (text(name.name) == "__new__" && !annotation) dunder_new_self = class_key;
  // Copied first, because `yr` is moved from in the next call.
  bool is_generator = yr.is_generator;
  ReturnIndices idx = bind_yields_and_returns(
      std::move(yr),
      annotation ? OptIdx<KeyAnnotation>(annotation->second) : OptIdx<KeyAnnotation>(), is_async);
  ReturnTypeKind kind;
  if (annotation) {
    // The check on running off the end is keyed by the range of the annotation and is left out for
    // stub bodies.
    if (!skip_validation) {
      auto *data = keys_.box<ValidateImplicitReturnData>(ValidateImplicitReturnData{
          annotation->second, implicit, is_async, is_generator, !idx.returns.empty()});
      keys_.insert(KeyExpect{KeyExpectKind::ValidateImplicitReturn, annotation->first},
                   BindingExpect(BindingExpectKind::ValidateImplicitReturn, data));
    }
    // An annotation takes precedence over `infer`, which matters only without one. The lists of
    // returns and yields are passed on for inference alone; in the other two cases their bindings
    // exist but the return type does not refer to them.
    kind.kind = ReturnTypeKind::Kind::ShouldTrustAnnotation;
    kind.annotation = annotation->second;
    kind.range = annotation->first;
    kind.is_generator = is_generator;
  } else if (infer) {
    kind.kind = ReturnTypeKind::Kind::ShouldInferType;
    kind.returns = keys_.list(std::move(idx.returns));
    kind.implicit_return = implicit;
    kind.yields = keys_.list(std::move(idx.yields));
    kind.yield_froms = keys_.list(std::move(idx.yield_froms));
    kind.is_generator = is_generator;
  } else {
    kind.kind = ReturnTypeKind::Kind::ShouldReturnAny;
    kind.is_generator = is_generator;
  }
  auto *rt = keys_.box<ReturnType>(ReturnType{kind, is_async, dunder_new_self});
  // `mark_as_returns_any` uses the same key, so a function has to go through just one of the two.
  keys_.insert(Key::range_key(KeyKind::ReturnType, name.range),
               Binding::boxed(BindingKind::ReturnType, rt));
}

Idx<Key> BindingsBuilder::implicit_return(std::span<const py::Stmt> body, TextRange name_range) {
  ReturnImplicit ri;
  if (!body.empty() && (body.back().is<py::StmtReturn>() || body.back().is<py::StmtRaise>())) {
    // Most bodies: one path, with no end on it, whatever the statements before the last do
    // (one that never completes ends the body the same way); they need no scan.
    ri.last_exprs = keys_.list(std::vector<List<LastPath>>(1));
  } else {
    bool flag = false;
    std::optional<LastPathFormula> formula = function_last_expressions(body, flag);
    // Without a formula `last_exprs` keeps its default, which is different from a list with one
    // empty path: the first says that the end can be reached, the second that it cannot.
    if (formula && formula->count != 0) ri.last_exprs = last_paths(*formula);
  }
  auto *data = keys_.box<ReturnImplicit>(std::move(ri));
  return keys_.insert(Key::range_key(KeyKind::ReturnImplicit, name_range),
                      Binding::boxed(BindingKind::ReturnImplicit, data));
}

void BindingsBuilder::mark_as_returns_any(IdentRef name, OptIdx<KeyClass> class_key,
                                          bool is_async) {
  Key k = Key::range_key(KeyKind::ReturnType, name.range);
  // For `__new__` the class has to travel along with the return type, which a plain `Any` cannot
  // carry, so it gets a full return type binding.
  if (text(name.name) == "__new__" && class_key) {
    ReturnTypeKind kind;
    kind.kind = ReturnTypeKind::Kind::ShouldReturnAny;
    auto *rt = keys_.box<ReturnType>(ReturnType{kind, is_async, class_key});
    keys_.insert(k, Binding::boxed(BindingKind::ReturnType, rt));
  } else {
    keys_.insert(k, Binding::any(AnyStyle::Implicit));
  }
}

std::optional<LastPathFormula>
BindingsBuilder::function_last_expressions(std::span<const py::Stmt> body, bool &sys_info_flag) {
  sys_info_flag = false;
  if (body.empty()) return std::nullopt;
  // A list of one statement that cannot end a body is the common case: nothing to look at.
  if (body.size() == 1 && !LastExpressions::may_have_last_expressions(body.back().kind()))
    return std::nullopt;
  // The pool is reused from one function to the next. The formula returned holds indices into it
  // and is valid only until the next call; `implicit_return` turns it into lists at once.
  last_pool_.clear();
  LastExpressions rule(tests_, sys_info_flag, last_pool_);
  return rule.list_with_earlier_ends(body);
}

} // namespace torvane::binding
