#include "python_model/module.h"

#include "util/check.h"

namespace torvane {

ModuleInner::ModuleInner(ModuleName name_, ModulePath path_, LinedBuffer buffer,
                         std::shared_ptr<const Notebook> notebook_)
    : name(name_), path(path_), lined_buffer(std::move(buffer)), notebook(std::move(notebook_)),
      is_generated(lined_buffer.contents().find("@generated") != std::string::npos) {}

ModuleInner::~ModuleInner() { delete ignore_.load(std::memory_order_acquire); }

Module Module::new_(ModuleName name, ModulePath path, std::shared_ptr<const std::string> text) {
  return Module(
      std::make_shared<const ModuleInner>(name, path, LinedBuffer(std::move(text)), nullptr));
}

Module Module::new_notebook(ModuleName name, ModulePath path,
                            std::shared_ptr<const Notebook> notebook) {
  TORVANE_CHECK(notebook != nullptr, "a notebook module needs its notebook");
  auto text = std::make_shared<const std::string>(notebook->source_code());
  return Module(
      std::make_shared<const ModuleInner>(name, path, LinedBuffer(std::move(text)), notebook));
}

const Ignore &Module::ignore() const {
  if (const Ignore *table = inner_->ignore_.load(std::memory_order_acquire)) return *table;
  auto lock = inner_->ignore_mu_.lock();
  if (const Ignore *table = inner_->ignore_.load(std::memory_order_acquire)) return *table;
  auto *table = new Ignore(
      Ignore::new_(contents(), notebook() != nullptr ? py::Mode::Ipython : py::Mode::Module));
  inner_->ignore_.store(table, std::memory_order_release);
  return *table;
}

std::optional<Ignore> Module::install_ignore(Ignore table) const {
  if (inner_->ignore_.load(std::memory_order_acquire) != nullptr) return table;
  auto lock = inner_->ignore_mu_.lock();
  if (inner_->ignore_.load(std::memory_order_acquire) != nullptr) return table;
  inner_->ignore_.store(new Ignore(std::move(table)), std::memory_order_release);
  return std::nullopt;
}

LspRange Module::to_lsp_range(py::TextRange range) const {
  const LinedBuffer &buffer = lined_buffer();
  LspPosition start = buffer.to_lsp_position(range.start, notebook());
  LspPosition end = buffer.to_lsp_position(range.end, notebook());
  if (notebook() != nullptr) {
    auto start_cell = buffer.to_cell_for_lsp(range.start, notebook());
    auto end_cell = buffer.to_cell_for_lsp(range.end, notebook());
    if (start_cell && end_cell && *start_cell != *end_cell) {
      end = LspPosition{start.line + 1, end.character};
    }
  }
  return LspRange{start, end};
}

bool Module::allows_top_level_await() const {
  if (notebook() != nullptr) return true;
  std::string_view text = contents();
  if (text.empty()) return false;
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line.size() >= 2 && line.starts_with("#!") &&
         line.find("--kernel ") != std::string_view::npos;
}

std::string Module::debug() const {
  return fmt::format("Module {{ name: {}, path: {}, .. }}", name().debug(), path().debug());
}

} // namespace torvane
