// `init`: one run passes through at most these phases, in order: the check for an existing
// configuration of this program (may end with status 1), the detection of other checkers'
// configurations, the fresh or migrated configuration (preview or write), then the follow-ups
// (baseline offer, first check, suppression offer). `--dry-run`, `--print-config` and any
// status other than 0 end the run before the follow-ups. A configuration that was written stays
// written when a later step fails.

#include "lib/commands/project_tools.h"

#include "config/config_file_io.h"
#include "config/finder.h"
#include "config/migration/driver.h"
#include "config/migration/run.h"
#include "config/pyproject.h"
#include "config/version.h"
#include "lib/commands/check_run.h"
#include "lib/commands/files.h"
#include "util/fs.h"
#include "util/log.h"

#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace torvane::commands {

namespace fs = std::filesystem;

namespace {

// Inclusive bound: a first check with 100 errors still leads to the offer, one with 101 does not.
constexpr size_t kMaxSuppressionOffer = 100;

// The error_code overload keeps a path that cannot be examined from throwing; it reads as absent.
// Symbolic links are followed, so a link whose target is gone counts as absent too.
bool path_exists(const fs::path &p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool is_dir(const fs::path &p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool ends_with_name(const fs::path &p, std::string_view name) { return p.filename() == name; }

// Written by length, because a string_view need not end in a null character. The flush matters for
// prompts: they end without a line break, and buffered text could stay unseen while the program
// already waits for the answer.
void print_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Works on the text of the path alone: "a/../b" becomes "b" even if "a" is a symbolic link. If the
// current directory cannot be read, it is taken as empty and a relative path stays relative.
fs::path absolutize(const fs::path &p) {
  std::error_code ec;
  fs::path out = p.is_absolute() ? p : fs::current_path(ec) / p;
  return out.lexically_normal();
}

// Removes a trailing separator that `lexically_normal` leaves on "dir/".
fs::path without_trailing_separator(fs::path p) {
  // A path such as "/work/proj/" has an empty filename, so comparisons by name would fail and its
  // parent would be "/work/proj" instead of "/work". The root also has no filename and is left as
  // it is.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) return p.parent_path();
  return p;
}

// Writes a fresh default configuration; gives the written file or a status of its own.
CommandResult<std::pair<CommandStatus, std::optional<fs::path>>>
write_fresh(const InitArgs &args, const fs::path &project) {
  ConfigFile config = ConfigFile::default_();
  config.project_includes = ConfigFile::default_project_includes();
  fs::path target;
  bool pyproject = false;
  // The order of these tests decides the target. A path named pyproject.toml is taken before
  // anything is looked up, so it need not exist yet; the same holds for torvane.toml. A directory
  // gets the section in its pyproject.toml when it has one, and a new torvane.toml otherwise. What
  // remains is refused, with separate messages for an existing file of another name and for a
  // missing path.
  if (ends_with_name(project, "pyproject.toml")) {
    target = project;
    pyproject = true;
  } else if (is_dir(project) && path_exists(project / "pyproject.toml")) {
    target = project / "pyproject.toml";
    pyproject = true;
  } else if (is_dir(project)) {
    target = project / "torvane.toml";
  } else if (ends_with_name(project, "torvane.toml")) {
    target = project;
  } else if (path_exists(project)) {
    TORVANE_LOG_ERROR("Torvane configs must reside in `torvane.toml` or `pyproject.toml`, not `{}`",
                      project.native());
    return std::pair{CommandStatus::Failure, std::optional<fs::path>()};
  } else {
    TORVANE_LOG_ERROR("Path `{}` does not exist", project.native());
    return std::pair{CommandStatus::Failure, std::optional<fs::path>()};
  }
  if (args.dry_run) {
    // Only a target named directly can lack its parent; one derived from a directory was just
    // found to have it. Checking here lets the preview fail instead of announcing a file in a
    // directory that is not there.
    if (target.has_parent_path() && !path_exists(target.parent_path())) {
      TORVANE_LOG_ERROR("Path `{}` does not exist", target.parent_path().native());
      return std::pair{CommandStatus::Failure, std::optional<fs::path>()};
    }
    COMMANDS_TRY(std::string text, to_string_pretty(config));
    if (pyproject) {
      TORVANE_LOG_INFO("Dry run: would insert [tool.torvane] section into `{}`:\n{}",
                       target.native(), text);
    } else {
      TORVANE_LOG_INFO("Dry run: would write new config to `{}`:\n{}", target.native(), text);
    }
    if (args.print_config) print_stdout(text);
    // The target is returned although nothing was written, so a path in the result is no proof of
    // a file on disk; run_init tests `dry_run` separately.
    return std::pair{CommandStatus::Success, std::optional<fs::path>(target)};
  }
  // Serialised before the target is touched, so a failure here leaves the disk unchanged. For
  // pyproject.toml the text serves only `--print-config`, since update_pyproject takes the
  // configuration itself.
  COMMANDS_TRY(std::string text, to_string_pretty(config));
  if (pyproject) {
    if (args.print_config) print_stdout(text);
    COMMANDS_RETURN_IF_ERROR(update_pyproject(target, config));
    TORVANE_LOG_INFO("Config written to `{}`", target.native());
  } else {
    // Printing comes before the write, so standard output may already hold the configuration when
    // the write then fails.
    if (args.print_config) print_stdout(text);
    COMMANDS_RETURN_IF_ERROR(write_file_atomically(target, text));
    TORVANE_LOG_INFO("New config written to `{}`", target.native());
  }
  return std::pair{CommandStatus::Success, std::optional<fs::path>(target)};
}

// Gives Success on each path: after a refusal, and also when the suppressing run fails, which is
// only logged. The configuration is already in place by now, and this step is an extra.
CommandStatus prompt_error_suppression(bool non_interactive, const fs::path &config, size_t errors,
                                       ThreadCount threads) {
  const std::string prompt =
      fmt::format("Found {} errors. We can add suppression comments (e.g., `torvane: ignore`) to "
                  "silence them for you. Would you like to suppress them? (y/N): ",
                  errors);
  if (!prompt_user_confirmation(non_interactive, prompt)) return CommandStatus::Success;
  TORVANE_LOG_INFO("Running torvane check with suppress-errors flag...");
  auto run = run_configured_check(config, {"--suppress-errors", "--summary=none"}, threads);
  if (!run.ok()) {
    TORVANE_LOG_ERROR("Failed to run torvane check with suppress-errors: {}",
                      failure_line(run.error()));
  }
  return CommandStatus::Success;
}

} // namespace

// Only "y" or "Y", with blanks around it allowed, is a yes; "yes", an empty line and end of input
// all decline. In non-interactive mode it returns before printing the prompt or reading input, so
// a caller that wants the user to know why must say so itself.
bool prompt_user_confirmation(bool non_interactive, std::string_view prompt) {
  if (non_interactive) return false;
  print_stdout(prompt);
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  // A view into `line`: trimming moves its two ends and copies nothing. The '\r' in the set covers
  // input with Windows line endings.
  std::string_view answer = line;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!answer.empty() && space(answer.front())) answer.remove_prefix(1);
  while (!answer.empty() && space(answer.back())) answer.remove_suffix(1);
  return answer == "y" || answer == "Y";
}

// Assembles the same argument structures a command line would give and runs one check with them. A
// failure to parse, resolve or run comes back as an error; type errors that the check finds are an
// ordinary result, with their number beside the status.
CommandResult<ConfiguredCheck>
run_configured_check(const fs::path &config, std::vector<std::string> extra, ThreadCount threads) {
  std::vector<std::string> list{"--output-format", "omit-errors"};
  for (std::string &e : extra) list.push_back(std::move(e));
  COMMANDS_TRY(CheckArgs check, CheckArgs::parse_standalone(std::move(list)));
  FilesArgs files;
  // Names the configuration to use, so the check runs with the file passed in by the caller.
  files.config = config;
  COMMANDS_TRY(ResolvedFiles resolved,
               resolve_scoped(std::move(files), ConfigOverrideArgs{}, std::nullopt, false));
  COMMANDS_TRY(RunOnceResult run, run_once(check, program_version(), std::move(resolved.includes),
                                           std::move(resolved.finder), resolved.upsell, threads));
  return ConfiguredCheck{run.status, run.result.shown};
}

// After a configuration was written: the baseline offer, a first check and the suppression
// offer.
CommandStatusResult follow_up(const InitArgs &args, const fs::path &written, bool found_baseline,
                              ThreadCount threads) {
  if (found_baseline) {
    const std::string prompt =
        fmt::format("Found a basedpyright baseline. Generate a torvane baseline at {} for "
                    "existing errors? (y/N): ",
                    migration::kBaselineFileName);
    if (prompt_user_confirmation(args.non_interactive, prompt)) {
      // A baseline that cannot be written ends the command with that error, whereas a failure of
      // the check after it is only logged.
      COMMANDS_RETURN_IF_ERROR(migration::write_torvane_baseline(written));
      TORVANE_LOG_INFO("Running torvane check with --update-baseline...");
      auto run = run_configured_check(written, {"--update-baseline"}, threads);
      if (!run.ok()) {
        TORVANE_LOG_ERROR("Failed to run torvane check with --update-baseline: {}",
                          failure_line(run.error()));
      }
      // Accepting the baseline ends the follow-ups: neither the plain check nor the suppression
      // offer comes after it. A refusal falls through to both.
      return CommandStatus::Success;
    }
  }
  TORVANE_LOG_INFO("Running torvane check...");
  auto run = run_configured_check(written, {}, threads);
  if (!run.ok()) {
    TORVANE_LOG_ERROR("Failed to run torvane check: {}", failure_line(run.error()));
    return CommandStatus::Success;
  }
  // Only the number of errors is looked at, not the status of the check, so `init` succeeds in a
  // project full of type errors.
  if (run->errors == 0 || run->errors > kMaxSuppressionOffer) return CommandStatus::Success;
  return prompt_error_suppression(args.non_interactive, written, run->errors, threads);
}

// The path may name a directory or a configuration file, present or not. `written` links the
// phases: either the fresh or the migration branch fills it, and the follow-ups run only with a
// value in it.
CommandStatusResult run_init(InitArgs args, ThreadCount threads) {
  const fs::path project = without_trailing_separator(absolutize(args.path));
  // A path that is there but cannot be followed (a symbolic link loop) says why before anything
  // is looked for beside it.
  {
    std::error_code ec;
    (void)fs::status(project, ec);
    // A missing path passes, because it may be the torvane.toml about to be created; write_fresh
    // rejects the names it cannot use.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      TORVANE_LOG_ERROR("Path `{}` cannot be examined: {} (os error {})", project.native(),
                        ec.message(), ec.value());
      return CommandStatus::Failure;
    }
  }
  // Where an existing configuration is looked for: "/work/proj" and "/work/proj/torvane.toml" both
  // give "/work/proj" when the latter is no directory. It stays empty for a path without a parent,
  // and the check is then skipped.
  std::optional<fs::path> directory;
  if (is_dir(project)) {
    directory = project;
  } else if (project.has_parent_path()) {
    directory = project.parent_path();
  }

  // 1. A configuration of this program already there.
  if (directory) {
    COMMANDS_TRY(bool initialized, check_for_existing_config(ConfigFileKind::Torvane, *directory));
    if (initialized) {
      // Tested before the prompt, so a preview run neither asks a question nor mixes one into the
      // printed configuration.
      if (args.dry_run || args.print_config) {
        TORVANE_LOG_INFO("Project at `{}` is already initialized for torvane. Re-initialization "
                         "requires confirmation, which is incompatible with "
                         "--dry-run/--print-config.",
                         directory->native());
        return CommandStatus::Failure;
      }
      const std::string prompt =
          fmt::format("The project at `{}` has already been initialized for torvane. Run "
                      "`torvane check` to see type errors. Re-initialize and write a new section? "
                      "(y/N): ",
                      directory->native());
      if (args.non_interactive) {
        // Without a prompt the user would learn nothing of why the run did nothing.
        TORVANE_LOG_INFO("Project at `{}` is already initialized for torvane; nothing was "
                         "written. Re-initialization requires confirmation, which "
                         "--non-interactive declines. Run `torvane check` to see type errors.",
                         directory->native());
        return CommandStatus::Failure;
      }
      // Consent leads into the same phases as a project without a configuration; a refusal ends
      // with Failure.
      if (!prompt_user_confirmation(args.non_interactive, prompt)) return CommandStatus::Failure;
    }
  }

  // 2. Another checker's configuration.
  bool other = false;
  // The first match is enough. Which kind it was is not kept, as the migration receives the path
  // and `migrate_from` and not this finding.
  for (ConfigFileKind kind :
       {ConfigFileKind::MyPy, ConfigFileKind::Pyright, ConfigFileKind::BasedPyright}) {
    COMMANDS_TRY(bool found, check_for_existing_config(kind, project));
    if (found) {
      other = true;
      break;
    }
  }

  std::optional<fs::path> written;
  bool found_baseline = false;
  std::vector<std::string> not_migrated;
  if (!other) {
    // 3. A fresh configuration; a mypy configuration in a file the migration does not read is
    // named, so that its settings are not lost without a word.
    if (std::optional<fs::path> unsupported = migration::find_unsupported_mypy_config(project)) {
      TORVANE_LOG_WARN("The mypy settings in `{}` are not migrated: {}. Writing a fresh "
                       "configuration; move them to mypy.ini or [tool.mypy] to migrate them.",
                       unsupported->native(), migration::unsupported_config_message(*unsupported));
    }
    COMMANDS_TRY(auto fresh, write_fresh(args, project));
    // write_fresh has already logged the reason, so its status is passed on without another
    // message.
    if (fresh.first != CommandStatus::Success) return fresh.first;
    written = std::move(fresh.second);
  } else {
    // 4. Migration.
    TORVANE_LOG_INFO("Found an existing type checking configuration - setting up torvane ...");
    migration::Args migrate{project, args.migrate_from, args.dry_run, args.print_config};
    COMMANDS_TRY(migration::Args::Outcome outcome, migrate.run());
    written = std::move(outcome.written);
    found_baseline = outcome.found_baseline;
    not_migrated = std::move(outcome.not_migrated);
  }

  // 5. Follow-ups; what the migration left behind is said last, where it is read.
  CommandStatusResult status = CommandStatus::Success;
  // Both flags are tested besides `written`, since a dry run may fill it too. With
  // `--print-config` alone the file is written but the follow-ups are still left out; their
  // prompts go to the same standard output. An error from them is held in `status`, not returned
  // at once, so the warning below still appears.
  if (!args.dry_run && !args.print_config && written)
    status = follow_up(args, *written, found_baseline, threads);
  if (std::optional<std::string> message = migration::not_migrated_message(not_migrated))
    TORVANE_LOG_WARN("{}", *message);
  return status;
}

} // namespace torvane::commands
