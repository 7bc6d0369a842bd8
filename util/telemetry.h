// Telemetry records of the language and type servers: what was handled, on which queue, for
// which file, how long it and its sub-steps took, why a response came back empty. Records are
// built and timed everywhere and handed to a `Telemetry` sink; this program ships only
// `NoTelemetry`, which discards them, so nothing leaves the process.

#pragma once

#include "util/result.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

using TelemetryClock = std::chrono::steady_clock;

// The editor activity a request belongs to (the message's "activityKey").
struct ActivityKey {
  std::string id;
  std::string name;

  // An object with string fields "id" and "name" (others ignored), or a two-element array
  // [id, name]. Null gives no key.
  static Result<std::optional<ActivityKey>> from_json(const nlohmann::json &value);
  // ActivityKey { id: "..", name: ".." }
  std::string debug() const;
  friend bool operator==(const ActivityKey &, const ActivityKey &) = default;
};

// Why a request got an empty (null) answer; an open set of fixed codes.
struct EmptyResponseReason {
  std::string_view code;
  friend bool operator==(EmptyResponseReason, EmptyResponseReason) = default;

  static constexpr std::string_view kNoFilePath = "no_file_path";
  static constexpr std::string_view kLanguageServicesDisabled = "language_services_disabled";
  static constexpr std::string_view kMethodDisabled = "method_disabled";
  static constexpr std::string_view kModuleNotLoaded = "module_not_loaded";
  static constexpr std::string_view kNoIdentifierAtPosition = "no_identifier_at_position";
  static constexpr std::string_view kNoDefinitionFound = "no_definition_found";
};

enum class QueueName : uint8_t { LspQueue, RecheckQueue, FindReferenceQueue, SourceDbQueue };
// "lsp_queue", "recheck_queue", "find_reference_queue", "sourcedb_queue".
std::string_view queue_name_text(QueueName queue);

// What a record is about: the server start, an LSP event (with its describe text), a task
// (with its kind's name) or a sub-task (with its name).
struct TelemetryEventKind {
  enum class Type : uint8_t { Start, LspEvent, Task, SubTask };
  Type type = Type::Start;
  std::string text;
};

// A snapshot of server facts copied into every record.
struct TelemetryServerState {
  std::vector<std::string> workspace_roots;
  std::optional<std::string> client_name;
  std::optional<std::string> client_version;
  std::optional<std::string> session_id;
  TelemetryClock::time_point server_start{};
  uint64_t open_files = 0;
  uint64_t events_processed = 0;
  bool has_sourcedb_configs = false;
};

// The file a record concerns.
struct TelemetryFileStats {
  std::string uri;
  std::optional<std::string> config_dir_uri;
};

struct TelemetryEvent {
  TelemetryEventKind kind;
  TelemetryClock::time_point start;
  TelemetryServerState server_state;
  std::optional<ActivityKey> activity_key;
  std::optional<TelemetryFileStats> file_stats;
  std::optional<std::string> name; // sub-tasks
  std::optional<EmptyResponseReason> empty_response_reason;
  // Details the language server fills.
  std::optional<QueueName> queue;
  std::optional<uint64_t> event_number;
  std::optional<std::string> request_id;
  std::optional<TelemetryClock::duration> queue_wait;
  std::optional<TelemetryClock::duration> transaction_run;
  std::optional<TelemetryClock::duration> invalidate;
  std::optional<TelemetryClock::duration> validate;
  std::optional<bool> config_invalidation;
  // File watchers: how many were sent to the editor, and how long working them out took.
  std::optional<uint64_t> watchers_registered;
  std::optional<TelemetryClock::duration> watcher_setup;
  // Watched-file changes of the event: created, modified, removed and unknown paths.
  std::optional<std::array<std::vector<std::filesystem::path>, 4>> watched_files;
  bool cancelled = false;
  bool dropped_open_before_close = false;

  TelemetryEvent(TelemetryEventKind kind, TelemetryClock::time_point start,
                 TelemetryServerState state)
      : kind(std::move(kind)), start(start), server_state(std::move(state)) {}

  // Replaces any earlier reason.
  void set_empty_response_reason(EmptyResponseReason reason) { empty_response_reason = reason; }
};

// A telemetry sink.
class Telemetry {
public:
  virtual ~Telemetry() = default;
  // Takes a finished record, its measured duration, and an argument passed through unchanged.
  virtual void record_event(TelemetryEvent event, TelemetryClock::duration duration,
                            const void *pass_through) = 0;
  virtual std::optional<std::string> agent_session_id() const = 0;
  virtual std::optional<std::string> client_id() const = 0;
  virtual std::optional<std::string> build_id() const = 0;
};

// The sink every command uses: records nothing.
class NoTelemetry final : public Telemetry {
public:
  void record_event(TelemetryEvent, TelemetryClock::duration, const void *) override {}
  std::optional<std::string> agent_session_id() const override { return std::nullopt; }
  std::optional<std::string> client_id() const override { return std::nullopt; }
  std::optional<std::string> build_id() const override { return std::nullopt; }
};

// Times the sub-steps of one request; every sub-task record carries the parent's context.
class SubTaskTelemetry {
public:
  SubTaskTelemetry(Telemetry &sink, const TelemetryEvent &parent);

  TelemetryEvent new_task(std::string name, TelemetryClock::time_point start) const;
  // Measures from the record's start to now (zero when the clock went backwards) and hands it
  // to the sink.
  void finish_task(TelemetryEvent event, const void *pass_through = nullptr) const;

private:
  Telemetry *sink_;
  TelemetryServerState server_state_;
  std::optional<ActivityKey> activity_key_;
  std::optional<TelemetryFileStats> file_stats_;
  std::optional<uint64_t> event_number_;
  std::optional<std::string> request_id_;
};

} // namespace torvane
