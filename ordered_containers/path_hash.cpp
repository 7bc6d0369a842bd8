/*
 * Compares two paths component by component, without allocating, by stepping a small cursor over
 * each in parallel until they differ or one runs out.
 */
#include "ordered_containers/path_hash.h"

namespace torvane {

namespace {

// Walks the components of a path one at a time.
class Components {
public:
  explicit Components(std::string_view path) : path_(path) {}

  // The next component, or false at the end.
  bool next(std::string_view &out) {
    // Stepping past the separator leaves `start_` at size + 1 after the last component, which ends
    // the loop; an empty path yields nothing.
    while (start_ <= path_.size()) {
      size_t end = path_.find('/', start_);
      if (end == std::string_view::npos) end = path_.size();
      std::string_view component = path_.substr(start_, end - start_);
      bool after_separator = start_ > 0;
      start_ = end + 1;
      if (!component.empty() && !(after_separator && component == ".")) {
        out = component;
        return true;
      }
    }
    return false;
  }

private:
  std::string_view path_;
  size_t start_ = 0;
};

bool is_rooted(std::string_view path) { return !path.empty() && path.front() == '/'; }

} // namespace

bool path_components_equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // The cursor skips the empty piece before a leading "/", so without this test /a and a would
  // compare equal.
  if (is_rooted(a) != is_rooted(b)) return false;
  Components x(a);
  Components y(b);
  for (;;) {
    std::string_view cx;
    std::string_view cy;
    bool has_x = x.next(cx);
    bool has_y = y.next(cy);
    if (!has_x || !has_y) return has_x == has_y;
    if (cx != cy) return false;
  }
}

} // namespace torvane
