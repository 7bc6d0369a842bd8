#include "util/arc_id.h"

namespace torvane {

UniqueFactory &UniqueFactory::global() {
  // Never destroyed: numbers may be taken while the process exits.
  static auto *factory = new UniqueFactory();
  return *factory;
}

} // namespace torvane
