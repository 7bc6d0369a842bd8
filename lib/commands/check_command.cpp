#include "lib/commands/check_command.h"

#include "config/version.h"
#include "lib/commands/check_run.h"
#include "lib/commands/config_finder.h"
#include "lib/commands/files.h"
#include "lib/commands/handles.h"
#include "python_model/internal/unicode.h"
#include "stub_archives/third_party.h"
#include "stub_archives/typeshed_stdlib.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/path.h"
#include "util/watcher/watcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace torvane::commands {

namespace {

// Re-checks the tracked files after each batch of changes on one long-lived state.
class IncrementalCheckCommand {
public:
  IncrementalCheckCommand(CheckArgs args, std::unique_ptr<Includes> includes, ConfigFinder finder,
                          Handles tracked, ThreadCount threads)
      : args_(std::move(args)), includes_(std::move(includes)),
        state_(std::make_unique<State>(std::move(finder), threads)), tracked_(std::move(tracked)) {}

  CommandStatusResult check(std::string_view version, const CategorizedEvents &batch,
                            const UpsellSource &upsell) {
    Timings timings{Clock::now()};
    CategorizedEvents classified = batch;
    for (const std::filesystem::path &p : batch.unknown) {
      std::error_code ec;
      (void)std::filesystem::status(p, ec);
      if (ec)
        classified.removed.push_back(p);
      else if (tracked_.contains(ModulePath::filesystem(p)))
        classified.modified.push_back(p);
      else
        classified.created.push_back(p);
    }
    classified.unknown.clear();
    std::unique_ptr<CommittingTransaction> transaction =
        state_->new_committable_transaction(default_require(args_), nullptr);
    transaction->invalidate_events(classified);
    for (const auto &p : classified.created) {
      // A new directory is no module: the watcher reports the files in it one by one.
      std::error_code ec;
      if (!std::filesystem::is_regular_file(p, ec)) continue;
      if (includes_->covers(p)) tracked_.insert(ModulePath::filesystem(p));
    }
    for (const auto &p : classified.removed) tracked_.remove(ModulePath::filesystem(p));
    Handles::All all = tracked_.all(state_->config_finder());
    SmallSet<ArcConfigFile> changed;
    for (const ArcConfigFile &c : all.changed_configs) changed.insert(c);
    transaction->invalidate_find_for_configs(std::move(changed));
    std::optional<ArcConfigFile> first_config;
    if (!all.handles.empty()) {
      first_config = state_->config_finder().python_file(all.handles.front().module_kind(),
                                                         all.handles.front().path());
    }
    const ResolvedOutput resolved =
        resolve(args_.output, first_config ? first_config->as_ptr() : nullptr);
    COMMANDS_TRY(PreparedRun prepared,
                 prepare_cli_run(args_, *transaction, all.handles, resolved, timings));
    transaction->run_internal(all.handles, handles_require(args_)).expect_not_cancelled();
    auto status = finish_cli_run(FinishInputs{args_, version, all.handles, resolved, upsell},
                                 std::move(prepared), *transaction, std::move(all.errors));
    // Reports may have brought modules part of the way; commit needs an empty queue.
    transaction->finish_pending_work().expect_not_cancelled();
    state_->commit_transaction(std::move(transaction));
    return status;
  }

private:
  CheckArgs args_;
  std::unique_ptr<Includes> includes_;
  std::unique_ptr<State> state_;
  Handles tracked_;
};

void report_failure(const CommandError &error) {
  const std::string line = failure_line(error) + "\n";
  // Standard error that cannot be written leaves nobody to tell; the exit status still does.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

// A fresh incremental check over what `includes` lists, with the configurations of `finder`.
CommandResult<std::unique_ptr<IncrementalCheckCommand>>
start_watched_check(const CheckArgs &args, std::unique_ptr<Includes> includes, ConfigFinder finder,
                    ThreadCount threads) {
  auto files = includes->files_iter();
  if (!files.ok()) {
    finder.print_errors();
    return std::move(files).error();
  }
  Handles tracked = Handles::new_(std::move(files).value());
  return std::make_unique<IncrementalCheckCommand>(args, std::move(includes), std::move(finder),
                                                   std::move(tracked), threads);
}

// What the watch loop writes itself: its output files, its reports (files or folders), the
// baseline it updates, and the regular files its standard output and error go to. Their changes
// are no reason to check again, or a redirected output would keep the loop busy for ever.
class OwnOutputs {
public:
  explicit OwnOutputs(const CheckArgs &args) {
    const OutputArgs &o = args.output;
    for (const ErrorOutput &out : o.output) {
      if (out.path) add(*out.path);
    }
    for (const auto *report :
         {&o.debug_info, &o.report_binding_memory, &o.report_trace, &o.dependency_graph,
          &o.report_timings, &o.report_fennick, &o.fennick_module_names, &o.report_scip,
          &o.report_corvik, &o.report_demand_tree, &o.report_duzadi}) {
      if (*report) add(**report);
    }
    if (o.baseline && (o.update_baseline || o.prune_baseline)) add(*o.baseline);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::error_code ec;
      auto target = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
      if (!ec) add(target);
    }
  }

  // The path is one of them, inside one of them (a report folder), or a temporary file that
  // replacing one of them writes beside it.
  bool contains(const std::filesystem::path &path) const {
    if (paths_.empty()) return false;
    const std::filesystem::path p = normal(path);
    for (const std::filesystem::path &own : paths_) {
      auto [mine, theirs] = std::mismatch(own.begin(), own.end(), p.begin(), p.end());
      if (mine == own.end()) return true;
      if (p.parent_path() != own.parent_path()) continue;
      const std::string name = p.filename().native();
      // The file system names an unnamed temporary file "#" and its inode number.
      if (name.size() > 1 && name[0] == '#' &&
          name.find_first_not_of("0123456789", 1) == std::string::npos)
        return true;
      const std::string prefix = "." + own.filename().native() + ".";
      if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
          name.compare(name.size() - 4, 4, ".tmp") == 0)
        return true;
    }
    return false;
  }

