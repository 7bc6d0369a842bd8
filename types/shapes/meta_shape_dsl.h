// The shape-function language (`@shape_dsl_function`): the trees a converted definition is
// made of (`DslFnDef`, `DslBody`, `DslExpr`, `DslType`, ...), their display forms and
// equality, the walk that lists the functions a body calls, and the static checker
// (`type_check_program`). The binder converts definitions into these trees; the solver checks
// them and runs them at the calls of functions linked by `@uses_shape_dsl`.
//
// Trees are plain values: a parent owns its children and a copy is deep. Whole functions are
// shared through `ShapeDslFunction` records and are immutable once built.

#pragma once

#include "python_parser/text_size.h"
#include "types/box.h"
#include "types/shapes/shape_dsl.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace torvane::meta_shape_dsl {

// ---------------------------------------------------------------------------------------------
// Static types

class DslType {
public:
  enum class Kind : uint8_t { Int, SymInt, Bool, Str, ShapedArray, None, List, Union, Tuple };

  explicit DslType(Kind k) : kind_(k) {}
  static DslType int_() { return DslType(Kind::Int); }
  static DslType sym_int() { return DslType(Kind::SymInt); }
  static DslType bool_() { return DslType(Kind::Bool); }
  static DslType str() { return DslType(Kind::Str); }
  static DslType shaped_array() { return DslType(Kind::ShapedArray); }
  static DslType none() { return DslType(Kind::None); }
  static DslType list(DslType elt) {
    DslType t(Kind::List);
    t.members_.push_back(std::move(elt));
    return t;
  }
  static DslType union_(std::vector<DslType> members) {
    DslType t(Kind::Union);
    t.members_ = std::move(members);
    return t;
  }
  static DslType tuple(std::vector<DslType> elts) {
    DslType t(Kind::Tuple);
    t.members_ = std::move(elts);
    return t;
  }
  // int | symint, the type of a dimension read from a shape.
  static DslType dim() { return union_({int_(), sym_int()}); }

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  // List: the element.
  const DslType &element() const { return members_.front(); }
  // Union: the members; Tuple: the elements.
  const std::vector<DslType> &members() const { return members_; }

  friend bool operator==(const DslType &a, const DslType &b) {
    return a.kind_ == b.kind_ && a.members_ == b.members_;
  }

private:
  Kind kind_;
  std::vector<DslType> members_;
};

std::string display(const DslType &t);

// The type named by the second argument of `isinstance`.
enum class DslTypeCon : uint8_t { Int, Str, Bool, SymInt, List, ShapedArray };
std::string_view display(DslTypeCon c);
// Whether `t` is the type of the constructor's name (any `list[...]` for `List`).
bool type_con_matches(DslTypeCon c, const DslType &t);

enum class DslBuiltin : uint8_t { Len, Range, Prod, Sum, Str, ParseEinsumEquation, Enumerate, Zip };
std::string_view display(DslBuiltin b);

enum class DslOp : uint8_t {
  Add,
  Sub,
  Mul,
  FloorDiv,
  Mod,
  Eq,
  NotEq,
  Lt,
  LtE,
  Gt,
  GtE,
  And,
  Or,
};
enum class DslUnaryOp : uint8_t { Not, Neg };

// ---------------------------------------------------------------------------------------------
// Constants, expressions, bodies

struct DslConst {
  enum class Kind : uint8_t { None, Int, Bool, Str };
  Kind kind = Kind::None;
  int64_t int_value = 0;
  bool bool_value = false;
  std::string str_value;

  static DslConst none() { return DslConst{}; }
  static DslConst int_(int64_t v) { return DslConst{Kind::Int, v, false, {}}; }
  static DslConst bool_(bool b) { return DslConst{Kind::Bool, 0, b, {}}; }
  static DslConst str(std::string s) { return DslConst{Kind::Str, 0, false, std::move(s)}; }
  friend bool operator==(const DslConst &, const DslConst &) = default;
};

