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

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// The first interrupting signal, 0 before one came.
std::atomic<int> g_interrupted{0};
// Writers inside a step that creates or renames a name (`NamingStep`).
std::atomic<size_t> g_naming{0};
// Set by whoever does the clean-up, so it is done once.
std::atomic<bool> g_cleaning{false};

// Removes the registered temporary files, says how far a batch got and ends the process the way
// the signal would have ended it without us. Done once: by the handler (the signal, blocked while
// it runs, ends the process when it returns), or by the last writer leaving a naming step the
// signal arrived in.
void clean_up_and_end(int sig) {
  if (g_cleaning.exchange(true)) {
    for (;;) ::pause();
  }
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
  for (size_t i = 0; i < kInterrupts.size(); ++i) {
    if (kInterrupts[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  }
  ::raise(sig);
}

void on_interrupt(int sig) {
  int none = 0;
  g_interrupted.compare_exchange_strong(none, sig);
  // A writer on another thread may be creating or renaming a file right now: a clean-up before
  // its system call returns would miss the name it makes. The last one to leave does it.
  if (g_naming.load() != 0) return;
  clean_up_and_end(g_interrupted.load());
}

// Brackets a system call that makes a name in the directory (creating the temporary file,
// renaming it into place). The handler leaves the clean-up to the step under way, and a step
// that would start after the signal came does not start.
class NamingStep {
public:
  NamingStep() {
    g_naming.fetch_add(1);
    if (g_interrupted.load() != 0) {
      leave();
      for (;;) ::pause();
    }
  }
  NamingStep(const NamingStep &) = delete;
  NamingStep &operator=(const NamingStep &) = delete;
  ~NamingStep() { leave(); }

private:
  static void leave() {
    if (g_naming.fetch_sub(1) == 1 && g_interrupted.load() != 0)
      clean_up_and_end(g_interrupted.load());
  }
};

void install_interrupt_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < kInterrupts.size(); ++i) {
      struct sigaction action {};
      action.sa_handler = on_interrupt;
      // A system call the handler interrupts inside a naming step goes on.
      action.sa_flags = SA_RESTART;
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

// A new file in `dir`, with `mode` before the umask. Where the system offers it, the file has no
// name while it is written (a kill then leaves nothing) and is linked under a unique name just
// before the rename; otherwise it is created under that name. Either way the name is registered
// for clean-up from before it exists until the registration ends.
struct TempFile {
  int fd;
  std::filesystem::path path;
  std::unique_ptr<TempRegistration> registration;
  // Not linked yet: `path` names nothing so far.
  bool anonymous = false;
};

std::string temp_name(const std::string &stem) {
  // Seeded once per thread: reports replace thousands of files from every worker.
  thread_local std::mt19937_64 rng = [] {
    std::random_device rd;
    return std::mt19937_64((static_cast<uint64_t>(rd()) << 32) ^ rd() ^
                           static_cast<uint64_t>(getpid()));
  }();
  return fmt::format(".{}.{:016x}.tmp", stem, rng());
}

// Linking an unnamed file goes through its descriptor's entry under /proc.
bool can_link_unnamed() {
  static const bool yes = ::access("/proc/self/fd", X_OK) == 0;
  return yes;
}

Result<TempFile> create_temp(const std::filesystem::path &dir, const std::string &stem,
                             mode_t mode) {
#ifdef O_TMPFILE
  if (can_link_unnamed()) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile{fd, dir / temp_name(stem), nullptr, true};
    // A file system without unnamed files takes the named way below.
  }
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto path = dir / temp_name(stem);
    auto registration = std::make_unique<TempRegistration>(path);
    int fd;
    int err;
    {
      NamingStep step;
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      err = errno;
    }
    if (fd >= 0) return TempFile{fd, std::move(path), std::move(registration)};
    if (err == EEXIST) continue;
    return replace_os_error(fmt::format("failed to create a temporary file in `{}`", dir.string()),
                            err);
  }
  return Error(
      fmt::format("failed to create a temporary file in `{}`: too many attempts", dir.string()));
}

// Gives the unnamed file open as `fd` the name `name` in `dir_fd`: through the descriptor itself
// where the kernel lets the file's opener do so (Linux 6.10 on, or with CAP_DAC_READ_SEARCH),
// which saves resolving its entry under /proc, else through that entry. The first refusal
// settles the way for the rest of the process. -1 with errno set on failure.
int link_unnamed(int fd, int dir_fd, const char *name) {
  static std::atomic<bool> by_descriptor{true};
  if (by_descriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
    by_descriptor.store(false, std::memory_order_relaxed);
  }
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, dir_fd, name, AT_SYMLINK_FOLLOW);
}

