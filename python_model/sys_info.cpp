/*
 * Evaluates Python expressions against one interned environment record and works out which
 * statements end a body because of that record. evaluate recurses over the syntax tree and gives
 * an empty optional for what it cannot decide; callers must keep that apart from false. A single
 * comparison first tries two shortcuts on the raw syntax and then the general path through Value.
 * The statement walk at the end combines evaluate_bool, which tells whether a test is decided,
 * with depends_on_sys_info, which tells whether the environment is mentioned in it.
 */
#include "python_model/sys_info.h"

#include "ordered_containers/sip_hash.h"
#include "util/check.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace torvane {

// The cast in to_compare_op is right only while both enums number their operators alike. These
// assertions pin NotIn and Is at build time.
static_assert(static_cast<int>(py::CmpOp::NotIn) == static_cast<int>(CompareOp::NotIn));
static_assert(static_cast<int>(py::CmpOp::Is) == static_cast<int>(CompareOp::Is));

CompareOp to_compare_op(py::CmpOp op) { return static_cast<CompareOp>(static_cast<uint8_t>(op)); }

std::string SysInfoInner::debug() const {
  return fmt::format("SysInfoInner {{ version: {}, platform: {}, type_checking: {} }}",
                     version.debug(), platform.debug(), type_checking);
}

namespace {

// The base name of an attribute whose base is a plain name, else empty.
std::string_view plain_base(const py::ExprAttribute &attr) {
  // The view borrows from the tree. For `a.sys.platform` the base is itself an attribute, so the
  // result is empty and no comparison with `sys` succeeds.
  if (auto *name = attr.value.dyn<py::ExprName>()) return name->id.view();
  return {};
}

} // namespace

// Version, platform and flag all go into the stream, as they all take part in equality. The result
// is also what SysInfo::hash and debug() show, so a change in the order of writes is visible
// outside the interner.
uint64_t InternTraits<SysInfoInner>::hash(Key key) {
  SipHasher13 h;
  h.write_u32(key->version.major);
  h.write_u32(key->version.minor);
  h.write_u32(key->version.micro);
  key->platform.hash_into(h);
  h.write_u8(key->type_checking ? 1 : 0);
  return h.finish();
}

// Interned once per process: states, steps and bindings default-construct one per module, and
// the global interner never frees a record.
SysInfo::SysInfo()
    : handle_([] {
        // new_ builds its result through the private handle constructor. Were it to use the
        // default constructor, this static would be entered again during its own initialisation.
        static const SysInfo default_info = new_(PythonVersion(), PythonPlatform());
        return default_info.handle_;
      }()) {}

SysInfo SysInfo::new_(PythonVersion version, PythonPlatform platform) {
  return SysInfo(
      SYS_INFO_INTERNER<SysInfoInner>.intern(SysInfoInner{version, std::move(platform), true}));
}

std::strong_ordering operator<=>(SysInfo a, SysInfo b) {
  // Equal values share a handle, so this settles equality at once. The rest orders by value rather
  // than by address, which keeps the order independent of what was interned first: version decides
  // before platform, and platform before the flag.
  if (a.handle_ == b.handle_) return std::strong_ordering::equal;
  if (auto c = a.version() <=> b.version(); c != 0) return c;
  if (auto c = a.platform() <=> b.platform(); c != 0) return c;
  return a.type_checking() <=> b.type_checking();
}

std::string SysInfo::debug() const {
  return fmt::format("SysInfo(Intern {{ pointer: InternedData {{ data: {}, hash: {} }} }})",
                     handle_->debug(), handle_.stored_hash());
}

