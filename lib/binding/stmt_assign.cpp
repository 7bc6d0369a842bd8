// Assignments (plain, augmented, annotated) and the declarations written as assignments:
// type variables, parameter specifications, sentinels and `TypeAliasType` aliases.

#include "lib/binding/builder.h"

#include "python_model/special_imports.h"

#include "python_model/ast.h"
#include "python_model/identifier.h"
#include "python_parser/ast_ops.h"
#include "python_parser/visitor.h"
#include "util/check.h"
#include "util/stack_growth.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::binding {

// ---- Assignments

// The typing stubs spell some builtins and collections classes as `List = _Alias()`; there
// the name is an import of the real class.
std::optional<std::pair<ModuleName, std::string_view>>
BindingsBuilder::resolve_typeshed_alias(const py::ExprName &name, const py::Expr &value) const {
  // Limited to the two typing modules, because an `_Alias()` in any other module is an ordinary
  // call.
  std::string_view m = module_name_.as_str();
  if (m != "typing" && m != "typing_extensions") return std::nullopt;
  const auto *call = value.dyn<py::ExprCall>();
  if (call == nullptr || !call->arguments.args.empty() || !call->arguments.keywords.empty()) {
    return std::nullopt;
  }
  const auto *callee = call->func.dyn<py::ExprName>();
  if (callee == nullptr || callee->id != "_Alias") return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kBuiltins[] = {
      {"Set", "set"}, {"List", "list"}, {"Dict", "dict"}, {"FrozenSet", "frozenset"}};
  static constexpr std::pair<std::string_view, std::string_view> kCollections[] = {
      {"Deque", "deque"},
      {"Counter", "Counter"},
      {"ChainMap", "ChainMap"},
      {"DefaultDict", "defaultdict"},
      {"OrderedDict", "OrderedDict"}};
  std::string_view n = name.id.view();
  // `List = _Alias()` gives `builtins` and `list`. The returned view refers to a string literal in
  // a static table, so it stays valid after the call.
  for (const auto &[from, to] : kBuiltins) {
    if (n == from) return std::make_pair(ModuleName::from_str("builtins"), to);
  }
  for (const auto &[from, to] : kCollections) {
    if (n == from) return std::make_pair(ModuleName::from_str("collections"), to);
  }
  // A name in neither table is left to the ordinary assignment path.
  return std::nullopt;
}

// Binds the name as an import, so `List` in the stub refers to the real class instead of to the
// result of a call. An empty name binds nothing.
void BindingsBuilder::bind_static_assignment(const py::ExprName &name, ModuleName module,
                                             std::string_view alias) {
  if (name.id.empty()) return;
  Idx<Key> d = keys_.key_idx(Key::definition(name.range));
  definer_.bind_name(intern(name.id), d, FlowStyle::other());
  keys_.insert_idx(d, Binding::boxed(BindingKind::Import,
                                     keys_.arena().make<ImportBindingData>(
                                         ImportBindingData{module, intern(alias), {}, {}, {}})));
}

