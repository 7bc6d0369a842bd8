/*
 * Turns the evaluated items of a class's base list into two results: a metadata record and the
 * list of class bases. parse_base_class classifies a type, and assemble_class_metadata takes such
 * results, reports the bad ones and folds what the remaining bases carry into the record.
 * class_bases_from_candidates works from the types themselves and keeps type arguments, which the
 * record's plain class list drops. Both passes ask the solver context about base classes and skip
 * or replace a null answer. Errors go to the collector and do not stop the work, so a class with
 * bad bases still gets a result.
 */
#include "lib/alt/class/class_metadata_assembly.h"

#include "lib/alt/class/enums.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/class/queries.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/simplify.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane {

// Each factory fills just the fields its kind uses and leaves the rest at their defaults. Check
// kind() before reading: cls() dereferences an optional that is set here and in no other factory.
BaseClassParseResult BaseClassParseResult::parsed_class(Class cls,
                                                        std::shared_ptr<const ClassMetadata> md,
                                                        TextRange range, bool with_any) {
  BaseClassParseResult r(Kind::ParsedClass);
  r.cls_ = std::move(cls);
  r.metadata_ = std::move(md);
  r.range_ = range;
  r.with_any_ = with_any;
  return r;
}

BaseClassParseResult BaseClassParseResult::invalid_expression(std::string text, TextRange range,
                                                              bool reported) {
  BaseClassParseResult r(Kind::InvalidExpression);
  r.text_ = std::move(text);
  r.range_ = range;
  r.reported_ = reported;
  return r;
}

BaseClassParseResult BaseClassParseResult::invalid_type(Type ty, TextRange range) {
  BaseClassParseResult r(Kind::InvalidType);
  r.ty_ = std::move(ty);
  r.range_ = range;
  return r;
}

// Carries no range because the base checks report nothing for this kind; it only turns on
// has_base_any.
BaseClassParseResult BaseClassParseResult::any_base() {
  return BaseClassParseResult(Kind::AnyBase);
}

BaseClassParseResult BaseClassParseResult::unknown_base(TextRange range) {
  BaseClassParseResult r(Kind::UnknownBase);
  r.range_ = range;
  return r;
}

BaseClassParseResult BaseClassParseResult::new_type_form(TextRange range) {
  BaseClassParseResult r(Kind::NewTypeForm);
  r.range_ = range;
  return r;
}

// Unlike any_base(), this leaves has_base_any alone: the item adds neither a base, an error nor an
// Any mark.
BaseClassParseResult BaseClassParseResult::skipped_form() {
  return BaseClassParseResult(Kind::SkippedForm);
}

namespace {

// The metadata pointer may be null; BaseClassParseResult::metadata() then falls back to
// recursive_class_metadata(), so callers can read it without a check.
BaseClassParseResult parsed_of(const Class &cls, TextRange range, bool with_any,
                               SolverQueries &ctx) {
  return BaseClassParseResult::parsed_class(cls, ctx.get_metadata_for_class(cls), range, with_any);
}

void report_base(error::ErrorCollector &errors, TextRange range, ErrorKind kind, std::string msg) {
  errors.builder(range, kind, std::move(msg)).emit();
}

// Looks at the type itself, then at its children by recursion, so a variable nested in an argument
// is found too. The flag is tested first in the callback so that no further subtree is searched
// after a hit.
bool contains_legacy_type_var(const Type &t) {
  if (t.is(TypeKind::TypeVar) || t.is(TypeKind::ParamSpec) || t.is(TypeKind::TypeVarTuple))
    return true;
  bool found = false;
  recurse(t, [&](const Type &child) { found = found || contains_legacy_type_var(child); });
  return found;
}

// The plain `tuple` class type of a tuple, its element types joined.
ClassType erase_tuple_type(const Tuple &t, const Stdlib &stdlib) {
  std::vector<Type> elts;
  switch (t.kind()) {
  case Tuple::Kind::Concrete:
    elts.assign(t.elements().begin(), t.elements().end());
    break;
  case Tuple::Kind::Unbounded:
    elts.push_back(t.element());
    break;
  case Tuple::Kind::Unpacked:
    elts.assign(t.prefix().begin(), t.prefix().end());
    // The middle adds its element type only when it is an unbounded tuple; anything else widens to
    // object. So tuple[int, *tuple[str, ...], bytes] gives the union of int, str and bytes.
    if (const Tuple *m = t.middle().get_if<TypeKind::Tuple>(); m != nullptr && m->is_unbounded())
      elts.push_back(m->element());
    else
      elts.push_back(stdlib.plain_type(Stdlib::Row::object));
    elts.insert(elts.end(), t.suffix().begin(), t.suffix().end());
    break;
  }
  return stdlib.tuple(unions(std::move(elts), TypeHeap()));
}

// A type with no callee kind, or whose callee is not a function, gives false rather than an error,
// so arbitrary decorators can be tested.
bool has_callee_kind(const Type &t, FunctionKind::Kind k) {
  std::optional<CalleeKind> ck = callee_kind(t);
  return ck && ck->kind() == CalleeKind::Kind::Function && ck->function_kind().kind() == k;
}

} // namespace

