// Definitions reached through a type: attributes (from the same attribute lists that
// completion offers, so that the two agree), what a call runs (constructors, `__call__`), the
// special method an operator calls, the class of `None`, TypedDict keys, keyword arguments
// and pytest fixtures. The attribute lists come from a one-off solve of the asking module;
// their definitions are resolved outside it, so that no other module is demanded while the
// module's configuration lock is held.

#include "lib/alt/attr/attributes.h"
#include "lib/binding/bindings.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/internal/queries.h"
#include "python_model/ast.h"
#include "types/all.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

namespace torvane::ide {

using R = EmptyResponseReason::Kind;

namespace {

// The members a lookup on a type searches: a union's or intersection's members in order.
std::vector<Type> searched_types(const Type &base) {
  // Only the outer level is opened. Any type that is neither a union nor an intersection is
  // searched as a single entry.
  if (const Union *u = base.get_if<TypeKind::Union>()) return u->members;
  if (const Intersect *i = base.get_if<TypeKind::Intersect>()) return i->members;
  return {base};
}

} // namespace

namespace {

// Walks down to the declaration whose name stands at `range`, collecting the enclosing class names
// on the way. For `x` in `class A: class B: x = 1` it gives the classes `A`, `B` and the kind
// `Variable`. `find_declaration` follows such a path in another tree.
std::optional<AttributeContext> attribute_context(const py::NodeList<py::Stmt> &body,
                                                  TextRange range, AttributeContext ctx) {
  using K = AttributeContext::Kind;
  for (const py::Stmt &stmt : body) {
    // The first statement that contains the range decides: each path below returns, and later
    // statements are not looked at.
    if (!stmt.range().contains_range(range)) continue;
    if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
      // A range elsewhere in a function, such as a parameter or a local, has no class path to
      // describe it.
      if (def->name.range != range) return std::nullopt;
      ctx.kind = K::Function;
      return ctx;
    }
    if (const auto *cls = stmt.dyn<py::StmtClassDef>()) {
      if (cls->name.range == range) {
        ctx.kind = K::Class;
        return ctx;
      }
      ctx.classes.emplace_back(cls->name.view());
      return attribute_context(cls->body, range, std::move(ctx));
    }
    bool found = false;
    if (const auto *assign = stmt.dyn<py::StmtAssign>()) {
      for (const py::Expr &target : assign->targets) {
        // Each target of a chain such as `a = b = 1` is compared, but just plain names count, not
        // `self.x` or the names inside a tuple.
        found = found || (target.is<py::ExprName>() && target.range() == range);
      }
    } else if (const auto *ann = stmt.dyn<py::StmtAnnAssign>()) {
      found = ann->target.is<py::ExprName>() && ann->target.range() == range;
    }
    // Also reached for a containing statement of another kind, so a name declared under an `if`
    // has no context.
    if (!found) return std::nullopt;
    ctx.kind = K::Variable;
    return ctx;
  }
  return std::nullopt;
}

// The declaration of `name` of the context's kind along its class path.
std::optional<TextRange> find_declaration(const py::NodeList<py::Stmt> &body,
                                          std::span<const std::string> classes,
                                          AttributeContext::Kind kind, std::string_view name) {
  using K = AttributeContext::Kind;
  // Consumes one class name per call, and looks for the declaration itself once the path is empty.
  if (!classes.empty()) {
    for (const py::Stmt &stmt : body) {
      const auto *cls = stmt.dyn<py::StmtClassDef>();
      if (cls != nullptr && cls->name.view() == classes.front()) {
        // The first class of that name is final: when it lacks the declaration, a second class of
        // the same name is not tried.
        return find_declaration(cls->body, classes.subspan(1), kind, name);
      }
    }
    return std::nullopt;
  }
  // Returns the first match in source order, and only of the requested kind: a function `x` is no
  // answer when a variable `x` is asked for.
  for (const py::Stmt &stmt : body) {
    if (const auto *def = stmt.dyn<py::StmtFunctionDef>();
        def && kind == K::Function && def->name.view() == name) {
      return def->name.range;
    }
    if (const auto *cls = stmt.dyn<py::StmtClassDef>();
        cls && kind == K::Class && cls->name.view() == name) {
      return cls->name.range;
    }
    if (kind != K::Variable) continue;
    if (const auto *assign = stmt.dyn<py::StmtAssign>()) {
      for (const py::Expr &target : assign->targets) {
        const auto *n = target.dyn<py::ExprName>();
        // Reports the range of the name alone, not of the whole assignment.
        if (n != nullptr && n->id.view() == name) return n->range;
      }
    }
    if (const auto *ann = stmt.dyn<py::StmtAnnAssign>()) {
      const auto *n = ann->target.dyn<py::ExprName>();
      if (n != nullptr && n->id.view() == name) return n->range;
    }
  }
  return std::nullopt;
}

// The docstring the class body gives a field declared at `range`: a method defined more than
// once is documented by the last docstring among its definitions, though its declaration is
// the first one. Nothing when the bindings do not hold that field there.
std::optional<TextRange> field_docstring(const binding::Bindings &b, const Class &cls,
                                         std::string_view name, TextRange range) {
  const auto &classes = b.metadata().classes;
  std::optional<binding::NameId> id = b.names().find(name);
  // The class record and these bindings may come from different builds of the module, so the index
  // is checked against the table first. The range comparison below then rejects an index that
  // leads to a different field.
  if (cls.index().value >= classes.size() || !id) return std::nullopt;
  const binding::ClassFieldProperties *field = classes[cls.index().value].get(*id);
  if (field == nullptr || field->range != range) return std::nullopt;
  return field->docstring_range;
}

// Prefers what the module's bindings already know, and gets a tree from `get_ast_or_parse_module`
// only when there are no bindings or they were made from another text.
std::optional<TextRange> docstring_in(Transaction &t, const Handle &asking, const Module &module,
                                      TextRange range, const Class &cls, std::string_view name) {
  // The tree the module's bindings keep, when made from this text: a bundled stub's is the
  // only one held, and parsing it again for each member of a list costs a whole parse each.
  if (std::shared_ptr<const ModuleAnswers> answers =
          t.get_answers(handle_for_module(asking, module));
      answers && answers->bindings) {
    const Module &bound = answers->bindings->module();
    // Ranges have a meaning only within one text, so the bindings are used when they belong to
    // this module or when the contents are equal.
    if (bound == module || bound.contents() == module.contents()) {
      if (std::optional<TextRange> doc = field_docstring(*answers->bindings, cls, name, range))
        return doc;
      // Returns even when this finds nothing: the tree was made from the same text, so a second
      // one could not add a docstring.
      return internal::definition_docstring(answers->bindings->ast(), range);
    }
  }
  std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, asking, module);
  return internal::definition_docstring(ast->module, range);
}

} // namespace

