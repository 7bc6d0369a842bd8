#include "stub_archives/bundle.h"

#include "stub_archives/internal/tar_reader.h"
#include "util/check.h"
#include "util/line_index.h"

#include <zstd.h>

#include <algorithm>

namespace torvane {

namespace fs = std::filesystem;
using stub_archives_internal::TarEntryKind;
using stub_archives_internal::TarReader;

Result<std::string> decompress_zstd(std::span<const uint8_t> compressed) {
  unsigned long long size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
  if (size == ZSTD_CONTENTSIZE_ERROR) return Error("zstd: not a zstd frame");
  std::string out;
  if (size != ZSTD_CONTENTSIZE_UNKNOWN) {
    out.resize(size);
    size_t n = ZSTD_decompress(out.data(), out.size(), compressed.data(), compressed.size());
    if (ZSTD_isError(n)) return Error::format("zstd: {}", ZSTD_getErrorName(n));
    out.resize(n);
    return out;
  }
  // No size in the frame header: stream it straight into the result, which starts at a size
  // that holds what stubs usually decompress to and doubles when full.
  ZSTD_DCtx *ctx = ZSTD_createDCtx();
  if (ctx == nullptr) return Error("zstd: cannot create a decoder");
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  out.resize(std::max<size_t>(compressed.size() * 11, ZSTD_DStreamOutSize()));
  size_t written = 0;
  size_t last = 0;
  for (;;) {
    if (written == out.size()) out.resize(out.size() * 2);
    ZSTD_outBuffer buffer{out.data() + written, out.size() - written, 0};
    const size_t consumed = in.pos;
    last = ZSTD_decompressStream(ctx, &buffer, &in);
    if (ZSTD_isError(last)) {
      ZSTD_freeDCtx(ctx);
      return Error::format("zstd: {}", ZSTD_getErrorName(last));
    }
    written += buffer.pos;
    // A frame ended with the input, or the input ended inside a frame.
    if (last == 0 && in.pos == in.size) break;
    if (buffer.pos == 0 && in.pos == consumed) break;
  }
  ZSTD_freeDCtx(ctx);
  if (last != 0) return Error("zstd: truncated frame");
  out.resize(written);
  return out;
}

bool has_stub_extension(const fs::path &key) {
  const std::string &text = key.native();
  size_t slash = text.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(text)
                                                     : std::string_view(text).substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "pyi";
}

// Whether a stored path stays inside the archive: relative, without "..".
static bool is_contained(std::string_view path) {
  if (path.starts_with('/')) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

Result<ArchiveFiles>
decode_archive(std::span<const uint8_t> compressed, const SelectEntry &select,
               const std::function<void(const fs::path &key, std::string_view path)> &on_selected) {
  TORVANE_TRY(std::string text, decompress_zstd(compressed));
  if (text.size() > UINT32_MAX) return Error("archive is larger than 4 GiB");
  auto tar = std::make_shared<const std::string>(std::move(text));
  TarReader reader(*tar);
  ArchiveFiles files;
  files.tar = tar;
  while (true) {
    auto next = reader.next();
    if (!next.ok()) {
      return std::move(next).error().context("Cannot read individual entry in typeshed archive");
    }
    if (!next.value()) break;
    stub_archives_internal::TarEntry &entry = *next.value();
    if (entry.kind == TarEntryKind::Directory) continue;
    if (entry.path.empty() || !is_contained(entry.path)) {
      return Error::format("path `{}` leaves the archive", entry.path)
          .context("Cannot extract path from archive entry");
    }
    std::optional<fs::path> key = select(entry.path);
    if (!key) continue;
    if (on_selected) on_selected(*key, entry.path);
    if (!has_stub_extension(*key)) continue;
    if (entry.kind != TarEntryKind::File) continue;
    if (files.entries.contains_key(*key)) continue;
    // The content is checked and copied when the file is first loaded.
    files.entries.insert(std::move(*key),
                         ArchiveEntry{static_cast<uint32_t>(entry.data.data() - tar->data()),
                                      static_cast<uint32_t>(entry.data.size())});
  }
  return files;
}

namespace {

struct Candidate {
  uint32_t position;
  bool is_init;
};

bool key_is_init(const fs::path &key) {
  const std::string &text = key.native();
  size_t slash = text.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(text)
                                                     : std::string_view(text).substr(slash + 1);
  size_t dot = name.rfind('.');
  return (dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot)) == "__init__";
}

} // namespace

Result<Bundle> Bundle::index(ArchiveFiles files,
                             const std::function<fs::path(const fs::path &)> &module_key) {
  Bundle bundle;
  SmallMap<ModuleName, Candidate> candidates =
      SmallMap<ModuleName, Candidate>::with_capacity(files.entries.len());
  uint32_t position = 0;
  for (const fs::path &key : files.entries.keys()) {
    TORVANE_TRY(ModuleName module,
                ModuleName::from_relative_path_with_extra_extensions(module_key(key)));
    bool is_init = key_is_init(key);
    if (Candidate *seen = candidates.get_mut(module)) {
      if (is_init && !seen->is_init) *seen = Candidate{position, true};
    } else {
      candidates.insert(module, Candidate{position, is_init});
    }
    ++position;
  }
  bundle.tar_ = std::move(files.tar);
  bundle.load_map_ = std::move(files.entries);
  bundle.texts_->by_position.resize(bundle.load_map_.len());

  bundle.find_map_ = SmallMap<ModuleName, uint32_t>::with_capacity(candidates.len());
  for (const auto &[module, candidate] : candidates) {
    std::string_view text = module.as_str();
    bool findable = true;
    for (size_t dot = text.rfind('.'); dot != std::string_view::npos;
         dot = dot == 0 ? std::string_view::npos : text.rfind('.', dot - 1)) {
      const Candidate *ancestor = candidates.get(ModuleName::from_str(text.substr(0, dot)));
      if (ancestor != nullptr && !ancestor->is_init) {
        findable = false;
        break;
      }
    }
    if (findable) bundle.find_map_.insert(module, candidate.position);
  }
  return bundle;
}

std::optional<fs::path> Bundle::find(ModuleName module) const {
  const uint32_t *position = find_map_.get(module);
  if (position == nullptr) return std::nullopt;
  const auto *entry = load_map_.get_index(*position);
  if (entry == nullptr) TORVANE_FATAL("bundle find indices refer to immutable load entries");
  return entry->key;
}

std::optional<SharedText> Bundle::load(const fs::path &relative) const {
  std::optional<size_t> position = load_map_.get_index_of(relative);
  if (!position) return std::nullopt;
  std::lock_guard lock(texts_->mu);
  SharedText &text = texts_->by_position[*position];
  if (!text) {
    const ArchiveEntry &entry = load_map_.get_index(*position)->value;
    std::string_view bytes = std::string_view(*tar_).substr(entry.offset, entry.size);
    if (!is_valid_utf8(bytes)) return std::nullopt;
    text = std::make_shared<const std::string>(bytes);
  }
  return text;
}

std::optional<std::string_view> Bundle::stored_bytes(const fs::path &relative) const {
  std::optional<size_t> position = load_map_.get_index_of(relative);
  if (!position) return std::nullopt;
  const ArchiveEntry &entry = load_map_.get_index(*position)->value;
  return std::string_view(*tar_).substr(entry.offset, entry.size);
}

} // namespace torvane
