// Generalized-ufunc signatures (see the header).

#include "lib/alt/shapes/shape_gufunc.h"

#include "lib/alt/shapes/shape_reduce.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/display.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace torvane::shapes {

namespace {

// Space and tab are the only blanks; a newline is refused by the character check in
// `parse_gufunc_signature`.
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For errors that don't describe a position in the text: `found` stays empty and `at_end` false.
// `SideParser::unexpected` fills those two.
GufuncSignatureError plain_error(GufuncSignatureError::Kind k, std::string text = {},
                                 size_t count = 0) {
  return GufuncSignatureError{k, std::move(text), {}, false, count};
}

std::string dim_text(const Int &d) { return display_string(d); }

} // namespace

// `text` has a different role for each kind: the bad character, the side's name, what was
// expected, the digits of a size, or a dimension's name.
std::string GufuncSignatureError::message() const {
  switch (kind) {
  case Kind::UnsupportedCharacter:
    return fmt::format("gufunc: unsupported character '{}' in signature", text);
  case Kind::ArrowCount:
    return fmt::format("gufunc: signature must contain exactly one '->', got {}", count);
  case Kind::MissingArgument:
    return fmt::format("gufunc: signature must contain at least one {} argument", text);
  case Kind::Unexpected:
    if (at_end) return fmt::format("gufunc: expected {}, got end of signature", text);
    return fmt::format("gufunc: expected {}, got '{}'", text, found);
  case Kind::InvalidFrozenSize:
    return fmt::format("gufunc: expected a valid positive frozen size, got '{}'", text);
  case Kind::InconsistentOptional:
    return fmt::format("gufunc: core dimension '{}' must use '?' consistently in every occurrence",
                       text);
  case Kind::OutputDimensionNotInInputs:
    return fmt::format("gufunc: output core dimension '{}' not found in inputs", text);
  }
  TORVANE_UNREACHABLE("bad gufunc error");
}

void SideParser::skip_blanks() {
  while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
}

// Reads the character at `pos_` without moving, so it must be called while the cursor still stands
// on the offending character.
GufuncSignatureError SideParser::unexpected(std::string_view expected) const {
  if (pos_ >= text_.size()) {
    return GufuncSignatureError{
        GufuncSignatureError::Kind::Unexpected, std::string(expected), {}, true, 0};
  }
  return GufuncSignatureError{GufuncSignatureError::Kind::Unexpected, std::string(expected),
                              std::string(1, text_[pos_]), false, 0};
}

