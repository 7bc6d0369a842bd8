// File: lib/alt/call/call_function_test.cpp
//
// Function definitions and calls solved through whole modules: the signature a `def` gives its
// name, the definition errors, and calls of the defined functions through the module's own
// solving context.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/library/pydantic.h"
#include "lib/alt/testing/test_modules.h"
#include "types/display.h"
#include "types/library/data_frame.h"
#include "types/type_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsSupersetOf;
using testing::TestModules;

// A solving run over one module with the definition of a name at hand.
TestModules &prepared(TestModules &world, bool stdlib) {
  if (stdlib) world.use_stdlib();
  return world;
}

struct ModuleRun {
  // With `stdlib`, the real standard library stubs are loaded on demand.
  explicit ModuleRun(std::string text, bool stdlib = false)
      : text_(std::move(text)), answers(prepared(world, stdlib).add("main", text_)),
        ts(std::nullopt, std::nullopt),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()) {}

  // The range of the first occurrence of `name` followed by `after` in the text.
  py::TextRange range_of(std::string_view name, std::string_view after = "") const {
    size_t at = text_.find(std::string(name) + std::string(after));
    EXPECT_NE(at, std::string::npos) << name;
    return py::TextRange{static_cast<uint32_t>(at), static_cast<uint32_t>(at + name.size())};
  }
  const binding::Binding &definition(std::string_view name, std::string_view after) {
    std::optional<Idx<binding::Key>> idx = solver.bindings().key_to_idx_hashed_opt(
        Hashed<const binding::Key &>(binding::Key::definition(range_of(name, after))));
    EXPECT_TRUE(idx.has_value()) << name;
    return solver.bindings().get(*idx);
  }
  // The type the definition of `name` (the one followed by `after`) gives it.
  Type type_of_def(std::string_view name, std::string_view after = "") {
    std::optional<Idx<binding::Key>> idx = solver.bindings().key_to_idx_hashed_opt(
        Hashed<const binding::Key &>(binding::Key::definition(range_of(name, after))));
    EXPECT_TRUE(idx.has_value()) << name;
    return solver.get_idx(*idx)->ty;
  }
  // Calls the callee of the call assigned to `target` (as `target = callee(...)`) through the
  // call machinery: the result type.
  Type call_assigned_to(std::string_view target) {
    const binding::Binding &b = definition(target, " = ");
    const auto &na = b.payload<binding::NameAssignData>();
    const auto &call = na.expr->as<py::ExprCall>();
    Type callee = solver.expr_infer(call.func, solver.answers().errors());
    return solver.expr_call_infer(call, callee, nullptr, solver.answers().errors());
  }
  // The errors reported so far other than those of inference paths not built yet and, unless
  // `all`, the missing-annotation reports (off by default).
  std::vector<std::string> errors(bool all = false) {
    std::vector<std::string> out;
    for (std::string &e : testing::describe_errors(solver.answers().errors().take_errors())) {
      if (e.rfind("internal-error", 0) == 0) continue;
      if (!all &&
          (e.rfind("unannotated-return", 0) == 0 || e.rfind("implicit-any-parameter", 0) == 0)) {
        continue;
      }
      out.push_back(std::move(e));
    }
    return out;
  }

  std::string text_;
  TestModules world;
  std::shared_ptr<const Answers> answers;
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
};

std::string show(const Type &t) { return display_string(t); }

