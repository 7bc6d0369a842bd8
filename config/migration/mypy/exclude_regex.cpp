/*
 * Converts the regular expression of a mypy exclude setting into glob patterns, with notes where a
 * glob only approximates it. Parser reads the text by recursive descent into a RegexNode tree, and
 * the node builders merge literals and factor shared prefixes on the way. RegexConverter walks
 * that tree with a stack of open Ir nodes and should leave a single Ir, which into_strings expands
 * into plain strings. Anchors travel inside those strings as marker characters until exclude_glob
 * turns each string into a rooted or floating glob. Bad syntax and expressions that yield no
 * pattern come back as an Error.
 */
#include "config/migration/mypy/exclude_regex.h"

#include "util/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace torvane::migration {

namespace {

using Node = RegexNode;
using NodePtr = std::unique_ptr<RegexNode>;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// Deepest group level parse_alternation accepts. The top level is depth 0, so 250 nested groups
// pass and one more is refused, which bounds the recursion through groups.
constexpr size_t kNestLimit = 250;

NodePtr make(Node::Kind kind) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  return n;
}

// Sorts the ranges and joins those that overlap or touch, so equal sets have equal lists. The + 1
// joins neighbours: {a,a} and {b,b} become {a,b}. negate and the comparison of class nodes rely on
// this form.
Ranges normalise(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (const auto &range : r) {
    if (!out.empty() && range.first <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, range.second);
    } else {
      out.push_back(range);
    }
  }
  return out;
}

// Collects the gaps between the ranges, which must be sorted and disjoint. For "/" (0x2F) the
// result is {0,0x2E} and {0x30,0x10FFFF}. If the last range reaches kMaxCodePoint, next passes it
// and no tail is added; an empty input gives the full range.
Ranges negate(const Ranges &r) {
  Ranges out;
  uint32_t next = 0;
  for (const auto &[lo, hi] : r) {
    if (lo > next) out.emplace_back(next, lo - 1);
    next = hi + 1;
  }
  if (next <= kMaxCodePoint) out.emplace_back(next, kMaxCodePoint);
  return out;
}

// The simple case variants of a code point (ASCII and the common two-byte letters).
std::vector<uint32_t> case_variants(uint32_t c) {
  std::vector<uint32_t> v{c};
  auto add = [&v](uint32_t x) { v.push_back(x); };
  if (c >= 'a' && c <= 'z') add(c - 32);
  if (c >= 'A' && c <= 'Z') add(c + 32);
  // Two ASCII letters also have a non-ASCII variant, the Kelvin sign for k and the long s for s.
  // glob_set drops these again when it writes a set.
  if (c == 'k' || c == 'K') add(0x212A);
  if (c == 's' || c == 'S') add(0x17F);
  // Upper-case Latin, Greek and Cyrillic letters lie 0x20 below their lower-case forms. The
  // excluded values inside these spans, such as the multiplication sign 0xD7, have no partner at
  // that distance.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    add(c + 0x20);
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    add(c - 0x20);
  return v;
}

// Compares the byte length with the length the UTF-8 lead byte announces, so a two-byte letter
// counts as one character while "ab" does not.
bool is_single_char_literal(const Node &n) {
  if (n.kind != Node::Kind::Literal || n.literal.empty()) return false;
  const auto lead = static_cast<unsigned char>(n.literal[0]);
  const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return n.literal.size() == len;
}

// Takes the payload bits of the lead byte, then six bits from each following byte: C3 A9 gives 3
// << 6 | 0x29 = 0xE9. The string must not be empty; a truncated sequence ends the loop early, and
// the bytes are not validated.
uint32_t decode_single(const std::string &s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  uint32_t cp = 0;
  size_t len = 0;
  if (b0 < 0xE0) {
    cp = b0 & 0x1F;
    len = 2;
  } else if (b0 < 0xF0) {
    cp = b0 & 0x0F;
    len = 3;
  } else {
    cp = b0 & 0x07;
    len = 4;
  }
  for (size_t i = 1; i < len && i < s.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  }
  return cp;
}

NodePtr make_class(Ranges ranges) {
  NodePtr n = make(Node::Kind::Class);
  n->ranges = normalise(std::move(ranges));
  return n;
}

// Declared ahead because make_alternation builds concatenations from the parts it factors out.
NodePtr make_concat(std::vector<NodePtr> parts);

