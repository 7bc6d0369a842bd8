// Einops patterns (see the header).

#include "lib/alt/shapes/shape_einops.h"

#include "lib/solver/shapes/shape_ops.h"
#include "python_model/internal/unicode.h"

#include <fmt/format.h>

#include <charconv>

namespace torvane::shapes {

// Parses einops patterns and einsum equations from text and computes result shapes from them,
// reporting failures as values. Both paths run in two stages. A text is split at its arrow and
// each side is parsed into groups or axis indices, with the first broken rule returned as an
// error. An evaluator then matches the input side against concrete shapes, binds a length to each
// axis name and builds the output shape from those bindings. The evaluators rely on what the
// parsers enforce, such as one ellipsis per expression or term, so they should be given parser
// results.
std::string_view einops_operation_name(EinopsOperation op) {
  switch (op) {
  case EinopsOperation::Rearrange:
    return "rearrange";
  case EinopsOperation::Reduce:
    return "reduce";
  case EinopsOperation::Repeat:
    return "repeat";
  }
  TORVANE_UNREACHABLE("bad einops operation");
}

// The `value` and `text` fields carry different data per kind: `value` is the number of arrows for
// ArrowCount but the axis size for the anonymous-axis kinds. AxesNotOnBothSides also depends on
// `op`, since each operation demands a different relation between the two name sets.
std::string EinopsPatternError::message(EinopsOperation op) const {
  const std::string_view name = einops_operation_name(op);
  auto plain = [&](std::string_view m) { return fmt::format("einops.{}: {}", name, m); };
  switch (kind) {
  case Kind::ArrowCount:
    return fmt::format("einops.{}: pattern must contain exactly one '->', got {}", name, value);
  case Kind::UnknownCharacter:
    return fmt::format("einops.{}: unknown character '{}' in pattern", name, text);
  case Kind::InvalidAxis:
    return fmt::format("einops.{}: invalid axis '{}'", name, text);
  case Kind::DuplicateAxis:
    return fmt::format("einops.{}: duplicate axis '{}' in expression", name, text);
  case Kind::NestedComposition:
    return plain("axis compositions cannot be nested");
  case Kind::UnbalancedParentheses:
    return plain("unbalanced parentheses in pattern");
  case Kind::MultipleEllipses:
    return plain("each expression may contain at most one ellipsis");
  case Kind::EllipsisInInputComposition:
    return plain("ellipsis cannot appear inside an input composition");
  case Kind::OutputEllipsisWithoutInput:
    return plain("ellipsis appears in the output but not the input");
  case Kind::UnsupportedAnonymousAxis:
    return fmt::format("einops.{}: anonymous axis {} is not supported", name, value);
  case Kind::NonPositiveAnonymousAxis:
    return fmt::format("einops.{}: anonymous axis {} must be positive", name, value);
  case Kind::AxesNotOnBothSides:
    switch (op) {
    case EinopsOperation::Rearrange:
      return plain("named axes must appear on both sides of the pattern");
    case EinopsOperation::Reduce:
      return plain("output axes must also appear in the input pattern");
    case EinopsOperation::Repeat:
      return plain("input axes must also appear in the output pattern");
    }
  }
  TORVANE_UNREACHABLE("bad einops error");
}

std::string einops_unsupported_message(EinopsOperation op) {
  return fmt::format("einops.{}: cannot infer the component axes of an input composition",
                     einops_operation_name(op));
}

// Yields the text on each side of the arrow, or the number of arrows when that is not one. For "a
// -> b" the arrow is at offset 2, giving "a " and " b" with the spaces kept. The views point into
// `text`, so its storage must outlive them.
std::variant<std::pair<std::string_view, std::string_view>, size_t>
split_einops_arrow(std::string_view text) {
  size_t count = 0;
  size_t at = 0;
  // Writing the bound as `i + 1 < size` keeps `text[i + 1]` in range and avoids the unsigned wrap
  // that `size - 1` would have on empty text.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '-' && text[i + 1] == '>') {
      if (count == 0) at = i;
      ++count;
      ++i;
    }
  }
  if (count != 1) return count;
  return std::make_pair(text.substr(0, at), text.substr(at + 2));
}

