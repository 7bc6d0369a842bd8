// Running a transaction again after a cancelled run: the modules the cancelled run had queued,
// or stopped in, are taken up again, as an editor's kept transaction needs when it is asked
// about the same files once more. Protocol results, which the modules of a run share, follow
// edits of the class offered and of the protocol.

#include "lib/state/state.h"
#include "lib/state/subscriber.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

#include <fstream>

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
      ASSERT_TRUE(fresh->run_internal(handles, Require::Check).finished());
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
      ASSERT_TRUE(t->run_internal(handles, Require::Check).was_cancelled());
      t->set_subscriber(nullptr);
      t->reset_cancellation();
      ASSERT_TRUE(t->run_internal(handles, Require::Check).finished());
      for (const Handle &handle : handles) {
        EXPECT_NE(t->get_solutions(handle), nullptr) << fmt::format("{}", handle.path());
      }
      EXPECT_EQ(testing::shown_errors(t->get_errors(handles), project.root()), expected);
    }
  }
}

// Three modules check the same classes against the same protocols (one of the bundled stubs,
// one of the project), reaching the classes only through the functions that return them, so
// that a module records a use of a class only where its own check reads the class's members.
// Each edit below changes a verdict; the state that saw the edits must report what a fresh
// state reports, whichever module computed a result first.
TEST(Run, ProtocolResultsFollowEditsOfTheClassAndOfTheProtocol) {
  for (const size_t threads : {size_t{1}, size_t{3}}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    TestProject project(fmt::format("run_protocol_edits_{}", threads));
    // Num's members come from its base, in a module of their own.
    const std::filesystem::path base = project.file("base.py", "class Base:\n    pass\n");
    project.file("num.py", "from base import Base\n\nclass Num(Base): ...\n\n"
                           "def make_num() -> Num: ...\n");
    const std::string protocol_head = "from typing import Protocol\n\nclass Named(Protocol):\n"
                                      "    def name(self) -> str: ...\n";
    const std::string protocol_tail = "\ndef show(x: Named) -> None: ...\n";
    const std::filesystem::path proto = project.file("proto.py", protocol_head + protocol_tail);
    const std::string impl_head = "class Impl:\n    def name(self) -> str:\n        return ''\n";
    const std::string impl_tail = "\ndef make_impl() -> Impl: ...\n";
    const std::filesystem::path impl = project.file("impl.py", impl_head + impl_tail);
    for (int i = 0; i < 3; ++i) {
      project.file(fmt::format("use{}.py", i), "from num import make_num\n"
                                               "from impl import make_impl\n"
                                               "from proto import show\nrange(make_num())\n"
                                               "show(make_impl())\nrange(0)\n");
    }
    const std::optional<size_t> count =
        threads == 1 ? std::nullopt : std::optional<size_t>(threads);
    std::unique_ptr<State> state = project.state(count);
    auto check_after = [&](const std::filesystem::path &edited, const std::string &text) {
      std::ofstream(edited) << text;
      std::vector<std::filesystem::path> changed{edited};
      std::vector<std::string> seen =
          testing::check_committed(*state, project, [&](Transaction &t) {
            t.invalidate_disk(changed);
          }).errors;
      std::unique_ptr<State> fresh = project.state(count);
      EXPECT_EQ(seen, testing::check_committed(*fresh, project).errors) << edited;
      return seen.size();
    };
    // Num offered where an index is wanted: one error per user.
    EXPECT_EQ(testing::check_committed(*state, project).errors.size(), 3u);
    // Num's base gains `__index__`.
    EXPECT_EQ(check_after(base, "class Base:\n    def __index__(self) -> int:\n        return 0\n"),
              0u);
    // The protocol gains a member Impl lacks.
    EXPECT_EQ(
        check_after(proto, protocol_head + "    def size(self) -> int: ...\n" + protocol_tail), 3u);
    // Impl gains it too.
    EXPECT_EQ(
        check_after(impl, impl_head + "    def size(self) -> int:\n        return 0\n" + impl_tail),
        0u);
  }
}

} // namespace
} // namespace torvane