void BindingsBuilder::assign_stmt(py::StmtAssign &s, const NestingContext &parent) {
  // The special forms need exactly one plain name as the target, because the declared object takes
  // its name from it. `A = B = TypeVar("T")` therefore goes through the general path at the end.
  if (s.targets.size() == 1) {
    if (auto *n = s.targets[0].dyn<py::ExprName>()) {
      if (auto alias = resolve_typeshed_alias(*n, s.value)) {
        bind_static_assignment(*n, alias->first, alias->second);
        return;
      }
      if (auto *call = s.value.dyn<py::ExprCall>()) {
        auto special = as_special_export(call->func);
        if (special) {
          // A declaration call bound below is never walked as an expression, so the syntax
          // checks of the call itself (a repeated keyword) are run where it is taken.
          switch (*special) {
          case SpecialExport::TypeVar:
          case SpecialExport::IntVar:
          case SpecialExport::TypeAliasType:
          case SpecialExport::ParamSpec:
          case SpecialExport::TypeVarTuple:
          case SpecialExport::Sentinel:
          case SpecialExport::BuiltinsSentinel:
            semantic_.check_expr(s.value);
            bind_declaration_call(ident(py::Identifier(n->id, n->range)), *call, *special, parent);
            return;
          case SpecialExport::Enum:
          case SpecialExport::StrEnum:
          case SpecialExport::IntEnum:
          case SpecialExport::TypedDict: {
            auto &args = call->arguments.args;
            // Without a first argument there is nothing to build a class from, so the call is
            // bound like any other value.
            if (args.empty()) break;
            semantic_.check_expr(s.value);
            IdentRef name = ident(py::Identifier(n->id, n->range));
            // The span views the argument list of the call without copying it and leaves out the
            // first argument, which is passed separately: for `Enum("E", "A B")` it holds just `"A
            // B"`.
            std::span<py::Expr> rest(args.begin() + 1, args.end());
            if (*special == SpecialExport::TypedDict) {
              synthesize_typed_dict_def(name, parent, call->func, args[0], rest,
                                        call->arguments.keywords);
            } else {
              synthesize_enum_def(name, parent, call->func, args[0], rest,
                                  call->arguments.keywords);
            }
            return;
          }
          case SpecialExport::CollectionsNamedTuple:
          case SpecialExport::TypingNamedTuple: {
            auto &args = call->arguments.args;
            if (args.empty()) break;
            semantic_.check_expr(s.value);
            IdentRef name = ident(py::Identifier(n->id, n->range));
            check_functional_definition_name(name, args[0], ErrorKind::NameMismatch);
            Usage u = Usage::narrowing();
            ensure_expr(args[0], u);
            // The defaults are taken once and moved into whichever of the two calls below runs, so
            // both kinds of named tuple receive them in the same way.
            std::optional<std::vector<ExprRef>> defaults = named_tuple_defaults_.take();
            std::span<py::Expr> rest(args.begin() + 1, args.end());
            if (*special == SpecialExport::CollectionsNamedTuple) {
              synthesize_collections_named_tuple_def(name, parent, call->func, rest,
                                                     call->arguments.keywords, true,
                                                     std::move(defaults));
            } else {
              synthesize_typing_named_tuple_def(name, parent, call->func, rest,
                                                call->arguments.keywords, true,
                                                std::move(defaults));
            }
            return;
          }
          case SpecialExport::NewType: {
            auto &args = call->arguments.args;
            // Any other number of positional arguments is not a usable `NewType` declaration and
            // is bound as an ordinary call.
            if (args.size() != 2) break;
            semantic_.check_expr(s.value);
            synthesize_typing_new_type(ident(py::Identifier(n->id, n->range)), parent, call->func,
                                       args[0], args[1], call->arguments.keywords);
            return;
          }
          default:
            break;
          }
        }
      }
      if (const auto *call = s.value.dyn<py::ExprCall>();
          call && in_unconditional_class_body() && receivers_.is_rewrap(*n, *call)) {
        receivers_.infer(intern(n->id));
      }
      record_new_instance_name(intern(n->id), s.value);
      bind_single_name_assign(ident(py::Identifier(n->id, n->range)), s.value, std::nullopt, true);
      return;
    }
  }
  // Handles several targets, unpacking, attributes and subscripts.
  bind_targets_with_value(s.targets, s.value);
}

