/*
 * Walks the statements of one Python body and gathers what a scope or module summary needs: the
 * names bound, the names read, star imports, `__all__`, deprecations and `Final` names.
 * `DefinitionsBuilder` does the work: `finish` drives `walk_body`, which hands statements to
 * `stmt`, and bindings end in `add_name_with_body`, where repeated bindings of a name are merged
 * by `DefinitionStyle::replaces`. Tests on the environment choose which branches are walked; names
 * in branches left out are noted apart. Bodies of functions and classes are not entered. One
 * builder serves one walk, and its rule for dotted imports must run after that walk.
 */
#include "lib/export/definitions.h"

#include "python_model/ast.h"
#include "python_model/special_imports.h"
#include "python_parser/visitor.h"
#include "util/check.h"

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include <array>

namespace torvane {

// ---------------------------------------------------------------------------------------------
// Styles

std::string_view definition_style_kind_name(DefinitionStyleKind kind) {
  switch (kind) {
  case DefinitionStyleKind::ScopeDeclaration:
    return "ScopeDeclaration";
  case DefinitionStyleKind::AnnotatedAssignment:
    return "AnnotatedAssignment";
  case DefinitionStyleKind::LocalDefinition:
    return "LocalDefinition";
  case DefinitionStyleKind::ModuleGlobal:
    return "ModuleGlobal";
  case DefinitionStyleKind::AliasedImport:
    return "AliasedImport";
  case DefinitionStyleKind::SelfNamedImport:
    return "SelfNamedImport";
  case DefinitionStyleKind::FromImport:
    return "FromImport";
  case DefinitionStyleKind::DottedModuleImport:
    return "DottedModuleImport";
  case DefinitionStyleKind::UnresolvedRelativeImport:
    return "UnresolvedRelativeImport";
  case DefinitionStyleKind::Deletion:
    return "Deletion";
  }
  TORVANE_UNREACHABLE("definition style {}", static_cast<int>(kind));
}

// This and the factories below set the kind and just the fields that belong to it; the rest keep
// their defaults. `replaces` and `debug` therefore read a field only after switching on the kind.
DefinitionStyle DefinitionStyle::scope_declaration(ScopeDeclarationKind k) {
  DefinitionStyle s;
  s.kind = DefinitionStyleKind::ScopeDeclaration;
  s.scope = k;
  return s;
}
DefinitionStyle DefinitionStyle::annotated_assignment(py::TextRange target, SymbolKind symbol) {
  DefinitionStyle s;
  s.kind = DefinitionStyleKind::AnnotatedAssignment;
  s.target_range = target;
  s.symbol = symbol;
  return s;
}
DefinitionStyle DefinitionStyle::local_definition(SymbolKind symbol) {
  DefinitionStyle s;
  s.kind = DefinitionStyleKind::LocalDefinition;
  s.symbol = symbol;
  return s;
}
DefinitionStyle DefinitionStyle::module_global() {
  DefinitionStyle s;
  s.kind = DefinitionStyleKind::ModuleGlobal;
  return s;
}
// `import a.b as x` passes module `a.b` and imported text `a.b`, while `from m import n as x`
// passes `m` and `n`. `resolve_module_entries` tells the two forms apart by comparing these
// fields, so both must be filled this way.
DefinitionStyle DefinitionStyle::aliased_import(ModuleName module, py::Name imported) {
  DefinitionStyle s;
  s.kind = DefinitionStyleKind::AliasedImport;
  s.module = module;
  s.imported = std::move(imported);
  return s;
}
// Used for both `import a as a` (module `a`) and `from m import a as a` (module `m`). The style
// does not say which it was; the builder keeps `module_self_imports_` for that.
DefinitionStyle DefinitionStyle::self_named_import(ModuleName module) {
  DefinitionStyle s;
  s.kind = DefinitionStyleKind::SelfNamedImport;
  s.module = module;
  return s;
}
DefinitionStyle DefinitionStyle::from_import(ModuleName module) {
  DefinitionStyle s;
  s.kind = DefinitionStyleKind::FromImport;
  s.module = module;
  return s;
}
// Also the style of an undotted `import os`: `import` uses it for imports without an alias.
DefinitionStyle DefinitionStyle::dotted_module_import(ModuleName module) {
  DefinitionStyle s;
  s.kind = DefinitionStyleKind::DottedModuleImport;
  s.module = module;
  return s;
}
DefinitionStyle DefinitionStyle::unresolved_relative_import() {
  DefinitionStyle s;
  s.kind = DefinitionStyleKind::UnresolvedRelativeImport;
  return s;
}
DefinitionStyle DefinitionStyle::deletion() {
  DefinitionStyle s;
  s.kind = DefinitionStyleKind::Deletion;
  return s;
}

// Tells whether a binding of this kind gives the name a value. `add_name_with_body` joins the
// answers with "or", so a name that is only deleted or declared `global` stays without a value
// until some other statement binds it.
bool DefinitionStyle::binds_value() const {
  switch (kind) {
  case DefinitionStyleKind::AnnotatedAssignment:
  case DefinitionStyleKind::LocalDefinition:
  case DefinitionStyleKind::AliasedImport:
  case DefinitionStyleKind::SelfNamedImport:
  case DefinitionStyleKind::FromImport:
  case DefinitionStyleKind::DottedModuleImport:
    return true;
  case DefinitionStyleKind::ScopeDeclaration:
  case DefinitionStyleKind::ModuleGlobal:
  case DefinitionStyleKind::UnresolvedRelativeImport:
  case DefinitionStyleKind::Deletion:
    return false;
  }
  TORVANE_UNREACHABLE("definition style {}", static_cast<int>(kind));
}

// The kind is tested first because `symbol` has a meaning only for some kinds; an annotated
// variable is never a `def` or `class` here.
bool DefinitionStyle::is_def_or_class() const {
  return kind == DefinitionStyleKind::LocalDefinition &&
         (symbol == SymbolKind::Function || symbol == SymbolKind::Class);
}

// Module names compare byte-wise, a prefix first.
static int compare_modules(ModuleName a, ModuleName b) { return a.as_str().compare(b.as_str()); }

// Decides which of two bindings of a name is kept. A lower enumerator wins, so reordering
// `DefinitionStyleKind`, `SymbolKind` or `ScopeDeclarationKind` changes which definitions survive.
// The order is strict: for equal styles the answer is false and the binding met first stays.
bool DefinitionStyle::replaces(const DefinitionStyle &kept) const {
  if (kind != kept.kind) return kind < kept.kind;
  switch (kind) {
  case DefinitionStyleKind::ScopeDeclaration:
    return scope < kept.scope;
  case DefinitionStyleKind::LocalDefinition:
    return symbol < kept.symbol;
  case DefinitionStyleKind::AnnotatedAssignment:
    // For the same symbol kind the annotation that starts earlier wins. With a kept target at
    // 10..11 and a new one at 40..41, 40 < 10 is false and the first stays, whatever order the
    // walk met them in.
    if (symbol != kept.symbol) return symbol < kept.symbol;
    if (target_range.start != kept.target_range.start) {
      return target_range.start < kept.target_range.start;
    }
    return target_range.end < kept.target_range.end;
  case DefinitionStyleKind::AliasedImport:
    // The imported name breaks ties only within one module, which keeps the choice independent of
    // the order of the statements.
    if (int c = compare_modules(module, kept.module); c != 0) return c < 0;
    return imported.view() < kept.imported.view();
  case DefinitionStyleKind::SelfNamedImport:
  case DefinitionStyleKind::FromImport:
  case DefinitionStyleKind::DottedModuleImport:
    return compare_modules(module, kept.module) < 0;
  case DefinitionStyleKind::ModuleGlobal:
  case DefinitionStyleKind::UnresolvedRelativeImport:
  case DefinitionStyleKind::Deletion:
    return false;
  }
  TORVANE_UNREACHABLE("definition style {}", static_cast<int>(kind));
}

std::string DefinitionStyle::debug() const {
  switch (kind) {
  case DefinitionStyleKind::ScopeDeclaration:
    return fmt::format("ScopeDeclaration({})", scope == ScopeDeclarationKind::GlobalStatement
                                                   ? "GlobalStatement"
                                                   : "NonlocalStatement");
  case DefinitionStyleKind::AnnotatedAssignment:
    return fmt::format("AnnotatedAssignment({}..{}, {})", target_range.start, target_range.end,
                       symbol_kind_name(symbol));
  case DefinitionStyleKind::LocalDefinition:
    return fmt::format("LocalDefinition({})", symbol_kind_name(symbol));
  case DefinitionStyleKind::AliasedImport:
    return fmt::format("AliasedImport({}, {})", module, imported.view());
  case DefinitionStyleKind::SelfNamedImport:
  case DefinitionStyleKind::FromImport:
  case DefinitionStyleKind::DottedModuleImport:
    return fmt::format("{}({})", definition_style_kind_name(kind), module);
  case DefinitionStyleKind::ModuleGlobal:
  case DefinitionStyleKind::UnresolvedRelativeImport:
  case DefinitionStyleKind::Deletion:
    return std::string(definition_style_kind_name(kind));
  }
  TORVANE_UNREACHABLE("definition style {}", static_cast<int>(kind));
}

// ---------------------------------------------------------------------------------------------
// Free helpers

static constexpr std::array<std::string_view, 12> kImplicitGlobals = {
    "__annotations__", "__builtins__", "__cached__",  "__debug__", "__dict__", "__file__",
    "__loader__",      "__name__",     "__package__", "__path__",  "__spec__", "__doc__",
};

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const std::string_view> implicit_global_names() { return kImplicitGlobals; }

std::optional<std::string_view> implicitly_imported_submodule(ModuleName own, ModuleName imported) {
  // Read off the texts: the imported name is the own one, a dot, and at least one more part.
  const std::string_view mine = own.as_str();
  std::string_view theirs = imported.as_str();
  // The length test comes first because it makes the index `mine.size()` valid. For own `a.b`, the
  // import `a.b.c.d` passes, `a.bc` fails since the character at index 3 is `c` and not a dot, and
  // `a.b` itself fails on length.
  if (theirs.size() <= mine.size() || theirs[mine.size()] != '.' || !theirs.starts_with(mine)) {
    return std::nullopt;
  }
  // Drops the own name and its dot: `a.b.c.d` becomes `c.d`, of which the next line returns `c`.
  // With no further dot, `find` gives `npos` and `substr` returns the whole rest. The result is a
  // view; the callers here intern it at once.
  theirs.remove_prefix(mine.size() + 1);
  return theirs.substr(0, theirs.find('.'));
}

// Recognises a decorator only when it is called, by bare name or as `warnings.deprecated` or
// `typing_extensions.deprecated`. The names are compared as written, without following imports. No
// value means "not a deprecation", which differs from a deprecation without a message.
std::optional<Deprecation> parse_deprecation(const py::Expr &decorator) {
  const auto *call = decorator.dyn<py::ExprCall>();
  if (call == nullptr) return std::nullopt;
  bool marker = false;
  if (const auto *name = call->func.dyn<py::ExprName>()) {
    marker = special_export_new(name->id.view()) == SpecialExport::Deprecated;
  } else if (const auto *attr = call->func.dyn<py::ExprAttribute>()) {
    const auto *base = attr->value.dyn<py::ExprName>();
    marker = base != nullptr && attr->attr.id.view() == "deprecated" &&
             (base->id.view() == "warnings" || base->id.view() == "typing_extensions");
  }
  if (!marker) return std::nullopt;
  Deprecation deprecation;
  // The message is taken only from a string literal in first position. Any other argument leaves
  // the default message, and the decorator still counts.
  if (!call->arguments.args.empty()) {
    if (const auto *text = call->arguments.args[0].dyn<py::ExprStringLiteral>()) {
      deprecation.message = std::string(text->to_str());
    }
  }
  return deprecation;
}

// The docstring statement at the front of a body, if any.
static std::optional<py::TextRange> docstring_of(const py::NodeList<py::Stmt> *body) {
  // A null body comes from bindings that have none, such as variables and imports; they get no
  // docstring.
  if (body == nullptr || body->empty()) return std::nullopt;
  const auto *first = (*body)[0].dyn<py::StmtExpr>();
  if (first == nullptr || !first->value.is<py::ExprStringLiteral>()) return std::nullopt;
  return first->range;
}

// ---------------------------------------------------------------------------------------------
// The builder

namespace {

// Holds the state of a single walk. The two flags from the constructor choose how much is
// gathered: the full summary, names only, or names only without the reads. The `in_...` flags
// describe the branch being walked and are put back by `if_chain`, so they hold for nested
// statements too.
class DefinitionsBuilder {
public:
  DefinitionsBuilder(ModuleName module_name, bool is_init, SysInfo sys_info, bool names_only,
                     bool record_reads = true)
      : module_name_(module_name), is_init_(is_init), sys_info_(sys_info), names_only_(names_only),
        record_reads_(record_reads) {}

