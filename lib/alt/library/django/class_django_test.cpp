// File: lib/alt/library/django/class_django_test.cpp
//
// The members Django gives models and choices enums and factory_boy gives factories, over
// small stand-ins for the library modules.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestModules;

// The library modules the rules look up, reduced to what they read.
void add_django(TestModules &world) {
  // The empty packages give the dotted module paths below them a parent to hang from; no test
  // reads a member out of them.
  world.add_with_path("django", "django/__init__.py", "");
  world.add_with_path("django.db", "django/db/__init__.py", "");
  world.add_with_path("django.db.models", "django/db/models/__init__.py", "");
  world.add_with_path("django.db.models.base", "django/db/models/base.py", "class Model: ...\n");
  // The expected types below rest on `_pyi_private_get_type`: the generated key reads as the int
  // of AutoField, and a CharField used as key reads as str. The open `__init__` lets calls pass
  // keywords such as `choices` or `primary_key` without an argument error.
  world.add_with_path("django.db.models.fields", "django/db/models/fields/__init__.py",
                      "class Field:\n"
                      "    def __init__(self, *args: object, **kwargs: object) -> None: ...\n"
                      "class AutoField(Field):\n"
                      "    _pyi_private_get_type: int\n"
                      "class CharField(Field):\n"
                      "    _pyi_private_get_type: str\n");
  // The relation fields declare no read type here, so whatever a test expects of them must come
  // from the target and the keywords in the call.
  world.add_with_path("django.db.models.fields.related", "django/db/models/fields/related.py",
                      "from django.db.models.fields import Field\n"
                      "class ForeignKey(Field): ...\n"
                      "class OneToOneField(Field): ...\n"
                      "class ManyToManyField(Field): ...\n");
  // The number of type parameters matters: RelatedManager is applied to the related model alone,
  // as in `RelatedManager[Book]`, while ManyRelatedManager takes two arguments.
  world.add_with_path("django.db.models.fields.related_descriptors",
                      "django/db/models/fields/related_descriptors.py",
                      "from typing import Generic, TypeVar\n"
                      "T = TypeVar('T')\n"
                      "U = TypeVar('U')\n"
                      "class RelatedManager(Generic[T]): ...\n"
                      "class ManyRelatedManager(Generic[T, U]): ...\n");
}

// A `reveal_type` result comes back in the same list as real errors, rendered as kind, line,
// column and message. Positions count from the first line of `text`, so adding a line to a program
// shifts each expected position after it.
std::vector<std::string> solve_main(TestModules &world, std::string text) {
  world.add("main", std::move(text));
  return testing::describe_errors(world.solve("main").errors);
}

// Covers both directions of a relation: what Book gains for the fields it declares, and what
// Author gains because Book points at it.
TEST(ClassDjangoTest, ModelsGetKeysRelationIdsAndChoiceDisplays) {
  TestModules world;
  world.use_stdlib();
  add_django(world);
  std::vector<std::string> errors =
      solve_main(world, "from django.db.models.base import Model\n"
                        "from django.db.models.fields import CharField\n"
                        "from django.db.models.fields.related import ForeignKey, OneToOneField\n"
                        "from typing import reveal_type\n"
                        "class Author(Model):\n"
                        "    name = CharField(choices=(('a', 'A'), ('b', 'B')))\n"
                        "class Book(Model):\n"
                        "    author = ForeignKey(Author, null=True)\n"
                        "    editor = ForeignKey('Author', related_name='edited_%(class)s')\n"
                        "    cover = OneToOneField('self', related_name='+')\n"
                        "    profile = OneToOneField(Author)\n"
                        "b = Book()\n"
                        "a = Author()\n"
                        "reveal_type(b.pk)\n"
                        "reveal_type(b.id)\n"
                        "reveal_type(b.author_id)\n"
                        "reveal_type(b.editor_id)\n"
                        "reveal_type(a.get_name_display())\n"
                        "reveal_type(a.book_set)\n"
                        "reveal_type(a.edited_book)\n"
                        "reveal_type(a.book)\n"
                        "b.cover_set\n");
  // Neither model declares a key, so `pk` and `id` both exist and read as int.
  EXPECT_THAT(errors, Contains("reveal-type 14:1: revealed type: int"));
  EXPECT_THAT(errors, Contains("reveal-type 15:1: revealed type: int"));
  // `null=True` on `author` adds None to the id member. `editor` has no such keyword, so its id
  // stays a plain int, even though its target is named by the string 'Author'.
  EXPECT_THAT(errors, Contains("reveal-type 16:1: revealed type: int | None"));
  EXPECT_THAT(errors, Contains("reveal-type 17:1: revealed type: int"));
  EXPECT_THAT(errors, Contains("reveal-type 18:1: revealed type: str"));
  // `author` gives no `related_name`, so the reverse name is the lowercased model name plus
  // `_set`: Book gives `book_set`.
  EXPECT_THAT(errors, Contains("reveal-type 19:1: revealed type: RelatedManager[Book]"));
  // The `%(class)s` in `edited_%(class)s` is filled with the lowercased name of the declaring
  // model, which gives `edited_book`.
  EXPECT_THAT(errors, Contains("reveal-type 20:1: revealed type: RelatedManager[Book]"));
  // The reverse side of a one-to-one field is a single Book under the bare name `book`, without a
  // manager and without the `_set` suffix.
  EXPECT_THAT(errors, Contains("reveal-type 21:1: revealed type: Book"));
  // `related_name='+'` asks for no reverse accessor.
  EXPECT_THAT(errors, Contains(HasSubstr("cover_set")));
  EXPECT_THAT(errors, Not(Contains(HasSubstr("internal-error"))));
}

