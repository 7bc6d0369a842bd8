// `ReadOnlyReason`: why a class member can be read but not assigned or deleted; its message
// becomes a detail line of the error that rejects the write.

#pragma once

#include "types/hash.h"

#include <cstdint>
#include <string>

namespace torvane {

enum class HasInitialValue : uint8_t { Yes, No };

class ReadOnlyReason {
public:
  enum class Kind : uint8_t {
    Final,
    ReadOnlyQualifier,
    FrozenDataclass,
    AttrsFrozen,
    NamedTuple,
    ClassVar,
    ClassObjectInitializedOnBody,
    Super,
    PydanticFrozen,
    PydanticFrozenField,
    EnumMemberValue,
    Getattr,
  };

  ReadOnlyReason(Kind k) : kind_(k) {} // NOLINT: a payload-free reason converts
  static ReadOnlyReason final_(HasInitialValue v) {
    ReadOnlyReason r(Kind::Final);
    r.initial_ = v;
    return r;
  }

  Kind kind() const { return kind_; }
  HasInitialValue has_initial_value() const { return initial_; }
  std::string error_message() const;

  friend bool operator==(const ReadOnlyReason &a, const ReadOnlyReason &b) {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::Final || a.initial_ == b.initial_);
  }
  friend int compare(const ReadOnlyReason &a, const ReadOnlyReason &b);
  friend void hash_into(Hasher &h, const ReadOnlyReason &r);
  friend void debug_fmt(std::string &out, const ReadOnlyReason &r);

private:
  Kind kind_;
  HasInitialValue initial_ = HasInitialValue::No;
};

} // namespace torvane
