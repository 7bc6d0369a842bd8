// JSON text written straight into a buffer, for reports that print millions of strings and would
// otherwise build and print a document tree. The bytes are those of the JSON library's compact
// printer, so a report can print some values itself and leave others to the library.

#pragma once

#include <string>
#include <string_view>

namespace torvane {

// Whether `text` is written as a JSON string as it is, between quotation marks: ASCII without
// control characters, quotation marks or reverse solidi.
bool is_plain_json_text(std::string_view text);

// Appends `text` as a JSON string, byte for byte as the JSON library's compact printer with
// replacement of bad UTF-8 writes it.
void append_json_string(std::string &out, std::string_view text);

// The same escapes with every byte of 0x80 and above written as it is, for text known to be
// UTF-8 or written as given.
void append_json_escaped(std::string &out, std::string_view text);

// `text` as a TOML basic string between quotation marks: the same escapes, DEL escaped too and
// \u escapes in upper case. TOML text is UTF-8, so bytes of 0x80 and above are written as they
// are.
std::string toml_quoted(std::string_view text);

} // namespace torvane
