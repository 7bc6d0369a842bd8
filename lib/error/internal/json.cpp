#include "lib/error/internal/json.h"

#include "util/value_description.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <set>

namespace torvane::error_internal {

std::string pretty_json(const OrderedJson &value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

bool ParsedJson::is_duplicate(int depth, std::string_view key) const {
  for (const auto &[d, k] : duplicates)
    if (d == depth && k == key) return true;
  return false;
}

namespace {

// Builds the document as the library's own reader does and notes each key that appears twice
// in one object, with the number of containers open around it. (The library's parse callback
// could note them too, but with a callback it scans the whole enclosing container after every
// object, which is quadratic in a baseline's list of rows.)
class DuplicateNotingReader {
public:
  using Json = nlohmann::json;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  DuplicateNotingReader(Json &root, std::vector<std::pair<int, std::string>> &duplicates)
      : dom_(root, true), duplicates_(duplicates) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t &text) {
    return dom_.number_float(value, text);
  }
  bool string(string_t &value) { return dom_.string(value); }
  bool binary(binary_t &value) { return dom_.binary(value); }
  bool start_object(std::size_t size) {
    ++depth_;
    open_.emplace_back();
    return dom_.start_object(size);
  }
  bool key(string_t &key) {
    if (!open_.back().insert(key).second) duplicates_.emplace_back(depth_, key);
    return dom_.key(key);
  }
  bool end_object() {
    --depth_;
    open_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t size) {
    ++depth_;
    return dom_.start_array(size);
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string &token,
                   const nlohmann::detail::exception &error) {
    return dom_.parse_error(position, token, error);
  }

private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<std::pair<int, std::string>> &duplicates_;
  std::vector<std::set<std::string>> open_;
  int depth_ = 0;
};

// One step of the way from the document's root to a value: a member's key, or an element's
// index.
struct PathStep {
  std::string key;
  size_t index = 0;
  bool is_index = false;
  friend bool operator==(const PathStep &, const PathStep &) = default;
};

// The steps from `node` to `target`, found by identity; false when `target` is not below it.
bool path_to(const nlohmann::json &node, const nlohmann::json *target,
             std::vector<PathStep> &path) {
  if (&node == target) return true;
  if (node.is_object()) {
    for (const auto &[key, value] : node.items()) {
      path.push_back(PathStep{key, 0, false});
      if (path_to(value, target, path)) return true;
      path.pop_back();
    }
  } else if (node.is_array()) {
    for (size_t i = 0; i < node.size(); ++i) {
      path.push_back(PathStep{{}, i, true});
      if (path_to(node[i], target, path)) return true;
      path.pop_back();
    }
  }
  return false;
}

// An iterator over the text that publishes how far the library's reader has read.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char *;
  using reference = const char &;

  const char *at = nullptr;
  const char **read = nullptr;

  reference operator*() const { return *at; }
  CountingIterator &operator++() {
    *read = ++at;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIterator &a, const CountingIterator &b) {
    return a.at == b.at;
  }
};

// Reads the text again, following the path of each value, and notes where the reader stands
// after the value at `target` (its last occurrence: a repeated key leaves the later value in
// the document), or after the second key `key` of the object at `target`.
class Locator {
public:
  using Json = nlohmann::json;

  Locator(const char *begin, const char **read, std::vector<PathStep> target,
          std::optional<std::string_view> key)
      : begin_(begin), read_(read), target_(std::move(target)), key_(key) {}

  std::optional<size_t> found() const { return found_; }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  // The reader has taken the character after a number to see where it ends.
  bool number_integer(Json::number_integer_t) { return number(); }
  bool number_unsigned(Json::number_unsigned_t) { return number(); }
  bool number_float(Json::number_float_t, const Json::string_t &) { return number(); }
  bool string(Json::string_t &) { return scalar(); }
  bool binary(Json::binary_t &) { return scalar(); }
  bool start_object(std::size_t) {
    open(false);
    return true;
  }
  bool key(Json::string_t &key) {
    Frame &f = frames_.back();
    f.key = key;
    if (key_ && *key_ == key && at_target(frames_.size() - 1) && ++keys_seen_ == 2) {
      found_ = static_cast<size_t>(*read_ - begin_);
      return false;
    }
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    open(true);
    return true;
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
    return false;
  }

private:
  struct Frame {
    bool is_array = false;
    size_t index = 0;
    std::string key;
  };

