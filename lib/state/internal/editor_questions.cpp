// The editor's questions of `AdHocQueries`: procedures that walk types, classes and TypedDict
// fields inside one throwaway solve of the asking module.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/class/typed_dict.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"
#include "lib/binding/bindings.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/editor_helpers.h"
#include "lib/state/internal/ad_hoc_solve.h"
#include "lib/state/internal/reuse.h"
#include "lib/state/load.h"
#include "lib/state/steps.h"
#include "python_parser/ast.h"
#include "types/all.h"
#include "types/shapes/dimkit_ops.h"
#include "types/type_info.h"
#include "types/type_ops.h"
#include "types/visit.h"
#include "util/log.h"

namespace torvane {

// Nullopt covers a class index beyond this module's classes, a name that the module's name table
// does not hold, a class without that field, and a field without a docstring. The index counts
// classes of the module that `bindings` describes, so one from another module could hit an
// unrelated class.
std::optional<TextRange> field_docstring(const binding::Bindings &bindings, ClassDefIndex index,
                                         const Name &name) {
  const auto &classes = bindings.metadata().classes;
  if (index.value >= classes.size()) return std::nullopt;
  std::optional<binding::NameId> id = bindings.names().find(name);
  if (!id) return std::nullopt;
  const binding::ClassFieldProperties *props = classes[index.value].get(*id);
  return props == nullptr ? std::nullopt : props->docstring_range;
}

namespace {

// ---- Callable forms

std::optional<Type> callable_from_type(alt::AnswersSolver &s, const Type &t, int depth);

// All or nothing: one member without a callable form leaves the whole list without one, as an
// empty list does. The union of a function and None therefore gives nullopt, a lone callable comes
// back as it is, and two or more are joined into a union.
std::optional<Type> callable_from_types(alt::AnswersSolver &s, const std::vector<Type> &types,
                                        int depth) {
  if (types.empty()) return std::nullopt;
  std::vector<Type> out;
  for (const Type &t : types) {
    std::optional<Type> c = callable_from_type(s, t, depth + 1);
    if (!c) return std::nullopt;
    out.push_back(std::move(*c));
  }
  if (out.size() == 1) return std::move(out[0]);
  return alt::unions_or_gradual(s, std::move(out));
}

std::optional<Type> callable_from_type(alt::AnswersSolver &s, const Type &t, int depth) {
  // Each nested step adds one to the depth, so an alias or bound that leads back to itself ends:
  // depth 20 is still handled and 21 gives nullopt.
  if (depth > 20) return std::nullopt;
  // Tested before the switch so that a type that is already callable comes back unchanged instead
  // of being unwrapped.
  if (is_toplevel_callable(t)) return t;
  switch (t.kind()) {
  case TypeKind::Union:
    return callable_from_types(s, t.get<TypeKind::Union>().members, depth);
  case TypeKind::ClassType:
    return s.queries().instance_as_dunder_call(t.get<TypeKind::ClassType>());
  case TypeKind::SelfType:
    return s.queries().instance_as_dunder_call(t.get<TypeKind::SelfType>());
  case TypeKind::Type:
    return callable_from_type(s, t.wrapped(), depth + 1);
  case TypeKind::TypeAlias: {
    // An alias not yet resolved has no callable form.
    const TypeAliasData &alias = t.get<TypeKind::TypeAlias>();
    if (alias.is_ref()) return std::nullopt;
    return callable_from_type(s, alias.value().as_type(), depth + 1);
  }
  case TypeKind::Quantified:
  case TypeKind::QuantifiedValue: {
    const Restriction &r = t.is(TypeKind::Quantified)
                               ? t.get<TypeKind::Quantified>().restriction
                               : t.get<TypeKind::QuantifiedValue>().restriction;
    // A type variable is judged by what it may stand for. With constraints every one of them needs
    // a callable form, with a bound only the bound does, and an unrestricted variable promises
    // nothing that can be called.
    switch (r.kind()) {
    case Restriction::Kind::Constraints:
      return callable_from_types(s, r.constraint_list(), depth);
    case Restriction::Kind::Bound:
      return callable_from_type(s, r.bound_type(), depth + 1);
    case Restriction::Kind::Dimkit:
      return callable_from_types(s, dimkit_upper_bound_members(r.dimkit_restriction(), s.stdlib()),
                                 depth);
    case Restriction::Kind::Unrestricted:
      return std::nullopt;
    }
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

// ---- TypedDict fields

const TypedDict &typed_dict_of(const Type &t) {
  // The caller must pass a TypedDict or a PartialTypedDict; whatever is not the first is read as
  // the second.
  return t.is(TypeKind::TypedDict) ? t.get<TypeKind::TypedDict>()
                                   : t.get<TypeKind::PartialTypedDict>();
}

// The fields of one TypedDict member, with their declared value types.
std::vector<std::pair<std::string, Type>> member_fields(alt::AnswersSolver &s, const Type &member) {
  std::vector<std::pair<std::string, Type>> out;
  const TypedDict &td = typed_dict_of(member);
  // An anonymous TypedDict carries its fields in the type itself, so they are copied from there
  // without asking the solver; the fields of any other one are looked up through the solving
  // context.
  if (td.is_anonymous()) {
    for (const auto &[name, field] : td.anonymous().fields) {
      out.emplace_back(std::string(name.view()), field.ty);
    }
    return out;
  }
  alt::SolvingContextQueries ctx(s);
  for (auto &[name, field] : torvane::typed_dict_fields(td, ctx)) {
    out.emplace_back(std::string(name.view()), std::move(field.ty));
  }
  return out;
}

// ---- Overridden methods

// The same class, an open buffer's and its file's alike (modules that import the file see
// the file's).
bool same_class(const Class &a, const Class &b) {
  // An index is only unique within a module, and two files can share a module name, so all three
  // parts have to agree. The plain path is compared rather than the module path object, which is
  // what lets a buffer match its file.
  return a.index() == b.index() && a.module_name() == b.module_name() &&
         a.module().path().as_path() == b.module().path().as_path();
}

bool in_mro(const ClassMro *mro, const Class &c) {
  // A missing MRO counts as containing nothing, so callers can pass the raw pointer of an absent
  // result.
  if (mro == nullptr) return false;
  for (const ClassType &a : mro->ancestors()) {
    if (same_class(a.cls(), c)) return true;
  }
  return false;
}

// Whether `takes` holds of the type a read of the attribute `method` of instances of `a`
// gives.
bool method_holds(alt::AnswersSolver &s, const ClassType &a, const Name &method, TextRange range,
                  const std::function<bool(const Type &)> &takes) {
  // Errors raised by the read go into this local collector, which nobody reads, so a probe for a
  // method leaves no diagnostics behind.
  error::ErrorCollector discard =
      error::ErrorCollector::local(s.module(), error::ErrorStyle::Never);
  return takes(alt::type_of_attr_get(s, a.to_type(), method, range, discard));
}

// ---- Abstract members

std::optional<std::vector<InheritedAbstractMember>>
collect_abstract_members(alt::AnswersSolver &s, const py::StmtClassDef &def) {
  // Nullopt and an empty list differ. Nullopt means that no list can be given: no key or class for
  // the statement, a protocol, or a listed name whose member is not found. An empty list means
  // that nothing inherited is left to implement.
  const binding::Bindings &bindings = s.bindings();
  const binding::KeyClass key{ShortIdentifier::from_identifier(def.name)};
  std::optional<Idx<binding::KeyClass>> idx = bindings.find_key(key);
  if (!idx) return std::nullopt;
  const std::optional<Class> cls = s.get_idx(*idx)->value;
  if (!cls) return std::nullopt;
  // A protocol declares abstract members; it does not implement them.
  if (alt::class_metadata(s, *cls)->is_protocol()) return std::nullopt;
  std::vector<InheritedAbstractMember> out;
  const AbstractClassMembers *abstract = s.get_from_module(
      cls->module_name(), cls->module().path(), binding::KeyAbstractClassCheck{cls->index()});
  // An absent check result counts as nothing left to implement, not as a failure.
  if (abstract == nullptr) return out;
  for (const Name &name : abstract->unimplemented_abstract_methods) {
    std::optional<WithDefiningClass> member = alt::get_class_member(s, *cls, name);
    if (!member) return std::nullopt;
    const Class &defining = member->defining_class.cls();
    // An abstract method that the class declares itself is left out; only those that come from
    // another class are listed.
    if (defining == *cls) continue;
    InheritedAbstractMember info{name,
                                 member->field().ty(),
                                 defining.module(),
                                 defining.index(),
                                 std::nullopt,
                                 member->field().is_class_var(),
                                 false};
    // The return type of an async method is a coroutine, so it is replaced by what awaiting gives:
    // for `async def f() -> int`, Coroutine[Any, Any, int] becomes its third argument, int. This
    // runs for each signature of the member, and `is_async` is set only when a coroutine was
    // really unwrapped, so flag and type stay in step.
    const FuncMetadata *md = toplevel_func_metadata(info.member_type);
    if (md != nullptr && md->flags.is_async) {
      transform_toplevel_callable_signatures(info.member_type, [&](Callable &c, Arc<TParams> &) {
        if (std::optional<std::array<Type, 3>> co = alt::unwrap_coroutine(s, c.ret)) {
          c.ret = (*co)[2];
          info.is_async = true;
        }
      });
    }
    // `bindings` describes the asking module alone, and the defining class's index means something
    // only in its own module. For a class from another path the docstring range therefore stays
    // unset.
    if (defining.module().path() == bindings.module().path()) {
      info.docstring_range = field_docstring(bindings, defining.index(), name);
    }
    out.push_back(std::move(info));
  }
  return out;
}

} // namespace

// The outer optional comes from the solve, the inner one says that `type` has no callable form, so
// a caller has to test both.
std::optional<std::optional<Type>> AdHocQueries::callable_form(std::string_view task,
                                                               const Type &type) {
  return ad_hoc_solve(transaction_, handle_, task,
                      [&](alt::AnswersSolver &s) { return callable_from_type(s, type, 0); });
}

std::optional<bool> AdHocQueries::has_synthesized_constructor(std::string_view task,
                                                              const Class &cls) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    std::shared_ptr<const ClassSynthesizedFields> fields =
        alt::SolvingContextQueries(s).get_synthesized_fields(cls);
    // Either method is enough: in Python a dataclass gets a generated `__init__`, a named tuple a
    // generated `__new__`. A class without synthesized fields answers false.
    return fields && (fields->get(Name("__init__")) != nullptr || fields->get(Name("__new__")));
  });
}

std::optional<bool> AdHocQueries::is_typed_dict(std::string_view task, const Class &cls) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    std::shared_ptr<const ClassMetadata> metadata =
        alt::SolvingContextQueries(s).get_metadata_for_class(cls);
    return metadata && metadata->is_typed_dict();
  });
}

