// The engine of both coverage commands: which listed modules are reported, one analysis run
// whose solutions hook collects each module's symbols while its answers are still in memory,
// the public-only restriction to what public modules export, the merge of a `.py` module's
// symbols into the report of its `.pyi` stub, and the module reports with the findings of
// `coverage check`.

#pragma once

#include "lib/commands/coverage/report.h"
#include "lib/error/error.h"
#include "python_model/handle.h"
#include "util/includes.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane {
class State;
}

namespace torvane::commands::coverage {

struct CollectOptions {
  bool prefer_stubs = true;
  // `coverage report --module`: the name every report takes.
  std::optional<std::string> module_override;
  bool public_only = false;
  // Present for `coverage check` (with its `--strict`): findings are produced only then.
  std::optional<bool> gate_strict;
};

struct Collected {
  // Sorted by name, then path.
  std::vector<types::ModuleReport> reports;
  // Sorted by displayed path, then range start.
  std::vector<error::Error> findings;
  // One per listed file whose text could not be read (counted nowhere above), in listing order.
  std::vector<Error> unread;
};

// `handles`: the listed modules' handles in listing order, built on `state`'s configuration
// finder; `includes`: the file selection they came from.
Collected collect_module_reports(State &state, const std::vector<Handle> &handles,
                                 const Includes &includes, const CollectOptions &options);

} // namespace torvane::commands::coverage
