// The single-pass lexer. It appends tokens to a list owned by the caller, one per call, and
// never copies source text: values (string contents, numbers, names) are decoded later by
// the parser from the token ranges.
//
// Modes of the lexer form a stack: plain code at the bottom; an f-string or t-string pushes
// a literal mode; `{` in a literal pushes a replacement field (code again), whose top-level
// `:` switches it to its format specification (literal again, where a nested `{` pushes
// another field). Brackets count into one nesting depth, fields included, so line breaks
// inside a field are non-logical like those inside brackets.
//
// Recovery: `relex_unclosed` turns a line break inside brackets back into a logical one
// (the parser decided the bracket was never closed). It only ever changes how line breaks
// and indentation are read, never how strings or comments are, so the comments of a parse
// always equal those of a standalone `tokenize`.

#pragma once

#include "python_parser/parse_error.h"
#include "python_parser/token.h"
#include "util/check.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace torvane::py::internal {

// What a byte can start in code (defined with the lexer's byte table).
enum class ByteClass : uint8_t;

class Lexer {
public:
  // Lexes [range.start, range.end) of `source`. In expression mode there is no indentation
  // processing and no Newline token before the end of the range.
  // `initial_nesting` 1 lexes as if inside parentheses (line breaks are not logical).
  Lexer(std::string_view source, Mode mode, TextRange range, bool expression_mode,
        uint32_t initial_nesting, std::vector<Token> &tokens);

  // Lexical errors and version-gated constructs met so far, in text order.
  std::vector<ParseError> &errors() { return errors_; }
  std::vector<UnsupportedSyntaxError> &version_facts() { return facts_; }

  // Lexes one more token and appends it; returns its index. After EndOfFile it keeps
  // returning the index of the EndOfFile token.
  uint32_t lex_next();

  // Lexes a run of whole lines: line by line (a line ends with its line break, indentation
  // token or EndOfFile, or after kBatchLimit tokens), until about kChunkTokens tokens are
  // lexed, the text ends or a line opened an f-string or t-string. One token only in
  // expression mode. Appends at least one token unless done().
  //
  // Handing the parser many lines at once saves a round trip per line. A chunk is as far as
  // the lexer may run ahead of what the parser asked for, so a re-lex (`relex_unclosed`)
  // drops at most a chunk. The parser re-lexes only line breaks of the logical line it is
  // in, so a logical line with a relex point ends its chunk: the lexer has then read no
  // later line's indentation, which a re-lex does not restore.
  void lex_batch();
  // nesting() as it was once the first `count` tokens were lexed: `count` is the number of
  // tokens lexed now, or one that ends a token of the last chunk.
  uint32_t nesting_at(uint32_t count) const;

  // The parser concluded that the brackets open at the line break `newline_index` (a
  // NonLogicalNewline) are unclosed: drop every token after it and lex again from that line
  // break with no open bracket, so it becomes a logical Newline. Returns false (and changes
  // nothing) when that line break lies inside an f-string or t-string.
  bool relex_unclosed(uint32_t newline_index);

  // Tokens lexed so far (the list may be longer until `finish`).
  uint32_t token_count() const { return count_; }
  Token &token(uint32_t i) {
    TORVANE_DCHECK(i < count_, "token {} of {}", i, count_);
    return buf_[i];
  }
  const Token &token(uint32_t i) const {
    TORVANE_DCHECK(i < count_, "token {} of {}", i, count_);
    return buf_[i];
  }
  // Call once lexing is over: the token list then holds exactly the tokens lexed.
  void finish() { TORVANE_DCHECK(tokens_.size() == count_, "the token list and count differ"); }

