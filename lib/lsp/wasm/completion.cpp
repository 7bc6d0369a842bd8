// Completion: independent sources (keywords, names in scope, attributes of a type, keyword
// arguments of the call around the cursor, names a module exports, special methods, literal
// values of the expected type, auto-imports and builtins) each append `RankedCompletion`
// records; `completion` calls them in the handler's order and then ranks, sorts and drops
// duplicates the way the handler does.

#include "lib/alt/answers/answers.h"
#include "lib/binding/bindings.h"
#include "lib/binding/scope.h"
#include "lib/lsp/wasm/editor.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/lsp/annotation_renderer.h"
#include "lib/state/lsp/dict_completions.h"
#include "lib/state/lsp/fastapi_endpoint_support.h"
#include "lib/state/lsp/fuzzy.h"
#include "lib/state/lsp/query_steps.h"
#include "python_model/ast.h"
#include "python_model/docstring.h"
#include "python_model/identifier.h"
#include "python_model/keywords.h"
#include "types/all.h"
#include "types/display.h"
#include "types/globals.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::editor {

namespace {

constexpr std::string_view kExpressionKeywords[] = {"True", "False", "None",   "and",   "or",
                                                    "not",  "is",    "lambda", "yield", "if",
                                                    "in",   "for",   "else"};

constexpr std::string_view kMagicMethods[] = {"__abs__",
                                              "__add__",
                                              "__aenter__",
                                              "__aexit__",
                                              "__aiter__",
                                              "__anext__",
                                              "__and__",
                                              "__ascii__",
                                              "__await__",
                                              "__bool__",
                                              "__bytes__",
                                              "__call__",
                                              "__ceil__",
                                              "__class__",
                                              "__class_getitem__",
                                              "__complex__",
                                              "__contains__",
                                              "__copy__",
                                              "__deepcopy__",
                                              "__del__",
                                              "__delete__",
                                              "__delattr__",
                                              "__delitem__",
                                              "__dir__",
                                              "__divmod__",
                                              "__enter__",
                                              "__eq__",
                                              "__exit__",
                                              "__float__",
                                              "__floor__",
                                              "__floordiv__",
                                              "__format__",
                                              "__ge__",
                                              "__get__",
                                              "__getattr__",
                                              "__getattribute__",
                                              "__getitem__",
                                              "__getinitargs__",
                                              "__getnewargs__",
                                              "__getnewargs_ex__",
                                              "__getstate__",
                                              "__gt__",
                                              "__hash__",
                                              "__iadd__",
                                              "__iand__",
                                              "__ifloordiv__",
                                              "__ilshift__",
                                              "__imatmul__",
                                              "__imod__",
                                              "__imul__",
                                              "__index__",
                                              "__init__",
                                              "__init_subclass__",
                                              "__instancecheck__",
                                              "__int__",
                                              "__invert__",
                                              "__ior__",
                                              "__ipow__",
                                              "__irshift__",
                                              "__isub__",
                                              "__iter__",
                                              "__itruediv__",
                                              "__ixor__",
                                              "__le__",
                                              "__len__",
                                              "__length_hint__",
                                              "__lshift__",
                                              "__lt__",
                                              "__matmul__",
                                              "__missing__",
                                              "__mod__",
                                              "__mul__",
                                              "__ne__",
                                              "__neg__",
                                              "__new__",
                                              "__next__",
                                              "__or__",
                                              "__pos__",
                                              "__pow__",
                                              "__prepare__",
                                              "__radd__",
                                              "__rand__",
                                              "__rdivmod__",
                                              "__reduce__",
                                              "__reduce_ex__",
                                              "__repr__",
                                              "__reversed__",
                                              "__rfloordiv__",
                                              "__rlshift__",
                                              "__rmatmul__",
                                              "__rmod__",
                                              "__rmul__",
                                              "__ror__",
                                              "__round__",
                                              "__rpow__",
                                              "__rrshift__",
                                              "__rshift__",
                                              "__rsub__",
                                              "__rtruediv__",
                                              "__rxor__",
                                              "__set__",
                                              "__set_name__",
                                              "__setattr__",
                                              "__setitem__",
                                              "__setstate__",
                                              "__sizeof__",
                                              "__slots__",
                                              "__str__",
                                              "__sub__",
                                              "__subclasscheck__",
                                              "__subclasshook__",
                                              "__truediv__",
                                              "__trunc__",
                                              "__xor__"};

RankedCompletion item(std::string label, CompletionItemKind kind) {
  RankedCompletion out;
  out.item.label = std::move(label);
  out.item.kind = kind;
  return out;
}

std::string type_detail(const Type &t) { return display_string(t); }

bool is_incompatible(ide::EditorQuery t, const Handle &handle, const std::optional<Type> &expected,
                     const std::optional<Type> &candidate) {
  if (!expected || !candidate) return false;
  return !t.ad_hoc_queries(handle)
              .is_subset_eq("completion_type_compat", *candidate, *expected)
              .value_or(true);
}

uint8_t import_rank(std::string_view module) {
  size_t start = 0;
  while (start <= module.size()) {
    size_t dot = module.find('.', start);
    std::string_view c = module.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (c.starts_with('_')) return 4;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return 3;
}

TextEdit insertion(const Module &module, TextRange range, std::string text) {
  return TextEdit{module.to_lsp_range(range), std::move(text)};
}

} // namespace

CompletionItemKind completion_kind(std::optional<SymbolKind> kind) {
  if (!kind) return CompletionItemKind::Variable;
  switch (*kind) {
  case SymbolKind::Module:
    return CompletionItemKind::Module;
  case SymbolKind::Attribute:
    return CompletionItemKind::Field;
  case SymbolKind::Variable:
  case SymbolKind::Parameter:
    return CompletionItemKind::Variable;
  case SymbolKind::Constant:
    return CompletionItemKind::Constant;
  case SymbolKind::TypeParameter:
    return CompletionItemKind::TypeParameter;
  case SymbolKind::TypeAlias:
    return CompletionItemKind::Interface;
  case SymbolKind::Function:
    return CompletionItemKind::Function;
  case SymbolKind::Method:
    return CompletionItemKind::Method;
  case SymbolKind::Class:
    return CompletionItemKind::Class;
  }
  return CompletionItemKind::Variable;
}

std::string sort_text(const RankedCompletion &r) {
  std::string category;
  if (r.item.deprecated) {
    category = "9";
  } else {
    switch (r.rank_class) {
    case 0:
      category = r.item.label.starts_with("__") ? "3" : r.item.label.starts_with('_') ? "2" : "0";
      break;
    case 1:
      category = "1";
      break;
    case 2:
      category = "3a";
      break;
    case 3:
      category = "4a";
      break;
    default:
      category = "4b";
      break;
    }
    if (r.is_incompatible) category += "z";
  }
  return fmt::format("{}.9999.{}", category, r.item.label);
}

bool completes_with_name_sources(ide::IdentifierContext::Kind kind) {
  using Kind = ide::IdentifierContext::Kind;
  switch (kind) {
  case Kind::Expr:
  case Kind::KeywordArgument:
  case Kind::FunctionDef:
  case Kind::ClassDef:
  case Kind::Parameter:
  case Kind::TypeParameter:
  case Kind::ExceptionHandler:
  case Kind::PatternMatch:
  case Kind::MutableCapture:
    return true;
  case Kind::Attribute:
  case Kind::ImportedModule:
  case Kind::ImportedName:
  case Kind::ImportAsDefinition:
  case Kind::MethodDef:
    return false;
  }
  return false;
}

void add_keyword_completions(uint32_t major, uint32_t minor, bool expression_only,
                             std::vector<RankedCompletion> &items) {
  if (expression_only) {
    for (std::string_view k : kExpressionKeywords)
      items.push_back(item(std::string(k), CompletionItemKind::Keyword));
    if (major > 2 && minor > 4) items.push_back(item("await", CompletionItemKind::Keyword));
    return;
  }
  for (std::string_view k : get_keywords(PythonVersion(major, minor, 0))) {
    items.push_back(item(std::string(k), CompletionItemKind::Keyword));
  }
}

bool add_local_variable_completions(ide::EditorQuery t, const Handle &handle,
                                    const std::optional<std::string> &typed, uint32_t position,
                                    const std::optional<Type> &expected,
                                    std::vector<RankedCompletion> &items) {
  std::shared_ptr<const ModuleAnswers> answers = t.module_answers(handle);
  std::optional<Module> module = t.loaded_module(handle);
  if (!answers || !module) return false;
  const binding::Bindings &b = *answers->bindings;
  const binding::ScopeTreeNode *tree = b.scope_tree();
  if (tree == nullptr) return false;
  SmallSet<Idx<binding::Key>> keys;
  tree->visit_available_definitions(b.keys<binding::Key>(), position,
                                    [&](Idx<binding::Key> idx) { keys.insert(idx); });
  ide::FuzzyMatcher matcher;
  bool added = false;
  SmallSet<std::string> seen;
  for (Idx<binding::Key> idx : keys) {
    const binding::Key &key = b.idx_to_key(idx);
    std::string name;
    switch (key.kind()) {
    case binding::KeyKind::Definition:
      name = std::string(module->code_at(key.range()));
      break;
    case binding::KeyKind::Anywhere:
      name = std::string(b.names().text(key.name()));
      break;
    case binding::KeyKind::Import:
      if (b.get(idx).kind() != binding::BindingKind::Module) continue;
      name = std::string(b.names().text(key.name()));
      break;
    default:
      continue;
    }
    if (name.empty() || seen.insert(name)) continue;
    if (typed && !matcher.fuzzy_match(name, *typed)) continue;
    // Right after an edit a name nothing around the position read has no answer yet; it shows
    // the type the whole solve gives it.
    std::optional<Type> ty =
        t.published_or_solved_type(handle, *answers, idx, "completion_name_type");
    RankedCompletion r = item(name, CompletionItemKind::Variable);
    std::optional<ide::ExportResult> e =
        t.key_to_export(handle, key, ide::FindPreference::default_());
    if (e) {
      r.item.kind = completion_kind(e->symbol_kind);
      if (e->docstring_range) {
        if (std::optional<Module> m = t.loaded_module(e->handle)) {
          std::string_view literal = m->code_at(*e->docstring_range);
          if (Docstring::has_content_text(literal))
            r.item.documentation = Docstring::clean(literal);
        }
      }
    } else {
      r.item.kind = completion_kind(ide::to_symbol_kind(b.get(idx).symbol_kind(b.names())));
    }
    if (ty) {
      r.item.detail = type_detail(*ty);
      r.item.deprecated =
          ty->is(TypeKind::ClassDef)
              ? Class(ty->shared_record<TypeKind::ClassDef>()).deprecation().has_value()
              : function_deprecation(*ty) != nullptr;
    }
    r.is_incompatible = is_incompatible(t, handle, expected, ty);
    items.push_back(std::move(r));
    added = true;
  }
  return added;
}

namespace {

// The literal members of `type` in order; an enum class's instance type stands for all of its
// members (a `Literal` of every member is held as the class itself), so it gives them too.
void collect_literals(ide::EditorQuery t, const Handle &handle, const Type &type,
                      std::vector<Type> &out) {
  if (const Union *u = type.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) collect_literals(t, handle, m, out);
    return;
  }
  if (type.is(TypeKind::Literal)) {
    out.push_back(type);
    return;
  }
  const ClassType *cls = type.get_if<TypeKind::ClassType>();
  if (cls == nullptr) return;
  std::optional<std::vector<Type>> members =
      t.ad_hoc_queries(handle).enum_members("completion_enum_members", cls->cls());
  if (members) out.insert(out.end(), members->begin(), members->end());
}

} // namespace

