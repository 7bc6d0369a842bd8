/*
 * Gives type parameters, their restrictions and their declaration records an ordering, hashes and
 * debug text, and builds a parameter from a type-variable declaration. Comparisons go field by
 * field and stop at the first difference; where a type is also hashed, the hash must read the same
 * fields under the same conditions, or equal values could hash differently. Tagged records settle
 * their kind first and then look only at the payload that kind uses. A Quantified passes
 * comparison and hashing on to its identity, while its debug text also shows the fields that
 * equality ignores.
 */
#include "types/quantified.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/tparams.h"

namespace torvane {

// Dimkit records.

int compare(const FlagTuple &a, const FlagTuple &b) {
  TORVANE_CMP(a.kind, b.kind);
  // The size counts only for Fixed: two Unbounded values with leftover sizes 2 and 5 compare as 0,
  // while Fixed sizes 2 and 5 differ. The hash skips the size under the same test, so change both
  // together.
  if (a.kind == FlagTuple::Kind::Fixed) TORVANE_CMP(a.size, b.size);
  return 0;
}
int compare(const FlagDomain &a, const FlagDomain &b) {
  // The order of these lines is the sort order: a difference in integer decides before boolean is
  // looked at, and none is the last tie-break.
  TORVANE_CMP(a.integer, b.integer);
  TORVANE_CMP(a.boolean, b.boolean);
  TORVANE_CMP(a.string, b.string);
  TORVANE_CMP(a.tuple, b.tuple);
  return cmp3(a.none, b.none);
}
int compare(const DimkitRestriction &a, const DimkitRestriction &b) {
  TORVANE_CMP(a.kind, b.kind);
  // Only Flag has a payload to compare, so two Index or two NamedInts restrictions are equal once
  // their kinds match.
  if (a.kind == DimkitRestriction::Kind::Flag) return cmp3(a.flag, b.flag);
  return 0;
}
void hash_into(Hasher &h, const FlagTuple &t) {
  h.write_u64(static_cast<uint64_t>(t.kind));
  if (t.kind == FlagTuple::Kind::Fixed) h.write_u64(t.size);
}
void hash_into(Hasher &h, const FlagDomain &d) {
  // A domain has no tag, so all five fields go in unconditionally. A field added to the comparison
  // has to be added here too.
  h.write_u64(d.integer);
  h.write_u64(d.boolean);
  h.write_u64(d.string);
  h.write(d.tuple);
  h.write_u64(d.none);
}
void hash_into(Hasher &h, const DimkitRestriction &r) {
  h.write_u64(static_cast<uint64_t>(r.kind));
  if (r.kind == DimkitRestriction::Kind::Flag) h.write(r.flag);
}
void debug_fmt(std::string &out, const FlagTuple &t) {
  switch (t.kind) {
  case FlagTuple::Kind::Absent:
    out += "Absent";
    return;
  case FlagTuple::Kind::Fixed:
    out += fmt::format("Fixed({})", t.size);
    return;
  case FlagTuple::Kind::Unbounded:
    out += "Unbounded";
    return;
  }
}
void debug_fmt(std::string &out, const FlagDomain &d) {
  DebugStruct(out, "FlagDomain")
      .field("integer", d.integer)
      .field("boolean", d.boolean)
      .field("string", d.string)
      .field("tuple", d.tuple)
      .field("none", d.none)
      .finish();
}
void debug_fmt(std::string &out, const DimkitRestriction &r) {
  // The wrapper opened here is closed after the switch, so the cases must break and not return. An
  // Index restriction gives DimkitRestriction(Index).
  out += "DimkitRestriction(";
  switch (r.kind) {
  case DimkitRestriction::Kind::Flag:
    out += "Flag(";
    debug_fmt(out, r.flag);
    out += ")";
    break;
  case DimkitRestriction::Kind::Index:
    out += "Index";
    break;
  case DimkitRestriction::Kind::NamedInts:
    out += "NamedInts";
    break;
  }
  out += ")";
}
std::string_view debug_name(FlagMember m) {
  switch (m) {
  case FlagMember::IntMember:
    return "IntMember";
  case FlagMember::BoolMember:
    return "BoolMember";
  case FlagMember::StrMember:
    return "StrMember";
  case FlagMember::TupleMember:
    return "TupleMember";
  case FlagMember::NoneMember:
    return "NoneMember";
  }
  TORVANE_UNREACHABLE("bad flag member");
}

// Restriction.

bool operator==(const Restriction &a, const Restriction &b) {
  // A bound and a constraint list both live in types_, so the kinds must be compared first: a
  // bound of int and a constraint list holding just int have equal types_ but are different
  // restrictions.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case Restriction::Kind::Constraints:
  case Restriction::Kind::Bound:
    return a.types_ == b.types_;
  case Restriction::Kind::Dimkit:
    return a.dimkit_ == b.dimkit_;
  case Restriction::Kind::Unrestricted:
    return true;
  }
  TORVANE_UNREACHABLE("bad restriction");
}

