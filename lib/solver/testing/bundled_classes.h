// Test support: classes of a module of the bundled standard-library stubs, made by hand (the
// test world's modules are files), whose facts the fake answers keep as for any other class.
// Protocol results between such classes may be shared by the modules of a run.

#pragma once

#include "lib/solver/testing/fake_answers.h"
#include "types/deps/adapters.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::testing {

class BundledClasses {
public:
  explicit BundledClasses(FakeAnswers &answers) : answers_(&answers) {}

  Class define(std::string_view name, bool is_protocol = false) {
    uint32_t index = next_index_++;
    Module m = module_without_text(ModuleName::from_str("typing"),
                                   ModulePath::bundled_typeshed("stdlib/typing.pyi"));
    Class c = Class::new_(ClassDefIndex{index}, Identifier{Name(name), TextRange{index, index + 1}},
                          NestingContext::toplevel(), m, PrecomputedTParams::not_generic(),
                          is_protocol, std::nullopt);
    answers_->set_bases(c, {});
    return c;
  }
  Class define_protocol(std::string_view name, std::vector<std::pair<std::string, Type>> members) {
    Class c = define(name, /*is_protocol=*/true);
    ProtocolMetadata pm;
    for (auto &[n, t] : members) {
      pm.members.insert(Name(n));
      answers_->set_attribute(c, n, std::move(t));
    }
    answers_->facts(c).metadata->protocol_metadata = std::move(pm);
    return c;
  }

private:
  FakeAnswers *answers_;
  uint32_t next_index_ = 1000;
};

} // namespace torvane::testing
