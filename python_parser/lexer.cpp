// The single-pass lexer (see internal/lexer.h for the mode stack and recovery).

#include "python_parser/internal/lexer.h"
#include "python_parser/internal/words.h"

#include "python_parser/lexer.h"
#include "python_parser/source_encoding.h"
#include "util/check.h"
#include "util/line_index.h"

#include <fmt/format.h>
#include <utf8proc.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace torvane::py {
namespace internal {

// What a byte can start in code, for the lexer's first-byte dispatch.
enum class ByteClass : uint8_t {
  Operator, // punctuation, and bytes that are no token (read as unknown)
  Space,    // ' ', '\t', '\f'
  LineBreak,
  Hash,
  Backslash,
  NameStart, // ASCII letters and '_'
  Digit,
  Dot,
  Quote,
  NonAscii,
};

namespace {

// Per byte: its ByteClass, and kNameByte when an identifier may continue with it (ASCII).
constexpr uint8_t kClassMask = 0x0F;
constexpr uint8_t kNameByte = 0x10;

constexpr std::array<uint8_t, 256> make_byte_table() {
  std::array<uint8_t, 256> t{};
  auto set = [&t](unsigned char c, ByteClass k) {
    t[c] = static_cast<uint8_t>((t[c] & ~kClassMask) | static_cast<uint8_t>(k));
  };
  for (int c = 0x80; c < 0x100; ++c) set(static_cast<unsigned char>(c), ByteClass::NonAscii);
  for (char c : {' ', '\t', '\f'}) set(c, ByteClass::Space);
  for (char c : {'\n', '\r'}) set(c, ByteClass::LineBreak);
  set('#', ByteClass::Hash);
  set('\\', ByteClass::Backslash);
  set('.', ByteClass::Dot);
  set('"', ByteClass::Quote);
  set('\'', ByteClass::Quote);
  for (char c = '0'; c <= '9'; ++c) {
    set(c, ByteClass::Digit);
    t[static_cast<unsigned char>(c)] |= kNameByte;
  }
  for (char c = 'a'; c <= 'z'; ++c) set(c, ByteClass::NameStart);
  for (char c = 'A'; c <= 'Z'; ++c) set(c, ByteClass::NameStart);
  set('_', ByteClass::NameStart);
  for (int c = 0; c < 0x80; ++c) {
    if ((t[c] & kClassMask) == static_cast<uint8_t>(ByteClass::NameStart)) t[c] |= kNameByte;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kByteTable = make_byte_table();

ByteClass byte_class(char c) {
  return static_cast<ByteClass>(kByteTable[static_cast<unsigned char>(c)] & kClassMask);
}
bool is_ascii_ident_start(char c) { return byte_class(c) == ByteClass::NameStart; }
bool is_ascii_ident_continue(char c) {
  return (kByteTable[static_cast<unsigned char>(c)] & kNameByte) != 0;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_newline_char(char c) { return c == '\n' || c == '\r'; }

// The high bit of each byte of the result is set where `word` holds no ASCII identifier byte
// (letter, digit or `_`); bytes of 0x80 and up count as none. Every step is exact per byte:
// on seven-bit values no sum below carries out of its byte.
[[gnu::always_inline]] inline uint64_t non_name_bytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  uint64_t x = word & kLowBits;
  // `| 0x20` maps exactly the upper-case letters onto the lower-case ones.
  uint64_t folded = x | (kOnes * 0x20);
  uint64_t letter = (folded + kOnes * (0x80 - 'a')) & ~(folded + kOnes * (0x80 - 'z' - 1));
  uint64_t digit = (x + kOnes * (0x80 - '0')) & ~(x + kOnes * (0x80 - '9' - 1));
  return (~(letter | digit | bytes_equal(x, '_')) | word) & kHighBits;
}

#if defined(__SSE2__)
// Bit i of the result is set where byte i of the sixteen at `p` is no ASCII identifier byte;
// bytes of 0x80 and up count as none. A name is rarely longer than fifteen bytes, so one
// step finds its end where the word-wide test above takes two for a third of them.
[[gnu::always_inline]] inline uint32_t non_name_bytes16(const char *p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  // `v - lo`, unsigned, is at most `span` exactly for the bytes in [lo, lo + span].
  const auto in_range = [](__m128i v, char lo, char span) {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
  };
  // `| 0x20` maps exactly the upper-case letters onto the lower-case ones.
  const __m128i letter = in_range(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z' - 'a');
  const __m128i digit = in_range(x, '0', '9' - '0');
  const __m128i name =
      _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
  return static_cast<uint32_t>(_mm_movemask_epi8(name)) ^ 0xFFFFu;
}
#endif

// The spaces that begin the `n` bytes at `p`.
TextSize leading_spaces(const char *p, TextSize n) {
  TextSize i = 0;
#if defined(__SSE2__)
  for (; n - i >= 16; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    const auto others =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')))) ^ 0xFFFFu;
    if (others != 0) return i + static_cast<TextSize>(std::countr_zero(others));
  }
#endif
  for (; n - i >= 8; i += 8) {
    const uint64_t others = bytes_equal(load_word(p + i), ' ') ^ kHighBits;
    if (others != 0) return i + first_marked(others);
  }
  while (i < n && p[i] == ' ') ++i;
  return i;
}

// The first position from `p` on whose byte in `s` is one of the four, or where fewer than
// eight bytes are left before `end` with none of them met (the caller reads those).
[[gnu::always_inline]] inline TextSize find_any_of4(const char *s, TextSize p, TextSize end, char a,
                                                    char b, char c, char d) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c),
                vd = _mm_set1_epi8(d);
  for (; end - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + p));
    const __m128i ab = _mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb));
    const __m128i cd = _mm_or_si128(_mm_cmpeq_epi8(x, vc), _mm_cmpeq_epi8(x, vd));
    const auto m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(ab, cd)));
    if (m != 0) return p + static_cast<TextSize>(std::countr_zero(m));
  }
#endif
  for (; end - p >= 8; p += 8) {
    const uint64_t w = load_word(s + p);
    const uint64_t m =
        bytes_equal(w, a) | bytes_equal(w, b) | bytes_equal(w, c) | bytes_equal(w, d);
    if (m != 0) return p + static_cast<TextSize>(std::countr_zero(m) / 8);
  }
  return p;
}

// The first position from `p` on (up to `end`) whose byte is `a` or `b`; `end` when none is.
TextSize find_either(std::string_view src, TextSize p, TextSize end, char a, char b) {
  static_assert(std::endian::native == std::endian::little, "the first match is the lowest byte");
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  for (; end - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src.data() + p));
    const auto m = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb))));
    if (m != 0) return p + static_cast<TextSize>(std::countr_zero(m));
  }
#endif
  while (end - p >= 8) {
    uint64_t w = load_word(src.data() + p);
    uint64_t m = bytes_equal(w, a) | bytes_equal(w, b);
    if (m != 0) return p + static_cast<TextSize>(std::countr_zero(m) / 8);
    p += 8;
  }
  while (p < end && src[p] != a && src[p] != b) ++p;
  return p;
}

// The end of a `\N{...}` escape whose backslash is at `p` of `src` (the text ends at `end`;
// `quote` closes the string): past its `}`, or where a quote or line break cuts it off. Its
// braces open no replacement field, in the literal part and in a format specification alike.
TextSize skip_named_escape(std::string_view src, TextSize p, TextSize end, char quote) {
  TextSize close = p + 3;
  while (close < end && src[close] != '}' && src[close] != quote && !is_newline_char(src[close]))
    ++close;
  return close < end && src[close] == '}' ? close + 1 : close;
}

// A `\N{` (not raw) at `p`.
bool at_named_escape(std::string_view src, TextSize p, TextSize end, bool raw) {
  return !raw && p + 2 < end && src[p] == '\\' && src[p + 1] == 'N' && src[p + 2] == '{';
}

// Code points whose NFKC form is not an identifier, excluded from both XID sets.
bool is_xid_excluded(uint32_t cp) {
  switch (cp) {
  case 0x037A:
  case 0x309B:
  case 0x309C:
  case 0xFDFA:
  case 0xFDFB:
  case 0x2E2F: // Lm but Pattern_Syntax
    return true;
  default:
    break;
  }
  if (cp >= 0xFC5E && cp <= 0xFC63) return true;
  if (cp >= 0xFE70 && cp <= 0xFE7E && cp % 2 == 0) return true;
  return false;
}

} // namespace

