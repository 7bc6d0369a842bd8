// Classes: dataclass-like classes as the solving context sees them: which decorator, base or
// metaclass makes a class a dataclass and with which options, the field-specifier calls of its
// members (`field(...)` and the specifiers of `dataclass_transform`), and the dataclass section
// of its synthesized members.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_metadata_assembly.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/class/dataclass_calls.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_helpers.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/dataclass.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/solver/subset.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <functional>

namespace torvane::alt {

namespace {

bool is_function_kind(const std::optional<CalleeKind> &k, FunctionKind::Kind fk) {
  return k && k->kind() == CalleeKind::Kind::Function && k->function_kind().kind() == fk;
}

bool is_attrs_specifier(const CalleeKind &k) {
  if (k.kind() != CalleeKind::Kind::Function) return false;
  std::string_view module = k.function_kind().module_name().as_str();
  return module == "attr" || module == "attrs" || module.starts_with("attr.") ||
         module.starts_with("attrs.");
}

bool specifier_matches(const CalleeKind &callee, const CalleeKind &listed) {
  if (callee.kind() != listed.kind()) return false;
  switch (callee.kind()) {
  case CalleeKind::Kind::Callable:
    return true;
  case CalleeKind::Kind::Function:
    return callee.function_kind() == listed.function_kind();
  case CalleeKind::Kind::Class:
    return callee.class_kind() == listed.class_kind();
  }
  return false;
}

// The standard specifiers of `@dataclass`: `dataclasses.field` and `dataclasses.Field`.
std::vector<CalleeKind> standard_field_specifiers() {
  return {CalleeKind::function(FunctionKind(FunctionKind::Kind::DataclassField)),
          CalleeKind::class_(ClassKind(ClassKind::Kind::DataclassField))};
}

// The truth value a keyword's type stands for, if known.
std::optional<bool> static_truth(const TypeMap &map, std::string_view key) {
  const Type *t = map.get(key);
  if (t == nullptr) return std::nullopt;
  return as_bool(*t);
}

// A default written `...` in a stub says nothing about its value.
std::optional<bool> default_truth(const Param &p) {
  const DefaultValue *d = p.required().default_value();
  if (d == nullptr) return std::nullopt;
  if (d->display && *d->display == "...") return std::nullopt;
  if (const ClassType *ct = d->ty.get_if<TypeKind::ClassType>();
      ct != nullptr && (ct->has_known_class(KnownClass::Types_EllipsisType) ||
                        ct->cls().name().view() == "ellipsis")) {
    return std::nullopt;
  }
  return as_bool(d->ty);
}

// The `dataclass_transform` settings a decorator's function carries, bare or called.
const DataclassTransformMetadata *transform_of(Type &&) = delete;
const DataclassTransformMetadata *transform_of(const Type &t) {
  const FuncMetadata *md = nullptr;
  if (const KwCall *k = t.get_if<TypeKind::KwCall>()) {
    md = &k->func_metadata;
  } else {
    md = toplevel_func_metadata(t);
  }
  if (md == nullptr || !md->flags.dataclass_transform_metadata) return nullptr;
  return &*md->flags.dataclass_transform_metadata;
}

std::optional<std::string> str_literal(const Type &t) {
  const Literal *l = t.get_if<TypeKind::Literal>();
  if (l == nullptr || !l->value.is_str()) return std::nullopt;
  return std::string(l->value.as_str());
}

bool mutable_display(const py::Expr &e) {
  return e.dyn<py::ExprList>() != nullptr || e.dyn<py::ExprDict>() != nullptr ||
         e.dyn<py::ExprSet>() != nullptr;
}

// The names this module's class `cls` assigns an attrs field specifier in its body, in
// declaration order.
std::vector<Name> own_attrs_specifier_fields(AnswersSolver &s, const Class &cls) {
  std::vector<std::pair<TextRange, Name>> found;
  const auto &classes = s.bindings().metadata().classes;
  if (cls.index().value < classes.size()) {
    for (const auto &[id, props] : classes[cls.index().value]) {
      if (props.attrs_field && props.is_defined_in_class_body) {
        found.emplace_back(props.range, s.bindings().names().name(id));
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const auto &x, const auto &y) {
    return std::pair(x.first.start, x.first.end) < std::pair(y.first.start, y.first.end);
  });
  std::vector<Name> out;
  out.reserve(found.size());
  for (auto &[range, name] : found) out.push_back(std::move(name));
  return out;
}

// What `auto_attribs` is when an attrs decorator does not say: `attr.s` collects only
// specifier calls, `attr.dataclass` annotated names, and the newer `define` family detects it
// from the body (annotated names unless some specifier call is unannotated).
bool attrs_default_auto_attribs(AnswersSolver &s, const Class &cls, TextRange decorator,
                                bool fallback) {
  std::optional<Idx<binding::KeyDecorator>> idx =
      s.bindings().find_key(binding::KeyDecorator{decorator});
  if (!idx) return !fallback;
  const binding::BindingDecorator &b = s.bindings().get(*idx);
  std::string_view name = b.trailing_name ? s.bindings().names().text(*b.trailing_name) : "";
  if (name == "s" || name == "attrs" || name == "attributes") return false;
  if (name == "dataclass") return true;
  if (name != "define" && name != "frozen" && name != "mutable") return !fallback;
  const auto &classes = s.bindings().metadata().classes;
  if (cls.index().value >= classes.size()) return true;
  for (const auto &[id, props] : classes[cls.index().value]) {
    if (props.is_defined_in_class_body && props.attrs_field && !props.is_annotated) return false;
  }
  return true;
}

// `on_setattr=` of an attrs field: `setters.frozen`, alone, in a list or tuple, or piped.
bool on_setattr_is_frozen(AnswersSolver &s, const py::Expr &e) {
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  if (const auto *call = e.dyn<py::ExprCall>()) {
    const Type callee = expr_infer(s, call->func, dropped);
    const FuncMetadata *md = toplevel_func_metadata(callee);
    std::string_view m = md != nullptr ? md->kind.module_name().as_str() : "";
    if (md != nullptr && md->kind.function_name().view() == "pipe" &&
        (m == "attrs.setters" || m == "attr.setters")) {
      for (const py::Expr &arg : call->arguments.args) {
        if (on_setattr_is_frozen(s, arg)) return true;
      }
      return false;
    }
  }
  return attrs_type_is_frozen_setter(expr_infer(s, e, dropped));
}

// What attrs' converter combinators (`pipe`, `optional`, `default_if_none`) accept; none for
// other converters.
std::optional<Type> attrs_converters_combinator_param(AnswersSolver &s, const py::Expr &e,
                                                      const Type *declared) {
  const auto *call = e.dyn<py::ExprCall>();
  if (call == nullptr) return std::nullopt;
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  const Type callee = expr_infer(s, call->func, dropped);
  const FuncMetadata *md = toplevel_func_metadata(callee);
  if (md == nullptr) return std::nullopt;
  std::string_view m = md->kind.module_name().as_str();
  if (m != "attrs.converters" && m != "attr.converters") return std::nullopt;
  std::string_view n = md->kind.function_name().view();
  const py::Expr *first = call->arguments.find_positional(0);
  if (n == "pipe") {
    if (first == nullptr) return std::nullopt;
    return get_converter_param(s, expr_infer(s, *first, dropped), nullptr, first->range(), dropped);
  }
  if (n == "optional") {
    if (first == nullptr) return std::nullopt;
    std::optional<Type> inner =
        get_converter_param(s, expr_infer(s, *first, dropped), declared, first->range(), dropped);
    if (!inner) return std::nullopt;
    return s.solver().unions({std::move(*inner), Type::none()}, &s.queries());
  }
  if (n == "default_if_none") {
    if (declared == nullptr) return std::nullopt;
    return s.solver().unions({*declared, Type::none()}, &s.queries());
  }
  return std::nullopt;
}

// The root type a `RootModel` subclass validates (the last type argument of the first
// `RootModel` ancestor given arguments), and whether its bases mark it strict.
std::optional<std::pair<Type, bool>> pydantic_root_model_type(AnswersSolver &s, const Class &cls) {
  SolvingContextQueries ctx(s);
  for (const ClassType &a : class_ancestors(s, cls)) {
    if (!a.has_known_class(KnownClass::PydanticRootModel_RootModel) || a.targs().size() == 0) {
      continue;
    }
    std::shared_ptr<const ClassBases> bases = ctx.get_base_types_for_class(cls);
    return std::pair(a.targs().args().back(), bases && bases->has_pydantic_strict_metadata);
  }
  return std::nullopt;
}

// `__init__(self, root)` of a `RootModel` subclass: `root` takes the root type when the model
// is strict or the root type is open, else anything lax mode might convert.
Type pydantic_root_model_init(AnswersSolver &s, const Class &cls, const Type &root, bool strict) {
  SolvingContextQueries ctx(s);
  const bool open = root.is(TypeKind::Any) || root.is(TypeKind::Quantified);
  Type root_ty = strict || open ? root : Type::any_explicit();
  bool optional = open;
  if (!optional) {
    DataclassMember m = get_dataclass_member(cls, Name("root"), ctx);
    optional = m.kind == DataclassMember::Kind::Field && m.keywords.default_ty.has_value();
  }
  std::vector<Param> params{Param::pos(Name("self"), instantiate(cls, ctx), Required::required()),
                            Param::pos(Name("root"), std::move(root_ty),
                                       optional ? Required::optional() : Required::required())};
  return Function(Callable::list(std::move(params), Type::none()),
                  FuncMetadata::method(cls, Name("__init__")))
      .to_type();
}

// A field's `@<name>.default` method must return what the field holds (unless a converter
// takes the value first).
void check_attrs_default_methods(AnswersSolver &s, const Class &cls, const DataclassMetadata &dm,
                                 error::ErrorCollector &errors) {
  const auto &classes = s.bindings().metadata().classes;
  if (!(cls.module_name() == s.module().name()) || cls.index().value >= classes.size()) return;
  SolvingContextQueries ctx(s);
  for (const auto &[name, declaring] : dm.fields) {
    if (!(declaring == cls)) continue;
    std::optional<binding::NameId> id = s.bindings().names().find(name);
    if (!id) continue;
    const binding::ClassFieldProperties *props = classes[cls.index().value].get(*id);
    if (props == nullptr || !props->attrs_field || !props->attrs_field->default_method) continue;
    DataclassMember m = get_dataclass_member(cls, name, ctx);
    if (m.kind != DataclassMember::Kind::Field || m.keywords.converter_param) continue;
    std::optional<Idx<binding::Key>> ret_idx = s.bindings().find_key(
        binding::Key::range_key(binding::KeyKind::ReturnType, *props->attrs_field->default_method));
    if (!ret_idx) continue;
    const Type ret = s.get_idx(*ret_idx)->ty;
    const Type &field_ty = m.member->field().ty();
    if (is_subset_eq(s, ret, field_ty)) continue;
    errors.add(props->range, ErrorKind::BadClassDefinition,
               fmt::format("Return type `{}` of the `@{}.default` method is not assignable to "
                           "field `{}` of type `{}`",
                           display_string(s.solver().for_display(ret)), name.view(), name.view(),
                           display_string(s.solver().for_display(field_ty))));
  }
}

} // namespace

// What a root model accepts besides itself: its root type (and, recursively, what that
// accepts); none for other types.
std::optional<Type> extract_root_model_inner_type(AnswersSolver &s, const Type &t) {
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    std::vector<Type> found;
    for (const Type &m : u->members) {
      if (std::optional<Type> i = extract_root_model_inner_type(s, m)) found.push_back(*i);
    }
    if (found.empty()) return std::nullopt;
    return s.solver().unions(std::move(found), &s.queries());
  }
  const ClassType *c = t.get_if<TypeKind::ClassType>();
  if (c == nullptr) return std::nullopt;
  std::optional<Type> inner;
  if (c->has_known_class(KnownClass::PydanticRootModel_RootModel)) {
    inner = c->targs().size() > 0 ? c->targs().args().back() : Type::any_implicit();
  } else if (class_metadata(s, c->cls())->pydantic_model_kind == PydanticModelKind::RootModel) {
    if (std::optional<std::pair<Type, bool>> r = pydantic_root_model_type(s, c->cls())) {
      inner = r->first;
    }
  }
  if (!inner) return std::nullopt;
  if (std::optional<Type> deeper = extract_root_model_inner_type(s, *inner)) {
    return s.solver().unions({*inner, *deeper}, &s.queries());
  }
  return inner;
}

std::vector<Name> own_annotated_body_fields(AnswersSolver &s, const Class &cls) {
  std::vector<Name> out;
  if (cls.index().value >= s.bindings().metadata().classes.size()) return out;
  std::vector<std::pair<TextRange, Name>> found;
  for (const auto &[id, props] : s.bindings().metadata().classes[cls.index().value]) {
    if (props.is_annotated && props.is_defined_in_class_body) {
      found.emplace_back(props.range, s.bindings().names().name(id));
    }
  }
  std::sort(found.begin(), found.end(), [](const auto &x, const auto &y) {
    return std::pair(x.first.start, x.first.end) < std::pair(y.first.start, y.first.end);
  });
  out.reserve(found.size());
  for (auto &[range, name] : found) out.push_back(std::move(name));
  return out;
}

std::optional<TextRange> own_field_range(AnswersSolver &s, const Class &cls, const Name &name) {
  if (!(cls.module_name() == s.module().name()) ||
      cls.index().value >= s.bindings().metadata().classes.size()) {
    return std::nullopt;
  }
  std::optional<binding::NameId> id = s.bindings().names().find(name);
  if (!id) return std::nullopt;
  const binding::ClassFieldProperties *props =
      s.bindings().metadata().classes[cls.index().value].get(*id);
  if (props == nullptr || !props->is_defined_in_class_body) return std::nullopt;
  return props->range;
}

std::optional<Annotation> own_field_annotation(AnswersSolver &s, const Class &cls,
                                               const Name &name) {
  std::optional<Idx<binding::KeyClassField>> idx =
      s.bindings().class_field_key(cls.index(), name.view());
  if (!idx) return std::nullopt;
  const binding::ClassFieldDefinition &d = s.bindings().get(*idx).definition;
  if (!d.annotation.has_value()) return std::nullopt;
  return s.get_idx(*d.annotation)->annotation;
}

namespace {

using DataclassBases = std::vector<std::pair<Class, std::shared_ptr<const ClassMetadata>>>;

// The kind of pydantic model the class is (none for other classes): a base's, else the
// `pydantic.dataclasses.dataclass` decorator's.
std::optional<PydanticModelKind>
pydantic_model_kind_of(std::span<const BaseClassParseResult *const> valid,
                       const ClassMetadataInputs &in) {
  bool pydantic_decorator = false;
  for (const ClassDecorator &d : in.decorators) {
    const FuncMetadata *fm = toplevel_func_metadata(d.ty);
    if (const KwCall *k = d.ty.get_if<TypeKind::KwCall>()) fm = &k->func_metadata;
    if (fm != nullptr && fm->kind.kind() == FunctionKind::Kind::Def &&
        fm->kind.module_name().as_str() == "pydantic.dataclasses" &&
        fm->kind.function_name().view() == "dataclass") {
      pydantic_decorator = true;
    }
  }
  auto base_kind_is = [&](const BaseClassParseResult *r, PydanticModelKind k) {
    return r->metadata().pydantic_model_kind == k;
  };
  std::optional<PydanticModelKind> pydantic_kind;
  if (std::any_of(valid.begin(), valid.end(), [&](const BaseClassParseResult *r) {
        return r->cls().has_known_class(KnownClass::PydanticMain_BaseModel) ||
               (r->metadata().pydantic_model_kind &&
                *r->metadata().pydantic_model_kind != PydanticModelKind::DataClass);
      })) {
    pydantic_kind = PydanticModelKind::BaseModel;
    auto any_base = [&](KnownClass known, PydanticModelKind k) {
      return std::any_of(valid.begin(), valid.end(), [&](const BaseClassParseResult *r) {
        return r->cls().has_known_class(known) || base_kind_is(r, k);
      });
    };
    if (any_base(KnownClass::PydanticRootModel_RootModel, PydanticModelKind::RootModel)) {
      pydantic_kind = PydanticModelKind::RootModel;
    } else if (any_base(KnownClass::PydanticSettingsMain_BaseSettings,
                        PydanticModelKind::BaseSettings)) {
      pydantic_kind = PydanticModelKind::BaseSettings;
    }
  } else if (pydantic_decorator ||
             std::any_of(valid.begin(), valid.end(), [&](const BaseClassParseResult *r) {
               return base_kind_is(r, PydanticModelKind::DataClass);
             })) {
    pydantic_kind = PydanticModelKind::DataClass;
  }
  return pydantic_kind;
}

// The settings of a pydantic model: class keyword, else the body's configuration, else the
// first pydantic base that has them.
struct PydanticSettings {
  bool uncertain = false;
  std::optional<bool> validate_by_name, validate_by_alias, frozen, extra, strict;
  std::optional<PydanticAliasGeneratorKind> alias_generator;
};

// The settings of a pydantic model (not a pydantic dataclass) of kind `pydantic_kind`.
std::optional<PydanticSettings>
pydantic_settings_of(std::span<const BaseClassParseResult *const> valid,
                     const ClassMetadataInputs &in, std::optional<PydanticModelKind> pydantic_kind,
                     TextRange class_range, error::ErrorCollector &errors) {
  if (!pydantic_kind || *pydantic_kind == PydanticModelKind::DataClass) return std::nullopt;
  const ClassMetadataInputs::PydanticConfig &config = in.pydantic_config;
  PydanticSettings st;
  std::optional<bool> kw_validate_by_name, kw_validate_by_alias, kw_populate_by_name, kw_frozen,
      kw_strict;
  const Type *kw_extra = nullptr;
  for (const auto &[name, ty] : in.keywords.entries) {
    std::string_view n = name.view();
    std::optional<bool> v = literal_bool(ty);
    const bool flag =
        n == "validate_by_name" || n == "validate_by_alias" || n == "populate_by_name";
    if (flag && !v) st.uncertain = true;
    if (n == "validate_by_name") kw_validate_by_name = v;
    if (n == "validate_by_alias") kw_validate_by_alias = v;
    if (n == "populate_by_name") kw_populate_by_name = v;
    if (n == "frozen") kw_frozen = v;
    if (n == "strict") kw_strict = v;
    if (n == "extra") kw_extra = &ty;
  }
  const DataclassMetadata *inherited_md = nullptr;
  for (const BaseClassParseResult *r : valid) {
    if (r->metadata().pydantic_model_kind && r->metadata().dataclass_metadata) {
      inherited_md = &*r->metadata().dataclass_metadata;
      break;
    }
  }
  auto inherited_flag = [&](bool by_name) -> std::optional<bool> {
    for (const BaseClassParseResult *r : valid) {
      if (!r->metadata().pydantic_model_kind || !r->metadata().dataclass_metadata) continue;
      const PydanticValidationFlags &f =
          r->metadata().dataclass_metadata->init_defaults.pydantic_validation_flags;
      const std::optional<bool> &v = by_name ? f.validate_by_name : f.validate_by_alias;
      if (v) return v;
    }
    return std::nullopt;
  };
  auto first_of = [](std::initializer_list<std::optional<bool>> vs) -> std::optional<bool> {
    for (const std::optional<bool> &v : vs) {
      if (v) return v;
    }
    return std::nullopt;
  };
  st.validate_by_name =
      first_of({kw_validate_by_name, config.validate_by_name, inherited_flag(true)});
  st.validate_by_alias =
      first_of({kw_validate_by_alias, config.validate_by_alias, inherited_flag(false)});
  const std::optional<bool> populate_by_name =
      first_of({kw_populate_by_name, config.populate_by_name});
  if (!st.validate_by_name && populate_by_name) {
    st.validate_by_name = populate_by_name;
    st.validate_by_alias = true;
  } else if (!st.validate_by_name && st.validate_by_alias == std::optional<bool>(false)) {
    st.validate_by_name = true;
  }
  st.uncertain = st.uncertain || config.uncertain;
  for (const BaseClassParseResult *r : valid) {
    if (r->metadata().dataclass_metadata &&
        r->metadata().dataclass_metadata->init_defaults.pydantic_validation_flags.uncertain) {
      st.uncertain = true;
    }
  }
  st.alias_generator = config.alias_generator;
  if (!st.alias_generator && inherited_md) {
    st.alias_generator = inherited_md->init_defaults.alias_generator;
  }
  if (kw_extra != nullptr) {
    std::optional<std::string> v = str_literal(*kw_extra);
    if (v && (*v == "allow" || *v == "ignore")) {
      st.extra = true;
    } else if (v && *v == "forbid") {
      st.extra = false;
    } else {
      errors.add(in.extra_keyword_range.value_or(class_range), ErrorKind::InvalidLiteral,
                 "Invalid value for `extra`. Expected one of 'allow', 'ignore', or 'forbid'");
      st.extra = true;
    }
  } else {
    st.extra = first_of({config.extra,
                         inherited_md ? std::optional<bool>(inherited_md->kws.extra) : std::nullopt,
                         true});
  }
  st.frozen = first_of({kw_frozen, config.frozen,
                        inherited_md ? std::optional<bool>(inherited_md->kws.frozen) : std::nullopt,
                        false});
  st.strict = first_of({kw_strict, config.strict,
                        inherited_md ? std::optional<bool>(inherited_md->kws.strict) : std::nullopt,
                        false});
  return st;
}

// The `dataclass_transform` settings that govern this class: a base's, else its metaclass's;
// records those the class itself passes on.
std::optional<DataclassTransformMetadata>
governing_dataclass_transform(SolvingContextQueries &ctx,
                              std::span<const BaseClassParseResult *const> valid,
                              ClassMetadataInputs &in) {
  std::optional<DataclassTransformMetadata> governing;
  for (const BaseClassParseResult *r : valid) {
    if (r->metadata().dataclass_transform_metadata) {
      governing = r->metadata().dataclass_transform_metadata;
      break;
    }
  }
  std::shared_ptr<const ClassMetadata> meta_md;
  if (in.metaclass) meta_md = ctx.get_metadata_for_class(in.metaclass->metaclass.cls());
  if (!governing && meta_md) governing = meta_md->dataclass_transform_metadata;
  std::optional<DataclassTransformMetadata> own_transform = governing;
  for (const ClassDecorator &d : in.decorators) {
    if (const KwCall *k = d.ty.get_if<TypeKind::KwCall>();
        k != nullptr && k->func_metadata.kind.kind() == FunctionKind::Kind::DataclassTransform) {
      own_transform = DataclassTransformMetadata::from_type_map(k->keywords);
    }
  }
  if (own_transform && meta_md && meta_md->dataclass_transform_metadata) {
    for (const auto &[name, ty] : in.keywords.entries) {
      std::optional<bool> v = literal_bool(ty);
      if (!v) continue;
      if (name.view() == "eq") own_transform->eq_default = *v;
      if (name.view() == "order") own_transform->order_default = *v;
      if (name.view() == "kw_only") own_transform->kw_only_default = *v;
    }
  }
  in.dataclass_transform_metadata = own_transform;
  return governing;
}

// What a `dataclass_transform` makes of the class.
struct DataclassCandidate {
  DataclassKeywords kws;
  std::vector<CalleeKind> specifiers;
  bool attrs = false;
  std::optional<bool> hash;
};

// A candidate from the governing transform, then from transform decorators.
std::optional<DataclassCandidate>
dataclass_transform_candidate(AnswersSolver &s, const Class &cls, const ClassMetadataInputs &in,
                              const std::optional<DataclassTransformMetadata> &governing,
                              const std::optional<PydanticSettings> &pyd,
                              error::ErrorCollector &errors) {
  auto attrs_based = [](const std::vector<CalleeKind> &specifiers) {
    return std::any_of(specifiers.begin(), specifiers.end(), is_attrs_specifier);
  };
  std::optional<DataclassCandidate> candidate;
  if (governing) {
    TypeMap map;
    for (const auto &[name, ty] : in.keywords.entries) map.insert(name, ty);
    candidate = DataclassCandidate{DataclassKeywords::from_type_map(map, *governing, !pyd),
                                   governing->field_specifiers,
                                   attrs_based(governing->field_specifiers), std::nullopt};
    if (const Type *on_setattr = map.get("on_setattr")) {
      candidate->kws.attrs_setattr_frozen = is_attrs_setters_frozen(*on_setattr);
    }
  }
  for (const ClassDecorator &d : in.decorators) {
    const DataclassTransformMetadata *t = transform_of(d.ty);
    if (t == nullptr) continue;
    const KwCall *k = d.ty.get_if<TypeKind::KwCall>();
    const TypeMap none;
    const TypeMap &kws = k ? k->keywords : none;
    DataclassCandidate c{DataclassKeywords::from_type_map(kws, *t, !pyd), t->field_specifiers,
                         attrs_based(t->field_specifiers), std::nullopt};
    if (!c.kws.auto_attribs) {
      c.kws.auto_attribs = attrs_default_auto_attribs(s, cls, d.range, t->order_default);
    }
    if (const Type *on_setattr = kws.get("on_setattr")) {
      c.kws.attrs_setattr_frozen = is_attrs_setters_frozen(*on_setattr);
    }
    if (k != nullptr && c.attrs) {
      validate_attrs_eq_order_cmp(kws, d.range, errors);
      const Type *unsafe = kws.get("unsafe_hash");
      const Type *hash = kws.get("hash");
      c.hash = unsafe != nullptr ? literal_bool(*unsafe)
                                 : (hash != nullptr ? literal_bool(*hash) : std::nullopt);
    }
    candidate = std::move(c);
  }
  return candidate;
}

// Names declared in the body that are not fields.
void set_pseudo_field_names(AnswersSolver &s, const Class &cls, const std::vector<Name> &own_fields,
                            const DataclassBases &bases, bool pydantic_model,
                            DataclassMetadata &md) {
  SmallSet<Name> own_plain;
  SmallSet<Name> non_fields;
  SmallSet<Name> private_names;
  for (const Name &n : own_fields) {
    if (pydantic_model && n.view().starts_with("_")) {
      // A pydantic model keeps its underscored names as private attributes.
      private_names.insert(n);
      continue;
    }
    std::optional<Annotation> a = own_field_annotation(s, cls, n);
    bool non_field = false;
    if (a) {
      for (Qualifier q : a->qualifiers) {
        non_field = non_field || q == Qualifier::ClassVar || q == Qualifier::InitVar;
      }
      if (a->ty) {
        const ClassType *ct = a->ty->get_if<TypeKind::ClassType>();
        non_field =
            non_field || (ct != nullptr && ct->has_known_class(KnownClass::Dataclasses_KW_ONLY));
      }
    }
    (non_field ? non_fields : own_plain).insert(n);
  }
  SmallSet<Name> pseudo;
  for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
    if (!it->second->dataclass_metadata) continue;
    for (const Name &n : it->second->dataclass_metadata->pseudo_field_names) {
      if (!own_plain.contains(n)) pseudo.insert(n);
    }
  }
  for (const Name &n : non_fields) pseudo.insert(n);
  for (const Name &n : private_names) pseudo.insert(n);
  md.pseudo_field_names = std::move(pseudo);
}

// Frozen and non-frozen dataclasses do not derive from each other.
void check_frozen_dataclass_bases(const Class &cls, const DataclassBases &bases,
                                  const DataclassMetadata &md, bool from_transform, bool attrs,
                                  TextRange class_range, error::ErrorCollector &errors) {
  for (const auto &[base, bm] : bases) {
    if (!bm->dataclass_metadata || bm->dataclass_metadata->kws.frozen == md.kws.frozen) continue;
    if (from_transform && !attrs && md.kws.frozen) continue;
    auto word = [](bool frozen) { return frozen ? "frozen" : "non-frozen"; };
    errors.add(class_range, ErrorKind::InvalidInheritance,
               fmt::format("Cannot inherit {} dataclass `{}` from {} dataclass `{}`",
                           word(md.kws.frozen), cls.name().view(),
                           word(bm->dataclass_metadata->kws.frozen), base.name().view()));
  }
}

} // namespace

