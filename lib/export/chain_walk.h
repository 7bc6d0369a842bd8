// `walk_reexport_chain`: the one course every walk of a re-export chain takes, link by link,
// and where it goes on when it comes back to a (module, name) pair it passed.
//
// Modules that take `*` from each other forward the names of the whole cycle round it, so a
// chain can come back to a module it left. At run time the star import that led into the
// cycle gives back the names as that module had them before it (the other modules take them
// from the partly run module), so the walk steps back to that binding
// (`Exports::location_before_cycle`): first at the module it came back to, else at the next
// module of the loop that has one. Each step back goes further back in its module's star
// imports, so a walk ends. A loop with no earlier binding anywhere ends with no answer.

#pragma once

#include "lib/export/exports.h"

#include <boost/container/small_vector.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace torvane {

// A (module, name) pair of a chain.
struct ChainPair {
  ModuleName module;
  py::Name name;
};

// Where a forwarded location of `name` leads.
inline ChainPair chain_next(const py::Name &name, const ExportLocation &location) {
  return ChainPair{location.module, location.name ? *location.name : name};
}

// The visit of an origin walk: a forward goes on, a defined export ends the chain with its
// facts in `origin`, a name the table lacks ends it unfound.
inline std::optional<ChainPair> origin_visit(ExportOrigin &origin, const Exports &exports,
                                             const py::Name &name, const ExportLocation *location) {
  if (location == nullptr) return std::nullopt;
  if (!location->is_defined()) return chain_next(name, *location);
  origin.found = true;
  origin.is_final = location->defined.is_final;
  if (const FinalName *final_name = exports.definitions().final_names.get(name)) {
    origin.final_statically_known = final_name->statically_known;
  }
  return std::nullopt;
}

// The visit of a special-export walk: a forward goes on, a defined export ends the chain with
// its special export (if any) in `special`, a name the table lacks ends it with none.
inline std::optional<ChainPair> special_export_visit(std::optional<SpecialExport> &special,
                                                     const py::Name &name,
                                                     const ExportLocation *location) {
  if (location == nullptr) return std::nullopt;
  if (!location->is_defined()) return chain_next(name, *location);
  special = location->defined.special_export;
  return std::nullopt;
}

// Walks the chain of `name` from `module`. `module` and `name` are left at the pair the walk
// stopped at.
//   read(module, name) -> std::optional<Node>: reads one module (a `Node` has a member
//     `const ExportLocation *location`, null when the table lacks the name); none ends the walk
//     (read has noted why).
//   step_back(module, name, node, limit) -> std::optional<ChainStepBack>: the earlier binding
//     of a pair the walk came back to.
//   visit(module, name, node, location) -> std::optional<ChainPair>: the location taken at a
//     pair; the pair the walk goes on at (`chain_next` of a forward), or none to end it.
// Returns false when the chain comes round with nowhere earlier to go.
template <typename Read, typename StepBack, typename Visit>
bool walk_reexport_chain(ModuleName &module, py::Name &name, Read &&read, StepBack &&step_back,
                         Visit &&visit) {
  using Node = typename std::invoke_result_t<Read &, ModuleName, const py::Name &>::value_type;
  struct Pair {
    ModuleName module;
    py::Name name;
    Node node;
    // The star imports the binding taken here considered (see `location_before_cycle`).
    size_t limit;
  };
  // Chains are short: no heap list for them.
  boost::container::small_vector<Pair, 4> path;
  // The latest visit of the pair, if any (a step back visits a pair again).
  auto latest = [&](ModuleName m, const py::Name &n) -> std::optional<size_t> {
    for (size_t i = path.size(); i-- > 0;) {
      if (path[i].module == m && path[i].name == n) return i;
    }
    return std::nullopt;
  };
  for (;;) {
    std::optional<ExportLocation> stepped;
    const ExportLocation *location = nullptr;
    if (std::optional<size_t> at = latest(module, name)) {
      // Round a cycle: the loop is what the walk passed since it was here.
      const size_t end = path.size();
      for (size_t i = *at; i < end && !stepped; ++i) {
        // A pair may be on the loop more than once; its latest visit has its limit.
        const size_t last = *latest(path[i].module, path[i].name);
        if (last != i) continue;
        std::optional<ChainStepBack> back =
            step_back(path[i].module, path[i].name, path[i].node, path[i].limit);
        if (!back) continue;
        stepped = std::move(back->location);
        module = path[i].module;
        name = path[i].name;
        Node node = path[i].node;
        path.push_back(Pair{module, name, std::move(node), back->limit});
      }
      if (!stepped) return false;
      location = &*stepped;
    } else {
      std::optional<Node> node = read(module, name);
      if (!node) return true;
      location = node->location;
      path.push_back(Pair{module, name, std::move(*node), SIZE_MAX});
    }
    std::optional<ChainPair> next = visit(module, name, path.back().node, location);
    if (!next) return true;
    module = next->module;
    name = next->name;
  }
}

} // namespace torvane
