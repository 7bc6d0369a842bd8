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
// - narrowing: operand expressions parsed from text (`parse`) and typed by a table from their
//   source text (`set_type`), enum members, disjoint bases, TypedDict fields, guard returns and
//   the expression-inference questions as simple rules over the built-in classes.
// The world, the solver and its class answers (`FakeAnswers`) are a `SubsetFixture`'s when one
// is given, else the fake's own.

#pragma once

#include "lib/alt/class/lookup.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/narrow/narrowing.h"
#include "lib/alt/queries/solver_queries.h"
#include "lib/solver/testing/fake_answers.h"
#include "python_parser/parser.h"
#include "types/display.h"
#include "types/testing/world.h"
#include "types/type_ops.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace torvane::testing {

class FakeSolverQueries : public SolverQueries {
public:
  // Over a world, a solver and class answers of the fake's own.
  FakeSolverQueries();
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
  size_t inferred = 0;                                         // how many expressions were inferred

  // --- Narrowing -------------------------------------------------------------------------------
  // Parses an expression; its sub-expressions are typed by `set_type` on their source text.
  const py::Expr &parse(std::string text);
  void set_type(std::string text, Type t) { types_[std::move(text)] = std::move(t); }
  // Makes `cls` an enum class with these members (name, value type), in order.
  std::vector<Type> make_enum(const Class &cls, std::vector<std::pair<std::string, Type>> members,
                              size_t extra_fields = 0);
  void set_disjoint_base(const Class &cls, Class base) {
    disjoint_bases_.insert_or_assign(cls.key_eq(), base);
  }
  void set_final(const Class &cls) { answers_->facts(cls).is_final = true; }
  void set_typed_dict_fields(const Class &cls, std::vector<std::string> names);
  void set_guard_return(Type callee, Type ret) {
    guard_returns_.emplace_back(std::move(callee), std::move(ret));
  }
  void set_key_type(uint32_t key, Type t) { keys_[key] = std::move(t); }
  // The texts of names of the module's name table.
  binding::NameId name_id(std::string text) {
    names_.push_back(std::move(text));
    return binding::NameId{static_cast<uint32_t>(names_.size())};
  }
  narrow::Narrowing narrowing() { return narrow::Narrowing(*this); }
  error::ErrorCollector collector() {
    return error::ErrorCollector(module(), error::ErrorStyle::Delayed);
  }
  // The types recorded as expected, in order.
  std::vector<std::pair<TextRange, Type>> expected_types;

