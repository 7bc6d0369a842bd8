// Paths as keys. A path is compared and hashed by its components: split at "/", empty
// components (repeated or trailing separators) are skipped, and so is a "." that follows a
// separator; a leading "." and a leading "/" (the root) count. So a//b/./c/ and a/b/c are the
// same path, while ./a, /a and a are three different ones.
//
// Hash stream (for VantorHasher and SipHasher13 alike): each component's bytes as a byte run
// (no terminator), while a counter starting at 0 becomes (counter + the component's length)
// rotated right by 2 bits; finally the counter as one integer. The root is not fed, so /a
// and a hash alike (they still compare unequal).

#pragma once

#include "ordered_containers/hash.h"

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace torvane {

// Calls f(component) for each component of `path`, in order.
template <typename F> void for_each_path_component(std::string_view path, F &&f) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    bool after_separator = start > 0;
    if (!component.empty() && !(after_separator && component == ".")) f(component);
    start = end + 1;
  }
}

// Feeds the component stream of `path` into a hasher with write_bytes and write_usize.
template <typename Hasher> void write_path(Hasher &h, std::string_view path) {
  uint64_t counter = 0;
  for_each_path_component(path, [&](std::string_view component) {
    h.write_bytes(component.data(), component.size());
    counter = std::rotr(counter + component.size(), 2);
  });
  h.write_usize(counter);
}

// Whether two paths are equal component by component (and both rooted or both not).
bool path_components_equal(std::string_view a, std::string_view b);

template <> struct VantorHash<std::filesystem::path> {
  static void hash_into(VantorHasher &h, const std::filesystem::path &path) {
    write_path(h, path.native());
  }
};

} // namespace torvane
