// `Deprecation`: the mark a deprecated function or class carries, with its optional message.

#pragma once

#include "types/hash.h"

#include <optional>
#include <string>

namespace torvane {

struct Deprecation {
  std::optional<std::string> message;

  // The diagnostic detail: the message without surrounding Unicode white space; none when
  // there is no message or nothing remains.
  std::optional<std::string> as_error_detail() const;

  friend bool operator==(const Deprecation &, const Deprecation &) = default;
  friend int compare(const Deprecation &a, const Deprecation &b);
  friend void hash_into(Hasher &h, const Deprecation &d) { h.write(d.message); }
  friend void debug_fmt(std::string &out, const Deprecation &d);
};

} // namespace torvane