std::optional<AttributeContext> AttributeContext::from_module(const py::ModModule &module,
                                                              TextRange range) {
  return attribute_context(module.body, range, {});
}

std::optional<ResolvedAttribute> find_declaration_in_module(Transaction &t, const Handle &handle,
                                                            const AttributeContext &context,
                                                            std::string_view name) {
  (void)t.get_exports(handle);
  // The export request above is made ahead of this and its result dropped; what is used is the
  // loaded module taken here.
  std::optional<Module> module = loaded_module(t, handle);
  if (!module) return std::nullopt;
  std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, handle, *module);
  // The context usually comes from another module's tree, so the search goes by class names and
  // kind, not by position.
  std::optional<TextRange> found =
      find_declaration(ast->module.body, context.classes, context.kind, name);
  if (!found) return std::nullopt;
  return ResolvedAttribute{*module, *found, internal::definition_docstring(ast->module, *found)};
}

std::vector<alt::AttrInfo> attributes_of_type(Transaction &t, const Handle &handle,
                                              const Type &type,
                                              const std::optional<std::string> &name,
                                              bool include_types, bool keep_fallback) {
  // Left empty when no name is given, in which case the query is not narrowed to one attribute.
  std::optional<Name> wanted;
  if (name) wanted = Name(*name);
  std::optional<std::vector<std::vector<alt::AttrInfo>>> lists = AdHocQueries(t, handle).attributes(
      "attribute_definition", {type}, wanted, include_types, keep_fallback);
  if (!lists) return {};
  // One type was passed in, so its list is the first. A query without a result has already
  // returned an empty list.
  return std::move(lists->front());
}

// Turns one entry of an attribute list into a place in a module. The entry may name a class field,
// an export of a module or a submodule, and each kind finds its place differently. This runs after
// the solve that produced the entry, because the steps here may load other modules.
std::optional<ResolvedAttribute> resolve_attribute_definition(Transaction &t, const Handle &handle,
                                                              std::string_view name,
                                                              const alt::AttrInfo &info,
                                                              const FindPreference &preference) {
  using D = alt::AttrInfo::Definition;
  switch (info.definition) {
  case D::ClassField: {
    // Both are needed: the class gives the module, the range gives the place in it.
    if (!info.defining_class || !info.definition_range) return std::nullopt;
    // The class record may come from an earlier solve of its module than the text held now:
    // then the member is read from the current text.
    const Module &module = info.defining_class->module();
    const TextRange range = *info.definition_range;
    // Skipped when the member stands in a stub and the caller prefers sources, because the stub's
    // own position is then just the last resort.
    if (preference.prefer_pyi || !module.path().is_interface()) {
      if (std::optional<ResolvedAttribute> now =
              current_field_site(t, handle, *info.defining_class, name)) {
        // The site comes with its docstring, so it is removed when the caller did not ask for
        // docstrings.
        if (!preference.attribute_docstrings) now->docstring_range = std::nullopt;
        return now;
      }
    }
    if (!preference.prefer_pyi && module.path().is_interface()) {
      // The executable source that the stub describes, along the same enclosing classes.
      std::shared_ptr<const py::Parsed> stub = get_ast_or_parse_module(t, handle, module);
      // For a method `f` of class `A` in the stub the context is the path `A` with the kind
      // `Function`. The source is then searched for a function `f` in a class `A`, since the
      // stub's offsets mean nothing there.
      std::optional<AttributeContext> ctx = AttributeContext::from_module(stub->module, range);
      std::optional<Handle> source = import_handle_with_preference(
          t, handle, module.name(), FindPreference{.prefer_pyi = false});
      // Asking for the executable can still give a stub when no source is there; then the search
      // is skipped and the stub's position is used.
      if (ctx && source && !source->path().is_interface()) {
        t.get_exports(*source);
        if (std::optional<Module> loaded = loaded_module(t, *source)) {
          std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, handle, *loaded);
          // A source that does not declare the name along that path, for instance because it is
          // imported or created at run time, also falls through to the recorded position.
          if (std::optional<TextRange> found =
                  find_declaration(ast->module.body, ctx->classes, ctx->kind, name)) {
            return ResolvedAttribute{*loaded, *found,
                                     internal::definition_docstring(ast->module, *found)};
          }
        }
      }
    }
    // The last resort: the module and range recorded with the class, with the docstring looked up
    // only on request.
    if (!preference.attribute_docstrings) return ResolvedAttribute{module, range, std::nullopt};
    return ResolvedAttribute{module, range,
                             docstring_in(t, handle, module, range, *info.defining_class, name)};
  }
  case D::ModuleExport: {
    if (!info.module) return std::nullopt;
    std::optional<ExportResult> e = resolve_named_import(t, handle, *info.module, name, preference);
    if (!e) return std::nullopt;
    // The export may be defined in another module than the one named by the entry, so the text is
    // taken from the handle that came back.
    std::optional<Module> module = loaded_module(t, e->handle);
    if (!module) return std::nullopt;
    return ResolvedAttribute{*module, e->range, e->docstring_range};
  }
  case D::Submodule: {
    if (!info.module) return std::nullopt;
    MaybeFound<FindDefinitionItemWithDocstring> found =
        find_definition_for_imported_module(t, handle, *info.module, preference);
    // A submodule that was not found, whether with a reason or without one, is simply no
    // definition here.
    if (auto *item = std::get_if<FindDefinitionItemWithDocstring>(&found)) {
      return ResolvedAttribute{item->module, item->definition_range, item->docstring_range};
    }
    return std::nullopt;
  }
  case D::NoDefinition:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad attribute definition kind");
}

