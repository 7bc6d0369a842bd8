// `SolverQueries`: what the layered archives of the inference core (class analysis, the call
// machinery, narrowing and union distribution) need of a module's solving context
// (`AnswersSolver`) and cannot compute themselves. The solving context answers it through
// `alt::SolvingContextQueries` (answers/solving_context_queries.h); tests answer it through one
// shared fake over hand-built classes (testing/fake_solver_queries.h). Each question is declared
// here once.
//
// A per-class answer that is not available (its class is still being computed in a cycle)
// comes back as null; callers substitute the family's placeholder. Every method runs on the
// thread that solves the module.

#pragma once

#include "lib/alt/types/class_bases.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/binding/key.h"
#include "lib/binding/names.h"
#include "lib/binding/vocab.h"
#include "lib/error/collector.h"
#include "lib/solver/answers_queries.h"
#include "lib/solver/solver.h"
#include "python_parser/ast.h"
#include "types/all.h"
#include "types/function_ref.h"
#include "types/stdlib.h"
#include "types/type_info.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {

class ClassField;
class ClassMro;
class ClassSynthesizedFields;
class MroLookupMemo;
// The replay cache of one argument expression during a construction; its layout belongs to
// expression inference.
class ArgumentCache;
class CallArg;
struct CallKeyword;

// One result of iterating a type: a fixed list of element types, an unpacked-tuple form
// (prefix, middle, suffix), or a single element type.
struct IterationResult {
  enum class Kind : uint8_t { Fixed, Unpacked, Element };
  Kind kind = Kind::Element;
  std::vector<Type> fixed;  // Fixed
  std::vector<Type> prefix; // Unpacked
  Type middle;              // Unpacked; Element: the element type
  std::vector<Type> suffix; // Unpacked

  static IterationResult of_fixed(std::vector<Type> elts) {
    IterationResult r;
    r.kind = Kind::Fixed;
    r.fixed = std::move(elts);
    return r;
  }
  static IterationResult of_element(Type t) {
    IterationResult r;
    r.kind = Kind::Element;
    r.middle = std::move(t);
    return r;
  }
  static IterationResult of_unpacked(std::vector<Type> p, Type m, std::vector<Type> s) {
    IterationResult r;
    r.kind = Kind::Unpacked;
    r.prefix = std::move(p);
    r.middle = std::move(m);
    r.suffix = std::move(s);
    return r;
  }
};

namespace narrow {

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

} // namespace narrow

class SolverQueries {
public:
  virtual ~SolverQueries() = default;

  // --- The module ------------------------------------------------------------------------------
  virtual const Stdlib &stdlib() const = 0;
  virtual Solver &solver() = 0;
  virtual AnswersQueries &answers() = 0;
  // The module being solved: fresh (discarded) collectors are made for it.
  virtual const Module &module() = 0;
  // The guard set over variables that walks share, so nested walks expand a variable once.
  virtual Recurser &recurser() = 0;
  // The module's `spec-compliant-overloads` and `legacy-overload-expansion` settings.
  bool spec_compliant_overloads() { return solver().settings().spec_compliant_overloads; }
  bool legacy_overload_expansion() { return solver().settings().legacy_overload_expansion; }
  // Whether the current frame keeps comprehensions as expressions for their contextual type.
  virtual bool preserves_contextual_comprehensions() = 0;

