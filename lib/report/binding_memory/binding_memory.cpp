/*
 * Counts the key and binding records of each module, multiplies the counts by the record sizes and
 * renders the result as CSV. Every handle gets its own tally, filled family by family with one key
 * record and one binding record per index position. Workers claim handles through an atomic
 * counter and write to separate slots; the calling thread then merges the slots in handle order
 * and sorts the rows by total bytes. Since ties depend on insertion order, the output does not
 * vary with thread scheduling.
 */
#include "lib/report/binding_memory/binding_memory.h"

#include "lib/binding/bindings.h"
#include "ordered_containers/small_map.h"
#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <tuple>

namespace torvane::report {

namespace {

struct ReportKey {
  ModuleName module;
  // A view of the literals that the family macro makes from its type names, which live as long as
  // the program. A name built at run time would have to outlive the tally.
  std::string_view type;
  std::string ctor;
  // Bytes of a single record, not of the group; the group's total is worked out when the rows are
  // built.
  uint64_t size = 0;

  friend bool operator==(const ReportKey &a, const ReportKey &b) {
    return a.module == b.module && a.type == b.type && a.ctor == b.ctor && a.size == b.size;
  }
  // Feeds the same four fields that equality compares. The two must change together, or equal keys
  // could hash differently and split one row.
  void hash_into(VantorHasher &h) const {
    module.hash_into(h);
    h.write_bytes(type.data(), type.size());
    h.write_bytes(ctor.data(), ctor.size());
    h.write_u64(size);
  }
};

using Tally = SmallMap<ReportKey, uint64_t>;

// A key met before is raised in place and keeps its position; a new one is inserted with a count
// of one. The key is moved only on that second path, after the lookup has finished with it.
void count(Tally &tally, ModuleName module, std::string_view type, std::string ctor,
           uint64_t size) {
  ReportKey key{module, type, std::move(ctor), size};
  if (uint64_t *n = tally.get_mut(key)) {
    ++*n;
    return;
  }
  tally.insert(std::move(key), 1);
}

// Overload resolution prefers the non-template forms for their exact types. They must be declared
// before count_family: its calls depend on template parameters, and argument-dependent lookup
// would search the binding namespace, not this one, so a later overload would be passed over for
// the template.
std::string key_ctor(const binding::Key &k, const binding::KeyContext &) {
  return std::string(binding::key_kind_name(k.kind()));
}
std::string key_ctor(const binding::KeyExpect &k, const binding::KeyContext &) {
  return std::string(binding::key_expect_kind_name(k.kind));
}
template <class K> std::string key_ctor(const K &k, const binding::KeyContext &ctx) {
  return constructor_name(k.debug(ctx));
}
std::string binding_ctor(const binding::Binding &b, const binding::BindingTable &) {
  return std::string(binding::binding_kind_name(b.kind()));
}
std::string binding_ctor(const binding::BindingExpect &b, const binding::BindingTable &) {
  return std::string(binding::binding_expect_kind_name(b.kind()));
}
template <class B> std::string binding_ctor(const B &b, const binding::BindingTable &t) {
  return constructor_name(binding::display_family_binding(b, t));
}

// Whether a binding type has variants of its own, whose names the rows show; the records of a
// single-form type show the type's name (their display text starts with a shorter name).
enum class Forms { Variants, Single };

template <class K, class B>
void count_family(const binding::Bindings &bindings, ModuleName module, std::string_view key_type,
                  std::string_view binding_type, Forms forms, Tally &tally) {
  // Each position contributes one key and one binding, so within a module the two record types of
  // a family always have equal total counts.
  const auto &index = bindings.keys<K>();
  binding::KeyContext ctx = bindings.key_context();
  for (size_t i = 0; i < index.len(); ++i) {
    Idx<K> idx = Idx<K>::from_position(i);
    const B &b = bindings.get(idx);
    // sizeof covers the record itself; memory it owns elsewhere is not counted.
    count(tally, module, key_type, key_ctor(index.idx_to_key(idx), ctx), sizeof(K));
    count(tally, module, binding_type,
          forms == Forms::Single ? std::string(binding_type) : binding_ctor(b, bindings.table()),
          sizeof(B));
  }
}

// The tally of one module's bindings, in the order of its families and keys.
Tally module_tally(Transaction &transaction, const Handle &h) {
  Tally tally;
  // Keeps the answers alive while the reference below points into them.
  std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(h);
  TORVANE_CHECK(answers != nullptr, "the binding memory report needs every module's bindings");
  const binding::Bindings &b = *answers->bindings;
  const ModuleName module = h.module();
// The tokens that select the types also supply the column text, so the two cannot drift apart. The
// namespace is added inside the macro and therefore stays out of the report.
#define TORVANE_REPORT_FAMILY(K, B, F)                                                             \
  count_family<binding::K, binding::B>(b, module, #K, #B, Forms::F, tally);
  // The order of these lines is visible in the output, as it decides how rows of equal size are
  // placed.
  TORVANE_REPORT_FAMILY(Key, Binding, Variants)
  TORVANE_REPORT_FAMILY(KeyExpect, BindingExpect, Variants)
  TORVANE_REPORT_FAMILY(KeyTypeAlias, BindingTypeAlias, Variants)
  TORVANE_REPORT_FAMILY(KeyExport, BindingExport, Variants)
  TORVANE_REPORT_FAMILY(KeyDecorator, BindingDecorator, Single)
  TORVANE_REPORT_FAMILY(KeyDecoratedFunction, BindingDecoratedFunction, Single)
  TORVANE_REPORT_FAMILY(KeyUndecoratedFunction, BindingUndecoratedFunction, Single)
  TORVANE_REPORT_FAMILY(KeyUndecoratedFunctionRange, BindingUndecoratedFunctionRange, Single)
  TORVANE_REPORT_FAMILY(KeyClass, BindingClass, Variants)
  TORVANE_REPORT_FAMILY(KeyTParams, BindingTParams, Single)
  TORVANE_REPORT_FAMILY(KeyClassBaseType, BindingClassBaseType, Single)
  TORVANE_REPORT_FAMILY(KeyClassField, BindingClassField, Single)
  TORVANE_REPORT_FAMILY(KeyClassSynthesizedFields, BindingClassSynthesizedFields, Single)
  TORVANE_REPORT_FAMILY(KeyVariance, BindingVariance, Single)
  TORVANE_REPORT_FAMILY(KeyClassChecks, BindingClassChecks, Single)
  TORVANE_REPORT_FAMILY(KeyAnnotation, BindingAnnotation, Variants)
  TORVANE_REPORT_FAMILY(KeyClassMetadata, BindingClassMetadata, Single)
  TORVANE_REPORT_FAMILY(KeyDjangoRelations, BindingDjangoRelations, Single)
  TORVANE_REPORT_FAMILY(KeyClassMro, BindingClassMro, Single)
  TORVANE_REPORT_FAMILY(KeyClassDisjointBase, BindingClassDisjointBase, Single)
  TORVANE_REPORT_FAMILY(KeyAbstractClassCheck, BindingAbstractClassCheck, Single)
  TORVANE_REPORT_FAMILY(KeyClassSubscriptSymmetry, BindingClassSubscriptSymmetry, Single)
  TORVANE_REPORT_FAMILY(KeyLegacyTypeParam, BindingLegacyTypeParam, Variants)
  TORVANE_REPORT_FAMILY(KeyYield, BindingYield, Variants)
  TORVANE_REPORT_FAMILY(KeyYieldFrom, BindingYieldFrom, Variants)
#undef TORVANE_REPORT_FAMILY
  return tally;
}

} // namespace

std::string constructor_name(std::string_view text) {
  // Without a bracket the search gives npos and substr keeps the whole text.
  size_t cut = text.find_first_of("({");
  std::string_view name = text.substr(0, cut);
  if (cut != std::string_view::npos && !name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Searched after the cut, so a "::" among the arguments has no effect: "A::B(c::d)" is first cut
  // to "A::B" and then gives "B".
  size_t colons = name.rfind("::");
  if (colons != std::string_view::npos) name.remove_prefix(colons + 2);
  return std::string(name);
}

std::string binding_memory(Transaction &transaction, std::span<const Handle> handles) {
  // Each module is tallied on its own, on every worker of the run's pool; the tallies are then
  // merged in handle order, which gives every row the place and count one pass over all the
  // modules would (rows of two handles meet only when the handles share a module name).
  std::vector<Tally> parts(handles.size());
  // Each index is handed out once, so no two workers write the same slot, and the presized vector
  // never reallocates under them.
  std::atomic<size_t> next{0};
  transaction.state().threads().spawn_many([&] {
    for (size_t i = next.fetch_add(1); i < handles.size(); i = next.fetch_add(1)) {
      parts[i] = module_tally(transaction, handles[i]);
    }
  });
  Tally tally;
  for (Tally &part : parts) {
    if (tally.len() == 0) {
      // Takes over the first non-empty tally whole instead of inserting its entries one by one.
      tally = std::move(part);
      continue;
    }
    for (auto &[key, n] : part) {
      if (uint64_t *have = tally.get_mut(key)) {
        *have += n;
        continue;
      }
      tally.insert(key, n);
    }
  }
  struct Row {
    // Points into the merged tally, which must not be modified once the rows exist.
    const ReportKey *key;
    uint64_t count;
    uint64_t size;
  };
  std::vector<Row> rows;
  for (const auto &[key, n] : tally) rows.push_back(Row{&key, n, n * key.size});
  // Ascending and stable, then reversed, so among equal sizes the later inserted row comes first:
  // A 40, B 16, C 40 sorts to B, A, C and ends as C, A, B.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row &a, const Row &b) { return a.size < b.size; });
  std::reverse(rows.begin(), rows.end());
  // Written even when there are no handles, so an empty run still yields a valid header.
  std::string out = "Module,Type,Ctor,Count,Size\n";
  for (const Row &r : rows) {
    out += fmt::format("{},{},{},{},{}\n", r.key->module.as_str(), r.key->type, r.key->ctor,
                       r.count, r.size);
  }
  return out;
}

} // namespace torvane::report
