// Each question of `AdHocQueries` is one closure over the throwaway solver of `ad_hoc_solve`.

#include "lib/state/ad_hoc_queries.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/bind_function.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/state/internal/ad_hoc_solve.h"
#include "lib/state/state.h"
#include "types/all.h"
#include "types/simplify.h"
#include "types/type_ops.h"
#include "util/check.h"

namespace torvane {

// Answers one-off type questions about a module by running a closure against a temporary
// AnswersSolver, built from the module's load and answers steps and destroyed when the closure
// ends. The closures capture arguments by reference, which holds because they run before the
// method returns, and results leave by value. When either step has no result the closure does not
// run, and the caller gets an empty optional, or false from the two methods that solve without
// returning a value. With nested optionals, the outer level tells whether the solve ran and the
// inner one is the answer.
std::optional<bool> AdHocQueries::is_subset_eq(std::string_view task, const Type &got,
                                               const Type &want) {
  return ad_hoc_solve(transaction_, handle_, task,
                      [&](alt::AnswersSolver &s) { return alt::is_subset_eq(s, got, want); });
}

std::optional<bool> AdHocQueries::has_superclass(std::string_view task, const Class &cls,
                                                 const Class &target) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    return s.queries().has_superclass(cls, target);
  });
}

// The outer vector has one entry per input type, in input order, so callers can match results to
// types by index. An empty `types` gives an empty vector, which differs from the empty optional of
// a solve that did not run.
std::optional<std::vector<std::vector<alt::AttrInfo>>>
AdHocQueries::attributes(std::string_view task, const std::vector<Type> &types,
                         const std::optional<py::Name> &name, bool include_types,
                         bool keep_fallback) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    std::vector<std::vector<alt::AttrInfo>> out;
    out.reserve(types.size());
    for (const Type &ty : types) {
      out.push_back(alt::completions(s, ty, name, include_types, keep_fallback));
    }
    return out;
  });
}

std::optional<AttributesAgainst>
AdHocQueries::attributes_against(std::string_view task, const Type &type, const Type &expected) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    AttributesAgainst out;
    // The two flags are include_types and keep_fallback, in the order `attributes` passes them.
    // Types are requested because the loop below compares each attribute's type with `expected`.
    out.infos = alt::completions(s, type, std::nullopt, true, true);
    out.incompatible.reserve(out.infos.size());
    // Keeps `incompatible` parallel to `infos`: entry i judges infos[i]. An attribute without a
    // type gets false, so false means "fits or unknown". With `expected` int, attributes typed
    // int, untyped and str give false, false, true.
    for (const alt::AttrInfo &info : out.infos)
      out.incompatible.push_back(info.ty && !alt::is_subset_eq(s, *info.ty, expected));
    return out;
  });
}

std::optional<ClassAncestry> AdHocQueries::ancestry(std::string_view task, const Class &cls) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    ClassAncestry out;
    std::shared_ptr<const ClassMro> mro = alt::SolvingContextQueries(s).get_mro_for_class(cls);
    // Without an MRO the result is still an answer, a default ClassAncestry with no ancestors, and
    // not an empty optional.
    if (!mro) return out;
    for (const ClassType &ancestor : mro->ancestors()) out.ancestors.push_back(ancestor);
    // Passed on beside the list so that a caller can tell a full ancestor list from one whose
    // linearization did not complete.
    out.complete = mro->linearization_complete();
    return out;
  });
}

// Each range is the position of the base's name in the module that defines the base, which need
// not be the module of `cls`. The module is returned with it because the range means nothing
// without it. Pairs follow the order of `base_types`.
std::optional<std::vector<std::pair<Module, py::TextRange>>>
AdHocQueries::base_classes(std::string_view task, const Class &cls) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    std::vector<std::pair<Module, py::TextRange>> out;
    std::shared_ptr<const ClassBases> bases =
        alt::SolvingContextQueries(s).get_base_types_for_class(cls);
    if (!bases) return out;
    for (const ClassType &base : bases->base_types)
      out.emplace_back(base.cls().module(), base.cls().qname().range());
    return out;
  });
}

// An inner empty optional means that the solve ran and no candidate declares the member.
std::optional<std::optional<std::pair<Module, py::TextRange>>>
AdHocQueries::overridden_member(std::string_view task, const Class &cls, std::string_view name) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    const Name member{name};
    std::vector<Class> candidates;
    if (std::shared_ptr<const ClassMro> mro =
            alt::SolvingContextQueries(s).get_mro_for_class(cls)) {
      for (const ClassType &ancestor : mro->ancestors()) candidates.push_back(ancestor.cls());
    }
    // `object` goes last so that a nearer ancestor wins over it. It also leaves one candidate to
    // search when the class has no MRO.
    candidates.push_back(s.stdlib().object().cls());
    std::optional<std::pair<Module, py::TextRange>> out;
    for (const Class &c : candidates) {
      // The first hit ends the search, so the nearest declaration is reported. If the ancestors
      // are B then A and both declare `run`, the result is the range in B, paired with B's module.
      if (std::optional<py::TextRange> range = alt::class_field_decl_range(s, c, member)) {
        out.emplace(c.module(), *range);
        break;
      }
    }
    return out;
  });
}

