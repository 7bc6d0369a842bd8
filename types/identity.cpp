// Identity-pairing equality of types and of every record a type holds.

#include "types/identity.h"

#include "types/all.h"
#include "util/check.h"

namespace torvane {

namespace {

// Name and path must both agree, so two modules with the same name at different paths count as
// different.
bool same_module(const QName &l, const QName &r) {
  return l.module_name() == r.module_name() && l.module_path() == r.module_path();
}

// Nothing else a `QName` may carry is consulted. Two declarations of `T` in one module therefore
// pass this test, and telling them apart is left to the identity pairing.
bool same_qname_text_and_module(const QName &l, const QName &r) {
  return l.name() == r.name() && same_module(l, r);
}

// Compares the payloads of two types already known to have kind `K`; calling it with any other
// kind would read the wrong payload. The branches are chosen at compile time, so each kind
// instantiates only the comparison that fits its payload.
template <TypeKind K> bool payload_eq(const Type &l, const Type &r, TypeEqCtx &ctx) {
  using P = Type::PayloadOf<K>;
  constexpr auto storage = detail::KindTraits<K>::storage;
  if constexpr (storage == detail::Storage::EMPTY || storage == detail::Storage::INLINE) {
    // A `Var` must go through the context, because two different variables can still be paired.
    // Comparing the words directly would reject 5 against 9 at once.
    if constexpr (K == TypeKind::Var) {
      return type_eq(l.var_value(), r.var_value(), ctx);
    } else {
      // Styles and forms by value.
      return l.same_word(r);
    }
  } else if constexpr (std::is_same_v<P, Type>) {
    return type_eq(l.get<K>(), r.get<K>(), ctx);
  } else if constexpr (K == TypeKind::ClassDef) {
    // The payload is the bare `ClassDef`, so it is wrapped in temporary `Class` handles to reach
    // the class comparison, which also checks deprecation.
    return type_eq(Class(Arc<ClassDef>::share(&l.get<K>())),
                   Class(Arc<ClassDef>::share(&r.get<K>())));
  } else if constexpr (K == TypeKind::NamedInts) {
    // `NamedInts` has a comparison without a context, so it neither reads nor adds pairs.
    return type_eq(l.get<K>(), r.get<K>());
  } else if constexpr (K == TypeKind::Int) {
    return l.get<K>() == r.get<K>();
  } else {
    return type_eq(l.get<K>(), r.get<K>(), ctx);
  }
}

} // namespace

// Equality up to a consistent renaming of type variables: `ctx` remembers which right-hand
// identity each left-hand one was matched with, and later occurrences must agree. The two sides
// must not be swapped between calls on one context, because the tables are looked up by the left
// side. A false result can leave new pairs behind in `ctx`.
bool type_eq(const Type &left, const Type &right, TypeEqCtx &ctx) {
  const Type *l = &left;
  const Type *r = &right;
  // Chains of wrapping kinds are followed in a loop.
  for (;;) {
    // Checked again at each level, so wrappers of different depth fail as soon as one side runs
    // out. With `type[type[int]]` against `type[int]`, the first round matches and the second
    // finds different kinds.
    if (l->kind() != r->kind()) return false;
    // Testing the left side is enough, since the kinds were just found equal.
    if (!detail::is_type_wrapper(l->kind())) break;
    l = &l->wrapped();
    r = &r->wrapped();
  }
  // Turns the runtime kind into a compile-time constant that selects the `payload_eq` instance.
  // Both sides have this kind after the loop, so reading either payload as `K` is valid.
  return detail::dispatch_kind(l->kind(),
                               [&](auto k) { return payload_eq<decltype(k)::value>(*l, *r, ctx); });
}

// Starts with no pairs, so the answer does not depend on earlier comparisons. Variable 5 against
// variable 9 is true here, although the same question is false in a context that already pairs 5
// with 12.
bool type_eq_fresh(const Type &l, const Type &r) {
  TypeEqCtx ctx;
  return type_eq(l, r, ctx);
}

// Identities.

namespace {
// Compares the addresses of the two paired records, not their contents. An empty table gives true.
template <class Inner> bool identity_table_only_self(const TypeEqCtx::IdentityTable<Inner> &table) {
  for (const auto &e : table) {
    if (e.value.first.get() != e.value.second.get()) return false;
  }
  return true;
}
} // namespace

// Tells whether the comparison succeeded without renaming anything; a context with no pairs gives
// true. The `Var` and `Quantified` overloads below record a pair only when the two identities
// differ, so one entry from either of them is enough to make this false.
bool TypeEqCtx::pairs_only_self() const {
  for (const auto &e : uniques) {
    if (e.key != e.value) return false;
  }
  for (const auto &e : quantifieds) {
    if (!(e.key == e.value)) return false;
  }
  return identity_table_only_self(param_specs) && identity_table_only_self(type_vars) &&
         identity_table_only_self(type_var_tuples) && identity_table_only_self(sentinels);
}

bool type_eq(Var l, Var r, TypeEqCtx &ctx) {
  uint64_t a = l.id.get();
  uint64_t b = r.id.get();
  // Equal ids are accepted without being recorded, which keeps self-pairs out of `uniques`.
  if (a == b) return true;
  // A left variable keeps its first partner. After 5 has met 9, comparing 5 with 9 again is true
  // and 5 with 12 is false.
  if (const uint64_t *partner = ctx.uniques.get(a)) return *partner == b;
  // The first meeting decides the pair, so the order in which a record's fields are compared also
  // decides where a mismatch shows up.
  ctx.uniques.insert(a, b);
  return true;
}

bool type_eq(const Quantified &l, const Quantified &r, TypeEqCtx &ctx) {
  // Equal identities skip the table, but the remaining fields are still compared, so a shared
  // identity alone does not make two parameters equal.
  if (!(l.identity == r.identity)) {
    if (const QuantifiedIdentity *partner = ctx.quantifieds.get(l.identity)) {
      // The left parameter is already matched with some other right one, so no later field can
      // make the two equal.
      if (!(*partner == r.identity)) return false;
    } else {
      // Recorded before anything else is compared; it stays when a later field differs.
      ctx.quantifieds.insert(l.identity, r.identity);
    }
  }
  if (l.name.view() != r.name.view() || l.variance != r.variance) return false;
  // The default and the restriction may mention type parameters themselves, so they are compared
  // in the same context and can see the pair recorded above.
  if (!type_eq(l.default_ty, r.default_ty, ctx)) return false;
  if (!type_eq(l.restriction, r.restriction, ctx)) return false;
  if (l.needs_finalization != r.needs_finalization) return false;
  // Presence is compared before content, so the next line can read the right owner once it knows
  // the left one exists.
  if (l.owner.has_value() != r.owner.has_value()) return false;
  if (l.owner && l.owner->view() != r.owner->view()) return false;
  return l.kind == r.kind;
}

// Pairs are kept in `type_vars`, and the lambda supplies the comparison of the declarations
// themselves. It passes `ctx` on to the bound or constraints and the default, so variables met
// inside them join the same set of pairs.
bool type_eq(const TypeVarInner &l, const TypeVarInner &r, TypeEqCtx &ctx) {
  return type_eq_identity(
      l, r, ctx, ctx.type_vars, [&](const TypeVarInner &a, const TypeVarInner &b) {
        return same_qname_text_and_module(a.qname, b.qname) && a.kind == b.kind &&
               type_eq(a.restriction, b.restriction, ctx) &&
               type_eq(a.default_ty, b.default_ty, ctx) && a.variance == b.variance;
      });
}

// Has no kind or restriction to compare, unlike a `TypeVar`. Its pairs live in a table of their
// own, so they cannot mix with those of the other declaration forms.
bool type_eq(const ParamSpecInner &l, const ParamSpecInner &r, TypeEqCtx &ctx) {
  return type_eq_identity(
      l, r, ctx, ctx.param_specs, [&](const ParamSpecInner &a, const ParamSpecInner &b) {
        return same_qname_text_and_module(a.qname, b.qname) &&
               type_eq(a.default_ty, b.default_ty, ctx) && a.variance == b.variance;
      });
}

bool type_eq(const TypeVarTupleInner &l, const TypeVarTupleInner &r, TypeEqCtx &ctx) {
  return type_eq_identity(
      l, r, ctx, ctx.type_var_tuples, [&](const TypeVarTupleInner &a, const TypeVarTupleInner &b) {
        return same_qname_text_and_module(a.qname, b.qname) &&
               type_eq(a.default_ty, b.default_ty, ctx) && a.variance == b.variance;
      });
}

// A sentinel is compared by name and module alone. With no nested types to visit, the lambda needs
// no context.
bool type_eq(const SentinelInner &l, const SentinelInner &r, TypeEqCtx &ctx) {
  return type_eq_identity(l, r, ctx, ctx.sentinels,
                          [](const SentinelInner &a, const SentinelInner &b) {
                            return same_qname_text_and_module(a.qname, b.qname);
                          });
}

bool type_eq(const Restriction &l, const Restriction &r, TypeEqCtx &ctx) {
  // The accessors below depend on the kind, so both sides must agree on it before either is read.
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  case Restriction::Kind::Bound:
    return type_eq(l.bound_type(), r.bound_type(), ctx);
  case Restriction::Kind::Constraints:
    return type_eq(l.constraint_list(), r.constraint_list(), ctx);
  // Compared by value with `==`, so this case takes no part in the pairing.
  case Restriction::Kind::Dimkit:
    return l.dimkit_restriction() == r.dimkit_restriction();
  case Restriction::Kind::Unrestricted:
    return true;
  }
  // Each case above returns, so control gets here only for a kind that has no case.
  TORVANE_UNREACHABLE("bad restriction");
}

