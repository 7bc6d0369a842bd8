// Generated code for an unknown name: a variable initialised to None, a function whose
// parameters come from the call being made, a class whose `__init__` takes them, each
// inserted above the statement that uses the name.

#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

// A plain name gives its identifier and an attribute access gives its last component, so `x`
// yields `x` and `cfg.path` yields `path`. Any other expression, such as a literal or a call,
// yields nullopt and leaves the choice of name to the caller.
std::optional<std::string> param_name_from_expr(const py::Expr &expr) {
  if (auto *n = expr.dyn<py::ExprName>()) return std::string(n->id.view());
  if (auto *a = expr.dyn<py::ExprAttribute>()) return std::string(a->attr.view());
  return std::nullopt;
}

// `Any` is treated like a missing type, so callers leave the annotation out instead of writing one
// that says nothing.
std::optional<Type> infer_annotation(Transaction &t, const Handle &handle, TextRange range) {
  std::optional<Type> ty = ide::get_type_trace(t, handle, range);
  if (!ty || ty->is_any()) return std::nullopt;
  return ty;
}

namespace {

struct GeneratedParam {
  std::string name;
  std::string prefix;
  std::optional<std::string> annotation;
};

} // namespace

std::vector<SingleEditFix> generate_code_actions(Transaction &t, const Handle &handle,
                                                 const LoadedModule &m, TextRange diagnostic) {
  std::vector<SingleEditFix> out;
  std::optional<std::string_view> name_text = code_at_range(m.text(), diagnostic);
  if (!name_text || name_text->empty()) return out;
  std::string name(*name_text);
  std::string indent;
  uint32_t at = 0;
  // `at` is the start of the line that the enclosing statement begins on, so a name used deep
  // inside a multi-line statement still gets its definition above the whole statement. Without an
  // enclosing statement the diagnostic's own line is used.
  if (auto stmt = find_enclosing_statement_range(m.tree(), diagnostic)) {
    std::tie(indent, at) = line_indent_and_start(m.text(), stmt->start);
  } else {
    std::tie(indent, at) = line_indent_and_start(m.text(), diagnostic.start);
  }
  std::shared_ptr<const Stdlib> stdlib = t.get_stdlib(handle.sys_info());

  // Parameters are taken only from a call whose callee is the unknown name itself. For `foo(a)`
  // with `foo` unknown the call is found; for `g(foo)` the callee is `g`, so `call` stays null and
  // the function is generated without parameters.
  const py::ExprCall *call = nullptr;
  for (const py::NodeRef &n : nodes_at(m.tree(), diagnostic.start)) {
    auto *c = n.dyn<py::ExprCall>();
    if (!c) continue;
    auto *callee = c->func.dyn<py::ExprName>();
    if (callee && callee->id.view() == name && callee->range.start <= diagnostic.start &&
        callee->range.end >= diagnostic.end) {
      call = c;
      break;
    }
  }
  std::vector<GeneratedParam> params;
  if (call) {
    uint32_t counter = 1;
    std::set<std::string, std::less<>> taken;
    // The name comes from the first source that has one: the keyword's own name, the argument
    // expression, the fallback, then a numbered `argN`. The counter moves only when `argN` is
    // used, so `f(1, x, 2)` gives `arg1, x, arg2`.
    auto add = [&](const py::Expr *named_from, std::optional<std::string> fixed, std::string prefix,
                   const py::Expr &typed, std::string_view fallback) {
      std::string base;
      if (fixed)
        base = *fixed;
      else if (auto n = named_from ? param_name_from_expr(*named_from) : std::nullopt)
        base = *n;
      else if (!fallback.empty())
        base = std::string(fallback);
      else
        base = fmt::format("arg{}", counter++);
      std::string unique = base;
      // Python rejects a repeated parameter name, so `f(x, x)` becomes `x, x_1`.
      for (int32_t i = 1; taken.contains(unique); ++i) unique = fmt::format("{}_{}", base, i);
      taken.insert(unique);
      // `*x` and `**m` annotate each element and each value, not the collection that is
      // unpacked: the collection's type would make the generated function refuse the call.
      std::optional<std::string> annotation;
      if (stdlib && prefix.empty()) {
        if (auto ty = infer_annotation(t, handle, typed.range()))
          annotation = type_to_annotation(*ty, *stdlib);
      }
      params.push_back(GeneratedParam{unique, std::move(prefix), std::move(annotation)});
    };
    for (const py::Expr &a : call->arguments.args) {
      if (auto *s = a.dyn<py::ExprStarred>())
        add(&s->value, std::nullopt, "*", s->value, "");
      else
        add(&a, std::nullopt, "", a, "");
    }
    // Named keywords go first and `**` unpackings follow in a second pass, because a `**`
    // parameter must be last in a `def`. The call `f(**m, k=1)` gives `k` and then `**m`.
    for (const py::Keyword &k : call->arguments.keywords) {
      if (k.arg) add(nullptr, std::string(k.arg->view()), "", k.value, "");
    }
    for (const py::Keyword &k : call->arguments.keywords) {
      if (!k.arg) add(&k.value, std::nullopt, "**", k.value, "kwargs");
    }
  }
  std::vector<std::string> texts;
  for (const GeneratedParam &p : params) {
    // An empty annotation counts as none, since `x: ` with nothing after the colon would not
    // parse.
    texts.push_back(p.annotation && !p.annotation->empty()
                        ? fmt::format("{}{}: {}", p.prefix, p.name, *p.annotation)
                        : p.prefix + p.name);
  }
  std::string plist = fmt::format("{}", fmt::join(texts, ", "));
  // The range is empty, so the edit inserts text and replaces nothing. All three fixes share it as
  // alternatives.
  TextRange ins{at, at};

  std::optional<std::string> var_annotation;
  if (stdlib) {
    // The variable starts as None, so its annotation has to admit None besides the inferred type.
    if (auto ty = infer_annotation(t, handle, diagnostic))
      var_annotation = type_to_annotation(optional(*ty), *stdlib);
  }
  out.push_back(SingleEditFix{fmt::format("Generate variable `{}`", name), m.module, ins,
                              var_annotation && !var_annotation->empty()
                                  ? fmt::format("{}{}: {} = None\n", indent, name, *var_annotation)
                                  : fmt::format("{}{} = None\n", indent, name)});
  out.push_back(
      SingleEditFix{fmt::format("Generate function `{}`", name), m.module, ins,
                    fmt::format("{}def {}({}):\n{}    pass\n", indent, name, plist, indent)});
  // With parameters, `Foo(a)` leads to `def __init__(self, a)`. Without them the class body is a
  // bare `pass`.
  std::string cls =
      plist.empty() ? fmt::format("{}class {}:\n{}    pass\n", indent, name, indent)
                    : fmt::format("{}class {}:\n{}    def __init__(self, {}):\n{}        pass\n",
                                  indent, name, indent, plist, indent);
  out.push_back(SingleEditFix{fmt::format("Generate class `{}`", name), m.module, ins, cls});
  return out;
}

} // namespace torvane::quick_fixes
