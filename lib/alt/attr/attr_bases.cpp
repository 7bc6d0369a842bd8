// Attribute bases: every attribute operation first turns its receiver's type into the list of
// receivers a name is looked up on. A union gives the bases of its members, a type variable
// those of its bound or constraints, type[X] class-object bases, and so on.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/type_form/type_params.h"

#include "types/function.h"
#include "types/shapes/dimkit_ops.h"
#include "types/shapes/shape_dsl.h"
#include "types/special_form.h"
#include "types/type_alias.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

using Kind = AttributeBase1::Kind;

// A receiver made in place at the end of `out`, where it is read from: a receiver is large to
// move. The reference lasts until `out` grows.
AttributeBase1 &new_base(AttributeBase &out, Kind kind) {
  AttributeBase1 &b = out.emplace_back();
  b.kind = kind;
  return b;
}

// The class type that a base contributes as the bound of a type variable.
std::optional<ClassType> quantified_bound_class(const AttributeBase1 &b, const Stdlib &stdlib,
                                                AnswersSolver &s) {
  switch (b.kind) {
  case Kind::ClassInstance:
    return *b.cls;
  case Kind::TypeAny:
    return stdlib.builtins_type();
  // A literal string is a `str`: a variable bounded by `LiteralString` (or constrained to it)
  // has the methods of `str`, not merely those of `object`.
  case Kind::LiteralString:
    return stdlib.str();
  case Kind::TypedDict: {
    const TypedDict &td = b.ty->get<TypeKind::TypedDict>();
    std::optional<Type> v = s.queries().get_typed_dict_value_type_as_builtins_dict(td);
    if (!v) return stdlib.object();
    return stdlib.dict(stdlib.plain_type(Stdlib::Row::str), std::move(*v));
  }
  default:
    return std::nullopt;
  }
}

// The class with its own type parameters as arguments.
ClassType own_class_type(const Class &cls, const Arc<TParams> &tparams) {
  if (!tparams || tparams->empty()) return ClassType(cls, TArgs());
  std::vector<Type> args;
  args.reserve(tparams->size());
  for (const Quantified &q : *tparams) args.push_back(q.to_type());
  return ClassType(cls, TArgs::make(tparams, std::move(args)));
}

} // namespace

std::optional<AttributeBase> as_attribute_base(AnswersSolver &s, const Type &ty) {
  AttributeBase out;
  as_attribute_base1(s, ty, out);
  if (out.empty()) return std::nullopt;
  return out;
}

// The plain tuple class a tuple reads its attributes from: tuple[join of its elements]. A
// variadic parameter in the middle stands for one of its elements. The empty tuple joins
// nothing, `Never`: it is a `Sequence[Never]`, and its iteration gives `Never` too.
static ClassType erase_tuple(const Tuple &t, AnswersSolver &s) {
  std::vector<Type> elts;
  if (t.is_unbounded()) {
    elts.push_back(t.element());
  } else if (t.is_concrete()) {
    elts.assign(t.elements().begin(), t.elements().end());
  } else {
    for (const Type &m : t.prefix()) elts.push_back(m);
    const Type &mid = t.middle();
    const Quantified *q = mid.get_if<TypeKind::Quantified>();
    if (mid.is(TypeKind::Tuple) && mid.get<TypeKind::Tuple>().is_unbounded())
      elts.push_back(mid.get<TypeKind::Tuple>().element());
    else if (q != nullptr && q->kind == QuantifiedKind::TypeVarTuple)
      elts.push_back(Type::make<TypeKind::ElementOfTypeVarTuple>(*q));
    else
      elts.push_back(s.stdlib().plain_type(Stdlib::Row::object));
    for (const Type &m : t.suffix()) elts.push_back(m);
  }
  return s.stdlib().tuple(s.solver().unions(std::move(elts), &s.queries()));
}