void BindingsBuilder::aug_assign_stmt(py::StmtAugAssign &s) {
  const py::StmtAugAssign *stmt_ptr = &s;
  // The maker ignores the value it is handed, because the result of `t += v` depends on the old
  // target as well; the binding refers to the whole statement instead. It captures the pointer by
  // value and stays usable for as long as the syntax tree lives.
  ValueMaker make = [stmt_ptr](ExprRef, OptIdx<KeyAnnotation>) {
    return ExprOrBinding::binding(Binding::aug_assign({}, stmt_ptr));
  };
  if (auto *a = s.target.dyn<py::ExprAttribute>()) {
    (void)bind_attr_assign(*a, s.value, make);
    return;
  }
  if (auto *sub = s.target.dyn<py::ExprSubscript>()) {
    bind_subscript_assign(*sub, s.value, make);
    return;
  }
  if (auto *n = s.target.dyn<py::ExprName>()) {
    // There is no name to read or bind, but the value is still walked so that the names in it are
    // resolved.
    if (n->id.empty()) {
      Usage u = Usage::static_type(false);
      ensure_expr(s.value, u);
      return;
    }
    // `x += 1` both reads and defines `x`. The name is read first, then the value, and only then
    // is `x` bound. Binding it earlier would make the read find this very definition instead of
    // the previous one.
    Idx<Key> d = keys_.key_idx(Key::definition(n->range));
    Usage u = Usage::current(d);
    ensure_expr_name(*n, u);
    ensure_expr(s.value, u);
    OptIdx<KeyAnnotation> a = definer_.bind_current(ident(py::Identifier(n->id, n->range)),
                                                    u.current_idx(), FlowStyle::other());
    // Stored under the same index that `bind_current` was given, so the name and its binding meet
    // at one key.
    keys_.insert_idx(u.current_idx(), Binding::aug_assign(a, &s));
    return;
  }
  // Other targets, such as tuples, are not valid for an augmented assignment. They are walked as
  // expressions and define nothing.
  Usage u = Usage::static_type(false);
  ensure_expr(s.target, u);
  ensure_expr(s.value, u);
}

