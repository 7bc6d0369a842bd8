// A project directory for engine benchmarks: a state whose builtins are already loaded, so that
// each `check` of a new module measures that module only, on one thread.

#pragma once

#include "config/config_file.h"
#include "config/finder.h"
#include "lib/state/state.h"
#include "util/check.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace torvane::bench {

// A project directory with a state whose builtins are loaded; each `check` adds a new module.
class Project {
public:
  // `files` (stem and text) are written before the state first looks at the directory, so that
  // imports between them are found.
  explicit Project(const std::string &name,
                   const std::vector<std::pair<std::string, std::string>> &files = {}) {
    root_ = std::filesystem::temp_directory_path() /
            fmt::format("torvane-{}-bench-{}", name, static_cast<long>(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
    for (const auto &[stem, text] : files) write(stem, text);
    ConfigFile c = ConfigFile::default_();
    c.interpreters.skip_interpreter_query = true;
    c.search_path_from_args = {root_};
    (void)c.configure_at(root_);
    config_ = ArcConfigFile(std::move(c));
    state_ = std::make_unique<State>(ConfigFinder::new_constant(*config_), std::nullopt);
    check(write("warm_up", "x = 1\n"));
  }
  ~Project() {
    state_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path path_of(const std::string &name) const { return root_ / (name + ".py"); }
  std::filesystem::path write(const std::string &name, const std::string &text) {
    std::filesystem::path path = path_of(name);
    std::ofstream(path) << text;
    return path;
  }

  // Checks one module; returns the number of errors shown.
  size_t check(const std::filesystem::path &path) { return check(std::vector{path}); }
  // Checks the modules together.
  size_t check(const std::vector<std::filesystem::path> &paths) {
    std::vector<Handle> handles;
    for (const std::filesystem::path &path : paths)
      handles.push_back((*config_)->handle_from_module_path(ModulePath::filesystem(path)));
    std::unique_ptr<CommittingTransaction> t =
        state_->new_committable_transaction(Require::OnDemand, nullptr);
    TORVANE_CHECK(t->run_internal(handles, Require::Check).finished(), "the check ran");
    size_t shown = t->get_errors(handles).collect_errors().shown.size();
    state_->commit_transaction(std::move(t));
    return shown;
  }

private:
  std::filesystem::path root_;
  std::optional<ArcConfigFile> config_;
  std::unique_ptr<State> state_;
};

} // namespace torvane::bench
