// What a stub keeps of a module: imports as written, every included function with its
// decorators and parameters (written annotations as they stand, missing ones from the solved
// signature before decorators), classes with their bases and bodies (plus a synthesized
// `__init__` for dataclass-like classes and the instance attributes the binder found), and
// variables annotated with their solved types. Type aliases, type variables and similar
// declarations are copied verbatim, since their right-hand side is the declaration. Bodies of
// `if TYPE_CHECKING:`, of other `if`s that checkers do not decide (every branch) and of `try:`
// (its body, handlers, `else` and `finally`) are flattened, as the stub has no control flow;
// emission then keeps one declaration per name.

#include "lib/stubgen/extract.h"

#include "lib/alt/answers/families.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/alt/types/synthesized.h"
#include "lib/alt/types/undecorated_function.h"
#include "lib/export/definitions.h"
#include "python_parser/visitor.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "util/check.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace torvane::stubgen {

namespace {

using binding::Key;
using binding::KeyKind;
using ExportedNames = std::optional<std::set<std::string, std::less<>>>;

std::pair<uint32_t, uint32_t> range_pair(py::TextRange r) { return {r.start, r.end}; }

// The solved type of a main-family key, when it is published.
std::optional<Type> key_type(const ExtractionContext &ctx, const Key &key) {
  std::optional<Idx<Key>> idx = ctx.bindings().find_key(key);
  if (!idx) return std::nullopt;
  return ctx.answers.get_type_at(*idx);
}

std::string_view code(const Module &module, py::TextRange r) { return module.code_at(r); }

// `Final` or `typing.Final` (any module prefix), without a type argument.
bool is_bare_final(const py::Expr &annotation) {
  if (const auto *name = annotation.dyn<py::ExprName>()) return name->id.view() == "Final";
  if (const auto *attr = annotation.dyn<py::ExprAttribute>())
    return attr->attr.id.view() == "Final";
  return false;
}

// Whether the printed form of `t` names something a stub cannot: a class local to a function
// (`f.<class>` is no attribute of the function), `super[...]`, an intersection, `Self` outside a
// class or in a metaclass, or a name the stub binds to something else (a `typing` name the
// module defines itself, a class whose name the module imports as a module).
bool unnameable(const Type &t, const ExtractionContext &ctx) {
  bool bad = any(t, [&ctx](const Type &x) {
    if (x.is(TypeKind::SuperInstance) || x.is(TypeKind::Intersect)) return true;
    return x.is(TypeKind::SelfType) && (!ctx.current_class || ctx.in_metaclass);
  });
  annotation::for_each_named_class(t, [&](const QName &q) {
    for (const NestingContext *c = &q.parent(); !c->is_toplevel(); c = &c->parent()) {
      if (c->kind() == NestingContext::Kind::Function) bad = true;
    }
    if (q.module_name() == ctx.module.name()) return;
    std::string outer = q.name_relative_to_module();
    if (size_t dot = outer.find('.'); dot != std::string::npos) outer.resize(dot);
    if (ctx.unnameable.count(outer) != 0) bad = true;
  });
  if (bad || ctx.unnameable.empty()) return bad;
  annotation::TypingImports typing;
  bool incomplete = false;
  (void)annotation::format_annotation(t, typing, incomplete);
  return std::any_of(typing.begin(), typing.end(),
                     [&ctx](std::string_view n) { return ctx.unnameable.count(n) != 0; });
}

std::string formatted(const Type &t, ExtractionContext &ctx) {
  if (unnameable(t, ctx)) {
    ctx.incomplete = true;
    return std::string(annotation::kIncomplete);
  }
  std::string text = annotation::format_annotation(t, ctx.imports, ctx.incomplete);
  if (text != annotation::kIncomplete) annotation::add_class_imports(t, ctx.class_imports);
  return text;
}

// The name filter, with the module-level names that kept text refers to let through, and the
// module-level names it drops recorded.
bool keep_name(std::string_view name, bool in_class, ExtractionContext &ctx) {
  // A class's `__slots__` is how its instances are laid out, not part of its interface; a
  // stub that declares it only invites checkers to compare it with the bases'.
  if (in_class && name == "__slots__") return false;
  if (!in_class && ctx.also_include.count(name) != 0) return true;
  // Other modules of the run import it from here, whatever `__all__` says.
  if (!in_class && ctx.flags.imported_by_others && ctx.flags.imported_by_others->count(name) != 0)
    return true;
  if (should_include_name(name, ctx.flags.include_private, in_class, ctx.exported_names))
    return true;
  // A private member that an ancestor declares is an override: left out, the class would read
  // as the ancestor's (abstract, when it implements an abstract method such as codecs'
  // `_buffer_encode`).
  if (in_class && ctx.inherited.count(name) != 0) return true;
  if (!in_class) ctx.dropped_names.emplace(name);
  return false;
}

void bind_name(std::string_view name, bool in_class, ExtractionContext &ctx) {
  if (!in_class) ctx.top_level_names.emplace(name);
}

// The public names of `typing`, which a module that star-imports another one often has from
// that module's own `from typing import ...`.
bool is_typing_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {"AbstractSet",
                                                "Annotated",
                                                "Any",
                                                "AnyStr",
                                                "AsyncContextManager",
                                                "AsyncGenerator",
                                                "AsyncIterable",
                                                "AsyncIterator",
                                                "Awaitable",
                                                "BinaryIO",
                                                "ByteString",
                                                "Callable",
                                                "ChainMap",
                                                "ClassVar",
                                                "Collection",
                                                "Concatenate",
                                                "Container",
                                                "ContextManager",
                                                "Coroutine",
                                                "Counter",
                                                "DefaultDict",
                                                "Deque",
                                                "Dict",
                                                "Final",
                                                "ForwardRef",
                                                "FrozenSet",
                                                "Generator",
                                                "Generic",
                                                "Hashable",
                                                "IO",
                                                "ItemsView",
                                                "Iterable",
                                                "Iterator",
                                                "KeysView",
                                                "List",
                                                "Literal",
                                                "LiteralString",
                                                "Mapping",
                                                "MappingView",
                                                "Match",
                                                "MutableMapping",
                                                "MutableSequence",
                                                "MutableSet",
                                                "NamedTuple",
                                                "Never",
                                                "NewType",
                                                "NoReturn",
                                                "NotRequired",
                                                "Optional",
                                                "OrderedDict",
                                                "ParamSpec",
                                                "Pattern",
                                                "Protocol",
                                                "Required",
                                                "Reversible",
                                                "Self",
                                                "Sequence",
                                                "Set",
                                                "Sized",
                                                "SupportsAbs",
                                                "SupportsBytes",
                                                "SupportsComplex",
                                                "SupportsFloat",
                                                "SupportsIndex",
                                                "SupportsInt",
                                                "SupportsRound",
                                                "Text",
                                                "TextIO",
                                                "Tuple",
                                                "Type",
                                                "TypeAlias",
                                                "TypeGuard",
                                                "TypeVar",
                                                "TypeVarTuple",
                                                "TypedDict",
                                                "Union",
                                                "Unpack",
                                                "ValuesView",
                                                "cast",
                                                "final",
                                                "overload",
                                                "runtime_checkable"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The names a top-level `from m import *` binds: the binder made one import key per name the
// module exports, at the range of the `*`. Where each is defined: a class of the same name
// where it is defined, else `typing` for one of its names, else `m` itself.
void add_star_names(py::TextRange star, ExtractionContext &ctx) {
  const binding::Bindings &b = ctx.bindings();
  const auto &keys = b.keys<binding::Key>();
  for (size_t i = 0; i < keys.len(); ++i) {
    const auto idx = Idx<binding::Key>::from_position(i);
    const binding::Key &key = keys.idx_to_key(idx);
    if (key.kind() != binding::KeyKind::Import || key.range() != star) continue;
    const binding::Binding &binding = b.get(idx);
    if (binding.kind() != binding::BindingKind::Import) continue;
    const std::string name(b.names().text(key.name()));
    StarName star_name{std::string(binding.payload<binding::ImportBindingData>().module.as_str()),
                       {}};
    std::optional<Type> t = ctx.answers.get_type_at(idx);
    const QName *cls =
        t && t->is(TypeKind::ClassDef) ? &t->get<TypeKind::ClassDef>().qname : nullptr;
    if (cls != nullptr && cls->name() == name) {
      star_name.origin = cls->module_name().as_str();
    } else if (cls != nullptr && cls->module_name().as_str() == star_name.source) {
      // Another name for a class of `m` (pyparsing's `Optional = Opt`).
      star_name.origin = star_name.source;
    } else if (is_typing_name(name)) {
      star_name.origin = "typing";
    } else {
      star_name.origin = star_name.source;
    }
    ctx.star_names.emplace(name, std::move(star_name));
  }
}

// The name an import binds: its alias, else the imported name (the first component of a
// dotted `import a.b`).
std::optional<StubItem> import_item(const py::Stmt &stmt, const py::NodeList<py::Alias> &names,
                                    bool from, bool future, bool in_class, ExtractionContext &ctx) {
  StubImport out{std::string(code(ctx.module, stmt.range())), future, false, "", {}, {}};
  if (const auto *f = stmt.dyn<py::StmtImportFrom>()) {
    out.prefix = fmt::format("from {}{} import ", std::string(f->level, '.'),
                             f->module ? f->module->id.view() : std::string_view());
  } else {
    out.prefix = "import ";
  }
  for (const py::Alias &alias : names) {
    // Another module's `__all__` builds this one's, which a stub does not write in that form.
    if (from && alias.name.id.view() == "__all__") continue;
    std::string_view name = alias.asname ? alias.asname->id.view() : alias.name.id.view();
    if (!from && !alias.asname) name = name.substr(0, name.find('.'));
    out.alias_texts.push_back(
        alias.asname ? fmt::format("{} as {}", alias.name.id.view(), alias.asname->id.view())
                     : alias.name.id.str());
    out.binds.emplace_back(name);
    if (name != "*") {
      bind_name(name, in_class, ctx);
    } else if (!in_class) {
      add_star_names(alias.range, ctx);
    }
  }
  if (out.binds.empty()) return std::nullopt;
  if (out.binds.size() != names.size())
    out.text = fmt::format("{}{}", out.prefix, fmt::join(out.alias_texts, ", "));
  return StubItem{std::move(out)};
}

// A literal, or a list or tuple of literals: text a stub can hold as it stands.
bool is_literal_argument(const py::Expr &e) {
  if (e.is<py::ExprStringLiteral>() || e.is<py::ExprNumberLiteral>() ||
      e.is<py::ExprBooleanLiteral>() || e.is<py::ExprNoneLiteral>())
    return true;
  const py::NodeList<py::Expr> *elts = nullptr;
  if (const auto *list = e.dyn<py::ExprList>()) elts = &list->elts;
  if (const auto *tuple = e.dyn<py::ExprTuple>()) elts = &tuple->elts;
  return elts != nullptr && std::all_of(elts->begin(), elts->end(), is_literal_argument);
}

// `__all__ += [...]`, `__all__.extend([...])`, `__all__.append("x")` or `__all__.remove("x")`
// with literal names: the forms checkers read.
bool changes_dunder_all(const py::Stmt &stmt) {
  auto is_all = [](const py::Expr &e) {
    const auto *name = e.dyn<py::ExprName>();
    return name != nullptr && name->id.view() == "__all__";
  };
  if (const auto *aug = stmt.dyn<py::StmtAugAssign>()) {
    return aug->op == py::Operator::Add && is_all(aug->target) &&
           (aug->value.is<py::ExprList>() || aug->value.is<py::ExprTuple>()) &&
           is_literal_argument(aug->value);
  }
  const auto *expr = stmt.dyn<py::StmtExpr>();
  const auto *call = expr ? expr->value.dyn<py::ExprCall>() : nullptr;
  const auto *method = call ? call->func.dyn<py::ExprAttribute>() : nullptr;
  if (method == nullptr || !is_all(method->value) || !call->arguments.keywords.empty() ||
      call->arguments.args.size() != 1)
    return false;
  const std::string_view m = method->attr.id.view();
  const py::Expr &arg = call->arguments.args[0];
  if (m == "extend") return !arg.is<py::ExprStringLiteral>() && is_literal_argument(arg);
  return (m == "append" || m == "remove") && arg.is<py::ExprStringLiteral>();
}

bool mentions_name(const py::Expr &e, std::string_view id) {
  if (const auto *name = e.dyn<py::ExprName>(); name != nullptr && name->id.view() == id)
    return true;
  bool found = false;
  py::recurse(e, [&](const py::Expr &child) { found = found || mentions_name(child, id); });
  return found;
}

bool catches_import_error(const py::StmtTry &stmt) {
  auto names_import_error = [](const py::Expr &e) {
    bool found = false;
    auto check = [&found](const py::Expr &x) {
      const auto *name = x.dyn<py::ExprName>();
      if (name != nullptr &&
          (name->id.view() == "ImportError" || name->id.view() == "ModuleNotFoundError"))
        found = true;
    };
    check(e);
    if (const auto *tuple = e.dyn<py::ExprTuple>()) {
      for (const py::Expr &elt : tuple->elts) check(elt);
    }
    return found;
  };
  return std::any_of(stmt.handlers.begin(), stmt.handlers.end(),
                     [&](const py::ExceptHandler &h) { return names_import_error(h.type); });
}

// A test that checkers decide from the target alone: it mentions `sys.version_info` or
// `sys.platform`, and no name but `sys` (`__name__ == "__main__"` is not decided).
bool is_sys_info_test(const py::Expr &test) {
  bool mentions = false;
  bool other_name = false;
  auto walk = [&](auto &self, const py::Expr &e) -> void {
    if (const auto *attr = e.dyn<py::ExprAttribute>()) {
      const auto *base = attr->value.dyn<py::ExprName>();
      if (base != nullptr && base->id.view() == "sys" &&
          (attr->attr.id.view() == "version_info" || attr->attr.id.view() == "platform"))
        mentions = true;
    }
    if (const auto *name = e.dyn<py::ExprName>(); name != nullptr && name->id.view() != "sys")
      other_name = true;
    py::recurse(e, [&](const py::Expr &child) { self(self, child); });
  };
  walk(walk, test);
  return mentions && !other_name;
}

// `"""value"""` of the body's leading string, when docstrings are kept.
std::optional<std::string> docstring_of(const py::NodeList<py::Stmt> &body,
                                        const ExtractionContext &ctx) {
  if (!ctx.flags.include_docstrings || body.empty()) return std::nullopt;
  const auto *stmt = body.front().dyn<py::StmtExpr>();
  if (stmt == nullptr) return std::nullopt;
  const auto *str = stmt->value.dyn<py::ExprStringLiteral>();
  if (str == nullptr) return std::nullopt;
  return fmt::format("\"\"\"{}\"\"\"", str->to_str());
}

std::optional<std::string> type_params_text(const py::Box<py::TypeParams> &tp,
                                            const Module &module) {
  if (tp.get() == nullptr) return std::nullopt;
  return std::string(code(module, tp.get()->range));
}

std::vector<std::string> decorator_lines(const py::NodeList<py::Decorator> &decorators,
                                         const Module &module) {
  std::vector<std::string> lines;
  lines.reserve(decorators.size());
  for (const py::Decorator &d : decorators) {
    lines.push_back(fmt::format("@{}", code(module, d.expression.range())));
  }
  return lines;
}

bool expr_yields(const py::Expr &e) {
  if (e.is_none()) return false;
  if (e.is<py::ExprYield>() || e.is<py::ExprYieldFrom>()) return true;
  if (e.is<py::ExprLambda>()) return false;
  bool found = false;
  py::recurse(e, [&found](const py::Expr &child) {
    if (!found) found = expr_yields(child);
  });
  return found;
}

// The ranges of the functions and classes defined inside a body: their yields are their own.
void nested_scopes(const py::Stmt &s, std::vector<py::TextRange> &out) {
  if (s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>()) {
    out.push_back(s.range());
    return;
  }
  py::recurse_child_stmts(s, [&out](const py::Stmt &child) { nested_scopes(child, out); });
}

// Whether a function body yields (an async generator is stubbed as a plain `def`).
bool body_yields(std::span<const py::Stmt> body) {
  std::vector<py::TextRange> nested;
  for (const py::Stmt &s : body) nested_scopes(s, nested);
  auto inside_nested = [&nested](py::TextRange r) {
    return std::any_of(nested.begin(), nested.end(),
                       [r](py::TextRange n) { return n.start <= r.start && r.end <= n.end; });
  };
  bool found = false;
  for (const py::Stmt &s : body) {
    if (s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>()) continue;
    py::recurse_exprs(s, [&](const py::Expr &e) {
      if (!found && !inside_nested(e.range())) found = expr_yields(e);
    });
    if (found) return true;
  }
  return false;
}

// Names of the solved parameters, before decorators.
const alt::UndecoratedFunction *solved_signature(const py::StmtFunctionDef &def,
                                                 const ExtractionContext &ctx) {
  auto it = ctx.decorated_functions.find(range_pair(def.name.range));
  if (it == ctx.decorated_functions.end()) return nullptr;
  const binding::Bindings &b = ctx.bindings();
  const binding::BindingDecoratedFunction &decorated = b.get(it->second);
  const alt::UndecoratedFunction *undecorated = ctx.answers.slot(decorated.undecorated_idx).get();
  TORVANE_CHECK(undecorated != nullptr, "decorated function must have an undecorated answer");
  return undecorated;
}

const Param *solved_param(const alt::UndecoratedFunction *sig, const py::Identifier &name) {
  if (sig == nullptr) return nullptr;
  for (const Param &p : sig->params) {
    if (p.name() && *p.name() == name.id) return &p;
  }
  return nullptr;
}

StubItem extract_function(const py::StmtFunctionDef &def, ExtractionContext &ctx) {
  StubFunction f;
  f.name = def.name.id.str();
  f.decorators = decorator_lines(def.decorator_list, ctx.module);
  const alt::UndecoratedFunction *sig = solved_signature(def, ctx);
  const py::Parameters &params = *def.parameters.get();
  auto add = [&](std::string prefix, const py::Parameter &p, const py::Expr *dflt) {
    f.params.push_back(make_param(std::move(prefix), p, dflt, solved_param(sig, p.name), ctx));
  };
  auto default_of = [](const py::ParameterWithDefault &p) -> const py::Expr * {
    return p.default_value.is_none() ? nullptr : &p.default_value;
  };
  for (const py::ParameterWithDefault &p : params.posonlyargs) add("", p.parameter, default_of(p));
  if (!params.posonlyargs.empty()) f.params.push_back(StubParam::marker("/"));
  for (const py::ParameterWithDefault &p : params.args) add("", p.parameter, default_of(p));
  if (params.vararg.get() != nullptr) {
    add("*", *params.vararg.get(), nullptr);
  } else if (!params.kwonlyargs.empty()) {
    f.params.push_back(StubParam::marker("*"));
  }
  for (const py::ParameterWithDefault &p : params.kwonlyargs) add("", p.parameter, default_of(p));
  if (params.kwarg.get() != nullptr) add("**", *params.kwarg.get(), nullptr);

  if (!def.returns.is_none()) {
    f.return_annotation = expr_source_text(def.returns, ctx.module);
  } else if (f.name == "__init__") {
    // Whatever the body's inferred return, a constructor returns None; anything else is an
    // error in a stub.
    f.return_annotation = "None";
  } else if (sig != nullptr) {
    if (std::optional<Type> ret =
            key_type(ctx, Key::range_key(KeyKind::ReturnType, def.name.range))) {
      // A method whose body only raises is there to be overridden: `Never` would make every
      // override that returns an incompatible one.
      if (ctx.current_class && ret->is(TypeKind::Never)) {
        ctx.incomplete = true;
        f.return_annotation = std::string(annotation::kIncomplete);
      } else {
        f.return_annotation = formatted(*ret, ctx);
      }
    }
  }
  f.docstring = docstring_of(def.body, ctx);
  f.type_params = type_params_text(def.type_params, ctx.module);
  f.is_async = def.is_async && !body_yields(def.body.span());
  return StubItem{std::move(f)};
}

// `x = TypeVar(...)` (also `typing.TypeVar(...)`), `X = int | str`, `X = list[int]`:
// declarations whose value is the point.
bool is_verbatim_value(const py::Expr &value) {
  if (value.is<py::ExprSubscript>()) return true;
  if (const auto *bin = value.dyn<py::ExprBinOp>()) return bin->op == py::Operator::BitOr;
  if (const auto *call = value.dyn<py::ExprCall>()) {
    const auto *name = call->func.dyn<py::ExprName>();
    const auto *attr = call->func.dyn<py::ExprAttribute>();
    const std::string_view callee = name   ? name->id.view()
                                    : attr ? attr->attr.id.view()
                                           : std::string_view();
    static constexpr std::string_view kDeclarations[] = {"TypeVar",   "NewType",    "ParamSpec",
                                                         "TypedDict", "NamedTuple", "TypeVarTuple"};
    if (std::find(std::begin(kDeclarations), std::end(kDeclarations), callee) !=
        std::end(kDeclarations))
      return true;
    // `namedtuple("P", ["x", "y"])` (also through its module) declares a class; checkers read
    // the call in a stub only with its fields written out.
    if (callee != "namedtuple") return false;
    return std::all_of(call->arguments.args.begin(), call->arguments.args.end(),
                       is_literal_argument) &&
           std::all_of(call->arguments.keywords.begin(), call->arguments.keywords.end(),
                       [](const py::Keyword &k) { return is_literal_argument(k.value); });
  }
  return false;
}

// Every plain name inside a tuple or list target (starred ones too), in order.
void names_in_target(const py::Expr &target, std::vector<const py::ExprName *> &out) {
  if (const auto *name = target.dyn<py::ExprName>()) {
    out.push_back(name);
  } else if (const auto *tuple = target.dyn<py::ExprTuple>()) {
    for (const py::Expr &e : tuple->elts) names_in_target(e, out);
  } else if (const auto *list = target.dyn<py::ExprList>()) {
    for (const py::Expr &e : list->elts) names_in_target(e, out);
  } else if (const auto *starred = target.dyn<py::ExprStarred>()) {
    names_in_target(starred->value, out);
  }
}

bool defines_type_alias(const ExtractionContext &ctx, const py::ExprName &target) {
  std::optional<Idx<Key>> idx = ctx.bindings().find_key(Key::definition(target.range));
  if (!idx) return false;
  const binding::Binding &b = ctx.bindings().get(*idx);
  return b.kind() == binding::BindingKind::TypeAlias ||
         b.kind() == binding::BindingKind::TypeAliasRef;
}

// `X = C` or `X = m.C` naming a class: an alias, which a stub must keep as one (a variable of
// type type[C] is no type to annotate with).
bool is_class_alias(const py::ExprName &target, const py::Expr &value,
                    const ExtractionContext &ctx) {
  if (!value.is<py::ExprName>() && !value.is<py::ExprAttribute>()) return false;
  std::optional<Type> t = key_type(ctx, Key::definition(target.range));
  return t && t->is(TypeKind::ClassDef);
}

// `X = a | b` or `X = a[i]` whose value is an instance (flags or'ed together, an item of a
// list) is a variable, not a type alias: copied, checkers reject it as a type expression.
const ClassField *solved_class_field(std::string_view name, const ExtractionContext &ctx);

// Whether a class field's solved type is the type of its literal value (a literal's class, a
// tuple for a tuple display, a list for a list display), so the value alone says it.
bool field_is_value_type(const py::Expr &value, const Type &field) {
  // An empty display says nothing of its items' type.
  if (const auto *tuple = value.dyn<py::ExprTuple>()) {
    return !tuple->elts.empty() && field.is(TypeKind::Tuple);
  }
  if (const auto *list = value.dyn<py::ExprList>(); list != nullptr && list->elts.empty())
    return false;
  const ClassType *cls = field.get_if<TypeKind::ClassType>();
  if (cls == nullptr) return false;
  const std::string_view name = cls->cls().name().view();
  if (value.is<py::ExprList>()) return name == "list";
  if (value.is<py::ExprStringLiteral>()) return name == "str";
  if (value.is<py::ExprBooleanLiteral>()) return name == "bool";
  if (value.is<py::ExprNumberLiteral>())
    return name == "int" || name == "float" || name == "complex";
  return false;
}

bool is_instance_value(const py::ExprName &target, const py::Expr &value, bool in_class,
                       const ExtractionContext &ctx) {
  if (!value.is<py::ExprBinOp>() && !value.is<py::ExprSubscript>()) return false;
  std::optional<Type> t;
  if (const ClassField *field = in_class ? solved_class_field(target.id.view(), ctx) : nullptr) {
    t = field->ty();
  } else {
    t = key_type(ctx, Key::definition(target.range));
  }
  if (!t) return false;
  auto instance = [](const Type &x) {
    return x.is(TypeKind::ClassType) || x.is(TypeKind::Literal) || x.is_any();
  };
  if (const auto *u = t->get_if<TypeKind::Union>()) {
    return !u->members.empty() && std::all_of(u->members.begin(), u->members.end(), instance);
  }
  return instance(*t) && !t->is_any();
}

// `P = namedtuple("P", fields)` with fields computed: a tuple class whose fields a stub cannot
// name, written as one that takes and gives anything.
std::optional<StubItem> computed_namedtuple(const py::ExprName &target, const py::Expr &value,
                                            ExtractionContext &ctx) {
  if (!value.is<py::ExprCall>()) return std::nullopt;
  std::optional<Type> t = key_type(ctx, Key::definition(target.range));
  if (!t || !t->is(TypeKind::ClassDef)) return std::nullopt;
  const QName &q = t->get<TypeKind::ClassDef>().qname;
  if (q.module_name() != ctx.module.name() || q.name_relative_to_module() != target.id.view())
    return std::nullopt;
  const std::string_view name = target.id.view();
  auto fn = [](std::string n, std::vector<StubParam> params, std::string ret,
               std::vector<std::string> decorators = {}) {
    StubFunction f;
    f.name = std::move(n);
    f.decorators = std::move(decorators);
    f.params = std::move(params);
    f.return_annotation = std::move(ret);
    return StubItem{std::move(f)};
  };
  const std::string any(annotation::kIncomplete);
  StubClass cls;
  cls.name = std::string(name);
  cls.bases = fmt::format("tuple[{}, ...]", any);
  cls.body.push_back(StubItem{StubVariable{"_fields", "ClassVar[tuple[str, ...]]", std::nullopt}});
  cls.body.push_back(fn("__new__",
                        {StubParam{"", "cls", {}, {}}, StubParam{"*", "args", any, {}},
                         StubParam{"**", "kwargs", any, {}}},
                        "Self"));
  cls.body.push_back(fn("_make", {StubParam{"", "cls", {}, {}}, StubParam{"", "iterable", any, {}}},
                        "Self", {"@classmethod"}));
  cls.body.push_back(
      fn("_replace", {StubParam{"", "self", {}, {}}, StubParam{"**", "kwargs", any, {}}}, "Self"));
  cls.body.push_back(
      fn("_asdict", {StubParam{"", "self", {}, {}}}, fmt::format("dict[str, {}]", any)));
  cls.body.push_back(
      fn("__getattr__", {StubParam{"", "self", {}, {}}, StubParam{"", "name", "str", {}}}, any));
  ctx.imports.insert("ClassVar");
  ctx.imports.insert("Self");
  ctx.incomplete = true;
  return StubItem{std::move(cls)};
}

// The member that an ancestor of the class being extracted declares under `name`, if any.
const ClassField *inherited_field(std::string_view name, const ExtractionContext &ctx) {
  auto it = ctx.inherited.find(name);
  return it == ctx.inherited.end() || it->second.empty() ? nullptr : it->second.front().get();
}

// The class being extracted's own member `name`, of any kind.
const ClassField *own_field(std::string_view name, const ExtractionContext &ctx) {
  if (!ctx.current_class) return nullptr;
  auto key = ctx.bindings().class_field_key(*ctx.current_class, name);
  if (!key) return nullptr;
  const std::shared_ptr<const ClassField> *field = ctx.answers.slot(*key).get();
  return field == nullptr ? nullptr : field->get();
}

bool is_variable(const ClassField &f) {
  return f.kind() == ClassFieldInner::Kind::ClassAttribute ||
         f.kind() == ClassFieldInner::Kind::InstanceAttribute;
}

bool is_accessor(const ClassField &f) {
  return f.kind() == ClassFieldInner::Kind::Property ||
         f.kind() == ClassFieldInner::Kind::Descriptor;
}

// Whether the method `f` named `name` is a function the class body assigns under another name
// rather than one it defines with `def` (its stub declares it a class variable).
bool is_assigned_function(const ClassField &f, std::string_view name) {
  if (f.kind() != ClassFieldInner::Kind::Method) return false;
  const FuncMetadata *meta = toplevel_func_metadata(f.ty());
  return meta != nullptr && meta->kind.function_name().view() != name;
}

// Whether the property or descriptor `f` named `name` is an object the class body assigns
// (`x = property(get_x)`) rather than a decorated `def` (its stub declares it a class variable).
bool is_assigned_accessor(const ClassField &f, std::string_view name) {
  if (f.kind() == ClassFieldInner::Kind::Descriptor)
    return f.inner().descriptor_info && !f.inner().descriptor_info->is_method;
  if (f.kind() != ClassFieldInner::Kind::Property) return false;
  const FuncMetadata *meta = toplevel_func_metadata(f.ty());
  // A getter that is no function of its own (a lambda, `operator.attrgetter(...)`) is made a
  // function under the member's name.
  return meta != nullptr && (meta->kind.function_name().view() != name ||
                             meta->kind.kind() == FunctionKind::Kind::Synthesized);
}

// Whether the stub of the class that declares the variable may write it undeclared: a class
// attribute without annotation whose type is one a literal value has (the value is not at
// hand here, so any such type counts).
bool may_be_left_undeclared(const ClassField &f) {
  if (f.annotation() != nullptr || f.kind() != ClassFieldInner::Kind::ClassAttribute) return false;
  if (f.ty().is(TypeKind::Tuple)) return true;
  const ClassType *cls = f.ty().get_if<TypeKind::ClassType>();
  if (cls == nullptr || cls->cls().module_name().as_str() != "builtins") return false;
  const std::string_view name = cls->cls().name().view();
  return name == "str" || name == "bool" || name == "int" || name == "float" || name == "complex" ||
         name == "list";
}

// Whether the ancestors' stubs declare `name` a class variable: one of them assigns a function
// or an accessor object under it, or marks its variable one. A stub that overrides such a
// name keeps it one, so this holds down the chain.
bool inherited_as_class_var(std::string_view name, const ExtractionContext &ctx) {
  auto it = ctx.inherited.find(name);
  if (it == ctx.inherited.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [name](const auto &f) {
    return is_assigned_function(*f, name) || is_assigned_accessor(*f, name) ||
           (is_variable(*f) && f->is_class_var());
  });
}

// The annotation of a member that overrides the variable `base` of an ancestor: the ancestor's
// own, a class variable when the ancestors' stubs declare one. Checkers hold a mutable variable's
// override to the same type and kind; a type that speaks of the ancestor's type parameters or
// `Self` would mean something else here and is left open.
std::string variable_override_annotation(const ClassField &base, bool class_var,
                                         ExtractionContext &ctx) {
  std::string text;
  if (contains_type_variable(base.ty()) ||
      any(base.ty(), [](const Type &x) { return x.is(TypeKind::SelfType); })) {
    ctx.incomplete = true;
    text = std::string(annotation::kIncomplete);
  } else {
    text = formatted(base.ty(), ctx);
  }
  if (class_var) {
    ctx.imports.insert("ClassVar");
    text = fmt::format("ClassVar[{}]", text);
  }
  return text;
}

// A member named `name` of a type left open: it overrides a variable or an accessor of any type.
StubVariable open_variable(std::string_view name, bool class_var, ExtractionContext &ctx) {
  ctx.incomplete = true;
  std::string text(annotation::kIncomplete);
  if (class_var) {
    ctx.imports.insert("ClassVar");
    text = fmt::format("ClassVar[{}]", text);
  }
  return StubVariable{std::string(name), std::move(text), std::nullopt};
}

// A property or descriptor defined by a `def` over an ancestor's member that checkers do not let
// it override: over a variable, written as the variable the ancestor declares; over an accessor
// of the other kind (a property over a cached property), as a variable of a type left open,
// which overrides either. None when the member overrides nothing of the kind.
std::optional<StubVariable> accessor_override(std::string_view name, ExtractionContext &ctx) {
  const ClassField *base = inherited_field(name, ctx);
  const ClassField *own = base != nullptr ? own_field(name, ctx) : nullptr;
  if (own == nullptr || !is_accessor(*own)) return std::nullopt;
  if (is_variable(*base))
    return StubVariable{std::string(name),
                        variable_override_annotation(*base, inherited_as_class_var(name, ctx), ctx),
                        std::nullopt};
  // Over an accessor that an ancestor's stub declares a class variable (a property object the
  // class body assigns), checkers see a callable or a `property` instance, which no accessor
  // overrides; a class variable left open overrides either.
  const bool class_var = inherited_as_class_var(name, ctx);
  if (is_accessor(*base) && (base->kind() != own->kind() || class_var))
    return open_variable(name, class_var, ctx);
  return std::nullopt;
}

// A plain method over an accessor that an ancestor's stub declares a class variable (a property
// or descriptor object the class body assigns, `x = staticmethod(SomeClass)`): checkers see a
// `property` instance or a variable, which no method overrides, so the method is written a class
// variable left open. None when the method overrides nothing of the kind.
std::optional<StubVariable> method_override(std::string_view name, ExtractionContext &ctx) {
  const ClassField *base = inherited_field(name, ctx);
  const ClassField *own = base != nullptr ? own_field(name, ctx) : nullptr;
  if (own == nullptr || own->kind() != ClassFieldInner::Kind::Method || !is_accessor(*base) ||
      !inherited_as_class_var(name, ctx))
    return std::nullopt;
  return open_variable(name, true, ctx);
}

// `field(init=False)` for a dataclass field whose specifier leaves it out of `__init__`, so
// checkers leave it out of the synthesized `__init__` and `__match_args__` too (a default alone
// would put it in both). None for any other value.
std::optional<std::string> field_outside_init(const py::Expr &value, const ExtractionContext &ctx) {
  const auto *call = value.dyn<py::ExprCall>();
  if (call == nullptr) return std::nullopt;
  const py::Keyword *init = call->arguments.find_keyword("init");
  const auto *flag = init != nullptr ? init->value.dyn<py::ExprBooleanLiteral>() : nullptr;
  if (flag == nullptr || flag->value) return std::nullopt;
  const std::string callee = expr_source_text(call->func, ctx.module);
  if (callee != "field" && !callee.ends_with(".field")) return std::nullopt;
  return fmt::format("{}(init=False)", callee);
}

// Whether `target = value` in a class body binds a module-level function of this module over a
// method an ancestor defines. Such an alias is written as the source has it: checkers bind it
// as the method it is, whereas a declared callable class variable clashes with a base method
// that a decorator the stub leaves open makes a variable.
bool is_function_alias_over_method(const py::ExprName &target, const py::Expr &value,
                                   const ExtractionContext &ctx) {
  const auto *alias = value.dyn<py::ExprName>();
  if (alias == nullptr) return false;
  const ClassField *base = inherited_field(target.id.view(), ctx);
  if (base == nullptr || base->kind() != ClassFieldInner::Kind::Method ||
      is_assigned_function(*base, target.id.view()))
    return false;
  const ClassField *own = own_field(target.id.view(), ctx);
  if (own == nullptr || !is_assigned_function(*own, target.id.view())) return false;
  const FuncMetadata *meta = toplevel_func_metadata(own->ty());
  return meta->kind.function_name() == alias->id && !meta->kind.cls() &&
         meta->kind.module_name() == ctx.module.name();
}

void extract_stmt(const py::Stmt &stmt, ExtractionContext &ctx, bool in_class, bool in_enum,
                  const std::set<std::string_view> &overloaded, std::vector<StubItem> &out) {
  if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
    const std::string_view name = def->name.id.view();
    if (overloaded.count(name) != 0 && !has_overload_decorator(def->decorator_list)) return;
    if (!keep_name(name, in_class, ctx)) return;
    std::optional<StubVariable> v;
    if (in_class) v = accessor_override(name, ctx);
    if (in_class && !v) v = method_override(name, ctx);
    if (v) {
      // A setter or deleter names the member again: one declaration is enough.
      const bool present = std::any_of(out.begin(), out.end(), [name](const StubItem &item) {
        const StubVariable *w = item.get<StubVariable>();
        return w != nullptr && w->name == name;
      });
      if (!present) out.push_back(StubItem{std::move(*v)});
      bind_name(name, in_class, ctx);
      return;
    }
    out.push_back(extract_function(*def, ctx));
    bind_name(name, in_class, ctx);
  } else if (const auto *cls = stmt.dyn<py::StmtClassDef>()) {
    if (std::optional<StubItem> item = extract_class(*cls, ctx)) {
      out.push_back(std::move(*item));
      bind_name(cls->name.id.view(), in_class, ctx);
    }
  } else if (const auto *alias = stmt.dyn<py::StmtTypeAlias>()) {
    const auto *name = alias->name.dyn<py::ExprName>();
    if (name != nullptr && keep_name(name->id.view(), in_class, ctx)) {
      out.push_back(
          StubItem{StubVerbatim{std::string(code(ctx.module, stmt.range())), name->id.str()}});
      bind_name(name->id.view(), in_class, ctx);
    }
  } else if (const auto *assign = stmt.dyn<py::StmtAssign>()) {
    if (assign->targets.size() == 1 && assign->targets[0].is<py::ExprName>() && !in_class) {
      const auto &name = assign->targets[0].as<py::ExprName>();
      if (!is_verbatim_value(assign->value) && keep_name(name.id.view(), false, ctx)) {
        if (std::optional<StubItem> item = computed_namedtuple(name, assign->value, ctx)) {
          out.push_back(std::move(*item));
          bind_name(name.id.view(), false, ctx);
          return;
        }
      }
    }
    if (assign->targets.size() == 1 && assign->targets[0].is<py::ExprName>() &&
        ((is_verbatim_value(assign->value) &&
          !is_instance_value(assign->targets[0].as<py::ExprName>(), assign->value, in_class,
                             ctx)) ||
         is_class_alias(assign->targets[0].as<py::ExprName>(), assign->value, ctx))) {
      const auto &name = assign->targets[0].as<py::ExprName>();
      if (keep_name(name.id.view(), in_class, ctx)) {
        out.push_back(
            StubItem{StubVerbatim{std::string(code(ctx.module, stmt.range())), name.id.str()}});
        bind_name(name.id.view(), in_class, ctx);
      }
      return;
    }
    if (in_class && !in_enum && assign->targets.size() == 1 &&
        assign->targets[0].is<py::ExprName>()) {
      const auto &name = assign->targets[0].as<py::ExprName>();
      if (keep_name(name.id.view(), true, ctx) &&
          is_function_alias_over_method(name, assign->value, ctx)) {
        out.push_back(
            StubItem{StubVerbatim{std::string(code(ctx.module, stmt.range())), name.id.str()}});
        bind_name(name.id.view(), true, ctx);
        return;
      }
    }
    for (const py::Expr &target : assign->targets) {
      if (const auto *name = target.dyn<py::ExprName>()) {
        if (auto v = extract_assign_name(*name, &assign->value, ctx, in_class, in_enum)) {
          bind_name(v->name, in_class, ctx);
          out.push_back(StubItem{std::move(*v)});
        }
        continue;
      }
      if (!target.is<py::ExprTuple>() && !target.is<py::ExprList>() &&
          !target.is<py::ExprStarred>())
        continue;
      std::vector<const py::ExprName *> names;
      names_in_target(target, names);
      for (const py::ExprName *name : names) {
        if (auto v = extract_assign_name(*name, nullptr, ctx, in_class, in_enum)) {
          bind_name(v->name, in_class, ctx);
          out.push_back(StubItem{std::move(*v)});
        }
      }
    }
  } else if (const auto *ann = stmt.dyn<py::StmtAnnAssign>()) {
    const auto *name = ann->target.dyn<py::ExprName>();
    if (name == nullptr) return;
    const bool field = in_class && ctx.in_dataclass && !name->id.view().starts_with("__");
    if (!field && !keep_name(name->id.view(), in_class, ctx)) return;
    StubVariable v{name->id.str(), expr_source_text(ann->annotation, ctx.module), std::nullopt};
    if (!ann->value.is_none()) {
      v.value = defines_type_alias(ctx, *name) ? expr_source_text(ann->value, ctx.module)
                                               : simple_value_text(ann->value, ctx.module);
      if (field && !v.value) v.value = field_outside_init(ann->value, ctx);
      // A value that is not written out stays a value: a dataclass field keeps its default
      // and a bare `Final` its initialiser. A bare `Final` then takes the solved type: in a
      // stub its type would otherwise be that of the `...`.
      if (!v.value) {
        v.value = "...";
        if (is_bare_final(ann->annotation)) {
          if (std::optional<Type> t = key_type(ctx, Key::definition(name->range)))
            v.annotation = fmt::format("{}[{}]", *v.annotation, formatted(*t, ctx));
        }
      }
    }
    bind_name(v.name, in_class, ctx);
    out.push_back(StubItem{std::move(v)});
  } else if (const auto *if_stmt = stmt.dyn<py::StmtIf>()) {
    if (is_type_checking_guard(if_stmt->test)) {
      std::vector<StubItem> inner = extract_stmts(if_stmt->body.span(), ctx, in_class, in_enum);
      std::move(inner.begin(), inner.end(), std::back_inserter(out));
      return;
    }
    // Code under `if __name__ == "__main__":` runs only as a script, never on import.
    if (mentions_name(if_stmt->test, "__name__")) return;
    if (!is_sys_info_test(if_stmt->test)) {
      // A test the stub cannot keep: what a branch that may run binds exists in some run, so
      // those branches' names go in (a name bound by several is merged into one declaration
      // on emission). A test the module's environment decides (`os.name == "nt"`) is
      // decided here as the checker decides it, so another platform's names stay out.
      const SysInfo sys_info = ctx.bindings().sys_info();
      auto take = [&](const py::Expr &test, const py::NodeList<py::Stmt> &body) {
        const Answer answer = test.is_none() ? Answer(true) : sys_info.evaluate_bool(test);
        if (answer == false) return false;
        std::vector<StubItem> inner = extract_stmts(body.span(), ctx, in_class, in_enum);
        std::move(inner.begin(), inner.end(), std::back_inserter(out));
        return answer == true;
      };
      if (take(if_stmt->test, if_stmt->body)) return;
      for (const py::ElifElseClause &clause : if_stmt->elif_else_clauses) {
        if (take(clause.test, clause.body)) return;
      }
      return;
    }
    StubConditional cond;
    cond.branches.push_back({fmt::format("if {}", expr_source_text(if_stmt->test, ctx.module)),
                             extract_stmts(if_stmt->body.span(), ctx, in_class, in_enum)});
    for (const py::ElifElseClause &clause : if_stmt->elif_else_clauses) {
      std::string header = clause.test.is_none()
                               ? std::string("else")
                               : fmt::format("elif {}", expr_source_text(clause.test, ctx.module));
      cond.branches.push_back(
          {std::move(header), extract_stmts(clause.body.span(), ctx, in_class, in_enum)});
    }
    const bool any_items =
        std::any_of(cond.branches.begin(), cond.branches.end(),
                    [](const StubConditional::Branch &b) { return !b.body.empty(); });
    if (any_items) out.push_back(StubItem{std::move(cond)});
  } else if (const auto *try_stmt = stmt.dyn<py::StmtTry>()) {
    std::vector<StubItem> inner = extract_stmts(try_stmt->body.span(), ctx, in_class, in_enum);
    if (catches_import_error(*try_stmt)) {
      for (StubItem &item : inner) {
        if (auto *imp = std::get_if<StubImport>(&item.value)) imp->guarded = true;
      }
    }
    std::move(inner.begin(), inner.end(), std::back_inserter(out));
    // The handlers bind the fallbacks of what the body binds (`except ImportError: y = None`),
    // the `else` and `finally` blocks more names of the same runs. Names bound twice are merged
    // into one declaration on emission, the body's first.
    auto append = [&](const py::NodeList<py::Stmt> &body) {
      std::vector<StubItem> more = extract_stmts(body.span(), ctx, in_class, in_enum);
      std::move(more.begin(), more.end(), std::back_inserter(out));
    };
    for (const py::ExceptHandler &handler : try_stmt->handlers) append(handler.body);
    append(try_stmt->orelse);
    append(try_stmt->finalbody);
  } else if (!in_class && ctx.exported_names && ctx.dunder_all_written &&
             changes_dunder_all(stmt)) {
    // The stub's `__all__` must be the module's whole list, not its first assignment (when
    // the list is the module's own: one built from other modules' is not written at all).
    out.push_back(StubItem{StubVerbatim{std::string(code(ctx.module, stmt.range())), ""}});
  } else if (const auto *imp = stmt.dyn<py::StmtImport>()) {
    if (auto item = import_item(stmt, imp->names, false, false, in_class, ctx))
      out.push_back(std::move(*item));
  } else if (const auto *from = stmt.dyn<py::StmtImportFrom>()) {
    const bool future = from->level == 0 && from->module && from->module->id == "__future__";
    if (auto item = import_item(stmt, from->names, true, future, in_class, ctx))
      out.push_back(std::move(*item));
  }
}

bool identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool identifier_char(char c) { return identifier_start(c) || (c >= '0' && c <= '9'); }

// Every identifier-like word of the text (also inside string literals: a forward reference).
template <class F> void words_of(std::string_view text, F &f) {
  size_t i = 0;
  while (i < text.size()) {
    if (!identifier_char(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && identifier_char(text[end])) ++end;
    // A run that starts with a digit is a number (1e5, 0x1F), not a name.
    if (identifier_start(text[i])) f(text.substr(i, end - i));
    i = end;
  }
}

template <class F> void each_word_of_items(std::span<const StubItem> items, F &f) {
  auto opt = [&f](const std::optional<std::string> &t) {
    if (t) words_of(*t, f);
  };
  for (const StubItem &item : items) {
    switch (item.kind()) {
    case StubItemKind::Import:
      break;
    case StubItemKind::Verbatim:
      words_of(item.get<StubVerbatim>()->text, f);
      break;
    case StubItemKind::Variable:
      opt(item.get<StubVariable>()->annotation);
      opt(item.get<StubVariable>()->value);
      break;
    case StubItemKind::Function: {
      const StubFunction &fn = *item.get<StubFunction>();
      for (const std::string &d : fn.decorators) words_of(d, f);
      for (const StubParam &p : fn.params) {
        opt(p.annotation);
        opt(p.default_value);
      }
      opt(fn.return_annotation);
      opt(fn.type_params);
      break;
    }
    case StubItemKind::Class: {
      const StubClass &c = *item.get<StubClass>();
      for (const std::string &d : c.decorators) words_of(d, f);
      words_of(c.bases, f);
      opt(c.type_params);
      each_word_of_items(c.body, f);
      break;
    }
    case StubItemKind::Conditional:
      for (const StubConditional::Branch &b : item.get<StubConditional>()->branches) {
        words_of(b.header, f);
        each_word_of_items(b.body, f);
      }
      break;
    }
  }
}

// The solved field of the class being extracted, for an attribute of its body.
const ClassField *solved_class_field(std::string_view name, const ExtractionContext &ctx) {
  if (!ctx.current_class) return nullptr;
  auto key = ctx.bindings().class_field_key(*ctx.current_class, name);
  if (!key) return nullptr;
  const std::shared_ptr<const ClassField> *field = ctx.answers.slot(*key).get();
  if (field == nullptr || *field == nullptr) return nullptr;
  const auto kind = (*field)->kind();
  if (kind != ClassFieldInner::Kind::ClassAttribute &&
      kind != ClassFieldInner::Kind::InstanceAttribute)
    return nullptr;
  return field->get();
}

// The class key of a class statement, by its name.
std::optional<Idx<binding::KeyClass>> class_key_of(const py::StmtClassDef &cls,
                                                   const ExtractionContext &ctx) {
  return ctx.bindings().find_key(binding::KeyClass{ShortIdentifier::from_identifier(cls.name)});
}

std::optional<ClassDefIndex> def_index_of(Idx<binding::KeyClass> key,
                                          const ExtractionContext &ctx) {
  const binding::BindingClass &b = ctx.bindings().get(key);
  if (b.kind == binding::BindingClass::Kind::ClassDef) return b.class_def->def_index;
  return b.def_index;
}

// What the class's ancestors declare under the names its body binds.
std::map<std::string, InheritedChain, std::less<>>
inherited_fields_of(Idx<binding::KeyClass> key, ClassDefIndex index, const ExtractionContext &ctx) {
  std::map<std::string, InheritedChain, std::less<>> out;
  if (!ctx.flags.inherited_fields) return out;
  const auto *cls = ctx.answers.slot(key).get();
  const auto &classes = ctx.bindings().metadata().classes;
  if (cls == nullptr || !cls->value || index.value >= classes.size()) return out;
  std::vector<std::string> names;
  for (const auto &entry : classes[index.value])
    names.emplace_back(ctx.bindings().names().text(entry.key));
  if (names.empty()) return out;
  std::vector<InheritedChain> fields = ctx.flags.inherited_fields(*cls->value, names);
  for (size_t i = 0; i < names.size() && i < fields.size(); ++i) {
    if (!fields[i].empty()) out.emplace(std::move(names[i]), std::move(fields[i]));
  }
  return out;
}

bool has_function_named(const std::vector<StubItem> &items, std::string_view name) {
  return std::any_of(items.begin(), items.end(), [name](const StubItem &item) {
    const StubFunction *f = item.get<StubFunction>();
    return f != nullptr && f->name == name;
  });
}

// The dataclass-like class's synthesized `__init__`, as a stub function.
std::optional<StubItem> synthesized_init(ClassDefIndex index, ExtractionContext &ctx) {
  auto key = ctx.bindings().find_key(binding::KeyClassSynthesizedFields{index});
  if (!key) return std::nullopt;
  const auto *fields = ctx.answers.slot(*key).get();
  if (fields == nullptr || *fields == nullptr) return std::nullopt;
  const ClassSynthesizedField *init = (*fields)->get(Name("__init__"));
  if (init == nullptr) return std::nullopt;
  const Type &ty = init->field().ty();
  if (!ty.is(TypeKind::Function)) return std::nullopt;
  const Callable &sig = ty.get<TypeKind::Function>().signature;
  if (sig.params.kind() != Params::Kind::List) return std::nullopt;
  const std::vector<Param> &params = sig.params.param_list().items();
  StubFunction f;
  f.name = "__init__";
  f.return_annotation = "None";
  const bool has_varargs = std::any_of(params.begin(), params.end(), [](const Param &p) {
    return p.kind() == Param::Kind::Varargs;
  });
  bool seen_kw_only = false;
  for (size_t i = 0; i < params.size(); ++i) {
    const Param &p = params[i];
    StubParam out;
    out.name = p.name() ? p.name()->str() : "_";
    switch (p.kind()) {
    case Param::Kind::PosOnly:
    case Param::Kind::Pos:
      break;
    case Param::Kind::Varargs:
      out.prefix = "*";
      break;
    case Param::Kind::KwOnly:
      if (!seen_kw_only && !has_varargs) f.params.push_back(StubParam::marker("*"));
      seen_kw_only = true;
      break;
    case Param::Kind::Kwargs:
      out.prefix = "**";
      break;
    }
    if (out.name != "self" && out.name != "cls") out.annotation = formatted(p.ty(), ctx);
    if (p.has_required() && !p.required().is_required()) out.default_value = "...";
    f.params.push_back(std::move(out));
    const bool last_pos_only =
        p.kind() == Param::Kind::PosOnly &&
        (i + 1 == params.size() || params[i + 1].kind() != Param::Kind::PosOnly);
    if (last_pos_only) f.params.push_back(StubParam::marker("/"));
  }
  return StubItem{std::move(f)};
}

// The instance attributes the binder recorded for the class, sorted by name, placed before
// the first `__init__` (or at the start).
void add_instance_attributes(ClassDefIndex index, std::vector<StubItem> &body,
                             ExtractionContext &ctx) {
  const binding::Bindings &b = ctx.bindings();
  const auto &classes = b.metadata().classes;
  if (index.value >= classes.size()) return;
  std::vector<StubItem> attrs;
  // An attribute named like a module-level name that the class's own text uses would hide
  // that name inside the class (a `box` attribute in a class whose annotations say box.Box).
  const std::set<std::string, std::less<>> used = words_of_items(body);
  for (const auto &entry : classes[index.value]) {
    const std::string_view name = b.names().text(entry.key);
    if (ctx.top_level_names.count(name) != 0 && used.count(name) != 0) continue;
    const bool present = std::any_of(body.begin(), body.end(), [name](const StubItem &item) {
      const StubVariable *v = item.get<StubVariable>();
      return v != nullptr && v->name == name;
    });
    if (present) continue;
    const bool dunder = name.size() >= 4 && name.starts_with("__") && name.ends_with("__");
    if (!dunder && name.starts_with("_") && !ctx.flags.include_private) continue;
    auto key = b.class_field_key(index, entry.key);
    if (!key) continue;
    const std::shared_ptr<const ClassField> *field = ctx.answers.slot(*key).get();
    if (field == nullptr || *field == nullptr) continue;
    if ((*field)->kind() != ClassFieldInner::Kind::InstanceAttribute) continue;
    attrs.push_back(StubItem{StubVariable{std::string(name), formatted((*field)->ty(), ctx), {}}});
  }
  if (attrs.empty()) return;
  std::stable_sort(attrs.begin(), attrs.end(), [](const StubItem &a, const StubItem &b) {
    return a.get<StubVariable>()->name < b.get<StubVariable>()->name;
  });
  auto at = std::find_if(body.begin(), body.end(), [](const StubItem &item) {
    const StubFunction *f = item.get<StubFunction>();
    return f != nullptr && f->name == "__init__";
  });
  body.insert(at, std::make_move_iterator(attrs.begin()), std::make_move_iterator(attrs.end()));
}

} // namespace

std::map<std::pair<uint32_t, uint32_t>, Idx<binding::KeyDecoratedFunction>>
decorated_functions_of(const binding::Bindings &bindings) {
  std::map<std::pair<uint32_t, uint32_t>, Idx<binding::KeyDecoratedFunction>> out;
  const auto &keys = bindings.keys<binding::KeyDecoratedFunction>();
  for (size_t i = 0; i < keys.len(); ++i) {
    const auto idx = Idx<binding::KeyDecoratedFunction>::from_position(i);
    out.emplace(range_pair(keys.idx_to_key(idx).id.range), idx);
  }
  return out;
}

ExportedNames exported_names_of(const py::NodeList<py::Stmt> &body, ModuleName name, bool is_init) {
  const Definitions defs = Definitions::new_(
      body, name, is_init, SysInfo::new_(PythonVersion(3, 13, 0), PythonPlatform::new_("linux")));
  if (defs.dunder_all_state.kind != DunderAllStateKind::Explicit) return std::nullopt;
  std::set<std::string, std::less<>> names;
  for (const DunderAllEntry &entry : defs.dunder_all) {
    switch (entry.kind) {
    case DunderAllEntryKind::Listed:
      names.insert(entry.name.str());
      break;
    case DunderAllEntryKind::Removed:
      names.erase(entry.name.str());
      break;
    case DunderAllEntryKind::FromModule:
      return std::nullopt;
    }
  }
  return names;
}

std::set<std::string, std::less<>> words_of_items(std::span<const StubItem> items) {
  std::set<std::string, std::less<>> out;
  auto add = [&out](std::string_view word) { out.emplace(word); };
  each_word_of_items(items, add);
  return out;
}

bool should_include_name(std::string_view name, bool include_private, bool in_class,
                         const ExportedNames &exported) {
  if (!in_class && exported) return exported->find(name) != exported->end();
  if (name.size() >= 2 && name.starts_with("__")) {
    if (name.ends_with("__")) return true;
    if (!in_class) return false;
  }
  if (name.empty()) return true;
  return name[0] != '_' || include_private;
}

bool has_overload_decorator(const py::NodeList<py::Decorator> &decorators) {
  for (const py::Decorator &d : decorators) {
    const py::Expr &e = d.expression;
    if (const auto *name = e.dyn<py::ExprName>(); name && name->id == "overload") return true;
    if (const auto *attr = e.dyn<py::ExprAttribute>(); attr && attr->attr.id == "overload") {
      const auto *base = attr->value.dyn<py::ExprName>();
      if (base && (base->id == "typing" || base->id == "typing_extensions")) return true;
    }
  }
  return false;
}

bool is_type_checking_guard(const py::Expr &test) {
  if (const auto *name = test.dyn<py::ExprName>()) return name->id == "TYPE_CHECKING";
  if (const auto *attr = test.dyn<py::ExprAttribute>()) return attr->attr.id == "TYPE_CHECKING";
  if (const auto *op = test.dyn<py::ExprBoolOp>(); op && op->op == py::BoolOp::Or) {
    return std::any_of(op->values.begin(), op->values.end(),
                       [](const py::Expr &e) { return is_type_checking_guard(e); });
  }
  return false;
}

std::string expr_source_text(const py::Expr &expr, const Module &module) {
  const std::string_view text = code(module, expr.range());
  if (text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos)
    return fmt::format("({})", text);
  return std::string(text);
}

std::optional<std::string> simple_value_text(const py::Expr &expr, const Module &module) {
  if (const auto *b = expr.dyn<py::ExprBooleanLiteral>()) return b->value ? "True" : "False";
  if (expr.is<py::ExprNoneLiteral>()) return "None";
  if (expr.is<py::ExprEllipsisLiteral>()) return "...";
  if (expr.is<py::ExprStringLiteral>() || expr.is<py::ExprBytesLiteral>() ||
      expr.is<py::ExprNumberLiteral>())
    return expr_source_text(expr, module);
  return std::nullopt;
}

std::string format_default(const py::Expr &expr, const Module &module) {
  if (expr.is<py::ExprEllipsisLiteral>()) return "...";
  if (std::optional<std::string> simple = simple_value_text(expr, module)) return *simple;
  if (const auto *unary = expr.dyn<py::ExprUnaryOp>();
      unary && unary->op == py::UnaryOp::USub && unary->operand.is<py::ExprNumberLiteral>())
    return expr_source_text(expr, module);
  if (const auto *tuple = expr.dyn<py::ExprTuple>(); tuple && tuple->elts.empty()) return "()";
  return "...";
}

namespace {

// The name an annotation ends in (`Optional` of `typing.Optional`).
std::string_view annotation_name(const py::Expr &e) {
  if (const auto *name = e.dyn<py::ExprName>()) return name->id.view();
  if (const auto *attr = e.dyn<py::ExprAttribute>()) return attr->attr.id.view();
  return {};
}

// Whether a written annotation says it lets `None` in: `None`, `Optional[...]`, a union with a
// member that does, `Any`, `object`. Where the text does not say, `| None` is added, which is
// at worst redundant (an alias that holds `None` already).
bool admits_none(const py::Expr &e) {
  if (e.is<py::ExprNoneLiteral>()) return true;
  if (const auto *bin = e.dyn<py::ExprBinOp>(); bin && bin->op == py::Operator::BitOr)
    return admits_none(bin->left) || admits_none(bin->right);
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    const std::string_view head = annotation_name(sub->value);
    if (head == "Optional") return true;
    if (head != "Union" && head != "Annotated") return false;
    if (const auto *tuple = sub->slice.dyn<py::ExprTuple>()) {
      if (head == "Annotated") return !tuple->elts.empty() && admits_none(tuple->elts[0]);
      return std::any_of(tuple->elts.begin(), tuple->elts.end(),
                         [](const py::Expr &m) { return admits_none(m); });
    }
    return admits_none(sub->slice);
  }
  const std::string_view name = annotation_name(e);
  return name == "Any" || name == "object";
}

// The annotation text with `| None` added: inside the quotes of a string annotation.
std::string with_none(std::string text, const py::Expr &annotation) {
  if (annotation.is<py::ExprStringLiteral>() && text.size() >= 2 && text.front() == text.back() &&
      (text.front() == '"' || text.front() == '\'') &&
      text.find(text.front(), 1) == text.size() - 1) {
    text.insert(text.size() - 1, " | None");
    return text;
  }
  return text + " | None";
}

// The class of a literal default (`False`, `0`, `-1.5`, `"x"`, `b""`), which is what a caller
// passes in its place; none for any other default.
std::optional<std::string_view> literal_default_class(const py::Expr &e) {
  if (e.is<py::ExprBooleanLiteral>()) return "bool";
  if (e.is<py::ExprStringLiteral>()) return "str";
  if (e.is<py::ExprBytesLiteral>()) return "bytes";
  const py::Expr *number = &e;
  if (const auto *unary = e.dyn<py::ExprUnaryOp>();
      unary && (unary->op == py::UnaryOp::USub || unary->op == py::UnaryOp::UAdd))
    number = &unary->operand;
  if (const auto *n = number->dyn<py::ExprNumberLiteral>()) {
    switch (n->value.kind) {
    case py::NumberKind::Int:
      return "int";
    case py::NumberKind::Float:
      return "float";
    case py::NumberKind::Complex:
      return "complex";
    }
  }
  return std::nullopt;
}

} // namespace