// Gives an unnamed temporary file its name, registered for clean-up first.
Status link_temp(TempFile &temp, const std::string &stem) {
  if (!temp.anonymous) return Ok{};
  const std::string proc = fmt::format("/proc/self/fd/{}", temp.fd);
  const std::filesystem::path dir = temp.path.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (attempt > 0) temp.path = dir / temp_name(stem);
    temp.registration = std::make_unique<TempRegistration>(temp.path);
    int linked;
    int err;
    {
      NamingStep step;
      linked = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.path.c_str(), AT_SYMLINK_FOLLOW);
      err = errno;
    }
    if (linked == 0) {
      temp.anonymous = false;
      return Ok{};
    }
    temp.registration.reset();
    if (err != EEXIST) {
      return replace_os_error(
          fmt::format("failed to create a temporary file in `{}`", dir.string()), err);
    }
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

// A replacement whose new text is written (and, with Sync::ToStorage, synchronised) but not yet
// in place: `finish_replacement` names it and renames it over the target.
struct PreparedReplacement {
  std::filesystem::path path;
  std::string stem;
  TempFile temp;
};

// Discards a prepared replacement: the temporary file goes, the target stays.
void drop_replacement(PreparedReplacement &prepared) {
  if (prepared.temp.fd >= 0) ::close(prepared.temp.fd);
  prepared.temp.fd = -1;
  if (!prepared.temp.anonymous) ::unlink(prepared.temp.path.c_str());
}

Result<PreparedReplacement> prepare_replacement(const std::filesystem::path &link_path,
                                                const std::function<Status(int fd)> &write_text,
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
  PreparedReplacement prepared{path, std::move(stem), std::move(temp)};
  const int fd = prepared.temp.fd;
  auto fail = [&prepared](Error e) -> Result<PreparedReplacement> {
    drop_replacement(prepared);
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
  return prepared;
}

Result<ReplaceOutcome> finish_replacement(PreparedReplacement &prepared,
                                          std::optional<std::string_view> expected) {
  TempFile &temp = prepared.temp;
  if (auto linked = link_temp(temp, prepared.stem); !linked.ok()) {
    drop_replacement(prepared);
    return std::move(linked).error();
  }
  const std::filesystem::path temp_path = temp.path;
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp_path.c_str());
    return replace_os_error("failed to close the temporary file", err);
  }

  const std::filesystem::path &path = prepared.path;
  if (expected) {
    auto now = read(path, ReadLimit::Data);
    if (!now.ok() || *now != *expected) {
      ::unlink(temp_path.c_str());
      return ReplaceOutcome::Abandoned;
    }
  }
  int renamed;
  int err;
  {
    NamingStep step;
    renamed = ::rename(temp_path.c_str(), path.c_str());
    err = errno;
  }
  if (renamed != 0) {
    ::unlink(temp_path.c_str());
    return replace_os_error(
        fmt::format("failed to rename the temporary file onto `{}`", path.string()), err);
  }
  return ReplaceOutcome::Replaced;
}

Result<ReplaceOutcome> replace_file(const std::filesystem::path &link_path,
                                    const std::function<Status(int fd)> &write_text,
                                    std::optional<std::string_view> expected,
                                    std::string_view permissions_context, Sync sync) {
  TORVANE_TRY(PreparedReplacement prepared,
              prepare_replacement(link_path, write_text, permissions_context, sync));
  return finish_replacement(prepared, expected);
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

Status write_output_file(const std::filesystem::path &path,
                         const std::function<Status(ReplacementWriter &)> &produce) {
  const std::string context = fmt::format("When writing file `{}`", path.string());
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return replace_os_error(context, errno);
    ReplacementWriter writer(fd);
    Status produced = produce(writer);
    if (::close(fd) != 0 && produced.ok())
      return replace_os_error("failed to close the file", errno).context(context);
    if (!produced.ok()) return std::move(produced).error().context(context);
    return Ok{};
  }
  auto written = replace_file_unsynced_streamed(path, produce);
  if (!written.ok()) return std::move(written).error().context(context);
  return Ok{};
}

Status write_report_file(const std::filesystem::path &path,
                         std::span<const std::string_view> pieces, int dir_fd) {
  return write_report_file(std::string_view(path.native()), pieces, dir_fd);
}