// Shared lists.

bool type_eq(const TParams &l, const TParams &r, TypeEqCtx &ctx) {
  return type_eq_shared(l, r, ctx, [&](const TParams &a, const TParams &b) {
    return type_eq(a.items(), b.items(), ctx);
  });
}

bool type_eq(const Arc<TParams> &l, const Arc<TParams> &r, TypeEqCtx &ctx) {
  // Two null handles are equal and a null never equals a list, not even an empty one. The test
  // must come before the dereference below.
  if (!l || !r) return !l && !r;
  return type_eq(*l, *r, ctx);
}

bool type_eq(const TArgs &l, const TArgs &r, TypeEqCtx &ctx) {
  // Empty arguments equal only empty arguments. Handling them here also keeps the pair lookup and
  // the `tparams` access below to non-empty values.
  if (l.empty() || r.empty()) return l.empty() && r.empty();
  // This pair was already found equal in this context, so the walk is skipped. The earlier answer
  // still holds because the overloads here insert a partner only for an identity that has none,
  // and so do not change existing pairs.
  if (ctx.shared_pair_known(l.pair_identity(), r.pair_identity())) return true;
  // The parameters come before the arguments, so identities paired while comparing the parameters
  // already bind when the arguments are compared.
  if (!type_eq(l.tparams(), r.tparams(), ctx) || !type_eq(l.args(), r.args(), ctx)) return false;
  // Reached only after both comparisons succeeded; recording earlier would let a later lookup
  // report unequal arguments as equal.
  ctx.record_shared_pair(l.pair_identity(), r.pair_identity());
  return true;
}

