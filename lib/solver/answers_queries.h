// `AnswersQueries`: the questions the solver and the assignability checker ask of the module's
// evaluation context (its answers solver) about classes, TypedDicts, aliases, constructors,
// bound methods and the solving thread. The class facts behind them (method resolution order,
// class metadata, fields, variance, protocol members) are computed by the class analysis; it
// implements this interface, and tests implement it over classes built by hand
// (lib/solver/testing/fake_answers.h).
//
// Every operation is read-only from the checker's point of view and may run nested checks
// through the callbacks it is given. Answers for a class are immutable once computed, so the
// shared records returned here may be kept for the length of a check.

#pragma once

#include "lib/solver/subset_error.h"
#include "ordered_containers/small_set.h"
#include "types/all.h"
#include "types/function_ref.h"

#include <memory>
#include <optional>
#include <vector>

namespace torvane {

class Stdlib;

struct ProtocolMetadata {
  SmallSet<Name> members; // in definition order
  bool is_runtime_checkable = false;
};

// What a shaped-array class registers (its tensor-shape facts).
struct ShapedArrayMetadata {
  // The type parameter whose argument carries the shape; none when it registers none.
  std::optional<Quantified> shape_param;
  // Copied from the binder's shape declaration: indexing follows the builtin rules.
  bool builtin_indexing = false;
};

// The part of a class's metadata the solver reads. While a class's metadata is not available
// yet (a cycle), the implementation hands out the placeholder: every field empty.
struct ClassMetadataFacts {
  std::optional<ClassType> metaclass; // declared; none means the default metaclass
  std::optional<ProtocolMetadata> protocol_metadata;
  std::vector<Name> typed_dict_field_names; // declaration order, for a TypedDict class
  std::optional<ShapedArrayMetadata> shaped_array;
  bool is_new_type = false;
};

// One keyword parameter that `**kwargs: Unpack[TD]` stands for.
struct TypedDictKwParam {
  Name name;
  Type ty;
  Required required;
};

// Step-by-step expansion of argument types for re-evaluating overloads.
class ArgsExpansion {
public:
  virtual ~ArgsExpansion() = default;
  // The next list of argument-type combinations (one type per argument), or none when nothing
  // further can be expanded or the budget is spent.
  virtual std::optional<std::vector<std::vector<Type>>> expand() = 0;
};

using SubsetCheck = FunctionRef<SubsetResult(const Type &got, const Type &want)>;
using SubsetTest = FunctionRef<bool(const Type &got, const Type &want)>;

class AnswersQueries {
public:
  virtual ~AnswersQueries() = default;

  virtual const Stdlib &stdlib() const = 0;

  // Ancestry (method resolution order) and class views.
  // The ancestor of `cls` that is `target` (type arguments substituted), searched along the
  // method resolution order; none when `target` is not among them.
  virtual std::optional<ClassType> get_ancestor(const ClassType &cls, const Class &target) = 0;
  // `cls` viewed as an instance of `target` (itself or an ancestor); none otherwise.
  virtual std::optional<ClassType> as_superclass(const ClassType &cls, const Class &target) = 0;
  virtual bool extends_any(const ClassType &cls) = 0;
  // Whether `target` is `cls` or one of its ancestors.
  virtual bool has_superclass(const Class &cls, const Class &target) = 0;
  virtual std::shared_ptr<const ClassMetadataFacts> get_metadata_for_class(const Class &cls) = 0;
  // The variance recorded for the class's parameter of that name; Invariant when none is.
  virtual Variance get_variance(const Class &cls, const Name &param) = 0;
  virtual std::optional<Type> instance_as_dunder_call(const ClassType &cls) = 0;
  virtual std::optional<Tuple> as_tuple(const ClassType &cls) = 0;
  virtual std::optional<Type> get_instance_attribute(const ClassType &cls, const Name &name) = 0;
  // The callable a call through a `__call__` member of that type uses.
  virtual std::optional<Type> resolve_dunder_call_attr(const Type &call_attr) = 0;
  // Compares one protocol member on got and on the protocol: success, MissingAttribute or
  // IncompatibleAttribute.
  virtual SubsetResult is_protocol_subset_at_attr(const Type &got, const ClassType &protocol,
                                                  const Name &member, SubsetCheck check) = 0;
  virtual Type promote_silently(const Class &cls) = 0;
  virtual bool is_subclassable(const ClassType &cls) = 0;
  virtual bool enum_literal_covers_class(const ClassType &cls, const LitEnum &member) = 0;
  virtual std::optional<size_t> get_expandable_enum_member_count(const Class &cls) = 0;
  virtual Type constructor_to_callable(const ClassType &cls) = 0;
  virtual Type constructor_to_callable_for_class_def(const Class &cls) = 0;
  // Calling a class-based TypedDict (its synthesized `__init__`), which gives the TypedDict.
  virtual Type typed_dict_constructor_to_callable(const TypedDict &td) = 0;
  // The callable left after binding the receiver; none when the method cannot be bound.
  virtual std::optional<Type> bind_boundmethod(const BoundMethod &bm, SubsetTest is_subset) = 0;

  // TypedDicts.
  virtual Type get_typed_dict_value_type(const TypedDict &td) = 0;
  virtual std::optional<Type> get_typed_dict_value_type_as_builtins_dict(const TypedDict &td) = 0;
  virtual std::vector<TypedDictKwParam> typed_dict_kw_param_info(const TypedDict &td) = 0;
  virtual ExtraItems typed_dict_extra_items(const TypedDict &td) = 0;
  virtual std::optional<TypedDictField> instantiate_typed_dict_field(const TypedDict &td,
                                                                     const Name &name) = 0;

  // Aliases.
  // The definition of an alias (a reference read through the answers); none when missing.
  virtual std::optional<TypeAlias> get_type_alias(const TypeAliasData &alias) = 0;
  virtual Type untype_alias(const Type &untyped_alias) = 0;

  // Overload argument expansion, made as an overloaded call makes it.
  virtual std::unique_ptr<ArgsExpansion> args_expander(std::vector<Type> args) = 0;

  // The solving thread: its assumption flag (a result rested on a comparison still under way)
  // and whether it is iterating a cycle of answers.
  virtual bool thread_depends_on_assumption() = 0;
  virtual void set_thread_depends_on_assumption(bool value) = 0;
  virtual bool is_iterating_cycle() = 0;
};

} // namespace torvane
