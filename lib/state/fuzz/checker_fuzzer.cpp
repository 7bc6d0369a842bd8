// libFuzzer targets for the whole check: arbitrary bytes become one module (or, in the
// multi-module target, several, split at `# --- name.py` lines as in the corpus), and a
// committed transaction loads, parses, binds, solves and gathers the errors of every module,
// as `torvane check` does. An input fails when any step crashes, a sanitizer reports, or the
// check reports an internal error other than a construct not built yet ("TODO: ..."). Build with
// -DTORVANE_FUZZ=ON (clang); run with lib/state/fuzz/run.sh.
//
// One state lives for the whole run, so the standard library is solved once; each input's
// modules are written to a fresh-named project directory's files and invalidated like an
// edit.

#include "config/config_file.h"
#include "config/finder.h"
#include "lib/error/errors.h"
#include "lib/state/state.h"
#include "util/marked_modules.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using namespace torvane;

#ifndef TORVANE_CHECKER_FUZZ_MULTI
#define TORVANE_CHECKER_FUZZ_MULTI 0
#endif
constexpr bool kMulti = TORVANE_CHECKER_FUZZ_MULTI != 0;
constexpr size_t kMaxModules = 6;

// Inference recurses along expressions and demand chains; sanitizer frames are several times
// larger than plain ones, so every check runs on a thread with a large stack.
constexpr size_t kStack = size_t(256) << 20;

struct World {
  std::filesystem::path root;
  std::optional<ArcConfigFile> config;
  std::unique_ptr<State> state;
  // The files the previous input wrote, removed before the next one writes its own.
  std::vector<std::filesystem::path> written;
};

// The project folder, removed when the fuzzer exits (a crash keeps it, for its reproduction).
std::filesystem::path &root_removed_at_exit() {
  static std::filesystem::path root;
  return root;
}

World &world() {
  static World *w = [] {
    auto *out = new World;
    char pattern[] = "/tmp/torvane_checker_fuzz.XXXXXX";
    const char *dir = ::mkdtemp(pattern);
    if (dir == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    out->root = std::filesystem::canonical(dir);
    root_removed_at_exit() = out->root;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root_removed_at_exit(), ec);
    });
    ConfigFile c = ConfigFile::default_();
    c.interpreters.skip_interpreter_query = true;
    c.search_path_from_args = {out->root};
    (void)c.configure_at(out->root);
    out->config = ArcConfigFile(std::move(c));
    out->state = std::make_unique<State>(ConfigFinder::new_constant(*out->config), std::nullopt);
    return out;
  }();
  return *w;
}

// (relative path, text) of each module of the input. A marker naming a path outside the
// project (or a long one) gets a made-up name; a repeated path and modules past the limit are
// dropped.
std::vector<std::pair<std::string, std::string>> split_modules(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!kMulti) {
    out.emplace_back("main.py", std::string(text));
    return out;
  }
  for (MarkedModule &m : split_marked_modules(text)) {
    std::string name;
    if (m.path.empty()) {
      if (m.text.empty()) continue;
      name = "main.py";
    } else if (m.path.size() <= 64 && usable_module_path(m.path)) {
      name = std::move(m.path);
    } else {
      name = "m" + std::to_string(out.size()) + ".py";
    }
    bool seen = false;
    for (const auto &[n, b] : out) seen = seen || n == name;
    if (!seen && out.size() < kMaxModules) out.emplace_back(std::move(name), std::move(m.text));
  }
  return out;
}

struct Job {
  std::string_view text;
  std::string problem;
};

void *run(void *arg) {
  auto *job = static_cast<Job *>(arg);
  World &w = world();
  std::vector<std::filesystem::path> changed = std::move(w.written);
  w.written.clear();
  std::error_code ec;
  for (const auto &p : changed) std::filesystem::remove(p, ec);
  std::vector<Handle> handles;
  for (const auto &[relative, body] : split_modules(job->text)) {
    std::filesystem::path path = w.root / relative;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary) << body;
    w.written.push_back(path);
    changed.push_back(path);
    handles.push_back((*w.config)->handle_from_module_path(ModulePath::filesystem(path)));
  }
  std::unique_ptr<CommittingTransaction> t =
      w.state->new_committable_transaction(Require::OnDemand, nullptr);
  t->invalidate_disk(changed);
  if (t->run_internal(handles, Require::Check).was_cancelled()) {
    job->problem = "the check was cancelled";
    return nullptr;
  }
  const error::Errors errors = t->get_errors(handles);
  const auto collected = errors.collect_errors();
  for (const error::Error &e : collected.shown) {
    // "TODO: ..." marks a construct whose inference is not built yet: reported by design.
    if (e.error_kind() == ErrorKind::InternalError && !e.msg_header().starts_with("TODO:")) {
      job->problem = "internal error: " + e.msg_header();
      break;
    }
  }
  w.state->commit_transaction(std::move(t), nullptr);
  return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Job job{std::string_view(reinterpret_cast<const char *>(data), size), {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run, &job) != 0) {
    run(&job);
  } else {
    pthread_join(thread, nullptr);
  }
  pthread_attr_destroy(&attr);
  if (!job.problem.empty()) {
    std::fprintf(stderr, "checker invariant broken: %s\n", job.problem.c_str());
    std::abort();
  }
  return 0;
}
