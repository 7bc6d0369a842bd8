// File: types/display_render.cpp
//
// The type renderer: one recursive walk that writes any `Type` as Python-like annotation text
// through an output sink (types/type_output.h). It is written once as `Render<O>` and
// instantiated for the three sinks at the bottom of this file; the sinks decide what a
// qualified name, a literal, a special form, a module reference or a builtin class name turns
// into, and everything else (branches, order of writes, fixed texts) is the same for all.
//
// Beside the per-kind table of `Render::type` this file holds the writers the renderer hands
// whole families to: call signatures on one line and one parameter per line, the aligned hover
// rows, tuples and type-alias forms, type arguments and parameters, shaped arrays, the `def`
// forms of top-level functions and the Callable annotation form.
//
// Top-level only forms (def headers, hover overload lists, the type-alias value form) are
// chosen by `is_toplevel`, which only the plain-text sink ever passes as true: the other sinks
// render even the outermost type as nested.
//
// NOTE: union members are rendered twice (once to plain text to drop members that print
// alike, once into the sink); that is the only place where text is built twice besides the
// hover rows, whose widths need every row before the first is written.

#include "ordered_containers/small_set.h"
#include "types/all.h"
#include "types/dimkit_ops.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/internal/tparam_text.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

namespace {

constexpr FmtResult kOk = FmtResult::Ok;

ModuleName typing_module() {
  static const ModuleName m = ModuleName::from_str("typing");
  return m;
}

// ---------------------------------------------------------------------------------------------
// Call signatures (one line, one parameter per line).

struct MarkerState {
  bool slash_pending = false;
  bool kw_started = false;
};

struct Markers {
  bool slash = false;
  bool star = false;
};

// The "/" and "*" markers due before `p`, updating the state ("/" comes before "*").
Markers markers_before(const Param &p, MarkerState &st) {
  Markers m;
  bool named_pos_only = p.kind() == Param::Kind::PosOnly && p.name().has_value();
  if (st.slash_pending) {
    if (!named_pos_only) {
      m.slash = true;
      st.slash_pending = false;
    }
  } else if (named_pos_only) {
    st.slash_pending = true;
  }
  if (!st.kw_started) {
    if (p.kind() == Param::Kind::Varargs) {
      st.kw_started = true;
    } else if (p.kind() == Param::Kind::KwOnly) {
      m.star = true;
      st.kw_started = true;
    }
  }
  return m;
}

// The parameter body: name, type and default text. `w(type)` writes a type.
template <class O, class W> FmtResult param_body(const Param &p, O &out, W &&w) {
  switch (p.kind()) {
  case Param::Kind::PosOnly:
  case Param::Kind::Pos:
  case Param::Kind::KwOnly: {
    bool optional = !p.required().is_required();
    if (!p.name()) {
      if (!optional) return w(p.ty());
      TORVANE_FMT_TRY(out.write_str("_: "));
    } else {
      TORVANE_FMT_TRY(out.write_str(p.name()->view()));
      TORVANE_FMT_TRY(out.write_str(": "));
    }
    TORVANE_FMT_TRY(w(p.ty()));
    if (!optional) return kOk;
    TORVANE_FMT_TRY(out.write_str(" = "));
    std::string d = Param::fmt_default(p.required());
    return out.write_str(d);
  }
  case Param::Kind::Varargs:
  case Param::Kind::Kwargs:
    TORVANE_FMT_TRY(out.write_str(p.kind() == Param::Kind::Varargs ? "*" : "**"));
    if (p.name()) {
      TORVANE_FMT_TRY(out.write_str(p.name()->view()));
      TORVANE_FMT_TRY(out.write_str(": "));
    }
    return w(p.ty());
  }
  TORVANE_UNREACHABLE("bad parameter kind");
}

// ParamList::fmt_with_type: the one-line parameter list.
template <class O, class W> FmtResult fmt_params_one_line(const ParamList &ps, O &out, W &&w) {
  MarkerState st;
  const auto &items = ps.items();
  for (size_t i = 0; i < items.size(); ++i) {
    Markers m = markers_before(items[i], st);
    if (i > 0) TORVANE_FMT_TRY(out.write_str(", "));
    if (m.slash) {
      TORVANE_FMT_TRY(out.write_str("/"));
      TORVANE_FMT_TRY(out.write_str(", "));
    }
    if (m.star) {
      TORVANE_FMT_TRY(out.write_str("*"));
      TORVANE_FMT_TRY(out.write_str(", "));
    }
    TORVANE_FMT_TRY(param_body(items[i], out, w));
  }
  if (st.slash_pending) TORVANE_FMT_TRY(out.write_str(", /"));
  return kOk;
}

template <class O> FmtResult spaces(O &out, size_t n) {
  for (size_t i = 0; i < n; ++i) TORVANE_FMT_TRY(out.write_str(" "));
  return kOk;
}

// ParamList::fmt_with_type_with_newlines: one parameter per line at indentation n; the caller
// wrote the opening line and the first line's indentation. `w(type, indent)`.
template <class O, class W>
FmtResult fmt_params_newlines(const ParamList &ps, O &out, W &&w, size_t n) {
  MarkerState st;
  const auto &items = ps.items();
  auto line_break = [&]() -> FmtResult {
    TORVANE_FMT_TRY(out.write_str(",\n"));
    return spaces(out, n);
  };
  for (size_t i = 0; i < items.size(); ++i) {
    Markers m = markers_before(items[i], st);
    if (i > 0) TORVANE_FMT_TRY(line_break());
    if (m.slash) {
      TORVANE_FMT_TRY(out.write_str("/,\n"));
      TORVANE_FMT_TRY(spaces(out, n));
    }
    if (m.star) {
      TORVANE_FMT_TRY(out.write_str("*,\n"));
      TORVANE_FMT_TRY(spaces(out, n));
    }
    TORVANE_FMT_TRY(param_body(items[i], out, [&](const Type &t) { return w(t, n); }));
  }
  if (st.slash_pending) {
    TORVANE_FMT_TRY(line_break());
    TORVANE_FMT_TRY(out.write_str("/"));
  }
  return kOk;
}

// Callable::fmt_with_type: the one-line signature.
template <class O, class W> FmtResult fmt_callable_one_line(const Callable &c, O &out, W &&w) {
  switch (c.params.kind()) {
  case Params::Kind::List:
  case Params::Kind::Partial:
    TORVANE_FMT_TRY(out.write_str("("));
    TORVANE_FMT_TRY(fmt_params_one_line(c.params.param_list(), out, w));
    TORVANE_FMT_TRY(out.write_str(") -> "));
    break;
  case Params::Kind::Ellipsis:
    TORVANE_FMT_TRY(out.write_str("(...) -> "));
    break;
  case Params::Kind::Materialization:
    TORVANE_FMT_TRY(out.write_str("(Materialization) -> "));
    break;
  case Params::Kind::ParamSpec: {
    TORVANE_FMT_TRY(out.write_str("("));
    const auto &prefix = c.params.prefix();
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (i > 0) TORVANE_FMT_TRY(out.write_str(", "));
      TORVANE_FMT_TRY(w(prefix[i].ty()));
    }
    const Type &spec = c.params.param_spec_type();
    if (const ParamList *pl = spec.get_if<TypeKind::ParamSpecValue>()) {
      if (!prefix.empty() && !pl->empty()) TORVANE_FMT_TRY(out.write_str(", "));
      TORVANE_FMT_TRY(fmt_params_one_line(*pl, out, w));
    } else if (spec.is(TypeKind::Ellipsis)) {
      if (!prefix.empty()) TORVANE_FMT_TRY(out.write_str(", "));
      TORVANE_FMT_TRY(out.write_str("..."));
    } else {
      if (!prefix.empty()) TORVANE_FMT_TRY(out.write_str(", "));
      TORVANE_FMT_TRY(out.write_str("ParamSpec("));
      TORVANE_FMT_TRY(w(spec));
      TORVANE_FMT_TRY(out.write_str(")"));
    }
    TORVANE_FMT_TRY(out.write_str(") -> "));
    break;
  }
  }
  return w(c.ret);
}

