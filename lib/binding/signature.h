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
};

// The dotted name of a legacy type variable as name ids (`T`, or `t` then `T` for `t.T`):
// what the collector is keyed by, so that a mention is found without spelling its text.
struct LegacyTParamPath {
  NameId base;
  std::vector<NameId> attrs; // empty for a plain name

  static LegacyTParamPath of(const LegacyTParamId &id);
  friend bool operator==(const LegacyTParamPath &, const LegacyTParamPath &) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u32(base.value);
    h.write_usize(attrs.size());
    for (NameId a : attrs) h.write_u32(a.value);
  }
};

// A mention looked up in the collector without copying its attributes: compares with and
// hashes like the `LegacyTParamPath` of the same id.
struct LegacyTParamPathView {
  const LegacyTParamId &id;

  friend bool operator==(const LegacyTParamPath &p, const LegacyTParamPathView &v) {
    if (p.base != v.id.base.name || p.attrs.size() != v.id.attrs.size()) return false;
    for (size_t i = 0; i < p.attrs.size(); ++i) {
      if (p.attrs[i] != v.id.attrs[i].name) return false;
    }
    return true;
  }
  void hash_into(VantorHasher &h) const {
    h.write_u32(id.base.name.value);
    h.write_usize(id.attrs.size());
    for (const IdentRef &a : id.attrs) h.write_u32(a.name.value);
  }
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
// walked, by their dotted name.
struct LegacyTParamCollector {
  SmallMap<LegacyTParamPath, TParamLookupResult> entries;
  bool has_scoped_tparams = false;
  // A function's signature asks of each key only whether it is a parameter, so an import of
  // a builtin class or typing form gets none where the body reads the name as the signature
  // does; a class's bases keep theirs (`Generic[int]` reports what the argument is).
  bool skips_classes_and_forms = false;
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
// What a name read finds when the collector already holds the type variable `id`.
std::optional<std::optional<NameLookupResult>>
try_intercept_lookup(const LegacyTParamCollector &collector, const LegacyTParamId &id);
// Defines the collected old-style type variables in the current (annotation) scope; each
// further mention of a module-keyed one reaches the module through the mention before it.
void add_name_definitions(const SignatureContext &cx, const LegacyTParamCollector &collector);
void bind_function_param(const SignatureContext &cx, AnnotationTarget target, py::Parameter &param,
                         Idx<KeyUndecoratedFunction> owner_function,
                         OptIdx<KeyClass> enclosing_class, bool allow_unused,
                         OptIdx<KeyUndecoratedFunction> annotation_function, bool no_type_check);

} // namespace torvane::binding
