// `UndecoratedFunction`: the answer of `KeyUndecoratedFunction`, the signature one `def`
// declares before its ordinary decorators apply (parameters with types and requiredness, type
// parameters, kind and flags, the decorators still to apply), with the hooks the demand
// protocol needs of an answer (the types it holds, forcing, comparison, printing, placeholder).

#pragma once

#include "python_model/qname.h"
#include "types/all.h"
#include "types/func_def_id.h"
#include "types/identity.h"
#include "types/tparams.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace torvane {
class Solver;
}

namespace torvane::alt {

struct UndecoratedFunction {
  FuncDefIndex def_index;
  ShortIdentifier identifier;
  FuncMetadata metadata{FunctionKind(FunctionKind::Kind::Callable)};
  // The decorators not consumed as flags, in source order (top first), with their ranges.
  std::vector<std::pair<Type, py::TextRange>> decorators;
  Arc<TParams> tparams = TParams::empty_list();
  std::vector<Param> params;
  // The ParamSpec whose `*args`/`**kwargs` close the parameter list.
  std::optional<Quantified> paramspec;
  std::optional<Class> defining_cls;
  std::shared_ptr<const void> type_shape_dsl_def;
  // The type given to each parameter without an annotation, by name, in parameter order.
  std::vector<std::pair<Name, Type>> resolved_param_types;

  const Type *resolved_param_type(const Name &name) const {
    for (const auto &[n, t] : resolved_param_types) {
      if (n == name) return &t;
    }
    return nullptr;
  }
  // The parameters as a signature's parameter form (a ParamSpec form when `paramspec` is set).
  Params signature_params() const;

  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);
};

// "def name: ..."
std::string display_string(const UndecoratedFunction &u);
bool type_eq(const UndecoratedFunction &a, const UndecoratedFunction &b, TypeEqCtx &ctx);

namespace family_detail {
inline void visit_answer_types(const UndecoratedFunction &a, FunctionRef<void(const Type &)> f) {
  a.recurse(f);
}
void force_answer_types(Solver &s, UndecoratedFunction &a);
inline bool answer_eq(const UndecoratedFunction &a, const UndecoratedFunction &b, TypeEqCtx &ctx) {
  return type_eq(a, b, ctx);
}
inline std::string display_answer(const UndecoratedFunction &a) { return display_string(a); }
UndecoratedFunction neutral_answer(std::type_identity<UndecoratedFunction>);
} // namespace family_detail

} // namespace torvane::alt
