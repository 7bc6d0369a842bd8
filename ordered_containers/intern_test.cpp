/*
 * Checks that interning equal contents yields one shared record, whichever way the value is passed
 * in, and that a handle carries the hash stored with it. The tests compare handles, record
 * pointers and record counts. Counts are checked only on interners local to a test, since the
 * global ones keep their records from one test to the next. FakeSysInfo's traits stand between the
 * two unnamed namespaces because a specialization has to be declared in a namespace enclosing its
 * template, and before the first use.
 */
#include "ordered_containers/intern.h"

#include "ordered_containers/debug.h"
#include "ordered_containers/path_intern.h"
#include "ordered_containers/small_map.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace torvane {
namespace {

TEST(Interner, EqualTextsShareOneRecord) {
  Interner<std::string> interner;
  Intern<std::string> borrowed = interner.intern(std::string_view("os.path"));
  std::string owned = "os.path";
  Intern<std::string> from_owned = interner.intern(std::move(owned));
  EXPECT_EQ(borrowed, from_owned);
  EXPECT_EQ(borrowed.pointer(), from_owned.pointer());
  EXPECT_EQ(*borrowed, "os.path");
  // Interning "os" here also adds the second record that the count below expects.
  EXPECT_NE(interner.intern("os"), borrowed);
  EXPECT_EQ(interner.len(), 2u);

  // An owned value that is already interned is not taken.
  std::string again = "os.path";
  EXPECT_EQ(interner.intern(std::move(again)), borrowed);
  EXPECT_EQ(again, "os.path"); // NOLINT(bugprone-use-after-move): untouched on a hit
  // A new owned value is moved into the record.
  std::string fresh(40, 'q');
  // Forty characters exceed the inline buffer of the common standard libraries, so the text is on
  // the heap and a move hands over the same pointer. A short text would change address even when
  // moved.
  const char *buffer = fresh.data();
  Intern<std::string> moved = interner.intern(std::move(fresh));
  EXPECT_EQ(moved->data(), buffer);

  Intern<std::string> empty = interner.intern("");
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(interner.intern(std::string()), empty);
  // The four are "os.path", "os", the forty q's and the empty text; repeats add nothing.
  EXPECT_EQ(interner.len(), 4u);

  const std::string lvalue = "os";
  EXPECT_EQ(interner.intern(lvalue), interner.intern("os"));
  EXPECT_EQ(interner.lookup("os"), interner.intern("os"));
  EXPECT_EQ(interner.lookup("nowhere"), std::nullopt);
}

TEST(Interner, StoredHashIsTheTextHashOfItsTraits) {
  // The default text interner stores XXH3; module and target names keep SipHash (their
  // wrapper documents it).
  Interner<std::string> interner;
  Interner<std::string, SipTextInternTraits> sip_interner;
  Intern<std::string> abc = interner.intern("abc");
  // Literal hashes catch a changed algorithm or seed, which equality checks alone would miss.
  EXPECT_EQ(abc.stored_hash(), 0x78af5f94892f3950ull);
  EXPECT_EQ(sip_interner.intern("abc").stored_hash(), 0xef09e0f4895a251dull);
  EXPECT_EQ(MODULE_NAME_INTERNER.intern("abc").stored_hash(), 0xef09e0f4895a251dull);
  EXPECT_EQ(TARGET_INTERNER.intern("abc").stored_hash(), 0xef09e0f4895a251dull);
  // As a key of another map, a handle feeds only its stored hash.
  VantorHasher h;
  h.write_u64(0x78af5f94892f3950ull);
  EXPECT_EQ(vantor_hash(abc), h.finish());
  // Unlike vantor_hash, std::hash returns the stored value with no further mixing.
  EXPECT_EQ(std::hash<Intern<std::string>>{}(abc), 0x78af5f94892f3950ull);

  SmallMap<Intern<std::string>, int> by_name;
  by_name.insert(abc, 1);
  EXPECT_EQ(*by_name.get(interner.intern(std::string("abc"))), 1);
}

TEST(Interner, Renderings) {
  Interner<std::string> interner;
  Intern<std::string> name = interner.intern("abc");
  EXPECT_EQ(fmt::format("[{}]", name), "[abc]");
  EXPECT_EQ(fmt::format("[{:>10}]", name), "[       abc]");
  // Precision applies before width: "abc" is cut to "ab", then four dashes fill it to six.
  EXPECT_EQ(fmt::format("[{:-<6.2}]", name), "[ab----]");
  EXPECT_EQ(debug_string(name),
            "Intern { pointer: InternedData { data: \"abc\", hash: 8696274497037089104 } }");
}

TEST(Interner, GlobalTextInternersAreDistinct) {
  Intern<std::string> module = MODULE_NAME_INTERNER.intern("pkg.mod");
  Intern<std::string> target = TARGET_INTERNER.intern("pkg.mod");
  // Both handles have the same type, so the compiler cannot catch a mix-up between the two
  // interners.
  EXPECT_NE(module.pointer(), target.pointer());
  EXPECT_EQ(*module, *target);
  EXPECT_EQ(MODULE_NAME_INTERNER.intern(std::string("pkg.mod")), module);
}

TEST(Interner, ManyThreadsInterningOneNewValueGetOneHandle) {
  for (int round = 0; round < 20; ++round) {
    Interner<std::string> interner;
    constexpr int kThreads = 16;
    // The seed gives each element a valid handle to overwrite, and is one of the two records
    // counted below.
    std::vector<Intern<std::string>> got(kThreads, interner.intern("seed"));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        // Spinning until the flag is set makes the threads reach the insertion at nearly the same
        // time.
        while (!go.load()) {
        }
        // Each thread writes only its own element, so the vector needs no lock. Even threads pass
        // borrowed text and odd ones an owned string, racing both forms.
        got[i] =
            i % 2 == 0 ? interner.intern("contended") : interner.intern(std::string("contended"));
      });
    }
    go = true;
    for (auto &th : threads) th.join();
    for (const auto &handle : got) EXPECT_EQ(handle, got[0]);
    EXPECT_EQ(*got[0], "contended");
    EXPECT_EQ(interner.len(), 2u);
  }
}