// The parameter lines of a ParamSpec signature with a non-empty prefix.
template <class O, class W>
FmtResult fmt_param_spec_newlines(const Callable &c, O &out, W &&w, size_t i) {
  if (c.params.kind() != Params::Kind::ParamSpec) {
    TORVANE_UNREACHABLE("only ParamSpec callables can be formatted as ParamSpec");
  }
  size_t n = i + 4;
  TORVANE_FMT_TRY(out.write_str("(\n"));
  TORVANE_FMT_TRY(spaces(out, n));
  const auto &prefix = c.params.prefix();
  for (size_t k = 0; k < prefix.size(); ++k) {
    if (k > 0) {
      TORVANE_FMT_TRY(out.write_str(",\n"));
      TORVANE_FMT_TRY(spaces(out, n));
    }
    TORVANE_FMT_TRY(w(prefix[k].ty(), n));
  }
  const Type &spec = c.params.param_spec_type();
  if (spec.is(TypeKind::Ellipsis)) {
    TORVANE_FMT_TRY(out.write_str(",\n"));
    TORVANE_FMT_TRY(spaces(out, n));
    TORVANE_FMT_TRY(out.write_str("..."));
  } else if (const ParamList *pl = spec.get_if<TypeKind::ParamSpecValue>()) {
    if (!pl->empty()) {
      TORVANE_FMT_TRY(out.write_str(",\n"));
      TORVANE_FMT_TRY(spaces(out, n));
      TORVANE_FMT_TRY(fmt_params_newlines(*pl, out, w, n));
    }
  } else {
    TORVANE_FMT_TRY(out.write_str(",\n"));
    TORVANE_FMT_TRY(spaces(out, n));
    TORVANE_FMT_TRY(out.write_str("ParamSpec("));
    TORVANE_FMT_TRY(w(spec, n));
    TORVANE_FMT_TRY(out.write_str(")"));
  }
  TORVANE_FMT_TRY(out.write_str("\n"));
  TORVANE_FMT_TRY(spaces(out, i));
  TORVANE_FMT_TRY(out.write_str(") -> "));
  return w(c.ret, i);
}

// Callable::fmt_with_type_with_newlines at indentation i. `w(type, indent)`.
template <class O, class W>
FmtResult fmt_callable_newlines(const Callable &c, O &out, W &&w, size_t i) {
  auto one_line = [&](const Type &t) { return w(t, i); };
  switch (c.params.kind()) {
  case Params::Kind::List:
  case Params::Kind::Partial: {
    const ParamList &pl = c.params.param_list();
    if (pl.size() <= 1) {
      TORVANE_FMT_TRY(out.write_str("("));
      TORVANE_FMT_TRY(fmt_params_one_line(pl, out, one_line));
      TORVANE_FMT_TRY(out.write_str(") -> "));
      return w(c.ret, i);
    }
    TORVANE_FMT_TRY(out.write_str("(\n"));
    TORVANE_FMT_TRY(spaces(out, i + 4));
    TORVANE_FMT_TRY(fmt_params_newlines(pl, out, w, i + 4));
    TORVANE_FMT_TRY(out.write_str("\n"));
    TORVANE_FMT_TRY(spaces(out, i));
    TORVANE_FMT_TRY(out.write_str(") -> "));
    return w(c.ret, i);
  }
  case Params::Kind::Ellipsis:
    TORVANE_FMT_TRY(out.write_str("(...) -> "));
    return w(c.ret, i);
  case Params::Kind::Materialization:
    TORVANE_FMT_TRY(out.write_str("(Materialization) -> "));
    return w(c.ret, i);
  case Params::Kind::ParamSpec: {
    if (!c.params.prefix().empty()) return fmt_param_spec_newlines(c, out, w, i);
    TORVANE_FMT_TRY(out.write_str("("));
    const Type &spec = c.params.param_spec_type();
    if (spec.is(TypeKind::Ellipsis)) {
      TORVANE_FMT_TRY(out.write_str("..."));
    } else if (const ParamList *pl = spec.get_if<TypeKind::ParamSpecValue>()) {
      TORVANE_FMT_TRY(fmt_params_one_line(*pl, out, one_line));
    } else {
      TORVANE_FMT_TRY(out.write_str("ParamSpec("));
      TORVANE_FMT_TRY(w(spec, i));
      TORVANE_FMT_TRY(out.write_str(")"));
    }
    TORVANE_FMT_TRY(out.write_str(") -> "));
    return w(c.ret, i);
  }
  }
  TORVANE_UNREACHABLE("bad params kind");
}

// ---------------------------------------------------------------------------------------------
// Tuples and type aliases.

// Tuple::fmt_with_type.
template <class O, class W>
FmtResult fmt_tuple(const Tuple &t, O &out, const QName *tuple_qname, W &&w) {
  TORVANE_FMT_TRY(out.write_builtin("tuple", tuple_qname));
  TORVANE_FMT_TRY(out.write_str("["));
  switch (t.kind()) {
  case Tuple::Kind::Concrete: {
    auto elts = t.elements();
    if (elts.empty()) {
      TORVANE_FMT_TRY(out.write_str("()"));
      break;
    }
    for (size_t i = 0; i < elts.size(); ++i) {
      if (i > 0) TORVANE_FMT_TRY(out.write_str(", "));
      TORVANE_FMT_TRY(w(elts[i]));
    }
    break;
  }
  case Tuple::Kind::Unbounded:
    TORVANE_FMT_TRY(w(t.element()));
    TORVANE_FMT_TRY(out.write_str(", ..."));
    break;
  case Tuple::Kind::Unpacked:
    for (const Type &e : t.prefix()) {
      TORVANE_FMT_TRY(w(e));
      TORVANE_FMT_TRY(out.write_str(", "));
    }
    TORVANE_FMT_TRY(out.write_str("*"));
    TORVANE_FMT_TRY(w(t.middle()));
    for (const Type &e : t.suffix()) {
      TORVANE_FMT_TRY(out.write_str(", "));
      TORVANE_FMT_TRY(w(e));
    }
    break;
  }
  return out.write_str("]");
}

// TypeAlias::fmt_with_type: the alias value form.
template <class O, class W>
FmtResult fmt_type_alias_value(const TypeAlias &a, O &out, W &&w, const TParams *tparams) {
  if (a.style == TypeAliasStyle::LegacyImplicit) return w(a.ty);
  TORVANE_FMT_TRY(out.write_str("TypeAlias["));
  TORVANE_FMT_TRY(out.write_str(a.name.view()));
  if (!tparams) {
    TORVANE_FMT_TRY(out.write_str(", "));
  } else {
    TORVANE_FMT_TRY(out.write_str("["));
    std::string names;
    for (size_t i = 0; i < tparams->size(); ++i) {
      if (i > 0) names += ", ";
      names += (*tparams)[i].name.view();
    }
    TORVANE_FMT_TRY(out.write_str(names));
    TORVANE_FMT_TRY(out.write_str("], "));
  }
  TORVANE_FMT_TRY(w(a.ty));
  return out.write_str("]");
}

// TypeDisplayContext::fmt_helper_type_alias_ref.
template <class O> FmtResult fmt_type_alias_ref(bool qualified, const TypeAliasRef &r, O &out) {
  if (qualified) {
    TORVANE_FMT_TRY(out.write_reference(r.module_name, r.name.view()));
  } else {
    TORVANE_FMT_TRY(out.write_str(r.name.view()));
  }
  if (!r.args) return kOk;
  TORVANE_FMT_TRY(out.write_str("["));
  auto args = r.args->args();
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out.write_str(", "));
    TORVANE_FMT_TRY(out.write_type(args[i]));
  }
  return out.write_str("]");
}

// ---------------------------------------------------------------------------------------------
// Hover rows.

struct HoverParamRow {
  std::string_view marker; // non-empty for a marker row
  std::optional<std::string> name;
  std::string ty;
  std::optional<std::string> default_text;
};

// ---------------------------------------------------------------------------------------------
// The renderer.

