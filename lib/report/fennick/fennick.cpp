#include "lib/report/fennick/fennick.h"

#include "util/atomic_file.h"
#include "util/fs.h"
#include "util/value_description.h"

#include <blake3.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace torvane::fennick {

namespace {

std::string dump(const Json &value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::map<std::string, std::string>> read_module_names(const std::filesystem::path &path) {
  // The read error already names the file.
  auto text = read_to_string(path, ReadLimit::Data);
  if (!text.ok()) return std::move(text).error();
  const std::string where =
      fmt::format("`{}` must hold a JSON object of module names by file path", path.string());
  Json parsed;
  try {
    parsed = Json::parse(text.value());
  } catch (const Json::parse_error &e) {
    return Error(e.what()).context(where);
  }
  if (!parsed.is_object()) {
    return invalid_type(parsed, "a map").context(where);
  }
  std::map<std::string, std::string> out;
  for (const auto &[file, name] : parsed.items()) {
    if (!name.is_string()) {
      return invalid_type(name, "a string")
          .context(fmt::format("the module name of `{}`", file))
          .context(where);
    }
    out.emplace(file, name.get<std::string>());
  }
  return out;
}

// The text of one module's facts file as pieces: the JSON around the facts, and the facts
// texts of the entries themselves, which are never copied into one text.
class FileText {
public:
  // Converts the module; `entries` holds the previous module's entries, whose buffers the
  // conversion reuses. The pieces point into `entries` and stay valid until it changes.
  void convert(std::vector<FennickEntry> &entries, Transaction &transaction, const Handle &handle,
               bool ownership, const FennickNaming &naming, FileFacts *files) {
    convert::fennick(transaction, handle, ownership, naming, files, entries);
    // The glue is written first, its pieces taken after it stops growing.
    glue_.clear();
    ends_.clear();
    glue_ += '[';
    for (size_t i = 0; i < entries.size(); ++i) {
      const FennickEntry &e = entries[i];
      if (i) glue_ += ',';
      if (e.schema_id) {
        glue_ += "{\"schema_id\":";
        glue_ += dump(*e.schema_id);
        glue_ += '}';
        continue;
      }
      glue_ += "{\"predicate\":";
      glue_ += dump(e.predicate);
      glue_ += ",\"facts\":[";
      ends_.emplace_back(glue_.size(), &e.facts);
      glue_ += ']';
      if (e.unit) {
        glue_ += ",\"unit\":";
        glue_ += dump(*e.unit);
      }
      glue_ += '}';
    }
    glue_ += ']';
    pieces_.clear();
    size_t from = 0;
    for (const auto &[end, facts] : ends_) {
      pieces_.emplace_back(glue_.data() + from, end - from);
      pieces_.emplace_back(*facts);
      from = end;
    }
    pieces_.emplace_back(glue_.data() + from, glue_.size() - from);
  }

  std::span<const std::string_view> pieces() const { return pieces_; }

  std::string joined() const {
    size_t size = 0;
    for (std::string_view piece : pieces_) size += piece.size();
    std::string out;
    out.reserve(size);
    for (std::string_view piece : pieces_) out += piece;
    return out;
  }

private:
  std::string glue_;
  // Where in the glue each entry's facts go, and the facts.
  std::vector<std::pair<size_t, const std::string *>> ends_;
  std::vector<std::string_view> pieces_;
};

} // namespace

std::string fennick(Transaction &transaction, const Handle &handle, bool ownership,
                    const FennickNaming &naming, FileFacts *files) {
  std::vector<FennickEntry> entries;
  FileText text;
  text.convert(entries, transaction, handle, ownership, naming, files);
  return text.joined();
}

std::string facts_file_name(const ModulePath &path) {
  std::string text = path.to_string();
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, text.data(), text.size());
  uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  std::string name;
  for (uint8_t b : digest) name += fmt::format("{:02x}", b);
  return name + ".json";
}

Status write_fennick(Transaction &transaction, std::span<const Handle> handles,
                     const FennickOptions &options) {
  std::map<std::string, std::string> names;
  if (options.module_names) {
    auto read = read_module_names(*options.module_names);
    if (!read.ok()) return std::move(read).error();
    names = std::move(read).value();
  }
  const FennickNaming naming = FennickNaming::new_(std::move(names), options.stdlib_root);
  std::error_code ec;
  std::filesystem::create_directories(options.directory, ec);
  if (ec) {
    return Error(ec.message())
        .context(fmt::format("When creating directory `{}`", options.directory.string()));
  }
  // Each module's conversion only reads the finished run, so the modules are converted and
  // written on every worker of the run's pool; a file that cannot be written fails the step
  // with the error of the first such module in run order.
  std::vector<std::optional<Error>> failures(handles.size());
  // The largest modules go first, so that no worker is left with a large one at the end.
  std::vector<std::pair<size_t, size_t>> order;
  order.reserve(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    std::shared_ptr<const Load> load = transaction.get_load(handles[i]);
    order.emplace_back(load ? load->module.contents().size() : 0, i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto &a, const auto &b) { return a.first > b.first; });
  FileFacts files;
  std::atomic<size_t> next{0};
  transaction.state().threads().spawn_many([&] {
    // One set of buffers per worker for the texts of all its modules.
    FileText text;
    std::vector<FennickEntry> entries;
    for (size_t k = next.fetch_add(1); k < order.size(); k = next.fetch_add(1)) {
      const size_t i = order[k].second;
      const Handle &handle = handles[i];
      const std::filesystem::path file = options.directory / facts_file_name(handle.path());
      text.convert(entries, transaction, handle, options.ownership, naming, &files);
      auto written = replace_file_unsynced(file, text.pieces());
      if (!written.ok()) {
        failures[i] = std::move(written).error().context(
            fmt::format("When writing file `{}`", file.string()));
      }
    }
  });
  for (std::optional<Error> &failure : failures) {
    if (failure) return std::move(*failure);
  }
  return Ok{};
}

} // namespace torvane::fennick
