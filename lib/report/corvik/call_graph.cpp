// File: lib/report/corvik/call_graph.cpp
//
// The call graphs of a module: for every exported function, which functions each expression
// of its body may invoke. The checker has already typed every callee; the walk reads those
// types back from the module's traces and turns them into report targets:
//   - a `def` of any module is a `Function` target;
//   - a method read from an instance may reach any override, so it is an `Overrides` target
//     with the receiver's class, unless the call is direct (through `super()`, or on the class
//     object itself);
//   - calling a class runs its `__new__` and `__init__` (the first class of its MRO that
//     defines each; `object.__init__` only when no `__new__` runs);
//   - operators, subscripts and comparisons call the dunder method of their left operand's
//     class (artificial calls);
//   - a property read calls its getter, a property assignment its setter;
//   - a function passed as an argument is a higher-order parameter of the call.
// What cannot be resolved is recorded with its reason rather than dropped.

#include "lib/alt/answers/families.h"
#include "lib/report/corvik/module_report.h"
#include "types/normalize.h"
#include "util/log.h"

#include <fmt/format.h>

#include <cstdlib>

namespace torvane::corvik {

namespace {

// The call graph attributes a `def`'s decorators to its decorated target, its defaults to the
// function itself and a class's decorators and bases to the code around the class.
constexpr ScopeSettings kCallGraphSettings{true, true, HeaderRule::Skip, HeaderRule::Owner,
                                           HeaderRule::DecoratedTarget};

// What the report knows of a function from its type: the base definition facts.
struct FunctionFacts {
  FunctionRef ref;
  bool is_staticmethod = false;
  bool is_classmethod = false;
  std::optional<Class> defining_class;
};

const FuncMetadata *function_metadata(const Type &type) {
  switch (type.kind()) {
  case TypeKind::Function:
    return &type.get<TypeKind::Function>().metadata;
  case TypeKind::Forall: {
    const Forallable &body = type.get<TypeKind::Forall>().body;
    return body.kind() == Forallable::Kind::Function ? &body.function().metadata : nullptr;
  }
  case TypeKind::Overload:
    return &*type.get<TypeKind::Overload>().metadata;
  case TypeKind::BoundMethod: {
    const BoundMethodType &f = type.get<TypeKind::BoundMethod>().func;
    switch (f.kind()) {
    case BoundMethodType::Kind::Function:
      return &f.function().metadata;
    case BoundMethodType::Kind::Forall:
      return &f.forall().body.metadata;
    case BoundMethodType::Kind::Overload:
      return &*f.overload().metadata;
    }
    return nullptr;
  }
  default:
    return nullptr;
  }
}

Type strip_none_from_union(const Type &type) {
  const Union *u = type.get_if<TypeKind::Union>();
  if (!u) return type;
  std::vector<Type> rest;
  for (const Type &m : u->members) {
    if (!m.is_none()) rest.push_back(m);
  }
  if (rest.size() == u->members.size()) return type;
  if (rest.size() == 1) return rest[0];
  return Type::make<TypeKind::Union>(std::move(rest));
}

enum class ExprVerdict : uint8_t { Super, Other, None };

ExprVerdict callee_expression_verdict(const py::Expr *callee) {
  if (!callee) return ExprVerdict::None;
  const py::Expr *e = callee;
  for (;;) {
    if (const auto *call = e->dyn<py::ExprCall>()) {
      e = &call->func;
    } else if (const auto *attr = e->dyn<py::ExprAttribute>()) {
      e = &attr->value;
    } else {
      break;
    }
  }
  if (const auto *name = e->dyn<py::ExprName>(); name && name->id.view() == "super") {
    return ExprVerdict::Super;
  }
  return ExprVerdict::Other;
}

// Whether a call of `callee` (of type `type`) reaches exactly the named method.
bool is_direct_call(const py::Expr *callee, const Type *type) {
  const ExprVerdict e = callee_expression_verdict(callee);
  if (e == ExprVerdict::Super) return true;
  if (!type) return false;
  switch (type->kind()) {
  case TypeKind::Function:
    return true;
  case TypeKind::BoundMethod: {
    const Type &obj = type->get<TypeKind::BoundMethod>().obj;
    if (obj.is(TypeKind::ClassDef)) return true;
    if (const Type *inner = obj.get_if<TypeKind::Type>()) {
      return !inner->is(TypeKind::ClassType) && !inner->is(TypeKind::SelfType);
    }
    return false;
  }
  default:
    return false;
  }
}

struct ReceiverClass {
  std::optional<Class> cls;
  bool is_class_object = false;
};

ReceiverClass receiver_class_from_type(const Type &receiver, bool is_classmethod) {
  Type t = strip_none_from_union(receiver);
  switch (t.kind()) {
  case TypeKind::ClassDef:
    if (is_classmethod) return {Class(t.shared_record<TypeKind::ClassDef>()), true};
    return {std::nullopt, true};
  case TypeKind::ClassType:
    return {t.get<TypeKind::ClassType>().cls(), false};
  case TypeKind::SelfType:
    return {t.get<TypeKind::SelfType>().cls(), false};
  case TypeKind::Type: {
    const Type &inner = t.get<TypeKind::Type>();
    if (!is_classmethod) return {};
    if (const ClassType *ct = inner.get_if<TypeKind::ClassType>()) return {ct->cls(), false};
    if (const ClassType *st = inner.get_if<TypeKind::SelfType>()) return {st->cls(), false};
    return {};
  }
  default:
    return {};
  }
}

// The class whose methods an instance of `type` has, when it is a plain class instance.
std::optional<Class> instance_class(const ModuleContext &ctx, const Type &type) {
  Type t = strip_none_from_union(type);
  switch (t.kind()) {
  case TypeKind::ClassType:
    return t.get<TypeKind::ClassType>().cls();
  case TypeKind::SelfType:
    return t.get<TypeKind::SelfType>().cls();
  case TypeKind::LiteralString:
    return ctx.stdlib().str().cls();
  case TypeKind::Literal: {
    Type promoted = promote_implicit_literals(t, ctx.stdlib());
    if (const ClassType *ct = promoted.get_if<TypeKind::ClassType>()) return ct->cls();
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

std::string_view binary_dunder(py::Operator op) {
  switch (op) {
  case py::Operator::Add:
    return "__add__";
  case py::Operator::Sub:
    return "__sub__";
  case py::Operator::Mult:
    return "__mul__";
  case py::Operator::MatMult:
    return "__matmul__";
  case py::Operator::Div:
    return "__truediv__";
  case py::Operator::Mod:
    return "__mod__";
  case py::Operator::Pow:
    return "__pow__";
  case py::Operator::LShift:
    return "__lshift__";
  case py::Operator::RShift:
    return "__rshift__";
  case py::Operator::BitOr:
    return "__or__";
  case py::Operator::BitXor:
    return "__xor__";
  case py::Operator::BitAnd:
    return "__and__";
  case py::Operator::FloorDiv:
    return "__floordiv__";
  }
  TORVANE_UNREACHABLE("unknown kind");
}

std::optional<std::string_view> compare_dunder(py::CmpOp op) {
  switch (op) {
  case py::CmpOp::Eq:
    return "__eq__";
  case py::CmpOp::NotEq:
    return "__ne__";
  case py::CmpOp::Lt:
    return "__lt__";
  case py::CmpOp::LtE:
    return "__le__";
  case py::CmpOp::Gt:
    return "__gt__";
  case py::CmpOp::GtE:
    return "__ge__";
  case py::CmpOp::Is:
  case py::CmpOp::IsNot:
  case py::CmpOp::In:
  case py::CmpOp::NotIn:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("unknown kind");
}

// Environment switches of the call-graph trace, read once per process.
const std::optional<std::string> &env_switch(const char *name) {
  static const std::optional<std::string> dump = [] {
    const char *v = std::getenv("CORVIK_DUMP");
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
  static const std::optional<std::string> dump_call_graph = [] {
    const char *v = std::getenv("CORVIK_DUMP_CALL_GRAPH");
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
  return std::string_view(name) == "CORVIK_DUMP" ? dump : dump_call_graph;
}

bool body_has_marker(const py::NodeList<py::Stmt> &body, std::string_view marker) {
  for (const py::Stmt &s : body) {
    const auto *e = s.dyn<py::StmtExpr>();
    if (!e) continue;
    const auto *call = e->value.dyn<py::ExprCall>();
    if (!call) continue;
    const auto *name = call->func.dyn<py::ExprName>();
    if (name && name->id.view() == marker) return true;
  }
  return false;
}

class CallGraphVisitor final : public AstScopedVisitor {
public:
  CallGraphVisitor(const ModuleContext &ctx, const CaptureTable *captures)
      : ctx_(ctx), captures_(captures) {}

  // ---- Walk hooks.

  void on_scope_update(const Scopes &scopes) override {
    current_ =
        scopes.current_exported_function(ctx_.module_id(), ctx_.module_name(), kCallGraphSettings);
    if (current_) graphs_.try_emplace(current_->function_id);
  }

  void visit_expression(const py::Expr &expr, const py::Expr *parent, const py::Stmt *stmt,
                        const Scopes &) override {
    if (!current_) return;
    resolve_and_register_expression(expr, parent, stmt);
  }

  void enter_function_scope(const py::StmtFunctionDef &def, const Scopes &) override {
    enter_debug_scope(def.body);
  }
  void exit_function_scope(const py::StmtFunctionDef &, const Scopes &) override {
    exit_debug_scope();
  }
  void enter_class_scope(const py::StmtClassDef &cls, const Scopes &) override {
    enter_debug_scope(cls.body);
  }
  void exit_class_scope(const py::StmtClassDef &, const Scopes &) override { exit_debug_scope(); }

  void enter_debug_scope(const py::NodeList<py::Stmt> &body) {
    bool on =
        body_has_marker(body, "corvik_dump") || body_has_marker(body, "corvik_dump_call_graph");
    if (!on && current_) {
      const std::string qualified =
          fmt::format("{}.{}", ctx_.module_name(), current_->function_name);
      for (const char *name : {"CORVIK_DUMP", "CORVIK_DUMP_CALL_GRAPH"}) {
        const auto &value = env_switch(name);
        if (value && *value == qualified) on = true;
      }
    }
    debug_stack_.push_back(on);
    debug_ = on;
  }
  void exit_debug_scope() {
    if (debug_stack_.size() > 1) debug_stack_.pop_back();
    debug_ = debug_stack_.back();
  }

  ModuleCallGraphs finish() && {
    for (auto &[id, graph] : graphs_) {
      for (auto &[key, callees] : graph) callees.normalize();
    }
    return std::move(graphs_);
  }

  // ---- Resolution.

  // The callees of calling something of type `callee_type`, written as `callee`.
  CallCallees resolve_callee(const py::Expr *callee, const std::optional<Type> &callee_type,
                             ScalarTypeProperties return_type,
                             std::optional<std::string_view> callee_name) {
    if (!callee_type) return CallCallees::new_unresolved(UnresolvedReason::EmptyTorvaneCallTarget);
    return resolve_type(callee, *callee_type, return_type, callee_name);
  }

  CallCallees resolve_type(const py::Expr *callee, const Type &type,
                           ScalarTypeProperties return_type,
                           std::optional<std::string_view> callee_name) {
    switch (type.kind()) {
    case TypeKind::Function:
    case TypeKind::Forall:
    case TypeKind::Overload:
    case TypeKind::BoundMethod: {
      std::optional<CorvikCallTarget> target =
          function_target(callee, type, return_type, callee_name);
      if (!target) return CallCallees::new_unresolved(UnresolvedReason::UnexpectedTorvaneTarget);
      CallCallees out;
      out.call_targets.push_back(std::move(*target));
      return out;
    }
    case TypeKind::ClassDef:
      return constructor_callees(Class(type.shared_record<TypeKind::ClassDef>()), return_type);
    case TypeKind::Type: {
      const Type &inner = type.get<TypeKind::Type>();
      if (const ClassType *ct = inner.get_if<TypeKind::ClassType>()) {
        return constructor_callees(ct->cls(), return_type);
      }
      return CallCallees::new_unresolved(UnresolvedReason::UnexpectedTorvaneTarget);
    }
    case TypeKind::ClassType:
    case TypeKind::SelfType: {
      // Calling an instance runs its class's `__call__`.
      std::optional<Class> cls = instance_class(ctx_, type);
      return method_callees(cls, "__call__", type, return_type, callee_name.value_or(""), callee,
                            /*virtual_call=*/true);
    }
    case TypeKind::Union: {
      const std::vector<Type> &members = type.get<TypeKind::Union>().members;
      if (members.empty())
        return CallCallees::new_unresolved(UnresolvedReason::EmptyTorvaneCallTarget);
      CallCallees out = resolve_type(callee, members[0], return_type, callee_name);
      for (size_t i = 1; i < members.size(); ++i) {
        if (members[i].is_none()) continue;
        out.join_in_place(resolve_type(callee, members[i], return_type, callee_name));
      }
      return out;
    }
    default:
      return CallCallees::new_unresolved(UnresolvedReason::UnexpectedTorvaneTarget);
    }
  }

  // The target of calling a function-like type, when it is a `def`.
  std::optional<CorvikCallTarget> function_target(const py::Expr *callee, const Type &type,
                                                  ScalarTypeProperties return_type,
                                                  std::optional<std::string_view> callee_name) {
    const FuncMetadata *md = function_metadata(type);
    if (!md) return std::nullopt;
    const FuncDefId *def = md->kind.def_id();
    if (!def) return std::nullopt;
    FunctionFacts facts{ctx_.def_ref(*def), md->flags.is_staticmethod, md->flags.is_classmethod,
                        def->cls};
    std::optional<Type> receiver;
    if (const BoundMethod *bm = type.get_if<TypeKind::BoundMethod>()) receiver = bm->obj;
    const bool direct = is_direct_call(callee, &type);
    Target target{Target::Kind::Function, facts.ref};
    if (!direct && receiver && facts.defining_class) {
      ReceiverClass rc = receiver_class_from_type(*receiver, facts.is_classmethod);
      if (rc.cls) target.kind = Target::Kind::Overrides;
    }
    return finish_target(facts, std::move(target), receiver ? &*receiver : nullptr, return_type,
                         callee_name, std::nullopt);
  }

  CorvikCallTarget finish_target(const FunctionFacts &facts, Target target, const Type *receiver,
                                 ScalarTypeProperties return_type,
                                 std::optional<std::string_view> callee_name,
                                 std::optional<ImplicitReceiver> implicit_override) {
    CorvikCallTarget out;
    out.target = std::move(target);
    ReceiverClass rc;
    if (receiver) rc = receiver_class_from_type(*receiver, facts.is_classmethod);
    if (implicit_override) {
      out.implicit_receiver = *implicit_override;
    } else if (facts.is_staticmethod) {
      out.implicit_receiver = ImplicitReceiver::False;
    } else if (facts.is_classmethod) {
      out.implicit_receiver = rc.is_class_object ? ImplicitReceiver::TrueWithClassReceiver
                                                 : ImplicitReceiver::TrueWithObjectReceiver;
    } else if (facts.defining_class && !rc.is_class_object) {
      out.implicit_receiver = ImplicitReceiver::TrueWithObjectReceiver;
    }
    out.implicit_dunder_call =
        facts.ref.function_name == "__call__" && callee_name && *callee_name != "__call__";
    out.is_static_method = facts.is_staticmethod || facts.ref.function_name == "__new__";
    out.is_class_method = facts.is_classmethod;
    if (rc.cls) out.receiver_class = ctx_.class_ref(*rc.cls);
    out.return_type = return_type;
    return out;
  }

  // The member `name` of `cls` or its first ancestor that declares it, with its class. The
  // same few methods are looked up at call after call.
  std::optional<std::pair<Class, Type>> find_member(const Class &cls, std::string_view name) {
    const auto key = std::make_pair(static_cast<const void *>(&cls.def()), name);
    if (auto it = members_.find(key); it != members_.end()) return it->second.found;
    std::optional<std::pair<Class, Type>> found = lookup_member(cls, name);
    members_.emplace(key, Member{cls, found});
    return found;
  }

  std::optional<std::pair<Class, Type>> lookup_member(const Class &cls, std::string_view name) {
    if (auto field = ctx_.classes().declared_field(cls, name)) return std::pair(cls, field->ty());
    std::shared_ptr<const ClassMro> mro = ctx_.classes().mro(cls);
    if (mro) {
      for (const ClassType &a : mro->ancestors()) {
        if (auto field = ctx_.classes().declared_field(a.cls(), name)) {
          return std::pair(a.cls(), field->ty());
        }
      }
    }
    const Class &object = ctx_.stdlib().object().cls();
    if (cls != object) {
      if (auto field = ctx_.classes().declared_field(object, name)) {
        return std::pair(object, field->ty());
      }
    }
    return std::nullopt;
  }

  // Calling method `name` on a receiver of class `cls` (the receiver's type `receiver`).
  CallCallees method_callees(const std::optional<Class> &cls, std::string_view name,
                             const Type &receiver, ScalarTypeProperties return_type,
                             std::string_view callee_name, const py::Expr *callee,
                             bool virtual_call) {
    if (!cls) return CallCallees::new_unresolved(UnresolvedReason::UnexpectedDefiningClass);
    std::optional<std::pair<Class, Type>> member = find_member(*cls, name);
    if (!member) return CallCallees::new_unresolved(UnresolvedReason::UnknownClassField);
    const FuncMetadata *md = function_metadata(member->second);
    const FuncDefId *def = md ? md->kind.def_id() : nullptr;
    if (!def) return CallCallees::new_unresolved(UnresolvedReason::UnknownClassField);
    FunctionFacts facts{ctx_.def_ref(*def), md->flags.is_staticmethod, md->flags.is_classmethod,
                        member->first};
    Target target{Target::Kind::Function, facts.ref};
    const bool direct = !virtual_call || callee_expression_verdict(callee) == ExprVerdict::Super;
    if (!direct) {
      ReceiverClass rc = receiver_class_from_type(receiver, facts.is_classmethod);
      if (rc.cls) target.kind = Target::Kind::Overrides;
    }
    CallCallees out;
    out.call_targets.push_back(
        finish_target(facts, std::move(target), &receiver, return_type, callee_name, std::nullopt));
    return out;
  }

  // `__new__` and `__init__` of a class being called.
  CallCallees constructor_callees(const Class &cls, ScalarTypeProperties return_type) {
    CallCallees out;
    const Class &object = ctx_.stdlib().object().cls();
    const Type instance = ClassType(cls).to_type();
    std::optional<std::pair<Class, Type>> new_member = find_member(cls, "__new__");
    if (new_member && new_member->first == object) new_member.reset();
    std::optional<std::pair<Class, Type>> init_member = find_member(cls, "__init__");
    if (init_member && init_member->first == object && new_member) init_member.reset();
    auto add = [&](const std::optional<std::pair<Class, Type>> &member,
                   std::vector<CorvikCallTarget> &into, bool is_init) {
      if (!member) return;
      const FuncMetadata *md = function_metadata(member->second);
      const FuncDefId *def = md ? md->kind.def_id() : nullptr;
      if (!def) return;
      FunctionFacts facts{ctx_.def_ref(*def), md->flags.is_staticmethod, md->flags.is_classmethod,
                          member->first};
      std::optional<ImplicitReceiver> forced;
      if (is_init && member->first == object) forced = ImplicitReceiver::TrueWithObjectReceiver;
      into.push_back(finish_target(facts, Target{Target::Kind::Function, facts.ref}, &instance,
                                   return_type, std::nullopt, forced));
    };
    add(new_member, out.new_targets, false);
    add(init_member, out.init_targets, true);
    if (out.new_targets.empty() && out.init_targets.empty()) {
      out.unresolved = UnresolvedReason::UnknownClassField;
    }
    return out;
  }

  std::optional<Type> type_at(const py::Expr &e) const {
    return ctx_.answers().get_type_trace(e.range());
  }
  ScalarTypeProperties return_properties(const py::Expr &call) const {
    std::optional<Type> t = type_at(call);
    return t ? ctx_.scalar_properties(*t) : ScalarTypeProperties{};
  }

  void add(std::string key, ExpressionCallees callees) {
    CallGraph &graph = graphs_[current_->function_id];
    auto [it, inserted] = graph.try_emplace(std::move(key), std::move(callees));
    if (!inserted && it->second.kind == ExpressionCallees::Kind::Call &&
        callees.kind == ExpressionCallees::Kind::Call) {
      it->second.call.join_in_place(std::move(callees.call));
    }
  }

  ExpressionCallees call_entry(CallCallees callees) {
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::Call;
    out.call = std::move(callees);
    return out;
  }

  // The functions passed as arguments of a call.
  void higher_order_parameters(const py::ExprCall &call, CallCallees &callees) {
    uint32_t index = 0;
    for (const py::Expr &arg : call.arguments.args) {
      const uint32_t i = index++;
      if (arg.is<py::ExprLambda>()) {
        callees.higher_order_parameters[i] =
            HigherOrderParameter{i, {}, UnresolvedReason::LambdaArgument};
        continue;
      }
      std::optional<Type> t = type_at(arg);
      if (!t || !function_metadata(*t)) continue;
      std::optional<CorvikCallTarget> target = function_target(&arg, *t, {}, std::nullopt);
      if (!target) continue;
      callees.higher_order_parameters[i] = HigherOrderParameter{i, {std::move(*target)}, {}};
    }
  }

  void resolve_and_register_expression(const py::Expr &expr, const py::Expr *parent,
                                       const py::Stmt *stmt) {
    switch (expr.kind()) {
    case py::ExprKind::Call: {
      const auto &call = expr.as<py::ExprCall>();
      std::optional<std::string_view> callee_name;
      if (const auto *name = call.func.dyn<py::ExprName>()) callee_name = name->id.view();
      if (const auto *attr = call.func.dyn<py::ExprAttribute>()) callee_name = attr->attr.id.view();
      if (debug_) {
        TORVANE_LOG_INFO("Resolving callees for call `{}`", ctx_.module().code_at(expr.range()));
      }
      CallCallees callees =
          resolve_callee(&call.func, type_at(call.func), return_properties(expr), callee_name);
      higher_order_parameters(call, callees);
      add(ctx_.location(expr.range()).to_string(), call_entry(std::move(callees)));
      return;
    }
    case py::ExprKind::BinOp: {
      const auto &bin = expr.as<py::ExprBinOp>();
      artificial_dunder(expr, bin.left, binary_dunder(bin.op), "binary");
      return;
    }
    case py::ExprKind::Compare:
      comparison(expr.as<py::ExprCompare>());
      return;
    case py::ExprKind::FString:
      format_string(expr);
      return;
    case py::ExprKind::Subscript: {
      const auto &sub = expr.as<py::ExprSubscript>();
      const bool store = sub.ctx == py::ExprContext::Store;
      artificial_dunder(expr, sub.value, store ? "__setitem__" : "__getitem__",
                        store ? "subscript-set-item" : "subscript-get-item");
      return;
    }
    case py::ExprKind::Attribute:
      attribute_access(expr, parent);
      return;
    case py::ExprKind::Name:
      identifier(expr, parent, stmt);
      return;
    default:
      return;
    }
  }

  // What calling the magic method `dunder` on a value of type `receiver` invokes.
  CallCallees magic_dunder_callees(const std::optional<Type> &receiver, std::string_view dunder,
                                   const py::Expr *receiver_expr, ScalarTypeProperties ret) {
    if (!receiver) {
      return CallCallees::new_unresolved(UnresolvedReason::UnresolvedMagicDunderAttrDueToNoBase);
    }
    std::optional<Class> cls = instance_class(ctx_, *receiver);
    if (!cls) {
      return CallCallees::new_unresolved(UnresolvedReason::UnresolvedMagicDunderAttrDueToNoBase);
    }
    CallCallees callees =
        method_callees(cls, dunder, *receiver, ret, dunder, receiver_expr, /*virtual_call=*/true);
    if (callees.unresolved == UnresolvedReason::UnknownClassField) {
      callees.unresolved = UnresolvedReason::UnresolvedMagicDunderAttrDueToNoAttribute;
    }
    return callees;
  }

  void artificial_dunder(const py::Expr &expr, const py::Expr &receiver_expr,
                         std::string_view dunder, std::string_view origin) {
    CallCallees callees = magic_dunder_callees(type_at(receiver_expr), dunder, &receiver_expr,
                                               return_properties(expr));
    add(fmt::format("{}|artificial-call|{}", ctx_.location(expr.range()).to_string(), origin),
        call_entry(std::move(callees)));
  }

  // `a < b < c`: one artificial call per operator, on the type of the first right-hand
  // operand, keyed from the start of the left operand of that operator to the end of its right.
  void comparison(const py::ExprCompare &cmp) {
    if (cmp.comparators.empty()) return;
    const std::optional<Type> right = type_at(cmp.comparators[0]);
    uint32_t start = cmp.left.range().start;
    for (size_t i = 0; i < cmp.ops.size() && i < cmp.comparators.size(); ++i) {
      const py::Expr &operand = cmp.comparators[i];
      std::optional<std::string_view> dunder = compare_dunder(cmp.ops[i]);
      CallCallees callees;
      if (dunder) {
        callees = magic_dunder_callees(right, *dunder, &operand, {});
      } else {
        callees = CallCallees::new_unresolved(UnresolvedReason::UnresolvedMagicDunderAttr);
      }
      const py::TextRange range{start, operand.range().end};
      add(fmt::format("{}|artificial-call|comparison", ctx_.location(range).to_string()),
          call_entry(std::move(callees)));
      start = operand.range().start;
    }
  }

  // An f-string formats each interpolation through its `__format__` (or the conversion's
  // method) and joins the pieces.
  void format_string(const py::Expr &expr) {
    ExpressionCallees artificial;
    artificial.kind = ExpressionCallees::Kind::FormatStringArtificial;
    artificial.targets.push_back(CorvikCallTarget{Target{Target::Kind::FormatString, {}},
                                                  ImplicitReceiver::False,
                                                  false,
                                                  std::nullopt,
                                                  false,
                                                  false,
                                                  {}});
    add(fmt::format("{}|format-string-artificial", ctx_.location(expr.range()).to_string()),
        std::move(artificial));
    for (const py::FStringPart &part : expr.as<py::ExprFString>().value) {
      const auto *f = part.dyn<py::FString>();
      if (!f) continue;
      for (const py::InterpolatedStringElement &element : f->elements) {
        const auto *i = element.dyn<py::InterpolatedElement>();
        if (!i) continue;
        std::string_view method = "__format__";
        switch (i->conversion) {
        case py::ConversionFlag::None:
          break;
        case py::ConversionFlag::Str:
          method = "__str__";
          break;
        case py::ConversionFlag::Repr:
          method = "__repr__";
          break;
        case py::ConversionFlag::Ascii:
          method = "__ascii__";
          break;
        }
        std::optional<Type> t = type_at(i->expression);
        CallCallees callees;
        if (const Union *u = t ? t->get_if<TypeKind::Union>() : nullptr) {
          bool first = true;
          for (const Type &m : u->members) {
            CallCallees one = magic_dunder_callees(m, method, &i->expression, {});
            if (first) {
              callees = std::move(one);
              first = false;
            } else {
              callees.join_in_place(std::move(one));
            }
          }
        } else {
          callees = magic_dunder_callees(t, method, &i->expression, {});
        }
        ExpressionCallees stringify;
        stringify.kind = ExpressionCallees::Kind::FormatStringStringify;
        for (const CorvikCallTarget *target : callees.all_targets()) {
          stringify.targets.push_back(*target);
        }
        stringify.unresolved = callees.unresolved;
        add(fmt::format("{}|format-string-stringify",
                        ctx_.location(i->expression.range()).to_string()),
            std::move(stringify));
      }
    }
  }

  // A property read or write, or a method read without a call.
  void attribute_access(const py::Expr &expr, const py::Expr *parent) {
    const auto &attr = expr.as<py::ExprAttribute>();
    const bool is_callee = parent && parent->is<py::ExprCall>() &&
                           parent->as<py::ExprCall>().func.range() == expr.range();
    std::optional<Type> base = type_at(attr.value);
    if (!base) return;
    std::optional<Class> cls = instance_class(ctx_, *base);
    if (!cls) return;
    std::optional<std::pair<Class, Type>> member = find_member(*cls, attr.attr.id.view());
    if (!member) return;
    const FuncMetadata *md = function_metadata(member->second);
    if (!md) return;
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::AttributeAccess;
    if (md->flags.property_metadata.get() != nullptr) {
      const PropertyMetadata &prop = *md->flags.property_metadata;
      const bool store = attr.ctx == py::ExprContext::Store;
      const Type *accessor = store ? (prop.setter ? &*prop.setter : nullptr) : &prop.getter;
      if (!accessor) return;
      const FuncMetadata *amd = function_metadata(*accessor);
      const FuncDefId *def = amd ? amd->kind.def_id() : nullptr;
      if (!def) return;
      FunctionFacts facts{ctx_.def_ref(*def), false, false, member->first};
      Target target{Target::Kind::Overrides, facts.ref};
      if (callee_expression_verdict(&attr.value) == ExprVerdict::Super) {
        target.kind = Target::Kind::Function;
      }
      CorvikCallTarget t = finish_target(facts, std::move(target), &*base,
                                         store ? ScalarTypeProperties{} : return_properties(expr),
                                         std::nullopt, std::nullopt);
      (store ? out.property_setters : out.property_getters).push_back(std::move(t));
      add(ctx_.location(expr.range()).to_string(), std::move(out));
      return;
    }
    if (is_callee) return;
    // A method read as a value: what calling it later would invoke.
    std::optional<Type> value = type_at(expr);
    if (!value) return;
    out.call = resolve_type(&expr, *value, {}, attr.attr.id.view());
    if (out.call.call_targets.empty()) return;
    out.is_attribute = false;
    add(ctx_.location(expr.range()).to_string(), std::move(out));
  }

  // A name read: the function it holds, when it is not called right here, and the captured
  // variables it reads.
  void identifier(const py::Expr &expr, const py::Expr *parent, const py::Stmt *) {
    const auto &name = expr.as<py::ExprName>();
    if (name.ctx != py::ExprContext::Load) return;
    const bool is_callee = parent && parent->is<py::ExprCall>() &&
                           parent->as<py::ExprCall>().func.range() == expr.range();
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::Identifier;
    if (captures_) {
      if (auto it = captures_->find(*current_); it != captures_->end()) {
        for (const CapturedVariableRef &c : it->second) {
          if (c.name == name.id.view()) out.captured_variables.push_back(c);
        }
      }
    }
    if (!is_callee) {
      if (std::optional<Type> t = type_at(expr); t && function_metadata(*t)) {
        out.call = resolve_type(&expr, *t, {}, name.id.view());
        if (!out.call.unresolved || !out.call.call_targets.empty()) {
          // Keep only what resolved to functions.
        }
        if (out.call.call_targets.empty()) out.call = CallCallees{};
      }
    }
    if (out.call.call_targets.empty() && out.captured_variables.empty()) return;
    add(fmt::format("{}|identifier|{}", ctx_.location(expr.range()).to_string(), name.id.view()),
        std::move(out));
  }

  // The call graph of the function being walked (decorator resolution).
  const CallGraph *graph_of(const FunctionId &id) const {
    auto it = graphs_.find(id);
    return it == graphs_.end() ? nullptr : &it->second;
  }
  void set_current(std::optional<FunctionRef> f) {
    current_ = std::move(f);
    if (current_) graphs_.try_emplace(current_->function_id);
  }

private:
  const ModuleContext &ctx_;
  const CaptureTable *captures_;
  std::optional<FunctionRef> current_;
  ModuleCallGraphs graphs_;
  // By the class's definition (kept alive by `cls`) and the member's name, which the syntax tree
  // or the code holds.
  struct Member {
    Class cls;
    std::optional<std::pair<Class, Type>> found;
  };
  std::map<std::pair<const void *, std::string_view>, Member> members_;
  bool debug_ = false;
  std::vector<bool> debug_stack_{false};
};

} // namespace

ModuleCallGraphs build_call_graphs(const ModuleContext &ctx, const ModuleDefs &defs,
                                   const CaptureTable &captures) {
  CallGraphVisitor visitor(ctx, &captures);
  visitor.enter_debug_scope(ctx.bindings().ast().body);
  walk_module(ctx.bindings().ast(), defs, visitor);
  return std::move(visitor).finish();
}

ModuleCallGraphs build_call_graphs(const ModuleContext &ctx, const ModuleDefs &defs,
                                   const CaptureTable &captures, AstScopedVisitor &alongside) {
  CallGraphVisitor visitor(ctx, &captures);
  visitor.enter_debug_scope(ctx.bindings().ast().body);
  PairedVisitor both(visitor, alongside);
  walk_module(ctx.bindings().ast(), defs, both);
  return std::move(visitor).finish();
}

DecoratorCallees resolve_decorator_callees(const ModuleContext &ctx, const ModuleDefs &,
                                           const py::NodeList<py::Decorator> &decorators) {
  DecoratorCallees out;
  for (const py::Decorator &d : decorators) {
    const py::Expr &e = d.expression;
    CallGraphVisitor visitor(ctx, nullptr);
    visitor.set_current(FunctionRef{ctx.module_id(), ctx.module_name(),
                                    FunctionId::module_top_level(), "$toplevel"});
    CallCallees callees;
    CorvikLocation key;
    if (const auto *call = e.dyn<py::ExprCall>()) {
      std::optional<Type> t = ctx.answers().get_type_trace(call->func.range());
      std::optional<Type> ret = ctx.answers().get_type_trace(e.range());
      callees = visitor.resolve_callee(
          &call->func, t, ret ? ctx.scalar_properties(*ret) : ScalarTypeProperties{}, std::nullopt);
      key = ctx.location(call->func.range());
    } else {
      std::optional<Type> t = ctx.answers().get_type_trace(e.range());
      std::optional<std::string_view> name;
      if (const auto *n = e.dyn<py::ExprName>()) name = n->id.view();
      if (t) callees = visitor.resolve_type(&e, *t, {}, name);
      key = ctx.location(e.range());
    }
    std::vector<Target> targets;
    for (const CorvikCallTarget *t : callees.all_targets()) {
      const bool builtin_constructor = t->target.kind != Target::Kind::FormatString &&
                                       t->target.function.module_name.as_str() == "builtins" &&
                                       (t->target.function.function_name == "__init__" ||
                                        t->target.function.function_name == "__new__");
      if (!builtin_constructor) targets.push_back(t->target);
    }
    if (targets.empty()) continue;
    if (!out.emplace(key, std::move(targets)).second) {
      TORVANE_FATAL("Found multiple decorators at the same location");
    }
  }
  return out;
}

} // namespace torvane::corvik
