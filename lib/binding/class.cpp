// Class definitions: `class_def`, the per-class keys, the classification of bases, the fields
// of a finished class body and the library facts read from the class statement.

#include "lib/binding/builder.h"
#include "lib/binding/library/library_hooks.h"
#include "lib/binding/shapes/shape_hooks.h"

#include "util/check.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::binding {

namespace {

// The docstring has to be the very first statement: an empty body, or a string that follows
// another statement, gives nullopt.
std::optional<TextRange> leading_docstring(const py::NodeList<py::Stmt> &body) {
  if (!body.empty() && is_docstring_stmt(body[0])) return body[0].range();
  return std::nullopt;
}

// Collects the name nodes a target is built on, in source order, by recursing through unpacking,
// attributes and subscripts. `a, (b, *c)` gives `a`, `b` and `c`; `p.q` gives `p`, since the
// attribute's own name is not an expression node; `d[i]` gives both `d` and `i`. The pointers
// refer to the syntax tree.
void names_in_target(const py::Expr &e, std::vector<const py::ExprName *> &out) {
  switch (e.kind()) {
  case py::ExprKind::Name:
    out.push_back(&e.as<py::ExprName>());
    return;
  case py::ExprKind::Tuple:
    for (const py::Expr &x : e.as<py::ExprTuple>().elts) names_in_target(x, out);
    return;
  case py::ExprKind::List:
    for (const py::Expr &x : e.as<py::ExprList>().elts) names_in_target(x, out);
    return;
  case py::ExprKind::Starred:
    names_in_target(e.as<py::ExprStarred>().value, out);
    return;
  case py::ExprKind::Attribute:
    names_in_target(e.as<py::ExprAttribute>().value, out);
    return;
  case py::ExprKind::Subscript: {
    const auto &s = e.as<py::ExprSubscript>();
    names_in_target(s.value, out);
    names_in_target(s.slice, out);
    return;
  }
  default:
    return;
  }
}

// Range of a definition's name → range of its docstring, over the direct statements of a
// class body.
SmallMap<TextRange, TextRange> docstring_ranges(const py::NodeList<py::Stmt> &body) {
  SmallMap<TextRange, TextRange> out;
  // Remembers the first `def` of a name in this body, so that a docstring found on a later one can
  // be filed under the first as well.
  SmallMap<std::string_view, TextRange> first_def;
  for (size_t i = 0; i < body.size(); ++i) {
    const py::Stmt &s = body[i];
    if (const auto *f = s.dyn<py::StmtFunctionDef>()) {
      TextRange name = f->name.range;
      // With `def f` at range A lacking a docstring and a second `def f` at range B having one,
      // the docstring is filed under both B and A. For a lone `def` the two ranges are the same.
      const TextRange *first = first_def.get(f->name.id.view());
      TextRange first_range = first != nullptr ? *first : name;
      if (first == nullptr) first_def.insert(f->name.id.view(), name);
      if (auto d = leading_docstring(f->body)) {
        out.insert(name, *d);
        out.insert(first_range, *d);
      }
      // A function or class is documented from inside its own body, so a string literal placed
      // after it is not attached to it.
      continue;
    }
    if (const auto *c = s.dyn<py::StmtClassDef>()) {
      if (auto d = leading_docstring(c->body)) out.insert(c->name.range, *d);
      continue;
    }
    // Other statements take their docstring from the statement right after them. The bound is
    // tested first because the last statement has no successor to look at.
    if (i + 1 >= body.size() || !is_docstring_stmt(body[i + 1])) continue;
    TextRange doc = body[i + 1].range();
    std::vector<const py::ExprName *> names;
    if (const auto *a = s.dyn<py::StmtAnnAssign>()) {
      names_in_target(a->target, names);
    } else if (const auto *a = s.dyn<py::StmtAssign>()) {
      // `a = b = 1` followed by a string documents both `a` and `b`. A statement that is neither
      // form of assignment leaves `names` empty and files nothing.
      for (const py::Expr &t : a->targets) names_in_target(t, names);
    }
    for (const py::ExprName *n : names) out.insert(n->range, doc);
  }
  return out;
}

} // namespace

// ---- Class keys

