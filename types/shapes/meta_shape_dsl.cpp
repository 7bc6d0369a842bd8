// Display forms and the walks of the shape-function trees, and the static checker: program
// assembly, recursion, signatures, body checks with narrowing and joins.

#include "types/shapes/meta_shape_dsl.h"

#include "types/internal/debug.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::meta_shape_dsl {

// Builds the source-like form used in the checker's messages, recursing into element and member
// types. A union of int and None prints "int | None", a tuple of two ints "[int, int]".
std::string display(const DslType &t) {
  switch (t.kind()) {
  case DslType::Kind::Int:
    return "int";
  case DslType::Kind::SymInt:
    return "symint";
  case DslType::Kind::Bool:
    return "bool";
  case DslType::Kind::Str:
    return "str";
  case DslType::Kind::ShapedArray:
    return "ShapedArray";
  case DslType::Kind::None:
    return "None";
  case DslType::Kind::List:
    return "list[" + display(t.element()) + "]";
  case DslType::Kind::Union: {
    std::string out;
    for (size_t i = 0; i < t.members().size(); ++i) {
      if (i > 0) out += " | ";
      out += display(t.members()[i]);
    }
    return out;
  }
  case DslType::Kind::Tuple: {
    std::string out = "[";
    for (size_t i = 0; i < t.members().size(); ++i) {
      if (i > 0) out += ", ";
      out += display(t.members()[i]);
    }
    return out + "]";
  }
  }
  return {};
}

std::string_view display(DslTypeCon c) {
  switch (c) {
  case DslTypeCon::Int:
    return "int";
  case DslTypeCon::Str:
    return "str";
  case DslTypeCon::Bool:
    return "bool";
  case DslTypeCon::SymInt:
    return "symint";
  case DslTypeCon::List:
    return "list";
  case DslTypeCon::ShapedArray:
    return "ShapedArray";
  }
  return {};
}

// Looks at the outermost kind alone: List matches list[int] and list[str] alike. A union matches
// no constructor as a whole, which is why narrow tests its members one by one.
bool type_con_matches(DslTypeCon c, const DslType &t) {
  switch (c) {
  case DslTypeCon::Int:
    return t.is(DslType::Kind::Int);
  case DslTypeCon::Str:
    return t.is(DslType::Kind::Str);
  case DslTypeCon::Bool:
    return t.is(DslType::Kind::Bool);
  case DslTypeCon::SymInt:
    return t.is(DslType::Kind::SymInt);
  case DslTypeCon::List:
    return t.is(DslType::Kind::List);
  case DslTypeCon::ShapedArray:
    return t.is(DslType::Kind::ShapedArray);
  }
  return false;
}

