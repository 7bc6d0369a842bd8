// The answers of the TSP requests: the three get-type requests, search paths, the snapshot
// number, the protocol version, import resolution, and "torvane/typeFacts". Requests that
// carry a snapshot compare it before and after their work; a mismatch afterwards discards
// the result (the transaction was given back already).

#include "lib/tsp/dispatch.h"

#include "lib/lsp/responses.h"
#include "lib/lsp/wasm/editor.h"
#include "lib/state/lsp/ide.h"
#include "lib/tsp/tsp_server.h"
#include "lib/tsp/type_conversion.h"
#include "lib/tsp/type_facts.h"
#include "tsp_messages/common.h"
#include "types/stdlib.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane::tsp {

namespace {

// Turns a request that has already been read into one reply on the connection it came from. The
// get-type requests and type facts share a path: check the snapshot, place the document, take a
// query transaction, look up types at offsets, save the transaction, check the snapshot again. The
// kind picks the lookup in the middle of that path. Conversion to a protocol record works through
// the same transaction, so it has to happen before the transaction is saved. Search paths and
// import resolution work from file paths and do not ask for an analysis of the source document.
enum GetTypeKind : int { kComputed, kDeclared, kExpected };

// A text that does not parse gives nullopt, which leaves the reaction to the caller: most requests
// answer with an error, while type facts tries the text as a file path.
std::optional<lsp_types::Url> parse_url(const std::string &text) {
  Result<lsp_types::Url> url = lsp_types::Url::parse(text);
  if (!url.ok()) return std::nullopt;
  return std::move(url).value();
}

// The error code overload keeps a missing file from throwing; the path then goes back as it came.
// On success symbolic links and `..` parts are resolved, so one file reached by two routes is
// reported under one path.
std::optional<std::filesystem::path> canonical_or_same(std::optional<std::filesystem::path> path) {
  if (!path) return path;
  std::error_code ignored;
  std::filesystem::path canonical = std::filesystem::canonical(*path, ignored);
  return ignored ? path : canonical;
}

} // namespace

// The lookups hold `t` and `handle` by reference, so they are valid only during this call. The
// converter is built, used and dropped here, and the finished record is what leaves.
protocol::Type convert_type_in_transaction(Transaction &t, const Handle &handle, const Type &type) {
  std::shared_ptr<const Stdlib> stdlib = t.get_stdlib(handle.sys_info());
  TORVANE_CHECK(stdlib != nullptr,
                "internal error: entered unreachable code: Stdlib missing class `{}` while "
                "bootstrapping",
                "NoneType");
  const ConverterClasses classes{stdlib->none_type(), stdlib->bool_(), stdlib->int_(),
                                 stdlib->tuple(Type::any_implicit())};
  ConverterLookups lookups;
  lookups.find_def_range = [](const FuncDefId &def) -> std::optional<TextRange> {
    return def.qname.range();
  };
  // Resolves the module as an import seen from `handle`, then maps it to a path on disk. Either
  // step may come up empty, and the converter then gets nullopt instead of a path.
  lookups.find_module_path = [&](const ModuleType &module) -> std::optional<std::string> {
    FindingOrError<Handle> found =
        t.import_handle(handle, ModuleName::from_string(module.display()));
    if (!found.finding()) return std::nullopt;
    std::optional<std::filesystem::path> real =
        canonical_or_same(editor::to_real_path(found.finding()->path()));
    if (!real) return std::nullopt;
    return real->string();
  };
  // Two steps: find the module that exports the name, then ask where the name is located. The path
  // and the range are both taken from the module in the lookup's result, not from `module`, so
  // they belong together even if that location is in another file.
  lookups.find_export =
      [&](ModuleName module,
          std::string_view name) -> std::optional<std::pair<ModulePath, protocol::Range>> {
    FindingOrError<Handle> exporting = t.import_handle(handle, module);
    if (!exporting.finding()) return std::nullopt;
    std::optional<ide::TextRangeWithModule> found =
        ide::lookup_export_location(t, *exporting.finding(), py::Name(name));
    if (!found) return std::nullopt;
    return std::pair{found->module.path(),
                     TypeConverter::to_protocol_range(found->module, found->range)};
  };
  TypeConverter converter(classes, lookups);
  return converter.convert(type);
}

