// `TestFacts`: what the configuration says of the tests of a module (`if`, `while`, `assert`),
// asked again and again by the walk, remembered for the tests met lately.

#pragma once

#include "python_model/static_value.h"
#include "python_model/sys_info.h"
#include "python_parser/ast.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvane::binding {

// What the configuration says of a test: its static value and whether it reads the
// configuration at all, remembered for the tests met lately. An `if` test is asked about by the
// statement's binding, by the last-expression questions of the lists around it and by the
// reachability scans; the answers depend on the expression alone.
class TestFacts {
public:
  explicit TestFacts(const SysInfo &info) : info_(info) {}

  Answer value(const py::Expr &test) {
    Slot &s = slot(test);
    if (s.value == kNotAsked) s.value = encode(info_.evaluate_bool(test));
    return decode(s.value);
  }
  bool depends(const py::Expr &test) {
    Slot &s = slot(test);
    if (s.depends == kNotAsked) s.depends = SysInfo::depends_on_sys_info(test) ? 1 : 0;
    return s.depends == 1;
  }

private:
  static constexpr int8_t kNotAsked = -1;
  static constexpr int8_t kNoAnswer = 2;
  struct Slot {
    const void *node = nullptr;
    int8_t value = kNotAsked;
    int8_t depends = kNotAsked;
  };
  // A test asked about again is asked soon after (by the walk of the same statement): a
  // direct-mapped table of a few dozen nodes keeps those, and a node that takes another's
  // slot starts afresh.
  static constexpr size_t kSlots = 64;
  Slot &slot(const py::Expr &test) {
    const void *node = test.raw();
    auto bits = reinterpret_cast<uintptr_t>(node);
    Slot &s = slots_[static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 58) & (kSlots - 1)];
    if (s.node != node) s = Slot{node, kNotAsked, kNotAsked};
    return s;
  }
  static int8_t encode(Answer a) { return a.has_value() ? (*a ? 1 : 0) : kNoAnswer; }
  static Answer decode(int8_t v) { return v == kNoAnswer ? Answer() : Answer(v == 1); }

  const SysInfo &info_;
  std::array<Slot, kSlots> slots_{};
};

} // namespace torvane::binding
