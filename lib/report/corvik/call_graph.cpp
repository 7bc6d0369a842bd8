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
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/loader.h"
#include "lib/state/lsp/ide.h"
#include "python_model/symbol_kind.h"
#include "python_parser/visitor.h"
#include "types/heap.h"
#include "types/normalize.h"
#include "types/shapes/dimkit_ops.h"
#include "types/type_ops.h"
#include "util/line_index.h"
#include "util/log.h"

#include <fmt/format.h>

#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <set>
#include <unordered_set>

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

// Whether calling a value of this type is an error whatever it holds: the checker finds no
// call target for it at all.
bool never_callable(const Type &type) {
  switch (type.kind()) {
  case TypeKind::None:
  case TypeKind::Module:
  case TypeKind::Tuple:
  case TypeKind::LiteralString:
  case TypeKind::Never:
  case TypeKind::TypedDict:
  case TypeKind::PartialTypedDict:
  case TypeKind::Ellipsis:
    return true;
  case TypeKind::Literal:
    return type.get<TypeKind::Literal>().value.kind() != Lit::Kind::Enum;
  default:
    return false;
  }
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
  case TypeKind::Union: {
    // A union is called as its first member would be.
    const std::vector<Type> &members = type->get<TypeKind::Union>().members;
    TORVANE_CHECK(!members.empty(), "direct-call test of an empty union");
    return is_direct_call(callee, &members[0]);
  }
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

ReceiverClass receiver_class_from_type(const Type &receiver, bool is_classmethod,
                                       const Stdlib &stdlib, const TypeHeap &heap);

// The receiver class of `t`, which is no union with `None`.
ReceiverClass receiver_class_of(const Type &t, bool is_classmethod, const Stdlib &stdlib,
                                const TypeHeap &heap) {
  switch (t.kind()) {
  case TypeKind::ClassDef:
    if (is_classmethod) return {Class(t.shared_record<TypeKind::ClassDef>()), true};
    return {std::nullopt, true};
  case TypeKind::ClassType:
    return {t.get<TypeKind::ClassType>().cls(), false};
  case TypeKind::SelfType:
    return {t.get<TypeKind::SelfType>().cls(), false};
  case TypeKind::TypedDict: {
    const TypedDict &td = t.get<TypeKind::TypedDict>();
    if (td.is_anonymous()) return {stdlib.generic_class(Stdlib::Row::dict), false};
    return {td.cls(), false};
  }
  case TypeKind::Type: {
    const Type &inner = t.get<TypeKind::Type>();
    if (!is_classmethod) return {};
    if (const ClassType *ct = inner.get_if<TypeKind::ClassType>()) return {ct->cls(), false};
    if (const ClassType *st = inner.get_if<TypeKind::SelfType>()) return {st->cls(), false};
    return {};
  }
  case TypeKind::SuperInstance: {
    const SuperInstance &sup = t.get<TypeKind::SuperInstance>();
    if (sup.obj.kind() == SuperObj::Kind::Instance) return {sup.obj.cls().cls(), false};
    return {};
  }
  case TypeKind::Quantified: {
    // A type variable stands for what bounds it.
    const Restriction &r = t.get<TypeKind::Quantified>().restriction;
    if (r.kind() == Restriction::Kind::Bound) {
      return receiver_class_from_type(r.bound_type(), is_classmethod, stdlib, heap);
    }
    if (r.kind() == Restriction::Kind::Dimkit) {
      return receiver_class_from_type(dimkit_upper_bound(r.dimkit_restriction(), stdlib, heap),
                                      is_classmethod, stdlib, heap);
    }
    return {};
  }
  default:
    return {};
  }
}

// `None` is left out of a union first; nearly every receiver is no union, and is read where it
// is rather than copied.
ReceiverClass receiver_class_from_type(const Type &receiver, bool is_classmethod,
                                       const Stdlib &stdlib, const TypeHeap &heap) {
  if (receiver.is(TypeKind::Union)) {
    return receiver_class_of(strip_none_from_union(receiver), is_classmethod, stdlib, heap);
  }
  return receiver_class_of(receiver, is_classmethod, stdlib, heap);
}

// The class whose methods an instance of `t` has, when it is a plain class instance.
std::optional<Class> instance_class_of(const ModuleContext &ctx, const Type &t) {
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

// The same of `type` with `None` left out of a union. Nearly every type asked is no union, and
// is read where it is rather than copied.
std::optional<Class> instance_class(const ModuleContext &ctx, const Type &type) {
  if (type.is(TypeKind::Union)) return instance_class_of(ctx, strip_none_from_union(type));
  return instance_class_of(ctx, type);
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

// An operator's dunders: in place (`a += b`), plain (`a + b`) and reflected (`b.__radd__(a)`).
struct AugmentedDunders {
  std::string_view in_place;
  std::string_view plain;
  std::string_view reflected;
};

AugmentedDunders augmented_dunders(py::Operator op) {
  switch (op) {
  case py::Operator::Add:
    return {"__iadd__", "__add__", "__radd__"};
  case py::Operator::Sub:
    return {"__isub__", "__sub__", "__rsub__"};
  case py::Operator::Mult:
    return {"__imul__", "__mul__", "__rmul__"};
  case py::Operator::MatMult:
    return {"__imatmul__", "__matmul__", "__rmatmul__"};
  case py::Operator::Div:
    return {"__itruediv__", "__truediv__", "__rtruediv__"};
  case py::Operator::Mod:
    return {"__imod__", "__mod__", "__rmod__"};
  case py::Operator::Pow:
    return {"__ipow__", "__pow__", "__rpow__"};
  case py::Operator::LShift:
    return {"__ilshift__", "__lshift__", "__rlshift__"};
  case py::Operator::RShift:
    return {"__irshift__", "__rshift__", "__rrshift__"};
  case py::Operator::BitOr:
    return {"__ior__", "__or__", "__ror__"};
  case py::Operator::BitXor:
    return {"__ixor__", "__xor__", "__rxor__"};
  case py::Operator::BitAnd:
    return {"__iand__", "__and__", "__rand__"};
  case py::Operator::FloorDiv:
    return {"__ifloordiv__", "__floordiv__", "__rfloordiv__"};
  }
  TORVANE_UNREACHABLE("unknown kind");
}

// The builtins of one argument that run a dunder of it, with the origin kind of that call.
struct ImplicitDunderCall {
  std::string_view dunder;
  std::string_view origin;
};

std::optional<ImplicitDunderCall> implicit_dunder_call(std::string_view callee) {
  if (callee == "abs") return ImplicitDunderCall{"__abs__", "abs-call"};
  if (callee == "repr") return ImplicitDunderCall{"__repr__", "repr-call"};
  if (callee == "iter") return ImplicitDunderCall{"__iter__", "iter-call"};
  if (callee == "next") return ImplicitDunderCall{"__next__", "next-call"};
  if (callee == "anext") return ImplicitDunderCall{"__anext__", "next-call"};
  return std::nullopt;
}

// Whether calling something of `type` can reach a target: a function, a class, an instance
// of a class (through its `__call__`), or a union holding one.
bool may_be_called(const Type &type) {
  switch (type.kind()) {
  case TypeKind::Function:
  case TypeKind::Forall:
  case TypeKind::Overload:
  case TypeKind::BoundMethod:
  case TypeKind::ClassDef:
  case TypeKind::Type:
  case TypeKind::ClassType:
  case TypeKind::SelfType:
    return true;
  case TypeKind::Union:
    for (const Type &m : type.get<TypeKind::Union>().members) {
      if (may_be_called(m)) return true;
    }
    return false;
  default:
    return false;
  }
}

bool has_targets(const CallCallees &c) {
  return !c.call_targets.empty() || !c.init_targets.empty() || !c.new_targets.empty();
}

void set_return_type(CallCallees &c, ScalarTypeProperties ret) {
  for (auto *list : {&c.call_targets, &c.init_targets, &c.new_targets}) {
    for (CorvikCallTarget &t : *list) t.return_type = ret;
  }
}

// Whether some signature of a `__new__` takes, first and by position, the class it makes
// (`type[C]`, `type[Self]`): one that takes anything else does not say which class it
// constructs, so calling the class is taken to run `object`'s.
bool new_takes_its_class(const Type &new_type) {
  bool found = false;
  toplevel_callable_signatures(new_type, [&](const Callable &c, const Arc<TParams> *) {
    if (!c.params.is_list_like() || c.params.param_list().empty()) return;
    const Param &first = c.params.param_list().items().front();
    if (first.kind() != Param::Kind::PosOnly && first.kind() != Param::Kind::Pos) return;
    const Type *inner = first.ty().get_if<TypeKind::Type>();
    if (!inner) return;
    if (const Quantified *q = inner->get_if<TypeKind::Quantified>()) {
      found = found || (q->restriction.kind() == Restriction::Kind::Bound &&
                        q->restriction.bound_type().is(TypeKind::ClassType));
      return;
    }
    found = found || inner->is(TypeKind::ClassType) || inner->is(TypeKind::SelfType);
  });
  return found;
}

// No targets of any kind, and a reason why.
bool entirely_unresolved(const CallCallees &c) {
  return c.call_targets.empty() && c.init_targets.empty() && c.new_targets.empty() &&
         c.higher_order_parameters.empty() && c.unresolved.has_value();
}

// A call of exactly one argument, positional and not starred.
const py::Expr *single_positional_argument(const py::ExprCall &call) {
  const py::Arguments &args = call.arguments;
  if (args.args.size() != 1 || !args.keywords.empty()) return nullptr;
  if (args.args[0].is<py::ExprStarred>()) return nullptr;
  return &args.args[0];
}

// A GraphQL decorator by the module and name of its definition.
struct GraphQLDecoratorRef {
  std::string_view module;
  std::string_view name;
};

// A decorator reference as the trace shows it: a record over several lines, a field a line.
std::string graphql_decorator_text(const GraphQLDecoratorRef &d) {
  return fmt::format("GraphQLDecoratorRef {{\n    module: \"{}\",\n    name: \"{}\",\n}}", d.module,
                     d.name);
}

// A root decorator on a resolver announces that the fields of the class it returns carry the
// paired field decorator.
struct GraphQLDecoratorPair {
  GraphQLDecoratorRef root;
  GraphQLDecoratorRef field;
};
constexpr GraphQLDecoratorPair kGraphQLDecorators[] = {
    {{"quorlane.types", "graphql_root_field"}, {"quorlane.types", "graphql_field"}},
    {{"test", "decorator_1"}, {"test", "decorator_2"}},
    {{"graphql_callees", "entrypoint_decorator"}, {"graphql_callees", "method_decorator"}},
};

// How the report follows a name to its definition: imports resolve to stubs first, named
// imports are followed through every re-export, and no docstrings are read.
const ide::FindPreference kFindPreference = [] {
  ide::FindPreference p;
  p.prefer_pyi = true;
  p.search_fixtures_by_name = false;
  p.resolve_call_targets = true;
  p.include_replaced = false;
  p.no_counterpart_fallback = true;
  p.import_lookup_flag = false;
  p.base_type_attribute_flag = false;
  p.import_behavior = ide::ImportBehavior::JumpThroughEverything;
  p.attribute_docstrings = false;
  return p;
}();

// One switch's text; a value that is not UTF-8 can name no function, so it counts as unset.
std::optional<std::string> read_env_switch(const char *name) {
  const char *v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// Environment switches of the call-graph trace, read once per process.
const std::optional<std::string> &env_switch(const char *name) {
  static const std::optional<std::string> dump = read_env_switch("CORVIK_DUMP");
  static const std::optional<std::string> dump_call_graph =
      read_env_switch("CORVIK_DUMP_CALL_GRAPH");
  return std::string_view(name) == "CORVIK_DUMP" ? dump : dump_call_graph;
}

// Whether a statement of `body` calls `corvik_dump()` or `corvik_dump_call_graph()`.
bool body_has_marker(const py::NodeList<py::Stmt> &body) {
  for (const py::Stmt &s : body) {
    const auto *e = s.dyn<py::StmtExpr>();
    if (!e) continue;
    const auto *call = e->value.dyn<py::ExprCall>();
    if (!call) continue;
    const auto *name = call->func.dyn<py::ExprName>();
    if (!name) continue;
    const std::string_view called = name->id.view();
    if (called == "corvik_dump" || called == "corvik_dump_call_graph") return true;
  }
  return false;
}

// A go-to definition as the trace shows it: its module, range and kind.
std::string definition_item_text(const ide::FindDefinitionItemWithDocstring &item) {
  std::string metadata;
  const ide::DefinitionMetadata &m = item.metadata;
  switch (m.kind) {
  case ide::DefinitionMetadata::Kind::Attribute:
    metadata = "Attribute";
    break;
  case ide::DefinitionMetadata::Kind::Module:
    metadata = "Module";
    break;
  case ide::DefinitionMetadata::Kind::Variable:
  case ide::DefinitionMetadata::Kind::VariableOrAttribute:
    metadata =
        m.kind == ide::DefinitionMetadata::Kind::Variable ? "Variable(" : "VariableOrAttribute(";
    if (m.symbol_kind) {
      metadata += "Some(";
      metadata += symbol_kind_name(*m.symbol_kind);
      metadata += ')';
    } else {
      metadata += "None";
    }
    metadata += ')';
    break;
  }
  return fmt::format("FindDefinitionItem(module={}, range={}..{}, metadata={})",
                     item.module.name().as_str(), item.definition_range.start,
                     item.definition_range.end, metadata);
}

class CallGraphVisitor final : public AstScopedVisitor {
public:
  CallGraphVisitor(const ModuleContext &ctx, const ModuleDefs *defs, const CaptureTable *captures,
                   const ModuleGlobalRanges *globals = nullptr)
      : ctx_(ctx), defs_(defs), captures_(captures), globals_(globals),
        members_(ctx.lent_members() ? &ctx.lent_members()->members : &own_members_),
        constructors_(ctx.lent_members() ? &ctx.lent_members()->constructors : &own_constructors_),
        member_returns_(ctx.lent_members() ? &ctx.lent_members()->member_returns
                                           : &own_member_returns_) {}

  // ---- Walk hooks.

  void on_scope_update(const Scopes &scopes) override {
    if (scopes.update_current_function(current_, ctx_.module_id(), ctx_.module_name(),
                                       kCallGraphSettings)) {
      current_changed();
    }
  }

  void visit_expression(const py::Expr &expr, const py::Expr *parent, const py::Stmt *stmt,
                        const Scopes &) override {
    if (!current_) return;
    resolve_and_register_expression(expr, parent, stmt);
  }

  void enter_function_scope(const py::StmtFunctionDef &def, const Scopes &) override {
    // A graph grown by doubling moves its large entries again at each step; the text of the
    // function bounds what it records fairly well.
    if (current_graph_ && current_graph_->entries().capacity() == 0) {
      current_graph_->entries().reserve(kFirstEntries +
                                        (def.range.end - def.range.start) / kBytesPerEntry);
    }
    enter_debug_scope(def.body);
    // Going to each decorator's definitions is dear, and only a returned class needs it: it is
    // done at the first such return (at once when the trace is on, which shows it here).
    GraphQLRoot root{&def, std::nullopt, false};
    if (debug_) {
      root.index = graphql_root_decorator(def);
      root.known = true;
    }
    graphql_decorators_.push_back(root);
  }

  // The definition a decorator's type names, as (module, name).
  std::optional<std::pair<ModuleName, std::string>> decorator_definition(const Type &type) {
    const FuncMetadata *md = function_metadata(type);
    const FuncDefId *def = md ? md->kind.def_id() : nullptr;
    if (!def) return std::nullopt;
    FunctionRef ref = ctx_.def_ref(*def);
    return std::pair(ref.module_name, std::string(ref.function_name));
  }

  // The field decorator announced by the first GraphQL root decorator of `def`, by index: the
  // first decorator (a name or an attribute) among whose go-to definitions one is a root
  // decorator, by its module and name. Every definition counts, so a decorator bound in two
  // branches matches through either. (The syntax tree is walked already, so the name or
  // attribute is looked up directly rather than found again by its offset.)
  std::optional<size_t> graphql_root_decorator(const py::StmtFunctionDef &def) {
    for (const py::Decorator &d : def.decorator_list) {
      const py::Expr &e = d.expression;
      if (!e.is<py::ExprName>() && !e.is<py::ExprAttribute>()) continue;
      ide::DefinitionList list;
      if (const auto *n = e.dyn<py::ExprName>()) {
        auto found = ide::find_definitions_for_name_use(ctx_.transaction(), ctx_.handle(),
                                                        n->id.view(), n->range, kFindPreference);
        if (auto *l = std::get_if<ide::DefinitionList>(&found)) list = std::move(*l);
      } else {
        const auto &a = e.as<py::ExprAttribute>();
        auto found = ide::find_definition_for_attribute(
            ctx_.transaction(), ctx_.handle(), a.value.range(), a.attr.id.view(), kFindPreference);
        if (auto *l = std::get_if<ide::DefinitionList>(&found)) list = std::move(*l);
      }
      for (const ide::FindDefinitionItemWithDocstring &item : list) {
        const std::string_view module = item.module.name().as_str();
        const std::string_view name = item.module.code_at(item.definition_range);
        for (size_t i = 0; i < std::size(kGraphQLDecorators); ++i) {
          const GraphQLDecoratorRef &root = kGraphQLDecorators[i].root;
          if (module != root.module || name != root.name) continue;
          if (debug_) {
            const GraphQLDecoratorRef &field = kGraphQLDecorators[i].field;
            TORVANE_LOG_INFO("Function has graphql decorator `{}`. We will look for decorator "
                             "`{}` on the return class",
                             graphql_decorator_text(root), graphql_decorator_text(field));
          }
          return i;
        }
      }
    }
    return std::nullopt;
  }

  // The class a GraphQL resolver's returned value is read as, and whether the value holds
  // instances of it (a list, set or sequence of it) rather than being one.
  std::optional<std::pair<Class, bool>> return_shim_class(const Type &returned) {
    const Type t = strip_none_from_union(returned);
    if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) {
      const std::span<const Type> args = ct->targs().args();
      if (!args.empty()) {
        const Class &cls = ct->cls();
        const bool container = cls == ctx_.stdlib().generic_class(Stdlib::Row::list) ||
                               cls == ctx_.stdlib().generic_class(Stdlib::Row::set) ||
                               *ct == ctx_.stdlib().sequence(args[0]);
        if (const ClassType *element = args[0].get_if<TypeKind::ClassType>();
            container && element) {
          return std::pair(element->cls(), true);
        }
      }
      return std::pair(ct->cls(), false);
    }
    if (const ClassType *st = t.get_if<TypeKind::SelfType>()) return std::pair(st->cls(), false);
    if (t.is(TypeKind::ClassDef))
      return std::pair(Class(t.shared_record<TypeKind::ClassDef>()), false);
    return std::nullopt;
  }

  // The methods of `cls` that carry the field decorator `field`, in field order.
  std::vector<FunctionRef> graphql_decorated_class_fields(const Class &cls,
                                                          const GraphQLDecoratorRef &field) {
    std::vector<FunctionRef> out;
    if (!defs_) return out;
    if (cls.module_name() != ctx_.module_name() || cls.module().path() != ctx_.module().path()) {
      return foreign_graphql_decorated_class_fields(cls, field);
    }
    // The decorators of a method of this module are known from its definitions.
    for (const DefInfo &d : defs_->defs) {
      if (!d.exported || !d.undecorated || d.defining_class != cls) continue;
      for (const auto &[type, range] : d.undecorated->decorators) {
        auto found = decorator_definition(type);
        if (found && found->first.as_str() == field.module && found->second == field.name) {
          out.push_back(FunctionRef{ctx_.module_id(), ctx_.module_name(),
                                    FunctionId::function(d.def_index), d.name});
          break;
        }
      }
    }
    return out;
  }

  // The same for a class of another module, whose answers may be gone: its syntax tree gives
  // the methods' decorators and the module-level statements that bind their names, and the
  // class's fields give the methods' functions. A decorator is followed to the `def` or the
  // import that binds it in that module, which is the same whichever worker got where first.
  std::vector<FunctionRef>
  foreign_graphql_decorated_class_fields(const Class &cls, const GraphQLDecoratorRef &field) {
    std::vector<FunctionRef> out;
    std::shared_ptr<const py::Parsed> ast =
        ide::get_ast_or_parse_module(ctx_.transaction(), ctx_.handle(), cls.module());
    if (!ast) return out;
    const py::StmtClassDef *def = find_class_def(ast->module.body, cls.qname().range());
    if (!def) return out;
    std::set<std::string_view> seen;
    for (const py::Stmt &s : def->body) {
      const auto *method = s.dyn<py::StmtFunctionDef>();
      if (!method || seen.contains(method->name.id.view())) continue;
      bool decorated = false;
      for (const py::Decorator &d : method->decorator_list) {
        std::optional<std::pair<std::string, std::string>> named =
            decorator_origin(ast->module.body, cls.module(), d.expression);
        if (named && named->first == field.module && named->second == field.name) {
          decorated = true;
          break;
        }
      }
      if (!decorated) continue;
      seen.insert(method->name.id.view());
      std::shared_ptr<const ClassField> member =
          ctx_.classes().declared_field(cls, method->name.id.view());
      const FuncMetadata *md = member ? function_metadata(member->ty()) : nullptr;
      const FuncDefId *fn = md ? md->kind.def_id() : nullptr;
      if (fn) out.push_back(ctx_.def_ref(*fn));
    }
    return out;
  }

  static const py::StmtClassDef *find_class_def(const py::NodeList<py::Stmt> &body,
                                                py::TextRange name) {
    std::vector<const py::Stmt *> stack;
    for (const py::Stmt &s : body) stack.push_back(&s);
    while (!stack.empty()) {
      const py::Stmt &s = *stack.back();
      stack.pop_back();
      if (const auto *c = s.dyn<py::StmtClassDef>(); c && c->name.range == name) return c;
      py::recurse_child_stmts(s, [&](const py::Stmt &c) { stack.push_back(&c); });
    }
    return nullptr;
  }

  // The (module, name) of the function the decorator `e` of `module` names: a `def` of the
  // module, a name imported from another module, or an attribute of an imported module.
  static std::optional<std::pair<std::string, std::string>>
  decorator_origin(const py::NodeList<py::Stmt> &body, const Module &module, const py::Expr &e) {
    std::string_view local;
    std::optional<std::string_view> attribute;
    if (const auto *name = e.dyn<py::ExprName>()) {
      local = name->id.view();
    } else if (const auto *attr = e.dyn<py::ExprAttribute>()) {
      const auto *base = attr->value.dyn<py::ExprName>();
      if (!base) return std::nullopt;
      local = base->id.view();
      attribute = attr->attr.id.view();
    } else {
      return std::nullopt;
    }
    std::vector<const py::Stmt *> stack;
    for (const py::Stmt *it = body.end(); it != body.begin();) stack.push_back(--it);
    while (!stack.empty()) {
      const py::Stmt &s = *stack.back();
      stack.pop_back();
      if (const auto *f = s.dyn<py::StmtFunctionDef>()) {
        if (!attribute && f->name.id.view() == local) {
          return std::pair(std::string(module.name().as_str()), std::string(local));
        }
        continue;
      }
      if (s.is<py::StmtClassDef>()) continue;
      if (const auto *from = s.dyn<py::StmtImportFrom>(); from && !attribute) {
        for (const py::Alias &a : from->names) {
          if ((a.asname ? a.asname->id.view() : a.name.id.view()) != local) continue;
          const std::string_view written = from->module ? from->module->id.view() : "";
          ModuleName source = from->level == 0
                                  ? ModuleName::from_str(written)
                                  : ide::resolve_relative_module_name(module.name(), module.path(),
                                                                      written, from->level);
          return std::pair(std::string(source.as_str()), std::string(a.name.id.view()));
        }
        continue;
      }
      if (const auto *imp = s.dyn<py::StmtImport>(); imp && attribute) {
        for (const py::Alias &a : imp->names) {
          if (a.asname ? a.asname->id.view() != local : a.name.id.view() != local) continue;
          return std::pair(std::string(a.name.id.view()), std::string(*attribute));
        }
        continue;
      }
      std::vector<const py::Stmt *> children;
      py::recurse_child_stmts(s, [&](const py::Stmt &c) { children.push_back(&c); });
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return std::nullopt;
  }

  void return_shim(const py::StmtReturn &ret, py::TextRange statement) {
    if (graphql_decorators_.empty() || !ret.value) return;
    GraphQLRoot &root = graphql_decorators_.back();
    if (root.def->decorator_list.empty() || (root.known && !root.index)) return;
    std::optional<Type> t = type_at(ret.value);
    if (!t) return;
    std::optional<std::pair<Class, bool>> shim = return_shim_class(*t);
    if (!shim) return;
    if (!root.known) {
      root.index = graphql_root_decorator(*root.def);
      root.known = true;
    }
    if (!root.index) return;
    const GraphQLDecoratorPair &pair = kGraphQLDecorators[*root.index];
    if (debug_) {
      TORVANE_LOG_INFO("Found function with graphql decorator `{}` and a return expression with "
                       "(inner) class `{}`",
                       graphql_decorator_text(pair.field), shim->first.name().view());
    }
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::Return;
    for (const FunctionRef &f : graphql_decorated_class_fields(shim->first, pair.field)) {
      CorvikCallTarget target;
      target.target = Target{Target::Kind::Function, f};
      target.implicit_receiver = ImplicitReceiver::False;
      out.targets.push_back(std::move(target));
    }
    if (out.targets.empty()) return;
    out.arguments.push_back(shim->second ? ReturnShimArgument::ReturnExpressionElement
                                         : ReturnShimArgument::ReturnExpression);
    add(location_key(statement), std::move(out));
  }
  void exit_function_scope(const py::StmtFunctionDef &def, const Scopes &scopes) override {
    if (!def.decorator_list.empty() && !scopes.stack.empty() &&
        scopes.stack.back().kind == Scope::Kind::ExportedFunction) {
      resolve_decorated_target(def, FunctionId::decorated_target(scopes.stack.back().id));
    }
    exit_debug_scope();
    if (!graphql_decorators_.empty()) graphql_decorators_.pop_back();
  }

  // Applying the decorators is a call of each on what the previous one gave; the call takes
  // the place of the bare decorator's own entry in the decorated target's graph.
  void resolve_decorated_target(const py::StmtFunctionDef &def, const FunctionId &target) {
    for (const py::Decorator &d : def.decorator_list) {
      const py::Expr &e = d.expression;
      if (debug_) {
        TORVANE_LOG_INFO("Resolving callees for decorator call `{}`",
                         ctx_.module().code_at(e.range()));
      }
      const ScalarTypeProperties ret = callable_return_properties(type_at(e));
      CallCallees callees = call_callees(e, ret);
      add_to(target, artificial_call_key(e.range(), "for-decorated-target"),
             call_entry(std::move(callees)));
      if (e.is<py::ExprAttribute>()) {
        remove_from(target, location_key(e.range()));
      } else if (const auto *name = e.dyn<py::ExprName>()) {
        remove_from(target, identifier_key(e.range(), name->id.view()));
        if (defer_captures_) removed_identifiers_.emplace_back(&graphs_[target], e.range().start);
      }
    }
  }

  // What calling `callee` invokes: only a name or an attribute names what it calls.
  CallCallees call_callees(const py::Expr &callee, ScalarTypeProperties ret) {
    std::optional<std::string_view> name;
    if (const auto *n = callee.dyn<py::ExprName>()) {
      name = n->id.view();
    } else if (const auto *a = callee.dyn<py::ExprAttribute>()) {
      name = a->attr.id.view();
    } else {
      return CallCallees::new_unresolved(UnresolvedReason::UnexpectedCalleeExpression);
    }
    return resolve_callee(&callee, type_at(callee), ret, name);
  }

  // ---- Whole statements.

  void visit_statement(const py::Stmt &stmt, const Scopes &) override {
    if (!current_) return;
    switch (stmt.kind()) {
    case py::StmtKind::FunctionDef:
      if (current_->function_id.kind == FunctionId::Kind::Function) define(stmt);
      return;
    case py::StmtKind::AugAssign:
      augmented_assign(stmt.as<py::StmtAugAssign>(), stmt.range());
      return;
    case py::StmtKind::Return:
      return_shim(stmt.as<py::StmtReturn>(), stmt.range());
      return;
    case py::StmtKind::For: {
      const auto &n = stmt.as<py::StmtFor>();
      iter_next(n.is_async, n.iter, "for-iter", "for-next");
      return;
    }
    case py::StmtKind::With: {
      const auto &n = stmt.as<py::StmtWith>();
      const std::string_view enter = n.is_async ? "__aenter__" : "__enter__";
      for (const py::WithItem &item : n.items) {
        DunderAttrCallees c = dunder_attr(type_at(item.context_expr), enter);
        add_call(artificial_call_key(item.context_expr.range(), "with-enter"),
                 std::move(c.callees));
      }
      return;
    }
    case py::StmtKind::Try: {
      const auto &n = stmt.as<py::StmtTry>();
      if (!n.is_star) return;
      // `except* E` splits an exception group: its `__getitem__` on the group class.
      std::optional<Type> base;
      if (std::optional<ClassType> group = ctx_.stdlib().exception_group(Type::any_implicit())) {
        base = group->cls().to_type();
      }
      for (const py::ExceptHandler &h : n.handlers) {
        if (!h.type) continue;
        DunderAttrCallees c = dunder_attr(base, "__getitem__");
        RecordString key = artificial_call_key(h.type.range(), "subscript-get-item");
        group_splits_.emplace(std::string_view(key));
        add_call(std::move(key), std::move(c.callees));
      }
      return;
    }
    default:
      return;
    }
  }

  // A nested `def` defines a function object: its decorated form.
  void define(const py::Stmt &stmt) {
    const auto &n = stmt.as<py::StmtFunctionDef>();
    const DefInfo *d = defs_ ? defs_->def_at(n.name.range) : nullptr;
    if (!d || !d->exported || !d->undecorated) return;
    const Type *decorated = ctx_.answer(d->decorated_idx);
    const ScalarTypeProperties ret =
        callable_return_properties(decorated ? std::optional<Type>(*decorated) : std::nullopt);
    const FuncFlags &flags = d->undecorated->metadata.flags;
    FunctionFacts facts{FunctionRef{ctx_.module_id(), ctx_.module_name(),
                                    FunctionId::function(d->def_index), d->name},
                        flags.is_staticmethod, flags.is_classmethod, d->defining_class};
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::Define;
    out.targets.push_back(finish_target(facts, Target{Target::Kind::Function, facts.ref}, nullptr,
                                        ret, std::nullopt, std::nullopt));
    add(location_key(stmt.range()), std::move(out));
  }

  // `a op= b`: the in-place dunder of `a`, else its plain one, else the reflected one of `b`.
  void augmented_assign(const py::StmtAugAssign &n, py::TextRange statement) {
    const AugmentedDunders names = augmented_dunders(n.op);
    const std::optional<Type> left = type_at(n.target);
    const std::optional<Type> right = type_at(n.value);
    auto resolve = [&](const std::optional<Type> &l, const std::optional<Type> &r) {
      CallCallees c = dunder_attr(l, names.in_place).callees;
      if (entirely_unresolved(c)) c = dunder_attr(l, names.plain).callees;
      if (entirely_unresolved(c)) c = dunder_attr(r, names.reflected).callees;
      return c;
    };
    auto over_right = [&](const std::optional<Type> &l) {
      const Union *u = right ? right->get_if<TypeKind::Union>() : nullptr;
      if (!u) return resolve(l, right);
      CallCallees out;
      for (const Type &m : u->members) out.join_in_place(resolve(l, m));
      return out;
    };
    CallCallees callees;
    if (const Union *u = left ? left->get_if<TypeKind::Union>() : nullptr) {
      for (const Type &m : u->members) callees.join_in_place(over_right(m));
    } else {
      callees = over_right(left);
    }
    add_call(artificial_call_key(statement, "augmented-assign-dunder-call"), std::move(callees));
  }

  // A loop over `iterable`: its `__iter__`, then `__next__` of what that returns.
  void iter_next(bool is_async, const py::Expr &iterable, std::string_view iter_kind,
                 std::string_view next_kind) {
    DunderAttrCallees it = dunder_attr(type_at(iterable), is_async ? "__aiter__" : "__iter__");
    std::optional<Type> iterator;
    if (it.attr_type) iterator = callable_return_type(*it.attr_type, heap_);
    add_call(artificial_call_key(iterable.range(), iter_kind), std::move(it.callees));
    DunderAttrCallees next = dunder_attr(iterator, is_async ? "__anext__" : "__next__");
    add_call(artificial_call_key(iterable.range(), next_kind), std::move(next.callees));
  }
  void enter_class_scope(const py::StmtClassDef &cls, const Scopes &) override {
    enter_debug_scope(cls.body);
  }
  void exit_class_scope(const py::StmtClassDef &, const Scopes &) override { exit_debug_scope(); }

  void enter_debug_scope(const py::NodeList<py::Stmt> &body) {
    bool on = body_has_marker(body);
    const bool asked = env_switch("CORVIK_DUMP") || env_switch("CORVIK_DUMP_CALL_GRAPH");
    if (!on && current_ && asked) {
      // A method is named through its class.
      std::string qualified = fmt::format("{}.{}", ctx_.module_name(), current_->function_name);
      if (defs_ && current_->function_id.kind == FunctionId::Kind::Function) {
        for (const DefInfo &d : defs_->defs) {
          if (d.def_index != current_->function_id.first || !d.defining_class) continue;
          qualified = fmt::format("{}.{}", d.defining_class->qname().module_qualified_name(),
                                  current_->function_name);
          break;
        }
      }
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

  // Names read are looked up among the captured variables once the walk is done
  // (`finish_captures`), as the table is built by the same walk.
  void defer_captures() { defer_captures_ = true; }

  // The captured variables of the name reads the walk put off: into the entry the read made,
  // or a new one when the read made none (it recorded nothing else), unless the entry was
  // taken out of its graph again (a decorator's, replaced by its call).
  void finish_captures(const CaptureTable &captures) {
    captures_ = &captures;
    for (const DeferredRead &read : deferred_reads_) {
      ReadFunction &f = read_functions_[read.function];
      if (!f.looked_up) {
        current_ = f.ref;
        current_changed();
        f.captured = current_captured_;
        f.captured_globals = current_captured_globals_;
        f.looked_up = true;
      }
      if (!f.captured && !f.captured_globals) continue;
      current_captured_ = f.captured;
      current_captured_globals_ = f.captured_globals;
      std::vector<GlobalVariableRef> globals;
      std::vector<CapturedVariableRef> captured;
      captured_target(read.name->id, captured, globals);
      if (captured.empty() && globals.empty()) continue;
      const py::TextRange range = read.name->range;
      if (std::find(removed_identifiers_.begin(), removed_identifiers_.end(),
                    std::pair<const CallGraph *, uint32_t>(f.graph, range.start)) !=
          removed_identifiers_.end()) {
        continue;
      }
      RecordString key = identifier_key(range, read.name->id.view());
      if (read.entry != kNoEntry) {
        // Entries are only ever taken out after it was added: it is at or before where it went.
        CallGraph::Entries &graph = f.graph->entries();
        for (size_t i = std::min<size_t>(read.entry + 1, graph.size()); i-- > 0;) {
          if (graph[i].first != key) continue;
          graph[i].second.global_targets = std::move(globals);
          graph[i].second.captured_variables = std::move(captured);
          break;
        }
        continue;
      }
      ExpressionCallees out;
      out.kind = ExpressionCallees::Kind::Identifier;
      out.global_targets = std::move(globals);
      out.captured_variables = std::move(captured);
      f.graph->entries().emplace_back(std::move(key), std::move(out));
    }
    deferred_reads_.clear();
  }

  ModuleCallGraphs finish() && {
    std::vector<KeyOrder> order;
    for (auto &[id, graph] : graphs_) {
      put_in_key_order(graph, order, group_splits_);
      for (auto &[key, callees] : graph.entries()) callees.normalize();
    }
    return std::move(graphs_);
  }

  // ---- Resolution.

  // The callees of calling something of type `callee_type`, written as `callee`.
  CallCallees resolve_callee(const py::Expr *callee, const std::optional<Type> &callee_type,
                             ScalarTypeProperties return_type,
                             std::optional<std::string_view> callee_name) {
    if (!callee_type) {
      if (debug_) trace_no_target(callee);
      return CallCallees::new_unresolved(UnresolvedReason::EmptyTorvaneCallTarget);
    }
    return resolve_type(callee, *callee_type, return_type, callee_name);
  }

  // `callee_type` is the type of the whole callee when `type` is one member of its union: the
  // direct-call test reads the callee's type, not the member's.
  CallCallees resolve_type(const py::Expr *callee, const Type &type,
                           ScalarTypeProperties return_type,
                           std::optional<std::string_view> callee_name,
                           const Type *callee_type = nullptr) {
    switch (type.kind()) {
    case TypeKind::Function:
    case TypeKind::Forall:
    case TypeKind::Overload:
    case TypeKind::BoundMethod: {
      std::optional<CorvikCallTarget> target = function_target(
          callee, type, return_type, callee_name, callee_type ? *callee_type : type);
      if (!target) {
        if (std::optional<CallCallees> by_name =
                synthesized_method_callees(callee, type, return_type, callee_name)) {
          return std::move(*by_name);
        }
        return CallCallees::new_unresolved(UnresolvedReason::UnexpectedTorvaneTarget);
      }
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
      // `type[T]` with `T` bound to a class constructs that class.
      if (const Quantified *q = inner.get_if<TypeKind::Quantified>();
          q && q->restriction.kind() == Restriction::Kind::Bound) {
        if (const ClassType *bound = q->restriction.bound_type().get_if<TypeKind::ClassType>()) {
          return constructor_callees(bound->cls(), return_type);
        }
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
      if (members.empty()) {
        if (debug_) trace_empty_targets(callee);
        return CallCallees::new_unresolved(UnresolvedReason::EmptyTorvaneCallTarget);
      }
      // `None` is not callable: the checker leaves it out of the union's targets, wherever it
      // stands among the members.
      const Type *whole = callee_type ? callee_type : &type;
      std::optional<CallCallees> out;
      for (const Type &member : members) {
        if (member.is_none()) continue;
        CallCallees one = resolve_type(callee, member, return_type, callee_name, whole);
        if (out) {
          out->join_in_place(std::move(one));
        } else {
          out = std::move(one);
        }
      }
      if (!out) {
        if (debug_) trace_empty_targets(callee);
        return CallCallees::new_unresolved(UnresolvedReason::EmptyTorvaneCallTarget);
      }
      return std::move(*out);
    }
    default:
      // Something the checker cannot call at all has no target; a callable it cannot follow
      // to a `def` (a bare signature, `Any`, ...) is an unexpected one.
      if (never_callable(type)) {
        if (debug_) trace_no_target(callee);
        return CallCallees::new_unresolved(UnresolvedReason::EmptyTorvaneCallTarget);
      }
      return CallCallees::new_unresolved(UnresolvedReason::UnexpectedTorvaneTarget);
    }
  }

  // A method the checker made up for its receiver (a typed dict's `get`, say) has no `def` of
  // its own: what runs is the method of that name the receiver's class finds through its
  // ancestors.
  std::optional<CallCallees>
  synthesized_method_callees(const py::Expr *callee, const Type &type,
                             ScalarTypeProperties return_type,
                             std::optional<std::string_view> callee_name) {
    const BoundMethod *bm = type.get_if<TypeKind::BoundMethod>();
    const FuncMetadata *md = function_metadata(type);
    if (!bm || !md || md->kind.kind() != FunctionKind::Kind::Synthesized) return std::nullopt;
    std::optional<Class> cls = instance_class(ctx_, bm->obj);
    if (const TypedDict *td = bm->obj.get_if<TypeKind::TypedDict>()) {
      cls = td->is_anonymous() ? ctx_.stdlib().generic_class(Stdlib::Row::dict) : td->cls();
    }
    if (!cls || !find_member(*cls, md->kind.function_name().view())) return std::nullopt;
    return method_callees(cls, md->kind.function_name().view(), bm->obj, return_type,
                          callee_name.value_or(""), callee, /*virtual_call=*/true);
  }

  // The target of calling a function-like type, when it is a `def`.
  std::optional<CorvikCallTarget> function_target(const py::Expr *callee, const Type &type,
                                                  ScalarTypeProperties return_type,
                                                  std::optional<std::string_view> callee_name,
                                                  const Type &callee_type) {
    const FuncMetadata *md = function_metadata(type);
    if (!md) return std::nullopt;
    const FuncDefId *def = defined_as(md->kind);
    if (!def) return std::nullopt;
    if (md->flags.is_overload && def->cls) {
      // One signature of an overloaded method, as the checker chose it: the method the report
      // names is the one its chain exports, which the class's field holds.
      const std::optional<std::pair<Class, Type>> &member =
          find_member(*def->cls, def->qname.name());
      const FuncMetadata *chain = member ? function_metadata(member->second) : nullptr;
      const FuncDefId *exported = chain ? defined_as(chain->kind) : nullptr;
      if (exported && exported->cls == def->cls) {
        def = exported;
        md = chain;
      }
    } else if (md->flags.is_overload) {
      // One signature of a module-level overload chain, narrowed by the checker (through
      // `partial`, say): the function the report names is the one the chain exports.
      if (const FuncMetadata *chain = exported_overload_chain(*def)) {
        def = defined_as(chain->kind);
        md = chain;
      }
    }
    FunctionFacts facts{ctx_.def_ref(*def), md->flags.is_staticmethod, md->flags.is_classmethod,
                        def->cls};
    // A specially handled function is named as its kind names it.
    if (!md->kind.def_id()) facts.ref.function_name = md->kind.function_name().view();
    std::optional<Type> receiver;
    if (const BoundMethod *bm = type.get_if<TypeKind::BoundMethod>()) {
      receiver = literal_receiver_as_class(bm->obj);
    } else if (const py::Expr *base_expr = attribute_base(callee)) {
      // A function read from the class object itself (`A.m`) is called with that object as
      // receiver, which passes no instance of its own.
      std::optional<Type> base = type_at(*base_expr);
      if (base && base->is(TypeKind::ClassDef)) receiver = std::move(base);
    }
    const bool direct = is_direct_call(callee, &callee_type);
    if (debug_) trace_bound_object(callee, callee_type);
    Target target{Target::Kind::Function, facts.ref};
    if (!direct && receiver && facts.defining_class) {
      ReceiverClass rc =
          receiver_class_from_type(*receiver, facts.is_classmethod, ctx_.stdlib(), heap_);
      if (rc.cls) target.kind = Target::Kind::Overrides;
    }
    return finish_target(facts, std::move(target), receiver ? &*receiver : nullptr, return_type,
                         callee_name, std::nullopt);
  }

  // The metadata of the function a module-level overload chain exports, when `def` is one of
  // the chain's signatures and the module exports the chain under its name; null otherwise.
  const FuncMetadata *exported_overload_chain(const FuncDefId &def) {
    const ModuleName module = def.qname.module_name();
    const std::string_view name = def.qname.id().id.view();
    auto [it, fresh] = overload_chains_.try_emplace(std::pair(module.as_str(), std::string(name)));
    if (fresh) {
      AdHocQueries queries(ctx_.transaction(), ctx_.handle());
      std::optional<std::optional<Type>> exported =
          queries.exported_type("corvik_overload_chain", module, name);
      if (exported && *exported) it->second = std::move(**exported);
    }
    const Overload *o = it->second ? it->second->get_if<TypeKind::Overload>() : nullptr;
    if (!o) return nullptr;
    const auto same_def = [&](const FuncMetadata &m) {
      const FuncDefId *d = defined_as(m.kind);
      return d && !d->cls && d->def_index == def.def_index && d->qname == def.qname;
    };
    for (const OverloadType &sig : o->signatures) {
      if (!same_def(sig.func().metadata)) continue;
      const FuncMetadata *chain = overload_metadata(*o);
      const FuncDefId *exported = defined_as(chain->kind);
      if (!exported || exported->cls || exported->qname.module_path() != def.qname.module_path()) {
        return nullptr;
      }
      return chain;
    }
    return nullptr;
  }

  CorvikCallTarget finish_target(const FunctionFacts &facts, Target target, const Type *receiver,
                                 ScalarTypeProperties return_type,
                                 std::optional<std::string_view> callee_name,
                                 std::optional<ImplicitReceiver> implicit_override) {
    CorvikCallTarget out;
    out.target = std::move(target);
    ReceiverClass rc;
    if (receiver)
      rc = receiver_class_from_type(*receiver, facts.is_classmethod, ctx_.stdlib(), heap_);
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
  // same few methods are looked up at call after call. The answer stays where it is for the
  // rest of the walk. `name` is the text of an interned name or a literal, which the run's
  // member lookups keep.
  const std::optional<std::pair<Class, Type>> &find_member(const Class &cls,
                                                           std::string_view name) {
    auto [it, fresh] = members_->try_emplace(MemberKey{&cls.def(), name.data(), name.size()});
    Member &member = it->second;
    if (!fresh) return *member.found;
    RunMembers *run = ctx_.run_members();
    if (!run) {
      member.cls = cls;
      member.own = lookup_member(cls, name);
      member.found = &member.own;
      return member.own;
    }
    const Class &object = ctx_.stdlib().object().cls();
    const RunMembers::Lookup lookup = run->find(cls, object, name);
    member.found = lookup.known ? lookup.known
                                : &run->insert(lookup, cls, object, name, lookup_member(cls, name));
    return *member.found;
  }

  std::optional<std::pair<Class, Type>> lookup_member(const Class &cls, std::string_view text) {
    // Found once for the class and each ancestor asked; a text never interned is no member.
    const std::optional<py::Name> name = py::Name::find(text);
    if (!name) return std::nullopt;
    return lookup_member(cls, *name);
  }
  std::optional<std::pair<Class, Type>> lookup_member(const Class &cls, py::Name name) {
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
    const auto unresolved = [&](UnresolvedReason reason) {
      if (debug_) {
        TORVANE_LOG_INFO("Cannot find call targets for method `{}` in class `{}`", name,
                         trace_type_text(&receiver));
      }
      return CallCallees::new_unresolved(reason);
    };
    if (!cls) return unresolved(UnresolvedReason::UnexpectedDefiningClass);
    const std::optional<std::pair<Class, Type>> &member = find_member(*cls, name);
    if (!member) return unresolved(UnresolvedReason::UnknownClassField);
    const FuncMetadata *md = function_metadata(member->second);
    const FuncDefId *def = md ? md->kind.def_id() : nullptr;
    if (!def) return unresolved(UnresolvedReason::UnknownClassField);
    FunctionFacts facts{ctx_.def_ref(*def), md->flags.is_staticmethod, md->flags.is_classmethod,
                        member->first};
    Target target{Target::Kind::Function, facts.ref};
    const bool direct = !virtual_call || callee_expression_verdict(callee) == ExprVerdict::Super;
    if (!direct) {
      ReceiverClass rc =
          receiver_class_from_type(receiver, facts.is_classmethod, ctx_.stdlib(), heap_);
      if (rc.cls) target.kind = Target::Kind::Overrides;
    }
    CallCallees out;
    out.call_targets.push_back(
        finish_target(facts, std::move(target), &receiver, return_type, callee_name, std::nullopt));
    return out;
  }

  // `__new__` and `__init__` of a class being called.
  // Constructing a class gives the same callees wherever it is called (the same few classes are
  // constructed again and again), so each class is resolved once per return type.
  using Constructor = RecentTypes::Constructor;
  const CallCallees &constructor_callees(const Class &cls, ScalarTypeProperties return_type) {
    const auto key = std::make_pair(static_cast<const void *>(&cls.def()), return_type);
    auto [it, fresh] = constructors_->try_emplace(key);
    Constructor &constructor = it->second;
    if (fresh) constructor.callees = &run_constructor_callees(cls, return_type, constructor);
    return *constructor.callees;
  }
  // The run's resolution of constructing `cls`, made here when nobody made it yet; without the
  // run's table, the walk's own in `constructor`.
  const CallCallees &run_constructor_callees(const Class &cls, ScalarTypeProperties return_type,
                                             Constructor &constructor) {
    RunMembers *run = ctx_.run_members();
    if (!run) {
      std::tie(constructor.cls, constructor.own) = resolve_constructor_callees(cls, return_type);
      return constructor.own;
    }
    const Class &object = ctx_.stdlib().object().cls();
    if (const CallCallees *known = run->find_constructor(cls, object, return_type)) return *known;
    return run->insert_constructor(cls, object, return_type,
                                   resolve_constructor_callees(cls, return_type).second);
  }
  std::pair<Class, CallCallees> resolve_constructor_callees(const Class &cls,
                                                            ScalarTypeProperties return_type) {
    CallCallees out;
    const Class &object = ctx_.stdlib().object().cls();
    const Type instance = ClassType(cls).to_type();
    const Type object_instance = ClassType(object).to_type();
    // Without a method of its own the class runs `object`'s: construction always runs both.
    // A method that cannot stand for the class's own is replaced by `object`'s, looked up on
    // `object` itself: the receiver is then `object`, not the class being constructed.
    const std::optional<std::pair<Class, Type>> *new_member = &find_member(cls, "__new__");
    const Type *new_receiver = &instance;
    if (*new_member && !new_takes_its_class((*new_member)->second)) {
      new_member = &find_member(object, "__new__");
      new_receiver = &object_instance;
    }
    // An `__init__` that is no function (a callable object, say) is not what the checker
    // constructs with: `object`'s runs instead.
    const std::optional<std::pair<Class, Type>> *init_member = &find_member(cls, "__init__");
    const Type *init_receiver = &instance;
    if (*init_member && !function_metadata((*init_member)->second)) {
      init_member = &find_member(object, "__init__");
      init_receiver = &object_instance;
    }
    auto add = [&](const std::optional<std::pair<Class, Type>> &member, CallTargets &into,
                   bool is_init, const Type *receiver) {
      if (!member) return;
      const FuncMetadata *md = function_metadata(member->second);
      const FuncDefId *def = md ? md->kind.def_id() : nullptr;
      if (!def) return;
      FunctionFacts facts{ctx_.def_ref(*def), md->flags.is_staticmethod, md->flags.is_classmethod,
                          member->first};
      std::optional<ImplicitReceiver> forced;
      if (is_init && member->first == object) forced = ImplicitReceiver::TrueWithObjectReceiver;
      into.push_back(finish_target(facts, Target{Target::Kind::Function, facts.ref}, receiver,
                                   return_type, std::nullopt, forced));
    };
    add(*new_member, out.new_targets, false, new_receiver);
    add(*init_member, out.init_targets, true, init_receiver);
    if (out.new_targets.empty() && out.init_targets.empty()) {
      out.unresolved = UnresolvedReason::UnknownClassField;
    }
    return {cls, std::move(out)};
  }

  std::optional<Type> type_at(const py::Expr &e) const { return ctx_.type_trace(e.range()); }
  ScalarTypeProperties return_properties(const py::Expr &call) const {
    std::optional<Type> t = type_at(call);
    return t ? ctx_.scalar_properties(*t) : ScalarTypeProperties{};
  }

  // A literal receiver is an instance of its class: its methods may be overridden there.
  Type literal_receiver_as_class(const Type &t) const {
    if (t.is(TypeKind::LiteralString)) return ctx_.stdlib().str().to_type();
    if (t.is(TypeKind::Literal)) return promote_implicit_literals(t, ctx_.stdlib());
    return t;
  }

  // The key of the expression at `r`: its location, then the parts given.
  RecordString key_at(py::TextRange r, std::initializer_list<std::string_view> parts = {}) const {
    char location[CorvikLocation::kMaxTextSize];
    const size_t n = ctx_.location(r).write_text(location);
    size_t size = n;
    for (std::string_view part : parts) size += part.size();
    // Sized once: a short key then stays inside the string.
    RecordString out;
    out.reserve(size);
    out.append(location, n);
    for (std::string_view part : parts) out.append(part);
    return out;
  }
  RecordString location_key(py::TextRange r) const { return key_at(r); }
  RecordString artificial_call_key(py::TextRange r, std::string_view kind) const {
    return key_at(r, {"|artificial-call|", kind});
  }
  RecordString identifier_key(py::TextRange r, std::string_view name) const {
    return key_at(r, {"|identifier|", name});
  }
  ScalarTypeProperties callable_return_properties(const std::optional<Type> &t) const {
    if (!t) return {};
    std::optional<Type> ret = callable_return_type(*t, heap_);
    return ret ? ctx_.scalar_properties(*ret) : ScalarTypeProperties{};
  }

  // `callable_return_properties` of a class member: the same few dunders are asked for at
  // operator after operator. A member found stays held for the walk (in `members_` or the run's
  // members, for the run), so its record is a key of its own.
  ScalarTypeProperties member_return_properties(const Type &member) {
    const void *record = member.payload_address();
    if (!record) return callable_return_properties(member);
    auto [it, fresh] = member_returns_->try_emplace(std::pair(record, member.kind()));
    if (fresh) it->second = callable_return_properties(member);
    return it->second;
  }

  // By reference: an entry is large, and each is moved only into its graph.
  void add(RecordString &&key, ExpressionCallees &&callees) {
    if (resolving_ && (callees.kind == ExpressionCallees::Kind::Identifier ||
                       callees.kind == ExpressionCallees::Kind::AttributeAccess)) {
      trace_resolved(*resolving_, &callees);
      resolving_ = nullptr;
    }
    if (!current_graph_) return;
    // An entry is large, and growing a graph from one entry by doubling moved its first
    // entries again and again.
    CallGraph::Entries &entries = current_graph_->entries();
    if (entries.empty()) entries.reserve(kFirstEntries);
    entries.emplace_back(std::move(key), std::move(callees));
  }
  static constexpr size_t kFirstEntries = 4;
  // About the fewest bytes of a function's text per entry of its graph.
  static constexpr uint32_t kBytesPerEntry = 64;
  // A graph's entries are in walk order until `finish`; entries of one key are joined there.
  void remove_from(const FunctionId &function, std::string_view key) {
    std::erase_if(graphs_[function].entries(),
                  [&](const auto &entry) { return entry.first == key; });
  }
  void add_to(const FunctionId &function, RecordString &&key, ExpressionCallees &&callees) {
    graphs_[function].entries().emplace_back(std::move(key), std::move(callees));
  }

  // A call's entry, made in its graph.
  void add_call(RecordString &&key, CallCallees &&callees) {
    if (!current_graph_) return;
    CallGraph::Entries &entries = current_graph_->entries();
    if (entries.empty()) entries.reserve(kFirstEntries);
    ExpressionCallees &entry =
        entries
            .emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                          std::forward_as_tuple())
            .second;
    entry.kind = ExpressionCallees::Kind::Call;
    entry.call = std::move(callees);
  }

  ExpressionCallees call_entry(CallCallees &&callees) {
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::Call;
    out.call = std::move(callees);
    return out;
  }

  // The callables passed as arguments of a call: what calling each would reach, by its
  // position among all arguments (positional and keyword, in source order).
  void higher_order_parameters(const py::ExprCall &call, CallCallees &callees) {
    const py::Arguments &arguments = call.arguments;
    // Only a lambda, a name or an attribute passed can be one; most calls pass none.
    const auto may_be_one = [](const py::Expr &a) {
      return a.is<py::ExprLambda>() || a.is<py::ExprName>() || a.is<py::ExprAttribute>();
    };
    if (!debug_ && std::none_of(arguments.args.begin(), arguments.args.end(), may_be_one) &&
        std::none_of(arguments.keywords.begin(), arguments.keywords.end(),
                     [&](const py::Keyword &k) { return may_be_one(k.value); })) {
      return;
    }
    std::vector<const py::Expr *> &args = argument_list_;
    args.clear();
    args.reserve(arguments.args.size() + arguments.keywords.size());
    size_t k = 0;
    for (const py::Expr &a : arguments.args) {
      for (; k < arguments.keywords.size() &&
             arguments.keywords[k].value.range().start < a.range().start;
           ++k) {
        args.push_back(&arguments.keywords[k].value);
      }
      args.push_back(&a);
    }
    for (; k < arguments.keywords.size(); ++k) args.push_back(&arguments.keywords[k].value);
    TORVANE_CHECK(args.size() <= std::numeric_limits<uint32_t>::max(),
                  "argument index beyond 32 bits");
    // The class of each argument that is an object: the receiver of its `__call__`.
    std::map<uint32_t, Class> receivers;
    for (uint32_t i = 0; i < args.size(); ++i) {
      const py::Expr &arg = *args[i];
      if (arg.is<py::ExprLambda>()) {
        callees.higher_order_parameters[i] =
            HigherOrderParameter{i, {}, UnresolvedReason::LambdaArgument};
        continue;
      }
      if (debug_) {
        TORVANE_LOG_INFO("Resolving callees for higher order parameter `{}`",
                         ctx_.module().code_at(arg.range()));
      }
      // Only a name or an attribute can name what it would call.
      if (!arg.is<py::ExprName>() && !arg.is<py::ExprAttribute>()) continue;
      std::optional<Type> t = type_at(arg);
      // A value nothing can call has no target, and calling a class (`isinstance(x, A)`) runs
      // its constructor, which a higher-order parameter does not list; with the trace on, its
      // resolution is traced.
      if (!debug_ &&
          (!t || !may_be_called(*t) || t->is(TypeKind::ClassDef) || t->is(TypeKind::Type))) {
        continue;
      }
      CallCallees c = call_callees(arg, callable_return_properties(t));
      if (debug_) trace_resolved_call(arg, std::nullopt, c);
      if (c.call_targets.empty()) continue;
      if (t) {
        if (std::optional<Class> cls =
                receiver_class_from_type(*t, false, ctx_.stdlib(), heap_).cls) {
          receivers.emplace(i, std::move(*cls));
        }
      }
      callees.higher_order_parameters[i] =
          HigherOrderParameter{i, std::move(c.call_targets), c.unresolved};
    }
    if (callees.higher_order_parameters.empty() || callees.call_targets.size() != 1) return;
    const ParamList *params = explicit_params(type_at(call.func));
    if (!params) return;
    for (auto it = callees.higher_order_parameters.begin();
         it != callees.higher_order_parameters.end();) {
      CallTargets &ts = it->second.call_targets;
      auto receiver = receivers.find(it->first);
      if (receiver != receivers.end()) {
        std::erase_if(ts, [&](const CorvikCallTarget &t) {
          return !keeps_target(*params, t, receiver->second);
        });
      }
      it = ts.empty() ? callees.higher_order_parameters.erase(it) : std::next(it);
    }
  }

  // The explicit parameter list of a callee with exactly one signature.
  static const ParamList *explicit_params(const std::optional<Type> &callee) {
    if (!callee) return nullptr;
    const Callable *sig = nullptr;
    switch (callee->kind()) {
    case TypeKind::Callable:
      sig = &callee->get<TypeKind::Callable>();
      break;
    case TypeKind::Function:
      sig = &callee->get<TypeKind::Function>().signature;
      break;
    case TypeKind::Overload: {
      const Overload &o = callee->get<TypeKind::Overload>();
      if (o.signatures.size() == 1) sig = &o.signatures[0].func().signature;
      break;
    }
    case TypeKind::Forall: {
      const Forallable &body = callee->get<TypeKind::Forall>().body;
      if (body.kind() == Forallable::Kind::Function) sig = &body.function().signature;
      if (body.kind() == Forallable::Kind::Callable) sig = &body.callable();
      break;
    }
    case TypeKind::BoundMethod: {
      const BoundMethodType &f = callee->get<TypeKind::BoundMethod>().func;
      switch (f.kind()) {
      case BoundMethodType::Kind::Function:
        sig = &f.function().signature;
        break;
      case BoundMethodType::Kind::Forall:
        sig = &f.forall().body.signature;
        break;
      case BoundMethodType::Kind::Overload:
        if (f.overload().signatures.size() == 1) sig = &f.overload().signatures[0].func().signature;
        break;
      }
      break;
    }
    default:
      break;
    }
    if (!sig || !sig->params.is_list_like()) return nullptr;
    return &sig->params.param_list();
  }

  // An object passed where a parameter declares one of its own classes (other than `object`)
  // is not called through its `__call__` by the callee: that target is dropped.
  bool keeps_target(const ParamList &params, const CorvikCallTarget &t,
                    const Class &receiver) const {
    if (!t.implicit_dunder_call || !t.receiver_class) return true;
    for (const Param &p : params.items()) {
      const Type &ty = p.ty();
      if (const ClassType *ct = ty.get_if<TypeKind::ClassType>()) {
        if (matches_class(receiver, *ct)) return false;
      } else if (const Union *u = ty.get_if<TypeKind::Union>()) {
        for (const Type &m : u->members) {
          if (const ClassType *mc = m.get_if<TypeKind::ClassType>()) {
            if (matches_class(receiver, *mc)) return false;
          } else if (const Union *inner = m.get_if<TypeKind::Union>()) {
            for (const Type &im : inner->members) {
              if (loosely_matches_class(receiver, im)) return false;
            }
          }
        }
      }
    }
    return true;
  }

  bool loosely_matches_class(const Class &receiver, const Type &type) const {
    if (const ClassType *ct = type.get_if<TypeKind::ClassType>()) {
      return matches_class(receiver, *ct);
    }
    if (const Union *u = type.get_if<TypeKind::Union>()) {
      for (const Type &m : u->members) {
        if (loosely_matches_class(receiver, m)) return true;
      }
    }
    return false;
  }

  bool matches_class(const Class &receiver, const ClassType &declared) const {
    const Class &cls = declared.cls();
    if (cls == ctx_.stdlib().object().cls()) return false;
    if (cls == receiver) return true;
    std::shared_ptr<const ClassMro> mro = ctx_.classes().mro(receiver);
    if (!mro) return false;
    for (const ClassType &a : mro->ancestors()) {
      if (a.cls() == cls) return true;
    }
    return false;
  }

  // The trace line a kind of expression starts with; none for a kind with nothing to resolve.
  static const char *trace_name(py::ExprKind kind) {
    switch (kind) {
    case py::ExprKind::Call:
      return "call";
    case py::ExprKind::BinOp:
      return "bin op";
    case py::ExprKind::Compare:
      return "compare";
    case py::ExprKind::FString:
      return "fstring";
    case py::ExprKind::Subscript:
      return "subscript";
    case py::ExprKind::Slice:
      return "slice";
    case py::ExprKind::Attribute:
      return "attribute";
    case py::ExprKind::Name:
      return "name";
    case py::ExprKind::ListComp:
      return "list comp";
    case py::ExprKind::SetComp:
      return "set comp";
    case py::ExprKind::DictComp:
      return "dict comp";
    case py::ExprKind::Generator:
      return "generator";
    default:
      return nullptr;
    }
  }

  void trace_dispatch(const py::Expr &expr, const py::Expr *parent) {
    const bool is_callee = parent && parent->is<py::ExprCall>() &&
                           parent->as<py::ExprCall>().func.range() == expr.range();
    const std::string_view code = ctx_.module().code_at(expr.range());
    const char *name = trace_name(expr.kind());
    if (!name || (is_callee && (expr.is<py::ExprName>() || expr.is<py::ExprAttribute>()))) {
      TORVANE_LOG_INFO("Nothing to resolve in expression `{}`", code);
      return;
    }
    TORVANE_LOG_INFO("Resolving callees for {} `{}`", name, code);
    if (expr.is<py::ExprName>() || expr.is<py::ExprAttribute>()) resolving_ = &expr;
  }

  // Traces what a name or attribute read resolved into (an empty record when nothing was
  // registered for it).
  void trace_resolved(const py::Expr &expr, const ExpressionCallees *callees) {
    const bool attribute = expr.is<py::ExprAttribute>();
    ExpressionCallees empty;
    empty.kind =
        attribute ? ExpressionCallees::Kind::AttributeAccess : ExpressionCallees::Kind::Identifier;
    TORVANE_LOG_INFO("Resolved {} `{}` into `{}`", attribute ? "attribute" : "name",
                     ctx_.module().code_at(expr.range()), debug_text(callees ? *callees : empty));
  }

  // The go-to definition the editor finds for a name being read.
  void trace_name_definition(const py::ExprName &name) {
    auto found = ide::find_definition_for_name_use(ctx_.transaction(), ctx_.handle(),
                                                   name.id.view(), name.range, kFindPreference);
    if (const auto *item = std::get_if<ide::FindDefinitionItemWithDocstring>(&found)) {
      TORVANE_LOG_INFO("Found go-to definition {} for name `{}`", definition_item_text(*item),
                       name.id.view());
    } else {
      TORVANE_LOG_INFO("No go-to definitions for name `{}`", name.id.view());
    }
  }

  // Every go-to definition the editor finds for an attribute.
  void trace_attribute_definitions(const py::ExprAttribute &attr) {
    const std::string_view base = ctx_.module().code_at(attr.value.range());
    const std::string_view name = attr.attr.id.view();
    auto found = ide::find_definition_for_attribute(ctx_.transaction(), ctx_.handle(),
                                                    attr.value.range(), name, kFindPreference);
    const auto *list = std::get_if<ide::DefinitionList>(&found);
    if (!list || list->empty()) {
      TORVANE_LOG_INFO("No go-to definitions for attribute access `{}.{}`", base, name);
      return;
    }
    for (const ide::FindDefinitionItemWithDocstring &item : *list) {
      TORVANE_LOG_INFO("Found go-to definition {} for attribute access `{}.{}`",
                       definition_item_text(item), base, name);
    }
  }

  // What a call with a name or an attribute as its callee resolved into. `arguments` is the
  // argument list as written; a higher-order parameter, resolved as if called, has none.
  void trace_resolved_call(const py::Expr &func, std::optional<std::string_view> arguments,
                           const CallCallees &callees) {
    const std::string_view callee = ctx_.module().code_at(func.range());
    if (func.is<py::ExprName>()) {
      TORVANE_LOG_INFO("Resolved call `{}` with arguments `{}` into `{}`", callee,
                       arguments ? *arguments : std::string_view("Option::None"),
                       debug_text(callees));
    } else if (func.is<py::ExprAttribute>()) {
      TORVANE_LOG_INFO("Resolved call `{}` into `{}`", callee, debug_text(callees));
    }
  }

  // The text of a type in a trace line, or "None" without one.
  std::string trace_type_text(const Type *type) const {
    return type ? ctx_.described(*type).type->string : std::string("None");
  }

  // A bound method whose object is neither a class, an instance nor a `type[...]`: the call
  // is taken as virtual.
  void trace_bound_object(const py::Expr *callee, const Type &callee_type) {
    const BoundMethod *bm = callee_type.get_if<TypeKind::BoundMethod>();
    if (!bm) return;
    const Type &obj = bm->obj;
    if (obj.is(TypeKind::ClassDef) || obj.is(TypeKind::ClassType) || obj.is(TypeKind::SelfType) ||
        obj.is(TypeKind::Type)) {
      return;
    }
    TORVANE_LOG_INFO("For callee `{}`, unknown object type in bound method `{}`",
                     callee_text(callee), trace_type_text(&callee_type));
  }

  // A callee with no type to follow.
  void trace_no_target(const py::Expr *callee) {
    TORVANE_LOG_INFO("Empty torvane target `None` for `{}`", callee_text(callee));
  }
  // A callee whose type holds nothing to call (a union of nothing but `None`, say).
  void trace_empty_targets(const py::Expr *callee) {
    TORVANE_LOG_INFO("Empty torvane target CallTargetLookup::Ok([]) or Error([]) for `{}`",
                     callee_text(callee));
  }
  std::string_view callee_text(const py::Expr *callee) const {
    return callee ? ctx_.module().code_at(callee->range()) : std::string_view();
  }

  void resolve_and_register_expression(const py::Expr &expr, const py::Expr *parent,
                                       const py::Stmt *stmt) {
    if (debug_) {
      resolving_ = nullptr;
      trace_dispatch(expr, parent);
      if (resolving_) {
        resolve_kind(expr, parent, stmt);
        if (resolving_) trace_resolved(expr, nullptr);
        resolving_ = nullptr;
        return;
      }
    }
    resolve_kind(expr, parent, stmt);
  }

  void resolve_kind(const py::Expr &expr, const py::Expr *parent, const py::Stmt *stmt) {
    switch (expr.kind()) {
    case py::ExprKind::Call:
      call(expr, stmt);
      return;
    case py::ExprKind::BinOp: {
      const auto &bin = expr.as<py::ExprBinOp>();
      DunderAttrCallees c = dunder_attr(type_at(bin.left), augmented_dunders(bin.op).plain);
      add_call(artificial_call_key(expr.range(), "binary"), std::move(c.callees));
      return;
    }
    case py::ExprKind::Compare:
      comparison(expr.as<py::ExprCompare>());
      return;
    case py::ExprKind::FString:
      format_string(expr);
      return;
    case py::ExprKind::Subscript:
      subscript(expr, stmt);
      return;
    case py::ExprKind::Slice: {
      // A slice expression builds a `slice` object.
      const Class &slice = ctx_.stdlib().generic_class(Stdlib::Row::slice);
      add_call(artificial_call_key(expr.range(), "slice"),
               CallCallees(constructor_callees(slice, {})));
      return;
    }
    case py::ExprKind::Attribute:
      attribute_access(expr, parent);
      return;
    case py::ExprKind::Name:
      identifier(expr, parent, stmt);
      return;
    case py::ExprKind::ListComp:
      comprehension(expr.as<py::ExprListComp>().generators);
      return;
    case py::ExprKind::SetComp:
      comprehension(expr.as<py::ExprSetComp>().generators);
      return;
    case py::ExprKind::DictComp:
      comprehension(expr.as<py::ExprDictComp>().generators);
      return;
    case py::ExprKind::Generator:
      comprehension(expr.as<py::ExprGenerator>().generators);
      return;
    default:
      return;
    }
  }

  void comprehension(const py::NodeList<py::Comprehension> &clauses) {
    for (const py::Comprehension &c : clauses) {
      iter_next(c.is_async, c.iter, "generator-iter", "generator-next");
    }
  }

  void call(const py::Expr &expr, const py::Stmt *stmt) {
    const auto &call = expr.as<py::ExprCall>();
    const ScalarTypeProperties ret = return_properties(expr);
    CallCallees callees = call_callees(call.func, ret);
    if (debug_) {
      // The arguments as written: the text between the callee and the call's end.
      trace_resolved_call(call.func, ctx_.module().code_at({call.func.range().end, call.range.end}),
                          callees);
    }
    higher_order_parameters(call, callees);
    add_call(location_key(expr.range()), std::move(callees));
    const auto *name = call.func.dyn<py::ExprName>();
    if (!name) return;
    const std::string_view callee = name->id.view();
    if (callee == "getattr") {
      getattr_constant(expr, call, stmt);
    } else if (const py::Expr *arg = single_positional_argument(call)) {
      if (callee == "str") {
        std::optional<Type> t = type_at(*arg);
        CallCallees c =
            t ? stringify_over_union(*t, "__str__")
              : CallCallees::new_unresolved(UnresolvedReason::UnresolvedMagicDunderAttrDueToNoBase);
        add_call(artificial_call_key(expr.range(), "str-call-to-dunder-method"), std::move(c));
      } else if (std::optional<ImplicitDunderCall> form = implicit_dunder_call(callee)) {
        DunderAttrCallees c = dunder_attr(type_at(*arg), form->dunder, false, ret);
        add_call(artificial_call_key(expr.range(), form->origin), std::move(c.callees));
      }
    }
  }

  // `getattr(o, "name", default)` reads the attribute `name` of `o`.
  void getattr_constant(const py::Expr &expr, const py::ExprCall &call, const py::Stmt *) {
    const py::Arguments &args = call.arguments;
    if (args.args.size() != 3 || !args.keywords.empty()) return;
    for (const py::Expr &a : args.args) {
      if (a.is<py::ExprStarred>()) return;
    }
    const auto *literal = args.args[1].dyn<py::ExprStringLiteral>();
    if (!literal) return;
    // Interned: the run's member lookups keep the names they are asked for.
    const py::Name name(literal->to_str());
    AttributeUse use{expr, nullptr, args.args[0], name.view(), false};
    std::optional<ExpressionCallees> out;
    if (std::optional<Type> base = type_at(args.args[0]))
      out = resolve_attribute(use, *base, false);
    if (!out) {
      out.emplace();
      out->kind = ExpressionCallees::Kind::AttributeAccess;
    }
    add(key_at(expr.range(), {"|artificial-attribute-access|get-attr-constant-literal"}),
        std::move(*out));
  }

  // `v[i]` reads through `__getitem__`, or writes through `__setitem__` when it is what the
  // statement assigns to; the write's key spans the assignment.
  void subscript(const py::Expr &expr, const py::Stmt *stmt) {
    const auto &sub = expr.as<py::ExprSubscript>();
    const py::TextRange r = expr.range();
    std::string_view method = "__getitem__";
    std::string kind = "subscript-get-item";
    py::TextRange at = r;
    bool augmented = false;
    auto set_item = [&](std::string k, py::TextRange span) {
      method = "__setitem__";
      kind = std::move(k);
      at = span;
    };
    if (stmt) {
      switch (stmt->kind()) {
      case py::StmtKind::AnnAssign: {
        const auto &n = stmt->as<py::StmtAnnAssign>();
        if (n.value && n.target.range() == r) {
          set_item("subscript-set-item", {r.start, stmt->range().end});
        }
        break;
      }
      case py::StmtKind::For: {
        const auto &n = stmt->as<py::StmtFor>();
        if (n.target.range() == r) {
          set_item("for-assign>subscript-set-item", {r.start, n.iter.range().end});
        }
        break;
      }
      case py::StmtKind::Assign: {
        const auto &n = stmt->as<py::StmtAssign>();
        if (n.targets.size() >= 2) {
          for (size_t i = 0; i < n.targets.size(); ++i) {
            if (n.targets[i].range() != r) continue;
            set_item(fmt::format("chained-assign:{}>subscript-set-item", i), stmt->range());
            break;
          }
        } else if (n.targets.size() == 1 && n.targets[0].range() == r) {
          set_item("subscript-set-item", {r.start, stmt->range().end});
        }
        break;
      }
      case py::StmtKind::AugAssign:
        if (stmt->as<py::StmtAugAssign>().target.range() == r) {
          set_item("augmented-assign-statement>subscript-set-item", {r.start, stmt->range().end});
          augmented = true;
        }
        break;
      default:
        break;
      }
    }
    const std::optional<Type> base = type_at(sub.value);
    DunderAttrCallees c = dunder_attr(base, method);
    add_call(artificial_call_key(at, kind), std::move(c.callees));
    if (augmented) {
      DunderAttrCallees read = dunder_attr(base, "__getitem__");
      add_call(artificial_call_key(r, "augmented-assign-rhs>subscript-get-item"),
               std::move(read.callees));
    }
  }

  struct DunderAttrCallees {
    CallCallees callees;
    // The dunder as the class declares it.
    std::optional<Type> attr_type;
  };

  // What the magic method `dunder` of a value of type `base` invokes: it is looked up on the
  // value's class (a class object's on its metaclass), never on the instance. With
  // `exclude_object`, a method only `object` has counts as missing.
  DunderAttrCallees dunder_attr(const std::optional<Type> &base,
                                std::optional<std::string_view> dunder, bool exclude_object = false,
                                std::optional<ScalarTypeProperties> ret = std::nullopt) {
    if (!base) {
      return {CallCallees::new_unresolved(UnresolvedReason::UnresolvedMagicDunderAttrDueToNoBase),
              std::nullopt};
    }
    if (!dunder) {
      return {
          CallCallees::new_unresolved(UnresolvedReason::UnresolvedMagicDunderAttrDueToNoAttribute),
          std::nullopt};
    }
    const Type stripped = strip_none_from_union(*base);
    if (const Union *u = stripped.get_if<TypeKind::Union>()) {
      DunderAttrCallees out;
      for (const Type &m : u->members) {
        DunderAttrCallees one = dunder_attr(m, dunder, exclude_object, ret);
        out.callees.join_in_place(std::move(one.callees));
        if (!out.attr_type) out.attr_type = std::move(one.attr_type);
      }
      return out;
    }
    std::optional<Class> cls;
    Type receiver = literal_receiver_as_class(stripped);
    if (stripped.is(TypeKind::ClassDef)) {
      cls = ctx_.stdlib().builtins_type().cls();
    } else if (stripped.is(TypeKind::Tuple)) {
      // A tuple's operators (`t[0]`, `for x in t`, `t + u`) are those of its class; the
      // receiver is that class, as for a method read on the tuple.
      const ClassType tuple = ctx_.stdlib().tuple(Type::any_implicit());
      cls = tuple.cls();
      receiver = tuple.to_type();
    } else {
      cls = instance_class(ctx_, stripped);
    }
    const std::optional<std::pair<Class, Type>> *found =
        cls ? &find_member(*cls, *dunder) : nullptr;
    const std::pair<Class, Type> *member = found && *found ? &**found : nullptr;
    if (!member) {
      return {CallCallees::new_unresolved(UnresolvedReason::UnresolvedMagicDunderAttr),
              std::nullopt};
    }
    if (exclude_object && member->first == ctx_.stdlib().object().cls()) {
      return {CallCallees::new_unresolved(UnresolvedReason::ClassFieldOnlyExistInObject),
              member->second};
    }
    const ScalarTypeProperties props = ret ? *ret : member_return_properties(member->second);
    CallCallees callees =
        method_callees(cls, *dunder, receiver, props, *dunder, nullptr, /*virtual_call=*/true);
    if (callees.unresolved == UnresolvedReason::UnknownClassField) {
      // A callable object stored as the dunder: the operator runs its class's `__call__`.
      if (member->second.is(TypeKind::ClassType) && !function_metadata(member->second)) {
        CallCallees via_call = resolve_type(nullptr, member->second, props, *dunder);
        if (!entirely_unresolved(via_call)) return {std::move(via_call), member->second};
      }
      callees.unresolved = UnresolvedReason::UnresolvedMagicDunderAttr;
    }
    return {std::move(callees), member->second};
  }

  // Turning a value into text: `__str__` falls back to `__repr__`, `__format__` to `__str__`,
  // and a class with none of them to `str`'s own `__repr__`.
  CallCallees stringify(const Type &type, std::string_view method) {
    const Type &str = ctx_.stdlib().str().to_type();
    Type t = type;
    // Every step moves towards `__repr__` of `str`, so a handful of steps end the chain.
    for (int step = 0; step < 8; ++step) {
      CallCallees c = dunder_attr(t, method, /*exclude_object=*/true).callees;
      if (c.unresolved != UnresolvedReason::ClassFieldOnlyExistInObject &&
          c.unresolved != UnresolvedReason::UnresolvedMagicDunderAttr) {
        return c;
      }
      if (t == str) {
        if (method != "__format__" && method != "__str__") return c;
        method = "__repr__";
      } else if (method == "__str__") {
        method = "__repr__";
      } else if (method == "__format__") {
        method = "__str__";
      } else {
        method = "__repr__";
        t = str;
      }
    }
    return CallCallees::new_unresolved(UnresolvedReason::UnresolvedMagicDunderAttr);
  }

  CallCallees stringify_over_union(const Type &type, std::string_view method) {
    const Union *u = type.get_if<TypeKind::Union>();
    if (!u) return stringify(type, method);
    CallCallees out;
    for (const Type &m : u->members) out.join_in_place(stringify(m, method));
    return out;
  }

  // `a < b < c`: one artificial call per operator, on the type of the first right-hand
  // operand, keyed from the start of the left operand of that operator to the end of its right.
  void comparison(const py::ExprCompare &cmp) {
    if (cmp.comparators.empty()) return;
    const std::optional<Type> right = type_at(cmp.comparators[0]);
    uint32_t start = cmp.left.range().start;
    for (size_t i = 0; i < cmp.ops.size() && i < cmp.comparators.size(); ++i) {
      const py::Expr &operand = cmp.comparators[i];
      DunderAttrCallees c = dunder_attr(right, compare_dunder(cmp.ops[i]));
      add_call(artificial_call_key({start, operand.range().end}, "comparison"),
               std::move(c.callees));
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
    add(key_at(expr.range(), {"|format-string-artificial"}), std::move(artificial));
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
        CallCallees callees =
            t ? stringify_over_union(*t, method)
              : CallCallees::new_unresolved(UnresolvedReason::UnresolvedMagicDunderAttrDueToNoBase);
        ExpressionCallees stringified;
        stringified.kind = ExpressionCallees::Kind::FormatStringStringify;
        for (const CorvikCallTarget *target : callees.all_targets()) {
          stringified.targets.push_back(*target);
        }
        stringified.unresolved = callees.unresolved;
        add(key_at(i->expression.range(), {"|format-string-stringify"}), std::move(stringified));
      }
    }
  }

  // An attribute read or written, as `base.name` spells it or as `getattr(base, "name", d)`
  // does: both resolve alike. `expr` is the access, or the call; `callee` the expression the
  // targets name, the access itself (none for `getattr`).
  struct AttributeUse {
    const py::Expr &expr;
    const py::Expr *callee;
    const py::Expr &base;
    std::string_view name;
    bool store;
    // `getattr` has no expression of the attribute's own, so its type is solved from the
    // base's; an access's is its traced type, looked up only when asked for.
    std::optional<std::optional<Type>> value = std::nullopt;
  };

  // The type the attribute reads.
  const std::optional<Type> &attribute_value(AttributeUse &use, const Type &base) {
    if (!use.value) {
      if (use.callee != nullptr) {
        use.value = type_at(use.expr);
      } else {
        AdHocQueries queries(ctx_.transaction(), ctx_.handle());
        use.value = queries.attribute_type("corvik_getattr_constant", base, py::Name(use.name),
                                           use.expr.range());
      }
    }
    return *use.value;
  }

  // A property read or write, or a method read without a call.
  void attribute_access(const py::Expr &expr, const py::Expr *parent) {
    const auto &attr = expr.as<py::ExprAttribute>();
    if (debug_) trace_attribute_definitions(attr);
    const bool is_callee = parent && parent->is<py::ExprCall>() &&
                           parent->as<py::ExprCall>().func.range() == expr.range();
    AttributeUse use{expr, &expr, attr.value, attr.attr.id.view(),
                     attr.ctx == py::ExprContext::Store};
    std::optional<Type> base = type_at(attr.value);
    if (!base) return;
    if (std::optional<ExpressionCallees> out = resolve_attribute(use, *base, is_callee)) {
      add(key_at(expr.range()), std::move(*out));
    }
  }

  // What the attribute `use` names on a base of type `base` reaches; none when nothing worth an
  // entry.
  std::optional<ExpressionCallees> resolve_attribute(AttributeUse &use, const Type &base,
                                                     bool is_callee) {
    if (base.is(TypeKind::Module)) return module_attribute(use, base, is_callee);
    std::optional<Class> cls = instance_class(ctx_, base);
    if (!cls) {
      if (std::optional<ExpressionCallees> owned = owners_property_access(use, base)) return owned;
      if (is_callee) return std::nullopt;
      // A method read as a value through a union, a class object or a bound: what calling it
      // later would invoke, as for a plain instance.
      const std::optional<Type> &value = attribute_value(use, base);
      if (value && all_functions(*value)) return method_value(use, *value);
      return std::nullopt;
    }
    const std::optional<std::pair<Class, Type>> &member = find_member(*cls, use.name);
    if (!member) return std::nullopt;
    const FuncMetadata *md = function_metadata(member->second);
    if (!md) return std::nullopt;
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::AttributeAccess;
    const py::TextRange at = use.expr.range();
    if (md->flags.property_metadata.get() != nullptr) {
      // A field that names a property's getter under another name is an attribute of its own:
      // what it reaches, read or written, is that getter.
      const bool setter_side = use.store && !is_property_alias(use.name, *member, *md);
      std::optional<CorvikCallTarget> t = property_target(use, base, *member, *md, setter_side);
      if (!t) return std::nullopt;
      if (debug_ && !setter_side) {
        TORVANE_LOG_INFO("Found property getter for attribute at {}..{}: {}", at.start, at.end,
                         debug_text(t->target.function));
      }
      (setter_side ? out.property_setters : out.property_getters).push_back(std::move(*t));
      return out;
    }
    if (is_callee) return std::nullopt;
    const std::optional<Type> &value = attribute_value(use, base);
    if (!value) return std::nullopt;
    return method_value(use, *value);
  }

  // The base of the attribute a callee reads (`A` of `A.m`), or of the `getattr` form being
  // resolved when there is no callee.
  const py::Expr *attribute_base(const py::Expr *callee) const {
    if (callee == nullptr) return getattr_base_;
    const auto *attr = callee->dyn<py::ExprAttribute>();
    return attr ? &attr->value : nullptr;
  }

  // Whether every member of `t` is a function.
  bool all_functions(const Type &t) const {
    if (!t.is(TypeKind::Union)) return function_metadata(t) != nullptr;
    for (const Type &m : t.get<TypeKind::Union>().members) {
      if (!all_functions(m)) return false;
    }
    return true;
  }

  // A method read as a value: what calling it later would invoke.
  std::optional<ExpressionCallees> method_value(const AttributeUse &use, const Type &value) {
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::AttributeAccess;
    // A `getattr` form has no attribute expression: its base stands where that one's would.
    const py::Expr *outer_base = getattr_base_;
    if (use.callee == nullptr) getattr_base_ = &use.base;
    out.call = resolve_type(use.callee, value, callable_return_properties(value), use.name);
    getattr_base_ = outer_base;
    if (out.call.call_targets.empty()) return std::nullopt;
    out.is_attribute = false;
    return out;
  }

  // Whether the class field read as `name` holds a property whose getter the class's module
  // defines under another name (`q = p` in the class body).
  bool is_property_alias(std::string_view name, const std::pair<Class, Type> &member,
                         const FuncMetadata &md) const {
    const FuncMetadata *gmd = function_metadata(md.flags.property_metadata->getter);
    const FuncDefId *def = gmd ? gmd->kind.def_id() : nullptr;
    return def && def->qname.name() != name &&
           def->qname.module_name() == member.first.qname().module_name() &&
           def->qname.module_path() == member.first.qname().module_path();
  }

  // The accessor a property read or write runs: the getter for a read; for a write
  // (`setter_side`) the setter, or the getter when the property has none (the function the
  // getter's definition names, which the write still reaches).
  std::optional<CorvikCallTarget> property_target(AttributeUse &use, const Type &base,
                                                  const std::pair<Class, Type> &member,
                                                  const FuncMetadata &md, bool setter_side) {
    const PropertyMetadata &prop = *md.flags.property_metadata;
    const bool store = setter_side;
    const Type &accessor = store && prop.setter ? *prop.setter : prop.getter;
    const FuncMetadata *amd = function_metadata(accessor);
    const FuncDefId *def = amd ? amd->kind.def_id() : nullptr;
    if (!def) return std::nullopt;
    FunctionFacts facts{ctx_.def_ref(*def), false, false, member.first};
    Target target{Target::Kind::Function, facts.ref};
    if (callee_expression_verdict(&use.base) != ExprVerdict::Super &&
        receiver_class_from_type(base, false, ctx_.stdlib(), heap_).cls) {
      target.kind = Target::Kind::Overrides;
    }
    ScalarTypeProperties ret;
    if (!store) {
      const std::optional<Type> &value = attribute_value(use, base);
      if (value) ret = ctx_.scalar_properties(*value);
    }
    return finish_target(facts, std::move(target), &base, ret, std::nullopt, std::nullopt);
  }

  // The classes that define what `x.a` reads for a receiver `x` of type `t` that is not a plain
  // instance, as going to the attribute's definition finds them: each member of a union, the
  // bound of a type variable, the class of a class object or of `type[C]`, and the class a
  // `super()` object starts its lookup at. One class per member, repeated when members share
  // it, since each member's definition counts.
  void attribute_owners(const Type &t, std::vector<Class> &out) const {
    const Type stripped = strip_none_from_union(t);
    if (const Union *u = stripped.get_if<TypeKind::Union>()) {
      for (const Type &m : u->members) attribute_owners(m, out);
      return;
    }
    if (std::optional<Class> cls = instance_class(ctx_, stripped)) {
      out.push_back(*cls);
      return;
    }
    switch (stripped.kind()) {
    case TypeKind::Quantified: {
      const Restriction &r = stripped.get<TypeKind::Quantified>().restriction;
      if (r.kind() == Restriction::Kind::Bound) attribute_owners(r.bound_type(), out);
      return;
    }
    case TypeKind::ClassDef:
      out.emplace_back(stripped.shared_record<TypeKind::ClassDef>());
      return;
    case TypeKind::Type: {
      const Type &inner = stripped.get<TypeKind::Type>();
      if (const ClassType *ct = inner.get_if<TypeKind::ClassType>()) out.push_back(ct->cls());
      if (const ClassType *st = inner.get_if<TypeKind::SelfType>()) out.push_back(st->cls());
      return;
    }
    case TypeKind::SuperInstance: {
      const SuperInstance &sup = stripped.get<TypeKind::SuperInstance>();
      if (sup.obj.kind() == SuperObj::Kind::Instance) out.push_back(sup.cls.cls());
      return;
    }
    default:
      return;
    }
  }

  // A property read or written on a receiver that is not a plain instance (a union, a bound
  // type variable, a class object, a `super()` object): the accessor of every class
  // `attribute_owners` gives that has the property. A receiver other than one instance has no
  // receiver class of its own here, so the targets name the accessors themselves (a type
  // variable's bound and `super()` give theirs). Left alone when a class holds a method there
  // instead. A field naming a getter under another name (`q = p`) counts as a plain attribute of
  // its class; its getter is reached, read or written, only when it is the one plain attribute
  // the classes define.
  std::optional<ExpressionCallees> owners_property_access(AttributeUse &use, const Type &base) {
    std::vector<Class> owners;
    attribute_owners(base, owners);
    if (owners.empty()) return std::nullopt;
    const bool store = use.store;
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::AttributeAccess;
    CallTargets targets;
    std::optional<CorvikCallTarget> alias;
    size_t plain = 0;
    for (const Class &cls : owners) {
      const std::optional<std::pair<Class, Type>> &member = find_member(cls, use.name);
      if (!member) continue;
      const FuncMetadata *md = function_metadata(member->second);
      if (!md) {
        ++plain;
        continue;
      }
      if (md->flags.property_metadata.get() == nullptr) return std::nullopt;
      if (is_property_alias(use.name, *member, *md)) {
        if (++plain == 1) alias = property_target(use, base, *member, *md, false);
        continue;
      }
      std::optional<CorvikCallTarget> t = property_target(use, base, *member, *md, store);
      if (t && std::find(targets.begin(), targets.end(), *t) == targets.end()) {
        targets.push_back(std::move(*t));
      }
    }
    if (plain == 1 && alias) {
      out.property_getters.push_back(std::move(*alias));
      plain = 0;
    }
    if (targets.empty() && out.property_getters.empty()) return std::nullopt;
    out.is_attribute = plain > 0;
    // The report sorts each list before writing it, so the order here does not matter.
    CallTargets &accessors = store ? out.property_setters : out.property_getters;
    accessors.insert(accessors.end(), std::make_move_iterator(targets.begin()),
                     std::make_move_iterator(targets.end()));
    return out;
  }

  // `mod.x`: the global variable of `mod` it reads, and the function it holds when it is not
  // called right here.
  std::optional<ExpressionCallees> module_attribute(AttributeUse &use, const Type &base,
                                                    bool is_callee) {
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::AttributeAccess;
    const std::optional<Type> &value = attribute_value(use, base);
    if (!value || !is_excluded_global(*value)) {
      out.global_targets = module_globals(base.get<TypeKind::Module>(), use.base, use.name);
    }
    if (!is_callee && value && function_metadata(*value)) {
      out.call = resolve_type(use.callee, *value, callable_return_properties(value), use.name);
      // Only what resolved to functions.
      if (out.call.call_targets.empty()) out.call = CallCallees{};
    }
    if (out.call.call_targets.empty() && out.global_targets.empty()) return std::nullopt;
    out.is_attribute = !out.global_targets.empty();
    return out;
  }

  // The global variables among the definitions of `name` on the module `base` holds. The same
  // few module attributes are read again and again, so each is looked up once.
  const std::vector<GlobalVariableRef> &
  module_globals(const ModuleType &module, const py::Expr &base, std::string_view name) {
    auto key = std::make_pair(module.display(), std::string(name));
    if (auto it = module_globals_.find(key); it != module_globals_.end()) return it->second;
    std::vector<GlobalVariableRef> out;
    const ide::Found<ide::DefinitionList> found = attribute_definitions(module, base, name);
    if (const auto *defs = std::get_if<ide::DefinitionList>(&found)) {
      for (const ide::FindDefinitionItemWithDocstring &item : *defs) {
        const uint32_t start = item.definition_range.start;
        if (item.module.name() == ctx_.module_name() &&
            item.module.path() == ctx_.module().path()) {
          if (!globals_) continue;
          if (auto g = globals_->by_start.find(start); g != globals_->by_start.end()) {
            out.push_back(GlobalVariableRef{ctx_.module_id(), ctx_.module_name(), g->second});
          }
          continue;
        }
        std::shared_ptr<const ModuleGlobalNames::Names> names = ctx_.global_names_of(item.module);
        if (auto g = names->find(start);
            g != names->end() && !excluded_export(item.module.name(), g->second)) {
          out.push_back(
              GlobalVariableRef{ctx_.module_id_of(item.module), item.module.name(), g->second});
        }
      }
    }
    return module_globals_.emplace(std::move(key), std::move(out)).first->second;
  }

  // The go-to definitions of `name` on the module `base` holds (of type `module`): from the
  // run's table when another module looked them up already.
  ide::Found<ide::DefinitionList>
  attribute_definitions(const ModuleType &module, const py::Expr &base, std::string_view name) {
    std::optional<RunLookups::AttributeKey> key;
    if (shared_config_) key.emplace(RunLookups::AttributeKey{reader(), module, name});
    if (key) {
      if (std::optional<ide::DefinitionList> known = run_lookups_->find(*key)) {
        return std::move(*known);
      }
    }
    ide::Found<ide::DefinitionList> found = ide::find_definition_for_attribute(
        ctx_.transaction(), ctx_.handle(), base.range(), name, kFindPreference);
    if (const auto *list = std::get_if<ide::DefinitionList>(&found); list && key) {
      run_lookups_->insert(*key, *list);
    }
    return found;
  }

  // A name read: the function it holds, when it is not called right here, and the captured
  // variables it reads.
  void identifier(const py::Expr &expr, const py::Expr *parent, const py::Stmt *) {
    const auto &name = expr.as<py::ExprName>();
    if (name.ctx != py::ExprContext::Load) return;
    if (debug_) trace_name_definition(name);
    const bool is_callee = parent && parent->is<py::ExprCall>() &&
                           parent->as<py::ExprCall>().func.range() == expr.range();
    // Most names read nothing the graph records: the entry is built only for one that does.
    std::vector<GlobalVariableRef> globals;
    std::vector<CapturedVariableRef> captured;
    // A definition that is a module global decides first; only a name that reads none is
    // looked up among the captured variables.
    bool deferred = false;
    if (std::optional<GlobalVariableRef> g = global_target(name)) {
      globals.push_back(std::move(*g));
    } else if (captures_) {
      captured_target(name.id, captured, globals);
    } else if (defer_captures_) {
      deferred = true;
    }
    CallCallees call;
    if (!is_callee) {
      // What calling the name would run: a function, a class's constructor, an object's
      // `__call__`. Without any target that is as good as nothing.
      if (std::optional<Type> t = type_at(expr); t && may_be_called(*t)) {
        CallCallees resolved = resolve_type(&expr, *t, {}, name.id.view());
        if (has_targets(resolved)) {
          set_return_type(resolved, callable_return_properties(t));
          call = std::move(resolved);
        }
      }
    }
    if (!has_targets(call) && captured.empty() && globals.empty()) {
      if (deferred) defer_read(name, kNoEntry);
      return;
    }
    ExpressionCallees out;
    out.kind = ExpressionCallees::Kind::Identifier;
    out.call = std::move(call);
    out.global_targets = std::move(globals);
    out.captured_variables = std::move(captured);
    add(identifier_key(expr.range(), name.id.view()), std::move(out));
    if (deferred && current_graph_) {
      defer_read(name, static_cast<uint32_t>(current_graph_->entries().size() - 1));
    }
  }

  void defer_read(const py::ExprName &name, uint32_t entry) {
    if (!current_graph_) return;
    if (read_functions_.empty() || !read_functions_.back().current) {
      read_functions_.push_back(ReadFunction{*current_, current_graph_});
    }
    deferred_reads_.push_back(
        DeferredRead{static_cast<uint32_t>(read_functions_.size() - 1), entry, &name});
  }

  // What the captured-variable table says of a name the current function reads: a variable of
  // an enclosing function, or a module global (when the module has a global of that name).
  void captured_target(py::Name name, std::vector<CapturedVariableRef> &captured,
                       std::vector<GlobalVariableRef> &globals) const {
    if (current_captured_) {
      for (const CapturedVariableRef &c : *current_captured_) {
        if (c.name == name.view()) captured.push_back(c);
      }
    }
    if (!captured.empty() || !globals_ || !globals_->names.contains(name)) return;
    if (current_captured_globals_ && current_captured_globals_->contains(name.view())) {
      globals.push_back(GlobalVariableRef{ctx_.module_id(), ctx_.module_name(), name.view()});
    }
  }

  // The graph and the captured-variable entries of the function the walk is now in, looked up
  // once per change rather than at every name it reads.
  // The graph of `function`. The walk mostly goes back to the function it came from (out of a
  // `def`'s header, out of a nested `def`), whose graph is kept at hand.
  CallGraph &graph_of(const FunctionId &function) {
    if (previous_graph_ && previous_graph_->first == function) {
      std::swap(previous_graph_, last_graph_);
      return last_graph_->second;
    }
    previous_graph_ = last_graph_;
    last_graph_ = &*graphs_.try_emplace(function).first;
    return last_graph_->second;
  }

  void current_changed() {
    if (!read_functions_.empty()) read_functions_.back().current = false;
    current_graph_ = current_ ? &graph_of(current_->function_id) : nullptr;
    current_captured_ = nullptr;
    current_captured_globals_ = nullptr;
    if (!current_ || !captures_) return;
    if (auto it = captures_->locals.find(*current_); it != captures_->locals.end()) {
      current_captured_ = &it->second;
    }
    if (auto it = captures_->globals.find(*current_); it != captures_->globals.end()) {
      current_captured_globals_ = &it->second;
    }
  }

  // The module variable a name reads, when the one assignment that reaches it binds one: of
  // this module, or of the module a `from ... import` takes it from.
  std::optional<GlobalVariableRef> global_target(const py::ExprName &name) {
    const std::string_view text = name.id.view();
    const bool local = globals_ && globals_->names.contains(name.id);
    if (!local && !imported_names().contains(name.id)) return std::nullopt;
    std::optional<ide::IntermediateDefinition> def =
        ide::key_to_intermediate_definition(ctx_.bindings(), binding::Key::bound_name(name.range));
    if (!def) return std::nullopt;
    if (def->kind == ide::IntermediateDefinition::Kind::NamedImport) {
      return imported_global(name, *def);
    }
    if (!local || def->kind != ide::IntermediateDefinition::Kind::Local) return std::nullopt;
    auto it = globals_->by_start.find(def->range.start);
    if (it == globals_->by_start.end() || it->second != text) return std::nullopt;
    return GlobalVariableRef{ctx_.module_id(), ctx_.module_name(), text};
  }

  // The names `from ... import` statements of the module bind, to pass over every other name.
  const SmallSet<py::Name> &imported_names() {
    if (imported_names_) return *imported_names_;
    imported_names_.emplace();
    std::vector<const py::Stmt *> stack;
    for (const py::Stmt &s : ctx_.bindings().ast().body) stack.push_back(&s);
    while (!stack.empty()) {
      const py::Stmt &s = *stack.back();
      stack.pop_back();
      if (const auto *from = s.dyn<py::StmtImportFrom>()) {
        for (const py::Alias &a : from->names) {
          imported_names_->insert(a.asname ? a.asname->id : a.name.id);
        }
      }
      py::recurse_child_stmts(s, [&](const py::Stmt &c) { stack.push_back(&c); });
    }
    return *imported_names_;
  }

  // A name imported from another module that is a global variable there. The import is
  // followed once per import statement; what the name holds is asked at each read, as the
  // exclusion of type variables and bound methods reads it.
  std::optional<GlobalVariableRef> imported_global(const py::ExprName &name,
                                                   const ide::IntermediateDefinition &import) {
    auto [it, fresh] = imported_globals_.try_emplace(import.range.start);
    if (fresh) it->second = follow_import(name, import);
    if (!it->second) return std::nullopt;
    if (std::optional<Type> t = ctx_.type_trace(name.range); t && is_excluded_global(*t)) {
      return std::nullopt;
    }
    return it->second;
  }

  std::optional<GlobalVariableRef> follow_import(const py::ExprName &name,
                                                 const ide::IntermediateDefinition &import) {
    const std::optional<ide::FindDefinitionItemWithDocstring> item =
        imported_definition(name, import);
    if (!item || item->module.name() == ctx_.module_name()) return std::nullopt;
    std::shared_ptr<const ModuleGlobalNames::Names> globals = ctx_.global_names_of(item->module);
    auto g = globals->find(item->definition_range.start);
    if (g == globals->end() || excluded_export(item->module.name(), g->second)) {
      return std::nullopt;
    }
    return GlobalVariableRef{ctx_.module_id_of(item->module), item->module.name(), g->second};
  }

  // The go-to definition of a name `import` binds: from the run's table when another module
  // followed the same import already.
  std::optional<ide::FindDefinitionItemWithDocstring>
  imported_definition(const py::ExprName &name, const ide::IntermediateDefinition &import) {
    std::optional<RunLookups::ImportKey> key;
    if (shared_config_) {
      key.emplace(RunLookups::ImportKey{reader(), import.module, import.name, import.has_as});
      if (auto known = run_lookups_->find(*key)) return known;
    }
    auto found = ide::find_definition_for_name_use(ctx_.transaction(), ctx_.handle(),
                                                   name.id.view(), name.range, kFindPreference);
    auto *item = std::get_if<ide::FindDefinitionItemWithDocstring>(&found);
    if (!item) return std::nullopt;
    if (key) run_lookups_->insert(*key, *item);
    return std::move(*item);
  }

  // Whether another module's global `name` holds what its own global variables leave out (a
  // type variable, a bound method). Its assignments name it in that module's syntax tree
  // whatever it holds, and a read (in an annotation, say) may have no type of its own to tell.
  bool excluded_export(ModuleName module, std::string_view name) {
    auto [it, fresh] =
        excluded_exports_.try_emplace(std::pair(std::string(module.as_str()), std::string(name)));
    if (fresh) {
      AdHocQueries queries(ctx_.transaction(), ctx_.handle());
      std::optional<std::optional<Type>> exported =
          queries.exported_type("corvik_global_variable", module, name);
      it->second = exported && *exported && is_excluded_global(**exported);
    }
    return it->second;
  }

  RunLookups::Reader reader() const { return {*shared_config_, ctx_.handle().sys_info()}; }
  // Shares the lookups in other modules with the run's other modules, when the module's
  // configuration resolves an import the same way wherever it is written.
  void share_lookups(RunLookups *run) {
    if (!run) return;
    std::optional<ArcConfigFile> config = ctx_.transaction().get_config(ctx_.handle());
    if (!config || !RunLookups::shared_under(**config)) return;
    run_lookups_ = run;
    shared_config_ = std::move(config);
  }

  void set_current(std::optional<FunctionRef> f) {
    current_ = std::move(f);
    current_changed();
  }

private:
  const ModuleContext &ctx_;
  const ModuleDefs *defs_;
  const CaptureTable *captures_;
  const ModuleGlobalRanges *globals_;
  std::optional<FunctionRef> current_;
  ModuleCallGraphs graphs_;
  // The graph of `current_`, where most entries go (map nodes stay where they are).
  CallGraph *current_graph_ = nullptr;
  // The graph `graph_of` gave last, and the one before it.
  ModuleCallGraphs::value_type *last_graph_ = nullptr;
  ModuleCallGraphs::value_type *previous_graph_ = nullptr;
  // Scratch for the arguments of one call, in source order.
  std::vector<const py::Expr *> argument_list_;
  const std::vector<CapturedVariableRef> *current_captured_ = nullptr;
  const std::set<std::string, std::less<>> *current_captured_globals_ = nullptr;
  // Put off until `finish_captures`: the name reads whose captured variables are not known
  // yet, each with the function it is in and the entry it made in that function's graph.
  bool defer_captures_ = false;
  static constexpr uint32_t kNoEntry = UINT32_MAX;
  struct ReadFunction {
    FunctionRef ref;
    CallGraph *graph;
    // Whether the walk is still in this stretch of the function.
    bool current = true;
    bool looked_up = false;
    const std::vector<CapturedVariableRef> *captured = nullptr;
    const std::set<std::string, std::less<>> *captured_globals = nullptr;
  };
  struct DeferredRead {
    uint32_t function;
    uint32_t entry;
    const py::ExprName *name;
  };
  std::vector<ReadFunction> read_functions_;
  std::vector<DeferredRead> deferred_reads_;
  // The graphs and starts of the decorator names whose entries were taken out again.
  std::vector<std::pair<const CallGraph *, uint32_t>> removed_identifiers_;
  // The keys of the `except*` splits, the only ones two entries of a graph may share.
  std::set<std::string, std::less<>> group_splits_;
  // By the class's definition (kept alive by `cls`, or by the run's lookups) and where the
  // member's name is: the interned name's record, or the code's literal, which hold it for the
  // whole run. A name met at two places makes two entries, which the run's members answer
  // alike; its text is not hashed at each of the lookups.
  using Member = RecentTypes::Member;
  using MemberKey = RecentTypes::MemberKey;
  // The walk's own lookups, or the lent table's that outlive it (`members_`, `constructors_`).
  RecentTypes::CallGraphMembers own_members_;
  RecentTypes::CallGraphConstructors own_constructors_;
  RecentTypes::CallGraphMembers *members_;
  RecentTypes::CallGraphConstructors *constructors_;
  std::map<std::pair<const void *, TypeKind>, ScalarTypeProperties> own_member_returns_;
  std::map<std::pair<const void *, TypeKind>, ScalarTypeProperties> *member_returns_;
  std::optional<SmallSet<py::Name>> imported_names_;
  // By module (interned, so the view stays valid) and name: what the module exports there.
  std::map<std::pair<std::string_view, std::string>, std::optional<Type>> overload_chains_;
  // By the module's display and the attribute's name.
  std::map<std::pair<std::string, std::string>, std::vector<GlobalVariableRef>> module_globals_;
  // The run's lookups in other modules, when this module shares them.
  RunLookups *run_lookups_ = nullptr;
  // The module's configuration, when `run_lookups_` is set.
  std::optional<ArcConfigFile> shared_config_;
  // By the start of the import that binds the name.
  std::map<uint32_t, std::optional<GlobalVariableRef>> imported_globals_;
  // By module and name.
  std::map<std::pair<std::string, std::string>, bool> excluded_exports_;
  bool debug_ = false;
  // The base of the `getattr` form whose method value is being resolved, if any.
  const py::Expr *getattr_base_ = nullptr;
  // With the trace on: the name or attribute read being resolved, until its record is traced.
  const py::Expr *resolving_ = nullptr;
  std::vector<bool> debug_stack_{false};
  // Per `def` being walked: the GraphQL field decorator its root decorator announces.
  struct GraphQLRoot {
    const py::StmtFunctionDef *def;
    std::optional<size_t> index;
    // Whether `index` has been looked up.
    bool known;
  };
  std::vector<GraphQLRoot> graphql_decorators_;
  TypeHeap heap_;
};

} // namespace

namespace {

// The first eight bytes of `key` as a big-endian number, zero-padded: when two of these differ
// they order as the keys do, so the sort compares whole keys only when their starts are equal.
uint64_t key_prefix(std::string_view key) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < sizeof prefix; ++i) {
    prefix <<= 8;
    if (i < key.size()) prefix |= static_cast<unsigned char>(key[i]);
  }
  return prefix;
}

} // namespace

void put_in_key_order(CallGraph &graph, std::vector<KeyOrder> &order,
                      const std::set<std::string, std::less<>> &splits) {
  CallGraph::Entries &entries = graph.entries();
  // The walk goes in source order, so a graph's keys mostly come in order already: then there
  // is nothing to sort or join.
  const auto out_of_order = [](const auto &a, const auto &b) { return !(a.first < b.first); };
  if (std::adjacent_find(entries.begin(), entries.end(), out_of_order) == entries.end()) return;
  order.resize(entries.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = {key_prefix(entries[i].first), i};
  // Equal keys keep their walk order, for the join below.
  std::sort(order.begin(), order.end(), [&](const KeyOrder &a, const KeyOrder &b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = entries[a.index].first.compare(entries[b.index].first);
    return c != 0 ? c < 0 : a.index < b.index;
  });
  std::vector<uint32_t> sorted;
  sorted.reserve(entries.size());
  for (const KeyOrder &o : order) {
    CallGraph::Entry &entry = entries[o.index];
    if (!sorted.empty() && entries[sorted.back()].first == entry.first) {
      // Any other key met twice is a fault of the walk, which would lose one of the entries.
      if (!splits.contains(std::string_view(entry.first)))
        TORVANE_FATAL("Adding callees to the same location");
      ExpressionCallees &kept = entries[sorted.back()].second;
      if (kept.kind == ExpressionCallees::Kind::Call &&
          entry.second.kind == ExpressionCallees::Kind::Call) {
        kept.call.join_in_place(std::move(entry.second.call));
      }
      continue;
    }
    sorted.push_back(o.index);
  }
  graph.set_order(std::move(sorted));
}

bool RunLookups::shared_under(const ConfigFile &config) {
  return LoaderFindCache::origin_independent(config);
}

namespace {

void hash_reader(VantorHasher &h, const RunLookups::Reader &reader) {
  h.write_u64(reinterpret_cast<uintptr_t>(reader.config.as_ptr()));
  reader.sys_info.hash_into(h);
}

} // namespace

uint64_t RunLookups::hash(const AttributeKey &key) {
  VantorHasher h;
  hash_reader(h, key.reader);
  for (const Name &part : key.type.parts()) h.write_str(part.view());
  h.write_str(key.name);
  return h.finish64();
}

uint64_t RunLookups::hash(const ImportKey &key) {
  VantorHasher h;
  hash_reader(h, key.reader);
  key.module.hash_into(h);
  h.write_str(key.name);
  h.write_u8(key.has_as);
  return h.finish64();
}

bool RunLookups::AttributeEntry::is(const AttributeKey &key) const {
  return reader.is(key.reader) && type == key.type && name == key.name;
}

bool RunLookups::ImportEntry::is(const ImportKey &key) const {
  return reader.is(key.reader) && module == key.module && name == key.name && has_as == key.has_as;
}

namespace {

// The entry of `table` that answers `key`, or null; under the table's lock.
template <class Table, class Key>
const typename Table::mapped_type *entry_for(const Table &table, uint64_t hash, const Key &key) {
  auto [first, last] = table.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (it->second.is(key)) return &it->second;
  }
  return nullptr;
}

} // namespace

std::optional<ide::DefinitionList> RunLookups::find(const AttributeKey &key) const {
  const uint64_t h = hash(key);
  auto guard = attributes_.lock();
  const AttributeEntry *entry = entry_for(*guard, h, key);
  return entry ? std::optional(entry->found) : std::nullopt;
}

void RunLookups::insert(const AttributeKey &key, const ide::DefinitionList &found) {
  const uint64_t h = hash(key);
  auto guard = attributes_.lock();
  if (entry_for(*guard, h, key)) return;
  guard->emplace(
      h, AttributeEntry{
             {key.reader.config, key.reader.sys_info}, key.type, std::string(key.name), found});
}

std::optional<ide::FindDefinitionItemWithDocstring> RunLookups::find(const ImportKey &key) const {
  const uint64_t h = hash(key);
  auto guard = imports_.lock();
  const ImportEntry *entry = entry_for(*guard, h, key);
  return entry ? std::optional(entry->found) : std::nullopt;
}

void RunLookups::insert(const ImportKey &key, const ide::FindDefinitionItemWithDocstring &found) {
  const uint64_t h = hash(key);
  auto guard = imports_.lock();
  if (entry_for(*guard, h, key)) return;
  guard->emplace(h, ImportEntry{{key.reader.config, key.reader.sys_info},
                                key.module,
                                std::string(key.name),
                                key.has_as,
                                found});
}

ModuleCallGraphs build_call_graphs(const ModuleContext &ctx, const ModuleDefs &defs,
                                   const CaptureTable &captures) {
  const ModuleGlobalRanges globals = module_global_ranges(defs);
  CallGraphVisitor visitor(ctx, &defs, &captures, &globals);
  visitor.enter_debug_scope(ctx.bindings().ast().body);
  walk_module(ctx.bindings().ast(), defs, visitor);
  return std::move(visitor).finish();
}

ModuleCallGraphs build_call_graphs(const ModuleContext &ctx, const ModuleDefs &defs,
                                   const CaptureTable &captures, AstScopedVisitor &alongside,
                                   RunLookups *lookups) {
  const ModuleGlobalRanges globals = module_global_ranges(defs);
  CallGraphVisitor visitor(ctx, &defs, &captures, &globals);
  visitor.share_lookups(lookups);
  visitor.enter_debug_scope(ctx.bindings().ast().body);
  PairedVisitor both(visitor, alongside);
  walk_module(ctx.bindings().ast(), defs, both);
  return std::move(visitor).finish();
}

bool call_graph_may_trace(const ModuleContext &ctx) {
  if (env_switch("CORVIK_DUMP") || env_switch("CORVIK_DUMP_CALL_GRAPH")) return true;
  // Both markers start with this.
  return ctx.module().contents().find("corvik_dump") != std::string::npos;
}

ModuleCallGraphs build_call_graphs_and_captures(const ModuleContext &ctx, const ModuleDefs &defs,
                                                AstScopedVisitor &alongside, CaptureTable &captures,
                                                RunLookups *lookups) {
  const ModuleGlobalRanges globals = module_global_ranges(defs);
  CallGraphVisitor visitor(ctx, &defs, nullptr, &globals);
  visitor.share_lookups(lookups);
  visitor.defer_captures();
  visitor.enter_debug_scope(ctx.bindings().ast().body);
  std::unique_ptr<CapturedVariablesPass> captures_pass = captured_variables_pass(ctx);
  PairedVisitor all(visitor, alongside, captures_pass.get());
  walk_module(ctx.bindings().ast(), defs, all);
  captures = std::move(*captures_pass).finish();
  visitor.finish_captures(captures);
  return std::move(visitor).finish();
}

DecoratorCallees resolve_decorator_callees(const ModuleContext &ctx, const ModuleDefs &defs,
                                           const py::NodeList<py::Decorator> &decorators) {
  DecoratorCallees out;
  for (const py::Decorator &d : decorators) {
    const py::Expr &e = d.expression;
    CallGraphVisitor visitor(ctx, &defs, nullptr);
    visitor.set_current(FunctionRef{ctx.module_id(), ctx.module_name(),
                                    FunctionId::module_top_level(), "$toplevel"});
    CallCallees callees;
    CorvikLocation key;
    if (const auto *call = e.dyn<py::ExprCall>()) {
      std::optional<Type> t = ctx.type_trace(call->func.range());
      std::optional<Type> ret = ctx.type_trace(e.range());
      callees = visitor.resolve_callee(
          &call->func, t, ret ? ctx.scalar_properties(*ret) : ScalarTypeProperties{}, std::nullopt);
      key = ctx.location(call->func.range());
    } else {
      std::optional<Type> t = ctx.type_trace(e.range());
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
