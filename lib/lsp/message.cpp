// Reading the envelope. The top level of a message body is walked by a small scanner of our
// own, which finds each member's value by its extent (strings skipped, brackets counted) and
// hands that extent to nlohmann-json; so member order, repeated members and every failure
// position are known without a second parse. Nesting deeper than 128 levels is refused before
// anything is parsed: values are later copied and written by recursive code, and a client's
// deeply nested `data` must not exhaust the stack.
//
// A `\u` escape of a lone UTF-16 surrogate is valid JSON text that nlohmann-json refuses; such
// escapes read as U+FFFD. The repair runs only after a parse failed, so well-formed bodies pay
// nothing for it.

#include "lib/lsp/message.h"

#include "ordered_containers/debug.h"
#include "util/check.h"
#include "util/value_description.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace torvane::lsp {

// clang-format off
#define TORVANE_LSP_DEFINE
#include "lsp_messages/define.h"
#include "lib/lsp/message.def"
#include "lsp_messages/undef.h"
// clang-format on

// The activity key as the structure reader sees it (util's ActivityKey is the value kept).
namespace wire {
// clang-format off
#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
// clang-format on
LSP_STRUCT(ActivityKey)
LSP_REQ(std::string, id, "id")
LSP_REQ(std::string, name, "name")
LSP_END(ActivityKey)
#include "lsp_messages/undef.h"
// clang-format off
#define TORVANE_LSP_DEFINE
#include "lsp_messages/define.h"
// clang-format on
LSP_STRUCT(ActivityKey)
LSP_REQ(std::string, id, "id")
LSP_REQ(std::string, name, "name")
LSP_END(ActivityKey)
#include "lsp_messages/undef.h"
} // namespace wire

