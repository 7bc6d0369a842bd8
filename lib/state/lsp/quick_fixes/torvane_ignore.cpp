// The suppression-comment fixes: add "# torvane: ignore[kind]" for a diagnostic (merging into
// a comment on the line, or on a comment-only line above it), and remove the unused codes of
// a suppression, or the whole comment, for an unused-suppression diagnostic.

#include "lib/error/ignore_comment.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/ignore.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

std::optional<std::pair<std::string_view, TextRange>> get_line_text_and_range(const Module &module,
                                                                              uint32_t line) {
  const LinedBuffer &buf = module.lined_buffer();
  if (line == 0 || line > buf.line_count()) return std::nullopt;
  std::string_view text = module.contents();
  uint32_t start = buf.line_start(LineNumber(line));
  uint32_t next = line < buf.line_count() ? buf.line_start(LineNumber(line + 1))
                                          : static_cast<uint32_t>(text.size());
  std::string_view s = text.substr(start, next - start);
  if (s.size() >= 2 && s.substr(s.size() - 2) == "\r\n")
    s.remove_suffix(2);
  else if (!s.empty() && s.back() == '\n')
    s.remove_suffix(1);
  return std::pair(s, TextRange{start, start + static_cast<uint32_t>(s.size())});
}

// The fix that adds `code` to the comment at `comment` of a line; none when the comment
// already names it or is no suppression of ours.
static std::optional<std::optional<SingleEditFix>>
merge_into(const Module &module, std::string_view line, TextRange range, size_t comment,
           const std::string &code, const std::string &title) {
  std::optional<std::vector<std::string>> codes = parse_ignore_comment_at(line, comment);
  if (!codes) return std::nullopt;
  for (const std::string &c : *codes) {
    if (c == code) return std::optional<SingleEditFix>{};
  }
  std::string merged = merge_error_codes(*codes, {code});
  return std::optional<SingleEditFix>(
      SingleEditFix{title, module, range, replace_ignore_comment_at(line, comment, merged)});
}

std::optional<SingleEditFix> add_torvane_ignore_code_action(const Module &module,
                                                            const error::Error &error) {
  std::string code(to_name(error.error_kind()));
  std::string title = fmt::format("Add `# torvane: ignore[{}]`", code);
  uint32_t line = module.lined_buffer().line_of(error.range().start).get();
  auto this_line = get_line_text_and_range(module, line);
  if (!this_line) return std::nullopt;
  auto [text, range] = *this_line;
  const Ignore &ignore = module.ignore();
  if (std::optional<size_t> c = ignore.comment_start(LineNumber(line))) {
    if (auto merged = merge_into(module, text, range, *c, code, title)) return *merged;
  }
  if (line > 1) {
    if (auto prev = get_line_text_and_range(module, line - 1)) {
      if (std::optional<size_t> c = ignore.comment_start(LineNumber(line - 1))) {
        std::string_view before = prev->first.substr(0, std::min(*c, prev->first.size()));
        if (before.find_first_not_of(" \t") == std::string_view::npos) {
          if (auto merged = merge_into(module, prev->first, prev->second, *c, code, title))
            return *merged;
        }
      }
    }
  }
  size_t indent = text.find_first_not_of(" \t");
  std::string_view lead = text.substr(0, indent == std::string_view::npos ? text.size() : indent);
  return SingleEditFix{title, module, TextRange{range.start, range.start},
                       fmt::format("{}# torvane: ignore[{}]\n", lead, code)};
}

std::optional<SingleEditFix> remove_unused_ignore_code_action(const Module &module,
                                                              const error::Error &error,
                                                              TextRange request) {
  std::string_view text = module.contents();
  uint32_t end = error.range().end;
  // A cursor just after the diagnostic that touches the next comment asks about that one. At
  // the end of the text there is no next comment: a cursor at the end of a last line without
  // a line break still gets the fix.
  if (request.start >= end && end < text.size() &&
      (text[end] == '#' || (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)) {
    return std::nullopt;
  }
  const SuppressionEdit *edit = nullptr;
  for (const error::ErrorQuickFix &f : error.quick_fixes()) {
    if (auto *r = std::get_if<error::ErrorQuickFix::RemoveUnusedSuppression>(&f.fix)) {
      edit = &r->edit;
      break;
    }
  }
  if (!edit) return std::nullopt;
  std::string title =
      edit->replacement.empty() ? "Remove suppression comment" : "Remove unused suppression codes";
  const LinedBuffer &buf = module.lined_buffer();
  uint32_t line = buf.line_of(edit->range.start).get();
  uint32_t start = buf.line_start(LineNumber(line));
  uint32_t next = line < buf.line_count() ? buf.line_start(LineNumber(line + 1))
                                          : static_cast<uint32_t>(text.size());
  std::string_view full = text.substr(start, next - start);
  std::string_view t = full;
  if (t.size() >= 2 && t.substr(t.size() - 2) == "\r\n")
    t.remove_suffix(2);
  else if (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  if (edit->range.start < start || edit->range.end > start + t.size()) return std::nullopt;
  std::string result(t);
  result.replace(edit->range.start - start, edit->range.end - edit->range.start, edit->replacement);
  if (edit->replacement.empty()) {
    while (!result.empty() && (result.back() == ' ' || result.back() == '\t')) result.pop_back();
  }
  if (result.find_first_not_of(" \t") == std::string::npos) {
    return SingleEditFix{title, module,
                         TextRange{start, start + static_cast<uint32_t>(full.size())}, ""};
  }
  return SingleEditFix{title, module, TextRange{start, start + static_cast<uint32_t>(t.size())},
                       result};
}

} // namespace torvane::quick_fixes