std::optional<bool> AdHocQueries::is_nn_module(std::string_view task, const ClassType &cls) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    auto is_module = [](const Class &c) {
      return c.has_known_class(KnownClass::TorchNn_Module) ||
             c.has_known_class(KnownClass::TorchNnModulesModule_Module);
    };
    // The class itself is tested before its ancestors, so the base module class answers true and
    // not only its subclasses.
    if (is_module(cls.cls())) return true;
    for (const ClassType &a : alt::class_ancestors(s, cls.cls())) {
      if (is_module(a.cls())) return true;
    }
    return false;
  });
}

std::optional<ClassConstructors> AdHocQueries::constructors(std::string_view task,
                                                            const Type &callee) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    // `callee` is either a class object, promoted here to the type of its instances, or a type
    // that wraps the instance type, as `type[C]` wraps `C`. Other kinds do not belong here,
    // because they would go straight to `wrapped()`.
    Type instance =
        callee.is(TypeKind::ClassDef)
            ? s.queries().promote_silently(Class(callee.shared_record<TypeKind::ClassDef>()))
            : callee.wrapped();
    ClassConstructors out;
    const ClassType *cls = instance.get_if<TypeKind::ClassType>();
    if (cls == nullptr) cls = instance.get_if<TypeKind::SelfType>();
    // When the instance type is neither a class type nor a self type, `out` is returned with both
    // constructors unset.
    if (cls != nullptr) {
      out.init = alt::get_dunder_init_helper(s, alt::Instance::of_class_type(*cls), false);
      out.new_ = alt::get_dunder_new(s, *cls, false);
    }
    return out;
  });
}