int compare(const Restriction &a, const Restriction &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  switch (a.kind_) {
  case Restriction::Kind::Constraints:
    return cmp3(a.types_, b.types_);
  case Restriction::Kind::Bound:
    // Restriction::bound stores exactly one type, so slot 0 exists as long as nobody empties the
    // vector through types_mut. A constraint list may be empty, which is why it is compared as a
    // whole vector instead.
    return cmp3(a.types_[0], b.types_[0]);
  case Restriction::Kind::Dimkit:
    return cmp3(a.dimkit_, b.dimkit_);
  case Restriction::Kind::Unrestricted:
    return 0;
  }
  TORVANE_UNREACHABLE("bad restriction");
}

void hash_into(Hasher &h, const Restriction &r) {
  // The tag goes in for every kind. Unrestricted adds nothing after it, so the tag is all that
  // represents it in the hash.
  h.write_u64(static_cast<uint64_t>(r.kind_));
  switch (r.kind_) {
  case Restriction::Kind::Constraints:
    h.write(r.types_);
    return;
  case Restriction::Kind::Bound:
    h.write(r.types_[0]);
    return;
  case Restriction::Kind::Dimkit:
    h.write(r.dimkit_);
    return;
  case Restriction::Kind::Unrestricted:
    return;
  }
}

void debug_fmt(std::string &out, const Restriction &r) {
  switch (r.kind_) {
  case Restriction::Kind::Constraints:
    DebugTuple(out, "Constraints").field(r.types_).finish();
    return;
  case Restriction::Kind::Bound:
    DebugTuple(out, "Bound").field(r.types_[0]).finish();
    return;
  case Restriction::Kind::Dimkit:
    DebugTuple(out, "Dimkit").field(r.dimkit_).finish();
    return;
  case Restriction::Kind::Unrestricted:
    out += "Unrestricted";
    return;
  }
}

// Identities.

int compare(const QuantifiedOrigin &a, const QuantifiedOrigin &b) {
  TORVANE_CMP(a.kind, b.kind);
  // is_self has meaning only for Synthetic; ignoring it elsewhere keeps a result of 0 in agreement
  // with operator==.
  if (a.kind == QuantifiedOrigin::Kind::Synthetic) return cmp3(a.is_self, b.is_self);
  return 0;
}

int compare(const QuantifiedIdentity &a, const QuantifiedIdentity &b) {
  TORVANE_CMP(a.module, b.module);
  // Within one module, position decides: start, then end, then index. Two anchors covering 40 to
  // 52 with indexes 0 and 1 are told apart by the index, and the origin matters only when the
  // whole anchor matches.
  TORVANE_CMP(a.anchor.range.start, b.anchor.range.start);
  TORVANE_CMP(a.anchor.range.end, b.anchor.range.end);
  TORVANE_CMP(a.anchor.index, b.anchor.index);
  return cmp3(a.origin, b.origin);
}

void hash_into(Hasher &h, const QuantifiedIdentity &id) {
  // The module contributes the hash it already stores, not its text, so equal module names have to
  // report equal stored hashes.
  h.write_u64(id.module.stored_hash());
  h.write_u64(id.anchor.range.start);
  h.write_u64(id.anchor.range.end);
  h.write_u64(id.anchor.index);
  h.write_u64(static_cast<uint64_t>(id.origin.kind));
  // operator== ignores is_self for other origins, so writing it unconditionally could give equal
  // identities different hashes.
  if (id.origin.kind == QuantifiedOrigin::Kind::Synthetic) h.write_u64(id.origin.is_self);
}

