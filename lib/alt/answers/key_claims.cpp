#include "lib/alt/answers/key_claims.h"

#include <utility>

namespace torvane::alt {

KeyClaims::Hold::Hold(Hold &&o) noexcept
    : claims_(std::exchange(o.claims_, nullptr)), member_(o.member_) {}

KeyClaims::Hold::~Hold() {
  if (claims_ != nullptr) claims_->release(member_);
}

KeyClaims &KeyClaims::run_wide() {
  // Never destroyed: a worker may still release a claim while the process exits.
  static KeyClaims *claims = new KeyClaims(DrivenGroups::run_wide());
  return *claims;
}

KeyClaims::LockedShard &KeyClaims::shard_of(const Member &m) {
  // The high bits of the member's hash: the table's buckets use the low ones.
  return shards_[(DrivenGroups::MemberHash{}(m) >> 20) % kShards];
}

KeyClaims::Outcome KeyClaims::claim(StateId state, Member member, Hold &hold) {
  LockedShard &locked = shard_of(member);
  StateId owner;
  {
    auto shard = locked.shard.lock();
    auto [it, inserted] = shard->owner_of.try_emplace(member, state);
    if (inserted) {
      hold.claims_ = this;
      hold.member_ = member;
      return Outcome::Claimed;
    }
    if (it->second == state) return Outcome::Mine;
    owner = it->second;
  }
  // The chain of waits is entered before waiting, so that the owner, should it need a key this
  // state holds, sees the chain and calculates that key itself.
  if (!waits_->begin_wait(state, owner)) return Outcome::Busy;
  {
    auto shard = locked.shard.lock();
    ++shard->waiters;
    for (;;) {
      auto it = shard->owner_of.find(member);
      if (it == shard->owner_of.end() || it->second != owner) break;
      locked.released.wait(shard);
    }
    --shard->waiters;
  }
  waits_->end_wait(state);
  return Outcome::Waited;
}

void KeyClaims::release(const Member &m) {
  LockedShard &locked = shard_of(m);
  auto shard = locked.shard.lock();
  shard->owner_of.erase(m);
  if (shard->waiters != 0) locked.released.notify_all();
}

size_t KeyClaims::claimed_count() const {
  size_t n = 0;
  for (const LockedShard &locked : shards_) n += locked.shard.lock()->owner_of.size();
  return n;
}

} // namespace torvane::alt
