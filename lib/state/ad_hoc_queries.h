// The questions that the editor, the commands and the reports ask of a module's type evaluator
// beyond its stored answers: class ancestry, constructors, enum members, assignability, the
// names other modules export. Each question runs once in a throwaway solving context of the
// module (`ad_hoc_solve`), so callers above the engine see types only, never the solver.
//
// Every question names its work for telemetry with `task` and gives none when the module is not
// far enough along (no Load result, or its Answers are not held); nothing else is decided for
// the caller, who picks what a missing answer means.

#pragma once

#include "graph/index.h"
#include "python_model/handle.h"
#include "python_parser/text_size.h"
#include "types/type.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace torvane {

class Class;
class ClassType;
class Stdlib;
class Transaction;
namespace alt {
struct AttrInfo;
} // namespace alt
namespace binding {
class Key;
} // namespace binding
namespace py {
class Name;
} // namespace py

// What a class's method resolution order says of its ancestors.
struct ClassAncestry {
  // As the class's method resolution order records them (without the class itself and
  // `object`); empty when the class has no order.
  std::vector<ClassType> ancestors;
  // Whether the order was linearized completely; false without an order.
  bool complete = false;
};

class AdHocQueries {
public:
  AdHocQueries(Transaction &transaction, const Handle &handle)
      : transaction_(transaction), handle_(handle) {}

  // Whether `got` is assignable to `want`.
  std::optional<bool> is_subset_eq(std::string_view task, const Type &got, const Type &want);
  // Whether `cls` is `target` or has it among its ancestors.
  std::optional<bool> has_superclass(std::string_view task, const Class &cls, const Class &target);
  // The attributes each of `types` offers, one list per type, in one solve: all of them, or
  // only those named `name`; with their types when `include_types`; the fallback entries (the
  // members of `object` and of the metaclass) only when `keep_fallback`.
  std::optional<std::vector<std::vector<alt::AttrInfo>>>
  attributes(std::string_view task, const std::vector<Type> &types,
             const std::optional<py::Name> &name, bool include_types, bool keep_fallback);
  // The ancestors of `cls`, from its method resolution order.
  std::optional<ClassAncestry> ancestry(std::string_view task, const Class &cls);
  // The type of the key `idx` of this module, solved now when nobody has.
  std::optional<Type> key_type(std::string_view task, Idx<binding::Key> idx);
  // The type a read of the attribute `name` of `object` gives, as if written at `range`.
  std::optional<Type> attribute_type(std::string_view task, const Type &object,
                                     const py::Name &name, py::TextRange range);
  // Calling the class object `cls` as one callable: its constructor's signature.
  std::optional<Type> constructor_callable(std::string_view task, const Class &cls);
  // For the class object `class_object` of a NewType: its `__new__` bound to an instance, as
  // displayed; none for any other class.
  std::optional<Type> new_type_constructor(std::string_view task, const Type &class_object);
  // The yield, send and return types of a coroutine type; none when `type` is no coroutine.
  std::optional<std::array<Type, 3>> coroutine_parts(std::string_view task, const Type &type);
  // The member literals of the enum class `cls`, in field order; empty for a class that is no
  // enum.
  std::optional<std::vector<Type>> enum_members(std::string_view task, const Class &cls);
  // The union of `members`, with the literals of an enum that list all its members joined
  // into the enum class.
  std::optional<Type> unions_with_literals(std::string_view task, std::vector<Type> members,
                                           const Stdlib &stdlib);
  // The type `module` exports under `name`; the inner none when it exports no such name.
  std::optional<std::optional<Type>> exported_type(std::string_view task, ModuleName module,
                                                   std::string_view name);

  // Solves the answer of `key` of the module `module` at `path`, read from this module as any
  // importer reads it, when nobody has; the answer slot publishes it. False when this module
  // is not far enough along. Defined for the class-keyed key families.
  template <class K>
  bool solve_answer(std::string_view task, ModuleName module, const ModulePath &path, const K &key);
  // Solves the declared field `name` of `cls` in the same way.
  bool solve_declared_class_field(std::string_view task, const Class &cls, const py::Name &name);

private:
  Transaction &transaction_;
  Handle handle_;
};

} // namespace torvane
