/*
 * Gives the type records their three-way ordering, hashing and debug text, and converts generic
 * and bound callables into plain `Type` values. Ordering and hashing look at the same parts that
 * equality does, so records that are equal compare as 0 and feed the same data to the hasher;
 * whatever equality ignores must stay out of both. Records that hold one of several alternatives
 * settle on the kind before touching the payload. The conversions funnel through
 * `Forallable::forall`, which decides whether a generic wrapper is needed at all, and receiver
 * stripping rebuilds each signature without changing the original.
 */
#include "types/type_records.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"

namespace torvane {

// Relations.

int compare(const Union &a, const Union &b) { return cmp3(a.members, b.members); }
// Only the members are hashed. The display name takes no part in equality, so hashing it would
// give different hashes to equal unions written through different aliases.
void hash_into(Hasher &h, const Union &u) { h.write(u.members); }
// Prints a bare tuple: `(module, name)` for a plain alias, with the type arguments as a third item
// only when there are some.
void debug_fmt(std::string &out, const UnionAliasName &n) {
  out += '(';
  debug_value(out, n.module);
  out += ", ";
  debug_value(out, n.name);
  if (!n.targs.empty()) {
    out += ", ";
    debug_value(out, n.targs);
  }
  out += ')';
}
// The display name is shown here although comparison and hashing skip it, so two equal unions can
// have different debug text.
void debug_fmt(std::string &out, const Union &u) {
  DebugStruct(out, "Union")
      .field("members", u.members)
      .field("display_name", u.display_name)
      .finish();
}

int compare(const Intersect &a, const Intersect &b) {
  TORVANE_CMP(a.members, b.members);
  return cmp3(a.fallback, b.fallback);
}
void hash_into(Hasher &h, const Intersect &i) {
  h.write(i.members);
  h.write(i.fallback);
}
void debug_fmt(std::string &out, const Intersect &i) {
  DebugTuple(out, "Intersect").field(i.members).field(i.fallback).finish();
}

int compare(const Annotated &a, const Annotated &b) {
  TORVANE_CMP(a.ty, b.ty);
  return cmp3(a.metadata, b.metadata);
}
void hash_into(Hasher &h, const Annotated &a) {
  h.write(a.ty);
  h.write(a.metadata);
}
void debug_fmt(std::string &out, const Annotated &a) {
  DebugTuple(out, "Annotated").field(a.ty).field(a.metadata).finish();
}

int compare(const Concatenate &a, const Concatenate &b) {
  TORVANE_CMP(a.prefix, b.prefix);
  return cmp3(a.param_spec, b.param_spec);
}
void hash_into(Hasher &h, const Concatenate &c) {
  h.write(c.prefix);
  h.write(c.param_spec);
}
void debug_fmt(std::string &out, const Concatenate &c) {
  DebugTuple(out, "Concatenate").field(c.prefix).field(c.param_spec).finish();
}

// The parameter lists decide first; the bodies are compared only when `tparams_compare` returns 0.
int compare(const Forall<Function> &a, const Forall<Function> &b) {
  if (int c = tparams_compare(a.tparams, b.tparams)) return c;
  return cmp3(a.body, b.body);
}
// Hashes the parameter list itself, not the pointer to it, so `tparams` must not be null here.
void hash_into(Hasher &h, const Forall<Function> &f) {
  h.write(*f.tparams);
  h.write(f.body);
}
void debug_fmt(std::string &out, const Forall<Function> &f) {
  DebugStruct(out, "Forall").field("tparams", *f.tparams).field("body", f.body).finish();
}

// The kind has to be settled first: the accessors use `std::get`, which throws when the variant
// holds the other alternative. Past the first line both sides hold the same one, so switching on
// `a` alone is enough.
int compare(const OverloadType &a, const OverloadType &b) {
  TORVANE_CMP(a.kind(), b.kind());
  switch (a.kind()) {
  case OverloadType::Kind::Function:
    return cmp3(a.function(), b.function());
  case OverloadType::Kind::Forall:
    return cmp3(a.forall(), b.forall());
  }
  TORVANE_UNREACHABLE("bad overload signature");
}
void hash_into(Hasher &h, const OverloadType &o) {
  // The kind is the variant's index (Function 0, Forall 1) and goes in ahead of the payload, so a
  // function and a generic function never feed the hasher the same sequence. The enumerators must
  // stay in the order of the variant's alternatives.
  h.write_u64(static_cast<uint64_t>(o.kind()));
  switch (o.kind()) {
  case OverloadType::Kind::Function:
    h.write(o.function());
    return;
  case OverloadType::Kind::Forall:
    h.write(o.forall());
    return;
  }
}
void debug_fmt(std::string &out, const OverloadType &o) {
  switch (o.kind()) {
  case OverloadType::Kind::Function:
    DebugTuple(out, "Function").field(o.function()).finish();
    return;
  case OverloadType::Kind::Forall:
    DebugTuple(out, "Forall").field(o.forall()).finish();
    return;
  }
}

int compare(const Overload &a, const Overload &b) {
  TORVANE_CMP(a.signatures, b.signatures);
  // Compares the metadata records inside the boxes, as equality does, rather than the boxes'
  // addresses.
  return cmp3(*a.metadata, *b.metadata);
}
void hash_into(Hasher &h, const Overload &o) {
  h.write(o.signatures);
  h.write(*o.metadata);
}
void debug_fmt(std::string &out, const Overload &o) {
  DebugStruct(out, "Overload")
      .field("signatures", o.signatures)
      .field("metadata", *o.metadata)
      .finish();
}

int compare(const BoundMethodType &a, const BoundMethodType &b) {
  TORVANE_CMP(a.kind(), b.kind());
  switch (a.kind()) {
  case BoundMethodType::Kind::Function:
    return cmp3(a.function(), b.function());
  case BoundMethodType::Kind::Forall:
    return cmp3(a.forall(), b.forall());
  case BoundMethodType::Kind::Overload:
    return cmp3(a.overload(), b.overload());
  }
  TORVANE_UNREACHABLE("bad bound method");
}
void hash_into(Hasher &h, const BoundMethodType &b) {
  h.write_u64(static_cast<uint64_t>(b.kind()));
  switch (b.kind()) {
  case BoundMethodType::Kind::Function:
    h.write(b.function());
    return;
  case BoundMethodType::Kind::Forall:
    h.write(b.forall());
    return;
  case BoundMethodType::Kind::Overload:
    h.write(b.overload());
    return;
  }
}
void debug_fmt(std::string &out, const BoundMethodType &b) {
  switch (b.kind()) {
  case BoundMethodType::Kind::Function:
    DebugTuple(out, "Function").field(b.function()).finish();
    return;
  case BoundMethodType::Kind::Forall:
    DebugTuple(out, "Forall").field(b.forall()).finish();
    return;
  case BoundMethodType::Kind::Overload:
    DebugTuple(out, "Overload").field(b.overload()).finish();
    return;
  }
}

int compare(const BoundMethod &a, const BoundMethod &b) {
  TORVANE_CMP(a.obj, b.obj);
  return cmp3(a.func, b.func);
}
void hash_into(Hasher &h, const BoundMethod &b) {
  h.write(b.obj);
  h.write(b.func);
}
void debug_fmt(std::string &out, const BoundMethod &b) {
  DebugStruct(out, "BoundMethod").field("obj", b.obj).field("func", b.func).finish();
}

int compare(const Forallable &a, const Forallable &b) {
  // Kinds are compared before payloads, so two different kinds never reach an accessor that would
  // throw for one of them.
  TORVANE_CMP(a.kind(), b.kind());
  switch (a.kind()) {
  case Forallable::Kind::TypeAlias:
    return cmp3(a.alias(), b.alias());
  case Forallable::Kind::Function:
    return cmp3(a.function(), b.function());
  case Forallable::Kind::Callable:
    return cmp3(a.callable(), b.callable());
  }
  TORVANE_UNREACHABLE("bad forallable");
}
void hash_into(Hasher &h, const Forallable &f) {
  h.write_u64(static_cast<uint64_t>(f.kind()));
  switch (f.kind()) {
  case Forallable::Kind::TypeAlias:
    h.write(f.alias());
    return;
  case Forallable::Kind::Function:
    h.write(f.function());
    return;
  case Forallable::Kind::Callable:
    h.write(f.callable());
    return;
  }
}
void debug_fmt(std::string &out, const Forallable &f) {
  switch (f.kind()) {
  case Forallable::Kind::TypeAlias:
    DebugTuple(out, "TypeAlias").field(f.alias()).finish();
    return;
  case Forallable::Kind::Function:
    DebugTuple(out, "Function").field(f.function()).finish();
    return;
  case Forallable::Kind::Callable:
    DebugTuple(out, "Callable").field(f.callable()).finish();
    return;
  }
}

int compare(const ForallType &a, const ForallType &b) {
  if (int c = tparams_compare(a.tparams, b.tparams)) return c;
  return cmp3(a.body, b.body);
}
void hash_into(Hasher &h, const ForallType &f) {
  h.write(*f.tparams);
  h.write(f.body);
}
void debug_fmt(std::string &out, const ForallType &f) {
  DebugStruct(out, "Forall").field("tparams", *f.tparams).field("body", f.body).finish();
}

int compare(const SuperObj &a, const SuperObj &b) {
  TORVANE_CMP(a.kind(), b.kind());
  return cmp3(a.cls(), b.cls());
}
void hash_into(Hasher &h, const SuperObj &s) {
  // Equality covers the kind too, so an instance and a class form over the same class type are
  // distinct and are hashed with different tags.
  h.write_u64(static_cast<uint64_t>(s.kind()));
  h.write(s.cls());
}
void debug_fmt(std::string &out, const SuperObj &s) {
  DebugTuple(out, s.kind() == SuperObj::Kind::Instance ? "Instance" : "Class")
      .field(s.cls())
      .finish();
}

int compare(const SuperInstance &a, const SuperInstance &b) {
  TORVANE_CMP(a.cls, b.cls);
  return cmp3(a.obj, b.obj);
}
void hash_into(Hasher &h, const SuperInstance &s) {
  h.write(s.cls);
  h.write(s.obj);
}
void debug_fmt(std::string &out, const SuperInstance &s) {
  out += "(";
  debug_value(out, s.cls);
  out += ", ";
  debug_value(out, s.obj);
  out += ")";
}

bool operator==(const NNModuleType &a, const NNModuleType &b) {
  // The size check makes the one-way search below sufficient. Without it, {x} would equal {x, y},
  // since every entry of the first is found in the second. With equal sizes and unique keys,
  // finding each entry of `a` in `b` proves that the maps hold the same entries.
  if (!(a.cls == b.cls) || a.fields.size() != b.fields.size()) return false;
  for (const auto &e : a.fields) {
    const Type *v = b.fields.get(e.key);
    if (!v || !(*v == e.value)) return false;
  }
  return true;
}

int compare(const NNModuleType &a, const NNModuleType &b) {
  TORVANE_CMP(a.cls, b.cls);
  // Equality ignores entry order but the loop below goes by position. For {x: int, y: str} against
  // {y: str, x: int}, the loop would compare x with y at index 0 and report a difference, so equal
  // maps have to return 0 here first.
  if (a == b) return 0;
  // Once the sizes match, every index of `a` is also valid in `b`, which the loop relies on.
  TORVANE_CMP(a.fields.size(), b.fields.size());
  for (size_t i = 0; i < a.fields.size(); ++i) {
    TORVANE_CMP(a.fields.key_at(i), b.fields.key_at(i));
    TORVANE_CMP(a.fields.value_at_index(i), b.fields.value_at_index(i));
  }
  return 0;
}

// Equality of the field map ignores entry order, so the hash must too: each entry is hashed
// alone and the entry hashes are summed.
void hash_into(Hasher &h, const NNModuleType &n) {
  h.write(n.cls);
  h.write_u64(n.fields.size());
  uint64_t sum = 0;
  for (const auto &e : n.fields) {
    // A fresh hasher for each entry ties a key to its own value, so {a: int, b: str} and {a: str,
    // b: int} add up different entry hashes. The unsigned sum may wrap around, which is well
    // defined and still independent of order.
    Hasher eh;
    eh.write(e.key);
    eh.write(e.value);
    sum += eh.finish64();
  }
  h.write_u64(sum);
}

void debug_fmt(std::string &out, const NNModuleType &n) {
  out += "NNModuleType { class: ";
  debug_value(out, n.cls);
  out += ", fields: {";
  bool first = true;
  // Entries appear in stored order, so equal instances may print differently.
  for (const auto &e : n.fields) {
    if (!first) out += ", ";
    first = false;
    debug_value(out, e.key);
    out += ": ";
    debug_value(out, e.value);
  }
  out += "} }";
}

// Generic and bound callables.

Type Forallable::forall(Arc<TParams> tparams) && {
  // A null or empty list yields the plain type, so a `Forall` built here always has at least one
  // parameter and a list that can be dereferenced when hashing.
  if (!tparams || tparams->empty()) return std::move(*this).as_type();
  return Type::make<TypeKind::Forall>(ForallType{std::move(tparams), std::move(*this)});
}

// Moves the payload out, leaving this object with the same kind but a moved-from value; it should
// not be read afterwards.
Type Forallable::as_type() && {
  switch (kind()) {
  case Kind::TypeAlias:
    return Type::make<TypeKind::TypeAlias>(std::move(alias_mut()));
  case Kind::Function:
    return Type::make<TypeKind::Function>(std::move(function_mut()));
  case Kind::Callable:
    return Type::make<TypeKind::Callable>(std::move(callable_mut()));
  }
  TORVANE_UNREACHABLE("bad forallable");
}

Name Forallable::name() const {
  switch (kind()) {
  case Kind::TypeAlias:
    return alias().name();
  case Kind::Function:
    return function().metadata->kind.function_name();
  case Kind::Callable:
    // A bare signature carries no name, so a fixed placeholder stands in for it.
    return Name("<callable>");
  }
  TORVANE_UNREACHABLE("bad forallable");
}

// Unwraps the body first, dropping the parameter list, then substitutes in place. A body `(x: T)
// -> T` with T mapped to int becomes `(x: int) -> int`, with no `Forall` around it. Nothing here
// checks that `targs` belongs to this generic; the caller must ensure it.
Type forall_apply_targs(ForallType forall, const TArgs &targs) {
  Type t = std::move(forall.body).as_type();
  targs.substitute_into_mut(t);
  return t;
}

Type OverloadType::as_type() const {
  switch (kind()) {
  case Kind::Function:
    return Type::make<TypeKind::Function>(function());
  case Kind::Forall:
    // Works on a copy of the body, since the signature is const, and passes through `forall`, so a
    // signature with an empty parameter list comes out as a plain function type.
    return Forallable(forall().body).forall(forall().tparams);
  }
  TORVANE_UNREACHABLE("bad overload signature");
}

Type Overload::to_type() && { return Type::make<TypeKind::Overload>(std::move(*this)); }

Type BoundMethodType::as_type() && {
  switch (kind()) {
  case Kind::Function:
    return Type::make<TypeKind::Function>(std::move(function_mut()));
  case Kind::Forall: {
    Forall<Function> &g = forall_mut();
    // Body and parameter list are separate members, so moving both out in one expression is
    // independent of evaluation order.
    return Forallable(std::move(g.body)).forall(std::move(g.tparams));
  }
  case Kind::Overload:
    return Type::make<TypeKind::Overload>(std::move(overload_mut()));
  }
  TORVANE_UNREACHABLE("bad bound method");
}

namespace {

// Empty when the signature has no first parameter to remove. Otherwise builds a new function with
// the same metadata, leaving `f` unchanged.
std::optional<Function> strip_function(const Function &f) {
  auto sig = f.signature.strip_first_param();
  if (!sig) return std::nullopt;
  return Function(std::move(*sig), f.metadata);
}

std::optional<OverloadType> strip_overload_type(const OverloadType &o) {
  switch (o.kind()) {
  case OverloadType::Kind::Function: {
    auto f = strip_function(o.function());
    if (!f) return std::nullopt;
    return OverloadType(std::move(*f));
  }
  case OverloadType::Kind::Forall: {
    auto f = strip_function(o.forall().body);
    if (!f) return std::nullopt;
    // The parameter list is kept whole, even if a type parameter was mentioned only by the removed
    // receiver.
    return OverloadType(Forall<Function>{o.forall().tparams, std::move(*f)});
  }
  }
  TORVANE_UNREACHABLE("bad overload signature");
}

} // namespace

std::optional<BoundMethodType> BoundMethodType::strip_receiver() const {
  switch (kind()) {
  case Kind::Function: {
    auto f = strip_function(function());
    if (!f) return std::nullopt;
    return BoundMethodType(std::move(*f));
  }
  case Kind::Forall: {
    auto f = strip_function(forall().body);
    if (!f) return std::nullopt;
    return BoundMethodType(Forall<Function>{forall().tparams, std::move(*f)});
  }
  case Kind::Overload: {
    std::vector<OverloadType> sigs;
    sigs.reserve(overload().signatures.size());
    for (const auto &s : overload().signatures) {
      auto stripped = strip_overload_type(s);
      // One signature without a first parameter rejects the whole overload: if the second of three
      // fails, the first, already stripped, is discarded too. An overload with no signatures
      // passes through and stays empty.
      if (!stripped) return std::nullopt;
      sigs.push_back(std::move(*stripped));
    }
    // Signatures keep their order, and the metadata is copied into a new box, so the result shares
    // no box with the original overload.
    return BoundMethodType(Overload(std::move(sigs), *overload().metadata));
  }
  }
  TORVANE_UNREACHABLE("bad bound method");
}

} // namespace torvane
