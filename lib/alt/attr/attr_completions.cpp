// Completion lists: the attributes a type offers, each with where it is defined and, on
// request, its type. Nothing here reports: reads for types go to dropped collectors.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/library/library_hooks.h"

#include "python_model/keywords.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// Compares names only, so an entry of any definition kind blocks a later one of the same name.
bool has_entry(const std::vector<AttrInfo> &out, const Name &n) {
  return std::any_of(out.begin(), out.end(), [&](const AttrInfo &i) { return i.name == n; });
}

} // namespace

// Builds the search order for one class: the class itself, its ancestors, then `object`. For
// `class B(A)` the list is B, A, object. When `start` is `object` the list stays at one element,
// so `object` is not searched twice.
void completions_mro(AnswersSolver &s, const Class &start, const std::optional<Name> &name,
                     std::vector<AttrInfo> &out) {
  std::vector<Class> classes{start};
  for (const ClassType &a : class_ancestors(s, start)) classes.push_back(a.cls());
  const Class &object = s.stdlib().object().cls();
  if (!(start == object)) classes.push_back(object);
  completions_mro(s, classes, name, out);
}

// Walks the classes in the order given and works in two modes. Without a name it lists fields, and
// the nearest class that declares one wins. With a name it adds an entry for each class that
// declares it, overridden declarations included, which lets the definition index record them all.
void completions_mro(AnswersSolver &s, std::span<const Class> classes,
                     const std::optional<Name> &name, std::vector<AttrInfo> &out) {
  const Class &object = s.stdlib().object().cls();
  std::vector<Name> seen;
  for (size_t i = 0; i < classes.size(); ++i) {
    const Class &c = classes[i];
    // At index 0 `object` is the very class being asked about, so its members count as ordinary
    // ones. Further along the list they are fallbacks, which `completions` may drop.
    bool is_object = i > 0 && c == object;
    if (name) {
      // One field sought (every attribute reference of an indexed module asks): looked up
      // directly instead of listing the class's fields.
      if (std::optional<py::TextRange> range = class_field_decl_range(s, c, *name)) {
        AttrInfo info;
        info.name = *name;
        info.definition = AttrInfo::Definition::ClassField;
        info.defining_class = c;
        info.definition_range = *range;
        info.is_fallback = is_object;
        out.push_back(std::move(info));
      }
      continue;
    }
    for (auto &[n, range] : class_field_decl_ranges(s, c)) {
      if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
      // The name is copied into `seen` before it is moved into the entry below; the other way
      // round would remember a moved-from name and let overridden fields through.
      seen.push_back(n);
      AttrInfo info;
      info.name = std::move(n);
      info.definition = AttrInfo::Definition::ClassField;
      info.defining_class = c;
      info.definition_range = range;
      info.is_fallback = is_object;
      out.push_back(std::move(info));
    }
  }
}

