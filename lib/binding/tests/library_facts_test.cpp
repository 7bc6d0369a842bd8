// Library-specific facts the binder reads from class and function definitions: pydantic alias
// generators, attrs decorator methods, `@shaped_array`, docstring parameter types and the
// shape declarations.

#include "lib/binding/bindings.h"
#include "lib/binding/builder.h"
#include "lib/binding/dump.h"
#include "lib/binding/library/attrs.h"
#include "lib/binding/pydantic.h"
#include "lib/binding/testing/test_lookup.h"

#include <gtest/gtest.h>

namespace torvane::binding {
namespace {

// Runs small pieces of Python or docstring text through the binder's library helpers and compares
// the outcome with tables of expected values. Some tests call a helper directly on a string or a
// parsed tree; others bind a whole module with bind_text and then query the bindings or search
// their text dump through lines_with. Docstring tests that need the feature on bind through
// bind_with_docstring_types, since default options leave it off. Loops over case tables build
// fresh results in each pass, so no case depends on an earlier one, and each prints its input on
// failure.
TEST(PydanticAliasGenerators, ConvertFieldNames) {
  struct Case {
    PydanticAliasGenerator g;
    const char *name;
    // Pascal and camel lower the rest of a word, so XMLParser becomes Xmlparser. They drop an
    // underscore only where it joins two word characters: x_1 gives X1, while a__b and a_-b keep
    // theirs. Snake also splits where an acronym ends and around digits, so XMLReader2Go gives
    // xml_reader_2_go.
    const char *alias;
  } cases[] = {
      {PydanticAliasGenerator::ToCamel, "", ""},
      {PydanticAliasGenerator::ToPascal, "", ""},
      {PydanticAliasGenerator::ToSnake, "", ""},
      {PydanticAliasGenerator::ToCamel, "user_id", "userId"},
      {PydanticAliasGenerator::ToPascal, "user_id", "UserId"},
      {PydanticAliasGenerator::ToSnake, "userId", "user_id"},
      {PydanticAliasGenerator::ToPascal, "ABC_def", "AbcDef"},
      {PydanticAliasGenerator::ToPascal, "x_1", "X1"},
      {PydanticAliasGenerator::ToPascal, "a_-b", "A_-B"},
      {PydanticAliasGenerator::ToPascal, "my_field2name", "MyField2Name"},
      {PydanticAliasGenerator::ToPascal, "XMLParser", "Xmlparser"},
      {PydanticAliasGenerator::ToPascal, "a__b", "A__B"},
      {PydanticAliasGenerator::ToPascal, "_private_", "_Private_"},
      {PydanticAliasGenerator::ToCamel, "my_field", "myField"},
      {PydanticAliasGenerator::ToCamel, "_private_name", "_privateName"},
      {PydanticAliasGenerator::ToCamel, "__x", "__x"},
      {PydanticAliasGenerator::ToSnake, "XMLReader2Go", "xml_reader_2_go"},
      {PydanticAliasGenerator::ToSnake, "XMLParser", "xml_parser"},
      {PydanticAliasGenerator::ToSnake, "my__field", "my__field"},
      {PydanticAliasGenerator::ToSnake, "kebab-case", "kebab_case"},
      {PydanticAliasGenerator::ToSnake, "-Lead", "_lead"},
      {PydanticAliasGenerator::ToSnake, "field1A", "field_1_a"},
      {PydanticAliasGenerator::ToSnake, "\xc3\x89tatCivil", "\xc3\xa9tat_civil"},
      // Full case mappings: one character may become two.
      {PydanticAliasGenerator::ToPascal,
       "\xc3\x9f"
       "ad",
       "SSad"},
      {PydanticAliasGenerator::ToPascal,
       "stra\xc3\x9f"
       "e",
       "Stra\xc3\x9f"
       "e"},
      {PydanticAliasGenerator::ToPascal, "\u0390_x", "\u0399\u0308\u0301_X"},
      {PydanticAliasGenerator::ToPascal, "\u1f80_x", "\u1f08\u0399_X"},
      {PydanticAliasGenerator::ToCamel, "x_\u0390", "x_\u0399\u0308\u0301"},
      // A vowel sign and a circled letter are alphabetic: the word goes on past them.
      {PydanticAliasGenerator::ToPascal, "\u0915\u093eb", "\u0915\u093eb"},
      {PydanticAliasGenerator::ToPascal, "\u24d0b", "\u24b6b"},
  };
  for (const Case &c : cases) {
    // The generator is printed as its number because the same name may appear under several
    // generators.
    EXPECT_EQ(generate(c.g, c.name), c.alias) << static_cast<int>(c.g) << " " << c.name;
  }
}

} // namespace
} // namespace torvane::binding

