// The two rewrites of the raw argument list before it is parsed:
//   - argument files: an argument that begins with "@" stands for the lines of the file it
//     names (one argument per line, empty lines dropped, no quoting), expanded in place and
//     recursively; a relative path is taken from the current directory, not from the file
//     that named it;
//   - the language-server filter: after an argument "lsp", options that neither `lsp` nor the
//     global options declare are dropped, so that an editor passing extra options still gets
//     a server.
// Arguments are byte strings as the system gives them; only file contents must be UTF-8.

#pragma once

#include "util/result.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::commands {

// How deep argument files may name each other before the expansion gives up; a file that
// names itself would otherwise expand forever.
inline constexpr size_t kMaxArgFileDepth = 64;

// The lines of one file: split at "\n" (a "\r" before it dropped too), empty lines dropped,
// every other line kept exactly.
std::vector<std::string> parse_file_skipping_blanks(std::string_view text);

// Every "@path" replaced by its file's arguments, in place. Failures come inside "When parsing
// @arg files".
Result<std::vector<std::string>> get_args_expanded(std::vector<std::string> args);

// The options the language server keeps: long names without "--", short letters.
struct LspKnownOptions {
  std::set<std::string> long_names;
  std::set<std::string> short_names;
};

// Drops the options after the first argument "lsp" that `known` does not name. A dropped
// option's separate value stays, as an ordinary argument.
std::vector<std::string> filter_lsp_args(std::vector<std::string> args,
                                         const LspKnownOptions &known);

} // namespace torvane::commands