// Appends what one receiver offers and never clears `out`, so that several receivers can share it.
// Kinds that walk more than one class list can yield the same name twice, because the `seen` list
// of `completions_mro` lives for a single call.
void completions_inner1(AnswersSolver &s, const AttributeBase1 &base,
                        const std::optional<Name> &name, std::vector<AttrInfo> &out) {
  using Kind = AttributeBase1::Kind;
  const Stdlib &sl = s.stdlib();
  switch (base.kind) {
  case Kind::ClassInstance:
  case Kind::SelfType:
  case Kind::Quantified:
    // A `Self` or a type variable's bound offers what an instance of its class type does.
    completions_mro(s, base.cls->cls(), name, out);
    // Runs after the class walk, so the library's entries follow the declared fields.
    library_instance_completions(s, *base.cls, name, out);
    return;
  case Kind::EnumLiteral:
    completions_mro(s, base.enum_member->cls.cls(), name, out);
    return;
  case Kind::LiteralString:
    completions_mro(s, sl.str().cls(), name, out);
    return;
  case Kind::QuantifiedValue:
    // The receiver is the type variable object itself, not a value of its type, so the members
    // come from the class that implements that sort of variable.
    completions_mro(s,
                    base.q->kind == QuantifiedKind::ParamSpec      ? sl.param_spec().cls()
                    : base.q->kind == QuantifiedKind::TypeVarTuple ? sl.type_var_tuple().cls()
                                                                   : sl.type_var().cls(),
                    name, out);
    return;
  case Kind::TypedDict:
    completions_mro(s, sl.typed_dict_fallback().cls(), name, out);
    return;
  case Kind::TypeAny:
  case Kind::TypeNever:
    completions_mro(s, sl.builtins_type().cls(), name, out);
    return;
  case Kind::WrappedFunction:
    completions_mro(s, base.cls->cls(), name, out);
    // The entry carries no definition kind, class or range, so it shows up in a completion list
    // but adds nothing to the definition index.
    if (!name || *name == "__wrapped__") {
      AttrInfo info;
      info.name = Name("__wrapped__");
      out.push_back(std::move(info));
    }
    return;
  case Kind::ClassObject: {
    const Class &cls = base.class_base->class_object().cls();
    completions_mro(s, cls, name, out);
    // The metaclass is searched only for a single sought name; a plain listing of a class leaves
    // its members out. The entries appended from `before` on are marked as fallbacks, so they
    // survive only when the caller keeps those.
    if (name) {
      size_t before = out.size();
      completions_mro(s, class_metaclass(s, cls).cls(), name, out);
      for (size_t i = before; i < out.size(); ++i) out[i].is_fallback = true;
    }
    return;
  }
  case Kind::SpecializedClassObject:
    // The alias comes first, then the class it was made from, in line with the lookup, where the
    // alias answers if both have the name.
    completions_mro(s, sl.generic_alias().cls(), name, out);
    completions_mro(s, base.class_base->class_object().cls(), name, out);
    return;
  case Kind::SuperInstance: {
    // What the `super()` lookup searches: the object's ancestors from the start class on.
    const Class &object = sl.object().cls();
    // The object's own class is not put on the list, since `super()` starts above it. With
    // ancestors B and C the candidates are B, C, object, and a start class of C leaves C and
    // object.
    std::vector<Class> candidates;
    for (const ClassType &a : class_ancestors(s, base.rare().super_obj->cls().cls()))
      candidates.push_back(a.cls());
    candidates.push_back(object);
    const Class &start = base.cls->cls();
    auto at = std::find(candidates.begin(), candidates.end(), start);
    if (at == candidates.end()) return;
    // The span points into `candidates`, which must stay alive and unchanged until the walk is
    // done. If the start class is `object`, the span has one element and its members are not
    // marked as fallbacks.
    std::span<const Class> covered(&*at, static_cast<size_t>(candidates.end() - at));
    completions_mro(s, covered, name, out);
    return;
  }
  case Kind::Module: {
    ModuleName m = ModuleName::from_string(base.module->display());
    const binding::LookupExport *lx = s.exports();
    // An export's flags, as the export table tells them.
    auto export_entry = [&](Name n) {
      AttrInfo info;
      info.definition = AttrInfo::Definition::ModuleExport;
      info.module = m;
      // Without an export table both flags keep their defaults, and the entry still names its
      // module.
      if (lx != nullptr) {
        info.is_deprecated = lx->get_deprecated(m, n.view()).has_value();
        info.is_reexport = lx->reexport_source(m, n.view()).has_value();
      }
      info.name = std::move(n);
      return info;
    };
    if (!name) {
      if (lx != nullptr) {
        // A module that cannot be found offers nothing.
        std::shared_ptr<const binding::NameSet> every = lx->get_every_export_untracked(m);
        if (every == nullptr) return;
        for (const Name &n : *every) out.push_back(export_entry(n));
        return;
      }
      // No list at all means the module could not be read; an empty list is a readable module
      // without names. Either way nothing is added.
      std::optional<std::vector<Name>> every = module_export_names(s, m);
      if (!every) return;
      for (Name &n : *every) out.push_back(export_entry(std::move(n)));
      return;
    }
    ModuleName sub = m.append(name->view());
    ModuleType pushed = base.module->push_part(*name);
    bool exported = false;
    bool reexports_sub = false;
    if (lx != nullptr) {
      // The left side is an optional, so a name that is not re-exported compares unequal and
      // leaves the flag false.
      reexports_sub = lx->reexport_source(m, name->view()) == sub;
      exported = lx->export_exists(m, name->view());
    } else if (module_answers_exist(s, m)) {
      const Type *t = s.get_from_export(m, std::nullopt, name->view());
      exported = t != nullptr;
      // Without an export table a re-export of the submodule is recognised by its type: a module
      // whose dotted name equals the pushed one.
      reexports_sub = t != nullptr && t->is(TypeKind::Module) &&
                      t->get<TypeKind::Module>().display() == pushed.display();
    }
    // If the package exports an unrelated object under the submodule's name, both entries are
    // added, the submodule first. If the export is that same submodule, the export entry alone
    // stands for it.
    if (pushed.is_submodules_imported_directly() && !reexports_sub) {
      AttrInfo info;
      info.name = *name;
      info.definition = AttrInfo::Definition::Submodule;
      info.module = sub;
      out.push_back(std::move(info));
    }
    if (exported) out.push_back(export_entry(*name));
    return;
  }
  case Kind::BoundMethod: {
    // A method object has the members of its own class and those of the function it wraps. Both
    // are listed, while the lookup turns to the function only when the method class lacks the
    // name.
    completions_mro(s, sl.method_type().cls(), name, out);
    AttributeBase fb;
    as_attribute_base1(s, *base.ty, fb);
    for (const AttributeBase1 &b : fb) completions_inner1(s, b, name, out);
    return;
  }
  case Kind::Intersect:
    for (const AttributeBase1 &m : base.rare().members) completions_inner1(s, m, name, out);
    return;
  case Kind::ProtocolCheck:
    completions_inner1(s, *base.rare().inner, name, out);
    return;
  case Kind::Any:
  case Kind::Never:
  case Kind::Property:
    return;
  }
}

