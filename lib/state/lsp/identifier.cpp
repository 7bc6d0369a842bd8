// The identifier at a position and its syntactic context: what every navigation question
// starts from. The covering nodes (innermost first) decide: a name expression is an `Expr`
// whatever encloses it; any other identifier is classified by its parent (and, for import
// aliases and keyword arguments, the nodes above that).

#include "lib/binding/bindings.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/internal/queries.h"
#include "python_model/ast.h"
#include "types/module_type.h"

namespace torvane::ide {

namespace {

// Copies the characters out of the syntax tree, so the string stays valid after the tree is
// released.
std::string text_of(const py::Identifier &id) { return std::string(id.view()); }

// The leftmost plain name of a chain of attribute accesses.
const py::ExprName *leftmost_name(const py::Expr &object) {
  // For the object `a.b` the loop steps down to `a` and returns it. For `f().b` it stops at the
  // call, the final cast fails and the result is null.
  const py::Expr *e = &object;
  while (const auto *attr = e->dyn<py::ExprAttribute>()) e = &attr->value;
  return e->dyn<py::ExprName>();
}

} // namespace

// Classifies a called expression by its outermost node. For `a.b.f(x=1)` the name is `f`, its
// range covers just `f`, and the object range covers `a.b`. A plain `f(x=1)` has no object, so
// object_range keeps its default.
CalleeKind internal::callee_kind_of(const py::Expr &func) {
  CalleeKind callee;
  if (const auto *name = func.dyn<py::ExprName>()) {
    callee.kind = CalleeKind::Kind::Name;
    callee.name = std::string(name->id.view());
    callee.name_range = name->range;
  } else if (const auto *attr = func.dyn<py::ExprAttribute>()) {
    callee.kind = CalleeKind::Kind::Attribute;
    callee.name = text_of(attr->attr);
    callee.name_range = attr->attr.range;
    callee.object_range = attr->value.range();
  } else {
    // A callee such as `fs[0](x=1)` has no single name to look up. The name and both ranges keep
    // their defaults, so the kind has to be tested before they are read.
    callee.kind = CalleeKind::Kind::Other;
  }
  return callee;
}

namespace {

// Starts a result whose context holds nothing but its kind; the caller then fills in the fields
// that belong to that kind.
IdentifierWithContext with(const py::Identifier &id, IdentifierContext::Kind kind) {
  IdentifierWithContext out{text_of(id), id.range, {}};
  out.context.kind = kind;
  return out;
}

} // namespace

// Tests the first statement alone, so a string after any other statement does not count. The range
// is that of the whole expression statement, not of the literal inside it.
std::optional<TextRange> body_docstring_range(const py::NodeList<py::Stmt> &body) {
  if (body.empty()) return std::nullopt;
  const auto *stmt = body[0].dyn<py::StmtExpr>();
  if (stmt == nullptr || !stmt->value.is<py::ExprStringLiteral>()) return std::nullopt;
  return stmt->range;
}

std::vector<py::NodeRef> covering_nodes(const py::ModModule &module, uint32_t offset) {
  return Ast::locate_node(module, offset);
}

// Reads the nodes by position: the name at index 0, its parent at 1, then the enclosing nodes. A
// new branch that looks further out must check the size first. An empty result is not final,
// because identifier_at then tries type comments.
std::optional<IdentifierWithContext>
identifier_from_covering_nodes(const std::vector<py::NodeRef> &nodes) {
  using K = IdentifierContext::Kind;
  if (nodes.empty()) return std::nullopt;
  if (const auto *name = nodes[0].dyn<py::ExprName>()) {
    IdentifierWithContext out{std::string(name->id.view()), name->range, {}};
    out.context.kind = K::Expr;
    // Kept because classify_surface picks a definition key for a store and a bound-name key
    // otherwise.
    out.context.expr_context = name->ctx;
    return out;
  }
  const auto *id = nodes[0].dyn<py::Identifier>();
  if (id == nullptr || nodes.size() < 2) return std::nullopt;
  const py::NodeRef parent = nodes[1];
  if (const auto *def = parent.dyn<py::StmtFunctionDef>()) {
    // The class must enclose the `def` directly. A `def` under an `if` in a class body has the
    // `if` at index 2 and is classified as a plain function.
    const bool method = nodes.size() > 2 && nodes[2].is<py::StmtClassDef>();
    IdentifierWithContext out = with(*id, method ? K::MethodDef : K::FunctionDef);
    out.context.docstring_range = body_docstring_range(def->body);
    return out;
  }
  if (const auto *cls = parent.dyn<py::StmtClassDef>()) {
    IdentifierWithContext out = with(*id, K::ClassDef);
    out.context.docstring_range = body_docstring_range(cls->body);
    return out;
  }
  // The identifier sits directly under the statement when it is the module part; imported names
  // have an alias in between and are handled further down. `from ..a.b import c` gives module
  // `a.b` with dots 2.
  if (const auto *from = parent.dyn<py::StmtImportFrom>()) {
    IdentifierWithContext out = with(*id, K::ImportedModule);
    out.context.module = from->module ? text_of(*from->module) : std::string();
    out.context.dots = from->level;
    return out;
  }
  if (parent.is<py::StmtGlobal>() || parent.is<py::StmtNonlocal>()) {
    return with(*id, K::MutableCapture);
  }
  if (const auto *attr = parent.dyn<py::ExprAttribute>()) {
    IdentifierWithContext out = with(*id, K::Attribute);
    out.context.expr_context = attr->ctx;
    // With the position on `c` in `a.b.c`, the object range covers `a.b`, the attribute range
    // covers `a.b.c` and the base name is `a`. A chain that starts at a call or a subscript has no
    // base name.
    out.context.object_range = attr->value.range();
    out.context.attribute_range = attr->range;
    if (const py::ExprName *base = leftmost_name(attr->value)) {
      out.context.base_name = std::string(base->id.view());
      out.context.base_name_range = base->range;
    }
    return out;
  }
  if (parent.is<py::ExceptHandler>()) return with(*id, K::ExceptionHandler);
  if (parent.is<py::PatternMatchMapping>() || parent.is<py::PatternMatchStar>() ||
      parent.is<py::PatternMatchAs>() || parent.is<py::PatternKeyword>()) {
    IdentifierWithContext out = with(*id, K::PatternMatch);
    out.context.pattern_kind = parent.is<py::PatternMatchMapping>() ? PatternMatchKind::Rest
                               : parent.is<py::PatternMatchStar>()  ? PatternMatchKind::Star
                               : parent.is<py::PatternMatchAs>()    ? PatternMatchKind::As
                                                                    : PatternMatchKind::Keyword;
    return out;
  }
  if (parent.is<py::TypeParamTypeVar>() || parent.is<py::TypeParamParamSpec>() ||
      parent.is<py::TypeParamTypeVarTuple>()) {
    return with(*id, K::TypeParameter);
  }
  if (parent.is<py::Parameter>()) return with(*id, K::Parameter);
  if (parent.is<py::Keyword>()) {
    // Expects the chain identifier, keyword, arguments, call. The keyword in `class
    // C(metaclass=M)` has a class statement where the call should be, so it yields nothing here.
    if (nodes.size() < 4 || !nodes[2].is<py::Arguments>()) return std::nullopt;
    const auto *call = nodes[3].dyn<py::ExprCall>();
    if (call == nullptr) return std::nullopt;
    IdentifierWithContext out = with(*id, K::KeywordArgument);
    out.context.callee = internal::callee_kind_of(call->func);
    return out;
  }
  if (const auto *alias = parent.dyn<py::Alias>()) {
    if (nodes.size() < 3) return std::nullopt;
    // Compared by range rather than by text, because in `import x as x` both identifiers read the
    // same and only the position tells them apart.
    if (alias->asname && alias->asname->range == id->range) {
      return with(*id, K::ImportAsDefinition);
    }
    // In `import a.b as c` with the position on `a.b`, the result is the module `a.b`. This form
    // has no leading dots.
    if (nodes[2].is<py::StmtImport>()) {
      IdentifierWithContext out = with(*id, K::ImportedModule);
      out.context.module = text_of(alias->name);
      out.context.dots = 0;
      return out;
    }
    if (const auto *from = nodes[2].dyn<py::StmtImportFrom>()) {
      IdentifierWithContext out = with(*id, K::ImportedName);
      out.context.module = from->module ? text_of(*from->module) : std::string();
      out.context.dots = from->level;
      // The module binds the alias when there is one. For `from m import x as y` with the position
      // on `x`, the identifier is `x`, while the name after import and its range are those of `y`.
      const py::Identifier &bound = alias->asname ? *alias->asname : alias->name;
      out.context.name_after_import = text_of(bound);
      out.context.name_after_import_range = bound.range;
      return out;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<IdentifierWithContext> identifier_at(Transaction &t, const Handle &handle,
                                                   uint32_t offset) {
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (!ast) return std::nullopt;
  // The syntax tree goes first; the module is loaded and its type comments searched only when the
  // tree gives no identifier.
  if (auto id = identifier_from_covering_nodes(covering_nodes(ast->module, offset))) return id;
  std::optional<Module> module = loaded_module(t, handle);
  return module ? identifier_in_type_comment(*module, offset) : std::nullopt;
}

// Recognises calls that set an attribute through a string literal. The literal in the result
// points into the syntax tree, so the caller must keep the tree alive while using it.
std::optional<internal::SetattrCall> internal::setattr_call(const py::ExprCall &call) {
  const py::NodeList<py::Expr> &args = call.arguments.args;
  if (const auto *func = call.func.dyn<py::ExprName>()) {
    // `setattr(obj, "x", v)` needs at least the object and the name. A name that is not a literal
    // cannot be tied to an attribute, so such a call is rejected.
    if (func->id.view() != "setattr" || args.size() < 2) return std::nullopt;
    const auto *literal = args[1].dyn<py::ExprStringLiteral>();
    if (literal == nullptr) return std::nullopt;
    return SetattrCall{literal, args[0].range()};
  }
  const auto *attr = call.func.dyn<py::ExprAttribute>();
  if (attr == nullptr || attr->attr.view() != "__setattr__" || args.empty()) return std::nullopt;
  // Bound, the name comes first; unbound (`object.__setattr__(self, ...)`), second.
  if (const auto *literal = args[0].dyn<py::ExprStringLiteral>()) {
    // In `obj.__setattr__("x", v)` the object is what stands before the dot.
    return SetattrCall{literal, attr->value.range()};
  }
  if (args.size() < 2) return std::nullopt;
  const auto *literal = args[1].dyn<py::ExprStringLiteral>();
  if (literal == nullptr) return std::nullopt;
  // In `object.__setattr__(self, "x", v)` the object is the first argument, `self`, not the class
  // before the dot.
  return SetattrCall{literal, args[0].range()};
}

std::optional<SetattrName> setattr_name_literal_at(Transaction &t, const Handle &handle,
                                                   uint32_t offset) {
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!answers) return std::nullopt;
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (!ast) return std::nullopt;
  // The binder keeps no list of these records; the call around the literal says it all.
  for (const py::NodeRef &node : covering_nodes(ast->module, offset)) {
    const auto *call = node.dyn<py::ExprCall>();
    if (call == nullptr) continue;
    // The innermost call decides and the loop never goes on to an outer one. In `setattr(o, "x",
    // f(y))` a position on `y` meets `f(y)` first and gives nothing.
    std::optional<internal::SetattrCall> set = internal::setattr_call(*call);
    // Inclusive, so a position just after the closing quote still counts. A position on another
    // argument of the same call does not.
    if (!set || !set->literal->range.contains_inclusive(offset)) return std::nullopt;
    return SetattrName{set->literal->range, std::string(set->literal->to_str()), set->object};
  }
  return std::nullopt;
}

// Turns the syntactic context into the way the identifier is to be resolved: usually a binding
// key, otherwise an expression range, a call argument or a ready type.
ResolutionKind classify_surface(Transaction &t, const Handle &handle,
                                const IdentifierWithContext &id) {
  using K = IdentifierContext::Kind;
  ResolutionKind out;
  // The cases that set nothing but a key rely on this default.
  out.kind = ResolutionKind::Kind::Key;
  switch (id.context.kind) {
  case K::Expr:
    out.key = id.context.expr_context == py::ExprContext::Store
                  ? binding::Key::definition(id.range)
                  : binding::Key::bound_name(id.range);
    return out;
  case K::Attribute:
    out.kind = ResolutionKind::Kind::AttributeExpression;
    out.range = id.context.attribute_range;
    return out;
  case K::KeywordArgument: {
    std::vector<FindDefinitionItem> defs =
        find_definition_for_keyword_argument(t, handle, id, FindPreference::default_());
    // Only the first definition is considered, and its source text must spell the keyword.
    // Otherwise the range does not name this parameter, and the argument's own position is used
    // instead.
    if (!defs.empty() && defs[0].module.code_at(defs[0].definition_range) == id.identifier) {
      out.kind = ResolutionKind::Kind::KeyInModule;
      // The range belongs to the callee's module, which may differ from the current one, so the
      // key has to travel with that module's handle.
      out.key = binding::Key::definition(defs[0].definition_range);
      out.module = handle_for_module(handle, defs[0].module);
      return out;
    }
    out.kind = ResolutionKind::Kind::ActiveCallArgument;
    out.offset = id.range.start;
    return out;
  }
  case K::ImportedModule: {
    // `import a.b.c` makes `a` with a.b.c imported.
    ModuleName full = ModuleName::from_str(id.context.module);
    out.kind = ResolutionKind::Kind::Type;
    out.type = ModuleType::new_(Name(full.first_component()), {full}).to_type();
    return out;
  }
  case K::ImportedName:
    // The binding sits on the name the import introduces: for `from m import x as y` the key is at
    // `y` even when the position is on `x`.
    out.key = binding::Key::definition(id.context.name_after_import_range);
    return out;
  case K::MutableCapture:
    out.key = binding::Key::mutable_capture(id.range);
    return out;
  case K::ImportAsDefinition:
  case K::FunctionDef:
  case K::MethodDef:
  case K::ClassDef:
  case K::Parameter:
  case K::TypeParameter:
  case K::ExceptionHandler:
  case K::PatternMatch:
    // In these contexts the identifier is itself the place of binding, so its own range is the
    // key.
    out.key = binding::Key::definition(id.range);
    return out;
  }
  // Every case above returns, so control gets here only for a kind without a case; a new kind
  // needs its own.
  TORVANE_UNREACHABLE("bad identifier context");
}

} // namespace torvane::ide
