// File: lib/alt/queries/testing/fake_solver_queries.cpp

#include "lib/alt/queries/testing/fake_solver_queries.h"

#include "lib/alt/call/call_args.h"
#include "types/quantified_ops.h"
#include "types/stdlib.h"

#include <fmt/format.h>

namespace torvane::testing {

namespace {

// Diagnostics land at the start of a small blank module.
Module fake_error_module() {
  return Module::new_(ModuleName::from_str("errors"), ModulePath::filesystem("errors.py"),
                      std::make_shared<const std::string>(std::string(16, ' ')));
}

} // namespace

FakeSolverQueries::FakeSolverQueries(World &world)
    : world_(&world), own_answers_(std::make_unique<FakeAnswers>(world)),
      own_solver_(std::make_unique<Solver>()), answers_(own_answers_.get()),
      solver_(own_solver_.get()), errors_(fake_error_module(), error::ErrorStyle::Delayed) {}

FakeSolverQueries::FakeSolverQueries(SubsetFixture &f)
    : world_(&f.world), answers_(&f.answers), solver_(&f.solver), module_(f.world.module("m")),
      errors_(fake_error_module(), error::ErrorStyle::Delayed) {}

const Module &FakeSolverQueries::module() {
  if (!module_) module_ = world_->module("m");
  return *module_;
}

std::vector<std::string> FakeSolverQueries::take_messages() {
  std::vector<std::string> out;
  for (const error::Error &e : errors_.take_errors()) out.push_back(e.msg_header());
  return out;
}

Class FakeSolverQueries::define(std::string_view name, std::vector<Quantified> tparams,
                                std::string_view module) {
  uint32_t index = next_index_++;
  Arc<TParams> ps = tparams.empty() ? Arc<TParams>() : TParams::make(std::move(tparams));
  Class c =
      Class::new_(ClassDefIndex{index}, Identifier{Name(name), TextRange{0, 1}},
                  NestingContext::toplevel(), world_->module(module),
                  ps ? PrecomputedTParams::precomputed(ps) : PrecomputedTParams::not_generic(),
                  false, std::nullopt);
  facts(c);
  return c;
}

FakeSolverQueries::Facts &FakeSolverQueries::facts(const Class &cls) {
  return facts_[cls.key_eq()];
}

void FakeSolverQueries::set_bases(const Class &cls, std::vector<ClassType> bases) {
  auto &b = *facts(cls).bases;
  b.base_types.clear();
  b.base_ranges.clear();
  for (auto &t : bases) {
    b.base_ranges.push_back(TextRange{0, 0});
    b.base_types.push_back(std::move(t));
  }
}

ClassMetadata &FakeSolverQueries::metadata(const Class &cls) { return *facts(cls).metadata; }

void FakeSolverQueries::set_field(const Class &cls, std::string_view name, ClassField field) {
  Facts &f = facts(cls);
  if (f.fields.find(name) == f.fields.end()) f.field_order.push_back(Name(name));
  f.fields.insert_or_assign(std::string(name),
                            std::make_shared<const ClassField>(std::move(field)));
}

void FakeSolverQueries::set_synthesized(const Class &cls, ClassSynthesizedFields fields) {
  facts(cls).synthesized = std::make_shared<const ClassSynthesizedFields>(std::move(fields));
}

ClassType FakeSolverQueries::own(const Class &cls) {
  const PrecomputedTParams &src = cls.tparams_source();
  if (src.kind != PrecomputedTParams::Kind::Precomputed) return ClassType(cls);
  std::vector<Type> args;
  for (const auto &p : *src.tparams) args.push_back(p.to_type());
  return ClassType(cls, TArgs::make(src.tparams, std::move(args)));
}

ClassType FakeSolverQueries::of(const Class &cls, std::vector<Type> args) {
  return ClassType(cls, TArgs::make(cls.tparams_source().tparams, std::move(args)));
}

std::shared_ptr<const ClassMetadata> FakeSolverQueries::get_metadata_for_class(const Class &cls) {
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? nullptr : it->second.metadata;
}

std::shared_ptr<const ClassBases> FakeSolverQueries::get_base_types_for_class(const Class &cls) {
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? nullptr : it->second.bases;
}

std::shared_ptr<const ClassMro> FakeSolverQueries::get_mro_for_class(const Class &cls) {
  Facts &f = facts(cls);
  if (f.mro) return f.mro;
  if (f.computing_mro) return nullptr;
  f.computing_mro = true;
  auto mro = std::make_shared<const ClassMro>(calculate_class_mro(cls, *this, errors_));
  Facts &again = facts(cls);
  again.computing_mro = false;
  again.mro = mro;
  return mro;
}

Arc<TParams> FakeSolverQueries::get_tparams_answer(const Class &cls) {
  const PrecomputedTParams &src = cls.tparams_source();
  if (src.kind == PrecomputedTParams::Kind::Precomputed) return src.tparams;
  return TParams::empty_list();
}

std::shared_ptr<const ClassField>
FakeSolverQueries::get_non_synthesized_field_from_current_class_only(const Class &cls,
                                                                     const Name &name) {
  auto it = facts_.find(cls.key_eq());
  if (it == facts_.end()) return nullptr;
  auto f = it->second.fields.find(name.view());
  return f == it->second.fields.end() ? nullptr : f->second;
}

std::vector<Name> FakeSolverQueries::get_class_field_names(const Class &cls) {
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? std::vector<Name>() : it->second.field_order;
}

std::shared_ptr<const ClassSynthesizedFields>
FakeSolverQueries::get_synthesized_fields(const Class &cls) {
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? nullptr : it->second.synthesized;
}

bool FakeSolverQueries::is_subset_eq(const Type &got, const Type &want) {
  if (want.is_any() || got.is_any() || got == want) return true;
  const ClassType *g = got.get_if<TypeKind::ClassType>();
  const ClassType *w = want.get_if<TypeKind::ClassType>();
  if (g == nullptr || w == nullptr) return false;
  if (g->cls() == w->cls()) {
    if (g->targs().size() != w->targs().size()) return false;
    for (size_t i = 0; i < g->targs().size(); ++i)
      if (!is_subset_eq(g->targs().args()[i], w->targs().args()[i]) ||
          !is_subset_eq(w->targs().args()[i], g->targs().args()[i]))
        return false;
    return true;
  }
  auto mro = get_mro_for_class(g->cls());
  if (!mro) return false;
  for (const auto &a : mro->ancestors())
    if (a.cls() == w->cls())
      return is_subset_eq(a.substitute_with(g->targs().substitution()).to_type(), want);
  return w->cls() == stdlib().object().cls();
}

void FakeSolverQueries::check_type_argument(const Type &arg, const Type &bound,
                                            const Quantified &param, TextRange range,
                                            error::ErrorCollector &errors) {
  if (is_subset_eq(arg, bound)) return;
  errors
      .builder(range, ErrorKind::BadSpecialization,
               fmt::format("`{}` is not assignable to upper bound `{}` of type variable `{}`",
                           display_string(arg), display_string(bound), param.name.view()))
      .emit();
}

Type FakeSolverQueries::infer(const py::Expr &e, const Type *hint, error::ErrorCollector &errors) {
  ++inferred;
  const Stdlib &s = world().stdlib();
  if (const auto *n = e.dyn<py::ExprName>()) {
    auto it = names.find(n->id.view());
    if (it != names.end()) return it->second;
    errors
        .builder(e.range(), ErrorKind::UnknownName,
                 fmt::format("`{}` is not defined", n->id.view()))
        .emit();
    return Type::any_error();
  }
  if (const auto *num = e.dyn<py::ExprNumberLiteral>()) {
    (void)num;
    return s.plain_type(Stdlib::Row::int_);
  }
  if (e.is<py::ExprStringLiteral>()) return s.plain_type(Stdlib::Row::str);
  if (e.is<py::ExprBooleanLiteral>()) return s.plain_type(Stdlib::Row::bool_);
  if (e.is<py::ExprNoneLiteral>()) return Type::none();
  if (const auto *t = e.dyn<py::ExprTuple>()) {
    std::vector<Type> elts;
    for (const auto &x : t->elts) elts.push_back(infer(x, nullptr, errors));
    return Tuple::concrete(std::move(elts)).to_type();
  }
  if (const auto *l = e.dyn<py::ExprList>()) {
    if (hint && hint->is(TypeKind::ClassType)) return *hint;
    std::vector<Type> elts;
    for (const auto &x : l->elts) elts.push_back(infer(x, nullptr, errors));
    Type elt = elts.empty() ? Type::any_implicit() : solver_->unions(elts, answers_);
    return s.list(elt).to_type();
  }
  if (e.is<py::ExprLambda>()) {
    if (hint && hint->is(TypeKind::Callable)) return *hint;
    return Callable::ellipsis(Type::any_implicit()).to_type();
  }
  return Type::any_implicit();
}

Type FakeSolverQueries::expr_infer(const py::Expr &e, ArgumentCache *,
                                   error::ErrorCollector &errors) {
  return infer(e, nullptr, errors);
}

Type FakeSolverQueries::expr_with_hint(const py::Expr &e, ArgumentCache *, const Type &hint,
                                       FunctionRef<error::TypeCheckContext()> context,
                                       const CallContext &call_context,
                                       error::ErrorCollector &arg_errors,
                                       error::ErrorCollector &call_errors) {
  Type got = infer(e, &hint, arg_errors);
  if (!check_call_type(*this, got, hint, e.range(), call_errors, context, call_context)) {
    return hint;
  }
  return got;
}

std::vector<std::string> FakeSolverQueries::narrowed_keys(const py::Expr &, ArgumentCache *,
                                                          error::ErrorCollector &) {
  return {};
}

std::vector<IterationResult> FakeSolverQueries::iterate(const Type &t, py::TextRange range,
                                                        error::ErrorCollector &errors) {
  if (const auto *u = t.get_if<TypeKind::Union>()) {
    std::vector<IterationResult> out;
    for (const auto &m : u->members) {
      auto r = iterate(m, range, errors);
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  }
  if (const auto *tup = t.get_if<TypeKind::Tuple>()) {
    switch (tup->kind()) {
    case Tuple::Kind::Concrete:
      return {IterationResult::of_fixed({tup->elements().begin(), tup->elements().end()})};
    case Tuple::Kind::Unbounded:
      return {IterationResult::of_element(tup->element())};
    case Tuple::Kind::Unpacked: {
      Type middle = tup->middle();
      if (const auto *m = middle.get_if<TypeKind::Tuple>(); m && m->is_unbounded()) {
        middle = m->element();
      }
      return {IterationResult::of_unpacked({tup->prefix().begin(), tup->prefix().end()}, middle,
                                           {tup->suffix().begin(), tup->suffix().end()})};
    }
    }
  }
  if (const auto *c = t.get_if<TypeKind::ClassType>(); c && c->targs().args().size() == 1) {
    return {IterationResult::of_element(c->targs().args()[0])};
  }
  return {IterationResult::of_element(Type::any_implicit())};
}

std::optional<std::pair<Type, Type>> FakeSolverQueries::unwrap_mapping(const Type &t) {
  const auto *c = t.get_if<TypeKind::ClassType>();
  if (!c || c->targs().args().size() != 2) return std::nullopt;
  return std::make_pair(c->targs().args()[0], c->targs().args()[1]);
}

std::optional<Type> FakeSolverQueries::type_form_of_name(std::string_view name) {
  if (name == "int") return world().int_();
  return std::nullopt;
}

std::optional<std::vector<Type>> FakeSolverQueries::enum_member_literals(const ClassType &cls) {
  auto it = enums.find(cls.cls().name().view());
  if (it == enums.end()) return std::nullopt;
  return it->second;
}

Type FakeSolverQueries::check_parameter_pattern(const Type &, const py::Expr *, ArgumentCache *,
                                                const Type &, py::TextRange range,
                                                FunctionRef<error::TypeCheckContext()>,
                                                const CallContext &, error::ErrorCollector &,
                                                error::ErrorCollector &call_errors) {
  // Inverting a mapper needs the module's solving context, which the fake does not have.
  call_errors.internal_error(range, "The test solver does not check parameter patterns");
  return Type::any_error();
}

} // namespace torvane::testing