  // Callable only on an rvalue, because `defs_` is moved out and the builder is spent. The
  // dotted-import rule runs last since the plain and the aliased import it pairs may come in
  // either order.
  Definitions finish(std::span<const py::Stmt> statements) && {
    walk_body(statements);
    apply_dotted_import_rule();
    return std::move(defs_);
  }

private:
  // ---- Names

  // Names from the tree are interned already; a text is interned once here.
  void add_name(std::string_view name, py::TextRange range, DefinitionStyle style) {
    add_name(py::Name(name), range, std::move(style));
  }
  void add_name(py::Name name, py::TextRange range, DefinitionStyle style) {
    // Only annotated and local definitions can define a special export; importing the same name
    // must not. The test needs the style before it is moved into the call below.
    if (!names_only_ &&
        (style.kind == DefinitionStyleKind::AnnotatedAssignment ||
         style.kind == DefinitionStyleKind::LocalDefinition) &&
        !name.empty()) {
      if (auto special = special_export_defined_by(name.view(), module_name_)) {
        defs_.special_exports.insert(name, *special);
      }
    }
    add_name_with_body(name, range, std::move(style), nullptr);
  }

  // The one place where definitions are created and merged. The first binding of a name fills a
  // new `Definition`; later ones fold their flags into it, and take over its style and range only
  // if they win in `replaces`.
  void add_name_with_body(py::Name name, py::TextRange range, DefinitionStyle style,
                          const py::NodeList<py::Stmt> *body) {
    // Empty names are dropped here, so callers may pass them without a test of their own.
    if (name.empty()) return;
    // Done before the lookup, so a name counts as bound under an environment test even if an
    // earlier statement outside the branch bound it too.
    if (in_sys_info_branch_ && !names_only_) defs_.names_under_sys_info.insert(name);
    Definition *existing = defs_.definitions.get_mut(name);
    if (existing == nullptr) {
      Definition d;
      d.binds_value = style.binds_value();
      d.is_def_or_class = style.is_def_or_class();
      d.style = std::move(style);
      d.range = range;
      d.last_range = range;
      // Set only when the entry is created: a second `def f` does not change the docstring range,
      // even if its style and range replace the first.
      d.docstring_range = docstring_of(body);
      d.only_in_main_guard = in_main_guard_;
      defs_.definitions.insert(name, std::move(d));
      return;
    }
    // The first two flags need every binding to agree, the third needs just one. A name bound in
    // the main guard and again outside it loses `only_in_main_guard`.
    existing->only_in_main_guard = existing->only_in_main_guard && in_main_guard_;
    existing->is_def_or_class = existing->is_def_or_class && style.is_def_or_class();
    existing->binds_value = existing->binds_value || style.binds_value();
    // Marks `x = 1` followed by `global x`. This has to look at the kept style before the block
    // below may replace it with the declaration. An earlier `del x` or a repeated declaration does
    // not count as an assignment.
    if (style.kind == DefinitionStyleKind::ScopeDeclaration &&
        existing->style.kind != DefinitionStyleKind::ScopeDeclaration &&
        existing->style.kind != DefinitionStyleKind::Deletion) {
      existing->assigned_before = true;
    }
    // Style and range change together, so `range` stays that of the binding whose style is kept.
    if (style.replaces(existing->style)) {
      existing->style = std::move(style);
      existing->range = range;
    }
    // The start is compared because the walk does not follow source order throughout: `except`
    // names and `match` captures are bound before the bodies of the statement are walked.
    if (range.start > existing->last_range.start) existing->last_range = range;
    DefinitionStyleKind kept = existing->style.kind;
    // Worked out anew at each repeated binding from the style that won, so it can go back to
    // false. `x = 1` then `x = 2` keeps a local definition and gives true; if a scope declaration
    // or a deletion is what is kept, it gives false.
    existing->redefined =
        kept != DefinitionStyleKind::ScopeDeclaration && kept != DefinitionStyleKind::Deletion;
  }