template <class O> class Render {
public:
  Render(const TypeDisplayContext &ctx, O &out) : ctx_(ctx), out_(out) {}

  FmtResult type(const Type &t, bool top);
  FmtResult hover_type(const Type &t, size_t indent);
  FmtResult callable_hover(const Callable &c, size_t indent);

private:
  // Small helpers.
  const QName *special_form_def(std::string_view name) const {
    return ctx_.stdlib ? ctx_.stdlib->special_form_qname(name) : nullptr;
  }
  FmtResult special_form(std::string_view name) {
    return out_.write_special_form(name, special_form_def(name));
  }
  FmtResult builtins_prefix() { return ctx_.qualify_builtins ? out_.write_str("builtins.") : kOk; }
  // maybe_fmt_with_module: a name from typing.
  FmtResult typing_name(std::string_view w) {
    if (!ctx_.fully_qualified) return out_.write_str(w);
    return out_.write_reference(typing_module(), w);
  }
  const QName *builtin_def(Stdlib::Row r) const {
    return ctx_.stdlib ? &ctx_.stdlib->plain_type(r).get<TypeKind::ClassType>().cls().qname()
                       : nullptr;
  }
  const QName *tuple_qname() const {
    return ctx_.stdlib ? &ctx_.stdlib->generic_class(Stdlib::Row::tuple).qname() : nullptr;
  }
  auto nested() {
    return [this](const Type &t) { return type(t, false); };
  }
  auto hover_writer() {
    return [this](const Type &t, size_t indent) { return hover_type(t, indent); };
  }
  // The plain text of a nested type in this context.
  std::string plain_text(const Type &t) const { return ctx_.display_internal_string(t); }
  FmtResult sequence(std::span<const Type> ts, std::string_view sep, bool parens);
  bool needs_parens_in_sequence(const Type &t) const;
  // A member of a `|` or `&` sequence, in parentheses where it needs them.
  FmtResult sequence_member(const Type &t);

  // Kinds with their own rules.
  FmtResult literal_type(const Literal &l);
  FmtResult union_type(const Union &u);
  FmtResult class_type(const ClassType &c, bool top);
  FmtResult typed_dict(const TypedDict &td);
  FmtResult function(const Function &f, bool top);
  FmtResult callable(const Callable &c);
  FmtResult overload(const Overload &o, bool top);
  FmtResult overload_sig(const OverloadType &s, bool top);
  FmtResult bound_method(const BoundMethod &b, bool top);
  FmtResult bound_func(const BoundMethodType &b, bool top);
  FmtResult bound_def_form(const BoundMethodType &b);
  FmtResult forall(const ForallType &g, bool top);
  FmtResult forall_function(const Arc<TParams> &ps, const Function &f, bool top);
  FmtResult type_alias(const TypeAliasData &d, bool top);
  FmtResult untyped_alias(const TypeAliasData &d);
  FmtResult dsl_call(const TypeLevelDslCall &c);
  FmtResult named_ints(const NamedInts &n);
  FmtResult data_frame(const DataFrameSchema &s);
  FmtResult series(const SeriesSchema &s);
  FmtResult type_var_object(std::string_view kind, Stdlib::Row row, const QName &q);
  FmtResult concatenate(const Concatenate &c);
  FmtResult super_instance(const SuperInstance &s);

  // Def forms.
  FmtResult signature(const Callable &c) {
    if (ctx_.display_mode == TypeDisplayMode::Hover) return callable_hover(c, 0);
    return fmt_callable_one_line(c, out_, nested());
  }
  FmtResult function_def(const Function &f);
  FmtResult generic_def(const TParams &ps, const Function &f, const Callable &sig,
                        bool with_ellipsis);
  FmtResult func_fqn(const Name &name, const FunctionKind &kind);

  // Type arguments and parameters.
  FmtResult targs(const TArgs &a);
  FmtResult targ(const Quantified &p, const Type &a);
  FmtResult tparams_bracket(const TParams &ps);
  FmtResult quantified(const Quantified &q);
  FmtResult anonymous_typed_dict_value(const AnonymousTypedDictInner &a);

  // Shaped arrays.
  FmtResult shaped_array(const ShapedArrayType &s);
  FmtResult shape_as_tuple_carrier(const IntTuple &shape);

  // The Callable annotation form.
  FmtResult source_callable(const Type &t);

  // Hover.
  HoverParamRow param_hover_row(const Param &p) const;
  FmtResult params_hover(const ParamList &ps, size_t indent);

  const TypeDisplayContext &ctx_;
  O &out_;
};

// Whether the Callable annotation form applies (callables_as_annotations).
bool is_function_like(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Callable:
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    return true;
  case TypeKind::Forall: {
    auto k = t.get<TypeKind::Forall>().body.kind();
    return k == Forallable::Kind::Function || k == Forallable::Kind::Callable;
  }
  default:
    return false;
  }
}