namespace {

constexpr size_t kMaxNesting = 128;
constexpr std::string_view kEnvelopeName = "struct JsonRpcMessage";

enum class Member : uint8_t { Jsonrpc, Id, Method, Params, Result, Error, ActivityKey, Unknown };
constexpr std::string_view kMemberKeys[] = {"jsonrpc", "id",    "method",     "params",
                                            "result",  "error", "activityKey"};
constexpr size_t kMemberCount = std::size(kMemberKeys);

Member member_of(std::string_view key) {
  for (size_t i = 0; i < kMemberCount; ++i)
    if (kMemberKeys[i] == key) return static_cast<Member>(i);
  return Member::Unknown;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A failure of the envelope reader and the offset (bytes consumed) where reading stopped.
struct Failure {
  std::string message;
  size_t offset;
};

// The message body and a cursor into it.
class Scanner {
public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  size_t pos() const { return pos_; }
  void set_pos(size_t pos) { pos_ = pos; }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  // The end of the string whose opening quote is at `start`, or nothing when it is not closed.
  std::optional<size_t> string_end(size_t start) const {
    size_t i = start + 1;
    while (i < text_.size()) {
      const char *hit =
          static_cast<const char *>(std::memchr(text_.data() + i, '"', text_.size() - i));
      if (hit == nullptr) return std::nullopt;
      const size_t quote = static_cast<size_t>(hit - text_.data());
      // The quote is escaped when an odd number of backslashes precede it.
      size_t backslashes = 0;
      while (quote - backslashes > start + 1 && text_[quote - backslashes - 1] == '\\')
        ++backslashes;
      if (backslashes % 2 == 0) return quote + 1;
      i = quote + 1;
    }
    return std::nullopt;
  }

  // The end of the value starting at the cursor. Only the extent is found here; the value
  // itself is checked when it is parsed.
  std::optional<Failure> value_end(size_t *end) const {
    const size_t start = pos_;
    if (start >= text_.size()) return Failure{"EOF while parsing a value", text_.size()};
    const char c = text_[start];
    if (c == '"') {
      std::optional<size_t> close = string_end(start);
      if (!close) return Failure{"EOF while parsing a string", text_.size()};
      *end = *close;
      return std::nullopt;
    }
    if (c == '{' || c == '[') {
      size_t depth = 0;
      for (size_t i = start; i < text_.size();) {
        const char ch = text_[i];
        if (ch == '"') {
          std::optional<size_t> close = string_end(i);
          if (!close) return Failure{"EOF while parsing a string", text_.size()};
          i = *close;
          continue;
        }
        if (ch == '{' || ch == '[') {
          if (++depth > kMaxNesting) return Failure{"recursion limit exceeded", i + 1};
        } else if (ch == '}' || ch == ']') {
          if (--depth == 0) {
            *end = i + 1;
            return std::nullopt;
          }
        }
        ++i;
      }
      return Failure{"EOF while parsing a value", text_.size()};
    }
    size_t i = start;
    while (i < text_.size() && !is_space(text_[i]) && text_[i] != ',' && text_[i] != '}' &&
           text_[i] != ']')
      ++i;
    if (i == start) return Failure{"expected value", start + 1};
    *end = i;
    return std::nullopt;
  }

private:
  std::string_view text_;
  size_t pos_ = 0;
};

// serde-like wording for the syntax errors nlohmann-json reports.
std::string syntax_message(std::string_view what, bool at_end) {
  if (what.find("control character") != std::string_view::npos)
    return "control character (\\u0000-\\u001F) found while parsing a string";
  if (what.find("surrogate") != std::string_view::npos)
    return "lone leading surrogate in hex escape";
  if (what.find("after backslash") != std::string_view::npos) return "invalid escape";
  if (what.find("'\\u' must be followed") != std::string_view::npos) return "invalid escape";
  if (what.find("ill-formed UTF-8") != std::string_view::npos) return "invalid unicode code point";
  if (at_end) return "EOF while parsing a value";
  return "expected value";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 code unit of the escape `\uXXXX` at text[at], or -1.
int escaped_unit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Rewrites every escape of a lone surrogate in `text` as `\ufffd` (the same length, so failure
// positions stay put); false when there was none. A backslash always starts a two-character
// escape or a `\u` escape, so `\\ud800` (an escaped backslash) is left alone.
bool repair_lone_surrogates(std::string &text) {
  bool repaired = false;
  size_t i = 0;
  while (true) {
    const size_t slash = text.find('\\', i);
    if (slash == std::string::npos || slash + 1 >= text.size()) return repaired;
    const int unit = escaped_unit(text, slash);
    if (unit < 0) {
      i = slash + 2;
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, slash + 6))) {
      i = slash + 12;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      text.replace(slash + 2, 4, "fffd");
      repaired = true;
    }
    i = slash + 6;
  }
}

// Parses `slice`, the text of text[start, end); `*surrogate` tells whether a lone surrogate
// escape stopped it.
std::optional<Failure> parse_slice(std::string_view slice, size_t start, size_t end, Json *out,
                                   bool *surrogate) {
  try {
    *out = Json::parse(slice.begin(), slice.end());
    return std::nullopt;
  } catch (const Json::out_of_range &) {
    // A number beyond the range of a double (1e999).
    return Failure{"number out of range", end};
  } catch (const Json::parse_error &e) {
    *surrogate = std::string_view(e.what()).find("surrogate") != std::string_view::npos;
    const size_t at = std::min(start + (e.byte > 0 ? e.byte : 1), end);
    return Failure{syntax_message(e.what(), e.byte >= slice.size()), at};
  }
}

// Parses the value text[start, end) as JSON.
std::optional<Failure> parse_value(std::string_view text, size_t start, size_t end, Json *out) {
  const std::string_view slice = text.substr(start, end - start);
  bool surrogate = false;
  std::optional<Failure> failure = parse_slice(slice, start, end, out, &surrogate);
  if (!failure || !surrogate) return failure;
  std::string repaired(slice);
  if (!repair_lone_surrogates(repaired)) return failure;
  return parse_slice(repaired, start, end, out, &surrogate);
}

// Checks the value text[start, end) without building it.
std::optional<Failure> validate_value(std::string_view text, size_t start, size_t end) {
  const std::string_view slice = text.substr(start, end - start);
  if (Json::accept(slice.begin(), slice.end())) return std::nullopt;
  Json ignored;
  return parse_value(text, start, end, &ignored);
}

// The first member of the object text[start, end) that repeats one of `keys`; nothing when
// there is none or when `text` is not an object (the value reader then reports that).
std::optional<std::string> repeated_key(std::string_view text, size_t start, size_t end,
                                        std::initializer_list<std::string_view> keys) {
  if (text[start] != '{') return std::nullopt;
  Scanner scanner(text.substr(0, end));
  scanner.set_pos(start + 1);
  std::vector<std::string> seen;
  while (true) {
    scanner.skip_space();
    if (scanner.at_end() || scanner.peek() != '"') return std::nullopt;
    const size_t key_start = scanner.pos();
    std::optional<size_t> key_end = scanner.string_end(key_start);
    if (!key_end) return std::nullopt;
    Json key;
    if (parse_value(text, key_start, *key_end, &key) || !key.is_string()) return std::nullopt;
    const std::string &name = key.get_ref<const std::string &>();
    if (std::find(keys.begin(), keys.end(), name) != keys.end()) {
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) return name;
      seen.push_back(name);
    }
    scanner.set_pos(*key_end);
    scanner.skip_space();
    if (scanner.at_end() || scanner.peek() != ':') return std::nullopt;
    scanner.set_pos(scanner.pos() + 1);
    scanner.skip_space();
    size_t value_end = 0;
    if (scanner.value_end(&value_end)) return std::nullopt;
    scanner.set_pos(value_end);
    scanner.skip_space();
    if (scanner.at_end() || scanner.peek() != ',') return std::nullopt;
    scanner.set_pos(scanner.pos() + 1);
  }
}

std::optional<Failure> read_member(Member member, std::string_view text, size_t start, size_t end,
                                   JsonRpcMessage *out) {
  if (member == Member::Unknown) return validate_value(text, start, end);
  if (member == Member::Jsonrpc && text[start] == '"' &&
      text.substr(start, end - start).find('\\') == std::string_view::npos) {
    // A string without escapes: its content is not examined.
    if (std::optional<Failure> failure = validate_value(text, start, end)) return failure;
    out->jsonrpc = std::string(text.substr(start + 1, end - start - 2));
    return std::nullopt;
  }
  Json value;
  if (std::optional<Failure> failure = parse_value(text, start, end, &value)) return failure;
  switch (member) {
  case Member::Jsonrpc:
    // A string with escape sequences cannot be borrowed from the text.
    return Failure{lsp_types::invalid_type_text(value, "a borrowed string"), end};
  case Member::Id:
    if (value.is_null()) return std::nullopt;
    if ((value.is_number_integer() || value.is_number_unsigned()) && !value.is_number_float()) {
      const bool fits = value.is_number_unsigned()
                            ? value.get<uint64_t>() <= std::numeric_limits<int32_t>::max()
                            : value.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                  value.get<int64_t>() <= std::numeric_limits<int32_t>::max();
      if (fits) {
        out->id = RequestId(static_cast<int32_t>(value.get<int64_t>()));
        return std::nullopt;
      }
    }
    if (value.is_string()) {
      out->id = RequestId(value.get<std::string>());
      return std::nullopt;
    }
    return Failure{lsp_types::untagged_text("RequestId"), end};
  case Member::Method:
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) return Failure{lsp_types::invalid_type_text(value, "a string"), end};
    out->method = std::move(value.get_ref<std::string &>());
    return std::nullopt;
  case Member::Params:
    out->params = std::move(value);
    return std::nullopt;
  case Member::Result:
    if (!value.is_null()) out->result = std::move(value);
    return std::nullopt;
  case Member::Error: {
    if (value.is_null()) return std::nullopt;
    if (std::optional<std::string> key =
            repeated_key(text, start, end, {"code", "message", "data"}))
      return Failure{lsp_types::duplicate_field_text(*key), end};
    Result<ResponseError> error = lsp_types::read_json<ResponseError>(value);
    if (!error.ok()) return Failure{error.error().message(), end};
    out->error = std::move(error).value();
    return std::nullopt;
  }
  case Member::ActivityKey: {
    if (value.is_null()) return std::nullopt;
    if (std::optional<std::string> key = repeated_key(text, start, end, {"id", "name"}))
      return Failure{lsp_types::duplicate_field_text(*key), end};
    Result<wire::ActivityKey> key = lsp_types::read_json<wire::ActivityKey>(value);
    if (!key.ok()) return Failure{key.error().message(), end};
    out->activity_key = ActivityKey{std::move(key->id), std::move(key->name)};
    return std::nullopt;
  }
  case Member::Unknown:
    break;
  }
  TORVANE_UNREACHABLE("envelope member {}", static_cast<int>(member));
}

