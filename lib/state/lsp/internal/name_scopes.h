// `NameScopes`: Python's scopes over one module's syntax tree, for a few names at a time.
// Every occurrence of each name (a read, a binding, a `global` or `nonlocal` declaration) is
// listed with the scope it stands in, and `owner` says whose variable it is, by the language's
// rules rather than by flow: a name bound anywhere in a function body is that function's
// variable from its first line to its last; functions and comprehensions do not see the class
// bodies around them; a comprehension reads its first iterable in the enclosing scope; an
// assignment expression binds in the nearest scope that is not a comprehension; `global` and
// `nonlocal` hand the name to the module or to an enclosing function.
//
// References and rename read it: the references of a binding are the occurrences that share
// its owner, and a rename is safe when, spelt anew (`renamed`), no occurrence changes owner and
// no two variables become one. Names inside string annotations are not in the tree and are not
// listed.

#pragma once

#include "python_parser/ast.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane::ide::internal {

class NameScopes {
public:
  enum class ScopeKind : uint8_t { Module, Class, Function, Comprehension, Annotation };
  // A parameter binds like any other binding, and is told apart for the searches that also
  // look for keyword arguments.
  enum class Role : uint8_t { Read, Bind, Parameter, Global, Nonlocal };
  // The owner of a name that no scope binds: a builtin, or an undefined name.
  static constexpr uint32_t kNoScope = UINT32_MAX;

  struct Occurrence {
    py::TextRange range;
    uint32_t name;  // index into the names the scopes were built for
    uint32_t scope; // where it stands (an assignment expression's: where it binds)
    Role role;
  };

  // The module's scopes with the occurrences of `names` (at most a handful).
  NameScopes(const py::ModModule &module, std::vector<std::string> names);

  const std::vector<Occurrence> &occurrences() const { return occurrences_; }
  // The occurrence whose range is `range`; none when no listed name stands there.
  const Occurrence *at(py::TextRange range) const;
  // The scope whose variable the occurrence is, or `kNoScope`.
  uint32_t owner(const Occurrence &o) const { return resolve(o.scope, o.name); }
  uint32_t owner(size_t occurrence) const { return owner(occurrences_[occurrence]); }
  // The same scopes once the occurrences of the name at index `from` that stand at `ranges`
  // (sorted) are spelt as the name at index `to`: what a rename makes of the module.
  NameScopes renamed(uint32_t from, uint32_t to, std::span<const py::TextRange> ranges) const;
  ScopeKind kind(uint32_t scope) const { return scopes_[scope].kind; }
  // The range of the statement or expression that opens the scope (the whole module for 0).
  py::TextRange range(uint32_t scope) const { return scopes_[scope].range; }

private:
  struct Scope {
    ScopeKind kind;
    uint32_t parent; // kNoScope for the module
    py::TextRange range;
  };
  enum Flag : uint8_t { kBinds = 1, kGlobal = 2, kNonlocal = 4 };
  friend struct NameScopesBuilder;

  NameScopes() = default;
  uint8_t flags(uint32_t scope, uint32_t name) const {
    return flags_[scope * names_.size() + name];
  }
  // Every scope's flags again from the occurrences.
  void note_flags();
  uint32_t resolve(uint32_t scope, uint32_t name) const;
  uint32_t enclosing_function(uint32_t scope, uint32_t name) const;

  std::vector<std::string> names_;
  std::vector<Scope> scopes_;
  // Per scope, one byte of `Flag`s per name.
  std::vector<uint8_t> flags_;
  std::vector<Occurrence> occurrences_;
};

} // namespace torvane::ide::internal
