// The basic URL parser of the WHATWG URL Standard, for absolute URLs only (no base URL, no
// state override): the input is stripped of surrounding C0 controls and spaces and of every
// tab and newline, then run through the standard's state machine byte by byte. Working on
// UTF-8 bytes is equivalent to working on code points here: every byte of a non-ASCII code
// point is percent-encoded by every encode set, and hosts are decoded to text before IDNA.
// Validation errors that are not failures are not reported.

#include "lsp_messages/url.h"

#include "util/check.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uidna.h>

#include <array>
#include <vector>

namespace torvane::lsp_types {

namespace {

// Failure reasons travel as views of these constants: the host helpers write one through
// `failure`, `UrlParser::run` returns it, and `Url::parse_failure` hands it on. They need static
// storage, because the view is still in use after the parser is gone.
constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
constexpr std::string_view kInvalidIdna = "invalid international domain name";
constexpr std::string_view kTooLong = "URLs more than 4 GB are not supported";

enum class EncodeSet : uint8_t { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// The sets build on one another: SpecialQuery and Path extend Query, and Userinfo extends Path, so
// a character added to Query reaches all of them. Fragment is separate. The first test covers
// controls, DEL and non-ASCII bytes for every set.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
  case EncodeSet::C0Control:
    return false;
  case EncodeSet::Fragment:
    return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  case EncodeSet::Query:
    return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  case EncodeSet::SpecialQuery:
    return in_encode_set(c, EncodeSet::Query) || c == '\'';
  case EncodeSet::Path:
    return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
  case EncodeSet::Userinfo:
    return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
           c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  TORVANE_UNREACHABLE("encode set {}", static_cast<int>(set));
}

// '%' belongs to none of the sets, so escapes already present in the input pass through and are
// not encoded twice: "%20" stays "%20", while a raw space becomes "%20".
void percent_encode_into(std::string &out, unsigned char c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Folds ASCII letters only and ignores the locale, so bytes of UTF-8 sequences come back
// unchanged.
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Requires `is_hex(c)`; other characters give a meaningless number. Example: 'F' is lowered to
// 'f', and 'f' - 'a' + 10 is 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return to_lower(c) - 'a' + 10;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

// "file" is special but has no entry here, and neither have non-special schemes. In the Port state
// an empty result differs from any number, so their ports are kept as written.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Accepts "C:" and, unless `normalized_only` is set, also "C|". The Path state rewrites the second
// form to the first before storing it, so stored segments are tested with `normalized_only`.
bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

// The escaped forms are needed because path segments are compared without being decoded: "%2e"
// reaches this test with its '%' intact.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

bool is_forbidden_host(unsigned char c) {
  switch (c) {
  case 0x00:
  case '\t':
  case '\n':
  case '\r':
  case ' ':
  case '#':
  case '/':
  case ':':
  case '<':
  case '>':
  case '?':
  case '@':
  case '[':
  case '\\':
  case ']':
  case '^':
  case '|':
    return true;
  default:
    return false;
  }
}

// '%' is refused because hosts are tested after one round of decoding. A '%' that is left comes
// from a malformed or doubled escape, such as "%2541", which decodes to "%41".
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Decodes a single pass; a '%' without two hex digits after it is copied as it stands. The result
// may hold arbitrary bytes, including NUL and invalid UTF-8.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

// A number of an IPv4 address part; nothing when the part is not a number in its radix.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x10" is 16, "010" is 8 and "10" is 10. A lone "0" is shorter
  // than two characters and stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Reached when only the prefix was there: "0x" counts as zero, whereas a wholly empty part was
  // rejected above.
  if (input.empty()) return 0;
  uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // Saturate: any value this large fails the range checks of the caller.
    value = value > (uint64_t(1) << 40) ? value : value * radix + digit;
  }
  return value;
}

// Returns one part more than there are dots, so the result is never empty and callers may use
// `back()` unchecked. "1.2." gives "1", "2" and "". The parts are views into `input` and must not
// outlive it.
std::vector<std::string_view> split_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a host must be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// qualifies, and only the last remaining part counts.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

// On failure `*failure` names the reason and the result is empty.
std::string parse_ipv4(std::string_view input, std::string_view *failure) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return *failure = kInvalidIpv4, std::string();
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<uint64_t> n = parse_ipv4_number(part);
    if (!n) return *failure = kInvalidIpv4, std::string();
    numbers.push_back(*n);
  }
  // Every part but the last stands for exactly one byte.
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return *failure = kInvalidIpv4, std::string();
  // The last part fills all the bytes that the others leave. With two parts, as in "127.1", the
  // limit is 1 << 24; the sum is then 127 << 24 plus 1, which prints as 127.0.0.1. With four parts
  // the limit is 256.
  const uint64_t limit = uint64_t(1) << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return *failure = kInvalidIpv4, std::string();
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255,
                     (address >> 8) & 255, address & 255);
}

