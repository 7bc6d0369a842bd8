// Publication of diagnostics: which errors of an analysed transaction are shown in the editor,
// under which document URI (a file, an unsaved buffer or a notebook cell), which lists go out
// empty so that old diagnostics disappear, and when a list for a closed file is not sent again
// because it has not changed.
//
// Open files show every diagnostic above `ignore`; baselined errors in them are lowered to
// hints. Closed files show errors only, and only in workspaces whose diagnostic mode is
// "workspace". A workspace that disables type errors shows none.

#include "lib/lsp/server/server.h"

#include "lib/error/errors.h"
#include "util/hash_mix.h"
#include "util/log.h"
#include "util/stdlib_paths.h"

#include <fmt/format.h>

#include <map>

namespace torvane::lsp {

namespace {

std::string_view source_label(DiagnosticSource source) {
  switch (source) {
  case DiagnosticSource::Streaming:
    return "streaming";
  case DiagnosticSource::CommittingTransaction:
    return "committing-transaction";
  case DiagnosticSource::NonCommittableTransaction:
    return "non-committable-transaction";
  case DiagnosticSource::DidClose:
    return "";
  }
  TORVANE_UNREACHABLE("unknown diagnostic source");
}

std::string_view source_name(DiagnosticSource source) {
  switch (source) {
  case DiagnosticSource::Streaming:
    return "Streaming";
  case DiagnosticSource::CommittingTransaction:
    return "CommittingTransaction";
  case DiagnosticSource::NonCommittableTransaction:
    return "NonCommittableTransaction";
  case DiagnosticSource::DidClose:
    return "DidClose";
  }
  TORVANE_UNREACHABLE("unknown diagnostic source");
}

} // namespace

// Escapes the markdown specials of a plain message, leaving code spans alone when the
// backticks pair up.
std::string diagnostic_message_to_markdown(std::string_view message) {
  const size_t ticks = static_cast<size_t>(std::count(message.begin(), message.end(), '`'));
  const bool spans = ticks % 2 == 0;
  std::string out;
  bool inside = false;
  for (char c : message) {
    if (c == '`') {
      if (spans) {
        inside = !inside;
      } else {
        out.push_back('\\');
      }
      out.push_back(c);
      continue;
    }
    if (!inside && (c == '*' || c == '[' || c == '\\' || c == ']' || c == '_')) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

namespace {

// Where an error is shown: the path it is published under (a file path, or a cell URI's text)
// and its diagnostic; nothing when it is hidden.
struct ShownDiagnostic {
  std::string key;
  LspDiagnostic diagnostic;
};

// Whether the project's includes cover `path` (and its excludes do not).
struct ProjectCover {
  bool included = false;
  bool excluded = false;
};

ProjectCover project_cover(const ConfigFile &config, const std::filesystem::path &path,
                           const LspFile *open) {
  ProjectCover out;
  out.included = config.project_includes.covers(path);
  if (!out.included && open) {
    // A notebook is covered as its `.ipynb` file; a Python buffer without an extension as the
    // `.py` file it would be saved as.
    const std::string name = path.filename().string();
    const bool has_extension = name.find('.', 1) != std::string::npos;
    if (open->as_notebook()) {
      std::filesystem::path notebook = path;
      out.included = config.project_includes.covers(notebook.replace_extension("ipynb"));
    } else if (!has_extension && open->language_id() == "python") {
      std::filesystem::path source = path;
      source += ".py";
      out.included = config.project_includes.covers(source);
    }
  }
  out.excluded = config.project_excludes.covers(path);
  return out;
}

// What decides the visibility of every error of one file: worked out once per file and
// publication, since a file may have hundreds of errors.
struct FileVisibility {
  // The type-error display status hides everything.
  bool disabled = false;
  // Not in the project (its includes do not cover it, or its excludes do).
  bool outside = false;
  bool stdlib = false;
  std::optional<std::shared_ptr<const LspFile>> open;
};

class VisibilityCache {
public:
  explicit VisibilityCache(const Server &server) : server_(server) {}
  const FileVisibility &get(const ModulePath &module_path) {
    const std::filesystem::path &path = module_path.as_path();
    auto it = files_.find(path);
    if (it != files_.end()) return it->second;
    FileVisibility out;
    const TypeErrorDisplayStatus status = server_.type_error_display_status(path);
    out.disabled = status == TypeErrorDisplayStatus::DisabledInIdeConfig ||
                   status == TypeErrorDisplayStatus::DisabledInConfigFile;
    out.open = server_.documents().open_file(path);
    const ArcConfigFile config = server_.state().config_finder().python_file(
        ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
        module_path);
    const ProjectCover cover = project_cover(*config, path, out.open ? out.open->get() : nullptr);
    out.outside = !(cover.included && !cover.excluded);
    out.stdlib = out.outside && is_python_stdlib_file(path);
    return files_.emplace(path, std::move(out)).first->second;
  }

private:
  const Server &server_;
  std::map<std::filesystem::path, FileVisibility> files_;
};

std::optional<ShownDiagnostic> get_diag_if_shown(const Server &server, VisibilityCache &cache,
                                                 const error::Error &error, Severity severity,
                                                 bool baselined,
                                                 const std::optional<std::string> &cell_filter) {
  const std::filesystem::path &path = error.module().path().as_path();
  const FileVisibility &visibility = cache.get(error.module().path());
  if (visibility.disabled || visibility.stdlib) return std::nullopt;
  const bool outside = visibility.outside;
  const std::optional<std::shared_ptr<const LspFile>> &open = visibility.open;
  if (open) {
    if (outside) return std::nullopt;
    if (baselined) severity = Severity::Info;
    std::optional<LspDiagnostic> diagnostic = error.to_diagnostic_with_severity(severity);
    if (!diagnostic) return std::nullopt;
    // A baselined error shows as a hint.
    if (baselined) diagnostic->severity = LspDiagnosticSeverity::Hint;
    if (const LspNotebook *notebook = (*open)->as_notebook()) {
      const std::optional<uint32_t> cell = error.start_cell();
      if (!cell || *cell == 0) return std::nullopt;
      std::optional<lsp_types::Url> uri = notebook->cell_uri(*cell - 1);
      if (!uri || (cell_filter && *cell_filter != uri->as_str())) return std::nullopt;
      return ShownDiagnostic{uri->as_str(), std::move(*diagnostic)};
    }
    return ShownDiagnostic{path.string(), std::move(*diagnostic)};
  }
  if (severity != Severity::Error || baselined || outside) return std::nullopt;
  if (server.workspaces().diagnostic_mode(path) != DiagnosticMode::Workspace) return std::nullopt;
  std::optional<LspDiagnostic> diagnostic = error.to_diagnostic_with_severity(Severity::Error);
  if (!diagnostic) return std::nullopt;
  return ShownDiagnostic{path.string(), std::move(*diagnostic)};
}

// The protocol's form of one diagnostic; `markdown` rewrites its plain-text message as
// markdown.
Json diagnostic_json(const LspDiagnostic &diagnostic, bool markdown) {
  Json json = diagnostic.to_json();
  if (markdown)
    json["message"] =
        Json{{"kind", "markdown"}, {"value", diagnostic_message_to_markdown(diagnostic.message)}};
  return json;
}

void mix(uint64_t &hash, uint64_t value) { hash_mix(hash, value); }

void mix(uint64_t &hash, const std::optional<std::string> &text) {
  mix(hash, text.has_value());
  if (text) mix(hash, std::hash<std::string>{}(*text));
}

// A hash of every field the protocol's form of the list is written from.
uint64_t workspace_diagnostics_fingerprint(const std::vector<LspDiagnostic> &diagnostics) {
  uint64_t hash = diagnostics.size();
  for (const LspDiagnostic &d : diagnostics) {
    for (uint32_t n :
         {d.range.start.line, d.range.start.character, d.range.end.line, d.range.end.character})
      mix(hash, n);
    mix(hash, d.severity ? static_cast<uint64_t>(*d.severity) : 0);
    mix(hash, d.code);
    mix(hash, d.code_description);
    mix(hash, d.source);
    mix(hash, std::hash<std::string>{}(d.message));
    mix(hash, d.tags ? d.tags->size() + 1 : 0);
    if (d.tags)
      for (LspDiagnosticTag tag : *d.tags) mix(hash, static_cast<uint64_t>(tag));
  }
  return hash;
}

// The list is written here, once it is known to go out. Each diagnostic is labelled with the
// path that produced it, after the comparisons with what was sent before: a recheck's list
// and the edit's that repeats it are the same list to the editor.
void send_publication(Server &server, const std::string &uri,
                      const std::vector<LspDiagnostic> &list, std::optional<int32_t> version,
                      DiagnosticSource source) {
  const std::string_view label = source_label(source);
  Json diagnostics = Json::array();
  for (const LspDiagnostic &diagnostic : list) {
    diagnostics.push_back(diagnostic_json(diagnostic, server.session().markup_message_support));
    diagnostics.back()["data"] = label;
  }
  TORVANE_LOG_INFO("{} {} diagnostics for {}",
                   source == DiagnosticSource::Streaming ? "Streamed" : "Published",
                   diagnostics.size(), uri);
  Json params = {{"uri", uri}, {"diagnostics", std::move(diagnostics)}};
  if (version) params["version"] = *version;
  server.connection().send(
      Notification{"textDocument/publishDiagnostics", std::move(params), std::nullopt});
}

} // namespace

void Server::publish_for_handles(const Transaction &transaction, const std::vector<Handle> &handles,
                                 DiagnosticSource source, bool always) {
  publish_lists(transaction, handles, source, always);
  send_refreshes(transaction, handles, nullptr);
}

void Server::publish_lists(const Transaction &transaction, const std::vector<Handle> &handles,
                           DiagnosticSource source, bool always) {
  // Insertion-ordered table of what to send: key (path or cell URI) to diagnostics.
  std::vector<std::pair<std::string, std::vector<LspDiagnostic>>> table;
  std::map<std::string, size_t> index;
  auto list_for = [&](const std::string &key) -> std::vector<LspDiagnostic> & {
    auto [it, inserted] = index.emplace(key, table.size());
    if (inserted) table.emplace_back(key, std::vector<LspDiagnostic>());
    return table[it->second].second;
  };
  for (const Handle &handle : handles) {
    const std::filesystem::path &path = handle.path().as_path();
    if (auto open = documents_.open_file(path)) {
      if (const LspNotebook *notebook = (*open)->as_notebook()) {
        for (const auto &cell : notebook->document.cells) list_for(cell.document.as_str()).clear();
      } else {
        list_for(path.string()).clear();
      }
    } else if (workspaces_->diagnostic_mode(path) == DiagnosticMode::Workspace) {
      list_for(path.string()).clear();
    }
  }
  const error::Errors errors = transaction.get_errors(handles);
  std::vector<error::Error> unused;
  auto [shown, baselined] = errors.collect_lsp_error_refs_with_baselines(unused);
  VisibilityCache visibility(*this);
  for (const auto &entry : shown)
    if (auto d =
            get_diag_if_shown(*this, visibility, entry.get(), entry.severity, false, std::nullopt))
      list_for(d->key).push_back(std::move(d->diagnostic));
  for (const auto &entry : baselined)
    if (auto d =
            get_diag_if_shown(*this, visibility, entry.get(), entry.severity, true, std::nullopt))
      list_for(d->key).push_back(std::move(d->diagnostic));
  const std::unordered_set<std::string> cells = documents_.notebook_cell_uris();
  for (auto &[key, list] : table) {
    if (cells.count(key)) {
      // A cell of an open notebook: its list goes out every time, a clean cell's empty one
      // included, even when the editor names cells with `file:` URIs, whose versionless lists
      // would otherwise count as a closed file's.
      send_publication(*this, key, list, std::nullopt, source);
      continue;
    }
    const std::filesystem::path path(key);
    std::optional<int32_t> version;
    if (auto entry = documents_.open_entry(path)) version = entry->version;
    std::optional<std::string> uri = documents_.uri_for_virtual_path(path);
    if (!uri) {
      if (auto file_uri = path_to_uri(path)) uri = file_uri->as_str();
    }
    if (!uri) {
      TORVANE_LOG_ERROR("Unable to convert path to uri: {:?}", key);
      continue;
    }
    publish_diagnostics_for_uri(*uri, std::move(list), version, source, always);
  }
}

bool Server::open_tokens_changed(const Transaction &transaction, const std::vector<Handle> &handles,
                                 const Handle *edited) {
  return publication_.record_token_sources(
      handles, edited, [&](const Handle &handle) -> std::optional<std::shared_ptr<const void>> {
        if (!documents_.open_file(handle.path().as_path())) return std::nullopt;
        return transaction.get_solutions(handle);
      });
}

void Server::send_refreshes(const Transaction &transaction, const std::vector<Handle> &handles,
                            const Handle *edited) {
  const auto &workspace = session_.initialize_params.capabilities.workspace;
  if (workspace && workspace->semantic_tokens &&
      workspace->semantic_tokens->refresh_support.value_or(false) &&
      open_tokens_changed(transaction, handles, edited))
    send_request(lsp_types::LspRequestMethod::Kind::SemanticTokensRefresh, nullptr);
  if (!handles.empty() && publication_.code_lens_refresh_wanted())
    connection_.send(
        Notification{"torvane/overrideCodeLens/refresh", Json::object(), std::nullopt});
}

void Server::publish_diagnostics_for_uri(const std::string &uri,
                                         std::vector<LspDiagnostic> diagnostics,
                                         std::optional<int32_t> version, DiagnosticSource source,
                                         bool always) {
  if (!version && uri.rfind("file:", 0) == 0) {
    // A closed file's list replaces whatever the editor showed for the open document.
    publication_.forget_published(uri);
    std::optional<uint64_t> fingerprint;
    if (!diagnostics.empty()) fingerprint = workspace_diagnostics_fingerprint(diagnostics);
    switch (publication_.record_workspace_list(uri, fingerprint)) {
    case DiagnosticPublication::WorkspaceList::Changed:
      break;
    case DiagnosticPublication::WorkspaceList::Unchanged:
      TORVANE_LOG_DEBUG("Deduplicated {} workspace diagnostics for {}", source_name(source), uri);
      return;
    case DiagnosticPublication::WorkspaceList::NothingToClear:
      TORVANE_LOG_DEBUG("Skipped empty workspace diagnostics for {}; nothing was published "
                        "previously",
                        uri);
      return;
    }
  } else {
    if (publication_.forget_workspace_list(uri))
      TORVANE_LOG_DEBUG(
          "Discarded workspace diagnostics fingerprint for {} after versioned publish", uri);
    if (source == DiagnosticSource::DidClose) {
      publication_.forget_published(uri);
    } else if (!publication_.record_published(uri, version, diagnostics) && !always) {
      // Every edit validates every open document; one the edit did not reach would otherwise
      // get its same list again, which the editor redraws for nothing.
      TORVANE_LOG_DEBUG("Skipped unchanged {} diagnostics for {} (version {})", source_name(source),
                        uri, version ? fmt::to_string(*version) : "none");
      return;
    }
  }
  send_publication(*this, uri, diagnostics, version, source);
}

Json Server::document_diagnostics(const Transaction &transaction, const Handle &handle,
                                  const std::optional<std::string> &cell) {
  Json items = Json::array();
  const Handle handles[] = {handle};
  const error::Errors errors = transaction.get_errors(handles);
  std::vector<error::Error> unused;
  auto [shown, baselined] = errors.collect_lsp_error_refs_with_baselines(unused);
  VisibilityCache visibility(*this);
  for (const auto &entry : shown)
    if (auto d = get_diag_if_shown(*this, visibility, entry.get(), entry.severity, false, cell))
      items.push_back(diagnostic_json(d->diagnostic, session_.markup_message_support));
  for (const auto &entry : baselined)
    if (auto d = get_diag_if_shown(*this, visibility, entry.get(), entry.severity, true, cell))
      items.push_back(diagnostic_json(d->diagnostic, session_.markup_message_support));
  return Json{{"kind", "full"}, {"items", std::move(items)}};
}

namespace {

// The extensions the configurations in use add to the Python ones.
std::vector<std::string> extra_file_extensions(Workspaces &workspaces) {
  std::vector<std::string> out;
  for (const ArcConfigFile &config : workspaces.loaded_configs().clean_and_get_configs())
    for (const std::string &extension : config->extra_file_extensions)
      if (std::find(out.begin(), out.end(), extension) == out.end()) out.push_back(extension);
  return out;
}

// Python sources, stubs, notebooks and the extra extensions: the closed files the sweep
// reports on.
bool is_python_file_name(const std::filesystem::path &path, const std::vector<std::string> &extra) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return extension == "py" || extension == "pyi" || extension == "ipynb" ||
         std::find(extra.begin(), extra.end(), extension) != extra.end();
}

} // namespace

void Server::publish_workspace_diagnostics_if_enabled() {
  if (workspaces_->workspace_diagnostic_roots().empty()) return;
  std::unique_ptr<Transaction> transaction = state_->new_transaction(Require::OnDemand, nullptr);
  const std::vector<std::string> extra = extra_file_extensions(*workspaces_);
  std::vector<Handle> kept;
  std::vector<std::string> deleted;
  for (const Handle &handle : transaction->handles()) {
    if (handle.path().kind() == ModulePathKind::Memory) continue;
    const std::filesystem::path &path = handle.path().as_path();
    if (documents_.open_file(path) || !is_python_file_name(path, extra)) continue;
    std::error_code error;
    (void)std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(path, error)) {
      kept.push_back(handle);
    } else if (auto uri = path_to_uri(path)) {
      deleted.push_back(uri->as_str());
    }
  }
  if (!kept.empty()) {
    TORVANE_LOG_INFO("Publishing workspace diagnostics for {} non-open files.", kept.size());
    publish_for_handles(*transaction, kept, DiagnosticSource::CommittingTransaction);
  }
  for (const std::string &uri : deleted)
    publish_diagnostics_for_uri(uri, {}, std::nullopt, DiagnosticSource::DidClose);
}

void Server::queue_workspace_diagnostics_follow_up() {
  task_queues_.recheck().queue_task(
      "workspace_diagnostics", [](Server &server, Telemetry &, TelemetryEvent &) {
        if (!server.workspaces().workspace_diagnostic_roots().empty()) {
          server.publish_workspace_diagnostics_if_enabled();
          return;
        }
        std::unique_ptr<Transaction> transaction =
            server.state().new_transaction(Require::OnDemand, nullptr);
        const std::vector<std::string> extra = extra_file_extensions(*server.workspaces_);
        for (const Handle &handle : transaction->handles()) {
          const std::filesystem::path &path = handle.path().as_path();
          if (server.documents().open_file(path) || !is_python_file_name(path, extra)) continue;
          if (auto uri = path_to_uri(path))
            server.publish_diagnostics_for_uri(uri->as_str(), {}, std::nullopt,
                                               DiagnosticSource::DidClose);
        }
        server.clear_published_workspace_diagnostics();
      });
}

void Server::clear_published_workspace_diagnostics() { publication_.forget_workspace_lists(); }

} // namespace torvane::lsp
