// The program's command line as records: the global options (`CommonGlobalArgs`), the option
// groups that several commands share (`FilesArgs`, `CheckArgs` = `OutputArgs` + `BehaviorArgs`,
// `FullCheckArgs`), and one record per subcommand. `ArgsParser` builds the whole command tree on
// the argument parser, bound to records it owns, parses an argument list and hands back `Args`:
// the global options and the chosen subcommand with its record.
//
// Order matters: options and subcommands are shown in help, and offered by completion, in the
// order they are declared here.

#pragma once

#include "config/args.h"
#include "config/config_base.h"
#include "config/error_kind.h"
#include "config/migration/driver.h"
#include "config/output_settings.h"
#include "lib/commands/output_args.h"
#include "lib/error/output_support.h"
#include "lib/error/suppress.h"
#include "lib/state/subscriber.h"
#include "util/thread_pool.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace CLI {
class App;
}

namespace torvane::commands {

// The names of the global options that take a value, as the parser declares them: the command
// scan below skips the word after each.
inline constexpr std::string_view kThreadsOptionNames = "-j,--threads";
inline constexpr std::string_view kColorOptionNames = "--color";

// The subcommand that `args` (the arguments after the program name) name: the first argument
// that is neither an option nor the separate value of a global option, or the one after "--".
// Nothing when there is none. Argument files are not read: an "@file" in that place is what it
// names. The parser finds the subcommand's place with it, and the process entry reads it before
// anything is parsed (the allocator's settings, work started early), without building the
// command tree.
std::optional<std::string_view> command_named(std::span<const std::string> args);

struct CommonGlobalArgs {
  ThreadCount threads = ThreadCount::automatic();
  error::ColorChoice color = error::ColorChoice::Auto;
  bool verbose = false;

  void augment_args(CLI::App &app);
};

struct FilesArgs {
  std::vector<std::string> files;
  std::optional<std::vector<std::string>> project_excludes;
  bool exclude_scripts = false;
  std::optional<std::filesystem::path> config;

  void augment_args(CLI::App &app);
};

struct BehaviorArgs {
  bool check_all = false;
  bool suppress_errors = false;
  bool expectations = false;
  std::optional<error::UnusedIgnoreKind> remove_unused_ignores;

  void augment_args(CLI::App &app);
};

struct CheckArgs {
  OutputArgs output;
  BehaviorArgs behavior;

  // The output options under "Output", then the behaviour options under "Behavior".
  void augment_args(CLI::App &app);
  // Parses `args` (no program name) through this declaration alone, as the commands that run
  // a check of their own do.
  static Result<CheckArgs> parse_standalone(std::vector<std::string> args);
};

struct FullCheckArgs {
  FilesArgs files;
  bool watch = false;
  CheckArgs check;
  ConfigOverrideArgs config_override;

