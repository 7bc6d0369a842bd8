// Type printing: the display context and the entry points of the renderer.
//
// A `TypeDisplayContext` is built for every type that appears in one text (both sides of an
// assignment error, say). Registration walks each type and records the qualified name of every
// class, type variable and sentinel under its short name; at print time a name is written bare
// (`Foo`) unless its short name stands for definitions in more than one module, or for two
// definitions of one module (`a.Foo`, `b.Foo`, `m.Foo@3:7-10`). Callers may force
// qualification with the marker module (`qualify_names_except`, `qualify_all_names`).
//
// Solver variables print as "@" and a number the context gives them in order of first
// appearance ("@1", "@2"), never as their ids: those come from a counter all workers share.
//
// The context also carries the print settings (display mode and six switches), the optional
// standard-class table, and the stack of generic scopes being printed. The renderer itself
// lives in types/internal/render.h and its three files, instantiated once per sink
// (types/type_output.h); this header stays light.

#pragma once

#include "ordered_containers/small_map.h"
#include "types/deps/adapters.h"
#include "types/quantified.h"
#include "types/type.h"
#include "types/type_output.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

class Callable;
class Class;
class ClassType;
class Stdlib;
class TParams;

// How callables and bound methods are laid out.
enum class TypeDisplayMode : uint8_t {
  // One-line forms; a bound method prints without its receiver. Messages and reports.
  Plain,
  // Multi-line hover forms; bound methods keep their receiver; top-level functions as `def`.
  Hover,
  // Bound methods keep their receiver; top-level functions as `def`. Signature help.
  Signature,
  // Bound methods in the explicit BoundMethod[...] form.
  Verbose,
  // Like Plain, except top-level functions and bound methods as `def` forms.
  ProvideType,
};

// The modules that define one short name, each with its definition's range (absent once two
// different definitions were seen in that module). Where the definition is a class, its number
// in the module too: records of one class compare equal by module and number, and after an edit
// that moved the class an importer may still hold the record an earlier solve made, at the
// earlier range; two records of one class are one definition. Both sit in one entry per
// module: nearly every name has one module, and registering it then fills one map.
struct QNameInfo {
  struct Definition {
    std::optional<TextRange> range;
    // The number of the class first registered from the module, with its file.
    std::optional<std::pair<uint32_t, ModulePath>> class_number;
  };
  SmallMap<ModuleName, Definition> modules;

  bool needs_qualification(ModuleName m) const;
  // Writes `q` bare (nesting path and name), module-qualified, or with module and location.
  FmtResult fmt(const QName &q, Formatter &f) const;
};

// The name of the marker module that forces qualification: no real module has it.
inline constexpr std::string_view kDisplayMarkerModule = "__torvane__type__display__context__";

class TypeDisplayDisplay;

class TypeDisplayContext {
public:
  TypeDisplayContext() = default;
  // A context with default settings in which every given type was added, in order.
  explicit TypeDisplayContext(std::span<const Type> types);
  TypeDisplayContext(std::initializer_list<const Type *> types);

  // Registers the qualified names of every type nested in `t` (inner names first).
  void add(const Type &t);
  void add_qname(const QName &q);
  // The class's qualified name, known as that class's wherever its record says it stands.
  void add_class(const Class &c);
  FmtResult fmt_qname(const QName &q, Formatter &f) const;

  // Every short name defined in exactly one module that is not exempt gets the marker
  // module, so it prints qualified.
  void qualify_names_except(std::span<const ModuleName> exempt);
  // Every short name gets the marker module, builtins included.
  void qualify_all_names();

  const SmallMap<Name, QNameInfo> &qnames() const { return qnames_; }
  const QNameInfo *qname_info(const Name &short_name) const { return qnames_.get(short_name); }

  // Settings, assigned by the caller after construction.
  const Stdlib *stdlib = nullptr;
  TypeDisplayMode display_mode = TypeDisplayMode::Plain;
  // typing names with their module, union aliases as module references, owner suffixes of
  // free type variables, adjusted top-level def and alias forms.
  bool fully_qualified = false;
  // "builtins." before the type, tuple and super forms.
  bool qualify_builtins = false;
  // Unions member by member even when they carry an alias name.
  bool expand_named_unions = false;
  // Self without its class.
  bool plain_self = false;
  // Intersections as their fallback, data frames and series as their underlying class.
  bool use_underlying_types = false;
  // Function-like types as Callable[...] annotations.
  bool callables_as_annotations = false;
  // Every type argument, also the trailing ones equal to their parameter's default: Python
  // before 3.13 and checkers on older stubs reject `Generator[int]`.
  bool all_type_arguments = false;

  // Adapters that print `t` through this context as plain text, at top level (`display`) or
  // as a nested type (`display_internal`). The type and the context must outlive them.
  TypeDisplayDisplay display(const Type &t) const;
  TypeDisplayDisplay display_internal(const Type &t) const;
  // The plain text of `t` (`display`), as an owned string.
  std::string display_string(const Type &t) const;
  std::string display_internal_string(const Type &t) const;

