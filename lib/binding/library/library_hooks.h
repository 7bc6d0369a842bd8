// Where the binder's core meets the library rules: what a class walk asks of Django, pydantic
// and attrs, and the in-place column changes of polars data frames that narrow a receiver
// after an expression statement. A core path calls one function here and never names a
// library's classes or keywords itself; the rules are defined in this folder. The functions
// that read the module take the builder first.

#pragma once

#include "lib/binding/bindings.h"
#include "lib/binding/class_vocab.h"
#include "lib/binding/library/attrs.h"
#include "lib/binding/library/polars.h"
#include "python_parser/ast.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace torvane::binding {

class BindingsBuilder;
struct ClassFieldsResult;

// ---- Django

// The `X.queryset_only = True/False` assignments of a class body, by the name of `X`.
SmallMap<NameId, bool> django_queryset_only_flags(BindingsBuilder &b,
                                                  const py::NodeList<py::Stmt> &body);
// The Django facts of a class's fields: relations, the primary key, fields with choices.
std::shared_ptr<DjangoFieldInfo> django_field_info(const ClassFieldsResult &fields);

// ---- pydantic

// The fields that the `@field_validator` / `@model_validator` methods of a class body validate
// in a mode other than `"after"` (the default); `"*"` stands for every field (a model
// validator, or fields not all written out as string literals).
std::vector<NameId> pydantic_validated_fields(BindingsBuilder &b, std::span<const py::Stmt> body);
// A `model_config = ConfigDict(...)` (or dict) value read into its known settings; what cannot
// be read statically marks the configuration uncertain.
PydanticConfigDict read_pydantic_config(BindingsBuilder &b, const py::Expr &value);

// ---- attrs

// The attrs field specifier a call is (`attr.ib(...)`, `attrs.field(...)`), with whether its
// default is `NOTHING`; none for any other call.
std::optional<AttrsFieldProperties> attrs_field_of(BindingsBuilder &b, const py::ExprCall &call);
// Reports the decorator-method problems of one attrs field and records its methods.
void apply_attrs_decorator_methods(BindingsBuilder &b, NameId field, TextRange field_range,
                                   const AttrsDecoratorMethods &methods,
                                   AttrsFieldProperties &props);

} // namespace torvane::binding
