// File: what searches for references across modules found in each module, kept between
// searches so that asking again (or asking about another definition a module was already
// searched for) does not analyse the module from scratch.
//
// A module's references to a definition follow from the module's own text and from what its
// analysis read of other modules. Both are read off the analysis the search found valid: the
// module's loaded text and its solutions, by identity. An edit of the module loads it anew; a
// change elsewhere that the module's analysis read solves it anew; either way the identity
// differs and what was kept for the module is dropped on the next look. Identities are held
// weakly, so the index keeps no analysis alive, and a freed one never compares equal. A file
// that is not open is also stamped with its modification time and size: a search reads a file
// changed on disk anew even before the state's own recheck of it.
//
// The definition is part of the question: its module's text (by identity), its range, the
// bindings of its variable and the options of the search. An edit of the definition's module
// therefore asks every module again; an edit of a searched module asks that module only.

#pragma once

#include "lib/state/lsp/ide.h"
#include "ordered_containers/small_map.h"
#include "util/lock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::ide {

class ReferenceIndex {
public:
  // A module's analysis as one search read it; empty when the module has none.
  struct Stamp {
    std::weak_ptr<const Load> load;
    std::weak_ptr<const ModuleSolutions> solutions;
    // A file's modification time (nanoseconds) and size when the module was read: a file
    // changed on disk is read again before the state hears of the change.
    std::optional<std::pair<int64_t, uintmax_t>> file;

    // The module's current analysis in the transaction, or an empty stamp.
    static Stamp of(const Transaction &t, const Handle &handle);
    bool empty() const { return load.expired() || solutions.expired(); }
  };

  // The definition searched for and how.
  struct Query {
    ModulePath module_path;
    std::weak_ptr<const Load> module_load;
    TextRange range;
    std::string name;
    std::vector<TextRange> bindings;
    DefinitionMetadata metadata;
    ReferenceOptions options;
    bool function_local = false;
    bool parameter = false;

    // The same definition of the same text, asked with the same options.
    bool same(const Query &other) const;
  };

  // What one module's search found.
  struct Found {
    std::vector<TextRange> references;
    // The members of the module that override the definition.
    std::vector<TextRange> overriding;
  };

  ReferenceIndex() = default;
  ReferenceIndex(const ReferenceIndex &) = delete;
  ReferenceIndex &operator=(const ReferenceIndex &) = delete;

  // What the module's search for `query` found when its analysis is still `stamp`; none
  // otherwise (and what was kept for an older analysis of it is dropped).
  std::optional<Found> find(const Handle &handle, const Stamp &stamp, const Query &query);
  // Keeps what the module's search found under the analysis it read; an empty stamp keeps
  // nothing.
  void store(const Handle &handle, const Stamp &stamp, const Query &query, Found found);

  // Modules with something kept (for tests and the server's log).
  size_t module_count() const;

  // Definitions remembered per module; the oldest goes first.
  static constexpr size_t kQueriesPerModule = 16;

private:
  struct Entry {
    Stamp stamp;
    std::vector<std::pair<Query, Found>> queries;
  };
  mutable Mutex<SmallMap<Handle, Entry>> modules_;
};

} // namespace torvane::ide