void add_literal_completions_from_type(ide::EditorQuery t, const Handle &handle, const Type &type,
                                       std::vector<RankedCompletion> &items, bool in_string,
                                       ide::ImportFormat import_format) {
  std::vector<Type> literals;
  collect_literals(t, handle, type, literals);
  // Built at the first enum member: its class is written through the module's imports.
  std::optional<ide::AnnotationRenderer> renderer;
  std::optional<Module> module;
  for (const Type &literal : literals) {
    const Literal *lit = literal.get_if<TypeKind::Literal>();
    if (lit == nullptr) continue;
    RankedCompletion r;
    r.item.kind = CompletionItemKind::Value;
    r.item.detail = display_string(literal);
    // The value as it is written in code: `1`, `-2`, `True`, `'a\'b'`, `b'x'`, `Color.RED`.
    r.item.label = display_string(lit->value);
    r.item.insert_text = r.item.label;
    if (lit->value.is_str() && in_string) {
      r.item.insert_text = std::string(lit->value.as_str());
    } else if (lit->value.is_enum()) {
      if (!renderer) {
        std::shared_ptr<const py::Parsed> ast = t.module_ast(handle);
        module = t.loaded_module(handle);
        if (!ast || !module) return;
        renderer.emplace(t, handle, std::move(ast), import_format);
      }
      const LitEnum &e = lit->value.as_enum();
      const std::vector<AnnotationPart> parts = get_annotation_parts(e.cls.to_type(), nullptr);
      // A class that cannot be written here keeps the plain form and no edit.
      if (std::optional<ide::RenderedAnnotation> rendered = renderer->render_parts(parts)) {
        r.item.insert_text = fmt::format("{}.{}", rendered->text, e.member.view());
        for (auto &[range, text] : renderer->import_edits(*rendered)) {
          r.item.additional_text_edits.push_back(insertion(*module, range, std::move(text)));
        }
      }
    }
    items.push_back(std::move(r));
  }
}

