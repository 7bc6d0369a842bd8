// Flag domains and dimkit restrictions: reading a domain from the type written in Flag[...],
// which types and literal values it accepts, and the upper bounds the restrictions stand for.

#include "types/shapes/dimkit_ops.h"

#include "types/all.h"
#include "types/heap.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

namespace torvane {
namespace {

// The kind test comes first, so the payload is read only when t really is a class type.
bool is_class(const Type &t, KnownClass k) {
  return t.is(TypeKind::ClassType) && t.get<TypeKind::ClassType>().has_known_class(k);
}

bool is_int_literal(const Type &t) {
  return t.is(TypeKind::Literal) && t.get<TypeKind::Literal>().value.is_int();
}
bool is_bool_literal(const Type &t) {
  return t.is(TypeKind::Literal) && t.get<TypeKind::Literal>().value.is_bool();
}
bool is_str_literal(const Type &t) {
  return t.is(TypeKind::Literal) && t.get<TypeKind::Literal>().value.is_str();
}

// The dimkit restriction of a type parameter or legacy type variable, if any.
const Restriction *restriction_of(Type &&) = delete;
// The result points into the type that was passed, which is why the overload for temporaries above
// is deleted. Null means t is neither a type parameter nor a type variable. The restriction found
// can be of any kind, so callers test for Dimkit before reading dimkit_restriction().
const Restriction *restriction_of(const Type &t) {
  if (t.is(TypeKind::Quantified)) return &t.get<TypeKind::Quantified>().restriction;
  if (t.is(TypeKind::TypeVar)) return &t.get<TypeKind::TypeVar>().restriction;
  return nullptr;
}

// Subset test: everything e admits must also be admitted by d. An unbounded tuple in d covers a
// tuple of any size in e, while a fixed one covers only the same fixed size, so a domain with
// tuple[int, int] does not contain one with tuple[int, ...].
bool domain_contains(const FlagDomain &d, const FlagDomain &e) {
  if (e.integer && !d.integer) return false;
  if (e.boolean && !d.boolean) return false;
  if (e.string && !d.string) return false;
  if (!e.tuple.is_absent()) {
    if (d.tuple.is_absent()) return false;
    if (d.tuple.kind == FlagTuple::Kind::Fixed &&
        !(e.tuple.kind == FlagTuple::Kind::Fixed && e.tuple.size == d.tuple.size)) {
      return false;
    }
  }
  if (e.none && !d.none) return false;
  return true;
}

// An exact length must equal a fixed size. An open length fits when the fixed size is still
// possible for it: with a size of 2, "at least 1" fits and "at least 3" does not.
bool tuple_fits(const FlagTuple &d, const IntTupleLength &len) {
  switch (len.kind) {
  case IntTupleLength::Kind::NotIntTuple:
    return false;
  case IntTupleLength::Kind::Exactly:
    return d.kind == FlagTuple::Kind::Unbounded ||
           (d.kind == FlagTuple::Kind::Fixed && d.size == len.count);
  case IntTupleLength::Kind::AtLeast:
    return d.kind == FlagTuple::Kind::Unbounded ||
           (d.kind == FlagTuple::Kind::Fixed && d.size >= len.count);
  }
  return false;
}

} // namespace

// Folds the written type, one member at a time, into a single domain. One member outside int,
// bool, str, None and tuples of int makes the whole result nullopt. Members are matched by class,
// so Literal[3] is refused here although flag_domain_accepts takes it as a value for an int
// domain.
std::optional<FlagDomain> flag_domain_from_type(const Type &t) {
  std::vector<const Type *> members;
  if (t.is_union()) {
    const auto &ms = t.get<TypeKind::Union>().members;
    // Without this, an empty union would give a domain with no members, which dimkit_upper_bound
    // treats as fatal.
    if (ms.empty()) return std::nullopt;
    for (const auto &m : ms) members.push_back(&m);
  } else {
    members.push_back(&t);
  }
  FlagDomain d;
  // Tells a tuple[int, ...] that was really written from an unbounded tuple that only came out of
  // merging different sizes below. The check at the end depends on it.
  bool unbounded_written = false;
  for (const Type *m : members) {
    std::optional<FlagTuple> part;
    if (is_class(*m, KnownClass::Builtins_bool)) {
      d.boolean = true;
    } else if (is_class(*m, KnownClass::Builtins_int)) {
      d.integer = true;
    } else if (is_class(*m, KnownClass::Builtins_str)) {
      d.string = true;
    } else if (m->is_none()) {
      d.none = true;
    } else if (m->is(TypeKind::Tuple)) {
      const Tuple &tu = m->get<TypeKind::Tuple>();
      if (tu.is_concrete()) {
        // The empty tuple has no elements to refuse and gives a fixed size of 0.
        for (const auto &e : tu.elements()) {
          if (!is_class(e, KnownClass::Builtins_int)) return std::nullopt;
        }
        part = FlagTuple::fixed(tu.elements().size());
      } else if (tu.is_unbounded() && is_class(tu.element(), KnownClass::Builtins_int)) {
        part = FlagTuple::unbounded();
        unbounded_written = true;
      } else {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    if (!part) continue;
    // The domain has room for one tuple form. Two fixed tuples of the same size stay as they are;
    // any other pair becomes unbounded.
    if (d.tuple.is_absent()) {
      d.tuple = *part;
    } else if (!(d.tuple.kind == FlagTuple::Kind::Fixed && part->kind == FlagTuple::Kind::Fixed &&
                 d.tuple.size == part->size)) {
      d.tuple = FlagTuple::unbounded();
    }
  }
  // tuple[int] | tuple[int, int] merges to unbounded and is refused here, because the domain
  // cannot say "1 or 2" and would otherwise admit every length. With tuple[int, ...] also in the
  // union the same merge is right, since that member covers both sizes.
  if (d.tuple.kind == FlagTuple::Kind::Unbounded && !unbounded_written) return std::nullopt;
  return d;
}

// The order is fixed and does not follow the written one: None | int gives int, then None. The
// type list, the class names and the display text are all built from this list, so a new member or
// another order shows up in each of them.
std::vector<FlagMember> flag_domain_members(const FlagDomain &d) {
  std::vector<FlagMember> out;
  if (d.integer) out.push_back(FlagMember::IntMember);
  if (d.boolean) out.push_back(FlagMember::BoolMember);
  if (d.string) out.push_back(FlagMember::StrMember);
  if (!d.tuple.is_absent()) out.push_back(FlagMember::TupleMember);
  if (d.none) out.push_back(FlagMember::NoneMember);
  return out;
}

std::vector<Type> flag_domain_types(const FlagDomain &d, const Stdlib &stdlib) {
  std::vector<Type> out;
  for (FlagMember m : flag_domain_members(d)) {
    switch (m) {
    case FlagMember::IntMember:
      out.push_back(stdlib.plain_type(Stdlib::Row::int_));
      break;
    case FlagMember::BoolMember:
      out.push_back(stdlib.plain_type(Stdlib::Row::bool_));
      break;
    case FlagMember::StrMember:
      out.push_back(stdlib.plain_type(Stdlib::Row::str));
      break;
    case FlagMember::TupleMember:
      // A size of 2 gives tuple[int, int], and a size of 0 the empty tuple.
      if (d.tuple.kind == FlagTuple::Kind::Fixed) {
        out.push_back(tuple_type(Tuple::concrete(
            std::vector<Type>(d.tuple.size, stdlib.plain_type(Stdlib::Row::int_)))));
      } else {
        out.push_back(stdlib.tuple(stdlib.plain_type(Stdlib::Row::int_)).to_type());
      }
      break;
    case FlagMember::NoneMember:
      out.push_back(stdlib.plain_type(Stdlib::Row::none_type));
      break;
    }
  }
  return out;
}

// Any counts as an integer, and a union counts when all its members do, so an empty union passes.
// A type parameter counts only through a Flag domain without bool, str, tuple or None: Flag[int]
// passes, while Flag[int | None] and Index do not.
bool is_int(const Type &t) {
  if (is_int_literal(t) || is_class(t, KnownClass::Builtins_int) || t.is(TypeKind::Int) ||
      t.is_any()) {
    return true;
  }
  if (t.is_union()) {
    for (const auto &m : t.get<TypeKind::Union>().members) {
      if (!is_int(m)) return false;
    }
    return true;
  }
  if (const Restriction *r = restriction_of(t)) {
    if (r->kind() != Restriction::Kind::Dimkit) return false;
    const DimkitRestriction &dk = r->dimkit_restriction();
    return dk.kind == DimkitRestriction::Kind::Flag && dk.flag.tuple.is_absent() &&
           !dk.flag.boolean && !dk.flag.string && !dk.flag.none;
  }
  return false;
}

// The length is exact only when no part of the tuple is open. For an unpacked tuple the prefix and
// suffix are added to the length of the middle: one int on each side of tuple[int, ...] gives
// AtLeast 2, and around a concrete tuple of three ints it gives Exactly 5.
IntTupleLength int_tuple_length(const Tuple &t) {
  auto all_int = [](std::span<const Type> ts) {
    for (const auto &e : ts) {
      if (!is_int(e)) return false;
    }
    return true;
  };
  switch (t.kind()) {
  case Tuple::Kind::Concrete:
    if (!all_int(t.elements())) return {IntTupleLength::Kind::NotIntTuple};
    return {IntTupleLength::Kind::Exactly, t.elements().size()};
  case Tuple::Kind::Unbounded:
    if (!is_int(t.element())) return {IntTupleLength::Kind::NotIntTuple};
    return {IntTupleLength::Kind::AtLeast, 0};
  case Tuple::Kind::Unpacked: {
    if (!all_int(t.prefix()) || !all_int(t.suffix())) return {IntTupleLength::Kind::NotIntTuple};
    size_t fixed = t.prefix().size() + t.suffix().size();
    const Type &m = t.middle();
    // Any can stand for a run of items of unknown length, so only the items around it are counted.
    if (m.is_any()) return {IntTupleLength::Kind::AtLeast, fixed};
    if (m.is(TypeKind::Tuple)) {
      IntTupleLength inner = int_tuple_length(m.get<TypeKind::Tuple>());
      if (inner.kind == IntTupleLength::Kind::NotIntTuple) return inner;
      // The inner kind is kept, so an open middle makes the whole tuple open.
      return {inner.kind, fixed + inner.count};
    }
    // A middle of another kind, such as a type variable, does not show here that its items are
    // integers.
    return {IntTupleLength::Kind::NotIntTuple};
  }
  }
  TORVANE_UNREACHABLE("bad tuple kind");
}

// Any passes, and a union needs each member to pass. A restricted type parameter is judged by its
// whole domain: a Flag[int] parameter fits the domain int | str, but a Flag[int | str] parameter
// does not fit int. Other types need just one enabled member that matches.
bool flag_domain_accepts(const FlagDomain &d, const Type &t) {
  if (t.is_any()) return true;
  if (t.is_union()) {
    for (const auto &m : t.get<TypeKind::Union>().members) {
      if (!flag_domain_accepts(d, m)) return false;
    }
    return true;
  }
  if (const Restriction *r = restriction_of(t)) {
    // Restrictions of other kinds are not looked into; the answer is no at once.
    if (r->kind() != Restriction::Kind::Dimkit) return false;
    const DimkitRestriction &dk = r->dimkit_restriction();
    return dk.kind == DimkitRestriction::Kind::Flag && domain_contains(d, dk.flag);
  }
  if (d.integer &&
      (t.is(TypeKind::Int) || is_class(t, KnownClass::Builtins_int) || is_int_literal(t))) {
    return true;
  }
  if (d.boolean && (is_bool_literal(t) || is_class(t, KnownClass::Builtins_bool))) return true;
  if (d.string && (t.is(TypeKind::LiteralString) || is_str_literal(t) ||
                   is_class(t, KnownClass::Builtins_str))) {
    return true;
  }
  if (!d.tuple.is_absent()) {
    // The bare class tuple states neither length nor element types, so it passes even for a fixed
    // size.
    if (is_class(t, KnownClass::Builtins_tuple)) return true;
    if (t.is(TypeKind::Tuple) && tuple_fits(d.tuple, int_tuple_length(t.get<TypeKind::Tuple>()))) {
      return true;
    }
  }
  if (d.none && t.is_none()) return true;
  return false;
}

// Stricter than flag_domain_accepts, because the type has to pin down a value. The class int is
// refused, and a tuple must be concrete with an integer literal in each place: a fixed size of 2
// takes the literals 3 and 4, but not 3 and int.
bool flag_domain_accepts_literal(const FlagDomain &d, const Type &t) {
  // None has a single value, so it counts as a literal.
  if (t.is(TypeKind::Literal) || t.is_none()) return flag_domain_accepts(d, t);
  if (t.is(TypeKind::Tuple) && t.get<TypeKind::Tuple>().is_concrete()) {
    if (d.tuple.is_absent()) return false;
    const auto &es = t.get<TypeKind::Tuple>().elements();
    if (d.tuple.kind == FlagTuple::Kind::Fixed && es.size() != d.tuple.size) return false;
    for (const auto &e : es) {
      if (!is_int_literal(e)) return false;
    }
    return true;
  }
  return false;
}

Type dimkit_upper_bound(const DimkitRestriction &r, const Stdlib &stdlib, const TypeHeap &heap) {
  switch (r.kind) {
  case DimkitRestriction::Kind::Index:
  case DimkitRestriction::Kind::NamedInts:
    return stdlib.plain_type(Stdlib::Row::object);
  case DimkitRestriction::Kind::Flag: {
    std::vector<Type> ts = flag_domain_types(r.flag, stdlib);
    // flag_domain_from_type does not return an empty domain: it refuses an empty union, and each
    // member it accepts sets a flag or the tuple.
    if (ts.empty()) TORVANE_FATAL("a `Flag` domain always has at least one member");
    if (ts.size() == 1) return std::move(ts[0]);
    return unions(std::move(ts), heap);
  }
  }
  TORVANE_UNREACHABLE("bad dimkit restriction");
}

// The same bound as dimkit_upper_bound, left as separate members instead of one union, so no heap
// is needed. An empty domain gives an empty list here, not a fatal error.
std::vector<Type> dimkit_upper_bound_members(const DimkitRestriction &r, const Stdlib &stdlib) {
  switch (r.kind) {
  case DimkitRestriction::Kind::Index:
  case DimkitRestriction::Kind::NamedInts:
    return {stdlib.plain_type(Stdlib::Row::object)};
  case DimkitRestriction::Kind::Flag:
    return flag_domain_types(r.flag, stdlib);
  }
  TORVANE_UNREACHABLE("bad dimkit restriction");
}

// Runs parallel to dimkit_upper_bound_members, in the same order. Both tuple forms give
// builtins.tuple, so the length is lost. The views refer to string literals and stay valid after
// the call.
std::vector<std::string_view> dimkit_upper_bound_class_names(const DimkitRestriction &r) {
  switch (r.kind) {
  case DimkitRestriction::Kind::Index:
  case DimkitRestriction::Kind::NamedInts:
    return {"builtins.object"};
  case DimkitRestriction::Kind::Flag: {
    std::vector<std::string_view> out;
    for (FlagMember m : flag_domain_members(r.flag)) {
      switch (m) {
      case FlagMember::IntMember:
        out.push_back("builtins.int");
        break;
      case FlagMember::BoolMember:
        out.push_back("builtins.bool");
        break;
      case FlagMember::StrMember:
        out.push_back("builtins.str");
        break;
      case FlagMember::TupleMember:
        out.push_back("builtins.tuple");
        break;
      case FlagMember::NoneMember:
        out.push_back("types.NoneType");
        break;
      }
    }
    return out;
  }
  }
  TORVANE_UNREACHABLE("bad dimkit restriction");
}

std::string_view display_name(FlagMember m) {
  switch (m) {
  case FlagMember::IntMember:
    return "int";
  case FlagMember::BoolMember:
    return "bool";
  case FlagMember::StrMember:
    return "str";
  case FlagMember::TupleMember:
    return "tuple[int, ...]";
  case FlagMember::NoneMember:
    return "None";
  }
  TORVANE_UNREACHABLE("bad flag member");
}

std::string display_string(const FlagDomain &d) {
  std::string out;
  bool first = true;
  for (FlagMember m : flag_domain_members(d)) {
    if (!first) out += " | ";
    first = false;
    // display_name knows only the unbounded tuple, so a fixed size is spelled out below: int with
    // a size of 2 prints "int | tuple[int, int]".
    if (m != FlagMember::TupleMember || d.tuple.kind == FlagTuple::Kind::Unbounded) {
      out += display_name(m);
      continue;
    }
    // The loop below would print "tuple[]" for a size of 0, which is not how Python writes the
    // empty tuple type.
    if (d.tuple.size == 0) {
      out += "tuple[()]";
      continue;
    }
    out += "tuple[";
    for (size_t i = 0; i < d.tuple.size; ++i) {
      if (i) out += ", ";
      out += "int";
    }
    out += ']';
  }
  return out;
}

std::string display_string(const DimkitRestriction &r) {
  switch (r.kind) {
  case DimkitRestriction::Kind::Flag:
    return "Flag[" + display_string(r.flag) + "]";
  case DimkitRestriction::Kind::Index:
    return "Index";
  case DimkitRestriction::Kind::NamedInts:
    return "NamedInts";
  }
  TORVANE_UNREACHABLE("bad dimkit restriction");
}

} // namespace torvane
