/*
 * Parses small pieces of Python and checks what a SysInfo concludes from them. The two helpers
 * below parse, evaluate and drop the tree, and the tables compare the outcome with true, false or
 * nullopt, where nullopt means undecided and must not be confused with false. Later tests parse
 * whole bodies to check which of them end because of the environment, and compare record addresses
 * to check interning. The last one reads records from JSON.
 */
#include "python_model/ast.h"
#include "python_model/sys_info.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace torvane {
namespace {

// Parses one expression; the tree stays alive in the returned holder.
struct Parsed {
  explicit Parsed(std::string_view text) : parsed(Ast::parse_expr(text, 0)) {}
  py::ExpressionParseResult parsed;
  // The reference points into this holder, so the holder has to be a named object that lives as
  // long as the expression is used.
  const py::Expr &expr() const { return parsed.value().expr; }
};

Answer eval_bool(const SysInfo &info, std::string_view text) {
  Parsed p(text);
  EXPECT_TRUE(p.parsed.ok()) << text;
  return info.evaluate_bool(p.expr());
}

std::optional<Value> eval(const SysInfo &info, std::string_view text) {
  Parsed p(text);
  EXPECT_TRUE(p.parsed.ok()) << text;
  return info.evaluate(p.expr());
}

TEST(SysInfo, DefaultTests) {
  const SysInfo info;
  // The rows rely on the default record, version 3.13.0 on linux. The name x stands for something
  // unknown: `x or True` is still decided, while `x and True` is not.
  const std::pair<const char *, Answer> cases[] = {
      {"sys.version_info >= (3, 13)", true},
      {"sys.version_info < (3, 8)", false},
      {"sys.platform == 'linux'", true},
      {"sys.platform.startswith('win')", false},
      {"os.name == 'nt'", false},
      {"TYPE_CHECKING", true},
      {"not TYPE_CHECKING", false},
      {"typing.TYPE_CHECKING", true},
      {"t.TYPE_CHECKING_WITH_TORVANE", true},
      {"sys.version_info[0] == 3", true},
      {"sys.version_info.major == 3", true},
      {"sys.version_info[:2] >= (3, 13)", true},
      {"None and x", false},
      {"x or True", true},
      {"x and sys.platform == 'win32'", false},
      {"x or sys.platform == 'linux'", true},
      {"x and True", std::nullopt},
      {"1 < 2 < 3", std::nullopt},
      {"sys.maxsize > 2**32", std::nullopt},
      {"sys.TYPE_CHECKING", std::nullopt},
      {"s.platform == 'linux'", std::nullopt},
      {"platform == 'linux'", std::nullopt},
      {"sys.version_info[-1]", std::nullopt},
      {"sys.version_info[0:2:2]", std::nullopt},
      {"sys.version_info is (3, 13)", std::nullopt},
      {"-1", std::nullopt},
      {"(1, 2) == [1, 2]", true},
      {"99999999999999999999 == 1", std::nullopt},
      {"sys.platform", true},
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(eval_bool(info, text), expected) << text;
}

// `sys.version_info` against a tuple of integers is decided without building its values; the
// same comparison against a list takes the general path, and both must agree.
TEST(SysInfo, VersionAgainstTupleDisplays) {
  // The micro number 4 matters for the table: `== (3, 12, 5)` fails on it alone, and `< (3, 12,
  // 10)` holds because 4 and 10 are compared as numbers rather than as text.
  const SysInfo v3124 = SysInfo::new_(PythonVersion(3, 12, 4), PythonPlatform::new_("linux"));
  // The rows giving nullopt include integers beyond 64 bits, a fraction and a string where a
  // number belongs. The membership rows are false for `in` because the elements 3 and 12 are
  // single integers, neither of which equals a version.
  const std::pair<const char *, Answer> cases[] = {
      {">= (3, 12)", true},
      {"> (3, 12)", true},
      {"< (3, 12)", false},
      {"<= (3, 12)", false},
      {"== (3, 12)", true},
      {"!= (3, 12)", false},
      {"== (3, 12, 4)", true},
      {"== (3, 12, 5)", false},
      {"> (3, 12, 4)", true},
      {"< (3, 13)", true},
      {">= (4,)", false},
      {"< (3, 12, 10)", true},
      {"== ()", std::nullopt},
      {"in (3, 12)", false},
      {"not in (3, 12)", true},
      {"is (3, 12)", std::nullopt},
      {"is not (3, 12)", std::nullopt},
      {">= (3, 12, 4, 'final')", true},
      {"< (3, 12, 4, 'final', 1)", true},
      {">= (3, 12, 4, 5, 6, 7)", std::nullopt},
      {">= (3, 'x')", std::nullopt},
      {">= (3, 99999999999999999999)", std::nullopt},
      {">= (3, 1.5)", std::nullopt},
  };
  for (const auto &[rest, expected] : cases) {
    std::string tuple = std::string("sys.version_info ") + rest;
    std::string list = tuple;
    // Swapping the outer parentheses for brackets turns `>= (4,)` into `>= [4,]`. The shortcut
    // accepts only tuple displays, so this second text exercises the other path with the same
    // expectation.
    size_t open = list.find('(');
    list[open] = '[';
    list[list.rfind(')')] = ']';
    EXPECT_EQ(eval_bool(v3124, tuple), expected) << tuple;
    EXPECT_EQ(eval_bool(v3124, list), expected) << list;
  }
  // Not the attribute spelled that way: no value.
  EXPECT_EQ(eval_bool(v3124, "os.version_info >= (3, 12)"), std::nullopt);
  EXPECT_EQ(eval_bool(v3124, "sys.version >= (3, 12)"), std::nullopt);
}

// `sys.platform ==` / `!=` a literal is decided off the platform's names; every name must agree.
TEST(SysInfo, PlatformAgainstLiterals) {
  // One name, two names and an open set of platforms cover the cases the shortcut tells apart. The
  // table below holds pointers to these three, so they must stay alive through the loop.
  const SysInfo linux_only = SysInfo::new_(PythonVersion(), PythonPlatform::new_("linux"));
  const SysInfo two = SysInfo::new_(PythonVersion(), PythonPlatform::new_many({"linux", "darwin"}));
  const SysInfo any = SysInfo::new_(PythonVersion(), PythonPlatform::all());
  // The rows with `<` and `in` use operators the shortcut declines, so their answers come from the
  // general path.
  const std::tuple<const SysInfo *, const char *, Answer> cases[] = {
      {&linux_only, "sys.platform == 'linux'", true},
      {&linux_only, "sys.platform != 'linux'", false},
      {&linux_only, "sys.platform == 'win32'", false},
      {&linux_only, "sys.platform < 'm'", true},
      {&linux_only, "sys.platform in ('linux', 'darwin')", true},
      {&two, "sys.platform == 'linux'", std::nullopt},
      {&two, "sys.platform != 'win32'", true},
      {&two, "sys.platform == 'win32'", false},
      {&any, "sys.platform == 'linux'", std::nullopt},
      {&linux_only, "sys.platform == 1", std::nullopt},
      {&linux_only, "sys.platform is 'linux'", std::nullopt},
      {&linux_only, "os.platform == 'linux'", std::nullopt},
  };
  for (const auto &[info, text, expected] : cases) {
    EXPECT_EQ(eval_bool(*info, text), expected) << text;
  }
}

TEST(SysInfo, VersionSlicesAndPlatforms) {
  const SysInfo v3124 = SysInfo::new_(PythonVersion(3, 12, 4), PythonPlatform());
  // The parts are 3, 12 and 4, so a slice from 1 keeps 12 and 4.
  EXPECT_EQ(eval(v3124, "sys.version_info[1:]"), Value::tuple({Value::int_(12), Value::int_(4)}));
  // Bounds in the wrong order give an empty tuple, which is a value, whereas the index 3 in the
  // next check is out of range and gives none.
  EXPECT_EQ(eval(v3124, "sys.version_info[5:1]"), Value::tuple({}));
  EXPECT_EQ(eval(v3124, "sys.version_info[3]"), std::nullopt);
  EXPECT_EQ(eval(v3124, "sys.version_info[0]"), Value::int_(3));
  // With the version on the right the shortcut does not match, so the general path has to handle
  // the reversed operands.
  EXPECT_EQ(eval_bool(SysInfo::new_(PythonVersion(3, 12, 0), PythonPlatform()),
                      "(3, 12) <= sys.version_info"),
            Answer(true));

  const SysInfo all = SysInfo::new_(PythonVersion(), PythonPlatform::all());
  EXPECT_EQ(eval_bool(all, "sys.platform == 'linux'"), std::nullopt);
  // The truth of the string is certain even though its content is not, so this is decided while
  // the equality above is undecided.
  EXPECT_EQ(eval_bool(all, "sys.platform"), Answer(true));
  EXPECT_EQ(eval_bool(all, "os.name == 'posix'"), std::nullopt);

  const SysInfo ld = SysInfo::new_(PythonVersion(), PythonPlatform::new_many({"linux", "darwin"}));
  // Both platforms report posix, so the answer is certain without knowing which of them applies.
  EXPECT_EQ(eval_bool(ld, "os.name == 'posix'"), Answer(true));
  EXPECT_EQ(eval_bool(ld, "sys.platform in ('linux', 'darwin', 'win32')"), Answer(true));
  // One name is in the tuple and the other is not, which leaves membership undecided. In the check
  // before, both names are members, and in the one after, neither is.
  EXPECT_EQ(eval_bool(ld, "sys.platform in ('linux',)"), std::nullopt);
  EXPECT_EQ(eval_bool(ld, "sys.platform not in ('win32',)"), Answer(true));
  const SysInfo lw = SysInfo::new_(PythonVersion(), PythonPlatform::new_many({"linux", "win32"}));
  // Windows reports nt and linux posix, so the two names disagree.
  EXPECT_EQ(eval_bool(lw, "os.name == 'posix'"), std::nullopt);
}

TEST(SysInfo, Interning) {
  auto a = SysInfo::new_(PythonVersion(3, 11, 0), PythonPlatform::new_many({"linux", "darwin"}));
  // The names come in the opposite order, and the record must still be the same one.
  auto b = SysInfo::new_(PythonVersion(3, 11, 0), PythonPlatform::new_many({"darwin", "linux"}));
  EXPECT_EQ(a, b);
  // Equality already compares handles; this also shows that both handles lead to a single stored
  // record.
  EXPECT_EQ(&a.inner(), &b.inner());
  EXPECT_NE(a, SysInfo());
  // The lower version sorts first, 3.11 before 3.13, before the platforms are looked at.
  EXPECT_LT(a, SysInfo());
  // The default is the same interned record as the one its values intern to.
  EXPECT_EQ(SysInfo(), SysInfo::new_(PythonVersion(), PythonPlatform()));
  // The SysInfo objects here are temporaries, but the addresses belong to interned records, which
  // outlive them.
  EXPECT_EQ(&SysInfo().inner(), &SysInfo::new_(PythonVersion(), PythonPlatform()).inner());
  EXPECT_TRUE(a.type_checking());
  EXPECT_EQ(SysInfo().inner().debug(),
            "SysInfoInner { version: PythonVersion { major: 3, minor: 13, micro: 0 }, platform: "
            "Platforms(SmallSet1(One(\"linux\"))), type_checking: true }");
}

TEST(SysInfo, DependsAndGuards) {
  auto depends = [](const char *text) {
    Parsed p(text);
    return SysInfo::depends_on_sys_info(p.expr());
  };
  // A mention is looked for inside calls, subscripts and `not`, even where the whole has no static
  // value.
  EXPECT_TRUE(depends("foo(sys.platform)"));
  EXPECT_TRUE(depends("d[sys.version_info]"));
  EXPECT_TRUE(depends("not os.name"));
  EXPECT_TRUE(depends("x.TYPE_CHECKING"));
  // Arithmetic is not searched, so this mention goes unnoticed.
  EXPECT_FALSE(depends("sys.platform + 'x'"));
  EXPECT_FALSE(depends("sys.maxsize"));
  auto guard = [](const char *text) {
    Parsed p(text);
    return SysInfo::is_type_checking_guard(p.expr());
  };
  // An `and` can be true only if its guard is, so one guard among the operands is enough. An `or`
  // may be true through any operand, so the next check fails on DEBUG.
  EXPECT_TRUE(guard("TYPE_CHECKING and DEBUG"));
  EXPECT_FALSE(guard("TYPE_CHECKING or DEBUG"));
  EXPECT_TRUE(guard("TYPE_CHECKING or typing.TYPE_CHECKING"));
  EXPECT_TRUE(guard("typing_extensions.TYPE_CHECKING"));
  // Any plain base makes this an environment mention, but a guard needs a known typing module, so
  // the two questions differ for the same spelling.
  EXPECT_FALSE(guard("t.TYPE_CHECKING"));
  EXPECT_FALSE(guard("not TYPE_CHECKING"));
}

TEST(SysInfo, BodiesEndingByTheEnvironment) {
  // On this record the win32 tests are false, the linux tests are true and each version test has a
  // definite answer. That leaves x as the one undecided test in the table.
  const SysInfo linux_312 =
      SysInfo::new_(PythonVersion(3, 12, 0), PythonPlatform::new_many({"linux"}));
  struct Case {
    const char *body;
    bool ends;
  };
  // In the row with `elif x`, the first test is false by the platform, x is undecided and both
  // remaining bodies end, so the result is true. In the last row the linux clause is taken
  // whenever x is false, and its body completes, so the result is false. A `raise` inside `with`
  // does not count, since a context manager may swallow the exception.
  const Case cases[] = {
      {"if sys.platform == 'win32':\n    x = 1\nelse:\n    raise ImportError\n", true},
      {"if sys.platform == 'linux':\n    raise ImportError\nimport y\n", true},
      {"import y\nif sys.platform.startswith('linux'):\n    raise ImportError\n", true},
      {"assert sys.version_info < (3, 0)\n", true},
      {"if sys.version_info >= (3, 8):\n    return 1\nelse:\n    x = 1\n", true},
      {"if sys.platform == 'win32':\n    raise E\nelif x:\n    return\nelse:\n    raise E\n", true},
      // Ends, but not because of the environment.
      {"raise ImportError\n", false},
      {"if sys.platform == 'linux':\n    x = 1\nraise ImportError\n", false},
      {"assert False\n", false},
      // May complete.
      {"if sys.platform == 'win32':\n    raise ImportError\n", false},
      {"if sys.platform == 'linux':\n    x = 1\n", false},
      {"if sys.platform == 'linux' and x:\n    raise ImportError\n", false},
      {"if sys.platform == 'linux':\n    with m:\n        raise ImportError\n", false},
      {"if x:\n    raise E\nelif sys.platform == 'linux':\n    y = 1\nelse:\n    raise E\n", false},
  };
  for (const Case &c : cases) {
    py::Parsed parsed = Ast::parse(c.body, py::SourceType::Python);
    // Some bodies have a `return` outside a function, which the parser must accept for the table
    // to be usable.
    ASSERT_FALSE(parsed.has_syntax_errors()) << c.body;
    EXPECT_EQ(linux_312.ends_by_environment(parsed.module.body.span()), c.ends) << c.body;
  }
}

TEST(SysInfo, ReadsManifestRecord) {
  auto ok = sys_info_from_json(nlohmann::json::parse(
      R"({"python_version": "3.11", "python_platform": ["linux", "darwin"]})"));
  ASSERT_TRUE(ok.ok());
  // A version written without its micro number reads as micro 0.
  EXPECT_EQ(ok->version(), PythonVersion(3, 11, 0));
  EXPECT_EQ(ok->platform(), PythonPlatform::new_many({"linux", "darwin"}));
  EXPECT_TRUE(ok->type_checking());
  // Both required fields are present, so this failure is due to the extra key alone.
  auto extra = sys_info_from_json(
      nlohmann::json::parse(R"({"python_version": "3.11", "python_platform": "linux", "x": 1})"));
  ASSERT_FALSE(extra.ok());
  EXPECT_EQ(extra.error().message(),
            "unknown field `x`, expected `python_version` or `python_platform`");
  auto missing = sys_info_from_json(nlohmann::json::parse(R"({"python_version": "3.11"})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing field `python_platform`");
  // A number is neither a platform name nor a list of names, and the platform reader's own message
  // is passed on unchanged.
  auto bad = sys_info_from_json(
      nlohmann::json::parse(R"({"python_version": "3.11", "python_platform": 7})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "data did not match any variant of untagged enum Platform");
}

} // namespace
} // namespace torvane
