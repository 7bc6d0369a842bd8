// Inlay hints: the inferred type after an unannotated variable (and after an attribute first
// assigned in a method), the inferred return type after the parameter list of a function
// without a return annotation, and the parameter name before a positional argument. A type
// hint is shown only when it tells the reader something (never for `Any`, a literal value, or
// a constructor call or enum member that already names the type), and it carries the edit
// that writes the annotation, spelled through the module's imports by the annotation renderer
// with the imports it needs. Hints are computed for the whole module; the handler filters
// them by range.

#include "lib/alt/answers/answers.h"
#include "lib/alt/types/class_field.h"
#include "lib/binding/bindings.h"
#include "lib/lsp/wasm/editor.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/lsp/annotation_renderer.h"
#include "python_model/ast.h"
#include "python_parser/ast_ops.h"
#include "types/all.h"
#include "types/display.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <map>
#include <set>

namespace torvane::editor {

std::string InlayHintData::label() const {
  std::string out;
  for (const InlayHintLabelPart &p : label_parts) out += p.text;
  return out;
}

namespace {

// Whether a hint for `value`'s type adds anything.
bool worth_a_hint(const py::Expr &value, const Type &type) {
  if (type.is_any()) return false;
  if (py::is_literal_expr(value)) return false;
  if (const auto *tuple = value.dyn<py::ExprTuple>()) {
    if (tuple->elts.empty()) return false;
    for (const py::Expr &e : tuple->elts) {
      if (py::is_literal_expr(e)) return false;
    }
  }
  if (const auto *call = value.dyn<py::ExprCall>()) {
    if (const ClassType *cls = type.get_if<TypeKind::ClassType>();
        cls && cls->targs().args().empty()) {
      std::string_view callee;
      if (const auto *n = call->func.dyn<py::ExprName>()) callee = n->id.view();
      if (const auto *a = call->func.dyn<py::ExprAttribute>()) callee = a->attr.view();
      if (callee == cls->cls().name().view()) return false;
    }
  }
  if (const auto *attr = value.dyn<py::ExprAttribute>()) {
    if (const Literal *lit = type.get_if<TypeKind::Literal>();
        lit && lit->value.kind() == Lit::Kind::Enum &&
        lit->value.as_enum().member.view() == attr->attr.view()) {
      // `Color.RED` names the member already; `config.default` does not.
      return false;
    }
  }
  return true;
}

// The elements of a tuple or list display, or none for any other expression.
const py::NodeList<py::Expr> *display_elements(const py::Expr &e) {
  if (const auto *tuple = e.dyn<py::ExprTuple>()) return &tuple->elts;
  if (const auto *list = e.dyn<py::ExprList>()) return &list->elts;
  return nullptr;
}

class HintBuilder {
public:
  HintBuilder(ide::EditorQuery t, const Handle &handle, const Module &module,
              std::shared_ptr<const py::Parsed> ast, ide::ImportFormat format)
      : t_(t), handle_(handle), module_(module), renderer_(t, handle, ast, format),
        stdlib_(t.get_stdlib(handle.sys_info())) {}

  // A type hint at `offset`: the prefix, then the type's parts with their locations; with an
  // edit that writes the annotation when `edit` is set and the type can be written here.
  InlayHintData type_hint(uint32_t offset, std::string_view prefix, const Type &type,
                          bool edit) const {
    InlayHintData h = at(offset);
    h.label_parts.push_back(InlayHintLabelPart{std::string(prefix), std::nullopt});
    for (auto &[text, location] : get_parts_with_locations(TypeDisplayContext({&type}), type)) {
      // A class's place is its current one, whatever solve made the record printed.
      if (location) {
        ide::TextRangeWithModule site = t_.current_site_in(
            handle_, type, ide::TextRangeWithModule{location->module, location->range});
        location = ::torvane::TextRangeWithModule{std::move(site.module), site.range};
      }
      h.label_parts.push_back(InlayHintLabelPart{std::move(text), std::move(location)});
    }
    if (!edit) return h;
    const std::vector<AnnotationPart> parts = get_annotation_parts(type, stdlib_.get());
    std::optional<ide::RenderedAnnotation> rendered = renderer_.render_parts(parts);
    if (!rendered) return h;
    InlayHintEdits edits;
    edits.text = fmt::format("{}{}", prefix, rendered->text);
    if (auto imports = renderer_.import_lines(*rendered)) edits.import_edits.push_back(*imports);
    h.edits = std::move(edits);
    return h;
  }

