// Parameter types written in docstrings (`:param int x:`, `:type x: int`), for parameters
// without an annotation, when the module's settings ask for them.

#include "lib/binding/builder.h"
#include "lib/binding/shapes/shape_hooks.h"
#include "python_model/ast.h"
#include "python_parser/ast_ops.h"

#include <utf8proc.h>

namespace torvane::binding {

// Matches the code points with Unicode's White_Space property, not just ASCII blanks, so a
// no-break space (U+00A0) or an ideographic space (U+3000) separates words in a docstring too. The
// zero-width space U+200B lies just past the 0x2000 to 0x200a range and does not match.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x9 && c <= 0xd) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

namespace {

// The character starting at `s[i]` and its length in bytes (an invalid byte counts as one
// character that is not white space).
std::pair<char32_t, size_t> char_at(std::string_view s, size_t i) {
  utf8proc_int32_t c;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(s.data() + i),
                                        static_cast<utf8proc_ssize_t>(s.size() - i), &c);
  // Utf8proc reports malformed bytes with a negative length. Returning a length of 1 instead keeps
  // the scanning loops moving forward; U+FFFD is not white space, so trimming stops at such a
  // byte.
  if (n <= 0) return {0xFFFD, 1};
  return {static_cast<char32_t>(c), static_cast<size_t>(n)};
}

// A slice of the docstring: [start, end) byte offsets.
struct Slice {
  size_t start = 0;
  size_t end = 0;
  bool empty() const { return start >= end; }
};

// Narrows the slice from both ends without copying. Offsets stay relative to the whole of `s`,
// which lets the caller store `type.start` as a position in the docstring.
Slice trim(std::string_view s, Slice x) {
  while (x.start < x.end) {
    auto [c, n] = char_at(s, x.start);
    if (!is_unicode_white_space(c)) break;
    x.start += n;
  }
  // UTF-8 can't be decoded backwards, so this loop backs over continuation bytes (10xxxxxx) to a
  // lead byte and decodes from there. For a trailing U+3000 (E3 80 80), `p` moves from the last 80
  // to E3 and all three bytes are dropped together.
  while (x.start < x.end) {
    // Step back to the start of the last character.
    size_t p = x.end - 1;
    while (p > x.start && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
    auto [c, n] = char_at(s, p);
    (void)n;
    if (!is_unicode_white_space(c)) break;
    x.end = p;
  }
  return x;
}

// The first white-space character in the slice: its offset and length.
std::optional<std::pair<size_t, size_t>> first_space(std::string_view s, Slice x) {
  for (size_t i = x.start; i < x.end;) {
    auto [c, n] = char_at(s, i);
    if (is_unicode_white_space(c)) return std::make_pair(i, n);
    i += n;
  }
  return std::nullopt;
}

// Scans forward and keeps the latest match, so characters are decoded from their first byte.
std::optional<std::pair<size_t, size_t>> last_space(std::string_view s, Slice x) {
  std::optional<std::pair<size_t, size_t>> found;
  for (size_t i = x.start; i < x.end;) {
    auto [c, n] = char_at(s, i);
    if (is_unicode_white_space(c)) found = std::make_pair(i, n);
    i += n;
  }
  return found;
}

} // namespace

// Reads one field per line: the text between a leading colon and the next colon is the field, the
// rest of the line the remainder. `:param int x: the count` gives keyword `param`, argument `int
// x` and remainder ` the count`. A type continued on the next line is not joined.
DocstringTypeTable parse_docstring_parameter_types(std::string_view doc) {
  DocstringTypeTable table;
  size_t line_start = 0;
  // The bound includes `doc.size()`, so a last line without a newline is still read; `next` is
  // then `doc.size() + 1`, which ends the loop.
  while (line_start <= doc.size()) {
    size_t nl = doc.find('\n', line_start);
    size_t line_end = nl == std::string_view::npos ? doc.size() : nl;
    size_t next = nl == std::string_view::npos ? doc.size() + 1 : nl + 1;
    if (nl != std::string_view::npos && line_end > line_start && doc[line_end - 1] == '\r')
      --line_end;
    Slice line = trim(doc, Slice{line_start, line_end});
    line.end = line_end; // only the leading white space is skipped
    line_start = next;
    if (line.empty() || doc[line.start] != ':') continue;
    size_t second = doc.find(':', line.start + 1);
    // The search for the second colon runs over the whole docstring, so a hit beyond this line's
    // end must be refused.
    if (second == std::string_view::npos || second >= line.end) continue;
    Slice field{line.start + 1, second};
    if (field.empty()) continue;
    Slice remainder{second + 1, line.end};
    Slice keyword = field;
    Slice argument{field.end, field.end};
    if (auto sp = first_space(doc, field)) {
      keyword.end = sp->first;
      argument = trim(doc, Slice{sp->first + sp->second, field.end});
    }
    std::string_view kw = doc.substr(keyword.start, keyword.end - keyword.start);
    if (kw == "type") {
      Slice type = trim(doc, remainder);
      if (type.empty()) continue;
      std::string name(doc.substr(argument.start, argument.end - argument.start));
      // The type's offset is stored with its text so that the binder can later place the parsed
      // expression in the module's source.
      table.insert(std::move(name),
                   DocstringType{std::string(doc.substr(type.start, type.end - type.start)),
                                 static_cast<uint32_t>(type.start)});
    } else if (kw == "param" || kw == "parameter" || kw == "arg" || kw == "argument") {
      // The name follows the last white space, so the type may contain blanks: `:param dict[str,
      // int] x:` gives `dict[str, int]` and `x`. A lone name, as in `:param x:`, has no type and
      // is skipped.
      auto sp = last_space(doc, argument);
      if (!sp) continue;
      Slice type = trim(doc, Slice{argument.start, sp->first});
      if (type.empty()) continue;
      std::string name(doc.substr(sp->first + sp->second, argument.end - (sp->first + sp->second)));
      // `or_insert` keeps an entry that is already there, so a type written in a `:param` field
      // does not displace one recorded earlier for the same name.
      table.entry(std::move(name))
          .or_insert(DocstringType{std::string(doc.substr(type.start, type.end - type.start)),
                                   static_cast<uint32_t>(type.start)});
    }
  }
  return table;
}

// Accepts the expression shapes that docstring types may use and collects the names they read, for
// the caller to resolve. `np.ndarray | None` is accepted with `np` as its one name, since an
// attribute contributes just its base. After a false result `names` may be partly filled and
// should be discarded.
bool is_simple_type_expr(const py::Expr &e, std::vector<const py::ExprName *> &names) {
  switch (e.kind()) {
  case py::ExprKind::NoneLiteral:
  case py::ExprKind::EllipsisLiteral:
    return true;
  case py::ExprKind::Name:
    names.push_back(&e.as<py::ExprName>());
    return true;
  case py::ExprKind::Attribute:
    return is_simple_type_expr(e.as<py::ExprAttribute>().value, names);
  case py::ExprKind::BinOp: {
    const auto &b = e.as<py::ExprBinOp>();
    return b.op == py::Operator::BitOr && is_simple_type_expr(b.left, names) &&
           is_simple_type_expr(b.right, names);
  }
  case py::ExprKind::Subscript: {
    const auto &s = e.as<py::ExprSubscript>();
    if (!is_simple_type_expr(s.value, names)) return false;
    // A tuple is accepted only directly inside a subscript, as in `dict[str, int]`; a bare `int,
    // str` reaches the default case and is refused.
    if (const auto *t = s.slice.dyn<py::ExprTuple>()) {
      for (const py::Expr &x : t->elts) {
        if (!is_simple_type_expr(x, names)) return false;
      }
      return true;
    }
    return is_simple_type_expr(s.slice, names);
  }
  default:
    return false;
  }
}

void BindingsBuilder::bind_docstring_parameter_types(py::StmtFunctionDef &def,
                                                     LegacyTParamCollector &collector,
                                                     std::optional<TextRange> class_docstring) {
  py::Parameters *params = def.parameters.get();
  if (params == nullptr) return;
  std::vector<std::pair<TextRange, DocstringTypeTable>> tables;
  auto add = [&](TextRange range) {
    DocstringTypeTable t = parse_docstring_parameter_types(out_.module().code_at(range));
    if (!t.empty()) tables.emplace_back(range, std::move(t));
  };
  if (!def.body.empty() && is_docstring_stmt(def.body[0])) add(def.body[0].range());
  // The class docstring is added second, and the lookup below stops at the first table with the
  // name, so `__init__`'s own docstring wins over the class's.
  if (class_docstring && def.name.id.view() == "__init__") add(*class_docstring);
  if (tables.empty()) return;

  SmallMap<uint32_t, const py::Expr *> cache;
  for (auto *l : {&params->posonlyargs, &params->args, &params->kwonlyargs}) {
    for (py::ParameterWithDefault &x : *l) {
      py::Parameter &param = x.parameter;
      if (param.annotation) continue;
      std::string name(param.name.id.view());
      const DocstringType *found = nullptr;
      TextRange doc_range;
      for (const auto &[range, table] : tables) {
        if ((found = table.get(name)) != nullptr) {
          doc_range = range;
          break;
        }
      }
      if (found == nullptr) continue;
      // Table offsets count from the start of the docstring statement; adding its start gives a
      // module position. A statement at 100 with a type at 12 gives 112, which also serves as the
      // cache key.
      uint32_t offset = doc_range.start + found->offset;
      const py::Expr *expr = nullptr;
      if (const py::Expr *const *cached = cache.get(offset)) {
        expr = keys_.arena().make<py::Expr>(py::clone(**cached, keys_.arena().py_arena()));
      } else {
        auto parsed = Ast::parse_expr(found->text, offset);
        if (!parsed.ok()) continue;
        std::vector<const py::ExprName *> names;
        if (!is_simple_type_expr(parsed.value().expr, names)) continue;
        // Every collected name must resolve before anything is bound. Prose that happens to parse
        // as a type is thus dropped without leaving keys or reporting an error here.
        bool resolved = true;
        for (const py::ExprName *n : names) {
          if (definer_.look_up_name_for_read(intern(n->id), 0).kind ==
              NameReadInfo::Kind::NotFound) {
            resolved = false;
            break;
          }
        }
        if (!resolved) continue;
        // `parsed` dies at the end of this branch while the annotation keeps a pointer, so the
        // tree is copied into the arena.
        auto *e =
            keys_.arena().make<py::Expr>(py::clone(parsed.value().expr, keys_.arena().py_arena()));
        Usage u = Usage::static_type(true);
        ensure_type_impl(*e, &collector, false, false, u, false);
        bind_shape_comment(shape_context_, *e, e->range(), &collector, u);
        out_.docstring_annotation_ranges_.push_back(e->range());
        // The copy is taken after the type has been bound, so a hit (the same parameter name
        // twice) reuses the bound tree without repeating those steps or recording its range again.
        cache.insert(offset, keys_.arena().make<py::Expr>(py::clone(*e, keys_.arena().py_arena())));
        expr = e;
      }
      BindingAnnotation ann;
      ann.kind = BindingAnnotation::Kind::DocstringParam;
      ann.param_name = intern(param.name.id);
      ann.expr = expr;
      keys_.insert(KeyAnnotation::annotation(param.name.range), std::move(ann));
    }
  }
}

} // namespace torvane::binding
