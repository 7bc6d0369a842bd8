// `SysInfo`: the interned (version, platform, type-checking flag) a module is checked for,
// and the static evaluator that decides `sys.version_info`, `sys.platform`, `os.name` and
// `TYPE_CHECKING` tests from the syntax tree alone. Recognition is by spelling (`sys` is a
// plain name spelled sys, whatever it is bound to); what the evaluator does not understand
// gives no value, so callers fall back to treating the test as an ordinary condition.

#pragma once

#include "ordered_containers/hash.h"
#include "ordered_containers/intern.h"
#include "python_model/python_platform.h"
#include "python_model/python_version.h"
#include "python_model/static_value.h"
#include "python_parser/ast.h"

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <optional>
#include <span>
#include <string>

namespace torvane {

struct SysInfoInner {
  PythonVersion version;
  PythonPlatform platform;
  bool type_checking = true;

  friend bool operator==(const SysInfoInner &, const SysInfoInner &) = default;
  std::string debug() const;
};

// Interning of SysInfo records: the hash stream is the three version numbers as 32-bit
// integers, the platform's stream, then the type-checking flag as one byte.
template <> struct InternTraits<SysInfoInner> {
  using Key = const SysInfoInner *;
  static Key key(const SysInfoInner &value) { return &value; }
  static uint64_t hash(Key key);
  static bool equal(Key stored, Key key) { return *stored == *key; }
  static SysInfoInner to_owned(Key key) { return *key; }
};

class SysInfo {
public:
  // Version 3.13.0, platform "linux", type checking on.
  SysInfo();
  // Interns (version, platform, type checking on); equal values share one handle.
  static SysInfo new_(PythonVersion version, PythonPlatform platform);

  const PythonVersion &version() const { return handle_->version; }
  const PythonPlatform &platform() const { return handle_->platform; }
  bool type_checking() const { return handle_->type_checking; }
  const SysInfoInner &inner() const { return *handle_; }

  // The value of an expression, or nothing when it cannot be evaluated statically.
  std::optional<Value> evaluate(const py::Expr &expr) const;
  // The truth value of `evaluate`; undecided when there is no value.
  Answer evaluate_bool(const py::Expr &expr) const;
  // Indexing or slicing a tuple of values with the expression `index`.
  std::optional<Value> subscript_tuple(std::span<const Value> elements,
                                       const py::Expr &index) const;

  // Whether the statements end on every path (`raise`, `return`, `break`, `continue`, a
  // failing `assert`) once the environment tests among them are decided, such a test taking
  // part in it: the `else` clause of a `try` with this body runs only elsewhere.
  bool ends_by_environment(std::span<const py::Stmt> body) const;
  // The same for one statement: a failing `assert` or an `if` whose decided branches all end,
  // an environment test taking part. What follows it in its body runs only elsewhere.
  bool stmt_ends_by_environment(const py::Stmt &s) const {
    return stmt_ends_by_environment(s, [](const py::Expr &e) { return depends_on_sys_info(e); });
  }
  // The same, with `depends(test)` answering `depends_on_sys_info` (a caller that remembers
  // the answers of its tests passes its memo).
  template <class Depends>
  bool stmt_ends_by_environment(const py::Stmt &s, Depends &&depends) const;

  // Whether the expression mentions a fact that a SysInfo decides.
  static bool depends_on_sys_info(const py::Expr &expr);
  // Whether the expression is a TYPE_CHECKING guard (a name, typing.X / typing_extensions.X,
  // an `and` with a guard, an `or` of guards).
  static bool is_type_checking_guard(const py::Expr &expr);
  // The same, where `names_typing(base)` also accepts `base.TYPE_CHECKING` for a plain name
  // `base` that is not spelled `typing` (a module imported under another name).
  template <class F>
  static bool is_type_checking_guard(const py::Expr &expr, const F &names_typing);
  static bool is_type_checking_name(std::string_view name) {
    return name == "TYPE_CHECKING" || name == "TYPE_CHECKING_WITH_TORVANE";
  }

  // SysInfo(Intern { pointer: SysInfoInner { ... } })
  std::string debug() const;

  friend bool operator==(SysInfo a, SysInfo b) { return a.handle_ == b.handle_; }
  friend std::strong_ordering operator<=>(SysInfo a, SysInfo b);
  // The interned record's stored hash.
  size_t hash() const { return static_cast<size_t>(handle_.stored_hash()); }
  void hash_into(VantorHasher &h) const { h.write_u64(handle_.stored_hash()); }

private:
  explicit SysInfo(Intern<SysInfoInner> handle) : handle_(handle) {}
  // `stmt_ends_by_environment` for a statement that has an environment test.
  bool stmt_with_test_ends_by_environment(const py::Stmt &s) const;

  Intern<SysInfoInner> handle_;
};

template <class Depends>
bool SysInfo::stmt_ends_by_environment(const py::Stmt &s, Depends &&depends) const {
  // Asked of every statement of every body: only an `assert` or an `if` with an environment
  // test can end by the environment, and most have none, so the walk is skipped for them.
  if (const auto *a = s.dyn<py::StmtAssert>()) {
    if (!depends(a->test)) return false;
  } else if (const auto *x = s.dyn<py::StmtIf>()) {
    bool dependent = depends(x->test);
    for (const py::ElifElseClause &c : x->elif_else_clauses) {
      dependent = dependent || (c.test && depends(c.test));
    }
    if (!dependent) return false;
  } else {
    return false;
  }
  return stmt_with_test_ends_by_environment(s);
}

template <class F>
bool SysInfo::is_type_checking_guard(const py::Expr &expr, const F &names_typing) {
  if (auto *name = expr.dyn<py::ExprName>()) return is_type_checking_name(name->id.view());
  if (auto *attr = expr.dyn<py::ExprAttribute>()) {
    const auto *base = attr->value.dyn<py::ExprName>();
    if (base == nullptr || !is_type_checking_name(attr->attr.view())) return false;
    std::string_view text = base->id.view();
    return text == "typing" || text == "typing_extensions" || names_typing(*base);
  }
  if (auto *bo = expr.dyn<py::ExprBoolOp>()) {
    if (bo->op == py::BoolOp::And) {
      for (const auto &v : bo->values) {
        if (is_type_checking_guard(v, names_typing)) return true;
      }
      return false;
    }
    for (const auto &v : bo->values) {
      if (!is_type_checking_guard(v, names_typing)) return false;
    }
    return true;
  }
  return false;
}

// Reads the {"python_version": ..., "python_platform": ...} record of a build manifest.
Result<SysInfo> sys_info_from_json(const nlohmann::json &value);

// The parser's comparison operator as a static-evaluation operator (same order).
CompareOp to_compare_op(py::CmpOp op);

} // namespace torvane

template <> struct std::hash<torvane::SysInfo> {
  size_t operator()(torvane::SysInfo s) const { return s.hash(); }
};
