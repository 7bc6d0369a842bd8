// The library rules over a walk's context alone: what they read of a class body given which
// special export each callee stands for.

#include "lib/binding/library/library_hooks.h"
#include "python_parser/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::binding {
namespace {

// Checks the library rules without running the binder: each test parses a few lines of Python,
// hands the tree to one rule and looks at what it returns or reports. RulesFixture owns everything
// a rule needs, namely the source, its tree, the name table, the error collector and the context
// that ties them together. The context recognises a callee by its dotted spelling alone, so test
// sources need no imports. Names that a rule returns as ids must be read back through the same
// fixture's table.
Module rules_module(std::string text) {
  return Module::new_(ModuleName::from_str("m"), ModulePath::memory("m.py"),
                      std::make_shared<const std::string>(std::move(text)));
}

// `a.b.c` for a name or an attribute chain, else empty.
std::string dotted(const py::Expr &e) {
  if (const auto *n = e.dyn<py::ExprName>()) return std::string(n->id.view());
  if (const auto *a = e.dyn<py::ExprAttribute>()) {
    std::string base = dotted(a->value);
    // A chain that does not start at a name, such as f().x, stays empty all the way up instead of
    // turning into ".x".
    return base.empty() ? base : base + "." + std::string(a->attr.id.view());
  }
  return {};
}

// A context whose special exports are read off the callee's dotted text, as if the module had
// imported them under those names.
struct RulesFixture {
  // The parameter shares its name with the member and has been moved from by the time the tree is
  // parsed, so the later initialisers must read this->source.
  explicit RulesFixture(std::string source)
      : source(std::move(source)), parsed(py::parse_module(this->source)),
        errors(rules_module(this->source), error::ErrorStyle::Delayed),
        context{names, errors, [](const py::Expr &e) -> std::optional<SpecialExport> {
                  std::string d = dotted(e);
                  if (d == "attr.ib") return SpecialExport::AttrsLegacyAttrib;
                  if (d == "attrs.field") return SpecialExport::AttrsNextGenField;
                  if (d == "attrs.NOTHING") return SpecialExport::AttrsNothing;
                  if (d == "field_validator") return SpecialExport::PydanticFieldValidator;
                  if (d == "model_validator") return SpecialExport::PydanticModelValidator;
                  return std::nullopt;
                }} {}
  // Works only for a source whose first statement is a class.
  std::span<const py::Stmt> class_body() const {
    return parsed.module.body[0].as<py::StmtClassDef>().body.span();
  }
  // Members are built in declaration order: the tree and the collector read the source, and the
  // context uses the table and the collector, so it has to come last.
  std::string source;
  py::Parsed parsed;
  NameTable names;
  error::ErrorCollector errors;
  LibraryContext context;
};

TEST(LibraryRules, AttrsFieldSpecifiersAndTheirNothingDefault) {
  struct Case {
    // attr.ib takes its default as the first positional argument, while attrs.field takes it only
    // by keyword. That is why the same positional NOTHING counts for the first and not for the
    // second.
    const char *call;
    std::optional<AttrsSpecifierKind> kind;
    bool nothing;
  } cases[] = {
      {"attr.ib()", AttrsSpecifierKind::Attrib, false},
      {"attr.ib(attrs.NOTHING)", AttrsSpecifierKind::Attrib, true},
      {"attr.ib(default=attrs.NOTHING)", AttrsSpecifierKind::Attrib, true},
      {"attr.ib(default=1)", AttrsSpecifierKind::Attrib, false},
      {"attrs.field(attrs.NOTHING)", AttrsSpecifierKind::Field, false},
      {"attrs.field(default=attrs.NOTHING)", AttrsSpecifierKind::Field, true},
      {"attrs.field(default=None)", AttrsSpecifierKind::Field, false},
      {"other.ib(attrs.NOTHING)", std::nullopt, false},
  };
  for (const Case &c : cases) {
    RulesFixture f(std::string("x = ") + c.call + "\n");
    ASSERT_FALSE(f.parsed.has_syntax_errors()) << c.call;
    const auto &call = f.parsed.module.body[0].as<py::StmtAssign>().value.as<py::ExprCall>();
    std::optional<AttrsFieldProperties> got = attrs_field_of(f.context, call);
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.call;
    // An unknown callee has no properties to compare, and the check above has already confirmed
    // that none were expected.
    if (!got) continue;
    EXPECT_EQ(got->kind, *c.kind) << c.call;
    EXPECT_EQ(got->default_is_nothing, c.nothing) << c.call;
  }
}

TEST(LibraryRules, DjangoQuerysetOnlyFlagsOfAClassBody) {
  RulesFixture f("class C:\n    f.queryset_only = True\n    g.queryset_only = False\n"
                 "    h.other = True\n    i.queryset_only = 1\n    j.k.queryset_only = True\n"
                 "    a = b.queryset_only = True\n");
  ASSERT_FALSE(f.parsed.has_syntax_errors());
  const auto &body = f.parsed.module.body[0].as<py::StmtClassDef>().body;
  SmallMap<NameId, bool> flags = django_queryset_only_flags(f.context, body);
  std::vector<std::pair<std::string, bool>> got;
  for (const auto &[name, on] : flags) got.emplace_back(std::string(f.names.text(name)), on);
  // Only a True or False literal assigned to that attribute of a plain name counts, which leaves
  // out h, i and j.k. In the chained assignment each target is looked at by itself, so b is taken
  // and a is skipped. The order is that of the source.
  std::vector<std::pair<std::string, bool>> want = {{"f", true}, {"g", false}, {"b", true}};
  EXPECT_EQ(got, want);
}

// The fields validated in a mode other than "after"; "*" for all of them.
TEST(LibraryRules, PydanticFieldsValidatedBeforeOrAroundTheModel) {
  struct Case {
    const char *decorator;
    // Without a mode the validator runs after, so nothing is listed. Field names that cannot all
    // be read as literals widen the result to every field, whereas a call naming no field at all
    // gives none.
    std::vector<std::string> fields;
  } cases[] = {
      {"field_validator('a', 'b')", {}},
      {"field_validator('a', mode='after')", {}},
      {"field_validator('a', 'b', mode='before')", {"a", "b"}},
      {"field_validator('a', mode='wrap')", {"a"}},
      // A mode that is not a literal cannot be shown to be "after".
      {"field_validator('a', mode=m)", {"a"}},
      {"field_validator('a', mode='af' 'ter')", {}},
      {"field_validator(name, mode='before')", {"*"}},
      {"field_validator(*names, mode='before')", {"*"}},
      {"field_validator('a', mode='before', **kw)", {"*"}},
      // An unnamed keyword ends the mode check before any `mode` is seen.
      {"field_validator('a', **options)", {"*"}},
      {"field_validator(mode='before')", {}},
      {"model_validator(mode='before')", {"*"}},
      {"model_validator(mode='after')", {}},
      {"other('a', mode='before')", {}},
      {"field_validator", {}},
  };
  for (const Case &c : cases) {
    RulesFixture f(std::string("class M:\n    @") + c.decorator + "\n    def v(cls, x): ...\n");
    ASSERT_FALSE(f.parsed.has_syntax_errors()) << c.decorator;
    std::vector<std::string> got;
    for (NameId n : pydantic_validated_fields(f.context, f.class_body()))
      got.emplace_back(f.names.text(n));
    EXPECT_EQ(got, c.fields) << c.decorator;
  }
}

TEST(LibraryRules, AttrsMethodProblemsAreReportedThroughTheContext) {
  RulesFixture f("class C:\n    x = attr.ib()\n");
  AttrsDecoratorMethods methods;
  // The state is filled in by hand as if two default methods had been collected: the field is
  // flagged, yet it still has an entry among the default methods.
  methods.duplicate_default_fields.insert("x");
  // The two ranges only need to differ from each other, so that the result shows which method was
  // recorded.
  methods.default_methods.insert("x", TextRange{1, 2});
  methods.converter_methods.insert("x", TextRange{3, 4});
  AttrsFieldProperties props;
  // The range 13 to 14 is the x in the source: nine characters for the class line with its
  // newline, then four spaces.
  apply_attrs_decorator_methods(f.context, f.names.intern("x"), TextRange{13, 14}, methods, props);
  std::vector<error::Error> errors = f.errors.take_errors();
  // Fatal, since the next line reads the first error.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].msg_header(), "`x` cannot have more than one `@x.default` method");
  // A duplicated default names no default method; the converter is still recorded.
  EXPECT_FALSE(props.default_method);
  ASSERT_TRUE(props.converter_method);
  EXPECT_EQ(*props.converter_method, (TextRange{3, 4}));
}

} // namespace
} // namespace torvane::binding
