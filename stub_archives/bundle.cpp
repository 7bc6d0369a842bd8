#include "stub_archives/bundle.h"

#include "stub_archives/internal/tar_reader.h"
#include "util/check.h"
#include "util/line_index.h"

// The checksum setting of a decoder is in the library's advanced interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace torvane {

namespace fs = std::filesystem;
using stub_archives_internal::TarEntryKind;
using stub_archives_internal::TarReader;

namespace {

struct FreeDCtx {
  void operator()(ZSTD_DCtx *ctx) const { ZSTD_freeDCtx(ctx); }
};

using OwnedDCtx = std::unique_ptr<ZSTD_DCtx, FreeDCtx>;

// The decoders no one is using. A decoder is about 100 KiB; one per thread kept eight of them
// alive through a whole check at eight threads, though threads seldom decompress at once and
// each frame takes microseconds. Never freed: the pool lives as long as the process.
Mutex<std::vector<OwnedDCtx>> &idle_decoders() {
  static auto *pool = new Mutex<std::vector<OwnedDCtx>>();
  return *pool;
}

// A decoder borrowed from the pool (or made) for one decompression, given back after it.
class BorrowedDecoder {
public:
  BorrowedDecoder() {
    {
      auto idle = idle_decoders().lock();
      if (!idle->empty()) {
        ctx_ = std::move(idle->back());
        idle->pop_back();
      }
    }
    if (!ctx_) ctx_.reset(ZSTD_createDCtx());
  }
  BorrowedDecoder(const BorrowedDecoder &) = delete;
  BorrowedDecoder &operator=(const BorrowedDecoder &) = delete;
  ~BorrowedDecoder() {
    if (ctx_) idle_decoders().lock()->push_back(std::move(ctx_));
  }

  // Null when zstd could not make one.
  ZSTD_DCtx *get() const { return ctx_.get(); }

private:
  OwnedDCtx ctx_;
};

// Decompresses frames whose decompressed size is known into `out`, sized to hold them, checking
// the frames' checksums unless `verify` is false.
Status decompress_into(std::span<const uint8_t> compressed, std::span<char> out,
                       bool verify = true) {
  BorrowedDecoder decoder;
  ZSTD_DCtx *ctx = decoder.get();
  if (ctx == nullptr) return Error("zstd: cannot create a decoder");
  // The decoders are shared and a setting outlives a decompression: a decoder goes back to the
  // pool checking checksums again. A decoder that cannot skip them checks them.
  const bool skipping =
      !verify &&
      !ZSTD_isError(ZSTD_DCtx_setParameter(ctx, ZSTD_d_forceIgnoreChecksum, ZSTD_d_ignoreChecksum));
  size_t n = ZSTD_decompressDCtx(ctx, out.data(), out.size(), compressed.data(), compressed.size());
  if (skipping) ZSTD_DCtx_setParameter(ctx, ZSTD_d_forceIgnoreChecksum, ZSTD_d_validateChecksum);
  if (ZSTD_isError(n)) return Error::format("zstd: {}", ZSTD_getErrorName(n));
  if (n != out.size()) return Error("zstd: frame shorter than its recorded size");
  return Ok{};
}

} // namespace

