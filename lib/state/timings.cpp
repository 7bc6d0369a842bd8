// The step timings report: every step after Load of every module is computed once more, one
// module at a time on the calling thread, into throw-away results, so each CSV row measures
// one step in isolation. The transaction's own results stay as they were.

#include "lib/state/handle.h"
#include "lib/state/state.h"
#include "util/atomic_file.h"
#include "util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iterator>
#include <limits>

namespace torvane {

namespace {

using Clock = std::chrono::steady_clock;

// The shortest decimal text that reads back as the same float, never with an exponent.
std::string format_seconds(float seconds) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  TORVANE_CHECK(ec == std::errc(), "a float fits the buffer");
  return std::string(buffer, end);
}

// The sort key of a report line: the text after its last comma, split at its first "." into an
// integer part (unparsable: the largest value) and the fractional text.
std::optional<std::pair<uint64_t, std::string>> sort_key(std::string_view line) {
  size_t comma = line.rfind(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view field = line.substr(comma + 1);
  size_t dot = field.find('.');
  std::string_view integer = dot == std::string_view::npos ? field : field.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : field.substr(dot + 1);
  uint64_t number = std::numeric_limits<uint64_t>::max();
  std::string_view digits = integer;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  uint64_t parsed = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size()) number = parsed;
  return std::make_pair(number, std::string(fraction));
}

} // namespace

Status Transaction::report_timings(const std::filesystem::path &path) {
  // The rows are kept until the report is whole, then sorted and written aside and renamed into
  // place: a failure part-way leaves the old report as it was.
  std::string text = "Module,Step,Seconds\n";

  for (const auto &[handle, data] : committed().modules) {
    (void)get_module_ex(handle, default_require_);
  }
  std::vector<std::pair<Handle, ModuleRef>> own;
  updated_modules_.iter_unordered(
      [&](const Handle &handle, const ModuleRef &record) { own.emplace_back(handle, record); });
  if (subscriber_) {
    for (const auto &[handle, record] : own) subscriber_->start_work(handle);
  }

  SmallMap<std::string, float> totals;
  for (const auto &[handle, record] : own) {
    std::shared_ptr<const Load> load = record->state.steps.load.get();
    if (!load) TORVANE_FATAL("a module of the report has no Load result: {}", handle.debug());
    StepsMut steps;
    steps.load.set(load);
    steps.set_last(Step::Load);
    // A copy: the steps timed below demand other modules, which take their own locks.
    const ArcConfigFile config = *record->config.read();
    const Require require = record->state.get_require();
    TransactionHandle lookup(*this, record);
    const bool tensor_shapes = record->tensor_shapes.read()->value_or(false);
    StepContext context = step_context(*record, config, require, get_stdlib(handle.sys_info()),
                                       &lookup, tensor_shapes);

    const auto &row_handle = handle; // a structured binding cannot be captured everywhere
    auto row = [&](std::string_view label, Clock::time_point start) {
      auto elapsed = Clock::now() - start;
      auto nanos = std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
      const float seconds = static_cast<float>(nanos / 1'000'000'000) +
                            static_cast<float>(nanos % 1'000'000'000) / 1e9f;
      fmt::format_to(std::back_inserter(text), "{},{},{}\n", row_handle.module(), label,
                     format_seconds(seconds));
      totals.entry(std::string(label)).or_insert(0.0f) += seconds;
    };

    while (steps.last() != Step::Solutions) {
      const Step step = *next_step(steps.last());
      const auto start = Clock::now();
      compute(steps, step, context);
      row(step_name(step), start);
      if (step == Step::Exports) {
        const auto force_start = Clock::now();
        std::shared_ptr<const Exports> exports = steps.exports.get();
        (void)exports->wildcard(lookup);
        (void)exports->exports(lookup);
        row("Exports-force", force_start);
      }
    }
    if (subscriber_) subscriber_->finish_work(*this, handle, load, false);
  }
  subscriber_.reset();

  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t newline = rest.find('\n');
    lines.push_back(rest.substr(0, newline));
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  std::vector<std::pair<std::optional<std::pair<uint64_t, std::string>>, std::string_view>> keyed;
  keyed.reserve(lines.size());
  for (std::string_view line : lines) keyed.emplace_back(sort_key(line), line);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::reverse(keyed.begin(), keyed.end());
  std::string sorted;
  for (size_t i = 0; i < keyed.size(); ++i) {
    if (i > 0) sorted += '\n';
    sorted += keyed[i].second;
  }
  sorted += '\n';
  TORVANE_RETURN_IF_ERROR(
      write_output_file(path, [&sorted](ReplacementWriter &out) { return out.write(sorted); }));
  for (const auto &[label, total] : totals) {
    TORVANE_LOG_INFO("Step {} took {:.3f} seconds", label, total);
  }
  return Ok{};
}

} // namespace torvane