TEST(CallFunctionTest, SignatureOfUnannotatedDefinitions) {
  struct Case {
    const char *text;
    const char *want;
  };
  const Case cases[] = {
      {"def f(): pass\n", "() -> Unknown"},
      // An unannotated parameter with a default is that default's type or unknown.
      {"def f(a, b=1, *args, c, d=None, **kw): pass\n",
       "(a: Unknown, b: int | Unknown = 1, *args: Unknown, c: Unknown, d: Unknown | None = None, "
       "**kw: Unknown) -> Unknown"},
      {"def f(a, /, b): pass\n", "(a: Unknown, /, b: Unknown) -> Unknown"},
      // A leading double underscore makes a parameter positional-only by convention.
      {"def f(__a, b): pass\n", "(__a: Unknown, /, b: Unknown) -> Unknown"},
      {"def f(__a__, b): pass\n", "(__a__: Unknown, b: Unknown) -> Unknown"},
      {"def f(__a, *, b): pass\n", "(__a: Unknown, *, b: Unknown) -> Unknown"},
  };
  for (const Case &c : cases) {
    ModuleRun run(c.text);
    EXPECT_EQ(show(run.type_of_def("f", "(")), c.want) << c.text;
  }
}

TEST(CallFunctionTest, DefinitionErrors) {
  struct Case {
    const char *text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"def f(a, __b): pass\n",
       {"bad-function-definition 1:10: Positional-only parameter `__b` cannot appear after "
        "keyword parameters"}},
      {"def f(self, __b): pass\n", {}},
      // An undefined decorator is already an error of its own: nothing more is reported.
      {"@d\ndef f(a): pass\n", {}},
      {"def f(__a, /, __b): pass\n", {}},
  };
  for (const Case &c : cases) {
    ModuleRun run(c.text);
    (void)run.type_of_def("f", "(");
    EXPECT_THAT(run.errors(), ElementsAreArray(c.errors)) << c.text;
  }
}

TEST(CallFunctionTest, CallTargetReports) {
  struct Case {
    const char *text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"x = 1\nr = x(2)\n", {"not-callable 2:5: Expected a callable, got `Literal[1]`"}},
      {"x = None\nr = x()\n", {"not-callable 2:5: Expected a callable, got `None`"}},
      // Every member of a union callee is called; the arguments are inferred once.
      {"import c\ndef f(a: int) -> None: pass\ndef g(a: int, b: int) -> None: pass\n"
       "if c.d:\n  h = f\nelse:\n  h = g\nr = h(1)\n",
       {"missing-argument 8:6: Missing argument `b` in function `g`"}},
  };
  for (const Case &c : cases) {
    ModuleRun run(c.text);
    (void)run.call_assigned_to("r");
    EXPECT_THAT(run.errors(), IsSupersetOf(c.errors)) << c.text;
  }
}

TEST(CallFunctionTest, MissingAnnotations) {
  struct Case {
    const char *text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"def f(a, _b, _, __c, d_): pass\n",
       {"bad-function-definition 1:17: Positional-only parameter `__c` cannot appear after "
        "keyword parameters",
        "unannotated-return 1:5: `f` is missing a return annotation",
        "implicit-any-parameter 1:7: `f` is missing an annotation for parameter `a`",
        "implicit-any-parameter 1:17: `f` is missing an annotation for parameter `__c`",
        "implicit-any-parameter 1:22: `f` is missing an annotation for parameter `d_`"}},
      {"def f(*args, **kwargs) -> None: pass\n",
       {"implicit-any-parameter 1:8: `f` is missing an annotation for parameter `args`",
        "implicit-any-parameter 1:16: `f` is missing an annotation for parameter `kwargs`"}},
  };
  for (const Case &c : cases) {
    ModuleRun run(c.text);
    (void)run.type_of_def("f", "(");
    EXPECT_THAT(run.errors(true), ElementsAreArray(c.errors)) << c.text;
  }
}

