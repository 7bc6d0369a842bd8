// Hover: what is under the position (a docstring, a keyword, a name, an expression, an
// operator), the type the checker holds for it, rendered as Markdown with a kind label, the
// name, the docstring and the parameter's documentation. A keyword explanation is merged in
// when the position is on a keyword that also has a type (`None`, `True`).

#include "config/error_kind.h"
#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/families.h"
#include "lib/alt/types/class_answers.h"
#include "lib/error/errors.h"
#include "lib/lsp/wasm/editor.h"
#include "lib/lsp/wasm/internal/keyword_docs.h"
#include "lib/lsp/wasm/internal/type_source.h"
#include "lib/state/ad_hoc_queries.h"
#include "python_model/ast.h"
#include "python_model/docstring.h"
#include "python_model/identifier.h"
#include "python_model/ignore.h"
#include "python_model/parameter_docs.h"
#include "python_model/suppression.h"
#include "types/all.h"
#include "types/display.h"
#include "types/heap.h"

#include <regex>

#include <fmt/format.h>

namespace torvane::editor {

using ide::DefinitionList;
using ide::FindDefinitionItemWithDocstring;

std::string_view kind_label(SymbolKind kind) {
  switch (kind) {
  case SymbolKind::Module:
    return "(module)";
  case SymbolKind::Attribute:
    return "(attribute)";
  case SymbolKind::Variable:
    return "(variable)";
  case SymbolKind::Constant:
    return "(constant)";
  case SymbolKind::Parameter:
    return "(parameter)";
  case SymbolKind::TypeParameter:
    return "(type parameter)";
  case SymbolKind::TypeAlias:
    return "(type alias)";
  case SymbolKind::Function:
    return "(function)";
  case SymbolKind::Method:
    return "(method)";
  case SymbolKind::Class:
    return "(class)";
  }
  TORVANE_UNREACHABLE("bad symbol kind");
}

namespace {

bool body_contains_docstring(const py::NodeList<py::Stmt> &body, uint32_t position) {
  if (std::optional<TextRange> doc = ide::body_docstring_range(body)) {
    if (doc->contains_inclusive(position)) return true;
  }
  for (const py::Stmt &stmt : body) {
    if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
      if (def->range.contains_inclusive(position) && body_contains_docstring(def->body, position)) {
        return true;
      }
    } else if (const auto *cls = stmt.dyn<py::StmtClassDef>()) {
      if (cls->range.contains_inclusive(position) && body_contains_docstring(cls->body, position)) {
        return true;
      }
    }
  }
  return false;
}

bool hover_function_like(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Function:
  case TypeKind::Callable:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    return true;
  case TypeKind::Forall:
    return t.get<TypeKind::Forall>().body.kind() != Forallable::Kind::TypeAlias;
  default:
    return false;
  }
}

