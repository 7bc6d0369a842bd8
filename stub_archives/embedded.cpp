#include "stub_archives/embedded.h"

#include <cstddef>

// Symbols of embedded_data.S: each blob lies between its _begin and _end labels.
extern "C" {
extern const uint8_t torvane_stdlib_archive_begin[];
extern const uint8_t torvane_stdlib_archive_end[];
extern const uint8_t torvane_third_party_stubs_archive_begin[];
extern const uint8_t torvane_third_party_stubs_archive_end[];
extern const uint8_t torvane_typeshed_third_party_archive_begin[];
extern const uint8_t torvane_typeshed_third_party_archive_end[];
extern const uint8_t torvane_stdlib_versions_begin[];
extern const uint8_t torvane_stdlib_versions_end[];
}

namespace torvane {

static std::span<const uint8_t> blob(const uint8_t *begin, const uint8_t *end) {
  return {begin, static_cast<size_t>(end - begin)};
}

std::span<const uint8_t> embedded_stdlib_archive() {
  return blob(torvane_stdlib_archive_begin, torvane_stdlib_archive_end);
}

std::span<const uint8_t> embedded_third_party_stubs_archive() {
  return blob(torvane_third_party_stubs_archive_begin, torvane_third_party_stubs_archive_end);
}

std::span<const uint8_t> embedded_typeshed_third_party_archive() {
  return blob(torvane_typeshed_third_party_archive_begin, torvane_typeshed_third_party_archive_end);
}

std::string_view embedded_stdlib_versions() {
  auto bytes = blob(torvane_stdlib_versions_begin, torvane_stdlib_versions_end);
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

} // namespace torvane