  // Drops the changes of the loop's own files from the batch.
  void drop_from(CategorizedEvents &batch) const {
    if (paths_.empty()) return;
    for (auto *list : {&batch.created, &batch.modified, &batch.removed, &batch.unknown})
      std::erase_if(*list, [this](const std::filesystem::path &p) { return contains(p); });
  }

private:
  static std::filesystem::path normal(const std::filesystem::path &path) {
    std::error_code ec;
    std::filesystem::path out = std::filesystem::weakly_canonical(absolutize(path), ec);
    return ec ? absolutize(path) : out;
  }
  void add(const std::filesystem::path &path) { paths_.push_back(normal(path)); }

  std::vector<std::filesystem::path> paths_;
};

// Whether a batch touches a file that configures the check: then the configurations are read
// again and the file listing made anew, as at start.
bool touches_configuration(const CategorizedEvents &batch) {
  for (const auto *list : {&batch.created, &batch.modified, &batch.removed, &batch.unknown}) {
    for (const std::filesystem::path &p : *list) {
      if (ConfigFile::is_watched_metadata(p) && !ConfigFile::invalidates_interpreter_queries(p))
        return true;
    }
  }
  return false;
}

CommandStatusResult run_watch(Watcher watcher, const FullCheckArgs &full,
                              std::unique_ptr<Includes> includes, ConfigFinder finder,
                              const UpsellSource &upsell, std::string_view version,
                              ThreadCount threads) {
  COMMANDS_RETURN_IF_ERROR(validate_outputs(full.check.output.output));
  const OwnOutputs own(full.check);
  COMMANDS_TRY(std::unique_ptr<IncrementalCheckCommand> command,
               start_watched_check(full.check, std::move(includes), std::move(finder), threads));
  if (auto first = command->check(version, CategorizedEvents{}, upsell); !first.ok())
    report_failure(first.error());
  for (;;) {
    auto waited = watcher.wait();
    if (!waited.ok()) return std::move(waited).error().context("When waiting for watched files");
    std::vector<FileEvent> events = std::move(waited).value();
    CategorizedEvents batch = CategorizedEvents::new_notify(events);
    own.drop_from(batch);
    if (batch.created.empty() && batch.modified.empty() && batch.removed.empty() &&
        batch.unknown.empty())
      continue;
    if (touches_configuration(batch)) {
      // A configuration that no longer loads is reported, and the check goes on with the
      // configuration it had until the file is mended.
      auto resolved = resolve_scoped(full.files, full.config_override, std::nullopt, false);
      if (!resolved.ok()) {
        report_failure(resolved.error());
        continue;
      }
      auto fresh = start_watched_check(full.check, std::move(resolved->includes),
                                       std::move(resolved->finder), threads);
      if (!fresh.ok()) {
        report_failure(fresh.error());
        continue;
      }
      TORVANE_LOG_INFO("Configuration changed: checking again from the start");
      command = std::move(*fresh);
      batch = CategorizedEvents{};
    }
    // The setup hint belongs to the first check only.
    if (auto again = command->check(version, batch, UpsellNone{}); !again.ok())
      report_failure(again.error());
  }
}

