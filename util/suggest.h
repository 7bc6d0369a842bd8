// Did-you-mean suggestions: `Search` picks, among candidate names, the one closest to a
// misspelled name by Levenshtein distance (insertions, deletions and substitutions; counted in
// characters; case matters). Short names accept distance 1, names of 5 to 8 characters 2,
// longer ones 3; each better candidate lowers the bound for the rest. An identical name and
// one-character names are never suggested. Ties go to the smaller precedence, then to the
// candidate offered first.
//
//   Search search(name);
//   for (each visible name n, scope depth p) search.offer(n, p);
//   if (auto best = search.best()) ... "did you mean `{}`?"
// A fixed candidate list searched for many names is measured once (`Search::measure`) and
// offered with `offer_measured`.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

class Search {
public:
  explicit Search(std::string_view target);

  // The cheap pre-check (length difference and character masks), then `consider`.
  void offer(std::string_view candidate, uint64_t precedence);
  // What `offer` measures of a candidate before the distance: for candidates offered to many
  // searches, measured once and handed to `offer_measured` (same outcome as `offer`). The text
  // is borrowed.
  struct Measured {
    std::string_view text;
    size_t chars;
    uint32_t mask;
  };
  static Measured measure(std::string_view candidate);
  void offer_measured(const Measured &candidate, uint64_t precedence);
  // Measures the candidate (whose length in characters is given) within the current bound and
  // keeps it when it is better than the best so far.
  void consider(std::string_view candidate, size_t char_count, uint64_t precedence);

  // The best candidate, if any.
  std::optional<std::string> best() const;
  size_t max_distance() const { return max_distance_; }
  // The wanted text's length in characters, as `measure` counts them.
  size_t target_chars() const { return target_chars_; }

private:
  // The banded distance, capped at k + 1.
  template <typename C>
  static size_t banded_distance(const C *a, size_t n, const C *b, size_t m, size_t k);

  std::string_view target_;
  size_t target_chars_;
  bool target_ascii_;
  uint32_t target_mask_;
  size_t max_distance_;

  struct Best {
    std::string name;
    size_t distance;
    uint64_t precedence;
  };
  std::optional<Best> best_;

  std::vector<uint32_t> target_points_; // decoded on first need
  std::vector<uint32_t> candidate_points_;
};

} // namespace torvane
