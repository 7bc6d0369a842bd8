// `Module`: one loaded module as every later stage sees it: its name, path, text with line
// index, notebook (if any), the "@generated" mark, and its suppression table, computed once
// on first request (or installed earlier by the engine from its parse's tokens). Shared by
// pointer and compared by identity: two loads of one file are two modules.

#pragma once

#include "python_model/ignore.h"
#include "python_model/module_name.h"
#include "python_model/module_path.h"
#include "python_parser/text_size.h"
#include "util/lock.h"
#include "util/notebook.h"
#include "util/positions.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace torvane {

struct LspRange {
  LspPosition start;
  LspPosition end;
  friend bool operator==(LspRange, LspRange) = default;
};

class ModuleInner {
public:
  ModuleInner(ModuleName name, ModulePath path, LinedBuffer buffer,
              std::shared_ptr<const Notebook> notebook);
  ~ModuleInner();

  ModuleName name;
  ModulePath path;
  LinedBuffer lined_buffer;
  std::shared_ptr<const Notebook> notebook;
  bool is_generated;

private:
  friend class Module;
  // The suppression table: null until computed or installed, then never changed.
  mutable std::atomic<const Ignore *> ignore_{nullptr};
  // Held while the table is stored, so that it is stored once; read without it.
  mutable Mutex<char> ignore_mu_;
};

class Module {
public:
  // A plain module; the text is shared, not copied.
  static Module new_(ModuleName name, ModulePath path, std::shared_ptr<const std::string> text);
  // A notebook module: the text is the notebook's joined source.
  static Module new_notebook(ModuleName name, ModulePath path,
                             std::shared_ptr<const Notebook> notebook);

  ModuleName name() const { return inner_->name; }
  ModulePath path() const { return inner_->path; }
  const LinedBuffer &lined_buffer() const { return inner_->lined_buffer; }
  const std::string &contents() const { return inner_->lined_buffer.contents(); }
  // Null for a plain module.
  const Notebook *notebook() const { return inner_->notebook.get(); }
  const std::shared_ptr<const Notebook> &shared_notebook() const { return inner_->notebook; }
  bool is_generated() const { return inner_->is_generated; }

  // The suppression table; the first caller computes it from the text, concurrent callers
  // wait for that result.
  const Ignore &ignore() const;
  // Stores `table` if no table is stored yet (returns nothing); otherwise hands `table` back
  // so that the caller can compare it with the stored one.
  std::optional<Ignore> install_ignore(Ignore table) const;

  std::string_view code_at(py::TextRange range) const {
    return lined_buffer().code_at(range.start, range.end);
  }
  uint32_t line_count() const { return lined_buffer().line_count(); }
  DisplayPos display_pos(uint32_t offset) const {
    return lined_buffer().display_pos(offset, notebook());
  }
  DisplayRange display_range(py::TextRange range) const {
    return lined_buffer().display_range(range.start, range.end, notebook());
  }
  // An editor range; in a notebook a range spanning two cells ends on the line after its
  // start.
  LspRange to_lsp_range(py::TextRange range) const;
  // True for notebooks and for scripts whose shebang line passes "--kernel ".
  bool allows_top_level_await() const;

  // Module { name: ..., path: ..., .. }
  std::string debug() const;

  friend bool operator==(const Module &a, const Module &b) { return a.inner_ == b.inner_; }
  size_t hash() const { return std::hash<const void *>()(inner_.get()); }

private:
  explicit Module(std::shared_ptr<const ModuleInner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const ModuleInner> inner_;
};

} // namespace torvane

template <> struct std::hash<torvane::Module> {
  size_t operator()(const torvane::Module &m) const { return m.hash(); }
};
