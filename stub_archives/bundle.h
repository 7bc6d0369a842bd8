// `Bundle`: a stub archive decoded and indexed in memory. `load_map` lists every selected
// ".pyi" file of the archive, in archive order, with the place of its bytes in the archive's
// decompressed text; `find_map` gives each findable module the position of its file in
// `load_map`. A file's text is made (checked to be UTF-8 and copied into shared immutable
// text) the first time it is loaded, so a run pays only for the stubs it reads. The index is
// built once and never changed.
//
// Keeping the text (`ArchiveText`): an archive written as several zstd frames that each record
// their decompressed size, with no tar entry cut by a frame's end, stays compressed; loading a
// file decompresses only its frame. The program's archives are written that way (see
// scripts/frame_stub_archive), so a run holds the stubs it reads, not the whole archive. Any
// other archive is decompressed once and kept whole.
//
// A framed archive may start with a table of contents in a skippable frame (which zstd passes
// over): one record per tar entry giving its kind, path and place in the text. Then decoding
// reads the records instead of decompressing the frames, so indexing an archive costs nothing
// for the stubs a run never reads; a table that is malformed or does not fit the frames is
// ignored.
//
// Decoding (`decode_archive`): zstd (or the table of contents), then the tar entries in order;
// directories are skipped, the archive's selection rule picks the entries and names their keys,
// only keys whose last component ends in ".pyi" (after a dot that is not its first character) are
// kept, and with duplicate keys the first entry wins. Any failure of the archive's structure
// abandons the whole archive; a file whose content is not UTF-8 cannot be loaded.
//
// Indexing (`Bundle::index`): each key gives a module name (a package's "__init__.pyi" names
// the package). When a module has both a file and a package init file, the init file is the
// module's file, whichever comes first. A module below a plain module file (a/b.pyi next to
// a.pyi without a/__init__.pyi) is not findable, though its file stays loadable.

#pragma once

#include "ordered_containers/small_map.h"
#include "python_model/module_name.h"
#include "util/lock.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// A file's text, shared without copying.
using SharedText = std::shared_ptr<const std::string>;

// Where one selected file's bytes sit in its archive's decompressed text.
struct ArchiveEntry {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// An archive's decompressed text, kept whole or as its compressed frames (see the file comment).
class ArchiveText {
public:
  // One zstd frame: where it lies in the compressed bytes and in the decompressed text.
  struct Frame {
    size_t compressed_offset = 0;
    size_t compressed_size = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
  };

  static ArchiveText whole(std::string text);
  static ArchiveText framed(std::span<const uint8_t> compressed, std::vector<Frame> frames);

  // The bytes of an entry of the text, which lies inside one frame when the text is framed.
  // The last frames read stay decompressed (a few, bounded), since files that are read together
  // often share a frame; a frame that one file fills (at least three quarters of it) is not
  // kept, and becomes that file's bytes.
  Result<std::string> read(ArchiveEntry entry) const;

  // Reads many entries, keeping the last frame it decompressed: entries read in archive order
  // decompress each frame once (copying a whole archive out), not once per entry.
  class Reader {
  public:
    // Whether the frames' content checksums are checked. Skipping them suits copying the
    // program's own archives out whole: they are constant data built into the program (their
    // tests read them with the checksums checked), and checking would hash every byte again.
    enum class Checksums : uint8_t { Verify, Skip };
    explicit Reader(const ArchiveText &text, Checksums checksums = Checksums::Verify)
        : text_(&text), checksums_(checksums) {}
    // The bytes of the entry, valid until the next read.
    Result<std::string_view> read(ArchiveEntry entry);

  private:
    const ArchiveText *text_;
    Checksums checksums_;
    const Frame *frame_ = nullptr;
    // The frame read last. Unlike a string's, room grown is not filled first: a frame is
    // decompressed over it whole.
    std::unique_ptr<char[]> bytes_;
    size_t capacity_ = 0;
  };
  // How many frames stay compressed; zero for a text kept whole.
  size_t frame_count() const { return frames_.size(); }
  // The position of the frame that holds the entry among the frames (0 for a text kept
  // whole): entries of one frame are decompressed together.
  size_t frame_index(ArchiveEntry entry) const {
    return frames_.empty() ? 0 : static_cast<size_t>(&frame_of(entry) - frames_.data());
  }

private:
  // The frame that holds the entry (fatal when none does).
  const Frame &frame_of(ArchiveEntry entry) const;