void add_imported_name_completions(ide::EditorQuery t, const Handle &imported,
                                   std::vector<RankedCompletion> &items) {
  std::shared_ptr<const ExportTable> table = t.get_exports(imported);
  if (!table) return;
  for (const auto &[name, location] : *table) {
    RankedCompletion r = item(std::string(name.view()), CompletionItemKind::Variable);
    if (location.is_defined()) {
      r.item.kind = completion_kind(location.defined.symbol_kind);
      r.item.deprecated = location.defined.deprecation.has_value();
    }
    items.push_back(std::move(r));
  }
}

void add_magic_method_completions(std::string_view typed, std::vector<RankedCompletion> &items) {
  if (!typed.empty() && !(typed.size() >= 2 && typed.starts_with("__"))) return;
  for (std::string_view m : kMagicMethods) {
    if (m.starts_with(typed)) items.push_back(item(std::string(m), CompletionItemKind::Method));
  }
}

std::optional<Handle> resolve_import_module(ide::EditorQuery t, const Handle &handle,
                                            ModuleName written, uint32_t dots) {
  ModuleName name =
      ide::resolve_relative_module_name(handle.module(), handle.path(), written.as_str(), dots);
  FindingOrError<Handle> found = t.import_handle(handle, name);
  if (const Handle *h = found.finding()) return *h;
  return std::nullopt;
}

namespace {

// A member's kind by what its type is: a function read from a class is a function, one bound
// to an instance a method.
CompletionItemKind attribute_item_kind(const Type &type) {
  switch (type.kind()) {
  case TypeKind::Function:
  case TypeKind::Overload:
    return CompletionItemKind::Function;
  case TypeKind::BoundMethod:
    return CompletionItemKind::Method;
  case TypeKind::ClassDef:
    return CompletionItemKind::Class;
  case TypeKind::Module:
    return CompletionItemKind::Module;
  default:
    return CompletionItemKind::Field;
  }
}

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

} // namespace

void add_attribute_completions_for_type(ide::EditorQuery t, const Handle &handle, const Type &base,
                                        const std::optional<Type> &expected,
                                        std::vector<RankedCompletion> &items) {
  // With an expected type, each member's fit is checked in the solve that lists the members.
  // Right after an edit, before the module's solve, the last solve's list where it stands.
  AttributesAgainst listed;
  if (std::optional<AttributesAgainst> early = t.ad_hoc_queries(handle).attributes_after_edit(
          "attribute_completions_after_edit", base, expected)) {
    listed = std::move(*early);
  } else if (!expected) {
    listed.infos = t.attributes_of_type(handle, base, std::nullopt, true, true);
  } else if (std::optional<AttributesAgainst> against = t.ad_hoc_queries(handle).attributes_against(
                 "attribute_definition", base, *expected)) {
    listed = std::move(*against);
  }
  for (size_t i = 0; i < listed.infos.size(); ++i) {
    const alt::AttrInfo &info = listed.infos[i];
    std::string name(info.name.view());
    RankedCompletion r = item(name, CompletionItemKind::Field);
    if (info.ty) {
      r.item.detail = type_detail(*info.ty);
      r.item.kind = attribute_item_kind(*info.ty);
    }
    if (info.definition == alt::AttrInfo::Definition::Submodule)
      r.item.kind = CompletionItemKind::Module;
    if (std::optional<std::string> doc = t.attribute_docstring(handle, info)) {
      if (std::string cleaned = trimmed(Docstring::clean(*doc)); !cleaned.empty())
        r.item.documentation = std::move(cleaned);
    }
    r.item.deprecated = info.is_deprecated;
    // What every object has, and what a module only passes on, after the members of its own.
    r.rank_class = info.is_fallback ? 2 : info.is_reexport ? 1 : 0;
    r.is_incompatible = expected && listed.incompatible[i];
    items.push_back(std::move(r));
  }
}

