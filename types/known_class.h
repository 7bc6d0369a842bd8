// `KnownClass`: the tag of the 179 library classes the checker recognises by module and class
// name (types/known_class.def). A class definition gets its tag once, when its identity is
// made (top-level classes only); later stages compare tags instead of qualified names.

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace torvane {

enum class KnownClass : uint8_t {
#define TORVANE_KNOWN_CLASS(name, module, cls) name,
#include "types/known_class.def"
#undef TORVANE_KNOWN_CLASS
};

// The tag of the exact (module, class) pair, byte for byte; none for any other pair. Allocates
// nothing.
std::optional<KnownClass> known_class_lookup(std::string_view module, std::string_view cls);
std::string_view known_class_module(KnownClass k);
std::string_view known_class_name(KnownClass k);
std::string_view debug_name(KnownClass k);

} // namespace torvane
