/*
 * Resolves a dotted module name over the import roots to a package, stub, source or compiled
 * module. The first component is probed root by root, and each hit is folded into an accumulator
 * that either ends the search or goes on gathering namespace portions. The remaining components
 * are then looked up one at a time below what the previous one gave. If the outcome is of a kind
 * that may be replaced, the roots after the winning one are searched again, each by itself, for a
 * stronger result. Roots and namespace portions go through the same folding step, so both levels
 * merge alike.
 */
#include "build_system/module_search.h"

#include "build_system/internal/in_root.h"

#include "util/check.h"

namespace torvane {

namespace fs = std::filesystem;

std::vector<fs::path> RootSeq::to_vec() const {
  std::vector<fs::path> out;
  for_each([&](const fs::path &root) {
    out.push_back(root);
    // `for_each` stops on true, so returning false visits every accepted root.
    return false;
  });
  return out;
}

namespace {

// What the first-component search has gathered from namespace-like results so far.
struct NamespaceAccumulator {
  // Set once a pkgutil-style package was met: its init file.
  std::optional<fs::path> pkgutil_init;
  std::vector<fs::path> portions;

  bool empty() const { return !pkgutil_init && portions.empty(); }

  // Consumes the accumulator. A pkgutil init file decides the kind even when plain portions were
  // gathered before it.
  FindResult into_result() && {
    if (pkgutil_init) {
      return FindResult::pkgutil_namespace_package(std::move(*pkgutil_init), std::move(portions));
    }
    return FindResult::namespace_package(std::move(portions));
  }
};

fs::path &first_portion(FindResult &found) {
  TORVANE_CHECK(!found.dirs.empty(), "namespace search results have at least one portion");
  return found.dirs.front();
}

enum class Step : uint8_t { Continue, Return };

// Folds one root's result into the accumulator; Return when the result ends the search.
Step absorb(FindResult &found, std::optional<NamespaceAccumulator> &acc) {
  switch (found.kind) {
  case FindResultKind::RegularPackage:
    // A regular package joins a pkgutil-style one as a further portion. With only plain portions
    // gathered, or nothing, it ends the search, and the caller returns `found` and drops `acc`.
    if (acc && acc->pkgutil_init) {
      acc->portions.push_back(std::move(found.dirs.front()));
      return Step::Continue;
    }
    return Step::Return;
  case FindResultKind::PkgutilNamespacePackage: {
    fs::path dir = std::move(first_portion(found));
    if (!acc) {
      acc = NamespaceAccumulator{std::move(found.file), {std::move(dir)}};
    } else if (!acc->pkgutil_init) {
      // The pkgutil-style package's own directory goes ahead of the plain portions met earlier:
      // with A/pkg gathered and B/pkg found now, the order becomes B/pkg, A/pkg. Later hits are
      // appended.
      std::vector<fs::path> portions;
      portions.reserve(acc->portions.size() + 1);
      portions.push_back(std::move(dir));
      for (fs::path &p : acc->portions) portions.push_back(std::move(p));
      acc = NamespaceAccumulator{std::move(found.file), std::move(portions)};
    } else {
      acc->portions.push_back(std::move(dir));
    }
    return Step::Continue;
  }
  case FindResultKind::NamespacePackage: {
    fs::path dir = std::move(first_portion(found));
    if (!acc) acc = NamespaceAccumulator{};
    acc->portions.push_back(std::move(dir));
    return Step::Continue;
  }
  case FindResultKind::StubFile:
  case FindResultKind::SourceFile:
  case FindResultKind::CompiledModule:
    // `acc` is set from the first portion on, so a single file wins only before that; afterwards
    // it is passed over and the search goes on.
    return acc ? Step::Continue : Step::Return;
  }
  TORVANE_UNREACHABLE("find result kind {}", static_cast<int>(found.kind));
}

// The component searched in each of a namespace result's portions, with the merging rules of
// the first-component search; no remaining roots are kept.
std::optional<FindResult> find_in_portions(std::string_view name,
                                           const std::vector<fs::path> &portions,
                                           std::optional<ModuleStyle> style,
                                           std::vector<fs::path> *probed, DirEntryCache &cache,
                                           FileSystemStats *stats) {
  std::optional<NamespaceAccumulator> acc;
  for (const fs::path &dir : portions) {
    auto found = find_one_part_in_root(name, dir, style, probed, cache, stats);
    if (!found) continue;
    if (absorb(*found, acc) == Step::Return) return std::move(*found);
  }
  if (!acc) return std::nullopt;
  return std::move(*acc).into_result();
}

// Whether a later root's result of kind `later` replaces the current one.
bool replaces(FindResultKind current, FindResultKind later) {
  using K = FindResultKind;
  // Replacements can chain: a compiled module in root A gives way to a source in B, which gives
  // way to a stub in C. The first three kinds are final.
  switch (current) {
  case K::StubFile:
  case K::RegularPackage:
  case K::PkgutilNamespacePackage:
    return false;
  case K::SourceFile:
    return later == K::StubFile;
  case K::NamespacePackage:
    return later != K::NamespacePackage;
  case K::CompiledModule:
    return later != K::NamespacePackage && later != K::CompiledModule;
  }
  TORVANE_UNREACHABLE("find result kind {}", static_cast<int>(current));
}

} // namespace

std::optional<OnePartResult> find_one_part(std::string_view name, const RootSeq &roots,
                                           std::optional<ModuleStyle> style,
                                           std::vector<fs::path> *probed, DirEntryCache &cache,
                                           FileSystemStats *stats) {
  // Tested before any root is visited, so `probed` gains no entry for this name.
  if (name == "__pycache__") return std::nullopt;
  std::optional<NamespaceAccumulator> acc;
  std::optional<FindResult> winner;
  std::vector<fs::path> remaining;
  roots.for_each([&](const fs::path &root) {
    // With a winner known, the walk goes on only to copy the roots behind it, without probing
    // them. For roots A, B, C and a winner in A, `remaining` becomes B, C.
    if (winner) {
      remaining.push_back(root);
      return false;
    }
    auto found = find_one_part_in_root(name, root, style, probed, cache, stats);
    if (!found) return false;
    if (absorb(*found, acc) == Step::Return) winner = std::move(*found);
    return false;
  });
  // The winner is tested first because `acc` may still hold plain portions that a later regular
  // package overrode.
  if (winner) return OnePartResult{std::move(*winner), std::move(remaining)};
  if (!acc) return std::nullopt;
  return OnePartResult{std::move(*acc).into_result(), {}};
}

std::optional<FindResult> continue_find_module(FindResult found, std::string_view rest,
                                               std::optional<ModuleStyle> style,
                                               std::vector<fs::path> *probed, DirEntryCache &cache,
                                               FileSystemStats *stats) {
  if (rest.empty()) return found;
  std::optional<FindResult> current = std::move(found);
  // The regular package last passed through, kept as text instead of `current` while the
  // name goes on below it.
  std::optional<build_system_internal::InRootFind> passed;
  size_t start = 0;
  while (true) {
    size_t dot = rest.find('.', start);
    std::string_view component =
        rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (component == "__pycache__") return std::nullopt;
    // While `passed` is set, `current` is out of date and must not be read.
    switch (passed ? FindResultKind::RegularPackage : current->kind) {
    case FindResultKind::RegularPackage: {
      // A view into `passed` or `current`, good only until that one is changed below; each round
      // takes it afresh.
      std::string_view dir = passed ? std::string_view(passed->dir)
                                    : std::string_view(current->package_dir().native());
      auto next = build_system_internal::find_one_part_in_root_text(component, dir, style, probed,
                                                                    cache, stats);
      if (!next) return std::nullopt;
      // Only a package with more name below it stays as text. For the rest `b.c`, package b goes
      // into `passed` and `continue` resumes the outer loop, skipping the checks after the switch;
      // c has no dot after it and becomes a full result.
      if (next->kind == FindResultKind::RegularPackage && dot != std::string_view::npos) {
        passed = std::move(*next);
        start = dot + 1;
        continue;
      }
      // Cleared so that the next round switches on the kind of the new `current`.
      passed.reset();
      current = std::move(*next).into_result();
      break;
    }
    case FindResultKind::PkgutilNamespacePackage:
    case FindResultKind::NamespacePackage:
      current = find_in_portions(component, current->dirs, style, probed, cache, stats);
      break;
    case FindResultKind::StubFile:
    case FindResultKind::SourceFile:
    case FindResultKind::CompiledModule:
      return std::nullopt;
    }
    if (!current) return std::nullopt;
    if (dot == std::string_view::npos) return current;
    start = dot + 1;
  }
}

std::optional<FindResult> find_module_components(std::string_view first, std::string_view rest,
                                                 const RootSeq &roots,
                                                 std::optional<ModuleStyle> style,
                                                 std::vector<fs::path> *probed,
                                                 DirEntryCache &cache, FileSystemStats *stats) {
  auto one = find_one_part(first, roots, style, probed, cache, stats);
  if (!one) return std::nullopt;
  auto current = continue_find_module(std::move(one->result), rest, style, probed, cache, stats);
  // A name that fails below the winning first component is not retried in the later roots.
  if (!current) return std::nullopt;
  // For the kinds that return here `replaces` is false whatever comes later, so searching on could
  // change nothing.
  if (!current->is(FindResultKind::SourceFile) && !current->is(FindResultKind::NamespacePackage) &&
      !current->is(FindResultKind::CompiledModule)) {
    return current;
  }
  // Each later root has to resolve the whole name by itself. `probed` is passed as null, so it
  // lists only the candidates of the first pass.
  for (const fs::path &root : one->remaining_roots) {
    auto later_first = find_one_part(first, RootSeq::single(root), style, nullptr, cache, stats);
    if (!later_first) continue;
    auto later =
        continue_find_module(std::move(later_first->result), rest, style, nullptr, cache, stats);
    if (later && replaces(current->kind, later->kind)) current = std::move(later);
  }
  return current;
}

} // namespace torvane