// Unpacks the built-in stub archives, each on a thread of its own, while the configurations
// are found and completed: completing one usually waits for the Python interpreter's answer, and
// a check reads the standard-library stubs afterwards (unless it names a typeshed of its own).
// Typeshed's stubs of other distributions serve imports from site packages, which only an
// environment the interpreter describes has: they are unpacked while a configuration file
// queries its interpreter (`third_party`, live while the configurations are found). Without
// the query nothing waits, so they are left to the first import that needs them, like the stub
// packages, which few imports need: indexing them takes 13 ms of CPU and 2 MB, a tenth of a
// one-line check's peak. Joined when they go out of scope.
std::vector<std::jthread> unpack_stub_archives_meanwhile(const EnvironmentArgs &environment) {
  std::vector<std::jthread> unpacking;
  unpacking.reserve(2);
  if (!environment.typeshed_path) unpacking.emplace_back([] { (void)typeshed(); });
  return unpacking;
}

// The work that unpacks typeshed's stubs of other distributions into `unpacking` when the
// configuration queries its interpreter.
std::function<void(const ConfigFile &)>
unpack_third_party_while_querying(const EnvironmentArgs &environment,
                                  std::vector<std::jthread> &unpacking) {
  return [&environment, &unpacking](const ConfigFile &unfinished) {
    if (environment.skip_interpreter_query || unfinished.interpreters.skip_interpreter_query) {
      return;
    }
    unpacking.emplace_back([] { (void)bundled_typeshed_third_party(); });
  };
}

} // namespace

CommandStatusResult run_check(FullCheckArgs args, std::string_view version, ThreadCount threads) {
  std::vector<std::jthread> unpacking =
      unpack_stub_archives_meanwhile(args.config_override.environment);
  const ConfigFile::WhileQuerying third_party(
      unpack_third_party_while_querying(args.config_override.environment, unpacking));
  COMMANDS_RETURN_IF_ERROR(args.config_override.validate());
  // Watching keeps the file arguments: a configuration change resolves them again.
  COMMANDS_TRY(ResolvedFiles resolved,
               resolve_scoped(args.watch ? args.files : std::move(args.files), args.config_override,
                              std::nullopt, false));
  if (!args.watch) {
    COMMANDS_TRY(RunOnceResult once, run_once(args.check, version, std::move(resolved.includes),
                                              std::move(resolved.finder), resolved.upsell, threads,
                                              nullptr, AfterRun::Exit));
    return once.status;
  }
  std::vector<std::filesystem::path> roots = resolved.includes->roots();
  std::string listed;
  for (const auto &r : roots) listed += (listed.empty() ? "" : ";") + r.native();
  TORVANE_LOG_INFO("Watching for files in {}", listed);
  COMMANDS_TRY(std::unique_ptr<FileWatcher> watcher, FileWatcher::create());
  for (const auto &root : roots) COMMANDS_RETURN_IF_ERROR(watcher->watch_recursive(root));
  return run_watch(Watcher::notify(std::move(watcher)), args, std::move(resolved.includes),
                   std::move(resolved.finder), resolved.upsell, version, threads);
}