template <class O> FmtResult Render<O>::type(const Type &t, bool top) {
  if (ctx_.callables_as_annotations && is_function_like(t)) return source_callable(t);
  switch (t.kind()) {
  case TypeKind::Literal:
    return literal_type(t.get<TypeKind::Literal>());
  case TypeKind::LiteralString:
    return special_form("LiteralString");
  case TypeKind::Callable:
    return callable(t.get<TypeKind::Callable>());
  case TypeKind::TypeLevelDslCall:
    return dsl_call(t.get<TypeKind::TypeLevelDslCall>());
  case TypeKind::Function:
    return function(t.get<TypeKind::Function>(), top);
  case TypeKind::BoundMethod:
    return bound_method(t.get<TypeKind::BoundMethod>(), top);
  case TypeKind::Overload:
    return overload(t.get<TypeKind::Overload>(), top);
  case TypeKind::Overloaded: {
    const TypeList &ms = t.get<TypeKind::Overloaded>();
    TORVANE_CHECK(!ms.empty(), "an Overloaded type without members");
    TORVANE_FMT_TRY(out_.write_str("Overloaded["));
    for (size_t i = 0; i < ms.size(); ++i) {
      if (i > 0) TORVANE_FMT_TRY(out_.write_str(", "));
      TORVANE_FMT_TRY(type(ms[i], top));
    }
    return out_.write_str("]");
  }
  case TypeKind::Union:
    return union_type(t.get<TypeKind::Union>());
  case TypeKind::Intersect: {
    const Intersect *i = &t.get<TypeKind::Intersect>();
    if (ctx_.use_underlying_types) {
      while (const Intersect *inner = i->fallback.get_if<TypeKind::Intersect>()) i = inner;
      return type(i->fallback, false);
    }
    return sequence(i->members, " & ", true);
  }
  case TypeKind::ClassDef:
    TORVANE_FMT_TRY(builtins_prefix());
    TORVANE_FMT_TRY(out_.write_str("type["));
    TORVANE_FMT_TRY(out_.write_qname(t.get<TypeKind::ClassDef>().qname));
    return out_.write_str("]");
  case TypeKind::ClassType:
    return class_type(t.get<TypeKind::ClassType>(), top);
  case TypeKind::TypedDict:
    return typed_dict(t.get<TypeKind::TypedDict>());
  case TypeKind::PartialTypedDict:
    return typed_dict(t.get<TypeKind::PartialTypedDict>());
  case TypeKind::ShapedArray:
    return shaped_array(t.get<TypeKind::ShapedArray>());
  case TypeKind::IntTuple: {
    const IntTuple &it = t.get<TypeKind::IntTuple>();
    if (it.is_shapeless()) return out_.write_str("IntTuple");
    TORVANE_FMT_TRY(out_.write_str("IntTuple["));
    TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(it)));
    return out_.write_str("]");
  }
  case TypeKind::NamedInts:
    return named_ints(t.get<TypeKind::NamedInts>());
  case TypeKind::NNModule:
    return class_type(t.get<TypeKind::NNModule>().cls, false);
  case TypeKind::DataFrame:
    return data_frame(t.get<TypeKind::DataFrame>());
  case TypeKind::Series:
    return series(t.get<TypeKind::Series>());
  case TypeKind::Int:
    TORVANE_FMT_TRY(out_.write_str("Int["));
    TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(t.get<TypeKind::Int>())));
    return out_.write_str("]");
  case TypeKind::Tuple:
    TORVANE_FMT_TRY(builtins_prefix());
    return fmt_tuple(t.get<TypeKind::Tuple>(), out_, tuple_qname(), nested());
  case TypeKind::Module:
    TORVANE_FMT_TRY(out_.write_str("Module["));
    TORVANE_FMT_TRY(out_.write_fmt("{}", t.get<TypeKind::Module>().display()));
    return out_.write_str("]");
  case TypeKind::Forall:
    return forall(t.get<TypeKind::Forall>(), top);
  case TypeKind::Var:
    return out_.write_fmt("@{}", Unique(ctx_.var_number(t.var_value())));
  case TypeKind::Quantified:
    return quantified(t.get<TypeKind::Quantified>());
  case TypeKind::QuantifiedValue:
    return out_.write_fmt("{}", t.get<TypeKind::QuantifiedValue>().name.view());
  case TypeKind::ElementOfTypeVarTuple:
    return out_.write_fmt("ElementOf[{}]", t.get<TypeKind::ElementOfTypeVarTuple>().name.view());
  case TypeKind::TypeGuard:
  case TypeKind::TypeIs:
    TORVANE_FMT_TRY(special_form(t.is(TypeKind::TypeGuard) ? "TypeGuard" : "TypeIs"));
    TORVANE_FMT_TRY(out_.write_str("["));
    TORVANE_FMT_TRY(
        type(t.is(TypeKind::TypeGuard) ? t.get<TypeKind::TypeGuard>() : t.get<TypeKind::TypeIs>(),
             false));
    return out_.write_str("]");
  case TypeKind::Annotated:
    TORVANE_FMT_TRY(special_form("Annotated"));
    TORVANE_FMT_TRY(out_.write_str("["));
    TORVANE_FMT_TRY(type(t.get<TypeKind::Annotated>().ty, false));
    return out_.write_str("]");
  case TypeKind::Unpack: {
    const Type &inner = t.get<TypeKind::Unpack>();
    if (inner.is(TypeKind::TypedDict)) {
      TORVANE_FMT_TRY(special_form("Unpack"));
      TORVANE_FMT_TRY(out_.write_str("["));
      TORVANE_FMT_TRY(type(inner, false));
      return out_.write_str("]");
    }
    TORVANE_FMT_TRY(out_.write_str("*"));
    return type(inner, false);
  }
  case TypeKind::TypeVar:
    return type_var_object("TypeVar", Stdlib::Row::type_var, t.get<TypeKind::TypeVar>().qname);
  case TypeKind::ParamSpec:
    return type_var_object("ParamSpec", Stdlib::Row::param_spec,
                           t.get<TypeKind::ParamSpec>().qname);
  case TypeKind::TypeVarTuple:
    return type_var_object("TypeVarTuple", Stdlib::Row::type_var_tuple,
                           t.get<TypeKind::TypeVarTuple>().qname);
  case TypeKind::SpecialForm:
    return out_.write_fmt("{}", special_form_name(t.special_form_value()));
  case TypeKind::Concatenate:
    return concatenate(t.get<TypeKind::Concatenate>());
  case TypeKind::ParamSpecValue:
    TORVANE_FMT_TRY(out_.write_str("["));
    TORVANE_FMT_TRY(fmt_params_one_line(t.get<TypeKind::ParamSpecValue>(), out_, nested()));
    return out_.write_str("]");
  case TypeKind::Args:
  case TypeKind::Kwargs: {
    bool args = t.is(TypeKind::Args);
    const Quantified &q = args ? t.get<TypeKind::Args>() : t.get<TypeKind::Kwargs>();
    if (ctx_.callables_as_annotations) {
      return out_.write_fmt("{}{}", q.name.view(), args ? ".args" : ".kwargs");
    }
    return out_.write_fmt("{}[{}]", args ? "Args" : "Kwargs", q.name.view());
  }
  case TypeKind::ArgsValue:
    return out_.write_fmt("ArgsValue[{}]", t.get<TypeKind::ArgsValue>().name.view());
  case TypeKind::KwargsValue:
    return out_.write_fmt("KwargsValue[{}]", t.get<TypeKind::KwargsValue>().name.view());
  case TypeKind::Type: {
    const Type &inner = t.get<TypeKind::Type>();
    TORVANE_FMT_TRY(builtins_prefix());
    if (inner.is_any()) return out_.write_str("type[Any]");
    TORVANE_FMT_TRY(out_.write_str("type["));
    TORVANE_FMT_TRY(type(inner, false));
    return out_.write_str("]");
  }
  case TypeKind::TypeForm: {
    const Type &inner = t.get<TypeKind::TypeForm>();
    if (inner.is_any()) return out_.write_str("TypeForm[Any]");
    TORVANE_FMT_TRY(out_.write_str("TypeForm["));
    TORVANE_FMT_TRY(type(inner, false));
    return out_.write_str("]");
  }
  case TypeKind::Ellipsis:
    return out_.write_str("...");
  case TypeKind::Any:
    if (t.any_style() == AnyStyle::Explicit || ctx_.callables_as_annotations) {
      return typing_name("Any");
    }
    return out_.write_str("Unknown");
  case TypeKind::Never:
    return special_form(t.never_style() == NeverStyle::Never ? "Never" : "NoReturn");
  case TypeKind::TypeAlias:
    return type_alias(t.get<TypeKind::TypeAlias>(), top);
  case TypeKind::UntypedAlias:
    return untyped_alias(t.get<TypeKind::UntypedAlias>());
  case TypeKind::Sentinel:
    return out_.write_qname(t.get<TypeKind::Sentinel>().qname);
  case TypeKind::SuperInstance:
    return super_instance(t.get<TypeKind::SuperInstance>());
  case TypeKind::SelfType:
    if (ctx_.plain_self) return typing_name("Self");
    TORVANE_FMT_TRY(typing_name("Self@"));
    return out_.write_qname(t.get<TypeKind::SelfType>().cls().qname());
  case TypeKind::KwCall:
    return type(t.get<TypeKind::KwCall>().return_ty, false);
  case TypeKind::Materialization:
    return out_.write_str("Materialization");
  case TypeKind::Falsy:
    return out_.write_str("Falsy");
  case TypeKind::Truthy:
    return out_.write_str("Truthy");
  case TypeKind::None:
    return out_.write_str("None");
  }
  TORVANE_UNREACHABLE("bad type kind");
}

template <class O> FmtResult Render<O>::literal_type(const Literal &l) {
  TORVANE_FMT_TRY(special_form("Literal"));
  TORVANE_FMT_TRY(out_.write_str("["));
  TORVANE_FMT_TRY(out_.write_lit(l.value));
  return out_.write_str("]");
}

template <class O> bool Render<O>::needs_parens_in_sequence(const Type &t) const {
  const Type *cur = &t;
  while (const Intersect *i = cur->get_if<TypeKind::Intersect>()) {
    if (!ctx_.use_underlying_types) return true;
    cur = &i->fallback;
  }
  switch (cur->kind()) {
  case TypeKind::Callable:
  case TypeKind::Function:
    return true;
  case TypeKind::BoundMethod:
    return cur->get<TypeKind::BoundMethod>().func.kind() != BoundMethodType::Kind::Overload &&
           ctx_.display_mode != TypeDisplayMode::Verbose;
  default:
    return false;
  }
}

template <class O>
FmtResult Render<O>::sequence(std::span<const Type> ts, std::string_view sep, bool parens) {
  for (size_t i = 0; i < ts.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out_.write_str(sep));
    TORVANE_FMT_TRY(parens ? sequence_member(ts[i]) : type(ts[i], false));
  }
  return kOk;
}

template <class O> FmtResult Render<O>::sequence_member(const Type &t) {
  if (!needs_parens_in_sequence(t)) return type(t, false);
  TORVANE_FMT_TRY(out_.write_str("("));
  TORVANE_FMT_TRY(type(t, false));
  return out_.write_str(")");
}

template <class O> FmtResult Render<O>::union_type(const Union &u) {
  if (u.members.empty()) return special_form("Never");
  if (u.display_name->has_value() && !ctx_.expand_named_unions) {
    const auto &[module, name] = **u.display_name;
    if (ctx_.fully_qualified && module.as_str() != "__unknown__") {
      return out_.write_reference(module, name.view());
    }
    return out_.write_str(name.view());
  }
  // Entries of the output list: a member, or (null) the placeholder of the literal group.
  std::vector<const Type *> entries;
  std::vector<const Lit *> lits;
  SmallSet<std::string> seen;
  entries.reserve(u.members.size());
  for (const Type &m : u.members) {
    if (const Literal *l = m.get_if<TypeKind::Literal>()) {
      if (lits.empty()) entries.push_back(nullptr);
      lits.push_back(&l->value);
      continue;
    }
    std::string text = needs_parens_in_sequence(m) ? "(" + plain_text(m) + ")" : plain_text(m);
    if (seen.insert(std::move(text))) continue;
    entries.push_back(&m);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out_.write_str(" | "));
    const Type *e = entries[i];
    if (!e) {
      TORVANE_FMT_TRY(special_form("Literal"));
      TORVANE_FMT_TRY(out_.write_str("["));
      for (size_t k = 0; k < lits.size(); ++k) {
        if (k > 0) TORVANE_FMT_TRY(out_.write_str(", "));
        TORVANE_FMT_TRY(out_.write_lit(*lits[k]));
      }
      TORVANE_FMT_TRY(out_.write_str("]"));
    } else {
      TORVANE_FMT_TRY(sequence_member(*e));
    }
  }
  return kOk;
}

