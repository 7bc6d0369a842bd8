// Substitution of type parameters (TArgs, Substitution, subst_mut_fn), display counts of
// type arguments and the stripping of recursive class arguments from bounds.
//
// Only the `Quantified` kind is ever replaced, and the replacement is put in place unchanged:
// nothing is flattened or re-simplified, except by `TArgs::substitute_with`, which
// re-simplifies every union of each argument afterwards. Inside a generic (`Forall`), the
// generic's own parameters shadow any mapping of equal parameters.

#include "types/all.h"
#include "types/heap.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/simplify.h"
#include "types/tparams.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane {

void rewrite_children(Type &t, FunctionRef<void(Type &)> g);

namespace {

bool shadowed(const std::vector<const Quantified *> &shadow, const Quantified &q) {
  for (const Quantified *s : shadow) {
    if (*s == q) return true;
  }
  return false;
}

void subst_worker(Type &t, SubstFn f, std::vector<const Quantified *> &shadow) {
  // A part without a node to replace is passed by: rewriting it in place would only drop its
  // cached hash and summary.
  if (!TypeSummary::of(t).may_substitute()) return;
  switch (t.kind()) {
  case TypeKind::TypeLevelDslCall: {
    TypeLevelDslCall &call = t.get_mut<TypeKind::TypeLevelDslCall>();
    for (auto &a : call.args) subst_worker(a, f, shadow);
    if (call.function.kind() == TypeLevelDslFunction::Kind::MapIntTuples) {
      call.function.map_mut().subst_parts_mut(
          shadow, [&](Type &x, std::vector<const Quantified *> &s) { subst_worker(x, f, s); });
    }
    return;
  }
  case TypeKind::Forall: {
    size_t before = shadow.size();
    for (const auto &q : *t.get<TypeKind::Forall>().tparams) shadow.push_back(&q);
    rewrite_children(t, [&](Type &c) { subst_worker(c, f, shadow); });
    shadow.resize(before);
    return;
  }
  case TypeKind::Quantified: {
    const Quantified &q = t.get<TypeKind::Quantified>();
    if (shadowed(shadow, q)) return;
    if (auto r = f(q)) t = std::move(*r);
    return;
  }
  default:
    rewrite_children(t, [&](Type &c) { subst_worker(c, f, shadow); });
    return;
  }
}

// Only type parameters are replaced (and the parts of a shape-language call); the read-only
// walk, which the summary covers, reaches every child the rewrite does, so a type without
// either is left as it is without the rewriting walk.
bool may_substitute(const Type &t) { return TypeSummary::of(t).may_substitute(); }

void substitute_checked(Type &t, SubstFn f) {
  std::vector<const Quantified *> shadow;
  subst_worker(t, f, shadow);
}

void substitute_checked(Type &t, const Substitution &s) {
  substitute_checked(t, [&](const Quantified &q) -> std::optional<Type> {
    if (const Type *r = s.get(q)) return *r;
    return std::nullopt;
  });
}

// The argument `targs` give parameter `q`, read off the two lists: building the map of
// `TArgs::substitution` costs more than the few lookups of one walk. The last of equal
// parameters answers, as in that map.
std::optional<Type> targ_of(const TArgs &targs, const Quantified &q) {
  const TParams &ps = *targs.tparams();
  std::span<const Type> as = targs.args();
  for (size_t i = std::min(ps.size(), as.size()); i-- > 0;) {
    if (ps[i] == q) return as[i];
  }
  return std::nullopt;
}

} // namespace

void subst_mut_fn(Type &t, SubstFn f) {
  if (!may_substitute(t)) return;
  substitute_checked(t, f);
}

void subst_mut(Type &t, const Substitution &s) { s.substitute_into_mut(t); }

Type subst(Type t, const Substitution &s) { return s.substitute_into(std::move(t)); }

void Substitution::substitute_into_mut(Type &t) const {
  if (empty() || !may_substitute(t)) return;
  substitute_checked(t, *this);
}

Type Substitution::substitute_into(Type t) const {
  substitute_into_mut(t);
  return t;
}