CommandStatusResult run_snippet(SnippetCheckArgs args, ThreadCount threads) {
  const std::string_view version = program_version();
  std::optional<ArcConfigFile> config;
  std::vector<ConfigError> errors;
  if (args.config) {
    auto [found, found_errors] = get_explicit_config(*args.config, args.config_override);
    config = std::move(found);
    errors = std::move(found_errors);
  } else {
    std::error_code ec;
    std::filesystem::path current = std::filesystem::current_path(ec);
    if (ec) return Error(ec.message()).context("cannot identify current dir");
    ConfigFinder search = default_config_finder_with_overrides(args.config_override, std::nullopt);
    ArcConfigFile found = search.python_file(
        ModuleNameWithKind{ModuleName::from_str("__main__"), ModuleNameKind::Guaranteed},
        ModulePath::namespace_(absolutize(current)));
    if (!found->source.is_synthetic()) {
      config = found;
      errors = search.errors();
    } else {
      auto [made, made_errors] =
          args.config_override.override_config_at(ConfigFile::default_(), current);
      config = std::move(made);
      errors = std::move(made_errors);
    }
  }
  ConfigFinder finder = ConfigFinder::new_constant(*config);
  COMMANDS_RETURN_IF_ERROR(add_config_errors(finder, std::move(errors)));

  std::string code = args.code;
  // Only a lone "-" reads standard input; white space around it is any Unicode white space.
  if (unicode::trim(code) == "-") {
    Result<std::string> in = read_stream(STDIN_FILENO, "standard input", ReadLimit::Source);
    if (!in.ok()) {
      TORVANE_LOG_ERROR("Failed to read input from stdin: {}", in.error().alternate());
      return CommandStatus::Failure;
    }
    code = std::move(in).value();
    if (!unicode::is_valid_utf8(code)) {
      TORVANE_LOG_ERROR("Failed to read input from stdin: stream did not contain valid UTF-8");
      return CommandStatus::Failure;
    }
  }
  COMMANDS_RETURN_IF_ERROR(validate_outputs(args.output.output));

  State state(std::move(finder), threads);
  const ModulePath path = ModulePath::memory("snippet");
  const ModuleNameWithKind main{ModuleName::from_str("__main__"), ModuleNameKind::Guaranteed};
  ArcConfigFile governing = state.config_finder().python_file(main, path);
  const Handle handle(main, path, governing->handle_from_module_path(path).sys_info());
  const ResolvedOutput resolved = resolve(args.output, governing.as_ptr());
  CheckArgs check{args.output, BehaviorArgs{}};
  std::unique_ptr<Transaction> transaction = state.new_transaction(default_require(check), nullptr);
  std::vector<std::pair<std::filesystem::path, SharedContents>> memory;
  memory.emplace_back("snippet", std::make_shared<const FileContents>(FileContents::source(code)));
  transaction->set_memory(std::move(memory));
  const std::vector<Handle> handles{handle};
  COMMANDS_TRY(PreparedRun prepared,
               prepare_cli_run(check, *transaction, handles, resolved, Timings{Clock::now()}));
  transaction->run_internal(handles, handles_require(check)).expect_not_cancelled();
  // The setup hint is never printed for a snippet.
  const UpsellSource upsell = UpsellNone{};
  return finish_cli_run(FinishInputs{check, version, handles, resolved, upsell},
                        std::move(prepared), *transaction, {});
}

} // namespace torvane::commands
