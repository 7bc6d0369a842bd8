/*
 * Runs argument lists through `ArgsParser` and checks what comes back: the filled `Args` record,
 * or the text, stream and exit code of a `ParseExit`. The small helpers at the top put a program
 * name before the words, parse them with a parser of their own and unwrap the variant layers, so
 * that most cases list just what a user types. Other tests skip the parse and read the built
 * command tree, for its help, its option descriptions and the completion scripts made from it.
 * Some cases set environment variables, which the whole process shares, and unset them before the
 * next expectations depend on their absence.
 */
#include "lib/commands/args.h"

#include "lib/commands/completion.h"
#include "lib/commands/help.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <sstream>

namespace torvane::commands {
namespace {

using Argv = std::vector<std::string>;

// Each call builds its own parser, so no value written into the records by one case can reach the
// next. The program name goes in first because `ArgsParser::parse` expects it there.
std::variant<Args, ParseExit> parse(Argv rest) {
  ArgsParser parser;
  rest.insert(rest.begin(), "torvane");
  return parser.parse(std::move(rest));
}

// Unwraps a successful parse. On an exit it records a failure without stopping the test and
// returns default `Args`, whose command is `CompletionArgs`, the first alternative. A caller such
// as `command_of` then reports "another command" as well; the first message, with the exit text,
// is the one to read.
Args parsed(Argv rest) {
  auto out = parse(rest);
  if (auto *exit = std::get_if<ParseExit>(&out)) {
    ADD_FAILURE() << "did not parse: " << exit->text;
    return Args{};
  }
  return std::get<Args>(std::move(out));
}

// The chosen record sits two variants deep: `TopLevelCommand` holds a `Command`, which holds `T`.
// `T` must be an alternative of `Command`, so `completion` cannot be read this way, and for
// `coverage` the result is again a variant that the caller has to open. The record is returned by
// value because `args` ends with the call.
template <typename T> T command_of(Argv rest) {
  Args args = parsed(std::move(rest));
  const Command *c = std::get_if<Command>(&args.command);
  if (!c || !std::holds_alternative<T>(*c)) {
    ADD_FAILURE() << "another command";
    return T{};
  }
  return std::get<T>(*c);
}

// The counterpart of `parsed`, for lines that must not give `Args`. If the line does parse, the
// failure is recorded and an empty exit with code 0 comes back, so a later check on the code or
// text may fail too.
ParseExit exit_of(Argv rest) {
  auto out = parse(std::move(rest));
  if (auto *exit = std::get_if<ParseExit>(&out)) return *exit;
  ADD_FAILURE() << "parsed";
  return ParseExit{};
}

// Help and version that were asked for exit with 0 on standard output; usage errors exit with 2 on
// standard error. A missing command counts as an error even where the printed text is a help text,
// as for the empty line and for `coverage` alone.
TEST(ArgsTest, UsageErrorsAndExits) {
  struct Case {
    Argv argv;
    uint8_t code;
    bool to_stdout;
    const char *contains;
  };
  // `contains` is a fragment of the text, not the whole of it, so wording around it may change
  // freely. Some fragments name the missing piece: `--scip-project-name x` is refused without
  // `--report-scip`, and the error has to mention that option.
  const Case cases[] = {
      {{}, 2, false, "Usage: torvane [OPTIONS] <COMMAND>"},
      {{"--help"}, 0, true, "A fast Python type checker"},
      {{"-V"}, 0, true, "torvane "},
      {{"check", "--version"}, 2, false, "error:"},
      {{"-v"}, 2, false, "error:"},
      {{"coverage"}, 2, false, "Type coverage commands"},
      {{"help", "suppress"}, 0, true, "Usage: torvane suppress"},
      {{"--threads=-1", "check"}, 2, false, "Failed to parse thread count"},
      {{"-j", "100000", "check"}, 2, false, "more than the most allowed, 1024"},
      {{"--color", "sometimes", "check"}, 2, false, "possible values"},
      {{"check", "--error", "no-such-kind"}, 2, false, "error:"},
      // The help text gives `missing-return` as an example, but no kind has that name: a
      // missing `return` is reported as `bad-return`.
      {{"check", "--only", "missing-return"}, 2, false, "unknown variant `missing-return`"},
      {{"check", "--check-all=yes"}, 2, false, "error:"},
      {{"check", "--watch", "--check-all"}, 2, false, "error:"},
      {{"check", "--update-baseline", "--prune-baseline"}, 2, false, "error:"},
      {{"check", "--scip-project-name", "x"}, 2, false, "--report-scip"},
      {{"check", "--report-fennick-ownership"}, 2, false, "--report-fennick"},
      {{"check", "--report-corvik-format", "xml"}, 2, false, "capnp"},
      {{"check", "-o", "json:"}, 2, false, "output destination cannot be empty"},
      {{"check", "--summary=short"}, 2, false, "possible values"},
      {{"check", "--count-errors=-1"}, 2, false, "error:"},
      {{"snippet"}, 2, false, "CODE"},
      {{"snippet", "x", "--check-all"}, 2, false, "error:"},
      {{"bazel-check", "in.json"}, 2, false, "OUTPUT_PATH"},
      {{"completion", "zsh"}, 2, false, "error:"},
      {{"dump-config", "--max-files", "-3"}, 2, false, "error:"},
      {{"init", "a", "b"}, 2, false, "error:"},
      {{"lsp", "--indexing-mode", "eager"}, 2, false, "possible values"},
      {{"lsp", "--workspace-indexing-limit", "many"}, 2, false, "invalid digit"},
      {{"chek"}, 2, false, "tip: a similar subcommand exists: 'check'"},
      {{"-j", "2", "chek"}, 2, false, "unrecognized subcommand 'chek'"},
      {{"--color=never", "stubgn"}, 2, false, "a similar subcommand exists: 'stubgen'"},
      {{"zzzzzz"}, 2, false, "unrecognized subcommand 'zzzzzz'"},
      {{"check", "--outptu-format", "x"},
       2,
       false,
       "tip: a similar argument exists: '--output-format'"},
      {{"check", "--summery=none"}, 2, false, "a similar argument exists: '--summary'"},
      {{"check", "--colour", "never"}, 2, false, "a similar argument exists: '--color'"},
      {{"coverage", "check", "--fail-under", "abc"}, 2, false, "error:"},
      {{"check", "-h"}, 0, true, "Use '--help'"},
      // An empty value attached with `=` is that value, not a request for the next word.
      {{"check", "--site-packages-path=", "m.py"}, 2, false, "a value is required"},
      {{"check", "--python-interpreter-path=", "m.py"}, 2, false, "a value is required"},
      // A flag takes no value, not even the one it stands for.
      {{"check", "--skip-interpreter-query=true", "m.py"},
       2,
       false,
       "unexpected value 'true' for '--skip-interpreter-query' found"},
      {{"dump-config", "--skip-interpreter-query=false"},
       2,
       false,
       "unexpected value 'false' for '--skip-interpreter-query' found"},
      {{"check", "--watch=true", "m.py"}, 2, false, "unexpected value 'true' for '--watch'"},
      {{"check", "--exclude-scripts=", "m.py"}, 2, false, "unexpected value '' for"},
  };
  // The checks are non-fatal, so one run shows all the rows that fail. `joined` rebuilds the
  // command line for the failure messages alone.
  for (const Case &c : cases) {
    ParseExit exit = exit_of(c.argv);
    std::string joined;
    for (const auto &a : c.argv) joined += a + " ";
    EXPECT_EQ(exit.exit_code, c.code) << joined << "\n" << exit.text;
    EXPECT_EQ(exit.to_stdout, c.to_stdout) << joined;
    EXPECT_NE(exit.text.find(c.contains), std::string::npos) << joined << "\n" << exit.text;
  }
}

// Usage lines name the program by the file it was started as; the version line keeps the
// product's own name, and so does a name that is empty or not UTF-8.
TEST(ArgsTest, UsageNamesTheProgramAsStarted) {
  // Here `argv` includes the program name, since that is what varies, so the cases go straight to
  // `ArgsParser::parse` and not through the helper that adds one.
  struct Case {
    Argv argv;
    const char *contains;
  };
  // The last path component is what counts: `/usr/local/bin/tv` gives `tv`, while `/opt/` ends in
  // an empty component and falls back to `torvane`. The byte 0xff can never occur in UTF-8, so
  // that name falls back too.
  const Case cases[] = {
      {{"/usr/local/bin/tv"}, "Usage: tv [OPTIONS] <COMMAND>"},
      {{"tv", "chek"}, "Usage: tv [OPTIONS] <COMMAND>"},
      {{"./bin/tv", "check", "--nope"}, "Usage: tv check [OPTIONS] [FILES]..."},
      {{"tv", "help", "suppress"}, "Usage: tv suppress"},
      {{"tv", "-V"}, "torvane "},
      {{"/opt/", "chek"}, "Usage: torvane [OPTIONS] <COMMAND>"},
      {{"", "chek"}, "Usage: torvane [OPTIONS] <COMMAND>"},
      {{"/opt/\xff", "chek"}, "Usage: torvane [OPTIONS] <COMMAND>"},
  };
  for (const Case &c : cases) {
    ArgsParser parser;
    auto out = parser.parse(c.argv);
    const ParseExit *exit = std::get_if<ParseExit>(&out);
    // Fatal, unlike the check after it, because `exit` is dereferenced next.
    ASSERT_NE(exit, nullptr) << c.argv.front();
    EXPECT_NE(exit->text.find(c.contains), std::string::npos) << c.argv.front() << "\n"
                                                              << exit->text;
  }
}

// A global option is accepted before the subcommand, after it, and after a nested one such as
// `coverage check`. An environment variable stands in when the option is not on the command line,
// and loses to it when both are given.
TEST(ArgsTest, GlobalOptionsAnywhereAndFromTheEnvironment) {
  EXPECT_EQ(parsed({"-j", "1", "check"}).common.threads, ThreadCount::fixed(1));
  EXPECT_EQ(parsed({"check", "-j", "1"}).common.threads, ThreadCount::fixed(1));
  EXPECT_EQ(parsed({"coverage", "check", "--threads", "4"}).common.threads, ThreadCount::fixed(4));
  // Zero is not a fixed count of no threads: it selects the automatic choice, the same as the
  // default of `CommonGlobalArgs`.
  EXPECT_TRUE(parsed({"--threads", "0", "check"}).common.threads.is_automatic());
  ::setenv("TORVANE_THREADS", "8", 1);
  // The variable is read for this parse, with nothing on the command line to override it. The next
  // line gives both, and the 2 typed there wins over the 8 from the environment.
  EXPECT_EQ(parsed({"check"}).common.threads, ThreadCount::fixed(8));
  EXPECT_EQ(parsed({"check", "--threads", "2"}).common.threads, ThreadCount::fixed(2));
  ::unsetenv("TORVANE_THREADS");
  ::setenv("TORVANE_COLOR", "never", 1);
  EXPECT_EQ(parsed({"check"}).common.color, error::ColorChoice::Never);
  ::unsetenv("TORVANE_COLOR");
  ::setenv("TORVANE_VERBOSE", "true", 1);
  EXPECT_TRUE(parsed({"check"}).common.verbose);
  ::unsetenv("TORVANE_VERBOSE");
  EXPECT_TRUE(parsed({"check", "-v"}).common.verbose);
  EXPECT_FALSE(parsed({"check"}).common.verbose);
}

// Exercises the scan alone, with no parser built, so a line that would not parse still has a
// defined answer.
TEST(ArgsTest, CommandNamedPastTheGlobalOptions) {
  struct Case {
    Argv args;
    std::optional<std::string_view> command;
  };
  // A value in its own word is skipped with its option: `-j 1 check` gives `check`, but `-j check`
  // gives nothing, because `check` is taken as the thread count. In `-j4` and `--color=never` the
  // value is attached, so the word after them is not skipped. A lone `-` is not an option and is
  // returned as the command.
  const Case cases[] = {
      {{"check"}, "check"},
      {{"-j", "1", "check", "a.py"}, "check"},
      {{"--threads", "2", "--color", "never", "lsp"}, "lsp"},
      {{"--color=never", "-j4", "-v", "tsp"}, "tsp"},
      {{"--verbose", "init", "--", "check"}, "init"},
      {{"--", "check"}, "check"},
      {{"-j", "check"}, std::nullopt},
      {{"--version"}, std::nullopt},
      {{}, std::nullopt},
      {{"@args.txt", "check"}, "@args.txt"},
      {{"-", "check"}, "-"},
  };
  for (const Case &c : cases) {
    // The result is a view of one of the strings passed in, so it is valid just as long as
    // `c.args` is.
    EXPECT_EQ(command_named(c.args), c.command) << ::testing::PrintToString(c.args);
  }
}

// The scan skips exactly the values of the options the tree declares at the top with a value.
TEST(ArgsTest, CommandScanAgreesWithTheDeclaredGlobalOptions) {
  // Guards `kThreadsOptionNames` and `kColorOptionNames` against the tree: a new root option that
  // needs a value but is not skipped by the scan would have its value mistaken for the subcommand,
  // and this test would fail.
  ArgsParser parser;
  for (const CLI::Option *o : parser.app().get_options()) {
    // Positionals have no dashed name that could stand before the command.
    if (o->get_positional()) continue;
    // CLI11 returns the names without their dashes, so these are put back to get the words as
    // typed. Aliases are included, since each spelling must be recognised by the scan.
    std::vector<std::string> names;
    for (const std::string &s : o->get_snames()) names.push_back("-" + s);
    for (const std::string &l : o->get_lnames()) names.push_back("--" + l);
    for (const std::string &name : names) {
      // With a value, the word after the option is its value; without, the command.
      const Argv args = {name, "x", "check"};
      // A minimum above zero means that the option requires a value. For `--color x check` the `x`
      // is that value and the command is `check`; for a flag, as in `-v x check`, the `x` is
      // already the command.
      const std::string_view want = o->get_expected_min() > 0 ? "check" : "x";
      EXPECT_EQ(command_named(args), std::optional(want)) << name;
    }
  }
}

TEST(ArgsTest, CheckOptions) {
  // With nothing given, the optional fields stay absent, which later code can tell apart from an
  // empty or false value, and the other fields keep the defaults of their records.
  auto a = command_of<FullCheckArgs>({"check"});
  EXPECT_TRUE(a.files.files.empty());
  EXPECT_FALSE(a.files.project_excludes);
  EXPECT_FALSE(a.check.behavior.check_all);
  EXPECT_FALSE(a.check.behavior.remove_unused_ignores);
  EXPECT_EQ(a.check.output.summary, Summary::Default);
  EXPECT_EQ(a.check.output.scip_project_version, "0.0.0");
  EXPECT_EQ(a.check.output.report_corvik_format, CorvikFormat::Capnp);

  // Options whose value may be left out have a second default, used when the bare name is given:
  // `--summary` means `Full`, `--count-errors` means 5 and `--summarize-errors` means 0. These
  // differ from the state when the option is absent.
  auto b = command_of<FullCheckArgs>({"check", "a.py", "src/**/*.py", "--project-excludes", "x",
                                      "--project-excludes", "y", "-a", "--summary",
                                      "--count-errors", "--summarize-errors"});
  // The pattern is stored as typed; parsing does not expand it into files.
  EXPECT_EQ(b.files.files, (std::vector<std::string>{"a.py", "src/**/*.py"}));
  EXPECT_EQ(b.files.project_excludes, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(b.check.behavior.check_all);
  EXPECT_EQ(b.check.output.summary, Summary::Full);
  EXPECT_EQ(b.check.output.count_errors, 5u);
  EXPECT_EQ(b.check.output.summarize_errors, 0u);

  // With `=` the value given replaces the bare-name default, so `--count-errors=0` stores 0 and
  // not 5. `--remove-unused-ignores` is followed by a separate word here, which makes `all` a file
  // to check.
  auto c = command_of<FullCheckArgs>(
      {"check", "--summary=none", "--count-errors=0", "--remove-unused-ignores", "all"});
  EXPECT_EQ(c.check.output.summary, Summary::None);
  EXPECT_EQ(c.check.output.count_errors, 0u);
  // A separate word is never the value of an attached-only option.
  EXPECT_EQ(c.check.behavior.remove_unused_ignores, error::UnusedIgnoreKind::Torvane);
  EXPECT_EQ(c.files.files, (std::vector<std::string>{"all"}));
  EXPECT_EQ(command_of<FullCheckArgs>({"check", "--remove-unused-ignores=type"})
                .check.behavior.remove_unused_ignores,
            error::UnusedIgnoreKind::Type);

  // `-o` adds one destination per use, in order. `json:out.json` splits at the colon into a format
  // and a path, and `-` stands for standard output. `--only` takes several kinds in one word,
  // separated by commas.
  auto d = command_of<FullCheckArgs>({"check", "-o", "json:out.json", "-o", "-", "--only",
                                      "bad-assignment,bad-return", "--min-severity", "warn",
                                      "--report-scip", "s.scip"});
  // Fatal, because the next lines index both elements.
  ASSERT_EQ(d.check.output.output.size(), 2u);
  EXPECT_EQ(d.check.output.output[0].format, OutputFormat::Json);
  EXPECT_EQ(d.check.output.output[0].path, std::filesystem::path("out.json"));
  EXPECT_TRUE(d.check.output.output[1].is_stdout());
  EXPECT_EQ(d.check.output.only,
            (std::vector<ErrorKind>{ErrorKind::BadAssignment, ErrorKind::BadReturn}));
  EXPECT_EQ(d.check.output.min_severity, Severity::Warn);
  EXPECT_FALSE(d.check.output.scip_project_name);
  // Repeating `--only` builds the same list as separating the kinds with commas. `--report-duzadi`
  // and `--report-braskx` are two names that write to one field.
  auto e = command_of<FullCheckArgs>(
      {"check", "--only", "bad-assignment", "--only", "bad-return", "--report-duzadi", "d"});
  EXPECT_EQ(e.check.output.only, d.check.output.only);
  EXPECT_EQ(e.check.output.report_duzadi, std::filesystem::path("d"));
  EXPECT_EQ(command_of<FullCheckArgs>({"check", "--report-braskx", "b"}).check.output.report_duzadi,
            std::filesystem::path("b"));
  EXPECT_TRUE(command_of<FullCheckArgs>({"check", "--watch"}).watch);
  // An empty attached value is accepted here and stored as an empty string, whereas
  // `--site-packages-path=` is refused. Either way `m.py` is not pulled in as the value; here it
  // remains a file.
  auto f = command_of<FullCheckArgs>({"check", "--conda-environment=", "m.py"});
  EXPECT_EQ(f.config_override.environment.conda_environment, "");
  EXPECT_EQ(f.files.files, (std::vector<std::string>{"m.py"}));

  ::setenv("TORVANE_CONFIG", "env.toml", 1);
  // `TORVANE_CONFIG` backs the option of `check` and `snippet`, and `-c` on the command line wins
  // over it. `tsp` has a `config` field too, but the variable does not fill it.
  EXPECT_EQ(command_of<FullCheckArgs>({"check"}).files.config, std::filesystem::path("env.toml"));
  EXPECT_EQ(command_of<FullCheckArgs>({"check", "-c", "cli.toml"}).files.config,
            std::filesystem::path("cli.toml"));
  EXPECT_EQ(command_of<SnippetCheckArgs>({"snippet", "x = 1"}).config,
            std::filesystem::path("env.toml"));
  EXPECT_FALSE(command_of<TspArgs>({"tsp"}).config);
  ::unsetenv("TORVANE_CONFIG");
}

TEST(ArgsTest, StandaloneCheckArgs) {
  // No program name goes in front here, unlike `ArgsParser::parse`. The result has to be checked
  // before `->` is used on it, hence the fatal assertion.
  auto a = CheckArgs::parse_standalone({"--output-format", "omit-errors"});
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_EQ(a->output.output_format, OutputFormat::OmitErrors);
  EXPECT_FALSE(a->behavior.check_all);
  EXPECT_FALSE(a->behavior.expectations);
}

TEST(ArgsTest, OtherCommands) {
  auto init = command_of<InitArgs>({"init"});
  EXPECT_EQ(init.path, std::filesystem::path("."));
  EXPECT_EQ(init.migrate_from, MigrationSource::Auto);
  EXPECT_FALSE(init.dry_run || init.print_config || init.non_interactive);

  // An absent count means every file, and the word for it is accepted in capitals.
  EXPECT_FALSE(command_of<DumpConfigArgs>({"dump-config", "--max-files", "ALL"}).max_files.count);
  EXPECT_EQ(command_of<DumpConfigArgs>({"dump-config", "--max-files", "+5"}).max_files.count, 5u);
  // Calls the conversion directly, so its own rules are tested apart from how the command line
  // splits words. One leading plus is allowed, as in `+5`, but digits must follow it, and the
  // count must be at least 1.
  for (std::string_view bad : {"0", "-1", "ten", "+", "++5", ""}) {
    EXPECT_FALSE(MaxFiles::from_str(bad).ok()) << bad;
  }
  EXPECT_EQ(command_of<DumpConfigArgs>({"dump-config"}).max_files.count, 10u);
  // `dump-config` embeds the whole `FullCheckArgs`, so it accepts the options of `check` beside
  // its own.
  EXPECT_TRUE(command_of<DumpConfigArgs>({"dump-config", "--watch"}).args.watch);

  // These flags have three states: absent, true and false. `--containers=false` must therefore
  // give a present `false`, and a flag that is not named must stay absent, as `return_types` does
  // below.
  auto infer = command_of<InferArgs>({"infer", "--containers=false", "src"});
  EXPECT_EQ(infer.flags.containers, false);
  auto infer2 = command_of<InferArgs>({"infer", "--containers", "src"});
  EXPECT_EQ(infer2.flags.containers, true);
  EXPECT_EQ(infer2.files.files, std::vector<std::string>{"src"});
  EXPECT_FALSE(infer2.flags.return_types);
  // A following `true` or `false` is the value; any other word is a file.
  auto infer3 =
      command_of<InferArgs>({"infer", "--imports", "false", "--containers", "true", "src"});
  EXPECT_EQ(infer3.flags.imports, false);
  EXPECT_EQ(infer3.flags.containers, true);
  EXPECT_EQ(infer3.files.files, std::vector<std::string>{"src"});
  auto infer4 = command_of<InferArgs>({"infer", "src", "--return-types", "false"});
  EXPECT_EQ(infer4.flags.return_types, false);
  EXPECT_EQ(infer4.files.files, std::vector<std::string>{"src"});
  // After `--` nothing is taken as a value, so `--parameter-types` gets its bare meaning, true,
  // and `false` becomes a file name.
  auto infer5 = command_of<InferArgs>({"infer", "--parameter-types", "--", "false"});
  EXPECT_EQ(infer5.flags.parameter_types, true);
  EXPECT_EQ(infer5.files.files, std::vector<std::string>{"false"});

  // Follows the rule of `--remove-unused-ignores`: the bare option means the `Torvane` kind,
  // `=all` selects another, and a separate `all` is a file.
  EXPECT_EQ(command_of<SuppressArgs>({"suppress", "--remove-unused"}).remove_unused,
            error::UnusedIgnoreKind::Torvane);
  EXPECT_EQ(command_of<SuppressArgs>({"suppress", "--remove-unused=all"}).remove_unused,
            error::UnusedIgnoreKind::All);
  auto sup = command_of<SuppressArgs>({"suppress", "--remove-unused", "all"});
  EXPECT_EQ(sup.remove_unused, error::UnusedIgnoreKind::Torvane);
  EXPECT_EQ(sup.files.files, std::vector<std::string>{"all"});

  auto coverage = command_of<CoverageCommand>({"coverage", "check"});
  ASSERT_TRUE(std::holds_alternative<CoverageCheck>(coverage));
  // Refers into `coverage`, which has to outlive the uses of `cc` further down.
  const auto &cc = std::get<CoverageCheck>(coverage).args;
  EXPECT_EQ(cc.fail_under, 100);
  // Any number parses; one out of range is refused by the command itself (exit 1, before any
  // analysis), as the end-to-end script checks.
  auto fail_under = [](Argv argv) {
    return std::get<CoverageCheck>(command_of<CoverageCommand>(std::move(argv))).args.fail_under;
  };
  EXPECT_EQ(fail_under({"coverage", "check", "--fail-under", "101"}), 101);
  EXPECT_EQ(fail_under({"coverage", "check", "--fail-under", "100.50"}), 100.5);
  EXPECT_EQ(fail_under({"coverage", "check", "--fail-under", "1e3"}), 1000);
  // Attached with `=`, the leading minus belongs to the number and does not start an option.
  EXPECT_EQ(fail_under({"coverage", "check", "--fail-under=-1.0"}), -1);
  // NaN compares unequal to itself, so `EXPECT_EQ` could not confirm it.
  EXPECT_TRUE(std::isnan(fail_under({"coverage", "check", "--fail-under", "nan"})));
  // Too large for a double: infinity, for the command's range check, not a parse failure.
  EXPECT_TRUE(std::isinf(fail_under({"coverage", "check", "--fail-under", "1e999"})));
  EXPECT_TRUE(cc.prefer_stubs);
  EXPECT_EQ(cc.output_format, OutputFormat::FullText);
  // This option is on by default, so it takes an explicit value to be turned off.
  EXPECT_FALSE(std::get<CoverageCheck>(
                   command_of<CoverageCommand>({"coverage", "check", "--prefer-stubs", "false"}))
                   .args.prefer_stubs);
  EXPECT_EQ(command_of<StubgenArgs>({"stubgen", "-o", "stubs"}).output_dir,
            std::filesystem::path("stubs"));
  // The top-level `report` fills the same `ReportArgs` as `coverage report`, but arrives in a type
  // of its own, so that the code which runs the command can tell the two spellings apart.
  EXPECT_EQ(command_of<DeprecatedReport>({"report", "f.py"}).args.files.files,
            std::vector<std::string>{"f.py"});

  auto tsp = command_of<TspArgs>({"tsp"});
  EXPECT_EQ(tsp.indexing_mode, IndexingMode::LazyNonBlockingBackground);
  EXPECT_EQ(tsp.workspace_indexing_limit, 2000u);
  EXPECT_EQ(tsp.transport, "stdio");
  auto bazel = command_of<BazelCheckArgs>({"bazel-check", "in.json", "out.json"});
  EXPECT_EQ(bazel.min_severity, Severity::Error);
  EXPECT_EQ(bazel.output_path, "out.json");
  // The output path may be positional or named. With the named form, the input must still land in
  // `input_path`, which shows that the option does not shift the positionals.
  for (const char *flag : {"-o", "--output"}) {
    auto named = command_of<BazelCheckArgs>({"bazel-check", "in.json", flag, "out.json"});
    EXPECT_EQ(named.output_path, "out.json") << flag;
    EXPECT_EQ(named.input_path, "in.json") << flag;
  }
  // The parser keeps `-` as the text of the code and gives it no meaning of its own.
  EXPECT_EQ(command_of<SnippetCheckArgs>({"snippet", "-"}).code, "-");

  // `CompletionArgs` is an alternative of `TopLevelCommand` and not of `Command`, so it is read
  // from `Args::command` without `command_of`.
  Args completion = parsed({"completion", "--shell", "zsh"});
  ASSERT_TRUE(std::holds_alternative<CompletionArgs>(completion.command));
  EXPECT_EQ(std::get<CompletionArgs>(completion.command).shell, Shell::Zsh);
}

// Every line of every help text fits in 80 columns, except a single word too long to break.
// `-h` gives one line per option, without the deprecated ones; `--help` gives everything.
TEST(HelpTest, ShortAndLongForms) {
  const std::string brief = exit_of({"check", "-h"}).text;
  const std::string full = exit_of({"check", "--help"}).text;
  auto lines = [](const std::string &text) { return std::count(text.begin(), text.end(), '\n'); };
  // The full form must have more than twice as many lines: a brief help of 40 lines needs a full
  // one of at least 81.
  EXPECT_LT(lines(brief) * 2, lines(full));
  EXPECT_NE(brief.find("--output-format"), std::string::npos);
  EXPECT_EQ(brief.find("Deprecated"), std::string::npos);
  EXPECT_EQ(brief.find("Possible values"), std::string::npos);
  EXPECT_NE(full.find("Deprecated"), std::string::npos);
  // `--help` wins over `-h` given together.
  EXPECT_EQ(exit_of({"check", "-h", "--help"}).text, full);
  std::istringstream in(brief);
  for (std::string line; std::getline(in, line);) {
    // Skips the indentation, then looks for a space after the first word. If there is none, the
    // line has nowhere to break and may exceed the width. The length is counted in bytes, so a
    // character of several bytes counts more than once.
    const bool one_word = line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
    EXPECT_TRUE(line.size() <= kHelpWidth || one_word) << line;
  }
}

// `--help` keeps the everyday options: the reports' and the tuning options are each named by
// one line, which points at `--help-all`, the form that lists them. The exit statuses end the
// help of the program and of `check`.
TEST(HelpTest, EverydayOptionsAndTheLongerForm) {
  const std::string full = exit_of({"check", "--help"}).text;
  const std::string all = exit_of({"check", "--help-all"}).text;
  EXPECT_EQ(exit_of({"check", "--help-all"}).exit_code, 0);
  // Each of these must be missing from `--help` and present in `--help-all`; checking both sides
  // shows that the option was moved and not lost.
  for (const char *option : {"--report-scip", "--debug-info", "--recursion-depth-limit"}) {
    EXPECT_EQ(full.find(option), std::string::npos) << option;
    EXPECT_NE(all.find(option), std::string::npos) << option;
  }
  for (const char *option : {"--output-format", "--python-version", "--search-path", "--baseline"})
    EXPECT_NE(full.find(option), std::string::npos) << option;
  // The count is matched literally, so this line is tied to the number of report options that the
  // help groups together.
  EXPECT_NE(full.find("Reports:\n  15 options that write reports"), std::string::npos);
  EXPECT_NE(full.find("'--help-all' lists them"), std::string::npos);
  // The same table of exit statuses has to end both texts, so one set of checks runs over the root
  // and `check`.
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"--help"}, {"check", "--help"}}) {
    const std::string text = exit_of(args).text;
    EXPECT_NE(text.find("Exit status:\n  0    success"), std::string::npos) << args[0];
    EXPECT_NE(text.find("\n  4    the configuration's `required-version`"), std::string::npos);
    EXPECT_NE(text.find("\n  101  internal error"), std::string::npos);
  }
}

