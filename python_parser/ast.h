// The Python syntax tree. A module's nodes live in one `Arena` owned by whoever holds the
// tree (`Parsed`, `ParsedExpression`); children are reached through owning handles into that
// arena (`Expr`, `Stmt`, `Pattern`, `Box<T>`, `NodeList<T>`), which move but never copy:
// a copy is a deep `clone` into a destination arena (ast_ops.h). Nodes are trivially
// destructible (names are interned handles, see name.h).
//
// Every node struct derives from `Node` (node.h: range plus `node_index`) and lists its fields
// with TORVANE_PY_FIELDS, in source order; the generic operations (equality, hashing, cloning,
// printing) read that list. Optional children are null handles or empty optionals.
//
// Start reading at `Expr` and `Stmt`, then the node structs in the order of ast_kinds.def.

#pragma once

#include "python_parser/identifier.h"
#include "python_parser/name.h"
#include "python_parser/node.h"
#include "python_parser/text_size.h"
#include "util/check.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace torvane::py {

class Arena;

namespace internal {
// Declared here so that `NodeHandle` can befriend it; the handle's `height_` has no public
// accessor.
struct HandleHeight;
} // namespace internal

// ---------------------------------------------------------------------------------------------
// Kinds

enum class StmtKind : uint8_t {
// Turns each list entry into an enumerator, so the order of ast_kinds.def fixes the numeric
// values.
#define TORVANE_PY_STMT_KIND(N) N,
#include "python_parser/ast_kinds.def"
};
enum class ExprKind : uint8_t {
#define TORVANE_PY_EXPR_KIND(N) N,
#include "python_parser/ast_kinds.def"
};
enum class PatternKind : uint8_t {
#define TORVANE_PY_PATTERN_KIND(N) N,
#include "python_parser/ast_kinds.def"
};
// These three enums are written out by hand, and so are the cases of their dispatch functions at
// the end of this header. A new kind needs a case there as well.
enum class TypeParamKind : uint8_t { TypeVar, ParamSpec, TypeVarTuple };
enum class FStringPartKind : uint8_t { Literal, FString };
enum class InterpolatedStringElementKind : uint8_t { Literal, Interpolation };

// The counts are plain numbers, not derived from ast_kinds.def, so a kind added to the list needs
// its count raised here too.
inline constexpr int kStmtKindCount = 25;
inline constexpr int kExprKindCount = 33;
inline constexpr int kPatternKindCount = 8;

std::string_view stmt_kind_name(StmtKind);
std::string_view expr_kind_name(ExprKind);
std::string_view pattern_kind_name(PatternKind);
std::string_view node_kind_name(NodeKind);

// ---------------------------------------------------------------------------------------------
// Enumerations (contract order)

enum class Operator : uint8_t {
  Add,
  Sub,
  Mult,
  MatMult,
  Div,
  Mod,
  Pow,
  LShift,
  RShift,
  BitOr,
  BitXor,
  BitAnd,
  FloorDiv
};
enum class UnaryOp : uint8_t { Invert, Not, UAdd, USub };
enum class CmpOp : uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };
enum class BoolOp : uint8_t { And, Or };
// `Invalid` has no counterpart in Python's own `ast` module, which knows the other three contexts.
enum class ExprContext : uint8_t { Load, Store, Del, Invalid };
enum class IpyEscapeKind : uint8_t {
  Shell,
  ShCap,
  Help,
  Help2,
  Paren,
  Quote,
  Quote2,
  Magic,
  Magic2
};
// The conversions `!s`, `!r` and `!a` of an f-string replacement field; `None` means that none was
// written.
enum class ConversionFlag : uint8_t { None, Str, Repr, Ascii };
enum class Singleton : uint8_t { None, True, False };

std::string_view operator_name(Operator);   // "Add"
std::string_view operator_symbol(Operator); // "+"
std::string_view unary_op_name(UnaryOp);
std::string_view unary_op_symbol(UnaryOp); // "~", "not", "+", "-"
std::string_view cmp_op_name(CmpOp);
std::string_view cmp_op_symbol(CmpOp); // "==", "is not", ...
std::string_view bool_op_name(BoolOp);
std::string_view expr_context_name(ExprContext);
std::string_view ipy_escape_kind_name(IpyEscapeKind);
std::string_view ipy_escape_kind_prefix(IpyEscapeKind); // "!", "!!", "?", ...
std::string_view conversion_flag_name(ConversionFlag);
std::string_view singleton_name(Singleton);

// Quote style, prefix and state of one string, bytes, f-string or t-string part. The same
// bits are the TokenFlags of string tokens.
class StringFlags {
public:
  // Nine bits are in use and the last has the value 256, so the set does not fit in a byte. The
  // two raw bits keep the case of the letter, `r` or `R`, so that the prefix can be written back
  // as it was.
  enum Bit : uint16_t {
    DoubleQuotes = 1 << 0,
    TripleQuoted = 1 << 1,
    PrefixU = 1 << 2,
    PrefixB = 1 << 3,
    PrefixF = 1 << 4,
    PrefixT = 1 << 5,
    PrefixRLower = 1 << 6,
    PrefixRUpper = 1 << 7,
    Unclosed = 1 << 8,
  };
  static constexpr uint16_t kPrefixBits =
      PrefixU | PrefixB | PrefixF | PrefixT | PrefixRLower | PrefixRUpper;

  constexpr StringFlags() = default;
  constexpr explicit StringFlags(uint16_t bits) : bits_(bits) {}

  constexpr uint16_t bits() const { return bits_; }
  constexpr bool has(Bit b) const { return (bits_ & b) != 0; }
  constexpr void set(Bit b) { bits_ |= b; }
  // `~b` is computed as a wider integer; the cast brings the mask back to 16 bits before it is
  // applied.
  constexpr void clear(Bit b) { bits_ &= static_cast<uint16_t>(~b); }

  constexpr bool is_double_quoted() const { return has(DoubleQuotes); }
  constexpr bool has_prefix() const { return (bits_ & kPrefixBits) != 0; }
  constexpr bool is_raw() const { return (bits_ & (PrefixRLower | PrefixRUpper)) != 0; }
  constexpr bool is_triple_quoted() const { return has(TripleQuoted); }
  constexpr bool is_unclosed() const { return has(Unclosed); }
  constexpr bool is_bytes() const { return has(PrefixB); }
  constexpr bool is_fstring() const { return has(PrefixF); }
  constexpr bool is_tstring() const { return has(PrefixT); }
  constexpr bool is_unicode() const { return has(PrefixU); }
  // Number of prefix letters (0, 1 or 2).
  constexpr uint32_t prefix_len() const {
    // Works because a prefix letter sets exactly one bit. For `rb"""` the bits are 1 + 2 + 8 + 64
    // = 75; the mask leaves 8 + 64, giving 2. Setting both raw bits at once would count a letter
    // too many.
    return static_cast<uint32_t>(__builtin_popcount(bits_ & kPrefixBits));
  }
  constexpr uint32_t quote_len() const { return is_triple_quoted() ? 3 : 1; }
  // With `closer_len`, this locates the contents inside a part's range. In `f'ab'` the opener
  // takes 2 and the closer 1 of the 5 characters, which leaves `ab`.
  constexpr uint32_t opener_len() const { return prefix_len() + quote_len(); }
  // An unclosed string has no final quotes to skip, so subtracting a quote length there would cut
  // off contents.
  constexpr uint32_t closer_len() const { return is_unclosed() ? 0 : quote_len(); }
  constexpr char quote_char() const { return is_double_quoted() ? '"' : '\''; }

