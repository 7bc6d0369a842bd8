// Function-like types are written as Callable[...] by hand rather than by the printer: a stub
// needs the bare Callable form, never a `def` or a bound-method form. Everything else goes
// through the printer in its annotation settings, and the text is rejected (`Incomplete`)
// when it shows something a file cannot name: an unsolved variable (`@N`) or `Unknown`.

#include "lib/annotation/format_annotation.h"

#include "types/all.h"
#include "types/callable.h"
#include "types/display.h"
#include "types/function.h"
#include "types/type_records.h"
#include "types/visit.h"
#include "util/arc_id.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane::annotation {

namespace {

std::string incomplete_text(bool &incomplete) {
  incomplete = true;
  return std::string(kIncomplete);
}

bool contains_kind(const Type &t, TypeKind kind) {
  return any(t, [kind](const Type &x) { return x.is(kind); });
}

// The other `typing` names the printer writes bare: without their import a stub would name
// something it never defined.
void add_special_form_imports(const Type &t, TypingImports &imports) {
  (void)any(t, [&imports](const Type &x) {
    switch (x.kind()) {
    case TypeKind::LiteralString:
      imports.insert("LiteralString");
      break;
    case TypeKind::Never:
      imports.insert(x.never_style() == NeverStyle::Never ? "Never" : "NoReturn");
      break;
    case TypeKind::Union:
      if (x.get<TypeKind::Union>().members.empty()) imports.insert("Never");
      break;
    case TypeKind::TypeGuard:
      imports.insert("TypeGuard");
      break;
    case TypeKind::TypeIs:
      imports.insert("TypeIs");
      break;
    default:
      break;
    }
    return false;
  });
}

std::string format_general(const Type &t, TypingImports &imports, bool &incomplete) {
  const bool nested_callable =
      any(t, [&t](const Type &x) { return &x != &t && is_callable_type(x); });
  if (nested_callable) return incomplete_text(incomplete);
  // A module object has no annotation that names its module (the display form `Module[m]` is
  // no type expression).
  if (contains_kind(t, TypeKind::Module)) return incomplete_text(incomplete);
  if (contains_kind(t, TypeKind::SelfType)) imports.insert("Self");
  if (contains_kind(t, TypeKind::Literal)) imports.insert("Literal");
  add_special_form_imports(t, imports);
  TypeDisplayContext ctx({&t});
  ctx.plain_self = true;
  ctx.use_underlying_types = true;
  ctx.all_type_arguments = true;
  std::string text = ctx.display_string(t);
  if (text.find('@') != std::string::npos || text.find("Unknown") != std::string::npos)
    return incomplete_text(incomplete);
  // An `Any` inside the type is written as such and needs its import.
  if (contains_kind(t, TypeKind::Any)) imports.insert("Any");
  return text;
}

} // namespace

bool is_callable_type(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Callable:
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    return true;
  case TypeKind::Forall:
    return t.get<TypeKind::Forall>().body.kind() != Forallable::Kind::TypeAlias;
  default:
    return false;
  }
}

std::string callable_ellipsis(const Type &ret, TypingImports &imports, bool &incomplete) {
  imports.insert("Callable");
  return fmt::format("Callable[..., {}]", format_annotation(ret, imports, incomplete));
}

std::string callable_from_signature(const Callable &c, TypingImports &imports, bool &incomplete) {
  imports.insert("Callable");
  const std::string ret = format_annotation(c.ret, imports, incomplete);
  if (c.params.kind() != Params::Kind::List) return fmt::format("Callable[..., {}]", ret);
  const std::vector<Param> &params = c.params.param_list().items();
  for (const Param &p : params) {
    const bool positional = p.kind() == Param::Kind::PosOnly || p.kind() == Param::Kind::Pos;
    if (!positional || !p.required().is_required()) return fmt::format("Callable[..., {}]", ret);
  }
  std::string list;
  for (const Param &p : params) {
    if (!list.empty()) list += ", ";
    list += format_annotation(p.ty(), imports, incomplete);
  }
  return fmt::format("Callable[[{}], {}]", list, ret);
}