// The callee of a call: another shape function by the name written, or a builtin.
struct DslCallTarget {
  bool is_builtin = false;
  DslBuiltin builtin = DslBuiltin::Len;
  std::string name; // user-defined callee

  static DslCallTarget user_defined(std::string n) {
    return DslCallTarget{false, DslBuiltin::Len, std::move(n)};
  }
  static DslCallTarget of(DslBuiltin b) { return DslCallTarget{true, b, {}}; }
  friend bool operator==(const DslCallTarget &, const DslCallTarget &) = default;
};

class DslExpr {
public:
  enum class Kind : uint8_t {
    Const,
    Var,
    List,
    ListComp,
    Index,
    Slice,
    BinOp,
    UnaryOp,
    Call,
    IsInstance,
    In,
    Shape,
    ShapedArrayNew,
    IfExpr,
    Ellipsis,
    Unknown,
  };

  static DslExpr constant(DslConst c) {
    DslExpr e(Kind::Const);
    e.constant_ = std::move(c);
    return e;
  }
  static DslExpr var(std::string name) {
    DslExpr e(Kind::Var);
    e.name_ = std::move(name);
    return e;
  }
  static DslExpr list(std::vector<DslExpr> elts) {
    DslExpr e(Kind::List);
    e.items_ = std::move(elts);
    return e;
  }
  // [elt for vars in iter if cond]
  static DslExpr list_comp(DslExpr elt, std::vector<std::string> vars, DslExpr iter,
                           std::optional<DslExpr> cond) {
    DslExpr e(Kind::ListComp);
    e.a_ = Box<DslExpr>(std::move(elt));
    e.vars_ = std::move(vars);
    e.b_ = Box<DslExpr>(std::move(iter));
    if (cond) e.c_ = Box<DslExpr>(std::move(*cond));
    return e;
  }
  static DslExpr index(DslExpr base, DslExpr index) {
    return binary_like(Kind::Index, std::move(base), std::move(index));
  }
  static DslExpr slice(DslExpr base, std::optional<DslExpr> lower, std::optional<DslExpr> upper) {
    DslExpr e(Kind::Slice);
    e.a_ = Box<DslExpr>(std::move(base));
    if (lower) e.b_ = Box<DslExpr>(std::move(*lower));
    if (upper) e.c_ = Box<DslExpr>(std::move(*upper));
    return e;
  }
  static DslExpr bin_op(DslExpr left, DslOp op, DslExpr right) {
    DslExpr e = binary_like(Kind::BinOp, std::move(left), std::move(right));
    e.op_ = op;
    return e;
  }
  static DslExpr unary_op(DslUnaryOp op, DslExpr operand) {
    DslExpr e(Kind::UnaryOp);
    e.unary_op_ = op;
    e.a_ = Box<DslExpr>(std::move(operand));
    return e;
  }
  static DslExpr call(DslCallTarget func, std::vector<DslExpr> args) {
    DslExpr e(Kind::Call);
    e.func_ = std::move(func);
    e.items_ = std::move(args);
    return e;
  }
  static DslExpr is_instance(DslExpr expr, DslTypeCon ty) {
    DslExpr e(Kind::IsInstance);
    e.a_ = Box<DslExpr>(std::move(expr));
    e.type_con_ = ty;
    return e;
  }
  static DslExpr in(DslExpr left, DslExpr right) {
    return binary_like(Kind::In, std::move(left), std::move(right));
  }
  static DslExpr shape(DslExpr operand) {
    DslExpr e(Kind::Shape);
    e.a_ = Box<DslExpr>(std::move(operand));
    return e;
  }
  static DslExpr shaped_array_new(DslExpr operand) {
    DslExpr e(Kind::ShapedArrayNew);
    e.a_ = Box<DslExpr>(std::move(operand));
    return e;
  }
  // body if test else orelse
  static DslExpr if_expr(DslExpr body, DslExpr test, DslExpr orelse) {
    DslExpr e(Kind::IfExpr);
    e.a_ = Box<DslExpr>(std::move(body));
    e.b_ = Box<DslExpr>(std::move(test));
    e.c_ = Box<DslExpr>(std::move(orelse));
    return e;
  }
  static DslExpr ellipsis() { return DslExpr(Kind::Ellipsis); }
  static DslExpr unknown() { return DslExpr(Kind::Unknown); }

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }

  const DslConst &constant() const { return constant_; }         // Const
  const std::string &name() const { return name_; }              // Var
  const std::vector<DslExpr> &items() const { return items_; }   // List; Call arguments
  const DslExpr &elt() const { return *a_; }                     // ListComp
  const std::vector<std::string> &vars() const { return vars_; } // ListComp
  const DslExpr &iter() const { return *b_; }                    // ListComp
  const DslExpr *cond() const { return c_.get(); }               // ListComp
  const DslExpr &base() const { return *a_; }                    // Index, Slice
  const DslExpr &index() const { return *b_; }                   // Index
  const DslExpr *lower() const { return b_.get(); }              // Slice
  const DslExpr *upper() const { return c_.get(); }              // Slice
  const DslExpr &left() const { return *a_; }                    // BinOp, In
  const DslExpr &right() const { return *b_; }                   // BinOp, In
  DslOp op() const { return op_; }                               // BinOp
  DslUnaryOp unary_op() const { return unary_op_; }              // UnaryOp
  const DslExpr &operand() const { return *a_; }      // UnaryOp, IsInstance, Shape, ShapedArrayNew
  const DslCallTarget &func() const { return func_; } // Call
  DslTypeCon type_con() const { return type_con_; }   // IsInstance
  const DslExpr &body() const { return *a_; }         // IfExpr
  const DslExpr &test() const { return *b_; }         // IfExpr
  const DslExpr &orelse() const { return *c_; }       // IfExpr

  friend bool operator==(const DslExpr &, const DslExpr &) = default;

