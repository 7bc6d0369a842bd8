// Sentrix replies decoded into `QueryResult`s (with a generic-value file entry, the watcher
// instantiates its own), their clocks and the client's error texts.

#include "watch_client/qbin/testing/encoder.h"
#include "watch_client/query_result.h"
#include "watch_client/subscription.h"

#include <gtest/gtest.h>

namespace torvane::sentrix {
namespace {

using qbin::testing::Encoder;
using Result_ = QueryResult<qbin::Value>;

// Frames the body with Encoder::pdu first, because qbin_unser decodes the bytes of a whole reply.
// File entries are read as plain qbin values.
Outcome<Result_> unser(const Encoder &body) {
  return qbin_unser<qbin::ValueReader>(Encoder::pdu(body));
}

// Gives the decoder's own message, not the client error's text. EXPECT_FALSE does not stop the
// function, so the early return keeps error() from being called on a success, and "<ok>" then
// fails the caller's comparison too.
std::string failure(const Outcome<Result_> &o) {
  EXPECT_FALSE(o.ok());
  if (o.ok()) return "<ok>";
  EXPECT_EQ(o.error().kind(), ErrorKind::Deserialize);
  return o.error().decode_error()->message();
}

// The object's count is written before its members, so each callback must write exactly one key
// and one value. Keys are not checked for repeats, which lets a test build a duplicate.
Encoder reply(std::initializer_list<std::function<void(Encoder &)>> members) {
  Encoder e;
  e.object(static_cast<int64_t>(members.size()));
  for (const auto &m : members) m(e);
  return e;
}

// The key is captured as a view, so it must outlive the returned callback; the string literals
// passed here do. Nothing is consumed by a call, so one member can be used in many replies.
auto member(std::string_view key, std::function<void(Encoder &)> value) {
  return [key, value](Encoder &e) {
    e.str(key);
    value(e);
  };
}
// Together with text_clock this is the smallest object that decodes, since finish_object requires
// just these two fields.
auto version = member("version", [](Encoder &e) { e.str("2024.1"); });
auto text_clock = member("clock", [](Encoder &e) { e.str("c:1:2"); });

TEST(SentrixQueryResult, Members) {
  auto minimal = unser(reply({version, text_clock}));
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(minimal.value().version, "2024.1");
  EXPECT_FALSE(minimal.value().is_fresh_instance);
  EXPECT_FALSE(minimal.value().files.has_value());
  EXPECT_EQ(minimal.value().clock, Clock{ClockSpec{std::string("c:1:2")}});

  // The members come in a different order from the struct, as the object form goes by key. The
  // value of "unknown" is nested so that the reader has to skip all of it; stopping early would
  // make its contents look like the next keys.
  auto full = unser(reply({
      version,
      text_clock,
      member("is_fresh_instance", [](Encoder &e) { e.boolean(true); }),
      member("files", [](Encoder &e) { e.array(1).str("f"); }),
      member("state-enter", [](Encoder &e) { e.null(); }),
      member("unknown", [](Encoder &e) { e.object(1).str("x").array(1).int_(3); }),
      member("metadata", [](Encoder &e) { e.int_(5); }),
      member("debug", [](Encoder &e) { e.object(1).str("cookie_files").array(1).str("/c"); }),
  }));
  // The streamed text is evaluated only when the assertion fails, so error() is not reached on a
  // success.
  ASSERT_TRUE(full.ok()) << full.error().to_error().alternate();
  EXPECT_TRUE(full.value().is_fresh_instance);
  ASSERT_EQ(full.value().files->size(), 1u);
  // A null member ends up the same as an absent one.
  EXPECT_FALSE(full.value().state_enter.has_value());
  EXPECT_EQ(full.value().metadata->debug(), "Integer(5)");
  EXPECT_EQ(full.value().debug->cookie_files->at(0), "/c");

  const std::string prefix = "error while deserializing QBIN: ";
  // Version is checked before clock, so an empty object reports version alone.
  EXPECT_EQ(failure(unser(reply({}))), prefix + "missing field `version`");
  EXPECT_EQ(failure(unser(reply({version}))), prefix + "missing field `clock`");
  // Even a null counts as seen: the first one sets the outer optional in visit_map while the inner
  // list stays empty, so the second key is a duplicate.
  auto files = member("files", [](Encoder &e) { e.null(); });
  EXPECT_EQ(failure(unser(reply({version, text_clock, files, files}))),
            prefix + "duplicate field `files`");
  // The array form goes by position. After "v" the array has ended, but a missing position 1 is
  // not an error; reading goes on to files at position 2, which is why the length reported is 2
  // and not 1.
  Encoder one;
  one.array(1).str("v");
  EXPECT_EQ(failure(unser(one)),
            prefix + "invalid length 2, expected struct QueryResult with 9 elements");
  // A template at the top level is read as a sequence of row objects. Position 0 is the version,
  // so the first row, a map, arrives where a string is expected.
  Encoder rows;
  rows.template_({"version"}, 1).str("v");
  EXPECT_EQ(failure(unser(rows)), prefix + "invalid type: map, expected a string");
  // With no rows the sequence ends at position 0, before the version.
  Encoder no_rows;
  no_rows.template_({"version"}, 0);
  EXPECT_EQ(failure(unser(no_rows)),
            prefix + "invalid length 0, expected struct QueryResult with 9 elements");
  Encoder scalar;
  scalar.int_(1);
  EXPECT_EQ(failure(unser(scalar)),
            prefix + "invalid type: integer `1`, expected struct QueryResult");
}

TEST(SentrixQueryResult, Clocks) {
  // Version is valid in each reply, so a failure can come only from the clock.
  auto clock_of = [](std::function<void(Encoder &)> value) {
    return unser(reply({version, member("clock", std::move(value))}));
  };
  EXPECT_EQ(clock_of([](Encoder &e) { e.fixed(0x04, 7, 2); }).value().clock,
            Clock{ClockSpec{int64_t{7}}});
  // An object cannot be a plain clock, so the buffered value goes on to the fat form.
  auto fat = clock_of([](Encoder &e) {
    e.object(2).str("clock").str("c").str("scm").object(1).str("mergebase").str("abc");
  });
  ASSERT_TRUE(fat.ok());
  const auto &data = std::get<FatClockData>(fat.value().clock.value);
  EXPECT_EQ(data.scm->mergebase, "abc");
  // The array form of a fat clock holds the clock, then scm, where null means none.
  EXPECT_TRUE(std::get<FatClockData>(
                  clock_of([](Encoder &e) { e.array(2).str("c").null(); }).value().clock.value)
                  .scm == std::nullopt);
  const std::string untagged =
      "error while deserializing QBIN: data did not match any variant of untagged enum Clock";
  // Three values that fit neither form: an object without its clock, a boolean, and an array one
  // element too long. The specific reason is dropped each time.
  EXPECT_EQ(failure(clock_of([](Encoder &e) { e.object(1).str("scm").null(); })), untagged);
  EXPECT_EQ(failure(clock_of([](Encoder &e) { e.boolean(true); })), untagged);
  EXPECT_EQ(failure(clock_of([](Encoder &e) { e.array(3).str("c").null().null(); })), untagged);
}

TEST(SentrixErrors, MessagesAndCauses) {
  Error lost = Error::connection_lost(ConnectionLost::client_task_exited());
  EXPECT_EQ(lost.to_error().alternate(), "Lost connection to sentrix: Client task exited");
  EXPECT_EQ(lost.debug(), "ConnectionLost(ClientTaskExited)");

  Error empty = Error::deserialize({}, qbin::Error::custom("x"));
  EXPECT_EQ(empty.message(), "Deserialization error (data: [])");
  // The message prints bytes in hex without padding, so 2 stays "2" and 171 becomes "ab".
  Error bytes = Error::deserialize({0, 2, 171}, qbin::Error::custom("x"));
  EXPECT_EQ(bytes.message(), "Deserialization error (data: [0, 2, ab])");
  EXPECT_EQ(bytes.cause()->message(), "error while deserializing QBIN: x");

  // The response is quoted and escaped, which keeps a multi-line reply on one line of the message.
  EXPECT_EQ(Error::missing_field("clock", "query", "a\nb").message(),
            "The sentrix server didn't return a value for field `clock` in response to a `query` "
            "command. \"a\\nb\"");
  // A connection error puts the reason in its message and has no cause, while a connect error
  // names just the endpoint and keeps the reason as its cause.
  EXPECT_FALSE(Error::connection_error("refused").cause().has_value());
  EXPECT_EQ(Error::connection_error("refused").message(), "Failed to connect to Sentrix: refused");
  EXPECT_EQ(Error::connect("/tmp/s", "refused").message(), "Failed to connect to /tmp/s");
  EXPECT_EQ(Error::connect("/tmp/s", "refused").cause()->message(), "refused");

  // A reply cut short carries all of its bytes.
  auto cut = qbin_unser<qbin::ValueReader>(std::vector<uint8_t>{0, 2, 0});
  ASSERT_FALSE(cut.ok());
  // The vector that was decoded was a temporary and is gone by now; the error holds its own copy.
  EXPECT_EQ(cut.error().data().size(), 3u);
}

// The debug texts name the kind and its members; the pretty form gives each member a line.
TEST(SentrixErrors, DebugTextsCompactAndPretty) {
  struct Case {
    Error error;
    std::string compact;
    std::string pretty;
  };
  // Unlike the message, the debug text prints bytes in decimal, so 171 stays 171. In the pretty
  // form the decoder's error still takes a single line.
  const Case cases[] = {
      {Error::connection_lost(ConnectionLost::client_task_exited()),
       "ConnectionLost(ClientTaskExited)", "ConnectionLost(\n    ClientTaskExited,\n)"},
      {Error::connection_lost(ConnectionLost::error("gone")), "ConnectionLost(Error(\"gone\"))",
       "ConnectionLost(\n    Error(\n        \"gone\",\n    ),\n)"},
      {Error::connection_error("refused"), "ConnectionError(\"refused\")",
       "ConnectionError(\n    \"refused\",\n)"},
      {Error::connect("/tmp/s", "refused"), "Connect { endpoint: \"/tmp/s\", source: \"refused\" }",
       "Connect {\n    endpoint: \"/tmp/s\",\n    source: \"refused\",\n}"},
      {Error::missing_field("clock", "query", "a\nb"),
       "MissingField { fieldname: \"clock\", command: \"query\", response: \"a\\nb\" }",
       "MissingField {\n    fieldname: \"clock\",\n    command: \"query\",\n    response: "
       "\"a\\nb\",\n}"},
      {Error::server_error("busy", "query"),
       "SentrixServerError { message: \"busy\", command: \"query\" }",
       "SentrixServerError {\n    message: \"busy\",\n    command: \"query\",\n}"},
      {Error::deserialize({0, 171}, qbin::Error::custom("x")),
       "Deserialize { data: [0, 171], source: DeCustom { msg: \"x\" } }",
       "Deserialize {\n    data: [\n        0,\n        171,\n    ],\n"
       "    source: DeCustom { msg: \"x\" },\n}"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.error.debug(), c.compact);
    EXPECT_EQ(c.error.debug(true), c.pretty);
  }
}

// Everything is pushed before the first wait, so recv always finds an item or a closed queue and
// this single thread never blocks.
TEST(SentrixSubscription, NextUpdateClassifies) {
  auto queue = std::make_shared<NotificationQueue>();
  SentrixSubscription sub{"s", "/root", queue};
  // Carries both markers to show that state-enter wins; the name "other" is not reported.
  queue->push(Encoder::pdu(
      reply({version, text_clock, member("state-enter", [](Encoder &e) { e.str("hg.update"); }),
             member("state-leave", [](Encoder &e) { e.str("other"); })})));
  // Without a state marker a reply counts as changed files, even when it has no files member.
  queue->push(Encoder::pdu(reply({version, text_clock})));
  queue->push(std::vector<uint8_t>{1});
  queue->push(Canceled{});
  using Data = SubscriptionData<qbin::Value>;
  auto entered = sub.next_update<qbin::ValueReader>();
  EXPECT_EQ(entered.value().kind, Data::Kind::StateEntered);
  EXPECT_EQ(entered.value().state, "hg.update");
  EXPECT_EQ(sub.next_update<qbin::ValueReader>().value().kind, Data::Kind::ChangedFiles);
  // A reply that fails to decode uses up its own item but leaves the queue open, so the
  // cancellation behind it still arrives.
  EXPECT_EQ(sub.next_update<qbin::ValueReader>().error().kind(), ErrorKind::Deserialize);
  EXPECT_EQ(sub.next_update<qbin::ValueReader>().value().kind, Data::Kind::Canceled);
  // Canceled closed the queue: producers are refused and the next wait ends.
  EXPECT_FALSE(queue->push(Canceled{}));
  // The cancellation is reported once; after it the closed, empty queue gives a lost connection.
  EXPECT_EQ(sub.next_update<qbin::ValueReader>().error().kind(), ErrorKind::ConnectionLost);
}

} // namespace
} // namespace torvane::sentrix
