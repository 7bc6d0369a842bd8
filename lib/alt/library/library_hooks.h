// Where the core paths of inference enter the library special cases. A core path (call
// inference, attribute reads, decorator application) calls one hook here and never tests for a
// library itself; each hook asks every library that has a rule at that point, in a fixed order,
// and a library without a rule there is not asked. The rules themselves live in this folder,
// one file or subfolder per library.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/library/django/django_queryset.h"
#include "lib/alt/library/frames/frames.h"
#include "lib/alt/library/nn_module_rules.h"
#include "lib/alt/types/attr_types.h"
#include "lib/alt/types/call_args.h"

#include <optional>

namespace torvane::alt {

// What the libraries read from a call before it is inferred, to put on its result after it:
// the column schema of a data frame or series built from literal arguments, the names a Django
// `annotate` call adds to its rows.
struct LibraryCallCapture {
  // User-provided: with an implicit one GCC zero-fills the optional parts' storage on every call.
  LibraryCallCapture() {}

  std::optional<PolarsConstruct> frame;
  std::optional<DjangoAnnotateCapture> annotate;
};

// Runs the libraries' checks of a call expression whose callee has the (expanded) type
// `callee` (the `unittest.mock.patch` target) and captures what they keep of its arguments.
LibraryCallCapture library_call_before(AnswersSolver &s, const py::ExprCall &call,
                                       const Type &callee, error::ErrorCollector &errors);

// The type of a call expression that a library gives in place of the ordinary call (a
// `torch.nn.Sequential` typed by its modules, applied to one input); none when the call is
// inferred as usual. `callee` is the callee's type as inferred, before any expansion.
std::optional<Type> library_call_in_place(AnswersSolver &s, const py::ExprCall &call,
                                          const Type &callee, error::ErrorCollector &errors);

// Lints on calls into well-known libraries (library_lints.cpp); they only report.
void library_call_lints(AnswersSolver &s, const py::ExprCall &call, const Type &callee,
                        error::ErrorCollector &errors);

// The call's joined result as the libraries that captured something see it.
Type library_call_after(AnswersSolver &s, LibraryCallCapture capture, Type result);

// The type of `attr` that a library adds to a receiver whose type has no such attribute: the
// names Django `annotate` calls added to a queryset's rows. None when no library adds it.
std::optional<Type> library_attribute_fallback(const Type &base, const Name &attr);

// The names, with their types, that libraries add to a receiver of type `base`; completion
// offers them after what the type itself has (the names Django `annotate` calls added).
TypeMap library_added_attributes(const Type &base);

// The view a library gives of the member `name` of an instance of `cls` that carries library
// facts (`ClassType::library_facts`: Django's managers, querysets and field objects); none when
// the ordinary lookup applies. The core asks only when `cls` carries facts.
std::optional<ClassAttribute> library_instance_attribute(AnswersSolver &s, const ClassType &cls,
                                                         const Name &name);

// The type of `name` that a library reads on an instance of `cls` before the class's members
// (a key of a `torch.nn.ModuleDict` typed by a TypedDict); none when the ordinary lookup
// answers. Asked on every instance read, so the test that no library applies is inline.
inline std::optional<Type> library_instance_read(AnswersSolver &s, const ClassType &cls,
                                                 const Name &name) {
  if (!cls.cls().has_known_class(KnownClass::TorchNn_ModuleDict)) return std::nullopt;
  return try_nn_module_dict_attr(s, cls, name);
}

// Whether a library gives instances of `cls` members that its class does not define (a class
// type carrying library facts, a `ModuleDict`'s keys), so that the class's members alone do not
// decide what a read finds.
bool library_adds_instance_members(const ClassType &cls);

// The result `member` of a read of `attr` on `base`, as the libraries mark it: `register` read
// from a `functools.singledispatch` function carries the type its fallback dispatches on, for
// the registrations to be checked against.
void library_attribute_result(const Type &base, const Name &attr, Type &member);

// A call of `member` as a library makes it (`register` on a `functools.singledispatch`
// function); none when the ordinary call applies. `positional` counts the call's positional
// arguments.
std::optional<Type> library_member_call(AnswersSolver &s, const Type &member,
                                        std::span<const CallArg> args,
                                        std::span<const CallKeyword> keywords, size_t positional,
                                        bool no_keywords, py::TextRange callee_range,
                                        FunctionRef<Type()> ordinary,
                                        error::ErrorCollector &errors);

// `object[index]` on an instance of `cls` as a library reads it (a `torch.nn.ModuleDict` by
// key); none when the ordinary subscript applies.
std::optional<Type> library_subscript(AnswersSolver &s, const ClassType &cls, const Type &object,
                                      const py::Expr &index, py::TextRange range,
                                      error::ErrorCollector &errors);

// Completions that a library adds to an instance of `cls` beyond its class's members (`name`
// set: only that one): the queryset members a Django manager offers.
void library_instance_completions(AnswersSolver &s, const ClassType &cls,
                                  const std::optional<Name> &name, std::vector<AttrInfo> &out);

// Whether a call of a library decorator factory of this kind keeps its keywords on the
// decorator it returns, for the decorator's application to read (Numba's `jit` and `njit`).
bool is_library_decorator_factory(FunctionKind::Kind kind);

// Whether a class base marks the class for a library's strict validation (a pydantic root
// model over a strict alias).
bool library_base_strict_mark(AnswersSolver &s, const py::Expr &base,
                              error::ErrorCollector &errors);

} // namespace torvane::alt
