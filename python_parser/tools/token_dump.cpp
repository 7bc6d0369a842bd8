// token_dump: prints the tokens of a module parse as CPython's `tokenize` categories, one per
// line (`NAME\tdef`), so the oracle test can compare them. An f-string or t-string is printed
// whole as one STRING, as tokenize before 3.12 reports it; layout tokens are left out.
//
//   token_dump FILE

#include "python_parser/parser.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out.push_back(c);
  }
  return out;
}

} // namespace

int main(int argc, char **argv) {
  using namespace torvane::py;
  if (argc != 2) {
    fmt::print(stderr, "usage: token_dump FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fmt::print(stderr, "{}: cannot read file\n", argv[1]);
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  Parsed parsed = parse_module(text);
  std::string out;
  int depth = 0;
  TextSize string_start = 0;
  for (const Token &t : parsed.tokens) {
    std::string_view s(text.data() + t.range.start, t.range.length());
    if (t.kind == TokenKind::FStringStart || t.kind == TokenKind::TStringStart) {
      if (depth++ == 0) string_start = t.range.start;
      continue;
    }
    if (t.kind == TokenKind::FStringEnd || t.kind == TokenKind::TStringEnd) {
      if (--depth == 0) {
        out += "STRING\t" +
               escape(std::string_view(text).substr(string_start, t.range.end - string_start)) +
               "\n";
      }
      continue;
    }
    if (depth > 0) continue;
    const char *cat = nullptr;
    if (t.kind == TokenKind::Name || is_keyword(t.kind))
      cat = "NAME";
    else if (t.kind == TokenKind::Int || t.kind == TokenKind::Float || t.kind == TokenKind::Complex)
      cat = "NUMBER";
    else if (t.kind == TokenKind::String)
      cat = "STRING";
    else if (t.kind == TokenKind::Comment)
      cat = "COMMENT";
    else if (is_operator(t.kind))
      cat = "OP";
    if (cat == nullptr) continue;
    out += cat;
    out += '\t';
    out += escape(s);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return parsed.syntax_errors.empty() ? 0 : 1;
}
