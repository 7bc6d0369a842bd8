// Expansion, forcing and simplification.
//
// Expansion replaces solved variables by their solutions, walking the solution in turn. Three
// strengths: substitute solutions only; also stand in the solution of an unsolved variable's
// current bounds (without changing it); force every unsolved variable to its final value. An
// expansion stops at a depth of 20 (variables followed plus type nesting) and at a variable
// whose set it is already inside; both leave implicit Any in that place.
//
// The lock is taken once per variable met and released before the solution is walked, so an
// expansion never holds it across nested work; two threads forcing the same variable agree,
// since the second finds the first one's answer.

#include "lib/solver/answers_queries.h"
#include "lib/solver/shapes/shape_hooks.h"
#include "lib/solver/solver.h"
#include "types/normalize.h"
#include "types/simplify.h"
#include "types/summary.h"
#include "types/visit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace torvane {

namespace {

constexpr int kExpansionLimit = 20;

// `*args: *tuple[A, B]` as its unnamed positional-only parameters.
bool expand_unpacked_varargs(ParamList &list) {
  bool changed = false;
  std::vector<Param> out;
  for (const auto &p : list.items()) {
    if (p.kind() == Param::Kind::Varargs && p.ty().is(TypeKind::Unpack)) {
      const Type &inner = p.ty().get<TypeKind::Unpack>();
      const Tuple *t = inner.get_if<TypeKind::Tuple>();
      if (t && t->is_concrete()) {
        if (!changed)
          out.assign(list.items().begin(), list.items().begin() + (&p - list.items().data()));
        changed = true;
        for (const auto &e : t->elements()) {
          out.push_back(Param::pos_only(std::nullopt, e, Required::required()));
        }
        continue;
      }
    }
    if (changed) out.push_back(p);
  }
  if (changed) list = ParamList(std::move(out));
  return changed;
}

// The parameter-specification form (prefix, P) with P resolved where it can be.
bool simplify_params(Params &params) {
  if (params.kind() == Params::Kind::ParamSpec) {
    const Type &spec = params.param_spec_type();
    if (const Concatenate *c = spec.get_if<TypeKind::Concatenate>()) {
      std::vector<PrefixParam> prefix = params.prefix();
      for (const auto &p : c->prefix) prefix.push_back(p);
      Type tail = c->param_spec;
      params = Params::param_spec(std::move(prefix), std::move(tail));
      return true;
    }
    if (const ParamList *l = spec.get_if<TypeKind::ParamSpecValue>()) {
      ParamList storage;
      const ParamList &joined = l->prepend_types(params.prefix(), storage);
      params = Params::list(ParamList(joined.items()));
      return true;
    }
    if (spec.is(TypeKind::Ellipsis) && params.prefix().empty()) {
      params = Params::ellipsis();
      return true;
    }
    return false;
  }
  if (params.kind() == Params::Kind::List) return expand_unpacked_varargs(params.param_list_mut());
  return false;
}

void simplify_one(Type &t, const TypeHeap &heap) {
  switch (t.kind()) {
  case TypeKind::Union: {
    const Union &u = t.get<TypeKind::Union>();
    if (is_simplified_union(u.members)) break;
    auto display = u.display_name;
    Type out = unions(u.members, heap);
    if (out.is_union() && display.value && !out.get<TypeKind::Union>().display_name.value) {
      out.get_mut<TypeKind::Union>().display_name = display;
    }
    if (!out.same_word(t) && out != t) t = std::move(out);
    break;
  }
  case TypeKind::Intersect: {
    const Intersect &i = t.get<TypeKind::Intersect>();
    Type out = intersect(i.members, i.fallback);
    if (out != t) t = std::move(out);
    break;
  }
  case TypeKind::Tuple: {
    if (!tuple_may_simplify(t.get<TypeKind::Tuple>())) break;
    Type out = simplify_tuples_and_distribute_unpacking(t.get<TypeKind::Tuple>(), heap);
    if (out != t) t = std::move(out);
    break;
  }
  case TypeKind::Concatenate: {
    const Concatenate &c = t.get<TypeKind::Concatenate>();
    if (const Concatenate *tail = c.param_spec.get_if<TypeKind::Concatenate>()) {
      Concatenate merged{c.prefix, tail->param_spec};
      for (const auto &p : tail->prefix) merged.prefix.push_back(p);
      t = Type::make<TypeKind::Concatenate>(std::move(merged));
    } else if (const ParamList *l = c.param_spec.get_if<TypeKind::ParamSpecValue>()) {
      ParamList storage;
      const ParamList &joined = l->prepend_types(c.prefix, storage);
      t = Type::make<TypeKind::ParamSpecValue>(ParamList(joined.items()));
    }
    break;
  }
  case TypeKind::Callable:
    if (params_need_simplify(t.get<TypeKind::Callable>().params)) {
      simplify_params(t.get_mut<TypeKind::Callable>().params);
    }
    break;
  case TypeKind::Function:
    if (params_need_simplify(t.get<TypeKind::Function>().signature.params)) {
      simplify_params(t.get_mut<TypeKind::Function>().signature.params);
    }
    break;
  case TypeKind::Int:
  case TypeKind::IntTuple:
  case TypeKind::ShapedArray:
    shape::simplify_node(t);
    break;
  default:
    break;
  }
}

// What expanding `t` to `limit` and simplifying it would find to do, read from its summary.
// `vars`: it holds a solver variable, or reaches past the limit (the expansion changes it, and
// the result is simplified). `simplify`: some node may simplify. A type with neither is left
// exactly as it is, and the rewriting walks (which copy shared children and drop cached hashes)
// need not run; most expanded types are such.
struct ExpansionWork {
  bool vars = false;
  bool simplify = false;
};

static_assert(kExpansionLimit <= TypeSummary::kHeightCap);

ExpansionWork expansion_work(const Type &t, int limit = kExpansionLimit) {
  const TypeSummary s = TypeSummary::of(t);
  return ExpansionWork{s.holds_var() || s.height() >= limit, s.may_simplify()};
}

bool expansion_has_work(const Type &t, int limit) { return expansion_work(t, limit).vars; }

// `simplify_one` bottom-up over the whole type, passing by the parts without a node that may
// simplify: those are left as they are.
void simplify_walk(Type &t, const TypeHeap &heap) {
  if (!TypeSummary::of(t).may_simplify()) return;
  rewrite_children(t, [&](Type &c) { simplify_walk(c, heap); });
  simplify_one(t, heap);
}

} // namespace

