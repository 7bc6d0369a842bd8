/*
 * Turns file arguments and configuration overrides into a list of files and the finder that gives
 * each file its configuration. resolve_scoped takes one of two routes: named patterns are used
 * directly, while an empty argument list selects the project found from the current directory or
 * an explicit configuration. On the project route the files may be listed while the interpreter is
 * being queried, and that listing is kept only if the finished filter would give the same result.
 * The outcome is a stack of `Includes` objects, with the glob filter innermost, then the early
 * listing, then the script filter. list_project builds on this to produce handles and a `State`.
 */
#include "lib/commands/files.h"

#include "config/search_path.h"
#include "lib/commands/handles.h"
#include "lib/state/state.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/path.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace torvane::commands {

namespace {

// Files are tested one at a time as they are pulled, so a script is read only when the listing
// reaches it. The iterator holds a plain pointer to the ExcludeScripts that made it, which must
// therefore outlive it.
class FilteredFilesIter final : public PathIterator {
public:
  FilteredFilesIter(FilesIter inner, const ExcludeScripts *owner)
      : inner_(std::move(inner)), owner_(owner) {}
  std::optional<std::filesystem::path> next() override {
    while (std::optional<std::filesystem::path> p = inner_->next()) {
      if (owner_->keeps(*p)) return p;
    }
    return std::nullopt;
  }

private:
  FilesIter inner_;
  const ExcludeScripts *owner_;
};

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// The exclude patterns of files mode and whether the always-excluded ones were added.
std::pair<Globs, bool> files_mode_excludes(const std::optional<Globs> &cli_excludes,
                                           const ConfigOverrideArgs &overrides,
                                           const ConfigFile *config) {
  Globs excludes = cli_excludes ? *cli_excludes : Globs();
  // A command-line override decides first, then the configuration, and with neither the heuristics
  // stay on. The returned flag also controls the hidden-directory rule in resolve_scoped.
  bool disabled = false;
  if (overrides.environment.disable_project_excludes_heuristics)
    disabled = *overrides.environment.disable_project_excludes_heuristics;
  else if (config)
    disabled = config->disable_project_excludes_heuristics;
  if (!disabled) excludes.append(ConfigFile::required_project_excludes());
  return {std::move(excludes), !disabled};
}

std::optional<std::filesystem::path> home_directory() {
  const char *home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home);
}

// The project's files, listed while the interpreter was queried, with the filter they were
// listed through.
struct ListedAhead {
  FilteredGlobs globs;
  Globs::QuietListing listing;
};

// Lists the files of a configuration that does not know its Python environment yet: as it
// will list them, except that no site-package directory is left out.
std::optional<ListedAhead> list_ahead(const ConfigFile &unfinished,
                                      const std::optional<Globs> &cli_excludes) {
  // The query is still using the unfinished configuration, so the changes below are made to a
  // copy.
  ConfigFile config = unfinished.clone();
  // With these lists emptied, the excludes used here serve as the common beginning that
  // lists_the_same looks for. It accepts further directories only after them.
  config.python_environment.site_package_path = PathList{};
  config.python_environment.interpreter_site_package_path.clear();
  config.python_environment.interpreter_editable_path.clear();
  if (!config.disable_project_excludes_heuristics) {
    config.project_excludes = config.get_full_project_excludes(std::move(config.project_excludes));
  }
  FilteredGlobs globs = config.get_filtered_globs(cli_excludes, /*for_coverage=*/false);
  std::optional<Globs::QuietListing> listing =
      globs.includes().quiet_filtered_files(globs.filter());
  // Without a quiet listing nothing is kept, and the files are walked later in the usual way.
  if (!listing) return std::nullopt;
  return ListedAhead{std::move(globs), std::move(*listing)};
}

// Both sets must hold at least `count` patterns; lists_the_same compares the sizes before it calls
// this. Order matters, as patterns are compared position by position.
bool same_texts(const Globs &a, const Globs &b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a.globs()[i].as_str() != b.globs()[i].as_str()) return false;
  }
  return true;
}

