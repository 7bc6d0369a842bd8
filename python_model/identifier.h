// Python's identifier rule on text: a first character that is "_", an ASCII letter or a
// non-ASCII XID_Start character, then "_", ASCII letters and digits or non-ASCII
// XID_Continue characters. No normalisation; keywords pass (see keywords.h for that).

#pragma once

#include <string_view>

namespace torvane {

bool is_python_identifier(std::string_view text);

// A constant by naming convention: at least one letter, and every character an upper-case
// letter, an ASCII digit or "_" (`MAX_2`, `_X`; not `Max`, `_`, `123`). Title-case letters and
// non-ASCII digits make it false.
bool is_constant_name(std::string_view name);

} // namespace torvane