std::optional<std::vector<alt::AttrInfo>>
AdHocQueries::class_attributes(std::string_view task, const Class &cls, const py::Name &name) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    std::vector<alt::AttrInfo> out;
    alt::completions_mro(s, cls, name, out);
    return out;
  });
}

namespace {

// The TypedDict that a `**kwargs: Unpack[TD]` parameter spreads, if `p` is one.
const TypedDict *unpacked_kwargs_typed_dict(const Param &p) {
  // Both conditions are needed: `**kwargs: int` has the right kind but no Unpack, and an Unpack
  // can also sit on another kind of parameter. An Unpack of something other than a TypedDict gives
  // null as well. The pointer leads into `p` and is valid only as long as `p` is.
  if (p.kind() != Param::Kind::Kwargs || !p.ty().is(TypeKind::Unpack)) return nullptr;
  return p.ty().wrapped().get_if<TypeKind::TypedDict>();
}

bool has_unpacked_kwargs(const Type &type) {
  bool found = false;
  toplevel_callable_signatures(type, [&](const Callable &c, const Arc<TParams> *) {
    // Parameters that are not list-like have no items to walk, so they are passed over before
    // `param_list()` is called.
    if (!c.params.is_list_like()) return;
    for (const Param &p : c.params.param_list().items()) {
      if (unpacked_kwargs_typed_dict(p) != nullptr) found = true;
    }
  });
  return found;
}

} // namespace

