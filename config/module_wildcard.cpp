/*
 * Matches dotted module names against patterns in which a whole component may be `*` and a leading
 * `!` negates. `new_` compiles the pattern into pieces, and `matches` runs them over a name, by
 * direct comparison for the common shapes and by the memoised search of `match_from` for the rest.
 * `regex_text` spells the same rules as an expression from the original pattern, so a change to
 * the matching rules has to be made in both. `module_wildcards_select` applies an ordered list of
 * such patterns.
 */
#include "config/module_wildcard.h"

namespace torvane {

namespace {

// The component with every character that means something in expression syntax escaped.
std::string escaped(std::string_view text) {
  // Backslash is in the set itself, so one in the text comes out doubled.
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  for (const char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// `.` in the expression stands for any character but a line feed.
bool any_text(std::string_view text) { return text.find('\n') == std::string_view::npos; }

} // namespace

Result<ModuleWildcard> ModuleWildcard::new_(std::string_view pattern) {
  // Only one `!` is dropped, and only from the view being split; the object keeps the full
  // pattern.
  std::string_view body = pattern;
  if (!body.empty() && body.front() == '!') body.remove_prefix(1);
  auto pieces = std::make_shared<std::vector<Piece>>();
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t dot = body.find('.', start);
    const std::string_view component =
        body.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Only a component that is exactly `*` is a wildcard; in `foo*` the star is literal text. For
    // example, `a.b.*.c` becomes the literal `a.b`, an optional tail and the literal `.c`.
    if (component == "*") {
      pieces->push_back(
          Piece{first ? Piece::Kind::AnyText : Piece::Kind::OptionalDottedTail, std::string()});
    } else {
      // The separating dot belongs to the literal after it, so a tail before it can match nothing:
      // `a.*.c` accepts `a.c`.
      std::string text = first ? std::string() : std::string(".");
      text += component;
      // Adjacent literals fold into one, so matching compares runs of text at once.
      if (!pieces->empty() && pieces->back().kind == Piece::Kind::Literal) {
        pieces->back().text += text;
      } else {
        pieces->push_back(Piece{Piece::Kind::Literal, std::move(text)});
      }
    }
    first = false;
    // Checked after the component is stored, so an empty pattern still yields one empty literal
    // and `a.` keeps its final dot.
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return ModuleWildcard(std::string(pattern), std::move(pieces));
}

// Walks the components as `new_` does and leaves the `!` out: `!a.*.b` gives `^a(\..*)?\.b$`.
std::string ModuleWildcard::regex_text() const {
  std::string_view body = pattern_;
  if (!body.empty() && body.front() == '!') body.remove_prefix(1);
  std::string out = "^";
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t dot = body.find('.', start);
    const std::string_view component =
        body.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (component == "*") {
      out += first ? ".*" : "(\\..*)?";
    } else {
      if (!first) out += "\\.";
      out += escaped(component);
    }
    first = false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out + "$";
}

// Whether pieces[piece..] match all of `rest`. `memo` holds one byte per (piece, offset):
// 0 unknown, 1 no, 2 yes, so a pattern with many wildcards stays linear in practice.
bool ModuleWildcard::match_from(size_t piece, std::string_view rest, std::vector<uint8_t> &memo,
                                size_t name_size) const {
  const std::vector<Piece> &pieces = *pieces_;
  if (piece == pieces.size()) return rest.empty();
  // `rest` is always a suffix of the name, so its length gives the offset: with `.c` left of
  // `a.b.c`, 5 - 2 = 3.
  const size_t offset = name_size - rest.size();
  // Rows are one wider than the name because the offset equals `name_size` once the name is used
  // up. The reference survives the recursion because `memo` is not resized.
  uint8_t &known = memo[piece * (name_size + 1) + offset];
  if (known != 0) return known == 2;
  bool result = false;
  const Piece &p = pieces[piece];
  switch (p.kind) {
  case Piece::Kind::Literal:
    result = rest.starts_with(p.text) &&
             match_from(piece + 1, rest.substr(p.text.size()), memo, name_size);
    break;
  case Piece::Kind::AnyText:
    for (size_t take = 0; take <= rest.size() && !result; ++take) {
      // A longer take would contain the same line feed, so the search can stop.
      if (!any_text(rest.substr(0, take))) break;
      result = match_from(piece + 1, rest.substr(take), memo, name_size);
    }
    break;
  case Piece::Kind::OptionalDottedTail:
    // The empty tail is tried first; otherwise the tail has to begin at a dot.
    result = match_from(piece + 1, rest, memo, name_size);
    if (!result && rest.starts_with('.')) {
      for (size_t take = 1; take <= rest.size() && !result; ++take) {
        // `take` counts the dot, which is left out of the check. A take of 1 is the dot alone, so
        // `a.*` accepts `a.`.
        if (!any_text(rest.substr(1, take - 1))) break;
        result = match_from(piece + 1, rest.substr(take), memo, name_size);
      }
    }
    break;
  }
  // Failures are stored too, which keeps a dead end from being searched again.
  known = result ? 2 : 1;
  return result;
}

WildcardMatch ModuleWildcard::matches(std::string_view module_name) const {
  const std::vector<Piece> &pieces = *pieces_;
  bool hit = false;
  // The common shapes need no search: a plain name, and a name followed by one trailing "*".
  if (pieces.size() == 1 && pieces[0].kind == Piece::Kind::Literal) {
    hit = module_name == pieces[0].text;
  } else if (pieces.size() == 2 && pieces[0].kind == Piece::Kind::Literal &&
             pieces[1].kind == Piece::Kind::OptionalDottedTail) {
    const std::string &head = pieces[0].text;
    // The character after the head must be a dot: `foo.*` accepts `foo` and `foo.bar` but not
    // `foobar`. This has to agree with what `match_from` would answer.
    hit = module_name.starts_with(head) &&
          (module_name.size() == head.size() ||
           (module_name[head.size()] == '.' && any_text(module_name.substr(head.size()))));
  } else {
    // Zero means unknown. For `a.*.b` and `a.x.b` this is (3 + 1) * (5 + 1) = 24 bytes.
    std::vector<uint8_t> memo((pieces.size() + 1) * (module_name.size() + 1), 0);
    hit = match_from(0, module_name, memo, module_name.size());
  }
  // Negation changes the kind of a hit only; a negated pattern that misses is still `NoMatch`.
  if (!hit) return WildcardMatch::NoMatch;
  return negated() ? WildcardMatch::NegatedMatch : WildcardMatch::Match;
}

// The first pattern that hits decides, so order matters: with `!a.b` before `a.*`, `a.b` is
// refused and `a.c` selected, while the reverse order selects both. An empty list selects nothing.
bool module_wildcards_select(std::span<const ModuleWildcard> list, std::string_view module_name) {
  for (const ModuleWildcard &wildcard : list) {
    switch (wildcard.matches(module_name)) {
    case WildcardMatch::NoMatch:
      continue;
    case WildcardMatch::Match:
      return true;
    case WildcardMatch::NegatedMatch:
      return false;
    }
  }
  return false;
}

} // namespace torvane
