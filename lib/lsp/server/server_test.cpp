// The server with its real threads (the event loop and the three queue threads) and no
// transport: events go straight onto its queue and its messages are read from the channel.
// Edits, saves that queue rechecks, watched-file changes and requests interleave while a
// recheck runs; the last diagnostics must match the last text, and `exit` in the middle of a
// recheck must end every thread. Run under ThreadSanitizer.

#include "lib/error/baseline_file.h"
#include "lib/lsp/server/server.h"
#include "lib/lsp/server/server_test_access.h"

#include "lib/state/testing/project.h"
#include "util/lock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace torvane::lsp {
namespace {

template <typename Params> Params read(const Json &json) {
  Result<Params> params = lsp_types::read_json<Params>(json);
  EXPECT_TRUE(params.ok()) << json.dump();
  return std::move(params).value();
}

// A server over a test project, run as `torvane lsp` runs it, with a reader of everything it
// sends; `finish` queues `exit`, waits for every thread and gives back all the messages.
class RunningServer {
public:
  explicit RunningServer(testing::TestProject &project, Json initialize = Json::object(),
                         std::span<const RequestHandlerEntry> handlers = {},
                         std::function<void(ConfigFile &)> adjust = {}) {
    auto [sender, receiver] = message_channel();
    reader_ = std::thread([this, receiver = std::move(receiver)]() mutable {
      while (std::optional<Message> message = receiver.recv()) {
        messages_.lock()->push_back(std::move(*message));
        arrived_.notify_all();
      }
    });
    // The project's files are the project: the editor shows their diagnostics.
    project.adjust_config([root = project.root(), adjust = std::move(adjust)](ConfigFile &config) {
      config.project_includes = ConfigFile::default_project_includes().from_root(root);
      if (adjust) adjust(config);
    });
    ServerOptions options;
    options.threads = ThreadCount::fixed(2);
    options.feature_handlers = handlers;
    options.make_config_finder = [&project](std::shared_ptr<Workspaces>) {
      return ConfigFinder::new_constant(project.config());
    };
    // By default no workspace capabilities: no initial configuration wait, no watchers.
    lsp_types::InitializeParams params;
    if (!initialize.empty()) params = read<lsp_types::InitializeParams>(initialize);
    server_ = std::make_unique<Server>(std::move(sender), std::move(params), initialize, false,
                                       std::move(options));
    threads_.emplace_back([this] { lsp_loop(*server_, telemetry_); });
    for (HeavyTaskQueue *queue : server_->task_queues().all())
      threads_.emplace_back([this, queue] { queue->run_until_stopped(*server_, telemetry_); });
  }

  Server &server() { return *server_; }
  void send(LspEvent event) {
    ASSERT_FALSE(server_->lsp_queue().send(std::move(event)).has_value());
  }

  // Waits until the event loop answered request `id` (everything queued before it was processed).
  void wait_for_response(int32_t id) {
    auto messages = messages_.lock();
    arrived_.wait_until(messages, [&] {
      return std::any_of(messages->begin(), messages->end(), [&](const Message &m) {
        const auto *r = std::get_if<Response>(&m);
        return r && r->id == RequestId(id);
      });
    });
  }

  // Waits for the server's first request of `method` and gives its id.
  RequestId wait_for_request(const std::string &method) {
    auto messages = messages_.lock();
    const Request *found = nullptr;
    arrived_.wait_until(messages, [&] {
      for (const Message &m : *messages)
        if (const auto *r = std::get_if<Request>(&m); r && r->method == method) found = r;
      return found != nullptr;
    });
    return found->id;
  }

  std::vector<Message> messages() { return *messages_.lock(); }

  // Waits until the recheck queue ran every task queued before this call.
  void wait_for_rechecks() {
    std::promise<void> idle;
    server_->task_queues().recheck().queue_task(
        "test barrier", [&idle](Server &, Telemetry &, TelemetryEvent &) { idle.set_value(); });
    idle.get_future().wait();
  }

  std::vector<Message> finish() {
    send(events::Exit{});
    for (std::thread &thread : threads_) thread.join();
    threads_.clear();
    // The last sender goes with the server; the reader then sees the end of the channel.
    server_.reset();
    reader_.join();
    return *messages_.lock();
  }