Status write_report_file(std::string_view whole, std::span<const std::string_view> pieces,
                         int dir_fd) {
  // The common case (a report file made through its directory, an unnamed file given its name
  // at once) needs neither the directory's path nor a temporary name: they are worked out only
  // on the ways that use them, as reports write thousands of files.
  const size_t slash = whole.rfind('/');
  const std::string_view file_name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  auto dir_of = [whole]() -> std::filesystem::path {
    const std::filesystem::path path(whole);
    return path.has_parent_path() ? path.parent_path() : ".";
  };
  const std::string name(dir_fd == AT_FDCWD ? whole : file_name);
  std::string stem(file_name);
  if (stem.empty()) stem = "file";
  auto failed = [](Error e) -> Status { return e; };
  std::optional<TempFile> temp;
#ifdef O_TMPFILE
  if (can_link_unnamed()) {
    const int fd = dir_fd == AT_FDCWD
                       ? ::open(dir_of().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                       : ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) temp = TempFile{fd, {}, nullptr, true};
  }
#endif
  if (!temp) {
    auto created = create_temp(dir_of(), stem, 0666);
    if (!created.ok()) return failed(std::move(created).error());
    temp = std::move(created).value();
  }
  auto drop = [&temp] {
    ::close(temp->fd);
    if (!temp->anonymous) ::unlink(temp->path.c_str());
  };
  if (Status written = write_whole(temp->fd, pieces); !written.ok()) {
    drop();
    return failed(std::move(written).error());
  }
  if (temp->anonymous) {
    // A name nobody holds yet is given at once: nothing to rename, nothing to leave behind.
    if (link_unnamed(temp->fd, dir_fd, name.c_str()) == 0) {
      if (::close(temp->fd) != 0)
        return failed(replace_os_error("failed to close the new file", errno));
      return Ok{};
    }
    if (errno != EEXIST) {
      const int err = errno;
      drop();
      return failed(replace_os_error(
          fmt::format("failed to create a temporary file in `{}`", dir_of().string()), err));
    }
    // An older file holds the name: the new one is linked aside and renamed over it.
    temp->path = dir_of() / temp_name(stem);
    if (Status linked = link_temp(*temp, stem); !linked.ok()) {
      drop();
      return failed(std::move(linked).error());
    }
  }
  if (::close(temp->fd) != 0) {
    const int err = errno;
    ::unlink(temp->path.c_str());
    return failed(replace_os_error("failed to close the temporary file", err));
  }
  int renamed;
  int err;
  {
    NamingStep step;
    renamed = ::renameat(AT_FDCWD, temp->path.c_str(), dir_fd, name.c_str());
    err = errno;
  }
  if (renamed != 0) {
    ::unlink(temp->path.c_str());
    return failed(replace_os_error("failed to rename the temporary file into place", err));
  }
  return Ok{};
}

Status write_report_file(const std::filesystem::path &path, std::string_view text, int dir_fd) {
  return write_report_file(path, std::span<const std::string_view>(&text, 1), dir_fd);
}

BatchedReplacements::BatchedReplacements(size_t group) : group_(std::max<size_t>(group, 1)) {}

namespace {
PreparedReplacement &prepared_of(const std::shared_ptr<void> &pending) {
  return *static_cast<PreparedReplacement *>(pending.get());
}
} // namespace

BatchedReplacements::~BatchedReplacements() {
  for (const std::shared_ptr<void> &p : pending_) drop_replacement(prepared_of(p));
}

Status BatchedReplacements::add(const std::filesystem::path &path, std::string_view text) {
  auto prepared = prepare_replacement(
      path, [text](int fd) { return write_whole(fd, text); },
      "while reading the permissions of the existing file", Sync::No);
  if (!prepared.ok()) {
    return std::move(prepared).error().context(
        fmt::format("When writing file `{}`", path.string()));
  }
  pending_.push_back(std::make_shared<PreparedReplacement>(std::move(prepared).value()));
  if (pending_.size() >= group_) return flush();
  return Ok{};
}

Status BatchedReplacements::flush() {
  std::optional<Error> first;
  // One synchronisation per file system of the group, instead of one per file.
  std::vector<dev_t> synced;
  for (const std::shared_ptr<void> &p : pending_) {
    struct stat st {};
    const int fd = prepared_of(p).temp.fd;
    if (::fstat(fd, &st) != 0 || std::find(synced.begin(), synced.end(), st.st_dev) != synced.end())
      continue;
    synced.push_back(st.st_dev);
    while (::syncfs(fd) != 0) {
      if (errno == EINTR) continue;
      first = replace_os_error("failed to synchronise the new files", errno)
                  .context(fmt::format("When writing file `{}`", prepared_of(p).path.string()));
      break;
    }
    if (first) break;
  }
  if (first) {
    // Nothing is renamed over an old file before the new text is safe.
    for (const std::shared_ptr<void> &p : pending_) drop_replacement(prepared_of(p));
    pending_.clear();
    return std::move(*first);
  }
  for (const std::shared_ptr<void> &p : pending_) {
    auto finished = finish_replacement(prepared_of(p), std::nullopt);
    if (!finished.ok() && !first) {
      first = std::move(finished).error().context(
          fmt::format("When writing file `{}`", prepared_of(p).path.string()));
    }
  }
  pending_.clear();
  if (first) return std::move(*first);
  return Ok{};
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
