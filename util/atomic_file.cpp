// File: util/atomic_file.cpp

#include "util/atomic_file.h"

#include "util/fs.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace torvane {

namespace {

Error replace_os_error(std::string_view what, int err) {
  return Error(fmt::format("{} (os error {})", std::strerror(err), err)).context(std::string(what));
}

// --- Clean-up on interruption ------------------------------------------------------------------
//
// The signal handler may only touch what is async-signal-safe: fixed slots of path bytes
// claimed with atomics, and counters.

// As many slots as writers can run at once; a writer that finds none free waits for one, so no
// temporary file is ever left unregistered.
constexpr size_t kTempSlots = 256;
struct TempSlot {
  std::atomic<bool> used{false};
  std::atomic<bool> ready{false};
  char path[PATH_MAX + 1] = {};
};
std::array<TempSlot, kTempSlots> g_temp_slots;
std::atomic<size_t> g_batch_total{0};
std::atomic<size_t> g_batch_done{0};

constexpr std::array<int, 3> kInterrupts = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

// Appends the decimal digits of n.
char *put_number(char *out, size_t n) {
  char digits[24];
  size_t len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (len > 0) *out++ = digits[--len];
  return out;
}

char *put_text(char *out, const char *text) {
  while (*text) *out++ = *text++;
  return out;
}

void on_interrupt(int sig) {
  for (TempSlot &slot : g_temp_slots) {
    if (slot.ready.load()) ::unlink(slot.path);
  }
  const size_t total = g_batch_total.load();
  const size_t done = g_batch_done.load();
  if (total != 0 && done < total) {
    char message[160];
    char *p = put_text(message, "torvane: interrupted after replacing ");
    p = put_number(p, done);
    p = put_text(p, " of ");
    p = put_number(p, total);
    p = put_text(p, " files; the others are unchanged\n");
    ssize_t ignored = ::write(STDERR_FILENO, message, static_cast<size_t>(p - message));
    (void)ignored;
  }
  // End the way the signal would have ended the process without us.
  for (size_t i = 0; i < kInterrupts.size(); ++i) {
    if (kInterrupts[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  }
  ::raise(sig);
}

void install_interrupt_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < kInterrupts.size(); ++i) {
      struct sigaction action {};
      action.sa_handler = on_interrupt;
      ::sigemptyset(&action.sa_mask);
      ::sigaction(kInterrupts[i], nullptr, &g_previous[i]);
      // An ignored signal stays ignored; a handler of the program's own stays in charge.
      if (g_previous[i].sa_handler != SIG_DFL || (g_previous[i].sa_flags & SA_SIGINFO)) continue;
      ::sigaction(kInterrupts[i], &action, nullptr);
    }
  });
}

// Holds a temporary file's path where the interrupt handler finds it. It is registered before the
// file is created, so an interruption between the two cannot leave the file behind.
class TempRegistration {
public:
  explicit TempRegistration(const std::filesystem::path &path) {
    install_interrupt_handlers();
    const std::string &text = path.native();
    if (text.size() > PATH_MAX) return;
    for (;;) {
      for (TempSlot &s : g_temp_slots) {
        bool expected = false;
        if (!s.used.compare_exchange_strong(expected, true)) continue;
        std::memcpy(s.path, text.c_str(), text.size() + 1);
        s.ready.store(true);
        slot_ = &s;
        return;
      }
      std::this_thread::yield();
    }
  }
  TempRegistration(const TempRegistration &) = delete;
  TempRegistration &operator=(const TempRegistration &) = delete;
  ~TempRegistration() {
    if (slot_ == nullptr) return;
    slot_->ready.store(false);
    slot_->used.store(false);
  }

private:
  TempSlot *slot_ = nullptr;
};

// A new file with a unique name in `dir`, with `mode` before the umask, registered for clean-up
// from before it exists until the registration ends.
struct TempFile {
  int fd;
  std::filesystem::path path;
  std::unique_ptr<TempRegistration> registration;
};

Result<TempFile> create_temp(const std::filesystem::path &dir, const std::string &stem,
                             mode_t mode) {
  // Seeded once per thread: reports replace thousands of files from every worker.
  thread_local std::mt19937_64 rng = [] {
    std::random_device rd;
    return std::mt19937_64((static_cast<uint64_t>(rd()) << 32) ^ rd() ^
                           static_cast<uint64_t>(getpid()));
  }();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = fmt::format(".{}.{:016x}.tmp", stem, rng());
    auto path = dir / name;
    auto registration = std::make_unique<TempRegistration>(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile{fd, std::move(path), std::move(registration)};
    if (errno == EEXIST) continue;
    return replace_os_error(fmt::format("failed to create a temporary file in `{}`", dir.string()),
                            errno);
  }
  return Error(
      fmt::format("failed to create a temporary file in `{}`: too many attempts", dir.string()));
}

