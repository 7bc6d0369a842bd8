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

// Unmaps the whole pages of embedded bytes that were read once: they are pages of the program
// file, mapped again from the file cache when touched, so the process stops holding the parts of
// an archive it does not read again. Only for the spans above.
void release_embedded_pages(std::span<const uint8_t> embedded);

} // namespace torvane