  void bind_variable(const py::ExprName &name) {
    add_name(name.id, name.range, DefinitionStyle::local_definition(SymbolKind::Variable));
  }

  // ---- Expressions

  void named_in_expr(const py::Expr &expr) { walk_expr(expr, record_reads_); }
  void walrus_targets_in_expr(const py::Expr &expr) { walk_expr(expr, /*record_names=*/false); }

  // Pre-order, left to right. `record_names` is false inside comprehensions, where only walrus
  // targets count. Recursion serves the usual shallow expression without a stack of its own;
  // past `kRecursionDepth` levels the rest of the subtree goes on an explicit stack, since a
  // chain such as `a + a + ... + a` nests as deep as it is long.
  void walk_expr(const py::Expr &root, bool record_names) { visit_expr(root, record_names, 0); }

  static constexpr uint32_t kRecursionDepth = 64;

  void visit_expr(const py::Expr &expr, bool record_names, uint32_t depth) {
    // Optional parts of a statement, such as the value of a bare `return`, arrive as an absent
    // expression; testing here spares the callers the check.
    if (!expr) return;
    // Depths 0 to 63 are recursed and the subtree met at depth 64 goes on the explicit stack. The
    // two walks must treat each kind of expression alike, or the names found would depend on how
    // deep an expression nests.
    if (depth >= kRecursionDepth) {
      walk_expr_on_stack(expr, record_names);
      return;
    }
    bool record = record_names;
    switch (expr.kind()) {
    case py::ExprKind::Name:
      record_name(expr.as<py::ExprName>(), record);
      return;
    case py::ExprKind::Named: {
      const auto &named = expr.as<py::ExprNamed>();
      // Binds the target whether or not names are being recorded. In `[y := f(x) for x in xs]` the
      // name `y` belongs to the enclosing scope and is bound here, while `x` is not.
      Ast::expr_lvalue(named.target, [&](const py::ExprName &n) { bind_variable(n); });
      visit_expr(named.target, record_reads_, depth + 1);
      visit_expr(named.value, record, depth + 1);
      return;
    }
    // A lambda's body is a scope of its own.
    case py::ExprKind::Lambda:
      // Walrus targets inside a lambda bind in the lambda's own scope, so nothing below it may be
      // visited.
      return;
    case py::ExprKind::If: {
      const auto &cond = expr.as<py::ExprIf>();
      Answer answer = if_answer(cond);
      visit_expr(cond.test, record_reads_, depth + 1);
      // An `Answer` can be true, false or undecided, hence the two `!=` tests: an undecided
      // condition walks both sides. With the test known true, the test and `body` are walked and
      // `orelse` is left out.
      if (answer != false) visit_expr(cond.body, record, depth + 1);
      if (answer != true) visit_expr(cond.orelse, record, depth + 1);
      return;
    }
    default:
      // Inside a comprehension only walrus targets count, as on the stack.
      if (py::comprehension_clauses(expr) != nullptr) record = false;
      break;
    }
    py::recurse(expr, [&](const py::Expr &child) { visit_expr(child, record, depth + 1); });
  }

  void record_name(const py::ExprName &name, bool record) {
    if (!record || name.id.empty()) return;
    // PERFORMANCE: a body reads the same few names again and again; a name met lately is in
    // the set already, which a compare tells before the set is probed.
    py::Name &recent = recent_names_[name.id.hash() % recent_names_.size()];
    // The array starts with empty names, which cannot match because empty names return above. Two
    // names sharing a slot push each other out, which costs only another probe of the set; the
    // slot is written after the insert, so a match proves that the name was recorded.
    if (recent == name.id) return;
    defs_.expression_names.insert(name.id);
    recent = name.id;
  }

