// Declares a TypedDict, a dataclass or a pydantic model with one field per key of the dict
// display at the cursor, typed from the values' inferred types, above the statement that
// holds the dict. The dict itself is left as it is.

#include "lib/binding/case_mapping.h"
#include "lib/state/lsp/annotation_renderer.h"
#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/identifier.h"
#include "python_model/keywords.h"
#include "types/visit.h"

#include "util/check.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <map>

namespace torvane::quick_fixes {

namespace {

// Locates one dict display, turns its string keys into an ordered list of fields, picks an unused
// class name, and then builds three code actions from that same data. The result is all or
// nothing: one key that cannot be a field name ends the whole request. While the fields are built,
// the names their annotations need are gathered on the side, split between `typing` and other
// modules, so each action can write its own import lines. The field list and the class name must
// be final before the actions are built, since titles and class bodies copy them.
struct Field {
  std::string name;
  std::string annotation;
};

// Each line ends in a line break because the text is inserted at the start of a line and pushes
// the statement there down. With an empty indent, `Config`, base `TypedDict` and one field `port`
// of `int`, the result is `class Config(TypedDict):` followed by `    port: int`.
std::string build_class_body(std::string_view indent, std::string_view class_name,
                             std::string_view base, const std::vector<Field> &fields,
                             std::optional<std::string_view> decorator) {
  std::string out;
  if (decorator) out += fmt::format("{}{}\n", indent, *decorator);
  // An empty base drops the parentheses too, which is how the dataclass variant gets `class
  // Config:`.
  out += fmt::format("{}class {}{}:\n", indent, class_name,
                     base.empty() ? std::string() : fmt::format("({})", base));
  for (const Field &f : fields) out += fmt::format("{}    {}: {}\n", indent, f.name, f.annotation);
  // An empty dict display gives no fields, and a Python class body may not be empty.
  if (fields.empty()) out += fmt::format("{}    pass\n", indent);
  return out;
}

// Letters and digits in the sense of Unicode: the Alphabetic property or a numeric category.
bool is_letter_or_digit(utf8proc_int32_t c) {
  if (binding::is_alphabetic(static_cast<char32_t>(c))) return true;
  // The underscore falls in none of these categories, so it separates words in `class_name_from`.
  switch (utf8proc_category(c)) {
  case UTF8PROC_CATEGORY_ND:
  case UTF8PROC_CATEGORY_NL:
  case UTF8PROC_CATEGORY_NO:
    return true;
  default:
    return false;
  }
}

bool is_letter(utf8proc_int32_t c) { return binding::is_alphabetic(static_cast<char32_t>(c)); }

// Each word's first character upper-cased and the rest kept as they are; every character
// that is not a letter or digit is dropped as a word break.
std::string class_name_from(std::string_view base) {
  // Traced: `http_server` gives `HttpServer`, and `userID` gives `UserID` because the tail of a
  // word is not lower-cased.
  std::string out;
  bool word_start = true;
  // Holds the first kept character as written in the source; it decides the fallback and the
  // prefix after the loop.
  std::optional<utf8proc_int32_t> first;
  const auto *p = reinterpret_cast<const utf8proc_uint8_t *>(base.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(base.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) {
      // Not UTF-8 (the name comes from parsed source, so this does not happen): a break.
      n = 1;
      c = -1;
    }
    p += n;
    left -= n;
    if (c < 0 || !is_letter_or_digit(c)) {
      word_start = true;
      continue;
    }
    if (!first) first = c;
    // The pointer has already moved past the character, so its bytes start `n` back.
    const std::string_view character(reinterpret_cast<const char *>(p - n), static_cast<size_t>(n));
    if (word_start) {
      out += binding::full_upper_case(character);
    } else {
      out.append(character);
    }
    word_start = false;
  }
  // A name such as `_` or `__` has nothing to keep.
  if (!first) return "Model";
  // A class name cannot start with a digit: `_2x` is reduced to `2x` and becomes `Model2x`.
  if (!is_letter(*first)) out = "Model" + out;
  return out;
}

} // namespace

std::optional<std::vector<LocalRefactorCodeAction>>
convert_dict_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::optional<LoadedModule> loaded = load_module(t, handle);
  if (!loaded) return std::nullopt;
  const LoadedModule &m = *loaded;
  std::string_view text = m.text();
  const py::ExprDict *dict = nullptr;
  // An empty range is a bare cursor, which may stand anywhere in the dict; a real selection has to
  // cover exactly the dict.
  if (range.start == range.end) {
    for (const py::NodeRef &n : nodes_at(m.tree(), range.start)) {
      // The pointer is reassigned for each node, so it is null again after the loop when no node
      // was a dict.
      if ((dict = n.dyn<py::ExprDict>())) break;
    }
  } else {
    if (range.end > text.size()) return std::nullopt;
    auto parts = split_selection(text.substr(range.start, range.end - range.start), range);
    if (!parts || !is_exact_expression(m.tree(), parts->range)) return std::nullopt;
    for (const py::NodeRef &n : nodes_at(m.tree(), parts->range.start)) {
      // Several nodes can cover the start offset. With `{"a": 1}["a"]` selected, a dict starts
      // there but its range is shorter than the selection, so it is not taken.
      if (auto *d = n.dyn<py::ExprDict>(); d && d->range == parts->range) {
        dict = d;
        break;
      }
    }
  }
  if (!dict) return std::nullopt;
  std::string indent;
  uint32_t at = 0;
  // The class goes above the line where the whole statement starts, not the line of the dict,
  // which may lie in the middle of a call spread over several lines.
  if (auto stmt = find_enclosing_statement_range(m.tree(), dict->range))
    std::tie(indent, at) = line_indent_and_start(text, stmt->start);
  else
    std::tie(indent, at) = line_indent_and_start(text, dict->range.start);

