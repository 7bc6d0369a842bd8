// File: lib/alt/class/class_context.h
//
// `ClassAnalysisContext`: what the class analysis needs of the solving context of a module
// (`AnswersSolver`) and cannot compute itself: other classes' per-class answers (read through
// the answer tables, possibly from another module), a class's own declared members,
// assignability, and the type-check report of a bound violation. The solving context
// implements it; tests implement it over hand-built classes (testing/fake_context.h).
//
// An answer that is not available (its class is still being computed in a cycle) comes back
// as null; callers substitute the family's placeholder.

#pragma once

#include "lib/alt/class/class_field.h"
#include "lib/alt/class/synthesized.h"
#include "lib/alt/types/class_bases.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/error/collector.h"
#include "types/all.h"
#include "types/stdlib.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

class ClassMro;
class MroLookupMemo;

class ClassAnalysisContext {
public:
  virtual ~ClassAnalysisContext() = default;

  virtual const Stdlib &stdlib() const = 0;

  // The `KeyClassMetadata`, `KeyClassBaseType` and `KeyClassMro` answers of a class.
  virtual std::shared_ptr<const ClassMetadata> get_metadata_for_class(const Class &cls) = 0;
  virtual std::shared_ptr<const ClassBases> get_base_types_for_class(const Class &cls) = 0;
  virtual std::shared_ptr<const ClassMro> get_mro_for_class(const Class &cls) = 0;
  // The `KeyTParams` answer of a class whose parameters come from its binding.
  virtual Arc<TParams> get_tparams_answer(const Class &cls) = 0;
  // The member the class's own body or methods define (`KeyClassField`).
  virtual std::shared_ptr<const ClassField>
  get_non_synthesized_field_from_current_class_only(const Class &cls, const Name &name) = 0;
  // The names of the members the class defines itself, in the order its binder recorded them.
  virtual std::vector<Name> get_class_field_names(const Class &cls) = 0;
  // The `KeyClassSynthesizedFields` answer of a class.
  virtual std::shared_ptr<const ClassSynthesizedFields>
  get_synthesized_fields(const Class &cls) = 0;

  // Assignability: `got` assignable to `want`.
  virtual bool is_subset_eq(const Type &got, const Type &want) = 0;
  // Checks an explicit type argument against its parameter's bound or constraints (`bound` is
  // the restriction as a type) and reports a failure naming the parameter.
  virtual void check_type_argument(const Type &arg, const Type &bound, const Quantified &param,
                                   TextRange range, error::ErrorCollector &errors) = 0;
  // The alias a pydantic alias generator derives from a field name; none where the
  // conversions are not available.
  virtual std::optional<std::string> pydantic_alias(PydanticAliasGeneratorKind kind,
                                                    std::string_view field) {
    (void)kind;
    (void)field;
    return std::nullopt;
  }
  // Where member walks along linearizations may remember what they found; null where nothing
  // may be kept (answers read now may be placeholders of a cycle being iterated).
  virtual MroLookupMemo *mro_lookup_memo() { return nullptr; }
};

} // namespace torvane
