// Functions written in the two shape languages: `@type_shape_dsl_function` definitions are
// checked and copied for the solver, `@shape_dsl_function` definitions are converted, and
// `@uses_shape_dsl(f)` ties an ordinary function to a shape function.

#include "lib/binding/key_tables.h"
#include "lib/binding/shapes/meta_shape_dsl.h"
#include "lib/binding/shapes/shape_hooks.h"
#include "lib/error/collector.h"
#include "python_parser/ast_ops.h"
#include "types/shapes/shape_dsl.h"

#include <fmt/format.h>

namespace torvane::binding {

namespace {

// A copy of a whole `def` statement that outlives the walk's changes to the original (string
// annotations are replaced in place), owned together with the nodes it is made of.
struct CopiedDefinition {
  // Declared before `stmt` because members are destroyed in reverse order: the statement goes
  // first, while the arena holding its nodes still exists.
  py::Arena arena;
  py::Stmt stmt;
};

} // namespace

// Sorts the decorators of one `def` into the facts the solver needs. The two defining decorators
// exclude each other, whereas `@uses_shape_dsl` is looked for in every case, even after an error
// about the others. Problems go to `cx.errors`, and the matching field of the result then stays
// unset.
ShapeDslFacts shape_dsl_declarations(const ShapeContext &cx, py::StmtFunctionDef &def,
                                     bool top_level) {
  ShapeDslFacts out;
  const py::Decorator *shape_dsl = nullptr;
  const py::Decorator *type_shape_dsl = nullptr;
  for (const py::Decorator &d : def.decorator_list) {
    auto se = cx.special_export(d.expression);
    // The first decorator of each kind is kept; a repeated one changes nothing.
    if (se == SpecialExport::ShapeDslFunction && shape_dsl == nullptr) shape_dsl = &d;
    if (se == SpecialExport::TypeShapeDslFunction && type_shape_dsl == nullptr) type_shape_dsl = &d;
  }
  const py::Parameters *params = def.parameters.get();
  if (shape_dsl != nullptr && type_shape_dsl != nullptr) {
    cx.errors.add(def.name.range, ErrorKind::InvalidArgument,
                  "`@shape_dsl_function` and `@type_shape_dsl_function` cannot be combined");
  } else if (type_shape_dsl != nullptr) {
    auto refuse = [&](TextRange range, std::string_view phrase) {
      cx.errors.add(range, ErrorKind::InvalidArgument,
                    fmt::format("@type_shape_dsl_function {}", phrase));
    };
    // Without a parameter list there is no range to point at, so the error falls on the function's
    // name.
    TextRange params_range = params != nullptr ? params->range : def.name.range;
    bool ok = false;
    // The tests form one chain, so a definition gets at most one of these errors, and the
    // parameter loops below run only once the overall form is accepted.
    if (!top_level) {
      refuse(def.range, "must decorate a top-level function");
    } else if (def.is_async) {
      refuse(def.range, "does not support async functions");
    } else if (def.type_params) {
      refuse(def.range, "does not support type parameters");
    } else if (params == nullptr || !params->posonlyargs.empty() || params->args.empty() ||
               params->vararg || !params->kwonlyargs.empty() || params->kwarg) {
      refuse(params_range,
             "supports only ordinary positional parameters and requires at least one");
    } else {
      ok = true;
      // Compares each name with the ones before it, so the error lands on the later duplicate: for
      // `(a, b, a)` it is found at i = 2, j = 0 and reported on the third parameter. Clearing `ok`
      // ends this loop and skips the one for defaults.
      for (size_t i = 0; ok && i < params->args.size(); ++i) {
        const py::Identifier &n = params->args[i].parameter.name;
        for (size_t j = 0; j < i; ++j) {
          if (params->args[j].parameter.name.id == n.id) {
            refuse(n.range, "parameter names must be unique");
            ok = false;
            break;
          }
        }
      }
      for (size_t i = 0; ok && i < params->args.size(); ++i) {
        if (params->args[i].default_value) {
          refuse(params->args[i].range, "does not support parameter defaults");
          ok = false;
        }
      }
    }
    if (ok) {
      // Statement and arena share one allocation, so a single reference count keeps both alive.
      auto copy = std::make_shared<CopiedDefinition>();
      py::Stmt view(&def); // a handle only: the module's arena owns the node
      copy->stmt = py::clone(view, copy->arena);
      view.reset();
      auto parsed = std::make_shared<ParsedTypeShapeDslFunction>();
      // Aliasing constructor: the pointer leads to the statement, but ownership is of the whole
      // `CopiedDefinition`, so the arena lives as long as anyone holds the definition.
      parsed->definition = std::shared_ptr<const void>(copy, &copy->stmt);
      parsed->name = def.name.id;
      out.type_shape_dsl_def = std::move(parsed);
    }
  } else if (shape_dsl != nullptr && params != nullptr) {
    auto warn = [&](TextRange range, std::string_view what) {
      cx.errors.add(
          range, ErrorKind::InvalidArgument,
          fmt::format("@shape_dsl_function: {} parameters are not supported in the shape DSL "
                      "and will be ignored",
                      what));
    };
    // These do not stop the conversion below. For keyword-only and positional-only parameters the
    // first one stands for the whole group, so `(*, a, b)` gives one error, at `a`.
    if (params->vararg) warn(params->vararg->range, "*args");
    if (params->kwarg) warn(params->kwarg->range, "**kwargs");
    if (!params->kwonlyargs.empty()) warn(params->kwonlyargs[0].range, "keyword-only");
    if (!params->posonlyargs.empty()) warn(params->posonlyargs[0].range, "positional-only");
  }
  // Tested again because this stands apart from the chain above: with both decorators present
  // nothing is converted. A definition without a parameter list is still converted, though it
  // skipped the parameter errors.
  if (shape_dsl != nullptr && type_shape_dsl == nullptr) {
    auto converted = meta_shape_dsl::convert_fndef(def);
    if (auto *e = std::get_if<meta_shape_dsl::DslCompileError>(&converted)) {
      cx.errors.add(e->range, ErrorKind::InvalidArgument,
                    fmt::format("@shape_dsl_function: {}", e->message));
    } else {
      out.shape_dsl_def = meta_shape_dsl::to_binding_handle(Arc<ShapeDslFunction>::make(
          Arc<ShapeDslDefinition>(std::get<Arc<meta_shape_dsl::DslFnDef>>(std::move(converted)))));
    }
  }
  // The first usable decorator wins. One that is not a call, has no positional argument or starts
  // with a starred one is passed over without an error, and so is an argument that is not a plain
  // name: `@uses_shape_dsl(m.f)` leaves the search running to the next decorator.
  for (const py::Decorator &d : def.decorator_list) {
    const auto *call = d.expression.dyn<py::ExprCall>();
    if (call == nullptr || cx.special_export(call->func) != SpecialExport::UsesShapeDsl) continue;
    const py::Expr *first = call->arguments.args.empty() ? nullptr : &call->arguments.args[0];
    if (first == nullptr || first->is<py::ExprStarred>()) continue;
    if (const auto *n = first->dyn<py::ExprName>()) {
      out.uses_shape_dsl_ir_name = ShortIdentifier{n->range};
      break;
    }
  }
  return out;
}

// Reads the `capture_init` list from the `@uses_shape_dsl` decorator on a class body's `forward`.
// An absent result means no such list was found, while `capture_init=[]` gives a present but empty
// vector, so callers can tell the two apart.
std::optional<std::vector<NameId>> capture_init_names(const ShapeContext &cx,
                                                      std::span<const py::Stmt> body) {
  for (const py::Stmt &s : body) {
    const auto *def = s.dyn<py::StmtFunctionDef>();
    if (def == nullptr || def->name.view() != "forward") continue;
    for (const py::Decorator &d : def->decorator_list) {
      const auto *call = d.expression.dyn<py::ExprCall>();
      if (call == nullptr || call->arguments.keywords.empty()) continue;
      if (cx.special_export(call->func) != SpecialExport::UsesShapeDsl) continue;
      const py::Keyword *kw = call->arguments.find_keyword("capture_init");
      if (kw == nullptr) continue;
      const auto *l = kw->value.dyn<py::ExprList>();
      // A value that is not a list display, such as a tuple, is skipped silently and the next
      // decorator is tried.
      if (l == nullptr) continue;
      std::vector<NameId> names;
      for (const py::Expr &el : l->elts) {
        if (const auto *str = el.dyn<py::ExprStringLiteral>()) {
          names.push_back(cx.intern(str->to_str()));
        } else {
          // A bad entry is reported and left out, and the others are kept in order: `["a", 3,
          // "b"]` yields `a` and `b` with one error at the `3`.
          cx.errors.add(el.range(), ErrorKind::InvalidArgument,
                        "`capture_init` entries must be string literals");
        }
      }
      return names;
    }
    // The search ends at the first `forward` among the direct statements of the body; a later
    // redefinition is not consulted, even if this one has no list.
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace torvane::binding
