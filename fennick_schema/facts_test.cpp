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

// An optional list has two distinct empty states, and this text pins both: an engaged but empty
// list prints as `[]`, while an unset one such as `decorators` loses its member. `is_async` is not
// optional, so its false value is still printed.
TEST(FennickFacts, FunctionDefinitionMembersSortedAndOptionalsLeftOut) {
  python::FunctionDefinition f;
  f.declaration.name = Name{"m.f"};
  f.params.push_back(python::Parameter{Name{"x"}, std::nullopt, std::nullopt});
  // `emplace()` engages the optional with an empty vector. Without it the member would vanish from
  // the text, as `returnsInfo` and `star_arg` do here.
  f.posonly_params.emplace();
  f.kwonly_params.emplace();
  f.container = python::DeclarationContainer{python::Module{Name{"m"}}};
  EXPECT_EQ(f.to_json().dump(),
            R"({"id":0,"key":{"container":{"module":{"id":0,"key":{"name":{"id":0,"key":"m"}}}},)"
            R"("declaration":{"id":0,"key":{"name":{"id":0,"key":"m.f"}}},"is_async":false,)"
            R"("kwonly_params":[],"params":[{"name":{"id":0,"key":"x"}}],"posonly_params":[]}})");
}

// The chain runs from the last component outwards: for "a.b.c" the value holds "c", its parent
// "b", and that one's parent "a". The root has a null parent, which drops the `parent` member
// instead of printing null. `value` stands beside `key` in the fact, not inside it.
TEST(FennickFacts, SNameChainsAndNameToSName) {
  // Nodes are built root first, because each node takes a pointer to its finished parent. The last
  // component is passed as a bare `SName_key`, and `new_` supplies the SName around it.
  auto a = std::make_shared<python::SName>(python::SName{{Name{"a"}, nullptr}});
  auto b = std::make_shared<python::SName>(python::SName{{Name{"b"}, a}});
  python::NameToSName n = python::NameToSName::new_("a.b.c", python::SName_key{Name{"c"}, b});
  EXPECT_EQ(n.to_json().dump(),
            R"({"id":0,"key":{"id":0,"key":"a.b.c"},"value":{"id":0,"key":{"local_name":)"
            R"({"id":0,"key":"c"},"parent":{"id":0,"key":{"local_name":{"id":0,"key":"b"},)"
            R"("parent":{"id":0,"key":{"local_name":{"id":0,"key":"a"}}}}}}}})");
}

TEST(FennickFacts, UnionsAndPlainRecords) {
  // The variant's index picks the member name, here alternative 3, "imp". `as_name` comes out
  // ahead of `from_name` although the struct declares them the other way round.
  python::Declaration d{python::ImportStatement{Name{"os"}, Name{"m.os"}}};
  EXPECT_EQ(d.to_json().dump(), R"({"imp":{"id":0,"key":{"as_name":{"id":0,"key":"m.os"},)"
                                R"("from_name":{"id":0,"key":"os"}}}})");
  // A plain record gets no id and key around it; only the name inside it is a fact.
  python_xrefs::XRefDefinitionLocation loc{Name{"x"}, std::nullopt};
  EXPECT_EQ(loc.to_json().dump(), R"({"name":{"id":0,"key":"x"}})");
  // The sorting applies at each level: `argument` precedes `span`, and inside the span `length`
  // precedes `start`, so {3, 4} prints its 4 first.
  python::CallArgument arg{std::nullopt, src::ByteSpan{3, 4},
                           python::Argument{python::StringLiteral{"x"}}};
  EXPECT_EQ(arg.to_json().dump(),
            R"({"argument":{"lit":{"id":0,"key":"x"}},"span":{"length":4,"start":3}})");
  python::ClassDefinition c;
  c.declaration.name = Name{"m.C"};
  // These are the definition's own `bases`. The declaration inside has a separate optional of the
  // same name, left unset here, so its key holds just the name.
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
  // The indent of -1 gives the compact form without whitespace, and false keeps non-ASCII
  // characters unescaped. The replace handler turns invalid UTF-8 into U+FFFD; the default strict
  // one would throw on the last name tested below.
  EXPECT_EQ(written, record.to_json().dump(-1, ' ', false, Json::error_handler_t::replace));
}

