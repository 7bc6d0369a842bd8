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

Error file_error(std::string_view what, const std::filesystem::path &path, std::string cause) {
  return Error(std::move(cause)).context(fmt::format("{} `{}`", what, path_display(path)));
}

} // namespace

Result<std::string> read(const std::filesystem::path &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file_error("When reading file", path, os_message(errno));
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return file_error("When reading file", path, os_message(err));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> read_to_string(const std::filesystem::path &path) {
  TORVANE_TRY(std::string bytes, read(path));
  if (!is_valid_utf8(bytes)) {
    return file_error("When reading file", path, "stream did not contain valid UTF-8");
  }
  return bytes;
}

Status write(const std::filesystem::path &path, std::string_view contents) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return file_error("When writing file", path, os_message(errno));
  const char *data = contents.data();
  size_t size = contents.size();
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