// Nullopt means either that there is nothing to expand or that the solve gave no answer; in both
// cases a caller has to go on with `type` itself.
std::optional<Type> AdHocQueries::expand_unpacked_kwargs(std::string_view task, const Type &type) {
  // Most hovered callables have no such parameter: no solve for them.
  if (!has_unpacked_kwargs(type)) return std::nullopt;
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    // The signatures are rewritten in place, so the work is done on a copy and the caller's type
    // stays as it was.
    Type out = type;
    transform_toplevel_callable_signatures(out, [&](Callable &c, Arc<TParams> &) {
      if (c.params.kind() != Params::Kind::List) return;
      std::vector<Param> expanded;
      for (const Param &p : c.params.param_list().items()) {
        // The fields go in as keyword-only parameters just before the `**kwargs` parameter, which
        // is kept. With `TD` holding a required `x: int` and an optional `y: str`, `(a, **kwargs:
        // Unpack[TD])` becomes `a`, then keyword-only `x` and `y`, then `**kwargs`. Keyword-only
        // parameters have to precede `**kwargs`, so the order of the two pushes matters.
        if (const TypedDict *td = unpacked_kwargs_typed_dict(p)) {
          for (const TypedDictKwParam &f : s.queries().typed_dict_kw_param_info(*td)) {
            expanded.push_back(Param::kw_only(f.name, f.ty, f.required));
          }
        }
        expanded.push_back(p);
      }
      c.params = Params::list(std::move(expanded));
    });
    return out;
  });
}

std::optional<std::vector<std::pair<std::string, Type>>>
AdHocQueries::typed_dict_fields(std::string_view task, const std::vector<Type> &members) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    std::vector<std::pair<std::string, Type>> out;
    for (const Type &member : members) {
      // Fields are appended member by member without merging, so a key declared by two members
      // appears twice, each time with its own type.
      for (auto &field : member_fields(s, member)) out.push_back(std::move(field));
    }
    return out;
  });
}

std::optional<std::vector<Type>> AdHocQueries::typed_dict_members_taking(
    std::string_view task, const std::vector<Type> &members,
    const std::vector<std::pair<std::string, std::optional<Type>>> &entries) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    // A member is kept when it declares every key in `entries` and takes each value whose type is
    // known; an entry without a type tests only its key. Keys that a member requires but `entries`
    // lacks do not count against it, so a partly written dictionary still matches.
    std::vector<Type> kept;
    for (const Type &member : members) {
      std::vector<std::pair<std::string, Type>> fields = member_fields(s, member);
      bool agrees = true;
      for (const auto &entry : entries) {
        const std::string &key = entry.first;
        const std::optional<Type> &value = entry.second;
        auto field = std::find_if(fields.begin(), fields.end(),
                                  [&](const auto &f) { return f.first == key; });
        if (field == fields.end() || (value && !alt::is_subset_eq(s, *value, field->second))) {
          agrees = false;
          break;
        }
      }
      if (agrees) kept.push_back(member);
    }
    // When no member agrees, all are returned instead of none. With members `{kind: int}` and
    // `{kind: str}`, an entry `kind` of type str keeps the second, while an entry `size` fits
    // neither and gives back both.
    return kept.empty() ? members : kept;
  });
}

std::optional<std::optional<Type>>
AdHocQueries::typed_dict_field_type(std::string_view task, const std::vector<Type> &members,
                                    const std::string &key) {
  return ad_hoc_solve(transaction_, handle_, task,
                      [&](alt::AnswersSolver &s) -> std::optional<Type> {
                        std::vector<Type> declared;
                        for (const Type &member : members) {
                          for (auto &[name, ty] : member_fields(s, member)) {
                            if (name == key) declared.push_back(std::move(ty));
                          }
                        }
                        // No declaration gives an inner nullopt, which is distinct from a solve
                        // without an answer; a single type is returned as it is, and only several
                        // are joined.
                        if (declared.empty()) return std::nullopt;
                        if (declared.size() == 1) return std::move(declared[0]);
                        return alt::unions_or_gradual(s, declared);
                      });
}