// Asks for the attribute on all searched types in one solve, then resolves the results afterwards.
// At most one definition is added per searched type: for `A | B` with a method `run` on both, the
// list holds the one from `A` and then the one from `B`.
Found<DefinitionList> find_attribute_definition_for_base_type(Transaction &t, const Handle &handle,
                                                              const FindPreference &preference,
                                                              const Type &base,
                                                              std::string_view name,
                                                              bool base_type_attribute_flag) {
  const std::vector<Type> types = searched_types(base);
  const Name wanted{name};
  std::optional<std::vector<std::vector<alt::AttrInfo>>> lists = AdHocQueries(t, handle).attributes(
      "attribute_definition", types, wanted, false, base_type_attribute_flag);
  if (!lists) return EmptyResponseReason::of(R::AttributeOrTypedDictKeyNotFound, std::string(name));
  DefinitionList out;
  for (const std::vector<alt::AttrInfo> &infos : *lists) {
    for (const alt::AttrInfo &info : infos) {
      // An entry under another name cannot be the definition, so it is passed over before any
      // module is read for it.
      if (info.name.view() != name) continue;
      std::optional<ResolvedAttribute> r =
          resolve_attribute_definition(t, handle, name, info, preference);
      // An entry without a place does not end the search for this type; the next entry of the same
      // list is tried.
      if (!r) continue;
      // A submodule is a whole module, not a member of a class, and its definition is labelled
      // accordingly.
      const bool submodule = info.definition == alt::AttrInfo::Definition::Submodule;
      out.push_back(FindDefinitionItemWithDocstring{
          submodule ? DefinitionMetadata::module() : DefinitionMetadata::attribute(), r->range,
          r->module, r->docstring_range, std::string(name)});
      // The first entry that resolves wins for this type, and the loop goes on with the next type.
      break;
    }
  }
  // Reached when the query worked but nothing had a place to go to; the caller gets the same
  // reason as for a failed query.
  if (out.empty()) {
    return EmptyResponseReason::of(R::AttributeOrTypedDictKeyNotFound, std::string(name));
  }
  return out;
}

namespace {

ModuleName module_type_name(const ModuleType &m) {
  std::string joined;
  for (const Name &part : m.parts()) {
    // The dot goes in front of each part but the first: `a`, `b` become `a.b`.
    if (!joined.empty()) joined += '.';
    joined += part.view();
  }
  return ModuleName::from_string(std::move(joined));
}

// The attribute of a module written in another language: the object's type is that module,
// or (typed `Any`) an attribute of such a module or a name imported from one.
std::optional<FindDefinitionItemWithDocstring>
non_python_attribute(Transaction &t, const Handle &handle, TextRange object_range, const Type &base,
                     std::string_view name, const FindPreference &preference) {
  auto in_module = [&](const ModuleType &m) -> std::optional<FindDefinitionItemWithDocstring> {
    Found<FindDefinitionItemWithDocstring> found =
        find_symbol_in_non_python_module(t, handle, module_type_name(m), name, preference);
    auto *item = std::get_if<FindDefinitionItemWithDocstring>(&found);
    // A Python module is refused here, since this path serves only modules written in another
    // language.
    if (item == nullptr || item->is_python_module()) return std::nullopt;
    return std::move(*item);
  };
  if (const ModuleType *m = base.get_if<TypeKind::Module>()) return in_module(*m);
  if (!base.is(TypeKind::Any)) return std::nullopt;
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (!ast) return std::nullopt;
  // In `m.a.b` the object is `m.a`, and the nodes at its start include the name `m` as well.
  // Comparing whole ranges picks the node that is the object itself.
  for (const py::NodeRef &node : covering_nodes(ast->module, object_range.start)) {
    if (const auto *attr = node.dyn<py::ExprAttribute>(); attr && attr->range == object_range) {
      // The object is typed `Any`, so the step before it is examined: for `m.a` the type of `m`
      // has to be a module.
      std::optional<Type> inner = get_type_trace(t, handle, attr->value.range());
      if (!inner || !inner->is(TypeKind::Module)) continue;
      return in_module(inner->get<TypeKind::Module>());
    }
    if (const auto *n = node.dyn<py::ExprName>(); n && n->range == object_range) {
      MaybeFound<FindDefinitionItemWithDocstring> def =
          find_definition_for_name_use(t, handle, n->id.view(), n->range, preference);
      auto *item = std::get_if<FindDefinitionItemWithDocstring>(&def);
      // When the name leads to a Python module, a text search would be the wrong tool, so nothing
      // is returned.
      if (item == nullptr || item->is_python_module()) return std::nullopt;
      return text_search_item(item->module, name);
    }
  }
  return std::nullopt;
}

} // namespace

// Traces the object's type and looks the attribute up on it. The search in modules of other
// languages is a second choice, tried when the lookup gave no definition and the extra extensions
// are enabled for this module.
Found<DefinitionList> find_definition_for_attribute(Transaction &t, const Handle &handle,
                                                    TextRange object_range, std::string_view name,
                                                    const FindPreference &preference) {
  // Checked ahead of the type, so a module without answers is reported as such and not as an
  // expression without a recorded type.
  if (!module_answers(t, handle)) return EmptyResponseReason::of(R::NoAnswers);
  std::optional<Type> base = get_type_trace(t, handle, object_range);
  if (!base) return EmptyResponseReason::of(R::NoRecordedType);
  Found<DefinitionList> found = find_attribute_definition_for_base_type(
      t, handle, preference, *base, name, preference.base_type_attribute_flag);
  if (std::holds_alternative<DefinitionList>(found)) return found;
  if (extra_extensions_enabled(t, handle)) {
    if (std::optional<FindDefinitionItemWithDocstring> item =
            non_python_attribute(t, handle, object_range, *base, name, preference)) {
      return DefinitionList{std::move(*item)};
    }
  }
  return EmptyResponseReason::of(R::AttributeOrTypedDictKeyNotFound, std::string(name));
}

