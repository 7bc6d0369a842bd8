/*
 * Checks which comment lines count as sections and what titles, levels and offsets their records
 * carry, then that the text and module entry points agree on the same input.
 */
#include "python_model/comment_section.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

// Builds the line index by hand. Text that ends in a line feed gets a last entry equal to its
// size, and empty text gives the one entry 0.
std::vector<uint32_t> lf_line_starts(std::string_view text) {
  std::vector<uint32_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(static_cast<uint32_t>(i + 1));
  }
  return starts;
}

TEST(CommentSection, FindsDecoratedComments) {
  const std::string text = "# Setup ----\n"
                           "x = 1\n"
                           "## Data  loading - part 2 ======   \n"
                           "# Three ---\n"
                           "  # Indented ----\n"
                           "#NoSpace ----\n"
                           "# Trailing ---- x\n"
                           "### Deep #####\r\n";
  auto sections = CommentSection::extract_from_text(text, lf_line_starts(text));
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0], (CommentSection{"Setup", 1, 0, 12, 0}));
  EXPECT_EQ(sections[1].title, "Data  loading - part 2");
  EXPECT_EQ(sections[1].level, 2u);
  EXPECT_EQ(sections[1].line_number, 2u);
  // The two lines before take 13 and 6 bytes, hence 19. The end counts the three trailing blanks,
  // which the title drops.
  EXPECT_EQ(sections[1].start, 19u);
  EXPECT_EQ(sections[1].end, 19u + 35u);
  EXPECT_EQ(sections[2].title, "Deep");
  EXPECT_EQ(sections[2].level, 3u);
  EXPECT_EQ(sections[2].line_number, 7u);
  EXPECT_TRUE(CommentSection::extract_from_text("x = 1\n# plain comment\n", {}).empty());
  Module m = Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("/m.py"),
                          std::make_shared<const std::string>(text));
  EXPECT_EQ(CommentSection::extract_from_module(m), sections);
}

} // namespace
} // namespace torvane