  // The renderer, written once and instantiated for the three sinks of types/type_output.h.
  template <TypeOutput O>
  FmtResult fmt_helper_generic(const Type &t, bool is_toplevel, O &out) const;
  // Hover forms: any type at an indentation, and a call signature with aligned rows.
  template <TypeOutput O> FmtResult fmt_hover_type(const Type &t, O &out, size_t indent) const;
  template <TypeOutput O>
  FmtResult fmt_callable_hover(const Callable &c, O &out, size_t indent) const;

  // The number a solver variable prints with: 1, 2, ... in order of first appearance in this
  // context (registration, then printing), so a text never depends on the process-wide ids,
  // which follow thread scheduling. The dummy variable (id 0) keeps 0 and prints as "@_".
  uint64_t var_number(Var v) const;

  // The generic scopes being printed (type-parameter identities); empty between renderings.
  std::span<const QuantifiedIdentity> forall_scopes() const { return forall_scopes_; }
  size_t push_forall_scope(const TParams &tparams) const;
  void truncate_forall_scopes(size_t len) const {
    if (forall_scopes_.size() > len) forall_scopes_.resize(len);
  }

private:
  SmallMap<Name, QNameInfo> qnames_;
  // Solver variable id -> printed number.
  mutable SmallMap<uint64_t, uint64_t> var_numbers_;
  mutable std::vector<QuantifiedIdentity> forall_scopes_;
};

class TypeDisplayDisplay {
public:
  TypeDisplayDisplay(const TypeDisplayContext &ctx, const Type &t, bool toplevel)
      : ctx_(&ctx), ty_(&t), toplevel_(toplevel) {}
  FmtResult fmt(Formatter &f) const;
  // Rendering into a string cannot fail; a failure is a broken invariant.
  std::string to_string() const;

private:
  const TypeDisplayContext *ctx_;
  const Type *ty_;
  bool toplevel_;
};

// Class names qualified by the same rule as types (method-resolution-order messages).
class ClassDisplayContext {
public:
  explicit ClassDisplayContext(std::span<const Class> classes);
  std::string display(const Class &c) const;
  FmtResult fmt(const Class &c, Formatter &f) const;

private:
  TypeDisplayContext ctx_;
};

// The standard text form of values that hold types, each through a fresh context holding only
// that value, with default settings.
std::string display_string(const Type &t);
std::string display_string(const ClassType &c);
// A signature on one line; clashing class names inside it are qualified.
std::string display_string(const Callable &c);
void display_fmt(std::string &out, const Callable &c);
// The declaration form of a type parameter: "**P", "T: int = bool", "T: (int, str)".
std::string display_with_bounds(const Quantified &q);
// "[T, *Ts, **P]" with each parameter in its declaration form.
std::string display_string(const TParams &ps);
// A type parameter inside a generic's own parameter list ("T: int = bool", "**P"), its types
// written as nested types of `ctx`.
std::string fmt_tparam(const TypeDisplayContext &ctx, const Quantified &q);
// "**" for a ParamSpec, "*" for a TypeVarTuple, then the name.
std::string display_name_with_prefix(const Quantified &q);

// The editor's plain text of a type: mode `mode`, names of modules other than builtins and
// `current_module` qualified when one is given; with a `name` and a type callable at top
// level whose text starts with "(", the text becomes "def {name}{text}: ...".
std::string as_lsp_string_with_options(const Type &t, std::optional<std::string_view> name,
                                       TypeDisplayMode mode, bool expand_named_unions,
                                       std::optional<ModuleName> current_module);
// The parts of an insertable annotation of `t`: every name not from builtins becomes a
// reference to its module, function-like types become Callable annotations.
std::vector<AnnotationPart> get_annotation_parts(const Type &t, const Stdlib *stdlib);
// Text parts of `t` with the location of each name's definition (inlay-hint labels).
std::vector<OutputWithLocations::Part> get_parts_with_locations(const TypeDisplayContext &ctx,
                                                                const Type &t);

extern template FmtResult
TypeDisplayContext::fmt_helper_generic<DisplayOutput>(const Type &, bool, DisplayOutput &) const;
extern template FmtResult
TypeDisplayContext::fmt_helper_generic<OutputWithLocations>(const Type &, bool,
                                                            OutputWithLocations &) const;
extern template FmtResult
TypeDisplayContext::fmt_helper_generic<AnnotationOutput>(const Type &, bool,
                                                         AnnotationOutput &) const;

} // namespace torvane

template <> struct fmt::formatter<torvane::TypeDisplayDisplay> : fmt::formatter<std::string_view> {
  auto format(const torvane::TypeDisplayDisplay &d, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(d.to_string(), ctx);
  }
};

template <> struct fmt::formatter<torvane::Callable> : fmt::formatter<std::string_view> {
  auto format(const torvane::Callable &c, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(torvane::display_string(c), ctx);
  }
};

template <> struct fmt::formatter<torvane::ClassType> : fmt::formatter<std::string_view> {
  auto format(const torvane::ClassType &c, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(torvane::display_string(c), ctx);
  }
};
