/*
 * Connects senders and a receiver through one shared state: a locked queue with a sender count and
 * a receiver flag, and a condition variable. Copying a sender raises the count and releasing one
 * lowers it. The count has to match the senders that hold the state, or the receiver would end too
 * early or wait forever.
 */
#include "lib/lsp/channel.h"

#include "util/lock.h"

#include <deque>

namespace torvane::lsp {

namespace detail {

struct ChannelQueue {
  std::deque<Message> messages;
  size_t senders = 0;
  bool receiver_alive = true;
};

struct ChannelState {
  Mutex<ChannelQueue> queue;
  Condvar ready;
};

} // namespace detail

std::pair<MessageSender, MessageReceiver> message_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  // Counts the sender made on the next line, since its constructor does not count itself.
  state->queue.get_mut().senders = 1;
  return {MessageSender(state), MessageReceiver(state)};
}

MessageSender::MessageSender(std::shared_ptr<detail::ChannelState> state)
    : state_(std::move(state)) {}

MessageSender::MessageSender(const MessageSender &other) : state_(other.state_) {
  if (state_) ++state_->queue.lock()->senders;
}

MessageSender &MessageSender::operator=(const MessageSender &other) {
  if (this == &other) return *this;
  release();
  state_ = other.state_;
  if (state_) ++state_->queue.lock()->senders;
  return *this;
}

MessageSender &MessageSender::operator=(MessageSender &&other) noexcept {
  if (this == &other) return *this;
  release();
  // The count moves along with the pointer; the source is left null, so its own release does
  // nothing.
  state_ = std::move(other.state_);
  return *this;
}

MessageSender::~MessageSender() { release(); }

void MessageSender::release() {
  if (!state_) return;
  {
    auto queue = state_->queue.lock();
    // Wakes a receiver waiting on an empty queue, which would otherwise never notice the end.
    if (--queue->senders == 0) state_->ready.notify_all();
  }
  state_.reset();
}

bool MessageSender::send(Message message) const {
  if (!state_) return false;
  {
    auto queue = state_->queue.lock();
    if (!queue->receiver_alive) return false;
    queue->messages.push_back(std::move(message));
  }
  state_->ready.notify_one();
  return true;
}

MessageReceiver::MessageReceiver(std::shared_ptr<detail::ChannelState> state)
    : state_(std::move(state)) {}

MessageReceiver &MessageReceiver::operator=(MessageReceiver &&other) noexcept {
  if (this == &other) return *this;
  close();
  state_ = std::move(other.state_);
  return *this;
}

MessageReceiver::~MessageReceiver() { close(); }

void MessageReceiver::close() {
  if (!state_) return;
  auto queue = state_->queue.lock();
  // Set under the lock, so a concurrent send either queues before the clear or returns false.
  queue->receiver_alive = false;
  queue->messages.clear();
}

std::optional<Message> MessageReceiver::recv() {
  auto queue = state_->queue.lock();
  state_->ready.wait_until(queue, [&] { return !queue->messages.empty() || queue->senders == 0; });
  // Tests the messages, not the count, so what was queued before the last sender left is still
  // delivered.
  if (queue->messages.empty()) return std::nullopt;
  Message message = std::move(queue->messages.front());
  queue->messages.pop_front();
  return message;
}

} // namespace torvane::lsp
