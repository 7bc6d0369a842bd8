/*
 * Collects cross-module requests as a tree and prints it as JSON. Opening a span pushes its edge
 * on the calling thread's stack; the destructor pops it and passes it to attach, which files it
 * under the edge now on top or, with none open, among the collector's locked roots. Open edges
 * stay on their own thread, so only the roots need the lock.
 */
#include "util/demand_tree.h"

#include "util/check.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace torvane {

namespace {

// The innermost open edge is last. Spans on one thread must end in reverse order of opening,
// because the destructor pops whatever edge is on top.
thread_local std::vector<DemandEdge> t_open;

nlohmann::ordered_json edge_json(const DemandEdge &edge) {
  nlohmann::ordered_json kind;
  switch (edge.kind.type) {
  case DemandKind::Type::Load:
    kind["type"] = "load";
    kind["reason"] = edge.kind.text;
    break;
  case DemandKind::Type::Exports:
    kind["type"] = "exports";
    kind["reason"] = edge.kind.text;
    break;
  case DemandKind::Type::Answer:
    kind["type"] = "answer";
    kind["key"] = edge.kind.text;
    break;
  }
  nlohmann::ordered_json out;
  out["from"] = edge.from;
  out["target"] = edge.target;
  out["kind"] = std::move(kind);
  // A leaf gets no "children" key at all rather than an empty array.
  if (!edge.children.empty()) {
    nlohmann::ordered_json children = nlohmann::ordered_json::array();
    for (const DemandEdge &child : edge.children) children.push_back(edge_json(child));
    out["children"] = std::move(children);
  }
  return out;
}

} // namespace

void DemandCollector::attach(DemandEdge edge) {
  if (!t_open.empty()) {
    t_open.back().children.push_back(std::move(edge));
    return;
  }
  roots_.lock()->push_back(std::move(edge));
}

std::vector<DemandEdge> DemandCollector::take_roots() { return std::move(*roots_.lock()); }

DemandSpan DemandSpan::open(DemandCollector &collector, DemandEdge edge) {
  t_open.push_back(std::move(edge));
  return DemandSpan(&collector);
}

DemandSpan::~DemandSpan() {
  // A moved-from span has a null collector, so the edge is closed once, by the span that took it
  // over.
  if (!collector_ || t_open.empty()) return;
  DemandEdge edge = std::move(t_open.back());
  // Popped before attaching: were the edge still on the stack, attach would file it under itself.
  t_open.pop_back();
  collector_->attach(std::move(edge));
}

std::string report_json(std::vector<std::pair<std::string, std::string>> module_steps,
                        const std::vector<DemandEdge> &roots) {
  // Stable, so several steps of one module stay in the order given.
  std::stable_sort(module_steps.begin(), module_steps.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  for (const auto &[module, step] : module_steps) {
    nlohmann::ordered_json entry;
    entry["module"] = module;
    entry["last_step"] = step;
    steps.push_back(std::move(entry));
  }
  nlohmann::ordered_json tree = nlohmann::ordered_json::array();
  for (const DemandEdge &edge : roots) tree.push_back(edge_json(edge));
  nlohmann::ordered_json report;
  report["module_steps"] = std::move(steps);
  report["demand_tree"] = std::move(tree);
  try {
    // Invalid UTF-8 in a name or reason is replaced here instead of making dump throw.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const nlohmann::json::exception &) {
    TORVANE_FATAL("demand tree report should always serialize");
  }
}

} // namespace torvane
