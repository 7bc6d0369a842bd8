#include "ordered_containers/text_hash.h"

// Inlined into this one function: the short-input paths stay branch-light and no call into the
// library is made.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace torvane {

uint64_t text_hash64(std::string_view text) { return XXH3_64bits(text.data(), text.size()); }

} // namespace torvane
