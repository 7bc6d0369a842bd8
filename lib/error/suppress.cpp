// The suppression edit engine. Per file: select the errors of the mode, read and parse the
// text (Python 3.13, whatever the configuration says), split it into physical lines, then
// either apply removal edits line by line (checking that each still matches the comment it
// was made for) or map every error to the line its comment must go on (the first line of a
// multi-line string or backslash continuation; inner lines of bracketed operator expressions
// keep the comment on their own line) and merge with comments already there. The new text is
// assembled line by line keeping every line's own break; inserted lines take the file's first
// line break.

#include "lib/error/suppress.h"

#include "lib/error/ignore_comment.h"
#include "lib/error/internal/text.h"
#include "lib/error/ranges.h"
#include "ordered_containers/debug.h"
#include "python_model/ast.h"
#include "util/atomic_file.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/path.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>

namespace torvane::error {

namespace {

void emit(const OutcomeLog &log, const std::string &message) {
  if (log) {
    log(message);
    return;
  }
  TORVANE_LOG_INFO("{}", message);
}

std::string quoted(const std::filesystem::path &p) {
  return debug_quoted(p.native(), InvalidUtf8::Escape);
}

bool is_notebook(const std::filesystem::path &p) {
  std::string name = p.filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.substr(dot + 1) == "ipynb";
}

std::string_view detect_line_break(std::string_view text) {
  size_t i = text.find_first_of("\r\n");
  if (i == std::string_view::npos || text[i] == '\n') return "\n";
  if (i + 1 < text.size() && text[i + 1] == '\n') return "\r\n";
  return "\r";
}

bool other_tool_comment(std::string_view after_hash) {
  std::string lower(error_internal::trim_start(after_hash));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view p : {"noqa", "nosemgrep", "nosec", "pylint:", "ruff:", "flake8:"})
    if (std::string_view(lower).starts_with(p)) return true;
  return false;
}

struct FileWork {
  std::filesystem::path path;
  std::string text;
  size_t edits = 0;
};

struct Line {
  std::string_view text; // without its break
  std::string_view brk;  // its own break, possibly empty
};

// Applies the removal edits; fills `replaced` (new text per line) and `deleted`.
Status apply_removals(const std::filesystem::path &path,
                      std::span<const SerializedError *const> errors,
                      const std::vector<Line> &lines, const Ignore &ignore,
                      std::map<size_t, std::string> &replaced, std::set<size_t> &deleted,
                      size_t &count) {
  std::vector<std::pair<uint64_t, std::vector<const SerializedError *>>> by_line;
  for (const SerializedError *e : errors) {
    auto it = std::find_if(by_line.begin(), by_line.end(),
                           [&](const auto &g) { return g.first == e->line; });
    if (it == by_line.end())
      by_line.push_back({e->line, {e}});
    else
      it->second.push_back(e);
  }
  for (auto &[line, errs] : by_line) {
    if (line >= lines.size())
      return torvane::Error(
          fmt::format("Unused suppression diagnostic line {} is past the end of {}", line + 1,
                      path_display(path)));
    std::vector<SerializedSuppressionEdit> edits;
    for (const SerializedError *e : errs) {
      if (!e->suppression_edit)
        return torvane::Error(fmt::format(
            "Unused suppression diagnostic for {}:{} has no structured suppression edit",
            path_display(path), line + 1));
      const auto &edit = *e->suppression_edit;
      bool ok = e->name == "unused-type-ignore"
                    ? edit.tool == Tool::Type
                    : edit.tool == Tool::Torvane || edit.tool == Tool::Vask;
      if (!ok)
        return torvane::Error(
            fmt::format("Suppression edit tool does not match diagnostic kind for {}:{}",
                        path_display(path), line + 1));
      edits.push_back(edit);
    }
    std::stable_sort(edits.begin(), edits.end(),
                     [](const auto &a, const auto &b) { return a.start > b.start; });
    edits.erase(std::unique(edits.begin(), edits.end()), edits.end());
    for (size_t i = 0; i + 1 < edits.size(); ++i) {
      if (edits[i].start < edits[i + 1].end)
        return torvane::Error(
            fmt::format("Conflicting suppression edits for {}:{}", path_display(path), line + 1));
    }
    std::string_view text = lines[line].text;
    for (const auto &edit : edits) {
      if (edit.start > edit.end || edit.end > text.size() ||
          text.substr(edit.start, edit.end - edit.start) != edit.expected)
        return torvane::Error(
            fmt::format("Suppression edit no longer matches {}:{}", path_display(path), line + 1));
      bool found = false;
      for (auto [governed, suppressions] : ignore.ignores()) {
        (void)governed;
        for (const Suppression &s : suppressions) {
          if (s.comment_line.get() == line + 1 && s.tool == edit.tool &&
              s.comment_offset == edit.start && s.comment_end_offset == edit.end)
            found = true;
        }
      }
      if (!found)
        return torvane::Error(
            fmt::format("Suppression edit no longer identifies a suppression at {}:{}",
                        path_display(path), line + 1));
    }
    std::string result(text);
    bool any_empty = false;
    for (const auto &edit : edits) {
      result.replace(edit.start, edit.end - edit.start, edit.replacement);
      any_empty = any_empty || edit.replacement.empty();
    }
    if (any_empty) result = std::string(error_internal::trim_end(result));
    if (error_internal::is_blank(result))
      deleted.insert(line);
    else
      replaced[line] = std::move(result);
    count += edits.size();
  }
  return Ok{};
}

} // namespace

