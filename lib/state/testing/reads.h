// What the readers of one module's analysis see (its shown errors, the type recorded at every
// range, the answer of every key, its exports), to compare a state that saw edits with one
// that never did.
#pragma once

#include "lib/alt/answers/answers.h"
#include "lib/binding/bindings.h"
#include "lib/state/state.h"
#include "types/all.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace torvane::testing {

// What the readers of a module's analysis see, each list sorted (the order entries were
// recorded in is not part of what they read).
struct Seen {
  std::vector<std::string> errors;
  std::vector<std::string> traces;
  std::vector<std::string> keys;
  std::vector<std::string> exports;
};

template <class V, class F>
void trace_lines(std::vector<std::string> &out, std::string_view what,
                 const SmallMap<alt::TraceRange, V> &map, F &&text) {
  for (const auto &[r, v] : map)
    out.push_back(fmt::format("{} {}..{} {}", what, r.start, r.end, text(v)));
}

inline Seen seen(Transaction &t, const Handle &h) {
  Seen out;
  std::vector<Handle> one{h};
  for (const error::Error &e : t.get_errors(one).collect_errors().shown) {
    out.errors.push_back(fmt::format("{}..{} [{}] {}", e.range().start, e.range().end,
                                     static_cast<int>(e.error_kind()), e.msg()));
  }
  std::shared_ptr<const ModuleAnswers> answers = t.get_answers(h);
  EXPECT_TRUE(answers && answers->answers);
  if (!answers || !answers->answers) return out;
  const alt::Answers &a = *answers->answers;
  alt::Traces traces = a.traces_snapshot();
  auto type_text = [](const Type &ty) { return debug_string(ty); };
  trace_lines(out.traces, "type", traces.types, type_text);
  trace_lines(out.traces, "expected", traces.expected_types, type_text);
  trace_lines(out.traces, "property", traces.invoked_properties, type_text);
  trace_lines(out.traces, "callee", traces.overloaded_callees, [](const alt::OverloadedCallee &c) {
    return fmt::format("{} {}", static_cast<int>(c.kind),
                       debug_string(c.callable_or_closest.as_type()));
  });
  const uint32_t n = static_cast<uint32_t>(a.bindings().keys<binding::Key>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    std::optional<Type> ty = a.get_type_at(Idx<binding::Key>::new_(i));
    out.keys.push_back(fmt::format("{} {}", i, ty ? debug_string(*ty) : "-"));
  }
  std::shared_ptr<const ModuleSolutions> solved = t.get_solutions(h);
  EXPECT_TRUE(solved && solved->solutions);
  if (solved && solved->solutions) {
    const binding::NameTable &names = a.bindings().names();
    for (uint32_t i = 1; i < names.size(); ++i) {
      std::string_view name = names.text(binding::NameId{i});
      if (const Type *ty = alt::solutions_export_type(*solved->solutions, name)) {
        out.exports.push_back(fmt::format("{} {}", name, debug_string(*ty)));
      }
    }
  }
  for (auto *list : {&out.errors, &out.traces, &out.keys, &out.exports}) {
    std::sort(list->begin(), list->end());
  }
  return out;
}

// The entries of one list but not the other, each side named.
inline std::vector<std::string> difference(const std::vector<std::string> &got,
                                           const std::vector<std::string> &fresh) {
  std::vector<std::string> only_got, only_fresh, out;
  std::set_difference(got.begin(), got.end(), fresh.begin(), fresh.end(),
                      std::back_inserter(only_got));
  std::set_difference(fresh.begin(), fresh.end(), got.begin(), got.end(),
                      std::back_inserter(only_fresh));
  for (const std::string &g : only_got) out.push_back("edited only: " + g.substr(0, 300));
  for (const std::string &f : only_fresh) out.push_back("fresh only: " + f.substr(0, 300));
  return out;
}

inline void expect_same(const Seen &got, const Seen &fresh) {
  const std::vector<std::string> none;
  EXPECT_EQ(difference(got.errors, fresh.errors), none);
  EXPECT_EQ(difference(got.traces, fresh.traces), none);
  EXPECT_EQ(difference(got.keys, fresh.keys), none);
  EXPECT_EQ(difference(got.exports, fresh.exports), none);
}

} // namespace torvane::testing
