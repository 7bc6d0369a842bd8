// The basic Python-like text of a type, used until the type printer installs its renderer
// (set_type_display_hook). It writes short names without module qualification.

#include "types/all.h"
#include "types/internal/debug.h"

namespace torvane {

// Turns a type into text by switching on its kind and appending to a string the caller owns;
// nothing is cleared first and no failure is reported. Compound kinds go to small helpers for
// class, tuple, parameter and signature text. Nested types are printed through display_fmt rather
// than by calling this function again, and the helpers share no state but the output string. Kinds
// without a case of their own get the debug form.
void display_basic_fmt(std::string &out, const Type &t);

namespace {

void join(std::string &out, std::span<const Type> ts, std::string_view sep) {
  for (size_t i = 0; i < ts.size(); ++i) {
    if (i) out += sep;
    display_fmt(out, ts[i]);
  }
}

void class_type(std::string &out, const ClassType &c) {
  out += c.cls().name().view();
  // Only the leading display_count() arguments are printed, and a count of zero drops the brackets
  // too. With arguments int and str and a count of 1, class C prints as "C[int]".
  size_t n = c.targs().display_count();
  if (n == 0) return;
  out += '[';
  join(out, c.targs().args().first(n), ", ");
  out += ']';
}

void tuple(std::string &out, const Tuple &t) {
  out += "tuple[";
  switch (t.kind()) {
  case Tuple::Kind::Concrete:
    // Without this branch an empty tuple would come out as "tuple[]"; it prints as "tuple[()]".
    if (t.elements().empty()) {
      out += "()";
    } else {
      join(out, t.elements(), ", ");
    }
    break;
  case Tuple::Kind::Unbounded:
    display_fmt(out, t.element());
    out += ", ...";
    break;
  // Prefix elements put their comma after themselves and suffix elements before, so the middle
  // never gets a stray one: "tuple[int, *M, str]", or "tuple[*M]" when both sides are empty.
  case Tuple::Kind::Unpacked:
    for (const auto &e : t.prefix()) {
      display_fmt(out, e);
      out += ", ";
    }
    out += '*';
    display_fmt(out, t.middle());
    for (const auto &e : t.suffix()) {
      out += ", ";
      display_fmt(out, e);
    }
    break;
  }
  out += ']';
}

// Writes no "/" or "*" separator rows, so parameters other than Varargs and Kwargs look alike
// whatever their kind.
void param(std::string &out, const Param &p) {
  switch (p.kind()) {
  case Param::Kind::Varargs:
    out += '*';
    break;
  case Param::Kind::Kwargs:
    out += "**";
    break;
  default:
    break;
  }
  if (p.name()) {
    out += p.name()->view();
    out += ": ";
  }
  display_fmt(out, p.ty());
  // has_required() is tested before required() is read. The default itself is not shown: an
  // optional x of type int gives "x: int = ...", and without a name "int = ...".
  if (p.has_required() && !p.required().is_required()) out += " = ...";
}

void signature(std::string &out, const Callable &c) {
  out += '(';
  switch (c.params.kind()) {
  case Params::Kind::List:
  case Params::Kind::Partial: {
    const auto &ps = c.params.param_list().items();
    for (size_t i = 0; i < ps.size(); ++i) {
      if (i) out += ", ";
      param(out, ps[i]);
    }
    break;
  }
  case Params::Kind::Ellipsis:
  case Params::Kind::Materialization:
    out += "...";
    break;
  // Prefix parameters print as bare types, even if named. Each can end in a comma because the "**"
  // part follows in every case: "(int, **P) -> R".
  case Params::Kind::ParamSpec:
    for (const auto &p : c.params.prefix()) {
      display_fmt(out, p.ty());
      out += ", ";
    }
    out += "**";
    display_fmt(out, c.params.param_spec_type());
    break;
  }
  out += ") -> ";
  display_fmt(out, c.ret);
}

} // namespace

void display_basic_fmt(std::string &out, const Type &t) {
  switch (t.kind()) {
  case TypeKind::Literal:
    out += "Literal[";
    display_fmt(out, t.get<TypeKind::Literal>().value);
    out += ']';
    return;
  case TypeKind::LiteralString:
    out += "LiteralString";
    return;
  case TypeKind::Callable:
    signature(out, t.get<TypeKind::Callable>());
    return;
  case TypeKind::Function:
    signature(out, t.get<TypeKind::Function>().signature);
    return;
  case TypeKind::Union: {
    const Union &u = t.get<TypeKind::Union>();
    // A union that carries an alias name prints as that name alone, and its members are not looked
    // at.
    if (u.display_name->has_value()) {
      out += (*u.display_name)->second.view();
      return;
    }
    join(out, u.members, " | ");
    return;
  }
  case TypeKind::Intersect:
    join(out, t.get<TypeKind::Intersect>().members, " & ");
    return;
  case TypeKind::Overloaded:
    out += "Overloaded[";
    join(out, t.get<TypeKind::Overloaded>(), ", ");
    out += ']';
    return;
  case TypeKind::ClassDef:
    out += "type[";
    out += t.get<TypeKind::ClassDef>().qname.name();
    out += ']';
    return;
  case TypeKind::ClassType:
    class_type(out, t.get<TypeKind::ClassType>());
    return;
  case TypeKind::SelfType:
    out += "Self@";
    out += t.get<TypeKind::SelfType>().cls().name().view();
    return;
  case TypeKind::Tuple:
    tuple(out, t.get<TypeKind::Tuple>());
    return;
  case TypeKind::Module:
    out += "Module[";
    out += t.get<TypeKind::Module>().display();
    out += ']';
    return;
  case TypeKind::Var:
    // This is the raw id, not the per-context number of TypeDisplayContext::var_number, so the
    // same type can print differently from run to run.
    out += fmt::format("@{}", t.var_value().id);
    return;
  case TypeKind::Quantified:
    out += t.get<TypeKind::Quantified>().name.view();
    return;
  case TypeKind::Type:
    out += "type[";
    display_fmt(out, t.get<TypeKind::Type>());
    out += ']';
    return;
  case TypeKind::Any:
    out += "Any";
    return;
  case TypeKind::Never:
    out += t.never_style() == NeverStyle::NoReturn ? "NoReturn" : "Never";
    return;
  case TypeKind::None:
    out += "None";
    return;
  case TypeKind::Ellipsis:
    out += "Ellipsis";
    return;
  case TypeKind::SpecialForm:
    out += special_form_name(t.special_form_value());
    return;
  case TypeKind::Int:
    out += "Int[";
    t.get<TypeKind::Int>().fmt_prec(out, 0);
    out += ']';
    return;
  case TypeKind::IntTuple:
    if (t.get<TypeKind::IntTuple>().is_shapeless()) {
      out += "IntTuple";
      return;
    }
    out += "IntTuple[";
    out += display_string(t.get<TypeKind::IntTuple>());
    out += ']';
    return;
  case TypeKind::TypeVar:
    out += "TypeVar[";
    out += t.get<TypeKind::TypeVar>().qname.name();
    out += ']';
    return;
  // Only the result type shows; nothing in the text tells that it came from a KwCall.
  case TypeKind::KwCall:
    display_fmt(out, t.get<TypeKind::KwCall>().return_ty);
    return;
  // Because of this default, the compiler's switch check will not point out a newly added kind; it
  // silently prints in debug form, as Forall does here.
  default:
    debug_fmt(out, t);
    return;
  }
}

} // namespace torvane
