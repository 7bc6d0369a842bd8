// Classes: the demand hooks of the class families' answers (the types each answer holds, deep
// forcing, comparison, printed forms and placeholders).

#include "lib/alt/answers/family_answers.h"

#include "lib/alt/class/class_mro.h"
#include "lib/solver/solver.h"
#include "types/visit.h"

#include <fmt/format.h>

namespace torvane::alt::family_detail {

namespace {

// A non-owning handle on a process-wide constant.
template <class T> std::shared_ptr<const T> borrow_constant(const T &value) {
  // The aliasing constructor with an empty owner gives a non-null pointer without a control block,
  // so nothing is counted or freed. The referenced value must therefore live as long as the
  // process; a local passed here would dangle.
  return std::shared_ptr<const T>(std::shared_ptr<const void>(), &value);
}

// The argument is a walk that calls its own argument on the types of a record. Once a variable is
// found, later types skip the collection, though the walk itself runs to its end.
bool has_vars(FunctionRef<void(FunctionRef<void(const Type &)>)> visit) {
  bool found = false;
  visit([&](const Type &t) { found = found || !collect_all_vars(t).empty(); });
  return found;
}

// Forces the solver variables of a shared record: copied first, so that a record another
// answer shares never changes.
template <class T, class Visit, class Mutate>
void force_shared(Solver &s, std::shared_ptr<const T> &a, Visit visit, Mutate mutate) {
  // A null answer, or one without solver variables, keeps its pointer, so the record stays shared
  // and nothing is allocated.
  if (!a || !has_vars([&](FunctionRef<void(const Type &)> f) { visit(*a, f); })) return;
  auto copy = std::make_shared<T>(*a);
  // The copy is forced before a points to it and is const from then on. Other holders keep the old
  // record.
  mutate(*copy, [&](Type &t) { s.force_mut(t); });
  a = std::move(copy);
}

// The visiting and the mutating walk of a record must reach the same types. The visit decides
// whether a copy is made at all, so a type known only to the mutating side would keep its
// variables whenever no other type in the record has one.
void visit_bases(const ClassBases &b, FunctionRef<void(const Type &)> f) {
  // A ClassType is not handed to f itself; recurse passes on the types within it, such as the int
  // of `Base[int]`.
  for (const ClassType &t : b.base_types) t.recurse(f);
  if (b.tuple_ancestor) b.tuple_ancestor->recurse(f);
}
void mutate_bases(ClassBases &b, FunctionRef<void(Type &)> f) {
  for (ClassType &t : b.base_types) t.recurse_mut(f);
  if (b.tuple_ancestor) b.tuple_ancestor->recurse_mut(f);
}

void visit_metadata(const ClassMetadata &m, FunctionRef<void(const Type &)> f) {
  if (m.metaclass) m.metaclass->metaclass.recurse(f);
  // Keyword values are whole types, so they go to f directly, unlike the class types around them.
  for (const auto &entry : m.keywords.entries) f(entry.second);
  if (m.enum_metadata) m.enum_metadata->cls.recurse(f);
}
void mutate_metadata(ClassMetadata &m, FunctionRef<void(Type &)> f) {
  if (m.metaclass) m.metaclass->metaclass.recurse_mut(f);
  for (auto &entry : m.keywords.entries) f(entry.second);
  if (m.enum_metadata) m.enum_metadata->cls.recurse_mut(f);
}

// There is no mutating partner for this walk, because forcing an MRO rebuilds it from its list of
// ancestors.
void visit_mro(const ClassMro &m, FunctionRef<void(const Type &)> f) {
  m.for_each_ancestor_with_variables([&](const ClassType &t) { t.recurse(f); });
}

void visit_synthesized(const ClassSynthesizedFields &s, FunctionRef<void(const Type &)> f) {
  for (const auto &entry : s.fields()) entry.value.field().recurse(f);
}

} // namespace

// --- Bases.
void visit_answer_types(const std::shared_ptr<const ClassBases> &a,
                        FunctionRef<void(const Type &)> f) {
  if (a) visit_bases(*a, f);
}
// After this call the answer may point to a different record, so a reference taken from the old
// pointer must not be expected to show the forced types.
void force_answer_types(Solver &s, std::shared_ptr<const ClassBases> &a) {
  force_shared(s, a, visit_bases, mutate_bases);
}
// Both pointers must be set: unlike the visit and force hooks, comparison and display dereference
// without a null check. The same holds for the other shared records below.
bool answer_eq(const std::shared_ptr<const ClassBases> &a,
               const std::shared_ptr<const ClassBases> &b, TypeEqCtx &ctx) {
  return type_eq(*a, *b, ctx);
}
std::string display_answer(const std::shared_ptr<const ClassBases> &a) {
  return display_string(*a);
}
// The type_identity argument carries no data. It selects the overload, since C++ cannot overload
// on the return type alone.
std::shared_ptr<const ClassBases>
neutral_answer(std::type_identity<std::shared_ptr<const ClassBases>>) {
  return borrow_constant(recursive_class_bases());
}

// --- Fields.
void visit_answer_types(const std::shared_ptr<const ClassField> &a,
                        FunctionRef<void(const Type &)> f) {
  if (a) a->recurse(f);
}
void force_answer_types(Solver &s, std::shared_ptr<const ClassField> &a) {
  // The walks are member functions of ClassField, so lambdas adapt them to the free-function shape
  // that force_shared calls.
  force_shared(
      s, a, [](const ClassField &c, FunctionRef<void(const Type &)> f) { c.recurse(f); },
      [](ClassField &c, FunctionRef<void(Type &)> f) { c.recurse_mut(f); });
}
bool answer_eq(const std::shared_ptr<const ClassField> &a,
               const std::shared_ptr<const ClassField> &b, TypeEqCtx &ctx) {
  return type_eq(*a, *b, ctx);
}
std::string display_answer(const std::shared_ptr<const ClassField> &a) {
  return display_string(*a);
}
// The placeholder is allocated once and never deleted, so it outlives its borrowed handles, even
// during static destruction at exit.
std::shared_ptr<const ClassField>
neutral_answer(std::type_identity<std::shared_ptr<const ClassField>>) {
  // A class attribute of implicit `Any` initialized in the body, marked as a possible override.
  static const auto *const kPlaceholder =
      new ClassField(ClassFieldInner::class_attribute(
                         Type::any_implicit(), std::nullopt, ClassFieldInitialization::class_body(),
                         std::nullopt, std::nullopt, false, false, false),
                     FieldInheritance::Maybe);
  return borrow_constant(*kPlaceholder);
}

// --- Variance.
void visit_answer_types(const VarianceMap &, FunctionRef<void(const Type &)>) {}
// A variance map exposes no types, so there is nothing to visit or force, and plain equality does
// without the type comparison context.
void force_answer_types(Solver &, VarianceMap &) {}
bool answer_eq(const VarianceMap &a, const VarianceMap &b, TypeEqCtx &) { return a == b; }
std::string display_answer(const VarianceMap &a) { return display_string(a); }
VarianceMap neutral_answer(std::type_identity<VarianceMap>) { return {}; }

// --- Synthesized members.
void visit_answer_types(const std::shared_ptr<const ClassSynthesizedFields> &a,
                        FunctionRef<void(const Type &)> f) {
  if (a) visit_synthesized(*a, f);
}
// The mutating walk is the record's own recurse_mut, while the visiting one goes field by field.
// Both have to cover the same types for the decision to copy to be right.
void force_answer_types(Solver &s, std::shared_ptr<const ClassSynthesizedFields> &a) {
  force_shared(s, a, visit_synthesized,
               [](ClassSynthesizedFields &c, FunctionRef<void(Type &)> f) { c.recurse_mut(f); });
}
bool answer_eq(const std::shared_ptr<const ClassSynthesizedFields> &a,
               const std::shared_ptr<const ClassSynthesizedFields> &b, TypeEqCtx &ctx) {
  return type_eq(*a, *b, ctx);
}
std::string display_answer(const std::shared_ptr<const ClassSynthesizedFields> &a) {
  return display_string(*a);
}
std::shared_ptr<const ClassSynthesizedFields>
neutral_answer(std::type_identity<std::shared_ptr<const ClassSynthesizedFields>>) {
  // One empty record serves all requests and is never freed, as the borrowed handles do not keep
  // it alive.
  static const auto *const kEmpty = new ClassSynthesizedFields();
  return borrow_constant(*kEmpty);
}

// --- Metadata.
void visit_answer_types(const std::shared_ptr<const ClassMetadata> &a,
                        FunctionRef<void(const Type &)> f) {
  if (a) visit_metadata(*a, f);
}
// The metaclass, the keyword values and the enum class are the types forced here; the rest of the
// metadata is carried over by the copy.
void force_answer_types(Solver &s, std::shared_ptr<const ClassMetadata> &a) {
  force_shared(s, a, visit_metadata, mutate_metadata);
}
bool answer_eq(const std::shared_ptr<const ClassMetadata> &a,
               const std::shared_ptr<const ClassMetadata> &b, TypeEqCtx &ctx) {
  return type_eq(*a, *b, ctx);
}
std::string display_answer(const std::shared_ptr<const ClassMetadata> &a) {
  return display_string(*a);
}
std::shared_ptr<const ClassMetadata>
neutral_answer(std::type_identity<std::shared_ptr<const ClassMetadata>>) {
  return borrow_constant(recursive_class_metadata());
}

// --- Django reverse relations.
void visit_answer_types(const DjangoReverseRelationIndex &a, FunctionRef<void(const Type &)> f) {
  for (const auto &entry : a.relations) visit_synthesized(entry.second, f);
}
// The index is held by value, not through a shared pointer, so it is changed in place, with no
// copy and no search for variables beforehand.
void force_answer_types(Solver &s, DjangoReverseRelationIndex &a) {
  a.recurse_mut([&](Type &t) { s.force_mut(t); });
}
bool answer_eq(const DjangoReverseRelationIndex &a, const DjangoReverseRelationIndex &b,
               TypeEqCtx &ctx) {
  // Entries are compared by position, so the same relations in another order count as different.
  // The sizes are checked first because the loop indexes both lists up to the size of a.
  if (a.relations.size() != b.relations.size()) return false;
  for (size_t i = 0; i < a.relations.size(); ++i) {
    if (!type_eq(a.relations[i].first, b.relations[i].first, ctx) ||
        !type_eq(a.relations[i].second, b.relations[i].second, ctx)) {
      return false;
    }
  }
  return true;
}
std::string display_answer(const DjangoReverseRelationIndex &a) { return display_string(a); }
DjangoReverseRelationIndex neutral_answer(std::type_identity<DjangoReverseRelationIndex>) {
  return {};
}

// --- Method resolution order.
void visit_answer_types(const std::shared_ptr<const ClassMro> &a,
                        FunctionRef<void(const Type &)> f) {
  if (a) visit_mro(*a, f);
}
// An MRO is rebuilt instead of copied and mutated: its ancestors are taken out as a list, forced,
// and resolved into a new record. The variable check comes first, as in force_shared, so that an
// MRO without variables stays shared.
void force_answer_types(Solver &s, std::shared_ptr<const ClassMro> &a) {
  if (!a || !has_vars([&](FunctionRef<void(const Type &)> f) { visit_mro(*a, f); })) return;
  std::vector<ClassType> ancestors = a->ancestors().to_vector();
  for (ClassType &t : ancestors) t.recurse_mut([&](Type &ty) { s.force_mut(ty); });
  // The completeness flag is carried over by hand, since it is passed separately from the
  // ancestors. It is read from the old record before a is replaced.
  a = std::make_shared<const ClassMro>(
      ClassMro::resolved(std::move(ancestors), a->linearization_complete()));
}
bool answer_eq(const std::shared_ptr<const ClassMro> &a, const std::shared_ptr<const ClassMro> &b,
               TypeEqCtx &ctx) {
  return type_eq(*a, *b, ctx);
}
std::string display_answer(const std::shared_ptr<const ClassMro> &a) { return display_string(*a); }
std::shared_ptr<const ClassMro>
neutral_answer(std::type_identity<std::shared_ptr<const ClassMro>>) {
  return borrow_constant(cyclic_class_mro());
}

// --- Disjoint base.
void visit_answer_types(const ClassDisjointBase &, FunctionRef<void(const Type &)>) {}
// The visit hook offers no types for this answer, so forcing has nothing to do, yet equality still
// goes through type_eq and its context.
void force_answer_types(Solver &, ClassDisjointBase &) {}
bool answer_eq(const ClassDisjointBase &a, const ClassDisjointBase &b, TypeEqCtx &ctx) {
  return type_eq(a, b, ctx);
}
std::string display_answer(const ClassDisjointBase &a) { return display_string(a); }
ClassDisjointBase neutral_answer(std::type_identity<ClassDisjointBase>) { return {}; }

// --- Abstract members.
void visit_answer_types(const AbstractClassMembers &, FunctionRef<void(const Type &)>) {}
void force_answer_types(Solver &, AbstractClassMembers &) {}
// Plain equality is enough here, and the context goes unused, because the answer exposes no types
// to compare.
bool answer_eq(const AbstractClassMembers &a, const AbstractClassMembers &b, TypeEqCtx &) {
  return a == b;
}
std::string display_answer(const AbstractClassMembers &a) { return display_string(a); }
AbstractClassMembers neutral_answer(std::type_identity<AbstractClassMembers>) { return {}; }

} // namespace torvane::alt::family_detail
