// The scope stack: pushing and popping scopes, their static names, the flow state of names
// (definitions, narrows and reads through the stack) and the usage tables of imports,
// variables and parameters.

#include "lib/binding/scope_stack.h"

#include "util/check.h"

#include <algorithm>
#include <bit>

namespace torvane::binding {

// ---- The stack

// A scope is a large record: it is moved once each way, into its node and out of it.
void ScopeStack::push(Scope scope) {
  // Both pushes, pop and drop step this counter, so a note taken under one arrangement of the
  // stack can be told from one taken under another.
  ++mark_epoch_;
  // The nodes from index depth_ upward belong to scopes already popped and are reused. A new node
  // is added only when the stack is deeper than it has been so far.
  if (depth_ == nodes_.size()) nodes_.emplace_back();
  ScopeTreeNode &node = nodes_[depth_++];
  node.scope = std::move(scope);
  node.children.clear();
  // A scope pushed ready-made may already hold imports, parameters or variables. Their depth bits
  // are set now, after depth_ has grown, so that they stand for this scope.
  note_tables_entered(node.scope);
}

// PERFORMANCE: a scope is some thirty tables, nearly all empty: a popped scope's node is
// reset for the next one rather than destroyed and built again, and keeps the storage its
// tables had.
void ScopeStack::push_new(ScopeKind kind, TextRange range, uint8_t flow_barrier) {
  ++mark_epoch_;
  if (depth_ == nodes_.size()) {
    Scope &s = nodes_.emplace_back().scope;
    s.kind = std::move(kind);
    s.range = range;
    s.flow_barrier = flow_barrier;
  } else {
    // The reused node still holds the previous scope's contents, or a moved-from shell after pop.
    // The reset must come before anything reads it.
    nodes_[depth_].scope.reset(std::move(kind), range, flow_barrier);
    nodes_[depth_].children.clear();
  }
  ++depth_;
  note_tables_entered(nodes_[depth_ - 1].scope);
}

// Takes the innermost scope off the stack and gives it to the caller. With the scope tree kept, a
// copy is hung under the parent together with the scope's own children, so the tree grows from the
// leaves up.
Scope ScopeStack::pop() {
  TORVANE_CHECK(depth_ > 1, "the module scope is never popped");
  ++mark_epoch_;
  // The depth bits must be cleared while the tables are still in the node and depth_ still counts
  // it: after the move there would be no names left to clear.
  note_tables_left(nodes_[depth_ - 1].scope);
  Scope out = std::move(nodes_[depth_ - 1].scope);
  std::vector<ScopeTreeNode> children = std::move(nodes_[depth_ - 1].children);
  --depth_;
  if (keep_scope_tree_)
    nodes_[depth_ - 1].children.push_back(ScopeTreeNode{out.tree_copy(), std::move(children)});
  return out;
}

// Closes the innermost scope without returning it. A kept scope tree still needs its copy, so that
// case goes through pop; otherwise the contents stay in place for reuse.
void ScopeStack::drop() {
  if (keep_scope_tree_) {
    (void)pop();
    return;
  }
  TORVANE_CHECK(depth_ > 1, "the module scope is never popped");
  ++mark_epoch_;
  note_tables_left(nodes_[depth_ - 1].scope);
  // The node stays for the next push: `push_new` resets it.
  --depth_;
}

// Ends the life of the stack by moving the module's node out. No other method that reads a current
// scope may be called afterwards, as no node is left.
ScopeTreeNode ScopeStack::take_module() {
  TORVANE_CHECK(depth_ == 1, "the module scope is the only scope after the walk");
  ScopeTreeNode node = std::move(nodes_.front());
  nodes_.clear();
  depth_ = 0;
  return node;
}

// ---- Static names

void ScopeStack::add_to_current_static(IdentRef name, StaticStyle style) {
  current().stat.upsert(name.name, name.range, style, name.range, false);
}

// Gives the range of a global statement in the current scope alone. A nonlocal declaration is also
// a mutable capture but gives nothing here.
std::optional<TextRange> ScopeStack::get_global_declaration(NameId name) const {
  const StaticInfo *e = current().stat.get(name);
  if (e == nullptr || e->style.kind != StaticStyle::Kind::MutableCapture) return std::nullopt;
  if (e->style.capture->kind != MutableCaptureKind::Global) return std::nullopt;
  return e->range;
}

// The innermost function or method decides alone. Inside a comprehension the parameters of the
// function around it still count, but those of a function further out don't.
bool ScopeStack::is_bound_parameter(NameId name) const {
  for (size_t i = depth_; i-- > 0;) {
    const Scope &s = nodes_[i].scope;
    switch (s.kind.kind) {
    case ScopeKind::Kind::Function:
    case ScopeKind::Kind::Method:
      return s.kind.parameters()->contains_key(name);
    case ScopeKind::Kind::Class:
    case ScopeKind::Kind::Module:
      return false;
    case ScopeKind::Kind::Annotation:
    case ScopeKind::Kind::Comprehension:
    case ScopeKind::Kind::TypeAlias:
      continue;
    }
  }
  return false;
}

// The current scope is left out on purpose: with a depth of 3, the walk looks at indexes 1 and 0.
// At least one scope must be open, since the start value would wrap around at a depth of 0.
bool ScopeStack::name_shadows_enclosing_annotation_scope(NameId name) const {
  for (size_t i = depth_ - 1; i-- > 0;) {
    const Scope &s = nodes_[i].scope;
    if (s.kind.is(ScopeKind::Kind::Annotation) && s.stat.contains(name)) return true;
  }
  return false;
}

// ---- Flow state

std::optional<std::tuple<bool, TextRange, OptIdx<KeyAnnotation>>>
ScopeStack::define_in_current_flow(NameId name, Idx<Key> idx, FlowStyle style) {
  // The flow is updated before the static lookup, so the definition is recorded even when the name
  // has no static entry and the result is empty.
  Scope &s = current();
  s.flow.define_value(name, idx, style, !s.loops.empty());
  const StaticInfo *info = s.stat.get(name);
  if (info == nullptr) return std::nullopt;
  return std::make_tuple(info->style.kind == StaticStyle::Kind::Anywhere, info->range,
                         info->annotation());
}

// Lays a narrow over the name's value without touching the value itself. The depth counter stops
// at its maximum instead of wrapping to zero.
void ScopeStack::narrow_in_current_flow(NameId name, Idx<Key> idx) {
  Scope &s = current();
  bool in_loop = !s.loops.empty();
  Hashed<NameId> key(name);
  if (FlowInfo *e = s.flow.info.get_mut_hashed(key)) {
    e->narrow = idx;
    if (e->narrow_depth != UINT32_MAX) ++e->narrow_depth;
    // Inside a loop the default must go on naming what held before the loop, so a narrow made in
    // the body leaves it alone.
    if (!in_loop) e->loop_default = idx;
    return;
  }
  // A name narrowed here but defined elsewhere gets an entry with no value. The lookups that test
  // value rely on this to tell a narrow from a definition. The unchecked insert is allowed because
  // the lookup above found no such key.
  s.flow.info.insert_hashed_unique_unchecked(std::move(key),
                                             FlowInfo{FlowStyle(), {}, idx, 1, idx});
}

std::optional<FlowStyle> ScopeStack::current_flow_style(NameId name) const {
  const FlowInfo *e = current().flow.info.get(name);
  if (e == nullptr || !e->value) return std::nullopt;
  return e->style;
}

OptIdx<Key> ScopeStack::current_flow_idx(NameId name) const {
  const FlowInfo *e = current().flow.info.get(name);
  if (e == nullptr) return {};
  return e->value;
}

// Searches the visible scopes and steps over entries that hold just a narrow, so the style comes
// from the nearest real definition.
std::optional<FlowStyle> ScopeStack::flow_style_for_name(NameId name) const {
  std::optional<FlowStyle> result;
  for_visible_scopes([&](size_t i, size_t) {
    const FlowInfo *e = nodes_[i].scope.flow.info.get(name);
    if (e != nullptr && e->value) {
      result = e->style;
      return false;
    }
    return true;
  });
  return result;
}

// Differs from flow_style_for_name in two ways: it walks every open scope, and the first entry
// found ends the search, giving nothing if that entry is a mere narrow.
std::optional<std::pair<OptIdx<Key>, FlowStyle>>
ScopeStack::binding_idx_for_name(NameId name) const {
  for (size_t i = depth_; i-- > 0;) {
    const FlowInfo *e = nodes_[i].scope.flow.info.get(name);
    if (e == nullptr) continue;
    if (!e->value) return std::nullopt;
    return std::make_pair(e->value, e->style);
  }
  return std::nullopt;
}

namespace {

InitializedInFlow flow_initialized(const FlowInfo &e, uint8_t barrier) {
  // With a barrier of 1, the state at this point says nothing certain about when the read runs, so
  // the name is taken as set. The same goes for an entry that holds just a narrow and has no
  // definition to judge.
  if (barrier == 1 || !e.value) return InitializedInFlow::yes();
  switch (e.style.kind) {
  case FlowStyle::Kind::PossiblyUninitialized:
    return InitializedInFlow::conditionally();
  case FlowStyle::Kind::MaybeInitialized:
    return InitializedInFlow::deferred(e.style.ids());
  case FlowStyle::Kind::Uninitialized:
    return InitializedInFlow::no();
  case FlowStyle::Kind::ClassField:
    // A class field without a value expression is a bare declaration such as "x: int", which binds
    // nothing.
    return e.style.p == nullptr ? InitializedInFlow::no() : InitializedInFlow::yes();
  case FlowStyle::Kind::Other:
  case FlowStyle::Kind::MergeableImport:
  case FlowStyle::Kind::ImportFrom:
  case FlowStyle::Kind::ImportAs:
  case FlowStyle::Kind::FunctionDef:
  case FlowStyle::Kind::ClassDef:
  case FlowStyle::Kind::LoopRecursion:
    return InitializedInFlow::yes();
  }
  return InitializedInFlow::yes();
}

NameReadInfo flow_result(const FlowInfo &e, InitializedInFlow initialized) {
  NameReadInfo r;
  r.kind = NameReadInfo::Kind::Flow;
  r.initialized = initialized;
  r.idx = e.idx();
  r.value_idx = e.value;
  return r;
}

} // namespace

// Walks outward through the visible scopes until one answers. The barrier is the highest one among
// the scopes already left. At 0 or 1 the flow may answer, and above 1 only the static entry may.
// For example, a read in a function of a module name leaves the function's barrier of 2, so the
// module answers with its static entry and counts the name as set.
NameReadInfo ScopeStack::look_up_name_for_read(NameId name, uint8_t kind, bool is_stub) const {
  uint8_t barrier = 0;
  bool class_annotation_seen = false;
  NameReadInfo result;
  bool current_is_annotation = current().kind.is(ScopeKind::Kind::Annotation);
  for_visible_scopes([&](size_t i, size_t) {
    const Scope &s = nodes_[i].scope;
    uint8_t scope_barrier = s.flow_barrier;
    bool scope_class_annotation = s.kind.is(ScopeKind::Kind::Annotation) && s.kind.class_scope;
    auto advance = [&]() {
      // A scope's own barrier is applied only on leaving it, so a read in the scope itself still
      // sees the live flow.
      barrier = std::max(barrier, scope_barrier);
      class_annotation_seen = class_annotation_seen || scope_class_annotation;
      return true;
    };
    if (s.kind.is(ScopeKind::Kind::Class)) {
      const FlowInfo *e = s.flow.info.get(name);
      if (e == nullptr) return advance();
      // Code in a function nested in a class body can't see the class's names, so the class is
      // passed over once a function barrier has been crossed.
      if (barrier > 1) return advance();
      if (kind >= 2 && e->value && e->style.kind == FlowStyle::Kind::FunctionDef &&
          e->style.flag2) {
        return advance();
      }
      InitializedInFlow init = flow_initialized(*e, barrier);
      if (init.kind == InitializedInFlow::Kind::No) {
        // In a stub a bare declaration is as good as a definition. Elsewhere a class name that is
        // not yet set lets the read go on to the outer scopes, as Python does at run time.
        if (is_stub) {
          result = flow_result(*e, InitializedInFlow::yes());
          return false;
        }
        return advance();
      }
      result = flow_result(*e, init);
      return false;
    }
    const FlowInfo *fl = s.flow.info.get(name);
    // A read the flow answers needs the static entry only in the cases below: most reads
    // skip that probe.
    const bool type_parameter_case = class_annotation_seen && scope_class_annotation && kind >= 2;
    const StaticInfo *st =
        fl == nullptr || barrier > 1 || type_parameter_case ? s.stat.get(name) : nullptr;
    if (type_parameter_case && st != nullptr) {
      if (st->style.kind == StaticStyle::Kind::PossibleLegacyTParam) {
        // A legacy type variable read from an annotation scope is looked up further out instead of
        // being answered by this scope's entry.
        if (current_is_annotation) return advance();
        NameReadInfo r;
        r.kind = NameReadInfo::Kind::AnnotationScopeKey;
        r.key = st->as_key(name);
        result = r;
        return false;
      }
      if (st->style.kind == StaticStyle::Kind::TypeParameter) {
        NameReadInfo r;
        r.kind = NameReadInfo::Kind::AnnotationScopeKey;
        r.key = st->as_key(name);
        result = r;
        return false;
      }
    }
    auto static_result = [&]() {
      NameReadInfo r;
      r.kind = NameReadInfo::Kind::Anywhere;
      r.key = st->as_key(name);
      bool always_set = st->style.kind == StaticStyle::Kind::ImplicitBuiltin ||
                        st->style.kind == StaticStyle::Kind::PossibleLegacyTParam;
      // Without a barrier, a static entry with no flow entry means the definition has not been
      // reached yet, so the name is unset. After a barrier the read may run later and the name
      // counts as set.
      r.initialized =
          (!always_set && barrier == 0) ? InitializedInFlow::no() : InitializedInFlow::yes();
      // Defined further on in a loop that encloses the read: an earlier iteration may have set
      // it.
      if (r.initialized.kind == InitializedInFlow::Kind::No && !s.loops.empty() &&
          s.loops.front().range.contains(st->range.start)) {
        // Testing the outermost open loop suffices, as it contains the inner ones. With a loop
        // over 50 to 120, a definition at 80 makes an earlier read conditional, while one at 130
        // leaves it unset.
        r.initialized = InitializedInFlow::conditionally();
      }
      if (st->style.kind == StaticStyle::Kind::ImplicitBuiltin)
        r.builtin_module = *st->style.builtin;
      r.in_module_scope = s.kind.is(ScopeKind::Kind::Module);
      return r;
    };
    if (fl == nullptr) {
      // A comprehension's static names don't answer until its flow has them, so a read that comes
      // before the binding falls through to the scope outside.
      if (st != nullptr && !s.kind.is(ScopeKind::Kind::Comprehension)) {
        result = static_result();
        return false;
      }
      return advance();
    }
    if (barrier > 1) {
      if (st != nullptr) {
        result = static_result();
        return false;
      }
      return advance();
    }
    result = flow_result(*fl, flow_initialized(*fl, barrier));
    return false;
  });
  return result;
}

// Carries names from one flow into another. New names are added, and an existing entry gives way
// only if it reads as uninitialized and the incoming one doesn't, so a real definition in the
// target is not overwritten.
void ScopeStack::propagate_new_flow_entries(const FlowNames &from, FlowNames &into) {
  for (const auto &[name, entry] : from) {
    FlowInfo *e = into.get_mut(name);
    if (e == nullptr) {
      into.insert(name, entry);
      continue;
    }
    bool into_uninit = e->value && e->style.reads_uninitialized();
    bool from_uninit = entry.value && entry.style.reads_uninitialized();
    if (into_uninit && !from_uninit) *e = entry;
  }
}

void ScopeStack::propagate_new_flow_entries_to_fork_base() {
  Scope &s = current();
  TORVANE_CHECK(!s.forks.empty(),
                "propagate_new_flow_entries_to_fork_base called outside of a fork");
  // This must run before the journal is looked at, because settling may turn a journaled fork into
  // one with full flows and drop the journal.
  settle_broken_fork();
  Fork &fork = s.forks.back();
  if (!fork.journal) {
    propagate_new_flow_entries(s.flow.info, fork.base.info);
    return;
  }
  // The base's names that the branch changed take the branch's entry where the base's reads
  // uninitialized and the branch's does not: the log's first entry of such a position is the
  // base's, and an earlier branch that left the name alone kept the base's old entry.
  FlowJournal &j = *fork.journal;
  const FlowNames &live = s.flow.info;
  SmallSet<uint32_t> seen;
  for (auto &[position, before] : j.log) {
    if (seen.insert(position)) continue;
    const FlowInfo &now = live.value_at_index(position);
    bool into_uninit = before.value && before.style.reads_uninitialized();
    bool from_uninit = now.value && now.style.reads_uninitialized();
    if (!into_uninit || from_uninit) continue;
    for (BranchDelta &d : fork.deltas) {
      // Positions from start_len on did not exist when that branch began, so the branch has no old
      // base entry to preserve for them.
      if (position >= d.start_len) continue;
      auto at = std::lower_bound(d.changed.begin(), d.changed.end(), position,
                                 [](const auto &c, uint32_t p) { return c.first < p; });
      if (at != d.changed.end() && at->first == position) continue;
      // The old base entry is written into the finished branch before the base changes under it.
      // Inserting at the lower bound keeps the list sorted, which the binary search above depends
      // on.
      d.changed.insert(at, std::make_pair(position, before));
    }
    // The logged entry stands for the base's value, so replacing it with the live one makes the
    // branch's definition part of the base.
    before = now;
  }
  s.flow.info.absorb_into_base();
}

// ---- Usage tables

void ScopeStack::register_import_internal(IdentRef name, bool allow_unused) {
  Scope &s = current();
  // Imports are filed for the module scope only, which is why collect_unused_imports looks at the
  // first node alone.
  if (!s.kind.is(ScopeKind::Kind::Module)) return;
  usage_depths_mut(name.name).imports |= current_depth_bit();
  // Every filing of a name is followed by a read that marks the new entry.
  forget_mark(name.name);
  s.imports.insert(name.name, ImportUsage{name.range, false, allow_unused});
}

void ScopeStack::register_parameter(IdentRef name, bool may_be_unused) {
  // Scopes that are not functions or methods have no parameter table, and the call then does
  // nothing.
  auto *params = current().kind.parameters();
  if (params == nullptr) return;
  usage_depths_mut(name.name).parameters |= current_depth_bit();
  forget_mark(name.name);
  params->insert(name.name, ParameterUsage{name.range, false, may_be_unused});
}

void ScopeStack::note_tables_entered_slow(const Scope &s) {
  const uint32_t bit = current_depth_bit();
  // A bit of 0 means the scope lies past the tracked depth. Its names get no bits, and
  // mark_read_walk_deep searches the tables directly instead.
  if (bit == 0) return;
  for (const auto &[name, u] : s.imports) usage_depths_mut(name).imports |= bit;
  if (const auto *params = s.kind.parameters()) {
    for (const auto &[name, u] : *params) usage_depths_mut(name).parameters |= bit;
  }
  for (const auto &[name, u] : s.variables) usage_depths_mut(name).variables |= bit;
}

void ScopeStack::note_tables_left_slow(const Scope &s) {
  const uint32_t bit = current_depth_bit();
  if (bit == 0) return;
  // Every name the tables hold got the bit, so it has its place in the array.
  const uint32_t keep = ~bit;
  for (const auto &[name, u] : s.imports) usage_depths_[name.value].imports &= keep;
  if (const auto *params = s.kind.parameters()) {
    for (const auto &[name, u] : *params) usage_depths_[name.value].parameters &= keep;
  }
  for (const auto &[name, u] : s.variables) usage_depths_[name.value].variables &= keep;
}

OptIdx<Key> ScopeStack::existing_module_import_at(NameId name) const {
  const FlowInfo *e = current().flow.info.get(name);
  if (e == nullptr || !e->value || e->style.kind != FlowStyle::Kind::MergeableImport) return {};
  return e->value;
}

// Lists the names in the current flow that an "import module as name" bound. A name present in the
// flow but without a static entry in this scope is left out.
std::vector<std::pair<NameId, Idx<Key>>> ScopeStack::module_aliases_at(ModuleName module) const {
  std::vector<std::pair<NameId, Idx<Key>>> out;
  const Scope &s = current();
  for (const auto &[name, e] : s.flow.info) {
    if (!e.value || e.style.kind != FlowStyle::Kind::ImportAs) continue;
    if (!(e.style.module() == module)) continue;
    if (!s.stat.contains(name)) continue;
    out.emplace_back(name, *e.value);
  }
  return out;
}

// The three marks run at every read of a name, over every open scope: the name is hashed once.

void ScopeStack::mark_import_used(NameId name) {
  Hashed<NameId> key(name);
  for (size_t i = depth_; i-- > 0;) {
    auto &imports = nodes_[i].scope.imports;
    if (imports.is_empty()) continue;
    if (ImportUsage *u = imports.get_mut_hashed(key)) {
      // Stops at the innermost import of the name, so an outer import that it hides can still be
      // reported as unused.
      u->used = true;
      return;
    }
  }
}

// Marks what a read uses: the innermost import, parameter and variable of the name, found from
// depth bits without searching each scope. The three are marked independently, so one read can
// mark an entry of each sort.
void ScopeStack::mark_read_walk(NameId name, OptIdx<Key> idx) {
  if (depth_ > kTrackedDepth) [[unlikely]] {
    mark_read_walk_deep(name, idx);
    return;
  }
  // The highest set bit is the innermost scope. For bits 10110, countl_zero gives 27 and 31 - 27 =
  // 4, the node at index 4. The argument must not be 0, which is why each use is guarded.
  auto innermost = [](uint32_t bits) { return static_cast<size_t>(31 - std::countl_zero(bits)); };
  const UsageDepths at = usage_depths(name);
  Hashed<NameId> key(name);
  // The innermost import and parameter of the name are its read's.
  if (at.imports != 0) {
    ImportUsage *u = nodes_[innermost(at.imports)].scope.imports.get_mut_hashed(key);
    TORVANE_DCHECK(u != nullptr, "a scope's import bit stands for its entry");
    u->used = true;
  }
  if (at.parameters != 0) {
    ParameterUsage *u =
        nodes_[innermost(at.parameters)].scope.kind.parameters()->get_mut_hashed(key);
    TORVANE_DCHECK(u != nullptr, "a scope's parameter bit stands for its entry");
    u->used = true;
  }
  // So is the innermost variable; every open loop above it that the read's placeholder
  // belongs to sees the read.
  size_t floor = 0;
  if (at.variables != 0) {
    const size_t v = innermost(at.variables);
    VariableUsage *u = nodes_[v].scope.variables.get_mut_hashed(key);
    TORVANE_DCHECK(u != nullptr, "a scope's variable bit stands for its entry");
    u->used = true;
    // Loops in the variable's own scope or further out need no note, since the variable itself is
    // marked. With the variable at index 1 and a depth of 4, the scopes at 3 and 2 are told.
    floor = v + 1;
  }
  if (!idx) return;
  for (size_t i = depth_; i-- > floor;) tell_loops(nodes_[i].scope, name, idx);
}

// Follows the chain of loop placeholders from the read outward and notes the name in each loop
// still open. register_variable consults these notes when the name is assigned later in the loop
// body.
void ScopeStack::tell_loops(Scope &s, NameId name, OptIdx<Key> idx) {
  if (s.loop_placeholders.is_empty()) return;
  for (OptIdx<Key> at = idx; at;) {
    const LoopPlaceholder *link = s.loop_placeholders.get(*at);
    if (link == nullptr) break;
    // The index alone is not enough, because a closed loop's place can be taken by a new one. The
    // serial tells the two apart.
    if (link->loop < s.loops.size() && s.loops[link->loop].serial == link->serial)
      s.loops[link->loop].names.insert(name);
    at = link->outer;
  }
}

// Gives the same marks as the bit-based walk by probing each table from the innermost scope
// outward, with a flag for each sort so that only the first match is marked.
void ScopeStack::mark_read_walk_deep(NameId name, OptIdx<Key> idx) {
  Hashed<NameId> key(name);
  // The scopes past the tracked depth have no bits: every table may hold the name.
  bool import_done = false;
  bool parameter_done = false;
  bool variable_done = false;
  for (size_t i = depth_; i-- > 0;) {
    Scope &s = nodes_[i].scope;
    if (!import_done && !s.imports.is_empty()) {
      if (ImportUsage *u = s.imports.get_mut_hashed(key)) {
        u->used = true;
        import_done = true;
      }
    }
    if (!parameter_done) {
      auto *params = s.kind.parameters();
      if (params != nullptr && !params->is_empty()) {
        if (ParameterUsage *u = params->get_mut_hashed(key)) {
          u->used = true;
          parameter_done = true;
        }
      }
    }
    if (!variable_done) {
      if (VariableUsage *u = s.variables.is_empty() ? nullptr : s.variables.get_mut_hashed(key)) {
        u->used = true;
        variable_done = true;
      } else {
        // Reached only while no variable has been found, which matches the floor in
        // mark_read_walk.
        tell_loops(s, name, idx);
      }
    }
    if (import_done && parameter_done && variable_done) return;
  }
}

void ScopeStack::register_variable(IdentRef name) {
  Scope &s = current();
  if (!(s.kind.is_function_like() || s.kind.is(ScopeKind::Kind::Module))) return;
  // A name declared global or nonlocal is owned by another scope, so assigning it here makes no
  // local variable to report.
  if (const StaticInfo *st = s.stat.get(name.name);
      st != nullptr && st->style.kind == StaticStyle::Kind::MutableCapture) {
    return;
  }
  // A new assignment replaces the old entry, so an earlier use must be carried over or it would be
  // lost. It may come from the previous entry, from a parameter of the same name, or from a read
  // earlier in an open loop.
  bool used = false;
  if (const VariableUsage *v = s.variables.get(name.name); v != nullptr && v->used) used = true;
  if (!used) {
    if (auto *params = s.kind.parameters()) {
      if (const ParameterUsage *p = params->get(name.name); p != nullptr && p->used) used = true;
    }
  }
  if (!used) {
    for (const Loop &loop : s.loops) {
      // In a loop that reads x and then assigns x, the next iteration's read uses this assignment,
      // so it starts out as used.
      if (loop.names.contains(name.name)) {
        used = true;
        break;
      }
    }
  }
  usage_depths_mut(name.name).variables |= current_depth_bit();
  forget_mark(name.name);
  s.variables.insert(name.name, VariableUsage{name.range, used});
}

// The flow entry and its value stay, and only the style changes, so later reads find the name and
// see it as uninitialized rather than as unknown.
void ScopeStack::mark_as_deleted(NameId name) {
  Scope &s = current();
  s.flow.excluded_none_pairs.invalidate(name);
  if (FlowInfo *e = s.flow.info.get_mut(name); e != nullptr && e->value) {
    e->style = FlowStyle::of(FlowStyle::Kind::Uninitialized);
    // Keeps the definitions stamp in step, so note_try_body_flow takes the deletion as a new state
    // worth recording.
    s.flow.note_definitions_changed();
  }
  s.deleted.insert(name);
}

// Reads the module scope, so it must run before take_module empties the stack.
std::vector<UnusedImport> ScopeStack::collect_unused_imports() const {
  std::vector<UnusedImport> out;
  const Scope &s = nodes_.front().scope;
  if (!s.kind.is(ScopeKind::Kind::Module)) return out;
  for (const auto &[name, u] : s.imports) {
    if (!u.used && !u.allow_unused) out.push_back(UnusedImport{u.range, name});
  }
  return out;
}

std::vector<std::pair<TextRange, NameId>>
ScopeStack::collect_unused_parameters(const SmallMap<NameId, ParameterUsage> &parameters) {
  std::vector<std::pair<TextRange, NameId>> out;
  for (const auto &[name, u] : parameters) {
    if (!u.used && !u.allow_unused) out.emplace_back(u.range, name);
  }
  return out;
}

// ---- Forks and try bodies (the merges that close them make bindings: flow_merge.cpp)

void ScopeStack::start_fork(TextRange range, bool journaled) {
  Scope &s = current();
  Fork fork;
  fork.range = range;
  if (journaled) {
    // A journaled fork leaves the names in the live flow and keeps just the other facts as its
    // base. The journal logs each overwritten entry, so the base can be restored without copying
    // the whole table.
    fork.base = s.flow.facts_only();
    fork.journal = std::make_unique<FlowJournal>();
    // The journal lives on the heap, so this raw pointer stays valid when the fork is moved into
    // the list below and when that list grows.
    s.flow.info.attach(fork.journal.get());
  } else {
    // Without a journal the whole flow becomes the base, and the live flow stays empty until
    // start_branch copies the base back.
    fork.base = std::move(s.flow);
    s.flow = Flow();
  }
  s.forks.push_back(std::move(fork));
}

// Rebuilds a finished branch's full flow from its delta. The order matters: cut the base to the
// names the branch started with, overwrite the changed ones, then append the branch's own. With
// start_len 3 and a base since grown to 5, the last two names are cut before the additions go in.
Flow ScopeStack::expand_branch(const BranchDelta &d, const FlowNames &base) {
  Flow out = d.facts.facts_only();
  FlowNames::Map names = base.map();
  FlowNames::truncate_map(names, d.start_len);
  for (const auto &[position, entry] : d.changed) names.value_at_index_mut(position) = entry;
  for (const auto &[name, entry] : d.added) names.insert(name, entry);
  out.info = FlowNames(std::move(names));
  return out;
}

// Turns a journaled fork whose journal can no longer be followed into an ordinary one with a full
// base and full branches. It does nothing while the journal is intact, and it expects an open,
// journaled fork.
void ScopeStack::settle_journal() {
  Scope &s = current();
  Fork &fork = s.forks.back();
  // The live flow is no longer the current one (some step replaced it): rebuild the base.
  if (!fork.journal->broken() && fork.journal->live != &s.flow.info)
    fork.journal->live->break_journals();
  if (!fork.journal->broken()) return;
  fork.base.info = FlowNames(std::move(*fork.journal->materialized));
  std::vector<Flow> branches;
  branches.reserve(fork.deltas.size() + fork.branches.size());
  // The deltas must be expanded before they and the journal are discarded, and against the rebuilt
  // base, since their positions refer to it.
  for (const BranchDelta &d : fork.deltas) branches.push_back(expand_branch(d, fork.base.info));
  for (Flow &f : fork.branches) branches.push_back(std::move(f));
  fork.branches = std::move(branches);
  fork.deltas.clear();
  fork.journal.reset();
}

// Puts the live flow back to the fork's base for the next branch. In a journaled fork the names
// are already the base's, as closing the previous branch undid its changes, so only the other
// facts are copied.
void ScopeStack::start_branch() {
  Scope &s = current();
  TORVANE_CHECK(!s.forks.empty(), "a branch belongs to an active fork");
  settle_broken_fork();
  Fork &fork = s.forks.back();
  fork.branch_started = true;
  if (fork.journal) {
    fork.journal->new_branch();
    s.flow.assign_facts(fork.base.facts_only());
  } else {
    s.flow = fork.base;
  }
  // The key describes how an earlier flow ended and must not be inherited by the new branch.
  s.flow.termination_key = {};
}

// Stores the result of the branch in its fork. A journaled fork saves a delta and rolls the names
// back, and an ordinary one moves the whole flow away.
void ScopeStack::finish_branch() {
  Scope &s = current();
  TORVANE_CHECK(!s.forks.empty(), "a branch belongs to an active fork");
  settle_broken_fork();
  Fork &fork = s.forks.back();
  TORVANE_CHECK(fork.branch_started, "No branch started - did you forget to call `start_branch`?");
  fork.branch_started = false;
  if (!fork.journal) {
    fork.branches.push_back(std::move(s.flow));
    s.flow = Flow();
    return;
  }
  FlowJournal &j = *fork.journal;
  FlowNames &live = s.flow.info;
  BranchDelta d;
  d.start_len = j.branch_start_len;
  std::vector<uint32_t> positions;
  positions.reserve(j.log.size());
  for (const auto &[position, before] : j.log) {
    // Log positions from start_len on belong to names the branch added itself, which are saved
    // separately. With start_len 6 and log positions 4, 1, 4 and 7, the changed list becomes 1 and
    // 4, and position 7 falls under the added names.
    if (position < d.start_len) positions.push_back(position);
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  d.changed.reserve(positions.size());
  // The current values must be read before undo_journal below puts the base's entries back. The
  // positions are sorted for the binary search in propagate_new_flow_entries_to_fork_base.
  for (uint32_t p : positions) d.changed.emplace_back(p, live.value_at_index(p));
  if (live.len() > d.start_len) d.added = FlowNames::Map::with_capacity(live.len() - d.start_len);
  for (size_t i = d.start_len; i < live.len(); ++i)
    d.added.insert(live.key_at(i), live.value_at_index(i));
  d.facts = s.flow.take_facts();
  live.undo_journal();
  fork.deltas.push_back(std::move(d));
}

// Drops the open branch without recording it, so the merge doesn't see it. The journaled names are
// rolled back just as in finish_branch.
void ScopeStack::abandon_branch() {
  Scope &s = current();
  TORVANE_CHECK(!s.forks.empty(), "a branch belongs to an active fork");
  settle_broken_fork();
  Fork &fork = s.forks.back();
  fork.branch_started = false;
  if (!fork.journal) {
    s.flow = Flow();
    return;
  }
  (void)s.flow.take_facts();
  s.flow.info.undo_journal();
}

const FlowInfo *ScopeStack::fork_base_entry(NameId name) {
  Scope &s = current();
  TORVANE_CHECK(!s.forks.empty(), "a fork is open");
  settle_broken_fork();
  Fork &fork = s.forks.back();
  if (!fork.journal) return fork.base.info.get(name);
  // In a journaled fork the live names equal the base's only while no branch is open, so reading
  // in the middle of a branch would give that branch's entry.
  TORVANE_CHECK(!fork.branch_started, "a journaled fork's base is read between branches");
  return s.flow.info.get(name);
}

// The pair goes into the base and not into the live flow, so the flow already running is
// unaffected. Tests that stand before the scope's floor are ignored, and a pair already present is
// not added twice.
void ScopeStack::exclude_none_pair_in_fork_base(ExcludedNonePair pair, TextSize position) {
  Scope &s = current();
  TORVANE_CHECK(!s.forks.empty(), "a false branch test belongs to an active fork");
  if (position < s.none_pair_floor) return;
  ExcludedNonePairs &pairs = s.forks.back().base.excluded_none_pairs;
  if (!pairs.contains(pair)) pairs.push(pair);
}

// Records a copy of the flow at a point where the try body may be left for a handler. Points that
// control can't reach are skipped, and outside a try body nothing happens.
void ScopeStack::note_try_body_flow() {
  Scope &s = current();
  if (s.try_body_flows.empty() || s.flow.has_terminated || s.flow.is_unreachable) return;
  std::vector<Flow> &seen = s.try_body_flows.back();
  // If no definition has changed since the last copy, another one would add nothing, so a long run
  // of plain statements costs a single copy.
  if (!seen.empty() && seen.back().definitions_stamp == s.flow.definitions_stamp) return;
  seen.push_back(s.flow);
  seen.back().termination_key = {};
}

// Opens a try body with the names its handlers provide. The sets form a stack per scope, so each
// call needs a matching exit_try_body in the same scope.
void ScopeStack::enter_try_body(SmallSet<NameId> names) {
  current().try_fallbacks.push_back(std::move(names));
}

void ScopeStack::exit_try_body() {
  TORVANE_CHECK(!current().try_fallbacks.empty(), "exit_try_body must match an active try body");
  current().try_fallbacks.pop_back();
}

// Optional only when every handler gives the name a value: a handler that merely catches
// the failed import and goes on leaves the name unbound, so the missing module still matters.
bool ScopeStack::import_is_optional(NameId name) const { return has_try_fallback(name); }

bool ScopeStack::has_try_fallback(NameId name) const {
  const Scope &s = current();
  if (s.try_fallbacks.empty()) return false;
  // Only the innermost try body is asked; a fallback offered by an outer one doesn't count.
  return s.try_fallbacks.back().contains(name);
}

// True when the innermost loop belongs to the same finally level as the current point, so that
// leaving the loop stays inside the finally block. A loop with depth 1 at a current depth of 1
// protects, while one with depth 0 does not.
bool ScopeStack::loop_protects_from_finally_exit() const {
  const Scope &s = current();
  return !s.loops.empty() && s.loops.back().finally_depth == s.finally_depth;
}

} // namespace torvane::binding
