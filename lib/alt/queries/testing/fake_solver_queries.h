// File: lib/alt/queries/testing/fake_solver_queries.h
//
// Test support: `FakeSolverQueries`, the one fake of `SolverQueries`, answering from facts set
// up by hand over a `testing::World`:
// - classes: bases (given as types, turned into `ClassBases` with the `object` rule applied),
//   metadata, declared and synthesized members. MROs are computed on demand through
//   `calculate_class_mro`, a class being computed reading as unavailable (so cycles behave as
//   in the answer tables). Assignability is type equality and ancestry, with `Any` fitting
//   everything: enough for invariant type arguments.
// - calls: expressions are inferred from a small table: names from `names`, number and string
//   literals as literals, tuple and list displays element by element, lambdas as the callable
//   they are offered (else `(...) -> Any`). Iteration knows tuples and one-argument generic
//   classes; mappings are `dict[K, V]`; enum members come from `enums`.
// The solver and its class answers (`FakeAnswers`) are a `SubsetFixture`'s when one is given,
// else the fake's own.

#pragma once

#include "lib/alt/class/lookup.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/queries/solver_queries.h"
#include "lib/solver/testing/fake_answers.h"
#include "types/display.h"
#include "types/testing/world.h"
#include "types/type_ops.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace torvane::testing {

class FakeSolverQueries : public SolverQueries {
public:
  // Over a world, with a solver and class answers of the fake's own.
  explicit FakeSolverQueries(World &world);
  // Over a fixture's world, solver and class answers.
  explicit FakeSolverQueries(SubsetFixture &f);

  World &world() { return *world_; }
  FakeAnswers &fake_answers() { return *answers_; }
  // The collector of the reports of the class computations the fake runs itself (MROs).
  error::ErrorCollector &errors() { return errors_; }
  // Error headers reported so far, in order (the collector is emptied).
  std::vector<std::string> take_messages();

  // --- Classes set up by hand ------------------------------------------------------------------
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

  // --- Calls -----------------------------------------------------------------------------------
  std::map<std::string, Type, std::less<>> names;
  std::map<std::string, std::vector<Type>, std::less<>> enums; // class name -> member literals
  bool spec_compliant = false;
  bool legacy_expansion = false;
  size_t inferred = 0; // how many expressions were inferred

  // --- SolverQueries ---------------------------------------------------------------------------
  const Stdlib &stdlib() const override { return world_->stdlib(); }
  Solver &solver() override { return *solver_; }
  AnswersQueries &answers() override { return *answers_; }
  const Module &module() override;
  bool spec_compliant_overloads() override { return spec_compliant; }
  bool legacy_overload_expansion() override { return legacy_expansion; }
  bool preserves_contextual_comprehensions() override { return false; }
  std::shared_ptr<const ClassMetadata> get_metadata_for_class(const Class &cls) override;
  std::shared_ptr<const ClassBases> get_base_types_for_class(const Class &cls) override;
  std::shared_ptr<const ClassMro> get_mro_for_class(const Class &cls) override;
  Arc<TParams> get_tparams_answer(const Class &cls) override;
  std::shared_ptr<const ClassField>
  get_non_synthesized_field_from_current_class_only(const Class &cls, const Name &name) override;
  std::vector<Name> get_class_field_names(const Class &cls) override;
  std::shared_ptr<const ClassSynthesizedFields> get_synthesized_fields(const Class &cls) override;
  std::optional<std::vector<Type>> enum_member_literals(const ClassType &cls) override;
  MroLookupMemo *mro_lookup_memo() override { return memo_.get(); }
  bool is_subset_eq(const Type &got, const Type &want) override;
  void check_type_argument(const Type &arg, const Type &bound, const Quantified &param,
                           TextRange range, error::ErrorCollector &errors) override;
  Type expr_infer(const py::Expr &e, ArgumentCache *cache, error::ErrorCollector &errors) override;
  Type expr_with_hint(const py::Expr &e, ArgumentCache *cache, const Type &hint,
                      FunctionRef<error::TypeCheckContext()> context,
                      const CallContext &call_context, error::ErrorCollector &arg_errors,
                      error::ErrorCollector &call_errors) override;
  std::vector<std::string> narrowed_keys(const py::Expr &e, ArgumentCache *cache,
                                         error::ErrorCollector &errors) override;
  Type check_parameter_pattern(const Type &pattern, const py::Expr *expr, ArgumentCache *cache,
                               const Type &known, py::TextRange range,
                               FunctionRef<error::TypeCheckContext()> context,
                               const CallContext &call_context, error::ErrorCollector &arg_errors,
                               error::ErrorCollector &call_errors) override;
  std::vector<IterationResult> iterate(const Type &t, py::TextRange range,
                                       error::ErrorCollector &errors) override;
  std::optional<std::pair<Type, Type>> unwrap_mapping(const Type &t) override;
  std::optional<Type> type_form_of_name(std::string_view name) override;
  // No alias generator conversions.
  std::optional<std::string> pydantic_alias(PydanticAliasGeneratorKind, std::string_view) override {
    return std::nullopt;
  }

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
  Type infer(const py::Expr &e, const Type *hint, error::ErrorCollector &errors);

  World *world_;
  std::unique_ptr<FakeAnswers> own_answers_;
  std::unique_ptr<Solver> own_solver_;
  FakeAnswers *answers_;
  Solver *solver_;
  std::optional<Module> module_;
  uint32_t next_index_ = 200000;
  std::map<Class::Key, Facts> facts_;
  error::ErrorCollector errors_;
  std::unique_ptr<MroLookupMemo> memo_;
};

} // namespace torvane::testing
