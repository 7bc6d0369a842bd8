#include "lib/error/keeping.h"

#include "lib/error/collector.h"

namespace torvane::error {

std::shared_ptr<const ErrorKeeping> ErrorKeeping::for_module(const ErrorConfig &config,
                                                             const Module &module,
                                                             const ModuleRanges &ranges) {
  // A comment may suppress an error of a turned-off kind, which the summary counts and the
  // editor's hover shows: such a module keeps everything.
  if (!ranges.file_suppressions.empty() || !module.ignore().ignores().empty()) return nullptr;
  ErrorKeeping out;
  for (ErrorKind kind : all_error_kinds()) {
    if (is_hard_error(kind)) continue;
    if (config.display_config().severity(kind) != Severity::Ignore) continue;
    out.skipped_.set(index_of(kind));
  }
  if (out.skipped_.none()) return nullptr;
  return std::make_shared<const ErrorKeeping>(out);
}

const ErrorKeeping &ErrorKeeping::hard_only() {
  static const ErrorKeeping kHardOnly = [] {
    ErrorKeeping out;
    for (ErrorKind kind : all_error_kinds())
      if (!is_hard_error(kind)) out.skipped_.set(index_of(kind));
    return out;
  }();
  return kHardOnly;
}

} // namespace torvane::error