// Reads one side of the arrow as a comma-separated list of parenthesized operands, moving `pos_`
// forward only. "(m,n),(n)" gives {{m, n}, {n}}. A side is returned only once the whole text is
// consumed, and it then holds at least one operand.
std::variant<ParsedSide, GufuncSignatureError> SideParser::parse() {
  static constexpr std::string_view kOpen = "'('";
  static constexpr std::string_view kDim = "a core dimension name, frozen size, or ')'";
  static constexpr std::string_view kCommaOrClose = "',' or ')'";
  static constexpr std::string_view kCommaOrEnd = "',' or end of signature";
  ParsedSide side;
  skip_blanks();
  // A blank side has no argument at all. That differs from "()", which is one argument with no
  // core dimensions.
  if (pos_ >= text_.size()) {
    return plain_error(GufuncSignatureError::Kind::MissingArgument, std::string(side_name_));
  }
  while (true) {
    // Also reached after a comma between operands, so "(n)," fails here with '(' expected at the
    // end of the signature.
    if (pos_ >= text_.size() || text_[pos_] != '(') return unexpected(kOpen);
    ++pos_;
    skip_blanks();
    std::vector<ParsedDimension> operand;
    // Empty parentheses are handled apart because the loop below demands a dimension on every
    // pass. For the same reason "(n,)" is an error at the ')'.
    if (pos_ < text_.size() && text_[pos_] == ')') {
      ++pos_;
    } else {
      while (true) {
        ParsedDimension d;
        const size_t start = pos_;
        // Digits may continue a name but not start one. "n2" is a single name, while "2n" reads
        // the size 2 and then fails at 'n', where ',' or ')' is expected.
        if (pos_ < text_.size() && (text_[pos_] == '_' || is_letter(text_[pos_]))) {
          while (pos_ < text_.size() &&
                 (text_[pos_] == '_' || is_letter(text_[pos_]) || is_digit(text_[pos_]))) {
            ++pos_;
          }
          d.name = std::string(text_.substr(start, pos_ - start));
        } else if (pos_ < text_.size() && is_digit(text_[pos_])) {
          while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
          std::string_view digits = text_.substr(start, pos_ - start);
          int64_t v = 0;
          auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
          // `from_chars` reports overflow through `ec`. The range check also refuses 0 and
          // INT64_MAX itself, so an accepted size lies between 1 and INT64_MAX - 1. Leading zeros
          // pass: "03" is 3.
          if (ec != std::errc() || end != digits.data() + digits.size() || v < 1 ||
              v > INT64_MAX - 1) {
            return plain_error(GufuncSignatureError::Kind::InvalidFrozenSize, std::string(digits));
          }
          d.frozen = true;
          d.size = v;
        } else {
          return unexpected(kDim);
        }
        // The '?' must touch its dimension. Blanks are skipped only afterwards, so "(n ?)" fails
        // with ',' or ')' expected.
        if (pos_ < text_.size() && text_[pos_] == '?') {
          d.optional = true;
          ++pos_;
        }
        operand.push_back(std::move(d));
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == ')') {
          ++pos_;
          break;
        }
        if (pos_ < text_.size() && text_[pos_] == ',') {
          ++pos_;
          skip_blanks();
          continue;
        }
        return unexpected(kCommaOrClose);
      }
    }
    side.push_back(std::move(operand));
    skip_blanks();
    if (pos_ >= text_.size()) return side;
    if (text_[pos_] != ',') return unexpected(kCommaOrEnd);
    ++pos_;
    skip_blanks();
  }
}

