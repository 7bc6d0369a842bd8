// `ScopeStack`: the open scopes of one module walk, innermost last, with the flow state of
// their names, the usage tables of imports, variables and parameters, and the forks and try
// bodies opened in each scope. The builder owns one and asks it about names; the merges that
// close forks and loops make bindings, so they are the builder's (flow_merge.cpp) and work on
// the scopes through `current()` and `at()`.
//
// The module scope is at the bottom from the start of the walk to its end and is never popped
// by `pop`; `take_module` hands it over when the walk is done. With `keep_scope_tree`, every
// popped scope is kept (a copy) as a child of the scope below it, for the editor's scope tree.

#pragma once

#include "lib/binding/scope.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace torvane::binding {

class ScopeStack {
public:
  explicit ScopeStack(bool keep_scope_tree) : keep_scope_tree_(keep_scope_tree) {
    // Deep nesting is rare: growth of the stack moves every open scope.
    nodes_.reserve(8);
  }

  // ---- The stack
  Scope &current() { return nodes_[depth_ - 1].scope; }
  const Scope &current() const { return nodes_[depth_ - 1].scope; }
  size_t depth() const { return depth_; }
  Scope &at(size_t i) { return nodes_[i].scope; }
  const Scope &at(size_t i) const { return nodes_[i].scope; }
  Scope &module() { return nodes_.front().scope; }
  const Scope &module() const { return nodes_.front().scope; }
  const ScopeTreeNode &module_node() const { return nodes_.front(); }
  bool keeps_scope_tree() const { return keep_scope_tree_; }
  void push(Scope scope);
  // Opens a new empty scope (`Scope::make`) in its node, without moving one in.
  void push_new(ScopeKind kind, TextRange range, uint8_t flow_barrier);
  Scope pop();
  // `pop` for a caller that does not read the scope: it is destroyed where it stands.
  void drop();
  // The module scope, with the tree of what was popped above it when that is kept; the stack
  // is empty afterwards.
  ScopeTreeNode take_module();

  // While set, reads see no class scope; returns the previous setting.
  bool set_skip_class_scopes(bool skip) { return std::exchange(skip_class_scopes_, skip); }
  bool skips_class_scopes() const { return skip_class_scopes_; }
  // Visits the scopes a read may see, innermost first: f(scope index, number); stops when f
  // returns false.
  template <class F> void for_visible_scopes(F &&f) const;

  // ---- Static names
  void add_to_current_static(IdentRef name, StaticStyle style);
  std::optional<TextRange> get_global_declaration(NameId name) const;
  bool is_bound_parameter(NameId name) const;
  bool name_shadows_enclosing_annotation_scope(NameId name) const;

  // ---- Flow state of names
  // Defines `name` in the current flow; when the scope knows the name statically: whether it
  // is defined anywhere, its static range and annotation.
  std::optional<std::tuple<bool, TextRange, OptIdx<KeyAnnotation>>>
  define_in_current_flow(NameId name, Idx<Key> idx, FlowStyle style);
  void narrow_in_current_flow(NameId name, Idx<Key> idx);
  std::optional<FlowStyle> current_flow_style(NameId name) const;
  OptIdx<Key> current_flow_idx(NameId name) const;
  std::optional<FlowStyle> flow_style_for_name(NameId name) const;
  std::optional<std::pair<OptIdx<Key>, FlowStyle>> binding_idx_for_name(NameId name) const;
  // A read through the visible scopes; of kind NotFound when no scope knows the name (the
  // builtins are the caller's to ask). `is_stub`: a class-body name read before its
  // definition is seen. Returned whole rather than optional: every read passes the record up
  // two layers, and each optional around it would be one more copy.
  NameReadInfo look_up_name_for_read(NameId name, uint8_t kind, bool is_stub) const;
  static void propagate_new_flow_entries(const FlowNames &from, FlowNames &into);
  void propagate_new_flow_entries_to_fork_base();

  // ---- Usage of imports, variables and parameters
  void register_import_internal(IdentRef name, bool allow_unused);
  OptIdx<Key> existing_module_import_at(NameId name) const;
  std::vector<std::pair<NameId, Idx<Key>>> module_aliases_at(ModuleName module) const;
  void mark_import_used(NameId name);
  // A read of `name`: the import, parameter and variable it uses marked in one walk down the
  // stack. Inline: a name is read again and again between the openings of scopes and loops
  // (a receiver, a module alias), and such a read would set again only what its last read
  // set; only the others walk.
  void mark_read(NameId name, OptIdx<Key> idx) {
    if (name.value >= last_marks_.size()) last_marks_.resize(name.value + 1);
    LastMark &last = last_marks_[name.value];
    if (last.epoch == mark_epoch_ && last.idx == idx) return;
    last = LastMark{mark_epoch_, idx};
    mark_read_walk(name, idx);
  }
  // A loop of the current scope opened or closed (its placeholders and the loops a read
  // marks changed).
  void note_loops_changed() { ++mark_epoch_; }
  void register_variable(IdentRef name);
  // Files a parameter of the current scope, if it is a function's.
  void register_parameter(IdentRef name, bool may_be_unused);
  void mark_as_deleted(NameId name);
  std::vector<UnusedImport> collect_unused_imports() const;
  static std::vector<std::pair<TextRange, NameId>>
  collect_unused_parameters(const SmallMap<NameId, ParameterUsage> &parameters);