  // Compares quote style and prefix case too, so the flags of `'a'` and `"a"` differ although the
  // strings have the same value.
  friend constexpr bool operator==(StringFlags, StringFlags) = default;

private:
  uint16_t bits_ = 0;
};

// The value of a number literal.
enum class NumberKind : uint8_t { Int, Float, Complex };
// Which member holds the value depends on `kind`, so check that first. Python number literals
// carry no sign: `-5` is an `ExprUnaryOp` around 5.
struct Number {
  NumberKind kind = NumberKind::Int;
  // Int: the value when it fits in 64 bits.
  uint64_t int_value = 0;
  // Int that does not fit: the literal's source text (radix prefix and underscores kept),
  // owned by the tree's arena; empty otherwise.
  std::string_view big_int;
  // Float: the value; Complex: the imaginary part.
  double float_value = 0;

  // Leaves `big_int` empty. An integer above 64 bits has no factory; its builder sets `big_int` to
  // text that lives in the arena.
  static Number make_int(uint64_t v) { return Number{NumberKind::Int, v, {}, 0}; }
  static Number make_float(double v) { return Number{NumberKind::Float, 0, {}, v}; }
  static Number make_complex(double imag) { return Number{NumberKind::Complex, 0, {}, imag}; }
  bool is_big_int() const { return kind == NumberKind::Int && !big_int.empty(); }
  // An integer literal's value when it fits a signed 64-bit integer; none for any other number.
  std::optional<int64_t> as_int64() const {
    // `int_value` is unsigned and reaches 2^64 - 1. The literal 9223372036854775808 (2^63) is
    // therefore stored as a normal int, yet gives none here because it is one above `INT64_MAX`.
    if (kind != NumberKind::Int || is_big_int() || int_value > uint64_t{INT64_MAX}) {
      return std::nullopt;
    }
    return static_cast<int64_t>(int_value);
  }
  // Shares its storage with the value of a float, so the result is an imaginary part only when
  // `kind` is `Complex`.
  double imag() const { return float_value; }

  friend bool operator==(const Number &a, const Number &b) {
    // Compares kinds first, so `1` and `1.0` differ. Big integers compare by source text: the same
    // value spelled in hex and in decimal is unequal. The last clause makes two NaNs equal, since
    // a NaN is the one value that differs from itself, and so keeps a number equal to itself.
    return a.kind == b.kind && a.int_value == b.int_value && a.big_int == b.big_int &&
           (a.float_value == b.float_value ||
            (a.float_value != a.float_value && b.float_value != b.float_value));
  }
};

// ---------------------------------------------------------------------------------------------
// Ownership helpers

// A fixed-size list of owned nodes in the tree's arena. Moves; never copies.
template <class T> class NodeList {
public:
  NodeList() = default;
  // Takes over an array that is already built, without copying it. The arena behind `data` must
  // outlive the list.
  NodeList(T *data, uint32_t size) : data_(data), size_(size) {}
  NodeList(const NodeList &) = delete;
  NodeList &operator=(const NodeList &) = delete;
  // Empties the source, so one list at a time reaches the elements. `NodeHandle` differs here: its
  // move leaves the source set.
  NodeList(NodeList &&o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
  }
  NodeList &operator=(NodeList &&o) noexcept {
    // The old elements are dropped without being destroyed; their memory stays with the arena
    // until that is released. Moving a list onto itself keeps it intact, because `exchange`
    // returns the old value before the assignment stores it.
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    return *this;
  }

  T *begin() { return data_; }
  // For an empty list both ends are null, and adding 0 to a null pointer is valid, so loops need
  // no special case.
  T *end() { return data_ + size_; }
  const T *begin() const { return data_; }
  const T *end() const { return data_ + size_; }
  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T &operator[](size_t i) {
    TORVANE_DCHECK(i < size_, "index {} out of {}", i, size_);
    return data_[i];
  }
  const T &operator[](size_t i) const {
    TORVANE_DCHECK(i < size_, "index {} out of {}", i, size_);
    return data_[i];
  }
  T &front() { return (*this)[0]; }
  const T &front() const { return (*this)[0]; }
  // Needs a non-empty list. With size 0 the subtraction wraps to 4294967295, an index outside the
  // list; `front` has the same precondition.
  T &back() { return (*this)[size_ - 1]; }
  const T &back() const { return (*this)[size_ - 1]; }
  std::span<T> span() { return {data_, size_}; }
  std::span<const T> span() const { return {data_, size_}; }
  T *data() { return data_; }
  const T *data() const { return data_; }

private:
  T *data_ = nullptr;
  uint32_t size_ = 0;
};