void solve_dataclass_metadata(AnswersSolver &s, const Class &cls,
                              std::span<const BaseClassParseResult *const> valid,
                              ClassMetadataInputs &in, error::ErrorCollector &errors) {
  SolvingContextQueries ctx(s);
  const TextRange class_range = cls.qname().range();

  // Pydantic models and dataclasses.
  std::optional<PydanticModelKind> pydantic_kind = pydantic_model_kind_of(valid, in);
  in.pydantic_model_kind = pydantic_kind;
  std::optional<PydanticSettings> pyd =
      pydantic_settings_of(valid, in, pydantic_kind, class_range, errors);
  const bool pydantic = pydantic_kind.has_value();

  std::optional<DataclassTransformMetadata> governing =
      governing_dataclass_transform(ctx, valid, in);

  std::optional<DataclassCandidate> candidate =
      dataclass_transform_candidate(s, cls, in, governing, pyd, errors);
  if (candidate && pyd) {
    if (pyd->frozen) candidate->kws.frozen = *pyd->frozen;
    if (pyd->extra) candidate->kws.extra = *pyd->extra;
    if (pyd->strict) candidate->kws.strict = *pyd->strict;
  }
  bool attrs = false;
  for (const BaseClassParseResult *r : valid) attrs = attrs || r->metadata().is_attrs_class;
  if (candidate) attrs = attrs || candidate->attrs;
  in.is_attrs_class = attrs;

  // The standard `@dataclass`, and what a dataclass base passes on.
  std::optional<DataclassMetadata> inherited;
  for (const BaseClassParseResult *r : valid) {
    if (r->metadata().dataclass_metadata) {
      inherited = r->metadata().dataclass_metadata;
      inherited->kws.init = false;
      inherited->is_inherited = true;
      break;
    }
  }
  std::vector<std::pair<Class, std::shared_ptr<const ClassMetadata>>> bases;
  for (const BaseClassParseResult *r : valid) {
    bases.emplace_back(r->cls(), std::make_shared<const ClassMetadata>(r->metadata()));
  }
  const std::vector<Name> own_fields = own_annotated_body_fields(s, cls);
  auto new_metadata = [&](DataclassKeywords kws, std::vector<CalleeKind> specifiers,
                          bool stdlib_dataclass) {
    DataclassMetadata m;
    m.fields = get_dataclass_fields(cls, bases, own_fields);
    m.kws = std::move(kws);
    m.alias_keyword = Name("alias");
    m.init_defaults.init_by_name = false;
    m.init_defaults.init_by_alias = true;
    m.kind = DataclassKind::dataclass(std::move(specifiers), stdlib_dataclass);
    if (pydantic) {
      m.alias_keyword = Name("validation_alias");
      m.default_can_be_positional = true;
      if (pyd) {
        m.init_defaults.init_by_name = pyd->validate_by_name.value_or(false);
        m.init_defaults.init_by_alias = pyd->validate_by_alias.value_or(true);
        m.init_defaults.alias_generator = pyd->alias_generator;
        m.init_defaults.pydantic_validation_flags =
            PydanticValidationFlags{pyd->validate_by_name, pyd->validate_by_alias, pyd->uncertain};
      }
      for (const auto &[base, bm] : bases) {
        if (!bm->dataclass_metadata) continue;
        for (const Name &n : bm->dataclass_metadata->pydantic_before_validator_fields) {
          m.pydantic_before_validator_fields.insert(n);
        }
      }
      for (const Name &n : in.pydantic_before_validator_fields) {
        m.pydantic_before_validator_fields.insert(n);
      }
    }
    return m;
  };
  std::optional<DataclassMetadata> standard;
  for (const ClassDecorator &d : in.decorators) {
    std::optional<CalleeKind> k = callee_kind(d.ty);
    const KwCall *call = d.ty.get_if<TypeKind::KwCall>();
    bool bare = is_function_kind(k, FunctionKind::Kind::Dataclass);
    bool called =
        call != nullptr && call->func_metadata.kind.kind() == FunctionKind::Kind::Dataclass;
    if (!bare && !called) continue;
    TypeMap none;
    DataclassKeywords kws = DataclassKeywords::from_type_map(called ? call->keywords : none,
                                                             DataclassTransformMetadata{}, true);
    in.has_local_dataclass_slots_request = kws.slots;
    standard = new_metadata(std::move(kws), standard_field_specifiers(), true);
  }
  if (standard && report_forbidden_dataclass_target(
                      cls.name(), in.protocol_metadata.has_value(), in.enum_metadata.has_value(),
                      in.typed_dict_metadata.has_value(), in.named_tuple_metadata.has_value(),
                      class_range, errors)) {
    in.has_local_dataclass_slots_request = false;
    return;
  }
  if (candidate) {
    in.has_local_dataclass_slots_request = candidate->kws.slots;
    if (attrs) {
      // attrs collects annotated names unless told not to; then its specifier calls.
      const bool by_annotation = candidate->kws.auto_attribs.value_or(true);
      const std::vector<Name> own = by_annotation ? own_fields : own_attrs_specifier_fields(s, cls);
      DataclassMetadata m;
      m.fields = get_attrs_fields(cls, bases, own, ctx);
      m.alias_keyword = Name("alias");
      m.init_defaults.init_by_name = false;
      m.init_defaults.init_by_alias = true;
      m.default_can_be_positional = true;
      m.kind = DataclassKind::attrs(candidate->kws.auto_attribs, candidate->hash,
                                    std::move(candidate->specifiers));
      m.kws = std::move(candidate->kws);
      in.dataclass_metadata = std::move(m);
    } else {
      in.dataclass_metadata =
          new_metadata(std::move(candidate->kws), std::move(candidate->specifiers), false);
    }
  } else if (standard) {
    in.dataclass_metadata = std::move(standard);
  } else {
    in.dataclass_metadata = std::move(inherited);
  }
  if (!in.dataclass_metadata) return;
  DataclassMetadata &md = *in.dataclass_metadata;

  set_pseudo_field_names(s, cls, own_fields, bases, pyd.has_value(), md);
  if (pydantic) return;

  check_frozen_dataclass_bases(cls, bases, md, candidate.has_value(), attrs, class_range, errors);
}

