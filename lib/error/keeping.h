// `ErrorKeeping`: which errors a module's collectors keep whole. An error whose kind the file's
// configuration turns off (severity `ignore`) and that no suppression comment can act on is
// never shown, counted, matched against a baseline or used by a comment; a collector that has
// a keeping records such an error without its message: its kind and range, so that a check
// asking "did this attempt fail?" sees it as before, and nothing is formatted for it.
//
// Kinds that count as hard (collector.h, `has_hard`) are always kept whole, as is every error
// of a module that has a suppression comment: the gathering reads their messages or lines.

#pragma once

#include "config/config_file.h"
#include "config/error_kind.h"
#include "lib/error/ranges.h"
#include "python_model/module.h"

#include <bitset>
#include <memory>

namespace torvane::error {

class ErrorKeeping {
public:
  // What the collectors of `module` keep under `config` (the error settings of its file) and
  // `ranges` (its file-level suppressions); null when they keep every error whole.
  static std::shared_ptr<const ErrorKeeping>
  for_module(const ErrorConfig &config, const Module &module, const ModuleRanges &ranges);

  // What an attempt whose errors nobody will see keeps: the kinds that count as hard (the
  // attempts are compared by their number, which needs their texts).
  static const ErrorKeeping &hard_only();

  // Whether an error of `kind` is recorded with its message.
  bool keeps(ErrorKind kind) const { return !skipped_.test(index_of(kind)); }
  // Whether every kind `other` keeps whole is kept whole here too.
  bool keeps_all_of(const ErrorKeeping &other) const { return (skipped_ & ~other.skipped_).none(); }

private:
  std::bitset<kErrorKindCount> skipped_;
};

} // namespace torvane::error
