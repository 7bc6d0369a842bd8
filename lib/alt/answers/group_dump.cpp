/*
 * Renders one driven group as a text report: its members, the reads between them and how strongly
 * they hang together. `iterative_resolve_scc` asks for the threshold first and prints the report
 * to stderr only when that is non-zero and the group has at least that many members. The report
 * turns the group's `node_state` into a graph of vector positions, with edges taken from the read
 * histories the members kept. It then runs one component search over that graph repeatedly, each
 * time with another edge filter, to show which reads hold the group together. The group itself is
 * only read.
 */
#include "lib/alt/answers/group_dump.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace torvane::alt {

namespace {
// Taken while the program starts, so that the dump can say when in the run a drive happened.
const std::chrono::steady_clock::time_point g_started = std::chrono::steady_clock::now();

double millis_between(std::chrono::steady_clock::time_point a,
                      std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// SIZE_MAX until the environment is read.
std::atomic<size_t> g_threshold{SIZE_MAX};
} // namespace

size_t group_dump_threshold() {
  // Relaxed order is enough: no other data is published through this value, and threads that race
  // here merely read the same variable.
  size_t threshold = g_threshold.load(std::memory_order_relaxed);
  if (threshold != SIZE_MAX) [[likely]]
    return threshold;
  const char *v = std::getenv("TORVANE_GROUP_DUMP");
  // Unset gives 0, which turns the dump off, and so does text without a leading number; "500x"
  // counts as 500.
  threshold = v == nullptr ? 0 : static_cast<size_t>(std::strtoull(v, nullptr, 10));
  g_threshold.store(threshold, std::memory_order_relaxed);
  return threshold;
}

// Passing `SIZE_MAX` makes the next query read the environment again; 0 turns the dump off.
void set_group_dump_threshold_for_testing(size_t threshold) {
  g_threshold.store(threshold, std::memory_order_relaxed);
}

namespace {

// The leading word of a debug form: a family's name or a binding's kind.
std::string leading_word(const std::string &text) {
  size_t end = 0;
  // The cast matters because `isalnum` is undefined for negative `char` values. Colons are
  // accepted so that a qualified name is scanned whole and cut afterwards: "a::Foo(3)" gives
  // "a::Foo", then "Foo".
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 ||
                               text[end] == '_' || text[end] == ':')) {
    ++end;
  }
  std::string out = text.substr(0, end);
  const size_t colons = out.rfind("::");
  return colons == std::string::npos ? out : out.substr(colons + 2);
}

// Family in the high half, index in the low: family 2 with index 5 gives 0x200000005. It says
// nothing of the module, so the maps below pair it with the module pointer.
uint64_t packed(const CalcId &c) { return (uint64_t{c.family()} << 32) | c.idx(); }

struct Node {
  CalcId calc;
  std::string label; // family and binding kind
  // Positions in the same node vector, without duplicates or the node itself.
  std::vector<size_t> reads;
};

// The size of the largest strongly connected part of the graph, keeping only the edges `keep`
// accepts (iterative Tarjan: a group holds tens of thousands of members).
size_t largest_part(const std::vector<Node> &nodes,
                    const std::function<bool(size_t, size_t)> &keep) {
  const size_t n = nodes.size();
  constexpr size_t kUnseen = SIZE_MAX;
  std::vector<size_t> index(n, kUnseen), low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<size_t> stack;
  size_t counter = 0, largest = 0;
  struct Frame {
    size_t node;
    // The next entry of `reads` to follow, so that a frame resumes where it left off when a child
    // is finished.
    size_t next;
  };
  std::vector<Frame> frames;
  for (size_t root = 0; root < n; ++root) {
    if (index[root] != kUnseen) continue;
    frames.push_back({root, 0});
    index[root] = low[root] = counter++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!frames.empty()) {
      Frame &f = frames.back();
      const auto &out = nodes[f.node].reads;
      if (f.next < out.size()) {
        // Advanced before any push: growing `frames` can invalidate `f`, which is therefore not
        // touched after the push below.
        const size_t to = out[f.next++];
        if (!keep(f.node, to)) continue;
        if (index[to] == kUnseen) {
          index[to] = low[to] = counter++;
          stack.push_back(to);
          on_stack[to] = true;
          frames.push_back({to, 0});
        } else if (on_stack[to]) {
          // Only nodes still on the stack count; one already taken off belongs to a finished part.
          low[f.node] = std::min(low[f.node], index[to]);
        }
        continue;
      }
      const size_t v = f.node;
      frames.pop_back();
      // Does what a recursive call would do on returning: the parent learns how far back its child
      // reaches.
      if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
      // A node that reaches nothing older than itself closes a part, made of everything above it
      // on the stack. With reads 0->1, 1->0 and 1->2, node 2 closes alone, node 1 gets low 0 and
      // stays, and node 0 closes a part of 2.
      if (low[v] != index[v]) continue;
      size_t size = 0;
      for (;;) {
        const size_t w = stack.back();
        stack.pop_back();
        on_stack[w] = false;
        ++size;
        if (w == v) break;
      }
      largest = std::max(largest, size);
    }
  }
  return largest;
}