// Takes the text between the brackets and returns the address with brackets, in its shortest form.
// Pieces are read left to right into `address`; if "::" was seen, those after it are then moved to
// the end and the gap stays zero.
std::string parse_ipv6(std::string_view input, std::string_view *failure) {
  std::array<uint16_t, 8> address{};
  int piece_index = 0;
  // Index of the first piece after "::"; empty while no "::" has been read. A second one is an
  // error, since the lengths of two gaps could not be told apart.
  std::optional<int> compress;
  size_t p = 0;
  const auto fail = [&] { return *failure = kInvalidIpv6, std::string(); };
  // Gives -1 past the end, a value no byte can have, so looking ahead needs no bounds check.
  auto at = [&](size_t i) -> int { return i < input.size() ? (unsigned char)input[i] : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return fail();
    if (at(p) == ':') {
      if (compress) return fail();
      ++p;
      // The "::" takes up one piece itself, left at zero, which is why the index moves on before
      // it is recorded.
      compress = ++piece_index;
      continue;
    }
    int value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail();
      // The digits just read as hex were the first decimal number of an embedded IPv4 address, so
      // step back and read them again in base ten.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at index 6 at the latest.
      if (piece_index > 6) return fail();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return fail();
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail();
          ++p;
        }
        // Two decimal numbers share a piece: for "1.2" it goes from 0 to 1 and then to 1 * 0x100 +
        // 2 = 0x102. The index moves on after the second and the fourth number.
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail();
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ':' must be followed by something, so "1:" fails. In "1::" the second colon is
      // still there and is handled at the top of the loop.
      if (at(p) == -1) return fail();
    } else if (at(p) != -1) {
      return fail();
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first. For "::1", `compress` is 1 and
    // `piece_index` is 2, so one swap exchanges address[1] with address[7].
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail();
  }
  // Serialize: the first longest run of two or more zero pieces is compressed.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    // `j` ends one past the run of zeros. `best_len` starts at 1, so a single zero is not
    // compressed, and the strict comparison keeps the first of two equally long runs.
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best_start == i) {
      // A piece before the run has already written its own ':', so one more completes the "::". At
      // index 0 there is no such piece and both are needed: 1,0,0,0,0,0,0,1 becomes "1::1".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Plain ASCII names are only lowered. Names with non-ASCII bytes or an "xn--" label go through
// ICU, so that existing Punycode is validated as well. Both routes end in the same check for
// forbidden characters.
std::string domain_to_ascii(const std::string &domain, std::string_view *failure) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  bool punycode_label = false;
  if (ascii) {
    for (std::string_view label : split_dots(domain))
      punycode_label =
          punycode_label || (label.size() >= 4 && equals_ignore_case(label.substr(0, 4), "xn--"));
  }
  std::string result;
  if (ascii && !punycode_label) {
    result.reserve(domain.size());
    for (char c : domain) result.push_back(to_lower(c));
  } else {
    UErrorCode status = U_ZERO_ERROR;
    // Opened on first use and kept for the life of the process. The initializer runs once, so if
    // opening fails, later calls that need ICU fail too.
    static const UIDNA *idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (idna == nullptr) return *failure = kInvalidIdna, std::string();
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // Hyphen placement and DNS lengths are not checked by URL parsing.
    const uint32_t ignored = UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN |
                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_EMPTY_LABEL |
                             UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    // ICU reports trouble with the call in `status` and trouble with the name in `info.errors`, so
    // both have to be tested.
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0)
      return *failure = kInvalidIdna, std::string();
    out.resize(static_cast<size_t>(length));
    result = std::move(out);
  }
  if (result.empty()) return *failure = kInvalidIdna, std::string();
  // Runs on the converted name, because IDNA mapping can itself produce ASCII characters that were
  // not in the input.
  for (char c : result)
    if (is_forbidden_domain(static_cast<unsigned char>(c)))
      return *failure = kInvalidDomainCharacter, std::string();
  return result;
}

