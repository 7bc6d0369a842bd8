/*
 * Builds the scope chains of definitions and turns them into dotted names. A context is a shared,
 * immutable node that holds its parent, so `display` climbs from the innermost scope to the top
 * level and reads each name back from the module's text by its range. The `QName` printers put the
 * module name in front of that chain. A context must therefore be displayed with the module its
 * ranges were taken from.
 */
#include "python_model/qname.h"

#include "ordered_containers/debug.h"
#include "python_model/internal/text.h"
#include "util/check.h"

#include <vector>

namespace torvane {

std::string ShortIdentifier::debug() const {
  return fmt::format("ShortIdentifier({}..{})", range.start, range.end);
}

NestingContext NestingContext::toplevel() {
  // One top-level node is made on the first call and never freed, so it stays valid while other
  // static objects are destroyed. Later calls only copy the shared pointer.
  static const auto *top = new std::shared_ptr<const Inner>(
      std::make_shared<const Inner>(Inner{Kind::Toplevel, {}, {}}));
  return NestingContext(*top);
}

NestingContext NestingContext::class_(ShortIdentifier name, NestingContext parent) {
  // The new node owns its parent context, so holding an inner scope keeps the whole chain above it
  // alive.
  return NestingContext(std::make_shared<const Inner>(Inner{Kind::Class, name, std::move(parent)}));
}

NestingContext NestingContext::function(ShortIdentifier name, NestingContext parent) {
  return NestingContext(
      std::make_shared<const Inner>(Inner{Kind::Function, name, std::move(parent)}));
}

ShortIdentifier NestingContext::name() const {
  TORVANE_CHECK(!is_toplevel(), "the top level has no name");
  return inner_->name;
}

const NestingContext &NestingContext::parent() const {
  // The top-level node's `parent` is an empty optional, which must not be dereferenced. The
  // returned reference points into this node and lasts only as long as the node does.
  TORVANE_CHECK(!is_toplevel(), "the top level has no parent");
  return *inner_->parent;
}

std::string NestingContext::display(const Module &module) const {
  std::vector<std::string_view> names;
  // The pointer moves through parents that `this` keeps alive, so no context is copied on the way
  // up.
  for (const NestingContext *c = this; !c->is_toplevel(); c = &c->parent()) {
    names.push_back(c->name().text(module));
  }
  std::string out;
  // Names were collected innermost first, so the loop runs backwards: {f, K} gives "K.f". Testing
  // before the decrement ends the loop at zero without wrapping the unsigned index.
  for (size_t i = names.size(); i-- > 0;) {
    out += names[i];
    if (i) out += '.';
  }
  return out;
}

std::optional<std::string> NestingContext::owner_path(const Module &module,
                                                      std::string_view name) const {
  if (module.name().as_str() == "builtins") return std::nullopt;
  std::string chain = display(module);
  // At the top level the chain is empty, and the general format would give "m..x" instead of
  // "m.x".
  if (chain.empty()) return fmt::format("{}.{}", module.name(), name);
  return fmt::format("{}.{}.{}", module.name(), chain, name);
}

std::string NestingContext::debug() const {
  // Each level prints its parent by calling `debug` again, so the recursion is as deep as the
  // scopes are nested.
  switch (kind()) {
  case Kind::Toplevel:
    return "NestingContext(Toplevel)";
  case Kind::Class:
    return fmt::format("NestingContext(Class({}, {}))", inner_->name.debug(),
                       inner_->parent->debug());
  case Kind::Function:
    return fmt::format("NestingContext(Function({}, {}))", inner_->name.debug(),
                       inner_->parent->debug());
  }
  TORVANE_UNREACHABLE("bad nesting context kind");
}

std::string QName::module_qualified_name() const {
  std::string out = module_.name().to_string();
  if (!parent_.is_toplevel()) {
    out += '.';
    out += parent_.display(module_);
  }
  out += '.';
  out += name();
  return out;
}

std::string QName::name_relative_to_module() const {
  if (parent_.is_toplevel()) return std::string(name());
  return fmt::format("{}.{}", parent_.display(module_), name());
}

std::string QName::fmt_with_location() const {
  std::string out = module_.name().to_string();
  if (!parent_.is_toplevel()) {
    out += '.';
    out += parent_.display(module_);
  }
  return fmt::format("{}.{}@{}", out, name(), module_.display_range(range()));
}

std::string QName::debug() const {
  return fmt::format("QName {{ name: Identifier {{ id: {}, range: {}..{} }}, parent: {}, "
                     "module: {}, path: {} }}",
                     debug_quoted(name()), range().start, range().end, parent_.debug(),
                     module_.name().debug(), module_.path().debug());
}

bool operator==(const QName &a, const QName &b) {
  // These must stay the same keys that the ordering below uses, or two names could be unequal with
  // neither one less than the other.
  return a.name() == b.name() && a.range() == b.range() && a.module_name() == b.module_name() &&
         a.module_path() == b.module_path();
}

std::strong_ordering operator<=>(const QName &a, const QName &b) {
  // A later key counts only when the earlier ones tie. An "a" at offset 0 of module z sorts before
  // an "a" at offset 7 of module y, because the range is compared before the module name.
  if (auto c = a.name() <=> b.name(); c != 0) return c;
  if (auto c = a.range().start <=> b.range().start; c != 0) return c;
  if (auto c = a.range().end <=> b.range().end; c != 0) return c;
  if (auto c = a.module_name() <=> b.module_name(); c != 0) return c;
  return a.module_path() <=> b.module_path();
}

} // namespace torvane
