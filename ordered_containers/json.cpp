#include "ordered_containers/json.h"

#include "util/utf8.h"

#include <fmt/format.h>

#include <span>
#include <string>
#include <vector>

namespace torvane::json_detail {

std::string unexpected(const OrderedJson &value) {
  switch (value.type()) {
  case OrderedJson::value_t::null:
  case OrderedJson::value_t::discarded:
    return "null";
  case OrderedJson::value_t::boolean:
    return fmt::format("boolean `{}`", value.get<bool>());
  case OrderedJson::value_t::number_integer:
  case OrderedJson::value_t::number_unsigned:
    return fmt::format("integer `{}`", value.dump());
  case OrderedJson::value_t::number_float:
    return fmt::format("floating point `{}`", value.dump());
  case OrderedJson::value_t::string:
    return fmt::format("string {}", value.dump());
  case OrderedJson::value_t::array:
    return "sequence";
  case OrderedJson::value_t::object:
    return "map";
  case OrderedJson::value_t::binary:
    return "byte array";
  }
  return "value";
}

namespace {

// One step of the way from a document's root to a failed value, as the codecs report it.
struct Step {
  enum class Kind { kMemberValue, kMemberName, kIndex };
  Kind kind;
  std::string key;
  size_t index = 0;
};

// Innermost step first: codecs record steps while a failure travels outwards.
thread_local std::vector<Step> t_failure_path;

// Walks JSON text that the reader has already accepted, to find where a value starts.
class Locator {
public:
  explicit Locator(std::string_view text) : text_(text) {}

  // The offset of the value (or member name) the path leads to; npos if the text does not
  // have the shape the path expects.
  size_t find(const std::vector<Step> &outermost_first) {
    pos_ = 0;
    skip_ws();
    for (const Step &step : outermost_first) {
      bool ok = step.kind == Step::Kind::kIndex ? enter_element(step.index) : enter_member(step);
      if (!ok) return std::string_view::npos;
    }
    return pos_;
  }

private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void skip_ws() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool expect(char c) {
    if (peek() != c) return false;
    ++pos_;
    skip_ws();
    return true;
  }

  bool hex4(uint32_t &out) {
    if (pos_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  // A string at pos_, decoded into `out` when given; leaves pos_ after the closing quote.
  bool string(std::string *out) {
    if (peek() != '"') return false;
    ++pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      char e = text_[pos_++];
      uint32_t cp = 0;
      switch (e) {
      case 'b':
        cp = '\b';
        break;
      case 'f':
        cp = '\f';
        break;
      case 'n':
        cp = '\n';
        break;
      case 'r':
        cp = '\r';
        break;
      case 't':
        cp = '\t';
        break;
      case 'u':
        if (!hex4(cp)) return false;
        if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
          pos_ += 2;
          uint32_t low = 0;
          if (!hex4(low)) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        break;
      default:
        cp = static_cast<unsigned char>(e);
        break;
      }
      if (out) append_utf8(*out, cp);
    }
    return false;
  }
  // Skips a member name, its colon and the white space around it.
  bool member_name() {
    if (!string(nullptr)) return false;
    skip_ws();
    return expect(':');
  }
  // Skips one value at pos_ and the white space after it.
  bool skip_value() {
    char c = peek();
    if (c == '"') {
      if (!string(nullptr)) return false;
      skip_ws();
      return true;
    }
    if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      expect(c);
      if (expect(close)) return true;
      for (;;) {
        if (c == '{' && !member_name()) return false;
        if (!skip_value()) return false;
        if (expect(close)) return true;
        if (!expect(',')) return false;
      }
    }
    // A number or a literal: up to the next delimiter.
    size_t start = pos_;
    while (pos_ < text_.size() &&
           std::string_view(",]} \t\n\r").find(text_[pos_]) == std::string_view::npos) {
      ++pos_;
    }
    skip_ws();
    return pos_ > start;
  }
  bool enter_element(size_t index) {
    if (!expect('[')) return false;
    for (size_t i = 0; i < index; ++i) {
      if (!skip_value() || !expect(',')) return false;
    }
    return pos_ < text_.size() && peek() != ']';
  }
  // The reader keeps the last value of a repeated member name, at the first one's place: a
  // value is located at the last member of that name, a name at the first.
  bool enter_member(const Step &step) {
    if (!expect('{')) return false;
    size_t first_name = std::string_view::npos;
    size_t last_value = std::string_view::npos;
    if (peek() != '}') {
      for (;;) {
        size_t name_at = pos_;
        std::string name;
        if (!string(&name)) return false;
        skip_ws();
        if (!expect(':')) return false;
        size_t value_at = pos_;
        if (!skip_value()) return false;
        if (name == step.key) {
          if (first_name == std::string_view::npos) first_name = name_at;
          last_value = value_at;
        }
        if (expect('}')) break;
        if (!expect(',')) return false;
      }
    }
    size_t at = step.kind == Step::Kind::kMemberName ? first_name : last_value;
    if (at == std::string_view::npos) return false;
    pos_ = at;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

Error with_step(Error error, Step step, std::string context) {
  t_failure_path.push_back(std::move(step));
  return std::move(error).context(std::move(context));
}

} // namespace

Error invalid_type(const OrderedJson &value, std::string_view expected) {
  t_failure_path.clear();
  return Error(fmt::format("invalid type: {}, expected {}", unexpected(value), expected));
}

Error invalid_value(std::string_view what, std::string_view expected) {
  t_failure_path.clear();
  return Error(fmt::format("invalid value: {}, expected {}", what, expected));
}

Error at_key(Error error, std::string_view key) {
  return with_step(std::move(error), Step{Step::Kind::kMemberValue, std::string(key)},
                   fmt::format("at key {}", nlohmann::json(std::string(key)).dump()));
}

Error at_member_name(Error error, std::string_view key) {
  return with_step(std::move(error), Step{Step::Kind::kMemberName, std::string(key)},
                   fmt::format("at key {}", nlohmann::json(std::string(key)).dump()));
}

Error at_index(Error error, size_t index) {
  return with_step(std::move(error), Step{Step::Kind::kIndex, std::string(), index},
                   fmt::format("at index {}", index));
}

void begin_conversion() { t_failure_path.clear(); }

Error with_position(Error error, std::string_view text) {
  std::vector<Step> path(t_failure_path.rbegin(), t_failure_path.rend());
  t_failure_path.clear();
  size_t offset = Locator(text).find(path);
  if (offset == std::string_view::npos) return error;
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::span<const std::string> chain = error.chain();
  Error out(fmt::format("{} at line {}, column {}", chain.back(), line, offset - line_start + 1));
  for (size_t i = chain.size() - 1; i-- > 0;) out = std::move(out).context(chain[i]);
  return out;
}

Result<OrderedJson> parse(std::string_view text) {
  try {
    return OrderedJson::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception &e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 4: ..." without the tag.
    std::string_view message = e.what();
    if (!message.empty() && message.front() == '[') {
      size_t close = message.find("] ");
      if (close != std::string_view::npos) message.remove_prefix(close + 2);
    }
    return Error(std::string(message));
  }
}

} // namespace torvane::json_detail