std::pair<Usage, ClassIndices> BindingsBuilder::class_object_and_indices_inner(ShortIdentifier id,
                                                                               Key class_object) {
  // Reserves the indices of a class before its parts are bound, so that the header, the body and
  // the fields can refer to bindings that do not exist yet. Each `idx_for_promise` has to be
  // answered by a later `insert_idx`; `class_def` does so for all ten. An index added here needs
  // its own insertion there.
  ClassIndices ix;
  // The index is the table's size before the append, so it names the slot added next: with three
  // classes recorded, the new one gets 3. Appending first would make it point past its own slot.
  // The slot stays empty until `class_def` stores the field properties in it.
  ix.def_index = ClassDefIndex{static_cast<uint32_t>(metadata_->classes.size())};
  metadata_->classes.emplace_back();
  ix.class_object_idx = keys_.key_idx(class_object);
  ix.class_idx = keys_.idx_for_promise(KeyClass{id});
  ClassDefIndex d = ix.def_index;
  ix.base_type_idx = keys_.idx_for_promise(KeyClassBaseType{d});
  ix.metadata_idx = keys_.idx_for_promise(KeyClassMetadata{d});
  ix.mro_idx = keys_.idx_for_promise(KeyClassMro{d});
  ix.disjoint_base_idx = keys_.idx_for_promise(KeyClassDisjointBase{d});
  ix.synthesized_fields_idx = keys_.idx_for_promise(KeyClassSynthesizedFields{d});
  ix.variance_idx = keys_.idx_for_promise(KeyVariance{d});
  ix.class_checks_idx = keys_.idx_for_promise(KeyClassChecks{d});
  ix.abstract_class_check_idx = keys_.idx_for_promise(KeyAbstractClassCheck{d});
  ix.subscript_symmetry_idx = keys_.idx_for_promise(KeyClassSubscriptSymmetry{d});
  return {Usage::current(ix.class_object_idx), ix};
}

// ---- Bases

std::optional<BaseClassExpr> BaseClassExpr::from_expr(const py::Expr &e, NameTable &names) {
  // Accepts a name followed by attributes and subscripts: `a.b[int]` becomes a Subscript over an
  // Attribute over a Name. When the innermost value is something else, as in `f().x`, nullopt
  // travels up and the whole expression is rejected.
  switch (e.kind()) {
  case py::ExprKind::Name: {
    BaseClassExpr out;
    out.kind = Kind::Name;
    out.expr = &e;
    out.range = e.range();
    return out;
  }
  case py::ExprKind::Attribute: {
    const auto &a = e.as<py::ExprAttribute>();
    auto value = from_expr(a.value, names);
    if (!value) return std::nullopt;
    BaseClassExpr out;
    out.kind = Kind::Attribute;
    out.expr = &e;
    out.value = std::make_shared<const BaseClassExpr>(std::move(*value));
    out.attr = IdentRef{names.intern(a.attr.id), a.attr.range};
    out.range = e.range();
    return out;
  }
  case py::ExprKind::Subscript: {
    const auto &s = e.as<py::ExprSubscript>();
    auto value = from_expr(s.value, names);
    if (!value) return std::nullopt;
    BaseClassExpr out;
    out.kind = Kind::Subscript;
    out.expr = &e;
    out.value = std::make_shared<const BaseClassExpr>(std::move(*value));
    // The contents of the subscript are kept by pointer and not checked here, so the syntax tree
    // must outlive the result.
    out.slice = &s.slice;
    out.range = e.range();
    return out;
  }
  default:
    return std::nullopt;
  }
}

