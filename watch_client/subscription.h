// A sentrix subscription as its consumer sees it: a queue of notifications (the bytes of one
// reply each, or a cancellation notice) fed by whatever code holds the connection, and
// `next_update`, which waits for the next notification and says what it means. Connecting to
// the service and subscribing are not part of this program; the connection side only pushes.

#pragma once

#include "util/lock.h"
#include "watch_client/query_result.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvane::sentrix {

struct Canceled {};
// The complete bytes of one reply, or the service's cancellation notice.
struct SubscriptionNotification {
  SubscriptionNotification(std::vector<uint8_t> bytes) : reply(std::move(bytes)) {}
  SubscriptionNotification(Canceled) : canceled(true) {}
  std::vector<uint8_t> reply;
  bool canceled = false;
};

// Many producers, one consumer. The producers' side ends with `close_senders`; the consumer
// closes the queue when the subscription is canceled, after which pushes are refused.
class NotificationQueue {
public:
  // False when the queue is closed.
  bool push(SubscriptionNotification item);
  // The producers went away: waiting on an empty queue then ends.
  void close_senders();
  // The consumer stops receiving.
  void close();
  // The next item; nothing once the queue is closed (or its senders gone) and empty.
  std::optional<SubscriptionNotification> recv();

private:
  struct Items {
    std::deque<SubscriptionNotification> queued;
    bool closed = false;
  };
  Mutex<Items> items_;
  Condvar ready_;
};

template <typename F> struct SubscriptionData {
  enum class Kind : uint8_t { ChangedFiles, StateEntered, StateLeft, Canceled };
  Kind kind = Kind::Canceled;
  // ChangedFiles: the whole reply.
  std::optional<QueryResult<F>> result;
  // StateEntered and StateLeft: the state's name and the reply's metadata.
  std::string state;
  std::optional<qbin::Value> metadata;
};

struct SentrixSubscription {
  std::string name;
  // The watched root as the service resolved it.
  std::filesystem::path resolved_root;
  std::shared_ptr<NotificationQueue> queue;

  // Waits for the next notification: a closed, empty queue is `ConnectionLost` (client task
  // exited); a cancellation closes the queue and is `Canceled`; reply bytes are decoded (a
  // failure is their `Deserialize` error) and classified by their state markers, "state-enter"
  // first.
  template <typename FileReader>
  Outcome<SubscriptionData<typename FileReader::Output>> next_update() {
    using Data = SubscriptionData<typename FileReader::Output>;
    std::optional<SubscriptionNotification> item = queue->recv();
    if (!item) return Error::connection_lost(ConnectionLost::client_task_exited());
    if (item->canceled) {
      queue->close();
      return Data{};
    }
    auto decoded = qbin_unser<FileReader>(item->reply);
    item.reset();
    if (!decoded.ok()) return std::move(decoded).error();
    auto result = std::move(decoded).value();
    Data data;
    if (result.state_enter || result.state_leave) {
      data.kind = result.state_enter ? Data::Kind::StateEntered : Data::Kind::StateLeft;
      data.state =
          result.state_enter ? std::move(*result.state_enter) : std::move(*result.state_leave);
      data.metadata = std::move(result.metadata);
      return data;
    }
    data.kind = Data::Kind::ChangedFiles;
    data.result = std::move(result);
    return data;
  }
};

} // namespace torvane::sentrix