bool is_identifier_start(uint32_t cp) {
  if (cp < 0x80) return is_ascii_ident_start(static_cast<char>(cp));
  if (is_xid_excluded(cp) || cp == 0x0E33 || cp == 0x0EB3 || cp == 0xFF9E || cp == 0xFF9F) {
    return false;
  }
  switch (cp) {
  case 0x1885:
  case 0x1886:
  case 0x2118:
  case 0x212E:
    return true;
  default:
    break;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
  case UTF8PROC_CATEGORY_LU:
  case UTF8PROC_CATEGORY_LL:
  case UTF8PROC_CATEGORY_LT:
  case UTF8PROC_CATEGORY_LM:
  case UTF8PROC_CATEGORY_LO:
  case UTF8PROC_CATEGORY_NL:
    return true;
  default:
    return false;
  }
}

bool is_identifier_continue(uint32_t cp) {
  if (cp < 0x80) return is_ascii_ident_continue(static_cast<char>(cp));
  if (is_xid_excluded(cp)) return false;
  if (cp == 0x0E33 || cp == 0x0EB3 || cp == 0xFF9E || cp == 0xFF9F) return true;
  if (cp == 0x00B7 || cp == 0x0387 || (cp >= 0x1369 && cp <= 0x1371) || cp == 0x19DA) return true;
  if (is_identifier_start(cp)) return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
  case UTF8PROC_CATEGORY_MN:
  case UTF8PROC_CATEGORY_MC:
  case UTF8PROC_CATEGORY_ND:
  case UTF8PROC_CATEGORY_PC:
    return true;
  default:
    return false;
  }
}

