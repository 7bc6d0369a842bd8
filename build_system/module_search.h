// A whole dotted module name over an ordered sequence of import roots. The first component
// is searched root by root with the in-root probe order (find_result.h); namespace portions
// that several roots contribute are gathered, a pkgutil-style package absorbs later
// same-named packages and portions, and the search descends into what was found for the
// remaining components. Last, a later root may replace a result that is only a source file,
// a namespace package or a compiled module (a stub, for example, beats an earlier source).
//
// Who wins at the first component, in root order:
//   - with no namespace portion seen yet, the first package, stub, source or compiled module;
//   - once a portion has been seen, single files and compiled modules are ignored, while a
//     later regular package still wins over plain portions;
//   - a pkgutil-style package collects every later package and portion as further portions.
// The component "__pycache__" never resolves.

#pragma once

#include "build_system/find_result.h"

#include <array>
#include <functional>
#include <optional>
#include <span>

namespace torvane {

// Whether a root takes part in a search; a rejected root is neither searched nor counted
// among the remaining roots.
using RootFilter = std::function<bool(const std::filesystem::path &)>;

// Up to three lists of roots searched one after the other, optionally filtered. It borrows
// the lists (and the filter): they must outlive it.
class RootSeq {
public:
  RootSeq() = default;
  explicit RootSeq(std::span<const std::filesystem::path> a) : lists_{a, {}, {}}, count_(1) {}
  RootSeq(std::span<const std::filesystem::path> a, std::span<const std::filesystem::path> b)
      : lists_{a, b, {}}, count_(2) {}
  RootSeq(std::span<const std::filesystem::path> a, std::span<const std::filesystem::path> b,
          std::span<const std::filesystem::path> c)
      : lists_{a, b, c}, count_(3) {}
  static RootSeq single(const std::filesystem::path &root) { return RootSeq(std::span(&root, 1)); }

  // The same roots seen through `keep`.
  RootSeq filtered(const RootFilter *keep) const {
    RootSeq copy = *this;
    copy.keep_ = keep;
    return copy;
  }

  // Calls f(root) for each accepted root in order until f returns true; gives the position
  // after the root where it stopped (or the end).
  template <typename F> void for_each(F &&f) const {
    for (size_t i = 0; i < count_; ++i) {
      for (const std::filesystem::path &root : lists_[i]) {
        if (accepts(root) && f(root)) return;
      }
    }
  }

  // The accepted roots in order, copied.
  std::vector<std::filesystem::path> to_vec() const;

  bool accepts(const std::filesystem::path &root) const {
    return keep_ == nullptr || (*keep_)(root);
  }

private:
  std::array<std::span<const std::filesystem::path>, 3> lists_{};
  size_t count_ = 0;
  const RootFilter *keep_ = nullptr;
};

// A first-component result and the accepted roots after the one that gave it (empty when it
// was gathered from namespace portions: every root was visited then).
struct OnePartResult {
  FindResult result;
  std::vector<std::filesystem::path> remaining_roots;
};

// The first component `name` over the roots.
std::optional<OnePartResult> find_one_part(std::string_view name, const RootSeq &roots,
                                           std::optional<ModuleStyle> style,
                                           std::vector<std::filesystem::path> *probed,
                                           DirEntryCache &cache, FileSystemStats *stats);

// The rest of a dotted name (without the first component; empty for a one-component name)
// below an earlier result. A module file has no submodules.
std::optional<FindResult> continue_find_module(FindResult found, std::string_view rest,
                                               std::optional<ModuleStyle> style,
                                               std::vector<std::filesystem::path> *probed,
                                               DirEntryCache &cache, FileSystemStats *stats);

// The whole name `first` + "." + `rest` over the roots, with the later-root replacements.
std::optional<FindResult> find_module_components(std::string_view first, std::string_view rest,
                                                 const RootSeq &roots,
                                                 std::optional<ModuleStyle> style,
                                                 std::vector<std::filesystem::path> *probed,
                                                 DirEntryCache &cache, FileSystemStats *stats);

} // namespace torvane
