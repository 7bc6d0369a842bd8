// A real `torvane lsp` process driven over its standard input and output by raw frames, for the
// tests and the fuzzer that must see what an editor sees: the bytes the server accepts, every
// answer it writes (a reply under a null id included, which the transport's own reader would
// skip), its standard error and its exit status.
//
// One thread reads the server's frames: the server's own requests (an id and a method) are
// answered at once by the request handler, everything else is queued for `next`. Another
// thread keeps standard error. Writes from any thread are serialised. Every wait has a time
// limit, so that a hung server fails the test that drives it instead of hanging it.

#pragma once

#include "util/lock.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace torvane::lsp::testing {

using Json = nlohmann::json;
using Millis = std::chrono::milliseconds;

// How the process ended: its exit code, or 128 plus the signal that killed it.
struct ExitStatus {
  int code;
  bool signaled;
};

class ServerProcess {
public:
  // Answers a request of the server (an object with "id" and "method"): the result, written back
  // under the request's id.
  using RequestHandler = std::function<Json(const Json &request)>;

  // Starts `program lsp` in `dir` with `env` ("NAME=value") added to the environment. Writing
  // to a process that is gone must fail rather than kill the caller, so SIGPIPE is ignored from
  // here on.
  ServerProcess(const std::filesystem::path &program, const std::filesystem::path &dir,
                const std::vector<std::string> &env, RequestHandler handler);
  ServerProcess(const ServerProcess &) = delete;
  // Kills a process still running and waits for it.
  ~ServerProcess();

  // Raw bytes to the server's input; false once it is closed, or when the server has taken
  // none of them for the write timeout (a minute unless set).
  bool write(std::string_view bytes);
  void set_write_timeout(Millis timeout) { write_timeout_ = timeout; }
  // One frame holding `body`, byte for byte.
  bool send_body(std::string_view body);
  bool send(const Json &message);
  void close_input();
  // From here on the server's own requests go unanswered, so that nothing the reader thread
  // writes can land after (or inside) bytes the test writes next.
  void stop_answering();

  // The next message the server wrote that is not a request of its own; nothing after
  // `timeout` or once its output has ended. A frame that is not JSON reads as a string.
  std::optional<Json> next(Millis timeout);
  // The first message for which `accept` holds, skipping the others; nothing after `timeout`.
  std::optional<Json> next_matching(const std::function<bool(const Json &)> &accept,
                                    Millis timeout);
  // The response to request `id`.
  std::optional<Json> response_to(const Json &id, Millis timeout);

  // How the process ended, waiting at most `timeout`; nothing while it runs. Once it has ended,
  // what it wrote to standard error has been read too.
  std::optional<ExitStatus> wait(Millis timeout);
  // What the server wrote to standard error so far (the last megabyte).
  std::string stderr_text() const;
  pid_t pid() const { return pid_; }

private:
  void read_output(int fd);
  void read_errors(int fd);
  bool write_locked(int fd, std::string_view bytes);
  // The reply to one of the server's requests, unless answering has stopped.
  void answer(const Json &reply);

  // What the reader thread queued for `next`.
  struct Output {
    std::deque<Json> messages;
    bool ended = false;
  };

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  RequestHandler handler_;
  std::atomic<Millis> write_timeout_{Millis(60000)};
  // The write end of the server's input (non-blocking), -1 once closed; held for a whole write.
  Mutex<int> input_{-1};
  // Read and written only under `input_`'s lock.
  bool answering_ = true;
  Mutex<Output> output_;
  // Signalled when `output_` gains a message or ends.
  Condvar arrived_;
  // What the server wrote to standard error, and whether the pipe has reached its end.
  struct Errors {
    std::string text;
    bool ended = false;
  };
  mutable Mutex<Errors> stderr_;
  // Signalled when `stderr_` ends.
  Condvar errors_ended_;
  std::thread output_thread_;
  std::thread error_thread_;
};

// A small project in a fresh temporary folder: `torvane.toml` and the given files. Removed with
// the object.
class TempProject {
public:
  explicit TempProject(const std::vector<std::pair<std::string, std::string>> &files);
  TempProject(const TempProject &) = delete;
  ~TempProject();
  const std::filesystem::path &root() const { return root_; }
  std::string uri(std::string_view relative) const;

private:
  std::filesystem::path root_;
};

// The "initialize" request of a plain editor for the workspace folder `root`, with id 1.
Json initialize_request(const std::filesystem::path &root);
// The answer to a server request as a plain editor gives it: settings for
// "workspace/configuration", null for the rest.
Json plain_editor_answer(const Json &request);
// "initialize", its answer, then "initialized"; false (with the reason in `why`) when the
// server did not answer within `timeout`.
bool handshake(ServerProcess &server, const std::filesystem::path &root, Millis timeout,
               std::string *why);

} // namespace torvane::lsp::testing