// Classes.

bool type_eq(const Class &l, const Class &r) {
  // Requires the same deprecation on top of `==`, so two handles that `==` accepts can still
  // differ here.
  return l == r && l.deprecation() == r.deprecation();
}

// Lets callers that hold a context compare classes like any other record; the context is not used,
// as a class adds no pairs.
bool type_eq(const Class &l, const Class &r, TypeEqCtx &) { return type_eq(l, r); }

bool type_eq(const ClassType &l, const ClassType &r, TypeEqCtx &ctx) {
  // The class is checked before the type arguments, so unrelated classes fail without walking
  // their arguments or adding pairs.
  if (!type_eq(l.cls(), r.cls())) return false;
  if (!type_eq(l.targs(), r.targs(), ctx)) return false;
  const auto &ld = l.library_facts();
  const auto &rd = r.library_facts();
  // Facts on one side only make the types unequal; with none on either side, the class and
  // arguments have already decided.
  if (!ld || !rd) return !ld && !rd;
  return type_eq(*ld, *rd, ctx);
}

bool type_eq(const ClassTypeLibraryFacts &l, const ClassTypeLibraryFacts &r, TypeEqCtx &ctx) {
  // `same_library` comes first, so `type_eq_to` is only asked to compare facts that belong to the
  // same library.
  return same_library(l, r) && l.type_eq_to(r, ctx);
}

// Signatures and functions.

bool type_eq(const Required &l, const Required &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  const DefaultValue *a = l.default_value();
  const DefaultValue *b = r.default_value();
  // The default is optional, so both pointers are tested before `ty` is read. A default on one
  // side only means unequal.
  if (!a || !b) return !a && !b;
  // The defaults' display texts are not compared.
  return type_eq(a->ty, b->ty, ctx);
}

bool type_eq(const Param &l, const Param &r, TypeEqCtx &ctx) {
  // The name is part of the comparison, so two parameters that differ only in name are unequal,
  // whatever their kind.
  return l.kind() == r.kind() && type_eq(l.name(), r.name(), ctx) && type_eq(l.ty(), r.ty(), ctx) &&
         type_eq(l.required(), r.required(), ctx);
}

bool type_eq(const PrefixParam &l, const PrefixParam &r, TypeEqCtx &ctx) {
  return l.kind() == r.kind() && type_eq(l.name(), r.name(), ctx) && type_eq(l.ty(), r.ty(), ctx) &&
         type_eq(l.required(), r.required(), ctx);
}

bool type_eq(const ParamList &l, const ParamList &r, TypeEqCtx &ctx) {
  return type_eq(l.items(), r.items(), ctx);
}

bool type_eq(const Params &l, const Params &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  // Both forms hold a parameter list and share this branch, but the kind check above already keeps
  // a `List` from equalling a `Partial` with the same parameters.
  case Params::Kind::List:
  case Params::Kind::Partial:
    return type_eq(l.param_list(), r.param_list(), ctx);
  case Params::Kind::Ellipsis:
  case Params::Kind::Materialization:
    // Nothing beyond the kind is compared for these two forms.
    return true;
  case Params::Kind::ParamSpec:
    return type_eq(l.prefix(), r.prefix(), ctx) &&
           type_eq(l.param_spec_type(), r.param_spec_type(), ctx);
  }
  TORVANE_UNREACHABLE("bad params");
}