Result<std::string> decompress_zstd(std::span<const uint8_t> compressed) {
  unsigned long long size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
  if (size == ZSTD_CONTENTSIZE_ERROR) return Error("zstd: not a zstd frame");
  // The sum of the frames' sizes, when every frame records its own.
  for (size_t at = 0; size != ZSTD_CONTENTSIZE_UNKNOWN && at < compressed.size();) {
    size_t frame = ZSTD_findFrameCompressedSize(compressed.data() + at, compressed.size() - at);
    if (ZSTD_isError(frame)) return Error::format("zstd: {}", ZSTD_getErrorName(frame));
    if (at > 0) {
      unsigned long long more =
          ZSTD_getFrameContentSize(compressed.data() + at, compressed.size() - at);
      size = more >= ZSTD_CONTENTSIZE_ERROR ? ZSTD_CONTENTSIZE_UNKNOWN : size + more;
    }
    at += frame;
  }
  std::string out;
  if (size != ZSTD_CONTENTSIZE_UNKNOWN) {
    out.resize(size);
    TORVANE_RETURN_IF_ERROR(decompress_into(compressed, out));
    return out;
  }
  // No size in some frame header: stream through a block-sized buffer, appending to the
  // result, which then gives back what its growth left over.
  BorrowedDecoder decoder;
  ZSTD_DCtx *ctx = decoder.get();
  if (ctx == nullptr) return Error("zstd: cannot create a decoder");
  ZSTD_DCtx_reset(ctx, ZSTD_reset_session_only);
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  std::string block(ZSTD_DStreamOutSize(), '\0');
  size_t last = 0;
  for (;;) {
    ZSTD_outBuffer buffer{block.data(), block.size(), 0};
    const size_t consumed = in.pos;
    last = ZSTD_decompressStream(ctx, &buffer, &in);
    if (ZSTD_isError(last)) {
      ZSTD_DCtx_reset(ctx, ZSTD_reset_session_only);
      return Error::format("zstd: {}", ZSTD_getErrorName(last));
    }
    out.append(block.data(), buffer.pos);
    // A frame ended with the input, or the input ended inside a frame.
    if (last == 0 && in.pos == in.size) break;
    if (buffer.pos == 0 && in.pos == consumed) break;
  }
  if (last != 0) {
    ZSTD_DCtx_reset(ctx, ZSTD_reset_session_only);
    return Error("zstd: truncated frame");
  }
  out.shrink_to_fit();
  return out;
}

ArchiveText ArchiveText::whole(std::string text) {
  ArchiveText result;
  result.whole_ = std::move(text);
  return result;
}

ArchiveText ArchiveText::framed(std::span<const uint8_t> compressed, std::vector<Frame> frames) {
  ArchiveText result;
  result.compressed_ = compressed;
  result.frames_ = std::move(frames);
  return result;
}

const ArchiveText::Frame &ArchiveText::frame_of(ArchiveEntry entry) const {
  auto after = std::upper_bound(frames_.begin(), frames_.end(), entry.offset,
                                [](uint32_t offset, const Frame &f) { return offset < f.offset; });
  if (after == frames_.begin()) TORVANE_FATAL("archive entries lie inside the archive's frames");
  const Frame &frame = *std::prev(after);
  if (entry.offset + entry.size > frame.offset + frame.size) {
    TORVANE_FATAL("an entry of a framed archive lies inside one frame");
  }
  return frame;
}

// How many decompressed frames a framed text keeps: files read one after the other mostly sit
// in a few neighbouring frames, and a frame is 4-32 KiB (the archives' data README).
constexpr size_t kCachedFrames = 16;

namespace {

// Whether the entry's bytes are three quarters of its frame or more: what else the frame holds
// is headers and padding, or small files whose next read decompresses the frame again.
bool takes_most_of(ArchiveEntry entry, const ArchiveText::Frame &frame) {
  return uint64_t{entry.size} * 4 >= uint64_t{frame.size} * 3;
}

} // namespace

Result<std::string> ArchiveText::read(ArchiveEntry entry) const {
  if (frames_.empty())
    return std::string(std::string_view(whole_).substr(entry.offset, entry.size));
  const Frame &frame = frame_of(entry);
  std::shared_ptr<const std::string> bytes;
  {
    auto frames_guard = cache_->lock();
    auto &frames = *frames_guard;
    auto hit = std::find_if(frames.begin(), frames.end(),
                            [&](const auto &cached) { return cached.first == &frame; });
    if (hit != frames.end()) {
      bytes = hit->second;
      std::rotate(hit, hit + 1, frames.end());
    }
  }
  if (!bytes) {
    // Decompressing happens outside the lock; two threads may both decompress a frame.
    std::string out(frame.size, '\0');
    TORVANE_RETURN_IF_ERROR(
        decompress_into(compressed_.subspan(frame.compressed_offset, frame.compressed_size), out));
    if (takes_most_of(entry, frame)) {
      // A file that fills its frame (every large stub has one of its own) shares it with little
      // else: the frame is cut down to the file in place rather than kept beside a copy of it.
      out.erase(0, entry.offset - frame.offset);
      out.resize(entry.size);
      return out;
    }
    bytes = std::make_shared<const std::string>(std::move(out));
    auto frames_guard = cache_->lock();
    auto &frames = *frames_guard;
    if (std::none_of(frames.begin(), frames.end(),
                     [&](const auto &cached) { return cached.first == &frame; })) {
      if (frames.size() == kCachedFrames) frames.erase(frames.begin());
      frames.emplace_back(&frame, bytes);
    }
  }
  return bytes->substr(entry.offset - frame.offset, entry.size);
}

