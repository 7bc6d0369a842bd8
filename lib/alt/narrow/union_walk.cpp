// The member-by-member walk over a type that narrowing and many inference steps share. Plain
// types reach the per-member operation without being copied or hashed; only inside a union are
// members remembered, so a member that a solved variable repeats is visited once.

#include "lib/alt/narrow/narrowing.h"
#include "lib/solver/subset.h"
#include "ordered_containers/small_set.h"
#include "types/type_ops.h"

#include <algorithm>

namespace torvane::narrow {

namespace {

class UnionWalk {
public:
  UnionWalk(Narrowing &n, MemberVisit f) : n_(n), f_(f) {}

  void go(const Type &ty, bool in_type) {
    if (ty.is_union()) {
      in_union_ = true;
      for (const Type &m : ty.get<TypeKind::Union>().members) go(m, in_type);
      return;
    }
    if (ty.is(TypeKind::Var)) {
      Solver &solver = n_.context().solver();
      if (auto guard = solver.recurse(ty.var_value(), n_.context().recurser())) {
        Type forced = solver.force_var(ty.var_value());
        go(forced, in_type);
        return; // the guard is released here, before the next member
      }
      member(ty, in_type);
      return;
    }
    if (!in_type && ty.is(TypeKind::Type) && ty.wrapped().is_union()) {
      for (const Type &m : ty.wrapped().get<TypeKind::Union>().members) go(m, true);
      return;
    }
    if (!in_type && ty.is_never()) return;
    member(ty, in_type);
  }

private:
  void member(const Type &ty, bool in_type) {
    if (in_type) {
      f_(type_of(ty));
      return;
    }
    if (in_union_) {
      if (seen_.insert(ty)) return;
    }
    f_(ty);
  }

  Narrowing &n_;
  MemberVisit f_;
  SmallSet<Type> seen_;
  bool in_union_ = false;
};

} // namespace

void Narrowing::map_over_union(const Type &ty, MemberVisit f) {
  UnionWalk walk(*this, f);
  walk.go(ty, false);
}

Type Narrowing::distribute_over_union(const Type &ty, MemberMap f) {
  // A type the walk would hand over whole as its only member (the usual case) is mapped at
  // once: the join of one result is that result, so no list is built.
  if (!ty.is_union() && !ty.is(TypeKind::Var) && !ty.is_never() &&
      !(ty.is(TypeKind::Type) && ty.wrapped().is_union())) {
    return f(ty);
  }
  std::vector<Type> results;
  map_over_union(ty, [&](const Type &m) { results.push_back(f(m)); });
  return unions(std::move(results));
}

std::optional<Type> Narrowing::with_union_aliases_expanded(const Type &ty) {
  auto is_alias = [](const Type &t) { return t.is(TypeKind::UntypedAlias); };
  bool has_alias = is_alias(ty);
  if (ty.is_union()) {
    const auto &ms = ty.get<TypeKind::Union>().members;
    has_alias = std::any_of(ms.begin(), ms.end(), is_alias);
  }
  if (!has_alias) return std::nullopt;
  // The aliases being expanded: an alias that is one of its own members stays as it is.
  SmallSet<Type> expanding;
  bool changed = false;
  std::vector<Type> members;
  auto go = [&](auto &self, const Type &t) -> void {
    if (t.is_union()) {
      for (const Type &m : t.get<TypeKind::Union>().members) self(self, m);
      return;
    }
    if (is_alias(t) && !expanding.insert(t)) {
      Type value = cx_->answers().untype_alias(t);
      if (value.is_union()) {
        changed = true;
        self(self, value);
      } else {
        members.push_back(t);
      }
      expanding.shift_remove(t);
      return;
    }
    members.push_back(t);
  };
  go(go, ty);
  if (!changed) return std::nullopt;
  return unions(std::move(members));
}

Type Narrowing::union_(Type a, Type b) {
  std::vector<Type> ts;
  ts.reserve(2);
  ts.push_back(std::move(a));
  ts.push_back(std::move(b));
  return unions(std::move(ts));
}

Type Narrowing::unions(std::vector<Type> ts) {
  if (ts.empty()) return Type::never();
  if (ts.size() == 1) return std::move(ts[0]);
  return cx_->solver().unions(std::move(ts), &cx_->answers());
}

error::ErrorCollector Narrowing::discard_collector() {
  return error::ErrorCollector(cx_->module(), error::ErrorStyle::Never);
}

bool Narrowing::is_subset_eq(const Type &got, const Type &want) {
  Subset s(cx_->solver(), TypeOrder(cx_->answers()));
  return s.is_subset_eq(got, want).is_ok();
}

} // namespace torvane::narrow