// Replies exactly once on each path. The checks run from cheap to costly: parameters, snapshot,
// URI, and only then the analysis. A document that cannot be placed or loaded is not an error; the
// reply then carries an empty result.
void TspServer::dispatch_get_type_request(TransactionManager &transactions,
                                          TelemetryEvent &telemetry, const Reply &reply,
                                          const Request &request, int kind) {
  Result<common::GetTypeParams> params =
      lsp_types::read_json<common::GetTypeParams>(request.params);
  if (!params.ok()) return reply.send(invalid_params(request.id, params.error().message()));
  const int32_t snapshot = params->snapshot;
  if (snapshot != current_snapshot())
    return reply.send(snapshot_outdated_error(request.id, snapshot, current_snapshot()));
  const common::GetTypeArgNode &node = common::node_of(params->arg);
  std::optional<lsp_types::Url> url = parse_url(node.uri);
  if (!url) return reply.send(invalid_params(request.id, "URI is not valid"));
  std::optional<DocumentPlace> place = place_document(*server, *url);
  std::optional<protocol::Type> converted;
  if (place) {
    std::unique_ptr<Transaction> t =
        query_transaction(*server, transactions, place->handle, telemetry);
    // Without a loaded module there is no text to turn positions into offsets, so the lookup is
    // skipped and `converted` stays empty.
    if (std::shared_ptr<const Load> load = t->get_load(place->handle)) {
      const uint32_t start = offset_of(load->module, node.range.start, place->cell);
      std::optional<Type> found;
      switch (kind) {
      case kComputed: {
        // The end of the range matters only for the computed type; the other two kinds look at its
        // start alone.
        const uint32_t end = offset_of(load->module, node.range.end, place->cell);
        // A range that ends before it starts has no type.
        if (end >= start)
          found = ide::get_computed_type_at_range(*t, place->handle, TextRange{start, end});
        break;
      }
      case kDeclared:
        found = ide::get_type_at_impl_with_options(*t, place->handle, start, false);
        break;
      case kExpected:
        found = ide::get_expected_type_at(*t, place->handle, start);
        // Where the context expects no particular type, the answer falls back to the same lookup
        // as for a declared type, so an empty result means that both found nothing.
        if (!found) found = ide::get_type_at_impl_with_options(*t, place->handle, start, false);
        break;
      }
      if (found) converted = convert_type_in_transaction(*t, place->handle, *found);
    }
    // Reached with or without a found type, so the transaction goes back to the manager even when
    // the module did not load.
    transactions.save(std::move(t));
  }
  if (snapshot != current_snapshot())
    return reply.send(snapshot_outdated_error(request.id, snapshot, current_snapshot()));
  reply.send(lsp::new_response<std::optional<protocol::Type>>(request.id, std::move(converted)));
}

// Takes the request in both forms: `parsed` selects the branch and holds the typed parameters,
// while the get-type branches read `request.params` again as their own common parameter type.
void TspServer::dispatch_tsp_request(TransactionManager &transactions, TelemetryEvent &telemetry,
                                     const Reply &reply, const Request &request,
                                     TSPRequests parsed) {
  const RequestId &id = request.id;
  // Sends the error itself when the numbers differ, so a caller that gets true must return without
  // a second reply.
  auto outdated = [&](int32_t snapshot) {
    if (snapshot == current_snapshot()) return false;
    reply.send(snapshot_outdated_error(id, snapshot, current_snapshot()));
    return true;
  };
  if (std::holds_alternative<GetComputedTypeRequest>(parsed))
    return dispatch_get_type_request(transactions, telemetry, reply, request, kComputed);
  if (std::holds_alternative<GetDeclaredTypeRequest>(parsed))
    return dispatch_get_type_request(transactions, telemetry, reply, request, kDeclared);
  if (std::holds_alternative<GetExpectedTypeRequest>(parsed))
    return dispatch_get_type_request(transactions, telemetry, reply, request, kExpected);
  // This request and the version request carry no snapshot to compare, so they are answered
  // straight away.
  if (std::holds_alternative<GetSnapshotRequest>(parsed))
    return reply.send(Response{id, Json(current_snapshot()), std::nullopt});
  if (std::holds_alternative<GetSupportedProtocolVersionRequest>(parsed))
    return reply.send(Response{id, Json(std::string(kSupportedProtocolVersion)), std::nullopt});

  if (auto *paths = std::get_if<GetPythonSearchPathsRequest>(&parsed)) {
    const int32_t snapshot = paths->params.snapshot;
    if (outdated(snapshot)) return;
    std::optional<lsp_types::Url> url = parse_url(paths->params.from_uri);
    if (!url) return reply.send(invalid_params(id, "URI is not valid"));
    std::vector<std::string> result;
    std::optional<lsp_types::Url> file_url;
    // A file URI is used as it stands, whether or not the document is open. Other schemes, such as
    // that of a notebook cell, need the document store to name a path. If it has none, the reply
    // is an empty list, not an error.
    if (url->scheme() == "file") {
      file_url = url;
    } else if (auto path = server->documents().path_for_uri_or_notebook_cell(*url)) {
      file_url = lsp::path_to_uri(*path);
    }
    if (file_url) {
      std::optional<std::filesystem::path> path = lsp::uri_to_path(*file_url);
      if (!path)
        return reply.send(
            error_response(id, kInternalError,
                           fmt::format("Internal error: Cannot convert URI to file path: {}",
                                       file_url->as_str())));
      result = interface_->get_python_search_paths(*path);
    }
    if (outdated(snapshot)) return;
    return reply.send(Response{id, Json(result), std::nullopt});
  }

  if (auto *resolve = std::get_if<ResolveImportRequest>(&parsed)) {
    const protocol::ResolveImportParams &params = resolve->params;
    if (outdated(params.snapshot)) return;
    std::optional<lsp_types::Url> url = parse_url(params.source_uri);
    if (!url) return reply.send(invalid_params(id, "URI is not valid"));
    // Null stands for an import that was not resolved. It remains when the source has no path, the
    // module is not found, or the module has no real path that can be written as a URI.
    Json result = nullptr;
    if (std::optional<std::filesystem::path> path =
            server->documents().path_for_uri_or_notebook_cell(*url)) {
      const Handle source = server->handle_for_path(*path, false);
      const std::string file = path->filename().string();
      // In a package's `__init__` file one leading dot means the package itself, while in an
      // ordinary module it means the package around it. The relative lookup needs this flag to
      // count the levels correctly.
      const bool is_init = file == "__init__.pyi" || file == "__init__.py";
      const protocol::ModuleName &descriptor = params.module_descriptor;
      std::string suffix;
      // Joins the parts with dots and puts none in front: `a`, `b`, `c` become `a.b.c`, and no
      // parts give an empty string.
      for (size_t i = 0; i < descriptor.name_parts.size(); ++i)
        suffix += (i ? "." : "") + descriptor.name_parts[i];
      std::optional<ModuleName> target;
      // Has to come before the cast to an unsigned number below, where -1 would turn into
      // 4294967295 levels.
      if (descriptor.leading_dots < 0)
        return reply.send(invalid_params(id, "leadingDots must be non-negative"));
      if (descriptor.leading_dots > 0) {
        // Dots without a name are valid, as in `from . import x`. They are passed as nullopt,
        // which keeps "no suffix" apart from an empty name.
        target = ModuleName::new_maybe_relative(
            source.module(), is_init, static_cast<uint32_t>(descriptor.leading_dots),
            descriptor.name_parts.empty() ? std::nullopt : std::optional<std::string_view>(suffix));
        if (!target)
          return reply.send(
              invalid_params(id, "relative import level exceeds source module depth"));
      } else {
        if (descriptor.name_parts.empty())
          return reply.send(invalid_params(id, "nameParts must be non-empty for absolute imports"));
        target = ModuleName::from_string(suffix);
      }
      // Taken after the descriptor checks, so their early returns have no transaction to give
      // back.
      std::unique_ptr<Transaction> t = transactions.non_committable_transaction(server->state());
      FindingOrError<Handle> found = t->import_handle(source, *target);
      if (found.finding()) {
        if (auto real = canonical_or_same(editor::to_real_path(found.finding()->path()))) {
          if (std::optional<lsp_types::Url> uri = lsp::path_to_uri(*real))
            result = std::string(uri->as_str());
        }
      }
      transactions.save(std::move(t));
    }
    if (outdated(params.snapshot)) return;
    return reply.send(Response{id, std::move(result), std::nullopt});
  }
  TORVANE_CHECK(false, "internal error: entered unreachable code: ConnectionRequest should be "
                       "handled before reaching the TSP server");
}