// Checks run in a fixed order, and the first failure decides the result: characters, arrow count,
// input side, output side, consistent '?', output names, and last the valid but unsupported forms.
// So "(n?)->(n),(n)" reports the inconsistent '?' and not the multiple outputs.
GufuncParse parse_gufunc_signature(std::string_view text) {
  using EK = GufuncSignatureError::Kind;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // '-' and '>' pass here wherever they stand. A stray one is caught later, by the arrow count
    // or by `SideParser`.
    const bool allowed = is_letter(c) || is_digit(c) || is_blank(c) ||
                         std::string_view("(),->?_").find(c) != std::string_view::npos;
    if (!allowed) {
      // A non-ASCII character is named whole.
      size_t len = 1;
      const auto b = static_cast<unsigned char>(c);
      // The lead byte of a UTF-8 sequence gives its length: 2 bytes from 0xC0, 3 from 0xE0, 4 from
      // 0xF0. `substr` cuts the length short if the text ends early.
      if (b >= 0xC0) len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      return plain_error(EK::UnsupportedCharacter, std::string(text.substr(i, len)));
    }
  }
  size_t arrows = 0;
  size_t arrow_at = 0;
  // Written as `i + 1 < size` because `size() - 1` would wrap around on an empty text.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '-' && text[i + 1] == '>') {
      if (arrows == 0) arrow_at = i;
      ++arrows;
    }
  }
  if (arrows != 1) return plain_error(EK::ArrowCount, {}, arrows);
  auto in = SideParser(text.substr(0, arrow_at), "input").parse();
  if (auto *e = std::get_if<GufuncSignatureError>(&in)) return std::move(*e);
  auto out = SideParser(text.substr(arrow_at + 2), "output").parse();
  if (auto *e = std::get_if<GufuncSignatureError>(&out)) return std::move(*e);
  const ParsedSide &inputs = std::get<ParsedSide>(in);
  const ParsedSide &outputs = std::get<ParsedSide>(out);

  std::map<std::string, bool> optional_of;
  bool any_optional = false;
  bool any_frozen = false;
  for (const ParsedSide *side : {&inputs, &outputs}) {
    for (const auto &operand : *side) {
      for (const ParsedDimension &d : operand) {
        // The '#' keeps sizes apart from names, which cannot contain it. Sizes are keyed by value,
        // so "3" and "03" share an entry.
        const std::string key = d.frozen ? "#" + std::to_string(d.size) : d.name;
        // `emplace` leaves an existing entry alone, so the first occurrence on either side sets
        // the flag that later ones must match.
        auto [it, inserted] = optional_of.emplace(key, d.optional);
        if (!inserted && it->second != d.optional) {
          return plain_error(EK::InconsistentOptional, d.frozen ? std::to_string(d.size) : d.name);
        }
        any_optional = any_optional || d.optional;
        any_frozen = any_frozen || d.frozen;
      }
    }
  }
  for (const auto &operand : outputs) {
    for (const ParsedDimension &d : operand) {
      // A frozen output dimension carries its own size and needs no input to supply it.
      if (d.frozen) continue;
      bool found = false;
      for (const auto &in_op : inputs) {
        for (const ParsedDimension &x : in_op) found = found || (!x.frozen && x.name == d.name);
      }
      if (!found) return plain_error(EK::OutputDimensionNotInInputs, d.name);
    }
  }
  // From here on the signature is well formed. Refusing several outputs also makes
  // `outputs.front()` below the whole output side; it exists because a parsed side is never empty.
  if (outputs.size() > 1) return GufuncUnsupported{GufuncUnsupported::Kind::MultipleOutputs};
  if (any_optional) return GufuncUnsupported{GufuncUnsupported::Kind::OptionalDimensions};
  if (any_frozen) return GufuncUnsupported{GufuncUnsupported::Kind::FrozenDimensions};
  // The remaining dimensions are all named and required, so the names alone describe them.
  GufuncSignature sig;
  for (const auto &operand : inputs) {
    std::vector<std::string> names;
    for (const ParsedDimension &d : operand) names.push_back(d.name);
    sig.inputs.push_back(std::move(names));
  }
  for (const ParsedDimension &d : outputs.front()) sig.output.push_back(d.name);
  return sig;
}