  ~RunningServer() {
    if (!threads_.empty()) (void)finish();
  }

private:
  NoTelemetry telemetry_;
  std::unique_ptr<Server> server_;
  std::vector<std::thread> threads_;
  std::thread reader_;
  Mutex<std::vector<Message>> messages_;
  Condvar arrived_;
};

// The codes of the last publication for `uri`, and its version.
std::pair<std::vector<std::string>, std::optional<int>>
last_publication(const std::vector<Message> &messages, const std::string &uri) {
  std::pair<std::vector<std::string>, std::optional<int>> out;
  bool seen = false;
  for (const Message &message : messages) {
    const auto *n = std::get_if<Notification>(&message);
    if (!n || n->method != "textDocument/publishDiagnostics" || n->params["uri"] != uri) continue;
    seen = true;
    out.first.clear();
    for (const Json &d : n->params["diagnostics"])
      out.first.push_back(d["code"].get<std::string>());
    out.second.reset();
    if (n->params.contains("version")) out.second = n->params["version"].get<int>();
  }
  EXPECT_TRUE(seen) << "nothing published for " << uri;
  return out;
}

Json open_params(const std::string &uri, const std::string &text) {
  return {
      {"textDocument", {{"uri", uri}, {"languageId", "python"}, {"version", 1}, {"text", text}}}};
}

Json change_params(const std::string &uri, int version, const std::string &text) {
  return {{"textDocument", {{"uri", uri}, {"version", version}}},
          {"contentChanges", Json::array({{{"text", text}}})}};
}

// The project's configuration names `baseline` and keeps it up to date.
std::function<void(ConfigFile &)> auto_updated_baseline(const std::filesystem::path &baseline) {
  return [baseline](ConfigFile &config) {
    config.baseline = baseline;
    config.baseline_auto_update = true;
  };
}

// The editor waits for an answer to every request: one whose handler fails gets -32603 with the
// failure, and the server goes on.
TEST(ServerRequests, FailedHandlerStillAnswers) {
  testing::TestProject project("lsp_server_failed_handler");
  project.file("main.py", "");
  static constexpr RequestHandlerEntry kFailing[] = {
      {"test/fails",
       [](RequestContext &) -> Result<HandlerOutcome> { return Error("the handler broke"); }}};
  RunningServer running(project, Json::object(), kFailing);
  running.send(events::LspRequest{Request{"test/fails", RequestId(5), std::nullopt, nullptr}});
  running.send(events::LspRequest{Request{"test/unknown", RequestId(6), std::nullopt, nullptr}});
  running.wait_for_response(6);
  std::vector<std::pair<int32_t, std::string>> errors;
  for (const Message &m : running.finish())
    if (const auto *r = std::get_if<Response>(&m); r && r->error)
      errors.emplace_back(r->error->code, r->error->message);
  EXPECT_EQ(errors, (std::vector<std::pair<int32_t, std::string>>{
                        {error_codes::kInternalError, "the handler broke"},
                        {error_codes::kMethodNotFound, "Unknown request: test/unknown"}}));
}

TEST(ServerConcurrency, EditsSavesAndRequestsInterleaveWithRechecks) {
  testing::TestProject project("lsp_server_interleave");
  const auto main_path = project.file("main.py", "x: int = 'a'\n");
  for (int i = 0; i < 20; ++i)
    project.file(fmt::format("m{}.py", i), fmt::format("import main\nv{}: int = main.x\n", i));
  const std::string uri = fmt::format("file://{}", main_path.string());
  RunningServer running(project);
  running.send(events::DidOpenTextDocument{
      read<lsp_types::DidOpenTextDocumentParams>(open_params(uri, "x: int = 'a'\n"))});
  // A second thread plays the file watcher while this one types.
  std::thread watcher([&] {
    for (int i = 0; i < 10; ++i) {
      ServerTestAccess::pending_watched_file_changes(running.server())
          .lock()
          ->push_back(read<lsp_types::FileEvent>(Json{
              {"uri", fmt::format("file://{}/m{}.py", project.root().string(), i)}, {"type", 2}}));
      running.send(events::DidChangeWatchedFiles{});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int version = 2; version <= 30; ++version) {
    const std::string text = version % 2 == 0 ? "x: int = 1\n" : "x: int = 'a'\ny: str = 1\n";
    running.send(events::DidChangeTextDocument{
        read<lsp_types::DidChangeTextDocumentParams>(change_params(uri, version, text))});
    if (version % 5 == 0)
      running.send(events::DidSaveTextDocument{
          read<lsp_types::DidSaveTextDocumentParams>(Json{{"textDocument", {{"uri", uri}}}})});
    running.send(events::LspRequest{Request{"textDocument/diagnostic", RequestId(version),
                                            std::nullopt, Json{{"textDocument", {{"uri", uri}}}}}});
  }
  watcher.join();
  // Once the loop has seen every event and the rechecks they queued have run, nothing streams
  // any more: the last edit's diagnostics are the last ones published.
  running.send(events::LspRequest{
      Request{"testing/continueRecheck", RequestId(1000), std::nullopt, Json(nullptr)}});
  running.wait_for_response(1000);
  running.wait_for_rechecks();
  running.send(events::DidChangeTextDocument{read<lsp_types::DidChangeTextDocumentParams>(
      change_params(uri, 31, "x: int = 1\nz: str = 2\n"))});
  // `exit` is a mutation too: a change followed by it would not be validated.
  running.send(events::LspRequest{Request{"textDocument/diagnostic", RequestId(1001), std::nullopt,
                                          Json{{"textDocument", {{"uri", uri}}}}}});
  running.wait_for_response(1001);
  const std::vector<Message> messages = running.finish();
  auto [codes, version] = last_publication(messages, uri);
  EXPECT_EQ(codes, std::vector<std::string>{"bad-assignment"});
  EXPECT_EQ(version, 31);
  // Every request was answered exactly once, either with a report or as stale.
  std::set<int32_t> answered;
  for (const Message &message : messages) {
    if (const auto *r = std::get_if<Response>(&message)) {
      EXPECT_TRUE(answered.insert(r->id->as_int()).second);
    }
  }
  EXPECT_EQ(answered.size(), 31u);
}

// The editor waits for the edited document's diagnostics: after an edit they go out before the
// other open documents', whichever of them is edited, and every open document still gets the
// list it would get alone.
// The publications sent after `seen` messages, in order: URI and codes.
using Batch = std::vector<std::pair<std::string, std::vector<std::string>>>;
Batch publications_after(const std::vector<Message> &messages, size_t seen) {
  Batch batch;
  for (size_t i = seen; i < messages.size(); ++i) {
    const auto *n = std::get_if<Notification>(&messages[i]);
    if (!n || n->method != "textDocument/publishDiagnostics") continue;
    std::vector<std::string> codes;
    for (const Json &d : n->params["diagnostics"]) codes.push_back(d["code"].get<std::string>());
    batch.emplace_back(n->params["uri"].get<std::string>(), std::move(codes));
  }
  return batch;
}

// Three open documents; b and c read `v` of a. Each opened with one error of its own.
struct ImportingDocuments {
  static constexpr std::string_view kA = "v: int = 1\nx: int = 'a'\n";
  static constexpr std::string_view kReader = "from a import v\nw: int = v\nx: int = 'a'\n";
  explicit ImportingDocuments(testing::TestProject &project) {
    for (const auto &[name, text] : {std::pair{"a.py", kA}, {"b.py", kReader}, {"c.py", kReader}})
      uris.push_back(fmt::format("file://{}", project.file(name, std::string(text)).string()));
  }
  std::vector<std::string> uris;
};

// Answered once every event queued before it was handled (publications included).
void pull_barrier(RunningServer &running, const std::string &uri, int32_t id) {
  running.send(events::LspRequest{Request{"textDocument/diagnostic", RequestId(id), std::nullopt,
                                          Json{{"textDocument", {{"uri", uri}}}}}});
  running.wait_for_response(id);
}

// Work-done progress of rechecks: each save's recheck asks for a token of its own,
// begins at "0/0", reports a percentage that never falls and never reaches 100, and ends with
// as many modules finished as it started (how many depends on what the save changed). Without the
// capability nothing about progress is sent.
struct ProgressOfRechecks {
  std::vector<std::string> created;
  std::vector<std::pair<std::string, Json>> values; // token, value
};

ProgressOfRechecks progress_of_rechecks(bool capable) {
  testing::TestProject project(capable ? "lsp_server_progress" : "lsp_server_no_progress");
  const auto main_path = project.file("main.py", "x: int = 1\n");
  for (int i = 0; i < 5; ++i)
    project.file(fmt::format("m{}.py", i), fmt::format("import main\nv{}: int = main.x\n", i));
  const std::string uri = fmt::format("file://{}", main_path.string());
  Json initialize = Json::object();
  if (capable) initialize = {{"capabilities", {{"window", {{"workDoneProgress", true}}}}}};
  RunningServer running(project, initialize);
  {
    // The project's files checked on disk first, as its indexing does.
    State &state = running.server().state();
    std::unique_ptr<CommittingTransaction> transaction =
        state.new_committable_transaction(Require::OnDemand, nullptr);
    transaction->run_internal(project.handles(), Require::Everything).expect_not_cancelled();
    state.commit_transaction(std::move(transaction));
  }
  running.send(events::DidOpenTextDocument{
      read<lsp_types::DidOpenTextDocumentParams>(open_params(uri, "x: int = 1\n"))});
  for (int save = 0; save < 2; ++save) {
    // A saved text that differs from the one checked before.
    project.file("main.py", save == 0 ? "x: str = 'a'\n" : "x: bytes = b'ab'\n");
    running.send(events::DidSaveTextDocument{
        read<lsp_types::DidSaveTextDocumentParams>(Json{{"textDocument", {{"uri", uri}}}})});
    pull_barrier(running, uri, 10 + save);
    running.wait_for_rechecks();
  }
  ProgressOfRechecks out;
  for (const Message &message : running.finish()) {
    if (const auto *r = std::get_if<Request>(&message);
        r && r->method == "window/workDoneProgress/create") {
      out.created.push_back(r->params["token"].get<std::string>());
    }
    if (const auto *n = std::get_if<Notification>(&message); n && n->method == "$/progress")
      out.values.emplace_back(n->params["token"].get<std::string>(), n->params["value"]);
  }
  return out;
}

TEST(ServerProgress, EachRecheckReportsUnderItsOwnToken) {
  const ProgressOfRechecks progress = progress_of_rechecks(true);
  // Tokens are never reused (indexing takes its tokens from the same count).
  std::vector<std::string> rechecks;
  for (const std::string &token : progress.created) {
    EXPECT_EQ(std::count(progress.created.begin(), progress.created.end(), token), 1) << token;
    for (const auto &[t, value] : progress.values)
      if (t == token && value["kind"] == "begin" && value["title"] == "Torvane: Rechecking")
        rechecks.push_back(token);
  }
  ASSERT_GE(rechecks.size(), 2u);
  for (const std::string &token : rechecks) {
    SCOPED_TRACE(token);
    EXPECT_TRUE(token.starts_with("torvane-progress-"));
    std::vector<Json> values;
    for (const auto &[t, value] : progress.values)
      if (t == token) values.push_back(value);
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.front(), (Json{{"kind", "begin"},
                                    {"title", "Torvane: Rechecking"},
                                    {"message", "0/0"},
                                    {"percentage", 0}}));
    uint32_t shown = 0;
    for (size_t i = 1; i + 1 < values.size(); ++i) {
      EXPECT_EQ(values[i]["kind"], "report");
      EXPECT_FALSE(values[i].contains("cancellable"));
      const uint32_t percentage = values[i]["percentage"].get<uint32_t>();
      EXPECT_GE(percentage, shown);
      EXPECT_LE(percentage, 99u);
      shown = percentage;
    }
    const Json &end = values.back();
    EXPECT_EQ(end["kind"], "end");
    EXPECT_EQ(end.size(), 2u) << end.dump();
    const std::string message = end["message"].get<std::string>();
    const size_t slash = message.find('/');
    ASSERT_NE(slash, std::string::npos) << message;
    EXPECT_EQ(message.substr(0, slash), message.substr(slash + 1)) << message;
  }
}

TEST(ServerProgress, NothingWithoutTheCapability) {
  const ProgressOfRechecks progress = progress_of_rechecks(false);
  EXPECT_TRUE(progress.created.empty());
  EXPECT_TRUE(progress.values.empty());
}

// The editor waits for the edited document's list, so it goes out first, also when an
// edit of what it exports changes the lists of the documents that import it.
TEST(ServerPublication, TheEditedDocumentIsPublishedBeforeTheOtherOpenOnes) {
  testing::TestProject project("lsp_server_edited_first");
  ImportingDocuments docs(project);
  const std::vector<std::string> &uris = docs.uris;
  RunningServer running(project);
  const std::string texts[] = {std::string(ImportingDocuments::kA),
                               std::string(ImportingDocuments::kReader),
                               std::string(ImportingDocuments::kReader)};
  for (size_t i = 0; i < uris.size(); ++i)
    running.send(events::DidOpenTextDocument{
        read<lsp_types::DidOpenTextDocumentParams>(open_params(uris[i], texts[i]))});
  pull_barrier(running, uris[0], 1);
  running.wait_for_rechecks();
  pull_barrier(running, uris[0], 2);
  const std::vector<std::string> one{"bad-assignment"};
  const std::vector<std::string> two{"bad-assignment", "bad-assignment"};
  for (int version = 2; version <= 5; ++version) {
    SCOPED_TRACE(version);
    const size_t seen = running.messages().size();
    // Even versions make `v` a `str` and give a an error more; odd ones put both back.
    const bool changed = version % 2 == 0;
    const std::string text = changed ? std::string("v: str = ''\nx: int = 'a'\ny: str = 1\n")
                                     : std::string(ImportingDocuments::kA);
    running.send(events::DidChangeTextDocument{
        read<lsp_types::DidChangeTextDocumentParams>(change_params(uris[0], version, text))});
    pull_barrier(running, uris[0], 10 + version);
    const Batch batch = publications_after(running.messages(), seen);
    ASSERT_EQ(batch.size(), uris.size());
    EXPECT_EQ(batch[0], std::make_pair(uris[0], changed ? two : one));
    std::set<std::string> others;
    for (size_t i = 1; i < batch.size(); ++i) {
      EXPECT_EQ(batch[i].second, changed ? two : one) << batch[i].first;
      others.insert(batch[i].first);
    }
    EXPECT_EQ(others, (std::set<std::string>{uris[1], uris[2]}));
  }
}

// An open document gets a list again only when it differs from its last one: an edit that
// leaves the others' errors as they were sends the edited one's alone (always, even
// unchanged), while a change they see, a close and reopen, and a settings change that hides
// or shows errors send what changed. Pull requests answer whatever push skipped.
TEST(ServerPublication, OnlyChangedListsOfTheOtherDocumentsAreSentAgain) {
  testing::TestProject project("lsp_server_changed_only");
  ImportingDocuments docs(project);
  const std::vector<std::string> &uris = docs.uris;
  const std::string a(ImportingDocuments::kA);
  const std::string reader(ImportingDocuments::kReader);
  RunningServer running(project);
  running.send(events::DidOpenTextDocument{
      read<lsp_types::DidOpenTextDocumentParams>(open_params(uris[0], a))});
  for (size_t i = 1; i < uris.size(); ++i)
    running.send(events::DidOpenTextDocument{
        read<lsp_types::DidOpenTextDocumentParams>(open_params(uris[i], reader))});
  pull_barrier(running, uris[0], 1);
  running.wait_for_rechecks();
  pull_barrier(running, uris[0], 2);

  const std::vector<std::string> none;
  const std::vector<std::string> one{"bad-assignment"};
  const std::vector<std::string> two{"bad-assignment", "bad-assignment"};
  auto change = [&](size_t doc, int version, const std::string &text) {
    running.send(events::DidChangeTextDocument{
        read<lsp_types::DidChangeTextDocumentParams>(change_params(uris[doc], version, text))});
  };
  auto settings = [&](const char *display) {
    running.send(events::DidChangeConfiguration{read<lsp_types::DidChangeConfigurationParams>(
        Json{{"settings", {{"python", {{"torvane", {{"displayTypeErrors", display}}}}}}}})});
  };
  struct Step {
    const char *what;
    std::function<void()> send;
    // In order for the first, any order for the rest.
    Batch expected;
  };
  const Step steps[] = {
      {"a body edit that keeps every list", [&] { change(0, 2, a + "\n"); }, {{uris[0], one}}},
      {"b gains an error of its own",
       [&] { change(1, 2, reader + "y: str = 1\n"); },
       {{uris[1], two}}},
      {"a's export changes what b and c read",
       [&] { change(0, 3, "v: str = ''\n" + a.substr(a.find('\n') + 1)); },
       {{uris[0], one},
        {uris[1], {"bad-assignment", "bad-assignment", "bad-assignment"}},
        {uris[2], two}}},
      {"a's export put back",
       [&] { change(0, 4, a); },
       {{uris[0], one}, {uris[1], two}, {uris[2], one}}},
      {"c closed",
       [&] {
         running.send(events::DidCloseTextDocument{read<lsp_types::DidCloseTextDocumentParams>(
             Json{{"textDocument", {{"uri", uris[2]}}}})});
       },
       {{uris[2], none}}},
      {"c opened again with the text and version it had",
       [&] {
         running.send(events::DidOpenTextDocument{
             read<lsp_types::DidOpenTextDocumentParams>(open_params(uris[2], reader))});
       },
       {{uris[2], one}}},
      {"type errors hidden",
       [&] { settings("force-off"); },
       {{uris[0], none}, {uris[1], none}, {uris[2], none}}},
      {"type errors shown again",
       [&] { settings("force-on"); },
       {{uris[0], one}, {uris[1], two}, {uris[2], one}}},
  };
  int32_t id = 10;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    const size_t seen = running.messages().size();
    step.send();
    pull_barrier(running, uris[0], ++id);
    running.wait_for_rechecks();
    pull_barrier(running, uris[0], ++id);
    const Batch batch = publications_after(running.messages(), seen);
    ASSERT_EQ(batch.size(), step.expected.size()) << ::testing::PrintToString(batch);
    EXPECT_EQ(batch[0], step.expected[0]);
    EXPECT_EQ(std::set(batch.begin() + 1, batch.end()),
              std::set(step.expected.begin() + 1, step.expected.end()));
  }
  // b's list was last pushed two steps before; a pull still gives it.
  running.send(events::LspRequest{Request{"textDocument/diagnostic", RequestId(100), std::nullopt,
                                          Json{{"textDocument", {{"uri", uris[1]}}}}}});
  running.wait_for_response(100);
  for (const Message &message : running.messages()) {
    const auto *r = std::get_if<Response>(&message);
    if (!r || r->id != RequestId(100)) continue;
    ASSERT_TRUE(r->result) << "no result";
    EXPECT_EQ((*r->result)["items"].size(), 2u) << r->result->dump();
  }
}

TEST(ServerConcurrency, ExitDuringARecheckEndsEveryThreadAndWritesNothing) {
  testing::TestProject project("lsp_server_exit");
  const auto main_path = project.file("main.py", "x: int = 1\n");
  for (int i = 0; i < 50; ++i) project.file(fmt::format("m{}.py", i), "import main\n");
  const std::string uri = fmt::format("file://{}", main_path.string());
  std::vector<std::filesystem::path> before;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(project.root()))
    before.push_back(entry.path());
  {
    RunningServer running(project);
    running.send(events::DidOpenTextDocument{
        read<lsp_types::DidOpenTextDocumentParams>(open_params(uri, "x: int = 1\n"))});
    running.send(events::DidSaveTextDocument{
        read<lsp_types::DidSaveTextDocumentParams>(Json{{"textDocument", {{"uri", uri}}}})});
    (void)running.finish();
  }
  std::vector<std::filesystem::path> after;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(project.root()))
    after.push_back(entry.path());
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
}