uint32_t decode_utf8(std::string_view s, uint32_t pos, uint32_t &cp) {
  auto at = [&](uint32_t i) -> uint32_t {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
  };
  uint32_t b0 = at(pos);
  auto cont = [&](uint32_t i) { return (at(i) & 0xC0) == 0x80; };
  if (b0 < 0x80) {
    cp = b0;
    return pos < s.size() ? 1 : 0;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(pos + 1)) return 0;
    cp = ((b0 & 0x1F) << 6) | (at(pos + 1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(pos + 1) || !cont(pos + 2)) return 0;
    cp = ((b0 & 0x0F) << 12) | ((at(pos + 1) & 0x3F) << 6) | (at(pos + 2) & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(pos + 1) || !cont(pos + 2) || !cont(pos + 3)) return 0;
    cp = ((b0 & 0x07) << 18) | ((at(pos + 1) & 0x3F) << 12) | ((at(pos + 2) & 0x3F) << 6) |
         (at(pos + 3) & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

namespace {

// Keywords are at most eight bytes: a name of two to eight bytes, read little-endian into one
// word with zero bytes past its end, is a keyword exactly when the word equals that keyword's.
// A multiplicative hash of the word picks the only candidate, so a lookup is one load and one
// compare whatever the name.
constexpr uint64_t kKeywordHashMultiplier = 0xb57c8e05e3c9b0e1ULL;
constexpr int kKeywordHashBits = 6;

constexpr uint64_t keyword_word(std::string_view t) {
  uint64_t w = 0;
  for (size_t i = 0; i < t.size(); ++i) w |= uint64_t(static_cast<unsigned char>(t[i])) << (8 * i);
  return w;
}

constexpr uint32_t keyword_slot(uint64_t word) {
  return static_cast<uint32_t>((word * kKeywordHashMultiplier) >> (64 - kKeywordHashBits));
}

// Display texts by kind; a keyword's is its spelling in backquotes.
constexpr std::string_view kTokenDisplay[] = {
#define TORVANE_PY_TOKEN_DISPLAY(e, s) s,
    TORVANE_PY_TOKEN_KINDS(TORVANE_PY_TOKEN_DISPLAY)
#undef TORVANE_PY_TOKEN_DISPLAY
};

struct KeywordSlot {
  uint64_t word = 0; // 0: no keyword hashes here (no name reads as 0)
  TokenKind kind = TokenKind::Name;
};
using KeywordTable = std::array<KeywordSlot, size_t(1) << kKeywordHashBits>;

constexpr KeywordTable make_keyword_table() {
  KeywordTable table{};
  for (uint8_t k = static_cast<uint8_t>(TokenKind::And);
       k <= static_cast<uint8_t>(TokenKind::Yield); ++k) {
    auto kind = static_cast<TokenKind>(k);
    std::string_view shown = kTokenDisplay[k];
    // "`and`" -> "and"
    uint64_t word = keyword_word(shown.substr(1, shown.size() - 2));
    KeywordSlot &slot = table[keyword_slot(word)];
    // Two keywords in one slot: the multiplier must be chosen again.
    if (slot.word != 0) throw "keyword hash collision";
    slot = KeywordSlot{word, kind};
  }
  return table;
}
constexpr KeywordTable kKeywordTable = make_keyword_table();

// The hard keyword whose keyword_word is `word` (a name of two to eight bytes), or Name.
inline TokenKind keyword_of_word(uint64_t word) {
  const KeywordSlot &slot = kKeywordTable[keyword_slot(word)];
  return slot.word == word ? slot.kind : TokenKind::Name;
}

} // namespace

TokenKind keyword_kind(std::string_view t) {
  if (t.size() < 2 || t.size() > 8) return TokenKind::Name;
  return keyword_of_word(keyword_word(t));
}

namespace {

// Flags of a string prefix, or nullopt when `p` is not a valid prefix.
std::optional<TokenFlags> string_prefix_flags(std::string_view p) {
  if (p.empty() || p.size() > 2) return std::nullopt;
  TokenFlags f;
  for (char c : p) {
    StringFlags::Bit bit;
    switch (c) {
    case 'r':
      bit = StringFlags::PrefixRLower;
      break;
    case 'R':
      bit = StringFlags::PrefixRUpper;
      break;
    case 'u':
    case 'U':
      bit = StringFlags::PrefixU;
      break;
    case 'b':
    case 'B':
      bit = StringFlags::PrefixB;
      break;
    case 'f':
    case 'F':
      bit = StringFlags::PrefixF;
      break;
    case 't':
    case 'T':
      bit = StringFlags::PrefixT;
      break;
    default:
      return std::nullopt;
    }
    if (f.has(bit)) return std::nullopt;
    f.set(bit);
  }
  if (p.size() == 2) {
    // Two letters: one of them must be r, the other b, f or t.
    if (!f.is_raw() || f.has(StringFlags::PrefixU)) return std::nullopt;
    if (f.has(StringFlags::PrefixRLower) && f.has(StringFlags::PrefixRUpper)) return std::nullopt;
  }
  return f;
}

} // namespace

Lexer::Lexer(std::string_view source, Mode mode, TextRange range, bool expression_mode,
             uint32_t initial_nesting, std::vector<Token> &tokens)
    : src_(source), mode_(mode), pos_(range.start), end_(range.end),
      expression_mode_(expression_mode), tokens_(tokens), nesting_(initial_nesting),
      batch_limit_(expression_mode ? 1 : kBatchLimit),
      chunk_limit_(expression_mode ? 1 : kChunkTokens) {
  plain_batches_ = !expression_mode_ && mode_ != Mode::Ipython;
  TORVANE_CHECK(tokens_.empty(), "lexing into a token list that is not empty");
  // Code has a token about every six or seven bytes, stubs are denser: room for one every
  // four bytes spares most parses of a check a grow, which copies every token lexed so far
  // (one every five left more than half of Django's parses growing the list).
  tokens_.reserve(range.length() / 4 + 16);
  buf_ = tokens_.data();
  room_ = static_cast<uint32_t>(tokens_.capacity());
  indents_.push_back(Indentation{});
  spaces_stop_in_range_ = end_ > pos_ && byte_class(src_[end_ - 1]) != ByteClass::Space;
  if (pos_ == 0 && src_.size() >= 3 && static_cast<unsigned char>(src_[0]) == 0xEF &&
      static_cast<unsigned char>(src_[1]) == 0xBB && static_cast<unsigned char>(src_[2]) == 0xBF) {
    has_bom_ = true;
    pos_ = 3;
  }
  if (range.start == 0 && !expression_mode_) {
    if (std::optional<CodingDeclaration> declared = find_coding_declaration(src_)) {
      coding_name_ = declared->range;
    }
  }
  scan_invalid_utf8();
}

void Lexer::scan_invalid_utf8() {
  // One error for the first invalid sequence is enough: the loader refuses such files. Its
  // scan applies decode_utf8's rules and passes ASCII 64 bytes at a time.
  if (pos_ >= end_) return;
  const size_t valid = utf8_valid_prefix(src_.substr(pos_, end_ - pos_));
  if (valid == end_ - pos_) return;
  const auto at = static_cast<TextSize>(pos_ + valid);
  error("Invalid UTF-8 in source text", TextRange{at, at + 1});
}

void Lexer::grow_tokens() {
  // Geometrically, as push_back would; only the tokens lexed move.
  tokens_.reserve(std::max<size_t>(size_t(room_) * 2, size_t(count_) + kBatchLimit));
  buf_ = tokens_.data();
  room_ = static_cast<uint32_t>(tokens_.capacity());
}

void Lexer::error(std::string message, TextRange range) {
  errors_.push_back(ParseError{std::move(message), range});
}

void Lexer::fact(UnsupportedSyntaxKind kind, TextRange range) {
  facts_.push_back(UnsupportedSyntaxError{kind, range, PyVersion{}});
}

Lexer::ModeEntry *Lexer::innermost_string() {
  if (modes_.empty()) return nullptr;
  return &modes_[modes_.back().string_index];
}

bool Lexer::quote_closes_on_line(TextSize p, char quote) const {
  while (p < end_ && !is_newline_char(src_[p])) {
    if (src_[p] == '\\') {
      p += 2;
      continue;
    }
    if (src_[p] == quote) return true;
    ++p;
  }
  return false;
}

bool Lexer::in_field_code() const {
  return !modes_.empty() && modes_.back().is_field &&
         !(modes_.back().in_spec && nesting_ == modes_.back().nesting);
}

void Lexer::check_nested_quote(char quote, bool triple, TextRange range) {
  const ModeEntry *outer = innermost_string();
  if (outer == nullptr) return;
  // An enclosing string with the same quote, unless it is triple-quoted and this one is not.
  uint8_t clashes = quote_bit(quote, false) | (triple ? quote_bit(quote, true) : 0);
  if ((outer->quotes & clashes) != 0) fact(UnsupportedSyntaxKind::FStringNestedQuote, range);
}

uint32_t Lexer::lex_next() {
  if (count_ == room_) [[unlikely]]
    grow_tokens();
  return lex_one();
}

inline uint32_t Lexer::lex_one() {
  if (done_) return eof_index_;
  if (pending_dedents_ > 0) {
    --pending_dedents_;
    return push(TokenKind::Dedent, pos_, pos_);
  }
  return lex_in_mode();
}

inline uint32_t Lexer::lex_in_mode() {
  if (!modes_.empty()) {
    ModeEntry &top = modes_.back();
    if (!top.is_field) return lex_interpolated_literal(top);
    if (top.in_spec && nesting_ == top.nesting) return lex_format_spec(top);
  }
  return lex_code();
}

void Lexer::lex_batch() {
  chunk_start_ = count_;
  chunk_start_nesting_ = nesting_;
  batch_recorded_ = false;
  const uint32_t goal = count_ + chunk_limit_;
  do {
    if (room_ - count_ < kBatchLimit) [[unlikely]]
      grow_tokens();
    batch_start_ = count_;
    batch_start_nesting_ = nesting_;
    batch_end_ = BatchEnd::None;
    if (!modes_.empty()) [[unlikely]]
      return lex_recorded_batch(0);
    // Only a token that ends the line makes the lexer done (EndOfFile) or leaves dedents
    // pending (a Dedent), and the batch stops once an f-string or t-string opens, so past its
    // indentation a batch lexes plain code with none of those checks.
    if (plain_batches_ && !done_ && pending_dedents_ == 0) [[likely]] {
      // An indentation token ends the batch.
      if (!at_line_start_ || start_line() == UINT32_MAX) lex_plain_batch();
    } else {
      [[maybe_unused]] uint32_t index = lex_one();
      TORVANE_DCHECK(index == batch_start_, "one token per lex_next");
      const uint32_t limit = batch_start_ + batch_limit_;
      while (count_ < limit && batch_end_ == BatchEnd::None) lex_code();
    }
    // Fields move the nesting in ways a replay of brackets would not follow: the line's
    // nesting is recorded, and it ends the chunk.
    if (batch_end_ == BatchEnd::StringOpened) [[unlikely]]
      return lex_recorded_batch(count_ - batch_start_);
    // A logical line with a relex point ends the chunk, so a re-lex there never finds the
    // indentation of a later line read.
    if (relex_point_in_line_ && buf_[count_ - 1].kind == TokenKind::Newline) [[unlikely]] {
      relex_point_in_line_ = false;
      return;
    }
  } while (count_ < goal && !done_);
}

namespace {

// The nesting after token `kind` with modes empty, `depth` before it (as lex_operator moves
// it: a closer with no bracket open leaves it at zero).
uint32_t nesting_after(uint32_t depth, TokenKind kind) {
  switch (kind) {
  case TokenKind::Lpar:
  case TokenKind::Lsqb:
  case TokenKind::Lbrace:
    return depth + 1;
  case TokenKind::Rpar:
  case TokenKind::Rsqb:
  case TokenKind::Rbrace:
    return depth > 0 ? depth - 1 : 0;
  default:
    return depth;
  }
}

// A logical line break or indentation token: no bracket is open after one.
bool ends_logical_line(TokenKind kind) {
  return kind == TokenKind::Newline || kind == TokenKind::Indent || kind == TokenKind::Dedent;
}

// A line break, indentation token or EndOfFile: the last token of a batch.
bool ends_batch(TokenKind kind) {
  return kind >= TokenKind::Newline && kind <= TokenKind::EndOfFile;
}

} // namespace

void Lexer::lex_recorded_batch(uint32_t n) {
  batch_recorded_ = true;
  uint32_t depth = batch_start_nesting_;
  for (uint32_t i = 0; i < n; ++i) {
    depth = nesting_after(depth, buf_[batch_start_ + i].kind);
    batch_nesting_[i] = depth;
  }
  // Called after the plain loop, the last token opened a string and the batch goes on.
  if (n == 0) {
    lex_one();
    batch_nesting_[0] = nesting_;
    n = 1;
    if (ends_batch(buf_[count_ - 1].kind)) return;
  }
  for (; n < batch_limit_; ++n) {
    TORVANE_DCHECK(!done_ && pending_dedents_ == 0, "a batch went on past its end");
    [[maybe_unused]] uint32_t index = lex_in_mode();
    TORVANE_DCHECK(index == batch_start_ + n, "one token per lex_next");
    batch_nesting_[n] = nesting_;
    if (ends_batch(buf_[index].kind)) return;
  }
}

uint32_t Lexer::nesting_at(uint32_t count) const {
  if (count >= count_) return nesting_;
  TORVANE_CHECK(count > chunk_start_, "nesting asked for token {} before the last chunk ({})",
                count, chunk_start_);
  if (batch_recorded_ && count > batch_start_) return batch_nesting_[count - batch_start_ - 1];
  // The lines before a recorded one open no f-string or t-string, and no bracket is open
  // after a logical line break or an indentation token (but for those the end of the text
  // adds): the replay starts at the last one.
  uint32_t from = count;
  while (from > chunk_start_ &&
         !(ends_logical_line(buf_[from - 1].kind) && buf_[from - 1].range.end < end_)) {
    --from;
  }
  uint32_t depth = from > chunk_start_ ? 0 : chunk_start_nesting_;
  for (uint32_t i = from; i < count; ++i) depth = nesting_after(depth, buf_[i].kind);
  return depth;
}

uint32_t Lexer::start_line() {
  set_line_start(false);
  if (nesting_ != 0 || expression_mode_) return UINT32_MAX;
  const TextSize line_start = pos_;
  // Spaces sixteen (or eight) at a time: indentation is mostly spaces. A tab or a form feed
  // after them has the line counted again byte by byte.
  const TextSize p = line_start + leading_spaces(src_.data() + line_start, end_ - line_start);
  if (p < end_ && byte_class(src_[p]) == ByteClass::Space) [[unlikely]]
    return start_line_with_tabs(line_start);
  return indent_line(line_start, p, p - line_start, p - line_start);
}

uint32_t Lexer::start_line_with_tabs(TextSize line_start) {
  uint32_t col = 0, alt = 0;
  TextSize p = line_start;
  while (p < end_) {
    char c = src_[p];
    if (c == ' ') {
      ++col;
      ++alt;
    } else if (c == '\t') {
      col = (col / 8 + 1) * 8;
      ++alt;
    } else if (c == '\f') {
      col = alt = 0;
    } else {
      break;
    }
    ++p;
  }
  return indent_line(line_start, p, col, alt);
}

inline uint32_t Lexer::indent_line(TextSize line_start, TextSize p, uint32_t col, uint32_t alt) {
  pos_ = p;
  // Blank lines, comment-only lines and the end of the text do not change indentation.
  if (p >= end_ || src_[p] == '#' || is_newline_char(src_[p])) return UINT32_MAX;
  if (mode_ == Mode::Ipython && src_[p] == '\\' && p + 1 >= end_) return UINT32_MAX;
  // Most lines keep the indentation of the line before.
  const Indentation &top = indents_.back();
  if (col == top.column && alt == top.alt_column) return UINT32_MAX;
  return change_indentation(TextRange{line_start, p}, col, alt);
}

uint32_t Lexer::change_indentation(TextRange indentation, uint32_t col, uint32_t alt) {
  const Indentation &top = indents_.back();
  if (col == top.column) {
    if (alt != top.alt_column) {
      error("Inconsistent use of tabs and spaces in indentation", indentation);
    }
    return UINT32_MAX;
  }
  if (col > top.column) {
    if (alt <= top.alt_column) {
      error("Inconsistent use of tabs and spaces in indentation", indentation);
    }
    indents_.push_back(Indentation{col, alt, false});
    return push(TokenKind::Indent, indentation.start, indentation.end);
  }
  uint32_t dedents = 0;
  while (indents_.size() > 1 && indents_.back().column > col) {
    if (!indents_.back().silent) ++dedents;
    indents_.pop_back();
  }
  if (indents_.back().column != col) {
    error("Unindent does not match any outer indentation level", indentation);
    indents_.push_back(Indentation{col, alt, true});
  } else if (alt != indents_.back().alt_column) {
    error("Inconsistent use of tabs and spaces in indentation", indentation);
  }
  if (dedents == 0) return UINT32_MAX;
  pending_dedents_ = dedents - 1;
  return push(TokenKind::Dedent, indentation.end, indentation.end);
}

bool Lexer::skip_line_continuation() {
  if (pos_ + 1 >= end_ || !is_newline_char(src_[pos_ + 1])) return false;
  TextSize bs = pos_;
  pos_ += (src_[pos_ + 1] == '\r' && pos_ + 2 < end_ && src_[pos_ + 2] == '\n') ? 3 : 2;
  if (in_field_code()) fact(UnsupportedSyntaxKind::FStringBackslash, TextRange{bs, bs + 1});
  if (pos_ >= end_) error("Unexpected end of file after line continuation", TextRange{bs, bs + 1});
  return true;
}

template <bool kNotebook> inline uint32_t Lexer::lex_code_after_line_start() {
  // Past the spaces; the class of the byte after them is the one the dispatch needs.
  TextSize p = pos_;
  if (p >= end_) return lex_end_of_input();
  ByteClass cls = byte_class(src_[p]);
  if (cls == ByteClass::Space) {
    if (spaces_stop_in_range_) [[likely]] {
      do cls = byte_class(src_[++p]);
      while (cls == ByteClass::Space);
    } else {
      do {
        if (++p >= end_) {
          pos_ = p;
          return lex_end_of_input();
        }
        cls = byte_class(src_[p]);
      } while (cls == ByteClass::Space);
    }
  }
  pos_ = p;
  if constexpr (kNotebook) {
    if (cls != ByteClass::Hash && cls != ByteClass::LineBreak && cls != ByteClass::Backslash) {
      return lex_code_in_notebook(cls);
    }
  }
  // Names and operators, most tokens, before the jump table: two compares are cheaper than
  // its bounds test, load and indirect jump. The rest is lex_token's dispatch too.
  if (cls == ByteClass::NameStart) return lex_name_or_string();
  if (cls == ByteClass::Operator) return lex_operator();
  switch (cls) {
  case ByteClass::Hash:
    return lex_comment();
  case ByteClass::LineBreak:
    return lex_newline(p);
  case ByteClass::Backslash:
    return lex_backslash();
  case ByteClass::NameStart:
  case ByteClass::NonAscii:
    return lex_name_or_string();
  case ByteClass::Digit:
    return lex_number();
  case ByteClass::Dot:
    if (is_digit(peek(1))) return lex_number();
    return lex_operator();
  case ByteClass::Quote:
    if (!modes_.empty()) return lex_quote_in_field();
    return lex_string(pos_, TokenFlags{});
  case ByteClass::Operator:
  case ByteClass::Space:
    break;
  }
  return lex_operator();
}

uint32_t Lexer::lex_code() {
  if (slow_code_) [[unlikely]]
    return lex_code_slow();
  return lex_code_after_line_start<false>();
}

uint32_t Lexer::lex_code_slow() {
  if (at_line_start_) {
    uint32_t index = start_line();
    if (index != UINT32_MAX) return index;
  }
  if (mode_ == Mode::Ipython) return lex_code_after_line_start<true>();
  return lex_code_after_line_start<false>();
}

uint32_t Lexer::lex_backslash() {
  while (skip_line_continuation()) {
    while (pos_ < end_ && byte_class(src_[pos_]) == ByteClass::Space) ++pos_;
    if (pos_ >= end_ || src_[pos_] != '\\') return lex_code();
  }
  if (mode_ == Mode::Ipython) [[unlikely]]
    return lex_code_in_notebook(ByteClass::Backslash);
  return lex_operator();
}

uint32_t Lexer::lex_code_in_notebook(ByteClass cls) {
  if (nesting_ == 0 && unclosed_nesting_ == 0 && modes_.empty() && !expression_mode_) {
    bool line_start = !line_has_content_;
    if (ipy_escape_starts_here(line_start)) return lex_ipy_escape(pos_, line_start);
  }
  return lex_token(cls);
}

inline uint32_t Lexer::lex_token(ByteClass cls) {
  switch (cls) {
  case ByteClass::NameStart:
  case ByteClass::NonAscii:
    return lex_name_or_string();
  case ByteClass::Digit:
    return lex_number();
  case ByteClass::Dot:
    if (is_digit(peek(1))) return lex_number();
    return lex_operator();
  case ByteClass::Quote:
    if (!modes_.empty()) return lex_quote_in_field();
    return lex_string(pos_, TokenFlags{});
  case ByteClass::Operator:
  case ByteClass::Backslash:
  case ByteClass::Space:
  case ByteClass::LineBreak:
  case ByteClass::Hash:
    break;
  }
  return lex_operator();
}

uint32_t Lexer::lex_quote_in_field() {
  if (in_field_code()) {
    // `f"{x"`: a quote that cannot open a string closed on this line ends the f-string.
    char c = src_[pos_];
    ModeEntry *s = innermost_string();
    if (s != nullptr && !s->triple && c == s->quote && !quote_closes_on_line(pos_ + 1, c)) {
      error("f-string: expecting `}`", TextRange{pos_, pos_});
      while (!modes_.empty() && modes_.back().is_field) modes_.pop_back();
      nesting_ = modes_.back().nesting;
      return lex_next();
    }
  }
  return lex_string(pos_, TokenFlags{});
}

uint32_t Lexer::lex_end_of_input() {
  if (!modes_.empty()) {
    // An f-string or t-string is still open at the end of the text.
    ModeEntry *s = innermost_string();
    if (s != nullptr && !s->triple) {
      error("f-string: expecting `}`", TextRange{end_, end_});
    } else {
      error("Missing closing quote in string literal",
            TextRange{s != nullptr ? s->start : end_, end_});
    }
    return close_unterminated_interpolated(end_);
  }
  if (line_has_content_ && !expression_mode_) {
    line_has_content_ = false;
    last_significant_ = TokenKind::Newline;
    return push(TokenKind::Newline, end_, end_);
  }
  while (indents_.size() > 1) {
    bool silent = indents_.back().silent;
    indents_.pop_back();
    if (!silent) return push(TokenKind::Dedent, end_, end_);
  }
  done_ = true;
  eof_index_ = push(TokenKind::EndOfFile, end_, end_);
  return eof_index_;
}

uint32_t Lexer::lex_newline(TextSize start) {
  TextSize p = start;
  if (src_[p] == '\r' && p + 1 < end_ && src_[p + 1] == '\n') {
    p += 2;
  } else {
    p += 1;
  }
  pos_ = p;
  if (nesting_ > 0 || !modes_.empty()) return lex_newline_in_brackets(start, p);
  set_line_start(true);
  if (!line_has_content_) return push(TokenKind::NonLogicalNewline, start, p);
  line_has_content_ = false;
  last_significant_ = TokenKind::Newline;
  return push(TokenKind::Newline, start, p);
}

uint32_t Lexer::lex_newline_in_brackets(TextSize start, TextSize end) {
  if (!modes_.empty()) {
    ModeEntry *s = innermost_string();
    if (s != nullptr && !s->triple) {
      fact(UnsupportedSyntaxKind::FStringLineBreak, TextRange{start, end});
    }
  }
  uint32_t index = push(TokenKind::NonLogicalNewline, start, end);
  if (modes_.empty()) {
    relex_points_.push_back(RelexPoint{index, nesting_, unclosed_nesting_});
    relex_point_in_line_ = true;
  }
  return index;
}

uint32_t Lexer::lex_comment() {
  TextSize start = pos_;
  TextSize p = find_either(src_, pos_, end_, '\n', '\r');
  pos_ = p;
  if (in_field_code()) fact(UnsupportedSyntaxKind::FStringComment, TextRange{start, p});
  if (coding_name_.end > start && coding_name_.start >= start && coding_name_.end <= p) {
    check_coding_declaration();
  }
  return push(TokenKind::Comment, start, p);
}

void Lexer::check_coding_declaration() {
  std::string_view name = src_.substr(coding_name_.start, coding_name_.length());
  if (!is_known_encoding_name(name)) {
    error(fmt::format("Unknown encoding `{}` in the encoding declaration", name), coding_name_);
    return;
  }
  if (has_bom_ && !is_bom_encoding_name(name)) {
    error(fmt::format("Encoding problem: {} with BOM", name), coding_name_);
  }
}

inline uint32_t Lexer::end_name(TextSize start, TextSize p, uint64_t first) {
  if (p >= end_) [[unlikely]]
    return lex_name_or_string_slowly();
  const char *s = src_.data();
  const auto after = static_cast<unsigned char>(s[p]);
  if (after >= 0x80 || byte_class(static_cast<char>(after)) == ByteClass::Quote) [[unlikely]]
    return lex_name_or_string_slowly();
  const TextSize len = p - start;
  TokenKind kind = TokenKind::Name;
  // No keyword is one byte long: its word matches no slot.
  if (len <= 8) kind = keyword_of_word(first & (~uint64_t(0) >> (64 - 8 * len)));
  pos_ = p;
  return push(kind, start, p);
}

uint32_t Lexer::lex_name_or_string() {
  static_assert(std::endian::native == std::endian::little, "keyword words are little-endian");
  // Most names are ASCII letters, digits and '_', read sixteen (or eight) bytes at a time;
  // their first word is the keyword lookup's key. Names near the end of the text or of the
  // range, with other bytes, or a quote after them (a string prefix) take the general path.
  const TextSize start = pos_;
  const char *s = src_.data();
  const auto size = static_cast<TextSize>(src_.size());
#if defined(__SSE2__)
  constexpr TextSize kStep = 16;
#else
  constexpr TextSize kStep = 8;
#endif
  if (size - start < kStep || !is_ascii_ident_start(s[start])) [[unlikely]]
    return lex_name_or_string_slowly();
  const uint64_t first = load_word(s + start);
#if defined(__SSE2__)
  const uint32_t stop = non_name_bytes16(s + start);
  // Out of line, so this path makes no call and keeps its values in no saved registers.
  if (stop == 0) return lex_long_name(first, start + kStep);
  return end_name(start, start + static_cast<TextSize>(std::countr_zero(stop)), first);
#else
  const uint64_t stop = non_name_bytes(first);
  if (stop == 0) return lex_long_name(first, start + kStep);
  return end_name(start, start + first_marked(stop), first);
#endif
}

uint32_t Lexer::lex_long_name(uint64_t first, TextSize p) {
  const TextSize start = pos_;
  const char *s = src_.data();
  const auto size = static_cast<TextSize>(src_.size());
  while (true) {
    // Fewer than eight bytes left: the general path reads them.
    if (size - p < 8) return lex_name_or_string_slowly();
    const uint64_t stop = non_name_bytes(load_word(s + p));
    if (stop != 0) return end_name(start, p + first_marked(stop), first);
    p += 8;
  }
}

uint32_t Lexer::lex_name_or_string_slowly() {
  TextSize start = pos_;
  TextSize p = pos_;
  // ASCII letters, digits and '_' first.
  if (is_ascii_ident_start(src_[p])) {
    const char *s = src_.data();
    TextSize end = end_;
    ++p;
    while (p < end && is_ascii_ident_continue(s[p])) ++p;
  }
  if (p < end_ && static_cast<unsigned char>(src_[p]) >= 0x80) {
    bool first = p == start;
    while (p < end_) {
      char c = src_[p];
      if (static_cast<unsigned char>(c) < 0x80) {
        if (first ? is_ascii_ident_start(c) : is_ascii_ident_continue(c)) {
          ++p;
          first = false;
          continue;
        }
        break;
      }
      uint32_t cp;
      uint32_t n = decode_utf8(src_.substr(0, end_), p, cp);
      if (n == 0 || !(first ? is_identifier_start(cp) : is_identifier_continue(cp))) break;
      p += n;
      first = false;
    }
  }
  if (p == start) return lex_unknown();
  pos_ = p;
  TextSize len = p - start;
  if (p < end_ && byte_class(src_[p]) == ByteClass::Quote) {
    if (auto flags = string_prefix_flags(src_.substr(start, len))) return lex_string(start, *flags);
  }
  TokenKind kind = TokenKind::Name;
  if (len >= 2 && len <= 8) {
    uint64_t word;
    if (src_.size() - start >= 8) {
      word = load_word(src_.data() + start);
      if (len < 8) word &= (uint64_t(1) << (8 * len)) - 1;
    } else {
      word = keyword_word(src_.substr(start, len));
    }
    kind = keyword_of_word(word);
  }
  return push(kind, start, p);
}

uint32_t Lexer::lex_unknown() {
  TextSize start = pos_;
  uint32_t cp;
  uint32_t n = decode_utf8(src_.substr(0, end_), pos_, cp);
  if (n == 0) {
    pos_ += 1;
    // The invalid byte itself was reported by scan_invalid_utf8 (at least the first one).
    return push(TokenKind::Unknown, start, pos_);
  }
  pos_ += n;
  std::string shown = cp == 0 ? std::string("NUL") : std::string(src_.substr(start, n));
  if (cp < 0x20 && cp != 0) shown = fmt::format("U+{:04X}", cp);
  error(fmt::format("Got unexpected token {}", shown), TextRange{start, pos_});
  return push(TokenKind::Unknown, start, pos_);
}

uint32_t Lexer::lex_number() {
  TextSize start = pos_;
  TextSize p = pos_;
  auto at = [&](TextSize i) -> char { return i < end_ ? src_[i] : '\0'; };
  bool saw_underscore = false;
  bool bad = false;
  std::string_view bad_message;
  // Digits with single underscores between them; returns false when none were read.
  auto digits = [&](auto is_d) {
    if (!is_d(at(p))) return false;
    while (true) {
      while (is_d(at(p))) ++p;
      if (at(p) == '_') {
        saw_underscore = true;
        if (is_d(at(p + 1))) {
          ++p;
          continue;
        }
        // A trailing or doubled underscore.
        bad = true;
        ++p;
        while (at(p) == '_' || is_d(at(p))) ++p;
      }
      return true;
    }
  };
  auto dec = [](char c) { return c >= '0' && c <= '9'; };
  TokenKind kind = TokenKind::Int;
  if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X' || at(p + 1) == 'o' ||
                       at(p + 1) == 'O' || at(p + 1) == 'b' || at(p + 1) == 'B')) {
    char radix = static_cast<char>(std::tolower(at(p + 1)));
    p += 2;
    if (at(p) == '_') {
      saw_underscore = true;
      ++p;
    }
    bool ok;
    if (radix == 'x') {
      ok = digits([](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
      bad_message = "Invalid hexadecimal literal";
    } else if (radix == 'o') {
      ok = digits([](char c) { return c >= '0' && c <= '7'; });
      bad_message = "Invalid octal literal";
      if (is_digit(at(p))) ok = false;
    } else {
      ok = digits([](char c) { return c == '0' || c == '1'; });
      bad_message = "Invalid binary literal";
      if (is_digit(at(p))) ok = false;
    }
    if (!ok) bad = true;
  } else {
    bool int_part = digits(dec);
    bool leading_zero = int_part && src_[start] == '0';
    bool all_zero = true;
    for (TextSize i = start; i < p; ++i) {
      if (src_[i] != '0' && src_[i] != '_') all_zero = false;
    }
    if (at(p) == '.') {
      kind = TokenKind::Float;
      ++p;
      digits(dec);
    }
    if (at(p) == 'e' || at(p) == 'E') {
      TextSize save = p;
      ++p;
      if (at(p) == '+' || at(p) == '-') ++p;
      if (digits(dec)) {
        kind = TokenKind::Float;
      } else {
        p = save; // `1else`: the `e` starts a keyword
      }
    }
    if (at(p) == 'j' || at(p) == 'J') {
      kind = TokenKind::Complex;
      ++p;
    }
    if (kind == TokenKind::Int && leading_zero && !all_zero) {
      bad = true;
      bad_message = "Leading zeros in decimal integer literals are not permitted; use an 0o prefix "
                    "for octal integers";
    }
    if (bad_message.empty()) bad_message = "Invalid decimal literal";
  }
  // A number running straight into a name: only a few keywords may follow directly.
  if (!bad && p < end_ &&
      (is_ascii_ident_start(at(p)) || static_cast<unsigned char>(at(p)) >= 0x80)) {
    std::string_view rest = src_.substr(p, end_ - p);
    bool keyword = false;
    for (std::string_view kw : {"and", "else", "for", "if", "in", "is", "not", "or"}) {
      if (rest.substr(0, kw.size()) == kw) keyword = true;
    }
    if (!keyword) {
      bad = true;
      while (p < end_ && is_ascii_ident_continue(at(p))) ++p;
    }
  }
  pos_ = p;
  if (bad) error(std::string(bad_message), TextRange{start, p});
  if (saw_underscore) fact(UnsupportedSyntaxKind::UnderscoreInNumber, TextRange{start, p});
  return push(kind, start, p);
}

uint32_t Lexer::lex_string(TextSize start, TokenFlags flags) {
  char q = src_[pos_];
  bool triple = pos_ + 2 < end_ && src_[pos_ + 1] == q && src_[pos_ + 2] == q;
  if (q == '"') flags.set(StringFlags::DoubleQuotes);
  if (triple) flags.set(StringFlags::TripleQuoted);
  TextSize body = pos_ + (triple ? 3 : 1);

  if (in_field_code()) check_nested_quote(q, triple, TextRange{start, body});

  if (flags.is_fstring() || flags.is_tstring()) {
    bool t = flags.is_tstring();
    if (t)
      fact(UnsupportedSyntaxKind::TString, TextRange{start, body});
    else
      fact(UnsupportedSyntaxKind::FString, TextRange{start, body});
    ModeEntry m;
    m.is_field = false;
    m.is_tstring = t;
    m.triple = triple;
    m.raw = flags.is_raw();
    m.quote = q;
    m.nesting = nesting_;
    m.start = start;
    m.flags = flags;
    const ModeEntry *outer = innermost_string();
    m.quotes = static_cast<uint8_t>((outer != nullptr ? outer->quotes : 0) | quote_bit(q, triple));
    m.string_index = static_cast<uint32_t>(modes_.size());
    modes_.push_back(m);
    batch_end_ = BatchEnd::StringOpened;
    pos_ = body;
    return push(t ? TokenKind::TStringStart : TokenKind::FStringStart, start, body, flags);
  }

  TextSize p = body;
  bool has_backslash = false;
  while (true) {
    // Over the bytes that neither end the string nor escape: none of the quote, a backslash
    // or a line break.
    p = find_any_of4(src_.data(), p, end_, q, '\\', '\n', '\r');
    if (p >= end_) {
      flags.set(StringFlags::Unclosed);
      error("Missing closing quote in string literal", TextRange{start, end_});
      p = end_;
      break;
    }
    char c = src_[p];
    if (c == '\\') {
      has_backslash = true;
      ++p;
      if (p < end_) {
        p += (src_[p] == '\r' && p + 1 < end_ && src_[p + 1] == '\n') ? 2 : 1;
      }
      continue;
    }
    if (c == q) {
      if (!triple) {
        ++p;
        break;
      }
      if (p + 2 < end_ && src_[p + 1] == q && src_[p + 2] == q) {
        p += 3;
        break;
      }
      ++p;
      continue;
    }
    if (!triple && is_newline_char(c)) {
      flags.set(StringFlags::Unclosed);
      error("Missing closing quote in string literal", TextRange{start, p});
      break;
    }
    ++p;
  }
  pos_ = p;
  if (has_backslash && in_field_code()) {
    fact(UnsupportedSyntaxKind::FStringBackslash, TextRange{start, p});
  }
  return push(TokenKind::String, start, p, flags);
}

namespace {

// The operators a byte starts, besides the brackets, `:`, `-`, `.` and `<>` (which lex_operator
// reads itself): the byte alone, followed by `=`, doubled, and doubled then followed by `=`.
// Unknown where that form is no operator (and, alone, where the byte starts none).
struct OperatorForms {
  TokenKind alone = TokenKind::Unknown;
  TokenKind equal = TokenKind::Unknown;
  TokenKind doubled = TokenKind::Unknown;
  TokenKind doubled_equal = TokenKind::Unknown;
};

constexpr std::array<OperatorForms, 256> make_operator_forms() {
  using K = TokenKind;
  std::array<OperatorForms, 256> t{};
  auto set = [&t](char c, K alone, K equal = K::Unknown, K doubled = K::Unknown,
                  K doubled_equal = K::Unknown) {
    t[static_cast<unsigned char>(c)] = OperatorForms{alone, equal, doubled, doubled_equal};
  };
  set(',', K::Comma);
  set(';', K::Semi);
  set('~', K::Tilde);
  set('?', K::Question);
  set('+', K::Plus, K::PlusEqual);
  set('|', K::Vbar, K::VbarEqual);
  set('&', K::Amper, K::AmperEqual);
  set('%', K::Percent, K::PercentEqual);
  set('!', K::Exclamation, K::NotEqual);
  set('^', K::CircumFlex, K::CircumflexEqual);
  set('@', K::At, K::AtEqual);
  set('=', K::Equal, K::EqEqual);
  set('*', K::Star, K::StarEqual, K::DoubleStar, K::DoubleStarEqual);
  set('/', K::Slash, K::SlashEqual, K::DoubleSlash, K::DoubleSlashEqual);
  set('<', K::Less, K::LessEqual, K::LeftShift, K::LeftShiftEqual);
  set('>', K::Greater, K::GreaterEqual, K::RightShift, K::RightShiftEqual);
  return t;
}
constexpr std::array<OperatorForms, 256> kOperatorForms = make_operator_forms();

} // namespace

uint32_t Lexer::lex_operator() {
  const TextSize start = pos_;
  const char c = src_[start];
  // The bytes after the first, or NUL past the end.
  auto next = [&](uint32_t ahead) { return start + ahead < end_ ? src_[start + ahead] : '\0'; };
  TokenKind kind;
  uint32_t len = 1;
  switch (c) {
  case '(':
    ++nesting_;
    kind = TokenKind::Lpar;
    break;
  case '[':
    ++nesting_;
    kind = TokenKind::Lsqb;
    break;
  case '{':
    ++nesting_;
    kind = TokenKind::Lbrace;
    break;
  case ')':
  case ']':
  case '}':
    kind = c == ')' ? TokenKind::Rpar : c == ']' ? TokenKind::Rsqb : TokenKind::Rbrace;
    if (!modes_.empty() && modes_.back().is_field && nesting_ == modes_.back().nesting) {
      if (c == '}') {
        // Closes the replacement field.
        modes_.pop_back();
        --nesting_;
      }
      // A stray `)` or `]` at the top of a field leaves the field open.
    } else if (nesting_ > 0) {
      --nesting_;
    } else if (unclosed_nesting_ > 0) {
      --unclosed_nesting_;
    }
    break;
  case ':':
    kind = TokenKind::Colon;
    if (!modes_.empty() && modes_.back().is_field && nesting_ == modes_.back().nesting) {
      modes_.back().in_spec = true;
    } else if (next(1) == '=') {
      kind = TokenKind::ColonEqual;
      len = 2;
    }
    break;
  case '-':
    kind = TokenKind::Minus;
    if (char n1 = next(1); n1 == '=' || n1 == '>') {
      kind = n1 == '=' ? TokenKind::MinusEqual : TokenKind::Rarrow;
      len = 2;
    }
    break;
  case '.':
    kind = TokenKind::Dot;
    if (next(1) == '.' && next(2) == '.') {
      kind = TokenKind::Ellipsis;
      len = 3;
    }
    break;
  default: {
    const OperatorForms &forms = kOperatorForms[static_cast<unsigned char>(c)];
    if (forms.alone == TokenKind::Unknown) return lex_unknown();
    kind = forms.alone;
    const char n1 = next(1);
    if (n1 == '=' && forms.equal != TokenKind::Unknown) {
      kind = forms.equal;
      len = 2;
    } else if (n1 == c && forms.doubled != TokenKind::Unknown) {
      kind = forms.doubled;
      len = 2;
      if (forms.doubled_equal != TokenKind::Unknown && next(2) == '=') {
        kind = forms.doubled_equal;
        len = 3;
      }
    } else if (c == '<' && n1 == '>') {
      return lex_diamond();
    }
    break;
  }
  }
  pos_ = start + len;
  return push(kind, start, pos_);
}

uint32_t Lexer::lex_diamond() {
  const TextSize start = pos_;
  error("Got unexpected token <>", TextRange{start, start + 2});
  pos_ = start + 2;
  return push(TokenKind::NotEqual, start, pos_);
}

namespace {

// Bytes that may follow the first byte of an operator in a longer token, one bit each; and
// for `.`, digits (a number).
enum FollowBit : uint8_t {
  kFollowEqual = 1,
  kFollowGreater = 2,
  kFollowLess = 4,
  kFollowStar = 8,
  kFollowSlash = 16,
  kFollowDot = 32,
  kFollowDigit = 64,
};

constexpr uint8_t follow_bit(char c) {
  switch (c) {
  case '=':
    return kFollowEqual;
  case '>':
    return kFollowGreater;
  case '<':
    return kFollowLess;
  case '*':
    return kFollowStar;
  case '/':
    return kFollowSlash;
  case '.':
    return kFollowDot;
  default:
    return c >= '0' && c <= '9' ? kFollowDigit : 0;
  }
}

constexpr std::array<uint8_t, 256> make_follow_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x80; ++c) t[c] = follow_bit(static_cast<char>(c));
  return t;
}
constexpr std::array<uint8_t, 256> kFollow = make_follow_table();

// The token a byte is alone unless the byte after it has one of the `longer` bits (as
// lex_operator reads it in plain code): Unknown for bytes lex_operator does not read so.
struct ShortOperator {
  TokenKind kind = TokenKind::Unknown;
  uint8_t longer = 0;
  int8_t nesting = 0; // +1 opens a bracket, -1 closes one
};

constexpr std::array<ShortOperator, 256> make_short_operators() {
  using K = TokenKind;
  std::array<ShortOperator, 256> t{};
  for (int c = 0; c < 0x100; ++c) {
    const OperatorForms &f = kOperatorForms[c];
    if (f.alone == K::Unknown) continue;
    uint8_t longer = 0;
    if (f.equal != K::Unknown) longer |= kFollowEqual;
    if (f.doubled != K::Unknown) longer |= follow_bit(static_cast<char>(c));
    if (c == '<') longer |= kFollowGreater; // `<>`
    t[c] = ShortOperator{f.alone, longer, 0};
  }
  auto set = [&t](char c, K kind, uint8_t longer, int8_t nesting = 0) {
    t[static_cast<unsigned char>(c)] = ShortOperator{kind, longer, nesting};
  };
  set('(', K::Lpar, 0, 1);
  set('[', K::Lsqb, 0, 1);
  set('{', K::Lbrace, 0, 1);
  set(')', K::Rpar, 0, -1);
  set(']', K::Rsqb, 0, -1);
  set('}', K::Rbrace, 0, -1);
  set(':', K::Colon, kFollowEqual);
  set('-', K::Minus, kFollowEqual | kFollowGreater);
  set('.', K::Dot, kFollowDot | kFollowDigit);
  return t;
}
constexpr std::array<ShortOperator, 256> kShortOperators = make_short_operators();

#if defined(__SSE2__)
constexpr TextSize kNameStep = 16;
// Where the ASCII name bytes from `p` end within kNameStep bytes (kNameStep: they do not).
[[gnu::always_inline]] inline TextSize ascii_name_length(const char *p) {
  const uint32_t stop = non_name_bytes16(p);
  return stop != 0 ? static_cast<TextSize>(std::countr_zero(stop)) : kNameStep;
}
#else
constexpr TextSize kNameStep = 8;
[[gnu::always_inline]] inline TextSize ascii_name_length(const char *p) {
  const uint64_t stop = non_name_bytes(load_word(p));
  return stop != 0 ? first_marked(stop) : kNameStep;
}
#endif

} // namespace

void Lexer::lex_plain_batch() {
  // The common tokens of plain code are written here with the position and the count in
  // registers; the rest go through lex_code, which may end the batch. Modes are empty, no
  // dedent is pending and the line has begun, so names and operators read as they do here:
  // a name of ASCII name bytes ending before kNameStep bytes and before the end of the range,
  // followed by no quote (a string prefix) and no other byte (it may continue the name); an
  // operator of one byte that no byte after it extends.
  TORVANE_DCHECK(plain_batches_ && !done_ && pending_dedents_ == 0 && modes_.empty() &&
                     !at_line_start_,
                 "plain batch in another state");
  const char *const s = src_.data();
  const TextSize end = end_;
  const uint32_t limit = batch_start_ + batch_limit_;
  TextSize p = pos_;
  uint32_t count = count_;
  TokenKind last = last_significant_;
  // The members the lexing calls read and write, and those of the tokens written here.
  auto store = [&] {
    pos_ = p;
    if (count != count_) {
      count_ = count;
      line_has_content_ = true;
      last_significant_ = last;
    }
  };
  while (count < limit) {
    TextSize q = p;
    ByteClass cls = ByteClass::LineBreak; // past the end: lex_code's
    if (q < end) {
      cls = byte_class(s[q]);
      if (cls == ByteClass::Space && spaces_stop_in_range_) {
        do cls = byte_class(s[++q]);
        while (cls == ByteClass::Space);
      }
    }
    if (cls == ByteClass::NameStart) {
      if (end - q > kNameStep) {
        const TextSize len = ascii_name_length(s + q);
        const auto after = static_cast<unsigned char>(s[q + len]);
        if (len < kNameStep && after < 0x80 &&
            byte_class(static_cast<char>(after)) != ByteClass::Quote) {
          TokenKind kind = TokenKind::Name;
          // No keyword is one byte long: its word matches no slot.
          if (len <= 8) kind = keyword_of_word(load_word(s + q) & (~uint64_t(0) >> (64 - 8 * len)));
          append(kind, q, q + len);
          ++count;
          last = kind;
          p = q + len;
          continue;
        }
      }
    } else if (cls == ByteClass::Operator || cls == ByteClass::Dot) {
      const ShortOperator &op = kShortOperators[static_cast<unsigned char>(s[q])];
      if (op.kind != TokenKind::Unknown &&
          (op.longer == 0 || q + 1 >= end ||
           (kFollow[static_cast<unsigned char>(s[q + 1])] & op.longer) == 0)) {
        if (op.nesting > 0) {
          ++nesting_;
        } else if (op.nesting < 0) {
          if (nesting_ > 0) {
            --nesting_;
          } else if (unclosed_nesting_ > 0) {
            --unclosed_nesting_;
          }
        }
        append(op.kind, q, q + 1);
        ++count;
        last = op.kind;
        p = q + 1;
        continue;
      }
    }
    p = q;
    store();
    // A line break ends the batch.
    if (cls == ByteClass::LineBreak && q < end) {
      lex_newline(q);
      return;
    }
    lex_code();
    if (batch_end_ != BatchEnd::None) return;
    p = pos_;
    count = count_;
  }
  store();
}

// ---------------------------------------------------------------------------------------------
// Notebook escape commands

bool Lexer::line_ends_with_help() const {
  // `obj?` / `obj??`: the line's content (before any comment) ends with a question mark.
  TextSize p = pos_;
  TextSize last = pos_;
  bool any = false;
  char quote = 0;
  while (p < end_ && !is_newline_char(src_[p])) {
    char c = src_[p];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      break;
    }
    if (c != ' ' && c != '\t') {
      last = p;
      any = true;
    }
    ++p;
  }
  return any && last > pos_ && src_[last] == '?' && quote == 0;
}

