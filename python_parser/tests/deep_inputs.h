// Inputs that nest without end: every shape the parser meets that grows the tree (or its own
// recursion) by a level or more per repetition, and a few that stay flat however long they
// get. Shared by the parser's depth tests and the tests of walks in other folders.

#pragma once

#include "python_parser/parser.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torvane::py::testing {

struct DeepShape {
  const char *name;
  // The text with the shape repeated `n` times.
  std::function<std::string(size_t n)> make;
  // Tree levels (or, for brackets that build no node, recursion levels) per repetition: 0 for
  // a shape that stays flat.
  uint32_t levels;
  // The most repetitions the parser is known to accept (for shapes whose recursion runs out
  // of stack budget before the tree reaches its bound); 0: as many as the bound allows.
  size_t most = 0;
};

inline std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(unit);
  return out;
}

inline std::vector<DeepShape> deep_shapes() {
  return {
      {"binary chain", [](size_t n) { return "x = " + repeat("a+", n) + "1\n"; }, 1},
      {"attribute chain", [](size_t n) { return "x = a" + repeat(".b", n) + "\n"; }, 1},
      {"subscript chain", [](size_t n) { return "x = a" + repeat("[0]", n) + "\n"; }, 1},
      {"slice chain", [](size_t n) { return "x = a" + repeat("[1:2]", n) + "\n"; }, 1},
      {"call chain", [](size_t n) { return "x = a" + repeat("()", n) + "\n"; }, 1},
      {"elif chain",
       [](size_t n) { return "if a:\n    pass\n" + repeat("elif a:\n    pass\n", n); }, 1},
      {"lambda", [](size_t n) { return "x = " + repeat("lambda:", n) + "1\n"; }, 1},
      {"conditional", [](size_t n) { return "x = " + repeat("a if b else ", n) + "c\n"; }, 1},
      {"not", [](size_t n) { return "x = " + repeat("not ", n) + "a\n"; }, 1},
      {"await", [](size_t n) { return "x = " + repeat("await ", n) + "a\n"; }, 1},
      {"unary minus", [](size_t n) { return "x = " + repeat("-", n) + "a\n"; }, 1},
      {"power", [](size_t n) { return "x = a" + repeat("**a", n) + "\n"; }, 1},
      {"named", [](size_t n) { return "x = " + repeat("(a := ", n) + "1" + repeat(")", n) + "\n"; },
       1, 1000},
      {"parentheses",
       [](size_t n) { return "x = " + repeat("(", n) + "1" + repeat(")", n) + "\n"; }, 1, 800},
      {"lists", [](size_t n) { return "x = " + repeat("[", n) + repeat("]", n) + "\n"; }, 1, 1000},
      {"starred lists",
       [](size_t n) { return "x = [" + repeat("*[", n) + repeat("]", n + 1) + "\n"; }, 2, 800},
      {"dicts", [](size_t n) { return "x = " + repeat("{1: ", n) + "1" + repeat("}", n) + "\n"; },
       1, 1000},
      {"calls with keywords",
       [](size_t n) { return "x = " + repeat("f(a=", n) + "1" + repeat(")", n) + "\n"; }, 1, 800},
      {"comprehensions",
       [](size_t n) { return "x = " + repeat("[a for a in ", n) + "b" + repeat("]", n) + "\n"; }, 1,
       800},
      {"yield",
       [](size_t n) {
         return "def f():\n    x = " + repeat("(yield ", n) + "1" + repeat(")", n) + "\n";
       },
       1, 800},
      {"f-strings",
       [](size_t n) { return "x = " + repeat("f'{", n) + "1" + repeat("}'", n) + "\n"; }, 3, 150},
      {"class pattern name",
       [](size_t n) { return "match x:\n    case a" + repeat(".b", n) + "():\n        pass\n"; },
       1},
      {"value pattern",
       [](size_t n) { return "match x:\n    case a" + repeat(".b", n) + ":\n        pass\n"; }, 1},
      {"sequence patterns",
       [](size_t n) {
         return "match x:\n    case " + repeat("[", n) + repeat("]", n) + ":\n        pass\n";
       },
       1, 800},
      {"class patterns",
       [](size_t n) {
         return "match x:\n    case " + repeat("C(", n) + repeat(")", n) + ":\n        pass\n";
       },
       1, 800},
      {"mapping patterns",
       [](size_t n) {
         return "match x:\n    case " + repeat("{1: ", n) + "a" + repeat("}", n) +
                ":\n        pass\n";
       },
       1, 800},
      {"type parameter bound",
       [](size_t n) { return "def f[T: a" + repeat(".b", n) + "](): pass\n"; }, 1},
      {"decorator", [](size_t n) { return "@a" + repeat(".b", n) + "\ndef f(): pass\n"; }, 1},
      {"comparison chain", [](size_t n) { return "x = a" + repeat(" < a", n) + "\n"; }, 0},
      {"boolean chain", [](size_t n) { return "x = " + repeat("a and b or ", n) + "c\n"; }, 0},
      {"string concatenation", [](size_t n) { return "x = " + repeat("'a' ", n) + "\n"; }, 0},
      {"assignment targets", [](size_t n) { return repeat("a = ", n) + "1\n"; }, 0},
      {"tuple", [](size_t n) { return "x = " + repeat("a, ", n) + "\n"; }, 0},
      {"statements", [](size_t n) { return repeat("pass\n", n); }, 0},
  };
}

// The number of repetitions of `shape` that leaves the tree a little below kMaxTreeDepth (a
// thousand for a flat shape).
inline size_t near_bound(const DeepShape &shape) {
  if (shape.levels == 0) return 1000;
  size_t n = (kMaxTreeDepth - 20) / shape.levels;
  return shape.most != 0 && shape.most < n ? shape.most : n;
}

} // namespace torvane::py::testing
