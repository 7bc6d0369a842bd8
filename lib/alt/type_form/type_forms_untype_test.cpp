// Type forms on values built by hand: what a value denotes as a type, where each kind of
// type may stand, type-parameter lists and their defaults, and the side questions answered
// without reporting.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/type_form/type_params.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/literal.h"
#include "types/tuple.h"
#include "types/type_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TestModules;

// A solving context over an empty module, with a collector the test reads.
struct UntypeFixture {
  // Two collectors are in play. The solver is built with the module's own, while the tests pass
  // `errors` to the function under test, so messages() shows what that function reported to the
  // collector it was given.
  UntypeFixture()
      : answers(world.add("main", "")), ts(std::nullopt, std::nullopt),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()),
        errors(answers->module(), error::ErrorStyle::Delayed) {}

  // Takes the errors out of the collector, so each call returns only what was reported since the
  // previous call. Tests rely on this to check several steps in turn; a test that needs the list
  // twice must keep it in a local. Only headers are returned, so checks do not depend on
  // positions.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const error::Error &e : errors.take_errors()) out.push_back(e.msg_header());
    return out;
  }
  Type int_() const { return world.stdlib().int_().to_type(); }
  Type str() const { return world.stdlib().str().to_type(); }
  const TypeHeap &heap() { return solver.solver().heap(); }
  // The identity is made from the module, a fixed range, the index and the origin, but not from
  // the name. Parameters that belong to one list therefore need different indexes, as `Start`,
  // `Stop` and `Step` have with 0, 1 and 2.
  Quantified tparam(std::string_view name, QuantifiedKind kind, uint32_t index = 0) {
    QuantifiedIdentity id{answers->module().name(), AnchorIndex{py::TextRange{0, 1}, index},
                          QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)};
    return Quantified(std::move(id), Name(name), kind);
  }

  // The order of these members matters, since C++ initialises them in declaration order whatever
  // the constructor's list says. `answers` is made by calling `world`, `solver` is built from the
  // four members before it, and `errors` needs the module from `answers`. Moving `solver` up would
  // hand it objects that do not exist yet.
  TestModules world;
  std::shared_ptr<const Answers> answers;
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
  error::ErrorCollector errors;
};

// One range serves for every check, because the expected messages carry no position.
constexpr py::TextRange kAt{0, 1};

// The expression `int` is a value of type `type[int]`, and as an annotation it denotes `int`. The
// table checks this step from a value's type to the type it denotes.
TEST(TypeFormsUntypeTest, ValuesDenoteTheirTypes) {
  UntypeFixture f;
  const TypeHeap &heap = f.heap();
  Quantified p = f.tparam("P", QuantifiedKind::ParamSpec);
  struct Case {
    std::string what;
    Type value;
    // Empty when the value denotes no type, which is an ordinary result here and not an error.
    std::optional<Type> want;
  };
  // The input unions are put together directly, so their members reach the function as written,
  // while the expected union comes from the solver's own unions(). In `type[int] | type[str]` each
  // member is converted and the results joined into `int | str`. One member that is no type spoils
  // the whole union: `type[int]` with the literal 1 gives nothing, not `int`.
  const Case cases[] = {
      {"None", Type::none(), Type::none()},
      {"type[int]", heap.mk_type_of(f.int_()), f.int_()},
      {"type[NoneType]", heap.mk_type_of(f.world.stdlib().none_type().to_type()), Type::none()},
      {"a bare `type` below the top takes `Any`",
       heap.mk_type_of(f.world.stdlib().builtins_type().to_type()),
       heap.mk_type_of(Type::any_implicit())},
      {"class object of a union member by member",
       Type::make<TypeKind::Union>(Union({heap.mk_type_of(f.int_()), heap.mk_type_of(f.str())})),
       f.solver.solver().unions({f.int_(), f.str()}, &f.solver.queries())},
      {"a union with a literal value is no type",
       Type::make<TypeKind::Union>(
           Union({heap.mk_type_of(f.int_()), Lit::int_(1).to_implicit_type()})),
       std::nullopt},
      {"an instance is no type", f.int_(), std::nullopt},
      {"explicit Any becomes implicit", Type::any_explicit(), Type::any_implicit()},
      {"the error Any stays", Type::any_error(), Type::any_error()},
      {"P.args", heap.mk_args_value(p), heap.mk_args(p)},
      {"P.kwargs", heap.mk_kwargs_value(p), heap.mk_kwargs(p)},
      {"an unpacked tuple stays", heap.mk_unpack(unbounded_tuple(f.int_())),
       heap.mk_unpack(unbounded_tuple(f.int_()))},
      {"an unpacked class is no type", heap.mk_unpack(f.int_()), std::nullopt},
      {"bare TypeForm", heap.mk_type_of(Type::special_form(SpecialForm::TypeForm)),
       heap.mk_typeform(Type::any_implicit())},
      {"a special form", heap.mk_type_of(Type::special_form(SpecialForm::LiteralString)),
       Type::special_form(SpecialForm::LiteralString)},
      {"the value ...", f.world.stdlib().ellipsis_type().to_type(), Type::ellipsis()},
  };
  for (const Case &c : cases) {
    std::optional<Type> got =
        untype_opt_with_context(f.solver, c.value, kAt, TypeVarUseContext::ordinary(), f.errors);
    // Presence is compared first, so a result where none is wanted fails just as a missing one
    // does. The types are compared only if both exist, which keeps an empty optional from being
    // dereferenced.
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want) << c.what << ": " << display_string(*got);
    }
  }
  // Checked after the whole table, including the rows without a result: the optional form tells
  // the caller by its return value and leaves the reporting to it.
  EXPECT_THAT(f.messages(), IsEmpty());
}

