// Two small enumerations of the binding vocabulary that error records and messages carry.
// Declared here because the binder sits above this library; it uses these very types.

#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace torvane {

// Whether a context manager or function is asynchronous.
enum class IsAsync : uint8_t { Sync, Async };

// Where an annotation stands.
struct AnnotationTarget {
  enum class Kind : uint8_t {
    Param,
    ArgsParam,
    KwargsParam,
    Return,
    Assign,
    AttrAssign,
    ClassMember
  };
  Kind kind = Kind::Return;
  // The parameter, variable or attribute name; empty for `Return`.
  std::string name;
  friend bool operator==(const AnnotationTarget &, const AnnotationTarget &) = default;
};

} // namespace torvane