// Gathers entries from each receiver of the type, drops fallbacks if asked, fills in types, then
// adds `__getattr__` literals and library names. The later steps check for existing names, so the
// order decides which source describes a shared name.
std::vector<AttrInfo> completions(AnswersSolver &s, const Type &ty, const std::optional<Name> &name,
                                  bool include_types, bool keep_fallback) {
  std::vector<AttrInfo> out;
  TypeMap added = library_added_attributes(ty);
  AttributeBase bases;
  as_attribute_base1(s, ty, bases);
  for (const AttributeBase1 &b : bases) completions_inner1(s, b, name, out);
  // Done before the types are read, so no lookup is spent on dropped entries. It also frees their
  // names for the literal and library entries added further down.
  if (!keep_fallback) std::erase_if(out, [](const AttrInfo &i) { return i.is_fallback; });
  error::ErrorCollector discard(s.module(), error::ErrorStyle::Never);
  if (include_types) {
    for (AttrInfo &info : out) {
      // Looks the name up on all receivers again, because an entry describes one declaration while
      // the type must cover the whole receiver. For `A | B` with `x: int` and `x: str`, the entry
      // for `x` gets `int | str`.
      LookupResult r = lookup_attr_static(s, bases, info.name);
      std::vector<Type> types;
      for (const FoundAttribute &f : r.found) {
        GetAccess g =
            resolve_get_access(s, f.attr, info.name, py::TextRange{0, 0}, discard, nullptr);
        if (g.ty) types.push_back(std::move(*g.ty));
        const Type *t = f.attr.kind == Attribute::Kind::Simple ? &f.attr.ty
                        : f.attr.class_attr                    ? &f.attr.class_attr->ty
                                                               : nullptr;
        // Deprecation found through a function's type is known only when types are requested; for
        // module exports the export table may already have set the flag.
        if (t != nullptr && function_deprecation(*t) != nullptr) info.is_deprecated = true;
      }
      if (!types.empty()) info.ty = s.solver().unions(std::move(types), &s.queries());
    }
  }
  if (!name) {
    // Names a `__getattr__` accepts as string literals.
    for (const Type &member : into_unions(ty)) {
      // With `__getattr__` fallback switched off, the method must really be defined and cannot be
      // supplied by another `__getattr__`.
      std::optional<Type> getattr =
          type_of_magic_dunder_attr(s, member, Name("__getattr__"), py::TextRange{0, 0}, discard,
                                    nullptr, "completion_getattr", /*allow_getattr=*/false);
      if (!getattr) continue;
      bool bound = getattr->is(TypeKind::BoundMethod);
      toplevel_callable_signatures(*getattr, [&](const Callable &sig, const Arc<TParams> *) {
        if (sig.params.kind() != Params::Kind::List) return;
        const auto &ps = sig.params.param_list().items();
        // A bound method's signature still lists the receiver first, so the name parameter is at
        // index 1; otherwise it is at index 0.
        size_t i = bound ? 1 : 0;
        if (ps.size() <= i) return;
        const Param &p = ps[i];
        if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos) return;
        for (const Type &lit : into_unions(p.ty())) {
          if (!lit.is(TypeKind::Literal) || !lit.get<TypeKind::Literal>().value.is_str()) continue;
          std::string text(lit.get<TypeKind::Literal>().value.as_str());
          // The name must be writable after a dot: `Literal["size", "my-key", "class"]` offers
          // only `size`.
          if (!is_valid_identifier(text) || is_reserved_keyword(text)) continue;
          Name n(text);
          if (has_entry(out, n)) {
            // Only entries without a definition are widened, so a declared field keeps its own
            // type. Two overloads that accept `"a"` and return `int` and `str` give `a` the type
            // `int | str`.
            for (AttrInfo &info : out)
              if (info.name == n && info.definition == AttrInfo::Definition::NoDefinition &&
                  include_types)
                info.ty = info.ty ? s.solver().unions({*info.ty, sig.ret}, &s.queries()) : sig.ret;
            continue;
          }
          AttrInfo info;
          info.name = std::move(n);
          if (include_types) info.ty = sig.ret;
          out.push_back(std::move(info));
        }
      });
    }
  }
  // The names libraries add, after everything the type itself offers.
  for (const auto &entry : added) {
    if ((name && !(entry.key == *name)) || has_entry(out, entry.key)) continue;
    AttrInfo info;
    info.name = entry.key;
    if (include_types) info.ty = entry.value;
    out.push_back(std::move(info));
  }
  return out;
}

