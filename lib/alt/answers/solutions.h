// The exported answers of a module, and the record of a finished module.
//
// `SolutionsData` holds one `SolutionsEntry` per exported key family: an insertion-ordered map
// from each key of the family (in `Idx` order, so the key with `Idx` i stands at position
// i - 1) to its answer slot. It is built with every slot empty by the answers step, right
// after the bindings, and shared from then on: the module's answers publish exported answers
// straight into these slots (reaching them by position, without hashing), and when the module
// is finished the engine wraps the very same table into its `Solutions`, which other modules
// read once the answers are gone. Its keys and order never change after construction, so
// readers take no lock; only the slot words change, by the publication protocol of
// answer_slot.h.
//
// `Solutions::changed_exports` compares the solutions of two runs of one module and reports
// every exported key that appeared, disappeared or whose answer differs, so that the engine
// analyses again only the dependents that relied on it. Answers are compared structurally in
// one `TypeEqCtx` for the whole call: the two runs build separate values for the same
// definitions, and identities paired while comparing one answer stay paired for the rest.
// Keys that carry a name carry it as an id of their run's own name table, so the two runs'
// keys are paired through the name texts (`ExportedKeyNames`), never by id. A finished module
// keeps that name table and its classes' declared field names, so that its exported names and
// class fields stay readable by text once its bindings are gone.
//
// Both are generic over the list of exported families (`FamilyList<F...>`, in the order in
// which they are built and compared). A family F here provides `Key` (hashable), `Answer`,
// `kName`, and
//   static bool exported_answers_equal(const Answer &old, const Answer &new, TypeEqCtx &);

#pragma once

#include "lib/alt/answers/answer_slot.h"
#include "lib/alt/answers/answers_state.h"
#include "lib/binding/names.h"
#include "lib/error/error.h"
#include "ordered_containers/hash.h"
#include "ordered_containers/small_map.h"
#include "types/identity.h"
#include "util/check.h"

#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

namespace torvane::binding {
struct BindingsMetadata;
} // namespace torvane::binding