void BindingsBuilder::ann_assign_stmt(py::StmtAnnAssign &s, const NestingContext &parent) {
  if (auto *a = s.target.dyn<py::ExprAttribute>()) {
    // The flag is saved and put back around the annotation, so that it holds for this annotation
    // alone and the caller's setting survives.
    const bool outer_local = in_local_annotation_;
    in_local_annotation_ = current().kind.is_function_like();
    ensure_type(s.annotation);
    in_local_annotation_ = outer_local;
    BindingAnnotation ann;
    ann.kind = BindingAnnotation::Kind::AnnotateExpr;
    ann.target = AnnotationTarget{intern(a->attr.id), AnnotationTarget::Kind::AttrAssign, false};
    ann.expr = &s.annotation;
    // The key comes from the range of the annotation, not from the attribute name, so two
    // annotations of the same attribute get separate entries.
    Idx<KeyAnnotation> ai = keys_.table().family<KeyAnnotation>().index.insert(
        KeyAnnotation::attr_annotation(s.annotation.range()));
    if (keys_.table().family<KeyAnnotation>().slots.get(ai.position()) == nullptr)
      keys_.insert_idx(ai, std::move(ann));
    // With `self.x: int` and no value there is no expression to store, so the attribute gets an
    // implicit `Any` and its type rests on the annotation.
    ExprOrBinding stored = ExprOrBinding::binding(Binding::any(AnyStyle::Implicit));
    if (s.value) {
      stored = bind_attr_assign(
          *a, s.value, [](ExprRef v, OptIdx<KeyAnnotation>) { return ExprOrBinding::expr(v); });
    } else {
      // Nothing is assigned, but the object in front of the dot is still read, so its names have
      // to be resolved.
      Usage u = Usage::static_type(false);
      ensure_expr(a->value, u);
    }
    bool recorded = record_self_attr_assign_named(a->value, ident(a->attr), false, stored, ai,
                                                  s.value.is_none() ? false : true);
    // Recording is refused when the target does not belong to `self`, as in `other.x: int = 1`.
    // The annotation and the value have been bound by then, so their own errors are still found.
    if (!recorded) {
      errors_.add(s.range, ErrorKind::BadAssignment,
                  fmt::format("Cannot annotate non-self attribute `{}.{}`",
                              out_.module().code_at(a->value.range()), a->attr.view()));
    } else if (self_attribute_assignments_) {
      self_attribute_assignments_->emplace_back(ident(a->attr), s.target.range());
    }
    return;
  }
  if (auto *n = s.target.dyn<py::ExprName>()) {
    IdentRef name = ident(py::Identifier(n->id, n->range));
    if (n->id.empty()) {
      ensure_type(s.annotation);
      if (s.value) bind_single_name_assign(name, s.value, std::nullopt, true);
      return;
    }
    if (s.value) {
      if (auto *call = s.value.dyn<py::ExprCall>()) {
        auto special = as_special_export(call->func);
        // An annotated type variable is still a declaration. The other declaring calls, such as
        // `TypeAliasType`, are not listed here and with an annotation are bound as ordinary
        // annotated values.
        if (special == SpecialExport::TypeVar || special == SpecialExport::IntVar ||
            special == SpecialExport::ParamSpec || special == SpecialExport::TypeVarTuple) {
          (void)bind_annotation(name, s.annotation, false);
          semantic_.check_expr(s.value);
          bind_declaration_call(name, *call, *special, parent);
          return;
        }
      }
    }
    ExprRef dropped = nullptr;
    bool has_value = static_cast<bool>(s.value);
    // In a stub `x: int = ...` just says that a value exists, so `...` must not be checked against
    // `int`. It is kept in `dropped` to tell this case from a plain `x: int`. Outside stubs `...`
    // is a real value.
    if (is_stub_ && has_value && s.value.is<py::ExprEllipsisLiteral>()) {
      dropped = &s.value;
      has_value = false;
    }
    // The last argument is true just when nothing was written after the annotation: true for `x:
    // int`, false for `x: int = 1`, and false for `x: int = ...` in a stub.
    Idx<KeyAnnotation> a = bind_annotation(name, s.annotation, !has_value && dropped == nullptr);
    OptIdx<KeyAnnotation> previous;
    if (!has_value) {
      // A bare annotation gives no value, so the style says what the name holds. In a class it is
      // a field, with the dropped `...` if there was one. Elsewhere a name already in the flow
      // keeps its style, so `x = 1` followed by `x: int` does not make `x` uninitialized.
      // Otherwise it is uninitialized.
      FlowStyle style;
      if (current().kind.is(ScopeKind::Kind::Class)) {
        style = FlowStyle::class_field(dropped);
      } else if (auto cur = scopes_.current_flow_style(name.name)) {
        style = *cur;
      } else {
        style = FlowStyle::of(FlowStyle::Kind::Uninitialized);
      }
      previous = definer_.bind_definition(
          name, Binding::annotated_type(a, keys_.box<Binding>(Binding::any(AnyStyle::Implicit))),
          style);
    } else {
      previous = bind_single_name_assign(name, s.value, std::make_pair(&s.annotation, a), true);
    }
    // Binding returns the annotation that already applied to the name. If it is a different one,
    // the name was annotated twice, and an expectation is left to compare the two later.
    if (previous && *previous != a) {
      Idx<KeyExpect> k = keys_.table().family<KeyExpect>().index.insert(
          KeyExpect{KeyExpectKind::Redefinition, name.range});
      if (keys_.table().family<KeyExpect>().slots.get(k.position()) == nullptr) {
        keys_.insert_idx(k, BindingExpect(BindingExpectKind::Redefinition,
                                          keys_.box<RedefinitionData>(
                                              RedefinitionData{a, *previous, name.name})));
      }
    }
    return;
  }
  // The error does not stop the binding; the target and the value are still processed below.
  if (s.target.is<py::ExprSubscript>()) {
    errors_.add(s.annotation.range(), ErrorKind::InvalidSyntax,
                "Subscripts should not be annotated");
  }
  if (s.value) {
    // Bound as the plain assignment `t = v`.
    py::NodeList<py::Expr> targets(&s.target, 1);
    bind_targets_with_value(targets, s.value);
    (void)targets.data();
    (void)parent;
  } else {
    // No value was given, so the names in the target are bound to an error `Any`. They count as
    // defined, which avoids follow-up errors on later uses.
    bind_target_impl(
        s.target, nullptr,
        [](ExprRef, OptIdx<KeyAnnotation>) {
          return ExprOrBinding::binding(Binding::any(AnyStyle::Error));
        },
        false);
  }
}

