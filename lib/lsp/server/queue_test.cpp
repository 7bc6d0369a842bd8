// Tests of the event queue and the background task queues: ordering, the last-mutation mark,
// the held-back request, and many senders against one receiver (run under ThreadSanitizer).

#include "lib/lsp/server/queue.h"

#include "lib/lsp/server/parts.h"
#include "lib/lsp/server/server.h"

#include <gtest/gtest.h>

#include <thread>

namespace torvane::lsp {
namespace {

LspEvent request(int id, std::string method = "textDocument/hover") {
  return events::LspRequest{
      Request{std::move(method), RequestId(id), std::nullopt, Json::object()}};
}

LspEvent change() {
  return events::DidChangeTextDocument{lsp_types::DidChangeTextDocumentParams{}};
}

QueuedEvent take(LspQueue &queue) {
  LspQueue::Received received = queue.recv_until(std::nullopt);
  EXPECT_EQ(received.status, LspQueue::RecvStatus::Event);
  return std::move(*received.event);
}

TEST(LspQueue, PriorityEventsOvertakeAndTheMarkTellsStaleRequests) {
  LspQueue queue;
  ASSERT_FALSE(queue.send(request(1)));
  ASSERT_FALSE(queue.send(change()));
  ASSERT_FALSE(queue.send(request(3)));
  ASSERT_FALSE(queue.send(events::CancelRequest{RequestId(3)}));
  EXPECT_EQ(take(queue).event.describe(), "CancelRequest");
  QueuedEvent first = take(queue);
  EXPECT_EQ(first.event.describe(), "LspRequest(textDocument/hover)");
  // The change queued after it still waits: the request is stale.
  EXPECT_GT(queue.last_mutation_seq(), first.seq);
  QueuedEvent edit = take(queue);
  EXPECT_EQ(edit.event.describe(), "DidChangeTextDocument");
  EXPECT_EQ(queue.last_mutation_seq(), 0u);
  QueuedEvent second = take(queue);
  EXPECT_GT(second.seq, edit.seq);
  EXPECT_TRUE(queue.last_text_change().has_value());
}

// A save moves the mutation mark but not the content one: an edit followed by its save is not
// overtaken, an edit followed by another edit (before or after a save) is.
TEST(LspQueue, ASaveDoesNotOvertakeTheEditBeforeIt) {
  LspQueue queue;
  const LspEvent save = events::DidSaveTextDocument{lsp_types::DidSaveTextDocumentParams{}};
  EXPECT_FALSE(save.is_content_mutation());
  EXPECT_TRUE(save.is_mutation());
  ASSERT_FALSE(queue.send(change()));
  ASSERT_FALSE(queue.send(save));
  ASSERT_FALSE(queue.send(change()));
  ASSERT_FALSE(queue.send(save));
  QueuedEvent first = take(queue);
  EXPECT_GT(queue.last_content_mutation_seq(), first.seq);
  EXPECT_EQ(take(queue).event.describe(), "DidSaveTextDocument");
  QueuedEvent second = take(queue);
  EXPECT_EQ(queue.last_content_mutation_seq(), 0u);
  EXPECT_GT(queue.last_mutation_seq(), second.seq);
  take(queue);
  EXPECT_EQ(queue.last_mutation_seq(), 0u);
}

TEST(LspQueue, HeldRequestIsReleasedAtItsDueTimeAndDisplacedByANewerOne) {
  LspQueue queue;
  const Instant now = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.send_delayed(QueuedEvent{request(1, "textDocument/inlayHint"), now, 1},
                                  now + std::chrono::milliseconds(30)));
  std::optional<QueuedEvent> displaced =
      queue.send_delayed(QueuedEvent{request(2, "textDocument/inlayHint"), now, 2},
                         now + std::chrono::milliseconds(40));
  ASSERT_TRUE(displaced);
  EXPECT_EQ(displaced->seq, 1u);
  // A deadline before the due time times out and keeps the request held.
  EXPECT_EQ(queue.recv_until(now + std::chrono::milliseconds(5)).status,
            LspQueue::RecvStatus::Timeout);
  QueuedEvent released = take(queue);
  EXPECT_EQ(released.seq, 2u);
  EXPECT_GE(std::chrono::steady_clock::now(), now + std::chrono::milliseconds(40));
}

// A held-back request comes back with its old number: a change queued and processed while it
// was held still makes it stale. Edits are overtaken only by content changes still waiting, and
// a request queued after the last change is not stale.
TEST(LspQueue, AHeldRequestIsStaleAfterAChangeProcessedMeanwhile) {
  LspQueue queue;
  ASSERT_FALSE(queue.send(request(1, "textDocument/inlayHint")));
  QueuedEvent hint = take(queue);
  EXPECT_FALSE(queue.followed_by_mutation(hint));
  EXPECT_FALSE(queue.send_delayed(std::move(hint), std::chrono::steady_clock::now()));
  ASSERT_FALSE(queue.send(change()));
  QueuedEvent edit = take(queue);
  EXPECT_FALSE(queue.followed_by_mutation(edit));
  QueuedEvent released = take(queue);
  EXPECT_EQ(released.event.describe(), "LspRequest(textDocument/inlayHint)");
  EXPECT_TRUE(queue.followed_by_mutation(released));

  ASSERT_FALSE(queue.send(request(2)));
  EXPECT_FALSE(queue.followed_by_mutation(take(queue)));
  ASSERT_FALSE(queue.send(change()));
  ASSERT_FALSE(queue.send(events::DidSaveTextDocument{lsp_types::DidSaveTextDocumentParams{}}));
  QueuedEvent saved_edit = take(queue);
  EXPECT_FALSE(queue.followed_by_mutation(saved_edit));
  EXPECT_FALSE(queue.followed_by_mutation(take(queue)));
}

TEST(LspQueue, ClosedQueueGivesEventsBack) {
  LspQueue queue;
  queue.close();
  EXPECT_TRUE(queue.send(events::Exit{}).has_value());
  EXPECT_EQ(queue.recv_until(std::nullopt).status, LspQueue::RecvStatus::Closed);
}

TEST(LspQueueConcurrency, ManySendersOneReceiverKeepPerSenderOrder) {
  LspQueue queue;
  constexpr int kSenders = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&queue, s] {
      for (int i = 0; i < kEach; ++i) {
        if (i % 7 == 0) {
          (void)queue.send(change());
        } else {
          (void)queue.send(request(s * kEach + i));
        }
      }
    });
  }
  std::vector<int> last(kSenders, -1);
  for (int n = 0; n < kSenders * kEach; ++n) {
    QueuedEvent event = take(queue);
    if (auto *r = event.event.get_if<events::LspRequest>()) {
      const int id = r->request.id.as_int();
      EXPECT_GT(id % kEach, last[id / kEach]);
      last[id / kEach] = id % kEach;
    }
  }
  for (auto &t : senders) t.join();
  EXPECT_EQ(queue.recv_until(std::chrono::steady_clock::now()).status,
            LspQueue::RecvStatus::Timeout);
}

