#include "lib/commands/bazel_check.h"

#include "build_system/bazel_check_db.h"
#include "lib/commands/internal/build_tool_check.h"
#include "lib/error/output_support.h"
#include "lib/error/render.h"
#include "util/atomic_file.h"
#include "util/fs.h"
#include "util/panic.h"
#include "util/path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace torvane::commands {

namespace {

using Diagnostic = error::Error;

Status print_to_stderr(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) {
    return torvane::Error::format("failed to write to standard error: {}", std::strerror(errno));
  }
  std::fflush(stderr);
  return Ok{};
}

Result<CommandStatus> run_inner(const BazelCheckArgs &args, ThreadCount threads) {
  auto bytes = read(args.input_path, ReadLimit::Data);
  if (!bytes.ok()) {
    return std::move(bytes).error().context(
        fmt::format("failed to read Bazel input JSON `{}`", path_display(args.input_path)));
  }
  auto input = parse_bazel_check_input(bytes.value());
  if (!input.ok()) {
    return std::move(input).error().context(
        fmt::format("failed to parse Bazel input JSON `{}`", path_display(args.input_path)));
  }
  TORVANE_TRY(BazelCheckPlan plan, plan_bazel_check(input.value()));
  const std::vector<Handle> handles = plan.database.modules_to_check();
  auto db = std::make_shared<const BazelCheckSourceDatabase>(std::move(plan.database));
  ConfigFile config =
      build_tool_config(plan.config.python_version, plan.config.python_platform, db);
  for (const BazelSearchRoot &root : plan.search_roots)
    config.search_path.push_back(root.physical_root);
  config.preset = plan.config.preset;
  if (plan.config.error_severities) config.root.errors = *plan.config.error_severities;
  BuildToolErrors errors =
      check_with_config(std::move(config), handles, threads, Require::Check, nullptr);

  std::vector<Diagnostic> reported;
  append_errors(reported, errors.collected.shown);
  append_errors(reported, errors.collected.hints);
  append_errors(reported, errors.unused.shown);
  append_errors(reported, errors.unused.hints);
  append_errors(reported, errors.collected.reveal_types);
  std::vector<Diagnostic> kept;
  for (Diagnostic &e : sorted_errors(std::move(reported))) {
    if (at_least(e, args.min_severity)) kept.push_back(std::move(e));
  }

  const std::string target = bazel_output_label(input.value().target.label);
  error_internal::OrderedJson diagnostics = error_internal::OrderedJson::array();
  for (const Diagnostic &e : kept) {
    error_internal::OrderedJson record = error_internal::OrderedJson::object();
    record["target"] = target;
    const error_internal::OrderedJson legacy = legacy_record(e);
    for (const auto &[key, value] :
         legacy.get_ref<const error_internal::OrderedJson::object_t &>()) {
      record[key] = value;
    }
    diagnostics.push_back(std::move(record));
  }
  error_internal::OrderedJson doc = error_internal::OrderedJson::object();
  doc["diagnostics"] = std::move(diagnostics);
  const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  TORVANE_RETURN_IF_ERROR(write_output_file(
      args.output_path, [&text](ReplacementWriter &out) { return out.write(text); }));

  if (!kept.empty()) {
    const bool styled = error::should_colorize(stderr);
    const std::string header = styled ? fmt::format("\x1b[1;4;35mTarget {}\x1b[0m\n\n", target)
                                      : fmt::format("Target {}\n\n", target);
    TORVANE_RETURN_IF_ERROR(print_to_stderr(header));
    TORVANE_RETURN_IF_ERROR(error::write_errors_to_stderr(kept));
  }
  const bool has_errors = std::any_of(kept.begin(), kept.end(), [](const Diagnostic &e) {
    return e.error_kind() != ErrorKind::RevealType;
  });
  return has_errors ? CommandStatus::Failure : CommandStatus::Success;
}

} // namespace

CommandStatusResult run_bazel_check(const BazelCheckArgs &args, ThreadCount threads) {
  auto status = run_inner(args, threads);
  if (status.ok()) return status.value();
  write_stderr_or_panic(status.error().report() + "\n");
  return CommandStatus::Unable;
}

} // namespace torvane::commands
