#include "lib/report/debug_info/debug_info.h"

#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/families.h"
#include "lib/binding/bindings.h"
#include "lib/report/lookup/module_name.h"
#include "util/check.h"
#include "util/json_text.h"
#include "util/lock.h"

#include <atomic>
#include <fmt/format.h>
#include <unordered_map>
#include <vector>

namespace torvane::report {

namespace {

// Type variables that have solutions are replaced by them before an answer is shown; the
// families without types show their answers unchanged.
template <class A> void expand(Solver &, A &) {}
void expand(Solver &s, Type &t) { s.expand_mut(t); }
void expand(Solver &s, TypeInfo &t) {
  s.expand_mut(t.ty);
  if (t.facets) t.facets->recurse_mut([&](Type &x) { s.expand_mut(x); });
}
void expand(Solver &s, TypeAlias &a) { s.expand_mut(a.ty); }
void expand(Solver &s, alt::Decorator &d) { s.expand_mut(d.ty); }
void expand(Solver &s, alt::AnnotationWithTarget &a) {
  if (a.annotation.ty) s.expand_mut(*a.annotation.ty);
}

// Appends one binding entry per key of the family, each after a line break:
// {"key":…,"location":…,"binding":…,"result":…}, the entries separated by commas.
template <class K>
void family_entries(const alt::Answers &answers, const Module &module, std::string &out,
                    bool &first) {
  using F = alt::KeyFamily<K>;
  const binding::Bindings &bindings = answers.bindings();
  const auto &index = bindings.keys<K>();
  binding::KeyContext ctx = bindings.key_context();
  for (size_t i = 0; i < index.len(); ++i) {
    Idx<K> idx = Idx<K>::from_position(i);
    const auto &binding = bindings.get(idx);
    py::TextRange range = answers.key_range(alt::AnyIdx{F::kFamily, idx.idx()});
    std::string result = "None";
    if (const auto *answer = answers.slot<K>(idx).get()) {
      typename F::Answer copy = *answer;
      expand(answers.solver(), copy);
      result = alt::family_detail::display_answer(copy);
    }
    out += first ? "\n{\"key\":" : ",\n{\"key\":";
    first = false;
    append_json_string(out, index.idx_to_key(idx).display(ctx));
    // Digits, colons and dashes: nothing to escape.
    out += ",\"location\":\"";
    module.display_range(range).append_to(out);
    out += '"';
    out += ",\"binding\":";
    append_json_string(out, binding::display_family_binding(binding, bindings.table()));
    out += ",\"result\":";
    append_json_string(out, result);
    out += '}';
  }
}

} // namespace

bool wants_javascript(const std::filesystem::path &file) {
  std::string name = file.filename().string();
  if (name.empty() || name == "..") return false;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.substr(dot + 1) == "js";
}

Status write_debug_info(Transaction &transaction, std::span<const Handle> handles, bool javascript,
                        const std::function<Status(std::string_view)> &sink) {
  std::vector<std::shared_ptr<const ModuleAnswers>> modules;
  for (const Handle &h : handles) {
    std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(h);
    if (!answers) TORVANE_FATAL("Everything to be computed for debug info");
    modules.push_back(std::move(answers));
  }
  // Each path's diagnostics as the text of a JSON list, without its closing bracket.
  std::unordered_map<ModulePath, std::string> errors;
  error::CollectedErrors collected = transaction.get_errors(handles).collect_errors();
  for (const std::vector<error::Error> *list : {&collected.shown, &collected.reveal_types}) {
    for (const error::Error &e : *list) {
      auto [it, inserted] = errors.try_emplace(e.module().path(), "[");
      std::string &text = it->second;
      text += inserted ? "{\"location\":" : ",{\"location\":";
      append_json_string(text, e.display_range().to_string());
      text += ",\"message\":";
      append_json_string(text, e.msg_details()
                                   ? fmt::format("{}\n{}", e.msg_header(), *e.msg_details())
                                   : e.msg_header());
      text += '}';
    }
  }
  // A module's diagnostics go to the first module of their path; a name met again keeps its
  // place and takes the later module's record.
  std::vector<std::string> module_errors(modules.size(), "[");
  std::vector<size_t> shown;
  // Files without a module name each get a name of their own.
  std::vector<std::string> names(modules.size());
  std::unordered_map<std::string_view, size_t> slot_of_name;
  for (size_t i = 0; i < modules.size(); ++i) {
    const Module &module = modules[i]->answers->bindings().module();
    if (auto it = errors.find(module.path()); it != errors.end()) {
      module_errors[i] = std::move(it->second);
      errors.erase(it);
    }
    names[i] = report_module_name(module.name(), module.path());
    auto [at, fresh] = slot_of_name.try_emplace(names[i], shown.size());
    if (fresh)
      shown.push_back(i);
    else
      shown[at->second] = i;
  }
  if (javascript) TORVANE_RETURN_IF_ERROR(sink("var data = "));
  if (shown.empty()) return sink("{\"modules\":{}}");

  // Each module's part of the text is built on its own, on every worker of the run's pool, and
  // written straight as text: the parts in order are the text of the whole document. A part
  // starts with the separator before its member and ends with its record's closing brace. The
  // line breaks go before every binding entry and before the end of every bindings list, the
  // only places where their two patterns can stand, since every quotation mark inside a value
  // is escaped.
  //
  // The parts go to the sink as soon as they and all before them are built, from the worker
  // that finds the next one ready (one at a time), so the writing overlaps the building of the
  // later parts and no part is copied into a whole text. Workers take the parts in order, so
  // few wait built.
  struct Handoff {
    std::vector<std::string> parts;
    std::vector<char> built;
    // The parts before this one are written.
    size_t handed = 0;
    // A worker is writing parts.
    bool handing = false;
    Status status = Ok{};
  };
  Mutex<Handoff> handoff(
      Handoff{std::vector<std::string>(shown.size()), std::vector<char>(shown.size(), 0)});
  std::atomic<bool> failed{false};
  std::atomic<size_t> next{0};
  transaction.state().threads().spawn_many([&] {
    for (size_t p = next.fetch_add(1); p < shown.size() && !failed.load(std::memory_order_relaxed);
         p = next.fetch_add(1)) {
      const size_t i = shown[p];
      const alt::Answers &answers = *modules[i]->answers;
      const Module &module = answers.bindings().module();
      std::string part = p == 0 ? "{\"modules\":{" : ",";
      append_json_string(part, names[i]);
      part += ":{\"bindings\":[";
      bool first = true;
#define TORVANE_REPORT_FAMILY(K) family_entries<binding::K>(answers, module, part, first);
      TORVANE_REPORT_FAMILY(Key)
      TORVANE_REPORT_FAMILY(KeyExpect)
      TORVANE_REPORT_FAMILY(KeyTypeAlias)
      TORVANE_REPORT_FAMILY(KeyExport)
      TORVANE_REPORT_FAMILY(KeyDecorator)
      TORVANE_REPORT_FAMILY(KeyDecoratedFunction)
      TORVANE_REPORT_FAMILY(KeyUndecoratedFunction)
      TORVANE_REPORT_FAMILY(KeyUndecoratedFunctionRange)
      TORVANE_REPORT_FAMILY(KeyClass)
      TORVANE_REPORT_FAMILY(KeyTParams)
      TORVANE_REPORT_FAMILY(KeyClassBaseType)
      TORVANE_REPORT_FAMILY(KeyClassField)
      TORVANE_REPORT_FAMILY(KeyClassSynthesizedFields)
      TORVANE_REPORT_FAMILY(KeyVariance)
      TORVANE_REPORT_FAMILY(KeyClassChecks)
      TORVANE_REPORT_FAMILY(KeyAnnotation)
      TORVANE_REPORT_FAMILY(KeyClassMetadata)
      TORVANE_REPORT_FAMILY(KeyDjangoRelations)
      TORVANE_REPORT_FAMILY(KeyClassMro)
      TORVANE_REPORT_FAMILY(KeyClassDisjointBase)
      TORVANE_REPORT_FAMILY(KeyAbstractClassCheck)
      TORVANE_REPORT_FAMILY(KeyClassSubscriptSymmetry)
      TORVANE_REPORT_FAMILY(KeyLegacyTypeParam)
      TORVANE_REPORT_FAMILY(KeyYield)
      TORVANE_REPORT_FAMILY(KeyYieldFrom)
#undef TORVANE_REPORT_FAMILY
      part += "\n],\"errors\":";
      part += module_errors[i];
      part += "]}";
      std::string().swap(module_errors[i]);

      auto h = handoff.lock();
      h->parts[p] = std::move(part);
      h->built[p] = 1;
      if (h->handing) continue;
      h->handing = true;
      while (h->handed < h->parts.size() && h->built[h->handed] && h->status.ok()) {
        std::string ready = std::move(h->parts[h->handed]);
        h.unlock();
        Status written = sink(ready);
        std::string().swap(ready);
        h.relock();
        ++h->handed;
        if (!written.ok()) {
          h->status = std::move(written);
          failed.store(true, std::memory_order_relaxed);
        }
      }
      h->handing = false;
    }
  });
  Handoff done = std::move(*handoff.lock());
  TORVANE_RETURN_IF_ERROR(std::move(done.status));
  TORVANE_CHECK(done.handed == done.parts.size(), "every part of the debug info is written");
  return sink("}}");
}

std::string debug_info(Transaction &transaction, std::span<const Handle> handles, bool javascript) {
  std::string text;
  Status done = write_debug_info(transaction, handles, javascript, [&](std::string_view piece) {
    text += piece;
    return Status(Ok{});
  });
  TORVANE_CHECK(done.ok(), "building the debug info in memory cannot fail");
  return text;
}

} // namespace torvane::report
