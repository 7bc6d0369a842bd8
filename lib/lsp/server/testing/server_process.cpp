/*
 * Runs the server as a child process behind three pipes and turns its output into queued JSON
 * messages. The constructor forks the child, then starts one thread for each output pipe. Callers
 * and the reader thread both send through `write_locked` under the lock of `input_`, so frames
 * cannot mix. Messages leave the queue through `next`, on which `next_matching`, `response_to` and
 * `handshake` are built. `wait` reaps the child, and the destructor needs that before it joins the
 * threads.
 */
#include "lib/lsp/server/testing/server_process.h"

#include "lib/lsp/framing.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char **environ;

namespace torvane::lsp::testing {

namespace {

constexpr size_t kStderrKept = size_t(1) << 20;

void make_pipe(int fds[2]) {
  // Without close-on-exec the server would inherit a write end of its own input and never see that
  // input end. The copies made by dup2 lose the flag, so descriptors 0, 1 and 2 survive execve.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error(fmt::format("pipe: {}", std::strerror(errno)));
}

std::string compact(const Json &value) {
  // The default handler throws on bytes that are not UTF-8; here they become U+FFFD, so a message
  // holding them can still be printed or answered.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

ServerProcess::ServerProcess(const std::filesystem::path &program, const std::filesystem::path &dir,
                             const std::vector<std::string> &env, RequestHandler handler)
    : handler_(std::move(handler)) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  // Everything the child needs is built before the fork: only async-signal-safe calls follow.
  std::vector<std::string> environment;
  for (char **e = environ; *e; ++e) environment.emplace_back(*e);
  environment.insert(environment.end(), env.begin(), env.end());
  // Pointers are taken only once `environment` has its final size, since growing the vector can
  // move the strings and leave them dangling.
  std::vector<char *> envp;
  for (std::string &e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The child runs in `dir`: a relative program path must not be taken from there.
  const std::string path = std::filesystem::absolute(program).string();
  const std::string cwd = dir.string();
  char lsp[] = "lsp";
  char *argv[] = {const_cast<char *>(path.c_str()), lsp, nullptr};
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(fmt::format("fork: {}", std::strerror(errno)));
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // _exit skips the exit handlers and stdio buffers copied from the parent. Through `wait`, a
    // failed chdir shows as code 126 and a failed execve as 127.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // A write to a server that stopped reading must be able to give up.
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  *input_.lock() = in[1];
  output_thread_ = std::thread([this, fd = out[0]] { read_output(fd); });
  error_thread_ = std::thread([this, fd = err[0]] { read_errors(fd); });
}

ServerProcess::~ServerProcess() {
  // A zero timeout checks once. The kill is sent only while the child is unreaped, so its pid
  // cannot have passed to another process.
  if (!wait(Millis(0))) {
    ::kill(pid_, SIGKILL);
    wait(Millis(60000));
  }
  close_input();
  output_thread_.join();
  error_thread_.join();
}

void ServerProcess::read_output(int fd) {
  BufferedReader reader(fd_source(fd, true));
  while (true) {
    // The server writes one header line, "Content-Length: N", and the empty line.
    std::string line;
    if (!reader.read_line(line, kMaxHeaderLine) || line.empty()) break;
    std::optional<Json> message;
    size_t length = 0;
    std::string blank;
    // The prefix is 16 characters, so the shortest good line has 19: prefix, one digit, CR and LF.
    // For a length of 42 the line has 20, and the number is parsed from offset 16. A bad header is
    // queued as a string and reading goes on with what follows.
    if (line.rfind("Content-Length: ", 0) != 0 || line.size() < 19 ||
        line.substr(line.size() - 2) != "\r\n" || !reader.read_line(blank, 4) || blank != "\r\n") {
      message = Json("<malformed frame header: " + line + ">");
    } else {
      length = std::strtoull(line.c_str() + 16, nullptr, 10);
      std::string body;
      bool eof = false;
      if (!reader.read_exact(body, length, &eof)) break;
      message = Json::parse(body, nullptr, false);
      if (message->is_discarded()) message = Json("<not JSON: " + body + ">");
    }
    // A notification lacks the id and a response lacks the method, so both are queued. The handler
    // runs on this thread without a lock, and no later message is read until its answer is written
    // or given up.
    if (message->is_object() && message->contains("id") && message->contains("method")) {
      answer({{"jsonrpc", "2.0"}, {"id", (*message)["id"]}, {"result", handler_(*message)}});
      continue;
    }
    auto output = output_.lock();
    output->messages.push_back(std::move(*message));
    arrived_.notify_all();
  }
  auto output = output_.lock();
  output->ended = true;
  arrived_.notify_all();
}

void ServerProcess::read_errors(int fd) {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    auto errors = stderr_.lock();
    std::string &text = errors->text;
    text.append(buffer, static_cast<size_t>(n));
    // Trimming only past 2 MiB means one move per MiB received rather than one per read. A text of
    // 2097200 bytes loses its first 1048624 and keeps 1048576.
    if (text.size() > 2 * kStderrKept) text.erase(0, text.size() - kStderrKept);
  }
  ::close(fd);
  auto errors = stderr_.lock();
  errors->ended = true;
  errors_ended_.notify_all();
}

bool ServerProcess::write(std::string_view bytes) {
  auto input = input_.lock();
  return write_locked(*input, bytes);
}

// The caller holds the lock of `input_`. After a false return part of `bytes` may already be in
// the pipe, leaving a frame cut short.
bool ServerProcess::write_locked(int fd, std::string_view bytes) {
  auto deadline = std::chrono::steady_clock::now() + write_timeout_.load();
  while (!bytes.empty()) {
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // The pipe is full: wait for room, a second at most, then try again. With a 200 ms limit and
      // 8 MiB sent to a process that reads nothing, the pipe fills and the loop gives up about 200
      // ms after the last accepted byte.
      pollfd ready{fd, POLLOUT, 0};
      (void)::poll(&ready, 1, static_cast<int>(std::min<Millis::rep>(left.count(), 1000)));
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    // The limit is on a server that takes nothing, not on a long message it reads slowly.
    deadline = std::chrono::steady_clock::now() + write_timeout_.load();
  }
  return true;
}

void ServerProcess::answer(const Json &reply) {
  const std::string body = compact(reply);
  auto input = input_.lock();
  // Checked under the lock that `stop_answering` also takes: a reply being written finishes before
  // that call returns, and none starts afterwards.
  if (!answering_) return;
  (void)write_locked(*input, frame_header(body.size()) + body);
}

void ServerProcess::stop_answering() {
  auto input = input_.lock();
  answering_ = false;
}

bool ServerProcess::send_body(std::string_view body) {
  // Header and body go out in one `write`, under one lock. The body is not checked, so tests can
  // frame broken JSON.
  return write(frame_header(body.size()) + std::string(body));
}

bool ServerProcess::send(const Json &message) { return send_body(compact(message)); }

void ServerProcess::close_input() {
  auto input = input_.lock();
  if (*input >= 0) ::close(*input);
  *input = -1;
}

std::optional<Json> ServerProcess::next(Millis timeout) {
  auto output = output_.lock();
  arrived_.wait_for(output, timeout, [&] { return !output->messages.empty() || output->ended; });
  if (output->messages.empty()) return std::nullopt;
  Json message = std::move(output->messages.front());
  output->messages.pop_front();
  return message;
}

std::optional<Json> ServerProcess::next_matching(const std::function<bool(const Json &)> &accept,
                                                 Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // One deadline covers every message: with a timeout of 60000 ms and a rejected message after
    // 20000, the next wait gets 40000. A remainder of 0 still takes a message already queued.
    const auto left =
        std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    std::optional<Json> message = next(left);
    if (!message) return std::nullopt;
    if (accept(*message)) return message;
  }
}

std::optional<Json> ServerProcess::response_to(const Json &id, Millis timeout) {
  return next_matching(
      [&](const Json &m) {
        // Ids are compared as JSON, so 1 does not match "1". Awaiting the later of two responses
        // first discards the earlier one.
        return m.is_object() && !m.contains("method") && m.contains("id") && m["id"] == id;
      },
      timeout);
}

std::optional<ExitStatus> ServerProcess::wait(Millis timeout) {
  // waitpid reports an ended child only once, so the status is kept for later calls.
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      if (WIFSIGNALED(raw)) {
        // Death by SIGKILL (9) gives code 137; `signaled` tells it from a plain exit with 137.
        status_ = ExitStatus{128 + WTERMSIG(raw), true};
      } else {
        status_ = ExitStatus{WEXITSTATUS(raw), false};
      }
      // The exit can be seen before the reader has drained the pipe; a child the server left
      // running may hold it open, so the wait for its end is bounded.
      auto errors = stderr_.lock();
      errors_ended_.wait_for(errors, Millis(5000), [&] { return errors->ended; });
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(Millis(10));
  }
}