TEST(TypeFormsUntypeTest, NotATypeIsReportedOnceForTheWholeValue) {
  UntypeFixture f;
  // The same mix as in the table above, an `int` class object and the literal 1, but now passed to
  // the function that reports. The good member must not yield a partial result, nor the bad one an
  // error of its own.
  Type value = Type::make<TypeKind::Union>(
      Union({f.heap().mk_type_of(f.int_()), Lit::int_(1).to_implicit_type()}));
  Type got = untype(f.solver, value, kAt, f.errors);
  EXPECT_TRUE(got.is_any() && got.any_style() == AnyStyle::Error);
  std::vector<std::string> msgs = f.messages();
  // ASSERT stops the test here if the count is wrong, so that `msgs[0]` is not read from an empty
  // list.
  ASSERT_EQ(msgs.size(), 1u);
  // The text ends at the opening backquote, so the check does not depend on how the type is
  // displayed.
  EXPECT_THAT(msgs[0], HasSubstr("Expected a type form, got instance of `"));
}

// The same variable can be right or wrong depending on the use. `N`, an IntVar, is refused as an
// ordinary type but accepted where type variables of either kind may stand; `T` is refused where
// an IntVar is required but accepted as an ordinary type. An accepted variable comes back
// unchanged, a refused one becomes `Any`.
TEST(TypeFormsUntypeTest, TypeVariableUseContexts) {
  UntypeFixture f;
  Type n = f.tparam("N", QuantifiedKind::IntVar).to_type();
  Type t = f.tparam("T", QuantifiedKind::TypeVar).to_type();
  Type bad =
      validate_untyped_type_var_context(f.solver, n, kAt, TypeVarUseContext::ordinary(), f.errors);
  EXPECT_TRUE(bad.is_any());
  EXPECT_EQ(validate_untyped_type_var_context(f.solver, n, kAt, TypeVarUseContext::any_type_var(),
                                              f.errors),
            n);
  // The phrase given to the context is placed in the message, after "to be used", so it has to
  // read on from there.
  Type bad2 = validate_untyped_type_var_context(
      f.solver, t, kAt, TypeVarUseContext::int_var_required("as a tensor dimension"), f.errors);
  EXPECT_TRUE(bad2.is_any());
  EXPECT_EQ(
      validate_untyped_type_var_context(f.solver, t, kAt, TypeVarUseContext::ordinary(), f.errors),
      t);
  // Four calls were made and two refused. Exactly two messages, in call order, also proves that
  // the accepted calls reported nothing.
  std::vector<std::string> msgs = f.messages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], "`N` is an `IntVar` and cannot be used as an ordinary type");
  EXPECT_THAT(msgs[1], HasSubstr("`T` must be an `IntVar` to be used as a tensor dimension. "));
}