std::optional<std::vector<std::vector<std::shared_ptr<const ClassField>>>>
AdHocQueries::inherited_fields(std::string_view task, const Class &cls,
                               const std::vector<std::string> &names) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    // Sized up front so that out[i] belongs to names[i] even when nothing is found. The early
    // return for a missing MRO therefore still gives one empty list per name.
    std::vector<std::vector<std::shared_ptr<const ClassField>>> out(names.size());
    std::shared_ptr<const ClassMro> mro = alt::SolvingContextQueries(s).get_mro_for_class(cls);
    if (!mro) return out;
    for (size_t i = 0; i < names.size(); ++i) {
      const Name name(names[i]);
      // Collects the field from every ancestor that declares it, in MRO order, where
      // `overridden_member` stops at the first. For names `run` and `stop` with ancestors B and A
      // that both declare only `run`, the result is {B's run, A's run} and an empty list.
      for (const ClassType &ancestor : mro->ancestors()) {
        if (auto field = alt::get_declared_class_field(s, ancestor.cls(), name))
          out[i].push_back(std::move(field));
      }
    }
    return out;
  });
}

// `idx` must come from the bindings of this handle's module, since the solver looks it up in that
// module's own answers.
std::optional<Type> AdHocQueries::key_type(std::string_view task, Idx<binding::Key> idx) {
  return ad_hoc_solve(transaction_, handle_, task,
                      [&](alt::AnswersSolver &s) { return s.get_idx(idx)->ty; });
}

std::optional<size_t> AdHocQueries::solve_keys_within(std::string_view task, py::TextRange range) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    const alt::Answers &answers = s.answers();
    size_t inside = 0;
    auto family = [&]<class K>(binding::Family f) {
      // Key indices start at 1, so the loop runs through n inclusive: three keys are visited as 1,
      // 2 and 3.
      const auto n = static_cast<uint32_t>(answers.bindings().template keys<K>().len());
      for (uint32_t i = 1; i <= n; ++i) {
        const py::TextRange at = answers.key_range(alt::AnyIdx{static_cast<uint8_t>(f), i});
        // Only keys lying wholly inside count, with equal ends accepted. For a range of 10 to 20,
        // a key at 10 to 20 is solved and one at 15 to 21 is skipped.
        if (at.start < range.start || at.end > range.end) continue;
        ++inside;
        // A fresh scope per key, as the whole-module solve keeps one.
        alt::AnswerScope scope;
        alt::AnswersSolver keyed = s.with_answer_scope(scope);
        (void)keyed.get_idx(Idx<K>::new_(i));
      }
    };
// Including the definition list expands this macro once per key kind, so a kind added there is
// covered here too. Deriving the type and the Family value from the same K keeps them paired. The
// explicit operator() call is needed because K cannot be deduced from the argument.
#define TORVANE_KEY_FAMILY(K, B, E) family.template operator()<binding::K>(binding::Family::K);
#include "lib/binding/key_kinds.def"
    return inside;
  });
}

std::optional<Type> AdHocQueries::attribute_type(std::string_view task, const Type &object,
                                                 const py::Name &name, py::TextRange range) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    // The lookup needs a collector to report to. This one lives only for the call, so a failed
    // lookup shows only in the returned type.
    error::ErrorCollector discard =
        error::ErrorCollector::local(s.module(), error::ErrorStyle::Never);
    return alt::type_of_attr_get(s, object, name, range, discard);
  });
}

std::optional<Type> AdHocQueries::facet_chain_type(std::string_view task, const Type &root,
                                                   const std::vector<FacetKind> &facets,
                                                   py::TextRange range) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    error::ErrorCollector discard =
        error::ErrorCollector::local(s.module(), error::ErrorStyle::Never);
    alt::SolvingContextQueries queries(s);
    Type current = root;
    // Each step's result is the base of the next: for a root `x`, an attribute facet `a` and then
    // an index facet 0 give the type of `x.a`, then of `x.a[0]`. With no facets the root type
    // comes back unchanged.
    for (const FacetKind &facet : facets) {
      // A record without narrowed facets: every step is evaluated afresh.
      current = facet.kind() == FacetKind::Kind::Attribute
                    ? alt::type_of_attr_get(s, current, facet.attribute_name(), range, discard)
                    : queries.subscript_infer(TypeInfo(current), facet, range, discard).ty;
    }
    return current;
  });
}

std::optional<Type> AdHocQueries::constructor_callable(std::string_view task, const Class &cls) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    Type generic = s.queries().constructor_to_callable_for_class_def(cls);
    // For a class without type parameters that form is the class object itself (what an
    // assignability test compares), not the signature a call of it runs: the instance's own
    // constructor gives that.
    if (!generic.is(TypeKind::Type) || alt::class_metadata(s, cls)->is_typed_dict()) {
      // A typed dict leaves here even when its form is TypeKind::Type, so it does not reach the
      // instance constructor below.
      return generic;
    }
    // Empty type arguments fit because only classes whose form is the plain class object get this
    // far.
    return s.queries().constructor_to_callable(ClassType(cls, TArgs()));
  });
}