StubParam make_param(std::string prefix, const py::Parameter &param, const py::Expr *default_value,
                     const Param *solved, ExtractionContext &ctx) {
  StubParam out;
  out.prefix = std::move(prefix);
  out.name = param.name.id.str();
  const bool none_default = default_value != nullptr && default_value->is<py::ExprNoneLiteral>();
  if (!param.annotation.is_none()) {
    out.annotation = expr_source_text(param.annotation, ctx.module);
    // `x: str = None`, which checkers read as `str` and then reject the default (the implicit
    // Optional of old): written as the union it means.
    if (none_default && !admits_none(param.annotation))
      out.annotation = with_none(std::move(*out.annotation), param.annotation);
  } else if (out.name != "self" && out.name != "cls") {
    // An unannotated parameter with a literal default takes what the default is; the solved
    // type of an unannotated parameter says nothing more.
    std::optional<std::string_view> literal =
        default_value != nullptr ? literal_default_class(*default_value) : std::nullopt;
    if (solved != nullptr) out.annotation = formatted(solved->ty(), ctx);
    if (literal && (!out.annotation || *out.annotation == annotation::kIncomplete))
      out.annotation = std::string(*literal);
  }
  if (default_value != nullptr) out.default_value = format_default(*default_value, ctx.module);
  return out;
}