// Accepts a name that starts with an alphabetic character, continues with alphabetic or numeric
// characters or underscores, and does not end in an underscore. So "h1" and "a_b" pass, while
// "_a", "a_" and "1a" fail. Both parsers use this rule.
bool valid_einops_axis(std::string_view token) {
  if (token.empty()) return false;
  size_t len = 1;
  if (!unicode::is_alphabetic(unicode::decode_front(token, len))) return false;
  // Steps by the decoded length rather than by one, so a multi-byte character is tested once as a
  // whole.
  for (size_t i = 0; i < token.size(); i += len) {
    const char32_t c = unicode::decode_front(token.substr(i), len);
    if (c != '_' && !unicode::is_alphabetic(c) && !unicode::is_numeric(c)) return false;
  }
  return token.back() != '_';
}

namespace {

using EK = EinopsPatternError::Kind;

EinopsPatternError error_of(EK k, std::string text = {}, int64_t value = 0) {
  return EinopsPatternError{k, std::move(text), value};
}

// Limits anonymous axes to ASCII digits, the form `std::from_chars` reads. A token made of other
// numeric characters goes on to the name check instead and fails there, as it has no alphabetic
// start.
bool all_ascii_digits(std::string_view t) {
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return !t.empty();
}

} // namespace

// Scans one side character by character, collecting a token and handing it to `flush` at white
// space, a parenthesis or the end. Each group stands for one dimension, apart from a top-level
// ellipsis, which covers a run of them. For "b (h 2) 1" the groups are {b}, {h, 2} and {}, the
// empty one meaning a unit dimension.
std::variant<EinopsExpression, EinopsPatternError> parse_einops_expression(std::string_view text,
                                                                           bool input_side) {
  EinopsExpression out;
  std::string token;
  // Engaged only between '(' and ')'. Its state decides whether `add` extends the current
  // composition or starts a group of its own.
  std::optional<std::vector<EinopsAxis>> open;
  auto add = [&](EinopsAxis a) {
    if (open) {
      open->push_back(std::move(a));
    } else {
      out.groups.push_back({std::move(a)});
    }
  };
  // Classifies the pending token as ellipsis, number or name, in that order. An empty token is no
  // error, so callers may flush at each delimiter, even several in a row.
  auto flush = [&]() -> std::optional<EinopsPatternError> {
    if (token.empty()) return std::nullopt;
    std::string t = std::move(token);
    // A moved-from string has an unspecified value, so it is cleared before the next token is
    // collected.
    token.clear();
    if (t == "...") {
      // The flag is shared by plain and composed ellipses, so "... (a ...)" is rejected as well.
      if (out.has_ellipsis) return error_of(EK::MultipleEllipses);
      out.has_ellipsis = true;
      add(EinopsAxis{
          open ? EinopsAxis::Kind::ComposedEllipsis : EinopsAxis::Kind::Ellipsis, {}, 0});
      return std::nullopt;
    }
    if (all_ascii_digits(t)) {
      int64_t v = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      // A digit string too large for int64_t makes `from_chars` report an error, and the token is
      // then reported as an invalid axis.
      if (ec != std::errc() || end != t.data() + t.size()) return error_of(EK::InvalidAxis, t);
      if (v == 0) return error_of(EK::NonPositiveAnonymousAxis, {}, 0);
      // A 1 has no effect on a product, so inside a composition it is dropped: "(a 1)" becomes
      // {a}. At top level it still occupies a dimension, hence the empty group. It leaves
      // `has_anonymous_axis` unset, which is why every operation accepts it on either side.
      if (v == 1) {
        if (!open) out.groups.emplace_back();
        return std::nullopt;
      }
      out.has_anonymous_axis = true;
      add(EinopsAxis{EinopsAxis::Kind::Anonymous, {}, v});
      return std::nullopt;
    }
    if (!valid_einops_axis(t)) return error_of(EK::InvalidAxis, t);
    // `insert` must come before `t` is moved into the axis below. Names are unique across the
    // whole side, compositions included, and evaluation depends on that when it binds lengths.
    if (!out.names.insert(t).second) return error_of(EK::DuplicateAxis, t);
    add(EinopsAxis{EinopsAxis::Kind::Named, std::move(t), 0});
    return std::nullopt;
  };
  // A run of dots must be exactly the three of an ellipsis.
  bool in_dots = false;
  // Called as soon as a character other than a dot arrives, and once more at the end of the text.
  // Two or four dots therefore fail here, before `flush` could treat them as a name.
  auto end_dots = [&]() -> std::optional<EinopsPatternError> {
    if (!in_dots) return std::nullopt;
    in_dots = false;
    if (token != "...") return error_of(EK::UnknownCharacter, ".");
    return std::nullopt;
  };
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const char32_t c = unicode::decode_front(text.substr(i), len);
    const std::string_view raw = text.substr(i, len);
    i += len;
    if (c == '.') {
      // Catches "a..." written without a space. The reverse, "...a", gets past the dot checks but
      // then fails in `flush` as the invalid axis "...a".
      if (!in_dots && !token.empty()) {
        // Dots after other token characters.
        return error_of(EK::UnknownCharacter, ".");
      }
      in_dots = true;
      token += '.';
      continue;
    }
    if (auto e = end_dots()) return std::move(*e);
    if (unicode::is_white_space(c)) {
      if (auto e = flush()) return std::move(*e);
    } else if (c == '(') {
      // The pending token belongs outside the parenthesis, so it must be flushed before `open` is
      // set. At ')' the flush likewise precedes closing, so that the last token joins the
      // composition.
      if (auto e = flush()) return std::move(*e);
      if (open) return error_of(EK::NestedComposition);
      open.emplace();
    } else if (c == ')') {
      if (auto e = flush()) return std::move(*e);
      if (!open) return error_of(EK::UnbalancedParentheses);
      // On the output a composed ellipsis is simply multiplied out, but on the input it would
      // leave one dimension to be split into an unknown number of axes. The evaluator counts on
      // never meeting one there.
      if (input_side) {
        for (const EinopsAxis &a : *open) {
          if (a.kind == EinopsAxis::Kind::ComposedEllipsis) {
            return error_of(EK::EllipsisInInputComposition);
          }
        }
      }
      // "()" and "(1)" both arrive here with no axes and push an empty group, the same as a
      // top-level 1.
      out.groups.push_back(std::move(*open));
      open.reset();
    } else if (c == '_' || unicode::is_alphabetic(c) || unicode::is_numeric(c)) {
      // Appends the original bytes, so names keep their UTF-8 encoding.
      token += raw;
    } else {
      return error_of(EK::UnknownCharacter, std::string(raw));
    }
  }
  if (auto e = end_dots()) return std::move(*e);
  if (auto e = flush()) return std::move(*e);
  if (open) return error_of(EK::UnbalancedParentheses);
  return out;
}

