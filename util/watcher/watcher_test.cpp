// The sentrix kind of the watcher end to end: a sentrix-like server on a local socket sends
// replies, a connection task of the test frames them into the subscription's queue, and
// `Sentrix::wait` turns them into file events (or ends with the client's errors).

#include "util/watcher/sentrix_query.h"
#include "util/watcher/watcher.h"
#include "watch_client/qbin/testing/encoder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace torvane {
namespace {

using qbin::testing::Encoder;

struct Entry {
  std::string name;
  std::string type;
  bool exists;
  bool new_;
};

// Each count is written ahead of its members and has to match them: `version`, `clock` and `files`
// make 3, and `state-enter` makes 4.
Encoder files_reply(const std::vector<Entry> &entries, bool state_enter = false) {
  Encoder e;
  e.object(state_enter ? 4 : 3).str("version").str("1").str("clock").str("c:1");
  if (state_enter) e.str("state-enter").str("hg.update");
  e.str("files").array(static_cast<int64_t>(entries.size()));
  for (const Entry &f : entries) {
    // `size` is a fifth member that `Entry` lacks; the reply still decodes with it.
    e.object(5).str("name").str(f.name).str("type").str(f.type).str("exists").boolean(f.exists);
    e.str("new").boolean(f.new_).str("size").int_(3);
  }
  return e;
}

// The length of the PDU at the front of `buf`, once its header is complete.
std::optional<size_t> pdu_length(const std::vector<uint8_t> &buf) {
  // Index 6 holds the tag that tells how wide the length is, so 7 bytes are needed to see it.
  if (buf.size() < 7) return std::nullopt;
  const size_t width = buf[6] == 0x03 ? 1 : buf[6] == 0x04 ? 2 : buf[6] == 0x05 ? 4 : 8;
  if (buf.size() < 7 + width) return std::nullopt;
  uint64_t n = 0;
  // The lowest byte comes first: after tag 0x04, the bytes 2c 01 give 0x2c + (1 << 8) = 300, and
  // the whole PDU takes 7 + 2 + 300 = 309 bytes.
  for (size_t i = 0; i < width; ++i) n |= uint64_t(buf[7 + i]) << (8 * i);
  return 7 + width + n;
}

class SentrixServer {
public:
  // One thread sets up both ends. `connect` can finish before `accept` is called because the
  // listener has a backlog, so `listen` has to come first.
  SentrixServer() {
    // An array and not a pointer to the literal, since `mkdtemp` writes the final name over the
    // X's.
    char dir[] = "/tmp/torvane_sentrix_XXXXXX";
    dir_ = mkdtemp(dir);
    const std::string path = dir_ + "/sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    client_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(client_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    server_ = ::accept(listener_, nullptr, nullptr);
    // Has to exist before the thread below starts, as that thread pushes into it.
    queue_ = std::make_shared<sentrix::NotificationQueue>();
    // The connection task: frames the byte stream into replies until the server hangs up.
    reader_ = std::thread([this] {
      std::vector<uint8_t> buf;
      uint8_t chunk[256];
      for (;;) {
        const ssize_t n = ::read(client_, chunk, sizeof chunk);
        if (n <= 0) break;
        buf.insert(buf.end(), chunk, chunk + n);
        // One read may bring several replies or part of one. Whole ones are taken off the front,
        // and an unfinished one stays in `buf` until more bytes arrive.
        while (auto len = pdu_length(buf)) {
          if (buf.size() < *len) break;
          queue_->push(std::vector<uint8_t>(buf.begin(), buf.begin() + *len));
          buf.erase(buf.begin(), buf.begin() + *len);
        }
      }
      // Lets a `wait` that has used up the replies end with an error; otherwise nothing would wake
      // it.
      queue_->close_senders();
    });
  }
  // Closing the server end first makes the blocked `read` return, which ends the thread; joining
  // before that would hang. `client_` is closed after the join because the thread reads from it.
  ~SentrixServer() {
    hang_up();
    reader_.join();
    ::close(client_);
    ::close(listener_);
    std::filesystem::remove_all(dir_);
  }
  // A failed `ASSERT_EQ` leaves just this function, so the calling test goes on.
  void send(const Encoder &body) {
    const std::vector<uint8_t> pdu = Encoder::pdu(body);
    ASSERT_EQ(::write(server_, pdu.data(), pdu.size()), static_cast<ssize_t>(pdu.size()));
  }
  // The reset to -1 lets a test hang up early and the destructor call this again without closing
  // the descriptor twice.
  void hang_up() {
    if (server_ >= 0) ::close(server_);
    server_ = -1;
  }
  // The watcher shares `queue_` with the reader thread, which is how the bytes given to `send`
  // reach its `wait`.
  Sentrix watcher() { return Sentrix("/root", sentrix::SentrixSubscription{"s", "/root", queue_}); }

private:
  std::string dir_;
  int listener_ = -1, client_ = -1, server_ = -1;
  std::shared_ptr<sentrix::NotificationQueue> queue_;
  std::thread reader_;
};

std::vector<std::string> describe(const std::vector<FileEvent> &events) {
  std::vector<std::string> out;
  for (const FileEvent &e : events) {
    const char *kind = e.kind == FileEventKind::Create   ? "create"
                       : e.kind == FileEventKind::Modify ? "modify"
                                                         : "remove";
    out.push_back(std::string(kind) + " " + e.paths.at(0).native());
  }
  return out;
}

TEST(SentrixWatcher, RepliesBecomeEvents) {
  SentrixServer server;
  Watcher watcher = Watcher::sentrix(server.watcher());
  // Skipped: a state notification (files and all), then a reply without files.
  server.send(files_reply({{"x.py", "f", true, true}}, /*state_enter=*/true));
  // The clock is an integer here and a string in `files_reply`; the reply is accepted either way.
  Encoder no_files;
  no_files.object(2).str("version").str("1").str("clock").int_(4);
  server.send(no_files);
  // A file that is gone is a removal even when marked new, as `pkg` is. For existing files `new`
  // parts create from modify. Types `b` and `p` give no event, so six entries make four events.
  server.send(files_reply({{"a.py", "f", true, true},
                           {"b.py", "f", true, false},
                           {"pkg", "d", false, true},
                           {"link", "l", false, false},
                           {"dev", "b", true, true},
                           {"pipe", "p", true, true}}));
  auto events = watcher.wait();
  ASSERT_TRUE(events.ok()) << events.error().alternate();
  EXPECT_EQ(describe(events.value()),
            (std::vector<std::string>{"create /root/a.py", "modify /root/b.py", "remove /root/pkg",
                                      "remove /root/link"}));
  // A list without entries still counts as a reply with files, so `wait` returns instead of going
  // on to the next reply.
  server.send(files_reply({}));
  EXPECT_TRUE(watcher.wait().value().empty());

  // One unknown type fails the whole reply; the last text of the chain is the innermost cause.
  server.send(files_reply({{"a.py", "x", true, true}}));
  EXPECT_EQ(watcher.wait().error().chain().back(),
            "error while deserializing QBIN: Sentrix Server returned impossible file type x");

  // The reader thread sees the end of the stream and closes the queue, which the next `wait`
  // reports as a lost connection.
  server.hang_up();
  auto lost = watcher.wait();
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().alternate(),
            "Failed to get sentrix response: Lost connection to sentrix: Client task exited");
}

