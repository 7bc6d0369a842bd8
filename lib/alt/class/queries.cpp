/*
 * Answers ancestry, metadata, variance and subclassing questions from the per-class answers that
 * `ctx` supplies. Ancestor searches walk the method resolution order and treat `object`
 * separately, since it is not in that list. An answer may be null, and each query then falls back
 * to a fixed result or to the placeholder metadata instead of failing.
 */
#include "lib/alt/class/queries.h"

#include "lib/alt/class/enums.h"
#include "lib/alt/class/mro.h"

namespace torvane {

std::optional<ClassType> get_ancestor(const ClassType &cls, const Class &target,
                                      SolverQueries &ctx) {
  if (std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls.cls())) {
    for (const ClassType &a : mro->ancestors()) {
      if (!(a.cls() == target)) continue;
      // Stored ancestors are written in the class's own parameters, so with no arguments there is
      // nothing to substitute.
      if (cls.targs().empty()) return a;
      return a.substitute_with(cls.targs().substitution());
    }
  }
  // Reached without a method resolution order too, so `object` is found even then.
  const ClassType &object = ctx.stdlib().object();
  if (target == object.cls()) return object;
  return std::nullopt;
}

std::optional<ClassType> as_superclass(const ClassType &cls, const Class &target,
                                       SolverQueries &ctx) {
  if (cls.cls() == target) return cls;
  return get_ancestor(cls, target, ctx);
}

bool has_superclass(const Class &cls, const Class &target, SolverQueries &ctx) {
  // Settled before the order is requested, so both cases hold while it is unavailable.
  if (cls == target || target == ctx.stdlib().object().cls()) return true;
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
  if (!mro) return false;
  for (const ClassType &a : mro->ancestors())
    if (a.cls() == target) return true;
  return false;
}

bool extends_any(const ClassType &cls, SolverQueries &ctx) {
  // The metadata flag already carries the bases' flags.
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls.cls());
  return md && md->has_base_any;
}

std::shared_ptr<const ClassMetadataFacts> get_metadata_facts_for_class(const Class &cls,
                                                                       SolverQueries &ctx) {
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
  return std::make_shared<const ClassMetadataFacts>(
      to_metadata_facts(md ? *md : recursive_class_metadata()));
}

Variance get_variance(const SmallMap<Name, Variance> *variances, const Name &param) {
  if (variances == nullptr) return Variance::Invariant;
  const Variance *v = variances->get(param);
  return v != nullptr ? *v : Variance::Invariant;
}

bool is_subclassable(const ClassType &cls, SolverQueries &ctx) {
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls.cls());
  const ClassMetadata &m = md ? *md : recursive_class_metadata();
  if (m.is_final) return false;
  if (!m.is_enum()) return true;
  // An enum without members may be extended, as in Python; one member is enough to close it.
  return get_enum_members(cls.cls(), ctx).empty();
}

bool enum_literal_covers_class(const ClassType &cls, const LitEnum &member, SolverQueries &ctx) {
  return enum_literal_covers_class(cls.cls(), member.member, ctx);
}

} // namespace torvane