// Errors surface in a fixed order: arrow count, left side, right side, the ellipsis rule shared by
// all operations, then the rules of the given operation.
std::variant<EinopsPattern, EinopsPatternError> parse_einops_pattern(EinopsOperation op,
                                                                     std::string_view text) {
  auto split = split_einops_arrow(text);
  if (const size_t *n = std::get_if<size_t>(&split)) {
    return error_of(EK::ArrowCount, {}, static_cast<int64_t>(*n));
  }
  auto [left, right] = std::get<std::pair<std::string_view, std::string_view>>(split);
  auto in = parse_einops_expression(left, true);
  if (auto *e = std::get_if<EinopsPatternError>(&in)) return std::move(*e);
  auto out = parse_einops_expression(right, false);
  if (auto *e = std::get_if<EinopsPatternError>(&out)) return std::move(*e);
  EinopsPattern p{std::get<EinopsExpression>(std::move(in)),
                  std::get<EinopsExpression>(std::move(out)), op};
  if (p.output.has_ellipsis && !p.input.has_ellipsis) {
    return error_of(EK::OutputEllipsisWithoutInput);
  }
  auto subset = [](const std::set<std::string> &a, const std::set<std::string> &b) {
    for (const std::string &n : a) {
      if (!b.contains(n)) return false;
    }
    return true;
  };
  switch (op) {
  case EinopsOperation::Rearrange:
    // Runs before the name comparison, so "a 2 -> b" reports the anonymous axis 2 and not the
    // mismatched names. Ones never trigger it, because the parser stores no axis for them.
    for (const EinopsExpression *side : {&p.input, &p.output}) {
      for (const auto &g : side->groups) {
        for (const EinopsAxis &a : g) {
          if (a.kind == EinopsAxis::Kind::Anonymous) {
            return error_of(EK::UnsupportedAnonymousAxis, {}, a.size);
          }
        }
      }
    }
    if (p.input.names != p.output.names || p.input.has_ellipsis != p.output.has_ellipsis) {
      return error_of(EK::AxesNotOnBothSides);
    }
    break;
  case EinopsOperation::Reduce:
    // Input axes absent from the output are the reduced ones. An ellipsis may be reduced too, so
    // its absence from the output is accepted here, unlike in the other two operations.
    if (!subset(p.output.names, p.input.names) || p.output.has_anonymous_axis) {
      return error_of(EK::AxesNotOnBothSides);
    }
    break;
  case EinopsOperation::Repeat:
    // Repeat mirrors reduce: the output may add names and sizes, as in "h w -> h w 3", but each
    // input axis has to survive.
    if (!subset(p.input.names, p.output.names) || p.input.has_anonymous_axis ||
        p.input.has_ellipsis != p.output.has_ellipsis) {
      return error_of(EK::AxesNotOnBothSides);
    }
    break;
  }
  return p;
}

