/*
 * Finds the source range to blame for a key of each family, and holds the comparison and printing
 * of answers that the policies in families.h call through overloads. A range comes from the key
 * itself, from its binding, or from the class the binding points at. One switch serves both a
 * family known only at run time and one fixed as a template argument. The comparison walks a type
 * and then its facets, stopping at the first difference.
 */
#include "lib/alt/answers/families.h"

#include <fmt/format.h>

namespace torvane::alt::family_detail {

namespace {

// The range of the class's name: the KeyClass key at the class index.
py::TextRange class_name_range(const binding::Bindings &b, Idx<binding::KeyClass> cls) {
  return b.idx_to_key(cls).range();
}

// Key types expose their range either as a method or as a plain field, and the `requires` test
// picks the form at compile time. A key type with neither fails to compile here.
template <class K> py::TextRange own_key_range(const binding::Bindings &b, uint32_t idx) {
  const K &key = b.idx_to_key(Idx<K>::new_(idx));
  if constexpr (requires { key.range(); }) {
    return key.range();
  } else {
    return key.range;
  }
}

// Flattens the facet in the order `recurse` visits it. `answer_eq` compares two such lists by
// position, so that order must be the same for equal facets.
std::vector<Type> facet_types(const NarrowedFacet &f) {
  std::vector<Type> out;
  f.recurse([&](const Type &t) { out.push_back(t); });
  return out;
}

} // namespace

namespace {

// The switch of `family_error_range`, inlined so that a family known when compiling drops it.
[[gnu::always_inline]] inline py::TextRange error_range_in(const binding::Bindings &b,
                                                           binding::Family family, uint32_t idx) {
  using F = binding::Family;
  // There is no `default`, so a compiler that warns about unhandled enumerators can point at a
  // family added without a case.
  switch (family) {
  case F::Key:
    return own_key_range<binding::Key>(b, idx);
  case F::KeyExpect:
    return own_key_range<binding::KeyExpect>(b, idx);
  case F::KeyTypeAlias:
    return b.get(Idx<binding::KeyTypeAlias>::new_(idx)).range;
  case F::KeyClass:
    return own_key_range<binding::KeyClass>(b, idx);
  case F::KeyTParams:
    return b.get(Idx<binding::KeyTParams>::new_(idx)).name.range;
  // The class families take two steps: the binding gives the class index, and the class key at
  // that index gives the range.
  case F::KeyClassBaseType:
    return class_name_range(b, b.get(Idx<binding::KeyClassBaseType>::new_(idx)).class_idx);
  case F::KeyClassField:
    return b.get(Idx<binding::KeyClassField>::new_(idx)).range;
  case F::KeyVariance:
    return class_name_range(b, b.get(Idx<binding::KeyVariance>::new_(idx)).class_key);
  case F::KeyClassChecks:
    return class_name_range(b, b.get(Idx<binding::KeyClassChecks>::new_(idx)).class_idx);
  case F::KeyClassSynthesizedFields:
    return class_name_range(b, b.get(Idx<binding::KeyClassSynthesizedFields>::new_(idx)).class_idx);
  case F::KeyExport: {
    // The range of the main-family key the export names.
    const auto &e = b.get(Idx<binding::KeyExport>::new_(idx));
    // Must come before the dereference below, which is undefined on an empty optional.
    TORVANE_CHECK(e.idx.has_value(), "an export names a key of the module");
    return b.idx_to_key(*e.idx).range();
  }
  case F::KeyDecorator:
    return own_key_range<binding::KeyDecorator>(b, idx);
  case F::KeyDecoratedFunction:
    return own_key_range<binding::KeyDecoratedFunction>(b, idx);
  case F::KeyUndecoratedFunction:
    return own_key_range<binding::KeyUndecoratedFunction>(b, idx);
  case F::KeyUndecoratedFunctionRange:
    return b.get(Idx<binding::KeyUndecoratedFunctionRange>::new_(idx)).id.range;
  case F::KeyAnnotation:
    return b.idx_to_key(Idx<binding::KeyAnnotation>::new_(idx)).range;
  case F::KeyClassMetadata:
    return class_name_range(b, b.get(Idx<binding::KeyClassMetadata>::new_(idx)).class_idx);
  case F::KeyDjangoRelations:
    // Neither key nor binding is consulted: the result is an empty range at offset 0.
    return py::TextRange{0, 0};
  case F::KeyClassMro:
    return class_name_range(b, b.get(Idx<binding::KeyClassMro>::new_(idx)).class_idx);
  case F::KeyClassDisjointBase:
    return class_name_range(b, b.get(Idx<binding::KeyClassDisjointBase>::new_(idx)).class_idx);
  case F::KeyAbstractClassCheck:
    return class_name_range(b, b.get(Idx<binding::KeyAbstractClassCheck>::new_(idx)).class_idx);
  case F::KeyClassSubscriptSymmetry:
    return class_name_range(b, b.get(Idx<binding::KeyClassSubscriptSymmetry>::new_(idx)).class_idx);
  case F::KeyLegacyTypeParam:
    return own_key_range<binding::KeyLegacyTypeParam>(b, idx);
  case F::KeyYield:
    return own_key_range<binding::KeyYield>(b, idx);
  case F::KeyYieldFrom:
    return own_key_range<binding::KeyYieldFrom>(b, idx);
  }
  // Reached only by a value that matches no case, such as an integer cast to the enum.
  TORVANE_FATAL("no key family {}", static_cast<int>(family));
}

} // namespace

py::TextRange family_error_range(const binding::Bindings &b, binding::Family family, uint32_t idx) {
  return error_range_in(b, family, idx);
}

template <binding::Family kFamily>
py::TextRange family_error_range_of(const binding::Bindings &b, uint32_t idx) {
  return error_range_in(b, kFamily, idx);
}

// The header only declares the template, so each family in the list needs an instantiation here,
// or `KeyFamily<K>::error_range` would not link. B and E are unused but keep the macro's shape.
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  template py::TextRange family_error_range_of<binding::Family::K>(const binding::Bindings &,      \
                                                                   uint32_t);
#include "lib/binding/key_kinds.def"

// The same `ctx` goes through every comparison, so identities paired while comparing the main type
// also bind the facet types.
bool answer_eq(const TypeInfo &a, const TypeInfo &b, TypeEqCtx &ctx) {
  if (!type_eq(a.ty, b.ty, ctx)) return false;
  // Absent facets equal only absent facets: a present but empty set against none gives false.
  if (!a.facets || !b.facets) return !a.facets && !b.facets;
  // Equal sizes let the loop test only `ia` against its end while `ib` advances in step.
  if (a.facets->size() != b.facets->size()) return false;
  auto ia = a.facets->begin();
  auto ib = b.facets->begin();
  for (; ia != a.facets->end(); ++ia, ++ib) {
    const auto &[ka, fa] = *ia;
    const auto &[kb, fb] = *ib;
    // Entries are paired by iteration position, not looked up by key.
    if (!(ka == kb)) return false;
    std::vector<Type> ta = facet_types(fa);
    std::vector<Type> tb = facet_types(fb);
    if (ta.size() != tb.size()) return false;
    for (size_t i = 0; i < ta.size(); ++i) {
      if (!type_eq(ta[i], tb[i], ctx)) return false;
    }
  }
  return true;
}

// Serves as the neutral answer for type aliases.
TypeAlias recursive_type_alias() {
  return TypeAlias::new_(Name("recursive"), Type::any_implicit(), TypeAliasStyle::LegacyImplicit);
}

std::string display_answer(const TypeInfo &a) { return a.display(); }
std::string display_answer(const Type &a) { return display_string(a); }
std::string display_answer(const TypeAlias &a) { return a.display(); }
std::string display_answer(const NoneIfRecursive<Class> &a) {
  // An empty value is the placeholder of a class still being calculated.
  return a.value ? display_string(*a.value) : "recursive";
}
std::string display_answer(const Arc<TParams> &a) {
  std::string out;
  debug_fmt(out, *a);
  return out;
}
std::string display_answer(const Decorator &a) { return display_string(a.ty); }
std::string display_answer(const AnnotationWithTarget &a) { return a.annotation.display(); }
std::string display_answer(const LegacyTypeParameterLookup &a) {
  // The lookup holds either a type or a parameter, so test which before reading one.
  if (!a.is_parameter()) return display_string(a.ty());
  std::string out;
  debug_fmt(out, a.param());
  return out;
}
std::string display_answer(const YieldResult &a) {
  // Doubled braces print as single ones: types shown as A and B give `YieldResult { yield_ty: A,
  // send_ty: B }`.
  return fmt::format("YieldResult {{ yield_ty: {}, send_ty: {} }}", display_string(a.yield_ty),
                     display_string(a.send_ty));
}
std::string display_answer(const YieldFromResult &a) {
  return fmt::format("YieldFromResult {{ yield_ty: {}, send_ty: {}, return_ty: {} }}",
                     display_string(a.yield_ty), display_string(a.send_ty),
                     display_string(a.return_ty));
}
std::string display_answer(const EmptyAnswer &) { return "EmptyAnswer"; }
std::string display_answer(const UndecoratedFunctionRangeAnswer &a) {
  // Prints offsets only, so a range from 4 to 9 gives `4..9`. Equality of this answer likewise
  // looks at the range alone.
  return fmt::format("{}..{}", a.id.range.start, a.id.range.end);
}
std::string display_answer(bool a) { return a ? "true" : "false"; }

} // namespace torvane::alt::family_detail