  uint32_t nesting() const { return nesting_; }
  bool done() const { return done_; }

private:
  struct Indentation {
    uint32_t column = 0;     // tabs to multiples of 8
    uint32_t alt_column = 0; // tabs count 1
    // Pushed to recover from an unindent that matched no level: popping it emits nothing.
    bool silent = false;
  };
  // One entry of the mode stack above plain code.
  struct ModeEntry {
    bool is_field = false; // replacement field (else an f-/t-string literal)
    bool in_spec = false;  // field: lexing its format specification
    bool is_tstring = false;
    bool triple = false;
    bool raw = false;
    char quote = '"';
    uint32_t nesting = 0; // string: nesting_ at its start; field: nesting_ inside it
    TextSize start = 0;   // string: offset of its first byte
    TokenFlags flags;     // string: its flags
    // The innermost string at or below this entry (its index in the mode stack), so lexing
    // deep inside nested fields never walks the stack.
    uint32_t string_index = 0;
    // string: the quotes it and the strings around it use (kQuote* bits).
    uint8_t quotes = 0;
    // field: how many format specifications of its string enclose it (counted up to 3).
    uint8_t spec_depth = 0;
    // string: a format specification nested too deeply was reported.
    bool reported_deep_spec = false;
  };
  static constexpr uint8_t kQuoteSingle = 1, kQuoteSingleTriple = 2, kQuoteDouble = 4,
                           kQuoteDoubleTriple = 8;
  static uint8_t quote_bit(char quote, bool triple) {
    if (quote == '"') return triple ? kQuoteDoubleTriple : kQuoteDouble;
    return triple ? kQuoteSingleTriple : kQuoteSingle;
  }

  // Each lexing call ends with one push, and a batch starts with room for all of its tokens,
  // so a push never grows the list: the compiler is told so, which drops the vector's growth
  // path, and the token readers make no call that needs a frame. (The vector inlines its
  // push_back of a const reference; the moving one is a call.)
  [[gnu::always_inline]] uint32_t push(TokenKind kind, TextSize start, TextSize end,
                                       TokenFlags flags = {}) {
    append(kind, start, end, flags);
    if (is_significant(kind)) {
      line_has_content_ = true;
      last_significant_ = kind;
    } else if (kind != TokenKind::Comment) {
      batch_end_ = BatchEnd::Over;
    }
    return count_++;
  }
  // Appends the token to the list, within the room made for it.
  [[gnu::always_inline]] void append(TokenKind kind, TextSize start, TextSize end,
                                     TokenFlags flags = {}) {
    TORVANE_DCHECK(tokens_.size() < room_, "a token pushed past the room made for it");
    if (tokens_.size() == tokens_.capacity()) __builtin_unreachable();
    const Token token{TextRange{start, end}, kind, flags};
    tokens_.push_back(token);
  }
  // Not trivia, and no line break, indentation or end of the text.
  static bool is_significant(TokenKind kind) {
    static_assert(
        TokenKind::Comment < TokenKind::Newline &&
        TokenKind::Newline < TokenKind::NonLogicalNewline &&
        TokenKind::NonLogicalNewline < TokenKind::Indent && TokenKind::Indent < TokenKind::Dedent &&
        TokenKind::Dedent < TokenKind::EndOfFile &&
        static_cast<int>(TokenKind::EndOfFile) - static_cast<int>(TokenKind::Comment) == 5);
    return kind < TokenKind::Comment || kind > TokenKind::EndOfFile;
  }
  // Makes room for at least kBatchLimit more tokens in the list's capacity.
  [[gnu::noinline]] void grow_tokens();
  void error(std::string message, TextRange range);
  void fact(UnsupportedSyntaxKind kind, TextRange range);

  char peek(uint32_t ahead = 0) const { return pos_ + ahead < end_ ? src_[pos_ + ahead] : '\0'; }
  bool at_end() const { return pos_ >= end_; }

