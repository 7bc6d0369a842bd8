// The searches from a hierarchy item end at once, answered null, when the item's position
// names nothing; the request's record keeps why (no name there, or a name without a
// definition), as the lookup told it. Run against the server with its real feature handlers,
// its event loop and its queue threads, recording what the event loop hands to telemetry.

#include "lib/lsp/non_wasm/handlers.h"
#include "lib/lsp/server/server.h"

#include "lib/state/testing/project.h"
#include "util/lock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace torvane::lsp {
namespace {

class RecordingTelemetry final : public Telemetry {
public:
  void record_event(TelemetryEvent event, TelemetryClock::duration, const void *) override {
    events_.lock()->push_back(std::move(event));
  }
  std::optional<std::string> agent_session_id() const override { return std::nullopt; }
  std::optional<std::string> client_id() const override { return std::nullopt; }
  std::optional<std::string> build_id() const override { return std::nullopt; }
  std::vector<TelemetryEvent> events() { return *events_.lock(); }

private:
  Mutex<std::vector<TelemetryEvent>> events_;
};

// The answers to the requests by id (a response without a result as its rendering), and the
// records telemetry was handed until the server exited.
struct Session {
  std::map<int32_t, Json> results;
  std::vector<TelemetryEvent> events;
};

Session run_requests(testing::TestProject &project, const std::string &uri, const std::string &text,
                     const std::vector<Request> &requests) {
  project.adjust_config([root = project.root()](ConfigFile &config) {
    config.project_includes = ConfigFile::default_project_includes().from_root(root);
  });
  auto [sender, receiver] = message_channel();
  ServerOptions options;
  options.threads = ThreadCount::fixed(2);
  options.feature_handlers = feature_request_handlers();
  options.make_config_finder = [&project](std::shared_ptr<Workspaces>) {
    return ConfigFinder::new_constant(project.config());
  };
  auto server = std::make_unique<Server>(std::move(sender), lsp_types::InitializeParams{},
                                         Json::object(), false, std::move(options));
  RecordingTelemetry telemetry;
  std::vector<std::thread> threads;
  threads.emplace_back([&] { lsp_loop(*server, telemetry); });
  for (HeavyTaskQueue *queue : server->task_queues().all())
    threads.emplace_back([&, queue] { queue->run_until_stopped(*server, telemetry); });
  auto send = [&](LspEvent event) {
    ASSERT_FALSE(server->lsp_queue().send(std::move(event)).has_value());
  };
  Json open = {
      {"textDocument", {{"uri", uri}, {"languageId", "python"}, {"version", 1}, {"text", text}}}};
  send(events::DidOpenTextDocument{
      lsp_types::read_json<lsp_types::DidOpenTextDocumentParams>(open).value()});
  for (const Request &request : requests) send(events::LspRequest{request});
  // `exit` cancels requests still waiting behind it, so it goes only once each is answered.
  Session out;
  while (out.results.size() < requests.size()) {
    std::optional<Message> message = receiver.recv();
    if (!message) break;
    if (const auto *r = std::get_if<Response>(&*message); r && r->id && r->id->is_int())
      out.results[r->id->as_int()] = r->result ? *r->result : Json(r->debug());
  }
  send(events::Exit{});
  for (std::thread &thread : threads) thread.join();
  server.reset();
  out.events = telemetry.events();
  return out;
}

TEST(HierarchyRequests, AnItemOnNoDefinitionEndsWithTheLookupsReason) {
  testing::TestProject project(testing::per_test_name("hierarchy_reasons"));
  const std::string text = "def f() -> None:\n    missing_name\n\nx = 1\n";
  const auto path = project.file("main.py", text);
  const std::string uri = fmt::format("file://{}", path.string());
  struct Case {
    const char *method;
    int line;
    int character;
    std::string_view reason;
  } cases[] = {
      // The blank line names nothing.
      {"callHierarchy/outgoingCalls", 2, 0, EmptyResponseReason::kNoIdentifierAtPosition},
      {"callHierarchy/incomingCalls", 2, 0, EmptyResponseReason::kNoIdentifierAtPosition},
      {"typeHierarchy/supertypes", 2, 0, EmptyResponseReason::kNoIdentifierAtPosition},
      {"typeHierarchy/subtypes", 2, 0, EmptyResponseReason::kNoIdentifierAtPosition},
      // A name that nothing defines.
      {"callHierarchy/outgoingCalls", 1, 6, EmptyResponseReason::kNoDefinitionFound},
      {"typeHierarchy/subtypes", 1, 6, EmptyResponseReason::kNoDefinitionFound},
  };
  std::vector<Request> requests;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Json position = {{"line", cases[i].line}, {"character", cases[i].character}};
    const Json item = {{"name", "f"},
                       {"kind", 12},
                       {"uri", uri},
                       {"range", {{"start", position}, {"end", position}}},
                       {"selectionRange", {{"start", position}, {"end", position}}}};
    requests.push_back(Request{cases[i].method, RequestId(static_cast<int32_t>(i + 1)),
                               std::nullopt, Json{{"item", item}}});
  }
  Session session = run_requests(project, uri, text, requests);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(fmt::format("{} at {}:{}", c.method, c.line, c.character));
    const int32_t id = static_cast<int32_t>(i + 1);
    EXPECT_EQ(session.results[id], Json(nullptr));
    const std::string request_id = std::to_string(id);
    const TelemetryEvent *event = nullptr;
    for (const TelemetryEvent &e : session.events)
      if (e.request_id == request_id) event = &e;
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(event->empty_response_reason.has_value());
    EXPECT_EQ(event->empty_response_reason->code, c.reason);
  }
}

} // namespace
} // namespace torvane::lsp
