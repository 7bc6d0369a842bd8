// Test support for solving real bindings: a fixed set of modules bound from source text, with
// the cross-module lookup (`LookupAnswer`) that the engine provides in the checker. A module is
// "live" (its answers are solved on demand, on the asking thread) until `finish` turns it into
// its solutions.
//
//   TestModules world;
//   auto m = world.add("main", "x = 1\nreveal_type(x)\n");
//   ModuleSolveResult r = world.solve("main");
//   // r.errors: "revealed type: Literal[1]" ...
//
// With `use_stdlib()` the world also holds the real standard library: a module of the embedded
// typeshed stubs is bound from its stub when it is first asked for, and `stdlib()` is the
// table of standard classes built from those stubs' class answers.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/binding/testing/test_lookup.h"
#include "types/testing/world.h"
#include "util/lock.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace torvane::alt::testing {

class TestModules final : public LookupAnswer {
public:
  TestModules();

  // Binds `text` as module `name` (path "<name>.py") and makes its answers.
  std::shared_ptr<const Answers> add(std::string_view name, std::string text,
                                     const AnswersOptions &options = {});
  // The same with an explicit file name (a ".pyi" name makes a stub module).
  std::shared_ptr<const Answers> add_with_path(std::string_view name, std::string_view path,
                                               std::string text,
                                               const AnswersOptions &options = {});
  // Loads the standard library's stubs on demand from now on and builds the table of standard
  // classes from them.
  void use_stdlib();
  std::shared_ptr<const Answers> answers(std::string_view name) const;
  // Solves every key of the module on this thread (a fresh thread state, optionally with a
  // depth limit) and keeps its solutions; the module is finished afterwards.
  ModuleSolveResult solve(std::string_view name, std::optional<uint32_t> depth_limit = {},
                          std::optional<RecursionOverflowHandler> handler = {});
  const Stdlib &stdlib() const { return real_stdlib_ ? *real_stdlib_ : world_.stdlib(); }
  // Other modules as solving sees them: a module the world holds (or can load from the
  // standard library) exports exactly the names it has export answers for; every other
  // module is answered by the lenient binding lookup.
  const binding::LookupExport &lookup() const { return solving_lookup_; }
  // How many times another module asked for this one.
  size_t lookups(std::string_view name) const;

  const void *get_module(const AnswersBase &from, ModuleName module,
                         const std::optional<ModulePath> &path,
                         const binding::AnyExportedKey &key) const override;
  const AnswerProvider &lookup_answers(const void *module, AnswerScope &scope) const override;
  TargetAnswers<Answers> lookup_target_answers(const AnswersBase &module) const override;
  uint64_t started_runs() const override { return started_runs_; }
  // Reads as if `runs` runs had started on the engine's state (a missing key of another module
  // is fatal in the first run only).
  void set_started_runs(uint64_t runs) { started_runs_ = runs; }

private:
  // Binds the standard-library stub of `module`, when there is one.
  std::shared_ptr<const Answers> load_stdlib_module(std::string_view module) const;
  // The module's answers, binding a standard-library stub on first use.
  std::shared_ptr<const Answers> find_or_load(std::string_view module) const;
  std::shared_ptr<const Answers> make_answers(std::string_view name, std::string_view path,
                                              std::string text,
                                              const AnswersOptions &options) const;

  struct Entry {
    std::shared_ptr<const Answers> answers;
    std::shared_ptr<const ModuleSolutions> solutions;
    mutable size_t lookups = 0;
  };
  class SolvingLookup final : public binding::LookupExport {
  public:
    explicit SolvingLookup(const TestModules &world) : world_(&world) {}
    bool export_exists(ModuleName module, std::string_view name) const override;
    std::optional<binding::FindError> module_exists(ModuleName module) const override;
    std::shared_ptr<const binding::NameSet> get_wildcard(ModuleName module) const override;
    binding::ExportOrigin export_origin(ModuleName module, std::string_view name) const override;
    std::optional<SpecialExport> is_special_export(ModuleName module,
                                                   std::string_view name) const override;
    // From the tables of a module the world holds: every export name (its bindings or, once
    // finished, its solutions), and the module a `from m import name` forwards the name to
    // (bindings only). The other export questions keep their neutral answers.
    std::shared_ptr<const binding::NameSet>
    get_every_export_untracked(ModuleName module) const override;
    std::optional<ModuleName> reexport_source(ModuleName module,
                                              std::string_view name) const override;

  private:
    const TestModules *world_;
  };

  binding::testing::TestLookup lookup_;
  SolvingLookup solving_lookup_{*this};
  torvane::testing::World world_;
  // The modules the world holds, and which of them were loaded from the standard library's
  // stubs (dropped again when the real table of standard classes is built).
  struct Registry {
    std::map<std::string, Entry, std::less<>> modules;
    bool stdlib_loading = false;
    std::vector<std::string> loaded_stdlib;
  };
  mutable Mutex<Registry> registry_;
  uint64_t started_runs_ = 1;
  std::unique_ptr<const Stdlib> real_stdlib_;
};

// "<kind> <line>:<col>: <header>" for each error, in order.
std::vector<std::string> describe_errors(const std::vector<error::Error> &errors);
// Solves `text` as the only module of a fresh world: its errors, described as above.
std::vector<std::string> solve_text(std::string text);
// The same with the real standard library loaded.
std::vector<std::string> solve_text_with_stdlib(std::string text);

} // namespace torvane::alt::testing
