/*
 * Builds the lookup errors that carry extra data and turns any error or finding into text. The
 * factories put their line list or package name behind a shared pointer to const, so copying an
 * error never copies the text. The accessors fall back to an empty value when that pointer is
 * null, which lets display, debug and the equality operator read both fields without looking at
 * the kind first.
 */
#include "lib/module/finding.h"

#include <fmt/format.h>

namespace torvane {

// The switch has no default, so a value outside the enumerators reaches the unreachable report
// below it.
std::string_view find_error_kind_name(FindErrorKind kind) {
  switch (kind) {
  case FindErrorKind::RelativeFallback:
    return "RelativeFallback";
  case FindErrorKind::NotFound:
    return "NotFound";
  case FindErrorKind::Ignored:
    return "Ignored";
  case FindErrorKind::NoSource:
    return "NoSource";
  case FindErrorKind::StubsPackageHint:
    return "StubsPackageHint";
  case FindErrorKind::BuiltinStubsWithoutSource:
    return "BuiltinStubsWithoutSource";
  }
  TORVANE_UNREACHABLE("find error kind {}", static_cast<int>(kind));
}

FindError FindError::not_found(ModuleName module, std::vector<std::string> lines) {
  TORVANE_CHECK(!lines.empty(), "a not-found error has at least one line");
  FindError error(FindErrorKind::NotFound, module);
  // Moving the vector into shared const storage fixes the lines for good: copies of the error
  // point at this same list.
  error.lines_ = std::make_shared<const std::vector<std::string>>(std::move(lines));
  return error;
}

FindError FindError::stubs_package_hint(ModuleName module, std::string package) {
  FindError error(FindErrorKind::StubsPackageHint, module);
  error.package_ = std::make_shared<const std::string>(std::move(package));
  return error;
}

// The alternate text is one string, so the list has exactly one element and the check in
// `not_found` holds whatever the error says.
FindError FindError::missing_import(const Error &error, ModuleName module) {
  return not_found(module, {error.alternate()});
}

const std::vector<std::string> &FindError::lines() const {
  // The accessor returns a reference, so the fallback must outlive the call; a static does, a
  // temporary would dangle.
  static const std::vector<std::string> empty;
  return lines_ ? *lines_ : empty;
}

const std::string &FindError::package() const {
  static const std::string empty;
  return package_ ? *package_ : empty;
}

std::vector<std::string> FindError::display() const {
  switch (kind_) {
  case FindErrorKind::RelativeFallback:
    return {fmt::format("Import `{}` was resolved relative to the importing file because it was "
                        "not found on the search path or the site package path",
                        module_),
            "Add the module to the search path/site package path, or use an explicit "
            "relative/fully qualified import"};
  case FindErrorKind::NotFound:
    return lines();
  case FindErrorKind::Ignored:
    return {"Ignored import"};
  case FindErrorKind::NoSource:
    return {fmt::format(
        "Found stubs for `{}`, but no source. This means it's likely not installed/unimportable.",
        module_)};
  case FindErrorKind::StubsPackageHint:
    return {fmt::format("Hint: install the `{}` package", package())};
  case FindErrorKind::BuiltinStubsWithoutSource:
    return {fmt::format("Stubs for `{}` are bundled with Torvane but the source files for the "
                        "package are not found.",
                        module_)};
  }
  TORVANE_UNREACHABLE("find error kind {}", static_cast<int>(kind_));
}

std::string FindError::debug() const {
  std::string out = fmt::format("{}({}", find_error_kind_name(kind_), module_);
  // The debug format quotes the text: a hint for `yaml` gives StubsPackageHint(yaml,
  // "types-PyYAML").
  if (kind_ == FindErrorKind::StubsPackageHint) out += fmt::format(", {:?}", package());
  for (const std::string &line : lines()) out += fmt::format(", {:?}", line);
  return out + ")";
}

std::string debug_module_finding(const ModuleFinding &finding) {
  if (const ModulePath *path = finding.finding()) {
    const FindError *attached = finding.error();
    return fmt::format("Finding({}{})", path->debug(),
                       attached ? ", " + attached->debug() : std::string());
  }
  // Without a finding the result holds an error alone, so `error()` cannot be null here.
  return fmt::format("Error({})", finding.error()->debug());
}

} // namespace torvane
