// A copy of an installed package as an editor workspace: the package's tree copied into a
// directory, a configuration whose search path is that directory, and a transaction that has
// analysed every module at the editor's level. Used by the reference test on Debian's rich
// and the benchmark on Debian's Django.

#pragma once

#include "config/config_file.h"
#include "config/finder.h"
#include "lib/state/state.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace torvane::testing {

class Workspace {
public:
  // Copies `package` (a directory) to `root`/<its name>.
  Workspace(const std::filesystem::path &package, const std::filesystem::path &root, size_t threads)
      : root_(root) {
    namespace fs = std::filesystem;
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::copy(package, root_ / package.filename(), fs::copy_options::recursive);
    for (const auto &entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file() && entry.path().extension() == ".py")
        files_.push_back(entry.path());
    }
    std::sort(files_.begin(), files_.end());
    ConfigFile c = ConfigFile::default_();
    c.interpreters.skip_interpreter_query = true;
    c.search_path_from_args = {root_};
    (void)c.configure_at(root_);
    config_ = ArcConfigFile(std::move(c));
    state_ =
        std::make_unique<State>(ConfigFinder::new_constant(*config_), ThreadCount::fixed(threads));
  }

  const std::filesystem::path &root() const { return root_; }
  const std::vector<std::filesystem::path> &files() const { return files_; }
  State &state() { return *state_; }
  Handle handle(const std::filesystem::path &path) const {
    return (*config_)->handle_from_module_path(ModulePath::filesystem(path));
  }
  std::vector<Handle> handles() const {
    std::vector<Handle> out;
    for (const auto &f : files_) out.push_back(handle(f));
    return out;
  }
  // A transaction in which every module of the workspace is analysed at `Require::Everything`.
  std::unique_ptr<CommittingTransaction> analyse() {
    std::unique_ptr<CommittingTransaction> t =
        state_->new_committable_transaction(Require::OnDemand, nullptr);
    std::vector<Handle> all = handles();
    t->run_internal(all, Require::Everything).expect_not_cancelled();
    return t;
  }

private:
  std::filesystem::path root_;
  std::vector<std::filesystem::path> files_;
  std::optional<ArcConfigFile> config_;
  std::unique_ptr<State> state_;
};

} // namespace torvane::testing
