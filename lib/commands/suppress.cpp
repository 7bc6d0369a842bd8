// `suppress` takes one of four ways: add or remove suppression comments, for the errors of a
// check run of its own or for those listed in a JSON file. The editing itself (placing, merging
// and removing comments, writing each file atomically, reporting) is lib/error's.

#include "lib/commands/project_tools.h"

#include "config/version.h"
#include "lib/commands/check_run.h"
#include "lib/commands/files.h"
#include "lib/error/suppress.h"
#include "util/fs.h"

namespace torvane::commands {

namespace {

bool is_unused_ignore_name(std::string_view name, error::UnusedIgnoreKind kind) {
  const bool torvane = name == to_name(ErrorKind::UnusedIgnore);
  const bool type = name == to_name(ErrorKind::UnusedTypeIgnore);
  switch (kind) {
  case error::UnusedIgnoreKind::Torvane:
    return torvane;
  case error::UnusedIgnoreKind::Type:
    return type;
  case error::UnusedIgnoreKind::All:
    return torvane || type;
  }
  return false;
}

// The records of a `--json` file; the read error is the operating system's message alone.
// The file counts lines from 1, the editor from 0.
CommandResult<std::vector<SerializedError>> read_json_records(const std::filesystem::path &path) {
  auto text = read(path, ReadLimit::ErrorList);
  if (!text.ok()) return Error(text.error().root_cause());
  COMMANDS_TRY(std::vector<SerializedError> records, serialized_errors_from_json(*text));
  for (SerializedError &record : records) {
    if (record.line == 0) {
      return Error::format("invalid value: integer `0` for `line` of `{}`, expected a 1-based "
                           "line number",
                           record.path.native());
    }
    --record.line;
  }
  return records;
}

} // namespace

CommandStatusResult run_suppress(SuppressArgs args, ThreadCount threads) {
  if (args.json) {
    COMMANDS_TRY(std::vector<SerializedError> records, read_json_records(*args.json));
    if (args.remove_unused) {
      std::erase_if(records, [&](const SerializedError &e) {
        return !is_unused_ignore_name(e.name, *args.remove_unused);
      });
      COMMANDS_RETURN_IF_ERROR(
          error::remove_unused_ignores_from_serialized(std::move(records), *args.remove_unused));
      return CommandStatus::Success;
    }
    std::erase_if(records, [](const SerializedError &e) { return !e.is_suppressable(); });
    COMMANDS_RETURN_IF_ERROR(error::suppress_errors(std::move(records), args.comment_location));
    return CommandStatus::Success;
  }

  COMMANDS_RETURN_IF_ERROR(args.config_override.validate());
  COMMANDS_TRY(ResolvedFiles resolved,
               resolve_scoped(args.files, args.config_override, std::nullopt, false));
  std::vector<std::string> list{"--output-format", "omit-errors"};
  if (args.remove_unused) {
    list.push_back(fmt::format("--remove-unused-ignores={}", to_name(*args.remove_unused)));
  }
  COMMANDS_TRY(CheckArgs check, CheckArgs::parse_standalone(std::move(list)));
  if (args.remove_unused) {
    // The run itself finds the unused comments of the kind and removes them; its status is not
    // the command's.
    COMMANDS_TRY(RunOnceResult ignored,
                 run_once(check, program_version(), std::move(resolved.includes),
                          std::move(resolved.finder), resolved.upsell, threads));
    (void)ignored;
    return CommandStatus::Success;
  }
  std::vector<SerializedError> records;
  COMMANDS_TRY(RunOnceResult ignored,
               run_once(check, program_version(), std::move(resolved.includes),
                        std::move(resolved.finder), resolved.upsell, threads,
                        [&records](std::span<const error::CollectedDiagnostic> display,
                                   const std::filesystem::path &) {
                          for (const error::CollectedDiagnostic &d : display) {
                            const ErrorKind kind = d.get().error_kind();
                            if (kind == ErrorKind::RevealType || kind == ErrorKind::UnusedIgnore ||
                                kind == ErrorKind::UnusedTypeIgnore)
                              continue;
                            if (auto s = error::serialized_error_from(d.get()))
                              records.push_back(std::move(*s));
                          }
                        }));
  (void)ignored;
  COMMANDS_RETURN_IF_ERROR(error::suppress_errors(std::move(records), args.comment_location));
  return CommandStatus::Success;
}

} // namespace torvane::commands
