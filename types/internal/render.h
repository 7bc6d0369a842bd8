// The type renderer: one recursive walk that writes any `Type` as Python-like annotation text
// through an output sink (types/type_output.h). It is written once as `Render<O>` and
// instantiated for the three sinks; the sinks decide what a qualified name, a literal, a
// special form, a module reference or a builtin class name turns into, and everything else
// (branches, order of writes, fixed texts) is the same for all.
//
// The renderer's members live in three files, each of which instantiates, member by member,
// what it defines for the three sinks (a whole-class instantiation in each would define every
// member three times, which link-time optimisation rejects):
//   display_render.cpp     the core: the per-kind table of `Render::type`, unions and other
//                          sequences, class types, tuples and type-alias forms, type arguments
//                          and parameters, shaped arrays;
//   display_signature.cpp  call signatures on one line and one parameter per line, functions,
//                          overloads and bound methods, the `def` forms of top-level functions
//                          and the Callable annotation form;
//   display_hover.cpp      hover forms: a type at an indentation, signatures with aligned rows.
//
// Top-level only forms (def headers, hover overload lists, the type-alias value form) are
// chosen by `is_toplevel`, which only the plain-text sink ever passes as true: the other sinks
// render even the outermost type as nested.
//
// NOTE: union members are rendered twice (once to plain text to drop members that print
// alike, once into the sink); that is the only place where text is built twice besides the
// hover rows, whose widths need every row before the first is written.

#pragma once

#include "types/all.h"
#include "types/display.h"
#include "types/stdlib.h"
#include "types/type_output.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {
namespace detail {

inline constexpr FmtResult kOk = FmtResult::Ok;

ModuleName typing_module();

// Positional-only and keyword-only markers of a parameter list.
struct MarkerState {
  bool slash_pending = false;
  bool kw_started = false;
};

struct Markers {
  bool slash = false;
  bool star = false;
};

// The "/" and "*" markers due before `p`, updating the state ("/" comes before "*").
Markers markers_before(const Param &p, MarkerState &st);

// One element of the tuple an unnamed `*args` unpacks: starred for the variadic part.
struct UnpackedElement {
  bool starred;
  const Type *ty;
};

// The elements written in place of an unnamed `*args` of type `*tuple[...]` (the parameter list
// of `Callable[[int, *Ts], R]` reads `(int, *Ts)`), or nothing for any other parameter.
std::optional<std::vector<UnpackedElement>> unpacked_varargs_elements(const Param &p);

// Writes `n` spaces.
template <class O> FmtResult spaces(O &out, size_t n) {
  for (size_t i = 0; i < n; ++i) TORVANE_FMT_TRY(out.write_str(" "));
  return kOk;
}

struct HoverParamRow;

template <class O> class Render {
public:
  Render(const TypeDisplayContext &ctx, O &out) : ctx_(ctx), out_(out) {}

  FmtResult type(const Type &t, bool top);
  FmtResult hover_type(const Type &t, size_t indent);
  FmtResult callable_hover(const Callable &c, size_t indent);
  // A call signature on one line, its types nested.
  FmtResult one_line_signature(const Callable &c);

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

  // Call signatures: the parameter list on one line; a signature one parameter per line at an
  // indentation, its types in hover form.
  FmtResult params_one_line(const ParamList &ps);
  FmtResult signature_lines(const Callable &c, size_t indent);

  // Def forms. `signature` is the signature of a def form: hover rows in hover mode.
  FmtResult signature(const Callable &c);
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

} // namespace detail
} // namespace torvane
