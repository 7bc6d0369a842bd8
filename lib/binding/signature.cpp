// Type parameters and parameters of definitions.

#include "lib/binding/signature.h"

#include "lib/binding/shapes/shape_hooks.h"
#include "types/quantified.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane::binding {

// ---- Type parameters

LegacyTParamPath LegacyTParamPath::of(const LegacyTParamId &id) {
  // Only names are kept, in source order, and ranges are dropped, so the path holds nothing tied
  // to one mention: `m.sub.T` becomes base `m` with attrs `sub`, `T`.
  LegacyTParamPath p{id.base.name, {}};
  p.attrs.reserve(id.attrs.size());
  for (const IdentRef &a : id.attrs) p.attrs.push_back(a.name);
  return p;
}

// Turns a collected entry into the form ordinary name lookup returns, where an empty optional
// means the name was not found. The outer-class flag is copied for `Other` alone; a legacy
// parameter leaves it at its default.
std::optional<NameLookupResult> TParamLookupResult::as_name_lookup_result() const {
  NameLookupResult r;
  switch (kind) {
  case Kind::LegacyTParam:
    r.found = true;
    r.initialized = initialized;
    r.idx = idx;
    return r;
  case Kind::Other:
    r.found = true;
    r.initialized = initialized;
    r.idx = idx;
    r.is_outer_class_type_param = is_outer_class_type_param;
    return r;
  case Kind::NotFound:
    return std::nullopt;
  }
  return std::nullopt;
}

// Keys come out in entry order. Entries of the other kinds are skipped because their `legacy_key`
// stands for no legacy parameter.
std::vector<Idx<KeyLegacyTypeParam>> LegacyTParamCollector::lookup_keys() const {
  std::vector<Idx<KeyLegacyTypeParam>> keys;
  for (const auto &[text, r] : entries) {
    if (r.kind == TParamLookupResult::Kind::LegacyTParam) keys.push_back(r.legacy_key);
  }
  return keys;
}

// The two optional layers mean different things. An empty outer one says the collector has no
// entry for this id; a filled outer one holding an empty inner one says the id was collected and
// resolved to nothing. Callers must test the outer layer first, or the two cases merge.
std::optional<std::optional<NameLookupResult>>
try_intercept_lookup(const LegacyTParamCollector &collector, const LegacyTParamId &id) {
  const TParamLookupResult *r = collector.entries.get(LegacyTParamPathView{id});
  if (r == nullptr) return std::nullopt;
  return r->as_name_lookup_result();
}

void add_name_definitions(const SignatureContext &cx, const LegacyTParamCollector &collector) {
  // Maps a base name to the definition of its latest module-keyed mention. The key is the base
  // alone, so `m.T` and `m.U` share one chain while `n.T` starts another.
  SmallMap<NameId, Idx<Key>> seen;
  for (const auto &[t, r] : collector.entries) {
    if (r.kind != TParamLookupResult::Kind::LegacyTParam) continue;
    auto *binding =
        cx.keys.table().family<KeyLegacyTypeParam>().slots.get_mut(r.legacy_key.position());
    TORVANE_CHECK(binding != nullptr, "a possible legacy type parameter should have a binding");
    if (binding->kind == BindingLegacyTypeParam::Kind::ModuleKeyed) {
      NameId name = r.id.base.name;
      // Each mention reaches the module through the one before it, so the chain runs from
      // the last mention back to the module's binding.
      if (Idx<Key> *stored = seen.get_mut(name)) {
        // The earlier index must be read before it is overwritten, or the binding would point at
        // itself. With mentions `m.T`, `m.U`, `m.V`, the first keeps the index it had, the second
        // points at the first, and the third at the second.
        binding->idx = *stored;
        *stored = r.idx;
      } else {
        seen.insert(name, r.idx);
      }
    }
    // Runs for module-keyed and other legacy entries alike. What enters the scope is the base
    // name, so `m.T` adds `m`.
    cx.scopes.add_to_current_static(r.id.base,
                                    StaticStyle::of(StaticStyle::Kind::PossibleLegacyTParam));
  }
}

