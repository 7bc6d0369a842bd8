// File: lib/report/debug_info/debug_info.cpp

#include "lib/report/debug_info/debug_info.h"

#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/families.h"
#include "lib/binding/bindings.h"
#include "util/check.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <unordered_map>
#include <vector>

namespace torvane::report {

namespace {

using OrderedJson = nlohmann::ordered_json;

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

template <class K>
void family_entries(const alt::Answers &answers, const Module &module, OrderedJson &out) {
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
    OrderedJson entry = OrderedJson::object();
    entry["key"] = index.idx_to_key(idx).display(ctx);
    entry["location"] = module.display_range(range).to_string();
    entry["binding"] = binding::display_family_binding(binding, bindings.table());
    entry["result"] = std::move(result);
    out.push_back(std::move(entry));
  }
}

void replace_all(std::string &text, std::string_view pattern) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  size_t at = 0;
  for (size_t hit = text.find(pattern); hit != std::string::npos;
       hit = text.find(pattern, hit + pattern.size())) {
    out.append(text, at, hit - at);
    out.push_back('\n');
    at = hit;
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

} // namespace

bool wants_javascript(const std::filesystem::path &file) {
  std::string name = file.filename().string();
  if (name.empty() || name == "..") return false;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.substr(dot + 1) == "js";
}

std::string debug_info(Transaction &transaction, std::span<const Handle> handles, bool javascript) {
  std::vector<std::shared_ptr<const ModuleAnswers>> modules;
  for (const Handle &h : handles) {
    std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(h);
    if (!answers) TORVANE_FATAL("Everything to be computed for debug info");
    modules.push_back(std::move(answers));
  }
  std::unordered_map<ModulePath, OrderedJson> errors;
  error::CollectedErrors collected = transaction.get_errors(handles).collect_errors();
  for (const std::vector<error::Error> *list : {&collected.shown, &collected.reveal_types}) {
    for (const error::Error &e : *list) {
      OrderedJson entry = OrderedJson::object();
      entry["location"] = e.display_range().to_string();
      entry["message"] = e.msg_details() ? fmt::format("{}\n{}", e.msg_header(), *e.msg_details())
                                         : e.msg_header();
      auto [it, inserted] = errors.try_emplace(e.module().path(), OrderedJson::array());
      it->second.push_back(std::move(entry));
    }
  }
  // A module's diagnostics go to the first module of their path; a name met again keeps its
  // place and takes the later module's record.
  std::vector<OrderedJson> module_errors(modules.size(), OrderedJson::array());
  std::vector<size_t> shown;
  std::unordered_map<std::string_view, size_t> slot_of_name;
  for (size_t i = 0; i < modules.size(); ++i) {
    const Module &module = modules[i]->answers->bindings().module();
    if (auto it = errors.find(module.path()); it != errors.end()) {
      module_errors[i] = std::move(it->second);
      errors.erase(it);
    }
    auto [at, fresh] = slot_of_name.try_emplace(module.name().as_str(), shown.size());
    if (fresh)
      shown.push_back(i);
    else
      shown[at->second] = i;
  }
  // Each module's part of the text is built on its own, on every worker of the run's pool: the
  // parts joined are the text of the whole document, with no document held in between. A part
  // starts with the separator before its member and ends with its record's closing brace, so
  // neither line-break pattern crosses two parts.
  std::vector<std::string> parts(shown.size());
  std::atomic<size_t> next{0};
  transaction.state().threads().spawn_many([&] {
    for (size_t p = next.fetch_add(1); p < shown.size(); p = next.fetch_add(1)) {
      const size_t i = shown[p];
      const alt::Answers &answers = *modules[i]->answers;
      const Module &module = answers.bindings().module();
      OrderedJson bindings = OrderedJson::array();
#define TORVANE_REPORT_FAMILY(K) family_entries<binding::K>(answers, module, bindings);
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
      OrderedJson record = OrderedJson::object();
      record["bindings"] = std::move(bindings);
      record["errors"] = std::move(module_errors[i]);
      std::string part = p == 0 ? "{\"modules\":{" : ",";
      part += OrderedJson(std::string(module.name().as_str()))
                  .dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
      part += ':';
      part += record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
      replace_all(part, "{\"key\":");
      replace_all(part, "],\"errors\":");
      parts[p] = std::move(part);
    }
  });
  size_t size = 0;
  for (const std::string &part : parts) size += part.size();
  std::string text = javascript ? "var data = " : "";
  text.reserve(text.size() + size + 16);
  if (parts.empty()) text += "{\"modules\":{";
  for (std::string &part : parts) {
    text += part;
    std::string().swap(part);
  }
  text += "}}";
  return text;
}

} // namespace torvane::report
