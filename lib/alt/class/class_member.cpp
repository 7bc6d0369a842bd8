// Class members as receivers see them: member lookup through the class answers, the
// instance and class-object views of a stored field (instantiated for the receiver, methods
// bound), binding of methods, and the read of a view (properties called, descriptors read).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_helpers.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/enums.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/library/library_hooks.h"
#include "lib/alt/types/mro_lookup_memo.h"

#include "lib/solver/subset.h"
#include "types/boundary.h"
#include "types/func_def_id.h"
#include "types/function.h"
#include "types/summary.h"
#include "types/type_ops.h"
#include "types/visit.h"
#include "util/thread_pool.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <vector>

namespace torvane::alt {

namespace {

bool is_callback_protocol(const FuncMetadata &md) {
  return md.kind.kind() == FunctionKind::Kind::CallbackProtocol;
}

bool instance_rule(const FuncMetadata &md) {
  return !md.flags.is_staticmethod && !md.flags.is_classmethod;
}

bool class_rule(const FuncMetadata &md) { return md.flags.is_classmethod; }

// Replaces `Self` and the class's parameters in every type the field carries.
ClassField instantiate_field(const ClassField &field, FunctionRef<void(Type &)> f) {
  ClassField copy = field;
  ClassFieldInner &inner = copy.inner_mut();
  f(inner.ty);
  if (inner.descriptor_info) inner.descriptor_info->cls.targs_mut().recurse_mut(f);
  return copy;
}

bool mentions_any_of(const Type &t, const TParams &params) {
  bool found = false;
  for_each_quantified(t, [&](const Quantified &x) {
    for (const Quantified &q : params)
      if (q == x) found = true;
  });
  return found;
}

bool signature_mentions(const Callable &sig, FunctionRef<bool(const Quantified &)> pred) {
  bool found = false;
  sig.recurse([&](const Type &t) {
    if (found) return;
    for_each_quantified(t, [&](const Quantified &q) {
      if (pred(q)) found = true;
    });
  });
  return found;
}

// Puts `before` in front of, and `after` behind, the type parameters of every signature of a
// function-like type that mentions one of `trigger`.
void add_signature_tparams(Type &t, std::span<const Quantified> trigger,
                           std::span<const Quantified> before, std::span<const Quantified> after) {
  transform_toplevel_callable_signatures(t, [&](Callable &sig, Arc<TParams> &tparams) {
    bool mentions = signature_mentions(sig, [&](const Quantified &q) {
      for (const Quantified &x : trigger)
        if (x == q) return true;
      return false;
    });
    if (!mentions) return;
    std::vector<Quantified> ps(before.begin(), before.end());
    if (tparams)
      for (const Quantified &q : *tparams) ps.push_back(q);
    ps.insert(ps.end(), after.begin(), after.end());
    tparams = TParams::make(std::move(ps));
  });
}

bool is_function_type(const Type &t) {
  if (t.is(TypeKind::Function) || t.is(TypeKind::Overload)) return true;
  if (t.is(TypeKind::Forall))
    return t.get<TypeKind::Forall>().body.kind() == Forallable::Kind::Function;
  return false;
}

} // namespace

// --- Class facts -------------------------------------------------------------------------------

Arc<TParams> class_tparams(AnswersSolver &s, const Class &cls, NullTParams null) {
  const PrecomputedTParams &src = cls.tparams_source();
  const Arc<TParams> *list = nullptr;
  switch (src.kind) {
  case PrecomputedTParams::Kind::NotGeneric:
    return TParams::empty_list();
  case PrecomputedTParams::Kind::Precomputed:
    list = &src.tparams;
    break;
  case PrecomputedTParams::Kind::FromBinding:
    list =
        s.get_from_module(cls.module_name(), cls.module().path(), binding::KeyTParams{cls.index()});
    if (list == nullptr) return TParams::empty_list();
    break;
  }
  if (list == nullptr) TORVANE_UNREACHABLE("bad type parameter source");
  if (!*list && null == NullTParams::AsEmpty) return TParams::empty_list();
  return *list;
}

ClassType class_metaclass(AnswersSolver &s, const Class &cls) {
  std::shared_ptr<const ClassMetadata> md_ptr = class_metadata(s, cls);
  const ClassMetadata &md = *md_ptr;
  if (const ClassType *m = md.metaclass_type()) return *m;
  return s.stdlib().builtins_type();
}

bool field_is_inherited_from_object(AnswersSolver &s, const Class &cls, const Name &name) {
  std::optional<WithDefiningClass> m = get_class_member(s, cls, name);
  return m && m->defining_class.has_known_class(KnownClass::Builtins_object);
}

bool class_has_own_eq(AnswersSolver &s, const Class &cls) {
  std::optional<WithDefiningClass> m = get_class_member(s, cls, Name("__eq__"));
  // Without an answer, assume an own `__eq__`: equality then narrows nothing away.
  if (!m) return true;
  return !m->defining_class.has_known_class(KnownClass::Builtins_object);
}

std::optional<::torvane::narrow::UnwrappedClassObject> class_object_view(AnswersSolver &s,
                                                                         const Type &t) {
  switch (t.kind()) {
  case TypeKind::ClassDef: {
    Class cls(t.shared_record<TypeKind::ClassDef>());
    Arc<TParams> ps = class_tparams(s, cls);
    if (cls.has_known_class(KnownClass::Builtins_tuple) && ps->size() == 1)
      return ::torvane::narrow::UnwrappedClassObject{ps, unbounded_tuple((*ps)[0].to_type())};
    std::vector<Type> args;
    for (const Quantified &q : *ps) args.push_back(q.to_type());
    TArgs targs = ps->empty() ? TArgs() : TArgs::make(ps, std::move(args));
    // A generic TypedDict is over its parameters too, as a class is.
    Type instance = class_metadata(s, cls)->is_typed_dict()
                        ? Type::make<TypeKind::TypedDict>(TypedDict(cls, std::move(targs)))
                        : ClassType(cls, std::move(targs)).to_type();
    return ::torvane::narrow::UnwrappedClassObject{std::move(ps), std::move(instance)};
  }
  default: {
    // Every other form (`type[...]`, metaclass instances, intersections, aliases) is read as
    // the member lookup reads it.
    SolvingContextQueries ctx(s);
    std::optional<UnwrappedClassObject> u = unwrap_class_object_silently(t, ctx);
    if (!u) return std::nullopt;
    Arc<TParams> ps = u->tparams.empty() ? TParams::empty_list() : TParams::make(u->tparams);
    return ::torvane::narrow::UnwrappedClassObject{std::move(ps), std::move(u->instance)};
  }
  }
}

std::shared_ptr<const ClassMetadata> class_metadata(AnswersSolver &s, const Class &cls) {
  std::shared_ptr<const ClassMetadata> md = SolvingContextQueries(s).get_metadata_for_class(cls);
  if (md) return md;
  // Unavailable (the class is still being computed): the shared placeholder.
  static const auto kPlaceholder = std::make_shared<const ClassMetadata>();
  return kPlaceholder;
}

std::vector<ClassType> class_ancestors(AnswersSolver &s, const Class &cls) {
  std::shared_ptr<const ClassMro> mro = SolvingContextQueries(s).get_mro_for_class(cls);
  if (!mro) return {};
  return mro->ancestors().to_vector();
}

std::optional<WithDefiningClass> get_class_member(AnswersSolver &s, const Class &cls,
                                                  const Name &name) {
  SolvingContextQueries ctx(s);
  std::optional<WithDefiningClass> found = get_field_from_mro(cls, name, nullptr, ctx);
  // Every path returns `found`, so it is built in the caller's slot, not moved there.
  if (!found) return found;
  if (const Annotation *a = found->field().annotation())
    for (Qualifier q : a->qualifiers)
      if (q == Qualifier::InitVar) {
        found.reset();
        return found;
      }
  return found;
}

std::vector<Name> class_field_names(AnswersSolver &s, const Class &cls) {
  return SolvingContextQueries(s).get_class_field_names(cls);
}

bool read_declared_class_fields(
    AnswersSolver &s, const Class &cls,
    const std::function<void(const binding::NameTable &, const DeclaredClassFields &)> &read) {
  const binding::NameTable *names = nullptr;
  const binding::BindingsMetadata *metadata = nullptr;
  std::optional<ModuleAnswersRef> where;
  const Answers &own = s.answers();
  if (cls.module_name() == own.module_name() && cls.module().path() == own.module_path()) {
    names = &s.bindings().names();
    metadata = &s.bindings().metadata();
  } else {
    binding::AnyExportedKey dep{
        binding::AnyExportedKey::Kind::KeyClassField, cls.index().value, {}};
    // The read registers the module's provider in this context's scope, which keeps it alive.
    std::optional<DemandSpan> span;
    where = s.read_other_module(cls.module_name(), cls.module().path(), dep, span);
    if (!where) return false;
    if (where->solutions) {
      names = where->solutions->names();
      metadata = where->solutions->bindings_metadata();
    } else if (where->answers) {
      names = &where->answers->bindings().names();
      metadata = &where->answers->bindings().metadata();
    }
  }
  if (names == nullptr || metadata == nullptr || cls.index().value >= metadata->classes.size())
    return false;
  read(*names, metadata->classes[cls.index().value]);
  return true;
}

std::vector<std::pair<Name, py::TextRange>> class_field_decl_ranges(AnswersSolver &s,
                                                                    const Class &cls) {
  std::vector<std::pair<Name, py::TextRange>> out;
  read_declared_class_fields(
      s, cls, [&](const binding::NameTable &names, const DeclaredClassFields &fields) {
        for (const auto &entry : fields)
          out.emplace_back(Name(names.text(entry.key)), entry.value.range);
      });
  return out;
}

std::optional<py::TextRange> class_field_decl_range(AnswersSolver &s, const Class &cls,
                                                    const Name &name) {
  std::optional<py::TextRange> out;
  read_declared_class_fields(
      s, cls, [&](const binding::NameTable &names, const DeclaredClassFields &fields) {
        // Looked up by the module's own number of the name: nothing is interned or copied.
        std::optional<binding::NameId> id = names.find(name.view());
        if (!id) return;
        if (const auto *field = fields.get(*id)) out = field->range;
      });
  return out;
}

std::optional<Class> class_disjoint_base(AnswersSolver &s, const Class &cls) {
  const ClassDisjointBase *d =
      SolvingContextQueries(s).class_answer<binding::Family::KeyClassDisjointBase>(cls);
  if (d == nullptr) return std::nullopt;
  return d->representative;
}

std::shared_ptr<const ::torvane::narrow::EnumFacts> class_enum_facts(AnswersSolver &s,
                                                                     const Class &cls) {
  AnswersSolver::EnumFactsCache &cache = *s.module_memos().enum_facts;
  if (const auto *known = cache.get(cls)) return *known;
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
  // Unavailable (the class is still being computed): no enum for now, and nothing kept.
  if (!md) return nullptr;
  std::shared_ptr<const ::torvane::narrow::EnumFacts> facts;
  if (md->is_enum()) {
    ::torvane::narrow::EnumFacts made;
    for (LitEnum &m : get_enum_members(cls, ctx))
      made.members.push_back(Lit::enum_(std::move(m)).to_explicit_type());
    made.field_count = ctx.get_class_field_names(cls).size();
    facts = std::make_shared<const ::torvane::narrow::EnumFacts>(std::move(made));
  }
  if (!s.is_iterating_cycle()) cache.insert(cls, facts);
  return facts;
}

MroLookupMemo *mro_lookup_memo(AnswersSolver &s) {
  return s.is_iterating_cycle() ? nullptr : s.module_memos().mro_lookup_memo.get();
}

// --- Members declared in a class body, read where the class lives ----------------------------

namespace {

bool in_own_module(const AnswersSolver &s, const Class &cls) {
  const Answers &own = s.answers();
  return cls.module_name() == own.module_name() && cls.module().path() == own.module_path();
}

// Where the class's module stands, read for `dep`: this module's answers, another module's
// live answers, or its solutions once it is finished. None when the module is unknown.
std::optional<ModuleAnswersRef> module_of_class(AnswersSolver &s, const Class &cls,
                                                const binding::AnyExportedKey &dep,
                                                std::optional<DemandSpan> &span) {
  if (in_own_module(s, cls)) {
    ModuleAnswersRef here;
    here.answers = &s.answers();
    return here;
  }
  return s.read_other_module(cls.module_name(), cls.module().path(), dep, span);
}

} // namespace

namespace {

// `get_declared_class_field` read where the class lives. `final` tells whether the answer is
// the class module's last word (its solutions, a published answer, or what the module's
// bindings lack) rather than one solved here, which a cycle may still be iterating.
std::shared_ptr<const ClassField> read_declared_class_field(AnswersSolver &s, const Class &cls,
                                                            const Name &name, bool &final) {
  final = false;
  binding::AnyExportedKey dep{binding::AnyExportedKey::Kind::KeyClassField, cls.index().value,
                              name};
  std::optional<DemandSpan> span;
  std::optional<ModuleAnswersRef> where = module_of_class(s, cls, dep, span);
  if (!where) return nullptr;
  if (where->solutions) {
    final = true;
    const std::shared_ptr<const ClassField> *field =
        solutions_class_field(*where->solutions, cls.index(), name);
    return field ? *field : nullptr;
  }
  if (!where->answers) return nullptr;
  const binding::Bindings &b = where->answers->bindings();
  std::optional<Idx<binding::KeyClassField>> idx = b.class_field_key(cls.index(), name);
  final = !idx;
  if (!idx) return nullptr;
  if (where->answers == &s.answers()) return *s.get_idx(*idx);
  if (const auto *published = where->answers->slot(*idx).get()) {
    final = true;
    return *published;
  }
  AnswersSolver there = s.for_module(where->shared_answers(), s.answer_scope());
  return *there.get_idx(*idx);
}

} // namespace

std::shared_ptr<const ClassField> get_declared_class_field(AnswersSolver &s, const Class &cls,
                                                           const Name &name) {
  // Outside cycles the member walks are kept and few reads repeat. Inside one the walks run
  // anew and read the same members again and again: those of another module's classes are
  // kept there once final.
  MroLookupMemo *memo = s.is_iterating_cycle() && !in_own_module(s, cls)
                            ? s.module_memos().mro_lookup_memo.get()
                            : nullptr;
  if (memo != nullptr)
    if (const std::shared_ptr<const ClassField> *known = memo->get_declared(cls, name))
      return *known;
  bool final = false;
  std::shared_ptr<const ClassField> field = read_declared_class_field(s, cls, name, final);
  if (memo != nullptr && final) memo->remember_declared(cls, name, field);
  return field;
}

std::vector<Name> get_declared_class_field_names(AnswersSolver &s, const Class &cls) {
  binding::AnyExportedKey dep{binding::AnyExportedKey::Kind::KeyClassField, cls.index().value, {}};
  std::optional<DemandSpan> span;
  std::optional<ModuleAnswersRef> where = module_of_class(s, cls, dep, span);
  std::vector<Name> out;
  if (!where) return out;
  if (where->solutions) return solutions_class_field_names(*where->solutions, cls.index());
  if (!where->answers) return out;
  const binding::Bindings &b = where->answers->bindings();
  const auto &classes = b.metadata().classes;
  if (cls.index().value >= classes.size()) return out;
  const auto &declared = classes[cls.index().value];
  out.reserve(declared.size());
  for (const auto &entry : declared) out.push_back(b.names().name(entry.key));
  return out;
}

std::optional<std::string> suggest_enum_member(AnswersSolver &s, const Type &got,
                                               const Type &want) {
  SolvingContextQueries ctx(s);
  return suggest_enum_member_for_value(got, want, ctx);
}

// --- The synthetic self variable of `__new__` and the overload filter ---------------------------

namespace {

// The type variable that stands for the receiver's own type in a `__new__` view: named
// "Self@C", bounded by `bound`.
Quantified synthetic_self_var(const ClassType &cls, Type bound) {
  const Class &c = cls.cls();
  QuantifiedIdentity id{c.module_name(), AnchorIndex{c.qname().range(), c.index().value},
                        QuantifiedOrigin::synthetic(true)};
  Quantified q(std::move(id), Name(fmt::format("Self@{}", c.name())), QuantifiedKind::TypeVar);
  q.restriction = Restriction::bound(std::move(bound));
  return q;
}

// Adds `q` to the type parameters of every signature of `t` that mentions it.
Type wrap_with_quantified(Type t, const Quantified &q) {
  const Quantified one[] = {q};
  add_signature_tparams(t, one, {}, one);
  return t;
}

} // namespace

std::optional<Type> method_read_in_class_body(AnswersSolver &s, const Type &method) {
  const bool plain = method.is(TypeKind::Function) ||
                     (method.is(TypeKind::Forall) &&
                      method.get<TypeKind::Forall>().body.kind() == Forallable::Kind::Function);
  if (!plain || !holds_self_type(method)) return std::nullopt;
  const FuncMetadata *md = toplevel_func_metadata(method);
  if (md == nullptr || md->flags.property_metadata) return std::nullopt;
  std::optional<Type> first = callable_first_param(method, s.solver().heap());
  if (!first) return std::nullopt;
  const Type &receiver = first->is(TypeKind::Type) ? first->wrapped() : *first;
  const ClassType *cls = receiver.get_if<TypeKind::SelfType>();
  // A function nested in a method sees the method's receiver, which is no variable of its own.
  if (cls == nullptr || md->kind.cls() != cls->cls()) return std::nullopt;
  const Quantified self_var = synthetic_self_var(*cls, cls->to_type());
  Type t = method;
  subst_self_type_mut(t, self_var.to_type());
  return wrap_with_quantified(std::move(t), self_var);
}

std::optional<Type> filter_overloads_by_self_type(AnswersSolver &s, const Type &overload,
                                                  const Type &self_type) {
  if (!overload.is(TypeKind::Overload)) return std::nullopt;
  const Overload &o = overload.get<TypeKind::Overload>();
  std::vector<OverloadType> kept;
  for (const OverloadType &sig : o.signatures) {
    const Function &fn = sig.func();
    if (fn.metadata->flags.is_staticmethod || fn.metadata->flags.is_classmethod) {
      kept.push_back(sig);
      continue;
    }
    std::optional<Type> first;
    const Params &params = fn.signature.params;
    switch (params.kind()) {
    case Params::Kind::List:
    case Params::Kind::Partial: {
      const std::vector<Param> &items = params.param_list().items();
      if (!items.empty() &&
          (items[0].kind() == Param::Kind::PosOnly || items[0].kind() == Param::Kind::Pos))
        first = items[0].ty();
      break;
    }
    case Params::Kind::Ellipsis:
    case Params::Kind::Materialization:
      first = Type::any_implicit();
      break;
    case Params::Kind::ParamSpec:
      if (!params.prefix().empty()) first = params.prefix()[0].ty();
      break;
    }
    if (!first) {
      kept.push_back(sig);
      continue;
    }
    if (const Arc<TParams> *own = sig.tparams())
      subst_mut_fn(*first, [&](const Quantified &q) -> std::optional<Type> {
        for (const Quantified &p : **own)
          if (p == q) return Type::any_implicit();
        return std::nullopt;
      });
    // A pair already under test counts as passing: a self type whose check reads this
    // member again does not recurse forever.
    std::pair<Type, Type> pair{self_type, *first};
    bool accepted;
    if (s.thread_state().self_type_filter_pairs().borrow()->contains(pair)) {
      accepted = true;
    } else {
      s.thread_state().self_type_filter_pairs().borrow_mut()->insert(pair);
      Subset subset(s.solver(), TypeOrder(s.queries()));
      accepted = subset.is_subset_eq(self_type, *first).is_ok();
      s.thread_state().self_type_filter_pairs().borrow_mut()->shift_remove(pair);
    }
    if (accepted) kept.push_back(sig);
  }
  if (kept.empty() || kept.size() == o.signatures.size()) return std::nullopt;
  return Overload(std::move(kept), *o.metadata).to_type();
}

// --- Binding methods ------------------------------------------------------------------------

std::optional<Type> make_bound_method_helper(AnswersSolver &s, const Type &receiver,
                                             const Type &method,
                                             FunctionRef<bool(const FuncMetadata &)> rule) {
  const TypeHeap &heap = s.solver().heap();
  switch (method.kind()) {
  case TypeKind::Union: {
    std::vector<Type> out;
    for (const Type &m : method.get<TypeKind::Union>().members) {
      if (m.is_any()) {
        out.push_back(m);
        continue;
      }
      std::optional<Type> b = make_bound_method_helper(s, receiver, m, rule);
      if (!b) return std::nullopt;
      out.push_back(std::move(*b));
    }
    return s.solver().unions(std::move(out), &s.queries());
  }
  case TypeKind::Forall: {
    const ForallType &f = method.get<TypeKind::Forall>();
    if (f.body.kind() != Forallable::Kind::Function) return std::nullopt;
    const Function &fn = f.body.function();
    if (is_callback_protocol(fn.metadata) || !rule(fn.metadata)) return std::nullopt;
    return heap.mk_bound_method(
        BoundMethod{receiver, BoundMethodType(Forall<Function>{f.tparams, fn})});
  }
  case TypeKind::Function: {
    const Function &fn = method.get<TypeKind::Function>();
    if (is_callback_protocol(fn.metadata) || !rule(fn.metadata)) return std::nullopt;
    return heap.mk_bound_method(BoundMethod{receiver, BoundMethodType(fn)});
  }
  case TypeKind::Overload: {
    const Overload &o = method.get<TypeKind::Overload>();
    if (is_callback_protocol(*o.metadata) || !rule(*o.metadata)) return std::nullopt;
    return heap.mk_bound_method(BoundMethod{receiver, BoundMethodType(o)});
  }
  default:
    return std::nullopt;
  }
}

std::optional<Type> make_bound_method(AnswersSolver &s, const Instance &receiver,
                                      const Type &method) {
  Type self = receiver.to_type(
      [&](std::vector<Type> ts) { return s.solver().unions(std::move(ts), &s.queries()); });
  std::optional<Type> bound = make_bound_method_helper(s, self, method, instance_rule);
  const Quantified *q = receiver.quantified_var();
  if (!bound || receiver.kind() != Instance::Kind::Quantified || q == nullptr ||
      q->restriction.kind() != Restriction::Kind::Constraints)
    return bound;
  // The receiver stands for one constraint's class: parameters taking that class also take
  // the variable, and returning that class returns the receiver.
  Type cls = receiver.class_type().to_type();
  Type var = q->to_type();
  transform_toplevel_callable_signatures(*bound, [&](Callable &sig, Arc<TParams> &) {
    if (sig.params.is_list_like())
      for (Param &p : sig.params.param_list_mut().items_mut()) {
        bool takes = p.ty() == cls;
        if (!takes && p.ty().is_union())
          for (const Type &m : p.ty().get<TypeKind::Union>().members)
            if (m == cls) takes = true;
        if (takes) p.ty_mut() = s.solver().unions({p.ty(), var}, &s.queries());
      }
    if (sig.ret == cls) sig.ret = self;
  });
  return bound;
}

namespace {

// A generic method whose first parameter names the method's own type parameters (`self: S`,
// `cls: type[S]`) is fixed by the receiver it is read through, as a method that uses `Self`
// is: those parameters are solved from the receiver here, so the bound method reads (and is
// later bound) with the receiver's type in their place and lists only the other parameters.
// A receiver still holding solver variables (a construction's class arguments) is left for
// the call to solve, and so is a bare generic class, whose parameters the call's arguments
// may still fill.
Type solve_receiver_tparams(AnswersSolver &s, Type bound) {
  const BoundMethod *bm = bound.get_if<TypeKind::BoundMethod>();
  if (bm == nullptr || bm->func.kind() != BoundMethodType::Kind::Forall || holds_var(bm->obj))
    return bound;
  const Forall<Function> &g = bm->func.forall();
  Owner<Type> owner;
  auto split = g.body.signature.split_first_param(owner);
  if (!split) return bound;
  const Type &first = *split->first;
  std::vector<Quantified> used;
  for_each_quantified(first, [&](const Quantified &q) {
    if (std::find(used.begin(), used.end(), q) != used.end()) return;
    for (const Quantified &p : *g.tparams)
      if (p == q) used.push_back(q);
  });
  if (used.empty()) return bound;
  if (bm->obj.is(TypeKind::ClassDef) &&
      !class_tparams(s, Class(bm->obj.shared_record<TypeKind::ClassDef>()))->empty())
    return bound;
  Subset subset(s.solver(), TypeOrder(s.queries()));
  Callable sig = s.solver().instantiate_callable_self(
      *g.tparams, bm->obj, first, g.body.signature, s.solver().uniques(),
      [&](const Type &obj, const Type &self_param) { (void)subset.is_subset_eq(obj, self_param); });
  sig.recurse_mut([&](Type &t) { s.solver().expand_mut(t); });
  if (holds_var(sig.to_type())) return bound;
  std::vector<Quantified> rest;
  for (const Quantified &p : *g.tparams)
    if (std::find(used.begin(), used.end(), p) == used.end()) rest.push_back(p);
  Function fn(std::move(sig), g.body.metadata);
  const TypeHeap &heap = s.solver().heap();
  if (rest.empty())
    return heap.mk_bound_method(BoundMethod{bm->obj, BoundMethodType(std::move(fn))});
  return heap.mk_bound_method(BoundMethod{
      bm->obj, BoundMethodType(Forall<Function>{TParams::make(std::move(rest)), std::move(fn)})});
}

// `subst_self_type_mut` on a type known to hold `Self`: the search of the whole type is not
// made a second time.
void subst_self_type_in_holder(Type &t, const Type &replacement) {
  if (t.is(TypeKind::SelfType)) {
    t = replacement;
    return;
  }
  auto subst = [&](Type &c) { subst_self_type_mut(c, replacement); };
  // A method's signatures holding `Self` change for sure, so they are rewritten in place
  // (copied first when shared) instead of each of their parameters being copied out to learn
  // whether one changes.
  if (t.is(TypeKind::Function) || t.is(TypeKind::Forall) || t.is(TypeKind::Overload)) {
    recurse_mut(t, subst);
    return;
  }
  rewrite_children(t, subst);
}

// Replaces `Self` and the class's parameters in one type a field carries, for `instance`.
void instantiate_type_for(AnswersSolver &s, Type &t, const Instance &instance) {
  const TArgs &targs = instance.targs();
  const bool has_self = holds_self_type(t);
  if (!has_self && targs.empty()) return;
  // Without `Self` the receiver is not needed: building it would only be thrown away.
  if (!has_self) {
    targs.substitute_into_mut(t);
    return;
  }
  auto unions = [&](std::vector<Type> ts) {
    return s.solver().unions(std::move(ts), &s.queries());
  };
  Type receiver = instance.to_type(unions);
  // A receiver whose type arguments mention the class's own parameters (`A[list[T]]` read
  // inside `A[T]`) must not have them substituted again once it stands for `Self`: `Self` goes
  // in as a placeholder, the arguments after it, the receiver last.
  if (targs.empty()) {
    subst_self_type_in_holder(t, receiver);
    return;
  }
  if (!mentions_any_of(receiver, *targs.tparams())) {
    subst_self_type_and_targs_mut(t, receiver, targs);
    return;
  }
  // No variable factory hands out the number 0.
  const Type placeholder = Type::var(Var{Unique()});
  subst_self_type_in_holder(t, placeholder);
  targs.substitute_into_mut(t);
  transform_mut(t, [&](Type &x) {
    if (x == placeholder) x = receiver;
  });
}

// What readers of a member see of its type once instantiated for the receiver: with the
// solver's variables expanded and left-over parameters finalized.
void expand_member_type(AnswersSolver &s, Type &t) {
  s.solver().expand_mut(t);
  finalize_free_quantifieds_mut(t);
}

// The views of the members this thread read last, for receivers that are a class type or its
// `Self`: a member's type instantiated for the receiver (a constructor's `__init__`), the same
// expanded (an attribute read), and a method's expanded view bound to the receiver. A view is
// a function of the field record and the receiver alone, so an entry holds both (no address is
// reused while it is kept) and compares them by identity: equal types may still print
// differently (a union written through an alias), and a view must print as the one it stands
// for. A type that still holds solver variables depends on the module's solver and is never
// kept.
//
// PERFORMANCE WARNING: one member is read through one receiver many times in a row (every
// `self.x` of a method, every call of a method of one class, every construction of a class);
// instantiating and expanding it walks its whole type each time, a method's signature
// included, and binding copies the signature.
class MemberViewCache {
public:
  enum class View : uint8_t { Instantiated, Expanded };