// A pattern that names one absolute directory (and what lies below it) literally.
bool plain_directory(std::string_view text) {
  // The trailing slash is refused because lists_the_same appends its own boundary test to this
  // text. `/venv/lib` passes, while `/`, `/venv/` and `lib` do not.
  if (text.size() < 2 || text.front() != '/' || text.back() == '/') return false;
  if (text.find_first_of("*?[]{}\\!") != std::string_view::npos) return false;
  for (std::string_view odd : {"//", "/./", "/../"}) {
    if (text.find(odd) != std::string_view::npos) return false;
  }
  // The loop above finds dot segments only when a slash follows them, so `/a/.` and `/a/..` need
  // this separate test.
  return !text.ends_with("/.") && !text.ends_with("/..");
}

// Whether `final` lists exactly the files listed ahead: the same includes, hidden-directory rule
// and ignore files, and the same excludes followed only by directories (the site packages) that
// hold none of the files listed.
bool lists_the_same(const FilteredGlobs &final, const ListedAhead &ahead) {
  const Globs &includes = final.includes();
  if (includes.size() != ahead.globs.includes().size() ||
      !same_texts(includes, ahead.globs.includes(), includes.size()))
    return false;
  const GlobFilter &filter = final.filter();
  const GlobFilter &before = ahead.globs.filter();
  if (filter.hidden_dir_filter().kind() != before.hidden_dir_filter().kind() ||
      filter.hidden_dir_filter().roots() != before.hidden_dir_filter().roots() ||
      filter.ignore_files() != before.ignore_files())
    return false;
  const Globs &excludes = filter.excludes();
  const size_t shared = before.excludes().size();
  if (excludes.size() < shared || !same_texts(excludes, before.excludes(), shared)) return false;
  // Only the excludes added since the early listing are examined. With 3 before and 5 now, these
  // are indexes 3 and 4. One that is not a literal directory gives up the early listing, since its
  // effect cannot be judged by a prefix test.
  for (size_t i = shared; i < excludes.size(); ++i) {
    const std::string &dir = excludes.globs()[i].as_str();
    if (!plain_directory(dir)) return false;
    for (const std::filesystem::path &file : ahead.listing.files) {
      const std::string &text = file.native();
      // The character after the prefix must be a slash, so `/p/lib` matches `/p/lib/a.py` but not
      // `/p/library/a.py`. The size is compared first, so the index is used only when the text is
      // longer.
      if (text.starts_with(dir) && (text.size() == dir.size() || text[dir.size()] == '/'))
        return false;
    }
  }
  return true;
}

// A project's files as listed ahead, handed out by the first listing (which logs what the walk
// passed over, as walking then would); the rest is `inner`'s.
class ListedIncludes final : public Includes {
public:
  ListedIncludes(std::unique_ptr<Includes> inner, Globs::QuietListing listing)
      : inner_(std::move(inner)), files_(std::move(listing.files)),
        passed_over_(std::move(listing.passed_over)) {}
  std::vector<std::filesystem::path> roots() const override { return inner_->roots(); }
  Result<FilesIter> files_iter() const override {
    // Only the first call can use the stored files. Later calls walk the disk again through the
    // wrapped object.
    if (!files_) return inner_->files_iter();
    for (const std::string &error : passed_over_) Globs::log_passed_over(error);
    class Listed final : public PathIterator {
    public:
      explicit Listed(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}
      std::optional<std::filesystem::path> next() override {
        if (next_ == files_.size()) return std::nullopt;
        return std::move(files_[next_++]);
      }

    private:
      std::vector<std::filesystem::path> files_;
      size_t next_ = 0;
    };
    FilesIter listed = std::make_unique<Listed>(std::move(*files_));
    // Moving the vector out leaves the optional engaged, so without this reset a second call would
    // return an empty listing instead of asking `inner_`.
    files_.reset();
    return listed;
  }
  bool covers(const std::filesystem::path &path) const override { return inner_->covers(path); }
  bool covers_ignoring_excludes(const std::filesystem::path &path) const override {
    return inner_->covers_ignoring_excludes(path);
  }
  std::vector<Error> errors() override { return inner_->errors(); }

private:
  std::unique_ptr<Includes> inner_;
  // Mutable because files_iter is const but gives the list away on its first call.
  mutable std::optional<std::vector<std::filesystem::path>> files_;
  std::vector<std::string> passed_over_;
};

bool same_patterns(const Globs &a, const Globs &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!paths_equal(a.globs()[i].as_str(), b.globs()[i].as_str())) return false;
  }
  return true;
}

} // namespace

