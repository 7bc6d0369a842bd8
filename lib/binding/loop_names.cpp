#include "lib/binding/loop_names.h"

#include "python_parser/visitor.h"

#include <string_view>
#include <utility>
#include <vector>

namespace torvane::binding {

namespace {

bool is_loop(py::NodeRef node) { return node.is<py::StmtFor>() || node.is<py::StmtWhile>(); }

// One walk over a loop statement: every loop met on the way (the first is the statement
// itself) collects its names, and hands them to the loop around it when it closes.
class Scan final : public py::SourceOrderVisitor {
public:
  explicit Scan(SmallMap<TextRange, LoopNames> &out) : out_(out) {}

  py::TraversalSignal enter(py::NodeRef node) override {
    if (is_loop(node)) {
      open_.push_back(Open{node.range(), {}, scope_depth_});
    } else if (is_scope(node)) {
      ++scope_depth_;
    } else if (const auto *d = node.dyn<py::StmtDelete>()) {
      for (const py::Expr &t : d->targets) add_deleted_target(t);
    } else if (const auto *h = node.dyn<py::ExceptHandler>()) {
      if (h->name) add_deleted(h->name->id);
    } else if (const auto *n = node.dyn<py::ExprName>()) {
      add(n->id);
    } else if (const auto *id = node.dyn<py::Identifier>()) {
      add_identifier(*id);
    } else if (node.is<py::StmtIpyEscapeCommand>() || node.is<py::ExprIpyEscapeCommand>()) {
      // A shell escape can assign names the checker does not see.
      top().all = true;
    }
    return py::TraversalSignal::Traverse;
  }

  void leave(py::NodeRef node) override {
    if (is_scope(node)) --scope_depth_;
    if (!is_loop(node)) return;
    Open done = std::move(open_.back());
    open_.pop_back();
    if (!open_.empty()) {
      LoopNames &outer = open_.back().names;
      outer.all = outer.all || done.names.all;
      for (const py::Name &n : done.names.names) outer.names.insert(n);
      if (open_.back().scope_depth == done.scope_depth) {
        for (const py::Name &n : done.names.deleted) outer.deleted.insert(n);
      }
    }
    out_.insert(done.range, std::move(done.names));
  }

private:
  struct Open {
    TextRange range;
    LoopNames names;
    // The definitions (functions, classes) the loop sits in, within the scanned statement.
    uint32_t scope_depth = 0;
  };

  LoopNames &top() { return open_.back().names; }

  // Statements only bind in functions and classes, so only these bodies are other scopes.
  static bool is_scope(py::NodeRef node) {
    return node.is<py::StmtFunctionDef>() || node.is<py::StmtClassDef>();
  }

  // A deletion in a function or class inside the loop is not one of the loop's scope.
  void add_deleted(const py::Name &name) {
    if (!name.empty() && open_.back().scope_depth == scope_depth_)
      open_.back().names.deleted.insert(name);
  }

  void add_deleted_target(const py::Expr &target) {
    if (const auto *n = target.dyn<py::ExprName>()) {
      add_deleted(n->id);
    } else if (const auto *l = target.dyn<py::ExprList>()) {
      for (const py::Expr &e : l->elts) add_deleted_target(e);
    } else if (const auto *t = target.dyn<py::ExprTuple>()) {
      for (const py::Expr &e : t->elts) add_deleted_target(e);
    }
  }

  void add(const py::Name &name) {
    if (!name.empty()) top().names.insert(name);
  }

  // Imports and relative modules hold dotted names in one identifier: `import a.b` binds `a`.
  // Each part counts, as does `*`, which may bind anything.
  void add_identifier(const py::Identifier &id) {
    std::string_view text = id.view();
    if (text == "*") {
      top().all = true;
      return;
    }
    if (text.find('.') == std::string_view::npos) {
      // A plain identifier is its own name: no need to find its text again.
      add(id.id);
      return;
    }
    size_t start = 0;
    while (start <= text.size()) {
      size_t dot = text.find('.', start);
      if (dot == std::string_view::npos) dot = text.size();
      add_text(text.substr(start, dot - start));
      start = dot + 1;
    }
  }

  // A text no name was ever made of cannot be the name of a flow entry.
  void add_text(std::string_view text) {
    if (text.empty()) return;
    if (std::optional<py::Name> n = py::Name::find(text)) add(*n);
  }

  SmallMap<TextRange, LoopNames> &out_;
  std::vector<Open> open_;
  uint32_t scope_depth_ = 0;
};

} // namespace

const LoopNames &LoopNameCache::of(py::NodeRef loop) {
  TORVANE_CHECK(is_loop(loop), "loop names asked of a statement that is not a loop");
  if (const LoopNames *known = by_range_.get(loop.range())) return *known;
  Scan scan(by_range_);
  py::walk_source_order(loop, scan);
  const LoopNames *found = by_range_.get(loop.range());
  TORVANE_CHECK(found != nullptr, "the scan of a loop records the loop");
  return *found;
}

} // namespace torvane::binding