// Many rows put one type into two contexts, because neither the type nor the context decides
// alone. `P.args` is fine on `*args` and refused on `**kwargs`, and `P` is refused as a variable's
// annotation but accepted as a type argument, as in `C[P]`.
TEST(TypeFormsUntypeTest, ValidationByContext) {
  UntypeFixture f;
  const TypeHeap &heap = f.heap();
  using K = TypeFormContextKind;
  Quantified p = f.tparam("P", QuantifiedKind::ParamSpec);
  Type ts = f.tparam("Ts", QuantifiedKind::TypeVarTuple).to_type();
  Type t = f.tparam("T", QuantifiedKind::TypeVar).to_type();
  struct Case {
    Type ty;
    TypeFormContext ctx;
    std::string error; // empty: accepted
  };
  const TypeFormContext plain = TypeFormContext::plain();
  // The wording depends on the context too: a bare `Ts` on `*args` is told to unpack, while on a
  // normal parameter, where unpacking would not help, it is simply not allowed. The flag of
  // variable_annotation() also counts: bare `Final` passes with false and needs a type argument
  // with true. `list[T]` as a bound is refused although its outer type is a plain class, so the
  // check has to look inside the type.
  const Case cases[] = {
      {heap.mk_args(p), TypeFormContext::of(K::VarArgsAnnotation), ""},
      {heap.mk_kwargs(p), TypeFormContext::of(K::KwArgsAnnotation), ""},
      {heap.mk_args(p), TypeFormContext::of(K::KwArgsAnnotation),
       "`ParamSpec` *args is only allowed in an *args annotation"},
      {heap.mk_kwargs(p), TypeFormContext::of(K::VarArgsAnnotation),
       "`ParamSpec` **kwargs is only allowed in a **kwargs annotation"},
      {heap.mk_unpack(unbounded_tuple(f.int_())), TypeFormContext::of(K::KwArgsAnnotation),
       "`Unpack` in **kwargs annotation must be used only with a `TypedDict`"},
      {heap.mk_unpack(ts), TypeFormContext::of(K::VarArgsAnnotation), ""},
      {heap.mk_unpack(ts), TypeFormContext::variable_annotation(false),
       "`Unpack` is not allowed in this context"},
      {ts, TypeFormContext::of(K::VarArgsAnnotation), "`TypeVarTuple` must be unpacked"},
      {ts, TypeFormContext::of(K::ParameterAnnotation),
       "`TypeVarTuple` is not allowed in this context"},
      {p.to_type(), TypeFormContext::variable_annotation(false),
       "`P` is not allowed in this context"},
      {p.to_type(), TypeFormContext::type_argument(plain), ""},
      {Type::special_form(SpecialForm::Optional), TypeFormContext::variable_annotation(false),
       "Expected a type argument for `Optional`"},
      {Type::special_form(SpecialForm::Final), TypeFormContext::variable_annotation(false), ""},
      {Type::special_form(SpecialForm::Final), TypeFormContext::variable_annotation(true),
       "Expected a type argument for `Final`"},
      {Type::special_form(SpecialForm::Protocol), TypeFormContext::of(K::BaseClassList), ""},
      {Type::special_form(SpecialForm::Protocol), TypeFormContext::of(K::ReturnAnnotation),
       "Expected a type argument for `Protocol`"},
      {Type::special_form(SpecialForm::TypedDict), TypeFormContext::of(K::ReturnAnnotation),
       "`TypedDict` is not allowed in this context"},
      {Type::special_form(SpecialForm::TypeAlias), TypeFormContext::of(K::TypeAliasValue), ""},
      {Type::special_form(SpecialForm::SelfType), TypeFormContext::of(K::ReturnAnnotation), ""},
      {f.world.stdlib().list(t).to_type(), TypeFormContext::of(K::TypeVarBound),
       "Type variable bounds and constraints must be concrete"},
      {f.int_(), TypeFormContext::of(K::TypeVarBound), ""},
  };
  for (const Case &c : cases) {
    Type got = validate_type_form(f.solver, c.ty, kAt, c.ctx, f.errors);
    // Read inside the loop so that the collector is empty again for the next row; otherwise one
    // refused row would make the following ones fail.
    std::vector<std::string> msgs = f.messages();
    if (c.error.empty()) {
      EXPECT_THAT(msgs, IsEmpty())
          << display_string(c.ty) << " in " << type_form_context_kind_name(c.ctx.kind);
      EXPECT_EQ(got, c.ty);
    } else {
      EXPECT_THAT(msgs, ElementsAre(c.error))
          << display_string(c.ty) << " in " << type_form_context_kind_name(c.ctx.kind);
      // A refused type is replaced by the error form of `Any`, so the caller always gets a type to
      // go on with.
      EXPECT_TRUE(got.is_any() && got.any_style() == AnyStyle::Error);
    }
  }
}