// A model with its own key gets `pk` in that field's type and no generated `id`, so the last line
// of the program must be an error.
TEST(ClassDjangoTest, CustomPrimaryKeyGivesOnlyPk) {
  TestModules world;
  world.use_stdlib();
  add_django(world);
  std::vector<std::string> errors =
      solve_main(world, "from django.db.models.base import Model\n"
                        "from django.db.models.fields import CharField\n"
                        "from typing import reveal_type\n"
                        "class Tag(Model):\n"
                        "    code = CharField(primary_key=True)\n"
                        "t = Tag()\n"
                        "reveal_type(t.pk)\n"
                        "t.id\n");
  // The key reads as the field's value.
  EXPECT_THAT(errors, Contains(HasSubstr("7:1: revealed type: str")));
  EXPECT_THAT(errors, Contains(HasSubstr("no attribute `id`")));
  EXPECT_THAT(errors, Not(Contains(HasSubstr("internal-error"))));
}

// Each member value is a pair of the stored value and its label, as in `1, 'Hearts'`. The expected
// types cover members read on the class and on one enum member.
TEST(ClassDjangoTest, ChoicesEnumsGetLabelsAndValues) {
  TestModules world;
  world.use_stdlib();
  add_django(world);
  world.add_with_path("django.db.models.enums", "django/db/models/enums.py",
                      "from enum import Enum\n"
                      "class Choices(Enum): ...\n");
  std::vector<std::string> errors = solve_main(world, "from django.db.models.enums import Choices\n"
                                                      "from typing import reveal_type\n"
                                                      "class Suit(Choices):\n"
                                                      "    HEARTS = 1, 'Hearts'\n"
                                                      "    SPADES = 2, 'Spades'\n"
                                                      "reveal_type(Suit.labels)\n"
                                                      "reveal_type(Suit.HEARTS.label)\n"
                                                      "reveal_type(Suit.choices)\n");
  // `labels` is read on the class and lists strings, while `label` is read on one member and gives
  // a single string.
  EXPECT_THAT(errors, Contains("reveal-type 6:1: revealed type: list[str]"));
  EXPECT_THAT(errors, Contains("reveal-type 7:1: revealed type: str"));
  // Only the start of the type is pinned, so the test holds whatever the element types inside the
  // tuple are rendered as.
  EXPECT_THAT(errors, Contains(HasSubstr("8:1: revealed type: list[tuple[")));
  EXPECT_THAT(errors, Not(Contains(HasSubstr("internal-error"))));
}

// The model comes from the nested `class Meta` of the factory, so User is found there and not
// through a base class or type argument.
TEST(ClassDjangoTest, FactoriesBuildTheirModel) {
  TestModules world;
  world.use_stdlib();
  world.add_with_path("factory", "factory/__init__.py", "");
  world.add_with_path("factory.base", "factory/base.py", "class Factory: ...\n");
  std::vector<std::string> errors = solve_main(world, "from factory.base import Factory\n"
                                                      "from typing import reveal_type\n"
                                                      "class User: ...\n"
                                                      "class UserFactory(Factory):\n"
                                                      "    class Meta:\n"
                                                      "        model = User\n"
                                                      "reveal_type(UserFactory.create(name='x'))\n"
                                                      "reveal_type(UserFactory.build_batch(3))\n"
                                                      "reveal_type(UserFactory())\n"
                                                      "UserFactory.create_batch('3')\n");
  // The three forms must agree on the model: `create` gives one User, `build_batch(3)` a list of
  // them, and calling the factory class gives a User instead of a UserFactory.
  EXPECT_THAT(errors, Contains("reveal-type 7:1: revealed type: User"));
  EXPECT_THAT(errors, Contains("reveal-type 8:1: revealed type: list[User]"));
  EXPECT_THAT(errors, Contains("reveal-type 9:1: revealed type: User"));
  EXPECT_THAT(errors, Contains(HasSubstr("10:")));
  // An `internal-error` entry would be listed beside the expected ones and `Contains` would not
  // notice it, so its absence is checked separately.
  EXPECT_THAT(errors, Not(Contains(HasSubstr("internal-error"))));
}

} // namespace
} // namespace torvane::alt
