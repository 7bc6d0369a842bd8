// The command tree. Every option group writes into a record held by `ArgsParser::Records`, so
// the tree and the records live and die together; `parse` copies the chosen subcommand's
// record out.

#include "lib/commands/args.h"

#include "config/version.h"
#include "lib/commands/help.h"
#include "lib/commands/internal/cli_support.h"
#include "lib/commands/status.h"

#include "util/line_index.h"
#include "util/suggest.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>

#include <map>

namespace torvane::commands {

using namespace cli;

namespace {

// The position of an entry is its meaning: `CommonGlobalArgs::augment_args` casts the index to
// `error::ColorChoice`, so the order here has to follow that enum.
constexpr PossibleValue kColorValues[] = {{"auto", ""}, {"always", ""}, {"never", ""}};
// This table is read in both directions. The `--shell` option casts an index to `Shell`, and
// `to_name` uses a `Shell` as an index, so a new shell needs the same position in the enum and
// here.
constexpr PossibleValue kShellValues[] = {
    {"bash", ""}, {"elvish", ""}, {"fish", ""}, {"powershell", ""}, {"zsh", ""}};
// `lsp_like_options` casts the chosen index to `IndexingMode`; reordering the entries would
// silently select another mode.
constexpr PossibleValue kIndexingValues[] = {
    {"none", "Do not index anything. Features that depend on indexing (e.g. find-refs) will be "
             "disabled"},
    {"lazy-non-blocking-background",
     "Start indexing when opening a file that belongs to a config in the background. Indexing "
     "will happen in another thread, so that normal IDE services are not blocked"},
    {"lazy-blocking",
     "Start indexing when opening a file that belongs to a config in the background. Indexing "
     "will happen in the main thread, so that IDE services will be blocked. However, this is "
     "useful for deterministic testing"},
};
// The index is cast to `MigrationSource` by the `init` command, so these entries follow the enum's
// order.
constexpr PossibleValue kMigrationValues[] = {
    {"auto", "Automatically detect: try mypy first, then pyright"},
    {"mypy", "Migrate only from mypy configuration"},
    {"pyright", "Migrate only from pyright configuration"},
};

// Names and help texts come from the enum's own functions, so the two commands that offer these
// kinds, `check` and `suppress`, cannot drift apart.
std::vector<PossibleValue> unused_ignore_values() {
  std::vector<PossibleValue> out;
  for (auto k : {error::UnusedIgnoreKind::Torvane, error::UnusedIgnoreKind::Type,
                 error::UnusedIgnoreKind::All})
    out.push_back(PossibleValue{error::to_name(k), error::help_text(k)});
  return out;
}

// `suppress` casts an index into this list to `error::CommentLocation`, so the order of the loop
// has to match the enum's numbering: index 0 must be `LineBefore` and index 1 `SameLine`.
std::vector<PossibleValue> comment_location_values() {
  std::vector<PossibleValue> out;
  for (auto k : {error::CommentLocation::LineBefore, error::CommentLocation::SameLine})
    out.push_back(PossibleValue{error::to_name(k), error::help_text(k)});
  return out;
}

// Keeps the order of `all_output_formats()`, which `coverage check` relies on when it turns the
// chosen index back into a format.
std::vector<PossibleValue> output_format_values_for_args() {
  std::vector<PossibleValue> out;
  for (OutputFormat f : all_output_formats()) out.push_back(to_possible_value(f));
  return out;
}

const char *const kConfigHelpFiles =
    "Explicitly set the Torvane configuration to use when type checking. In \"single-file "
    "checking mode,\" this config is applied to all files being checked, ignoring the config's "
    "`project_includes` and `project_excludes` and ignoring any config-finding approach that "
    "would otherwise be used. When not set, Torvane will perform an upward-filesystem-walk "
    "approach to find the nearest torvane.toml or pyproject.toml with `tool.torvane` section. "
    "If no config is found, Torvane checks with the settings of a nearby mypy or pyright "
    "configuration, or else with the `basic` preset, and says which. If both a torvane.toml and "
    "valid pyproject.toml are found, torvane.toml takes precedence";

const char *const kConfigHelpSnippet =
    "Explicitly set the Torvane configuration to use when type checking. When not set, Torvane "
    "will perform an upward-filesystem-walk approach to find the nearest torvane.toml or "
    "pyproject.toml with `tool.torvane` section. If no config is found, Torvane checks with "
    "the settings of a nearby mypy or pyright configuration, or else with the `basic` preset. If "
    "both a torvane.toml and valid pyproject.toml are found, torvane.toml takes precedence";

// The callback keeps a reference to `field`, so the record that holds it must stay at its address
// until parsing is over. The environment variable is consulted when the option is absent from the
// command line, so the command line wins.
CLI::Option *config_option(CLI::App &app, std::optional<std::filesystem::path> &field,
                           const char *help) {
  return single(app, "-c,--config", "FILE", help,
                [&field](const std::string &v) { field = std::filesystem::path(v); })
      ->envname("TORVANE_CONFIG");
}

// Shared by `lsp` and `tsp`. Both targets are captured by reference and written during the parse.
// `default_str` only sets the text that help shows and does not write the field: when a default
// changes, the record's initial value and this text have to change together.
void lsp_like_options(CLI::App &app, IndexingMode &mode, size_t &limit) {
  enumerated(app, "--indexing-mode", "INDEXING_MODE", kIndexingValues,
             "How the language server indexes the project's files, which searches such as "
             "find-references and rename read",
             [&mode](size_t i) { mode = static_cast<IndexingMode>(i); })
      ->default_str("lazy-non-blocking-background");
  // The callback unwraps the parsed number without testing it. It relies on the `unsigned_count`
  // check, which the parser runs before the callback; dropping the check would let a malformed
  // number reach the dereference.
  single(app, "--workspace-indexing-limit", "WORKSPACE_INDEXING_LIMIT",
         "Sets the maximum number of user files for Torvane to index in the workspace. Note "
         "that indexing files is a performance-intensive task",
         [&limit](const std::string &v) { limit = static_cast<size_t>(*parse_decimal_u64(v)); })
      ->check(unsigned_count())
      ->default_str("2000");
}

// Used by `coverage report` and by its alias `report`. They pass different records, so the options
// of one command never write into the other's.
void report_args(CLI::App &app, ReportArgs &r) {
  r.files.augment_args(app);
  r.environment.augment_args(app);
  // Comparing with "true" is enough because the check below admits just the two words; without it
  // a misspelled value would quietly read as false.
  single(app, "--prefer-stubs", "PREFER_STUBS",
         "When enabled, `.py` files are skipped if a corresponding `.pyi` file is also present "
         "in the set of files to check",
         [&r](const std::string &v) { r.prefer_stubs = v == "true"; })
      ->check(one_of({"true", "false"}))
      ->default_str("true");
  single(app, "--module", "MODULE",
         "Override the module name in the report output. When set, all modules use this name "
         "instead of the name derived from the file path. Useful when reporting on a single "
         "module whose canonical package name differs from its filesystem layout",
         [&r](const std::string &v) { r.module = v; });
  flag(app, "--public-only", r.public_only,
       "Only report symbols reachable from public modules via re-export chains");
}

// Gives a heading to the options added since the caller noted the count. If an app had 4 options
// when `first_option` was taken and 3 were added, indexes 4, 5 and 6 move. This works because the
// parser lists options in the order they were added. An option with an empty group is hidden, and
// giving it a heading would make it show up in help, so it is left alone.
void set_group_from(CLI::App &app, size_t first_option, const std::string &heading) {
  std::vector<CLI::Option *> options = app.get_options();
  for (size_t i = first_option; i < options.size(); ++i) {
    if (!options[i]->get_group().empty()) options[i]->group(heading);
  }
}

// The reports about the analysis, the exports for other tools and the checker's tuning knobs
// are for the few who know them by name: `--help` names each group in a line, `--help-all`
// lists them.
void move_to_longer_form(CLI::App &app) {
  for (CLI::Option *o : app.get_options()) {
    // Hidden options stay hidden, and positional arguments keep their place in the ordinary help.
    if (o->get_group().empty() || o->get_positional()) continue;
    if (std::optional<std::string_view> heading = longer_form_heading(o->get_name()))
      o->group(std::string(*heading));
  }
  // Called without a filter, `get_subcommands` returns those already parsed, which is none while
  // the tree is being built. The filter that accepts everything yields the declared ones.
  for (CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; }))
    move_to_longer_form(*sub);
}

