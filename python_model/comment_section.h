// Section comments that divide a long module ("# Helpers ----", "## Setup ===="): one record
// per matching line, in line order, for outline entries and folding regions.

#pragma once

#include "python_model/module.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

struct CommentSection {
  std::string title;
  // Number of leading "#".
  uint32_t level = 0;
  // The whole line, its break excluded.
  uint32_t start = 0;
  uint32_t end = 0;
  // 0-based.
  uint32_t line_number = 0;

  friend bool operator==(const CommentSection &, const CommentSection &) = default;

  // Lines are split at line feeds; `line_starts` is the module's line index (start offset of
  // every line), used for the records' offsets.
  // The section comments of a module, in line order.
  static std::vector<CommentSection> extract_from_module(const Module &module);
  static std::vector<CommentSection> extract_from_text(std::string_view text,
                                                       std::span<const uint32_t> line_starts);
};

} // namespace torvane
