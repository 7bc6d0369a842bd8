/*
 * Turns the handles of a run into one index file. Output paths are computed and sorted first, so a
 * document's position in that list is also its place in the file. After the metadata, pool workers
 * claim positions, build documents through a shared Indexer and hand the bytes to a mutex-guarded
 * Pending, which releases them in position order and keeps the first write error for the caller.
 */
#include "lib/report/scip/write.h"

#include "config/version.h"
#include "lib/report/lookup/text.h"
#include "lib/report/scip/indexer.h"
#include "util/atomic_file.h"
#include "util/lock.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>

namespace torvane::report::scip {

namespace {

// The working directory as a `file:` URL ending in "/", each byte outside the unreserved
// set and "/" percent-encoded.
std::string file_url(const std::filesystem::path &dir) {
  std::string text = dir.string();
  if (text.empty() || text.front() != '/') return {};
  std::string out = "file://";
  // Unsigned, because a negative char is not a valid argument to isalnum and would not format as
  // two hex digits: the bytes of "é" become "%C3%A9".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  if (out.back() != '/') out.push_back('/');
  return out;
}

// The file and the documents that finished ahead of their turn.
struct Pending {
  ReplacementWriter *file = nullptr;
  // Position of the document the file is waiting for; everything before it has been written, or
  // dropped after an error.
  size_t next = 0;
  std::map<size_t, std::string> ready;
  std::optional<Error> first_error;
};

} // namespace

Status write_scip(Transaction &transaction, std::span<const Handle> handles,
                  const std::filesystem::path &output,
                  const std::optional<std::string> &project_name,
                  const std::string &project_version) {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return Error(ec.message());
  // Stays empty when the working directory is a root, which has no filename; Package then writes
  // the name as ".".
  std::string name;
  if (project_name) {
    name = *project_name;
  } else if (cwd.has_filename()) {
    name = report::lossy_utf8(cwd.filename().string());
  }
  Package project(name, project_version);

  struct Doc {
    std::string path;
    const Handle *handle;
  };
  std::vector<Doc> docs;
  for (const Handle &h : handles) {
    const std::filesystem::path &p = h.path().as_path();
    std::string text = path_starts_with(p, cwd) ? p.lexically_relative(cwd).string() : p.string();
    text = report::lossy_utf8(text);
    std::replace(text.begin(), text.end(), '\\', '/');
    docs.push_back(Doc{std::move(text), &h});
  }
  std::stable_sort(docs.begin(), docs.end(),
                   [](const Doc &a, const Doc &b) { return a.path < b.path; });

  // Used when there are no documents; otherwise the first one in sorted order decides the standard
  // library's version.
  std::pair<uint32_t, uint32_t> version{3, 13};
  if (!docs.empty()) {
    const PythonVersion v = docs.front().handle->sys_info().version();
    version = {v.major, v.minor};
  }
  Indexer indexer(project,
                  Package("python-stdlib", fmt::format("{}.{}", version.first, version.second)),
                  cwd, transaction);
  // The index goes into a temporary file beside the output, renamed over it once complete: a
  // failure or a kill part-way leaves the old index and no temporary file behind.
  return write_output_file(output, [&](ReplacementWriter &file) -> Status {
    ProtoWriter metadata;
    {
      ProtoWriter tool;
      tool.text_field(1, "torvane");
      tool.text_field(2, program_version());
      metadata.message_field(2, tool);
      metadata.text_field(3, file_url(cwd));
      metadata.uint_field(4, 1);
    }
    ProtoWriter head;
    head.message_field(1, metadata);
    // Written before any worker starts, so the metadata precedes every document. The separately
    // framed fields, 1 here and 2 per document, together form one protobuf message.
    TORVANE_RETURN_IF_ERROR(file.write(head.bytes()));

    Mutex<Pending> pending_lock;
    pending_lock.lock()->file = &file;
    std::atomic<size_t> counter{0};
    const ThreadPool &pool = transaction.state().threads();
    pool.spawn_many([&] {
      for (;;) {
        const size_t n = counter.fetch_add(1);
        if (n >= docs.size()) return;
        // Built before the lock is taken, so workers wait on each other only to queue and write.
        ProtoWriter doc = indexer.document(*docs[n].handle, docs[n].path);
        ProtoWriter framed;
        framed.message_field(2, doc);
        auto guard = pending_lock.lock();
        Pending &pending = *guard;
        pending.ready.emplace(n, framed.take());
        // If documents 1 and 2 finish before 0, they stay in `ready`; the worker that brings 0
        // writes all three and leaves `next` at 3.
        for (auto it = pending.ready.find(pending.next); it != pending.ready.end();
             it = pending.ready.find(pending.next)) {
          if (!pending.first_error) {
            if (Status written = pending.file->write(it->second); !written.ok())
              pending.first_error = std::move(written).error();
          }
          // Runs after a failed write too, so later documents are discarded rather than piling up
          // in memory.
          pending.ready.erase(it);
          ++pending.next;
        }
      }
    });
    Pending pending = std::move(*pending_lock.lock());
    if (pending.first_error) return std::move(*pending.first_error);
    return Ok{};
  });
}

} // namespace torvane::report::scip
