// The renderer core (types/internal/render.h): the per-kind table of `Render::type`, unions and
// other sequences, class types and typed dicts, tuples and type-alias forms, type arguments and
// parameters, shaped arrays; the entry point of the printer and the sinks' `write_type`.

#include "ordered_containers/small_set.h"
#include "types/all.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/internal/render.h"
#include "types/internal/tparam_text.h"
#include "types/shapes/dimkit_ops.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace torvane {
namespace detail {

// Turns a type into text and writes it piece by piece to one of three sinks. A sink's `write_type`
// calls `TypeDisplayContext::fmt_helper_generic`, which builds a `Render` over the context and the
// sink; `Render::type` then picks the form by kind, and the helpers recurse into it for nested
// types. The settings come from `ctx_`, the text goes to `out_`, and a failed write is handed back
// up as an `FmtResult`. The `top` flag selects the fuller forms meant for the type asked about,
// and most recursion passes false. Helpers that call `out_.write_type` re-enter through the sink,
// which then chooses the flag itself.
ModuleName typing_module() {
  static const ModuleName m = ModuleName::from_str("typing");
  return m;
}

namespace {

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
    // The empty tuple is written `tuple[()]`, so it can't be mistaken for a tuple with nothing
    // between its brackets.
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
  // Each prefix element is followed by a comma and each suffix element is preceded by one, so the
  // starred middle needs no separator of its own even when either side is empty. Prefix `int`,
  // middle `tuple[str, ...]` and suffix `bytes` give `tuple[int, *tuple[str, ...], bytes]`.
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
  // A legacy implicit alias is shown as its target alone; neither the alias name nor `tparams`
  // appears.
  if (a.style == TypeAliasStyle::LegacyImplicit) return w(a.ty);
  TORVANE_FMT_TRY(out.write_str("TypeAlias["));
  TORVANE_FMT_TRY(out.write_str(a.name.view()));
  // A null `tparams` means the alias isn't generic: `TypeAlias[X, int]`. Otherwise the parameter
  // names follow the alias name: `TypeAlias[X[T], int]`. Bounds and defaults are left out, since
  // just the names are joined here.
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
  // Null `args` means a reference without type arguments, which ends at the name. A list that is
  // present but empty would still write its brackets.
  if (!r.args) return kOk;
  TORVANE_FMT_TRY(out.write_str("["));
  auto args = r.args->args();
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out.write_str(", "));
    TORVANE_FMT_TRY(out.write_type(args[i]));
  }
  return out.write_str("]");
}

// Whether the Callable annotation form applies (callables_as_annotations).
bool is_function_like(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Callable:
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    return true;
  // A generic type counts by its body: a generic function or callable qualifies, while a generic
  // alias doesn't and stays with the table in `Render::type`.
  case TypeKind::Forall: {
    auto k = t.get<TypeKind::Forall>().body.kind();
    return k == Forallable::Kind::Function || k == Forallable::Kind::Callable;
  }
  default:
    return false;
  }
}

} // namespace

