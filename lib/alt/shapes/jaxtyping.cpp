// jaxtyping annotations: recognising the dtype wrapper (by the bindings it comes from), finding
// the array class's one open shape parameter, and reading the shape string ("b c", "3 _ b+1",
// "*rest c", "... c") into a shape whose names are the declared shape variables.

#include "lib/alt/shapes/jaxtyping.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"

#include "lib/binding/binding.h"
#include "lib/binding/shapes/shape_jaxtyping.h"
#include "lib/solver/shapes/shape_ops.h"
#include "python_parser/ast_ops.h"
#include "types/heap.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace torvane::alt {

namespace jaxtyping {

namespace {

// Words that `is_identifier` refuses even though their spelling fits a name, so a shape string
// holding `for` or `None` ends as an unsupported token.
constexpr std::array<std::string_view, 35> kKeywords = {
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

// Works on bytes: each byte from 0x80 up counts as a letter, so UTF-8 names pass without being
// decoded. Digits are accepted after the first byte, which makes `b2` a name and `2b` not. `_`
// passes too, so callers that give it another meaning must test for it first.
bool is_identifier(std::string_view t) {
  if (t.empty()) return false;
  auto start = [](unsigned char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
  };
  if (!start(static_cast<unsigned char>(t[0]))) return false;
  for (char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    if (!start(c) && !(c >= '0' && c <= '9')) return false;
  }
  for (std::string_view k : kKeywords) {
    if (t == k) return false;
  }
  return true;
}

// An optional sign and decimal digits, within the signed 64-bit range.
std::optional<int64_t> parse_number(std::string_view t) {
  std::string_view digits = t;
  bool negative = false;
  // The sign is split off because `std::from_chars` does not accept a leading `+`; a `-` is put
  // back before the conversion.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Checked before the conversion so that a second sign cannot slip through: for `+-3` the
  // remaining text is `-3`, which `from_chars` alone would read as minus three.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with its sign so that the smallest value fits.
  std::string text = negative ? "-" + std::string(digits) : std::string(digits);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value outside 64 bits sets `ec` and gives no number. Such text is no identifier either, so
  // the token is reported as unsupported and not clamped or wrapped.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

bool is_dtype_name(std::string_view name) { return binding::is_jaxtyping_dtype_name(name); }

// One operand of a sum or difference. The order of the two tests does not matter, since a number
// starts with a digit or sign and a name with neither. Empty text fails both, which is how `n+`
// with its missing right side gets rejected.
std::optional<ShapeAtom> parse_shape_atom(std::string_view text) {
  if (std::optional<int64_t> n = parse_number(text)) return ShapeAtom{NumberAtom{*n}};
  if (is_identifier(text)) return ShapeAtom{NameAtom{std::string(text)}};
  return std::nullopt;
}

// Splits on whitespace and stops at the first bad token. Dimensions go to `prefix` until a
// variadic is seen and to `suffix` afterwards: `b *rest 3 n+1` gives prefix [b], variadic `rest`,
// suffix [3, n+1]. An empty or blank string succeeds with no dimensions and no variadic. Names are
// not looked up here; `Reader` does that later.
std::variant<ShapeSpec, ShapeStringError> parse_shape_string(std::string_view text) {
  ShapeSpec out;
  auto unsupported = [](std::string_view token) {
    return ShapeStringError{ShapeStringError::Kind::UnsupportedToken, std::string(token)};
  };
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size()) break;
    size_t j = i;
    while (j < text.size() && !is_space(text[j])) ++j;
    // Kept unchanged so that an error quotes the token as typed, including the parentheses and `#`
    // removed from `tok` below.
    const std::string_view written = text.substr(i, j - i);
    i = j;
    std::string_view tok = written;
    // Drops one outer pair, so `(n+1)` reads as `n+1`. Tokens were already cut at spaces, so `(n +
    // 1)` arrives as `(n`, `+` and `1)`, and the first of these is unsupported. `()` leaves an
    // empty token, which falls through to the unsupported case.
    if (tok.size() > 1 && tok.front() == '(' && tok.back() == ')') {
      tok = tok.substr(1, tok.size() - 2);
    }
    if (tok.starts_with("*") || tok == "...") {
      // Tested before the name is looked at, so a second variadic gets this error even when its
      // own name is malformed.
      if (out.variadic) return ShapeStringError{ShapeStringError::Kind::MultipleVariadics, {}};
      if (tok == "...") {
        out.variadic = ShapeVariadic{ShapeVariadic::Kind::Anonymous, {}};
        continue;
      }
      std::string_view rest = tok.substr(1);
      // `*#rest` and `*rest` give the same result: the `#` is accepted and leaves no trace in the
      // spec. A lone `*` leaves an empty name and is rejected on the next line.
      if (rest.starts_with("#")) rest.remove_prefix(1);
      if (!is_identifier(rest)) return unsupported(written);
      out.variadic = ShapeVariadic{ShapeVariadic::Kind::Named, std::string(rest)};
      continue;
    }
    if (tok.starts_with("#")) tok.remove_prefix(1);
    ShapeDim dim;
    // Must come before the identifier test, which would accept `_` as a name and later have it
    // looked up as a declared variable.
    if (tok == "_") {
      dim.kind = ShapeDim::Kind::Anonymous;
    } else if (std::optional<int64_t> n = parse_number(tok)) {
      dim.kind = ShapeDim::Kind::Fixed;
      dim.fixed = *n;
    } else {
      size_t op = std::string_view::npos;
      // Looks for the rightmost operator and leaves out position 0, where a sign belongs to a
      // number: `-1+n` splits at the `+` into -1 and n. Because each side must then be a single
      // atom, chains fail: `a+b-1` splits at the `-`, and `a+b` is not an atom.
      for (size_t k = tok.size(); k-- > 1;) {
        if (tok[k] == '+' || tok[k] == '-') {
          op = k;
          break;
        }
      }
      if (op != std::string_view::npos) {
        std::optional<ShapeAtom> l = parse_shape_atom(tok.substr(0, op));
        std::optional<ShapeAtom> r = parse_shape_atom(tok.substr(op + 1));
        if (!l || !r) return unsupported(written);
        dim.kind = tok[op] == '+' ? ShapeDim::Kind::Plus : ShapeDim::Kind::Minus;
        dim.left = std::move(*l);
        dim.right = std::move(*r);
      } else if (is_identifier(tok)) {
        dim.kind = ShapeDim::Kind::Named;
        dim.name = std::string(tok);
      } else {
        return unsupported(written);
      }
    }
    (out.variadic ? out.suffix : out.prefix).push_back(std::move(dim));
  }
  return out;
}

} // namespace jaxtyping

namespace {

using jaxtyping::ShapeDim;

// Number of forwarding hops that may be followed. Going past it is fatal, so a cycle among the
// bindings cannot loop forever.
constexpr size_t kOriginDepthLimit = 16;

// The binding a name's use stands for, through forwarding bindings; none for a name without
// a key.
const binding::Binding *binding_origin_for_name(const binding::Bindings &b, py::TextRange range) {
  // The key is built from the range of this one use, so `range` has to be the range of the name
  // expression itself.
  std::optional<Idx<binding::Key>> idx = b.find_key(binding::Key::bound_name(range));
  if (!idx) return nullptr;
  for (size_t step = 0;; ++step) {
    if (step > kOriginDepthLimit) {
      TORVANE_FATAL("exceeded binding depth limit while resolving jaxtyping origin");
    }
    const binding::Binding &binding = b.get(*idx);
    switch (binding.kind()) {
    case binding::BindingKind::Forward:
    case binding::BindingKind::PromoteForward:
    case binding::BindingKind::ForwardToFirstUse:
      idx = binding.key_idx();
      continue;
    case binding::BindingKind::PossibleLegacyTParam:
      // Either kind leads to the binding the name stands for: a bare name's own, or the base
      // binding of a dotted name (`jt` in `jt.Float`).
      idx = b.get(binding.legacy_tparam()).idx;
      continue;
    default:
      return &binding;
    }
  }
}

// Read from the bindings alone, with the predicate by which the binder keeps shape strings.
bool is_dtype_wrapper(AnswersSolver &s, const py::Expr &object) {
  const binding::Bindings &b = s.bindings();
  // The callback may return null for a name that has no key.
  return binding::names_jaxtyping_dtype_wrapper(object, b.names(), [&](const py::ExprName &n) {
    return binding_origin_for_name(b, n.range);
  });
}

// Picks out the type parameters that can hold a shape. A TypeVar with no restriction, or with one
// other than a bound, does not qualify; the kind test must come before `bound_type()` is read.
bool is_int_tuple_bounded(const Quantified &q) {
  return q.kind == QuantifiedKind::TypeVar && q.restriction.kind() == Restriction::Kind::Bound &&
         q.restriction.bound_type().is(TypeKind::IntTuple);
}

bool refers_to(const Type &t, const Quantified &q) {
  bool found = false;
  for_each_quantified(t, [&](const Quantified &other) { found = found || other == q; });
  return found;
}

// `index` is a position in both the class's type parameters and the arguments of `array`, because
// `array_target` searches just the part the two lists share. That lets the caller write to the
// argument without another bounds check.
struct Target {
  ClassType array;
  size_t index = 0;
};

// Turns parsed dimensions into types, reporting bad names as it goes. `range_` is the subscript's
// range and selects the declarations to search, while the `at` passed to each method is where an
// error is shown; mixing them up would break the lookup. The solver and collector are held by
// reference and must outlive the reader.
class Reader {
public:
  Reader(AnswersSolver &s, py::TextRange range, error::ErrorCollector &errors)
      : s_(s), range_(range), errors_(errors) {}

