/*
 * Gathers file events into batches from one of two sources. `Watcher::wait` looks at which source
 * the variant holds: a subscription is asked for its next reply that carries files, a file watcher
 * for one event and then those that follow it. An error from either source ends the wait and goes
 * to the caller.
 */
#include "util/watcher/watcher.h"

#include "util/log.h"
#include "util/watcher/sentrix_query.h"

#include <chrono>

namespace torvane {

Result<std::vector<FileEvent>> Sentrix::wait() {
  using Data = sentrix::SubscriptionData<sentrix::SubscriptionFields>;
  for (;;) {
    auto update = subscription_.next_update<sentrix::SubscriptionFieldsReader>();
    if (!update.ok()) {
      return std::move(update).error().to_error().context("Failed to get sentrix response");
    }
    Data data = std::move(update).value();
    switch (data.kind) {
    case Data::Kind::Canceled:
      return Error("Sentrix subscription was canceled");
    case Data::Kind::StateEntered:
    case Data::Kind::StateLeft:
      // Goes on with the `for` loop, while the `break` below leaves just the switch.
      continue;
    case Data::Kind::ChangedFiles:
      break;
    }
    // A missing list is skipped, whereas an empty one gives an empty batch.
    if (!data.result->files) continue;
    std::vector<sentrix::SubscriptionFields> &files = *data.result->files;
    TORVANE_LOG_INFO("Received sentrix changes on {} files", files.size());
    std::vector<FileEvent> events;
    for (sentrix::SubscriptionFields &entry : files) {
      if (auto event = std::move(entry).into_event(root_)) events.push_back(std::move(*event));
    }
    return events;
  }
}

Result<std::vector<FileEvent>> Watcher::wait() {
  if (Sentrix *sentrix = std::get_if<Sentrix>(&kind_)) return sentrix->wait();
  FileWatcher &watcher = *std::get<std::unique_ptr<FileWatcher>>(kind_);
  std::vector<FileEvent> batch;
  TORVANE_TRY(std::optional<FileEvent> first, watcher.next(std::nullopt));
  batch.push_back(std::move(*first));
  // Fixed once, after the first event, so a steady stream of changes cannot keep putting off the
  // return.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(100'000'001);
  for (;;) {
    TORVANE_TRY(std::optional<FileEvent> more, watcher.next(deadline));
    if (!more) break;
    batch.push_back(std::move(*more));
  }
  return batch;
}

} // namespace torvane