TEST(CallFunctionTest, CallsOfDefinedFunctions) {
  struct Case {
    const char *text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"def f(a, b=1): pass\nr = f(1)\n", {}},
      {"def f(a, b=1): pass\nr = f(1, b=2)\n", {}},
      {"def f(a, b=1): pass\nr = f()\n", {"missing-argument"}},
      {"def f(a, b=1): pass\nr = f(1, 2, 3)\n", {"bad-argument-count"}},
      {"def f(a, b=1): pass\nr = f(1, c=2)\n", {"unexpected-keyword"}},
      {"def f(*args, **kwargs): pass\nr = f(1, 2, x=3)\n", {}},
      {"x = 1\nr = x(2)\n", {"not-callable"}},
  };
  for (const Case &c : cases) {
    ModuleRun run(c.text);
    (void)run.call_assigned_to("r");
    std::vector<std::string> kinds;
    for (const std::string &e : run.errors()) kinds.push_back(e.substr(0, e.find(' ')));
    EXPECT_THAT(kinds, ElementsAreArray(c.errors)) << c.text;
  }
}

// The class object defined as `name` in the run's module.
Class class_named(ModuleRun &run, std::string_view name) {
  const bool with_bases = run.text_.find("class " + std::string(name) + "(") != std::string::npos;
  Type t = run.type_of_def(name, with_bases ? "(" : ":");
  const auto *cd = t.get_if<TypeKind::ClassDef>();
  EXPECT_NE(cd, nullptr) << name;
  return Class(Arc<ClassDef>::share(cd));
}

TEST(CallFunctionTest, ConstructorSignatures) {
  struct Case {
    const char *text;
    const char *want;
  };
  const Case cases[] = {
      {"class C:\n  def __init__(self, x: int) -> None: ...\n", "(x: int) -> C"},
      // A `__new__` that makes something else is the whole story.
      {"class C:\n  def __new__(cls) -> int: ...\n  def __init__(self, x: int) -> None: ...\n",
       "() -> int"},
      {"class C: ...\n", "() -> C"},
      {"from typing import Any\nclass M(type):\n  def __call__(cls, *a: Any) -> int: ...\n"
       "class C(metaclass=M): ...\n",
       "(*a: Any) -> int"},
      // An annotated `self` is what the call makes.
      {"from typing import Generic, TypeVar\nT = TypeVar('T')\nclass C(Generic[T]):\n"
       "  def __init__(self: 'C[int]') -> None: ...\n",
       "() -> C[int]"},
      // Both an explicit `__new__` and an `__init__`: a call must fit both.
      {"class C:\n  def __new__(cls, x: int) -> 'C': ...\n"
       "  def __init__(self, x: object) -> None: ...\n",
       "((x: int) -> C) | ((x: object) -> C)"},
  };
  for (const Case &c : cases) {
    ModuleRun run(c.text, true);
    Class cls = class_named(run, "C");
    EXPECT_EQ(show(run.solver.constructor_signature(ClassType(cls, TArgs()))), c.want) << c.text;
  }
}

TEST(CallFunctionTest, FramesAndSeriesAreCalledAsInstancesOfTheirClass) {
  ModuleRun run("class F:\n  def __call__(self, x: int) -> str: ...\nclass G: ...\n", true);
  const ClassType f(class_named(run, "F"), TArgs());
  const ClassType g(class_named(run, "G"), TArgs());
  const py::TextRange at = run.range_of("F");
  // Arguments given as types refer to them; they live as long as the calls.
  const Type int_t = run.solver.stdlib().int_().to_type();
  struct Case {
    Type callee;
    bool callable;
  };
  const Case cases[] = {
      {DataFrameSchema(f, {}, SchemaCompleteness::Partial, DataFrameKind::Pandas,
                       SchemaRole::Inferred)
           .to_type(),
       true},
      {SeriesSchema(f, PolarsDType::unknown()).to_type(), true},
      {DataFrameSchema(g, {}, SchemaCompleteness::Partial, DataFrameKind::Polars,
                       SchemaRole::Inferred)
           .to_type(),
       false},
  };
  for (const Case &c : cases) {
    error::ErrorCollector errors(run.solver.module(), error::ErrorStyle::Delayed);
    CallTarget t = run.solver.resolve_call_target_or_error(c.callee, nullptr, at, errors, nullptr);
    const std::vector<CallArg> args{CallArg::arg(CallValue::of_type(int_t, at))};
    Type ret = run.solver
                   .call_infer_with_callee_range(t, args, {}, at, std::nullopt, errors, errors,
                                                 errors, nullptr, std::nullopt, nullptr)
                   .second;
    std::vector<std::string> reported = testing::describe_errors(errors.take_errors());
    if (c.callable) {
      EXPECT_EQ(show(ret), "str");
      EXPECT_THAT(reported, ElementsAreArray(std::vector<std::string>{}));
    } else {
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_EQ(reported[0].substr(0, reported[0].find(' ')), "not-callable");
    }
  }
}

