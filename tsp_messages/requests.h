// `TSPRequests`: the eight Type Server Protocol requests as one union tagged by the JSON-RPC
// method. A request object {"method", "id", "params"} is decoded into the member its method
// names; the get-type members keep their params undecoded (they are read as `GetTypeParams`
// when handled), the others decode theirs into the parameter records of protocol.h.

#pragma once

#include "tsp_messages/protocol.h"
#include "util/result.h"

#include <array>
#include <string_view>
#include <variant>

namespace torvane::tsp {

using lsp_types::Json;

// Each member: `id` as the transport received it (a number or a string), then its params.
struct ConnectionRequest {
  Json id;
  protocol::ConnectionRequestParams params;
};
struct GetComputedTypeRequest {
  Json id;
  Json params;
};
struct GetDeclaredTypeRequest {
  Json id;
  Json params;
};
struct GetExpectedTypeRequest {
  Json id;
  Json params;
};
struct GetPythonSearchPathsRequest {
  Json id;
  protocol::GetPythonSearchPathsParams params;
};
struct GetSnapshotRequest {
  Json id;
};
struct GetSupportedProtocolVersionRequest {
  Json id;
};
struct ResolveImportRequest {
  Json id;
  protocol::ResolveImportParams params;
};

using TSPRequests =
    std::variant<ConnectionRequest, GetComputedTypeRequest, GetDeclaredTypeRequest,
                 GetExpectedTypeRequest, GetPythonSearchPathsRequest, GetSnapshotRequest,
                 GetSupportedProtocolVersionRequest, ResolveImportRequest>;

// The method of each member, in the order of `TSPRequests`.
inline constexpr std::array<std::string_view, 8> kTspMethods = {
    "typeServer/connection",
    "typeServer/getComputedType",
    "typeServer/getDeclaredType",
    "typeServer/getExpectedType",
    "typeServer/getPythonSearchPaths",
    "typeServer/getSnapshot",
    "typeServer/getSupportedProtocolVersion",
    "typeServer/resolveImport",
};

// The protocol version the server speaks.
inline constexpr std::string_view kSupportedProtocolVersion = "0.4.1";

// Decodes a request object; the failure is the reader's text (an unknown method, a missing
// `id`, params of the wrong shape).
Result<TSPRequests> read_tsp_requests(const Json &value);

} // namespace torvane::tsp
