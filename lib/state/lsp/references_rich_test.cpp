// Cross-module references on real code: definitions picked in a copy of Debian's rich must
// have exactly the references that a plain-text search for their name finds, once each hit
// is filtered by the checker's own definition lookup at that hit: every hit that leads to the
// definition is a reference (none missed), and every reference is such a hit (none foreign).

#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/testing/workspace.h"
#include "util/testing/temp_tree.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace torvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kRich = "/usr/lib/python3/dist-packages/rich";

struct Picked {
  Handle handle;
  ide::FindDefinitionItemWithDocstring item;
};

std::string where(const Module &m, ide::TextRange r, const fs::path &root) {
  DisplayPos p = m.display_pos(r.start);
  return fmt::format("{}:{}:{}", m.path().as_path().lexically_relative(root).generic_string(),
                     p.line.get(), p.column);
}

TEST(ReferencesRich, AgreeWithTextSearch) {
  if (!fs::exists(kRich)) GTEST_SKIP() << "Debian's python3-rich is not installed";
  Workspace ws(kRich, torvane::testing::process_temp_path("ide_rich"), 4);
  std::unique_ptr<CommittingTransaction> t = ws.analyse();
  const ide::FindPreference pref = ide::FindPreference::references();
  // Hits are filtered as rename sees them: a class named in a call is a reference to the
  // class, not to the constructor the call resolves to.
  const ide::FindPreference at_hit = ide::FindPreference::rename();

  // Top-level classes and functions and some methods of a few central modules.
  std::vector<Picked> picked;
  for (std::string_view name : {"console", "text", "style", "segment", "measure", "padding"}) {
    const fs::path file = ws.root() / "rich" / fmt::format("{}.py", name);
    const Handle h = ws.handle(file);
    std::shared_ptr<const Exports> data = t->get_exports_data(h);
    std::optional<Module> module = ide::loaded_module(*t, h);
    ASSERT_TRUE(data && module);
    size_t top = 0, methods = 0;
    for (const FlatSymbol &s : data->symbols()) {
      const bool is_top =
          s.parent == 0 && (s.kind == SymbolKind::Class || s.kind == SymbolKind::Function);
      const bool is_method = s.parent != 0 && s.kind == SymbolKind::Method &&
                             !module->code_at(s.name_range).starts_with("__");
      if (!(is_top && top < 3) && !(is_method && methods < 2)) continue;
      ide::Found<ide::DefinitionList> found = ide::find_definition(*t, h, s.name_range.start, pref);
      auto *list = std::get_if<ide::DefinitionList>(&found);
      if (list == nullptr || list->size() != 1) continue;
      picked.push_back(Picked{h, list->front()});
      (is_top ? top : methods)++;
    }
  }
  ASSERT_GE(picked.size(), 20u);

  size_t checked_hits = 0;
  for (const Picked &p : picked) {
    const ide::TextRangeWithModule def{p.item.module, p.item.definition_range};
    const std::string name(p.item.module.code_at(p.item.definition_range));
    SCOPED_TRACE(fmt::format("{} at {}", name, where(def.module, def.range, ws.root())));
    std::optional<ide::GlobalReferences> refs = ide::find_global_references_from_definition(
        *t, p.handle.sys_info(), p.item.metadata, def, ide::ReferenceOptions{true, true, false});
    ASSERT_TRUE(refs.has_value());
    std::set<std::string> reported;
    for (const auto &[module, ranges] : *refs) {
      for (ide::TextRange r : ranges) reported.insert(where(module, r, ws.root()));
    }
    // Every whole-word occurrence of the name that the checker resolves to the definition.
    std::set<std::string> expected;
    for (const fs::path &file : ws.files()) {
      const Handle h = ws.handle(file);
      std::optional<Module> module = ide::loaded_module(*t, h);
      if (!module) continue;
      std::string_view text = module->contents();
      size_t from = 0;
      while (from < text.size()) {
        std::optional<ide::TextRange> hit = ide::find_symbol_range_in_text(text.substr(from), name);
        if (!hit) break;
        const ide::TextRange at{hit->start + static_cast<uint32_t>(from),
                                hit->end + static_cast<uint32_t>(from)};
        from = at.end;
        ++checked_hits;
        ide::Found<ide::DefinitionList> found = ide::find_definition(*t, h, at.start, at_hit);
        bool leads = false;
        if (auto *list = std::get_if<ide::DefinitionList>(&found)) {
          for (const auto &item : *list)
            leads = leads ||
                    (item.module.path() == def.module.path() && item.definition_range == def.range);
        }
        if (!leads) {
          // A name in a quoted annotation: the checker binds it where it stands in the text.
          std::optional<ide::ExportResult> e =
              ide::key_to_export(*t, h, binding::Key::bound_name(at), pref);
          leads = e && e->handle.path() == def.module.path() && e->range == def.range;
        }
        if (leads) expected.insert(where(*module, at, ws.root()));
      }
    }
    std::vector<std::string> missed, foreign;
    std::set_difference(expected.begin(), expected.end(), reported.begin(), reported.end(),
                        std::back_inserter(missed));
    std::set_difference(reported.begin(), reported.end(), expected.begin(), expected.end(),
                        std::back_inserter(foreign));
    EXPECT_TRUE(missed.empty()) << "missed: " << fmt::format("{}", fmt::join(missed, ", "));
    EXPECT_TRUE(foreign.empty()) << "foreign: " << fmt::format("{}", fmt::join(foreign, ", "));
    EXPECT_FALSE(expected.empty());
  }
  EXPECT_GT(checked_hits, 100u);
}

} // namespace
} // namespace torvane::testing
