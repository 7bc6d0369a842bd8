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
#include "python_model/module.h"
#include "python_parser/name.h"
#include "python_parser/text_size.h"
#include "types/class.h"
#include "types/type.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {

class Class;
class ClassField;
class ClassType;
class FacetKind;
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
struct StmtClassDef;
} // namespace py

// What a class's method resolution order says of its ancestors.
struct ClassAncestry {
  // As the class's method resolution order records them (without the class itself and
  // `object`); empty when the class has no order.
  std::vector<ClassType> ancestors;
  // Whether the order was linearized completely; false without an order.
  bool complete = false;
};

// The methods a call of a class object runs.
struct ClassConstructors {
  std::optional<Type> init;
  std::optional<Type> new_;
};

// An abstract member a class inherits and does not implement.
struct InheritedAbstractMember {
  py::Name name;
  // As found on the defining class; an async method's coroutine return type is unwrapped.
  Type member_type;
  Module defining_module;
  ClassDefIndex defining_class_index; // the defining class within `defining_module`
  // The field's docstring when the member is defined in the asking module (in
  // `defining_module`).
  std::optional<py::TextRange> docstring_range;
  bool is_class_var = false;
  bool is_async = false;
};

// The attributes of a type next to the type an expression expects: `incompatible[i]` tells
// whether `infos[i]`'s type is not assignable to it.
struct AttributesAgainst {
  std::vector<alt::AttrInfo> infos;
  std::vector<bool> incompatible;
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
  // The attributes `type` offers with their types (no fallback entries), and for each whether
  // it has a type that is not assignable to `expected`: one solve for the whole list.
  std::optional<AttributesAgainst> attributes_against(std::string_view task, const Type &type,
                                                      const Type &expected);
  // The list `attributes_against` gives (`attributes` without fallback entries, when
  // `expected` is none: then `incompatible` stays empty), for this module's text before its
  // solve: read from the module's last committed solve, with the fields that the edited
  // method declares or assigns (or the edited top-level function's type) solved again here.
  // None when that solve cannot stand for this text: no earlier answers, a change outside one
  // method's or undecorated top-level function's body (or one that adds, drops or moves a
  // class field, or that a module-level name takes its type from), a receiver whose class is
  // defined elsewhere, or a field of the body or the function whose type came out different;
  // the caller then lists the attributes here whole.
  std::optional<AttributesAgainst> attributes_after_edit(std::string_view task, const Type &type,
                                                         const std::optional<Type> &expected);
  // The ancestors of `cls`, from its method resolution order.
  std::optional<ClassAncestry> ancestry(std::string_view task, const Class &cls);
  // The type of the key `idx` of this module, solved now when nobody has.
  std::optional<Type> key_type(std::string_view task, Idx<binding::Key> idx);
  // The type a read of the attribute `name` of `object` gives, as if written at `range`.
  std::optional<Type> attribute_type(std::string_view task, const Type &object,
                                     const py::Name &name, py::TextRange range);
  // The type `root` gives along `facets` (attributes read, keys and indices subscripted with
  // their literals, as if written at `range`), none of it narrowed.
  std::optional<Type> facet_chain_type(std::string_view task, const Type &root,
                                       const std::vector<FacetKind> &facets, py::TextRange range);
  // Calling the class object `cls` as one callable: its constructor's signature (returning
  // the class's own type parameters for a generic class). A TypedDict's is its class object.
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

  // The editor's questions.

