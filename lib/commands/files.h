// From file arguments to what a command analyses: the file set (`Includes`), the
// configuration finder, and where the setup hint for unconfigured projects will come from.
//   - Files mode (FILES given): the patterns select the files; each file gets the
//     configuration found upwards from it, or with `--config` that one configuration (whose
//     own includes and excludes are then ignored).
//   - Project mode (no FILES): the configuration governing the current directory (or
//     `--config`) decides the files through its includes and excludes.
// With `--exclude-scripts`, standalone scripts (a leading "# /// script" block) are left out
// unless named literally.

#pragma once

#include "config/args.h"
#include "config/finder.h"
#include "lib/commands/args.h"
#include "lib/commands/config_finder.h"
#include "lib/commands/status.h"
#include "lib/commands/unconfigured.h"
#include "util/includes.h"
#include "util/thread_pool.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>

namespace torvane {
class State;
class Transaction;
class Handle;
} // namespace torvane

namespace torvane::commands {

// Drops standalone scripts from a file set, except files named literally.
class ExcludeScripts final : public Includes {
public:
  ExcludeScripts(std::unique_ptr<Includes> inner, std::set<std::string> explicit_files)
      : inner_(std::move(inner)), explicit_files_(std::move(explicit_files)) {}

  std::vector<std::filesystem::path> roots() const override { return inner_->roots(); }
  Result<FilesIter> files_iter() const override;
  bool covers(const std::filesystem::path &path) const override {
    return inner_->covers(path) && keeps(path);
  }
  bool covers_ignoring_excludes(const std::filesystem::path &path) const override {
    return inner_->covers_ignoring_excludes(path);
  }
  std::vector<Error> errors() override { return inner_->errors(); }

  // True unless the file is a ".py" file with a closed "# /// script" block among its comment
  // lines and was not named literally. Unreadable files are kept.
  bool keeps(const std::filesystem::path &path) const;

private:
  std::unique_ptr<Includes> inner_;
  std::set<std::string> explicit_files_;
};

// Whether the text holds a closed inline script block.
bool has_script_block(std::string_view text);

struct ResolvedFiles {
  std::unique_ptr<Includes> includes;
  ConfigFinder finder;
  UpsellSource upsell;
};

CommandResult<ResolvedFiles> resolve_scoped(FilesArgs files, ConfigOverrideArgs overrides,
                                            const std::optional<ConfigurerWrapper> &wrapper,
                                            bool use_coverage_globs);

// The start of the commands that build module handles themselves (`stubgen`, `infer`,
// `coverage`): the selected files, a state over their configurations and the files' handles. A
// listing failure prints the finder's errors first; errors building the handles are printed,
// each, and end with "Failed to query sourcedb.".
struct ListedProject {
  std::unique_ptr<Includes> includes;
  std::unique_ptr<State> state;
  std::vector<Handle> handles;
};
CommandResult<ListedProject> list_project(const FilesArgs &files,
                                          const ConfigOverrideArgs &overrides, ThreadCount threads);

// Logs, as an error, each of `handles` whose text the transaction could not read (over the size
// cap, unreadable, not UTF-8); returns how many. The tools that work on the files' text call it
// after their run, so that a file never read fails the command instead of passing as empty.
size_t report_unread(const Transaction &transaction, std::span<const Handle> handles);

} // namespace torvane::commands