// A block opens with exactly `# /// script` and closes with exactly `# ///`, and each line between
// must be `#` or start with `# `. So `# /// script`, `# x = 1`, `# ///` counts, but with a bare `x
// = 1` in the middle it does not. An opening without its closing line does not count either.
bool has_script_block(std::string_view text) {
  bool in_block = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = trim_line_end(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!in_block) {
      if (line == "# /// script") in_block = true;
    } else if (line == "# ///") {
      return true;
    } else if (line != "#" && line.rfind("# ", 0) != 0) {
      // A broken block does not end the search; a later opening line can still start a new one.
      in_block = false;
    }
    // The last line may lack a newline, so it is examined above before the loop stops here.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// Drops only `.py` files whose text holds a script block. Files named explicitly on the command
// line stay, and so do files that cannot be read, since nothing shows them to be scripts.
bool ExcludeScripts::keeps(const std::filesystem::path &path) const {
  if (explicit_files_.count(path.native()) != 0) return true;
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return true;
  const size_t dot = name.rfind('.');
  // A dot in first position starts a hidden name, not an extension, so `.py` is kept unread. In
  // `tool.py` the dot is at 4 and the rest is `py`, so the file goes on to be read.
  if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "py") return true;
  auto text = read_to_string(path, ReadLimit::Source);
  if (!text.ok()) return true;
  return !has_script_block(*text);
}

Result<FilesIter> ExcludeScripts::files_iter() const {
  TORVANE_TRY(FilesIter inner, inner_->files_iter());
  if (!inner) return FilesIter();
  return FilesIter(std::make_unique<FilteredFilesIter>(std::move(inner), this));
}

