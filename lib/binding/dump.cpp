// The debug dump of a module's bindings and the completeness check of its tables.

#include "lib/binding/dump.h"

#include "config/error_kind.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace torvane::binding {

namespace {

template <class K> void dump_family(const Bindings &b, std::string_view family, std::string &out) {
  const auto &fam = b.table().family<K>();
  KeyContext ctx = b.key_context();
  size_t n = fam.index.len();
  for (size_t i = 0; i < n; ++i) {
    Idx<K> idx = Idx<K>::from_position(i);
    std::string key = fam.index.idx_to_key(idx).display(ctx);
    const auto *v = fam.slots.get(i);
    std::string value = v != nullptr ? display_family_binding(*v, b.table()) : "<no binding>";
    out += fmt::format("{} {}  {} = {}\n", family, idx.idx(), key, value);
  }
}

template <class K>
void lacking_family(const Bindings &b, std::string_view family, std::vector<std::string> &out) {
  const auto &fam = b.table().family<K>();
  KeyContext ctx = b.key_context();
  for (size_t i = 0; i < fam.index.len(); ++i) {
    if (fam.slots.get(i) != nullptr) continue;
    out.push_back(
        fmt::format("{} {}", family, fam.index.idx_to_key(Idx<K>::from_position(i)).display(ctx)));
  }
}

} // namespace

std::string dump_bindings(const Bindings &b) {
  std::string out;
#define TORVANE_KEY_FAMILY(K, B, E) dump_family<K>(b, #K, out);
#include "lib/binding/key_kinds.def"
  for (const error::Error &e : b.binding_errors().errors()) {
    out += fmt::format("error {} {}: {}\n", b.module().display_range(e.range()).to_string(),
                       to_name(e.error_kind()), e.msg_header());
  }
  if (const auto &pytest = b.pytest_binding_info()) {
    auto join = [](const std::vector<std::string> &v) {
      return fmt::format("{}", fmt::join(v, ", "));
    };
    out += fmt::format("pytest aliases=[{}] fixture_aliases=[{}] mark_aliases=[{}]\n",
                       join(pytest->aliases.pytest_aliases), join(pytest->aliases.fixture_aliases),
                       join(pytest->aliases.mark_aliases));
    for (const auto &[name, defs] : pytest->fixtures) {
      std::string where;
      if (defs.module_definition) {
        where += fmt::format(" module={}",
                             b.module().display_range(*defs.module_definition).to_string());
      }
      for (const auto &[cls, range] : defs.class_definitions) {
        where += fmt::format(" class{}={}", cls.idx(), b.module().display_range(range).to_string());
      }
      out += fmt::format("pytest fixture {}:{}\n", name, where);
    }
  }
  for (const NotBoundYet &n : b.not_bound_yet()) {
    out += fmt::format("not bound yet {}: {}\n", b.module().display_range(n.range).to_string(),
                       n.what);
  }
  return out;
}

std::vector<std::string> keys_lacking_bindings(const Bindings &b) {
  std::vector<std::string> out;
#define TORVANE_KEY_FAMILY(K, B, E) lacking_family<K>(b, #K, out);
#include "lib/binding/key_kinds.def"
  return out;
}

} // namespace torvane::binding
