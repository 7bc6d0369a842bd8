/*
 * Writes the report directory: a JSON file of expression types per module name, with readable text
 * beside it on request, then an index of the modules and a table of class metadata. `new_` makes
 * the directories and fixes which handles are included. Each `report_module` call adds its module
 * entry and class references to locked tables before it writes its files. `write_project_files`
 * reads those tables, so it has to run after the last `report_module` call; it gets the class
 * records themselves from the transaction.
 */
#include "lib/report/duzadi/duzadi.h"

#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/families.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/binding/bindings.h"
#include "lib/report/lookup/module_name.h"
#include "lib/report/lookup/text.h"
#include "util/atomic_file.h"
#include "util/check.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace torvane::duzadi {

namespace {

using OrderedJson = nlohmann::ordered_json;

// The report's files all go through here, so a failure names the file it happened on.
Status write_file(const std::filesystem::path &path, std::string_view text) {
  auto written = replace_file_unsynced(path, text);
  if (!written.ok()) {
    return std::move(written).error().context(fmt::format("When writing file `{}`", path.string()));
  }
  return Ok{};
}

// With the `replace` handler a string that is not valid UTF-8 is written with U+FFFD in place of
// the bad bytes; the library's default would throw instead.
std::string pretty(const OrderedJson &j) {
  return j.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

// A class index is meaningful only within its module, so the reference carries the module's name
// and path along with it.
DuzadiClassRef class_ref(const Class &cls) {
  return DuzadiClassRef{cls.module_name(), cls.module().path(), cls.index().value};
}

// The class records of a module, from its answer tables (every class key in index order).
std::vector<std::pair<DuzadiClassRef, DuzadiClassInfo>> class_infos(const ModuleAnswers &m) {
  std::vector<std::pair<DuzadiClassRef, DuzadiClassInfo>> out;
  const binding::Bindings &b = *m.bindings;
  const alt::Answers &a = *m.answers;
  const auto &keys = b.keys<binding::KeyClass>();
  for (size_t i = 0; i < keys.len(); ++i) {
    const auto *cls = a.slot<binding::KeyClass>(Idx<binding::KeyClass>::from_position(i)).get();
    // A missing answer stops the process instead of dropping the class, so the caller must have
    // brought the module to its solutions before calling this.
    if (!cls) TORVANE_FATAL("class answers must be available for braskx");
    if (!cls->value) TORVANE_FATAL("class binding must resolve to a class");
    const Class &c = *cls->value;
    binding::KeyClassMetadata mk{c.index()};
    auto midx = b.find_key(mk);
    const auto *metadata = midx ? a.slot<binding::KeyClassMetadata>(*midx).get() : nullptr;
    if (!metadata) TORVANE_FATAL("class metadata answers must be available for braskx");
    binding::KeyClassMro rk{c.index()};
    auto ridx = b.find_key(rk);
    const auto *mro = ridx ? a.slot<binding::KeyClassMro>(*ridx).get() : nullptr;
    if (!mro) TORVANE_FATAL("class MRO answers must be available for braskx");
    DuzadiClassInfo info{qname_to_full_string(c.qname()), {}, (*metadata)->is_protocol()};
    // Ancestors can belong to other modules, so they are kept as references here and turned into
    // names later, when those modules' records can be looked up.
    for (const ClassType &ancestor : (*mro)->ancestors()) {
      info.ancestors.push_back(class_ref(ancestor.cls()));
    }
    out.emplace_back(class_ref(c), std::move(info));
  }
  return out;
}

} // namespace

// Uses the shortest of three forms: `3:4-5:0` across lines, `3:4` for an empty span and `3:4-9`
// within one line.
std::string location_text(const SourceSpan &s) {
  if (s.start_line != s.end_line) {
    return fmt::format("{}:{}-{}:{}", s.start_line, s.start_col, s.end_line, s.end_col);
  }
  if (s.start_col == s.end_col) return fmt::format("{}:{}", s.start_line, s.start_col);
  return fmt::format("{}:{}-{}", s.start_line, s.start_col, s.end_col);
}

Result<std::unique_ptr<DuzadiReporter>>
DuzadiReporter::new_(std::filesystem::path output_dir,
                     std::optional<std::span<const Handle>> handles, bool include_readable) {
  auto r = std::unique_ptr<DuzadiReporter>(new DuzadiReporter());
  r->output_dir_ = std::move(output_dir);
  r->types_dir_ = r->output_dir_ / "types";
  for (const std::filesystem::path &dir : {r->output_dir_, r->types_dir_}) {
    std::error_code ec;
    // A directory that already exists is not an error, so a report can be written into the same
    // place again.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      return Error(ec.message()).context(fmt::format("When creating directory `{}`", dir.string()));
    }
  }
  if (handles) {
    // No handles at all means that every module is reported, while an empty list means that none
    // is; the optional keeps these two cases apart.
    r->included_.emplace();
    for (const Handle &h : *handles) {
      r->included_->emplace_back(std::string(h.module().as_str()), h.path());
    }
  }
  r->include_readable_ = include_readable;
  return r;
}

