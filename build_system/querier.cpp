/*
 * Runs a build tool as a child process and turns its standard output into a target manifest
 * database. `query_source_db` writes the includes to a temporary argument file, gets the command
 * from the virtual `construct_command`, appends the file's name and runs it. A failure becomes the
 * `manifest` of the output, while timings, sizes and the exit reason are filled in as far as the
 * query got. The temporary files are `TempFile` objects and must outlast the process that uses
 * them.
 */
#include "build_system/querier.h"

#include "build_system/internal/text.h"
#include "config/process.h"
#include "ordered_containers/debug.h"
#include "util/fs.h"
#include "util/log.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace torvane {

using build_system_internal::is_valid_utf8;
using build_system_internal::utf8_lossy;

namespace {

constexpr std::string_view kQormScript = "prelude//python/sourcedb/torvane.qorm:main";

// A new empty file in the temporary directory whose name starts with `prefix`; removed (after
// closing) when the object goes away.
class TempFile {
public:
  static Result<TempFile> create(std::string_view prefix) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string name = (dir / (std::string(prefix) + "XXXXXX")).native();
    // `mkstemp` replaces the six X in place and creates the file, so `name` must be a writable
    // string and holds the real path only after this call.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return Error::format("{}", os_error_text(errno));
    return TempFile(fd, std::move(name));
  }
  TempFile(TempFile &&o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}
  TempFile &operator=(TempFile &&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::filesystem::path &path() const { return path_; }
  // `write` may take fewer bytes than asked, so the loop drops what was written and goes on with
  // the rest; a call interrupted by a signal is repeated. After another error part of the data may
  // already be in the file.
  Status write_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error(os_error_text(errno));
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return Ok{};
  }

private:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// Each flag and each value goes on its own line, without a newline at the end. A target //a:b and
// a file /r/a.py give the lines `--`, `--target`, `//a:b`, `--file`, `/r/a.py`. Paths are written
// in native form, not in a display form, so the tool gets the exact name.
std::string argfile_text(const SmallSet<Include> &includes) {
  std::string out = "--";
  for (const Include &include : includes) {
    if (const Target *t = include.as_target()) {
      out += "\n--target\n";
      out += t->as_str();
    } else {
      out += "\n--file\n";
      out += include.as_path()->as_path().native();
    }
  }
  return out;
}

std::string debug_strings(const std::vector<std::string> &items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + debug_quoted(items[i]);
  return out + "]";
}

template <typename T> std::string debug_optional(const std::optional<T> &v, auto render) {
  return v ? "Some(" + render(*v) + ")" : std::string("None");
}

} // namespace

// --- Include -----------------------------------------------------------------------------------

std::string Include::debug(bool pretty) const {
  const bool target = std::holds_alternative<Target>(value_);
  const std::string payload = target ? std::string(std::get<Target>(value_).as_str())
                                     : path_display(std::get<InternedPath>(value_).as_path());
  const char *name = target ? "Target" : "Path";
  if (pretty) return fmt::format("{}(\n    {},\n)", name, payload);
  return fmt::format("{}({})", name, payload);
}

void Include::hash_into(VantorHasher &h) const {
  // The variant index goes in first, so a target and a path with the same text feed different data
  // to the hash, in line with `operator==`.
  h.write_u8(static_cast<uint8_t>(value_.index()));
  if (const Target *t = as_target()) {
    t->hash_into(h);
  } else {
    as_path()->hash_into(h);
  }
}

// --- Exit reasons ------------------------------------------------------------------------------

TolkExitReason TolkExitReason::from_exit_code(int code) {
  switch (code) {
  case 0:
    return {"success", 0};
  case 1:
    return {"unknown_failure", 0};
  case 2:
    return {"infra_error", 0};
  case 3:
    return {"user_error", 0};
  case 4:
    return {"daemon_is_busy", 0};
  case 5:
    return {"daemon_preempted", 0};
  case 6:
    return {"timeout", 0};
  case 11:
    return {"connect_error", 0};
  case 12:
    return {"fatal_oom", 0};
  case 32:
    return {"test_error", 0};
  case 64:
    return {"test_nothing", 0};
  default:
    // 130 gives signal 2, which `name` renders as `signal_2`. The range covers signals 1 to 64;
    // 128 and 193 fall outside it and become `other_128` and `other_193`.
    if (code >= 129 && code <= 192) return {"signal", code - 128};
    return {"other", code};
  }
}

