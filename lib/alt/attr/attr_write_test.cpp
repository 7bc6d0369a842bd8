// Attribute writes and deletes through the solver's entry points: read-only views refusing a
// write with their reason, and a delete without a record of its miss. What users see of writes
// and deletes by kind of member is in test/corpus/attributes/member_kind_writes.py.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/testing/solved_module.h"
#include "types/display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::IsEmpty;

constexpr std::string_view kWriteClasses = R"(
class Plain:
    x: int | None
)";

struct WriteRun : testing::SolvedModule {
  WriteRun() : SolvedModule(kWriteClasses) {}

  // Deletes `cls().attr` with no record of a miss: the errors.
  std::vector<std::string> del(std::string_view cls, std::string attr) {
    std::optional<AttributeBase> bases = as_attribute_base(solver, instance(cls));
    check_delattr(solver, *bases, Name(attr), std::nullopt, py::TextRange{0, 1}, errors);
    return taken();
  }
};

TEST(AttrWriteTest, ReadOnlyViewsRefuseTheWriteWithTheirReason) {
  WriteRun run;
  Type int_t = run.world.stdlib().int_().to_type();
  AttributeBase1 base =
      AttributeBase1::class_instance(run.instance("Plain").take<TypeKind::ClassType>());
  struct Case {
    std::string name;
    ReadOnlyReason reason;
    bool initializing;
    bool accepted;
  };
  const std::vector<Case> cases = {
      // A `Final` declared without a value takes the write that initializes it, only that one.
      {"final without value, initializing", ReadOnlyReason::final_(HasInitialValue::No), true,
       true},
      {"final without value, elsewhere", ReadOnlyReason::final_(HasInitialValue::No), false, false},
      {"final with value, initializing", ReadOnlyReason::final_(HasInitialValue::Yes), true, false},
      {"class variable", ReadOnlyReason::Kind::ClassVar, true, false},
      {"frozen dataclass", ReadOnlyReason::Kind::FrozenDataclass, false, false},
  };
  for (const Case &c : cases) {
    ClassAttribute view = ClassAttribute::read_only(int_t, c.reason);
    std::optional<AttrSetter> setter =
        resolve_class_attr_setter(run.solver, view, base.cls->cls(), std::nullopt, Name("f"),
                                  c.initializing, py::TextRange{0, 1}, run.errors);
    std::vector<error::Error> errors = run.errors.take_errors();
    EXPECT_EQ(setter.has_value(), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_TRUE(errors.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0].error_kind(), ErrorKind::ReadOnly) << c.name;
    EXPECT_EQ(errors[0].msg(), "Cannot set field `f`\n  " + c.reason.error_message()) << c.name;
  }
}

// A delete that found nothing is reported only with a record of the miss (what users see of
// deletes is in test/corpus/attributes/member_kind_writes.py).
TEST(AttrWriteTest, ADeleteWithoutARecordOfTheMissReportsNothing) {
  WriteRun run;
  EXPECT_THAT(run.del("Plain", "anything"), IsEmpty());
}

} // namespace
} // namespace torvane::alt