// The declarations made by a call: TypeVar, ParamSpec, TypeVarTuple, TypeAliasType, sentinels.
// ---- Type-variable, alias and sentinel declarations

namespace {

bool is_int_var(BindingsBuilder &b, const py::Expr &e) {
  return b.as_special_export(e) == SpecialExport::IntVar;
}

} // namespace

// Walks a part of a declaration call that is an ordinary expression, not a type. The parts that
// are types go through `ensure_type`, which also reads strings as forward references.
void BindingsBuilder::walk_as_value(py::Expr &e) {
  Usage u = Usage::static_type(false);
  ensure_expr(e, u);
}

void BindingsBuilder::bind_declaration_call(IdentRef name, py::ExprCall &call,
                                            SpecialExport special, const NestingContext &parent) {
  switch (special) {
  case SpecialExport::TypeVar:
    assign_type_var(name, call, QuantifiedKind::TypeVar);
    return;
  case SpecialExport::IntVar:
    assign_type_var(name, call, QuantifiedKind::IntVar);
    return;
  case SpecialExport::ParamSpec:
    assign_param_spec(name, call, BindingKind::ParamSpec);
    return;
  case SpecialExport::TypeVarTuple:
    assign_param_spec(name, call, BindingKind::TypeVarTuple);
    return;
  case SpecialExport::TypeAliasType:
    assign_type_alias_type(name, call);
    return;
  default:
    // Both sentinel kinds arrive here, and so would any other value. A new kind of declaration
    // therefore needs its own case, or it would be bound as a sentinel.
    assign_sentinel(name, call, parent);
    return;
  }
}

// In `TypeVar("T", int, str)` argument 0 is the name and is walked as a value, while arguments 1
// and 2 are constraints and are walked as types. All arguments are walked before the name is
// bound.
void BindingsBuilder::assign_type_var(IdentRef name, py::ExprCall &call, QuantifiedKind kind) {
  walk_as_value(call.func);
  auto &args = call.arguments.args;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && is_int_var(*this, args[i])) {
      errors_.add(args[i].range(), ErrorKind::InvalidTypeVar,
                  "`IntVar` cannot be used as a TypeVar constraint");
      // The rejected argument is still walked, so the names in it count as used.
      walk_as_value(args[i]);
    } else if (i > 0) {
      ensure_type(args[i]);
    } else {
      walk_as_value(args[i]);
    }
  }
  for (py::Keyword &k : call.arguments.keywords) {
    // An unpacked `**kw` has no name and gives an empty string, which matches neither keyword, so
    // its value is walked as an ordinary expression. The same happens to flags such as
    // `covariant=True`.
    std::string_view kw = k.arg ? k.arg->id.view() : std::string_view();
    if (kw == "bound" || kw == "default") {
      if (is_int_var(*this, k.value)) {
        errors_.add(k.value.range(), ErrorKind::InvalidTypeVar,
                    fmt::format("`IntVar` cannot be used as a TypeVar {}", kw));
        walk_as_value(k.value);
      } else {
        ensure_type(k.value);
      }
    } else {
      walk_as_value(k.value);
    }
  }
  // Checked after the walk, so errors inside the arguments are reported even when there is nothing
  // to bind.
  if (name.name.empty()) return;
  Idx<Key> d = keys_.key_idx(Key::definition(name.range));
  OptIdx<KeyAnnotation> a = definer_.bind_name(name.name, d, FlowStyle::other());
  keys_.insert_idx(
      d, Binding::boxed(BindingKind::TypeVar,
                        keys_.box<TypeVarDeclData>(TypeVarDeclData{a, name, &call, kind})));
}