  // A conditional expression decided by the environment walks only its taken side.
  Answer if_answer(const py::ExprIf &cond) const {
    // A test that does not ask about the environment stays undecided without being evaluated, so
    // both sides are walked.
    if (!SysInfo::depends_on_sys_info(cond.test)) return Answer();
    return sys_info_.evaluate_bool(cond.test);
  }

  // The same walk on an explicit stack, for what lies below the recursion's depth.
  void walk_expr_on_stack(const py::Expr &root, bool record_names) {
    // The buffers of earlier walks are taken over; a nested walk, finding them taken, starts
    // its own.
    std::vector<WalkItem> stack = std::move(walk_stack_);
    std::vector<const py::Expr *> children = std::move(walk_children_);
    stack.clear();
    stack.push_back({&root, record_names});
    auto push_children = [&](const py::Expr &expr, bool record) {
      // Children are collected in order and pushed in reverse, so that the leftmost is popped
      // first. For `f(a, b)` the stack receives `b`, `a`, `f`, and `f` comes off next, as in the
      // recursion.
      children.clear();
      py::recurse(expr, [&](const py::Expr &child) { children.push_back(&child); });
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, record});
    };
    while (!stack.empty()) {
      // Copied and not referenced: the pushes further down may reallocate the stack.
      WalkItem item = stack.back();
      stack.pop_back();
      const py::Expr &expr = *item.expr;
      if (!expr) continue;
      if (const auto *name = expr.dyn<py::ExprName>()) {
        record_name(*name, item.record_names);
        continue;
      }
      if (const auto *named = expr.dyn<py::ExprNamed>()) {
        Ast::expr_lvalue(named->target, [&](const py::ExprName &n) { bind_variable(n); });
        // The value is pushed first and the target last, so the target is popped first, in the
        // order `visit_expr` uses.
        stack.push_back({&named->value, item.record_names});
        stack.push_back({&named->target, record_reads_});
        continue;
      }
      if (expr.is<py::ExprLambda>()) continue;
      if (py::comprehension_clauses(expr) != nullptr) {
        push_children(expr, false);
        continue;
      }
      if (const auto *cond = expr.dyn<py::ExprIf>()) {
        Answer answer = if_answer(*cond);
        // Pushed in reverse order of the visit: the test is popped first, then the body, then the
        // `else` side. Undecided pushes both sides.
        if (answer != true) stack.push_back({&cond->orelse, item.record_names});
        if (answer != false) stack.push_back({&cond->body, item.record_names});
        stack.push_back({&cond->test, record_reads_});
        continue;
      }
      push_children(expr, item.record_names);
    }
    // Gives the buffers back with their capacity, so the next deep expression need not allocate
    // them again.
    walk_stack_ = std::move(stack);
    walk_children_ = std::move(children);
  }

  // Binds the names the target assigns and then walks it as an expression too. In `a[i]` as a
  // target that second step is what records `a` and `i` as read; a plain target name gets into
  // `expression_names` the same way.
  void expr_lvalue(const py::Expr &target) {
    Ast::expr_lvalue(target, [&](const py::ExprName &n) { bind_variable(n); });
    named_in_expr(target);
  }

  // ---- Statements

  // Walks a body; a statement during which the class-or-finally range changed replaces it
  // with its own range.
  void walk_body(std::span<const py::Stmt> body) {
    for (const py::Stmt &s : body) {
      // Each enclosing body widens the range by one level. A class inside a top-level `if` first
      // sets its own range; when the `if` returns, the outer loop sees the change and stores the
      // range of the whole `if`. The result is the statement of the outermost body that holds the
      // last class or `finally`.
      std::optional<py::TextRange> before = defs_.last_class_or_finally_range;
      stmt(s);
      if (defs_.last_class_or_finally_range != before) {
        defs_.last_class_or_finally_range = s.range();
      }
    }
  }

  // Walks the decorators for names and notes a deprecation under the decorated name. Must run for
  // names-only walks too, because a decorator can read names or hold a walrus.
  void decorators(const py::NodeList<py::Decorator> &list, bool overload_rule,
                  std::string_view name) {
    bool overload = false;
    std::optional<Deprecation> deprecation;
    for (const py::Decorator &d : list) {
      named_in_expr(d.expression);
      if (const auto *n = d.expression.dyn<py::ExprName>();
          n != nullptr && n->id.view() == "overload") {
        overload = true;
      }
      // The first deprecation found wins; later decorators are not parsed once one is held.
      if (!deprecation && !names_only_) deprecation = parse_deprecation(d.expression);
    }
    // With `overload_rule` set, a function that is both `@overload` and deprecated is not noted,
    // since the mark would otherwise stand for the name as a whole. For classes the rule is off
    // and `overload` changes nothing.
    if (deprecation && !(overload_rule && overload) && !name.empty()) {
      defs_.deprecated.insert(py::Name(name), std::move(*deprecation));
    }
  }