  // --- SolverQueries ---------------------------------------------------------------------------
  const Stdlib &stdlib() const override { return world_->stdlib(); }
  Solver &solver() override { return *solver_; }
  AnswersQueries &answers() override { return *answers_; }
  const Module &module() override;
  Recurser &recurser() override { return recurser_; }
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
  std::optional<Class> get_disjoint_base(const Class &cls) override;
  std::shared_ptr<const narrow::EnumFacts> get_enum_facts(const Class &cls) override;
  Type force_key(Idx<binding::Key> key) override;
  MroLookupMemo *mro_lookup_memo() override { return memo_.get(); }
  bool is_subset_eq(const Type &got, const Type &want) override;
  void check_type_argument(const Type &arg, const Type &bound, const Quantified &param,
                           TextRange range, error::ErrorCollector &errors) override;
  void record_expected_type(TextRange range, const Type &want) override {
    expected_types.emplace_back(range, want);
  }
  std::optional<std::string> suggest_enum_member_for_value(const Type &got,
                                                           const Type &want) override;
  Type expr_infer(const py::Expr &e, ArgumentCache *cache, error::ErrorCollector &errors) override;
  Type expr_with_hint(const py::Expr &e, ArgumentCache *cache, const Type &hint,
                      FunctionRef<error::TypeCheckContext()> context,
                      const CallContext &call_context, error::ErrorCollector &arg_errors,
                      error::ErrorCollector &call_errors) override;
  std::vector<std::string> narrowed_keys(const py::Expr &e, ArgumentCache *cache,
                                         error::ErrorCollector &errors) override;
  Type infer_operand(const py::Expr &e, error::ErrorCollector &errors) override;
  Type infer_name(const UnresolvedFacetKind::NameExpr &name,
                  error::ErrorCollector &errors) override;
  Type force_for_narrowing(const Type &t, TextRange range, error::ErrorCollector &errors) override;
  Type check_parameter_pattern(const Type &pattern, const py::Expr *expr, ArgumentCache *cache,
                               const Type &known, py::TextRange range,
                               FunctionRef<error::TypeCheckContext()> context,
                               const CallContext &call_context, error::ErrorCollector &arg_errors,
                               error::ErrorCollector &call_errors) override;
  Type call_with_arguments(const Type &callee, std::span<const CallArg> args,
                           std::span<const CallKeyword> keywords, py::TextRange callee_range,
                           py::TextRange range, error::ErrorCollector &errors) override;
  std::vector<IterationResult> iterate(const Type &t, py::TextRange range,
                                       error::ErrorCollector &errors) override;
  std::optional<std::pair<Type, Type>> unwrap_mapping(const Type &t) override;
  std::optional<Type> type_form_of_name(std::string_view name) override;
  bool is_sequence_for_pattern(const Type &t) override;
  bool equality_can_match_disjoint(const Type &a, const Type &b) override;
  std::optional<Type> unwrap_iterable(const Type &t) override;
  std::optional<Type> unwrap_mapping_key(const Type &t) override;
  bool is_dict_like(const Type &t) override;
  std::optional<Type> untype_opt(const Type &t, TextRange range,
                                 error::ErrorCollector &errors) override;
  std::optional<bool> as_bool(const Type &t, TextRange range,
                              error::ErrorCollector &errors) override;
  std::vector<Type> as_class_info(const Type &t) override;
  std::optional<narrow::UnwrappedClassObject> unwrap_class_object_silently(const Type &t) override;
  void check_type_is_class_object(const Type &, const Type &class_type, bool, TextRange range,
                                  error::ErrorCollector &errors) override {
    if (!class_type.is(TypeKind::ClassDef) && !class_type.is(TypeKind::Type)) {
      errors.builder(range, ErrorKind::InvalidArgument, "not a class object").emit();
    }
  }
  std::optional<Type> guard_call_return(const Type &callee, const py::Arguments &args,
                                        TextRange range) override;
  Type type_of_attr_get(const Type &base, const Name &attr, TextRange range,
                        error::ErrorCollector &errors) override;
  TypeInfo attr_infer(const TypeInfo &base, const Name &attr, TextRange range,
                      error::ErrorCollector &errors) override;
  TypeInfo subscript_infer(const TypeInfo &base, const FacetKind &index_or_key, TextRange range,
                           error::ErrorCollector &errors) override;
  Type subscript_infer_for_type_with_key_present(const Type &base, int64_t index, TextRange range,
                                                 error::ErrorCollector &errors) override;
  Type narrowable_for_attr(const Type &base, const Name &attr, TextRange range,
                           error::ErrorCollector &errors) override;
  std::optional<Type> hasattr_narrow_type(const Type &base, const Name &attr,
                                          TextRange range) override;
  // No alias generator conversions.
  std::optional<std::string> pydantic_alias(PydanticAliasGeneratorKind, std::string_view) override {
    return std::nullopt;
  }
  bool polars_series_constructor(const py::Expr &e) override;
  std::string name_text(binding::NameId name) override;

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
  std::string text_of(const py::Expr &e) const;

  std::unique_ptr<World> own_world_;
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
  Recurser recurser_;
  // Every parsed expression's text, one after another; node ranges are offsets into it. It
  // never grows past its first allocation, so the parsed trees may keep views into it.
  std::string buffer_;
  std::deque<py::ParsedExpression> parsed_;
  std::map<std::string, Type> types_;
  std::vector<std::string> names_;
  std::vector<std::pair<Type, Type>> guard_returns_;
  std::map<uint32_t, Type> keys_;
  std::map<Class::Key, Class> disjoint_bases_;
  std::map<Class::Key, std::shared_ptr<const narrow::EnumFacts>> enums_;
};

} // namespace torvane::testing