// Classifies a base by trying the more specific readings first. The order matters: a bare
// `TypedDict` is also a plain name and `Generic[T]` also a plain subscript, so the general shape
// test further down would take both for ordinary base expressions if it ran earlier.
BaseClass BindingsBuilder::base_class_of(const py::Expr &e, bool synthesized) {
  BaseClass out;
  out.range = e.range();
  auto generic = [&](BaseClassGeneric::Kind k, std::vector<ExprRef> args) {
    out.kind = BaseClass::Kind::Generic;
    out.generic = BaseClassGeneric{k, std::move(args), e.range()};
    return out;
  };
  if (auto se = as_special_export(e)) {
    switch (*se) {
    case SpecialExport::TypedDict:
      out.kind = BaseClass::Kind::TypedDict;
      return out;
    case SpecialExport::CollectionsNamedTuple:
    case SpecialExport::TypingNamedTuple:
      out.kind = BaseClass::Kind::NamedTuple;
      return out;
    case SpecialExport::Generic:
      return generic(BaseClassGeneric::Kind::Generic, {});
    case SpecialExport::Protocol:
      return generic(BaseClassGeneric::Kind::Protocol, {});
    // Other special exports have no kind of their own as a base and go on to the general tests
    // below.
    default:
      break;
    }
  }
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    auto se = as_special_export(sub->value);
    if (se == SpecialExport::Protocol || se == SpecialExport::Generic) {
      std::vector<ExprRef> args;
      // The slice of `Generic[K, V]` is a tuple and gives two arguments; that of `Generic[T]` is a
      // single expression and gives one.
      if (const auto *t = sub->slice.dyn<py::ExprTuple>()) {
        for (const py::Expr &x : t->elts) args.push_back(&x);
      } else {
        args.push_back(&sub->slice);
      }
      return generic(se == SpecialExport::Protocol ? BaseClassGeneric::Kind::Protocol
                                                   : BaseClassGeneric::Kind::Generic,
                     std::move(args));
    }
  }
  if (const auto *call = e.dyn<py::ExprCall>()) {
    // Only `type(x)` with one positional argument of a name-like shape qualifies. `type(f())`
    // fails the shape test and ends up as an ordinary call below.
    if (call->arguments.args.size() == 1 && call->arguments.keywords.empty() &&
        as_special_export(call->func) == SpecialExport::BuiltinsType) {
      if (auto shape = BaseClassExpr::from_expr(call->arguments.args[0], keys_.table().names())) {
        out.kind = BaseClass::Kind::TypeOf;
        out.expr_shape = std::move(*shape);
        return out;
      }
    }
  }
  if (auto shape = BaseClassExpr::from_expr(e, keys_.table().names())) {
    out.kind = BaseClass::Kind::BaseClassExpr;
    out.expr_shape = std::move(*shape);
    return out;
  }
  out.expr = &e;
  // What is left has no name-like shape. A call is kept as `Call`, but a named tuple factory
  // becomes invalid: those with a string literal as first argument were already replaced by their
  // synthesized class in `bind_class_base_expr`, so from there only the others arrive.
  if (const auto *call = e.dyn<py::ExprCall>(); call != nullptr && !synthesized) {
    auto se = as_special_export(call->func);
    bool named_tuple =
        se == SpecialExport::CollectionsNamedTuple || se == SpecialExport::TypingNamedTuple;
    out.kind = named_tuple ? BaseClass::Kind::InvalidExpr : BaseClass::Kind::Call;
    return out;
  }
  out.kind = BaseClass::Kind::InvalidExpr;
  return out;
}

// ---- class_def

// Named tuples made by calls in the base list become anonymous classes of their own, keyed
// before the class they are bases of.
std::vector<std::pair<TextRange, Idx<KeyClass>>>
BindingsBuilder::synthesize_named_tuple_bases(py::NodeList<py::Expr> *base_list,
                                              const NestingContext &parent) {
  std::vector<std::pair<TextRange, Idx<KeyClass>>> synthesized_bases;
  // Null stands for a class statement without an argument list.
  if (base_list == nullptr) return synthesized_bases;
  for (py::Expr &b : *base_list) {
    auto *call = b.dyn<py::ExprCall>();
    // The synthesized class takes its name from the string literal in first position. A call
    // without one is skipped and is classified later by `base_class_of`.
    if (call == nullptr || call->arguments.args.empty() ||
        !call->arguments.args[0].is<py::ExprStringLiteral>()) {
      continue;
    }
    auto se = as_special_export(call->func);
    if (se != SpecialExport::TypingNamedTuple && se != SpecialExport::CollectionsNamedTuple)
      continue;
    const py::Expr &first = call->arguments.args[0];
    IdentRef tuple_name{intern(first.as<py::ExprStringLiteral>().to_str()), first.range()};
    // The name has been used up, so the factories get the arguments after it. The span refers to
    // the syntax tree itself, and the emptiness test above makes `begin() + 1` valid.
    std::span<py::Expr> rest(call->arguments.args.begin() + 1, call->arguments.args.end());
    Idx<KeyClass> cls =
        se == SpecialExport::TypingNamedTuple
            ? synthesize_typing_named_tuple_def(tuple_name, parent, call->func, rest,
                                                call->arguments.keywords, false, std::nullopt)
            : synthesize_collections_named_tuple_def(tuple_name, parent, call->func, rest,
                                                     call->arguments.keywords, false, std::nullopt);
    // The range is what `bind_class_base_expr` compares to recognize this base again.
    synthesized_bases.emplace_back(b.range(), cls);
  }
  return synthesized_bases;
}