// An owned node in the tree's arena, possibly absent. Moves; never copies.
template <class T> class Box {
public:
  Box() = default;
  explicit Box(T *p) : p_(p) {}
  Box(const Box &) = delete;
  Box &operator=(const Box &) = delete;
  // Nulls the source, so a moved-from box reads as absent.
  Box(Box &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Box &operator=(Box &&o) noexcept {
    // The node held before is forgotten, not destroyed; the arena still owns its bytes.
    p_ = std::exchange(o.p_, nullptr);
    return *this;
  }
  T *get() { return p_; }
  // A const box yields a const node, so constness carries down the tree. The same holds for the
  // list and handle accessors.
  const T *get() const { return p_; }
  T *operator->() { return p_; }
  const T *operator->() const { return p_; }
  // Requires a present node; test the box first wherever the field is optional.
  T &operator*() { return *p_; }
  const T &operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

private:
  T *p_ = nullptr;
};

// An owning handle to one node of a family (statements, expressions, ...): kind and arena
// pointer; a default-constructed one is empty (an absent child). Moves, never copies; a move
// leaves its source as it was (not empty), so handles pass and return in registers.
template <class KindT> class NodeHandle {
public:
  using Kind = KindT;

  NodeHandle() = default;
  // Takes the kind from the node's static type, so pointer and kind agree from the start and `as`
  // can rely on the pair.
  template <class T> explicit NodeHandle(T *node) : node_(node), kind_(T::kKind) {
    // Rejects a node of another family at compile time: building an `Expr` from a `StmtReturn *`
    // fails here.
    static_assert(std::is_same_v<std::remove_cv_t<decltype(T::kKind)>, KindT>);
  }
  NodeHandle(const NodeHandle &) = delete;
  NodeHandle &operator=(const NodeHandle &) = delete;
  // Defaulted so that the type stays trivially copyable, which ast.cpp asserts. Afterwards both
  // handles point to the same node; treat the source as dead, or call `reset()` on it if it may be
  // looked at again.
  NodeHandle(NodeHandle &&o) noexcept = default;
  NodeHandle &operator=(NodeHandle &&o) noexcept = default;

  // An empty default-constructed handle reports the first enumerator, and one that was `reset()`
  // reports its former kind. Ask `is_none()` before trusting the result.
  Kind kind() const { return kind_; }
  bool is_none() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  // Precondition: not empty.
  TextRange range() const { return node_->range; }
  // The index lives in the node, not in the handle, so reading or writing it needs a non-empty
  // handle.
  NodeIndex node_index() const { return node_->node_index; }
  void set_node_index(NodeIndex index) { node_->node_index = index; }

  // False for an empty handle whatever its kind says. The null test is needed because the default
  // kind would otherwise match the first node type of the family.
  template <class T> bool is() const { return node_ != nullptr && kind_ == T::kKind; }
  template <class T> T &as() {
    // For callers that already know the kind; an empty handle fails the check too. Where the kind
    // is open, use `dyn`, which returns null on a mismatch.
    TORVANE_CHECK(is<T>(), "node handle of kind {} cast to another kind", static_cast<int>(kind_));
    return *static_cast<T *>(node_);
  }
  template <class T> const T &as() const {
    TORVANE_CHECK(is<T>(), "node handle of kind {} cast to another kind", static_cast<int>(kind_));
    return *static_cast<const T *>(node_);
  }
  // Combines test and cast, as in `if (auto *call = e.dyn<ExprCall>())`. The result points to the
  // arena node, so it remains usable after the handle has moved.
  template <class T> T *dyn() { return is<T>() ? static_cast<T *>(node_) : nullptr; }
  template <class T> const T *dyn() const {
    return is<T>() ? static_cast<const T *>(node_) : nullptr;
  }
  Node *raw() { return node_; }
  const Node *raw() const { return node_; }

  // Releases the node without touching it; the arena still owns its memory.
  void reset() { node_ = nullptr; }

private:
  friend struct internal::HandleHeight;

  // Pointer, one-byte kind and two-byte height fit in 16 bytes on a 64-bit target. A larger field
  // would cost the passing in registers that the plain move is meant to keep.
  Node *node_ = nullptr;
  KindT kind_{};
  // Kept by the parser while it builds the tree: the handles on the longest path down from
  // this node (see internal::HandleHeight), read back by recorded_tree_height
  // (tree_height.h); other builders leave 0.
  uint16_t height_ = 0;
};

// A separate class per family adds a name but no state. It lets `NodeRef` overload on the family
// and keeps an expression from being stored where a statement belongs.
class Expr : public NodeHandle<ExprKind> {
public:
  using NodeHandle::NodeHandle;
};
class Stmt : public NodeHandle<StmtKind> {
public:
  using NodeHandle::NodeHandle;
};
class Pattern : public NodeHandle<PatternKind> {
public:
  using NodeHandle::NodeHandle;
};
class TypeParam : public NodeHandle<TypeParamKind> {
public:
  using NodeHandle::NodeHandle;
};
// A part of an f-string expression: a plain string literal or an f-string.
class FStringPart : public NodeHandle<FStringPartKind> {
public:
  using NodeHandle::NodeHandle;
};
// A piece of an f-string or t-string: literal text or an interpolation.
class InterpolatedStringElement : public NodeHandle<InterpolatedStringElementKind> {
public:
  using NodeHandle::NodeHandle;
};

static_assert(sizeof(Expr) <= 32 && sizeof(Stmt) <= 32 && sizeof(Pattern) <= 32);
// The arena does not run destructors, so a handle with a destructor that did something would
// silently skip that work.
static_assert(std::is_trivially_destructible_v<Expr> && std::is_trivially_destructible_v<Stmt>);

// ---------------------------------------------------------------------------------------------
// Auxiliary nodes

struct Decorator : Node {
  // The kind that `NodeRef` records and `dispatch_node` switches on. Node types that also belong
  // to a handle family carry a `kKind` as well; this one is stored directly in lists and needs
  // none.
  static constexpr NodeKind kNodeKind = NodeKind::Decorator;
  Expr expression;
  // The generic operations see just what is listed here. A new field must be added to the list
  // too, or two nodes that differ in it compare equal and a clone loses it.
  TORVANE_PY_FIELDS(Decorator, expression)
};

// One `name=value` or `**value` of a call or class header. Test `arg` before reading it.
struct Keyword : Node {
  static constexpr NodeKind kNodeKind = NodeKind::Keyword;
  std::optional<Identifier> arg; // absent for `**value`
  Expr value;
  TORVANE_PY_FIELDS(Keyword, arg, value)
};

// Arguments of a call or of a class definition's base list.
struct Arguments : Node {
  static constexpr NodeKind kNodeKind = NodeKind::Arguments;
  NodeList<Expr> args; // positional, starred included
  // Keeping the two lists apart loses how they were interleaved: in `f(a=1, *b)` the star lands in
  // `args` though it was written second. Compare ranges where source order matters.
  NodeList<Keyword> keywords;
  TORVANE_PY_FIELDS(Arguments, args, keywords)

  bool empty() const { return args.empty() && keywords.empty(); }
  // Counts written arguments, so `*x` and `**y` are one each, however many values they expand to.
  size_t len() const { return args.size() + keywords.size(); }
  // The keyword argument named `name`, if any.
  const Keyword *find_keyword(std::string_view name) const;
  // The `i`th positional argument, unless a starred argument comes at or before it.
  const Expr *find_positional(size_t i) const;
  // The value passed as keyword `name`, or else the `position`th positional argument.
  const Expr *find_argument_value(std::string_view name, size_t position) const;
};

struct Parameter : Node {
  static constexpr NodeKind kNodeKind = NodeKind::Parameter;
  Identifier name;
  Expr annotation; // optional; `*args: *Ts` gives a Starred annotation
  TORVANE_PY_FIELDS(Parameter, name, annotation)
};

// Holds the parameter by value, since it is always present; just the default may be missing.
struct ParameterWithDefault : Node {
  static constexpr NodeKind kNodeKind = NodeKind::ParameterWithDefault;
  Parameter parameter;
  Expr default_value; // optional
  TORVANE_PY_FIELDS(ParameterWithDefault, parameter, default_value)
};

// For `def f(a, /, b, *c, d, **e)` the fields hold a, b, c, d and e in this order. A bare `*`
// names no parameter: it leaves `vararg` null and shows in `kwonlyargs` being filled.
struct Parameters : Node {
  static constexpr NodeKind kNodeKind = NodeKind::Parameters;
  NodeList<ParameterWithDefault> posonlyargs;
  NodeList<ParameterWithDefault> args;
  Box<Parameter> vararg;
  NodeList<ParameterWithDefault> kwonlyargs;
  Box<Parameter> kwarg;
  TORVANE_PY_FIELDS(Parameters, posonlyargs, args, vararg, kwonlyargs, kwarg)

  bool empty() const {
    return posonlyargs.empty() && args.empty() && !vararg && kwonlyargs.empty() && !kwarg;
  }
  size_t len() const {
    // Counts named parameters, 5 in the example above; the markers `/` and bare `*` add nothing.
    return posonlyargs.size() + args.size() + (vararg ? 1 : 0) + kwonlyargs.size() +
           (kwarg ? 1 : 0);
  }
};

// One `for target in iter if ...` clause. `[x for a in b for x in a if x]` has two of them,
// outermost first, and the condition belongs to the second.
struct Comprehension : Node {
  static constexpr NodeKind kNodeKind = NodeKind::Comprehension;
  Expr target;
  Expr iter;
  NodeList<Expr> ifs;
  bool is_async = false;
  TORVANE_PY_FIELDS(Comprehension, target, iter, ifs, is_async)
};

// A bare `except:` leaves both `type` and `name` empty.
struct ExceptHandler : Node {
  static constexpr NodeKind kNodeKind = NodeKind::ExceptHandler;
  Expr type;                      // optional
  std::optional<Identifier> name; // `except E as name`
  NodeList<Stmt> body;
  TORVANE_PY_FIELDS(ExceptHandler, type, name, body)
};

// The clauses of an `if` form a flat list instead of nested `StmtIf` nodes. `if a: ... elif b: ...
// else: ...` has two clauses, and the one without a test can come only last.
struct ElifElseClause : Node {
  static constexpr NodeKind kNodeKind = NodeKind::ElifElseClause;
  Expr test; // absent for `else`
  NodeList<Stmt> body;
  TORVANE_PY_FIELDS(ElifElseClause, test, body)
};

struct WithItem : Node {
  static constexpr NodeKind kNodeKind = NodeKind::WithItem;
  Expr context_expr;
  Expr optional_vars; // optional
  TORVANE_PY_FIELDS(WithItem, context_expr, optional_vars)
};

// One `case pattern if guard:` block; an empty `guard` means that the pattern alone decides.
struct MatchCase : Node {
  static constexpr NodeKind kNodeKind = NodeKind::MatchCase;
  Pattern pattern;
  Expr guard; // optional
  NodeList<Stmt> body;
  TORVANE_PY_FIELDS(MatchCase, pattern, guard, body)
};

struct TypeParams : Node {
  static constexpr NodeKind kNodeKind = NodeKind::TypeParams;
  NodeList<TypeParam> type_params;
  TORVANE_PY_FIELDS(TypeParams, type_params)
};

struct TypeParamTypeVar : Node {
  // Two tags for two uses: `kKind` is what a `TypeParam` handle stores, `kNodeKind` what a
  // `NodeRef` stores.
  static constexpr TypeParamKind kKind = TypeParamKind::TypeVar;
  static constexpr NodeKind kNodeKind = NodeKind::TypeParamTypeVar;
  Identifier name;
  Expr bound;         // optional; constraints `T: (A, B)` are a Tuple
  Expr default_value; // optional
  TORVANE_PY_FIELDS(TypeParamTypeVar, name, bound, default_value)
};

struct TypeParamParamSpec : Node {
  static constexpr TypeParamKind kKind = TypeParamKind::ParamSpec;
  static constexpr NodeKind kNodeKind = NodeKind::TypeParamParamSpec;
  Identifier name;
  Expr default_value; // optional
  TORVANE_PY_FIELDS(TypeParamParamSpec, name, default_value)
};

struct TypeParamTypeVarTuple : Node {
  static constexpr TypeParamKind kKind = TypeParamKind::TypeVarTuple;
  static constexpr NodeKind kNodeKind = NodeKind::TypeParamTypeVarTuple;
  Identifier name;
  Expr default_value; // optional
  TORVANE_PY_FIELDS(TypeParamTypeVarTuple, name, default_value)
};

// `import a.b as c` gives the name `a.b` and the asname `c`. Without `as`, `asname` is absent and
// not a repeat of the name.
struct Alias : Node {
  static constexpr NodeKind kNodeKind = NodeKind::Alias;
  Identifier name; // dotted names are one identifier; `*` for a star import
  std::optional<Identifier> asname;
  TORVANE_PY_FIELDS(Alias, name, asname)
};

// The `x=0` in a class pattern such as `Point(x=0)`. Its right side is a pattern, which is why
// `Keyword`, holding an expression, cannot serve.
struct PatternKeyword : Node {
  static constexpr NodeKind kNodeKind = NodeKind::PatternKeyword;
  Identifier attr;
  Pattern pattern;
  TORVANE_PY_FIELDS(PatternKeyword, attr, pattern)
};

struct PatternArguments : Node {
  static constexpr NodeKind kNodeKind = NodeKind::PatternArguments;
  NodeList<Pattern> patterns;
  NodeList<PatternKeyword> keywords;
  TORVANE_PY_FIELDS(PatternArguments, patterns, keywords)
};

// One item of a dict display; no key for `**value`.
struct DictItem {
  // Not derived from `Node`: an item has no range, index or kind of its own, so a `NodeRef` can
  // point to its key or value but not to the pair.
  Expr key;
  Expr value;
  TORVANE_PY_FIELDS(DictItem, key, value)
};

// ---------------------------------------------------------------------------------------------
// String parts and elements

// One part of a string literal: prefix to closing quote; `value` has escapes processed.
struct StringLiteral : Node {
  // Lets a plain string stand among the parts of an f-string expression; `ExprStringLiteral`
  // stores the same struct directly.
  static constexpr FStringPartKind kKind = FStringPartKind::Literal;
  static constexpr NodeKind kNodeKind = NodeKind::StringLiteral;
  // In the arena. UTF-8, except that a lone surrogate written as an escape (`\ud800`) keeps
  // its code point, as Python's str does, in the three bytes generalised UTF-8 gives it
  // (ED A0..BF 80..BF); so do the elements of f-strings. Printers that must emit strict UTF-8
  // replace those bytes (the JSON writers do).
  std::string_view value;
  StringFlags flags;
  TORVANE_PY_FIELDS(StringLiteral, value, flags)
};

// Has no `kKind`, since Python does not allow bytes to be concatenated with f-strings and so no
// handle family needs it.
struct BytesLiteral : Node {
  static constexpr NodeKind kNodeKind = NodeKind::BytesLiteral;
  std::string_view value; // raw bytes, in the arena
  StringFlags flags;
  TORVANE_PY_FIELDS(BytesLiteral, value, flags)
};

struct InterpolatedStringLiteralElement : Node {
  static constexpr InterpolatedStringElementKind kKind = InterpolatedStringElementKind::Literal;
  static constexpr NodeKind kNodeKind = NodeKind::InterpolatedStringLiteralElement;
  std::string_view value; // escapes processed, `{{` turned into `{`
  TORVANE_PY_FIELDS(InterpolatedStringLiteralElement, value)
};

// The exact source text around the expression of a self-documenting `{x = }`, `=` included.
struct DebugText {
  // For `{ x = }` the leading text is one space and the trailing text is ` = `, spaces included,
  // so the original can be reproduced exactly.
  std::string_view leading;
  std::string_view trailing;
  TORVANE_PY_FIELDS(DebugText, leading, trailing)
};

// The format specification after `:`; not a node of the walks.
struct InterpolatedStringFormatSpec : Node {
  // A format specification may hold interpolations itself: `{x:{w}.2f}` has an interpolation of
  // `w` followed by the literal `.2f`. Code that handles elements therefore has to recurse.
  NodeList<InterpolatedStringElement> elements;
  TORVANE_PY_FIELDS(InterpolatedStringFormatSpec, elements)
};

// One replacement field. The members follow its source order: expression, `=` text, `!`
// conversion, `:` specification.
struct InterpolatedElement : Node {
  static constexpr InterpolatedStringElementKind kKind =
      InterpolatedStringElementKind::Interpolation;
  static constexpr NodeKind kNodeKind = NodeKind::InterpolatedElement;
  Expr expression;
  std::optional<DebugText> debug_text;
  ConversionFlag conversion = ConversionFlag::None;
  Box<InterpolatedStringFormatSpec> format_spec;
  TORVANE_PY_FIELDS(InterpolatedElement, expression, debug_text, conversion, format_spec)
};

struct FString : Node {
  static constexpr FStringPartKind kKind = FStringPartKind::FString;
  static constexpr NodeKind kNodeKind = NodeKind::FString;
  NodeList<InterpolatedStringElement> elements;
  StringFlags flags;
  TORVANE_PY_FIELDS(FString, elements, flags)
};

// Without a `kKind`, because `ExprTString` keeps its parts in a plain list of this type and not
// behind handles.
struct TString : Node {
  static constexpr NodeKind kNodeKind = NodeKind::TString;
  NodeList<InterpolatedStringElement> elements;
  StringFlags flags;
  TORVANE_PY_FIELDS(TString, elements, flags)
};

// ---------------------------------------------------------------------------------------------
// Expressions

#define TORVANE_PY_EXPR_HEAD(N)                                                                    \
  static constexpr ExprKind kKind = ExprKind::N;                                                   \
  static constexpr NodeKind kNodeKind = NodeKind::Expr##N;

// A run of the same operator is one node: `a and b and c` has three values. Mixed operators nest,
// so `a and b or c` is an `Or` whose first value is an `And`.
struct ExprBoolOp : Node {
  TORVANE_PY_EXPR_HEAD(BoolOp)
  BoolOp op = BoolOp::And;
  NodeList<Expr> values; // at least two
  TORVANE_PY_FIELDS(ExprBoolOp, op, values)
};

// The assignment expression `target := value`.
struct ExprNamed : Node {
  TORVANE_PY_EXPR_HEAD(Named)
  Expr target;
  Expr value;
  TORVANE_PY_FIELDS(ExprNamed, target, value)
};

// Chains nest instead of forming a list: `a - b - c` has `a - b` as its left operand. Long sums
// therefore make deep trees, which matters to recursive code.
struct ExprBinOp : Node {
  TORVANE_PY_EXPR_HEAD(BinOp)
  Expr left;
  Operator op = Operator::Add;
  Expr right;
  TORVANE_PY_FIELDS(ExprBinOp, left, op, right)
};

// Also covers negative numbers, since `-1` is `USub` applied to the literal 1.
struct ExprUnaryOp : Node {
  TORVANE_PY_EXPR_HEAD(UnaryOp)
  UnaryOp op = UnaryOp::Not;
  Expr operand;
  TORVANE_PY_FIELDS(ExprUnaryOp, op, operand)
};

struct ExprLambda : Node {
  TORVANE_PY_EXPR_HEAD(Lambda)
  Box<Parameters> parameters; // absent without parameters
  Expr body;
  TORVANE_PY_FIELDS(ExprLambda, parameters, body)
};

// `body if test else orelse`.
struct ExprIf : Node {
  TORVANE_PY_EXPR_HEAD(If)
  Expr test;
  // In the text the body comes before the test, but the field list starts with `test`. Code that
  // follows the list does not meet these children in order of position.
  Expr body;
  Expr orelse;
  TORVANE_PY_FIELDS(ExprIf, test, body, orelse)
};

// The empty display `{}` is this node with no items, not an `ExprSet`.
struct ExprDict : Node {
  TORVANE_PY_EXPR_HEAD(Dict)
  NodeList<DictItem> items;
  TORVANE_PY_FIELDS(ExprDict, items)
};

struct ExprSet : Node {
  TORVANE_PY_EXPR_HEAD(Set)
  NodeList<Expr> elts;
  TORVANE_PY_FIELDS(ExprSet, elts)
};

struct ExprListComp : Node {
  TORVANE_PY_EXPR_HEAD(ListComp)
  Expr elt;
  // In evaluation order, the first being the outermost loop; `elt` is evaluated inside the last
  // one.
  NodeList<Comprehension> generators;
  TORVANE_PY_FIELDS(ExprListComp, elt, generators)
};

struct ExprSetComp : Node {
  TORVANE_PY_EXPR_HEAD(SetComp)
  Expr elt;
  NodeList<Comprehension> generators;
  TORVANE_PY_FIELDS(ExprSetComp, elt, generators)
};

struct ExprDictComp : Node {
  TORVANE_PY_EXPR_HEAD(DictComp)
  Expr key; // absent only after a syntax error
  Expr value;
  NodeList<Comprehension> generators;
  TORVANE_PY_FIELDS(ExprDictComp, key, value, generators)
};

// A generator may drop its own parentheses when it is the sole argument of a call, as in `sum(x
// for x in y)`; `parenthesized` is what tells the two spellings apart.
struct ExprGenerator : Node {
  TORVANE_PY_EXPR_HEAD(Generator)
  Expr elt;
  NodeList<Comprehension> generators;
  bool parenthesized = false;
  TORVANE_PY_FIELDS(ExprGenerator, elt, generators, parenthesized)
};

struct ExprAwait : Node {
  TORVANE_PY_EXPR_HEAD(Await)
  Expr value;
  TORVANE_PY_FIELDS(ExprAwait, value)
};

struct ExprYield : Node {
  TORVANE_PY_EXPR_HEAD(Yield)
  Expr value; // optional
  TORVANE_PY_FIELDS(ExprYield, value)
};

struct ExprYieldFrom : Node {
  TORVANE_PY_EXPR_HEAD(YieldFrom)
  Expr value;
  TORVANE_PY_FIELDS(ExprYieldFrom, value)
};

// Holds a whole chain: `a < b <= c` has left `a`, ops `Lt` and `LtE`, and comparators `b` and `c`.
// The two lists run in parallel, and the left side of `ops[i]` is `left` for 0 and `comparators[i
// - 1]` after that.
struct ExprCompare : Node {
  TORVANE_PY_EXPR_HEAD(Compare)
  Expr left;
  NodeList<CmpOp> ops;
  NodeList<Expr> comparators;
  TORVANE_PY_FIELDS(ExprCompare, left, ops, comparators)
};

// The arguments are embedded by value, so even `f()` has the node, with both lists empty.
struct ExprCall : Node {
  TORVANE_PY_EXPR_HEAD(Call)
  Expr func;
  Arguments arguments;
  TORVANE_PY_FIELDS(ExprCall, func, arguments)
};

// An f-string, possibly implicitly concatenated with plain strings.
struct ExprFString : Node {
  TORVANE_PY_EXPR_HEAD(FString)
  NodeList<FStringPart> value; // at least one part
  TORVANE_PY_FIELDS(ExprFString, value)
};

struct ExprTString : Node {
  TORVANE_PY_EXPR_HEAD(TString)
  NodeList<TString> value; // at least one part
  TORVANE_PY_FIELDS(ExprTString, value)
};

struct ExprStringLiteral : Node {
  TORVANE_PY_EXPR_HEAD(StringLiteral)
  NodeList<StringLiteral> value; // at least one part
  // The parts' values joined, computed once when the node is built.
  std::string_view joined;
  // `joined` is left out because it follows from the parts. Whoever builds this node or changes a
  // part has to set it, or `to_str` returns stale text.
  TORVANE_PY_FIELDS(ExprStringLiteral, value)

  std::string_view to_str() const { return joined; }
  // `'a' 'b'` has two parts and one joined value `ab`; flags exist per part, so quotes and
  // prefixes may differ between them.
  bool is_implicit_concatenated() const { return value.size() > 1; }
};

struct ExprBytesLiteral : Node {
  TORVANE_PY_EXPR_HEAD(BytesLiteral)
  NodeList<BytesLiteral> value; // at least one part
  // The parts' bytes in one run, outside the field list like the string version's. `bytes()`
  // returns it as stored, so it must be filled when the node is built.
  std::string_view joined;
  TORVANE_PY_FIELDS(ExprBytesLiteral, value)

  std::string_view bytes() const { return joined; }
  bool is_implicit_concatenated() const { return value.size() > 1; }
};

struct ExprNumberLiteral : Node {
  TORVANE_PY_EXPR_HEAD(NumberLiteral)
  Number value;
  TORVANE_PY_FIELDS(ExprNumberLiteral, value)
};

// `True` and `False` are literals and not an `ExprName`, so a search for names does not find them.
// `None` has its own node below.
struct ExprBooleanLiteral : Node {
  TORVANE_PY_EXPR_HEAD(BooleanLiteral)
  bool value = false;
  TORVANE_PY_FIELDS(ExprBooleanLiteral, value)
};

// Kind and range say everything here; the struct adds no data to `Node`.
struct ExprNoneLiteral : Node {
  TORVANE_PY_EXPR_HEAD(NoneLiteral)
  TORVANE_PY_NO_FIELDS
};

struct ExprEllipsisLiteral : Node {
  TORVANE_PY_EXPR_HEAD(EllipsisLiteral)
  TORVANE_PY_NO_FIELDS
};

// `ctx` describes this access and not its base: in `a.b = 1` the attribute is `Store` while `a` is
// `Load`.
struct ExprAttribute : Node {
  TORVANE_PY_EXPR_HEAD(Attribute)
  Expr value;
  Identifier attr;
  ExprContext ctx = ExprContext::Load;
  TORVANE_PY_FIELDS(ExprAttribute, value, attr, ctx)
};

// `x[1:2]` has an `ExprSlice` as its `slice`, and `x[a, b]` an `ExprTuple`.
struct ExprSubscript : Node {
  TORVANE_PY_EXPR_HEAD(Subscript)
  Expr value;
  Expr slice;
  ExprContext ctx = ExprContext::Load;
  TORVANE_PY_FIELDS(ExprSubscript, value, slice, ctx)
};

// As a positional call argument this is what makes `find_positional` give up, since the number of
// values it supplies is unknown.
struct ExprStarred : Node {
  TORVANE_PY_EXPR_HEAD(Starred)
  Expr value;
  ExprContext ctx = ExprContext::Load;
  TORVANE_PY_FIELDS(ExprStarred, value, ctx)
};

struct ExprName : Node {
  TORVANE_PY_EXPR_HEAD(Name)
  Name id; // empty for the placeholder of a missing expression
  ExprContext ctx = ExprContext::Load;
  TORVANE_PY_FIELDS(ExprName, id, ctx)
};

struct ExprList : Node {
  TORVANE_PY_EXPR_HEAD(List)
  NodeList<Expr> elts;
  ExprContext ctx = ExprContext::Load;
  TORVANE_PY_FIELDS(ExprList, elts, ctx)
};

struct ExprTuple : Node {
  TORVANE_PY_EXPR_HEAD(Tuple)
  NodeList<Expr> elts;
  ExprContext ctx = ExprContext::Load;
  // Separates `(a, b)` from `a, b`, which mean the same but are written differently.
  bool parenthesized = false;
  TORVANE_PY_FIELDS(ExprTuple, elts, ctx, parenthesized)
};

// The bounds are independent: `x[1:]` has just `lower`, and `x[:]` has none of the three.
struct ExprSlice : Node {
  TORVANE_PY_EXPR_HEAD(Slice)
  Expr lower; // optional
  Expr upper; // optional
  Expr step;  // optional
  TORVANE_PY_FIELDS(ExprSlice, lower, upper, step)
};

// The escape as a value, as in `files = !ls`; one that stands as a line of its own is a
// `StmtIpyEscapeCommand`.
struct ExprIpyEscapeCommand : Node {
  TORVANE_PY_EXPR_HEAD(IpyEscapeCommand)
  IpyEscapeKind kind = IpyEscapeKind::Magic;
  std::string_view value;
  TORVANE_PY_FIELDS(ExprIpyEscapeCommand, kind, value)
};

#undef TORVANE_PY_EXPR_HEAD

// ---------------------------------------------------------------------------------------------
// Statements

#define TORVANE_PY_STMT_HEAD(N)                                                                    \
  static constexpr StmtKind kKind = StmtKind::N;                                                   \
  static constexpr NodeKind kNodeKind = NodeKind::Stmt##N;

// Covers `async def` through a flag instead of a second node type, as `StmtFor` and `StmtWith` do.
// Code ported from Python's `ast`, which has separate classes, must test `is_async`.
struct StmtFunctionDef : Node {
  TORVANE_PY_STMT_HEAD(FunctionDef)
  bool is_async = false;
  NodeList<Decorator> decorator_list;
  Identifier name;
  Box<TypeParams> type_params;
  Box<Parameters> parameters;
  Expr returns; // optional
  NodeList<Stmt> body;
  TORVANE_PY_FIELDS(StmtFunctionDef, is_async, decorator_list, name, type_params, parameters,
                    returns, body)
};

struct StmtClassDef : Node {
  TORVANE_PY_STMT_HEAD(ClassDef)
  NodeList<Decorator> decorator_list;
  Identifier name;
  Box<TypeParams> type_params;
  // `class C:` gives null and `class C():` an empty `Arguments`. Code looking for base classes
  // must allow for both.
  Box<Arguments> arguments; // absent without parentheses
  NodeList<Stmt> body;
  TORVANE_PY_FIELDS(StmtClassDef, decorator_list, name, type_params, arguments, body)
};

struct StmtReturn : Node {
  TORVANE_PY_STMT_HEAD(Return)
  Expr value; // optional
  TORVANE_PY_FIELDS(StmtReturn, value)
};

// `del a, b` has two targets.
struct StmtDelete : Node {
  TORVANE_PY_STMT_HEAD(Delete)
  NodeList<Expr> targets;
  TORVANE_PY_FIELDS(StmtDelete, targets)
};

// For `type L[T] = list[T]`: the name `L`, one type parameter and the value `list[T]`.
struct StmtTypeAlias : Node {
  TORVANE_PY_STMT_HEAD(TypeAlias)
  Expr name; // a Name
  Box<TypeParams> type_params;
  Expr value;
  TORVANE_PY_FIELDS(StmtTypeAlias, name, type_params, value)
};

struct StmtAssign : Node {
  TORVANE_PY_STMT_HEAD(Assign)
  NodeList<Expr> targets; // `a = b = v` has two
  Expr value;
  TORVANE_PY_FIELDS(StmtAssign, targets, value)
};

// `op` is the bare operator, `Add` for `x += 1`. The target is both read and written, though it
// appears once in the tree.
struct StmtAugAssign : Node {
  TORVANE_PY_STMT_HEAD(AugAssign)
  Expr target;
  Operator op = Operator::Add;
  Expr value;
  TORVANE_PY_FIELDS(StmtAugAssign, target, op, value)
};

// `x: int` has no value and is simple. `(x): int = 1` and `a.b: int` are not simple.
struct StmtAnnAssign : Node {
  TORVANE_PY_STMT_HEAD(AnnAssign)
  Expr target;
  Expr annotation;
  Expr value;          // optional
  bool simple = false; // the target is a bare, unparenthesised name
  TORVANE_PY_FIELDS(StmtAnnAssign, target, annotation, value, simple)
};

struct StmtFor : Node {
  TORVANE_PY_STMT_HEAD(For)
  bool is_async = false;
  Expr target;
  Expr iter;
  NodeList<Stmt> body;
  // The `else` block, which Python runs when the loop ends without `break`. Empty when there is
  // none, for `while` as well.
  NodeList<Stmt> orelse;
  TORVANE_PY_FIELDS(StmtFor, is_async, target, iter, body, orelse)
};

struct StmtWhile : Node {
  TORVANE_PY_STMT_HEAD(While)
  Expr test;
  NodeList<Stmt> body;
  NodeList<Stmt> orelse;
  TORVANE_PY_FIELDS(StmtWhile, test, body, orelse)
};

struct StmtIf : Node {
  TORVANE_PY_STMT_HEAD(If)
  Expr test;
  NodeList<Stmt> body;
  // The remaining branches in source order; empty for a plain `if`.
  NodeList<ElifElseClause> elif_else_clauses;
  TORVANE_PY_FIELDS(StmtIf, test, body, elif_else_clauses)
};

struct StmtWith : Node {
  TORVANE_PY_STMT_HEAD(With)
  bool is_async = false;
  NodeList<WithItem> items;
  NodeList<Stmt> body;
  TORVANE_PY_FIELDS(StmtWith, is_async, items, body)
};

// Python tries the cases from first to last, so their order in the list carries meaning.
struct StmtMatch : Node {
  TORVANE_PY_STMT_HEAD(Match)
  Expr subject;
  NodeList<MatchCase> cases;
  TORVANE_PY_FIELDS(StmtMatch, subject, cases)
};

// A bare `raise` has neither field. `raise E from C` fills both, and a cause cannot occur without
// an exception.
struct StmtRaise : Node {
  TORVANE_PY_STMT_HEAD(Raise)
  Expr exc;   // optional
  Expr cause; // optional
  TORVANE_PY_FIELDS(StmtRaise, exc, cause)
};

// One `is_star` serves the whole statement, because Python forbids mixing `except` and `except*`
// in a single `try`.
struct StmtTry : Node {
  TORVANE_PY_STMT_HEAD(Try)
  NodeList<Stmt> body;
  NodeList<ExceptHandler> handlers;
  NodeList<Stmt> orelse;
  NodeList<Stmt> finalbody;
  bool is_star = false;
  TORVANE_PY_FIELDS(StmtTry, body, handlers, orelse, finalbody, is_star)
};

struct StmtAssert : Node {
  TORVANE_PY_STMT_HEAD(Assert)
  Expr test;
  Expr msg; // optional
  TORVANE_PY_FIELDS(StmtAssert, test, msg)
};

struct StmtImport : Node {
  TORVANE_PY_STMT_HEAD(Import)
  NodeList<Alias> names;
  bool is_lazy = false;
  TORVANE_PY_FIELDS(StmtImport, names, is_lazy)
};

// `from ..a import b` has module `a` and level 2. `from . import b` has no module and level 1, so
// an absent module still needs its level read.
struct StmtImportFrom : Node {
  TORVANE_PY_STMT_HEAD(ImportFrom)
  std::optional<Identifier> module; // without the leading dots
  NodeList<Alias> names;            // `*` is an alias named `*`
  uint32_t level = 0;               // number of leading dots
  bool is_lazy = false;
  TORVANE_PY_FIELDS(StmtImportFrom, module, names, level, is_lazy)
};

// The names are identifiers, not `ExprName` nodes, so code that visits expressions does not come
// across them; `StmtNonlocal` is alike.
struct StmtGlobal : Node {
  TORVANE_PY_STMT_HEAD(Global)
  NodeList<Identifier> names;
  TORVANE_PY_FIELDS(StmtGlobal, names)
};

struct StmtNonlocal : Node {
  TORVANE_PY_STMT_HEAD(Nonlocal)
  NodeList<Identifier> names;
  TORVANE_PY_FIELDS(StmtNonlocal, names)
};

// An expression statement (docstrings included).
struct StmtExpr : Node {
  TORVANE_PY_STMT_HEAD(Expr)
  Expr value;
  TORVANE_PY_FIELDS(StmtExpr, value)
};

struct StmtPass : Node {
  TORVANE_PY_STMT_HEAD(Pass)
  TORVANE_PY_NO_FIELDS
};

struct StmtBreak : Node {
  TORVANE_PY_STMT_HEAD(Break)
  TORVANE_PY_NO_FIELDS
};

struct StmtContinue : Node {
  TORVANE_PY_STMT_HEAD(Continue)
  TORVANE_PY_NO_FIELDS
};

// The statement form of an escape. It carries the same two fields as `ExprIpyEscapeCommand` but is
// a separate type, so code handling one has to handle the other.
struct StmtIpyEscapeCommand : Node {
  TORVANE_PY_STMT_HEAD(IpyEscapeCommand)
  IpyEscapeKind kind = IpyEscapeKind::Magic;
  std::string_view value;
  TORVANE_PY_FIELDS(StmtIpyEscapeCommand, kind, value)
};

#undef TORVANE_PY_STMT_HEAD

// ---------------------------------------------------------------------------------------------
// Patterns

#define TORVANE_PY_PATTERN_HEAD(N)                                                                 \
  static constexpr PatternKind kKind = PatternKind::N;                                             \
  static constexpr NodeKind kNodeKind = NodeKind::Pattern##N;

// A literal or dotted name, such as `case 1:` or `case Color.RED:`, which Python matches with
// `==`.
struct PatternMatchValue : Node {
  TORVANE_PY_PATTERN_HEAD(MatchValue)
  Expr value;
  TORVANE_PY_FIELDS(PatternMatchValue, value)
};

// `None`, `True` and `False` are kept apart from other values because Python matches them by
// identity.
struct PatternMatchSingleton : Node {
  TORVANE_PY_PATTERN_HEAD(MatchSingleton)
  Singleton value = Singleton::None;
  TORVANE_PY_FIELDS(PatternMatchSingleton, value)
};

// `[a, *rest]` has two patterns, the second a `PatternMatchStar`.
struct PatternMatchSequence : Node {
  TORVANE_PY_PATTERN_HEAD(MatchSequence)
  NodeList<Pattern> patterns;
  TORVANE_PY_FIELDS(PatternMatchSequence, patterns)
};

// `keys[i]` belongs to `patterns[i]`, so the two lists have equal length. `{"k": v, **rest}` has
// one pair and fills `rest`.
struct PatternMatchMapping : Node {
  TORVANE_PY_PATTERN_HEAD(MatchMapping)
  NodeList<Expr> keys;
  NodeList<Pattern> patterns;
  std::optional<Identifier> rest;
  TORVANE_PY_FIELDS(PatternMatchMapping, keys, patterns, rest)
};

// `Point(0, y=1)` has one positional and one keyword pattern in `arguments`.
struct PatternMatchClass : Node {
  TORVANE_PY_PATTERN_HEAD(MatchClass)
  Expr cls;
  PatternArguments arguments;
  TORVANE_PY_FIELDS(PatternMatchClass, cls, arguments)
};

struct PatternMatchStar : Node {
  TORVANE_PY_PATTERN_HEAD(MatchStar)
  std::optional<Identifier> name; // absent for `*_`
  TORVANE_PY_FIELDS(PatternMatchStar, name)
};

// `pattern as name`; a capture has only `name`; `_` has neither.
struct PatternMatchAs : Node {
  TORVANE_PY_PATTERN_HEAD(MatchAs)
  Pattern pattern;
  std::optional<Identifier> name;
  TORVANE_PY_FIELDS(PatternMatchAs, pattern, name)
};

// Alternatives are flat: `1 | 2 | 3` is one node with three patterns.
struct PatternMatchOr : Node {
  TORVANE_PY_PATTERN_HEAD(MatchOr)
  NodeList<Pattern> patterns;
  TORVANE_PY_FIELDS(PatternMatchOr, patterns)
};

#undef TORVANE_PY_PATTERN_HEAD

// ---------------------------------------------------------------------------------------------
// Module

struct ModModule : Node {
  // The root belongs to no handle family, so there is no `kKind`; generic code reaches it through
  // a `NodeRef`.
  static constexpr NodeKind kNodeKind = NodeKind::ModModule;
  NodeList<Stmt> body;
  TORVANE_PY_FIELDS(ModModule, body)
};

// ---------------------------------------------------------------------------------------------
// Node references

// A borrowed reference to any node with its kind. Lives no longer than the tree.
class NodeRef {
public:
  // An empty reference has kind `ModModule`, so the kind alone cannot tell it from a reference to
  // a module; ask `is_none()`.
  NodeRef() = default;
  // Restricted to node structs so that handles, which do not derive from `Node`, go to the
  // overloads below. The kind comes from the static type and costs no dispatch.
  template <class T, class = std::enable_if_t<std::is_base_of_v<Node, T>>>
  NodeRef(const T &node) : node_(&node), kind_(T::kNodeKind) {}
  // The handle overloads look up the concrete type at run time and turn an empty handle into an
  // empty reference. They keep the address of the node and not of the handle, so the reference
  // survives a move of the handle.
  NodeRef(const Expr &e);
  NodeRef(const Stmt &s);
  NodeRef(const Pattern &p);
  NodeRef(const TypeParam &p);
  NodeRef(const FStringPart &p);
  NodeRef(const InterpolatedStringElement &e);

  NodeKind kind() const { return kind_; }
  bool is_none() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  // Needs a non-empty reference, as there is no node to read otherwise.
  TextRange range() const { return node_->range; }
  const Node *raw() const { return node_; }

  bool is_stmt() const;
  bool is_expr() const;
  bool is_pattern() const;

  // Without the null test an empty reference would pass as a `ModModule`, its default kind.
  template <class T> bool is() const { return node_ != nullptr && kind_ == T::kNodeKind; }
  template <class T> const T *dyn() const {
    return is<T>() ? static_cast<const T *>(node_) : nullptr;
  }
  template <class T> const T &as() const {
    TORVANE_CHECK(is<T>(), "node reference of kind {} cast to another kind", node_kind_name(kind_));
    return *static_cast<const T *>(node_);
  }

  // Identity, not structure: two separate nodes for the name `x` are unequal. Empty references
  // equal one another.
  friend bool operator==(NodeRef a, NodeRef b) { return a.node_ == b.node_ && a.kind_ == b.kind_; }

private:
  const Node *node_ = nullptr;
  NodeKind kind_ = NodeKind::ModModule;
};

// ---------------------------------------------------------------------------------------------
// Dispatch over a handle's concrete node type: f(ConcreteNode&).

template <class H, class F> decltype(auto) dispatch_expr(H &h, F &&f) {
  using Q = std::conditional_t<std::is_const_v<H>, const Node, Node>;
  // The handle must not be empty: its kind would still select a case, and `f` would receive a
  // reference made from null. `f` is instantiated for all the expression types and has to return
  // the same type for each of them.
  switch (h.kind()) {
// The casts follow the constness of the handle: from a const handle `f` receives const nodes,
// otherwise it may change them. The node structs must be complete here, which is why dispatch
// comes after them.
#define TORVANE_PY_EXPR_KIND(N)                                                                    \
  case ExprKind::N:                                                                                \
    return f(*static_cast<std::conditional_t<std::is_const_v<H>, const Expr##N, Expr##N> *>(       \
        static_cast<Q *>(h.raw())));
#include "python_parser/ast_kinds.def"
  }
  TORVANE_UNREACHABLE("bad expression kind {}", static_cast<int>(h.kind()));
}

