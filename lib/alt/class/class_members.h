// Class members as receivers see them, as free functions taking the solving context: member
// lookup through the class answers, the instance and class-object views of a stored field
// (instantiated for the receiver, methods bound), the synthetic `Self` of `__new__` and the
// overload filter by receiver (class_member.cpp), the read of a view with properties called and
// descriptors read (class_member_access.cpp), and the members construction reads
// (class_member_ctor.cpp).

#pragma once

#include "lib/alt/class/lookup.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "lib/alt/types/attr_types.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/alt/types/error_context_fn.h"
#include "lib/error/collector.h"
#include "types/all.h"
#include "types/function_ref.h"

#include <memory>
#include <optional>
#include <vector>

namespace torvane::alt {

class AnswersSolver;

// The class's metadata; the shared placeholder while it is unavailable.
std::shared_ptr<const ClassMetadata> class_metadata(AnswersSolver &s, const Class &cls);
// The class's ancestors in method resolution order (empty when unavailable or cyclic).
std::vector<ClassType> class_ancestors(AnswersSolver &s, const Class &cls);
// The metaclass of a class (`type` when it declares none).
ClassType class_metaclass(AnswersSolver &s, const Class &cls);
// A member of the class: declared, synthesized, then along the ancestors and `object`;
// an `InitVar` declaration is no member.
std::optional<WithDefiningClass> get_class_member(AnswersSolver &s, const Class &cls,
                                                  const Name &name);
// The names of the members the class declares itself, in the binder's order.
std::vector<Name> class_field_names(AnswersSolver &s, const Class &cls);
// Whether the member `name` the class would use is defined by `object` (false when absent).
bool field_is_inherited_from_object(AnswersSolver &s, const Class &cls, const Name &name);
// A member seen through an instance and through a class object.
ClassAttribute as_instance_attribute(AnswersSolver &s, const Name &name, const ClassField &field,
                                     const Instance &instance);
// The same for a member found by a lookup, whose record it holds: the instantiated type of such
// a member may be kept for the next read through the same receiver.
ClassAttribute as_instance_attribute(AnswersSolver &s, const Name &name,
                                     const WithDefiningClass &member, const Instance &instance);
ClassAttribute as_class_attribute_inner(AnswersSolver &s, const Name &name, const ClassField &field,
                                        const ClassBase &base, const Type *self_type);
// The member `name` of `cls` seen through an instance of `cls`; none when absent. `receiver`,
// when given, is the instance's own type (equal to `cls` as a type), shared by what the view
// binds.
std::optional<ClassAttribute> instance_attribute_view(AnswersSolver &s, const ClassType &cls,
                                                      const Name &name,
                                                      const Type *receiver = nullptr);
// `instance_attribute_view` found through `base`, built straight into `out`: a view is large,
// and passing it through an optional costs a move and a drop per read. False when absent.
bool find_instance_attribute(AnswersSolver &s, const ClassType &cls, const Name &name,
                             const Type *receiver, const AttributeBase1 &base, LookupResult &out);
// The member `name` seen through the class object `base`; none when absent.
std::optional<ClassAttribute> class_attribute_view(AnswersSolver &s, const ClassBase &base,
                                                   const Name &name);
// The metaclass's member `name` seen for the class object `base`.
std::optional<ClassAttribute> get_metaclass_attribute(AnswersSolver &s, const ClassBase &base,
                                                      const Name &name);
// The overload reduced to the signatures whose first parameter accepts `self_type`; none
// when that would keep all of them or none.
std::optional<Type> filter_overloads_by_self_type(AnswersSolver &s, const Type &overload,
                                                  const Type &self_type);
// A method read by name in its own class body, where it is a plain function: its `Self` (the
// type of `self`, or of `cls` in a class method) stands for whatever receiver it is given, so
// it becomes a type variable of the method's own signature bounded by the class, as `Self` of
// `__new__` does: the function takes any instance of the class, and an alias of it in the
// class body (`n = evalf`) still returns the receiver's type. None for a type that is no such
// method (a property's accessors included).
std::optional<Type> method_read_in_class_body(AnswersSolver &s, const Type &method);
// Binds a method to a receiver by a rule on its function metadata; none when it does not
// bind (the type is then used unchanged).
// Unlike `make_bound_method` (an instance, the instance rule), the receiver is any type and the
// caller gives the rule.
std::optional<Type> make_bound_method_helper(AnswersSolver &s, const Type &receiver,
                                             const Type &method,
                                             FunctionRef<bool(const FuncMetadata &)> rule);
std::optional<Type> make_bound_method(AnswersSolver &s, const Instance &receiver,
                                      const Type &method);
// The read of a class-member view: the type read, or why it is refused (class_member_access.cpp).
GetAccess resolve_get_class_attr(AnswersSolver &s, const ClassAttribute &attr, const Name &name,
                                 py::TextRange range, error::ErrorCollector &errors,
                                 const ErrorContextFn *context);
// The `__get__` of a descriptor class bound to an instance of it; none when the class has no
// `__get__` (or one that is itself a descriptor). A refused read is reported at `range`.
std::optional<Type> resolve_descriptor_getter_for_class(AnswersSolver &s, const Name &name,
                                                        const ClassType &descriptor_cls,
                                                        py::TextRange range,
                                                        error::ErrorCollector &errors);
// The bound `__set__` of a descriptor whose class has one; none otherwise.
std::optional<Type> resolve_descriptor_setter(AnswersSolver &s, const Name &name,
                                              const Descriptor &descriptor,
                                              error::ErrorCollector &errors);
// The value type a bound `__set__` accepts (the union over its overloads; `Any` when no
// signature takes a value).
Type get_descriptor_setter_value(AnswersSolver &s, const Type &setter);
// The read-write view of a descriptor whose `__set__` records its read type; none otherwise.
std::optional<ClassAttribute> descriptor_as_attribute(AnswersSolver &s,
                                                      const Descriptor &descriptor);
// Calls a bound `__get__` for the object the descriptor is read through.
Type call_descriptor_get(AnswersSolver &s, const Type &getter, const DescriptorBase &base,
                         py::TextRange range, error::ErrorCollector &errors);

// The field with `Self` and the class's type parameters replaced for an instance receiver.
ClassField instantiate_field_for(AnswersSolver &s, const ClassField &field,
                                 const Instance &instance);
// The field's type with `Self` and the class's type parameters replaced for `instance`; kept
// for the next read through the same class type.
Type instantiate_member_type_for(AnswersSolver &s, const std::shared_ptr<const ClassField> &field,
                                 const Instance &instance);
// `make_bound_method` of `method`, the field's type as `instantiate_member_type_for` gives it
// for `instance`; kept with it.
std::optional<Type> bind_instantiated_member(AnswersSolver &s,
                                             const std::shared_ptr<const ClassField> &field,
                                             const Instance &instance, const Type &method);

// Constructor and call members (class_member_ctor.cpp). The type under which the class
// itself provides a member, instantiated for `instance` but neither bound nor expanded; none
// for a member only instances get.
std::optional<Type> as_raw_special_method_type(AnswersSolver &s,
                                               const std::shared_ptr<const ClassField> &field,
                                               const Instance &instance);
// The class's `__new__` (unbound; seen through `Self` of the class when `as_self_type`); none
// when only `object`'s is found.
std::optional<Type> get_dunder_new(AnswersSolver &s, const ClassType &cls, bool as_self_type);
// The class's `__init__` bound to `instance`; none when absent, when only `object`'s is found
// (unless `include_object`), or when it does not bind. The `__init__` counterpart of
// `get_dunder_new`; no wrapper sits beside it.
std::optional<Type> get_dunder_init_helper(AnswersSolver &s, const Instance &instance,
                                           bool include_object);
// The metaclass's own annotated `__call__` bound to the class object; none otherwise.
std::optional<Type> get_metaclass_dunder_call(AnswersSolver &s, const ClassType &cls);
// Whether construction should use the class's `__init__` rather than an inherited untyped
// `__new__(cls, *args, **kwargs)`.
bool constructor_prefers_init_over_inherited_new(AnswersSolver &s, const ClassType &cls);
// Whether a constructor's returned type is an instance of `cls` (every member of a union).
bool is_compatible_constructor_return(AnswersSolver &s, const Type &ty, const Class &cls);
// The view of `__call__` through an instance of `cls`, and the type its read gives (none when
// the read is refused; errors of the read are dropped).
std::optional<ClassAttribute> instance_dunder_call_view(AnswersSolver &s, const ClassType &cls);
std::optional<Type> resolve_dunder_call_view(AnswersSolver &s, const ClassAttribute &view);

// Drops what this thread's table of member views holds: its records, receivers and types would
// otherwise keep the classes of a module's earlier solves alive on the thread until their
// slots are taken (a language server's long-lived workers, after edits).
void release_member_views_of_this_thread();
// Drops them at the end of a module's solve unless a run's worker loop keeps them on this
// thread (`MemberViewsKeptForRun`).
void release_member_views_after_module();
// Lives for a run's worker loop: the thread's member views are kept from module to module
// (most classes a module reads, the next one reads too) and dropped when the outermost loop
// ends, so nothing outlives the run.
class MemberViewsKeptForRun {
public:
  MemberViewsKeptForRun();
  ~MemberViewsKeptForRun();
  MemberViewsKeptForRun(const MemberViewsKeptForRun &) = delete;
  MemberViewsKeptForRun &operator=(const MemberViewsKeptForRun &) = delete;
};

} // namespace torvane::alt