template <class O> FmtResult Render<O>::class_type(const ClassType &c, bool) {
  if (c.has_known_class(KnownClass::Builtins_tuple) && c.targs().size() == 1) {
    TORVANE_FMT_TRY(out_.write_qname(c.cls().qname()));
    TORVANE_FMT_TRY(out_.write_str("["));
    TORVANE_FMT_TRY(out_.write_type(c.targs().args()[0]));
    return out_.write_str(", ...]");
  }
  TORVANE_FMT_TRY(out_.write_qname(c.cls().qname()));
  return targs(c.targs());
}

template <class O> FmtResult Render<O>::typed_dict(const TypedDict &td) {
  if (!td.is_anonymous()) {
    TORVANE_FMT_TRY(out_.write_qname(td.cls().qname()));
    return targs(td.args());
  }
  TORVANE_FMT_TRY(out_.write_builtin(
      "dict", ctx_.stdlib ? &ctx_.stdlib->generic_class(Stdlib::Row::dict).qname() : nullptr));
  TORVANE_FMT_TRY(out_.write_str("["));
  TORVANE_FMT_TRY(out_.write_builtin("str", builtin_def(Stdlib::Row::str)));
  TORVANE_FMT_TRY(out_.write_str(", "));
  TORVANE_FMT_TRY(anonymous_typed_dict_value(td.anonymous()));
  return out_.write_str("]");
}

template <class O>
FmtResult Render<O>::anonymous_typed_dict_value(const AnonymousTypedDictInner &a) {
  Type v = a.compute_value_type(TypeHeap());
  return type(v, false);
}

template <class O> FmtResult Render<O>::callable(const Callable &c) {
  if (ctx_.display_mode == TypeDisplayMode::Hover) return callable_hover(c, 0);
  return fmt_callable_one_line(c, out_, nested());
}

bool is_single_dispatch_callable(const Function &f) {
  const ClassType *c = f.metadata.kind.callback_class();
  return f.metadata.kind.kind() == FunctionKind::Kind::CallbackProtocol && c &&
         (c->has_known_class(KnownClass::Functools_SingleDispatchCallable) ||
          c->has_known_class(KnownClass::Singledispatch_SingleDispatchCallable));
}

bool is_def_form_mode(TypeDisplayMode m) {
  return m == TypeDisplayMode::Hover || m == TypeDisplayMode::Signature ||
         m == TypeDisplayMode::ProvideType;
}

template <class O> FmtResult Render<O>::function(const Function &f, bool top) {
  if (is_single_dispatch_callable(f)) {
    return class_type(*f.metadata.kind.callback_class(), top);
  }
  if (top && is_def_form_mode(ctx_.display_mode)) return function_def(f);
  if (ctx_.display_mode == TypeDisplayMode::Hover) {
    return fmt_callable_newlines(f.signature, out_, hover_writer(), 0);
  }
  return fmt_callable_one_line(f.signature, out_, nested());
}

template <class O> FmtResult Render<O>::overload_sig(const OverloadType &s, bool top) {
  switch (s.kind()) {
  case OverloadType::Kind::Function:
    return function(s.function(), top);
  case OverloadType::Kind::Forall:
    return forall_function(s.forall().tparams, s.forall().body, top);
  }
  TORVANE_UNREACHABLE("bad overload signature");
}

template <class O> FmtResult Render<O>::overload(const Overload &o, bool top) {
  const auto &sigs = o.signatures;
  TORVANE_CHECK(!sigs.empty(), "an Overload type without signatures");
  TypeDisplayMode mode = ctx_.display_mode;
  if (mode == TypeDisplayMode::Hover && top) {
    TORVANE_FMT_TRY(out_.write_str("\n@overload\n"));
    for (size_t i = 0; i < sigs.size(); ++i) {
      if (i > 0) TORVANE_FMT_TRY(out_.write_str("\n"));
      TORVANE_FMT_TRY(overload_sig(sigs[i], true));
    }
    return kOk;
  }
  if (mode == TypeDisplayMode::Hover ||
      (top && (mode == TypeDisplayMode::Plain || mode == TypeDisplayMode::Signature ||
               mode == TypeDisplayMode::Verbose))) {
    TORVANE_FMT_TRY(out_.write_str("Overload[\n  "));
    for (size_t i = 0; i < sigs.size(); ++i) {
      if (i > 0) TORVANE_FMT_TRY(out_.write_str("\n  "));
      TORVANE_FMT_TRY(overload_sig(sigs[i], top));
    }
    return out_.write_str("\n]");
  }
  TORVANE_FMT_TRY(out_.write_str("Overload["));
  for (size_t i = 0; i < sigs.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(overload_sig(sigs[i], top));
  }
  return out_.write_str("]");
}

template <class O> FmtResult Render<O>::bound_func(const BoundMethodType &b, bool top) {
  switch (b.kind()) {
  case BoundMethodType::Kind::Function:
    return function(b.function(), top);
  case BoundMethodType::Kind::Forall:
    return forall_function(b.forall().tparams, b.forall().body, top);
  case BoundMethodType::Kind::Overload:
    return overload(b.overload(), top);
  }
  TORVANE_UNREACHABLE("bad bound method");
}

template <class O> FmtResult Render<O>::bound_method(const BoundMethod &b, bool top) {
  switch (ctx_.display_mode) {
  case TypeDisplayMode::Verbose:
    TORVANE_FMT_TRY(out_.write_str("BoundMethod["));
    TORVANE_FMT_TRY(type(b.obj, false));
    TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(bound_func(b.func, top));
    return out_.write_str("]");
  case TypeDisplayMode::Hover:
  case TypeDisplayMode::Signature:
    if (top) return bound_def_form(b.func);
    return bound_func(b.func, false);
  case TypeDisplayMode::ProvideType:
    if (top) return bound_def_form(b.func);
    break;
  case TypeDisplayMode::Plain:
    break;
  }
  std::optional<BoundMethodType> stripped = b.func.strip_receiver();
  return bound_func(stripped ? *stripped : b.func, top);
}

template <class O> FmtResult Render<O>::bound_def_form(const BoundMethodType &b) {
  bool provide = ctx_.display_mode == TypeDisplayMode::ProvideType;
  auto sig_of = [&](const Callable &c) -> std::optional<Callable> {
    if (!provide) return std::nullopt;
    return c.strip_first_param();
  };
  switch (b.kind()) {
  case BoundMethodType::Kind::Function: {
    const Function &f = b.function();
    std::optional<Callable> stripped = sig_of(f.signature);
    TORVANE_FMT_TRY(out_.write_str("def "));
    TORVANE_FMT_TRY(func_fqn(f.metadata.kind.function_name(), f.metadata.kind));
    TORVANE_FMT_TRY(signature(stripped ? *stripped : f.signature));
    if (!ctx_.fully_qualified) TORVANE_FMT_TRY(out_.write_str(": ..."));
    return kOk;
  }
  case BoundMethodType::Kind::Forall: {
    const Function &f = b.forall().body;
    std::optional<Callable> stripped = sig_of(f.signature);
    return generic_def(*b.forall().tparams, f, stripped ? *stripped : f.signature,
                       !ctx_.fully_qualified);
  }
  case BoundMethodType::Kind::Overload:
    return overload(b.overload(), true);
  }
  TORVANE_UNREACHABLE("bad bound method");
}

template <class O> FmtResult Render<O>::function_def(const Function &f) {
  TORVANE_FMT_TRY(out_.write_str("def "));
  TORVANE_FMT_TRY(func_fqn(f.metadata.kind.function_name(), f.metadata.kind));
  TORVANE_FMT_TRY(signature(f.signature));
  if (ctx_.display_mode != TypeDisplayMode::ProvideType) TORVANE_FMT_TRY(out_.write_str(": ..."));
  return kOk;
}

template <class O>
FmtResult Render<O>::generic_def(const TParams &ps, const Function &f, const Callable &sig,
                                 bool with_ellipsis) {
  TORVANE_FMT_TRY(out_.write_str("def "));
  TORVANE_FMT_TRY(func_fqn(f.metadata.kind.function_name(), f.metadata.kind));
  TORVANE_FMT_TRY(tparams_bracket(ps));
  size_t len = ctx_.push_forall_scope(ps);
  FmtResult r = signature(sig);
  if (r == kOk && with_ellipsis) r = out_.write_str(": ...");
  ctx_.truncate_forall_scopes(len);
  return r;
}