namespace {

bool is_dict_class_object(const std::optional<Type> &t) {
  const auto *def = t ? t->get_if<TypeKind::ClassDef>() : nullptr;
  return def != nullptr &&
         Class(t->shared_record<TypeKind::ClassDef>()).has_known_class(KnownClass::Builtins_dict);
}

// The keys of the TypedDict that the call of `dict` around `position` is expected to build,
// less those the call already gives; none when the cursor is in no such call.
std::optional<ide::KeySuggestions>
dict_call_typed_dict_keys(ide::EditorQuery t, const Handle &handle, uint32_t position) {
  std::shared_ptr<const py::Parsed> ast = t.module_ast(handle);
  if (!ast) return std::nullopt;
  const py::ExprCall *call = nullptr;
  for (const py::NodeRef &node : ide::covering_nodes(ast->module, position)) {
    if ((call = node.dyn<py::ExprCall>()) != nullptr) break;
  }
  if (call == nullptr) return std::nullopt;
  const TextRange args = call->arguments.range;
  if (position < args.start || position > args.end) return std::nullopt;
  // Not while the cursor is in a `**` argument or in the value of a keyword.
  for (const py::Keyword &k : call->arguments.keywords) {
    if (position < k.range.start || position > k.range.end) continue;
    if (!k.arg || k.arg->range.end < position) return std::nullopt;
  }
  // Positional arguments only as the name being typed.
  for (const py::Expr &arg : call->arguments.args) {
    const TextRange r = arg.range();
    if (!arg.is<py::ExprName>() || position < r.start || position > r.end) return std::nullopt;
  }
  if (!is_dict_class_object(t.get_type_trace(handle, call->func.range()))) {
    return std::nullopt;
  }
  std::optional<Type> expected = t.construction_contextual_type(handle, ast->module, call->range);
  if (!expected || !ide::type_contains_typed_dict(*expected)) return std::nullopt;
  std::optional<ide::KeySuggestions> keys = t.collect_typed_dict_keys(handle, *expected);
  if (!keys) return std::nullopt;
  for (const py::Keyword &k : call->arguments.keywords) {
    if (k.arg) {
      if (position < k.range.start || position > k.range.end)
        keys->erase(std::string(k.arg->view()));
    } else if (const auto *inner = k.value.dyn<py::ExprCall>()) {
      if (!inner->arguments.args.empty() ||
          !is_dict_class_object(t.get_type_trace(handle, inner->func.range()))) {
        continue;
      }
      for (const py::Keyword &ik : inner->arguments.keywords) {
        if (ik.arg) keys->erase(std::string(ik.arg->view()));
      }
    } else if (const auto *dict = k.value.dyn<py::ExprDict>()) {
      for (const py::DictItem &item : dict->items) {
        if (const auto *key = item.key ? item.key.dyn<py::ExprStringLiteral>() : nullptr) {
          keys->erase(std::string(key->to_str()));
        }
      }
    }
  }
  return keys;
}

} // namespace

void add_kwargs_completions(ide::EditorQuery t, const Handle &handle, uint32_t position,
                            std::vector<RankedCompletion> &items) {
  ide::AtPosition at(t, handle, position);
  add_kwargs_completions(at, items);
}

void add_kwargs_completions(ide::AtPosition &at, std::vector<RankedCompletion> &items) {
  ide::EditorQuery t = at.query();
  const Handle &handle = at.handle();
  // Keyed by label and detail: overloads that type a parameter differently give one item each.
  SmallSet<std::string> seen;
  auto push = [&](std::string_view name, const Type &ty) {
    if (!is_python_identifier(name) || is_reserved_keyword(name)) return;
    std::string label = fmt::format("{}=", name);
    std::string detail = type_detail(ty);
    if (seen.insert(fmt::format("{}\n{}", label, detail))) return;
    RankedCompletion r = item(std::move(label), CompletionItemKind::Variable);
    r.item.detail = std::move(detail);
    items.push_back(std::move(r));
  };
  // `dict(...)` where a TypedDict is expected takes its keys.
  if (std::optional<ide::KeySuggestions> keys =
          dict_call_typed_dict_keys(t, handle, at.position())) {
    for (const auto &[key, key_type] : *keys) {
      if (key_type) push(key, *key_type);
    }
  }
  const std::optional<ide::CallInfo> &call = at.call();
  if (!call) return;
  // The overloads that the arguments typed so far fit; all of them when none fits or no
  // argument's type is known. The overload the checker chose is no guide here: the call is
  // still being written, so it is usually chosen for a call that does not fit.
  std::vector<Type> callables = call->callables;
  if (callables.size() > 1 && !call->argument_ranges.empty()) {
    std::vector<std::optional<Type>> arguments;
    bool known = false;
    for (const TextRange &range : call->argument_ranges) {
      arguments.push_back(t.get_type_trace(handle, range));
      known = known || arguments.back().has_value();
    }
    if (known) {
      std::vector<Type> kept = ide::filter_compatible_overloads(t.transaction(), handle, callables,
                                                                arguments, call->unbound_callee);
      if (!kept.empty()) callables = std::move(kept);
    }
  }
  for (const Type &callable : callables) {
    // An unbound callee's receiver is a parameter like any other; `self` is still not offered.
    std::optional<std::vector<Param>> params = ide::call_params(callable, call->unbound_callee);
    if (!params) continue;
    for (const Param &p : *params) {
      if (p.kind() == Param::Kind::Kwargs) {
        // `**kwargs: Unpack[TD]` takes the fields of TD by name.
        const Type *unpacked = p.ty().get_if<TypeKind::Unpack>();
        if (unpacked == nullptr) continue;
        if (std::optional<ide::KeySuggestions> fields =
                t.collect_typed_dict_keys(handle, *unpacked)) {
          for (const auto &[field, field_type] : *fields) {
            if (field_type) push(field, *field_type);
          }
        }
        continue;
      }
      if (!p.name() || p.name()->view() == "self") continue;
      push(p.name()->view(), p.ty());
    }
  }
}

