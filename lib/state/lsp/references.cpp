// References to one definition: in one module (`local_references_from_definition`) and in
// every module that can see it (`find_global_references_from_definition`). A module is
// searched by reading its syntax tree and asking, for each occurrence of the definition's
// name, where that occurrence leads: a name use through its binding key, an attribute
// through the recorded type of its object and the attribute lists of that type, an imported
// name and an `__all__` entry through the export tables, a keyword argument through its
// callee. Only occurrences of the name are examined, so the cost follows the name's
// frequency, not the module's size; attribute candidates share one one-off solve per module.

#include "lib/alt/answers/answers.h"
#include "lib/alt/attr/attributes.h"
#include "lib/binding/bindings.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/internal/name_scopes.h"
#include "lib/state/lsp/internal/queries.h"
#include "lib/state/lsp/pytest.h"
#include "lib/state/lsp/reference_index.h"
#include "python_model/ast.h"
#include "python_model/identifier.h"
#include "util/log.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace torvane::ide {

using binding::Key;
using internal::by_position;
using internal::is_word_char;
using internal::mentions;
using internal::NameScopes;

namespace {

// Every expression of the module, sub-expressions included, in source order.
template <class F> void for_each_expr(const py::ModModule &module, F &&f) {
  std::function<void(const py::Expr &)> visit = [&](const py::Expr &e) {
    f(e);
    py::recurse(e, [&](const py::Expr &sub) { visit(sub); });
  };
  for (const py::Stmt &stmt : module.body) py::recurse_exprs(stmt, visit);
}

// Every statement at any depth.
template <class F> void walk_stmts(const py::Stmt &stmt, F &f) {
  f(stmt);
  py::recurse_child_stmts(stmt, [&](const py::Stmt &child) { walk_stmts(child, f); });
}

struct AttributeCandidate {
  TextRange name_range;
  TextRange object_range;
};

// The candidates that resolve to the definition (any of the variable's bindings), through one
// one-off solve of the module.
std::vector<TextRange> attribute_references_from_ranges(Transaction &t, const Handle &handle,
                                                        std::string_view name,
                                                        const std::vector<AttributeCandidate> &cs,
                                                        const internal::DefinedVariable &variable) {
  std::vector<TextRange> out;
  if (cs.empty()) return out;
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!answers) return out;
  // Candidates grouped by their object's recorded type: one attribute list per type.
  std::vector<Type> types;
  std::vector<std::vector<TextRange>> by_type;
  std::unordered_map<Type, size_t> index;
  for (const AttributeCandidate &c : cs) {
    std::optional<Type> base = answers->answers->get_type_trace(c.object_range);
    if (!base) continue;
    auto [it, inserted] = index.try_emplace(*base, types.size());
    if (inserted) {
      types.push_back(*base);
      by_type.emplace_back();
    }
    by_type[it->second].push_back(c.name_range);
  }
  if (types.empty()) return out;
  const Name wanted{name};
  // Each member of a union offers its own definition: the members are asked about, and their
  // attributes gathered under the type they belong to.
  std::vector<Type> members;
  std::vector<size_t> owner;
  for (size_t i = 0; i < types.size(); ++i) {
    if (const Union *u = types[i].get_if<TypeKind::Union>()) {
      for (const Type &m : u->members) {
        members.push_back(m);
        owner.push_back(i);
      }
    } else {
      members.push_back(types[i]);
      owner.push_back(i);
    }
  }
  std::optional<std::vector<std::vector<alt::AttrInfo>>> per_member =
      AdHocQueries(t, handle).attributes("attribute_references (deprecated)", members, wanted,
                                         false, true);
  if (!per_member) return out;
  std::vector<std::vector<alt::AttrInfo>> lists(types.size());
  for (size_t j = 0; j < members.size(); ++j) {
    std::vector<alt::AttrInfo> &all = lists[owner[j]];
    all.insert(all.end(), (*per_member)[j].begin(), (*per_member)[j].end());
  }
  const FindPreference preference = FindPreference::default_();
  for (size_t i = 0; i < types.size(); ++i) {
    bool matches = false;
    for (const alt::AttrInfo &info : lists[i]) {
      if (info.name.view() != name) continue;
      std::optional<ResolvedAttribute> r =
          resolve_attribute_definition(t, handle, name, info, preference);
      if (r && variable.is_binding(r->module.path(), r->range)) {
        matches = true;
        break;
      }
    }
    if (matches) out.insert(out.end(), by_type[i].begin(), by_type[i].end());
  }
  return out;
}

// Whether the definition is one an attribute access can name.
bool is_attribute_like(const DefinitionMetadata &metadata) {
  return metadata.kind == DefinitionMetadata::Kind::Attribute ||
         metadata.kind == DefinitionMetadata::Kind::VariableOrAttribute;
}