std::optional<StubVariable> extract_assign_name_as_written(const py::ExprName &target,
                                                           const py::Expr *value,
                                                           ExtractionContext &ctx, bool in_class,
                                                           bool in_enum);

// The names every module has before its first line runs; a stub that declares one again is
// told it redefines it (six's `__package__ = __name__`).
bool is_implicit_module_global(std::string_view name) {
  for (std::string_view implicit : {"__name__", "__package__", "__file__", "__doc__", "__spec__",
                                    "__loader__", "__builtins__", "__cached__", "__dict__"}) {
    if (name == implicit) return true;
  }
  return false;
}

std::optional<StubVariable> extract_assign_name(const py::ExprName &target, const py::Expr *value,
                                                ExtractionContext &ctx, bool in_class,
                                                bool in_enum) {
  if (!in_class && is_implicit_module_global(target.id.view())) return std::nullopt;
  std::optional<StubVariable> v =
      extract_assign_name_as_written(target, value, ctx, in_class, in_enum);
  // Every class inherits `object`'s `__class__` property, which only a variable left open
  // overrides whatever the value.
  if (in_class && !in_enum && v && target.id.view() == "__class__")
    return open_variable("__class__", false, ctx);
  const ClassField *base =
      in_class && !in_enum && v && v->annotation ? inherited_field(target.id.view(), ctx) : nullptr;
  if (base == nullptr) return v;
  const bool class_var = inherited_as_class_var(target.id.view(), ctx);
  if (is_variable(*base)) {
    // Over an ancestor's variable the member takes the ancestor's declaration where its own
    // would clash: a class variable over an instance variable, or another type than one the
    // ancestor's stub declares (a mutable variable's override must keep its type). A variable
    // the ancestor's stub leaves undeclared (a literal value) holds its overrides to nothing.
    const bool declared = !may_be_left_undeclared(*base);
    const bool class_var_over_instance = v->annotation->starts_with("ClassVar[") && !class_var;
    if (declared || class_var_over_instance) {
      v->annotation = variable_override_annotation(*base, class_var, ctx);
      if (value != nullptr && !v->value) v->value = "...";
      return v;
    }
  }
  if (class_var && !v->annotation->starts_with("ClassVar[")) {
    // The ancestors' stubs declare a class variable (a function or a property object a class
    // assigns, `digest = hashlib.sha256`), which an instance variable may not override.
    ctx.imports.insert("ClassVar");
    v->annotation = fmt::format("ClassVar[{}]", *v->annotation);
  }
  return v;
}

