// The run-wide table of keys being calculated, and by which solving state.
//
// Two workers that need the same unpublished key would each calculate it, and the loser's
// work is thrown away; on big code whose modules import each other, that is a sizeable part of
// all the work. A state that starts calculating a key claims it here; another state that needs
// the key meanwhile waits for that calculation to end and then reads the published answer.
//
// Waits share the chain of waits of the driven groups (driven_groups.h): a state waits for one
// other at a time, and never when the chain of waits from the owner leads back to itself (a
// cycle of keys split between two workers); it then calculates the key itself, as if nobody
// else did. A calculation that ends without publishing (a member of a group whose driver runs
// later) leaves its waiters to calculate the key themselves.
//
// Keys are claimed only outside the cycle machinery: a member of a group being found or driven
// gets its answer from the group, so waiting for it would gain nothing.

#pragma once

#include "lib/alt/answers/calc_id.h"
#include "lib/alt/answers/driven_groups.h"
#include "util/lock.h"

#include <array>
#include <unordered_map>

namespace torvane::alt {

class KeyClaims {
public:
  using StateId = DrivenGroups::StateId;
  using Member = DrivenGroups::Member;

  // A state's hold on one key; released when it ends.
  class [[nodiscard]] Hold {
  public:
    Hold() = default;
    Hold(Hold &&o) noexcept;
    Hold &operator=(Hold &&) = delete;
    Hold(const Hold &) = delete;
    ~Hold();
    bool held() const { return claims_ != nullptr; }

  private:
    friend class KeyClaims;
    KeyClaims *claims_ = nullptr;
    Member member_;
  };

  enum class Outcome : uint8_t {
    // The key is claimed for the caller now.
    Claimed,
    // The caller already calculates it (a cycle on its own stack).
    Mine,
    // Another state calculates it; the caller waited for that calculation to end.
    Waited,
    // Another state calculates it, but waiting would close a chain of waits.
    Busy,
  };

  KeyClaims() = default;
  KeyClaims(const KeyClaims &) = delete;
  KeyClaims &operator=(const KeyClaims &) = delete;

  // The table every solving run of the process shares, and its chain of waits.
  static KeyClaims &run_wide();
  KeyClaims(DrivenGroups &waits) : waits_(&waits) {}

  // Claims the key for `state`; `hold` holds it when the outcome is `Claimed`. On `Waited`
  // the owner's calculation has ended: the caller looks for the published answer and asks
  // again when there is none.
  Outcome claim(StateId state, Member member, Hold &hold);

  // For tests: how many keys are claimed now.
  size_t claimed_count() const;

private:
  struct Shard {
    std::unordered_map<Member, StateId, DrivenGroups::MemberHash> owner_of;
    uint32_t waiters = 0;
  };
  struct LockedShard {
    mutable Mutex<Shard> shard;
    Condvar released;
  };
  static constexpr size_t kShards = 64;

  LockedShard &shard_of(const Member &m);
  void release(const Member &m);

  DrivenGroups *waits_ = &DrivenGroups::run_wide();
  std::array<LockedShard, kShards> shards_;
};

} // namespace torvane::alt