std::optional<DataclassFieldKeywords>
compute_dataclass_field_initialization(AnswersSolver &s, const py::ExprCall &call,
                                       const Type *declared, const DataclassMetadata &md,
                                       py::TextRange range, error::ErrorCollector &errors) {
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  Type callee = expr_infer(s, call.func, dropped);
  std::optional<CalleeKind> kind = callee_kind(callee);
  if (!kind) return std::nullopt;
  bool matched = false;
  for (const CalleeKind &s : md.kind.field_specifiers)
    matched = matched || specifier_matches(*kind, s);
  if (!matched) return std::nullopt;

  TypeMap kws;
  bool has_unpacked = false;
  for (const py::Keyword &k : call.arguments.keywords) {
    if (!k.arg) {
      has_unpacked = true;
      continue;
    }
    kws.insert(Name(k.arg->id.view()), expr_infer(s, k.value, dropped));
  }
  DataclassFieldKeywords out;
  std::optional<bool> init = static_truth(kws, "init");
  auto return_of = [&](const Type &t) -> Type {
    if (t.is(TypeKind::ClassDef)) {
      SolvingContextQueries ctx(s);
      return ::torvane::promote_silently(Class(t.shared_record<TypeKind::ClassDef>()), ctx);
    }
    if (const Type *inner = t.get_if<TypeKind::Type>()) return *inner;
    std::vector<Type> rets;
    toplevel_callable_signatures(
        t, [&](const Callable &c, const Arc<TParams> *) { rets.push_back(c.ret); });
    if (rets.empty()) return Type::any_implicit();
    return s.solver().unions(std::move(rets), &s.queries());
  };
  const bool attrs_call = is_attrs_specifier(*kind);
  if (attrs_call) validate_attrs_eq_order_cmp(kws, range, errors);
  if (const Type *d = kws.get("default")) {
    // attrs' `NOTHING` says there is no default.
    if (!(attrs_call && is_attrs_nothing(*d))) out.default_ty = *d;
  } else if (const Type *f = kws.get("default_factory")) {
    out.default_ty = return_of(*f);
  } else if (const Type *f2 = kws.get("factory")) {
    out.default_ty = return_of(*f2);
  } else if (md.default_can_be_positional) {
    if (const py::Expr *first = call.arguments.find_positional(0);
        first != nullptr && first->dyn<py::ExprEllipsisLiteral>() == nullptr) {
      Type d = expr_infer(s, *first, dropped);
      if (!(attrs_call && is_attrs_nothing(d))) out.default_ty = std::move(d);
    }
  }
  std::optional<bool> kw_only = static_truth(kws, "kw_only");
  Name alias_key = md.alias_keyword;
  if (const Type *v = kws.get(md.alias_keyword.view()); v == nullptr || v->is_none()) {
    alias_key = Name("alias");
  }
  if (md.alias_keyword.view() == "validation_alias") {
    const Type *v = kws.get(alias_key.view());
    if (v != nullptr && !v->is_none()) {
      out.pydantic_unknown_validation_alias = !str_literal(*v).has_value();
    } else {
      out.pydantic_unknown_validation_alias = has_unpacked;
    }
  }
  if (md.init_defaults.init_by_alias) {
    std::optional<std::string> a = kws.get_string(md.alias_keyword.view());
    if (!a) a = kws.get_string("alias");
    if (a) out.init_by_alias = Name(*a);
  }
  for (std::string_view k : {"lt", "gt", "ge", "le"}) {
    if (const Type *v = kws.get(k)) {
      (k == "lt" ? out.lt : k == "gt" ? out.gt : k == "ge" ? out.ge : out.le) = *v;
    }
  }
  out.strict = static_truth(kws, "strict");
  out.frozen = static_truth(kws, "frozen");
  if (const Type *conv = kws.get("converter")) {
    const py::Keyword *written = call.arguments.find_keyword("converter");
    out.converter_param = written != nullptr
                              ? attrs_converters_combinator_param(s, written->value, declared)
                              : std::nullopt;
    if (!out.converter_param)
      out.converter_param = get_converter_param(s, *conv, declared, range, errors);
  }
  if (attrs_call) {
    if (const py::Keyword *on_setattr = call.arguments.find_keyword("on_setattr")) {
      out.attrs_setattr_frozen = on_setattr_is_frozen(s, on_setattr->value);
    }
  }

  // What the specifier's own signature says about what the call leaves out.
  if (!init || !kw_only || (md.init_defaults.init_by_alias && !out.init_by_alias)) {
    // A class specifier is read through its constructor.
    const Type signature_source = constructor_to_callable_distributed(s, callee).value_or(callee);
    std::vector<std::pair<Callable, Arc<TParams>>> sigs;
    toplevel_callable_signatures(signature_source, [&](const Callable &c, const Arc<TParams> *tp) {
      sigs.emplace_back(c, tp != nullptr ? *tp : TParams::empty_list());
    });
    struct Settled {
      std::optional<bool> init, kw_only;
      std::optional<std::string> alias;
      bool operator==(const Settled &) const = default;
    };
    std::vector<Settled> settled;
    for (const auto &[c, tparams] : sigs) {
      Settled s{init, kw_only, std::nullopt};
      if (c.params.kind() == Params::Kind::List) {
        for (const Param &p : c.params.param_list().items()) {
          if (p.kind() != Param::Kind::Pos && p.kind() != Param::Kind::KwOnly) continue;
          if (!p.name()) continue;
          std::string_view pn = p.name()->view();
          if (pn == "init" && !s.init) s.init = default_truth(p);
          if (pn == "kw_only" && !s.kw_only) s.kw_only = default_truth(p);
          if (md.init_defaults.init_by_alias && !out.init_by_alias &&
              pn == md.alias_keyword.view() && !s.alias) {
            s.alias = str_literal(p.ty());
            if (!s.alias && p.required().default_value()) {
              s.alias = str_literal(p.required().default_value()->ty);
            }
          }
        }
      }
      settled.push_back(std::move(s));
    }
    std::optional<size_t> chosen;
    if (!settled.empty()) chosen = 0;
    const bool agree = std::all_of(settled.begin(), settled.end(),
                                   [&](const Settled &x) { return x == settled.front(); });
    if (settled.size() > 1 && !agree) {
      // Overloads that disagree: the one this call's arguments select decides.
      std::vector<CallArg> args;
      std::vector<CallKeyword> keywords;
      for (const py::Expr &a : call.arguments.args) args.push_back(CallArg::from_expr(a));
      for (const py::Keyword &k : call.arguments.keywords) {
        keywords.push_back(CallKeyword::from_keyword(k));
      }
      for (size_t i = 0; i < sigs.size(); ++i) {
        error::ErrorCollector arg_errors(s.module(), error::ErrorStyle::Delayed);
        error::ErrorCollector call_errors(s.module(), error::ErrorStyle::Delayed);
        error::ErrorCollector return_errors(s.module(), error::ErrorStyle::Delayed);
        (void)call_infer_inner(s, sigs[i].first, nullptr, sigs[i].second, std::nullopt, args,
                               keywords, call.range, arg_errors, call_errors, return_errors,
                               nullptr, std::nullopt, nullptr);
        if (arg_errors.is_empty() && call_errors.is_empty()) {
          chosen = i;
          break;
        }
      }
    }
    if (chosen) {
      const Settled &use = settled[*chosen];
      init = use.init;
      kw_only = use.kw_only;
      if (use.alias) out.init_by_alias = Name(*use.alias);
    }
  }
  out.init = init.value_or(true);
  out.kw_only = kw_only;
  out.init_by_name = !out.init_by_alias || md.init_defaults.init_by_name;
  return out;
}