// Until the editor answers the first `workspace/configuration`, documents and requests wait;
// then they come out in their order of arrival, the open before the request that followed it.
TEST(ServerConcurrency, DocumentsAndRequestsWaitForTheInitialConfiguration) {
  testing::TestProject project("lsp_server_initial_configuration");
  const auto main_path = project.file("main.py", "x: int = 'a'\n");
  const std::string uri = fmt::format("file://{}", main_path.string());
  RunningServer running(project,
                        Json{{"capabilities", {{"workspace", {{"configuration", true}}}}}});
  const RequestId asked = running.wait_for_request("workspace/configuration");
  running.send(events::DidOpenTextDocument{
      read<lsp_types::DidOpenTextDocumentParams>(open_params(uri, "x: int = 'a'\n"))});
  running.send(events::LspRequest{Request{"textDocument/diagnostic", RequestId(7), std::nullopt,
                                          Json{{"textDocument", {{"uri", uri}}}}}});
  // A response to another request passes at once and ends nothing.
  running.send(events::LspResponse{Response{RequestId(999), Json(nullptr), std::nullopt}});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const Message &message : running.messages()) {
    EXPECT_FALSE(std::holds_alternative<Response>(message));
    if (const auto *n = std::get_if<Notification>(&message)) {
      EXPECT_NE(n->method, "textDocument/publishDiagnostics");
    }
  }
  running.send(events::LspResponse{Response{asked, Json::array({Json::object()}), std::nullopt}});
  running.wait_for_response(7);
  const std::vector<Message> messages = running.finish();
  size_t published_at = 0, answered_at = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (const auto *n = std::get_if<Notification>(&messages[i]);
        n && n->method == "textDocument/publishDiagnostics" && !published_at)
      published_at = i + 1;
    if (const auto *r = std::get_if<Response>(&messages[i]); r && r->id == RequestId(7)) {
      answered_at = i + 1;
      // Released after the open: the report sees the document.
      EXPECT_EQ((*r->result)["items"].size(), 1u) << r->result->dump();
    }
  }
  EXPECT_GT(published_at, 0u);
  EXPECT_LT(published_at, answered_at);
}