// Where the text of the "params" member lies in the body, when there is one.
struct ParamsText {
  size_t start = 0;
  size_t end = 0;
};

std::optional<Failure> read_object(Scanner &scanner, JsonRpcMessage *out, ParamsText *params) {
  const std::string_view text = scanner.text();
  bool seen[kMemberCount] = {};
  scanner.set_pos(scanner.pos() + 1);
  scanner.skip_space();
  if (!scanner.at_end() && scanner.peek() == '}') {
    scanner.set_pos(scanner.pos() + 1);
    return std::nullopt;
  }
  while (true) {
    scanner.skip_space();
    if (scanner.at_end()) return Failure{"EOF while parsing an object", text.size()};
    if (scanner.peek() != '"') return Failure{"key must be a string", scanner.pos() + 1};
    const size_t key_start = scanner.pos();
    std::optional<size_t> key_end = scanner.string_end(key_start);
    if (!key_end) return Failure{"EOF while parsing a string", text.size()};
    Member member = Member::Unknown;
    const std::string_view raw_key = text.substr(key_start + 1, *key_end - key_start - 2);
    if (raw_key.find('\\') == std::string_view::npos) {
      member = member_of(raw_key);
    } else {
      Json key;
      if (std::optional<Failure> failure = parse_value(text, key_start, *key_end, &key))
        return failure;
      member = member_of(key.get_ref<const std::string &>());
    }
    if (member != Member::Unknown) {
      const auto index = static_cast<size_t>(member);
      if (seen[index])
        return Failure{lsp_types::duplicate_field_text(kMemberKeys[index]), *key_end};
      seen[index] = true;
    }
    scanner.set_pos(*key_end);
    scanner.skip_space();
    if (scanner.at_end()) return Failure{"EOF while parsing an object", text.size()};
    if (scanner.peek() != ':') return Failure{"expected `:`", scanner.pos() + 1};
    scanner.set_pos(scanner.pos() + 1);
    scanner.skip_space();
    size_t end = 0;
    if (std::optional<Failure> failure = scanner.value_end(&end)) return failure;
    if (std::optional<Failure> failure = read_member(member, text, scanner.pos(), end, out))
      return failure;
    if (member == Member::Params) *params = ParamsText{scanner.pos(), end};
    scanner.set_pos(end);
    scanner.skip_space();
    if (scanner.at_end()) return Failure{"EOF while parsing an object", text.size()};
    const char c = scanner.peek();
    scanner.set_pos(scanner.pos() + 1);
    if (c == '}') return std::nullopt;
    if (c != ',') return Failure{"expected `,` or `}`", scanner.pos()};
    scanner.skip_space();
    if (!scanner.at_end() && scanner.peek() == '}')
      return Failure{"trailing comma", scanner.pos() + 1};
  }
}

