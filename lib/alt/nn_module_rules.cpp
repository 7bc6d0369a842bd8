// `torch.nn.ModuleDict[TD]`: a module dictionary typed by a TypedDict's keys. Reading a key
// that the TypedDict declares gives its submodule type; a string key it lacks is reported.

#include "lib/alt/answers_solver.h"

#include <fmt/format.h>

namespace torvane::alt {

Type AnswersSolver::try_nn_module_dict_index(const ClassType &cls, const Type &object,
                                             const py::Expr &index, py::TextRange range,
                                             error::ErrorCollector &errors) {
  Type key = expr_infer(index, errors);
  // Shared fallback to the ordinary method call. It reuses the key inferred above, so the index
  // expression is not inferred again and its errors are not reported twice.
  auto getitem = [&] {
    return call_method_or_error(object, Name("__getitem__"), range, std::span<const Type>(&key, 1),
                                errors);
  };
  std::span<const Type> targs = cls.targs().args();
  // Only the first type argument is looked at, and the empty list is tested before it is read.
  const TypedDict *td = targs.empty() ? nullptr : targs[0].get_if<TypeKind::TypedDict>();
  // An anonymous TypedDict has no class to look fields up on, so it leaves before the class is
  // used below.
  if (td == nullptr || td->is_anonymous()) return getitem();
  const Literal *lit = key.get_if<TypeKind::Literal>();
  if (lit == nullptr || !lit->value.is_str()) return getitem();
  Name name(lit->value.as_str());
  std::shared_ptr<const ClassMetadata> md = class_metadata(td->cls());
  if (md && md->typed_dict_metadata && md->typed_dict_metadata->fields.contains_key(name)) {
    // A key the metadata lists but that has no declared class field goes to the ordinary call, not
    // to the unknown-key error.
    if (get_declared_class_field(td->cls(), name) == nullptr) return getitem();
    if (std::optional<TypedDictField> f = instantiate_typed_dict_field(*td, name)) return f->ty;
    return getitem();
  }
  // The error covers the index expression alone, not the whole subscript.
  return error(errors, index.range(), ErrorKind::BadTypedDictKey,
               fmt::format("ModuleDict key `{}` not found in TypedDict `{}`", name.view(),
                           td->name().view()));
}

} // namespace torvane::alt
