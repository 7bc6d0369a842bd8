/*
 * Hands items from the producers to the single consumer: one mutex guards both the deque and the
 * closed flag, and a condition variable wakes the waiting recv.
 */
#include "watch_client/subscription.h"

namespace torvane::sentrix {

bool NotificationQueue::push(SubscriptionNotification item) {
  {
    auto items = items_.lock();
    if (items->closed) return false;
    items->queued.push_back(std::move(item));
  }
  ready_.notify_one();
  return true;
}

void NotificationQueue::close_senders() {
  items_.lock()->closed = true;
  ready_.notify_all();
}

void NotificationQueue::close() {
  auto items = items_.lock();
  items->closed = true;
  items->queued.clear();
}

std::optional<SubscriptionNotification> NotificationQueue::recv() {
  auto items = items_.lock();
  ready_.wait_until(items, [&] { return !items->queued.empty() || items->closed; });
  // Tests emptiness rather than closed, so items queued before close_senders are still delivered.
  if (items->queued.empty()) return std::nullopt;
  SubscriptionNotification item = std::move(items->queued.front());
  items->queued.pop_front();
  return item;
}

} // namespace torvane::sentrix
