#include "lib/error/keeping.h"

#include "lib/error/collector.h"

#include <span>
#include <vector>

namespace torvane::error {

namespace {

// The kinds that do not count as hard, in kind order: the only ones a keeping can turn off.
std::span<const ErrorKind> soft_kinds() {
  static const std::vector<ErrorKind> kSoft = [] {
    std::vector<ErrorKind> out;
    for (ErrorKind kind : all_error_kinds())
      if (!is_hard_error(kind)) out.push_back(kind);
    return out;
  }();
  return kSoft;
}

} // namespace

std::shared_ptr<const ErrorKeeping> ErrorKeeping::for_module(const ErrorConfig &config,
                                                             const Module &module,
                                                             const ModuleRanges &ranges) {
  // A comment may suppress an error of a turned-off kind, which the summary counts and the
  // editor's hover shows: such a module keeps everything.
  if (!ranges.file_suppressions.empty() || !module.ignore().ignores().empty()) return nullptr;
  ErrorKeeping out;
  // Made for every module: the hard kinds, most of them, are left out once for all.
  const ErrorDisplayConfig &display = config.display_config();
  for (ErrorKind kind : soft_kinds()) {
    if (display.severity(kind) == Severity::Ignore) out.skipped_.set(index_of(kind));
  }
  if (out.skipped_.none()) return nullptr;
  return std::make_shared<const ErrorKeeping>(out);
}

const ErrorKeeping &ErrorKeeping::hard_only() {
  static const ErrorKeeping kHardOnly = [] {
    ErrorKeeping out;
    for (ErrorKind kind : soft_kinds()) out.skipped_.set(index_of(kind));
    return out;
  }();
  return kHardOnly;
}

} // namespace torvane::error
