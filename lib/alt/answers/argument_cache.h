// The per-argument replay cache that the call machinery passes for argument expressions
// (`ArgumentCache`): an argument matched against several signatures (overloads, constructor
// steps) is inferred once per distinct hint, and a repeat replays the errors and editor traces
// of the first inference.

#pragma once

#include "lib/alt/answers/trace.h"
#include "lib/error/collector.h"
#include "types/type_info.h"

#include <memory>
#include <optional>
#include <vector>

namespace torvane {

// One cached inference of an argument expression.
struct CachedArgument {
  TypeInfo result;
  error::ErrorCollector errors;
  error::ErrorCollector hint_errors;
  std::optional<alt::TraceSideEffects> traces;
};

// The cache of one argument expression, alive for one call's resolution. Keyed by the hint's
// candidate types (none without a hint) and whether the hint had a collector of its own; at
// most 32 entries.
class ArgumentCache {
public:
  static constexpr size_t kMaxEntries = 32;

  struct Key {
    std::optional<std::vector<Type>> hint;
    bool hint_errors = false;
    friend bool operator==(const Key &, const Key &) = default;
  };

  ArgumentCache() = default;
  ArgumentCache(const ArgumentCache &) = delete;
  ArgumentCache &operator=(const ArgumentCache &) = delete;

  // The entry stored under `key`, or null. Re-entrant use of one cache is a broken invariant.
  const CachedArgument *find(const Key &key) const;
  // Stores an entry (replacing one under an equal key); refused once the cache is full.
  void store(Key key, CachedArgument entry);
  size_t size() const { return entries_.size(); }

  // Marks the cache borrowed while an entry is read; a nested borrow stops the program.
  class Borrow {
  public:
    explicit Borrow(const ArgumentCache &c);
    ~Borrow();
    Borrow(const Borrow &) = delete;
    Borrow &operator=(const Borrow &) = delete;

  private:
    const ArgumentCache *cache_;
  };

private:
  struct Entry {
    Key key;
    CachedArgument value;
  };
  std::vector<std::unique_ptr<Entry>> entries_;
  mutable bool borrowed_ = false;
};

} // namespace torvane
