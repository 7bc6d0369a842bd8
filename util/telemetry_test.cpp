/*
 * Runs the telemetry types against small in-memory sinks and reads back what arrives. A parent
 * event lends its activity key and file to sub-tasks; finishing a sub-task passes the event and
 * its duration to the sink. The remaining tests read ActivityKey from JSON, as an object or an
 * array, and compare whole error texts, so rewording a message fails them.
 */
#include "util/telemetry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace torvane {
namespace {

// Keeps events with their durations in order of arrival, so a test can look them up by index after
// finish_task.
class Recording final : public Telemetry {
public:
  std::vector<std::pair<TelemetryEvent, TelemetryClock::duration>> events;
  void record_event(TelemetryEvent event, TelemetryClock::duration d, const void *) override {
    events.emplace_back(std::move(event), d);
  }
  std::optional<std::string> agent_session_id() const override { return "s"; }
  std::optional<std::string> client_id() const override { return std::nullopt; }
  std::optional<std::string> build_id() const override { return std::nullopt; }
};

// The sub-task test expects this activity key and file on its tasks, so a change here needs the
// same change there.
TelemetryEvent parent_event() {
  TelemetryEvent parent(TelemetryEventKind{TelemetryEventKind::Type::LspEvent, "hover"},
                        TelemetryClock::now(), TelemetryServerState{});
  parent.activity_key = ActivityKey{"1", "typing"};
  parent.file_stats = TelemetryFileStats{"file:///a.py", std::nullopt};
  return parent;
}

TEST(Telemetry, SubTasksCarryTheParentsContext) {
  Recording sink;
  SubTaskTelemetry sub(sink, parent_event());
  TelemetryEvent task = sub.new_task("resolve", TelemetryClock::now());
  EXPECT_EQ(task.name, "resolve");
  EXPECT_EQ(task.activity_key, (ActivityKey{"1", "typing"}));
  EXPECT_EQ(task.file_stats->uri, "file:///a.py");
  // The move may leave task empty, so its fields are checked before this call.
  sub.finish_task(std::move(task));
  // The late task below is read at index 1, which holds only if exactly one event is here now.
  ASSERT_EQ(sink.events.size(), 1u);
  // Started in the future: a zero duration.
  sub.finish_task(sub.new_task("late", TelemetryClock::now() + std::chrono::hours(1)));
  EXPECT_EQ(sink.events[1].second, TelemetryClock::duration::zero());
}

TEST(Telemetry, NoTelemetryRecordsNothing) {
  NoTelemetry none;
  SubTaskTelemetry sub(none, parent_event());
  sub.finish_task(sub.new_task("x", TelemetryClock::now()));
  EXPECT_FALSE(none.agent_session_id());
  EXPECT_FALSE(none.client_id());
  EXPECT_FALSE(none.build_id());
}

TEST(Telemetry, EmptyResponseReasonKeepsTheLast) {
  TelemetryEvent event = parent_event();
  // Two different reasons in a row: the second must replace the first, not be ignored.
  event.set_empty_response_reason({EmptyResponseReason::kNoFilePath});
  event.set_empty_response_reason({EmptyResponseReason::kModuleNotLoaded});
  EXPECT_EQ(event.empty_response_reason->code, EmptyResponseReason::kModuleNotLoaded);
  EXPECT_EQ(queue_name_text(QueueName::FindReferenceQueue), "find_reference_queue");
}

TEST(ActivityKey, Reading) {
  using nlohmann::json;
  auto object = ActivityKey::from_json(json::parse(R"({"id": "7", "name": "save", "x": 1})"));
  ASSERT_TRUE(object.ok());
  // The first star opens the Result, the second the optional inside it. JSON null, below, is a
  // successful read with an empty optional. The extra member x is ignored.
  EXPECT_EQ(**object, (ActivityKey{"7", "save"}));
  auto array = ActivityKey::from_json(json::parse(R"(["7", "save"])"));
  EXPECT_EQ(**array, (ActivityKey{"7", "save"}));
  EXPECT_FALSE(*ActivityKey::from_json(json(nullptr)));
  auto missing = ActivityKey::from_json(json::parse(R"({"id": "7"})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing field `name`");
  // Array elements are matched by position, so a missing name is reported as a wrong length, not
  // as a missing field.
  auto short_array = ActivityKey::from_json(json::parse(R"(["7"])"));
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error().message(),
            "invalid length 1, expected struct ActivityKey with 2 elements");
  EXPECT_EQ((ActivityKey{"7", "save"}).debug(), "ActivityKey { id: \"7\", name: \"save\" }");
}

// Refusals describe what was found in the reader's words, as the message envelope's reader does.
TEST(ActivityKey, RefusalsNameWhatWasFound) {
  struct Case {
    const char *json;
    const char *want;
  };
  for (const Case &c : {
           Case{R"({"id": 5, "name": "save"})", "invalid type: integer `5`, expected a string"},
           Case{R"({"id": "7", "name": [1]})", "invalid type: sequence, expected a string"},
           Case{R"(["7", true])", "invalid type: boolean `true`, expected a string"},
           Case{R"("save")", "invalid type: string \"save\", expected struct ActivityKey"},
           Case{"3", "invalid type: integer `3`, expected struct ActivityKey"},
           Case{"[]", "invalid length 0, expected struct ActivityKey with 2 elements"},
           Case{R"(["7", "save", "x"])", "invalid length 3, expected fewer elements in array"},
       }) {
    auto read = ActivityKey::from_json(nlohmann::json::parse(c.json));
    // ASSERT because error() is read next; a failure also ends the loop, and the printed JSON
    // tells which case it was.
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error().message(), c.want) << c.json;
  }
}

} // namespace
} // namespace torvane
