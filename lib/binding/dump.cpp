// The debug dump of a module's bindings and the completeness check of its tables.

#include "lib/binding/dump.h"

#include "config/error_kind.h"

#include <fmt/format.h>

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