// Answers a batch of queries on one document with a single transaction and a single snapshot, so
// the facts in one reply fit together.
void TspServer::handle_type_facts(TransactionManager &transactions, TelemetryEvent &telemetry,
                                  const Reply &reply, const Request &request) {
  Result<TypeFactsParams> params = lsp_types::read_json<TypeFactsParams>(request.params);
  if (!params.ok()) return reply.send(invalid_params(request.id, params.error().message()));
  const int32_t snapshot = params->snapshot;
  if (snapshot != current_snapshot())
    return reply.send(snapshot_outdated_error(request.id, snapshot, current_snapshot()));
  std::optional<lsp_types::Url> url = parse_url(params->uri);
  // Unlike the other requests, this one also accepts a plain file path. If that fails too, there
  // is no place and the reply is null instead of an error.
  if (!url) url = lsp::path_to_uri(params->uri);
  std::optional<DocumentPlace> place;
  if (url) place = place_document(*server, *url);
  Json result = nullptr;
  if (place) {
    std::unique_ptr<Transaction> t =
        query_transaction(*server, transactions, place->handle, telemetry);
    if (std::shared_ptr<const Load> load = t->get_load(place->handle)) {
      // From here the result is an array with one entry per query, in the order asked. If the
      // second of three queries has a reversed range, the reply is facts, null, facts. A null in
      // place of the whole array means the document was not placed or loaded.
      result = Json::array();
      for (const TypeFactsQuery &query : params->queries) {
        const uint32_t start = offset_of(load->module, query.range.start, place->cell);
        std::optional<Type> found;
        if (query.expected) {
          // There is no fallback to the declared type here, so null tells the client that no type
          // is expected at this position.
          found = ide::get_expected_type_at(*t, place->handle, start);
        } else {
          const uint32_t end = offset_of(load->module, query.range.end, place->cell);
          if (end >= start)
            found = ide::get_computed_type_at_range(*t, place->handle, TextRange{start, end});
        }
        result.push_back(found ? type_facts::describe(*t, place->handle, *found, 2).to_json()
                               : Json(nullptr));
      }
    }
    transactions.save(std::move(t));
  }
  if (snapshot != current_snapshot())
    return reply.send(snapshot_outdated_error(request.id, snapshot, current_snapshot()));
  reply.send(Response{request.id, std::move(result), std::nullopt});
}

} // namespace torvane::tsp
