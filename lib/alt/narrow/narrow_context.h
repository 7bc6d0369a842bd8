// File: lib/alt/narrow/narrow_context.h
//
// `NarrowContext`: what narrowing and union distribution need of the module's solving context
// that neither the type model nor the solver can answer: the module's solver and its guard set
// over variables, per-class answers (type parameters, disjoint bases, enum members), inference
// of the operand expressions of a test, and a few questions that expression inference and call
// resolution answer about types. The solving context implements it; tests implement it over
// hand-built classes (testing/fake_narrow_context.h).
//
// Every method runs on the thread that solves the module.

#pragma once

#include "lib/binding/key.h"
#include "lib/binding/names.h"
#include "lib/binding/vocab.h"
#include "lib/error/collector.h"
#include "lib/solver/answers_queries.h"
#include "lib/solver/solver.h"
#include "types/all.h"
#include "types/type_info.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::narrow {

// The enum facts of a class whose metadata says it is an enum.
struct EnumFacts {
  // The member literals (`Lit` of kind Enum) in class-field order, without repeats.
  std::vector<Type> members;
  // How many class fields the class has (members and everything else).
  size_t field_count = 0;
};

// A class object seen as the class whose instances it makes: the class's type parameters and
// its instance type over them.
struct UnwrappedClassObject {
  Arc<TParams> tparams;
  Type instance;
};

class NarrowContext {
public:
  virtual ~NarrowContext() = default;

  // --- The module's solver --------------------------------------------------------------------
  virtual Solver &solver() = 0;
  virtual AnswersQueries &answers() = 0;
  // The guard set over variables that walks share, so nested walks expand a variable once.
  virtual Recurser &recurser() = 0;
  // The module the errors of fresh (discarded) collectors belong to.
  virtual const Module &module() = 0;

  // --- Per-class answers ----------------------------------------------------------------------
  // The class's own type parameters (empty list for a class that has none).
  virtual Arc<TParams> get_class_tparams(const Class &cls) = 0;
  // The class's disjoint base; none when it has none of its own (then `object` counts).
  virtual std::optional<Class> get_disjoint_base(const Class &cls) = 0;
  // The enum facts; null for a class that is no enum. Shared: a `match` or `elif` chain over
  // the members asks once per branch, and copying the member list each time costs its length.
  virtual std::shared_ptr<const EnumFacts> get_enum_facts(const Class &cls) = 0;
  // Whether the class is a TypedDict class.
  virtual bool is_typed_dict_class(const Class &cls) = 0;
  // The field names of a TypedDict in declaration order.
  virtual std::vector<Name> typed_dict_field_names(const TypedDict &td) = 0;
  // The answer of one key of the module (forced when not computed yet).
  virtual Type force_key(Idx<binding::Key> key) = 0;

  // --- Expression inference -------------------------------------------------------------------
  // The type of an operand, with no contextual type, through the call-argument cache.
  virtual Type expr_with_argument_cache(const py::Expr &e, error::ErrorCollector &errors) = 0;
  // The type of an expression, with no contextual type.
  virtual Type expr_infer(const py::Expr &e, error::ErrorCollector &errors) = 0;
  // A solver variable forced to its final type for narrowing (reports cycles into errors).
  virtual Type force_for_narrowing(const Type &t, TextRange range,
                                   error::ErrorCollector &errors) = 0;
  // Whether the type behaves like `Any` for the container tests.
  virtual bool behaves_like_any(const Type &t) = 0;
  // Whether a `case [...]` pattern can match values of the type.
  virtual bool is_sequence_for_pattern(const Type &t) = 0;
  // Whether values of two disjoint types may still compare equal.
  virtual bool equality_can_match_disjoint(const Type &a, const Type &b) = 0;
  // The element type that iterating the type yields; none when it is not iterable.
  virtual std::optional<Type> unwrap_iterable(const Type &t) = 0;
  // The key type of a mapping type; none when it is no mapping.
  virtual std::optional<Type> unwrap_mapping_key(const Type &t) = 0;
  // The instance type that a class-object type stands for (type[X] gives X, a class literal its
  // instance); none when the type denotes no class object.
  virtual std::optional<Type> untype_opt(const Type &t, TextRange range,
                                         error::ErrorCollector &errors) = 0;
  // The static truth value of every value of the type (through `__bool__`); none when unknown.
  virtual std::optional<bool> as_bool(const Type &t, TextRange range,
                                      error::ErrorCollector &errors) = 0;