// The order of cases matters little for plain classes, tuples and type[Any], which are accepted in
// both modes. None is accepted only for a NewType, while TypedDicts, unions and Any are accepted
// only for a class statement. Whatever falls through becomes InvalidType with the whole type
// attached.
BaseClassParseResult parse_base_class(const Type &ty, TextRange range, bool is_new_type,
                                      SolverQueries &ctx) {
  const Stdlib &stdlib = ctx.stdlib();
  if (const ClassType *ct = ty.get_if<TypeKind::ClassType>())
    return parsed_of(ct->cls(), range, false, ctx);
  if (ty.is(TypeKind::Tuple))
    return parsed_of(stdlib.generic_class(Stdlib::Row::tuple), range, false, ctx);
  if (const Type *inner = ty.get_if<TypeKind::Type>(); inner != nullptr && inner->is_any())
    return parsed_of(stdlib.builtins_type().cls(), range, false, ctx);
  if (ty.is_none() && is_new_type) return parsed_of(stdlib.none_type().cls(), range, false, ctx);
  if (!is_new_type) {
    if (const TypedDict *td = ty.get_if<TypeKind::TypedDict>();
        td != nullptr && !td->is_anonymous())
      return parsed_of(td->cls(), range, false, ctx);
    // A union is usable when it holds at most one class besides Any. `Any | A` gives A with
    // with_any set, and a union of nothing but Any gives any_base.
    if (const Union *u = ty.get_if<TypeKind::Union>()) {
      bool with_any = false;
      std::optional<Class> candidate;
      for (const Type &m : u->members) {
        if (m.is_any()) {
          with_any = true;
          continue;
        }
        // A second non-Any member makes the whole union invalid, whereas a lone non-class member
        // is reported by itself, so the message names the part at fault.
        if (candidate) return BaseClassParseResult::invalid_type(ty, range);
        const ClassType *mc = m.get_if<TypeKind::ClassType>();
        if (mc == nullptr) return BaseClassParseResult::invalid_type(m, range);
        candidate = mc->cls();
      }
      if (!candidate) return BaseClassParseResult::any_base();
      return parsed_of(*candidate, range, with_any, ctx);
    }
    if (ty.is_any())
      return ty.any_style() == AnyStyle::Implicit ? BaseClassParseResult::unknown_base(range)
                                                  : BaseClassParseResult::any_base();
  }
  return BaseClassParseResult::invalid_type(ty, range);
}

