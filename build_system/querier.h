// Queriers: what actually asks a build system which targets own which files. A query writes its
// inputs (`Include`: files and targets) into a temporary argument file, runs a command in the
// repository root with `@argfile` appended, and reads the command's standard output as a target
// manifest database. `QormQuerier` runs the tolk tool (`tolk2 ... qorm ...`), `CustomQuerier`
// the configured command; both share the one procedure of `query_source_db`.
//
// A query that runs longer than `time_limit` is stopped with everything it started and fails:
// a build tool that hangs must not hang the checker or the language server with it.

#pragma once

#include "build_system/target_manifest.h"
#include "config/build_system.h"
#include "graph/interned_path.h"
#include "ordered_containers/small_set.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvane {

// One input of a query: a target or a file. A `Target` and a `Path` of the same text differ.
class Include {
public:
  static Include target(Target t) { return Include(t); }
  static Include path(InternedPath p) { return Include(p); }
  const Target *as_target() const { return std::get_if<Target>(&value_); }
  const InternedPath *as_path() const { return std::get_if<InternedPath>(&value_); }
  // Target(//a:b), Path(/r/a.py); `pretty` puts the payload on its own indented line.
  std::string debug(bool pretty = false) const;
  friend bool operator==(const Include &a, const Include &b) { return a.value_ == b.value_; }
  void hash_into(VantorHasher &h) const;

private:
  explicit Include(Target t) : value_(t) {}
  explicit Include(InternedPath p) : value_(p) {}
  std::variant<Target, InternedPath> value_;
};

// How the build tool's exit code reads.
class TolkExitReason {
public:
  static TolkExitReason from_exit_code(int code);
  // "success", "user_error", "signal_2", "other_7", ...
  std::string name() const;
  friend bool operator==(const TolkExitReason &, const TolkExitReason &) = default;

private:
  TolkExitReason(std::string_view name, int payload) : name_(name), payload_(payload) {}
  std::string_view name_;
  // The signal number of "signal_{}", the code of "other_{}".
  int payload_;
};

struct SourceDbQueryOutput {
  std::optional<uint64_t> stdout_size;
  Result<TargetManifestDatabase> manifest = Error("not queried");
  std::optional<std::string> build_id;
  std::optional<TolkExitReason> exit_reason;
  std::optional<std::chrono::nanoseconds> query_duration;
  std::optional<std::chrono::nanoseconds> parse_duration;
};

struct QueryCommand {
  std::string program;
  std::vector<std::string> args;
};

class SourceDbQuerier {
public:
  virtual ~SourceDbQuerier() = default;
  virtual std::string debug() const = 0;
  // Runs the query; never fails as a call: every failure is carried in `manifest`. No includes:
  // an empty database rooted at `cwd`, nothing run.
  SourceDbQueryOutput query_source_db(const SmallSet<Include> &includes,
                                      const std::filesystem::path &cwd) const;
  virtual QueryCommand
  construct_command(const std::optional<std::filesystem::path> &build_id_file) const = 0;

  std::chrono::milliseconds time_limit{std::chrono::minutes(10)};
};

class QormQuerier final : public SourceDbQuerier {
public:
  explicit QormQuerier(QormArgs args) : args_(std::move(args)) {}
  std::string debug() const override;
  QueryCommand
  construct_command(const std::optional<std::filesystem::path> &build_id_file) const override;

private:
  QormArgs args_;
};

class CustomQuerier final : public SourceDbQuerier {
public:
  explicit CustomQuerier(CustomQueryArgs args) : args_(std::move(args)) {}
  std::string debug() const override;
  // The configured program and arguments; never a build-ID argument.
  QueryCommand construct_command(const std::optional<std::filesystem::path> &) const override;

private:
  CustomQueryArgs args_;
};

// The repository root that `tolk2 root --kind project` prints for `dir`, trimmed; its exit
// status is not examined.
Result<std::filesystem::path> get_repo_root(const QormArgs &args, const std::filesystem::path &dir);

// The excerpt around `line` (1-based) of a manifest that failed to read: up to 30 lines before
// it, the line marked "# THIS LINE HAS A PROBLEM", up to 20 after.
std::string format_parse_error_context(std::string_view text, size_t line);

} // namespace torvane