  // `type` as one callable: a union's members, an instance's `__call__`, a class object's
  // instance, an alias's value, a type variable's bound or constraints in turn; the inner none
  // when it has no callable form.
  std::optional<std::optional<Type>> callable_form(std::string_view task, const Type &type);
  // `type` with every `**kwargs: Unpack[TD]` of its top-level signatures preceded by one
  // keyword-only parameter per field of `TD`, in field order (the `**kwargs` stays); none when
  // no signature has such a parameter.
  std::optional<Type> expand_unpacked_kwargs(std::string_view task, const Type &type);
  // Whether `cls` has a synthesized `__init__` or `__new__` (a dataclass's).
  std::optional<bool> has_synthesized_constructor(std::string_view task, const Class &cls);
  // Whether `cls` is a TypedDict class (its fields are keys written as strings).
  std::optional<bool> is_typed_dict(std::string_view task, const Class &cls);
  // Whether `cls` is a neural-network module class or derives from one.
  std::optional<bool> is_nn_module(std::string_view task, const ClassType &cls);
  // The `__init__` and `__new__` a call of the class object `callee` (a class, `type[C]` or
  // `type[Self]`) runs, inherited ones included.
  std::optional<ClassConstructors> constructors(std::string_view task, const Type &callee);
  // The attributes named `name` along the method resolution order of `cls`.
  std::optional<std::vector<alt::AttrInfo>>
  class_attributes(std::string_view task, const Class &cls, const py::Name &name);
  // For each of `names`, the members that the ancestors of `cls` declaring it declare in their
  // bodies, in the method resolution order (which leaves `object` out); empty where no
  // ancestor declares the name.
  std::optional<std::vector<std::vector<std::shared_ptr<const ClassField>>>>
  inherited_fields(std::string_view task, const Class &cls, const std::vector<std::string> &names);
  // The direct base classes of `cls` in the order it lists them (never `object`), each as its
  // module and the range of its name there.
  std::optional<std::vector<std::pair<Module, py::TextRange>>> base_classes(std::string_view task,
                                                                            const Class &cls);
  // The member `name` that `cls` overrides: the first ancestor along its method resolution
  // order that declares it, else `object`; the module and declaration range there, the inner
  // none when none declares it.
  std::optional<std::optional<std::pair<Module, py::TextRange>>>
  overridden_member(std::string_view task, const Class &cls, std::string_view name);
  // The fields of the TypedDicts `members`, member by member, with their declared types.
  std::optional<std::vector<std::pair<std::string, Type>>>
  typed_dict_fields(std::string_view task, const std::vector<Type> &members);
  // Those of the TypedDicts `members` whose fields take every entry (key and recorded value
  // type) written so far; all of them when none does.
  std::optional<std::vector<Type>> typed_dict_members_taking(
      std::string_view task, const std::vector<Type> &members,
      const std::vector<std::pair<std::string, std::optional<Type>>> &entries);
  // The declared type of the field `key` of the TypedDicts `members`, joined over them; the
  // inner none when none has such a field.
  std::optional<std::optional<Type>> typed_dict_field_type(std::string_view task,
                                                           const std::vector<Type> &members,
                                                           const std::string &key);
  // The keys known of the value reached from the key `idx` of this module along `facets`.
  std::optional<std::vector<std::pair<std::string, std::optional<Type>>>>
  key_facets(std::string_view task, Idx<binding::Key> idx, const std::vector<FacetKind> &facets);
  // The union of `members`, `Any` absorbing the rest.
  std::optional<Type> union_of(std::string_view task, const std::vector<Type> &members);
  // Whether, for an ancestor of `cls` other than `object`, `takes` holds of the type a read of
  // its instances' attribute `method` gives (as if written at `range`); the ancestors in the
  // order of the method resolution order, stopping at the first that holds.
  std::optional<bool> any_ancestor_method(std::string_view task, const Class &cls,
                                          const py::Name &method, py::TextRange range,
                                          const std::function<bool(const Type &)> &takes);
  // Whether one of `classes` (each with the range of its name) inherits `method` both from
  // `cls` and from a class unrelated to it of whose method `takes` holds (read at the range
  // of the inheriting class's name).
  std::optional<bool>
  any_method_inherited_beside(std::string_view task, const Class &cls,
                              const std::vector<std::pair<Class, py::TextRange>> &classes,
                              const py::Name &method,
                              const std::function<bool(const Type &)> &takes);
  // The abstract members the class of the statement `def` inherits and has not implemented,
  // in the order of its abstract-member set. The inner none for a class that cannot be
  // resolved, a protocol, or a member that cannot be found.
  std::optional<std::optional<std::vector<InheritedAbstractMember>>>
  abstract_members(std::string_view task, const py::StmtClassDef &def);

  // Solves every key of this module whose own range lies inside `range`, and whatever those
  // read, when nobody has; the answer slots and trace tables publish them as solving does.
  // How many keys lay inside; none when the module is not far enough along. For an editor
  // request that needs one part of a module before (or instead of) its whole solve.
  std::optional<size_t> solve_keys_within(std::string_view task, py::TextRange range);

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
