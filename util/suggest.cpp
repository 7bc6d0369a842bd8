#include "util/suggest.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace torvane {

namespace {

// Decodes one UTF-8 character at text[i] (lenient: a stray byte is taken as itself).
uint32_t decode(std::string_view text, size_t &i) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (len == 1 || i + len > text.size()) {
    ++i;
    return b;
  }
  uint32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return cp;
}

struct Measure {
  size_t chars = 0;
  uint32_t mask = 0;
};

Measure measure_text(std::string_view text) {
  Measure m;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = decode(text, i);
    ++m.chars;
    m.mask |= 1u << (cp % 32);
  }
  return m;
}

void decode_all(std::string_view text, std::vector<uint32_t> &out) {
  out.clear();
  for (size_t i = 0; i < text.size();) out.push_back(decode(text, i));
}

size_t diff(size_t a, size_t b) { return a > b ? a - b : b - a; }

// Whether the first `n` bytes of `text` (n <= size) are ASCII, eight at a time.
bool ascii_prefix(std::string_view text, size_t n) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHighBits) != 0) return false;
  }
  for (; i < n; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0x80) != 0) return false;
  }
  return true;
}

} // namespace

Search::Search(std::string_view target) : target_(target) {
  Measure m = measure_text(target);
  target_chars_ = m.chars;
  target_mask_ = m.mask;
  target_ascii_ = m.chars == target.size();
  max_distance_ = target_chars_ < 5 ? 1 : target_chars_ <= 8 ? 2 : 3;
}

Search::Measured Search::measure(std::string_view candidate) {
  Measure m = measure_text(candidate);
  return Measured{candidate, m.chars, m.mask};
}

void Search::offer_measured(const Measured &candidate, uint64_t precedence) {
  // The tests on a candidate's measure, which `offer` ends with too; `offer`'s early exits on
  // length are implied by the difference in characters.
  if (candidate.chars == 1) return;
  if (diff(candidate.chars, target_chars_) > max_distance_) return;
  if (static_cast<size_t>(std::popcount(candidate.mask ^ target_mask_)) > 2 * max_distance_) return;
  consider(candidate.text, candidate.chars, precedence);
}

void Search::offer(std::string_view candidate, uint64_t precedence) {
  // A candidate too far from the target in length is dropped before it is decoded whole: it
  // has at most as many characters as bytes, and decoding stops once it has too many.
  const size_t most = target_chars_ + max_distance_;
  if (candidate.size() + max_distance_ < target_chars_) return;
  // A byte below 0x80 is a character of its own: when the bytes the decoding below would stop
  // after are all ASCII, it would stop there, having counted too many characters. Most names
  // offered are ASCII and too long for a short target, so a word-wise test rules them out.
  if (candidate.size() > most && ascii_prefix(candidate, most + 1)) return;
  Measure m;
  for (size_t i = 0; i < candidate.size();) {
    unsigned char b = static_cast<unsigned char>(candidate[i]);
    uint32_t cp = b < 0x80 ? (++i, b) : decode(candidate, i);
    if (++m.chars > most) return;
    m.mask |= 1u << (cp % 32);
  }
  offer_measured(Measured{candidate, m.chars, m.mask}, precedence);
}

template <typename C>
size_t Search::banded_distance(const C *a, size_t n, const C *b, size_t m, size_t k) {
  // Two rows of 2k + 2 cells (k <= 3), indexed by diagonal: cell = column - row + k.
  constexpr size_t kMaxCells = 2 * 3 + 2;
  size_t prev[kMaxCells];
  size_t cur[kMaxCells];
  const size_t cells = 2 * k + 2;
  const size_t cap = k + 1;
  std::fill(prev, prev + cells, cap);
  for (size_t j = 0; j <= std::min(m, k); ++j) prev[j + k] = j;
  for (size_t i = 1; i <= n; ++i) {
    std::fill(cur, cur + cells, cap);
    size_t row_min = cap;
    if (i <= k) {
      cur[k - i] = i;
      row_min = i;
    }
    size_t from = i > k ? i - k : 1;
    size_t to = std::min(m, i + k);
    for (size_t j = std::max<size_t>(from, 1); j <= to; ++j) {
      size_t idx = j + k - i;
      size_t best = prev[idx] + (a[i - 1] == b[j - 1] ? 0 : 1);
      best = std::min(best, prev[idx + 1] + 1);
      best = std::min(best, (idx == 0 ? cap : cur[idx - 1]) + 1);
      best = std::min(best, cap);
      cur[idx] = best;
      row_min = std::min(row_min, best);
    }
    if (row_min > k) return cap;
    std::copy(cur, cur + cells, prev);
  }
  return std::min(prev[m + k - n], cap);
}

void Search::consider(std::string_view candidate, size_t char_count, uint64_t precedence) {
  const size_t k = max_distance_;
  size_t d;
  if (target_ascii_ && char_count == candidate.size()) {
    if (diff(target_.size(), candidate.size()) > k) return;
    d = banded_distance(target_.data(), target_.size(), candidate.data(), candidate.size(), k);
  } else {
    if (target_points_.empty() && !target_.empty()) decode_all(target_, target_points_);
    decode_all(candidate, candidate_points_);
    if (diff(target_points_.size(), candidate_points_.size()) > k) return;
    d = banded_distance(target_points_.data(), target_points_.size(), candidate_points_.data(),
                        candidate_points_.size(), k);
  }
  if (d == 0 || d > k) return;
  if (!best_ || d < best_->distance || (d == best_->distance && precedence < best_->precedence)) {
    best_ = Best{std::string(candidate), d, precedence};
    max_distance_ = d;
  }
}

std::optional<std::string> Search::best() const {
  if (!best_) return std::nullopt;
  return best_->name;
}

} // namespace torvane