TEST(FennickFacts, WrittenTextIsThePrintedJson) {
  const src::File file{"pkg/m.py"};
  const src::ByteSpan span{3, 7};
  // The quotes and newline here, and the backslash and tab in the default value below, make both
  // writers escape text inside nested records.
  python::TypeInfo info{python::DisplayType{"list[\"q\"]\n"},
                        {python::XRefViaName{Name{"builtins.list"}, span}}};
  python::Parameter full{Name{"x"}, info, std::string("\\default\t")};
  python::Parameter bare{Name{"y"}, std::nullopt, std::nullopt};
  python::DeclarationContainer module{python::Module{Name{"m"}}};
  python::ClassDeclaration cls{Name{"m.C"}, std::vector<Name>{Name{"m.B"}}};

  python::FunctionDefinition f;
  f.declaration.name = Name{"m.f"};
  // With `container` unset the first member is `declaration`; once it is set, further down,
  // `container` comes first. Checking both states covers the placing of commas around optional
  // members.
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
  // The same check for a class: unset `bases` and `container` make `declaration` the first member,
  // and the filled version below starts with `bases`.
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
  // One declaration for each of the five alternatives, so that each union member name passes
  // through the three facts that embed a declaration.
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
  // The two flags differ from each other here and are swapped in the next record, so a writer that
  // mixed them up would fail. The next record also has no lengths, which must still give an empty
  // array.
  expect_written_as_printed(src::FileLines{file, {1, 20, 0}, true, false});
  expect_written_as_printed(src::FileLines{file, {}, false, true});
  // The size is above the 32-bit maximum of 4294967295, so a narrowing writer would be noticed.
  expect_written_as_printed(digest::FileDigest{file, digest::Digest{"abc", 12345678901234}});
  expect_written_as_printed(
      gencode::GenCode{file, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  expect_written_as_printed(
      gencode::GenCode{file, 2, src::File{"gen.py"}, gencode::GenCodeCommand{"make"},
                       gencode::GenCodeClass{"Gen"}, gencode::GenCodeSignature::new_("sig")});
  // The bytes c3 a9 are a valid two-byte character and pass through unchanged. The byte ff can't
  // occur in UTF-8, so `write` must substitute the replacement character just as the dump does.
  expect_written_as_printed(Name{"caf\xc3\xa9 \xff"});
}

// The writers from pre-rendered parts give the bytes of the records they stand for, with and
// without optional members and with texts that need escapes.
TEST(FennickFacts, RenderedPartsWriteTheRecordsText) {
  // The reference text is the record's own `write`, which the previous test ties to `to_json`.
  auto written = [](const auto &record) {
    std::string out;
    record.write(out);
    return out;
  };
  // The quotes in the path show whether a part is escaped exactly once: `fact_text` escapes them,
  // and the writers that receive `file_json` must splice it in untouched.
  const src::File file{"pkg/\"m\".py"};
  const std::string file_json = rendered::fact_text(file.key);
  EXPECT_EQ(file_json, written(file));
  const src::ByteSpan span{3, 7};
  const python::Declaration decl{python::ClassDeclaration{Name{"m.C"}, std::nullopt}};
  const python::Declaration top{python::Module{Name{"m"}}};
  const std::string decl_json = written(decl);
  const std::string top_json = written(top);

  std::string out;
  rendered::declaration_location(out, decl_json, file_json, span);
  EXPECT_EQ(out, written(python::DeclarationLocation{decl, file, span}));
  python::Definition def{python::VariableDefinition{python::VariableDeclaration{Name{"m.v"}},
                                                    std::nullopt, std::nullopt}};
  // The rendered writers append to `out`, so it is emptied before each comparison.
  out.clear();
  rendered::definition_location(out, written(def), file_json, span);
  EXPECT_EQ(out, written(python::DefinitionLocation{def, file, span}));
  out.clear();
  rendered::containing_top_level_declaration(out, decl_json, top_json);
  EXPECT_EQ(out, written(python::ContainingTopLevelDeclaration{decl, top}));
  out.clear();
  // The declaration arrives as finished JSON, but the docstring is raw text that this call escapes
  // itself.
  rendered::declaration_docstring(out, decl_json, span, "Doc\t\"x\"\n");
  EXPECT_EQ(out, written(python::DeclarationDocstring{decl, span, "Doc\t\"x\"\n"}));

  const std::vector<python::XRefViaName> via{python::XRefViaName{Name{"a.b"}, span},
                                             python::XRefViaName{Name{"caf\xc3\xa9"}, span}};
  const std::vector<python_xrefs::XRef> xrefs{
      python_xrefs::XRef{python_xrefs::XRefDefinitionLocation{Name{"a.b"}, file}, span},
      python_xrefs::XRef{python_xrefs::XRefDefinitionLocation{Name{"c"}, std::nullopt}, span}};
  std::string via_text;
  for (const python::XRefViaName &x : via) {
    // `xrefs_by_file` takes the inside of the array, so the commas are the caller's task. An
    // element is never empty text, hence an empty buffer means that this is the first one.
    if (!via_text.empty()) via_text += ',';
    rendered::xref_via_name(via_text, rendered::fact_text(x.target.key), x.source);
  }
  std::string xref_text;
  for (const python_xrefs::XRef &x : xrefs) {
    if (!xref_text.empty()) xref_text += ',';
    // An empty `file_json` stands for an absent file and drops the member. The temporary strings
    // live until the call has finished, so the views passed to it stay valid.
    rendered::xref(xref_text, rendered::fact_text(x.target.name.key),
                   x.target.file ? rendered::fact_text(x.target.file->key) : std::string(),
                   x.source);
  }
  out.clear();
  rendered::xrefs_by_file(out, file_json, via_text);
  EXPECT_EQ(out, written(python::XRefsViaNameByFile{file, via}));
  out.clear();
  rendered::xrefs_by_file(out, file_json, xref_text);
  EXPECT_EQ(out, written(python_xrefs::XRefsByFile{file, xrefs}));
  out.clear();
  // No elements must still give `"xrefs":[]`.
  rendered::xrefs_by_file(out, file_json, "");
  EXPECT_EQ(out, written(python_xrefs::XRefsByFile{file, {}}));
  out.clear();
  rendered::xrefs_via_name_by_target(out, rendered::fact_text("m.f"), file_json, {span, span});
  EXPECT_EQ(out, written(python::XRefsViaNameByTarget{Name{"m.f"}, file, {span, span}}));
  out.clear();
  // Unlike the target above, both names are passed raw and are escaped inside, so the single
  // backslash in the caller's name has to be doubled in the output.
  rendered::callee_to_caller(out, "m.f", "m.\\g");
  EXPECT_EQ(out, written(python::CalleeToCaller{Name{"m.f"}, Name{"m.\\g"}}));
  const std::vector<python::CallArgument> args{
      python::CallArgument{Name{"k"}, span, python::Argument{python::StringLiteral{"lit"}}},
      python::CallArgument{std::nullopt, span, std::nullopt}};
  out.clear();
  rendered::file_call(out, file_json, span, args);
  EXPECT_EQ(out, written(python::FileCall{file, span, args}));

  // A name's SName has one level per dot-separated component, empty ones included.
  for (std::string_view name : {"", "a", "a.b.c", ".x", "a..b", "m.<locals>.f"}) {
    std::shared_ptr<const python::SName> parent;
    python::SName_key last;
    size_t begin = 0;
    // For "a.b.c" the dots are found at 1 and 3: "a" becomes the parent of "b", and "b" the parent
    // of "c". No dot follows "c", so the loop ends with `last` holding "c" and its chain. The
    // break precedes the wrapping, because the last component must remain a key for `new_`.
    for (;;) {
      size_t dot = name.find('.', begin);
      last = python::SName_key{
          Name{std::string(name.substr(begin, dot == std::string_view::npos ? dot : dot - begin))},
          parent};
      if (dot == std::string_view::npos) break;
      parent = std::make_shared<const python::SName>(python::SName{last});
      begin = dot + 1;
    }
    out.clear();
    rendered::name_to_sname(out, name);
    // Moving `last` out is fine, since each name starts with a new one. The streamed name tells
    // which input failed.
    EXPECT_EQ(out, written(python::NameToSName::new_(std::string(name), std::move(last)))) << name;
  }
}

} // namespace
} // namespace torvane::fennick