// Both routes must fill `filtered` and `finder`, which are dereferenced at the end. Configuration
// errors are handed to the finder before returning, and that step can itself end the command.
CommandResult<ResolvedFiles> resolve_scoped(FilesArgs files, ConfigOverrideArgs overrides,
                                            const std::optional<ConfigurerWrapper> &wrapper,
                                            bool use_coverage_globs) {
  const std::filesystem::path cwd = absolutize(std::filesystem::path());
  std::optional<Globs> cli_excludes;
  if (files.project_excludes) {
    COMMANDS_TRY(Globs parsed, Globs::parse(*files.project_excludes));
    cli_excludes = std::move(parsed).from_root(cwd);
  }
  // A pattern named again adds nothing (an argument file may name one path a million times).
  std::vector<std::string> distinct;
  {
    // The set holds views into `files.files`, which must stay unchanged while it lives. For `a.py
    // b.py a.py` the result is `a.py b.py`, in order of first mention.
    std::unordered_set<std::string_view> seen;
    for (const std::string &f : files.files) {
      if (seen.insert(f).second) distinct.push_back(f);
    }
  }
  COMMANDS_TRY(Globs parsed_files, Globs::parse(distinct));
  Globs patterns = std::move(parsed_files).from_root(cwd);

  std::set<std::string> explicit_files;
  for (const Glob &g : patterns.globs()) {
    // Only a literal pattern naming an existing regular file shields it from the script filter.
    // Scripts found through a wildcard or a named directory can still be dropped.
    if (!Glob::has_no_wildcards(g.as_str())) continue;
    std::error_code ec;
    if (std::filesystem::is_regular_file(g.as_str(), ec)) explicit_files.insert(g.as_str());
  }

  std::unique_ptr<FilteredGlobs> filtered;
  std::optional<ListedAhead> ahead;
  std::optional<ConfigFinder> finder;
  UpsellSource upsell = UpsellNone{};

  // With files named, an explicit configuration governs all of them through a constant finder.
  // Otherwise the finder looks up a configuration for each path, and no single one can supply the
  // excludes setting, hence the null below.
  if (!files.files.empty()) {
    std::vector<ConfigError> errors;
    std::pair<Globs, bool> excludes;
    if (files.config) {
      auto [config, config_errors] = get_explicit_config(*files.config, overrides);
      errors = std::move(config_errors);
      excludes = files_mode_excludes(cli_excludes, overrides, config.as_ptr());
      finder.emplace(ConfigFinder::new_constant(config));
    } else {
      finder.emplace(default_config_finder_with_overrides(overrides, wrapper));
      excludes = files_mode_excludes(cli_excludes, overrides, nullptr);
      std::vector<std::filesystem::path> roots = patterns.roots();
      if (patterns.size() == 1 && !roots.empty()) {
        // Loading the configuration that governs the one root validates it before listing.
        const std::filesystem::path root = absolutize(roots.front());
        // A root that cannot be examined (a symbolic link loop) is warned about when listed.
        std::error_code ec;
        (void)finder->python_file(
            ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
            std::filesystem::is_directory(root, ec) ? ModulePath::namespace_(root)
                                                    : ModulePath::filesystem(root));
        errors = finder->errors();
      }
      upsell = UpsellFromFiles{};
    }
    COMMANDS_RETURN_IF_ERROR(add_config_errors(*finder, std::move(errors)));
    // Hidden directories are skipped under the same condition that added the required excludes.
    // The roots must be read here, before `patterns` is moved into the filter below.
    HiddenDirFilter hidden = HiddenDirFilter::disabled();
    if (excludes.second) {
      std::vector<std::filesystem::path> roots = patterns.roots();
      hidden = roots.empty() ? HiddenDirFilter::everywhere()
                             : HiddenDirFilter::below_roots(std::move(roots));
    }
    filtered = std::make_unique<FilteredGlobs>(FilteredGlobs::make(
        std::move(patterns), std::move(excludes.first), std::nullopt, std::move(hidden)));
  } else {
    std::optional<ArcConfigFile> chosen;
    std::vector<ConfigError> errors;
    if (files.config) {
      auto [explicit_config, explicit_errors] = get_explicit_config(*files.config, overrides);
      chosen = std::move(explicit_config);
      errors = std::move(explicit_errors);
    } else {
      std::error_code ec;
      std::filesystem::path current = std::filesystem::current_path(ec);
      if (ec) return Error(ec.message()).context("cannot identify current dir");
      ConfigFinder search = default_config_finder_with_overrides(overrides, wrapper);
      ArcConfigFile found = [&] {
        // The files are listed while the interpreter answers: unless it names site-package
        // directories that hold some of them, the listing stands.
        ConfigFile::WhileQuerying meanwhile([&](const ConfigFile &unfinished) {
          // The early listing is built with the project globs, so it is not attempted when the
          // coverage globs are wanted. The callback object lives only inside this lambda, which
          // confines it to this one lookup.
          if (!use_coverage_globs) ahead = list_ahead(unfinished, cli_excludes);
        });
        return search.python_file(
            ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
            ModulePath::namespace_(current));
      }();
      errors = search.errors();
      if (found->source.is_synthetic()) {
        // No configuration anywhere above: the current directory with automatic settings.
        ConfigFile made =
            ConfigFile::init_at_root(current, project_layout(current), /*as_fallback=*/false);
        // This rebuilt configuration replaces the one that was found, and the overrides are
        // applied last so that they act on the finished defaults. A listing made from the earlier
        // configuration is still compared with the final filter before use.
        apply_unconfigured_resolver_if_applicable(made, current, std::nullopt);
        auto [done, override_errors] = overrides.override_config_at(std::move(made), current);
        debug_log(std::move(override_errors));
        chosen = std::move(done);
      } else {
        chosen = found;
      }
    }
    const ArcConfigFile config = *chosen;
    const ConfigSource &source = config->source;
    const std::string where = source.path ? source.path->native() : std::string();
    switch (source.kind) {
    case ConfigSourceKind::File:
      TORVANE_LOG_INFO("Checking project configured at `{}`", where);
      break;
    case ConfigSourceKind::PythonToolMarker:
    case ConfigSourceKind::Marker:
      TORVANE_LOG_INFO(
          "Found `{}` marking project root, checking root directory with auto configuration",
          where);
      break;
    case ConfigSourceKind::FailedParse:
      TORVANE_LOG_WARN("Config at `{}` failed to parse", where);
      break;
    case ConfigSourceKind::Synthetic:
      TORVANE_LOG_INFO("Checking current directory with auto configuration");
      break;
    }
    // A configuration or marker path names an entry inside the project, so its parent is the root:
    // `/work/app/x.toml` gives `/work/app`. A synthetic path is already the root itself.
    std::optional<std::filesystem::path> root;
    if (source.path && source.kind != ConfigSourceKind::Synthetic)
      root = source.path->parent_path();
    else if (source.path)
      root = *source.path;
    else
      root = cwd;
    // The test asks whether the home directory lies at or below the root, not the reverse. With
    // home `/home/u`, the roots `/home/u` and `/home` qualify and `/home/u/app` does not. The
    // warning further needs the default include patterns, as narrower ones do not take in
    // everything.
    if (auto home = home_directory();
        home && root && path_starts_with(home->native(), root->native())) {
      const Globs &includes = use_coverage_globs && config->coverage.includes
                                  ? *config->coverage.includes
                                  : config->project_includes;
      if (same_patterns(includes, ConfigFile::default_project_includes().from_root(*root))) {
        TORVANE_LOG_WARN("Torvane is checking everything under `{}`. This may take a while...",
                         root->native());
      }
    }
    if (config->build_system) {
      return Error("Cannot run build system in project mode, you must provide files to check");
    }
    finder.emplace(ConfigFinder::new_constant(config));
    TORVANE_LOG_DEBUG("Config is: {}", config->to_string());
    filtered = std::make_unique<FilteredGlobs>(
        config->get_filtered_globs(cli_excludes, use_coverage_globs));
    // Problems in the glob patterns are lowered to warnings and join the other errors before these
    // are handed to the finder.
    for (Error &e : filtered->errors()) errors.push_back(ConfigError::warn(std::move(e)));
    COMMANDS_RETURN_IF_ERROR(add_config_errors(*finder, std::move(errors)));
    if (auto marker = unconfigured_resolution(*config)) upsell = UpsellResolution{*marker};
  }

  std::optional<Globs::QuietListing> listed;
  // This has to run while `filtered` still owns the glob filter; the next statement moves it away
  // behind the general interface.
  if (ahead && lists_the_same(*filtered, *ahead)) listed = std::move(ahead->listing);
  std::unique_ptr<Includes> includes = std::move(filtered);
  if (listed) includes = std::make_unique<ListedIncludes>(std::move(includes), std::move(*listed));
  // The script filter goes outermost so that it also applies to files listed ahead.
  if (files.exclude_scripts) {
    includes = std::make_unique<ExcludeScripts>(std::move(includes), std::move(explicit_files));
  }
  return ResolvedFiles{std::move(includes), std::move(*finder), upsell};
}