TEST(HelpTest, ReadsWellIn80Columns) {
  ArgsParser parser;
  std::vector<const CLI::App *> commands{&parser.app()};
  // Walks the tree breadth first while `commands` grows: the children of entry `i` are appended
  // and visited later, so nested commands are reached too. The index is needed because `push_back`
  // may move the elements and invalidate iterators.
  for (size_t i = 0; i < commands.size(); ++i) {
    // The filter accepts everything. Without one, CLI11 returns just the subcommands seen in a
    // parse, and none has run here.
    for (const CLI::App *sub : commands[i]->get_subcommands([](const CLI::App *) { return true; }))
      commands.push_back(sub);
  }
  for (const CLI::App *command : commands) {
    std::istringstream lines(parser.help_of(*command));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.size() <= kHelpWidth) continue;
      const bool one_word = line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
      EXPECT_TRUE(one_word) << command->get_name() << ": " << line;
    }
  }
}

TEST(HelpTest, OrderHeadingsAndHiddenItems) {
  ArgsParser parser;
  const std::string root = parser.help_of(parser.app());
  size_t at = 0;
  for (const char *name :
       {"completion", "check", "snippet", "dump-config", "tolk-check", "bazel-check", "init", "lsp",
        "tsp", "infer", "coverage", "suppress", "stubgen", "help"}) {
    // Each search starts where the previous name was found, so a name listed too early is not
    // found and the test fails. The newline, two spaces and the trailing space tie the match to a
    // row of the list, which keeps `check` from matching inside `tolk-check`.
    size_t found = root.find("\n  " + std::string(name) + " ", at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found;
  }
  // The deprecated command still parses, as `OtherCommands` shows, but the list does not offer it.
  EXPECT_EQ(root.find("\n  report "), std::string::npos);
  // The reference points into the tree owned by `parser`, so it is good while `parser` lives.
  auto sub = [&](const char *name) -> const CLI::App & {
    return *parser.app().get_subcommand(name);
  };
  const std::string suppress = parser.help_of(sub("suppress"));
  const size_t overrides = suppress.find("\nConfig Overrides:\n");
  ASSERT_NE(overrides, std::string::npos);
  EXPECT_GT(suppress.find("--json"), overrides);
  const std::string init = parser.help_of(sub("init"));
  EXPECT_NE(init.find("Examples:\n   `torvane init`: Create a new torvane.toml"),
            std::string::npos);
  const std::string check = parser.help_of(sub("check"));
  // These names are hidden, not removed: `CheckOptions` parses the first two successfully.
  EXPECT_EQ(check.find("--report-duzadi"), std::string::npos);
  EXPECT_EQ(check.find("--report-braskx"), std::string::npos);
  EXPECT_EQ(check.find("--no-progress-bar"), std::string::npos);
  EXPECT_LT(check.find("\nOutput:\n"), check.find("\nBehavior:\n"));
  EXPECT_LT(check.find("\nBehavior:\n"), check.find("\nConfig Overrides:\n"));
  // The notation mirrors the parsing rules. `<THREADS>` alone is a required value, `[=<SUMMARY>]`
  // is optional and must be attached, and `[<CONTAINERS>]`, checked below for `infer`, is optional
  // and may be a separate word.
  EXPECT_NE(check.find("--threads <THREADS>"), std::string::npos);
  EXPECT_NE(check.find("--summary[=<SUMMARY>]"), std::string::npos);
  const std::string infer = parser.help_of(sub("infer"));
  EXPECT_NE(infer.find("--containers [<CONTAINERS>]"), std::string::npos);
  EXPECT_NE(infer.find("--imports [<IMPORTS>]"), std::string::npos);
  // A second long name is an alias the help names.
  const std::string check_all = exit_of({"check", "--help-all"}).text;
  const size_t site = check_all.find("--site-packages-path <SITE_PACKAGE_PATH>");
  ASSERT_NE(site, std::string::npos);
  // Searching from `site` onwards ignores a mention of the alias earlier in the text.
  EXPECT_NE(check_all.find("[aliases: --site-package-path]", site), std::string::npos);
  const std::string lsp = parser.help_of(sub("lsp"));
  EXPECT_NE(lsp.find("lazy-blocking: Start indexing"), std::string::npos);
  // The option's text is for the user: no note to whoever writes the code.
  EXPECT_NE(lsp.find("How the language server indexes the project's files"), std::string::npos);
  EXPECT_EQ(lsp.find("Find the struct"), std::string::npos);
  EXPECT_NE(lsp.find("[default: 2000]"), std::string::npos);
}

// A run without a configuration checks with migrated settings or the `basic` preset, so the help
// of `-c` must not promise an error there.
TEST(HelpTest, ConfigOptionSaysWhatARunWithoutConfigurationDoes) {
  ArgsParser parser;
  for (const char *name : {"check", "snippet", "dump-config", "suppress"}) {
    const CLI::App *command = parser.app().get_subcommand(name);
    ASSERT_NE(command, nullptr) << name;
    // The variant that does not throw returns null for a missing option, so the assertion can name
    // the command concerned.
    const CLI::Option *config = command->get_option_no_throw("--config");
    ASSERT_NE(config, nullptr) << name;
    // The description is read from the option itself and not from the rendered help, where
    // wrapping at the help width could split the phrases searched for.
    const std::string &text = config->get_description();
    EXPECT_NE(text.find("or else with the `basic` preset"), std::string::npos) << name;
    EXPECT_EQ(text.find("exits with error"), std::string::npos) << name;
    EXPECT_EQ(text.find("section'"), std::string::npos) << name;
  }
}

TEST(CompletionTest, ScriptsLeaveHiddenItemsOut) {
  ArgsParser parser;
  // Scripts are generated from a reduced tree, so the step that drops hidden items comes before
  // `completion_script` and serves all five shells.
  auto reduced = without_hidden(parser.app());
  for (Shell shell : {Shell::Bash, Shell::Elvish, Shell::Fish, Shell::Powershell, Shell::Zsh}) {
    const std::string script = completion_script(*reduced, shell);
    SCOPED_TRACE(std::string(to_name(shell)));
    EXPECT_NE(script.find("torvane"), std::string::npos);
    // The words are searched without leading dashes, because shells differ in how a script spells
    // an option: fish, for instance, names a long option without them.
    for (const char *word : {"check", "lsp", "tsp", "stubgen", "output-format"}) {
      EXPECT_NE(script.find(word), std::string::npos) << word;
    }
    // Where a shell completes option values, the options that force or filter kinds complete
    // the kind names, which their help leaves out.
    if (shell == Shell::Bash || shell == Shell::Fish || shell == Shell::Zsh) {
      EXPECT_NE(script.find("abstract-method-call"), std::string::npos);
      EXPECT_NE(script.find("variance-mismatch"), std::string::npos);
    }
    // Both names and description texts are checked, since a hidden alias could also show through
    // its description.
    EXPECT_EQ(script.find("report-duzadi"), std::string::npos);
    EXPECT_EQ(script.find("report-braskx"), std::string::npos);
    EXPECT_EQ(script.find("braskx-include"), std::string::npos);
    EXPECT_EQ(script.find("Deprecated alias"), std::string::npos);
    EXPECT_EQ(script.find("no-progress-bar"), std::string::npos);
  }
}

// The tree with only `check`'s options reads a check's command line as the whole tree does.
TEST(ArgsTest, CheckAloneParsesAsTheWholeTree) {
  const Argv cases[] = {
      {"check"},
      {"check", "a.py", "b.py", "--threads", "3"},
      {"-j", "2", "--color", "never", "check", "--output-format", "min-text", "--summary=none"},
      {"check", "--config", "x.toml", "--python-version", "3.9", "--check-all"},
      {"check", "--error", "bad-return", "--ignore=unused-ignore", "--project-excludes", "x/**"},
      {"check", "--remove-unused-ignores=all", "--count-errors=5", "-v", "src"},
      {"check", "--ignore-errors-in-generated-code", "true", "--search-path=/s", "a.py"},
  };
  for (const Argv &rest : cases) {
    // The cases are constant, so the program name is added to a copy, and both parsers then read
    // the same words.
    Argv argv = rest;
    argv.insert(argv.begin(), "torvane");
    // Two separate parsers, because each owns the records that its options write into. The second
    // declares the options of `check` and the global ones alone.
    ArgsParser whole;
    ArgsParser alone("check");
    auto whole_out = whole.parse(argv);
    auto alone_out = alone.parse(argv);
    for (const auto *out : {&whole_out, &alone_out}) {
      // `FAIL` leaves the test at once, so the `std::get` calls below are not reached with a
      // variant that holds a `ParseExit`.
      if (const auto *exit = std::get_if<ParseExit>(out)) FAIL() << exit->text;
    }
    const Args &w = std::get<Args>(whole_out);
    const Args &a = std::get<Args>(alone_out);
    EXPECT_EQ(w.common.threads.fixed_count(), a.common.threads.fixed_count());
    EXPECT_EQ(w.common.color, a.common.color);
    EXPECT_EQ(w.common.verbose, a.common.verbose);
    // Opens both layers, `TopLevelCommand` and then `Command`, to reach the record of `check`.
    const auto &wc = std::get<FullCheckArgs>(std::get<Command>(w.command));
    const auto &ac = std::get<FullCheckArgs>(std::get<Command>(a.command));
    // The records are compared field by field, so an option is covered here when a case above sets
    // it and one of these lines reads it. Extending the test to another option takes both.
    EXPECT_EQ(wc.files.files, ac.files.files);
    EXPECT_EQ(wc.files.project_excludes, ac.files.project_excludes);
    EXPECT_EQ(wc.files.config, ac.files.config);
    EXPECT_EQ(wc.check.output.output_format, ac.check.output.output_format);
    EXPECT_EQ(wc.check.output.count_errors, ac.check.output.count_errors);
    EXPECT_EQ(wc.check.behavior.check_all, ac.check.behavior.check_all);
    EXPECT_EQ(wc.check.behavior.remove_unused_ignores, ac.check.behavior.remove_unused_ignores);
    EXPECT_EQ(wc.config_override.error, ac.config_override.error);
    EXPECT_EQ(wc.config_override.ignore, ac.config_override.ignore);
    EXPECT_EQ(wc.config_override.ignore_errors_in_generated_code,
              ac.config_override.ignore_errors_in_generated_code);
    EXPECT_EQ(wc.config_override.environment.python_version,
              ac.config_override.environment.python_version);
    EXPECT_EQ(wc.config_override.environment.search_path,
              ac.config_override.environment.search_path);
  }
}

} // namespace
} // namespace torvane::commands
