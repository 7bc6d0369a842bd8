/*
 * Starts a child program with its output going into two pipes, collects both streams and reports
 * how the child ended. run_process prepares pipes and spawn settings, starts the child, drains the
 * pipes until both reach end of file, then waits for the exit status. One deadline covers both
 * phases; passing it sets timed_out, which leads to a kill of the child's process group. Small
 * owner types release descriptors and spawn settings on whichever return is taken.
 */
#include "config/process.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace torvane {

std::string os_error_text(int err) {
  return fmt::format("{} (os error {})", std::strerror(err), err);
}

std::string ProcessOutput::status_text() const {
  // Tested first: a child killed at the deadline also has its signal set to 9, and the text should
  // name the timeout instead.
  if (timed_out) return "timed out";
  if (exit_code) return fmt::format("exit status: {}", *exit_code);
  if (signal) {
    const char *name = sigabbrev_np(*signal);
    return name ? fmt::format("signal: {} (SIG{})", *signal, name)
                : fmt::format("signal: {}", *signal);
  }
  return "unknown status";
}

namespace {

class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int *out() { return &fd_; }

private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
  int open() {
    int fds[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies that adddup2 makes
    // as 1 and 2 survive the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    *read.out() = fds[0];
    *write.out() = fds[1];
    return 0;
  }
};

class SpawnSetup {
public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

} // namespace

Result<ProcessOutput> run_process(const std::filesystem::path &program,
                                  const std::vector<std::string> &args,
                                  const ProcessOptions &options) {
  Pipe out, err;
  if (int e = out.open(); e != 0) return Error(os_error_text(e));
  if (int e = err.open(); e != 0) return Error(os_error_text(e));

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions_, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions_, err.write.get(), 2);
  if (options.cwd) {
    posix_spawn_file_actions_addchdir_np(&setup.actions_, options.cwd->c_str());
  }
  // Its own process group, so that a timeout stops whatever the program started as well.
  posix_spawnattr_setflags(&setup.attr_,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group whose id is the child's pid, which the kill of -pid relies on.
  posix_spawnattr_setpgroup(&setup.attr_, 0);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  // A child inherits blocked and ignored signals, so nothing is left blocked here and SIGPIPE gets
  // its default action back.
  posix_spawnattr_setsigmask(&setup.attr_, &empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);

  std::vector<std::string> argv_storage;
  argv_storage.reserve(args.size() + 1);
  argv_storage.push_back(program.native());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers refer into argv_storage, so it must be complete by now and stay alive and
  // unchanged until the spawn.
  for (std::string &a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const bool search = program.native().find('/') == std::string::npos;
  const int spawned = search ? ::posix_spawnp(&pid, program.c_str(), &setup.actions_, &setup.attr_,
                                              argv.data(), environ)
                             : ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attr_,
                                             argv.data(), environ);
  if (spawned != 0) return Error(os_error_text(spawned));
  // While the parent holds a write end, read would not report end of file and the loop below would
  // run to the deadline.
  out.write.reset();
  err.write.reset();

  ProcessOutput result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  bool out_open = true, err_open = true;
  char buffer[65536];
  // Both pipes are watched together, so a child that fills one while the other is idle does not
  // get stuck. A background process that inherited a write end keeps its pipe open, and the loop
  // then lasts until the deadline.
  while (out_open || err_open) {
    // Rounded towards zero, so 0.9 ms left becomes 0 and counts as expired; a negative value must
    // not reach poll, where it means no limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (out_open) fds[count++] = pollfd{out.read.get(), POLLIN, 0};
    if (err_open) fds[count++] = pollfd{err.read.get(), POLLIN, 0};
    const int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      result.timed_out = true;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const bool is_out = fds[i].fd == out.read.get();
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (is_out ? result.stdout_bytes : result.stderr_bytes).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        (is_out ? out_open : err_open) = false;
      }
    }
  }
  // The program may outlive its output; wait for it within the same deadline. Stopping the
  // group before reaping the child keeps the group id from being reused meanwhile.
  int status = 0;
  while (!result.timed_out) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      break;
    }
    ::usleep(2000);
  }
  if (result.timed_out) {
    ::kill(-pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait has no limit of its own.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

} // namespace torvane
