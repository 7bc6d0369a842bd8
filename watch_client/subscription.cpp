// File: watch_client/subscription.cpp

#include "watch_client/subscription.h"

namespace torvane::sentrix {

bool NotificationQueue::push(SubscriptionNotification item) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(item));
  }
  ready_.notify_one();
  return true;
}

void NotificationQueue::close_senders() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

void NotificationQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  items_.clear();
}

std::optional<SubscriptionNotification> NotificationQueue::recv() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !items_.empty() || closed_; });
  if (items_.empty()) return std::nullopt;
  SubscriptionNotification item = std::move(items_.front());
  items_.pop_front();
  return item;
}

} // namespace torvane::sentrix
