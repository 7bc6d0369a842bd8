/*
 * Answers class queries from an in-memory table of facts for each class, in place of a real
 * solver. `define` creates a class and its entry, the setters edit that entry, and the query
 * methods read it back. Bases must be set before the first MRO request, because the MRO is
 * computed once from them and then kept. Subtype checks walk that MRO, and reports gather in one
 * collector that `take_messages` drains.
 */
#include "lib/alt/class/testing/fake_context.h"

#include "types/quantified_ops.h"

namespace torvane::testing {

namespace {

// Diagnostics land at the start of a small blank module.
Module fake_error_module() {
  return Module::new_(ModuleName::from_str("errors"), ModulePath::filesystem("errors.py"),
                      std::make_shared<const std::string>(std::string(16, ' ')));
}

} // namespace

FakeClassContext::FakeClassContext(World &world)
    : world_(&world), errors_(fake_error_module(), error::ErrorStyle::Delayed) {}

std::vector<std::string> FakeClassContext::take_messages() {
  std::vector<std::string> out;
  for (const error::Error &e : errors_.take_errors()) out.push_back(e.msg_header());
  return out;
}

Class FakeClassContext::define(std::string_view name, std::vector<Quantified> tparams,
                               std::string_view module) {
  uint32_t index = next_index_++;
  // An empty list becomes a null pointer, which marks the class as not generic below.
  Arc<TParams> ps = tparams.empty() ? Arc<TParams>() : TParams::make(std::move(tparams));
  Class c =
      Class::new_(ClassDefIndex{index}, Identifier{Name(name), TextRange{0, 1}},
                  NestingContext::toplevel(), world_->module(module),
                  ps ? PrecomputedTParams::precomputed(ps) : PrecomputedTParams::not_generic(),
                  false, std::nullopt);
  // Creates the entry now; the `find`-based queries below answer null or empty for a class without
  // one.
  facts(c);
  return c;
}

FakeClassContext::Facts &FakeClassContext::facts(const Class &cls) { return facts_[cls.key_eq()]; }

void FakeClassContext::set_bases(const Class &cls, std::vector<ClassType> bases) {
  // Edited in place, so a pointer handed out earlier by `get_base_types_for_class` sees the new
  // bases. Ranges and types are pushed in pairs to keep their indexes aligned.
  auto &b = *facts(cls).bases;
  b.base_types.clear();
  b.base_ranges.clear();
  for (auto &t : bases) {
    b.base_ranges.push_back(TextRange{0, 0});
    b.base_types.push_back(std::move(t));
  }
}

ClassMetadata &FakeClassContext::metadata(const Class &cls) { return *facts(cls).metadata; }

void FakeClassContext::set_field(const Class &cls, std::string_view name, ClassField field) {
  Facts &f = facts(cls);
  // The order records a name once: setting `a`, `b`, then `a` again replaces the first field but
  // keeps the order `a`, `b`.
  if (f.fields.find(name) == f.fields.end()) f.field_order.push_back(Name(name));
  f.fields.insert_or_assign(std::string(name),
                            std::make_shared<const ClassField>(std::move(field)));
}

void FakeClassContext::set_synthesized(const Class &cls, ClassSynthesizedFields fields) {
  facts(cls).synthesized = std::make_shared<const ClassSynthesizedFields>(std::move(fields));
}

ClassType FakeClassContext::own(const Class &cls) {
  const PrecomputedTParams &src = cls.tparams_source();
  if (src.kind != PrecomputedTParams::Kind::Precomputed) return ClassType(cls);
  std::vector<Type> args;
  for (const auto &p : *src.tparams) args.push_back(p.to_type());
  return ClassType(cls, TArgs::make(src.tparams, std::move(args)));
}

// Nothing is checked here, so the caller must pass one argument for each parameter, in order.
ClassType FakeClassContext::of(const Class &cls, std::vector<Type> args) {
  return ClassType(cls, TArgs::make(cls.tparams_source().tparams, std::move(args)));
}

std::shared_ptr<const ClassMetadata> FakeClassContext::get_metadata_for_class(const Class &cls) {
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? nullptr : it->second.metadata;
}

std::shared_ptr<const ClassBases> FakeClassContext::get_base_types_for_class(const Class &cls) {
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? nullptr : it->second.bases;
}

std::shared_ptr<const ClassMro> FakeClassContext::get_mro_for_class(const Class &cls) {
  Facts &f = facts(cls);
  if (f.mro) return f.mro;
  // A base chain leading back to this class asks again during the calculation; null ends that
  // loop.
  if (f.computing_mro) return nullptr;
  f.computing_mro = true;
  auto mro = std::make_shared<const ClassMro>(calculate_class_mro(cls, *this, errors_));
  // The calculation can come back here for other classes and add entries, so the entry is looked
  // up again instead of reusing `f`.
  Facts &again = facts(cls);
  again.computing_mro = false;
  again.mro = mro;
  return mro;
}

Arc<TParams> FakeClassContext::get_tparams_answer(const Class &cls) {
  return cls.tparams_source().tparams;
}

std::shared_ptr<const ClassField>
FakeClassContext::get_non_synthesized_field_from_current_class_only(const Class &cls,
                                                                    const Name &name) {
  auto it = facts_.find(cls.key_eq());
  if (it == facts_.end()) return nullptr;
  auto f = it->second.fields.find(name.view());
  return f == it->second.fields.end() ? nullptr : f->second;
}

std::vector<Name> FakeClassContext::get_class_field_names(const Class &cls) {
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? std::vector<Name>() : it->second.field_order;
}

std::shared_ptr<const ClassSynthesizedFields>
FakeClassContext::get_synthesized_fields(const Class &cls) {
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? nullptr : it->second.synthesized;
}

bool FakeClassContext::is_subset_eq(const Type &got, const Type &want) {
  if (want.is_any() || got.is_any() || got == want) return true;
  const ClassType *g = got.get_if<TypeKind::ClassType>();
  const ClassType *w = want.get_if<TypeKind::ClassType>();
  // Types other than classes match only when equal or `Any`, which the first test has settled.
  if (g == nullptr || w == nullptr) return false;
  if (g->cls() == w->cls()) {
    if (g->targs().size() != w->targs().size()) return false;
    // Both directions must hold, which makes parameters invariant: a list of a subclass is no list
    // of its base, though `Any` passes either way.
    for (size_t i = 0; i < g->targs().size(); ++i)
      if (!is_subset_eq(g->targs().args()[i], w->targs().args()[i]) ||
          !is_subset_eq(w->targs().args()[i], g->targs().args()[i]))
        return false;
    return true;
  }
  auto mro = get_mro_for_class(g->cls());
  if (!mro) return false;
  // Ancestors are written in the parameters of the class of `g`. If `D[T]` derives from `C[T]`,
  // then `D[int]` is compared as `C[int]`.
  for (const auto &a : mro->ancestors())
    if (a.cls() == w->cls())
      return is_subset_eq(a.substitute_with(g->targs().substitution()).to_type(), want);
  // With no matching ancestor, only `object` still accepts the type.
  return w->cls() == stdlib().object().cls();
}

void FakeClassContext::check_type_argument(const Type &arg, const Type &bound,
                                           const Quantified &param, TextRange range,
                                           error::ErrorCollector &errors) {
  if (is_subset_eq(arg, bound)) return;
  errors
      .builder(range, ErrorKind::BadSpecialization,
               fmt::format("`{}` is not assignable to upper bound `{}` of type variable `{}`",
                           display_string(arg), display_string(bound), param.name.view()))
      .emit();
}

} // namespace torvane::testing
