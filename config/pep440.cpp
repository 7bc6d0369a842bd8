/*
 * Parses versions and comma-separated specifier lists, and decides whether a version meets such a
 * list. A scanner walks the version text from left to right; each optional part either moves the
 * position on or puts it back, so the parts must be tried in their written order, and text left
 * over at the end means failure. Specifiers other than `===` hold a parsed version, and their
 * checks rest on `compare` or on matching leading release numbers.
 */
#include "config/pep440.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace torvane {

namespace {

// A position in a text that the caller keeps alive. The `take_` methods move it on success and
// leave it alone on failure; words passed in must be lower-case, because only the text is lowered.
class Scanner {
public:
  explicit Scanner(std::string_view text) : text_(text) {}
  bool done() const { return pos_ >= text_.size(); }
  char peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  void skip(size_t n = 1) { pos_ += n; }
  size_t pos() const { return pos_; }
  void reset(size_t pos) { pos_ = pos; }
  bool starts_with_word(std::string_view word) const {
    if (text_.size() - std::min(pos_, text_.size()) < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(text_[pos_ + i])) != word[i]) return false;
    }
    return true;
  }
  bool take_word(std::string_view word) {
    if (!starts_with_word(word)) return false;
    pos_ += word.size();
    return true;
  }
  bool take_separator() {
    if (peek() == '.' || peek() == '-' || peek() == '_') {
      ++pos_;
      return true;
    }
    return false;
  }
  std::optional<uint64_t> number() {
    if (!std::isdigit(static_cast<unsigned char>(peek()))) return std::nullopt;
    uint64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) {
      const uint64_t digit = static_cast<uint64_t>(peek() - '0');
      // Tests before multiplying, so `n` cannot wrap. For the largest value, 18446744073709551615,
      // the last step compares 1844674407370955161 with an equal bound and passes; a final 6
      // lowers the bound by one and is refused, with the position left on that digit.
      if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
      n = n * 10 + digit;
      ++pos_;
    }
    return n;
  }

private:
  std::string_view text_;
  size_t pos_ = 0;
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Missing numbers count as 0: 1.0 equals 1.0.0, and 1 is below 1.0.1, decided at index 2.
int compare_numbers(const std::vector<uint64_t> &a, const std::vector<uint64_t> &b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

} // namespace

