// "textDocument/codeLens": "Run" on a top-level main guard and "Test" on test functions,
// test methods and test classes, for a workspace that switched `runnableCodeLens` on. The
// lenses only carry the editor's commands (`torvane.runMain`, `torvane.runTest`) with the
// document, the working directory and the test's names.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"

#include "python_model/ast.h"

namespace torvane::lsp {

namespace {

// Works in two passes: the syntax tree is first reduced to a list of entries, taken from top-level
// statements and the direct members of top-level classes, and the handler then turns the entries
// that belong to the requested document or cell into protocol objects. An entry with only a class
// name stands for the whole class, and one with neither name is the main guard. Ranges stay text
// offsets until the loaded module converts them, so tree and module must come from the same
// handle. Apart from unreadable parameters, whatever rules the lenses out is answered with an
// empty array.
struct CodeLensEntry {
  std::optional<std::string> test_name;
  std::optional<std::string> class_name;
  // The name's range for a test, which puts the lens on the line of the name; the whole `if`
  // statement for a main guard.
  py::TextRange range;
  enum class Kind : uint8_t { Run, Test } kind = Kind::Test;
  bool is_unittest = false;
};

// The prefix is case-sensitive and includes the underscore: `test_add` gets an entry, `testing`
// and `Test_add` get none.
void maybe_push_test(std::vector<CodeLensEntry> &entries, std::string_view name,
                     py::TextRange range, std::optional<std::string> class_name, bool is_unittest) {
  if (!name.starts_with("test_")) return;
  entries.push_back(CodeLensEntry{std::string(name), std::move(class_name), range,
                                  CodeLensEntry::Kind::Test, is_unittest});
}

// A base written as a name or an attribute whose last identifier ends in "TestCase".
bool is_unittest_class(const py::StmtClassDef &cls) {
  if (!cls.arguments) return false;
  // Bases are matched by spelling and never resolved: `unittest.TestCase` and a project's own
  // `DbTestCase` both match, while a class deriving from `Base` does not, even if `Base` is itself
  // a test case.
  for (const py::Expr &base : cls.arguments->args) {
    // Stays empty for any other form of base, such as a call, which then fails the test below.
    std::string_view last;
    if (const auto *name = base.dyn<py::ExprName>())
      last = name->id.view();
    else if (const auto *attr = base.dyn<py::ExprAttribute>())
      last = attr->attr.view();
    if (last.size() >= 8 && last.ends_with("TestCase")) return true;
  }
  return false;
}

// Entries come out in source order, a class before its methods. Definitions nested in `if`, `try`
// or another class are not entered.
std::vector<CodeLensEntry> collect_entries(const py::ModModule &module) {
  std::vector<CodeLensEntry> entries;
  for (const py::Stmt &stmt : module.body) {
    if (const auto *function = stmt.dyn<py::StmtFunctionDef>()) {
      maybe_push_test(entries, function->name.view(), function->name.range, std::nullopt, false);
    } else if (const auto *cls = stmt.dyn<py::StmtClassDef>()) {
      const bool unittest = is_unittest_class(*cls);
      const std::string name(cls->name.view());
      // A unittest class gets its own entry whatever its name; any other class needs the prefix.
      // `class Checks(TestCase)` and `class TestMath` qualify, a plain `class MathTest` does not.
      if (unittest || (name.size() >= 4 && name.starts_with("Test")))
        entries.push_back(CodeLensEntry{std::nullopt, name, cls->name.range,
                                        CodeLensEntry::Kind::Test, unittest});
      // Methods are looked at whether or not the class got an entry, and they inherit the class's
      // unittest flag.
      for (const py::Stmt &member : cls->body)
        if (const auto *method = member.dyn<py::StmtFunctionDef>())
          maybe_push_test(entries, method->name.view(), method->name.range, name, unittest);
    } else if (const auto *guard = stmt.dyn<py::StmtIf>()) {
      if (Ast::is_main_guard(guard->test))
        entries.push_back(CodeLensEntry{std::nullopt, std::nullopt, stmt.range(),
                                        CodeLensEntry::Kind::Run, false});
    }
  }
  return entries;
}

// The directory of the configuration file that governs the file, else the deepest workspace
// folder that holds it.
std::optional<std::string> working_directory(const HandlerServices &services,
                                             const std::filesystem::path &path) {
  // The finder wants a module name next to the path; a placeholder is passed, and the result is
  // used only for where the configuration came from.
  const ArcConfigFile config = services.state.config_finder().python_file(
      ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
      ModulePath::filesystem(path));
  if (config->source.kind != ConfigSourceKind::Synthetic && config->source.path)
    return config->source.path->parent_path().string();
  std::optional<std::filesystem::path> best;
  size_t best_depth = 0;
  for (const std::filesystem::path &root : services.workspaces.roots()) {
    // Compares whole path components, so the root `/w/app` holds `/w/app/x.py` but not
    // `/w/application/x.py`, which a string prefix would accept. The root contains the file
    // exactly when its own iterator reached the end.
    auto [end, _] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (end != root.end()) continue;
    const size_t depth = static_cast<size_t>(std::distance(root.begin(), root.end()));
    // With the roots `/w` (depth 2) and `/w/app` (depth 3), a file under `/w/app` gets the latter
    // in either order. Among equal depths the first root stays.
    if (!best || depth > best_depth) {
      best = root;
      best_depth = depth;
    }
  }
  if (best) return best->string();
  return std::nullopt;
}

} // namespace

// "textDocument/codeLens"
Result<HandlerOutcome> code_lens(RequestContext &context) {
  auto read = read_request_params<lsp_types::CodeLensParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&read)) return HandlerOutcome{std::move(*refusal)};
  const lsp_types::Url &uri = std::get<0>(read).text_document.uri;
  const HandlerServices &services = context.services;
  const Json empty = Json::array();
  std::optional<std::filesystem::path> path = services.documents.path_for_uri_or_notebook_cell(uri);
  if (!path) return HandlerOutcome{empty};
  const bool enabled = services.workspaces.workspace_for_path(*path).runnable_code_lens;
  std::optional<size_t> request_cell = services.documents.maybe_get_code_cell_index(uri);
  // Asked before `enabled` is tested, so the reason for an empty answer reaches telemetry even
  // where the lenses are switched off.
  auto made = services.make_handle_if_enabled(uri, "textDocument/codeLens");
  if (auto *reason = std::get_if<EmptyResponseReason>(&made)) {
    context.telemetry.set_empty_response_reason(*reason);
    return HandlerOutcome{empty};
  }
  const Handle &handle = std::get<Handle>(made);
  std::optional<Module> module = query_of(context).loaded_module(handle);
  if (!module) return HandlerOutcome{empty};
  // A cell's URI carries the notebook's path, so only a request on the notebook file itself
  // is refused here; a cell gets the lenses that start in it.
  const std::string_view uri_path = uri.path();
  if (!enabled || uri_path.ends_with(".pyi") || (!request_cell && uri_path.ends_with(".ipynb")))
    return HandlerOutcome{empty};
  std::shared_ptr<const py::Parsed> tree = query_of(context).module_ast(handle);
  if (!tree) return HandlerOutcome{empty};

  const std::vector<CodeLensEntry> entries = collect_entries(tree->module);
  if (entries.empty()) return HandlerOutcome{empty};
  // Looked up only once there are entries, so a file without tests costs no search; all lenses of
  // the answer share the result.
  const std::optional<std::string> cwd = working_directory(services, *path);
  Json lenses = Json::array();
  for (const CodeLensEntry &entry : entries) {
    std::optional<uint32_t> cell =
        module->lined_buffer().to_cell_for_lsp(entry.range.start, module->notebook());
    const std::optional<uint32_t> wanted =
        request_cell ? std::optional<uint32_t>(static_cast<uint32_t>(*request_cell)) : std::nullopt;
    // Both sides are optional: a request for cell 2 keeps the entries that start in cell 2, and a
    // request without a cell keeps those that have none.
    if (cell != wanted) continue;
    const lsp_types::Range range = to_protocol_range(*module, entry.range);
    Json argument = Json::object();
    argument["uri"] = uri.as_str();
    if (cwd) argument["cwd"] = *cwd;
    // A Run lens carries just the document and the directory. For `test_a` in a plain `class
    // TestB` the argument gains the name's position, testName `test_a`, className `TestB` and
    // isUnittest false; a name that is absent is left out, not sent as null.
    if (entry.kind == CodeLensEntry::Kind::Test) {
      argument["position"] = lsp_types::to_json(range.start);
      if (entry.test_name) argument["testName"] = *entry.test_name;
      if (entry.class_name) argument["className"] = *entry.class_name;
      argument["isUnittest"] = entry.is_unittest;
    }
    const bool run = entry.kind == CodeLensEntry::Kind::Run;
    lsp_types::CodeLens lens;
    lens.range = range;
    lens.command = lsp_types::Command{run ? "Run" : "Test", std::nullopt,
                                      run ? "torvane.runMain" : "torvane.runTest",
                                      std::vector<Json>{std::move(argument)}};
    lenses.push_back(lsp_types::to_json(lens));
  }
  return HandlerOutcome{std::move(lenses)};
}

} // namespace torvane::lsp