// ---- Calls

Type coerce_type_to_callable(Transaction &t, const Handle &handle, const Type &type) {
  // A type that is callable already is returned without a solve.
  if (is_toplevel_callable(type)) return type;
  std::optional<std::optional<Type>> c =
      AdHocQueries(t, handle).callable_form("coerce_callable", type);
  if (c && *c) return **c;
  // When no callable form is found the type comes back unchanged, so a caller cannot assume that
  // the result is callable.
  return type;
}

// Collects the methods that calling `callee` runs: the constructors for a class object, `forward`
// or `__call__` for an instance. For other types the list is empty.
DefinitionList find_call_target_definitions(Transaction &t, const Handle &handle,
                                            const FindPreference &preference, const Type &callee) {
  DefinitionList out;
  // A method a class inherits from a stub (`BaseException.__init__` for an exception class of
  // the project) is no place of the called class's: the call then leads to the name called.
  // A stub's own classes keep their methods.
  std::optional<ModulePath> called_from;
  // Holds `called_from` by reference, so the branches below have to set it before they call this
  // for the filter to work.
  auto add = [&](const Type &on, std::string_view method) {
    Found<DefinitionList> found =
        find_attribute_definition_for_base_type(t, handle, preference, on, method, false);
    if (auto *list = std::get_if<DefinitionList>(&found)) {
      for (auto &item : *list) {
        const ModulePath &at = item.module.path();
        // For an exception class in `app.py`, an `__init__` inherited from the builtins stub has a
        // different path and is an interface, so it is dropped. For a class of that stub itself
        // the paths are equal and the method stays.
        if (called_from && at != *called_from && at.is_interface()) continue;
        out.push_back(std::move(item));
      }
    }
  };
  if (callee.is(TypeKind::ClassDef)) {
    // A synthesized constructor (a dataclass's) has no definition site to jump to.
    const Class cls(callee.shared_record<TypeKind::ClassDef>());
    called_from = cls.module().path();
    // A query that gives no result counts as not synthesized, and the constructors are then looked
    // up in the usual way.
    const bool synthesized = AdHocQueries(t, handle)
                                 .has_synthesized_constructor("check_synthesized_ctor", cls)
                                 .value_or(false);
    if (synthesized) return out;
    // Both constructors are listed when both have a place, with `__init__` first.
    add(callee, "__init__");
    add(callee, "__new__");
    return out;
  }
  // A neural-network module type is an instance of its class.
  if (callee.is(TypeKind::NNModule)) {
    return find_call_target_definitions(t, handle, preference,
                                        callee.get<TypeKind::NNModule>().cls.to_type());
  }
  if (callee.is(TypeKind::ClassType) || callee.is(TypeKind::SelfType)) {
    // `Self` is treated as an instance of the class it stands in.
    const ClassType &cls = callee.is(TypeKind::ClassType) ? callee.get<TypeKind::ClassType>()
                                                          : callee.get<TypeKind::SelfType>();
    called_from = cls.cls().module().path();
    const bool nn_module =
        AdHocQueries(t, handle).is_nn_module("check_nn_module", cls).value_or(false);
    if (nn_module) {
      add(callee, "forward");
      // `forward` replaces `__call__` in the result; only when it has no place does the lookup go
      // on to `__call__`.
      if (!out.empty()) return out;
    }
    add(callee, "__call__");
  }
  return out;
}

// ---- Keyword arguments

std::optional<TextRange> refine_param_location_for_callee(const py::ModModule &module,
                                                          uint32_t offset, std::string_view name) {
  // The offset must lie on the function's name: the innermost node is then the identifier and the
  // next one the definition. For `def f(a, *, b)` with the offset on `f` and the name `b`, the
  // result is the range of `b` in the parameter list.
  std::vector<py::NodeRef> nodes = covering_nodes(module, offset);
  if (nodes.size() < 2 || !nodes[0].is<py::Identifier>()) return std::nullopt;
  const auto *def = nodes[1].dyn<py::StmtFunctionDef>();
  if (def == nullptr || !def->parameters) return std::nullopt;
  // Ordinary and keyword-only parameters are searched. Positional-only ones cannot be passed by
  // keyword, and `**kwargs` has no parameter of that name.
  for (const auto *list : {&def->parameters->args, &def->parameters->kwonlyargs}) {
    for (const py::ParameterWithDefault &p : *list) {
      if (p.parameter.name.view() == name) return p.parameter.name.range;
    }
  }
  return std::nullopt;
}

// Gives the places where the callee is defined. A name has at most one, while an attribute can
// have several, for example one per member of a union.
std::vector<TextRangeWithModule> get_callee_location(Transaction &t, const Handle &handle,
                                                     const CalleeKind &callee,
                                                     const FindPreference &preference) {
  std::vector<TextRangeWithModule> out;
  switch (callee.kind) {
  case CalleeKind::Kind::Name: {
    MaybeFound<FindDefinitionItemWithDocstring> found =
        find_definition_for_name_use(t, handle, callee.name, callee.name_range, preference);
    if (auto *item = std::get_if<FindDefinitionItemWithDocstring>(&found)) {
      out.push_back(TextRangeWithModule{item->module, item->definition_range});
    }
    return out;
  }
  case CalleeKind::Kind::Attribute: {
    Found<DefinitionList> found =
        find_definition_for_attribute(t, handle, callee.object_range, callee.name, preference);
    if (auto *list = std::get_if<DefinitionList>(&found)) {
      for (auto &item : *list)
        out.push_back(TextRangeWithModule{item.module, item.definition_range});
    }
    return out;
  }
  // Neither a name nor an attribute, so there is nothing to look up and the list stays empty.
  case CalleeKind::Kind::Other:
    return out;
  }
  TORVANE_UNREACHABLE("bad callee kind");
}

