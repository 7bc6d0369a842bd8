// File: types/deps/python_model.h
//
// STAND-IN for the Python source model (python_model has not landed): interned module names,
// module paths, loaded modules, nesting contexts, qualified names and Python versions, with
// exactly the behaviour the type model relies on. When python_model lands its types replace
// this header; the type model uses only the members declared here.
//
// - `ModuleName`: interned dotted name; equality and hash by identity of the interned record,
//   ordering by dotted text.
// - `ModulePath`: kind plus interned path; compared, ordered and hashed by value.
// - `Module`: shared loaded-module record (name, path, text).
// - `NestingContext`: shared chain Toplevel | Class(id, parent) | Function(id, parent).
// - `QName`: identifier, nesting context and module; `QName::cmp` orders by name text, name
//   range, module name text, module path.

#pragma once

#include "types/deps/name.h"
#include "types/internal/hash.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

namespace detail {
struct InternedText {
  std::string text;
  uint64_t hash;
};
// Process-wide interner of texts; records live until the process ends.
const InternedText *intern_text(std::string_view text);
} // namespace detail

class ModuleName {
public:
  // The empty module name.
  ModuleName() : rec_(detail::intern_text("")) {}
  static ModuleName from_str(std::string_view dotted) {
    return ModuleName(detail::intern_text(dotted));
  }

  std::string_view as_str() const { return rec_->text; }
  bool empty() const { return rec_->text.empty(); }
  uint64_t stored_hash() const { return rec_->hash; }
  const void *identity() const { return rec_; }

  // The text before the first dot, or the whole name.
  Name first_component() const;
  // The dotted components in order ("a.b.c" gives a, b, c); the empty name gives one empty
  // component.
  std::vector<Name> components() const;

  friend bool operator==(ModuleName a, ModuleName b) { return a.rec_ == b.rec_; }
  friend int compare(ModuleName a, ModuleName b) {
    if (a.rec_ == b.rec_) return 0;
    int c = a.rec_->text.compare(b.rec_->text);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  friend void hash_into(Hasher &h, ModuleName m) { h.add(m.rec_->hash); }

private:
  explicit ModuleName(const detail::InternedText *rec) : rec_(rec) {}
  const detail::InternedText *rec_;
};

enum class ModuleStyle : uint8_t { Executable, Interface };

class ModulePath {
public:
  enum class Kind : uint8_t { FileSystem, Namespace, Memory, BundledTypeshed };

  ModulePath() : kind_(Kind::Memory), path_(detail::intern_text("")) {}
  static ModulePath filesystem(std::string_view p) { return ModulePath(Kind::FileSystem, p); }
  static ModulePath namespace_dir(std::string_view p) { return ModulePath(Kind::Namespace, p); }
  static ModulePath memory(std::string_view p) { return ModulePath(Kind::Memory, p); }
  static ModulePath bundled_typeshed(std::string_view p) {
    return ModulePath(Kind::BundledTypeshed, p);
  }

  Kind kind() const { return kind_; }
  std::string_view as_str() const { return path_->text; }
  // Interface for a `.pyi` stub, Executable otherwise.
  ModuleStyle style() const;

  friend bool operator==(const ModulePath &a, const ModulePath &b) {
    return a.kind_ == b.kind_ && a.path_ == b.path_;
  }
  friend int compare(const ModulePath &a, const ModulePath &b) {
    if (a.kind_ != b.kind_) return a.kind_ < b.kind_ ? -1 : 1;
    if (a.path_ == b.path_) return 0;
    int c = a.path_->text.compare(b.path_->text);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  friend void hash_into(Hasher &h, const ModulePath &p) {
    h.add(static_cast<uint64_t>(p.kind_));
    h.add(p.path_->hash);
  }

private:
  ModulePath(Kind k, std::string_view p) : kind_(k), path_(detail::intern_text(p)) {}
  Kind kind_;
  const detail::InternedText *path_;
};

struct ModuleData {
  ModuleName name;
  ModulePath path;
  std::string text;
};

// Shared handle of a loaded module.
class Module {
public:
  Module() : data_(empty_data()) {}
  static Module make(ModuleName name, ModulePath path, std::string text) {
    return Module(std::make_shared<const ModuleData>(ModuleData{name, path, std::move(text)}));
  }
  ModuleName name() const { return data_->name; }
  const ModulePath &path() const { return data_->path; }
  std::string_view text() const { return data_->text; }
  const void *identity() const { return data_.get(); }

private:
  explicit Module(std::shared_ptr<const ModuleData> d) : data_(std::move(d)) {}
  static std::shared_ptr<const ModuleData> empty_data();
  std::shared_ptr<const ModuleData> data_;
};

struct NestingNode;

// Shared chain of enclosing scopes; the null chain is the top level.
class NestingContext {
public:
  enum class Kind : uint8_t { Toplevel, Class, Function };

  static NestingContext toplevel() { return NestingContext(); }
  static NestingContext class_(Identifier id, NestingContext parent);
  static NestingContext function(Identifier id, NestingContext parent);

  Kind kind() const;
  bool is_toplevel() const { return node_ == nullptr; }
  // For Class and Function: the scope's identifier and its parent.
  const Identifier &id() const;
  const NestingContext &parent() const;

  friend bool operator==(const NestingContext &a, const NestingContext &b);

private:
  std::shared_ptr<const NestingNode> node_;
};

struct NestingNode {
  NestingContext::Kind kind;
  Identifier id;
  NestingContext parent;
};

class QName {
public:
  QName(Identifier name, NestingContext parent, Module module)
      : name_(std::move(name)), parent_(std::move(parent)), module_(std::move(module)) {}

  const Identifier &identifier() const { return name_; }
  const Name &id() const { return name_.id; }
  TextRange range() const { return name_.range; }
  const NestingContext &parent() const { return parent_; }
  const Module &module() const { return module_; }
  ModuleName module_name() const { return module_.name(); }
  const ModulePath &module_path() const { return module_.path(); }

  // Name text, then the name's range, then module name text, then module path.
  static int cmp(const QName &a, const QName &b);

private:
  Identifier name_;
  NestingContext parent_;
  Module module_;
};

struct PythonVersion {
  uint32_t major = 3;
  uint32_t minor = 13;
  uint32_t micro = 0;

  friend bool operator==(const PythonVersion &, const PythonVersion &) = default;
  friend int compare(const PythonVersion &a, const PythonVersion &b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.micro != b.micro) return a.micro < b.micro ? -1 : 1;
    return 0;
  }
  bool at_least(uint32_t ma, uint32_t mi) const {
    return compare(*this, PythonVersion{ma, mi, 0}) >= 0;
  }
};

} // namespace torvane

template <> struct fmt::formatter<torvane::ModuleName> : fmt::formatter<std::string_view> {
  auto format(torvane::ModuleName n, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(n.as_str(), ctx);
  }
};