std::optional<Type> get_converter_param(AnswersSolver &s, const Type &converter,
                                        const Type *declared, py::TextRange /*range*/,
                                        error::ErrorCollector & /*errors*/) {
  Type solved_converter = converter;
  if (declared != nullptr) {
    // A generic converter is first solved against the field's type.
    if (const ForallType *fa = converter.get_if<TypeKind::Forall>()) {
      if (fa->body.kind() != Forallable::Kind::TypeAlias) {
        // Fresh variables for its parameters, solved by its return type against the field's
        // type; a failed check leaves them to their defaults.
        auto [vars, inst] = s.solver().fresh_quantified(
            fa->tparams->items(), Forallable(fa->body).as_type(), s.solver().uniques());
        const Callable *sig = nullptr;
        if (const Function *f = inst.get_if<TypeKind::Function>()) {
          sig = &f->signature;
        } else if (const Callable *c = inst.get_if<TypeKind::Callable>()) {
          sig = c;
        }
        if (sig != nullptr) {
          Subset subset(s.solver(), TypeOrder(s.queries()));
          (void)subset.is_subset_eq(sig->ret, *declared);
        }
        (void)s.solver().finish_quantified(QuantifiedHandle{std::move(vars)},
                                           s.solver().settings().infer_with_first_use);
        s.solver().expand_mut(inst);
        solved_converter = std::move(inst);
      }
    }
    if (converter.is(TypeKind::ClassDef)) {
      Class c(converter.shared_record<TypeKind::ClassDef>());
      SolvingContextQueries ctx(s);
      // The class over its own parameters, which the check against the field's type solves.
      Type inst = instantiate(c, ctx);
      const ClassType *ct = inst.get_if<TypeKind::ClassType>();
      if (ct != nullptr && ct->targs().size() > 0) {
        TArgs targs = ct->targs();
        QuantifiedHandle vars = s.solver().freshen_class_targs(targs, s.solver().uniques());
        Subset subset(s.solver(), TypeOrder(s.queries()));
        const bool fits = subset.is_subset_eq(ClassType(c, targs).to_type(), *declared).is_ok();
        (void)s.solver().finish_quantified(std::move(vars),
                                           s.solver().settings().infer_with_first_use);
        if (fits) {
          Type solved = ClassType(c, targs).to_type();
          s.solver().expand_mut(solved);
          solved_converter = Type::make<TypeKind::Type>(std::move(solved));
        }
      }
    }
  }
  std::optional<Type> made = constructor_to_callable_distributed(s, solved_converter);
  const Type &callable = made ? *made : solved_converter;
  std::vector<Type> members;
  if (const Union *u = callable.get_if<TypeKind::Union>()) {
    members = u->members;
  } else {
    members.push_back(callable);
  }
  std::vector<Type> contributions;
  for (const Type &m : members) {
    std::vector<Type> kept;
    toplevel_callable_signatures(m, [&](const Callable &c, const Arc<TParams> *) {
      switch (c.params.kind()) {
      case Params::Kind::Ellipsis:
        kept.push_back(Type::any_implicit());
        return;
      case Params::Kind::List: {
        const auto &ps = c.params.param_list().items();
        if (ps.empty()) return;
        for (size_t i = 1; i < ps.size(); ++i) {
          Param::Kind k = ps[i].kind();
          if ((k == Param::Kind::PosOnly || k == Param::Kind::Pos || k == Param::Kind::KwOnly) &&
              ps[i].required().is_required()) {
            return;
          }
        }
        kept.push_back(ps[0].ty());
        return;
      }
      case Params::Kind::ParamSpec:
        // `Concatenate[X, P]` takes one argument only when X is its sole leading parameter.
        if (c.params.prefix().size() == 1) kept.push_back(c.params.prefix()[0].ty());
        return;
      default:
        return;
      }
    });
    contributions.push_back(kept.empty() ? Type::any_implicit()
                                         : s.solver().unions(std::move(kept), &s.queries()));
  }
  return s.solver().unions(std::move(contributions), &s.queries());
}