  // A declared shape variable of the expected kind, or the error `Any` after a report.
  Type declared(std::string_view name, QuantifiedKind expected, py::TextRange at) {
    const Quantified *q = s_.bindings().shape_declarations().resolve(
        range_, binding::ShapeDeclarationKind::StaticJaxtyping, name);
    auto role = [](QuantifiedKind k) {
      return k == QuantifiedKind::IntVar ? "a dimension" : "a variadic shape";
    };
    if (q == nullptr) {
      errors_.add(at, ErrorKind::InvalidAnnotation,
                  fmt::format("`{}` is not declared by `@static_jaxtyping`. Add it to the "
                              "declaration to use it as a dimension",
                              name));
      return Type::any_error();
    }
    // Leaves two kinds, which `role` depends on: it calls everything that is not an IntVar a
    // variadic shape.
    if (q->kind != QuantifiedKind::IntVar && q->kind != QuantifiedKind::TypeVar) {
      TORVANE_FATAL("jaxtyping declarations only create IntVar or TypeVar");
    }
    // For example, `*n` with `n` declared as an IntVar reports that `n` is used as a variadic
    // shape but declared as a dimension.
    if (q->kind != expected) {
      errors_.add(at, ErrorKind::InvalidAnnotation,
                  fmt::format("`{}` is used as {} but declared as {}", name, role(expected),
                              role(q->kind)));
      return Type::any_error();
    }
    return q->to_type();
  }