// Whether a search asks for the calls of a constructor method that constructions make: the
// metaclass's `__call__`, `__new__` and `__init__`, for references (a rename leaves them).
bool recorded_constructor_calls(std::string_view name, const ReferenceOptions &options) {
  return options.include_recorded_attribute_references &&
         (name == "__init__" || name == "__new__" || name == "__call__");
}

// The references the module's solve recorded against the definition, from one of its two
// tables: attribute reads of another module's class, or the constructor methods that a class
// construction calls. A pair counts when its definition range is the definition's own, or
// holds the same name and starts on the same line: a definition asked for in an open buffer
// may have moved along its line since the module read the file.
void add_recorded_references(Transaction &t, const Handle &handle,
                             const TextRangeWithModule &definition, bool constructors,
                             std::vector<TextRange> &out) {
  std::shared_ptr<const ModuleSolutions> solutions = t.get_solutions(handle);
  if (!solutions || !solutions->solutions) return;
  const std::shared_ptr<alt::SharedDefinitionIndex> &index =
      solutions->solutions->definition_index();
  if (!index) return;
  const Module &module = definition.module;
  const std::string_view name = module.code_at(definition.range);
  const uint32_t line = module.to_lsp_range(definition.range).start.line;
  auto locked = index->lock();
  const auto *pairs =
      (constructors ? locked->constructor_method_refs : locked->external_attribute_refs)
          .get(module.path());
  if (pairs == nullptr) return;
  for (const auto &[defined, reference] : *pairs) {
    if (defined == definition.range ||
        (module.code_at(defined) == name && module.to_lsp_range(defined).start.line == line)) {
      out.push_back(reference);
    }
  }
}

// The content of a one-part string literal (inside its quotes).
std::optional<TextRange> literal_content(const Module &module, const py::ExprStringLiteral &s) {
  if (s.value.size() != 1) return std::nullopt;
  std::string_view text = module.code_at(s.range);
  size_t open = text.find_first_of("'\"");
  if (open == std::string_view::npos) return std::nullopt;
  const size_t quote = text.substr(open).starts_with(std::string(3, text[open])) ? 3 : 1;
  if (text.size() < open + 2 * quote) return std::nullopt;
  return TextRange{s.range.start + static_cast<uint32_t>(open + quote),
                   s.range.end - static_cast<uint32_t>(quote)};
}

// The content of the literal of a `setattr` call that sets `name`, as an attribute candidate.
std::optional<AttributeCandidate> setattr_literal(const Module &module, const py::ExprCall &call,
                                                  std::string_view name) {
  std::optional<internal::SetattrCall> set = internal::setattr_call(call);
  if (!set || set->literal->to_str() != name) return std::nullopt;
  std::optional<TextRange> content = literal_content(module, *set->literal);
  if (!content) return std::nullopt;
  return AttributeCandidate{*content, set->object};
}

// The components of a dotted module name as written in an import (`a.b.c`, `from .a.b`) that
// name the module `variable` stands for: the `b` of `import a.b.c` when that is the module.
void module_components(Transaction &t, const Handle &handle, const Module &module,
                       const py::Identifier &dotted, uint32_t level,
                       const internal::DefinedVariable &variable, std::vector<TextRange> &out) {
  const std::string_view text = module.code_at(dotted.range);
  std::string prefix;
  for (size_t at = 0; at < text.size();) {
    const size_t start = text.find_first_not_of(" \t\\\r\n.", at);
    if (start == std::string_view::npos) break;
    size_t end = start;
    while (end < text.size() && is_word_char(text[end])) ++end;
    if (end == start) break;
    const std::string_view part = text.substr(start, end - start);
    if (!prefix.empty()) prefix += '.';
    prefix += part;
    at = end;
    if (part != variable.name) continue;
    const ModuleName name =
        resolve_relative_module_name(handle.module(), handle.path(), prefix, level);
    FindingOrError<Handle> found = t.import_handle(handle, name);
    const Handle *target = found.finding();
    if (target != nullptr && variable.is_binding(target->path(), variable.bindings.front())) {
      out.push_back(TextRange{dotted.range.start + static_cast<uint32_t>(start),
                              dotted.range.start + static_cast<uint32_t>(end)});
    }
  }
}

