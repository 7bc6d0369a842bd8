// File: lib/alt/class/testing/fake_context.h
//
// Test support: `FakeClassContext`, the class analysis's questions answered from classes set
// up by hand over a `testing::World`: bases (given as types, turned into `ClassBases` with the
// `object` rule applied), metadata, declared and synthesized members. MROs are computed on
// demand through `calculate_class_mro`, a class being computed reading as unavailable (so
// cycles behave as in the answer tables). Assignability is type equality, with `Any` fitting
// everything: enough for invariant type arguments.

#pragma once

#include "lib/alt/class/lookup.h"
#include "lib/alt/class/mro.h"
#include "types/display.h"
#include "types/testing/world.h"
#include "types/type_ops.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace torvane::testing {

class FakeClassContext : public ClassAnalysisContext {
public:
  explicit FakeClassContext(World &world);

  World &world() { return *world_; }
  error::ErrorCollector &errors() { return errors_; }
  // Error headers reported so far, in order (the collector is emptied).
  std::vector<std::string> take_messages();

  // A class of module `module` with eager type parameters.
  Class define(std::string_view name, std::vector<Quantified> tparams = {},
               std::string_view module = "m");
  void set_bases(const Class &cls, std::vector<ClassType> bases);
  ClassMetadata &metadata(const Class &cls);
  void set_field(const Class &cls, std::string_view name, ClassField field);
  void set_synthesized(const Class &cls, ClassSynthesizedFields fields);
  // The class's own parameters as arguments.
  ClassType own(const Class &cls);
  ClassType of(const Class &cls, std::vector<Type> args);
  // Member walks remember what they found (as while solving) or remember nothing.
  void set_remember_lookups(bool on) { memo_ = on ? std::make_unique<MroLookupMemo>() : nullptr; }
  MroLookupMemo *mro_lookup_memo() override { return memo_.get(); }

  const Stdlib &stdlib() const override { return world_->stdlib(); }
  std::shared_ptr<const ClassMetadata> get_metadata_for_class(const Class &cls) override;
  std::shared_ptr<const ClassBases> get_base_types_for_class(const Class &cls) override;
  std::shared_ptr<const ClassMro> get_mro_for_class(const Class &cls) override;
  Arc<TParams> get_tparams_answer(const Class &cls) override;
  std::shared_ptr<const ClassField>
  get_non_synthesized_field_from_current_class_only(const Class &cls, const Name &name) override;
  std::vector<Name> get_class_field_names(const Class &cls) override;
  std::shared_ptr<const ClassSynthesizedFields> get_synthesized_fields(const Class &cls) override;
  bool is_subset_eq(const Type &got, const Type &want) override;
  void check_type_argument(const Type &arg, const Type &bound, const Quantified &param,
                           TextRange range, error::ErrorCollector &errors) override;

private:
  struct Facts {
    std::shared_ptr<ClassMetadata> metadata = std::make_shared<ClassMetadata>();
    std::shared_ptr<ClassBases> bases = std::make_shared<ClassBases>();
    std::shared_ptr<const ClassMro> mro;
    bool computing_mro = false;
    std::map<std::string, std::shared_ptr<const ClassField>, std::less<>> fields;
    std::vector<Name> field_order;
    std::shared_ptr<const ClassSynthesizedFields> synthesized;
  };
  Facts &facts(const Class &cls);

  World *world_;
  uint32_t next_index_ = 200000;
  std::map<Class::Key, Facts> facts_;
  error::ErrorCollector errors_;
  std::unique_ptr<MroLookupMemo> memo_;
};

} // namespace torvane::testing
