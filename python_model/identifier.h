// File: python_model/identifier.h
//
// Python's identifier rule on text: a first character that is "_", an ASCII letter or a
// non-ASCII XID_Start character, then "_", ASCII letters and digits or non-ASCII
// XID_Continue characters. No normalisation; keywords pass (see keywords.h for that).

#pragma once

#include <string_view>

namespace torvane {

bool is_python_identifier(std::string_view text);

} // namespace torvane
