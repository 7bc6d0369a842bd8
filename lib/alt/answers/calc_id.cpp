/*
 * Holds the out-of-line parts of CalcId: the comparison that settles equal keys of two modules, by
 * name and then path, and two printed forms that differ only in how the key is shown.
 */
#include "lib/alt/answers/calc_id.h"

#include <fmt/format.h>

namespace torvane::alt {

std::strong_ordering CalcId::compare_modules(const AnswersBase &a, const AnswersBase &b) {
  if (auto c = a.module_name() <=> b.module_name(); c != 0) return c;
  return a.module_path() <=> b.module_path();
}

std::string CalcId::display() const {
  return fmt::format("CalcId({}, {}, {})", module_->module_name(), module_->module_path(),
                     module_->display_key(key_));
}

std::string CalcId::debug() const {
  return fmt::format("CalcId({}, {}, {})", module_->module_name(), module_->module_path(),
                     module_->debug_any_idx(key_));
}

} // namespace torvane::alt