namespace torvane::binding {
namespace {

// The dump lines that contain `needle`.
std::vector<std::string> lines_with(const Bindings &b, std::string_view needle) {
  std::vector<std::string> out;
  std::string dump = dump_bindings(b);
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    // A last line without a newline still counts: it runs to the end of the dump, and the step
    // past it then ends the loop.
    if (end == std::string::npos) end = dump.size();
    std::string_view line(dump.data() + start, end - start);
    // The view points into the local dump, so a matching line is copied into its own string before
    // the dump goes away.
    if (line.find(needle) != std::string_view::npos) out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

std::shared_ptr<const Bindings> bind_with_docstring_types(std::string text) {
  // Built on the first call and shared by later ones; it is const, so one test cannot change it
  // for another.
  static const testing::TestLookup lookup;
  testing::BindOptions o;
  o.options.docstring_parameter_types = true;
  return testing::bind_text(std::move(text), lookup, o);
}

// A type line beats a typed param line whichever comes first, and between two typed param lines
// the first one wins. A field must start its line, apart from leading blanks, and needs its
// closing colon.
TEST(DocstringParameterTypes, TypeTable) {
  struct Case {
    const char *doc;
    const char *name;
    const char *type; // nullptr: no entry
  } cases[] = {
      {":param int x: the count", "x", "int"},
      {":param x: the count", "x", nullptr},
      {":type x: list[int]\n:param str x:", "x", "list[int]"},
      {":param str x:\n:type x: bytes", "x", "bytes"},
      {":param str x:\n:param bytes x:", "x", "str"},
      {"   :param int x:", "x", "int"},
      {"\t:param int x:", "x", "int"},
      {"x :param int x:", "x", nullptr},
      {":param  Optional[int]   x :", "x", "Optional[int]"},
      {":arg int x:", "x", "int"},
      {":argument int x:", "x", "int"},
      {":parameter int x:", "x", "int"},
      {":returns int x:", "x", nullptr},
      {":type x:", "x", nullptr},
      {"::", "", nullptr},
      {":param int x", "x", nullptr},
      {":param int x:\r\n", "x", "int"},
      {":type x: int\r\n:param str y:\r\n", "x", "int"},
      {":type x: int \r\n", "x", "int"},
  };
  for (const Case &c : cases) {
    DocstringTypeTable t = parse_docstring_parameter_types(c.doc);
    const DocstringType *found = t.get(std::string(c.name));
    // A missing entry is the expected result here, so the case ends before anything reads through
    // the pointer.
    if (c.type == nullptr) {
      EXPECT_EQ(found, nullptr) << c.doc;
      continue;
    }
    // Must be fatal, because the next checks dereference the pointer.
    ASSERT_NE(found, nullptr) << c.doc;
    EXPECT_EQ(found->text, c.type) << c.doc;
    // The offset counts bytes in the raw docstring, leading blanks included, so it can place the
    // type in the source. For ":param int x:" it is 7, and three bytes from there read "int".
    EXPECT_EQ(std::string_view(c.doc).substr(found->offset, found->text.size()), c.type) << c.doc;
  }
}

TEST(DocstringParameterTypes, SimpleTypeExpressions) {
  struct Case {
    const char *text;
    bool simple;
    // Names come in source order, and an attribute chain gives only its root:
    // collections.OrderedDict[str, int] yields collections, str, int. A refused expression may
    // still leave names behind, as Callable does when the nested list stops the check, so callers
    // must test the result before using the list.
    const char *names;
  } cases[] = {
      {"Optional[int] | None", true, "Optional int"},
      {"collections.OrderedDict[str, int]", true, "collections str int"},
      {"...", true, ""},
      {"tuple[()]", true, "tuple"},
      {"'int'", false, ""},
      {"Callable[[int], str]", false, "Callable"},
      {"f()", false, ""},
      {"int + str", false, ""},
      {"*Ts", false, ""},
  };
  for (const Case &c : cases) {
    auto parsed = py::parse_expression(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    // These point into the parsed tree, which has to stay alive until the names are joined below.
    std::vector<const py::ExprName *> names;
    EXPECT_EQ(is_simple_type_expr(parsed.value().expr, names), c.simple) << c.text;
    std::string joined;
    for (const py::ExprName *n : names) {
      if (!joined.empty()) joined += ' ';
      joined += n->id.view();
    }
    EXPECT_EQ(joined, c.names) << c.text;
  }
}

TEST(DocstringParameterTypes, AnnotateUnannotatedParameters) {
  auto b = bind_with_docstring_types(R"(from typing import Optional

def f(a, b, c, d: str, *args, **kwargs):
    """Sums.

    :param int a: the count
    :param b: no type
    :type c: list[int]
    :param str c: loses to the type line
    :param bytes d: annotated already
    :param int args: never for *args
    """

def g(x, y, z, w, v):
    """
    :param Missing y: not defined
    :param Optional[Missing] z:
    :param Callable[[int], str] w:
    :param "int" v:
    :param Optional[int] x:
    """

class C:
    """A class.

    :param int size: the size
    :param int other: documented twice
    """

    def __init__(self, size, other):
        """Build.

        :param str other: wins
        """

    def method(self, size):
        pass
)");
  // An accepted docstring type adds keys of its own, and each needs a binding just like the keys
  // made from written annotations.
  EXPECT_EQ(keys_lacking_bindings(*b), std::vector<std::string>{});
  std::vector<std::string> got = lines_with(*b, "DocstringParam");
  std::vector<std::string> names;
  // Cuts off the key part of the line, which holds positions. The search cannot fail, since
  // lines_with returned only lines containing this text.
  for (const std::string &l : got) names.push_back(l.substr(l.find("DocstringParam")));
  // From f, b has no type, d is already annotated and args is starred. From g, y and z use an
  // undefined name, w is not a simple expression and v is a string. The class docstring serves the
  // constructor, giving size its int, but the constructor's own docstring wins for other; the
  // plain method's size gets nothing.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "DocstringParam(a, int)",
                       "DocstringParam(c, list[int])",
                       "DocstringParam(x, Optional[int])",
                       "DocstringParam(size, int)",
                       "DocstringParam(other, str)",
                   }))
      << dump_bindings(*b);
  // Each accepted type is bound as an annotation: its names are read where the docstring is.
  EXPECT_EQ(b->docstring_annotation_ranges().size(), 5u);
  // The needle stops after the name because a source position follows it in the dump.
  EXPECT_FALSE(lines_with(*b, "Key::BoundName(Optional").empty());
  // The parameter takes the annotation key the docstring made.
  // d is annotated; a, b, c, *args and **kwargs are not.
  EXPECT_EQ(lines_with(*b, "FunctionParameter(KeyUndecoratedFunction(f").size(), 5u)
      << dump_bindings(*b);
  EXPECT_EQ(lines_with(*b, ", KeyAnnotation::Annotation(").size(), 5u) << dump_bindings(*b);
}

TEST(DocstringParameterTypes, OffWithoutTheSettingAndWithWindowsLineEndings) {
  static const testing::TestLookup lookup;
  // The same field form is accepted when the setting is on, so an empty result can only come from
  // the default options.
  auto off = testing::bind_text("def f(a):\n    \"\"\":param int a:\"\"\"\n", lookup, {});
  EXPECT_TRUE(lines_with(*off, "DocstringParam").empty());
  auto crlf = bind_with_docstring_types("def f(a):\r\n    \"\"\"\r\n    :param int a: n\r\n"
                                        "    \"\"\"\r\n");
  // The type text stops before the carriage return.
  EXPECT_EQ(lines_with(*crlf, "DocstringParam(a, int)").size(), 1u) << dump_bindings(*crlf);
}

// Only a bare decorator of the form field.default, field.validator or field.converter is checked:
// a called one, a longer chain or another attribute is passed over. Parameters with defaults and
// starred ones never count as extra.
TEST(AttrsDecoratorMethods, ParameterChecks) {
  struct Case {
    // In these cases reason 0 goes with too few positional parameters, 1 with a required
    // positional one too many, and 2 with a required keyword-only one.
    const char *source;
    const char *expect; // "kind field reason" of each problem, space-joined by entry
  } cases[] = {
      {"@x.default\ndef _x(self): ...", ""},
      {"@x.default\ndef _x(self, other): ...", "default x 1"},
      {"@x.default\ndef _x(self, *, flag): ...", "default x 2"},
      {"@x.default\ndef _x(self, other=1, *, flag=2): ...", ""},
      {"@x.validator\ndef c(self, attribute): ...", "validator x 0"},
      {"@x.validator\ndef c(self, *args): ...", ""},
      {"@x.validator\ndef c(self, a, b, c): ...", "validator x 1"},
      {"@x.validator\ndef c(self, a, v, *, strict): ...", "validator x 2"},
      {"@x.converter\ndef c(self, a): ...", "converter x 0"},
      {"@x.default()\ndef c(self, a): ...", ""},
      {"@pkg.x.default\ndef c(self, a): ...", ""},
      {"@x.other\ndef c(self, a): ...", ""},
      {"@x.default\n@x.validator\ndef c(self, a): ...", "default x 1 validator x 0"},
  };
  for (const Case &c : cases) {
    py::Parsed parsed = py::parse_module(c.source);
    AttrsDecoratorMethods m;
    collect_attrs_decorator_methods(parsed.module.body.span(), m);
    std::string got;
    // Appends one problem list to the shared text, so the order of the three calls below fixes the
    // order of the output, not the order of decorators in the source. A function with two
    // decorators is checked once for each: with (self, a), default has one parameter too many and
    // validator one too few.
    auto add = [&](std::string_view kind, const std::vector<AttrsMethodProblemEntry> &l) {
      for (const AttrsMethodProblemEntry &e : l) {
        if (!got.empty()) got += ' ';
        got += fmt::format("{} {} {}", kind, e.field, static_cast<int>(e.reason));
      }
    };
    add("default", m.default_problems);
    add("validator", m.validator_problems);
    add("converter", m.converter_problems);
    EXPECT_EQ(got, c.expect) << c.source;
  }
}

TEST(AttrsDecoratorMethods, DefaultsAndConvertersByField) {
  // The first four functions are statements 0 to 3 of the module body, which is how the checks
  // below pick out a name's range.
  py::Parsed parsed = py::parse_module("@x.default\ndef a(self): ...\n"
                                       "@x.default\ndef b(self): ...\n"
                                       "@x.converter\ndef c(self, f, v): ...\n"
                                       "@x.converter\ndef d(self, f, v): ...\n"
                                       "class Nested:\n    @y.default\n    def e(self): ...\n"
                                       "def outer():\n    @y.default\n    def f(self): ...\n"
                                       "match v:\n    case 1:\n        @z.default\n"
                                       "        def g(self): ...\n");
  AttrsDecoratorMethods m;
  collect_attrs_decorator_methods(parsed.module.body.span(), m);
  EXPECT_TRUE(m.duplicate_default_fields.contains(std::string("x")));
  ASSERT_NE(m.default_methods.get(std::string("x")), nullptr);
  // For defaults the later method replaces the earlier: b, at index 1, is kept, and the field is
  // also marked as duplicated.
  EXPECT_EQ(*m.default_methods.get(std::string("x")),
            parsed.module.body[1].as<py::StmtFunctionDef>().name.range);
  ASSERT_NE(m.converter_methods.get(std::string("x")), nullptr);
  // For converters the first method stays: c, at index 2, is kept and d is ignored.
  EXPECT_EQ(*m.converter_methods.get(std::string("x")),
            parsed.module.body[2].as<py::StmtFunctionDef>().name.range);
  // Bodies of nested classes and functions belong to other scopes and are not searched.
  EXPECT_EQ(m.default_methods.get(std::string("y")), nullptr);
  // A match case opens no scope, so a method defined inside it still counts.
  EXPECT_NE(m.default_methods.get(std::string("z")), nullptr);
}

} // namespace
} // namespace torvane::binding