  // The kept view, or null; a bound one when `bound`, which only the expanded views keep.
  const Type *find(const ClassField *field, const Instance &receiver, bool bound = false) const {
    const size_t i = kept_index(field, receiver);
    if (i == kSlots) return nullptr;
    const Entry &e = entries_[i];
    if (bound) return e.bound ? &*e.bound : nullptr;
    return &e.view;
  }
  // The newest view takes the first slot of its pair, and the view it displaces moves to the
  // second one: two members read in turn whose keys share a pair both stay.
  void keep(std::shared_ptr<const ClassField> field, const Instance &receiver, const Type &view) {
    const size_t i = slot(field.get(), receiver);
    Entry &e = entries_[i];
    if (e.field == nullptr) {
      used_.push_back(static_cast<uint16_t>(i));
    } else if (!holds(e, field.get(), receiver)) {
      Entry &second = entries_[i ^ 1];
      if (second.field == nullptr) used_.push_back(static_cast<uint16_t>(i ^ 1));
      second = std::move(e);
    }
    e.field = std::move(field);
    e.kind = receiver.kind();
    e.receiver = receiver.class_type();
    e.view = view;
    e.bound.reset();
  }
  // Adds the bound view to the entry `keep` made for the same field and receiver, if it is
  // still there.
  void keep_bound(const ClassField *field, const Instance &receiver, const Type &bound) {
    const size_t i = kept_index(field, receiver);
    if (i != kSlots) entries_[i].bound = bound;
  }

