// The debug dump of a module's bindings and the completeness check of its tables.

#include "lib/binding/dump.h"

#include "config/error_kind.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace torvane::binding {

namespace {

// Prints one line for each indexed key, in position order. dump_bindings expands it once per entry
// of key_kinds.def, with the key type's own name as the label, so the lines of one family stay
// together.
template <class K> void dump_family(const Bindings &b, std::string_view family, std::string &out) {
  const auto &fam = b.table().family<K>();
  KeyContext ctx = b.key_context();
  // The index sets the bound, not the slots. A key that was issued but has no binding still gets
  // its line, ending in `<no binding>`, and the null test below keeps the dereference from running
  // on it.
  size_t n = fam.index.len();
  for (size_t i = 0; i < n; ++i) {
    Idx<K> idx = Idx<K>::from_position(i);
    std::string key = fam.index.idx_to_key(idx).display(ctx);
    const auto *v = fam.slots.get(i);
    std::string value = v != nullptr ? display_family_binding(*v, b.table()) : "<no binding>";
    out += fmt::format("{} {}  {} = {}\n", family, idx.idx(), key, value);
  }
}

// Makes the same walk as dump_family but keeps the positions whose slot is null. It appends to the
// caller's vector, so the families' results collect in one list; the position number that the dump
// prints is left out here.
template <class K>
void lacking_family(const Bindings &b, std::string_view family, std::vector<std::string> &out) {
  const auto &fam = b.table().family<K>();
  KeyContext ctx = b.key_context();
  for (size_t i = 0; i < fam.index.len(); ++i) {
    if (fam.slots.get(i) != nullptr) continue;
    out.push_back(
        fmt::format("{} {}", family, fam.index.idx_to_key(Idx<K>::from_position(i)).display(ctx)));
  }
}

} // namespace

std::string dump_bindings(const Bindings &b) {
  std::string out;
// The included list calls this macro once per family, so the order of its entries is the order of
// the dump. The name is defined again in keys_lacking_bindings with another body, which relies on
// the list to undefine it.
#define TORVANE_KEY_FAMILY(K, B, E) dump_family<K>(b, #K, out);
#include "lib/binding/key_kinds.def"
  for (const error::Error &e : b.binding_errors().errors()) {
    out += fmt::format("error {} {}: {}\n", b.module().display_range(e.range()).to_string(),
                       to_name(e.error_kind()), e.msg_header());
  }
  if (const auto &pytest = b.pytest_binding_info()) {
    auto join = [](const std::vector<std::string> &v) {
      return fmt::format("{}", fmt::join(v, ", "));
    };
    out += fmt::format("pytest aliases=[{}] fixture_aliases=[{}] mark_aliases=[{}]\n",
                       join(pytest->aliases.pytest_aliases), join(pytest->aliases.fixture_aliases),
                       join(pytest->aliases.mark_aliases));
    for (const auto &[name, defs] : pytest->fixtures) {
      // Each fact added below brings its own leading space, so a fixture with no recorded
      // definition prints as its name and a bare colon.
      std::string where;
      if (defs.module_definition) {
        where += fmt::format(" module={}",
                             b.module().display_range(*defs.module_definition).to_string());
      }
      for (const auto &[cls, range] : defs.class_definitions) {
        where += fmt::format(" class{}={}", cls.idx(), b.module().display_range(range).to_string());
      }
      out += fmt::format("pytest fixture {}:{}\n", name, where);
    }
  }
  // Library facts of class fields.
  const auto &classes = b.metadata().classes;
  for (size_t i = 0; i < classes.size(); ++i) {
    for (const auto &[field, props] : classes[i]) {
      // Both tests ask whether the fact is present, not what it holds. A field with neither fact
      // gets no line.
      if (!props.queryset_only && !props.attrs_field) continue;
      std::string facts;
      if (props.queryset_only) facts += fmt::format(" queryset_only={}", *props.queryset_only);
      if (const auto &a = props.attrs_field) {
        // The parenthesis opened here is closed after the optional parts. A Field with only a
        // missing default prints as ` attrs(Field, default_is_nothing)`.
        facts +=
            fmt::format(" attrs({}{}", a->kind == AttrsSpecifierKind::Attrib ? "Attrib" : "Field",
                        a->default_is_nothing ? ", default_is_nothing" : "");
        if (a->default_method)
          facts += fmt::format(", default_method={}",
                               b.module().display_range(*a->default_method).to_string());
        if (a->converter_method)
          facts += fmt::format(", converter_method={}",
                               b.module().display_range(*a->converter_method).to_string());
        facts += ")";
      }
      out += fmt::format("class{} field {}:{}\n", i, b.names().text(field), facts);
    }
  }
  if (!b.docstring_annotation_ranges().empty()) {
    std::vector<std::string> ranges;
    for (TextRange r : b.docstring_annotation_ranges())
      ranges.push_back(b.module().display_range(r).to_string());
    out += fmt::format("docstring annotations: {}\n", fmt::join(ranges, ", "));
  }
  const ShapeDeclarations &shapes = b.shape_declarations();
  for (const auto &[scope, decl] : shapes.declarations) {
    std::vector<std::string> names;
    for (const Quantified &q : decl->names) {
      // The star marks a name of kind TypeVar, and `=default` says only that a default exists, not
      // which one. A TypeVar `T` with a default prints as `*T=default`.
      names.push_back(fmt::format("{}{}{}", q.kind == QuantifiedKind::TypeVar ? "*" : "",
                                  q.name.view(), q.default_ty ? "=default" : ""));
    }
    out += fmt::format(
        "shape declaration {} {} {}{}: [{}]\n", b.module().display_range(scope).to_string(),
        shape_declaration_decorator(decl->kind), decl->is_class ? "class" : "def",
        decl->class_idx ? fmt::format(" class{}", (*decl->class_idx).position()) : "",
        fmt::join(names, ", "));
  }
  for (const auto &[range, text] : shapes.shape_strings) {
    out += fmt::format("shape string {}: {}\n", b.module().display_range(range).to_string(), text);
  }
  for (const TextRange &range : shapes.jaxtyping_subscripts) {
    out += fmt::format("jaxtyping subscript {}\n", b.module().display_range(range).to_string());
  }
  for (const auto &[range, c] : b.bound_shape_comments()) {
    out += fmt::format(
        "shape comment {}: {}{}{} (comment {})\n", b.module().display_range(range).to_string(),
        c.mode == ShapeCommentMode::Replace ? "type = " : "",
        b.module().code_at(c.payload->range()), c.selectors_written ? ", selected" : "",
        b.module().display_range(c.comment).to_string());
  }
  return out;
}

// Runs lacking_family over the same family list as the dump, so its lines come in the same family
// and position order.
std::vector<std::string> keys_lacking_bindings(const Bindings &b) {
  std::vector<std::string> out;
#define TORVANE_KEY_FAMILY(K, B, E) lacking_family<K>(b, #K, out);
#include "lib/binding/key_kinds.def"
  return out;
}

} // namespace torvane::binding