Substitution TArgs::substitution() const {
  Substitution s;
  if (!pair_) return s;
  const TParams &ps = *pair_->tparams;
  size_t n = ps.size() < pair_->args.size() ? ps.size() : pair_->args.size();
  for (size_t i = 0; i < n; ++i) s.insert(ps[i], pair_->args[i]);
  return s;
}

void TArgs::substitute_into_mut(Type &t) const {
  if (t.is(TypeKind::TypeAlias) || t.is(TypeKind::UntypedAlias)) {
    const TypeAliasData &d =
        t.is(TypeKind::TypeAlias) ? t.get<TypeKind::TypeAlias>() : t.get<TypeKind::UntypedAlias>();
    if (d.is_ref()) {
      TypeAliasData &m = t.is(TypeKind::TypeAlias) ? t.get_mut<TypeKind::TypeAlias>()
                                                   : t.get_mut<TypeKind::UntypedAlias>();
      m.ref_mut().args = *this;
      return;
    }
  }
  // Searched before the map is built: most types read through a generic class hold none of
  // its parameters.
  if (!pair_ || !may_substitute(t)) return;
  if (pair_->tparams->size() == 0 || pair_->args.empty()) return;
  substitute_checked(t, [&](const Quantified &q) { return targ_of(*this, q); });
}

namespace {

// Re-simplifies every union inside a type, innermost first; a rebuilt union keeps the display
// name of the union it replaces.
void resimplify_unions(Type &t, const TypeHeap &heap) {
  transform_mut(t, [&](Type &n) {
    if (!n.is_union()) return;
    auto display = n.get<TypeKind::Union>().display_name;
    std::vector<Type> members = std::move(n).take<TypeKind::Union>().members;
    Type r = members.empty()       ? Type::never()
             : members.size() == 1 ? std::move(members[0])
                                   : unions(std::move(members), heap);
    if (r.is_union()) r.get_mut<TypeKind::Union>().display_name = std::move(display);
    n = std::move(r);
  });
}

} // namespace

TArgs TArgs::substitute_with(const Substitution &s) const {
  if (!pair_) return TArgs();
  if (s.empty()) return *this;
  TypeHeap heap;
  std::vector<Type> args;
  args.reserve(pair_->args.size());
  for (const auto &a : pair_->args) {
    Type t = s.substitute_into(a);
    resimplify_unions(t, heap);
    args.push_back(std::move(t));
  }
  return TArgs::make(pair_->tparams, std::move(args));
}

size_t TArgs::display_count() const {
  if (!pair_) return 0;
  const TParams &ps = *pair_->tparams;
  size_t n = ps.size() < pair_->args.size() ? ps.size() : pair_->args.size();
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    const Quantified &p = ps[i];
    // A default that names other parameters is always shown: left out, it would read as the
    // value it has for the shown arguments, not the one the argument has.
    if (!p.default_ty || contains_type_variable(*p.default_ty)) {
      count = i + 1;
      continue;
    }
    Type gradual = as_gradual_type_helper(p.kind, p.default_ty);
    if (!(pair_->args[i] == gradual)) count = i + 1;
  }
  return count;
}

ClassType ClassType::substitute_with(const Substitution &s) const {
  ClassType r(cls_, targs_.empty() ? TArgs() : targs_.substitute_with(s));
  if (facts_) {
    r.facts_ = facts_;
    if (!s.empty()) r.facts_mut().recurse_mut([&](Type &t) { s.substitute_into_mut(t); });
  }
  return r;
}

void TParams::strip_recursive_class_targs(Type &t) {
  transform_mut(t, [](Type &n) {
    if (!n.is(TypeKind::ClassType)) return;
    const ClassType &c = n.get<TypeKind::ClassType>();
    if (c.targs().empty()) return;
    bool restricted = false;
    for (const auto &q : *c.targs().tparams())
      restricted = restricted || q.restriction.is_restricted();
    if (restricted) n = ClassType(c.cls()).to_type();
  });
}

