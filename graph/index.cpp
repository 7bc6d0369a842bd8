#include "graph/index.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace torvane::index_detail {

std::string demangled_name(const std::type_info &type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void none_unwrapped() { TORVANE_FATAL("called `Option::unwrap()` on a `None` value"); }

} // namespace torvane::index_detail