private:
  explicit DslExpr(Kind k) : kind_(k) {}
  static DslExpr binary_like(Kind k, DslExpr l, DslExpr r) {
    DslExpr e(k);
    e.a_ = Box<DslExpr>(std::move(l));
    e.b_ = Box<DslExpr>(std::move(r));
    return e;
  }
  Kind kind_;
  DslOp op_ = DslOp::Add;
  DslUnaryOp unary_op_ = DslUnaryOp::Not;
  DslTypeCon type_con_ = DslTypeCon::Int;
  DslConst constant_;
  std::string name_;
  std::vector<DslExpr> items_;
  std::vector<std::string> vars_;
  DslCallTarget func_;
  Box<DslExpr> a_;
  Box<DslExpr> b_;
  Box<DslExpr> c_;
};

// A block as a chain of statements; every chain ends in `Return` or `Raise`.
class DslBody {
public:
  enum class Kind : uint8_t { Assign, If, Return, Raise };

  static DslBody assign(std::vector<std::string> vars, DslExpr expr, DslBody rest) {
    DslBody b(Kind::Assign, std::move(expr));
    b.vars_ = std::move(vars);
    b.rest_ = Box<DslBody>(std::move(rest));
    return b;
  }
  static DslBody if_(DslExpr cond, DslBody then_body, DslBody rest) {
    DslBody b(Kind::If, std::move(cond));
    b.then_ = Box<DslBody>(std::move(then_body));
    b.rest_ = Box<DslBody>(std::move(rest));
    return b;
  }
  static DslBody return_(DslExpr e) { return DslBody(Kind::Return, std::move(e)); }
  static DslBody raise(DslExpr e) { return DslBody(Kind::Raise, std::move(e)); }

  Kind kind() const { return kind_; }
  const std::vector<std::string> &vars() const { return vars_; } // Assign
  // Assign: the value; If: the condition; Return, Raise: the payload.
  const DslExpr &expr() const { return expr_; }
  const DslBody &then_body() const { return *then_; } // If
  const DslBody &rest() const { return *rest_; }      // Assign, If

