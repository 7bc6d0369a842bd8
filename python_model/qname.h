// Naming definitions across modules: `ShortIdentifier` (an identifier's range, its text read
// back from the module), `NestingContext` (the chain of enclosing classes and functions,
// innermost first, ending at the top level; shared by everything defined in one scope) and
// `QName` (a definition's identifier, context and module). A QName compares and orders by
// name text, range, module name and module path: the parent context plays no part, and two
// loads of one file give equal QNames.

#pragma once

#include "python_model/module.h"
#include "python_parser/ast.h"

#include <compare>
#include <memory>
#include <optional>
#include <string>

namespace torvane {

struct ShortIdentifier {
  py::TextRange range;

  static ShortIdentifier from_identifier(const py::Identifier &id) { return {id.range}; }
  static ShortIdentifier from_name(const py::ExprName &name) { return {name.range}; }

  // The identifier's text in `module`.
  std::string_view text(const Module &module) const { return module.code_at(range); }
  // ShortIdentifier(10..13)
  std::string debug() const;
  size_t hash() const { return (size_t{range.start} << 32) ^ range.end; }
  friend bool operator==(ShortIdentifier a, ShortIdentifier b) { return a.range == b.range; }
};

class NestingContext {
public:
  enum class Kind : uint8_t { Toplevel, Class, Function };

  static NestingContext toplevel();
  static NestingContext class_(ShortIdentifier name, NestingContext parent);
  static NestingContext function(ShortIdentifier name, NestingContext parent);

  Kind kind() const;
  bool is_toplevel() const { return kind() == Kind::Toplevel; }
  // Class and Function only.
  ShortIdentifier name() const;
  const NestingContext &parent() const;

  // The names of the enclosing classes and functions, outermost first, joined by "."; the
  // top level is "".
  std::string display(const Module &module) const;
  // The dotted path under which a definition of `name` in this context is known:
  // "{module}.{chain}.{name}" (no chain at the top level); nothing in `builtins`.
  std::optional<std::string> owner_path(const Module &module, std::string_view name) const;
  // NestingContext(Class(ShortIdentifier(6..7), NestingContext(Toplevel)))
  std::string debug() const;

  struct Inner;

private:
  explicit NestingContext(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const Inner> inner_;
};

struct NestingContext::Inner {
  Kind kind;
  ShortIdentifier name;
  std::optional<NestingContext> parent;
};

inline NestingContext::Kind NestingContext::kind() const { return inner_->kind; }

class QName {
public:
  QName(py::Identifier name, NestingContext parent, Module module)
      : name_(std::move(name)), parent_(std::move(parent)), module_(std::move(module)) {}

  const py::Identifier &id() const { return name_; }
  std::string_view name() const { return name_.view(); }
  py::TextRange range() const { return name_.range; }
  const NestingContext &parent() const { return parent_; }
  const Module &module() const { return module_; }
  ModuleName module_name() const { return module_.name(); }
  ModulePath module_path() const { return module_.path(); }

  // "m.K.f.g": module, context (if nested), name.
  std::string module_qualified_name() const;
  // "K.f.g", or the name alone at the top level.
  std::string name_relative_to_module() const;
  // "pkg.mod.C.f@12:9-10". Also the display form.
  std::string fmt_with_location() const;
  std::string to_string() const { return fmt_with_location(); }
  std::string debug() const;

  friend bool operator==(const QName &a, const QName &b);
  friend std::strong_ordering operator<=>(const QName &a, const QName &b);

private:
  py::Identifier name_;
  NestingContext parent_;
  Module module_;
};

} // namespace torvane
