// `InitialConfigurationEvents`: the gate in front of an event loop (the language server's and
// the type server's). Until the editor's first `workspace/configuration` answer has been
// applied (or 10 seconds after it was asked for; tests may give a shorter wait), document, file and
// configuration events and requests are held back and then released in their order of arrival, so
// nothing is analysed with default settings that the editor is about to replace. Control events,
// responses and `exit` pass at once.

#pragma once

#include "lib/lsp/server/queue.h"
#include "util/check.h"
#include "util/log.h"

#include <deque>
#include <optional>
#include <utility>

namespace torvane::lsp {

// How long the editor's first `workspace/configuration` answer is waited for.
inline constexpr std::chrono::milliseconds kInitialConfigurationWait{10000};

class InitialConfigurationEvents {
public:
  enum class Phase : uint8_t { Waiting, ResponseReceived, Draining, Done };

  InitialConfigurationEvents(LspQueue &queue,
                             const std::optional<std::pair<RequestId, Instant>> &pending,
                             std::chrono::milliseconds wait = kInitialConfigurationWait)
      : queue_(queue), wait_(wait) {
    if (pending) {
      phase_ = Phase::Waiting;
      request_id_ = pending->first;
      start_ = pending->second;
    }
  }

  // The next event for the loop; nothing when the queue is closed.
  std::optional<QueuedEvent> recv() {
    while (true) {
      switch (phase_) {
      case Phase::Waiting:
      case Phase::ResponseReceived: {
        std::optional<Instant> deadline;
        if (phase_ == Phase::Waiting) deadline = start_ + wait_;
        LspQueue::Received received = queue_.recv_until(deadline);
        if (received.status == LspQueue::RecvStatus::Closed) return std::nullopt;
        if (received.status == LspQueue::RecvStatus::Timeout) {
          TORVANE_CHECK(deadline.has_value(),
                        "a receive without a deadline waits until an event arrives");
          TORVANE_LOG_WARN("No initial workspace configuration response after {}s, continuing "
                           "with defaults",
                           format_seconds(std::chrono::steady_clock::now() - start_));
          phase_ = Phase::Draining;
          continue;
        }
        QueuedEvent event = std::move(*received.event);
        const LspEvent &e = event.event;
        if (phase_ == Phase::Waiting) {
          if (const auto *response = e.get_if<events::LspResponse>();
              response && response->response.id == request_id_) {
            phase_ = Phase::ResponseReceived;
            return event;
          }
        } else if (e.is<events::InitialWorkspaceConfigurationApplied>()) {
          TORVANE_LOG_INFO("Committed initial workspace configuration after {}s",
                           format_seconds(std::chrono::steady_clock::now() - start_));
          phase_ = Phase::Draining;
          continue;
        }
        if (e.is<events::RecheckFinished>() || e.is<events::CancelRequest>() ||
            e.is<events::LspResponse>() || e.is<events::Exit>() ||
            e.is<events::InitialWorkspaceConfigurationApplied>())
          return event;
        if (e.is_mutation()) last_mutation_ = event.seq;
        held_.push_back(std::move(event));
        continue;
      }
      case Phase::Draining: {
        if (auto priority = queue_.try_recv_priority()) return priority;
        if (!held_.empty()) {
          QueuedEvent event = std::move(held_.front());
          held_.pop_front();
          return event;
        }
        last_mutation_.reset();
        phase_ = Phase::Done;
        (void)queue_.send(events::InitialWorkspaceConfigurationDrained{});
        continue;
      }
      case Phase::Done: {
        LspQueue::Received received = queue_.recv_until(std::nullopt);
        if (received.status == LspQueue::RecvStatus::Closed) return std::nullopt;
        TORVANE_CHECK(received.status == LspQueue::RecvStatus::Event,
                      "a receive without a deadline waits until an event arrives");
        return std::move(received.event);
      }
      }
    }
  }

  // Whether a mutation came after `queued`: one the queue saw (`LspQueue::followed_by_mutation`)
  // or, while held-back events are released, a later one among them.
  bool followed_by_mutation(const QueuedEvent &queued) const {
    if (queue_.followed_by_mutation(queued)) return true;
    return phase_ == Phase::Draining && last_mutation_ && *last_mutation_ > queued.seq;
  }

private:
  LspQueue &queue_;
  const std::chrono::milliseconds wait_;
  Phase phase_ = Phase::Done;
  RequestId request_id_{0};
  Instant start_{};
  std::deque<QueuedEvent> held_;
  std::optional<uint64_t> last_mutation_;
};

} // namespace torvane::lsp