Result<std::string_view> ArchiveText::Reader::read(ArchiveEntry entry) {
  if (text_->frames_.empty())
    return std::string_view(text_->whole_).substr(entry.offset, entry.size);
  const Frame &frame = text_->frame_of(entry);
  if (frame_ != &frame) {
    frame_ = nullptr;
    if (capacity_ < frame.size) {
      bytes_.reset();
      bytes_.reset(new char[frame.size]);
      capacity_ = frame.size;
    }
    TORVANE_RETURN_IF_ERROR(decompress_into(
        text_->compressed_.subspan(frame.compressed_offset, frame.compressed_size),
        std::span<char>(bytes_.get(), frame.size), checksums_ == Checksums::Verify));
    frame_ = &frame;
  }
  return std::string_view(bytes_.get(), frame.size).substr(entry.offset - frame.offset, entry.size);
}

std::string archive_key_text(std::string_view path) {
  // Nearly every path has no run of slashes: it is its own spelling, copied at once.
  const size_t run = path.find("//");
  if (run == std::string_view::npos) return std::string(path);
  std::string text;
  text.reserve(path.size());
  text.append(path.substr(0, run + 1));
  for (char c : path.substr(run + 1)) {
    if (c == '/' && !text.empty() && text.back() == '/') continue;
    text.push_back(c);
  }
  return text;
}