// The name a function-like type carries.
std::optional<std::string> fallback_hover_name_from_type(const Type &type) {
  const Type *t = &type;
  while (t->is(TypeKind::Type)) t = &t->wrapped();
  auto function_name = [](const FuncMetadata &md) -> std::optional<std::string> {
    if (std::optional<FuncSymbol> s = md.kind.to_func_symbol()) return std::string(s->name.view());
    return std::nullopt;
  };
  switch (t->kind()) {
  case TypeKind::Function:
    return function_name(t->get<TypeKind::Function>().metadata);
  case TypeKind::Overload:
    return function_name(*t->get<TypeKind::Overload>().metadata);
  case TypeKind::BoundMethod: {
    const BoundMethodType &f = t->get<TypeKind::BoundMethod>().func;
    switch (f.kind()) {
    case BoundMethodType::Kind::Function:
      return function_name(f.function().metadata);
    case BoundMethodType::Kind::Forall:
      return function_name(f.forall().body.metadata);
    case BoundMethodType::Kind::Overload:
      return function_name(*f.overload().metadata);
    }
    return std::nullopt;
  }
  case TypeKind::Forall: {
    const ForallType &f = t->get<TypeKind::Forall>();
    if (f.body.kind() == Forallable::Kind::Function)
      return function_name(f.body.function().metadata);
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

// The text between the quotes of a string literal written with optional prefix letters and
// one of the four quote forms; none for any other text.
std::optional<std::string_view> string_literal_content(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::string_view("bfruBFRU").find(text[i]) != std::string_view::npos) {
    ++i;
  }
  const std::string_view rest = text.substr(i);
  for (std::string_view quote : {"\"\"\"", "'''", "\"", "'"}) {
    if (rest.size() >= 2 * quote.size() && rest.starts_with(quote) && rest.ends_with(quote)) {
      return rest.substr(quote.size(), rest.size() - 2 * quote.size());
    }
  }
  return std::nullopt;
}

std::optional<Type> hovered_type(ide::AtPosition &at, bool has_identifier) {
  ide::EditorQuery t = at.query();
  const Handle &handle = at.handle();
  const uint32_t position = at.position();
  const std::vector<py::NodeRef> &nodes = at.nodes();
  if (has_identifier) return at.type();
  for (const py::NodeRef &n : nodes) {
    if (!n.is_expr()) continue;
    if (!n.is<py::ExprBoolOp>() && !n.is<py::ExprBinOp>() && !n.is<py::ExprUnaryOp>() &&
        !n.is<py::ExprCompare>()) {
      for (const py::NodeRef &m : nodes) {
        const auto *sub = m.dyn<py::ExprSubscript>();
        if (sub == nullptr || position < sub->value.range().end) continue;
        if (std::shared_ptr<const ModuleAnswers> a = t.module_answers(handle)) {
          if (std::optional<Type> chosen = a->answers->get_chosen_overload_trace(sub->range)) {
            return chosen;
          }
        }
        break;
      }
    }
    break;
  }
  if (const std::optional<Type> &ty = at.type()) return ty;
  ide::MaybeFound<ide::OperatorDunder> dunder = t.find_operator_dunder(handle, position, nodes);
  if (auto *d = std::get_if<ide::OperatorDunder>(&dunder)) {
    if (std::shared_ptr<const ModuleAnswers> a = t.module_answers(handle)) {
      return a->answers->get_chosen_overload_trace(d->range);
    }
  }
  return std::nullopt;
}

// The range a type hover carries: the whole operation for binary, boolean and `not`.
std::optional<TextRange> hover_range(const std::vector<py::NodeRef> &nodes) {
  for (const py::NodeRef &n : nodes) {
    if (!n.is_expr()) continue;
    if (n.is<py::ExprBinOp>() || n.is<py::ExprBoolOp>()) return n.range();
    if (const auto *u = n.dyn<py::ExprUnaryOp>(); u && u->op == py::UnaryOp::Not) return n.range();
    return std::nullopt;
  }
  return std::nullopt;
}

std::string render(const Type &type, const std::optional<std::string> &name,
                   std::optional<SymbolKind> kind, ModuleName module, bool expanded) {
  std::optional<ModuleName> current;
  if (kind != SymbolKind::Class && !hover_function_like(type)) current = module;
  std::optional<std::string_view> n;
  if (name) n = *name;
  return as_lsp_string_with_options(type, n, TypeDisplayMode::Hover, expanded, current);
}

} // namespace

namespace {

// A bivariant parameter (one the class never uses) is shown as invariant.
std::string_view variance_label(Variance v) {
  return display_name(v == Variance::Bivariant ? Variance::Invariant : v);
}

// "T@Box (covariant)" for the type parameter `hovered` of the class whose parameter list holds
// the position, with the variance the checker inferred for it; none elsewhere, or when the
// class's variance was not computed.
std::optional<std::string> class_type_parameter_variance(ide::AtPosition &at, const Type &hovered) {
  const std::optional<ide::IdentifierWithContext> &id = at.identifier();
  if (!id || id->context.kind != ide::IdentifierContext::Kind::TypeParameter) return std::nullopt;
  const Type *t = &hovered;
  while (t->is(TypeKind::Type)) t = &t->wrapped();
  const Quantified *q = t->get_if<TypeKind::Quantified>();
  if (q == nullptr) q = t->get_if<TypeKind::QuantifiedValue>();
  if (q == nullptr) return std::nullopt;
  const uint32_t position = at.position();
  for (const py::NodeRef &n : at.nodes()) {
    const auto *def = n.dyn<py::StmtClassDef>();
    if (def == nullptr || !def->type_params) continue;
    const TextRange params = def->type_params->range;
    if (position < params.start || position >= params.end) continue;
    std::optional<Type> cls =
        at.query().get_type(at.handle(), binding::Key::definition(def->name.range));
    if (!cls || !cls->is(TypeKind::ClassDef)) return std::nullopt;
    const Class c(cls->shared_record<TypeKind::ClassDef>());
    std::shared_ptr<const ModuleAnswers> answers = at.query().module_answers(at.handle());
    if (!answers) return std::nullopt;
    const binding::KeyVariance key{c.index()};
    std::optional<Idx<binding::KeyVariance>> idx =
        answers->bindings->key_to_idx_hashed_opt<binding::KeyVariance>(
            Hashed<const binding::KeyVariance &>(key));
    if (!idx) return std::nullopt;
    const VarianceMap *map = answers->answers->slot(*idx).get();
    const Variance *v = map ? map->get(q->name) : nullptr;
    if (v == nullptr) return std::nullopt;
    return fmt::format("{}@{} ({})", q->name.view(), def->name.view(), variance_label(*v));
  }
  return std::nullopt;
}

} // namespace

// Hovering an ignore comment (of the `type` or the `torvane` tool): the errors it suppresses.
static std::optional<HoverWithVerbosity> suppressed_errors_hover(ide::EditorQuery t,
                                                                 const Handle &handle,
                                                                 const Module &module,
                                                                 uint32_t position) {
  const DisplayPos at = module.lined_buffer().display_pos(position, nullptr);
  const Ignore &ignore = module.ignore();
  std::optional<size_t> start = ignore.comment_start(at.line);
  // The 1-based column against the 0-based start: the character before `#` counts.
  if (!start || at.column < *start) return std::nullopt;
  std::string_view text = module.lined_buffer().content_in_line_range(at.line, at.line);
  std::string_view before = text.substr(0, std::min(*start, text.size()));
  const bool alone = before.find_first_not_of(" \t") == std::string_view::npos;
  LineNumber target = at.line;
  if (alone && at.line.get() != UINT32_MAX) target = LineNumber(at.line.get() + 1);
  if (ignore.ignores().get(target) == nullptr) return std::nullopt;
  const Handle one[] = {handle};
  const error::CollectedErrors collected = t.get_errors(one).collect_errors();
  SmallSet<Tool> tools;
  tools.insert(Tool::Type);
  tools.insert(Tool::Torvane);
  std::vector<const error::Error *> kept;
  for (const error::Error &e : collected.suppressed) {
    for (std::string_view name : suppression_names(e.error_kind())) {
      if (ignore.is_ignored_by_suppression_line(target, e.start_line(), e.end_line(), name,
                                                tools)) {
        kept.push_back(&e);
        break;
      }
    }
  }
  auto message = [](const error::Error &e) {
    return e.msg_details() ? fmt::format("{}\n{}", e.msg_header(), *e.msg_details())
                           : e.msg_header();
  };
  std::string contents;
  if (kept.empty()) {
    contents = "**No errors suppressed by this ignore**\n\n_The ignore comment may have an "
               "incorrect error code or there may be no errors on this line._";
  } else if (kept.size() == 1) {
    contents = fmt::format("**Suppressed Error**\n\n`{}`: {}", to_name(kept[0]->error_kind()),
                           message(*kept[0]));
  } else {
    contents = "**Suppressed Errors**\n\n";
    for (const error::Error *e : kept) {
      contents += fmt::format("- `{}`: {}\n", to_name(e->error_kind()), message(*e));
    }
  }
  return HoverWithVerbosity{std::move(contents), std::nullopt, false};
}

namespace {

// The class a hovered method belongs to, as the base its docstring's references name members
// of; the hovered type itself otherwise.
Type docstring_reference_base(const Type &hovered) {
  const FuncMetadata *md = nullptr;
  switch (hovered.kind()) {
  case TypeKind::Function:
    md = hovered.get<TypeKind::Function>().metadata.get();
    break;
  case TypeKind::Overload:
    md = &*hovered.get<TypeKind::Overload>().metadata;
    break;
  case TypeKind::BoundMethod: {
    const BoundMethodType &f = hovered.get<TypeKind::BoundMethod>().func;
    if (f.kind() == BoundMethodType::Kind::Function) md = f.function().metadata.get();
    if (f.kind() == BoundMethodType::Kind::Forall) md = f.forall().body.metadata.get();
    if (f.kind() == BoundMethodType::Kind::Overload) md = &*f.overload().metadata;
    break;
  }
  case TypeKind::Forall: {
    const ForallType &f = hovered.get<TypeKind::Forall>();
    if (f.body.kind() == Forallable::Kind::Function) md = f.body.function().metadata.get();
    break;
  }
  default:
    break;
  }
  if (md != nullptr) {
    if (std::optional<FuncSymbol> symbol = md->kind.to_func_symbol(); symbol && symbol->cls) {
      return symbol->cls->to_type();
    }
  }
  return hovered;
}

// Sphinx cross-references (":role:`target`") as links to the members they name, or as code
// spans when the target is dotted or cannot be found.
std::string link_docstring_references(ide::EditorQuery t, const Handle &handle, const Type &hovered,
                                      const std::string &docstring) {
  if (docstring.find(":`") == std::string::npos) return docstring;
  static const std::regex kSphinxReference(":([a-zA-Z0-9_-]+):`([^`]+)`");
  std::string out;
  std::optional<Type> base;
  auto last = docstring.cbegin();
  for (std::sregex_iterator it(docstring.begin(), docstring.end(), kSphinxReference), end;
       it != end; ++it) {
    const std::smatch &m = *it;
    out.append(last, m[0].first);
    last = m[0].second;
    const std::string target = m[2].str();
    std::string replacement = fmt::format("`{}`", target);
    if (target.find('.') == std::string::npos) {
      if (!base) base = docstring_reference_base(hovered);
      ide::Found<DefinitionList> found = t.find_attribute_definition_for_base_type(
          handle, ide::FindPreference{}, *base, target, false);
      if (auto *list = std::get_if<DefinitionList>(&found); list && !list->empty()) {
        const FindDefinitionItemWithDocstring &d = list->front();
        if (std::optional<std::string> url = real_file_url(d.module)) {
          replacement = fmt::format(
              "[{}]({})", target,
              set_display_pos_fragment(*url, d.module.display_pos(d.definition_range.start)));
        }
      }
    }
    out += replacement;
  }
  out.append(last, docstring.cend());
  return out;
}

// A docstring literal to show: the module whose text holds it and its range.
struct DocstringRef {
  Module module;
  TextRange range;
};

// The literal at `range` of `module` when its text is not blank.
std::optional<DocstringRef> nonempty_docstring(const Module &module,
                                               std::optional<TextRange> range) {
  if (!range || !Docstring::has_content_text(module.code_at(*range))) return std::nullopt;
  return DocstringRef{module, *range};
}

// Imports resolved to the executable source rather than to the stub that shadows it.
ide::FindPreference source_first_preference() {
  ide::FindPreference p;
  p.prefer_pyi = false;
  return p;
}

// The docstring of the class a class object (or `type[C]`) stands for; for a class declared
// without one in a stub, the docstring of the class in the source the stub describes. None for
// other types.
std::optional<DocstringRef>
docstring_for_class_object_type(ide::EditorQuery t, const Handle &handle, const Type &type) {
  std::optional<Class> cls;
  if (type.is(TypeKind::ClassDef)) cls.emplace(type.shared_record<TypeKind::ClassDef>());
  if (type.is(TypeKind::Type) && type.wrapped().is(TypeKind::ClassType)) {
    cls.emplace(type.wrapped().get<TypeKind::ClassType>().cls());
  }
  if (!cls) return std::nullopt;
  const ide::TextRangeWithModule site = t.current_class_site(handle, *cls);
  const Module &module = site.module;
  const TextRange name = site.range;
  const bool top_level = cls->qname().parent().is_toplevel();
  // A top-level class's docstring is in its module's export table; a nested one is found in the
  // syntax tree.
  std::optional<TextRange> doc;
  bool in_exports = false;
  if (top_level) {
    const Handle defining(ModuleNameWithKind{module.name()}, module.path(), handle.sys_info());
    std::optional<py::Name> key = py::Name::find(cls->qname().name());
    std::shared_ptr<const ExportTable> table = key ? t.get_exports(defining) : nullptr;
    const ExportLocation *entry = table ? table->get(*key) : nullptr;
    // The entry of this very class statement settles it, docstring or none: no parse.
    if (entry != nullptr && entry->is_defined() && entry->defined.range == name) {
      doc = entry->defined.docstring_range;
      in_exports = true;
    }
  }
  if (!in_exports) {
    if (std::shared_ptr<const py::Parsed> ast = t.get_ast_or_parse_module(handle, module)) {
      for (const py::NodeRef &n : ide::covering_nodes(ast->module, name.start)) {
        const auto *def = n.dyn<py::StmtClassDef>();
        if (def == nullptr || def->name.range != name) continue;
        doc = ide::body_docstring_range(def->body);
        break;
      }
    }
  }
  if (std::optional<DocstringRef> own = nonempty_docstring(module, doc)) return own;
  if (!module.path().is_interface() || !top_level) return std::nullopt;
  std::optional<ide::ExportResult> source =
      t.resolve_named_import(handle, module.name(), cls->qname().name(), source_first_preference());
  if (!source || source->symbol_kind != SymbolKind::Class || !source->docstring_range) {
    return std::nullopt;
  }
  std::optional<Module> loaded = t.loaded_module(source->handle);
  if (!loaded) return std::nullopt;
  return nonempty_docstring(*loaded, source->docstring_range);
}

} // namespace

std::optional<HoverWithVerbosity> get_hover_with_verbosity(ide::EditorQuery t, const Handle &handle,
                                                           uint32_t position, int verbosity,
                                                           bool show_go_to_links) {
  ide::AtPosition at(t, handle, position);
  return get_hover_with_verbosity(at, verbosity, show_go_to_links);
}

std::optional<HoverWithVerbosity> get_hover_with_verbosity(ide::AtPosition &at, int verbosity,
                                                           bool show_go_to_links) {
  ide::EditorQuery t = at.query();
  const Handle &handle = at.handle();
  const uint32_t position = at.position();
  std::optional<Module> module = t.loaded_module(handle);
  if (module) {
    if (auto suppressed = suppressed_errors_hover(t, handle, *module, position)) return suppressed;
  }
  const std::shared_ptr<const py::Parsed> &ast = at.ast();
  if (ast && body_contains_docstring(ast->module.body, position)) return std::nullopt;
  if (module) {
    if (auto iteration = internal::iteration_hover(t, handle, *module, position)) return iteration;
  }
  std::optional<HoverWithVerbosity> keyword;
  if (module) keyword = internal::keyword_hover(t, handle, *module, position);
  const std::vector<py::NodeRef> &nodes = at.nodes();
  const std::optional<ide::IdentifierWithContext> &id = at.identifier();
  std::optional<Type> type = hovered_type(at, id.has_value());
  if (!type || !module) return keyword;

  // Callee adjustment: a constructor shows the signature that builds the instance.
  if (const std::optional<Type> &callee = at.callee_type()) {
    if (is_constructor_call(*callee)) {
      if (std::optional<Type> ctor = override_constructor_return_type(*type)) type = ctor;
    }
  }

  // The name and kind come from the first definition (sources preferred over stubs).
  std::optional<std::string> name = fallback_hover_name_from_type(*type);
  std::optional<SymbolKind> kind;
  std::optional<FindDefinitionItemWithDocstring> d1;
  const ide::Found<DefinitionList> &found = at.definitions(ide::FindPreference::goto_definition());
  if (const auto *list = std::get_if<DefinitionList>(&found); list != nullptr && !list->empty()) {
    d1 = list->front();
    const bool keyword_arg =
        id && id->context.kind == ide::IdentifierContext::Kind::KeywordArgument;
    if (keyword_arg && d1->module.code_at(d1->definition_range) != id->identifier) d1.reset();
  }
  if (d1) {
    kind = d1->metadata.shown_kind();
    if (kind == SymbolKind::Attribute) kind = ide::attribute_symbol_kind_from_type(*type);
    if (d1->display_name) name = d1->display_name;
    // The definition as written names what is shown: a name, or the content of a string
    // literal that defines one (a key) when nothing else names it.
    std::string_view text = d1->module.code_at(d1->definition_range);
    const size_t first = text.find_first_not_of(" \t\r\n\f\v");
    text = first == std::string_view::npos
               ? std::string_view()
               : text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
    if (!text.empty()) {
      if (std::optional<std::string_view> content = string_literal_content(text)) {
        if (!name) name = std::string(is_python_identifier(*content) ? *content : text);
      } else if (is_python_identifier(text)) {
        // Anything else is not a name as written (a range that no longer fits the text).
        name = std::string(text);
      }
    }
  }
  if (!name && id) name = id->identifier;
  if (kind == SymbolKind::Attribute && hover_function_like(*type)) kind = SymbolKind::Method;

  // A class named by a reference shows its constructor.
  Type shown = *type;
  const bool on_class_statement = id && id->context.kind == ide::IdentifierContext::Kind::ClassDef;
  if (kind == SymbolKind::Class && id && !on_class_statement && shown.is(TypeKind::ClassDef)) {
    const Class cls(shown.shared_record<TypeKind::ClassDef>());
    AdHocQueries queries = t.ad_hoc_queries(handle);
    // An enum class stands for its members: the union of their literals, in member order.
    std::optional<std::vector<Type>> members = queries.enum_members("hover_display", cls);
    if (members && !members->empty()) {
      // Member literals are distinct already; kept as listed rather than sorted.
      shown = members->size() == 1 ? members->front() : TypeHeap().mk_union(std::move(*members));
    } else if (std::optional<Type> ctor = queries.constructor_callable("hover_display", cls)) {
      shown = *ctor;
    }
  }
  // `**kwargs: Unpack[TD]` is shown with the keywords it takes spelled out before it.
  if (hover_function_like(shown)) {
    if (std::optional<Type> expanded =
            t.ad_hoc_queries(handle).expand_unpacked_kwargs("hover_display", shown)) {
      shown = std::move(*expanded);
    }
  }

  std::string text = "```python\n";
  if (kind) {
    text += kind_label(*kind);
    text += ' ';
  } else if (hover_function_like(shown)) {
    text += "(function) ";
  }
  // A type parameter hovered in its class's parameter list shows the variance inferred for it.
  std::optional<std::string> variance = class_type_parameter_variance(at, *type);
  std::string rendered =
      variance ? *variance : render(shown, name, kind, handle.module(), verbosity != 0);
  if (name) text += fmt::format("{}: ", *name);
  text += rendered;
  text += "\n```";
  // Where the type came from: the narrowing condition, the first use it was inferred from.
  if (std::vector<std::string> lines = type_source_lines(t, handle, position); !lines.empty()) {
    text += "\n---\n**Type source**\n";
    for (const std::string &line : lines) text += fmt::format("- {}\n", line);
  }
  HoverWithVerbosity out;
  if (verbosity == 0 && !variance) {
    out.can_increase_verbosity = render(shown, name, kind, handle.module(), true) != rendered;
  }
  // Docstring, then the parameter's documentation. A stub's own docstring wins over the
  // source's; a stub without one falls back to the source the stub describes.
  std::optional<DocstringRef> chosen;
  if (d1 && !(id && id->context.kind == ide::IdentifierContext::Kind::KeywordArgument)) {
    const ide::Found<DefinitionList> &interface = at.definitions(ide::FindPreference{});
    if (const auto *list = std::get_if<DefinitionList>(&interface);
        list != nullptr && !list->empty()) {
      const FindDefinitionItemWithDocstring &d2 = list->front();
      if (d2.module.path().is_interface() &&
          d2.metadata.shown_kind() == d1->metadata.shown_kind() &&
          d2.display_name == d1->display_name) {
        chosen = nonempty_docstring(d2.module, d2.docstring_range);
      }
    }
  }
  if (!chosen && d1) chosen = nonempty_docstring(d1->module, d1->docstring_range);
  // A name standing for a class shows the class's docstring.
  if (!chosen) chosen = docstring_for_class_object_type(t, handle, *type);
  // A constructor without a docstring of its own shows the class's.
  if (!chosen && d1 && id) {
    const std::string_view method = d1->module.code_at(d1->definition_range);
    const std::optional<Type> &callee = at.callee_type();
    if ((method == "__init__" || method == "__new__") && callee && is_constructor_call(*callee)) {
      ide::FindPreference interface_first;
      interface_first.resolve_call_targets = false;
      ide::FindPreference source_first = interface_first;
      source_first.prefer_pyi = false;
      for (const ide::FindPreference &preference : {interface_first, source_first}) {
        const ide::Found<DefinitionList> &own = at.definitions(preference);
        const auto *list = std::get_if<DefinitionList>(&own);
        if (list == nullptr) continue;
        for (const FindDefinitionItemWithDocstring &item : *list) {
          if ((chosen = nonempty_docstring(item.module, item.docstring_range))) break;
        }
        if (chosen) break;
      }
      if (!chosen) chosen = docstring_for_class_object_type(t, handle, *callee);
    }
  }
  std::optional<std::string> docstring;
  if (chosen) {
    docstring = link_docstring_references(t, handle, *type,
                                          Docstring::clean(chosen->module.code_at(chosen->range)));
  }
  if (docstring) text += fmt::format("\n---\n{}", *docstring);
  if (id) {
    // The documentation of the function the parameter belongs to.
    std::optional<std::string> function_doc;
    if (id->context.kind != ide::IdentifierContext::Kind::KeywordArgument) {
      // A parameter, or a use of one: the docstring of the function its definition is in,
      // only at the top level of the module (a method's parameters are documented with the
      // class as often as with the method).
      const ide::Found<DefinitionList> &own = at.definitions(ide::FindPreference::default_());
      if (const auto *list = std::get_if<DefinitionList>(&own); list && !list->empty()) {
        const FindDefinitionItemWithDocstring &d = list->front();
        if (std::shared_ptr<const py::Parsed> tree = t.get_ast_or_parse_module(handle, d.module)) {
          for (const py::Stmt &stmt : tree->module.body) {
            if (!stmt.range().contains_range(d.definition_range)) continue;
            if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
              if (auto r = ide::body_docstring_range(def->body)) {
                function_doc = std::string(d.module.code_at(*r));
              }
            }
            break;
          }
        }
      }
    } else if (at.call()) {
      // The source's docstring first; a stub beside a source may be the only one documented.
      for (const ide::FindPreference &preference :
           {ide::FindPreference::goto_definition(), ide::FindPreference::default_()}) {
        const ide::Found<DefinitionList> *callee = at.callee_definitions(preference);
        if (const auto *list = std::get_if<DefinitionList>(callee)) {
          for (const auto &item : *list) {
            if (!item.docstring_range) continue;
            function_doc = std::string(item.module.code_at(*item.docstring_range));
            break;
          }
        }
        if (function_doc) break;
      }
    }
    if (function_doc) {
      ParameterDocs docs = parse_parameter_documentation(*function_doc);
      if (auto it = docs.find(id->identifier); it != docs.end()) {
        // Trimmed, each line break a Markdown hard break; a blank entry documents nothing.
        std::string_view body = it->second;
        const size_t first = body.find_first_not_of(" \t\r\n");
        body = first == std::string_view::npos
                   ? std::string_view()
                   : body.substr(first, body.find_last_not_of(" \t\r\n") - first + 1);
        std::string broken;
        for (char c : body) {
          if (c == '\n') broken += "  ";
          broken += c;
        }
        if (!broken.empty()) {
          text += fmt::format("{}**Parameter `{}`**\n{}", docstring ? "\n\n---\n" : "\n---\n",
                              id->identifier, broken);
        }
      }
    }
  }
  // The classes the hovered type names, not those of the signature a class is displayed as.
  if (show_go_to_links) text += go_to_links(t, handle, *type);
  out.contents = std::move(text);
  if (std::optional<TextRange> r = hover_range(nodes)) out.range = module->to_lsp_range(*r);
  if (keyword) {
    out.contents += "\n---\n" + keyword->contents;
    if (!out.range) out.range = keyword->range;
  }
  return out;
}

} // namespace torvane::editor