std::string ServerProcess::stderr_text() const { return stderr_.lock()->text; }

TempProject::TempProject(const std::vector<std::pair<std::string, std::string>> &files) {
  // The pid separates processes and the counter separates projects within one. A folder left under
  // the same name by an earlier process is removed first.
  static std::atomic<int> counter{0};
  root_ = std::filesystem::temp_directory_path() /
          fmt::format("torvane-lsp-process-{}-{}", ::getpid(), counter++);
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
  std::ofstream(root_ / "torvane.toml") << "";
  for (const auto &[relative, text] : files) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
}

TempProject::~TempProject() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempProject::uri(std::string_view relative) const {
  return "file://" + (root_ / relative).string();
}

Json initialize_request(const std::filesystem::path &root) {
  const std::string root_uri = "file://" + root.string();
  // A braced list becomes an object when each element is a pair starting with a string, otherwise
  // an array, as with "markdown" and "plaintext" below.
  return {{"jsonrpc", "2.0"},
          {"id", 1},
          {"method", "initialize"},
          {"params",
           {{"processId", nullptr},
            {"rootUri", root_uri},
            {"workspaceFolders", Json::array({{{"uri", root_uri}, {"name", "project"}}})},
            {"capabilities",
             {{"workspace", {{"configuration", true}, {"workspaceFolders", true}}},
              {"textDocument",
               {{"publishDiagnostics", {{"relatedInformation", true}}},
                {"hover", {{"contentFormat", {"markdown", "plaintext"}}}},
                {"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}},
                {"completion",
                 {{"completionItem", {{"snippetSupport", true}, {"labelDetailsSupport", true}}}}},
                {"signatureHelp",
                 {{"signatureInformation",
                   {{"parameterInformation", {{"labelOffsetSupport", true}}}}}}},
                {"codeAction",
                 {{"codeActionLiteralSupport",
                   {{"codeActionKind", {{"valueSet", {"quickfix", "refactor", "source"}}}}}},
                  {"resolveSupport", {{"properties", {"edit"}}}}}},
                {"rename", {{"prepareSupport", true}}},
                {"diagnostic", {{"dynamicRegistration", true}}},
                {"inlayHint", {{"dynamicRegistration", true}}}}},
              {"window", {{"workDoneProgress", true}}}}}}}};
}

Json plain_editor_answer(const Json &request) {
  // The protocol wants one result per requested item, so two items give two empty objects.
  // `read_output` has already tested for "method"; the other keys are tested here because
  // operator[] on a const Json needs the key to exist.
  if (request["method"] == "workspace/configuration" && request.contains("params") &&
      request["params"].is_object() && request["params"].contains("items") &&
      request["params"]["items"].is_array()) {
    Json items = Json::array();
    for (size_t i = 0; i < request["params"]["items"].size(); ++i) items.push_back(Json::object());
    return items;
  }
  return nullptr;
}

bool handshake(ServerProcess &server, const std::filesystem::path &root, Millis timeout,
               std::string *why) {
  if (!server.send(initialize_request(root))) {
    *why = "the server's input closed before initialize";
    return false;
  }
  // Notifications queued before the answer are dropped here. `timeout` bounds this wait alone; the
  // sends are bounded by the write timeout.
  std::optional<Json> answer = server.response_to(1, timeout);
  if (!answer || !answer->contains("result")) {
    *why = answer ? "initialize failed: " + compact(*answer) : "initialize was not answered";
    return false;
  }
  if (!server.send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}})) {
    *why = "the server's input closed after initialize";
    return false;
  }
  return true;
}

} // namespace torvane::lsp::testing
