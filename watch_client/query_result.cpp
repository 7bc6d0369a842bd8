/*
 * Reads the members of a query reply, by key from an object or by position from an array, into a
 * shared `QueryResultParts`. Most members go straight from the input through a typed reader into
 * their slot. The clock may be a plain text or integer or a whole record, so it is first buffered
 * as `Content` and then tried against each shape. Inside that trial a mismatch is an empty
 * optional or false, and only when both shapes fail does it become an error. For objects,
 * `finish_object` checks the required members once the keys have run out.
 */
#include "watch_client/query_result.h"

namespace torvane::sentrix {

namespace {

using qbin::Content;
using Kind = qbin::Content::Kind;

// The record readers below run only inside a clock, where their errors just decide whether the
// fat alternative fits: each answers nothing when the value does not read.

std::optional<std::string> text_of(const Content &c) {
  auto text = qbin::read_content<qbin::StringReader>(c);
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

// Text is tried first, which also takes bytes that are valid UTF-8; then an integer of any width,
// widened to 64 bits. A boolean, a real or a null gives nothing.
std::optional<ClockSpec> clock_spec_of(const Content &c) {
  if (auto text = text_of(c)) return ClockSpec{std::move(*text)};
  switch (c.kind) {
  case Kind::I8:
  case Kind::I16:
  case Kind::I32:
  case Kind::I64:
    return ClockSpec{c.integer};
  default:
    return std::nullopt;
  }
}

bool absent(const Content &c) { return c.kind == Kind::None || c.kind == Kind::Unit; }

// One optional member: absent for none or unit, else what `read` makes of it (nothing when that
// fails, which fails the record).
template <typename T, typename F>
bool optional_member(const Content &c, std::optional<T> &slot, F read) {
  // Checked before `read` runs, because `value_of` would accept a null and turn an absent `config`
  // into a present `Null` value.
  if (absent(c)) return true;
  std::optional<T> value = read(c);
  if (!value) return false;
  slot = std::move(value);
  return true;
}

// Reads a record of optional members (and, for the fat clock, one required one) from a map or a
// sequence of exactly `members.size()` items. `set(i, item)` reads member i.
template <typename Set>
bool read_record(const Content &c, std::initializer_list<std::string_view> members, Set set) {
  if (c.kind == Kind::Map) {
    std::vector<bool> seen(members.size(), false);
    for (const auto &[key, value] : c.map) {
      size_t i = 0;
      for (std::string_view m : members) {
        if (m == key.text) break;
        ++i;
      }
      // The search ran off the end, so the key is unknown and is ignored. With members "clock" and
      // "scm", the key "scm" stops at 1, while "other" reaches 2 and is skipped.
      if (i == members.size()) continue;
      // `seen` is kept apart from the slots so that a repeated key fails the record even when its
      // first value was null and left the slot empty.
      if (seen[i]) return false;
      seen[i] = true;
      if (!set(i, value)) return false;
    }
    return true;
  }
  if (c.kind == Kind::Seq) {
    // An array cannot leave members out: a three-member record needs three items, with null
    // standing for an absent one.
    if (c.seq.size() != members.size()) return false;
    for (size_t i = 0; i < members.size(); ++i) {
      if (!set(i, c.seq[i])) return false;
    }
    return true;
  }
  return false;
}

std::optional<qbin::Value> value_of(const Content &c) {
  auto value = qbin::read_content<qbin::ValueReader>(c);
  if (!value.ok()) return std::nullopt;
  return std::move(value).value();
}

// Each member may be absent, so an empty map reads as a record with nothing set; a member of the
// wrong type fails the whole record.
std::optional<SavedStateClockData> saved_state_of(const Content &c) {
  SavedStateClockData out;
  const bool ok =
      read_record(c, {"storage", "commit-id", "config"}, [&](size_t i, const Content &item) {
        if (i == 0) return optional_member(item, out.storage, text_of);
        if (i == 1) return optional_member(item, out.commit_id, text_of);
        return optional_member(item, out.config, value_of);
      });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<ScmAwareClockData> scm_of(const Content &c) {
  ScmAwareClockData out;
  const bool ok = read_record(c, {"mergebase", "mergebase-with", "saved-state"},
                              [&](size_t i, const Content &item) {
                                if (i == 0) return optional_member(item, out.mergebase, text_of);
                                if (i == 1)
                                  return optional_member(item, out.mergebase_with, text_of);
                                return optional_member(item, out.saved_state, saved_state_of);
                              });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<FatClockData> fat_clock_of(const Content &c) {
  std::optional<ClockSpec> clock;
  std::optional<ScmAwareClockData> scm;
  const bool ok = read_record(c, {"clock", "scm"}, [&](size_t i, const Content &item) {
    if (i == 1) return optional_member(item, scm, scm_of);
    clock = clock_spec_of(item);
    // Unlike `scm`, a null clock fails the record, since `clock_spec_of` gives nothing for it.
    return clock.has_value();
  });
  // `ok` alone is not enough: a map without a "clock" key never calls `set` for it and still reads
  // as a valid record. So {"scm": null} is refused here, while {"clock": 5} gives a fat clock
  // without `scm`.
  if (!ok || !clock) return std::nullopt;
  return FatClockData{std::move(*clock), std::move(scm)};
}

// Reads the value of the key just returned by `next_key`. The slot is assigned only on success, so
// a failed read leaves it as it was.
template <typename R, typename Slot> qbin::Done read_into(qbin::MapAccess &map, Slot &slot) {
  R reader;
  QBIN_RETURN_IF_ERROR(map.next_value(reader));
  slot = reader.take();
  return qbin::Unit{};
}

qbin::Done read_clock(qbin::Content content, std::optional<Clock> &slot) {
  QBIN_TRY(Clock clock, clock_from_content(content));
  slot = std::move(clock);
  return qbin::Unit{};
}

using OptionalText = qbin::OptionReader<qbin::StringReader>;
using OptionalValue = qbin::OptionReader<qbin::ValueReader>;
using OptionalDebug = qbin::OptionReader<QueryDebugInfoReader>;
using CookieFiles = qbin::OptionReader<qbin::ListReader<qbin::PathReader>>;

} // namespace

// Tries the plain spec, then the record, on the same buffered content. The reasons for each
// mismatch are dropped, so the caller sees one general error, whichever member was at fault.
qbin::Outcome<Clock> clock_from_content(const qbin::Content &content) {
  if (auto spec = clock_spec_of(content)) return Clock{std::move(*spec)};
  if (auto fat = fat_clock_of(content)) return Clock{std::move(*fat)};
  return qbin::Error::custom("data did not match any variant of untagged enum Clock");
}

qbin::Done QueryDebugInfoReader::visit_map(qbin::MapAccess &map) {
  // Two levels of optional: the outer one says whether the key was seen, the inner one whether its
  // value was null. A null "cookie_files" followed by another one is therefore still a duplicate.
  std::optional<CookieFiles::Output> cookies;
  for (;;) {
    QBIN_TRY(std::optional<std::string_view> key, map.next_key());
    if (!key) break;
    if (*key == "cookie_files") {
      if (cookies) return qbin::duplicate_field("cookie_files");
      QBIN_RETURN_IF_ERROR(read_into<CookieFiles>(map, cookies));
      continue;
    }
    qbin::SkipReader skip;
    QBIN_RETURN_IF_ERROR(map.next_value(skip));
  }
  // A missing key and a null value end up the same, as no cookie files.
  out = QueryDebugInfo{cookies ? std::move(*cookies) : std::nullopt};
  return qbin::Unit{};
}

qbin::Done QueryDebugInfoReader::visit_seq(qbin::SeqAccess &seq) {
  CookieFiles cookies;
  QBIN_TRY(bool more, seq.next_element(cookies));
  // An empty array is refused although an object without the key is accepted; in array form an
  // absent list has to be written as null.
  if (!more) return qbin::invalid_length(0, "struct QueryDebugInfo with 1 element");
  out = QueryDebugInfo{cookies.take()};
  return qbin::Unit{};
}

namespace detail {

// Reads the array member at `position` into its slot. `ended` is set when the array has no item
// left, which is not an error here, so the caller has to check it as well as the result and should
// pass it in as false. Position 2, the `files` member, has no case of its own and must not be
// passed in.
qbin::Done read_member_at(size_t position, qbin::SeqAccess &seq, QueryResultParts &parts,
                          bool &ended) {
  auto next = [&](auto &reader, auto &slot) -> qbin::Done {
    QBIN_TRY(bool more, seq.next_element(reader));
    if (!more) {
      ended = true;
      return qbin::Unit{};
    }
    slot = reader.take();
    return qbin::Unit{};
  };
  switch (position) {
  case 0: {
    qbin::StringReader r;
    return next(r, parts.version);
  }
  case 1: {
    // The one member with a default: an array that ends here still goes on to `files`.
    qbin::BoolReader r;
    QBIN_RETURN_IF_ERROR(next(r, parts.is_fresh_instance));
    ended = false;
    return qbin::Unit{};
  }
  case 3: {
    qbin::ContentReader r;
    std::optional<qbin::Content> content;
    QBIN_RETURN_IF_ERROR(next(r, content));
    // With the array at its end `content` is still empty, so it must not be dereferenced below.
    if (ended) return qbin::Unit{};
    return read_clock(std::move(*content), parts.clock);
  }
  case 4: {
    OptionalText r;
    return next(r, parts.state_enter);
  }
  case 5: {
    OptionalText r;
    return next(r, parts.state_leave);
  }
  case 6: {
    OptionalValue r;
    return next(r, parts.metadata);
  }
  case 7: {
    OptionalValue r;
    return next(r, parts.saved_state_info);
  }
  default: {
    OptionalDebug r;
    return next(r, parts.debug);
  }
  }
}

// Answers true when the key was one of these members and its value has been read. On false the
// value has not been touched, so the caller must read or skip it before asking for the next key.
qbin::Outcome<bool> read_member_named(std::string_view key, qbin::MapAccess &map,
                                      QueryResultParts &parts) {
  // Runs before the value is read, so a repeated key is reported as a duplicate whatever its
  // second value holds, and the first value stays in place.
  auto once = [&](bool seen) -> qbin::Done {
    if (seen) return qbin::duplicate_field(key);
    return qbin::Unit{};
  };
  if (key == "version") {
    QBIN_RETURN_IF_ERROR(once(parts.version.has_value()));
    QBIN_RETURN_IF_ERROR(read_into<qbin::StringReader>(map, parts.version));
  } else if (key == "is_fresh_instance") {
    QBIN_RETURN_IF_ERROR(once(parts.is_fresh_instance.has_value()));
    QBIN_RETURN_IF_ERROR(read_into<qbin::BoolReader>(map, parts.is_fresh_instance));
  } else if (key == "clock") {
    QBIN_RETURN_IF_ERROR(once(parts.clock.has_value()));
    std::optional<qbin::Content> content;
    QBIN_RETURN_IF_ERROR(read_into<qbin::ContentReader>(map, content));
    QBIN_RETURN_IF_ERROR(read_clock(std::move(*content), parts.clock));
  } else if (key == "state-enter") {
    QBIN_RETURN_IF_ERROR(once(parts.state_enter.has_value()));
    QBIN_RETURN_IF_ERROR(read_into<OptionalText>(map, parts.state_enter));
  } else if (key == "state-leave") {
    QBIN_RETURN_IF_ERROR(once(parts.state_leave.has_value()));
    QBIN_RETURN_IF_ERROR(read_into<OptionalText>(map, parts.state_leave));
  } else if (key == "metadata") {
    QBIN_RETURN_IF_ERROR(once(parts.metadata.has_value()));
    QBIN_RETURN_IF_ERROR(read_into<OptionalValue>(map, parts.metadata));
  } else if (key == "saved-state-info") {
    QBIN_RETURN_IF_ERROR(once(parts.saved_state_info.has_value()));
    QBIN_RETURN_IF_ERROR(read_into<OptionalValue>(map, parts.saved_state_info));
  } else if (key == "debug") {
    QBIN_RETURN_IF_ERROR(once(parts.debug.has_value()));
    QBIN_RETURN_IF_ERROR(read_into<OptionalDebug>(map, parts.debug));
  } else {
    return false;
  }
  return true;
}

// Only `version` and `clock` are required. When both are missing, `version` is the one reported;
// any other empty slot passes without an error.
qbin::Done finish_object(const QueryResultParts &parts) {
  if (!parts.version) return qbin::missing_field("version");
  if (!parts.clock) return qbin::missing_field("clock");
  return qbin::Unit{};
}

} // namespace detail

} // namespace torvane::sentrix
