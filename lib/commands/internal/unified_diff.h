// A unified diff of two texts, line by line, as `diff -u` and `git diff` print it: what a dry
// run of a command that edits files shows of each file.

#pragma once

#include <string>
#include <string_view>

namespace torvane::commands {

// "--- {old_label}\n+++ {new_label}\n" and the hunks, each change with three lines of context;
// the empty text when the texts are equal. A last line without a line break is followed by
// "\ No newline at end of file".
std::string unified_diff(std::string_view old_text, std::string_view new_text,
                         std::string_view old_label, std::string_view new_label);

} // namespace torvane::commands
