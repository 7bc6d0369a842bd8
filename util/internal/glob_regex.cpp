/*
 * Translates a glob to RE2 syntax in one pass from left to right: each branch appends the
 * expression for the piece at i and moves i past it. Literal characters are decoded to code points
 * and escaped, so a multibyte character counts as one. The result is unanchored, and after a
 * failure it may hold a partial translation that must not be used.
 */
#include "util/internal/glob_regex.h"

#include "util/utf8.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

namespace torvane::glob_internal {

namespace {

// Decodes the UTF-8 character at text[i] and advances i (a stray byte stands for itself).
uint32_t next_char(std::string_view text, size_t &i) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text is taken one byte at a time, which keeps the reads
  // below in bounds. The caller ensures i < text.size().
  if (len == 1 || i + len > text.size()) {
    ++i;
    return b;
  }
  // The lead byte gives its low bits and each following byte six more: C3 A9 gives 3, then 3 * 64
  // + 0x29 = 0xE9.
  uint32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return cp;
}

std::string char_text(uint32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

// A character as a regular-expression atom or class member.
void push_literal(std::string &regex, uint32_t cp) {
  // Escaping all other ASCII keeps punctuation from acting as syntax, inside a class or outside:
  // "." becomes \x{2e}.
  if (cp < 0x80 && !((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                     (cp >= '0' && cp <= '9') || cp == '_' || cp == '/')) {
    regex += fmt::format("\\x{{{:x}}}", cp);
    return;
  }
  if (cp >= 0x80) {
    regex += fmt::format("\\x{{{:x}}}", cp);
    return;
  }
  regex.push_back(static_cast<char>(cp));
}

} // namespace

bool glob_to_regex(std::string_view glob, const GlobSyntax &syntax, std::string &regex,
                   std::string &error) {
  regex.clear();
  // The s flag lets "." match a newline too, as [^/] already does.
  const std::string any_run = syntax.literal_separator ? "[^/]*" : "(?s:.*)";
  const std::string any_one = syntax.literal_separator ? "[^/]" : "(?s:.)";
  size_t i = 0;
  const size_t n = glob.size();
  while (i < n) {
    char c = glob[i];
    if (c == '*') {
      size_t j = i;
      while (j < n && glob[j] == '*') ++j;
      size_t run = j - i;
      bool starts_component = i == 0 || glob[i - 1] == '/';
      bool ends_component = j == n || glob[j] == '/';
      if (run >= 2 && starts_component && ends_component && run == 2) {
        if (i == 0 && j == n) {
          regex += "(?s:.*)";
          i = j;
        } else if (i == 0) {
          // "**/x": x at any depth.
          regex += "(?s:(?:.*/)?)";
          i = j + 1;
        } else if (j == n) {
          // "x/**": everything below x (the "/" is already written).
          regex += "(?s:.*)";
          i = j;
        } else {
          // "x/**/y": zero or more components between.
          regex += "(?s:(?:.*/)?)";
          i = j + 1;
        }
        continue;
      }
      // Reached by "a**" or "***". When not strict, the whole run collapses into one wildcard,
      // which matches the same text.
      if (run >= 2 && syntax.strict_recursive) {
        error = "invalid use of **; must be one path component";
        return false;
      }
      regex += any_run;
      i = j;
      continue;
    }
    if (c == '?') {
      regex += any_one;
      ++i;
      continue;
    }
    if (c == '[') {
      size_t k = i + 1;
      bool negated = false;
      if (k < n && (glob[k] == '!' || (syntax.backslash_escape && glob[k] == '^'))) {
        negated = true;
        ++k;
      }
      std::vector<std::pair<uint32_t, uint32_t>> ranges;
      bool first = true;
      bool closed = false;
      while (k < n) {
        // A "]" in first place is a member, so "[]a]" matches "]" or "a", and "[]" alone is
        // unclosed.
        if (glob[k] == ']' && !first) {
          closed = true;
          ++k;
          break;
        }
        first = false;
        if (syntax.backslash_escape && glob[k] == '\\' && k + 1 < n) ++k;
        uint32_t lo = next_char(glob, k);
        uint32_t hi = lo;
        // A "-" just before the closing bracket is an ordinary member: "[a-]" holds "a" and "-".
        if (k + 1 < n && glob[k] == '-' && glob[k + 1] != ']') {
          ++k;
          if (syntax.backslash_escape && glob[k] == '\\' && k + 1 < n) ++k;
          hi = next_char(glob, k);
          if (hi < lo) {
            error = fmt::format("invalid range; '{}' > '{}'", char_text(lo), char_text(hi));
            return false;
          }
        }
        ranges.emplace_back(lo, hi);
      }
      if (!closed) {
        error = "unclosed character class; missing ']'";
        return false;
      }
      regex += negated ? "[^" : "[";
      // Without this, "[!a]" would match a "/" and cross into another component.
      if (negated && syntax.literal_separator) regex += "/";
      for (auto [lo, hi] : ranges) {
        push_literal(regex, lo);
        if (hi != lo) {
          // Only this "-" is written bare; one that is a member comes out escaped and cannot form
          // a range.
          regex += '-';
          push_literal(regex, hi);
        }
      }
      regex += ']';
      i = k;
      continue;
    }
    if (c == '\\' && syntax.backslash_escape) {
      if (i + 1 < n) {
        ++i;
        push_literal(regex, next_char(glob, i));
      } else {
        ++i; // a trailing backslash stands for nothing
      }
      continue;
    }
    // Also takes a backslash when it is not an escape character.
    push_literal(regex, next_char(glob, i));
  }
  return true;
}

} // namespace torvane::glob_internal