  std::shared_ptr<const Stdlib> stdlib = t.get_stdlib(handle.sys_info());
  // Without answers or the standard library types the action is still offered, with every field
  // typed `Any`.
  bool have_answers = t.get_answers(handle) != nullptr;
  // The names the annotations use are imported with the class: `typing`'s on the class's own
  // `typing` line, the others as the renderer spells them.
  ide::AnnotationRenderer renderer(t, handle, m.ast, ide::ImportFormat::Absolute);
  ide::RenderedAnnotation annotation_imports;
  std::vector<std::string> typing_names;
  // Merges the imports of one rendered annotation into the shared lists, keeping one entry for
  // each module and one copy of each name, so two fields of the same type do not import it twice.
  auto note_imports = [&](const ide::RenderedAnnotation &r) {
    for (const Handle &h : r.module_imports) {
      if (std::find(annotation_imports.module_imports.begin(),
                    annotation_imports.module_imports.end(),
                    h) == annotation_imports.module_imports.end())
        annotation_imports.module_imports.push_back(h);
    }
    for (const ide::DirectImport &d : r.direct_imports) {
      const bool from_typing = d.handle.module().as_str() == "typing";
      std::vector<std::string> *names = from_typing ? &typing_names : nullptr;
      if (!from_typing) {
        auto it = std::find_if(annotation_imports.direct_imports.begin(),
                               annotation_imports.direct_imports.end(),
                               [&](const ide::DirectImport &e) { return e.handle == d.handle; });
        if (it == annotation_imports.direct_imports.end()) {
          annotation_imports.direct_imports.push_back({d.handle, {}});
          // `push_back` may reallocate the vector, so the iterator is taken again before a pointer
          // to its names is kept.
          it = std::prev(annotation_imports.direct_imports.end());
        }
        names = &it->names;
      }
      for (const std::string &n : d.names) {
        if (std::find(names->begin(), names->end(), n) == names->end()) names->push_back(n);
      }
    }
  };
  std::vector<Field> fields;
  std::map<std::string, size_t> index;
  for (const py::DictItem &item : dict->items) {
    auto *key = item.key ? item.key.dyn<py::ExprStringLiteral>() : nullptr;
    // A `**other` entry has no key, and a computed key has no name known here; either one declines
    // the whole dict.
    if (!key) return std::nullopt;
    std::string name(key->to_str());
    // Fields are written as `name: type`, so keys such as `"first-name"` or `"class"` cannot be
    // expressed.
    if (!is_python_identifier(name) || is_reserved_keyword(name)) return std::nullopt;
    std::string annotation = "Any";
    if (have_answers && stdlib) {
      if (auto ty = ide::get_type_trace(t, handle, item.value.range())) {
        Type promoted = promote_implicit_literals(*ty, *stdlib);
        // An empty display's element is still a solver variable in the recorded type; it is
        // written as `Any`, as the answer gives it.
        transform_mut(promoted, [](Type &n) {
          if (n.is(TypeKind::Var)) n = Type::any_implicit();
        });
        // This test comes after solver variables were replaced, so a value that is nothing but
        // such a variable counts as `Any` here and keeps the default.
        if (!promoted.is_any()) {
          std::optional<ide::RenderedAnnotation> r =
              renderer.render_parts(get_annotation_parts(promoted, stdlib.get()));
          // Imports are noted only for an annotation that is really used; when rendering fails the
          // field stays `Any`.
          if (r && !r->text.empty()) {
            annotation = r->text;
            note_imports(*r);
          }
        }
      }
    }
    // As in Python, the last value of a repeated key wins while the key keeps its first position:
    // `{"a": 1, "b": 2, "a": "x"}` gives `a` the type of `"x"` and still lists it before `b`.
    if (auto it = index.find(name); it != index.end()) {
      fields[it->second].annotation = annotation;
    } else {
      index[name] = fields.size();
      fields.push_back(Field{name, annotation});
    }
  }
  // The default `Any` never went through `note_imports`, so its import has to be added here,
  // unless a rendered annotation already brought it.
  bool needs_any = false;
  for (const Field &f : fields) needs_any |= f.annotation == "Any";
  if (needs_any && std::find(typing_names.begin(), typing_names.end(), "Any") == typing_names.end())
    typing_names.push_back("Any");