// `*failure` must be empty on entry, since it is read after the domain conversion to tell success
// from failure. An empty result alone proves nothing: a non-special host may be empty.
std::string parse_host(std::string_view input, bool special, std::string_view *failure) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" also fails here, so the substring below has both brackets to drop.
    if (input.back() != ']') return *failure = kInvalidIpv6, std::string();
    return parse_ipv6(input.substr(1, input.size() - 2), failure);
  }
  if (!special) {
    std::string out;
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c)))
        return *failure = kInvalidDomainCharacter, std::string();
      percent_encode_into(out, static_cast<unsigned char>(c), EncodeSet::C0Control);
    }
    return out;
  }
  std::string ascii = domain_to_ascii(percent_decode(input), failure);
  if (!failure->empty()) return std::string();
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii, failure);
  return ascii;
}

} // namespace

// The state machine of the basic URL parser, with the parts it builds; `finish` serializes
// them into a Url.
class UrlParser {
public:
  explicit UrlParser(std::string_view raw) {
    size_t begin = 0, end = raw.size();
    while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
    input_.reserve(end - begin);
    for (size_t i = begin; i < end; ++i)
      if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') input_.push_back(raw[i]);
  }

  // The failure reason, or nothing on success.
  std::optional<std::string_view> run();
  // Call it after `run` has returned nothing; it serializes whatever parts are there and cannot
  // report a failure.
  Url finish() const;

private:
  enum class State : uint8_t {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // Bytes come back as 0 to 255 and the end of input as -1, so a NUL byte in the input is not
  // mistaken for the end.
  int at(size_t i) const { return i < input_.size() ? static_cast<unsigned char>(input_[i]) : -1; }
  std::string_view remaining(size_t p) const {
    return p + 1 <= input_.size() ? std::string_view(input_).substr(p + 1) : std::string_view();
  }
  void shorten_path() {
    if (scheme_ == "file" && path_.size() == 1 && is_windows_drive_letter(path_[0], true)) return;
    if (!path_.empty()) path_.pop_back();
  }