Status write_whole(int fd, std::span<const std::string_view> pieces) {
  // Each call hands the kernel as many of the remaining pieces as it takes at once.
  std::array<iovec, 64> vec;
  size_t next = 0;
  size_t done = 0;
  while (next < pieces.size()) {
    size_t count = 0;
    for (size_t i = next; i < pieces.size() && count < vec.size(); ++i) {
      std::string_view piece = pieces[i];
      if (i == next) piece.remove_prefix(done);
      if (piece.empty()) continue;
      vec[count++] = iovec{const_cast<char *>(piece.data()), piece.size()};
    }
    if (count == 0) break;
    ssize_t n = ::writev(fd, vec.data(), static_cast<int>(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      return replace_os_error("failed to write the temporary file", errno);
    }
    size_t left = static_cast<size_t>(n);
    while (next < pieces.size() && left >= pieces[next].size() - done) {
      left -= pieces[next].size() - done;
      done = 0;
      ++next;
    }
    done += left;
  }
  return Ok{};
}

Status write_whole(int fd, std::string_view text) {
  return write_whole(fd, std::span<const std::string_view>(&text, 1));
}

// The file a replacement writes: `path`, or the file its symbolic links lead to.
Result<std::filesystem::path> replacement_target(const std::filesystem::path &path) {
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
  char *resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return replace_os_error(fmt::format("failed to follow the symbolic link `{}`", path.string()),
                            errno);
  }
  std::filesystem::path out(resolved);
  ::free(resolved);
  return out;
}

// Why an existing file must not be replaced; none when it may be.
std::optional<std::string> refusal(const struct stat &st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file; it is left as it is";
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return "the file is read-only; it is left as it is";
  }
  if (st.st_nlink > 1) {
    return fmt::format("the file has {} hard links, which replacing it would split; it is left "
                       "as it is",
                       st.st_nlink);
  }
  return std::nullopt;
}

enum class Sync : uint8_t { ToStorage, No };

Result<ReplaceOutcome> replace_file(const std::filesystem::path &link_path,
                                    const std::function<Status(int fd)> &write_text,
                                    std::optional<std::string_view> expected,
                                    std::string_view permissions_context, Sync sync) {
  TORVANE_TRY(const std::filesystem::path path, replacement_target(link_path));
  std::optional<struct stat> old;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    old = st;
  } else if (errno != ENOENT) {
    return replace_os_error(permissions_context, errno);
  }
  if (old) {
    if (std::optional<std::string> why = refusal(*old)) return Error(std::move(*why));
  }

  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string stem = path.filename().string();
  if (stem.empty()) stem = "file";
  // A new file gets the usual bits under the umask; a replacement starts private and takes the
  // old file's bits and owner below.
  TORVANE_TRY(TempFile temp, create_temp(dir, stem, old ? 0600 : 0666));
  const int fd = temp.fd;
  const std::filesystem::path temp_path = temp.path;

  auto fail = [&, fd = fd, temp_path = temp_path](Error e) -> Result<ReplaceOutcome> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp_path.c_str());
    return e;
  };

  if (auto st2 = write_text(fd); !st2.ok()) return fail(std::move(st2).error());
  if (old) {
    struct stat mine {};
    if (::fstat(fd, &mine) == 0 && (mine.st_uid != old->st_uid || mine.st_gid != old->st_gid)) {
      while (::fchown(fd, old->st_uid, old->st_gid) != 0) {
        if (errno != EINTR) {
          return fail(
              replace_os_error("failed to give the new file the owner of the old one", errno));
        }
      }
    }
  }
  while (old && ::fchmod(fd, old->st_mode & 07777) != 0) {
    if (errno != EINTR) return fail(replace_os_error("failed to set the permissions", errno));
  }
  while (sync == Sync::ToStorage && ::fsync(fd) != 0) {
    if (errno != EINTR)
      return fail(replace_os_error("failed to synchronise the temporary file", errno));
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp_path.c_str());
    return replace_os_error("failed to close the temporary file", err);
  }

  if (expected) {
    auto now = read(path, ReadLimit::Data);
    if (!now.ok() || *now != *expected) {
      ::unlink(temp_path.c_str());
      return ReplaceOutcome::Abandoned;
    }
  }
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_path.c_str());
    return replace_os_error(
        fmt::format("failed to rename the temporary file onto `{}`", path.string()), err);
  }
  return ReplaceOutcome::Replaced;
}

} // namespace

Result<ReplaceOutcome> replace_file_atomically(const std::filesystem::path &path,
                                               std::string_view text,
                                               std::optional<std::string_view> expected,
                                               std::string_view permissions_context) {
  return replace_file(
      path, [text](int fd) { return write_whole(fd, text); }, expected, permissions_context,
      Sync::ToStorage);
}

Result<ReplaceOutcome> replace_file_unsynced(const std::filesystem::path &path,
                                             std::string_view text) {
  return replace_file_unsynced(path, std::span<const std::string_view>(&text, 1));
}

Result<ReplaceOutcome> replace_file_unsynced(const std::filesystem::path &path,
                                             std::span<const std::string_view> pieces) {
  return replace_file(
      path, [pieces](int fd) { return write_whole(fd, pieces); }, std::nullopt,
      "while reading the permissions of the existing file", Sync::No);
}

Status ReplacementWriter::write(std::string_view piece) { return write_whole(fd_, piece); }

Result<ReplaceOutcome>
replace_file_unsynced_streamed(const std::filesystem::path &path,
                               const std::function<Status(ReplacementWriter &)> &produce) {
  return replace_file(
      path,
      [&produce](int fd) {
        ReplacementWriter writer(fd);
        return produce(writer);
      },
      std::nullopt, "while reading the permissions of the existing file", Sync::No);
}

ReplacementBatch::ReplacementBatch(size_t total) {
  install_interrupt_handlers();
  g_batch_done.store(0);
  g_batch_total.store(total);
}

ReplacementBatch::~ReplacementBatch() {
  g_batch_total.store(0);
  g_batch_done.store(0);
}

void ReplacementBatch::replaced_one() { g_batch_done.fetch_add(1); }

} // namespace torvane
