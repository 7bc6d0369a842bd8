// The semantic syntax checker.
//
// Rules follow what CPython's symbol table and compiler reject, with this project's texts:
//   * `__future__` imports: only the docstring (a plain string literal as the very first
//     statement) and other `__future__` imports may precede one. Like CPython, the module is
//     matched by name whatever the leading dots.
//   * Irrefutable patterns: a case pattern may be irrefutable only when it is the last case
//     or has a guard; inside an or-pattern only the last alternative inherits that
//     permission; sub-patterns of sequences, mappings and classes are never reported (they
//     do not make anything unreachable) but are searched for nested or-patterns.
//   * Names bound by a pattern: each alternative of an or-pattern starts afresh, all
//     alternatives must bind the same set, and that set then joins the enclosing bindings.
//   * Duplicate mapping keys compare by value, as a Python set would: `1`, `1.0`, `True` and
//     `1 + 0j` are one key, `"a"` and `b"a"` are two. Attribute keys are not compared.
//   * A walrus may not rebind a variable of a comprehension's `for` in the element or the
//     conditions (a nested comprehension reports the names it binds itself; lambdas have
//     their own scope; iterables are a different rule and are left alone).

#include "python_parser/semantic_syntax.h"

#include "python_parser/visitor.h"
#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>
#include <vector>

namespace torvane::py {

// The names repeat the enumerators' spelling and are string literals, so the view stays valid for
// the whole run. A new kind needs a case here and in `message()`, or it ends in the unreachable
// check.
std::string_view semantic_syntax_error_kind_name(SemanticSyntaxErrorKind kind) {
  switch (kind) {
  case SemanticSyntaxErrorKind::LateFutureImport:
    return "LateFutureImport";
  case SemanticSyntaxErrorKind::ReboundComprehensionVariable:
    return "ReboundComprehensionVariable";
  case SemanticSyntaxErrorKind::DuplicateTypeParameter:
    return "DuplicateTypeParameter";
  case SemanticSyntaxErrorKind::MultipleCaseAssignment:
    return "MultipleCaseAssignment";
  case SemanticSyntaxErrorKind::IrrefutableCaseCapture:
    return "IrrefutableCaseCapture";
  case SemanticSyntaxErrorKind::IrrefutableCaseWildcard:
    return "IrrefutableCaseWildcard";
  case SemanticSyntaxErrorKind::SingleStarredAssignment:
    return "SingleStarredAssignment";
  case SemanticSyntaxErrorKind::DuplicateMatchKey:
    return "DuplicateMatchKey";
  case SemanticSyntaxErrorKind::DuplicateMatchClassAttribute:
    return "DuplicateMatchClassAttribute";
  case SemanticSyntaxErrorKind::DuplicateParameter:
    return "DuplicateParameter";
  case SemanticSyntaxErrorKind::DuplicateKeywordArgument:
    return "DuplicateKeywordArgument";
  case SemanticSyntaxErrorKind::NonlocalAtModuleLevel:
    return "NonlocalAtModuleLevel";
  case SemanticSyntaxErrorKind::NonModuleStarImport:
    return "NonModuleStarImport";
  case SemanticSyntaxErrorKind::BreakOutsideLoop:
    return "BreakOutsideLoop";
  case SemanticSyntaxErrorKind::ContinueOutsideLoop:
    return "ContinueOutsideLoop";
  case SemanticSyntaxErrorKind::DifferentMatchPatternBindings:
    return "DifferentMatchPatternBindings";
  case SemanticSyntaxErrorKind::StarredExpressionUsage:
    return "StarredExpressionUsage";
  }
  TORVANE_UNREACHABLE("bad semantic syntax error kind {}", static_cast<int>(kind));
}

// `data` holds the name, key or module for the kinds whose text quotes something. The other kinds
// ignore it, and their reports leave it empty.
std::string SemanticSyntaxError::message() const {
  switch (kind) {
  case SemanticSyntaxErrorKind::LateFutureImport:
    return "__future__ imports must be at the top of the file";
  case SemanticSyntaxErrorKind::ReboundComprehensionVariable:
    return "assignment expression cannot rebind comprehension variable";
  case SemanticSyntaxErrorKind::DuplicateTypeParameter:
    return "duplicate type parameter";
  case SemanticSyntaxErrorKind::MultipleCaseAssignment:
    return fmt::format("multiple assignments to name `{}` in pattern", data);
  case SemanticSyntaxErrorKind::IrrefutableCaseCapture:
    return fmt::format("name capture `{}` makes remaining patterns unreachable", data);
  case SemanticSyntaxErrorKind::IrrefutableCaseWildcard:
    return "wildcard makes remaining patterns unreachable";
  case SemanticSyntaxErrorKind::SingleStarredAssignment:
    return "starred assignment target must be in a list or tuple";
  case SemanticSyntaxErrorKind::DuplicateMatchKey:
    return fmt::format("mapping pattern checks duplicate key `{}`", data);
  case SemanticSyntaxErrorKind::DuplicateMatchClassAttribute:
    return fmt::format("attribute name `{}` repeated in class pattern", data);
  case SemanticSyntaxErrorKind::DuplicateParameter:
    return fmt::format("Duplicate parameter \"{}\"", data);
  case SemanticSyntaxErrorKind::DuplicateKeywordArgument:
    return fmt::format("Duplicate keyword argument `{}`", data);
  case SemanticSyntaxErrorKind::NonlocalAtModuleLevel:
    return "nonlocal declaration not allowed at module level";
  case SemanticSyntaxErrorKind::NonModuleStarImport:
    return fmt::format("`from {} import *` only allowed at module level", data);
  case SemanticSyntaxErrorKind::BreakOutsideLoop:
    return "`break` outside loop";
  case SemanticSyntaxErrorKind::ContinueOutsideLoop:
    return "`continue` outside loop";
  case SemanticSyntaxErrorKind::DifferentMatchPatternBindings:
    return "alternative patterns bind different names";
  case SemanticSyntaxErrorKind::StarredExpressionUsage:
    return "Starred expression cannot be used here";
  }
  TORVANE_UNREACHABLE("bad semantic syntax error kind {}", static_cast<int>(kind));
}

namespace {

void report(SemanticSyntaxContext &ctx, SemanticSyntaxErrorKind kind, TextRange range,
            std::string data = {}) {
  ctx.report_semantic_error(
      SemanticSyntaxError{kind, std::move(data), range, ctx.python_version()});
}

// A set of names that stays a short list until it grows (most sets hold a few names).
class NameSet {
public:
  // False when `name` was already present.
  bool insert(std::string_view name) {
    // Duplicates are turned away first, so the three branches below can add the name without
    // looking again.
    if (contains(name)) return false;
    if (!big_.empty()) {
      big_.insert(name);
    } else if (small_count_ < kSmall) {
      // Pointer and length are stored, not the characters, so the text behind each name must
      // outlive the set.
      small_data_[small_count_] = name.data();
      small_size_[small_count_] = name.size();
      ++small_count_;
    } else {
      // The 17th distinct name moves the first 16 into the hash set. From then on a non-empty
      // `big_` marks it as the one place to look, and the array is no longer read.
      for (size_t i = 0; i < kSmall; ++i) big_.insert(small(i));
      big_.insert(name);
    }
    return true;
  }
  bool contains(std::string_view name) const {
    if (!big_.empty()) return big_.count(name) != 0;
    for (size_t i = 0; i < small_count_; ++i) {
      if (small(i) == name) return true;
    }
    return false;
  }
  // `small_count_` stays at 16 after the move, so it counts the names just as long as `big_` is
  // empty.
  size_t size() const { return big_.empty() ? small_count_ : big_.size(); }

private:
  std::string_view small(size_t i) const { return {small_data_[i], small_size_[i]}; }