namespace {

using shape_ops::literal_of;

// Multiplies the factors starting from 1, so an empty group gives a dimension of 1. If
// canonicalization gives no result, or one that is not an Int, the product becomes gradual and no
// error is raised.
Int canonical_product(std::span<const Int> factors) {
  Int acc = Int::literal(1);
  for (const Int &f : factors) acc = Int::binary(Int::Kind::Mul, std::move(acc), f);
  std::optional<Type> c = shape_ops::canonicalize_checked(std::move(acc).to_type());
  if (!c) return Int::gradual();
  const Int *d = c->get_if<TypeKind::Int>();
  return d != nullptr ? *d : Int::gradual();
}

std::string text_of(const Int &d) { return display_string(d); }

} // namespace

// Binds axis names to lengths by walking the input groups, then multiplies the bound lengths
// within each output group. For "(h p) w -> h (p w)" with p = 4 and input (12, 5), h becomes 12 /
// 4 = 3 and the result is (3, 20).
ShapeResult<IntTuple> evaluate_einops_pattern(const EinopsPattern &pattern, const IntTuple &input,
                                              const EinopsAxisLengths &lengths) {
  const std::string_view op = einops_operation_name(pattern.operation);
  auto fail = [&](std::string m) { return ShapeError::message(std::move(m)); };
  // std::map orders names bytewise, shorter prefixes first.
  for (const auto &[name, d] : lengths.lengths) {
    if (std::optional<int64_t> v = literal_of(d); v && *v < 0) {
      return fail(
          fmt::format("einops.{}: axis '{}' must have a nonnegative length, got {}", op, name, *v));
    }
  }
  // A separate pass, so a negative length on any axis is reported ahead of an unused name.
  for (const auto &[name, d] : lengths.lengths) {
    if (!pattern.input.names.contains(name) && !pattern.output.names.contains(name)) {
      return fail(fmt::format("einops.{}: axis '{}' is not used in the pattern", op, name));
    }
  }
  if (input.kind() != IntTuple::Kind::Concrete) {
    return ShapeError::unsupported(
        fmt::format("einops.{}: a statically known input rank is required", op));
  }
  const std::vector<Int> &dims = input.dims();
  const size_t g = pattern.input.groups.size();
  const size_t r = dims.size();
  size_t ellipsis_len = 0;
  if (pattern.input.has_ellipsis) {
    // Written as `r + 1 < g` to avoid unsigned wrap. An input ellipsis is a group of its own, so
    // `g` is at least 1 and `g - 1` dimensions are needed besides it. With "b ... c", g is 3: rank
    // 5 leaves 3 dimensions to the ellipsis, rank 2 leaves none, and rank 1 fails.
    if (r + 1 < g) {
      return fail(fmt::format("einops.{}: expected input rank at least {}, got {}", op, g - 1, r));
    }
    ellipsis_len = r - (g - 1);
  } else if (r != g) {
    return fail(fmt::format("einops.{}: expected input rank {}, got {}", op, g, r));
  }
  std::map<std::string, Int> table = lengths.lengths;
  // `emplace` keeps a length that is already present. An optional name without one gets a gradual
  // placeholder, so it counts as known when a composition is solved.
  for (const std::string &n : lengths.optional) table.emplace(n, Int::gradual());
  std::vector<Int> ellipsis_dims;
  // Index of the next unread dimension. The rank checks above make the groups consume exactly `r`
  // dimensions, which keeps `dims[p]` in range.
  size_t p = 0;
  for (const auto &group : pattern.input.groups) {
    if (group.size() == 1 && group[0].kind == EinopsAxis::Kind::Ellipsis) {
      ellipsis_dims.assign(dims.begin() + static_cast<ptrdiff_t>(p),
                           dims.begin() + static_cast<ptrdiff_t>(p + ellipsis_len));
      p += ellipsis_len;
      continue;
    }
    const Int &d = dims[p];
    ++p;
    if (group.empty()) {
      // Only a literal other than 1 is refused. A symbolic or gradual dimension is accepted as a
      // possible 1, and it is bound to no name.
      if (std::optional<int64_t> v = literal_of(d); v && *v != 1) {
        return fail(fmt::format("einops.{}: expected a unit input axis, got {}", op, *v));
      }
      continue;
    }
    if (group.size() == 1 && group[0].kind == EinopsAxis::Kind::Named) {
      // As names are unique on the input side, an entry found here came from `lengths`. A gradual
      // entry takes the actual dimension, while any other is kept and can conflict only when both
      // values are literals.
      auto it = table.find(group[0].name);
      if (it == table.end()) {
        table.emplace(group[0].name, d);
      } else if (it->second.is_gradual_leaf()) {
        it->second = d;
      } else {
        std::optional<int64_t> a = literal_of(d);
        std::optional<int64_t> b = literal_of(it->second);
        if (a && b && *a != *b) {
          return fail(fmt::format("einops.{}: axis '{}' has conflicting dimensions {} and {}", op,
                                  group[0].name, *a, *b));
        }
      }
      continue;
    }
    // Splits the composition into axes still without a length and factors already in the table.
    // One unknown can be solved by division; with several, no single answer exists.
    std::vector<const std::string *> unknowns;
    std::vector<Int> known;
    for (const EinopsAxis &a : group) {
      if (a.kind == EinopsAxis::Kind::Anonymous) {
        known.push_back(Int::literal(a.size));
      } else if (a.kind == EinopsAxis::Kind::Named) {
        auto it = table.find(a.name);
        if (it == table.end()) {
          unknowns.push_back(&a.name);
        } else {
          known.push_back(it->second);
        }
      }
    }
    const Int k = canonical_product(known);
    const std::optional<int64_t> ld = literal_of(d);
    const std::optional<int64_t> lk = literal_of(k);
    auto cannot_divide = [&] {
      return fail(fmt::format("einops.{}: dimension {} cannot be divided into the requested axes",
                              op, text_of(d)));
    };
    if (unknowns.empty()) {
      // With each factor known there is nothing to solve, so this only compares. Unless both sides
      // are literals, the dimension is accepted as it is.
      if (ld && lk && *ld != *lk) {
        return fail(fmt::format(
            "einops.{}: input dimension {} does not match composed dimension {}", op, *ld, *lk));
      }
    } else if (unknowns.size() == 1) {
      // Without two literals divisibility cannot be tested, so the quotient is recorded
      // symbolically as a floor division.
      if (!ld || !lk) {
        table.emplace(*unknowns[0], Int::binary(Int::Kind::FloorDiv, d, k));
      } else {
        // The zero test comes first because a modulo by zero is undefined. With dimension 12, a
        // known product of 4 gives 3, while 5 leaves a remainder of 2 and fails.
        if (*lk == 0 || *ld % *lk != 0) return cannot_divide();
        table.emplace(*unknowns[0], Int::literal(*ld / *lk));
      }
    } else {
      if (!lengths.open)
        return ShapeError::unsupported(einops_unsupported_message(pattern.operation));
      // Even when the split stays open, the known literal product must divide the dimension. The
      // unknown axes then become gradual.
      if (ld && lk && (*lk == 0 || *ld % *lk != 0)) return cannot_divide();
      for (const std::string *u : unknowns) table.emplace(*u, Int::gradual());
    }
  }
  if (lengths.open) {
    for (const std::string &n : pattern.output.names) {
      if (!pattern.input.names.contains(n)) table.emplace(n, Int::gradual());
    }
  }
  // The loop above has bound each input name, so a name missing here occurs only in the output,
  // typically a new repeat axis given no length.
  for (const std::string &n : pattern.output.names) {
    if (!table.contains(n)) {
      return ShapeError::unsupported(
          fmt::format("einops.{}: a length is required for each new axis", op));
    }
  }
  std::vector<Int> out;
  for (const auto &group : pattern.output.groups) {
    if (group.size() == 1 && group[0].kind == EinopsAxis::Kind::Ellipsis) {
      out.insert(out.end(), ellipsis_dims.begin(), ellipsis_dims.end());
      continue;
    }
    std::vector<Int> factors;
    for (const EinopsAxis &a : group) {
      switch (a.kind) {
      case EinopsAxis::Kind::Named:
        factors.push_back(table.at(a.name));
        break;
      case EinopsAxis::Kind::Anonymous:
        factors.push_back(Int::literal(a.size));
        break;
      case EinopsAxis::Kind::ComposedEllipsis:
        // A composed ellipsis folds the covered dimensions into the product: "(... c)" with
        // covered dimensions 2 and 3 and c = 4 gives 24.
        factors.insert(factors.end(), ellipsis_dims.begin(), ellipsis_dims.end());
        break;
      // Not reached for parsed patterns: a plain ellipsis is always alone in its group and was
      // handled before this loop.
      case EinopsAxis::Kind::Ellipsis:
        break;
      }
    }
    out.push_back(canonical_product(factors));
  }
  // Dimensions copied for an ellipsis have not been through `canonical_product`, so the whole
  // result is put in canonical form here.
  for (Int &d : out) d = shape_ops::canonicalize_int_dim(std::move(d));
  return IntTuple::concrete(std::move(out));
}