// --- The definition index -------------------------------------------------------------------

void record_attribute_definition_index(AnswersSolver &s, const Type &base, const Name &attr,
                                       py::TextRange range, bool by_construction) {
  // Most modules keep no index: leave before anything is built for the lookup.
  if (!s.answers().has_index()) return;
  // References inside types read from docstrings point into the docstring, not at code.
  alt::record_attribute_definition_index(
      s.answers(), s.bindings().docstring_annotation_ranges(), attr, range, by_construction, [&] {
        std::vector<AttrDefinition> out;
        // Called without types and without fallbacks, so a name found only on `object` or a
        // metaclass yields no definition here, unless that class is itself the base.
        for (AttrInfo &info : completions(s, base, attr, false, false)) {
          switch (info.definition) {
          case AttrInfo::Definition::ClassField:
            // Both the class and the range are needed to point at a declaration; an entry that
            // lacks either is skipped.
            if (info.defining_class && info.definition_range) {
              out.push_back(AttrDefinition::class_def(info.defining_class->module().path(),
                                                      *info.definition_range));
            }
            break;
          case AttrInfo::Definition::ModuleExport:
            if (info.module) out.push_back(AttrDefinition::module_def(*info.module));
            break;
          case AttrInfo::Definition::Submodule:
            if (info.module)
              out.push_back(AttrDefinition::dotted(std::string(info.module->as_str())));
            break;
          case AttrInfo::Definition::NoDefinition:
            break;
          }
        }
        return out;
      });
}

void record_constructor_definition_index(AnswersSolver &s, const ClassType &cls,
                                         py::TextRange callee_range) {
  // The cheap refusals first: most modules keep no index.
  if (!s.answers().has_index()) return;
  static const Name kCall("__call__");
  static const Name kNew("__new__");
  static const Name kInit("__init__");
  const std::shared_ptr<const ClassMetadata> md = class_metadata(s, cls.cls());
  // Recorded against the metaclass's own type, since that is where this `__call__` is defined. For
  // classes other than enums the constructor methods below are recorded as well, so one call can
  // lead to three definitions.
  if (const ClassType *meta = md->metaclass_type();
      meta != nullptr && get_metaclass_dunder_call(s, cls)) {
    record_attribute_definition_index(s, meta->to_type(), kCall, callee_range, true);
    // An enum's metaclass call makes the member; nothing else runs.
    if (md->is_enum()) return;
  }
  // Must be settled before `__init__` is looked up, because the result is passed on to that
  // lookup.
  const bool has_new = get_dunder_new(s, cls, false).has_value();
  if (has_new) record_attribute_definition_index(s, cls.to_type(), kNew, callee_range, true);
  if (get_dunder_init_helper(s, Instance::of_class_type(cls), !has_new)) {
    record_attribute_definition_index(s, cls.to_type(), kInit, callee_range, true);
  }
}

} // namespace torvane::alt
