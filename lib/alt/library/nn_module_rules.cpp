// `torch.nn.ModuleDict[TD]`: a module dictionary typed by a TypedDict's keys. Reading a key
// that the TypedDict declares, by string index or as an attribute, gives its submodule type; a
// string key it lacks is reported.

#include "lib/alt/library/nn_module_rules.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/solve/solve_helpers.h"
#include "types/known_class.h"

#include <fmt/format.h>

#include <deque>

namespace torvane::alt {

namespace {

// The TypedDict that types the dictionary's keys: the first type argument, when it is the
// typed-dict type of a TypedDict class.
const TypedDict *module_dict_schema(const ClassType &cls) {
  std::span<const Type> targs = cls.targs().args();
  const TypedDict *td = targs.empty() ? nullptr : targs[0].get_if<TypeKind::TypedDict>();
  return td == nullptr || td->is_anonymous() ? nullptr : td;
}

} // namespace

std::optional<Type> try_nn_module_dict_attr(AnswersSolver &s, const ClassType &cls,
                                            const Name &name) {
  const TypedDict *td = module_dict_schema(cls);
  if (td == nullptr) return std::nullopt;
  std::shared_ptr<const ClassMetadata> md = class_metadata(s, td->cls());
  if (!md || !md->typed_dict_metadata || !md->typed_dict_metadata->fields.contains_key(name)) {
    return std::nullopt;
  }
  if (get_declared_class_field(s, td->cls(), name) == nullptr) return std::nullopt;
  std::optional<TypedDictField> f = s.queries().instantiate_typed_dict_field(*td, name);
  if (!f) return std::nullopt;
  return std::move(f->ty);
}

Type try_nn_module_dict_index(AnswersSolver &s, const ClassType &cls, const Type &object,
                              const py::Expr &index, py::TextRange range,
                              error::ErrorCollector &errors) {
  Type key = expr_infer(s, index, errors);
  auto getitem = [&] {
    return call_method_or_error(s, object, Name("__getitem__"), range,
                                std::span<const Type>(&key, 1), errors);
  };
  const TypedDict *td = module_dict_schema(cls);
  if (td == nullptr) return getitem();
  const Literal *lit = key.get_if<TypeKind::Literal>();
  if (lit == nullptr || !lit->value.is_str()) return getitem();
  Name name(lit->value.as_str());
  std::shared_ptr<const ClassMetadata> md = class_metadata(s, td->cls());
  if (md && md->typed_dict_metadata && md->typed_dict_metadata->fields.contains_key(name)) {
    if (get_declared_class_field(s, td->cls(), name) == nullptr) return getitem();
    if (std::optional<TypedDictField> f = s.queries().instantiate_typed_dict_field(*td, name))
      return f->ty;
    return getitem();
  }
  return error(s, errors, index.range(), ErrorKind::BadTypedDictKey,
               fmt::format("ModuleDict key `{}` not found in TypedDict `{}`", name.view(),
                           td->name().view()));
}

// `m(x)` where `m: torch.nn.Sequential[tuple[A, B, ...]]`: `x` goes through `A`, its result
// through `B` and so on, and the call has the last module's result. Other shapes (keywords,
// more arguments, a starred argument, a first type argument that is no fixed-length tuple) are
// ordinary calls.
std::optional<Type> try_nn_sequential_chain(AnswersSolver &s, const py::ExprCall &call,
                                            const Type &callee, error::ErrorCollector &errors) {
  const auto *ct = callee.get_if<TypeKind::ClassType>();
  if (ct == nullptr || !ct->has_known_class(KnownClass::TorchNn_Sequential)) return std::nullopt;
  // A starred argument has no value of its own to thread: the ordinary call unpacks it.
  if (call.arguments.args.size() != 1 || !call.arguments.keywords.empty() ||
      call.arguments.args[0].is<py::ExprStarred>())
    return std::nullopt;
  const std::span<const Type> targs = ct->targs().args();
  if (targs.empty()) return std::nullopt;
  const Tuple *modules = targs[0].get_if<TypeKind::Tuple>();
  if (modules == nullptr || !modules->is_concrete() || modules->elements().empty())
    return std::nullopt;
  const py::TextRange range = call.range;
  // Each call refers to its input by address: a deque never moves what it holds.
  std::deque<Type> inputs;
  inputs.push_back(expr_infer(s, call.arguments.args[0], errors));
  for (const Type &module : modules->elements()) {
    const CallTargetLookup lookup =
        resolve_call_target_or_error(s, module, nullptr, range, errors, nullptr);
    const CallTarget &target = *lookup.target;
    report_call_deprecation(s, target, range, errors, nullptr);
    const CallArg arg = CallArg::arg(CallValue::of_type(inputs.back(), range));
    inputs.push_back(call_infer_with_callee_range(s, target, std::span<const CallArg>(&arg, 1), {},
                                                  range, std::nullopt, errors, errors, errors,
                                                  nullptr, std::nullopt, nullptr)
                         .second);
  }
  return std::move(inputs.back());
}

} // namespace torvane::alt
