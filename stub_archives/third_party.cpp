/*
 * Turns the two archives of third-party stubs into indexed bundles and answers module lookups from
 * them. Each from_data decodes an archive with a selector that gives an entry's key or skips the
 * entry, then indexes the decoded files by module name. For the distributions archive, a callback
 * also notes during decoding where each entry's text lies and which distribution it came from, and
 * that record is joined to the indexed modules by offset. The new_ functions feed in the embedded
 * archives, and the accessors at the end run them once behind function-local statics. The may_hold
 * checks use sorted name lists and need no decoding.
 */
#include "stub_archives/third_party.h"

#include "stub_archives/embedded.h"
#include "util/check.h"
#include "util/line_index.h"

#include <algorithm>

namespace torvane {

namespace fs = std::filesystem;

namespace {

// A path without a slash is its own first component: find gives npos, and substr then takes the
// whole text.
std::string_view first_component(std::string_view path) { return path.substr(0, path.find('/')); }

// The stub package "foo-stubs/x.pyi" names the module foo.x.
std::string_view stub_package_module_key(std::string_view key, std::string &scratch) {
  // For "foo-stubs/core/x.pyi" the first component is 9 characters long, so 3 are kept and
  // "/core/x.pyi" is appended, which gives "foo/core/x.pyi".
  std::string_view first = first_component(key);
  if (first.size() >= 6 && first.ends_with("-stubs") && is_valid_utf8(first)) {
    scratch.assign(first.substr(0, first.size() - 6));
    scratch.append(key.substr(first.size()));
    // This view points into scratch, so it holds only until scratch is next changed; a key without
    // the suffix is returned as it came.
    return scratch;
  }
  return key;
}

// "stubs/<distribution>/<key>": the distribution and the key.
struct DistributionEntry {
  // Both views point into the path that was split and must not outlive its text.
  std::string_view distribution;
  std::string_view key;
};

std::optional<DistributionEntry> split_distribution_entry(std::string_view path) {
  // The length test catches the bare path "stubs", for which substr(6) would start past the end
  // and throw.
  if (first_component(path) != "stubs" || path.size() == 5) return std::nullopt;
  std::string_view rest = path.substr(6);
  size_t slash = rest.find('/');
  // A file directly below "stubs", such as stubs/loose.pyi, belongs to no distribution and is left
  // out.
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view key = rest.substr(slash + 1);
  while (key.starts_with('/')) key.remove_prefix(1);
  // A directory entry such as "stubs/requests/" has nothing after the distribution and so names no
  // file.
  if (key.empty()) return std::nullopt;
  return DistributionEntry{rest.substr(0, slash), key};
}

// The top-level module names of the built-in archives, sorted. Which packages an archive holds
// is data: a test unpacks both archives and checks these lists against them.
// clang-format off
constexpr std::string_view kStubPackageTopLevel[] = {
    "pandas", "skimage", "sklearn", "sympy", "vispy"};

// The order is by byte value, as binary_search compares: capitals, then the underscore, then small
// letters ("Xlib", "_cffi_backend", "aiofiles"). A name put in the wrong place can make lookups of
// other names fail too.
constexpr std::string_view kDistributionTopLevel[] = {
    "Jetson", "MySQLdb", "PyInstaller", "RPi", "Xlib", "_cffi_backend", "_jsonnet", "_win32typing",
    "aiofiles", "antlr4", "assertpy", "atheris", "auth0", "authlib", "aws_xray_sdk", "behave",
    "binaryornot", "bleach", "boltons", "braintree", "bugbear", "cachetools", "capturer", "cffi",
    "channels", "chevron", "click_default_group", "click_log", "click_shell", "click_spinner",
    "click_web", "colorama", "colorful", "commctrl", "consolemenu", "convertdate", "croniter",
    "cronlog", "crontab", "crontabs", "cups", "datauri", "dateparser", "dateparser_data",
    "dateutil", "dde", "decorator", "defusedxml", "deprecated", "dirhash", "distutils",
    "django_filters", "docker", "dockerfile_parse", "docutils", "editdistance", "entrypoints",
    "ephem", "et_xmlfile", "fanstatic", "farmhash", "first", "flake8", "flake8_builtins",
    "flake8_docstrings", "flake8_rst_docstrings", "flake8_simplify", "flake8_typing_imports",
    "flask_cors", "flask_migrate", "flask_socketio", "gdb", "geojson", "geopandas", "gevent",
    "google", "greenlet", "grpc", "grpc_channelz", "grpc_health", "grpc_reflection", "grpc_status",
    "gunicorn", "hdbcli", "hnswlib", "html5lib", "httplib2", "httpretty", "hvac", "ibm_db",
    "ibm_db_ctx", "import_export", "inifile", "isapi", "jack", "jenkins", "jks", "jmespath",
    "jose", "jsonschema", "jwcrypto", "kafka", "keyboard", "ldap3", "lunardate", "lupa",
    "lzstring", "m3u8", "management", "markdown", "mmapfile", "mmsystem", "mock",
    "mypy_extensions", "nanoid", "nanoleafapi", "netaddr", "netifaces", "networkx", "nmap",
    "ntsecuritycon", "oauthlib", "objgraph", "odbc", "olefile", "openpyxl", "opentracing",
    "paramiko", "parsimonious", "passpy", "peewee", "pep8ext_naming", "perfmon", "pexpect", "pika",
    "playhouse", "polib", "pony", "portpicker", "psutil", "psycopg2", "punq", "pyasn1", "pyaudio",
    "pyautogui", "pycocotools", "pycurl", "pyflakes", "pygments", "pyi_splash", "pyluach",
    "pymeeus", "pymysql", "pynput", "pyogrio", "pyperclip", "pyphen", "pyscreeze",
    "pytest_lazyfixture", "python_http_client", "pythoncom", "pythonwin", "pytz", "pywintypes",
    "qrbill", "qrcode", "rasterio", "ratelimit", "regex", "regutil", "reportlab", "requests",
    "requests_oauthlib", "resampy", "retry", "rfc3339_validator", "s2clientprotocol", "scp",
    "seaborn", "send2trash", "serial", "servicemanager", "setuptools", "shapely",
    "simple_websocket", "simplejson", "singledispatch", "six", "slumber", "socks", "sockshandler",
    "sspicon", "str2bool", "tabulate", "tensorflow", "tgcrypto", "timer", "tinycss2", "titlecase",
    "toml", "toposort", "tqdm", "translationstring", "ttkthemes", "tzdata", "unidiff", "untangle",
    "usersettings", "uwsgi", "uwsgidecorators", "vobject", "waitress", "watchpoints",
    "webencodings", "webob", "webtest", "whatthepatch", "win2kras", "win32", "win32api",
    "win32clipboard", "win32com", "win32comext", "win32con", "win32console", "win32cred",
    "win32crypt", "win32cryptcon", "win32event", "win32evtlog", "win32evtlogutil", "win32file",
    "win32gui", "win32gui_struct", "win32help", "win32inet", "win32inetcon", "win32job", "win32lz",
    "win32net", "win32netcon", "win32pdh", "win32pdhquery", "win32pipe", "win32print",
    "win32process", "win32profile", "win32ras", "win32security", "win32service",
    "win32serviceutil", "win32timezone", "win32trace", "win32transaction", "win32ts", "win32ui",
    "win32uiole", "win32verstamp", "win32wnet", "winerror", "winioctlcon", "winnt", "winperf",
    "winxpgui", "winxptheme", "workalendar", "wtforms", "wurlitzer", "www_authenticate", "xdg",
    "xdgenvpy", "xlrd", "xmldiff", "xmltodict", "yaml", "yt_dlp", "zstd", "zxcvbn"};
// clang-format on

bool holds_top_level(std::span<const std::string_view> sorted, ModuleName module) {
  // Whole components are compared, so pandas.core.frame is looked up as "pandas", while pandasx
  // does not match it.
  return std::binary_search(sorted.begin(), sorted.end(), module.first_component());
}

} // namespace

Result<BundledThirdParty> BundledThirdParty::from_data(std::span<const uint8_t> archive) {
  // Every entry is kept under its full path; the "-stubs" suffix is dropped only for the module
  // name, when the bundle is indexed.
  auto select = [](std::string_view path) -> std::optional<std::string_view> { return path; };
  TORVANE_TRY(ArchiveFiles files, decode_archive(archive, select));
  TORVANE_TRY(Bundle bundle, Bundle::index(std::move(files), stub_package_module_key));
  BundledThirdParty value;
  value.bundle_ = std::move(bundle);
  return value;
}

Result<BundledThirdParty> BundledThirdParty::new_() {
  auto archive = from_data(embedded_third_party_stubs_archive());
  // The release must come after decoding, which reads these bytes. Holding the result in a local
  // lets it happen on failure as well as on success.
  release_embedded_pages(embedded_third_party_stubs_archive());
  return archive;
}

// True says only that the top-level name is listed. A submodule that does not exist below pandas
// also gets true, and find must settle it.
bool BundledThirdParty::may_hold(ModuleName module) {
  return holds_top_level(kStubPackageTopLevel, module);
}

std::span<const std::string_view> BundledThirdParty::top_level_names() {
  return kStubPackageTopLevel;
}

std::optional<ModulePath> BundledThirdParty::find(ModuleName module) const {
  auto path = bundle_.find(module);
  if (!path) return std::nullopt;
  return ModulePath::bundled_third_party(*path);
}

Result<BundledTypeshedThirdParty>
BundledTypeshedThirdParty::from_data(std::span<const uint8_t> archive) {
  // The selector drops the distribution from the key, so two distributions can yield the same key,
  // and the key alone no longer tells which one a file came from. The callback below keeps that
  // knowledge.
  auto select = [](std::string_view path) -> std::optional<std::string_view> {
    auto entry = split_distribution_entry(path);
    if (!entry) return std::nullopt;
    return entry->key;
  };
  // The distribution of each selected entry, by its place in the archive's text: a file of the
  // bundle is the entry shown at its place. Entries come grouped by distribution, so the name
  // of the last one is reused; an entry whose distribution is not text has none.
  struct Placed {
    uint32_t offset;
    std::optional<ModuleName> distribution;
  };
  std::vector<Placed> placed;
  // The name is copied because the views of an entry point into the path handed to a single
  // callback, while this one is compared in later calls.
  std::string last_distribution;
  std::optional<ModuleName> last_name;
  auto record = [&](std::string_view, std::string_view path, ArchiveEntry where) {
    auto entry = split_distribution_entry(path);
    if (!entry) {
      // A path that does not split still gets a record, without a name, so that there is one
      // record for each call.
      placed.push_back(Placed{where.offset, std::nullopt});
      return;
    }
    // The test for empty matters for a path like "stubs//x.pyi", whose distribution is empty: it
    // would equal the initial value and be taken for one already seen.
    if (last_distribution.empty() || entry->distribution != last_distribution) {
      last_distribution.assign(entry->distribution);
      // Clearing first keeps a distribution whose name is not valid UTF-8 from inheriting the name
      // of the one before it.
      last_name.reset();
      if (is_valid_utf8(entry->distribution)) last_name = ModuleName::from_str(entry->distribution);
    }
    placed.push_back(Placed{where.offset, last_name});
  };
  TORVANE_TRY(ArchiveFiles files, decode_archive(archive, select, record));
  TORVANE_TRY(Bundle bundle, Bundle::index(std::move(files)));
  // Places rise in archive order; a table of contents out of order is sorted first.
  auto by_offset = [](const Placed &a, const Placed &b) { return a.offset < b.offset; };
  // The lower_bound search below needs rising offsets. The check costs one pass and skips the sort
  // when they already rise.
  if (!std::is_sorted(placed.begin(), placed.end(), by_offset))
    std::stable_sort(placed.begin(), placed.end(), by_offset);

  BundledTypeshedThirdParty value;
  // The loop inserts once for each findable module, so the final size is known beforehand.
  value.module_distributions_ =
      SmallMap<ModuleName, ModuleName>::with_capacity(bundle.find_map().len());
  for (const auto &[module, position] : bundle.find_map()) {
    const auto *file = bundle.load_map().get_index(position);
    // The position comes from the bundle's own index, so a miss is a broken invariant inside the
    // program, not bad input, and is fatal instead of a returned error.
    if (file == nullptr) TORVANE_FATAL("bundle modules have selected paths");
    auto at =
        std::lower_bound(placed.begin(), placed.end(), Placed{file->value.offset, {}}, by_offset);
    // lower_bound gives the first record at or after the offset, so equality has to be checked
    // separately. Without an exact, named record the module falls back to its own top-level name:
    // yaml.loader would be listed under yaml instead of PyYAML.
    const bool named = at != placed.end() && at->offset == file->value.offset && at->distribution;
    value.module_distributions_.insert(
        module, named ? *at->distribution : ModuleName::from_str(module.first_component()));
  }
  // The bundle is moved only now, because the loop above still reads both of its maps.
  value.bundle_ = std::move(bundle);
  return value;
}

Result<BundledTypeshedThirdParty> BundledTypeshedThirdParty::new_() {
  auto archive = from_data(embedded_typeshed_third_party_archive());
  // As for the stub packages, the pages are released once decoding is over, whatever its outcome.
  release_embedded_pages(embedded_typeshed_third_party_archive());
  return archive;
}

bool BundledTypeshedThirdParty::may_hold(ModuleName module) {
  return holds_top_level(kDistributionTopLevel, module);
}

std::span<const std::string_view> BundledTypeshedThirdParty::top_level_names() {
  return kDistributionTopLevel;
}

std::optional<ModulePath> BundledTypeshedThirdParty::find(ModuleName module) const {
  auto path = bundle_.find(module);
  if (!path) return std::nullopt;
  return ModulePath::bundled_typeshed_third_party(*path);
}

ArcConfigFile BundledThirdParty::config() const {
  // The configuration does not depend on the object, so all instances share one, built on the
  // first call.
  static const ArcConfigFile instance(
      create_bundled_stub_config(std::nullopt, std::nullopt, std::nullopt));
  return instance;
}

ArcConfigFile BundledTypeshedThirdParty::config() const {
  static const ArcConfigFile instance(
      create_bundled_stub_config(std::nullopt, std::nullopt, std::nullopt));
  return instance;
}

Result<const BundledThirdParty *> bundled_third_party() {
  // The language runs this initialisation once even when several threads arrive together; the
  // others wait until decoding ends.
  static const Result<BundledThirdParty> instance = BundledThirdParty::new_();
  if (!instance.ok()) return Error(instance.error().alternate());
  // The pointer refers to the static above, so callers share it and must not free it.
  return &instance.value();
}

Result<const BundledTypeshedThirdParty *> bundled_typeshed_third_party() {
  static const Result<BundledTypeshedThirdParty> instance = BundledTypeshedThirdParty::new_();
  if (!instance.ok()) return Error(instance.error().alternate());
  return &instance.value();
}

} // namespace torvane
