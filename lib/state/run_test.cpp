// Running a transaction again after a cancelled run: the modules the cancelled run had queued,
// or stopped in, are taken up again, as an editor's kept transaction needs when it is asked
// about the same files once more.

#include "lib/state/state.h"
#include "lib/state/subscriber.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::TestProject;

// Cancels the transaction the first time any module reaches the given step.
class CancelAtStep final : public Subscriber {
public:
  CancelAtStep(Step step, CancellationHandle cancel) : step_(step), cancel_(std::move(cancel)) {}
  void start_work(const Handle &) override {}
  void finish_work(const Transaction &, const Handle &, const std::shared_ptr<const Load> &,
                   bool) override {}
  void step_computed(const Handle &, Step step) override {
    if (step == step_) cancel_.cancel();
  }

private:
  Step step_;
  CancellationHandle cancel_;
};

enum class CancelWhen { BeforeTheRun, AtTheFirstAnswers };

TEST(Run, ARunAfterACancelledOneFinishesEveryModule) {
  for (const CancelWhen when : {CancelWhen::BeforeTheRun, CancelWhen::AtTheFirstAnswers}) {
    for (const size_t threads : {size_t{1}, size_t{3}}) {
      SCOPED_TRACE(::testing::Message()
                   << "cancelled " << static_cast<int>(when) << ", " << threads << " threads");
      TestProject project(fmt::format("run_resume_{}_{}", static_cast<int>(when), threads));
      project.file("a.py", "import b\nx: str = b.f()\n");
      project.file("b.py", "import c\ndef f() -> int:\n    return c.g()\n");
      project.file("c.py", "def g() -> str:\n    return ''\n");
      project.file("d.py", "y: int = ''\n");
      const std::vector<Handle> handles = project.handles();
      const std::optional<size_t> count =
          threads == 1 ? std::nullopt : std::optional<size_t>(threads);

      std::unique_ptr<State> fresh_state = project.state(count);
      std::unique_ptr<Transaction> fresh = fresh_state->new_transaction(Require::OnDemand, nullptr);
      ASSERT_FALSE(fresh->run_internal(handles, Require::Check).has_value());
      const std::vector<std::string> expected =
          testing::shown_errors(fresh->get_errors(handles), project.root());
      ASSERT_EQ(expected.size(), 3u);

      std::unique_ptr<State> state = project.state(count);
      std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
      if (when == CancelWhen::BeforeTheRun) {
        t->cancellation_handle().cancel();
      } else {
        t->set_subscriber(std::make_unique<CancelAtStep>(Step::Answers, t->cancellation_handle()));
      }
      ASSERT_TRUE(t->run_internal(handles, Require::Check).has_value());
      t->set_subscriber(nullptr);
      t->reset_cancellation();
      ASSERT_FALSE(t->run_internal(handles, Require::Check).has_value());
      for (const Handle &handle : handles) {
        EXPECT_NE(t->get_solutions(handle), nullptr) << fmt::format("{}", handle.path());
      }
      EXPECT_EQ(testing::shown_errors(t->get_errors(handles), project.root()), expected);
    }
  }
}

} // namespace
} // namespace torvane
