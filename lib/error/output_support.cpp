/*
 * Keeps the output pool and the colour choice as process-wide atomics and builds on them the task
 * runner, the colour decision and the buffered writer. BufferedWriter::write collects small pieces
 * and passes them to write_out, the one place that reaches the stream or the file. A broken pipe
 * is remembered there or in flush, and later output to that stream then succeeds without being
 * written.
 */
#include "lib/error/output_support.h"

#include "util/path.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace torvane::error {

namespace {

std::atomic<const ThreadPool *> g_pool{nullptr};
std::atomic<ColorChoice> g_color{ColorChoice::Auto};

Error io_error(int err) {
  // For error 2 the text is "No such file or directory (os error 2)".
  return torvane::Error(fmt::format("{} (os error {})", std::strerror(err), err));
}

} // namespace

void set_output_pool(const ThreadPool *pool) { g_pool.store(pool); }

size_t output_pool_threads() {
  const ThreadPool *pool = g_pool.load();
  return pool ? std::max<size_t>(1, pool->num_threads()) : 1;
}

void parallel_tasks(size_t n, const std::function<void(size_t)> &task) {
  const ThreadPool *pool = g_pool.load();
  if (!pool || n <= 1 || pool->is_sequential()) {
    for (size_t i = 0; i < n; ++i) task(i);
    return;
  }
  // Each fetch_add claims one index, so no two threads run the same task, and a thread stops at
  // its first claim of n or above. The counter and the task are captured by reference, so the pool
  // call has to wait for all drains.
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) task(i);
  };
  pool->spawn_draining(drain);
}

void set_color_choice(ColorChoice choice) { g_color.store(choice); }
ColorChoice color_choice() { return g_color.load(); }

namespace {

bool env_set_non_empty(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

} // namespace

bool should_colorize_with(ColorChoice choice, bool is_terminal, const ColorEnvironment &env) {
  switch (choice) {
  case ColorChoice::Always:
    return true;
  case ColorChoice::Never:
    return false;
  case ColorChoice::Auto:
    break;
  }
  if (env.no_color) return false;
  if (env.clicolor_force) return true;
  if (env.clicolor && *env.clicolor == "0") return false;
  if (!is_terminal) return false;
  const bool dumb = !env.term || *env.term == "dumb";
  return !dumb || env.clicolor.has_value() || env.ci;
}

ColorEnvironment ColorEnvironment::current() {
  ColorEnvironment env;
  env.no_color = env_set_non_empty("NO_COLOR");
  env.clicolor_force = env_set_non_empty("CLICOLOR_FORCE");
  if (const char *v = std::getenv("CLICOLOR")) env.clicolor = std::string(v);
  if (const char *v = std::getenv("TERM")) env.term = std::string(v);
  env.ci = std::getenv("CI") != nullptr;
  return env;
}

bool should_colorize(std::FILE *stream) {
  return should_colorize_with(color_choice(), ::isatty(::fileno(stream)) != 0,
                              ColorEnvironment::current());
}

BufferedWriter::~BufferedWriter() = default;

Status BufferedWriter::write_out(std::string_view bytes) {
  if (file_) return file_->write(bytes);
  if (bytes.empty() || reader_gone_) return Ok{};
  size_t n = fwrite_unlocked(bytes.data(), 1, bytes.size(), stream_);
  if (n == bytes.size()) return Ok{};
  // A short write may leave errno at 0; EIO then stands in, so the message does not report
  // success.
  const int err = errno ? errno : EIO;
  // A reader that stopped reading (`| head`) chose to see no more: the rest is dropped quietly
  // and the command's status stays its own.
  if (err == EPIPE) {
    reader_gone_ = true;
    return Ok{};
  }
  return io_error(err);
}

Status BufferedWriter::write(std::string_view bytes) {
  // With 8000 bytes held and 300 arriving, the sum 8300 exceeds 8192: the 8000 go out first and
  // the 300 are kept. A piece of 8192 bytes or more skips the buffer, after what was held, so
  // order is preserved.
  if (buffer_.size() + bytes.size() > kCapacity) {
    TORVANE_RETURN_IF_ERROR(write_out(buffer_));
    buffer_.clear();
    if (bytes.size() >= kCapacity) return write_out(bytes);
  }
  buffer_.append(bytes);
  return Ok{};
}

Status BufferedWriter::flush() {
  TORVANE_RETURN_IF_ERROR(write_out(buffer_));
  buffer_.clear();
  if (stream_ && !reader_gone_ && fflush_unlocked(stream_) != 0) {
    if (errno == EPIPE) {
      reader_gone_ = true;
      return Ok{};
    }
    return io_error(errno);
  }
  return Ok{};
}

} // namespace torvane::error
