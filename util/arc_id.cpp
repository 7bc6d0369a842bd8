#include "util/arc_id.h"

namespace torvane {

UniqueFactory &UniqueFactory::global() {
  // Never destroyed: numbers may be taken while the process exits.
  static auto *factory = new UniqueFactory();
  return *factory;
}

} // namespace torvane

fmt::format_context::iterator fmt::formatter<torvane::Unique>::format(torvane::Unique u,
                                                                      format_context &ctx) const {
  return fmt::formatter<std::string_view>::format(u.to_string(), ctx);
}