// Whether `Protocol` is among the bases; a second one is reported.
bool BindingsBuilder::has_protocol_base(const std::vector<BaseClass> &bases) {
  bool is_protocol = false;
  for (const BaseClass &b : bases) {
    // `Protocol` and `Protocol[T]` both count, since `base_class_of` gives them the same generic
    // kind. The base's kind is tested first because `generic` is set for that kind alone.
    if (b.kind != BaseClass::Kind::Generic || b.generic->kind != BaseClassGeneric::Kind::Protocol)
      continue;
    // Reporting starts at the second occurrence, so three of them give two errors.
    if (is_protocol) {
      errors_.add(b.range, ErrorKind::InvalidInheritance, "Duplicate base class `Protocol`");
    }
    is_protocol = true;
  }
  return is_protocol;
}

// The fields of a class: a key each, the uninitialized-attribute checks, the facts its
// metadata keeps (attrs fields, docstrings, `queryset_only`) and its pydantic configuration.
BoundClassFields BindingsBuilder::bind_class_fields(
    ClassFieldsResult &fields, const ClassIndices &indices, const DjangoFieldInfo &django,
    const SmallMap<TextRange, TextRange> &docstrings, const AttrsDecoratorMethods &attrs_methods,
    const SmallMap<NameId, bool> &queryset) {
  BoundClassFields out;
  out.properties = SmallMap<NameId, ClassFieldProperties>::with_capacity(fields.fields.len());
  std::vector<Idx<KeyClassField>> relation_idxs;
  for (auto &[field, entry] : fields.fields) {
    // A reference into `fields`, whose definition is moved into the field's binding at the end of
    // the iteration. Whatever needs `d` has to read it before that.
    ClassFieldDefinition &d = entry.definition;
    using FK = ClassFieldDefinition::Kind;
    // Only a value assigned in the class body configures the model; an annotation without a value,
    // or an attribute set in a method, is ignored.
    if (d.kind == FK::AssignedInBody && text(field) == "model_config" && d.value &&
        d.value->is_expr()) {
      out.pydantic = read_pydantic_config(library_context(), *d.value->as_expr());
    }
    bool is_relation = std::find(django.relation_fields.begin(), django.relation_fields.end(),
                                 field) != django.relation_fields.end();
    ClassFieldProperties props;
    // An annotation counts whether or not a value comes with it, unless the field's range is
    // listed in `type_comment_annotated_`. For a field declared by annotation alone, the three
    // flags come out as annotated, not initialized in the body, but defined in it.
    props.is_annotated =
        (d.kind == FK::DeclaredByAnnotation ||
         ((d.kind == FK::AssignedInBody || d.kind == FK::DefinedInMethod) && d.annotation)) &&
        !out_.type_comment_annotated_.contains(entry.range);
    props.is_initialized_in_class_body =
        d.kind != FK::DeclaredByAnnotation && d.kind != FK::DefinedInMethod;
    props.is_defined_in_class_body = d.kind != FK::DefinedInMethod;
    props.range = entry.range;
    if (const TextRange *doc = docstrings.get(entry.range)) props.docstring_range = *doc;
    if (d.kind == FK::AssignedInBody && d.value && d.value->is_expr()) {
      if (const auto *call = d.value->as_expr()->dyn<py::ExprCall>())
        props.attrs_field = attrs_field_of(library_context(), *call);
      // Decorated methods can only refine a field already recognized as an attrs field, so they
      // are applied after the call has been read.
      if (props.attrs_field)
        apply_attrs_decorator_methods(library_context(), field, entry.range, attrs_methods,
                                      *props.attrs_field);
    }
    // The check is made when the attribute is not known to be initialized. Stub files are exempt,
    // and so is an attribute that comes from a method not recognized as one that defines
    // attributes.
    if (!entry.initialized.yes && !is_stub_ &&
        !(d.kind == FK::DefinedInMethod && !d.method.recognized_attribute_defining_method)) {
      bool is_instance =
          d.kind == FK::DeclaredByAnnotation ||
          (d.kind == FK::DefinedInMethod && d.receiver_kind == MethodSelfKind::Instance);
      // The pending part of the initialization result is moved into the check's data, so
      // `entry.initialized.pending` must not be used after this.
      auto *data = keys_.box<UninitializedAttributeCheckData>(UninitializedAttributeCheckData{
          field, entry.range, indices.class_idx, is_instance,
          d.kind == FK::DeclaredByAnnotation ? d.annotation : OptIdx<KeyAnnotation>(),
          keys_.list(std::move(entry.initialized.pending))});
      keys_.insert(KeyExpect{KeyExpectKind::UninitializedAttributeCheck, entry.range},
                   BindingExpect(BindingExpectKind::UninitializedAttributeCheck, data));
    }
    // A field missing from the map keeps the default of `queryset_only`.
    if (const bool *q = queryset.get(field)) props.queryset_only = *q;
    out.properties.insert(field, std::move(props));
    // Moves the definition out of `fields`, which makes this the last step that may touch it.
    Idx<KeyClassField> k =
        keys_.insert(KeyClassField{indices.def_index, field},
                     BindingClassField{indices.class_idx, field, entry.range, std::move(d)});
    // The keys are gathered during the loop because they exist only once each field is inserted;
    // they are recorded for the class together, and not at all when there are none.
    if (is_relation) relation_idxs.push_back(k);
  }
  if (!relation_idxs.empty()) {
    django_relations_.record(indices.class_idx, std::move(relation_idxs));
  }
  return out;
}