  void stmt(const py::Stmt &s) {
    switch (s.kind()) {
    case py::StmtKind::FunctionDef: {
      const auto &f = s.as<py::StmtFunctionDef>();
      // Only the decorators are walked and the name is bound. The body is passed along just for
      // its docstring; the names it binds belong to the function's own scope.
      decorators(f.decorator_list, /*overload_rule=*/true, f.name.view());
      add_name_with_body(f.name.id, f.name.range,
                         DefinitionStyle::local_definition(SymbolKind::Function), &f.body);
      if (!names_only_ && special_export_applies(f.name.view())) record_special(f.name.view());
      return;
    }
    case py::StmtKind::ClassDef: {
      const auto &c = s.as<py::StmtClassDef>();
      // Sets the range of the class, which the calling `walk_body` notices as a change and widens
      // if the class is nested in another statement. Class bodies are not walked for the enclosing
      // scope.
      defs_.last_class_or_finally_range = c.range;
      decorators(c.decorator_list, /*overload_rule=*/false, c.name.view());
      add_name_with_body(c.name.id, c.name.range,
                         DefinitionStyle::local_definition(SymbolKind::Class), &c.body);
      if (!names_only_ && special_export_applies(c.name.view())) record_special(c.name.view());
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
    case py::StmtKind::Delete:
      // The target is first recorded as read, then bound with the deletion style. `del x` on a
      // name not seen before still creates a `Definition`, one with `binds_value` false.
      for (const py::Expr &target : s.as<py::StmtDelete>().targets) {
        named_in_expr(target);
        Ast::expr_lvalue(target, [&](const py::ExprName &n) {
          add_name(n.id, n.range, DefinitionStyle::deletion());
        });
      }
      return;
    case py::StmtKind::TypeAlias: {
      const auto &t = s.as<py::StmtTypeAlias>();
      // Only the alias name is bound. The value of a `type` statement is evaluated lazily in a
      // scope of its own, so its names are not recorded as reads of this one.
      if (t.name.is<py::ExprName>()) expr_lvalue(t.name);
      return;
    }
    case py::StmtKind::Assign: {
      const auto &a = s.as<py::StmtAssign>();
      named_in_expr(a.value);
      for (const py::Expr &target : a.targets) {
        Ast::expr_lvalue(target, [&](const py::ExprName &n) { bind_variable(n); });
        named_in_expr(target);
        // Each target is tested, so a chained `names = __all__ = [...]` sets `__all__` as well.
        // The check is left out for names-only walks, which do not gather the list.
        if (!names_only_ && DunderAllEntry::is_all(target)) assign_all(a.value);
      }
      return;
    }
    case py::StmtKind::AugAssign: {
      const auto &a = s.as<py::StmtAugAssign>();
      named_in_expr(a.value);
      // Only `+=` extends the list; other augmented operators leave the gathered entries as they
      // are.
      if (!names_only_ && DunderAllEntry::is_all(a.target) && a.op == py::Operator::Add)
        extend_all(a.value);
      if (const auto *n = a.target.dyn<py::ExprName>()) bind_variable(*n);
      return;
    }
    case py::StmtKind::AnnAssign:
      ann_assign(s.as<py::StmtAnnAssign>());
      return;
    case py::StmtKind::For: {
      const auto &f = s.as<py::StmtFor>();
      named_in_expr(f.iter);
      expr_lvalue(f.target);
      walk_body(f.body.span());
      walk_body(f.orelse.span());
      return;
    }
    case py::StmtKind::While: {
      const auto &w = s.as<py::StmtWhile>();
      named_in_expr(w.test);
      walk_body(w.body.span());
      walk_body(w.orelse.span());
      return;
    }
    case py::StmtKind::If:
      if_chain(s.as<py::StmtIf>());
      return;
    case py::StmtKind::With: {
      const auto &w = s.as<py::StmtWith>();
      for (const py::WithItem &item : w.items) {
        named_in_expr(item.context_expr);
        if (item.optional_vars) expr_lvalue(item.optional_vars);
      }
      walk_body(w.body.span());
      return;
    }
    case py::StmtKind::Match: {
      const auto &m = s.as<py::StmtMatch>();
      named_in_expr(m.subject);
      // Captures of all the cases are bound before any case body is walked. A body can thus rebind
      // a name from a later pattern, and `last_range` still ends at the later position.
      for (const py::MatchCase &c : m.cases) {
        Ast::pattern_lvalue(c.pattern, [&](const py::Identifier &id) {
          add_name(id.id, id.range, DefinitionStyle::local_definition(SymbolKind::Variable));
        });
      }
      for (const py::MatchCase &c : m.cases) walk_body(c.body.span());
      return;
    }
    case py::StmtKind::Try: {
      const auto &t = s.as<py::StmtTry>();
      // Set before the inner bodies are walked. A class inside the `try` may overwrite it, but the
      // calling `walk_body` then sees a changed range and puts back that of the whole `try`.
      if (!t.finalbody.empty()) defs_.last_class_or_finally_range = t.range;
      for (const py::ExceptHandler &h : t.handlers) {
        if (h.name) {
          add_name(h.name->id, h.name->range,
                   DefinitionStyle::local_definition(SymbolKind::Variable));
        }
      }
      walk_body(t.body.span());
      for (const py::ExceptHandler &h : t.handlers) walk_body(h.body.span());
      // A body that ends by the environment's tests leaves `else` to other configurations.
      if (!sys_info_.ends_by_environment(t.body.span())) {
        walk_body(t.orelse.span());
      } else if (!names_only_) {
        // The skipped `else` binds nothing in this configuration; its names go only into the sets
        // for environment-dependent names.
        summarise_skipped(t.orelse);
      }
      walk_body(t.finalbody.span());
      return;
    }
    case py::StmtKind::Global:
      for (const py::Identifier &id : s.as<py::StmtGlobal>().names) {
        add_name(id.id, id.range,
                 DefinitionStyle::scope_declaration(ScopeDeclarationKind::GlobalStatement));
      }
      return;
    case py::StmtKind::Nonlocal:
      for (const py::Identifier &id : s.as<py::StmtNonlocal>().names) {
        add_name(id.id, id.range,
                 DefinitionStyle::scope_declaration(ScopeDeclarationKind::NonlocalStatement));
      }
      return;
    case py::StmtKind::Import:
      import(s.as<py::StmtImport>());
      return;
    case py::StmtKind::ImportFrom:
      import_from(s.as<py::StmtImportFrom>());
      return;
    case py::StmtKind::Expr: {
      const auto &e = s.as<py::StmtExpr>();
      named_in_expr(e.value);
      // A bare call may stand for an import or change `__all__`. The import check also runs for
      // names-only walks because it binds names and star imports; the `__all__` check does not.
      special_import(e.value);
      if (!names_only_) all_method_call(e.value);
      return;
    }
    case py::StmtKind::Pass:
    case py::StmtKind::Break:
    case py::StmtKind::Continue:
    case py::StmtKind::IpyEscapeCommand:
      return;
    }
    TORVANE_UNREACHABLE("statement kind {}", static_cast<int>(s.kind()));
  }

  // `def` and `class` bind through add_name_with_body, which does not look at special
  // exports; they are recorded here like any other local definition.
  bool special_export_applies(std::string_view name) const {
    return special_export_defined_by(name, module_name_).has_value();
  }
  void record_special(std::string_view name) {
    // The result is dereferenced without a test, so call this only once `special_export_applies`
    // has answered true for the name.
    defs_.special_exports.insert(py::Name(name), *special_export_new(name));
  }

  void ann_assign(const py::StmtAnnAssign &a) {
    named_in_expr(a.value);
    // `__all__: list[str] = [...]` counts as an assignment. An annotation without a value leaves
    // the list gathered so far untouched.
    if (!names_only_ && a.value && DunderAllEntry::is_all(a.target)) assign_all(a.value);
    const py::Expr *annotation = &a.annotation;
    bool subscripted = false;
    // `Final[int]` is unwrapped to `Final`, and the subscript is remembered because an explicit
    // type makes the name statically known by itself.
    if (const auto *sub = annotation->dyn<py::ExprSubscript>()) {
      annotation = &sub->value;
      subscripted = true;
    }
    bool is_final = false;
    if (const auto *n = annotation->dyn<py::ExprName>()) {
      // The bare name is accepted by its text. The dotted form needs a base that, read as a module
      // name, defines `Final`, as in `typing.Final`; imports are not followed to resolve the base.
      is_final = n->id.view() == "Final";
    } else if (const auto *attr = annotation->dyn<py::ExprAttribute>()) {
      const auto *base = attr->value.dyn<py::ExprName>();
      is_final = base != nullptr && attr->attr.id.view() == "Final" &&
                 special_export_defined_in(SpecialExport::Final, ModuleName::from_name(base->id));
    }
    const auto *name = a.target.dyn<py::ExprName>();
    // Targets such as `self.x: int = 0` bind no name here; they are handled like an ordinary
    // assignment target.
    if (name == nullptr) {
      expr_lvalue(a.target);
      return;
    }
    // An annotation without a value still creates a definition, and its style counts as binding a
    // value.
    add_name(name->id, name->range,
             DefinitionStyle::annotated_assignment(name->range, SymbolKind::Variable));
    if (!is_final || name->id.empty()) return;
    FinalName final_name;
    if (const auto *text = a.value.dyn<py::ExprStringLiteral>()) {
      final_name.literal_text = std::string(text->to_str());
    }
    bool literal_value = a.value.is<py::ExprStringLiteral>() ||
                         a.value.is<py::ExprBytesLiteral>() ||
                         a.value.is<py::ExprNumberLiteral>() ||
                         a.value.is<py::ExprBooleanLiteral>() || a.value.is<py::ExprNoneLiteral>();
    // `X: Final = 3` is known by its literal and `X: Final[int] = f()` by its subscript, while `X:
    // Final = f()` is not. `literal_text` is filled only for string literals, so the other
    // literals are known but carry no text.
    final_name.statically_known = subscripted || literal_value;
    defs_.final_names.insert(name->id, std::move(final_name));
  }

  // ---- if / elif / else

  void if_chain(const py::StmtIf &s) {
    named_in_expr(s.test);
    struct Branch {
      const py::Expr *test;
      const py::NodeList<py::Stmt> *body;
      uint32_t start;
      bool walked;
    };
    // Most chains have a branch or two: kept on the stack, since every scope's pre-scan and
    // every module summary walks each `if`.
    boost::container::small_vector<Branch, 4> branches;
    branches.push_back({&s.test, &s.body, s.range.start, false});
    for (const py::ElifElseClause &c : s.elif_else_clauses) {
      // A null test marks the `else` clause; the loop below treats it as true.
      branches.push_back({c.test ? &c.test : nullptr, &c.body, c.range.start, false});
    }
    std::optional<uint32_t> dependent_from;
    // Finds the first branch that asks about the environment. That branch and the later ones
    // depend on it, since being reached hangs on its answer. In `if a: ... elif sys.platform ==
    // "win32": ... else: ...` the first branch is independent and the other two are dependent.
    for (const Branch &b : branches) {
      if (b.test != nullptr && SysInfo::depends_on_sys_info(*b.test)) {
        dependent_from = b.start;
        break;
      }
    }
    auto dependent = [&](const Branch &b) { return dependent_from && b.start >= *dependent_from; };
    for (Branch &b : branches) {
      // A branch known false is passed over, an undecided one is walked and the chain goes on, and
      // one known true ends it. For `if sys.version_info >= (3, 9): A` / `elif x: B` / `else: C`,
      // version 3.12 walks just A. Version 3.8 passes over A, walks B because `x` is undecided,
      // and then C.
      Answer answer = true;
      if (b.test != nullptr) {
        answer = sys_info_.evaluate_bool(*b.test);
        if (answer == false) continue;
      }
      // The outer values are saved because branches nest: an `if` inside a guarded or dependent
      // branch stays guarded or dependent, and the next branch must start from the outer state
      // again.
      bool outer_sys = in_sys_info_branch_, outer_main = in_main_guard_;
      in_sys_info_branch_ = outer_sys || dependent(b);
      // Only the branch with the main-guard test itself is marked; its `else` also runs on import.
      // A test the environment has already decided is not treated as a guard.
      in_main_guard_ =
          outer_main || (b.test != nullptr && !answer.has_value() && Ast::is_main_guard(*b.test));
      walk_body(b.body->span());
      in_sys_info_branch_ = outer_sys;
      in_main_guard_ = outer_main;
      b.walked = true;
      if (answer == true) break;
    }
    for (const Branch &b : branches) {
      // Names of dependent branches that were not walked are still noted, as another configuration
      // may bind them. A branch passed over before the first environment test leaves nothing
      // behind.
      if (!b.walked && dependent(b) && !names_only_) summarise_skipped(*b.body);
    }
  }

  // Summarises the body with a builder of its own, so its definitions and `__all__` cannot leak
  // into this summary. Names and star imports that the inner walk had itself put under environment
  // tests are carried over too, which covers nested skipped branches. Both callers do this only in
  // full walks.
  void summarise_skipped(const py::NodeList<py::Stmt> &body) {
    Definitions skipped = Definitions::new_(body, module_name_, is_init_, sys_info_);
    for (const py::Name &name : skipped.definitions.keys()) defs_.names_under_sys_info.insert(name);
    for (const py::Name &name : skipped.names_under_sys_info)
      defs_.names_under_sys_info.insert(name);
    for (ModuleName m : skipped.star_imports.keys()) defs_.star_imports_under_sys_info.insert(m);
    for (ModuleName m : skipped.star_imports_under_sys_info) {
      defs_.star_imports_under_sys_info.insert(m);
    }
  }

  // ---- Imports

  void note_implicit_submodule(ModuleName imported) {
    // Only a package's own `__init__` counts. In package `pkg`, importing `pkg.sub.x` notes `sub`.
    if (!is_init_) return;
    if (auto child = implicitly_imported_submodule(module_name_, imported)) {
      defs_.implicitly_imported_submodules.insert(py::Name(*child));
    }
  }

  void import(const py::StmtImport &s) {
    for (const py::Alias &alias : s.names) {
      std::string_view text = alias.name.view();
      ModuleName module = ModuleName::from_str(text);
      note_implicit_submodule(module);
      bool dotted = text.find('.') != std::string_view::npos;
      if (!alias.asname) {
        // `import a.b.c` binds just `a`, while the style keeps the module `a.b.c` and the range
        // covers the whole dotted name.
        std::string_view first = module.first_component();
        if (dotted) plain_dotted_imports_.insert(py::Name(first), alias.name.range);
        add_name(first, alias.name.range, DefinitionStyle::dotted_module_import(module));
        continue;
      }
      std::string_view as = alias.asname->view();
      // Filed under the first component, so `import a.b as c` adds `c` to the list of `a`, where
      // `apply_dotted_import_rule` looks it up.
      if (dotted) {
        aliased_dotted_imports_.entry(py::Name(module.first_component()))
            .or_insert({})
            .push_back(py::Name(as));
      }
      // Can hold only for an undotted import, since an alias has no dots. The set entry later
      // tells `import a as a` from `from m import a as a`, whose styles have the same kind.
      if (as == text) {
        add_name(as, alias.asname->range, DefinitionStyle::self_named_import(module));
        if (!as.empty()) module_self_imports_.insert(py::Name(as));
      } else {
        add_name(as, alias.asname->range, DefinitionStyle::aliased_import(module, py::Name(text)));
      }
    }
  }

  void import_from(const py::StmtImportFrom &s) {
    std::optional<std::string_view> suffix;
    // `from . import x` has no module text and leaves the suffix empty; the dots are counted in
    // `level`.
    if (s.module) suffix = s.module->view();
    std::optional<ModuleName> module =
        ModuleName::new_maybe_relative(module_name_, is_init_, s.level, suffix);
    if (module) note_implicit_submodule(*module);
    // Notes submodules whose module part is written out, with the range of the first such import.
    // In package `pkg`, `from .sub import f` resolves to `pkg.sub` and notes `sub`; `from . import
    // sub` has no module part and is left out.
    if (module && is_init_ && s.module) {
      if (auto child = implicitly_imported_submodule(module_name_, *module)) {
        const py::Name key(*child);
        if (!defs_.from_imported_submodules.contains_key(key)) {
          defs_.from_imported_submodules.insert(key, s.module->range);
        }
      }
    }
    for (const py::Alias &alias : s.names) {
      std::string_view name = alias.name.view();
      if (name == "*") {
        // Without a resolved module there is nothing to key the star import by, so it is passed
        // over; named imports still get an unresolved style below.
        if (!module) continue;
        py::TextRange star = alias.name.range;
        defs_.star_imports.insert(*module, star);
        // A star import adds no definition, so it does not pass through `add_name_with_body` and
        // its place under an environment test is noted here.
        if (in_sys_info_branch_) defs_.star_imports_under_sys_info.insert(*module);
        continue;
      }
      const py::Identifier &visible = alias.asname ? *alias.asname : alias.name;
      if (!module) {
        add_name(visible.id, visible.range, DefinitionStyle::unresolved_relative_import());
        continue;
      }
      if (!alias.asname) {
        add_name(alias.name.id, alias.name.range, DefinitionStyle::from_import(*module));
        continue;
      }
      if (alias.asname->view() == name) {
        add_name(alias.asname->id, alias.asname->range,
                 DefinitionStyle::self_named_import(*module));
        // `from m import __all__ as __all__` replaces the entries gathered so far by a single one
        // that refers to the list of `m`.
        if (name == "__all__") {
          defs_.dunder_all.clear();
          defs_.dunder_all.push_back(DunderAllEntry::from_module(s.range, *module));
          defs_.dunder_all_state = DunderAllState{DunderAllStateKind::Explicit, {}};
        }
        continue;
      }
      add_name(alias.asname->id, alias.asname->range,
               DefinitionStyle::aliased_import(*module, alias.name.id));
    }
  }

  // A loader call standing for an import: `import_thrift("a/b.thrift", ...)`.
  void special_import(const py::Expr &value) {
    const auto *call = value.dyn<py::ExprCall>();
    if (call == nullptr) return;
    const auto *callee = call->func.dyn<py::ExprName>();
    if (callee == nullptr || !is_special_import_function(callee->id.view())) return;
    const py::Arguments &args = call->arguments;
    // The call counts only with positional arguments and a string literal in first place; any
    // other shape is left as a plain call and binds nothing.
    if (!args.keywords.empty() || args.args.empty()) return;
    const auto *path = args.args[0].dyn<py::ExprStringLiteral>();
    if (path == nullptr) return;
    ModuleName module = special_import_module(path->to_str());
    SpecialImportForm form = special_import_form(args.args.span());
    // The form decides what is bound: listed names become from-imports of the module, an alias
    // becomes one name placed at the callee's range, and a whole-module load is treated as a star
    // import.
    switch (form.kind) {
    case SpecialImportFormKind::NameList:
      for (const SpecialImportName &n : form.names) {
        add_name(n.name, n.range, DefinitionStyle::from_import(module));
      }
      return;
    case SpecialImportFormKind::AliasName:
      add_name(form.alias, callee->range, DefinitionStyle::from_import(module));
      return;
    case SpecialImportFormKind::WholeModule:
      defs_.star_imports.insert(module, callee->range);
      return;
    }
  }

  // ---- __all__

  // `FromModule` entries name a module by a local name; resolve them through the imports
  // known at this point of the walk.
  void resolve_module_entries(std::vector<DunderAllEntry> &entries) {
    for (DunderAllEntry &entry : entries) {
      if (entry.kind != DunderAllEntryKind::FromModule) continue;
      std::string_view local = entry.module.as_str();
      const Definition *d = defs_.definitions.get(py::Name(local));
      // A name with no definition yet keeps its text as the module name. The same goes for the
      // styles not handled below: after `import a`, the entry for `a.__all__` already names `a`.
      if (d == nullptr) continue;
      const DefinitionStyle &style = d->style;
      if (style.kind == DefinitionStyleKind::AliasedImport) {
        // `import a.b as X` names a.b; `from m import n as X` names m.n.
        entry.module = ModuleName::from_str(style.imported.view()) == style.module
                           ? style.module
                           : style.module.append(style.imported.view());
      } else if (style.kind == DefinitionStyleKind::SelfNamedImport) {
        // `import a as a` names the module itself; `from m import a as a` names m.a.
        entry.module =
            module_self_imports_.contains(py::Name(local)) && style.module.as_str() == local
                ? style.module
                : style.module.append(local);
      } else if (style.kind == DefinitionStyleKind::FromImport) {
        // After `from m import sub`, an entry for `sub.__all__` becomes `m.sub`.
        entry.module = style.module.append(local);
      }
    }
  }

  void assign_all(const py::Expr &value) {
    auto entries = DunderAllEntry::as_list(value);
    // A value that cannot be read as a list drops the earlier entries and keeps its range in the
    // state, since a partial list would pass for the whole.
    if (!entries) {
      defs_.dunder_all.clear();
      defs_.dunder_all_state = DunderAllState{DunderAllStateKind::Unanalyzable, value.range()};
      return;
    }
    // Resolved before being stored, so only the new entries are looked up, against the imports met
    // so far.
    resolve_module_entries(*entries);
    defs_.dunder_all = std::move(*entries);
    defs_.dunder_all_state = DunderAllState{DunderAllStateKind::Explicit, {}};
  }

  void extend_all(const py::Expr &value) {
    auto entries = DunderAllEntry::as_list(value);
    if (!entries) {
      defs_.dunder_all.clear();
      defs_.dunder_all_state = DunderAllState{DunderAllStateKind::Unanalyzable, value.range()};
      return;
    }
    resolve_module_entries(*entries);
    // Appended in source order after the existing entries; a removal entry among them has to be
    // applied at its place in the sequence.
    for (DunderAllEntry &entry : *entries) defs_.dunder_all.push_back(std::move(entry));
    defs_.dunder_all_state = DunderAllState{DunderAllStateKind::Explicit, {}};
  }

  // `__all__.extend(...)`, `.append(...)`, `.remove(...)`.
  void all_method_call(const py::Expr &value) {
    const auto *call = value.dyn<py::ExprCall>();
    // Calls under the main guard do not run when the module is imported, so they do not alter what
    // it exports.
    if (call == nullptr || in_main_guard_) return;
    const auto *method = call->func.dyn<py::ExprAttribute>();
    if (method == nullptr || !DunderAllEntry::is_all(method->value)) return;
    const py::Arguments &args = call->arguments;
    if (args.args.size() != 1 || !args.keywords.empty()) return;
    const py::Expr &arg = args.args[0];
    // A method call on the list makes it explicit, but cannot repair one already found
    // unanalyzable.
    if (defs_.dunder_all_state.kind != DunderAllStateKind::Unanalyzable) {
      defs_.dunder_all_state = DunderAllState{DunderAllStateKind::Explicit, {}};
    }
    std::string_view name = method->attr.view();
    if (name == "extend") {
      auto entries = DunderAllEntry::as_list(arg);
      if (!entries) {
        defs_.dunder_all_state = DunderAllState{DunderAllStateKind::Unanalyzable, arg.range()};
        return;
      }
      resolve_module_entries(*entries);
      for (DunderAllEntry &entry : *entries) defs_.dunder_all.push_back(std::move(entry));
    } else if (name == "append") {
      auto item = DunderAllEntry::as_item(arg);
      if (!item) {
        defs_.dunder_all_state = DunderAllState{DunderAllStateKind::Unanalyzable, arg.range()};
        return;
      }
      defs_.dunder_all.push_back(std::move(*item));
    } else if (name == "remove") {
      if (auto item = DunderAllEntry::as_item(arg)) {
        // The removal is stored as an entry and nothing is erased: a `FromModule` entry before it
        // may supply the name, and the names of that module are not known during this walk.
        defs_.dunder_all.push_back(DunderAllEntry::removed(item->range, std::move(item->name)));
      }
    }
  }

  // ---- After the walk

  void apply_dotted_import_rule() {
    // Pairs plain and aliased dotted imports that share a first component. With `import a.b` and
    // `import a.c as x`, both filed under `a`, the definition of `x` is marked redefined, and its
    // last range moves to `a.b` if that comes later. The definition of `a` is left alone.
    for (const auto &[first, range] : plain_dotted_imports_) {
      const std::vector<py::Name> *aliases = aliased_dotted_imports_.get(first);
      if (aliases == nullptr) continue;
      for (const py::Name &alias : *aliases) {
        Definition *d = defs_.definitions.get_mut(alias);
        // A name kept as `global` or `nonlocal` is exempt, as it is in the `redefined` rule of
        // `add_name_with_body`.
        if (d == nullptr || d->style.kind == DefinitionStyleKind::ScopeDeclaration) continue;
        d->redefined = true;
        if (range.start > d->last_range.start) d->last_range = range;
      }
    }
  }

  struct WalkItem {
    // Points into the syntax tree, which must outlive the walk.
    const py::Expr *expr;
    bool record_names;
  };

  Definitions defs_;
  // Names recorded in `expression_names` lately, by their hash.
  std::array<py::Name, 16> recent_names_{};
  // Kept between expression walks for their room.
  std::vector<WalkItem> walk_stack_;
  std::vector<const py::Expr *> walk_children_;
  ModuleName module_name_;
  bool is_init_;
  SysInfo sys_info_;
  // Only what a scope pre-scan reads: definitions, expression names, star imports, `Final`
  // names and the last class-or-finally range.
  bool names_only_ = false;
  // Whether the names the expressions read go into `expression_names`.
  bool record_reads_ = true;
  // Written only by `if_chain`. It clears nothing on its own: `add_name_with_body` folds it into
  // `only_in_main_guard`, and `all_method_call` ignores calls while it is set.
  bool in_main_guard_ = false;
  bool in_sys_info_branch_ = false;
  // First component of `import a.b` (no alias) to the range of the dotted name.
  SmallMap<py::Name, py::TextRange> plain_dotted_imports_;
  // First component of `import a.b as c` to its alias names, in order.
  SmallMap<py::Name, std::vector<py::Name>> aliased_dotted_imports_;
  // Names bound by `import X as X`, so that `X.__all__` names the module X itself.
  SmallSet<py::Name> module_self_imports_;
};

} // namespace

