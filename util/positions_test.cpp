#include "util/positions.h"

#include <cstring>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace torvane {

void PrintTo(const DisplayPos &pos, std::ostream *os) { *os << pos.debug(); }

namespace {

LinedBuffer buffer(std::string text) { return LinedBuffer(std::make_shared<std::string>(text)); }

DisplayPos src(uint32_t line, uint32_t column) {
  return DisplayPos::source(LineNumber(line), column);
}

TEST(LineIndex, LineBreaks) {
  struct Case {
    const char *text;
    TextSize offset;
    uint32_t line;
    uint32_t column;
  };
  for (const Case &c : {Case{"", 0, 1, 1}, Case{"a\r\nb", 3, 2, 1}, Case{"a\r\nb", 2, 1, 3},
                        Case{"a\rb", 2, 2, 1}, Case{"a\n\rb", 3, 3, 1}, Case{"a\nb\n", 4, 3, 1}}) {
    LinedBuffer b = buffer(c.text);
    EXPECT_EQ(b.display_pos(c.offset), src(c.line, c.column)) << c.text << " @" << c.offset;
  }
  EXPECT_EQ(buffer("").to_lsp_position(0), (LspPosition{0, 0}));
}

// Line starts and the ASCII flag, read sixteen and eight bytes at a time, agree with a
// byte-by-byte reading wherever a break or a non-ASCII byte falls against the blocks and words.
TEST(LineIndex, BreaksAtEveryPlaceInAWord) {
  auto reference = [](std::string_view text) {
    std::vector<TextSize> starts = {0};
    for (size_t i = 0; i < text.size(); ++i) {
      bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
      if (text[i] == '\n' || (text[i] == '\r' && !crlf))
        starts.push_back(static_cast<TextSize>(i + 1));
    }
    return starts;
  };
  for (std::string_view piece :
       {"\n", "\r\n", "\r", "\t", "\xC3\xA9", "\x0D\x0D\n", "\n\r\n\r\r\n\n\n\r"}) {
    for (size_t at = 0; at < 40; ++at) {
      for (size_t length : {at, at + 1, at + 9, at + 17, size_t{24}, size_t{47}}) {
        std::string text(std::max(length, at), 'x');
        text.insert(at, piece);
        LineIndex index(text);
        EXPECT_EQ(index.line_starts(), reference(text)) << at << " " << length;
        EXPECT_EQ(index.is_ascii(), piece != "\xC3\xA9") << at << " " << length;
        // A line's content ends at its first "\r" or "\n".
        for (uint32_t line = 0; line <= index.line_count() + 1; ++line) {
          size_t end = text.find_first_of("\r\n", index.line_start(line, text.size()));
          if (end == std::string::npos) end = text.size();
          EXPECT_EQ(index.line_content_end(text, line), end) << at << " " << length << " " << line;
        }
      }
    }
  }
}

TEST(LinedBuffer, ColumnsInCharactersAndUtf16) {
  // "é" is two bytes, "𝄞" four (two UTF-16 units).
  LinedBuffer b = buffer("x\n\xF0\x9D\x84\x9Ex\n\xC3\xA9z");
  TextSize x = 2 + 4;
  EXPECT_EQ(b.display_pos(x), src(2, 2));
  EXPECT_EQ(b.to_lsp_position(x), (LspPosition{1, 2}));
  // Inside a character: the character's own position.
  EXPECT_EQ(b.display_pos(2 + 2), src(2, 1));
  TextSize e = 2 + 4 + 1 + 1;
  EXPECT_EQ(b.display_pos(e + 1), src(3, 1));
  EXPECT_EQ(b.display_pos(e + 2), src(3, 2));
  // Past the end: the end of the text.
  EXPECT_EQ(b.display_pos(1000), src(3, 3));
  EXPECT_EQ(b.to_lsp_position(1000), (LspPosition{2, 2}));
  // Back from editor positions.
  EXPECT_EQ(b.from_lsp_position({1, 2}), x);
  EXPECT_EQ(b.from_lsp_position({1, 1}), x); // between the two units: after the character
  EXPECT_EQ(b.from_lsp_position({2, 1}), e + 2);
}

TEST(LinedBuffer, ByteOrderMarkOnlyShiftsTheFirstDisplayLine) {
  LinedBuffer b = buffer("\xEF\xBB\xBFx = 1\ny\n");
  EXPECT_EQ(b.display_pos(3), src(1, 1));
  EXPECT_EQ(b.to_lsp_position(3), (LspPosition{0, 1}));
  EXPECT_EQ(b.display_pos(9), src(2, 1));
  EXPECT_EQ(b.display_pos(0), src(1, 1)); // never below 1
}

TEST(LinedBuffer, FromLspPositionClamps) {
  LinedBuffer b = buffer("abc\ndef\n");
  EXPECT_EQ(b.from_lsp_position({0, 100}), 3u); // before the line feed
  EXPECT_EQ(b.from_lsp_position({1000, 0}), 8u);
  LinedBuffer ten = buffer("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  EXPECT_EQ(ten.from_lsp_position({1000, 5}), ten.len());
  LinedBuffer crlf = buffer("ab\r\ncd");
  EXPECT_EQ(crlf.from_lsp_position({0, 9}), 2u);
  EXPECT_EQ(crlf.from_lsp_position({1, 1}), 5u);
}

TEST(LinedBuffer, Cuts) {
  LinedBuffer b = buffer("a\nb\nc");
  EXPECT_EQ(b.content_in_line_range(LineNumber(2), LineNumber(2)), "b\n");
  EXPECT_EQ(b.content_in_line_range(LineNumber(3), LineNumber(3)), "c");
  EXPECT_EQ(b.content_in_line_range(LineNumber(1), LineNumber(2)), "a\nb\n");
  EXPECT_EQ(b.content_in_line_range(LineNumber(4), LineNumber(3)), "");
  EXPECT_EQ(b.code_at(2, 100), "b\nc");
  LinedBuffer wide = buffer("\xC3\xA9\xC3\xA9");
  EXPECT_EQ(wide.code_at(1, 3), "\xC3\xA9"); // both ends move to their character's start
  struct Range {
    uint32_t start, end;
  };
  EXPECT_EQ(b.code_at(Range{0, 1}), "a");
  EXPECT_DEATH(b.content_in_line_range(LineNumber(5), LineNumber(5)), "line range");
  EXPECT_DEATH(b.code_at(2, 1), "start.raw <= end.raw");
}

TEST(LinedBuffer, FromTextRefusesInvalidUtf8) {
  auto bad = LinedBuffer::from_text("ok\xFF");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "The text is not valid UTF-8 (at byte 2)");
  EXPECT_TRUE(LinedBuffer::from_text("\xE2\x82\xAC").ok());
  // The unchecked buffer still answers without crashing.
  LinedBuffer raw = buffer("\xFF\xFE\x80\n\x80x");
  EXPECT_EQ(raw.display_pos(5).line, LineNumber(2));
  EXPECT_LE(raw.from_lsp_position({1, 9}), raw.len());
}

// The valid prefix, read sixty-four and eight bytes at a time over ASCII, ends at the first
// bad byte wherever it falls against the blocks, also after a valid character in the block.
TEST(Utf8ValidPrefix, BadByteAtEveryPlaceInABlock) {
  struct Bad {
    const char *bytes;
    size_t valid; // bytes of `bytes` that still belong to the valid prefix
  };
  const Bad bads[] = {{"\xFF", 0},         {"\xC0\x80", 0},         {"\xE2\x82", 0},
                      {"\xED\xA0\x80", 0}, {"\xF4\x90\x80\x80", 0}, {"\xC3\xA9\x80", 2}};
  for (size_t lead : {size_t{0}, size_t{5}}) {
    for (size_t at = lead; at < 150; ++at) {
      for (const Bad &bad : bads) {
        std::string text(200, 'a');
        if (lead != 0) text.replace(0, 2, "\xC3\xA9");
        text.replace(at, std::strlen(bad.bytes), bad.bytes);
        EXPECT_EQ(utf8_valid_prefix(text), at + bad.valid) << "at " << at << " lead " << lead;
        EXPECT_FALSE(is_valid_utf8(text));
      }
      std::string good(at, 'a');
      good += "\xE2\x82\xAC";
      EXPECT_EQ(utf8_valid_prefix(good), good.size()) << "at " << at;
    }
  }
}

TEST(DisplayRange, Renderings) {
  EXPECT_EQ((DisplayRange{src(3, 5), src(3, 5)}).to_string(), "3:5");
  EXPECT_EQ((DisplayRange{src(3, 5), src(3, 9)}).to_string(), "3:5-9");
  EXPECT_EQ(fmt::format("{}", (DisplayRange{src(3, 5), src(4, 2)})), "3:5-4:2");
  DisplayPos nb = DisplayPos::notebook(3, LineNumber(2), LineNumber(7), 4);
  EXPECT_EQ((DisplayRange{nb, nb}).to_string(), "2:4");
  // Equal columns on two lines still give both ends; the largest numbers are written whole.
  EXPECT_EQ((DisplayRange{src(3, 5), src(4, 5)}).to_string(), "3:5-4:5");
  EXPECT_EQ((DisplayRange{src(1, 0), src(UINT32_MAX, UINT32_MAX)}).to_string(),
            "1:0-4294967295:4294967295");
  std::string out = "\"";
  (DisplayRange{src(10, 1), src(10, 12)}).append_to(out);
  EXPECT_EQ(out, "\"10:1-12");
  EXPECT_EQ(src(3, 5).debug(), "Source { line: LineNumber(3), column: 5 }");
  EXPECT_EQ(nb.debug(),
            "Notebook { cell: 3, cell_line: LineNumber(2), line: LineNumber(7), column: 4 }");
  EXPECT_EQ(LineNumber(12).debug(), "LineNumber(12)");
  EXPECT_EQ(LineNumber::from_zero_indexed(UINT32_MAX).get(), UINT32_MAX);
}

struct RecordingHasher {
  std::vector<std::pair<int, uint64_t>> writes;
  void write_u64(uint64_t v) { writes.emplace_back(64, v); }
  void write_u32(uint32_t v) { writes.emplace_back(32, v); }
};

TEST(DisplayPos, HashFeedsVariantThenFields) {
  RecordingHasher h;
  DisplayPos::notebook(3, LineNumber(2), LineNumber(7), 4).hash(h);
  std::vector<std::pair<int, uint64_t>> want = {{64, 1}, {32, 3}, {32, 2}, {32, 7}, {32, 4}};
  EXPECT_EQ(h.writes, want);
  RecordingHasher s;
  src(3, 5).hash(s);
  want = {{64, 0}, {32, 3}, {32, 5}};
  EXPECT_EQ(s.writes, want);
}

Notebook notebook_of(std::vector<std::pair<CellKind, std::string>> cells) {
  std::vector<NotebookCell> out;
  for (auto &[kind, source] : cells)
    out.push_back(NotebookCell{kind, source, std::nullopt, nullptr});
  return *Notebook::from_cells(std::move(out));
}

TEST(LinedBuffer, NotebookPositions) {
  // Cells: markdown, code (2 lines), code.
  Notebook nb = notebook_of({{CellKind::Markdown, "# title"},
                             {CellKind::Code, "x = 1\ny = 2"},
                             {CellKind::Code, "a = 1\nb = x"}});
  LinedBuffer b(std::make_shared<std::string>(nb.source_code()));
  ASSERT_EQ(nb.source_code(), "x = 1\ny = 2\na = 1\nb = x\n");
  TextSize in_third = 12 + 6 + 4; // the "x" of "b = x"
  DisplayPos pos = b.display_pos(in_third, &nb);
  EXPECT_EQ(pos, DisplayPos::notebook(3, LineNumber(2), LineNumber(4), 5));
  EXPECT_EQ(b.to_cell_for_lsp(in_third, &nb), 1u);
  EXPECT_EQ(b.to_lsp_position(in_third, &nb), (LspPosition{1, 4}));
  EXPECT_EQ(b.from_lsp_position({1, 4}, &nb, 1u), in_third);
  EXPECT_EQ(b.to_cell_for_lsp(in_third, nullptr), std::nullopt);
  EXPECT_EQ(b.display_pos(in_third), src(4, 5));
}

TEST(LinedBuffer, NotebookWithShellCellCountsEditorCodeCells) {
  // The shell-like cell is a code cell for the editor but is not analysed.
  Notebook nb = notebook_of({{CellKind::Code, "!ls\n%%bash\necho"},
                             {CellKind::Code, "import os"},
                             {CellKind::Code, "x = os"}});
  LinedBuffer b(std::make_shared<std::string>(nb.source_code()));
  ASSERT_EQ(nb.source_code(), "import os\nx = os\n");
  TextSize x = 10;
  EXPECT_EQ(b.to_cell_for_lsp(x, &nb), 2u);
  EXPECT_EQ(b.from_lsp_position({0, 0}, &nb, 2u), x);
  EXPECT_EQ(b.display_pos(x, &nb), DisplayPos::notebook(3, LineNumber(1), LineNumber(2), 1));
}

} // namespace
} // namespace torvane