// --- einops.einsum equations.

std::string EinopsEinsumError::message() const {
  switch (kind) {
  case Kind::ArrowCount:
    return fmt::format("einops.einsum: pattern must contain exactly one '->', got {}", count);
  case Kind::InvalidAxis:
    return fmt::format("einops.einsum: invalid axis '{}'", text);
  case Kind::OutputAxisNotFound:
    return fmt::format("einops.einsum: output axis '{}' does not appear in any input", text);
  case Kind::OutputAxisRepeated:
    return fmt::format("einops.einsum: output axis '{}' appears more than once", text);
  case Kind::ParenthesizedAxes:
    return "einops.einsum: parenthesized axes are not supported";
  case Kind::MultipleEllipses:
    return "einops.einsum: each term may contain at most one ellipsis";
  case Kind::OutputEllipsisWithoutInput:
    return "einops.einsum: ellipsis appears in the output but not any input";
  }
  TORVANE_UNREACHABLE("bad einops.einsum error");
}

namespace {

// The tokens of a term, split at runs of Unicode white space.
std::vector<std::string_view> einsum_tokens(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  bool in_token = false;
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const char32_t c = unicode::decode_front(text.substr(i), len);
    if (unicode::is_white_space(c)) {
      if (in_token) out.push_back(text.substr(start, i - start));
      in_token = false;
    } else if (!in_token) {
      in_token = true;
      start = i;
    }
    i += len;
  }
  if (in_token) out.push_back(text.substr(start));
  return out;
}

