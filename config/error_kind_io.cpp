// `severity_from_json_text` reads its small grammar (white space, a string or a one-member
// object whose value is null, white space, end) with its own cursor so that every refusal can
// say where the reader stood; the string tokens themselves are decoded by nlohmann::json, which
// knows every escape form.

#include "config/error_kind_io.h"

#include "config/internal/text.h"
#include "util/value_description.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace torvane {

// Writes severities and error kinds as JSON strings, and reads severities back from parsed JSON,
// parsed TOML or raw JSON text. The severity readers all end in `severity_from_name`, which
// decides what names exist; the parsed-value readers pass its error on unchanged, while the text
// reader adds its position. The level-or-bool readers use a fixed name table and a boolean mapping
// instead, and answer each mismatch with one shared message. No state outlives a call.
void to_json(nlohmann::json &out, const Severity &severity) { out = to_name(severity); }

void to_json(nlohmann::json &out, const ErrorKind &kind) { out = to_name(kind); }

namespace {

constexpr std::string_view kUntaggedLevel =
    "data did not match any variant of untagged enum DiagnosticLevelOrBool";

// The single member of a tagged severity object, or the refusal of a malformed one.
Result<Severity> severity_from_json_object(const nlohmann::json &value) {
  // Refuses `{}` as well as two members, so `begin()` below has a member to point at.
  if (value.size() != 1) return Error("invalid value: map, expected map with a single key");
  const auto member = value.items().begin();
  // The name is checked before the value: an unknown name holding 1 is reported as an unknown
  // name, not as a wrong type.
  TORVANE_TRY(Severity severity, severity_from_name(member.key()));
  if (!member.value().is_null()) return invalid_type(member.value(), "unit");
  return severity;
}

// Reads one JSON text holding a severity, keeping the byte position for messages.
class SeverityTextReader {
public:
  explicit SeverityTextReader(std::string_view text) : text_(text) {}

  // Picks the token reader by the first byte; both leave the cursor just past the value, so
  // anything but white space after it is trailing.
  Result<Severity> read() {
    skip_white_space();
    if (at_end()) return fail_here("EOF while parsing a value");
    if (peek() != '"' && peek() != '{') return fail_at(pos_ + 1, "expected value");
    TORVANE_TRY(Severity severity, peek() == '"' ? read_name() : read_tagged());
    skip_white_space();
    if (!at_end()) return fail_at(pos_ + 1, "trailing characters");
    return severity;
  }

private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Needs `!at_end()`, since indexing a view past its end is undefined.
  char peek() const { return text_[pos_]; }

  void skip_white_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  // `index` counts the bytes read so far. Callers pass `pos_ + 1` to include an unread offending
  // byte: for "3" that is index 1, column 1.
  Error fail_at(std::size_t index, std::string_view message) const {
    return Error(std::string(message) + config_internal::position_suffix(text_, index));
  }
  Error fail_here(std::string_view message) const { return fail_at(pos_, message); }

  // A string token starting at the current '"'; leaves the cursor after its closing quote.
  Result<std::string> read_string() {
    // Keeps the opening quote in the token, because the JSON parser below needs the complete
    // string literal.
    const std::size_t start = pos_;
    ++pos_;
    while (true) {
      if (at_end()) return fail_here("EOF while parsing a string");
      // Where `char` is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
      // character without this cast.
      const auto c = static_cast<unsigned char>(peek());
      ++pos_;
      if (c == '"') break;
      if (c < 0x20)
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      // Steps over the escaped byte so that `\"` does not end the token; whether the escape is
      // valid is left to the parser.
      if (c == '\\') {
        if (at_end()) return fail_here("EOF while parsing a string");
        ++pos_;
      }
    }
    // With exceptions off, a failed parse gives a discarded value, which is not a string.
    nlohmann::json decoded = nlohmann::json::parse(text_.substr(start, pos_ - start), nullptr,
                                                   /*allow_exceptions=*/false);
    if (!decoded.is_string()) return fail_here("invalid escape or UTF-8 in string");
    return decoded.get<std::string>();
  }

  Result<Severity> read_name() {
    TORVANE_TRY(std::string name, read_string());
    // Not `TORVANE_TRY`: the message must be rebuilt with the position, here just after the
    // closing quote.
    Result<Severity> severity = severity_from_name(name);
    if (!severity.ok()) return fail_here(severity.error().message());
    return severity;
  }

