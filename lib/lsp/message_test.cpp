// The envelope: classification, the members kept and dropped, failures with their positions,
// lone surrogates, what is told of bodies that are no message, and the bytes written.

#include "lib/lsp/message.h"

#include <gtest/gtest.h>

namespace torvane::lsp {
namespace {

// Every accepted body goes through both steps here: the text must read as an envelope, and the
// envelope must classify as a message. The envelope is moved because to_message() can only be
// called on an expiring value, whose members it may take over.
Message read_message(std::string_view body) {
  Result<JsonRpcMessage> envelope = JsonRpcMessage::read(body);
  EXPECT_TRUE(envelope.ok()) << body << ": " << envelope.error().message();
  std::optional<Message> message = std::move(envelope).value().to_message();
  EXPECT_TRUE(message.has_value()) << body;
  return std::move(*message);
}

// A body that does read gives the marker "<read>", so the same comparison that checks a failure
// text can also check success, as the nesting test does.
std::string read_failure(std::string_view body) {
  Result<JsonRpcMessage> envelope = JsonRpcMessage::read(body);
  return envelope.ok() ? "<read>" : envelope.error().message();
}

TEST(EnvelopeTest, Classifies) {
  // The nullptr at the end of the expected request is JSON null, which is what params holds when
  // the body has no such member.
  EXPECT_EQ(read_message(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})"),
            Message(Request{"shutdown", 1, std::nullopt, nullptr}));
  EXPECT_EQ(read_message(R"({"id":"a","method":"m"})"),
            Message(Request{"m", RequestId("a"), std::nullopt, nullptr}));
  // A null id counts as no id, so the method alone decides and the message is a notification, to
  // which no answer is due.
  EXPECT_EQ(read_message(R"({"jsonrpc":"2.0","id":null,"method":"m"})"),
            Message(Notification{"m", nullptr, std::nullopt}));
  // An explicit null result reads the same as a missing one: the response has neither result nor
  // error. Writing differs, since a result that is present but null is written out, so such a
  // response does not come back equal after a round trip.
  EXPECT_EQ(read_message(R"({"jsonrpc":"2.0","id":4,"result":null})"),
            Message(Response{4, std::nullopt, std::nullopt}));
  EXPECT_EQ(read_message(R"({"jsonrpc":"2.0","id":-5,"method":"m"})"),
            Message(Request{"m", -5, std::nullopt, nullptr}));
  EXPECT_EQ(read_message(R"({"jsonrpc":"2.0","method":"m","extra":{"deep":[1,2]}})"),
            Message(Notification{"m", nullptr, std::nullopt}));
  // A request keeps its activity key and drops result and error; a response the reverse.
  EXPECT_EQ(read_message(R"({"id":2,"method":"m","result":1,"activityKey":{"id":"k","name":"n"}})"),
            Message(Request{"m", 2, ActivityKey{"k", "n"}, nullptr}));
  // The id without a method makes this a response, so its params are dropped. The null "data" of
  // the error reads as absent, not as a JSON null value.
  EXPECT_EQ(read_message(R"({"id":2,"params":[1],"error":{"code":-1,"message":"x","data":null}})"),
            Message(Response{2, std::nullopt, ResponseError{-1, "x", std::nullopt}}));
  // "jsonrpc" is not examined.
  EXPECT_EQ(read_message(R"({"jsonrpc":"1.0","method":"m","params":{"b":1,"a":2}})"),
            Message(Notification{"m", Json::parse(R"({"a":2,"b":1})"), std::nullopt}));
  // Reading and classifying fail separately: an envelope with neither id nor method reads without
  // error, and only to_message() then gives nothing.
  Result<JsonRpcMessage> nothing = JsonRpcMessage::read(R"({"jsonrpc":"2.0","params":{}})");
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(std::move(nothing).value().to_message().has_value());
}

// A notebook notification carries the keys its parameters' text repeats (the value keeps the
// last of each), for its structures to refuse; the other messages are not scanned for them.
TEST(EnvelopeTest, NotebookParametersKeepTheirRepeatedKeys) {
  const Json kept = Json::parse(R"({"notebookDocument":{"uri":"file:///b.ipynb"}})");
  // The entry gives first the path of the object that holds the repetition, then the repeated key.
  // The value keeps only b.ipynb, so without this entry the earlier uri would leave no trace.
  EXPECT_EQ(
      read_message(R"({"method":"notebookDocument/didSave","params":)"
                   R"({"notebookDocument":{"uri":"file:///a.ipynb","uri":"file:///b.ipynb"}}})"),
      Message(Notification{
          "notebookDocument/didSave", kept, std::nullopt, {{"/notebookDocument", "uri"}}}));
  // The method may come after the parameters, and the array form has them by position.
  EXPECT_EQ(read_message(R"({"params":{"notebookDocument":{"uri":"file:///a\ud800.ipynb",)"
                         R"("uri":"file:///b.ipynb"}},"method":"notebookDocument/didSave"})"),
            Message(Notification{
                "notebookDocument/didSave", kept, std::nullopt, {{"/notebookDocument", "uri"}}}));
  EXPECT_EQ(
      read_message(R"(["2.0",null,"notebookDocument/didSave",)"
                   R"({"notebookDocument":{"uri":"file:///a.ipynb","uri":"file:///b.ipynb"}},)"
                   R"(null,null,null])"),
      Message(Notification{
          "notebookDocument/didSave", kept, std::nullopt, {{"/notebookDocument", "uri"}}}));
  // Equality of notifications covers repeated_keys too, so leaving the fourth member out of the
  // expected value also checks that the list is empty, although "uri" stands twice in the text.
  EXPECT_EQ(read_message(R"({"method":"textDocument/didSave","params":)"
                         R"({"textDocument":{"uri":"file:///a.py","uri":"file:///b.py"}}})"),
            Message(Notification{"textDocument/didSave",
                                 Json::parse(R"({"textDocument":{"uri":"file:///b.py"}})"),
                                 std::nullopt}));
}

TEST(EnvelopeTest, ArrayForm) {
  EXPECT_EQ(read_message(R"(["2.0", 3, "m", {"a": 1}, null, null, null])"),
            Message(Request{"m", 3, std::nullopt, Json::parse(R"({"a":1})")}));
  // The length in the message is the position of the first missing element: three elements give 4,
  // and the empty array below gives 1. The column is that of the closing bracket, where the
  // shortage shows.
  EXPECT_EQ(read_failure(R"(["2.0", 3, "m"])"),
            "invalid length 4, expected struct JsonRpcMessage with 7 elements at line 1 column 15");
  EXPECT_EQ(read_failure("[]"),
            "invalid length 1, expected struct JsonRpcMessage with 7 elements at line 1 column 2");
  // Column 34 is the eighth element itself. Seven elements complete the envelope, so whatever
  // follows is trailing text and not a wrong length.
  EXPECT_EQ(read_failure(R"(["2.0",1,"m",null,null,null,null,8])"),
            "trailing characters at line 1 column 34");
}

TEST(EnvelopeTest, Failures) {
  const struct {
    std::string_view body;
    std::string_view failure;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"5", "invalid type: integer `5`, expected struct JsonRpcMessage at line 1 column 1"},
      {R"({"jsonrpc":"2.0","id":2147483648,"method":"m"})",
       "data did not match any variant of untagged enum RequestId at line 1 column 32"},
      {R"({"id":1.5,"method":"m"})",
       "data did not match any variant of untagged enum RequestId at line 1 column 9"},
      {R"({"jsonrpc":"2.0","jsonrpc":"2.0"})", "duplicate field `jsonrpc` at line 1 column 26"},
      {R"({"jsonrpc":"2\u002e0","method":"m"})",
       "invalid type: string \"2.0\", expected a borrowed string at line 1 column 21"},
      {R"({"method":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"id":1,"error":{"code":1}})", "missing field `message` at line 1 column 26"},
      {R"({"id":1,"error":{"code":1,"code":2,"message":"x"}})",
       "duplicate field `code` at line 1 column 49"},
      {R"({"method":"m","activityKey":{"id":"k"}})", "missing field `name` at line 1 column 38"},
      {R"({"method":"m"} x)", "trailing characters at line 1 column 16"},
      {R"({"method":"m",})", "trailing comma at line 1 column 15"},
      {R"({"method" "m"})", "expected `:` at line 1 column 11"},
      {R"({"method":"m")", "EOF while parsing an object at line 1 column 13"},
      {"{\"method\":\"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({"params":[1,2)", "EOF while parsing a value at line 1 column 14"},
      {R"({"method":"m","params":[1e999]})", "number out of range at line 1 column 30"},
      {R"({"id":1e400,"method":"m"})", "number out of range at line 1 column 11"},
  };
  for (const auto &c : cases) EXPECT_EQ(read_failure(c.body), c.failure) << c.body;
}

// An escape of a lone surrogate is valid JSON text; it reads as U+FFFD wherever it stands, and
// a well-formed pair or an escaped backslash before "u" is left alone.
TEST(EnvelopeTest, LoneSurrogatesReadAsReplacement) {
  const struct {
    std::string_view escaped;
    std::string_view read;
  } cases[] = {
      {R"(\ud800)", "\uFFFD"},
      {R"(\uDBFF)", "\uFFFD"},
      {R"(\udc00x)", "\uFFFDx"},
      {R"(\ud800\ud800)", "\uFFFD\uFFFD"},
      {R"(\ud800\u0041)", "\uFFFDA"},
      {R"(\udc00\ud800)", "\uFFFD\uFFFD"},
      {R"(\ud83d\ude00\ud83d)", "\U0001F600\uFFFD"},
      {R"(\ud800\n)", "\uFFFD\n"},
      {R"(\\ud800)", R"(\ud800)"},
      {R"(\\\ud800)", "\\\uFFFD"},
      {R"(\ud800)"
       "\xc3\xa9",
       "\uFFFD\u00e9"},
  };
  for (const auto &c : cases) {
    const std::string quoted = "\"" + std::string(c.escaped) + "\"";
    // In the parameters, the method, a string id and a key.
    const std::string body = R"({"jsonrpc":"2.0","id":)" + quoted + R"(,"method":)" + quoted +
                             R"(,"params":{"t":)" + quoted + "," + quoted + ":1}}";
    Message message = read_message(body);
    const auto &request = std::get<Request>(message);
    EXPECT_EQ(request.method, c.read) << c.escaped;
    EXPECT_EQ(request.id, RequestId(std::string(c.read))) << c.escaped;
    EXPECT_EQ(request.params["t"], c.read) << c.escaped;
    EXPECT_TRUE(request.params.contains(std::string(c.read))) << c.escaped;
  }
  // Other faults of the same body are still reported where they stand.
  EXPECT_EQ(read_failure(R"({"method":"\ud800","params":[1,]})"),
            read_failure(R"({"method":"\u0041","params":[1,]})"));
  // Column 20 counts the escape as the six characters of the body. Counted as the three UTF-8
  // bytes of U+FFFD, the closing brace would stand at column 17.
  EXPECT_EQ(read_failure(R"({"method":"\ud800",})"), "trailing comma at line 1 column 20");
}

// What is told of a body that is no message, for its answer.
TEST(EnvelopeTest, InspectsUnreadableBodies) {
  // Id and method are kept if they stand before the fault, so a request cut off in its params can
  // still be answered under id 3. A method of the wrong type, such as 5, counts as present, but a
  // null one does not. An unusable id is passed over: null and then 4 gives 4. An object inside an
  // array is not searched, so the one-element array yields no id. The number 1e999 makes a body
  // count as not JSON.
  const struct {
    std::string_view body;
    bool is_json;
    std::optional<RequestId> id;
    bool has_method;
  } cases[] = {
      {"{x}", false, std::nullopt, false},
      {R"({"id":3,"method":"m","params":)", false, 3, true},
      {R"({"method":5,"id":"a"})", true, RequestId("a"), true},
      {R"({"id":1.5,"method":"m"})", true, std::nullopt, true},
      {R"({"id":null,"id":4})", true, 4, false},
      {R"({"id":3,"result":)", false, 3, false},
      {R"({"params":"\ud800","id":9})", true, 9, false},
      {R"([{"id":1,"method":"m"}])", true, std::nullopt, false},
      // The array form, by position.
      {R"(["2.0",5,"m",[1e999],null,null,null])", false, 5, true},
      {R"(["2.0","a",null,{},{"x":1},null,null])", true, RequestId("a"), false},
      {R"({"id":6,"method":null,"result":)", false, 6, false},
      {"5", true, std::nullopt, false},
  };
  for (const auto &c : cases) {
    const UnreadableBody inspected = inspect_unreadable_body(c.body);
    EXPECT_EQ(inspected.is_json, c.is_json) << c.body;
    EXPECT_EQ(inspected.id, c.id) << c.body;
    EXPECT_EQ(inspected.has_method, c.has_method) << c.body;
  }
}

TEST(EnvelopeTest, RefusesDeepNesting) {
  std::string deep =
      R"({"method":"m","params":)" + std::string(200, '[') + std::string(200, ']') + "}";
  // The text before the first bracket takes 23 columns, so column 152 is the 129th opening
  // bracket. Reading stops there, within the 200 opening ones, so the depth of the input does not
  // set the depth of the recursion.
  EXPECT_EQ(read_failure(deep), "recursion limit exceeded at line 1 column 152");
  std::string fine =
      R"({"method":"m","params":)" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_EQ(read_failure(fine), "<read>");
}

TEST(EnvelopeTest, Writes) {
  auto written = [](Message message) {
    return JsonRpcMessage::from_message(std::move(message)).write();
  };
  EXPECT_EQ(
      written(Request{"m", 9, ActivityKey{"k", "n"}, Json::parse(R"({"b":1,"a":2})")}),
      R"({"jsonrpc":"2.0","id":9,"method":"m","params":{"a":2,"b":1},"activityKey":{"id":"k","name":"n"}})");
  // A present null result must be written, because a response with neither result nor error would
  // not tell the other side that the request succeeded.
  EXPECT_EQ(written(Response{7, Json(nullptr), std::nullopt}),
            R"({"jsonrpc":"2.0","id":7,"result":null})");
  EXPECT_EQ(written(Response{7, Json(nullptr), std::nullopt}).size(), 38u);
  // Null params are left out, which loses nothing: a missing member reads back as null.
  EXPECT_EQ(written(Notification{"exit", nullptr, std::nullopt}),
            R"({"jsonrpc":"2.0","method":"exit"})");
  // Text the server built from bytes that are not UTF-8 is written with replacement
  // characters rather than failing the writer.
  EXPECT_EQ(written(Notification{"m", Json{{"text", "a\xff"}}, std::nullopt}),
            "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":{\"text\":\"a\xef\xbf\xbd\"}}");
  EXPECT_EQ(
      written(Response{RequestId("x\"y"), std::nullopt, ResponseError{-32601, "x", std::nullopt}}),
      R"({"jsonrpc":"2.0","id":"x\"y","error":{"code":-32601,"message":"x"}})");
  // The answer to a message whose id did not read goes under a null id.
  EXPECT_EQ(written(Response{std::nullopt, std::nullopt,
                             ResponseError{error_codes::kParseError, "x", std::nullopt}}),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"x"}})");
  // A missing id prints as null, as on the wire, while a missing result or data prints as None.
  EXPECT_EQ(
      Response({std::nullopt, std::nullopt, ResponseError{-32700, "x", std::nullopt}}).debug(),
      R"(Response { id: null, result: None, error: Some(ResponseError { code: -32700, message: "x", data: None }) })");
}

TEST(EnvelopeTest, RoundTripsAndDebug) {
  const Message message =
      Request{"textDocument/hover", RequestId("id-\u00e9\U0001F600"), ActivityKey{"a", "b"},
              Json::parse(R"({"x":[1,"\ud83d\ude00"]})")};
  // Equality after the round trip needs the non-ASCII id to survive unchanged and the escaped pair
  // in the params to mean the same text as the character written for it.
  EXPECT_EQ(read_message(JsonRpcMessage::from_message(message).write()), message);
  EXPECT_EQ(debug(Message(Request{"shutdown", 1, std::nullopt, nullptr})),
            "Request { id: 1, method: \"shutdown\", params: null, activity_key: None }");
  EXPECT_EQ(RequestId("a\"b").to_string(), R"("a\"b")");
  EXPECT_NE(RequestId(1), RequestId("1"));
  // A cancellation names its request by id, so the string "7" must stay a string: turned into the
  // integer 7, it would match a different request.
  EXPECT_EQ(request_id_of(lsp_types::Id(std::string("7"))), RequestId("7"));
}

} // namespace
} // namespace torvane::lsp