namespace {

// The deprecation the first `@deprecated(...)` decorator gives, if any.
std::shared_ptr<const Deprecation>
class_deprecation(const py::NodeList<py::Decorator> &decorators) {
  for (const py::Decorator &d : decorators) {
    // A decorator that does not parse as a deprecation is passed over, and the search ends at the
    // first that does.
    if (auto dep = parse_deprecation(d.expression)) {
      return std::make_shared<const Deprecation>(std::move(*dep));
    }
  }
  return nullptr;
}

using SynthesizedBases = std::vector<std::pair<TextRange, Idx<KeyClass>>>;

// One base expression of a class header, walked as a type: a named tuple made in the header is
// the class synthesized for it, a string is an invalid base (reported), and a subscript
// collects the old-style type variables it names unless it names a scoped type parameter.
BaseClass bind_class_base_expr(BindingsBuilder &b, py::Expr &e, LegacyTParamCollector &collector,
                               const SmallSet<NameId> &scoped_names,
                               const SynthesizedBases &synthesized_bases) {
  // A match returns before the expression is walked as a type, so the named tuple call gets
  // neither the walk nor the base expression check below.
  auto synthesized = std::find_if(synthesized_bases.begin(), synthesized_bases.end(),
                                  [&](const auto &entry) { return entry.first == e.range(); });
  if (synthesized != synthesized_bases.end()) {
    BaseClass base;
    base.kind = BaseClass::Kind::SynthesizedBase;
    base.range = e.range();
    base.synthesized = synthesized->second;
    return base;
  }
  // The error does not end the work: the string is still walked as a type, and its classification
  // is replaced further down.
  if (const auto *s = e.dyn<py::ExprStringLiteral>()) {
    b.errors_.add(e.range(), ErrorKind::InvalidInheritance,
                  fmt::format("Cannot use string annotation `{}` as a base class", s->to_str()));
  }
  // Null means that legacy type variables are not collected, which is the case for bases that are
  // not subscripts.
  LegacyTParamCollector *use = nullptr;
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    use = &collector;
    if (const auto *n = sub->value.dyn<py::ExprName>()) {
      auto se = b.as_special_export(sub->value);
      // In `class C[T](Base[S])` the subscripted name is `Base`, so `S` is collected. In `class
      // C[T](T[S])` it is the scoped `T`, and collection is switched off. `Generic` and `Protocol`
      // keep it on even when their name is among the scoped ones.
      if (scoped_names.contains(b.intern(n->id)) && se != SpecialExport::Generic &&
          se != SpecialExport::Protocol) {
        use = nullptr;
      }
    }
  }
  // A string base stays an invalid base, whatever its parsed form.
  bool is_string = e.is<py::ExprStringLiteral>();
  Usage u = Usage::static_type(true);
  // The flag describes this base alone, so the former value is put back right after the walk;
  // otherwise it would leak into whatever is bound next.
  const bool saved_plain_base =
      std::exchange(b.in_plain_base_, e.is<py::ExprName>() || e.is<py::ExprAttribute>());
  b.ensure_type_impl(e, use, false, false, u, false);
  b.in_plain_base_ = saved_plain_base;
  bind_shape_comment(b.shape_context_, e, e.range(), use, u);
  BaseClass base = b.base_class_of(e, false);
  // `is_string` was taken before the walk, which receives the expression as mutable. The result of
  // `base_class_of` is discarded here in favour of a fresh invalid base marked as a string
  // literal.
  if (is_string) {
    base = BaseClass{};
    base.kind = BaseClass::Kind::InvalidExpr;
    base.range = e.range();
    base.expr = &e;
    base.string_literal = true;
  }
  // These kinds hold expressions whose type is still to be checked as a base. The generic, named
  // tuple, `TypedDict`, synthesized and invalid kinds get no such check.
  if (base.kind == BaseClass::Kind::Call || base.kind == BaseClass::Kind::BaseClassExpr ||
      base.kind == BaseClass::Kind::TypeOf) {
    Idx<KeyExpect> k =
        b.keys_.idx_for_promise(KeyExpect{KeyExpectKind::TypeCheckBaseClassExpr, e.range()});
    b.keys_.insert_idx(k, BindingExpect::of_expr(BindingExpectKind::TypeCheckBaseClassExpr, &e));
  }
  return base;
}