namespace {

// `Callable[..., R]` of a generic function: its type parameters are not in scope in that text,
// so a return that names one is written `Incomplete` (`wraps = functools.wraps` would name
// functools' own `_PWrapped`).
std::string generic_callable_ellipsis(const Type &ret, TypingImports &imports, bool &incomplete) {
  if (contains_kind(ret, TypeKind::Quantified) || contains_kind(ret, TypeKind::QuantifiedValue) ||
      contains_kind(ret, TypeKind::ElementOfTypeVarTuple)) {
    imports.insert("Callable");
    incomplete = true;
    return "Callable[..., Incomplete]";
  }
  return callable_ellipsis(ret, imports, incomplete);
}

} // namespace

std::string format_overload(std::span<const OverloadType> signatures, TypingImports &imports,
                            bool &incomplete) {
  TORVANE_CHECK(!signatures.empty(), "an overload has at least one signature");
  const Type &first = signatures.front().func().signature.ret;
  for (const OverloadType &sig : signatures) {
    if (!(sig.func().signature.ret == first)) {
      imports.insert("Callable");
      incomplete = true;
      return "Callable[..., Incomplete]";
    }
  }
  return callable_ellipsis(first, imports, incomplete);
}

std::string format_annotation(const Type &t, TypingImports &imports, bool &incomplete) {
  switch (t.kind()) {
  case TypeKind::Any:
    return incomplete_text(incomplete);
  case TypeKind::Callable:
    return callable_from_signature(t.get<TypeKind::Callable>(), imports, incomplete);
  case TypeKind::Function:
    return callable_from_signature(t.get<TypeKind::Function>().signature, imports, incomplete);
  case TypeKind::BoundMethod: {
    const BoundMethodType &func = t.get<TypeKind::BoundMethod>().func;
    switch (func.kind()) {
    case BoundMethodType::Kind::Function: {
      Owner<Type> owner;
      auto split = func.function().signature.split_first_param(owner);
      TORVANE_CHECK(split.has_value(),
                    "BoundMethod::Function should always have at least a self/cls parameter");
      return callable_from_signature(split->second, imports, incomplete);
    }
    case BoundMethodType::Kind::Forall:
      return generic_callable_ellipsis(func.forall().body.signature.ret, imports, incomplete);
    case BoundMethodType::Kind::Overload:
      return format_overload(func.overload().signatures, imports, incomplete);
    }
    TORVANE_UNREACHABLE("");
  }
  case TypeKind::Overload:
    return format_overload(t.get<TypeKind::Overload>().signatures, imports, incomplete);
  case TypeKind::Forall: {
    const Forallable &body = t.get<TypeKind::Forall>().body;
    switch (body.kind()) {
    case Forallable::Kind::Function:
      return generic_callable_ellipsis(body.function().signature.ret, imports, incomplete);
    case Forallable::Kind::Callable:
      return generic_callable_ellipsis(body.callable().ret, imports, incomplete);
    case Forallable::Kind::TypeAlias:
      return format_general(t, imports, incomplete);
    }
    TORVANE_UNREACHABLE("");
  }
  default:
    return format_general(t, imports, incomplete);
  }
}

void for_each_named_class(const Type &t, FunctionRef<void(const QName &)> f) {
  (void)any(t, [&f](const Type &x) {
    switch (x.kind()) {
    case TypeKind::ClassType:
      f(x.get<TypeKind::ClassType>().cls().qname());
      break;
    case TypeKind::ClassDef:
      f(x.get<TypeKind::ClassDef>().qname);
      break;
    case TypeKind::TypedDict:
      if (!x.get<TypeKind::TypedDict>().is_anonymous())
        f(x.get<TypeKind::TypedDict>().cls().qname());
      break;
    case TypeKind::Literal:
      if (const Lit &l = x.get<TypeKind::Literal>().value; l.is_enum())
        f(l.as_enum().cls.cls().qname());
      break;
    default:
      break;
    }
    return false;
  });
}

void add_class_imports(const Type &t, ClassImports &out) {
  for_each_named_class(t, [&out](const QName &q) {
    const ModuleName module = q.module_name();
    if (module.as_str() == "builtins") return;
    // A nested class prints with its nesting path; the outermost name is what gets imported.
    std::string name = q.name_relative_to_module();
    if (size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    out.emplace(std::string(module.as_str()), std::move(name));
  });
}

} // namespace torvane::annotation
