// File: stub_archives/embedded.h
//
// The constant data built into the program: the three zstd-compressed tar archives and the
// standard-library VERSIONS table as plain text (the same bytes as the archive's
// "stdlib/VERSIONS"). The bytes come from stub_archives/data/ at build time; nothing is read
// from the source tree at run time.

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace torvane {

std::span<const uint8_t> embedded_stdlib_archive();
std::span<const uint8_t> embedded_third_party_stubs_archive();
std::span<const uint8_t> embedded_typeshed_third_party_archive();
std::string_view embedded_stdlib_versions();

} // namespace torvane