// Statement counterpart of `dispatch_expr`, with the same demands on the handle and on the return
// type of `f`.
template <class H, class F> decltype(auto) dispatch_stmt(H &h, F &&f) {
  using Q = std::conditional_t<std::is_const_v<H>, const Node, Node>;
  switch (h.kind()) {
#define TORVANE_PY_STMT_KIND(N)                                                                    \
  case StmtKind::N:                                                                                \
    return f(*static_cast<std::conditional_t<std::is_const_v<H>, const Stmt##N, Stmt##N> *>(       \
        static_cast<Q *>(h.raw())));
#include "python_parser/ast_kinds.def"
  }
  TORVANE_UNREACHABLE("bad statement kind {}", static_cast<int>(h.kind()));
}

template <class H, class F> decltype(auto) dispatch_pattern(H &h, F &&f) {
  using Q = std::conditional_t<std::is_const_v<H>, const Node, Node>;
  switch (h.kind()) {
#define TORVANE_PY_PATTERN_KIND(N)                                                                 \
  case PatternKind::N:                                                                             \
    return f(*static_cast<std::conditional_t<std::is_const_v<H>, const Pattern##N, Pattern##N> *>( \
        static_cast<Q *>(h.raw())));
#include "python_parser/ast_kinds.def"
  }
  TORVANE_UNREACHABLE("bad pattern kind {}", static_cast<int>(h.kind()));
}

