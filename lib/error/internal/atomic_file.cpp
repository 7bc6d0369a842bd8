// File: lib/error/internal/atomic_file.cpp

#include "lib/error/internal/atomic_file.h"

#include "util/fs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace torvane::error_internal {

namespace {

// Takes the errno value as a parameter, so a caller can save it before cleanup calls overwrite it.
// For ENOENT on Linux the text is "No such file or directory (os error 2)", with `what` as
// context.
Error os_error(std::string_view what, int err) {
  return Error(fmt::format("{} (os error {})", std::strerror(err), err)).context(std::string(what));
}

// Creates a new file with a unique name in `dir`; mode 0666 before the umask.
Result<std::pair<int, std::filesystem::path>> create_temp(const std::filesystem::path &dir,
                                                          const std::string &stem) {
  std::random_device rd;
  std::mt19937_64 rng((static_cast<uint64_t>(rd()) << 32) ^ rd() ^ static_cast<uint64_t>(getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = fmt::format(".{}.{:016x}.tmp", stem, rng());
    auto path = dir / name;
    // O_EXCL makes the call fail with EEXIST when the name is taken, rather than open someone
    // else's file; the loop then draws another name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::make_pair(fd, path);
    if (errno == EEXIST) continue;
    return os_error(fmt::format("failed to create a temporary file in `{}`", dir.string()), errno);
  }
  return Error(
      fmt::format("failed to create a temporary file in `{}`: too many attempts", dir.string()));
}

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("failed to write the temporary file", errno);
    }
    // `write` may accept only part of the text, so the loop goes on with the remainder. Empty text
    // skips the loop and leaves an empty file.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return Ok{};
}

} // namespace

Result<ReplaceOutcome> replace_file_atomically(const std::filesystem::path &path,
                                               std::string_view text,
                                               std::optional<std::string_view> expected,
                                               std::string_view permissions_context) {
  // Stays empty when there is no old file; the new one then keeps the mode from its creation, such
  // as 0644 under umask 022.
  std::optional<mode_t> mode;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return os_error(permissions_context, errno);
  }

  std::filesystem::path dir = path.parent_path();
  // A bare name like "a.py" has an empty parent. The temporary file must share the target's
  // directory because `rename` cannot cross file systems.
  if (dir.empty()) dir = ".";
  std::string stem = path.filename().string();
  if (stem.empty()) stem = "file";
  TORVANE_TRY(auto temp, create_temp(dir, stem));
  auto [fd, temp_path] = temp;

  // The error argument is built before this body runs, so `close` and `unlink` cannot disturb the
  // errno it reports.
  auto fail = [&, fd = fd, temp_path = temp_path](Error e) -> Result<ReplaceOutcome> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp_path.c_str());
    return e;
  };

  if (auto st2 = write_all(fd, text); !st2.ok()) return fail(std::move(st2).error());
  // Set explicitly since the umask may have removed bits at creation, and after the write since
  // writing can clear the set-user-ID and set-group-ID bits.
  if (mode) {
    while (::fchmod(fd, *mode) != 0) {
      if (errno != EINTR) return fail(os_error("failed to set the permissions", errno));
    }
  }
  // Comes before the rename so that the final name does not point to contents that have yet to
  // reach the disk.
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(os_error("failed to synchronise the temporary file", errno));
  }
  // Handled apart from `fail`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp_path.c_str());
    return os_error("failed to close the temporary file", err);
  }

  if (expected) {
    auto now = read(path);
    // An unreadable or deleted file counts as changed, and the outcome is `Abandoned`, not an
    // error.
    if (!now.ok() || *now != *expected) {
      ::unlink(temp_path.c_str());
      return ReplaceOutcome::Abandoned;
    }
  }
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_path.c_str());
    return os_error(fmt::format("failed to rename the temporary file onto `{}`", path.string()),
                    err);
  }
  return ReplaceOutcome::Replaced;
}

} // namespace torvane::error_internal
