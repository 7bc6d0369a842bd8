// The JSON shapes of the fact records: members in byte order, optional members left out,
// lists written even when empty, unions as one-member objects; the text writer gives the same
// bytes.

#include "fennick_schema/facts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace torvane::fennick {
namespace {

using python::Name;

TEST(FennickFacts, FunctionDefinitionMembersSortedAndOptionalsLeftOut) {
  python::FunctionDefinition f;
  f.declaration.name = Name{"m.f"};
  f.params.push_back(python::Parameter{Name{"x"}, std::nullopt, std::nullopt});
  f.posonly_params.emplace();
  f.kwonly_params.emplace();
  f.container = python::DeclarationContainer{python::Module{Name{"m"}}};
  EXPECT_EQ(f.to_json().dump(),
            R"({"id":0,"key":{"container":{"module":{"id":0,"key":{"name":{"id":0,"key":"m"}}}},)"
            R"("declaration":{"id":0,"key":{"name":{"id":0,"key":"m.f"}}},"is_async":false,)"
            R"("kwonly_params":[],"params":[{"name":{"id":0,"key":"x"}}],"posonly_params":[]}})");
}

TEST(FennickFacts, SNameChainsAndNameToSName) {
  auto a = std::make_shared<python::SName>(python::SName{{Name{"a"}, nullptr}});
  auto b = std::make_shared<python::SName>(python::SName{{Name{"b"}, a}});
  python::NameToSName n = python::NameToSName::new_("a.b.c", python::SName_key{Name{"c"}, b});
  EXPECT_EQ(n.to_json().dump(),
            R"({"id":0,"key":{"id":0,"key":"a.b.c"},"value":{"id":0,"key":{"local_name":)"
            R"({"id":0,"key":"c"},"parent":{"id":0,"key":{"local_name":{"id":0,"key":"b"},)"
            R"("parent":{"id":0,"key":{"local_name":{"id":0,"key":"a"}}}}}}}})");
}

TEST(FennickFacts, UnionsAndPlainRecords) {
  python::Declaration d{python::ImportStatement{Name{"os"}, Name{"m.os"}}};
  EXPECT_EQ(d.to_json().dump(), R"({"imp":{"id":0,"key":{"as_name":{"id":0,"key":"m.os"},)"
                                R"("from_name":{"id":0,"key":"os"}}}})");
  python_xrefs::XRefDefinitionLocation loc{Name{"x"}, std::nullopt};
  EXPECT_EQ(loc.to_json().dump(), R"({"name":{"id":0,"key":"x"}})");
  python::CallArgument arg{std::nullopt, src::ByteSpan{3, 4},
                           python::Argument{python::StringLiteral{"x"}}};
  EXPECT_EQ(arg.to_json().dump(),
            R"({"argument":{"lit":{"id":0,"key":"x"}},"span":{"length":4,"start":3}})");
  python::ClassDefinition c;
  c.declaration.name = Name{"m.C"};
  c.bases.emplace();
  EXPECT_EQ(
      c.to_json().dump(),
      R"({"id":0,"key":{"bases":[],"declaration":{"id":0,"key":{"name":{"id":0,"key":"m.C"}}}}})");
}

// The facts file is written from `write`, the tests above read `to_json`: both must give the
// same bytes, with every optional member present and absent.
template <class T> void expect_written_as_printed(const T &record) {
  std::string written;
  record.write(written);
  EXPECT_EQ(written, record.to_json().dump(-1, ' ', false, Json::error_handler_t::replace));
}

TEST(FennickFacts, WrittenTextIsThePrintedJson) {
  const src::File file{"pkg/m.py"};
  const src::ByteSpan span{3, 7};
  python::TypeInfo info{python::DisplayType{"list[\"q\"]\n"},
                        {python::XRefViaName{Name{"builtins.list"}, span}}};
  python::Parameter full{Name{"x"}, info, std::string("\\default\t")};
  python::Parameter bare{Name{"y"}, std::nullopt, std::nullopt};
  python::DeclarationContainer module{python::Module{Name{"m"}}};
  python::ClassDeclaration cls{Name{"m.C"}, std::vector<Name>{Name{"m.B"}}};

  python::FunctionDefinition f;
  f.declaration.name = Name{"m.f"};
  expect_written_as_printed(f);
  f.is_async = true;
  f.returnsInfo = info;
  f.params = {full, bare};
  f.posonly_params = std::vector<python::Parameter>{bare};
  f.kwonly_params = std::vector<python::Parameter>{full};
  f.star_arg = bare;
  f.star_kwarg = full;
  f.decorators = std::vector<std::string>{"@d", "@e(\"x\")"};
  f.container = python::DeclarationContainer{cls};
  expect_written_as_printed(f);
  expect_written_as_printed(python::DefinitionLocation{python::Definition{f}, file, span});

  python::ClassDefinition c;
  c.declaration = python::ClassDeclaration{Name{"m.C"}, std::nullopt};
  expect_written_as_printed(c);
  c.bases = std::vector<python::ClassDeclaration>{cls};
  c.keywords = std::vector<python::Parameter>{full};
  c.decorators = std::vector<std::string>{"@dataclass"};
  c.container = module;
  expect_written_as_printed(python::Definition{c});

  python::VariableDefinition v{python::VariableDeclaration{Name{"m.v"}}, info, module};
  expect_written_as_printed(v);
  expect_written_as_printed(
      python::Definition{python::ModuleDefinition{python::Module{Name{"m"}}}});

  auto parent = std::make_shared<python::SName>(python::SName{{Name{"a"}, nullptr}});
  expect_written_as_printed(python::NameToSName::new_("a.b", python::SName_key{Name{"b"}, parent}));
  for (const python::Declaration &d :
       {python::Declaration{cls}, python::Declaration{python::FunctionDeclaration{Name{"m.f"}}},
        python::Declaration{python::VariableDeclaration{Name{"m.v"}}},
        python::Declaration{python::ImportStatement{Name{"os"}, Name{"m.os"}}},
        python::Declaration{python::Module{Name{"m"}}}}) {
    expect_written_as_printed(python::DeclarationLocation{d, file, span});
    expect_written_as_printed(python::DeclarationDocstring{d, span, "Doc \"text\"\n\x01"});
    expect_written_as_printed(python::ContainingTopLevelDeclaration{d, d});
  }
  expect_written_as_printed(python::ImportStarLocation{
      python::ImportStarStatement{Name{"os"}, python::Module{Name{"m"}}}, file, span});
  expect_written_as_printed(python::XRefsViaNameByFile{file, info.xrefs});
  expect_written_as_printed(python::XRefsViaNameByTarget{Name{"m.f"}, file, {span, span}});
  expect_written_as_printed(python::CalleeToCaller{Name{"m.f"}, Name{"m.g"}});
  expect_written_as_printed(python::FileCall{
      file,
      span,
      {python::CallArgument{Name{"k"}, span, python::Argument{python::StringLiteral{"lit"}}},
       python::CallArgument{std::nullopt, span, std::nullopt}}});
  expect_written_as_printed(python_xrefs::XRefsByFile{
      file,
      {python_xrefs::XRef{python_xrefs::XRefDefinitionLocation{Name{"m.f"}, file}, span},
       python_xrefs::XRef{python_xrefs::XRefDefinitionLocation{Name{"m.g"}, std::nullopt}, span}}});
  expect_written_as_printed(src::FileLanguage{file, 7});
  expect_written_as_printed(src::FileLines{file, {1, 20, 0}, true, false});
  expect_written_as_printed(src::FileLines{file, {}, false, true});
  expect_written_as_printed(digest::FileDigest{file, digest::Digest{"abc", 12345678901234}});
  expect_written_as_printed(
      gencode::GenCode{file, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  expect_written_as_printed(
      gencode::GenCode{file, 2, src::File{"gen.py"}, gencode::GenCodeCommand{"make"},
                       gencode::GenCodeClass{"Gen"}, gencode::GenCodeSignature::new_("sig")});
  expect_written_as_printed(Name{"caf\xc3\xa9 \xff"});
}

} // namespace
} // namespace torvane::fennick