// Searches wait for the indexing runs queued before them, the hold of the first settings
// included, while the runs end on other threads; a stop ends a wait early.
TEST(Indexing, SearchesWaitForTheRunsQueuedBeforeThem) {
  Indexing indexing(IndexingMode::LazyNonBlockingBackground, 10);
  EXPECT_TRUE(indexing.wait_until_indexed([] { return false; }));
  indexing.hold_until_configured();
  constexpr int kRuns = 8;
  for (int i = 0; i < kRuns; ++i) indexing.run_queued();
  std::atomic<int> ended{0};
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&] {
      ended.fetch_add(1);
      indexing.run_finished();
    });
  }
  std::thread settings([&] { indexing.configured(); });
  std::vector<std::thread> searches;
  std::atomic<int> complete{0};
  for (int i = 0; i < 4; ++i) {
    searches.emplace_back([&] {
      if (indexing.wait_until_indexed([] { return false; })) {
        EXPECT_EQ(ended.load(), kRuns);
        complete.fetch_add(1);
      }
    });
  }
  for (std::thread &t : runs) t.join();
  settings.join();
  for (std::thread &t : searches) t.join();
  EXPECT_EQ(complete.load(), 4);
  EXPECT_FALSE(indexing.indexing());
  // A run that never ends: the wait stops when asked to.
  indexing.run_queued();
  std::atomic<bool> stop{false};
  std::thread search(
      [&] { EXPECT_FALSE(indexing.wait_until_indexed([&] { return stop.load(); })); });
  stop.store(true);
  search.join();
  EXPECT_TRUE(indexing.indexing());
  indexing.run_finished();
}

// A server thread that cannot be started ends the program: the event loop with a message of
// its own, every other thread with the common one (a stack no machine can map stands for the
// failure).
TEST(ServerThreads, AThreadThatCannotStartIsFatal) {
  constexpr size_t kUnmappable = size_t{1} << 62;
  EXPECT_DEATH(spawn_thread(kUnmappable, nullptr, [] {}), "failed to spawn thread");
  EXPECT_DEATH(spawn_event_loop_thread(kUnmappable, [] {}),
               "failed to spawn LSP event loop thread");
}

} // namespace
} // namespace torvane::lsp
