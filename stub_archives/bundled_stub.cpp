/*
 * Writes the files of a built-in stub archive to a directory below the system temporary directory,
 * and builds the configurations under which stub modules are analysed. The writing walks the
 * archive's load map, hands each file not yet on disk to `persist`, writes the configuration last
 * and then records the directory name in a process-wide set. The lock on that set is held during
 * all of this, so a second thread waits and then finds the name. An error leaves the name out, so
 * a later call tries again and passes over the files already there.
 */
#include "stub_archives/bundled_stub.h"

#include "config/config_file_io.h"
#include "util/fs.h"
#include "util/lock.h"
#include "util/path.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace torvane {

namespace fs = std::filesystem;

namespace {

// Keyed by directory name and not by object, so two archive objects with the same pattern and tag
// share one entry.
Mutex<std::set<std::string>> &materialized_bundles() {
  static Mutex<std::set<std::string>> instance;
  return instance;
}

// Reads `errno`, so it has to run before any clean-up call that may change it.
Error os_error() { return Error(std::strerror(errno)); }

// Writes `text` to a new temporary file and moves it onto `target`, read-only.
Status persist(const fs::path &target, const std::string &text) {
  std::error_code ec;
  fs::path temp_dir = fs::temp_directory_path(ec);
  if (ec)
    return Error(ec.message())
        .context(fmt::format("When creating temp file for `{}`", path_display(target)));
  std::string name = (temp_dir / ".tmpXXXXXX").string();
  int fd = ::mkstemp(name.data());
  if (fd < 0)
    return os_error().context(
        fmt::format("When creating temp file for `{}`", path_display(target)));
  size_t written = 0;
  // A write may take fewer bytes than asked: if the first of 10 bytes' writes takes 4, the next
  // asks for 6 from offset 4. Empty text skips the loop and gives an empty file.
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error error = os_error();
      ::close(fd);
      ::unlink(name.c_str());
      return std::move(error).context(
          fmt::format("When writing to temp file for `{}`", path_display(target)));
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  // The full text is written before the rename, so no reader finds a half-written file under the
  // target name.
  if (::rename(name.c_str(), target.c_str()) == 0) {
    struct stat st;
    // Clears the write bits of owner, group and others: the 0600 that mkstemp gives becomes 0400.
    if (::stat(target.c_str(), &st) == 0) ::chmod(target.c_str(), st.st_mode & ~mode_t(0222));
    return Ok{};
  }
  Error error = os_error();
  ::unlink(name.c_str());
  // Another process may have written the file meanwhile.
  if (fs::exists(target, ec)) return Ok{};
  return std::move(error).context(
      fmt::format("When persisting temp file to `{}`", path_display(target)));
}

// A path in double quotes, its quotes and backslashes escaped, as a debug form shows it.
std::string debug_quoted(std::string_view text) {
  // For example, a"b becomes "a\"b". Other characters, line breaks included, pass unchanged.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

} // namespace

ConfigFile create_bundled_stub_config(std::optional<std::vector<fs::path>> search_path,
                                      std::optional<ErrorDisplayConfig> errors,
                                      std::optional<bool> permissive_ignores) {
  ConfigFile config = ConfigFile::default_();
  config.interpreters.skip_interpreter_query = true;
  config.python_environment.site_package_path = PathList{};
  // An absent `search_path` or `errors` leaves the default in place, while `permissive_ignores` is
  // assigned even when absent.
  if (search_path) config.search_path = std::move(*search_path);
  if (errors) config.root.errors = std::move(*errors);
  config.root.disable_type_errors_in_ide = true;
  config.root.permissive_ignores = permissive_ignores;
  (void)config.configure_at(std::nullopt);
  return config;
}

ErrorDisplayConfig stdlib_stub_errors() {
  ErrorDisplayConfig errors;
  errors.insert(ErrorKind::BadOverride, Severity::Ignore);
  errors.insert(ErrorKind::BadOverrideParamName, Severity::Ignore);
  errors.insert(ErrorKind::InvalidVariance, Severity::Ignore);
  return errors;
}

Result<fs::path> BundledStub::materialized_path_on_disk() const {
  // The pattern is known only at run time, so `fmt::runtime` is needed to pass it as a format
  // string.
  std::string name = fmt::format(fmt::runtime(directory_name_pattern()), tag());
  std::error_code ec;
  fs::path temp_dir = fs::temp_directory_path(ec);
  if (ec) temp_dir = "/tmp";
  fs::path directory = temp_dir / name;
  auto done = materialized_bundles().lock();
  if (done->contains(name)) return directory;
  TORVANE_RETURN_IF_ERROR(create_dir_all(directory));
  for (const auto &[key, entry] : bundle().load_map()) {
    std::optional<SharedText> text = bundle().load(key);
    // A file that cannot be loaded is not written; loading it from the archive fails alike.
    if (!text) continue;
    fs::path target = directory / key;
    TORVANE_RETURN_IF_ERROR(create_dir_all(target.parent_path()));
    // A missing file gives false with `ec` clear, so a set `ec` means that the test itself failed.
    bool exists = fs::exists(target, ec);
    if (ec) {
      return Error(ec.message())
          .context(fmt::format("When checking existence of file `{}`", path_display(target)));
    }
    if (exists) continue;
    TORVANE_RETURN_IF_ERROR(persist(target, **text));
  }
  // The archive's own configuration goes beside its files, so that an editor opening them
  // analyses them as the checker does.
  if (auto written = write_to_toml_in_directory(*config(), directory); !written.ok()) {
    return std::move(written).error().context(
        fmt::format("Failed to write torvane config at {}", debug_quoted(path_display(directory))));
  }
  done->insert(std::move(name));
  return directory;
}

} // namespace torvane