std::optional<Type> AdHocQueries::new_type_constructor(std::string_view task,
                                                       const Type &class_object) {
  // Tested before the solve, so a type that is not a class object costs no solver setup.
  if (!class_object.is(TypeKind::ClassDef)) return std::nullopt;
  const Class cls(class_object.shared_record<TypeKind::ClassDef>());
  // The closure returns an optional of its own, and value_or merges it with the outer one. Callers
  // cannot tell "not a NewType" from "the solve did not run".
  return ad_hoc_solve(transaction_, handle_, task,
                      [&](alt::AnswersSolver &s) -> std::optional<Type> {
                        if (!alt::class_metadata(s, cls)->is_new_type) return std::nullopt;
                        const Type instance = s.queries().promote_silently(cls);
                        const ClassType *ct = instance.get_if<TypeKind::ClassType>();
                        if (ct == nullptr) return std::nullopt;
                        std::optional<Type> new_ty = alt::get_dunder_new(s, *ct, false);
                        if (!new_ty) return std::nullopt;
                        // Binds `__new__` to the type of the instance, so the class argument is
                        // already supplied in the resulting signature. The empty callback ignores
                        // whatever the binding passes to it.
                        std::optional<Type> bound =
                            bind_function(s.solver(), *new_ty, type_of(instance), true,
                                          [](const Type &, const Type &) {});
                        // A failed bind counts as a broken invariant and not as a missing answer,
                        // unlike the earlier exits.
                        TORVANE_CHECK(bound.has_value(), "NewType __new__ method can be bound");
                        return s.solver().for_display(std::move(*bound));
                      })
      .value_or(std::nullopt);
}

std::optional<std::array<Type, 3>> AdHocQueries::coroutine_parts(std::string_view task,
                                                                 const Type &type) {
  // Flattened as in `new_type_constructor`: an empty result means either that the type could not
  // be unwrapped as a coroutine or that the solve did not run.
  return ad_hoc_solve(transaction_, handle_, task,
                      [&](alt::AnswersSolver &s) { return alt::unwrap_coroutine(s, type); })
      .value_or(std::nullopt);
}

std::optional<std::vector<Type>> AdHocQueries::enum_members(std::string_view task,
                                                            const Class &cls) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    std::shared_ptr<const narrow::EnumFacts> facts = alt::class_enum_facts(s, cls);
    // A class without enum facts gives an empty list, the same as an enum whose facts list no
    // members.
    return facts ? facts->members : std::vector<Type>{};
  });
}

std::optional<Type> AdHocQueries::unions_with_literals(std::string_view task,
                                                       std::vector<Type> members,
                                                       const Stdlib &stdlib) {
  return ad_hoc_solve(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    auto count = [&s](const Class &c) { return s.queries().get_expandable_enum_member_count(c); };
    // The leading :: is required, since the unqualified name would find this member function
    // first. `members` is moved out, so the closure must run no more than once.
    return ::torvane::unions_with_literals(std::move(members), stdlib, count, TypeHeap());
  });
}

std::optional<std::optional<Type>>
AdHocQueries::exported_type(std::string_view task, ModuleName module, std::string_view name) {
  return ad_hoc_solve(transaction_, handle_, task,
                      [&](alt::AnswersSolver &s) -> std::optional<Type> {
                        const Type *ty = s.get_from_export(module, std::nullopt, name);
                        if (ty == nullptr) return std::nullopt;
                        // Copies the type out, so the caller does not hold a pointer obtained from
                        // a solver that is about to be destroyed.
                        return *ty;
                      });
}

// Called for the solving it sets off; the answer itself is dropped. True means that the lookup
// ran, not that it found anything for the key.
template <class K>
bool AdHocQueries::solve_answer(std::string_view task, ModuleName module, const ModulePath &path,
                                const K &key) {
  return ad_hoc_solve_with(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    (void)s.get_from_module(module, path, key);
  });
}

// The template body is in this source file, so other sources can link only against the key types
// instantiated here. A further key type needs its own line.
template bool AdHocQueries::solve_answer(std::string_view, ModuleName, const ModulePath &,
                                         const binding::KeyClassMro &);
template bool AdHocQueries::solve_answer(std::string_view, ModuleName, const ModulePath &,
                                         const binding::KeyClassMetadata &);

// As with `solve_answer`, the field is discarded, and true is returned even when the class
// declares no field of that name.
bool AdHocQueries::solve_declared_class_field(std::string_view task, const Class &cls,
                                              const py::Name &name) {
  return ad_hoc_solve_with(transaction_, handle_, task, [&](alt::AnswersSolver &s) {
    (void)alt::get_declared_class_field(s, cls, name);
  });
}

} // namespace torvane
