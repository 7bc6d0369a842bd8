// `Watcher`: what the `check --watch` loop waits on for file events. Two kinds: the operating
// system's file-system events (`FileWatcher`, batched: the first event, then whatever follows
// within 0.1 s) and a sentrix subscription (`Sentrix`), whose replies are decoded and turned
// into events. The check command creates only the first kind; a sentrix subscription is made by
// code that connects to the service and hands its notification queue over.

#pragma once

#include "util/result.h"
#include "util/watcher/notify.h"
#include "watch_client/subscription.h"

#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

namespace torvane {

class Sentrix {
public:
  // `root` is what the replies' names are relative to.
  Sentrix(std::filesystem::path root, sentrix::SentrixSubscription subscription)
      : root_(std::move(root)), subscription_(std::move(subscription)) {}

  // The file events of the next reply that carries files (possibly none of them kept); replies
  // of state markers and replies without files are consumed and skipped. Fails with "Failed to
  // get sentrix response" over the client error, or "Sentrix subscription was canceled".
  Result<std::vector<FileEvent>> wait();

private:
  std::filesystem::path root_;
  sentrix::SentrixSubscription subscription_;
};

class Watcher {
public:
  static Watcher notify(std::unique_ptr<FileWatcher> watcher) {
    return Watcher(std::move(watcher));
  }
  static Watcher sentrix(Sentrix sentrix) { return Watcher(std::move(sentrix)); }

  // The next batch of events (never empty for the notify kind).
  Result<std::vector<FileEvent>> wait();

private:
  explicit Watcher(std::unique_ptr<FileWatcher> watcher) : kind_(std::move(watcher)) {}
  explicit Watcher(Sentrix sentrix) : kind_(std::move(sentrix)) {}
  std::variant<std::unique_ptr<FileWatcher>, Sentrix> kind_;
};

} // namespace torvane