// A nested context does not decide alone: it also asks the context around it.
TEST(TypeFormsUntypeTest, ShapeCallsAreAllowedWhereTheEnclosingFormAllowsThem) {
  using K = TypeFormContextKind;
  const TypeFormContext ret = TypeFormContext::of(K::ReturnAnnotation);
  const TypeFormContext param = TypeFormContext::of(K::ParameterAnnotation);
  EXPECT_TRUE(ret.allows_type_level_dsl_call());
  // A type argument and a union operand pass on the answer of the enclosing form, which is yes for
  // a return annotation.
  EXPECT_TRUE(TypeFormContext::type_argument(ret).allows_type_level_dsl_call());
  EXPECT_TRUE(TypeFormContext::nested(K::UnionOperand, ret).allows_type_level_dsl_call());
  // The argument of `type[...]` refuses even inside a return annotation, so this kind does not
  // inherit a yes.
  EXPECT_FALSE(TypeFormContext::nested(K::TypeOfArgument, ret).allows_type_level_dsl_call());
  // The same union operand as above gives the opposite answer because its parent is a parameter
  // annotation.
  EXPECT_FALSE(TypeFormContext::nested(K::UnionOperand, param).allows_type_level_dsl_call());
  // A lambda body allows such calls by itself, with no enclosing context given.
  EXPECT_TRUE(TypeFormContext::of(K::MapperLambdaBody).allows_type_level_dsl_call());
}

TEST(TypeFormsUntypeTest, TypeParameterListsAreCheckedInOrder) {
  UntypeFixture f;
  // Adds a default to a parameter from tparam(), which sets none. The caller passes the position
  // as index, so the parameters of one list have different identities.
  auto with_default = [&](std::string_view name, QuantifiedKind k, uint32_t i,
                          std::optional<Type> d) {
    Quantified q = f.tparam(name, k, i);
    q.default_ty = std::move(d);
    return q;
  };
  using QK = QuantifiedKind;
  // T = int, U, V: only U is out of order (each parameter is compared with the one before).
  (void)validated_tparams(kAt,
                          {with_default("T", QK::TypeVar, 0, f.int_()),
                           with_default("U", QK::TypeVar, 1, std::nullopt),
                           with_default("V", QK::TypeVar, 2, std::nullopt)},
                          TParamsSource::Class, f.errors);
  EXPECT_THAT(f.messages(), ElementsAre("Type parameter `U` without a default cannot follow type "
                                        "parameter `T` with a default"));
  // *Ts, T = int.
  (void)validated_tparams(kAt,
                          {with_default("Ts", QK::TypeVarTuple, 0, std::nullopt),
                           with_default("T", QK::TypeVar, 1, f.int_())},
                          TParamsSource::Class, f.errors);
  // `*Ts` takes as many arguments as there are, so in `C[int, str]` nothing would tell whether
  // `str` belongs to `Ts` or replaces the default of `T`.
  EXPECT_THAT(f.messages(),
              ElementsAre("TypeVar `T` with a default cannot follow TypeVarTuple `Ts`"));
  // Two variadic parameters: refused for classes, accepted for functions.
  auto two_tuples = [&] {
    // Builds the same list for both calls, so that the source, class or function, is the only
    // difference between them.
    return std::vector<Quantified>{with_default("Ts", QK::TypeVarTuple, 0, std::nullopt),
                                   with_default("Us", QK::TypeVarTuple, 1, std::nullopt)};
  };
  (void)validated_tparams(kAt, two_tuples(), TParamsSource::Class, f.errors);
  // For a class the arguments are written out in brackets, and `C[int, str, bytes]` could be
  // divided between `Ts` and `Us` in several ways.
  EXPECT_THAT(f.messages(),
              ElementsAre("Type parameters for class may not have more than one TypeVarTuple"));
  (void)validated_tparams(kAt, two_tuples(), TParamsSource::Function, f.errors);
  // The empty list also depends on the previous messages() call having taken the class error out
  // of the collector.
  EXPECT_THAT(f.messages(), IsEmpty());
}

