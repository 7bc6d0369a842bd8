// The Django facts of a class type as the type model holds them: replaced, not merged; walked
// after the type arguments, down the chain of nested class types.

#include "lib/alt/library/django/django_metadata.h"
#include "types/testing/world.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvane {
namespace {

using testing::World;

TEST(DjangoMetadata, ReplacedNotMerged) {
  World w;
  ClassType plain(w.cls("m", "P"));
  DjangoClassMetadata f1 = DjangoClassMetadata::field(w.int_(), w.str(), w.bytes());
  DjangoClassMetadata f2 = DjangoClassMetadata::field(w.float_(), w.str(), w.bytes());
  ClassType with = with_django_metadata(with_django_metadata(ClassType(plain), f1), f2);
  EXPECT_EQ(*django_metadata(with), f2) << "replaced, not merged";
}

TEST(DjangoMetadata, ManagerVisitOrder) {
  World w;
  Quantified t = w.tparam("T");
  Class qs_cls = w.cls("django", "QuerySet", {t});
  ClassType qs = w.instance(qs_cls, {w.str()}).take<TypeKind::ClassType>();
  qs = with_django_metadata(std::move(qs),
                            DjangoClassMetadata::field(w.int_(), w.float_(), w.bytes()));
  Quantified u = w.tparam("U");
  Class mgr_cls = w.cls("django", "Manager", {u});
  ClassType mgr = w.instance(mgr_cls, {w.bool_()}).take<TypeKind::ClassType>();
  mgr = with_django_metadata(std::move(mgr), DjangoClassMetadata::manager(qs));
  std::vector<Type> seen;
  mgr.recurse([&](const Type &x) { seen.push_back(x); });
  EXPECT_EQ(seen, (std::vector<Type>{w.bool_(), w.str(), w.int_(), w.float_(), w.bytes()}));
}

} // namespace
} // namespace torvane
