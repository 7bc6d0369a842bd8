// One module bound from source text in a world that holds the real standard library, with a
// solving context over it and a collector for what a test's own reads report: the set-up of
// tests that ask the solving context questions about the classes a text defines.
//
//   SolvedModule m(R"(class A:
//       x: int
//   )");
//   Type a = m.instance("A");
//   Type x = m.solver.type_of_attr_get(a, Name("x"), range, m.errors);

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/testing/test_modules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::alt::testing {

class SolvedModule {
public:
  explicit SolvedModule(std::string_view text)
      : answers(load(world, text)), ts(std::nullopt, std::nullopt),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()),
        errors(answers->module(), error::ErrorStyle::Delayed) {}

  SolvedModule(const SolvedModule &) = delete;
  SolvedModule &operator=(const SolvedModule &) = delete;

  // The class the module defines under that name, applied to `targs` (none: no arguments).
  ClassType cls(std::string_view name, std::vector<Type> targs = {}) {
    const uint32_t n = static_cast<uint32_t>(solver.bindings().keys<binding::KeyClass>().len());
    for (uint32_t i = 1; i <= n; ++i) {
      const std::optional<Class> &c = solver.get_idx(Idx<binding::KeyClass>::new_(i))->value;
      if (c && c->name().view() == name) {
        if (targs.empty()) return ClassType(*c, TArgs());
        return ClassType(*c, TArgs::make(class_tparams(solver, *c), std::move(targs)));
      }
    }
    ADD_FAILURE() << "no class " << name;
    return world.stdlib().object();
  }
  // An instance of that class, without type arguments.
  Type instance(std::string_view name) { return cls(name).to_type(); }
  // What the test's reads reported since the last call, described one line each.
  std::vector<std::string> taken() { return describe_errors(errors.take_errors()); }

  TestModules world;
  std::shared_ptr<const Answers> answers;
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
  error::ErrorCollector errors;

private:
  static std::shared_ptr<const Answers> load(TestModules &world, std::string_view text) {
    world.use_stdlib();
    return world.add("main", std::string(text));
  }
};

} // namespace torvane::alt::testing
