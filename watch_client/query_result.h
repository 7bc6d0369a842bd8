// One sentrix reply as a typed record: `QueryResult<F>` (generic over the record of one file
// entry; the watcher instantiates it with its subscription fields), the two clock forms and the
// debug block, the readers that build them from qbin, and `qbin_unser`, which turns the bytes of
// one reply into a `QueryResult` or a `Deserialize` client error carrying those bytes.
//
// A clock is untagged: the whole value is buffered once and tried as a plain clock (text or
// integer), then as a fat clock (an object or a two-element array); when neither fits, the one
// message "data did not match any variant of untagged enum Clock" replaces both attempts' errors.

#pragma once

#include "watch_client/error.h"
#include "watch_client/qbin/value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace torvane::sentrix {

struct ClockSpec {
  // ClockString (the service's opaque text) or ClockNumber.
  std::variant<std::string, int64_t> value;
  friend bool operator==(const ClockSpec &, const ClockSpec &) = default;
};

struct SavedStateClockData {
  std::optional<std::string> storage;
  std::optional<std::string> commit_id;
  std::optional<qbin::Value> config;
  friend bool operator==(const SavedStateClockData &, const SavedStateClockData &) = default;
};

struct ScmAwareClockData {
  std::optional<std::string> mergebase;
  std::optional<std::string> mergebase_with;
  std::optional<SavedStateClockData> saved_state;
  friend bool operator==(const ScmAwareClockData &, const ScmAwareClockData &) = default;
};

struct FatClockData {
  ClockSpec clock;
  std::optional<ScmAwareClockData> scm;
  friend bool operator==(const FatClockData &, const FatClockData &) = default;
};

struct Clock {
  // Plain or Fat.
  std::variant<ClockSpec, FatClockData> value;
  bool is_plain() const { return value.index() == 0; }
  friend bool operator==(const Clock &, const Clock &) = default;
};

struct QueryDebugInfo {
  std::optional<std::vector<std::filesystem::path>> cookie_files;
};

template <typename F> struct QueryResult {
  std::string version;
  bool is_fresh_instance = false;
  std::optional<std::vector<F>> files;
  Clock clock;
  std::optional<std::string> state_enter;
  std::optional<std::string> state_leave;
  std::optional<qbin::Value> metadata;
  std::optional<qbin::Value> saved_state_info;
  std::optional<QueryDebugInfo> debug;
};

// The clock of a buffered value: plain, else fat, else the untagged-enum error.
qbin::Outcome<Clock> clock_from_content(const qbin::Content &content);

struct QueryDebugInfoReader final : qbin::Visitor {
  using Output = QueryDebugInfo;
  std::optional<QueryDebugInfo> out;
  std::string expecting() const override { return "struct QueryDebugInfo"; }
  qbin::Done visit_seq(qbin::SeqAccess &seq) override;
  qbin::Done visit_map(qbin::MapAccess &map) override;
  QueryDebugInfo take() { return std::move(*out); }
};

namespace detail {

// The members of a reply other than `files`, read by the non-generic code.
struct QueryResultParts {
  std::optional<std::string> version;
  std::optional<bool> is_fresh_instance;
  std::optional<Clock> clock;
  std::optional<std::optional<std::string>> state_enter;
  std::optional<std::optional<std::string>> state_leave;
  std::optional<std::optional<qbin::Value>> metadata;
  std::optional<std::optional<qbin::Value>> saved_state_info;
  std::optional<std::optional<QueryDebugInfo>> debug;
};

// The member at a position of the array form (0..8, files excluded); reads it into `parts`.
qbin::Done read_member_at(size_t position, qbin::SeqAccess &seq, QueryResultParts &parts,
                          bool &ended);
// The member of a key of the object form, files excluded: true when the key named one.
qbin::Outcome<bool> read_member_named(std::string_view key, qbin::MapAccess &map,
                                      QueryResultParts &parts);
// Missing-field checks after an object: version, then clock.
qbin::Done finish_object(const QueryResultParts &parts);
constexpr std::string_view kQueryResultArray = "struct QueryResult with 9 elements";

} // namespace detail

// Reads a `QueryResult<F>`; `FileReader` reads one file entry.
template <typename FileReader> struct QueryResultReader final : qbin::Visitor {
  using Output = QueryResult<typename FileReader::Output>;
  using Files = qbin::OptionReader<qbin::ListReader<FileReader>>;
  std::optional<Output> out;
  std::string expecting() const override { return "struct QueryResult"; }

  qbin::Done visit_map(qbin::MapAccess &map) override {
    detail::QueryResultParts parts;
    std::optional<typename Files::Output> files;
    for (;;) {
      QBIN_TRY(std::optional<std::string_view> key, map.next_key());
      if (!key) break;
      if (*key == "files") {
        if (files) return qbin::duplicate_field("files");
        Files reader;
        QBIN_RETURN_IF_ERROR(map.next_value(reader));
        files = reader.take();
        continue;
      }
      QBIN_TRY(bool known, detail::read_member_named(*key, map, parts));
      if (!known) {
        qbin::SkipReader skip;
        QBIN_RETURN_IF_ERROR(map.next_value(skip));
      }
    }
    QBIN_RETURN_IF_ERROR(detail::finish_object(parts));
    return assemble(std::move(parts), files ? std::move(*files) : std::nullopt);
  }

  qbin::Done visit_seq(qbin::SeqAccess &seq) override {
    detail::QueryResultParts parts;
    std::optional<typename Files::Output> files;
    for (size_t position = 0; position < 9; ++position) {
      if (position == 2) {
        Files reader;
        QBIN_TRY(bool more, seq.next_element(reader));
        if (!more) return qbin::invalid_length(2, detail::kQueryResultArray);
        files = reader.take();
        continue;
      }
      bool ended = false;
      QBIN_RETURN_IF_ERROR(detail::read_member_at(position, seq, parts, ended));
      if (ended) return qbin::invalid_length(position, detail::kQueryResultArray);
    }
    return assemble(std::move(parts), files ? std::move(*files) : std::nullopt);
  }

  Output take() { return std::move(*out); }

private:
  qbin::Done assemble(detail::QueryResultParts parts, typename Files::Output files) {
    Output result;
    result.version = std::move(*parts.version);
    result.is_fresh_instance = parts.is_fresh_instance.value_or(false);
    result.files = std::move(files);
    result.clock = std::move(*parts.clock);
    if (parts.state_enter) result.state_enter = std::move(*parts.state_enter);
    if (parts.state_leave) result.state_leave = std::move(*parts.state_leave);
    if (parts.metadata) result.metadata = std::move(*parts.metadata);
    if (parts.saved_state_info) result.saved_state_info = std::move(*parts.saved_state_info);
    if (parts.debug) result.debug = std::move(*parts.debug);
    out = std::move(result);
    return qbin::Unit{};
  }
};

// Decodes the bytes of one reply. A decoding failure is `Deserialize` with a copy of all the
// bytes and the decoder's error.
template <typename FileReader>
Outcome<QueryResult<typename FileReader::Output>> qbin_unser(std::span<const uint8_t> reply) {
  QueryResultReader<FileReader> reader;
  qbin::Done decoded = qbin::decode_pdu(reply, reader);
  if (!decoded.ok()) {
    return Error::deserialize(std::vector<uint8_t>(reply.begin(), reply.end()),
                              std::move(decoded).error());
  }
  return reader.take();
}

} // namespace torvane::sentrix
