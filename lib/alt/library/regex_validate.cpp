// A one-pass scanner over a pattern's bytes that follows groups, character sets, escapes,
// verbose-mode comments and inline flags, enough to find the structural faults `re` reports.

#include "lib/alt/library/regex_validate.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace torvane::alt {

namespace {

constexpr std::string_view kUnterminatedSubpattern = "missing ), unterminated subpattern";
constexpr std::string_view kUnbalanced = "unbalanced parenthesis";
constexpr std::string_view kUnterminatedSet = "unterminated character set";
constexpr std::string_view kBadEscapeEnd = "bad escape (end of pattern)";
constexpr std::string_view kUnterminatedComment = "missing ), unterminated comment";
constexpr std::string_view kUnterminatedName = "missing >, unterminated name";
constexpr std::string_view kUnterminatedConditional = "missing ), unterminated conditional";

PatternCheck invalid(std::string_view message) {
  return PatternCheck{PatternCheck::Kind::Invalid, message};
}
PatternCheck undetermined() { return PatternCheck{PatternCheck::Kind::Undetermined, {}}; }

// Where the scanner stands with respect to a character set. A `]` right after the opening
// bracket (or after the one `^` that negates the set) is a member, not the end of the set.
enum class SetState { Outside, Open, AfterCaret, Inside };

class Scanner {
public:
  Scanner(std::string_view p, bool verbose) : p_(p), verbose_(verbose) {}

  PatternCheck run() {
    size_t n = p_.size();
    while (i_ < n) {
      if (set_ != SetState::Outside) {
        if (std::optional<PatternCheck> r = in_set()) return *r;
        continue;
      }
      if (std::optional<PatternCheck> r = outside()) return *r;
    }
    if (set_ != SetState::Outside) return invalid(kUnterminatedSet);
    if (!groups_.empty()) return invalid(kUnterminatedSubpattern);
    return PatternCheck{};
  }

private:
  std::optional<PatternCheck> in_set() {
    char b = p_[i_];
    if (escaped_) {
      escaped_ = false;
      set_ = SetState::Inside;
      ++i_;
      return std::nullopt;
    }
    if (b == '\\') {
      if (i_ + 1 >= p_.size()) return invalid(kBadEscapeEnd);
      escaped_ = true;
    } else if (b == '^' && set_ == SetState::Open) {
      set_ = SetState::AfterCaret;
    } else if (b == ']' && set_ == SetState::Inside) {
      set_ = SetState::Outside;
    } else {
      set_ = SetState::Inside;
    }
    ++i_;
    return std::nullopt;
  }

  std::optional<PatternCheck> outside() {
    size_t n = p_.size();
    char b = p_[i_];
    if (escaped_) {
      escaped_ = false;
      ++i_;
      return std::nullopt;
    }
    switch (b) {
    case '[':
      if (i_ + 1 >= n) return invalid(kUnterminatedSet);
      set_ = SetState::Open;
      ++i_;
      return std::nullopt;
    case '\\':
      if (i_ + 1 >= n) return invalid(kBadEscapeEnd);
      escaped_ = true;
      ++i_;
      return std::nullopt;
    case ')':
      if (groups_.empty()) return invalid(kUnbalanced);
      verbose_ = groups_.back();
      groups_.pop_back();
      ++i_;
      return std::nullopt;
    case '#':
      if (verbose_) {
        // A comment runs to the end of its line; `re` reads a backslash and the byte after it
        // as one unit there too, so an escaped line feed does not end the comment.
        size_t j = i_ + 1;
        while (j < n && p_[j] != '\n') j += p_[j] == '\\' ? 2 : 1;
        i_ = j < n ? j + 1 : n;
        return std::nullopt;
      }
      ++i_;
      return std::nullopt;
    case '(':
      if (i_ + 1 >= n || p_[i_ + 1] != '?') {
        groups_.push_back(verbose_);
        ++i_;
        return std::nullopt;
      }
      return extension();
    default:
      ++i_;
      return std::nullopt;
    }
  }

  // At "(?": the extension's kind is given by the byte after it.
  std::optional<PatternCheck> extension() {
    size_t n = p_.size();
    size_t c = i_ + 2;
    if (c >= n) return invalid(kUnterminatedSubpattern);
    auto open_after = [&](size_t pos) {
      groups_.push_back(verbose_);
      i_ = pos + 1;
      return std::nullopt;
    };
    char cb = p_[c];
    char next = c + 1 < n ? p_[c + 1] : '\0';
    bool has_next = c + 1 < n;
    if (cb == '!' || cb == ':' || cb == '=' || cb == '>') return open_after(c);
    if (cb == '#') {
      size_t close = p_.find(')', c + 1);
      if (close == std::string_view::npos) return invalid(kUnterminatedComment);
      i_ = close + 1;
      return std::nullopt;
    }
    if (cb == '(') {
      size_t close = p_.find(')', c + 1);
      if (close == std::string_view::npos) return invalid(kUnterminatedConditional);
      return open_after(close);
    }
    if (cb == 'P' && has_next && next == '<') {
      size_t close = p_.find('>', c + 2);
      if (close == std::string_view::npos) return invalid(kUnterminatedName);
      return open_after(close);
    }
    if (cb == 'P' && has_next && next == '=') return open_after(c + 1);
    if (cb == '<' && has_next && (next == '=' || next == '!')) return open_after(c + 1);
    return inline_flags(c);
  }

  // Inline flags such as "(?i)" or "(?x-s:...)", read from `j`.
  std::optional<PatternCheck> inline_flags(size_t j) {
    size_t n = p_.size();
    bool dash = false;
    bool any_flag = false;
    bool any_positive = false;
    bool verbose = verbose_;
    for (; j < n; ++j) {
      char f = p_[j];
      switch (f) {
      case 'a':
      case 'L':
      case 'u':
        if (dash) return undetermined();
        any_flag = any_positive = true;
        break;
      case 'i':
      case 'm':
      case 's':
      case 'x':
        any_flag = true;
        if (!dash) any_positive = true;
        if (f == 'x') verbose = !dash;
        break;
      case '-':
        if (dash) return undetermined();
        dash = true;
        break;
      case ':':
        if (!any_flag) return undetermined();
        groups_.push_back(verbose_);
        verbose_ = verbose;
        i_ = j + 1;
        return std::nullopt;
      case ')':
        if (!any_positive || dash) return undetermined();
        verbose_ = verbose;
        i_ = j + 1;
        return std::nullopt;
      default:
        return undetermined();
      }
    }
    return undetermined();
  }

  std::string_view p_;
  size_t i_ = 0;
  bool verbose_;
  bool escaped_ = false;
  SetState set_ = SetState::Outside;
  // One entry per open group: the verbose flag in effect where the group opened.
  std::vector<bool> groups_;
};

} // namespace

PatternCheck validate_pattern(std::string_view pattern, bool verbose) {
  if (pattern.empty()) return PatternCheck{};
  return Scanner(pattern, verbose).run();
}

} // namespace torvane::alt