void validate_dataclass_transform_defaults(AnswersSolver &s, const py::ExprCall &call,
                                           const Name &name, py::TextRange range,
                                           error::ErrorCollector &errors) {
  const py::Keyword *d = call.arguments.find_keyword("default");
  const bool f = call.arguments.find_keyword("default_factory") != nullptr;
  const bool a = call.arguments.find_keyword("factory") != nullptr;
  const size_t positional = call.arguments.args.size();
  const bool several = (d != nullptr) + f + a >= 2;
  const bool mutable_default = d != nullptr && mutable_display(d->value);
  if (!several && !mutable_default && !(a && positional > 0)) return;
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  std::optional<CalleeKind> kind = callee_kind(expr_infer(s, call.func, dropped));
  if (kind) {
    if (is_function_kind(kind, FunctionKind::Kind::DataclassField)) return;
    if (kind->kind() == CalleeKind::Kind::Class &&
        kind->class_kind().kind() == ClassKind::Kind::DataclassField) {
      return;
    }
    if (kind->kind() == CalleeKind::Kind::Function) {
      const FunctionKind &fk = kind->function_kind();
      std::string_view m = fk.module_name().as_str();
      std::string_view n = fk.function_name().view();
      if (fk.kind() == FunctionKind::Kind::Def &&
          ((m == "pydantic.fields" && (n == "Field" || n == "PrivateAttr")) ||
           (m == "pydantic._internal._model_construction" && n == "NoInitField"))) {
        return;
      }
      if (fk.kind() == FunctionKind::Kind::SqlAlchemyMappedColumn) {
        if (mutable_default && !several) {
          errors.add(d->value.range(), ErrorKind::BadClassDefinition,
                     fmt::format("Mutable default for field `{}` is not allowed; use "
                                 "`default_factory`",
                                 name.view()));
          return;
        }
      }
      if (m == "attr" || m == "attrs") {
        if (a && (d != nullptr || (n == "attrib" && positional > 0))) {
          errors.add(range, ErrorKind::BadClassDefinition,
                     fmt::format("`{}` cannot specify both `default` and `factory`", name.view()));
        }
        return;
      }
    }
  }
  if (several) {
    errors.add(range, ErrorKind::BadClassDefinition,
               fmt::format("`{}` cannot specify more than one of `default`, `default_factory`, and "
                           "`factory`",
                           name.view()));
  }
}

