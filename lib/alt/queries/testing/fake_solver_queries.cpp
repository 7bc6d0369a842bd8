/*
 * Answers a type checker's questions about classes, expressions and narrowing from tables a test
 * fills beforehand. Class facts live in two stores: `facts_`, which feeds the MRO and member
 * queries here, and `answers_`, which holds enum bases, TypedDict field names and instance
 * attributes. Expressions also have two routes: `infer` works on syntax and the `names` table for
 * calls, while the narrowing queries look source text up in `types_`. Lookups that find nothing
 * mostly yield null, `nullopt` or an implicit `Any`. Bases have to be set before the first MRO
 * request for a class, because the computed MRO is cached.
 */
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include "lib/alt/call/call_args.h"
#include "types/deps/adapters.h"
#include "types/quantified_ops.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::testing {

using narrow::EnumFacts;
using narrow::UnwrappedClassObject;

namespace {

// The room for the text of every parsed expression.
constexpr size_t kFakeSourceCapacity = 1 << 16;

// Diagnostics land at the start of a small blank module.
Module fake_error_module() {
  return Module::new_(ModuleName::from_str("errors"), ModulePath::filesystem("errors.py"),
                      std::make_shared<const std::string>(std::string(16, ' ')));
}

} // namespace

// Members are initialized in declaration order, not in the order written here: `own_world_` and
// `world_` come before `own_answers_` in the class, so `*world_` is valid when the answers are
// built. Reordering those fields would break this.
FakeSolverQueries::FakeSolverQueries()
    : own_world_(std::make_unique<World>()), world_(own_world_.get()),
      own_answers_(std::make_unique<FakeAnswers>(*world_)), own_solver_(std::make_unique<Solver>()),
      answers_(own_answers_.get()), solver_(own_solver_.get()),
      module_(module_without_text(ModuleName::from_str("m"), ModulePath::filesystem("m.py"))),
      errors_(fake_error_module(), error::ErrorStyle::Delayed) {
  buffer_.reserve(kFakeSourceCapacity);
}

// The world is borrowed and must outlive the fake. `module_` stays empty here and is filled by the
// first call to `module()`.
FakeSolverQueries::FakeSolverQueries(World &world)
    : world_(&world), own_answers_(std::make_unique<FakeAnswers>(world)),
      own_solver_(std::make_unique<Solver>()), answers_(own_answers_.get()),
      solver_(own_solver_.get()), errors_(fake_error_module(), error::ErrorStyle::Delayed) {
  buffer_.reserve(kFakeSourceCapacity);
}

// Nothing is owned in this form: the `own_` pointers stay null, and the fixture must outlive the
// fake.
FakeSolverQueries::FakeSolverQueries(SubsetFixture &f)
    : world_(&f.world), answers_(&f.answers), solver_(&f.solver), module_(f.world.module("m")),
      errors_(fake_error_module(), error::ErrorStyle::Delayed) {
  // `parse` relies on this reservation: appending within it never moves the text that parsed trees
  // may refer to.
  buffer_.reserve(kFakeSourceCapacity);
}

const Module &FakeSolverQueries::module() {
  // Only the constructor taking a `World` leaves this empty, so the lookup runs at most once per
  // fake.
  if (!module_) module_ = world_->module("m");
  return *module_;
}

// Covers only `errors_`. Reports sent to a collector passed in by a caller, or made with
// `collector()`, do not show up here.
std::vector<std::string> FakeSolverQueries::take_messages() {
  std::vector<std::string> out;
  for (const error::Error &e : errors_.take_errors()) out.push_back(e.msg_header());
  return out;
}

// Each call takes the next index, so defining the same name twice gives two classes with different
// indices. An empty `tparams` makes the class non-generic instead of generic over an empty list.
Class FakeSolverQueries::define(std::string_view name, std::vector<Quantified> tparams,
                                std::string_view module) {
  uint32_t index = next_index_++;
  Arc<TParams> ps = tparams.empty() ? Arc<TParams>() : TParams::make(std::move(tparams));
  Class c =
      Class::new_(ClassDefIndex{index}, Identifier{Name(name), TextRange{0, 1}},
                  NestingContext::toplevel(), world_->module(module),
                  ps ? PrecomputedTParams::precomputed(ps) : PrecomputedTParams::not_generic(),
                  false, std::nullopt);
  // Creates the entry now, so that the metadata and bases queries answer with default records for
  // this class instead of null.
  facts(c);
  return c;
}

