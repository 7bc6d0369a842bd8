#include "lib/report/trace/trace.h"

#include "lib/report/dependency_graph/dependency_graph.h"
#include "lib/report/lookup/definitions.h"
#include "lib/state/lsp/ide.h"
#include "python_parser/visitor.h"
#include "types/display.h"

#include "util/json_text.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torvane::report {

namespace {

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

// Members in the order of their first setting, a later setting replacing the value in place.
template <class V> class Members {
public:
  void set(std::string key, V value) {
    auto [it, added] = index_.try_emplace(key, members_.size());
    if (added) {
      members_.emplace_back(std::move(key), std::move(value));
    } else {
      members_[it->second].second = std::move(value);
    }
  }
  const std::vector<std::pair<std::string, V>> &members() const { return members_; }

private:
  std::vector<std::pair<std::string, V>> members_;
  std::unordered_map<std::string, size_t> index_;
};

class ModuleTrace {
public:
  ModuleTrace(Transaction &transaction, const Handle &handle, const Module &module)
      : lookup_(transaction, handle), module_(module) {}

  void statement(const py::Stmt &s) {
    py::recurse_exprs(s, [&](const py::Expr &e) { expression(e); });
  }

  // The module's record as the JSON library prints it with an indent of two, every line four
  // spaces further in: the record sits two levels deep in the document.
  std::string record(std::string_view name, std::string_view path) const {
    std::string out = "    {\n      \"name\": ";
    append_json_string(out, name);
    out += ",\n      \"path\": ";
    append_json_string(out, path);
    out += ",\n      \"types\": ";
    if (types_.members().empty()) out += "{}";
    for (size_t i = 0; i < types_.members().size(); ++i) {
      const auto &[key, type] = types_.members()[i];
      out += i ? ",\n        " : "{\n        ";
      append_json_string(out, key);
      out += ": ";
      append_json_string(out, type);
      if (i + 1 == types_.members().size()) out += "\n      }";
    }
    out += ",\n      \"definitions\": ";
    if (definitions_.members().empty()) out += "{}";
    for (size_t i = 0; i < definitions_.members().size(); ++i) {
      const auto &[key, site] = definitions_.members()[i];
      out += i ? ",\n        " : "{\n        ";
      append_json_string(out, key);
      out += ": [\n          ";
      append_json_string(out, site.first);
      out += ",\n          ";
      append_json_string(out, site.second);
      out += "\n        ]";
      if (i + 1 == definitions_.members().size()) out += "\n      }";
    }
    out += "\n    }";
    return out;
  }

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
    // The type hover shows there: the expression's recorded type is not it for a target (an
    // augmented assignment's name, a class field declared in a base), nor for a class base
    // such as `NamedTuple`, which records none. An attribute is asked at its name.
    const auto *attribute = e.dyn<py::ExprAttribute>();
    const uint32_t query = attribute != nullptr ? attribute->attr.range.start : e.range().start;
    std::optional<Type> type =
        ide::get_type_at_impl_with_options(lookup_.transaction(), lookup_.handle(), query, true);
    if (type) types_.set(key, display_string(*type));
    if (!targets.empty()) {
      const DefinitionItem &d = targets.front();
      definitions_.set(
          key, std::pair(path_text(d.module.path()), d.module.display_range(d.range).to_string()));
    }
  }

  DefinitionLookup lookup_;
  Module module_;
  Members<std::string> types_;
  Members<std::pair<std::string, std::string>> definitions_;
};

} // namespace

std::string trace(Transaction &transaction, std::span<const Handle> handles) {
  // Each module's record is built and printed on its own, on every worker of the run's pool,
  // and the records are joined in handle order. The largest modules are taken first, so that
  // none of them (`builtins`, the larger checked files) starts last and finishes alone.
  std::vector<std::string> parts(handles.size());
  std::vector<std::shared_ptr<const Load>> loads(handles.size());
  std::vector<size_t> order;
  order.reserve(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    loads[i] = transaction.get_load(handles[i]);
    if (loads[i]) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return loads[a]->module.contents().size() > loads[b]->module.contents().size();
  });
  std::atomic<size_t> next{0};
  transaction.state().threads().spawn_many([&] {
    for (size_t k = next.fetch_add(1); k < order.size(); k = next.fetch_add(1)) {
      const size_t i = order[k];
      const Handle &h = handles[i];
      std::shared_ptr<const Load> load = std::move(loads[i]);
      std::shared_ptr<const py::Parsed> ast = transaction.get_ast(h);
      if (!ast) continue;
      ModuleTrace trace(transaction, h, load->module);
      // Expressions of every statement at any depth, in source order.
      for (const py::Stmt &s : ast->module.body) trace.statement(s);
      parts[i] = trace.record(h.module().as_str(), path_text(h.path()));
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
