#include "lib/binding/function_globals.h"

#include "lib/export/definitions.h"
#include "python_parser/visitor.h"

#include <vector>

namespace torvane::binding {

void FunctionGlobals::scan(const Static &module_names) {
  ranges_.emplace();
  // Most modules declare nothing `global`: their text says so without a walk.
  if (contents_.find("global") == std::string_view::npos) return;
  // Every function and class body, at any depth; each is a scope of its own.
  std::vector<const py::NodeList<py::Stmt> *> bodies;
  std::vector<const py::Stmt *> stack;
  for (const py::Stmt &s : body_) stack.push_back(&s);
  while (!stack.empty()) {
    const py::Stmt *s = stack.back();
    stack.pop_back();
    if (const auto *f = s->dyn<py::StmtFunctionDef>()) bodies.push_back(&f->body);
    if (const auto *c = s->dyn<py::StmtClassDef>()) bodies.push_back(&c->body);
    py::recurse_child_stmts(*s, [&](const py::Stmt &child) { stack.push_back(&child); });
  }
  for (const py::NodeList<py::Stmt> *body : bodies) {
    // The `global` statements of this body itself, not of the scopes nested in it.
    std::vector<const py::Stmt *> own;
    for (const py::Stmt &s : *body) own.push_back(&s);
    std::vector<const py::StmtGlobal *> declarations;
    while (!own.empty()) {
      const py::Stmt *s = own.back();
      own.pop_back();
      if (const auto *g = s->dyn<py::StmtGlobal>()) declarations.push_back(g);
      if (s->is<py::StmtFunctionDef>() || s->is<py::StmtClassDef>()) continue;
      py::recurse_child_stmts(*s, [&](const py::Stmt &child) { own.push_back(&child); });
    }
    if (declarations.empty()) continue;
    Definitions defs = Definitions::bound_names_of(body->span(), module_, is_init_, sys_info_);
    for (const py::StmtGlobal *g : declarations) {
      for (const py::Identifier &n : g->names) {
        const Definition *d = defs.definitions.get(n.id);
        if (d == nullptr || !d->binds_value) continue;
        NameId id = names_.intern(n.id);
        if (module_names.contains(id)) continue;
        // The first declaration in the source names the merge, whatever the walk's order.
        TextRange *at = ranges_->get_mut(id);
        if (at == nullptr) {
          ranges_->insert(id, n.range);
        } else if (n.range.start < at->start) {
          *at = n.range;
        }
      }
    }
  }
}

const TextRange *FunctionGlobals::range_of(NameId name, const Static &module_names) {
  if (!ranges_) scan(module_names);
  return ranges_->get(name);
}

void FunctionGlobals::bind_unwalked(KeyTables &keys) const {
  if (!ranges_) return;
  for (const auto &[name, range] : *ranges_) {
    std::optional<Idx<Key>> at =
        keys.table().family<Key>().index.key_to_idx(Key::anywhere(name, range));
    if (at && keys.binding_at(*at) == nullptr)
      keys.insert_idx(*at, Binding::any(AnyStyle::Implicit));
  }
}

} // namespace torvane::binding