  // Most sets (a call's keywords, a function's parameters) stay this small: they live in
  // place, unallocated and uninitialised past `small_count_`, as one is made for every
  // definition and call checked.
  static constexpr size_t kSmall = 16;
  const char *small_data_[kSmall];
  size_t small_size_[kSmall];
  size_t small_count_ = 0;
  std::unordered_set<std::string_view> big_;
};

// Calls on_duplicate(i) for each of the `n` items whose name (name_of(i)) an earlier item
// already has. Empty names (placeholders after syntax errors) are skipped.
template <class NameOf, class OnDuplicate>
void for_each_duplicate(size_t n, NameOf &&name_of, OnDuplicate &&on_duplicate) {
  // One item cannot repeat another, so the common short lists return before a set is built.
  if (n < 2) return;
  NameSet seen;
  for (size_t i = 0; i < n; ++i) {
    std::string_view name = name_of(i);
    if (name.empty()) continue;
    // Each repetition is reported, not just the first: for the names a, a, a the callback runs
    // with 1 and 2. It is not called for empty names, so callbacks may rely on the name being
    // there.
    if (!seen.insert(name)) on_duplicate(i);
  }
}

// ---------------------------------------------------------------------------------------------
// Parameters, keywords, type parameters

// The `i`th parameter name of `p` in source order (posonly, args, *vararg, kwonly, **kwarg).
const Identifier &parameter_name(const Parameters &p, size_t i) {
  // `i` is reduced by the length of each group it passes. In `def f(a, /, b, *c, d, **e)`, index 3
  // becomes 2, then 1, then 0 after `*c`, and picks `d` among the keyword-only names.
  if (i < p.posonlyargs.size()) return p.posonlyargs[i].parameter.name;
  i -= p.posonlyargs.size();
  if (i < p.args.size()) return p.args[i].parameter.name;
  i -= p.args.size();
  if (p.vararg) {
    if (i == 0) return p.vararg->name;
    --i;
  }
  if (i < p.kwonlyargs.size()) return p.kwonlyargs[i].parameter.name;
  i -= p.kwonlyargs.size();
  // After all other groups just `**kwarg` is left, at index 0. The check fails if the length used
  // by the caller and the groups walked here disagree.
  TORVANE_CHECK(p.kwarg && i == 0, "parameter index out of range");
  return p.kwarg->name;
}

void check_parameters(const Parameters &p, SemanticSyntaxContext &ctx) {
  // `p.len()` must count the same groups that `parameter_name` walks, the two starred ones
  // included.
  for_each_duplicate(
      p.len(), [&](size_t i) { return parameter_name(p, i).view(); },
      [&](size_t i) {
        const Identifier &name = parameter_name(p, i);
        report(ctx, SemanticSyntaxErrorKind::DuplicateParameter, name.range, name.id.str());
      });
}

void check_keywords(const Arguments &arguments, SemanticSyntaxContext &ctx) {
  const auto &kws = arguments.keywords;
  // `**mapping` has no name and is passed as an empty one, which is skipped, so `f(**a, **b)` is
  // no duplicate. This is also why the report can dereference `arg` unchecked.
  for_each_duplicate(
      kws.size(), [&](size_t i) { return kws[i].arg ? kws[i].arg->view() : std::string_view(); },
      [&](size_t i) {
        report(ctx, SemanticSyntaxErrorKind::DuplicateKeywordArgument, kws[i].range,
               kws[i].arg->id.str());
      });
}

const Identifier &type_param_name(const TypeParam &p) {
  // Each kind of type parameter has its own node type. The explicit return type keeps the lambda
  // from returning a copy, to which the reference would dangle.
  return dispatch_type_param(p, [](const auto &n) -> const Identifier & { return n.name; });
}

void check_type_params(const Box<TypeParams> &type_params, SemanticSyntaxContext &ctx) {
  if (!type_params) return;
  const auto &params = type_params->type_params;
  for_each_duplicate(
      params.size(), [&](size_t i) { return type_param_name(params[i]).view(); },
      [&](size_t i) {
        report(ctx, SemanticSyntaxErrorKind::DuplicateTypeParameter, params[i].range());
      });
}

// ---------------------------------------------------------------------------------------------
// Starred targets and values

void check_starred_target(const Expr &target, SemanticSyntaxContext &ctx) {
  // The test looks at the outermost node alone: `*a = x` is reported, while in `*a, b = x` the
  // target is a tuple and the star inside it is allowed.
  if (target.is<ExprStarred>()) {
    report(ctx, SemanticSyntaxErrorKind::SingleStarredAssignment, target.range());
  }
}

void check_starred_value(const Expr &value, SemanticSyntaxContext &ctx) {
  // Here too a star inside a tuple passes: `return *a, b` is accepted and `return *a` is reported.
  if (value.is<ExprStarred>()) {
    report(ctx, SemanticSyntaxErrorKind::StarredExpressionUsage, value.range());
  }
}

// ---------------------------------------------------------------------------------------------
// Comprehensions

// Appends the names a `for` target binds.
void collect_target_names(const Expr &target, std::vector<std::string_view> &out) {
  // `for (a, *b) in x` gives `a` and `b`: tuples, lists and stars are opened until names are
  // reached.
  switch (target.kind()) {
  case ExprKind::Name:
    out.push_back(target.as<ExprName>().id.view());
    return;
  case ExprKind::Starred:
    collect_target_names(target.as<ExprStarred>().value, out);
    return;
  case ExprKind::Tuple:
    for (const Expr &e : target.as<ExprTuple>().elts) collect_target_names(e, out);
    return;
  case ExprKind::List:
    for (const Expr &e : target.as<ExprList>().elts) collect_target_names(e, out);
    return;
  // Targets such as `obj.attr` or `d[0]` store into an existing object and bind no name.
  default:
    return;
  }
}

// Calls f on the element (a dict comprehension's key and value) and on every condition.
template <class F> void for_each_comprehension_body(const Expr &e, F &&f) {
  switch (e.kind()) {
  case ExprKind::ListComp:
    f(e.as<ExprListComp>().elt);
    break;
  case ExprKind::SetComp:
    f(e.as<ExprSetComp>().elt);
    break;
  case ExprKind::Generator:
    f(e.as<ExprGenerator>().elt);
    break;
  case ExprKind::DictComp: {
    const auto &d = e.as<ExprDictComp>();
    // A dict comprehension may come without a key, so the key is tested before use.
    if (d.key) f(d.key);
    f(d.value);
    break;
  }
  default:
    return;
  }
  // The conditions of all clauses are included, but not the iterables, which the rule about
  // rebinding does not cover.
  for (const Comprehension &c : *comprehension_clauses(e)) {
    for (const Expr &cond : c.ifs) f(cond);
  }
}

// Walks the body of one comprehension in search of walrus targets named in `bound`. It keeps
// references to the names and the context, so both must outlive it.
class RebindingFinder {
public:
  RebindingFinder(const std::vector<std::string_view> &bound, SemanticSyntaxContext &ctx)
      : bound_(bound), ctx_(ctx) {}