namespace torvane::binding {
namespace {

// Which declaration a place sees: its own function's and its class's, never a function's
// declaration from inside a class nested in that function.
TEST(ShapeDeclarations, LookupsFollowClassesAndFunctions) {
  static const testing::TestLookup lookup;
  std::string text = "from dimkits import shape_vars, static_jaxtyping\n"
                     "@shape_vars(\"n\")\n"
                     "def f():\n"
                     "    class Inner:\n"
                     "        x = 1\n"
                     "    y = 2\n"
                     "@shape_vars(\"m\")\n"
                     "class C:\n"
                     "    @static_jaxtyping(\"k\")\n"
                     "    def g(self):\n"
                     "        z = 3\n";
  auto b = testing::bind_text(text, lookup, {});
  // A reference into the bindings, so b has to outlive it.
  const ShapeDeclarations &d = b->shape_declarations();
  // Gives the range of the first match. The needle must occur in the text, as a failed search is
  // not checked.
  auto at = [&](std::string_view needle) {
    size_t p = text.find(needle);
    return TextRange{static_cast<TextSize>(p), static_cast<TextSize>(p + needle.size())};
  };
  using K = ShapeDeclarationKind;
  EXPECT_TRUE(d.contains(at("y = 2"), K::ShapeVars));
  EXPECT_NE(d.resolve(at("y = 2"), K::ShapeVars, "n"), nullptr);
  // The class body of Inner hides the declaration on f, although y = 2 in the same function sees
  // it.
  EXPECT_FALSE(d.contains(at("x = 1"), K::ShapeVars));
  EXPECT_EQ(d.resolve(at("x = 1"), K::ShapeVars, "n"), nullptr);
  // A method sees its class's declaration as well as its own, so both m and k resolve from inside
  // g.
  EXPECT_NE(d.resolve(at("z = 3"), K::ShapeVars, "m"), nullptr);
  EXPECT_NE(d.resolve(at("z = 3"), K::StaticJaxtyping, "k"), nullptr);
  // Kinds are kept apart: k is declared on this very function, but as the other kind.
  EXPECT_EQ(d.resolve(at("z = 3"), K::ShapeVars, "k"), nullptr);
  EXPECT_FALSE(d.contains(at("from dimkits"), K::ShapeVars));
}

// A `# shaped:` payload is held to the depth limit of the module's own expressions: the
// innermost name of 999 nested lists sits at depth 1000 and passes, that of 1000 lists is
// refused at its own range.
TEST(ShapeComments, PayloadsPastTheDepthLimitAreRefused) {
  static const testing::TestLookup lookup;
  for (size_t lists : {size_t{999}, size_t{1000}}) {
    // With three lists this would be [[[N]]]. The brackets balance, so depth is the only thing
    // that differs between the two runs.
    std::string payload = std::string(lists, '[') + "N" + std::string(lists, ']');
    std::string text = "# enable-shape-type-comments\n"
                       "def f(a: int) -> int:  # shaped: " +
                       payload + "\n    return 1\n";
    auto b = testing::bind_text(text, lookup, {});
    std::vector<TextRange> refused;
    for (const error::Error &e : b->binding_errors().errors()) {
      // Errors with another header are left aside, so only the depth refusal decides the test.
      if (e.msg_header() == "Shape comment payload is too deeply nested") {
        EXPECT_EQ(e.error_kind(), ErrorKind::InvalidAnnotation);
        refused.push_back(e.range());
      }
    }
    // The payload holds the text's only capital N, so the first match is the innermost name.
    const auto n = static_cast<TextSize>(text.find('N'));
    std::vector<TextRange> expected;
    if (lists == 1000) expected.push_back(TextRange{n, n + 1});
    // Comparing whole lists also checks the count: no refusal for 999 lists, and exactly one, one
    // character wide, for 1000.
    EXPECT_EQ(refused, expected) << lists << " lists";
  }
}

} // namespace
} // namespace torvane::binding
