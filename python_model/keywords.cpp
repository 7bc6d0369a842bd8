/*
 * Answers questions about Python's vocabulary by exact, case-sensitive comparison with fixed word
 * lists. The identifier check builds on the reserved-word check, while the completion list is
 * separate and has its own contents: it offers the soft keyword "type", which the reserved list
 * leaves out. The two functions that take a version test it differently, one by its parts and one
 * as a whole. No mutable state is kept, so calls may come in any order.
 */
#include "python_model/keywords.h"

#include "python_model/identifier.h"

#include <algorithm>
#include <array>

namespace torvane {

bool is_reserved_keyword(std::string_view name) {
  // The array size is part of the type: a 36th word does not compile until the number is raised
  // too.
  static constexpr std::array<std::string_view, 35> kReserved = {
      "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
      "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
      "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
      "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
  // The shortest entries, such as "as", have 2 bytes and the longest, such as "continue", have 8,
  // so other lengths skip the search. A longer word added to the table would never be found unless
  // this bound grew with it.
  if (name.size() < 2 || name.size() > 8) return false;
  return std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end();
}

// The spelling rule alone accepts "class"; the second test takes it out. Soft keywords such as
// "match" pass both, as Python allows them as names.
bool is_valid_identifier(std::string_view name) {
  return is_python_identifier(name) && !is_reserved_keyword(name);
}

// The views point at string literals, so they stay valid after the call; only the vector belongs
// to the caller.
std::vector<std::string_view> get_keywords(PythonVersion version) {
  std::vector<std::string_view> out = {
      "True",  "False",  "None",   "and",     "or",     "not",    "is",     "lambda",   "yield",
      "if",    "in",     "for",    "else",    "assert", "break",  "class",  "continue", "def",
      "del",   "elif",   "except", "finally", "from",   "global", "import", "nonlocal", "pass",
      "raise", "return", "try",    "type",    "while",  "with"};
  if (version.major >= 3 && version.minor >= 5) {
    out.push_back("async");
    out.push_back("await");
    // Nested in the 3.5 branch, so these two words always follow "async" and "await": 3.12 has
    // "case" at index 35 and "match" at 36.
    if (version.minor >= 10) {
      out.push_back("case");
      out.push_back("match");
    }
  }
  return out;
}

bool is_deprecated_stdlib_alias(PythonVersion version, std::string_view module,
                                std::string_view name) {
  // Unused slots of a larger array would be empty views, and with no length test here they would
  // match an empty name, so the size must equal the number of entries.
  static constexpr std::array<std::string_view, 38> kSince39 = {"AbstractSet",
                                                                "AsyncContextManager",
                                                                "AsyncGenerator",
                                                                "AsyncIterable",
                                                                "AsyncIterator",
                                                                "Awaitable",
                                                                "ByteString",
                                                                "Callable",
                                                                "ChainMap",
                                                                "Collection",
                                                                "Container",
                                                                "ContextManager",
                                                                "Coroutine",
                                                                "Counter",
                                                                "DefaultDict",
                                                                "Deque",
                                                                "Dict",
                                                                "FrozenSet",
                                                                "Generator",
                                                                "ItemsView",
                                                                "Iterable",
                                                                "Iterator",
                                                                "KeysView",
                                                                "List",
                                                                "Mapping",
                                                                "MappingView",
                                                                "Match",
                                                                "MutableMapping",
                                                                "MutableSequence",
                                                                "MutableSet",
                                                                "OrderedDict",
                                                                "Pattern",
                                                                "Reversible",
                                                                "Sequence",
                                                                "Set",
                                                                "Tuple",
                                                                "Type",
                                                                "ValuesView"};
  if (module != "typing") return false;
  // These two joined later than the table below and are not in it: under 3.9 "Optional" passes the
  // next test, is not found and yields false.
  if (version >= PythonVersion(3, 10, 0) && (name == "Union" || name == "Optional")) return true;
  if (version < PythonVersion(3, 9, 0)) return false;
  return std::find(kSince39.begin(), kSince39.end(), name) != kSince39.end();
}

} // namespace torvane