static std::string_view origin_name(QuantifiedOrigin::Kind k) {
  switch (k) {
  case QuantifiedOrigin::Kind::ScopedLegacy:
    return "ScopedLegacy";
  case QuantifiedOrigin::Kind::Pep695:
    return "Pep695";
  case QuantifiedOrigin::Kind::Synthetic:
    return "Synthetic";
  case QuantifiedOrigin::Kind::MethodReceiver:
    return "MethodReceiver";
  case QuantifiedOrigin::Kind::MapIntTuplesParameter:
    return "MapIntTuplesParameter";
  case QuantifiedOrigin::Kind::NormalizedMapIntTuplesParameter:
    return "NormalizedMapIntTuplesParameter";
  }
  TORVANE_UNREACHABLE("bad origin");
}

void debug_fmt(std::string &out, const QuantifiedOrigin &o) {
  out += origin_name(o.kind);
  if (o.kind == QuantifiedOrigin::Kind::Synthetic) {
    out += o.is_self ? " { is_self: true }" : " { is_self: false }";
  }
}

void debug_fmt(std::string &out, const QuantifiedIdentity &id) { out += display_string(id); }

std::string display_string(const QuantifiedIdentity &id) {
  std::string origin;
  debug_fmt(origin, id.origin);
  // The end of the range is left out, so identities that differ only there print alike and this
  // text can't serve as a unique key. Module pkg.m, start 120, index 0 and a synthetic self origin
  // give pkg.m@120[0]:Synthetic { is_self: true }.
  return fmt::format("{}@{}[{}]:{}", id.module.as_str(), id.anchor.range.start, id.anchor.index,
                     origin);
}

std::string_view debug_name(QuantifiedKind k) { return display_name(k); }
std::string_view display_name(QuantifiedKind k) {
  switch (k) {
  case QuantifiedKind::TypeVar:
    return "TypeVar";
  case QuantifiedKind::IntVar:
    return "IntVar";
  case QuantifiedKind::ParamSpec:
    return "ParamSpec";
  case QuantifiedKind::TypeVarTuple:
    return "TypeVarTuple";
  }
  TORVANE_UNREACHABLE("bad quantified kind");
}

std::string_view debug_name(PreInferenceVariance v) {
  switch (v) {
  case PreInferenceVariance::Covariant:
    return "Covariant";
  case PreInferenceVariance::Contravariant:
    return "Contravariant";
  case PreInferenceVariance::Invariant:
    return "Invariant";
  case PreInferenceVariance::Undefined:
    return "Undefined";
  }
  TORVANE_UNREACHABLE("bad variance");
}
std::string_view display_name(PreInferenceVariance v) {
  switch (v) {
  case PreInferenceVariance::Covariant:
    return "covariant";
  case PreInferenceVariance::Contravariant:
    return "contravariant";
  case PreInferenceVariance::Invariant:
    return "invariant";
  case PreInferenceVariance::Undefined:
    return "undefined";
  }
  TORVANE_UNREACHABLE("bad variance");
}
// Don't cast between the two variance enums to share these tables: Undefined and Bivariant both
// have the value 3, so one would print as the other.
std::string_view debug_name(Variance v) {
  switch (v) {
  case Variance::Covariant:
    return "Covariant";
  case Variance::Contravariant:
    return "Contravariant";
  case Variance::Invariant:
    return "Invariant";
  case Variance::Bivariant:
    return "Bivariant";
  }
  TORVANE_UNREACHABLE("bad variance");
}
std::string_view display_name(Variance v) {
  switch (v) {
  case Variance::Covariant:
    return "covariant";
  case Variance::Contravariant:
    return "contravariant";
  case Variance::Invariant:
    return "invariant";
  case Variance::Bivariant:
    return "bivariant";
  }
  TORVANE_UNREACHABLE("bad variance");
}

// Quantified.

Quantified Quantified::from_type_var(const TypeVarInner &decl, QuantifiedIdentity id) {
  // Only the short name is taken from the qualified name; the caller supplies the identity. owner
  // stays empty and needs_finalization stays false, so a caller that wants other values sets them
  // on the result.
  Quantified q(std::move(id), decl.qname.id().id, decl.kind);
  q.restriction = decl.restriction;
  q.default_ty = decl.default_ty;
  q.variance = decl.variance;
  return q;
}

