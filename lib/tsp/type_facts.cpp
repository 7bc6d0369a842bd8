// The descriptions of "torvane/typeFacts". Depth counts the levels of nested facts still
// allowed: at depth 0 a fact keeps its own names (qname, mro, name, display) but carries no
// return type, type arguments or union members.

#include "lib/tsp/type_facts.h"

#include "lib/state/ad_hoc_queries.h"
#include "types/display.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::tsp {

// clang-format off
#define TORVANE_LSP_DEFINE
#include "lsp_messages/define.h"
#include "lib/tsp/type_facts.def"
#include "lsp_messages/undef.h"
// clang-format on

lsp_types::Json TypeFact::to_json() const {
  // Which keys appear depends on `kind` alone, and a kind with no branch below, such as "any", is
  // sent as a bare `{"kind": "any"}`.
  lsp_types::Json out = lsp_types::Json::object();
  out["kind"] = kind;
  auto facts = [](const std::vector<TypeFact> &list) {
    lsp_types::Json array = lsp_types::Json::array();
    for (const TypeFact &fact : list) array.push_back(fact.to_json());
    return array;
  };
  if (kind == "class" || kind == "instance") {
    out["qname"] = qname.value_or("");
    out["mro"] = mro;
    // An empty list is left out, so the receiver can't tell a class without type arguments from
    // one whose arguments the depth limit cut off. `mro` above is written even when empty.
    if (!type_args.empty()) out["typeArgs"] = facts(type_args);
  } else if (kind == "module") {
    out["name"] = name.value_or("");
  } else if (kind == "function") {
    // Both keys are optional here, unlike the class `qname`, which falls back to an empty string.
    if (qname) out["qname"] = *qname;
    if (returns) out["returns"] = returns->to_json();
  } else if (kind == "union") {
    // Written even when empty: a union described at depth 0 still has a `members` array, with
    // nothing in it.
    out["members"] = facts(members);
  } else if (kind == "other") {
    out["display"] = display.value_or("");
  }
  return out;
}