// Name and path must both match, so a module of the same name at another path is not included.
bool DuzadiReporter::includes(const Handle &handle) const {
  if (!included_) return true;
  ModuleKey key{std::string(handle.module().as_str()), handle.path()};
  return std::find(included_->begin(), included_->end(), key) != included_->end();
}

Status DuzadiReporter::report_module(const Handle &handle, Transaction &transaction) {
  if (!includes(handle)) return Ok{};
  std::shared_ptr<const py::Parsed> ast = transaction.get_ast(handle);
  std::shared_ptr<const Load> load = transaction.get_load(handle);
  std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(handle);
  // A module that lacks its syntax tree, load or answers is skipped without an error, and gets no
  // index entry either.
  if (!ast || !load || !answers) return Ok{};
  auto [report, classes] =
      collect_module_types(ast->module, load->module, *answers, transaction, handle);
  const ModuleKey key{std::string(handle.module().as_str()), handle.path()};
  // A file without a module name gets one of its own, so that its files are not another's.
  const std::string module_name = report::report_module_name(handle.module(), handle.path());
  {
    auto entries = module_entries_.lock();
    ModuleEntry entry{module_name, report::lossy_utf8(handle.path().as_path().native())};
    // The position offered is the size before the insertion: the third new module gets 2, which is
    // where `emplace_back` then puts it. A module reported again keeps its position and has its
    // entry replaced. Both steps must happen under the one lock, or positions and entries would
    // drift apart.
    auto [at, fresh] = entries->at.try_emplace(key, entries->entries.size());
    if (!fresh) {
      entries->entries[at->second].second = std::move(entry);
    } else {
      entries->entries.emplace_back(key, std::move(entry));
    }
  }
  {
    std::vector<DuzadiClassRef> refs;
    // Built before the lock is taken, so workers hold it just for the table update.
    for (const auto &[index, cls] : classes) refs.push_back(class_ref(cls));
    auto all = class_refs_.lock();
    auto [at, fresh] = all->at.try_emplace(key, all->refs.size());
    if (!fresh) {
      all->refs[at->second].second = std::move(refs);
    } else {
      all->refs.emplace_back(key, std::move(refs));
    }
  }
  // The type numbers in the locations are positions in this array, so its order must remain that
  // of the type table.
  OrderedJson table = OrderedJson::array();
  for (const TypeTableEntry &e : report.type_table.entries()) table.push_back(entry_json(e));
  OrderedJson locations = OrderedJson::array();
  for (const LocationEntry &l : report.locations) {
    OrderedJson loc = OrderedJson::object();
    loc["start_line"] = l.loc.start_line;
    loc["start_col"] = l.loc.start_col;
    loc["end_line"] = l.loc.end_line;
    loc["end_col"] = l.loc.end_col;
    OrderedJson entry = OrderedJson::object();
    entry["loc"] = std::move(loc);
    entry["type"] = l.type;
    // The optional fields are written only when they apply; a reader has to take a missing
    // `is_narrowed_mismatch` as false.
    if (l.unnarrowed_type) entry["unnarrowed_type"] = *l.unnarrowed_type;
    if (l.is_narrowed_mismatch) entry["is_narrowed_mismatch"] = true;
    if (l.contextual_type) entry["contextual_type"] = *l.contextual_type;
    locations.push_back(std::move(entry));
  }
  OrderedJson file = OrderedJson::object();
  file["type_table"] = std::move(table);
  file["locations"] = std::move(locations);
  // Modules that share a name write the same files; the one with the greatest path keeps them
  // (the last in the run's order), whichever worker gets there last.
  FileOwner *owner = nullptr;
  {
    auto owners = owners_.lock();
    // The owner sits behind a pointer so that its address stays the same while other workers add
    // names to the map; it is used after the map's lock is released.
    std::unique_ptr<FileOwner> &slot = (*owners)[module_name];
    if (!slot) slot = std::make_unique<FileOwner>();
    owner = slot.get();
  }
  // Held until the function returns, so the JSON and the text of one name come from the same
  // module, while modules of other names can be written at the same time.
  auto owner_path = owner->lock();
  // If `b/m.py` was written first, `a/m.py` returns here and leaves the files alone; in the
  // opposite order the second call overwrites them. Either way the module entry and class
  // references added above remain.
  if (*owner_path && handle.path() < **owner_path) return Ok{};
  *owner_path = handle.path();
  TORVANE_RETURN_IF_ERROR(
      write_file(types_dir_ / fmt::format("{}.json", module_name), pretty(file)));
  if (include_readable_) {
    const auto &entries = report.type_table.entries();
    std::string text;
    for (const LocationEntry &l : report.locations) {
      text += fmt::format("  {}: {}\n", location_text(l.loc), format_type(entries, l.type));
      if (l.unnarrowed_type) {
        text += fmt::format("    unnarrowed: {}{}\n", format_type(entries, *l.unnarrowed_type),
                            l.is_narrowed_mismatch ? " (mismatch)" : "");
      }
      if (l.contextual_type) {
        text += fmt::format("    contextual: {}\n", format_type(entries, *l.contextual_type));
      }
    }
    TORVANE_RETURN_IF_ERROR(write_file(types_dir_ / fmt::format("{}.txt", module_name), text));
  }
  return Ok{};
}

