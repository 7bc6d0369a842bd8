/*
 * Records the points where a name may be unset and answers, at solving time, whether such a point
 * lies on a path that completes. `merge_initialization` folds the statuses of joining branches
 * into one, pushing nodes whose ids go into a deferred status. `some_path_continues` later walks
 * those nodes back through their predecessors with the solver's key test. Nodes are appended and
 * refer to earlier ones by id, so id order is also evaluation order.
 */
#include "lib/binding/unset_nodes.h"

#include "util/check.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::binding {

// The id is the node's index, so it stays valid as the vector grows. Predecessors must already
// have been pushed, since the evaluation relies on their smaller ids.
UnsetNodeId UnsetNodes::push(std::span<const Idx<Key>> keys,
                             std::span<const UnsetNodeId> predecessors) {
  UnsetNodeId id{static_cast<uint32_t>(nodes_.size())};
  nodes_.push_back(UnsetNode{List<Idx<Key>>::make(*arena_, keys),
                             List<UnsetNodeId>::make(*arena_, predecessors)});
  return id;
}

// Replaces the keys but leaves the predecessors as pushed, which keeps the id order intact. With
// no keys and `unconditional` false, the node never continues.
void UnsetNodes::settle(UnsetNodeId id, std::span<const Idx<Key>> keys, bool unconditional) {
  TORVANE_CHECK(id.value < nodes_.size(), "an unset point of this module");
  UnsetNode &node = nodes_[id.value];
  node.keys = List<Idx<Key>>::make(*arena_, keys);
  node.unconditional = unconditional;
}

bool UnsetNodes::some_path_continues(std::span<const UnsetNodeId> ids,
                                     const std::function<bool(Idx<Key>)> &continues) const {
  if (ids.empty()) return false;
  // Every node reachable through predecessors, each expanded once.
  std::vector<uint32_t> collected;
  std::vector<bool> seen(nodes_.size(), false);
  std::vector<uint32_t> work;
  for (UnsetNodeId id : ids) work.push_back(id.value);
  while (!work.empty()) {
    uint32_t n = work.back();
    work.pop_back();
    // An id can be queued several times when paths share a predecessor; only its first visit
    // expands it.
    if (n >= nodes_.size() || seen[n]) continue;
    seen[n] = true;
    collected.push_back(n);
    for (UnsetNodeId p : nodes_[n].predecessors) work.push_back(p.value);
  }
  // Predecessors have smaller ids, so ascending order visits them first.
  std::sort(collected.begin(), collected.end());
  std::vector<bool> continuing(nodes_.size(), false);
  for (uint32_t n : collected) {
    const UnsetNode &node = nodes_[n];
    // A node without predecessors is where a path starts, so it counts as reached.
    bool reached = node.predecessors.empty();
    for (UnsetNodeId p : node.predecessors) {
      if (p.value < continuing.size() && continuing[p.value]) {
        reached = true;
        break;
      }
    }
    // Keys of an unreached node are never asked. With node 0 on key a and node 1 on key b after
    // node 0, a failing a settles both.
    if (!reached) continue;
    if (node.unconditional) {
      continuing[n] = true;
      continue;
    }
    for (Idx<Key> k : node.keys) {
      if (continues(k)) {
        continuing[n] = true;
        break;
      }
    }
  }
  for (UnsetNodeId id : ids) {
    if (id.value < continuing.size() && continuing[id.value]) return true;
  }
  return false;
}

// A deferred check yields no message, just like a set name, so an empty result does not prove that
// the name is set.
std::optional<std::string> InitializedInFlow::as_error_message(std::string_view name) const {
  switch (kind) {
  case Kind::Conditionally:
    return fmt::format("`{}` may be uninitialized", name);
  case Kind::No:
    return fmt::format("`{}` is uninitialized", name);
  case Kind::Yes:
  case Kind::DeferredCheck:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad initialization state");
}

InitializationStatus merge_initialization(UnsetNodes &unset_nodes,
                                          std::span<const InitializationBranch> branches) {
  std::vector<Idx<Key>> direct;
  // Deferred branches with the same earlier ids share one group, and so one new node.
  struct Group {
    List<UnsetNodeId> ids;
    std::vector<Idx<Key>> keys;
    // A branch without a key arrived, so the earlier nodes alone decide and the group's keys no
    // longer matter.
    bool poisoned = false;
  };
  std::vector<Group> groups;
  for (const InitializationBranch &b : branches) {
    const InitializationStatus *s = b.status;
    if (s != nullptr && s->kind == InitializationStatus::Kind::Initialized) continue;
    if (s != nullptr && s->kind == InitializationStatus::Kind::Deferred) {
      auto it = std::find_if(groups.begin(), groups.end(),
                             [&](const Group &g) { return g.ids == s->ids; });
      if (it == groups.end()) {
        groups.push_back(Group{s->ids, {}, false});
        it = groups.end() - 1;
      }
      if (b.key) {
        it->keys.push_back(*b.key);
      } else {
        it->poisoned = true;
      }
      continue;
    }
    // Uninitialized, or no status at all.
    if (!b.key) return InitializationStatus::uninitialized();
    direct.push_back(*b.key);
  }
  std::vector<UnsetNodeId> result;
  if (!direct.empty()) result.push_back(unset_nodes.push(direct, {}));
  for (const Group &g : groups) {
    if (g.poisoned) {
      result.insert(result.end(), g.ids.begin(), g.ids.end());
      continue;
    }
    // Without predecessors the new node would count as a path start and lose its dependence on the
    // earlier points.
    TORVANE_CHECK(!g.ids.empty(), "a later merge must follow earlier nodes");
    result.push_back(unset_nodes.push(g.keys, g.ids.span()));
  }
  // A merge of no branches ends here too.
  if (result.empty()) return InitializationStatus::initialized();
  // Poisoned groups pass their ids through, and two groups may overlap: {1, 2} and {2, 3} become
  // {1, 2, 3}.
  if (result.size() > 1) {
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
  }
  return InitializationStatus::deferred(List<UnsetNodeId>::make(unset_nodes.arena(), result));
}

InitializedInClass InitializedInClass::from_status(const InitializationStatus &s) {
  switch (s.kind) {
  case InitializationStatus::Kind::Initialized:
    return InitializedInClass{true, {}};
  case InitializationStatus::Kind::Uninitialized:
    return InitializedInClass{false, {}};
  case InitializationStatus::Kind::Deferred:
    return InitializedInClass{false, {s}};
  }
  TORVANE_UNREACHABLE("bad initialization status");
}

// Once `yes` is set it stays set, and pending statuses are dropped because they can no longer
// change the answer.
void InitializedInClass::or_(const InitializationStatus &other) {
  if (yes) return;
  switch (other.kind) {
  case InitializationStatus::Kind::Initialized:
    yes = true;
    pending.clear();
    return;
  case InitializationStatus::Kind::Deferred:
    pending.push_back(other);
    return;
  case InitializationStatus::Kind::Uninitialized:
    return;
  }
}

} // namespace torvane::binding