// A recheck held before its commit (as the testing request holds it) when the editor goes: the
// event loop's exit cancels it, every thread ends, and nothing is committed or written (the
// baseline entry the fixed file no longer needs stays).
TEST(ServerConcurrency, ExitWhileARecheckWaitsToCommitDropsIt) {
  testing::TestProject project("lsp_server_exit_held");
  project.file("torvane.toml", "baseline = \"baseline.json\"\nbaseline-auto-update = true\n");
  const auto main_path = project.file("main.py", "x: int = 1\n");
  const std::string baseline_text =
      R"({"errors": [{"column": 10, "path": "main.py", "name": "bad-assignment", )"
      R"("concise_description": "`Literal['a']` is not assignable to variable `x` with type )"
      R"(`int`", "severity": "error"}]})"
      "\n";
  const auto baseline = project.file("baseline.json", baseline_text);
  const std::string uri = fmt::format("file://{}", main_path.string());
  std::vector<Message> messages;
  {
    RunningServer running(project, Json::object(), {}, auto_updated_baseline(baseline));
    running.send(events::DidOpenTextDocument{
        read<lsp_types::DidOpenTextDocumentParams>(open_params(uri, "x: int = 1\n"))});
    running.send(events::LspRequest{
        Request{"testing/doNotCommitNextRecheck", RequestId(1), std::nullopt, Json(nullptr)}});
    running.wait_for_response(1);
    const uint64_t runs_before = running.server().state().started_runs();
    running.send(events::DidSaveTextDocument{
        read<lsp_types::DidSaveTextDocumentParams>(Json{{"textDocument", {{"uri", uri}}}})});
    // The save's recheck runs and then waits for the flag to be cleared.
    while (running.server().state().started_runs() == runs_before) std::this_thread::yield();
    messages = running.finish();
  }
  std::ifstream in(baseline);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, baseline_text);
  // Only the open was published: the recheck never reached its end.
  size_t published = 0;
  for (const Message &message : messages)
    if (const auto *n = std::get_if<Notification>(&message);
        n && n->method == "textDocument/publishDiagnostics")
      ++published;
  EXPECT_EQ(published, 1u);
}