// Creates the entry when it is missing, unlike the `find` calls in most of the getters. The
// reference stays valid while other classes are added, since `std::map` does not move its nodes.
FakeSolverQueries::Facts &FakeSolverQueries::facts(const Class &cls) {
  return facts_[cls.key_eq()];
}

// Replaces the earlier bases in place, so a pointer already handed out by
// `get_base_types_for_class` sees the new ones. A cached MRO is not dropped, which is why this
// belongs before the first MRO request for the class or its descendants.
void FakeSolverQueries::set_bases(const Class &cls, std::vector<ClassType> bases) {
  auto &b = *facts(cls).bases;
  b.base_types.clear();
  b.base_ranges.clear();
  for (auto &t : bases) {
    // The two vectors run in parallel: each base needs a range at the same position, here an empty
    // one.
    b.base_ranges.push_back(TextRange{0, 0});
    b.base_types.push_back(std::move(t));
  }
}

// The reference is to the live record, so edits through it also reach holders of the pointer from
// `get_metadata_for_class`.
ClassMetadata &FakeSolverQueries::metadata(const Class &cls) { return *facts(cls).metadata; }

void FakeSolverQueries::set_field(const Class &cls, std::string_view name, ClassField field) {
  Facts &f = facts(cls);
  // A name enters the order only once. Setting `x`, `y` and then `x` again keeps the order `x`,
  // `y`, with the second field for `x`.
  if (f.fields.find(name) == f.fields.end()) f.field_order.push_back(Name(name));
  f.fields.insert_or_assign(std::string(name),
                            std::make_shared<const ClassField>(std::move(field)));
}

void FakeSolverQueries::set_synthesized(const Class &cls, ClassSynthesizedFields fields) {
  facts(cls).synthesized = std::make_shared<const ClassSynthesizedFields>(std::move(fields));
}

// For a class generic over `T` this gives the class applied to `T` itself, the form seen from
// inside its body. A non-generic class gets no arguments at all.
ClassType FakeSolverQueries::own(const Class &cls) {
  const PrecomputedTParams &src = cls.tparams_source();
  if (src.kind != PrecomputedTParams::Kind::Precomputed) return ClassType(cls);
  std::vector<Type> args;
  for (const auto &p : *src.tparams) args.push_back(p.to_type());
  return ClassType(cls, TArgs::make(src.tparams, std::move(args)));
}

// The parameter list is passed on without looking at its kind, so this is meant for generic
// classes, with `args` in parameter order.
ClassType FakeSolverQueries::of(const Class &cls, std::vector<Type> args) {
  return ClassType(cls, TArgs::make(cls.tparams_source().tparams, std::move(args)));
}

// Null means the class has no entry in `facts_`; the lookup does not add one.
std::shared_ptr<const ClassMetadata> FakeSolverQueries::get_metadata_for_class(const Class &cls) {
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? nullptr : it->second.metadata;
}

std::shared_ptr<const ClassBases> FakeSolverQueries::get_base_types_for_class(const Class &cls) {
  auto it = facts_.find(cls.key_eq());
  return it == facts_.end() ? nullptr : it->second.bases;
}

// Computes the MRO once and caches it. The calculation queries this same object, so it can come
// back here for other classes, and for `cls` itself when the bases form a cycle.
std::shared_ptr<const ClassMro> FakeSolverQueries::get_mro_for_class(const Class &cls) {
  Facts &f = facts(cls);
  if (f.mro) return f.mro;
  // With `A` based on `B` and `B` on `A`, a request for `A` that comes back to `A` through `B`
  // stops here with null instead of recursing forever. The null itself is not cached.
  if (f.computing_mro) return nullptr;
  f.computing_mro = true;
  auto mro = std::make_shared<const ClassMro>(calculate_class_mro(cls, *this, errors_));
  // The entry is looked up afresh because nested requests may have added classes to `facts_` in
  // the meantime.
  Facts &again = facts(cls);
  again.computing_mro = false;
  again.mro = mro;
  return mro;
}

