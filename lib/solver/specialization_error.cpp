/*
 * Builds the record of a failed type variable specialization and turns it into text. Each factory
 * starts from the private constructor, which sets only the kind, then moves its arguments into the
 * fields that kind uses, so readers must look at the kind before relying on the other fields.
 * to_error_msg writes the full message and needs a solver to prepare the types, while debug_fmt
 * writes a short form without one. Both switch on the kind, so a new kind needs a case in each.
 */
#include "lib/solver/specialization_error.h"

#include "lib/error/context.h"
#include "lib/solver/solver.h"
#include "types/shapes/dimkit_ops.h"

namespace torvane {

TypeVarSpecializationError
TypeVarSpecializationError::invalid_shape_value(DimkitRestriction restriction, Type got,
                                                Name name) {
  TypeVarSpecializationError e(Kind::InvalidShapeValue);
  e.restriction_ = restriction;
  e.got_ = std::move(got);
  e.name_ = std::move(name);
  return e;
}

TypeVarSpecializationError
TypeVarSpecializationError::incompatible_selected(DimkitRestriction::Kind restriction_kind,
                                                  Type selected, Type got, Name name) {
  TypeVarSpecializationError e(Kind::IncompatibleSelected);
  // The factory receives only the kind of the restriction, so the message for this error names it
  // through restriction_kind_word instead of displaying the whole restriction.
  e.restriction_.kind = restriction_kind;
  e.other_ = std::move(selected);
  e.got_ = std::move(got);
  e.name_ = std::move(name);
  return e;
}

TypeVarSpecializationError TypeVarSpecializationError::bound(Type got, Type bound, Name name) {
  TypeVarSpecializationError e(Kind::Bound);
  e.got_ = std::move(got);
  e.other_ = std::move(bound);
  e.name_ = std::move(name);
  return e;
}

TypeVarSpecializationError TypeVarSpecializationError::constraints(std::vector<Type> constraints,
                                                                   Type got, Name name) {
  TypeVarSpecializationError e(Kind::Constraints);
  e.constraints_ = std::move(constraints);
  e.got_ = std::move(got);
  e.name_ = std::move(name);
  return e;
}

TypeVarSpecializationError
TypeVarSpecializationError::overload_incompatible(std::vector<std::pair<Name, Type>> constraints) {
  TypeVarSpecializationError e(Kind::OverloadIncompatible);
  // Neither got_ nor name_ is set for this kind; code that handles it must read the pairs instead.
  e.pairs_ = std::move(constraints);
  return e;
}

namespace {

std::string_view restriction_kind_word(DimkitRestriction::Kind k) {
  switch (k) {
  case DimkitRestriction::Kind::Flag:
    return "Flag";
  case DimkitRestriction::Kind::Index:
    return "Index";
  case DimkitRestriction::Kind::NamedInts:
    return "NamedInts";
  }
  TORVANE_UNREACHABLE("bad restriction kind");
}

} // namespace

std::string TypeVarSpecializationError::to_error_msg(const Solver &solver,
                                                     ModuleName current_module) const {
  auto shown = [&](const Type &t) { return const_cast<Solver &>(solver).for_display(t); };
  switch (kind_) {
  case Kind::InvalidShapeValue:
    return fmt::format("`{}` is not a valid `{}` value for type variable `{}`", shown(got_),
                       display_string(restriction_), name_.view());
  case Kind::IncompatibleSelected:
    return fmt::format("`{}` is incompatible with selected `{}` value `{}` for type variable `{}`",
                       shown(got_), restriction_kind_word(restriction_.kind), shown(other_),
                       name_.view());
  // The wording comes from the TypeCheckKind formatter, and this is the only case that uses
  // current_module.
  case Kind::Bound: {
    error::TypeCheckKind k{error::TypeCheckKind::TypeVarBound{std::string(name_.view())}};
    return k.format_error(shown(got_), shown(other_), current_module);
  }
  case Kind::Constraints: {
    std::string list;
    for (size_t i = 0; i < constraints_.size(); ++i) {
      // The separator goes before every item but the first, so constraints int and str come out as
      // two backquoted names joined by one comma.
      if (i) list += ", ";
      list += fmt::format("`{}`", shown(constraints_[i]));
    }
    return fmt::format("`{}` is not assignable to any of constraints {} of type variable `{}`",
                       shown(got_), list, name_.view());
  }
  case Kind::OverloadIncompatible: {
    std::string list;
    for (size_t i = 0; i < pairs_.size(); ++i) {
      if (i) list += ", ";
      list += fmt::format("{} = {}", pairs_[i].first.view(), shown(pairs_[i].second));
    }
    return fmt::format("Overload type was not compatible with solved type variables: {}", list);
  }
  }
  TORVANE_UNREACHABLE("bad specialization error kind");
}

void debug_fmt(std::string &out, const TypeVarSpecializationError &e) {
  switch (e.kind()) {
  case TypeVarSpecializationError::Kind::InvalidShapeValue:
    out += "InvalidShapeValue";
    break;
  case TypeVarSpecializationError::Kind::IncompatibleSelected:
    out += "IncompatibleSelected";
    break;
  case TypeVarSpecializationError::Kind::Bound:
    out += "Bound";
    break;
  case TypeVarSpecializationError::Kind::Constraints:
    out += "Constraints";
    break;
  case TypeVarSpecializationError::Kind::OverloadIncompatible:
    out += "OverloadIncompatible";
    // Returns instead of breaking because this kind has no offered type or name to print. The
    // other kinds go on to the suffix: a Bound error on T gives "Bound(T: ", then the offered type
    // and a closing parenthesis.
    return;
  }
  out += fmt::format("({}: ", e.name().view());
  debug_fmt(out, e.got());
  out += ")";
}

} // namespace torvane
