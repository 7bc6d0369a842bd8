// Versions and version specifiers as PEP 440 defines them, for the `required-version` key: a
// configuration states which versions of the program it was written for (">=0.40, <1").
//
// A version is [N!]N(.N)*[{a|b|rc}N][.postN][.devN][+local], read with the standard's
// normalisations (case, "alpha"/"beta"/"c"/"pre"/"preview", "-", "_" and "." separators, implicit
// numbers, "-N" post releases, a leading "v"). Versions order by epoch, release (trailing zeros
// ignored), then development < pre < final < post releases. Specifiers use ~=, ==, !=, <=, >=, <,
// >, === with ".*" prefix matching for == and !=.

#pragma once

#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

class Pep440Version {
public:
  static Result<Pep440Version> parse(std::string_view text);

  uint64_t epoch() const { return epoch_; }
  const std::vector<uint64_t> &release() const { return release_; }
  bool is_prerelease() const { return pre_.has_value() || dev_.has_value(); }
  bool is_postrelease() const { return post_.has_value(); }
  bool has_local() const { return !local_.empty(); }
  // The same version without its local label.
  Pep440Version public_version() const;
  // The version with everything after the release dropped.
  Pep440Version base_version() const;
  const std::string &text() const { return text_; }

  // Total order of the standard (local labels compared after everything else).
  friend int compare(const Pep440Version &a, const Pep440Version &b);
  friend bool operator==(const Pep440Version &a, const Pep440Version &b) {
    return compare(a, b) == 0;
  }
  friend bool operator<(const Pep440Version &a, const Pep440Version &b) {
    return compare(a, b) < 0;
  }

private:
  std::string text_;
  uint64_t epoch_ = 0;
  std::vector<uint64_t> release_;
  // (phase 0 a, 1 b, 2 rc; number)
  std::optional<std::pair<int, uint64_t>> pre_;
  std::optional<uint64_t> post_;
  std::optional<uint64_t> dev_;
  // Local segments; numbers compare as numbers, above letters.
  std::vector<std::string> local_;
};

class VersionSpecifiers {
public:
  // Comma-separated specifiers; an empty text holds none (every version satisfies it).
  static Result<VersionSpecifiers> parse(std::string_view text);
  // Whether the version satisfies every specifier.
  bool contains(const Pep440Version &version) const;
  size_t size() const { return specifiers_.size(); }

private:
  enum class Op : uint8_t {
    Compatible,
    Equal,
    NotEqual,
    LessEqual,
    GreaterEqual,
    Less,
    Greater,
    Arbitrary
  };
  struct Specifier {
    Op op;
    Pep440Version version;
    bool wildcard = false;
    std::string text; // for ===
  };
  static bool satisfies(const Specifier &spec, const Pep440Version &version);
  std::vector<Specifier> specifiers_;
};

} // namespace torvane
