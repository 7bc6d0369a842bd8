// The specially typed calls of the dataclass, attrs and SQLAlchemy helper functions
// (`dataclasses.replace`, attrs `fields`/`evolve`, `mapped_column`), as
// free functions taking the solving context (defined in class_dataclass_solve.cpp). Call
// inference reaches them from its table of special calls.

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include <optional>
#include <span>
#include <string_view>

namespace torvane {

// The arguments of a call (`call/call_args.h`), taken by span; their users include that header.
class CallArg;
struct CallKeyword;

} // namespace torvane

namespace torvane::alt {

// Special calls of the dataclass, attrs and SQLAlchemy functions (class_dataclass_solve.cpp);
// each falls back to the ordinary call of `callee` when its rule does not apply.
// `dataclasses.replace`, `copy.replace`, attrs `evolve` and `assoc`: each dataclass-like
// member of the first argument's type is replaced through its own signature.
Type call_replace_function(AnswersSolver &s, const Type &callee, FunctionKind::Kind mode,
                           std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                           py::TextRange callee_range, py::TextRange range, const Type *hint,
                           error::ErrorCollector &errors);
// One instance of a replace call with the other arguments: the replaced instance type.
Type call_dataclasses_replace(AnswersSolver &s, const ClassType &instance, FunctionKind::Kind mode,
                              std::span<const CallArg> rest, std::span<const CallKeyword> keywords,
                              py::TextRange callee_range, py::TextRange range,
                              error::ErrorCollector &errors);
// attrs `fields(C)` / `fields_dict(C)`: a class that is not an attrs class is reported.
Type call_attrs_fields(AnswersSolver &s, std::string_view function_name, const Type &callee,
                       std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                       py::TextRange callee_range, py::TextRange range, const Type *hint,
                       error::ErrorCollector &errors);
// The typed dict of `fields_dict` for an attrs class: each field's `Attribute[T]`.
std::optional<Type> attrs_fields_dict_type(AnswersSolver &s, const Class &cls,
                                           const DataclassMetadata &dm,
                                           const std::optional<TArgs> &targs);
// SQLAlchemy `mapped_column(...)`: the column's Python type from its type engine and
// nullability, in the `MappedColumn` the stubs give.
Type call_sqlalchemy_mapped_column(AnswersSolver &s, const py::ExprCall &call, const Type &callee,
                                   std::span<const CallArg> args,
                                   std::span<const CallKeyword> keywords,
                                   py::TextRange callee_range, py::TextRange range,
                                   const Type *hint, error::ErrorCollector &errors);
// The Python type a type-engine argument (`String(30)`, `Integer`, `Enum(Color)`) holds.
std::optional<Type> python_type_from_type_engine_arg(AnswersSolver &s, const py::Expr &arg,
                                                     const Type &arg_ty);
std::optional<Type> python_type_from_type_engine_type(AnswersSolver &s, const Type &t);

} // namespace torvane::alt