// Every subcommand accepts the global options after its name, at any depth.
void fall_through(CLI::App &app) {
  // An option unknown to a command is handed to its parent, and from there further up only if the
  // parent falls through as well. For `coverage report --color never` both `report` and `coverage`
  // therefore need the setting. It reaches just the commands that exist when it runs, so the
  // constructor calls it after adding them.
  for (CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; })) {
    sub->fallthrough();
    fall_through(*sub);
  }
}

// The about text given when the command was made is kept in its name map: reapply it.
std::map<const CLI::App *, std::string> &about_texts() {
  // Keyed by the address of the command. `subcommand` assigns the text instead of inserting it, so
  // an address used again by a later parser gets the new command's text. Writing and reading both
  // happen within one constructor call, hence on one thread.
  static thread_local std::map<const CLI::App *, std::string> texts;
  return texts;
}

// Commands are to be made through this function. One added directly to the parser has no entry in
// the map, and `restore_about` would then leave whatever description an option group had set.
CLI::App *subcommand(CLI::App &parent, const std::string &name, const std::string &about) {
  CLI::App *app = parent.add_subcommand(name, about);
  about_texts()[app] = about;
  return app;
}

void restore_about(CLI::App &app) {
  auto it = about_texts().find(&app);
  if (it != about_texts().end()) app.description(it->second);
}

} // namespace

std::string_view to_name(Shell shell) { return kShellValues[static_cast<size_t>(shell)].name; }

// ---------------------------------------------------------------------------------------------
// Option groups

std::optional<std::string_view> command_named(std::span<const std::string> args) {
  // Looks an option up in comma-separated name lists. For a list "-a,--bb" it compares "-a", cuts
  // the text down to "--bb", and compares that. When no comma is left, `substr(0, npos)` is the
  // whole remainder and the list is then set to empty, which ends the loop.
  auto takes_value = [](std::string_view option) {
    for (std::string_view names : {kThreadsOptionNames, kColorOptionNames}) {
      while (!names.empty()) {
        const size_t comma = names.find(',');
        if (names.substr(0, comma) == option) return true;
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
      }
    }
    return false;
  };
  // Finds the first word that is neither an option nor the separate value of a global option. With
  // a value-taking option first, as in `--color never check`, the option's value is stepped over
  // and `check` is returned. The result is a view into `args`, which must outlive it.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // After `--` nothing is read as an option, so the next word is the command whatever it looks
    // like. With no word after it there is no command.
    if (a == "--")
      return i + 1 < args.size() ? std::optional<std::string_view>(args[i + 1]) : std::nullopt;
    // The length test comes first, so an empty argument is not indexed. Both an empty argument and
    // a lone `-` count as words and are returned as the name.
    if (a.size() < 2 || a[0] != '-') return a;
    // A value attached ("--color=never", "-j4") is no argument of its own.
    const bool long_form = a.compare(0, 2, "--") == 0;
    if ((long_form && a.find('=') != std::string::npos) || (!long_form && a.size() > 2)) continue;
    // If the option is the last argument, this steps past the end, the loop stops and no command
    // is found.
    if (takes_value(a)) ++i;
  }
  return std::nullopt;
}

// The callbacks capture `this`, so the record must not move between this call and the parse.
// `ArgsParser` ensures that by keeping its records in one heap allocation.
void CommonGlobalArgs::augment_args(CLI::App &app) {
  single(app, std::string(kThreadsOptionNames), "THREADS",
         "Number of threads to use for parallelization. Setting the value to 1 implies "
         "sequential execution without any parallelism. Setting the value to 0 means to pick "
         "the number of threads automatically using default heuristics",
         [this](const std::string &v) { threads = *ThreadCount::from_str(v); })
      ->check(CLI::Validator(
          [](std::string &v) -> std::string {
            // The text is parsed twice: here to get the error message, then in the callback, which
            // unwraps the result. An empty string returned from a validator means that the value
            // is accepted.
            auto n = ThreadCount::from_str(v);
            return n.ok() ? std::string() : n.error().message();
          },
          "", "THREADS"))
      ->envname("TORVANE_THREADS")
      ->default_str("0");
  enumerated(app, std::string(kColorOptionNames), "COLOR", kColorValues,
             "Control whether colored output is used",
             [this](size_t i) { color = static_cast<error::ColorChoice>(i); })
      ->envname("TORVANE_COLOR")
      ->default_str("auto");
  // The callback gets a count rather than a text. Repeating the flag raises the count, and
  // anything above zero switches verbose logging on, so `-v -v` is the same as `-v`.
  app.add_flag_function(
         "-v,--verbose", [this](int64_t n) { verbose = n > 0; }, "Enable verbose logging")
      ->envname("TORVANE_VERBOSE")
      ->check(one_of({"true", "false"}));
}

void FilesArgs::augment_args(CLI::App &app) {
  app.add_option("FILES", files,
                 "Files to check (glob supported). If no file is specified, switch to "
                 "project-checking mode where the files to check are determined from the closest "
                 "configuration file. When supplied, `project_excludes` in any config files "
                 "loaded for these files to check are ignored, and we use the default excludes "
                 "unless overridden with the `--project-excludes` flag")
      ->type_name("FILES");
  // One value per occurrence, with the occurrences added up: `--project-excludes a
  // --project-excludes b` gives two entries, and a file named after the value stays a positional
  // argument.
  app.add_option("--project-excludes")
      ->description("Files to exclude when type checking")
      ->type_name("PROJECT_EXCLUDES")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->each([this](const std::string &v) {
        // The list comes into being with the first value, so an optional without a value still
        // tells the reader of the record that the option was not given.
        if (!project_excludes) project_excludes.emplace();
        project_excludes->push_back(v);
      });
  flag(app, "--exclude-scripts", exclude_scripts,
       "Skip the PEP 723 scripts that Torvane finds in the project or in the given directories. "
       "Files given explicitly are still checked");
  config_option(app, config, kConfigHelpFiles);
}

void BehaviorArgs::augment_args(CLI::App &app) {
  flag(app, "-a,--check-all", check_all,
       "Check all reachable modules, not just the ones that are passed in explicitly on CLI "
       "positional arguments");
  flag(app, "--suppress-errors", suppress_errors, "Suppress errors found in the input files");
  flag(app, "--expectations", expectations, "Check against any `E:` lines in the file");
  // The callback below copies this local list because it runs during the parse, long after this
  // function has returned. A capture by reference would dangle.
  const std::vector<PossibleValue> kinds = unused_ignore_values();
  attached_optional(
      app, "--remove-unused-ignores", "KIND", "torvane",
      "Remove unused ignores from the input files, optionally selecting `torvane`, `type`, or "
      "`all`. Defaults to `torvane` when no kind is specified" +
          possible_values_help(kinds),
      [this, kinds](const std::string &v) {
        remove_unused_ignores = enum_value<error::UnusedIgnoreKind>(kinds, v);
      },
      names_of(kinds));
}