  // The frames read last, the most recent last.
  using FrameCache =
      Mutex<std::vector<std::pair<const Frame *, std::shared_ptr<const std::string>>>>;

  std::string whole_;
  std::span<const uint8_t> compressed_;
  std::vector<Frame> frames_;
  std::unique_ptr<FrameCache> cache_ = std::make_unique<FrameCache>();
};

// The selected files of an archive before indexing: the archive's text and each file's key (a
// relative path, as `archive_key_text` spells it) with the place of its bytes in it.
struct ArchiveFiles {
  std::shared_ptr<const ArchiveText> text;
  SmallMap<std::string, ArchiveEntry> entries;
};

// The spelling of a path under which an archive keeps a file: runs of slashes made one, the
// only difference `std::filesystem::path` equality overlooks ("a//b" is "a/b"; "a/./b" and
// "a/b/" are other paths), so that a lookup finds a file by exactly the spellings it did when
// keys were paths. Keys are plain strings because a path also keeps a heap-allocated list of
// its components, which for the thousands of files of an archive cost more than the names.
std::string archive_key_text(std::string_view path);

class Bundle {
public:
  Bundle() = default;

  // The relative path a key names its module by: the key itself, or the key rewritten by the
  // archive's rule into `scratch`.
  using ModuleKey = std::function<std::string_view(std::string_view key, std::string &scratch)>;

  // Indexes decoded files, naming each module by its key, or by what `module_key` (when given)
  // makes of it; a failure to name a module fails the bundle.
  static Result<Bundle> index(ArchiveFiles files, const ModuleKey &module_key = nullptr);

  // The relative path of the module's chosen file, or nothing.
  std::optional<std::filesystem::path> find(ModuleName module) const;
  // The text of any file of the archive, chosen or not; nothing for an unknown path or a
  // file whose content is not UTF-8. Made on first use and shared from then on.
  std::optional<SharedText> load(const std::filesystem::path &relative) const;
  // The stored bytes of any file of the archive, read from the archive and not kept as a text
  // (for copying files out); nothing for an unknown path, an error for a frame that does not
  // decompress.
  std::optional<Result<std::string>> stored_bytes(const std::filesystem::path &relative) const;

  // The text of the file at `position` in `load_map` when a load has made it, or null: copying
  // the files out takes it instead of decompressing its frame again.
  SharedText loaded_text(uint32_t position) const;

  const SmallMap<ModuleName, uint32_t> &find_map() const { return find_map_; }
  const SmallMap<std::string, ArchiveEntry> &load_map() const { return load_map_; }
  const ArchiveText &text() const { return *text_; }

private:
  // The texts made so far, by position in `load_map`.
  using Texts = Mutex<std::vector<SharedText>>;

  SmallMap<ModuleName, uint32_t> find_map_;
  std::shared_ptr<const ArchiveText> text_;
  SmallMap<std::string, ArchiveEntry> load_map_;
  std::shared_ptr<Texts> texts_ = std::make_shared<Texts>();
};

// What an archive's selection rule says of one entry path: the key it is stored under (a part
// of the path), or nothing when the entry is not selected.
using SelectEntry = std::function<std::optional<std::string_view>(std::string_view path)>;
// Shown the key, the stored path and the place in the archive's text of a selected entry.
using OnSelected =
    std::function<void(std::string_view key, std::string_view path, ArchiveEntry where)>;

// Decompresses a sequence of zstd frames.
Result<std::string> decompress_zstd(std::span<const uint8_t> compressed);

// Decompresses and reads an archive into its selected ".pyi" files (see the file comment).
// `on_selected`, when given, sees the key, the stored path and the place of every selected
// entry, in archive order, before the extension rule drops any: a file of the result is the one
// shown at its place. A framed archive's text refers to
// `compressed`, which must then outlive the result (the program's archives are constant data).
Result<ArchiveFiles> decode_archive(std::span<const uint8_t> compressed, const SelectEntry &select,
                                    const OnSelected &on_selected = nullptr);

// Whether the key's last component has the extension "pyi" after a dot that is not its first
// character ("x.pyi" yes; ".pyi", "x.PYI", "py.typed" no).
bool has_stub_extension(std::string_view key);

} // namespace torvane