// Properties and wrapped functions, before the kind's own row; true when `ty` is one.
static bool as_callable_like_attribute_base(AnswersSolver &s, const Type &ty, AttributeBase &out) {
  const Stdlib &sl = s.stdlib();
  auto instance_of = [&](const ClassType &c) { new_base(out, Kind::ClassInstance).cls = c; };
  switch (ty.kind()) {
  case TypeKind::Callable:
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
  case TypeKind::Forall: {
    if (const PropertyMetadata *pm = property_metadata(ty)) {
      AttributeBase1 b = AttributeBase1::of(Kind::Property);
      if (pm->role == PropertyRole::Getter) {
        b.ty = ty;
        if (pm->has_deleter) b.rare_mut().has_deleter = true;
        out.push_back(std::move(b));
        return true;
      }
      if (pm->role == PropertyRole::Setter) {
        b.ty = pm->getter;
        AttributeBase1::Rare &rare = b.rare_mut();
        rare.setter = ty;
        rare.has_deleter = pm->has_deleter;
        out.push_back(std::move(b));
        return true;
      }
    }
    if (ty.is(TypeKind::Callable) &&
        ty.get<TypeKind::Callable>().params.kind() == Params::Kind::Partial) {
      Type ret = ty.get<TypeKind::Callable>().ret;
      instance_of(sl.partial(std::move(ret)));
      return true;
    }
    if (!ty.is(TypeKind::BoundMethod)) {
      if (const FuncMetadata *md = toplevel_func_metadata(ty); md && md->flags.wrapped) {
        AttributeBase1 &b = new_base(out, Kind::WrappedFunction);
        b.ty = *md->flags.wrapped;
        const ClassType *proto = md->kind.callback_class();
        b.cls = proto ? *proto : sl.function_type();
        return true;
      }
    }
    break;
  }
  default:
    break;
  }
  return false;
}

// A generic function or alias read as a receiver.
static void as_attribute_base1_of_forall(AnswersSolver &s, const ForallType &fa,
                                         AttributeBase &out) {
  if (fa.body.kind() == Forallable::Kind::TypeAlias) {
    // A generic alias used bare reads as its class does, its parameters not leaking; one
    // that leaves each of them to the class is the class object itself.
    std::optional<Type> value = bare_alias_value(s, fa);
    if (!value) return;
    if (const auto *ct =
            value->is(TypeKind::Type) ? value->wrapped().get_if<TypeKind::ClassType>() : nullptr) {
      const TParams &ps = *ct->targs().tparams();
      std::span<const Type> args = ct->targs().args();
      bool own = !ps.empty() && args.size() == ps.size();
      for (size_t i = 0; own && i < ps.size(); ++i) own = args[i] == ps[i].to_type();
      if (own) {
        as_attribute_base1(s, ct->cls().to_type(), out);
        return;
      }
    }
    as_attribute_base1(s, *value, out);
    return;
  }
  as_attribute_base1(s, Forallable(fa.body).as_type(), out);
  return;
}

