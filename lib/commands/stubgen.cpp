// `stubgen`: one `.pyi` stub per selected module, written under the output directory at the
// module's place relative to the modules' common directory. The modules are analysed together
// on every thread, and each stub is made on the worker that solved its module, while the
// module's syntax tree and answers are still held (they are dropped after). The stubs are then
// written in order, each replaced as a whole and synchronised to stable storage a group at a
// time, so an interrupted run leaves every stub old or new.

#include "lib/commands/project_tools.h"

#include "config/config_file_io.h"
#include "lib/commands/files.h"
#include "lib/commands/handles.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/state.h"
#include "lib/stubgen/emit.h"
#include "ordered_containers/small_map.h"
#include "python_parser/parser.h"
#include "python_parser/visitor.h"
#include "util/atomic_file.h"
#include "util/fs.h"
#include "util/lock.h"

#include <fmt/format.h>

#include <map>
#include <set>

namespace torvane::commands {

namespace fs = std::filesystem;

namespace {

bool starts_with_path(const fs::path &path, const fs::path &base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

bool is_package_dir(const fs::path &dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "__init__.py", ec) ||
         fs::is_regular_file(dir / "__init__.pyi", ec);
}

// The directory every stubbed file lies under: with one file its parent, else the longest
// common leading directory (empty when there is none); then above every package directory
// it lies in, so that each stub stands where its module's name puts it (`stubgen pkg` writes
// out/pkg/__init__.pyi, which checkers find as the package `pkg`).
fs::path common_base(const std::vector<Handle> &handles) {
  const fs::path &first = handles.front().path().as_path();
  fs::path base;
  if (handles.size() == 1) {
    base = first.has_parent_path() ? first.parent_path() : first;
  } else {
    std::error_code ec;
    base = first;
    if (!fs::is_directory(base, ec)) base = base.parent_path();
    for (size_t i = 1; i < handles.size(); ++i) {
      const fs::path &path = handles[i].path().as_path();
      while (!starts_with_path(path, base)) {
        if (base.empty() || !base.has_relative_path()) return fs::path();
        base = base.parent_path();
      }
    }
  }
  while (!base.empty() && base.has_relative_path() && is_package_dir(base))
    base = base.parent_path();
  return base;
}

fs::path output_path_for(const fs::path &file, const fs::path &base, const fs::path &output_dir) {
  fs::path relative;
  if (!base.empty() && starts_with_path(file, base)) {
    auto it = file.begin();
    for (auto b = base.begin(); b != base.end(); ++b) ++it;
    for (; it != file.end(); ++it) relative /= *it;
  } else {
    relative = file.relative_path();
  }
  fs::path out = output_dir / relative;
  out.replace_extension("pyi");
  return out;
}

// Whether the module belongs to a package marked `py.typed` (the marker in the directory of
// the module or of any package above it, up to its top-level package). Outside such a package
// checkers treat every imported public name as part of the module's interface. Answers are
// kept per directory: a package's modules share them.
class TypedPackages {
public:
  bool contains(const Handle &handle) {
    const fs::path &path = handle.path().as_path();
    const size_t components = handle.module().components().size();
    // The levels of packages the module's directory is in: all of the name for a package's
    // `__init__`, all but the module's own name otherwise.
    const size_t levels = handle.path().is_init() || components == 0 ? components : components - 1;
    fs::path dir = path.parent_path();
    for (size_t i = 0; i < levels && !dir.empty(); ++i, dir = dir.parent_path()) {
      if (marked(dir)) return true;
    }
    return false;
  }

private:
  bool marked(const fs::path &dir) {
    auto [it, added] = marked_.try_emplace(dir, false);
    if (added) {
      std::error_code ec;
      it->second = fs::is_regular_file(dir / "py.typed", ec);
    }
    return it->second;
  }
  std::map<fs::path, bool> marked_;
};

// The names each module of the run is asked for by the others' `from m import x` (relative
// ones resolved, imports inside functions too): a module that imports such a name hands it
// on, so its stub must re-export it. Each file is parsed on its own and dropped.
using ImportedNames = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

ImportedNames imported_from_each_module(const std::vector<Handle> &handles) {
  ImportedNames out;
  for (const Handle &handle : handles) {
    auto text = read_to_string(handle.path().as_path(), ReadLimit::Small);
    if (!text.ok()) continue;
    const py::Parsed parsed = py::parse_module(*text);
    std::vector<std::string_view> package = handle.module().components();
    if (!handle.path().is_init() && !package.empty()) package.pop_back();
    auto visit = [&](auto &self, const py::Stmt &stmt) -> void {
      if (const auto *from = stmt.dyn<py::StmtImportFrom>()) {
        std::string target;
        if (from->level == 0) {
          if (from->module) target = from->module->id.str();
        } else if (from->level - 1 <= package.size()) {
          for (size_t i = 0; i + (from->level - 1) < package.size(); ++i) {
            if (!target.empty()) target += '.';
            target += package[i];
          }
          if (from->module) {
            if (!target.empty()) target += '.';
            target += from->module->id.view();
          }
        }
        if (!target.empty()) {
          for (const py::Alias &alias : from->names) {
            if (alias.name.id.view() != "*") out[target].insert(alias.name.id.str());
          }
        }
      }
      py::recurse_child_stmts(stmt, [&](const py::Stmt &child) { self(self, child); });
    };
    for (const py::Stmt &stmt : parsed.module.body) visit(visit, stmt);
  }
  return out;
}

// The stub text of one analysed module; none when its answers or text are gone.
std::optional<std::string> stub_of(Transaction &transaction, const Handle &handle,
                                   const StubgenArgs &args, bool implicit_reexport,
                                   const std::set<std::string, std::less<>> *imported_by_others,
                                   bool typed_package) {
  // The answers own the syntax tree they were made from.
  std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(handle);
  std::shared_ptr<const Load> load = transaction.get_load(handle);
  if (!answers || !answers->answers || !load) return std::nullopt;
  stubgen::ExtractionFlags flags{args.include_private, args.include_docstrings, implicit_reexport,
                                 imported_by_others,   !typed_package,          {}};
  // Ancestors may live in other modules: asked of the engine, which reads them where they are.
  flags.inherited_fields = [&transaction, &handle](const Class &cls,
                                                   const std::vector<std::string> &names) {
    return AdHocQueries(transaction, handle)
        .inherited_fields("stubgen inherited fields", cls, names)
        .value_or(std::vector<stubgen::InheritedChain>(names.size()));
  };
  return stubgen::module_stub_text(*answers->answers, load->module, handle.module(),
                                   handle.path().is_init(), flags);
}

} // namespace

CommandStatusResult run_stubgen(StubgenArgs args, ThreadCount threads) {
  COMMANDS_RETURN_IF_ERROR(args.config_override.validate());
  COMMANDS_TRY(ListedProject project, list_project(args.files, args.config_override, threads));
  const std::vector<Handle> &handles = project.handles;
  if (handles.empty()) return CommandStatus::Success;

  const fs::path base = common_base(handles);
  TypedPackages typed;
  const ImportedNames imported = imported_from_each_module(handles);
  // What each module's stub is made with, settled before the run: the stubs are made on the
  // workers, each as its module is solved, while its answers and syntax tree are held; they are
  // dropped after, so memory stays that of the stubs' texts.
  struct Request {
    bool implicit_reexport = false;
    const std::set<std::string, std::less<>> *imported_by_others = nullptr;
    bool typed_package = false;
  };
  SmallMap<Handle, Request> requests;
  for (const Handle &handle : handles) {
    // Outside a py.typed package a module's imports are its interface as far as others use
    // them: all of a package `__init__`'s (where a package gathers what it offers), and of
    // another module those the run's modules import from it. Re-exporting every import of
    // every module would make each imported class part of each importer's interface. What the
    // run's modules import from a module stays in its stub in either kind of package, private
    // names too: the importing stubs name them.
    const bool typed_package = typed.contains(handle);
    const auto asked = imported.find(handle.module().as_str());
    requests.insert(handle,
                    Request{!typed_package && handle.path().is_init(),
                            asked == imported.end() ? nullptr : &asked->second, typed_package});
  }
  Mutex<SmallMap<Handle, std::string>> stubs;
  std::unique_ptr<Transaction> transaction =
      project.state->new_transaction(Require::Check, nullptr);
  transaction->set_on_solved([&](const Handle &handle, Transaction &t) {
    const Request *request = requests.get(handle);
    if (request == nullptr) return;
    std::optional<std::string> text = stub_of(t, handle, args, request->implicit_reexport,
                                              request->imported_by_others, request->typed_package);
    if (text) stubs.lock()->insert(handle, std::move(*text));
  });
  transaction->run_internal(handles, Require::Check).expect_not_cancelled();
  transaction->set_on_solved(nullptr);

  // The stubs are synchronised to stable storage a group at a time, not one by one.
  size_t unread = 0;
  BatchedReplacements written;
  SmallMap<Handle, std::string> &texts = stubs.get_mut();
  for (const Handle &handle : handles) {
    const Handle one[] = {handle};
    // A file that was never read has no stub: an empty one would pass for its interface.
    if (report_unread(*transaction, one) != 0) {
      ++unread;
      continue;
    }
    const std::string *text = texts.get(handle);
    if (text == nullptr) continue;
    const fs::path out = output_path_for(handle.path().as_path(), base, args.output_dir);
    if (out.has_parent_path()) COMMANDS_RETURN_IF_ERROR(create_dir_all(out.parent_path()));
    COMMANDS_RETURN_IF_ERROR(written.add(out, *text));
  }
  COMMANDS_RETURN_IF_ERROR(written.flush());
  if (unread != 0) {
    return Error::format("Failed to read {} of {} file(s); the others' stubs were written", unread,
                         handles.size());
  }
  return CommandStatus::Success;
}

} // namespace torvane::commands
