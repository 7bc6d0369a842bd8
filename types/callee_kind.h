// `CalleeKind`: what kind of thing a callee is: a bare signature, a function (with its
// `FunctionKind`) or a class object (with its `ClassKind`).

#pragma once

#include "types/class.h"
#include "types/function_kind.h"

#include <optional>
#include <string>

namespace torvane {

// A tagged value whose payload depends on kind_. The constructor is private, so a new value comes
// from one of the three factories, which fill only the member that belongs to their tag: function_
// is set just for Function, and class_kind_ is given a value just for Class.
class CalleeKind {
public:
  enum class Kind : uint8_t { Callable, Function, Class };

  static CalleeKind callable() { return CalleeKind(Kind::Callable); }
  static CalleeKind function(FunctionKind k) {
    CalleeKind c(Kind::Function);
    c.function_.emplace(std::move(k));
    return c;
  }
  static CalleeKind class_(ClassKind k) {
    CalleeKind c(Kind::Class);
    c.class_kind_ = std::move(k);
    return c;
  }

  Kind kind() const { return kind_; }
  // Call only when kind() is Function; the optional is dereferenced without a check.
  const FunctionKind &function_kind() const { return *function_; }
  const ClassKind &class_kind() const { return class_kind_; }

  // Only the Function payload is visited, since a ClassKind holds just a tag and a name.
  void recurse(FunctionRef<void(const Type &)> f) const {
    if (function_) function_->recurse(f);
  }
  void recurse_mut(FunctionRef<void(Type &)> f) {
    if (function_) function_->recurse_mut(f);
  }

  friend bool operator==(const CalleeKind &a, const CalleeKind &b);
  friend int compare(const CalleeKind &a, const CalleeKind &b);
  friend void hash_into(Hasher &h, const CalleeKind &c);
  friend void debug_fmt(std::string &out, const CalleeKind &c);

private:
  explicit CalleeKind(Kind k) : kind_(k) {}
  Kind kind_;
  std::optional<FunctionKind> function_;
  // Left at its default for the other two kinds, where class_kind() reads as Kind::Class.
  ClassKind class_kind_;
};

} // namespace torvane