template <class H, class F> decltype(auto) dispatch_type_param(H &h, F &&f) {
  // The three short dispatchers name their types by hand, so the constness is computed once here
  // and reused in each cast.
  constexpr bool c = std::is_const_v<H>;
  using Q = std::conditional_t<c, const Node, Node>;
  switch (h.kind()) {
  case TypeParamKind::TypeVar:
    return f(*static_cast<std::conditional_t<c, const TypeParamTypeVar, TypeParamTypeVar> *>(
        static_cast<Q *>(h.raw())));
  case TypeParamKind::ParamSpec:
    return f(*static_cast<std::conditional_t<c, const TypeParamParamSpec, TypeParamParamSpec> *>(
        static_cast<Q *>(h.raw())));
  case TypeParamKind::TypeVarTuple:
    return f(
        *static_cast<std::conditional_t<c, const TypeParamTypeVarTuple, TypeParamTypeVarTuple> *>(
            static_cast<Q *>(h.raw())));
  }
  TORVANE_UNREACHABLE("bad type parameter kind");
}

template <class H, class F> decltype(auto) dispatch_fstring_part(H &h, F &&f) {
  constexpr bool c = std::is_const_v<H>;
  using Q = std::conditional_t<c, const Node, Node>;
  switch (h.kind()) {
  // `Literal` means a whole `StringLiteral` here, with prefix and quotes. In `dispatch_element`
  // the enumerator of that name selects a stretch of text inside an f-string or t-string.
  case FStringPartKind::Literal:
    return f(*static_cast<std::conditional_t<c, const StringLiteral, StringLiteral> *>(
        static_cast<Q *>(h.raw())));
  case FStringPartKind::FString:
    return f(
        *static_cast<std::conditional_t<c, const FString, FString> *>(static_cast<Q *>(h.raw())));
  }
  TORVANE_UNREACHABLE("bad f-string part kind");
}