std::string TolkExitReason::name() const {
  if (name_ == "signal" || name_ == "other") return fmt::format("{}_{}", name_, payload_);
  return std::string(name_);
}

// --- Commands ----------------------------------------------------------------------------------

std::string QormQuerier::debug() const {
  return fmt::format(
      "QormQuerier(QormArgs {{ isolation_dir: {}, extras: {} }})",
      debug_optional(args_.isolation_dir, [](const auto &s) { return debug_quoted(s); }),
      debug_optional(args_.extras, debug_strings));
}

QueryCommand
QormQuerier::construct_command(const std::optional<std::filesystem::path> &build_id_file) const {
  QueryCommand cmd{"tolk2", {}};
  // The isolation directory stands before the subcommand `qorm`, the other options after it. With
  // isolation directory `x`, build ID file `/tmp/b` and no extras the result is `tolk2
  // --isolation-dir x qorm --write-build-id /tmp/b --reuse-current-config` and then the script, to
  // which the caller adds the `@` argument.
  if (args_.isolation_dir) {
    cmd.args.push_back("--isolation-dir");
    cmd.args.push_back(*args_.isolation_dir);
  }
  cmd.args.push_back("qorm");
  if (build_id_file) {
    cmd.args.push_back("--write-build-id");
    cmd.args.push_back(build_id_file->native());
  }
  cmd.args.push_back("--reuse-current-config");
  if (args_.extras) cmd.args.insert(cmd.args.end(), args_.extras->begin(), args_.extras->end());
  cmd.args.push_back(std::string(kQormScript));
  return cmd;
}

std::string CustomQuerier::debug() const {
  return fmt::format("CustomQuerier(CustomQueryArgs {{ command: {}, repo_root: {} }})",
                     debug_strings(args_.command),
                     debug_optional(args_.repo_root, [](const auto &p) {
                       return debug_quoted(p.native(), InvalidUtf8::Escape);
                     }));
}

// The configured command must have at least one element: the first is the program, the rest are
// its arguments.
QueryCommand CustomQuerier::construct_command(const std::optional<std::filesystem::path> &) const {
  return QueryCommand{args_.command.front(),
                      std::vector<std::string>(args_.command.begin() + 1, args_.command.end())};
}

// --- The query ---------------------------------------------------------------------------------