std::optional<Value> SysInfo::subscript_tuple(std::span<const Value> elements,
                                              const py::Expr &index) const {
  // Signed, so that the bounds below can be compared with evaluated integers without conversion.
  const int64_t n = static_cast<int64_t>(elements.size());
  if (auto *slice = index.dyn<py::ExprSlice>()) {
    if (slice->step) {
      auto step = evaluate(slice->step);
      // A step is accepted only when it evaluates to 1, which leaves the slice contiguous;
      // `[0:2:2]` gives no value.
      if (!step || !step->is(Value::Kind::Int) || step->as_int() != 1) return std::nullopt;
    }
    // An omitted bound keeps its default, so for three elements `[1:]` runs from 1 to 3 and `[:2]`
    // from 0 to 2.
    int64_t lo = 0;
    int64_t hi = n;
    if (slice->lower) {
      auto v = evaluate(slice->lower);
      if (!v || !v->is(Value::Kind::Int)) return std::nullopt;
      lo = v->as_int();
    }
    if (slice->upper) {
      auto v = evaluate(slice->upper);
      if (!v || !v->is(Value::Kind::Int)) return std::nullopt;
      hi = v->as_int();
    }
    // Evaluation never yields a negative integer; refuse one rather than index with it.
    if (lo < 0 || hi < 0) return std::nullopt;
    // Python slices may reach past the end, so the bounds are cut to the length instead of
    // refused. With three elements `[5:1]` becomes 3 and 1, which the next test turns into an
    // empty tuple; without that test the iterator range would run backwards.
    lo = std::min(lo, n);
    hi = std::min(hi, n);
    if (hi < lo) return Value::tuple({});
    return Value::tuple(std::vector<Value>(elements.begin() + lo, elements.begin() + hi));
  }
  auto i = evaluate(index);
  if (!i || !i->is(Value::Kind::Int)) return std::nullopt;
  // Unlike a slice, an index outside the elements has no value. A version has three parts here, so
  // `sys.version_info[3]` stays undecided.
  if (i->as_int() < 0 || i->as_int() >= n) return std::nullopt;
  return elements[static_cast<size_t>(i->as_int())];
}

// `sys.version_info <op> (3, 10)`, the environment test met most, decided without building
// the values: nothing when the comparison has another shape (the general path then decides
// it) or another operator.
static Answer version_compare_of(const PythonVersion &version, const py::ExprCompare &cmp) {
  // The first operator and comparator are read here without a check, because evaluate calls this
  // only after making sure there is exactly one of each.
  const auto *attr = cmp.left.dyn<py::ExprAttribute>();
  if (attr == nullptr || attr->attr.view() != "version_info" || plain_base(*attr) != "sys") {
    return std::nullopt;
  }
  const auto *tuple = cmp.comparators[0].dyn<py::ExprTuple>();
  // The upper limit matches the size of the array below. A longer tuple such as `(3, 12, 4,
  // 'final')` is left to the general path.
  if (tuple == nullptr || tuple->elts.empty() || tuple->elts.size() > 3) return std::nullopt;
  int64_t ints[3];
  size_t n = 0;
  for (const py::Expr &e : tuple->elts) {
    const auto *number = e.dyn<py::ExprNumberLiteral>();
    if (number == nullptr) return std::nullopt;
    std::optional<int64_t> v = number->value.as_int64();
    if (!v) return std::nullopt;
    ints[n++] = *v;
  }
  // The span covers just the n entries filled above; the others are uninitialised.
  return compare_version_ints(version, std::span<const int64_t>(ints, n), to_compare_op(cmp.ops[0]),
                              /*version_on_left=*/true);
}

// `sys.platform == "win32"` (or `!=`), decided from the platform's names without copying
// them: nothing for another shape, operator or an answer that differs between the names.
static Answer platform_compare_of(const PythonPlatform &platform, const py::ExprCompare &cmp) {
  const CompareOp op = to_compare_op(cmp.ops[0]);
  if (op != CompareOp::Eq && op != CompareOp::NotEq) return std::nullopt;
  const auto *attr = cmp.left.dyn<py::ExprAttribute>();
  if (attr == nullptr || attr->attr.view() != "platform" || plain_base(*attr) != "sys") {
    return std::nullopt;
  }
  const auto *text = cmp.comparators[0].dyn<py::ExprStringLiteral>();
  const SmallSet1<std::string> *names = platform.names();
  // A platform without a list of names cannot be settled by comparing names, so it too goes on to
  // the general path.
  if (text == nullptr || names == nullptr || names->len() == 0) return std::nullopt;
  const std::string_view literal = text->to_str();
  Answer answer;
  for (const std::string &name : *names) {
    bool r = StringValue::compare(name, op, literal);
    // With the names linux and darwin, `== 'linux'` gives true for one and false for the other,
    // hence no answer. `== 'win32'` gives false for both, hence false.
    if (answer.has_value() && *answer != r) return std::nullopt;
    answer = r;
  }
  return answer;
}