// The count is taken anew before the second group. If 2 options exist and the output group adds 3,
// indexes 2 to 4 become "Output", and "Behavior" starts at 5. Each heading is set before the next
// group is added, so it cannot cover that group's options.
void CheckArgs::augment_args(CLI::App &app) {
  size_t first = app.get_options().size();
  output.augment_args(app);
  set_group_from(app, first, "Output");
  first = app.get_options().size();
  behavior.augment_args(app);
  set_group_from(app, first, "Behavior");
}

// Parses the options of a check outside the command tree. `args` holds what would follow the
// command name, without program or command, and the global options are not known here. The
// callbacks write straight into `out`. A request for help comes back as an `Error` too, since the
// parser throws it as a kind of `ParseError`.
Result<CheckArgs> CheckArgs::parse_standalone(std::vector<std::string> args) {
  CheckArgs out;
  CLI::App app("Main arguments for Torvane type checker", "check");
  out.augment_args(app);
  // The parser's vector overload takes the arguments last first, consuming them from the back.
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::ParseError &e) {
    return Error(e.what());
  }
  return out;
}

void FullCheckArgs::augment_args(CLI::App &app) {
  files.augment_args(app);
  CLI::Option *watch_option =
      flag(app, "--watch", watch,
           "Watch for file changes and re-check them. (Warning: This mode is highly "
           "experimental!)");
  check.augment_args(app);
  // `get_option` throws when the name is unknown. `--check-all` is created by
  // `check.augment_args`, so this line has to stay below that call. From here on, giving both
  // options is a parse error.
  watch_option->excludes(app.get_option("--check-all"));
  const size_t first = app.get_options().size();
  config_override.augment_args(app);
  set_group_from(app, first, "Config Overrides");
}

// Accepts "all" in any letter case, which yields an empty limit, or a count. "10" and "+10" both
// give 10, while "", "+", "++10" and "0" are errors. The same function serves as the option's
// check and as its conversion.
Result<MaxFiles> MaxFiles::from_str(std::string_view text) {
  std::string lower(text);
  // `std::tolower` is undefined for negative values other than EOF, so a byte above 127 must pass
  // through `unsigned char` first.
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "all") return MaxFiles{std::nullopt};
  // One optional "+", then digits of a count of at least 1.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // A second plus sign is refused here, so the outcome for "++10" does not depend on how
  // `parse_decimal_u64` treats a sign.
  auto n = digits.empty() || digits.front() == '+' ? Result<uint64_t>(Error("no digits"))
                                                   : parse_decimal_u64(digits);
  // The comparison with `SIZE_MAX` matters where `size_t` is narrower than 64 bits: the cast below
  // would otherwise cut the number off.
  if (!n.ok() || *n == 0 || *n > SIZE_MAX) return Error("expected `all` or positive integer");
  return MaxFiles{static_cast<size_t>(*n)};
}

// The options of `tolk-check`, in their order.
void tolk_check_options(CLI::App &app, TolkCheckArgs &t) {
  // The index is cast to `ProgressBarStyle`, so the entries follow that enum's order.
  static constexpr PossibleValue kProgress[] = {
      {"interactive", "Show an interactive progress bar (default)"},
      {"simple", "Show simple log-style progress messages, suitable for non-interactive use"},
      {"no", "Disable progress reporting entirely"},
  };
  // The callback reads index 0 as JSON and anything else as Cap'n Proto. A third entry would need
  // a change there as well, or it would select the latter.
  static constexpr PossibleValue kCorvik[] = {{"json", ""}, {"capnp", ""}};
  app.add_option("INPUT_PATH", t.input_path, "Path to input JSON manifest")
      ->type_name("INPUT_PATH")
      ->required();
  single(app, "-o,--output", "FILE",
         "Path to output JSON file containing Torvane type check results",
         [&t](const std::string &v) { t.output_path = std::filesystem::path(v); });
  // The index is looked up in `all_severities()`, so `severity_possible_values()` must list the
  // severities in that same order. The preset below is cast directly and depends on the numbering
  // of `Preset` instead.
  enumerated(app, "--min-severity", "MIN_SEVERITY", severity_possible_values(),
             "Minimum severity level for errors to be displayed. Errors below this severity will "
             "not be shown. Defaults to \"error\"",
             [&t](size_t i) { t.min_severity = all_severities()[i]; });
  enumerated(app, "--preset", "PRESET", preset_possible_values(),
             "Typing preset layered over Tolk's generated-code and ignore compatibility settings",
             [&t](size_t i) { t.preset = static_cast<Preset>(i); });
  single(app, "--report-corvik", "OUTPUT_DIR",
         "Generate Corvik-compatible output files for each module",
         [&t](const std::string &v) { t.report_corvik = std::filesystem::path(v); });
  enumerated(app, "--report-corvik-format", "REPORT_CORVIK_FORMAT", kCorvik,
             "Format for corvik report output (json or capnp)",
             [&t](size_t i) {
               t.report_corvik_format = i == 0 ? CorvikFormat::Json : CorvikFormat::Capnp;
             })
      ->default_str("capnp");
  flag(app, "--show-progress-bar", t.show_progress_bar,
       "Show a progress bar during type checking. Deprecated: use `--progress-bar=interactive` "
       "instead");
  enumerated(
      app, "--progress-bar", "PROGRESS_BAR", kProgress,
      "Set the progress bar style. `interactive` shows a visual progress bar. `simple` prints "
      "periodic log-style progress messages (suitable for piping or non-interactive use). "
      "`no` (default) disables progress reporting entirely",
      [&t](size_t i) { t.progress_bar = static_cast<ProgressBarStyle>(i); });
  flag(app, "--check-dependencies", t.check_dependencies,
       "Also check dependency files, which are normally only used for import resolution");
  // The patterns are stored as plain text, in the order given. They are not compiled during the
  // parse, so a malformed one is not noticed here.
  app.add_option("--skip-dependency-modules")
      ->description("When checking dependencies (`--check-dependencies`), skip type-checking "
                    "dependency modules whose module name matches any of these regexes. May be "
                    "passed multiple times. Has no effect without `--check-dependencies`")
      ->type_name("REGEX")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->each([&t](const std::string &v) { t.skip_dependency_modules.push_back(v); });
  flag(app, "--include-suppressed", t.include_suppressed,
       "Also write the errors that ignore comments suppress, marked with `\"suppressed\": true` "
       "and listed after all other errors. They respect `--min-severity`, but never count as "
       "type errors and are not part of the Corvik report");
}

// ---------------------------------------------------------------------------------------------
// The tree