// The strings spelling `name` in the `__slots__` of the classes around `definition`.
std::vector<TextRange> slot_literals(const Module &module, const py::ModModule &tree,
                                     TextRange definition, std::string_view name) {
  std::vector<TextRange> out;
  auto take = [&](const py::Expr &e) {
    const auto *s = e.dyn<py::ExprStringLiteral>();
    if (s == nullptr || s->to_str() != name) return;
    if (std::optional<TextRange> content = literal_content(module, *s)) out.push_back(*content);
  };
  for (const py::NodeRef &node : covering_nodes(tree, definition.start)) {
    const auto *cls = node.dyn<py::StmtClassDef>();
    if (cls == nullptr) continue;
    for (const py::Stmt &stmt : cls->body) {
      const py::Expr *value = nullptr;
      if (const auto *assign = stmt.dyn<py::StmtAssign>()) {
        for (const py::Expr &target : assign->targets) {
          const auto *n = target.dyn<py::ExprName>();
          if (n != nullptr && n->id.view() == "__slots__") value = &assign->value;
        }
      } else if (const auto *ann = stmt.dyn<py::StmtAnnAssign>()) {
        const auto *n = ann->target.dyn<py::ExprName>();
        if (n != nullptr && n->id.view() == "__slots__" && ann->value) value = &ann->value;
      }
      if (value == nullptr) continue;
      take(*value);
      if (const auto *tuple = value->dyn<py::ExprTuple>()) {
        for (const py::Expr &e : tuple->elts) take(e);
      } else if (const auto *list = value->dyn<py::ExprList>()) {
        for (const py::Expr &e : list->elts) take(e);
      } else if (const auto *set = value->dyn<py::ExprSet>()) {
        for (const py::Expr &e : set->elts) take(e);
      }
    }
  }
  return out;
}

} // namespace

namespace internal {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool mentions(std::string_view text, std::string_view name, bool keyword) {
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at > 0 && is_word_char(text[at - 1])) || (end < text.size() && is_word_char(text[end]))) {
      continue;
    }
    if (!keyword) return true;
    size_t next = text.find_first_not_of(" \t\\\r\n", end);
    if (next != std::string_view::npos && text[next] == '=' &&
        (next + 1 >= text.size() || text[next + 1] != '=')) {
      return true;
    }
  }
  return false;
}

bool DefinedVariable::is_binding(const ModulePath &path, TextRange range) const {
  // An open buffer and its file are one module to the user: a class of the buffer's file
  // reached through another module is the file's.
  auto file_like = [](const ModulePath &p) {
    return p.kind() == ModulePathKind::FileSystem || p.kind() == ModulePathKind::Memory;
  };
  if (path != module_path &&
      !(file_like(path) && file_like(module_path) && path.as_path() == module_path.as_path())) {
    return false;
  }
  return std::binary_search(bindings.begin(), bindings.end(), range, by_position);
}

DefinedVariable defined_variable(Transaction &t, const Handle &asking,
                                 const TextRangeWithModule &definition) {
  DefinedVariable out{definition.module.path(),
                      std::string(definition.module.code_at(definition.range)),
                      {definition.range},
                      {},
                      false,
                      false,
                      false};
  // A whole module (an empty range at its start) is named by the last part of its name.
  if (definition.range.is_empty()) {
    const std::string_view dotted = definition.module.name().as_str();
    const size_t dot = dotted.rfind('.');
    out.name = std::string(dot == std::string_view::npos ? dotted : dotted.substr(dot + 1));
    return out;
  }
  if (!is_python_identifier(out.name)) return out;
  std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, asking, definition.module);
  const NameScopes scopes(ast->module, {out.name});
  const NameScopes::Occurrence *at = scopes.at(definition.range);
  if (at == nullptr || at->role == NameScopes::Role::Read) return out;
  const uint32_t owner = scopes.owner(*at);
  if (owner == NameScopes::kNoScope) return out;
  out.function_local = scopes.kind(owner) != NameScopes::ScopeKind::Module &&
                       scopes.kind(owner) != NameScopes::ScopeKind::Class;
  out.parameter = at->role == NameScopes::Role::Parameter;
  out.class_member = scopes.kind(owner) == NameScopes::ScopeKind::Class;
  for (const NameScopes::Occurrence &o : scopes.occurrences()) {
    if (scopes.owner(o) != owner) continue;
    out.occurrences.push_back(o.range);
    const bool binds = o.role == NameScopes::Role::Bind || o.role == NameScopes::Role::Parameter;
    if (binds && o.range != definition.range) {
      out.bindings.push_back(o.range);
    }
  }
  std::sort(out.bindings.begin(), out.bindings.end(), by_position);
  return out;
}

