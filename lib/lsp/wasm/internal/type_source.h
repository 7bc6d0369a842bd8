// The location texts, snippets, type-source lines and go-to links of hovers.

#pragma once

#include "lib/lsp/wasm/editor.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane::editor {

// The URL with its fragment set to "L{line},{column}" ("{cell},L{line},{column}" in a notebook).
std::string set_display_pos_fragment(std::string_view url, const DisplayPos &pos);
// The file URL of a module's file on disk (bundled stubs written out first); none without one.
std::optional<std::string> real_file_url(const Module &module);
// "line:column" ("cell:line:column"), as a Markdown link to the file when the module is one.
std::string format_type_source_location(const Module &module, uint32_t position);
// The text of [start, end) on one line with single blanks, backticks as apostrophes, cut to 80
// characters; none when empty.
std::optional<std::string> format_code_snippet(const Module &module, uint32_t start, uint32_t end);
// "Narrowed by condition at ..." and "Inferred from first use at ..." for the name at the
// position, in that order, each when it applies.
std::vector<std::string> type_source_lines(ide::EditorQuery t, const Handle &handle,
                                           uint32_t position);
// "\n\nGo to [Name](url) | ..." for the classes the type names; empty when none has a file.
std::string go_to_links(ide::EditorQuery t, const Handle &handle, const Type &type);

} // namespace torvane::editor