  friend bool operator==(const DslBody &, const DslBody &) = default;

private:
  DslBody(Kind k, DslExpr e) : kind_(k), expr_(std::move(e)) {}
  Kind kind_;
  std::vector<std::string> vars_;
  DslExpr expr_;
  Box<DslBody> then_;
  Box<DslBody> rest_;
};

struct DslParam {
  std::string name;
  DslType ty;
  std::optional<DslConst> default_value;
};

// One converted shape function: the definition record a `ShapeDslFunction` holds. Its
// checked program lives in the definition's function kind, so a record never refers back to
// itself and a module bound again releases its old functions.
struct DslFnDef : ShapeDslDefinition {
  static Arc<DslFnDef> make(std::string n, py::TextRange nr, std::vector<DslParam> ps,
                            std::optional<DslType> rt, DslBody b);

  std::string fn_name;
  py::TextRange name_range;
  std::vector<DslParam> params;
  std::optional<DslType> return_type;
  DslBody body;

private:
  DslFnDef(std::string n, py::TextRange nr, std::vector<DslParam> ps, std::optional<DslType> rt,
           DslBody b)
      : ShapeDslDefinition(Name(n)), fn_name(std::move(n)), name_range(nr), params(std::move(ps)),
        return_type(std::move(rt)), body(std::move(b)) {}
};

// The converted function of a shape-function record (every record is built on one).
const DslFnDef &fn_def(const ShapeDslFunction &f);
Arc<DslFnDef> fn_def_arc(const ShapeDslFunction &f);

struct DslCompileError {
  std::string message;
  py::TextRange range;
};

// The module's shape functions in the order the binder met them; a lookup by name takes the
// first entry.
using ShapeFunctionList = std::vector<std::pair<std::string, Arc<ShapeDslFunction>>>;

// The names of the user-defined callees of a body or an expression.
void collect_call_targets_body(const DslBody &body, std::set<std::string> &out);
void collect_call_targets_expr(const DslExpr &expr, std::set<std::string> &out);

// Debug forms: each record by its name and fields, each variant by its name, as the tables of
// the language name them (`Return(Var("x"))`, `DslParam { name: "n", ty: Int, default: None }`).
std::string_view debug_name(DslTypeCon c);
std::string_view debug_name(DslBuiltin b);
std::string_view debug_name(DslOp op);
std::string_view debug_name(DslUnaryOp op);
void debug_fmt(std::string &out, const DslType &t);
void debug_fmt(std::string &out, const DslConst &c);
void debug_fmt(std::string &out, const DslCallTarget &t);
void debug_fmt(std::string &out, const DslExpr &e);
void debug_fmt(std::string &out, const DslBody &b);
void debug_fmt(std::string &out, const DslParam &p);
void debug_fmt(std::string &out, const DslFnDef &f);
void debug_fmt(std::string &out, const DslCompileError &e);

// ---------------------------------------------------------------------------------------------
// Static checking

struct FnSig {
  DslType return_type;
  size_t min_args = 0;
  size_t max_args = 0;
};
using TypeEnv = std::map<std::string, DslType>;
using SigMap = std::map<std::string, FnSig>;

struct CheckedProgram {
  // The checked function first, then every shape function of the module it can reach.
  std::vector<Arc<ShapeDslFunction>> program;
  std::vector<DslCompileError> errors;
};

CheckedProgram type_check_program(const Arc<ShapeDslFunction> &fn,
                                  const ShapeFunctionList &module_functions);

void check_body(const DslBody &body, const TypeEnv &env, const SigMap &sigs,
                const std::optional<DslType> &declared, std::vector<std::string> &errors);
DslType infer_expr(const DslExpr &e, const TypeEnv &env, const SigMap &sigs,
                   std::vector<std::string> &errors);
std::pair<TypeEnv, TypeEnv> narrow(const DslExpr &cond, const TypeEnv &env,
                                   std::vector<std::string> &errors);
DslType element_type(const DslType &t, std::vector<std::string> &errors);
DslType join(const DslType &a, const DslType &b);
bool return_type_compatible(const DslType &got, const DslType &declared);

} // namespace torvane::meta_shape_dsl