namespace {

// `completion`: a shell's completion script.
CLI::App *add_completion_command(CLI::App &root, CompletionArgs &args) {
  // Unlike most commands this one is built in full whatever command the parser was made for, as it
  // has a single option. `required` turns a missing `--shell` into a parse error, so a parsed
  // `completion` command has its shell set.
  CLI::App *completion =
      subcommand(root, "completion", "Generate a shell completion script on stdout");
  enumerated(*completion, "--shell", "SHELL", kShellValues, "Shell to generate completions for",
             [&args](size_t i) { args.shell = static_cast<Shell>(i); })
      ->required();
  return completion;
}

// `check`: the full check of files or a project.
CLI::App *add_check_command(CLI::App &root, FullCheckArgs &args, bool with_options) {
  // Even without its options the command is registered with its name and about text. Help can then
  // still list it, and `unknown_subcommand` still recognizes the name. The other commands that
  // take `with_options` do the same.
  CLI::App *check = subcommand(root, "check", "Full type checking on a file or a project");
  if (with_options) args.augment_args(*check);
  return check;
}

// `snippet`: the check of code given on the command line.
CLI::App *add_snippet_command(CLI::App &root, SnippetCheckArgs &args, bool with_options) {
  CLI::App *snippet = subcommand(root, "snippet", "Check a Python code snippet");
  if (!with_options) return snippet;
  snippet->add_option("CODE", args.code, "Python code to type check. Pass '-' to read from STDIN")
      ->type_name("CODE")
      ->required();
  // The help text for files would be wrong here, as it speaks of includes and excludes, so this
  // command passes its own. `CODE` and `--config` are added before the count below is taken and
  // thereby stay out of the "Output" heading.
  config_option(*snippet, args.config, kConfigHelpSnippet);
  {
    size_t first = snippet->get_options().size();
    args.output.augment_args(*snippet);
    set_group_from(*snippet, first, "Output");
    first = snippet->get_options().size();
    args.config_override.augment_args(*snippet);
    set_group_from(*snippet, first, "Config Overrides");
  }
  return snippet;
}

// `dump-config`: what configuration covers which files.
CLI::App *add_dump_config_command(CLI::App &root, DumpConfigArgs &args, bool with_options) {
  CLI::App *dump =
      subcommand(root, "dump-config",
                 "Dump info about torvane's configuration. Use by replacing `check` with "
                 "`dump-config` in your torvane invocation");
  if (!with_options) return dump;
  single(*dump, "--max-files", "MAX_FILES",
         "When running `dump-config`, the number of files covered by the found config(s) to "
         "print. Pass \"all\" to output all files",
         [&args](const std::string &v) { args.max_files = *MaxFiles::from_str(v); })
      ->check(CLI::Validator(
          [](std::string &v) -> std::string {
            // The check and the callback call the same function, so the callback can unwrap the
            // result: a text that fails has already been refused with that function's own message.
            auto m = MaxFiles::from_str(v);
            return m.ok() ? std::string() : m.error().message();
          },
          "", "MAX_FILES"))
      ->default_str("10");
  flag(*dump, "--full", args.full, "Print additional configuration settings as TOML");
  // The nested record adds its own options to this command, next to the two above.
  args.args.augment_args(*dump);
  return dump;
}

// `tolk-check`: the Tolk integration's entry point.
CLI::App *add_tolk_check_command(CLI::App &root, TolkCheckArgs &args, bool with_options) {
  CLI::App *tolk = subcommand(root, "tolk-check", "Entry point for Tolk integration");
  if (with_options) tolk_check_options(*tolk, args);
  return tolk;
}

// `bazel-check`: the Bazel integration's entry point.
CLI::App *add_bazel_check_command(CLI::App &root, BazelCheckArgs &args, bool with_options) {
  CLI::App *bazel = subcommand(root, "bazel-check", "Entry point for Bazel integration");
  if (!with_options) return bazel;
  bazel->add_option("INPUT_PATH", args.input_path, "Path to Bazel input JSON")
      ->type_name("INPUT_PATH")
      ->required();
  // The output is named either way Bazel rules write it: as the second argument or with -o.
  CLI::Option *output =
      bazel
          ->add_option("OUTPUT_PATH", args.output_path,
                       "Path to output JSON file containing Torvane type check results")
          ->type_name("OUTPUT_PATH");
  CLI::Option *output_option =
      bazel
          ->add_option("-o,--output", args.output_path,
                       "Path to output JSON file containing Torvane type check results (the "
                       "same as OUTPUT_PATH)")
          ->type_name("FILE");
  output->excludes(output_option);
  bazel->parse_complete_callback([output, output_option] {
    // Runs once this command's arguments have been read. The exception leaves `root.parse`, and
    // `ArgsParser::parse` turns it into a usage error like that of any other missing argument.
    if (output->count() == 0 && output_option->count() == 0)
      throw CLI::RequiredError("OUTPUT_PATH");
  });
  // Here too the index goes through `all_severities()`, which has to agree in order with
  // `severity_possible_values()`.
  enumerated(*bazel, "--min-severity", "MIN_SEVERITY", severity_possible_values(),
             "Minimum severity level for errors to be displayed. Errors below this severity will "
             "not be shown. Defaults to \"error\"",
             [&args](size_t i) { args.min_severity = all_severities()[i]; })
      ->default_str("error");
  return bazel;
}

// `init`: a new configuration, or one migrated from another checker's.
CLI::App *add_init_command(CLI::App &root, InitArgs &args, bool with_options) {
  CLI::App *init =
      subcommand(root, "init",
                 "Initialize a new torvane config in the given directory, or migrate an existing "
                 "mypy or pyright config to torvane");
  if (!with_options) return init;
  init->add_option("PATH", args.path,
                   "The path to the project to initialize. Optional. If not present, will "
                   "create a new torvane.toml config in the current directory. If this is the "
                   "path to a pyproject.toml, the config will be written as a `[tool.torvane]` "
                   "entry in that file")
      ->type_name("PATH")
      ->default_str(".");
  flag(*init, "--non-interactive", args.non_interactive,
       "Run without interactive prompts, using safe defaults (decline all). Useful for CI, "
       "scripted workflows, or running init before check in automated pipelines");
  // The chosen index becomes a `MigrationSource` by a cast, so it is `kMigrationValues` that fixes
  // which word selects which source.
  enumerated(*init, "--migrate-from", "MIGRATE_FROM", kMigrationValues,
             "Which type checker config to migrate from when multiple are present. When set to "
             "\"auto\" (the default), tries mypy first, then pyright",
             [&args](size_t i) { args.migrate_from = static_cast<MigrationSource>(i); })
      ->default_str("auto");
  flag(*init, "--dry-run", args.dry_run,
       "Preview what `torvane init` would do without writing or modifying any `torvane.toml` or "
       "`pyproject.toml` files. Skips the post-init `torvane check` and the error-suppression "
       "prompt");
  // Kept independent of `--dry-run`, with no `excludes` between them, since the two together are
  // one of the examples in the footer.
  flag(*init, "--print-config", args.print_config,
       "Emit the would-be config TOML to stdout. Independent of `--dry-run`: combine with "
       "`--dry-run` for a pure preview, or use alone to also write the file. Output is the raw "
       "TOML body (the `[tool.torvane]` section contents when targeting a pyproject.toml), "
       "suitable for piping into downstream tooling");
  init->footer("Examples:\n"
               "   `torvane init`: Create a new torvane.toml config in the current directory\n"
               "   `torvane init --dry-run`: Print the config that would be written, without "
               "modifying any files\n"
               "   `torvane init --dry-run --print-config`: Emit the would-be config TOML to "
               "stdout for downstream tooling\n ");
  return init;
}

// `lsp`: the language server.
CLI::App *add_lsp_command(CLI::App &root, LspArgs &args, bool with_options) {
  CLI::App *lsp = subcommand(root, "lsp", "Start an LSP server");
  if (!with_options) return lsp;
  // Both fields live in this command's own record, so the settings for `lsp` and `tsp` stay apart
  // although one function defines the options.
  lsp_like_options(*lsp, args.indexing_mode, args.workspace_indexing_limit);
  flag(*lsp, "--build-system-blocking", args.build_system_blocking,
       "Block for build system operations, only using fallback heuristics after checking an "
       "up-to-date source DB. Only useful for benchmarking");
  return lsp;
}

// `tsp`: the type server.
CLI::App *add_tsp_command(CLI::App &root, TspArgs &args, bool with_options) {
  CLI::App *tsp = subcommand(root, "tsp", "Start a TSP server");
  if (!with_options) return tsp;
  lsp_like_options(*tsp, args.indexing_mode, args.workspace_indexing_limit);
  single(*tsp, "--transport", "TRANSPORT",
         "Selects the transport for the main JSON-RPC connection. Use `stdio` (default) or "
         "`ipc://<name>` for a local socket / named pipe",
         [&args](const std::string &v) { args.transport = v; })
      ->default_str("stdio");
  // Written out instead of calling `config_option`, so this command has no `-c` and does not read
  // `TORVANE_CONFIG`. Switching to the shared helper would let that variable change what a type
  // server does.
  single(*tsp, "--config", "CONFIG",
         "Use this config file for every file instead of discovering the nearest one. Lets a "
         "batch client such as a linter choose its own import resolution, for example explicit "
         "search paths in place of a slow build-system query",
         [&args](const std::string &v) { args.config = std::filesystem::path(v); });
  return tsp;
}

// `infer`: annotations added to files.
CLI::App *add_infer_command(CLI::App &root, InferArgs &args, bool with_options) {
  CLI::App *infer =
      subcommand(root, "infer", "Automatically add type annotations to a file or directory");
  if (!with_options) return infer;
  // No heading is set here after the groups are added, unlike in `check` or `suppress`, so the
  // options keep the groups they were created with.
  args.files.augment_args(*infer);
  args.config_override.augment_args(*infer);
  optional_bool(*infer, "--containers", "CONTAINERS", args.flags.containers,
                "Whether to add type annotations to container types like lists and "
                "dictionaries");
  optional_bool(*infer, "--return-types", "RETURN_TYPES", args.flags.return_types,
                "Whether to add return type annotations to functions");
  optional_bool(*infer, "--parameter-types", "PARAMETER_TYPES", args.flags.parameter_types,
                "Whether to add type annotations to function parameters");
  optional_bool(*infer, "--imports", "IMPORTS", args.flags.imports,
                "Whether to automatically add imports for types used in annotations");
  flag(*infer, "--dry-run", args.flags.dry_run,
       "Print what would change and exit (1 if any changes, else 0), without writing any files");
  return infer;
}

// `coverage` with its `report` and `check` subcommands.
struct CoverageCommands {
  CLI::App *coverage;
  CLI::App *report;
  CLI::App *check;
};
CoverageCommands add_coverage_commands(CLI::App &root, ReportArgs &report, CoverageCheckArgs &check,
                                       bool with_options) {
  CLI::App *coverage = subcommand(root, "coverage", "Type coverage commands");
  // Makes `coverage` alone a `RequiredError`. This also protects the null pointers below: without
  // its subcommands `coverage` cannot satisfy the requirement, so a parse that succeeds has both
  // of them built.
  coverage->require_subcommand(1);
  if (!with_options) return {coverage, nullptr, nullptr};
  CLI::App *coverage_report = subcommand(
      *coverage, "report",
      "Generate a machine-readable type-coverage report from torvane type checking results");
  report_args(*coverage_report, report);
  CLI::App *coverage_check = subcommand(
      *coverage, "check",
      "Check that type coverage from torvane type checking results meets a minimum threshold");
  check.files.augment_args(*coverage_check);
  check.config_override.augment_args(*coverage_check);
  flag(*coverage_check, "--strict", check.strict, "Count `Any`-resolved annotations as untyped");
  single(*coverage_check, "-f,--fail-under", "PERCENT",
         "Minimum coverage percentage; exit non-zero when coverage is below it",
         // strtod, not stod: a number too large for a double (1e999) reads as infinity,
         // which the range check refuses, instead of throwing out of the parser.
         [&check](const std::string &v) { check.fail_under = std::strtod(v.c_str(), nullptr); })
      // A number out of range is the command's own error (the run refuses it before any
      // analysis), not a malformed command line.
      ->check(CLI::Number)
      ->default_str("100");
  single(*coverage_check, "--prefer-stubs", "PREFER_STUBS",
         "Prefer `.pyi` stubs over `.py` files when both are present",
         [&check](const std::string &v) { check.prefer_stubs = v == "true"; })
      ->check(one_of({"true", "false"}))
      ->default_str("true");
  flag(*coverage_check, "--public-only", check.public_only,
       "Only check symbols reachable from public modules via re-export chains");
  // The values are generated from `all_output_formats()`, so indexing the same list returns the
  // format whose name was given, even after formats are added or reordered.
  enumerated(*coverage_check, "--output-format", "OUTPUT_FORMAT", output_format_values_for_args(),
             "Format for the untyped-symbol findings",
             [&check](size_t i) { check.output_format = all_output_formats()[i]; })
      ->default_str("full-text");
  return {coverage, coverage_report, coverage_check};
}

// `report`: the hidden, deprecated alias of `coverage report`.
CLI::App *add_report_command(CLI::App &root, ReportArgs &args, bool with_options) {
  CLI::App *report = subcommand(
      root, "report",
      "Deprecated alias for `torvane coverage report`. Use `torvane coverage report` instead");
  // An empty group keeps the command out of help. `unknown_subcommand` still accepts its exact
  // name but does not suggest it for a misspelled one.
  report->group("");
  if (with_options) report_args(*report, args);
  return report;
}

// `suppress`: ignore comments added, or unused ones removed.
CLI::App *add_suppress_command(CLI::App &root, SuppressArgs &args, bool with_options) {
  CLI::App *suppress = subcommand(
      root, "suppress", "Suppress type errors by adding ignore comments, or remove unused ignores");
  if (!with_options) return suppress;
  args.files.augment_args(*suppress);
  {
    // Noted after the file options, so those keep their headings. Everything added from here to
    // the end of the block, `--json` and `--remove-unused` included, ends up under "Config
    // Overrides".
    const size_t first = suppress->get_options().size();
    args.config_override.augment_args(*suppress);
    single(*suppress, "--json", "JSON",
           "Path to a JSON file containing errors to suppress. The JSON should be an array of "
           "objects with \"path\", \"line\", and \"name\" fields. When combined with "
           "`--remove-unused`, unused suppression diagnostics must also include a structured "
           "\"suppression_edit\" field with \"tool\", \"start\", \"end\", \"expected\", and "
           "\"replacement\" sub-fields",
           [&args](const std::string &v) { args.json = std::filesystem::path(v); });
    // Local to this block, and therefore copied into the callback, which runs only when the
    // command line is parsed.
    const std::vector<PossibleValue> kinds = unused_ignore_values();
    attached_optional(
        *suppress, "--remove-unused", "KIND", "torvane",
        "Remove unused ignores instead of adding suppressions, optionally selecting `torvane`, "
        "`type`, or `all`. Defaults to `torvane` when no kind is specified" +
            possible_values_help(kinds),
        [&args, kinds](const std::string &v) {
          args.remove_unused = enum_value<error::UnusedIgnoreKind>(kinds, v);
        },
        names_of(kinds));
    // The cast relies on `comment_location_values` listing the locations in the enum's order.
    enumerated(
        *suppress, "--comment-location", "COMMENT_LOCATION", comment_location_values(),
        "Where to place suppression comments: on the line before the error "
        "(`line-before`, the default) or on the same line (`same-line`)",
        [&args](size_t i) { args.comment_location = static_cast<error::CommentLocation>(i); })
        ->default_str("line-before");
    set_group_from(*suppress, first, "Config Overrides");
  }
  return suppress;
}

// `stubgen`: stub files generated from sources.
CLI::App *add_stubgen_command(CLI::App &root, StubgenArgs &args, bool with_options) {
  CLI::App *stubgen =
      subcommand(root, "stubgen", "Generate .pyi stub files from Python source files");
  if (!with_options) return stubgen;
  args.files.augment_args(*stubgen);
  args.config_override.augment_args(*stubgen);
  // The target directory is stored as given; nothing is created or checked during the parse.
  single(*stubgen, "-o,--output-dir", "OUTPUT_DIR", "Output directory for generated .pyi files",
         [&args](const std::string &v) { args.output_dir = v; })
      ->default_str("out");
  flag(*stubgen, "--include-private", args.include_private,
       "Include private names (single leading underscore)");
  flag(*stubgen, "--include-docstrings", args.include_docstrings,
       "Preserve docstrings in generated stubs");
  return stubgen;
}

} // namespace