Arc<TParams> FakeSolverQueries::get_tparams_answer(const Class &cls) {
  const PrecomputedTParams &src = cls.tparams_source();
  if (src.kind == PrecomputedTParams::Kind::Precomputed) return src.tparams;
  // A class without precomputed parameters gets an empty list, not null, so callers can iterate
  // the answer directly.
  return TParams::empty_list();
}

// Looks at this one class only; inherited members have to be found by walking the MRO.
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

// Tries the cheap answers first: `Any` on either side, then equality. Beyond that only class types
// can match, so a literal or tuple fits nothing but itself and `Any`.
bool FakeSolverQueries::is_subset_eq(const Type &got, const Type &want) {
  if (want.is_any() || got.is_any() || got == want) return true;
  const ClassType *g = got.get_if<TypeKind::ClassType>();
  const ClassType *w = want.get_if<TypeKind::ClassType>();
  if (g == nullptr || w == nullptr) return false;
  if (g->cls() == w->cls()) {
    if (g->targs().size() != w->targs().size()) return false;
    // Type arguments are invariant, so each pair must fit both ways. If `Child` derives from
    // `Base`, a `Box[Child]` is no `Box[Base]`: the first direction holds, the second fails.
    // `Box[Any]` and `Box[Base]` match both ways.
    for (size_t i = 0; i < g->targs().size(); ++i)
      if (!is_subset_eq(g->targs().args()[i], w->targs().args()[i]) ||
          !is_subset_eq(w->targs().args()[i], g->targs().args()[i]))
        return false;
    return true;
  }
  auto mro = get_mro_for_class(g->cls());
  if (!mro) return false;
  // Ancestors are written in terms of the subclass's parameters, so the arguments of `got` are
  // filled in before comparing. With `Child[T]` based on `Base[T]`, checking `Child[int]` against
  // `Base[int]` turns the ancestor into `Base[int]`, and the same-class branch decides.
  for (const auto &a : mro->ancestors())
    if (a.cls() == w->cls())
      return is_subset_eq(a.substitute_with(g->targs().substitution()).to_type(), want);
  // `object` accepts any class type whose MRO is available, even when it is not among the listed
  // ancestors.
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

// Infers from the syntax alone; `hint` matters only for lists and lambdas and is not passed down
// to elements. The counter includes nested calls: `[1, 2]` without a hint adds 3, but with a class
// type as hint it adds 1.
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
    // Literals get their plain class: `1` is `int` here, not a literal type.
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
    // The hint is taken as the answer without visiting the elements, so an undefined name inside
    // the list is not reported in this case.
    if (hint && hint->is(TypeKind::ClassType)) return *hint;
    std::vector<Type> elts;
    for (const auto &x : l->elts) elts.push_back(infer(x, nullptr, errors));
    // An empty list has no members to join, so its element type is an implicit `Any`.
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

// Problems inside the expression go to `arg_errors`, a mismatch with the hint to `call_errors`.
// After a mismatch the hint is returned, so the caller carries on with the type it wanted.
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

// Gives one result per way of iterating. `tuple[int, str] | list[int]` yields two: the fixed pair
// `int`, `str`, then the element `int`.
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
      // A middle of `tuple[X, ...]` is reduced to its element `X`; another kind of middle is
      // passed on unchanged.
      if (const auto *m = middle.get_if<TypeKind::Tuple>(); m && m->is_unbounded()) {
        middle = m->element();
      }
      return {IterationResult::of_unpacked({tup->prefix().begin(), tup->prefix().end()}, middle,
                                           {tup->suffix().begin(), tup->suffix().end()})};
    }
    }
  }
  // Any class with exactly one type argument counts as iterable over it, whichever class it is.
  if (const auto *c = t.get_if<TypeKind::ClassType>(); c && c->targs().args().size() == 1) {
    return {IterationResult::of_element(c->targs().args()[0])};
  }
  return {IterationResult::of_element(Type::any_implicit())};
}

