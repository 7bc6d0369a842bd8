// Decoding of `TSPRequests`: "method" picks the member, the other members of the object are
// its body. The body reads "id" and, for members with parameters, "params"; anything else in
// the object is skipped.

#include "tsp_messages/requests.h"

#include <fmt/format.h>

namespace torvane::tsp {

namespace {

using lsp_types::invalid_type_text;
using lsp_types::missing_field_text;

// "ipc", or the other encoding of that member: {"ipc": null} or {"ipc": {}}.
Status check_transport_kind(const Json &kind) {
  // An array of one, because `unknown_text` takes the list of accepted names to print in its
  // message.
  static constexpr std::array<std::string_view, 1> kKinds = {"ipc"};
  if (kind.is_string()) {
    const std::string &text = kind.get_ref<const std::string &>();
    if (text == "ipc") return Ok{};
    return Error(lsp_types::unknown_text("variant", text, kKinds));
  }
  // The object must hold `ipc` and nothing else. With a second member, or under another name such
  // as `{"tcp": null}`, it falls through to the type error at the end.
  if (kind.is_object() && kind.size() == 1 && kind.contains("ipc")) {
    const Json &value = kind.at("ipc");
    if (value.is_null() || (value.is_object() && value.empty())) return Ok{};
    return Error(invalid_type_text(value, "unit variant"));
  }
  return Error(invalid_type_text(kind, "enum ConnectionTransportKind"));
}

// Only an absent `params` counts as missing; an explicit null is handed to the record's reader.
template <typename Params> Result<Params> read_params(const Json &body) {
  auto it = body.find("params");
  if (it == body.end()) return Error(missing_field_text("params"));
  return lsp_types::read_json<Params>(*it);
}

template <typename Member> Result<TSPRequests> read_member(const Json &body) {
  auto id = body.find("id");
  // `id` is checked before `params`, so an object lacking both reports `id`. Its value is copied
  // without a check of its type.
  if (id == body.end()) return Error(missing_field_text("id"));
  Member member;
  member.id = *id;
  // Members without a `params` field, such as `GetSnapshotRequest`, skip this block, so whatever
  // the body has there is ignored.
  if constexpr (requires { member.params; }) {
    using Params = decltype(member.params);
    if constexpr (std::is_same_v<Params, Json>) {
      auto params = body.find("params");
      if (params == body.end()) return Error(missing_field_text("params"));
      member.params = *params;
    } else {
      TORVANE_TRY(member.params, read_params<Params>(body));
      // The transport kind gets its own check, after the record has been read; errors in the
      // record's shape are therefore reported first.
      if constexpr (std::is_same_v<Params, protocol::ConnectionRequestParams>)
        TORVANE_RETURN_IF_ERROR(check_transport_kind(member.params.kind));
    }
  }
  return TSPRequests(std::move(member));
}

template <size_t... Is>
Result<TSPRequests> read_by_index(size_t index, const Json &body, std::index_sequence<Is...>) {
  // A starting value that the fold replaces: it compares `index` with each position and runs
  // `read_member` for the match, turning a run-time index into a compile-time type. Index 5, for
  // example, reads a `GetSnapshotRequest`.
  Result<TSPRequests> out = Error("unreachable");
  ((index == Is ? (out = read_member<std::variant_alternative_t<Is, TSPRequests>>(body), 0) : 0),
   ...);
  return out;
}

} // namespace

Result<TSPRequests> read_tsp_requests(const Json &value) {
  if (!value.is_object())
    return Error(invalid_type_text(value, "internally tagged enum TSPRequests"));
  auto method = value.find("method");
  if (method == value.end()) return Error(missing_field_text("method"));
  if (!method->is_string()) return Error(invalid_type_text(*method, "variant identifier"));
  const std::string &name = method->get_ref<const std::string &>();
  // The position in `kTspMethods` is used as the variant index, so both lists must keep the same
  // order; a new request has to go into the same place in each.
  for (size_t i = 0; i < kTspMethods.size(); ++i) {
    if (kTspMethods[i] == name)
      return read_by_index(i, value, std::make_index_sequence<std::variant_size_v<TSPRequests>>());
  }
  return Error(lsp_types::unknown_text("variant", name, kTspMethods));
}

} // namespace torvane::tsp