// An rvalue parameter hands its contents over to the new type, while the const overload copies
// them and leaves the source usable. to_value has no copying overload, so a named parameter needs
// std::move or an explicit copy.
Type Quantified::to_type() && { return Type::make<TypeKind::Quantified>(std::move(*this)); }
Type Quantified::to_type() const & { return Type::make<TypeKind::Quantified>(*this); }
Type Quantified::to_value() && { return Type::make<TypeKind::QuantifiedValue>(std::move(*this)); }

void Quantified::recurse(FunctionRef<void(const Type &)> f) const {
  // With default int and bound object, f sees int and then object. Dimkit and unrestricted
  // restrictions are built with no types, so for them f sees the default at most.
  if (default_ty) f(*default_ty);
  for (const auto &t : restriction.types()) f(t);
}
void Quantified::recurse_mut(FunctionRef<void(Type &)> f) {
  // Rewriting these types leaves the identity alone, so a parameter's equality, order and hash
  // stay the same. Keep the visiting order in step with recurse.
  if (default_ty) f(*default_ty);
  for (auto &t : restriction.types_mut()) f(t);
}

// Parameters with the same identity give 0 even if their names, defaults or restrictions differ,
// so this can't be used to detect a change in those fields.
int compare(const Quantified &a, const Quantified &b) { return cmp3(a.identity, b.identity); }
void hash_into(Hasher &h, const Quantified &q) { h.write(q.identity); }

void debug_fmt(std::string &out, const Quantified &q) {
  DebugStruct(out, "Quantified")
      .field("identity", q.identity)
      .field("name", q.name)
      .field("kind", q.kind)
      .field("default", q.default_ty)
      .field("restriction", q.restriction)
      .field("variance", q.variance)
      .field("owner", q.owner)
      .field("needs_finalization", q.needs_finalization)
      .finish();
}

// Declaration records.

int compare_contents(const TypeVarInner &a, const TypeVarInner &b) {
  // Zero means equal content, not the same record; DeclHandle's operator== tests the latter.
  if (int c = cmp3(a.qname, b.qname)) return c;
  TORVANE_CMP(a.kind, b.kind);
  TORVANE_CMP(a.restriction, b.restriction);
  TORVANE_CMP(a.default_ty, b.default_ty);
  return cmp3(a.variance, b.variance);
}
int compare_contents(const ParamSpecInner &a, const ParamSpecInner &b) {
  if (int c = cmp3(a.qname, b.qname)) return c;
  TORVANE_CMP(a.default_ty, b.default_ty);
  return cmp3(a.variance, b.variance);
}
int compare_contents(const TypeVarTupleInner &a, const TypeVarTupleInner &b) {
  if (int c = cmp3(a.qname, b.qname)) return c;
  TORVANE_CMP(a.default_ty, b.default_ty);
  return cmp3(a.variance, b.variance);
}
int compare_contents(const SentinelInner &a, const SentinelInner &b) {
  return cmp3(a.qname, b.qname);
}

void debug_fmt(std::string &out, const TypeVarInner &r) {
  DebugStruct(out, "TypeVarInner")
      .field("qname", r.qname)
      .field("kind", r.kind)
      .field("restriction", r.restriction)
      .field("default", r.default_ty)
      .field("variance", r.variance)
      .finish();
}
void debug_fmt(std::string &out, const ParamSpecInner &r) {
  DebugStruct(out, "ParamSpecInner")
      .field("qname", r.qname)
      .field("default", r.default_ty)
      .field("variance", r.variance)
      .finish();
}
void debug_fmt(std::string &out, const TypeVarTupleInner &r) {
  DebugStruct(out, "TypeVarTupleInner")
      .field("qname", r.qname)
      .field("default", r.default_ty)
      .field("variance", r.variance)
      .finish();
}
// A sentinel prints as its qualified name alone, without the struct wrapper the other three
// records use.
void debug_fmt(std::string &out, const SentinelInner &r) { debug_value(out, r.qname); }

} // namespace torvane