// TypeDisplayContext::write_func_fqn.
template <class O> FmtResult Render<O>::func_fqn(const Name &name, const FunctionKind &kind) {
  if (!ctx_.fully_qualified) return out_.write_str(name.view());
  ModuleName m = kind.module_name();
  if (std::optional<Class> c = kind.cls()) {
    std::string rest = fmt::format("{}.{}", c->qname().name_relative_to_module(), name.view());
    return out_.write_fmt("{}.{}", m.as_str(), rest);
  }
  if (const FuncDefId *d = kind.def_id()) {
    std::vector<std::string_view> names;
    const Module &module = d->qname.module();
    for (const NestingContext *n = &d->qname.parent(); !n->is_toplevel(); n = &n->parent()) {
      if (n->kind() == NestingContext::Kind::Function) {
        names.push_back(module.code_at(n->name().range));
      }
    }
    if (!names.empty()) {
      std::string chain;
      for (size_t i = names.size(); i-- > 0;) {
        chain += names[i];
        if (i > 0) chain += '.';
      }
      std::string rest = fmt::format("{}.{}", chain, name.view());
      return out_.write_fmt("{}.{}", m.as_str(), rest);
    }
  }
  return out_.write_fmt("{}.{}", m.as_str(), name.view());
}

template <class O> FmtResult Render<O>::tparams_bracket(const TParams &ps) {
  std::string text = "[";
  for (size_t i = 0; i < ps.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt_tparam(ctx_, ps[i]);
  }
  text += ']';
  return out_.write_str(text);
}

template <class O>
FmtResult Render<O>::forall_function(const Arc<TParams> &ps, const Function &f, bool top) {
  if (top && is_def_form_mode(ctx_.display_mode)) {
    return generic_def(*ps, f, f.signature, !ctx_.fully_qualified);
  }
  TORVANE_FMT_TRY(tparams_bracket(*ps));
  size_t len = ctx_.push_forall_scope(*ps);
  FmtResult r = function(f, false);
  ctx_.truncate_forall_scopes(len);
  return r;
}

template <class O> FmtResult Render<O>::forall(const ForallType &g, bool top) {
  switch (g.body.kind()) {
  case Forallable::Kind::TypeAlias: {
    const TypeAliasData &d = g.body.alias();
    if (top && !d.is_ref()) {
      return fmt_type_alias_value(d.value(), out_, nested(), g.tparams.get());
    }
    TORVANE_FMT_TRY(builtins_prefix());
    return out_.write_fmt("type[{}{}]", d.name().view(), display_string(*g.tparams));
  }
  case Forallable::Kind::Function:
    return forall_function(g.tparams, g.body.function(), top);
  case Forallable::Kind::Callable: {
    TORVANE_FMT_TRY(out_.write_str(display_string(*g.tparams)));
    if (top && ctx_.display_mode == TypeDisplayMode::Hover) {
      return callable_hover(g.body.callable(), 0);
    }
    return callable(g.body.callable());
  }
  }
  TORVANE_UNREACHABLE("bad generic body");
}

template <class O> FmtResult Render<O>::type_alias(const TypeAliasData &d, bool top) {
  if (!d.is_ref()) {
    const TypeAlias &a = d.value();
    if (top) {
      if (ctx_.fully_qualified && a.style != TypeAliasStyle::LegacyImplicit) {
        TORVANE_FMT_TRY(out_.write_str("typing."));
      }
      return fmt_type_alias_value(a, out_, nested(), nullptr);
    }
    TORVANE_FMT_TRY(builtins_prefix());
    return out_.write_fmt("type[{}]", a.name.view());
  }
  TORVANE_FMT_TRY(builtins_prefix());
  TORVANE_FMT_TRY(out_.write_str("type["));
  TORVANE_FMT_TRY(fmt_type_alias_ref(ctx_.fully_qualified, d.ref(), out_));
  return out_.write_str("]");
}

template <class O> FmtResult Render<O>::untyped_alias(const TypeAliasData &d) {
  if (!d.is_ref()) return out_.write_str(d.value().name.view());
  return fmt_type_alias_ref(ctx_.fully_qualified, d.ref(), out_);
}

template <class O> FmtResult Render<O>::dsl_call(const TypeLevelDslCall &c) {
  std::string name = c.function_name();
  if (c.function.kind() == TypeLevelDslFunction::Kind::MapIntTuples) {
    const MapIntTuples &m = c.function.map();
    TORVANE_FMT_TRY(out_.write_fmt("{}[lambda ", name));
    TORVANE_FMT_TRY(out_.write_str(m.mapper.parameter.name.view()));
    TORVANE_FMT_TRY(out_.write_str(": "));
    TORVANE_FMT_TRY(type(m.mapper.body, false));
    TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(type(m.source, false));
    return out_.write_str("]");
  }
  TORVANE_FMT_TRY(out_.write_str(name));
  TORVANE_FMT_TRY(out_.write_str("("));
  for (size_t i = 0; i < c.args.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(type(c.args[i], false));
  }
  return out_.write_str(")");
}

template <class O> FmtResult Render<O>::named_ints(const NamedInts &n) {
  TORVANE_FMT_TRY(out_.write_str("NamedInts["));
  const auto &es = n.entries();
  for (size_t i = 0; i < es.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(out_.write_str(es[i].name.view()));
    if (!es[i].required) TORVANE_FMT_TRY(out_.write_str("?"));
    TORVANE_FMT_TRY(out_.write_str("="));
    TORVANE_FMT_TRY(out_.write_type(Int(es[i].value).to_type()));
  }
  if (n.open()) {
    if (!es.empty()) TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(out_.write_str("..."));
  }
  return out_.write_str("]");
}

template <class O> FmtResult Render<O>::data_frame(const DataFrameSchema &s) {
  TORVANE_FMT_TRY(class_type(s.underlying, false));
  if (ctx_.use_underlying_types) return kOk;
  TORVANE_FMT_TRY(out_.write_str("["));
  for (size_t i = 0; i < s.columns.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(out_.write_str(s.columns[i].first));
    TORVANE_FMT_TRY(out_.write_str(": "));
    TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(s.columns[i].second)));
  }
  if (s.completeness == SchemaCompleteness::Partial) {
    if (!s.columns.empty()) TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(out_.write_str("..."));
  }
  return out_.write_str("]");
}

template <class O> FmtResult Render<O>::series(const SeriesSchema &s) {
  TORVANE_FMT_TRY(class_type(s.underlying, false));
  if (ctx_.use_underlying_types) return kOk;
  TORVANE_FMT_TRY(out_.write_str("["));
  TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(s.dtype)));
  return out_.write_str("]");
}

template <class O>
FmtResult Render<O>::type_var_object(std::string_view kind, Stdlib::Row row, const QName &q) {
  TORVANE_FMT_TRY(out_.write_builtin(kind, builtin_def(row)));
  TORVANE_FMT_TRY(out_.write_str("["));
  TORVANE_FMT_TRY(out_.write_qname(q));
  return out_.write_str("]");
}

template <class O> FmtResult Render<O>::concatenate(const Concatenate &c) {
  TORVANE_FMT_TRY(typing_name("Concatenate"));
  TORVANE_FMT_TRY(out_.write_str("["));
  for (const PrefixParam &p : c.prefix) {
    TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(p.ty())));
    TORVANE_FMT_TRY(out_.write_str(", "));
  }
  TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(c.param_spec)));
  return out_.write_str("]");
}

template <class O> FmtResult Render<O>::super_instance(const SuperInstance &s) {
  TORVANE_FMT_TRY(out_.write_str(ctx_.qualify_builtins ? "builtins.super[" : "super["));
  TORVANE_FMT_TRY(class_type(s.cls, false));
  TORVANE_FMT_TRY(out_.write_str(", "));
  TORVANE_FMT_TRY(class_type(s.obj.cls(), false));
  return out_.write_str("]");
}

// Type arguments.

template <class O> FmtResult Render<O>::targs(const TArgs &a) {
  size_t n = a.display_count();
  if (n == 0) return kOk;
  const TParams &ps = *a.tparams();
  auto args = a.args();
  n = std::min({n, ps.size(), args.size()});
  TORVANE_FMT_TRY(out_.write_str("["));
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(targ(ps[i], args[i]));
  }
  return out_.write_str("]");
}

