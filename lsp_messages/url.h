// Absolute URLs as the WHATWG URL Standard parses them: the document URIs of the editor
// protocol. A `Url` holds its serialization (the parser's normalised text, which is what goes
// back on the wire) and the offsets of its parts. Parsing never uses a base URL, so a
// relative reference is refused with "relative URL without a base".

#pragma once

#include "util/result.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::lsp_types {

class Url {
public:
  // An empty, unusable URL ("" as text); structures are default-constructed before they are
  // read, so every URL field starts out as one.
  Url() = default;

  // Parses `input` as an absolute URL. The failure text is the reason followed by ": " and
  // the input quoted ("relative URL without a base: \"main.py\"").
  static Result<Url> parse(std::string_view input);
  // The reason alone ("relative URL without a base"), or nothing when `input` parses.
  static std::optional<std::string_view> parse_failure(std::string_view input);

  // The serialization: scheme, authority, path, query and fragment.
  const std::string &as_str() const { return text_; }
  // The scheme without its colon, lower case ("file").
  std::string_view scheme() const { return std::string_view(text_).substr(0, scheme_end_); }
  // The serialized host ("" for a file URL without host); nothing for a URL without authority.
  std::optional<std::string_view> host() const;
  // The port when it is not the scheme's default.
  std::optional<uint16_t> port() const { return port_; }
  // The serialized path ("/a/b.py"; an opaque path such as "Untitled-1" for "untitled:").
  std::string_view path() const;
  // The query without its "?", when there is one.
  std::optional<std::string_view> query() const;
  // The fragment without its "#", when there is one.
  std::optional<std::string_view> fragment() const;

  friend bool operator==(const Url &a, const Url &b) { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(const Url &a, const Url &b) {
    return a.text_.compare(b.text_) <=> 0;
  }

private:
  friend class UrlParser;

  std::string text_;
  uint32_t scheme_end_ = 0;
  // Start of the host and its end; both zero when there is no authority.
  uint32_t host_start_ = 0;
  uint32_t host_end_ = 0;
  uint32_t path_start_ = 0;
  // Positions of "?" and "#", or none.
  std::optional<uint32_t> query_start_;
  std::optional<uint32_t> fragment_start_;
  std::optional<uint16_t> port_;
  bool has_authority_ = false;
};

} // namespace torvane::lsp_types