std::optional<std::vector<TextRange>>
local_references_for_variable(Transaction &t, const Handle &handle,
                              const DefinitionMetadata &metadata,
                              const TextRangeWithModule &definition,
                              const ReferenceOptions &options, const DefinedVariable &variable) {
  const std::string &name = variable.name;
  std::vector<TextRange> out;
  const bool defining = handle.path() == definition.module.path();
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  std::optional<Module> module = loaded_module(t, handle);
  if (!ast || !answers || !module) {
    if (!defining) return std::nullopt;
    if (options.include_declaration) out.push_back(definition.range);
    return out;
  }
  if (name.empty()) return out;
  const bool attribute_like = is_attribute_like(metadata);
  // Only a module that spells the name can refer to it; elsewhere a function's parameter is
  // named by keyword arguments only. A construction calls the constructor methods without
  // spelling them: the solve recorded those calls.
  if (!defining && !mentions(module->contents(), name, variable.function_local)) {
    if (attribute_like && recorded_constructor_calls(name, options)) {
      add_recorded_references(t, handle, definition, true, out);
      std::sort(out.begin(), out.end(), by_position);
      out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return out;
  }
  // In its own module a variable is every occurrence of its name in its scope, whichever of
  // its bindings reaches each read; elsewhere a read is one where the flow of that module
  // leads to one of its bindings.
  const bool scoped = defining && !variable.occurrences.empty();
  if (scoped) out.insert(out.end(), variable.occurrences.begin(), variable.occurrences.end());
  const FindPreference preference = FindPreference::references();
  auto leads_to_definition = [&](const Key &key) {
    for (const ExportResult &e : key_to_exports(t, handle, key, preference)) {
      if (variable.is_binding(e.handle.path(), e.range)) return true;
    }
    return false;
  };
  // A module is named by imports, by the names they bind and by attributes (`pkg.sub`).
  const bool whole_module = definition.range.is_empty() && !defining;
  std::vector<AttributeCandidate> attributes;
  struct KeywordUse {
    TextRange range;
    CalleeKind callee;
  };
  std::vector<KeywordUse> keywords;
  for_each_expr(ast->module, [&](const py::Expr &e) {
    if (const auto *n = e.dyn<py::ExprName>()) {
      if (scoped || variable.function_local || n->id.view() != name) return;
      const Key key =
          n->ctx == py::ExprContext::Store ? Key::definition(n->range) : Key::bound_name(n->range);
      if (leads_to_definition(key)) out.push_back(n->range);
      return;
    }
    if (const auto *s = e.dyn<py::ExprStringLiteral>()) {
      if (variable.function_local && !defining) return;
      // A quoted annotation names the definition from inside the string: the binder keys
      // those names by their place in the module's text.
      std::optional<TextRange> content = literal_content(*module, *s);
      if (!content) return;
      const std::string_view text = module->code_at(*content);
      for (size_t at = text.find(name); at != std::string_view::npos;
           at = text.find(name, at + 1)) {
        if ((at > 0 && is_word_char(text[at - 1])) ||
            (at + name.size() < text.size() && is_word_char(text[at + name.size()])))
          continue;
        const TextRange r{content->start + static_cast<uint32_t>(at),
                          content->start + static_cast<uint32_t>(at + name.size())};
        if (leads_to_definition(Key::bound_name(r))) out.push_back(r);
      }
      return;
    }
    if (const auto *a = e.dyn<py::ExprAttribute>()) {
      if (variable.function_local) return;
      if (attribute_like || whole_module || metadata.kind == DefinitionMetadata::Kind::Variable) {
        if (a->attr.view() == name) attributes.push_back({a->attr.range, a->value.range()});
      }
      return;
    }
    if (const auto *call = e.dyn<py::ExprCall>()) {
      // `setattr(obj, "name", v)` and `object.__setattr__(obj, "name", v)` set the
      // attribute the literal spells.
      if (attribute_like && !variable.function_local) {
        if (std::optional<AttributeCandidate> c = setattr_literal(*module, *call, name)) {
          attributes.push_back(*c);
        }
      }
      if (!variable.parameter && !variable.class_member) return;
      for (const py::Keyword &kw : call->arguments.keywords) {
        if (!kw.arg || kw.arg->view() != name) continue;
        keywords.push_back({kw.arg->range, internal::callee_kind_of(call->func)});
        // `partial(f, name=v)` hands its keywords to `f`.
        if (std::optional<CalleeKind> f = internal::partial_callee(t, handle, *call)) {
          keywords.push_back({kw.arg->range, *f});
        }
      }
    }
  });
  // Type comments name the definition as quoted annotations do.
  if (!variable.function_local || defining) {
    for (const TypeCommentName &n : type_comment_names(*module, name)) {
      if (!n.object) {
        if (leads_to_definition(Key::bound_name(n.range))) out.push_back(n.range);
      } else if (!variable.function_local &&
                 (attribute_like || metadata.kind == DefinitionMetadata::Kind::Variable)) {
        attributes.push_back({n.range, *n.object});
      }
    }
  }
  // Attributes: module attributes lead to variables too (`mod.f`).
  for (TextRange r : attribute_references_from_ranges(t, handle, name, attributes, variable)) {
    out.push_back(r);
  }
  // What the module's solve recorded against the definition; a construction's call of the
  // class's constructor methods counts for references, not for renames.
  if (!variable.function_local) {
    if (!defining) add_recorded_references(t, handle, definition, false, out);
    if (attribute_like && options.include_recorded_attribute_references)
      add_recorded_references(t, handle, definition, true, out);
  }
  // Imported names and `__all__` entries.
  for (const py::Stmt &top : ast->module.body) {
    if (variable.function_local) break;
    auto visit = [&](const py::Stmt &stmt) {
      if (whole_module) {
        if (const auto *import = stmt.dyn<py::StmtImport>()) {
          for (const py::Alias &alias : import->names) {
            module_components(t, handle, *module, alias.name, 0, variable, out);
          }
        }
      }
      const auto *from = stmt.dyn<py::StmtImportFrom>();
      if (from == nullptr) return;
      if (whole_module && from->module) {
        module_components(t, handle, *module, *from->module, from->level, variable, out);
      }
      for (const py::Alias &alias : from->names) {
        if (alias.name.view() != name) continue;
        const ModuleName target = resolve_relative_module_name(
            handle.module(), handle.path(),
            from->module ? from->module->view() : std::string_view(), from->level);
        std::optional<ExportResult> e =
            resolve_named_import(t, handle, target, name, FindPreference::default_());
        if (e && variable.is_binding(e->handle.path(), e->range)) out.push_back(alias.name.range);
      }
    };
    walk_stmts(top, visit);
  }
  if (std::shared_ptr<const Exports> data =
          variable.function_local ? nullptr : t.get_exports_data(handle);
      data && data->explicit_dunder_all_names()) {
    for (const auto &entry : data->definitions().dunder_all) {
      if (entry.name.view() != name) continue;
      std::optional<ExportResult> e =
          resolve_named_import(t, handle, handle.module(), name, FindPreference::default_());
      if (!e || !variable.is_binding(e->handle.path(), e->range)) continue;
      for (const py::NodeRef &node : covering_nodes(ast->module, entry.range.start)) {
        if (const auto *s = node.dyn<py::ExprStringLiteral>()) {
          if (std::optional<TextRange> content = literal_content(*module, *s)) {
            out.push_back(*content);
          }
          break;
        }
      }
    }
  }
  // Keyword arguments naming a parameter of the definition's function: the keyword leads
  // there as definition lookup takes it (a class's call to its constructor's parameter).
  for (const KeywordUse &use : keywords) {
    IdentifierWithContext keyword{name, use.range, {}};
    keyword.context.kind = IdentifierContext::Kind::KeywordArgument;
    keyword.context.callee = use.callee;
    for (const FindDefinitionItem &item :
         find_definition_for_keyword_argument(t, handle, keyword, FindPreference::default_())) {
      if (variable.is_binding(item.module.path(), item.definition_range)) {
        out.push_back(use.range);
        break;
      }
    }
  }
  // A type variable declared by a call spells its own name in the call's name argument
  // (`name=` when given, else the first positional one); renaming it renames that text too.
  if (defining) {
    const binding::Bindings &b = *answers->bindings;
    const Key key = Key::definition(definition.range);
    if (std::optional<Idx<Key>> idx = b.key_to_idx_hashed_opt<Key>(Hashed<const Key &>(key))) {
      const binding::Binding &declared = b.get(*idx);
      if (declared.kind() == binding::BindingKind::TypeVar ||
          declared.kind() == binding::BindingKind::ParamSpec ||
          declared.kind() == binding::BindingKind::TypeVarTuple) {
        const py::ExprCall *call = declared.payload<binding::TypeVarDeclData>().call;
        const py::Expr *argument = nullptr;
        for (const py::Keyword &kw : call->arguments.keywords) {
          if (kw.arg && kw.arg->view() == "name") {
            argument = &kw.value;
            break;
          }
        }
        const py::NodeList<py::Expr> &args = call->arguments.args;
        if (argument == nullptr && !args.empty() && !args[0].is<py::ExprStarred>()) {
          argument = &args[0];
        }
        const auto *literal = argument ? argument->dyn<py::ExprStringLiteral>() : nullptr;
        if (literal != nullptr && literal->to_str() == name) {
          if (std::optional<TextRange> content = literal_content(*module, *literal)) {
            out.push_back(*content);
          }
        }
      }
    }
  }
  // The `__slots__` of the class whose method sets the attribute spell it as a string (a
  // method's local of the same name is not the attribute).
  if (defining && attribute_like && !variable.function_local) {
    for (TextRange r : slot_literals(*module, ast->module, definition.range, name))
      out.push_back(r);
  }
  // Parameters that request the definition when it is a fixture of this module.
  if (defining && answers->bindings->pytest_binding_info()) {
    for (TextRange r :
         pytest_fixture_references(ast->module, *answers->bindings, definition.range, name)) {
      out.push_back(r);
    }
  }
  std::sort(out.begin(), out.end(), by_position);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (defining && !options.include_declaration) {
    out.erase(std::remove(out.begin(), out.end(), definition.range), out.end());
  } else if (defining &&
             !std::binary_search(out.begin(), out.end(), definition.range, by_position)) {
    out.insert(std::lower_bound(out.begin(), out.end(), definition.range, by_position),
               definition.range);
  }
  return out;
}

} // namespace internal

