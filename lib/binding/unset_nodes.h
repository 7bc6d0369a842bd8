// Tracking whether a name is set on the paths that reach a read. `UnsetNodes` is the arena of
// points where a name is unset on at least one incoming path; each records the termination
// keys of the branches that arrived there without setting the name, and the earlier points
// it depends on. Whether the name may really be unset is decided only when solving:
// `some_path_continues` asks, with the solver's test of which keys can complete, whether a
// path through the points reaches the read.

#pragma once

#include "graph/index.h"
#include "lib/binding/arena.h"
#include "lib/binding/binding.h"
#include "lib/binding/key.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane::binding {

struct UnsetNode {
  List<Idx<Key>> keys;
  List<UnsetNodeId> predecessors;
  // Unset on some incoming path whatever the keys say (a loop's back edge that deleted the
  // name). Set once the loop body is bound, before anything solves.
  bool unconditional = false;
};

class UnsetNodes {
public:
  explicit UnsetNodes(BindingArena *arena) : arena_(arena) {}

  UnsetNodeId push(std::span<const Idx<Key>> keys, std::span<const UnsetNodeId> predecessors);
  const UnsetNode &get(UnsetNodeId id) const { return nodes_[id.value]; }
  // Decides a node made before its incoming paths were known: unset without condition (see
  // `UnsetNode::unconditional`), or when one of `keys` continues.
  void settle(UnsetNodeId id, std::span<const Idx<Key>> keys, bool unconditional);
  size_t size() const { return nodes_.size(); }
  BindingArena &arena() const { return *arena_; }

  // Whether some path through `ids` continues: a node continues when it has no predecessor or
  // one of its predecessors continues, and it is unconditional or one of its keys satisfies
  // `continues`.
  bool some_path_continues(std::span<const UnsetNodeId> ids,
                           const std::function<bool(Idx<Key>)> &continues) const;
  size_t memory_bytes() const { return nodes_.capacity() * sizeof(UnsetNode); }

private:
  BindingArena *arena_;
  std::vector<UnsetNode> nodes_;
};

// Whether a name is certainly set at a read.
struct InitializedInFlow {
  enum class Kind : uint8_t { Yes, Conditionally, No, DeferredCheck };
  Kind kind = Kind::Yes;
  List<UnsetNodeId> ids; // DeferredCheck

  static InitializedInFlow yes() { return {Kind::Yes, {}}; }
  static InitializedInFlow conditionally() { return {Kind::Conditionally, {}}; }
  static InitializedInFlow no() { return {Kind::No, {}}; }
  static InitializedInFlow deferred(List<UnsetNodeId> ids) { return {Kind::DeferredCheck, ids}; }
  bool is_yes() const { return kind == Kind::Yes; }
  // "`x` may be uninitialized", "`x` is uninitialized", or nothing.
  std::optional<std::string> as_error_message(std::string_view name) const;
};

// One participant of an initialization merge: its status (none when it has none) and the key
// telling whether it continues.
struct InitializationBranch {
  const InitializationStatus *status;
  OptIdx<Key> key;
};
InitializationStatus merge_initialization(UnsetNodes &unset_nodes,
                                          std::span<const InitializationBranch> branches);

// Whether a class attribute is initialized by the class body or by a method.
struct InitializedInClass {
  bool yes = true;
  std::vector<InitializationStatus> pending; // when not yes: initialized if one of these is

  static InitializedInClass from_status(const InitializationStatus &s);
  void or_(const InitializationStatus &other);
};

} // namespace torvane::binding