std::optional<std::vector<std::pair<std::string, std::optional<Type>>>>
AdHocQueries::key_facets(std::string_view task, Idx<binding::Key> idx,
                         const std::vector<FacetKind> &facets) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    // `idx` is a position in the asking module's own key table, so one taken from another module,
    // or from another text of this one, could name an unrelated key.
    return (*s.get_idx(idx)).key_facets_at(facets);
  });
}

std::optional<Type> AdHocQueries::union_of(std::string_view task,
                                           const std::vector<Type> &members) {
  return ad_hoc_solve(transaction_, handle_, task,
                      [&](alt::AnswersSolver &s) { return alt::unions_or_gradual(s, members); });
}

std::optional<bool>
AdHocQueries::any_ancestor_method(std::string_view task, const Class &cls, const py::Name &method,
                                  py::TextRange range,
                                  const std::function<bool(const Type &)> &takes) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    std::shared_ptr<const ClassMro> mro = alt::SolvingContextQueries(s).get_mro_for_class(cls);
    if (!mro) return false;
    for (const ClassType &a : mro->ancestors()) {
      // `object` ends every MRO and is passed over; otherwise a class with no other base would
      // still have an ancestor to ask.
      if (a.cls() == s.stdlib().object().cls()) continue;
      if (method_holds(s, a, method, range, takes)) return true;
    }
    return false;
  });
}

std::optional<bool> AdHocQueries::any_method_inherited_beside(
    std::string_view task, const Class &cls,
    const std::vector<std::pair<Class, py::TextRange>> &classes, const py::Name &method,
    const std::function<bool(const Type &)> &takes) {
  // Looks for a class that derives from `cls` and also has the method through a base unrelated to
  // `cls`. For `class X(A, B)` with `cls` being `A`, `B` is neither an ancestor nor a descendant
  // of `A`, so the method is read on `B`, at the range given with `X`.
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    alt::SolvingContextQueries ctx(s);
    std::shared_ptr<const ClassMro> own = ctx.get_mro_for_class(cls);
    for (const auto &[x, range] : classes) {
      if (same_class(x, cls)) continue;
      std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(x);
      // Only classes that derive from `cls` matter; one whose MRO is missing is passed over here
      // too, which is why `mro` can be dereferenced below.
      if (!in_mro(mro.get(), cls)) continue;
      for (const ClassType &a : mro->ancestors()) {
        // Leaves out `cls` itself, `object` and whatever `cls` already inherits: those reach the
        // method along the line of `cls`, not beside it.
        if (same_class(a.cls(), cls) || a.cls() == s.stdlib().object().cls() ||
            in_mro(own.get(), a.cls())) {
          continue;
        }
        std::shared_ptr<const ClassMro> theirs = ctx.get_mro_for_class(a.cls());
        // An ancestor that itself derives from `cls` is also on its line. In `class M(A)` and
        // `class X(M, B)`, `M` is dropped here and `B` is left to ask.
        if (in_mro(theirs.get(), cls)) continue;
        if (method_holds(s, a, method, range, takes)) return true;
      }
    }
    return false;
  });
}

// Three outcomes lie inside the outer optional of the solve: an inner nullopt when no list can be
// given, an empty list, and the members found.
std::optional<std::optional<std::vector<InheritedAbstractMember>>>
AdHocQueries::abstract_members(std::string_view task, const py::StmtClassDef &def) {
  return ad_hoc_solve(transaction_, handle_, task,
                      [&](alt::AnswersSolver &s) { return collect_abstract_members(s, def); });
}