  // The input after stripping; positions in `run` index this string and not the caller's.
  std::string input_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  // Segments are encoded and held without slashes. A single empty segment stands for the path "/".
  std::vector<std::string> path_;
  // Set in place of `path_` when a non-special scheme is not followed by '/', as in "mailto:x".
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Each turn handles one byte, or the end of input, in the current state. `buffer` collects the
// token being read and must be empty when a new one starts. Stepping `p` back makes the next state
// see the same character again.
std::optional<std::string_view> UrlParser::run() {
  // Percent-encoding turns one byte into three at most, so a quarter of the 32-bit range leaves
  // room for the offsets that `finish` stores.
  if (input_.size() > UINT32_MAX / 4) return kTooLong;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  for (size_t p = 0;; ++p) {
    const int c = at(p);
    // Still false while the scheme is being read, since `scheme_` is empty then; the Scheme state
    // therefore asks again after setting it.
    const bool special = is_special(scheme_);
    switch (state) {
    case State::SchemeStart:
      if (c != -1 && is_alpha(static_cast<char>(c))) {
        buffer.push_back(to_lower(static_cast<char>(c)));
        state = State::Scheme;
        break;
      }
      return kRelativeWithoutBase;
    case State::Scheme:
      if (c != -1 && (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) ||
                      c == '+' || c == '-' || c == '.')) {
        buffer.push_back(to_lower(static_cast<char>(c)));
        break;
      }
      if (c != ':') return kRelativeWithoutBase;
      scheme_ = std::move(buffer);
      // A moved-from string has unspecified contents, so it is cleared before the next token uses
      // it.
      buffer.clear();
      if (scheme_ == "file") {
        state = State::File;
      } else if (is_special(scheme_)) {
        state = State::SpecialAuthoritySlashes;
      } else if (at(p + 1) == '/') {
        state = State::PathOrAuthority;
        ++p;
      } else {
        opaque_path_.emplace();
        state = State::OpaquePath;
      }
      break;
    case State::SpecialAuthoritySlashes:
      state = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && at(p + 1) == '/') {
        ++p;
      } else {
        --p;
      }
      break;
    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state = State::Authority;
        --p;
      }
      break;
    case State::PathOrAuthority:
      if (c == '/') {
        state = State::Authority;
      } else {
        state = State::Path;
        --p;
      }
      break;
    case State::Authority:
      if (c == '@') {
        // An earlier '@' turned out to be part of the credentials, so it is put back in escaped
        // form: "a@b@h" gives the user name "a%40b" and the host "h".
        if (at_sign_seen) buffer.insert(0, "%40");
        at_sign_seen = true;
        for (char b : buffer) {
          // Only the first ':' separates name from password, and the flag lasts across several
          // '@'. Later colons are encoded: "u:p:q@" gives the password "p%3Aq".
          if (b == ':' && !password_token_seen) {
            password_token_seen = true;
            continue;
          }
          percent_encode_into(password_token_seen ? password_ : username_,
                              static_cast<unsigned char>(b), EncodeSet::Userinfo);
        }
        buffer.clear();
      } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
        if (at_sign_seen && buffer.empty()) return kEmptyHost;
        // What was collected since the last '@' is the host and port, so go back to its first byte
        // and read it again in the Host state. The buffer holds raw bytes here, so its size equals
        // the distance.
        p -= buffer.size() + 1;
        buffer.clear();
        state = State::Host;
      } else {
        buffer.push_back(static_cast<char>(c));
      }
      break;
    case State::Host:
      // Colons inside brackets belong to an IPv6 address and do not start a port.
      if (c == ':' && !inside_brackets) {
        if (buffer.empty()) return kEmptyHost;
        std::string_view failure;
        host_ = parse_host(buffer, special, &failure);
        if (!failure.empty()) return failure;
        buffer.clear();
        state = State::Port;
      } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
        --p;
        if (special && buffer.empty()) return kEmptyHost;
        std::string_view failure;
        host_ = parse_host(buffer, special, &failure);
        if (!failure.empty()) return failure;
        buffer.clear();
        state = State::PathStart;
      } else {
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
        buffer.push_back(static_cast<char>(c));
      }
      break;
    case State::Port:
      if (c != -1 && is_digit(static_cast<char>(c))) {
        buffer.push_back(static_cast<char>(c));
      } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
        if (!buffer.empty()) {
          uint32_t port = 0;
          for (char d : buffer) {
            port = port * 10 + static_cast<uint32_t>(d - '0');
            // Checking after each digit also keeps `port` from overflowing on long digit strings.
            if (port > 65535) return kInvalidPort;
          }
          if (default_port(scheme_) != port) port_ = static_cast<uint16_t>(port);
          buffer.clear();
        }
        state = State::PathStart;
        --p;
      } else {
        return kInvalidPort;
      }
      break;
    case State::File:
      // A file URL has a host from the start, if only an empty one; this is what makes `finish`
      // write "//" even for "file:/x".
      host_.emplace();
      if (c == '/' || c == '\\') {
        state = State::FileSlash;
      } else {
        state = State::Path;
        --p;
      }
      break;
    case State::FileSlash:
      if (c == '/' || c == '\\') {
        state = State::FileHost;
      } else {
        state = State::Path;
        --p;
      }
      break;
    case State::FileHost:
      if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
        --p;
        if (is_windows_drive_letter(buffer)) {
          // The drive letter stays in the buffer and becomes the first path segment.
          state = State::Path;
        } else if (buffer.empty()) {
          host_.emplace();
          state = State::PathStart;
        } else {
          std::string_view failure;
          host_ = parse_host(buffer, true, &failure);
          if (!failure.empty()) return failure;
          if (*host_ == "localhost") host_->clear();
          buffer.clear();
          state = State::PathStart;
        }
      } else {
        buffer.push_back(static_cast<char>(c));
      }
      break;
    case State::PathStart:
      if (special) {
        state = State::Path;
        if (c != '/' && c != '\\') --p;
      } else if (c == '?') {
        query_.emplace();
        state = State::Query;
      } else if (c == '#') {
        fragment_.emplace();
        state = State::Fragment;
      } else if (c != -1) {
        state = State::Path;
        if (c != '/') --p;
      }
      break;
    case State::Path:
      if (c == -1 || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
        const bool slash = c == '/' || (special && c == '\\');
        if (is_double_dot(buffer)) {
          shorten_path();
          // A dot segment at the end still leaves a trailing slash: "/a/.." becomes "/" and "/a/."
          // becomes "/a/".
          if (!slash) path_.emplace_back();
        } else if (is_single_dot(buffer)) {
          if (!slash) path_.emplace_back();
        } else {
          if (scheme_ == "file" && path_.empty() && is_windows_drive_letter(buffer))
            buffer[1] = ':';
          path_.push_back(std::move(buffer));
        }
        buffer.clear();
        if (c == '?') {
          query_.emplace();
          state = State::Query;
        } else if (c == '#') {
          fragment_.emplace();
          state = State::Fragment;
        }
      } else {
        percent_encode_into(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
      }
      break;
    case State::OpaquePath:
      if (c == '?') {
        query_.emplace();
        state = State::Query;
      } else if (c == '#') {
        fragment_.emplace();
        state = State::Fragment;
      } else if (c != -1) {
        percent_encode_into(*opaque_path_, static_cast<unsigned char>(c), EncodeSet::C0Control);
      }
      break;
    case State::Query:
      // The query is encoded when it ends; a special scheme also escapes the apostrophe.
      if (c == '#' || c == -1) {
        const EncodeSet set = special ? EncodeSet::SpecialQuery : EncodeSet::Query;
        for (char b : buffer) percent_encode_into(*query_, static_cast<unsigned char>(b), set);
        buffer.clear();
        if (c == '#') {
          fragment_.emplace();
          state = State::Fragment;
        }
      } else {
        buffer.push_back(static_cast<char>(c));
      }
      break;
    case State::Fragment:
      if (c != -1)
        percent_encode_into(*fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
      break;
    }
    // A state that wants the end of input handled again has stepped `p` back below the size, so
    // the loop goes on until some state accepts the end without doing so.
    if (c == -1 && p >= input_.size()) return std::nullopt;
  }
}