  void visit(const Expr &e) {
    if (e.is_none()) return;
    if (auto *named = e.dyn<ExprNamed>()) {
      if (auto *target = named->target.dyn<ExprName>()) {
        std::string_view name = target->id.view();
        // In `[[(x := 1) for x in b] for x in a]` the inner comprehension binds `x` itself, so the
        // check of the outer one stays silent and the inner one's own check reports it.
        if (is_bound(name) && !is_shadowed(name)) {
          report(ctx_, SemanticSyntaxErrorKind::ReboundComprehensionVariable, e.range());
        }
      }
      // The value may hold further walruses, as in `(x := (y := 1))`, so it is searched even after
      // a report.
      visit(named->value);
      return;
    }
    // A walrus in a lambda binds in the lambda's scope and cannot touch the comprehension's
    // variable.
    if (e.is<ExprLambda>()) return;
    if (const auto *clauses = comprehension_clauses(e)) {
      // The targets of all clauses are pushed before the body is visited, since each is in scope
      // there. Cutting back to `mark` afterwards keeps them from hiding names in sibling
      // expressions.
      size_t mark = shadowed_.size();
      for (const Comprehension &c : *clauses) collect_target_names(c.target, shadowed_);
      for_each_comprehension_body(e, [&](const Expr &x) { visit(x); });
      shadowed_.resize(mark);
      return;
    }
    recurse(e, [&](const Expr &child) { visit(child); });
  }

private:
  static bool contains(const std::vector<std::string_view> &names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  bool is_bound(std::string_view name) const { return contains(bound_, name); }
  bool is_shadowed(std::string_view name) const { return contains(shadowed_, name); }

  const std::vector<std::string_view> &bound_;
  SemanticSyntaxContext &ctx_;
  // Names bound by the comprehensions nested in the one being checked, innermost last.
  std::vector<std::string_view> shadowed_;
};

void check_comprehension(const Expr &e, SemanticSyntaxContext &ctx) {
  const NodeList<Comprehension> &clauses = *comprehension_clauses(e);
  // The names of all clauses are gathered before the search begins: in `[(y := 1) for x in a for y
  // in b]` the element rebinds the variable of the second clause.
  std::vector<std::string_view> bound;
  for (const Comprehension &c : clauses) {
    check_starred_target(c.target, ctx);
    collect_target_names(c.target, bound);
  }
  // Targets may bind no name at all, as in `for d[0] in x`, and then nothing can be rebound.
  if (bound.empty()) return;
  RebindingFinder finder(bound, ctx);
  for_each_comprehension_body(e, [&](const Expr &x) { finder.visit(x); });
}

// ---------------------------------------------------------------------------------------------
// Mapping-pattern keys

// The value of a literal key, compared as Python compares dictionary keys.
struct KeyValue {
  // The default `None` makes a plain `KeyValue{}` the value of the key `None`.
  enum class Kind : uint8_t { Number, BigInt, Str, Bytes, None };
  Kind kind = Kind::None;
  // Number: an exact integer (bools included) when `is_int`, else a complex real + imag j.
  bool is_int = false;
  // Sign and magnitude are kept apart so that integers are compared over the full 64 bits. The
  // sign of a float or complex value lies in `real` and `imag` instead.
  bool negative = false;
  uint64_t magnitude = 0;
  double real = 0;
  double imag = 0;
  // Str, Bytes: the value; BigInt: the digits with radix prefix, lower case, no underscores.
  std::string text;