ClassSynthesizedFields dataclass_synthesized_section(AnswersSolver &s, const Class &cls,
                                                     const ClassMetadata &md,
                                                     error::ErrorCollector &errors) {
  SolvingContextQueries ctx(s);
  std::vector<Name> own = own_annotated_body_fields(s, cls);
  auto declared = [&](const Name &n) { return own_field_range(s, cls, n); };
  auto unions = [&](std::vector<Type> ts) {
    return s.solver().unions(std::move(ts), &s.queries());
  };
  const DataclassMetadata &dm = *md.dataclass_metadata;
  if (dm.kind.kind() == DataclassKind::Kind::Attrs) check_attrs_default_methods(s, cls, dm, errors);
  if (!md.pydantic_model_kind || *md.pydantic_model_kind == PydanticModelKind::DataClass) {
    return dataclass_synthesized_fields(cls, dm, own, declared, unions, ctx, errors);
  }

  // A pydantic model: its `__init__` validates in lax mode unless strict.
  const KwOnlyMap kw_only = compute_kw_only_fields_by_class(cls, ctx);
  std::optional<Type> init;
  if (dm.kws.init && *md.pydantic_model_kind == PydanticModelKind::RootModel) {
    if (std::optional<std::pair<Type, bool>> root = pydantic_root_model_type(s, cls)) {
      init = pydantic_root_model_init(s, cls, root->first, root->second);
    }
  }
  if (dm.kws.init && !init) {
    ConverterMap lax;
    for (const DataclassFieldEntry &e : iter_fields(cls, dm, false, kw_only, ctx)) {
      const Type &t = e.field->ty();
      if (lax.map.get(t) == nullptr) lax.map.insert(t, expand_type_for_lax_mode(s, t));
    }
    const std::function<Type(const Type &)> widen = [&](const Type &t) {
      if (std::optional<Type> inner = extract_root_model_inner_type(s, t)) {
        return s.solver().unions({t, *inner}, &s.queries());
      }
      return t;
    };
    DataclassInitOptions options{&lax, *md.pydantic_model_kind == PydanticModelKind::BaseSettings,
                                 &widen};
    init = get_dataclass_init(cls, dm, dm.kws.strict, kw_only, declared, ctx, errors, options);
  }
  ClassSynthesizedFields out = dataclass_synthesized_fields(cls, dm, own, declared, unions, ctx,
                                                            errors, init ? &*init : nullptr);

  // `model_construct` takes the fields by name without validating them.
  const Name construct_name("model_construct");
  if (ctx.get_non_synthesized_field_from_current_class_only(cls, construct_name)) return out;
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
  std::optional<WithDefiningClass> declared_construct = get_field_from_ancestors(
      cls, mro ? mro->ancestors() : ClassMro::Ancestors(), construct_name,
      [&](const ClassType &a, const Name &n) {
        return ctx.get_non_synthesized_field_from_current_class_only(a.cls(), n);
      },
      ctx);
  if (!declared_construct) return out;
  SmallMap<Name, ClassSynthesizedField> extra;
  if (declared_construct->defining_class.has_known_class(KnownClass::PydanticMain_BaseModel)) {
    Type instance = instantiate(cls, ctx);
    const ClassType *instance_cls = instance.get_if<TypeKind::ClassType>();
    const Type self_ty =
        instance_cls != nullptr ? Type::make<TypeKind::SelfType>(*instance_cls) : instance;
    std::vector<Param> params{
        Param::pos_only(Name("cls"), Type::make<TypeKind::Type>(self_ty), Required::required()),
        Param::pos(
            Name("_fields_set"),
            s.solver().unions(
                {s.stdlib().set(s.stdlib().plain_type(Stdlib::Row::str)).to_type(), Type::none()},
                &s.queries()),
            Required::optional())};
    for (const DataclassFieldEntry &e : iter_fields(cls, dm, false, kw_only, ctx)) {
      params.push_back(
          Param::kw_only(e.name, e.field->ty(),
                         e.keywords.default_ty ? Required::optional() : Required::required()));
    }
    if (dm.kws.extra) params.push_back(Param::kwargs(std::nullopt, Type::any_implicit()));
    FuncMetadata construct_md = FuncMetadata::method(cls, construct_name);
    construct_md.flags.is_classmethod = true;
    Type construct =
        Function(Callable::list(std::move(params), self_ty), std::move(construct_md)).to_type();
    extra.insert(construct_name, ClassSynthesizedField::new_(std::move(construct)));
  } else {
    std::optional<WithDefiningClass> seen =
        get_class_member_ignoring_own_synthesized(cls, construct_name, ctx);
    if (seen && seen->value == declared_construct->value) return out;
    extra.insert(construct_name, ClassSynthesizedField::new_(declared_construct->field().ty()));
  }
  return std::move(out).combine(ClassSynthesizedFields(std::move(extra)));
}

} // namespace torvane::alt

// --- Calls of the dataclass and attrs library functions ------------------------------------

namespace torvane::alt {

namespace {

// A call of a library function that a rule of its own types: the ordinary call that the rule
// falls back to (with the caller's hint), and the argument shapes the rules read.
class SpecialCall {
public:
  SpecialCall(AnswersSolver &s, const Type &callee, std::span<const CallArg> args,
              std::span<const CallKeyword> keywords, py::TextRange callee_range,
              py::TextRange range, const Type *hint, error::ErrorCollector &errors)
      : s_(s), callee_(callee), args_(args), keywords_(keywords), callee_range_(callee_range),
        range_(range), errors_(errors) {
    if (hint != nullptr) alternatives_ = into_unions(*hint);
  }

