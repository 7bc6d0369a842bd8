// Type parameters and parameters of definitions: the PEP 695 type parameters of a class,
// function or `type` statement, the old-style type variables a signature or class header
// mentions (`LegacyTParamCollector`), and the parameters of a `def`. The functions here are
// handed a `SignatureContext`, never the builder.

#pragma once

#include "lib/binding/definer.h"
#include "lib/binding/key_tables.h"
#include "lib/binding/scope_stack.h"
#include "lib/binding/special_export.h"
#include "lib/error/collector.h"
#include "python_parser/ast.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torvane::binding {

// How a possible legacy type variable is written: a plain name or a dotted name.
struct LegacyTParamId {
  IdentRef base;
  std::vector<IdentRef> attrs; // empty for a plain name
  std::string tvar_name(const NameTable &names) const;
};

struct TParamLookupResult {
  enum class Kind : uint8_t { LegacyTParam, Other, NotFound };
  Kind kind = Kind::NotFound;
  LegacyTParamId id;
  InitializedInFlow initialized;
  Idx<Key> idx = Idx<Key>::new_(1);
  Idx<KeyLegacyTypeParam> legacy_key = Idx<KeyLegacyTypeParam>::new_(1);
  bool is_outer_class_type_param = false;
  std::optional<NameLookupResult> as_name_lookup_result() const;
};

// The old-style type variables met while the signature or header of one definition is
// walked, by the text of their id.
struct LegacyTParamCollector {
  SmallMap<std::string, TParamLookupResult> entries;
  bool has_scoped_tparams = false;
  std::vector<Idx<KeyLegacyTypeParam>> lookup_keys() const;
};

// What binding a signature may use of the walk: the binding tables, the open scopes, the
// definer, the errors, the module's name, the special export an expression names, and the
// walk of the expressions a type parameter holds.
struct SignatureContext {
  KeyTables &keys;
  ScopeStack &scopes;
  Definer &definer;
  error::ErrorCollector &errors;
  ModuleName module_name;
  std::function<std::optional<SpecialExport>(const py::Expr &)> special_export;
  // Binds a type that is evaluated lazily (bounds, constraints, defaults).
  std::function<void(py::Expr &)> bind_lazy_type;
  // Walks an expression evaluated as a value at its definition (`IntVar`, shape flags).
  std::function<void(py::Expr &)> bind_static_value;
};

// Binds the type parameters of a definition (`owner`: the class or function they belong to;
// none for a `type` statement) and returns their names.
SmallSet<NameId> bind_type_params(const SignatureContext &cx, py::TypeParams *params,
                                  std::optional<NameId> owner);
// What a name read finds when the collector already holds the type variable `tvar_name`.
std::optional<std::optional<NameLookupResult>>
try_intercept_lookup(const LegacyTParamCollector &collector, const std::string &tvar_name);
// Defines the collected old-style type variables in the current (annotation) scope; each
// further mention of a module-keyed one reaches the module through the mention before it.
void add_name_definitions(const SignatureContext &cx, const LegacyTParamCollector &collector);
void bind_function_param(const SignatureContext &cx, AnnotationTarget target, py::Parameter &param,
                         Idx<KeyUndecoratedFunction> owner_function,
                         OptIdx<KeyClass> enclosing_class, bool allow_unused,
                         OptIdx<KeyUndecoratedFunction> annotation_function, bool no_type_check);

} // namespace torvane::binding
