// `Definer`: defining and reading names in the open scopes. `bind_name` puts a key in the
// current flow under a name after the redefinition checks (type aliases, names imported as
// final, all-caps names under `treat-all-caps-as-final`); `lookup_name` reads a name through
// the visible scopes, else the builtins; `declare_mutable_capture` binds a `global` or
// `nonlocal` declaration. It also holds the did-you-mean search, the unreachable-branch state
// (definitions made while it is set are recorded as unreachable on some platform) and the
// static pre-scan that fills a scope's static names before its body is walked
// (`init_current_static`), which every definition and read above relies on.
//
// It is handed the scopes, the binding tables, the error collector, the options, the other
// modules' exports and the module's `global`-only names; it owns only the unreachable-branch
// state and writes the module's records it is handed (`DefinitionRecords`).

#pragma once

#include "lib/binding/bindings.h"
#include "lib/binding/function_globals.h"
#include "lib/binding/key_tables.h"
#include "lib/binding/lookup_answers.h"
#include "lib/binding/lookup_export.h"
#include "lib/binding/scope_stack.h"
#include "lib/binding/vocab.h"
#include "lib/error/collector.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"

#include <cstdint>
#include <optional>
#include <span>

namespace torvane::binding {

// The outcome of a read through `lookup_name`.
struct NameLookupResult {
  bool found = false;
  InitializedInFlow initialized;
  Idx<Key> idx = Idx<Key>::new_(1);
  OptIdx<Key> value_idx;
  bool in_module_scope = false;
  bool is_outer_class_type_param = false;
};

// The module's records that defining a name writes: class-body definitions that become class
// fields, definitions made in a branch some platform never runs, names declared `global`
// below the module level.
struct DefinitionRecords {
  SmallMap<Idx<Key>, KeyClassField> &class_field_keys;
  SmallMap<Idx<Key>, TextRange> &unreachable_definitions;
  SmallSet<NameId> &nested_global_names;
};

// Where a module's walk stands: its name, whether it is a stub (a stub's names are visible
// before their definition), whether it is a package's `__init__`, and the platform its
// version and platform tests are decided for.
struct DefinerModule {
  ModuleName name;
  bool is_stub = false;
  bool is_init = false;
  SysInfo sys_info;
};

class Definer {
public:
  Definer(ScopeStack &scopes, KeyTables &keys, error::ErrorCollector &errors,
          const BindingsOptions &options, const LookupExport &lookup, LookupAnswers &answers,
          FunctionGlobals &function_globals, DefinitionRecords records, DefinerModule module)
      : scopes_(scopes), keys_(keys), errors_(errors), options_(options), lookup_(lookup),
        answers_(answers), function_globals_(function_globals), records_(records), module_(module) {
  }
  Definer(const Definer &) = delete;
  Definer &operator=(const Definer &) = delete;

  // ---- Defining
  // Defines `name` in the current flow as the key `idx` (already bound or promised); returns
  // the annotation the name was declared with in this scope, if any.
  OptIdx<KeyAnnotation> bind_name(NameId name, Idx<Key> idx, FlowStyle style);
  // A definition key at the name's range, bound to `binding`, then `bind_name`.
  OptIdx<KeyAnnotation> bind_definition(IdentRef name, Binding binding, FlowStyle style);
  // `bind_name` for the key a `Usage::current` usage carries (`current_idx`).
  OptIdx<KeyAnnotation> bind_current(IdentRef name, Idx<Key> current_idx, FlowStyle style);
  // Binds the key a `Usage::current` usage carries, then `bind_name`.
  OptIdx<KeyAnnotation> bind_current_as(IdentRef name, Idx<Key> current_idx, Binding binding,
                                        FlowStyle style);
  // A `global` or `nonlocal` declaration: forwards to the captured definition, else reports
  // why there is none.
  OptIdx<KeyAnnotation> declare_mutable_capture(IdentRef name, MutableCaptureKind kind);
  // An assignment expression in a comprehension defines its name in the nearest enclosing
  // scope that is no comprehension.
  void bind_name_in_enclosing_non_comprehension_scope(NameId name, Idx<Key> idx);
  // Binds `idx` as the import of `name` from a builtins module, unless it is bound already.
  void insert_implicit_builtin_binding(Idx<Key> idx, ModuleName module, NameId name);

  // ---- Reading
  // `kind` 0 and 1 read the value (an uninitialized read is then defined in the flow, so that
  // it is reported once); higher kinds only look.
  NameLookupResult lookup_name(NameId name, uint8_t kind);
  // A read through the visible scopes, else the builtins.
  NameReadInfo look_up_name_for_read(NameId name, uint8_t kind) const;
  std::optional<ModuleName> builtin_module_for_name(NameId name) const;
  // The visible name (or builtin) closest in spelling to `name`, for a did-you-mean hint.
  std::optional<NameId> suggest_similar_name(NameId name);

  // ---- The static pre-scan (definer_static.cpp)
  // Fills the static names of the scope on top of the stack from its body (`free_names` as
  // for `init_current_static`).
  void init_static_scope(std::span<const py::Stmt> body, bool free_names);
  // Fills `scope`'s static names from `body`; `top_level`: the module's own scope (implicit
  // globals, builtins it shadows); `has_enclosing`: `global` and `nonlocal` declarations look
  // for what they capture in the scopes below; `scope_on_stack`: `scope` is the top of the
  // stack rather than one about to be pushed; `free_names`: also the names the body reads
  // without defining (`Scope::free_names`; only a function body seeds its flow from them, so
  // other scopes skip collecting them); `summary`: the body's summary made already (with the
  // implicit globals of a top level), read instead of walking the body.
  void init_current_static(Scope &scope, std::span<const py::Stmt> body, bool top_level,
                           bool has_enclosing, bool scope_on_stack = false, bool free_names = true,
                           const Definitions *summary = nullptr);

  // ---- The unreachable-branch state
  // The range of the branch being walked that some platform never runs, if any.
  std::optional<TextRange> unreachable_branch() const { return unreachable_branch_; }
  void set_unreachable_branch(std::optional<TextRange> range) { unreachable_branch_ = range; }

private:
  std::string_view text(NameId id) const { return keys_.table().names().text(id); }
  // The redefinition checks of `bind_name`; `key_range` is where the new definition stands.
  void check_redefinition(NameId name, TextRange key_range, OptIdx<Key> prev,
                          const Binding *new_binding);

  ScopeStack &scopes_;
  KeyTables &keys_;
  error::ErrorCollector &errors_;
  const BindingsOptions &options_;
  const LookupExport &lookup_;
  LookupAnswers &answers_;
  FunctionGlobals &function_globals_;
  DefinitionRecords records_;
  DefinerModule module_;
  std::optional<TextRange> unreachable_branch_;
};

} // namespace torvane::binding