namespace type_facts {

namespace {

std::string class_qname(const Class &cls) {
  return fmt::format("{}.{}", cls.module_name().as_str(), cls.name().view());
}

// A null `return_type` means there is no signature to take one from; `returns` then stays unset,
// just as it does at depth 0. The return type is one level down, so it is described with `depth -
// 1`.
TypeFact function_fact(Transaction &t, const Handle &handle, const FunctionKind &kind,
                       const Type *return_type, int depth) {
  TypeFact fact{"function"};
  fact.qname = function_qname(kind);
  if (return_type && depth > 0) fact.returns = describe(t, handle, *return_type, depth - 1);
  return fact;
}

TypeFact function_of(Transaction &t, const Handle &handle, const Function &function, int depth) {
  return function_fact(t, handle, function.metadata->kind, &function.signature.ret, depth);
}

// An overload is summed up by its first signature: for `(int) -> int` followed by `(str) -> str`,
// `returns` describes `int`. With no signatures the pointer is null and the fact has just its
// name.
TypeFact overload_of(Transaction &t, const Handle &handle, const Overload &overload, int depth) {
  const Type *first =
      overload.signatures.empty() ? nullptr : &overload.signatures.front().func().signature.ret;
  return function_fact(t, handle, overload.metadata->kind, first, depth);
}

TypeFact class_fact(Transaction &t, const Handle &handle, std::string kind, const Class &cls,
                    std::span<const Type> args, int depth) {
  TypeFact fact{std::move(kind)};
  fact.qname = class_qname(cls);
  fact.mro = mro(t, handle, cls);
  // The guard also keeps `depth - 1` from going negative. The names above are filled in before it,
  // because they don't depend on depth.
  if (depth > 0)
    for (const Type &arg : args) fact.type_args.push_back(describe(t, handle, arg, depth - 1));
  return fact;
}

} // namespace

// Gives `module.Class.name` for a function with a class and `module.name` for one without. A kind
// that has no symbol gives nullopt, and `to_json` then omits the key.
std::optional<std::string> function_qname(const FunctionKind &kind) {
  std::optional<FuncSymbol> symbol = kind.to_func_symbol();
  if (!symbol) return std::nullopt;
  if (symbol->cls)
    return fmt::format("{}.{}.{}", symbol->module.name().as_str(), symbol->cls->name().view(),
                       symbol->name.view());
  return fmt::format("{}.{}", symbol->module.name().as_str(), symbol->name.view());
}

// Names follow the order of the ancestry. Type arguments of the ancestors are dropped, since just
// the class of each is named. If the query gives no ancestry, the list is empty.
std::vector<std::string> mro(Transaction &transaction, const Handle &handle, const Class &cls) {
  std::vector<std::string> names;
  if (std::optional<ClassAncestry> ancestry =
          AdHocQueries(transaction, handle).ancestry("type_facts_mro", cls)) {
    for (const ClassType &ancestor : ancestry->ancestors)
      names.push_back(class_qname(ancestor.cls()));
  }
  return names;
}

// For `list[list[int]]` at depth 1, the outer fact gets one type argument, described at depth 0:
// it is named `list` and has its own mro, but its `int` is gone. Each `break` out of the outer
// switch leads to the display-text fallback at the end.
TypeFact describe(Transaction &t, const Handle &handle, const Type &type, int depth) {
  switch (type.kind()) {
  case TypeKind::Function:
    return function_of(t, handle, type.get<TypeKind::Function>(), depth);
  case TypeKind::Forall: {
    const Forallable &body = type.get<TypeKind::Forall>().body;
    if (body.kind() == Forallable::Kind::Function)
      return function_of(t, handle, body.function(), depth);
    // A generic whose body is not a function has no form of its own and ends up as "other".
    break;
  }
  case TypeKind::BoundMethod: {
    const BoundMethodType &func = type.get<TypeKind::BoundMethod>().func;
    switch (func.kind()) {
    case BoundMethodType::Kind::Function:
      return function_of(t, handle, func.function(), depth);
    case BoundMethodType::Kind::Forall:
      return function_of(t, handle, func.forall().body, depth);
    case BoundMethodType::Kind::Overload:
      return overload_of(t, handle, func.overload(), depth);
    }
    break;
  }
  case TypeKind::Overload:
    return overload_of(t, handle, type.get<TypeKind::Overload>(), depth);
  case TypeKind::Union: {
    TypeFact fact{"union"};
    if (depth > 0)
      for (const Type &member : type.get<TypeKind::Union>().members)
        fact.members.push_back(describe(t, handle, member, depth - 1));
    return fact;
  }
  case TypeKind::ClassDef:
    // A class definition has no type arguments to pass on, so the depth given here has no effect.
    return class_fact(t, handle, "class", Class(type.shared_record<TypeKind::ClassDef>()), {}, 0);
  case TypeKind::ClassType: {
    const ClassType &instance = type.get<TypeKind::ClassType>();
    return class_fact(t, handle, "instance", instance.cls(), instance.targs().args(), depth);
  }
  case TypeKind::Module: {
    TypeFact fact{"module"};
    fact.name = type.get<TypeKind::Module>().display();
    return fact;
  }
  case TypeKind::Type: {
    const Type &inner = type.get<TypeKind::Type>();
    // The union is moved outside: `type[int | str]` becomes a union of `type[int]` and
    // `type[str]`, and each member comes back through `describe` to be reported as a "class".
    if (const auto *members = inner.get_if<TypeKind::Union>()) {
      TypeFact fact{"union"};
      for (const Type &member : members->members)
        fact.members.push_back(describe(t, handle, type_of(member), depth));
      return fact;
    }
    // Same kind as a bare class definition, but the type arguments are kept: `type[Box[int]]` is a
    // "class" with `int` in its type arguments.
    if (const auto *cls = inner.get_if<TypeKind::ClassType>())
      return class_fact(t, handle, "class", cls->cls(), cls->targs().args(), depth);
    break;
  }
  case TypeKind::Any:
    return TypeFact{"any"};
  default:
    break;
  }
  // The text is that of the whole `type`, so a `type[...]` around something unhandled keeps its
  // wrapper.
  TypeFact other{"other"};
  other.display = display_string(type);
  return other;
}

} // namespace type_facts

} // namespace torvane::tsp