std::optional<Value> SysInfo::evaluate(const py::Expr &expr) const {
  using K = py::ExprKind;
  if (!expr) return std::nullopt;
  switch (expr.kind()) {
  case K::Name: {
    if (SysInfo::is_type_checking_name(expr.as<py::ExprName>().id.view())) {
      return Value::bool_(type_checking());
    }
    return std::nullopt;
  }
  case K::Attribute: {
    const auto &attr = expr.as<py::ExprAttribute>();
    std::string_view base = plain_base(attr);
    std::string_view name = attr.attr.view();
    // This branch returns for each name under `sys`, so `sys.TYPE_CHECKING` never reaches the flag
    // test below and has no value, while `t.TYPE_CHECKING` does.
    if (base == "sys") {
      if (name == "version_info") return Value::version(version());
      if (name == "platform") return Value::string(StringValue(platform().possible_platforms()));
      return std::nullopt;
    }
    if (base == "os" && name == "name") {
      return Value::string(StringValue::from_os_names(platform()));
    }
    if (!base.empty() && SysInfo::is_type_checking_name(name)) return Value::bool_(type_checking());
    // In `sys.version_info.major` the base is an attribute, so plain_base was empty and the tests
    // above did not match. The base is evaluated on its own and must turn out to be a version.
    if (name == "major" || name == "minor" || name == "micro") {
      auto v = evaluate(attr.value);
      if (!v || !v->is(Value::Kind::Version)) return std::nullopt;
      const auto &ver = v->as_version();
      return Value::int_(name == "major" ? ver.major : name == "minor" ? ver.minor : ver.micro);
    }
    return std::nullopt;
  }
  case K::Subscript: {
    const auto &sub = expr.as<py::ExprSubscript>();
    auto base = evaluate(sub.value);
    if (!base) return std::nullopt;
    if (base->is(Value::Kind::Tuple)) return subscript_tuple(base->as_tuple(), sub.slice);
    if (base->is(Value::Kind::Version)) {
      const auto &v = base->as_version();
      // A version is subscripted as the tuple of its three parts. The result holds copies, so this
      // local array may go away on return.
      const Value parts[3] = {Value::int_(v.major), Value::int_(v.minor), Value::int_(v.micro)};
      return subscript_tuple(parts, sub.slice);
    }
    return std::nullopt;
  }
  case K::Compare: {
    const auto &cmp = expr.as<py::ExprCompare>();
    // A chain such as `1 < 2 < 3` has two operators and gets no value. The shortcuts below also
    // rely on this test when they read the first entries.
    if (cmp.ops.size() != 1 || cmp.comparators.size() != 1) return std::nullopt;
    // An empty answer from a shortcut means only that the shape did not fit, so evaluation goes
    // on. Where a shortcut does answer, it has to agree with the general path.
    if (auto answer = version_compare_of(version(), cmp)) return Value::bool_(*answer);
    if (auto answer = platform_compare_of(platform(), cmp)) return Value::bool_(*answer);
    auto left = evaluate(cmp.left);
    if (!left) return std::nullopt;
    auto right = evaluate(cmp.comparators[0]);
    if (!right) return std::nullopt;
    auto answer = Value::compare(*left, to_compare_op(cmp.ops[0]), *right);
    if (!answer) return std::nullopt;
    return Value::bool_(*answer);
  }
  case K::Call: {
    const auto &call = expr.as<py::ExprCall>();
    auto *func = call.func.dyn<py::ExprAttribute>();
    // Only a call with exactly one positional argument is understood; the start and end arguments
    // Python also allows make it undecidable here.
    if (func == nullptr || func->attr.view() != "startswith" || call.arguments.args.size() != 1 ||
        !call.arguments.keywords.empty()) {
      return std::nullopt;
    }
    auto s = evaluate(func->value);
    auto prefix = evaluate(call.arguments.args[0]);
    if (!s || !prefix || !s->is(Value::Kind::String) || !prefix->is(Value::Kind::String)) {
      return std::nullopt;
    }
    auto answer = StringValue::starts_with(s->as_string(), prefix->as_string());
    if (!answer) return std::nullopt;
    return Value::bool_(*answer);
  }
  case K::UnaryOp: {
    const auto &un = expr.as<py::ExprUnaryOp>();
    // Unary minus has no value, and number literals carry no sign, which is why subscript_tuple
    // can expect no negative integers.
    if (un.op != py::UnaryOp::Not) return std::nullopt;
    auto v = evaluate(un.operand);
    if (!v) return std::nullopt;
    return Value::bool_(!v->truth());
  }
  case K::BoolOp: {
    const auto &bo = expr.as<py::ExprBoolOp>();
    const bool is_and = bo.op == py::BoolOp::And;
    // The accumulator: nothing once some operand could not be evaluated.
    std::optional<Value> acc = Value::bool_(is_and);
    for (const auto &operand : bo.values) {
      auto v = evaluate(operand);
      if (!v) {
        // An unknown operand does not stop the loop, because a later one may still decide: `x or
        // True` is true whatever x is. Nothing sets the accumulator again afterwards, so `x and
        // True` ends without a value.
        acc.reset();
        continue;
      }
      // The operand that decides an `and` is a false one, for an `or` a true one.
      if (v->truth() != is_and) {
        // After an unknown operand just the truth of the result is certain. In `x or 5` the value
        // could be x itself, so 5 must not be returned as the value.
        if (!acc) return Value::truthiness(!is_and);
        return v;
      }
      // When no operand decides, Python yields the last one, so `1 and 2` becomes 2 and not merely
      // true.
      if (acc) acc = std::move(v);
    }
    return acc;
  }
  case K::Tuple:
  case K::List:
  case K::Set: {
    // The three displays share one representation, so a list compares equal to a tuple with the
    // same elements. One element without a value, a starred one for instance, leaves the whole
    // display without a value.
    const py::NodeList<py::Expr> &elts = expr.kind() == K::Tuple  ? expr.as<py::ExprTuple>().elts
                                         : expr.kind() == K::List ? expr.as<py::ExprList>().elts
                                                                  : expr.as<py::ExprSet>().elts;
    std::vector<Value> values;
    values.reserve(elts.size());
    for (const auto &e : elts) {
      auto v = evaluate(e);
      if (!v) return std::nullopt;
      values.push_back(std::move(*v));
    }
    return Value::tuple(std::move(values));
  }
  case K::StringLiteral:
    return Value::string(
        StringValue::exactly(std::string(expr.as<py::ExprStringLiteral>().to_str())));
  case K::NumberLiteral: {
    std::optional<int64_t> v = expr.as<py::ExprNumberLiteral>().value.as_int64();
    if (!v) return std::nullopt;
    return Value::int_(*v);
  }
  case K::BooleanLiteral:
    return Value::bool_(expr.as<py::ExprBooleanLiteral>().value);
  case K::NoneLiteral:
    // None is kept merely as something false; no further property of it is recorded.
    return Value::truthiness(false);
  case K::Named:
  case K::BinOp:
  case K::Lambda:
  case K::If:
  case K::Dict:
  case K::ListComp:
  case K::SetComp:
  case K::DictComp:
  case K::Generator:
  case K::Await:
  case K::Yield:
  case K::YieldFrom:
  case K::FString:
  case K::TString:
  case K::BytesLiteral:
  case K::EllipsisLiteral:
  case K::Starred:
  case K::Slice:
  case K::IpyEscapeCommand:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad expression kind");
}

Answer SysInfo::evaluate_bool(const py::Expr &expr) const {
  auto v = evaluate(expr);
  if (!v) return std::nullopt;
  return v->truth();
}

namespace {

// The outcome for a statement or a body. In results handed back by the two functions below,
// by_environment is set only together with ends.
struct Ending {
  bool ends = false;
  bool by_environment = false;
};

Ending ending_of(const SysInfo &info, std::span<const py::Stmt> body);

// Only statements whose ending is certain from the syntax count; everything else (loops,
// `with`, nested `try`, calls that never return) may complete.
Ending ending_of_stmt(const SysInfo &info, const py::Stmt &s) {
  switch (s.kind()) {
  case py::StmtKind::Raise:
  case py::StmtKind::Return:
  case py::StmtKind::Break:
  case py::StmtKind::Continue:
    return {true, false};
  case py::StmtKind::Assert: {
    const py::Expr &test = s.as<py::StmtAssert>().test;
    // An undecided test also differs from false, so an `assert` counts as an ending only when it
    // surely fails.
    if (info.evaluate_bool(test) != false) return {};
    return {true, SysInfo::depends_on_sys_info(test)};
  }
  case py::StmtKind::If: {
    const auto &x = s.as<py::StmtIf>();
    bool all_end = true;
    bool by_environment = false;
    // Handles one clause and returns whether the chain stops there. A null test stands for `else`,
    // which is taken whenever it is reached.
    auto branch = [&](const py::Expr *test, const py::NodeList<py::Stmt> &body) {
      Answer value = test != nullptr ? info.evaluate_bool(*test) : Answer(true);
      bool dependent = test != nullptr && SysInfo::depends_on_sys_info(*test);
      // A decided environment test counts even if its own body is skipped. On linux, `if
      // sys.platform == 'win32': x = 1` followed by `else: raise` reaches the raise only because
      // of that test.
      if (value.has_value() && dependent) by_environment = true;
      // A clause known not to run has no say in whether the statement ends. One with an undecided
      // test does, and the chain continues past it, since either way may be taken.
      if (value == false) return false;
      Ending e = ending_of(info, body.span());
      all_end = all_end && e.ends;
      by_environment = by_environment || e.by_environment;
      return value == true;
    };
    bool decided = branch(&x.test, x.body);
    for (const py::ElifElseClause &c : x.elif_else_clauses) {
      if (decided) break;
      decided = branch(c.test ? &c.test : nullptr, c.body);
    }
    // Without a clause that is certain to stop the chain, control can fall past the `if`, even
    // when each body examined ends.
    if (!decided || !all_end) return {};
    return {true, by_environment};
  }
  default:
    return {};
  }
}

Ending ending_of(const SysInfo &info, std::span<const py::Stmt> body) {
  for (const py::Stmt &s : body) {
    // The first statement that surely ends settles the body, since nothing after it runs. An `if`
    // that may complete leaves no trace: when a plain `raise` follows it, the ending is not
    // credited to the environment.
    if (Ending e = ending_of_stmt(info, s); e.ends) return e;
  }
  return {};
}

} // namespace

bool SysInfo::ends_by_environment(std::span<const py::Stmt> body) const {
  // Reading this one field is enough, because ending_of never sets it for a body that may
  // complete.
  return ending_of(*this, body).by_environment;
}

bool SysInfo::stmt_with_test_ends_by_environment(const py::Stmt &s) const {
  Ending e = ending_of_stmt(*this, s);
  return e.ends && e.by_environment;
}

bool SysInfo::depends_on_sys_info(const py::Expr &expr) {
  using K = py::ExprKind;
  // Absent parts, such as the missing bounds of a slice, arrive here as empty expressions and
  // mention nothing.
  if (!expr) return false;
  auto any = [](const py::NodeList<py::Expr> &list) {
    for (const auto &e : list) {
      if (depends_on_sys_info(e)) return true;
    }
    return false;
  };
  switch (expr.kind()) {
  case K::Name:
    return is_type_checking_name(expr.as<py::ExprName>().id.view());
  case K::Attribute: {
    const auto &attr = expr.as<py::ExprAttribute>();
    std::string_view base = plain_base(attr);
    std::string_view name = attr.attr.view();
    if ((base == "os" && name == "name") ||
        (base == "sys" && (name == "platform" || name == "version_info")) ||
        (!base.empty() && is_type_checking_name(name))) {
      return true;
    }
    // This finds the fact deeper in a chain: `sys.version_info.major` is recognised through its
    // base.
    return depends_on_sys_info(attr.value);
  }
  case K::BoolOp:
    return any(expr.as<py::ExprBoolOp>().values);
  case K::UnaryOp:
    return depends_on_sys_info(expr.as<py::ExprUnaryOp>().operand);
  case K::Compare: {
    const auto &cmp = expr.as<py::ExprCompare>();
    return depends_on_sys_info(cmp.left) || any(cmp.comparators);
  }
  case K::Call: {
    const auto &call = expr.as<py::ExprCall>();
    // A mention is enough, whether or not evaluate understands the call, so `foo(sys.platform)`
    // counts.
    if (depends_on_sys_info(call.func) || any(call.arguments.args)) return true;
    for (const auto &kw : call.arguments.keywords) {
      if (depends_on_sys_info(kw.value)) return true;
    }
    return false;
  }
  case K::Subscript: {
    const auto &sub = expr.as<py::ExprSubscript>();
    return depends_on_sys_info(sub.value) || depends_on_sys_info(sub.slice);
  }
  case K::Slice: {
    const auto &s = expr.as<py::ExprSlice>();
    return depends_on_sys_info(s.lower) || depends_on_sys_info(s.upper) ||
           depends_on_sys_info(s.step);
  }
  case K::Tuple:
    return any(expr.as<py::ExprTuple>().elts);
  case K::List:
    return any(expr.as<py::ExprList>().elts);
  case K::Set:
    return any(expr.as<py::ExprSet>().elts);
  // The operands of these kinds are not searched, so `sys.platform + 'x'` does not count as a
  // mention.
  case K::Named:
  case K::BinOp:
  case K::Lambda:
  case K::If:
  case K::Dict:
  case K::ListComp:
  case K::SetComp:
  case K::DictComp:
  case K::Generator:
  case K::Await:
  case K::Yield:
  case K::YieldFrom:
  case K::FString:
  case K::TString:
  case K::StringLiteral:
  case K::BytesLiteral:
  case K::NumberLiteral:
  case K::BooleanLiteral:
  case K::NoneLiteral:
  case K::EllipsisLiteral:
  case K::Starred:
  case K::IpyEscapeCommand:
    return false;
  }
  TORVANE_UNREACHABLE("bad expression kind");
}

bool SysInfo::is_type_checking_guard(const py::Expr &expr) {
  // No other module names are accepted here, so `t.TYPE_CHECKING` is not a guard in this form.
  return is_type_checking_guard(expr, [](const py::ExprName &) { return false; });
}

Result<SysInfo> sys_info_from_json(const nlohmann::json &value) {
  if (!value.is_object()) {
    return Error("invalid type: expected struct SysInfo");
  }
  const nlohmann::json *version = nullptr;
  const nlohmann::json *platform = nullptr;
  // Unknown keys are refused during this pass, so they are reported before a missing field. The
  // pointers refer into the caller's value and are used only within this call.
  for (const auto &[key, item] : value.items()) {
    if (key == "python_version") {
      version = &item;
    } else if (key == "python_platform") {
      platform = &item;
    } else {
      return Error::format("unknown field `{}`, expected `python_version` or `python_platform`",
                           key);
    }
  }
  if (version == nullptr) return Error("missing field `python_version`");
  if (platform == nullptr) return Error("missing field `python_platform`");
  // The version is read first, so its error is the one returned when both fields are bad.
  TORVANE_TRY(auto v, python_version_from_json(*version));
  TORVANE_TRY(auto p, python_platform_from_json(*platform));
  return SysInfo::new_(v, std::move(p));
}

} // namespace torvane
