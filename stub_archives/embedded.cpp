/*
 * Turns the labels around each embedded blob into a span or text view, and hands a blob's memory
 * pages back to the system on request. The views point into the program image, so they own nothing
 * and stay valid for the whole run.
 */
#include "stub_archives/embedded.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// Symbols of embedded_data.S: each blob lies between its _begin and _end labels.
extern "C" {
// Declared as arrays so that the name itself is the address; a pointer declaration would read the
// blob's first bytes as an address.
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

void release_embedded_pages(std::span<const uint8_t> embedded) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so pages shared with neighbouring data are left
  // alone. With 4096-byte pages, 10000 bytes at address 5000 give 8192 to 12288, one page.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(embedded.data()) + page - 1) / page * page;
  const uintptr_t end =
      (reinterpret_cast<uintptr_t>(embedded.data()) + embedded.size()) / page * page;
  // A blob without a whole page ends here: 100 bytes at 5000 give 8192 and 4096, and the length
  // would wrap around.
  if (end <= begin) return;
  // Read-only file pages: dropping them loses nothing. A refusal only keeps them mapped.
  ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

} // namespace torvane
