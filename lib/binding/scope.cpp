/*
 * Implements the scope tables of the binder: the static names of a scope, the state of its flow,
 * and the tree used to look up definitions by position. `Static::upsert` folds repeated
 * definitions of a name into one `StaticInfo`, whose style decides the key that `as_key` builds.
 * `ScopeTreeNode` later walks nested scopes around a position and turns both flow entries and
 * static names into key indices. Scopes can be reused through `reset`, while `tree_copy` takes
 * just the parts that the tree walk reads.
 */
#include "lib/binding/scope.h"

#include "python_model/ast.h"
#include "python_parser/ast_ops.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane::binding {

// The key follows the current style, so a later `upsert` can change it: a name defined once gives
// a definition key, and after a second ordinary definition an anywhere key. A key taken before all
// definitions are in may therefore differ from the final one.
Key StaticInfo::as_key(NameId name) const {
  switch (style.kind) {
  case StaticStyle::Kind::Anywhere:
    return Key::anywhere(name, range);
  case StaticStyle::Kind::MutableCapture:
    return Key::mutable_capture(range);
  case StaticStyle::Kind::SingleDef:
  case StaticStyle::Kind::TypeParameter:
    return Key::definition(range);
  case StaticStyle::Kind::ImplicitGlobal:
    return Key::implicit_global(name);
  case StaticStyle::Kind::Delete:
    return Key::range_key(KeyKind::Delete, range);
  case StaticStyle::Kind::Import:
  case StaticStyle::Kind::ImplicitBuiltin:
    return Key::import(name, range);
  case StaticStyle::Kind::PossibleLegacyTParam:
    return Key::range_key(KeyKind::PossibleLegacyTParam, range);
  }
  TORVANE_UNREACHABLE("bad static style");
}

OptIdx<KeyAnnotation> StaticInfo::annotation() const {
  const StaticInfo *info = this;
  // Captures chain at most as deep as the scope stack.
  while (info->style.kind == StaticStyle::Kind::MutableCapture) {
    const MutableCapture *c = info->style.capture;
    // A capture that was not resolved has no annotation to offer.
    if (c == nullptr || c->captured == nullptr) return {};
    info = c->captured;
  }
  // Other styles, such as imports and type parameters, report no annotation.
  if (info->style.kind == StaticStyle::Kind::Anywhere ||
      info->style.kind == StaticStyle::Kind::SingleDef) {
    return info->style.annotation;
  }
  return {};
}

// Merges by name. The first call stores its arguments as they are; later calls keep the first
// `range` unless the style is one that takes over below. For `x: int = 1` followed by `x = 2`, the
// entry becomes anywhere-styled, with the first range, the annotation from the first statement and
// the last range from the second.
void Static::upsert(NameId name, TextRange range, StaticStyle style, TextRange last_range,
                    bool flag) {
  if (name.empty()) return;
  Hashed<NameId> key(name);
  StaticInfo *e = map_.get_mut_hashed(key);
  if (e == nullptr) {
    map_.insert_hashed_unique_unchecked(std::move(key), StaticInfo{style, range, last_range, flag});
    return;
  }
  // Definitions may arrive out of source order, so the last range moves forward only.
  if (e->last_range.start < last_range.start) e->last_range = last_range;
  // Stays true only while every definition of the name passes true; one assignment target through
  // `expr_lvalue` clears it.
  e->definition_flag = e->definition_flag && flag;
  // These two styles replace whatever was there, range included, because their keys are built from
  // the range.
  if (style.kind == StaticStyle::Kind::PossibleLegacyTParam ||
      style.kind == StaticStyle::Kind::MutableCapture) {
    e->style = style;
    e->range = range;
    return;
  }
  // A `del` does not turn an existing entry into a delete entry; it has just updated the last
  // range and the flag.
  if (style.kind == StaticStyle::Kind::Delete) return;
  // The existing annotation wins, including one reached through a capture. Otherwise a temporary
  // entry lets `annotation` apply the same rules to the new style.
  OptIdx<KeyAnnotation> ann = e->annotation();
  if (!ann) {
    StaticInfo probe{style, range, range, false};
    ann = probe.annotation();
  }
  e->style = StaticStyle::anywhere(ann);
}

void Static::expr_lvalue(const py::Expr &target, NameTable &names) {
  // One target can bind several names: `a, b = ...` makes an entry for each, with that name's own
  // range.
  Ast::expr_lvalue(target, [&](const py::ExprName &n) {
    upsert(names.intern(n.id), n.range, StaticStyle::single_def({}), n.range, false);
  });
}

bool operator==(const FlowStyle &x, const FlowStyle &y) {
  using K = FlowStyle::Kind;
  if (x.kind != y.kind) return false;
  switch (x.kind) {
  case K::Other:
  case K::PossiblyUninitialized:
  case K::Uninitialized:
  case K::LoopRecursion:
    return true;
  case K::ClassField: {
    ExprRef a = x.class_field_value();
    ExprRef b = y.class_field_value();
    // Covers the same expression and also two absent ones; after this, two distinct expressions
    // are compared by content.
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return *a == *b;
  }
  case K::MergeableImport:
  case K::ImportAs:
    return x.module() == y.module();
  case K::ImportFrom:
    return x.module() == y.module() && x.a == y.a;
  case K::FunctionDef:
    return x.a == y.a && x.flag1 == y.flag1 && x.flag2 == y.flag2;
  case K::ClassDef:
    return x.a == y.a && x.flag1 == y.flag1;
  case K::MaybeInitialized:
    return x.ids() == y.ids();
  }
  return false;
}

