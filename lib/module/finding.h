// The answer of an import lookup. Import resolution never fails: a lookup ends in a finding
// (a module path), a finding with a `FindError` attached (the engine reports it while still
// loading the module, for example "stubs found but no source"), or a `FindError` alone (the
// import is unresolved; `Ignored` makes the importer treat the module as `Any`).

#pragma once

#include "python_model/module_name.h"
#include "python_model/module_path.h"
#include "util/check.h"
#include "util/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace torvane {

struct ImportLookupPathPart;
struct ConfigSource;

enum class FindErrorKind : uint8_t {
  // Resolved relative to the importing file because no search root had it.
  RelativeFallback,
  // Not found; carries the lines that say where the finder looked.
  NotFound,
  // Not loaded on purpose; the importer treats the module as `Any`.
  Ignored,
  // Stubs found, but no source.
  NoSource,
  // Worth installing a stub package; carries its name.
  StubsPackageHint,
  // Built-in stubs stand for a package that is not installed.
  BuiltinStubsWithoutSource,
};

std::string_view find_error_kind_name(FindErrorKind kind);

// Why an import is not resolved as asked. Copies share the line list and the text.
class FindError {
public:
  static FindError relative_fallback(ModuleName module) {
    return FindError(FindErrorKind::RelativeFallback, module);
  }
  // `lines` must not be empty.
  static FindError not_found(ModuleName module, std::vector<std::string> lines);
  static FindError ignored() { return FindError(FindErrorKind::Ignored, ModuleName()); }
  static FindError no_source(ModuleName module) {
    return FindError(FindErrorKind::NoSource, module);
  }
  static FindError stubs_package_hint(ModuleName module, std::string package);
  static FindError builtin_stubs_without_source(ModuleName module) {
    return FindError(FindErrorKind::BuiltinStubsWithoutSource, module);
  }
  // A `NotFound` whose one line is the error's message followed by its causes.
  static FindError missing_import(const Error &error, ModuleName module);
  // A `NotFound` listing the non-empty parts of a configuration's import lookup path, under a
  // first line that names the configuration ("Looked in these locations (from config in ...):").
  static FindError import_lookup_path(std::span<const ImportLookupPathPart> parts,
                                      ModuleName module, const ConfigSource &source);

  FindErrorKind kind() const { return kind_; }
  // The imported module (the empty name for `Ignored`).
  ModuleName module() const { return module_; }
  // `NotFound`: the stored lines; empty for other kinds.
  const std::vector<std::string> &lines() const;
  // `StubsPackageHint`: the package to install; empty for other kinds.
  const std::string &package() const;

  // The lines shown for the error, except what the engine adds of its own: the first line of
  // a stub-package hint and a did-you-mean suggestion after a `NotFound`.
  std::vector<std::string> display() const;

  friend bool operator==(const FindError &a, const FindError &b) {
    return a.kind_ == b.kind_ && a.module_ == b.module_ && a.lines() == b.lines() &&
           a.package() == b.package();
  }
  std::string debug() const;

private:
  FindError(FindErrorKind kind, ModuleName module) : kind_(kind), module_(module) {}

  FindErrorKind kind_;
  ModuleName module_;
  std::shared_ptr<const std::vector<std::string>> lines_;
  std::shared_ptr<const std::string> package_;
};

// A finding (a value with an optional attached error) or an error alone.
template <typename T> class FindingOrError {
public:
  static FindingOrError found(T value, std::optional<FindError> attached = std::nullopt) {
    return FindingOrError(Finding{std::move(value), std::move(attached)});
  }
  static FindingOrError error(FindError error) { return FindingOrError(std::move(error)); }

  bool is_finding() const { return state_.index() == 0; }
  bool is_error() const { return state_.index() == 1; }

  // The found value; null for an error.
  const T *finding() const { return is_finding() ? &std::get<0>(state_).value : nullptr; }
  // The error of an error result, or the one attached to a finding; none for a clean finding.
  const FindError *error() const {
    if (is_error()) return &std::get<1>(state_);
    const auto &attached = std::get<0>(state_).attached;
    return attached ? &*attached : nullptr;
  }

  // Attaches `error` to a finding without one; an error result, or a finding that already
  // carries an error, comes back unchanged and `error` is dropped.
  FindingOrError with_error(FindError error) && {
    if (is_finding() && !std::get<0>(state_).attached) {
      std::get<0>(state_).attached = std::move(error);
    }
    return std::move(*this);
  }

  // The same outcome over another value type.
  template <typename F>
  auto map(F &&f) const & -> FindingOrError<decltype(f(std::declval<const T &>()))> {
    using U = decltype(f(std::declval<const T &>()));
    if (is_error()) return FindingOrError<U>::error(std::get<1>(state_));
    const Finding &finding = std::get<0>(state_);
    return FindingOrError<U>::found(f(finding.value), finding.attached);
  }

  friend bool operator==(const FindingOrError &a, const FindingOrError &b) {
    if (a.is_finding() != b.is_finding()) return false;
    if (a.is_error()) return std::get<1>(a.state_) == std::get<1>(b.state_);
    const Finding &x = std::get<0>(a.state_), &y = std::get<0>(b.state_);
    return x.value == y.value && x.attached == y.attached;
  }

private:
  struct Finding {
    T value;
    std::optional<FindError> attached;
  };
  explicit FindingOrError(Finding finding) : state_(std::move(finding)) {}
  explicit FindingOrError(FindError error) : state_(std::move(error)) {}

  std::variant<Finding, FindError> state_;
};

using ModuleFinding = FindingOrError<ModulePath>;

// Finding(ModulePath(...), Some(FindError ...)) / Error(FindError ...), for tests and logs.
std::string debug_module_finding(const ModuleFinding &finding);

} // namespace torvane