namespace {

// One operand's shape split in two. `core` has one entry for each core dimension in the signature,
// with nullopt where the shape doesn't tell the extent. `batch` holds the axes before them and
// stays gradual unless the split can be located.
struct GufuncOperand {
  std::vector<std::optional<Int>> core;
  IntTuple batch = IntTuple::gradual();
};

// Broadcasts the batch shapes of all operands together. Needs at least one batch, since the
// shortcuts read `batches[0]`; a parsed signature has at least one input. One or two batches need
// no folding here.
ShapeResult<IntTuple> broadcast_batches(const std::vector<IntTuple> &batches) {
  if (batches.size() == 1) return batches[0];
  if (batches.size() == 2) return broadcast_shapes(batches[0], batches[1]);
  bool all_equal = true;
  for (size_t i = 1; i < batches.size(); ++i) all_equal = all_equal && batches[i] == batches[0];
  // Equal shapes come back unchanged, which keeps an unpacked middle that the general path below
  // would replace with a gradual one.
  if (all_equal) return batches[0];
  using K = IntTuple::Kind;
  // This pass looks only for conflicts and drops the successful results. The loop further down
  // sees just the suffix of an unpacked shape, so a clash that involves its prefix or middle has
  // to be found here.
  for (const IntTuple &u : batches) {
    if (u.kind() != K::Unpacked || is_gradual_like_middle(u.middle())) continue;
    for (const IntTuple &c : batches) {
      if (c.kind() != K::Concrete) continue;
      ShapeResult<IntTuple> r = broadcast_shapes(u, c);
      if (auto *e = std::get_if<ShapeError>(&r)) return std::move(*e);
    }
  }
  // `m` is the number of trailing dimensions that can be worked out. Prefixes don't count, because
  // their distance from the right end is unknown.
  size_t m = 0;
  bool all_concrete = true;
  for (const IntTuple &b : batches) {
    if (b.kind() == K::Concrete) m = std::max(m, b.dims().size());
    if (b.kind() == K::Unpacked) m = std::max(m, b.suffix().size());
    all_concrete = all_concrete && b.kind() == K::Concrete;
  }
  std::vector<Int> dims;
  for (size_t q = 0; q < m; ++q) {
    // Shapes align at the right. For [5], [4, 5] and [3, 1, 1], `m` is 3: the first pass gathers
    // 3, the second 4 and 1, the third 5, 5 and 1, giving [3, 4, 5]. A concrete shape that is too
    // short adds nothing, but a short unpacked suffix adds a gradual dimension, since something
    // unknown may stand there.
    const size_t from_right = m - q;
    std::vector<Int> gathered;
    for (const IntTuple &b : batches) {
      if (b.kind() == K::Concrete) {
        if (b.dims().size() >= from_right)
          gathered.push_back(b.dims()[b.dims().size() - from_right]);
      } else if (b.kind() == K::Gradual) {
        gathered.push_back(Int::gradual());
      } else if (b.suffix().size() >= from_right) {
        gathered.push_back(b.suffix()[b.suffix().size() - from_right]);
      } else {
        gathered.push_back(Int::gradual());
      }
    }
    // Sorting makes the fold independent of the operands' order.
    std::sort(gathered.begin(), gathered.end(),
              [](const Int &a, const Int &b) { return compare(a, b) < 0; });
    // 1 is the neutral start for broadcasting.
    Int acc = Int::literal(1);
    for (const Int &g : gathered) {
      ShapeResult<Int> r = broadcast_dim(acc, g, q);
      if (auto *e = std::get_if<ShapeError>(&r)) return std::move(*e);
      acc = std::get<Int>(std::move(r));
    }
    dims.push_back(std::move(acc));
  }
  for (Int &d : dims) d = shape_ops::canonicalize_int_dim(std::move(d));
  if (all_concrete) return IntTuple::concrete(std::move(dims));
  // With a batch of unknown rank, more axes may come first, so the computed dimensions become the
  // suffix after a gradual middle.
  return shape_ops::unpacked({}, shape_ops::gradual_shape_middle(), std::move(dims));
}

} // namespace

