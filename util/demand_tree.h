// The demand-tree report (`check --report-demand-tree`): which module asked which other module
// for what during a check, as a tree of requests made while another was being answered.
//
// The engine opens a `DemandSpan` around each cross-module answer request and calls
// `DemandCollector::attach` for requests that do no nested work. Open edges live on a
// per-thread stack, so nesting follows the calls on one thread: an edge becomes a child of the
// edge that was innermost open on its thread when it completed, or a root when none was.
// Parents therefore complete after their children.

#pragma once

#include "util/lock.h"

#include <string>
#include <utility>
#include <vector>

namespace torvane {

struct DemandKind {
  enum class Type : uint8_t { Load, Exports, Answer };
  Type type;
  // The reason of Load and Exports; the key's text of Answer.
  std::string text;

  static DemandKind load(std::string reason) { return {Type::Load, std::move(reason)}; }
  static DemandKind exports(std::string reason) { return {Type::Exports, std::move(reason)}; }
  static DemandKind answer(std::string key) { return {Type::Answer, std::move(key)}; }
};

struct DemandEdge {
  DemandKind kind;
  std::string from;   // the requesting module
  std::string target; // the module asked
  std::vector<DemandEdge> children;
};

class DemandCollector {
public:
  // Appends the edge to the innermost open edge of this thread, or to the roots.
  void attach(DemandEdge edge);
  // Moves every completed root out.
  std::vector<DemandEdge> take_roots();

private:
  Mutex<std::vector<DemandEdge>> roots_;
};

// One open edge of the calling thread; when it ends it is attached through the collector.
class DemandSpan {
public:
  static DemandSpan open(DemandCollector &collector, DemandEdge edge);
  ~DemandSpan();
  DemandSpan(DemandSpan &&other) noexcept : collector_(std::exchange(other.collector_, nullptr)) {}
  DemandSpan(const DemandSpan &) = delete;
  DemandSpan &operator=(const DemandSpan &) = delete;

private:
  explicit DemandSpan(DemandCollector *collector) : collector_(collector) {}
  DemandCollector *collector_;
};

// The report: "module_steps" (module name and last step, sorted by module name) and
// "demand_tree" (the roots), as JSON indented by two spaces.
std::string report_json(std::vector<std::pair<std::string, std::string>> module_steps,
                        const std::vector<DemandEdge> &roots);

} // namespace torvane
