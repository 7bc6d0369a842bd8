#include "lib/alt/answers/driven_groups.h"

#include "lib/alt/answers/scc.h"
#include "lib/alt/answers/thread_state.h"

#include <functional>
#include <utility>

namespace torvane::alt {

DrivenGroups::Claim::Claim(Claim &&o) noexcept
    : groups_(std::exchange(o.groups_, nullptr)), state_(o.state_), members_(std::move(o.members_)),
      waited_(o.waited_) {}

DrivenGroups::Claim::~Claim() {
  if (groups_ != nullptr) groups_->release(*this);
}

size_t DrivenGroups::MemberHash::operator()(const Member &m) const {
  const uint64_t key = (uint64_t{m.key.family} << 32) | m.key.idx;
  const uint64_t module = reinterpret_cast<uintptr_t>(m.module);
  // Keys of one module differ in the low bits, modules in the high ones.
  return std::hash<uint64_t>{}(key * 0x9E3779B97F4A7C15ULL ^ (module >> 4));
}

DrivenGroups &DrivenGroups::run_wide() {
  // Never destroyed: a worker may still release a claim while the process exits.
  static DrivenGroups *groups = new DrivenGroups;
  return *groups;
}

bool DrivenGroups::leads_back(const Table &table, StateId from, StateId to) {
  StateId at = from;
  // Each state waits for one other at most and no chain is a loop, so this ends; the bound only
  // guards against a broken table (then not waiting is the safe answer).
  for (size_t steps = 0; steps <= table.waits_for.size(); ++steps) {
    if (at == to) return true;
    auto it = table.waits_for.find(at);
    if (it == table.waits_for.end()) return false;
    at = it->second;
  }
  return true;
}

DrivenGroups::Claim DrivenGroups::claim(StateId state, std::span<const Member> members) {
  Claim claim;
  claim.groups_ = this;
  claim.state_ = state;
  claim.members_.reserve(members.size());
  std::vector<Member> foreign;
  auto table = table_.lock();
  for (const Member &m : members) {
    auto [it, inserted] = table->owner_of.try_emplace(m, Owner{state, 1});
    if (!inserted) {
      if (it->second.state != state) {
        foreign.push_back(m);
        continue;
      }
      ++it->second.claims;
    }
    claim.members_.push_back(m);
  }
  for (;;) {
    // The owner to wait for: one of another state that does not wait, through others, for this
    // one. Members whose driver has ended are dropped: their answers are published now.
    StateId blocker = nullptr;
    size_t kept = 0;
    for (const Member &m : foreign) {
      auto it = table->owner_of.find(m);
      if (it == table->owner_of.end() || it->second.state == state) continue;
      foreign[kept++] = m;
      if (blocker == nullptr && !leads_back(*table, it->second.state, state)) {
        blocker = it->second.state;
      }
    }
    foreign.resize(kept);
    if (blocker == nullptr) break;
    claim.waited_ = true;
    table->waits_for[state] = blocker;
    released_.wait(table);
    table->waits_for.erase(state);
  }
  return claim;
}

void DrivenGroups::extend(Claim &claim, std::span<const Member> members) {
  if (!claim.held()) return;
  auto table = table_.lock();
  for (const Member &m : members) {
    auto [it, inserted] = table->owner_of.try_emplace(m, Owner{claim.state_, 1});
    if (inserted) claim.members_.push_back(m);
  }
}

void DrivenGroups::release(Claim &claim) {
  auto table = table_.lock();
  for (const Member &m : claim.members_) {
    auto it = table->owner_of.find(m);
    if (it == table->owner_of.end() || it->second.state != claim.state_) {
      TORVANE_FATAL("a driven group's member was released by a state that had not claimed it");
    }
    if (--it->second.claims == 0) table->owner_of.erase(it);
  }
  claim.members_.clear();
  claim.groups_ = nullptr;
  if (!table->waits_for.empty()) released_.notify_all();
}

bool DrivenGroups::begin_wait(StateId state, StateId owner) {
  auto table = table_.lock();
  if (leads_back(*table, owner, state)) return false;
  table->waits_for[state] = owner;
  return true;
}

void DrivenGroups::end_wait(StateId state) {
  auto table = table_.lock();
  table->waits_for.erase(state);
}

bool DrivenGroups::is_waiting(StateId state) const {
  auto table = table_.lock();
  return table->waits_for.contains(state);
}

size_t DrivenGroups::claimed_count() const {
  auto table = table_.lock();
  return table->owner_of.size();
}

namespace {
std::vector<DrivenGroups::Member> members_of(const Scc &group) {
  std::vector<DrivenGroups::Member> members;
  members.reserve(group.node_state.size());
  for (const auto &[member, member_state] : group.node_state) {
    members.push_back({member.module_ptr(), member.key()});
  }
  return members;
}
} // namespace

DrivenGroups::Claim claim_driven_group(const ThreadState &state, const Scc &group) {
  if (group.node_state.size() < DrivenGroups::kMinClaimedMembers) return {};
  return DrivenGroups::run_wide().claim(&state, members_of(group));
}

void extend_driven_group(DrivenGroups::Claim &claim, const Scc &group) {
  if (!claim.held()) return;
  DrivenGroups::run_wide().extend(claim, members_of(group));
}

} // namespace torvane::alt