SourceDbQueryOutput SourceDbQuerier::query_source_db(const SmallSet<Include> &includes,
                                                     const std::filesystem::path &cwd) const {
  SourceDbQueryOutput out;
  if (includes.empty()) {
    TargetManifestDatabase empty;
    empty.root = cwd;
    out.manifest = std::move(empty);
    return out;
  }
  // Declared outside the lambda because the file is read after the command has ended. The build ID
  // is optional: when the file cannot be made, the failure is logged and the query runs without
  // it.
  std::optional<TempFile> build_id;
  if (auto created = TempFile::create("torvane_build_id_"); created.ok()) {
    build_id.emplace(std::move(created).value());
  } else {
    TORVANE_LOG_ERROR("Failed to create build ID tempfile: {}", created.error().message());
  }
  // A `return` inside the lambda ends the query but not the function, so after each outcome the
  // build ID is still read and `out` returned. The argument file belongs to the lambda and is
  // removed when it ends, after the command has finished.
  [&] {
    auto argfile = TempFile::create("torvane_build_query_");
    if (!argfile.ok()) {
      out.manifest = std::move(argfile).error().context(
          "Failed to create temporary argfile for querying source DB");
      return;
    }
    if (auto written = argfile.value().write_all(argfile_text(includes)); !written.ok()) {
      out.manifest =
          std::move(written).error().context("Could not write to argfile when querying source DB");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    QueryCommand cmd = construct_command(build_id ? std::optional(build_id->path()) : std::nullopt);
    cmd.args.push_back("@" + argfile.value().path().native());
    ProcessOptions options;
    options.cwd = cwd;
    options.timeout = time_limit;
    auto ran = run_process(cmd.program, cmd.args, options);
    if (!ran.ok()) {
      out.manifest = std::move(ran).error().context(
          fmt::format("Failed to run source DB query command `{}` with working directory `{}`",
                      utf8_lossy(cmd.program), path_display(cwd)));
      return;
    }
    const auto end = std::chrono::steady_clock::now();
    out.query_duration = end - start;
    const ProcessOutput &process = ran.value();
    // Set before the failure checks, so a failed query reports its exit reason too. A process
    // without an exit code leaves it unset.
    if (process.exit_code) out.exit_reason = TolkExitReason::from_exit_code(*process.exit_code);
    // Tested ahead of `success()`, so a stopped command is reported with its time limit and not as
    // an ordinary failure.
    if (process.timed_out) {
      out.manifest = Error::format(
          "Source DB query command `{}` did not finish within {} seconds and was stopped",
          utf8_lossy(cmd.program),
          std::chrono::duration_cast<std::chrono::duration<double>>(time_limit).count());
      return;
    }
    if (!process.success()) {
      out.manifest = Error::format("Source DB query failed...\nSTDOUT: {}\nSTDERR: {}",
                                   is_valid_utf8(process.stdout_bytes)
                                       ? process.stdout_bytes
                                       : "<Failed to parse stdout from source DB query>",
                                   is_valid_utf8(process.stderr_bytes)
                                       ? process.stderr_bytes
                                       : "<Failed to parse stderr from Tolk source DB query>");
      return;
    }
    out.stdout_size = process.stdout_bytes.size();
    auto parsed = parse_target_manifest_database(process.stdout_bytes);
    if (auto *db = std::get_if<TargetManifestDatabase>(&parsed)) {
      out.manifest = std::move(*db);
      out.parse_duration = std::chrono::steady_clock::now() - end;
      return;
    }
    ManifestParseError &failure = std::get<ManifestParseError>(parsed);
    std::string args;
    for (const std::string &a : cmd.args) args += (args.empty() ? "" : " ") + utf8_lossy(a);
    Error e = std::move(failure.error)
                  .context(fmt::format("Failed to construct valid `TargetManifestDatabase` from "
                                       "querier result. Command run: {} {}",
                                       utf8_lossy(cmd.program), args));
    // The excerpt needs text that can be split into lines and shown, so output that is not UTF-8
    // gets none, and `parse_duration` stays unset for it.
    if (is_valid_utf8(process.stdout_bytes)) {
      e = std::move(e).context(format_parse_error_context(process.stdout_bytes, failure.line));
      out.parse_duration = std::chrono::steady_clock::now() - end;
    }
    out.manifest = std::move(e);
  }();
  // A failed query can carry a build ID as well. An unreadable file is only logged, and an empty
  // one, as when the command wrote nothing to it, leaves `build_id` unset.
  if (build_id) {
    auto text = read_to_string(build_id->path(), ReadLimit::Small);
    if (!text.ok()) {
      TORVANE_LOG_ERROR("Failed to read build ID from file {}", text.error().alternate());
    } else if (!text.value().empty()) {
      TORVANE_LOG_INFO("Source DB build ID: {}", text.value());
      out.build_id = std::move(text).value();
    }
  }
  return out;
}

Result<std::filesystem::path> get_repo_root(const QormArgs &, const std::filesystem::path &dir) {
  ProcessOptions options;
  options.cwd = dir;
  auto ran = run_process("tolk2", {"root", "--kind", "project"}, options);
  if (!ran.ok()) return std::move(ran).error().context("Querying for build system repo root");
  const ProcessOutput &out = ran.value();
  if (!is_valid_utf8(out.stdout_bytes)) {
    return Error("invalid utf-8 sequence")
        .context(fmt::format(
            "Failed to parse stdout while querying build system repo root, STDERR: {}",
            is_valid_utf8(out.stderr_bytes) ? out.stderr_bytes : "<Could not decode STDERR>"));
  }
  return std::filesystem::path(
      std::string(build_system_internal::trim_unicode_whitespace(out.stdout_bytes)));
}

std::string format_parse_error_context(std::string_view text, size_t line) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // A final newline adds no empty line, since the loop stops once `start` reaches the end:
  // `a\r\nb\n` gives the two lines `a` and `b`.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view l =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(l);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (lines.empty()) return "Context: ```\n<empty output>\n\n```";
  const size_t error = std::min(line == 0 ? 0 : line - 1, lines.size() - 1);
  const size_t first = error >= 30 ? error - 30 : 0;
  std::string before, after;
  for (size_t i = first; i <= error; ++i)
    before += (i == first ? "" : "\n") + std::string(lines[i]);
  for (size_t i = error + 1; i < lines.size() && i <= error + 20; ++i)
    after += (i == error + 1 ? "" : "\n") + std::string(lines[i]);
  if (!after.empty()) {
    return fmt::format("Context: ```\n{} # THIS LINE HAS A PROBLEM\n{}\n```", before, after);
  }
  return fmt::format("Context: ```\n{} # THIS LINE HAS A PROBLEM\n```", before);
}

} // namespace torvane