namespace torvane::alt {

template <class... F> struct FamilyList;

// How a key of one run is found among the keys of another run of the same module. Keys made
// of numbers that do not depend on the run (class and alias numbers) are the same key; a key
// that holds a name id is specialised to go through the name texts (answers.h). `from` and
// `to` are the two runs' name tables (null for families without names).
template <class Key> struct ExportedKeyNames {
  static std::optional<Key> rekey(const Key &key, const binding::NameTable *,
                                  const binding::NameTable *) {
    return key;
  }
};

template <class F> using SolutionsEntry = SmallMap<typename F::Key, AnswerSlot<typename F::Answer>>;

namespace detail {
[[noreturn]] void solution_unpublished();
[[noreturn]] void solution_pending();
[[noreturn]] void exported_keys_not_unique();

// The answer behind a finished slot; an empty, claimed or pending one is a broken invariant.
template <class A> const A &finished_answer(const AnswerSlot<A> &slot) {
  uintptr_t w = slot.load();
  if (is_open_word(w)) solution_unpublished();
  if (is_pending_word(w)) solution_pending();
  return *cell_at<A>(w);
}
} // namespace detail

template <class Exported> class SolutionsData;

template <class... F> class SolutionsData<FamilyList<F...>> {
public:
  // Builds the table from the keys of each exported family in `Idx` order:
  // `keys.template keys<G>()` yields family G's keys. Every slot starts empty.
  template <class KeySource> static std::shared_ptr<SolutionsData> new_(const KeySource &keys) {
    auto data = std::make_shared<SolutionsData>();
    (data->template fill<F>(keys.template keys<F>()), ...);
    return data;
  }

  template <class G> const SolutionsEntry<G> &entry() const {
    return std::get<SolutionsEntry<G>>(entries_);
  }
  // The slot of the key with `Idx` idx, reached by position.
  template <class G> const AnswerSlot<typename G::Answer> &slot(uint32_t idx) const {
    const SolutionsEntry<G> &e = entry<G>();
    if (idx == 0 || idx > e.len()) missing_answer_slot(G::kName, size_t{idx} - 1);
    return e.value_at_index(idx - 1);
  }

private:
  template <class G, class Keys> void fill(const Keys &keys) {
    SolutionsEntry<G> &e = std::get<SolutionsEntry<G>>(entries_);
    size_t n = std::size(keys);
    // Room for every key (and the hash index beyond 16 keys) before the first insertion, so
    // construction never regrows.
    e = SolutionsEntry<G>::with_capacity(n);
    for (const auto &key : keys) {
      // An equal key already present keeps its (still empty) slot: the entry does not grow.
      Hashed<typename G::Key> hashed(key);
      if (e.contains_key_hashed(hashed)) continue;
      e.insert_hashed_unique_unchecked(std::move(hashed), AnswerSlot<typename G::Answer>());
    }
    if (e.len() != n) detail::exported_keys_not_unique();
  }

  std::tuple<SolutionsEntry<F>...> entries_;
};

// The immutable record of a finished module: its errors and its exported answers.
template <class Exported> class Solutions {
public:
  using Errors = std::shared_ptr<const std::vector<error::Error>>;

  Solutions(Module module, Errors parse_errors, Errors binding_errors, Errors solve_errors,
            std::shared_ptr<const SolutionsData<Exported>> data,
            std::shared_ptr<SharedDefinitionIndex> definition_index = nullptr,
            std::shared_ptr<const binding::NameTable> names = nullptr,
            std::shared_ptr<const binding::BindingsMetadata> bindings_metadata = nullptr)
      : module_(std::move(module)), parse_errors_(std::move(parse_errors)),
        binding_errors_(std::move(binding_errors)), solve_errors_(std::move(solve_errors)),
        data_(std::move(data)), definition_index_(std::move(definition_index)),
        names_(std::move(names)), bindings_metadata_(std::move(bindings_metadata)) {}

  const Module &module() const { return module_; }
  const Errors &parse_errors() const { return parse_errors_; }
  const Errors &binding_errors() const { return binding_errors_; }
  const Errors &solve_errors() const { return solve_errors_; }
  const std::shared_ptr<const SolutionsData<Exported>> &data() const { return data_; }
  const std::shared_ptr<SharedDefinitionIndex> &definition_index() const {
    return definition_index_;
  }
  // The module's name table: the texts of the name ids its exported keys hold (null for
  // modules without names).
  const binding::NameTable *names() const { return names_.get(); }
  // The names each class of the module declares in its body, by class number.
  const binding::BindingsMetadata *bindings_metadata() const { return bindings_metadata_.get(); }

  // The answer of an exported key, or null when the module has no such key; never waits (a
  // finished module's slots are all published).
  template <class F, class Q> const typename F::Answer *get_hashed_opt(const Hashed<Q> &key) const {
    const AnswerSlot<typename F::Answer> *slot = data_->template entry<F>().get_hashed(key);
    if (!slot) return nullptr;
    return &detail::finished_answer(*slot);
  }
  // As `get_hashed_opt`, for a key the caller knows the module bound; a missing one is fatal.
  template <class F, class Q> const typename F::Answer &get_hashed(const Hashed<Q> &key) const {
    if (const auto *answer = get_hashed_opt<F>(key)) return *answer;
    TORVANE_FATAL("Internal error: solution not found, module {}, path {}, key {}", module_.name(),
                  module_.path(), F::debug_key(key.key()));
  }

  // Adds to `changes` every exported key that appeared, disappeared or whose answer differs
  // between these (previous) solutions and `next`:
  // `changes.template add_key_existence<F>(k, names)` for a key on one side only,
  // `changes.template add_key<F>(k, names)` for a changed answer, `names` being the name table
  // of the run the key `k` comes from.
  template <class Changes> void changed_exports(const Solutions &next, Changes &changes) const {
    TypeEqCtx ctx;
    changed_in_families(next, changes, ctx, Exported{});
  }

  // The same against the exported table of a run that had not finished (`old`, with its name
  // table): only answers that run had computed were read by anybody, so only those are
  // compared, and a key of `old` that is gone here is not a change (its table lists keys, not
  // facts). A pending old answer is waited for.
  template <class Changes>
  void changed_since(const SolutionsData<Exported> &old, const binding::NameTable *old_names,
                     Changes &changes) const {
    TypeEqCtx ctx;
    changed_since_in_families(old, old_names, changes, ctx, Exported{});
  }

private:
  template <class Changes, class... F>
  void changed_in_families(const Solutions &next, Changes &changes, TypeEqCtx &ctx,
                           FamilyList<F...>) const {
    (changed_in_family<F>(next, changes, ctx), ...);
  }

  template <class F, class Changes>
  void changed_in_family(const Solutions &next, Changes &changes, TypeEqCtx &ctx) const {
    using Names = ExportedKeyNames<typename F::Key>;
    const SolutionsEntry<F> &old_entry = data_->template entry<F>();
    const SolutionsEntry<F> &new_entry = next.data_->template entry<F>();
    // Keys that appeared; their slots are not read.
    for (const auto &[key, slot] : new_entry) {
      std::optional<typename F::Key> before = Names::rekey(key, next.names(), names());
      if (!before || !old_entry.contains_key(*before)) {
        changes.template add_key_existence<F>(key, next.names());
      }
    }
    // Keys that disappeared or whose answer changed.
    for (const auto &[key, old_slot] : old_entry) {
      const auto &old_answer = detail::finished_answer(old_slot);
      std::optional<typename F::Key> after = Names::rekey(key, names(), next.names());
      const AnswerSlot<typename F::Answer> *new_slot = after ? new_entry.get(*after) : nullptr;
      if (!new_slot) {
        changes.template add_key_existence<F>(key, names());
        continue;
      }
      const auto &new_answer = detail::finished_answer(*new_slot);
      if (!F::exported_answers_equal(old_answer, new_answer, ctx)) {
        changes.template add_key<F>(key, names());
      }
    }
  }

  template <class Changes, class... F>
  void changed_since_in_families(const SolutionsData<Exported> &old,
                                 const binding::NameTable *old_names, Changes &changes,
                                 TypeEqCtx &ctx, FamilyList<F...>) const {
    (changed_since_in_family<F>(old, old_names, changes, ctx), ...);
  }

  template <class F, class Changes>
  void changed_since_in_family(const SolutionsData<Exported> &old,
                               const binding::NameTable *old_names, Changes &changes,
                               TypeEqCtx &ctx) const {
    using Names = ExportedKeyNames<typename F::Key>;
    const SolutionsEntry<F> &old_entry = old.template entry<F>();
    for (const auto &[key, new_slot] : data_->template entry<F>()) {
      const auto &new_answer = detail::finished_answer(new_slot);
      std::optional<typename F::Key> before = Names::rekey(key, names(), old_names);
      const AnswerSlot<typename F::Answer> *old_slot = before ? old_entry.get(*before) : nullptr;
      if (!old_slot) {
        changes.template add_key_existence<F>(key, names());
        continue;
      }
      // Never computed (or rolled back): nobody read it.
      const typename F::Answer *old_answer = old_slot->get();
      if (old_answer == nullptr) continue;
      if (!F::exported_answers_equal(*old_answer, new_answer, ctx)) {
        changes.template add_key<F>(key, names());
      }
    }
  }

  Module module_;
  Errors parse_errors_;
  Errors binding_errors_;
  Errors solve_errors_;
  std::shared_ptr<const SolutionsData<Exported>> data_;
  std::shared_ptr<SharedDefinitionIndex> definition_index_;
  std::shared_ptr<const binding::NameTable> names_;
  std::shared_ptr<const binding::BindingsMetadata> bindings_metadata_;
};

} // namespace torvane::alt