template <class H, class F> decltype(auto) dispatch_element(H &h, F &&f) {
  constexpr bool c = std::is_const_v<H>;
  using Q = std::conditional_t<c, const Node, Node>;
  switch (h.kind()) {
  case InterpolatedStringElementKind::Literal:
    return f(*static_cast<std::conditional_t<c, const InterpolatedStringLiteralElement,
                                             InterpolatedStringLiteralElement> *>(
        static_cast<Q *>(h.raw())));
  case InterpolatedStringElementKind::Interpolation:
    return f(*static_cast<std::conditional_t<c, const InterpolatedElement, InterpolatedElement> *>(
        static_cast<Q *>(h.raw())));
  }
  TORVANE_UNREACHABLE("bad interpolated-string element kind");
}

// Dispatch on a NodeRef: f(const ConcreteNode&).
template <class F> decltype(auto) dispatch_node(NodeRef r, F &&f) {
  // Check `is_none()` first: an empty reference has kind `ModModule` and would take the first case
  // with a null pointer. Nodes arrive as const, since a `NodeRef` holds a const pointer.
  switch (r.kind()) {
  case NodeKind::ModModule:
    return f(*static_cast<const ModModule *>(r.raw()));
#define TORVANE_PY_STMT_KIND(N)                                                                    \
  case NodeKind::Stmt##N:                                                                          \
    return f(*static_cast<const Stmt##N *>(r.raw()));
#define TORVANE_PY_EXPR_KIND(N)                                                                    \
  case NodeKind::Expr##N:                                                                          \
    return f(*static_cast<const Expr##N *>(r.raw()));
#define TORVANE_PY_PATTERN_KIND(N)                                                                 \
  case NodeKind::Pattern##N:                                                                       \
    return f(*static_cast<const Pattern##N *>(r.raw()));
// The list is included once with all four macros defined, so the families share one switch.
// Auxiliary kinds are named like their structs, so the bare `N` serves for both the case and the
// cast.
#define TORVANE_PY_AUX_KIND(N)                                                                     \
  case NodeKind::N:                                                                                \
    return f(*static_cast<const N *>(r.raw()));
#include "python_parser/ast_kinds.def"
  }
  TORVANE_UNREACHABLE("bad node kind {}", static_cast<int>(r.kind()));
}

} // namespace torvane::py
