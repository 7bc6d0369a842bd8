// Stub emission: the items of one module (extract.h) as the text of its `.pyi` file: the
// `__future__` imports, the `typing` and `_typeshed` import lines the annotations need, then
// the items with the blank lines of the usual stub layout (two around top-level functions and
// classes, one inside classes, none between consecutive imports or variables).

#pragma once

#include "lib/stubgen/extract.h"

#include <span>
#include <string>
#include <string_view>

namespace torvane::stubgen {

// The previous item's kind, or nothing written yet at this level.
inline constexpr uint8_t kStartState = 255;

void emit_items(std::span<const StubItem> items, std::string &out, std::string_view indent,
                uint8_t previous);

// The whole stub text of a module; ends with a line break. `import_lines` (the classes that
// solved annotations name) follow the `typing` and `_typeshed` lines.
std::string emit_stub(std::span<const StubItem> items, const annotation::TypingImports &imports,
                      bool incomplete, std::span<const std::string> import_lines = {});

// The stub of one analysed module: its items extracted, then extracted again with the
// module-level names that kept text refers to (a private alias used in a public signature),
// until no more are needed; the imports of the classes that solved annotations name.
std::string module_stub_text(const alt::Answers &answers, const Module &module, ModuleName name,
                             bool is_init, ExtractionFlags flags);

} // namespace torvane::stubgen