// prod, sum and parse_einsum_equation carry their module path, the others are plain Python names.
// infer_call puts some of these names into its messages.
std::string_view display(DslBuiltin b) {
  switch (b) {
  case DslBuiltin::Len:
    return "len";
  case DslBuiltin::Range:
    return "range";
  case DslBuiltin::Prod:
    return "dimkits.dsl.prod";
  case DslBuiltin::Sum:
    return "dimkits.dsl.sum";
  case DslBuiltin::Str:
    return "str";
  case DslBuiltin::ParseEinsumEquation:
    return "dimkits.dsl.parse_einsum_equation";
  case DslBuiltin::Enumerate:
    return "enumerate";
  case DslBuiltin::Zip:
    return "zip";
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Debug forms

std::string_view debug_name(DslTypeCon c) {
  switch (c) {
  case DslTypeCon::Int:
    return "Int";
  case DslTypeCon::Str:
    return "Str";
  case DslTypeCon::Bool:
    return "Bool";
  case DslTypeCon::SymInt:
    return "SymInt";
  case DslTypeCon::List:
    return "List";
  case DslTypeCon::ShapedArray:
    return "ShapedArray";
  }
  return {};
}

std::string_view debug_name(DslBuiltin b) {
  switch (b) {
  case DslBuiltin::Len:
    return "Len";
  case DslBuiltin::Range:
    return "Range";
  case DslBuiltin::Prod:
    return "Prod";
  case DslBuiltin::Sum:
    return "Sum";
  case DslBuiltin::Str:
    return "Str";
  case DslBuiltin::ParseEinsumEquation:
    return "ParseEinsumEquation";
  case DslBuiltin::Enumerate:
    return "Enumerate";
  case DslBuiltin::Zip:
    return "Zip";
  }
  return {};
}

std::string_view debug_name(DslOp op) {
  switch (op) {
  case DslOp::Add:
    return "Add";
  case DslOp::Sub:
    return "Sub";
  case DslOp::Mul:
    return "Mul";
  case DslOp::FloorDiv:
    return "FloorDiv";
  case DslOp::Mod:
    return "Mod";
  case DslOp::Eq:
    return "Eq";
  case DslOp::NotEq:
    return "NotEq";
  case DslOp::Lt:
    return "Lt";
  case DslOp::LtE:
    return "LtE";
  case DslOp::Gt:
    return "Gt";
  case DslOp::GtE:
    return "GtE";
  case DslOp::And:
    return "And";
  case DslOp::Or:
    return "Or";
  }
  return {};
}

std::string_view debug_name(DslUnaryOp op) { return op == DslUnaryOp::Not ? "Not" : "Neg"; }

void debug_fmt(std::string &out, const DslType &t) {
  switch (t.kind()) {
  case DslType::Kind::Int:
    out += "Int";
    return;
  case DslType::Kind::SymInt:
    out += "SymInt";
    return;
  case DslType::Kind::Bool:
    out += "Bool";
    return;
  case DslType::Kind::Str:
    out += "Str";
    return;
  case DslType::Kind::ShapedArray:
    out += "ShapedArray";
    return;
  case DslType::Kind::None:
    out += "None";
    return;
  case DslType::Kind::List:
    DebugTuple(out, "List").field(t.element()).finish();
    return;
  case DslType::Kind::Union:
    DebugTuple(out, "Union").field(t.members()).finish();
    return;
  case DslType::Kind::Tuple:
    DebugTuple(out, "Tuple").field(t.members()).finish();
    return;
  }
}

void debug_fmt(std::string &out, const DslConst &c) {
  switch (c.kind) {
  case DslConst::Kind::None:
    out += "None";
    return;
  case DslConst::Kind::Int:
    DebugTuple(out, "Int").field(c.int_value).finish();
    return;
  case DslConst::Kind::Bool:
    DebugTuple(out, "Bool").field(c.bool_value).finish();
    return;
  case DslConst::Kind::Str:
    DebugTuple(out, "Str").field(c.str_value).finish();
    return;
  }
}

void debug_fmt(std::string &out, const DslCallTarget &t) {
  if (t.is_builtin) {
    DebugTuple(out, "Builtin").field(t.builtin).finish();
  } else {
    DebugTuple(out, "UserDefined").field(t.name).finish();
  }
}

void debug_fmt(std::string &out, const DslExpr &e) {
  using K = DslExpr::Kind;
  // Lets a child that may be null be printed as an optional field. The child expression is copied
  // for this.
  auto optional = [](const DslExpr *x) {
    return x != nullptr ? std::optional<DslExpr>(*x) : std::nullopt;
  };
  switch (e.kind()) {
  case K::Const:
    DebugTuple(out, "Const").field(e.constant()).finish();
    return;
  case K::Var:
    DebugTuple(out, "Var").field(e.name()).finish();
    return;
  case K::List:
    DebugTuple(out, "List").field(e.items()).finish();
    return;
  case K::ListComp:
    DebugStruct(out, "ListComp")
        .field("elt", e.elt())
        .field("vars", e.vars())
        .field("iter", e.iter())
        .field("cond", optional(e.cond()))
        .finish();
    return;
  case K::Index:
    DebugStruct(out, "Index").field("base", e.base()).field("index", e.index()).finish();
    return;
  case K::Slice:
    DebugStruct(out, "Slice")
        .field("base", e.base())
        .field("lower", optional(e.lower()))
        .field("upper", optional(e.upper()))
        .finish();
    return;
  case K::BinOp:
    DebugStruct(out, "BinOp")
        .field("left", e.left())
        .field("op", e.op())
        .field("right", e.right())
        .finish();
    return;
  case K::UnaryOp:
    DebugStruct(out, "UnaryOp").field("op", e.unary_op()).field("operand", e.operand()).finish();
    return;
  case K::Call:
    DebugStruct(out, "Call").field("func", e.func()).field("args", e.items()).finish();
    return;
  case K::IsInstance:
    DebugStruct(out, "IsInstance").field("expr", e.operand()).field("ty", e.type_con()).finish();
    return;
  case K::In:
    DebugStruct(out, "In").field("left", e.left()).field("right", e.right()).finish();
    return;
  case K::Shape:
    DebugTuple(out, "Shape").field(e.operand()).finish();
    return;
  case K::ShapedArrayNew:
    DebugTuple(out, "ShapedArrayNew").field(e.operand()).finish();
    return;
  case K::IfExpr:
    DebugStruct(out, "IfExpr")
        .field("body", e.body())
        .field("test", e.test())
        .field("orelse", e.orelse())
        .finish();
    return;
  case K::Ellipsis:
    out += "Ellipsis";
    return;
  case K::Unknown:
    out += "Unknown";
    return;
  }
}

// Assign and If hold the statements after them as a child, so the output nests: each statement
// contains the ones that follow it. Return and Raise end the chain.
void debug_fmt(std::string &out, const DslBody &b) {
  switch (b.kind()) {
  case DslBody::Kind::Assign:
    DebugStruct(out, "Assign")
        .field("vars", b.vars())
        .field("expr", b.expr())
        .field("rest", b.rest())
        .finish();
    return;
  case DslBody::Kind::If:
    // The condition of an If sits in the same expr() slot as the value of an Assign, Return or
    // Raise.
    DebugStruct(out, "If")
        .field("cond", b.expr())
        .field("then_body", b.then_body())
        .field("rest", b.rest())
        .finish();
    return;
  case DslBody::Kind::Return:
    DebugTuple(out, "Return").field(b.expr()).finish();
    return;
  case DslBody::Kind::Raise:
    DebugTuple(out, "Raise").field(b.expr()).finish();
    return;
  }
}

void debug_fmt(std::string &out, const DslParam &p) {
  DebugStruct(out, "DslParam")
      .field("name", p.name)
      .field("ty", p.ty)
      .field("default", p.default_value)
      .finish();
}

void debug_fmt(std::string &out, const DslFnDef &f) {
  DebugStruct(out, "DslFnDef")
      .field("name", f.fn_name)
      .field("name_range", f.name_range)
      .field("params", f.params)
      .field("return_type", f.return_type)
      .field("body", f.body)
      .finish();
}

void debug_fmt(std::string &out, const DslCompileError &e) {
  DebugStruct(out, "DslCompileError").field("message", e.message).field("range", e.range).finish();
}

// The cast is not checked at run time, so inner must really hold a DslFnDef. The reference is into
// that object and must not be used once it is gone.
const DslFnDef &fn_def(const ShapeDslFunction &f) {
  TORVANE_CHECK(f.inner, "a shape function without its definition");
  return static_cast<const DslFnDef &>(*f.inner);
}

Arc<DslFnDef> fn_def_arc(const ShapeDslFunction &f) { return Arc<DslFnDef>::share(&fn_def(f)); }

Arc<DslFnDef> DslFnDef::make(std::string n, py::TextRange nr, std::vector<DslParam> ps,
                             std::optional<DslType> rt, DslBody b) {
  return Arc<DslFnDef>::adopt(
      new DslFnDef(std::move(n), nr, std::move(ps), std::move(rt), std::move(b)));
}

// Gathers the names of the user-defined functions called anywhere inside e, including in the
// arguments of other calls. type_check_program builds both the program and its call graph from
// these names, so a child left out here would hide a callee from the recursion check. The set
// keeps a repeated call once and hands the names out sorted.
void collect_call_targets_expr(const DslExpr &e, std::set<std::string> &out) {
  using K = DslExpr::Kind;
  switch (e.kind()) {
  case K::Const:
  case K::Var:
  case K::Ellipsis:
  case K::Unknown:
    return;
  case K::List:
    for (const DslExpr &x : e.items()) collect_call_targets_expr(x, out);
    return;
  case K::ListComp:
    collect_call_targets_expr(e.elt(), out);
    collect_call_targets_expr(e.iter(), out);
    if (e.cond() != nullptr) collect_call_targets_expr(*e.cond(), out);
    return;
  case K::Index:
    collect_call_targets_expr(e.base(), out);
    collect_call_targets_expr(e.index(), out);
    return;
  case K::Slice:
    collect_call_targets_expr(e.base(), out);
    if (e.lower() != nullptr) collect_call_targets_expr(*e.lower(), out);
    if (e.upper() != nullptr) collect_call_targets_expr(*e.upper(), out);
    return;
  case K::BinOp:
  case K::In:
    collect_call_targets_expr(e.left(), out);
    collect_call_targets_expr(e.right(), out);
    return;
  case K::UnaryOp:
  case K::IsInstance:
  case K::Shape:
  case K::ShapedArrayNew:
    collect_call_targets_expr(e.operand(), out);
    return;
  case K::Call:
    // The name is stored as written. Whether such a function exists is settled later, by lookup
    // and infer_call.
    if (!e.func().is_builtin) out.insert(e.func().name);
    for (const DslExpr &x : e.items()) collect_call_targets_expr(x, out);
    return;
  case K::IfExpr:
    collect_call_targets_expr(e.body(), out);
    collect_call_targets_expr(e.test(), out);
    collect_call_targets_expr(e.orelse(), out);
    return;
  }
}

// Both the branch and the statements after it are walked, so a call counts even if its condition
// may never hold. The recursion check therefore goes by what is written, not by what would run.
void collect_call_targets_body(const DslBody &b, std::set<std::string> &out) {
  collect_call_targets_expr(b.expr(), out);
  if (b.kind() == DslBody::Kind::If) collect_call_targets_body(b.then_body(), out);
  if (b.kind() == DslBody::Kind::Assign || b.kind() == DslBody::Kind::If) {
    collect_call_targets_body(b.rest(), out);
  }
}

// ---------------------------------------------------------------------------------------------
// Helpers of the checker

namespace {

using Errors = std::vector<std::string>;

// Appends t to out, opening nested unions and dropping types already present, in the order first
// seen. Adding int | None and then int | str leaves int, None, str.
void flatten_type(const DslType &t, std::vector<DslType> &out) {
  if (t.is(DslType::Kind::Union)) {
    for (const DslType &m : t.members()) flatten_type(m, out);
    return;
  }
  if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
}

// A single member is returned bare, not as a union of one, so that later kind tests such as
// is(List) still work on it. The list must not be empty.
DslType from_members(std::vector<DslType> members) {
  if (members.size() == 1) return std::move(members.front());
  return DslType::union_(std::move(members));
}

// A type mentions symint when it is symint or a union with such a member.
bool contains_sym_int(const DslType &t) {
  if (t.is(DslType::Kind::SymInt)) return true;
  // The elements of a list or tuple are not searched, so list[symint] gives false.
  if (!t.is(DslType::Kind::Union)) return false;
  return std::any_of(t.members().begin(), t.members().end(), contains_sym_int);
}

// Used for the branch where a variable is known not to be None: int | None becomes int. A type
// that is not a union comes back unchanged, plain None included. If None was the only member, the
// error is recorded and the old type kept, so that checking can go on.
DslType narrow_away_none(const DslType &v, Errors &errors) {
  if (!v.is(DslType::Kind::Union)) return v;
  std::vector<DslType> kept;
  for (const DslType &m : v.members()) {
    if (!m.is(DslType::Kind::None)) kept.push_back(m);
  }
  if (kept.empty()) {
    errors.push_back(fmt::format("narrowed away all variants of {}", display(v)));
    return v;
  }
  return from_members(std::move(kept));
}

// Joins the item types from left to right: 1, "a", 2 gives int, then int | str, which the last
// item leaves unchanged. infer_expr treats a list without items itself, so the empty case here
// comes from a list that holds only an ellipsis.
DslType infer_list_elem_type(std::span<const DslExpr> elts, const TypeEnv &env, const SigMap &sigs,
                             Errors &errors) {
  if (elts.empty()) {
    errors.push_back("infer_list_elem_type called with empty list");
    return DslType::int_();
  }
  DslType acc = infer_expr(elts[0], env, sigs, errors);
  for (size_t i = 1; i < elts.size(); ++i) acc = join(acc, infer_expr(elts[i], env, sigs, errors));
  return acc;
}

bool is_int_or_sym(const DslType &t) {
  return t.is(DslType::Kind::Int) || t.is(DslType::Kind::SymInt);
}

} // namespace

// For anything but a list the error is recorded and int returned, so callers have a type to go on
// with. A union of two list types counts as no list.
DslType element_type(const DslType &t, Errors &errors) {
  if (t.is(DslType::Kind::List)) return t.element();
  errors.push_back(fmt::format("expected list type, got {}", display(t)));
  return DslType::int_();
}

// Equal types stay as they are; otherwise the result is a union of the distinct members, those of
// a first. Joining int | None with None gives int | None again, as the second None is dropped.
DslType join(const DslType &a, const DslType &b) {
  if (a == b) return a;
  std::vector<DslType> members;
  flatten_type(a, members);
  flatten_type(b, members);
  return from_members(std::move(members));
}

// Tells whether a value of type got may be returned where declared is written. A union in got is
// split first and each member must fit; only then is a declared union tried, where one fitting
// member is enough. So int | None fits itself: int finds int and None finds None. In the other
// order the whole union would be held against int alone and then None alone, and fail both times.
bool return_type_compatible(const DslType &got, const DslType &declared) {
  using K = DslType::Kind;
  if (got.is(K::Union)) {
    return std::all_of(got.members().begin(), got.members().end(),
                       [&](const DslType &m) { return return_type_compatible(m, declared); });
  }
  if (declared.is(K::Union)) {
    // A declared union of only int and symint also takes a list whose elements fit it: list[int]
    // comes down to int against int | symint. This has to stand before the member test below,
    // which would compare the list with int and with symint and refuse it.
    if (got.is(K::List) &&
        std::all_of(declared.members().begin(), declared.members().end(), is_int_or_sym)) {
      return return_type_compatible(got.element(), declared);
    }
    return std::any_of(declared.members().begin(), declared.members().end(),
                       [&](const DslType &m) { return return_type_compatible(got, m); });
  }
  if (got == declared) return true;
  // The one widening between plain types: int is accepted for symint, but not symint for int.
  if (!got.is(K::List)) return got.is(K::Int) && declared.is(K::SymInt);
  const DslType &e = got.element();
  if (declared.is(K::List)) return return_type_compatible(e, declared.element());
  // A list type carries no length, so its element type is tested against each declared position:
  // list[int] fits [int, symint], however many items the list holds.
  if (declared.is(K::Tuple)) {
    return std::all_of(declared.members().begin(), declared.members().end(),
                       [&](const DslType &d) { return return_type_compatible(e, d); });
  }
  // What is left is a list of arrays returned for a single declared ShapedArray, which is
  // accepted; any other type declared for a list is refused.
  return declared.is(K::ShapedArray) && e.is(K::ShapedArray);
}

// Returns the environment for cond being true, then the one for it being false. It understands a
// variable compared with None by == or != (None on the right), and, not, and isinstance on a
// variable. Any other condition, such as an or, leaves both environments equal to env.
std::pair<TypeEnv, TypeEnv> narrow(const DslExpr &cond, const TypeEnv &env, Errors &errors) {
  using K = DslExpr::Kind;
  auto is_none_const = [](const DslExpr &e) {
    return e.is(K::Const) && e.constant().kind == DslConst::Kind::None;
  };
  if (cond.is(K::BinOp) && (cond.op() == DslOp::Eq || cond.op() == DslOp::NotEq) &&
      cond.left().is(K::Var) && is_none_const(cond.right())) {
    auto it = env.find(cond.left().name());
    // A name without a type has nothing to narrow, and it must not gain a binding here.
    if (it == env.end()) return {env, env};
    TypeEnv is_none = env;
    TypeEnv not_none = env;
    is_none.insert_or_assign(it->first, DslType::none());
    not_none.insert_or_assign(it->first, narrow_away_none(it->second, errors));
    // != splits the type in the same way with the two sides swapped.
    if (cond.op() == DslOp::Eq) return {std::move(is_none), std::move(not_none)};
    return {std::move(not_none), std::move(is_none)};
  }
  if (cond.is(K::BinOp) && cond.op() == DslOp::And) {
    auto [a_holds, a_fails] = narrow(cond.left(), env, errors);
    // The right operand is narrowed where the left one already holds, as in short-circuit
    // evaluation. For x of type int | str | None, the condition x != None and isinstance(x, int)
    // first leaves int | str, then int.
    auto [b_holds, b_fails] = narrow(cond.right(), a_holds, errors);
    (void)a_fails;
    (void)b_fails;
    // When an and fails, either operand may be the false one, so nothing is learned and the false
    // side is env itself.
    return {std::move(b_holds), env};
  }
  if (cond.is(K::UnaryOp) && cond.unary_op() == DslUnaryOp::Not) {
    auto [holds, fails] = narrow(cond.operand(), env, errors);
    // The sides trade places, so for not (a and b) it is the false side that knows both operands
    // hold.
    return {std::move(fails), std::move(holds)};
  }
  if (cond.is(K::IsInstance) && cond.operand().is(K::Var)) {
    auto it = env.find(cond.operand().name());
    if (it == env.end()) return {env, env};
    const DslType &v = it->second;
    const DslTypeCon c = cond.type_con();
    // Both sides start with the current type, so a side that cannot be narrowed keeps it after the
    // error is recorded.
    DslType to = v;
    DslType away = v;
    // A type that is not a union cannot be split. If it matches, both sides keep it; if not, only
    // the error is added.
    if (!v.is(DslType::Kind::Union)) {
      if (!type_con_matches(c, v)) {
        errors.push_back(
            fmt::format("isinstance narrowing: {} does not match {}", display(v), display(c)));
      }
    } else {
      std::vector<DslType> matching;
      std::vector<DslType> other;
      // Splits the members in order: int | str | None tested for int gives int on the true side
      // and str | None on the false side.
      for (const DslType &m : v.members()) (type_con_matches(c, m) ? matching : other).push_back(m);
      if (matching.empty()) {
        errors.push_back(fmt::format("isinstance narrowing: no variant of {} matches {}",
                                     display(v), display(c)));
      } else {
        to = from_members(std::move(matching));
      }
      // All members can match at once, as for list[int] | list[str] tested for list. Nothing is
      // then left for the false side.
      if (other.empty()) {
        errors.push_back(fmt::format("narrowed away all variants of {}", display(v)));
      } else {
        away = from_members(std::move(other));
      }
    }
    TypeEnv holds = env;
    TypeEnv fails = env;
    holds.insert_or_assign(it->first, std::move(to));
    fails.insert_or_assign(it->first, std::move(away));
    return {std::move(holds), std::move(fails)};
  }
  return {env, env};
}

namespace {

// Argument types are inferred before the callee is looked at, so errors inside the arguments are
// reported even when the name or the count is wrong. A type is returned after an error too, which
// lets the enclosing expression be checked.
DslType infer_call(const DslExpr &e, const TypeEnv &env, const SigMap &sigs, Errors &errors) {
  std::vector<DslType> args;
  args.reserve(e.items().size());
  for (const DslExpr &a : e.items()) args.push_back(infer_expr(a, env, sigs, errors));
  const size_t n = args.size();
  if (!e.func().is_builtin) {
    const std::string &name = e.func().name;
    auto it = sigs.find(name);
    if (it == sigs.end()) {
      errors.push_back(fmt::format("undefined function: {}", name));
      return DslType::int_();
    }
    // Only the number of arguments is compared with the signature, and the declared return type is
    // the result even if the count is wrong. With bounds 1 and 3, no argument reports "at least 1"
    // and four report "at most 3"; "exactly" is used when too few are given and the bounds are
    // equal.
    const FnSig &sig = it->second;
    if (n < sig.min_args) {
      if (sig.min_args == sig.max_args) {
        errors.push_back(
            fmt::format("'{}' takes exactly {} argument(s), got {}", name, sig.min_args, n));
      } else {
        errors.push_back(
            fmt::format("'{}' requires at least {} argument(s), got {}", name, sig.min_args, n));
      }
    } else if (n > sig.max_args) {
      errors.push_back(
          fmt::format("'{}' takes at most {} argument(s), got {}", name, sig.max_args, n));
    }
    return sig.return_type;
  }
  switch (e.func().builtin) {
  case DslBuiltin::Len:
    if (n != 1) {
      errors.push_back(fmt::format("len() takes exactly 1 argument, got {}", n));
      return DslType::int_();
    }
    // The result is int whatever the argument is, so a wrong argument costs one message and no
    // follow-up errors.
    if (!args[0].is(DslType::Kind::List)) {
      errors.push_back(fmt::format("len() requires a list argument, got {}", display(args[0])));
    }
    return DslType::int_();
  case DslBuiltin::Range:
    if (n != 1) errors.push_back(fmt::format("range() takes exactly 1 argument, got {}", n));
    return DslType::list(DslType::int_());
  case DslBuiltin::Prod:
  case DslBuiltin::Sum:
    if (n != 1) {
      errors.push_back(
          fmt::format("{} takes exactly 1 argument, got {}", display(e.func().builtin), n));
      return DslType::int_();
    }
    // A sum or product has the type of the list's elements: list[symint] gives symint.
    return element_type(args[0], errors);
  case DslBuiltin::Str:
    if (n != 1) errors.push_back(fmt::format("str() takes exactly 1 argument, got {}", n));
    return DslType::str();
  case DslBuiltin::ParseEinsumEquation:
    if (n != 1) {
      errors.push_back(fmt::format("parse_einsum_equation() takes exactly 1 argument, got {}", n));
    }
    return DslType::list(DslType::list(DslType::list(DslType::int_())));
  case DslBuiltin::Enumerate:
  case DslBuiltin::Zip:
    // infer_list_comp handles these two itself when they are the iterator, so a call that arrives
    // here stands somewhere else.
    errors.push_back(
        fmt::format("{} should only appear as comprehension iterator", display(e.func().builtin)));
    return DslType::int_();
  }
  return DslType::int_();
}

// Types the loop variables from the iterator, then the element expression with those bindings, and
// wraps the result in a list. The iterator is inferred in env, so it cannot see the loop
// variables; inner is a copy, so they do not remain bound after the comprehension.
DslType infer_list_comp(const DslExpr &e, const TypeEnv &env, const SigMap &sigs, Errors &errors) {
  TypeEnv inner = env;
  const std::vector<std::string> &vars = e.vars();
  const DslExpr &iter = e.iter();
  const bool builtin_call = iter.is(DslExpr::Kind::Call) && iter.func().is_builtin;
  if (builtin_call && iter.func().builtin == DslBuiltin::Zip) {
    const std::vector<DslExpr> &args = iter.items();
    if (vars.size() != args.size()) {
      errors.push_back(fmt::format("zip: {} vars but {} args", vars.size(), args.size()));
    }
    // When the counts differ, the common part is still bound, which avoids further "undefined
    // variable" errors for it. Three variables over two arguments bind the first two.
    const size_t n = std::min(vars.size(), args.size());
    for (size_t i = 0; i < n; ++i) {
      DslType t = infer_expr(args[i], env, sigs, errors);
      // Each variable takes the element type of the argument in its own position: list[int] and
      // list[str] give int and str.
      inner.insert_or_assign(vars[i], element_type(t, errors));
    }
  } else if (builtin_call && iter.func().builtin == DslBuiltin::Enumerate) {
    const std::vector<DslExpr> &args = iter.items();
    if (args.size() != 1) {
      errors.push_back(fmt::format("enumerate takes exactly 1 argument, got {}", args.size()));
    }
    if (vars.size() != 2) {
      errors.push_back(fmt::format("enumerate requires exactly 2 variables, got {}", vars.size()));
    }
    // Binding needs both an index and an item variable and exactly one argument. Any variable
    // after the second stays unbound.
    if (vars.size() >= 2 && args.size() == 1) {
      DslType t = infer_expr(args[0], env, sigs, errors);
      inner.insert_or_assign(vars[0], DslType::int_());
      inner.insert_or_assign(vars[1], element_type(t, errors));
    }
  } else {
    DslType t = infer_expr(iter, env, sigs, errors);
    DslType elt = element_type(t, errors);
    for (const std::string &v : vars) inner.insert_or_assign(v, elt);
  }
  return DslType::list(infer_expr(e.elt(), inner, sigs, errors));
}

} // namespace

// Computes the type of e and adds problems to errors instead of stopping, so one pass can report
// several. After an error it still returns a type, often int. Some children, such as an index or a
// slice bound, are inferred only to collect their errors.
DslType infer_expr(const DslExpr &e, const TypeEnv &env, const SigMap &sigs, Errors &errors) {
  using K = DslExpr::Kind;
  switch (e.kind()) {
  case K::Const:
    switch (e.constant().kind) {
    case DslConst::Kind::None:
      return DslType::none();
    case DslConst::Kind::Int:
      return DslType::int_();
    case DslConst::Kind::Bool:
      return DslType::bool_();
    case DslConst::Kind::Str:
      return DslType::str();
    }
    return DslType::none();
  case K::Var: {
    auto it = env.find(e.name());
    if (it != env.end()) return it->second;
    errors.push_back(fmt::format("undefined variable: {}", e.name()));
    return DslType::int_();
  }
  case K::List: {
    const std::vector<DslExpr> &items = e.items();
    // No item is there to infer from, so the elements are taken to be dimensions.
    if (items.empty()) return DslType::list(DslType::dim());
    std::span<const DslExpr> elts(items.data(), items.size());
    // A trailing ellipsis is dropped before the items are inferred, because inferring it would
    // report an error. A list of x and an ellipsis thus has the type of a list of x alone.
    if (items.back().is(K::Ellipsis)) elts = elts.first(items.size() - 1);
    return DslType::list(infer_list_elem_type(elts, env, sigs, errors));
  }
  case K::ListComp:
    return infer_list_comp(e, env, sigs, errors);
  case K::Index: {
    DslType base = infer_expr(e.base(), env, sigs, errors);
    (void)infer_expr(e.index(), env, sigs, errors);
    return element_type(base, errors);
  }
  case K::Slice: {
    DslType base = infer_expr(e.base(), env, sigs, errors);
    if (!base.is(DslType::Kind::List)) {
      errors.push_back(fmt::format("slice requires a list operand, got {}", display(base)));
    }
    if (e.lower() != nullptr) (void)infer_expr(*e.lower(), env, sigs, errors);
    if (e.upper() != nullptr) (void)infer_expr(*e.upper(), env, sigs, errors);
    // List types hold no length, so a slice keeps the type of its base whatever the bounds are.
    return base;
  }
  case K::BinOp: {
    DslType l = infer_expr(e.left(), env, sigs, errors);
    DslType r = infer_expr(e.right(), env, sigs, errors);
    switch (e.op()) {
    case DslOp::Eq:
    case DslOp::NotEq:
    case DslOp::Lt:
    case DslOp::LtE:
    case DslOp::Gt:
    case DslOp::GtE:
    case DslOp::And:
    case DslOp::Or:
      // Comparisons and logic give bool for any operand types; the operands were inferred above
      // for their errors.
      return DslType::bool_();
    case DslOp::Add:
      // The left operand decides whether + means joining strings or lists; the right one is then
      // tested against it.
      if (l.is(DslType::Kind::Str)) {
        if (!r.is(DslType::Kind::Str)) {
          errors.push_back(fmt::format("+ with str and non-str: {} + {}", display(l), display(r)));
        }
        return DslType::str();
      }
      if (l.is(DslType::Kind::List)) {
        // The result must cover the elements of both lists: list[int] + list[symint] gives
        // list[int | symint].
        if (r.is(DslType::Kind::List)) return DslType::list(join(l.element(), r.element()));
        errors.push_back(fmt::format("+ with list and non-list: {} + {}", display(l), display(r)));
        return DslType::int_();
      }
      // Addition on anything else follows the same rule as the other arithmetic operators.
      [[fallthrough]];
    case DslOp::Sub:
    case DslOp::Mul:
    case DslOp::FloorDiv:
    case DslOp::Mod:
      // One operand that may be symbolic is enough to make the result dim instead of int: int *
      // int gives int, while int * symint gives dim. A union with a symint member counts as well.
      return contains_sym_int(l) || contains_sym_int(r) ? DslType::dim() : DslType::int_();
    }
    return DslType::int_();
  }
  case K::UnaryOp: {
    DslType t = infer_expr(e.operand(), env, sigs, errors);
    if (e.unary_op() == DslUnaryOp::Not) return DslType::bool_();
    // Negation keeps the type of its operand, so symint stays symint.
    return t;
  }
  case K::Call:
    return infer_call(e, env, sigs, errors);
  case K::IsInstance:
    (void)infer_expr(e.operand(), env, sigs, errors);
    return DslType::bool_();
  case K::In:
    (void)infer_expr(e.left(), env, sigs, errors);
    (void)infer_expr(e.right(), env, sigs, errors);
    return DslType::bool_();
  case K::Shape:
    (void)infer_expr(e.operand(), env, sigs, errors);
    return DslType::list(DslType::dim());
  case K::ShapedArrayNew:
    (void)infer_expr(e.operand(), env, sigs, errors);
    return DslType::shaped_array();
  case K::IfExpr: {
    // Each branch is inferred with what the test tells about it. For x of type int | None, the
    // expression x if x != None else 0 sees int in the body and int in the other branch, so the
    // join is int.
    auto [holds, fails] = narrow(e.test(), env, errors);
    DslType a = infer_expr(e.body(), holds, sigs, errors);
    DslType b = infer_expr(e.orelse(), fails, sigs, errors);
    return join(a, b);
  }
  case K::Ellipsis:
    // A list drops its trailing ellipsis, so one that arrives here stood in another place.
    errors.push_back("Ellipsis should be handled by List");
    return DslType::int_();
  case K::Unknown:
    // No error is recorded for Unknown. check_body skips the return test when it is returned
    // directly, so this None is not held against the declared type.
    return DslType::none();
  }
  return DslType::int_();
}

// Walks the statements as a tree and gives each path its own environment. Assign and If always
// hold further statements, so each path ends in a Return or Raise. Errors from all paths collect
// in one list.
void check_body(const DslBody &body, const TypeEnv &env, const SigMap &sigs,
                const std::optional<DslType> &declared, Errors &errors) {
  switch (body.kind()) {
  case DslBody::Kind::Assign: {
    DslType t = infer_expr(body.expr(), env, sigs, errors);
    // The new binding holds only for the statements after this one. The value was inferred in the
    // old environment, so x = x + 1 reads the earlier type of x, and a variable may change its
    // type when assigned again.
    TypeEnv next = env;
    if (body.vars().size() == 1) {
      next.insert_or_assign(body.vars().front(), std::move(t));
    } else {
      // Several targets unpack a list and all take its element type: a, b = xs with xs of type
      // list[int] makes both int. The list type has no length to compare with the number of
      // targets.
      DslType elt = element_type(t, errors);
      for (const std::string &v : body.vars()) next.insert_or_assign(v, elt);
    }
    check_body(body.rest(), next, sigs, declared, errors);
    return;
  }
  case DslBody::Kind::If: {
    auto [holds, fails] = narrow(body.expr(), env, errors);
    check_body(body.then_body(), holds, sigs, declared, errors);
    // The branch above ends in a return or raise, so the statements after the if run only when the
    // condition was false. After "if x == None: return 0", a variable x of type int | None is int
    // from here on.
    check_body(body.rest(), fails, sigs, declared, errors);
    return;
  }
  case DslBody::Kind::Return: {
    DslType t = infer_expr(body.expr(), env, sigs, errors);
    // Without a declared type there is nothing to compare; type_check_program reports that case
    // itself.
    if (declared && !body.expr().is(DslExpr::Kind::Unknown) &&
        !return_type_compatible(t, *declared)) {
      errors.push_back(
          fmt::format("return expression type {} is not compatible with declared return type {}",
                      display(t), display(*declared)));
    }
    return;
  }
  case DslBody::Kind::Raise: {
    DslType t = infer_expr(body.expr(), env, sigs, errors);
    // The type must be exactly str; a union that merely contains str is reported too.
    if (!t.is(DslType::Kind::Str)) {
      errors.push_back(fmt::format("raise expression must be a string, got {}", display(t)));
    }
    return;
  }
  }
}

namespace {

// Searches the list in order, so the first entry wins if a name occurs twice. The pointer refers
// to a function owned by the list, and null means there is no such name.
const ShapeDslFunction *lookup(const ShapeFunctionList &fns, const std::string &name) {
  for (const auto &entry : fns) {
    if (entry.first == name) return entry.second.get();
  }
  return nullptr;
}

} // namespace

// Works in stages: collect fn and the module functions it reaches, refuse recursion, build the
// signatures, then check the bodies. All signatures must exist before the first body is checked,
// so that a function can call one that comes later in the program. The first entry of the program
// is always fn.
CheckedProgram type_check_program(const Arc<ShapeDslFunction> &fn,
                                  const ShapeFunctionList &module_functions) {
  CheckedProgram out;
  out.program.push_back(fn);
  const DslFnDef &root = fn_def(*fn);
  // The root's name is entered from the start, so a call back to it does not add it a second time.
  // The call graph below still sees that call.
  std::set<std::string> seen{root.fn_name};
  std::vector<std::string> work;
  {
    std::set<std::string> callees;
    collect_call_targets_body(root.body, callees);
    work.assign(callees.begin(), callees.end());
  }
  // Names are taken from the back: if the root calls a and b, the program holds the root, b, the
  // functions b brings in, then a. Errors found in the bodies come out in this order.
  while (!work.empty()) {
    std::string name = std::move(work.back());
    work.pop_back();
    // A name can be queued by several callers before its turn comes; this keeps it in the program
    // once.
    if (!seen.insert(name).second) continue;
    const ShapeDslFunction *found = lookup(module_functions, name);
    // A name without a definition is passed over here. infer_call reports it as undefined when it
    // meets the call.
    if (found == nullptr) continue;
    out.program.push_back(Arc<ShapeDslFunction>::share(found));
    std::set<std::string> callees;
    collect_call_targets_body(fn_def(*found).body, callees);
    for (const std::string &c : callees) {
      if (!seen.count(c)) work.push_back(c);
    }
  }

  // Recursion: does any function of the program reach itself?
  const size_t n = out.program.size();
  // edges[i] holds the program indices of the functions that function i calls, matched by name.
  // Names outside the program get no edge and cannot take part in a cycle.
  std::vector<std::vector<size_t>> edges(n);
  for (size_t i = 0; i < n; ++i) {
    std::set<std::string> callees;
    collect_call_targets_body(fn_def(*out.program[i]).body, callees);
    for (size_t j = 0; j < n; ++j) {
      if (callees.count(fn_def(*out.program[j]).fn_name)) edges[i].push_back(j);
    }
  }
  auto reaches_itself = [&](size_t start) {
    std::vector<bool> visited(n, false);
    // The search starts at the callees, not at start itself, so meeting start proves a path back
    // to it. A function that calls itself is found through its own edge.
    std::vector<size_t> stack(edges[start].begin(), edges[start].end());
    while (!stack.empty()) {
      size_t k = stack.back();
      stack.pop_back();
      if (k == start) return true;
      // Without this, a cycle that does not include start would keep the loop running forever:
      // from 0, the edges 0 to 1, 1 to 2 and 2 to 1 never lead back to 0.
      if (visited[k]) continue;
      visited[k] = true;
      for (size_t m : edges[k]) stack.push_back(m);
    }
    return false;
  };
  for (size_t i = 0; i < n; ++i) {
    if (reaches_itself(i)) {
      // The message names the root and its position even when the cycle lies further down: if f
      // calls g and g calls itself, the error is about f. It is the only error returned, as
      // signatures and bodies are not looked at after it.
      out.errors.push_back(
          {fmt::format("DSL function '{}' is recursive (or part of a recursive cycle); recursion "
                       "is not supported in shape DSL",
                       root.fn_name),
           root.name_range});
      return out;
    }
  }

  SigMap sigs;
  for (const Arc<ShapeDslFunction> &f : out.program) {
    const DslFnDef &d = fn_def(*f);
    // Such a function gets no signature, so a call to it is reported as undefined as well. Its own
    // body is still checked below, without a declared type.
    if (!d.return_type) {
      out.errors.push_back(
          {fmt::format("DSL function {} must have a return type", d.fn_name), d.name_range});
      continue;
    }
    // The upper bound is the number of parameters, and the lower one counts those without a
    // default: (a, b, c=None) gives 2 and 3.
    FnSig sig{*d.return_type, 0, d.params.size()};
    for (const DslParam &p : d.params) {
      if (!p.default_value) ++sig.min_args;
    }
    sigs.emplace(d.fn_name, std::move(sig));
  }
  for (const Arc<ShapeDslFunction> &f : out.program) {
    const DslFnDef &d = fn_def(*f);
    // Each body starts with just its own parameters at their declared types, so no binding passes
    // from one function to another.
    TypeEnv env;
    for (const DslParam &p : d.params) env.insert_or_assign(p.name, p.ty);
    Errors messages;
    check_body(d.body, env, sigs, d.return_type, messages);
    // The messages carry no position of their own, so each one is placed at the name of the
    // function it was found in.
    for (std::string &m : messages) out.errors.push_back({std::move(m), d.name_range});
  }
  return out;
}

} // namespace torvane::meta_shape_dsl