// The array form: the seven members by position; a missing "jsonrpc" is "2.0" and a missing
// "params" null, any other missing member fails.
std::optional<Failure> read_array(Scanner &scanner, JsonRpcMessage *out, ParamsText *params) {
  const std::string_view text = scanner.text();
  scanner.set_pos(scanner.pos() + 1);
  size_t count = 0;
  scanner.skip_space();
  bool closed = !scanner.at_end() && scanner.peek() == ']';
  while (!closed) {
    scanner.skip_space();
    if (scanner.at_end()) return Failure{"EOF while parsing a list", text.size()};
    if (count == kMemberCount) return Failure{"trailing characters", scanner.pos() + 1};
    size_t end = 0;
    if (std::optional<Failure> failure = scanner.value_end(&end)) return failure;
    if (std::optional<Failure> failure =
            read_member(static_cast<Member>(count), text, scanner.pos(), end, out))
      return failure;
    if (static_cast<Member>(count) == Member::Params) *params = ParamsText{scanner.pos(), end};
    ++count;
    scanner.set_pos(end);
    scanner.skip_space();
    if (scanner.at_end()) return Failure{"EOF while parsing a list", text.size()};
    const char c = scanner.peek();
    scanner.set_pos(scanner.pos() + 1);
    if (c == ']') break;
    if (c != ',') return Failure{"expected `,` or `]`", scanner.pos()};
  }
  if (closed) scanner.set_pos(scanner.pos() + 1);
  for (size_t i = count; i < kMemberCount; ++i) {
    const auto member = static_cast<Member>(i);
    if (member == Member::Jsonrpc || member == Member::Params) continue;
    return Failure{lsp_types::invalid_length_text(i, "struct JsonRpcMessage with 7 elements"),
                   scanner.pos()};
  }
  return std::nullopt;
}

// The notifications whose structures refuse a key given twice: the notebook ones. Their
// parameters are scanned a second time for repeats; other messages pay nothing for it.
constexpr std::string_view kNotebookMethodPrefix = "notebookDocument/";

