// Constructors and queries on types: the questions the checker asks of any type (its call
// signatures, first parameter, return type, callee kind, function metadata, qualified name
// and static truth value) and the small constructors of optional and unbounded tuples.

#include "types/all.h"
#include "types/heap.h"
#include "types/internal/compare.h"
#include "types/simplify.h"
#include "types/type_ops.h"

#include <algorithm>

namespace torvane {

// An element that stands for one item of a TypeVarTuple becomes a tuple that unpacks the whole
// parameter, because repeating the element would lose its tie to that parameter. Any other element
// gives tuple[elt, ...].
Type unbounded_tuple(Type elt) {
  if (elt.is(TypeKind::ElementOfTypeVarTuple)) {
    Type ts = elt.get<TypeKind::ElementOfTypeVarTuple>().to_type();
    return tuple_type(Tuple::unpacked({}, std::move(ts), {}));
  }
  return tuple_type(Tuple::unbounded(std::move(elt)));
}

// Adds None to a type while keeping the union's members ordered by cmp3 and free of a second None.
// Nothing is flattened or simplified. A union passed in must already have its members in cmp3
// order.
Type optional(Type t) {
  Type none = Type::none();
  if (t.is_union()) {
    // Only the members are carried over. The union is rebuilt below, so a display name from an
    // alias is dropped and the wider union does not print under the alias's name.
    std::vector<Type> members = std::move(t).take<TypeKind::Union>().members;
    // The binary search finds either None itself or the place where it belongs, so inserting there
    // keeps the order. On unsorted members it could miss an existing None and add another.
    auto it = std::lower_bound(members.begin(), members.end(), none,
                               [](const Type &a, const Type &b) { return cmp3(a, b) < 0; });
    if (it == members.end() || !(*it == none)) members.insert(it, none);
    return Type::make<TypeKind::Union>(std::move(members));
  }
  int c = cmp3(t, none);
  // Optional of None is plain None, not a union with one member.
  if (c == 0) return none;
  std::vector<Type> members;
  if (c > 0) {
    members = {std::move(none), std::move(t)};
  } else {
    members = {std::move(t), std::move(none)};
  }
  return Type::make<TypeKind::Union>(std::move(members));
}

// The value is made on the first call and kept for the life of the process; each call returns it
// by value from the same static.
Type gradual_int_dimension_type() {
  // Immortal, so the leak checker sees the boxed payload as kept rather than lost.
  static const Type *t = [] {
    auto *made = new Type(Int::gradual().to_type());
    made->make_immortal();
    return made;
  }();
  return *t;
}

// Calls f once for each signature, in stored order for overloads, with the type parameters that
// bind it or null when it is not generic. Both arguments refer into t, so a visitor that keeps
// them must not outlive it. Bound methods are passed with their receiver parameter still in place.
// Unions, class objects and other kinds produce no call.
void toplevel_callable_signatures(const Type &t, SignatureVisitor f) {
  auto overload = [&](const Overload &o) {
    for (const auto &s : o.signatures) {
      switch (s.kind()) {
      case OverloadType::Kind::Function:
        f(s.function().signature, nullptr);
        break;
      case OverloadType::Kind::Forall:
        f(s.forall().body.signature, &s.forall().tparams);
        break;
      }
    }
  };
  switch (t.kind()) {
  case TypeKind::Callable:
    f(t.get<TypeKind::Callable>(), nullptr);
    return;
  case TypeKind::Function:
    f(t.get<TypeKind::Function>().signature, nullptr);
    return;
  case TypeKind::BoundMethod: {
    const BoundMethodType &b = t.get<TypeKind::BoundMethod>().func;
    switch (b.kind()) {
    case BoundMethodType::Kind::Function:
      f(b.function().signature, nullptr);
      return;
    case BoundMethodType::Kind::Forall:
      f(b.forall().body.signature, &b.forall().tparams);
      return;
    case BoundMethodType::Kind::Overload:
      overload(b.overload());
      return;
    }
    return;
  }
  case TypeKind::Overload:
    overload(t.get<TypeKind::Overload>());
    return;
  case TypeKind::Forall: {
    const ForallType &g = t.get<TypeKind::Forall>();
    switch (g.body.kind()) {
    case Forallable::Kind::Function:
      f(g.body.function().signature, &g.tparams);
      return;
    case Forallable::Kind::Callable:
      f(g.body.callable(), &g.tparams);
      return;
    // A generic type alias has type parameters but no signature to visit.
    case Forallable::Kind::TypeAlias:
      return;
    }
    return;
  }
  default:
    return;
  }
}

// The kinds accepted here must stay in step with those toplevel_callable_signatures visits, or
// callers would see a callable without signatures or the reverse.
bool is_toplevel_callable(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Callable:
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    return true;
  case TypeKind::Forall:
    return t.get<TypeKind::Forall>().body.kind() != Forallable::Kind::TypeAlias;
  default:
    return false;
  }
}