// Central dispatch, entered once for each type and again for its parts. `top` is true for the type
// being asked about and matters to functions, methods, overloads and aliases, which have a fuller
// form there. A new kind needs a case here that returns, because control leaving the switch ends
// in the unreachable check.
template <class O> FmtResult Render<O>::type(const Type &t, bool top) {
  // Tested before the switch, so in annotation mode the function-like kinds never reach their own
  // cases below. Moving it after them would bring back the ordinary callable forms.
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
      // Members keep the caller's `top`, unlike most nested types, so a top-level `Overloaded`
      // shows its members in their top-level form.
      TORVANE_FMT_TRY(type(ms[i], top));
    }
    return out_.write_str("]");
  }
  case TypeKind::Union:
    return union_type(t.get<TypeKind::Union>());
  case TypeKind::Intersect: {
    const Intersect *i = &t.get<TypeKind::Intersect>();
    // With `use_underlying_types` the intersection is replaced by its fallback. A fallback may be
    // an intersection too, so the loop follows the chain to the first type that isn't one.
    // `needs_parens_in_sequence` walks the same chain and has to agree with this.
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
    // A shapeless tuple has no dimensions to list, so it is the bare name. An empty pair of
    // brackets would look like a known shape with no dimensions.
    if (it.is_shapeless()) return out_.write_str("IntTuple");
    TORVANE_FMT_TRY(out_.write_str("IntTuple["));
    TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(it)));
    return out_.write_str("]");
  }
  case TypeKind::NamedInts:
    return named_ints(t.get<TypeKind::NamedInts>());
  case TypeKind::NNModule:
    // A module object is shown just as its class; what else the type records is not written.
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
    // A typed dict keeps the spelled-out `Unpack[...]`, the form Python uses when annotating
    // `**kwargs`. Other types take the star form, as in `*Ts` or `*tuple[int, ...]`.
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
    TORVANE_FMT_TRY(params_one_line(t.get<TypeKind::ParamSpecValue>()));
    return out_.write_str("]");
  case TypeKind::Args:
  case TypeKind::Kwargs: {
    bool args = t.is(TypeKind::Args);
    const Quantified &q = args ? t.get<TypeKind::Args>() : t.get<TypeKind::Kwargs>();
    // Annotation mode writes the form valid in Python source, `P.args` or `P.kwargs`; elsewhere it
    // is `Args[P]` or `Kwargs[P]`.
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
    // Handled before recursing because the `Any` case would print `Unknown` for an implicit one.
    // Here both styles give `type[Any]`.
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
    // `Unknown` marks an `Any` that was not written explicitly. It isn't a name Python source can
    // use, so annotation mode writes `Any` for both.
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
    // The ordinary form names the class that `Self` belongs to, as in `Self@C`; `plain_self` drops
    // that suffix.
    if (ctx_.plain_self) return typing_name("Self");
    TORVANE_FMT_TRY(typing_name("Self@"));
    return out_.write_qname(t.get<TypeKind::SelfType>().cls().qname());
  case TypeKind::KwCall:
    // The call is transparent in the output: its return type is what gets shown.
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

// Tells whether a member must be wrapped when joined with ` | ` or ` & `, so that the separator
// isn't read as part of the member's own text. The answer must match the form `type` is going to
// write for the same member under the same settings.
template <class O> bool Render<O>::needs_parens_in_sequence(const Type &t) const {
  const Type *cur = &t;
  while (const Intersect *i = cur->get_if<TypeKind::Intersect>()) {
    // An intersection shown as such contains ` & ` and needs wrapping. When underlying types are
    // shown, the fallback is what appears, so the test moves on to that instead.
    if (!ctx_.use_underlying_types) return true;
    cur = &i->fallback;
  }
  switch (cur->kind()) {
  case TypeKind::Callable:
  case TypeKind::Function:
    return true;
  case TypeKind::BoundMethod:
    // A bound method is wrapped like a function, with two exceptions: one that holds an overload,
    // and any bound method in verbose mode.
    return cur->get<TypeKind::BoundMethod>().func.kind() != BoundMethodType::Kind::Overload &&
           ctx_.display_mode != TypeDisplayMode::Verbose;
  default:
    return false;
  }
}

// Joins types with `sep`, writing nothing for an empty span. Callers using an operator as
// separator pass `parens` as true; the comma-separated type arguments in `targ` pass false, as a
// comma can't be confused with a member's text.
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

// Works in two passes: first it gathers the literals into one group and drops members whose text
// repeats, then it writes what is left. Members `Literal[1]`, `int`, `Literal[2]`, `int` come out
// as `Literal[1, 2] | int`: the group takes the place of the first literal, and the second `int`
// is dropped.
template <class O> FmtResult Render<O>::union_type(const Union &u) {
  // A union without members has no values, which is what `Never` stands for. Without this the
  // loops below would write nothing at all.
  if (u.members.empty()) return special_form("Never");
  // A union that carries an alias name is shown by that name and its type arguments.
  // `expand_named_unions` asks for the members instead.
  if (u.display_name->has_value() && !ctx_.expand_named_unions) {
    const UnionAliasName &alias = **u.display_name;
    // An alias whose module is recorded as `__unknown__` is written by its bare name even in
    // qualified mode, since there is no real module to put in front.
    if (ctx_.fully_qualified && alias.module.as_str() != "__unknown__") {
      TORVANE_FMT_TRY(out_.write_reference(alias.module, alias.name.view()));
    } else {
      TORVANE_FMT_TRY(out_.write_str(alias.name.view()));
    }
    return targs(alias.targs);
  }
  // Entries of the output list: a member with the position of its text in `seen`, or (null)
  // the placeholder of the literal group.
  std::vector<std::pair<const Type *, size_t>> entries;
  // These point into the members of `u`, which must stay in place until the writing loop is done.
  // Literals are not compared with each other here, so they all appear in the group, in member
  // order.
  std::vector<const Lit *> lits;
  SmallSet<std::string> seen;
  entries.reserve(u.members.size());
  for (const Type &m : u.members) {
    if (const Literal *l = m.get_if<TypeKind::Literal>()) {
      // Just the first literal adds the placeholder, which fixes the position of the whole group.
      if (lits.empty()) entries.emplace_back(nullptr, 0);
      lits.push_back(&l->value);
      continue;
    }
    // The key includes the parentheses, so the stored text is just what `sequence_member` would
    // write and can be reused as it is below.
    std::string text = needs_parens_in_sequence(m) ? "(" + plain_text(m) + ")" : plain_text(m);
    // `insert` returns true when the text was already there. A new text goes to the end of the
    // set, so its position is `seen.len() - 1`. Comparing text means that two distinct types which
    // look the same are shown once.
    if (seen.insert(std::move(text))) continue;
    entries.emplace_back(&m, seen.len() - 1);
  }
  // Plain text into an unbounded formatter is the members' texts worked out above: rendering a
  // member again would write the same bytes, at the cost of its whole rendering (its own
  // unions' twice over). A bounded one takes the member piece by piece, up to the refused piece.
  bool write_texts = false;
  // The `if constexpr` keeps `formatter()` from being required of the other sinks. Those get their
  // members rendered again, so that they receive the separate name and type writes rather than one
  // flat string.
  if constexpr (std::is_same_v<O, DisplayOutput>) write_texts = !out_.formatter().has_limit();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out_.write_str(" | "));
    const auto &[e, text_at] = entries[i];
    // A null member is the literal group, whose values are in `lits`; its stored position of 0
    // means nothing and must not be used to look up `seen`.
    if (!e) {
      TORVANE_FMT_TRY(special_form("Literal"));
      TORVANE_FMT_TRY(out_.write_str("["));
      for (size_t k = 0; k < lits.size(); ++k) {
        if (k > 0) TORVANE_FMT_TRY(out_.write_str(", "));
        TORVANE_FMT_TRY(out_.write_lit(*lits[k]));
      }
      TORVANE_FMT_TRY(out_.write_str("]"));
    } else if (write_texts) {
      TORVANE_FMT_TRY(out_.write_str(seen.as_map().key_at(text_at)));
    } else {
      TORVANE_FMT_TRY(sequence_member(*e));
    }
  }
  return kOk;
}

