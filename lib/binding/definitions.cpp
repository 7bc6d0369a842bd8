/*
 * Collects every name that one list of Python statements binds, together with how, where and under
 * which conditions it is bound. Definitions::new_ hands the statements to a single-use builder
 * that walks them in order and passes each binding to add_name, where repeated bindings of a name
 * are merged into one entry. Bodies of compound statements such as loops, with and try are walked
 * as part of the same scope, while function and class bodies are not entered. Alongside the
 * definitions, the walk records names used in expressions, the contents of __all__, star imports,
 * Final names and deprecations. The check for dotted imports that share a first component needs
 * the whole walk, so it comes last.
 */
#include "lib/binding/definitions.h"

#include "lib/binding/special_export.h"
#include "python_model/ast.h"
#include "python_parser/visitor.h"
#include "types/globals.h"
#include "util/check.h"

#include <algorithm>

namespace torvane::binding {

namespace {

using K = DefinitionStyle::Kind;

DefinitionStyle style_of(K k, uint8_t sub = 0) {
  DefinitionStyle s;
  s.kind = k;
  s.sub = sub;
  return s;
}
// The symbol kind travels in sub, and replaces() compares sub numerically, so the numeric order of
// SymbolKind decides which of two local definitions is kept.
DefinitionStyle local_definition(SymbolKind kind) {
  return style_of(K::LocalDefinition, static_cast<uint8_t>(kind));
}
// Import styles are built here so that module is set. replaces() and resolve_module_entries()
// dereference it for import kinds without checking.
DefinitionStyle with_module(K k, ModuleName m) {
  DefinitionStyle s = style_of(k);
  s.module = m;
  return s;
}

// Follows the Python rule that a docstring is a bare string expression in first position. An empty
// body, or any other first statement, gives null.
const py::ExprStringLiteral *docstring_of(std::span<const py::Stmt> body) {
  if (body.empty()) return nullptr;
  const auto *e = body.front().dyn<py::StmtExpr>();
  if (e == nullptr) return nullptr;
  return e->value.dyn<py::ExprStringLiteral>();
}

bool is_all_name(const py::Expr &e) {
  const auto *n = e.dyn<py::ExprName>();
  return n != nullptr && n->id.view() == "__all__";
}

int compare_text(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Whether the new style replaces the kept one among styles of equal priority.
bool replaces(const DefinitionStyle &kept, const DefinitionStyle &next) {
  switch (next.kind) {
  // For scope declarations sub is 0 for global and 1 for nonlocal, so global wins over nonlocal
  // for the same name.
  case K::ScopeDeclaration:
  case K::LocalDefinition:
    return next.sub < kept.sub;
  // The annotation that starts earliest in the source wins, and the shorter range breaks a tie, so
  // the result does not depend on the order in which the bindings were added.
  case K::AnnotatedAssignment:
    if (next.sub != kept.sub) return next.sub < kept.sub;
    if (next.annotated_range.start != kept.annotated_range.start) {
      return next.annotated_range.start < kept.annotated_range.start;
    }
    return next.annotated_range.end < kept.annotated_range.end;
  case K::AliasedImport: {
    int c = compare_text(next.module->as_str(), kept.module->as_str());
    if (c != 0) return c < 0;
    return compare_text(next.imported_name.view(), kept.imported_name.view()) < 0;
  }
  // The module that sorts first as text wins. With "import b.x" followed by "import b.a", both
  // bind b; "b.a" sorts before "b.x", so the second style and its range replace the first.
  case K::SelfNamedImport:
  case K::FromImport:
  case K::DottedModuleImport:
    return compare_text(next.module->as_str(), kept.module->as_str()) < 0;
  case K::ModuleGlobal:
  case K::UnresolvedRelativeImport:
  case K::Deletion:
    return false;
  }
  return false;
}

// Holds the state of one walk. finish() moves the result out, so an instance serves for one
// statement list only.
class DefinitionsBuilder {
public:
  DefinitionsBuilder(ModuleName module, bool is_init, const SysInfo &sys_info)
      : module_(module), is_init_(is_init), sys_info_(sys_info) {}

  Definitions finish(std::span<const py::Stmt> stmts) {
    body(stmts);
    // Has to follow the walk, because the two import maps it joins are complete only then and
    // either import may come first in the source.
    dotted_import_rule();
    return std::move(d_);
  }

private:
  // Statements of one list, each followed by the class-range replacement.
  void body(std::span<const py::Stmt> stmts) {
    for (const py::Stmt &s : stmts) {
      // A statement that moved the mark, directly or through a nested body, widens it to its own
      // range. For a class inside an if, the inner call leaves the range of the class and the
      // outer call replaces it with that of the if, so the outermost statement wins.
      auto before = d_.last_class_or_finally_range;
      stmt(s);
      if (d_.last_class_or_finally_range != before) d_.last_class_or_finally_range = s.range();
    }
  }

  void add_name(const py::Name &name, TextRange range, const DefinitionStyle &style,
                std::span<const py::Stmt> def_body = {}) {
    // Special exports are noted only where the module being walked is the one that defines them. A
    // variable that merely shares such a name in another module is not recorded, and neither is an
    // import of it.
    if ((style.kind == K::AnnotatedAssignment || style.kind == K::LocalDefinition) &&
        !name.empty()) {
      if (auto e = special_export_new(name.view()); e && special_export_defined_in(*e, module_)) {
        d_.special_exports.insert(name, *e);
      }
    }
    add_name_with_body(name, range, style, def_body);
  }

  // Creates the entry on the first binding and merges into it on later ones. The docstring range
  // comes from the first binding alone.
  void add_name_with_body(const py::Name &name, TextRange range, const DefinitionStyle &style,
                          std::span<const py::Stmt> def_body) {
    if (name.empty()) return;
    // Done before the lookup so that a name already defined outside the branch is still marked
    // when it is bound again inside one.
    if (in_sys_info_branch_) d_.names_under_sys_info.insert(name);
    bool def_or_class = style.is_def_or_class();
    Definition *existing = d_.definitions.get_mut(name);
    if (existing == nullptr) {
      Definition def;
      def.style = style;
      def.range = range;
      def.last_range = range;
      if (const auto *doc = docstring_of(def_body)) {
        (void)doc;
        // The range covers the whole expression statement that holds the string.
        def.docstring_range = def_body.front().range();
      }
      def.only_in_main_guard = in_main_guard_;
      def.binds_value = style.binds_value();
      def.is_def_or_class = def_or_class;
      d_.definitions.insert(name, std::move(def));
      return;
    }
    Definition &e = *existing;
    // The merge keeps "only in main guard" and "is def or class" true just as long as every
    // binding agrees, while one value binding is enough for binds_value.
    e.only_in_main_guard = e.only_in_main_guard && in_main_guard_;
    e.is_def_or_class = e.is_def_or_class && def_or_class;
    e.binds_value = e.binds_value || style.binds_value();
    // Catches a global or nonlocal declaration that follows a real binding, as in "x = 1" then
    // "global x". It reads the kept style, so it must run before that style can be replaced below.
    if (style.kind == K::ScopeDeclaration && e.style.kind != K::ScopeDeclaration &&
        e.style.kind != K::Deletion) {
      e.assigned_before = true;
    }
    // A smaller Kind value has priority, which makes the order of the enumerators significant.
    // range follows the winning style and so may point at an earlier binding than last_range does.
    if (style.kind < e.style.kind || (style.kind == e.style.kind && replaces(e.style, style))) {
      e.style = style;
      e.range = range;
    }
    // Positions are compared because bindings do not always arrive in source order: a try
    // statement adds its handler names before it walks the try body.
    if (range.start > e.last_range.start) e.last_range = range;
    // Evaluated after the style is settled, since it depends on the winner. A second binding marks
    // the name as redefined unless the winning style is a scope declaration or a deletion.
    e.redefined = e.style.kind != K::ScopeDeclaration && e.style.kind != K::Deletion;
  }

  // ---- Expressions

  void named_in_expr(const py::Expr &e) {
    if (!e) return;
    switch (e.kind()) {
    case py::ExprKind::Name: {
      const auto &n = e.as<py::ExprName>();
      if (!n.id.empty()) d_.expression_names.insert(n.id);
      return;
    }
    case py::ExprKind::Named: {
      const auto &n = e.as<py::ExprNamed>();
      bind_name_targets(n.target);
      named_in_expr(n.target);
      named_in_expr(n.value);
      return;
    }
    // A lambda is a scope of its own, and a walrus inside it binds there, so nothing in it
    // concerns the current scope.
    case py::ExprKind::Lambda:
      return;
    // Comprehension variables are local to the comprehension, but a walrus inside one binds in the
    // enclosing scope. The walk therefore switches to the variant that looks for walrus targets
    // and ignores plain names.
    case py::ExprKind::ListComp:
    case py::ExprKind::SetComp:
    case py::ExprKind::DictComp:
    case py::ExprKind::Generator:
      py::recurse(e, [&](const py::Expr &child) { walrus_targets_in_expr(child); });
      return;
    case py::ExprKind::If: {
      const auto &n = e.as<py::ExprIf>();
      named_in_expr(n.test);
      conditional_branches(n, [&](const py::Expr &x) { named_in_expr(x); });
      return;
    }
    default:
      py::recurse(e, [&](const py::Expr &child) { named_in_expr(child); });
      return;
    }
  }

  // Companion of named_in_expr for use inside comprehensions. Once entered it stays in this mode
  // for nested expressions, so apart from walrus targets no names reach expression_names.
  void walrus_targets_in_expr(const py::Expr &e) {
    if (!e) return;
    switch (e.kind()) {
    case py::ExprKind::Named: {
      const auto &n = e.as<py::ExprNamed>();
      bind_name_targets(n.target);
      named_in_expr(n.target);
      walrus_targets_in_expr(n.value);
      return;
    }
    case py::ExprKind::Lambda:
      return;
    case py::ExprKind::If: {
      const auto &n = e.as<py::ExprIf>();
      walrus_targets_in_expr(n.test);
      conditional_branches(n, [&](const py::Expr &x) { walrus_targets_in_expr(x); });
      return;
    }
    default:
      py::recurse(e, [&](const py::Expr &child) { walrus_targets_in_expr(child); });
      return;
    }
  }

  // Picks the branches of a conditional expression worth walking. One branch is dropped only when
  // the test depends on the system info and evaluates to a definite answer; in every other case
  // both are walked, body first.
  template <class F> void conditional_branches(const py::ExprIf &n, F &&walk) {
    if (SysInfo::depends_on_sys_info(n.test)) {
      Answer v = sys_info_.evaluate_bool(n.test);
      if (v == true) {
        walk(n.body);
        return;
      }
      if (v == false) {
        walk(n.orelse);
        return;
      }
    }
    walk(n.body);
    walk(n.orelse);
  }

  // Only leaves that are plain names bind anything. Attribute and subscript targets change an
  // object and add no definition, though named_in_expr still sees the names inside them.
  void bind_name_targets(const py::Expr &target) {
    Ast::expr_assignment_targets(target, [&](const py::Expr &leaf) {
      if (const auto *n = leaf.dyn<py::ExprName>()) {
        add_name(n->id, n->range, local_definition(SymbolKind::Variable));
      }
    });
  }

  void expr_lvalue(const py::Expr &target) {
    bind_name_targets(target);
    named_in_expr(target);
  }

  // ---- __all__

  std::optional<DunderAllEntry> as_item(const py::Expr &e) {
    const auto *s = e.dyn<py::ExprStringLiteral>();
    if (s == nullptr) return std::nullopt;
    return DunderAllEntry{DunderAllEntry::Kind::Listed, s->range, py::Name(s->to_str()), {}};
  }

  // All or nothing: one element that cannot be read makes the whole list unreadable, so that a
  // partial list is never taken for the full one. The list [*m.__all__, "x"] gives a FromModule
  // entry for m followed by a Listed entry for x.
  std::optional<std::vector<DunderAllEntry>> as_elts_all(const py::NodeList<py::Expr> &elts) {
    std::vector<DunderAllEntry> out;
    for (const py::Expr &el : elts) {
      if (const auto *st = el.dyn<py::ExprStarred>()) {
        auto inner = as_list(st->value);
        if (!inner) return std::nullopt;
        out.insert(out.end(), inner->begin(), inner->end());
      } else {
        auto item = as_item(el);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
      }
    }
    return out;
  }

  // Reads an expression as a list of __all__ entries: a list, a tuple, a sum of readable parts, or
  // name.__all__. Anything else gives nullopt, which the callers turn into the Unanalyzable state.
  std::optional<std::vector<DunderAllEntry>> as_list(const py::Expr &e) {
    if (!e) return std::nullopt;
    if (const auto *l = e.dyn<py::ExprList>()) return as_elts_all(l->elts);
    if (const auto *t = e.dyn<py::ExprTuple>()) return as_elts_all(t->elts);
    if (const auto *b = e.dyn<py::ExprBinOp>(); b != nullptr && b->op == py::Operator::Add) {
      auto left = as_list(b->left);
      if (!left) return std::nullopt;
      auto right = as_list(b->right);
      if (!right) return std::nullopt;
      left->insert(left->end(), right->begin(), right->end());
      return left;
    }
    if (const auto *a = e.dyn<py::ExprAttribute>(); a != nullptr && a->attr.view() == "__all__") {
      if (const auto *n = a->value.dyn<py::ExprName>()) {
        DunderAllEntry entry{
            DunderAllEntry::Kind::FromModule, n->range, {}, ModuleName::from_name(n->id)};
        return std::vector<DunderAllEntry>{std::move(entry)};
      }
    }
    return std::nullopt;
  }

  // Replaces local names by the modules they were imported from, using the definitions collected
  // so far. An import further down is not yet known, and an entry without a matching definition
  // keeps its name unchanged.
  void resolve_module_entries(std::vector<DunderAllEntry> &entries) {
    for (DunderAllEntry &entry : entries) {
      if (entry.kind != DunderAllEntry::Kind::FromModule) continue;
      std::optional<py::Name> x = py::Name::find(entry.module->as_str());
      const Definition *def = x ? d_.definitions.get(*x) : nullptr;
      if (def == nullptr) continue;
      const DefinitionStyle &s = def->style;
      if (s.kind == K::AliasedImport) {
        // Tells two aliased forms apart. "import a.b as m" stores a.b both as module and as
        // imported name, so the module is used as it is. "from p import q as m" stores p and q,
        // which gives p.q.
        if (ModuleName::from_name(s.imported_name) == *s.module) {
          entry.module = *s.module;
        } else {
          entry.module = s.module->append(s.imported_name.view());
        }
      } else if (s.kind == K::FromImport || s.kind == K::SelfNamedImport) {
        entry.module = s.module->append(x->view());
      }
    }
  }

  // A plain assignment discards what was gathered before. If the value cannot be read, the list is
  // emptied and the range of the value is kept to show where the analysis stopped.
  void dunder_all_assign(const py::Expr &value) {
    if (auto entries = as_list(value)) {
      resolve_module_entries(*entries);
      d_.dunder_all = std::move(*entries);
      d_.dunder_all_state = {DunderAllState::Kind::Explicit, {}};
    } else {
      d_.dunder_all.clear();
      d_.dunder_all_state = {DunderAllState::Kind::Unanalyzable, value.range()};
    }
  }

  void dunder_all_extend(const py::Expr &value) {
    if (auto entries = as_list(value)) {
      resolve_module_entries(*entries);
      d_.dunder_all.insert(d_.dunder_all.end(), entries->begin(), entries->end());
      d_.dunder_all_state = {DunderAllState::Kind::Explicit, {}};
    } else {
      d_.dunder_all.clear();
      d_.dunder_all_state = {DunderAllState::Kind::Unanalyzable, value.range()};
    }
  }

  void dunder_all_method(const py::ExprCall &call) {
    const auto *attr = call.func.dyn<py::ExprAttribute>();
    if (attr == nullptr || !is_all_name(attr->value)) return;
    // The list methods handled here take exactly one positional argument; a call of another shape
    // leaves the state untouched.
    if (call.arguments.args.size() != 1 || !call.arguments.keywords.empty()) return;
    // Code under the main guard does not run when the module is imported, so such a call does not
    // alter the exported names.
    if (in_main_guard_) return;
    const py::Expr &x = call.arguments.args[0];
    // A method call makes the list explicit but cannot repair one that is already unanalyzable,
    // since the earlier contents remain unknown.
    if (d_.dunder_all_state.kind != DunderAllState::Kind::Unanalyzable) {
      d_.dunder_all_state = {DunderAllState::Kind::Explicit, {}};
    }
    std::string_view method = attr->attr.view();
    if (method == "extend") {
      if (auto entries = as_list(x)) {
        resolve_module_entries(*entries);
        d_.dunder_all.insert(d_.dunder_all.end(), entries->begin(), entries->end());
      } else {
        d_.dunder_all_state = {DunderAllState::Kind::Unanalyzable, x.range()};
      }
    } else if (method == "append") {
      if (auto item = as_item(x)) {
        d_.dunder_all.push_back(std::move(*item));
      } else {
        d_.dunder_all_state = {DunderAllState::Kind::Unanalyzable, x.range()};
      }
    } else if (method == "remove") {
      if (auto item = as_item(x)) {
        // The removal is appended as an entry of its own and no earlier entry is erased, because
        // the name may come from a FromModule entry whose contents are not known here. Readers
        // must apply the entries in order.
        item->kind = DunderAllEntry::Kind::Removed;
        d_.dunder_all.push_back(std::move(*item));
      }
    }
  }

  // ---- Statements

  bool is_final_annotation(const py::Expr &annotation) {
    const py::Expr *a = &annotation;
    if (const auto *sub = a->dyn<py::ExprSubscript>()) a = &sub->value;
    if (const auto *n = a->dyn<py::ExprName>()) return n->id.view() == "Final";
    if (const auto *attr = a->dyn<py::ExprAttribute>()) {
      const auto *base = attr->value.dyn<py::ExprName>();
      if (base == nullptr || attr->attr.view() != "Final") return false;
      return special_export_defined_in(SpecialExport::Final, ModuleName::from_name(base->id));
    }
    return false;
  }

  static bool is_literal_value(const py::Expr &v) {
    switch (v.kind()) {
    case py::ExprKind::StringLiteral:
    case py::ExprKind::BytesLiteral:
    case py::ExprKind::NumberLiteral:
    case py::ExprKind::BooleanLiteral:
    case py::ExprKind::NoneLiteral:
      return true;
    default:
      return false;
    }
  }

  void decorators(const py::NodeList<py::Decorator> &decs, const py::Name &name, bool is_function) {
    bool is_overload = false;
    std::optional<Deprecation> deprecation;
    for (const py::Decorator &d : decs) {
      // Decorators are evaluated in the enclosing scope, so their names and walrus targets belong
      // to it.
      named_in_expr(d.expression);
      if (const auto *n = d.expression.dyn<py::ExprName>(); n && n->id.view() == "overload") {
        is_overload = true;
      }
      // The first decorator that parses as a deprecation wins; later ones are ignored.
      if (!deprecation) deprecation = parse_deprecation(d.expression);
    }
    // A deprecation on an overload concerns that one signature, so it must not mark the function
    // name as a whole.
    if (deprecation && !(is_function && is_overload) && !name.empty()) {
      d_.deprecated.insert(name, std::move(*deprecation));
    }
  }

  void import_stmt(const py::StmtImport &s) {
    for (const py::Alias &alias : s.names) {
      std::string_view text = alias.name.view();
      ModuleName m = ModuleName::from_str(text);
      // Submodules matter only for a package's own __init__ module, where importing one also makes
      // it an attribute of the package.
      if (is_init_) note_implicit_submodule(m);
      bool dotted = text.find('.') != std::string_view::npos;
      std::string_view first = m.first_component();
      // Without an alias Python binds only the first component: "import a.b" defines a, while the
      // style keeps the full module a.b.
      if (!alias.asname) {
        // A repeated first component keeps its position and takes the later range.
        if (dotted) plain_dotted_imports_.insert(py::Name(first), alias.name.range);
        add_name(py::Name(first), alias.name.range, with_module(K::DottedModuleImport, m));
        continue;
      }
      const py::Identifier &x = *alias.asname;
      // Remembers which aliases came from a dotted path, keyed by first component. "import a.b as
      // c" adds c under a, for dotted_import_rule() to match later.
      if (dotted) {
        py::Name f(first);
        auto &list = aliased_dotted_imports_.entry(f).or_insert(std::vector<py::Name>{});
        list.push_back(x.id);
      }
      if (x.id.view() == text) {
        add_name(x.id, x.range, with_module(K::SelfNamedImport, m));
      } else {
        DefinitionStyle st = with_module(K::AliasedImport, m);
        st.imported_name = py::Name(text);
        add_name(x.id, x.range, st);
      }
    }
  }

  void import_from_stmt(const py::StmtImportFrom &s) {
    std::optional<std::string_view> suffix;
    if (s.module) suffix = s.module->view();
    std::optional<ModuleName> module =
        ModuleName::new_maybe_relative(module_, is_init_, s.level, suffix);
    if (module && is_init_) note_implicit_submodule(*module);
    for (const py::Alias &alias : s.names) {
      if (alias.name.view() == "*") {
        // A star import is keyed by its module, so one whose relative path does not resolve leaves
        // no trace.
        if (module) {
          d_.star_imports.insert(*module, alias.range);
          if (in_sys_info_branch_) d_.star_imports_under_sys_info.insert(*module);
        }
        continue;
      }
      const py::Identifier &visible = alias.asname ? *alias.asname : alias.name;
      // The name is bound even though its module could not be determined, so it still gets a
      // definition, with a style that records the failure and carries no module.
      if (!module) {
        add_name(visible.id, visible.range, style_of(K::UnresolvedRelativeImport));
        continue;
      }
      if (!alias.asname) {
        add_name(alias.name.id, alias.name.range, with_module(K::FromImport, *module));
        continue;
      }
      if (alias.asname->id == alias.name.id) {
        add_name(alias.asname->id, alias.asname->range, with_module(K::SelfNamedImport, *module));
        // Re-exporting __all__ under its own name adopts the other module's list in place of any
        // entries gathered so far.
        if (alias.name.view() == "__all__") {
          d_.dunder_all = {DunderAllEntry{DunderAllEntry::Kind::FromModule, s.range, {}, *module}};
          d_.dunder_all_state = {DunderAllState::Kind::Explicit, {}};
        }
      } else {
        DefinitionStyle st = with_module(K::AliasedImport, *module);
        st.imported_name = alias.name.id;
        add_name(alias.asname->id, alias.asname->range, st);
      }
    }
  }

  // Adds the component directly below the current module when the import lies inside it. In
  // package pkg, importing pkg.sub.x adds sub; pkg itself or other.sub adds nothing.
  void note_implicit_submodule(ModuleName imported) {
    auto own = module_.components();
    auto theirs = imported.components();
    // Besides excluding the module itself, this guarantees that the index own.size() used at the
    // end is in range.
    if (theirs.size() <= own.size()) return;
    for (size_t i = 0; i < own.size(); ++i) {
      if (own[i] != theirs[i]) return;
    }
    d_.implicitly_imported_submodules.insert(py::Name(theirs[own.size()]));
  }

  // Walks the branches that may run under the given system info, then records names from the
  // others. With a first test known to be true, its body is defined normally and the else body is
  // skipped; if that test depends on the system info, the names in the else body still land in
  // names_under_sys_info.
  void if_stmt(const py::StmtIf &s) {
    named_in_expr(s.test);
    struct Branch {
      // Null for an else clause, which has no test. The pointers refer to the syntax tree and are
      // used only within this call.
      const py::Expr *test;
      const py::NodeList<py::Stmt> *body;
      TextSize start;
    };
    std::vector<Branch> branches;
    branches.push_back({&s.test, &s.body, s.range.start});
    for (const py::ElifElseClause &c : s.elif_else_clauses) {
      branches.push_back({c.test ? &c.test : nullptr, &c.body, c.range.start});
    }
    // Start of the first branch whose test depends on the system info. That branch and all after
    // it count as dependent, since reaching a later one relies on the earlier test having failed.
    std::optional<TextSize> dependent_start;
    for (const Branch &b : branches) {
      if (b.test != nullptr && SysInfo::depends_on_sys_info(*b.test)) {
        dependent_start = b.start;
        break;
      }
    }
    std::vector<bool> walked(branches.size(), false);
    for (size_t i = 0; i < branches.size(); ++i) {
      const Branch &b = branches[i];
      Answer value;
      if (b.test != nullptr) {
        value = sys_info_.evaluate_bool(*b.test);
        // Only a definite false skips the body; an unknown answer falls through and the branch is
        // walked.
        if (value == false) continue;
      }
      // Both flags are saved and restored around the body so that nested ifs inherit them and
      // following statements do not.
      bool saved_guard = in_main_guard_;
      bool saved_sys = in_sys_info_branch_;
      in_sys_info_branch_ = saved_sys || (dependent_start && b.start >= *dependent_start);
      in_main_guard_ =
          saved_guard || (b.test != nullptr && !value.has_value() && Ast::is_main_guard(*b.test));
      body(b.body->span());
      in_main_guard_ = saved_guard;
      in_sys_info_branch_ = saved_sys;
      walked[i] = true;
      // Nothing after an else or a test known to be true can run, so the remaining branches stay
      // unwalked and are left to the loop below.
      if (b.test == nullptr || value == true) break;
    }
    if (!dependent_start) return;
    for (size_t i = 0; i < branches.size(); ++i) {
      if (walked[i] || branches[i].start < *dependent_start) continue;
      // A separate builder keeps the skipped body from touching the definitions, __all__ or class
      // range of this walk. Only its names and star imports are copied, including those it found
      // in dependent branches of its own.
      Definitions skipped =
          Definitions::new_(branches[i].body->span(), module_, is_init_, sys_info_);
      for (const auto &[name, def] : skipped.definitions) d_.names_under_sys_info.insert(name);
      for (const py::Name &n : skipped.names_under_sys_info) d_.names_under_sys_info.insert(n);
      for (const auto &[m, r] : skipped.star_imports) d_.star_imports_under_sys_info.insert(m);
      for (const ModuleName &m : skipped.star_imports_under_sys_info) {
        d_.star_imports_under_sys_info.insert(m);
      }
    }
  }

  void stmt(const py::Stmt &s) {
    switch (s.kind()) {
    case py::StmtKind::FunctionDef: {
      const auto &f = s.as<py::StmtFunctionDef>();
      decorators(f.decorator_list, f.name.id, true);
      // The body is passed only to look for a docstring. Its statements form a new scope and are
      // not walked here.
      add_name(f.name.id, f.name.range, local_definition(SymbolKind::Function), f.body.span());
      return;
    }
    case py::StmtKind::ClassDef: {
      const auto &c = s.as<py::StmtClassDef>();
      d_.last_class_or_finally_range = s.range();
      decorators(c.decorator_list, c.name.id, false);
      add_name(c.name.id, c.name.range, local_definition(SymbolKind::Class), c.body.span());
      return;
    }
    case py::StmtKind::Return:
      named_in_expr(s.as<py::StmtReturn>().value);
      return;
    case py::StmtKind::Raise: {
      const auto &r = s.as<py::StmtRaise>();
      named_in_expr(r.exc);
      named_in_expr(r.cause);
      return;
    }
    case py::StmtKind::Assert: {
      const auto &a = s.as<py::StmtAssert>();
      named_in_expr(a.test);
      named_in_expr(a.msg);
      return;
    }
    case py::StmtKind::Expr: {
      const auto &e = s.as<py::StmtExpr>();
      named_in_expr(e.value);
      if (const auto *call = e.value.dyn<py::ExprCall>()) dunder_all_method(*call);
      return;
    }
    case py::StmtKind::Delete:
      for (const py::Expr &t : s.as<py::StmtDelete>().targets) {
        named_in_expr(t);
        // A deletion is stored as a definition too, so a name that is only ever deleted still has
        // an entry. Deleting an attribute or item adds none.
        Ast::expr_assignment_targets(t, [&](const py::Expr &leaf) {
          if (const auto *n = leaf.dyn<py::ExprName>()) {
            add_name(n->id, n->range, style_of(K::Deletion));
          }
        });
      }
      return;
    case py::StmtKind::TypeAlias: {
      const auto &t = s.as<py::StmtTypeAlias>();
      if (t.name.is<py::ExprName>()) expr_lvalue(t.name);
      return;
    }
    case py::StmtKind::Assign: {
      const auto &a = s.as<py::StmtAssign>();
      named_in_expr(a.value);
      for (const py::Expr &t : a.targets) {
        bind_name_targets(t);
        named_in_expr(t);
        if (is_all_name(t) && a.value) dunder_all_assign(a.value);
      }
      return;
    }
    case py::StmtKind::AugAssign: {
      const auto &a = s.as<py::StmtAugAssign>();
      named_in_expr(a.value);
      if (is_all_name(a.target) && a.op == py::Operator::Add && a.value) {
        dunder_all_extend(a.value);
      }
      if (const auto *n = a.target.dyn<py::ExprName>()) {
        add_name(n->id, n->range, local_definition(SymbolKind::Variable));
      }
      return;
    }
    case py::StmtKind::AnnAssign: {
      const auto &a = s.as<py::StmtAnnAssign>();
      named_in_expr(a.value);
      if (a.value && is_all_name(a.target)) dunder_all_assign(a.value);
      if (const auto *n = a.target.dyn<py::ExprName>()) {
        // Sets the range that replaces() uses to choose between several annotations of one name.
        DefinitionStyle st =
            style_of(K::AnnotatedAssignment, static_cast<uint8_t>(SymbolKind::Variable));
        st.annotated_range = n->range;
        add_name(n->id, n->range, st);
        if (a.annotation && is_final_annotation(a.annotation) && !n->id.empty()) {
          FinalName f;
          // The type is known without inference if it is written in the brackets or the value is a
          // simple literal. "x: Final[int] = f()" and "x: Final = 3" qualify, "x: Final = f()"
          // does not.
          if (a.annotation.is<py::ExprSubscript>()) {
            f.statically_known = true;
          } else if (a.value && is_literal_value(a.value)) {
            f.statically_known = true;
          }
          if (a.value) {
            if (const auto *str = a.value.dyn<py::ExprStringLiteral>()) {
              f.literal_text = std::string(str->to_str());
            }
          }
          d_.final_names.insert(n->id, std::move(f));
        }
      } else {
        expr_lvalue(a.target);
      }
      return;
    }
    case py::StmtKind::For: {
      const auto &f = s.as<py::StmtFor>();
      named_in_expr(f.iter);
      expr_lvalue(f.target);
      body(f.body.span());
      body(f.orelse.span());
      return;
    }
    case py::StmtKind::While: {
      const auto &w = s.as<py::StmtWhile>();
      named_in_expr(w.test);
      body(w.body.span());
      body(w.orelse.span());
      return;
    }
    case py::StmtKind::If:
      if_stmt(s.as<py::StmtIf>());
      return;
    case py::StmtKind::With: {
      const auto &w = s.as<py::StmtWith>();
      for (const py::WithItem &item : w.items) {
        named_in_expr(item.context_expr);
        if (item.optional_vars) expr_lvalue(item.optional_vars);
      }
      body(w.body.span());
      return;
    }
    case py::StmtKind::Match: {
      const auto &m = s.as<py::StmtMatch>();
      named_in_expr(m.subject);
      for (const py::MatchCase &c : m.cases) {
        Ast::pattern_lvalue(c.pattern, [&](const py::Identifier &id) {
          add_name(id.id, id.range, local_definition(SymbolKind::Variable));
        });
        body(c.body.span());
      }
      return;
    }
    case py::StmtKind::Try: {
      const auto &t = s.as<py::StmtTry>();
      // A finally clause moves the same mark as a class definition does, and body() then widens it
      // to the outermost enclosing statement.
      if (!t.finalbody.empty()) d_.last_class_or_finally_range = s.range();
      for (const py::ExceptHandler &h : t.handlers) {
        if (h.name) add_name(h.name->id, h.name->range, local_definition(SymbolKind::Variable));
      }
      body(t.body.span());
      for (const py::ExceptHandler &h : t.handlers) body(h.body.span());
      body(t.orelse.span());
      body(t.finalbody.span());
      return;
    }
    case py::StmtKind::Global:
      for (const py::Identifier &id : s.as<py::StmtGlobal>().names) {
        add_name(id.id, id.range, style_of(K::ScopeDeclaration, 0));
      }
      return;
    case py::StmtKind::Nonlocal:
      for (const py::Identifier &id : s.as<py::StmtNonlocal>().names) {
        add_name(id.id, id.range, style_of(K::ScopeDeclaration, 1));
      }
      return;
    case py::StmtKind::Import:
      import_stmt(s.as<py::StmtImport>());
      return;
    case py::StmtKind::ImportFrom:
      import_from_stmt(s.as<py::StmtImportFrom>());
      return;
    case py::StmtKind::Pass:
    case py::StmtKind::Break:
    case py::StmtKind::Continue:
    case py::StmtKind::IpyEscapeCommand:
      return;
    }
  }

  // Joins plain and aliased dotted imports by first component. With "import a.b" and "import a.c
  // as x", x is marked as redefined and its last range moves to the plain import if that one
  // starts later. Aliases whose kept style is a scope declaration are left alone.
  void dotted_import_rule() {
    for (const auto &[first, range] : plain_dotted_imports_) {
      const std::vector<py::Name> *aliases = aliased_dotted_imports_.get(first);
      if (aliases == nullptr) continue;
      for (const py::Name &c : *aliases) {
        Definition *def = d_.definitions.get_mut(c);
        if (def == nullptr || def->style.kind == K::ScopeDeclaration) continue;
        def->redefined = true;
        if (range.start > def->last_range.start) def->last_range = range;
      }
    }
  }

  Definitions d_;
  ModuleName module_;
  bool is_init_;
  // Held by reference, so the system info must outlive the builder.
  const SysInfo &sys_info_;
  // True while walking a body under a main guard, at any depth; if_stmt() sets and restores it.
  bool in_main_guard_ = false;
  bool in_sys_info_branch_ = false;
  // First component of each unaliased dotted import, mapped to the range of the latest one.
  SmallMap<py::Name, TextRange> plain_dotted_imports_;
  SmallMap<py::Name, std::vector<py::Name>> aliased_dotted_imports_;
};

} // namespace

// Decided by kind alone. The switch lists every kind without a default, which lets the compiler
// warn when a new one is added.
bool DefinitionStyle::binds_value() const {
  switch (kind) {
  case K::AnnotatedAssignment:
  case K::LocalDefinition:
  case K::AliasedImport:
  case K::SelfNamedImport:
  case K::FromImport:
  case K::DottedModuleImport:
    return true;
  case K::ScopeDeclaration:
  case K::ModuleGlobal:
  case K::UnresolvedRelativeImport:
  case K::Deletion:
    return false;
  }
  return false;
}

bool DefinitionStyle::is_def_or_class() const {
  return kind == K::LocalDefinition && (sub == static_cast<uint8_t>(SymbolKind::Function) ||
                                        sub == static_cast<uint8_t>(SymbolKind::Class));
}

Definitions Definitions::new_(std::span<const py::Stmt> stmts, ModuleName module, bool is_init,
                              const SysInfo &sys_info) {
  return DefinitionsBuilder(module, is_init, sys_info).finish(stmts);
}

// Adds the names Python supplies to every module. A name the module defines itself keeps its own
// entry, so this has to run after the definitions are collected.
void Definitions::inject_implicit_globals() {
  auto add = [&](std::string_view name) {
    py::Name n(name);
    if (definitions.contains_key(n)) return;
    Definition def;
    def.style = style_of(K::ModuleGlobal);
    definitions.insert(n, std::move(def));
  };
  for (const ImplicitGlobal &g : IMPLICIT_GLOBALS) add(g.name);
  add("__doc__");
}

// Recognizes only the called form. A deprecation whose first argument is not a string literal is
// still reported, just without a message; nullopt means the decorator is something else.
std::optional<Deprecation> parse_deprecation(const py::Expr &decorator) {
  const auto *call = decorator.dyn<py::ExprCall>();
  if (call == nullptr) return std::nullopt;
  bool is_deprecated = false;
  if (const auto *n = call->func.dyn<py::ExprName>()) {
    is_deprecated = special_export_new(n->id.view()) == SpecialExport::Deprecated;
  } else if (const auto *a = call->func.dyn<py::ExprAttribute>()) {
    const auto *base = a->value.dyn<py::ExprName>();
    // The qualified form is matched by the text of the base name, so it must be spelled
    // warnings.deprecated or typing_extensions.deprecated.
    is_deprecated = base != nullptr && a->attr.view() == "deprecated" &&
                    (base->id.view() == "warnings" || base->id.view() == "typing_extensions");
  }
  if (!is_deprecated) return std::nullopt;
  Deprecation d;
  if (const py::Expr *first = call->arguments.find_positional(0)) {
    if (const auto *s = first->dyn<py::ExprStringLiteral>()) d.message = std::string(s->to_str());
  }
  return d;
}

} // namespace torvane::binding
