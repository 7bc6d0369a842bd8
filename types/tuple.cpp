/*
 * Builds, orders, hashes and prints tuple payloads, whose three forms all keep their element types
 * in one flat vector. In the unpacked form only the stored prefix length marks where the middle
 * sits, so comparing, hashing and printing each have to respect that split. Values the header's
 * equality operator calls equal must also compare as 0 and hash alike.
 */
#include "types/tuple.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"

namespace torvane {

Tuple Tuple::unpacked(std::vector<Type> prefix, Type middle, std::vector<Type> suffix) {
  if (prefix.empty() && suffix.empty() && middle.is(TypeKind::Tuple)) {
    // `take` moves the payload out when this handle is its last holder and copies it otherwise, so
    // other holders keep their tuple intact.
    return std::move(middle).take<TypeKind::Tuple>();
  }
  return unpacked_raw(std::move(prefix), std::move(middle), std::move(suffix));
}

Tuple Tuple::unpacked_raw(std::vector<Type> prefix, Type middle, std::vector<Type> suffix) {
  Tuple t(Kind::Unpacked);
  // The size is read before the move below empties `prefix`. With two prefix types the middle
  // lands at index 2 and the suffix starts at 3.
  t.prefix_len_ = static_cast<uint32_t>(prefix.size());
  t.items_ = std::move(prefix);
  t.items_.reserve(t.items_.size() + 1 + suffix.size());
  t.items_.push_back(std::move(middle));
  for (auto &s : suffix) t.items_.push_back(std::move(s));
  return t;
}

Type Tuple::to_type() && { return Type::make<TypeKind::Tuple>(std::move(*this)); }
Type Tuple::to_type() const & { return Type::make<TypeKind::Tuple>(*this); }

int compare(const Tuple &a, const Tuple &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  switch (a.kind_) {
  case Tuple::Kind::Concrete:
  case Tuple::Kind::Unbounded:
    return cmp_seq<Type>(a.items_, b.items_);
  case Tuple::Kind::Unpacked:
    if (int c = cmp_seq<Type>(a.prefix(), b.prefix())) return c;
    TORVANE_CMP(a.middle(), b.middle());
    return cmp_seq<Type>(a.suffix(), b.suffix());
  }
  TORVANE_UNREACHABLE("bad tuple kind");
}

void hash_into(Hasher &h, const Tuple &t) {
  h.write_u64(static_cast<uint64_t>(t.kind_));
  switch (t.kind_) {
  case Tuple::Kind::Concrete:
    h.write(t.items_);
    return;
  case Tuple::Kind::Unbounded:
    h.write(t.items_[0]);
    return;
  case Tuple::Kind::Unpacked:
    // tuple[A, *B] and tuple[*A, B] both store the items A, B; the prefix length, 1 against 0, is
    // what separates them here, as it does in equality.
    h.write_u64(t.prefix_len_);
    h.write_u64(t.items_.size());
    for (const auto &e : t.items_) h.write(e);
    return;
  }
}

void debug_fmt(std::string &out, const Tuple &t) {
  switch (t.kind_) {
  case Tuple::Kind::Concrete:
    DebugTuple(out, "Concrete").field(t.items_).finish();
    return;
  case Tuple::Kind::Unbounded:
    DebugTuple(out, "Unbounded").field(t.items_[0]).finish();
    return;
  case Tuple::Kind::Unpacked: {
    std::vector<Type> prefix(t.prefix().begin(), t.prefix().end());
    std::vector<Type> suffix(t.suffix().begin(), t.suffix().end());
    out += "Unpacked(UnpackedTupleParts(";
    debug_value(out, prefix);
    out += ", ";
    debug_value(out, t.middle());
    out += ", ";
    debug_value(out, suffix);
    out += "))";
    return;
  }
  }
}

} // namespace torvane
