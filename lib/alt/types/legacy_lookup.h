// `LegacyTypeParameterLookup`: the answer of `KeyLegacyTypeParam`, whether a name used in a
// class's bases denotes a legacy type variable (declared by assigning a `TypeVar`, `ParamSpec`
// or `TypeVarTuple` call) and, if so, the type parameter it becomes.

#pragma once

#include "types/all.h"
#include "types/identity.h"

#include <string>

namespace torvane {

class LegacyTypeParameterLookup {
public:
  enum class Kind : uint8_t { Parameter, NotParameter };

  static LegacyTypeParameterLookup parameter(Quantified q) {
    LegacyTypeParameterLookup l(Kind::Parameter);
    l.param_ = std::move(q);
    return l;
  }
  static LegacyTypeParameterLookup not_parameter(Type t) {
    LegacyTypeParameterLookup l(Kind::NotParameter);
    l.ty_ = std::move(t);
    return l;
  }

  Kind kind() const { return kind_; }
  bool is_parameter() const { return kind_ == Kind::Parameter; }
  // Parameter only.
  const Quantified &param() const { return param_; }
  // NotParameter only.
  const Type &ty() const { return ty_; }
  // For forcing the solver variables an answer holds.
  Quantified &param_mut() { return param_; }
  Type &ty_mut() { return ty_; }

  friend bool operator==(const LegacyTypeParameterLookup &,
                         const LegacyTypeParameterLookup &) = default;

private:
  explicit LegacyTypeParameterLookup(Kind k) : kind_(k) {}
  Kind kind_;
  Quantified param_;
  Type ty_;
};

bool type_eq(const LegacyTypeParameterLookup &l, const LegacyTypeParameterLookup &r,
             TypeEqCtx &ctx);
// The parameter's name, or the type.
std::string display_string(const LegacyTypeParameterLookup &l);
void debug_fmt(std::string &out, const LegacyTypeParameterLookup &l);

} // namespace torvane
