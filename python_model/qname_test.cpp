/*
 * Checks the dotted names, locations, equality and order of definitions in small in-memory
 * modules. The helpers find a word in the module's text and build an identifier with its byte
 * range, so the expected positions follow from the sample text.
 */
#include "python_model/qname.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

Module make(const char *name, std::string text) {
  return Module::new_(ModuleName::from_str(name), ModulePath::filesystem(std::string("/") + name),
                      std::make_shared<const std::string>(std::move(text)));
}

py::Identifier ident(const Module &m, std::string_view word, size_t nth = 0) {
  // `nth` counts from zero, and each further search starts one byte after the previous hit. The
  // search is over plain text, not tokens, so a short word can match inside a longer one. The word
  // must occur in the module.
  size_t at = m.contents().find(word);
  for (size_t i = 0; i < nth; ++i) at = m.contents().find(word, at + 1);
  return py::Identifier(py::Name(word), py::TextRange{static_cast<uint32_t>(at),
                                                      static_cast<uint32_t>(at + word.size())});
}

ShortIdentifier short_id(const Module &m, std::string_view word) {
  return ShortIdentifier::from_identifier(ident(m, word));
}

TEST(QName, NamesAndContexts) {
  Module m = make("m", "class K:\n    def f(self):\n        def g(): pass\n");
  auto top = NestingContext::toplevel();
  QName k(ident(m, "K"), top, m);
  EXPECT_EQ(k.module_qualified_name(), "m.K");
  EXPECT_EQ(k.name_relative_to_module(), "K");
  auto in_k = NestingContext::class_(short_id(m, "K"), top);
  auto in_f = NestingContext::function(short_id(m, "f"), in_k);
  QName g(ident(m, "g"), in_f, m);
  EXPECT_EQ(g.module_qualified_name(), "m.K.f.g");
  EXPECT_EQ(g.name_relative_to_module(), "K.f.g");
  EXPECT_EQ(in_f.display(m), "K.f");
  EXPECT_EQ(top.display(m), "");
  EXPECT_EQ(g.fmt_with_location(), "m.K.f.g@3:13-14");
  // Raw ranges are zero-based byte offsets: `K` follows the six bytes of "class ".
  EXPECT_EQ(in_k.debug(), "NestingContext(Class(ShortIdentifier(6..7), NestingContext(Toplevel)))");
  EXPECT_EQ(top.owner_path(m, "x"), std::optional<std::string>("m.x"));
  EXPECT_EQ(in_k.owner_path(m, "x"), std::optional<std::string>("m.K.x"));
  Module builtins = make("builtins", "class K: pass\n");
  EXPECT_EQ(top.owner_path(builtins, "x"), std::nullopt);
}

TEST(QName, EqualityIgnoresContextAndModuleIdentity) {
  Module m1 = make("pkg.mod", "x = 1\nclass C: pass\n");
  Module m2 = make("pkg.mod", "x = 1\nclass C: pass\n");
  QName a(ident(m1, "C"), NestingContext::toplevel(), m1);
  // This name differs from `a` in its context and in its separately built module, yet has the same
  // text, range, module name and path.
  QName b(ident(m2, "C"), NestingContext::class_(short_id(m2, "x"), NestingContext::toplevel()),
          m2);
  EXPECT_EQ(a, b);
  // Neither being less shows that the ordering agrees with the equality.
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_EQ(a.to_string(), "pkg.mod.C@2:7-8");
}

TEST(QName, OrderingAndEmptyModuleName) {
  Module z = make("z", "a = b = 1\n");
  Module y = make("y", "b = 1; a = 2\n");
  QName za(ident(z, "a"), NestingContext::toplevel(), z);
  QName yb(ident(y, "b"), NestingContext::toplevel(), y);
  EXPECT_LT(za, yb);
  QName ya(ident(y, "a"), NestingContext::toplevel(), y);
  // The "a" of z starts at offset 0 and that of y at 7, so the range decides before the module
  // names are looked at.
  EXPECT_LT(za, ya); // same name, earlier range first
  Module empty = make("", "v = 1\n");
  QName v(ident(empty, "v"), NestingContext::toplevel(), empty);
  // An empty module name prints as ".", and the separator before the name adds the second dot.
  EXPECT_EQ(v.fmt_with_location(), "..v@1:1-2");
  EXPECT_EQ(v.module_qualified_name(), "..v");
}

} // namespace
} // namespace torvane
