// The class questions of the assignability checker and the solver (`AnswersQueries`), answered
// for the solving context (`SolvingContextAnswers`) by the class analysis.

#include "lib/alt/answers/answers_solver.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_helpers.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/enums.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/queries.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/class/typed_dict.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// Whether `cls` is a named tuple and `target` one of the classes it gets from `tuple`.
bool reaches_through_named_tuple_fallback(AnswersSolver &s, const ClassType &cls,
                                          const Class &target, SolverQueries &ctx) {
  // `object` is also a base of `tuple`, so the superclass test at the end would answer true for
  // it. Seen as `object` or as itself, a named tuple does not depend on its elements, so both
  // cases leave here and take the ordinary path.
  if (target == s.stdlib().object().cls() || cls.cls() == target) return false;
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls.cls());
  if (md == nullptr || !md->named_tuple_metadata) return false;
  // The question is asked upward from `tuple`: `Sequence` answers true, while a mixin that the
  // named tuple inherits beside `tuple` answers false. Only the class is looked at, so the `Any`
  // argument has no influence on the result.
  return ::torvane::has_superclass(s.stdlib().tuple(Type::any_implicit()).cls(), target, ctx);
}

} // namespace

std::optional<ClassType> SolvingContextAnswers::get_ancestor(const ClassType &cls,
                                                             const Class &target) {
  SolvingContextQueries ctx(*s_);
  // The `::torvane::` qualifier is needed in this and the similar forwarding methods: inside a
  // member function the bare name finds the member first and hides the free function of the same
  // name.
  return ::torvane::get_ancestor(cls, target, ctx);
}
std::optional<ClassType> SolvingContextAnswers::as_superclass(const ClassType &cls,
                                                              const Class &target) {
  SolvingContextQueries ctx(*s_);
  if (reaches_through_named_tuple_fallback(*s_, cls, target, ctx)) {
    // Seen as `tuple` or one of its bases, a named tuple is the tuple of its elements, not
    // the fallback class's `tuple[Any, ...]`.
    if (std::optional<Tuple> t = as_tuple(cls); t && t->is_concrete() && !t->elements().empty()) {
      // A copy, because `unions` takes its members by value and the tuple only lends its elements.
      std::vector<Type> members(t->elements().begin(), t->elements().end());
      // `tuple` has one type parameter, so the separate positions are joined first. Elements `int`
      // and `str` give `tuple[int | str, ...]`, which seen as `Sequence` is `Sequence[int | str]`.
      ClassType widened =
          s_->stdlib().tuple(s_->solver().unions(std::move(members), &s_->queries()));
      return ::torvane::as_superclass(widened, target, ctx);
    }
  }
  // Also reached by a named tuple without elements, as there is nothing to join: its view then
  // comes from its declared bases.
  return ::torvane::as_superclass(django_superclass_start(*s_, cls, target), target, ctx);
}
bool SolvingContextAnswers::extends_any(const ClassType &cls) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::extends_any(cls, ctx);
}
bool SolvingContextAnswers::has_superclass(const Class &cls, const Class &target) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::has_superclass(cls, target, ctx);
}
std::shared_ptr<const ClassMetadataFacts>
SolvingContextAnswers::get_metadata_for_class(const Class &cls) {
  SolvingContextQueries ctx(*s_);
  return get_metadata_facts_for_class(cls, ctx);
}
Variance SolvingContextAnswers::get_variance(const Class &cls, const Name &param) {
  SolvingContextQueries ctx(*s_);
  // The answer may be null; the lookup is then handed a null map and decides the variance without
  // one.
  const VarianceMap *map = ctx.class_answer<binding::Family::KeyVariance>(cls);
  return ::torvane::get_variance(map ? &map->map : nullptr, param);
}
// Gives nothing when the instance attribute lookup finds no `__call__`.
std::optional<Type> SolvingContextAnswers::instance_as_dunder_call(const ClassType &cls) {
  // What calling an instance goes through: its `__call__` as the instance sees it.
  return get_instance_attribute(cls, Name("__call__"));
}
// The tuple a class instance stands for, or nothing when it is no tuple. The order of the three
// sources matters: named tuple metadata comes first because the class's own tuple base knows only
// `tuple[Any, ...]`, then a tuple among the bases, then `tuple` itself.
std::optional<Tuple> SolvingContextAnswers::as_tuple(const ClassType &cls) {
  SolvingContextQueries ctx(*s_);
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls.cls());
  if (md && md->named_tuple_metadata) {
    // A named tuple's elements, each as the instance sees it. A subclass that replaces an
    // element's name (by a property, say) leaves the element itself as the named tuple that
    // declared it has it.
    std::vector<Type> elements;
    // Filled by the first element that needs it and reused for later ones, so a named tuple whose
    // elements all resolve directly never asks for its ancestors.
    std::optional<std::vector<ClassType>> ancestors;
    auto resolve_named_tuple_element = [&](const ClassType &owner,
                                           const Name &element) -> std::optional<Type> {
      std::optional<WithDefiningClass> found =
          get_class_member_with_defining_class(owner, element, ctx);
      const ClassField *f = found ? &found->field() : nullptr;
      // An element shows as a class or instance attribute that carries a read-only reason. A
      // property fails the test on its kind, and an attribute redeclared without such a reason
      // fails on the reason, so both send the caller on to the ancestors.
      bool usable = f != nullptr &&
                    (f->kind() == ClassFieldInner::Kind::ClassAttribute ||
                     f->kind() == ClassFieldInner::Kind::InstanceAttribute) &&
                    f->inner().read_only_reason.has_value();
      if (!usable) return std::nullopt;
      return f->ty();
    };
    for (const Name &element : md->named_tuple_metadata->elements) {
      std::optional<Type> t = resolve_named_tuple_element(cls, element);
      if (!t) {
        if (!ancestors) ancestors = class_ancestors(*s_, cls.cls());
        // The first ancestor with a usable element wins; the later ones are not asked.
        for (const ClassType &a : *ancestors) {
          t = resolve_named_tuple_element(a, element);
          if (!t) continue;
          // The ancestors were taken from the bare class, so their types may still mention its own
          // type parameters. For an instance with `T` as `int`, a `T` left in the element's type
          // becomes `int` here.
          if (!cls.targs().empty()) subst_mut(*t, cls.targs().substitution());
          break;
        }
      }
      // An element found nowhere still takes its place as `Any`: leaving it out would shorten the
      // tuple and shift each later element by one position.
      elements.push_back(t ? std::move(*t) : Type::any_implicit());
    }
    return Tuple::concrete(std::move(elements));
  }
  std::shared_ptr<const ClassBases> bases = ctx.get_base_types_for_class(cls.cls());
  if (bases && bases->tuple_ancestor) {
    if (cls.targs().empty()) return *bases->tuple_ancestor;
    // Substitution changes types in place, and the bases are a shared, constant answer, so it
    // works on a copy. For `class Pair[T](tuple[T, T])`, the instance `Pair[int]` gives
    // `tuple[int, int]`.
    Tuple t = *bases->tuple_ancestor;
    Substitution subst = cls.targs().substitution();
    t.recurse_mut([&](Type &ty) { subst_mut(ty, subst); });
    return t;
  }
  // A plain `tuple` class type holds one argument and says nothing of length, so argument `int`
  // means `tuple[int, ...]`. The size test guards the read of the first argument.
  if (cls.has_known_class(KnownClass::Builtins_tuple) && cls.targs().size() == 1) {
    return Tuple::unbounded(cls.targs().args()[0]);
  }
  return std::nullopt;
}
std::optional<Type> SolvingContextAnswers::get_instance_attribute(const ClassType &cls,
                                                                  const Name &name) {
  std::optional<ClassAttribute> view = instance_attribute_view(*s_, cls, name);
  if (!view) return std::nullopt;
  // A question of the solver: the read's own problems are not reported here.
  error::ErrorCollector dropped(s_->module(), error::ErrorStyle::Never);
  return resolve_get_class_attr(*s_, *view, name, s_->current_error_range(), dropped, nullptr).ty;
}
std::optional<Type> SolvingContextAnswers::resolve_dunder_call_attr(const Type &call_attr) {
  // `get_instance_attribute` has already applied descriptors and properties to the member and
  // answered nothing for one that is not accessible: what it read is what a call uses.
  return call_attr;
}
SubsetResult SolvingContextAnswers::is_protocol_subset_at_attr(const Type &got,
                                                               const ClassType &protocol,
                                                               const Name &member,
                                                               SubsetCheck check) {
  return protocol_subset_at_attr(*s_, got, protocol, member, check);
}
Type SolvingContextAnswers::promote_silently(const Class &cls) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::promote_silently(cls, ctx);
}
bool SolvingContextAnswers::is_subclassable(const ClassType &cls) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::is_subclassable(cls, ctx);
}
bool SolvingContextAnswers::enum_literal_covers_class(const ClassType &cls, const LitEnum &member) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::enum_literal_covers_class(cls, member, ctx);
}
std::optional<size_t> SolvingContextAnswers::get_expandable_enum_member_count(const Class &cls) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::get_expandable_enum_member_count(cls, ctx);
}
Type SolvingContextAnswers::constructor_to_callable(const ClassType &cls) {
  return constructor_signature(*s_, cls);
}
Type SolvingContextAnswers::constructor_to_callable_for_class_def(const Class &cls) {
  return constructor_signature_for_class_def(*s_, cls);
}
Type SolvingContextAnswers::typed_dict_constructor_to_callable(const TypedDict &td) {
  return typed_dict_constructor_signature(*s_, td);
}
std::optional<Type> SolvingContextAnswers::bind_boundmethod(const BoundMethod &bm,
                                                            SubsetTest is_subset) {
  return bind_method_to_object(*s_, bm, is_subset);
}
Type SolvingContextAnswers::get_typed_dict_value_type(const TypedDict &td) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::get_typed_dict_value_type(td, ctx);
}
std::optional<Type>
SolvingContextAnswers::get_typed_dict_value_type_as_builtins_dict(const TypedDict &td) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::get_typed_dict_value_type_as_builtins_dict(td, ctx);
}
std::vector<TypedDictKwParam> SolvingContextAnswers::typed_dict_kw_param_info(const TypedDict &td) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::typed_dict_kw_param_info(td, ctx);
}
ExtraItems SolvingContextAnswers::typed_dict_extra_items(const TypedDict &td) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::typed_dict_extra_items(td, ctx);
}
std::optional<TypedDictField>
SolvingContextAnswers::instantiate_typed_dict_field(const TypedDict &td, const Name &name) {
  SolvingContextQueries ctx(*s_);
  return ::torvane::typed_dict_field(td, name, ctx);
}

