// token_dump: prints the tokens of a module parse as CPython's `tokenize` categories, one per
// line (`NAME\tdef`), so the oracle test can compare them. An f-string or t-string is printed
// whole as one STRING, as tokenize before 3.12 reports it; layout tokens are left out.
//
//   token_dump FILE
//   token_dump --batch
//
// --batch reads one path per line from standard input and answers each with a line
// `STATUS OUT_BYTES` followed by what FILE mode would print (one process for a whole run).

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

struct TokenResult {
  int status = 0;
  std::string out;
};

bool read_text(const char *path, std::string &text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

TokenResult dump_tokens(const std::string &text) {
  using namespace torvane::py;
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
  return {parsed.syntax_errors.empty() ? 0 : 1, std::move(out)};
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--batch") {
    char line[8192];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
      std::string path(line);
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      std::string text;
      TokenResult r;
      if (!read_text(path.c_str(), text)) {
        r.status = 2;
      } else {
        r = dump_tokens(text);
      }
      fmt::print(stdout, "{} {}\n", r.status, r.out.size());
      std::fwrite(r.out.data(), 1, r.out.size(), stdout);
      std::fflush(stdout);
    }
    return 0;
  }
  if (argc != 2) {
    fmt::print(stderr, "usage: token_dump FILE\n       token_dump --batch\n");
    return 2;
  }
  std::string text;
  if (!read_text(argv[1], text)) {
    fmt::print(stderr, "{}: cannot read file\n", argv[1]);
    return 2;
  }
  TokenResult r = dump_tokens(text);
  std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  return r.status;
}