bool type_eq(const Callable &l, const Callable &r, TypeEqCtx &ctx) {
  // Parameters go first, so they fix the pairs the return type must respect. A callable from
  // variable 5 to 5 equals one from 9 to 9; against 9 to 10, the parameters pair 5 with 9 and the
  // return type then fails.
  return type_eq(l.params, r.params, ctx) && type_eq(l.ret, r.ret, ctx);
}

bool type_eq(const FunctionKind &l, const FunctionKind &r, TypeEqCtx &ctx) {
  using K = FunctionKind::Kind;
  if (l.kind() != r.kind()) return false;
  // Only kinds whose data takes part in equality have a case. A new kind with such data needs one
  // too, because the default would call any two of its values equal.
  switch (l.kind()) {
  case K::Synthesized:
    return *l.symbol() == *r.symbol();
  case K::Def:
  case K::SqlAlchemyMappedColumn:
    return *l.def_id() == *r.def_id();
  case K::CallbackProtocol:
    return type_eq(*l.callback_class(), *r.callback_class(), ctx);
  case K::SingleDispatchRegister:
    return type_eq(*l.dispatch_type(), *r.dispatch_type(), ctx);
  // The definition and the function are compared; the closure that this kind also carries is left
  // out.
  case K::ShapeDsl:
    return *l.def_id() == *r.def_id() &&
           type_eq(*l.shape_dsl_function(), *r.shape_dsl_function(), ctx);
  case K::TypeShapeDsl:
    return *l.def_id() == *r.def_id() &&
           type_eq(*l.resolved_shape_function(), *r.resolved_shape_function(), ctx);
  // The remaining kinds are equal by kind alone. Two `Dataclass` kinds made from different
  // definitions are equal here, as the recognised definition is not consulted.
  default:
    return true;
  }
}

bool type_eq(const CalleeKind &l, const CalleeKind &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  case CalleeKind::Kind::Callable:
    // A plain callable has nothing to compare beyond its kind.
    return true;
  case CalleeKind::Kind::Function:
    return type_eq(l.function_kind(), r.function_kind(), ctx);
  case CalleeKind::Kind::Class:
    return l.class_kind() == r.class_kind();
  }
  TORVANE_UNREACHABLE("bad callee kind");
}

bool type_eq(const DataclassTransformMetadata &l, const DataclassTransformMetadata &r,
             TypeEqCtx &ctx) {
  // The flags are compared before the specifiers, so a differing flag ends the comparison before
  // any specifier is visited.
  return l.eq_default == r.eq_default && l.order_default == r.order_default &&
         l.kw_only_default == r.kw_only_default && l.frozen_default == r.frozen_default &&
         type_eq(l.field_specifiers, r.field_specifiers, ctx);
}

bool type_eq(const DescriptorSetterMetadata &l, const DescriptorSetterMetadata &r, TypeEqCtx &ctx) {
  return type_eq(l.read_type, r.read_type, ctx) && type_eq(l.override_type, r.override_type, ctx);
}

bool type_eq(const PropertyMetadata &l, const PropertyMetadata &r, TypeEqCtx &ctx) {
  return l.role == r.role && type_eq(l.getter, r.getter, ctx) && type_eq(l.setter, r.setter, ctx) &&
         l.has_deleter == r.has_deleter;
}

bool type_eq(const FuncFlags &l, const FuncFlags &r, TypeEqCtx &ctx) {
  // Fields that can hold types go through `ctx`, and the rest use `==`. The list is written out by
  // hand, so a field added to `FuncFlags` has no effect on equality until it is added here.
  return type_eq(l.descriptor_setter, r.descriptor_setter, ctx) && l.is_overload == r.is_overload &&
         l.is_staticmethod == r.is_staticmethod && l.is_classmethod == r.is_classmethod &&
         l.shape_flag_constructor_sources == r.shape_flag_constructor_sources &&
         l.deprecation == r.deprecation && type_eq(l.property_metadata, r.property_metadata, ctx) &&
         type_eq(l.wrapped, r.wrapped, ctx) && l.is_cached_property == r.is_cached_property &&
         l.has_enum_member_decoration == r.has_enum_member_decoration &&
         l.is_override == r.is_override && l.has_final_decoration == r.has_final_decoration &&
         l.is_abstract_method == r.is_abstract_method &&
         l.has_no_type_check == r.has_no_type_check && l.module_style == r.module_style &&
         l.is_async == r.is_async && l.body_kind == r.body_kind &&
         l.is_return_inferred == r.is_return_inferred &&
         l.calls_super_method == r.calls_super_method &&
         type_eq(l.dataclass_transform_metadata, r.dataclass_transform_metadata, ctx) &&
         type_eq(l.shape_transform, r.shape_transform, ctx) &&
         l.is_assert_shape == r.is_assert_shape &&
         l.is_in_protocol_class == r.is_in_protocol_class &&
         l.is_in_type_checking_block == r.is_in_type_checking_block &&
         l.has_gradual_variadic_params == r.has_gradual_variadic_params;
}