bool Lexer::ipy_escape_starts_here(bool at_line_start) const {
  char c = src_[pos_];
  if (at_line_start) {
    switch (c) {
    case '%':
    case '!':
    case '?':
    case '/':
    case ',':
    case ';':
      return true;
    default:
      return line_ends_with_help();
    }
  }
  // The value of an assignment: `x = !ls`, `x = %time f()`.
  return last_significant_ == TokenKind::Equal && (c == '!' || c == '%') && peek(1) != '=';
}

uint32_t Lexer::lex_ipy_escape(TextSize start, bool /*at_line_start*/) {
  TextSize p = pos_;
  TextSize content_end = p;
  char quote = 0;
  while (p < end_) {
    char c = src_[p];
    if (c == '\\' && p + 1 < end_ && is_newline_char(src_[p + 1])) {
      p += (src_[p + 1] == '\r' && p + 2 < end_ && src_[p + 2] == '\n') ? 3 : 2;
      continue;
    }
    if (is_newline_char(c)) break;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#' && p > start && (src_[p - 1] == ' ' || src_[p - 1] == '\t')) {
      break;
    }
    if (c != ' ' && c != '\t') content_end = p + 1;
    ++p;
  }
  pos_ = content_end > start ? content_end : p;
  return push(TokenKind::IpyEscapeCommand, start, pos_);
}