using EEK = EinopsEinsumError::Kind;

} // namespace

std::variant<EinopsEinsumEquation, EinopsEinsumError>
parse_einops_einsum_equation(std::string_view text) {
  auto split = split_einops_arrow(text);
  if (const size_t *n = std::get_if<size_t>(&split)) {
    return EinopsEinsumError{EEK::ArrowCount, {}, *n};
  }
  auto [left, right] = std::get<std::pair<std::string_view, std::string_view>>(split);
  EinopsEinsumEquation eq;
  bool input_ellipsis = false;
  auto check_token = [](std::string_view t) -> std::optional<EinopsEinsumError> {
    // Tested ahead of the name check, which would otherwise report "(a" as a plain invalid axis.
    if (t.find_first_of("()") != std::string_view::npos) {
      return EinopsEinsumError{EEK::ParenthesizedAxes, {}, 0};
    }
    if (!valid_einops_axis(t)) return EinopsEinsumError{EEK::InvalidAxis, std::string(t), 0};
    return std::nullopt;
  };
  size_t start = 0;
  // Runs at least once and also after a trailing comma, so an empty term is kept as an input with
  // no axes, matching an operand of rank 0.
  while (true) {
    const size_t comma = left.find(',', start);
    std::string_view term = left.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::vector<EinopsEinsumItem> items;
    bool seen = false;
    for (std::string_view t : einsum_tokens(term)) {
      if (t == "...") {
        if (seen) return EinopsEinsumError{EEK::MultipleEllipses, {}, 0};
        seen = true;
        input_ellipsis = true;
        items.push_back(EinopsEinsumItem{true, 0});
        continue;
      }
      if (auto e = check_token(t)) return std::move(*e);
      // Starts at one past the last name, which doubles as the "not found" value. A name repeated
      // within a term or across terms reuses its index, so its dimensions are later checked
      // against each other.
      size_t index = eq.axis_names.size();
      for (size_t k = 0; k < eq.axis_names.size(); ++k) {
        if (eq.axis_names[k] == t) index = k;
      }
      if (index == eq.axis_names.size()) eq.axis_names.emplace_back(t);
      items.push_back(EinopsEinsumItem{false, index});
    }
    eq.inputs.push_back(std::move(items));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  bool seen = false;
  for (std::string_view t : einsum_tokens(right)) {
    if (t == "...") {
      if (seen) return EinopsEinsumError{EEK::MultipleEllipses, {}, 0};
      seen = true;
      eq.output.push_back(EinopsEinsumItem{true, 0});
      continue;
    }
    if (auto e = check_token(t)) return std::move(*e);
    std::optional<size_t> index;
    for (size_t k = 0; k < eq.axis_names.size(); ++k) {
      if (eq.axis_names[k] == t) index = k;
    }
    // The output never introduces names. This is what guarantees that each output index refers to
    // an axis some operand supplies.
    if (!index) return EinopsEinsumError{EEK::OutputAxisNotFound, std::string(t), 0};
    for (const EinopsEinsumItem &o : eq.output) {
      if (!o.ellipsis && o.axis == *index) {
        return EinopsEinsumError{EEK::OutputAxisRepeated, std::string(t), 0};
      }
    }
    eq.output.push_back(EinopsEinsumItem{false, *index});
  }
  // Any input term may supply the ellipsis, so this compares against the flag collected over all
  // of them.
  if (seen && !input_ellipsis) return EinopsEinsumError{EEK::OutputEllipsisWithoutInput, {}, 0};
  return eq;
}

// Gathers the dimensions each operand gives to every axis, settles one length per axis, then reads
// the output off those. For "i j, j k -> i k" with shapes (2, 3) and (3, 4), j collects 3 twice
// and the result is (2, 4).
ShapeResult<IntTuple> evaluate_einops_einsum(const EinopsEinsumEquation &eq,
                                             std::span<const IntTuple> operands) {
  if (operands.size() != eq.inputs.size()) {
    return ShapeError::message(fmt::format("einops.einsum: expected {} operands, got {}",
                                           eq.inputs.size(), operands.size()));
  }
  std::vector<std::vector<Int>> per_axis(eq.axis_names.size());
  // Starts at rank 0 and is broadcast with the dimensions each operand's ellipsis covers, so
  // operands may cover different numbers of them.
  IntTuple ellipsis = IntTuple::concrete({});
  for (size_t k = 0; k < operands.size(); ++k) {
    const IntTuple &s = operands[k];
    if (s.kind() != IntTuple::Kind::Concrete) {
      return ShapeError::unsupported("einops.einsum: statically known operand ranks are required");
    }
    const std::vector<EinopsEinsumItem> &term = eq.inputs[k];
    size_t named = 0;
    bool has_ellipsis = false;
    for (const EinopsEinsumItem &it : term) {
      named += it.ellipsis ? 0 : 1;
      has_ellipsis = has_ellipsis || it.ellipsis;
    }
    const std::vector<Int> &dims = s.dims();
    const size_t r = dims.size();
    // An ellipsis may cover no dimensions, so only too small a rank fails there. The check also
    // keeps `r - named` below from wrapping.
    if (has_ellipsis ? r < named : r != named) {
      return ShapeError::message(fmt::format("einops.einsum: expected operand rank {}{}, got {}",
                                             has_ellipsis ? "at least " : "", named, r));
    }
    size_t p = 0;
    for (const EinopsEinsumItem &it : term) {
      if (!it.ellipsis) {
        per_axis[it.axis].push_back(dims[p++]);
        continue;
      }
      // The ellipsis takes what the named axes leave over, wherever it stands in the term: "i ...
      // j" at rank 5 has two names, so it covers the three dimensions from index 1.
      std::vector<Int> covered(dims.begin() + static_cast<ptrdiff_t>(p),
                               dims.begin() + static_cast<ptrdiff_t>(p + (r - named)));
      for (Int &d : covered) d = shape_ops::canonicalize_int_dim(std::move(d));
      ShapeResult<IntTuple> b = broadcast_shapes(ellipsis, IntTuple::concrete(std::move(covered)));
      if (auto *e = std::get_if<ShapeError>(&b)) return std::move(*e);
      ellipsis = std::get<IntTuple>(std::move(b));
      p += r - named;
    }
  }
  std::vector<Int> axis_dims;
  for (size_t a = 0; a < per_axis.size(); ++a) {
    std::optional<int64_t> first_literal;
    bool all_equal = true;
    for (const Int &d : per_axis[a]) {
      if (std::optional<int64_t> v = literal_of(d)) {
        if (!first_literal) {
          // Named axes do not broadcast: literals 1 and 3 for the same axis are a conflict.
          first_literal = v;
        } else if (*first_literal != *v) {
          return ShapeError::message(fmt::format("{}: {} '{}' has conflicting dimensions {} and {}",
                                                 "einops.einsum", "axis", eq.axis_names[a],
                                                 *first_literal, *v));
        }
      }
      all_equal = all_equal && d == per_axis[a].front();
    }
    // A literal from any operand wins over symbolic or gradual dimensions. Without one, the
    // dimension is kept only if all operands agree on it; otherwise the axis becomes gradual.
    if (first_literal) {
      axis_dims.push_back(Int::literal(*first_literal));
    } else if (!per_axis[a].empty() && all_equal) {
      axis_dims.push_back(per_axis[a].front());
    } else {
      axis_dims.push_back(Int::gradual());
    }
  }
  std::vector<Int> out;
  for (const EinopsEinsumItem &it : eq.output) {
    if (!it.ellipsis) {
      out.push_back(shape_ops::canonicalize_int_dim(axis_dims[it.axis]));
      continue;
    }
    // Checked only when the output has an ellipsis, so an undetermined broadcast rank does not
    // matter to equations that drop those dimensions.
    if (ellipsis.kind() != IntTuple::Kind::Concrete) {
      return ShapeError::unsupported("einops.einsum: cannot determine ellipsis rank");
    }
    for (const Int &d : ellipsis.dims()) out.push_back(shape_ops::canonicalize_int_dim(d));
  }
  return IntTuple::concrete(std::move(out));
}

} // namespace torvane::shapes
