/*
 * Turns one diagnostic into the forms its readers need: a message text, a location text, an editor
 * diagnostic and that diagnostic's JSON. An error is built with its headline and indented details
 * joined up front, while lines, cells and editor ranges are looked up from its module on request.
 * The conversion to an editor diagnostic takes the severity from its caller, not from the error.
 * An error's own suppression lookup covers its start line alone; callers that honour other lines
 * too combine further lookups with the result.
 */
#include "lib/error/error.h"

#include "lib/error/internal/text.h"
#include "util/path.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace torvane {

// Optional members are left out of the object when unset, not written as null, and enums go out as
// their integer values.
nlohmann::json LspDiagnostic::to_json() const {
  auto pos = [](LspPosition p) {
    return nlohmann::json{{"line", p.line}, {"character", p.character}};
  };
  nlohmann::json out;
  out["range"] = {{"start", pos(range.start)}, {"end", pos(range.end)}};
  if (severity) out["severity"] = static_cast<int>(*severity);
  if (code) out["code"] = *code;
  if (code_description) out["codeDescription"] = {{"href", *code_description}};
  if (source) out["source"] = *source;
  out["message"] = message;
  if (tags) {
    nlohmann::json t = nlohmann::json::array();
    for (auto tag : *tags) t.push_back(static_cast<int>(tag));
    out["tags"] = std::move(t);
  }
  return out;
}

} // namespace torvane

namespace torvane::error {

namespace {

constexpr std::string_view kDocBase = "https://torvane.dev/en/docs/error-kinds/";

// Whether `url` is an absolute URL with a scheme and no characters a URL cannot hold.
bool parses_as_url(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    // The cast to unsigned matters where char is signed: bytes from 0x80 up would be negative
    // there and be rejected like control characters.
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

} // namespace

std::string Origin::to_string() const { return error_internal::origin_text(path.native(), cell); }

std::string error_kind_doc_url(ErrorKind kind) {
  return fmt::format("{}#{}", kDocBase, to_name(kind));
}

Error Error::new_(Module module, py::TextRange range, std::string header,
                  std::vector<std::string> details, ErrorKind kind) {
  Error e(std::move(module), range, kind);
  e.msg_header_ = std::move(header);
  // Details {"a", "b"} become "  a\n  b". With none, msg_details_ stays unset rather than empty,
  // so msg() returns the header without a trailing newline.
  if (!details.empty()) {
    std::string joined;
    for (size_t i = 0; i < details.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += "  ";
      joined += details[i];
    }
    e.msg_details_ = std::move(joined);
  }
  // The private constructor leaves the severity at Error, so the kind's default has to be set
  // here.
  e.severity_ = default_severity(kind);
  e.deprecated_tag_ = editor_tag(kind) == ErrorEditorTag::Deprecated;
  return e;
}

Error Error::unformatted(Module module, py::TextRange range, ErrorKind kind) {
  return Error(Unformatted{}, module, range, kind);
}

std::string Error::msg() const {
  if (!msg_details_) return msg_header_;
  return fmt::format("{}\n{}", msg_header_, *msg_details_);
}

std::optional<uint32_t> Error::start_cell() const {
  if (!module_.notebook()) return std::nullopt;
  DisplayPos start = module_.display_pos(range_.start);
  if (start.kind == DisplayPos::Kind::Notebook) return start.cell;
  return std::nullopt;
}

std::optional<LspDiagnostic> Error::to_diagnostic_with_severity(Severity severity) const {
  if (severity == Severity::Ignore) return std::nullopt;
  LspDiagnostic d;
  // A tag set on the error itself wins over the tag of its kind, so at most one tag is sent.
  if (deprecated_tag_) {
    d.tags = std::vector<LspDiagnosticTag>{LspDiagnosticTag::Deprecated};
  } else if (editor_tag(error_kind_) == ErrorEditorTag::Unnecessary) {
    d.tags = std::vector<LspDiagnosticTag>{LspDiagnosticTag::Unnecessary};
  }
  switch (severity) {
  case Severity::Error:
    d.severity = LspDiagnosticSeverity::Error;
    break;
  case Severity::Warn:
    d.severity = LspDiagnosticSeverity::Warning;
    break;
  case Severity::Info:
    d.severity = LspDiagnosticSeverity::Information;
    break;
  case Severity::Hint:
    // A hint without a tag is raised to Information; only tagged hints go out as hints.
    d.severity = d.tags ? LspDiagnosticSeverity::Hint : LspDiagnosticSeverity::Information;
    break;
  case Severity::Ignore:
    return std::nullopt;
  }
  d.range = module_.to_lsp_range(range_);
  d.code = std::string(to_name(error_kind_));
  std::string url = error_kind_doc_url(error_kind_);
  if (parses_as_url(url)) d.code_description = std::move(url);
  d.source = "Torvane";
  d.message = msg();
  return d;
}

SuppressionEffect Error::suppression_effect(const SmallSet<Tool> &enabled_ignores,
                                            SuppressionEffect unknown_tag_effect) const {
  if (error_kind_ == ErrorKind::UnusedIgnore || error_kind_ == ErrorKind::UnusedTypeIgnore)
    return SuppressionEffect::NoEffect;
  // This converts by number, so both enums must give matching cases the same value.
  auto behavior = static_cast<TypeIgnoreUnknownTagBehavior>(unknown_tag_effect);
  const Ignore &table = module_.ignore();
  SuppressionEffect best = SuppressionEffect::NoEffect;
  for (std::string_view name : suppression_names(error_kind_)) {
    // std::max picks the strongest effect only while the enumerators are ordered from weakest to
    // strongest.
    best = std::max(best, table.suppression_effect(start_line(), name, enabled_ignores, behavior));
  }
  return best;
}

std::filesystem::path strip_dir_prefix(const std::filesystem::path &path,
                                       const std::filesystem::path &dir) {
  std::string scratch;
  std::string_view rest = error_internal::dir_relative_text(path.native(), dir.native(), scratch);
  // Same start and size mean that nothing was stripped, so the path is returned as it is instead
  // of being rebuilt from text.
  if (rest.data() == path.native().data() && rest.size() == path.native().size()) return path;
  return std::filesystem::path(rest);
}

std::string Error::path_string_with_fragment(const std::filesystem::path &dir) const {
  std::string scratch;
  return error_internal::origin_text(
      error_internal::dir_relative_text(module_.path().as_path().native(), dir.native(), scratch),
      start_cell());
}

bool Error::same_diagnostic(const Error &o) const {
  if (!(module_ == o.module_ && range_ == o.range_ && error_kind_ == o.error_kind_ &&
        severity_ == o.severity_))
    return false;
  // Messages are not compared when either side has none. The relation is therefore not transitive:
  // two errors with different messages can both match the same unformatted one.
  if (unformatted_ || o.unformatted_) return true;
  return msg_header_ == o.msg_header_ && msg_details_ == o.msg_details_ &&
         secondary_annotations_ == o.secondary_annotations_ && deprecated_tag_ == o.deprecated_tag_;
}

bool suppressions_cover(std::string_view name, const std::vector<Suppression> &suppressions,
                        const SmallSet<Tool> &enabled_ignores) {
  for (const Suppression &s : suppressions) {
    if (!enabled_ignores.contains(s.tool)) continue;
    if (s.tool != Tool::Torvane || s.kind.empty()) return true;
    for (const std::string &code : s.kind)
      if (code == name) return true;
  }
  return false;
}

} // namespace torvane::error
