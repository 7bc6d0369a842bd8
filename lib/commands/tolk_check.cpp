/*
 * The check runs in two stages around a source database that is fixed before checking starts.
 * run_tolk_check turns the input JSON and its manifests into that database; compute_errors then
 * makes the configuration, runs the check and hands back two separately sorted lists. The severity
 * threshold is applied only afterwards, in run_tolk_check, so compute_errors also returns
 * diagnostics below it. A failure in reading, parsing or checking returns early, before any output
 * is written.
 */
#include "lib/commands/tolk_check.h"

#include "build_system/tolk_check_db.h"
#include "lib/commands/internal/build_tool_check.h"
#include "lib/error/errors.h"
#include "util/atomic_file.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/path.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cstdio>

namespace torvane::commands {

namespace {

using Diagnostic = error::Error;

// Both kinds escape the severity threshold in run_tolk_check, so the output lists unused
// suppressions even when the threshold would hide them.
bool is_unused_ignore(const Diagnostic &e) {
  return e.error_kind() == ErrorKind::UnusedIgnore || e.error_kind() == ErrorKind::UnusedTypeIgnore;
}

// `suppressed` stays empty unless the arguments ask for suppressed errors; the two lists are never
// merged, because their records are written with a different flag.
struct TolkErrors {
  std::vector<Diagnostic> main;
  std::vector<Diagnostic> suppressed;
};

Result<TolkErrors> compute_errors(const TolkCheckArgs &args, SysInfo sys_info,
                                  std::shared_ptr<const TolkCheckSourceDatabase> db,
                                  ProgressBarStyle progress, ThreadCount threads) {
  const std::vector<Handle> handles = db->modules_to_check();
  std::shared_ptr<corvik::CorvikReporter> reporter;
  // The reporter is created before the check because check_with_config receives it as an argument;
  // when it stays null, the configuration and the depth of the check below change too.
  if (args.report_corvik) {
    TORVANE_TRY(reporter,
                corvik::CorvikReporter::new_(*args.report_corvik, handles,
                                             args.report_corvik_format == CorvikFormat::Json
                                                 ? corvik::CorvikFormat::Json
                                                 : corvik::CorvikFormat::CapnProto));
  }
  ConfigFile config = build_tool_config(sys_info.version(), sys_info.platform(), db);
  config.preset = args.preset;
  config.root.permissive_ignores = true;
  config.root.ignore_errors_in_generated_code = true;
  // These defaults apply only when no preset was given, so that they do not override what a chosen
  // preset decides.
  if (!args.preset) {
    config.root.check_unannotated_defs = false;
    config.root.infer_return_types = InferReturnTypes::Annotated;
    config.root.errors = ErrorDisplayConfig{{ErrorKind::Deprecated, Severity::Ignore},
                                            {ErrorKind::UnusedIgnore, Severity::Info}};
  }
  // This has to come after the block above, which would otherwise set both options back to their
  // narrower values.
  if (reporter) {
    // The report describes every function, so every body is checked and every return inferred,
    // whatever the preset says.
    config.root.check_unannotated_defs = true;
    config.root.infer_return_types = InferReturnTypes::Checked;
  }
  // The report covers every module of the run, the imported ones too; without it they are
  // solved only as far as the checked modules need them.
  BuildToolErrors errors = check_with_config(std::move(config), handles, threads,
                                             reporter ? Require::Check : Require::OnDemand,
                                             make_subscriber(progress), reporter);
  // A failed report fails the whole command, even if the check itself collected its errors.
  TORVANE_RETURN_IF_ERROR(std::move(errors.corvik));
  TolkErrors out;
  append_errors(out.main, errors.collected.shown);
  append_errors(out.main, errors.collected.hints);
  append_errors(out.main, errors.collected.reveal_types);
  append_errors(out.main, errors.unused.shown);
  append_errors(out.main, errors.unused.hints);
  // The unused suppressions at severity ignore are written too, after the report's list.
  append_errors(out.main, errors.unused.disabled);
  out.main = sorted_errors(std::move(out.main));
  if (args.include_suppressed) {
    // Suppressed errors of severity ignore are dropped here, whatever the threshold; the main
    // list, by contrast, takes in the disabled unused suppressions.
    for (Diagnostic &e : errors.collected.suppressed) {
      if (e.severity() != Severity::Ignore) out.suppressed.push_back(std::move(e));
    }
    out.suppressed = sorted_errors(std::move(out.suppressed));
  }
  return out;
}

Result<std::function<bool(ModuleName)>> skip_patterns(const std::vector<std::string> &patterns) {
  // Held through shared pointers because RE2 objects cannot be copied, while a std::function needs
  // a callable that can.
  std::vector<std::shared_ptr<const re2::RE2>> compiled;
  for (const std::string &p : patterns) {
    // Quiet keeps RE2 from logging a bad pattern itself; the message goes into the returned error
    // instead, together with the pattern.
    auto re = std::make_shared<const re2::RE2>(p, re2::RE2::Quiet);
    if (!re->ok()) {
      return torvane::Error(re->error())
          .context(fmt::format("invalid --skip-dependency-modules `{}`", p));
    }
    compiled.push_back(std::move(re));
  }
  return std::function<bool(ModuleName)>([compiled](ModuleName m) {
    for (const auto &re : compiled) {
      // The match is unanchored: the pattern `foo` also skips `a.foobar`, and only `^foo$` limits
      // it to the module `foo`. With no patterns at all, nothing is skipped.
      if (re2::RE2::PartialMatch(m.as_str(), *re)) return true;
    }
    return false;
  });
}

} // namespace

CommandStatusResult run_tolk_check(const TolkCheckArgs &args, ThreadCount threads) {
  COMMANDS_TRY(std::string text, read_to_string(args.input_path, ReadLimit::Data));
  auto input = parse_input_file(text);
  if (!input.ok()) {
    return std::move(input).error().context(
        fmt::format("failed to parse input JSON `{}`", path_display(args.input_path)));
  }
  COMMANDS_TRY(PythonVersion version, PythonVersion::from_str(input.value().py_version));
  const SysInfo sys_info =
      SysInfo::new_(version, PythonPlatform::new_(input.value().system_platform));
  // Compiled before the manifests are read, so an invalid pattern fails without that work.
  COMMANDS_TRY(std::function<bool(ModuleName)> skip, skip_patterns(args.skip_dependency_modules));
  COMMANDS_TRY(std::vector<ManifestItem> sources, read_manifest_files(input.value().sources));
  COMMANDS_TRY(std::vector<ManifestItem> deps, read_manifest_files(input.value().dependencies));
  // The optional typeshed manifest becomes a list of zero or one path, so that it goes through the
  // same reader as the other two.
  std::vector<std::filesystem::path> typeshed_list;
  if (input.value().typeshed) typeshed_list.push_back(*input.value().typeshed);
  COMMANDS_TRY(std::vector<ManifestItem> typeshed, read_manifest_files(typeshed_list));
  auto db =
      std::make_shared<const TolkCheckSourceDatabase>(TolkCheckSourceDatabase::from_manifest_items(
          std::move(sources), std::move(deps), std::move(typeshed), sys_info,
          args.check_dependencies, skip));
  // An explicitly given style wins over the on/off flag: with the flag off and a style set, the
  // style is still used.
  const ProgressBarStyle progress =
      args.progress_bar
          ? *args.progress_bar
          : (args.show_progress_bar ? ProgressBarStyle::Interactive : ProgressBarStyle::No);
  COMMANDS_TRY(TolkErrors errors, compute_errors(args, sys_info, db, progress, threads));

  const Severity min = args.min_severity.value_or(Severity::Error);
  auto keep = [min](const Diagnostic &e) { return at_least(e, min) || is_unused_ignore(e); };
  size_t type_errors = 0;
  error_internal::OrderedJson records = error_internal::OrderedJson::array();
  for (const Diagnostic &e : errors.main) {
    if (!keep(e)) continue;
    // An unused suppression below the threshold is written but not counted, so the logged number
    // can be smaller than the number of records.
    if (!is_unused_ignore(e) || e.severity() >= min) ++type_errors;
    records.push_back(legacy_record(e));
  }
  // Suppressed records pass the same filter but never add to the count.
  for (const Diagnostic &e : errors.suppressed) {
    if (!keep(e)) continue;
    records.push_back(legacy_record(e, /*suppressed=*/true));
  }
  TORVANE_LOG_INFO("Found {} type errors", type_errors);
  error_internal::OrderedJson doc = error_internal::OrderedJson::object();
  doc["errors"] = std::move(records);
  if (!args.output_path) {
    std::string out = error_internal::pretty_json(doc) + "\n";
    // The flush is checked as well because stdout is buffered: fwrite can accept every byte and
    // the real write can still fail.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
      return torvane::Error("failed to write the result to standard output");
    }
    return CommandStatus::Success;
  }
  // An indent of -1 gives a single line, and non-ASCII text is kept unescaped. With the `replace`
  // handler, invalid UTF-8 in a message becomes U+FFFD; the default handler would throw. Unlike
  // standard output, the file gets no indentation and no final newline.
  const std::string compact = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  COMMANDS_RETURN_IF_ERROR(write_output_file(
      *args.output_path, [&compact](ReplacementWriter &out) { return out.write(compact); }));
  return CommandStatus::Success;
}

} // namespace torvane::commands