void Flow::note_definitions_changed() {
  // The counter belongs to the thread, so stamps can be compared only between flows of one thread.
  // It is incremented before use, which leaves 0 for a flow that was cleared.
  thread_local uint64_t next_stamp = 0;
  definitions_stamp = ++next_stamp;
}

void Flow::define_value(NameId name, Idx<Key> idx, FlowStyle style, bool in_loop) {
  // The name is hashed once for both the probe and a possible insertion. The probe must come
  // first, because the key is moved away in the next call.
  Hashed<NameId> key(name);
  FlowInfo *entry = info.get_mut_hashed(key);
  define_probed(entry, std::move(key), idx, style, in_loop);
}

// Null for scopes that are neither function nor method, so callers must test it. The table is
// reached through the scope's pointer, which is why a const method can hand out mutable access.
SmallMap<NameId, ParameterUsage> *ScopeKind::parameters() const {
  if (kind == Kind::Function) return &function->parameters;
  if (kind == Kind::Method) return &method->parameters;
  return nullptr;
}

YieldsAndReturns *ScopeKind::yields_and_returns() const {
  if (kind == Kind::Function) return &function->yields_and_returns;
  if (kind == Kind::Method) return &method->yields_and_returns;
  return nullptr;
}

bool ScopeKind::is_async() const {
  if (kind == Kind::Function) return function->is_async;
  if (kind == Kind::Method) return method->is_async;
  return false;
}

std::string ScopeKind::debug() const {
  switch (kind) {
  case Kind::Annotation:
    // `fmt` prints a doubled brace as a single one.
    return fmt::format("Annotation {{ class_scope: {} }}", class_scope);
  case Kind::Class:
    return "Class(ScopeClass { .. })";
  case Kind::Comprehension:
    return fmt::format("Comprehension {{ is_generator: {} }}", is_generator);
  case Kind::Function:
    return "Function(ScopeFunction { .. })";
  case Kind::Method:
    return "Method(ScopeMethod { .. })";
  case Kind::Module:
    return "Module";
  case Kind::TypeAlias:
    return "TypeAlias";
  }
  TORVANE_UNREACHABLE("bad scope kind");
}

Scope Scope::make(ScopeKind kind, TextRange range, uint8_t flow_barrier) {
  Scope s;
  s.kind = std::move(kind);
  s.range = range;
  s.flow_barrier = flow_barrier;
  return s;
}

void Flow::clear() {
  info.clear();
  excluded_none_pairs.clear();
  initialization.clear();
  last_function_def.reset();
  termination_key = {};
  has_terminated = false;
  terminated_by_raise = false;
  is_unreachable = false;
  definitions_stamp = 0;
}

// Returns a used scope to a fresh state so that it can serve again. Every field needs its line
// here: one left out would carry names or depths from the previous scope into the next.
void Scope::reset(ScopeKind new_kind, TextRange new_range, uint8_t new_flow_barrier) {
  stat.clear();
  flow.clear();
  kind = std::move(new_kind);
  loops.clear();
  loop_placeholders.clear();
  loop_serial = 0;
  forks.clear();
  imports.clear();
  variables.clear();
  with_bodies.clear();
  try_fallbacks.clear();
  try_body_flows.clear();
  import_errors_handled = 0;
  import_fallback_names.clear();
  free_names.clear();
  builtin_shadows.clear();
  final_names.clear();
  final_string_values.clear();
  deleted.clear();
  range = new_range;
  finally_depth = 0;
  none_pair_floor = 0;
  future_annotations = false;
  flow_barrier = new_flow_barrier;
  module_global_reads.clear();
}

// Copies exactly what `visit_available_definitions` reads; the kind, loops, forks and the rest
// keep their defaults. If that walk starts to read another field, it must be copied here as well.
Scope Scope::tree_copy() const {
  Scope out;
  out.stat = stat;
  out.flow.info = flow.info;
  out.range = range;
  out.flow_barrier = flow_barrier;
  return out;
}

// Gathers the visited indices in a set, so a definition reached by both flow and static lookup, or
// from several scopes, appears once.
SmallSet<Idx<Key>> ScopeTreeNode::collect_available_definitions(const Index<Key> &keys,
                                                                TextSize position) const {
  SmallSet<Idx<Key>> out;
  visit_available_definitions(keys, position, [&](Idx<Key> idx) { out.insert(idx); });
  return out;
}

uint8_t
ScopeTreeNode::visit_available_definitions(const Index<Key> &keys, TextSize position,
                                           const std::function<void(Idx<Key>)> &visitor) const {
  // Both ends of the range count as inside, so a cursor placed right after the last character
  // still sees the scope.
  if (!scope.range.contains_inclusive(position)) return 0;
  uint8_t b = 0;
  // Children go first, because their barrier decides whether this scope's flow may be seen.
  for (const ScopeTreeNode &child : children) {
    b = std::max(b, child.visit_available_definitions(keys, position, visitor));
  }
  // A barrier of 2 from an inner scope hides this scope's flow, and since the result is passed up,
  // the flow of all outer scopes too. Barriers of 0 and 1 leave it visible.
  if (b > 1) {
    b = 2;
  } else {
    for (const auto &[name, info] : scope.flow.info) {
      if (info.value) visitor(*info.value);
    }
  }
  // Static names are reported whatever the barrier. A name whose key is not in the index is
  // skipped.
  for (const auto &[name, info] : scope.stat.map()) {
    if (auto idx = keys.key_to_idx(info.as_key(name))) visitor(*idx);
  }
  // The scope's own barrier joins the result after its flow was handled, so it affects the
  // enclosing scopes and not itself.
  return std::max(b, scope.flow_barrier);
}

} // namespace torvane::binding
