#include "lib/commands/dispatch.h"

#include "config/version.h"
#include "lib/commands/arg_files.h"
#include "lib/commands/bazel_check.h"
#include "lib/commands/check_command.h"
#include "lib/commands/completion.h"
#include "lib/commands/infer.h"
#include "lib/commands/lsp_command.h"
#include "lib/commands/project_tools.h"
#include "lib/commands/tolk_check.h"
#include "lib/commands/tsp_command.h"
#include "lib/error/output_support.h"
#include "lib/state/early_parse.h"
#include "util/log.h"
#include "util/thread_pool.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <unistd.h>

namespace torvane::commands {

namespace {

Status write_all_stdout(std::string_view text) {
  error::StreamLock lock(stdout);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return Error::format("failed to write to standard output: {}", std::strerror(errno));
  }
  return Ok{};
}

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Whether a help or version flag comes before any "--": the parse then ends the command.
bool asks_for_help_or_version(std::span<const std::string> args) {
  for (const std::string &a : args) {
    if (a == "--") return false;
    if (a == "-h" || a == "--help" || a == "-V" || a == "--version") return true;
  }
  return false;
}

// Whether a command line names `check` and reaches no other command's options: it has no
// help or version request, no `--name=` with the value left empty (read by looking the name up
// across the tree) and no `lsp` word (which has the language server's filter look them up).
bool reaches_only_check(std::span<const std::string> argv) {
  if (argv.empty()) return false;
  const std::span<const std::string> rest = argv.subspan(1);
  if (command_named(rest) != "check" || asks_for_help_or_version(rest)) return false;
  bool options = true;
  for (const std::string &a : rest) {
    if (a == "lsp") return false;
    if (a == "--") options = false;
    if (options && a.size() > 2 && a.compare(0, 2, "--") == 0 && a.back() == '=') return false;
  }
  return true;
}

// A check's command line is parsed by a tree with only `check`'s options when it can reach
// nothing else; whatever ends such a parse without arguments (an error) is made again by the
// whole tree, whose messages can name any command's options.
std::variant<Args, ParseExit> parse_command_line(std::vector<std::string> argv) {
  if (reaches_only_check(argv)) {
    ArgsParser parser("check");
    auto parsed = parser.parse(argv);
    if (std::holds_alternative<Args>(parsed)) return parsed;
  }
  ArgsParser parser;
  argv = filter_lsp_args(std::move(argv), lsp_known_options(parser));
  return parser.parse(std::move(argv));
}

CommandResult<uint8_t> run_completion(Shell shell) {
  ArgsParser parser;
  std::unique_ptr<CLI::App> reduced = without_hidden(parser.app());
  std::string script = completion_script(*reduced, shell);
  if (auto written = write_all_stdout(script); !written.ok()) return std::move(written).error();
  return kExitSuccess;
}

} // namespace

LspKnownOptions lsp_known_options(ArgsParser &parser) {
  LspKnownOptions known;
  known.long_names.insert("help");
  known.short_names.insert("h");
  auto add = [&known](const CLI::App &app) {
    for (const CLI::Option *o : app.get_options()) {
      if (o->get_positional()) continue;
      // Aliases are not names the filter keeps: only the first long name counts.
      if (!o->get_lnames().empty()) known.long_names.insert(o->get_lnames().front());
      for (const std::string &s : o->get_snames()) known.short_names.insert(s);
    }
  };
  add(parser.app());
  for (const CLI::App *sub : parser.app().get_subcommands([](const CLI::App *) { return true; })) {
    if (sub->get_name() == "lsp") add(*sub);
  }
  return known;
}

CommandStatusResult run_command(Command command, ThreadCount threads) {
  const std::string_view version = program_version();
  return std::visit(
      [&](auto &args) -> CommandStatusResult {
        using T = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<T, FullCheckArgs>) {
          return run_check(std::move(args), version, threads);
        } else if constexpr (std::is_same_v<T, SnippetCheckArgs>) {
          return run_snippet(std::move(args), threads);
        } else if constexpr (std::is_same_v<T, DumpConfigArgs>) {
          return run_dump_config(std::move(args));
        } else if constexpr (std::is_same_v<T, TolkCheckArgs>) {
          return run_tolk_check(args, threads);
        } else if constexpr (std::is_same_v<T, BazelCheckArgs>) {
          return run_bazel_check(args, threads);
        } else if constexpr (std::is_same_v<T, InitArgs>) {
          return run_init(std::move(args), threads);
        } else if constexpr (std::is_same_v<T, LspArgs>) {
          return run_lsp_command(args, threads);
        } else if constexpr (std::is_same_v<T, TspArgs>) {
          return run_tsp_command(args, threads);
        } else if constexpr (std::is_same_v<T, InferArgs>) {
          return run_infer(std::move(args), threads);
        } else if constexpr (std::is_same_v<T, CoverageCommand>) {
          return run_coverage(std::move(args), threads);
        } else if constexpr (std::is_same_v<T, DeprecatedReport>) {
          write_stderr("warning: `torvane report` is deprecated; use `torvane coverage report` "
                       "instead\n");
          return run_coverage_report(std::move(args.args), threads);
        } else if constexpr (std::is_same_v<T, SuppressArgs>) {
          return run_suppress(std::move(args), threads);
        } else {
          static_assert(std::is_same_v<T, StubgenArgs>);
          return run_stubgen(std::move(args), threads);
        }
      },
      command);
}

CommandResult<uint8_t> run(std::vector<std::string> argv) {
  COMMANDS_TRY(std::vector<std::string> expanded, get_args_expanded(std::move(argv)));
  // A check reads builtins, typing and their imports before anything else, and its workers
  // wait for them: their stubs are loaded and parsed while the command tree is built, the
  // configuration read and the files listed. Not for a help or version request, which would
  // only wait for that work at its end.
  std::unique_ptr<EarlyParses> early;
  if (!expanded.empty()) {
    const std::span<const std::string> rest = std::span<const std::string>(expanded).subspan(1);
    if (command_named(rest) == "check" && !asks_for_help_or_version(rest))
      early = EarlyParses::start_standard();
  }
  auto parsed = parse_command_line(std::move(expanded));
  if (auto *exit = std::get_if<ParseExit>(&parsed)) {
    if (exit->to_stdout) {
      if (auto written = write_all_stdout(exit->text); !written.ok())
        return std::move(written).error();
    } else {
      write_stderr(exit->text);
    }
    return exit->exit_code;
  }
  Args args = std::get<Args>(std::move(parsed));
  // The check's workers come to life while the configuration is read and the files listed.
  if (early) ThreadPool::start_threads_ahead(args.common.threads);
  init_tracing(args.common.verbose);
  // `auto` leaves the process-wide setting as it is: each stream then decides by itself.
  if (args.common.color != error::ColorChoice::Auto) error::set_color_choice(args.common.color);
  if (auto *completion = std::get_if<CompletionArgs>(&args.command)) {
    return run_completion(completion->shell);
  }
  COMMANDS_TRY(CommandStatus status,
               run_command(std::get<Command>(std::move(args.command)), args.common.threads));
  return exit_code_of(status);
}

} // namespace torvane::commands