// Answers `value` and `_value_` read on an enum, and nothing for other names or classes. `member`
// is the literal member when it is known and null when only the enum class is.
std::optional<ClassAttribute> special_case_enum_attr_lookup(AnswersSolver &s, const ClassType &cls,
                                                            const LitEnum *member,
                                                            const ClassMetadata &md,
                                                            const Name &name) {
  if (!md.enum_metadata || (name.view() != "value" && name.view() != "_value_")) {
    return std::nullopt;
  }
  SolvingContextQueries ctx(s);
  // Only what the enum machinery itself defines is special: a user's `_value_` or `value` is
  // an ordinary member.
  auto from_enum_machinery = [&](const Class &c, std::string_view n) {
    std::optional<WithDefiningClass> found = get_class_member(s, c, Name(n));
    // A name that is not found counts the same as one defined by a user's class: both make the
    // special answer step aside.
    return found && is_base_enum_class(found->defining_class.cls());
  };
  // The class and its metadata are parameters because a read of `value` may have to ask the
  // member's class instead of `cls`.
  auto value_of = [&](const Class &c, const ClassMetadata &cmd) -> std::optional<ClassAttribute> {
    if (!cmd.enum_metadata || !from_enum_machinery(c, "_value_")) return std::nullopt;
    if (member != nullptr) {
      return ClassAttribute::read_write(
          enum_value_lookup_on_member(c, *member, *cmd.enum_metadata, ctx));
    }
    // A `__new__` written in the enum's own body can set `_value_` to something other than the
    // assigned value, so joining the assigned values could be wrong. The mixed-in data type
    // answers instead, or `Any` without one.
    if (ctx.get_non_synthesized_field_from_current_class_only(c, Name("__new__"))) {
      return ClassAttribute::read_write(
          mixed_in_enum_data_type(c, ctx).value_or(Type::any_implicit()));
    }
    std::vector<Type> values;
    for (const LitEnum &m : get_enum_members(c, ctx)) {
      values.push_back(enum_value_lookup_on_member(c, m, *cmd.enum_metadata, ctx));
    }
    // An enum without members has no values to join: its declared `_value_` answers.
    if (values.empty()) return std::nullopt;
    // With the member unknown, the value may be that of any member: members assigned `1` and `"a"`
    // give the union of those two value types.
    return ClassAttribute::read_write(s.solver().unions(std::move(values), &s.queries()));
  };
  if (name.view() == "_value_") return value_of(cls.cls(), md);
  // A `value` defined by a user's class ends the special case here, before any member values are
  // looked up.
  if (!from_enum_machinery(cls.cls(), "value")) return std::nullopt;
  std::optional<ClassAttribute> v;
  // The literal may belong to another class than the one the attribute is read on; its value must
  // then be looked up with that class and that class's metadata.
  if (member != nullptr && !(member->cls.cls() == cls.cls())) {
    v = value_of(member->cls.cls(), *class_metadata(s, member->cls.cls()));
  } else {
    v = value_of(cls.cls(), md);
  }
  // Reached when `value_of` has no answer, for instance because a user's class declares `_value_`
  // or the enum has no members. The type of `value` then follows that of `_value_` as seen on the
  // instance.
  if (!v) v = instance_attribute_view(s, cls, Name("_value_"));
  if (!v) return std::nullopt;
  // `value` gets the type of `_value_` but cannot be assigned, whereas a direct read of `_value_`
  // above returns the read-write form.
  return v->read_only_equivalent(ReadOnlyReason::Kind::EnumMemberValue);
}

// Accepts a class definition or `type[C]`, reduces either to an instance type and asks for its
// constructor signature. Other types give nothing.
std::optional<Type> constructor_to_callable_distributed(AnswersSolver &s, const Type &t) {
  std::optional<ClassType> instance;
  if (t.is(TypeKind::ClassDef)) {
    Class cls(t.shared_record<TypeKind::ClassDef>());
    // Tested before promotion, so a TypedDict class never reaches the ordinary constructor
    // signature.
    if (class_metadata(s, cls)->typed_dict_metadata) return std::nullopt;
    SolvingContextQueries ctx(s);
    Type promoted = ::torvane::promote_silently(cls, ctx);
    if (const ClassType *ct = promoted.get_if<TypeKind::ClassType>()) instance = *ct;
  } else if (const Type *inner = t.get_if<TypeKind::Type>()) {
    // Only a class type inside `type[...]` has a constructor to ask for; with other contents
    // `instance` stays empty and the result is nothing.
    if (const ClassType *ct = inner->get_if<TypeKind::ClassType>()) instance = *ct;
  }
  if (!instance) return std::nullopt;
  return s.queries().constructor_to_callable(*instance);
}

} // namespace torvane::alt