std::optional<StubVariable> extract_assign_name_as_written(const py::ExprName &target,
                                                           const py::Expr *value,
                                                           ExtractionContext &ctx, bool in_class,
                                                           bool in_enum) {
  const std::string_view name = target.id.view();
  if (!in_class && name == "__all__" && value != nullptr) {
    if (!value->is<py::ExprList>() && !value->is<py::ExprTuple>()) return std::nullopt;
    ctx.dunder_all_written = true;
    return StubVariable{"__all__", std::nullopt, expr_source_text(*value, ctx.module)};
  }
  if (!keep_name(name, in_class, ctx)) return std::nullopt;
  if (in_enum) {
    return StubVariable{std::string(name), std::nullopt,
                        value != nullptr ? format_default(*value, ctx.module) : "..."};
  }
  StubVariable v{std::string(name), std::nullopt, std::nullopt};
  if (value != nullptr) v.value = simple_value_text(*value, ctx.module);
  // Over what an ancestor declares, the member is written in a form that declaration accepts.
  if (const ClassField *base = in_class ? inherited_field(name, ctx) : nullptr) {
    const ClassField *own = own_field(name, ctx);
    if (is_accessor(*base) && (own == nullptr || !is_accessor(*own))) {
      // A value over a property or descriptor: checkers hold a declared variable to the
      // accessor's own type, which is no type of the value, so its type is left open.
      ctx.incomplete = true;
      v.annotation = std::string(annotation::kIncomplete);
      return v;
    }
  }
  // A class attribute is written as the class sees it: the field's type (widened, or the one
  // a base class declares), marked ClassVar only where the field is one. The assigned value's
  // own type would clash with a base class's declaration.
  if (const ClassField *field = in_class ? solved_class_field(name, ctx) : nullptr) {
    // A literal value (or a tuple or list of them) that the field's type is no wider than stays
    // undeclared, as in the source: declared, it would hold every override in a subclass to
    // the literal's type (`list_display = ('a',)` beside a base's `('__str__',)`).
    if (value != nullptr && is_literal_argument(*value) &&
        field_is_value_type(*value, field->ty())) {
      v.value = expr_source_text(*value, ctx.module);
      return v;
    }
    std::string text = formatted(field->ty(), ctx);
    if (field->is_class_var()) {
      ctx.imports.insert("ClassVar");
      text = fmt::format("ClassVar[{}]", text);
    }
    v.annotation = std::move(text);
    if (value != nullptr && !v.value) v.value = "...";
    return v;
  }
  if (std::optional<Type> t = key_type(ctx, Key::definition(target.range))) {
    std::string text = formatted(*t, ctx);
    if (in_class) {
      ctx.imports.insert("ClassVar");
      text = fmt::format("ClassVar[{}]", text);
    }
    v.annotation = std::move(text);
  }
  if (!v.annotation && !v.value) return std::nullopt;
  return v;
}