  // The ordinary call, with the call's own arguments or with `args` in their place.
  Type ordinary() { return ordinary_with(args_); }
  Type ordinary_with(std::span<const CallArg> args) {
    std::optional<torvane::HintRef> hint;
    if (!alternatives_.empty()) hint = torvane::HintRef(alternatives_);
    return call_with_args(s_, callee_, nullptr, range_, callee_range_, args, keywords_, hint,
                          errors_);
  }
  // The type of the only argument of a call `f(x)`; none for a call of any other shape.
  std::optional<Type> single_argument() {
    if (args_.size() != 1 || args_[0].is_star() || !keywords_.empty()) return std::nullopt;
    SolvingContextQueries cx(s_);
    return args_[0].value().infer(cx, errors_);
  }
  // The type of the first argument when it is not unpacked; none otherwise.
  std::optional<Type> first_argument() {
    if (args_.empty() || args_[0].is_star()) return std::nullopt;
    SolvingContextQueries cx(s_);
    return args_[0].value().infer(cx, errors_);
  }
  const std::vector<Type> &hint_alternatives() const { return alternatives_; }

private:
  AnswersSolver &s_;
  const Type &callee_;
  std::span<const CallArg> args_;
  std::span<const CallKeyword> keywords_;
  py::TextRange callee_range_;
  py::TextRange range_;
  error::ErrorCollector &errors_;
  std::vector<Type> alternatives_;
};

} // namespace

Type call_dataclasses_replace(AnswersSolver &s, const ClassType &instance, FunctionKind::Kind mode,
                              std::span<const CallArg> rest, std::span<const CallKeyword> keywords,
                              py::TextRange callee_range, py::TextRange range,
                              error::ErrorCollector &errors) {
  const Type self = instance.to_type();
  if (mode == FunctionKind::Kind::AttrsAssoc) {
    // `assoc` takes the attributes by their own names.
    const std::shared_ptr<const ClassMetadata> md = class_metadata(s, instance.cls());
    SolvingContextQueries ctx(s);
    const KwOnlyMap kw_only = compute_kw_only_fields_by_class(instance.cls(), ctx);
    std::vector<Param> params;
    for (const DataclassFieldEntry &f :
         iter_fields(instance.cls(), *md->dataclass_metadata, false, kw_only, ctx)) {
      // A converter's input wins; a field `__init__` does not take accepts anything; a
      // descriptor takes what its `__set__` accepts.
      Type ty = Type::any_explicit();
      if (f.keywords.converter_param || f.keywords.init) {
        ty = dataclass_field_as_param(*f.field, f.name, true, true, true,
                                      f.keywords.converter_param, ctx)
                 .ty();
      }
      if (!instance.targs().empty()) instance.targs().substitution().substitute_into_mut(ty);
      params.push_back(Param::kw_only(f.name, std::move(ty), Required::optional(std::nullopt)));
    }
    const Type sig = Callable::list(std::move(params), self).to_type();
    return call_with_args(s, sig, nullptr, range, callee_range, rest, keywords, std::nullopt,
                          errors);
  }
  static const Name kReplace("__replace__");
  const Type method = type_of_attr_get(s, self, kReplace, callee_range, errors);
  return call_with_args(s, method, nullptr, range, callee_range, rest, keywords, std::nullopt,
                        errors);
}

Type call_replace_function(AnswersSolver &s, const Type &callee, FunctionKind::Kind mode,
                           std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                           py::TextRange callee_range, py::TextRange range, const Type *hint,
                           error::ErrorCollector &errors) {
  SpecialCall call(s, callee, args, keywords, callee_range, range, hint, errors);
  std::optional<Type> first_arg = call.first_argument();
  if (!first_arg) return call.ordinary();
  const bool attrs_only =
      mode == FunctionKind::Kind::AttrsEvolve || mode == FunctionKind::Kind::AttrsAssoc;
  Type first = std::move(*first_arg);
  s.solver().force_mut(first);
  std::vector<Type> members;
  for (Type &m : into_unions(std::move(first))) {
    if (std::find(members.begin(), members.end(), m) == members.end())
      members.push_back(std::move(m));
  }
  std::vector<ClassType> replaced;
  std::vector<Type> fallback;
  bool not_attrs = false;
  for (Type &m : members) {
    if (const auto *ct = m.get_if<TypeKind::ClassType>()) {
      const std::shared_ptr<const ClassMetadata> md = class_metadata(s, ct->cls());
      const bool fits =
          md->dataclass_metadata &&
          (!attrs_only || md->dataclass_metadata->kind.kind() == DataclassKind::Kind::Attrs);
      if (fits) {
        replaced.push_back(*ct);
        continue;
      }
      not_attrs = not_attrs || attrs_only;
    }
    fallback.push_back(std::move(m));
  }
  if (not_attrs) {
    errors.add(args[0].range(), ErrorKind::BadArgumentType, "First argument is not an attrs class");
  }
  std::vector<Type> results;
  const std::span<const CallArg> rest = args.subspan(1);
  for (const ClassType &ct : replaced) {
    results.push_back(
        call_dataclasses_replace(s, ct, mode, rest, keywords, callee_range, range, errors));
  }
  if (!fallback.empty()) {
    const Type joined = s.solver().unions(std::move(fallback), &s.queries());
    std::vector<CallArg> with_joined;
    with_joined.reserve(args.size());
    with_joined.push_back(CallArg::arg(CallValue::of_type(joined, args[0].range())));
    for (const CallArg &a : rest) with_joined.push_back(a);
    results.push_back(call.ordinary_with(with_joined));
  }
  return s.solver().unions(std::move(results), &s.queries());
}

Type call_attrs_fields(AnswersSolver &s, std::string_view function_name, const Type &callee,
                       std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                       py::TextRange callee_range, py::TextRange range, const Type *hint,
                       error::ErrorCollector &errors) {
  SpecialCall call(s, callee, args, keywords, callee_range, range, hint, errors);
  const std::optional<Type> arg = call.single_argument();
  if (!arg) return call.ordinary();
  std::optional<Class> cls;
  std::optional<TArgs> targs;
  if (arg->is(TypeKind::Type)) {
    if (const auto *ct = arg->wrapped().get_if<TypeKind::ClassType>()) {
      cls = ct->cls();
      targs = ct->targs();
    }
  } else if (const auto *cd = arg->get_if<TypeKind::ClassDef>()) {
    cls = Class(Arc<ClassDef>::share(cd));
  }
  if (!cls) return call.ordinary();
  const std::shared_ptr<const ClassMetadata> md = class_metadata(s, *cls);
  const bool attrs =
      md->dataclass_metadata && md->dataclass_metadata->kind.kind() == DataclassKind::Kind::Attrs;
  if (attrs) {
    if (function_name == "fields_dict") {
      if (std::optional<Type> t = attrs_fields_dict_type(s, *cls, *md->dataclass_metadata, targs)) {
        return *t;
      }
    }
    return call.ordinary();
  }
  if (md->is_protocol()) return call.ordinary();
  errors.add(range, ErrorKind::BadArgumentType,
             fmt::format("Argument to `{}()` is not an attrs class", function_name));
  return Type::any_error();
}

std::optional<Type> attrs_fields_dict_type(AnswersSolver &s, const Class &cls,
                                           const DataclassMetadata &dm,
                                           const std::optional<TArgs> &targs) {
  const Type *attribute =
      s.get_from_export(ModuleName::from_str("attr"), std::nullopt, "Attribute");
  if (attribute == nullptr || !attribute->is(TypeKind::ClassDef)) {
    attribute = s.get_from_export(ModuleName::from_str("attrs"), std::nullopt, "Attribute");
  }
  if (attribute == nullptr || !attribute->is(TypeKind::ClassDef)) return std::nullopt;
  const Class attribute_cls(attribute->shared_record<TypeKind::ClassDef>());
  SolvingContextQueries ctx(s);
  const KwOnlyMap kw_only = compute_kw_only_fields_by_class(cls, ctx);
  std::vector<DataclassFieldEntry> fields = iter_fields(cls, dm, false, kw_only, ctx);
  constexpr size_t kMaxFields = 100;
  if (fields.size() > kMaxFields) return std::nullopt;
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  std::vector<std::pair<Name, TypedDictField>> entries;
  entries.reserve(fields.size());
  for (const DataclassFieldEntry &f : fields) {
    Type ty = f.field->ty();
    if (targs && !targs->empty()) targs->substitution().substitute_into_mut(ty);
    entries.emplace_back(f.name, TypedDictField{specialize(s, attribute_cls, {std::move(ty)},
                                                           py::TextRange{}, dropped),
                                                true, std::nullopt});
  }
  return Type::make<TypeKind::TypedDict>(AnonymousTypedDictInner{std::move(entries)});
}

} // namespace torvane::alt

// --- SQLAlchemy mapped columns ------------------------------------------------------------

