// The answer type of each of the 25 key families (`AnswerOf<K>`), and the answer records that
// belong to no other subsystem: annotations with their target and the identifier of an
// undecorated function.
//
// The records held by value or read by the demand hooks (decorators, the undecorated function,
// class bases, synthesized fields, metadata, old-style type parameter lookups, yields, ...)
// live in lib/alt/types, below every capability; the method resolution order is held by shared
// pointer and only declared here. A family's answer type is one
// specialisation of `AnswerOf` below plus the family's hooks in families.h.

#pragma once

#include "lib/alt/answers/answer_slot.h"
#include "lib/alt/types/class_answers.h"
#include "lib/alt/types/class_bases.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/alt/types/decorator.h"
#include "lib/alt/types/legacy_lookup.h"
#include "lib/alt/types/synthesized.h"
#include "lib/alt/types/undecorated_function.h"
#include "lib/alt/types/yields.h"
#include "lib/binding/key.h"
#include "lib/binding/vocab.h"
#include "python_model/qname.h"
#include "types/all.h"
#include "types/annotation.h"
#include "types/deprecation.h"
#include "types/identity.h"
#include "types/tparams.h"
#include "types/type_alias.h"
#include "types/type_info.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace torvane {
class Solver;
// Held by shared pointer only; its users include class/class_mro.h.
class ClassMro;
} // namespace torvane

namespace torvane::alt {

// A class, or none when the answer is the placeholder of a class still being calculated.
template <class T> struct NoneIfRecursive {
  std::optional<T> value;
  friend bool operator==(const NoneIfRecursive &, const NoneIfRecursive &) = default;
};

using ::torvane::Decorator;

struct UndecoratedFunctionRangeAnswer {
  ShortIdentifier id;
  friend bool operator==(const UndecoratedFunctionRangeAnswer &a,
                         const UndecoratedFunctionRangeAnswer &b) {
    return a.id.range == b.id.range;
  }
};

struct AnnotationWithTarget {
  binding::AnnotationTarget target;
  Annotation annotation;
  friend bool operator==(const AnnotationWithTarget &, const AnnotationWithTarget &) = default;
};

using ::torvane::LegacyTypeParameterLookup;
using ::torvane::YieldFromResult;
using ::torvane::YieldResult;

template <class K> struct AnswerOfT;
template <class K> using AnswerOf = typename AnswerOfT<K>::type;

#define TORVANE_ALT_ANSWER(K, A)                                                                   \
  template <> struct AnswerOfT<binding::K> { using type = A; };
TORVANE_ALT_ANSWER(Key, TypeInfo)
TORVANE_ALT_ANSWER(KeyExpect, EmptyAnswer)
TORVANE_ALT_ANSWER(KeyTypeAlias, TypeAlias)
TORVANE_ALT_ANSWER(KeyClass, NoneIfRecursive<Class>)
TORVANE_ALT_ANSWER(KeyTParams, Arc<TParams>)
TORVANE_ALT_ANSWER(KeyClassBaseType, std::shared_ptr<const ClassBases>)
TORVANE_ALT_ANSWER(KeyClassField, std::shared_ptr<const ClassField>)
TORVANE_ALT_ANSWER(KeyVariance, VarianceMap)
TORVANE_ALT_ANSWER(KeyClassChecks, EmptyAnswer)
TORVANE_ALT_ANSWER(KeyClassSynthesizedFields, std::shared_ptr<const ClassSynthesizedFields>)
TORVANE_ALT_ANSWER(KeyExport, Type)
TORVANE_ALT_ANSWER(KeyDecorator, Decorator)
TORVANE_ALT_ANSWER(KeyDecoratedFunction, Type)
TORVANE_ALT_ANSWER(KeyUndecoratedFunction, UndecoratedFunction)
TORVANE_ALT_ANSWER(KeyUndecoratedFunctionRange, UndecoratedFunctionRangeAnswer)
TORVANE_ALT_ANSWER(KeyAnnotation, AnnotationWithTarget)
TORVANE_ALT_ANSWER(KeyClassMetadata, std::shared_ptr<const ClassMetadata>)
TORVANE_ALT_ANSWER(KeyDjangoRelations, DjangoReverseRelationIndex)
TORVANE_ALT_ANSWER(KeyClassMro, std::shared_ptr<const ClassMro>)
TORVANE_ALT_ANSWER(KeyClassDisjointBase, ClassDisjointBase)
TORVANE_ALT_ANSWER(KeyAbstractClassCheck, AbstractClassMembers)
TORVANE_ALT_ANSWER(KeyClassSubscriptSymmetry, bool)
TORVANE_ALT_ANSWER(KeyLegacyTypeParam, LegacyTypeParameterLookup)
TORVANE_ALT_ANSWER(KeyYield, YieldResult)
TORVANE_ALT_ANSWER(KeyYieldFrom, YieldFromResult)
#undef TORVANE_ALT_ANSWER

// The demand hooks of the class families' answers (families.h holds the generic ones and those
// of the other families). The shared records are published once and read by reference; deep
// forcing copies a record before it changes it.
namespace family_detail {
#define TORVANE_ALT_CLASS_ANSWER_HOOKS(A)                                                          \
  void visit_answer_types(const A &a, FunctionRef<void(const Type &)> f);                          \
  void force_answer_types(Solver &s, A &a);                                                        \
  bool answer_eq(const A &a, const A &b, TypeEqCtx &ctx);                                          \
  std::string display_answer(const A &a);                                                          \
  A neutral_answer(std::type_identity<A>);
TORVANE_ALT_CLASS_ANSWER_HOOKS(std::shared_ptr<const ClassBases>)
TORVANE_ALT_CLASS_ANSWER_HOOKS(std::shared_ptr<const ClassField>)
TORVANE_ALT_CLASS_ANSWER_HOOKS(VarianceMap)
TORVANE_ALT_CLASS_ANSWER_HOOKS(std::shared_ptr<const ClassSynthesizedFields>)
TORVANE_ALT_CLASS_ANSWER_HOOKS(std::shared_ptr<const ClassMetadata>)
TORVANE_ALT_CLASS_ANSWER_HOOKS(DjangoReverseRelationIndex)
TORVANE_ALT_CLASS_ANSWER_HOOKS(std::shared_ptr<const ClassMro>)
TORVANE_ALT_CLASS_ANSWER_HOOKS(ClassDisjointBase)
TORVANE_ALT_CLASS_ANSWER_HOOKS(AbstractClassMembers)
#undef TORVANE_ALT_CLASS_ANSWER_HOOKS
} // namespace family_detail

} // namespace torvane::alt