Type Solver::forced_value(Variable &variable) const {
  switch (variable.kind()) {
  case Variable::Kind::PartialQuantified:
    return shape::quantified_gradual_type(variable.quantified_param());
  case Variable::Kind::Quantified:
    if (auto s = solve_bounds(std::move(variable.bounds_mut()))) return std::move(*s);
    return shape::quantified_gradual_type(variable.quantified_param());
  case Variable::Kind::Unwrap:
    if (auto s = solve_bounds(std::move(variable.bounds_mut()))) return std::move(*s);
    return Type::any_implicit();
  case Variable::Kind::PartialContained:
  case Variable::Kind::Recursive:
    return Type::any_implicit();
  case Variable::Kind::Answer:
    return variable.answer();
  }
  TORVANE_UNREACHABLE("bad variable kind");
}

void Solver::resolve_vars_with_limit(Type &t, int limit, ExpansionMode mode, Recurser &recurser) {
  if (!expansion_has_work(t, limit)) return;
  resolve_vars_walk(t, limit, mode, recurser);
}

void Solver::resolve_vars_walk(Type &t, int limit, ExpansionMode mode, Recurser &recurser) {
  if (limit <= 0) {
    t = Type::any_implicit();
    return;
  }
  if (!t.is(TypeKind::Var)) {
    // A part with nothing to expand is passed by: rewriting it in place would only drop its
    // cached hash and summary.
    if (!expansion_has_work(t, limit)) return;
    rewrite_children(t, [&](Type &c) { resolve_vars_walk(c, limit - 1, mode, recurser); });
    return;
  }
  Var v = t.var_value();
  std::optional<Recurser::Guard> entered;
  std::optional<Type> replacement;
  {
    auto guard = variables_.lock();
    entered = guard->recurse(v, recurser);
    if (!entered) {
      t = Type::any_implicit();
      return;
    }
    Variable &var = guard->root_variable_mut(v);
    if (var.is_answer()) {
      replacement = var.answer();
    } else if (mode == ExpansionMode::ExpandWithBounds && var.has_bounds()) {
      replacement = solve_bounds(var.bounds());
    } else if (mode == ExpansionMode::Force) {
      Type value = forced_value(var);
      var = Variable::answer(value);
      replacement = std::move(value);
    }
  }
  if (replacement) {
    t = std::move(*replacement);
    resolve_vars_with_limit(t, limit - 1, mode, recurser);
  }
}

bool Solver::expand_mut(Type &t) {
  const ExpansionWork w = expansion_work(t);
  if (w.vars) {
    Recurser r;
    resolve_vars_walk(t, kExpansionLimit, ExpansionMode::Expand, r);
  }
  if (w.vars || w.simplify) simplify_walk(t, heap_);
  return !w.vars && !w.simplify;
}