std::optional<std::vector<TextRange>> local_references_from_definition(
    Transaction &t, const Handle &handle, const DefinitionMetadata &metadata,
    const TextRangeWithModule &definition, const ReferenceOptions &options) {
  return internal::local_references_for_variable(t, handle, metadata, definition, options,
                                                 internal::defined_variable(t, handle, definition));
}

std::vector<TextRange> find_local_references_with_preference(Transaction &t, const Handle &handle,
                                                             uint32_t offset,
                                                             const FindPreference &preference) {
  std::vector<TextRange> out;
  Found<DefinitionList> found = find_definition(t, handle, offset, preference);
  const auto *list = std::get_if<DefinitionList>(&found);
  if (list == nullptr) return out;
  for (const FindDefinitionItemWithDocstring &item : *list) {
    std::optional<std::vector<TextRange>> refs = local_references_from_definition(
        t, handle, item.metadata, TextRangeWithModule{item.module, item.definition_range},
        ReferenceOptions{true, true, false});
    if (refs) out.insert(out.end(), refs->begin(), refs->end());
  }
  return out;
}

std::optional<std::vector<Handle>>
compute_transitive_rdeps_for_definition_impl(Transaction &t, SysInfo sys_info,
                                             const Module &module) {
  const Handle handle(ModuleNameWithKind{module.name()}, module.path(), sys_info);
  SmallSet<Handle> set;
  if (module.path().kind() == ModulePathKind::Memory) {
    const Handle disk(ModuleNameWithKind{module.name()},
                      ModulePath::filesystem(module.path().as_path()), sys_info);
    for (const Handle &h : t.get_transitive_rdeps(disk)) set.insert(h);
    for (const Handle &h : t.get_transitive_rdeps(handle)) set.insert(h);
  } else {
    for (const Handle &h : t.get_transitive_rdeps(handle)) set.insert(h);
    const Handle one[] = {handle};
    if (t.run_internal(one, Require::Everything).was_cancelled()) return std::nullopt;
  }
  std::vector<Handle> out;
  const MemoryFilesLookup buffers = t.memory_lookup();
  auto open = [&](const Handle &h) {
    return buffers.get(InternedPath::from_path(h.path().as_path())) != nullptr;
  };
  for (const Handle &h : set) {
    // A closed buffer's module keeps what it last read (never solved again): its file is
    // the module now.
    if (h.path().kind() == ModulePathKind::Memory && !open(h)) continue;
    // Where an open buffer and its file are both listed, the buffer is searched.
    if (h.path().kind() == ModulePathKind::FileSystem) {
      const Handle buffer(h.module_kind(), ModulePath::memory(h.path().as_path()), h.sys_info());
      if (set.contains(buffer) && open(buffer)) continue;
    }
    out.push_back(h);
  }
  std::sort(out.begin(), out.end(), [](const Handle &a, const Handle &b) {
    if (a.path() != b.path()) return a.path() < b.path();
    return a.module().as_str() < b.module().as_str();
  });
  return out;
}

