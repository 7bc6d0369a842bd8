// File: lib/alt/narrow/testing/fake_narrow_context.h
//
// Test support: `FakeNarrowContext`, the solving context of narrowing answered from facts set
// up by hand over the solver's fake class answers: operand expressions parsed from text and
// typed by a table from their source text, enum members, disjoint bases, TypedDict fields and
// the expression-inference questions as simple rules over the built-in classes.

#pragma once

#include "lib/alt/narrow/narrowing.h"
#include "lib/solver/testing/fake_answers.h"
#include "python_parser/parser.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace torvane::narrow::testing {

using torvane::testing::FakeAnswers;
using torvane::testing::World;

class FakeNarrowContext : public NarrowContext {
public:
  FakeNarrowContext();

  World world;
  FakeAnswers answers_{world};
  Solver solver_;
  Recurser recurser_;
  Module module_;

  // Parses an expression; its sub-expressions are typed by `set_type` on their source text.
  const py::Expr &parse(std::string text);
  void set_type(std::string text, Type t) { types_[std::move(text)] = std::move(t); }

  // Makes `cls` an enum class with these members (name, value type), in order.
  std::vector<Type> make_enum(const Class &cls, std::vector<std::pair<std::string, Type>> members,
                              size_t extra_fields = 0);
  void set_disjoint_base(const Class &cls, Class base) {
    disjoint_bases_.insert_or_assign(cls.key_eq(), base);
  }
  void set_final(const Class &cls) { answers_.facts(cls).is_final = true; }
  void set_typed_dict_fields(const Class &cls, std::vector<std::string> names);
  void set_guard_return(Type callee, Type ret) {
    guard_returns_.emplace_back(std::move(callee), std::move(ret));
  }
  void set_key_type(uint32_t key, Type t) { keys_[key] = std::move(t); }

  Narrowing narrowing() { return Narrowing(*this); }
  error::ErrorCollector collector() {
    return error::ErrorCollector(module_, error::ErrorStyle::Delayed);
  }

  // --- NarrowContext --------------------------------------------------------------------------
  Solver &solver() override { return solver_; }
  AnswersQueries &answers() override { return answers_; }
  Recurser &recurser() override { return recurser_; }
  const Module &module() override { return module_; }
  Arc<TParams> get_class_tparams(const Class &cls) override;
  std::optional<Class> get_disjoint_base(const Class &cls) override;
  std::shared_ptr<const EnumFacts> get_enum_facts(const Class &cls) override;
  bool is_typed_dict_class(const Class &cls) override;
  std::vector<Name> typed_dict_field_names(const TypedDict &td) override;
  Type force_key(Idx<binding::Key> key) override;
  Type expr_with_argument_cache(const py::Expr &e, error::ErrorCollector &errors) override;
  Type expr_infer(const py::Expr &e, error::ErrorCollector &errors) override;
  Type force_for_narrowing(const Type &t, TextRange range, error::ErrorCollector &errors) override;
  bool behaves_like_any(const Type &t) override;
  bool is_sequence_for_pattern(const Type &t) override;
  bool equality_can_match_disjoint(const Type &a, const Type &b) override;
  std::optional<Type> unwrap_iterable(const Type &t) override;
  std::optional<Type> unwrap_mapping_key(const Type &t) override;
  std::optional<Type> untype_opt(const Type &t, TextRange range,
                                 error::ErrorCollector &errors) override;
  std::optional<bool> as_bool(const Type &t, TextRange range,
                              error::ErrorCollector &errors) override;
  std::vector<Type> as_class_info(const Type &t) override;
  std::optional<UnwrappedClassObject> unwrap_class_object_silently(const Type &t) override;
  void check_type_is_class_object(const Type &, const Type &class_type, bool, TextRange range,
                                  error::ErrorCollector &errors) override {
    if (!class_type.is(TypeKind::ClassDef) && !class_type.is(TypeKind::Type)) {
      errors.builder(range, ErrorKind::InvalidArgument, "not a class object").emit();
    }
  }
  std::optional<Type> guard_call_return(const Type &callee, const py::Arguments &args,
                                        TextRange range) override;
  void record_expected_type(TextRange range, const Type &want) override {
    expected_types.emplace_back(range, want);
  }
  std::optional<std::string> suggest_enum_member_for_value(const Type &got,
                                                           const Type &want) override;
  bool polars_series_constructor(const py::Expr &e) override;

  std::vector<std::pair<TextRange, Type>> expected_types;
  std::string name_text(binding::NameId name) override;
  Type infer_name(const UnresolvedFacetKind::NameExpr &name,
                  error::ErrorCollector &errors) override;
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
  bool is_dict_like(const Type &t) override;

  // The texts of names of the module's name table.
  binding::NameId name_id(std::string text) {
    names_.push_back(std::move(text));
    return binding::NameId{static_cast<uint32_t>(names_.size())};
  }

private:
  std::string text_of(const py::Expr &e) const;

  // Every parsed expression's text, one after another; node ranges are offsets into it. It
  // never grows past its first allocation, so the parsed trees may keep views into it.
  std::string buffer_;
  std::deque<py::ParsedExpression> parsed_;
  std::map<std::string, Type> types_;
  std::vector<std::string> names_;
  std::vector<std::pair<Type, Type>> guard_returns_;
  std::map<uint32_t, Type> keys_;
  std::map<Class::Key, Class> disjoint_bases_;
  std::map<Class::Key, std::shared_ptr<const EnumFacts>> enums_;
  std::map<Class::Key, std::vector<std::string>> typed_dicts_;
};

} // namespace torvane::narrow::testing
