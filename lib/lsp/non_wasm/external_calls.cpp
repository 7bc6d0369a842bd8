// Incoming calls from the references an outside provider knows: each reported range that
// stands on the callee of a call in its file becomes a call-hierarchy entry named by the
// function, method or module the call stands in. The files are read and parsed on their own;
// no configuration or search path of the analysis is consulted.

#include "lib/lsp/non_wasm/external_provider.h"

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/server/documents.h"
#include "python_parser/parser.h"
#include "util/fs.h"
#include "util/line_index.h"
#include "util/log.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::lsp {

namespace {

// A name that is not valid text ends the walk, as a missing one does.
bool valid_component(const std::string &name) { return !name.empty() && is_valid_utf8(name); }

// The default kind serves both a plain function and the `<module>` entry, so only the method
// branch in `outside_caller` has to change it. `range` is the whole definition and `selection`
// just its name, except for a module, where both are the whole file.
struct OutsideCaller {
  std::string full_name;
  lsp_types::SymbolKind kind = lsp_types::SymbolKind::Function;
  py::TextRange range;
  py::TextRange selection;
};

// The caller of a reference at `offset`, when the offset lies on the callee of its innermost
// covering call.
std::optional<std::pair<OutsideCaller, py::TextRange>>
outside_caller(const py::ModModule &ast, ModuleName module, uint32_t offset) {
  // The nodes run from innermost to outermost: the first call met is the closest one, and the
  // parent of `nodes[i]` is `nodes[i + 1]`. For `h(f(3))` with the offset on `f`, the call found
  // is `f(3)`, not `h(...)`.
  const std::vector<py::NodeRef> nodes = Ast::locate_node(ast, offset);
  const py::ExprCall *call = nullptr;
  for (const py::NodeRef &node : nodes) {
    if ((call = node.dyn<py::ExprCall>())) break;
  }
  if (!call) return std::nullopt;
  // The callee range is half-open, so an offset on the opening parenthesis or in the arguments is
  // refused. In `print(f)` the innermost call around `f` has `print` as its callee, so a bare `f`
  // gives no caller.
  const py::TextRange callee = call->func.range();
  if (!(callee.start <= offset && offset < callee.end)) return std::nullopt;
  OutsideCaller caller;
  // This stands when the loop below meets no function, which includes a call placed directly in a
  // class body.
  caller.full_name = fmt::format("{}.<module>", module);
  caller.range = ast.range;
  caller.selection = ast.range;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto *function = nodes[i].dyn<py::StmtFunctionDef>();
    if (!function) continue;
    // Only the node directly around the function counts as its owner. A method therefore carries
    // the name of its nearest class alone, and a function nested in another function is named by
    // the module and itself, without the outer one.
    const auto *owner = i + 1 < nodes.size() ? nodes[i + 1].dyn<py::StmtClassDef>() : nullptr;
    if (owner) {
      caller.full_name = fmt::format("{}.{}.{}", module, owner->name.view(), function->name.view());
      caller.kind = lsp_types::SymbolKind::Method;
    } else {
      caller.full_name = fmt::format("{}.{}", module, function->name.view());
    }
    caller.range = function->range;
    caller.selection = function->name.range;
    break;
  }
  // The reported range starts at the callee rather than at `offset`, so for `a.f(1)` with the
  // reference on `f` it covers the whole of `a.f(1)`.
  return std::pair{std::move(caller), py::TextRange{callee.start, call->range.end}};
}

void append_file_calls(const lsp_types::Url &url, const std::vector<lsp_types::Range> &ranges,
                       std::vector<lsp_types::CallHierarchyIncomingCall> &out) {
  std::optional<std::filesystem::path> path;
  if (url.scheme() == "file") path = uri_to_path(url);
  if (!path) {
    TORVANE_LOG_DEBUG("Skipping external reference: cannot convert URL to file path: {}",
                      url.as_str());
    return;
  }
  Result<std::string> text = read_to_string(*path, ReadLimit::Source);
  if (!text.ok()) {
    TORVANE_LOG_DEBUG("Skipping external reference: cannot read file: {}", path->string());
    return;
  }
  const ModuleName name = module_name_from_file_path(*path);
  const bool interface = path->extension() == ".pyi";
  // The module takes over the text, and the parser below reads it from there. The offsets from
  // `lined_buffer()` and the ranges in the tree thus refer to the same characters, which the
  // comparison in `outside_caller` depends on.
  const Module module = Module::new_(name, ModulePath::filesystem(*path),
                                     std::make_shared<const std::string>(std::move(text).value()));
  py::ParseOptions options;
  options.source = interface ? py::SourceType::Stub : py::SourceType::Python;
  const py::Parsed parsed = py::parse_module(module.contents(), options);
  for (const lsp_types::Range &range : ranges) {
    // Only the start of a reported range is used; its end has no influence.
    const uint32_t offset = module.lined_buffer().from_lsp_position(
        LspPosition{range.start.line, range.start.character});
    auto found = outside_caller(parsed.module, name, offset);
    if (!found) continue;
    const OutsideCaller &caller = found->first;
    // The short name is what follows the last dot: "pkg.user.C.m" shows as "m", with the full name
    // kept in `detail`.
    const size_t dot = caller.full_name.rfind('.');
    lsp_types::CallHierarchyIncomingCall entry;
    entry.from.name =
        dot == std::string::npos ? caller.full_name : caller.full_name.substr(dot + 1);
    entry.from.kind = caller.kind;
    entry.from.detail = caller.full_name;
    entry.from.uri = url;
    entry.from.range = to_protocol_range(module, caller.range);
    entry.from.selection_range = to_protocol_range(module, caller.selection);
    // Each entry holds one range, so two calls inside the same function give two entries and are
    // not grouped.
    entry.from_ranges = {to_protocol_range(module, found->second)};
    out.push_back(std::move(entry));
  }
}

} // namespace

ModuleName module_name_from_file_path(const std::filesystem::path &path) {
  std::string stem = path.filename().empty() ? std::string() : path.stem().string();
  if (!valid_component(stem)) stem = "__unknown__";
  // Filled from the file outwards and reversed at the end. For root/pkg/sub/mod.py it collects
  // mod, sub, pkg, stops at root, which has no `__init__.py`, and gives "pkg.sub.mod".
  std::vector<std::string> components;
  if (stem != "__init__") components.push_back(stem);
  // Passing an error code keeps `is_regular_file` from throwing; a directory that cannot be
  // examined simply ends the walk.
  std::error_code ec;
  for (std::filesystem::path dir = path.parent_path();; dir = dir.parent_path()) {
    const std::string dir_name = dir.filename().string();
    if (!valid_component(dir_name) || !std::filesystem::is_regular_file(dir / "__init__.py", ec))
      break;
    components.push_back(dir_name);
    // The parent of a root directory is itself, so without this check the loop could go on without
    // end.
    if (dir == dir.parent_path()) break;
  }
  // Reached when the stem is `__init__` and no directory name was taken, as for the bare relative
  // path `__init__.py`, which is named "__init__".
  if (components.empty()) return ModuleName::from_str(stem);
  std::reverse(components.begin(), components.end());
  return ModuleName::from_str(fmt::format("{}", fmt::join(components, ".")));
}

std::vector<lsp_types::CallHierarchyIncomingCall>
incoming_calls_from_external(const ExternalReferences &references) {
  std::vector<lsp_types::CallHierarchyIncomingCall> out;
  for (const auto &[url, ranges] : references) append_file_calls(url, ranges, out);
  return out;
}

} // namespace torvane::lsp
