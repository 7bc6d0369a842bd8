// The undecorated-function answer: its parameter form, the types it holds, comparison under
// paired identities and its printed form.

#include "lib/alt/types/undecorated_function.h"

#include "lib/solver/solver.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <limits>
#include <memory>
#include <string>

namespace torvane::alt {

Params UndecoratedFunction::signature_params() const {
  if (!paramspec) return Params::list(params);
  // A ParamSpec form keeps the positional parameters as its prefix; `*args: P.args` and
  // `**kwargs: P.kwargs` are what the ParamSpec itself stands for.
  std::vector<PrefixParam> prefix;
  for (const Param &p : params) {
    if (p.kind() == Param::Kind::PosOnly) {
      prefix.push_back(PrefixParam::pos_only(p.name(), p.ty(), p.required()));
    } else if (p.kind() == Param::Kind::Pos) {
      prefix.push_back(PrefixParam::pos(*p.name(), p.ty(), p.required()));
    }
  }
  return Params::param_spec(std::move(prefix), paramspec->to_type());
}

void UndecoratedFunction::recurse(FunctionRef<void(const Type &)> f) const {
  metadata.recurse(f);
  for (const auto &d : decorators) f(d.first);
  for (const Quantified &q : *tparams) q.recurse(f);
  for (const Param &p : params) p.recurse(f);
  if (paramspec) paramspec->recurse(f);
  for (const auto &r : resolved_param_types) f(r.second);
}

void UndecoratedFunction::recurse_mut(FunctionRef<void(Type &)> f) {
  metadata.recurse_mut(f);
  for (auto &d : decorators) f(d.first);
  bool tparams_have_types = false;
  for (const Quantified &q : *tparams) q.recurse([&](const Type &) { tparams_have_types = true; });
  if (tparams_have_types) {
    std::vector<Quantified> qs(tparams->begin(), tparams->end());
    for (Quantified &q : qs) q.recurse_mut(f);
    tparams = TParams::make(std::move(qs));
  }
  for (Param &p : params) p.recurse_mut(f);
  if (paramspec) paramspec->recurse_mut(f);
  for (auto &r : resolved_param_types) f(r.second);
}

std::string display_string(const UndecoratedFunction &u) {
  return fmt::format("def {}: ...", u.metadata.kind.function_name());
}

bool type_eq(const UndecoratedFunction &a, const UndecoratedFunction &b, TypeEqCtx &ctx) {
  if (!(a.def_index == b.def_index) || !(a.identifier == b.identifier)) return false;
  if (!type_eq(a.metadata, b.metadata, ctx)) return false;
  if (a.decorators.size() != b.decorators.size()) return false;
  for (size_t i = 0; i < a.decorators.size(); ++i) {
    if (a.decorators[i].second != b.decorators[i].second) return false;
    if (!type_eq(a.decorators[i].first, b.decorators[i].first, ctx)) return false;
  }
  if (!type_eq(a.tparams, b.tparams, ctx)) return false;
  if (a.params.size() != b.params.size()) return false;
  for (size_t i = 0; i < a.params.size(); ++i) {
    if (!type_eq(a.params[i], b.params[i], ctx)) return false;
  }
  if (a.paramspec.has_value() != b.paramspec.has_value()) return false;
  if (a.paramspec && !type_eq(*a.paramspec, *b.paramspec, ctx)) return false;
  if (a.defining_cls.has_value() != b.defining_cls.has_value()) return false;
  if (a.defining_cls && !type_eq(*a.defining_cls, *b.defining_cls, ctx)) return false;
  if (a.type_shape_dsl_def != b.type_shape_dsl_def) return false;
  if (a.resolved_param_types.size() != b.resolved_param_types.size()) return false;
  for (size_t i = 0; i < a.resolved_param_types.size(); ++i) {
    if (!(a.resolved_param_types[i].first == b.resolved_param_types[i].first)) return false;
    if (!type_eq(a.resolved_param_types[i].second, b.resolved_param_types[i].second, ctx)) {
      return false;
    }
  }
  return true;
}

namespace family_detail {

void force_answer_types(Solver &s, UndecoratedFunction &a) {
  bool has_vars = false;
  a.recurse([&](const Type &t) { has_vars = has_vars || !collect_all_vars(t).empty(); });
  if (has_vars) a.recurse_mut([&](Type &t) { s.force_mut(t); });
}

UndecoratedFunction neutral_answer(std::type_identity<UndecoratedFunction>) {
  // Stands for a function whose own calculation is still running: it belongs to no module and
  // no definition, so it never compares equal to a real one.
  static const Module kModule =
      Module::new_(ModuleName::from_str("__undecorated_function_recursive__"),
                   ModulePath::memory({}), std::make_shared<const std::string>());
  UndecoratedFunction u;
  u.def_index = FuncDefIndex{std::numeric_limits<uint32_t>::max()};
  u.metadata = FuncMetadata(
      FunctionKind::synthesized(Arc<FuncSymbol>::make(kModule, std::nullopt, Name(""))));
  return u;
}

} // namespace family_detail

} // namespace torvane::alt
