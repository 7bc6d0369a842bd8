#include "lib/report/scip/write.h"

#include "config/version.h"
#include "lib/report/lookup/text.h"
#include "lib/report/scip/indexer.h"
#include "util/lock.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>

namespace torvane::report::scip {

namespace {

// The working directory as a `file:` URL ending in "/", each byte outside the unreserved
// set and "/" percent-encoded.
std::string file_url(const std::filesystem::path &dir) {
  std::string text = dir.string();
  if (text.empty() || text.front() != '/') return {};
  std::string out = "file://";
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

Error os_error(int code) { return Error(std::strerror(code)); }

// The file and the documents that finished ahead of their turn.
struct Pending {
  std::FILE *file = nullptr;
  size_t next = 0;
  std::map<size_t, std::string> ready;
  std::optional<Error> first_error;
};

bool write_all(std::FILE *f, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

} // namespace

Status write_scip(Transaction &transaction, std::span<const Handle> handles,
                  const std::filesystem::path &output,
                  const std::optional<std::string> &project_name,
                  const std::string &project_version) {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return Error(ec.message());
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

  // The index goes into a temporary file beside the output, renamed over it once complete:
  // a failure part-way leaves no truncated index behind.
  const std::filesystem::path partial =
      output.parent_path() / fmt::format(".{}.{}.partial", output.filename().string(), ::getpid());
  std::FILE *file = std::fopen(partial.c_str(), "wb");
  if (!file) {
    return os_error(errno).context(fmt::format("creating `{}`", output.string()));
  }
  auto fail = [&](Error e) -> Status {
    std::fclose(file);
    std::filesystem::remove(partial, ec);
    return e;
  };
  std::setvbuf(file, nullptr, _IOFBF, 8192);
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
  if (!write_all(file, head.bytes())) return fail(os_error(errno));

  std::pair<uint32_t, uint32_t> version{3, 13};
  if (!docs.empty()) {
    const PythonVersion v = docs.front().handle->sys_info().version();
    version = {v.major, v.minor};
  }
  Indexer indexer(project,
                  Package("python-stdlib", fmt::format("{}.{}", version.first, version.second)),
                  cwd, transaction);
  Mutex<Pending> pending_lock;
  pending_lock.lock()->file = file;
  std::atomic<size_t> counter{0};
  const ThreadPool &pool = transaction.state().threads();
  pool.spawn_many([&] {
    for (;;) {
      const size_t n = counter.fetch_add(1);
      if (n >= docs.size()) return;
      ProtoWriter doc = indexer.document(*docs[n].handle, docs[n].path);
      ProtoWriter framed;
      framed.message_field(2, doc);
      auto guard = pending_lock.lock();
      Pending &pending = *guard;
      pending.ready.emplace(n, framed.take());
      for (auto it = pending.ready.find(pending.next); it != pending.ready.end();
           it = pending.ready.find(pending.next)) {
        if (!pending.first_error && !write_all(pending.file, it->second)) {
          pending.first_error = os_error(errno);
        }
        pending.ready.erase(it);
        ++pending.next;
      }
    }
  });
  Pending pending = std::move(*pending_lock.lock());
  if (pending.first_error) return fail(std::move(*pending.first_error));
  if (std::fflush(file) != 0 || ::fsync(fileno(file)) != 0) return fail(os_error(errno));
  if (std::fclose(file) != 0) {
    int e = errno;
    std::filesystem::remove(partial, ec);
    return os_error(e);
  }
  std::filesystem::rename(partial, output, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return Error(ec.message()).context(fmt::format("creating `{}`", output.string()));
  }
  return Ok{};
}

} // namespace torvane::report::scip