void BindingsBuilder::ensure_type_var_tuple_and_param_spec_args(py::ExprCall &call) {
  walk_as_value(call.func);
  for (py::Expr &a : call.arguments.args) walk_as_value(a);
  for (py::Keyword &k : call.arguments.keywords) {
    // `default` is the one keyword read as a type here. `assign_type_var` differs in also reading
    // `bound` and the extra positional arguments as types.
    if (k.arg && k.arg->id.view() == "default") {
      ensure_type(k.value);
    } else {
      walk_as_value(k.value);
    }
  }
}

void BindingsBuilder::assign_param_spec(IdentRef name, py::ExprCall &call, BindingKind kind) {
  ensure_type_var_tuple_and_param_spec_args(call);
  if (name.name.empty()) return;
  Idx<Key> d = keys_.key_idx(Key::definition(name.range));
  OptIdx<KeyAnnotation> a = definer_.bind_name(name.name, d, FlowStyle::other());
  // The binding kind is what tells a parameter specification from a type variable tuple; the
  // quantified kind is the same for both and must not be used for that.
  keys_.insert_idx(d, Binding::boxed(kind, keys_.box<TypeVarDeclData>(TypeVarDeclData{
                                               a, name, &call, QuantifiedKind::TypeVar})));
}

// None of the arguments is a type, so they are all walked as values. The nesting context is kept
// with the data, which the other declarations in this group do not need.
void BindingsBuilder::assign_sentinel(IdentRef name, py::ExprCall &call,
                                      const NestingContext &parent) {
  walk_as_value(call.func);
  for (py::Expr &a : call.arguments.args) walk_as_value(a);
  for (py::Keyword &k : call.arguments.keywords) walk_as_value(k.value);
  if (name.name.empty()) return;
  Idx<Key> d = keys_.key_idx(Key::definition(name.range));
  OptIdx<KeyAnnotation> a = definer_.bind_name(name.name, d, FlowStyle::other());
  keys_.insert_idx(d,
                   Binding::boxed(BindingKind::Sentinel,
                                  keys_.box<SentinelData>(SentinelData{a, name, parent, &call})));
}