std::optional<SerializedError> serialized_error_from(const Error &e) {
  const ModulePath &mp = e.module().path();
  if (mp.kind() != ModulePathKind::FileSystem) return std::nullopt;
  SerializedError out;
  out.path = mp.as_path();
  out.name = std::string(to_name(e.error_kind()));
  for (const ErrorQuickFix &fix : e.quick_fixes()) {
    const auto *remove = std::get_if<ErrorQuickFix::RemoveUnusedSuppression>(&fix.fix);
    if (!remove) continue;
    const SuppressionEdit &edit = remove->edit;
    const LinedBuffer &buf = e.module().lined_buffer();
    LineNumber line = buf.display_pos(edit.range.start, e.module().notebook()).line;
    TextSize line_start = buf.line_start(line);
    out.line = line.get() - 1;
    out.suppression_edit =
        SerializedSuppressionEdit{edit.tool, edit.range.start - line_start,
                                  edit.range.end - line_start, edit.expected, edit.replacement};
    return out;
  }
  out.line = e.display_range().start.line.get() - 1;
  return out;
}

std::string_view to_name(CommentLocation location) {
  switch (location) {
  case CommentLocation::LineBefore:
    return "line-before";
  case CommentLocation::SameLine:
    return "same-line";
  }
  return "";
}

std::string_view help_text(CommentLocation location) {
  switch (location) {
  case CommentLocation::LineBefore:
    return "Place the suppression comment on the line before the error (default)";
  case CommentLocation::SameLine:
    return "Place the suppression comment on the same line as the error";
  }
  return "";
}

std::string_view to_name(UnusedIgnoreKind kind) {
  switch (kind) {
  case UnusedIgnoreKind::Torvane:
    return "torvane";
  case UnusedIgnoreKind::Type:
    return "type";
  case UnusedIgnoreKind::All:
    return "all";
  }
  return "";
}

std::string_view help_text(UnusedIgnoreKind kind) {
  switch (kind) {
  case UnusedIgnoreKind::Torvane:
    return "Remove unused Torvane and Vask ignores (default)";
  case UnusedIgnoreKind::Type:
    return "Remove unused `# type: ignore` comments";
  case UnusedIgnoreKind::All:
    return "Remove unused Torvane, Vask, and `# type: ignore` comments";
  }
  return "";
}