// A type variable read as a receiver: through its bound or constraints, else as `object`.
static void as_attribute_base1_of_quantified(AnswersSolver &s, const Quantified &q,
                                             AttributeBase &out) {
  const Stdlib &sl = s.stdlib();
  auto for_bound = [&](const AttributeBase1 &b) -> std::optional<AttributeBase1> {
    if (q.identity.origin.kind == QuantifiedOrigin::Kind::MethodReceiver) {
      if (b.kind == Kind::ClassInstance) {
        AttributeBase1 r = AttributeBase1::of(Kind::SelfType);
        r.cls = own_class_type(b.cls->cls(), class_tparams(s, b.cls->cls()));
        return r;
      }
      if (b.kind == Kind::ClassObject || b.kind == Kind::SpecializedClassObject) {
        const Class &c = b.class_base->class_object().cls();
        return AttributeBase1::class_object(
            ClassBase::self_type(own_class_type(c, class_tparams(s, c))));
      }
      TORVANE_CHECK(false, "a method receiver is bounded by its class and instances");
    }
    if (b.kind == Kind::ClassObject && (b.class_base->kind() == ClassBase::Kind::ClassDef ||
                                        b.class_base->kind() == ClassBase::Kind::ClassType))
      return AttributeBase1::class_object(ClassBase::quantified(q, b.class_base->class_object()));
    if (b.kind == Kind::Any) return AttributeBase1::any(b.any_style);
    if (std::optional<ClassType> c = quantified_bound_class(b, sl, s)) {
      AttributeBase1 r = AttributeBase1::of(Kind::Quantified);
      r.q = q;
      r.cls = std::move(*c);
      return r;
    }
    return std::nullopt;
  };
  auto object_base = [&] {
    AttributeBase1 r = AttributeBase1::of(Kind::Quantified);
    r.q = q;
    r.cls = sl.object();
    return r;
  };
  switch (q.restriction.kind()) {
  case Restriction::Kind::Unrestricted:
    out.push_back(object_base());
    return;
  case Restriction::Kind::Dimkit:
    // A shape parameter reads the attributes of the plain values it admits (`object` for a
    // dimension or index, the domain's classes for a flag).
    for (const Type &m : dimkit_upper_bound_members(q.restriction.dimkit_restriction(), sl)) {
      AttributeBase bases;
      as_attribute_base1(s, m, bases);
      TORVANE_CHECK(!bases.empty(), "dimkit bound members have attribute bases");
      for (const AttributeBase1 &b : bases) {
        std::optional<AttributeBase1> r = for_bound(b);
        TORVANE_CHECK(r.has_value(), "dimkit upper-bound members have class-instance bases");
        out.push_back(std::move(*r));
      }
    }
    return;
  case Restriction::Kind::Bound:
  case Restriction::Kind::Constraints: {
    bool missed = false;
    bool any_bases = false;
    for (const Type &t : q.restriction.types()) {
      AttributeBase bases;
      as_attribute_base1(s, t, bases);
      any_bases = any_bases || !bases.empty();
      for (const AttributeBase1 &b : bases) {
        if (auto r = for_bound(b))
          out.push_back(std::move(*r));
        else
          missed = true;
      }
    }
    if (q.restriction.kind() == Restriction::Kind::Bound && !any_bases) return;
    if (missed) out.push_back(object_base());
    return;
  }
  }
  return;
}

// An intersection of `members`, moved out of their list.
static AttributeBase1 intersect_base(AttributeBase &members) {
  AttributeBase1 b = AttributeBase1::of(Kind::Intersect);
  b.rare_mut().members.assign(std::make_move_iterator(members.begin()),
                              std::make_move_iterator(members.end()));
  return b;
}

// A literal: an enum member, a literal string, else an instance of its general class.
static void literal_attribute_base(const Stdlib &sl, const Lit &l, AttributeBase &out) {
  if (l.is_enum()) {
    AttributeBase1 &b = new_base(out, Kind::EnumLiteral);
    b.enum_member = l.as_enum();
  } else if (l.is_str()) {
    new_base(out, Kind::LiteralString);
  } else {
    new_base(out, Kind::ClassInstance).cls = l.general_class_type(sl);
  }
}

// An overloaded value: the intersection of its members' bases, marked as overloaded.
static void overloaded_attribute_base(AnswersSolver &s, const Type &ty, AttributeBase &out) {
  AttributeBase members;
  for (const Type &m : ty.get<TypeKind::Overloaded>()) as_attribute_base1(s, m, members);
  if (members.empty()) return;
  AttributeBase1 b = intersect_base(members);
  b.rare_mut().is_overloaded = true;
  out.push_back(std::move(b));
}

// An intersection: a type variable bounded by a class reads as that variable; any other is
// the intersection of its members' bases with its fallback's.
static void intersect_attribute_base(AnswersSolver &s, const Type &ty, AttributeBase &out) {
  if (auto q = as_quantified(ty); q && q->second->is(TypeKind::ClassType)) {
    AttributeBase1 &b = new_base(out, Kind::Quantified);
    b.q = *q->first;
    b.cls = q->second->get<TypeKind::ClassType>();
    return;
  }
  const Intersect &i = ty.get<TypeKind::Intersect>();
  AttributeBase members;
  AttributeBase fallback;
  for (const Type &m : i.members) as_attribute_base1(s, m, members);
  as_attribute_base1(s, i.fallback, fallback);
  AttributeBase1 b = intersect_base(members);
  b.rare_mut().fallback.assign(std::make_move_iterator(fallback.begin()),
                               std::make_move_iterator(fallback.end()));
  out.push_back(std::move(b));
}

