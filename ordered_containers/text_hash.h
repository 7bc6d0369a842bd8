// The 64-bit hash the identifier interner stores with each text: XXH3 (seed 0) over the bytes.
// Identifiers are interned at a high rate and are mostly shorter than 16 bytes, where XXH3 costs
// a fraction of SipHash's rounds. Fixed seed: the same in every run; used only inside the
// process.

#pragma once

#include <cstdint>
#include <string_view>

namespace torvane {

uint64_t text_hash64(std::string_view text);

} // namespace torvane