  InlayHintData at(uint32_t offset) const {
    InlayHintData h;
    h.offset = offset;
    h.position = module_.lined_buffer().to_lsp_position(offset, module_.notebook());
    return h;
  }

private:
  ide::EditorQuery t_;
  const Handle &handle_;
  const Module &module_;
  ide::AnnotationRenderer renderer_;
  std::shared_ptr<const Stdlib> stdlib_;
};

// The parameter a positional argument binds to: its name ("*args" for the variadic one), or
// none when the argument gets no hint.
std::optional<std::string> argument_name(const std::vector<Param> &params, size_t index) {
  size_t count = 0;
  for (const Param &p : params) {
    switch (p.kind()) {
    case Param::Kind::KwOnly:
    case Param::Kind::Kwargs:
      continue;
    case Param::Kind::PosOnly:
    case Param::Kind::Pos:
      if (count++ == index) {
        if (!p.name()) return std::nullopt;
        return std::string(p.name()->view());
      }
      continue;
    case Param::Kind::Varargs:
      if (count == index && p.name()) return fmt::format("*{}", p.name()->view());
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void argument_hints(ide::EditorQuery t, const Handle &handle, const HintBuilder &builder,
                    const ModuleAnswers &answers, const py::ExprCall &call,
                    std::vector<InlayHintData> &out) {
  const py::Arguments &a = call.arguments;
  if (a.args.empty()) return;
  std::optional<Type> callable;
  if (std::optional<alt::AllOverloadTrace> all = answers.answers->get_all_overload_trace(a.range)) {
    const size_t index = all->closest.value_or(0);
    if (index >= all->candidates.size()) return;
    callable = all->candidates[index].to_type();
  } else if (std::optional<Type> chosen = answers.answers->get_chosen_overload_trace(a.range)) {
    callable = chosen;
  } else if (std::optional<Type> callee = answers.answers->get_type_trace(call.func.range())) {
    callable = *callee;
  }
  if (!callable) return;
  const Type coerced = t.coerce_type_to_callable(handle, *callable);
  // The parameter list drops a first parameter named like a receiver, which a bound call has
  // already filled; a call without a receiver passes it as its first argument, which must not
  // be labelled with the second parameter's name.
  std::optional<Type> callee = answers.answers->get_type_trace(call.func.range());
  std::optional<std::vector<Param>> params =
      ide::call_params(coerced, callee && ide::is_unbound_callee(*callee));
  if (!params) return;
  for (size_t i = 0; i < a.args.size(); ++i) {
    const py::Expr &arg = a.args[i];
    size_t index = i;
    bool is_keyword_value = false;
    for (const py::Keyword &k : a.keywords) {
      if (k.range.start < arg.range().start) ++index;
      is_keyword_value = is_keyword_value || k.value.range() == arg.range();
    }
    if (is_keyword_value) continue;
    std::optional<std::string> name = argument_name(*params, index);
    if (!name) continue;
    if (ide::is_receiver_parameter_name(*name)) continue;
    if (const auto *n = arg.dyn<py::ExprName>(); n && n->id.view() == *name) continue;
    if (const auto *s = arg.dyn<py::ExprStarred>()) {
      if (const auto *n = s->value.dyn<py::ExprName>();
          n && name->starts_with('*') && n->id.view() == std::string_view(*name).substr(1)) {
        continue;
      }
    }
    InlayHintData h = builder.at(arg.range().start);
    h.label_parts.push_back(InlayHintLabelPart{fmt::format("{}= ", *name), std::nullopt});
    out.push_back(std::move(h));
  }
}

// Every expression of the module, nested ones included, an expression before its parts.
template <class F> void for_each_expr(const py::ModModule &module, F &&f) {
  std::function<void(const py::Expr &)> visit = [&](const py::Expr &e) {
    f(e);
    py::recurse(e, [&](const py::Expr &sub) { visit(sub); });
  };
  for (const py::Stmt &stmt : module.body) py::recurse_exprs(stmt, visit);
}

// Every call of the module, nested calls included, a call before the calls inside it.
template <class F> void for_each_call(const py::ModModule &module, F &&f) {
  for_each_expr(module, [&](const py::Expr &e) {
    if (const auto *call = e.dyn<py::ExprCall>()) f(*call);
  });
}

// A type hint with its place in the answer: the position of its key in the module's key table,
// or, for a class field, the field's position in the class-field table after every key.
struct OrderedHint {
  uint64_t order;
  InlayHintData hint;
};

uint64_t class_field_order(size_t position) { return (uint64_t{1} << 32) + position; }

// Whether the hint of a field first assigned in a method writes its annotation: not when the
// field's answer holds an annotation already (one it inherits) or stands for another member.
bool field_hint_insertable(const ClassField &field) {
  using K = ClassFieldInner::Kind;
  switch (field.kind()) {
  case K::Descriptor:
  case K::ClassAttribute:
  case K::InstanceAttribute:
    return field.annotation() == nullptr;
  case K::ProxyMethod:
    return false;
  case K::Property:
  case K::Method:
  case K::NestedClass:
    return true;
  }
  return false;
}

// A name a `case` pattern captures takes the value the pattern matched: when that is the
// plain match subject, the subject is judged as an assigned value. No edit: an annotation
// cannot be written in a pattern.
template <class AnswerOf>
void capture_hints(const binding::Bindings &bindings, const HintBuilder &builder,
                   const AnswerOf &answer_of, std::vector<OrderedHint> &out) {
  const auto &keys = bindings.keys<binding::Key>();
  for (size_t i = 0; i < keys.len(); ++i) {
    const Idx<binding::Key> idx = Idx<binding::Key>::from_position(i);
    const binding::Key &key = bindings.idx_to_key(idx);
    if (key.kind() != binding::KeyKind::Definition) continue;
    const binding::Binding *capture = &bindings.get(idx);
    if (capture->kind() != binding::BindingKind::PatternCapture) continue;
    const binding::Binding &matched = bindings.get(capture->key_idx());
    if (matched.kind() != binding::BindingKind::Expr || matched.expr_annotation()) continue;
    std::optional<Type> ty = answer_of(key);
    if (ty && worth_a_hint(*matched.expr_value(), *ty)) {
      out.push_back(OrderedHint{i, builder.type_hint(key.range().end, ": ", *ty, false)});
    }
  }
}

// A name unpacked from anything but the display of a plain assignment (a loop or `with` target,
// a nested target, a comprehension's variables) has no value of its own to judge: it gets its
// hint unless its type is `Any`. No edit: an annotation cannot be written in such a target.
template <class AnswerOf>
void unpacked_hints(const binding::Bindings &bindings, const HintBuilder &builder,
                    const AnswerOf &answer_of, const std::set<uint32_t> &judged,
                    std::vector<OrderedHint> &out) {
  const auto &keys = bindings.keys<binding::Key>();
  for (size_t i = 0; i < keys.len(); ++i) {
    const Idx<binding::Key> idx = Idx<binding::Key>::from_position(i);
    const binding::Key &key = bindings.idx_to_key(idx);
    if (key.kind() != binding::KeyKind::Definition) continue;
    if (bindings.get(idx).kind() != binding::BindingKind::UnpackedValue) continue;
    if (judged.contains(key.range().start) ||
        bindings.type_comment_annotated().contains(key.range()))
      continue;
    std::optional<Type> ty = answer_of(key);
    if (ty && !ty->is_any()) {
      out.push_back(OrderedHint{i, builder.type_hint(key.range().end, ": ", *ty, false)});
    }
  }
}

} // namespace

std::optional<Type> new_type_constructor_signature(ide::EditorQuery t, const Handle &handle,
                                                   const Type &type) {
  return t.ad_hoc_queries(handle).new_type_constructor("inlay_hint_new_type", type);
}

std::optional<std::vector<InlayHintData>> inlay_hints(ide::EditorQuery t, const Handle &handle,
                                                      const InlayHintConfig &config,
                                                      ide::ImportFormat format) {
  std::optional<Module> module = t.loaded_module(handle);
  std::shared_ptr<const ModuleAnswers> answers = t.module_answers(handle);
  std::shared_ptr<const py::Parsed> ast = t.module_ast(handle);
  if (!module || !answers || !ast) return std::nullopt;
  const HintBuilder builder(t, handle, *module, ast, format);
  const binding::Bindings &bindings = *answers->bindings;
  auto answer_of = [&](const binding::Key &key) -> std::optional<Type> {
    if (!bindings.key_to_idx_hashed_opt<binding::Key>(Hashed<const binding::Key &>(key))) {
      return std::nullopt;
    }
    return t.get_type(handle, key);
  };
  // Only keys that have an answer get hints, so the key is in the table.
  auto order_of = [&](const binding::Key &key) -> uint64_t {
    auto idx = bindings.key_to_idx_hashed_opt<binding::Key>(Hashed<const binding::Key &>(key));
    TORVANE_CHECK(idx.has_value(), "a hinted key is in the key table");
    return idx->position();
  };
  // Where the class fields that only methods assign, with no annotation anywhere, are
  // defined: a field gets its hint there, not at its later assignments.
  std::map<uint32_t, size_t> method_field_ends;
  {
    const auto &fields = bindings.keys<binding::KeyClassField>();
    for (size_t i = 0; i < fields.len(); ++i) {
      const binding::BindingClassField &field =
          bindings.get(Idx<binding::KeyClassField>::from_position(i));
      if (field.definition.kind == binding::ClassFieldDefinition::Kind::DefinedInMethod &&
          !field.definition.annotation) {
        method_field_ends.emplace(field.range.end, i);
      }
    }
  }
  std::vector<OrderedHint> hints;
  // The unpacked names that a plain assignment has judged already.
  std::set<uint32_t> judged_unpacked;
  // The class whose method a statement is in, when it is in one.
  std::function<void(const py::Stmt &, bool in_class, bool in_method)> visit =
      [&](const py::Stmt &stmt, bool in_class, bool in_method) {
        if (const auto *assign = stmt.dyn<py::StmtAssign>(); assign && config.variable_types) {
          for (const py::Expr &target : assign->targets) {
            if (const auto *name = target.dyn<py::ExprName>()) {
              // A type comment declares it already.
              if (bindings.type_comment_annotated().contains(name->range)) continue;
              std::optional<Type> ty = answer_of(binding::Key::definition(name->range));
              if (!ty) continue;
              bool edit = true;
              // A NewType shows the constructor it makes; no annotation spells that.
              if (std::optional<Type> ctor = new_type_constructor_signature(t, handle, *ty)) {
                ty = std::move(ctor);
                edit = false;
              }
              if (in_class) {
                if (auto idx = bindings.key_to_idx_hashed_opt<binding::Key>(
                        Hashed<const binding::Key &>(binding::Key::definition(name->range)))) {
                  if (std::optional<Type> field =
                          answers->answers->get_class_field_type_at_definition(*idx)) {
                    ty = field;
                    edit = false;
                  }
                }
              }
              if (worth_a_hint(assign->value, *ty)) {
                hints.push_back(OrderedHint{order_of(binding::Key::definition(name->range)),
                                            builder.type_hint(name->range.end, ": ", *ty, edit)});
              }
            } else if (const py::NodeList<py::Expr> *elts = display_elements(target)) {
              // Unpacking: each name is judged by the element it receives when the value is
              // a display, counted from the back after a starred target; the hints carry no
              // edit.
              const py::NodeList<py::Expr> *values = display_elements(assign->value);
              std::optional<size_t> starred;
              for (size_t i = 0; i < elts->size(); ++i) {
                if ((*elts)[i].is<py::ExprStarred>()) starred = i;
              }
              for (size_t i = 0; i < elts->size(); ++i) {
                const py::Expr *el = &(*elts)[i];
                if (const auto *star = el->dyn<py::ExprStarred>()) el = &star->value;
                const auto *name = el->dyn<py::ExprName>();
                if (name == nullptr) continue;
                judged_unpacked.insert(name->range.start);
                if (bindings.type_comment_annotated().contains(name->range)) continue;
                std::optional<Type> ty = answer_of(binding::Key::definition(name->range));
                if (!ty || ty->is_any()) continue;
                if (values != nullptr) {
                  const size_t from_back = elts->size() - i;
                  const std::optional<size_t> at =
                      starred && i > *starred
                          ? (from_back <= values->size()
                                 ? std::optional<size_t>(values->size() - from_back)
                                 : std::nullopt)
                          : (i < values->size() ? std::optional<size_t>(i) : std::nullopt);
                  if (at && !worth_a_hint((*values)[*at], *ty)) continue;
                }
                hints.push_back(OrderedHint{order_of(binding::Key::definition(name->range)),
                                            builder.type_hint(name->range.end, ": ", *ty, false)});
              }
            } else if (const auto *attr = target.dyn<py::ExprAttribute>();
                       attr && in_method && method_field_ends.contains(attr->attr.range.end)) {
              const size_t position = method_field_ends.at(attr->attr.range.end);
              // The assignment that defines a class field no annotation declares.
              if (const auto *n = assign->value.dyn<py::ExprName>();
                  n && n->id.view() == attr->attr.view()) {
                continue;
              }
              const std::shared_ptr<const ClassField> *field =
                  answers->answers->slot(Idx<binding::KeyClassField>::from_position(position))
                      .get();
              if (field == nullptr || *field == nullptr) continue;
              std::optional<Type> ty = (*field)->ty();
              bool edit = field_hint_insertable(**field);
              if (std::optional<Type> ctor = new_type_constructor_signature(t, handle, *ty)) {
                ty = std::move(ctor);
                edit = false;
              }
              const uint64_t order = class_field_order(position);
              if (worth_a_hint(assign->value, *ty)) {
                hints.push_back(
                    OrderedHint{order, builder.type_hint(attr->attr.range.end, ": ", *ty, edit)});
              }
            }
          }
        }
        if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
          if (config.function_return_types && !def->returns && def->parameters &&
              !bindings.type_comment_annotated().contains(def->name.range)) {
            std::optional<Type> ret =
                answer_of(binding::Key::range_key(binding::KeyKind::ReturnType, def->name.range));
            if (ret && def->is_async) {
              // The awaited result rather than the coroutine.
              if (std::optional<std::array<Type, 3>> unwrapped =
                      t.ad_hoc_queries(handle).coroutine_parts("inlay_hint_coroutine", *ret)) {
                ret = (*unwrapped)[2];
              }
            }
            if (ret && !ret->is_any()) {
              hints.push_back(OrderedHint{
                  order_of(binding::Key::range_key(binding::KeyKind::ReturnType, def->name.range)),
                  builder.type_hint(def->parameters->range.end, " -> ", *ret, true)});
            }
          }
          for (const py::Stmt &child : def->body) visit(child, false, in_class);
          return;
        }
        if (const auto *cls = stmt.dyn<py::StmtClassDef>()) {
          for (const py::Stmt &child : cls->body) visit(child, true, false);
          return;
        }
        py::recurse_child_stmts(stmt,
                                [&](const py::Stmt &child) { visit(child, in_class, in_method); });
      };
  for (const py::Stmt &stmt : ast->module.body) visit(stmt, false, false);
  if (config.variable_types) {
    capture_hints(bindings, builder, answer_of, hints);
    unpacked_hints(bindings, builder, answer_of, judged_unpacked, hints);
  }
  if (config.variable_types) {
    // `(name := value)`: the same judgement as an assignment, without an edit (an annotation
    // cannot be written inside the expression).
    for_each_expr(ast->module, [&](const py::Expr &e) {
      const auto *named = e.dyn<py::ExprNamed>();
      if (named == nullptr) return;
      const auto *name = named->target.dyn<py::ExprName>();
      if (name == nullptr) return;
      std::optional<Type> ty = answer_of(binding::Key::definition(name->range));
      if (ty && worth_a_hint(named->value, *ty)) {
        hints.push_back(OrderedHint{order_of(binding::Key::definition(name->range)),
                                    builder.type_hint(name->range.end, ": ", *ty, false)});
      }
    });
  }
  // Variable and return hints in key order, then the class fields in field order.
  std::stable_sort(hints.begin(), hints.end(),
                   [](const OrderedHint &a, const OrderedHint &b) { return a.order < b.order; });
  std::vector<InlayHintData> out;
  out.reserve(hints.size());
  for (OrderedHint &h : hints) out.push_back(std::move(h.hint));
  if (config.call_argument_names != ide::AllOffPartial::Off) {
    std::vector<InlayHintData> names;
    for_each_call(ast->module, [&](const py::ExprCall &call) {
      argument_hints(t, handle, builder, *answers, call, names);
    });
    std::stable_sort(
        names.begin(), names.end(),
        [](const InlayHintData &a, const InlayHintData &b) { return a.offset < b.offset; });
    std::move(names.begin(), names.end(), std::back_inserter(out));
  }
  return out;
}

} // namespace torvane::editor