std::optional<StubItem> extract_class(const py::StmtClassDef &cls, ExtractionContext &ctx) {
  if (!keep_name(cls.name.id.view(), false, ctx)) return std::nullopt;
  StubClass out;
  out.name = cls.name.id.str();
  out.decorators = decorator_lines(cls.decorator_list, ctx.module);
  if (const py::Arguments *args = cls.arguments.get()) {
    std::string bases;
    auto append = [&bases](std::string_view part) {
      if (!bases.empty()) bases += ", ";
      bases += part;
    };
    for (const py::Expr &e : args->args) append(code(ctx.module, e.range()));
    for (const py::Keyword &k : args->keywords) {
      if (k.arg) {
        append(fmt::format("{}={}", k.arg->id.view(), code(ctx.module, k.value.range())));
      } else {
        append(fmt::format("**{}", code(ctx.module, k.value.range())));
      }
    }
    out.bases = std::move(bases);
  }
  out.docstring = docstring_of(cls.body, ctx);
  out.type_params = type_params_text(cls.type_params, ctx.module);

  std::optional<ClassDefIndex> index;
  std::shared_ptr<const ClassMetadata> metadata;
  std::map<std::string, InheritedChain, std::less<>> inherited;
  if (std::optional<Idx<binding::KeyClass>> key = class_key_of(cls, ctx)) {
    index = def_index_of(*key, ctx);
    if (auto mkey = ctx.bindings().find_key(binding::KeyClassMetadata{*index})) {
      if (const auto *m = ctx.answers.slot(*mkey).get()) metadata = *m;
    }
    inherited = inherited_fields_of(*key, *index, ctx);
  }
  const bool is_enum = metadata && metadata->enum_metadata.has_value();
  // Nested classes are judged as at module level, by name alone: `__all__` lists only the
  // module's own names, so it must not drop a class's nested classes.
  std::optional<std::set<std::string, std::less<>>> exported = std::move(ctx.exported_names);
  ctx.exported_names.reset();
  const std::optional<ClassDefIndex> enclosing = ctx.current_class;
  const bool enclosing_dataclass = ctx.in_dataclass;
  const bool enclosing_metaclass = ctx.in_metaclass;
  ctx.current_class = index;
  ctx.in_dataclass = metadata && metadata->dataclass_metadata.has_value();
  ctx.in_metaclass = metadata && metadata->is_metaclass;
  std::swap(ctx.inherited, inherited);
  out.body = extract_stmts(cls.body.span(), ctx, true, is_enum);
  std::swap(ctx.inherited, inherited);
  ctx.current_class = enclosing;
  ctx.in_dataclass = enclosing_dataclass;
  ctx.in_metaclass = enclosing_metaclass;
  ctx.exported_names = std::move(exported);
  if (index && metadata && !has_function_named(out.body, "__init__") &&
      (metadata->dataclass_metadata || metadata->pydantic_model_kind)) {
    if (std::optional<StubItem> init = synthesized_init(*index, ctx))
      out.body.push_back(std::move(*init));
  }
  if (index) add_instance_attributes(*index, out.body, ctx);
  return StubItem{std::move(out)};
}

std::vector<StubItem> extract_stmts(std::span<const py::Stmt> stmts, ExtractionContext &ctx,
                                    bool in_class, bool in_enum) {
  std::set<std::string_view> overloaded;
  for (const py::Stmt &s : stmts) {
    const auto *def = s.dyn<py::StmtFunctionDef>();
    if (def != nullptr && has_overload_decorator(def->decorator_list))
      overloaded.insert(def->name.id.view());
  }
  std::vector<StubItem> out;
  for (const py::Stmt &s : stmts) extract_stmt(s, ctx, in_class, in_enum, overloaded, out);
  return out;
}

} // namespace torvane::stubgen