// An edit that found the commit lock held by a save's recheck is validated without being
// committed; the next save's recheck, which takes the lock before the event loop can commit the
// edit, leaves that edit to the event loop instead of analysing it again while it holds the
// lock. The importers' diagnostics still come from the edited text, and the saved file's
// baseline pruning is not lost.
TEST(ServerConcurrency, ASavesRecheckLeavesAnUncommittedEditToTheEventLoop) {
  testing::TestProject project("lsp_server_recheck_race");
  project.file("torvane.toml", "baseline = \"baseline.json\"\nbaseline-auto-update = true\n");
  const std::string before = "x: int = 'a'\n";
  const auto main_path = project.file("main.py", before);
  const auto baseline = project.file(
      "baseline.json",
      R"({"errors": [{"column": 10, "path": "main.py", "name": "bad-assignment", )"
      R"("concise_description": "`Literal['a']` is not assignable to variable `x` with type )"
      R"(`int`", "severity": "error"}]})"
      "\n");
  const std::string main_uri = fmt::format("file://{}", main_path.string());
  constexpr int kImporters = 6;
  const std::string importer = "from main import x\ny: int = x\n";
  std::vector<std::string> importer_uris;
  for (int i = 0; i < kImporters; ++i)
    importer_uris.push_back(
        fmt::format("file://{}", project.file(fmt::format("a{}.py", i), importer).string()));
  RunningServer running(project, Json::object(), {}, auto_updated_baseline(baseline));
  {
    // The project's files checked on disk first, as its indexing does.
    State &state = running.server().state();
    std::unique_ptr<CommittingTransaction> transaction =
        state.new_committable_transaction(Require::OnDemand, nullptr);
    transaction->run_internal(project.handles(), Require::Everything).expect_not_cancelled();
    state.commit_transaction(std::move(transaction));
  }
  auto diagnostic = [&](int32_t id) {
    running.send(events::LspRequest{Request{"textDocument/diagnostic", RequestId(id), std::nullopt,
                                            Json{{"textDocument", {{"uri", main_uri}}}}}});
    running.wait_for_response(id);
  };
  auto save = [&] {
    running.send(events::DidSaveTextDocument{
        read<lsp_types::DidSaveTextDocumentParams>(Json{{"textDocument", {{"uri", main_uri}}}})});
  };
  running.send(events::DidOpenTextDocument{
      read<lsp_types::DidOpenTextDocumentParams>(open_params(main_uri, before))});
  for (const std::string &uri : importer_uris)
    running.send(events::DidOpenTextDocument{
        read<lsp_types::DidOpenTextDocumentParams>(open_params(uri, importer))});
  diagnostic(1);
  running.send(events::LspRequest{
      Request{"testing/doNotCommitNextRecheck", RequestId(2), std::nullopt, Json(nullptr)}});
  running.wait_for_response(2);
  const uint64_t runs_before = running.server().state().started_runs();
  save();
  // The first save's recheck holds the commit lock until it is let go.
  while (running.server().state().started_runs() == runs_before) std::this_thread::yield();
  running.send(events::DidChangeTextDocument{
      read<lsp_types::DidChangeTextDocumentParams>(change_params(main_uri, 2, "x: str = ''\n"))});
  diagnostic(3);
  save();
  // The first recheck commits and the second one runs while the event loop is busy: it waits
  // for the watched-file changes this thread holds.
  {
    auto held = ServerTestAccess::pending_watched_file_changes(running.server()).lock();
    running.send(events::DidChangeWatchedFiles{});
    while (running.server().lsp_queue().last_mutation_seq() != 0) std::this_thread::yield();
    ServerTestAccess::do_not_commit_recheck(running.server()) = false;
    running.wait_for_rechecks();
  }
  const uint64_t solved = ServerTestAccess::recheck_solved_modules(running.server()).load();
  diagnostic(5);
  running.wait_for_rechecks();
  // Neither recheck solved the modules the edit changed: the event loop did, once committed.
  EXPECT_LT(solved, static_cast<uint64_t>(kImporters));
  EXPECT_FALSE(ServerTestAccess::documents(running.server()).has_saved());
  const std::vector<Message> messages = running.finish();
  for (const std::string &uri : importer_uris) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(last_publication(messages, uri).first, std::vector<std::string>{"bad-assignment"});
  }
  EXPECT_EQ(last_publication(messages, main_uri),
            (std::pair<std::vector<std::string>, std::optional<int>>{{}, 2}));
  // The saved text has no error: its baseline entry went once that text was committed.
  std::ifstream in(baseline);
  const std::string pruned((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(pruned.find("bad-assignment"), std::string::npos) << pruned;
}

// An edit validated while a recheck holds the commit lock changes what the open documents that
// import the edited one show: their lists go out from the edit's validation before the next
// request is answered, not only after the recheck (whose transaction never sees the edit).
TEST(ServerConcurrency, AnEditDuringARecheckRepublishesItsImportersBeforeTheNextAnswer) {
  testing::TestProject project("lsp_server_edit_during_recheck");
  const std::string lib_text = "class C: ...\n";
  const std::string user_text = "from lib import C\nc = C()\n";
  const std::string lib_uri = fmt::format("file://{}", project.file("lib.py", lib_text).string());
  const std::string user_uri =
      fmt::format("file://{}", project.file("user.py", user_text).string());
  RunningServer running(project);
  running.send(events::DidOpenTextDocument{
      read<lsp_types::DidOpenTextDocumentParams>(open_params(lib_uri, lib_text))});
  running.send(events::DidOpenTextDocument{
      read<lsp_types::DidOpenTextDocumentParams>(open_params(user_uri, user_text))});
  pull_barrier(running, user_uri, 1);
  running.wait_for_rechecks();
  running.send(events::LspRequest{
      Request{"testing/doNotCommitNextRecheck", RequestId(2), std::nullopt, Json(nullptr)}});
  running.wait_for_response(2);
  const uint64_t runs_before = running.server().state().started_runs();
  // The save's recheck streams both open documents and holds the commit lock until let go.
  running.send(events::DidSaveTextDocument{
      read<lsp_types::DidSaveTextDocumentParams>(Json{{"textDocument", {{"uri", user_uri}}}})});
  while (running.server().state().started_runs() == runs_before) std::this_thread::yield();
  running.send(events::DidChangeTextDocument{
      read<lsp_types::DidChangeTextDocumentParams>(change_params(lib_uri, 2, "\n"))});
  pull_barrier(running, "file:///none.py", 3);
  std::vector<Message> answered = running.messages();
  auto answer = std::find_if(answered.begin(), answered.end(), [](const Message &m) {
    const auto *r = std::get_if<Response>(&m);
    return r && r->id == RequestId(3);
  });
  answered.erase(answer, answered.end());
  const std::vector<std::string> missing{"missing-module-attribute"};
  EXPECT_EQ(last_publication(answered, user_uri).first, missing);
  ServerTestAccess::do_not_commit_recheck(running.server()) = false;
  running.wait_for_rechecks();
  pull_barrier(running, "file:///none.py", 4);
  const std::vector<Message> messages = running.finish();
  EXPECT_EQ(last_publication(messages, user_uri).first, missing);
  EXPECT_EQ(last_publication(messages, lib_uri),
            (std::pair<std::vector<std::string>, std::optional<int>>{{}, 2}));
}

// The pruning of a save a recheck left to the event loop waits for the event loop's next
// commit; a validation that found the commit lock taken queues nothing. A recheck queued then
// found the save uncommitted again and left it again: two such rounds in flight kept each
// other going without end, their ends overtaking every request.
TEST(ServerConcurrency, ASaveLeftToTheEventLoopIsPrunedOnlyAfterItsCommit) {
  testing::TestProject project("lsp_server_left_save");
  const std::string text = "x: int = 1\n";
  const std::string uri = fmt::format("file://{}", project.file("main.py", text).string());
  RunningServer running(project);
  Server &server = running.server();
  int32_t id = 0;
  running.send(events::DidOpenTextDocument{
      read<lsp_types::DidOpenTextDocumentParams>(open_params(uri, text))});
  pull_barrier(running, "file:///none.py", ++id);
  running.wait_for_rechecks();
  {
    // Another recheck's transaction holds the commit lock.
    std::unique_ptr<CommittingTransaction> held =
        server.state().new_committable_transaction(Require::OnDemand, nullptr);
    ServerTestAccess::prune_left_to_event_loop(server) = true;
    running.send(events::RecheckFinished{});
    pull_barrier(running, "file:///none.py", ++id);
    EXPECT_TRUE(ServerTestAccess::prune_left_to_event_loop(server).load());
  }
  running.send(events::RecheckFinished{});
  pull_barrier(running, "file:///none.py", ++id);
  EXPECT_FALSE(ServerTestAccess::prune_left_to_event_loop(server).load());
  running.wait_for_rechecks();
}

// Two URIs that differ only by a trailing slash name one file: they are one open document. As
// two, the analysis held one text for both, the other never matched it, and every recheck left
// its save to the event loop again, without end.
TEST(ServerConcurrency, UrisSpellingOneFileDifferentlyAreOneDocument) {
  testing::TestProject project("lsp_server_one_file_two_uris");
  const std::string uri = fmt::format("file://{}", project.file("main.py", "x = 1\n").string());
  RunningServer running(project);
  Server &server = running.server();
  int32_t id = 0;
  // Everything queued has been processed, the rechecks it queued too.
  auto barrier = [&] {
    pull_barrier(running, "file:///none.py", ++id);
    running.wait_for_rechecks();
  };
  for (const auto &[spelling, text] :
       {std::pair{uri, "x = 1\n"}, std::pair{uri + "/", "x = 2\n"}}) {
    running.send(events::DidOpenTextDocument{
        read<lsp_types::DidOpenTextDocumentParams>(open_params(spelling, text))});
    running.send(events::DidSaveTextDocument{
        read<lsp_types::DidSaveTextDocumentParams>(Json{{"textDocument", {{"uri", spelling}}}})});
  }
  barrier();
  EXPECT_EQ(server.documents().open_files_snapshot().size(), 1u);
  // Settled once two rounds in a row through the loop and the recheck queue start only their
  // request's run (a recheck finishing as one round ends reaches the loop in the next); then
  // nothing starts by itself.
  int quiet = 0;
  for (int round = 0; round < 20 && quiet < 2; ++round) {
    const uint64_t before = server.state().started_runs();
    barrier();
    quiet = server.state().started_runs() - before <= 1 ? quiet + 1 : 0;
  }
  const uint64_t runs = server.state().started_runs();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.state().started_runs(), runs) << "rechecks go on by themselves";
}

