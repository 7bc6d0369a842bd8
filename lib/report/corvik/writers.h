// The encodings of the corvik files: compact JSON (absent values, false flags and the lists
// marked so left out) and Cap'n Proto messages in the standard unpacked stream framing (nothing
// left out). The writers produce the whole file as bytes; the reporter writes them to disk.

#pragma once

#include "lib/report/corvik/records.h"
#include "util/result.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::corvik {

enum class CorvikFormat : uint8_t { CapnProto, Json };
std::string_view extension(CorvikFormat format);

// The bytes of a file being encoded. Unlike a string, room made ahead of the end is not filled
// first: the JSON writer writes through a cursor into room it makes in large steps, and filling
// that room would touch every byte of every file twice. A file may end in pieces held elsewhere
// (a message's segments, which copying would touch again), kept alive by `keep` until `clear`.
class FileBytes {
public:
  FileBytes() = default;
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;

  char *data() { return data_.get(); }
  const char *data() const { return data_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // The bytes held here, without the pieces held elsewhere.
  std::string_view view() const { return std::string_view(data_.get(), size_); }
  void clear() {
    size_ = 0;
    external_.clear();
    kept_.reset();
  }
  // Gives the memory back.
  void release() {
    clear();
    data_.reset();
    capacity_ = 0;
    external_.shrink_to_fit();
  }
  // Appends bytes that stay where they are: `keep` must hold them until `clear`.
  void append_external(std::string_view piece) { external_.push_back(piece); }
  void keep(std::shared_ptr<void> owner) { kept_ = std::move(owner); }
  // The whole file as pieces in order: the bytes held here, then those held elsewhere.
  // Valid until the bytes change.
  std::span<const std::string_view> pieces() {
    pieces_.clear();
    pieces_.push_back(view());
    pieces_.insert(pieces_.end(), external_.begin(), external_.end());
    return pieces_;
  }
  // Room for at least `n` bytes in all, the bytes held kept.
  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }
  // The end of the bytes held; the room after it is `capacity() - size()` bytes.
  char *end() { return data_.get() + size_; }
  // Takes `n` bytes written at `end()` as held; they must fit in the room.
  void commit(size_t n) { size_ += n; }
  void append(const char *bytes, size_t n) {
    if (capacity_ - size_ < n) reallocate(std::max(capacity_ * 2, size_ + n));
    if (n) std::memcpy(end(), bytes, n);
    size_ += n;
  }

private:
  void reallocate(size_t n) {
    std::unique_ptr<char[]> fresh(new char[n]);
    if (size_) std::memcpy(fresh.get(), data_.get(), size_);
    data_ = std::move(fresh);
    capacity_ = n;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::vector<std::string_view> external_;
  std::vector<std::string_view> pieces_;
  std::shared_ptr<void> kept_;
};

// The header every per-module file starts with.
struct ModuleHeader {
  ModuleId module_id = 0;
  ModuleName module_name;
  // Made absolute already.
  ModulePath source_path = ModulePath::memory("");
};

// Each appends the whole file to `out`. Fails only for JSON, when a path is not valid UTF-8
// ("path contains invalid UTF-8 characters").
Status encode_definitions(CorvikFormat format, const ModuleHeader &header,
                          const CorvikModuleDefinitions &definitions, FileBytes &out);
Status encode_type_of_expressions(CorvikFormat format, const ModuleHeader &header,
                                  const ModuleTypeOfExpressions &types, FileBytes &out);
Status encode_call_graphs(CorvikFormat format, const ModuleHeader &header,
                          const ModuleCallGraphs &graphs, FileBytes &out);

struct CorvikTypeError {
  ModuleName module_name;
  ModulePath module_path = ModulePath::memory("");
  CorvikLocation location;
  std::string kind;
  std::string message;
};
Result<std::string> encode_errors(CorvikFormat format, const std::vector<CorvikTypeError> &errors);

struct CorvikProjectModule {
  ModuleId module_id = 0;
  ModuleName module_name;
  ModulePath source_path = ModulePath::memory("");
  std::optional<std::string> relative_source_path;
  std::optional<std::string> info_filename;
  std::string python_version;
  // "all", or the sorted platform names.
  std::vector<std::string> platforms;
  bool is_test = false;
  bool is_interface = false;
  bool is_init = false;
  bool is_internal = false;
  bool failed_to_load = false;
};

struct CorvikProjectFile {
  std::map<ModuleId, CorvikProjectModule> modules;
  std::vector<ModuleId> builtin_module_ids;
  std::vector<ClassRef> object_class_refs;
  std::vector<ClassRef> dict_class_refs;
  std::vector<ModuleId> typing_module_ids;
  std::vector<ClassRef> typing_mapping_class_refs;
};
Result<std::string> encode_project_file(CorvikFormat format, const CorvikProjectFile &project);

} // namespace torvane::corvik