template <class K>
std::vector<std::pair<K, size_t>> by_count(const std::map<K, size_t> &counts, size_t limit) {
  std::vector<std::pair<K, size_t>> out(counts.begin(), counts.end());
  // The map hands entries over in key order and the sort is stable, so equal counts stay in key
  // order.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto &a, const auto &b) { return a.second > b.second; });
  if (out.size() > limit) out.resize(limit);
  return out;
}

} // namespace

std::string describe_group(const Scc &scc, std::chrono::steady_clock::time_point drive_start) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<Node> nodes;
  std::map<std::pair<const AnswersBase *, uint64_t>, size_t> position;
  for (const auto &entry : scc.node_state) {
    const CalcId &calc = entry.first;
    const AnswersBase &module = calc.module();
    std::string label = leading_word(module.debug_any_idx(calc.key())) + "/" +
                        leading_word(module.debug_binding(calc.key()));
    // Must come before the push: the current size is the position the node is about to get.
    position.emplace(std::make_pair(calc.module_ptr(), packed(calc)), nodes.size());
    nodes.push_back(Node{calc, std::move(label), {}});
  }
  size_t edges = 0, cross = 0;
  for (const auto &entry : scc.node_state) {
    const SccMemberHistory *h = entry.second.history_if_any();
    if (h == nullptr) continue;
    // A member with no reads noted in its latest pass is shown with those of the pass before.
    const auto &reads = h->reads.empty() ? h->previous_reads : h->reads;
    const size_t from = position.at(std::make_pair(entry.first.module_ptr(), packed(entry.first)));
    for (const SccMemberRead &r : reads) {
      auto it = position.find(std::make_pair(r.key.module_ptr(), packed(r.key)));
      if (it == position.end() || it->second == from) continue;
      auto &out = nodes[from].reads;
      // One edge per pair of members, however often the read was made, so the counts below are of
      // distinct pairs.
      if (std::find(out.begin(), out.end(), it->second) != out.end()) continue;
      out.push_back(it->second);
      ++edges;
      if (r.key.module_ptr() != entry.first.module_ptr()) ++cross;
    }
  }
  std::map<std::string, size_t> labels, modules, cross_kinds, read_kinds;
  for (const Node &node : nodes) {
    ++labels[node.label];
    ++modules[std::string(node.calc.module().module_name().as_str())];
    for (size_t to : node.reads) {
      ++read_kinds[nodes[to].label];
      if (nodes[to].calc.module_ptr() != node.calc.module_ptr())
        ++cross_kinds[node.label + " -> " + nodes[to].label];
    }
  }
  std::string out = fmt::format(
      "group at {}: {} members in {} modules, {} reads between members ({} across modules)\n",
      scc.detected_at.debug(), nodes.size(), modules.size(), edges, cross);
  out += fmt::format("  driven from {:.0f} ms to {:.0f} ms after the program started\n",
                     millis_between(g_started, drive_start), millis_between(g_started, now));
  out += fmt::format("  largest part with every read: {}\n",
                     largest_part(nodes, [](size_t, size_t) { return true; }));
  out += "  members by family/kind:";
  for (const auto &[k, v] : by_count(labels, 30)) out += fmt::format(" {} {},", k, v);
  out += "\n  members by module:";
  for (const auto &[k, v] : by_count(modules, 25)) out += fmt::format(" {} {},", k, v);
  out += "\n  reads across modules by kind:";
  for (const auto &[k, v] : by_count(cross_kinds, 40)) out += fmt::format("\n    {} {}", v, k);
  out += "\n  largest part without reads of one kind (kind: reads of it, part):";
  for (const auto &[k, v] : by_count(read_kinds, 25)) {
    // A plain copy, since the lambda captures it and not every supported compiler can capture a
    // structured binding.
    const std::string kind = k;
    // The nodes stay and only edges into this kind go. A part far below the one with every read
    // means that this kind closes the big cycle.
    const size_t part =
        largest_part(nodes, [&](size_t, size_t to) { return nodes[to].label != kind; });
    out += fmt::format("\n    {}: {} reads, {}", kind, v, part);
  }
  // The members read from other modules, most read first: where the modules' parts meet.
  std::map<std::string, size_t> read_across;
  // Counts a member once however many modules read it, while `read_across` has one line per member
  // and reading module.
  std::map<std::pair<const AnswersBase *, uint64_t>, size_t> hubs;
  for (const Node &node : nodes) {
    for (size_t to : node.reads) {
      const Node &target = nodes[to];
      if (target.calc.module_ptr() == node.calc.module_ptr()) continue;
      ++hubs[std::make_pair(target.calc.module_ptr(), packed(target.calc))];
      ++read_across[fmt::format("{} {} ({}) from {}", target.calc.module().module_name().as_str(),
                                target.calc.module().display_key(target.calc.key()), target.label,
                                node.calc.module().module_name().as_str())];
    }
  }
  out +=
      fmt::format("\n  members read from other modules: {}; the reads most made (member, reader):",
                  hubs.size());
  for (const auto &[k, v] : by_count(read_across, 60)) out += fmt::format("\n    {} {}", v, k);
  out += "\n  largest part with reads inside a module only: ";
  out += fmt::format("{}\n", largest_part(nodes, [&](size_t from, size_t to) {
                       return nodes[from].calc.module_ptr() == nodes[to].calc.module_ptr();
                     }));
  return out;
}

} // namespace torvane::alt
