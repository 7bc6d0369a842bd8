// An unbounded first-in first-out channel of messages with many senders and one receiver: the
// outgoing channel of a connection (any thread sends, the writer thread receives) and the
// source of an in-memory `MessageReader`. A send never waits for the receiver. The receiver
// sees the end of the channel once every sender is gone and every message sent before has
// been taken; once the receiver is gone, sends fail.

#pragma once

#include "lib/lsp/message.h"

#include <memory>
#include <optional>

namespace torvane::lsp {

namespace detail {
struct ChannelState;
} // namespace detail

class MessageSender {
public:
  MessageSender(const MessageSender &other);
  MessageSender(MessageSender &&other) noexcept = default;
  MessageSender &operator=(const MessageSender &other);
  MessageSender &operator=(MessageSender &&other) noexcept;
  ~MessageSender();

  // Queues `message`; false (and the message is dropped) when the receiver is gone.
  bool send(Message message) const;

private:
  friend std::pair<MessageSender, class MessageReceiver> message_channel();
  explicit MessageSender(std::shared_ptr<detail::ChannelState> state);
  void release();
  std::shared_ptr<detail::ChannelState> state_;
};

class MessageReceiver {
public:
  MessageReceiver(MessageReceiver &&other) noexcept = default;
  MessageReceiver &operator=(MessageReceiver &&other) noexcept;
  ~MessageReceiver();

  // The next message, waiting for one; nothing once every sender is gone and the channel is
  // empty.
  std::optional<Message> recv();

private:
  friend std::pair<MessageSender, MessageReceiver> message_channel();
  explicit MessageReceiver(std::shared_ptr<detail::ChannelState> state);
  void close();
  std::shared_ptr<detail::ChannelState> state_;
};

std::pair<MessageSender, MessageReceiver> message_channel();

} // namespace torvane::lsp
