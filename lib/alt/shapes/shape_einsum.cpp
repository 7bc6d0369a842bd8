// Einsum equations (see the header).

#include "lib/alt/shapes/shape_einsum.h"

#include "lib/solver/shapes/shape_ops.h"
#include "python_model/internal/unicode.h"
#include "types/display.h"

#include <fmt/format.h>

#include <optional>

namespace torvane::shapes {

// Turns a compact einsum equation into operand ranks, label locations and output label indices,
// then works out the result shape from operand shapes. The parser splits the whole text into
// tokens before it interprets them, so a bad character is reported ahead of a structural error,
// and a well-formed but unsupported equation is answered last. The evaluator settles one dimension
// per label, strictly within an operand and by broadcasting across operands, then picks the output
// labels. It indexes by the parsed locations and output indices without checking them, so they
// must stay consistent with the ranks and labels.
std::string EinsumEquationError::message() const {
  switch (kind) {
  case Kind::UnsupportedCharacter:
    return fmt::format("einsum: unsupported character '{}' in equation", text);
  case Kind::IncompleteEllipsis:
    return "einsum: incomplete ellipsis in equation; expected '...'";
  case Kind::MultipleEllipses:
    return "einsum: each input or output term may contain at most one ellipsis";
  case Kind::ArrowCount:
    return fmt::format("einsum: equation must contain exactly one '->', got {}", count);
  case Kind::OutputIndexNotFound:
    return fmt::format("einsum: output index '{}' not found in inputs", text);
  case Kind::OutputIndexRepeated:
    return fmt::format("einsum: output index '{}' appears more than once", text);
  }
  TORVANE_UNREACHABLE("bad einsum error");
}

std::string EinsumUnsupported::message() const {
  return fmt::format("einsum: {} equations are not supported",
                     kind == Kind::ImplicitOutput ? "implicit output" : "ellipsis");
}

// A label at three locations yields three pairs: first with second, first with third, second with
// third. A label used once yields none.
std::vector<std::pair<EinsumLocation, EinsumLocation>> EinsumEquation::equalities() const {
  std::vector<std::pair<EinsumLocation, EinsumLocation>> out;
  for (const EinsumLabel &l : labels) {
    for (size_t i = 0; i < l.locations.size(); ++i) {
      for (size_t j = i + 1; j < l.locations.size(); ++j) {
        out.emplace_back(l.locations[i], l.locations[j]);
      }
    }
  }
  return out;
}

namespace {

// `letter` is set for Label tokens only and stays 0 for the others.
struct Token {
  enum class Kind : uint8_t { Label, Comma, Arrow, Ellipsis };
  Kind kind;
  char letter = 0;
};

EinsumEquationError character_error(std::string text) {
  return EinsumEquationError{EinsumEquationError::Kind::UnsupportedCharacter, std::move(text), 0};
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

EinsumParse parse_einsum_equation(std::string_view text) {
  using EK = EinsumEquationError::Kind;
  std::vector<Token> tokens;
  for (size_t i = 0; i < text.size();) {
    // The start offset is kept so that a character of several bytes is reported whole in the error
    // text.
    const size_t start = i;
    size_t len = 1;
    const char32_t c = unicode::decode_front(text.substr(i), len);
    i += len;
    // Blanks between tokens are dropped, so `i j` reads as `ij`. Arrows and ellipses look at the
    // directly following bytes, so `- >` is not an arrow.
    if (unicode::is_white_space(c)) continue;
    if (c == ',') {
      tokens.push_back({Token::Kind::Comma});
    } else if (c == '-') {
      if (i < text.size() && text[i] == '>') {
        ++i;
        tokens.push_back({Token::Kind::Arrow});
      } else {
        return character_error("-");
      }
    } else if (c == '.') {
      // A single dot is an unsupported character, while two dots count as an incomplete ellipsis.
      // Four dots give an ellipsis and then a single-dot error.
      if (i >= text.size() || text[i] != '.') return character_error(".");
      if (i + 1 >= text.size() || text[i + 1] != '.') {
        return EinsumEquationError{EK::IncompleteEllipsis, {}, 0};
      }
      i += 2;
      tokens.push_back({Token::Kind::Ellipsis});
    } else if (is_ascii_letter(c)) {
      tokens.push_back({Token::Kind::Label, static_cast<char>(c)});
    } else {
      return character_error(std::string(text.substr(start, i - start)));
    }
  }
  size_t arrows = 0;
  for (const Token &t : tokens) arrows += t.kind == Token::Kind::Arrow ? 1 : 0;
  // Only a surplus of arrows is an error. No arrow means implicit output, which is answered at the
  // end, once the rest has proved well formed.
  if (arrows > 1) return EinsumEquationError{EK::ArrowCount, {}, arrows};

  EinsumEquation eq;
  // One operand exists before any comma, so n commas give n + 1 operands, and an empty term is an
  // operand of rank 0.
  eq.operand_ranks.push_back(0);
  bool output_side = false;
  bool term_has_ellipsis = false;
  bool any_ellipsis = false;
  std::string output_letters;
  for (const Token &t : tokens) {
    switch (t.kind) {
    case Token::Kind::Comma:
      if (output_side) return character_error(",");
      eq.operand_ranks.push_back(0);
      term_has_ellipsis = false;
      break;
    case Token::Kind::Arrow:
      output_side = true;
      term_has_ellipsis = false;
      break;
    case Token::Kind::Ellipsis:
      if (term_has_ellipsis) return EinsumEquationError{EK::MultipleEllipses, {}, 0};
      term_has_ellipsis = true;
      any_ellipsis = true;
      break;
    case Token::Kind::Label: {
      if (output_side) {
        output_letters.push_back(t.letter);
        break;
      }
      const size_t operand = eq.operand_ranks.size() - 1;
      // The label takes the current rank as its axis and then raises the rank. In `ij,jk`, j is
      // recorded at operand 0 axis 1 and at operand 1 axis 0.
      const EinsumLocation loc{operand, eq.operand_ranks.back()++};
      bool found = false;
      for (EinsumLabel &l : eq.labels) {
        if (l.name[0] == t.letter) {
          l.locations.push_back(loc);
          found = true;
          break;
        }
      }
      // Labels are stored once each, in order of first appearance. For `ij,jk->ik` they are i, j,
      // k, and the output becomes indices 0 and 2.
      if (!found) eq.labels.push_back(EinsumLabel{std::string(1, t.letter), {loc}});
      break;
    }
    }
  }
  // Output letters are resolved after the token walk, so a stray comma or second ellipsis in the
  // output is reported before an unknown or repeated letter.
  for (char letter : output_letters) {
    std::optional<size_t> index;
    for (size_t k = 0; k < eq.labels.size(); ++k) {
      if (eq.labels[k].name[0] == letter) index = k;
    }
    if (!index) return EinsumEquationError{EK::OutputIndexNotFound, std::string(1, letter), 0};
    for (size_t o : eq.output) {
      if (o == *index) {
        return EinsumEquationError{EK::OutputIndexRepeated, std::string(1, letter), 0};
      }
    }
    eq.output.push_back(*index);
  }
  // An equation that has an ellipsis and no arrow is reported as an ellipsis equation. Ranks do
  // not count the ellipsis, so such an equation must not reach evaluation.
  if (any_ellipsis) return EinsumUnsupported{EinsumUnsupported::Kind::Ellipsis};
  if (arrows == 0) return EinsumUnsupported{EinsumUnsupported::Kind::ImplicitOutput};
  return eq;
}

namespace {

using shape_ops::literal_of;

ShapeError conflict(const std::string &label, const std::string &a, const std::string &b) {
  return ShapeError::message(
      fmt::format("einsum: index '{}' has conflicting dimensions {} and {}", label, a, b));
}

} // namespace

ShapeResult<IntTuple> evaluate_einsum(const EinsumEquation &eq,
                                      std::span<const IntTuple> operands) {
  if (operands.size() != eq.operand_ranks.size()) {
    return ShapeError::message(fmt::format("einsum: expected {} operands, got {}",
                                           eq.operand_ranks.size(), operands.size()));
  }
  // Ranks are checked for concrete operands only. This check keeps `dims[loc.axis]` in range
  // below.
  for (size_t k = 0; k < operands.size(); ++k) {
    if (operands[k].kind() == IntTuple::Kind::Concrete &&
        operands[k].dims().size() != eq.operand_ranks[k]) {
      return ShapeError::message(fmt::format("einsum: operand {} expected rank {}, got {}", k,
                                             eq.operand_ranks[k], operands[k].dims().size()));
    }
  }
  std::vector<std::optional<Int>> label_dims;
  label_dims.reserve(eq.labels.size());
  for (const EinsumLabel &label : eq.labels) {
    std::optional<Int> acc;
    for (size_t k = 0; k < operands.size(); ++k) {
      if (operands[k].kind() != IntTuple::Kind::Concrete) continue;
      const std::vector<Int> &dims = operands[k].dims();
      std::optional<int64_t> lit;
      std::optional<Int> first;
      bool all_equal = true;
      // Repeats of a label inside one operand must agree exactly: `ii` on 1, 3 is a conflict, with
      // no size-1 broadcasting. A literal wins over symbolic dimensions, so N, 3 settles on 3.
      for (const EinsumLocation &loc : label.locations) {
        if (loc.operand != k) continue;
        const Int &d = dims[loc.axis];
        if (std::optional<int64_t> v = literal_of(d)) {
          if (!lit) {
            lit = v;
          } else if (*lit != *v) {
            return conflict(label.name, std::to_string(*lit), std::to_string(*v));
          }
        }
        if (!first) {
          first = d;
        } else if (!(*first == d)) {
          all_equal = false;
        }
      }
      std::optional<Int> here;
      if (lit) {
        here = Int::literal(*lit);
      } else if (first && all_equal) {
        here = std::move(first);
      }
      // Nothing is learned when the operand lacks the label, or when it repeats it with differing
      // dimensions and no literal.
      if (!here) continue;
      if (!acc) {
        acc = std::move(here);
        continue;
      }
      ShapeResult<Int> b = broadcast_dim(*acc, *here, 0);
      if (Int *ok = std::get_if<Int>(&b)) {
        acc = std::move(*ok);
        continue;
      }
      const std::optional<int64_t> la = literal_of(*acc);
      const std::optional<int64_t> ld = literal_of(*here);
      // When broadcasting fails, a literal on one side is kept over a non-literal on the other,
      // and two non-literals become gradual. Only two literals are a conflict.
      if (!la) {
        acc = ld ? std::move(*here) : Int::gradual();
      } else if (ld) {
        return conflict(label.name, std::to_string(*la), std::to_string(*ld));
      }
    }
    // One entry is pushed per label, even an empty one, so that the output indices also fit
    // `label_dims`.
    label_dims.push_back(std::move(acc));
  }
  std::vector<Int> out;
  out.reserve(eq.output.size());
  for (size_t o : eq.output) {
    const std::optional<Int> &d = label_dims[o];
    // A label without information becomes gradual, so the output rank is known even if no operand
    // is concrete.
    out.push_back(shape_ops::canonicalize_int_dim(d ? *d : Int::gradual()));
  }
  return IntTuple::concrete(std::move(out));
}

} // namespace torvane::shapes