  // ---- Forks and try bodies of the current scope (the merges that close forks make
  // bindings, so the builder does them)
  // A journaled fork keeps no copy of the flow: its branches write to the live flow, which
  // logs what they change and is restored between them (`FlowNames`), so a branch costs what
  // it changes. A plain fork copies the flow into each branch.
  void start_fork(TextRange range, bool journaled = false);
  void start_branch();
  void finish_branch();
  // Leaves the started branch unbound: nothing it did reaches the merge.
  void abandon_branch();
  // The entry the innermost fork's base holds for `name` (no branch started), or null.
  const FlowInfo *fork_base_entry(NameId name);
  // Turns the innermost fork into a plain one if its journal broke (see `FlowNames`): its
  // base is the one rebuilt from the log and its finished branches become whole flows.
  void settle_broken_fork() {
    if (current().forks.back().journal) [[unlikely]]
      settle_journal();
  }
  // The whole flow of a journaled fork's finished branch over `base`.
  static Flow expand_branch(const BranchDelta &d, const FlowNames &base);
  void exclude_none_pair_in_fork_base(ExcludedNonePair pair, TextSize position);
  // Keeps the current flow for the handlers of the innermost active `try` body of the scope.
  void note_try_body_flow();
  void enter_try_body(SmallSet<NameId> names);
  void exit_try_body();
  bool has_try_fallback(NameId name) const;
  // An import that may fail without harm: its name gets a fallback in the handlers, or the
  // handlers catch the failed import.
  bool import_is_optional(NameId name) const;
  bool loop_protects_from_finally_exit() const;

private:
  void settle_journal();
  // Which open scopes' usage tables hold a name, by name id: per kind of table, one bit per
  // scope (bit d for the scope at depth d), so a read marks the innermost table of each kind
  // that holds the name at once, without probing the tables of every scope down the stack.
  // Exact: a filing sets the scope's bit and leaving the stack clears the bits of what the
  // scope filed. Scopes deeper than `kTrackedDepth` have no bits: while one is open, reads
  // walk the stack and probe.
  struct UsageDepths {
    uint32_t imports = 0;
    uint32_t parameters = 0;
    uint32_t variables = 0;
  };
  static constexpr size_t kTrackedDepth = 32;
  UsageDepths &usage_depths_mut(NameId name) {
    // Ids arrive about in order: the array doubles rather than growing by one at each.
    if (name.value >= usage_depths_.size())
      usage_depths_.resize(std::max<size_t>(name.value + 1, 2 * usage_depths_.size()));
    return usage_depths_[name.value];
  }
  UsageDepths usage_depths(NameId name) const {
    return name.value < usage_depths_.size() ? usage_depths_[name.value] : UsageDepths{};
  }
  // The bit of the current scope (none past the tracked depth).
  uint32_t current_depth_bit() const {
    size_t d = depth_ - 1;
    return d < kTrackedDepth ? uint32_t{1} << d : 0;
  }
  static bool has_usage(const Scope &s) {
    const auto *params = s.kind.parameters();
    return !s.imports.is_empty() || !s.variables.is_empty() ||
           (params != nullptr && !params->is_empty());
  }
  // A scope enters the stack at its top: the names its tables hold get its bit.
  void note_tables_entered(const Scope &s) {
    if (has_usage(s)) note_tables_entered_slow(s);
  }
  void note_tables_entered_slow(const Scope &s);
  // The top scope leaves the stack: its bit goes from the names its tables hold.
  void note_tables_left(const Scope &s) {
    if (has_usage(s)) note_tables_left_slow(s);
  }
  void note_tables_left_slow(const Scope &s);
  // `mark_read_walk` on a stack deeper than the tracked depth: every table is probed.
  void mark_read_walk_deep(NameId name, OptIdx<Key> idx);
  // Every open loop of `s` that the read's placeholder `idx` belongs to sees the read of `name`.
  static void tell_loops(Scope &s, NameId name, OptIdx<Key> idx);

  // The last mark of a name: while no scope or loop opened or closed since (`mark_epoch_`)
  // and no table filed the name again, a read of it with the same index marks nothing new.
  struct LastMark {
    uint32_t epoch = 0;
    OptIdx<Key> idx;
  };
  void mark_read_walk(NameId name, OptIdx<Key> idx);
  void forget_mark(NameId name) {
    if (name.value < last_marks_.size()) last_marks_[name.value].epoch = 0;
  }

  // The open scopes are the first `depth_` nodes; the ones after them were popped and wait
  // to be reused.
  std::vector<ScopeTreeNode> nodes_;
  size_t depth_ = 0;
  std::vector<UsageDepths> usage_depths_;
  std::vector<LastMark> last_marks_;
  // Starts above the epoch of a name never marked.
  uint32_t mark_epoch_ = 1;
  bool keep_scope_tree_ = false;
  bool skip_class_scopes_ = false;
};

template <class F> void ScopeStack::for_visible_scopes(F &&f) const {
  ScopeKind::Kind current_kind = nodes_[depth_ - 1].scope.kind.kind;
  bool annotation_like =
      current_kind == ScopeKind::Kind::Annotation || current_kind == ScopeKind::Kind::TypeAlias;
  size_t number = 0;
  for (size_t i = depth_; i-- > 0; ++number) {
    const Scope &s = nodes_[i].scope;
    if (s.kind.is(ScopeKind::Kind::Class)) {
      bool visible = !skip_class_scopes_ && (number == 0 || (annotation_like && number == 1));
      if (!visible) continue;
    }
    if (!f(i, number)) return;
  }
}

} // namespace torvane::binding
