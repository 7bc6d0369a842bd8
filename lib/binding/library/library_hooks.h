// Where the binder's core meets the library rules: what a class walk asks of Django, pydantic
// and attrs, and the in-place column changes of polars data frames that narrow a receiver
// after an expression statement. A core path calls one function here and never names a
// library's classes or keywords itself; the rules are defined in this folder. The rules that
// read the module are handed a `LibraryContext`, never the builder.

#pragma once

#include "lib/binding/bindings.h"
#include "lib/binding/class_fields.h"
#include "lib/binding/class_vocab.h"
#include "lib/binding/library/attrs.h"
#include "lib/binding/library/polars.h"
#include "lib/error/collector.h"
#include "python_parser/ast.h"

#include <functional>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace torvane::binding {

// What a library rule may use of the walk: the module's names, its errors, and the special
// export an expression stands for where the walk has come (through the scopes and imports seen
// so far).
struct LibraryContext {
  NameTable &names;
  error::ErrorCollector &errors;
  std::function<std::optional<SpecialExport>(const py::Expr &)> special_export;
};

// ---- Django

// The `X.queryset_only = True/False` assignments of a class body, by the name of `X`.
SmallMap<NameId, bool> django_queryset_only_flags(const LibraryContext &b,
                                                  const py::NodeList<py::Stmt> &body);
// The Django facts of a class's fields: relations, the primary key, fields with choices.
std::shared_ptr<DjangoFieldInfo> django_field_info(const ClassFieldsResult &fields);

// The classes whose fields hold Django relations, recorded as the class walk binds them and
// bound once, as the module's `BindingDjangoRelations`, when the module is finished.
class DjangoRelations {
public:
  void record(Idx<KeyClass> class_idx, std::vector<Idx<KeyClassField>> fields) {
    classes_.push_back(DjangoRelationClass{class_idx, std::move(fields)});
  }
  BindingDjangoRelations finish() && { return BindingDjangoRelations{std::move(classes_)}; }

private:
  std::vector<DjangoRelationClass> classes_;
};

// ---- pydantic

// The fields that the `@field_validator` / `@model_validator` methods of a class body validate
// in a mode other than `"after"` (the default); `"*"` stands for every field (a model
// validator, or fields not all written out as string literals).
std::vector<NameId> pydantic_validated_fields(const LibraryContext &b,
                                              std::span<const py::Stmt> body);
// A `model_config = ConfigDict(...)` (or dict) value read into its known settings; what cannot
// be read statically marks the configuration uncertain.
PydanticConfigDict read_pydantic_config(const LibraryContext &b, const py::Expr &value);

// ---- attrs

// The attrs field specifier a call is (`attr.ib(...)`, `attrs.field(...)`), with whether its
// default is `NOTHING`; none for any other call.
std::optional<AttrsFieldProperties> attrs_field_of(const LibraryContext &b,
                                                   const py::ExprCall &call);
// Reports the decorator-method problems of one attrs field and records its methods.
void apply_attrs_decorator_methods(const LibraryContext &b, NameId field, TextRange field_range,
                                   const AttrsDecoratorMethods &methods,
                                   AttrsFieldProperties &props);

} // namespace torvane::binding
