// The dtype wrappers of jaxtyping (`Float`, `Int32`, ...): inside a `@static_jaxtyping`
// declaration their subscripts carry a shape string, which stays a string for the solver to
// read rather than being parsed as a forward reference.
//
// Which subscripts are such forms is decided from the bindings alone, with the predicate below:
// the binder records the subscripts whose strings it kept (`ShapeDeclarations::
// jaxtyping_subscripts`), and the solver reads those, and otherwise only a form whose string is
// still in place. A test on the inferred type of the wrapper's object would accept forms whose
// string the binder had already parsed ("b" read as the name `b`) and report them as having
// no string at all.

#pragma once

#include "types/function_ref.h"

#include <string_view>

namespace torvane::py {
class Expr;
struct ExprName;
} // namespace torvane::py

namespace torvane::binding {

class Binding;
class NameTable;

bool is_jaxtyping_dtype_name(std::string_view name);

// The binding a name's use stands for, past forwarding bindings; null when it has none.
using JaxtypingNameOrigin = FunctionRef<const Binding *(const py::ExprName &)>;

// Whether `e` stands for the jaxtyping module as far as the bindings tell: a name bound by
// `import jaxtyping` (under any alias), by an import of a name `jaxtyping` (from jaxtyping, or
// from a module that re-exports it), or by a plain assignment of such an expression
// (`jt = jaxtyping`); or a dotted name ending in `.jaxtyping` (`mylib.jaxtyping`).
bool names_jaxtyping_module(const py::Expr &e, const NameTable &names, JaxtypingNameOrigin origin);
// Whether `e` is a dtype wrapper of jaxtyping: a name imported from jaxtyping under a wrapper's
// name (`from jaxtyping import Float as F`), or a wrapper's name read from an expression that
// `names_jaxtyping_module` accepts.
bool names_jaxtyping_dtype_wrapper(const py::Expr &e, const NameTable &names,
                                   JaxtypingNameOrigin origin);

} // namespace torvane::binding