// Handles parameters from left to right. For each one, the bound and default are bound first and
// its own name is defined last, after the names before it. The result holds the parameter names,
// and is empty when the definition has no parameter list.
SmallSet<NameId> bind_type_params(const SignatureContext &cx, py::TypeParams *params,
                                  std::optional<NameId> owner) {
  auto ident = [&](const py::Identifier &id) {
    return IdentRef{cx.keys.table().names().intern(id.id), id.range};
  };
  SmallSet<NameId> names;
  if (params == nullptr) return names;
  uint32_t position = 0;
  for (py::TypeParam &tp : params->type_params) {
    TypeParameterData data;
    IdentRef id;
    switch (tp.kind()) {
    case py::TypeParamKind::ParamSpec: {
      auto &p = tp.as<py::TypeParamParamSpec>();
      id = ident(p.name);
      data.kind = QuantifiedKind::ParamSpec;
      if (p.default_value) {
        cx.bind_lazy_type(p.default_value);
        // Points into the syntax tree instead of copying, so the tree must outlive the stored data
        // and this slot must not move.
        data.default_value = &p.default_value;
      }
      break;
    }
    case py::TypeParamKind::TypeVarTuple: {
      auto &p = tp.as<py::TypeParamTypeVarTuple>();
      id = ident(p.name);
      data.kind = QuantifiedKind::TypeVarTuple;
      if (p.default_value) {
        cx.bind_lazy_type(p.default_value);
        data.default_value = &p.default_value;
      }
      break;
    }
    case py::TypeParamKind::TypeVar: {
      auto &p = tp.as<py::TypeParamTypeVar>();
      id = ident(p.name);
      data.kind = QuantifiedKind::TypeVar;
      // Set while the bound is examined and read once the default is reached, so the bound has to
      // be handled first. Flag and index bounds make the default a value; with any other bound it
      // is bound as a type.
      bool value_default = false;
      if (p.bound) {
        // A tuple after the colon lists constraints rather than giving a single bound.
        if (auto *tuple = p.bound.dyn<py::ExprTuple>()) {
          bool has_intvar = false;
          std::vector<ExprRef> constraints;
          for (py::Expr &el : tuple->elts) {
            if (cx.special_export(el) == SpecialExport::IntVar) {
              has_intvar = true;
              cx.errors.add(el.range(), ErrorKind::InvalidTypeVar,
                            "`IntVar` cannot be used as a TypeVar constraint");
              cx.bind_static_value(el);
            } else {
              cx.bind_lazy_type(el);
              constraints.push_back(&el);
            }
          }
          // One `IntVar` discards the whole list. For `T: (int, IntVar, str)` the error lands on
          // the second element, `int` and `str` are still bound as types, and the parameter ends
          // up with no constraints.
          if (!has_intvar) {
            data.constraints = std::make_pair(cx.keys.list(std::move(constraints)), tuple->range);
          }
        } else if (cx.special_export(p.bound) == SpecialExport::IntVar) {
          cx.bind_static_value(p.bound);
          // `IntVar` changes the kind of the parameter itself, so no bound is stored.
          data.kind = QuantifiedKind::IntVar;
        } else {
          // For `T: Flag[int]` the export is looked up on `Flag`, and the slice `int` is kept
          // apart as the flag's argument.
          auto *sub = p.bound.dyn<py::ExprSubscript>();
          const py::Expr &head = sub != nullptr ? sub->value : p.bound;
          const std::optional<SpecialExport> resolved = cx.special_export(head);
          // Inside the shape package's own module its class names count only while they are
          // bound to its classes.
          auto shape = [&](SpecialExport wanted) {
            return is_dimkits_class_export_with_provenance(cx.keys, cx.scopes, cx.module_name, head,
                                                           wanted, resolved);
          };
          using BK = TypeParameterBound::Kind;
          if (sub != nullptr && shape(SpecialExport::Flag)) {
            cx.bind_static_value(sub->value);
            cx.bind_lazy_type(sub->slice);
            data.bound = TypeParameterBound{BK::ShapeFlag, nullptr, &sub->slice, p.bound.range()};
            value_default = true;
          } else if (sub == nullptr && shape(SpecialExport::Flag)) {
            cx.bind_static_value(p.bound);
            data.bound = TypeParameterBound{BK::ShapeFlag, nullptr, nullptr, p.bound.range()};
            value_default = true;
          } else if (sub == nullptr && shape(SpecialExport::Index)) {
            cx.bind_static_value(p.bound);
            data.bound = TypeParameterBound{BK::ShapeIndex, nullptr, nullptr, {}};
            value_default = true;
          } else if (sub == nullptr && shape(SpecialExport::NamedInts)) {
            cx.bind_static_value(p.bound);
            data.bound = TypeParameterBound{BK::ShapeNamedInts, nullptr, nullptr, {}};
          } else {
            // Also takes subscripted index and named-ints forms, since those branches require a
            // bare name.
            cx.bind_lazy_type(p.bound);
            data.bound = TypeParameterBound{BK::Ordinary, &p.bound, nullptr, {}};
          }
        }
      }
      if (p.default_value) {
        if (value_default) {
          cx.bind_static_value(p.default_value);
        } else {
          cx.bind_lazy_type(p.default_value);
        }
        data.default_value = &p.default_value;
      }
      break;
    }
    }
    names.insert(id.name);
    // Shadowing is reported but does not stop the parameter from being defined below.
    if (cx.scopes.name_shadows_enclosing_annotation_scope(id.name)) {
      cx.errors.add(
          id.range, ErrorKind::InvalidTypeVar,
          fmt::format("Type parameter `{}` shadows a type parameter of the same name from an "
                      "enclosing scope",
                      cx.keys.table().names().text(id.name)));
    }
    cx.scopes.add_to_current_static(id, StaticStyle::of(StaticStyle::Kind::TypeParameter));
    data.name = id.name;
    // The position counts parameters of every kind: `[T, *Ts, **P]` gets 0, 1 and 2.
    data.identity = QuantifiedIdentity{cx.module_name, AnchorIndex{id.range, position},
                                       QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)};
    data.owner = owner;
    ++position;
    cx.definer.bind_definition(
        id,
        Binding::boxed(BindingKind::TypeParameter,
                       cx.keys.arena().make<TypeParameterData>(std::move(data))),
        FlowStyle::other());
  }
  return names;
}