std::vector<lsp_types::RepeatedKey> repeated_keys_of_params(std::string_view text) {
  if (auto found = lsp_types::repeated_keys_in(text)) return std::move(*found);
  // The text parsed once its lone surrogate escapes were read as U+FFFD; so does the scan.
  std::string repaired(text);
  if (!repair_lone_surrogates(repaired)) return {};
  return lsp_types::repeated_keys_in(repaired).value_or(std::vector<lsp_types::RepeatedKey>());
}

Error failure_text(std::string_view text, const Failure &failure) {
  const size_t offset = std::min(failure.offset, text.size());
  const std::string_view consumed = text.substr(0, offset);
  const size_t line = 1 + static_cast<size_t>(std::count(consumed.begin(), consumed.end(), '\n'));
  const size_t last_newline = consumed.rfind('\n');
  const size_t column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
  return Error(fmt::format("{} at line {} column {}", failure.message, line, column));
}

void append_json(std::string &out, const Json &value) {
  nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                Json::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
}

std::string optional_debug(const std::optional<ActivityKey> &key) {
  return key ? fmt::format("Some({})", key->debug()) : std::string("None");
}

} // namespace

std::string RequestId::to_string() const {
  if (is_int()) return fmt::format("{}", as_int());
  return debug_quoted(as_string());
}

Json RequestId::to_json() const {
  if (is_int()) return as_int();
  return as_string();
}

size_t RequestId::hash() const {
  if (is_int()) return std::hash<int32_t>()(as_int()) * 31 + 1;
  return std::hash<std::string>()(as_string()) * 31 + 2;
}

RequestId request_id_of(const lsp_types::Id &id) {
  if (const int32_t *n = std::get_if<int32_t>(&id)) return RequestId(*n);
  return RequestId(std::get<std::string>(id));
}

std::string Request::debug() const {
  return fmt::format("Request {{ id: {}, method: {}, params: {}, activity_key: {} }}",
                     id.to_string(), debug_quoted(method), compact_json(params),
                     optional_debug(activity_key));
}

std::string Response::debug() const {
  std::string result_text = result ? fmt::format("Some({})", compact_json(*result)) : "None";
  std::string error_text = "None";
  if (error) {
    error_text = fmt::format("Some(ResponseError {{ code: {}, message: {}, data: {} }})",
                             error->code, debug_quoted(error->message),
                             error->data ? fmt::format("Some({})", compact_json(*error->data))
                                         : std::string("None"));
  }
  return fmt::format("Response {{ id: {}, result: {}, error: {} }}",
                     id ? id->to_string() : std::string("null"), result_text, error_text);
}

std::string Notification::debug() const {
  return fmt::format("Notification {{ method: {}, params: {}, activity_key: {} }}",
                     debug_quoted(method), compact_json(params), optional_debug(activity_key));
}

std::string debug(const Message &message) {
  return std::visit([](const auto &m) { return m.debug(); }, message);
}

Result<JsonRpcMessage> JsonRpcMessage::read(std::string_view body) {
  JsonRpcMessage out;
  Scanner scanner(body);
  scanner.skip_space();
  std::optional<Failure> failure;
  ParamsText params;
  if (scanner.at_end()) {
    failure = Failure{"EOF while parsing a value", body.size()};
  } else if (scanner.peek() == '{') {
    failure = read_object(scanner, &out, &params);
  } else if (scanner.peek() == '[') {
    failure = read_array(scanner, &out, &params);
  } else {
    size_t end = 0;
    failure = scanner.value_end(&end);
    Json value;
    if (!failure) failure = parse_value(body, scanner.pos(), end, &value);
    if (!failure) failure = Failure{lsp_types::invalid_type_text(value, kEnvelopeName), end};
  }
  if (!failure) {
    scanner.skip_space();
    if (!scanner.at_end()) failure = Failure{"trailing characters", scanner.pos() + 1};
  }
  if (failure) return failure_text(body, *failure);
  if (out.method && out.method->starts_with(kNotebookMethodPrefix) && params.end > params.start)
    out.params_repeated_keys =
        repeated_keys_of_params(body.substr(params.start, params.end - params.start));
  return out;
}

