#include "lib/state/early_parse.h"

#include "stub_archives/typeshed_stdlib.h"
#include "util/lock.h"
#include "util/panic.h"
#include "util/thread_pool.h"
#include "util/thread_start.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace torvane {

struct EarlyParses::Shared {
  struct Entry {
    ModuleName name;
    std::once_flag once;
    // Set once, under `once`: where the bundled stubs keep the module (nothing when they do
    // not have it), its record and its tree.
    std::optional<ModulePath> path;
    std::shared_ptr<const Load> load;
    std::shared_ptr<const ParsedModule> parsed;
    std::atomic<bool> load_taken{false};
    std::atomic<bool> parse_taken{false};
  };

  // Fixed before any thread starts.
  std::vector<std::unique_ptr<Entry>> entries;
  std::vector<std::vector<Entry *>> groups;
  std::atomic<bool> stopping{false};
  std::vector<pthread_t> threads;

  // The record and the tree exactly as a dependency's Load and Ast steps make them.
  static void compute(Entry &entry) {
    Result<const BundledTypeshedStdlib *> stubs = typeshed();
    if (!stubs.ok()) return;
    entry.path = (*stubs)->find_any_version(entry.name);
    if (!entry.path) return;
    StepContext context{.module_path = *entry.path};
    context.module_name = entry.name;
    context.require = Require::OnDemand;
    context.editor_data = EditorData::None;
    entry.load = compute_load(context);
    entry.parsed = compute_ast(context, *entry.load);
  }

  // Whether a step with `context` may compute what the early work makes for `entry`; the path
  // is compared once the work is done.
  static bool same_kind_of_work(const Entry &entry, const StepContext &context) {
    return entry.name == context.module_name && context.require == Require::OnDemand &&
           context.module_path.kind() == ModulePathKind::BundledTypeshed;
  }
};

namespace {

using Shared = EarlyParses::Shared;

// The work that loads may take from: set while a handle lives. Loads copy it under the lock, so
// that the work outlives every load that took part of it.
std::atomic<bool> g_active{false};
Mutex<std::shared_ptr<Shared>> &active() {
  static auto *slot = new Mutex<std::shared_ptr<Shared>>();
  return *slot;
}

std::shared_ptr<Shared> active_work() {
  if (!g_active.load(std::memory_order_acquire)) return nullptr;
  return *active().lock();
}

void run_group(const Shared &shared, size_t group) {
  for (Shared::Entry *entry : shared.groups[group]) {
    if (shared.stopping.load(std::memory_order_relaxed)) break;
    std::call_once(entry->once, [entry] { Shared::compute(*entry); });
  }
}

} // namespace

std::unique_ptr<EarlyParses> EarlyParses::start(std::span<const std::vector<ModuleName>> groups) {
  // A stack size of the user's is left to the workers that read it.
  if (std::getenv("TORVANE_STACK_SIZE") != nullptr) return nullptr;
  auto shared = std::make_shared<Shared>();
  for (const std::vector<ModuleName> &names : groups) {
    std::vector<Shared::Entry *> &group = shared->groups.emplace_back();
    for (ModuleName name : names) {
      auto entry = std::make_unique<Shared::Entry>();
      entry->name = name;
      group.push_back(entry.get());
      shared->entries.push_back(std::move(entry));
    }
  }
  std::unique_ptr<EarlyParses> handle(new EarlyParses(shared));
  *active().lock() = shared;
  g_active.store(true, std::memory_order_release);
  // The workers' stack, so that a parse meets the same depth limits as on a worker.
  const ThreadOptions options{.stack_size = ThreadPool::stack_size_quiet()};
  for (size_t g = 0; g < shared->groups.size(); ++g) {
    // Without the thread its modules are loaded where they are needed, as always.
    Result<pthread_t> started = start_thread(options, [shared, g] { run_group(*shared, g); });
    if (started) shared->threads.push_back(*started);
  }
  return handle;
}

std::unique_ptr<EarlyParses> EarlyParses::start_standard() {
  // In the order a check first reads them; builtins, the longest, alone.
  auto names = [](std::initializer_list<std::string_view> list) {
    std::vector<ModuleName> out;
    for (std::string_view n : list) out.push_back(ModuleName::from_str(n));
    return out;
  };
  const std::vector<ModuleName> groups[] = {
      names({"builtins"}),
      names({"typing", "typing_extensions", "_collections_abc", "collections.abc", "abc",
             "contextlib", "_typeshed"}),
      names({"types", "os"}),
  };
  return start(groups);
}

EarlyParses::~EarlyParses() {
  shared_->stopping.store(true, std::memory_order_relaxed);
  for (pthread_t thread : shared_->threads) pthread_join(thread, nullptr);
  auto slot = active().lock();
  if (*slot == shared_) {
    g_active.store(false, std::memory_order_release);
    slot->reset();
  }
}

bool EarlyParses::load_taken(ModuleName name) const {
  for (const std::unique_ptr<Shared::Entry> &entry : shared_->entries) {
    if (entry->name == name && entry->load_taken.load(std::memory_order_acquire)) return true;
  }
  return false;
}

bool EarlyParses::parse_taken(ModuleName name) const {
  for (const std::unique_ptr<Shared::Entry> &entry : shared_->entries) {
    if (entry->name == name && entry->parse_taken.load(std::memory_order_acquire)) return true;
  }
  return false;
}

std::shared_ptr<const Load> take_early_load(const StepContext &context) {
  // The common case costs one comparison and no lock.
  if (context.module_path.kind() != ModulePathKind::BundledTypeshed) return nullptr;
  std::shared_ptr<Shared> shared = active_work();
  if (!shared) return nullptr;
  for (const std::unique_ptr<Shared::Entry> &entry : shared->entries) {
    if (!Shared::same_kind_of_work(*entry, context)) continue;
    // Waits for the early thread when it is at it; does the work here when it has not begun.
    std::call_once(entry->once, [&entry] { Shared::compute(*entry); });
    if (!entry->load || *entry->path != context.module_path) return nullptr;
    if (entry->load_taken.exchange(true, std::memory_order_acq_rel)) return nullptr;
    return entry->load;
  }
  return nullptr;
}

std::shared_ptr<const ParsedModule> take_early_parse(const StepContext &context, const Load &load) {
  if (context.module_path.kind() != ModulePathKind::BundledTypeshed) return nullptr;
  std::shared_ptr<Shared> shared = active_work();
  if (!shared) return nullptr;
  for (const std::unique_ptr<Shared::Entry> &entry : shared->entries) {
    // The record was handed over (after its work was done), and it is this one.
    if (!entry->load_taken.load(std::memory_order_acquire) || entry->load.get() != &load) continue;
    if (!Shared::same_kind_of_work(*entry, context)) return nullptr;
    if (entry->parse_taken.exchange(true, std::memory_order_acq_rel)) return nullptr;
    // Handed over, not shared: kept here, the tree would live to the end of the command after
    // the module's slot dropped it, and the binder could never take it over.
    return std::move(entry->parsed);
  }
  return nullptr;
}

} // namespace torvane