// The class keywords: `extra_items=` is a type, the others are values.
std::vector<const py::Keyword *> bind_class_keywords(BindingsBuilder &b, py::StmtClassDef &def,
                                                     LegacyTParamCollector &collector,
                                                     Usage &def_usage) {
  std::vector<const py::Keyword *> keywords;
  // Without an argument list there are no keywords.
  if (!def.arguments) return keywords;
  for (py::Keyword &k : def.arguments->keywords) {
    // `**kwargs` has no `arg`, so that is tested first; its value is bound as an ordinary
    // expression.
    if (k.arg && k.arg->id.view() == "extra_items") {
      Usage u = Usage::static_type(true);
      // Type variables named in `extra_items=` go to the same collector as those of the bases, so
      // the keywords must be bound before `class_def` hands the collector on.
      b.ensure_type_impl(k.value, &collector, false, false, u, false);
      bind_shape_comment(b.shape_context_, k.value, k.value.range(), &collector, u);
    } else {
      b.ensure_expr(k.value, def_usage);
    }
    // The returned pointers refer to the syntax tree and keep source order, with `extra_items=`
    // included.
    keywords.push_back(&k);
  }
  return keywords;
}

// The redefinition checks of the fields the body annotates twice.
void check_reannotations(BindingsBuilder &b, const ClassFieldsResult &fields) {
  // The check is keyed by the range of the new annotation, not the existing one, so several
  // re-annotations of one field get separate keys.
  for (const auto &[field, new_, existing] : fields.reannotations) {
    const auto &keys = b.keys_.table().family<KeyAnnotation>().index;
    // Guards the `idx_to_key` lookup below, which needs an index inside the table.
    TORVANE_CHECK(new_.position() < keys.len(),
                  "a re-annotation's index is in the annotation table");
    auto *data = b.keys_.box<RedefinitionData>(RedefinitionData{new_, existing, field});
    b.keys_.insert(KeyExpect{KeyExpectKind::Redefinition, keys.idx_to_key(new_).range},
                   BindingExpect(BindingExpectKind::Redefinition, data));
  }
}

} // namespace