Status DuzadiReporter::write_project_files(Transaction &transaction) {
  std::vector<ModuleEntry> entries;
  {
    auto all = module_entries_.lock();
    for (const auto &[key, e] : all->entries) entries.push_back(e);
  }
  // Workers add their entries in no fixed order, so sorting by name, then path, makes the index
  // the same from run to run.
  std::sort(entries.begin(), entries.end(), [](const ModuleEntry &a, const ModuleEntry &b) {
    return std::tie(a.module_name, a.path) < std::tie(b.module_name, b.path);
  });
  OrderedJson modules = OrderedJson::array();
  for (const ModuleEntry &e : entries) {
    OrderedJson m = OrderedJson::object();
    m["module_name"] = e.module_name;
    m["path"] = e.path;
    modules.push_back(std::move(m));
  }
  OrderedJson index = OrderedJson::object();
  index["version"] = "0.1";
  index["modules"] = std::move(modules);
  TORVANE_RETURN_IF_ERROR(write_file(output_dir_ / "index.json", pretty(index)));

  // The modules' references in module order (name, then path), not in the order the workers
  // reported them: when two classes share a qualified name, the first one met describes both,
  // and that must be the same one at every thread count.
  std::vector<DuzadiClassRef> refs;
  {
    auto all = class_refs_.lock();
    for (const auto &[key, at] : all->at) {
      const std::vector<DuzadiClassRef> &list = all->refs[at].second;
      refs.insert(refs.end(), list.begin(), list.end());
    }
  }
  // The class records of every module the run holds, by module path (built once per module).
  std::map<std::pair<std::string, ModulePath>, Handle> handles;
  for (const Handle &h : transaction.handles()) {
    // When several handles share a name and path, the last one stands for them.
    handles.insert_or_assign({std::string(h.module().as_str()), h.path()}, h);
  }
  // A module's class records, with the position of each class index among them.
  struct ModuleClasses {
    std::vector<std::pair<DuzadiClassRef, DuzadiClassInfo>> infos;
    std::unordered_map<uint32_t, size_t> by_index;
  };
  std::map<std::pair<std::string, ModulePath>, ModuleClasses> cache;
  // Finds the record of a class, building and caching its module's records on first use. The
  // result is empty when the run holds no such module or the module has no such class, and callers
  // leave the class out.
  auto get_class_info = [&](const DuzadiClassRef &ref) -> std::optional<DuzadiClassInfo> {
    std::pair<std::string, ModulePath> key{std::string(ref.module.as_str()), ref.path};
    auto h = handles.find(key);
    if (h == handles.end()) return std::nullopt;
    auto it = cache.find(key);
    if (it == cache.end()) {
      auto [record, created] = transaction.get_module_ex(h->second, Require::OnDemand);
      (void)created;
      // Must come before the answers are read: `class_infos` treats a missing answer as fatal.
      transaction.demand(record, Step::Solutions);
      if (!transaction.get_solutions(h->second)) TORVANE_FATAL("solutions must exist after demand");
      std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(h->second);
      if (!answers) TORVANE_FATAL("answers must be available to build duzadi_solutions");
      ModuleClasses classes{class_infos(*answers), {}};
      for (size_t i = 0; i < classes.infos.size(); ++i) {
        // Stores positions rather than pointers, so the index stays valid when `classes` is moved
        // into the cache.
        classes.by_index.try_emplace(classes.infos[i].first.index, i);
      }
      it = cache.emplace(key, std::move(classes)).first;
    }
    const ModuleClasses &classes = it->second;
    if (auto at = classes.by_index.find(ref.index); at != classes.by_index.end()) {
      const auto &[r, info] = classes.infos[at->second];
      if (r == ref) return info;
    }
    // Reached when the index is unknown or its first record is not equal to `ref`; this scan
    // compares every record in full.
    for (const auto &[r, info] : classes.infos) {
      if (r == ref) return info;
    }
    return std::nullopt;
  };
  // The first class met under each qualified name.
  std::vector<std::pair<std::string, DuzadiClassRef>> names;
  std::unordered_set<std::string> known;
  for (const DuzadiClassRef &ref : refs) {
    std::optional<DuzadiClassInfo> info = get_class_info(ref);
    if (!info) continue;
    // The insertion succeeds just for the first class of a name, so later ones add no second
    // entry.
    if (known.insert(info->qname).second) names.emplace_back(info->qname, ref);
  }
  // Names are unique at this point, so comparing them alone gives one definite order.
  std::sort(names.begin(), names.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  OrderedJson list = OrderedJson::array();
  for (const auto &[qname, ref] : names) {
    std::optional<DuzadiClassInfo> info = get_class_info(ref);
    if (!info) continue;
    OrderedJson entry = OrderedJson::object();
    entry["qname"] = qname;
    OrderedJson ancestors = OrderedJson::array();
    bool inherits_protocol = false;
    for (const DuzadiClassRef &a : info->ancestors) {
      std::optional<DuzadiClassInfo> ai = get_class_info(a);
      // An ancestor without a record is left out of the list and has no say in the protocol tag;
      // the others keep their order.
      if (!ai) continue;
      ancestors.push_back(ai->qname);
      inherits_protocol = inherits_protocol || ai->is_protocol;
    }
    entry["ancestors"] = std::move(ancestors);
    // Being a protocol takes precedence over inheriting from one: a protocol that extends another
    // is tagged `protocol`, and an ordinary class below it `inherits_protocol`. Other classes get
    // no `tags` field.
    if (info->is_protocol) {
      entry["tags"] = OrderedJson::array({"protocol"});
    } else if (inherits_protocol) {
      entry["tags"] = OrderedJson::array({"inherits_protocol"});
    }
    list.push_back(std::move(entry));
  }
  OrderedJson table = OrderedJson::object();
  table["entries"] = std::move(list);
  return write_file(output_dir_ / "class_metadata.json", pretty(table));
}

} // namespace torvane::duzadi
