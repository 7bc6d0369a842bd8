// Running shape functions: the interpreter's values (`Val`), the statement walker and the
// expression evaluator, calls of other shape functions and of the eight builtins, and the
// step that turns a call's argument types into values and the returned value into the call's
// result type (`DslMetaShapeFunction`).
//
// Integer arithmetic on known numbers wraps around in 64 bits and divides toward zero;
// unknown sizes are symbolic dimensions in canonical form. A user error raised by a run is a
// `ShapeError` message; a situation the interpreter cannot evaluate is an unsupported
// `ShapeError`, after which the call keeps its declared result type.

#pragma once

#include "types/all.h"
#include "types/shapes/meta_shape_dsl.h"

#include "lib/alt/shapes/shape_hooks.h"
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvane::meta_shape_dsl {

class Val {
public:
  enum class Kind : uint8_t { Int, Bool, Str, Dim, Shape, List, Unpacked, None };

  static Val int_(int64_t n) {
    Val v(Kind::Int);
    v.int_v_ = n;
    return v;
  }
  static Val bool_(bool b) {
    Val v(Kind::Bool);
    v.bool_v_ = b;
    return v;
  }
  static Val str(std::string s) {
    Val v(Kind::Str);
    v.str_ = std::move(s);
    return v;
  }
  // A dimension whose size is not a known number (use `dim_val` to build from any type).
  static Val dim(Type t) {
    Val v(Kind::Dim);
    v.type_ = std::move(t);
    return v;
  }
  static Val shape(IntTuple s) {
    Val v(Kind::Shape);
    v.shape_ = Box<IntTuple>(std::move(s));
    return v;
  }
  static Val list(std::vector<Val> items) {
    Val v(Kind::List);
    v.items_ = std::move(items);
    return v;
  }
  static Val unpacked(std::vector<Val> prefix, Type middle, std::vector<Val> suffix) {
    Val v(Kind::Unpacked);
    v.items_ = std::move(prefix);
    v.type_ = std::move(middle);
    v.suffix_ = std::move(suffix);
    return v;
  }
  static Val none() { return Val(Kind::None); }

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  std::string_view variant_name() const;

  int64_t int_value() const { return int_v_; }
  bool bool_value() const { return bool_v_; }
  const std::string &str_value() const { return str_; }
  const Type &dim_type() const { return type_; }             // Dim
  const IntTuple &shape() const { return *shape_; }          // Shape
  const std::vector<Val> &items() const { return items_; }   // List
  const std::vector<Val> &prefix() const { return items_; }  // Unpacked
  const Type &middle() const { return type_; }               // Unpacked
  const std::vector<Val> &suffix() const { return suffix_; } // Unpacked

private:
  explicit Val(Kind k) : kind_(k) {}
  Kind kind_;
  int64_t int_v_ = 0;
  bool bool_v_ = false;
  std::string str_;
  Type type_;
  Box<IntTuple> shape_;
  std::vector<Val> items_;
  std::vector<Val> suffix_;
};

// A dimension type as a value: a literal gives `Val::Int`, anything else `Val::Dim`.
Val dim_val(const Type &t);

using Env = std::map<std::string, Val>;
using FunctionTable = std::map<std::string, Arc<DslFnDef>>;

template <class T> using Eval = std::variant<T, ShapeError>;

struct BodyResult {
  Val value;
  bool trailing_ellipsis = false;
};

Eval<BodyResult> eval_dsl_body(const DslBody &body, Env &env, const FunctionTable &table,
                               std::string_view fn_name);
Eval<Val> eval_dsl_expr(const DslExpr &e, const Env &env, const FunctionTable &table,
                        std::string_view fn_name);
Eval<Val> eval_binop(const Val &l, DslOp op, const Val &r, std::string_view fn_name);
Eval<Val> eval_call(const DslCallTarget &target, std::vector<Val> args, const FunctionTable &table,
                    std::string_view fn_name);
bool val_eq(const Val &a, const Val &b);
// The text `str(...)` gives.
std::string val_text(const Val &v);

// Reading argument types as values.
namespace extract {
std::optional<IntTuple> shaped_array_shape(const Type &t);
std::optional<std::vector<int64_t>> int_list(const Type &t);
std::optional<std::vector<Type>> dim_list(const Type &t);
} // namespace extract
std::optional<Val> extract_dsl_val(const Type &arg, const DslParam &param);

// The result of running a shape function for one call: absent when it does not apply.
using MetaOutcome = std::optional<std::variant<Type, ShapeError>>;

class DslMetaShapeFunction {
public:
  explicit DslMetaShapeFunction(const ShapeTransform &t);
  MetaOutcome evaluate(const std::map<std::string, Type> &args, const Type &return_type) const;

private:
  Arc<DslFnDef> shape_function_;
  std::shared_ptr<const FunctionTable> function_table_;
};

Type val_to_type(const Val &v, bool trailing_ellipsis, const DslType &declared,
                 const Type &return_type, std::string_view fn_name);

} // namespace torvane::meta_shape_dsl

namespace torvane {
class CallArg;
struct CallKeyword;
} // namespace torvane
namespace torvane::binding {
struct BindingUndecoratedFunction;
} // namespace torvane::binding
namespace torvane::error {
class ErrorCollector;
} // namespace torvane::error

namespace torvane::alt {

class AnswersSolver;

// `@uses_shape_dsl(f)`: links the definition to f's checked shape function.
void resolve_uses_shape_dsl(AnswersSolver &solver, const binding::BindingUndecoratedFunction &b,
                            FuncFlags &flags, error::ErrorCollector &errors);

} // namespace torvane::alt