  // --- Per-class answers -----------------------------------------------------------------------
  // The `KeyClassMetadata`, `KeyClassBaseType` and `KeyClassMro` answers of a class.
  virtual std::shared_ptr<const ClassMetadata> get_metadata_for_class(const Class &cls) = 0;
  virtual std::shared_ptr<const ClassBases> get_base_types_for_class(const Class &cls) = 0;
  virtual std::shared_ptr<const ClassMro> get_mro_for_class(const Class &cls) = 0;
  // A class's own type parameters: precomputed, or its `KeyTParams` answer (null while that is
  // not available).
  virtual Arc<TParams> get_tparams_answer(const Class &cls) = 0;
  // The same, an empty list while the answer is not available.
  Arc<TParams> class_tparams_or_empty(const Class &cls) {
    Arc<TParams> tparams = get_tparams_answer(cls);
    return tparams ? tparams : TParams::empty_list();
  }
  // The member the class's own body or methods define (`KeyClassField`).
  virtual std::shared_ptr<const ClassField>
  get_non_synthesized_field_from_current_class_only(const Class &cls, const Name &name) = 0;
  // The names of the members the class defines itself, in the order its binder recorded them.
  virtual std::vector<Name> get_class_field_names(const Class &cls) = 0;
  // The `KeyClassSynthesizedFields` answer of a class.
  virtual std::shared_ptr<const ClassSynthesizedFields>
  get_synthesized_fields(const Class &cls) = 0;
  // The literal types of an enum class's members in field order; none when the class is no
  // enum or derives from `enum.Flag`.
  virtual std::optional<std::vector<Type>> enum_member_literals(const ClassType &cls) = 0;
  // The class's disjoint base; none when it has none of its own (then `object` counts).
  virtual std::optional<Class> get_disjoint_base(const Class &cls) = 0;
  // The enum facts; null for a class that is no enum. Shared: a `match` or `elif` chain over
  // the members asks once per branch, and copying the member list each time costs its length.
  virtual std::shared_ptr<const narrow::EnumFacts> get_enum_facts(const Class &cls) = 0;
  // Whether the class is a TypedDict class.
  bool is_typed_dict_class(const Class &cls) {
    return !answers().get_metadata_for_class(cls)->typed_dict_field_names.empty();
  }
  // The field names of a TypedDict in declaration order.
  std::vector<Name> typed_dict_field_names(const TypedDict &td) {
    if (!td.is_anonymous())
      return answers().get_metadata_for_class(td.cls())->typed_dict_field_names;
    std::vector<Name> out;
    for (const auto &field : td.anonymous().fields) out.push_back(field.first);
    return out;
  }
  // The answer of one key of the module (forced when not computed yet).
  virtual Type force_key(Idx<binding::Key> key) = 0;
  // Where member walks along linearizations may remember what they found; null where nothing
  // may be kept (answers read now may be placeholders of a cycle being iterated).
  virtual MroLookupMemo *mro_lookup_memo() = 0;

  // --- Assignability and checks ----------------------------------------------------------------
  // Assignability: `got` assignable to `want`.
  virtual bool is_subset_eq(const Type &got, const Type &want) = 0;
  // Checks an explicit type argument against its parameter's bound or constraints (`bound` is
  // the restriction as a type) and reports a failure naming the parameter.
  virtual void check_type_argument(const Type &arg, const Type &bound, const Quantified &param,
                                   TextRange range, error::ErrorCollector &errors) = 0;
  // Records the type expected at a range for the editor, when the module keeps editor traces.
  virtual void record_expected_type(TextRange range, const Type &want) = 0;
  // Whether editor records (expected types, callees) are being kept now; a caller that would
  // skip work those records show must then do it.
  virtual bool keeps_editor_traces() { return true; }
  // The text of the enum member whose value a literal `got` has, where an enum literal (or a
  // union of them) `want` is expected; none otherwise.
  virtual std::optional<std::string> suggest_enum_member_for_value(const Type &got,
                                                                   const Type &want) = 0;

  // --- Expression inference --------------------------------------------------------------------
  // Infers an expression without a contextual type, through `cache` when given; errors into
  // `errors`.
  virtual Type expr_infer(const py::Expr &e, ArgumentCache *cache,
                          error::ErrorCollector &errors) = 0;
  // Infers an expression with `hint` as its contextual type, through `cache` when given:
  // inference errors go to `arg_errors`; a result not assignable to the hint is reported into
  // `call_errors` with the check context and the hint is the result then.
  virtual Type expr_with_hint(const py::Expr &e, ArgumentCache *cache, const Type &hint,
                              FunctionRef<error::TypeCheckContext()> context,
                              const CallContext &call_context, error::ErrorCollector &arg_errors,
                              error::ErrorCollector &call_errors) = 0;
  // The keys that narrowing knows to be present in the value of an expression (inferred
  // without a hint).
  virtual std::vector<std::string> narrowed_keys(const py::Expr &e, ArgumentCache *cache,
                                                 error::ErrorCollector &errors) = 0;
  // The type of an expression of a narrowing test (an operand, a container, a callee, a class
  // pattern's class), with no contextual type.
  virtual Type infer_operand(const py::Expr &e, error::ErrorCollector &errors) = 0;
  // The type of a plain name used as a subscript, with no contextual type.
  virtual Type infer_name(const UnresolvedFacetKind::NameExpr &name,
                          error::ErrorCollector &errors) = 0;
  // A solver variable forced to its final type for narrowing (reports cycles into errors).
  virtual Type force_for_narrowing(const Type &t, TextRange range,
                                   error::ErrorCollector &errors) = 0;
  // Checks an argument against a `MapIntTuples` parameter pattern (`pattern`, the parameter's
  // type, see `is_map_int_tuples_parameter_pattern`): the argument is `expr` (inferred through
  // `cache`) or, when `expr` is null, a value of the type `known`. Inference errors go to
  // `arg_errors`, failed checks to `call_errors` with the check context; gives the argument's
  // type.
  virtual Type check_parameter_pattern(const Type &pattern, const py::Expr *expr,
                                       ArgumentCache *cache, const Type &known, py::TextRange range,
                                       FunctionRef<error::TypeCheckContext()> context,
                                       const CallContext &call_context,
                                       error::ErrorCollector &arg_errors,
                                       error::ErrorCollector &call_errors) = 0;