namespace torvane::alt {

namespace {

// `aliases` bounds the unfolding of aliases, which may name themselves.
std::optional<Type> engine_python_type(AnswersSolver &s, const Type &t, int aliases) {
  const Type *cur = &t;
  while (cur->is(TypeKind::Type)) cur = &cur->wrapped();
  if (const auto *u = cur->get_if<TypeKind::Union>()) {
    std::vector<Type> out;
    for (const Type &m : u->members) {
      std::optional<Type> r = engine_python_type(s, m, aliases);
      if (!r) return std::nullopt;
      out.push_back(std::move(*r));
    }
    return s.solver().unions(std::move(out), &s.queries());
  }
  if (const auto *cd = cur->get_if<TypeKind::ClassDef>()) {
    // The engine class itself, as in `mapped_column(String)`.
    SolvingContextQueries ctx(s);
    return engine_python_type(s, ::torvane::promote_silently(Class(Arc<ClassDef>::share(cd)), ctx),
                              aliases);
  }
  // An alias of an engine class (`IntT: TypeAlias = Integer`, `type IntT = Integer`) stands
  // for the class.
  const TypeAliasData *alias = cur->get_if<TypeKind::TypeAlias>();
  if (alias == nullptr) alias = cur->get_if<TypeKind::UntypedAlias>();
  if (alias != nullptr) {
    if (aliases == 0) return std::nullopt;
    if (!alias->is_ref()) return engine_python_type(s, alias->value().as_type(), aliases - 1);
    return engine_python_type(s, s.queries().untype_alias(*cur), aliases - 1);
  }
  const auto *ct = cur->get_if<TypeKind::ClassType>();
  if (ct == nullptr) return std::nullopt;
  if (ct->cls().has_known_class(KnownClass::SqlalchemySqlSqltypes_Enum)) return std::nullopt;
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(ct->cls());
  if (!mro) return std::nullopt;
  std::optional<Class> engine;
  if (ct->cls().has_known_class(KnownClass::SqlalchemySqlTypeApi_TypeEngine)) engine = ct->cls();
  for (const ClassType &a : mro->ancestors()) {
    if (a.cls().has_known_class(KnownClass::SqlalchemySqlSqltypes_Enum)) return std::nullopt;
    if (!engine && a.cls().has_known_class(KnownClass::SqlalchemySqlTypeApi_TypeEngine)) {
      engine = a.cls();
    }
  }
  if (!engine) return std::nullopt;
  std::optional<ClassType> viewed = s.queries().as_superclass(*ct, *engine);
  if (!viewed || viewed->targs().empty()) return std::nullopt;
  return viewed->targs().args()[0];
}

} // namespace

std::optional<Type> python_type_from_type_engine_type(AnswersSolver &s, const Type &t) {
  return engine_python_type(s, t, 8);
}

std::optional<Type> python_type_from_type_engine_arg(AnswersSolver &s, const py::Expr &arg,
                                                     const Type &arg_ty) {
  const auto *ct = arg_ty.get_if<TypeKind::ClassType>();
  const auto *call = arg.dyn<py::ExprCall>();
  if (ct != nullptr && call != nullptr &&
      ct->cls().has_known_class(KnownClass::SqlalchemySqlSqltypes_Enum)) {
    error::ErrorCollector scratch(s.module(), error::ErrorStyle::Never);
    const Type callee = expr_infer(s, call->func, scratch);
    const auto *cd = callee.get_if<TypeKind::ClassDef>();
    if (cd != nullptr && Class(Arc<ClassDef>::share(cd)) == ct->cls()) {
      // `Enum(Color)`: the column holds members of the enum class given.
      if (call->arguments.args.empty()) return python_type_from_type_engine_type(s, arg_ty);
      const Type first = expr_infer(s, call->arguments.args.front(), scratch);
      if (const auto *ecd = first.get_if<TypeKind::ClassDef>()) {
        SolvingContextQueries ctx(s);
        return ::torvane::promote_silently(Class(Arc<ClassDef>::share(ecd)), ctx);
      }
      if (first.is(TypeKind::Type)) return first.wrapped();
      return std::nullopt;
    }
  }
  return python_type_from_type_engine_type(s, arg_ty);
}

Type call_sqlalchemy_mapped_column(AnswersSolver &s, const py::ExprCall &call, const Type &callee,
                                   std::span<const CallArg> args,
                                   std::span<const CallKeyword> keywords,
                                   py::TextRange callee_range, py::TextRange range,
                                   const Type *hint, error::ErrorCollector &errors) {
  SpecialCall special(s, callee, args, keywords, callee_range, range, hint, errors);
  Type result = special.ordinary();
  for (const CallKeyword &k : keywords) {
    if (k.is_unpacked()) return result;
  }
  for (const Type &h : special.hint_alternatives()) {
    const Type *m = &h;
    while (const auto *a = m->get_if<TypeKind::Annotated>()) m = &a->ty;
    if (const auto *ct = m->get_if<TypeKind::ClassType>();
        ct != nullptr && (ct->cls().has_known_class(KnownClass::SqlalchemyOrm_Mapped) ||
                          ct->cls().has_known_class(KnownClass::SqlalchemyOrmBase_Mapped))) {
      return result;
    }
  }
  // The column type from the type engine: one of the first two positional arguments (an
  // unpacked one holds no type engine of its own, but the next one still counts), else the
  // keyword `type_`.
  error::ErrorCollector scratch(s.module(), error::ErrorStyle::Never);
  std::optional<Type> column;
  const auto &pos = call.arguments.args;
  for (size_t i = 0; i < pos.size() && i < 2 && !column; ++i) {
    if (pos[i].is<py::ExprStarred>()) continue;
    column = python_type_from_type_engine_arg(s, pos[i], expr_infer(s, pos[i], scratch));
  }
  if (!column) {
    if (const py::Keyword *k = call.arguments.find_keyword("type_")) {
      column = python_type_from_type_engine_arg(s, k->value, expr_infer(s, k->value, scratch));
    }
  }
  if (!column) return result;
  auto literal_bool_of = [&](const py::Keyword *k) -> std::optional<bool> {
    if (k == nullptr) return std::nullopt;
    if (const auto *b = k->value.dyn<py::ExprBooleanLiteral>()) return b->value;
    return std::nullopt;
  };
  bool nullable = true;
  if (const py::Keyword *n = call.arguments.find_keyword("nullable")) {
    nullable = literal_bool_of(n) != std::optional<bool>(false);
  } else if (const py::Keyword *p = call.arguments.find_keyword("primary_key")) {
    nullable = literal_bool_of(p) != std::optional<bool>(true);
  }
  Type held = nullable ? ::torvane::optional(std::move(*column)) : std::move(*column);
  if (const auto *rc = result.get_if<TypeKind::ClassType>();
      rc != nullptr &&
      rc->cls().has_known_class(KnownClass::SqlalchemyOrmProperties_MappedColumn) &&
      !rc->targs().empty()) {
    std::vector<Type> targs(rc->targs().args().begin(), rc->targs().args().end());
    targs[0] = std::move(held);
    return ClassType(rc->cls(), TArgs::make(rc->targs().tparams(), std::move(targs))).to_type();
  }
  return result;
}

} // namespace torvane::alt

namespace torvane::alt {

void check_ordered_dataclass_inheritance(AnswersSolver &s, const Class &cls,
                                         const ClassMetadata &md, const ClassBases &bases,
                                         error::ErrorCollector &errors) {
  if (!md.dataclass_metadata || md.is_new_type) return;
  SolvingContextQueries ctx(s);
  // The dataclass whose `order=True` comparison the class `c` uses for `name`; none when the
  // comparison is written by hand or comes from elsewhere.
  auto generating_dataclass = [&](const ClassType &c, const Name &name) -> std::optional<Class> {
    std::optional<WithDefiningClass> found = get_class_member_with_defining_class(c, name, ctx);
    if (!found || found->field().is_init_var()) return std::nullopt;
    const Class &d = found->defining_class.cls();
    const std::vector<Name> declared = ctx.get_class_field_names(d);
    if (std::find(declared.begin(), declared.end(), name) != declared.end()) return std::nullopt;
    std::shared_ptr<const ClassMetadata> dm = ctx.get_metadata_for_class(d);
    if (!dm || !dm->dataclass_metadata) return std::nullopt;
    const DataclassMetadata &dc = *dm->dataclass_metadata;
    if (dc.kind.kind() != DataclassKind::Kind::Dataclass || !dc.kind.is_stdlib_dataclass ||
        !dc.kws.order || dc.is_inherited) {
      return std::nullopt;
    }
    return d;
  };
  // Each comparison with its reflected partner.
  static const std::array<std::pair<Name, Name>, 4> kPairs = {
      std::pair{Name("__lt__"), Name("__gt__")}, std::pair{Name("__le__"), Name("__ge__")},
      std::pair{Name("__gt__"), Name("__lt__")}, std::pair{Name("__ge__"), Name("__le__")}};
  const Type self_ty = instantiate(cls, ctx);
  const ClassType self_cls =
      self_ty.is(TypeKind::ClassType) ? self_ty.get<TypeKind::ClassType>() : ClassType(cls);
  std::vector<const Name *> partners;
  for (const auto &[first, partner] : kPairs) {
    if (generating_dataclass(self_cls, first)) partners.push_back(&partner);
  }
  if (partners.empty()) return;
  const size_t n = std::min(bases.base_types.size(), bases.base_ranges.size());
  for (size_t i = 0; i < n; ++i) {
    const ClassType &base = bases.base_types[i];
    std::shared_ptr<const ClassMetadata> bm = ctx.get_metadata_for_class(base.cls());
    if (!bm || !bm->dataclass_metadata) continue;
    for (const Name *partner : partners) {
      std::optional<Class> x = generating_dataclass(base, *partner);
      if (!x) continue;
      errors
          .builder(bases.base_ranges[i], ErrorKind::OrderedDataclassInheritance,
                   fmt::format("Cannot safely extend dataclass `{}` with `order=True`",
                               x->name().view()))
          .with_detail(fmt::format("Comparisons between instances of `{}` and its subclasses "
                                   "raise `TypeError`. Define `__lt__`, `__le__`, `__gt__`, and "
                                   "`__ge__` on the subclass to allow them.",
                                   x->name().view()))
          .emit();
      break;
    }
  }
}

} // namespace torvane::alt
