// File: lib/alt/testing/test_modules.h
//
// Test support for solving real bindings: a fixed set of modules bound from source text, with
// the cross-module lookup (`LookupAnswer`) that the engine provides in the checker. A module is
// "live" (its answers are solved on demand, on the asking thread) until `finish` turns it into
// its solutions.
//
//   TestModules world;
//   auto m = world.add("main", "x = 1\nreveal_type(x)\n");
//   ModuleSolveResult r = world.solve("main");
//   // r.errors: "revealed type: Literal[1]" ...

#pragma once

#include "lib/alt/answers_solver.h"
#include "lib/binding/testing/test_lookup.h"
#include "types/testing/world.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace torvane::alt::testing {

class TestModules final : public LookupAnswer {
public:
  TestModules();

  // Binds `text` as module `name` (path "<name>.py") and makes its answers.
  std::shared_ptr<const Answers> add(std::string_view name, std::string text,
                                     const AnswersOptions &options = {});
  std::shared_ptr<const Answers> answers(std::string_view name) const;
  // Solves every key of the module on this thread (a fresh thread state, optionally with a
  // depth limit) and keeps its solutions; the module is finished afterwards.
  ModuleSolveResult solve(std::string_view name, std::optional<uint32_t> depth_limit = {},
                          std::optional<RecursionOverflowHandler> handler = {});
  const Stdlib &stdlib() const { return world_.stdlib(); }
  const binding::testing::TestLookup &lookup() const { return lookup_; }
  // How many times another module asked for this one.
  size_t lookups(std::string_view name) const;

  std::optional<ModuleAnswersRef> get_module(const AnswersBase &from, ModuleName module,
                                             const std::optional<ModulePath> &path,
                                             const binding::AnyExportedKey &key) const override;
  TargetAnswers<Answers> lookup_target_answers(const AnswersBase &module) const override;

private:
  struct Entry {
    std::shared_ptr<const Answers> answers;
    std::shared_ptr<const ModuleSolutions> solutions;
    mutable size_t lookups = 0;
  };
  binding::testing::TestLookup lookup_;
  torvane::testing::World world_;
  mutable std::mutex mu_;
  std::map<std::string, Entry, std::less<>> modules_;
};

// "<kind> <line>:<col>: <header>" for each error, in order.
std::vector<std::string> describe_errors(const std::vector<error::Error> &errors);

} // namespace torvane::alt::testing
