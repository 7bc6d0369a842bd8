// The encoding of a Python source file, as the interpreter reads it: UTF-8, unless the file
// begins with a UTF-8 byte-order mark (UTF-8 still) or declares another encoding in a comment
// on its first or second line (`# -*- coding: latin-1 -*-`; on the second line only after a
// first line that is a comment or blank). `decode_python_source` turns the bytes into the
// UTF-8 text every later step reads (converters of ICU); the declaration stays in the text, so
// positions name places in the decoded text, the one an editor shows.

#pragma once

#include "python_parser/text_size.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace torvane::py {

struct CodingDeclaration {
  // The encoding name as written, and its range.
  std::string_view name;
  TextRange range;
  // Where the declaring line ends (its line break included).
  TextSize line_end = 0;
};

// The declaration of the text's first two lines, if any. The bytes after them are not read.
std::optional<CodingDeclaration> find_coding_declaration(std::string_view text);

// Whether the name is one of UTF-8's (`utf-8`, `utf8`, `UTF_8`, `utf-8-sig`, ...).
bool is_utf8_encoding_name(std::string_view name);

// Whether the interpreter spells the name `utf-8` itself (`utf-8`, `UTF_8`, `utf-8-sig`, but
// not `utf8`): the only declaration a file that begins with a byte-order mark may carry.
bool is_bom_encoding_name(std::string_view name);

// Whether the name is an encoding Python source can be declared in that a converter exists for.
bool is_known_encoding_name(std::string_view name);

// The text of a source file's bytes: as they are for UTF-8 (checked), else converted from the
// declared encoding. A file that declares an unknown encoding is read as UTF-8 when it is valid
// UTF-8, else only up to the end of the declaring line: the parser reports the declaration.
// Fails for bytes the encoding cannot decode ("stream did not contain valid UTF-8" for UTF-8).
Result<std::string> decode_python_source(std::string bytes);

} // namespace torvane::py