bool type_eq(const FuncMetadata &l, const FuncMetadata &r, TypeEqCtx &ctx) {
  return type_eq(l.kind, r.kind, ctx) && type_eq(l.flags, r.flags, ctx);
}

bool type_eq(const Function &l, const Function &r, TypeEqCtx &ctx) {
  return type_eq(l.signature, r.signature, ctx) && type_eq(l.metadata, r.metadata, ctx);
}

bool type_eq(const Forall<Function> &l, const Forall<Function> &r, TypeEqCtx &ctx) {
  // The type parameters are paired before the body is visited. A function generic over `T` can
  // then equal one generic over `U`, provided the two parameters agree in their own fields, name
  // included.
  return type_eq(l.tparams, r.tparams, ctx) && type_eq(l.body, r.body, ctx);
}

bool type_eq(const OverloadType &l, const OverloadType &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  // With the kinds equal, one test settles both sides: either both are plain functions or both are
  // read as `forall` below.
  if (l.kind() == OverloadType::Kind::Function) return type_eq(l.function(), r.function(), ctx);
  return type_eq(l.forall(), r.forall(), ctx);
}

bool type_eq(const Overload &l, const Overload &r, TypeEqCtx &ctx) {
  // The metadata is dereferenced without a null test, so both overloads must have it set.
  return type_eq(l.signatures, r.signatures, ctx) && type_eq(*l.metadata, *r.metadata, ctx);
}

bool type_eq(const BoundMethodType &l, const BoundMethodType &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  case BoundMethodType::Kind::Function:
    return type_eq(l.function(), r.function(), ctx);
  case BoundMethodType::Kind::Forall:
    return type_eq(l.forall(), r.forall(), ctx);
  case BoundMethodType::Kind::Overload:
    return type_eq(l.overload(), r.overload(), ctx);
  }
  TORVANE_UNREACHABLE("bad bound method");
}

bool type_eq(const BoundMethod &l, const BoundMethod &r, TypeEqCtx &ctx) {
  // The receiver is compared before the function, so pairs made in `obj` also constrain the
  // signature in `func`.
  return type_eq(l.obj, r.obj, ctx) && type_eq(l.func, r.func, ctx);
}

bool type_eq(const Forallable &l, const Forallable &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  case Forallable::Kind::TypeAlias:
    return type_eq(l.alias(), r.alias(), ctx);
  case Forallable::Kind::Function:
    return type_eq(l.function(), r.function(), ctx);
  case Forallable::Kind::Callable:
    return type_eq(l.callable(), r.callable(), ctx);
  }
  TORVANE_UNREACHABLE("bad forallable");
}

bool type_eq(const ForallType &l, const ForallType &r, TypeEqCtx &ctx) {
  // Same order as for `Forall<Function>`: parameters first, so that the body is read with them
  // already paired.
  return type_eq(l.tparams, r.tparams, ctx) && type_eq(l.body, r.body, ctx);
}

bool type_eq(const TypeMap &l, const TypeMap &r, TypeEqCtx &ctx) {
  // Equal sizes are what make it valid to advance the second iterator in step with the first.
  if (l.size() != r.size()) return false;
  auto b = r.begin();
  for (const auto &e : l) {
    const auto &f = *b;
    ++b;
    // Entries are matched by position, not looked up by key. Keys met in the order a, b against b,
    // a fail at the first entry, even with the same values.
    if (e.key.view() != f.key.view() || !type_eq(e.value, f.value, ctx)) return false;
  }
  return true;
}

bool type_eq(const KwCall &l, const KwCall &r, TypeEqCtx &ctx) {
  return type_eq(l.func_metadata, r.func_metadata, ctx) && type_eq(l.keywords, r.keywords, ctx) &&
         type_eq(l.return_ty, r.return_ty, ctx);
}

// Other records.

bool type_eq(const Lit &l, const Lit &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  // Literals other than enum members hold no types that need pairing, so their own `==` suffices.
  // An enum member carries a class and a type, so it is compared field by field with the context.
  if (!l.is_enum()) return l == r;
  const LitEnum &a = l.as_enum();
  const LitEnum &b = r.as_enum();
  return type_eq(a.cls, b.cls, ctx) && a.member.view() == b.member.view() &&
         type_eq(a.ty, b.ty, ctx);
}

bool type_eq(const Literal &l, const Literal &r, TypeEqCtx &ctx) {
  // The style counts, so the same value written in two styles gives unequal literals.
  return type_eq(l.value, r.value, ctx) && l.style == r.style;
}

bool type_eq(const Union &l, const Union &r, TypeEqCtx &ctx) {
  // The display name is not compared.
  return type_eq(l.members, r.members, ctx);
}

bool type_eq(const Intersect &l, const Intersect &r, TypeEqCtx &ctx) {
  // Uses the overload that takes a list and one further type, which compares the members first and
  // the fallback last.
  return type_eq(l.members, l.fallback, r.members, r.fallback, ctx);
}