// Accepts any class with exactly two type arguments as key and value, whereas `unwrap_mapping_key`
// insists on `dict` or `mapping`.
std::optional<std::pair<Type, Type>> FakeSolverQueries::unwrap_mapping(const Type &t) {
  const auto *c = t.get_if<TypeKind::ClassType>();
  if (!c || c->targs().args().size() != 2) return std::nullopt;
  return std::make_pair(c->targs().args()[0], c->targs().args()[1]);
}

std::optional<Type> FakeSolverQueries::type_form_of_name(std::string_view name) {
  if (name == "int") return world().int_();
  return std::nullopt;
}

// Found by class name in the public `enums` table, which `make_enum` does not fill; that one
// serves `get_enum_facts` by class key.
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

Type FakeSolverQueries::call_with_arguments(const Type &, std::span<const CallArg>,
                                            std::span<const CallKeyword>, py::TextRange,
                                            py::TextRange range, error::ErrorCollector &errors) {
  // Running a call needs the module's solving context, which the fake does not have.
  errors.internal_error(range, "The test solver does not run calls");
  return Type::any_error();
}

// --- Narrowing -------------------------------------------------------------------------------

namespace {

bool single_value(const Type &a, const Type &b) {
  return a.is(TypeKind::Literal) && b.is(TypeKind::Literal) &&
         a.get<TypeKind::Literal>().value == b.get<TypeKind::Literal>().value;
}

} // namespace

// Appends the text to the shared buffer and parses just that stretch, so node ranges are offsets
// into the whole buffer. Parsing `x` and then `y.z` gives the ranges 0 to 1 and 2 to 5, with a
// newline between them.
const py::Expr &FakeSolverQueries::parse(std::string text) {
  // Checked before appending, with one extra byte for the newline, because growing past the
  // reservation could move the buffer under existing trees.
  TORVANE_CHECK(buffer_.size() + text.size() + 1 < kFakeSourceCapacity, "test sources too long");
  TextRange range{static_cast<uint32_t>(buffer_.size()),
                  static_cast<uint32_t>(buffer_.size() + text.size())};
  buffer_ += text;
  buffer_ += '\n';
  auto result = py::parse_expression_range(buffer_, range, py::ExprMode::Expression);
  TORVANE_CHECK(result.ok(), "test expression does not parse: {}", text);
  // A `deque` keeps references to its elements valid on `push_back`, so expressions returned
  // earlier survive later calls.
  parsed_.push_back(std::move(result.value()));
  return parsed_.back().expr;
}

// Cuts the text out of `buffer_`, so the expression must come from `parse` on this same fake.
std::string FakeSolverQueries::text_of(const py::Expr &e) const {
  TextRange r = e.range();
  return buffer_.substr(r.start, r.end - r.start);
}

// `extra_fields` counts fields that are not members: two members with one extra give a
// `field_count` of 3. The member literals are returned in the order given.
std::vector<Type> FakeSolverQueries::make_enum(const Class &cls,
                                               std::vector<std::pair<std::string, Type>> members,
                                               size_t extra_fields) {
  EnumFacts facts;
  ClassType ct(cls, TArgs());
  for (auto &[name, value] : members) {
    facts.members.push_back(
        Lit::enum_(LitEnum{ct, Name(name), std::move(value)}).to_explicit_type());
  }
  facts.field_count = facts.members.size() + extra_fields;
  enums_.insert_or_assign(cls.key_eq(), std::make_shared<const EnumFacts>(facts));
  // The enum base goes into `answers_` only. An MRO computed by this fake reads `facts_` and does
  // not see it.
  answers_->set_bases(cls, {world_->stdlib().enum_class().to_type()});
  return facts.members;
}

// Writes to the metadata held by `answers_`, a different record from the one `metadata()` returns.
void FakeSolverQueries::set_typed_dict_fields(const Class &cls, std::vector<std::string> names) {
  auto &field_names = answers_->facts(cls).metadata->typed_dict_field_names;
  field_names.clear();
  for (auto &n : names) field_names.push_back(Name(n));
}