Result<Pep440Version> Pep440Version::parse(std::string_view raw) {
  const std::string_view text = trim(raw);
  auto invalid = [&] { return Error::format("invalid version `{}`", raw); };
  Pep440Version v;
  v.text_ = std::string(text);
  Scanner s(text);
  if (s.peek() == 'v' || s.peek() == 'V') s.skip();
  // This may be the epoch or the first release number; a following `!` decides. `1!2.0` gives
  // epoch 1 and release 2, 0.
  auto first = s.number();
  if (!first) return invalid();
  if (s.peek() == '!') {
    s.skip();
    v.epoch_ = *first;
    first = s.number();
    if (!first) return invalid();
  }
  v.release_.push_back(*first);
  // The digit after the dot is required so that `1.0.dev1` leaves `.dev1` for the development
  // part.
  while (s.peek() == '.' && std::isdigit(static_cast<unsigned char>(s.peek(1)))) {
    s.skip();
    auto n = s.number();
    if (!n) return invalid();
    v.release_.push_back(*n);
  }
  // Pre-release.
  {
    const size_t mark = s.pos();
    s.take_separator();
    // Longer spellings come before their own beginnings: if `a` were tried before `alpha`, `lpha`
    // would be left over.
    static const std::pair<std::string_view, int> kPre[] = {
        {"preview", 2}, {"alpha", 0}, {"beta", 1}, {"pre", 2},
        {"rc", 2},      {"a", 0},     {"b", 1},    {"c", 2}};
    bool found = false;
    for (const auto &[word, phase] : kPre) {
      if (!s.take_word(word)) continue;
      const size_t after = s.pos();
      s.take_separator();
      auto n = s.number();
      // Gives back a separator that no number followed. In `1.0a.dev2` the dot after `a` belongs
      // to the development part, and the pre-release number becomes 0.
      if (!n) s.reset(after);
      v.pre_ = std::pair<int, uint64_t>{phase, n.value_or(0)};
      found = true;
      break;
    }
    if (!found) s.reset(mark);
  }
  // Post release.
  {
    const size_t mark = s.pos();
    // The short form `1.0-1` means post release 1. The pre-release step also tries that `-` as a
    // separator, so it has to restore the position first.
    if (s.peek() == '-' && std::isdigit(static_cast<unsigned char>(s.peek(1)))) {
      s.skip();
      v.post_ = s.number();
    } else {
      s.take_separator();
      if (s.take_word("post") || s.take_word("rev") || s.take_word("r")) {
        const size_t after = s.pos();
        s.take_separator();
        auto n = s.number();
        if (!n) s.reset(after);
        v.post_ = n.value_or(0);
      } else {
        s.reset(mark);
      }
    }
  }
  // Development release.
  {
    const size_t mark = s.pos();
    s.take_separator();
    if (s.take_word("dev")) {
      const size_t after = s.pos();
      s.take_separator();
      auto n = s.number();
      if (!n) s.reset(after);
      v.dev_ = n.value_or(0);
    } else {
      s.reset(mark);
    }
  }
  // Local label.
  if (s.peek() == '+') {
    s.skip();
    std::string segment;
    while (!s.done()) {
      const char c = s.peek();
      if (c == '.' || c == '-' || c == '_') {
        if (segment.empty()) return invalid();
        v.local_.push_back(std::move(segment));
        // A moved-from string has unspecified contents; clearing it makes the next segment start
        // empty.
        segment.clear();
      } else if (std::isalnum(static_cast<unsigned char>(c))) {
        segment += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else {
        return invalid();
      }
      s.skip();
    }
    if (segment.empty()) return invalid();
    v.local_.push_back(std::move(segment));
  }
  // Catches unknown text such as `1.0x`, and also numbers too large for the type in the optional
  // parts: their digits stay unread even where 0 was stored.
  if (!s.done()) return invalid();
  return v;
}

Pep440Version Pep440Version::public_version() const {
  Pep440Version v = *this;
  v.local_.clear();
  return v;
}

// The result has an empty `text()`, so it suits `compare` but not the `===` check, which reads the
// text.
Pep440Version Pep440Version::base_version() const {
  Pep440Version v;
  v.epoch_ = epoch_;
  v.release_ = release_;
  return v;
}

int compare(const Pep440Version &a, const Pep440Version &b) {
  if (a.epoch_ != b.epoch_) return a.epoch_ < b.epoch_ ? -1 : 1;
  if (int c = compare_numbers(a.release_, b.release_); c != 0) return c;
  // A development release of a final version sorts before its pre-releases.
  auto pre_key = [](const Pep440Version &v) -> std::pair<int, uint64_t> {
    if (v.pre_) return {v.pre_->first, v.pre_->second};
    // The keys run from -1 for a development release without pre or post part, through phases 0 to
    // 2, to 3 for the rest. So 1.0.dev1 < 1.0a1 < 1.0, while 1.0.post1.dev2 gets 3 and is placed
    // by the later keys.
    if (!v.post_ && v.dev_) return {-1, 0};
    return {3, 0};
  };
  if (auto pa = pre_key(a), pb = pre_key(b); pa != pb) return pa < pb ? -1 : 1;
  auto post_key = [](const Pep440Version &v) -> int64_t {
    // With -1 for no post part, 1.0 stays below 1.0.post0.
    return v.post_ ? static_cast<int64_t>(*v.post_) : -1;
  };
  if (auto pa = post_key(a), pb = post_key(b); pa != pb) return pa < pb ? -1 : 1;
  auto dev_key = [](const Pep440Version &v) -> std::pair<int, uint64_t> {
    // A missing development part ranks last, so 1.0a1.dev3 comes before 1.0a1.
    return v.dev_ ? std::pair<int, uint64_t>{0, *v.dev_} : std::pair<int, uint64_t>{1, 0};
  };
  if (auto da = dev_key(a), db = dev_key(b); da != db) return da < db ? -1 : 1;
  const size_t n = std::max(a.local_.size(), b.local_.size());
  for (size_t i = 0; i < n; ++i) {
    // When all shared segments are equal, the shorter label is lower: 1.0 < 1.0+a < 1.0+a.1.
    if (i >= a.local_.size()) return -1;
    if (i >= b.local_.size()) return 1;
    const std::string &x = a.local_[i], &y = b.local_[i];
    const bool nx = all_digits(x), ny = all_digits(y);
    if (nx != ny) return nx ? 1 : -1;
    if (nx) {
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

Result<VersionSpecifiers> VersionSpecifiers::parse(std::string_view text) {
  VersionSpecifiers out;
  if (trim(text).empty()) return out;
  size_t start = 0;
  // `<=` lets the loop run once more after a trailing comma, so `>=1,` fails on an empty piece
  // instead of passing.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string_view piece = trim(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // The first symbol that fits wins, so `===` must precede `==`, and `<=` must precede `<`.
    static const std::pair<std::string_view, Op> kOps[] = {
        {"===", Op::Arbitrary}, {"~=", Op::Compatible},   {"==", Op::Equal}, {"!=", Op::NotEqual},
        {"<=", Op::LessEqual},  {">=", Op::GreaterEqual}, {"<", Op::Less},   {">", Op::Greater}};
    std::optional<Op> op;
    std::string_view rest;
    for (const auto &[symbol, kind] : kOps) {
      if (piece.starts_with(symbol)) {
        op = kind;
        rest = trim(piece.substr(symbol.size()));
        break;
      }
    }
    if (!op) {
      return Error::format(
          "expected a comparison operator (`~=`, `==`, `!=`, `<=`, `>=`, `<`, `>`, "
          "`===`) at `{}`",
          piece);
    }
    Specifier spec{*op, Pep440Version(), false, std::string(rest)};
    if (*op == Op::Arbitrary) {
      if (rest.empty()) return Error("expected a version after `===`");
      out.specifiers_.push_back(std::move(spec));
    } else {
      // The suffix is cut off before parsing, as a version cannot hold `*`. After other operators
      // it stays, and `>=1.2.*` fails as an invalid version.
      if ((*op == Op::Equal || *op == Op::NotEqual) && rest.ends_with(".*")) {
        spec.wildcard = true;
        rest.remove_suffix(2);
      }
      if (rest.empty())
        return Error::format("expected a version after the operator in `{}`", piece);
      TORVANE_TRY(spec.version, Pep440Version::parse(rest));
      // `~=` drops the last release number to get its prefix; `~=1` would leave none.
      if (*op == Op::Compatible && spec.version.release().size() < 2) {
        return Error::format("the `~=` operator needs a version with at least two release numbers: "
                             "`{}`",
                             piece);
      }
      if (spec.wildcard && (spec.version.is_prerelease() || spec.version.is_postrelease() ||
                            spec.version.has_local())) {
        return Error::format("a `.*` suffix is only allowed after a release version: `{}`", piece);
      }
      out.specifiers_.push_back(std::move(spec));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

bool VersionSpecifiers::satisfies(const Specifier &spec, const Pep440Version &v) {
  // "==1.2.*": the same epoch and a release beginning with 1.2 (missing numbers count as 0).
  auto prefix_match = [&](const Pep440Version &prefix) {
    if (v.epoch() != prefix.epoch()) return false;
    const std::vector<uint64_t> &want = prefix.release();
    std::vector<uint64_t> have = v.release();
    // Padding never shortens the copy, and it keeps the comparison below within bounds. For
    // `==1.2.0.*`, version 1.2 becomes 1, 2, 0 and matches; 1.20 does not.
    have.resize(std::max(have.size(), want.size()), 0);
    return std::equal(want.begin(), want.end(), have.begin());
  };
  switch (spec.op) {
  case Op::Arbitrary:
    // Spelling decides here: version 1.0 fails `===1.0.0` although the two compare equal.
    return v.text() == spec.text;
  case Op::Equal:
    if (spec.wildcard) return prefix_match(spec.version);
    // A label counts only if the specifier names one: `==1.0` accepts 1.0+cpu, while `==1.0+cpu`
    // rejects plain 1.0.
    return compare(spec.version.has_local() ? v : v.public_version(), spec.version) == 0;
  case Op::NotEqual:
    if (spec.wildcard) return !prefix_match(spec.version);
    return compare(spec.version.has_local() ? v : v.public_version(), spec.version) != 0;
  case Op::LessEqual:
    // With its label, 1.0+cpu would sort above 1.0 and fail `<=1.0`.
    return compare(v.public_version(), spec.version) <= 0;
  case Op::GreaterEqual:
    return compare(v.public_version(), spec.version) >= 0;
  case Op::Less: {
    const Pep440Version pub = v.public_version();
    if (compare(pub, spec.version) >= 0) return false;
    // A pre-release of the specified version itself is not below it.
    if (!spec.version.is_prerelease() && pub.is_prerelease() &&
        compare(pub.base_version(), spec.version.base_version()) == 0) {
      // `<1.0` rejects 1.0rc1 here although it compares lower; `<1.0rc2` accepts it, being a
      // pre-release itself.
      return false;
    }
    return true;
  }
  case Op::Greater: {
    const Pep440Version pub = v.public_version();
    // The label is already gone, so 1.0+cpu compares equal to 1.0 and fails `>1.0` here.
    if (compare(pub, spec.version) <= 0) return false;
    // Neither a post-release nor a local version of the specified version is above it.
    if (!spec.version.is_postrelease() && pub.is_postrelease() &&
        compare(pub.base_version(), spec.version.base_version()) == 0) {
      return false;
    }
    if (v.has_local() && compare(pub, spec.version) == 0) return false;
    return true;
  }
  case Op::Compatible: {
    if (compare(v.public_version(), spec.version) < 0) return false;
    std::vector<uint64_t> prefix = spec.version.release();
    // `~=1.4.2` keeps the prefix 1.4: 1.4.9 passes, 1.5 does not. Parsing guarantees two release
    // numbers, so the prefix is never empty.
    prefix.pop_back();
    std::vector<uint64_t> have = v.release();
    have.resize(std::max(have.size(), prefix.size()), 0);
    return std::equal(prefix.begin(), prefix.end(), have.begin());
  }
  }
  return false;
}

// Stops at the first specifier that fails. `>=0.40, <1` takes 0.41.2 but not 1.0rc1.
bool VersionSpecifiers::contains(const Pep440Version &version) const {
  return std::all_of(specifiers_.begin(), specifiers_.end(),
                     [&](const Specifier &spec) { return satisfies(spec, version); });
}

} // namespace torvane
