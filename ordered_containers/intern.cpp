// File: ordered_containers/intern.cpp

#include "ordered_containers/intern.h"

#ifdef TORVANE_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace torvane::intern_detail {

#ifdef TORVANE_LEAK_CHECKER
// Memory reachable from the ignored record, such as a long string's heap buffer, also stays out of
// leak reports.
void keep_for_leak_checker(const void *record) { __lsan_ignore_object(record); }
#endif

} // namespace torvane::intern_detail