  // Whether the values open now, down to `depth` frames, lie on the target's path.
  bool at_target(size_t depth) const {
    if (depth != target_.size()) return false;
    for (size_t i = 0; i < depth; ++i) {
      const Frame &f = frames_[i];
      const PathStep &s = target_[i];
      if (f.is_array != s.is_index || (f.is_array ? f.index != s.index : f.key != s.key)) {
        return false;
      }
    }
    return true;
  }
  void open(bool is_array) { frames_.push_back(Frame{is_array, 0, {}}); }
  bool close() {
    frames_.pop_back();
    return ended(static_cast<size_t>(*read_ - begin_));
  }
  bool scalar() { return ended(static_cast<size_t>(*read_ - begin_)); }
  bool number() {
    size_t end = static_cast<size_t>(*read_ - begin_);
    const char last = end > 0 ? begin_[end - 1] : '\0';
    const bool in_number = (last >= '0' && last <= '9') || last == '.' || last == 'e' ||
                           last == 'E' || last == '+' || last == '-';
    return ended(in_number ? end : end - 1);
  }
  // A value has ended at `offset`.
  bool ended(size_t offset) {
    if (!key_ && at_target(frames_.size())) found_ = offset;
    if (!frames_.empty() && frames_.back().is_array) ++frames_.back().index;
    return true;
  }

  const char *begin_;
  const char **read_;
  std::vector<PathStep> target_;
  std::optional<std::string_view> key_;
  std::vector<Frame> frames_;
  size_t keys_seen_ = 0;
  std::optional<size_t> found_;
};

// Where the reader stands after the value `target` of `doc` (or after its second key `key`),
// as "at line {} column {}"; empty when it cannot be found.
std::string position_after(const ParsedJson &doc, const nlohmann::json &target,
                           std::optional<std::string_view> key) {
  std::vector<PathStep> path;
  if (!path_to(doc.value, &target, path)) return {};
  const char *read = doc.text.data();
  Locator locator(doc.text.data(), &read, std::move(path), key);
  CountingIterator first{doc.text.data(), &read};
  CountingIterator last{doc.text.data() + doc.text.size(), &read};
  try {
    nlohmann::json::sax_parse(first, last, &locator);
  } catch (const nlohmann::json::exception &) {
    return {};
  }
  if (!locator.found()) return {};
  const std::string_view before = doc.text.substr(0, *locator.found());
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t line_start = before.rfind('\n');
  const size_t column =
      line_start == std::string_view::npos ? before.size() : before.size() - line_start - 1;
  return fmt::format("at line {} column {}", line, column);
}

Error positioned(std::string_view message, const std::string &position) {
  if (position.empty()) return Error(std::string(message));
  return Error(fmt::format("{} {}", message, position));
}

} // namespace

Error ParsedJson::at(const nlohmann::json &at, std::string_view message) const {
  return positioned(message, position_after(*this, at, std::nullopt));
}

Error ParsedJson::duplicate_at(const nlohmann::json &at, std::string_view key) const {
  return positioned(fmt::format("duplicate field `{}`", key), position_after(*this, at, key));
}

Result<ParsedJson> parse_json(std::string_view text) {
  ParsedJson out;
  out.text = text;
  DuplicateNotingReader reader(out.value, out.duplicates);
  try {
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const nlohmann::json::exception &e) {
    std::string msg = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!msg.empty() && msg.front() == '[') {
      size_t close = msg.find("] ");
      if (close != std::string::npos) msg = msg.substr(close + 2);
    }
    return Error(std::move(msg));
  }
  return out;
}

Error invalid_type(const nlohmann::json &value, std::string_view expected) {
  return ::torvane::invalid_type(value, expected);
}

Result<uint64_t> read_u64(const nlohmann::json &value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    auto v = value.get<int64_t>();
    if (v >= 0) return static_cast<uint64_t>(v);
    return Error(fmt::format("invalid value: integer `{}`, expected u64", v));
  }
  return invalid_type(value, "u64");
}

Result<std::string> read_string(const nlohmann::json &value) {
  if (value.is_string()) return value.get<std::string>();
  return invalid_type(value, "a string");
}

} // namespace torvane::error_internal
