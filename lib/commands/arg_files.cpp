#include "lib/commands/arg_files.h"

#include "util/fs.h"
#include "util/utf8.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvane::commands {

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool arg_files_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// The number of characters `text` reads as once every ill-formed sequence is replaced by one
// U+FFFD: a lead byte with the continuation bytes that may follow it (the longest prefix of a
// well-formed sequence) is one replacement, so "\xE9\x80" is one character and "\xC3(" two.
size_t lossy_char_count(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += utf8_sequence_at(text, at).length) ++count;
  return count;
}

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

// The most an argument file may hold: far more than any command line needs, and a bound on what
// a mistaken path (a device, a log that keeps growing) makes the program read.
constexpr size_t kMaxArgFileBytes = static_cast<size_t>(ReadLimit::Small);

Result<std::string> read_arg_file(const std::string &path) {
  // Non-blocking, so that a FIFO without a writer is refused below instead of hanging here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error::format("failed to open file `{}`: {}", path, os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::format("failed to read from file `{}`: not a regular file", path);
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return Error::format("failed to read from file `{}`: {}", path, os_error_text(code));
    }
    if (text.size() + static_cast<size_t>(n) > kMaxArgFileBytes) {
      ::close(fd);
      return Error::format("failed to read from file `{}`: larger than {} bytes", path,
                           kMaxArgFileBytes);
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!arg_files_valid_utf8(text)) {
    return Error::format("failed to read from file `{}`: stream did not contain valid UTF-8", path);
  }
  return text;
}

struct PendingArg {
  std::string text;
  // How many files deep this argument was found; 0 for the process's own arguments.
  size_t depth = 0;
};

} // namespace

std::vector<std::string> parse_file_skipping_blanks(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line =
        end == std::string_view::npos ? text.substr(start) : text.substr(start, end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

Result<std::vector<std::string>> get_args_expanded(std::vector<std::string> args) {
  std::deque<PendingArg> work;
  for (std::string &a : args) work.push_back(PendingArg{std::move(a), 0});
  std::vector<std::string> out;
  while (!work.empty()) {
    PendingArg next = std::move(work.front());
    work.pop_front();
    if (next.text.empty() || next.text.front() != '@') {
      out.push_back(std::move(next.text));
      continue;
    }
    const std::string path = next.text.substr(1);
    if (next.depth >= kMaxArgFileDepth) {
      return Error::format("argument file `{}` is nested more than {} files deep (does it name "
                           "itself?)",
                           path, kMaxArgFileDepth)
          .context("When parsing @arg files");
    }
    auto text = read_arg_file(path);
    if (!text.ok()) return std::move(text).error().context("When parsing @arg files");
    std::vector<std::string> lines = parse_file_skipping_blanks(*text);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      work.push_front(PendingArg{std::move(*it), next.depth + 1});
    }
  }
  return out;
}

std::vector<std::string> filter_lsp_args(std::vector<std::string> args,
                                         const LspKnownOptions &known) {
  size_t lsp = 0;
  while (lsp < args.size() && args[lsp] != "lsp") ++lsp;
  if (lsp == args.size()) return args;
  std::vector<std::string> out(std::make_move_iterator(args.begin()),
                               std::make_move_iterator(args.begin() + lsp + 1));
  for (size_t i = lsp + 1; i < args.size(); ++i) {
    std::string &a = args[i];
    if (a == "--") {
      for (; i < args.size(); ++i) out.push_back(std::move(args[i]));
      break;
    }
    // Arguments are judged as text with ill-formed bytes replaced, so length counts
    // characters; a kept argument keeps its bytes. Known names are ASCII, so a replaced byte
    // never names one.
    const size_t chars = lossy_char_count(a);
    if (chars < 2) {
      out.push_back(std::move(a));
      continue;
    }
    if (a.rfind("--", 0) == 0) {
      std::string name =
          a.substr(2, a.find('=') == std::string::npos ? std::string::npos : a.find('=') - 2);
      if (known.long_names.count(name) != 0) out.push_back(std::move(a));
      continue;
    }
    if (a[0] == '-' && chars == 2) {
      if (known.short_names.count(a.substr(1)) != 0) out.push_back(std::move(a));
      continue;
    }
    out.push_back(std::move(a));
  }
  return out;
}

} // namespace torvane::commands