  double int_as_double() const {
    // Above 2^53 the conversion may round, so this serves the hash and complex keys, while
    // equality of integers uses the magnitude.
    double d = static_cast<double>(magnitude);
    return negative ? -d : d;
  }
};

bool int_equals_double(const KeyValue &i, double d) {
  // Infinities and fractions cannot equal an integer, and an infinity must not reach the cast
  // below.
  if (!std::isfinite(d) || d != std::trunc(d)) return false;
  // Zero is settled before the signs are compared, so `-0`, with `negative` set, still equals
  // `0.0`.
  if (i.magnitude == 0) return d == 0;
  if (i.negative != (d < 0)) return false;
  double ad = std::fabs(d);
  // The constant is 2^64. Converting a double that large to `uint64_t` is undefined, and no 64-bit
  // magnitude could equal it.
  if (ad >= 18446744073709551616.0) return false;
  return static_cast<uint64_t>(ad) == i.magnitude;
}

bool operator==(const KeyValue &a, const KeyValue &b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
  case KeyValue::Kind::None:
    return true;
  case KeyValue::Kind::Str:
  case KeyValue::Kind::Bytes:
    return a.text == b.text;
  case KeyValue::Kind::BigInt:
    return a.negative == b.negative && a.text == b.text;
  case KeyValue::Kind::Number:
    // Two integers compare exactly, without going through doubles, where 2^53 and 2^53 + 1 would
    // look alike. A magnitude of 0 ignores the sign.
    if (a.is_int && b.is_int) {
      return a.magnitude == b.magnitude && (a.magnitude == 0 || a.negative == b.negative);
    }
    // An integer equals a float or complex value when the imaginary part is zero and the real part
    // is the same integer. So `1` matches `1.0` and `1 + 0j`.
    if (a.is_int) return b.imag == 0 && int_equals_double(a, b.real);
    if (b.is_int) return a.imag == 0 && int_equals_double(b, a.real);
    return a.real == b.real && a.imag == b.imag;
  }
  TORVANE_UNREACHABLE("bad key kind");
}

// Keys that compare equal must hash alike, across number kinds too, or the hash set would miss
// duplicates. Unequal keys may collide, for `operator==` decides.
struct KeyValueHash {
  size_t operator()(const KeyValue &k) const {
    std::hash<double> hd;
    switch (k.kind) {
    case KeyValue::Kind::None:
      return 0x9e3779b9;
    case KeyValue::Kind::Str:
    case KeyValue::Kind::Bytes:
    case KeyValue::Kind::BigInt:
      // Mixing in the kind usually separates `"a"` from `b"a"`, which share their text but are
      // different keys.
      return std::hash<std::string_view>{}(k.text) ^ static_cast<size_t>(k.kind);
    case KeyValue::Kind::Number: {
      // Equal numbers have equal real parts as doubles; +0.0 folds -0.0.
      double real = (k.is_int ? k.int_as_double() : k.real) + 0.0;
      double imag = (k.is_int ? 0.0 : k.imag) + 0.0;
      // `1`, `1.0`, `True` and `1 + 0j` all arrive here as real 1.0 and imaginary 0.0, and so get
      // the same hash.
      return hd(real) * 31 + hd(imag);
    }
    }
    TORVANE_UNREACHABLE("bad key kind");
  }
};

std::optional<KeyValue> number_value(const Number &n) {
  KeyValue k;
  k.kind = KeyValue::Kind::Number;
  switch (n.kind) {
  case NumberKind::Int:
    if (n.is_big_int()) {
      k.kind = KeyValue::Kind::BigInt;
      // Digits are brought to one form, so `_` separators and the case of hex digits make no
      // difference between two keys.
      for (char c : n.big_int) {
        if (c == '_') continue;
        k.text.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      }
      return k;
    }
    k.is_int = true;
    k.magnitude = n.int_value;
    return k;
  case NumberKind::Float:
    k.real = n.float_value;
    return k;
  case NumberKind::Complex:
    // `real` stays 0. The `BinOp` case of `key_value` relies on this to tell an imaginary literal
    // from a float such as `2.5`.
    k.imag = n.imag();
    return k;
  }
  TORVANE_UNREACHABLE("bad number kind");
}

// The value of a key that is a literal, or nothing (attributes, placeholders).
std::optional<KeyValue> key_value(const Expr &key) {
  switch (key.kind()) {
  case ExprKind::NumberLiteral:
    return number_value(key.as<ExprNumberLiteral>().value);
  case ExprKind::BooleanLiteral: {
    KeyValue k;
    k.kind = KeyValue::Kind::Number;
    k.is_int = true;
    // `True` and `False` become the integers 1 and 0, which is what makes `True` and `1`
    // duplicates.
    k.magnitude = key.as<ExprBooleanLiteral>().value ? 1 : 0;
    return k;
  }
  case ExprKind::NoneLiteral:
    return KeyValue{};
  case ExprKind::StringLiteral: {
    KeyValue k;
    k.kind = KeyValue::Kind::Str;
    k.text = std::string(key.as<ExprStringLiteral>().to_str());
    return k;
  }
  case ExprKind::BytesLiteral: {
    KeyValue k;
    k.kind = KeyValue::Kind::Bytes;
    k.text = std::string(key.as<ExprBytesLiteral>().bytes());
    return k;
  }
  case ExprKind::UnaryOp: {
    const auto &u = key.as<ExprUnaryOp>();
    if (u.op != UnaryOp::USub) return std::nullopt;
    // The operand must be a number literal, so `-True` has no value here although `True` alone has
    // one.
    if (!u.operand.is<ExprNumberLiteral>()) return std::nullopt;
    std::optional<KeyValue> k = key_value(u.operand);
    if (!k) return std::nullopt;
    // All three signs are flipped because the number's form decides which one counts: `negative`
    // for integers, `real` for floats, `imag` for complex literals.
    k->negative = !k->negative;
    k->real = -k->real;
    k->imag = -k->imag;
    return k;
  }
  case ExprKind::BinOp: {
    // `real + imag j` or `real - imag j`.
    const auto &b = key.as<ExprBinOp>();
    if (b.op != Operator::Add && b.op != Operator::Sub) return std::nullopt;
    std::optional<KeyValue> left = key_value(b.left);
    std::optional<KeyValue> right = key_value(b.right);
    // The right side must be an imaginary literal, recognised as a non-integer number whose real
    // part is 0. A big integer on either side gives no value either.
    if (!left || !right || left->kind != KeyValue::Kind::Number ||
        right->kind != KeyValue::Kind::Number || right->is_int || right->real != 0) {
      return std::nullopt;
    }
    KeyValue k;
    k.kind = KeyValue::Kind::Number;
    // `3 - 4j` becomes real 3.0 and imaginary -4.0. The result is not marked `is_int`, so even `1
    // + 0j` is compared as a complex value.
    k.real = left->is_int ? left->int_as_double() : left->real;
    k.imag = b.op == Operator::Add ? right->imag : -right->imag;
    return k;
  }
  default:
    return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------------
// Rendering a key as written

void render_quoted(std::string &out, std::string_view value, StringFlags flags, bool bytes) {
  if (flags.is_unicode()) out += 'u';
  if (bytes) out += 'b';
  if (flags.has(StringFlags::PrefixRLower)) out += 'r';
  if (flags.has(StringFlags::PrefixRUpper)) out += 'R';
  // The quote character is repeated `quote_len()` times, so a triple-quoted key is shown with
  // three quotes on each side.
  std::string quote(flags.quote_len(), flags.quote_char());
  out += quote;
  if (flags.is_raw()) {
    // A raw literal's value is its source text.
    out += value;
  } else {
    // Bytes are read as `unsigned char` because plain `char` may be signed, and values from 0x80
    // up would then pass for control characters.
    for (unsigned char c : value) {
      if (c == '\\' || c == static_cast<unsigned char>(flags.quote_char())) {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c < 0x20 || c == 0x7f || (bytes && c >= 0x80)) {
        out += fmt::format("\\x{:02x}", c);
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  out += quote;
}

// Python's repr of a float: the shortest text that reads back, with `.0` on integral values.
std::string render_float(double d) {
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", d);
  // Text without a point, an exponent or an `n` would read as an integer, so `1` becomes `1.0`,
  // while `1e+20` is left alone.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

std::string render_number(const Number &n) {
  switch (n.kind) {
  case NumberKind::Int:
    return n.is_big_int() ? std::string(n.big_int) : fmt::format("{}", n.int_value);
  case NumberKind::Float:
    return render_float(n.float_value);
  case NumberKind::Complex: {
    double imag = n.imag();
    // Integral imaginary parts are shown without `.0`, so the result is `2j` and not `2.0j`. The
    // bound keeps the cast well inside the range of `int64_t`.
    if (std::isfinite(imag) && imag == std::trunc(imag) && std::fabs(imag) < 1e16) {
      return fmt::format("{}j", static_cast<int64_t>(imag));
    }
    return render_float(imag) + "j";
  }
  }
  TORVANE_UNREACHABLE("bad number kind");
}

// The source spelling of a literal key, rebuilt from the tree (spacing, escapes and number
// spellings normalised).
std::string render_key(const Expr &key) {
  // Called for keys that `key_value` accepted, so the cases here must cover the same kinds. For
  // any other kind the text is empty.
  switch (key.kind()) {
  case ExprKind::NumberLiteral:
    return render_number(key.as<ExprNumberLiteral>().value);
  case ExprKind::BooleanLiteral:
    return key.as<ExprBooleanLiteral>().value ? "True" : "False";
  case ExprKind::NoneLiteral:
    return "None";
  case ExprKind::StringLiteral: {
    std::string out;
    for (const StringLiteral &part : key.as<ExprStringLiteral>().value) {
      // Parts of a concatenated literal are joined by one space. `out` is empty before the first
      // part alone, as every rendered part contains its quotes.
      if (!out.empty()) out += ' ';
      render_quoted(out, part.value, part.flags, false);
    }
    return out;
  }
  case ExprKind::BytesLiteral: {
    std::string out;
    for (const BytesLiteral &part : key.as<ExprBytesLiteral>().value) {
      if (!out.empty()) out += ' ';
      render_quoted(out, part.value, part.flags, true);
    }
    return out;
  }
  case ExprKind::UnaryOp:
    // The sign is fixed because `key_value` accepts no unary operator but minus.
    return "-" + render_key(key.as<ExprUnaryOp>().operand);
  case ExprKind::BinOp: {
    const auto &b = key.as<ExprBinOp>();
    return fmt::format("{} {} {}", render_key(b.left), operator_symbol(b.op), render_key(b.right));
  }
  default:
    return {};
  }
}

void check_mapping_keys(const PatternMatchMapping &m, SemanticSyntaxContext &ctx) {
  if (m.keys.size() < 2) return;
  // Keys are few: compare pairwise, and hash only long mappings.
  constexpr size_t kPairwise = 16;
  // The values stay at the same index as their keys. A key without a literal value holds an empty
  // entry and is compared with nothing.
  std::vector<std::optional<KeyValue>> values;
  values.reserve(m.keys.size());
  for (const Expr &key : m.keys) values.push_back(key_value(key));
  auto report_key = [&](size_t i) {
    report(ctx, SemanticSyntaxErrorKind::DuplicateMatchKey, m.keys[i].range(),
           render_key(m.keys[i]));
  };
  if (values.size() <= kPairwise) {
    // Each key is compared with the earlier ones, so the later of two equal keys is reported. For
    // `1, 1.0, True` these are the second and the third, each once because of the `break`.
    for (size_t i = 1; i < values.size(); ++i) {
      if (!values[i]) continue;
      for (size_t j = 0; j < i; ++j) {
        if (values[j] && *values[j] == *values[i]) {
          report_key(i);
          break;
        }
      }
    }
    return;
  }
  std::unordered_set<KeyValue, KeyValueHash> seen;
  for (size_t i = 0; i < values.size(); ++i) {
    // `insert` fails when an equal key is present, which reports the same keys as the pairwise
    // loop and in the same order.
    if (values[i] && !seen.insert(*values[i]).second) report_key(i);
  }
}

// ---------------------------------------------------------------------------------------------
// Patterns

class PatternChecker {
public:
  explicit PatternChecker(SemanticSyntaxContext &ctx) : ctx_(ctx) {}

  // Checks one case pattern; `allow_irrefutable` when it is the last case or has a guard.
  void check_case(const Pattern &pattern, bool allow_irrefutable) {
    // Bindings start empty for each case, so two cases may bind the same name.
    Bindings bindings;
    check(pattern, allow_irrefutable, bindings);
  }

private:
  // `names` answers whether a name is bound. `order` keeps the identifiers as they were met, for
  // comparing alternatives and for passing them on with their ranges. It points into the tree,
  // which must outlive the check.
  struct Bindings {
    NameSet names;
    std::vector<const Identifier *> order;
  };

  void bind(const Identifier &id, Bindings &b) {
    // An empty identifier is left by a syntax error, and two of them must not count as the same
    // name bound twice.
    if (id.empty()) return;
    if (!b.names.insert(id.view())) {
      report(ctx_, SemanticSyntaxErrorKind::MultipleCaseAssignment, id.range, id.id.str());
      // A repeated name is not added to `order`, so that list holds each name once, which the size
      // comparison in `check_or` depends on.
      return;
    }
    b.order.push_back(&id);
  }

  void check(const Pattern &p, bool allow_irrefutable, Bindings &b) {
    if (p.is_none()) return;
    switch (p.kind()) {
    case PatternKind::MatchValue:
    case PatternKind::MatchSingleton:
      return;
    case PatternKind::MatchSequence:
      // `true` is passed whatever the case itself allows: a capture inside a sequence makes no
      // later case unreachable, so `case [x]:` is fine.
      for (const Pattern &sub : p.as<PatternMatchSequence>().patterns) check(sub, true, b);
      return;
    case PatternKind::MatchMapping: {
      const auto &m = p.as<PatternMatchMapping>();
      // Keys are checked apart from the sub-patterns, as they bind no names.
      check_mapping_keys(m, ctx_);
      for (const Pattern &sub : m.patterns) check(sub, true, b);
      // `**rest` is bound after the values, so in `{"a": x, **x}` the error lands on the `**x`.
      if (m.rest) bind(*m.rest, b);
      return;
    }
    case PatternKind::MatchClass: {
      const auto &c = p.as<PatternMatchClass>();
      const auto &kws = c.arguments.keywords;
      for_each_duplicate(
          kws.size(), [&](size_t i) { return kws[i].attr.view(); },
          [&](size_t i) {
            report(ctx_, SemanticSyntaxErrorKind::DuplicateMatchClassAttribute, kws[i].range,
                   kws[i].attr.id.str());
          });
      for (const Pattern &sub : c.arguments.patterns) check(sub, true, b);
      // The positional and keyword sub-patterns share one set of bindings: `Point(x, y=x)` binds
      // `x` twice and is reported.
      for (const PatternKeyword &kw : kws) check(kw.pattern, true, b);
      return;
    }
    case PatternKind::MatchStar:
      // A star without a name binds nothing.
      if (const auto &name = p.as<PatternMatchStar>().name) bind(*name, b);
      return;
    case PatternKind::MatchAs: {
      const auto &as = p.as<PatternMatchAs>();
      // Without an inner pattern this is a bare capture or a wildcard, both of which match
      // anything. The presence of a name tells them apart.
      if (as.pattern.is_none()) {
        if (!allow_irrefutable) {
          if (as.name) {
            report(ctx_, SemanticSyntaxErrorKind::IrrefutableCaseCapture, p.range(),
                   as.name->id.str());
          } else {
            report(ctx_, SemanticSyntaxErrorKind::IrrefutableCaseWildcard, p.range());
          }
        }
      } else {
        // `P as name` matches whenever `P` does, so the permission is handed down, and in `(x as
        // y)` the report is placed on `x`.
        check(as.pattern, allow_irrefutable, b);
      }
      // The inner pattern's names are bound first, so for `x as x` the duplicate is reported at
      // the second name.
      if (as.name) bind(*as.name, b);
      return;
    }
    case PatternKind::MatchOr:
      check_or(p, allow_irrefutable, b);
      return;
    }
  }

  void check_or(const Pattern &p, bool allow_irrefutable, Bindings &b) {
    const auto &alternatives = p.as<PatternMatchOr>().patterns;
    if (alternatives.empty()) return;
    Bindings first;
    bool differ = false;
    for (uint32_t i = 0; i < alternatives.size(); ++i) {
      // In `x | 1` the capture hides the alternative after it, and that is reported even with a
      // guard. In `1 | x` the last alternative takes over the permission of the whole pattern.
      bool last = i + 1 == alternatives.size();
      if (i == 0) {
        check(alternatives[i], allow_irrefutable && last, first);
        continue;
      }
      // A separate set for each alternative lets `[x] | (x, 1)` bind `x` on both sides without
      // counting as a repeated assignment.
      Bindings alt;
      check(alternatives[i], allow_irrefutable && last, alt);
      if (alt.order.size() != first.order.size()) {
        differ = true;
        continue;
      }
      // Both lists are free of repeats and equally long here, so finding each name in the first
      // alternative is enough to prove the sets equal.
      for (const Identifier *id : alt.order) {
        if (!first.names.contains(id->view())) differ = true;
      }
    }
    if (differ) report(ctx_, SemanticSyntaxErrorKind::DifferentMatchPatternBindings, p.range());
    // The first alternative speaks for them all. Going through `bind` reports a clash with names
    // outside the or-pattern, as in `[x, (1 as x) | (2 as x)]`, once and not for each alternative.
    for (const Identifier *id : first.order) bind(*id, b);
  }

  SemanticSyntaxContext &ctx_;
};

void check_match(const StmtMatch &m, SemanticSyntaxContext &ctx) {
  PatternChecker checker(ctx);
  for (uint32_t i = 0; i < m.cases.size(); ++i) {
    const MatchCase &c = m.cases[i];
    bool last = i + 1 == m.cases.size();
    // A guard may fail, so even a capture leaves the later cases reachable; after the last case
    // there is nothing to hide.
    checker.check_case(c.pattern, last || !c.guard.is_none());
  }
}

// ---------------------------------------------------------------------------------------------
// Imports

bool is_future_import(const StmtImportFrom &s) {
  // `module` is missing in `from . import x`, so it is tested before it is compared.
  return s.module && s.module->view() == "__future__";
}

bool is_star_import(const StmtImportFrom &s) {
  for (const Alias &a : s.names) {
    if (a.name.view() == "*") return true;
  }
  return false;
}

std::string module_as_written(const StmtImportFrom &s) {
  // Each level is one dot: level 2 with module `pkg` gives `..pkg`, and level 1 without a module
  // gives `.`.
  std::string out(s.level, '.');
  if (s.module) out += s.module->view();
  return out;
}

// This judges the statement alone. Whether it comes first is known to the caller through
// `seen_docstring_boundary_`.
bool is_docstring(const Stmt &s) {
  const auto *e = s.dyn<StmtExpr>();
  return e && e->value.is<ExprStringLiteral>();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The checker

void SemanticSyntaxChecker::update_future_flags(const Stmt &stmt, SemanticSyntaxContext &ctx) {
  // Statements inside functions and classes do not move the boundaries, which belong to the top of
  // the module.
  if (!ctx.in_module_scope()) return;
  if (const auto *imp = stmt.dyn<StmtImportFrom>(); imp && is_future_import(*imp)) {
    // A `__future__` import ends the chance of a docstring but leaves `seen_futures_boundary_`
    // alone, so more such imports may follow.
    seen_docstring_boundary_ = true;
    return;
  }
  // The first string statement is the docstring. A second one falls through and sets both flags,
  // so a `__future__` import after it is late.
  if (!seen_docstring_boundary_ && is_docstring(stmt)) {
    seen_docstring_boundary_ = true;
    return;
  }
  seen_docstring_boundary_ = true;
  seen_futures_boundary_ = true;
}

// Statements must be passed in source order, because the boundary flags record what came before.
// The context answers the questions about scope and loops.
void SemanticSyntaxChecker::visit_stmt(const Stmt &stmt, SemanticSyntaxContext &ctx) {
  switch (stmt.kind()) {
  case StmtKind::FunctionDef: {
    const auto &f = stmt.as<StmtFunctionDef>();
    // Type parameters and ordinary parameters are checked in separate sets, so a name may appear
    // once in each without a report.
    check_type_params(f.type_params, ctx);
    if (f.parameters) check_parameters(*f.parameters, ctx);
    break;
  }
  case StmtKind::ClassDef: {
    const auto &c = stmt.as<StmtClassDef>();
    check_type_params(c.type_params, ctx);
    if (c.arguments) check_keywords(*c.arguments, ctx);
    break;
  }
  case StmtKind::TypeAlias:
    check_type_params(stmt.as<StmtTypeAlias>().type_params, ctx);
    break;
  case StmtKind::Return:
    // A bare `return` has no value, and a declaration such as `x: int` further down has none
    // either, so both are tested first.
    if (const Expr &value = stmt.as<StmtReturn>().value) check_starred_value(value, ctx);
    break;
  case StmtKind::Assign: {
    const auto &a = stmt.as<StmtAssign>();
    // A chained assignment such as `a = *b = c` has several targets, and each is checked on its
    // own.
    for (const Expr &target : a.targets) check_starred_target(target, ctx);
    check_starred_value(a.value, ctx);
    break;
  }
  case StmtKind::AugAssign:
    check_starred_value(stmt.as<StmtAugAssign>().value, ctx);
    break;
  case StmtKind::AnnAssign:
    if (const Expr &value = stmt.as<StmtAnnAssign>().value) check_starred_value(value, ctx);
    break;
  case StmtKind::For: {
    const auto &f = stmt.as<StmtFor>();
    // `for *a in x` fails on the target and `for a in *x` on the iterable, so the two checks give
    // different error kinds.
    check_starred_target(f.target, ctx);
    check_starred_value(f.iter, ctx);
    break;
  }
  case StmtKind::With:
    for (const WithItem &item : stmt.as<StmtWith>().items) {
      // A `with` item without `as` has no target to check.
      if (item.optional_vars) check_starred_target(item.optional_vars, ctx);
    }
    break;
  case StmtKind::Match:
    check_match(stmt.as<StmtMatch>(), ctx);
    break;
  case StmtKind::ImportFrom: {
    const auto &imp = stmt.as<StmtImportFrom>();
    // The flag describes the statements before this one. In `import os` followed by `from
    // __future__ import annotations`, the first sets it and the second is reported.
    if (is_future_import(imp) && seen_futures_boundary_) {
      report(ctx, SemanticSyntaxErrorKind::LateFutureImport, stmt.range());
    }
    // The scope is asked of the context, so a star import inside a function or class is reported
    // with its module, dots included.
    if (is_star_import(imp) && !ctx.in_module_scope()) {
      report(ctx, SemanticSyntaxErrorKind::NonModuleStarImport, stmt.range(),
             module_as_written(imp));
    }
    break;
  }
  case StmtKind::Nonlocal:
    if (ctx.in_module_scope()) {
      report(ctx, SemanticSyntaxErrorKind::NonlocalAtModuleLevel, stmt.range());
    }
    break;
  case StmtKind::Expr:
    check_starred_value(stmt.as<StmtExpr>().value, ctx);
    break;
  case StmtKind::Break:
    // The context alone decides what counts as being in a loop; this checker keeps no loop state
    // of its own.
    if (!ctx.in_loop_context()) {
      report(ctx, SemanticSyntaxErrorKind::BreakOutsideLoop, stmt.range());
    }
    break;
  case StmtKind::Continue:
    if (!ctx.in_loop_context()) {
      report(ctx, SemanticSyntaxErrorKind::ContinueOutsideLoop, stmt.range());
    }
    break;
  case StmtKind::Delete:
  case StmtKind::While:
  case StmtKind::If:
  case StmtKind::Raise:
  case StmtKind::Try:
  case StmtKind::Assert:
  case StmtKind::Import:
  case StmtKind::Global:
  case StmtKind::Pass:
  case StmtKind::IpyEscapeCommand:
    break;
  }
  // This must come after the checks. A `from __future__` import is judged by what precedes it, and
  // any other statement closes the boundary just for those that follow.
  update_future_flags(stmt, ctx);
}

void SemanticSyntaxChecker::check_expr(const Expr &expr, SemanticSyntaxContext &ctx) {
  // Only the kinds of `has_expr_rules` come here: a rule for another kind goes in there too.
  switch (expr.kind()) {
  case ExprKind::Call:
    check_keywords(expr.as<ExprCall>().arguments, ctx);
    return;
  case ExprKind::Lambda:
    // A lambda without parameters has no list to check.
    if (const auto &params = expr.as<ExprLambda>().parameters) check_parameters(*params, ctx);
    return;
  case ExprKind::ListComp:
  case ExprKind::SetComp:
  case ExprKind::DictComp:
  case ExprKind::Generator:
    // Each comprehension is checked with the names it binds itself. One nested in its body needs
    // its own call, as the search from outside skips names the inner one binds again.
    check_comprehension(expr, ctx);
    return;
  case ExprKind::Yield:
    // `yield` may stand without a value. `yield *a, b` yields a tuple and passes, while `yield *a`
    // is reported.
    if (const Expr &value = expr.as<ExprYield>().value) check_starred_value(value, ctx);
    return;
  case ExprKind::BoolOp:
  case ExprKind::Named:
  case ExprKind::BinOp:
  case ExprKind::UnaryOp:
  case ExprKind::If:
  case ExprKind::Dict:
  case ExprKind::Set:
  case ExprKind::Await:
  case ExprKind::YieldFrom:
  case ExprKind::Compare:
  case ExprKind::FString:
  case ExprKind::TString:
  case ExprKind::StringLiteral:
  case ExprKind::BytesLiteral:
  case ExprKind::NumberLiteral:
  case ExprKind::BooleanLiteral:
  case ExprKind::NoneLiteral:
  case ExprKind::EllipsisLiteral:
  case ExprKind::Attribute:
  case ExprKind::Subscript:
  case ExprKind::Starred:
  case ExprKind::Name:
  case ExprKind::List:
  case ExprKind::Tuple:
  case ExprKind::Slice:
  case ExprKind::IpyEscapeCommand:
    return;
  }
}

} // namespace torvane::py