  // Calls `callee` (an overloaded function, say) with the given arguments, the callee's own
  // range `callee_range` and the argument list's `range`; errors into `errors`. Gives the
  // call's result type.
  virtual Type call_with_arguments(const Type &callee, std::span<const CallArg> args,
                                   std::span<const CallKeyword> keywords,
                                   py::TextRange callee_range, py::TextRange range,
                                   error::ErrorCollector &errors) = 0;

  // --- Questions about types -------------------------------------------------------------------
  // Iterating a value of type `t`; errors at `range`.
  virtual std::vector<IterationResult> iterate(const Type &t, py::TextRange range,
                                               error::ErrorCollector &errors) = 0;
  // The key and value types of a mapping type; none when `t` is no mapping.
  virtual std::optional<std::pair<Type, Type>> unwrap_mapping(const Type &t) = 0;
  // The type form that a bare identifier in a `TypeForm[...]` string argument stands for: the
  // name exported by the current module, else by `builtins`; none when neither has it or it
  // is no type form.
  virtual std::optional<Type> type_form_of_name(std::string_view name) = 0;
  // Whether the type behaves like `Any` for the container tests: `Any` itself, or a type other
  // than `Never` that is assignable to `Never`.
  bool behaves_like_any(const Type &t) {
    return t.is_any() || (!t.is_never() && is_subset_eq(t, Type::never()));
  }
  // Whether a `case [...]` pattern can match values of the type.
  virtual bool is_sequence_for_pattern(const Type &t) = 0;
  // Whether values of two disjoint types may still compare equal.
  virtual bool equality_can_match_disjoint(const Type &a, const Type &b) = 0;
  // The element type that iterating the type yields; none when it is not iterable.
  virtual std::optional<Type> unwrap_iterable(const Type &t) = 0;
  // The key type of a mapping type; none when it is no mapping.
  virtual std::optional<Type> unwrap_mapping_key(const Type &t) = 0;
  // Whether the type is a dictionary-like type.
  virtual bool is_dict_like(const Type &t) = 0;
  // The instance type that a class-object type stands for (type[X] gives X, a class literal its
  // instance); none when the type denotes no class object.
  virtual std::optional<Type> untype_opt(const Type &t, TextRange range,
                                         error::ErrorCollector &errors) = 0;
  // The static truth value of every value of the type (through `__bool__`); none when unknown.
  virtual std::optional<bool> as_bool(const Type &t, TextRange range,
                                      error::ErrorCollector &errors) = 0;

  // --- Calls and class objects, for narrowing --------------------------------------------------
  // The class-info targets of the second argument of isinstance/issubclass.
  virtual std::vector<Type> as_class_info(const Type &t) = 0;
  // A type that denotes a class object, as the class it makes; none for anything else.
  virtual std::optional<narrow::UnwrappedClassObject>
  unwrap_class_object_silently(const Type &t) = 0;
  // Checks, in the role of an `isinstance` call, that the class of a class pattern is a class
  // object that can be used with `isinstance`, reporting into errors.
  virtual void check_type_is_class_object(const Type &subject, const Type &class_type,
                                          bool is_subscript, TextRange range,
                                          error::ErrorCollector &errors) = 0;
  // The return type of calling a guard function with the test's arguments, errors dropped;
  // none when the callee's type is no call target.
  virtual std::optional<Type> guard_call_return(const Type &callee, const py::Arguments &args,
                                                TextRange range) = 0;

  // --- Attributes and subscripts, for facets ---------------------------------------------------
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

  // --- Library special cases -------------------------------------------------------------------
  // The alias a pydantic alias generator derives from a field name.
  virtual std::optional<std::string> pydantic_alias(PydanticAliasGeneratorKind kind,
                                                    std::string_view field) = 0;
  // Whether an expression constructs a polars series.
  virtual bool polars_series_constructor(const py::Expr &e) = 0;
  // The text of a name of the module's name table.
  virtual std::string name_text(binding::NameId name) = 0;
};

// Whether a parameter's type is a `MapIntTuples` mapping used as a parameter pattern: its
// arguments are checked by `SolverQueries::check_parameter_pattern`.
inline bool is_map_int_tuples_parameter_pattern(const Type &t) {
  const auto *call = t.get_if<TypeKind::TypeLevelDslCall>();
  return call != nullptr && call->function.kind() == TypeLevelDslFunction::Kind::MapIntTuples &&
         call->function.map().interpretation == MapIntTuples::Interpretation::ParameterPattern;
}

} // namespace torvane
