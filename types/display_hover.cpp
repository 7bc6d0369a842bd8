// Hover forms in the renderer (types/internal/render.h): a type at an indentation, and a call
// signature one parameter per line whose names, types and defaults line up in columns. The
// widths need every row's text first, so rows are built as plain text before any is written.

#include "types/all.h"
#include "types/display.h"
#include "types/internal/render.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {
namespace detail {

// One row of an aligned parameter list: a marker ("/" or "*"), or a name, type and default.
struct HoverParamRow {
  // A view of a string literal, so the row owns nothing here. When it is set, the other fields
  // stay empty and are not read.
  std::string_view marker; // non-empty for a marker row
  // Includes the stars of a variadic parameter, so they count towards the column width. Absent
  // when the row is just a type.
  std::optional<std::string> name;
  std::string ty;
  std::optional<std::string> default_text;
};

// Hover.

template <class O> FmtResult Render<O>::hover_type(const Type &t, size_t indent) {
  // Outside Hover mode this is the ordinary nested form. In Hover mode only callables, and
  // generics whose body is a callable, get a layout of their own; the rest falls through to the
  // same nested form at the end.
  if (ctx_.display_mode != TypeDisplayMode::Hover) return type(t, false);
  if (const Callable *c = t.get_if<TypeKind::Callable>()) return callable_hover(*c, indent);
  if (const ForallType *g = t.get_if<TypeKind::Forall>()) {
    if (g->body.kind() == Forallable::Kind::Callable) {
      // The type parameters are collected into one string and written in brackets directly before
      // the signature, as in "[T](".
      std::string params;
      for (size_t i = 0; i < g->tparams->size(); ++i) {
        if (i > 0) params += ", ";
        params += display_with_bounds((*g->tparams)[i]);
      }
      TORVANE_FMT_TRY(out_.write_str("["));
      TORVANE_FMT_TRY(out_.write_fmt("{}", params));
      TORVANE_FMT_TRY(out_.write_str("]"));
      return callable_hover(g->body.callable(), indent);
    }
  }
  return type(t, false);
}

template <class O> HoverParamRow Render<O>::param_hover_row(const Param &p) const {
  HoverParamRow row;
  std::string ty = plain_text(p.ty());
  switch (p.kind()) {
  case Param::Kind::PosOnly:
  case Param::Kind::Pos:
  case Param::Kind::KwOnly: {
    bool optional = !p.required().is_required();
    if (p.name()) {
      row.name = std::string(p.name()->view());
    } else if (optional) {
      // An optional parameter without a name gets a placeholder, so its default has something to
      // belong to: "_: int = ...". A required one stays a bare "int".
      row.name = "_";
    }
    if (optional) row.default_text = Param::fmt_default(p.required());
    row.ty = std::move(ty);
    break;
  }
  case Param::Kind::Varargs:
  case Param::Kind::Kwargs: {
    std::string_view stars = p.kind() == Param::Kind::Varargs ? "*" : "**";
    if (p.name()) {
      row.name = fmt::format("{}{}", stars, p.name()->view());
      row.ty = std::move(ty);
    } else {
      // With no name to carry them, the stars move onto the type, giving "*int" or "**int".
      row.ty = fmt::format("{}{}", stars, ty);
    }
    break;
  }
  }
  return row;
}

// Writes the opening parenthesis and the rows, but neither a final newline nor the closing
// parenthesis, which callable_hover adds. The first row's padding is written up front, so an empty
// list would leave a blank padded line; the caller passes two or more parameters.
template <class O> FmtResult Render<O>::params_hover(const ParamList &ps, size_t indent) {
  TORVANE_FMT_TRY(out_.write_str("(\n"));
  std::string pad(indent + 4, ' ');
  TORVANE_FMT_TRY(out_.write_str(pad));
  std::vector<HoverParamRow> rows;
  // The two extra places are for the "/" and "*" rows.
  rows.reserve(ps.size() + 2);
  MarkerState st;
  // The marker state runs across the whole list, so markers_before must see each parameter once,
  // in order, and its markers must be pushed before the parameter's own row.
  for (const Param &p : ps.items()) {
    Markers m = markers_before(p, st);
    if (m.slash) rows.push_back(HoverParamRow{"/", {}, {}, {}});
    if (m.star) rows.push_back(HoverParamRow{"*", {}, {}, {}});
    // One variadic parameter with unpacked elements becomes a row per element, each a type without
    // a name.
    if (auto elts = unpacked_varargs_elements(p)) {
      for (const UnpackedElement &e : *elts) {
        HoverParamRow row;
        row.ty = fmt::format("{}{}", e.starred ? "*" : "", plain_text(*e.ty));
        rows.push_back(std::move(row));
      }
      continue;
    }
    rows.push_back(param_hover_row(p));
  }
  // A slash still pending here had no later parameter to be placed before, so it closes the list.
  if (st.slash_pending) rows.push_back(HoverParamRow{"/", {}, {}, {}});
  bool align = false;
  size_t name_width = 0, type_width = 0;
  // Columns are padded only if at least one parameter has a default.
  for (const HoverParamRow &r : rows) align |= r.marker.empty() && r.default_text.has_value();
  if (align) {
    for (const HoverParamRow &r : rows) {
      if (!r.marker.empty()) continue;
      if (r.name) name_width = std::max(name_width, r.name->size());
      // Only rows with a default widen the type column, so a long type without one does not push
      // the "=" away. For "a: int = 1" and "long_name: str" the widths are 9 and 3, and "a" gets
      // eight spaces before its colon.
      if (r.default_text) type_width = std::max(type_width, r.ty.size());
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const HoverParamRow &r = rows[i];
    if (i > 0) {
      TORVANE_FMT_TRY(out_.write_str(",\n"));
      TORVANE_FMT_TRY(out_.write_str(pad));
    }
    if (!r.marker.empty()) {
      TORVANE_FMT_TRY(out_.write_str(r.marker));
      continue;
    }
    if (r.name) {
      TORVANE_FMT_TRY(out_.write_str(*r.name));
      if (align) TORVANE_FMT_TRY(spaces(out_, name_width - r.name->size()));
      TORVANE_FMT_TRY(out_.write_str(": "));
    }
    TORVANE_FMT_TRY(out_.write_str(r.ty));
    if (r.default_text) {
      // Must stay inside the default branch: type_width covers just these rows, and for a longer
      // type without a default the unsigned subtraction would wrap to a huge count.
      if (align) TORVANE_FMT_TRY(spaces(out_, type_width - r.ty.size()));
      TORVANE_FMT_TRY(out_.write_str(" = "));
      TORVANE_FMT_TRY(out_.write_str(*r.default_text));
    }
  }
  return kOk;
}

template <class O> FmtResult Render<O>::callable_hover(const Callable &c, size_t indent) {
  // Aligned rows need a plain List of at least two parameters, each with a type that fits on one
  // line, since a line break inside a type would spoil the columns. Everything else goes to
  // signature_lines.
  bool aligned = c.params.kind() == Params::Kind::List && c.params.param_list().size() >= 2;
  if (aligned) {
    for (const Param &p : c.params.param_list().items()) {
      if (plain_text(p.ty()).find('\n') != std::string::npos) {
        aligned = false;
        break;
      }
    }
  }
  if (!aligned) return signature_lines(c, indent);
  TORVANE_FMT_TRY(params_hover(c.params.param_list(), indent));
  TORVANE_FMT_TRY(out_.write_str("\n"));
  TORVANE_FMT_TRY(out_.write_str(std::string(indent, ' ')));
  TORVANE_FMT_TRY(out_.write_str(") -> "));
  // The return type goes back through hover_type at the same indentation, so in Hover mode a
  // returned callable is laid out over several lines as well.
  return hover_type(c.ret, indent);
}

// Only the members defined here: each of the three files instantiates its own, so the
// program holds one definition of each.
#define TORVANE_RENDER_HOVER(O)                                                                    \
  template FmtResult Render<O>::hover_type(const Type &, size_t);                                  \
  template HoverParamRow Render<O>::param_hover_row(const Param &) const;                          \
  template FmtResult Render<O>::params_hover(const ParamList &, size_t);                           \
  template FmtResult Render<O>::callable_hover(const Callable &, size_t);
// A new sink needs a line here and in the second list below, or its hover calls fail to link.
TORVANE_RENDER_HOVER(DisplayOutput)
TORVANE_RENDER_HOVER(OutputWithLocations)
TORVANE_RENDER_HOVER(AnnotationOutput)
#undef TORVANE_RENDER_HOVER

} // namespace detail

// The renderer is a temporary that borrows this context and the sink for a single call.
template <TypeOutput O>
FmtResult TypeDisplayContext::fmt_hover_type(const Type &t, O &out, size_t indent) const {
  return detail::Render<O>(*this, out).hover_type(t, indent);
}

template <TypeOutput O>
FmtResult TypeDisplayContext::fmt_callable_hover(const Callable &c, O &out, size_t indent) const {
  return detail::Render<O>(*this, out).callable_hover(c, indent);
}

// The header only declares these two templates, so other files depend on the instantiations made
// here.
#define TORVANE_HOVER_INSTANTIATE(O)                                                               \
  template FmtResult TypeDisplayContext::fmt_hover_type<O>(const Type &, O &, size_t) const;       \
  template FmtResult TypeDisplayContext::fmt_callable_hover<O>(const Callable &, O &, size_t) const;
TORVANE_HOVER_INSTANTIATE(DisplayOutput)
TORVANE_HOVER_INSTANTIATE(OutputWithLocations)
TORVANE_HOVER_INSTANTIATE(AnnotationOutput)
#undef TORVANE_HOVER_INSTANTIATE

} // namespace torvane