// Every cell of an open notebook gets its own list from the first publication on, clean cells
// and markdown cells included and without a version, whatever scheme the editor gives the cell
// URIs; the error lands in its cell, relative to the cell.
TEST(ServerNotebooks, EveryCellGetsAListFromTheFirstPublication) {
  testing::TestProject project("lsp_server_notebook_cells");
  const auto notebook_path = project.file("nb.ipynb", "");
  const std::string notebook = fmt::format("file://{}", notebook_path.string());
  const std::string schemes[] = {fmt::format("vscode-notebook-cell:{}", notebook_path.string()),
                                 notebook};
  for (const std::string &base : schemes) {
    SCOPED_TRACE(base);
    const std::string cells[] = {base + "#c1", base + "#c2", base + "#c3"};
    RunningServer running(project);
    running.send(events::DidOpenNotebookDocument{read<lsp_types::DidOpenNotebookDocumentParams>(
        Json{{"notebookDocument",
              {{"uri", notebook},
               {"notebookType", "jupyter-notebook"},
               {"version", 1},
               {"cells", Json::array({{{"kind", 2}, {"document", cells[0]}},
                                      {{"kind", 1}, {"document", cells[1]}},
                                      {{"kind", 2}, {"document", cells[2]}}})}}},
             {"cellTextDocuments", Json::array({{{"uri", cells[0]},
                                                 {"languageId", "python"},
                                                 {"version", 1},
                                                 {"text", "a = 1\n"}},
                                                {{"uri", cells[1]},
                                                 {"languageId", "markdown"},
                                                 {"version", 1},
                                                 {"text", "# Title\n"}},
                                                {{"uri", cells[2]},
                                                 {"languageId", "python"},
                                                 {"version", 1},
                                                 {"text", "b: str = a\n"}}})}})});
    running.send(events::LspRequest{Request{"textDocument/diagnostic", RequestId(1), std::nullopt,
                                            Json{{"textDocument", {{"uri", cells[0]}}}}}});
    running.wait_for_response(1);
    const std::vector<Message> messages = running.finish();
    std::vector<std::string> published;
    for (const Message &message : messages) {
      const auto *n = std::get_if<Notification>(&message);
      if (!n || n->method != "textDocument/publishDiagnostics") continue;
      published.push_back(n->params["uri"].get<std::string>());
      EXPECT_FALSE(n->params.contains("version")) << n->params.dump();
      if (n->params["uri"] == cells[2]) {
        ASSERT_EQ(n->params["diagnostics"].size(), 1u) << n->params.dump();
        EXPECT_EQ(n->params["diagnostics"][0]["range"]["start"]["line"], 0);
      } else {
        EXPECT_EQ(n->params["diagnostics"], Json::array()) << n->params.dump();
      }
    }
    EXPECT_EQ(published, std::vector<std::string>(std::begin(cells), std::end(cells)));
  }
}

