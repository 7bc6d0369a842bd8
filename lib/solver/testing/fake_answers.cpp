/*
 * Answers the class questions of the assignability rules from tables that a test fills by hand.
 * The define and set methods write facts under a class's key, and the queries read them back,
 * falling back to defaults for a class without an entry. Questions about inheritance go through
 * mro, which walks the recorded bases, so these must be set before a check that depends on them.
 * Member access and protocol checks rest on lookup, which takes the first match in that order and
 * fills in the type arguments.
 */
#include "lib/solver/testing/fake_answers.h"

#include "types/quantified_ops.h"
#include "types/simplify.h"
#include "types/stdlib.h"

namespace torvane::testing {

std::optional<std::string> FakeAttrError::to_error_msg(std::string_view got, const Name &protocol,
                                                       const Name &attribute) const {
  return fmt::format("`{}` is not assignable to protocol `{}`: attribute `{}` is incompatible", got,
                     protocol.view(), attribute.view());
}

FakeAnswers::FakeAnswers(World &world) : world_(&world) {
  // The few standard relations the rules lean on.
  const Stdlib &s = world.stdlib();
  set_bases(s.bool_().cls(), {s.int_().to_type()});
  const Class &seq = s.generic_class(Stdlib::Row::sequence);
  const Class &list = s.generic_class(Stdlib::Row::list);
  const Class &tuple = s.generic_class(Stdlib::Row::tuple);
  const Class &dict = s.generic_class(Stdlib::Row::dict);
  const Class &mapping = s.generic_class(Stdlib::Row::mapping);
  const Class &iterable = s.generic_class(Stdlib::Row::iterable);
  // Gives a class's own type parameters as arguments, so that a base can be written in terms of
  // its child: list over T0 gets Sequence over list's T0, which later substitution turns into
  // Sequence[int] for list[int]. The class must carry type parameters, since the pointer is
  // dereferenced unchecked.
  auto own = [](const Class &c) {
    const TParams &ps = *c.tparams_source().tparams;
    std::vector<Type> args;
    for (const auto &p : ps) args.push_back(p.to_type());
    return args;
  };
  auto inst = [&](const Class &c, std::vector<Type> args) {
    return world.instance(c, std::move(args));
  };
  set_bases(seq, {inst(iterable, own(seq))});
  set_bases(list, {inst(seq, own(list))});
  set_bases(tuple, {inst(seq, own(tuple))});
  set_bases(dict, {inst(mapping, own(dict))});
  // Variance is stored by parameter name, so the spelling must match the class's own parameter.
  // Whatever is not set here, such as list's T0 or the key parameter T0 of mapping, is answered as
  // invariant.
  set_variance(seq, "T0", Variance::Covariant);
  set_variance(iterable, "T0", Variance::Covariant);
  set_variance(tuple, "T0", Variance::Covariant);
  set_variance(mapping, "T1", Variance::Covariant);
}

Class FakeAnswers::define(std::string_view name, std::vector<Quantified> tparams,
                          std::vector<Type> bases, bool is_protocol, std::string_view module) {
  // The index serves as definition index and as the position of the name, so two classes defined
  // under one name in one module still differ.
  uint32_t index = next_index_++;
  Arc<TParams> ps = tparams.empty() ? Arc<TParams>() : TParams::make(std::move(tparams));
  Class c =
      Class::new_(ClassDefIndex{index}, Identifier{Name(name), TextRange{index, index + 1}},
                  NestingContext::toplevel(), world_->module(module),
                  ps ? PrecomputedTParams::precomputed(ps) : PrecomputedTParams::not_generic(),
                  is_protocol, std::nullopt);
  set_bases(c, std::move(bases));
  return c;
}

Class FakeAnswers::define_protocol(std::string_view name, std::vector<Quantified> tparams,
                                   std::vector<std::pair<std::string, Type>> members) {
  Class c = define(name, std::move(tparams), {}, true);
  ProtocolMetadata pm;
  for (auto &[n, t] : members) {
    pm.members.insert(Name(n));
    set_attribute(c, n, std::move(t));
  }
  facts(c).metadata->protocol_metadata = std::move(pm);
  return c;
}

// Creates an empty entry on first access, which suits the writers; queries use find_facts or a
// plain find so that asking about a class does not add it.
FakeClassFacts &FakeAnswers::facts(const Class &cls) { return facts_[cls.key_eq()]; }

const FakeClassFacts &FakeAnswers::find_facts(const Class &cls) const {
  static const FakeClassFacts none;
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? none : it->second;
}

// One flag per thread, shared by all FakeAnswers objects used on that thread and false until
// someone sets it through the reference.
bool &FakeAnswers::thread_flag() {
  thread_local bool flag = false;
  return flag;
}

void FakeAnswers::set_bases(const Class &cls, std::vector<Type> bases) {
  auto &f = facts(cls);
  f.bases.clear();
  for (auto &b : bases) {
    // Any is no ClassType and cannot stand in the base list, so it is kept as a flag that
    // extends_any looks for along the ancestors. Every other base must be a ClassType.
    if (b.is_any()) {
      f.extends_any = true;
      continue;
    }
    f.bases.push_back(b.get<TypeKind::ClassType>());
  }
}

void FakeAnswers::set_variance(const Class &cls, std::string_view param, Variance v) {
  facts(cls).variance.insert(Name(param), v);
}

void FakeAnswers::set_attribute(const Class &cls, std::string_view name, Type t) {
  facts(cls).attributes.insert(Name(name), std::move(t));
}

Class FakeAnswers::define_typed_dict(std::string_view name,
                                     std::vector<std::pair<std::string, TypedDictField>> fields,
                                     ExtraItems extra) {
  Class c = define(name);
  auto &f = facts(c);
  for (auto &[n, field] : fields) {
    // The name is recorded twice: the metadata list keeps the order in which the fields were
    // given, the map serves lookup by name.
    f.metadata->typed_dict_field_names.push_back(Name(n));
    f.typed_dict_fields.insert(Name(n), std::move(field));
  }
  f.extra_items = std::move(extra);
  return c;
}

void FakeAnswers::set_type_alias(std::string_view name, TypeAlias alias) {
  aliases_.insert_or_assign(std::string(name), std::move(alias));
}

// Lists the class and its ancestors breadth first, each written in the type parameters of cls
// itself; callers substitute the real arguments afterwards. For list this gives list[T0],
// Sequence[T0], Iterable[T0] and object, with T0 being list's parameter throughout.
std::vector<ClassType> FakeAnswers::mro(const Class &cls) {
  std::vector<ClassType> out;
  const PrecomputedTParams &src = cls.tparams_source();
  std::vector<Type> own;
  Arc<TParams> ps;
  if (src.kind == PrecomputedTParams::Kind::Precomputed) {
    ps = src.tparams;
    for (const auto &p : *ps) own.push_back(p.to_type());
  }
  out.emplace_back(cls, ps ? TArgs::make(ps, std::move(own)) : TArgs());
  for (size_t i = 0; i < out.size(); ++i) {
    // A copy, not a reference: push_back below may move the vector's elements while the
    // substitution still borrows this entry's arguments.
    ClassType current = out[i];
    Substitution s = current.targs().substitution();
    auto it = facts_.find(current.cls().key_eq());
    if (it == facts_.end()) continue;
    for (const auto &b : it->second.bases) {
      ClassType view = b.substitute_with(s);
      bool seen = false;
      // The first view of a class wins, so a base reached again by another path is dropped even if
      // its arguments differ. This also ends the walk when bases form a cycle.
      for (const auto &o : out) seen = seen || o.cls() == view.cls();
      if (!seen) out.push_back(std::move(view));
    }
  }
  const ClassType &object = world_->stdlib().object();
  // Every class other than object ends with object, so it need not be listed among the bases.
  if (!(cls == object.cls())) out.push_back(object);
  return out;
}

std::optional<ClassType> FakeAnswers::get_ancestor(const ClassType &cls, const Class &target) {
  Substitution s = cls.targs().substitution();
  for (const auto &a : mro(cls.cls())) {
    // The entry is in terms of the class's parameters; substituting the arguments of cls makes
    // Sequence[T0] into Sequence[int] for list[int].
    if (a.cls() == target) return a.substitute_with(s);
  }
  return std::nullopt;
}

std::optional<ClassType> FakeAnswers::as_superclass(const ClassType &cls, const Class &target) {
  if (cls.cls() == target) return cls;
  return get_ancestor(cls, target);
}

bool FakeAnswers::extends_any(const ClassType &cls) {
  for (const auto &a : mro(cls.cls())) {
    auto it = facts_.find(a.cls().key_eq());
    if (it != facts_.end() && it->second.extends_any) return true;
  }
  return false;
}

// A class counts as its own superclass, because mro starts with it.
bool FakeAnswers::has_superclass(const Class &cls, const Class &target) {
  for (const auto &a : mro(cls)) {
    if (a.cls() == target) return true;
  }
  return false;
}

std::shared_ptr<const ClassMetadataFacts> FakeAnswers::get_metadata_for_class(const Class &cls) {
  return find_facts(cls).metadata;
}

Variance FakeAnswers::get_variance(const Class &cls, const Name &param) {
  const Variance *v = find_facts(cls).variance.get(param);
  return v ? *v : Variance::Invariant;
}

std::optional<Type> FakeAnswers::lookup(const ClassType &cls, const Name &name) {
  Substitution s = cls.targs().substitution();
  for (const auto &a : mro(cls.cls())) {
    auto it = facts_.find(a.cls().key_eq());
    if (it == facts_.end()) continue;
    // The nearest class that declares the name wins. Its type is written in that class's
    // parameters, hence two substitutions: an attribute of type T0 on Iterable, asked of
    // list[int], first gets the view Iterable[int] and then the type int.
    if (const Type *t = it->second.attributes.get(name)) {
      // The substitution borrows the arguments: keep the view alive while it is used.
      ClassType view = a.substitute_with(s);
      Substitution inner = view.targs().substitution();
      return inner.substitute_into(*t);
    }
  }
  return std::nullopt;
}

std::optional<Type> FakeAnswers::instance_as_dunder_call(const ClassType &cls) {
  return lookup(cls, Name("__call__"));
}

std::optional<Tuple> FakeAnswers::as_tuple(const ClassType &cls) {
  auto it = facts_.find(cls.cls().key_eq());
  if (it == facts_.end()) return std::nullopt;
  return it->second.tuple;
}

std::optional<Type> FakeAnswers::get_instance_attribute(const ClassType &cls, const Name &name) {
  return lookup(cls, name);
}

std::optional<Type> FakeAnswers::resolve_dunder_call_attr(const Type &call_attr) {
  return call_attr;
}

SubsetResult FakeAnswers::is_protocol_subset_at_attr(const Type &got, const ClassType &protocol,
                                                     const Name &member, SubsetCheck check) {
  // Counts every call, also those that return early, so a protocol result answered without asking
  // about members leaves the count unchanged.
  ++protocol_member_checks_;
  std::optional<Type> want = lookup(protocol, member);
  // A member for which the protocol has no recorded type constrains nothing and passes.
  if (!want) return SubsetResult::ok();
  std::optional<Type> have;
  // Only class instances have attributes here; any other kind of type is reported as missing the
  // member.
  if (const ClassType *gc = got.get_if<TypeKind::ClassType>()) have = lookup(*gc, member);
  if (!have) {
    return SubsetResult::fail(SubsetError::missing_attribute(protocol.cls().name(), member));
  }
  if (check(*have, *want).is_ok()) return SubsetResult::ok();
  return SubsetResult::fail(SubsetError::incompatible_attribute(protocol.cls().name(), got, member,
                                                                std::make_shared<FakeAttrError>()));
}

Type FakeAnswers::promote_silently(const Class &cls) {
  const PrecomputedTParams &src = cls.tparams_source();
  if (src.kind != PrecomputedTParams::Kind::Precomputed) return ClassType(cls).to_type();
  std::vector<Type> args;
  for (const auto &p : *src.tparams) args.push_back(gradual_type(p));
  return ClassType(cls, TArgs::make(src.tparams, std::move(args))).to_type();
}

bool FakeAnswers::is_subclassable(const ClassType &cls) { return !find_facts(cls.cls()).is_final; }

bool FakeAnswers::enum_literal_covers_class(const ClassType &, const LitEnum &) { return false; }

std::optional<size_t> FakeAnswers::get_expandable_enum_member_count(const Class &) {
  return std::nullopt;
}

Type FakeAnswers::constructor_to_callable(const ClassType &cls) {
  const auto &f = find_facts(cls.cls());
  if (f.constructor) return *f.constructor;
  // Without a recorded constructor the class is taken to be callable with no arguments, returning
  // the instance.
  return Callable::list({}, cls.to_type()).to_type();
}

Type FakeAnswers::constructor_to_callable_for_class_def(const Class &cls) {
  return constructor_to_callable(promote_silently(cls).take<TypeKind::ClassType>());
}

Type FakeAnswers::typed_dict_constructor_to_callable(const TypedDict &td) {
  return Callable::ellipsis(Type::make<TypeKind::TypedDict>(td)).to_type();
}

std::optional<Type> FakeAnswers::bind_boundmethod(const BoundMethod &bm, SubsetTest) {
  auto stripped = bm.func.strip_receiver();
  if (!stripped) return std::nullopt;
  return std::move(*stripped).as_type();
}

Type FakeAnswers::get_typed_dict_value_type(const TypedDict &td) {
  std::vector<Type> tys;
  if (td.is_anonymous()) {
    for (const auto &[n, f] : td.anonymous().fields) tys.push_back(f.ty);
  } else {
    for (const auto &[n, f] : find_facts(td.cls()).typed_dict_fields) tys.push_back(f.ty);
  }
  // With no fields there is nothing to unite, so the value type is object; fields of int and str
  // give their union.
  if (tys.empty()) return world_->object();
  return unions(std::move(tys), world_->heap());
}

std::optional<Type> FakeAnswers::get_typed_dict_value_type_as_builtins_dict(const TypedDict &) {
  return std::nullopt;
}

std::vector<TypedDictKwParam> FakeAnswers::typed_dict_kw_param_info(const TypedDict &td) {
  std::vector<TypedDictKwParam> out;
  auto add = [&](const Name &n, const TypedDictField &f) {
    out.push_back(
        TypedDictKwParam{n, f.ty, f.required ? Required::required() : Required::optional()});
  };
  if (td.is_anonymous()) {
    for (const auto &[n, f] : td.anonymous().fields) add(n, f);
  } else {
    for (const auto &[n, f] : find_facts(td.cls()).typed_dict_fields) add(n, f);
  }
  return out;
}

ExtraItems FakeAnswers::typed_dict_extra_items(const TypedDict &td) {
  if (td.is_anonymous()) return ExtraItems::default_();
  return find_facts(td.cls()).extra_items;
}

std::optional<TypedDictField> FakeAnswers::instantiate_typed_dict_field(const TypedDict &td,
                                                                        const Name &name) {
  const TypedDictField *f = find_facts(td.cls()).typed_dict_fields.get(name);
  if (!f) return std::nullopt;
  TypedDictField out = *f;
  // The substitution works on the copy, so the stored field stays generic for the next set of
  // arguments.
  if (!td.args().empty()) out.ty = td.args().substitution().substitute_into(out.ty);
  return out;
}

std::optional<TypeAlias> FakeAnswers::get_type_alias(const TypeAliasData &alias) {
  if (!alias.is_ref()) return alias.value();
  // References are resolved by name alone. An unknown name gives nullopt, which untype_alias turns
  // into an error Any.
  auto it = aliases_.find(std::string(alias.ref().name.view()));
  if (it == aliases_.end()) return std::nullopt;
  return it->second;
}

Type FakeAnswers::untype_alias(const Type &untyped_alias) {
  const TypeAliasData &d = untyped_alias.get<TypeKind::UntypedAlias>();
  auto a = get_type_alias(d);
  if (!a) return Type::any_error();
  // The value form is type[T]: the alias stands for T.
  if (const Type *inner = a->ty.get_if<TypeKind::Type>()) return *inner;
  return a->ty;
}

namespace {

// Expands all union arguments in a single round into their cross product, the last argument
// varying fastest. For (int | str, bool) the combinations are (int, bool) and (str, bool). The
// first call does all the work; later calls return nullopt to end the caller's iteration.
class UnionExpansion : public ArgsExpansion {
public:
  explicit UnionExpansion(std::vector<Type> args) : args_(std::move(args)) {}
  std::optional<std::vector<std::vector<Type>>> expand() override {
    if (done_) return std::nullopt;
    done_ = true;
    // One empty combination is the seed; starting from none, the loops would have nothing to
    // extend.
    std::vector<std::vector<Type>> combos{{}};
    bool any_union = false;
    for (const auto &a : args_) {
      std::vector<Type> choices;
      if (const Union *u = a.get_if<TypeKind::Union>()) {
        choices = u->members;
        any_union = true;
      } else {
        choices = {a};
      }
      std::vector<std::vector<Type>> next;
      for (const auto &c : combos) {
        for (const auto &x : choices) {
          auto n = c;
          n.push_back(x);
          next.push_back(std::move(n));
        }
      }
      combos = std::move(next);
      // The limit is tested after each argument, before the product grows further: six two-member
      // unions give 64 combinations and pass, a seventh gives 128 and the expansion is given up.
      if (combos.size() > 100) return std::nullopt;
    }
    // Without a union the only combination would be the arguments themselves, so there is nothing
    // new to try.
    if (!any_union) return std::nullopt;
    return combos;
  }

private:
  std::vector<Type> args_;
  bool done_ = false;
};

} // namespace

std::unique_ptr<ArgsExpansion> FakeAnswers::args_expander(std::vector<Type> args) {
  return std::make_unique<UnionExpansion>(std::move(args));
}

SubsetFixture::SubsetFixture(SolverSettings settings) : solver(settings) {}

SubsetResult SubsetFixture::check(const Type &got, const Type &want) {
  // The Subset lives for one check, while the fixture's solver is not rebuilt between calls.
  Subset s = subset();
  return s.is_subset_eq(got, want);
}

} // namespace torvane::testing