namespace {

// The function behind a signature: a function, a generic function or a bound method's.
const Function *function_of(const Type &t) {
  // The pointer refers into `t`, so it may be used only as long as that type lives.
  if (const Function *f = t.get_if<TypeKind::Function>()) return f;
  if (const ForallType *f = t.get_if<TypeKind::Forall>()) {
    // A generic callable that is not a function has no definition behind it.
    return f->body.kind() == Forallable::Kind::Function ? &f->body.function() : nullptr;
  }
  if (const BoundMethod *b = t.get_if<TypeKind::BoundMethod>()) {
    if (b->func.kind() == BoundMethodType::Kind::Function) return &b->func.function();
    if (b->func.kind() == BoundMethodType::Kind::Forall) return &b->func.forall().body;
  }
  return nullptr;
}

// Whether a signature takes `name` by keyword.
bool accepts_keyword(const Type &signature, std::string_view name) {
  std::optional<std::vector<Param>> params =
      normalize_singleton_function_type_into_params(signature);
  // A signature whose parameters cannot be listed is taken not to accept the keyword.
  if (!params) return false;
  for (const Param &p : *params) {
    // Only parameters that bear the name count. A `**kwargs` would take the keyword too, but
    // offers no parameter to jump to.
    if ((p.kind() == Param::Kind::Pos || p.kind() == Param::Kind::KwOnly) && p.name() &&
        p.name()->view() == name) {
      return true;
    }
  }
  return false;
}

} // namespace

// Has three outcomes: a place, nothing for a synthesized function, and a reason when a function
// without an identity is of another kind or its module is not available.
MaybeFound<TextRangeWithModule> function_def_location(Transaction &t, const Handle &handle,
                                                      const FuncMetadata &metadata) {
  using K = FunctionKind::Kind;
  const FunctionKind &kind = metadata.kind;
  if (const FuncDefId *id = kind.def_id()) {
    // A user-written function: its name in its module. The identity carries the name's range,
    // so a finished module whose answers were dropped still has the location.
    const Handle defining = handle_for_module(handle, id->qname.module());
    // Either the answers or the load is enough; only a module with neither is given up.
    if (!module_answers(t, defining) && !t.get_load(defining)) {
      return EmptyResponseReason::of(R::NoAnswers);
    }
    // Looks the function up again by its identity, since the module's text may have changed after
    // the type was made.
    return current_function_site(t, defining, *id);
  }
  if (kind.kind() == K::Synthesized) return std::monostate{};
  return EmptyResponseReason::of(R::FunctionDefinitionNotFound);
}

// Finds the parameter that a keyword of a call binds to, starting from the callee's type. A union
// gives the first member that has an answer; a class object goes through its constructors, and a
// function through its signatures.
std::optional<FindDefinitionItem> keyword_argument_definition_for_type(Transaction &t,
                                                                       const Handle &handle,
                                                                       const Type &callee,
                                                                       std::string_view keyword) {
  if (const Union *u = callee.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) {
      if (auto item = keyword_argument_definition_for_type(t, handle, m, keyword)) return item;
    }
    return std::nullopt;
  }
  // The parameter named `keyword` in the definition of a signature of `type`; `defined` tells
  // whether some signature has a definition site at all.
  auto parameter_in = [&](const Type &type, bool *defined) -> std::optional<FindDefinitionItem> {
    // Overloads are tried in order. The first one that has a place, accepts the keyword and shows
    // the parameter in its source gives the answer.
    for (const Type &signature : split_overloads(type)) {
      const Function *f = function_of(signature);
      if (f == nullptr) continue;
      MaybeFound<TextRangeWithModule> location = function_def_location(t, handle, f->metadata);
      const auto *at = std::get_if<TextRangeWithModule>(&location);
      if (at == nullptr) continue;
      // Set before the keyword is tested: an `__init__` that was written out but does not take
      // this keyword still counts as defined, which rules out the search among the fields further
      // down.
      if (defined != nullptr) *defined = true;
      if (!accepts_keyword(signature, keyword)) continue;
      std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, handle, at->module);
      // The parameter is looked up in the module that defines the function, which need not be the
      // module of the call.
      if (auto r = refine_param_location_for_callee(ast->module, at->range.start, keyword)) {
        return FindDefinitionItem{DefinitionMetadata::variable(SymbolKind::Parameter), *r,
                                  at->module};
      }
    }
    return std::nullopt;
  };
  // `type[C]`, and `type[Self]` (a classmethod's `cls`), construct a `C`.
  const bool class_object =
      callee.is(TypeKind::ClassDef) ||
      (callee.is(TypeKind::Type) &&
       (callee.wrapped().is(TypeKind::ClassType) || callee.wrapped().is(TypeKind::SelfType)));
  // Functions and methods end here. Their callers have no use for the `defined` flag, so null is
  // passed.
  if (!class_object) return parameter_in(callee, nullptr);
  // A class called with a keyword: the constructor's parameter, inherited ones included.
  std::optional<ClassConstructors> ctors =
      AdHocQueries(t, handle).constructors("keyword_argument_definition_for_type", callee);
  if (!ctors) return std::nullopt;
  bool init_defined = false;
  // `__init__` is tried ahead of `__new__`, and only its result feeds `init_defined`.
  if (ctors->init) {
    if (auto item = parameter_in(*ctors->init, &init_defined)) return item;
  }
  if (ctors->new_) {
    if (auto item = parameter_in(*ctors->new_, nullptr)) return item;
  }
  // A synthesized `__init__` (a dataclass's) takes its keywords from the class's fields.
  if (init_defined) return std::nullopt;
  // `type[C]` is unwrapped to `C`, so that the keyword is looked up as an attribute of the class.
  const Type class_type = callee.is(TypeKind::ClassDef) ? callee : callee.wrapped();
  Found<DefinitionList> member = find_attribute_definition_for_base_type(
      t, handle, FindPreference{}, class_type, keyword, false);
  if (auto *list = std::get_if<DefinitionList>(&member); list && !list->empty()) {
    return FindDefinitionItem{DefinitionMetadata::attribute(), list->front().definition_range,
                              list->front().module};
  }
  return std::nullopt;
}