// `__path__`, `__file__` and the other attributes every module has: each module binds its own,
// so importing one from another module is never what was meant (and `from abc import __path__`
// fails, `abc` being no package).
static bool is_module_attribute(std::string_view name) {
  if (name == "__doc__") return true;
  return std::any_of(IMPLICIT_GLOBALS.begin(), IMPLICIT_GLOBALS.end(),
                     [&](const ImplicitGlobal &g) { return g.name == name; });
}

// A name with a leading underscore that is not a dunder is a module's own detail, not part of
// what it offers importers, unless its `__all__` lists it.
static bool is_private_name(std::string_view name) {
  if (!name.starts_with('_')) return false;
  return !(name.size() > 4 && name.starts_with("__") && name.ends_with("__"));
}

void add_autoimport_completions(ide::EditorQuery t, const Handle &handle, std::string_view typed,
                                std::vector<RankedCompletion> &items,
                                const CompletionOptions &options, const ThreadPool &pool) {
  std::shared_ptr<const py::Parsed> ast = t.module_ast(handle);
  std::optional<Module> module = t.loaded_module(handle);
  if (!ast || !module) return;
  SmallSet<ModuleName> offered;
  if (std::optional<std::string_view> target = ide::common_alias_target_module(typed)) {
    const ModuleName m = ModuleName::from_str(*target);
    if (m != handle.module() && t.import_handle(handle, m).finding() != nullptr) {
      ide::RegularImportEdit edit = ide::import_regular_import_edit(ast->module, m, typed);
      RankedCompletion r = item(edit.bound_name, CompletionItemKind::Module);
      r.item.detail = edit.text;
      r.item.additional_text_edits.push_back(
          insertion(*module, TextRange::empty_at(edit.offset), edit.text));
      if (options.label_details) {
        r.item.label_detail = fmt::format(" (import {} as {})", m.as_str(), typed);
        r.item.label_description = std::string(m.as_str());
      }
      r.rank_class = import_rank(m.as_str());
      items.push_back(std::move(r));
      offered.insert(m);
    }
  }
  if (typed.size() < 3) return;
  std::optional<std::vector<ide::ExportMatch>> matches = t.search_exports_fuzzy(typed, pool);
  if (matches) {
    for (const ide::ExportMatch &m : *matches) {
      const ModuleName from = m.import_handle.module();
      if (from == handle.module() || from.as_str() == "builtins") continue;
      if (is_module_attribute(m.name)) continue;
      if (is_private_name(m.name)) {
        // The names `import *` binds are the `__all__` when there is one, else public ones.
        std::shared_ptr<const NameSet> listed = t.get_wildcard(m.import_handle);
        if (!listed || !listed->contains(py::Name(m.name))) continue;
      }
      const ModuleName written =
          ide::import_module_name(t.transaction().state().config_finder(), handle.path(),
                                  m.import_handle, options.import_format);
      ide::ImportEdit edit = ide::insert_from_import_edit(ast->module, written, m.name);
      RankedCompletion r = item(m.name, completion_kind(m.export_.symbol_kind));
      r.item.detail = edit.statement_text + "\n";
      r.item.additional_text_edits.push_back(insertion(*module, edit.range, edit.insert_text));
      if (options.label_details) {
        r.item.label_detail = fmt::format(" (import {})", edit.module_text);
        r.item.label_description = std::string(from.as_str());
      }
      // The standard library's old aliases (`typing.List`) carry no deprecation in the stubs.
      r.item.deprecated =
          m.export_.deprecation.has_value() ||
          is_deprecated_stdlib_alias(handle.sys_info().version(), edit.module_text, m.name);
      r.rank_class = import_rank(edit.module_text);
      items.push_back(std::move(r));
    }
  }
  for (const ModuleName &n : t.search_modules_fuzzy(handle, typed)) {
    if (n == handle.module() || offered.contains(n)) continue;
    // A dotted module is offered first as its last component imported from its parent.
    if (std::optional<std::pair<std::string, ide::ImportEdit>> sub = ide::submodule_autoimport_edit(
            t.transaction(), handle, ast->module, n.as_str(), options.import_format)) {
      auto &[component, edit] = *sub;
      RankedCompletion r = item(component, CompletionItemKind::Module);
      r.item.detail = edit.statement_text + "\n";
      r.item.additional_text_edits.push_back(insertion(*module, edit.range, edit.insert_text));
      if (options.label_details) {
        r.item.label_detail = fmt::format(" (import {})", edit.module_text);
        r.item.label_description = std::string(n.as_str());
      }
      r.rank_class = import_rank(n.as_str());
      items.push_back(std::move(r));
    }
    if (t.import_handle(handle, n).finding() == nullptr) continue;
    ide::RegularImportEdit edit = ide::import_regular_import_edit(ast->module, n, std::nullopt);
    RankedCompletion r = item(std::string(n.as_str()), CompletionItemKind::Module);
    r.item.detail = edit.text;
    r.item.additional_text_edits.push_back(
        insertion(*module, TextRange::empty_at(edit.offset), edit.text));
    if (options.label_details) {
      r.item.label_detail = fmt::format(" (import {})", n.as_str());
      r.item.label_description = std::string(n.as_str());
    }
    r.rank_class = import_rank(n.as_str());
    items.push_back(std::move(r));
  }
}

void add_builtins_autoimport_completions(ide::EditorQuery t, const Handle &handle,
                                         const std::optional<std::string> &typed,
                                         std::vector<RankedCompletion> &items) {
  FindingOrError<Handle> builtins = t.import_handle(handle, ModuleName::from_str("builtins"));
  const Handle *h = builtins.finding();
  if (h == nullptr) return;
  std::shared_ptr<const ExportTable> table = t.get_exports(*h);
  if (!table) return;
  ide::FuzzyMatcher matcher;
  for (const auto &[name, location] : *table) {
    if (!location.is_defined()) continue;
    if (typed && !matcher.fuzzy_match(name.view(), *typed)) continue;
    RankedCompletion r =
        item(std::string(name.view()), completion_kind(location.defined.symbol_kind));
    r.item.data = "builtin";
    items.push_back(std::move(r));
  }
}