// The steps of a `class`: facts read from the header and body before the walk (deprecation,
// docstrings, library and shape facts), the header in an annotation scope (type parameters,
// bases, keywords), the body in the class scope, then the class's fields, type parameters,
// metadata and checks.
void BindingsBuilder::class_def(py::StmtClassDef &def, const NestingContext &parent) {
  // Without a name there is nothing to key a class by, so the decorators are bound and the bases,
  // keywords and body are left unwalked.
  if (def.name.id.empty()) {
    Usage none = Usage::narrowing();
    (void)ensure_and_bind_decorators(def.decorator_list, none);
    return;
  }
  IdentRef name = ident(def.name);
  py::NodeList<py::Expr> *base_list = def.arguments ? &def.arguments->args : nullptr;

  std::vector<std::pair<TextRange, Idx<KeyClass>>> synthesized_bases =
      synthesize_named_tuple_bases(base_list, parent);

  auto [def_usage, indices] =
      class_object_and_indices_inner(ShortIdentifier{name.range}, Key::definition(name.range));
  std::shared_ptr<const Deprecation> deprecation = class_deprecation(def.decorator_list);
  std::optional<TextRange> docstring_range = leading_docstring(def.body);
  SmallMap<TextRange, TextRange> docstrings = docstring_ranges(def.body);
  std::vector<NameId> validator_fields =
      pydantic_validated_fields(library_context(), def.body.span());
  std::optional<std::vector<NameId>> capture_init =
      capture_init_names(shape_context_, def.body.span());
  AttrsDecoratorMethods attrs_methods;
  collect_attrs_decorator_methods(def.body.span(), attrs_methods);
  std::optional<ShapedArrayMetadata> shaped_array =
      read_shaped_array(shape_context_, def.decorator_list);
  // The shape parameter needs a type parameter list to belong to. If that is absent or empty, the
  // error is reported and the data dropped, so the class goes on without shaped array metadata.
  if (shaped_array && (!def.type_params || def.type_params->type_params.empty())) {
    errors_.add(
        shaped_array->range, ErrorKind::InvalidAnnotation,
        fmt::format("Shape parameter `{}` must be a scoped (PEP-695-style) type parameter of "
                    "class `{}`",
                    text(shaped_array->shape_name), text(name.name)));
    shaped_array.reset();
  }

  record_class_shapes(shape_context_, def, indices.class_idx);

  // Bound before the annotation scope is pushed, because decorators belong to the enclosing scope
  // and cannot see the class's own type parameters.
  std::vector<Idx<KeyDecorator>> decorators =
      ensure_and_bind_decorators(def.decorator_list, def_usage);
  ScopeKind ann_kind;
  ann_kind.kind = ScopeKind::Kind::Annotation;
  ann_kind.class_scope = true;
  // This scope holds the type parameters while the bases and keywords are bound. The class scope
  // is pushed on top of it, so the body can see them too.
  scopes_.push_new(std::move(ann_kind), def.range, 0);
  SmallSet<NameId> scoped_names;
  if (def.type_params) {
    // Stays empty when the nesting context yields no path for the class.
    std::optional<NameId> owner;
    if (auto path = parent.owner_path(out_.module(), text(name.name))) owner = intern(*path);
    scoped_names = bind_type_params(signature_context_, def.type_params.get(), owner);
  }
  LegacyTParamCollector collector;
  // Tells the collector whether the class has scoped type parameters; an empty parameter list
  // counts as none.
  collector.has_scoped_tparams =
      def.type_params.get() != nullptr && !def.type_params->type_params.empty();

  // Bases.
  std::vector<BaseClass> bases;
  if (base_list != nullptr) {
    for (py::Expr &b : *base_list) {
      BaseClass base = bind_class_base_expr(*this, b, collector, scoped_names, synthesized_bases);
      if (base.kind == BaseClass::Kind::Call) {
        out_.call_base_ranges_.emplace_back(b.range(), indices.class_idx);
      }
      bases.push_back(std::move(base));
    }
  }
  // Reads `bases` before the vector is moved into shared storage two steps later.
  bool is_protocol = has_protocol_base(bases);
  std::vector<const py::Keyword *> keywords = bind_class_keywords(*this, def, collector, def_usage);
  // One immutable list serves both the base type binding here and the metadata binding at the end.
  BaseClasses shared_bases = std::make_shared<const std::vector<BaseClass>>(std::move(bases));
  keys_.insert_idx(indices.base_type_idx,
                   BindingClassBaseType{indices.class_idx, shared_bases, false});
  keys_.insert_idx(indices.mro_idx, BindingClassMro{indices.class_idx});
  keys_.insert_idx(indices.disjoint_base_idx, BindingClassDisjointBase{indices.class_idx});
  // Has to follow the bases and keywords, which fill the collector, and precede the push of the
  // class scope, so that it runs with the annotation scope still on top.
  add_name_definitions(signature_context_, collector);

  // The body.
  ScopeKind body_kind;
  body_kind.kind = ScopeKind::Kind::Class;
  body_kind.cls = std::make_shared<ScopeClass>();
  body_kind.cls->name = name;
  // The scope carries the reserved indices, so code bound inside the body can refer to the class
  // before its binding is inserted.
  body_kind.cls->indices = indices;
  body_kind.cls->has_protocol_base = is_protocol;
  body_kind.cls->docstring_range = docstring_range;
  scopes_.push_new(std::move(body_kind), def.range, 0);
  // Nested classes come through here as well, so the former tracking state is saved and handed
  // back to `finish` after the body.
  bool saved_tracking = receivers_.start(def.body.span());
  if (!def.body.empty()) {
    // Covers the first statement to the last, without the header. An empty body has no such range,
    // hence the guard.
    out_.class_body_ranges_.emplace_back(
        TextRange{def.body.front().range().start, def.body.back().range().end}, indices.class_idx);
  }
  SmallMap<NameId, bool> queryset = django_queryset_only_flags(library_context(), def.body);
  // Prepares the scope from the whole body before the first statement is bound.
  definer_.init_static_scope(def.body.span(), /*free_names=*/false);
  NestingContext inner = NestingContext::class_(ShortIdentifier{name.range}, parent);
  // Recurses into `class_def` for nested classes, which may append their own entries to
  // `metadata_->classes`.
  stmts(def.body, inner);
  receivers_.finish(saved_tracking);
  // Needs the finished walk, because attributes defined in methods become fields alongside those
  // of the body.
  ClassFieldsResult fields = finish_class_and_get_field_definitions();

  check_reannotations(*this, fields);
  std::shared_ptr<const SmallMap<NameId, std::vector<NNModuleRegistration>>> registrations;
  // The pointer stays null when nothing was registered.
  if (!fields.nn_module_registrations.empty()) {
    registrations = std::make_shared<const SmallMap<NameId, std::vector<NNModuleRegistration>>>(
        std::move(fields.nn_module_registrations));
  }
  keys_.insert_idx(indices.synthesized_fields_idx,
                   BindingClassSynthesizedFields{indices.class_idx, std::move(registrations)});

  // Must run before `bind_class_fields`, which moves the definitions out of `fields` and also
  // needs the relation fields found here.
  std::shared_ptr<DjangoFieldInfo> django = django_field_info(fields);

  BoundClassFields bound =
      bind_class_fields(fields, indices, *django, docstrings, attrs_methods, queryset);

  // The name is bound only after the body, as in Python, where a class statement assigns its name
  // once the body has run. The decorators are passed as they are here and moved away later.
  definer_.bind_current_as(name, def_usage.current_idx(),
                           Binding::class_def(indices.class_idx, keys_.list(decorators)),
                           FlowStyle::class_def(indices.class_object_idx.idx(), true));

  std::vector<Idx<KeyLegacyTypeParam>> legacy = collector.lookup_keys();
  // Dimensions declared on the class join its type parameters, which the solver computes.
  bool tparams_require_binding =
      !legacy.empty() || class_declares_dimensions(shape_context_, name.range);
  // Type parameters travel by one of two routes. With legacy type variables or declared dimensions
  // they get this binding; otherwise the class definition below points straight at the scoped
  // list. Both places depend on the same flag and have to agree.
  if (tparams_require_binding) {
    BindingTParams tp;
    tp.name = name;
    tp.scoped_type_params = def.type_params.get();
    // Picks out `Generic` and `Protocol` bases, with their arguments, from the shared list.
    for (const BaseClass &b : *shared_bases) {
      if (b.kind == BaseClass::Kind::Generic) tp.generic_bases.push_back(*b.generic);
    }
    tp.legacy_tparams = std::move(legacy);
    keys_.insert(KeyTParams{indices.def_index}, std::move(tp));
  }
  TORVANE_CHECK(indices.def_index.value < metadata_->classes.size(),
                "a class's metadata entry exists");
  // The slot is reached by index because nested classes may have enlarged the table since it was
  // reserved.
  metadata_->classes[indices.def_index.value] = std::move(bound.properties);

  auto class_binding = std::make_shared<ClassBinding>();
  // Null here tells readers that the parameters come from the `KeyTParams` binding instead.
  class_binding->def =
      ClassDefData{name, tparams_require_binding ? nullptr : def.type_params.get(), def.range};
  class_binding->def_index = indices.def_index;
  class_binding->parent = parent;
  class_binding->is_protocol = is_protocol;
  class_binding->deprecation = std::move(deprecation);
  class_binding->tparams_require_binding = tparams_require_binding;
  class_binding->docstring_range = docstring_range;
  BindingClass bc;
  bc.kind = BindingClass::Kind::ClassDef;
  bc.class_def = std::move(class_binding);
  // From here on the remaining promises made in `class_object_and_indices_inner` are met; leaving
  // one out would leave a reserved index without a binding.
  keys_.insert_idx(indices.class_idx, std::move(bc));
  keys_.insert_idx(indices.variance_idx, BindingVariance{indices.class_idx});
  keys_.insert_idx(indices.class_checks_idx, BindingClassChecks{indices.class_idx});
  BindingClassMetadata meta;
  meta.class_idx = indices.class_idx;
  meta.bases = shared_bases;
  meta.keywords = std::move(keywords);
  // `decorators`, `keywords`, `validator_fields`, `django` and `capture_init` are moved into the
  // metadata, so they are not usable past this block.
  meta.decorators = std::move(decorators);
  meta.pydantic_config_dict = bound.pydantic;
  meta.pydantic_before_validator_fields = std::move(validator_fields);
  meta.django_field_info = std::move(django);
  meta.capture_init = std::move(capture_init);
  // Empty also when the shape parameter was rejected above.
  if (shaped_array)
    meta.shaped_array_metadata = std::make_shared<const ShapedArrayMetadata>(*shaped_array);
  keys_.insert_idx(indices.metadata_idx, std::move(meta));
  keys_.insert_idx(indices.abstract_class_check_idx, BindingAbstractClassCheck{indices.class_idx});
  keys_.insert_idx(indices.subscript_symmetry_idx,
                   BindingClassSubscriptSymmetry{indices.class_idx});
}

} // namespace torvane::binding