void BindingsBuilder::assign_type_alias_type(IdentRef name, py::ExprCall &call) {
  // Gathers the type variables met while the alias value is walked. It has to live until its keys
  // are read at the end, after the checks of the arguments.
  LegacyTParamCollector collector;
  auto walk_alias_value = [&](py::Expr &value) {
    Usage u = Usage::type_alias_value();
    ensure_type_impl(value, &collector, false, false, u, false);
  };
  walk_as_value(call.func);
  auto &args = call.arguments.args;
  for (size_t i = 0; i < args.size(); ++i) {
    // The value is the second positional argument or the keyword `value`. It is walked as a type
    // under the alias usage, while the name and any surplus arguments are plain values.
    if (i == 1) {
      walk_alias_value(args[i]);
    } else {
      walk_as_value(args[i]);
    }
  }
  for (py::Keyword &k : call.arguments.keywords) {
    std::string_view kw = k.arg ? k.arg->id.view() : std::string_view();
    // Each element of the tuple is a type parameter. Anything but a tuple literal is walked as a
    // value here and reported in the second pass below.
    if (kw == "type_params" && k.value.is<py::ExprTuple>()) {
      for (py::Expr &e : k.value.as<py::ExprTuple>().elts) ensure_type(e);
    } else if (kw == "value") {
      walk_alias_value(k.value);
    } else {
      walk_as_value(k.value);
    }
  }
  Idx<Key> d = keys_.key_idx(Key::definition(name.range));
  OptIdx<KeyAnnotation> a = definer_.bind_name(name.name, d, FlowStyle::other());

  // The arguments of the call.
  bool name_seen = false;
  ExprRef value = nullptr;
  std::vector<ExprRef> type_params;
  // For `B = TypeAliasType("A", int)` the literal `A` differs from the variable `B`, and the error
  // is placed on the whole call. An argument that is not a literal cannot be compared, so it gets
  // an error of its own.
  auto check_name = [&](const py::Expr &arg) {
    if (const auto *str = arg.dyn<py::ExprStringLiteral>()) {
      if (str->to_str() != text(name.name)) {
        errors_.add(
            call.range, ErrorKind::InvalidTypeAlias,
            fmt::format("TypeAliasType must be assigned to a variable named `{}`", str->to_str()));
      }
    } else {
      errors_.add(arg.range(), ErrorKind::InvalidTypeAlias,
                  "Expected first argument of `TypeAliasType` to be a string literal");
    }
  };
  if (!args.empty()) {
    check_name(args[0]);
    // Set even when the check failed, so a wrong name is not reported a second time as an absent
    // one.
    name_seen = true;
  }
  if (args.size() >= 2) value = &args[1];
  // One error is placed on the third argument, however many follow it.
  if (args.size() >= 3) {
    errors_.add(args[2].range(), ErrorKind::InvalidTypeAlias,
                "Unexpected positional argument to `TypeAliasType`");
  }
  for (py::Keyword &k : call.arguments.keywords) {
    if (!k.arg) {
      // The names inside `**kw` cannot be read while binding, so the keyword is reported and
      // skipped.
      errors_.add(k.range, ErrorKind::InvalidTypeAlias,
                  "Cannot pass unpacked keyword arguments to `TypeAliasType`");
      continue;
    }
    std::string_view kw = k.arg->id.view();
    if (kw == "type_params") {
      if (const auto *t = k.value.dyn<py::ExprTuple>()) {
        // Cleared first, so a repeated `type_params` replaces the earlier list instead of adding
        // to it.
        type_params.clear();
        for (const py::Expr &e : t->elts) type_params.push_back(&e);
      } else {
        errors_.add(k.range, ErrorKind::InvalidTypeAlias,
                    "Value for argument `type_params` must be a tuple literal");
      }
    } else if (kw == "value") {
      // The first value wins: `TypeAliasType("A", int, value=str)` keeps `int` and reports the
      // keyword.
      if (value == nullptr) {
        value = &k.value;
      } else {
        errors_.add(k.range, ErrorKind::InvalidTypeAlias, "Multiple values for argument `value`");
      }
    } else if (kw == "name") {
      if (name_seen) {
        errors_.add(k.range, ErrorKind::InvalidTypeAlias, "Multiple values for argument `name`");
      } else {
        check_name(k.value);
        name_seen = true;
      }
    } else {
      errors_.add(k.range, ErrorKind::InvalidTypeAlias,
                  fmt::format("Unexpected keyword argument `{}` to `TypeAliasType`", kw));
    }
  }
  if (!name_seen) errors_.add(call.range, ErrorKind::InvalidTypeAlias, "Missing `name` argument");
  // The alias is still bound, with a null expression, so its name stays defined. The parameters
  // are cleared because there is no value for them to apply to.
  if (value == nullptr) {
    errors_.add(call.range, ErrorKind::InvalidTypeAlias, "Missing `value` argument");
    type_params.clear();
  }

  TypeAliasIndex index{next_type_alias_index_++};
  BindingTypeAlias bta;
  bta.kind = BindingTypeAlias::Kind::TypeAliasType;
  bta.name = name.name;
  bta.range = name.range;
  bta.tat_annotation = a;
  bta.expr = value;
  Idx<KeyTypeAlias> kt = keys_.insert(KeyTypeAlias{index}, std::move(bta));
  TypeAliasParams params;
  params.kind = TypeAliasParams::Kind::TypeAliasType;
  // `declared_params` holds what the call lists and `legacy_params` the type variables found in
  // the value. For `TypeAliasType("A", list[T])` the first is empty while the second has `T`.
  params.declared_params = keys_.list(std::move(type_params));
  params.legacy_params = keys_.list(collector.lookup_keys());
  // Fills the key that was attached to the name before the checks; none of the errors above
  // returns early, so the key does not stay empty.
  keys_.insert_idx(d, Binding::boxed(BindingKind::TypeAlias,
                                     keys_.box<TypeAliasBindingData>(
                                         TypeAliasBindingData{name.name, params, kt, call.range})));
}

} // namespace torvane::binding