// Splits each operand into batch and core axes, binds the core names, broadcasts the batches and
// appends the output's core. For "(m,n),(n,p)->(m,p)" with [10, 2, 3] and [3, 4], the batches are
// [10] and [], m is 2, n is 3 and p is 4, so the result is [10, 2, 4].
ShapeResult<IntTuple> evaluate_gufunc(const GufuncSignature &sig,
                                      std::span<const IntTuple> operands) {
  if (operands.size() != sig.inputs.size()) {
    return ShapeError::message(
        fmt::format("gufunc: expected {} operands, got {}", sig.inputs.size(), operands.size()));
  }
  // Without core dimensions every axis is a batch axis, so the two shapes broadcast whole.
  if (operands.size() == 2 && sig.inputs[0].empty() && sig.inputs[1].empty() &&
      sig.output.empty()) {
    return broadcast_shapes(operands[0], operands[1]);
  }
  std::vector<GufuncOperand> split;
  for (size_t i = 0; i < operands.size(); ++i) {
    const IntTuple &s = operands[i];
    const size_t c = sig.inputs[i].size();
    GufuncOperand op;
    switch (s.kind()) {
    case IntTuple::Kind::Concrete: {
      const std::vector<Int> &d = s.dims();
      // This check must come before the split, which steps back `c` places from the end of `d`.
      if (d.size() < c) {
        return ShapeError::message(
            fmt::format("gufunc: operand {} requires at least rank {}, got {}", i, c, d.size()));
      }
      std::vector<Int> batch(d.begin(), d.end() - static_cast<ptrdiff_t>(c));
      for (Int &x : batch) x = shape_ops::canonicalize_int_dim(std::move(x));
      op.batch = IntTuple::concrete(std::move(batch));
      for (size_t k = d.size() - c; k < d.size(); ++k) op.core.emplace_back(d[k]);
      break;
    }
    case IntTuple::Kind::Gradual:
      // The rank is unknown, so nothing is reported and `batch` keeps its gradual default.
      op.core.assign(c, std::nullopt);
      break;
    case IntTuple::Kind::Unpacked: {
      const std::vector<Int> &suf = s.suffix();
      if (suf.size() < c) {
        // The suffix covers only the last core dimensions. With `c` 2 and suffix [3], the core is
        // {nullopt, 3}. Where the core begins is unknown, so the batch stays gradual.
        op.core.assign(c - suf.size(), std::nullopt);
        for (const Int &x : suf) op.core.emplace_back(x);
      } else {
        // The whole core lies in the suffix. With `c` 1 and suffix [4, 3], the core is {3}, and
        // the batch keeps the prefix, the middle and a suffix of [4].
        std::vector<Int> head(suf.begin(), suf.end() - static_cast<ptrdiff_t>(c));
        op.batch = shape_ops::unpacked(s.prefix(), s.middle(), std::move(head));
        for (size_t k = suf.size() - c; k < suf.size(); ++k) op.core.emplace_back(suf[k]);
      }
      break;
    }
    }
    split.push_back(std::move(op));
  }
  // One extent per name, shared by all operands and by repeats within one, as in "(n,n)".
  std::map<std::string, Int> bound;
  for (size_t i = 0; i < split.size(); ++i) {
    for (size_t k = 0; k < split[i].core.size(); ++k) {
      if (!split[i].core[k]) continue;
      Int d = shape_ops::canonicalize_int_dim(*split[i].core[k]);
      const std::string &name = sig.inputs[i][k];
      auto it = bound.find(name);
      if (it == bound.end()) {
        // A gradual extent never replaces a known one, but a known one replaces a gradual one.
        // Core dimensions don't broadcast: 1 against 3 is a conflict, unlike in the batch axes.
        bound.emplace(name, std::move(d));
      } else if (it->second == d || d.is_gradual_leaf()) {
        continue;
      } else if (it->second.is_gradual_leaf()) {
        it->second = std::move(d);
      } else {
        return ShapeError::message(
            fmt::format("gufunc: core dimension '{}' has conflicting extents {} and {}", name,
                        dim_text(it->second), dim_text(d)));
      }
    }
  }
  std::vector<IntTuple> batches;
  for (GufuncOperand &op : split) batches.push_back(std::move(op.batch));
  // Runs after the names are bound, so a core conflict is reported ahead of a batch conflict.
  ShapeResult<IntTuple> batch = broadcast_batches(batches);
  if (auto *e = std::get_if<ShapeError>(&batch)) return std::move(*e);
  std::vector<Int> core;
  for (const std::string &name : sig.output) {
    // The parser ensures that an output name occurs in the inputs. A name missing from `bound`
    // therefore had no known extent in any operand, and its dimension is gradual.
    auto it = bound.find(name);
    core.push_back(
        shape_ops::canonicalize_int_dim(it != bound.end() ? it->second : Int::gradual()));
  }
  return concat_shapes(std::get<IntTuple>(batch), IntTuple::concrete(std::move(core)));
}

} // namespace torvane::shapes