Type Solver::expand(Type t) {
  expand_mut(t);
  return t;
}

void Solver::force_mut(Type &t) {
  const ExpansionWork w = expansion_work(t);
  if (w.vars) {
    Recurser r;
    resolve_vars_walk(t, kExpansionLimit, ExpansionMode::Force, r);
  }
  if (w.vars || w.simplify) simplify_walk(t, heap_);
}

void Solver::expand_with_bounds(Type &t) {
  Recurser r;
  resolve_vars_with_limit(t, kExpansionLimit, ExpansionMode::ExpandWithBounds, r);
  transform_mut(t, [](Type &n) { shape::canonicalize_int(n); });
}

Type Solver::for_display(Type t) {
  Recurser r;
  resolve_vars_with_limit(t, kExpansionLimit, ExpansionMode::ExpandWithBounds, r);
  // A partial variable (one that a later use may still fix) shows as the value it is pinned to
  // when nothing fixes it, left unchanged: the message is written now, and the variable's own
  // name means nothing to the user. Only the parts that still hold a variable are walked.
  auto pin = [&](auto &self, Type &n) -> void {
    if (!holds_var(n)) return;
    if (!n.is(TypeKind::Var)) {
      rewrite_children(n, [&](Type &c) { self(self, c); });
      return;
    }
    auto guard = variables_.lock();
    const Variable &var = guard->root_variable_mut(n.var_value());
    if (var.kind() == Variable::Kind::PartialQuantified) {
      n = shape::quantified_gradual_type(var.quantified_param());
    } else if (var.kind() == Variable::Kind::PartialContained) {
      n = Type::any_implicit();
    }
  };
  pin(pin, t);
  simplify_mut(t);
  return deterministic_printing(std::move(t));
}

Type Solver::force_var(Var v) {
  auto guard = variables_.lock();
  Variable &var = guard->root_variable_mut(v);
  if (var.is_answer()) return var.answer();
  Type value = forced_value(var);
  var = Variable::answer(value);
  return value;
}

Type Solver::expand_unwrap(Var v) {
  auto guard = variables_.lock();
  const Variable &var = guard->root_variable(v);
  if (var.is_answer()) return var.answer();
  if (var.kind() == Variable::Kind::Unwrap) {
    if (auto s = solve_bounds(var.bounds())) return std::move(*s);
  }
  return Type::var(v);
}

void Solver::simplify_mut(Type &t) const { simplify_walk(t, heap_); }

namespace {

// The list with its module types merged (one per set of parts, over the joined modules) and
// moved behind the others.
std::vector<Type> merge_module_types(std::vector<Type> types) {
  std::vector<Type> out;
  std::vector<Type> modules;
  out.reserve(types.size());
  for (auto &t : types) {
    const ModuleType *m = t.get_if<TypeKind::Module>();
    if (!m) {
      out.push_back(std::move(t));
      continue;
    }
    auto same_parts = [&](const Type &x) {
      return x.get<TypeKind::Module>().parts() == m->parts();
    };
    auto found = std::find_if(modules.begin(), modules.end(), same_parts);
    if (found != modules.end()) {
      const ModuleType &first = found->get<TypeKind::Module>();
      std::vector<ModuleName> names = first.modules();
      bool grew = false;
      for (const auto &n : m->modules()) {
        if (std::find(names.begin(), names.end(), n) == names.end()) {
          names.push_back(n);
          grew = true;
        }
      }
      if (grew) {
        // Rebuild the first type over the joined set, keeping its parts.
        ModuleType merged = ModuleType::new_(first.parts().front(), names);
        for (size_t i = 1; i < first.parts().size(); ++i)
          merged = merged.push_part(first.parts()[i]);
        *found = std::move(merged).to_type();
      }
      continue;
    }
    modules.push_back(std::move(t));
  }
  for (auto &m : modules) out.push_back(std::move(m));
  return out;
}

} // namespace

Type Solver::unions(std::vector<Type> types, AnswersQueries *answers) const {
  if (types.empty()) return Type::never();
  if (types.size() == 1) return std::move(types[0]);
  // Without module types the list stays as it is.
  if (std::any_of(types.begin(), types.end(), [](const Type &t) { return t.is(TypeKind::Module); }))
    types = merge_module_types(std::move(types));
  if (!answers) return torvane::unions(std::move(types), heap_);
  auto count = [answers](const Class &c) { return answers->get_expandable_enum_member_count(c); };
  return unions_with_literals(std::move(types), answers->stdlib(), count, heap_);
}

} // namespace torvane