TextRangeWithModule patch_definition_for_handle_impl(Transaction &t, const Handle &handle,
                                                     const TextRangeWithModule &definition) {
  const ModulePath path = definition.module.path();
  if (path.kind() != ModulePathKind::Memory || handle.path() == path) return definition;
  const Handle disk(ModuleNameWithKind{definition.module.name()},
                    ModulePath::filesystem(path.as_path()), handle.sys_info());
  std::optional<Module> loaded = loaded_module(t, disk);
  if (!loaded) return definition;
  // Carried over by editor position: the same line and column in the disk text.
  const LspRange at = definition.module.to_lsp_range(definition.range);
  const TextRange range{loaded->lined_buffer().from_lsp_position(at.start),
                        loaded->lined_buffer().from_lsp_position(at.end)};
  return TextRangeWithModule{*loaded, range};
}

std::optional<TextRangeWithModule>
find_corresponding_interface_definition(Transaction &t, SysInfo sys_info,
                                        const TextRangeWithModule &definition) {
  const Module &module = definition.module;
  if (module.path().is_interface()) return std::nullopt;
  const Handle own(ModuleNameWithKind{module.name()}, module.path(), sys_info);
  FindingOrError<Handle> stub = t.import_handle(own, module.name());
  const Handle *interface = stub.finding();
  if (interface == nullptr || !interface->path().is_interface()) return std::nullopt;
  // The stub must describe this very file.
  FindingOrError<Handle> source = t.import_handle_prefer_executable(own, module.name(), false);
  const Handle *executable = source.finding();
  if (executable == nullptr) return std::nullopt;
  if (!executable->path().is_interface() &&
      executable->path().as_path() != module.path().as_path()) {
    return std::nullopt;
  }
  std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, own, module);
  std::optional<AttributeContext> context =
      AttributeContext::from_module(ast->module, definition.range);
  if (!context) return std::nullopt;
  std::optional<ResolvedAttribute> found =
      find_declaration_in_module(t, *interface, *context, module.code_at(definition.range));
  if (!found) return std::nullopt;
  return TextRangeWithModule{found->module, found->range};
}

