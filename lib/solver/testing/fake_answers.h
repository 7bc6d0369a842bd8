// Test support: `FakeAnswers`, the solver's questions about classes answered from facts set up
// by hand over a `testing::World` (bases, attributes, protocol members, variance, TypedDict
// fields, ...), so the solver and the assignability rules can be tested without the class
// analysis. Ancestors are the bases walked depth first (each once), then `object`.

#pragma once

#include "lib/solver/answers_queries.h"
#include "lib/solver/solver.h"
#include "lib/solver/subset.h"
#include "ordered_containers/small_map.h"
#include "types/testing/world.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace torvane::testing {

struct FakeClassFacts {
  std::vector<ClassType> bases; // in terms of the class's own parameters
  bool extends_any = false;
  bool is_final = false;
  std::shared_ptr<ClassMetadataFacts> metadata = std::make_shared<ClassMetadataFacts>();
  SmallMap<Name, Variance> variance;
  // Members as seen on an instance (methods without their receiver).
  SmallMap<Name, Type> attributes;
  std::optional<Tuple> tuple;
  SmallMap<Name, TypedDictField> typed_dict_fields;
  ExtraItems extra_items = ExtraItems::default_();
  std::optional<Type> constructor; // the class called, as a callable
};

// The error the fake reports for an incompatible protocol member.
class FakeAttrError : public AttrSubsetError {
public:
  std::optional<std::string> to_error_msg(std::string_view got, const Name &protocol,
                                          const Name &attribute) const override;
};

class FakeAnswers : public AnswersQueries {
public:
  explicit FakeAnswers(World &world);

  World &world() { return *world_; }
  // A new class of module "t" (a protocol when asked); facts start empty.
  Class define(std::string_view name, std::vector<Quantified> tparams = {},
               std::vector<Type> bases = {}, bool is_protocol = false,
               std::string_view module = "t");
  // A protocol with its members (instance types, receivers stripped), in order.
  Class define_protocol(std::string_view name, std::vector<Quantified> tparams,
                        std::vector<std::pair<std::string, Type>> members);
  FakeClassFacts &facts(const Class &cls);
  void set_bases(const Class &cls, std::vector<Type> bases);
  void set_variance(const Class &cls, std::string_view param, Variance v);
  void set_attribute(const Class &cls, std::string_view name, Type t);
  // A TypedDict class with its fields.
  Class define_typed_dict(std::string_view name,
                          std::vector<std::pair<std::string, TypedDictField>> fields,
                          ExtraItems extra = ExtraItems::default_());
  void set_type_alias(std::string_view name, TypeAlias alias);

  // How often the protocol member rule ran (to see cache hits).
  size_t protocol_member_checks() const { return protocol_member_checks_.load(); }
  bool iterating_cycle = false;

  // --- AnswersQueries -----------------------------------------------------------------------
  const Stdlib &stdlib() const override { return world_->stdlib(); }
  std::optional<ClassType> get_ancestor(const ClassType &cls, const Class &target) override;
  std::optional<ClassType> as_superclass(const ClassType &cls, const Class &target) override;
  bool extends_any(const ClassType &cls) override;
  bool has_superclass(const Class &cls, const Class &target) override;
  std::shared_ptr<const ClassMetadataFacts> get_metadata_for_class(const Class &cls) override;
  Variance get_variance(const Class &cls, const Name &param) override;
  std::optional<Type> instance_as_dunder_call(const ClassType &cls) override;
  std::optional<Tuple> as_tuple(const ClassType &cls) override;
  std::optional<Type> get_instance_attribute(const ClassType &cls, const Name &name) override;
  std::optional<Type> resolve_dunder_call_attr(const Type &call_attr) override;
  SubsetResult is_protocol_subset_at_attr(const Type &got, const ClassType &protocol,
                                          const Name &member, SubsetCheck check) override;
  Type promote_silently(const Class &cls) override;
  bool is_subclassable(const ClassType &cls) override;
  bool enum_literal_covers_class(const ClassType &cls, const LitEnum &member) override;
  std::optional<size_t> get_expandable_enum_member_count(const Class &cls) override;
  Type constructor_to_callable(const ClassType &cls) override;
  Type constructor_to_callable_for_class_def(const Class &cls) override;
  Type typed_dict_constructor_to_callable(const TypedDict &td) override;
  std::optional<Type> bind_boundmethod(const BoundMethod &bm, SubsetTest is_subset) override;
  Type get_typed_dict_value_type(const TypedDict &td) override;
  std::optional<Type> get_typed_dict_value_type_as_builtins_dict(const TypedDict &td) override;
  std::vector<TypedDictKwParam> typed_dict_kw_param_info(const TypedDict &td) override;
  ExtraItems typed_dict_extra_items(const TypedDict &td) override;
  std::optional<TypedDictField> instantiate_typed_dict_field(const TypedDict &td,
                                                             const Name &name) override;
  std::optional<TypeAlias> get_type_alias(const TypeAliasData &alias) override;
  Type untype_alias(const Type &untyped_alias) override;
  std::unique_ptr<ArgsExpansion> args_expander(std::vector<Type> args) override;
  bool thread_depends_on_assumption() override { return thread_flag(); }
  void set_thread_depends_on_assumption(bool v) override { thread_flag() = v; }
  bool is_iterating_cycle() override { return iterating_cycle; }

private:
  // Facts for reading: never inserts, so the queries may run on several threads at once.
  const FakeClassFacts &find_facts(const Class &cls) const;
  static bool &thread_flag();
  // The ancestors of a class (itself first), in terms of its own parameters.
  std::vector<ClassType> mro(const Class &cls);
  // An attribute of an instance, looked up along the ancestors and substituted.
  std::optional<Type> lookup(const ClassType &cls, const Name &name);

  World *world_;
  uint32_t next_index_ = 100000;
  std::map<Class::Key, FakeClassFacts> facts_;
  std::map<std::string, TypeAlias> aliases_;
  std::atomic<size_t> protocol_member_checks_{0};
};

// A solver and a type order over fake answers, for tests that build one `Subset` per check.
struct SubsetFixture {
  World world;
  FakeAnswers answers{world};
  Solver solver;

  explicit SubsetFixture(SolverSettings settings = {});
  Subset subset() { return Subset(solver, TypeOrder(answers)); }
  // got <: want on a fresh check.
  SubsetResult check(const Type &got, const Type &want);
  bool ok(const Type &got, const Type &want) { return check(got, want).is_ok(); }
};

} // namespace torvane::testing
