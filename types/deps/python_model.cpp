#include "types/deps/python_model.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace torvane {
namespace detail {

const InternedText *intern_text(std::string_view text) {
  static std::mutex mu;
  static std::unordered_map<std::string_view, const InternedText *> *index =
      new std::unordered_map<std::string_view, const InternedText *>();
  static std::deque<InternedText> *store = new std::deque<InternedText>();
  std::lock_guard lock(mu);
  if (auto it = index->find(text); it != index->end()) return it->second;
  Hasher h;
  h.add_str(text);
  store->push_back(InternedText{std::string(text), h.finish()});
  const InternedText *rec = &store->back();
  index->emplace(rec->text, rec);
  return rec;
}

} // namespace detail

Name ModuleName::first_component() const {
  std::string_view s = as_str();
  return Name(s.substr(0, s.find('.')));
}

std::vector<Name> ModuleName::components() const {
  std::vector<Name> out;
  std::string_view s = as_str();
  while (true) {
    size_t dot = s.find('.');
    out.emplace_back(s.substr(0, dot));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

ModuleStyle ModulePath::style() const {
  std::string_view p = as_str();
  return p.size() >= 4 && p.substr(p.size() - 4) == ".pyi" ? ModuleStyle::Interface
                                                           : ModuleStyle::Executable;
}

std::shared_ptr<const ModuleData> Module::empty_data() {
  static const auto *data = new std::shared_ptr<const ModuleData>(
      std::make_shared<const ModuleData>(ModuleData{ModuleName(), ModulePath(), std::string()}));
  return *data;
}

NestingContext NestingContext::class_(Identifier id, NestingContext parent) {
  NestingContext c;
  c.node_ = std::make_shared<const NestingNode>(
      NestingNode{Kind::Class, std::move(id), std::move(parent)});
  return c;
}

NestingContext NestingContext::function(Identifier id, NestingContext parent) {
  NestingContext c;
  c.node_ = std::make_shared<const NestingNode>(
      NestingNode{Kind::Function, std::move(id), std::move(parent)});
  return c;
}

NestingContext::Kind NestingContext::kind() const { return node_ ? node_->kind : Kind::Toplevel; }
const Identifier &NestingContext::id() const { return node_->id; }
const NestingContext &NestingContext::parent() const { return node_->parent; }

bool operator==(const NestingContext &a, const NestingContext &b) {
  if (a.node_ == b.node_) return true;
  if (!a.node_ || !b.node_) return false;
  return a.node_->kind == b.node_->kind && a.node_->id == b.node_->id &&
         a.node_->parent == b.node_->parent;
}

int QName::cmp(const QName &a, const QName &b) {
  if (int c = compare(a.id(), b.id())) return c;
  if (int c = compare(a.range(), b.range())) return c;
  if (int c = compare(a.module_name(), b.module_name())) return c;
  return compare(a.module_path(), b.module_path());
}

} // namespace torvane
