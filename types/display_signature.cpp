// Call signatures in the renderer (types/internal/render.h): a parameter list and a signature on
// one line or one parameter per line, functions, overloads and bound methods in each display
// mode, the `def` forms of top-level functions and generic functions, and the Callable
// annotation form of function-like types.

#include "types/all.h"
#include "types/display.h"
#include "types/internal/render.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {
namespace detail {

// Returns a value only when an unnamed `*args` has an Unpack of a Tuple as its type; the other
// parameters give nullopt and are written in their ordinary form. For `*tuple[int, *tuple[str,
// ...], bytes]` the result is int, the starred middle and bytes. The entries hold pointers into
// the type of `p`, so `p` has to outlive the result.
std::optional<std::vector<UnpackedElement>> unpacked_varargs_elements(const Param &p) {
  // A named `*args` stops here because writing its elements in place would lose the name; it
  // prints as `*args: *tuple[*Ts]`.
  if (p.kind() != Param::Kind::Varargs || p.name()) return std::nullopt;
  const Type *inner = p.ty().get_if<TypeKind::Unpack>();
  const Tuple *t = inner ? inner->get_if<TypeKind::Tuple>() : nullptr;
  if (!t) return std::nullopt;
  std::vector<UnpackedElement> out;
  switch (t->kind()) {
  case Tuple::Kind::Concrete:
    for (const Type &e : t->elements()) out.push_back({false, &e});
    if (out.empty()) out.push_back({true, inner}); // nothing to write in place: `*tuple[()]`
    break;
  case Tuple::Kind::Unbounded:
    // An unbounded tuple has no fixed positions to spread out, so the Unpack's whole inner type
    // becomes one starred element, giving `*tuple[int, ...]`.
    out.push_back({true, inner});
    break;
  case Tuple::Kind::Unpacked:
    for (const Type &e : t->prefix()) out.push_back({false, &e});
    // The star belongs to the middle alone, which lets a variadic print as `*Ts` between plain
    // prefix and suffix elements.
    out.push_back({true, &t->middle()});
    for (const Type &e : t->suffix()) out.push_back({false, &e});
    break;
  }
  return out;
}

// The "/" and "*" markers due before `p`, updating the state ("/" comes before "*").
Markers markers_before(const Param &p, MarkerState &st) {
  Markers m;
  // Unnamed positional-only parameters cannot be mistaken for ones that accept a keyword, so they
  // neither open nor prolong a section that needs a "/".
  bool named_pos_only = p.kind() == Param::Kind::PosOnly && p.name().has_value();
  // A "/" is due once a run of named positional-only parameters ends. For `a` positional-only and
  // `b` ordinary, the call for `a` sets the pending flag and returns nothing, and the call for `b`
  // clears it and returns the slash: `(a: int, /, b: str)`. When the list ends inside the run
  // there is no later call, so the caller has to look at `slash_pending` itself.
  if (st.slash_pending) {
    if (!named_pos_only) {
      m.slash = true;
      st.slash_pending = false;
    }
  } else if (named_pos_only) {
    st.slash_pending = true;
  }
  // `kw_started` means that a star is already on the page, whether a bare one or that of a
  // `*args`, so a second bare "*" is not written.
  if (!st.kw_started) {
    if (p.kind() == Param::Kind::Varargs) {
      // A `*args` written out as plain positional elements leaves the keyword-only section to
      // a later "*".
      auto elts = unpacked_varargs_elements(p);
      // An unpacked `*tuple[int, str]` shows no star, so a following keyword-only `x` still gets
      // one: `(int, str, *, x: int)`. An unpacked empty tuple yields one starred element and
      // therefore counts as started.
      st.kw_started = !elts || std::any_of(elts->begin(), elts->end(),
                                           [](const UnpackedElement &e) { return e.starred; });
    } else if (p.kind() == Param::Kind::KwOnly) {
      m.star = true;
      st.kw_started = true;
    }
  }
  return m;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Call signatures (one line, one parameter per line).

// The elements an unnamed `*args` unpacks, between separators `sep`.
template <class O, class W>
FmtResult unpacked_body(const std::vector<UnpackedElement> &elts, O &out, W &&w,
                        std::string_view sep) {
  // The separator goes between elements and not around them, so the caller stays in charge of what
  // surrounds the group. The star is written here because `w` receives the bare type.
  for (size_t i = 0; i < elts.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out.write_str(sep));
    if (elts[i].starred) TORVANE_FMT_TRY(out.write_str("*"));
    TORVANE_FMT_TRY(w(*elts[i].ty));
  }
  return kOk;
}

// The parameter body: name, type and default text. `w(type)` writes a type.
template <class O, class W> FmtResult param_body(const Param &p, O &out, W &&w) {
  switch (p.kind()) {
  case Param::Kind::PosOnly:
  case Param::Kind::Pos:
  case Param::Kind::KwOnly: {
    bool optional = !p.required().is_required();
    // A required parameter without a name is just its type. An optional one needs something for
    // the default to attach to, hence the placeholder: `_: int = ...`.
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
    // The text after the equals sign comes from the requiredness value, which carries the default:
    // `x: int = 1` for a known default and `x: int = ...` when none was recorded.
    std::string d = Param::fmt_default(p.required());
    return out.write_str(d);
  }
  case Param::Kind::Varargs:
  case Param::Kind::Kwargs:
    // `**kwargs` falls through to the ordinary form below, since the helper rejects kinds other
    // than Varargs. The ", " separator suits one line; the multi-line writer intercepts this case
    // before calling here.
    if (auto elts = unpacked_varargs_elements(p)) return unpacked_body(*elts, out, w, ", ");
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
  // The state must start fresh for each list and see the parameters in order, because a marker
  // depends on what came before it.
  MarkerState st;
  const auto &items = ps.items();
  for (size_t i = 0; i < items.size(); ++i) {
    // Markers are worked out first but written after the separator, so `a` positional-only
    // followed by keyword-only `x` comes out as `a: int, /, *, x: int`.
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
  // A list that ends in named positional-only parameters still owes its slash: `(a: int, b: str,
  // /)`. A pending slash implies that a parameter was written, so the leading comma has something
  // to follow.
  if (st.slash_pending) TORVANE_FMT_TRY(out.write_str(", /"));
  return kOk;
}

// ParamList::fmt_with_type_with_newlines: one parameter per line at indentation n; the caller
// wrote the opening line and the first line's indentation. `w(type, indent)`.
template <class O, class W>
FmtResult fmt_params_newlines(const ParamList &ps, O &out, W &&w, size_t n) {
  MarkerState st;
  const auto &items = ps.items();
  // Ends the current row and indents the next one. It comes before a row rather than after it, so
  // the last row carries no trailing comma.
  auto line_break = [&]() -> FmtResult {
    TORVANE_FMT_TRY(out.write_str(",\n"));
    return spaces(out, n);
  };
  for (size_t i = 0; i < items.size(); ++i) {
    Markers m = markers_before(items[i], st);
    if (i > 0) TORVANE_FMT_TRY(line_break());
    if (m.slash) {
      // Each marker takes a row of its own. The cursor already stands at the indentation, so the
      // marker is written first and the break to the next row after it.
      TORVANE_FMT_TRY(out.write_str("/,\n"));
      TORVANE_FMT_TRY(spaces(out, n));
    }
    if (m.star) {
      TORVANE_FMT_TRY(out.write_str("*,\n"));
      TORVANE_FMT_TRY(spaces(out, n));
    }
    // Binds the indentation, so that a parameter type which itself wraps is laid out relative to
    // this row and not to the enclosing signature.
    auto wn = [&](const Type &t) { return w(t, n); };
    // Handled before `param_body`, which would join the elements with ", " on one row. Here
    // `*tuple[int, *Ts]` takes two rows, `int` and `*Ts`. The separator string is a temporary that
    // lives until the call has returned.
    if (auto elts = unpacked_varargs_elements(items[i])) {
      TORVANE_FMT_TRY(unpacked_body(*elts, out, wn, ",\n" + std::string(n, ' ')));
      continue;
    }
    TORVANE_FMT_TRY(param_body(items[i], out, wn));
  }
  // The closing slash is a row like the others: with `a` and `b` positional-only the last three
  // rows are `a: int,` then `b: int,` then `/`.
  if (st.slash_pending) {
    TORVANE_FMT_TRY(line_break());
    TORVANE_FMT_TRY(out.write_str("/"));
  }
  return kOk;
}

// Callable::fmt_with_type: the one-line signature.
template <class O, class W> FmtResult fmt_callable_one_line(const Callable &c, O &out, W &&w) {
  // The cases write everything up to and including the arrow; the return type is shared by them
  // and follows the switch.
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
    // Prefix entries are written by type alone, without names or defaults, so a `Concatenate`
    // prefix of int and str reads `int, str`.
    const auto &prefix = c.params.prefix();
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (i > 0) TORVANE_FMT_TRY(out.write_str(", "));
      TORVANE_FMT_TRY(w(prefix[i].ty()));
    }
    const Type &spec = c.params.param_spec_type();
    if (const ParamList *pl = spec.get_if<TypeKind::ParamSpecValue>()) {
      // The comma needs something on both sides. A prefix of int with an empty parameter list
      // gives `(int)`, and with `x: str` it gives `(int, x: str)`.
      if (!prefix.empty() && !pl->empty()) TORVANE_FMT_TRY(out.write_str(", "));
      TORVANE_FMT_TRY(fmt_params_one_line(*pl, out, w));
    } else if (spec.is(TypeKind::Ellipsis)) {
      if (!prefix.empty()) TORVANE_FMT_TRY(out.write_str(", "));
      TORVANE_FMT_TRY(out.write_str("..."));
    } else {
      // Whatever is neither a parameter list nor an ellipsis, such as the type parameter P, is
      // wrapped to tell it from an ordinary parameter type: `(int, str, ParamSpec(P))`.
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
  // The caller must also have checked that the prefix is not empty: the separators before an
  // ellipsis or a `ParamSpec(...)` tail are written without looking, and with no prefix they would
  // open the list.
  if (c.params.kind() != Params::Kind::ParamSpec) {
    TORVANE_UNREACHABLE("only ParamSpec callables can be formatted as ParamSpec");
  }
  // Parameters sit four spaces deeper than the signature. At `i` = 8 the rows start at column 12
  // and the closing parenthesis returns to 8.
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
    // An empty list adds no row, and so no comma either. Otherwise the break is written here,
    // because `fmt_params_newlines` expects its first row to be indented already.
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
  // Adapts the two-argument writer to the one-line helpers, while types inside still learn the
  // indentation of this signature.
  auto one_line = [&](const Type &t) { return w(t, i); };
  switch (c.params.kind()) {
  case Params::Kind::List:
  case Params::Kind::Partial: {
    const ParamList &pl = c.params.param_list();
    // Wrapping starts at two parameters. The count is of parameters and not of printed elements,
    // so a lone unpacked `*args` stays on one line even if it spreads into several types.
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
    // With a prefix the signature is spread over rows. Without one it stays on a line below, even
    // for a longer parameter list: `(x: str, y: str) -> None`.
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

// Tells the two known dispatcher classes apart from other callback protocols. `callback_class()`
// can be null for functions that have no such class, so the pointer is tested before its class is
// asked for.
bool is_single_dispatch_callable(const Function &f) {
  const ClassType *c = f.metadata->kind.callback_class();
  return f.metadata->kind.kind() == FunctionKind::Kind::CallbackProtocol && c &&
         (c->has_known_class(KnownClass::Functools_SingleDispatchCallable) ||
          c->has_known_class(KnownClass::Singledispatch_SingleDispatchCallable));
}

// The modes in which a function at top level is written as a `def` header. Callers combine this
// with their own `top` flag, since a nested function keeps the bare signature in these modes too.
bool is_def_form_mode(TypeDisplayMode m) {
  return m == TypeDisplayMode::Hover || m == TypeDisplayMode::Signature ||
         m == TypeDisplayMode::ProvideType;
}

} // namespace

// Ignores the display mode, unlike `signature` and `callable`, so it gives one line even in hover
// mode.
template <class O> FmtResult Render<O>::one_line_signature(const Callable &c) {
  return fmt_callable_one_line(c, out_, nested());
}

template <class O> FmtResult Render<O>::params_one_line(const ParamList &ps) {
  return fmt_params_one_line(ps, out_, nested());
}

// Lays out by rows from the given indentation. The opening parenthesis goes where the cursor
// stands, so a caller has to have indented that line itself.
template <class O> FmtResult Render<O>::signature_lines(const Callable &c, size_t indent) {
  return fmt_callable_newlines(c, out_, hover_writer(), indent);
}

// The part of a `def` form after the name and type parameters. Hover uses the hover layout at
// indentation 0; the other modes use one line.
template <class O> FmtResult Render<O>::signature(const Callable &c) {
  if (ctx_.display_mode == TypeDisplayMode::Hover) return callable_hover(c, 0);
  return one_line_signature(c);
}

template <class O> FmtResult Render<O>::callable(const Callable &c) {
  if (ctx_.display_mode == TypeDisplayMode::Hover) return callable_hover(c, 0);
  return fmt_callable_one_line(c, out_, nested());
}

// The order of the tests matters. A singledispatch function is written as its class before any
// mode is considered, then top level may choose the `def` form, and what is left is a bare
// signature, by rows in hover mode and on one line otherwise.
template <class O> FmtResult Render<O>::function(const Function &f, bool top) {
  if (is_single_dispatch_callable(f)) {
    return class_type(*f.metadata->kind.callback_class(), top);
  }
  if (top && is_def_form_mode(ctx_.display_mode)) return function_def(f);
  if (ctx_.display_mode == TypeDisplayMode::Hover) {
    return fmt_callable_newlines(f.signature, out_, hover_writer(), 0);
  }
  return fmt_callable_one_line(f.signature, out_, nested());
}

// Passes `top` through unchanged, so the overload layout decides whether its entries become `def`
// headers or bare signatures.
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
  // The hover form at top level is a run of `def` lines under a single `@overload` line, with a
  // blank first line from the leading newline.
  if (mode == TypeDisplayMode::Hover && top) {
    TORVANE_FMT_TRY(out_.write_str("\n@overload\n"));
    for (size_t i = 0; i < sigs.size(); ++i) {
      if (i > 0) TORVANE_FMT_TRY(out_.write_str("\n"));
      TORVANE_FMT_TRY(overload_sig(sigs[i], true));
    }
    return kOk;
  }
  // Hover reaches this test only when nested. Entries receive `top`, so Signature mode at top
  // level lists `def f(x: int) -> int: ...` inside the brackets, while a nested hover lists bare
  // signatures.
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
  // The remaining cases fit on one line: ProvideType at top level, and nested overloads in modes
  // other than Hover. Example: `Overload[(x: int) -> int, (x: str) -> str]`.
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

// Verbose writes the receiver type and the complete signature, `self` included. Top-level Hover,
// Signature and ProvideType use a `def` form. What leaves the switch through a break is written
// without its receiver.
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
  // When there is no first parameter to remove, the method is written as it stands, so a
  // receiverless one gives `() -> int` rather than an error.
  std::optional<BoundMethodType> stripped = b.func.strip_receiver();
  return bound_func(stripped ? *stripped : b.func, top);
}

template <class O> FmtResult Render<O>::bound_def_form(const BoundMethodType &b) {
  bool provide = ctx_.display_mode == TypeDisplayMode::ProvideType;
  // ProvideType shows the method as it is called, without `self`; Hover and Signature show it as
  // it is defined. An empty result means "use the original", whether the mode keeps the receiver
  // or there was none to strip.
  auto sig_of = [&](const Callable &c) -> std::optional<Callable> {
    if (!provide) return std::nullopt;
    return c.strip_first_param();
  };
  switch (b.kind()) {
  case BoundMethodType::Kind::Function: {
    const Function &f = b.function();
    std::optional<Callable> stripped = sig_of(f.signature);
    TORVANE_FMT_TRY(out_.write_str("def "));
    TORVANE_FMT_TRY(func_fqn(f.metadata->kind.function_name(), f.metadata->kind));
    TORVANE_FMT_TRY(signature(stripped ? *stripped : f.signature));
    // The ending depends on qualification here: `def meth(x: int) -> int: ...` with short names
    // and `def m.A.meth(x: int) -> int` with full ones.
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
    // The overload layouts write the `def` line of each signature themselves, so nothing is put in
    // front of them here.
    return overload(b.overload(), true);
  }
  TORVANE_UNREACHABLE("bad bound method");
}

template <class O> FmtResult Render<O>::function_def(const Function &f) {
  TORVANE_FMT_TRY(out_.write_str("def "));
  TORVANE_FMT_TRY(func_fqn(f.metadata->kind.function_name(), f.metadata->kind));
  TORVANE_FMT_TRY(signature(f.signature));
  // For a plain function the ending depends on the mode: ProvideType gives `def f(x: int) -> str`,
  // and the others append `: ...` even when names are qualified.
  if (ctx_.display_mode != TypeDisplayMode::ProvideType) TORVANE_FMT_TRY(out_.write_str(": ..."));
  return kOk;
}

template <class O>
FmtResult Render<O>::generic_def(const TParams &ps, const Function &f, const Callable &sig,
                                 bool with_ellipsis) {
  TORVANE_FMT_TRY(out_.write_str("def "));
  TORVANE_FMT_TRY(func_fqn(f.metadata->kind.function_name(), f.metadata->kind));
  TORVANE_FMT_TRY(tparams_bracket(ps));
  // While the signature is written its type parameters count as bound, which keeps the owner
  // suffix off them: `T` and not `T@f`.
  size_t len = ctx_.push_forall_scope(ps);
  // The result is kept instead of returned at once, because the scope has to be popped on a failed
  // write too; otherwise later types in this context would be treated as bound.
  FmtResult r = signature(sig);
  if (r == kOk && with_ellipsis) r = out_.write_str(": ...");
  ctx_.truncate_forall_scopes(len);
  return r;
}

// TypeDisplayContext::write_func_fqn.
template <class O> FmtResult Render<O>::func_fqn(const Name &name, const FunctionKind &kind) {
  // The qualified forms are tried from the most specific: a method goes through its class, then a
  // function through its enclosing functions, and what is left is module and name.
  if (!ctx_.fully_qualified) return out_.write_str(name.view());
  ModuleName m = kind.module_name();
  if (std::optional<Class> c = kind.cls()) {
    // The class name already carries its nesting path, so a method `m` of `Inner` in `C` becomes
    // `pkg.mod.C.Inner.m`.
    std::string rest = fmt::format("{}.{}", c->qname().name_relative_to_module(), name.view());
    return out_.write_fmt("{}.{}", m.as_str(), rest);
  }
  if (const FuncDefId *d = kind.def_id()) {
    std::vector<std::string_view> names;
    const Module &module = d->qname.module();
    // Walks outward from the definition and collects functions, passing over classes. A `local`
    // inside method `meth` of class `D` therefore prints as `pkg.mod.meth.local`.
    for (const NestingContext *n = &d->qname.parent(); !n->is_toplevel(); n = &n->parent()) {
      if (n->kind() == NestingContext::Kind::Function) {
        names.push_back(module.code_at(n->name().range));
      }
    }
    if (!names.empty()) {
      std::string chain;
      // The names were gathered innermost first, so they are joined backwards. The decrement sits
      // in the condition, which lets the unsigned index stop cleanly after 0.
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

template <class O>
FmtResult Render<O>::forall_function(const Arc<TParams> &ps, const Function &f, bool top) {
  // A generic singledispatch function reads as its dispatcher class, as a plain one does; its
  // type parameters belong to the signature that calls are checked against, not the class.
  if (is_single_dispatch_callable(f)) return function(f, top);
  // The `def` form places the bracket after the name, `def f[T](x: T) -> T`, so it has to be
  // chosen before the bracket below is written.
  if (top && is_def_form_mode(ctx_.display_mode)) {
    return generic_def(*ps, f, f.signature, !ctx_.fully_qualified);
  }
  TORVANE_FMT_TRY(tparams_bracket(*ps));
  // Same push and truncate pair as in `generic_def`. The body is written with `top` false because
  // the text already began with the bracket: `[T](x: T) -> T`.
  size_t len = ctx_.push_forall_scope(*ps);
  FmtResult r = function(f, false);
  ctx_.truncate_forall_scopes(len);
  return r;
}

// The Callable annotation form (fmt_source_callable).
template <class O> FmtResult Render<O>::source_callable(const Type &t) {
  // The first half only collects pointers into `t`; writing starts once the kind is settled. `sig`
  // is set on each path that leaves the switch, the others may stay null.
  const Callable *sig = nullptr;
  const TParams *tparams = nullptr;
  const FuncMetadata *md = nullptr;
  const Overload *overload_ = nullptr;
  bool bound = false;
  auto from_overload = [&](const Overload &o) {
    TORVANE_CHECK(!o.signatures.empty(), "an Overload type without signatures");
    const OverloadType &first = o.signatures.front();
    // The first signature stands in for the whole, which matters only for an overload with one
    // signature; two or more are written without looking at it.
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
    md = t.get<TypeKind::Function>().metadata.get();
    break;
  case TypeKind::Forall: {
    const ForallType &g = t.get<TypeKind::Forall>();
    tparams = g.tparams.get();
    if (g.body.kind() == Forallable::Kind::Function) {
      sig = &g.body.function().signature;
      md = g.body.function().metadata.get();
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
      md = f.function().metadata.get();
      break;
    case BoundMethodType::Kind::Forall:
      sig = &f.forall().body.signature;
      md = f.forall().body.metadata.get();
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
  // A protocol has a name of its own, which says more than an expanded signature, so the class and
  // its type arguments are written and the function is done. This comes before the overload and
  // receiver steps because none of them apply to it.
  if (md && md->kind.kind() == FunctionKind::Kind::CallbackProtocol) {
    const ClassType &proto = *md->kind.callback_class();
    TORVANE_FMT_TRY(out_.write_qname(proto.cls().qname()));
    return targs(proto.targs());
  }
  TORVANE_FMT_TRY(typing_name("Callable"));
  // One `Callable` cannot list several signatures, so the form widens to `Callable[..., Any]`.
  if (overload_ && overload_->signatures.size() >= 2) {
    TORVANE_FMT_TRY(out_.write_str("[..., "));
    TORVANE_FMT_TRY(typing_name("Any"));
    return out_.write_str("]");
  }
  // Holds the changed copy of the signature, if one is needed. `c` below may refer to it, so it
  // has to live until the end of the function.
  std::optional<Callable> adjusted;
  if (bound) {
    Owner<Type> owner;
    // A caller of a bound method does not pass the receiver: `(self: int, y: str) -> int` becomes
    // `Callable[[str], int]`. If nothing can be split off, the signature is used whole.
    if (auto split = sig->split_first_param(owner)) adjusted = std::move(split->second);
  }
  // An annotation has nowhere to declare type parameters, so they are replaced by gradual types:
  // `[T](x: T) -> T` reads `Callable[[Any], Any]`. This builds on the copy without a receiver when
  // there is one.
  if (tparams && !tparams->empty()) {
    adjusted = (adjusted ? *adjusted : *sig).with_gradual_tparams(tparams->items());
  }
  const Callable &c = adjusted ? *adjusted : *sig;
  TORVANE_FMT_TRY(out_.write_str("["));
  const Params &ps = c.params;
  // The bracketed list of an annotation holds types alone. A parameter that is keyword-only,
  // variadic or optional cannot be said in it, and one such parameter rejects the list.
  auto all_required_positional = [](const ParamList &l) {
    for (const Param &p : l.items()) {
      if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos) return false;
      if (!p.required().is_required()) return false;
    }
    return true;
  };
  // Stays false for shapes the annotation cannot spell, among them partial lists, optional
  // parameters and a ParamSpec already solved to a list. Those fall back to `...` after the
  // branches.
  bool wrote = false;
  if (ps.kind() == Params::Kind::List) {
    const ParamList &l = ps.param_list();
    // "No parameters" is a definite statement and is written `[]`, which must not be confused with
    // the `...` of an unknown list.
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
    // One optional prefix entry is enough to reject the form, since `Concatenate` has no way to
    // write it.
    for (const PrefixParam &p : ps.prefix()) prefix_required &= p.required().is_required();
    if (prefix_required) {
      // Without a prefix the specification stands alone, `Callable[P, int]`; with one it closes
      // the list, `Callable[Concatenate[str, P], int]`.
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

// Only the members defined here: each of the three files instantiates its own, so the
// program holds one definition of each.
#define TORVANE_RENDER_SIGNATURE(O)                                                                \
  template FmtResult Render<O>::one_line_signature(const Callable &);                              \
  template FmtResult Render<O>::params_one_line(const ParamList &);                                \
  template FmtResult Render<O>::signature_lines(const Callable &, size_t);                         \
  template FmtResult Render<O>::signature(const Callable &);                                       \
  template FmtResult Render<O>::callable(const Callable &);                                        \
  template FmtResult Render<O>::function(const Function &, bool);                                  \
  template FmtResult Render<O>::overload_sig(const OverloadType &, bool);                          \
  template FmtResult Render<O>::overload(const Overload &, bool);                                  \
  template FmtResult Render<O>::bound_func(const BoundMethodType &, bool);                         \
  template FmtResult Render<O>::bound_method(const BoundMethod &, bool);                           \
  template FmtResult Render<O>::bound_def_form(const BoundMethodType &);                           \
  template FmtResult Render<O>::function_def(const Function &);                                    \
  template FmtResult Render<O>::generic_def(const TParams &, const Function &, const Callable &,   \
                                            bool);                                                 \
  template FmtResult Render<O>::func_fqn(const Name &, const FunctionKind &);                      \
  template FmtResult Render<O>::forall_function(const Arc<TParams> &, const Function &, bool);     \
  template FmtResult Render<O>::source_callable(const Type &);
// The member bodies are templates in this source file, so other sources can link only against the
// sinks instantiated here. A new output type, or a new member defined above, needs its entry as
// well.
TORVANE_RENDER_SIGNATURE(DisplayOutput)
TORVANE_RENDER_SIGNATURE(OutputWithLocations)
TORVANE_RENDER_SIGNATURE(AnnotationOutput)
#undef TORVANE_RENDER_SIGNATURE

} // namespace detail

void display_fmt(std::string &out, const Callable &c) {
  // Wrapping the signature as a type lets the context collect the names inside it, so two classes
  // called `Foo` print as `(x: a.Foo) -> b.Foo`.
  Type wrapped = c.to_type();
  TypeDisplayContext ctx({&wrapped});
  Formatter f(out);
  DisplayOutput d(ctx, f);
  // This overload has no way to report a failed write to its caller, so a failure ends the program
  // instead of leaving half a signature.
  if (detail::Render<DisplayOutput>(ctx, d).one_line_signature(c) != FmtResult::Ok) {
    TORVANE_FATAL("a Display implementation returned an error unexpectedly");
  }
}

} // namespace torvane