bool is_gradual_int_tuple_bound(const Quantified &p) {
  if (p.restriction.kind() != Restriction::Kind::Bound) return false;
  const IntTuple *b = p.restriction.bound_type().get_if<TypeKind::IntTuple>();
  return b && b->is_shapeless();
}

template <class O> FmtResult Render<O>::targ(const Quantified &p, const Type &a) {
  if (const IntTuple *it = a.get_if<TypeKind::IntTuple>()) {
    if (!it->is_shapeless() && is_gradual_int_tuple_bound(p)) return shape_as_tuple_carrier(*it);
  }
  if (p.kind == QuantifiedKind::IntVar) {
    if (const Int *d = a.get_if<TypeKind::Int>()) return out_.write_fmt("{}", display_string(*d));
  }
  if (p.kind == QuantifiedKind::TypeVarTuple) {
    if (const Tuple *t = a.get_if<TypeKind::Tuple>()) {
      switch (t->kind()) {
      case Tuple::Kind::Concrete:
        if (!t->elements().empty()) return sequence(t->elements(), ", ", false);
        break;
      case Tuple::Kind::Unpacked: {
        for (const Type &e : t->prefix()) {
          TORVANE_FMT_TRY(type(e, false));
          TORVANE_FMT_TRY(out_.write_str(", "));
        }
        TORVANE_FMT_TRY(type(Type::make<TypeKind::Unpack>(t->middle()), false));
        for (const Type &e : t->suffix()) {
          TORVANE_FMT_TRY(out_.write_str(", "));
          TORVANE_FMT_TRY(type(e, false));
        }
        return kOk;
      }
      case Tuple::Kind::Unbounded:
        break;
      }
      TORVANE_FMT_TRY(out_.write_str("*"));
      return type(a, false);
    }
    const Quantified *q = a.get_if<TypeKind::Quantified>();
    if (a.is(TypeKind::TypeVarTuple) || (q && q->kind == QuantifiedKind::TypeVarTuple)) {
      TORVANE_FMT_TRY(out_.write_str("*"));
      return type(a, false);
    }
  }
  return type(a, false);
}

template <class O> FmtResult Render<O>::quantified(const Quantified &q) {
  TORVANE_FMT_TRY(out_.write_str(q.name.view()));
  if (!ctx_.fully_qualified || ctx_.callables_as_annotations) return kOk;
  for (const QuantifiedIdentity &id : ctx_.forall_scopes()) {
    if (id == q.identity) return kOk;
  }
  if (q.owner) return out_.write_fmt("@{}", q.owner->view());
  return kOk;
}

// Shaped arrays.

template <class O> FmtResult Render<O>::shaped_array(const ShapedArrayType &s) {
  const ClassType &base = s.base_class();
  if (s.storage().kind == ShapedArrayType::Storage::Kind::Inline) {
    TORVANE_FMT_TRY(out_.write_qname(base.cls().qname()));
    IntTuple shape = s.shape();
    if (shape.is_shapeless()) return kOk;
    TORVANE_FMT_TRY(out_.write_str("["));
    TORVANE_FMT_TRY(out_.write_str(display_string(shape)));
    return out_.write_str("]");
  }
  size_t index = s.storage().index;
  if (index >= base.targs().size()) {
    TORVANE_FATAL("shape argument index should point to a class type argument");
  }
  TORVANE_FMT_TRY(out_.write_qname(base.cls().qname()));
  IntTuple shape = s.shape();
  size_t n = base.targs().display_count();
  if (!shape.is_shapeless() && n < index + 1) n = index + 1;
  if (n == 0) return kOk;
  const TParams &ps = *base.targs().tparams();
  auto args = base.targs().args();
  TORVANE_FMT_TRY(out_.write_str("["));
  for (size_t p = 0; p < n && p < ps.size() && p < args.size(); ++p) {
    if (p > 0) TORVANE_FMT_TRY(out_.write_str(", "));
    if (p == index) {
      TORVANE_FMT_TRY(shape_as_tuple_carrier(shape));
    } else {
      TORVANE_FMT_TRY(targ(ps[p], args[p]));
    }
  }
  return out_.write_str("]");
}

// A variable that stands for a whole shape on its own: a solver variable, or a type variable
// of kind TypeVar not bound by the plain integer dimension.
bool is_bare_shape_variable(const Type &t) {
  if (t.is(TypeKind::Var)) return true;
  auto bound_by_int = [](const Restriction &r) {
    if (r.kind() != Restriction::Kind::Bound) return false;
    const Int *i = r.bound_type().get_if<TypeKind::Int>();
    return i && i->is_gradual_leaf();
  };
  if (const Quantified *q = t.get_if<TypeKind::Quantified>()) {
    return q->kind == QuantifiedKind::TypeVar && !bound_by_int(q->restriction);
  }
  if (t.is(TypeKind::TypeVar)) {
    const TypeVarInner &v = t.get<TypeKind::TypeVar>();
    return v.kind == QuantifiedKind::TypeVar && !bound_by_int(v.restriction);
  }
  return false;
}

template <class O> FmtResult Render<O>::shape_as_tuple_carrier(const IntTuple &shape) {
  switch (shape.kind()) {
  case IntTuple::Kind::Concrete: {
    std::string text = "[";
    for (size_t i = 0; i < shape.dims().size(); ++i) {
      if (i > 0) text += ", ";
      shape.dims()[i].fmt_prec(text, 0);
    }
    text += ']';
    return out_.write_fmt("{}", text);
  }
  case IntTuple::Kind::Gradual:
    return type(unbounded_tuple(Type::any_implicit()), false);
  case IntTuple::Kind::Unpacked:
    break;
  }
  if (shape.prefix().empty() && shape.suffix().empty() && is_bare_shape_variable(shape.middle())) {
    return type(shape.middle(), false);
  }
  TORVANE_FMT_TRY(out_.write_str("["));
  for (const Int &d : shape.prefix()) {
    TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(d)));
    TORVANE_FMT_TRY(out_.write_str(", "));
  }
  const IntTuple *mid = shape.middle().get_if<TypeKind::IntTuple>();
  if (mid && mid->is_shapeless()) {
    TORVANE_FMT_TRY(out_.write_str("*tuple[int, ...]"));
  } else {
    TORVANE_FMT_TRY(type(Type::make<TypeKind::Unpack>(shape.middle()), false));
  }
  for (const Int &d : shape.suffix()) {
    TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(d)));
  }
  return out_.write_str("]");
}