std::vector<Quantified> TParams::truncate_recursive_targs(std::vector<Quantified> params) {
  for (auto &q : params) {
    switch (q.restriction.kind()) {
    case Restriction::Kind::Bound:
    case Restriction::Kind::Constraints:
      for (auto &t : q.restriction.types_mut()) strip_recursive_class_targs(t);
      break;
    case Restriction::Kind::Dimkit:
    case Restriction::Kind::Unrestricted:
      break;
    }
  }
  return params;
}

namespace {

// Descends only into the parts that hold `Self`: a method's signature holds it in a parameter or
// two, and the rewriting walk copies the children of every shared payload it passes.
void subst_self_go(Type &t, const Type &replacement) {
  if (t.is(TypeKind::SelfType)) {
    t = replacement;
    return;
  }
  if (!holds_self_type(t)) return;
  auto go = [&](Type &c) { subst_self_go(c, replacement); };
  // The summary's `Self` is exact, so a node holding it changes for sure: it is rewritten in
  // place (its payload copied once when shared) instead of through copies of every child.
  // Not where `Self` may sit only in a part the rewrite does not reach or that it would copy
  // for nothing: an enum member's value type, a class type's metadata record.
  if (t.is(TypeKind::Literal) || t.is(TypeKind::ClassType)) {
    rewrite_children(t, go);
    return;
  }
  recurse_mut(t, go);
}

// `subst_self_go` and then `subst_worker` on the same part, as one walk: a method's signature
// holding `Self` and the class's parameters is rewritten once instead of twice. A part holding
// only one of them is handed to that one's walk; a node both walks would rewrite has each child
// taken through both in turn, which is the two walks' result since `receiver` holds nothing
// `f` replaces.
void subst_self_and_worker(Type &t, const Type &receiver, SubstFn f,
                           std::vector<const Quantified *> &shadow) {
  if (t.is(TypeKind::SelfType)) {
    t = receiver;
    return;
  }
  const TypeSummary sum = TypeSummary::of(t);
  if (!sum.holds_self_type()) {
    subst_worker(t, f, shadow);
    return;
  }
  if (!sum.may_substitute()) {
    subst_self_go(t, receiver);
    return;
  }
  auto go = [&](Type &c) { subst_self_and_worker(c, receiver, f, shadow); };
  switch (t.kind()) {
  case TypeKind::Forall: {
    size_t before = shadow.size();
    for (const auto &q : *t.get<TypeKind::Forall>().tparams) shadow.push_back(&q);
    recurse_mut(t, go);
    shadow.resize(before);
    return;
  }
  case TypeKind::Literal:
  case TypeKind::ClassType:
    rewrite_children(t, go);
    return;
  // Rare, and walked by each step in its own way: the two steps in turn.
  case TypeKind::Quantified:
  case TypeKind::TypeLevelDslCall:
    subst_self_go(t, receiver);
    subst_worker(t, f, shadow);
    return;
  default:
    recurse_mut(t, go);
    return;
  }
}

} // namespace

void subst_self_type_mut(Type &t, const Type &replacement) { subst_self_go(t, replacement); }

void subst_self_type_and_targs_mut(Type &t, const Type &receiver, const TArgs &targs) {
  // An alias reference takes the arguments whole (`TArgs::substitute_into_mut`).
  if (targs.empty() || t.is(TypeKind::SelfType) || t.is(TypeKind::TypeAlias) ||
      t.is(TypeKind::UntypedAlias)) {
    subst_self_go(t, receiver);
    targs.substitute_into_mut(t);
    return;
  }
  if (targs.tparams()->size() == 0 || targs.args().empty()) {
    subst_self_go(t, receiver);
    return;
  }
  std::vector<const Quantified *> shadow;
  subst_self_and_worker(
      t, receiver, [&](const Quantified &q) { return targ_of(targs, q); }, shadow);
}

void subst_self_special_form_mut(Type &t, const Type &replacement) {
  transform_mut(t, [&](Type &n) {
    if (n.is(TypeKind::SpecialForm) && n.special_form_value() == SpecialForm::SelfType) {
      n = replacement;
    }
  });
}

} // namespace torvane
