// The JSON shapes of the fact records: members in byte order, optional members left out,
// lists written even when empty, unions as one-member objects.

#include "fennick_schema/facts.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace torvane::fennick
