// A context-manager generator annotated `Iterator[...]` (`AsyncIterator[...]`) gets
// `Generator[...]` (`AsyncGenerator[...]`), with the send and return types added for Python
// before 3.13 and the new name imported when no existing import can serve.

#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/ast.h"
#include "types/class.h"
#include "types/module_type.h"

#include <fmt/format.h>

#include <map>

namespace torvane::quick_fixes {

namespace {

// Every name bound anywhere in the module with the ranges where it is bound.
class BindingNames : public py::Visitor {
public:
  // Every range is kept, not just the name, because the caller needs to know whether a name is
  // bound exactly once. The transparent comparator allows lookups by `string_view`.
  std::map<std::string, std::vector<TextRange>, std::less<>> names;
  bool has_star_import = false;

  void add(std::string_view n, TextRange r) { names[std::string(n)].push_back(r); }
  void visit_stmt(const py::Stmt &s) override {
    switch (s.kind()) {
    case py::StmtKind::FunctionDef:
      add(s.as<py::StmtFunctionDef>().name.view(), s.as<py::StmtFunctionDef>().name.range);
      break;
    case py::StmtKind::ClassDef:
      add(s.as<py::StmtClassDef>().name.view(), s.as<py::StmtClassDef>().name.range);
      break;
    case py::StmtKind::Import:
      for (const py::Alias &a : s.as<py::StmtImport>().names) {
        // `import a.b` binds only `a`, while `import a.b as c` binds `c`.
        if (a.asname)
          add(a.asname->view(), a.asname->range);
        else
          add(ModuleName::from_str(a.name.view()).first_component(), a.name.range);
      }
      break;
    case py::StmtKind::ImportFrom:
      for (const py::Alias &a : s.as<py::StmtImportFrom>().names) {
        if (a.name.view() == "*")
          has_star_import = true;
        else if (a.asname)
          add(a.asname->view(), a.asname->range);
        else
          add(a.name.view(), a.name.range);
      }
      break;
    case py::StmtKind::Global:
      // A `global` or `nonlocal` declaration counts as one more binding, so a name that some
      // function may rebind is no longer seen as bound once.
      for (const auto &id : s.as<py::StmtGlobal>().names) add(id.view(), id.range);
      break;
    case py::StmtKind::Nonlocal:
      for (const auto &id : s.as<py::StmtNonlocal>().names) add(id.view(), id.range);
      break;
    default:
      break;
    }
    // Goes on into nested bodies, so bindings in inner scopes are recorded as well.
    walk_stmt(s);
  }
  void visit_parameter(const py::Parameter &p) override {
    add(p.name.view(), p.name.range);
    walk_parameter(p);
  }
  void visit_except_handler(const py::ExceptHandler &h) override {
    if (h.name) add(h.name->view(), h.name->range);
    walk_except_handler(h);
  }
  void visit_pattern(const py::Pattern &p) override {
    // Names captured by patterns are plain identifiers, not name expressions, so `visit_expr`
    // would miss them.
    if (auto *as = p.dyn<py::PatternMatchAs>(); as && as->name)
      add(as->name->view(), as->name->range);
    if (auto *st = p.dyn<py::PatternMatchStar>(); st && st->name)
      add(st->name->view(), st->name->range);
    if (auto *mm = p.dyn<py::PatternMatchMapping>(); mm && mm->rest)
      add(mm->rest->view(), mm->rest->range);
    walk_pattern(p);
  }
  void visit_type_params(const py::TypeParams &t) override {
    for (const py::TypeParam &p : t.type_params) {
      if (auto *v = p.dyn<py::TypeParamTypeVar>())
        add(v->name.view(), v->name.range);
      else if (auto *s = p.dyn<py::TypeParamParamSpec>())
        add(s->name.view(), s->name.range);
      else if (auto *tt = p.dyn<py::TypeParamTypeVarTuple>())
        add(tt->name.view(), tt->name.range);
    }
    walk_type_params(t);
  }
  void visit_expr(const py::Expr &e) override {
    // Anything but a read counts, which includes `del`.
    if (auto *n = e.dyn<py::ExprName>(); n && n->ctx != py::ExprContext::Load)
      add(n->id.view(), n->range);
    walk_expr(e);
  }
};

// Accepts both modules because either can be the source of the annotation's class.
bool is_class_named(const Type &t, std::string_view name) {
  const auto *cls = t.get_if<TypeKind::ClassDef>();
  if (!cls) return false;
  std::string_view mod = cls->qname.module_name().as_str();
  return cls->qname.id().view() == name && (mod == "typing" || mod == "collections.abc");
}

} // namespace

// Works from the diagnostic to the decorated function, checks what its return annotation resolves
// to, then gathers up to three edits: an import, the new name and the extra type arguments. Any
// shape it does not recognise gives no fix at all, even when some edits are already gathered.
std::optional<QuickFix> replace_return_code_action(Transaction &t, const Handle &handle,
                                                   const LoadedModule &m, TextRange diagnostic,
                                                   bool is_async) {
  std::string_view old_name = is_async ? "AsyncIterator" : "Iterator";
  std::string_view new_name = is_async ? "AsyncGenerator" : "Generator";
  const py::StmtFunctionDef *func = nullptr;
  for (const py::NodeRef &n : nodes_at(m.tree(), diagnostic.start)) {
    if (auto *f = n.dyn<py::StmtFunctionDef>();
        f && f->range.start <= diagnostic.start && diagnostic.end <= f->range.end) {
      func = f;
      break;
    }
  }
  if (!func) return std::nullopt;
  bool decorator_matches = false;
  for (const py::Decorator &d : func->decorator_list)
    decorator_matches |= d.range == diagnostic || d.expression.range() == diagnostic;
  // The diagnostic has to sit on one of this function's decorators, with or without the `@`, and
  // the body must be a generator of the expected kind.
  if (!decorator_matches || !Ast::body_contains_yield(func->body) || func->is_async != is_async ||
      !func->returns)
    return std::nullopt;
  const py::Expr &annotation = func->returns;
  const py::ExprSubscript *sub = annotation.dyn<py::ExprSubscript>();
  // Covers both `Iterator[int]` and a bare `Iterator`.
  const py::Expr &head = sub ? sub->value : annotation;
  // A quoted annotation is a string literal, not a name, and is declined here.
  if (!head.is<py::ExprName>() && !head.is<py::ExprAttribute>()) return std::nullopt;
  uint32_t at = head.range().start;
  // For `typing.Iterator` the start of the expression is the module `typing`, so the type is
  // looked up at the attribute instead.
  if (auto *a = head.dyn<py::ExprAttribute>()) at = a->attr.range.start;
  std::optional<Type> ty = ide::get_type_at_impl_with_options(t, handle, at, false);
  // The resolved class decides, not the spelling: `Iterator` imported under another name still
  // matches, and a local class called `Iterator` does not.
  if (!ty || !is_class_named(*ty, old_name)) return std::nullopt;

  QuickFix fix{fmt::format("Replace `{}` with `{}`", old_name, new_name), {}};
  std::optional<TextEdit> import_edit;
  // Starts with empty text covering the whole head. It is either replaced by an edit of the
  // attribute alone or filled in with the local name below.
  TextEdit name_edit{m.module, head.range(), ""};
  bool qualified = false;
  if (auto *a = head.dyn<py::ExprAttribute>()) {
    // Looks at the last character of the object, so `collections.abc.Iterator` is queried inside
    // `abc` rather than `collections`. The test against zero keeps the unsigned offset from
    // wrapping.
    std::optional<Type> obj = ide::get_type_at_impl_with_options(
        t, handle, a->value.range().end > 0 ? a->value.range().end - 1 : 0, false);
    if (obj) {
      if (const auto *mt = obj->get_if<TypeKind::Module>()) {
        std::string d = mt->display();
        if (d == "typing" || d == "collections.abc") {
          // Only the attribute changes, `typing.Iterator` to `typing.Generator`, and the module
          // prefix makes an import unnecessary.
          name_edit = TextEdit{m.module, a->attr.range, std::string(new_name)};
          qualified = true;
        }
      }
    }
  }
  if (!qualified) {
    BindingNames names;
    names.visit_body(m.body());
    // A star import may bind any name, so neither reuse nor a fresh name could be decided.
    if (names.has_star_import) return std::nullopt;
    std::optional<std::string> local;
    for (const py::Stmt &s : m.body()) {
      auto *f = s.dyn<py::StmtImportFrom>();
      // The import must end before the function starts, because an annotation is normally
      // evaluated when the `def` runs.
      if (!f || f->level != 0 || !f->module || f->range.end > func->range.start) continue;
      if (f->module->view() != "typing" && f->module->view() != "collections.abc") continue;
      for (const py::Alias &al : f->names) {
        if (al.name.view() != new_name) continue;
        std::string_view ln = al.asname ? al.asname->view() : al.name.view();
        // Inside a class, Python mangles names that start with two underscores and do not end with
        // two, so such an alias would not resolve there.
        bool priv =
            ln.substr(0, 2) == "__" && !(ln.size() >= 4 && ln.substr(ln.size() - 2) == "__");
        auto it = names.names.find(ln);
        // A single binding means the import itself is the only one; a second binding anywhere
        // could shadow it at the function.
        if (!priv && it != names.names.end() && it->second.size() == 1) local = std::string(ln);
      }
    }
    if (!local) {
      std::set<std::string, std::less<>> taken;
      for (const auto &[n, _] : names.names) taken.insert(n);
      // Picks a name that nothing in the module binds. If `Generator` is taken, the import is
      // written with `as` and the annotation uses that alias.
      local = unique_name(new_name, taken);
      std::string line = *local == new_name
                             ? fmt::format("from typing import {}\n", new_name)
                             : fmt::format("from typing import {} as {}\n", new_name, *local);
      auto [offset, text] = ide::prepare_import_insertion(m.tree(), line);
      import_edit = TextEdit{m.module, TextRange{offset, offset}, text};
    }
    name_edit.text = *local;
  }
  if (import_edit) fix.edits.push_back(*import_edit);
  fix.edits.push_back(name_edit);
  // The send and return types follow the one yield type; an index that is starred or holds
  // several arguments names no single yield type to extend, so nothing is offered.
  const py::Expr *element = nullptr;
  // A bare `Iterator` has no arguments to extend and becomes a bare `Generator`.
  if (sub) {
    if (sub->slice.is<py::ExprStarred>()) return std::nullopt;
    element = &sub->slice;
    // `Iterator[int,]` holds a tuple of one, whose only member is the yield type.
    if (auto *tup = sub->slice.dyn<py::ExprTuple>()) {
      if (tup->elts.size() != 1 || tup->elts[0].is<py::ExprStarred>()) return std::nullopt;
      element = &tup->elts[0];
    }
  }
  if (element) {
    PythonVersion v = handle.sys_info().version();
    if (v.major < 3 || (v.major == 3 && v.minor <= 12)) {
      // A parenthesised element: the new arguments go after its closing parentheses.
      std::string_view text = m.text();
      // Counts the parentheses opened between the bracket and the element. For `Iterator[(int)]`
      // this is 1, and the scan below moves the insertion point past the closing one, giving
      // `Generator[(int), None, None]`. Inserting right after `int` would put the new arguments
      // inside the parentheses.
      uint32_t opens = 0;
      for (uint32_t j = element->range().start; j > sub->value.range().end;) {
        // The index is lowered before reading, so the scan never goes back past the end of the
        // subscripted name.
        char c = text[--j];
        if (c == '(')
          ++opens;
        else if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
          break;
      }
      uint32_t insert_at = element->range().end;
      for (uint32_t j = insert_at; opens > 0 && j < sub->range.end; ++j) {
        char c = text[j];
        if (c == ')') {
          --opens;
          insert_at = j + 1;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
          break;
        }
      }
      // `Generator` takes yield, send and return types, while `AsyncGenerator` has no return type
      // and needs one argument fewer.
      fix.edits.push_back(TextEdit{m.module, TextRange{insert_at, insert_at},
                                   is_async ? ", None" : ", None, None"});
    }
  }
  return fix;
}

} // namespace torvane::quick_fixes