TEST(SentrixWatcher, Canceled) {
  auto queue = std::make_shared<sentrix::NotificationQueue>();
  Sentrix watcher("/r", sentrix::SentrixSubscription{"s", "/r", queue});
  // A cancellation arrives as a valid update, so its error lacks the `Failed to get sentrix
  // response` context.
  queue->push(sentrix::Canceled{});
  EXPECT_EQ(watcher.wait().error().alternate(), "Sentrix subscription was canceled");
}

TEST(SentrixWatcher, MalformedEntriesFailTheReply) {
  auto queue = std::make_shared<sentrix::NotificationQueue>();
  Sentrix watcher("/r", sentrix::SentrixSubscription{"s", "/r", queue});
  // `array(1)` promises one element, so the callback must write exactly one value.
  auto entry_reply = [](std::function<void(Encoder &)> entry) {
    Encoder e;
    e.object(3).str("version").str("1").str("clock").str("c").str("files").array(1);
    entry(e);
    return Encoder::pdu(e);
  };
  struct Case {
    std::function<void(Encoder &)> entry;
    std::string last;
  };
  const std::string p = "error while deserializing QBIN: ";
  const Case cases[] = {
      {[](Encoder &e) {
         e.object(3).str("name").str("a").str("type").str("f").str("exists").boolean(true);
       },
       p + "missing field `new`"},
      {[](Encoder &e) {
         // The integer 1 is not taken for true.
         e.object(4)
             .str("name")
             .str("a")
             .str("type")
             .str("f")
             .str("exists")
             .int_(1)
             .str("new")
             .boolean(true);
       },
       p + "invalid type: integer `1`, expected a boolean"},
      {[](Encoder &e) { e.object(2).str("name").str("a").str("name").str("b"); },
       p + "duplicate field `name`"},
      // Every member is looked for before any value is read.
      {[](Encoder &e) {
         e.object(3).str("name").int_(1).str("type").str("f").str("exists").boolean(true);
       },
       p + "missing field `new`"},
      {[](Encoder &e) {
         // Two things are wrong here, and the repeated `name` is reported rather than its integer
         // value.
         e.object(5)
             .str("name")
             .int_(1)
             .str("name")
             .str("b")
             .str("type")
             .str("f")
             .str("exists")
             .boolean(true)
             .str("new")
             .boolean(true);
       },
       p + "duplicate field `name`"},
      {[](Encoder &e) { e.array(0); },
       p + "invalid type: sequence, expected struct SubscriptionFields"},
      {[](Encoder &e) {
         // 0xff cannot occur in UTF-8. The decoder hands byte strings on unchecked, so the refusal
         // comes from the reader of the path.
         e.object(4)
             .str("name")
             .bytes("\xff")
             .str("type")
             .str("f")
             .str("exists")
             .boolean(true)
             .str("new")
             .boolean(true);
       },
       p + "invalid value: byte array, expected path string"},
  };
  for (const Case &c : cases) {
    queue->push(entry_reply(c.entry));
    auto out = watcher.wait();
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().chain().front(), "Failed to get sentrix response");
    EXPECT_EQ(out.error().chain().back(), c.last);
  }
  // A template row that skips a member fails on it.
  Encoder e;
  e.object(3).str("version").str("1").str("clock").str("c").str("files");
  // The keys are given once and the row holds just values, with a skip in the place of `new`. A
  // skip reaches the reader as none, hence `Option value` in the message.
  e.template_({"name", "type", "exists", "new"}, 1).str("a").str("f").boolean(true).skip();
  queue->push(Encoder::pdu(e));
  EXPECT_EQ(watcher.wait().error().chain().back(),
            p + "invalid type: Option value, expected a boolean");
}

} // namespace
} // namespace torvane