// In `partial(f, x=1)` the keyword belongs to `f`, so the callee kind of the first argument is
// returned.
std::optional<CalleeKind> internal::partial_callee(Transaction &t, const Handle &handle,
                                                   const py::ExprCall &call) {
  // With `partial(*args)` the function passed on cannot be told from the call's syntax.
  if (call.arguments.args.empty() || call.arguments.args[0].is<py::ExprStarred>()) {
    return std::nullopt;
  }
  // The type is examined and not the spelling, so `from functools import partial as p` is
  // recognised as well, while another class named `partial` is refused by its module.
  std::optional<Type> callee = get_type_trace(t, handle, call.func.range());
  if (!callee || !callee->is(TypeKind::ClassDef)) return std::nullopt;
  const Class cls(callee->shared_record<TypeKind::ClassDef>());
  if (cls.name().view() != "partial" || cls.module_name().as_str() != "functools") {
    return std::nullopt;
  }
  return callee_kind_of(call.arguments.args[0]);
}

// Adds exactly one entry for each place where the callee is defined. It tries in turn the class's
// own `__init__`, fields that feed a synthesized constructor, the parameters of a function at that
// place, and the callee's type; when all of these fail, the callee's own definition is the entry.
std::vector<FindDefinitionItem>
find_definition_for_keyword_argument(Transaction &t, const Handle &handle,
                                     const IdentifierWithContext &keyword,
                                     const FindPreference &preference) {
  std::vector<FindDefinitionItem> out;
  const std::string &k = keyword.identifier;
  for (const TextRangeWithModule &location :
       get_callee_location(t, handle, keyword.context.callee, preference)) {
    std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, handle, location.module);
    std::vector<py::NodeRef> nodes = covering_nodes(ast->module, location.range.start);
    // A class: its `__init__` parameter, else a field declared in its body.
    if (nodes.size() >= 2 && nodes[0].is<py::Identifier>()) {
      if (const auto *cls = nodes[1].dyn<py::StmtClassDef>(); cls && !cls->body.empty()) {
        std::optional<FindDefinitionItem> item;
        for (const py::Stmt &stmt : cls->body) {
          const auto *init = stmt.dyn<py::StmtFunctionDef>();
          // When the body holds several definitions of `__init__`, the first one with the keyword
          // among its parameters is taken.
          if (item || init == nullptr || init->name.view() != "__init__") continue;
          if (auto r = refine_param_location_for_callee(ast->module, init->name.range.start, k)) {
            item = FindDefinitionItem{DefinitionMetadata::variable(SymbolKind::Variable), *r,
                                      location.module};
          }
        }
        // A field of the body takes the keyword only where the constructor is made from the
        // fields (a dataclass's); else an inherited `__init__` takes it, found by type below.
        const Handle defining(ModuleNameWithKind{location.module.name()}, location.module.path(),
                              handle.sys_info());
        auto synthesized = [&] {
          std::optional<Type> ty = get_type(t, defining, binding::Key::definition(cls->name.range));
          // Without a class type the answer is no, and the fields are left alone.
          if (!ty || !ty->is(TypeKind::ClassDef)) return false;
          return AdHocQueries(t, handle)
              .has_synthesized_constructor("keyword_field_constructor",
                                           Class(ty->shared_record<TypeKind::ClassDef>()))
              .value_or(false);
        };
        // Filled in on the first field with the right name and reused for later ones, so the
        // queries run at most once for a class and not at all when no field matches.
        std::optional<bool> takes_fields;
        for (const py::Stmt &stmt : cls->body) {
          if (item) break;
          auto match = [&](const py::Expr &target) {
            const auto *n = target.dyn<py::ExprName>();
            if (!item && n != nullptr && n->id.view() == k) {
              if (!takes_fields) takes_fields = synthesized();
              // The field bears the name, but the constructor is not made from the fields, so the
              // keyword has to be explained by one of the later steps.
              if (!*takes_fields) return;
              item = FindDefinitionItem{DefinitionMetadata::attribute(), n->range, location.module};
            }
          };
          if (const auto *assign = stmt.dyn<py::StmtAssign>()) {
            for (const py::Expr &target : assign->targets) match(target);
          } else if (const auto *ann = stmt.dyn<py::StmtAnnAssign>()) {
            match(ann->target);
          }
        }
        if (item) {
          out.push_back(std::move(*item));
          continue;
        }
      }
    }
    // The usual case of a plain function or method. For a class the node at this place is no
    // function definition, so nothing is found and the search goes on by type.
    if (auto r = refine_param_location_for_callee(ast->module, location.range.start, k)) {
      out.push_back(FindDefinitionItem{DefinitionMetadata::variable(SymbolKind::Parameter), *r,
                                       location.module});
      continue;
    }
    // By the callee's type: the signatures that accept the keyword.
    const CalleeKind &callee = keyword.context.callee;
    std::optional<Type> callee_type;
    if (callee.kind == CalleeKind::Kind::Name) {
      callee_type = get_type_trace(t, handle, callee.name_range);
    } else if (callee.kind == CalleeKind::Kind::Attribute) {
      callee_type =
          get_type_trace(t, handle, TextRange{callee.object_range.start, callee.name_range.end});
    }
    // No type was traced for the expression, so the type at the start of the name is asked for.
    // The `false` leaves out the special treatment of callees.
    if (!callee_type && callee.kind != CalleeKind::Kind::Other) {
      callee_type = get_type_at_impl_with_options(t, handle, callee.name_range.start, false);
    }
    if (callee_type) {
      if (auto item = keyword_argument_definition_for_type(t, handle, *callee_type, k)) {
        out.push_back(std::move(*item));
        continue;
      }
    }
    // Nothing explains the keyword, so the result leads to the definition of the callee itself.
    out.push_back(FindDefinitionItem{DefinitionMetadata::variable(SymbolKind::Variable),
                                     location.range, location.module});
  }
  return out;
}

