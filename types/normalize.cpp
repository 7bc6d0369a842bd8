// Whole-type rewrites and tests: materialization, literal promotion, class-nesting truncation
// and the small normalizations used before types are shown or compared.

#include "types/normalize.h"

#include "types/all.h"
#include "types/boundary.h"
#include "types/stdlib.h"
#include "types/summary.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane {

void materialize_mut(Type &t) {
  if (t.is_any()) {
    t = Type::materialization();
    return;
  }
  if (t.is(TypeKind::ClassType)) {
    ClassType &c = t.get_mut<TypeKind::ClassType>();
    if (!c.targs().empty()) {
      auto [ps, as] = c.targs_mut().split_mut();
      size_t n = std::min(ps.size(), as.size());
      for (size_t i = 0; i < n; ++i) {
        const Restriction &r = ps[i].restriction;
        if (r.kind() != Restriction::Kind::Bound) {
          materialize_mut(as[i]);
          continue;
        }
        Type original = as[i];
        materialize_mut(as[i]);
        if (as[i] == original) continue;
        const Type &b = r.bound_type();
        if (b.is(TypeKind::IntTuple) && b.get<TypeKind::IntTuple>().is_shapeless()) continue;
        Type m = as[i];
        as[i] = Type::make<TypeKind::Intersect>(Intersect{{m, b}, m});
      }
    }
  } else {
    recurse_type_variable_positions_mut(t, [](Type &c) { materialize_mut(c); });
  }
  switch (t.kind()) {
  case TypeKind::ShapedArray:
    if (t.get<TypeKind::ShapedArray>().inline_shape()) {
      t.get_mut<TypeKind::ShapedArray>().storage_mut().shape->materialize();
    }
    break;
  case TypeKind::IntTuple:
    t.get_mut<TypeKind::IntTuple>().materialize();
    break;
  case TypeKind::Int:
    if (t.get<TypeKind::Int>().is_gradual_leaf()) {
      t = Int::symbolic(Type::materialization()).to_type();
    }
    break;
  default:
    break;
  }
  if (is_toplevel_callable(t)) {
    transform_toplevel_callable_signatures(t, [](Callable &c, Arc<TParams> &) {
      if (c.params.kind() == Params::Kind::Ellipsis) c.params = Params::materialization();
    });
  }
}

Type materialize(const Type &t) {
  Type copy = t;
  materialize_mut(copy);
  return copy;
}

namespace {

bool big_union(const Type &t, size_t u) {
  return t.is_union() && t.get<TypeKind::Union>().members.size() > u;
}

Type truncate(const Type &x, size_t d, size_t u, const Type &r) {
  auto child = [&](Type &c, size_t depth) { c = big_union(c, u) ? r : truncate(c, depth, u, r); };
  if (x.is(TypeKind::ClassType)) {
    if (d == 0) return r;
    Type out = x;
    if (!x.get<TypeKind::ClassType>().targs().empty()) {
      for (auto &a : out.get_mut<TypeKind::ClassType>().targs_mut().split_mut().second) {
        child(a, d - 1);
      }
    }
    return out;
  }
  if (x.is(TypeKind::Tuple)) {
    if (d == 0) return r;
    Type out = x;
    for (auto &e : out.get_mut<TypeKind::Tuple>().all_mut()) child(e, d - 1);
    return out;
  }
  Type out = x;
  recurse_mut(out, [&](Type &c) { child(c, d); });
  return out;
}

} // namespace

Type truncate_class_nesting(const Type &t, size_t depth, size_t union_size,
                            const Type &replacement) {
  if (big_union(t, union_size)) return replacement;
  return truncate(t, depth, union_size, replacement);
}

Type deterministic_printing(Type t) {
  // Most types hold no variable: the read-only search spares them the rewriting walk.
  if (!holds_var(t)) return t;
  transform_mut(t, [](Type &n) {
    if (n.is(TypeKind::Var)) n = Type::var(Var{Unique(0)});
  });
  return t;
}

Type without_truthiness_markers(const Type &t) {
  return transform(t, [](Type &n) {
    if (!n.is(TypeKind::Intersect)) return;
    const Intersect &i = n.get<TypeKind::Intersect>();
    bool has_marker = false;
    for (const auto &m : i.members) {
      has_marker = has_marker || m.is(TypeKind::Truthy) || m.is(TypeKind::Falsy);
    }
    if (!has_marker) return;
    std::vector<Type> rest;
    for (const auto &m : i.members) {
      if (!m.is(TypeKind::Truthy) && !m.is(TypeKind::Falsy)) rest.push_back(m);
    }
    if (rest.size() == 1) {
      n = std::move(rest[0]);
    } else {
      Type fallback = i.fallback;
      n = Type::make<TypeKind::Intersect>(Intersect{std::move(rest), std::move(fallback)});
    }
  });
}