std::optional<Class> FakeSolverQueries::get_disjoint_base(const Class &cls) {
  auto it = disjoint_bases_.find(cls.key_eq());
  if (it == disjoint_bases_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const EnumFacts> FakeSolverQueries::get_enum_facts(const Class &cls) {
  auto it = enums_.find(cls.key_eq());
  if (it == enums_.end()) return nullptr;
  return it->second;
}

Type FakeSolverQueries::force_key(Idx<binding::Key> key) {
  auto it = keys_.find(key.idx());
  return it == keys_.end() ? Type::any_implicit() : it->second;
}

// The key is the exact source text, so `x.y` and `x . y` are separate entries, while the same text
// in two parsed expressions shares one type.
Type FakeSolverQueries::infer_operand(const py::Expr &e, error::ErrorCollector &) {
  auto it = types_.find(text_of(e));
  return it == types_.end() ? Type::any_implicit() : it->second;
}

// Only a bare variable is forced; one nested in a union or a type argument is left as it stands.
Type FakeSolverQueries::force_for_narrowing(const Type &t, TextRange, error::ErrorCollector &) {
  if (t.is(TypeKind::Var)) return solver_->force_var(t.var_value());
  return t;
}

bool FakeSolverQueries::is_sequence_for_pattern(const Type &t) {
  if (t.is(TypeKind::Tuple)) return true;
  if (!t.is(TypeKind::ClassType)) return false;
  const Stdlib &s = world_->stdlib();
  // Ancestry comes from `answers_` here, so bases given through `set_bases` on this fake have no
  // effect on the result.
  return answers_->has_superclass(t.get<TypeKind::ClassType>().cls(),
                                  s.generic_class(Stdlib::Row::sequence));
}

// The order of the arguments matters: `a` is the enum instance and `b` the literal. Swapping them
// gives false.
bool FakeSolverQueries::equality_can_match_disjoint(const Type &a, const Type &b) {
  // An enum instance may equal a plain literal through the member's value.
  return a.is(TypeKind::ClassType) && get_enum_facts(a.get<TypeKind::ClassType>().cls()) &&
         b.is(TypeKind::Literal) && !b.get<TypeKind::Literal>().value.is_enum();
}

std::optional<Type> FakeSolverQueries::unwrap_iterable(const Type &t) {
  if (t.is(TypeKind::ClassType) && t.get<TypeKind::ClassType>().targs().size() == 1) {
    return t.get<TypeKind::ClassType>().targs().args()[0];
  }
  return std::nullopt;
}

std::optional<Type> FakeSolverQueries::unwrap_mapping_key(const Type &t) {
  const Stdlib &s = world_->stdlib();
  if (!t.is(TypeKind::ClassType)) return std::nullopt;
  const ClassType &c = t.get<TypeKind::ClassType>();
  if (c.cls() == s.generic_class(Stdlib::Row::dict) ||
      c.cls() == s.generic_class(Stdlib::Row::mapping)) {
    return c.targs().args()[0];
  }
  return std::nullopt;
}

// Turns a type used as a value into the type it denotes, for instance `type[X]` into `X`. A union
// converts only if each member does; one failure makes the whole result `nullopt`.
std::optional<Type> FakeSolverQueries::untype_opt(const Type &t, TextRange,
                                                  error::ErrorCollector &) {
  if (t.is(TypeKind::Type)) return t.wrapped();
  if (auto u = unwrap_class_object_silently(t)) return u->instance;
  if (t.is_union()) {
    std::vector<Type> members;
    for (const Type &m : t.get<TypeKind::Union>().members) {
      error::ErrorCollector discard(module(), error::ErrorStyle::Never);
      auto x = untype_opt(m, TextRange{}, discard);
      if (!x) return std::nullopt;
      members.push_back(std::move(*x));
    }
    return solver_->unions(std::move(members), answers_);
  }
  return std::nullopt;
}

// `nullopt` means the truth value is not known, which is different from false.
std::optional<bool> FakeSolverQueries::as_bool(const Type &t, TextRange, error::ErrorCollector &) {
  if (t.is_none()) return false;
  if (t.is(TypeKind::Literal)) {
    const Lit &l = t.get<TypeKind::Literal>().value;
    switch (l.kind()) {
    case Lit::Kind::Bool:
      return l.as_bool();
    case Lit::Kind::Int:
      // An integer with no 64-bit form cannot be zero, so it counts as true.
      return !(l.as_int().as_i64() && *l.as_int().as_i64() == 0);
    case Lit::Kind::Str:
      return !l.as_str().empty();
    case Lit::Kind::Bytes:
      return !l.as_bytes().empty();
    case Lit::Kind::Enum:
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Flattens nested unions and concrete tuples in order, keeping duplicates: `(A, (B, C))` gives
// `A`, `B`, `C`.
std::vector<Type> FakeSolverQueries::as_class_info(const Type &t) {
  std::vector<Type> out;
  // A lambda cannot refer to itself by its own name, so it receives itself as `self` to recurse.
  auto go = [&](auto &self, const Type &x) -> void {
    if (x.is_union()) {
      for (const Type &m : x.get<TypeKind::Union>().members) self(self, m);
      return;
    }
    if (x.is(TypeKind::Type) && x.wrapped().is_union()) {
      // The wrapper is put back on each member, so `type[A | B]` gives `type[A]` and `type[B]`.
      for (const Type &m : x.wrapped().get<TypeKind::Union>().members) self(self, type_of(m));
      return;
    }
    if (x.is(TypeKind::Tuple) && x.get<TypeKind::Tuple>().is_concrete()) {
      for (const Type &m : x.get<TypeKind::Tuple>().elements()) self(self, m);
      return;
    }
    out.push_back(x);
  };
  go(go, t);
  return out;
}

// For a class object the instance uses the class's own parameters as arguments, and those
// parameters are returned beside it so they can be substituted. The other accepted forms return an
// empty parameter list.
std::optional<UnwrappedClassObject> FakeSolverQueries::unwrap_class_object_silently(const Type &t) {
  if (t.is(TypeKind::ClassDef)) {
    Class cls(t.shared_record<TypeKind::ClassDef>());
    Arc<TParams> ps = class_tparams_or_empty(cls);
    std::vector<Type> args;
    for (const Quantified &q : *ps) args.push_back(q.to_type());
    Type instance = ps->empty() ? ClassType(cls, TArgs()).to_type()
                                : ClassType(cls, TArgs::make(ps, std::move(args))).to_type();
    // A TypedDict class needs its own kind of type, so the class type built above is replaced, and
    // without type arguments.
    if (is_typed_dict_class(cls)) {
      instance = Type::make<TypeKind::TypedDict>(TypedDict(cls, TArgs()));
    }
    return UnwrappedClassObject{ps, std::move(instance)};
  }
  if (t.is(TypeKind::Type)) {
    const Type &x = t.wrapped();
    if (x.is(TypeKind::ClassType) || x.is_any() || x.is(TypeKind::TypedDict)) {
      return UnwrappedClassObject{TParams::empty_list(), x};
    }
  }
  if (t.is_none()) return UnwrappedClassObject{TParams::empty_list(), Type::none()};
  return std::nullopt;
}

std::optional<Type> FakeSolverQueries::guard_call_return(const Type &callee, const py::Arguments &,
                                                         TextRange) {
  // Searched in the order of registration, so the first entry for a callee wins over later ones.
  // The call's arguments play no part.
  for (const auto &[c, ret] : guard_returns_) {
    if (c == callee) return ret;
  }
  return std::nullopt;
}

// Suggests a member when a plain literal equals its value: for `Color.RED` with the value type
// `Literal[1]`, a `got` of `Literal[1]` gives `Color.RED`. A member whose value type is not a
// literal is never suggested.
std::optional<std::string> FakeSolverQueries::suggest_enum_member_for_value(const Type &got,
                                                                            const Type &want) {
  if (!got.is(TypeKind::Literal) || !want.is(TypeKind::Literal)) return std::nullopt;
  const Lit &w = want.get<TypeKind::Literal>().value;
  if (!w.is_enum() || !single_value(got, w.as_enum().ty)) return std::nullopt;
  return fmt::format("{}.{}", w.as_enum().cls.cls().name().view(), w.as_enum().member.view());
}

bool FakeSolverQueries::polars_series_constructor(const py::Expr &) { return false; }

std::string FakeSolverQueries::name_text(binding::NameId name) {
  // Ids start at 1, as `name_id` returns the table size after adding, so id 1 is `names_[0]`. Zero
  // and ids past the end give an empty string.
  if (name.value == 0 || name.value > names_.size()) return std::string();
  return names_[name.value - 1];
}

// Shares the `types_` table with `infer_operand`, so one `set_type("x", ...)` serves both.
Type FakeSolverQueries::infer_name(const UnresolvedFacetKind::NameExpr &name,
                                   error::ErrorCollector &) {
  auto it = types_.find(name.id.str());
  return it == types_.end() ? Type::any_implicit() : it->second;
}

// Attributes come from `answers_`, not from `set_field`. Anything not found there becomes an error
// `Any` without a report.
Type FakeSolverQueries::type_of_attr_get(const Type &base, const Name &attr, TextRange,
                                         error::ErrorCollector &) {
  if (base.is(TypeKind::ClassType)) {
    if (auto t = answers_->get_instance_attribute(base.get<TypeKind::ClassType>(), attr)) return *t;
  }
  return Type::any_error();
}

TypeInfo FakeSolverQueries::attr_infer(const TypeInfo &base, const Name &attr, TextRange range,
                                       error::ErrorCollector &errors) {
  // The attribute lookup is handed over as a callback, leaving it to `at_facet` whether to run it.
  return base.at_facet(FacetKind::attribute(attr),
                       [&] { return narrowable_for_attr(base.ty, attr, range, errors); });
}

TypeInfo FakeSolverQueries::subscript_infer(const TypeInfo &base, const FacetKind &facet,
                                            TextRange range, error::ErrorCollector &errors) {
  return base.at_facet(facet, [&]() -> Type {
    if (facet.kind() == FacetKind::Kind::Index) {
      return subscript_infer_for_type_with_key_present(base.ty, facet.index_value(), range, errors);
    }
    if (base.ty.is(TypeKind::ClassType)) {
      const ClassType &c = base.ty.get<TypeKind::ClassType>();
      // For facets other than an index, a class with two type arguments is read as a mapping, and
      // the second argument is its value type.
      if (c.targs().size() == 2) return c.targs().args()[1];
    }
    return Type::any_implicit();
  });
}

Type FakeSolverQueries::subscript_infer_for_type_with_key_present(const Type &base, int64_t index,
                                                                  TextRange,
                                                                  error::ErrorCollector &) {
  if (base.is(TypeKind::Tuple) && base.get<TypeKind::Tuple>().is_concrete()) {
    auto elts = base.get<TypeKind::Tuple>().elements();
    // For `tuple[int, str]`, index 1 gives `str`; 2 and -1 both fall through to an implicit `Any`,
    // with no error reported.
    if (index >= 0 && static_cast<size_t>(index) < elts.size()) return elts[index];
  }
  return Type::any_implicit();
}

Type FakeSolverQueries::narrowable_for_attr(const Type &base, const Name &attr, TextRange range,
                                            error::ErrorCollector &errors) {
  // The attribute is read on each member separately and the results are joined, so a member
  // lacking it contributes an error `Any` rather than failing the whole lookup.
  if (base.is_union()) {
    std::vector<Type> members;
    for (const Type &m : base.get<TypeKind::Union>().members) {
      members.push_back(narrowable_for_attr(m, attr, range, errors));
    }
    return solver_->unions(std::move(members), answers_);
  }
  return type_of_attr_get(base, attr, range, errors);
}

std::optional<Type> FakeSolverQueries::hasattr_narrow_type(const Type &, const Name &, TextRange) {
  return world_->object();
}

bool FakeSolverQueries::is_dict_like(const Type &t) {
  if (t.is(TypeKind::TypedDict)) return true;
  if (!t.is(TypeKind::ClassType)) return false;
  const Class &c = t.get<TypeKind::ClassType>().cls();
  const Stdlib &s = world_->stdlib();
  // Compares the class itself, so a subclass of `dict` does not count.
  return c == s.generic_class(Stdlib::Row::dict) || c == s.generic_class(Stdlib::Row::mapping);
}

} // namespace torvane::testing