// The callbacks of the options hold references into this structure, so it must keep its address
// for as long as the tree can parse. That is why it sits behind a `unique_ptr`. Each command has a
// record of its own, with two of type `ReportArgs` for the two spellings of the coverage report.
struct ArgsParser::Records {
  CommonGlobalArgs common;
  CompletionArgs completion;
  FullCheckArgs check;
  SnippetCheckArgs snippet;
  DumpConfigArgs dump_config;
  TolkCheckArgs tolk_check;
  BazelCheckArgs bazel_check;
  InitArgs init;
  LspArgs lsp;
  TspArgs tsp;
  InferArgs infer;
  ReportArgs coverage_report;
  CoverageCheckArgs coverage_check;
  ReportArgs report;
  SuppressArgs suppress;
  StubgenArgs stubgen;
  // The words after `help`, in order: `help coverage report` gives "coverage", "report", which
  // `parse` follows down the tree.
  std::vector<std::string> help_names;

  // These pointers do not own anything: the commands belong to the `CLI::App` tree. They are
  // filled by the constructor and let `parse` ask which command was reached.
  CLI::App *completion_app = nullptr;
  std::vector<CLI::App *> commands;
  CLI::App *coverage_report_app = nullptr;
  CLI::App *coverage_check_app = nullptr;
  CLI::App *help_app = nullptr;
};