  // --- Call resolution and class fields -------------------------------------------------------
  // The class-info targets of the second argument of isinstance/issubclass.
  virtual std::vector<Type> as_class_info(const Type &t) = 0;
  // A type that denotes a class object, as the class it makes; none for anything else.
  virtual std::optional<UnwrappedClassObject> unwrap_class_object_silently(const Type &t) = 0;
  // Checks, in the role of an `isinstance` call, that the class of a class pattern is a class
  // object that can be used with `isinstance`, reporting into errors.
  virtual void check_type_is_class_object(const Type &subject, const Type &class_type,
                                          bool is_subscript, TextRange range,
                                          error::ErrorCollector &errors) = 0;
  // The return type of calling a guard function with the test's arguments, errors dropped;
  // none when the callee's type is no call target.
  virtual std::optional<Type> guard_call_return(const Type &callee, const py::Arguments &args,
                                                TextRange range) = 0;

  // --- Attributes and subscripts, for facets -------------------------------------------------
  // The type of a plain name used as a subscript, with no contextual type.
  virtual Type infer_name(const UnresolvedFacetKind::NameExpr &name,
                          error::ErrorCollector &errors) = 0;
  // The type that reading the attribute of a value of the type gives.
  virtual Type type_of_attr_get(const Type &base, const Name &attr, TextRange range,
                                error::ErrorCollector &errors) = 0;
  // Attribute inference on a value with its narrowed facets.
  virtual TypeInfo attr_infer(const TypeInfo &base, const Name &attr, TextRange range,
                              error::ErrorCollector &errors) = 0;
  // Subscript inference of the value by the literal index or key of the facet.
  virtual TypeInfo subscript_infer(const TypeInfo &base, const FacetKind &index_or_key,
                                   TextRange range, error::ErrorCollector &errors) = 0;
  // Subscript inference of the type by a literal index, treating the key as present.
  virtual Type subscript_infer_for_type_with_key_present(const Type &base, int64_t index,
                                                         TextRange range,
                                                         error::ErrorCollector &errors) = 0;
  // The type an attribute facet starts from before any narrowing.
  virtual Type narrowable_for_attr(const Type &base, const Name &attr, TextRange range,
                                   error::ErrorCollector &errors) = 0;
  // The type of the attribute where hasattr(x, name) holds; none when nothing is learnt.
  virtual std::optional<Type> hasattr_narrow_type(const Type &base, const Name &attr,
                                                  TextRange range) = 0;
  // Whether the type is a dictionary-like type.
  virtual bool is_dict_like(const Type &t) = 0;

  // --- Type checks ---------------------------------------------------------------------------
  // Records the type expected at a range for the editor, when the module keeps editor traces.
  virtual void record_expected_type(TextRange range, const Type &want) = 0;
  // The text of the enum member whose value a literal `got` has, where an enum literal (or a
  // union of them) `want` is expected; none otherwise.
  virtual std::optional<std::string> suggest_enum_member_for_value(const Type &got,
                                                                   const Type &want) = 0;

  // --- Library special cases ------------------------------------------------------------------
  // Whether an expression constructs a polars series.
  virtual bool polars_series_constructor(const py::Expr &e) = 0;
  // The text of a name of the module's name table.
  virtual std::string name_text(binding::NameId name) = 0;
};

} // namespace torvane::narrow
