#include "util/suggest.h"

#include <gtest/gtest.h>

#include <span>

namespace torvane {
namespace {

std::optional<std::string> suggest(std::string_view target,
                                   std::vector<std::pair<std::string, uint64_t>> candidates) {
  Search s(target);
  for (const auto &[name, precedence] : candidates) s.offer(name, precedence);
  return s.best();
}

TEST(Search, BoundGrowsWithTheTargetLength) {
  EXPECT_EQ(Search("abcd").max_distance(), 1u);
  EXPECT_EQ(Search("abcde").max_distance(), 2u);
  EXPECT_EQ(Search("abcdefgh").max_distance(), 2u);
  EXPECT_EQ(Search("abcdefghi").max_distance(), 3u);
  EXPECT_EQ(suggest("abcd", {{"abxy", 0}}), std::nullopt);          // distance 2
  EXPECT_EQ(suggest("abcd", {{"abcx", 0}}), "abcx");                // distance 1
  EXPECT_EQ(suggest("abcde", {{"abxye", 0}}), "abxye");             // distance 2
  EXPECT_EQ(suggest("abcdefghi", {{"abcxyzghi", 0}}), "abcxyzghi"); // distance 3
  EXPECT_EQ(suggest("abcdefghi", {{"awxyzfghi", 0}}), std::nullopt);
}

TEST(Search, NeverTheNameItselfNorOneCharacter) {
  EXPECT_EQ(suggest("value", {{"value", 0}}), std::nullopt);
  EXPECT_EQ(suggest("ab", {{"a", 0}}), std::nullopt);
  EXPECT_EQ(suggest("ab", {{"a", 0}, {"abc", 1}}), "abc");
}

TEST(Search, CloserWinsThenPrecedenceThenFirstOffered) {
  // One letter added beats two, whichever comes first.
  EXPECT_EQ(suggest("hello", {{"hellooo", 0}, {"helloo", 0}}), "helloo");
  EXPECT_EQ(suggest("hello", {{"helloo", 0}, {"hellooo", 0}}), "helloo");
  EXPECT_EQ(suggest("hello", {{"hallo", 0}, {"hullo", 0}}), "hallo");
  EXPECT_EQ(suggest("hello", {{"hallo", 5}, {"hullo", 1}}), "hullo");
  EXPECT_EQ(suggest("hello", {{"hallo", 1}, {"hullo", 5}}), "hallo");
}

TEST(Search, BoundTightensAfterAGoodCandidate) {
  Search s("hello");
  s.offer("hellp", 0);
  EXPECT_EQ(s.max_distance(), 1u);
  s.offer("hexxo", 0); // distance 2: now out of reach
  EXPECT_EQ(s.best(), "hellp");
}

TEST(Search, CountsCharactersAndCase) {
  // "é" is two bytes but one character.
  EXPECT_EQ(suggest("caf\xC3\xA9s", {{"cafes", 0}}), "cafes");
  EXPECT_EQ(suggest("cafes", {{"caf\xC3\xA9s", 0}}), "caf\xC3\xA9s");
  EXPECT_EQ(suggest("Name", {{"name", 0}}), "name");
  EXPECT_EQ(suggest("na\xC3\xAFve", {{"naive", 0}, {"na\xC3\xAFv", 0}}), "naive");
  // Lengths are judged in characters at both edges of the bound: seven bytes but five
  // characters is within reach of a five-character target, six characters of "hello" too, seven
  // not.
  EXPECT_EQ(suggest("hello", {{"h\xC3\xA9ll\xC3\xB6", 0}}), "h\xC3\xA9ll\xC3\xB6");
  EXPECT_EQ(suggest("h\xC3\xA9ll\xC3\xB6", {{"hello", 0}}), "hello");
  EXPECT_EQ(suggest("hello", {{"helloxy", 0}}), "helloxy");
  EXPECT_EQ(suggest("hello", {{"helloxyz", 0}}), std::nullopt);
  EXPECT_EQ(suggest("hello", {{"hel", 0}}), "hel");
  EXPECT_EQ(suggest("hello", {{"he", 0}}), std::nullopt);
}

TEST(Search, DistanceTableAgainstAPlainComputation) {
  // Cross-check the banded computation on a grid of small words.
  auto plain = [](std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      size_t diag = row[0];
      row[0] = i;
      for (size_t j = 1; j <= b.size(); ++j) {
        size_t up = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
        diag = up;
      }
    }
    return row[b.size()];
  };
  std::vector<std::string> words = {"count", "counter",  "cnt",   "account", "mount",   "coutn",
                                    "c0unt", "countess", "ounce", "county",  "xcountx", "cuont"};
  for (const auto &target : words) {
    for (const auto &candidate : words) {
      Search s(target);
      size_t k = s.max_distance();
      s.consider(candidate, candidate.size(), 0);
      size_t want = plain(target, candidate);
      bool suggested = s.best().has_value();
      EXPECT_EQ(suggested, want >= 1 && want <= k) << target << " " << candidate;
    }
  }
}

TEST(Search, MeasuredOffersPickWhatPlainOffersPick) {
  // Every target against the whole list offered in order (so the bound tightens as it goes),
  // once measured up front and once plainly; one-character, multi-byte and far-off words too.
  std::vector<std::string> words = {
      "count", "counter", "cnt",   "account",      "mount",          "coutn",     "c0unt", "x",
      "ounce", "county",  "cuont", "co\xC3\xBCnt", "c\xC3\xB6unter", "countessy", "cou",   "nt"};
  std::vector<Search::Measured> measured;
  for (const auto &w : words) measured.push_back(Search::measure(w));
  for (const auto &target : words) {
    Search plain(target);
    Search fast(target);
    for (size_t i = 0; i < words.size(); ++i) {
      plain.offer(words[i], i % 3);
      fast.offer_measured(measured[i], i % 3);
    }
    EXPECT_EQ(fast.best(), plain.best()) << target;
    EXPECT_EQ(fast.max_distance(), plain.max_distance()) << target;
  }
}

TEST(Search, LengthTestsOnBytesPickWhatMeasuringPicks) {
  // Candidates around the length bound of each target, counted in bytes and in characters:
  // ASCII ones one past the bound (ruled out on their bytes), multi-byte ones longer in bytes
  // than the bound but within it in characters, and ones whose only multi-byte character comes
  // after the bytes the length test reads. Offered one at a time and all in order, plainly and
  // measured up front; the measured offer counts every character of the candidate.
  std::vector<std::string> targets = {"ab", "name", "count", "counters", "initialize", "xÃ©y"};
  std::vector<std::string> candidates = {
      "abc",
      "abcd",
      "nam",
      "names",
      "namesxy",
      "nÃ¤me",
      "nÃ¤mÃ©s",
      "countxyz",
      "countxy",
      "cÃ¶untÃ©rs",
      "counterssÃ©",
      "counterssxÃ©",
      "countersabcdefgh",
      "countersabcdefgÃ©",
      "initialise",
      "initializer",
      "initializeabc",
      "initializeÃ©Ã©",
      "Ã¯nitialiÃ§e",
      "xÃ©",
      "xÃ©yz",
      "xy",
      "â¬â¬â¬",
  };
  auto pick = [](std::string_view target, std::span<const std::string> offered, bool measured) {
    Search s(target);
    for (size_t i = 0; i < offered.size(); ++i) {
      if (measured) {
        s.offer_measured(Search::measure(offered[i]), i % 2);
      } else {
        s.offer(offered[i], i % 2);
      }
    }
    return std::make_pair(s.best(), s.max_distance());
  };
  for (const auto &target : targets) {
    for (size_t i = 0; i < candidates.size(); ++i) {
      std::span<const std::string> one(&candidates[i], 1);
      EXPECT_EQ(pick(target, one, false), pick(target, one, true))
          << target << " " << candidates[i];
    }
    EXPECT_EQ(pick(target, candidates, false), pick(target, candidates, true)) << target;
  }
}

} // namespace
} // namespace torvane