  // Names are requested as IntVar, so a variable declared for a variadic shape cannot take part in
  // arithmetic.
  Type atom(const jaxtyping::ShapeAtom &a, py::TextRange at) {
    if (const auto *n = std::get_if<jaxtyping::NumberAtom>(&a)) {
      return Int::literal(n->value).to_type();
    }
    return declared(std::get<jaxtyping::NameAtom>(a).name, QuantifiedKind::IntVar, at);
  }

  // Gives exactly one type per dimension, in order. A name that fails becomes an error `Any` in
  // its own place, so the number of dimensions stays as written and later names are still checked.
  std::vector<Type> dim_types(const std::vector<ShapeDim> &dims, py::TextRange at) {
    std::vector<Type> out;
    out.reserve(dims.size());
    for (const ShapeDim &d : dims) {
      switch (d.kind) {
      case ShapeDim::Kind::Fixed:
        out.push_back(Int::literal(d.fixed).to_type());
        break;
      case ShapeDim::Kind::Anonymous:
        // `_` was written on purpose, so it gets the implicit `Any` and not the error one that
        // marks a reported failure.
        out.push_back(Type::any_implicit());
        break;
      case ShapeDim::Kind::Named:
        out.push_back(declared(d.name, QuantifiedKind::IntVar, at));
        break;
      case ShapeDim::Kind::Plus:
      case ShapeDim::Kind::Minus: {
        Type l = atom(d.left, at);
        Type r = atom(d.right, at);
        // Both sides are resolved before this test, so `a+b` with two undeclared names reports
        // each of them. The result is then an error `Any` and no sum is built from a failed
        // operand.
        if (l.is_any() || r.is_any()) {
          out.push_back(Type::any_error());
          break;
        }
        Int sum = Int::binary(d.kind == ShapeDim::Kind::Plus ? Int::Kind::Add : Int::Kind::Sub,
                              shape_ops::type_to_dim_recover(l), shape_ops::type_to_dim_recover(r));
        out.push_back(shape_ops::canonicalize_int_dim(std::move(sum)).to_type());
        break;
      }
      }
    }
    return out;
  }

private:
  AnswersSolver &s_;
  py::TextRange range_;
  error::ErrorCollector &errors_;
};

// The array class and the position of its one open shape parameter; none when there is no
// such target. `kept` receives the diagnostics of reading the array type.
std::optional<Target> array_target(AnswersSolver &s, const py::Expr &array,
                                   const TypeFormContext &ctx, error::ErrorCollector &kept) {
  bool bare_class = false;
  bool alias = false;
  const py::Expr &object =
      array.is<py::ExprSubscript>() ? array.as<py::ExprSubscript>().value : array;
  {
    // This inference serves just to classify the expression, so its diagnostics are thrown away.
    // The array is read again below, and that reading is the one whose diagnostics can reach the
    // caller.
    error::ErrorCollector quiet = discarding_collector(s);
    Type obj = expr_infer(s, object, quiet);
    // With a subscript, `object` is merely the part before the brackets, so finding a class there
    // does not make the annotation a bare class.
    if (obj.is(TypeKind::ClassDef)) bare_class = !array.is<py::ExprSubscript>();
    if (obj.is(TypeKind::TypeAlias) || obj.is(TypeKind::Forall)) alias = true;
  }
  if (alias) return std::nullopt;
  error::ErrorCollector scratch(s.module(), error::ErrorStyle::Delayed);
  Type a = expr_untype(s, array, TypeFormContext::type_argument(ctx), scratch);
  const auto *ct = a.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return std::nullopt;
  Arc<TParams> tparams = class_tparams(s, ct->cls());
  // Takes the shorter length so that the same `k` can index parameters and arguments alike.
  const size_t n = std::min(tparams->size(), ct->targs().size());
  std::optional<size_t> found;
  for (size_t k = 0; k < n; ++k) {
    if (!is_int_tuple_bounded((*tparams)[k])) continue;
    const Type &arg = ct->targs().args()[k];
    // An argument is open if it is an `Any` other than the error one, or a tuple shape that
    // reports itself as shapeless. An already fixed shape is not overwritten.
    bool open = arg.is_any() && arg.any_style() != AnyStyle::Error;
    if (!open) {
      std::optional<IntTuple> shape = shape_ops::from_shape_arg_or_tuple_carrier(arg);
      open = shape && shape->is_shapeless();
    }
    if (!open) continue;
    // With two open shape parameters there is no telling which one the string describes, so no
    // target is given.
    if (found) return std::nullopt;
    found = k;
  }
  if (!found) return std::nullopt;
  const Quantified &shape_param = (*tparams)[*found];
  for (size_t k = 0; k < tparams->size(); ++k) {
    if (k == *found) continue;
    const auto &d = (*tparams)[k].default_ty;
    // The caller replaces a single argument. A parameter whose default mentions the shape
    // parameter would not follow that change, so such a class is refused, even where that argument
    // was given explicitly.
    if (d && refers_to(*d, shape_param)) return std::nullopt;
  }
  // The bare class leaves its shape parameter open on purpose: no implicit-`Any` report for it.
  const std::string dropped_prefix =
      fmt::format("Cannot determine the type parameter `{}` ", shape_param.name.view());
  std::vector<error::Error> items;
  for (error::Error &e : scratch.take_errors()) {
    // All four conditions are needed: the same kind of report for another type parameter, or for
    // an expression nested inside the array, must still come through.
    if (bare_class && e.error_kind() == ErrorKind::ImplicitAnyTypeArgument &&
        e.range() == array.range() && e.msg_header().starts_with(dropped_prefix)) {
      continue;
    }
    items.push_back(std::move(e));
  }
  kept.append_if(items, [] { return true; });
  return Target{*ct, *found};
}

} // namespace

// Answers from the feature setting and the wrapper's bindings alone. True does not promise a
// result from `parse_jaxtyping_type_form`, which also needs a matching declaration and a usable
// array class.
bool is_jaxtyping_form(AnswersSolver &s, const py::ExprSubscript &subscript) {
  if (!tensor_shapes_enabled(s)) return false;
  return is_dtype_wrapper(s, subscript.value);
}

// No value means the form is not handled here, and every such return comes before anything is
// added to `errors`, so the caller can go on without stray reports. Once a target is found the
// form is claimed: malformed input is then reported and gives an error `Any`. `range` must be the
// subscript's own range, as the declaration lookups are keyed by it.
std::optional<Type> parse_jaxtyping_type_form(AnswersSolver &s, const py::Expr &object,
                                              const py::Expr &argument, py::TextRange range,
                                              const TypeFormContext &ctx,
                                              error::ErrorCollector &errors) {
  if (!tensor_shapes_enabled(s)) return std::nullopt;
  const std::span<const py::Expr> args = py::tuple_elements_or_self(argument);
  // Must precede the use of `args[0]` below, since an empty tuple has no elements.
  if (const auto *t = argument.dyn<py::ExprTuple>(); t != nullptr && t->elts.size() == 0) {
    return std::nullopt;
  }
  const binding::ShapeDeclarations &declarations = s.bindings().shape_declarations();
  if (!declarations.is_jaxtyping_subscript(range)) {
    if (!is_dtype_wrapper(s, object)) return std::nullopt;
    // A subscript the binder did not take for a jaxtyping form had its strings parsed as
    // forward references ("b" became the name `b`): only a string still in place is a shape.
    if (args.size() >= 2 && !args[1].is<py::ExprStringLiteral>()) return std::nullopt;
  }
  if (!declarations.contains(range, binding::ShapeDeclarationKind::StaticJaxtyping)) {
    return std::nullopt;
  }
  // Holds the array's diagnostics back until the target is known; with no target they are dropped
  // here.
  error::ErrorCollector kept(s.module(), error::ErrorStyle::Delayed);
  std::optional<Target> target = array_target(s, args[0], ctx, kept);
  if (!target) return std::nullopt;
  errors.extend(std::move(kept));

  // Comes after the target search, so a wrong count is reported just for arrays this code can
  // handle. A single argument that is not a tuple counts as one.
  if (args.size() != 2) {
    errors.add(range, ErrorKind::InvalidAnnotation,
               fmt::format("jaxtyping annotations require exactly 2 arguments (array type and "
                           "shape string), got {}",
                           args.size()));
    return Type::any_error();
  }
  const auto *lit = args[1].dyn<py::ExprStringLiteral>();
  if (lit == nullptr) {
    errors.add(args[1].range(), ErrorKind::InvalidAnnotation,
               "Second argument to jaxtyping annotation must be a string literal");
    return Type::any_error();
  }
  // The whole literal's range is used for every error about its contents; the token or name in the
  // message tells which dimension is meant.
  const py::TextRange at = lit->range;
  auto parsed = jaxtyping::parse_shape_string(lit->to_str());
  if (const auto *err = std::get_if<jaxtyping::ShapeStringError>(&parsed)) {
    errors.add(at, ErrorKind::InvalidAnnotation,
               err->kind == jaxtyping::ShapeStringError::Kind::MultipleVariadics
                   ? std::string("Tensor shape can have at most one variadic dimension")
                   : fmt::format("Unsupported dimension expression `{}`; use a name, `name+1`, "
                                 "or `name-1`",
                                 err->token));
    return Type::any_error();
  }
  const jaxtyping::ShapeSpec &written = std::get<jaxtyping::ShapeSpec>(parsed);
  Reader reader(s, range, errors);
  std::vector<Type> prefix = reader.dim_types(written.prefix, at);
  IntTuple shape = IntTuple::gradual();
  // Without a variadic the suffix is empty, so the prefix is the full shape. `b 3` gives a shape
  // of exactly two dimensions, and an empty string one of none.
  if (!written.variadic) {
    std::vector<Int> dims;
    dims.reserve(prefix.size());
    for (const Type &t : prefix) dims.push_back(shape_ops::type_to_dim_recover(t));
    shape = shape_ops::normalize(IntTuple::concrete(std::move(dims)));
  } else {
    // The suffix is resolved before the variadic's name, so with `*r n` and neither declared, `n`
    // is reported first.
    std::vector<Type> suffix = reader.dim_types(written.suffix, at);
    Type middle = written.variadic->kind == jaxtyping::ShapeVariadic::Kind::Anonymous
                      ? shape_ops::gradual_shape_middle()
                      : reader.declared(written.variadic->name, QuantifiedKind::TypeVar, at);
    shape = shape_ops::unpacked_from_types(prefix, std::move(middle), suffix);
  }
  ClassType out = std::move(target->array);
  // Replaces just the open shape argument; the class's other arguments, such as an element type,
  // stay as they were read.
  out.targs_mut().split_mut().second[target->index] =
      s.solver().heap().mk_int_tuple(std::move(shape));
  return out.to_type();
}

} // namespace torvane::alt