// A notebook change is applied whole or not at all: one whose version goes back, or that
// inserts cells past the end, leaves the stored notebook as it was; a change with the stored
// version applies, and the cells it opens are known as the notebook's cells.
TEST(ServerNotebooks, RejectedChangesLeaveTheNotebookAsItWas) {
  testing::TestProject project("lsp_server_notebook_changes");
  const auto notebook_path = project.file("nb.ipynb", "");
  const std::string notebook = fmt::format("file://{}", notebook_path.string());
  const std::string base = fmt::format("vscode-notebook-cell:{}", notebook_path.string());
  auto cell = [&](int i) {
    return Json{{"kind", 2}, {"document", fmt::format("{}#c{}", base, i)}};
  };
  auto item = [&](int i, const std::string &text) {
    return Json{{"uri", fmt::format("{}#c{}", base, i)},
                {"languageId", "python"},
                {"version", 1},
                {"text", text}};
  };
  auto change = [&](int version, Json cells) {
    return events::DidChangeNotebookDocument{read<lsp_types::DidChangeNotebookDocumentParams>(
        Json{{"notebookDocument", {{"uri", notebook}, {"version", version}}},
             {"change", {{"cells", std::move(cells)}}}})};
  };
  RunningServer running(project);
  running.send(events::DidOpenNotebookDocument{read<lsp_types::DidOpenNotebookDocumentParams>(
      Json{{"notebookDocument",
            {{"uri", notebook},
             {"notebookType", "jupyter-notebook"},
             {"version", 3},
             {"cells", Json::array({cell(1), cell(2)})}}},
           {"cellTextDocuments", Json::array({item(1, "a = 1\n"), item(2, "b = 2\n")})}})});
  // A lower version, then cells inserted at 5 of 2: both refused.
  running.send(change(
      2,
      {{"textContent", Json::array({{{"document", {{"uri", base + "#c1"}, {"version", 2}}},
                                     {"changes", Json::array({{{"text", "a = 'lost'\n"}}})}}})}}));
  running.send(change(
      4, {{"structure",
           {{"array", {{"start", 5}, {"deleteCount", 0}, {"cells", Json::array({cell(7)})}}}}}}));
  Documents &documents = ServerTestAccess::documents(running.server());
  pull_barrier(running, base + "#c1", 1);
  OpenFile kept = documents.open_entry(notebook_path).value();
  EXPECT_EQ(kept.version, 3);
  ASSERT_NE(kept.file->as_notebook(), nullptr);
  EXPECT_EQ(kept.file->as_notebook()->document.cells.size(), 2u);
  EXPECT_EQ(kept.file->as_notebook()->cell_text(base + "#c1"), "a = 1\n");
  // The same version again, appending a cell at the end: applied.
  running.send(
      change(3, {{"structure",
                  {{"array", {{"start", 2}, {"deleteCount", 0}, {"cells", Json::array({cell(3)})}}},
                   {"didOpen", Json::array({item(3, "c = 3\n")})}}}}));
  pull_barrier(running, base + "#c1", 2);
  OpenFile applied = documents.open_entry(notebook_path).value();
  EXPECT_EQ(applied.version, 3);
  ASSERT_NE(applied.file->as_notebook(), nullptr);
  EXPECT_EQ(applied.file->as_notebook()->document.cells.size(), 3u);
  EXPECT_EQ(applied.file->as_notebook()->cell_text(base + "#c3"), "c = 3\n");
  EXPECT_TRUE(documents.is_notebook_cell(lsp_types::Url::parse(base + "#c3").value()));
}

// A project whose baseline names three files with bad assignments, two of which the editor
// opens and saves: in `fixed.py` the error of `x` was fixed while that of `yy` stays; in
// `worse.py` the error of `n` was fixed but `mm` is a new error; `other.py` is not saved.
class BaselineProject {
public:
  explicit BaselineProject(const std::string &name) : project_(name) {
    fixed_ = project_.file("fixed.py", kFixed);
    worse_ = project_.file("worse.py", kWorse);
    other_ = project_.file("other.py", "z: int = \"c\"\n");
    baseline_ = project_.file("baseline.json", text());
  }

  // Opens and saves the two files and waits for every recheck; with `solved`, the state has
  // checked the project's files on disk first, as the project's indexing does.
  void open_and_save(bool solved) {
    RunningServer running(project_, Json::object(), {}, auto_updated_baseline(baseline_));
    if (solved) {
      State &state = running.server().state();
      std::unique_ptr<CommittingTransaction> transaction =
          state.new_committable_transaction(Require::OnDemand, nullptr);
      transaction->run_internal(project_.handles(), Require::Everything).expect_not_cancelled();
      state.commit_transaction(std::move(transaction));
    }
    int id = 0;
    for (const auto &[path, text] : {std::pair{fixed_, kFixed}, std::pair{worse_, kWorse}}) {
      const std::string uri = fmt::format("file://{}", path.string());
      running.send(events::DidOpenTextDocument{
          read<lsp_types::DidOpenTextDocumentParams>(open_params(uri, text))});
      running.send(events::DidSaveTextDocument{
          read<lsp_types::DidSaveTextDocumentParams>(Json{{"textDocument", {{"uri", uri}}}})});
      running.send(
          events::LspRequest{Request{"textDocument/documentSymbol", RequestId(++id), std::nullopt,
                                     Json{{"textDocument", {{"uri", uri}}}}}});
      running.wait_for_response(id);
    }
    running.wait_for_rechecks();
    // A save the recheck left to the event loop is pruned by one more recheck, which the event
    // loop queues when it takes the first one's end: a request through the loop lets it do so
    // (that end travels ahead of requests), and a barrier waits for the recheck. That recheck
    // may in turn find a save's text not yet committed and leave it again (the event loop
    // commits only when it can), so the rounds go on until no save waits, a few at most.
    Server &server = running.server();
    for (int round = 0; round < 20; ++round) {
      pull_barrier(running, "file:///none.py", ++id);
      running.wait_for_rechecks();
      if (!ServerTestAccess::prune_left_to_event_loop(server).load(std::memory_order_acquire) &&
          !ServerTestAccess::documents(server).has_saved())
        break;
    }
  }

  // The baseline as written at the start.
  static std::string text() {
    const std::string rows[] = {row("fixed.py", 10, "a", "x"), row("fixed.py", 11, "b", "yy"),
                                row("worse.py", 10, "n", "n"), row("other.py", 10, "c", "z")};
    std::string joined;
    for (const std::string &r : rows) joined += (joined.empty() ? "" : ", ") + r;
    return fmt::format("{{\"errors\": [{}]}}\n", joined);
  }
  std::string baseline_text() const { return read_file(baseline_); }
  // The entries now in the baseline, as path:column.
  std::vector<std::string> entries() const {
    const Result<BaselineErrors> read = BaselineErrors::from_json_text(baseline_text());
    EXPECT_TRUE(read.ok()) << baseline_text();
    std::vector<std::string> out;
    if (!read.ok()) return out;
    for (const BaselineError &row : read.value().errors)
      out.push_back(fmt::format("{}:{}", row.path, row.column.value_or(0)));
    return out;
  }

private:
  static constexpr const char *kFixed = "x: int = 1\nyy: int = \"b\"\n";
  static constexpr const char *kWorse = "n: int = 1\nmm: int = \"m\"\n";

  static std::string row(const std::string &path, int column, const std::string &literal,
                         const std::string &name) {
    return fmt::format(R"({{"column": {}, "path": "{}", "name": "bad-assignment", )"
                       R"("concise_description": "`Literal['{}']` is not assignable to )"
                       R"(variable `{}` with type `int`", "severity": "error"}})",
                       column, path, literal, name);
  }
  static std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path);
    return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
  }

  testing::TestProject project_;
  std::filesystem::path fixed_, worse_, other_, baseline_;
};

