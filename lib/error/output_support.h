// What the output writers need of the process around them:
//   - the parallel work pool on which long outputs are rendered (`set_output_pool`; without
//     one everything runs on the calling thread), with `parallel_tasks`;
//   - the process-wide colour choice of the output streams (`ColorChoice`, set once from the
//     global `--color` option) and the decision for one stream: with `auto`, `NO_COLOR` set and
//     not empty turns colour off; else `CLICOLOR_FORCE` set and not empty turns it on; else
//     `CLICOLOR=0` turns it off; else a stream that is not a terminal gets none, and a terminal
//     gets colour unless `TERM` is unset or "dumb" while neither `CLICOLOR` nor `CI` is set;
//   - buffered writers over standard output, standard error, files and memory, whose failures
//     are input/output errors naming the system's message.
// The command-line entry sets the colour choice and a check run sets the pool (its engine's
// worker pool); until they do, the defaults hold (no pool, automatic colour).

#pragma once

#include "util/atomic_file.h"
#include "util/result.h"
#include "util/thread_pool.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::error {

// The pool long outputs are rendered on; null for none. The pool must outlive its use.
void set_output_pool(const ThreadPool *pool);
// The number of threads of that pool (1 without one).
size_t output_pool_threads();
// Runs task(i) for every i below n on the pool (or in turn without one) and waits for all.
void parallel_tasks(size_t n, const std::function<void(size_t)> &task);

enum class ColorChoice : uint8_t { Auto, Always, Never };
void set_color_choice(ColorChoice choice);
ColorChoice color_choice();
// The environment variables the automatic choice reads.
struct ColorEnvironment {
  bool no_color = false;       // NO_COLOR set and not empty
  bool clicolor_force = false; // CLICOLOR_FORCE set and not empty
  std::optional<std::string> clicolor;
  std::optional<std::string> term;
  bool ci = false; // CI set
  static ColorEnvironment current();
};
// The decision for a stream that is (or is not) a terminal, under `env`.
bool should_colorize_with(ColorChoice choice, bool is_terminal, const ColorEnvironment &env);
// Whether output to this stream is coloured, consulted at every write.
bool should_colorize(std::FILE *stream);

// Where output goes.
class Writer {
public:
  virtual ~Writer() = default;
  virtual Status write(std::string_view bytes) = 0;
  virtual Status flush() = 0;
};

// Memory; never fails.
class StringWriter final : public Writer {
public:
  Status write(std::string_view bytes) override {
    out_.append(bytes);
    return Ok{};
  }
  Status flush() override { return Ok{}; }
  std::string &text() { return out_; }

private:
  std::string out_;
};

// A buffer of 8192 bytes in front of a C stream (standard output, standard error) or a file
// being written aside. `flush` writes the buffer and flushes the stream. A stream that is a pipe
// whose reader has gone takes the rest without a failure.
class BufferedWriter final : public Writer {
public:
  static constexpr size_t kCapacity = 8192;
  explicit BufferedWriter(std::FILE *stream) : stream_(stream) {}
  ~BufferedWriter() override;
  BufferedWriter(const BufferedWriter &) = delete;
  BufferedWriter &operator=(const BufferedWriter &) = delete;

  // In front of a file being written aside (`write_output_file`), which owns it.
  explicit BufferedWriter(ReplacementWriter &file) : file_(&file) {}

  Status write(std::string_view bytes) override;
  Status flush() override;

private:
  Status write_out(std::string_view bytes);

  std::FILE *stream_ = nullptr;
  ReplacementWriter *file_ = nullptr;
  // The stream is a pipe whose reader has gone: what is left is dropped.
  bool reader_gone_ = false;
  std::string buffer_;
};

// Holds the C stream's lock for its lifetime, so that no other output interleaves.
class StreamLock {
public:
  explicit StreamLock(std::FILE *stream) : stream_(stream) { flockfile(stream_); }
  ~StreamLock() { funlockfile(stream_); }
  StreamLock(const StreamLock &) = delete;
  StreamLock &operator=(const StreamLock &) = delete;

private:
  std::FILE *stream_;
};

} // namespace torvane::error