// A TypedDict (or a partial one): an anonymous one reads as a `dict[str, ...]` of its values.
static void typed_dict_attribute_base(AnswersSolver &s, const Type &ty, AttributeBase &out) {
  const Stdlib &sl = s.stdlib();
  const TypedDict &td = ty.is(TypeKind::TypedDict) ? ty.get<TypeKind::TypedDict>()
                                                   : ty.get<TypeKind::PartialTypedDict>();
  if (td.is_anonymous()) {
    new_base(out, Kind::ClassInstance).cls =
        sl.dict(sl.plain_type(Stdlib::Row::str), s.queries().get_typed_dict_value_type(td));
    return;
  }
  AttributeBase1 &b = new_base(out, Kind::TypedDict);
  b.cls = ClassType(td.cls(), td.args());
  b.ty = Type::make<TypeKind::TypedDict>(td);
}

// A solver variable reads as what it is forced to (unknown when forcing it recurses).
static void var_attribute_base(AnswersSolver &s, Var v, AttributeBase &out) {
  std::optional<Type> forced;
  {
    auto guard = s.solver().recurse(v, s.recurser());
    if (guard) forced = s.solver().force_var(v);
  }
  as_attribute_base1(s, forced ? *forced : Type::any_implicit(), out);
}

// The bases an attribute read on a value of type `ty` looks in, one arm per kind of type.
void as_attribute_base1(AnswersSolver &s, const Type &ty, AttributeBase &out) {
  const Stdlib &sl = s.stdlib();
  auto instance_of = [&](const ClassType &c) { new_base(out, Kind::ClassInstance).cls = c; };

  if (as_callable_like_attribute_base(s, ty, out)) return;

  switch (ty.kind()) {
  case TypeKind::Literal:
    literal_attribute_base(sl, ty.get<TypeKind::Literal>().value, out);
    return;
  case TypeKind::LiteralString:
    new_base(out, Kind::LiteralString);
    return;
  case TypeKind::Callable:
    instance_of(sl.function_type());
    return;
  case TypeKind::Function:
  case TypeKind::Overload: {
    const FuncMetadata *md = toplevel_func_metadata(ty);
    const ClassType *proto = md ? md->kind.callback_class() : nullptr;
    instance_of(proto ? *proto : sl.function_type());
    return;
  }
  case TypeKind::BoundMethod: {
    AttributeBase1 &b = new_base(out, Kind::BoundMethod);
    b.ty = BoundMethodType(ty.get<TypeKind::BoundMethod>().func).as_type();
    return;
  }
  case TypeKind::Overloaded:
    overloaded_attribute_base(s, ty, out);
    return;
  case TypeKind::Union:
    for (const Type &m : ty.get<TypeKind::Union>().members) as_attribute_base1(s, m, out);
    return;
  case TypeKind::Intersect:
    intersect_attribute_base(s, ty, out);
    return;
  case TypeKind::ClassDef: {
    Class cls(ty.shared_record<TypeKind::ClassDef>());
    new_base(out, Kind::ClassObject).class_base =
        ClassBase::class_def(own_class_type(cls, class_tparams(s, cls)));
    return;
  }
  case TypeKind::ClassType: {
    AttributeBase1 &b = new_base(out, Kind::ClassInstance);
    b.cls = ty.get<TypeKind::ClassType>();
    b.ty = ty;
    return;
  }
  case TypeKind::TypedDict:
  case TypeKind::PartialTypedDict:
    typed_dict_attribute_base(s, ty, out);
    return;
  case TypeKind::ShapedArray: {
    // A shaped array reads its members from its class; its shape is kept for a `shape` the
    // class does not define.
    const ShapedArrayType &a = ty.get<TypeKind::ShapedArray>();
    AttributeBase1 &b = new_base(out, Kind::ClassInstance);
    b.cls = a.base_class();
    b.rare_mut().shaped_array = a;
    return;
  }
  case TypeKind::IntTuple:
    // A shape is a tuple of integers at run time.
    instance_of(erase_tuple(Tuple::unbounded(sl.plain_type(Stdlib::Row::int_)), s));
    return;
  case TypeKind::DataFrame:
    // A frame or series with a column schema reads its members from its class.
    instance_of(ty.get<TypeKind::DataFrame>().underlying);
    return;
  case TypeKind::Series:
    instance_of(ty.get<TypeKind::Series>().underlying);
    return;
  case TypeKind::NamedInts:
    return;
  case TypeKind::NNModule:
    // A module that keeps its constructor arguments is still an instance of its class.
    instance_of(ty.get<TypeKind::NNModule>().cls);
    return;
  case TypeKind::Int:
    instance_of(sl.int_());
    return;
  case TypeKind::Tuple:
    instance_of(erase_tuple(ty.get<TypeKind::Tuple>(), s));
    return;
  case TypeKind::Module: {
    AttributeBase1 &b = new_base(out, Kind::Module);
    b.module = ty.get<TypeKind::Module>();
    return;
  }
  case TypeKind::Forall:
    as_attribute_base1_of_forall(s, ty.get<TypeKind::Forall>(), out);
    return;
  case TypeKind::Var:
    var_attribute_base(s, ty.var_value(), out);
    return;
  case TypeKind::Quantified:
    as_attribute_base1_of_quantified(s, ty.get<TypeKind::Quantified>(), out);
    return;
  case TypeKind::QuantifiedValue: {
    AttributeBase1 &b = new_base(out, Kind::QuantifiedValue);
    b.q = ty.get<TypeKind::QuantifiedValue>();
    return;
  }
  case TypeKind::ElementOfTypeVarTuple:
  case TypeKind::TypeForm:
    instance_of(sl.object());
    return;
  case TypeKind::TypeGuard:
  case TypeKind::TypeIs:
    instance_of(sl.bool_());
    return;
  case TypeKind::Annotated:
    instance_of(sl.generic_alias());
    return;
  case TypeKind::TypeVar:
    instance_of(sl.type_var());
    return;
  case TypeKind::ParamSpec:
    instance_of(sl.param_spec());
    return;
  case TypeKind::TypeVarTuple:
    instance_of(sl.type_var_tuple());
    return;
  case TypeKind::Args:
    instance_of(sl.tuple(sl.plain_type(Stdlib::Row::object)));
    return;
  case TypeKind::Kwargs:
    instance_of(sl.param_spec_kwargs_as_dict());
    return;
  case TypeKind::ArgsValue:
    instance_of(sl.param_spec_args());
    return;
  case TypeKind::KwargsValue:
    instance_of(sl.param_spec_kwargs());
    return;
  case TypeKind::Type:
    as_attribute_base1_of_type(s, ty.get<TypeKind::Type>(), out);
    return;
  case TypeKind::Any:
    new_base(out, Kind::Any).any_style = ty.any_style();
    return;
  case TypeKind::Never:
    new_base(out, Kind::Never);
    return;
  case TypeKind::TypeAlias: {
    std::optional<TypeAlias> alias = s.queries().get_type_alias(ty.get<TypeKind::TypeAlias>());
    if (alias) as_attribute_base1(s, type_alias_value(s, *alias), out);
    return;
  }
  case TypeKind::UntypedAlias:
    as_attribute_base1(s, s.queries().untype_alias(ty), out);
    return;
  case TypeKind::Sentinel:
    instance_of(sl.sentinel());
    return;
  case TypeKind::SuperInstance: {
    const SuperInstance &si = ty.get<TypeKind::SuperInstance>();
    AttributeBase1 &b = new_base(out, Kind::SuperInstance);
    b.cls = si.cls;
    b.rare_mut().super_obj = si.obj;
    return;
  }
  case TypeKind::SelfType: {
    AttributeBase1 &b = new_base(out, Kind::SelfType);
    b.cls = ty.get<TypeKind::SelfType>();
    b.ty = ty;
    return;
  }
  case TypeKind::KwCall:
    as_attribute_base1(s, ty.get<TypeKind::KwCall>().return_ty, out);
    return;
  case TypeKind::None:
    instance_of(sl.none_type());
    return;
  case TypeKind::Unpack:
    // Only a starred expression the parser already rejected (`(*x).y`, `if *x:`) is used as a
    // value: its error is reported, so the read goes on as an error `Any`.
    new_base(out, Kind::Any).any_style = AnyStyle::Error;
    return;
  case TypeKind::SpecialForm:
  case TypeKind::Concatenate:
  case TypeKind::ParamSpecValue:
  case TypeKind::Ellipsis:
  case TypeKind::Materialization:
  case TypeKind::Falsy:
  case TypeKind::Truthy:
    return;
  case TypeKind::TypeLevelDslCall: {
    // A pending shape-language call (a parameter's `MapIntTuples` pattern read in its own
    // body, say) is used as a value through the gradual value it stands for.
    Type gradual = type_level_dsl_evaluator().fallback(ty.get<TypeKind::TypeLevelDslCall>());
    if (!gradual.is(TypeKind::TypeLevelDslCall)) as_attribute_base1(s, gradual, out);
    return;
  }
  }
}