template <class O> FmtResult Render<O>::class_type(const ClassType &c, bool) {
  // The builtin tuple class with one type argument is a tuple of any length, so it is written in
  // that form, `tuple[int, ...]`. Going through `targs` would give `tuple[int]`, which means a
  // tuple of exactly one element.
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
  // A named typed dict is its class name plus arguments. An anonymous one has no name to show and
  // is written as `dict[str, V]`, where `V` is a single type covering its values.
  if (!td.is_anonymous()) {
    TORVANE_FMT_TRY(out_.write_qname(td.cls().qname()));
    return targs(td.args());
  }
  // Without a stdlib in the context there is no class to point at, so a null name is passed and
  // the text `dict` is all the sink gets.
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
  // The value type is not stored in the dict; it is worked out from the items on each call and
  // kept in a local while it is rendered.
  Type v = a.compute_value_type(TypeHeap());
  return type(v, false);
}

// Builds the whole list first, so the sink gets it as one string. An empty list gives `[]`, so a
// caller that wants nothing for it has to check beforehand.
template <class O> FmtResult Render<O>::tparams_bracket(const TParams &ps) {
  std::string text = "[";
  for (size_t i = 0; i < ps.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt_tparam(ctx_, ps[i]);
  }
  text += ']';
  return out_.write_str(text);
}