  std::string base = "Model";
  bool base_found = false;
  for (const py::NodeRef &n : nodes_at(m.tree(), dict->range.start)) {
    // The dict must be the entire assigned value. For a dict nested inside another one the ranges
    // differ, and the outer variable does not lend its name.
    if (auto *a = n.dyn<py::StmtAssign>(); a && a->value.range() == dict->range) {
      // A chained assignment such as `a = b = {...}` offers no single name.
      if (a->targets.size() == 1) {
        if (auto *name = a->targets[0].dyn<py::ExprName>()) {
          base = std::string(name->id.view());
          base_found = true;
        }
      }
      break;
    }
    if (auto *a = n.dyn<py::StmtAnnAssign>(); a && a->value && a->value.range() == dict->range) {
      if (auto *name = a->target.dyn<py::ExprName>()) {
        base = std::string(name->id.view());
        base_found = true;
      }
      break;
    }
  }
  if (!base_found) {
    const py::StmtFunctionDef *func = nullptr;
    bool returned = false;
    for (const py::NodeRef &n : nodes_at(m.tree(), dict->range.start)) {
      if (auto *r = n.dyn<py::StmtReturn>(); r && r->value && r->value.range() == dict->range)
        returned = true;
      if (auto *f = n.dyn<py::StmtFunctionDef>(); f && !func) func = f;
    }
    // For `return {...}` directly inside `def load_config`, the class becomes `LoadConfig`.
    if (func && returned) base = std::string(func->name.view());
  }
  // A plain text search that errs towards taken: `class ConfigBase` also blocks `Config`, which
  // costs only a numbered suffix.
  auto name_taken = [&](const std::string &n) {
    return text.find(fmt::format("class {}", n)) != std::string_view::npos ||
           text.find(fmt::format("def {}", n)) != std::string_view::npos ||
           text.find(fmt::format("{} =", n)) != std::string_view::npos ||
           text.find(fmt::format("{}\t=", n)) != std::string_view::npos;
  };
  std::string class_name = class_name_from(base);
  if (name_taken(class_name)) {
    // Tries `Config_1`, `Config_2` and so on; the text is finite, so some number is free.
    for (int i = 1;; ++i) {
      std::string c = fmt::format("{}_{}", class_name, i);
      if (!name_taken(c)) {
        class_name = c;
        break;
      }
    }
  }
  struct Variant {
    std::string title;
    std::string base;
    std::optional<std::string_view> decorator;
    std::vector<std::pair<std::string, std::vector<std::string>>> imports;
  };
  // The `typing` line for the variants that need nothing else from that module; it is left out
  // when no annotation uses `typing`.
  std::vector<std::pair<std::string, std::vector<std::string>>> any_line;
  if (!typing_names.empty()) any_line.push_back({"typing", typing_names});
  std::vector<Variant> variants;
  {
    // `TypedDict` comes from `typing` itself, so it shares one line with the names the annotations
    // use.
    std::vector<std::string> typing = {"TypedDict"};
    typing.insert(typing.end(), typing_names.begin(), typing_names.end());
    variants.push_back({fmt::format("Create TypedDict `{}`", class_name),
                        "TypedDict",
                        std::nullopt,
                        {{"typing", typing}}});
  }
  {
    auto imports = any_line;
    imports.push_back({"dataclasses", {"dataclass"}});
    variants.push_back(
        {fmt::format("Create dataclass `{}`", class_name), "", "@dataclass", imports});
  }
  {
    auto imports = any_line;
    imports.push_back({"pydantic", {"BaseModel"}});
    variants.push_back({fmt::format("Create pydantic model `{}`", class_name), "BaseModel",
                        std::nullopt, imports});
  }
  std::vector<LocalRefactorCodeAction> out;
  for (const Variant &v : variants) {
    LocalRefactorCodeAction action{v.title, {}, "refactor.rewrite"};
    std::string import_text;
    for (const auto &[module, names] : v.imports) {
      // A module for which no line is returned adds nothing to the text.
      if (auto line = build_from_import_line(m.body(), module, names)) import_text += *line;
    }
    import_text += renderer.import_text(annotation_imports);
    // The import edit is left out when there is nothing to import, so the action may consist of
    // the class alone.
    if (!import_text.empty()) {
      auto [offset, insert] = ide::prepare_import_insertion(m.tree(), import_text);
      action.edits.push_back(TextEdit{m.module, TextRange{offset, offset}, insert});
    }
    // The range is empty, so the class is inserted and no existing text is replaced.
    action.edits.push_back(
        TextEdit{m.module, TextRange{at, at},
                 build_class_body(indent, class_name, v.base, fields, v.decorator)});
    out.push_back(std::move(action));
  }
  return out;
}

} // namespace torvane::quick_fixes
