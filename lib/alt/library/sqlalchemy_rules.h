// SQLAlchemy statements as the call lints see them: the model class a `select(...)` or
// `update(...)` chain works on, that model's mapped columns, and whether a type comes from
// SQLAlchemy itself.

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::alt {

// The model class the statement chain ending in `expr` selects from, when the chain starts
// with a SQLAlchemy function named `function` ("select" or "update"); none after a join.
std::optional<Class> sqlalchemy_model_from_chain(AnswersSolver &s, const py::Expr &expr,
                                                 std::string_view function);
// A class type (or a member of a union) defined in `sqlalchemy` or one of its submodules,
// looking through `Annotated`.
bool is_sqlalchemy_owned_type(const Type &ty);
// The class whose fields are the model's columns, and whether it is declared `table=True`.
std::pair<Class, bool> sqlalchemy_table_class(AnswersSolver &s, const Class &model);
// The names of the mapped columns of `table` and its ancestors, in order.
std::vector<Name> sqlalchemy_mapped_model_fields(AnswersSolver &s, const Class &table,
                                                 bool table_flag);
// The keywords of `filter_by(...)` and `values(...)` on a statement checked against the
// model's columns.
void check_sqlalchemy_keywords(AnswersSolver &s, const py::ExprCall &call,
                               const py::ExprAttribute &attr, error::ErrorCollector &errors);

} // namespace torvane::alt
