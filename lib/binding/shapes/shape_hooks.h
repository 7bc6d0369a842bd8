// Where the binder's core meets tensor shapes. A core path (the driver, class and function
// definitions, name reads, type expressions, annotations) calls one hook here and never reads
// a shape declaration, a shape comment or a shape language itself; the hooks are defined in
// this folder, whose files read the rest of its headers. Each hook is handed a `ShapeContext`
// (what it may read and write of the walk), never the builder.
// The facts a module's bindings publish (`ShapeDeclarations`, `BoundShapeComment`) come with
// this header, since `Bindings` holds them.

#pragma once

#include "lib/binding/binding.h"
#include "lib/binding/shapes/shape_type.h"
#include "python_parser/ast.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace torvane::error {
class ErrorCollector;
} // namespace torvane::error

namespace torvane::binding {

class KeyTables;
class ScopeStack;
struct LegacyTParamCollector;
struct Usage;

// ---- The walk's shape state: what the comments of the module declared and annotated, not
// yet claimed by a definition or annotation, and the place whose declared dimensions bare
// names in a shape payload read. One per builder.

struct ShapeWalkState;
struct ShapeWalkStateDeleter {
  void operator()(ShapeWalkState *state) const;
};
using ShapeWalkStatePtr = std::unique_ptr<ShapeWalkState, ShapeWalkStateDeleter>;
ShapeWalkStatePtr new_shape_walk_state();

// What a hook may use of the walk: its shape state, what the module's bindings publish of
// shapes, the binding tables (names, arena, bindings read back), the open scopes, the errors,
// the special export an expression names where the walk has come, and the type walk itself
// for the payloads a hook binds. The builder makes one and hands it to every hook.
struct ShapeContext {
  ShapeWalkState &state;
  const Module &module;
  ModuleName module_name;
  ShapeDeclarations &declarations;
  SmallMap<TextRange, BoundShapeComment> &bound_comments;
  KeyTables &keys;
  const ScopeStack &scopes;
  error::ErrorCollector &errors;
  std::function<std::optional<SpecialExport>(const py::Expr &)> special_export;
  // Binds a type expression as the walk binds types (`in_subscript_type`: an element of a
  // subscript's index).
  std::function<void(py::Expr &e, LegacyTParamCollector *collector, bool in_string_annotation,
                     bool in_subscript_type, Usage &usage, bool is_class_member_annotation)>
      bind_type;
  // Binds `arg`, a lambda, as a type-level function (after the syntax checks of `arg`).
  std::function<void(py::Expr &arg, Usage &usage)> bind_type_level_lambda;

  NameId intern(std::string_view text) const;
  NameId intern(const py::Name &name) const;
  std::string_view text(NameId id) const;
};

// ---- The module

// Reads the module's `# shapes:` and `# shaped:` comments and pairs them with the definitions
// and annotations that own their lines; misplaced or malformed comments are reported.
void read_shape_comments(const ShapeContext &cx, py::ModModule &module);

// ---- Definitions

// The `@shaped_array(shape=..., builtin_indexing=...)` class decorator, its misuses reported;
// none when the class has none or it is misused.
std::optional<ShapedArrayMetadata> read_shaped_array(const ShapeContext &cx,
                                                     const py::NodeList<py::Decorator> &decorators);
// Records a class's range (shape declarations inside it belong to it) and its own
// declaration, from its decorators or its `# shapes:` comment.
void record_class_shapes(const ShapeContext &cx, const py::StmtClassDef &def,
                         Idx<KeyClass> class_idx);
// Whether the class whose name stands at `name_range` declares dimensions, which join its type
// parameters.
bool class_declares_dimensions(const ShapeContext &cx, TextRange name_range);
// Records a function's declaration; `class_idx` is the class it belongs to (a method's, or
// the class of the method a nested function sits in).
void record_function_shapes(const ShapeContext &cx, const py::StmtFunctionDef &def,
                            OptIdx<KeyClass> class_idx);

// The shape-language facts of a `def` (its decorators read before anything is walked).
ShapeDslFacts shape_dsl_declarations(const ShapeContext &cx, py::StmtFunctionDef &def,
                                     bool top_level);

// ---- Names and type expressions

// While a shape payload is bound: the dimension or variadic shape that `name` is declared as
// at the payload's place; null otherwise, and for any other name.
const Quantified *declared_dimension_in_context(const ShapeContext &cx, std::string_view name);
// Binds the shape string of `Shaped[T, "[M, N]"]` inside a shape declaration; false when the
// caller must bind the subscript the ordinary way.
bool bind_shape_string(const ShapeContext &cx, TextRange subscript, py::Expr &index,
                       LegacyTParamCollector *collector, bool in_string_annotation, Usage &usage,
                       bool is_class_member_annotation);
// A jaxtyping dtype wrapper subscript (`Float[Tensor, "b c"]`) inside a `@static_jaxtyping`
// declaration: its shape string stays a string rather than a forward reference. False when
// `sub` is no such subscript, which the caller binds the ordinary way.
bool bind_jaxtyping_subscript(const ShapeContext &cx, py::ExprSubscript &sub,
                              LegacyTParamCollector *collector, bool in_string_annotation,
                              Usage &usage, bool is_class_member_annotation);
// Whether `e` denotes the shape package's class `wanted` (`resolved`: what `e` resolves to as
// a special export); inside that package's own module a bare name counts only while it is
// bound to the module's class definition, not once it is rebound to anything else.
bool is_dimkits_class_export_with_provenance(KeyTables &keys, const ScopeStack &scopes,
                                             ModuleName module_name, const py::Expr &e,
                                             SpecialExport wanted,
                                             std::optional<SpecialExport> resolved);
// The same for `MapIntTuples`.
bool is_map_int_tuples(const ShapeContext &cx, const py::Expr &e,
                       std::optional<SpecialExport> resolved);
// The arguments of `MapIntTuples[...]`: a leading lambda is bound as a type-level function.
void bind_map_int_tuples_arguments(const ShapeContext &cx, py::Expr &index,
                                   LegacyTParamCollector *collector, bool in_string_annotation,
                                   Usage &usage);
// Binds the `# shaped:` comments recorded for an annotation (each at most once), with the
// context the caller bound the annotation in.
void bind_shape_comment(const ShapeContext &cx, py::Expr &annotation, TextRange range,
                        LegacyTParamCollector *collector, Usage &usage,
                        bool is_class_member_annotation = false);

// ---- Class bodies

// The `capture_init=[...]` names of a `@uses_shape_dsl(...)` decorator on the class's
// `forward` method; non-string entries are reported.
std::optional<std::vector<NameId>> capture_init_names(const ShapeContext &cx,
                                                      std::span<const py::Stmt> body);

} // namespace torvane::binding
