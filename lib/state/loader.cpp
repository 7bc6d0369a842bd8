/*
 * Answers import lookups from memo tables laid over the finder, and words the errors of lookups
 * that fail. A miss goes through `run_finder`, which shares one directory-entry cache, and the
 * caller stores the answer in its own table. The plain and including-replaced tables leave the
 * importing file out of the key when the configuration makes it irrelevant, and the executable
 * lookup falls back on the plain one. For a module not found, `display_find_error` asks
 * `suggest_module` for a near name among the built-in third-party stubs, which are grouped by
 * length to keep the search short.
 */
#include "lib/state/loader.h"

#include "config/source_database.h"
#include "lib/module/finder.h"
#include "stub_archives/third_party.h"
#include "util/suggest.h"

#include <algorithm>
#include <vector>

namespace torvane {

namespace {

// Decides which answers `find_import` may share between importers. The kinds are listed without a
// default, so a new one has to be placed deliberately.
bool is_bundled(const ModulePath &path) {
  switch (path.kind()) {
  case ModulePathKind::BundledTypeshed:
  case ModulePathKind::BundledTypeshedThirdParty:
  case ModulePathKind::BundledThirdParty:
    return true;
  case ModulePathKind::FileSystem:
  case ModulePathKind::Namespace:
  case ModulePathKind::Memory:
    return false;
  }
  TORVANE_UNREACHABLE("module path kind {}", static_cast<int>(path.kind()));
}

// The presence byte keeps a missing origin distinct from a present one in the hashed stream,
// whatever fields follow.
void hash_origin(VantorHasher &h, const std::optional<ModulePath> &origin) {
  h.write_u8(origin.has_value());
  if (origin) origin->hash_into(h);
}

} // namespace

void LoaderFindCache::ImportKey::hash_into(VantorHasher &h) const {
  module.hash_into(h);
  hash_origin(h, origin);
}

void LoaderFindCache::ExecutableKey::hash_into(VantorHasher &h) const {
  module.hash_into(h);
  origin.hash_into(h);
  h.write_u8(search_extra_roots);
}

void LoaderFindCache::ReplacedKey::hash_into(VantorHasher &h) const {
  module.hash_into(h);
  hash_origin(h, origin);
  h.write_u8(static_cast<uint8_t>(style));
  // Shifted by one so that an absent fallback (0) differs from the enumerator of value 0, which is
  // written as 1.
  h.write_u8(fallback_style ? static_cast<uint8_t>(*fallback_style) + 1 : 0);
  h.write_u8(search_extra_roots);
}

// All three conditions must hold. A new setting that makes the finder's answer depend on the
// importing file has to be tested here too, or one file's answer would be served to others.
bool LoaderFindCache::origin_independent(const ConfigFile &config) {
  return config.source_db == nullptr && config.subconfigs.empty() &&
         config.fallback_search_path.kind() != FallbackSearchPath::Kind::DirectoryRelative;
}

// `ignore_origin_` is computed from the member, since the parameter has been moved from by then;
// this relies on `config_` being declared first.
LoaderFindCache::LoaderFindCache(ArcConfigFile config)
    : config_(std::move(config)), ignore_origin_(origin_independent(*config_)) {}

ModuleFinding LoaderFindCache::run_finder(ModuleName module, FindMode mode,
                                          const ModulePath *origin, FileSystemStats *stats) {
  return find_import_with_mode(*config_, module, mode, dir_entries_, origin, nullptr, stats);
}

ModuleFinding LoaderFindCache::find_import(ModuleName module, const ModulePath *origin,
                                           FileSystemStats *stats) {
  const bool keyed_by_origin = origin != nullptr && !ignore_origin_;
  if (keyed_by_origin) {
    // An answer found for the name alone serves every importing file.
    if (const ModuleFinding *shared = import_cache_.get(ImportKey{module, std::nullopt})) {
      return *shared;
    }
  }
  ImportKey key{module, keyed_by_origin ? std::optional<ModulePath>(*origin) : std::nullopt};
  const ModuleFinding *entry = import_cache_.get(key);
  std::optional<ModuleFinding> computed;
  if (entry == nullptr) {
    computed = run_finder(module, FindMode::standard(), origin, stats);
    if (auto rejected = import_cache_.insert(key, *computed)) computed.reset();
    // Read back instead of returning `computed`: another thread may have stored an answer for this
    // key in the meantime, and the first one stored is what every caller must see.
    entry = import_cache_.get(key);
    TORVANE_CHECK(entry != nullptr, "an inserted import answer is present");
  }
  ModuleFinding result = *entry;
  if (keyed_by_origin) {
    // Suppose file A imports `m` and it is found in an archive: the answer is stored under (`m`,
    // A) and under `m` alone, so a lookup from file B stops at the first check above. Errors and
    // files on disk stay keyed by importer.
    if (const ModulePath *found = result.finding(); found != nullptr && is_bundled(*found)) {
      // A stub of the program's own archives is the same for every importer.
      (void)import_cache_.insert(ImportKey{module, std::nullopt}, result);
    }
  }
  return result;
}

ModuleFinding LoaderFindCache::find_import_prefer_executable(ModuleName module,
                                                             const ModulePath &origin,
                                                             bool search_extra_roots,
                                                             FileSystemStats *stats) {
  ExecutableKey key{module, origin, search_extra_roots};
  // There are two levels of absence: a null pointer means the key was never looked up, while an
  // empty optional means the finder ran and found no executable, so only the plain lookup is
  // needed.
  if (const std::optional<ModulePath> *cached = executable_cache_.get(key)) {
    if (*cached) return ModuleFinding::found(**cached);
    return find_import(module, &origin, stats);
  }
  ModuleFinding found =
      run_finder(module, FindMode::prefer_executable(search_extra_roots), &origin, stats);
  if (const ModulePath *path = found.finding()) {
    (void)executable_cache_.insert(key, *path);
    return found;
  }
  (void)executable_cache_.insert(key, std::nullopt);
  // The plain answer is kept in `import_cache_`, not here; this table records only that there was
  // no executable.
  return find_import(module, &origin, stats);
}

ModuleFinding LoaderFindCache::find_import_including_replaced(
    ModuleName module, const ModulePath *origin, ModuleStyle style,
    std::optional<ModuleStyle> fallback_style, bool search_extra_roots, FileSystemStats *stats) {
  ReplacedKey key{module,
                  origin != nullptr && !ignore_origin_ ? std::optional<ModulePath>(*origin)
                                                       : std::nullopt,
                  style, fallback_style, search_extra_roots};
  if (const ModuleFinding *cached = replaced_cache_.get(key)) return *cached;
  ModuleFinding found =
      run_finder(module, FindMode::including_replaced(style, search_extra_roots), origin, stats);
  // The fallback's result replaces the first even when it is an error too, so the error reported
  // is then the fallback's. Both styles are in the key, so the same style without a fallback has
  // its own entry.
  if (found.is_error() && fallback_style) {
    found = run_finder(module, FindMode::including_replaced(*fallback_style, search_extra_roots),
                       origin, stats);
  }
  (void)replaced_cache_.insert(key, found);
  return *replaced_cache_.get(key);
}

namespace {

// The modules of the built-in third-party stubs, measured once and grouped by length in
// characters (archive order within a length). A search reads the lengths its distance bound
// admits, nearest first, so that a close match found early narrows the lengths left to read;
// each candidate is offered with its archive position as precedence, so ties go to the module
// met first in the archive, as in a scan of the whole archive.
class ModuleCandidates {
public:
  explicit ModuleCandidates(const SmallMap<ModuleName, ModuleName> &modules) {
    std::vector<Search::Measured> measured;
    measured.reserve(modules.len());
    size_t longest = 0;
    for (const auto &[candidate, distribution] : modules) {
      measured.push_back(Search::measure(candidate.as_str()));
      longest = std::max(longest, measured.back().chars);
    }
    // A counting sort: `starts_[c]` ends up the first index of the candidates of c characters.
    starts_.assign(longest + 2, 0);
    // Counts are placed one slot up so that the running sum yields start indices. For lengths 3,
    // 5, 3 the array has 7 slots and becomes 0, 0, 0, 0, 2, 2, 3: length 3 occupies entries 0 and
    // 1, length 4 none, length 5 entry 2.
    for (const Search::Measured &m : measured) ++starts_[m.chars + 1];
    for (size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
    // Write cursors, one per length, copied so that `starts_` keeps its values while the entries
    // are placed. Filling in archive order preserves that order within a length.
    std::vector<size_t> next(starts_.begin(), starts_.end() - 1);
    entries_.resize(measured.size());
    for (size_t i = 0; i < measured.size(); ++i) {
      entries_[next[measured[i].chars]++] = Entry{measured[i], i};
    }
  }

  // Offers `search` every candidate whose length is within its distance bound.
  void offer_to(Search &search, size_t target_chars) const {
    // The bound is read again on each round because an offered match may lower it. With a target
    // of 4 characters and a bound of 2, the lengths go 4, 3, 5, 2, 6; if the bound falls to 1 on
    // the way, 2 and 6 are skipped.
    for (size_t d = 0; d <= search.max_distance(); ++d) {
      // The test keeps the unsigned subtraction from wrapping when the distance exceeds the
      // target's length.
      if (d <= target_chars) offer_length(search, target_chars - d);
      if (d != 0) offer_length(search, target_chars + d);
    }
  }

private:
  // The position is the index in the archive, which grouping by length would otherwise lose; it
  // settles ties.
  struct Entry {
    Search::Measured measured;
    uint64_t position;
  };

  void offer_length(Search &search, size_t chars) const {
    // Lengths beyond the longest candidate have no range. With a longest of 5 there are 7 slots,
    // so 5 passes and 6 returns.
    if (chars + 1 >= starts_.size()) return;
    for (size_t i = starts_[chars]; i < starts_[chars + 1]; ++i) {
      search.offer_measured(entries_[i].measured, entries_[i].position);
    }
  }

  std::vector<Entry> entries_;
  // Candidates of `c` characters are the half-open range from `starts_[c]` to `starts_[c + 1]`,
  // hence one slot more than there are lengths.
  std::vector<size_t> starts_;
};

} // namespace

std::optional<ModuleName> suggest_module(ModuleName missing) {
  // Never cleared: the candidates are the program's own archive.
  static LockedMap<ModuleName, std::optional<ModuleName>> memo;
  if (const auto *known = memo.get(missing)) return *known;
  Result<const BundledTypeshedThirdParty *> archive = bundled_typeshed_third_party();
  // Returns without storing anything in `memo`, so a later call asks for the archive again.
  if (!archive.ok()) return std::nullopt;
  // Measured once: every missing module is searched for among the same candidates.
  static const ModuleCandidates candidates((*archive)->module_distributions());
  Search search(missing.as_str());
  candidates.offer_to(search, search.target_chars());
  std::optional<ModuleName> suggestion;
  // Having no close match is memoised as well, so a hopeless name is searched for once and not at
  // each import.
  if (std::optional<std::string> best = search.best()) suggestion = ModuleName::from_str(*best);
  (void)memo.insert(missing, suggestion);
  return *memo.get(missing);
}

FindErrorDisplay display_find_error(const FindError &error) {
  FindErrorDisplay out;
  out.lines = error.display();
  const ModuleName module = error.module();
  switch (error.kind()) {
  case FindErrorKind::NotFound:
    // The producer captures the module name by value, so it can run after `error` is gone.
    out.context = [module] {
      return error::ErrorContext{error::ErrorContext::ImportNotFound{module}};
    };
    if (std::optional<ModuleName> suggestion = suggest_module(module)) {
      // Inserted in front because the first line is the headline; the error's own lines follow.
      out.lines.insert(out.lines.begin(), fmt::format("Did you mean `{}`?", *suggestion));
    }
    break;
  case FindErrorKind::StubsPackageHint:
    out.context = [module] {
      return error::ErrorContext{error::ErrorContext::ImportNotTyped{module}};
    };
    break;
  // These kinds show only the error's own lines, with no context and no suggestion.
  case FindErrorKind::RelativeFallback:
  case FindErrorKind::Ignored:
  case FindErrorKind::NoSource:
  case FindErrorKind::BuiltinStubsWithoutSource:
    break;
  }
  return out;
}

} // namespace torvane