namespace {

// The class a literal's value belongs to, as a type. The standard classes come from the table,
// whose kept type is shared without a new payload or any count traffic.
Type general_type(const Lit &v, const Stdlib &stdlib) {
  switch (v.kind()) {
  case Lit::Kind::Str:
    return stdlib.plain_type(Stdlib::Row::str);
  case Lit::Kind::Int:
    return stdlib.plain_type(Stdlib::Row::int_);
  case Lit::Kind::Bool:
    return stdlib.plain_type(Stdlib::Row::bool_);
  case Lit::Kind::Bytes:
    return stdlib.plain_type(Stdlib::Row::bytes);
  case Lit::Kind::Enum:
    break;
  }
  return v.general_class(stdlib).to_type();
}

} // namespace

void promote_one_implicit_literal(Type &t, const Stdlib &stdlib) {
  switch (t.kind()) {
  case TypeKind::Literal: {
    const Literal &l = t.get<TypeKind::Literal>();
    if (l.style == LitStyle::Implicit) t = general_type(l.value, stdlib);
    return;
  }
  case TypeKind::LiteralString:
    if (t.literal_string_style() == LitStyle::Implicit) {
      t = stdlib.plain_type(Stdlib::Row::str);
    }
    return;
  case TypeKind::Intersect: {
    for (const auto &m : t.get<TypeKind::Intersect>().members) {
      if (m.is(TypeKind::Truthy) || m.is(TypeKind::Falsy)) {
        t = without_truthiness_markers(t);
        return;
      }
    }
    return;
  }
  default:
    return;
  }
}

Type promote_implicit_literals(Type t, const Stdlib &stdlib) {
  // Only these kinds change; a type without any is left as it is without the rewriting walk.
  auto may_promote = [](const Type &n) {
    return n.is(TypeKind::Literal) || n.is(TypeKind::LiteralString) || n.is(TypeKind::Intersect);
  };
  if (!any(t, may_promote)) return t;
  transform_mut(t, [&](Type &n) { promote_one_implicit_literal(n, stdlib); });
  return t;
}

namespace {

// Whether `t`, its union members or its tuple elements (at any depth of those two) hold a
// `LiteralString`: the parts `widen_literal_strings` rewrites.
bool holds_widenable_literal_string(const Type &t) {
  switch (t.kind()) {
  case TypeKind::LiteralString:
    return true;
  case TypeKind::Union:
    for (const Type &m : t.get<TypeKind::Union>().members) {
      if (holds_widenable_literal_string(m)) return true;
    }
    return false;
  case TypeKind::Tuple:
    for (const Type &e : t.get<TypeKind::Tuple>().all()) {
      if (holds_widenable_literal_string(e)) return true;
    }
    return false;
  default:
    return false;
  }
}

void widen_literal_strings_mut(Type &t, const Stdlib &stdlib) {
  switch (t.kind()) {
  case TypeKind::LiteralString:
    t = stdlib.plain_type(Stdlib::Row::str);
    return;
  case TypeKind::Union:
    for (Type &m : t.get_mut<TypeKind::Union>().members) widen_literal_strings_mut(m, stdlib);
    return;
  case TypeKind::Tuple:
    for (Type &e : t.get_mut<TypeKind::Tuple>().all_mut()) widen_literal_strings_mut(e, stdlib);
    return;
  default:
    return;
  }
}

} // namespace

Type widen_literal_strings(Type t, const Stdlib &stdlib) {
  if (!holds_widenable_literal_string(t)) return t;
  widen_literal_strings_mut(t, stdlib);
  return t;
}

bool has_top_level_implicit_any(const Type &t) {
  if (t.is_any()) return t.any_style() == AnyStyle::Implicit;
  if (t.is_union()) {
    for (const auto &m : t.get<TypeKind::Union>().members) {
      if (m.is_any() && m.any_style() == AnyStyle::Implicit) return true;
    }
  }
  return false;
}

Type without_property_metadata(const Type &t) {
  Type copy = t;
  const FuncMetadata *m = toplevel_func_metadata(copy);
  if (m && m->flags.property_metadata)
    toplevel_func_metadata_mut(copy)->flags.property_metadata.reset();
  return copy;
}