// Writes a generic type by what its body is: an alias, a function or a callable. Functions are
// given the parameters to place themselves, whereas for a callable the list is written in front.
template <class O> FmtResult Render<O>::forall(const ForallType &g, bool top) {
  switch (g.body.kind()) {
  case Forallable::Kind::TypeAlias: {
    const TypeAliasData &d = g.body.alias();
    // The value form needs the alias's value, which a reference doesn't carry. References, and
    // aliases nested in another type, are written by name, as in `type[X[T]]`.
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
    // The hover layout is kept for the type hovered over; a generic callable nested in another
    // type stays in the ordinary form.
    if (top && ctx_.display_mode == TypeDisplayMode::Hover) {
      return callable_hover(g.body.callable(), 0);
    }
    return callable(g.body.callable());
  }
  }
  TORVANE_UNREACHABLE("bad generic body");
}

// An alias held by value shows its contents at top level and `type[X]` when nested. A reference
// ignores `top` and is `type[X]` in both places, with any arguments inside: `type[X[int]]`.
template <class O> FmtResult Render<O>::type_alias(const TypeAliasData &d, bool top) {
  if (!d.is_ref()) {
    const TypeAlias &a = d.value();
    if (top) {
      // The prefix qualifies the word `TypeAlias` that `fmt_type_alias_value` writes next. A
      // legacy implicit alias writes its target without that word, so the prefix would end up
      // attached to the wrong text.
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

// Like `type_alias`, but without the `type[...]` wrapper and with no value form: it is the name
// alone, plus the arguments if a reference has them.
template <class O> FmtResult Render<O>::untyped_alias(const TypeAliasData &d) {
  if (!d.is_ref()) return out_.write_str(d.value().name.view());
  return fmt_type_alias_ref(ctx_.fully_qualified, d.ref(), out_);
}

template <class O> FmtResult Render<O>::dsl_call(const TypeLevelDslCall &c) {
  std::string name = c.function_name();
  // The mapping call takes a function rather than plain arguments, so it is written with brackets
  // and a lambda, `name[lambda p: body, source]`. Other calls read as `name(a, b)`.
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
    // The mark goes between name and value, so an optional entry `b` begins `b?=` and a required
    // one `b=`.
    if (!es[i].required) TORVANE_FMT_TRY(out_.write_str("?"));
    TORVANE_FMT_TRY(out_.write_str("="));
    TORVANE_FMT_TRY(out_.write_type(Int(es[i].value).to_type()));
  }
  if (n.open()) {
    // The comma is needed only after an entry. An open type without entries is `NamedInts[...]`,
    // while a closed one is `NamedInts[]`.
    if (!es.empty()) TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(out_.write_str("..."));
  }
  return out_.write_str("]");
}

template <class O> FmtResult Render<O>::data_frame(const DataFrameSchema &s) {
  TORVANE_FMT_TRY(class_type(s.underlying, false));
  // With underlying types shown, the class alone is the answer and the schema is left out.
  if (ctx_.use_underlying_types) return kOk;
  TORVANE_FMT_TRY(out_.write_str("["));
  for (size_t i = 0; i < s.columns.size(); ++i) {
    if (i > 0) TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(out_.write_str(s.columns[i].first));
    TORVANE_FMT_TRY(out_.write_str(": "));
    TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(s.columns[i].second)));
  }
  // The trailing `...` says that further columns may exist. It keeps a partial schema with no
  // known columns, `[...]`, apart from a complete one that has none, `[]`.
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
  // The parameter specification comes last in every case, so each prefix type can be followed by a
  // comma without checking its position: `Concatenate[int, P]`.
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
  // `display_count` may ask for fewer arguments than there are; `all_type_arguments` overrides it.
  // A count of zero returns before the parameter list is touched and leaves the class name without
  // brackets.
  size_t n = ctx_.all_type_arguments ? a.args().size() : a.display_count();
  if (n == 0) return kOk;
  const TParams &ps = *a.tparams();
  auto args = a.args();
  // The loop indexes parameters and arguments with one counter, so the count is cut to the shorter
  // list. With a count of 3, two parameters and three arguments, two are written.
  n = std::min({n, ps.size(), args.size()});
  TORVANE_FMT_TRY(out_.write_str("["));
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) TORVANE_FMT_TRY(out_.write_str(", "));
    TORVANE_FMT_TRY(targ(ps[i], args[i]));
  }
  return out_.write_str("]");
}