TEST(Interner, ValuesSurviveGrowthOfTheirShard) {
  Interner<std::string> interner;
  // Find 1000 texts that all land in shard 0 and intern them.
  std::vector<std::string> texts;
  for (int i = 0; texts.size() < 1000; ++i) {
    std::string text = "name" + std::to_string(i);
    // The top six bits are zero for about one hash in 64, so roughly 64,000 names are tried.
    if ((InternTraits<std::string>::hash(text) >> 58) == 0) texts.push_back(text);
  }
  std::vector<Intern<std::string>> handles;
  for (const auto &text : texts) handles.push_back(interner.intern(text));
  EXPECT_GE(interner.raw_table().shard_table(0)->capacity, 2048u);
  for (size_t i = 0; i < texts.size(); ++i) {
    // These handles were taken while the table was still growing, so growth must not move or
    // replace their records.
    EXPECT_EQ(*handles[i], texts[i]);
    EXPECT_EQ(interner.intern(texts[i]), handles[i]);
  }
}

// A stand-in for the version-and-platform record of the Python source model.
struct FakeSysInfo {
  uint32_t major, minor, micro;
  std::string platform;
  bool type_checking;
  friend bool operator==(const FakeSysInfo &, const FakeSysInfo &) = default;
};

} // namespace

template <> struct InternTraits<FakeSysInfo> {
  using Key = const FakeSysInfo &;
  static Key key(const FakeSysInfo &value) { return value; }
  // Feeds every field that equality compares; equal values must hash alike to be found.
  static uint64_t hash(Key info) {
    SipHasher13 h;
    h.write_u32(info.major);
    h.write_u32(info.minor);
    h.write_u32(info.micro);
    h.write_str(info.platform);
    h.write_u8(info.type_checking ? 1 : 0);
    return h.finish();
  }
  static bool equal(Key a, Key b) { return a == b; }
  static FakeSysInfo to_owned(Key key) { return key; }
};

namespace {

TEST(Interner, RecordsDifferingInOneFlagAreDistinct) {
  auto &interner = SYS_INFO_INTERNER<FakeSysInfo>;
  FakeSysInfo checking{3, 13, 0, "linux", true};
  Intern<FakeSysInfo> a = interner.intern(checking);
  Intern<FakeSysInfo> b = interner.intern(FakeSysInfo{3, 13, 0, "linux", false});
  EXPECT_NE(a, b);
  EXPECT_EQ(interner.intern(FakeSysInfo{3, 13, 0, "linux", true}), a);
  EXPECT_TRUE(a->type_checking);
}

TEST(PathInterner, PathsEqualByComponentsShareOneRecord) {
  Intern<std::filesystem::path> first = PATH_INTERNER.intern(std::string_view("src//pkg/./mod.py"));
  EXPECT_EQ(PATH_INTERNER.intern(std::filesystem::path("src/pkg/mod.py")), first);
  const std::filesystem::path borrowed("src/pkg/mod.py/");
  EXPECT_EQ(PATH_INTERNER.intern(borrowed), first);
  // Holds only while nothing earlier in the process has interned this path under another spelling.
  EXPECT_EQ(first->native(), "src//pkg/./mod.py"); // the first spelling stays
  EXPECT_NE(PATH_INTERNER.intern(std::string_view("src/pkg/other.py")), first);
  EXPECT_NE(PATH_INTERNER.intern(std::string_view("/src/pkg/mod.py")), first);

  SipHasher13 h;
  // Hashing a different spelling gives the same result, so the hash ignores doubled slashes and
  // "." just as equality does.
  write_path(h, "src/pkg/mod.py");
  EXPECT_EQ(first.stored_hash(), h.finish());
}

} // namespace
} // namespace torvane
