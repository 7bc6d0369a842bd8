/*
 * Keeps inferred results in a short list searched by key equality; one flag stops the program if a
 * reader is joined by another reader or a writer.
 */
#include "lib/alt/answers/argument_cache.h"

#include "util/check.h"

namespace torvane {

ArgumentCache::Borrow::Borrow(const ArgumentCache &c) : cache_(&c) {
  TORVANE_CHECK(!c.borrowed_, "argument cache used again while it is being read");
  c.borrowed_ = true;
}

ArgumentCache::Borrow::~Borrow() { cache_->borrowed_ = false; }

const CachedArgument *ArgumentCache::find(const Key &key) const {
  for (const auto &e : entries_) {
    if (e->key == key) return &e->value;
  }
  return nullptr;
}

void ArgumentCache::store(Key key, CachedArgument entry) {
  TORVANE_CHECK(!borrowed_, "argument cache written while it is being read");
  for (auto &e : entries_) {
    if (e->key == key) {
      // Replacing frees the old entry, and pointers from find into it die.
      e = std::make_unique<Entry>(Entry{std::move(key), std::move(entry)});
      return;
    }
  }
  // A full cache still replaces existing keys.
  if (entries_.size() >= kMaxEntries) return;
  entries_.push_back(std::make_unique<Entry>(Entry{std::move(key), std::move(entry)}));
}

} // namespace torvane