bool type_eq(const Annotated &l, const Annotated &r, TypeEqCtx &ctx) {
  // The metadata is part of equality, so one underlying type with different annotations is
  // unequal.
  return type_eq(l.ty, r.ty, ctx) && type_eq(l.metadata, r.metadata, ctx);
}

bool type_eq(const Concatenate &l, const Concatenate &r, TypeEqCtx &ctx) {
  return type_eq(l.prefix, r.prefix, ctx) && type_eq(l.param_spec, r.param_spec, ctx);
}

bool type_eq(const SuperObj &l, const SuperObj &r, TypeEqCtx &ctx) {
  return l.kind() == r.kind() && type_eq(l.cls(), r.cls(), ctx);
}

bool type_eq(const SuperInstance &l, const SuperInstance &r, TypeEqCtx &ctx) {
  return type_eq(l.cls, r.cls, ctx) && type_eq(l.obj, r.obj, ctx);
}

bool type_eq(const SmallMap<Name, Type> &l, const SmallMap<Name, Type> &r, TypeEqCtx &ctx) {
  if (l.size() != r.size()) return false;
  for (size_t i = 0; i < l.size(); ++i) {
    // Keys are compared at the same index, so two maps with the same entries in a different order
    // are unequal. The size check above keeps index `i` in range on both sides.
    if (l.key_at(i).view() != r.key_at(i).view()) return false;
    if (!type_eq(l.value_at_index(i), r.value_at_index(i), ctx)) return false;
  }
  return true;
}

bool type_eq(const SmallSet<Name> &l, const SmallSet<Name> &r, TypeEqCtx &) {
  if (l.size() != r.size()) return false;
  auto b = r.begin();
  for (const auto &n : l) {
    // Position matters here as well: the sets must yield the same names in the same order.
    if (n.view() != (*b).view()) return false;
    ++b;
  }
  return true;
}

bool type_eq(const NNModuleType &l, const NNModuleType &r, TypeEqCtx &ctx) {
  return type_eq(l.cls, r.cls, ctx) && type_eq(l.fields, r.fields, ctx);
}

bool type_eq(const TypedDict &l, const TypedDict &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  if (l.kind() == TypedDict::Kind::TypedDict) {
    // A declared typed dictionary is settled by its class and arguments, so its fields are not
    // walked.
    return type_eq(l.cls(), r.cls()) && type_eq(l.args(), r.args(), ctx);
  }
  const auto &a = l.anonymous().fields;
  const auto &b = r.anonymous().fields;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].first.view() != b[i].first.view()) return false;
    // Fields are matched by position and name. The type is compared before the required and
    // read-only facts, so pairs found in it can remain even when one of those facts then differs.
    if (!type_eq(a[i].second.ty, b[i].second.ty, ctx)) return false;
    if (a[i].second.required != b[i].second.required ||
        !(a[i].second.read_only_reason == b[i].second.read_only_reason)) {
      return false;
    }
  }
  return true;
}

bool type_eq(const Tuple &l, const Tuple &r, TypeEqCtx &ctx) {
  // The forms are not reconciled with each other: `tuple[int, ...]` never equals `tuple[int]`,
  // since one is unbounded and the other concrete.
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  case Tuple::Kind::Concrete:
    return type_eq(l.elements(), r.elements(), ctx);
  case Tuple::Kind::Unbounded:
    return type_eq(l.element(), r.element(), ctx);
  case Tuple::Kind::Unpacked:
    // Compared from left to right, so a variable first met in the prefix already has its partner
    // when the middle and suffix are reached.
    return type_eq(l.prefix(), r.prefix(), ctx) && type_eq(l.middle(), r.middle(), ctx) &&
           type_eq(l.suffix(), r.suffix(), ctx);
  }
  TORVANE_UNREACHABLE("bad tuple");
}

bool type_eq(const ModuleType &l, const ModuleType &r, TypeEqCtx &ctx) {
  if (!type_eq(l.parts(), r.parts(), ctx)) return false;
  // Both module sets are dereferenced without a null test, so a module type must have one. The
  // sets hold names, so `==` on them is enough and the lambda ignores the context.
  return type_eq_shared(*l.module_set(), *r.module_set(), ctx,
                        [](const ModuleSet &a, const ModuleSet &b) { return a.names == b.names; });
}

bool type_eq(const TypeAliasData &l, const TypeAliasData &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  // An alias held by value never equals a reference, even one naming the same alias, because the
  // kinds already differ above.
  if (l.kind() == TypeAliasData::Kind::Value) {
    const TypeAlias &a = l.value();
    const TypeAlias &b = r.value();
    return a.name.view() == b.name.view() && type_eq(a.ty, b.ty, ctx) && a.style == b.style;
  }
  const TypeAliasRef &a = l.ref();
  const TypeAliasRef &b = r.ref();
  // A reference is compared by where it points and by its arguments; the alias it names is not
  // looked up.
  return a.name.view() == b.name.view() && type_eq(a.args, b.args, ctx) &&
         a.module_name == b.module_name && a.module_path == b.module_path && a.index == b.index;
}