  uint32_t lex_one();
  // lex_one once the lexer is neither done nor has dedents pending.
  uint32_t lex_in_mode();
  uint32_t lex_code();
  // lex_code at a line start or in a notebook.
  [[gnu::noinline]] uint32_t lex_code_slow();
  // lex_code after the line start: the spaces, then the token; `kNotebook` when escape
  // commands may start here.
  template <bool kNotebook> [[gnu::always_inline]] uint32_t lex_code_after_line_start();
  void set_line_start(bool at_start) {
    at_line_start_ = at_start;
    slow_code_ = at_start || mode_ == Mode::Ipython;
  }
  // The token starting at pos_, which is none of whitespace, line break, comment or
  // backslash; `cls` is the class of its first byte.
  uint32_t lex_token(ByteClass cls);
  // In a notebook, where an escape command may start here.
  [[gnu::noinline]] uint32_t lex_code_in_notebook(ByteClass cls);
  // At a backslash: line continuations and what follows them.
  [[gnu::noinline]] uint32_t lex_backslash();
  // At the start of a line: its indentation token, or UINT32_MAX when there is none.
  [[gnu::noinline]] uint32_t start_line();
  // start_line for a line whose indentation has a tab or a form feed.
  [[gnu::noinline]] uint32_t start_line_with_tabs(TextSize line_start);
  // The end of start_line, the indentation [line_start, p) counted: `col` with tabs to
  // multiples of 8, `alt` with tabs as 1.
  uint32_t indent_line(TextSize line_start, TextSize p, uint32_t col, uint32_t alt);
  // At a backslash: skips it and the line break after it (true), or does nothing (false).
  [[gnu::noinline]] bool skip_line_continuation();
  uint32_t lex_end_of_input();
  // A line whose indentation (its range, its columns with tabs to multiples of 8 and as 1)
  // differs from the enclosing block's: its Indent or first Dedent token, or UINT32_MAX.
  [[gnu::noinline]] uint32_t change_indentation(TextRange indentation, uint32_t col, uint32_t alt);
  uint32_t lex_newline(TextSize start);
  // A line break [start, end) inside brackets or an f-string or t-string: not logical.
  [[gnu::noinline]] uint32_t lex_newline_in_brackets(TextSize start, TextSize end);
  uint32_t lex_comment();
  uint32_t lex_name_or_string();
  // A name whose bytes before `from` are all ASCII name bytes, `first` its first eight.
  [[gnu::noinline]] uint32_t lex_long_name(uint64_t first, TextSize from);
  // The name from `start` to the byte `p` that ends its ASCII name bytes, `first` its first
  // eight bytes: its token, or the general path.
  uint32_t end_name(TextSize start, TextSize p, uint64_t first);
  // Names with non-ASCII bytes, cut by the end of the text or of the range, and string
  // prefixes.
  [[gnu::noinline]] uint32_t lex_name_or_string_slowly();
  uint32_t lex_number();
  uint32_t lex_string(TextSize start, TokenFlags flags);
  uint32_t lex_operator();
  // `<>`: read as `!=`, with an error.
  [[gnu::noinline]] uint32_t lex_diamond();
  uint32_t lex_unknown();
  uint32_t lex_ipy_escape(TextSize start, bool at_line_start);
  // A quote inside an f-string or t-string.
  [[gnu::noinline]] uint32_t lex_quote_in_field();
  bool ipy_escape_starts_here(bool at_line_start) const;
  bool line_ends_with_help() const;

  uint32_t lex_interpolated_literal(ModeEntry &entry);
  uint32_t lex_format_spec(ModeEntry &entry);
  uint32_t close_unterminated_interpolated(TextSize at);
  ModeEntry *innermost_string();
  bool in_field_code() const;
  bool quote_closes_on_line(TextSize p, char quote) const;
  void check_nested_quote(char quote, bool triple, TextRange range);

  // The encoding declaration, on reaching its comment: another encoding than UTF-8 after a
  // byte-order mark, or one Python has no codec for, is an error.
  void check_coding_declaration();
  void scan_invalid_utf8();

  std::string_view src_;
  Mode mode_;
  TextSize pos_;
  TextSize end_;
  bool expression_mode_;
  // The last byte of the range is no space, so a run of spaces that starts inside the range
  // ends inside it and the space skip needs no bounds test.
  bool spaces_stop_in_range_ = false;
  // The token list holds the `count_` tokens lexed; its capacity, `room_`, is reserved ahead
  // of the pushes, so no token is written but the lexed ones (filling it with default tokens
  // to overwrite cost as much again as the pushes, and lexing into a buffer of its own the
  // copy into the list). `buf_` is its data, for the readers.
  std::vector<Token> &tokens_;
  Token *buf_ = nullptr;
  uint32_t count_ = 0;
  uint32_t room_ = 0;
  std::vector<ParseError> errors_;
  std::vector<UnsupportedSyntaxError> facts_;