ArgsParser::ArgsParser() : ArgsParser(std::nullopt) {}

// Builds the tree, with the options of one command or, without a name, of them all. A parser made
// for a single command knows the others by name and about text but cannot read their options. The
// name is needed during construction only.
ArgsParser::ArgsParser(std::optional<std::string_view> only_command)
    : records_(std::make_unique<Records>()) {
  // Building every option costs more than the rest of a parse: the parser checks each new option
  // against all of its command's.
  auto with_options = [only_command](std::string_view name) {
    return !only_command || *only_command == name;
  };
  Records &r = *records_;
  app_ = std::make_unique<CLI::App>("A fast Python type checker", "torvane");
  CLI::App &root = *app_;
  // A new subcommand copies the help flags of its parent when it is created, so these two calls
  // have to come before the first command is added.
  root.set_help_flag("-h,--help", "Print help");
  root.set_help_all_flag("--help-all",
                         "Print help with every option, the reports' and tuning options too");
  root.footer(kExitStatusHelp);
  root.set_version_flag("-V,--version", std::string(program_version()), "Print version");
  r.common.augment_args(root);

  // The commands in the order help lists them. `commands` holds each but `completion` and
  // `help` in this order, by which `ArgsParser::parse` tells them apart.
  r.completion_app = add_completion_command(root, r.completion);
  // The position in `commands` is a contract with `parse`, which addresses them by number from 0
  // for `check` to 12 for `stubgen`. A command put in the middle shifts the numbers after it, and
  // the chain at the end of `parse` has to be changed along with it.
  r.commands.push_back(add_check_command(root, r.check, with_options("check")));
  r.commands.push_back(add_snippet_command(root, r.snippet, with_options("snippet")));
  r.commands.push_back(add_dump_config_command(root, r.dump_config, with_options("dump-config")));
  r.commands.push_back(add_tolk_check_command(root, r.tolk_check, with_options("tolk-check")));
  r.commands.push_back(add_bazel_check_command(root, r.bazel_check, with_options("bazel-check")));
  r.commands.push_back(add_init_command(root, r.init, with_options("init")));
  r.commands.push_back(add_lsp_command(root, r.lsp, with_options("lsp")));
  r.commands.push_back(add_tsp_command(root, r.tsp, with_options("tsp")));
  r.commands.push_back(add_infer_command(root, r.infer, with_options("infer")));
  CoverageCommands coverage =
      add_coverage_commands(root, r.coverage_report, r.coverage_check, with_options("coverage"));
  // Both are null if the options of `coverage` were not built; `parse` reads them only after a
  // successful parse of `coverage`.
  r.coverage_report_app = coverage.report;
  r.coverage_check_app = coverage.check;
  r.commands.push_back(coverage.coverage);
  r.commands.push_back(add_report_command(root, r.report, with_options("report")));
  r.commands.push_back(add_suppress_command(root, r.suppress, with_options("suppress")));
  r.commands.push_back(add_stubgen_command(root, r.stubgen, with_options("stubgen")));

  // The parser's `help` subcommand.
  r.help_app =
      subcommand(root, "help", "Print this message or the help of the given subcommand(s)");
  // Takes any number of names, so that nested commands can be asked for. They are not checked by
  // the parser but by `ArgsParser::parse`.
  r.help_app->add_option("COMMAND", r.help_names, "Print help for the subcommand(s)")
      ->type_name("COMMAND");

  // Option groups set descriptions of their own on the command they join; each command keeps
  // its about text.
  for (CLI::App *command : root.get_subcommands([](CLI::App *) { return true; })) {
    restore_about(*command);
    for (CLI::App *sub : command->get_subcommands([](CLI::App *) { return true; }))
      restore_about(*sub);
  }
  root.description("A fast Python type checker");
  // Exactly one command is required. The last branch in `parse` depends on it: with the other
  // commands ruled out, one must still have been parsed.
  root.require_subcommand(1);
  // Both walks see just what has been added so far, so they stand after the last command.
  // `move_to_longer_form` also has to follow the headings set by the option groups, which would
  // otherwise overwrite the ones it assigns.
  fall_through(root);
  move_to_longer_form(root);
  // `check` is the command whose exit status scripts read.
  r.commands[0]->footer(kExitStatusHelp);
  // The parser's own help flag stands in every subcommand; the version flag only at the root.
}

// Defined here because `unique_ptr` needs the complete `Records` type to destroy it, and that type
// is completed in this source file.
ArgsParser::~ArgsParser() = default;

std::string ArgsParser::help_of(const CLI::App &command) const {
  return render_help(command, *app_);
}

namespace {

// The innermost subcommand the parse reached.
const CLI::App *deepest_parsed(const CLI::App &root) {
  // Walks down for as long as a subcommand was parsed. For `coverage report --bad` it goes from
  // the root to `coverage` and on to `report`; if no command was reached it returns the root. It
  // also works after an exception, since a command counts as parsed from the moment the parser
  // enters it.
  const CLI::App *at = &root;
  for (;;) {
    std::vector<const CLI::App *> subs =
        at->get_subcommands([](const CLI::App *s) { return s->parsed(); });
    if (subs.empty()) return at;
    at = subs.back();
  }
}

// Gives the refusals of a command line one shape and the exit status `kExitUsage`. `at` is the
// command whose usage line is shown, and `root` is the top of the tree it belongs to.
ParseExit usage_error(const CLI::App &root, const CLI::App &at, const std::string &message) {
  std::string text = fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n",
                                 message, usage_line(at, root));
  return ParseExit{std::move(text), false, kExitUsage};
}

