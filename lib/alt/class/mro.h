// File: lib/alt/class/mro.h
//
// `ClassMro`: the answer of `KeyClassMro`, the C3 linearization of a class's ancestors, each
// instantiated with the type arguments through which the class inherits it. Neither the class
// itself nor `object` is stored. A class whose ancestry loops back to itself is `Cyclic`.
//
// The merge keeps each input sequence reversed so taking a head is a pop from the back, and
// tests "is this class in some tail" against per-class counts of tail occurrences that are
// updated as heads are taken, so a merge over n classes in k sequences costs O(n * k) rather
// than rescanning every tail for every candidate. Deep single-inheritance chains (thousands of
// levels) thus stay linear per class.

#pragma once

#include "lib/alt/class/class_context.h"
#include "lib/error/collector.h"
#include "types/all.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane {

class ClassMro {
public:
  enum class Kind : uint8_t { Resolved, Cyclic };

  static ClassMro resolved(std::vector<ClassType> ancestors, bool linearization_complete) {
    ClassMro m(Kind::Resolved);
    m.ancestors_ = std::move(ancestors);
    m.linearization_complete_ = linearization_complete;
    return m;
  }
  static ClassMro cyclic() { return ClassMro(Kind::Cyclic); }

  // The C3 linearization from the direct bases (in source order) and their answers; reports
  // cycles, inconsistent type arguments and nonlinearizable chains at the class's name.
  // `is_subset` decides whether a later instance of an ancestor fits the recorded one.
  static ClassMro new_(const Class &cls,
                       std::span<const std::pair<ClassType, const ClassMro *>> bases,
                       FunctionRef<bool(const Type &got, const Type &want)> is_subset,
                       error::ErrorCollector &errors);

  Kind kind() const { return kind_; }
  bool is_cyclic() const { return kind_ == Kind::Cyclic; }
  // Empty for `Cyclic`.
  const std::vector<ClassType> &ancestors() const { return ancestors_; }
  bool linearization_complete() const { return kind_ == Kind::Resolved && linearization_complete_; }

  friend bool type_eq(const ClassMro &l, const ClassMro &r, TypeEqCtx &ctx);

private:
  explicit ClassMro(Kind k) : kind_(k) {}
  Kind kind_;
  bool linearization_complete_ = true;
  std::vector<ClassType> ancestors_;
};

// "[A, B]" or "Cyclic".
std::string display_string(const ClassMro &m);
void debug_fmt(std::string &out, const ClassMro &m);

// The `KeyClassMro` answer: reads the class's bases and its bases' answers through the context
// (an absent answer counts as `Cyclic`), then `ClassMro::new_`.
ClassMro calculate_class_mro(const Class &cls, ClassAnalysisContext &ctx,
                             error::ErrorCollector &errors);

// The placeholder for a class whose answer is not available.
const ClassMro &cyclic_class_mro();

} // namespace torvane