  static MemberViewCache &for_this_thread(View v);
  // Costs the slots taken since the last clear, not the whole table: most modules take few.
  void clear() {
    for (uint16_t i : used_) entries_[i] = Entry{};
    used_.clear();
  }
  static void clear_this_threads() {
    for_this_thread(View::Instantiated).clear();
    for_this_thread(View::Expanded).clear();
  }

private:
  // On Django a table four times as large keeps 2 % more reads and 7 MB more at eight threads.
  static constexpr size_t kSlots = 512;
  struct Entry {
    std::shared_ptr<const ClassField> field;
    Instance::Kind kind = Instance::Kind::ClassType;
    std::optional<ClassType> receiver;
    Type view;
    std::optional<Type> bound;
  };

  static bool holds(const Entry &e, const ClassField *field, const Instance &receiver) {
    return e.field.get() == field && e.kind == receiver.kind() &&
           same_receiver(e.receiver, receiver);
  }
  // The slot of the entry kept for `field` through `receiver`, in either slot of its pair;
  // `kSlots` when there is none.
  size_t kept_index(const ClassField *field, const Instance &receiver) const {
    const size_t i = slot(field, receiver);
    if (holds(entries_[i], field, receiver)) return i;
    if (holds(entries_[i ^ 1], field, receiver)) return i ^ 1;
    return kSlots;
  }
  static bool same_receiver(const std::optional<ClassType> &kept, const Instance &receiver) {
    const ClassType &c = receiver.class_type();
    return kept && same(kept->cls().arc(), c.cls().arc()) &&
           kept->targs().shares_pair_with(c.targs()) &&
           same(kept->library_facts(), c.library_facts());
  }
  // The receiver's kind is part of the key: a method's body reads a member through `Self` and
  // its callers through the class type, and the two views would otherwise evict each other.
  static size_t slot(const ClassField *field, const Instance &receiver) {
    const ClassType &c = receiver.class_type();
    uint64_t h = reinterpret_cast<uintptr_t>(field) * 0x9e3779b97f4a7c15ULL;
    h ^= reinterpret_cast<uintptr_t>(&c.cls().def()) * 0xc2b2ae3d27d4eb4fULL;
    h ^= reinterpret_cast<uintptr_t>(c.targs().pair_identity()) * 0x165667b19e3779f9ULL;
    h ^= (static_cast<uint64_t>(receiver.kind()) + 1) * 0xd6e8feb86659fd93ULL;
    return static_cast<size_t>(h >> 40) & (kSlots - 1);
  }