TEST(TypeFormsUntypeTest, DefaultsNamingEarlierDeclarationsReferToThoseParameters) {
  UntypeFixture f;
  // Makes a declared type variable, as `T = TypeVar('T')` does, which is a different kind of type
  // from the parameters made by tparam(). Declarations made here differ only in their name, so the
  // name is what can connect a default to the right parameter.
  auto decl = [&](std::string_view name) {
    return TypeVar::make(QName(py::Identifier(Name(name), kAt), NestingContext::toplevel(),
                               f.answers->module()),
                         QuantifiedKind::TypeVar, Restriction::unrestricted(), std::nullopt,
                         PreInferenceVariance::Invariant)
        .to_type();
  };
  using QK = QuantifiedKind;
  // Start, Stop = Start, Step = list[Start | Stop]: the declarations become the parameters.
  Quantified start = f.tparam("Start", QK::TypeVar, 0);
  start.default_ty = f.int_();
  Quantified stop = f.tparam("Stop", QK::TypeVar, 1);
  // `Start` comes before `Stop` in the list, so this default is in scope.
  stop.default_ty = decl("Start");
  Quantified step = f.tparam("Step", QK::TypeVar, 2);
  // Puts the declarations inside a union inside `list`, so replacing only a default that is itself
  // a declaration would not be enough.
  step.default_ty =
      f.world.stdlib().list(f.heap().mk_union({decl("Start"), decl("Stop")})).to_type();
  std::vector<Quantified> out =
      validated_tparam_list(kAt, {start, stop, step}, TParamsSource::Class, f.errors);
  EXPECT_THAT(f.messages(), IsEmpty());
  // The size and has_value() checks are ASSERTs because the lines after them index the list and
  // dereference the optionals.
  ASSERT_EQ(out.size(), 3u);
  ASSERT_TRUE(out[1].default_ty.has_value());
  // The default must now equal the parameter `Start` itself and no longer the declaration it was
  // given as.
  EXPECT_EQ(*out[1].default_ty, start.to_type());
  ASSERT_TRUE(out[2].default_ty.has_value());
  EXPECT_EQ(display_string(*out[2].default_ty), "list[Start | Stop]");
  // The displayed text shows names and structure; this walks the nested types and makes sure that
  // no declaration is left among them.
  EXPECT_FALSE(any(*out[2].default_ty, [](const Type &t) { return t.is(TypeKind::TypeVar); }));
  // A later parameter named in a default is out of scope and becomes its gradual form.
  Quantified early = f.tparam("Early", QK::TypeVar, 0);
  // `Late` is in the same list but at index 1, after `Early` at index 0. Being in the list is not
  // enough: a default may refer only to parameters before its own.
  early.default_ty = decl("Late");
  Quantified late = f.tparam("Late", QK::TypeVar, 1);
  late.default_ty = f.int_();
  out = validated_tparam_list(kAt, {early, late}, TParamsSource::Class, f.errors);
  EXPECT_THAT(f.messages(), ElementsAre("Default of type parameter `Early` refers to out-of-scope "
                                        "type parameter `Late`"));
  ASSERT_TRUE(out[0].default_ty.has_value());
  // The default is kept as `Any` and not dropped, so `Early` still counts as a parameter with a
  // default.
  EXPECT_TRUE(out[0].default_ty->is_any());
}

// Each kind of parameter accepts its own form of default. `...` is refused for a TypeVar and
// accepted for a ParamSpec; `int` is accepted for a TypeVar and refused for the other two kinds.
TEST(TypeFormsUntypeTest, DefaultsMustFitTheParameter) {
  UntypeFixture f;
  using QK = QuantifiedKind;
  struct Case {
    QuantifiedKind kind;
    Type default_ty;
    Restriction restriction;
    std::string error;
  };
  const TypeHeap &heap = f.heap();
  const Type empty_tuple = tuple_type(Tuple::concrete({}));
  const Type one_int = tuple_type(Tuple::concrete({f.int_()}));
  const Type two_ints = tuple_type(Tuple::concrete({f.int_(), f.int_()}));
  // The constrained rows allow `tuple[int]` and `tuple[int, int]`. The empty tuple matches neither
  // and is refused with both listed; `tuple[int]` matches the first and passes, so one fitting
  // constraint is enough.
  const Case cases[] = {
      {QK::TypeVar, f.int_(), Restriction::unrestricted(), ""},
      {QK::TypeVar, Type::ellipsis(), Restriction::unrestricted(),
       "Default for `TypeVar` may not be a `TypeVarTuple` or `ParamSpec`, got `...`"},
      {QK::ParamSpec, f.int_(), Restriction::unrestricted(),
       "Default for `ParamSpec` must be a parameter list, `...`, or another `ParamSpec`, got "
       "`int`"},
      {QK::ParamSpec, Type::ellipsis(), Restriction::unrestricted(), ""},
      {QK::TypeVarTuple, f.int_(), Restriction::unrestricted(),
       "Default for `TypeVarTuple` must be an unpacked tuple form or another `TypeVarTuple`, got "
       "`int`"},
      {QK::TypeVarTuple, heap.mk_unpack(unbounded_tuple(f.int_())), Restriction::unrestricted(),
       ""},
      // Tuples of different lengths are never consistent, whatever the classes say.
      {QK::TypeVar, empty_tuple, Restriction::constraints({one_int, two_ints}),
       "Expected default `tuple[()]` of `X` to be one of the following constraints: "
       "`tuple[int]`, `tuple[int, int]`"},
      {QK::TypeVar, one_int, Restriction::constraints({one_int, two_ints}), ""},
  };
  for (const Case &c : cases) {
    // `X` serves only as the name for messages: it appears in the constraint error, while the
    // errors about the wrong kind name the kind instead.
    Type got = validate_type_var_default(f.solver, Name("X"), c.kind, c.default_ty, kAt,
                                         c.restriction, f.errors);
    std::vector<std::string> msgs = f.messages();
    if (c.error.empty()) {
      EXPECT_THAT(msgs, IsEmpty()) << display_string(c.default_ty);
      // An accepted default comes back as it was given, not replaced by the constraint it matched.
      EXPECT_EQ(got, c.default_ty);
    } else {
      EXPECT_THAT(msgs, ElementsAre(c.error));
      EXPECT_TRUE(got.is_any());
    }
  }
}