bool has_stub_extension(std::string_view key) {
  size_t slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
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

namespace {

// Takes one entry of the archive, stored at `where` in its text, into `files`.
Status take_entry(TarEntryKind kind, std::string_view path, ArchiveEntry where,
                  const SelectEntry &select, const OnSelected &on_selected, ArchiveFiles &files) {
  if (kind == TarEntryKind::Directory) return Ok{};
  if (path.empty() || !is_contained(path)) {
    return Error::format("path `{}` leaves the archive", path)
        .context("Cannot extract path from archive entry");
  }
  std::optional<std::string_view> key = select(path);
  if (!key) return Ok{};
  if (on_selected) on_selected(*key, path, where);
  if (!has_stub_extension(*key)) return Ok{};
  if (kind != TarEntryKind::File) return Ok{};
  // The first entry of a key wins; the content is checked and copied when the file is first
  // loaded.
  files.entries.find_or_insert_hashed(Hashed<std::string>(archive_key_text(*key)), where);
  return Ok{};
}

// Reads the entries of one stretch of tar text, whose first byte lies at `base` in the whole
// text, into `files`. Whether the stretch ended with the archive's closing block.
Result<bool> read_entries(std::string_view text, uint32_t base, const SelectEntry &select,
                          const OnSelected &on_selected, ArchiveFiles &files) {
  TarReader reader(text);
  while (true) {
    auto next = reader.next();
    if (!next.ok()) {
      return std::move(next).error().context("Cannot read individual entry in typeshed archive");
    }
    if (!next.value()) break;
    stub_archives_internal::TarEntry &entry = *next.value();
    ArchiveEntry where{base + static_cast<uint32_t>(entry.data.data() - text.data()),
                       static_cast<uint32_t>(entry.data.size())};
    TORVANE_RETURN_IF_ERROR(take_entry(entry.kind, entry.path, where, select, on_selected, files));
  }
  return reader.met_end_block();
}

// The skippable-frame magic number of an archive's table of contents (see
// scripts/frame_stub_archive).
constexpr uint32_t kTocMagic = 0x184D2A5E;

uint32_t read_le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A framed archive: its frames and, when it has one, its table of contents (still
// compressed).
struct FramedLayout {
  std::vector<ArchiveText::Frame> frames;
  std::span<const uint8_t> toc;
};

// The frames of an archive when there are several and each records its decompressed size;
// nothing otherwise. Skippable frames are passed over, the table of contents kept.
std::optional<FramedLayout> frames_of(std::span<const uint8_t> compressed) {
  FramedLayout layout;
  size_t at = 0;
  uint64_t offset = 0;
  while (at < compressed.size()) {
    std::span<const uint8_t> rest = compressed.subspan(at);
    size_t compressed_size = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
    if (ZSTD_isError(compressed_size)) return std::nullopt;
    const uint32_t magic = read_le32(rest.data());
    if ((magic & 0xFFFFFFF0u) == ZSTD_MAGIC_SKIPPABLE_START) {
      if (magic == kTocMagic && layout.toc.empty())
        layout.toc = rest.subspan(8, compressed_size - 8);
      at += compressed_size;
      continue;
    }
    unsigned long long size = ZSTD_getFrameContentSize(rest.data(), rest.size());
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
    if (offset + size > UINT32_MAX) return std::nullopt;
    layout.frames.push_back(ArchiveText::Frame{at, compressed_size, static_cast<uint32_t>(offset),
                                               static_cast<uint32_t>(size)});
    at += compressed_size;
    offset += size;
  }
  if (layout.frames.size() < 2) return std::nullopt;
  return layout;
}

// One record of a table of contents.
struct TocRecord {
  TarEntryKind kind;
  ArchiveEntry where;
  std::string_view path;
};

// The records of a decompressed table of contents, each checked to lie inside one frame;
// nothing when the table is malformed or does not fit the frames, for the frames to be read
// instead.
std::optional<std::vector<TocRecord>> toc_records(std::string_view toc,
                                                  std::span<const ArchiveText::Frame> frames) {
  std::vector<TocRecord> records;
  auto frame = frames.begin();
  while (!toc.empty()) {
    if (toc.size() < 11) return std::nullopt;
    const auto *p = reinterpret_cast<const uint8_t *>(toc.data());
    TocRecord record;
    switch (toc[0]) {
    case 'f':
      record.kind = TarEntryKind::File;
      break;
    case 'd':
      record.kind = TarEntryKind::Directory;
      break;
    case 'o':
      record.kind = TarEntryKind::Other;
      break;
    default:
      return std::nullopt;
    }
    record.where = ArchiveEntry{read_le32(p + 1), read_le32(p + 5)};
    const size_t length = static_cast<size_t>(p[9]) | static_cast<size_t>(p[10]) << 8;
    if (toc.size() - 11 < length) return std::nullopt;
    record.path = toc.substr(11, length);
    toc.remove_prefix(11 + length);
    // Entries come in archive order, so the frame that holds one is at or after the last's.
    while (std::next(frame) != frames.end() && record.where.offset >= std::next(frame)->offset) {
      ++frame;
    }
    if (record.where.offset < frame->offset ||
        uint64_t{record.where.offset} + record.where.size > uint64_t{frame->offset} + frame->size) {
      return std::nullopt;
    }
    records.push_back(record);
  }
  return records;
}

// Indexes a framed archive from its table of contents without decompressing a frame; nothing
// when the table cannot be used.
Result<std::optional<ArchiveFiles>> decode_from_toc(std::span<const uint8_t> compressed,
                                                    FramedLayout &layout, const SelectEntry &select,
                                                    const OnSelected &on_selected) {
  Result<std::string> toc = decompress_zstd(layout.toc);
  if (!toc.ok()) return std::optional<ArchiveFiles>();
  std::optional<std::vector<TocRecord>> records = toc_records(toc.value(), layout.frames);
  if (!records) return std::optional<ArchiveFiles>();
  ArchiveFiles files;
  files.entries = SmallMap<std::string, ArchiveEntry>::with_capacity(records->size());
  for (const TocRecord &record : *records) {
    TORVANE_RETURN_IF_ERROR(
        take_entry(record.kind, record.path, record.where, select, on_selected, files));
  }
  files.text = std::make_shared<const ArchiveText>(
      ArchiveText::framed(compressed, std::move(layout.frames)));
  return std::optional<ArchiveFiles>(std::move(files));
}

// Reads a framed archive frame by frame, keeping none of its text; nothing when an entry
// crosses a frame's end, for the archive to be read whole instead.
Result<std::optional<ArchiveFiles>> decode_framed(std::span<const uint8_t> compressed,
                                                  std::vector<ArchiveText::Frame> frames,
                                                  const SelectEntry &select,
                                                  const OnSelected &on_selected) {
  ArchiveFiles files;
  // The selected entries are shown to `on_selected` once the frames are known to hold whole
  // entries, so that a fallback to reading the archive whole shows none twice.
  struct Selected {
    std::string key;
    std::string path;
    ArchiveEntry where;
  };
  std::vector<Selected> selected;
  OnSelected collect;
  if (on_selected) {
    collect = [&](std::string_view key, std::string_view path, ArchiveEntry where) {
      selected.push_back(Selected{std::string(key), std::string(path), where});
    };
  }
  std::string buffer;
  for (const ArchiveText::Frame &frame : frames) {
    buffer.resize(frame.size);
    TORVANE_RETURN_IF_ERROR(decompress_into(
        compressed.subspan(frame.compressed_offset, frame.compressed_size), buffer));
    // A failure may only be an entry cut by the frame's end; reading the archive whole tells.
    auto ended = read_entries(buffer, frame.offset, select, collect, files);
    if (!ended.ok()) return std::optional<ArchiveFiles>();
    if (ended.value()) break;
  }
  for (const Selected &entry : selected) on_selected(entry.key, entry.path, entry.where);
  files.text =
      std::make_shared<const ArchiveText>(ArchiveText::framed(compressed, std::move(frames)));
  return std::optional<ArchiveFiles>(std::move(files));
}

} // namespace

Result<ArchiveFiles> decode_archive(std::span<const uint8_t> compressed, const SelectEntry &select,
                                    const OnSelected &on_selected) {
  if (auto layout = frames_of(compressed)) {
    if (!layout->toc.empty()) {
      TORVANE_TRY(std::optional<ArchiveFiles> files,
                  decode_from_toc(compressed, *layout, select, on_selected));
      if (files) return std::move(*files);
    }
    TORVANE_TRY(std::optional<ArchiveFiles> files,
                decode_framed(compressed, std::move(layout->frames), select, on_selected));
    if (files) return std::move(*files);
  }
  TORVANE_TRY(std::string text, decompress_zstd(compressed));
  if (text.size() > UINT32_MAX) return Error("archive is larger than 4 GiB");
  ArchiveFiles files;
  TORVANE_RETURN_IF_ERROR(read_entries(text, 0, select, on_selected, files));
  files.text = std::make_shared<const ArchiveText>(ArchiveText::whole(std::move(text)));
  return files;
}

namespace {

struct Candidate {
  uint32_t position;
  bool is_init;
};

bool key_is_init(std::string_view text) {
  size_t slash = text.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(text)
                                                     : std::string_view(text).substr(slash + 1);
  size_t dot = name.rfind('.');
  return (dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot)) == "__init__";
}

// Reused buffers of `module_of_path_text`.
struct NamingScratch {
  std::vector<std::string_view> components;
  std::string name;
};

// The module a relative path names, read from its text: the path's components are the runs
// between slashes (empty ones dropped, a leading slash being the root's own component), as a
// path object splits them; the directories and the file's stem ("__init__" none) joined by
// dots.
Result<ModuleName> module_of_path_text(std::string_view text, NamingScratch &scratch) {
  // A name that is not text fails with the message of the path-based reading.
  if (!is_valid_utf8(text))
    return ModuleName::from_relative_path_with_extra_extensions(fs::path(text));
  std::vector<std::string_view> &components = scratch.components;
  components.clear();
  if (text.starts_with('/')) components.push_back(text.substr(0, 1));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) components.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const size_t dot = components.empty() ? std::string_view::npos : components.back().rfind('.');
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : components.back().substr(dot + 1);
  // Anything but a source file's name fails as the component-based reading says.
  if (extension != "pyi" && extension != "py" && extension != "ipynb")
    return ModuleName::from_relative_path_components(components);
  const std::string_view stem = components.back().substr(0, dot);
  std::string &name = scratch.name;
  name.clear();
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    if (i > 0) name.push_back('.');
    name.append(components[i]);
  }
  if (stem != "__init__") {
    if (components.size() > 1) name.push_back('.');
    name.append(stem);
  }
  return ModuleName::from_str(name);
}

} // namespace