Type explicit_any(const Type &t) {
  return transform(t, [](Type &n) {
    if (n.is_any()) n = Type::any_explicit();
  });
}

Type clean_var(const Type &t) {
  return transform(t, [](Type &n) {
    if (n.is(TypeKind::Var)) n = Type::any_implicit();
  });
}

Type strip_library_schemas(const Type &t) {
  return transform(t, [](Type &n) {
    if (n.is(TypeKind::DataFrame)) {
      n = n.get<TypeKind::DataFrame>().underlying_type();
    } else if (n.is(TypeKind::Series)) {
      n = n.get<TypeKind::Series>().underlying_type();
    }
  });
}

Type with_literal_style(const Type &t, LitStyle style) {
  return transform(t, [&](Type &n) {
    if (n.is(TypeKind::Literal) && n.get<TypeKind::Literal>().style != style) {
      n.get_mut<TypeKind::Literal>().style = style;
    } else if (n.is(TypeKind::LiteralString)) {
      n = Type::literal_string(style);
    }
  });
}

bool is_spellable(const Type &t) {
  return !any(t, [](const Type &n) {
    switch (n.kind()) {
    case TypeKind::Overloaded:
    case TypeKind::Intersect:
    case TypeKind::Module:
    case TypeKind::SpecialForm:
    case TypeKind::TypeAlias:
    case TypeKind::SuperInstance:
      return true;
    default:
      return false;
    }
  });
}

bool contains_type_variable(const Type &t) {
  bool found = false;
  visit_type_variables(t, [&](const TypeVariable &v) {
    if (v.kind != TypeVariable::Kind::Var) found = true;
  });
  return found;
}

namespace {

// Whether the part holds no solver variable by what is known without walking it: a leaf, an
// identity record, or a record whose kept summary says so. A record not summarized yet is
// walked, not summarized: most types asked are fresh and nothing else summarizes them.
bool known_free_of_vars(const Type &n) {
  const void *addr = n.payload_address();
  if (addr == nullptr) return !n.is(TypeKind::Var);
  if (detail::kind_storage(n.kind()) != detail::Storage::BOX) return true;
  if (static_cast<const RefCounted *>(addr)->cached_summary() == 0) return false;
  return !holds_var(n);
}

// The solver variables `visit_type_variables` reaches, in its order, until `f` returns true;
// returns whether it did. A part whose known summary holds no solver variable is passed by:
// the summary covers every part the full walk reaches, and this walk reaches fewer. Class
// arguments and union members, the usual containers, are read in place.
bool visit_vars(const Type &n, FunctionRef<bool(Var)> f) {
  if (n.is(TypeKind::Var)) return f(n.var_value());
  if (known_free_of_vars(n)) return false;
  auto each = [&](std::span<const Type> ts) {
    for (const Type &t : ts) {
      if (visit_vars(t, f)) return true;
    }
    return false;
  };
  switch (n.kind()) {
  case TypeKind::Quantified:
  case TypeKind::TypeVar:
  case TypeKind::ParamSpec:
  case TypeKind::TypeVarTuple:
  case TypeKind::Literal:
  case TypeKind::SelfType:
    return false;
  case TypeKind::ClassType:
    return each(n.get<TypeKind::ClassType>().targs().args());
  case TypeKind::Union:
    return each(n.get<TypeKind::Union>().members);
  case TypeKind::TypedDict: {
    const TypedDict &td = n.get<TypeKind::TypedDict>();
    if (!td.is_anonymous()) return each(td.args().args());
    break;
  }
  default:
    break;
  }
  bool stopped = false;
  recurse(n, [&](const Type &c) {
    if (!stopped) stopped = visit_vars(c, f);
  });
  return stopped;
}

} // namespace

bool may_contain_placeholder_var(const Type &t) {
  return visit_vars(t, [](Var) { return true; });
}

std::vector<Var> collect_maybe_placeholder_vars(const Type &t) {
  std::vector<Var> out;
  visit_vars(t, [&](Var v) {
    out.push_back(v);
    return false;
  });
  return out;
}

void universe(const Type &t, FunctionRef<void(const Type &)> f) {
  auto go = [&](auto &self, const Type &n) -> void {
    recurse(n, [&](const Type &c) { self(self, c); });
    f(n);
  };
  go(go, t);
}

} // namespace torvane