bool type_eq(const Annotation &l, const Annotation &r, TypeEqCtx &ctx) {
  // Qualifiers are compared first, so annotations that differ in them fail without visiting the
  // type.
  return l.qualifiers == r.qualifiers && type_eq(l.ty, r.ty, ctx);
}

bool type_eq(std::span<const Type> l, const Type &l_last, std::span<const Type> r,
             const Type &r_last, TypeEqCtx &ctx) {
  return type_eq(l, r, ctx) && type_eq(l_last, r_last, ctx);
}

// Tensor shapes, data frames and the shape language.

bool type_eq(const NamedInts &l, const NamedInts &r) {
  const auto &a = l.entries();
  const auto &b = r.entries();
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Entries must agree by position in name, value and required flag, so the same entries in
    // another order are unequal.
    if (a[i].name.view() != b[i].name.view() || !(a[i].value == b[i].value) ||
        a[i].required != b[i].required) {
      return false;
    }
  }
  // Openness is checked last: the same entries in an open and a closed record are unequal.
  return l.open() == r.open();
}

bool type_eq(const IntTuple &l, const IntTuple &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  case IntTuple::Kind::Concrete:
    // Dimensions are compared with `==` and do not take part in the pairing; in the unpacked form
    // below, only the middle does.
    return l.dims() == r.dims();
  case IntTuple::Kind::Gradual:
    return true;
  case IntTuple::Kind::Unpacked:
    return l.prefix() == r.prefix() && type_eq(l.middle(), r.middle(), ctx) &&
           l.suffix() == r.suffix();
  }
  TORVANE_UNREACHABLE("bad shape");
}

bool type_eq(const ShapedArrayType &l, const ShapedArrayType &r, TypeEqCtx &ctx) {
  if (!type_eq(l.base_class(), r.base_class(), ctx)) return false;
  const auto &a = l.storage();
  const auto &b = r.storage();
  if (a.kind != b.kind) return false;
  // This form is identified by its index alone. Returning here also keeps the shape pointers below
  // from being read for it.
  if (a.kind == ShapedArrayType::Storage::Kind::TupleCarrier) return a.index == b.index;
  return type_eq(*a.shape, *b.shape, ctx);
}

bool type_eq(const DataFrameSchema &l, const DataFrameSchema &r, TypeEqCtx &ctx) {
  if (!type_eq(l.underlying, r.underlying, ctx)) return false;
  if (l.columns.size() != r.columns.size()) return false;
  for (size_t i = 0; i < l.columns.size(); ++i) {
    // Columns are compared in order, each by its first and second part. The columns a, b therefore
    // differ from b, a.
    if (l.columns[i].first != r.columns[i].first || !(l.columns[i].second == r.columns[i].second)) {
      return false;
    }
  }
  return l.completeness == r.completeness && l.kind == r.kind && l.role == r.role;
}

bool type_eq(const SeriesSchema &l, const SeriesSchema &r, TypeEqCtx &ctx) {
  // The data type is tested first, so a mismatch there ends the comparison before the underlying
  // type can add pairs.
  return l.dtype == r.dtype && type_eq(l.underlying, r.underlying, ctx);
}

bool type_eq(const MapIntTuples &l, const MapIntTuples &r, TypeEqCtx &ctx) {
  // The lambdas by their parameter's kind and restriction and their normalized bodies.
  if (l.mapper.parameter.kind != r.mapper.parameter.kind) return false;
  if (!type_eq(l.mapper.parameter.restriction, r.mapper.parameter.restriction, ctx)) return false;
  // Follows the parameter's restriction, so the body is read with the pairs found there in force.
  if (!type_eq(l.mapper.normalized_body, r.mapper.normalized_body, ctx)) return false;
  if (!type_eq(l.source, r.source, ctx) || l.interpretation != r.interpretation) return false;
  // `mapped_member` counts only under `ParameterPattern`; for another interpretation a difference
  // in it is ignored. Testing the left side is enough, as the two interpretations were just found
  // equal.
  return l.interpretation != MapIntTuples::Interpretation::ParameterPattern ||
         type_eq(l.mapped_member, r.mapped_member, ctx);
}

bool type_eq(const TypeLevelDslFunction &l, const TypeLevelDslFunction &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  case TypeLevelDslFunction::Kind::IndexShape:
    // `IndexShape` has no data that is compared, so equal kinds decide it.
    return true;
  case TypeLevelDslFunction::Kind::UserDefined:
    return type_eq(l.resolved(), r.resolved(), ctx);
  case TypeLevelDslFunction::Kind::MapIntTuples:
    return type_eq(l.map(), r.map(), ctx);
  }
  TORVANE_UNREACHABLE("bad type-level function");
}

bool type_eq(const TypeLevelDslCall &l, const TypeLevelDslCall &r, TypeEqCtx &ctx) {
  // The function comes first, so calls to different functions fail before their arguments are
  // walked.
  return type_eq(l.function, r.function, ctx) && type_eq(l.args, r.args, ctx);
}