Definitions Definitions::new_(const py::NodeList<py::Stmt> &statements, ModuleName module_name,
                              bool is_init, SysInfo sys_info) {
  return new_(statements.span(), module_name, is_init, sys_info);
}

Definitions Definitions::new_(std::span<const py::Stmt> statements, ModuleName module_name,
                              bool is_init, SysInfo sys_info) {
  return DefinitionsBuilder(module_name, is_init, sys_info, false).finish(statements);
}

// Runs the same walk with the summary-only parts turned off, such as `__all__`, deprecations and
// special exports; bindings are merged by the same rules as in `new_`.
Definitions Definitions::names_of(std::span<const py::Stmt> statements, ModuleName module_name,
                                  bool is_init, SysInfo sys_info) {
  return DefinitionsBuilder(module_name, is_init, sys_info, true).finish(statements);
}

// As `names_of`, but reads are not recorded. Expressions are still walked, because a walrus inside
// them binds a name.
Definitions Definitions::bound_names_of(std::span<const py::Stmt> statements,
                                        ModuleName module_name, bool is_init, SysInfo sys_info) {
  return DefinitionsBuilder(module_name, is_init, sys_info, true, false).finish(statements);
}

void Definitions::inject_implicit_globals() {
  // Interned once per process: every module and every top-level scope asks for them.
  static const std::array<py::Name, kImplicitGlobals.size()> names = [] {
    std::array<py::Name, kImplicitGlobals.size()> out;
    for (size_t i = 0; i < kImplicitGlobals.size(); ++i) out[i] = py::Name(kImplicitGlobals[i]);
    return out;
  }();
  for (py::Name name : names) {
    // The module's own binding wins: after `__doc__ = "x"` its definition is kept. This also makes
    // a second call harmless, so call it after the walk and not before.
    if (definitions.contains_key(name)) continue;
    Definition d;
    d.style = DefinitionStyle::module_global();
    // Implicit globals stand nowhere in the source, so their ranges are left empty.
    d.range = py::TextRange{};
    d.last_range = py::TextRange{};
    definitions.insert(name, std::move(d));
  }
}

} // namespace torvane
