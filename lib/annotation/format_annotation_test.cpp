/*
 * Checks how types are rendered as annotation text, which typing names each rendering needs, and
 * whether the result is flagged as incomplete. The table test sends each row through a helper that
 * starts with empty outputs, so no row sees another's imports or flag. The flag test calls the
 * formatter directly because it needs one flag shared by two calls. The last test covers the
 * separate predicate for callable types, which looks at the outermost type alone.
 */
#include "lib/annotation/format_annotation.h"

#include "types/module_type.h"
#include "types/testing/world.h"

#include <gtest/gtest.h>

namespace torvane::annotation {
namespace {

using testing::World;

struct Formatted {
  std::string text;
  TypingImports imports;
  bool incomplete = false;
};

// The imports and the flag are out-parameters of the formatter; fresh ones per call let a row
// compare the exact import set rather than an accumulated one.
Formatted format(const Type &t) {
  Formatted f;
  f.text = format_annotation(t, f.imports, f.incomplete);
  return f;
}

TEST(FormatAnnotation, TableOfTypes) {
  World w;
  TypeHeap h;
  // Takes `self` and `x`; once bound below, the expected text is `Callable[[int], None]`, with
  // `self` gone.
  Type method =
      World::fn({World::pos("self", w.object()), World::pos("x", w.int_())}, Type::none(), "g");
  Type bound =
      h.mk_bound_method(BoundMethod{w.object(), BoundMethodType(method.get<TypeKind::Function>())});
  Type f_int = World::fn({World::pos("x", w.int_())}, w.int_());
  Type f_str = World::fn({World::pos("x", w.str())}, w.str());
  // The signatures return int and str, so the row expects neither: the return becomes `Incomplete`
  // and the flag is set.
  Overload mixed({OverloadType(f_int.get<TypeKind::Function>()),
                  OverloadType(f_str.get<TypeKind::Function>())},
                 FuncMetadata(FunctionKind(FunctionKind::Kind::Overload)));
  // Both signatures return int, so the return type survives while the parameters are still written
  // as `...`.
  Overload same({OverloadType(f_int.get<TypeKind::Function>()),
                 OverloadType(f_int.get<TypeKind::Function>())},
                FuncMetadata(FunctionKind(FunctionKind::Kind::Overload)));
  // `Callable[[int], int]` cannot say that an argument may be omitted, so a default turns the
  // parameter list into `...`.
  Type defaulted =
      World::fn({Param::pos(Name("x"), w.int_(), Required::optional())}, w.int_(), "d");
  struct Case {
    const char *what;
    Type type;
    const char *text;
    TypingImports imports;
    bool incomplete;
  };
  // Position matters: `Any` as the whole type gives `Incomplete`, but inside a dict it stays
  // `Any`, needs its import and leaves the flag false. Likewise a callable is spelled out at the
  // top, while a list of callables collapses to `Incomplete`.
  const Case cases[] = {
      {"Any", Type::any_explicit(), "Incomplete", {}, true},
      {"function",
       World::fn({World::pos("x", w.int_()), World::pos("y", w.str())}, w.bool_()),
       "Callable[[int, str], bool]",
       {"Callable"},
       false},
      {"no parameters", World::callable({}, w.int_()), "Callable[[], int]", {"Callable"}, false},
      {"defaulted parameter", defaulted, "Callable[..., int]", {"Callable"}, false},
      {"bound method", bound, "Callable[[int], None]", {"Callable"}, false},
      {"overload, mixed returns",
       std::move(mixed).to_type(),
       "Callable[..., Incomplete]",
       {"Callable"},
       true},
      {"overload, one return",
       std::move(same).to_type(),
       "Callable[..., int]",
       {"Callable"},
       false},
      {"nested callable",
       w.list(World::callable({World::pos("x", w.int_())}, w.int_())),
       "Incomplete",
       {},
       true},
      {"literal",
       testing::union_of({World::lit(1), World::lit(2)}),
       "Literal[1, 2]",
       {"Literal"},
       false},
      {"unsolved variable", w.list(testing::var(7)), "Incomplete", {}, true},
      {"plain class", w.dict(w.str(), w.int_()), "dict[str, int]", {}, false},
      {"Any inside", w.dict(w.str(), Type::any_explicit()), "dict[str, Any]", {"Any"}, false},
      // The other special forms the printer writes bare need their import as well.
      {"Never inside", w.list(Type::never()), "list[Never]", {"Never"}, false},
      {"NoReturn", Type::never(NeverStyle::NoReturn), "NoReturn", {"NoReturn"}, false},
      {"LiteralString inside",
       w.list(Type::literal_string(LitStyle::Implicit)),
       "list[LiteralString]",
       {"LiteralString"},
       false},
      // `Module[m]` is the display of an import, not a type expression.
      {"module",
       ModuleType::new_as(ModuleName::from_str("os.path")).to_type(),
       "Incomplete",
       {},
       true},
  };
  for (const Case &c : cases) {
    Formatted f = format(c.type);
    EXPECT_EQ(f.text, c.text) << c.what;
    EXPECT_EQ(f.imports, c.imports) << c.what;
    EXPECT_EQ(f.incomplete, c.incomplete) << c.what;
  }
}

// The order of the calls is the test: the first sets the flag, and the second, fully printable
// type must leave it set.
TEST(FormatAnnotation, FlagIsNeverCleared) {
  World w;
  TypingImports imports;
  bool incomplete = false;
  EXPECT_EQ(format_annotation(Type::any_implicit(), imports, incomplete), "Incomplete");
  EXPECT_EQ(format_annotation(w.int_(), imports, incomplete), "int");
  EXPECT_TRUE(incomplete);
}

TEST(FormatAnnotation, CallableTypes) {
  World w;
  EXPECT_TRUE(is_callable_type(World::fn({}, w.int_())));
  EXPECT_TRUE(is_callable_type(World::callable({}, w.int_())));
  EXPECT_FALSE(is_callable_type(w.int_()));
  EXPECT_FALSE(is_callable_type(w.list(World::callable({}, w.int_()))));
}

} // namespace
} // namespace torvane::annotation