// Flattens nested alternations, merges single characters and classes into one class, and
// factors out a leading run shared by every alternative that is a concatenation.
NodePtr make_alternation(std::vector<NodePtr> parts) {
  std::vector<NodePtr> flat;
  for (NodePtr &p : parts) {
    if (p->kind == Node::Kind::Alternation) {
      for (NodePtr &c : p->children) flat.push_back(std::move(c));
    } else {
      flat.push_back(std::move(p));
    }
  }
  // A pattern without "|" arrives as one alternative and is passed through, so an Alternation node
  // built here has at least two children.
  if (flat.size() == 1) return std::move(flat[0]);
  const bool all_chars = std::all_of(flat.begin(), flat.end(), [](const NodePtr &p) {
    return p->kind == Node::Kind::Class || is_single_char_literal(*p);
  });
  // Turns `a|b` into the class [ab], which later becomes one glob set instead of two separate
  // patterns. An empty alternative, as in `a|`, is not a character and prevents this.
  if (all_chars) {
    Ranges ranges;
    for (const NodePtr &p : flat) {
      if (p->kind == Node::Kind::Class) {
        ranges.insert(ranges.end(), p->ranges.begin(), p->ranges.end());
      } else {
        const uint32_t c = decode_single(p->literal);
        ranges.emplace_back(c, c);
      }
    }
    return make_class(std::move(ranges));
  }
  const bool all_concats = std::all_of(
      flat.begin(), flat.end(), [](const NodePtr &p) { return p->kind == Node::Kind::Concat; });
  if (all_concats) {
    size_t common = 0;
    // Counts the leading children that are equal in all alternatives, stopping as soon as one
    // alternative runs out. Whole nodes are compared, so part of a literal is never split off.
    while (true) {
      bool same = true;
      for (const NodePtr &p : flat) {
        if (p->children.size() <= common || !(*p->children[common] == *flat[0]->children[common])) {
          same = false;
          break;
        }
      }
      if (!same) break;
      ++common;
    }
    if (common > 0) {
      std::vector<NodePtr> prefix;
      // The prefix is taken from the first alternative. The loop below starts at common, so it
      // does not touch the pointers moved out here.
      for (size_t i = 0; i < common; ++i) prefix.push_back(std::move(flat[0]->children[i]));
      std::vector<NodePtr> rests;
      for (NodePtr &p : flat) {
        std::vector<NodePtr> rest;
        for (size_t i = common; i < p->children.size(); ++i)
          rest.push_back(std::move(p->children[i]));
        rests.push_back(make_concat(std::move(rest)));
      }
      // The remainders go through the same merging again: `^a|^b` becomes `^` followed by the
      // class [ab]. An alternative that consists of the prefix alone leaves an Empty node.
      prefix.push_back(make_alternation(std::move(rests)));
      return make_concat(std::move(prefix));
    }
  }
  NodePtr n = make(Node::Kind::Alternation);
  n->children = std::move(flat);
  return n;
}

// Flattens nested concatenations, merges adjacent literals and drops empty parts.
NodePtr make_concat(std::vector<NodePtr> parts) {
  std::vector<NodePtr> flat;
  auto add = [&flat](NodePtr p) {
    if (p->kind == Node::Kind::Empty) return;
    // Joins characters parsed one by one into a single text. This has to wait until the whole
    // sequence is read, because in `ab*` the repetition must wrap only the last character.
    if (p->kind == Node::Kind::Literal && !flat.empty() &&
        flat.back()->kind == Node::Kind::Literal) {
      flat.back()->literal += p->literal;
      return;
    }
    flat.push_back(std::move(p));
  };
  for (NodePtr &p : parts) {
    if (p->kind == Node::Kind::Concat) {
      for (NodePtr &c : p->children) add(std::move(c));
    } else {
      add(std::move(p));
    }
  }
  if (flat.empty()) return make(Node::Kind::Empty);
  // A single part is returned unwrapped, so a Concat node built here has at least two children.
  if (flat.size() == 1) return std::move(flat[0]);
  NodePtr n = make(Node::Kind::Concat);
  n->children = std::move(flat);
  return n;
}

// Inline flags that change how the pattern is read. They are passed by reference within one group
// and copied on entering another, which gives them their scope.
struct Flags {
  bool case_insensitive = false;
  bool verbose = false;
};