// ---- Function parameters

void bind_function_param(const SignatureContext &cx, AnnotationTarget target, py::Parameter &param,
                         Idx<KeyUndecoratedFunction> owner_function,
                         OptIdx<KeyClass> enclosing_class, bool allow_unused,
                         OptIdx<KeyUndecoratedFunction> annotation_function, bool no_type_check) {
  IdentRef name{cx.keys.table().names().intern(param.name.id), param.name.range};
  std::string_view t = cx.keys.table().names().text(name.name);
  // The emptiness test guards `front()`, which is undefined on an empty view.
  bool may_be_unused =
      allow_unused || (!t.empty() && t.front() == '_') || t == "cls" || t == "self";
  auto *data = cx.keys.arena().make<FunctionParameterData>();
  data->name = name.name;
  data->target = target;
  bool inserted_annotation = false;
  // There are three outcomes. A written annotation is bound and linked to `annotation_function`; a
  // missing one records `owner_function` instead; under `no_type_check` a written annotation is
  // ignored and the parameter is treated as owned by the function, with no annotation index.
  if (!no_type_check) {
    if (param.annotation) {
      BindingAnnotation ann;
      ann.kind = BindingAnnotation::Kind::AnnotateExpr;
      ann.target = target;
      ann.expr = &param.annotation;
      ann.class_key = enclosing_class;
      ann.func = annotation_function;
      // Keyed by the range of the parameter's name, not of the annotation expression; the
      // unannotated branch looks up the same form of key.
      Idx<KeyAnnotation> a = cx.keys.insert(KeyAnnotation::annotation(name.range), std::move(ann));
      data->annotated = true;
      data->annotation = a;
      inserted_annotation = true;
    } else {
      data->owner_function = owner_function;
      // A lookup rather than an insert: no annotation binding is created here.
      data->annotation = cx.keys.table().family<KeyAnnotation>().index.key_to_idx(
          KeyAnnotation::annotation(name.range));
    }
  } else {
    data->owner_function = owner_function;
  }
  // The same index receives the binding and is then handed to the flow under the parameter's name,
  // so reads of the name reach this definition.
  Idx<Key> d = cx.keys.key_idx(Key::definition(name.range));
  cx.keys.insert_idx(d, Binding::boxed(BindingKind::FunctionParameter, data));
  // The scope gets an annotation only if this call inserted it. An index merely looked up for an
  // unannotated parameter is withheld, so the name does not count as annotated.
  cx.scopes.add_to_current_static(
      name,
      StaticStyle::single_def(inserted_annotation ? data->annotation : OptIdx<KeyAnnotation>()));
  cx.scopes.register_parameter(name, may_be_unused);
  cx.definer.bind_name(name.name, d, FlowStyle::other());
}

} // namespace torvane::binding