namespace {

// ---- Attribute lists after an edit

// A class field as two texts of a module are compared for it: its class, its name, how it is
// defined and, for one assigned in a method, which method assigns it.
struct FieldShape {
  uint32_t class_index = 0;
  // Both views point into the name table of the bindings they were read from, so a shape must not
  // outlive those bindings.
  std::string_view name;
  binding::ClassFieldDefinition::Kind kind{};
  std::string_view method;
  friend bool operator==(const FieldShape &, const FieldShape &) = default;
};

std::vector<FieldShape> field_shapes(const binding::Bindings &b) {
  std::vector<FieldShape> out;
  const auto n = static_cast<uint32_t>(b.keys<binding::KeyClassField>().len());
  out.reserve(n);
  // Key indices start at 1 and the last one is `n`, hence the inclusive bound.
  for (uint32_t i = 1; i <= n; ++i) {
    const auto idx = Idx<binding::KeyClassField>::new_(i);
    const binding::KeyClassField &key = b.idx_to_key(idx);
    const binding::ClassFieldDefinition &d = b.get(idx).definition;
    FieldShape shape{key.class_index.value, b.names().text(key.name), d.kind, {}};
    // The assigning method is part of the shape, so moving an assignment of `self.x` from one
    // method to another counts as a difference. For other kinds it stays empty. Ranges are left
    // out, because an edit shifts them without changing any field.
    if (d.kind == binding::ClassFieldDefinition::Kind::DefinedInMethod)
      shape.method = b.names().text(d.method.method_name);
    out.push_back(shape);
  }
  return out;
}

bool holds(py::TextRange outer, py::TextRange inner) {
  // Both ends are inclusive, so a range holds itself.
  return outer.start <= inner.start && inner.end <= outer.end;
}

// The fields that read the edited unit other than through another field: those declared inside
// it (its own method, a class its body defines), and those its method assigns to.
std::vector<std::pair<uint32_t, Name>> fields_read_from(const binding::Bindings &b,
                                                        py::TextRange unit) {
  using Kind = binding::ClassFieldDefinition::Kind;
  const auto n = static_cast<uint32_t>(b.keys<binding::KeyClassField>().len());
  std::vector<std::pair<uint32_t, Name>> out;
  // Class and name of each method found inside the unit, matched as a pair in the second pass so
  // that a method of the same name in another class does not count.
  std::vector<std::pair<uint32_t, std::string_view>> methods;
  for (uint32_t i = 1; i <= n; ++i) {
    const auto idx = Idx<binding::KeyClassField>::new_(i);
    const binding::BindingClassField &field = b.get(idx);
    if (!holds(unit, field.range)) continue;
    const binding::KeyClassField &key = b.idx_to_key(idx);
    out.emplace_back(key.class_index.value, b.names().name(key.name));
    if (field.definition.kind == Kind::MethodLike)
      methods.emplace_back(key.class_index.value, b.names().text(key.name));
  }
  // A pass of its own, because a field may stand in the table before the method that assigns it.
  // When `__init__` is edited, the first pass notes it and this one adds each field that it
  // assigns. A field can be added by both passes; the caller that uses the names drops repeats.
  for (uint32_t i = 1; i <= n; ++i) {
    const auto idx = Idx<binding::KeyClassField>::new_(i);
    const binding::ClassFieldDefinition &d = b.get(idx).definition;
    if (d.kind != Kind::DefinedInMethod) continue;
    const binding::KeyClassField &key = b.idx_to_key(idx);
    const std::pair<uint32_t, std::string_view> by{key.class_index.value,
                                                   b.names().text(d.method.method_name)};
    if (std::find(methods.begin(), methods.end(), by) != methods.end())
      out.emplace_back(key.class_index.value, b.names().name(key.name));
  }
  return out;
}

// Whether the buffers `t` holds differ from the committed ones in one alone, whose text is
// `text`: then the last committed solve read every other module as `t` has it.
bool only_buffer_changed(const Transaction &t, std::string_view text) {
  const MemoryFilesLookup memory = t.memory_lookup();
  // Without an overlay there are no buffers that could differ.
  if (memory.overlay == nullptr) return true;
  size_t changed = 0;
  for (const auto &[path, contents] : memory.overlay->entries()) {
    const SharedContents was = memory.committed ? memory.committed->get(path) : nullptr;
    // An entry is unchanged when both sides share one contents object or hold equal contents; the
    // pointer test comes first and spares the longer comparison.
    if (contents && was && (contents == was || *contents == *was)) continue;
    // A changed entry has to exist, hold exactly `text` and be the only one. The counter goes up
    // only after the text has matched, so a second changed buffer fails even if it holds the same
    // text. No change at all returns true.
    if (!contents || contents->code() != text || ++changed > 1) return false;
  }
  return true;
}

bool same_attribute(const alt::AttrInfo &a, const alt::AttrInfo &b) {
  if (a.name != b.name || a.definition != b.definition || a.is_deprecated != b.is_deprecated)
    return false;
  if (a.ty.has_value() != b.ty.has_value()) return false;
  // The two types come from separate solves, so they are compared by kind and printed form. Two
  // absent types count as equal, while one absent and one present was ruled out above.
  return !a.ty || (a.ty->kind() == b.ty->kind() && display_string(*a.ty) == display_string(*b.ty));
}

// The type of the undecorated top-level function whose statement is `unit`, as `queries` solves
// it; none for a decorated one (its name takes the decorators' result).
std::optional<Type> top_level_function_type(AdHocQueries &queries, std::string_view task,
                                            const binding::Bindings &b, py::TextRange unit) {
  for (const py::Stmt &stmt : b.ast().body) {
    const auto *def = stmt.dyn<py::StmtFunctionDef>();
    // The name's range identifies the function, since `unit` covers the statement around it. Only
    // statements directly in the module body are searched, so a function nested in another
    // statement gives nullopt.
    if (def == nullptr || !holds(unit, def->name.range)) continue;
    if (!def->decorator_list.empty()) return std::nullopt;
    std::optional<Idx<binding::Key>> key = b.find_key(binding::Key::definition(def->name.range));
    if (!key) return std::nullopt;
    return queries.key_type(task, *key);
  }
  return std::nullopt;
}

} // namespace