// Unlike run_dump_config, which prints handle errors and goes on, this prints them and then fails,
// so a caller never gets a partial set of handles.
CommandResult<ListedProject>
list_project(const FilesArgs &files, const ConfigOverrideArgs &overrides, ThreadCount threads) {
  COMMANDS_TRY(ResolvedFiles resolved, resolve_scoped(files, overrides, std::nullopt, false));
  auto listed_files = resolved.includes->files_iter();
  if (!listed_files.ok()) {
    resolved.finder.print_errors();
    return std::move(listed_files).error();
  }
  Handles listed = Handles::new_(std::move(listed_files).value());
  ListedProject out;
  // Moving the owning pointer leaves the object at its address, so an iterator that points back to
  // it stays valid.
  out.includes = std::move(resolved.includes);
  // The finder now belongs to the state, so the handle lookup below has to reach it through
  // `out.state`.
  out.state = std::make_unique<State>(std::move(resolved.finder), threads);
  Handles::All all = listed.all(out.state->config_finder());
  if (!all.errors.empty()) {
    for (const ConfigError &e : all.errors) e.print();
    return Error::format("Failed to query sourcedb.");
  }
  out.handles = std::move(all.handles);
  return out;
}

// Handles without a load are skipped and not counted. Of three handles, one without a load, one
// read and one unread, the result is 1, with one error logged. A handle given twice is counted
// twice.
size_t report_unread(const Transaction &transaction, std::span<const Handle> handles) {
  size_t unread = 0;
  for (const Handle &handle : handles) {
    std::shared_ptr<const Load> load = transaction.get_load(handle);
    if (!load) continue;
    if (std::optional<Error> error = load->unread_error()) {
      TORVANE_LOG_ERROR("{}", error->alternate());
      ++unread;
    }
  }
  return unread;
}

} // namespace torvane::commands