// Yields a signature only where there is exactly one to choose, so overloads give nullopt. A
// Forall at the top level gives nullopt as well. The receiver of a bound method is not removed: a
// method (self, x) comes out with two parameters.
std::optional<Callable> to_callable(Type t) {
  switch (t.kind()) {
  case TypeKind::Callable:
    return std::move(t).take<TypeKind::Callable>();
  case TypeKind::Function:
    return std::move(t).take<TypeKind::Function>().signature;
  case TypeKind::BoundMethod: {
    // This refers into t, so the signatures below are copied out, not moved as in the two cases
    // above.
    const BoundMethodType &b = t.get<TypeKind::BoundMethod>().func;
    switch (b.kind()) {
    case BoundMethodType::Kind::Function:
      return b.function().signature;
    case BoundMethodType::Kind::Forall:
      // The signature is returned alone; the type parameters that bind it are not part of a
      // Callable.
      return b.forall().body.signature;
    case BoundMethodType::Kind::Overload:
      return std::nullopt;
    }
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

namespace {

// Nothing collected means no answer, which is different from Never. A single type is returned
// untouched, and only two or more go through the union simplifier.
std::optional<Type> collect_union(std::vector<Type> tys, const TypeHeap &heap) {
  if (tys.empty()) return std::nullopt;
  if (tys.size() == 1) return std::move(tys[0]);
  return unions(std::move(tys), heap);
}

} // namespace

// Joins the first parameter of every signature, so overloads taking int and str give int | str. A
// signature without a first parameter adds nothing, and if none has one the result is nullopt.
std::optional<Type> callable_first_param(const Type &t, const TypeHeap &heap) {
  std::vector<Type> tys;
  toplevel_callable_signatures(t, [&](const Callable &c, const Arc<TParams> *) {
    switch (c.params.kind()) {
    case Params::Kind::List:
    case Params::Kind::Partial:
      if (!c.params.param_list().empty()) tys.push_back(c.params.param_list().items()[0].ty());
      return;
    // `...` accepts any arguments, so its first parameter is an implicit Any.
    case Params::Kind::Ellipsis:
      tys.push_back(Type::any_implicit());
      return;
    // Only the parameters written before the ParamSpec are known; with an empty prefix the first
    // one cannot be named.
    case Params::Kind::ParamSpec:
      if (!c.params.prefix().empty()) tys.push_back(c.params.prefix()[0].ty());
      return;
    case Params::Kind::Materialization:
      return;
    }
  });
  return collect_union(std::move(tys), heap);
}

// Every signature contributes its return type, so nullopt here means that t had no signature at
// all.
std::optional<Type> callable_return_type(const Type &t, const TypeHeap &heap) {
  std::vector<Type> tys;
  toplevel_callable_signatures(
      t, [&](const Callable &c, const Arc<TParams> *) { tys.push_back(c.ret); });
  return collect_union(std::move(tys), heap);
}

// Returns a pointer borrowed from t's own record, valid only while t keeps that record. An
// overload answers with the metadata of the overload as a whole, not with that of one of its
// signatures. Callables have none, generic or not, and give null.
const FuncMetadata *toplevel_func_metadata(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Function:
    return t.get<TypeKind::Function>().metadata.get();
  case TypeKind::BoundMethod: {
    const BoundMethodType &b = t.get<TypeKind::BoundMethod>().func;
    switch (b.kind()) {
    case BoundMethodType::Kind::Function:
      return b.function().metadata.get();
    case BoundMethodType::Kind::Forall:
      return b.forall().body.metadata.get();
    case BoundMethodType::Kind::Overload:
      return b.overload().metadata.get();
    }
    return nullptr;
  }
  case TypeKind::Overload:
    return t.get<TypeKind::Overload>().metadata.get();
  case TypeKind::Forall: {
    const ForallType &g = t.get<TypeKind::Forall>();
    return g.body.kind() == Forallable::Kind::Function ? g.body.function().metadata.get() : nullptr;
  }
  default:
    return nullptr;
  }
}

FuncMetadata *toplevel_func_metadata_mut(Type &t) {
  // Asking the read-only query first means that mutable access is requested only for types that do
  // have metadata. The two switches must therefore cover the same kinds.
  if (toplevel_func_metadata(t) == nullptr) return nullptr;
  switch (t.kind()) {
  case TypeKind::Function:
    return &t.get_mut<TypeKind::Function>().metadata.mut();
  case TypeKind::BoundMethod: {
    BoundMethodType &b = t.get_mut<TypeKind::BoundMethod>().func;
    switch (b.kind()) {
    case BoundMethodType::Kind::Function:
      return &b.function_mut().metadata.mut();
    case BoundMethodType::Kind::Forall:
      return &b.forall_mut().body.metadata.mut();
    case BoundMethodType::Kind::Overload:
      return b.overload_mut().metadata.get();
    }
    return nullptr;
  }
  case TypeKind::Overload:
    return t.get_mut<TypeKind::Overload>().metadata.get();
  case TypeKind::Forall:
    // The check at the top has already ruled out a Forall over a callable or an alias, so the body
    // is a function here.
    return &t.get_mut<TypeKind::Forall>().body.function_mut().metadata.mut();
  default:
    return nullptr;
  }
}

bool is_override(const Type &t) {
  const FuncMetadata *m = toplevel_func_metadata(t);
  return m && m->flags.is_override;
}

// Null covers two cases that callers cannot tell apart: a type without function metadata and a
// function that is not deprecated.
const Deprecation *function_deprecation(const Type &t) {
  const FuncMetadata *m = toplevel_func_metadata(t);
  return m ? m->flags.deprecation.get() : nullptr;
}

const PropertyMetadata *property_metadata(const Type &t) {
  const FuncMetadata *m = toplevel_func_metadata(t);
  return m ? m->flags.property_metadata.get() : nullptr;
}

bool is_property_getter(const Type &t) {
  const PropertyMetadata *p = property_metadata(t);
  return p && p->role == PropertyRole::Getter;
}

// The getter is read from the setter's own property metadata, which leads from the write side of a
// property back to its read side. Every other role gives nullopt.
std::optional<Type> is_property_setter_with_getter(const Type &t) {
  const PropertyMetadata *p = property_metadata(t);
  if (p && p->role == PropertyRole::Setter) return p->getter;
  return std::nullopt;
}

// Replaces any earlier property metadata as a whole. A type without function metadata is left as
// it was and reported with false.
bool set_property_metadata(Type &t, PropertyMetadata md) {
  FuncMetadata *m = toplevel_func_metadata_mut(t);
  if (!m) return false;
  m->flags.property_metadata = Box<PropertyMetadata>(std::move(md));
  return true;
}

namespace {

// Follows the chain of wrapped functions from x0 and reports whether it meets a function of the
// target kind, a variable or a type parameter. Only the type itself and union members are looked
// at, so the T in list[T] does not count. The walk ends at a type without metadata or a function
// that wraps nothing.
bool needs_widening(const Type &x0, const FunctionKind &target) {
  const Type *x = &x0;
  while (true) {
    switch (x->kind()) {
    case TypeKind::Var:
    case TypeKind::Quantified:
    case TypeKind::ElementOfTypeVarTuple:
      return true;
    // Each member may start a chain of its own, so each gets a full walk, and one hit is enough.
    case TypeKind::Union:
      for (const auto &m : x->get<TypeKind::Union>().members) {
        if (needs_widening(m, target)) return true;
      }
      return false;
    default:
      break;
    }
    const FuncMetadata *m = toplevel_func_metadata(*x);
    if (!m) return false;
    // Testing the kind before stepping on finds a match at any depth: for target f, a g that wraps
    // f matches on the second round.
    if (m->kind == target) return true;
    if (!m->flags.wrapped) return false;
    x = m->flags.wrapped.get();
  }
}

} // namespace

// Records what a function wraps, storing an explicit Any in place of a type that needs widening.
// This keeps a function out of its own chain, so wrapping it again and again cannot nest without
// end.
bool set_wrapped(Type &t, Type wrapped) {
  const FuncMetadata *current = toplevel_func_metadata(t);
  if (!current) return false;
  // Decided before mutable access is taken, since current points into the same metadata and is not
  // used after this.
  bool widen = needs_widening(wrapped, current->kind);
  FuncMetadata *m = toplevel_func_metadata_mut(t);
  m->flags.wrapped = Box<Type>(widen ? Type::any_explicit() : std::move(wrapped));
  return true;
}

std::optional<CalleeKind> callee_kind(const Type &t0) {
  // A KwCall is read through to what it returns, however many are nested.
  const Type *t = &t0;
  while (t->is(TypeKind::KwCall)) t = &t->get<TypeKind::KwCall>().return_ty;
  switch (t->kind()) {
  case TypeKind::Callable:
    return CalleeKind::callable();
  case TypeKind::Function:
    return CalleeKind::function(t->get<TypeKind::Function>().metadata->kind);
  case TypeKind::Overload:
    return CalleeKind::function(t->get<TypeKind::Overload>().metadata->kind);
  // The class handle shares the definition's record, from which ClassKind picks out the classes it
  // treats specially.
  case TypeKind::ClassDef:
    return CalleeKind::class_(ClassKind::from_class(Class(t->shared_record<TypeKind::ClassDef>())));
  case TypeKind::Forall: {
    const Forallable &body = t->get<TypeKind::Forall>().body;
    switch (body.kind()) {
    case Forallable::Kind::Function:
      return CalleeKind::function(body.function().metadata->kind);
    case Forallable::Kind::Callable:
      return CalleeKind::callable();
    case Forallable::Kind::TypeAlias:
      // An alias is judged by its body alone. The temporary type lives until the recursive call
      // has returned, and the result holds its own value.
      return callee_kind(Forallable(body).as_type());
    }
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

// Gives the truth value only when it holds for every value of the type; nullopt means that it
// cannot be told statically.
std::optional<bool> as_bool(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Literal: {
    const Lit &l = t.get<TypeKind::Literal>().value;
    switch (l.kind()) {
    case Lit::Kind::Str:
      return !l.as_str().empty();
    case Lit::Kind::Int:
      return !l.as_int().is_zero();
    case Lit::Kind::Bool:
      return l.as_bool();
    case Lit::Kind::Bytes:
      return !l.as_bytes().empty();
    // An enum class may define its own `__bool__`, so a member's truth is left open.
    case Lit::Kind::Enum:
      return std::nullopt;
    }
    return std::nullopt;
  }
  case TypeKind::Type:
  case TypeKind::Sentinel:
  case TypeKind::Truthy:
  // Function and method objects define no `__bool__` or `__len__`: they are always true.
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    return true;
  case TypeKind::Forall:
    if (t.get<TypeKind::Forall>().body.kind() == Forallable::Kind::Function) return true;
    return std::nullopt;
  case TypeKind::Falsy:
  case TypeKind::None:
    return false;
  case TypeKind::Union: {
    const auto &ms = t.get<TypeKind::Union>().members;
    if (ms.empty()) return std::nullopt;
    std::optional<bool> answer;
    // Members must all be decided and agree: True | 1 is true, while True | 0 is undecided, as is
    // a union with one undecided member.
    for (const auto &m : ms) {
      auto b = as_bool(m);
      if (!b || (answer && *answer != *b)) return std::nullopt;
      answer = b;
    }
    return answer;
  }
  // A value of an intersection belongs to every member, so the first decided member speaks for the
  // whole: int & falsy is false.
  case TypeKind::Intersect:
    for (const auto &m : t.get<TypeKind::Intersect>().members) {
      if (auto b = as_bool(m)) return b;
    }
    return std::nullopt;
  case TypeKind::ClassType: {
    const ClassType &c = t.get<TypeKind::ClassType>();
    auto k = c.cls().known_class();
    bool container = k == KnownClass::Builtins_dict || k == KnownClass::Builtins_frozenset ||
                     k == KnownClass::Builtins_list || k == KnownClass::Builtins_set;
    // No value has type Never, so a container of Never can only be empty. For a dict the first
    // argument is the key type.
    if (container && !c.targs().args().empty() && c.targs().args()[0].is_never()) return false;
    return std::nullopt;
  }
  case TypeKind::Tuple: {
    const Tuple &tu = t.get<TypeKind::Tuple>();
    // Only a fixed length settles the answer; tuple[int, ...] may be empty.
    if (tu.is_concrete()) return !tu.elements().empty();
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

// Splits a type into its type parameter and what that parameter is intersected with, null for a
// bare parameter. Both pointers borrow from t.
std::optional<std::pair<const Quantified *, const Type *>> as_quantified(const Type &t) {
  if (t.is(TypeKind::Quantified)) {
    return std::make_pair(&t.get<TypeKind::Quantified>(), static_cast<const Type *>(nullptr));
  }
  if (t.is(TypeKind::Intersect)) {
    const auto &ms = t.get<TypeKind::Intersect>().members;
    if (ms.size() != 2) return std::nullopt;
    bool q0 = ms[0].is(TypeKind::Quantified);
    bool q1 = ms[1].is(TypeKind::Quantified);
    // Equal flags mean that neither or both members are parameters, and in both cases there is no
    // single one to return.
    if (q0 == q1) return std::nullopt;
    const Type &q = q0 ? ms[0] : ms[1];
    const Type &other = q0 ? ms[1] : ms[0];
    return std::make_pair(&q.get<TypeKind::Quantified>(), &other);
  }
  return std::nullopt;
}

// The name is borrowed from t's record or its class, so t has to outlive the use of the pointer.
const QName *qname(const Type &t) {
  switch (t.kind()) {
  case TypeKind::ClassDef:
    return &t.get<TypeKind::ClassDef>().qname;
  case TypeKind::ClassType:
    return &t.get<TypeKind::ClassType>().cls().qname();
  case TypeKind::SelfType:
    return &t.get<TypeKind::SelfType>().cls().qname();
  case TypeKind::TypedDict:
  case TypeKind::PartialTypedDict: {
    const TypedDict &td = t.is(TypeKind::TypedDict) ? t.get<TypeKind::TypedDict>()
                                                    : t.get<TypeKind::PartialTypedDict>();
    return td.is_anonymous() ? nullptr : &td.cls().qname();
  }
  case TypeKind::TypeVar:
    return &t.get<TypeKind::TypeVar>().qname;
  case TypeKind::ParamSpec:
    return &t.get<TypeKind::ParamSpec>().qname;
  case TypeKind::TypeVarTuple:
    return &t.get<TypeKind::TypeVarTuple>().qname;
  case TypeKind::Sentinel:
    return &t.get<TypeKind::Sentinel>().qname;
  case TypeKind::Literal: {
    const Lit &l = t.get<TypeKind::Literal>().value;
    // An enum literal answers with the name of its class, not of the member; other literals have
    // no name.
    return l.is_enum() ? &l.as_enum().cls.cls().qname() : nullptr;
  }
  default:
    return nullptr;
  }
}

// Opens one level only: a union nested as a member stays whole. A type that is not a union, Never
// included, comes back as a single element, so callers handle both shapes alike.
std::vector<Type> into_unions(Type t) {
  if (t.is_union()) return std::move(t).take<TypeKind::Union>().members;
  std::vector<Type> out;
  out.push_back(std::move(t));
  return out;
}

} // namespace torvane