// ---------------------------------------------------------------------------------------------
// f-strings and t-strings

uint32_t Lexer::close_unterminated_interpolated(TextSize at) {
  while (!modes_.empty() && modes_.back().is_field) modes_.pop_back();
  TORVANE_CHECK(!modes_.empty(), "closing an f-string that is not open");
  ModeEntry s = modes_.back();
  modes_.pop_back();
  nesting_ = s.nesting;
  TokenFlags flags = s.flags;
  flags.set(StringFlags::Unclosed);
  pos_ = at;
  return push(s.is_tstring ? TokenKind::TStringEnd : TokenKind::FStringEnd, at, at, flags);
}

uint32_t Lexer::lex_interpolated_literal(ModeEntry &entry) {
  TextSize start = pos_;
  TextSize p = pos_;
  char q = entry.quote;
  TokenKind middle = entry.is_tstring ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
  bool nested = modes_.size() > 1;
  auto emit_middle = [&]() {
    pos_ = p;
    return push(middle, start, p, entry.flags);
  };
  while (true) {
    if (p >= end_) {
      if (p > start) return emit_middle();
      error("Missing closing quote in string literal", TextRange{entry.start, end_});
      return close_unterminated_interpolated(end_);
    }
    char c = src_[p];
    if (c == q && (!entry.triple || (p + 2 < end_ && src_[p + 1] == q && src_[p + 2] == q))) {
      if (p > start) return emit_middle();
      TextSize len = entry.triple ? 3 : 1;
      TokenFlags flags = entry.flags;
      bool t = entry.is_tstring;
      modes_.pop_back();
      pos_ = p + len;
      return push(t ? TokenKind::TStringEnd : TokenKind::FStringEnd, p, p + len, flags);
    }
    if (c == '\\') {
      if (nested) fact(UnsupportedSyntaxKind::FStringBackslash, TextRange{p, p + 1});
      char n = p + 1 < end_ ? src_[p + 1] : '\0';
      if (n == '{' || n == '}') {
        ++p;
        continue;
      }
      if (at_named_escape(src_, p, end_, entry.raw)) {
        p = skip_named_escape(src_, p, end_, q);
        continue;
      }
      p += 1;
      if (p < end_) p += (src_[p] == '\r' && p + 1 < end_ && src_[p + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c == '{') {
      if (p + 1 < end_ && src_[p + 1] == '{') {
        p += 2;
        continue;
      }
      if (p > start) return emit_middle();
      ++nesting_;
      ModeEntry field;
      field.is_field = true;
      field.nesting = nesting_;
      field.string_index = static_cast<uint32_t>(modes_.size() - 1);
      modes_.push_back(field);
      pos_ = p + 1;
      return push(TokenKind::Lbrace, p, p + 1);
    }
    if (c == '}') {
      if (p + 1 < end_ && src_[p + 1] == '}') {
        p += 2;
        continue;
      }
      error("f-string: single `}` is not allowed", TextRange{p, p + 1});
      ++p;
      continue;
    }
    if (is_newline_char(c) && !entry.triple) {
      if (p > start) return emit_middle();
      error("Missing closing quote in string literal", TextRange{entry.start, p});
      return close_unterminated_interpolated(p);
    }
    ++p;
  }
}

uint32_t Lexer::lex_format_spec(ModeEntry &field) {
  TextSize start = pos_;
  TextSize p = pos_;
  ModeEntry *s = innermost_string();
  TORVANE_CHECK(s != nullptr, "format specification outside an f-string");
  TokenKind middle = s->is_tstring ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
  TokenFlags flags = s->flags;
  char q = s->quote;
  bool triple = s->triple;
  while (true) {
    if (p >= end_) {
      if (p > start) break;
      error("f-string: expecting `}`", TextRange{p, p});
      return close_unterminated_interpolated(p);
    }
    char c = src_[p];
    if (c == '{') {
      if (p > start) break;
      ++nesting_;
      ModeEntry inner;
      inner.is_field = true;
      inner.nesting = nesting_;
      inner.string_index = field.string_index;
      inner.spec_depth = static_cast<uint8_t>(std::min(field.spec_depth + 1, 3));
      // Fields nest three deep at most (`{x:{y:{z}}}`, from 3.12 on).
      if (inner.spec_depth >= 3 && !s->reported_deep_spec) {
        s->reported_deep_spec = true;
        error("f-string: expressions nested too deeply", TextRange{p, p + 1});
      }
      modes_.push_back(inner);
      pos_ = p + 1;
      return push(TokenKind::Lbrace, p, p + 1);
    }
    if (c == '}') {
      if (p > start) break;
      modes_.pop_back();
      --nesting_;
      pos_ = p + 1;
      return push(TokenKind::Rbrace, p, p + 1);
    }
    if (c == q && (!triple || (p + 2 < end_ && src_[p + 1] == q && src_[p + 2] == q))) {
      if (p > start) break;
      error("f-string: expecting `}`", TextRange{p, p});
      // Close the fields and let the literal mode read the closing quote.
      while (!modes_.empty() && modes_.back().is_field) modes_.pop_back();
      nesting_ = modes_.back().nesting;
      pos_ = p;
      return lex_next();
    }
    if (is_newline_char(c) && !triple) {
      if (p > start) break;
      error("f-string: expecting `}`", TextRange{p, p});
      return close_unterminated_interpolated(p);
    }
    if (at_named_escape(src_, p, end_, s->raw)) {
      p = skip_named_escape(src_, p, end_, q);
      continue;
    }
    if (c == '\\' && p + 1 < end_ && (src_[p + 1] == '{' || src_[p + 1] == '}')) {
      ++p;
      continue;
    }
    ++p;
  }
  pos_ = p;
  return push(middle, start, p, flags);
}

bool Lexer::relex_unclosed(uint32_t newline_index) {
  if (newline_index >= count_ || buf_[newline_index].kind != TokenKind::NonLogicalNewline) {
    return false;
  }
  auto it = std::lower_bound(relex_points_.begin(), relex_points_.end(), newline_index,
                             [](const RelexPoint &p, uint32_t index) { return p.index < index; });
  if (it == relex_points_.end() || it->index != newline_index) return false;
  unclosed_nesting_ = it->unclosed_nesting + it->nesting;
  // The line break ends its logical line now, and the earlier points are out of reach.
  relex_point_in_line_ = false;
  relex_points_.erase(it, relex_points_.end());
  TextSize at = buf_[newline_index].range.start;
  count_ = newline_index;
  tokens_.erase(tokens_.begin() + newline_index, tokens_.end());
  auto drop_after = [at](auto &list) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [at](const auto &e) { return e.range.start >= at; }),
               list.end());
  };
  drop_after(errors_);
  drop_after(facts_);
  pos_ = at;
  nesting_ = 0;
  modes_.clear();
  pending_dedents_ = 0;
  done_ = false;
  line_has_content_ = true;
  set_line_start(false);
  return true;
}

} // namespace internal

std::vector<Token> tokenize(std::string_view text, Mode mode) {
  std::vector<Token> tokens;
  internal::Lexer lexer(text, mode, TextRange{0, static_cast<TextSize>(text.size())}, false, 0,
                        tokens);
  while (!lexer.done()) lexer.lex_batch();
  lexer.finish();
  return tokens;
}

} // namespace torvane::py