// Writes the parts in URL order and notes offsets on the way, so the accessors of Url can slice
// `text_` without parsing again.
Url UrlParser::finish() const {
  Url url;
  std::string &out = url.text_;
  out = scheme_;
  url.scheme_end_ = static_cast<uint32_t>(out.size());
  out += ':';
  if (host_) {
    url.has_authority_ = true;
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ':' + password_;
      out += '@';
    }
    // Taken after the credentials and before the port, so `host` returns neither.
    url.host_start_ = static_cast<uint32_t>(out.size());
    out += *host_;
    url.host_end_ = static_cast<uint32_t>(out.size());
    if (port_) out += fmt::format(":{}", *port_);
    url.port_ = port_;
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";
  }
  url.path_start_ = static_cast<uint32_t>(out.size());
  if (opaque_path_) {
    out += *opaque_path_;
  } else {
    for (const std::string &segment : path_) {
      out += '/';
      out += segment;
    }
  }
  if (query_) {
    // The offset points at the '?' itself, so `path` can end there and `query` skips one byte; the
    // fragment's '#' works the same way.
    url.query_start_ = static_cast<uint32_t>(out.size());
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    url.fragment_start_ = static_cast<uint32_t>(out.size());
    out += '#';
    out += *fragment_;
  }
  return url;
}

// The input is quoted as a JSON string in the message. The `replace` handler substitutes invalid
// UTF-8, where the default handler would throw while the error is being built.
Result<Url> Url::parse(std::string_view input) {
  UrlParser parser(input);
  if (std::optional<std::string_view> reason = parser.run())
    return Error(fmt::format(
        "{}: {}", *reason,
        nlohmann::json(input).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  return parser.finish();
}

// Runs the same state machine as `parse` but skips serialization and message formatting; nothing
// means that the input parses.
std::optional<std::string_view> Url::parse_failure(std::string_view input) {
  return UrlParser(input).run();
}

// Nothing means that the URL has no authority, while an empty view means an empty host. The view
// points into `text_` and is valid only as long as that string is unchanged.
std::optional<std::string_view> Url::host() const {
  if (!has_authority_) return std::nullopt;
  return std::string_view(text_).substr(host_start_, host_end_ - host_start_);
}

// Ends at the first part that follows, or at the end of the text. The query is tested first
// because it comes before the fragment.
std::string_view Url::path() const {
  size_t end = text_.size();
  if (query_start_) {
    end = *query_start_;
  } else if (fragment_start_) {
    end = *fragment_start_;
  }
  return std::string_view(text_).substr(path_start_, end - path_start_);
}

// "a:b?" has an empty query, which differs from having none.
std::optional<std::string_view> Url::query() const {
  if (!query_start_) return std::nullopt;
  const size_t end = fragment_start_ ? *fragment_start_ : text_.size();
  return std::string_view(text_).substr(*query_start_ + 1, end - *query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_start_) return std::nullopt;
  return std::string_view(text_).substr(*fragment_start_ + 1);
}

} // namespace torvane::lsp_types