TEST(CallFunctionTest, PydanticLaxTypes) {
  ModuleRun run("import datetime\nclass P: ...\n", true);
  AnswersSolver &s = run.solver;
  const Stdlib &sl = s.stdlib();
  const Type i = sl.int_().to_type();
  const Type str = sl.str().to_type();
  struct Case {
    Type declared;
    const char *lax;
  };
  const Case cases[] = {
      {i, "LaxInt"},
      {sl.datetime().to_type(), "LaxDatetime"},
      {sl.list(i).to_type(), "Iterable[LaxInt]"},
      {sl.dict(str, sl.float_().to_type()).to_type(), "Mapping[str, LaxFloat]"},
      // The two lax unions join into one (their names are lost in the join).
      {tuple_type(Tuple::concrete({i, str})),
       "Iterable[Decimal | bool | bytearray | bytes | float | int | str]"},
      {Type::none(), "None"},
      // A class of the program is taken as declared.
      {ClassType(class_named(run, "P"), TArgs()).to_type(), "P"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(show(s.expand_type_for_lax_mode(c.declared)), c.lax) << show(c.declared);
  }
}

TEST(CallFunctionTest, PydanticArgumentConstraints) {
  ModuleRun run("x = 1\n", true);
  AnswersSolver &s = run.solver;
  const Stdlib &sl = s.stdlib();
  auto int_lit = [](int64_t v) { return Lit::int_(v).to_explicit_type(); };
  auto str_lit = [](std::string v) { return Lit::str(std::move(v)).to_explicit_type(); };
  const py::TextRange at = run.range_of("x");
  PydanticRangeConstraints bounds{int_lit(0), std::nullopt, std::nullopt, int_lit(10)};
  const PydanticParamConstraint bounded{sl.int_().to_type(), bounds, Name("n")};
  const PydanticParamConstraint flag{sl.bool_().to_type(), std::nullopt, Name("flag")};
  struct Case {
    const PydanticParamConstraint *constraint;
    Type arg;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {&bounded,
       int_lit(0),
       {"Argument value `Literal[0]` violates Pydantic `gt` constraint `Literal[0]` for field "
        "`n`"}},
      {&bounded,
       int_lit(11),
       {"Argument value `Literal[11]` violates Pydantic `le` constraint `Literal[10]` for field "
        "`n`"}},
      {&bounded, int_lit(10), {}},
      // Only literal integers are compared with the bounds.
      {&bounded, Lit::bool_(true).to_explicit_type(), {}},
      {&bounded, sl.int_().to_type(), {}},
      // A union argument is checked member by member.
      {&bounded,
       s.solver().unions({int_lit(-1), int_lit(5)}, &s),
       {"Argument value `Literal[-1]` violates Pydantic `gt` constraint `Literal[0]` for field "
        "`n`"}},
      {&flag, str_lit("YES"), {}},
      {&flag, str_lit("0"), {}},
      {&flag, int_lit(1), {}},
      {&flag,
       int_lit(2),
       {"Argument value `Literal[2]` is not valid for Pydantic field `flag` with type `bool`"}},
      {&flag,
       str_lit("maybe"),
       {"Argument value `Literal['maybe']` is not valid for Pydantic field `flag` with type "
        "`bool`"}},
  };
  for (const Case &c : cases) {
    error::ErrorCollector errors(s.module(), error::ErrorStyle::Delayed);
    emit_pydantic_argument_constraint(s, c.arg, *c.constraint, at, errors);
    std::vector<std::string> got;
    for (const error::Error &e : errors.take_errors()) got.emplace_back(e.msg_header());
    EXPECT_THAT(got, ElementsAreArray(c.messages)) << show(c.arg);
  }
}

TEST(CallFunctionTest, SingledispatchRegisterCalls) {
  // `register` of a dispatcher whose fallback takes `int`: `(cls: Any, func: Any = ...) -> Any`.
  ModuleRun run("class A: ...\nclass B(A): ...\ndef impl(x: B) -> None: ...\n"
                "def bad(x: str) -> None: ...\n"
                "r1 = register(B)\nr2 = register(str)\nr3 = register(impl)\nr4 = register(bad)\n"
                "r5 = register(B, impl)\n",
                true);
  AnswersSolver &s = run.solver;
  const Type fallback = ClassType(class_named(run, "A"), TArgs()).to_type();
  Callable sig(Params::list({Param::pos(Name("cls"), Type::any_explicit(), Required::required()),
                             Param::pos(Name("func"), Type::any_explicit(), Required::optional())}),
               Type::any_explicit());
  const Type reg =
      Function(std::move(sig), FuncMetadata(FunctionKind::single_dispatch_register(fallback)))
          .to_type();
  struct Case {
    const char *target;
    const char *errors;
    bool factory;
  };
  const Case cases[] = {
      {"r1", "", true},
      {"r2", "bad-singledispatch-register", true},
      {"r3", "", false},
      {"r4", "bad-singledispatch-register", false},
      // The call of `register` itself keeps its arguments (a decorator factory's capture).
      {"r5", "", true},
  };
  for (const Case &c : cases) {
    const auto &na = run.definition(c.target, " = ").payload<binding::NameAssignData>();
    const auto &call = na.expr->as<py::ExprCall>();
    std::vector<CallArg> args;
    for (const py::Expr &a : call.arguments.args) args.push_back(CallArg::from_expr(a));
    error::ErrorCollector errors(s.module(), error::ErrorStyle::Delayed);
    Type t = s.call_callee_member(call, nullptr, args, {}, reg, errors);
    std::string kinds;
    for (const std::string &e : testing::describe_errors(errors.take_errors())) {
      kinds += e.substr(0, e.find(' '));
    }
    EXPECT_EQ(kinds, c.errors) << c.target;
    EXPECT_EQ(t.is(TypeKind::KwCall), c.factory) << c.target << ": " << show(t);
  }
}

TEST(CallFunctionTest, ConstructorSignaturesOfGenericClassDefinitions) {
  struct Case {
    const char *text;
    const char *want;
  };
  const Case cases[] = {
      {"from typing import Generic, TypeVar\nT = TypeVar('T')\nclass C(Generic[T]):\n"
       "  def __init__(self, x: T) -> None: ...\n",
       "[T](x: T) -> C[T]"},
      // A class parameter the parameters never mention cannot be solved: its gradual form.
      {"from typing import Generic, TypeVar\nT = TypeVar('T')\nclass C(Generic[T]):\n"
       "  def __init__(self) -> None: ...\n",
       "() -> C[Unknown]"},
      // The constructor's own parameters come first.
      {"from typing import Generic, TypeVar\nT = TypeVar('T')\nU = TypeVar('U')\n"
       "class C(Generic[T]):\n  def __init__(self, x: T, y: U) -> None: ...\n",
       "[U, T](x: T, y: U) -> C[T]"},
      {"class C: ...\n", "type[C]"},
  };
  for (const Case &c : cases) {
    ModuleRun run(c.text, true);
    Class cls = class_named(run, "C");
    EXPECT_EQ(show(run.solver.constructor_signature_for_class_def(cls)), c.want) << c.text;
  }
}

} // namespace
} // namespace torvane::alt
