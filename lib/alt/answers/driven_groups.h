// The run-wide table of the large strongly connected groups being driven, and by whom.
//
// Every worker that reaches a big cycle before anyone has published it detects the whole group
// on its own stack and would then drive it through all its passes, each one repeating the
// others' work. Instead, a driver claims its group's members here; one whose group shares
// members with a group another solving state drives waits until that driver is done, and then
// finds their answers published, so its own passes only calculate what the other group lacked.
//
// A wait never closes a cycle: a state waits for one other state at a time, and it does not
// wait when the chain of waits from the owner leads back to itself (that wait would never
// end); it then drives on its own, as if nobody else did. The waits for a key another state
// has claimed in its answer slot (demand.h) are entered in the same chain, under the same
// rule. No other wait of a driver can join such a chain: a driver asks other modules only for
// the step that binds them, and the thread binding a module drives nothing; a pending slot is
// held only by a commit, which calculates nothing and waits for nobody. A state is the solving
// state (`ThreadState`), not the thread: a calculation continued on a fresh stack segment runs
// on a helper thread for the same state.
//
// Small groups are never claimed: they cost less to drive twice than to take the lock.

#pragma once

#include "lib/alt/answers/calc_id.h"
#include "util/lock.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace torvane::alt {

class Scc;
class ThreadState;

class DrivenGroups {
public:
  // A solving state's identity: its `ThreadState`, never dereferenced here.
  using StateId = const void *;
  // A member by its module's answers (identity only, never dereferenced) and key.
  struct Member {
    const void *module = nullptr;
    AnyIdx key;
    friend bool operator==(const Member &, const Member &) = default;
  };

  // A driver's hold on the members it claimed; released when the driver call ends.
  class [[nodiscard]] Claim {
  public:
    Claim() = default;
    Claim(Claim &&o) noexcept;
    Claim &operator=(Claim &&) = delete;
    Claim(const Claim &) = delete;
    ~Claim();

    // Whether the group was large enough to be claimed.
    bool held() const { return groups_ != nullptr; }
    // Whether the driver waited for another state's driver first.
    bool waited() const { return waited_; }

  private:
    friend class DrivenGroups;
    DrivenGroups *groups_ = nullptr;
    StateId state_ = nullptr;
    // The members claimed for this call (a member already claimed by the same state is counted
    // once more; one claimed by another state is not among them).
    std::vector<Member> members_;
    bool waited_ = false;
  };

  // The fewest members a group must have to be claimed.
  static constexpr size_t kMinClaimedMembers = 48;

  DrivenGroups() = default;
  DrivenGroups(const DrivenGroups &) = delete;
  DrivenGroups &operator=(const DrivenGroups &) = delete;

  // The table every solving run of the process shares.
  static DrivenGroups &run_wide();

  // Claims the members for `state`, first waiting while another state drives one of them
  // (unless that would wait for a chain of waits leading back to `state`).
  Claim claim(StateId state, std::span<const Member> members);

  // Adds members found after `claim` was made (the group grew during its drive) to it, without
  // waiting: a member another state holds is left to that state, one this state holds already
  // stays as it is. Nothing for a claim that is not held.
  void extend(Claim &claim, std::span<const Member> members);

  // Enters `state` in the chain of waits as waiting for `owner`, unless the chain from `owner`
  // leads back to `state` (then false, and nothing is entered). `end_wait` takes it out.
  bool begin_wait(StateId state, StateId owner);
  void end_wait(StateId state);

  // For tests: whether `state` is waiting now, and how many members are claimed.
  bool is_waiting(StateId state) const;
  size_t claimed_count() const;

private:
  struct MemberHash {
    size_t operator()(const Member &m) const;
  };
  struct Owner {
    StateId state;
    uint32_t claims;
  };
  struct Table {
    std::unordered_map<Member, Owner, MemberHash> owner_of;
    // Each waiting state and the state it waits for.
    std::unordered_map<StateId, StateId> waits_for;
  };

  static bool leads_back(const Table &table, StateId from, StateId to);
  void release(Claim &claim);

  mutable Mutex<Table> table_;
  Condvar released_;
};

// Claims a group about to be driven on `state` in the run-wide table (nothing for a small one).
DrivenGroups::Claim claim_driven_group(const ThreadState &state, const Scc &group);
// Adds the members the group has now to its driver's claim, made before it grew (nothing when
// the group was too small to be claimed then).
void extend_driven_group(DrivenGroups::Claim &claim, const Scc &group);

} // namespace torvane::alt
