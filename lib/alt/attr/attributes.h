// Attribute access as free functions taking the solving context: the receivers a name is
// looked up on (attr_bases.cpp), the static and magic-method lookups and the module rule
// (attr_lookup.cpp, attr_magic.cpp), writes and deletes with the `__slots__` rules
// (attr_write.cpp), protocol members (attr_protocol.cpp), descriptor types, completions
// (attr_completions.cpp), truthiness (attr_truthiness.cpp) and the `hasattr` facet. The reads
// every capability reaches for (`type_of_attr_get`, `type_of_magic_dunder_attr`, attr.cpp) come
// first.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/attr/attr_recursion.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "lib/alt/types/attr_types.h"
#include "lib/alt/types/error_context_fn.h"
#include "lib/alt/types/type_or_expr.h"
#include "lib/error/collector.h"
#include "lib/solver/answers_queries.h"

#include <optional>
#include <string_view>
#include <vector>

namespace torvane::alt {

// Reads (attr.cpp). The type of reading attribute `attr` of a value of type `base`; lookup
// errors at `range`.
Type type_of_attr_get(AnswersSolver &s, const Type &base, const Name &attr, py::TextRange range,
                      error::ErrorCollector &errors);
// The same with the missing-attribute kind of the caller, a context producer and the caller's
// site label (named in internal errors only).
Type type_of_attr_get(AnswersSolver &s, const Type &base, const Name &attr, py::TextRange range,
                      error::ErrorCollector &errors, ErrorKind missing_kind,
                      const ErrorContextFn *context, std::string_view site);
// A magic method's type looked up on the class or metaclass of `ty`, never on the instance;
// none when absent.
std::optional<Type> type_of_magic_dunder_attr(AnswersSolver &s, const Type &ty, const Name &dunder,
                                              py::TextRange range, error::ErrorCollector &errors);
// The same with a context producer and site label; `allow_getattr` lets `__getattr__` and
// `__getattribute__` answer a miss.
std::optional<Type> type_of_magic_dunder_attr(AnswersSolver &s, const Type &ty, const Name &dunder,
                                              py::TextRange range, error::ErrorCollector &errors,
                                              const ErrorContextFn *context, std::string_view site,
                                              bool allow_getattr);

// Attribute bases (attr_bases.cpp): the receivers a name is looked up on; none for a type
// that has none.
std::optional<AttributeBase> as_attribute_base(AnswersSolver &s, const Type &ty);
// The same appended to `out` (nothing for a type without bases), for a caller that gathers them.
void as_attribute_base1(AnswersSolver &s, const Type &ty, AttributeBase &out);
// The bases of type[x].
void as_attribute_base1_of_type(AnswersSolver &s, const Type &x, AttributeBase &out);

// Static lookups (attr_lookup.cpp, attr_magic.cpp, attr_module.cpp); they report nothing.
LookupResult lookup_attr_static(AnswersSolver &s, const AttributeBase &bases, const Name &name);
// The static lookup on one base, its findings added to `out`.
void lookup_attr_static1(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                         LookupResult &out);
LookupResult lookup_magic_dunder_attr(AnswersSolver &s, const AttributeBase &bases,
                                      const Name &name);
// The magic-method lookup on one base, its findings added to `out`.
void lookup_magic_dunder_attr1(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                               LookupResult &out);
// The one walk both lookups share: every base in order, by the static rule or, with
// `magic`, by the magic-method rule.
LookupResult lookup_on_bases(AnswersSolver &s, const AttributeBase &bases, const Name &name,
                             bool magic);
// `lookup_on_bases` for one base, its findings added to `out`.
void lookup_on_base(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                    LookupResult &out, bool magic);
// A subscripted class object (`list[int]`): the generic alias's member or the class's.
void lookup_specialized_class_object(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                                     LookupResult &out, bool magic);
// The module rule: an export of the module or one of its submodules.
void lookup_module_attr(AnswersSolver &s, const ModuleType &m, const Name &name, LookupResult &out);
// The same rule for a solving context without an export lookup: the modules' answers say
// which modules exist and what they export.
void lookup_module_attr_from_answers(AnswersSolver &s, const ModuleType &m, const Name &name,
                                     LookupResult &out);
// Whether the module's answers can be found (no dependency on any of its keys is implied).
bool module_answers_exist(AnswersSolver &s, ModuleName module);
// Every name the module exports, in the order of its export answers; none when the module
// cannot be found.
std::optional<std::vector<Name>> module_export_names(AnswersSolver &s, ModuleName module);
// An intersection (or overloaded) receiver: its parts looked up and combined.
void lookup_composite_attr(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                           LookupResult &out, bool magic);
// Gives each miss of `result` a second chance through an overriding `__getattribute__`, then
// `__getattr__`. In place: a found member sits inline in the result, so each move of a result
// copies it.
void add_getattr_fallback(AnswersSolver &s, const Name &name, LookupResult &result);
// The type reading one found attribute gives, or why the read is refused.
GetAccess resolve_get_access(AnswersSolver &s, const Attribute &attr, const Name &name,
                             py::TextRange range, error::ErrorCollector &errors,
                             const ErrorContextFn *context);
// The names a did-you-mean hint may suggest for a base: its class's fields and its
// ancestors'.
std::vector<Name> attribute_candidates(AnswersSolver &s, const AttributeBase1 &base);
// Reports an internal lookup error (a receiver without attribute bases).
void report_attr_internal_error(AnswersSolver &s, const InternalError &e,
                                error::ErrorCollector &errors, py::TextRange range,
                                const Name &name, std::string_view site);

// Writes and deletes (attr_write.cpp). The value written: a known type with its range, or
// an expression still to infer.
using AttrValue = TypeOrExpr;
// Checks a write of `value` to `base.attr` and gives the type a later read of the attribute
// sees; none when the attribute keeps its declared type.
std::optional<Type> check_attr_set_and_infer_narrow(AnswersSolver &s, const Type &base,
                                                    const Name &attr, const AttrValue &value,
                                                    bool allow_assign_to_final, py::TextRange range,
                                                    error::ErrorCollector &errors);
// Calls `method` with the attribute's name as a string literal (and the value, when given):
// `__getattr__`, `__setattr__`, `__delattr__`.
Type call_with_attr_name(AnswersSolver &s, const Type &method, const Name &attr,
                         const AttrValue *value, py::TextRange range,
                         error::ErrorCollector &errors);
// Runs a write that goes through a call: a property setter, `__set__` or `__setattr__`.
void call_attr_setter(AnswersSolver &s, const AttrSetter &setter, const Name &attr,
                      const AttrValue &value, py::TextRange range, error::ErrorCollector &errors);
// A write the class does not declare: through an overriding `__setattr__`, or reported.
std::vector<std::optional<AttrSetter>> resolve_setattr(AnswersSolver &s, const AttributeBase &bases,
                                                       const Name &attr, NotFoundOn miss,
                                                       py::TextRange range,
                                                       error::ErrorCollector &errors);
// Reports a write of a name the class's effective `__slots__` lack; true when it did.
bool check_slots_violation(AnswersSolver &s, const Class &cls, const Name &attr,
                           py::TextRange range, error::ErrorCollector &errors);
// The names instances of the class may be given; none when nothing restricts them.
std::optional<std::vector<Name>> effective_slots_for_instance_write(AnswersSolver &s,
                                                                    const Class &cls);
struct LocalSlots {
  bool declared = false;
  bool has_dict = false;
  std::vector<Name> names;
};
// The slot names the class itself declares.
LocalSlots extract_local_slot_names(AnswersSolver &s, const Class &cls);
// Whether the explicit `__slots__` of the class or of one of its ancestors name `attr`: the
// class then has that member whatever sets it (`object.__setattr__` with a computed name, a
// receiver that is not `self`, a caller outside the class).
bool declares_slot(AnswersSolver &s, const Class &cls, const Name &attr);
// `del x.attr` of a name not found as a member: through an overriding `__delattr__`, or the
// miss (when given) is reported.
void check_delattr(AnswersSolver &s, const AttributeBase &bases, const Name &attr,
                   std::optional<NotFoundOn> miss, py::TextRange range,
                   error::ErrorCollector &errors);

// Protocol members (attr_protocol.cpp): whether `got` has a compatible attribute for the
// protocol's member `member`; `check` is the calling check's member-type test.
SubsetResult protocol_subset_at_attr(AnswersSolver &s, const Type &got, const ClassType &protocol,
                                     const Name &member, SubsetCheck check);
// One found attribute against the required view; null when compatible.
std::shared_ptr<const AttrSubsetError> is_attribute_subset(AnswersSolver &s, const Attribute &got,
                                                           const ClassAttribute &want,
                                                           SubsetCheck check);
// Two member views: read-only covariant, read-write invariant; null when compatible.
std::shared_ptr<const AttrSubsetError> class_attribute_subset(AnswersSolver &s,
                                                              const ClassAttribute &got,
                                                              const ClassAttribute &want,
                                                              SubsetCheck check);

// The type a descriptor read through `base` gives and the type its `__set__` accepts (none
// without `__set__`); errors of the lookups and calls are dropped.
DescriptorTypes resolve_descriptor_types(AnswersSolver &s, const Descriptor &descriptor,
                                         const DescriptorBase &base);

// Completions (attr_completions.cpp): the attributes a type offers (only `name`'s entries
// when given), with their types on request; fallback entries (members of `object` and the
// metaclass) are dropped unless kept.
std::vector<AttrInfo> completions(AnswersSolver &s, const Type &ty, const std::optional<Name> &name,
                                  bool include_types, bool keep_fallback);
// The attributes one base of the type offers, added to `out`: fallback entries kept, no types.
void completions_inner1(AnswersSolver &s, const AttributeBase1 &base,
                        const std::optional<Name> &name, std::vector<AttrInfo> &out);
void completions_mro(AnswersSolver &s, const Class &start, const std::optional<Name> &name,
                     std::vector<AttrInfo> &out);
// The same over a given sequence of classes (`object` counts as a fallback unless first).
void completions_mro(AnswersSolver &s, std::span<const Class> classes,
                     const std::optional<Name> &name, std::vector<AttrInfo> &out);

// The definition index (attr_completions.cpp). Records, for the editor's navigation, the
// definitions that attribute `attr` has on `base` as referenced at `range`; `by_construction`
// marks the constructor methods a class construction calls. Without an index it costs a
// binary search and a pointer test.
void record_attribute_definition_index(AnswersSolver &s, const Type &base, const Name &attr,
                                       py::TextRange range, bool by_construction);
// The constructor methods a construction of `cls` calls (the metaclass's `__call__`,
// `__new__`, `__init__`), recorded at the callee's range.
void record_constructor_definition_index(AnswersSolver &s, const ClassType &cls,
                                         py::TextRange callee_range);

// Truthiness (attr_truthiness.cpp). Checks that every member of `ty` has a usable
// `__bool__`; `found` sees each `__bool__` type. False when some member has none.
bool check_dunder_bool_is_callable_inner(AnswersSolver &s, const Type &ty, py::TextRange range,
                                         error::ErrorCollector &errors,
                                         FunctionRef<void(const Type &)> found);
void check_dunder_bool_is_callable(AnswersSolver &s, const Type &ty, py::TextRange range,
                                   error::ErrorCollector &errors);
// The union of the `__bool__` types when every member has one.
std::optional<Type> check_dunder_bool_is_callable_and_get_type(AnswersSolver &s, const Type &ty,
                                                               py::TextRange range,
                                                               error::ErrorCollector &errors);
bool callable_has_explicit_return_annotation(AnswersSolver &s, const Type &ty, py::TextRange range,
                                             error::ErrorCollector &errors);
// Whether no member that can change truthiness is defined anywhere but in `object`.
bool class_instances_always_truthy(AnswersSolver &s, const Class &cls);
// Truthiness that the class alone decides: an instance of a class nobody can subclass and that
// defines nothing able to make it falsy, or a TypedDict with a required key, is always true.
std::optional<bool> class_decided_truthiness(AnswersSolver &s, const Type &t);

// The type a `hasattr(x, name)` test records for the attribute facet; none when the test
// teaches nothing (the attribute is found on every base). Reads report into `errors`.
std::optional<Type> hasattr_narrow_type(AnswersSolver &s, const Type &base, const Name &attr,
                                        py::TextRange range, error::ErrorCollector &errors);
// The type narrowing of the attribute facet `base.attr` starts from.
Type narrowable_for_attr(AnswersSolver &s, const Type &base, const Name &attr,
                         error::ErrorCollector &errors);
// Whether the attribute exists statically on some base of the type.
bool has_static_attr(AnswersSolver &s, const Type &base, const Name &attr);

} // namespace torvane::alt