std::vector<TextRange> find_child_implementations_impl(Transaction &t, const Handle &handle,
                                                       const TextRangeWithModule &definition) {
  std::vector<TextRange> out;
  std::shared_ptr<const ModuleSolutions> solutions = t.get_solutions(handle);
  if (!solutions || !solutions->solutions) return out;
  const std::shared_ptr<alt::SharedDefinitionIndex> &index =
      solutions->solutions->definition_index();
  if (!index) return out;
  const ModulePath &path = definition.module.path();
  auto locked = index->lock();
  for (const auto &[member, overridden] : locked->overridden_definitions) {
    for (const auto &[module, range] : overridden) {
      if (range == definition.range && module == path) {
        out.push_back(member);
        break;
      }
    }
  }
  return out;
}

std::vector<std::pair<ModulePath, TextRange>>
internal::overridden_definitions(Transaction &t, const Handle &handle, TextRange member) {
  std::shared_ptr<const ModuleSolutions> solutions = t.get_solutions(handle);
  if (!solutions || !solutions->solutions) return {};
  const std::shared_ptr<alt::SharedDefinitionIndex> &index =
      solutions->solutions->definition_index();
  if (!index) return {};
  auto locked = index->lock();
  const auto *found = locked->overridden_definitions.get(member);
  if (found == nullptr) return {};
  return std::vector<std::pair<ModulePath, TextRange>>(found->begin(), found->end());
}

TextRangeWithModule buffer_definition(Transaction &t, SysInfo sys_info,
                                      const TextRangeWithModule &definition) {
  const ModulePath &path = definition.module.path();
  if (path.kind() != ModulePathKind::FileSystem ||
      t.memory_lookup().get(InternedPath::from_path(path.as_path())) == nullptr) {
    return definition;
  }
  const Handle buffer(ModuleNameWithKind{definition.module.name()},
                      ModulePath::memory(path.as_path()), sys_info);
  std::optional<Module> loaded = loaded_module(t, buffer);
  if (!loaded) return definition;
  if (loaded->contents() == definition.module.contents()) {
    return TextRangeWithModule{*loaded, definition.range};
  }
  // The file's module was read from another text: carried over by editor position.
  const LinedBuffer &lines = definition.module.lined_buffer();
  const LspPosition start = lines.to_lsp_position(definition.range.start);
  const LspPosition end = lines.to_lsp_position(definition.range.end);
  return TextRangeWithModule{*loaded, TextRange{loaded->lined_buffer().from_lsp_position(start),
                                                loaded->lined_buffer().from_lsp_position(end)}};
}

namespace {

// The question a search asks of each module, for the index.
ReferenceIndex::Query reference_query(const Transaction &t, SysInfo sys_info,
                                      const TextRangeWithModule &definition,
                                      const DefinitionMetadata &metadata,
                                      const ReferenceOptions &options,
                                      const internal::DefinedVariable &variable) {
  const Handle own(ModuleNameWithKind{definition.module.name()}, definition.module.path(),
                   sys_info);
  return ReferenceIndex::Query{
      definition.module.path(), t.get_load(own), definition.range, variable.name,
      variable.bindings,        metadata,        options,          variable.function_local,
      variable.parameter};
}

} // namespace

