// File: lib/alt/testing/test_modules.cpp

#include "lib/alt/testing/test_modules.h"

#include "config/error_kind.h"

#include <fmt/format.h>

namespace torvane::alt::testing {

TestModules::TestModules() = default;

std::shared_ptr<const Answers> TestModules::add(std::string_view name, std::string text,
                                                const AnswersOptions &options) {
  binding::testing::BindOptions bind;
  bind.module_name = std::string(name);
  bind.path = fmt::format("{}.py", name);
  std::shared_ptr<const binding::Bindings> bindings =
      binding::testing::bind_text(std::move(text), lookup_, bind);
  std::shared_ptr<const Answers> answers = Answers::new_(std::move(bindings), options);
  std::lock_guard lock(mu_);
  modules_[std::string(name)] = Entry{answers, nullptr};
  return answers;
}

std::shared_ptr<const Answers> TestModules::answers(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = modules_.find(name);
  return it == modules_.end() ? nullptr : it->second.answers;
}

ModuleSolveResult TestModules::solve(std::string_view name, std::optional<uint32_t> depth_limit,
                                     std::optional<RecursionOverflowHandler> handler) {
  std::shared_ptr<const Answers> a = answers(name);
  TORVANE_CHECK(a != nullptr, "no test module {}", name);
  ThreadState ts(depth_limit, handler);
  ModuleSolveResult result = solve_module(*this, a, ts, stdlib(), &lookup_);
  std::lock_guard lock(mu_);
  Entry &e = modules_.find(name)->second;
  e.solutions = result.solutions;
  e.answers = nullptr;
  return result;
}

size_t TestModules::lookups(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = modules_.find(name);
  return it == modules_.end() ? 0 : it->second.lookups;
}

std::optional<ModuleAnswersRef> TestModules::get_module(const AnswersBase &, ModuleName module,
                                                        const std::optional<ModulePath> &,
                                                        const binding::AnyExportedKey &) const {
  std::lock_guard lock(mu_);
  auto it = modules_.find(module.as_str());
  if (it == modules_.end()) return std::nullopt;
  ++it->second.lookups;
  return ModuleAnswersRef{it->second.answers, it->second.solutions};
}

TargetAnswers<Answers> TestModules::lookup_target_answers(const AnswersBase &module) const {
  std::lock_guard lock(mu_);
  auto it = modules_.find(module.module_name().as_str());
  if (it == modules_.end()) return {TargetAnswersKind::Missing, nullptr};
  if (it->second.answers) return {TargetAnswersKind::Found, it->second.answers};
  return {TargetAnswersKind::Solved, nullptr};
}

std::vector<std::string> describe_errors(const std::vector<error::Error> &errors) {
  std::vector<std::string> out;
  for (const error::Error &e : errors) {
    out.push_back(fmt::format("{} {}:{}: {}", to_name(e.error_kind()),
                              e.display_range().start.line.get(), e.display_range().start.column,
                              e.msg_header()));
  }
  return out;
}

} // namespace torvane::alt::testing