  void augment_args(CLI::App &app);
};

struct SnippetCheckArgs {
  std::string code;
  std::optional<std::filesystem::path> config;
  OutputArgs output;
  ConfigOverrideArgs config_override;
};

// `dump-config --max-files`: a count, or every file.
struct MaxFiles {
  std::optional<size_t> count; // absent: all
  static Result<MaxFiles> from_str(std::string_view text);
};

struct DumpConfigArgs {
  MaxFiles max_files{10};
  bool full = false;
  FullCheckArgs args;
};

// `tolk-check`: the tolk build tool's entry, once per target.
struct TolkCheckArgs {
  std::filesystem::path input_path;
  std::optional<std::filesystem::path> output_path;
  std::optional<Severity> min_severity;
  std::optional<Preset> preset;
  std::optional<std::filesystem::path> report_corvik;
  CorvikFormat report_corvik_format = CorvikFormat::Capnp;
  bool show_progress_bar = false;
  std::optional<ProgressBarStyle> progress_bar;
  bool check_dependencies = false;
  std::vector<std::string> skip_dependency_modules;
  bool include_suppressed = false;
};

// `bazel-check`: a Bazel rule's entry, once per target.
struct BazelCheckArgs {
  std::filesystem::path input_path;
  std::filesystem::path output_path;
  Severity min_severity = Severity::Error;
};

using migration::MigrationSource;

struct InitArgs {
  std::filesystem::path path = ".";
  bool non_interactive = false;
  MigrationSource migrate_from = MigrationSource::Auto;
  bool dry_run = false;
  bool print_config = false;
};

enum class IndexingMode : uint8_t { None, LazyNonBlockingBackground, LazyBlocking };

struct LspArgs {
  IndexingMode indexing_mode = IndexingMode::LazyNonBlockingBackground;
  size_t workspace_indexing_limit = 2000;
  bool build_system_blocking = false;
};

struct TspArgs {
  IndexingMode indexing_mode = IndexingMode::LazyNonBlockingBackground;
  size_t workspace_indexing_limit = 2000;
  std::string transport = "stdio";
  std::optional<std::filesystem::path> config;
};

struct InferFlags {
  std::optional<bool> containers;
  std::optional<bool> return_types;
  std::optional<bool> parameter_types;
  std::optional<bool> imports;
  bool dry_run = false;
};

struct InferArgs {
  FilesArgs files;
  ConfigOverrideArgs config_override;
  InferFlags flags;
};

struct CoverageCheckArgs {
  FilesArgs files;
  ConfigOverrideArgs config_override;
  bool strict = false;
  double fail_under = 100;
  bool prefer_stubs = true;
  bool public_only = false;
  OutputFormat output_format = OutputFormat::FullText;
};

struct ReportArgs {
  FilesArgs files;
  EnvironmentArgs environment;
  bool prefer_stubs = true;
  std::optional<std::string> module;
  bool public_only = false;
};

struct SuppressArgs {
  FilesArgs files;
  ConfigOverrideArgs config_override;
  std::optional<std::filesystem::path> json;
  std::optional<error::UnusedIgnoreKind> remove_unused;
  error::CommentLocation comment_location = error::CommentLocation::LineBefore;
};

struct StubgenArgs {
  FilesArgs files;
  ConfigOverrideArgs config_override;
  std::filesystem::path output_dir = "out";
  bool include_private = false;
  bool include_docstrings = false;
};

enum class Shell : uint8_t { Bash, Elvish, Fish, Powershell, Zsh };
std::string_view to_name(Shell shell);

struct CompletionArgs {
  Shell shell = Shell::Bash;
};

// `coverage report` and `coverage check`.
struct CoverageReport {
  ReportArgs args;
};
struct CoverageCheck {
  CoverageCheckArgs args;
};
using CoverageCommand = std::variant<CoverageReport, CoverageCheck>;

// The deprecated top-level `report`.
struct DeprecatedReport {
  ReportArgs args;
};

// The shared subcommands, in declaration order.
using Command = std::variant<FullCheckArgs, SnippetCheckArgs, DumpConfigArgs, TolkCheckArgs,
                             BazelCheckArgs, InitArgs, LspArgs, TspArgs, InferArgs, CoverageCommand,
                             DeprecatedReport, SuppressArgs, StubgenArgs>;

// `completion` comes first; then every member of `Command`.
using TopLevelCommand = std::variant<CompletionArgs, Command>;

struct Args {
  CommonGlobalArgs common;
  TopLevelCommand command;
};

// What a parse produced when it did not produce `Args`.
struct ParseExit {
  // The text to print: help or version (standard output) or the usage error (standard error).
  std::string text;
  bool to_stdout = false;
  uint8_t exit_code = 0;
};

// The command tree and the records it writes into. Build one per parse.
class ArgsParser {
public:
  ArgsParser();
  // Every command, but the options and positionals of `only_command` alone (of all when none is
  // named), and the global ones: what a command line that names that command reaches while it
  // parses without error. Help, completion, error messages and the reading of `--name=` look
  // across the whole tree and need the whole one.
  explicit ArgsParser(std::optional<std::string_view> only_command);
  ~ArgsParser();
  ArgsParser(const ArgsParser &) = delete;
  ArgsParser &operator=(const ArgsParser &) = delete;

  // The root command `torvane` with every subcommand (Args::command).
  CLI::App &app() { return *app_; }

  // Parses `argv` (program name first, after argument files and the language-server filter).
  std::variant<Args, ParseExit> parse(std::vector<std::string> argv);

  // The help of a command, as `--help` shows it.
  std::string help_of(const CLI::App &command) const;

private:
  struct Records;
  std::unique_ptr<Records> records_;
  std::unique_ptr<CLI::App> app_;
};

} // namespace torvane::commands
