/*
 * Turns a read-only reason into the sentence shown to the user, and gives it an order, a hash and
 * a debug form. The initial-value flag carries meaning for Final alone, so each function here
 * consults it only for that kind, in line with the equality defined in the class. The two switches
 * over the kinds have no default, so a new kind needs a case in both, besides its place in the
 * order.
 */
#include "types/read_only.h"

#include "util/check.h"

namespace torvane {

std::string ReadOnlyReason::error_message() const {
  switch (kind_) {
  case Kind::Final:
    return initial_ == HasInitialValue::Yes
               ? "This field is marked as Final, and an initial value is provided"
               : "This field is marked as Final";
  case Kind::ReadOnlyQualifier:
    return "This field is marked as ReadOnly";
  case Kind::FrozenDataclass:
    return "This field is a frozen dataclass member";
  case Kind::AttrsFrozen:
    return "This field is frozen by attrs `on_setattr=setters.frozen`";
  case Kind::NamedTuple:
    return "This field is a NamedTuple member";
  case Kind::ClassVar:
    return "A ClassVar may not be mutated from an instance of the class";
  case Kind::ClassObjectInitializedOnBody:
    return "A class object initialized in the class body is considered read-only";
  case Kind::Super:
    return "A field accessed through `super()` is considered read-only";
  case Kind::PydanticFrozen:
    return "This field belongs to a frozen Pydantic model";
  case Kind::PydanticFrozenField:
    return "This field is marked as frozen by Pydantic";
  case Kind::EnumMemberValue:
    return "An enum member's value may not be modified";
  case Kind::Getattr:
    return "This field is only accessible through `__getattr__`, and the class has no "
           "`__setattr__`";
  }
  TORVANE_UNREACHABLE("bad read-only reason");
}

// Kinds sort in the order the enum declares them, so moving an enumerator changes the order. Final
// with an initial value comes before Final without, because Yes is declared before No.
int compare(const ReadOnlyReason &a, const ReadOnlyReason &b) {
  if (a.kind_ != b.kind_) return a.kind_ < b.kind_ ? -1 : 1;
  if (a.kind_ == ReadOnlyReason::Kind::Final && a.initial_ != b.initial_) {
    return a.initial_ < b.initial_ ? -1 : 1;
  }
  return 0;
}

void hash_into(Hasher &h, const ReadOnlyReason &r) {
  h.write_u64(static_cast<uint64_t>(r.kind_));
  // Equality ignores the flag for other kinds, so hashing it there could give equal reasons
  // different hashes.
  if (r.kind_ == ReadOnlyReason::Kind::Final) h.write_u64(static_cast<uint64_t>(r.initial_));
}

static std::string_view kind_name(ReadOnlyReason::Kind k) {
  using K = ReadOnlyReason::Kind;
  switch (k) {
  case K::Final:
    return "Final";
  case K::ReadOnlyQualifier:
    return "ReadOnlyQualifier";
  case K::FrozenDataclass:
    return "FrozenDataclass";
  case K::AttrsFrozen:
    return "AttrsFrozen";
  case K::NamedTuple:
    return "NamedTuple";
  case K::ClassVar:
    return "ClassVar";
  case K::ClassObjectInitializedOnBody:
    return "ClassObjectInitializedOnBody";
  case K::Super:
    return "Super";
  case K::PydanticFrozen:
    return "PydanticFrozen";
  case K::PydanticFrozenField:
    return "PydanticFrozenField";
  case K::EnumMemberValue:
    return "EnumMemberValue";
  case K::Getattr:
    return "Getattr";
  }
  TORVANE_UNREACHABLE("bad read-only reason");
}

// Final prints as Final(Yes) or Final(No), every other kind as its bare name.
void debug_fmt(std::string &out, const ReadOnlyReason &r) {
  out += kind_name(r.kind_);
  if (r.kind_ == ReadOnlyReason::Kind::Final) {
    out += r.initial_ == HasInitialValue::Yes ? "(Yes)" : "(No)";
  }
}

} // namespace torvane