  std::array<Entry, kSlots> entries_;
  std::vector<uint16_t> used_;
};

// The two tables of a thread, dropped together when its worker idles.
struct MemberViewTables {
  std::array<MemberViewCache, 2> of;
  MemberViewTables() { drop_when_worker_idles(&MemberViewCache::clear_this_threads); }
};

MemberViewCache &MemberViewCache::for_this_thread(View v) {
  // Made by the threads that read members, on the heap: the tables themselves in thread-local
  // storage put 80 KB into every thread of the process, zeroed as it starts, the threads that
  // never solve included.
  thread_local std::unique_ptr<MemberViewTables> tables;
  if (tables == nullptr) [[unlikely]]
    tables = std::make_unique<MemberViewTables>();
  return tables->of[static_cast<size_t>(v)];
}

// The table for views of `field` through `receiver`, or null when they are not kept.
MemberViewCache *member_views(const std::shared_ptr<const ClassField> *owner,
                              const Instance &receiver, MemberViewCache::View v) {
  const bool cacheable = owner != nullptr && (receiver.kind() == Instance::Kind::ClassType ||
                                              receiver.kind() == Instance::Kind::SelfType);
  return cacheable ? &MemberViewCache::for_this_thread(v) : nullptr;
}

// The member's type instantiated for `receiver` and expanded. `owner`, when given, holds the
// field and lets the view be kept for the next read.
Type expanded_member_type(AnswersSolver &s, const ClassField &field,
                          const std::shared_ptr<const ClassField> *owner,
                          const Instance &receiver) {
  MemberViewCache *cache = member_views(owner, receiver, MemberViewCache::View::Expanded);
  if (cache != nullptr)
    if (const Type *kept = cache->find(&field, receiver)) return *kept;
  Type t = field.ty();
  instantiate_type_for(s, t, receiver);
  // Expanding a type without solver variables only simplifies it, which depends on the type
  // alone.
  const bool keep = cache != nullptr && !holds_var(t);
  expand_member_type(s, t);
  if (keep) cache->keep(*owner, receiver, t);
  return t;
}

} // namespace

void release_member_views_of_this_thread() { MemberViewCache::clear_this_threads(); }

namespace {
// The worker loops of runs open on this thread.
thread_local uint32_t runs_keeping_views = 0;
} // namespace

void release_member_views_after_module() {
  if (runs_keeping_views == 0) MemberViewCache::clear_this_threads();
}

MemberViewsKeptForRun::MemberViewsKeptForRun() { ++runs_keeping_views; }

MemberViewsKeptForRun::~MemberViewsKeptForRun() {
  if (--runs_keeping_views == 0) MemberViewCache::clear_this_threads();
}

ClassField instantiate_field_for(AnswersSolver &s, const ClassField &field,
                                 const Instance &instance) {
  return instantiate_field(field, [&](Type &t) { instantiate_type_for(s, t, instance); });
}

Type instantiate_member_type_for(AnswersSolver &s, const std::shared_ptr<const ClassField> &field,
                                 const Instance &instance) {
  MemberViewCache *cache = member_views(&field, instance, MemberViewCache::View::Instantiated);
  if (cache != nullptr)
    if (const Type *kept = cache->find(field.get(), instance)) return *kept;
  Type t = field->ty();
  instantiate_type_for(s, t, instance);
  if (cache != nullptr && !holds_var(t)) cache->keep(field, instance, t);
  return t;
}

std::optional<Type> bind_instantiated_member(AnswersSolver &s,
                                             const std::shared_ptr<const ClassField> &field,
                                             const Instance &instance, const Type &method) {
  // Binding a function-like type to a class type makes no union and asks nothing of the
  // module, so the bound view is a function of the instantiated one and the receiver.
  MemberViewCache *cache = member_views(&field, instance, MemberViewCache::View::Instantiated);
  if (cache != nullptr)
    if (const Type *kept = cache->find(field.get(), instance, /*bound=*/true)) return *kept;
  std::optional<Type> bound = make_bound_method(s, instance, method);
  if (cache != nullptr && bound &&
      (method.is(TypeKind::Function) || method.is(TypeKind::Forall) ||
       method.is(TypeKind::Overload)) &&
      !holds_var(*bound))
    cache->keep_bound(field.get(), instance, *bound);
  return bound;
}

// --- Views --------------------------------------------------------------------------------------

namespace {

ClassAttribute instance_view(AnswersSolver &s, const Name &name, const ClassField &field,
                             const std::shared_ptr<const ClassField> *owner,
                             const Instance &instance);

// `instance_view` with the receiver the member's types are instantiated for: the instance
// itself, or for `__new__` the variable `self_var` (not null then) standing for it.
ClassAttribute instance_view_through(AnswersSolver &s, const Name &name, const ClassField &field,
                                     const std::shared_ptr<const ClassField> *owner,
                                     const Instance &instance, const Instance &receiver,
                                     const Quantified *self_var) {
  // Only the types of the field are instantiated; its other parts are read where they are.
  const ClassFieldInner &inner = field.inner();
  auto instantiated = [&] {
    if (owner != nullptr) return instantiate_member_type_for(s, *owner, receiver);
    Type t = inner.ty;
    instantiate_type_for(s, t, receiver);
    return t;
  };
  switch (inner.kind()) {
  case ClassFieldInner::Kind::Property: {
    const Type ty = instantiated();
    auto bind = [&](const Type &t) {
      std::optional<Type> b = make_bound_method(s, instance, t);
      return b ? *b : t;
    };
    // The setter is the recorded one: `property(fget, fset)` in a class body stores the
    // getter with the setter in its metadata, a `@x.setter` definition stores itself.
    if (const PropertyMetadata *pm = property_metadata(ty); pm && pm->role == PropertyRole::Setter)
      return ClassAttribute::property(bind(pm->getter), bind(pm->setter ? *pm->setter : ty),
                                      instance.cls());
    return ClassAttribute::property(bind(ty), std::nullopt, instance.cls());
  }
  case ClassFieldInner::Kind::Descriptor: {
    std::optional<DescriptorBase> base = instance.to_descriptor_base();
    TORVANE_CHECK(base.has_value(), "A descriptor attribute should always have a valid base");
    Descriptor d = *inner.descriptor_info;
    d.cls.targs_mut().recurse_mut([&](Type &t) { instantiate_type_for(s, t, receiver); });
    return ClassAttribute::descriptor_of(std::move(d), std::move(*base));
  }
  case ClassFieldInner::Kind::Method: {
    // A method read through a class type (not its `__new__`) binds to the receiver alone, so
    // its bound view is kept with the expanded one; a bare callable is not, it is wrapped with
    // the reading module's name.
    MemberViewCache *cache = self_var != nullptr
                                 ? nullptr
                                 : member_views(owner, receiver, MemberViewCache::View::Expanded);
    if (cache != nullptr)
      if (const Type *kept = cache->find(&field, receiver, /*bound=*/true))
        return inner.is_classvar ? ClassAttribute::read_only(*kept, ReadOnlyReason::Kind::ClassVar)
                                 : ClassAttribute::read_write(*kept, /*is_data=*/false);
    Type t = expanded_member_type(s, field, owner, receiver);
    const bool keep_bound =
        cache != nullptr &&
        (t.is(TypeKind::Function) || t.is(TypeKind::Forall) || t.is(TypeKind::Overload));
    if (t.is(TypeKind::Callable)) {
      FuncMetadata md(
          FunctionKind::synthesized(Arc<FuncSymbol>::make(s.module(), std::nullopt, name)));
      t = Function(t.get<TypeKind::Callable>(), std::move(md)).to_type();
    }
    if (self_var != nullptr) t = wrap_with_quantified(std::move(t), *self_var);
    std::optional<Type> bound = make_bound_method(s, receiver, t);
    if (!bound)
      bound = make_bound_method_helper(s, receiver.to_class_base().to_type(), t, class_rule);
    Type result = bound ? std::move(*bound) : std::move(t);
    if (self_var == nullptr) result = solve_receiver_tparams(s, std::move(result));
    if (keep_bound && !holds_var(result)) cache->keep_bound(&field, receiver, result);
    if (inner.is_classvar)
      return ClassAttribute::read_only(std::move(result), ReadOnlyReason::Kind::ClassVar);
    return ClassAttribute::read_write(std::move(result), /*is_data=*/false);
  }
  case ClassFieldInner::Kind::ProxyMethod: {
    std::optional<WithDefiningClass> target = get_class_member(s, instance.cls(), inner.target);
    // A target whose test comes back to this proxy (through its `__call__`, say) does not
    // resolve.
    auto &resolving = s.thread_state().proxy_targets_resolving();
    const std::pair<Class, Name> proxy{instance.cls(), name};
    if (target && !resolving.borrow()->contains(proxy)) {
      const ClassFieldInner &ti = target->field().inner();
      bool resolves = false;
      if (ti.kind() == ClassFieldInner::Kind::Method) {
        const FuncMetadata *md = toplevel_func_metadata(ti.ty);
        resolves = md != nullptr && !md->flags.is_staticmethod && !md->flags.is_classmethod &&
                   !md->flags.is_cached_property && !md->flags.property_metadata;
      } else if (ti.kind() == ClassFieldInner::Kind::ClassAttribute) {
        // Any value a call can run forwards: a class object, an instance with `__call__` and
        // `Any` as well as a function.
        Type tt = ti.ty;
        expand_member_type(s, tt);
        resolving.borrow_mut()->insert(proxy);
        resolves = resolves_as_call_target(s, std::move(tt));
        resolving.borrow_mut()->shift_remove(proxy);
      }
      if (resolves)
        return instance_view(s, inner.target, target->field(), &target->value, instance);
    }
    return ClassAttribute::no_access_of(
        NoAccessReason{NoAccessReason::Kind::ProxyTargetUnresolved, instance.cls(), inner.target});
  }
  case ClassFieldInner::Kind::NestedClass:
    return ClassAttribute::read_only(instantiated(),
                                     ReadOnlyReason::Kind::ClassObjectInitializedOnBody);
  case ClassFieldInner::Kind::ClassAttribute: {
    Type t = expanded_member_type(s, field, owner, receiver);
    std::optional<ReadOnlyReason> reason =
        inner.is_classvar ? std::optional<ReadOnlyReason>(ReadOnlyReason::Kind::ClassVar)
                          : inner.read_only_reason;
    if (std::optional<std::pair<Type, Type>> dj = django_field_instance_types(s, t)) {
      if (reason) return ClassAttribute::read_only(std::move(dj->first), std::move(*reason));
      ClassAttribute a = ClassAttribute::read_write(std::move(dj->first));
      a.write_ty = std::move(dj->second);
      return a;
    }
    if (inner.descriptor_range && t.is_union()) {
      std::optional<DescriptorBase> base = instance.to_descriptor_base();
      TORVANE_CHECK(base.has_value(),
                    "descriptor reads cannot be constructed for TypedDict instances");
      ClassAttribute a;
      a.kind = ClassAttribute::Kind::DescriptorUnion;
      a.descriptor_base = std::move(*base);
      const auto &ms = t.get<TypeKind::Union>().members;
      a.union_members.assign(ms.begin(), ms.end());
      a.descriptor_range = inner.descriptor_range;
      a.read_only_reason = std::move(reason);
      return a;
    }
    if (reason) return ClassAttribute::read_only(std::move(t), std::move(*reason));
    return ClassAttribute::read_write(std::move(t));
  }
  case ClassFieldInner::Kind::InstanceAttribute: {
    Type t = expanded_member_type(s, field, owner, receiver);
    if (inner.read_only_reason)
      return ClassAttribute::read_only(std::move(t), *inner.read_only_reason);
    return ClassAttribute::read_write(std::move(t));
  }
  }
  return ClassAttribute::read_write(Type::any_implicit());
}

ClassAttribute instance_view(AnswersSolver &s, const Name &name, const ClassField &field,
                             const std::shared_ptr<const ClassField> *owner,
                             const Instance &instance) {
  // `Self` in `__new__` becomes a type variable of its own signature. Every other read, nearly
  // all of them, goes through without building the variable.
  if (name == "__new__" && instance.kind() == Instance::Kind::ClassType) {
    const Quantified self_var =
        synthetic_self_var(instance.class_type(), instance.class_type().to_type());
    const Instance receiver = Instance::of_quantified(self_var, instance.class_type());
    return instance_view_through(s, name, field, owner, instance, receiver, &self_var);
  }
  return instance_view_through(s, name, field, owner, instance, instance, nullptr);
}

} // namespace

ClassAttribute as_instance_attribute(AnswersSolver &s, const Name &name, const ClassField &field,
                                     const Instance &instance) {
  return instance_view(s, name, field, nullptr, instance);
}

ClassAttribute as_instance_attribute(AnswersSolver &s, const Name &name,
                                     const WithDefiningClass &member, const Instance &instance) {
  return instance_view(s, name, member.field(), &member.value, instance);
}

ClassAttribute as_class_attribute_inner(AnswersSolver &s, const Name &name, const ClassField &field,
                                        const ClassBase &base, const Type *self_type_in) {
  const ClassType &cls = base.class_object();
  // `Self` in `__new__` becomes a type variable of its own signature.
  std::optional<Quantified> self_var;
  if (name == "__new__" && base.kind() == ClassBase::Kind::ClassDef)
    self_var = synthetic_self_var(cls, cls.to_type());
  Type self_type = self_var       ? self_var->to_type()
                   : self_type_in ? *self_type_in
                                  : base.to_self_type();
  bool mentions_params = false;
  ClassField f = [&] {
    if (base.kind() == ClassBase::Kind::ClassDef) {
      Arc<TParams> ps = class_tparams(s, cls.cls());
      return instantiate_field(field, [&](Type &t) {
        subst_self_type_mut(t, self_type);
        if (ps->empty()) return;
        // A method read from the unapplied class is generic in the class's parameters; one
        // with a default takes it, as the class named bare stands for its defaults.
        if (is_function_type(t) || t.is(TypeKind::BoundMethod)) {
          std::vector<Quantified> open;
          std::vector<Type> values;
          values.reserve(ps->size());
          Substitution defaults;
          for (const Quantified &q : *ps) {
            if (!q.default_ty) {
              open.push_back(q);
              continue;
            }
            Type v = defaults.substitute_into(*q.default_ty);
            if (q.kind == QuantifiedKind::TypeVarTuple && v.is(TypeKind::Unpack))
              v = Tuple::unpacked({}, v.wrapped(), {}).to_type();
            values.push_back(std::move(v));
            defaults.insert(q, values.back());
          }
          if (!defaults.empty()) defaults.substitute_into_mut(t);
          if (!open.empty()) add_signature_tparams(t, open, open, {});
          return;
        }
        mentions_params = mentions_any_of(t, *ps);
      });
    }
    return instantiate_field(field, [&](Type &t) {
      subst_self_type_mut(t, self_type);
      if (cls.targs().empty()) {
        mentions_params = false;
        return;
      }
      if (is_function_type(t)) {
        cls.targs().substitute_into_mut(t);
        return;
      }
      mentions_params = mentions_any_of(t, *cls.targs().tparams());
    });
  }();
  ClassFieldInner &inner = f.inner_mut();
  Type class_obj = base.to_type();
  auto expand = [&](Type &t) {
    s.solver().expand_mut(t);
    finalize_free_quantifieds_mut(t);
  };
  auto bind_to_class = [&](Type t) {
    std::optional<Type> b = make_bound_method_helper(s, class_obj, t, class_rule);
    return b ? std::move(*b) : std::move(t);
  };
  switch (inner.kind()) {
  case ClassFieldInner::Kind::Property: {
    Type t = inner.ty;
    expand(t);
    return ClassAttribute::read_write(bind_to_class(std::move(t)));
  }
  case ClassFieldInner::Kind::Descriptor:
    return ClassAttribute::descriptor_of(*inner.descriptor_info,
                                         DescriptorBase::class_object(base));
  case ClassFieldInner::Kind::Method: {
    Type t = inner.ty;
    expand(t);
    if (self_type_in != nullptr && t.is(TypeKind::Overload))
      if (std::optional<Type> filtered = filter_overloads_by_self_type(s, t, *self_type_in))
        t = std::move(*filtered);
    if (self_var)
      return ClassAttribute::read_write(
          bind_to_class(wrap_with_quantified(std::move(t), *self_var)), /*is_data=*/false);
    return ClassAttribute::read_write(solve_receiver_tparams(s, bind_to_class(std::move(t))),
                                      /*is_data=*/false);
  }
  case ClassFieldInner::Kind::ClassAttribute:
    if (inner.initialization.kind() != ClassFieldInitialization::Kind::Method) {
      Type t = inner.ty;
      expand(t);
      if (mentions_params && base.kind() != ClassBase::Kind::SelfType)
        return ClassAttribute::no_access_of(
            NoAccessReason{NoAccessReason::Kind::ClassAttributeIsGeneric, cls.cls(), Name()});
      if (inner.descriptor_range && t.is_union()) {
        ClassAttribute a;
        a.kind = ClassAttribute::Kind::DescriptorUnion;
        a.descriptor_base = DescriptorBase::class_object(base);
        const auto &ms = t.get<TypeKind::Union>().members;
        a.union_members.assign(ms.begin(), ms.end());
        a.descriptor_range = inner.descriptor_range;
        a.is_instance_var = inner.is_instance_var;
        a.read_only_reason = inner.read_only_reason;
        return a;
      }
      Type r = bind_to_class(std::move(t));
      if (inner.read_only_reason)
        return ClassAttribute::read_only(std::move(r), *inner.read_only_reason);
      return ClassAttribute::read_write(std::move(r), true, inner.is_instance_var);
    }
    [[fallthrough]];
  case ClassFieldInner::Kind::InstanceAttribute:
    return ClassAttribute::no_access_of(
        NoAccessReason{NoAccessReason::Kind::ClassAttributeIsInstanceOnly, cls.cls(), Name()});
  case ClassFieldInner::Kind::ProxyMethod:
    return ClassAttribute::no_access_of(
        NoAccessReason{NoAccessReason::Kind::ProxyMethodOnClass, cls.cls(), Name()});
  case ClassFieldInner::Kind::NestedClass: {
    Type t = inner.ty;
    expand(t);
    return ClassAttribute::read_only(bind_to_class(std::move(t)),
                                     ReadOnlyReason::Kind::ClassObjectInitializedOnBody);
  }
  }
  return ClassAttribute::read_write(Type::any_implicit());
}

std::optional<ClassAttribute> instance_attribute_view(AnswersSolver &s, const ClassType &cls,
                                                      const Name &name, const Type *receiver) {
  if (cls.library_facts())
    if (std::optional<ClassAttribute> v = library_instance_attribute(s, cls, name)) return v;
  std::optional<WithDefiningClass> m = get_class_member(s, cls.cls(), name);
  if (!m) return std::nullopt;
  return as_instance_attribute(s, name, *m,
                               receiver ? Instance::of_class_type(cls, *receiver)
                                        : Instance::of_class_type(cls));
}

bool find_instance_attribute(AnswersSolver &s, const ClassType &cls, const Name &name,
                             const Type *receiver, const AttributeBase1 &base, LookupResult &out) {
  if (cls.library_facts()) {
    std::optional<ClassAttribute> v = instance_attribute_view(s, cls, name, receiver);
    if (!v) return false;
    out.found_class_attribute(std::move(*v), base);
    return true;
  }
  std::optional<WithDefiningClass> m = get_class_member(s, cls.cls(), name);
  if (!m) return false;
  out.found_class_attribute(as_instance_attribute(s, name, *m,
                                                  receiver ? Instance::of_class_type(cls, *receiver)
                                                           : Instance::of_class_type(cls)),
                            base);
  return true;
}

std::optional<ClassAttribute> class_attribute_view(AnswersSolver &s, const ClassBase &base,
                                                   const Name &name) {
  std::optional<WithDefiningClass> m = get_class_member(s, base.class_object().cls(), name);
  if (!m) return std::nullopt;
  Type self = base.to_self_type();
  return as_class_attribute_inner(s, name, m->field(), base, &self);
}

std::optional<ClassAttribute> get_metaclass_attribute(AnswersSolver &s, const ClassBase &base,
                                                      const Name &name) {
  ClassType meta = class_metaclass(s, base.class_object().cls());
  if (name == "__call__" && meta.has_known_class(KnownClass::Builtins_type)) {
    // Calling a class through `type.__call__` checks against the class's own constructor.
    return ClassAttribute::read_write(s.queries().constructor_to_callable(base.class_object()));
  }
  std::optional<WithDefiningClass> m = get_class_member(s, meta.cls(), name);
  if (!m) return std::nullopt;
  // The class object is the metaclass's instance; a generic metaclass's parameters take the
  // arguments the class's `metaclass=` gave it.
  const Instance instance = Instance::of_class_object(base);
  if (meta.targs().empty()) return as_instance_attribute(s, name, m->field(), instance);
  const ClassField field =
      instantiate_field(m->field(), [&](Type &t) { meta.targs().substitute_into_mut(t); });
  return as_instance_attribute(s, name, field, instance);
}

} // namespace torvane::alt