// The search starts with the metaclass itself, so passing ABCMeta directly gives true.
bool metaclass_extends_abcmeta(const ClassType &metaclass, SolverQueries &ctx) {
  // Depth first through the metadata's bases, each class once.
  std::vector<Class> stack = {metaclass.cls()};
  std::vector<Class> visited;
  while (!stack.empty()) {
    Class c = std::move(stack.back());
    stack.pop_back();
    // Needed for diamonds, and it also ends the walk should the base graph contain a cycle.
    if (std::find(visited.begin(), visited.end(), c) != visited.end()) continue;
    visited.push_back(c);
    if (c.has_known_class(KnownClass::Abc_ABCMeta)) return true;
    std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(c);
    if (!md) continue;
    // Pushed in reverse so that the first base is popped first and the bases are visited in
    // written order.
    for (auto it = md->bases.rbegin(); it != md->bases.rend(); ++it) stack.push_back(*it);
  }
  return false;
}

ClassMetadata assemble_class_metadata(const ClassMetadataInputs &in, SolverQueries &ctx,
                                      error::ErrorCollector &errors) {
  ClassMetadata md;
  md.is_new_type = in.is_new_type;
  md.has_generic_base_class = in.has_generic_base_class;

  // Provisional: a base that is not a resolved class or a skipped form, or a class that came
  // from a union with Any.
  for (const BaseClassParseResult &b : in.bases) {
    switch (b.kind()) {
    case BaseClassParseResult::Kind::ParsedClass:
      md.has_base_any |= b.with_any();
      break;
    case BaseClassParseResult::Kind::SkippedForm:
      break;
    case BaseClassParseResult::Kind::InvalidExpression:
    case BaseClassParseResult::Kind::InvalidType:
    case BaseClassParseResult::Kind::AnyBase:
    case BaseClassParseResult::Kind::UnknownBase:
    case BaseClassParseResult::Kind::NewTypeForm:
      md.has_base_any = true;
      break;
    }
  }

  // Base checks: the valid bases, in order.
  std::vector<const BaseClassParseResult *> valid;
  // Decides which bases the later steps may read. A base can be reported and still be valid:
  // subclassing a final class is an error, yet its flags and its place in the base list are kept.
  for (const BaseClassParseResult &b : in.bases) {
    switch (b.kind()) {
    case BaseClassParseResult::Kind::UnknownBase:
      report_base(errors, b.range(), ErrorKind::UnknownBaseClass, "Type of base class is Unknown");
      break;
    case BaseClassParseResult::Kind::InvalidType:
      if (in.is_new_type)
        report_base(errors, b.range(), ErrorKind::InvalidArgument,
                    "Second argument to NewType is invalid");
      else if (errors.enabled())
        report_base(errors, b.range(), ErrorKind::InvalidInheritance,
                    fmt::format("Invalid base class: `{}`", display_string(b.ty())));
      break;
    case BaseClassParseResult::Kind::InvalidExpression:
      if (in.is_new_type)
        report_base(errors, b.range(), ErrorKind::InvalidArgument,
                    "Second argument to NewType is invalid");
      else if (!b.reported())
        report_base(errors, b.range(), ErrorKind::InvalidInheritance,
                    fmt::format("Invalid expression form for base class: `{}`", b.text()));
      break;
    case BaseClassParseResult::Kind::NewTypeForm:
      report_base(errors, b.range(), ErrorKind::InvalidArgument,
                  "Second argument to NewType is invalid");
      break;
    case BaseClassParseResult::Kind::AnyBase:
    case BaseClassParseResult::Kind::SkippedForm:
      break;
    case BaseClassParseResult::Kind::ParsedClass: {
      const ClassMetadata &bm = b.metadata();
      if (!in.is_new_type) {
        // An enum is closed only once it has members; one without members can still be extended.
        bool closed = bm.is_final || (bm.is_enum() && !get_enum_members(b.cls(), ctx).empty());
        if (closed && errors.enabled())
          report_base(errors, b.range(), ErrorKind::InvalidInheritance,
                      fmt::format("Cannot extend final class `{}`", b.cls().name().view()));
        if (bm.is_new_type)
          report_base(errors, b.range(), ErrorKind::InvalidInheritance,
                      "Subclassing a NewType not allowed");
        valid.push_back(&b);
      } else if (bm.is_protocol()) {
        // The protocol is not added to the valid bases, so the NewType inherits nothing from it
        // and does not list it as a base.
        report_base(errors, b.range(), ErrorKind::InvalidArgument,
                    "Second argument to NewType cannot be a protocol");
      } else {
        valid.push_back(&b);
      }
      break;
    }
    }
  }

  // Facts inherited from the valid bases.
  bool django_model = false;
  std::optional<Name> inherited_pk;
  for (const BaseClassParseResult *b : valid) {
    const ClassMetadata &bm = b->metadata();
    const Class &c = b->cls();
    // Matches either the framework's root class or a base already marked, which is how the mark
    // passes down a chain of subclasses. The flags below follow the same pattern.
    if (bm.django_model_metadata || c.has_known_class(KnownClass::DjangoDbModelsBase_Model))
      django_model = true;
    // Keeps trying until a base supplies a key: a Django base without a custom key leaves this
    // empty, and the next one is asked.
    if (!inherited_pk && bm.django_model_metadata)
      inherited_pk = bm.django_model_metadata->custom_primary_key_field;
    // ModelSerializer wins whatever the order of bases. With (Serializer, ModelSerializer) the
    // second overwrites the first; in reverse order the Serializer branch is skipped because a
    // kind is already set.
    if (c.has_known_class(KnownClass::RestFrameworkSerializers_ModelSerializer) ||
        bm.django_rest_framework_serializer_kind ==
            DjangoRestFrameworkSerializerKind::ModelSerializer)
      md.django_rest_framework_serializer_kind = DjangoRestFrameworkSerializerKind::ModelSerializer;
    else if (!md.django_rest_framework_serializer_kind &&
             (c.has_known_class(KnownClass::RestFrameworkSerializers_Serializer) ||
              bm.django_rest_framework_serializer_kind))
      md.django_rest_framework_serializer_kind = DjangoRestFrameworkSerializerKind::Serializer;
    md.is_marshmallow_schema |=
        c.has_known_class(KnownClass::MarshmallowSchema_Schema) || bm.is_marshmallow_schema;
    md.is_factory_boy_factory |=
        c.has_known_class(KnownClass::FactoryBase_Factory) || bm.is_factory_boy_factory;
    md.is_metaclass |= c.has_known_class(KnownClass::Builtins_type) || bm.is_metaclass;
    md.has_base_any |= bm.has_base_any;
  }
  if (django_model) {
    DjangoModelMetadata dm;
    if (in.django_field_info) {
      dm.custom_primary_key_field = in.django_field_info->primary_key_field;
      dm.foreign_key_like_fields = in.django_field_info->foreign_key_like_fields;
      dm.fields_with_choices = in.django_field_info->fields_with_choices;
    }
    // The class's own primary key takes precedence over an inherited one. The other two field
    // lists are not taken from bases here.
    if (!dm.custom_primary_key_field) dm.custom_primary_key_field = inherited_pk;
    md.django_model_metadata = std::move(dm);
  }

  // Parts computed elsewhere.
  md.metaclass = in.metaclass;
  md.keywords = in.keywords;
  md.typed_dict_metadata = in.typed_dict_metadata;
  md.named_tuple_metadata = in.named_tuple_metadata;
  md.enum_metadata = in.enum_metadata;
  md.protocol_metadata = in.protocol_metadata;
  md.dataclass_metadata = in.dataclass_metadata;
  md.has_local_dataclass_slots_request = in.has_local_dataclass_slots_request;
  md.dataclass_transform_metadata = in.dataclass_transform_metadata;
  md.pydantic_model_kind = in.pydantic_model_kind;
  md.is_attrs_class = in.is_attrs_class;
  md.shaped_array = in.shaped_array;

  // Decorators.
  bool disjoint_decorated = false;
  // Final may come from any decorator, while the first deprecation and the first total ordering
  // mark win, so the stored range is that of the first such decorator.
  for (const ClassDecorator &d : in.decorators) {
    if (has_callee_kind(d.ty, FunctionKind::Kind::Final)) md.is_final = true;
    if (!md.deprecation)
      if (const Deprecation *dep = function_deprecation(d.ty)) md.deprecation = *dep;
    if (!md.total_ordering_metadata && has_callee_kind(d.ty, FunctionKind::Kind::TotalOrdering))
      md.total_ordering_metadata = TotalOrderingMetadata{d.range};
  }
  for (const ClassDecorator &d : in.decorators) {
    if (!has_callee_kind(d.ty, FunctionKind::Kind::DisjointBase)) continue;
    // These questions are put to the new record, so this loop has to stay below the copying of the
    // TypedDict and protocol parts.
    if (md.is_typed_dict()) {
      report_base(errors, d.range, ErrorKind::BadClassDefinition,
                  "`@disjoint_base` cannot be applied to a TypedDict");
    } else if (md.is_protocol()) {
      report_base(errors, d.range, ErrorKind::BadClassDefinition,
                  "`@disjoint_base` cannot be applied to a Protocol");
    } else {
      disjoint_decorated = true;
      break;
    }
  }
  md.explicit_slots = in.explicit_slots;
  // Non-empty known slots count as well as the decorator: `__slots__ = ("a",)` makes a disjoint
  // base, `__slots__ = ()` does not. Protocols and TypedDicts are excluded on both paths.
  md.is_local_disjoint_base =
      disjoint_decorated ||
      (in.explicit_slots.kind() == ExplicitSlots::Kind::Known &&
       !in.explicit_slots.info().names.empty() && !md.is_protocol() && !md.is_typed_dict());

  // extends_abc: the first base that is ABC, has an ABCMeta metaclass, or has the flag.
  bool abc = false;
  for (const BaseClassParseResult *b : valid) {
    const ClassMetadata &bm = b->metadata();
    if (b->cls().has_known_class(KnownClass::Abc_ABC) ||
        (bm.metaclass && metaclass_extends_abcmeta(bm.metaclass->metaclass, ctx)) ||
        bm.extends_abc) {
      abc = true;
      break;
    }
  }
  // The class's own metaclass is walked only when no base has settled the answer.
  if (!abc && md.metaclass) abc = metaclass_extends_abcmeta(md.metaclass->metaclass, ctx);
  md.extends_abc = abc;

  for (const BaseClassParseResult *b : valid) md.bases.push_back(b->cls());
  // class_bases_from_candidates applies the same fallback, so the two base lists agree for a
  // TypedDict without listed bases.
  if (md.is_typed_dict() && md.bases.empty())
    md.bases.push_back(ctx.stdlib().typed_dict_fallback().cls());
  md.capture_init = in.capture_init;
  return md;
}