Result<Bundle> Bundle::index(ArchiveFiles files, const ModuleKey &module_key) {
  Bundle bundle;
  SmallMap<ModuleName, Candidate> candidates =
      SmallMap<ModuleName, Candidate>::with_capacity(files.entries.len());
  uint32_t position = 0;
  std::string renamed;
  NamingScratch naming;
  for (const std::string &key : files.entries.keys()) {
    TORVANE_TRY(
        ModuleName module,
        module_of_path_text(module_key ? module_key(key, renamed) : std::string_view(key), naming));
    bool is_init = key_is_init(key);
    if (Candidate *seen = candidates.get_mut(module)) {
      if (is_init && !seen->is_init) *seen = Candidate{position, true};
    } else {
      candidates.insert(module, Candidate{position, is_init});
    }
    ++position;
  }
  bundle.text_ = std::move(files.text);
  bundle.load_map_ = std::move(files.entries);
  // Reserved for every entry of the table of contents, directories and unselected files too;
  // the index lives as long as the process.
  if (bundle.load_map_.capacity() > bundle.load_map_.len()) {
    bundle.load_map_ = SmallMap<std::string, ArchiveEntry>(bundle.load_map_);
  }
  bundle.texts_->get_mut().resize(bundle.load_map_.len());

  bundle.find_map_ = SmallMap<ModuleName, uint32_t>::with_capacity(candidates.len());
  // Whether a package's name or one of its ancestors names a plain module, for the package of
  // the module before: modules come grouped by package, so most share the answer.
  std::optional<std::string_view> last_package;
  bool last_package_hidden = false;
  for (const auto &[module, candidate] : candidates) {
    std::string_view text = module.as_str();
    const size_t last_dot = text.rfind('.');
    if (last_dot != std::string_view::npos) {
      const std::string_view package = text.substr(0, last_dot);
      if (package != last_package) {
        last_package = package;
        last_package_hidden = false;
        for (size_t dot = last_dot; dot != std::string_view::npos;
             dot = dot == 0 ? std::string_view::npos : text.rfind('.', dot - 1)) {
          const Candidate *ancestor = candidates.get(ModuleName::from_str(text.substr(0, dot)));
          if (ancestor != nullptr && !ancestor->is_init) {
            last_package_hidden = true;
            break;
          }
        }
      }
      if (last_package_hidden) continue;
    }
    bundle.find_map_.insert(module, candidate.position);
  }
  return bundle;
}