bool type_eq(const ResolvedTypeShapeDslNode &l, const ResolvedTypeShapeDslNode &r, TypeEqCtx &ctx) {
  bool ids = type_eq_shared(*l.id, *r.id, ctx,
                            [](const FuncDefId &a, const FuncDefId &b) { return a == b; });
  // Nodes with different definition ids are rejected before their definitions are compared.
  if (!ids) return false;
  bool defs = type_eq_shared(
      *l.definition, *r.definition, ctx,
      [](const StructurallyValidatedTypeShapeDslFunction &a,
         const StructurallyValidatedTypeShapeDslFunction &b) { return validated_equal(a, b); });
  // Domains and helper targets are compared by value, with no pairing of type variables.
  return defs && l.parameter_domains == r.parameter_domains && l.result_domain == r.result_domain &&
         l.helper_targets == r.helper_targets;
}

bool type_eq(const ResolvedTypeShapeDslProgram &l, const ResolvedTypeShapeDslProgram &r,
             TypeEqCtx &ctx) {
  return type_eq_shared(
      l, r, ctx, [&](const ResolvedTypeShapeDslProgram &a, const ResolvedTypeShapeDslProgram &b) {
        // The edge count and maximum depth are compared in addition to the nodes, so all three
        // must agree.
        return type_eq(a.nodes, b.nodes, ctx) && a.edge_count == b.edge_count &&
               a.max_depth == b.max_depth;
      });
}

bool type_eq(const Arc<ResolvedTypeShapeDslFunction> &l, const Arc<ResolvedTypeShapeDslFunction> &r,
             TypeEqCtx &ctx) {
  if (!l || !r) return !l && !r;
  return type_eq_shared(
      *l, *r, ctx,
      [&](const ResolvedTypeShapeDslFunction &a, const ResolvedTypeShapeDslFunction &b) {
        // Only the program is compared; any difference outside it does not affect the result.
        return type_eq(*a.program, *b.program, ctx);
      });
}

bool type_eq(const Arc<ShapeDslFunction> &l, const Arc<ShapeDslFunction> &r, TypeEqCtx &) {
  // Leaves the whole decision to the shared helper, null handles included; the context is accepted
  // only so that this fits the other overloads.
  return shape_dsl_function_equal(l, r);
}

bool type_eq(const Arc<ShapeTransform> &l, const Arc<ShapeTransform> &r, TypeEqCtx &ctx) {
  if (!l || !r) return !l && !r;
  return type_eq_shared(*l, *r, ctx, [](const ShapeTransform &a, const ShapeTransform &b) {
    // The closure is not compared.
    return shape_dsl_function_equal(a.dsl_fn, b.dsl_fn);
  });
}

bool type_eq(const std::shared_ptr<const ParsedTypeShapeDslFunction> &l,
             const std::shared_ptr<const ParsedTypeShapeDslFunction> &r, TypeEqCtx &) {
  if (!l || !r) return !l && !r;
  // Equality is by identity of the definition and not by its contents. Two handles that share one
  // definition are equal, while two separate definitions with the same contents are not.
  return l->definition.get() == r->definition.get();
}

// Narrowed facets.

bool type_eq(const FacetKind &l, const FacetKind &r, TypeEqCtx &) { return l == r; }

bool type_eq(const NarrowedFacets &l, const NarrowedFacets &r, TypeEqCtx &ctx) {
  if (l.size() != r.size()) return false;
  auto b = r.begin();
  for (const auto &e : l) {
    const auto &f = *b;
    ++b;
    // Facets are matched by position, key first, then the nested facet. The size check above keeps
    // the second iterator within its range.
    if (!(e.key == f.key) || !type_eq(e.value, f.value, ctx)) return false;
  }
  return true;
}

bool type_eq(const NarrowedFacet &l, const NarrowedFacet &r, TypeEqCtx &ctx) {
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  case NarrowedFacet::Kind::Leaf:
    return type_eq(l.ty(), r.ty(), ctx);
  case NarrowedFacet::Kind::WithRoot:
    return type_eq(l.ty(), r.ty(), ctx) && type_eq(l.facets(), r.facets(), ctx);
  case NarrowedFacet::Kind::WithoutRoot:
    // Without a root there is no `ty()` to compare, so the completion type stands in its place.
    // `present()` is compared last, after the nested facets.
    return type_eq(l.completion_ty(), r.completion_ty(), ctx) &&
           type_eq(l.facets(), r.facets(), ctx) && l.present() == r.present();
  }
  TORVANE_UNREACHABLE("bad facet node");
}

bool type_eq(const TypeInfo &l, const TypeInfo &r, TypeEqCtx &ctx) {
  // The type is visited before its facets, so variables paired in it must keep the same partners
  // inside the facets.
  return type_eq(l.ty, r.ty, ctx) && type_eq(l.facets, r.facets, ctx);
}

} // namespace torvane
