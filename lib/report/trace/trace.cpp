// File: lib/report/trace/trace.cpp

#include "lib/report/trace/trace.h"

#include "lib/report/dependency_graph/dependency_graph.h"
#include "lib/report/lookup/definitions.h"
#include "python_parser/visitor.h"
#include "types/display.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <vector>

namespace torvane::report {

namespace {

using OrderedJson = nlohmann::ordered_json;

// The path as the report writes it: a file's path as text, a built-in stub's display text.
std::string path_text(const ModulePath &path) {
  switch (path.kind()) {
  case ModulePathKind::FileSystem:
  case ModulePathKind::Namespace:
  case ModulePathKind::Memory:
    return lossy_path_text(path.as_path());
  case ModulePathKind::BundledTypeshed:
  case ModulePathKind::BundledTypeshedThirdParty:
  case ModulePathKind::BundledThirdParty:
    return path.to_string();
  }
  return path.to_string();
}

class ModuleTrace {
public:
  ModuleTrace(Transaction &transaction, const Handle &handle, const Module &module)
      : lookup_(transaction, handle), module_(module) {}

  void statement(const py::Stmt &s) {
    py::recurse_exprs(s, [&](const py::Expr &e) { expression(e); });
  }

  OrderedJson take_types() { return std::move(types_); }
  OrderedJson take_definitions() { return std::move(definitions_); }

private:
  void expression(const py::Expr &e) {
    std::vector<DefinitionItem> targets;
    if (const auto *n = e.dyn<py::ExprName>()) {
      if (n->id.empty()) return;
      targets = n->ctx == py::ExprContext::Store ? lookup_.definition_at(n->range)
                                                 : lookup_.name_use(n->range);
    } else if (const auto *a = e.dyn<py::ExprAttribute>()) {
      targets = lookup_.attribute(a->value.range(), a->attr.view());
    } else {
      return;
    }
    const std::string key = module_.display_range(e.range()).to_string();
    std::optional<Type> type = lookup_.type_at(e.range());
    // A target has no recorded expression type; hovering it shows the type it binds.
    if (!type && e.is<py::ExprName>()) type = lookup_.definition_type(e.range());
    if (type) types_[key] = display_string(*type);
    if (!targets.empty()) {
      const DefinitionItem &d = targets.front();
      definitions_[key] = OrderedJson::array(
          {path_text(d.module.path()), d.module.display_range(d.range).to_string()});
    }
  }

  DefinitionLookup lookup_;
  Module module_;
  OrderedJson types_ = OrderedJson::object();
  OrderedJson definitions_ = OrderedJson::object();
};

} // namespace

std::string trace(Transaction &transaction, std::span<const Handle> handles) {
  // Each module's record is built and printed on its own, on every worker of the run's pool,
  // and the records are joined in handle order. A record printed alone sits two levels deeper
  // in the document: its lines after the first take four more spaces (no string holds a raw
  // line break, so every line break is the printer's).
  std::vector<std::string> parts(handles.size());
  std::atomic<size_t> next{0};
  transaction.state().threads().spawn_many([&] {
    for (size_t i = next.fetch_add(1); i < handles.size(); i = next.fetch_add(1)) {
      const Handle &h = handles[i];
      std::shared_ptr<const Load> load = transaction.get_load(h);
      if (!load) continue;
      std::shared_ptr<const py::Parsed> ast = transaction.get_ast(h);
      if (!ast) continue;
      ModuleTrace trace(transaction, h, load->module);
      // Expressions of every statement at any depth, in source order.
      for (const py::Stmt &s : ast->module.body) trace.statement(s);
      OrderedJson m = OrderedJson::object();
      m["name"] = std::string(h.module().as_str());
      m["path"] = path_text(h.path());
      m["types"] = trace.take_types();
      m["definitions"] = trace.take_definitions();
      const std::string text = m.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
      std::string part = "    ";
      part.reserve(text.size() + text.size() / 8);
      for (char c : text) {
        part += c;
        if (c == '\n') part += "    ";
      }
      parts[i] = std::move(part);
    }
  });
  std::string out = "{\n  \"modules\": [";
  bool first = true;
  for (std::string &part : parts) {
    if (part.empty()) continue;
    out += first ? "\n" : ",\n";
    first = false;
    out += part;
    std::string().swap(part);
  }
  out += first ? "]\n}" : "\n  ]\n}";
  return out;
}

} // namespace torvane::report