void as_attribute_base1_of_type(AnswersSolver &s, const Type &x, AttributeBase &out) {
  const Stdlib &sl = s.stdlib();
  auto class_object_of = [&](const ClassType &c) {
    new_base(out, Kind::ClassObject).class_base = ClassBase::class_type(c);
  };
  auto type_any = [&](AnyStyle style) {
    AttributeBase1 &b = new_base(out, Kind::TypeAny);
    b.any_style = style;
  };
  switch (x.kind()) {
  case TypeKind::Literal: {
    const Lit &l = x.get<TypeKind::Literal>().value;
    class_object_of(l.is_enum() ? l.as_enum().cls : l.general_class_type(sl));
    return;
  }
  case TypeKind::LiteralString:
    class_object_of(sl.str());
    return;
  case TypeKind::Callable:
  case TypeKind::Function:
  case TypeKind::Overload:
    class_object_of(sl.function_type());
    return;
  case TypeKind::BoundMethod:
    class_object_of(sl.method_type());
    return;
  case TypeKind::Union:
    for (const Type &m : x.get<TypeKind::Union>().members) as_attribute_base1_of_type(s, m, out);
    return;
  case TypeKind::Intersect:
    as_attribute_base1_of_type(s, x.get<TypeKind::Intersect>().fallback, out);
    return;
  case TypeKind::ClassDef:
    class_object_of(class_metaclass(s, Class(x.shared_record<TypeKind::ClassDef>())));
    return;
  case TypeKind::ClassType: {
    const ClassType &c = x.get<TypeKind::ClassType>();
    if (c.targs().empty()) {
      class_object_of(c);
    } else {
      AttributeBase1 &b = new_base(out, Kind::SpecializedClassObject);
      b.class_base = ClassBase::class_type(c);
    }
    return;
  }
  case TypeKind::TypedDict:
  case TypeKind::PartialTypedDict:
    new_base(out, Kind::ClassObject).class_base = ClassBase::class_def(sl.typed_dict_fallback());
    return;
  case TypeKind::Tuple:
    as_attribute_base1_of_type(s, erase_tuple(x.get<TypeKind::Tuple>(), s).to_type(), out);
    return;
  case TypeKind::Forall:
    if (x.get<TypeKind::Forall>().body.kind() == Forallable::Kind::TypeAlias) return;
    class_object_of(sl.function_type());
    return;
  case TypeKind::Var: {
    Var v = x.var_value();
    std::optional<Type> forced;
    {
      auto guard = s.solver().recurse(v, s.recurser());
      if (guard) forced = s.solver().force_var(v);
    }
    if (forced)
      as_attribute_base1_of_type(s, *forced, out);
    else
      type_any(AnyStyle::Implicit);
    return;
  }
  case TypeKind::Quantified: {
    const Quantified &q = x.get<TypeKind::Quantified>();
    auto object_base = [&] {
      new_base(out, Kind::ClassObject).class_base = ClassBase::quantified(q, sl.object());
    };
    if (q.restriction.kind() == Restriction::Kind::Unrestricted) {
      object_base();
      return;
    }
    if (q.restriction.kind() == Restriction::Kind::Dimkit) {
      for (const Type &m : dimkit_upper_bound_members(q.restriction.dimkit_restriction(), sl)) {
        AttributeBase bases;
        as_attribute_base1(s, m, bases);
        TORVANE_CHECK(!bases.empty(), "dimkit bound members have attribute bases");
        for (const AttributeBase1 &b : bases) {
          std::optional<ClassType> c = quantified_bound_class(b, sl, s);
          TORVANE_CHECK(c.has_value(), "dimkit upper-bound members have class-instance bases");
          new_base(out, Kind::ClassObject).class_base = ClassBase::quantified(q, std::move(*c));
        }
      }
      return;
    }
    bool missed = false;
    bool any_bases = false;
    for (const Type &t : q.restriction.types()) {
      AttributeBase bases;
      as_attribute_base1(s, t, bases);
      any_bases = any_bases || !bases.empty();
      for (const AttributeBase1 &b : bases) {
        if (b.kind == Kind::Any) {
          type_any(b.any_style);
        } else if (std::optional<ClassType> c = quantified_bound_class(b, sl, s)) {
          new_base(out, Kind::ClassObject).class_base = ClassBase::quantified(q, std::move(*c));
        } else {
          missed = true;
        }
      }
    }
    if (q.restriction.kind() == Restriction::Kind::Bound && !any_bases) return;
    if (missed) object_base();
    return;
  }
  case TypeKind::QuantifiedValue: {
    const Quantified &q = x.get<TypeKind::QuantifiedValue>();
    switch (q.kind) {
    case QuantifiedKind::TypeVar:
    case QuantifiedKind::IntVar:
      class_object_of(sl.type_var());
      return;
    case QuantifiedKind::ParamSpec:
      class_object_of(sl.param_spec());
      return;
    case QuantifiedKind::TypeVarTuple:
      class_object_of(sl.type_var_tuple());
      return;
    }
    return;
  }
  case TypeKind::TypeVar:
    class_object_of(sl.type_var());
    return;
  case TypeKind::ParamSpec:
    class_object_of(sl.param_spec());
    return;
  case TypeKind::TypeVarTuple:
    class_object_of(sl.type_var_tuple());
    return;
  case TypeKind::SpecialForm: {
    SpecialForm f = x.special_form_value();
    if (f == SpecialForm::Callable || f == SpecialForm::Generic || f == SpecialForm::Protocol ||
        f == SpecialForm::Tuple) {
      type_any(AnyStyle::Implicit);
    } else if (f == SpecialForm::Type) {
      new_base(out, Kind::ClassObject).class_base = ClassBase::class_def(sl.builtins_type());
    } else {
      // At run time the other forms (`Optional`, `ClassVar`, ...) are `_SpecialForm` objects,
      // so what they lack (item assignment, most attributes) is reported as for any object.
      const Type *form = s.try_get_from_export(ModuleName::from_str("typing"), "_SpecialForm");
      new_base(out, Kind::ClassInstance).cls =
          form != nullptr && form->is(TypeKind::ClassDef)
              ? ClassType(Class(form->shared_record<TypeKind::ClassDef>()), TArgs())
              : sl.object();
    }
    return;
  }
  case TypeKind::Args:
    class_object_of(sl.tuple(sl.plain_type(Stdlib::Row::object)));
    return;
  case TypeKind::Kwargs:
    class_object_of(sl.param_spec_kwargs_as_dict());
    return;
  case TypeKind::ArgsValue:
    class_object_of(sl.param_spec_args());
    return;
  case TypeKind::KwargsValue:
    class_object_of(sl.param_spec_kwargs());
    return;
  case TypeKind::Type: {
    const Type &y = x.get<TypeKind::Type>();
    if (y.is_union()) {
      for (const Type &m : y.get<TypeKind::Union>().members)
        as_attribute_base1_of_type(s, type_of(m), out);
    } else if (y.is(TypeKind::ClassType)) {
      class_object_of(class_metaclass(s, y.get<TypeKind::ClassType>().cls()));
    } else if (y.is_any()) {
      new_base(out, Kind::ClassObject).class_base = ClassBase::class_def(sl.builtins_type());
    }
    return;
  }
  case TypeKind::Any:
    type_any(x.any_style());
    return;
  case TypeKind::Never:
    new_base(out, Kind::TypeNever);
    return;
  case TypeKind::SelfType:
    new_base(out, Kind::ClassObject).class_base = ClassBase::self_type(x.get<TypeKind::SelfType>());
    return;
  case TypeKind::None:
    class_object_of(sl.none_type());
    return;
  default:
    return;
  }
}

} // namespace torvane::alt
