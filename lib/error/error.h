// `error::Error`: one diagnostic of one module (kind, byte range and its display positions,
// headline, indented detail lines, secondary annotations, quick fixes), how it becomes an
// editor diagnostic, how the suppression comments of its line act on it, and how its location
// is named (`Origin`).
//
// The diagnostic types live in namespace `torvane::error`: `torvane::Error` is the recoverable
// failure value of util/result.h.
//
// Errors are plain values: once collected they are read by many threads and never changed in
// place, except that the collector merges the quick fixes of duplicates into the kept one.

#pragma once

#include "config/error_kind.h"
#include "lib/error/lsp_diagnostic.h"
#include "lib/error/vocabulary.h"
#include "ordered_containers/small_set.h"
#include "python_model/ignore.h"
#include "python_model/module.h"
#include "python_model/module_name.h"
#include "python_parser/text_size.h"
#include "util/positions.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvane::error {

// Whether and how the baseline records a diagnostic. `Matched`: the baseline has it.
enum class BaselineStatus : uint8_t { NotConfigured, NotCompared, Unmatched, Matched };

struct SecondaryAnnotation {
  py::TextRange range;
  std::string label;
  friend bool operator==(const SecondaryAnnotation &, const SecondaryAnnotation &) = default;
};

struct ErrorQuickFix {
  struct ReplaceWithEnumMember {
    std::string replacement;
    friend bool operator==(const ReplaceWithEnumMember &, const ReplaceWithEnumMember &) = default;
  };
  struct AssertNotNone {
    friend bool operator==(const AssertNotNone &, const AssertNotNone &) = default;
  };
  struct RemoveUnusedSuppression {
    SuppressionEdit edit;
    friend bool operator==(const RemoveUnusedSuppression &,
                           const RemoveUnusedSuppression &) = default;
  };
  struct ImportModule {
    ModuleName module;
    friend bool operator==(const ImportModule &, const ImportModule &) = default;
  };
  struct ReplaceDeprecatedContextManagerReturn {
    IsAsync is_async;
    friend bool operator==(const ReplaceDeprecatedContextManagerReturn &,
                           const ReplaceDeprecatedContextManagerReturn &) = default;
  };

  std::variant<ReplaceWithEnumMember, AssertNotNone, RemoveUnusedSuppression, ImportModule,
               ReplaceDeprecatedContextManagerReturn>
      fix;
  friend bool operator==(const ErrorQuickFix &, const ErrorQuickFix &) = default;
};

// A path and, for a notebook, the cell: displays as "path" or "path#cell", invalid UTF-8
// replaced by U+FFFD.
struct Origin {
  const std::filesystem::path &path;
  std::optional<uint32_t> cell;
  std::string to_string() const;
};

// The documentation page of a kind: ".../en/docs/error-kinds/#{name}".
std::string error_kind_doc_url(ErrorKind kind);

class Error {
public:
  // Display positions are not stored: most errors built are dropped unseen, so they are
  // computed from the module's line index when asked for. Each detail becomes "  {detail}" (only
  // its first line indented), joined with "\n"; no details, no `msg_details`. Severity is the
  // kind's default; `deprecated_tag` is set for kind `deprecated`.
  static Error new_(Module module, py::TextRange range, std::string header,
                    std::vector<std::string> details, ErrorKind kind);
  // An error recorded without its message (its kind is not kept, see keeping.h): it stands for
  // an error at `range` while solving and is never shown.
  static Error unformatted(Module module, py::TextRange range, ErrorKind kind);
  // The same, built where it is stored: a collector records such an error straight into its
  // list, with no temporary to move and destroy.
  struct Unformatted {};
  Error(Unformatted, const Module &module, py::TextRange range, ErrorKind kind)
      : module_(module), range_(range), error_kind_(kind), severity_(default_severity(kind)),
        unformatted_(true) {}

  const Module &module() const { return module_; }
  py::TextRange range() const { return range_; }
  DisplayRange display_range() const { return module_.display_range(range_); }
  ErrorKind error_kind() const { return error_kind_; }
  Severity severity() const { return severity_; }
  BaselineStatus baseline_status() const { return baseline_status_; }
  const std::string &msg_header() const { return msg_header_; }
  const std::optional<std::string> &msg_details() const { return msg_details_; }
  const std::vector<SecondaryAnnotation> &secondary_annotations() const {
    return secondary_annotations_;
  }
  const std::vector<ErrorQuickFix> &quick_fixes() const { return quick_fixes_; }
  bool deprecated_tag() const { return deprecated_tag_; }
  bool is_unformatted() const { return unformatted_; }

  // The whole message: the header, or "{header}\n{details}".
  std::string msg() const;
  // The start line counted in the whole module text (also for notebooks).
  // (Only the line is looked up: the gathering asks this of every error, shown or not.)
  LineNumber start_line() const { return module_.lined_buffer().line_of(range_.start); }
  LineNumber end_line() const { return module_.lined_buffer().line_of(range_.end); }
  // The notebook cell of the start; none for plain files.
  std::optional<uint32_t> start_cell() const;

  void set_severity(Severity s) { severity_ = s; }
  void set_baseline_status(BaselineStatus s) { baseline_status_ = s; }
  void set_deprecated_tag(bool tag) { deprecated_tag_ = tag; }
  void add_secondary_annotation(SecondaryAnnotation a) {
    secondary_annotations_.push_back(std::move(a));
  }
  void add_quick_fix(ErrorQuickFix fix) { quick_fixes_.push_back(std::move(fix)); }
  std::vector<ErrorQuickFix> &quick_fixes_mut() { return quick_fixes_; }

  // The editor diagnostic with `severity`; none for `ignore`.
  std::optional<LspDiagnostic> to_diagnostic_with_severity(Severity severity) const;

  // The strongest effect of the enabled suppression comments governing the start line on any
  // suppression name of the kind; none for `unused-ignore` and `unused-type-ignore`.
  SuppressionEffect suppression_effect(const SmallSet<Tool> &enabled_ignores,
                                       SuppressionEffect unknown_tag_effect) const;

  // The module path made relative to `dir` when beneath it, with "#cell" for a notebook.
  std::string path_string_with_fragment(const std::filesystem::path &dir) const;

  // Fields that take part in duplicate detection (all but quick fixes and baseline status);
  // an error without message duplicates any error of its module, range, kind and severity.
  bool same_diagnostic(const Error &other) const;

  friend bool operator==(const Error &, const Error &) = default;

private:
  Error(Module module, py::TextRange range, ErrorKind kind)
      : module_(std::move(module)), range_(range), error_kind_(kind) {}

  Module module_;
  py::TextRange range_;
  ErrorKind error_kind_;
  Severity severity_ = Severity::Error;
  BaselineStatus baseline_status_ = BaselineStatus::NotConfigured;
  std::string msg_header_;
  std::optional<std::string> msg_details_;
  std::vector<SecondaryAnnotation> secondary_annotations_;
  std::vector<ErrorQuickFix> quick_fixes_;
  bool deprecated_tag_ = false;
  bool unformatted_ = false;
};

// True when one of `suppressions` covers `name`: its tool is enabled and it is not a
// `torvane` comment, or lists no codes, or lists `name`.
bool suppressions_cover(std::string_view name, const std::vector<Suppression> &suppressions,
                        const SmallSet<Tool> &enabled_ignores);

// The module path below `dir` when it begins with `dir`'s components, else the whole path
// ("" for `dir` itself; an empty `dir` leaves the path whole).
std::filesystem::path strip_dir_prefix(const std::filesystem::path &path,
                                       const std::filesystem::path &dir);

} // namespace torvane::error
