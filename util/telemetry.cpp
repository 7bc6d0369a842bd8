/*
 * Turns the editor's JSON into an `ActivityKey` and builds and times the records of sub-tasks.
 * Parsing gives three outcomes: a key, no key, or an error worded for the sender. A
 * `SubTaskTelemetry` takes its context from the parent event once, at construction; `new_task`
 * stamps that context on a fresh record, and `finish_task` measures the record and passes it to
 * the sink.
 */
#include "util/telemetry.h"

#include "util/check.h"
#include "util/value_description.h"

#include <nlohmann/json.hpp>

namespace torvane {

namespace {

// Dumping as a JSON string adds the quotes and escapes inner quotes, backslashes and control
// characters, so a"b prints as "a\"b". The text must be valid UTF-8, or `dump` throws.
std::string debug_quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// Refusals word what was found as the message reader does ("integer `5`", "map").
Error refusal(const nlohmann::json &value, std::string_view expected) {
  return Error::format("invalid type: {}, expected {}", describe_json(value), expected);
}

Result<std::string> string_field(const nlohmann::json &value) {
  if (!value.is_string()) return refusal(value, "a string");
  return value.get<std::string>();
}

} // namespace

Result<std::optional<ActivityKey>> ActivityKey::from_json(const nlohmann::json &value) {
  if (value.is_null()) return std::optional<ActivityKey>();
  if (value.is_array()) {
    // Both length checks come before the indexing below, which needs two elements to exist.
    if (value.size() > 2) {
      return Error::format("invalid length {}, expected fewer elements in array", value.size());
    }
    if (value.size() < 2) {
      return Error::format("invalid length {}, expected struct ActivityKey with 2 elements",
                           value.size());
    }
    TORVANE_TRY(std::string id, string_field(value[0]));
    TORVANE_TRY(std::string name, string_field(value[1]));
    return std::optional<ActivityKey>(ActivityKey{std::move(id), std::move(name)});
  }
  if (!value.is_object()) return refusal(value, "struct ActivityKey");
  auto id = value.find("id");
  // Both fields are looked up before either type is checked: {"id": 5} reports the missing `name`,
  // not the integer.
  if (id == value.end()) return Error("missing field `id`");
  auto name = value.find("name");
  if (name == value.end()) return Error("missing field `name`");
  TORVANE_TRY(std::string id_text, string_field(*id));
  TORVANE_TRY(std::string name_text, string_field(*name));
  return std::optional<ActivityKey>(ActivityKey{std::move(id_text), std::move(name_text)});
}

std::string ActivityKey::debug() const {
  return fmt::format("ActivityKey {{ id: {}, name: {} }}", debug_quoted(id), debug_quoted(name));
}

std::string_view queue_name_text(QueueName queue) {
  switch (queue) {
  case QueueName::LspQueue:
    return "lsp_queue";
  case QueueName::RecheckQueue:
    return "recheck_queue";
  case QueueName::FindReferenceQueue:
    return "find_reference_queue";
  case QueueName::SourceDbQueue:
    return "sourcedb_queue";
  }
  TORVANE_UNREACHABLE("queue name {}", static_cast<int>(queue));
}

// Context is copied, so the parent may change or end afterwards without effect here. The sink is
// only borrowed and must outlive this object.
SubTaskTelemetry::SubTaskTelemetry(Telemetry &sink, const TelemetryEvent &parent)
    : sink_(&sink), server_state_(parent.server_state), activity_key_(parent.activity_key),
      file_stats_(parent.file_stats), event_number_(parent.event_number),
      request_id_(parent.request_id) {}

TelemetryEvent SubTaskTelemetry::new_task(std::string name,
                                          TelemetryClock::time_point start) const {
  // `name` is copied into the kind here because the next statement moves it away.
  TelemetryEvent event(TelemetryEventKind{TelemetryEventKind::Type::SubTask, name}, start,
                       server_state_);
  event.name = std::move(name);
  event.activity_key = activity_key_;
  event.file_stats = file_stats_;
  event.event_number = event_number_;
  event.request_id = request_id_;
  return event;
}

void SubTaskTelemetry::finish_task(TelemetryEvent event, const void *pass_through) const {
  // The clock is read before the sink is called, so the sink's own time is not counted.
  TelemetryClock::time_point now = TelemetryClock::now();
  TelemetryClock::duration duration =
      now > event.start ? now - event.start : TelemetryClock::duration::zero();
  sink_->record_event(std::move(event), duration, pass_through);
}

} // namespace torvane