UnreadableBody inspect_unreadable_body(std::string_view body) {
  UnreadableBody out;
  out.is_json = Json::accept(body.begin(), body.end());
  if (!out.is_json) {
    std::string repaired(body);
    out.is_json = repair_lone_surrogates(repaired) && Json::accept(repaired);
  }
  // What the member at body[start, end) tells; a null method is no method, as when reading.
  auto note = [&](Member member, size_t start, size_t end) {
    if (member == Member::Method) out.has_method = body.substr(start, end - start) != "null";
    if (member != Member::Id || out.id) return;
    JsonRpcMessage envelope;
    if (!read_member(Member::Id, body, start, end, &envelope)) out.id = envelope.id;
  };
  // The members of the top-level object or array, up to the first one that does not scan.
  Scanner scanner(body);
  scanner.skip_space();
  if (scanner.at_end() || (scanner.peek() != '{' && scanner.peek() != '[')) return out;
  const bool object = scanner.peek() == '{';
  scanner.set_pos(scanner.pos() + 1);
  for (size_t index = 0;; ++index) {
    scanner.skip_space();
    Member member = index < kMemberCount ? static_cast<Member>(index) : Member::Unknown;
    if (object) {
      if (scanner.at_end() || scanner.peek() != '"') return out;
      const size_t key_start = scanner.pos();
      std::optional<size_t> key_end = scanner.string_end(key_start);
      if (!key_end) return out;
      Json key;
      if (parse_value(body, key_start, *key_end, &key) || !key.is_string()) return out;
      member = member_of(key.get_ref<const std::string &>());
      out.has_response_member |= member == Member::Result || member == Member::Error;
      scanner.set_pos(*key_end);
      scanner.skip_space();
      if (scanner.at_end() || scanner.peek() != ':') return out;
      scanner.set_pos(scanner.pos() + 1);
      scanner.skip_space();
    }
    size_t end = 0;
    if (scanner.value_end(&end)) return out;
    note(member, scanner.pos(), end);
    scanner.set_pos(end);
    scanner.skip_space();
    if (scanner.at_end() || scanner.peek() != ',') return out;
    scanner.set_pos(scanner.pos() + 1);
  }
}

JsonRpcMessage JsonRpcMessage::from_message(Message message) {
  JsonRpcMessage out;
  if (auto *request = std::get_if<Request>(&message)) {
    out.id = std::move(request->id);
    out.method = std::move(request->method);
    out.params = std::move(request->params);
    out.activity_key = std::move(request->activity_key);
  } else if (auto *response = std::get_if<Response>(&message)) {
    out.id = std::move(response->id);
    out.result = std::move(response->result);
    out.error = std::move(response->error);
  } else {
    auto &notification = std::get<Notification>(message);
    out.method = std::move(notification.method);
    out.params = std::move(notification.params);
    out.activity_key = std::move(notification.activity_key);
  }
  return out;
}

std::optional<Message> JsonRpcMessage::to_message() && {
  if (id && method) {
    return Message(
        Request{std::move(*method), std::move(*id), std::move(activity_key), std::move(params)});
  }
  if (id) return Message(Response{std::move(id), std::move(result), std::move(error)});
  if (method)
    return Message(Notification{std::move(*method), std::move(params), std::move(activity_key),
                                std::move(params_repeated_keys)});
  return std::nullopt;
}

std::string JsonRpcMessage::write() const {
  std::string out;
  out += "{\"jsonrpc\":";
  append_json(out, Json(jsonrpc));
  if (id) {
    out += ",\"id\":";
    if (id->is_int()) {
      out += fmt::format("{}", id->as_int());
    } else {
      append_json(out, Json(id->as_string()));
    }
  } else if (!method && (result || error)) {
    out += ",\"id\":null";
  }
  if (method) {
    out += ",\"method\":";
    append_json(out, Json(*method));
  }
  if (!params.is_null()) {
    out += ",\"params\":";
    append_json(out, params);
  }
  if (result) {
    out += ",\"result\":";
    append_json(out, *result);
  }
  if (error) {
    out += fmt::format(",\"error\":{{\"code\":{},\"message\":", error->code);
    append_json(out, Json(error->message));
    if (error->data) {
      out += ",\"data\":";
      append_json(out, *error->data);
    }
    out += '}';
  }
  if (activity_key) {
    out += ",\"activityKey\":{\"id\":";
    append_json(out, Json(activity_key->id));
    out += ",\"name\":";
    append_json(out, Json(activity_key->name));
    out += '}';
  }
  out += '}';
  return out;
}

} // namespace torvane::lsp