bool visible(const CLI::Option *o) { return !o->get_group().empty(); }

// Whether some command of the tree has the long option `name` and it takes a value.
bool takes_value(const CLI::App &app, const std::string &name) {
  // The first match decides: an option of that name in `app` itself settles the answer without a
  // look at the subcommands. A minimum of 0 means that the option can stand without a value, so
  // flags and options with an optional value yield false.
  if (const CLI::Option *o = app.get_option_no_throw(name); o != nullptr && !o->get_positional())
    return o->get_expected_min() > 0;
  for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
    if (takes_value(*sub, name)) return true;
  }
  return false;
}

// The parser reads `--name=` as the option without its value and would take the next word in
// its place; the value attached is the empty text, which the option's own check then judges.
void split_empty_attached_values(const CLI::App &root, std::vector<std::string> &args) {
  // `--module= a.py` arrives as `--module=`, `a.py` and leaves as `--module`, an empty text,
  // `a.py`. Words after `--` are not options and stay untouched.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "--") return;
    // The shortest candidate is two dashes, one letter and the equals sign. The first equals sign
    // must also be the last character, so `--x=a=` is left to the parser.
    if (a.size() < 4 || a.compare(0, 2, "--") != 0 || a.find('=') != a.size() - 1) continue;
    std::string name = a.substr(0, a.size() - 1);
    if (!takes_value(root, name)) continue;
    // `a` refers to this element and the insertion below may move the whole vector, so the name
    // was copied out beforehand and `a` is not used again.
    args[i] = std::move(name);
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
    // Steps over the empty text just inserted.
    ++i;
  }
}

// The parser would take any next word as the value of an optional boolean, a file included;
// a following `true` or `false` is attached to it here instead, and anything else is left to
// be read on its own. Options are looked up in the command being read and the root's.
void attach_following_bools(const CLI::App &root, std::vector<std::string> &args) {
  // `at` follows the command words as they go by, so that an option is looked up in the command it
  // was written after. A word that names no subcommand of `at`, such as a file, changes nothing.
  const CLI::App *at = &root;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "--") return;
    if (a.empty() || a.front() != '-') {
      std::vector<const CLI::App *> sub =
          at->get_subcommands([&a](const CLI::App *s) { return s->check_name(a); });
      if (!sub.empty()) at = sub.front();
      continue;
    }
    // For an option `--x` that takes such a value, `--x false a.py` becomes `--x=false`, `a.py`,
    // while `--x a.py` is not changed.
    if (i + 1 >= args.size() || (args[i + 1] != "true" && args[i + 1] != "false")) continue;
    // Only a bare long option qualifies. One that already has a value attached keeps it, and the
    // following `true` is then a word of its own.
    if (a.size() < 3 || a.compare(0, 2, "--") != 0 || a.find('=') != std::string::npos) continue;
    const CLI::Option *o = at->get_option_no_throw(a);
    // The command's own options come first; the root is asked because global options may stand
    // after the command name.
    if (o == nullptr) o = root.get_option_no_throw(a);
    if (o == nullptr || o->get_positional() || !takes_following_bool(*o)) continue;
    // The value must be appended before its element is erased. The loop then goes on with the word
    // after it.
    args[i] += "=" + args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

// A flag takes no value, but the parser reads "--name=true" as the bare flag: a value attached
// to one is refused here. Options are looked up as `attach_following_bools` does.
std::optional<ParseExit> refuse_flag_values(const CLI::App &root,
                                            const std::vector<std::string> &args) {
  // Runs on the rewritten arguments, so it also sees values that were joined by
  // `attach_following_bools`. `--x=` for a flag arrives here unsplit, since a flag needs no value,
  // and is refused with an empty value in the message.
  const CLI::App *at = &root;
  for (const std::string &a : args) {
    if (a == "--") break;
    if (a.empty() || a.front() != '-') {
      std::vector<const CLI::App *> sub =
          at->get_subcommands([&a](const CLI::App *s) { return s->check_name(a); });
      if (!sub.empty()) at = sub.front();
      continue;
    }
    const size_t eq = a.find('=');
    if (a.size() < 3 || a.compare(0, 2, "--") != 0 || eq == std::string::npos) continue;
    // Cut at the first equals sign: `--x=a=b` is the name `--x` with the value `a=b`.
    const std::string name = a.substr(0, eq);
    const CLI::Option *o = at->get_option_no_throw(name);
    if (o == nullptr) o = root.get_option_no_throw(name);
    // Options that accept an attached value, and names that neither the command nor the root
    // knows, are left for the parser to judge.
    if (o == nullptr || o->get_positional() || !o->get_disable_flag_override()) continue;
    return usage_error(root, *at,
                       fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                   a.substr(eq + 1), name));
  }
  return std::nullopt;
}

// "unrecognized subcommand", with the subcommand whose name is near.
std::optional<ParseExit> unknown_subcommand(const CLI::App &root,
                                            const std::vector<std::string> &args) {
  // Returns nothing when there is no command word or when the name exists, and parsing then goes
  // on. The name is a view into `args`.
  std::optional<std::string_view> name = command_named(args);
  if (!name) return std::nullopt;
  Search search(*name);
  for (const CLI::App *sub : root.get_subcommands([](const CLI::App *) { return true; })) {
    // The exact match is tested before the group, so a hidden command is accepted by its full
    // name. The suggestion is dropped in that case, as the function returns.
    if (sub->get_name() == *name) return std::nullopt;
    if (!sub->get_group().empty()) search.offer(sub->get_name(), 0);
  }
  std::string message = fmt::format("unrecognized subcommand '{}'", *name);
  if (std::optional<std::string> near = search.best())
    message += fmt::format("\n\n  tip: a similar subcommand exists: '{}'", *near);
  return usage_error(root, root, message);
}

// "unexpected argument", with the long option of the command (or a global one) whose name is
// near. `extras` is what the parser did not take.
ParseExit unexpected_arguments(const CLI::App &root, const CLI::App &at,
                               const std::vector<std::string> &extras) {
  // The parser may report several leftover words; the message names the first. With an empty list
  // it names an empty text rather than reading past the end.
  const std::string first = extras.empty() ? std::string() : extras.front();
  std::string message = fmt::format("unexpected argument '{}' found", first);
  if (first.size() > 2 && first.compare(0, 2, "--") == 0) {
    // For `--thread=4` the equals sign is at index 8, so 6 characters from index 2 give "thread".
    // Without one, `npos - 2` is still a huge count, which `substr` limits to the rest of the
    // text.
    const std::string name = first.substr(2, first.find('=') - 2);
    Search search(name);
    for (const CLI::App *app : {&at, &root}) {
      for (const CLI::Option *o : app->get_options()) {
        if (o->get_positional() || !visible(o)) continue;
        // Names from the command itself are offered with 0 and those from the root with 1, which
        // lets the search tell the two sources apart.
        for (const std::string &l : o->get_lnames()) search.offer(l, app == &at ? 0 : 1);
      }
    }
    if (std::optional<std::string> near = search.best())
      message += fmt::format("\n\n  tip: a similar argument exists: '--{}'", *near);
  }
  return usage_error(root, at, message);
}

} // namespace