// This goes the opposite way from untype: from the type of a value to the type of its class, so
// `int` gives `type[int]`.
TEST(TypeFormsUntypeTest, TypeOfAValue) {
  UntypeFixture f;
  const Stdlib &s = f.world.stdlib();
  // The value is `1` or `None`. The result is a union of the two classes, worked out member by
  // member, and the literal loses its value because the class of `1` is just `int`.
  Type lit_or_none = f.solver.solver().unions({Lit::int_(1).to_explicit_type(), Type::none()},
                                              &f.solver.queries());
  EXPECT_EQ(runtime_type_of(f.solver, lit_or_none),
            f.solver.solver().unions({s.int_().cls().to_type(), s.none_type().cls().to_type()},
                                     &f.solver.queries()));
  EXPECT_EQ(runtime_type_of(f.solver, f.int_()), f.heap().mk_type_of(f.int_()));
  // Explicit `Any` becomes the implicit form inside `type[...]`, while the error form on the next
  // check is kept, so a type that came from an error can still be recognised.
  EXPECT_EQ(runtime_type_of(f.solver, Type::any_explicit()),
            f.heap().mk_type_of(Type::any_implicit()));
  EXPECT_EQ(runtime_type_of(f.solver, Type::any_error()), f.heap().mk_type_of(Type::any_error()));
  // A literal string is an ordinary `str` object at run time, so its class is `str`.
  EXPECT_EQ(runtime_type_of(f.solver, Type::literal_string(LitStyle::Explicit)),
            s.str().cls().to_type());
}

// is_subset_eq asks whether the first type is assignable to the second; is_consistent asks it both
// ways. `Any` passes with `int` because it is assignable in both directions.
TEST(TypeFormsUntypeTest, ConsistencyNeedsBothDirections) {
  UntypeFixture f;
  EXPECT_TRUE(is_consistent(f.solver, f.int_(), Type::any_explicit()));
  EXPECT_TRUE(is_subset_eq(f.solver, f.int_(), f.int_()));
  // A member of a union is assignable to the union but not the other way round.
  const Type empty_tuple = tuple_type(Tuple::concrete({}));
  // The union is `tuple[()] | tuple[int]`. The empty tuple fits its first member, but going back
  // `tuple[int]` would have to fit `tuple[()]`, so one direction holds and consistency fails.
  const Type either =
      Type::make<TypeKind::Union>(Union({empty_tuple, tuple_type(Tuple::concrete({f.int_()}))}));
  EXPECT_TRUE(is_subset_eq(f.solver, empty_tuple, either));
  EXPECT_FALSE(is_consistent(f.solver, empty_tuple, either));
  // Here neither direction holds, since fixed-length tuples of lengths 0 and 1 do not fit each
  // other. The constraint rows in DefaultsMustFitTheParameter rest on this.
  EXPECT_FALSE(is_consistent(f.solver, empty_tuple, tuple_type(Tuple::concrete({f.int_()}))));
}

} // namespace
} // namespace torvane::alt
