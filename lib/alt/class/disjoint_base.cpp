/*
 * Finds the class that fixes the instance layout of a class: the class itself when it is marked or
 * its dataclass slots add a name, otherwise a representative taken from its direct bases. The
 * bases' answers arrive through a callback, so one call handles one level of the hierarchy and
 * builds on the answers of the level above. Representatives that are ancestors of another are
 * folded away. If two or more are left, an error is reported and the first still serves as the
 * answer.
 */
#include "lib/alt/class/disjoint_base.h"

#include "lib/alt/class/mro.h"
#include "types/display.h"

namespace torvane {

namespace {

bool is_ancestor_of(const Class &ancestor, const Class &cls, SolverQueries &ctx) {
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
  // A class without an MRO answer counts as having no ancestors.
  if (!mro) return false;
  for (const ClassType &a : mro->ancestors())
    if (a.cls() == ancestor) return true;
  return false;
}

bool asks_for_dataclass_slots(const ClassMetadata &md) {
  return md.dataclass_metadata && md.has_local_dataclass_slots_request &&
         md.explicit_slots.kind() == ExplicitSlots::Kind::Absent && !md.is_typed_dict() &&
         !md.is_protocol();
}

// The dataclass field names that are not pseudo fields.
std::vector<Name> real_dataclass_fields(const DataclassMetadata &dm) {
  std::vector<Name> out;
  for (size_t i = 0; i < dm.fields.size(); ++i)
    if (!dm.pseudo_field_names.contains(dm.fields.key_at(i))) out.push_back(dm.fields.key_at(i));
  return out;
}

// True when some real field is not yet a slot name of an ancestor. If an ancestor has slot `x`,
// fields `x` give false, while `x` and `y` give true because of `y`.
bool adds_dataclass_slots(const Class &cls, const ClassMetadata &md, SolverQueries &ctx) {
  if (!asks_for_dataclass_slots(md)) return false;
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
  // With an incomplete linearization the inherited names are not fully known, so the class is not
  // said to add any.
  if (!mro || !mro->linearization_complete()) return false;
  SmallSet<Name> provided;
  for (const ClassType &a : mro->ancestors()) {
    std::shared_ptr<const ClassMetadata> am = ctx.get_metadata_for_class(a.cls());
    if (!am) continue;
    if (am->explicit_slots.kind() == ExplicitSlots::Kind::Known)
      for (const Name &n : am->explicit_slots.info().names) provided.insert(n);
    if (asks_for_dataclass_slots(*am))
      for (const Name &n : real_dataclass_fields(*am->dataclass_metadata)) provided.insert(n);
  }
  for (const Name &n : real_dataclass_fields(*md.dataclass_metadata))
    if (!provided.contains(n)) return true;
  return false;
}

} // namespace

ClassDisjointBase calculate_class_disjoint_base(
    const Class &cls,
    FunctionRef<std::shared_ptr<const ClassDisjointBase>(const Class &)> base_answer,
    SolverQueries &ctx, error::ErrorCollector &errors) {
  const Class &object = ctx.stdlib().object().cls();
  std::shared_ptr<const ClassBases> bases = ctx.get_base_types_for_class(cls);
  const ClassBases &b = bases ? *bases : recursive_class_bases();
  // Kept in base order, with no entry an ancestor of another.
  std::vector<Class> candidates;
  for (const ClassType &base : b.base_types) {
    std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(base.cls());
    if (!mro || mro->is_cyclic()) continue;
    std::shared_ptr<const ClassDisjointBase> answer = base_answer(base.cls());
    if (!answer || !answer->representative) continue;
    const Class &d = *answer->representative;
    if (candidates.empty()) {
      candidates.push_back(d);
      continue;
    }
    bool adds_nothing = d == object;
    for (const Class &c : candidates)
      adds_nothing = adds_nothing || c == d || is_ancestor_of(d, c, ctx);
    if (adds_nothing) continue;
    // For bases `A, SubA`, `A` entered first and is dropped here in favour of `SubA`.
    std::erase_if(candidates, [&](const Class &c) { return is_ancestor_of(c, d, ctx); });
    candidates.push_back(d);
  }
  if (candidates.size() >= 2 && errors.enabled()) {
    ClassDisplayContext names(candidates);
    std::string list;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (i > 0) list += ", ";
      list += fmt::format("`{}`", names.display(candidates[i]));
    }
    errors
        .builder(cls.qname().range(), ErrorKind::InvalidInheritance,
                 fmt::format("Class `{}` inherits from incompatible disjoint bases {}",
                             cls.name().view(), list))
        .emit();
  }
  // This comes after the report, so a class that is its own representative still gets the error
  // about its bases.
  if (!(cls == object)) {
    std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
    if (md && (md->is_local_disjoint_base || adds_dataclass_slots(cls, *md, ctx)))
      return ClassDisjointBase{cls};
  }
  if (!candidates.empty()) return ClassDisjointBase{candidates.front()};
  return ClassDisjointBase{};
}

} // namespace torvane
