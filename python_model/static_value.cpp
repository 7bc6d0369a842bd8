/*
 * Decides comparisons and truth for values known without running the program. An `Answer` is yes,
 * no or empty for undecided, and a string may stand for several possible texts, which give an
 * answer only when they agree. `Value::compare` is the way in: it picks a helper by the kinds of
 * both sides, and orderings are turned into answers by `apply_order`. The factories set the kind
 * and its matching field, and the accessors check the kind before reading that field.
 */
#include "python_model/static_value.h"

#include "util/check.h"

#include <algorithm>

namespace torvane {

// Orders the stored lists themselves, not the Python strings they stand for, which
// `compare_strings` handles. An unknown string sorts before a known one, and a list sorts before a
// longer list that it begins.
std::strong_ordering operator<=>(const StringValue &a, const StringValue &b) {
  if (a.values_.has_value() != b.values_.has_value()) {
    return a.values_.has_value() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!a.values_) return std::strong_ordering::equal;
  return std::lexicographical_compare_three_way(a.values_->begin(), a.values_->end(),
                                                b.values_->begin(), b.values_->end());
}

// Applies an ordering operator to the result of a three-way comparison.
static Answer apply_order(std::strong_ordering ord, CompareOp op) {
  switch (op) {
  case CompareOp::Eq:
    return ord == 0;
  case CompareOp::NotEq:
    return ord != 0;
  case CompareOp::Lt:
    return ord < 0;
  case CompareOp::LtE:
    return ord <= 0;
  case CompareOp::Gt:
    return ord > 0;
  case CompareOp::GtE:
    return ord >= 0;
  // Identity and membership cannot be derived from an ordering, so they stay undecided.
  case CompareOp::Is:
  case CompareOp::IsNot:
  case CompareOp::In:
  case CompareOp::NotIn:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad comparison operator");
}

bool StringValue::compare(std::string_view a, CompareOp op, std::string_view b) {
  switch (op) {
  case CompareOp::Eq:
  case CompareOp::NotEq:
  case CompareOp::Lt:
  case CompareOp::LtE:
  case CompareOp::Gt:
  case CompareOp::GtE:
    // `apply_order` has a value for these six operators, so the optional is never empty here.
    return *apply_order(a <=> b, op);
  case CompareOp::Is:
  case CompareOp::IsNot:
  case CompareOp::In:
  case CompareOp::NotIn:
    break;
  }
  TORVANE_UNREACHABLE("unsupported string comparison operator checked above");
}

Answer StringValue::starts_with(const StringValue &s, const StringValue &prefix) {
  // With an empty list the loops would not run and both flags would stay false, which would read
  // as a definite no.
  if (!s.values_ || s.values_->empty() || !prefix.values_ || prefix.values_->empty()) {
    return std::nullopt;
  }
  bool any_yes = false;
  bool any_no = false;
  for (const auto &v : *s.values_) {
    for (const auto &p : *prefix.values_) {
      if (std::string_view(v).starts_with(p)) {
        any_yes = true;
      } else {
        any_no = true;
      }
    }
  }
  // Pairs that disagree leave the question open: {"linux", "win32"} tested for the prefix "win"
  // gives one no and one yes.
  if (any_yes && any_no) return std::nullopt;
  return any_yes;
}

StringValue StringValue::from_os_names(const PythonPlatform &platform) {
  auto names = platform.possible_platforms();
  // Without a list of platforms the result is the unknown string, not an empty list.
  if (!names) return StringValue();
  std::vector<std::string> out;
  for (const auto &name : *names) {
    if (name == "win32") {
      out.emplace_back("nt");
    } else if (name == "java") {
      out.emplace_back("java");
    } else {
      out.emplace_back("posix");
    }
  }
  // Several platforms share the name "posix", and `unique` drops only neighbouring duplicates, so
  // the sort has to come first. "darwin", "linux" and "win32" give {"nt", "posix"}.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return StringValue(std::move(out));
}

Value Value::tuple(std::vector<Value> elements) {
  Value v;
  v.kind_ = Kind::Tuple;
  v.tuple_ = std::move(elements);
  return v;
}
Value Value::string(StringValue value) {
  Value v;
  v.kind_ = Kind::String;
  v.string_ = std::move(value);
  return v;
}
Value Value::int_(int64_t value) {
  Value v;
  v.kind_ = Kind::Int;
  v.int_value_ = value;
  return v;
}
Value Value::bool_(bool value) {
  Value v;
  v.kind_ = Kind::Bool;
  // Flags share the integer field as 0 or 1, so equality, ordering and truth treat them like
  // integers once the kinds match.
  v.int_value_ = value ? 1 : 0;
  return v;
}
// Keeps only a truth value: `as_flag` and `truth` can read it, but `Value::compare` stays
// undecided on equality and ordering when either side has this kind.
Value Value::truthiness(bool value) {
  Value v;
  v.kind_ = Kind::Truthiness;
  v.int_value_ = value ? 1 : 0;
  return v;
}
Value Value::version(PythonVersion value) {
  Value v;
  v.kind_ = Kind::Version;
  v.version_ = value;
  return v;
}

const std::vector<Value> &Value::as_tuple() const {
  TORVANE_CHECK(kind_ == Kind::Tuple, "value is not a tuple");
  return tuple_;
}
const StringValue &Value::as_string() const {
  TORVANE_CHECK(kind_ == Kind::String, "value is not a string");
  return string_;
}
int64_t Value::as_int() const {
  TORVANE_CHECK(kind_ == Kind::Int, "value is not an integer");
  return int_value_;
}
bool Value::as_flag() const {
  TORVANE_CHECK(kind_ == Kind::Bool || kind_ == Kind::Truthiness, "value is not a flag");
  return int_value_ != 0;
}
const PythonVersion &Value::as_version() const {
  TORVANE_CHECK(kind_ == Kind::Version, "value is not a version");
  return version_;
}

bool Value::truth() const {
  switch (kind_) {
  case Kind::Tuple:
    return !tuple_.empty();
  case Kind::String: {
    const auto &values = string_.values();
    // The result here is a plain bool with no undecided state, so an unknown string counts as
    // true. A known one is false only if all its texts are empty: {"", "nt"} is true, and an empty
    // list is false.
    if (!values) return true;
    return !std::all_of(values->begin(), values->end(),
                        [](const std::string &s) { return s.empty(); });
  }
  case Kind::Int:
  case Kind::Bool:
  case Kind::Truthiness:
    return int_value_ != 0;
  case Kind::Version:
    return true;
  }
  TORVANE_UNREACHABLE("bad value kind");
}

// Compares the stored form, so Int 1 and Bool true differ by kind. Tuples compare element by
// element through this same operator.
bool operator==(const Value &a, const Value &b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case Value::Kind::Tuple:
    return a.tuple_ == b.tuple_;
  case Value::Kind::String:
    return a.string_ == b.string_;
  case Value::Kind::Int:
  case Value::Kind::Bool:
  case Value::Kind::Truthiness:
    return a.int_value_ == b.int_value_;
  case Value::Kind::Version:
    return a.version_ == b.version_;
  }
  TORVANE_UNREACHABLE("bad value kind");
}

std::strong_ordering operator<=>(const Value &a, const Value &b) {
  // Values of different kinds sort by the position of their kind in the enum, which gives mixed
  // values a fixed order.
  if (a.kind_ != b.kind_) return a.kind_ <=> b.kind_;
  switch (a.kind_) {
  case Value::Kind::Tuple:
    return std::lexicographical_compare_three_way(a.tuple_.begin(), a.tuple_.end(),
                                                  b.tuple_.begin(), b.tuple_.end());
  case Value::Kind::String:
    return a.string_ <=> b.string_;
  case Value::Kind::Int:
  case Value::Kind::Bool:
  case Value::Kind::Truthiness:
    return a.int_value_ <=> b.int_value_;
  case Value::Kind::Version:
    return a.version_ <=> b.version_;
  }
  TORVANE_UNREACHABLE("bad value kind");
}

std::string Value::debug() const {
  switch (kind_) {
  case Kind::Tuple: {
    std::string out = "Tuple([";
    for (size_t i = 0; i < tuple_.size(); ++i) {
      if (i) out += ", ";
      out += tuple_[i].debug();
    }
    return out + "])";
  }
  case Kind::String: {
    // Keeps the unknown string apart from a known but empty list, which prints as
    // "String(Some([]))".
    if (!string_.values()) return "String(None)";
    std::string out = "String(Some([";
    for (size_t i = 0; i < string_.values()->size(); ++i) {
      if (i) out += ", ";
      out += fmt::format("\"{}\"", (*string_.values())[i]);
    }
    return out + "]))";
  }
  case Kind::Int:
    return fmt::format("Int({})", int_value_);
  case Kind::Bool:
    return fmt::format("Bool({})", int_value_ != 0);
  case Kind::Truthiness:
    return fmt::format("Truthiness({})", int_value_ != 0);
  case Kind::Version:
    return fmt::format("Version({})", version_.debug());
  }
  TORVANE_UNREACHABLE("bad value kind");
}

// All three components count on both sides, so two versions can tie, unlike a version ordered
// against a short tuple.
Answer compare_versions(const PythonVersion &a, const PythonVersion &b, CompareOp op) {
  return apply_order(a <=> b, op);
}

// Reads the integers of a tuple of at most three elements into `out`; false if any is not an
// integer.
static bool read_version_ints(std::span<const Value> elements, int64_t *out) {
  for (size_t i = 0; i < elements.size(); ++i) {
    // A Bool element is refused too, because the test is on the kind and not on the number stored.
    if (!elements[i].is(Value::Kind::Int)) return false;
    out[i] = elements[i].as_int();
  }
  return true;
}

static bool is_ordering_or_equality(CompareOp op) {
  switch (op) {
  case CompareOp::Eq:
  case CompareOp::NotEq:
  case CompareOp::Lt:
  case CompareOp::LtE:
  case CompareOp::Gt:
  case CompareOp::GtE:
    return true;
  case CompareOp::Is:
  case CompareOp::IsNot:
  case CompareOp::In:
  case CompareOp::NotIn:
    return false;
  }
  TORVANE_UNREACHABLE("bad comparison operator");
}

// Applies `op` to (version vs tuple) ordering `ord`, with the version on its side.
static Answer apply_sided(std::strong_ordering ord, CompareOp op, bool version_on_left) {
  // Swapping the sides turns less into greater and leaves equal as it is. For `(3, 8) <= version`
  // with 3.12.0, the version ranks greater, the flip makes that less, and LtE answers yes.
  if (!version_on_left) ord = 0 <=> ord;
  return apply_order(ord, op);
}

Answer compare_version_ints(const PythonVersion &version, std::span<const int64_t> ints,
                            CompareOp op, bool version_on_left) {
  const size_t n = ints.size();
  if (!is_ordering_or_equality(op) || n == 0 || n > 3) return std::nullopt;
  const int64_t parts[3] = {version.major, version.minor, version.micro};
  if (op == CompareOp::Eq || op == CompareOp::NotEq) {
    // Equality looks only at the components given: 3.12.4 equals (3, 12) but not (3, 12, 0).
    bool equal = std::equal(ints.begin(), ints.end(), parts);
    return op == CompareOp::Eq ? equal : !equal;
  }
  auto ord = std::lexicographical_compare_three_way(parts, parts + n, ints.begin(), ints.end());
  // Python's version tuple has five elements, and a longer tuple is greater than one that it
  // begins with. So 3.12.0 compared with (3, 12) gives yes for `>` and no for `<=`.
  if (ord == 0) ord = std::strong_ordering::greater;
  return apply_sided(ord, op, version_on_left);
}

Answer compare_version_tuple(const PythonVersion &version, std::span<const Value> elements,
                             CompareOp op, bool version_on_left) {
  const size_t n = elements.size();
  if (!is_ordering_or_equality(op)) return std::nullopt;
  const int64_t parts[3] = {version.major, version.minor, version.micro};
  if (n == 0 || n > 5) return std::nullopt;
  int64_t ints[3] = {};
  // At most three elements are read, which is what `ints` has room for. The fourth and fifth have
  // their own rules below.
  if (!read_version_ints(elements.first(std::min<size_t>(n, 3)), ints)) return std::nullopt;
  if (n <= 3) {
    // With up to three elements only numbers are involved, so the shared integer comparison takes
    // over.
    return compare_version_ints(version, std::span<const int64_t>(ints, n), op, version_on_left);
  }
  const Value &level = elements[3];
  if (!level.is(Value::Kind::String)) return std::nullopt;
  const auto &levels = level.as_string().values();
  // The release level must have exactly one possible text; with several the ordering could go
  // either way.
  if (!levels || levels->size() != 1) return std::nullopt;
  if (n == 5 && !elements[4].is(Value::Kind::Int)) return std::nullopt;
  auto ord = std::lexicographical_compare_three_way(parts, parts + 3, ints, ints + 3);
  // The version is taken as a final release. Against (3, 12, 0, "beta"), 3.12.0 ties on the
  // numbers and "final" sorts after "beta", so the version is greater.
  if (ord == 0) ord = std::string_view("final") <=> std::string_view((*levels)[0]);
  if (ord == 0) {
    // After a tie on four elements the version is still the longer tuple, so it is greater. With
    // five, its serial counts as 0: (3, 12, 0, "final", 0) is equal, and a last element of 1 makes
    // the version less.
    ord = n == 4 ? std::strong_ordering::greater : (int64_t{0} <=> elements[4].as_int());
  }
  return apply_sided(ord, op, version_on_left);
}

static Answer string_in_tuple(const StringValue &left, const std::vector<Value> &tuple) {
  const auto &possible = left.values();
  // With no possible texts the counts below would both be zero and read as a match for all of
  // them.
  if (!possible || possible->empty()) return std::nullopt;
  std::vector<const StringValue *> strings;
  for (const auto &e : tuple) {
    // Elements of other kinds cannot equal a string, so they are left out; if none remain, the
    // answer is a definite no.
    if (e.is(Value::Kind::String)) strings.push_back(&e.as_string());
  }
  if (strings.empty()) return false;
  size_t matched = 0;
  for (const auto &v : *possible) {
    bool hit = std::any_of(strings.begin(), strings.end(), [&](const StringValue *s) {
      return !s->values() ||
             std::find(s->values()->begin(), s->values()->end(), v) != s->values()->end();
    });
    if (hit) ++matched;
  }
  // The answer is definite only when the possible texts agree. {"linux", "win32"} in ("win32",)
  // matches one of two and stays undecided.
  if (matched == possible->size()) return true;
  if (matched == 0) return false;
  return std::nullopt;
}

static Answer compare_strings(const StringValue &a, CompareOp op, const StringValue &b) {
  if (!is_ordering_or_equality(op)) return std::nullopt;
  // Empty lists are turned away together with unknown strings, so the loops below always see at
  // least one pair.
  if (!a.values() || a.values()->empty() || !b.values() || b.values()->empty()) {
    return std::nullopt;
  }
  std::optional<bool> answer;
  for (const auto &x : *a.values()) {
    for (const auto &y : *b.values()) {
      bool r = StringValue::compare(x, op, y);
      // The first pair sets the answer and a later one that differs makes it undecided. {"darwin",
      // "linux"} == "win32" is no for both, while == "linux" is no and then yes.
      if (answer && *answer != r) return std::nullopt;
      answer = r;
    }
  }
  return answer;
}

Answer Value::compare(const Value &left, CompareOp op, const Value &right) {
  // Identity depends on the objects at run time, which a `Value` does not record.
  if (op == CompareOp::Is || op == CompareOp::IsNot) return std::nullopt;
  if (op == CompareOp::In || op == CompareOp::NotIn) {
    if (!right.is(Kind::Tuple)) return std::nullopt;
    Answer contained;
    // A string on the left may have several possible texts, which have to be tested one by one and
    // then agree.
    if (left.is(Kind::String)) {
      contained = string_in_tuple(left.as_string(), right.as_tuple());
    } else {
      contained = std::any_of(right.tuple_.begin(), right.tuple_.end(), [&](const Value &e) {
        // This calls `compare` instead of `==`, so values of different kinds can match: a version
        // is found in a tuple that holds the tuple (3, 12).
        return compare(left, CompareOp::Eq, e) == Answer(true);
      });
    }
    // An undecided membership must not be negated, so it returns before `not in` is worked out.
    if (!contained) return std::nullopt;
    return op == CompareOp::In ? *contained : !*contained;
  }
  if (left.is(Kind::Version) && right.is(Kind::Version)) {
    return compare_versions(left.version_, right.version_, op);
  }
  if (left.is(Kind::Version) && right.is(Kind::Tuple)) {
    return compare_version_tuple(left.version_, right.tuple_, op, true);
  }
  if (left.is(Kind::Tuple) && right.is(Kind::Version)) {
    // The helper takes the version first, so the sides are swapped here and `false` records that
    // the tuple was on the left.
    return compare_version_tuple(right.version_, left.tuple_, op, false);
  }
  if (left.is(Kind::String) && right.is(Kind::String)) {
    return compare_strings(left.string_, op, right.string_);
  }
  // Strings and versions have been dealt with above, so integers, booleans and tuples remain.
  // Mixed kinds, such as an integer against a boolean, stay undecided.
  bool same_plain_kind = left.kind_ == right.kind_ &&
                         (left.is(Kind::Int) || left.is(Kind::Bool) || left.is(Kind::Tuple));
  if (!same_plain_kind) return std::nullopt;
  switch (op) {
  case CompareOp::Eq:
    return left == right;
  case CompareOp::NotEq:
    return !(left == right);
  case CompareOp::Lt:
  case CompareOp::LtE:
  case CompareOp::Gt:
  case CompareOp::GtE:
    // Integers order by value and tuples by their first differing element, so (1, 2) is less than
    // (1, 3).
    return apply_order(left <=> right, op);
  case CompareOp::Is:
  case CompareOp::IsNot:
  case CompareOp::In:
  case CompareOp::NotIn:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad comparison operator");
}

} // namespace torvane
