// Declares a TypedDict, a dataclass or a pydantic model with one field per key of the dict
// display at the cursor, typed from the values' inferred types, above the statement that
// holds the dict. The dict itself is left as it is.

#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/identifier.h"
#include "python_model/keywords.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

namespace torvane::quick_fixes {

namespace {

struct Field {
  std::string name;
  std::string annotation;
};

std::string build_class_body(std::string_view indent, std::string_view class_name,
                             std::string_view base, const std::vector<Field> &fields,
                             std::optional<std::string_view> decorator) {
  std::string out;
  if (decorator) out += fmt::format("{}{}\n", indent, *decorator);
  out += fmt::format("{}class {}{}:\n", indent, class_name,
                     base.empty() ? std::string() : fmt::format("({})", base));
  for (const Field &f : fields) out += fmt::format("{}    {}: {}\n", indent, f.name, f.annotation);
  if (fields.empty()) out += fmt::format("{}    pass\n", indent);
  return out;
}

bool is_letter_or_digit(utf8proc_int32_t c) {
  switch (utf8proc_category(c)) {
  case UTF8PROC_CATEGORY_LU:
  case UTF8PROC_CATEGORY_LL:
  case UTF8PROC_CATEGORY_LT:
  case UTF8PROC_CATEGORY_LM:
  case UTF8PROC_CATEGORY_LO:
  case UTF8PROC_CATEGORY_ND:
  case UTF8PROC_CATEGORY_NL:
  case UTF8PROC_CATEGORY_NO:
    return true;
  default:
    return false;
  }
}

bool is_letter(utf8proc_int32_t c) {
  return is_letter_or_digit(c) && utf8proc_category(c) != UTF8PROC_CATEGORY_ND &&
         utf8proc_category(c) != UTF8PROC_CATEGORY_NO;
}

// The characters whose upper case is more than one character (`ß` is `SS`), sorted by code
// point; every other character has a single upper case, which utf8proc gives (it would turn
// `ß` into the rarely used capital sharp s instead).
struct MultiUpper {
  utf8proc_int32_t c;
  std::array<utf8proc_int32_t, 3> upper;
};
// clang-format off
constexpr MultiUpper kMultiUpper[] = {
    {0xDF, {0x53, 0x53}}, {0x149, {0x2BC, 0x4E}}, {0x1F0, {0x4A, 0x30C}},
    {0x390, {0x399, 0x308, 0x301}}, {0x3B0, {0x3A5, 0x308, 0x301}}, {0x587, {0x535, 0x552}},
    {0x1E96, {0x48, 0x331}}, {0x1E97, {0x54, 0x308}}, {0x1E98, {0x57, 0x30A}},
    {0x1E99, {0x59, 0x30A}}, {0x1E9A, {0x41, 0x2BE}}, {0x1F50, {0x3A5, 0x313}},
    {0x1F52, {0x3A5, 0x313, 0x300}}, {0x1F54, {0x3A5, 0x313, 0x301}},
    {0x1F56, {0x3A5, 0x313, 0x342}}, {0x1F80, {0x1F08, 0x399}}, {0x1F81, {0x1F09, 0x399}},
    {0x1F82, {0x1F0A, 0x399}}, {0x1F83, {0x1F0B, 0x399}}, {0x1F84, {0x1F0C, 0x399}},
    {0x1F85, {0x1F0D, 0x399}}, {0x1F86, {0x1F0E, 0x399}}, {0x1F87, {0x1F0F, 0x399}},
    {0x1F88, {0x1F08, 0x399}}, {0x1F89, {0x1F09, 0x399}}, {0x1F8A, {0x1F0A, 0x399}},
    {0x1F8B, {0x1F0B, 0x399}}, {0x1F8C, {0x1F0C, 0x399}}, {0x1F8D, {0x1F0D, 0x399}},
    {0x1F8E, {0x1F0E, 0x399}}, {0x1F8F, {0x1F0F, 0x399}}, {0x1F90, {0x1F28, 0x399}},
    {0x1F91, {0x1F29, 0x399}}, {0x1F92, {0x1F2A, 0x399}}, {0x1F93, {0x1F2B, 0x399}},
    {0x1F94, {0x1F2C, 0x399}}, {0x1F95, {0x1F2D, 0x399}}, {0x1F96, {0x1F2E, 0x399}},
    {0x1F97, {0x1F2F, 0x399}}, {0x1F98, {0x1F28, 0x399}}, {0x1F99, {0x1F29, 0x399}},
    {0x1F9A, {0x1F2A, 0x399}}, {0x1F9B, {0x1F2B, 0x399}}, {0x1F9C, {0x1F2C, 0x399}},
    {0x1F9D, {0x1F2D, 0x399}}, {0x1F9E, {0x1F2E, 0x399}}, {0x1F9F, {0x1F2F, 0x399}},
    {0x1FA0, {0x1F68, 0x399}}, {0x1FA1, {0x1F69, 0x399}}, {0x1FA2, {0x1F6A, 0x399}},
    {0x1FA3, {0x1F6B, 0x399}}, {0x1FA4, {0x1F6C, 0x399}}, {0x1FA5, {0x1F6D, 0x399}},
    {0x1FA6, {0x1F6E, 0x399}}, {0x1FA7, {0x1F6F, 0x399}}, {0x1FA8, {0x1F68, 0x399}},
    {0x1FA9, {0x1F69, 0x399}}, {0x1FAA, {0x1F6A, 0x399}}, {0x1FAB, {0x1F6B, 0x399}},
    {0x1FAC, {0x1F6C, 0x399}}, {0x1FAD, {0x1F6D, 0x399}}, {0x1FAE, {0x1F6E, 0x399}},
    {0x1FAF, {0x1F6F, 0x399}}, {0x1FB2, {0x1FBA, 0x399}}, {0x1FB3, {0x391, 0x399}},
    {0x1FB4, {0x386, 0x399}}, {0x1FB6, {0x391, 0x342}}, {0x1FB7, {0x391, 0x342, 0x399}},
    {0x1FBC, {0x391, 0x399}}, {0x1FC2, {0x1FCA, 0x399}}, {0x1FC3, {0x397, 0x399}},
    {0x1FC4, {0x389, 0x399}}, {0x1FC6, {0x397, 0x342}}, {0x1FC7, {0x397, 0x342, 0x399}},
    {0x1FCC, {0x397, 0x399}}, {0x1FD2, {0x399, 0x308, 0x300}}, {0x1FD3, {0x399, 0x308, 0x301}},
    {0x1FD6, {0x399, 0x342}}, {0x1FD7, {0x399, 0x308, 0x342}}, {0x1FE2, {0x3A5, 0x308, 0x300}},
    {0x1FE3, {0x3A5, 0x308, 0x301}}, {0x1FE4, {0x3A1, 0x313}}, {0x1FE6, {0x3A5, 0x342}},
    {0x1FE7, {0x3A5, 0x308, 0x342}}, {0x1FF2, {0x1FFA, 0x399}}, {0x1FF3, {0x3A9, 0x399}},
    {0x1FF4, {0x38F, 0x399}}, {0x1FF6, {0x3A9, 0x342}}, {0x1FF7, {0x3A9, 0x342, 0x399}},
    {0x1FFC, {0x3A9, 0x399}}, {0xFB00, {0x46, 0x46}}, {0xFB01, {0x46, 0x49}},
    {0xFB02, {0x46, 0x4C}}, {0xFB03, {0x46, 0x46, 0x49}}, {0xFB04, {0x46, 0x46, 0x4C}},
    {0xFB05, {0x53, 0x54}}, {0xFB06, {0x53, 0x54}}, {0xFB13, {0x544, 0x546}},
    {0xFB14, {0x544, 0x535}}, {0xFB15, {0x544, 0x53B}}, {0xFB16, {0x54E, 0x546}},
    {0xFB17, {0x544, 0x53D}},
};
// clang-format on

// Appends the full upper case of `c` as UTF-8.
void append_upper(std::string &out, utf8proc_int32_t c) {
  std::array<utf8proc_int32_t, 3> upper = {utf8proc_toupper(c), 0, 0};
  const auto *found =
      std::lower_bound(std::begin(kMultiUpper), std::end(kMultiUpper), c,
                       [](const MultiUpper &m, utf8proc_int32_t x) { return m.c < x; });
  if (found != std::end(kMultiUpper) && found->c == c) upper = found->upper;
  for (utf8proc_int32_t u : upper) {
    if (u == 0) break;
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t w = utf8proc_encode_char(u, buf);
    out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(w));
  }
}

// Each word's first character upper-cased and the rest kept as they are; every character
// that is not a letter or digit is dropped as a word break.
std::string class_name_from(std::string_view base) {
  std::string out;
  bool word_start = true;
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
    if (word_start) {
      append_upper(out, c);
    } else {
      utf8proc_uint8_t buf[4];
      const utf8proc_ssize_t w = utf8proc_encode_char(c, buf);
      out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(w));
    }
    word_start = false;
  }
  if (!first) return "Model";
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
  if (range.start == range.end) {
    for (const py::NodeRef &n : nodes_at(m.tree(), range.start)) {
      if ((dict = n.dyn<py::ExprDict>())) break;
    }
  } else {
    if (range.end > text.size()) return std::nullopt;
    auto parts = split_selection(text.substr(range.start, range.end - range.start), range);
    if (!parts || !is_exact_expression(m.tree(), parts->range)) return std::nullopt;
    for (const py::NodeRef &n : nodes_at(m.tree(), parts->range.start)) {
      if (auto *d = n.dyn<py::ExprDict>(); d && d->range == parts->range) {
        dict = d;
        break;
      }
    }
  }
  if (!dict) return std::nullopt;
  std::string indent;
  uint32_t at = 0;
  if (auto stmt = find_enclosing_statement_range(m.tree(), dict->range))
    std::tie(indent, at) = line_indent_and_start(text, stmt->start);
  else
    std::tie(indent, at) = line_indent_and_start(text, dict->range.start);

  std::shared_ptr<const Stdlib> stdlib = t.get_stdlib(handle.sys_info());
  bool have_answers = t.get_answers(handle) != nullptr;
  std::vector<Field> fields;
  std::map<std::string, size_t> index;
  for (const py::DictItem &item : dict->items) {
    auto *key = item.key ? item.key.dyn<py::ExprStringLiteral>() : nullptr;
    if (!key) return std::nullopt;
    std::string name(key->to_str());
    if (!is_python_identifier(name) || is_reserved_keyword(name)) return std::nullopt;
    std::string annotation = "Any";
    if (have_answers && stdlib) {
      if (auto ty = ide::get_type_trace(t, handle, item.value.range())) {
        if (auto a = type_to_annotation(*ty, *stdlib); a && !a->empty()) annotation = *a;
      }
    }
    if (auto it = index.find(name); it != index.end()) {
      fields[it->second].annotation = annotation;
    } else {
      index[name] = fields.size();
      fields.push_back(Field{name, annotation});
    }
  }
  bool needs_any = false;
  for (const Field &f : fields) needs_any |= f.annotation == "Any";

  std::string base = "Model";
  bool base_found = false;
  for (const py::NodeRef &n : nodes_at(m.tree(), dict->range.start)) {
    if (auto *a = n.dyn<py::StmtAssign>(); a && a->value.range() == dict->range) {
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
    if (func && returned) base = std::string(func->name.view());
  }
  auto name_taken = [&](const std::string &n) {
    return text.find(fmt::format("class {}", n)) != std::string_view::npos ||
           text.find(fmt::format("def {}", n)) != std::string_view::npos ||
           text.find(fmt::format("{} =", n)) != std::string_view::npos ||
           text.find(fmt::format("{}\t=", n)) != std::string_view::npos;
  };
  std::string class_name = class_name_from(base);
  if (name_taken(class_name)) {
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
  std::vector<std::pair<std::string, std::vector<std::string>>> any_line;
  if (needs_any) any_line.push_back({"typing", {"Any"}});
  std::vector<Variant> variants;
  {
    std::vector<std::string> typing = {"TypedDict"};
    if (needs_any) typing.push_back("Any");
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
      if (auto line = build_from_import_line(m.body(), module, names)) import_text += *line;
    }
    if (!import_text.empty()) {
      auto [offset, insert] = ide::prepare_import_insertion(m.tree(), import_text);
      action.edits.push_back(TextEdit{m.module, TextRange{offset, offset}, insert});
    }
    action.edits.push_back(
        TextEdit{m.module, TextRange{at, at},
                 build_class_body(indent, class_name, v.base, fields, v.decorator)});
    out.push_back(std::move(action));
  }
  return out;
}

} // namespace torvane::quick_fixes