// Turns a command line into the chosen command's record, or into a text and exit status to end
// with. The raw arguments are first checked for an unknown command, then rewritten for forms the
// parser would misread, then parsed. Exceptions from the parser are converted here and do not
// reach the caller as such. `argv` includes the program name.
std::variant<Args, ParseExit> ArgsParser::parse(std::vector<std::string> argv) {
  Records &r = *records_;
  CLI::App &root = *app_;
  // Usage lines name the program by the file it was started as, so that they read as the
  // command the user typed; a name that is not UTF-8 text leaves the usual one.
  if (!argv.empty()) {
    const std::string_view started = argv.front();
    // For "/usr/bin/torvane" the last slash is at 8 and the name starts at 9. Without a slash,
    // `npos + 1` wraps to 0 and the whole text is taken; a text that ends in a slash leaves an
    // empty name, which is ignored.
    const std::string_view file = started.substr(started.rfind('/') + 1);
    if (!file.empty() && is_valid_utf8(file)) root.name(std::string(file));
  }
  // A bare program name prints the help but still ends with the usage status, so a script notices
  // that nothing was run.
  if (argv.size() <= 1) return ParseExit{render_help(root, root), false, kExitUsage};
  std::vector<std::string> rest(argv.begin() + 1, argv.end());
  // Done before anything else looks at the options, so a misspelled command is reported as such
  // and not through an option that only the intended command knows.
  if (std::optional<ParseExit> unknown = unknown_subcommand(root, rest)) return *unknown;
  // `-h` asks for the short form, `--help` for the whole text.
  const auto end_of_options = std::find(rest.begin(), rest.end(), "--");
  // Short form needs `-h` without `--help`; if both are given, the long form wins. The search
  // stops at `--`, behind which these are ordinary words. It has to happen before the calls below,
  // which insert and erase elements and would invalidate `end_of_options`.
  const HelpForm help_form = std::find(rest.begin(), end_of_options, "--help") == end_of_options &&
                                     std::find(rest.begin(), end_of_options, "-h") != end_of_options
                                 ? HelpForm::Short
                                 : HelpForm::Long;
  split_empty_attached_values(root, rest);
  attach_following_bools(root, rest);
  if (std::optional<ParseExit> refused = refuse_flag_values(root, rest)) return *refused;
  // The parser consumes this vector from the back, so the first argument has to be last. The
  // helpers above expect the natural order and must run before this.
  std::reverse(rest.begin(), rest.end());
  try {
    // The handlers below go from specific to general. Every one of these exceptions derives from
    // `CLI::ParseError`, so its handler has to stay last or it would catch help and version
    // requests as errors.
    root.parse(rest);
  } catch (const CLI::CallForHelp &) {
    // Help is printed for the command that was reached, so `coverage report -h` describes `report`
    // and not the whole program.
    return ParseExit{render_help(*deepest_parsed(root), root, help_form), true, kExitSuccess};
  } catch (const CLI::CallForAllHelp &) {
    return ParseExit{render_help(*deepest_parsed(root), root, HelpForm::All), true, kExitSuccess};
  } catch (const CLI::CallForVersion &e) {
    // Subcommands let unknown options through to the root; the version option is the root's
    // alone.
    const CLI::App &at = *deepest_parsed(root);
    if (&at != &root) return usage_error(root, at, "unexpected argument '--version' found");
    return ParseExit{fmt::format("torvane {}\n", e.what()), true, kExitSuccess};
  } catch (const CLI::RequiredError &e) {
    // The root is left out of this case: `torvane -v` names no command, and it gets a usage error
    // below instead of the full help.
    const CLI::App &at = *deepest_parsed(root);
    // A command that needs a subcommand, called without one, shows its help.
    if (&at != &root && at.get_require_subcommand_min() > 0 &&
        at.get_subcommands([](const CLI::App *s) { return s->parsed(); }).empty()) {
      return ParseExit{render_help(at, root), false, kExitUsage};
    }
    return usage_error(root, at, e.what());
  } catch (const CLI::ExtrasError &e) {
    const CLI::App &at = *deepest_parsed(root);
    // The parser's message lists the arguments after the colon.
    std::string_view text = e.what();
    // The list is split at spaces: "--foo bar" gives "--foo", then "bar", where no further space
    // ends the loop. An argument that itself contains a space comes apart here, which affects the
    // message alone. If the text has no colon, the list stays empty.
    std::vector<std::string> extras;
    if (size_t colon = text.find(": "); colon != std::string_view::npos) {
      std::string_view list = text.substr(colon + 2);
      while (!list.empty()) {
        size_t space = list.find(' ');
        if (space != 0) extras.emplace_back(list.substr(0, space));
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
      }
    }
    return unexpected_arguments(root, at, extras);
  } catch (const CLI::ParseError &e) {
    // What remains, such as a value refused by a check or two options that exclude each other, is
    // reported in the parser's own words.
    return usage_error(root, *deepest_parsed(root), e.what());
  }

  if (r.help_app->parsed()) {
    // Goes one level down per name. `help coverage report` moves from the root to `coverage`, then
    // to `report`, and prints that command's help; `help` alone stays at the root.
    const CLI::App *at = &root;
    for (const std::string &name : r.help_names) {
      const CLI::App *next = nullptr;
      for (const CLI::App *sub : at->get_subcommands([](const CLI::App *) { return true; })) {
        if (sub->get_name() == name) next = sub;
      }
      // Each name must exist under the one before it, so `help check report` is refused at
      // "report". No nearby name is suggested here.
      if (!next) {
        return usage_error(root, *r.help_app, fmt::format("unrecognized subcommand '{}'", name));
      }
      at = next;
    }
    return ParseExit{render_help(*at, root), true, kExitSuccess};
  }

  // The empty completion record is a placeholder, since the command field needs some value. Each
  // path below replaces it before returning.
  Args args{r.common, CompletionArgs{}};
  if (r.completion_app->parsed()) {
    args.command = r.completion;
    return args;
  }
  // The numbers follow the order in which the constructor filled the list.
  const std::vector<CLI::App *> &c = r.commands;
  // Takes the command by value, so the result holds a copy of the record and does not refer back
  // into the parser.
  auto set = [&args](Command command) { args.command = std::move(command); };
  if (c[0]->parsed())
    set(r.check);
  else if (c[1]->parsed())
    set(r.snippet);
  else if (c[2]->parsed())
    set(r.dump_config);
  else if (c[3]->parsed())
    set(r.tolk_check);
  else if (c[4]->parsed())
    set(r.bazel_check);
  else if (c[5]->parsed())
    set(r.init);
  else if (c[6]->parsed())
    set(r.lsp);
  else if (c[7]->parsed())
    set(r.tsp);
  else if (c[8]->parsed())
    set(r.infer);
  else if (c[9]->parsed()) {
    // `coverage` requires a subcommand, so if it was not `report` it was `check`. The requirement
    // also ensures that the pointer is set: a `coverage` built without subcommands fails in
    // `root.parse`.
    if (r.coverage_report_app->parsed())
      set(CoverageCommand(CoverageReport{r.coverage_report}));
    else
      set(CoverageCommand(CoverageCheck{r.coverage_check}));
  } else if (c[10]->parsed())
    set(DeprecatedReport{r.report});
  else if (c[11]->parsed())
    set(r.suppress);
  else
    set(r.stubgen);
  // The last branch above tests nothing: the root requires a command, `help` and `completion` have
  // already returned, and the 12 conditions rule out the others, which leaves `stubgen`. A command
  // appended after it would need a condition of its own.
  return args;
}

} // namespace torvane::commands