std::optional<GlobalReferences> find_global_references_from_definition(
    Transaction &t, SysInfo sys_info, const DefinitionMetadata &metadata,
    const TextRangeWithModule &reached, const ReferenceOptions &options, ReferenceIndex *index) {
  // Searches read an open buffer for its path: a definition reached through the file (an
  // import of it, a type recorded from it) is the buffer's.
  const TextRangeWithModule definition = buffer_definition(t, sys_info, reached);
  // The stub declaration that shadows the definition is searched first; its own range counts
  // as a reference only when the counterpart declaration is asked for too.
  std::vector<std::pair<TextRangeWithModule, ReferenceOptions>> searched;
  if (std::optional<TextRangeWithModule> stub =
          find_corresponding_interface_definition(t, sys_info, definition)) {
    ReferenceOptions o = options;
    o.include_declaration = options.include_declaration && options.include_counterpart_declaration;
    searched.emplace_back(*stub, o);
  }
  searched.emplace_back(definition, options);
  const bool attribute_like = is_attribute_like(metadata);
  GlobalReferences out;
  auto note = [&](const Module &module, std::vector<TextRange> ranges) {
    for (auto &[m, list] : out) {
      if (m.path() == module.path()) {
        list.insert(list.end(), ranges.begin(), ranges.end());
        return;
      }
    }
    out.emplace_back(module, std::move(ranges));
  };
  for (const auto &entry : searched) {
    // Named, not bound: lambdas below take them.
    const TextRangeWithModule &def = entry.first;
    const ReferenceOptions &opts = entry.second;
    // The variable's bindings, worked out once in its own module.
    const internal::DefinedVariable variable = internal::defined_variable(
        t, Handle(ModuleNameWithKind{def.module.name()}, def.module.path(), sys_info), def);
    std::optional<std::vector<Handle>> handles;
    if (variable.function_local && !variable.parameter) {
      // No other module can name a function's own variable.
      handles = std::vector<Handle>{
          Handle(ModuleNameWithKind{def.module.name()}, def.module.path(), sys_info)};
    } else {
      handles = compute_transitive_rdeps_for_definition_impl(t, sys_info, def.module);
    }
    if (!handles) return std::nullopt;
    // Only the modules that spell the name are searched (and so analysed fully): the others
    // cannot refer to it, nor override it.
    std::erase_if(*handles, [&](const Handle &h) {
      if (h.path() == def.module.path() || variable.name.empty()) return false;
      if (attribute_like && recorded_constructor_calls(variable.name, opts)) return false;
      std::shared_ptr<const Load> load = t.get_load(h);
      return load && !mentions(load->module.contents(), variable.name, variable.function_local);
    });
    // An open buffer's definition is searched for in the modules that read its file as the
    // same place in the file's text: that variable is worked out once too.
    std::optional<std::pair<TextRangeWithModule, internal::DefinedVariable>> counterpart;
    auto variable_of =
        [&](const Handle &h,
            const TextRangeWithModule &patched) -> const internal::DefinedVariable & {
      if (patched == def) return variable;
      if (!counterpart || !(counterpart->first == patched)) {
        counterpart.emplace(patched, internal::defined_variable(t, h, patched));
      }
      return counterpart->second;
    };
    // What an earlier search found in a module still holds while the module's analysis is the
    // one that search read; the others are searched with their answers and syntax trees held.
    std::vector<std::optional<ReferenceIndex::Found>> kept(handles->size());
    std::vector<ReferenceIndex::Stamp> stamps(handles->size());
    std::vector<Handle> unsearched;
    if (index) {
      // Only modules analysed at least to a check's level can have been kept: the others would
      // be solved twice here, and their stamps never found again.
      std::vector<bool> checked(handles->size());
      std::vector<Handle> validated;
      for (size_t i = 0; i < handles->size(); ++i) {
        const std::optional<Require> level = t.get_require((*handles)[i]);
        checked[i] = level && *level >= Require::Check;
        if (checked[i]) validated.push_back((*handles)[i]);
      }
      // Brings each module's analysis up to date (a module another change left stale is solved
      // again), without trees or traces, so that its stamp is current.
      if (t.run_internal(validated, Require::Check).was_cancelled()) return std::nullopt;
      for (size_t i = 0; i < handles->size(); ++i) {
        if (t.cancellation_handle().is_cancelled()) return std::nullopt;
        const Handle &h = (*handles)[i];
        if (!checked[i]) {
          unsearched.push_back(h);
          continue;
        }
        const TextRangeWithModule patched = patch_definition_for_handle_impl(t, h, def);
        stamps[i] = ReferenceIndex::Stamp::of(t, h);
        if (!stamps[i].empty()) {
          kept[i] = index->find(
              h, stamps[i],
              reference_query(t, sys_info, patched, metadata, opts, variable_of(h, patched)));
        }
        if (!kept[i]) unsearched.push_back(h);
      }
      TORVANE_LOG_DEBUG("References of `{}`: {} of {} module(s) answered by the index",
                        variable.name, handles->size() - unsearched.size(), handles->size());
    } else {
      unsearched = *handles;
    }
    if (t.run_internal(unsearched, Require::Everything).was_cancelled()) return std::nullopt;
    const CancellationHandle cancel = t.cancellation_handle();
    for (size_t i = 0; i < handles->size(); ++i) {
      const Handle &h = (*handles)[i];
      // Searching a module takes a while on a large project: a cancelled search stops between
      // modules rather than finishing the walk.
      if (cancel.is_cancelled()) return std::nullopt;
      ReferenceIndex::Found found;
      if (kept[i]) {
        found = std::move(*kept[i]);
      } else {
        const TextRangeWithModule patched = patch_definition_for_handle_impl(t, h, def);
        const internal::DefinedVariable &searched_for = variable_of(h, patched);
        std::optional<std::vector<TextRange>> refs =
            internal::local_references_for_variable(t, h, metadata, patched, opts, searched_for);
        // The members that override the definition are references to it too.
        found.overriding = find_child_implementations_impl(t, h, patched);
        if (refs) found.references = std::move(*refs);
        // A module searched without its analysis (none loaded) is not kept: it may have one
        // next time.
        if (index && refs) {
          index->store(h, stamps[i],
                       reference_query(t, sys_info, patched, metadata, opts, searched_for), found);
        }
      }
      if (found.references.empty() && found.overriding.empty()) continue;
      std::optional<Module> module = loaded_module(t, h);
      if (!module) continue;
      if (!found.references.empty()) note(*module, std::move(found.references));
      if (!found.overriding.empty()) note(*module, std::move(found.overriding));
    }
  }
  for (auto &[module, ranges] : out) {
    std::stable_sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  }
  return out;
}

} // namespace torvane::ide