// Why the earlier solve may stand in: the edit lies inside one function body, so every key
// outside it reads the body only through the fields it declares or assigns (a module-level
// name typed by a first use inside it is refused, as the engine's reuse refuses it). Those
// fields are solved again on this text; when they come out as before, nothing else the list
// shows can have changed. Classes keep their numbers (the field declarations agree one for
// one), so the receiver's class names the same class in both solves.
std::optional<AttributesAgainst>
AdHocQueries::attributes_after_edit(std::string_view task, const Type &type,
                                    const std::optional<Type> &expected) {
  // `now` holds the edited text and `before`, made below, the last committed state. The list and
  // its types come from `before`; `now` only confirms that they still hold and supplies the
  // comparison with `expected`. The refusals that need no solve come first, and each refusal
  // returns nullopt.
  Transaction &now = transaction_;
  // With solutions for this text at hand, there is no need to borrow an earlier list.
  if (now.get_solutions(handle_)) return std::nullopt;
  auto refused = [&](std::string_view why) -> std::optional<AttributesAgainst> {
    TORVANE_LOG_DEBUG("Attributes of {} listed on the edited text of {}: {}", display_string(type),
                      handle_.module(), why);
    return std::nullopt;
  };
  const ClassType *receiver = type.get_if<TypeKind::ClassType>();
  if (receiver == nullptr) receiver = type.get_if<TypeKind::SelfType>();
  if (receiver == nullptr || receiver->cls().module_name() != handle_.module()) return std::nullopt;
  std::shared_ptr<const ModuleAnswers> fresh = now.get_answers(handle_);
  if (!fresh || !fresh->bindings) return refused("no bindings");
  std::unique_ptr<Transaction> before = now.state().new_transaction(Require::OnDemand, nullptr);
  std::shared_ptr<const ModuleAnswers> earlier = before->get_answers(handle_);
  // Solutions are required as well as answers, because only a finished earlier solve is worth
  // reusing.
  if (!earlier || !earlier->bindings || !earlier->answers || !before->get_solutions(handle_))
    return refused("no earlier solve");
  const binding::Bindings &old_bindings = *earlier->bindings;
  const binding::Bindings &new_bindings = *fresh->bindings;
  if (old_bindings.module().notebook() != nullptr || new_bindings.module().notebook() != nullptr)
    return refused("a notebook");
  const std::optional<analysis::EditedUnit> unit =
      analysis::edited_unit(old_bindings.ast(), old_bindings.module().contents(),
                            new_bindings.ast(), new_bindings.module().contents());
  if (!only_buffer_changed(now, new_bindings.module().contents()))
    return refused("another buffer changed since the last solve");
  if (!unit) return refused("the edit lies outside one function body");
  // Such a name would carry the edit out of the body to other keys, which comparing fields could
  // not reveal.
  if (analysis::reads_into(old_bindings, new_bindings, unit->range))
    return refused("a module-level name takes its type from the body");
  if (old_bindings.metadata().classes.size() != new_bindings.metadata().classes.size() ||
      field_shapes(old_bindings) != field_shapes(new_bindings))
    return refused("the class fields differ");
  // Both texts agree up to the start of the unit, so only its end differs: with 5 characters
  // inserted, a unit at 100 to 180 in the old text lies at 100 to 185 in the new one.
  const py::TextRange old_unit{unit->range.start, unit->old_end};
  // The fields of the unit's class that read the unit, solved again on this text (a method's).
  std::vector<Name> redo;
  std::optional<Type> unit_instance;
  // For a method, the class is solved on the new text and the names of its fields that read the
  // unit are gathered in `redo`. They are compared later, once both solves can be asked.
  if (unit->class_name) {
    std::optional<Idx<binding::Key>> class_key =
        new_bindings.find_key(binding::Key::definition(*unit->class_name));
    if (!class_key) return refused("no class key");
    std::optional<Type> class_object = key_type(task, *class_key);
    const auto *def = class_object ? class_object->get_if<TypeKind::ClassDef>() : nullptr;
    if (def == nullptr) return refused("no class");
    const Class unit_class(class_object->shared_record<TypeKind::ClassDef>());
    unit_instance = ClassType(unit_class).to_type();
    // Both texts are searched, each with its own range of the unit, so a field that reads the body
    // in only one of them is still compared. A name found twice is kept once.
    for (const auto *fields : {&new_bindings, &old_bindings}) {
      const py::TextRange range = fields == &new_bindings ? unit->range : old_unit;
      for (auto &[class_index, name] : fields_read_from(*fields, range)) {
        if (class_index != unit_class.index().value) continue;
        if (std::find(redo.begin(), redo.end(), name) == redo.end()) redo.push_back(name);
      }
    }
  } else {
    // A top-level function's type is read by the module's other keys as a name: it must come
    // out as before (with its inferred return type), and its body may declare no class field.
    if (!fields_read_from(new_bindings, unit->range).empty() ||
        !fields_read_from(old_bindings, old_unit).empty())
      return refused("the function's body declares class fields");
    std::optional<Type> is = top_level_function_type(*this, task, new_bindings, unit->range);
    if (!is) return refused("no function type");
    // The same questions asked of the committed state. Its bindings and `old_unit` belong
    // together, as ranges of the new text would not fit the old tree.
    AdHocQueries earlier_queries(*before, handle_);
    std::optional<Type> was =
        top_level_function_type(earlier_queries, task, old_bindings, old_unit);
    if (!was || is->kind() != was->kind() || display_string(*is) != display_string(*was))
      return refused("the function's type differs");
  }
  // The unit's fields as each text gives them, read from the class the unit belongs to.
  auto unit_fields = [&](alt::AnswersSolver &s) {
    std::vector<alt::AttrInfo> out;
    // `redo` is filled only where `unit_instance` was set. For a top-level function the loop does
    // not run, the unset optional is not read, and both solves return an empty list.
    for (const Name &name : redo) {
      std::vector<alt::AttrInfo> found = alt::completions(s, *unit_instance, name, true, false);
      if (!found.empty()) out.push_back(std::move(found.front()));
    }
    return out;
  };
  std::optional<std::vector<alt::AttrInfo>> listed;
  AttributesAgainst out;
  // One solve of the earlier state yields two things: the full list, stored in `listed` from
  // inside the lambda, and the unit's fields, which are the return value. Both are tested
  // afterwards.
  std::optional<std::vector<alt::AttrInfo>> was =
      ad_hoc_solve(*before, handle_, task, [&](alt::AnswersSolver &s) {
        listed = alt::completions(s, type, std::nullopt, true, true);
        return unit_fields(s);
      });
  if (!was || !listed) return refused("no earlier list");
  std::optional<bool> same = ad_hoc_solve(now, handle_, task, [&](alt::AnswersSolver &s) {
    // The names (without types, which needs no solve of the bodies) as this text has them.
    std::vector<alt::AttrInfo> names = alt::completions(s, type, std::nullopt, false, true);
    // Sizes first, then name and definition position by position, so the order has to agree too.
    // Later, `listed` is returned in place of this list, which is why they must match one to one.
    if (names.size() != listed->size()) return false;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i].name != (*listed)[i].name || names[i].definition != (*listed)[i].definition)
        return false;
    }
    std::vector<alt::AttrInfo> is = unit_fields(s);
    if (is.size() != was->size()) return false;
    for (size_t i = 0; i < is.size(); ++i) {
      if (!same_attribute(is[i], (*was)[i])) return false;
    }
    // `incompatible` runs parallel to the list, one flag for each attribute in the same order; an
    // attribute without a type is not flagged. Without an expected type it stays empty.
    if (expected) {
      out.incompatible.reserve(listed->size());
      for (const alt::AttrInfo &info : *listed)
        out.incompatible.push_back(info.ty && !alt::is_subset_eq(s, *info.ty, *expected));
    }
    return true;
  });
  // Comparing the optional with true refuses both a false answer and a solve that gave none.
  if (same != true) return refused("the body's fields or the names differ");
  // Moved only now, because the solve above still reads `listed` through its reference.
  out.infos = std::move(*listed);
  return out;
}

} // namespace torvane