std::optional<fs::path> Bundle::find(ModuleName module) const {
  const uint32_t *position = find_map_.get(module);
  if (position == nullptr) return std::nullopt;
  const auto *entry = load_map_.get_index(*position);
  if (entry == nullptr) TORVANE_FATAL("bundle find indices refer to immutable load entries");
  return fs::path(entry->key);
}

std::optional<SharedText> Bundle::load(const fs::path &relative) const {
  std::optional<size_t> position = load_map_.get_index_of(archive_key_text(relative.native()));
  if (!position) return std::nullopt;
  {
    auto texts = texts_->lock();
    if (const SharedText &text = (*texts)[*position]) return text;
  }
  // Decompressing a frame happens outside the lock; a thread that loses the race to make the
  // text takes the one made first.
  Result<std::string> bytes = text_->read(load_map_.get_index(*position)->value);
  if (!bytes.ok() || !is_valid_utf8(bytes.value())) return std::nullopt;
  auto made = std::make_shared<const std::string>(std::move(bytes).value());
  auto texts = texts_->lock();
  SharedText &text = (*texts)[*position];
  if (!text) text = std::move(made);
  return text;
}

SharedText Bundle::loaded_text(uint32_t position) const {
  auto texts = texts_->lock();
  return position < texts->size() ? (*texts)[position] : nullptr;
}

std::optional<Result<std::string>> Bundle::stored_bytes(const fs::path &relative) const {
  std::optional<size_t> position = load_map_.get_index_of(archive_key_text(relative.native()));
  if (!position) return std::nullopt;
  return text_->read(load_map_.get_index(*position)->value);
}

} // namespace torvane