ClassBases class_bases_from_candidates(const Class &cls, std::vector<BaseCandidate> candidates,
                                       bool is_new_type, SolverQueries &ctx,
                                       error::ErrorCollector &errors) {
  const Stdlib &stdlib = ctx.stdlib();
  ClassBases out;
  // Explicit tuple candidates are taken first, over the whole list, so the first of them wins over
  // ancestors found through other bases, unless it is the replaceable form below.
  for (const BaseCandidate &c : candidates) {
    out.has_pydantic_strict_metadata |= c.pydantic_strict;
    if (!out.tuple_ancestor)
      if (const Tuple *t = c.ty.get_if<TypeKind::Tuple>()) out.tuple_ancestor = *t;
  }

  std::vector<std::pair<ClassType, TextRange>> kept;
  for (const BaseCandidate &c : candidates) {
    std::optional<ClassType> base;
    if (const ClassType *ct = c.ty.get_if<TypeKind::ClassType>()) {
      base = *ct;
    } else if (const Union *u = c.ty.get_if<TypeKind::Union>(); u != nullptr && !is_new_type) {
      const ClassType *only = nullptr;
      size_t classes = 0, anys = 0;
      for (const Type &m : u->members) {
        if (m.is_any()) {
          ++anys;
        } else if (const ClassType *mc = m.get_if<TypeKind::ClassType>()) {
          ++classes;
          only = mc;
        } else {
          // Setting the count to 2 rules the union out for good, since later members can only
          // raise it or set it to 2 again. `Any | A` ends with classes 1 and anys 1 and is kept;
          // `Any | A | None` is not.
          classes = 2;
        }
      }
      if (classes == 1 && anys >= 1) base = *only;
    } else if (const TypedDict *td = c.ty.get_if<TypeKind::TypedDict>();
               td != nullptr && !is_new_type && !td->is_anonymous()) {
      base = ClassType(td->cls(), td->args());
    } else if (const Tuple *t = c.ty.get_if<TypeKind::Tuple>()) {
      base = erase_tuple_type(*t, stdlib);
    } else if (const Type *inner = c.ty.get_if<TypeKind::Type>();
               inner != nullptr && inner->is_any()) {
      base = stdlib.builtins_type();
    }
    // Dropped without a report, since the base checks in assemble_class_metadata cover unusable
    // bases.
    if (!base) continue;
    // The strict mark is inherited from the base's own bases. The lookup must come before the move
    // into kept, which empties base.
    if (std::shared_ptr<const ClassBases> bb = ctx.get_base_types_for_class(base->cls());
        bb && bb->has_pydantic_strict_metadata)
      out.has_pydantic_strict_metadata = true;
    kept.emplace_back(std::move(*base), c.range);
  }

  for (const auto &[base, range] : kept) {
    if (is_new_type) {
      bool generic = false;
      // Only the type arguments are inspected, so a base such as list[T] is reported and list[int]
      // is not. The base stays in the list either way.
      for (const Type &a : base.targs().args()) generic = generic || contains_legacy_type_var(a);
      if (generic)
        report_base(errors, range, ErrorKind::InvalidArgument,
                    "Second argument to NewType cannot be an unbound generic");
    }
    std::shared_ptr<const ClassBases> bb = ctx.get_base_types_for_class(base.cls());
    if (bb && bb->tuple_ancestor) {
      // An ancestor of tuple[Any, ...] says nothing about the elements, so a base's ancestor may
      // replace it. Once tuple[int, str] is recorded, later bases no longer change it.
      bool replaceable = !out.tuple_ancestor || (out.tuple_ancestor->is_unbounded() &&
                                                 out.tuple_ancestor->element().is_any());
      if (replaceable) out.tuple_ancestor = *bb->tuple_ancestor;
    }
  }

  const Class &object = stdlib.object().cls();
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!(kept[i].first.cls() == object)) continue;
    // object is allowed only in last place. With (object, A), i is 0 and 1 differs from 2, so it
    // is reported; with (A, object), i is 1 and nothing is. The loop stops at the first object,
    // giving at most one error, placed at the class name.
    if (i + 1 != kept.size() && errors.enabled())
      report_base(errors, cls.qname().range(), ErrorKind::InvalidInheritance,
                  fmt::format("Class `{}` has a nonlinearizable inheritance chain detected at "
                              "`object`",
                              cls.name().view()));
    break;
  }
  // Must follow the position check, which needs object still in the list. Afterwards an empty list
  // can also mean that object was the only base.
  std::erase_if(kept, [&](const auto &p) { return p.first.cls() == object; });

  if (kept.empty()) {
    std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
    // This base is not written in the source, so it gets an empty range at 0.
    if (md && md->is_typed_dict()) kept.emplace_back(stdlib.typed_dict_fallback(), TextRange{0, 0});
  }
  // The two vectors are parallel: entry i of base_ranges belongs to entry i of base_types. The
  // bases are moved out, so kept must not be read after this loop.
  for (auto &[base, range] : kept) {
    out.base_types.push_back(std::move(base));
    out.base_ranges.push_back(range);
  }
  return out;
}

} // namespace torvane