namespace {

// Where the parser put its stand-in for a missing expression when the cursor follows it after
// blanks (`x = |`, `f(a= |)`, `a == |`): the stand-in sits where the blanks begin, and the
// cursor completes that expression. Otherwise the cursor itself.
uint32_t missing_expression_at(const py::ModModule &tree, std::string_view text,
                               uint32_t position) {
  uint32_t start = std::min<uint32_t>(position, static_cast<uint32_t>(text.size()));
  while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
  if (start == position) return position;
  const std::vector<py::NodeRef> at = ide::covering_nodes(tree, start);
  if (at.empty()) return position;
  const auto *name = at.front().dyn<py::ExprName>();
  const bool stand_in = name != nullptr && name->id.view().empty() && name->range.start == start &&
                        name->range.end == start;
  return stand_in ? start : position;
}

// The object of an attribute access whose name is not written yet: the cursor right after its
// `.`, where the parser took the keyword that follows (`a. is None`, `a. if x else y`) for the
// name. None anywhere else.
std::optional<TextRange> object_before_dot(const py::ModModule &tree, std::string_view text,
                                           uint32_t position) {
  if (position == 0 || position > text.size() || text[position - 1] != '.') return std::nullopt;
  for (const py::NodeRef &n : ide::covering_nodes(tree, position - 1)) {
    const auto *access = n.dyn<py::ExprAttribute>();
    if (access == nullptr) continue;
    if (access->value.range().end < position && access->attr.range.start >= position &&
        !access->attr.range.is_empty() && is_reserved_keyword(access->attr.view())) {
      return access->value.range();
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The left operand's type when the cursor stands in the operand right of `==`, `!=`, `is` or
// `is not`: the values it can equal are the ones worth offering there.
std::optional<Type> compared_type(ide::EditorQuery t, const Handle &handle,
                                  const std::vector<py::NodeRef> &nodes, uint32_t position) {
  for (const py::NodeRef &n : nodes) {
    const auto *compare = n.dyn<py::ExprCompare>();
    if (compare == nullptr) continue;
    for (size_t i = 0; i < compare->comparators.size() && i < compare->ops.size(); ++i) {
      const TextRange r = compare->comparators[i].range();
      if (position < r.start || position > r.end) continue;
      const py::CmpOp op = compare->ops[i];
      if (op != py::CmpOp::Eq && op != py::CmpOp::NotEq && op != py::CmpOp::Is &&
          op != py::CmpOp::IsNot) {
        return std::nullopt;
      }
      const py::Expr &left = i == 0 ? compare->left : compare->comparators[i - 1];
      return t.get_type_trace(handle, left.range());
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// String keys: TypedDict keys, narrowed keys, data-frame columns.
// Returns whether a key context held the position: the keys written there are what is
// wanted, not the values of the type expected around them.
bool add_dict_key_items(ide::EditorQuery t, const Handle &handle, uint32_t position,
                        std::vector<RankedCompletion> &items) {
  std::optional<std::vector<ide::KeyCompletion>> keys = t.dict_key_completions(handle, position);
  if (!keys) return false;
  for (ide::KeyCompletion &k : *keys) {
    RankedCompletion r = item(std::move(k.label), CompletionItemKind::Field);
    r.item.detail = std::move(k.detail);
    r.item.insert_text = std::move(k.insert_text);
    items.push_back(std::move(r));
  }
  return true;
}

// The modules the module name of an import statement may become: those one component below
// what is written before the last dot, since the item replaces only the component being
// written (`import xml.d|` offers `dom`, not `minidom` of `xml.dom.minidom`). An absolute name
// is offered by its last component; after leading dots, by its name below the package the dots
// lead to.
void add_module_name_completions(ide::EditorQuery t, const Handle &handle, uint32_t dots,
                                 std::string_view typed, std::vector<RankedCompletion> &items) {
  std::string below;
  if (dots > 0) {
    below = ide::resolve_relative_module_name(handle.module(), handle.path(), "", dots).as_str();
    if (!below.empty()) below += '.';
  }
  const std::string prefix = below + std::string(typed);
  const size_t written_dot = prefix.rfind('.');
  const size_t component = written_dot == std::string::npos ? 0 : written_dot + 1;
  for (const ModuleName &m : t.import_prefixes(handle, prefix)) {
    const std::string_view name = m.as_str();
    if (name.find('.', component) != std::string_view::npos) continue;
    items.push_back(item(std::string(name.substr(component)), CompletionItemKind::Module));
  }
}

// The from-import that lists no names yet when the last thing written before the cursor on its
// line belongs to it (`from m import |`, where the statement ends before the cursor).
const py::StmtImportFrom *from_import_awaiting_names(const py::ModModule &tree,
                                                     std::string_view text, uint32_t position) {
  size_t at = std::min<size_t>(position, text.size());
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
  if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r') return nullptr;
  for (const py::NodeRef &n : ide::covering_nodes(tree, static_cast<uint32_t>(at - 1))) {
    const auto *from = n.dyn<py::StmtImportFrom>();
    if (from == nullptr) continue;
    const bool unnamed = std::all_of(from->names.begin(), from->names.end(),
                                     [](const py::Alias &a) { return a.name.view().empty(); });
    return unnamed ? from : nullptr;
  }
  return nullptr;
}

// The attributes of the class a `class` statement defines, its bases' included.
void add_class_member_completions(ide::EditorQuery t, const Handle &handle,
                                  const py::StmtClassDef &cls,
                                  std::vector<RankedCompletion> &items) {
  std::shared_ptr<const ModuleAnswers> answers = t.module_answers(handle);
  if (!answers) return;
  std::optional<Idx<binding::Key>> idx =
      answers->bindings->find_key(binding::Key::definition(cls.name.range));
  if (!idx) return;
  if (std::optional<Type> class_type = answers->answers->get_type_at(*idx))
    add_attribute_completions_for_type(t, handle, *class_type, std::nullopt, items);
}

// The class whose body holds the innermost covering node directly: the first `class` among the
// covering nodes when no function definition comes before it.
const py::StmtClassDef *class_body_around(const std::vector<py::NodeRef> &nodes) {
  for (const py::NodeRef &n : nodes) {
    if (n.is<py::StmtFunctionDef>()) return nullptr;
    if (const auto *cls = n.dyn<py::StmtClassDef>()) return cls;
  }
  return nullptr;
}

// The type a value (or singleton) pattern at the cursor is compared with: the subject as the
// enclosing case sees it, narrowed by the cases before it, else the type recorded for the
// subject. Only `or` and `as` patterns may stand between the value and its case: inside a
// sequence, mapping or class pattern the value is matched against a part of the subject.
std::optional<Type> expected_match_value_type(ide::EditorQuery t, const Handle &handle,
                                              const std::vector<py::NodeRef> &nodes) {
  size_t i = 0;
  while (i < nodes.size() && !nodes[i].is<py::PatternMatchValue>() &&
         !nodes[i].is<py::PatternMatchSingleton>()) {
    ++i;
  }
  for (++i; i < nodes.size(); ++i) {
    const py::NodeRef &n = nodes[i];
    if (n.is<py::PatternMatchOr>() || n.is<py::PatternMatchAs>()) continue;
    if (const auto *clause = n.dyn<py::MatchCase>()) {
      std::shared_ptr<const ModuleAnswers> answers = t.module_answers(handle);
      const binding::Key key =
          binding::Key::range_key(binding::KeyKind::PatternNarrow, clause->range);
      if (answers) {
        if (auto idx = answers->bindings->key_to_idx_hashed_opt<binding::Key>(
                Hashed<const binding::Key &>(key))) {
          if (std::optional<Type> narrowed = answers->answers->get_type_at(*idx)) return narrowed;
        }
      }
      continue;
    }
    if (const auto *match = n.dyn<py::StmtMatch>()) {
      return t.get_type_trace(handle, match->subject.range());
    }
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace

std::vector<RankedCompletion> completion(ide::EditorQuery t, const Handle &handle,
                                         uint32_t position, const CompletionOptions &options,
                                         const ThreadPool &pool) {
  ide::AtPosition at(t, handle, position);
  return completion(at, options, pool);
}

std::vector<RankedCompletion> completion(ide::AtPosition &requested,
                                         const CompletionOptions &options, const ThreadPool &pool) {
  ide::EditorQuery t = requested.query();
  const Handle &handle = requested.handle();
  std::vector<RankedCompletion> items;
  const std::shared_ptr<const py::Parsed> &ast = requested.ast();
  std::optional<Module> module = t.loaded_module(handle);
  if (!ast || !module) return items;
  const PythonVersion version = handle.sys_info().version();
  const uint32_t position =
      missing_expression_at(ast->module, module->contents(), requested.position());
  // Completing where an expression is missing asks about the place the expression would be.
  std::optional<ide::AtPosition> moved;
  if (position != requested.position()) moved.emplace(t, handle, position);
  ide::AtPosition &at = moved ? *moved : requested;
  const std::vector<py::NodeRef> &nodes = at.nodes();
  const std::optional<ide::IdentifierWithContext> &id = at.identifier();
  // The text typed so far: the identifier up to the cursor.
  std::optional<std::string> typed;
  if (id && id->range.start <= position) {
    typed = id->identifier.substr(
        0, std::min<size_t>(id->identifier.size(), position - id->range.start));
  }
  const py::StmtImportFrom *from = nullptr;
  for (const py::NodeRef &n : nodes) {
    if ((from = n.dyn<py::StmtImportFrom>()) != nullptr) break;
  }
  const bool in_import_names =
      from != nullptr && (!from->module || position > from->module->range.end);
  const py::StmtImportFrom *awaiting =
      !id && nodes.size() < 2
          ? from_import_awaiting_names(ast->module, module->contents(), position)
          : nullptr;
  std::optional<Handle> awaited;
  if (awaiting != nullptr) {
    awaited = resolve_import_module(
        t, handle,
        ModuleName::from_str(awaiting->module ? awaiting->module->view() : std::string_view()),
        awaiting->level);
  }
  if (awaited) {
    add_imported_name_completions(t, *awaited, items);
  } else if (from != nullptr && in_import_names) {
    const ModuleName written =
        ModuleName::from_str(from->module ? from->module->view() : std::string_view());
    if (std::optional<Handle> target = resolve_import_module(t, handle, written, from->level)) {
      if (typed && typed->size() <= 6 && std::string_view("import").starts_with(*typed)) {
        items.push_back(item("import", CompletionItemKind::Keyword));
      }
      add_imported_name_completions(t, *target, items);
    }
  } else if (id && id->context.kind == ide::IdentifierContext::Kind::ImportedModule) {
    add_module_name_completions(t, handle, id->context.dots, typed.value_or(""), items);
  } else if (std::optional<TextRange> object =
                 object_before_dot(ast->module, module->contents(), position)) {
    if (std::optional<Type> base = t.get_type_trace(handle, *object)) {
      add_attribute_completions_for_type(t, handle, *base, std::nullopt, items);
    }
  } else if (id && id->context.kind == ide::IdentifierContext::Kind::Attribute) {
    // In a value pattern the value is compared with the subject: the subject's type is expected.
    std::optional<Type> expected = expected_match_value_type(t, handle, nodes);
    if (!expected) expected = t.get_expected_type_at(handle, position);
    if (std::optional<Type> base = t.get_type_trace(handle, id->context.object_range)) {
      // After the `col` namespace of polars: the columns of the frame being called.
      for (std::string &column : t.column_namespace_completions(handle, *base, position)) {
        items.push_back(item(std::move(column), CompletionItemKind::Field));
      }
      add_attribute_completions_for_type(t, handle, *base, expected, items);
    }
  } else if (id && id->context.kind == ide::IdentifierContext::Kind::MethodDef) {
    add_magic_method_completions(typed.value_or(""), items);
    // The members the class already has (its bases' included): the names worth overriding.
    const py::StmtClassDef *cls = nullptr;
    for (const py::NodeRef &n : nodes) {
      if ((cls = n.dyn<py::StmtClassDef>()) != nullptr) break;
    }
    if (cls != nullptr) add_class_member_completions(t, handle, *cls, items);
    add_kwargs_completions(at, items);
  } else if (id && completes_with_name_sources(id->context.kind)) {
    // A keyword argument's name (`f(na|=1)`) and the name of a new definition are completed
    // from the same sources as a name in an expression.
    const bool expression = id->context.kind == ide::IdentifierContext::Kind::Expr;
    // A name assigned right in a class body may redefine a member of the class or its bases.
    if (expression && id->context.expr_context == py::ExprContext::Store) {
      if (const py::StmtClassDef *cls = class_body_around(nodes))
        add_class_member_completions(t, handle, *cls, items);
    }
    add_kwargs_completions(at, items);
    // The parser's stand-in for a missing expression (`d[|]`) is where a key may be written.
    const bool key_position =
        id->identifier.empty() && add_dict_key_items(t, handle, position, items);
    // A name in an expression takes only the keywords that can stand in one, unless it is a
    // whole statement; any other identifier takes every keyword.
    const bool expression_only = expression && (nodes.size() < 2 || !nodes[1].is<py::StmtExpr>());
    add_keyword_completions(version.major, version.minor, expression_only, items);
    std::optional<Type> expected = t.get_expected_type_at(handle, position);
    const size_t locals_start = items.size();
    add_local_variable_completions(t, handle, typed, position, expected, items);
    const size_t locals_end = items.size();
    // A name being read where literal values are expected (`f(x=|)`, `y: T = |`, `a == |`):
    // the values themselves are candidates too.
    // (The parser's stand-in for a missing expression is a name of no text and no context.)
    if (expression && !key_position &&
        (id->context.expr_context == py::ExprContext::Load ||
         id->context.expr_context == py::ExprContext::Invalid)) {
      if (std::optional<Type> values =
              expected ? expected : compared_type(t, handle, nodes, position)) {
        add_literal_completions_from_type(t, handle, *values, items, false, options.import_format);
      }
    }
    if (options.auto_import && typed) {
      // Only a name in scope hides the other modules' names; keyword-argument and literal
      // items do not.
      bool shadowed = false;
      std::string b = *typed;
      std::transform(b.begin(), b.end(), b.begin(), ::tolower);
      for (size_t i = locals_start; i < locals_end; ++i) {
        std::string a = items[i].item.label;
        std::transform(a.begin(), a.end(), a.begin(), ::tolower);
        if (a.starts_with(b)) shadowed = true;
      }
      if (!shadowed) add_autoimport_completions(t, handle, *typed, items, options, pool);
    }
    add_builtins_autoimport_completions(t, handle, typed, items);
  } else if (!id) {
    if (nodes.empty()) {
      add_keyword_completions(version.major, version.minor, false, items);
      add_local_variable_completions(t, handle, std::nullopt, position, std::nullopt, items);
      add_builtins_autoimport_completions(t, handle, std::nullopt, items);
    } else {
      bool in_string = false;
      for (const py::NodeRef &n : nodes) in_string = in_string || n.is<py::ExprStringLiteral>();
      const bool key_position = add_dict_key_items(t, handle, position, items);
      if (in_string) {
        // The route paths a test-client URL can name.
        for (ide::EndpointCompletion &e : t.endpoint_completions(handle, position)) {
          RankedCompletion r = item(std::move(e.path), CompletionItemKind::Value);
          r.item.detail = std::move(e.detail);
          items.push_back(std::move(r));
        }
      }
      if (std::optional<Type> subject = expected_match_value_type(t, handle, nodes)) {
        add_literal_completions_from_type(t, handle, *subject, items, in_string,
                                          options.import_format);
      }
      // The value of a TypedDict key written in a dict literal.
      if (std::optional<Type> value = t.dict_literal_value_type(handle, position)) {
        add_literal_completions_from_type(t, handle, *value, items, in_string,
                                          options.import_format);
      }
      std::optional<Type> expected;
      if (!key_position) expected = t.get_expected_type_at(handle, position);
      if (!key_position && !expected) expected = compared_type(t, handle, nodes, position);
      if (expected) {
        add_literal_completions_from_type(t, handle, *expected, items, in_string,
                                          options.import_format);
      }
      add_kwargs_completions(t, handle, position, items);
    }
  }
  // The handler's ranking: sort texts, then label, then detail; equal neighbours dropped.
  std::stable_sort(items.begin(), items.end(),
                   [](const RankedCompletion &a, const RankedCompletion &b) {
                     const std::string sa = sort_text(a), sb = sort_text(b);
                     if (sa != sb) return sa < sb;
                     if (a.item.label != b.item.label) return a.item.label < b.item.label;
                     return a.item.detail < b.item.detail;
                   });
  std::vector<RankedCompletion> out;
  for (RankedCompletion &r : items) {
    if (!out.empty() && out.back().item.label == r.item.label &&
        out.back().item.detail == r.item.detail) {
      continue;
    }
    out.push_back(std::move(r));
  }
  return out;
}

} // namespace torvane::editor
