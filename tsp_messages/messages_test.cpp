// The Type Server Protocol records on the wire: which request objects decode to which member,
// the records that refuse unknown members and those that skip them, the array forms, and the
// JSON of the type records (every member written, absent ones as null).

#include "lsp_messages/round_trip_testing.h"
#include "tsp_messages/common.h"
#include "tsp_messages/requests.h"

#include <gtest/gtest.h>

namespace torvane::tsp {
namespace {

using lsp_types::testing::check_cases;

// The index of the member a request object decodes to, or the failure text.
std::string decoded(std::string_view text) {
  // The inputs are well-formed JSON, so the failures seen here come from the request reader and
  // not from the JSON parser.
  Result<TSPRequests> request = read_tsp_requests(Json::parse(text));
  if (!request.ok()) return request.error().message();
  // Success gives a method name and failure a message, both as plain text, so one table of string
  // pairs can cover both outcomes.
  return std::string(kTspMethods[request->index()]);
}

TEST(TspMessagesTest, RequestsByMethod) {
  // The cases show how strictly each part is read. `getSnapshot` ignores its params whatever they
  // hold, and `getComputedType` accepts `[1,2,3]` because its params stay undecoded. Method names
  // are case-sensitive. `getPythonSearchPaths` needs params and refuses an unknown member. Array
  // params are read in alphabetical member order, so `[["a"],"ipc","open"]` means args, kind,
  // type, and a two-element array for `resolveImport` fails on its length. A `leadingDots` of -1
  // is accepted by the decoder.
  const struct {
    std::string_view input;
    std::string_view output;
  } cases[] = {
      {R"({"method":"typeServer/getSnapshot","id":1,"params":null})", "typeServer/getSnapshot"},
      {R"({"method":"typeServer/getSnapshot","id":"a","params":{"x":1}})",
       "typeServer/getSnapshot"},
      {R"({"method":"typeServer/getComputedType","id":1,"params":[1,2,3]})",
       "typeServer/getComputedType"},
      {R"({"method":"typeServer/getSnapshot","params":null})", "missing field `id`"},
      {R"({"id":1})", "missing field `method`"},
      {"[]", "invalid type: sequence, expected internally tagged enum TSPRequests"},
      {R"({"method":"TypeServer/getSnapshot","id":1})",
       "unknown variant `TypeServer/getSnapshot`, expected one of `typeServer/connection`, "
       "`typeServer/getComputedType`, `typeServer/getDeclaredType`, "
       "`typeServer/getExpectedType`, `typeServer/getPythonSearchPaths`, "
       "`typeServer/getSnapshot`, `typeServer/getSupportedProtocolVersion`, "
       "`typeServer/resolveImport`"},
      {R"({"method":"torvane/typeFacts","id":1,"params":{}})",
       "unknown variant `torvane/typeFacts`, expected one of `typeServer/connection`, "
       "`typeServer/getComputedType`, `typeServer/getDeclaredType`, "
       "`typeServer/getExpectedType`, `typeServer/getPythonSearchPaths`, "
       "`typeServer/getSnapshot`, `typeServer/getSupportedProtocolVersion`, "
       "`typeServer/resolveImport`"},
      {R"({"method":"typeServer/getPythonSearchPaths","id":1,"params":{"fromUri":"file:///a","snapshot":1,"x":2}})",
       "unknown field `x`, expected `fromUri` or `snapshot`"},
      {R"({"method":"typeServer/getPythonSearchPaths","id":1})", "missing field `params`"},
      {R"({"method":"typeServer/connection","id":1,"params":{"type":"open","kind":"ipc"}})",
       "typeServer/connection"},
      {R"({"method":"typeServer/connection","id":1,"params":{"type":"open","kind":{"ipc":null},"args":null}})",
       "typeServer/connection"},
      {R"({"method":"typeServer/connection","id":1,"params":{"type":"open","kind":"tcp"}})",
       "unknown variant `tcp`, expected `ipc`"},
      {R"({"method":"typeServer/connection","id":1,"params":[["a"],"ipc","open"]})",
       "typeServer/connection"},
      {R"({"method":"typeServer/resolveImport","id":1,"params":[{"leadingDots":0,"nameParts":["a"]},3,"file:///a.py"]})",
       "typeServer/resolveImport"},
      {R"({"method":"typeServer/resolveImport","id":1,"params":[{"leadingDots":0,"nameParts":["a"]},3]})",
       "invalid length 2, expected struct ResolveImportParams with 3 elements"},
      {R"({"method":"typeServer/resolveImport","id":1,"params":{"moduleDescriptor":{"leadingDots":-1,"nameParts":[]},"snapshot":0,"sourceUri":"x"}})",
       "typeServer/resolveImport"},
  };
  for (const auto &c : cases) EXPECT_EQ(decoded(c.input), c.output) << c.input;
  // The cases above check only which member was chosen; this request also checks what was stored
  // in it.
  Result<TSPRequests> open = read_tsp_requests(Json::parse(
      R"({"method":"typeServer/connection","id":7,"params":{"type":"open","kind":"ipc","args":[]}})"));
  ASSERT_TRUE(open.ok());
  const auto &connection = std::get<ConnectionRequest>(*open);
  EXPECT_EQ(connection.id, 7);
  // An empty `args` list must stay a present, empty list and not turn into an absent one.
  EXPECT_EQ(connection.params.args, std::vector<std::string>{});
}

TEST(TspMessagesTest, GetTypeParams) {
  // Each pair is an input and either the JSON written back after decoding or the error text. The
  // unknown members `extra` and `decl` are skipped and so vanish from the output. An argument
  // without `uri` fits neither form, and the error then names the union as a whole, not the
  // missing field. The outer record can be an array as well, but only with both of its elements.
  check_cases<common::GetTypeParams>({
      {R"({"arg":{"uri":"file:///a.py","range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}}},"snapshot":4,"extra":true})",
       R"({"arg":{"range":{"end":{"character":3,"line":1},"start":{"character":2,"line":1}},"uri":"file:///a.py"},"snapshot":4})"},
      {R"({"arg":{"node":{"uri":"file:///a.py","range":[[0,0],[0,1]]},"decl":{"x":1}},"snapshot":4})",
       // Array forms follow the alphabetical declaration: end before start, character first.
       R"({"arg":{"node":{"range":{"end":{"character":0,"line":0},"start":{"character":0,"line":1}},"uri":"file:///a.py"}},"snapshot":4})"},
      {R"({"arg":{"range":[[0,0],[0,1]]},"snapshot":4})",
       "data did not match any variant of untagged enum GetTypeArg"},
      {R"({"snapshot":4})", "missing field `arg`"},
      {R"([{"uri":"file:///a.py","range":[[0,0],[0,1]]}])",
       "invalid length 1, expected struct GetTypeParams with 2 elements"},
  });
  check_cases<protocol::Position>({
      {R"({"line":-1,"character":0})", "invalid value: integer `-1`, expected u32"},
      {R"({"line":1,"character":0,"x":0})", "unknown field `x`, expected `character` or `line`"},
      {"[3, 4]", R"({"character":3,"line":4})"},
  });
}

TEST(TspMessagesTest, TypeRecordsWriteEveryMember) {
  // Nothing is set on this record: the kind 4 comes from the form's own default. The empty list is
  // written as `[]`, while the absent alias info is written as null.
  protocol::Type empty_union = protocol::UnionType{};
  EXPECT_EQ(lsp_types::to_json(empty_union).dump(),
            R"({"flags":0,"id":0,"kind":4,"subTypes":[],"typeAliasInfo":null})");
  protocol::BuiltInType builtin;
  builtin.name = "any";
  EXPECT_EQ(
      lsp_types::to_json(protocol::Type(builtin)).dump(),
      R"({"declaration":null,"flags":0,"id":0,"kind":0,"name":"any","possibleType":null,"typeAliasInfo":null})");
  // The declaration is passed at construction and written as a nested object with its own `kind`,
  // separate from the kind 3 of the class type around it.
  protocol::ClassType cls{protocol::Declaration(protocol::UriDeclaration{1, ""})};
  // The literal is written as the bare number -1, with no wrapper telling which alternative of the
  // value it was.
  cls.literal_value = protocol::LiteralValue(int32_t(-1));
  // Instance is 0x02 and the unpacked bit is 0x80, so the flags come out as 2 + 128 = 130 in the
  // expected text.
  cls.flags = protocol::TypeFlags::with_unpacked(protocol::TypeFlags::Instance);
  EXPECT_EQ(
      lsp_types::to_json(protocol::Type(cls)).dump(),
      R"({"declaration":{"kind":1,"uri":""},"flags":130,"id":0,"kind":3,"literalValue":-1,"typeAliasInfo":null,"typeArgs":null})");
  // Absent type arguments were written as null above; a present but empty list must give `[]`, so
  // a client can tell the two apart.
  cls.type_args = std::vector<protocol::Type>{};
  EXPECT_EQ(lsp_types::to_json(protocol::Type(cls))["typeArgs"].dump(), "[]");
  // The values are given in member order: category 6 (class), kind 0 (node), no name, then the
  // node. The empty braces leave the range at its defaults, which are written out as zeros.
  protocol::NodeDeclaration node{6, 0, std::nullopt, protocol::Node{{}, "file:///a.py"}};
  EXPECT_EQ(
      lsp_types::to_json(protocol::Declaration(node)).dump(),
      R"({"category":6,"kind":0,"name":null,"node":{"range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}},"uri":"file:///a.py"}})");
  protocol::TypeAliasInfo alias;
  // A variance is written as a bare string, not as an object with a `value` member.
  alias.computed_variance = std::vector<protocol::Variance>{{"Covariant"}};
  EXPECT_EQ(lsp_types::to_json(alias)["computedVariance"].dump(), R"(["Covariant"])");
}

} // namespace
} // namespace torvane::tsp