SuppressionFileMap group_by_file(std::vector<SerializedError> errors) {
  SuppressionFileMap out;
  SmallMap<std::string, size_t> index;
  for (SerializedError &e : errors) {
    std::string key = e.path.native();
    size_t *at = index.get_mut(key);
    if (!at) {
      index.insert(key, out.size());
      out.push_back({e.path, {}});
      at = index.get_mut(key);
    }
    out[*at].second.push_back(std::move(e));
  }
  return out;
}

SuppressionUpdateResult update_suppressions_in_files(const SuppressionFileMap &files,
                                                     CommentLocation location, bool removal,
                                                     const OutcomeLog &log) {
  SuppressionUpdateResult result;
  std::vector<FileWork> queue;
  for (const auto &entry : files) {
    const std::filesystem::path &path = entry.first;
    const std::vector<SerializedError> &errors = entry.second;
    std::vector<const SerializedError *> selected;
    for (const SerializedError &e : errors) {
      bool unused_kind = e.name == "unused-ignore" || e.name == "unused-type-ignore";
      if (unused_kind == removal) selected.push_back(&e);
    }
    auto refuse = [&](std::string_view why) {
      if (removal)
        emit(log, fmt::format("Skipping {}: {}", path_display(path), why));
      else
        result.failures.push_back({path, torvane::Error(std::string(why))});
    };
    if (is_notebook(path)) {
      refuse("Cannot suppress errors in notebook file");
      continue;
    }
    auto read = read_to_string(path, ReadLimit::Source);
    if (!read.ok()) {
      result.failures.push_back({path, std::move(read).error()});
      continue;
    }
    std::string text = std::move(read).value();
    auto parse = Ast::parse_with_version(text, PythonVersion(3, 13, 0), py::SourceType::Python);
    if (!parse.syntax_errors.empty()) {
      refuse("File is not parsable");
      continue;
    }
    if (text.find("@generated") != std::string::npos) {
      refuse("Generated file");
      continue;
    }
    auto shared = std::make_shared<const std::string>(text);
    Module module =
        Module::new_(ModuleName::from_str("_suppress_tmp"), ModulePath::filesystem(path), shared);
    (void)module.install_ignore(Ignore::from_tokens(*shared, parse.parsed.tokens));
    const Ignore &ignore = module.ignore();
    std::vector<Line> lines;
    for (const PhysicalLine &pl : physical_line_ranges(*shared))
      lines.push_back(
          Line{std::string_view(*shared).substr(pl.start, pl.content_end - pl.start),
               std::string_view(*shared).substr(pl.content_end, pl.next_start - pl.content_end)});

    std::map<size_t, std::string> replaced;     // removal edits and in-place merges
    std::set<size_t> deleted;                   // lines left out with their breaks
    std::map<size_t, std::string> new_comments; // comment line (0-based) -> comment to place
    std::set<size_t> in_place;
    std::set<size_t> inner_bracket;
    std::vector<LineRange> strings, backslash;
    size_t edit_count = 0;

    if (removal) {
      Status s = apply_removals(path, selected, lines, ignore, replaced, deleted, edit_count);
      if (!s.ok()) {
        result.failures.push_back({path, std::move(s).error()});
        continue;
      }
    } else if (!selected.empty()) {
      strings = module_string_ranges(parse.parsed.module.body, module);
      std::vector<std::string_view> views;
      for (const Line &l : lines) views.push_back(l.text);
      backslash = sorted_backslash_continuation_ranges(views, strings, ignore);
      std::vector<LineRange> brackets =
          sorted_bracketed_continuation_ranges(parse.parsed.module.body, module);
      std::map<size_t, std::set<std::string>> names;
      for (const SerializedError *e : selected) {
        LineNumber l(static_cast<uint32_t>(std::min<uint64_t>(e->line + 1, UINT32_MAX)));
        LineNumber target = l;
        if (const LineRange *r = last_starting_at_or_before(strings, l); r && r->second >= l) {
          target = r->first;
        } else if (const LineRange *b = last_starting_at_or_before(backslash, l);
                   b && b->second >= l) {
          target = b->first;
        } else if (const LineRange *k = last_starting_at_or_before(brackets, l);
                   k && k->first < l && k->second >= l) {
          inner_bracket.insert(l.get() - 1);
        }
        names[target.get() - 1].insert(e->name);
      }
      std::map<size_t, std::vector<std::string>> existing;
      for (auto [line, comment] : ignore.comments()) {
        size_t i = line.get() - 1;
        if (i >= lines.size()) continue;
        size_t hash = lines[i].text.find('#', std::min(comment.offset, lines[i].text.size()));
        if (hash == std::string_view::npos) continue;
        if (auto codes = parse_ignore_comment_at(lines[i].text, hash))
          existing[i] = std::move(*codes);
      }
      for (auto &[cl, set] : names) {
        if (cl >= lines.size()) continue;
        std::vector<std::string> codes(set.begin(), set.end());
        std::string comment = fmt::format("# torvane: ignore[{}]", fmt::join(codes, ", "));
        if (auto it = existing.find(cl); it != existing.end()) {
          replaced[cl] = merge_error_codes(it->second, codes);
          in_place.insert(cl);
          continue;
        }
        if (cl > 0) {
          auto prev = existing.find(cl - 1);
          std::string_view prev_text = lines[cl - 1].text;
          if (cl - 1 == 0 && prev_text.starts_with("\xEF\xBB\xBF")) prev_text.remove_prefix(3);
          if (prev != existing.end() && error_internal::trim_start(prev_text).starts_with("#")) {
            comment = merge_error_codes(prev->second, codes);
            deleted.insert(cl - 1);
          }
        }
        new_comments[cl] = std::move(comment);
      }
    }

    bool nothing = removal ? edit_count == 0 : selected.empty();
    if (nothing) continue;

    std::string_view file_break = detect_line_break(*shared);
    std::string out;
    out.reserve(shared->size() + 64);
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    for (size_t i = 0; i < lines.size(); ++i) {
      Line line = lines[i];
      // A byte-order mark stays the first bytes of the file whatever happens to line 1.
      if (i == 0 && line.text.starts_with(kBom) && (deleted.count(i) || new_comments.count(i))) {
        out += kBom;
        line.text.remove_prefix(kBom.size());
      }
      if (deleted.count(i)) continue;
      if (in_place.count(i)) {
        auto start = ignore.comment_start(LineNumber(static_cast<uint32_t>(i + 1))).value_or(0);
        size_t hash = line.text.find('#', std::min(start, line.text.size()));
        out += replace_ignore_comment_at(line.text, hash, replaced[i]);
        out += line.brk;
        continue;
      }
      if (auto r = replaced.find(i); r != replaced.end()) {
        out += r->second;
        out += line.brk;
        continue;
      }
      auto nc = new_comments.find(i);
      if (nc == new_comments.end()) {
        out += line.text;
        out += line.brk;
        continue;
      }
      LineNumber number(static_cast<uint32_t>(i + 1));
      bool before = location == CommentLocation::LineBefore;
      if (before) {
        bool other_tool = false;
        for (size_t p = i; p-- > 0;) {
          if (deleted.count(p)) continue;
          if (auto cs = ignore.comment_start(LineNumber(static_cast<uint32_t>(p + 1)))) {
            size_t hash = lines[p].text.find('#', std::min(*cs, lines[p].text.size()));
            if (hash != std::string_view::npos)
              other_tool = other_tool_comment(lines[p].text.substr(hash + 1));
          }
          break;
        }
        if (inner_bracket.count(i) || other_tool) before = false;
      }
      if (!before) {
        bool string_start = std::any_of(strings.begin(), strings.end(),
                                        [&](const LineRange &r) { return r.first == number; });
        const LineRange *b = last_starting_at_or_before(backslash, number);
        before = string_start || (b && b->second >= number);
      }
      if (before) {
        std::string_view indent;
        if (!error_internal::is_blank(line.text)) {
          size_t k = line.text.find_first_not_of(" \t\f");
          indent = line.text.substr(0, k == std::string_view::npos ? 0 : k);
        }
        out += indent;
        out += nc->second;
        out += line.brk.empty() ? file_break : line.brk;
        out += line.text;
        out += line.brk;
      } else {
        out += line.text;
        out += "  ";
        out += nc->second;
        out += line.brk;
      }
    }
    queue.push_back(FileWork{path, std::move(out), edit_count});
  }

  if (removal && !result.failures.empty()) return result;
  ReplacementBatch batch(queue.size());
  for (FileWork &w : queue) {
    // Replace the file as a whole (temporary file, rename), keeping its permissions, so a
    // failure part-way never leaves a truncated source file.
    auto r = replace_file_atomically(w.path, w.text, std::nullopt);
    if (!r.ok()) {
      result.failures.push_back({w.path, std::move(r).error().context(fmt::format(
                                             "When writing file `{}`", path_display(w.path)))});
      continue;
    }
    batch.replaced_one();
    result.written_files.push_back(w.path);
    result.removed_count += w.edits;
  }
  return result;
}

