// The debug info report: for each module, every key of every key family with its location,
// the text of its binding and the text of its answer, then the module's diagnostics. Compact
// JSON with a line break before every binding entry and before the end of every bindings
// list; "var data = " in front for a `.js` file.

#pragma once

#include "lib/state/state.h"

#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace torvane::report {

// Every handle must still hold its answers (fatal otherwise: the check command keeps them
// whenever this report is asked for).
std::string debug_info(Transaction &transaction, std::span<const Handle> handles, bool javascript);

// The same text handed to `sink` in pieces, in order, as they are built (a module's part as
// soon as it and every part before it are done, from whichever worker of the run's pool finds
// it ready; one call at a time). The first error of the sink ends the report with that error.
Status write_debug_info(Transaction &transaction, std::span<const Handle> handles, bool javascript,
                        const std::function<Status(std::string_view)> &sink);

// Whether the file name asks for the JavaScript form: an extension (after a dot that does not
// start the name) that is exactly "js".
bool wants_javascript(const std::filesystem::path &file);

} // namespace torvane::report