  uint32_t nesting_ = 0;
  std::vector<Indentation> indents_;
  uint32_t pending_dedents_ = 0;
  bool at_line_start_ = true;
  // At a line start or in a notebook: the one test plain code pays per token.
  bool slow_code_ = true;
  // A significant token was lexed since the last logical Newline.
  bool line_has_content_ = false;
  // The previous significant token kind (Newline at the start of the text).
  TokenKind last_significant_ = TokenKind::Newline;
  std::vector<ModeEntry> modes_;
  // NonLogicalNewline tokens lexed with no f-string or t-string open: the places where
  // `relex_unclosed` may restart, with the nesting counts at each.
  struct RelexPoint {
    uint32_t index;
    uint32_t nesting;
    uint32_t unclosed_nesting;
  };
  std::vector<RelexPoint> relex_points_;
  // The logical line being lexed has a relex point: its end ends the chunk.
  bool relex_point_in_line_ = false;
  // Brackets that `relex_unclosed` declared unclosed and that the standalone tokenizer, which
  // never re-lexes, would still count as open: closers beyond `nesting_` close these. Escape
  // commands start only where both counts are zero, so a notebook parse recognises them
  // exactly where `tokenize` does and both find the same comments.
  uint32_t unclosed_nesting_ = 0;
  bool has_bom_ = false;
  // The name of the text's encoding declaration, when a whole text is lexed and has one
  // (empty otherwise): its comment is checked as it is lexed.
  TextRange coding_name_;
  bool done_ = false;
  uint32_t eof_index_ = 0;

  static constexpr uint32_t kBatchLimit = 64;
  // The tokens a chunk reaches before it ends with its line: a re-lex repeats at most this
  // many (and up to a line more).
  static constexpr uint32_t kChunkTokens = 256;
  uint32_t batch_limit_;
  uint32_t chunk_limit_;
  // Batches lex plain code through lex_plain_batch: not in expression mode (one token per
  // batch) nor in a notebook (escape commands).
  bool plain_batches_ = false;
  // What ends the plain loop of `lex_batch`: a line break, indentation token or EndOfFile
  // (the batch ends with it), or an f-string or t-string opening (the batch goes on
  // recording the nesting).
  enum class BatchEnd : uint8_t { None, Over, StringOpened };
  BatchEnd batch_end_ = BatchEnd::None;
  // The last chunk's first token and nesting_ before it, and the same of its last line's
  // batch. Outside f-strings and t-strings only brackets move the nesting, so `nesting_at`
  // replays the chunk's tokens; a line where one is open (`batch_recorded_`, the chunk's
  // last) keeps nesting_ after each of its tokens.
  uint32_t chunk_start_ = 0;
  uint32_t chunk_start_nesting_ = 0;
  uint32_t batch_start_ = 0;
  uint32_t batch_start_nesting_ = 0;
  bool batch_recorded_ = false;
  uint32_t batch_nesting_[kBatchLimit];
  // The rest of a batch in plain code past the line's indentation, when plain_batches_:
  // names and one-byte operators are lexed in place, the other tokens by lex_code.
  void lex_plain_batch();
  // The rest of a batch whose first `n` tokens are lexed, recording the nesting after each.
  [[gnu::noinline]] void lex_recorded_batch(uint32_t n);
};

// XID_Start / XID_Continue of a code point (identifiers also start with `_`).
bool is_identifier_start(uint32_t cp);
bool is_identifier_continue(uint32_t cp);
// Decodes one UTF-8 code point at `pos`; returns its length (0 when invalid).
uint32_t decode_utf8(std::string_view s, uint32_t pos, uint32_t &cp);
// The keyword kind of a name (hard keywords only), or Name.
TokenKind keyword_kind(std::string_view text);

} // namespace torvane::py::internal