// The Callable annotation form (fmt_source_callable).
template <class O> FmtResult Render<O>::source_callable(const Type &t) {
  const Callable *sig = nullptr;
  const TParams *tparams = nullptr;
  const FuncMetadata *md = nullptr;
  const Overload *overload_ = nullptr;
  bool bound = false;
  auto from_overload = [&](const Overload &o) {
    TORVANE_CHECK(!o.signatures.empty(), "an Overload type without signatures");
    const OverloadType &first = o.signatures.front();
    sig = &first.func().signature;
    if (const Arc<TParams> *ps = first.tparams()) tparams = ps->get();
    md = o.metadata.get();
    overload_ = &o;
  };
  switch (t.kind()) {
  case TypeKind::Callable:
    sig = &t.get<TypeKind::Callable>();
    break;
  case TypeKind::Function:
    sig = &t.get<TypeKind::Function>().signature;
    md = &t.get<TypeKind::Function>().metadata;
    break;
  case TypeKind::Forall: {
    const ForallType &g = t.get<TypeKind::Forall>();
    tparams = g.tparams.get();
    if (g.body.kind() == Forallable::Kind::Function) {
      sig = &g.body.function().signature;
      md = &g.body.function().metadata;
    } else {
      sig = &g.body.callable();
    }
    break;
  }
  case TypeKind::Overload:
    from_overload(t.get<TypeKind::Overload>());
    break;
  case TypeKind::BoundMethod: {
    bound = true;
    const BoundMethodType &f = t.get<TypeKind::BoundMethod>().func;
    switch (f.kind()) {
    case BoundMethodType::Kind::Function:
      sig = &f.function().signature;
      md = &f.function().metadata;
      break;
    case BoundMethodType::Kind::Forall:
      sig = &f.forall().body.signature;
      md = &f.forall().body.metadata;
      tparams = f.forall().tparams.get();
      break;
    case BoundMethodType::Kind::Overload:
      from_overload(f.overload());
      break;
    }
    break;
  }
  default:
    TORVANE_UNREACHABLE("not a function-like type");
  }
  if (md && md->kind.kind() == FunctionKind::Kind::CallbackProtocol) {
    const ClassType &proto = *md->kind.callback_class();
    TORVANE_FMT_TRY(out_.write_qname(proto.cls().qname()));
    return targs(proto.targs());
  }
  TORVANE_FMT_TRY(typing_name("Callable"));
  if (overload_ && overload_->signatures.size() >= 2) {
    TORVANE_FMT_TRY(out_.write_str("[..., "));
    TORVANE_FMT_TRY(typing_name("Any"));
    return out_.write_str("]");
  }
  std::optional<Callable> adjusted;
  if (bound) {
    Owner<Type> owner;
    if (auto split = sig->split_first_param(owner)) adjusted = std::move(split->second);
  }
  if (tparams && !tparams->empty()) {
    adjusted = (adjusted ? *adjusted : *sig).with_gradual_tparams(tparams->items());
  }
  const Callable &c = adjusted ? *adjusted : *sig;
  TORVANE_FMT_TRY(out_.write_str("["));
  const Params &ps = c.params;
  auto all_required_positional = [](const ParamList &l) {
    for (const Param &p : l.items()) {
      if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos) return false;
      if (!p.required().is_required()) return false;
    }
    return true;
  };
  bool wrote = false;
  if (ps.kind() == Params::Kind::List) {
    const ParamList &l = ps.param_list();
    if (l.empty()) {
      TORVANE_FMT_TRY(out_.write_str("[]"));
      wrote = true;
    } else if (all_required_positional(l)) {
      TORVANE_FMT_TRY(out_.write_str("["));
      for (size_t i = 0; i < l.size(); ++i) {
        if (i > 0) TORVANE_FMT_TRY(out_.write_str(", "));
        TORVANE_FMT_TRY(type(l.items()[i].ty(), false));
      }
      TORVANE_FMT_TRY(out_.write_str("]"));
      wrote = true;
    }
  } else if (ps.kind() == Params::Kind::ParamSpec &&
             !ps.param_spec_type().is(TypeKind::ParamSpecValue)) {
    bool prefix_required = true;
    for (const PrefixParam &p : ps.prefix()) prefix_required &= p.required().is_required();
    if (prefix_required) {
      if (ps.prefix().empty()) {
        TORVANE_FMT_TRY(type(ps.param_spec_type(), false));
      } else {
        TORVANE_FMT_TRY(typing_name("Concatenate"));
        TORVANE_FMT_TRY(out_.write_str("["));
        for (const PrefixParam &p : ps.prefix()) {
          TORVANE_FMT_TRY(type(p.ty(), false));
          TORVANE_FMT_TRY(out_.write_str(", "));
        }
        TORVANE_FMT_TRY(type(ps.param_spec_type(), false));
        TORVANE_FMT_TRY(out_.write_str("]"));
      }
      wrote = true;
    }
  }
  if (!wrote) TORVANE_FMT_TRY(out_.write_str("..."));
  TORVANE_FMT_TRY(out_.write_str(", "));
  TORVANE_FMT_TRY(type(c.ret, false));
  return out_.write_str("]");
}

// Hover.

template <class O> FmtResult Render<O>::hover_type(const Type &t, size_t indent) {
  if (ctx_.display_mode != TypeDisplayMode::Hover) return type(t, false);
  if (const Callable *c = t.get_if<TypeKind::Callable>()) return callable_hover(*c, indent);
  if (const ForallType *g = t.get_if<TypeKind::Forall>()) {
    if (g->body.kind() == Forallable::Kind::Callable) {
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
      row.ty = fmt::format("{}{}", stars, ty);
    }
    break;
  }
  }
  return row;
}

template <class O> FmtResult Render<O>::params_hover(const ParamList &ps, size_t indent) {
  TORVANE_FMT_TRY(out_.write_str("(\n"));
  std::string pad(indent + 4, ' ');
  TORVANE_FMT_TRY(out_.write_str(pad));
  std::vector<HoverParamRow> rows;
  rows.reserve(ps.size() + 2);
  MarkerState st;
  for (const Param &p : ps.items()) {
    Markers m = markers_before(p, st);
    if (m.slash) rows.push_back(HoverParamRow{"/", {}, {}, {}});
    if (m.star) rows.push_back(HoverParamRow{"*", {}, {}, {}});
    rows.push_back(param_hover_row(p));
  }
  if (st.slash_pending) rows.push_back(HoverParamRow{"/", {}, {}, {}});
  bool align = false;
  size_t name_width = 0, type_width = 0;
  for (const HoverParamRow &r : rows) align |= r.marker.empty() && r.default_text.has_value();
  if (align) {
    for (const HoverParamRow &r : rows) {
      if (!r.marker.empty()) continue;
      if (r.name) name_width = std::max(name_width, r.name->size());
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
      if (align) TORVANE_FMT_TRY(spaces(out_, type_width - r.ty.size()));
      TORVANE_FMT_TRY(out_.write_str(" = "));
      TORVANE_FMT_TRY(out_.write_str(*r.default_text));
    }
  }
  return kOk;
}

template <class O> FmtResult Render<O>::callable_hover(const Callable &c, size_t indent) {
  bool aligned = c.params.kind() == Params::Kind::List && c.params.param_list().size() >= 2;
  if (aligned) {
    for (const Param &p : c.params.param_list().items()) {
      if (plain_text(p.ty()).find('\n') != std::string::npos) {
        aligned = false;
        break;
      }
    }
  }
  if (!aligned) return fmt_callable_newlines(c, out_, hover_writer(), indent);
  TORVANE_FMT_TRY(params_hover(c.params.param_list(), indent));
  TORVANE_FMT_TRY(out_.write_str("\n"));
  TORVANE_FMT_TRY(out_.write_str(std::string(indent, ' ')));
  TORVANE_FMT_TRY(out_.write_str(") -> "));
  return hover_type(c.ret, indent);
}

} // namespace

std::string fmt_tparam(const TypeDisplayContext &ctx, const Quantified &q) {
  return detail::tparam_text(q, /*empty_constraints=*/false, [&](std::string &out, const Type &t) {
    out += ctx.display_internal_string(t);
  });
}

template <TypeOutput O>
FmtResult TypeDisplayContext::fmt_helper_generic(const Type &t, bool is_toplevel, O &out) const {
  return Render<O>(*this, out).type(t, is_toplevel);
}

template <TypeOutput O>
FmtResult TypeDisplayContext::fmt_hover_type(const Type &t, O &out, size_t indent) const {
  return Render<O>(*this, out).hover_type(t, indent);
}

template <TypeOutput O>
FmtResult TypeDisplayContext::fmt_callable_hover(const Callable &c, O &out, size_t indent) const {
  return Render<O>(*this, out).callable_hover(c, indent);
}

FmtResult DisplayOutput::write_type(const Type &t) {
  return ctx_->fmt_helper_generic(t, true, *this);
}

FmtResult OutputWithLocations::write_type(const Type &t) {
  return ctx_->fmt_helper_generic(t, false, *this);
}

FmtResult AnnotationOutput::write_type(const Type &t) {
  return ctx_->fmt_helper_generic(t, false, *this);
}

void display_fmt(std::string &out, const Callable &c) {
  Type wrapped = c.to_type();
  TypeDisplayContext ctx({&wrapped});
  Formatter f(out);
  DisplayOutput d(ctx, f);
  Render<DisplayOutput> r(ctx, d);
  if (fmt_callable_one_line(c, d, [&](const Type &t) { return r.type(t, false); }) != kOk) {
    TORVANE_FATAL("a Display implementation returned an error unexpectedly");
  }
}

#define TORVANE_RENDER_INSTANTIATE(O)                                                              \
  template FmtResult TypeDisplayContext::fmt_helper_generic<O>(const Type &, bool, O &) const;     \
  template FmtResult TypeDisplayContext::fmt_hover_type<O>(const Type &, O &, size_t) const;       \
  template FmtResult TypeDisplayContext::fmt_callable_hover<O>(const Callable &, O &, size_t) const;
TORVANE_RENDER_INSTANTIATE(DisplayOutput)
TORVANE_RENDER_INSTANTIATE(OutputWithLocations)
TORVANE_RENDER_INSTANTIATE(AnnotationOutput)
#undef TORVANE_RENDER_INSTANTIATE

} // namespace torvane
