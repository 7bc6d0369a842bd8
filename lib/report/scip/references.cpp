/*
 * Walks statements and expressions recursively, asks the lookup for the definition behind each use
 * it meets, and queues an occurrence when the indexer has a symbol for that definition. The walk
 * over statements and the pass over type comments are separate entries that append to one list, so
 * the list is to be taken after both. Two pieces of state follow the recursion: a flag that makes
 * string literals be read as types, and a stack holding the parameters of the enclosing lambdas.
 * Occurrences come out in visiting order, which is not strictly the order of their ranges.
 */
#include "lib/report/scip/references.h"

#include "python_model/ast.h"
#include "python_model/type_comment.h"
#include "python_parser/visitor.h"
#include "util/check.h"

namespace torvane::report::scip {

namespace {

// Restores the annotation flag when an annotation's visit ends.
class AnnotationScope {
public:
  // Saves the old value instead of assuming false, so a scope opened inside another would leave
  // the outer one on.
  explicit AnnotationScope(bool &flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~AnnotationScope() { flag_ = saved_; }
  AnnotationScope(const AnnotationScope &) = delete;
  AnnotationScope &operator=(const AnnotationScope &) = delete;

private:
  bool &flag_;
  bool saved_;
};

} // namespace

// The indexer, `sites` and `seen` are kept as pointers and must outlive this object; the handle
// and the module are held by value.
References::References(Indexer &indexer, const Handle &handle, const Module &module,
                       const Definitions &sites, Indexer::Seen &seen)
    : indexer_(&indexer), handle_(handle), module_(module), sites_(&sites), seen_(&seen),
      lookup_(indexer.transaction(), handle, &indexer.trees()) {}

// A null item or a definition without a symbol drops the occurrence, so callers can pass a failed
// lookup straight on.
void References::push(py::TextRange range, const DefinitionItem *item, int32_t roles) {
  if (!item) return;
  std::optional<SiteSymbol> symbol = indexer_->resolve(handle_, *item, *seen_);
  if (!symbol) return;
  occurrences_.push_back(PendingOccurrence{{}, std::move(*symbol), range, roles});
}

// The flag covers the whole subtree, so the string inside `list["Item"]` is read as a type too.
void References::visit_annotation(const py::Expr &e) {
  if (!e) return;
  AnnotationScope scope(in_annotation_);
  visit_expr(e);
}

// Comments are not in the tree that visit_stmt walks, so they come from the module's comment list.
// For `items = []  # type: list[Item]` the use of `Item` is reported at columns 25 to 29 of its
// line.
void References::visit_type_comments() {
  for (const auto &[line, comment] : module_.ignore().comments()) {
    std::optional<py::TextRange> text = type_comment_text(module_.contents(), comment.range);
    if (!text) continue;
    for_each_type_comment_expression(module_.contents(), *text,
                                     [&](const py::Expr &e) { visit_annotation(e); });
  }
}

void References::visit_name(const py::ExprName &n) {
  // The collector makes no site for `_`, so reading it is not reported either.
  if (n.ctx == py::ExprContext::Store || n.id.view() == "_" || n.id.empty()) return;
  // `del x` counts as a write.
  const int32_t roles = n.ctx == py::ExprContext::Del ? kRoleWriteAccess : kRoleReadAccess;
  std::vector<DefinitionItem> items = lookup_.name_use(n.range);
  // One use gives at most one occurrence: the first definition wins when there are several. Once
  // the lookup finds something, the lambda search below is not tried, even if push drops the item.
  if (!items.empty()) {
    push(n.range, &items.front(), roles);
    return;
  }
  // Innermost lambda first, so that in `lambda x: lambda x: x` the last `x` means the inner
  // parameter.
  for (auto it = lambda_parameters_.rbegin(); it != lambda_parameters_.rend(); ++it) {
    for (const auto &[name, range] : *it) {
      if (name != n.id.view()) continue;
      // The parameter's own range is the key of its site. In `f = lambda a, b: [c for c in a]` the
      // final `a` finds the site of the first parameter and takes over its symbol, local 0.
      auto site = sites_->find(range_key(range));
      if (site != sites_->end() && !site->second.symbol.is_global()) {
        occurrences_.push_back(PendingOccurrence{{}, site->second.symbol, n.range, roles});
      }
      // The name belongs to this lambda even without a usable site, so an outer parameter of the
      // same name must not be tried.
      return;
    }
  }
}

void References::visit_keyword(const py::Keyword &k) {
  // `**mapping` has no argument name; its value is still visited below.
  if (k.arg) {
    // Only the parameter the keyword binds: a definition under another name (the callee
    // itself, when no parameter is found) is no target of the keyword.
    std::optional<DefinitionItem> item = lookup_.keyword_argument(k.arg->range.start);
    // With `def f(): ...` and the call `f(zz=1)`, an item whose text is `f` differs from `zz` and
    // is cleared.
    if (item && item->module.code_at(item->range) != k.arg->view()) item.reset();
    push(k.arg->range, item ? &*item : nullptr, kRoleNone);
  }
  visit_expr(k.value);
}

void References::visit_expr(const py::Expr &e) {
  if (!e) return;
  switch (e.kind()) {
  case py::ExprKind::Name:
    visit_name(e.as<py::ExprName>());
    return;
  case py::ExprKind::Attribute: {
    const auto &a = e.as<py::ExprAttribute>();
    visit_expr(a.value);
    // The collector has already recorded this attribute, as it does for `self.a = y` in a method;
    // a reference here would be a second occurrence at the same range.
    if (sites_->count(range_key(a.attr.range))) return;
    std::vector<DefinitionItem> items = lookup_.attribute(a.value.range(), a.attr.view());
    // Unlike stored names, a stored attribute without a site is reported, as a write: `q` in `x.q
    // = 1` when `x` is an ordinary parameter.
    const int32_t roles = a.ctx == py::ExprContext::Load ? kRoleReadAccess : kRoleWriteAccess;
    push(a.attr.range, items.empty() ? nullptr : &items.front(), roles);
    return;
  }
  case py::ExprKind::StringLiteral: {
    // Outside annotations a string is plain data.
    if (!in_annotation_) return;
    py::ExpressionParseResult parsed =
        Ast::parse_type_literal(e.as<py::ExprStringLiteral>(), module_.contents());
    // Text that does not parse as an expression yields nothing. The flag is still on here, so a
    // string within the string is read the same way.
    if (parsed.ok()) visit_expr(parsed.value().expr);
    return;
  }
  case py::ExprKind::Lambda: {
    const auto &l = e.as<py::ExprLambda>();
    std::vector<std::pair<std::string_view, py::TextRange>> params;
    if (l.parameters) {
      const py::Parameters &p = *l.parameters;
      // Defaults belong to the enclosing scope, so they are visited before this lambda's
      // parameters are pushed: in `lambda a: lambda a=a: a` the default is the outer `a`, the body
      // the inner one.
      for (const auto &x : p.posonlyargs) visit_expr(x.default_value);
      for (const auto &x : p.args) visit_expr(x.default_value);
      for (const auto &x : p.kwonlyargs) visit_expr(x.default_value);
      auto add = [&](const py::Parameter &x) { params.emplace_back(x.name.view(), x.name.range); };
      for (const auto &x : p.posonlyargs) add(x.parameter);
      for (const auto &x : p.args) add(x.parameter);
      if (p.vararg) add(*p.vararg);
      for (const auto &x : p.kwonlyargs) add(x.parameter);
      if (p.kwarg) add(*p.kwarg);
    }
    // Pushed even when there are no parameters, to match the pop after the body.
    lambda_parameters_.push_back(std::move(params));
    visit_expr(l.body);
    lambda_parameters_.pop_back();
    return;
  }
  case py::ExprKind::Call: {
    const auto &c = e.as<py::ExprCall>();
    visit_expr(c.func);
    // Source order matters because positional and keyword arguments can mix, as in `f(k=1,
    // *rest)`.
    for (const py::NodeRef &arg : py::arguments_source_order(c.arguments)) {
      if (const auto *k = arg.dyn<py::Keyword>()) {
        visit_keyword(*k);
        continue;
      }
      // visit_expr needs the py::Expr, so the positional argument is found again by comparing raw
      // nodes.
      for (const py::Expr &x : c.arguments.args) {
        if (x.raw() == arg.raw()) visit_expr(x);
      }
    }
    return;
  }
  default:
    py::recurse(e, [&](const py::Expr &child) { visit_expr(child); });
    return;
  }
}

// Names that a pattern captures are plain identifiers in Python's tree; the uses are expressions
// such as the class in `case Point(x=0)`.
void References::visit_pattern(const py::Pattern &p) {
  py::recurse_pattern_exprs(p, [&](const py::Expr &e) { visit_expr(e); });
}

void References::visit_import(const py::StmtImport &s) {
  for (const py::Alias &alias : s.names) {
    // The dotted name is looked up as a whole, so `import a.b as c` gives one occurrence over
    // `a.b` and one over `c`, both with the same module's symbol.
    std::optional<DefinitionItem> item =
        lookup_.imported_module(ModuleName::from_str(alias.name.view()));
    const DefinitionItem *p = item ? &*item : nullptr;
    if (alias.asname) push(alias.asname->range, p, kRoleImport);
    push(alias.name.range, p, kRoleImport);
  }
}

void References::visit_import_from(const py::StmtImportFrom &s) {
  // `from . import x` has no module text, so just its names are reported.
  if (s.module) {
    std::optional<ModuleName> name = ModuleName::new_maybe_relative(
        module_.name(), module_.path().is_init(), s.level, s.module->view());
    std::optional<DefinitionItem> item;
    if (name) item = lookup_.imported_module(*name);
    TORVANE_CHECK(s.module->range.start >= s.level, "an import's dots precede its module name");
    // Takes the dots into the range: in `from ..pkg import x` the name starts at column 7 with
    // level 2, so the range starts at column 5. The check above keeps the subtraction from going
    // below zero.
    py::TextRange range{s.module->range.start - s.level, s.module->range.end};
    push(range, item ? &*item : nullptr, kRoleImport);
  }
  for (const py::Alias &alias : s.names) {
    if (alias.name.view() == "*") continue;
    const py::Identifier &bound = alias.asname ? *alias.asname : alias.name;
    // The lookup asks at the name the import binds, `S` in `Shape as S`, while the occurrence
    // covers the whole alias.
    std::vector<DefinitionItem> items = lookup_.definition_at(bound.range);
    push(alias.range, items.empty() ? nullptr : &items.front(), kRoleImport);
  }
}

// Statements with nested bodies, annotations or type parameters need a case of their own that
// returns; the rest break out to the expression walk at the end, which does not enter bodies.
void References::visit_stmt(const py::Stmt &s) {
  switch (s.kind()) {
  case py::StmtKind::Import:
    visit_import(s.as<py::StmtImport>());
    return;
  case py::StmtKind::ImportFrom:
    visit_import_from(s.as<py::StmtImportFrom>());
    return;
  case py::StmtKind::FunctionDef: {
    const auto &f = s.as<py::StmtFunctionDef>();
    for (const py::Decorator &d : f.decorator_list) visit_expr(d.expression);
    if (f.type_params) {
      for (const py::TypeParam &p : f.type_params->type_params) {
        py::dispatch_type_param(p, [&](const auto &node) {
          // Checked at compile time for the concrete parameter type, since not every kind of type
          // parameter has a bound.
          if constexpr (requires { node.bound; }) visit_expr(node.bound);
          visit_expr(node.default_value);
        });
      }
    }
    if (f.parameters) {
      const py::Parameters &p = *f.parameters;
      // The annotation is visited with the flag on and the default with it off, so in `x: "A" =
      // "B"` just `"A"` is read as a type. `*args` and `**kwargs` cannot have defaults and pass
      // null.
      auto one = [&](const py::Parameter &x, const py::Expr *def) {
        visit_annotation(x.annotation);
        if (def) visit_expr(*def);
      };
      for (const auto &x : p.posonlyargs) one(x.parameter, &x.default_value);
      for (const auto &x : p.args) one(x.parameter, &x.default_value);
      if (p.vararg) one(*p.vararg, nullptr);
      for (const auto &x : p.kwonlyargs) one(x.parameter, &x.default_value);
      if (p.kwarg) one(*p.kwarg, nullptr);
    }
    visit_annotation(f.returns);
    visit_body(f.body);
    return;
  }
  case py::StmtKind::ClassDef: {
    const auto &c = s.as<py::StmtClassDef>();
    for (const py::Decorator &d : c.decorator_list) visit_expr(d.expression);
    if (c.type_params) {
      for (const py::TypeParam &p : c.type_params->type_params) {
        py::dispatch_type_param(p, [&](const auto &node) {
          if constexpr (requires { node.bound; }) visit_expr(node.bound);
          visit_expr(node.default_value);
        });
      }
    }
    if (c.arguments) {
      for (const py::NodeRef &arg : py::arguments_source_order(*c.arguments)) {
        // In `class C(Base, metaclass=M)` this visits `M` even if `metaclass` itself resolves to
        // nothing.
        if (const auto *k = arg.dyn<py::Keyword>()) {
          visit_keyword(*k);
          continue;
        }
        for (const py::Expr &x : c.arguments->args) {
          if (x.raw() == arg.raw()) visit_expr(x);
        }
      }
    }
    visit_body(c.body);
    return;
  }
  // Kept apart from plain assignments so that the annotation alone gets the flag.
  case py::StmtKind::AnnAssign: {
    const auto &a = s.as<py::StmtAnnAssign>();
    visit_expr(a.target);
    visit_annotation(a.annotation);
    visit_expr(a.value);
    return;
  }
  case py::StmtKind::Match: {
    const auto &m = s.as<py::StmtMatch>();
    visit_expr(m.subject);
    for (const py::MatchCase &c : m.cases) {
      visit_pattern(c.pattern);
      visit_expr(c.guard);
      visit_body(c.body);
    }
    return;
  }
  case py::StmtKind::Try: {
    const auto &t = s.as<py::StmtTry>();
    visit_body(t.body);
    for (const py::ExceptHandler &h : t.handlers) {
      // Null for a bare `except:`, which visit_expr ignores.
      visit_expr(h.type);
      visit_body(h.body);
    }
    visit_body(t.orelse);
    visit_body(t.finalbody);
    return;
  }
  case py::StmtKind::For: {
    const auto &f = s.as<py::StmtFor>();
    // Plain loop names are stores and are skipped, but a target such as `a[i]` still reads `a` and
    // `i`.
    visit_expr(f.target);
    visit_expr(f.iter);
    visit_body(f.body);
    visit_body(f.orelse);
    return;
  }
  case py::StmtKind::With: {
    const auto &w = s.as<py::StmtWith>();
    for (const py::WithItem &item : w.items) {
      visit_expr(item.context_expr);
      visit_expr(item.optional_vars);
    }
    visit_body(w.body);
    return;
  }
  case py::StmtKind::While: {
    const auto &w = s.as<py::StmtWhile>();
    visit_expr(w.test);
    visit_body(w.body);
    visit_body(w.orelse);
    return;
  }
  case py::StmtKind::If: {
    const auto &i = s.as<py::StmtIf>();
    visit_expr(i.test);
    visit_body(i.body);
    for (const py::ElifElseClause &c : i.elif_else_clauses) {
      // An `else` shares this list with the `elif` clauses and has no test.
      visit_expr(c.test);
      visit_body(c.body);
    }
    return;
  }
  case py::StmtKind::TypeAlias: {
    const auto &t = s.as<py::StmtTypeAlias>();
    visit_expr(t.name);
    if (t.type_params) {
      for (const py::TypeParam &p : t.type_params->type_params) {
        py::dispatch_type_param(p, [&](const auto &node) {
          if constexpr (requires { node.bound; }) visit_expr(node.bound);
          visit_expr(node.default_value);
        });
      }
    }
    visit_expr(t.value);
    return;
  }
  case py::StmtKind::Return:
  case py::StmtKind::Delete:
  case py::StmtKind::Assign:
  case py::StmtKind::AugAssign:
  case py::StmtKind::Raise:
  case py::StmtKind::Assert:
  case py::StmtKind::Expr:
  // The names after `global` and `nonlocal` are identifiers, not expressions, so the walk below
  // finds nothing in them; the collector records a site for `global x` itself.
  case py::StmtKind::Global:
  case py::StmtKind::Nonlocal:
  case py::StmtKind::Pass:
  case py::StmtKind::Break:
  case py::StmtKind::Continue:
  case py::StmtKind::IpyEscapeCommand:
    break;
  }
  // The statements above hold only expressions, in source order, and no nested statements.
  py::recurse_exprs(s, [&](const py::Expr &e) { visit_expr(e); });
}

} // namespace torvane::report::scip
