/*
 * Reads and writes files through raw POSIX calls and turns each failure into an error that names
 * its source, with the system's text as the cause underneath. Regular files and open descriptors
 * share one bounded read loop, so a byte limit means the same for both, and the text reader adds a
 * UTF-8 check to the byte reader. The rest sorts file-watcher events into lists by kind, filtering
 * their paths one by one.
 */
#include "util/fs.h"

#include "util/line_index.h"
#include "util/path.h"
#include "util/stdlib_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvane {

namespace {

// "No such file or directory (os error 2)": the system message and its number.
std::string os_message(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// The cause becomes the inner error and the path line is wrapped around it, so message() on the
// result gives the path line.
Error file_error(std::string_view what, const std::filesystem::path &path, std::string cause) {
  return Error(std::move(cause)).context(fmt::format("{} `{}`", what, path_display(path)));
}

} // namespace

namespace {

// Reads `fd` to its end into `out`; false with errno set on a read error, and `over` set
// when more than `limit` bytes came.
bool fs_read_all(int fd, uint64_t limit, std::string &out, bool &over) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal came before any byte was read, so trying again loses nothing.
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    // Tested before the append, so `out` never exceeds `limit`. Exactly `limit` bytes pass; one
    // more sets `over`. That still returns true, so callers test both results, and they must start
    // `over` at false because it is not cleared here.
    if (out.size() + static_cast<size_t>(n) > limit) {
      over = true;
      return true;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::string fs_too_large(uint64_t limit) {
  return fmt::format("file is larger than {} bytes, the most read for a file of its kind", limit);
}

} // namespace

Result<std::string> read(const std::filesystem::path &path, ReadLimit limit) {
  // Non-blocking, so that opening a FIFO without a writer returns for the check below.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return file_error("When reading file", path, os_message(errno));
  const auto max = static_cast<uint64_t>(limit);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    return file_error("When reading file", path, os_message(err));
  }
  // Asked of the open descriptor, not the path, so the answer concerns the very file that will be
  // read even if the path is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return file_error("When reading file", path,
                      S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > max) {
    ::close(fd);
    return file_error("When reading file", path, fs_too_large(max));
  }
  std::string out;
  // The size check above caps this reservation at `max`. A size of 0 does not end the work: files
  // under /proc report 0 yet have contents, which the loop still reads.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  bool over = false;
  // The file may grow while it is read: the bound holds for what is read, not the size seen.
  bool ok = fs_read_all(fd, max, out, over);
  int err = errno;
  ::close(fd);
  if (!ok) return file_error("When reading file", path, os_message(err));
  if (over) return file_error("When reading file", path, fs_too_large(max));
  return out;
}

Result<std::string> read_to_string(const std::filesystem::path &path, ReadLimit limit) {
  TORVANE_TRY(std::string bytes, read(path, limit));
  if (!is_valid_utf8(bytes)) {
    return file_error("When reading file", path, "stream did not contain valid UTF-8");
  }
  return bytes;
}

Result<std::string> read_stream(int fd, std::string_view what, ReadLimit limit) {
  const auto max = static_cast<uint64_t>(limit);
  std::string out;
  bool over = false;
  // The descriptor is left open on success and failure alike; closing it is the caller's task.
  if (!fs_read_all(fd, max, out, over)) {
    return Error(os_message(errno)).context(fmt::format("When reading {}", what));
  }
  if (over) {
    return Error(fmt::format("more than {} bytes, the most read from it", max))
        .context(fmt::format("When reading {}", what));
  }
  return out;
}

Status write(const std::filesystem::path &path, std::string_view contents) {
  // O_TRUNC empties an existing file at once, so a failure further on leaves it empty or partly
  // written. The umask reduces mode 0666.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return file_error("When writing file", path, os_message(errno));
  const char *data = contents.data();
  size_t size = contents.size();
  // write() may take fewer bytes than offered: with 10 to write and 4 taken, the next round offers
  // the 6 from data + 4. Empty contents skip the loop and leave an empty file.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return file_error("When writing file", path, os_message(err));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return file_error("When writing file", path, os_message(errno));
  return Ok{};
}

Status create_dir_all(const std::filesystem::path &path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) {
    return file_error("When creating directory", path,
                      fmt::format("{} (os error {})", ec.message(), ec.value()));
  }
  return Ok{};
}

// Whole components are compared: "pkg/__pycache__/m.pyc" is dropped, while "my__pycache__/m.py"
// passes this test.
bool CategorizedEvents::keeps(const std::filesystem::path &path) {
  PathComponents it(path.native());
  while (auto c = it.next()) {
    if (c->kind == PathComponentKind::Normal && c->name == "__pycache__") return false;
  }
  return !is_python_stdlib_file(path);
}

CategorizedEvents CategorizedEvents::new_notify(const std::vector<FileEvent> &events) {
  CategorizedEvents out;
  for (const FileEvent &event : events) {
    // Stays null for the kinds that are not reported, which skips the event below.
    std::vector<std::filesystem::path> *into = nullptr;
    switch (event.kind) {
    case FileEventKind::Create:
      into = &out.created;
      break;
    case FileEventKind::Modify:
      into = &out.modified;
      break;
    case FileEventKind::Remove:
      into = &out.removed;
      break;
    case FileEventKind::Any:
      into = &out.unknown;
      break;
    case FileEventKind::Access:
    case FileEventKind::Other:
      break;
    }
    if (!into) continue;
    for (const auto &path : event.paths) {
      if (keeps(path)) into->push_back(path);
    }
  }
  return out;
}

} // namespace torvane