Status suppress_errors(std::vector<SerializedError> errors, CommentLocation location,
                       const OutcomeLog &log) {
  SuppressionFileMap files = group_by_file(std::move(errors));
  if (files.empty()) {
    emit(log, "No errors to suppress!");
    return Ok{};
  }
  emit(log, "Inserting error suppressions...");
  auto result = update_suppressions_in_files(files, location, false, log);
  emit(log, fmt::format("Finished suppressing errors in {}/{} files", result.written_files.size(),
                        files.size()));
  if (result.failures.empty()) return Ok{};
  emit(log, fmt::format("Failed to suppress errors in {} files:", result.failures.size()));
  for (const auto &[path, error] : result.failures)
    emit(log, fmt::format("  {}: {}", quoted(path), error.alternate()));
  // The files that could be edited are; the run still fails, naming the first that was not.
  return result.failures.front().second.context(
      fmt::format("Failed to suppress errors in {} of {} files; the others were written",
                  result.failures.size(), files.size()));
}

Result<size_t> remove_unused_ignores_from_serialized(std::vector<SerializedError> errors,
                                                     UnusedIgnoreKind kind, const OutcomeLog &log) {
  if (errors.empty()) return size_t{0};
  std::vector<SerializedError> selected;
  for (SerializedError &e : errors) {
    bool take = false;
    switch (kind) {
    case UnusedIgnoreKind::Torvane:
      take = e.name == "unused-ignore";
      break;
    case UnusedIgnoreKind::Type:
      take = e.name == "unused-type-ignore";
      break;
    case UnusedIgnoreKind::All:
      take = e.name == "unused-ignore" || e.name == "unused-type-ignore";
      break;
    }
    if (take) selected.push_back(std::move(e));
  }
  auto result = update_suppressions_in_files(group_by_file(std::move(selected)),
                                             CommentLocation::LineBefore, true, log);
  if (!result.failures.empty()) return std::move(result.failures.front().second);
  emit(log, fmt::format("Removed {} unused error suppression(s) in {} file(s)",
                        result.removed_count, result.written_files.size()));
  return result.removed_count;
}

Result<size_t> remove_unused_ignores(std::span<const Error> errors, UnusedIgnoreKind kind,
                                     const OutcomeLog &log) {
  std::vector<SerializedError> serialized;
  for (const Error &e : errors)
    if (auto s = serialized_error_from(e)) serialized.push_back(std::move(*s));
  if (errors.empty()) return size_t{0};
  return remove_unused_ignores_from_serialized(std::move(serialized), kind, log);
}

} // namespace torvane::error
