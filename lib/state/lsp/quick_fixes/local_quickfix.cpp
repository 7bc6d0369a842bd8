// The quick-fix list: every fix for one range of one module, in a fixed order of families
// (abstract members, unused imports, per diagnostic its data-driven fixes, its suppression
// and its kind's fixes, unused variables), grouped (auto-imports sorted first, generated
// code, single-edit fixes, multi-edit fixes), de-duplicated, and written with the module's
// line breaks.

#include "lib/error/errors.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

#include <set>
#include <tuple>

namespace torvane::quick_fixes {

void adapt_line_endings(std::vector<TextEdit> &edits) {
  for (TextEdit &e : edits) {
    std::string_view text = e.module.contents();
    size_t lf = text.find('\n');
    size_t cr = text.substr(0, lf).find('\r');
    if (cr == std::string_view::npos) continue;
    bool crlf = cr + 1 < text.size() && text[cr + 1] == '\n';
    std::string out;
    for (char c : e.text) {
      if (c == '\n')
        out += crlf ? "\r\n" : "\r";
      else
        out += c;
    }
    e.text = std::move(out);
  }
}

std::optional<std::vector<QuickFix>>
local_quickfix_code_actions_sorted(Transaction &t, const Handle &handle, uint32_t start,
                                   uint32_t end, ide::ImportFormat import_format,
                                   const ThreadPool &thread_pool) {
  std::optional<LoadedModule> loaded = load_module(t, handle);
  if (!loaded) return std::nullopt;
  const LoadedModule &m = *loaded;
  const Module &module = m.module;
  TextRange request{start, end};

  Handle handles[] = {handle};
  error::Errors errors = t.get_errors(handles);
  error::CollectedErrors collected = errors.collect_errors();
  error::CollectedErrors unused = errors.collect_unused_ignore_errors_for_display(collected);
  std::vector<const error::Error *> diagnostics;
  for (const error::Error &e : collected.shown) diagnostics.push_back(&e);
  for (const error::Error &e : collected.hints) diagnostics.push_back(&e);
  for (const error::Error &e : unused.shown) diagnostics.push_back(&e);
  for (const error::Error &e : unused.hints) diagnostics.push_back(&e);

  std::set<std::tuple<std::string, uint32_t, uint32_t, std::string>> seen;
  std::vector<QuickfixAction> auto_imports;
  std::vector<SingleEditFix> generated, local;
  std::vector<QuickFix> multi;
  auto through_seen = [&](std::optional<SingleEditFix> fix) {
    if (!fix) return;
    if (!seen.emplace(fix->title, fix->range.start, fix->range.end, fix->text).second) return;
    local.push_back(std::move(*fix));
  };

  if (auto fix = implement_abstract_members_code_actions(t, handle, m, request, import_format))
    multi.push_back(std::move(*fix));
  for (SingleEditFix &f : unused_import_actions(t, handle, m, request)) through_seen(std::move(f));

  bool suppressible =
      module.notebook() == nullptr && module.contents().find("@generated") == std::string::npos;
  for (const error::Error *e : diagnostics) {
    TextRange r = e->range();
    bool covers = r.start <= start && end <= r.end;
    ErrorKind kind = e->error_kind();
    if (covers) {
      for (const error::ErrorQuickFix &q : e->quick_fixes()) {
        if (auto *im = std::get_if<error::ErrorQuickFix::ImportModule>(&q.fix))
          through_seen(import_module_action(t, handle, m, r, im->module));
      }
      for (const error::ErrorQuickFix &q : e->quick_fixes()) {
        if (auto *en = std::get_if<error::ErrorQuickFix::ReplaceWithEnumMember>(&q.fix)) {
          through_seen(replace_with_enum_member_action(m, r, en->replacement));
          break;
        }
      }
      for (const error::ErrorQuickFix &q : e->quick_fixes()) {
        if (std::holds_alternative<error::ErrorQuickFix::AssertNotNone>(q.fix)) {
          through_seen(assert_not_none_action(m, r, kind));
          break;
        }
      }
      for (const error::ErrorQuickFix &q : e->quick_fixes()) {
        if (auto *cm =
                std::get_if<error::ErrorQuickFix::ReplaceDeprecatedContextManagerReturn>(&q.fix)) {
          if (auto fix =
                  replace_return_code_action(t, handle, m, r, cm->is_async == IsAsync::Async))
            multi.push_back(std::move(*fix));
          break;
        }
      }
      if (suppressible && kind != ErrorKind::RevealType && kind != ErrorKind::UnusedIgnore &&
          kind != ErrorKind::UnusedTypeIgnore)
        through_seen(add_torvane_ignore_code_action(module, *e));
    }
    switch (kind) {
    case ErrorKind::MissingOverrideDecorator:
      if (covers) {
        if (auto fix = add_override_action(t, m, r, thread_pool)) multi.push_back(std::move(*fix));
      }
      break;
    case ErrorKind::RedundantCast:
      if (auto fix = redundant_cast_code_action(module, m.tree(), r)) {
        if (covers || (fix->range.start <= start && end <= fix->range.end))
          local.push_back(std::move(*fix));
      }
      break;
    case ErrorKind::UnknownName:
    case ErrorKind::UnimportedDirective:
      if (covers) {
        if (std::optional<std::string_view> name = code_at_range(module.contents(), r)) {
          for (QuickfixAction &a :
               auto_import_actions(t, handle, m, *name, import_format, thread_pool))
            auto_imports.push_back(std::move(a));
        }
        for (SingleEditFix &f : generate_code_actions(t, handle, m, r)) {
          if (seen.emplace(f.title, f.range.start, f.range.end, f.text).second)
            generated.push_back(std::move(f));
        }
      }
      break;
    case ErrorKind::UnnecessaryTypeConversion:
      if (auto fix = remove_unnecessary_conversion_action(m, r)) {
        if (covers || (fix->second.start <= start && end <= fix->second.end))
          local.push_back(std::move(fix->first));
      }
      break;
    case ErrorKind::UnusedIgnore:
    case ErrorKind::UnusedTypeIgnore:
      if (covers) through_seen(remove_unused_ignore_code_action(module, *e, request));
      break;
    default:
      break;
    }
  }
  for (SingleEditFix &f : unused_variable_actions(t, handle, m, request))
    local.push_back(std::move(f));

  std::stable_sort(auto_imports.begin(), auto_imports.end(),
                   [](const QuickfixAction &a, const QuickfixAction &b) {
                     return std::tie(a.is_private_module, a.is_deprecated, a.title) <
                            std::tie(b.is_private_module, b.is_deprecated, b.title);
                   });
  std::vector<QuickFix> out;
  const TextEdit *last = nullptr;
  for (const QuickfixAction &a : auto_imports) {
    if (last && last->module.path() == a.edit.module.path() && last->range == a.edit.range &&
        last->text == a.edit.text)
      continue;
    last = &a.edit;
    out.push_back(QuickFix{a.title, {a.edit}});
  }
  for (SingleEditFix &f : generated) out.push_back(wrap_single(std::move(f)));
  for (SingleEditFix &f : local) out.push_back(wrap_single(std::move(f)));
  for (QuickFix &f : multi) out.push_back(std::move(f));
  for (QuickFix &f : out) adapt_line_endings(f.edits);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<LocalRefactorCodeAction> remove_all_redundant_casts(Transaction &t,
                                                                  const Handle &handle) {
  std::optional<LoadedModule> loaded = load_module(t, handle);
  if (!loaded) return std::nullopt;
  Handle handles[] = {handle};
  error::CollectedErrors collected = t.get_errors(handles).collect_errors();
  LocalRefactorCodeAction action{"Remove all redundant casts", {}, "source.fixAll.torvane"};
  for (const auto *list : {&collected.shown, &collected.hints}) {
    for (const error::Error &e : *list) {
      if (e.error_kind() != ErrorKind::RedundantCast) continue;
      if (auto fix = redundant_cast_code_action(loaded->module, loaded->tree(), e.range()))
        action.edits.push_back(TextEdit{fix->module, fix->range, fix->text});
    }
  }
  if (action.edits.empty()) return std::nullopt;
  std::sort(action.edits.begin(), action.edits.end(), [](const TextEdit &a, const TextEdit &b) {
    return std::pair(a.range.start, a.range.end) < std::pair(b.range.start, b.range.end);
  });
  return action;
}

} // namespace torvane::quick_fixes
