// Special exports (which typing form or library hook an expression denotes), type parameters
// and parameters of definitions, and the decorator scans of class bodies.

#include "lib/binding/builder.h"

#include "types/quantified.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane::binding {

namespace {

struct SpecialScratch {
  SmallSet<NameId> visited_names;
  SmallSet<Idx<Key>> visited_keys;
  SmallMap<Idx<Key>, SpecialExport> cache;
};

} // namespace

// Answers one `as_special_export` call by two mutually recursive walks: `inner` goes from an
// expression to a binding, and `from_idx` follows bindings until one names an import or a special
// form. An assignment sends `from_idx` back into `inner`, so for `Opt = Optional` a read of `Opt`
// goes on to the expression `Optional`. Both walks share the visited sets, which is what ends a
// cycle that passes through the two of them.
class SpecialExportQuery {
public:
  explicit SpecialExportQuery(BindingsBuilder &b) : b_(b) {}

  // Only a plain name, or one attribute on a plain name, can give an answer; `a.b.C` has an
  // attribute as its base and yields nothing. The visited sets belong to the caller and grow
  // during the walk, so a fresh query must start with empty ones.
  std::optional<SpecialExport> inner(const py::Expr &e, SmallSet<NameId> &visited_names,
                                     SmallSet<Idx<Key>> &visited_keys) {
    if (const auto *n = e.dyn<py::ExprName>()) {
      // A read already recorded at this exact range is preferred, since it names the binding that
      // this occurrence reached. The lookup through the open scopes below is for names with no
      // recorded read.
      if (OptIdx<Key> read = b_.name_reads_.binding_idx_at(n->range)) {
        return from_idx(*read, visited_names, visited_keys);
      }
      NameId name = b_.intern(n->id);
      // `insert` is taken to return true for a name that is already in the set. Meeting the same
      // name again means its definition leads back to itself, so the walk gives up.
      if (visited_names.insert(name)) return std::nullopt;
      if (auto s = b_.scopes_as_special_export(name, std::nullopt)) return s;
      auto found = b_.scopes_.binding_idx_for_name(name);
      if (!found || !found->first) return std::nullopt;
      // Imports, functions, classes and loop recursion end here, because
      // `scopes_as_special_export` has already had its say on the name. The remaining styles may
      // stand for an alias such as `L = List`, so their binding is followed.
      switch (found->second.kind) {
      case FlowStyle::Kind::MergeableImport:
      case FlowStyle::Kind::ImportFrom:
      case FlowStyle::Kind::ImportAs:
      case FlowStyle::Kind::FunctionDef:
      case FlowStyle::Kind::ClassDef:
      case FlowStyle::Kind::LoopRecursion:
        return std::nullopt;
      case FlowStyle::Kind::Other:
      case FlowStyle::Kind::ClassField:
      case FlowStyle::Kind::PossiblyUninitialized:
      case FlowStyle::Kind::MaybeInitialized:
      case FlowStyle::Kind::Uninitialized:
        return from_idx(*found->first, visited_names, visited_keys);
      }
      return std::nullopt;
    }
    if (const auto *a = e.dyn<py::ExprAttribute>()) {
      const auto *base = a->value.dyn<py::ExprName>();
      if (base == nullptr) return std::nullopt;
      NameId attr = b_.intern(a->attr.id);
      OptIdx<Key> read = b_.name_reads_.binding_idx_at(base->range);
      // With no recorded read of the base, the open scopes are asked about the pair, for example
      // `List` on `t` for `t.List`.
      if (!read) return b_.scopes_as_special_export(attr, b_.intern(base->id));
      Idx<Key> i = *read;
      // This walk keeps no visited set, so its two counters are what ends a cycle: at most 16
      // outer steps, each with a run of at most 100 forwarding links.
      for (int step = 0; step < 16; ++step) {
        int links = 0;
        while (true) {
          const Binding *bi = b_.keys_.binding_at(i);
          if (bi == nullptr) return std::nullopt;
          if (bi->kind() == BindingKind::Forward || bi->kind() == BindingKind::PromoteForward ||
              bi->kind() == BindingKind::ForwardToFirstUse) {
            i = bi->key_idx();
          } else if (bi->kind() == BindingKind::Phi && bi->phi_join() == JoinStyleKind::NarrowOf) {
            // A phi joined as `NarrowOf` stands for its base. A phi of another join style leaves
            // the inner loop and reaches the default case, so an attribute on a base merged from
            // branches has no answer here, unlike a plain name in `from_idx`.
            i = *bi->phi_join_base();
          } else {
            break;
          }
          if (++links > 100) return std::nullopt;
        }
        // Cannot be null: the inner loop is left only after this same index gave a binding.
        const Binding *bi = b_.keys_.binding_at(i);
        switch (bi->kind()) {
        case BindingKind::Narrow:
          // `continue` inside the switch moves on the outer `for`, so the new index again has its
          // forwarding links stripped first.
          i = bi->key_idx();
          continue;
        case BindingKind::PossibleLegacyTParam: {
          // The possible type variable is a detour: its `idx` names the binding the name had
          // outside the signature, or an earlier mention of it as chained by
          // `add_name_definitions`.
          const auto *l = b_.keys_.table().family<KeyLegacyTypeParam>().slots.get(
              bi->legacy_tparam().position());
          if (l == nullptr) return std::nullopt;
          i = l->idx;
          continue;
        }
        case BindingKind::Import: {
          // `from a import b` makes `b` a usable base only when the import is resolved to a
          // module, in which case the attribute is looked up there. An ordinary imported object
          // gives no answer.
          auto m = from_import_submodule(bi->payload<ImportBindingData>());
          if (!m) return std::nullopt;
          return b_.special_export_in(*m, attr);
        }
        case BindingKind::Module: {
          const auto &mod = bi->payload<ModuleBindingData>();
          // The path parts are joined with dots to get the module's name, so the parts
          // `collections` and `abc` become `collections.abc`. After `import typing as t`, it is
          // the path that decides and not the alias `t`.
          std::string joined;
          for (NameId part : mod.path) {
            if (!joined.empty()) joined += '.';
            joined += b_.text(part);
          }
          return b_.special_export_in(ModuleName::from_str(joined), attr);
        }
        default:
          return std::nullopt;
        }
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  // Follows a binding to the export it denotes, or to nothing if the chain ends in another kind of
  // binding. Each index on the way is put in `visited_keys`, so a chain that returns to an earlier
  // index stops.
  std::optional<SpecialExport> from_idx(Idx<Key> i, SmallSet<NameId> &visited_names,
                                        SmallSet<Idx<Key>> &visited_keys) {
    // The limit counts hops within this call only. A recursive call, through a phi branch or
    // through `inner`, starts again at zero, and there the visited sets are what stops a cycle.
    for (int step = 0; step < 16; ++step) {
      if (visited_keys.insert(i)) return std::nullopt;
      const Binding *bi = b_.keys_.binding_at(i);
      if (bi == nullptr) return std::nullopt;
      switch (bi->kind()) {
      case BindingKind::Forward:
      case BindingKind::PromoteForward:
      case BindingKind::ForwardToFirstUse:
      case BindingKind::Narrow:
        i = bi->key_idx();
        continue;
      case BindingKind::Phi: {
        if (bi->phi_join() == JoinStyleKind::NarrowOf) {
          i = *bi->phi_join_base();
          continue;
        }
        // A merged name denotes an export only if every branch gives the same one. If one branch
        // has `List` from `typing` and the other has its own class, the answer is nothing; so is
        // it for a phi without branches.
        auto branches = bi->phi_branches();
        if (branches.empty()) return std::nullopt;
        std::optional<SpecialExport> common;
        for (const BranchInfo &br : branches) {
          std::optional<SpecialExport> answer;
          // Only successful answers are cached. A failure returns from the whole phi at once and
          // may be due to the visited sets of this path, so it says nothing lasting about the key.
          if (const SpecialExport *c = cache_.get(br.value_key)) {
            answer = *c;
          } else {
            // Each branch gets its own copies. With shared sets, two branches that forward to the
            // same import would fail, as the second would find the import's key already visited by
            // the first.
            SmallSet<NameId> names_copy = visited_names;
            SmallSet<Idx<Key>> keys_copy = visited_keys;
            answer = from_idx(br.value_key, names_copy, keys_copy);
            if (!answer) return std::nullopt;
            cache_.insert(br.value_key, *answer);
          }
          if (common && *common != *answer) return std::nullopt;
          common = answer;
        }
        return common;
      }
      case BindingKind::PossibleLegacyTParam: {
        const auto *l =
            b_.keys_.table().family<KeyLegacyTypeParam>().slots.get(bi->legacy_tparam().position());
        if (l == nullptr) return std::nullopt;
        i = l->idx;
        continue;
      }
      case BindingKind::AnnotatedType: {
        // Covers a name declared with a special-form annotation instead of being imported or
        // assigned, as typing stubs do. The export then comes from the spelling of the declared
        // name alone; this step checks no module.
        const auto *ann = b_.keys_.table().family<KeyAnnotation>().slots.get(
            bi->annotated_type_annotation().position());
        if (ann != nullptr && ann->kind == BindingAnnotation::Kind::SpecialForm &&
            ann->target.kind == AnnotationTarget::Kind::Assign) {
          return special_export_new(b_.text(ann->target.name));
        }
        return std::nullopt;
      }
      case BindingKind::Import: {
        const auto &imp = bi->payload<ImportBindingData>();
        // Uses the name as it is in the source module, so `from typing import List as L` still
        // leads to `List`.
        return b_.special_export_in(imp.module, imp.name);
      }
      case BindingKind::NameAssign: {
        const auto &na = bi->payload<NameAssignData>();
        // An assignment that has a receiver, or no expression, is not a plain alias and is not
        // followed.
        if (na.receiver_idx || na.expr == nullptr) return std::nullopt;
        // The visited sets are handed on as they are, not copied, so that a pair such as `a = b`
        // and `b = a` ends.
        return inner(*na.expr, visited_names, visited_keys);
      }
      default:
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<ModuleName> from_import_submodule(const ImportBindingData &imp) {
    // Without the fallback flag the import can only mean a name in the module, never a submodule.
    if (!imp.fallback) return std::nullopt;
    // An export of that name wins over a submodule. The check is skipped when the import is from
    // the module that is being bound itself.
    if (!(imp.module == b_.module_name_) &&
        b_.lookup_.export_exists(imp.module, b_.text(imp.name))) {
      return std::nullopt;
    }
    ModuleName s = imp.module.append(b_.text(imp.name));
    if (b_.lookup_.module_exists(s)) return std::nullopt;
    return s;
  }

private:
  BindingsBuilder &b_;
  SmallMap<Idx<Key>, SpecialExport> cache_;
};

std::optional<SpecialExport> BindingsBuilder::as_special_export(const py::Expr &e) {
  // A new query for each call keeps the cache from outliving the bindings it was computed from,
  // since binding goes on adding and changing them between calls.
  SpecialExportQuery q(*this);
  SmallSet<NameId> names;
  SmallSet<Idx<Key>> keys;
  return q.inner(e, names, keys);
}

LibraryContext BindingsBuilder::library_context() {
  // The callback holds `this`, so the returned context must not be used after the builder is gone.
  return LibraryContext{keys_.table().names(), errors_,
                        [this](const py::Expr &e) { return as_special_export(e); }};
}

// ---- Type parameters

std::string LegacyTParamId::tvar_name(const NameTable &names) const {
  if (attrs.empty()) return std::string(names.text(base.name));
  // Rebuilds the dotted spelling from its parts: base `a` with attributes `b` and `T` gives `b.T`
  // here and `a.b.T` in the result.
  std::string joined;
  for (const IdentRef &a : attrs) {
    if (!joined.empty()) joined += '.';
    joined += names.text(a.name);
  }
  return fmt::format("{}.{}", names.text(base.name), joined);
}

// `LegacyTParam` and `Other` both count as found. Only `Other` passes on the outer-class flag,
// while for `LegacyTParam` the flag keeps its default in the result.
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

std::vector<Idx<KeyLegacyTypeParam>> LegacyTParamCollector::lookup_keys() const {
  std::vector<Idx<KeyLegacyTypeParam>> keys;
  for (const auto &[text, r] : entries) {
    // Other kinds must be skipped: their `legacy_key` can still be the default index from the
    // header, which refers to no entry of theirs.
    if (r.kind == TParamLookupResult::Kind::LegacyTParam) keys.push_back(r.legacy_key);
  }
  return keys;
}

// The two optional levels mean different things. An empty outer one says the collector has no
// entry for the name; an empty inner one says it has an entry, and that entry is `NotFound`.
// Callers must not fold the two into one.
std::optional<std::optional<NameLookupResult>>
BindingsBuilder::try_intercept_lookup(const LegacyTParamCollector &collector,
                                      const std::string &tvar_name) {
  const TParamLookupResult *r = collector.entries.get(std::string_view(tvar_name));
  if (r == nullptr) return std::nullopt;
  return r->as_name_lookup_result();
}

void BindingsBuilder::add_name_definitions(const LegacyTParamCollector &collector) {
  // Holds, for each base name, the `idx` of its latest module-keyed mention. For `t.A`, `t.B` and
  // `t.C`, the first keeps its own `idx`, the second is pointed at the first, and the third at the
  // second.
  SmallMap<NameId, Idx<Key>> seen;
  for (const auto &[t, r] : collector.entries) {
    if (r.kind != TParamLookupResult::Kind::LegacyTParam) continue;
    auto *binding =
        keys_.table().family<KeyLegacyTypeParam>().slots.get_mut(r.legacy_key.position());
    TORVANE_CHECK(binding != nullptr, "a possible legacy type parameter should have a binding");
    if (binding->kind == BindingLegacyTypeParam::Kind::ModuleKeyed) {
      NameId name = r.id.base.name;
      // Each mention reaches the module through the one before it, so the chain runs from
      // the last mention back to the module's binding.
      if (Idx<Key> *stored = seen.get_mut(name)) {
        binding->idx = *stored;
        *stored = r.idx;
      } else {
        seen.insert(name, r.idx);
      }
    }
    // The name that enters the scope is the base, so for `t.T` it is `t` that gets defined, not
    // `T`.
    scopes_.add_to_current_static(r.id.base,
                                  StaticStyle::of(StaticStyle::Kind::PossibleLegacyTParam));
  }
}

// Walks the bound and default of each parameter, then defines its name in the current scope, so
// the scope for the parameters must already be open. The stored data keeps pointers into the
// syntax tree, which therefore has to outlive the bindings and stay in place. Null `params` gives
// an empty set.
SmallSet<NameId> BindingsBuilder::type_params_with_owner(py::TypeParams *params,
                                                         std::optional<NameId> owner) {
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
        ensure_lazy_type(p.default_value);
        data.default_value = &p.default_value;
      }
      break;
    }
    case py::TypeParamKind::TypeVarTuple: {
      auto &p = tp.as<py::TypeParamTypeVarTuple>();
      id = ident(p.name);
      data.kind = QuantifiedKind::TypeVarTuple;
      if (p.default_value) {
        ensure_lazy_type(p.default_value);
        data.default_value = &p.default_value;
      }
      break;
    }
    case py::TypeParamKind::TypeVar: {
      auto &p = tp.as<py::TypeParamTypeVar>();
      id = ident(p.name);
      data.kind = QuantifiedKind::TypeVar;
      bool value_default = false;
      if (p.bound) {
        // A tuple after the colon lists constraints instead of a bound: `T: (int, str)` stores two
        // constraints and leaves `data.bound` unset.
        if (auto *tuple = p.bound.dyn<py::ExprTuple>()) {
          bool has_intvar = false;
          std::vector<ExprRef> constraints;
          for (py::Expr &el : tuple->elts) {
            if (as_special_export(el) == SpecialExport::IntVar) {
              has_intvar = true;
              error(el.range(), ErrorKind::InvalidTypeVar,
                    "`IntVar` cannot be used as a TypeVar constraint");
              // The rejected entry is still walked, as a value, so that the names in it are bound.
              Usage u = Usage::static_type(false);
              ensure_expr(el, u);
            } else {
              ensure_lazy_type(el);
              constraints.push_back(&el);
            }
          }
          // One `IntVar` drops the whole list: for `T: (int, IntVar)`, `int` is walked but no
          // constraints are stored.
          if (!has_intvar) {
            data.constraints = std::make_pair(keys_.list(std::move(constraints)), tuple->range);
          }
        } else if (as_special_export(p.bound) == SpecialExport::IntVar) {
          Usage u = Usage::static_type(false);
          ensure_expr(p.bound, u);
          // `N: IntVar` changes the kind of the parameter and stores no bound. Its default is
          // still walked as a lazy type.
          data.kind = QuantifiedKind::IntVar;
        } else {
          auto *sub = p.bound.dyn<py::ExprSubscript>();
          // For a subscript the part before the brackets is tested, so `Flag[...]` is recognised.
          // The conditions on `sub` below let only `Flag` take an argument; a subscripted `Index`
          // or `NamedInts` is an ordinary bound.
          std::optional<SpecialExport> shape =
              sub != nullptr ? as_special_export(sub->value) : as_special_export(p.bound);
          Usage value_usage = Usage::static_type(false);
          using BK = TypeParameterBound::Kind;
          if (sub != nullptr && shape == SpecialExport::Flag) {
            ensure_expr(sub->value, value_usage);
            ensure_lazy_type(sub->slice);
            data.bound = TypeParameterBound{BK::ShapeFlag, nullptr, &sub->slice, p.bound.range()};
            // Records that a default is a value and not a type, which decides how it is walked
            // below. `Flag` and `Index` set this; `NamedInts` does not.
            value_default = true;
          } else if (sub == nullptr && shape == SpecialExport::Flag) {
            ensure_expr(p.bound, value_usage);
            data.bound = TypeParameterBound{BK::ShapeFlag, nullptr, nullptr, p.bound.range()};
            value_default = true;
          } else if (sub == nullptr && shape == SpecialExport::Index) {
            ensure_expr(p.bound, value_usage);
            data.bound = TypeParameterBound{BK::ShapeIndex, nullptr, nullptr, {}};
            value_default = true;
          } else if (sub == nullptr && shape == SpecialExport::NamedInts) {
            ensure_expr(p.bound, value_usage);
            data.bound = TypeParameterBound{BK::ShapeNamedInts, nullptr, nullptr, {}};
          } else {
            ensure_lazy_type(p.bound);
            data.bound = TypeParameterBound{BK::Ordinary, &p.bound, nullptr, {}};
          }
        }
      }
      if (p.default_value) {
        if (value_default) {
          Usage u = Usage::static_type(false);
          ensure_expr(p.default_value, u);
        } else {
          ensure_lazy_type(p.default_value);
        }
        data.default_value = &p.default_value;
      }
      break;
    }
    }
    names.insert(id.name);
    // Shadowing is reported, but the parameter is defined all the same, so later reads of it still
    // resolve.
    if (scopes_.name_shadows_enclosing_annotation_scope(id.name)) {
      error(id.range, ErrorKind::InvalidTypeVar,
            fmt::format("Type parameter `{}` shadows a type parameter of the same name from an "
                        "enclosing scope",
                        text(id.name)));
    }
    scopes_.add_to_current_static(id, StaticStyle::of(StaticStyle::Kind::TypeParameter));
    data.name = id.name;
    // The identity comes from the module, the range and the position, not the name, so a `T` in
    // one function stays distinct from a `T` in another. In `[T, *Ts, **P]` the positions are 0, 1
    // and 2.
    data.identity = QuantifiedIdentity{module_name_, AnchorIndex{id.range, position},
                                       QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)};
    data.owner = owner;
    ++position;
    // `data` is moved into the arena here, so its fields must be complete by now.
    definer_.bind_definition(id,
                             Binding::boxed(BindingKind::TypeParameter,
                                            keys_.arena().make<TypeParameterData>(std::move(data))),
                             FlowStyle::other());
  }
  return names;
}

// ---- Function parameters

void BindingsBuilder::bind_function_param(AnnotationTarget target, py::Parameter &param,
                                          Idx<KeyUndecoratedFunction> owner_function,
                                          OptIdx<KeyClass> enclosing_class, bool allow_unused,
                                          OptIdx<KeyUndecoratedFunction> annotation_function,
                                          bool no_type_check) {
  IdentRef name = ident(param.name);
  std::string_view t = text(name.name);
  // Parameters that may go unused without notice: any name starting with `_`, plus `cls` and
  // `self`, or all of them if the caller sets `allow_unused`.
  bool may_be_unused =
      allow_unused || (!t.empty() && t.front() == '_') || t == "cls" || t == "self";
  auto *data = keys_.arena().make<FunctionParameterData>();
  data->name = name.name;
  data->target = target;
  bool inserted_annotation = false;
  // Under `no_type_check` a written annotation is ignored, and the parameter is tied to its
  // function just as one without an annotation is.
  if (!no_type_check) {
    if (param.annotation) {
      BindingAnnotation ann;
      ann.kind = BindingAnnotation::Kind::AnnotateExpr;
      ann.target = target;
      ann.expr = &param.annotation;
      ann.class_key = enclosing_class;
      ann.func = annotation_function;
      Idx<KeyAnnotation> a = keys_.insert(KeyAnnotation::annotation(name.range), std::move(ann));
      data->annotated = true;
      data->annotation = a;
      inserted_annotation = true;
    } else {
      data->owner_function = owner_function;
      // Only a lookup: nothing is inserted for a parameter without an annotation, and
      // `inserted_annotation` stays false, so the static entry below gets no annotation.
      data->annotation = keys_.table().family<KeyAnnotation>().index.key_to_idx(
          KeyAnnotation::annotation(name.range));
    }
  } else {
    data->owner_function = owner_function;
  }
  // The index is taken first because both the binding and the flow entry at the end refer to it.
  Idx<Key> d = keys_.key_idx(Key::definition(name.range));
  keys_.insert_idx(d, Binding::boxed(BindingKind::FunctionParameter, data));
  scopes_.add_to_current_static(
      name,
      StaticStyle::single_def(inserted_annotation ? data->annotation : OptIdx<KeyAnnotation>()));
  // Null when the current scope is of a kind that tracks no parameters; then no usage is recorded.
  if (auto *params = current().kind.parameters()) {
    params->insert(name.name, ParameterUsage{name.range, false, may_be_unused});
  }
  definer_.bind_name(name.name, d, FlowStyle::other());
}

// ---- Decorator scans of class bodies

std::optional<std::vector<NameId>>
BindingsBuilder::extract_capture_init(std::span<const py::Stmt> body) {
  // Looks only at functions directly in the class body, and only at the first one named `forward`:
  // if its decorators give no list, the result is empty even if a later `forward` has one.
  for (const py::Stmt &s : body) {
    const auto *def = s.dyn<py::StmtFunctionDef>();
    if (def == nullptr || def->name.view() != "forward") continue;
    for (const py::Decorator &d : def->decorator_list) {
      // Plain syntax is tested before `as_special_export`, so a bare decorator or a call without
      // keywords costs no walk of bindings.
      const auto *call = d.expression.dyn<py::ExprCall>();
      if (call == nullptr || call->arguments.keywords.empty()) continue;
      if (as_special_export(call->func) != SpecialExport::UsesShapeDsl) continue;
      const py::Keyword *kw = call->arguments.find_keyword("capture_init");
      if (kw == nullptr) continue;
      const auto *l = kw->value.dyn<py::ExprList>();
      if (l == nullptr) continue;
      std::vector<NameId> names;
      for (const py::Expr &el : l->elts) {
        if (const auto *str = el.dyn<py::ExprStringLiteral>()) {
          names.push_back(intern(str->to_str()));
        } else {
          // A wrong entry is reported and left out while the others are kept: `["a", 3]` gives
          // just `a`. An empty list gives an empty vector, which is not the same as no result.
          error(el.range(), ErrorKind::InvalidArgument,
                "`capture_init` entries must be string literals");
        }
      }
      return names;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace torvane::binding
