// Where the core paths of inference enter the library special cases. A core path (call
// inference, attribute reads, decorator application) calls one hook here and never tests for a
// library itself; each hook asks every library that has a rule at that point, in a fixed order,
// and a library without a rule there is not asked. The rules themselves live in this folder,
// one file or subfolder per library.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/library/django/django_queryset.h"
#include "lib/alt/library/frames/frames.h"
#include "lib/alt/types/attr_types.h"

#include <optional>

namespace torvane::alt {

// What the libraries read from a call before it is inferred, to put on its result after it:
// the column schema of a data frame or series built from literal arguments, the names a Django
// `annotate` call adds to its rows.
struct LibraryCallCapture {
  std::optional<PolarsConstruct> frame;
  std::optional<DjangoAnnotateCapture> annotate;
};

// Runs the libraries' checks of a call expression whose callee has the (expanded) type
// `callee` (the `unittest.mock.patch` target) and captures what they keep of its arguments.
LibraryCallCapture library_call_before(AnswersSolver &s, const py::ExprCall &call,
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

// Completions that a library adds to an instance of `cls` beyond its class's members (`name`
// set: only that one): the queryset members a Django manager offers.
void library_instance_completions(AnswersSolver &s, const ClassType &cls,
                                  const std::optional<Name> &name, std::vector<AttrInfo> &out);

// Whether a call of a library decorator factory of this kind keeps its keywords on the
// decorator it returns, for the decorator's application to read (Numba's `jit` and `njit`).
bool is_library_decorator_factory(FunctionKind::Kind kind);

} // namespace torvane::alt