// The restriction's kind is tested first because `bound_type` is meaningful just for a bound. A
// bound with a known shape doesn't count, nor does a parameter without a bound.
bool is_gradual_int_tuple_bound(const Quantified &p) {
  if (p.restriction.kind() != Restriction::Kind::Bound) return false;
  const IntTuple *b = p.restriction.bound_type().get_if<TypeKind::IntTuple>();
  return b && b->is_shapeless();
}

// Writes an argument in the form its parameter calls for, so the same type can look different here
// and on its own. Whatever matches no special case falls through to `type`.
template <class O> FmtResult Render<O>::targ(const Quantified &p, const Type &a) {
  if (const IntTuple *it = a.get_if<TypeKind::IntTuple>()) {
    // A known shape passed to such a parameter is written as a dimension list, `[2, 3]`, rather
    // than `IntTuple[2, 3]`. A shapeless one goes on to `type` and stays `IntTuple`.
    if (!it->is_shapeless() && is_gradual_int_tuple_bound(p)) return shape_as_tuple_carrier(*it);
  }
  if (p.kind == QuantifiedKind::IntVar) {
    // The parameter already says that this is an integer, so the `Int[...]` wrapper that `type`
    // would add is left out.
    if (const Int *d = a.get_if<TypeKind::Int>()) return out_.write_fmt("{}", display_string(*d));
  }
  // The arguments of a variadic parameter are held as one tuple but were given as separate items,
  // so they are spliced into the surrounding list: `tuple[int, str]` becomes `int, str`.
  if (p.kind == QuantifiedKind::TypeVarTuple) {
    if (const Tuple *t = a.get_if<TypeKind::Tuple>()) {
      switch (t->kind()) {
      case Tuple::Kind::Concrete:
        // An empty tuple has nothing to splice, and writing nothing would leave a stray comma or
        // empty brackets. It breaks out to the star form below, `*tuple[()]`, as an unbounded
        // tuple does with `*tuple[int, ...]`.
        if (!t->elements().empty()) return sequence(t->elements(), ", ", false);
        break;
      case Tuple::Kind::Unpacked: {
        for (const Type &e : t->prefix()) {
          TORVANE_FMT_TRY(type(e, false));
          TORVANE_FMT_TRY(out_.write_str(", "));
        }
        // Wrapping the middle in `Unpack` lets `type` add the star. Prefix `int` and middle
        // `tuple[str, ...]` give `int, *tuple[str, ...]`.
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
    // A variadic variable that has not been solved to a tuple stands for many items, so it gets a
    // star, whether it is held as the variable object or in quantified form.
    if (a.is(TypeKind::TypeVarTuple) || (q && q->kind == QuantifiedKind::TypeVarTuple)) {
      TORVANE_FMT_TRY(out_.write_str("*"));
      return type(a, false);
    }
  }
  return type(a, false);
}

template <class O> FmtResult Render<O>::quantified(const Quantified &q) {
  TORVANE_FMT_TRY(out_.write_str(q.name.view()));
  // The owner suffix, as in `T@f`, is written just for qualified output, and never in annotations,
  // where it would not be valid Python.
  if (!ctx_.fully_qualified || ctx_.callables_as_annotations) return kOk;
  for (const QuantifiedIdentity &id : ctx_.forall_scopes()) {
    // A variable bound by a scope that is already being shown needs no owner. Scopes are matched
    // by identity rather than by name, so two variables both called `T` are still told apart.
    if (id == q.identity) return kOk;
  }
  if (q.owner) return out_.write_fmt("@{}", q.owner->view());
  return kOk;
}

// Shaped arrays.

template <class O> FmtResult Render<O>::shaped_array(const ShapedArrayType &s) {
  const ClassType &base = s.base_class();
  // Inline storage keeps the shape outside the class's type arguments, so the class name is
  // followed by the dimensions alone. A shapeless array is just the class name.
  if (s.storage().kind == ShapedArrayType::Storage::Kind::Inline) {
    TORVANE_FMT_TRY(out_.write_qname(base.cls().qname()));
    IntTuple shape = s.shape();
    if (shape.is_shapeless()) return kOk;
    TORVANE_FMT_TRY(out_.write_str("["));
    TORVANE_FMT_TRY(out_.write_str(display_string(shape)));
    return out_.write_str("]");
  }
  size_t index = s.storage().index;
  // The index is used below to pick the argument replaced by the shape, so one that is out of
  // range stops here instead of silently dropping the shape.
  if (index >= base.targs().size()) {
    TORVANE_FATAL("shape argument index should point to a class type argument");
  }
  TORVANE_FMT_TRY(out_.write_qname(base.cls().qname()));
  IntTuple shape = s.shape();
  size_t n = base.targs().display_count();
  // A known shape must appear even if `display_count` would cut the list before it. With index 1
  // and a count of 0, the count becomes 2, so the argument in front is written as well. A
  // shapeless array leaves the count alone and may end as the bare class name.
  if (!shape.is_shapeless() && n < index + 1) n = index + 1;
  if (n == 0) return kOk;
  const TParams &ps = *base.targs().tparams();
  auto args = base.targs().args();
  TORVANE_FMT_TRY(out_.write_str("["));
  for (size_t p = 0; p < n && p < ps.size() && p < args.size(); ++p) {
    if (p > 0) TORVANE_FMT_TRY(out_.write_str(", "));
    // The slot at `index` is written from `s.shape()` rather than from the argument stored there;
    // the others go through `targ` as usual.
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
  // A variable bounded by `Int` stands for one dimension, not a whole shape. Only the gradual
  // `Int` counts here; a bound to a more specific integer type does not rule the variable out.
  auto bound_by_int = [](const Restriction &r) {
    if (r.kind() != Restriction::Kind::Bound) return false;
    const Int *i = r.bound_type().get_if<TypeKind::Int>();
    return i && i->is_gradual_leaf();
  };
  // The same test is made for both ways a type variable is held, quantified and as a `TypeVar`
  // object, so that the two are shown alike.
  if (const Quantified *q = t.get_if<TypeKind::Quantified>()) {
    return q->kind == QuantifiedKind::TypeVar && !bound_by_int(q->restriction);
  }
  if (t.is(TypeKind::TypeVar)) {
    const TypeVarInner &v = t.get<TypeKind::TypeVar>();
    return v.kind == QuantifiedKind::TypeVar && !bound_by_int(v.restriction);
  }
  return false;
}

// Writes a shape as a type argument. Known dimensions become a bracketed list such as `[2, 3]`,
// with `[]` for a shape of no dimensions, and a partly known one has a starred middle.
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
    // An unknown shape has neither a length nor dimensions, so it is shown as a tuple of any
    // length with `Any` elements. The `Any` is implicit and follows the spelling rule in `type`.
    return type(unbounded_tuple(Type::any_implicit()), false);
  case IntTuple::Kind::Unpacked:
    break;
  }
  // A variable that makes up the entire shape is written as itself, `S` rather than `[*S]`. With
  // any dimension beside it the brackets are needed, giving `[2, *S]`.
  if (shape.prefix().empty() && shape.suffix().empty() && is_bare_shape_variable(shape.middle())) {
    return type(shape.middle(), false);
  }
  TORVANE_FMT_TRY(out_.write_str("["));
  for (const Int &d : shape.prefix()) {
    TORVANE_FMT_TRY(out_.write_fmt("{}", display_string(d)));
    TORVANE_FMT_TRY(out_.write_str(", "));
  }
  const IntTuple *mid = shape.middle().get_if<TypeKind::IntTuple>();
  // An unknown run of dimensions is spelled as a tuple of integers, since unpacking it through
  // `type` would give `*IntTuple`. A leading dimension of 2 gives `[2, *tuple[int, ...]]`.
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

// Only the members defined here: each of the three files instantiates its own, so the
// program holds one definition of each.
#define TORVANE_RENDER_CORE(O)                                                                     \
  template FmtResult Render<O>::type(const Type &, bool);                                          \
  template FmtResult Render<O>::literal_type(const Literal &);                                     \
  template bool Render<O>::needs_parens_in_sequence(const Type &) const;                           \
  template FmtResult Render<O>::sequence(std::span<const Type>, std::string_view, bool);           \
  template FmtResult Render<O>::sequence_member(const Type &);                                     \
  template FmtResult Render<O>::union_type(const Union &);                                         \
  template FmtResult Render<O>::class_type(const ClassType &, bool);                               \
  template FmtResult Render<O>::typed_dict(const TypedDict &);                                     \
  template FmtResult Render<O>::anonymous_typed_dict_value(const AnonymousTypedDictInner &);       \
  template FmtResult Render<O>::tparams_bracket(const TParams &);                                  \
  template FmtResult Render<O>::forall(const ForallType &, bool);                                  \
  template FmtResult Render<O>::type_alias(const TypeAliasData &, bool);                           \
  template FmtResult Render<O>::untyped_alias(const TypeAliasData &);                              \
  template FmtResult Render<O>::dsl_call(const TypeLevelDslCall &);                                \
  template FmtResult Render<O>::named_ints(const NamedInts &);                                     \
  template FmtResult Render<O>::data_frame(const DataFrameSchema &);                               \
  template FmtResult Render<O>::series(const SeriesSchema &);                                      \
  template FmtResult Render<O>::type_var_object(std::string_view, Stdlib::Row, const QName &);     \
  template FmtResult Render<O>::concatenate(const Concatenate &);                                  \
  template FmtResult Render<O>::super_instance(const SuperInstance &);                             \
  template FmtResult Render<O>::targs(const TArgs &);                                              \
  template FmtResult Render<O>::targ(const Quantified &, const Type &);                            \
  template FmtResult Render<O>::quantified(const Quantified &);                                    \
  template FmtResult Render<O>::shaped_array(const ShapedArrayType &);                             \
  template FmtResult Render<O>::shape_as_tuple_carrier(const IntTuple &);
// The member bodies are defined in this source file, so other code can link only to the
// instantiations listed here. A new sink type needs a line here and a matching
// `fmt_helper_generic` instantiation below.
TORVANE_RENDER_CORE(DisplayOutput)
TORVANE_RENDER_CORE(OutputWithLocations)
TORVANE_RENDER_CORE(AnnotationOutput)
#undef TORVANE_RENDER_CORE

} // namespace detail

// The callback renders the types that belong to the parameter with `ctx`, so they follow the same
// display settings as the text around them.
std::string fmt_tparam(const TypeDisplayContext &ctx, const Quantified &q) {
  return detail::tparam_text(q, /*empty_constraints=*/false, [&](std::string &out, const Type &t) {
    out += ctx.display_internal_string(t);
  });
}

// A fresh `Render` is made for each call and is gone when it returns. Anything that has to last
// across nested `write_type` calls, such as variable numbers, must live in the context or the
// sink.
template <TypeOutput O>
FmtResult TypeDisplayContext::fmt_helper_generic(const Type &t, bool is_toplevel, O &out) const {
  return detail::Render<O>(*this, out).type(t, is_toplevel);
}

// Passes true, so this sink uses the top-level forms even when a helper re-enters it for a nested
// type, as `class_type` does for the element of a builtin tuple.
FmtResult DisplayOutput::write_type(const Type &t) {
  return ctx_->fmt_helper_generic(t, true, *this);
}

// Passes false, so a type written directly to this sink takes its nested form: an alias held by
// value is `type[X]`, not `TypeAlias[X, int]`.
FmtResult OutputWithLocations::write_type(const Type &t) {
  return ctx_->fmt_helper_generic(t, false, *this);
}

FmtResult AnnotationOutput::write_type(const Type &t) {
  return ctx_->fmt_helper_generic(t, false, *this);
}

template FmtResult TypeDisplayContext::fmt_helper_generic<DisplayOutput>(const Type &, bool,
                                                                         DisplayOutput &) const;
template FmtResult
TypeDisplayContext::fmt_helper_generic<OutputWithLocations>(const Type &, bool,
                                                            OutputWithLocations &) const;
template FmtResult
TypeDisplayContext::fmt_helper_generic<AnnotationOutput>(const Type &, bool,
                                                         AnnotationOutput &) const;

} // namespace torvane