// ---- Operators, None, TypedDict keys

namespace {

// Indexed by the numeric value of the syntax tree's operator. The two tables use one order, so an
// index that gives `__add__` here gives `__iadd__` in the next; a change in the operator
// enumeration has to be repeated in both.
constexpr std::string_view kBinaryDunders[] = {
    "__add__",    "__sub__",    "__mul__", "__matmul__", "__truediv__", "__mod__",     "__pow__",
    "__lshift__", "__rshift__", "__or__",  "__xor__",    "__and__",     "__floordiv__"};
constexpr std::string_view kInplaceDunders[] = {
    "__iadd__", "__isub__", "__imul__",     "__imatmul__", "__itruediv__",
    "__imod__", "__ipow__", "__ilshift__",  "__irshift__", "__ior__",
    "__ixor__", "__iand__", "__ifloordiv__"};

// What an operator stands for: the expression whose type is searched for the method, the method's
// name, and the range to report. In `a in b` the receiver is `b`, while the range covers the whole
// comparison.
struct Operation {
  TextRange receiver;
  std::string method;
  TextRange range;
};

} // namespace

// Finds the operator under the offset and the special method it calls. The nodes come innermost
// first and the first match ends the loop, so in `a + b * c` an offset on `*` gives `b * c`, and
// one on `+` gives the outer sum.
MaybeFound<OperatorDunder> find_operator_dunder(Transaction &t, const Handle &handle,
                                                uint32_t offset,
                                                const std::vector<py::NodeRef> &nodes) {
  // Half open, with the space around the operator included: in `a + b` starting at offset 0, the
  // left operand ends at 1 and the right one starts at 4, so 1, 2 and 3 match.
  auto gap = [&](TextRange left, TextRange right) {
    return left.end <= offset && offset < right.start;
  };
  std::optional<Operation> op;
  for (const py::NodeRef &n : nodes) {
    if (const auto *aug = n.dyn<py::StmtAugAssign>()) {
      if (gap(aug->target.range(), aug->value.range())) {
        op = Operation{aug->target.range(),
                       std::string(kInplaceDunders[static_cast<size_t>(aug->op)]), aug->range};
      }
    } else if (const auto *loop = n.dyn<py::StmtFor>()) {
      // On the `in` of a loop the method is `__iter__` of the iterable. The reported range is that
      // of the iterable and not of the whole loop.
      if (gap(loop->target.range(), loop->iter.range())) {
        op = Operation{loop->iter.range(), "__iter__", loop->iter.range()};
      }
    } else if (const auto *bin = n.dyn<py::ExprBinOp>()) {
      if (gap(bin->left.range(), bin->right.range())) {
        op = Operation{bin->left.range(), std::string(kBinaryDunders[static_cast<size_t>(bin->op)]),
                       bin->range};
      }
    } else if (const auto *un = n.dyn<py::ExprUnaryOp>()) {
      // There is no left operand, so the operator reaches from the start of the expression to the
      // start of its operand.
      if (un->range.start <= offset && offset < un->operand.range().start) {
        switch (un->op) {
        case py::UnaryOp::Not:
          // Returns at once with a reason, so that an operator further out is not reported in its
          // place.
          return EmptyResponseReason::of(R::UnsupportedPosition, "operator:not");
        case py::UnaryOp::Invert:
          op = Operation{un->operand.range(), "__invert__", un->range};
          break;
        case py::UnaryOp::UAdd:
          op = Operation{un->operand.range(), "__pos__", un->range};
          break;
        case py::UnaryOp::USub:
          op = Operation{un->operand.range(), "__neg__", un->range};
          break;
        }
      }
    } else if (const auto *cmp = n.dyn<py::ExprCompare>()) {
      TORVANE_CHECK(cmp->left, "A comparison has a left operand");
      TextRange left = cmp->left.range();
      // A chain is taken pair by pair: in `a < b < c` the second `<` stands between `b` and `c`,
      // and its receiver is `b`. That is why `left` moves on after each step.
      for (size_t i = 0; i < cmp->ops.size() && i < cmp->comparators.size(); ++i) {
        const TextRange right = cmp->comparators[i].range();
        if (gap(left, right)) {
          // Indexed by the comparison operator. The two empty entries keep the ones after them at
          // the right index and are not read, since `is` and `is not` return before the lookup.
          static constexpr std::string_view kCmp[] = {
              "__eq__", "__ne__", "__lt__", "__le__",       "__gt__",
              "__ge__", "",       "",       "__contains__", "__contains__"};
          const py::CmpOp c = cmp->ops[i];
          if (c == py::CmpOp::Is)
            return EmptyResponseReason::of(R::UnsupportedPosition, "operator:is");
          if (c == py::CmpOp::IsNot) {
            return EmptyResponseReason::of(R::UnsupportedPosition, "operator:is_not");
          }
          // `a in b` asks `b` whether it contains `a`, so the receiver is the right operand. All
          // other comparisons use the left one.
          const bool contains = c == py::CmpOp::In || c == py::CmpOp::NotIn;
          op = Operation{contains ? right : left, std::string(kCmp[static_cast<size_t>(c)]),
                         cmp->range};
          // Leaves just the loop over the chain; the check at the end of the outer loop then stops
          // the walk over the nodes.
          break;
        }
        left = right;
      }
    } else if (const auto *sub = n.dyn<py::ExprSubscript>()) {
      // No gap is tested here, so an offset anywhere in the subscript matches unless a node
      // further in matched first. The context picks the method: `d[k] = 1` gives `__setitem__`,
      // `del d[k]` gives `__delitem__`, and a read gives `__getitem__`.
      if (sub->ctx != py::ExprContext::Invalid) {
        std::string_view method = sub->ctx == py::ExprContext::Store ? "__setitem__"
                                  : sub->ctx == py::ExprContext::Del ? "__delitem__"
                                                                     : "__getitem__";
        op = Operation{sub->value.range(), std::string(method), sub->range};
      }
    } else if (const auto *comp = n.dyn<py::Comprehension>()) {
      if (gap(comp->target.range(), comp->iter.range())) {
        op = Operation{comp->iter.range(), "__iter__", comp->iter.range()};
      }
    }
    if (op) break;
  }
  // No operator at this place, which differs from a reason: the caller is free to try something
  // else.
  if (!op) return std::monostate{};
  // Answers are demanded only once an operator is known, so a place without one does not report
  // that they are lacking.
  if (!module_answers(t, handle)) return EmptyResponseReason::of(R::NoAnswers);
  std::optional<Type> receiver = get_type_trace(t, handle, op->receiver);
  if (!receiver) return EmptyResponseReason::of(R::NoRecordedType);
  return OperatorDunder{std::move(*receiver), op->method, op->range};
}