// After a save's recheck, the baseline loses the entries of saved files whose errors are gone:
// a file with a fixed error loses that entry, a saved file with a new error the baseline does
// not cover keeps all of its entries, and the entries of files not saved stay. Nothing is added.
TEST(BaselinePruning, SavedFilesLoseTheEntriesOfFixedErrors) {
  BaselineProject project("lsp_server_baseline_prune");
  project.open_and_save(/*solved=*/true);
  EXPECT_EQ(project.entries(),
            (std::vector<std::string>{"fixed.py:11", "worse.py:10", "other.py:10"}));
}

// A saved file whose errors the state never worked out (no indexing checked it on disk) tells
// nothing about its entries: the baseline is left as it was, not emptied of that file.
TEST(BaselinePruning, FilesTheStateNeverSolvedKeepTheirEntries) {
  BaselineProject project("lsp_server_baseline_unsolved");
  project.open_and_save(/*solved=*/false);
  EXPECT_EQ(project.baseline_text(), BaselineProject::text());
}

TEST(ServerConcurrency, StopOvertakesWaitingTasksButNotTheRunningOne) {
  testing::TestProject project("lsp_server_stop");
  project.file("main.py", "");
  RunningServer running(project);
  HeavyTaskQueue &queue = running.server().task_queues().find_reference();
  std::atomic<int> ran{0};
  std::atomic<bool> release{false};
  std::promise<void> started;
  queue.queue_task("first", [&](Server &, Telemetry &, TelemetryEvent &) {
    started.set_value();
    while (!release) std::this_thread::yield();
    ++ran;
  });
  started.get_future().wait();
  queue.queue_task("second", [&](Server &, Telemetry &, TelemetryEvent &) { ++ran; });
  queue.stop();
  release = true;
  (void)running.finish();
  EXPECT_EQ(ran.load(), 1);
}

// A request that needs only part of the edited module is answered from the new text before the
// edit's whole solve ends; one after an edit that changed the names the module exports, and a
// request of another kind, wait for the solve and read its answers.
// Holds the event loop inside a request until released, so that the events sent meanwhile are
// all queued when it goes on, whatever the machine's load.
struct LoopGate {
  std::promise<void> entered;
  std::promise<void> release;
};
LoopGate *loop_gate = nullptr;

TEST(ServerRequests, RequestsRightAfterAnEditAnswerBeforeItsSolveOnlyWhereTheyMay) {
  std::string base;
  for (int i = 0; i < 300; ++i)
    base += fmt::format("def f{}(a: int) -> list[int]:\n    return [a, {}]\n", i, i);
  static constexpr RequestHandlerEntry kProbe[] = {
      {"textDocument/hover",
       [](RequestContext &context) -> Result<HandlerOutcome> {
         const Json &uri = context.request.params["textDocument"]["uri"];
         auto url = lsp_types::Url::parse(uri.get<std::string>());
         auto handle = context.services.make_handle_if_enabled(url.value(), "textDocument/hover");
         const Handle &h = std::get<Handle>(handle);
         std::shared_ptr<const Load> load = context.transaction.get_load(h);
         return HandlerOutcome{
             Json{{"solved", context.transaction.get_solutions(h) != nullptr},
                  {"text", load ? std::string(load->module.contents()) : std::string()}}};
       }},
  };
  struct Case {
    const char *name;
    const char *edit; // replaces the body of f0
    const char *method;
    bool early;
  } cases[] = {
      {"body edit, hover", "    b = a\n    return [b]\n", "textDocument/hover", true},
      {"edit that adds a top-level name", "    return [a]\nnew_name = 1\n", "textDocument/hover",
       false},
      {"body edit, another request", "    b = a\n    return [b]\n", "textDocument/definition",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestProject project("lsp_server_early_requests");
    const auto main_path = project.file("main.py", base);
    const std::string uri = fmt::format("file://{}", main_path.string());
    static constexpr RequestHandlerEntry kBoth[] = {
        kProbe[0],
        {"textDocument/definition", kProbe[0].handle},
        {"textDocument/documentHighlight", [](RequestContext &) -> Result<HandlerOutcome> {
           loop_gate->entered.set_value();
           loop_gate->release.get_future().wait();
           return HandlerOutcome{Json(nullptr)};
         }}};
    RunningServer running(project, Json::object(), kBoth);
    running.send(events::DidOpenTextDocument{
        read<lsp_types::DidOpenTextDocumentParams>(open_params(uri, base))});
    // The opened text analysed and committed first: an edit's early answers read from it.
    running.send(events::LspRequest{Request{"textDocument/hover", RequestId(6), std::nullopt,
                                            Json{{"textDocument", {{"uri", uri}}}}}});
    running.wait_for_response(6);
    const std::string edited =
        "def f0(a: int) -> list[int]:\n" + std::string(c.edit) + base.substr(base.find("def f1"));
    // The edit and the request are both queued before the loop reads the edit.
    LoopGate gate;
    loop_gate = &gate;
    running.send(events::LspRequest{Request{"textDocument/documentHighlight", RequestId(5),
                                            std::nullopt, Json{{"textDocument", {{"uri", uri}}}}}});
    gate.entered.get_future().wait();
    running.send(events::DidChangeTextDocument{
        read<lsp_types::DidChangeTextDocumentParams>(change_params(uri, 2, edited))});
    running.send(events::LspRequest{Request{
        c.method, RequestId(7), std::nullopt,
        Json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 5}}}}}});
    gate.release.set_value();
    running.wait_for_response(7);
    loop_gate = nullptr;
    const std::vector<Message> messages = running.finish();
    std::optional<size_t> answered;
    std::optional<size_t> published;
    for (size_t i = 0; i < messages.size(); ++i) {
      if (const auto *r = std::get_if<Response>(&messages[i]); r && r->id == RequestId(7)) {
        answered = i;
        ASSERT_TRUE(r->result.has_value());
        EXPECT_EQ((*r->result)["text"], edited);
        EXPECT_EQ((*r->result)["solved"], !c.early);
      }
      const auto *n = std::get_if<Notification>(&messages[i]);
      if (n && n->method == "textDocument/publishDiagnostics" && n->params["uri"] == uri &&
          n->params.value("version", 0) == 2 && !published)
        published = i;
    }
    ASSERT_TRUE(answered && published);
    EXPECT_EQ(*answered < *published, c.early);
  }
}

// What an editor that renders markdown is sent for a plain-text message: the markdown specials
// escaped, code spans kept as written.
TEST(ServerPublication, PlainMessagesBecomeMarkdown) {
  struct Case {
    std::string_view message;
    std::string_view markdown;
  } cases[] = {
      {"", ""},
      {"no specials", "no specials"},
      {"a_b *c* [d] \\e", "a\\_b \\*c\\* \\[d\\] \\\\e"},
      // Paired backticks delimit code spans, whose text is kept.
      {"`a_b` is not `c_d`_", "`a_b` is not `c_d`\\_"},
      // An odd count of backticks is no code span: each is escaped, and so is the rest.
      {"`a_b", "\\`a\\_b"},
      {"x`y`z`", "x\\`y\\`z\\`"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(diagnostic_message_to_markdown(c.message), c.markdown) << c.message;
}

} // namespace
} // namespace torvane::lsp