  // Expects the cursor on '{'. Accepts one member only, so a comma after `null` is refused where
  // '}' is due.
  Result<Severity> read_tagged() {
    ++pos_;
    skip_white_space();
    if (at_end() || peek() != '"')
      return fail_at(pos_ + 1, "expected a severity name as the only key");
    TORVANE_TRY(Severity severity, read_name());
    skip_white_space();
    if (at_end() || peek() != ':') return fail_at(pos_ + 1, "expected `:`");
    ++pos_;
    skip_white_space();
    // `pos_` never passes the end, so `substr` cannot throw; a shorter tail just compares unequal.
    if (text_.substr(pos_, 4) != "null")
      return fail_at(pos_ + 1, "invalid type: expected unit (null)");
    pos_ += 4;
    skip_white_space();
    if (at_end() || peek() != '}')
      return fail_at(pos_ + 1, "expected `}` after the only member of a tagged severity");
    ++pos_;
    return severity;
  }

  // A view, so the text must outlive the reader.
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Another checker's level names and the severity each gives.
struct LevelName {
  std::string_view name;
  Severity severity;
};
// Two names share Info, so a severity does not lead back to one level name. "warn" is absent and
// therefore refused.
constexpr std::array<LevelName, 5> kLevels = {{
    {"none", Severity::Ignore},
    {"hint", Severity::Info},
    {"information", Severity::Info},
    {"warning", Severity::Warn},
    {"error", Severity::Error},
}};

std::optional<Severity> level_severity(std::string_view name) {
  for (const LevelName &level : kLevels) {
    if (level.name == name) return level.severity;
  }
  return std::nullopt;
}

Severity bool_severity(bool value) { return value ? Severity::Error : Severity::Ignore; }

} // namespace

Result<Severity> severity_from_json(const nlohmann::json &value) {
  if (value.is_string()) return severity_from_name(value.get_ref<const std::string &>());
  if (value.is_object()) return severity_from_json_object(value);
  return invalid_type(value, "string or map");
}

Result<std::optional<Severity>> optional_severity_from_json(const nlohmann::json &value) {
  // Null must be caught here, because `severity_from_json` refuses it.
  if (value.is_null()) return std::optional<Severity>();
  TORVANE_TRY(Severity severity, severity_from_json(value));
  return std::optional<Severity>(severity);
}

Result<Severity> severity_from_json_text(std::string_view text) {
  return SeverityTextReader(text).read();
}

Result<Severity> severity_from_toml(const toml::node &value) {
  if (const auto *name = value.as_string()) return severity_from_name(name->get());
  const auto *table = value.as_table();
  if (table == nullptr) return invalid_type(value, "string or map");
  if (table->size() != 1) return Error("invalid value: map, expected map with a single key");
  const auto member = table->begin();
  const toml::node &tagged = member->second;
  TORVANE_TRY(Severity severity, severity_from_name(member->first.str()));
  // TOML has no null, so emptiness marks the member as carrying no data.
  const bool empty_table = tagged.is_table() && tagged.as_table()->empty();
  const bool empty_array = tagged.is_array() && tagged.as_array()->empty();
  if (!empty_table && !empty_array) {
    return invalid_type(tagged, "an empty table or array");
  }
  return severity;
}

Result<std::optional<Severity>> diagnostic_level_or_bool_from_json(const nlohmann::json &value) {
  // Null is a success holding no severity, distinct from the error at the end.
  if (value.is_null()) return std::optional<Severity>();
  if (value.is_boolean()) return std::optional<Severity>(bool_severity(value.get<bool>()));
  if (value.is_string()) {
    // An unknown name falls through to the shared message, as does a non-null member below.
    if (auto severity = level_severity(value.get_ref<const std::string &>())) return severity;
  }
  if (value.is_object() && value.size() == 1) {
    const auto member = value.items().begin();
    if (member.value().is_null()) {
      if (auto severity = level_severity(member.key())) return severity;
    }
  }
  return Error(std::string(kUntaggedLevel));
}

// Tables are not accepted here: `{ warning = {} }` is refused although its JSON counterpart is
// read.
Result<std::optional<Severity>> diagnostic_level_or_bool_from_toml(const toml::node &value) {
  if (const auto *flag = value.as_boolean())
    return std::optional<Severity>(bool_severity(flag->get()));
  if (const auto *name = value.as_string()) {
    if (auto severity = level_severity(name->get())) return severity;
  }
  return Error(std::string(kUntaggedLevel));
}

} // namespace torvane