MaybeFound<DefinitionList>
internal::find_definition_for_operator(Transaction &t, const Handle &handle, uint32_t offset,
                                       const std::vector<py::NodeRef> &nodes,
                                       const FindPreference &preference) {
  MaybeFound<OperatorDunder> dunder = find_operator_dunder(t, handle, offset, nodes);
  // A reason is passed on as the final answer, while an empty result stays empty, so the two cases
  // remain distinct for the caller.
  if (auto *reason = std::get_if<EmptyResponseReason>(&dunder)) return *reason;
  const auto *d = std::get_if<OperatorDunder>(&dunder);
  if (d == nullptr) return std::monostate{};
  // When the receiver is a union, the method of each member that has one with a place is listed.
  Found<DefinitionList> found =
      find_attribute_definition_for_base_type(t, handle, preference, d->receiver, d->method, false);
  if (auto *list = std::get_if<DefinitionList>(&found)) return std::move(*list);
  // Names the special method, not the operator's symbol, as the thing that was not found.
  return EmptyResponseReason::of(R::AttributeOrTypedDictKeyNotFound, d->method);
}

Found<DefinitionList> internal::find_definition_for_none(Transaction &t, const Handle &handle) {
  if (!module_answers(t, handle)) return EmptyResponseReason::of(R::NoAnswers);
  // Taken for the module's own Python version and platform settings. The class of `None` is then
  // read from that library, so no type has to be traced at the position.
  std::shared_ptr<const Stdlib> stdlib = t.get_stdlib(handle.sys_info());
  const Class &none = stdlib->none_type().cls();
  return DefinitionList{FindDefinitionItemWithDocstring{
      DefinitionMetadata::variable_or_attribute(SymbolKind::Class), none.qname().range(),
      none.module(), std::nullopt, std::nullopt}};
}

// Gives the TypedDict and the key when the offset is on a string key such as `"name"` in
// `movie["name"]`. `find_definition_for_typed_dict_key` takes this pair to find the field.
std::optional<std::pair<Type, std::string>>
internal::typed_dict_key_at(Transaction &t, const Handle &handle,
                            const std::vector<py::NodeRef> &nodes, uint32_t offset) {
  for (const py::NodeRef &n : nodes) {
    const auto *sub = n.dyn<py::ExprSubscript>();
    if (sub == nullptr) continue;
    const auto *key = sub->slice.dyn<py::ExprStringLiteral>();
    // The innermost subscript decides. With the offset on the subscripted value, or with a key
    // that is no string literal, the answer is none and outer subscripts are not examined.
    if (key == nullptr || !key->range.contains(offset)) return std::nullopt;
    std::optional<Type> value = get_type_trace(t, handle, sub->value.range());
    // Subscripts of other types, such as a plain `dict`, have no declared field that a key could
    // lead to.
    if (!value || !(value->is(TypeKind::TypedDict) || value->is(TypeKind::PartialTypedDict))) {
      return std::nullopt;
    }
    return std::pair<Type, std::string>(*value, std::string(key->to_str()));
  }
  return std::nullopt;
}

std::optional<FindDefinitionItemWithDocstring>
internal::find_definition_for_typed_dict_key(Transaction &t, const Handle &handle,
                                             const Type &typed_dict, const std::string &key) {
  // The type has to be one of these two kinds, as `typed_dict_key_at` ensures for the pair it
  // returns.
  const TypedDict &td = typed_dict.is(TypeKind::TypedDict)
                            ? typed_dict.get<TypeKind::TypedDict>()
                            : typed_dict.get<TypeKind::PartialTypedDict>();
  // An anonymous TypedDict is not backed by a class, so there is no declaration to go to.
  if (td.is_anonymous()) return std::nullopt;
  const Class cls = td.cls();
  const Name wanted{key};
  std::optional<std::vector<alt::AttrInfo>> infos =
      AdHocQueries(t, handle).class_attributes("typed_dict_key_definition", cls, wanted);
  if (!infos) return std::nullopt;
  for (const alt::AttrInfo &info : *infos) {
    // Fallback entries and entries without a recorded place are passed over, and the first one
    // left gives the definition.
    if (info.is_fallback || !info.defining_class || !info.definition_range) continue;
    const Module &module = info.defining_class->module();
    // The module is that of the class which defines the field, so a key inherited from a base
    // TypedDict leads to the base's declaration.
    return FindDefinitionItemWithDocstring{
        DefinitionMetadata::attribute(), *info.definition_range, module,
        docstring_in(t, handle, module, *info.definition_range, *info.defining_class, key), key};
  }
  return std::nullopt;
}

} // namespace torvane::ide