// Recursive descent parser over one pattern: alternation calls concatenation, which calls atoms,
// which may enter a group and start again. The methods share pos_ and leave it just after what
// they consumed.
class Parser {
public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<NodePtr> parse() {
    Flags flags;
    TORVANE_TRY(NodePtr n, parse_alternation(flags, 0));
    // parse_alternation stops at the end or at a ")". At the top level no group is open, so
    // leftover text means an unmatched ")".
    if (pos_ < text_.size()) return fail("unopened group");
    return n;
  }

private:
  Error fail(std::string_view what) const {
    return Error::format("regex parse error: {} at position {}", what, pos_);
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // Reads without a bounds check, so callers test at_end first.
  char peek() const { return text_[pos_]; }

  uint32_t next_code_point() {
    const auto b0 = static_cast<unsigned char>(text_[pos_]);
    size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    // Clips the length announced by the lead byte to the text that is left, so a truncated
    // sequence at the end neither reads nor moves past it.
    len = std::min(len, text_.size() - pos_);
    const uint32_t cp = decode_single(std::string(text_.substr(pos_, len)));
    pos_ += len;
    return cp;
  }

  // In verbose mode blanks and comments up to the end of the line mean nothing between parts.
  // parse_class does not call this, so a blank inside brackets remains a member.
  void skip_verbose(const Flags &flags) {
    if (!flags.verbose) return;
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '#') {
        while (!at_end() && peek() != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  NodePtr char_node(uint32_t cp, const Flags &flags) {
    if (flags.case_insensitive) {
      std::vector<uint32_t> variants = case_variants(cp);
      // A character with case variants becomes a class of them, so `(?i)a` gives [Aa]. One without
      // variants, such as a digit, stays a literal and can merge with its neighbours.
      if (variants.size() > 1) {
        Ranges r;
        for (uint32_t v : variants) r.emplace_back(v, v);
        return make_class(std::move(r));
      }
    }
    NodePtr n = make(Node::Kind::Literal);
    append_utf8(n->literal, cp);
    return n;
  }

  // Reads alternatives up to the end or a ")" that the caller consumes. The flags are shared
  // between alternatives, so in `a(?i)b|c` the c ignores case too.
  Result<NodePtr> parse_alternation(Flags &flags, size_t depth) {
    if (depth > kNestLimit) return fail("exceeds the nesting limit");
    std::vector<NodePtr> alternatives;
    while (true) {
      TORVANE_TRY(NodePtr concat, parse_concat(flags, depth));
      alternatives.push_back(std::move(concat));
      if (at_end() || peek() != '|') break;
      ++pos_;
    }
    return make_alternation(std::move(alternatives));
  }

  Result<NodePtr> parse_concat(Flags &flags, size_t depth) {
    std::vector<NodePtr> parts;
    while (true) {
      skip_verbose(flags);
      if (at_end() || peek() == '|' || peek() == ')') break;
      const char c = peek();
      // A "{" counts as an operator only when a count follows; otherwise it falls through to
      // parse_atom and is an ordinary character.
      if (c == '*' || c == '+' || c == '?' || (c == '{' && counted_ahead())) {
        if (parts.empty()) return fail("repetition operator missing expression");
        bool optional = false;
        TORVANE_RETURN_IF_ERROR(parse_repetition(flags, optional));
        NodePtr rep = make(Node::Kind::Repetition);
        // Marks the repetition that means "zero or one". visit_pre and visit_post read this mark
        // to expand it into two alternatives instead of a "*".
        if (optional) rep->literal = "?";
        rep->children.push_back(std::move(parts.back()));
        parts.back() = std::move(rep);
        continue;
      }
      TORVANE_TRY(NodePtr atom, parse_atom(flags, depth));
      // A group such as `(?i)` only changes the flags and comes back null, so it adds no part that
      // a following operator could repeat.
      if (atom) parts.push_back(std::move(atom));
    }
    return make_concat(std::move(parts));
  }

  // Looks past the "{" without moving pos_ and needs at least one digit followed by "}" or ",". So
  // `{2,` qualifies, while `{,3}` and `{name}` are read as text.
  bool counted_ahead() const {
    size_t p = pos_ + 1;
    size_t digits = 0;
    while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') ++p, ++digits;
    return digits > 0 && p < text_.size() && (text_[p] == '}' || text_[p] == ',');
  }

  // Reads the operator; `optional` is set for `?` and `{0,1}`.
  Status parse_repetition(const Flags &flags, bool &optional) {
    const char c = peek();
    optional = c == '?';
    if (c == '{') {
      ++pos_;
      auto number = [this]() -> std::optional<uint32_t> {
        uint64_t v = 0;
        size_t digits = 0;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
          v = v * 10 + static_cast<uint64_t>(peek() - '0');
          // The value is held in 64 bits, so exceeding 32 bits is noticed before the narrowing
          // cast below.
          if (v > 0xFFFFFFFFull) return std::nullopt;
          ++pos_, ++digits;
        }
        if (digits == 0) return std::nullopt;
        return static_cast<uint32_t>(v);
      };
      const std::optional<uint32_t> min = number();
      if (!min) return fail("invalid repetition count");
      std::optional<uint32_t> max = min;
      if (!at_end() && peek() == ',') {
        ++pos_;
        // `{2,}` has no upper limit and gets the largest value, `{2}` keeps max equal to min, and
        // `{2,5}` reads a second number.
        max = (!at_end() && peek() == '}') ? std::optional<uint32_t>(UINT32_MAX) : number();
        if (!max) return fail("invalid repetition count");
      }
      if (at_end() || peek() != '}') return fail("unclosed counted repetition");
      ++pos_;
      if (*max < *min) return fail("invalid repetition count range");
      optional = *min == 0 && *max == 1;
    } else {
      ++pos_;
    }
    skip_verbose(flags);
    // A lazy operator matches the same paths as a greedy one, so the mark is consumed and dropped.
    // Left in place, it would be read as another repetition.
    if (!at_end() && peek() == '?') ++pos_; // lazy
    return Ok{};
  }

  // A set of flags "i", "x", "s", "m", "U" with an optional "-"; returns whether a ":" follows.
  Result<bool> parse_flags(Flags &flags) {
    bool negate = false;
    while (!at_end()) {
      const char c = peek();
      if (c == ')' || c == ':') {
        ++pos_;
        return c == ':';
      }
      if (c == '-') {
        if (negate) return fail("repeated negation in flags");
        negate = true;
      } else if (c == 'i') {
        flags.case_insensitive = !negate;
      } else if (c == 'x') {
        flags.verbose = !negate;
      } else if (c == 's' || c == 'm' || c == 'U' || c == 'u' || c == 'R') {
        // No effect on the conversion.
      } else {
        return fail("unrecognized flag");
      }
      ++pos_;
    }
    return fail("unclosed group");
  }

  Result<NodePtr> parse_group(Flags &flags, size_t depth) {
    ++pos_; // '('
    bool capture = true;
    // Works on a copy, so flags set inside the group end with it.
    Flags inner = flags;
    if (!at_end() && peek() == '?') {
      ++pos_;
      if (at_end()) return fail("unclosed group");
      const char c = peek();
      // `(?<` also opens a named group, so the character after it decides whether this is a
      // look-behind.
      if (c == '=' || c == '!' ||
          (c == '<' && pos_ + 1 < text_.size() &&
           (text_[pos_ + 1] == '=' || text_[pos_ + 1] == '!'))) {
        return fail("look-around, including look-ahead and look-behind, is not supported");
      }
      if (c == 'P' || c == '<') {
        if (c == 'P') ++pos_;
        if (at_end() || peek() != '<') return fail("invalid capture group name");
        // Accepts both `(?P<name>` and `(?<name>`. The name itself is skipped, since the tree has
        // no use for it; only an empty or unclosed one is refused.
        const size_t close = text_.find('>', pos_);
        if (close == std::string_view::npos || close == pos_ + 1)
          return fail("invalid capture group name");
        pos_ = close + 1;
      } else {
        TORVANE_TRY(bool scoped, parse_flags(inner));
        if (!scoped) {
          // "(?i)": the flags hold for the rest of the enclosing group.
          flags = inner;
          return NodePtr();
        }
        capture = false;
      }
    }
    TORVANE_TRY(NodePtr body, parse_alternation(inner, depth + 1));
    if (at_end() || peek() != ')') return fail("unclosed group");
    ++pos_;
    // A non-capturing group vanishes into its surroundings, so `a(?:b)c` merges into the literal
    // "abc". A capturing one stays a node of its own, which keeps its neighbours apart.
    if (!capture) return body;
    NodePtr g = make(Node::Kind::Group);
    g->children.push_back(std::move(body));
    return g;
  }

  // Gives the ASCII ranges of a class escape. The Error result is a signal, not a message for the
  // user: callers test it and go on to escaped_char. The ranges are listed in ascending order
  // because negate needs them so.
  Result<Ranges> escape_class(char c) const {
    Ranges digit{{'0', '9'}};
    Ranges word{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    // Tab to carriage return covers the five control characters 9 to 13.
    Ranges space{{'\t', '\r'}, {' ', ' '}};
    switch (c) {
    case 'd':
      return digit;
    case 'D':
      return negate(digit);
    case 'w':
      return word;
    case 'W':
      return negate(word);
    case 's':
      return space;
    case 'S':
      return negate(space);
    default:
      return Error("not a class escape");
    }
  }

  // An escaped character (after the backslash), as a code point.
  Result<uint32_t> escaped_char(char c) {
    switch (c) {
    case 'n':
      return uint32_t{'\n'};
    case 't':
      return uint32_t{'\t'};
    case 'r':
      return uint32_t{'\r'};
    case 'f':
      return uint32_t{'\f'};
    case 'v':
      return uint32_t{'\v'};
    case 'a':
      return uint32_t{7};
    case '0':
      return uint32_t{0};
    case 'x': {
      uint32_t v = 0;
      size_t digits = 0;
      // Reads up to two digits, or any number inside braces. `\x41` gives 4 * 16 + 1 = 65, the
      // letter A.
      const bool braced = !at_end() && peek() == '{';
      if (braced) ++pos_;
      while (!at_end() && std::isxdigit(static_cast<unsigned char>(peek())) &&
             (braced || digits < 2)) {
        const char h = peek();
        v = v * 16 +
            static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(h))
                                      ? h - '0'
                                      : (std::tolower(static_cast<unsigned char>(h)) - 'a' + 10));
        ++pos_, ++digits;
      }
      if (braced) {
        if (at_end() || peek() != '}') return fail("invalid hexadecimal escape");
        ++pos_;
      }
      if (digits == 0 || v > kMaxCodePoint) return fail("invalid hexadecimal escape");
      return v;
    }
    default:
      // Escaped punctuation stands for itself. Remaining letters and digits are refused, which
      // includes backreferences such as `\1`.
      if (std::isalnum(static_cast<unsigned char>(c))) return fail("unrecognized escape sequence");
      return static_cast<uint32_t>(static_cast<unsigned char>(c));
    }
  }

  Result<NodePtr> parse_escape(const Flags &flags) {
    ++pos_; // '\'
    if (at_end()) return fail("incomplete escape sequence");
    const char c = peek();
    ++pos_;
    if (c == 'b' || c == 'B' || c == 'A' || c == 'z' || c == 'Z') {
      NodePtr look = make(Node::Kind::Look);
      // \A and \z become the same nodes as `^` and `$`. Word boundaries become "b", which
      // visit_pre ignores, so `\bfoo` converts like `foo`.
      look->literal = c == 'A' ? "^" : (c == 'z' || c == 'Z') ? "$" : "b";
      return look;
    }
    if (auto r = escape_class(c); r.ok()) return make_class(std::move(r).value());
    TORVANE_TRY(uint32_t cp, escaped_char(c));
    return char_node(cp, flags);
  }

  // Reads a bracketed class into one range list. Members, named classes and nested classes all add
  // to the same list, and a leading "^" is applied at the very end.
  Result<NodePtr> parse_class(const Flags &flags) {
    ++pos_; // '['
    bool negated = false;
    if (!at_end() && peek() == '^') {
      negated = true;
      ++pos_;
    }
    Ranges ranges;
    bool first = true;
    while (true) {
      if (at_end()) return fail("unclosed character class");
      const char c = peek();
      // A "]" directly after "[" or "[^" is a member, so `[]a]` holds "]" and "a".
      if (c == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      if (c == '[' && pos_ + 1 < text_.size() && text_[pos_ + 1] == ':') {
        const size_t close = text_.find(":]", pos_ + 2);
        if (close == std::string_view::npos) return fail("unclosed character class");
        // The name lies between "[:" and ":]", two characters after pos_. Afterwards pos_ moves
        // past the ":]", leaving the outer "]" to close the class.
        TORVANE_TRY(Ranges posix, posix_class(text_.substr(pos_ + 2, close - pos_ - 2)));
        ranges.insert(ranges.end(), posix.begin(), posix.end());
        pos_ = close + 2;
        continue;
      }
      if (c == '[') {
        TORVANE_TRY(NodePtr nested, parse_class(flags));
        ranges.insert(ranges.end(), nested->ranges.begin(), nested->ranges.end());
        continue;
      }
      TORVANE_TRY(std::optional<uint32_t> lo, class_item(ranges));
      if (!lo) continue;
      // A "-" just before the closing bracket is a plain member, as in `[a-]`.
      if (pos_ + 1 < text_.size() && peek() == '-' && text_[pos_ + 1] != ']') {
        ++pos_;
        TORVANE_TRY(std::optional<uint32_t> hi, class_item(ranges));
        // A class escape gives no single character, so `[a-\d]` is refused along with reversed
        // ranges such as `[z-a]`.
        if (!hi || *hi < *lo) return fail("invalid character class range");
        ranges.emplace_back(*lo, *hi);
      } else {
        ranges.emplace_back(*lo, *lo);
      }
    }
    // Case variants must be added before the negation. For `(?i)[^a]` the list becomes a and A,
    // and both are then excluded; folding the negated list would bring a back in.
    if (flags.case_insensitive) {
      Ranges folded = ranges;
      for (const auto &[lo, hi] : ranges) {
        // case_variants adds nothing above 0x44F, so stopping at 0x500 loses nothing and spares a
        // walk through a million code points for a wide range.
        for (uint32_t cp = lo; cp <= hi && cp <= 0x500; ++cp) {
          for (uint32_t v : case_variants(cp)) folded.emplace_back(v, v);
        }
      }
      ranges = std::move(folded);
    }
    ranges = normalise(std::move(ranges));
    return make_class(negated ? negate(ranges) : ranges);
  }

  // One class member: a character (returned) or a class escape (added to `ranges`).
  Result<std::optional<uint32_t>> class_item(Ranges &ranges) {
    if (peek() == '\\') {
      ++pos_;
      if (at_end()) return fail("incomplete escape sequence");
      const char c = peek();
      ++pos_;
      if (auto r = escape_class(c); r.ok()) {
        ranges.insert(ranges.end(), r->begin(), r->end());
        return std::optional<uint32_t>();
      }
      TORVANE_TRY(uint32_t cp, escaped_char(c));
      return std::optional<uint32_t>(cp);
    }
    return std::optional<uint32_t>(next_code_point());
  }

  Result<Ranges> posix_class(std::string_view name) const {
    if (name == "alpha") return Ranges{{'A', 'Z'}, {'a', 'z'}};
    if (name == "digit") return Ranges{{'0', '9'}};
    if (name == "alnum") return Ranges{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
    if (name == "lower") return Ranges{{'a', 'z'}};
    if (name == "upper") return Ranges{{'A', 'Z'}};
    if (name == "space") return Ranges{{'\t', '\r'}, {' ', ' '}};
    if (name == "word") return Ranges{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    if (name == "xdigit") return Ranges{{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
    if (name == "punct") return Ranges{{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}};
    return fail("invalid ASCII class name");
  }

  // One atom; null for a flag group that only changes the flags.
  Result<NodePtr> parse_atom(Flags &flags, size_t depth) {
    const char c = peek();
    switch (c) {
    case '(':
      return parse_group(flags, depth);
    case '[':
      return parse_class(flags);
    case '\\':
      return parse_escape(flags);
    case '.':
      ++pos_;
      // The full range is how `.` is recognised later by is_any_class. An escaped `\.` is a
      // literal instead.
      return make_class(Ranges{{0, kMaxCodePoint}});
    case '^':
    case '$': {
      ++pos_;
      NodePtr look = make(Node::Kind::Look);
      look->literal = std::string(1, c);
      return look;
    }
    default:
      return char_node(next_code_point(), flags);
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

} // namespace

// Compares whole trees by value, children in order. make_alternation uses this to find shared
// prefixes; classes compare reliably because their ranges are normalised.
bool operator==(const RegexNode &a, const RegexNode &b) {
  if (a.kind != b.kind || a.literal != b.literal || a.ranges != b.ranges ||
      a.children.size() != b.children.size())
    return false;
  for (size_t i = 0; i < a.children.size(); ++i) {
    if (!(*a.children[i] == *b.children[i])) return false;
  }
  return true;
}

Result<std::unique_ptr<RegexNode>> parse_regex(std::string_view pattern) {
  return Parser(pattern).parse();
}

// Expands the tree into all strings it stands for, moving its content out, so the Ir is spent
// afterwards. An alternation lists the strings of its parts in order.
std::vector<std::string> Ir::into_strings() && {
  switch (kind) {
  case Kind::Literal:
    return {std::move(text)};
  case Kind::Alternation: {
    std::vector<std::string> out;
    for (Ir &part : parts) {
      for (std::string &s : std::move(part).into_strings()) out.push_back(std::move(s));
    }
    return out;
  }
  case Kind::Concat: {
    if (parts.empty()) return {};
    std::vector<std::string> acc = std::move(parts[0]).into_strings();
    for (size_t i = 1; i < parts.size(); ++i) {
      std::vector<std::string> next = std::move(parts[i]).into_strings();
      std::vector<std::string> combined;
      // Pairs each string so far with each string of the next part: (foo, bar) followed by (x, yz)
      // gives foox, fooyz, barx, baryz. The counts multiply, and a part without strings leaves
      // none.
      for (const std::string &a : acc) {
        for (const std::string &b : next) combined.push_back(a + b);
      }
      acc = std::move(combined);
    }
    return acc;
  }
  }
  return {};
}

// An Alternation or Concat on top of the stack is still open and takes the new piece as its next
// part. With an empty stack the piece becomes the root.
void RegexConverter::push_ir(Ir ir) {
  if (!stack_.empty() && stack_.back().kind != Ir::Kind::Literal) {
    stack_.back().parts.push_back(std::move(ir));
  } else {
    stack_.push_back(std::move(ir));
  }
}

namespace {

// Markers of the anchors inside the expanded strings, taken out when the strings become globs.
constexpr char kStartAnchor = '\x01';
constexpr char kEndAnchor = '\x02';

// Recognises `.` by its single full range. A class written another way that also covers
// everything, such as `[\d\D]`, normalises to the same form.
bool is_any_class(const RegexNode &node) {
  return node.kind == RegexNode::Kind::Class && node.ranges.size() == 1 &&
         node.ranges[0] == std::pair<uint32_t, uint32_t>{0, kMaxCodePoint};
}

// A class as a glob set ("[0-9]", "[!/]"); none for one a set cannot write (non-ASCII, or
// holding a character special inside brackets).
std::optional<std::string> glob_set(const Ranges &ranges) {
  Ranges shown = ranges;
  bool negated = false;
  // A class reaching from 0 to the last code point was almost surely written as a negation, so the
  // excluded characters are shown instead: `[^/]` becomes "[!/]".
  if (!ranges.empty() && ranges.front().first == 0 && ranges.back().second == kMaxCodePoint) {
    shown = negate(ranges);
    negated = true;
  }
  // Paths hardly hold the other letters a case-insensitive class takes in (the Kelvin sign
  // beside `k`): a set of characters keeps its ASCII ones.
  if (!negated) std::erase_if(shown, [](const auto &r) { return r.first > 0x7e; });
  for (auto &r : shown) {
    if (!negated && r.second > 0x7e) r.second = 0x7e;
  }
  if (shown.empty()) return std::nullopt;
  std::string out = negated ? "[!" : "[";
  for (const auto &[lo, hi] : shown) {
    // Only the two ends of a range are written, so only they are tested. The lower bound also
    // turns away control characters, so `\s` has no set and becomes "?".
    for (uint32_t c : {lo, hi}) {
      if (c < 0x20 || c > 0x7e || c == ']' || c == '[' || c == '!' || c == '-' || c == '\\')
        return std::nullopt;
    }
    out += static_cast<char>(lo);
    if (hi != lo) {
      // Two neighbouring characters are written side by side: a to b gives "ab", while a to c
      // gives "a-c".
      if (hi != lo + 1) out += '-';
      out += static_cast<char>(hi);
    }
  }
  return out + "]";
}

} // namespace

void RegexConverter::visit_pre(const RegexNode &node) {
  // Set while inside a repetition already written as "*", whose content must add nothing more.
  if (skip_) return;
  switch (node.kind) {
  case RegexNode::Kind::Empty:
  case RegexNode::Kind::Group:
    return;
  case RegexNode::Kind::Look:
    // The anchor becomes a marker in the text, so it stays attached to the alternatives it belongs
    // to when they are expanded.
    if (node.literal == "^") push_ir(Ir{Ir::Kind::Literal, std::string(1, kStartAnchor), {}});
    if (node.literal == "$") push_ir(Ir{Ir::Kind::Literal, std::string(1, kEndAnchor), {}});
    return;
  case RegexNode::Kind::Literal:
    push_ir(Ir{Ir::Kind::Literal, node.literal, {}});
    return;
  case RegexNode::Kind::Class:
    // "." (every character) is taken as the literal dot it almost always means in a path.
    if (is_any_class(node)) {
      push_ir(Ir{Ir::Kind::Literal, ".", {}});
    } else if (std::optional<std::string> set = glob_set(node.ranges)) {
      push_ir(Ir{Ir::Kind::Literal, std::move(*set), {}});
    } else {
      push_ir(Ir{Ir::Kind::Literal, "?", {}});
      note("a character class that a glob set cannot write is taken as any one character");
    }
    return;
  case RegexNode::Kind::Repetition:
    // `x?` is the alternatives with and without `x`.
    if (node.literal == "?") {
      // Pushed directly to open a new level, which visit_post closes. The empty string goes in
      // first and the child follows, so `colou?r` gives "color" and "colour".
      stack_.push_back(Ir{Ir::Kind::Alternation, {}, {}});
      push_ir(Ir{Ir::Kind::Literal, "", {}});
      return;
    }
    // Remembers this node so that its children are passed over until visit_post reaches the same
    // node. `.*` and `[0-9]+` both become "*", the second with a note.
    skip_ = &node;
    push_ir(Ir{Ir::Kind::Literal, "*", {}});
    if (node.children.empty() || !is_any_class(*node.children.front()))
      note("a repetition of something other than `.` is taken as `*` (any run of characters)");
    return;
  case RegexNode::Kind::Concat:
    stack_.push_back(Ir{Ir::Kind::Concat, {}, {}});
    return;
  case RegexNode::Kind::Alternation:
    stack_.push_back(Ir{Ir::Kind::Alternation, {}, {}});
    return;
  }
}

// Closes the level visit_pre opened and hands the finished Ir to the one below. The conditions
// must match those of visit_pre, or the stack would go out of step.
void RegexConverter::visit_post(const RegexNode &node) {
  if (skip_ == &node) skip_ = nullptr;
  // Nodes inside a skipped repetition opened no level, so they must not close one.
  if (skip_) return;
  const bool optional = node.kind == RegexNode::Kind::Repetition && node.literal == "?";
  if (node.kind == RegexNode::Kind::Concat || node.kind == RegexNode::Kind::Alternation ||
      optional) {
    Ir done = std::move(stack_.back());
    stack_.pop_back();
    push_ir(std::move(done));
  }
}

void RegexConverter::note(std::string text) {
  // Adds each distinct text once, however often the expression needs the same approximation.
  if (std::find(notes_.begin(), notes_.end(), text) == notes_.end())
    notes_.push_back(std::move(text));
}

// Visits a node before and after its children, in order. This keeps the Ir parts in the order of
// the expression.
void RegexConverter::walk(const RegexNode &node) {
  visit_pre(node);
  for (const auto &child : node.children) walk(*child);
  visit_post(node);
}

// One expanded string as the glob of what mypy means by it. mypy searches the expression in
// each path relative to the configuration's directory (a directory's with a trailing "/"):
// without `^` it may match anywhere, inside a name too (`_pb2\.py$` excludes `foo_pb2.py`),
// so the glob starts with "**/*" ("**/" where the text starts at a "/"); with `^` it is rooted
// at that directory (`^build/` is the top-level build/ alone). Without `$` the match may go on:
// "*" follows, unless the text ends a directory ("/", whose glob takes what is below) or ends
// ".py".
std::string exclude_glob(std::string s) {
  const bool rooted = !s.empty() && s.front() == kStartAnchor;
  const bool ends = !s.empty() && s.back() == kEndAnchor;
  std::erase(s, kStartAnchor);
  std::erase(s, kEndAnchor);
  std::string_view body = s;
  std::string pattern;
  if (rooted) {
    // Paths are relative, so a "/" right after `^` is dropped.
    if (!body.empty() && body.front() == '/') body.remove_prefix(1);
    pattern = std::string(body);
  } else if (!body.empty() && body.front() == '/') {
    pattern = fmt::format("**{}", body);
  } else if (!body.empty() && body.front() == '*') {
    pattern = fmt::format("**/{}", body);
  } else {
    pattern = fmt::format("**/*{}", body);
  }
  const bool ends_dir = !pattern.empty() && pattern.back() == '/';
  const bool ends_py = pattern.ends_with(".py");
  if (!ends && !ends_dir && !ends_py && !pattern.ends_with("*")) pattern += '*';
  return pattern;
}

Result<ExcludePatterns> exclude_regex_to_patterns(std::string_view expression) {
  TORVANE_TRY(std::unique_ptr<RegexNode> tree, parse_regex(expression));
  RegexConverter converter;
  converter.walk(*tree);
  // A complete walk folds everything into one root. An empty expression pushes nothing, so it ends
  // here with a count of 0.
  if (converter.stack().size() != 1) {
    return Error::format("Expected to find exactly one element on the stack, but found {}",
                         converter.stack().size());
  }
  ExcludePatterns out;
  for (std::string &s : std::move(converter.stack()[0]).into_strings()) {
    const bool only_anchors = std::all_of(
        s.begin(), s.end(), [](char c) { return c == kStartAnchor || c == kEndAnchor; });
    if (only_anchors) continue;
    out.patterns.push_back(exclude_glob(std::move(s)));
  }
  if (out.patterns.empty()) return Error("No valid patterns found in exclude regex");
  out.notes = converter.notes();
  return out;
}

} // namespace torvane::migration
