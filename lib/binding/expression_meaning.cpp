// Which typing form or library hook an expression denotes, through the scopes and imports.

#include "lib/binding/builder.h"

#include "ordered_containers/small_set.h"
#include "types/quantified.h"
#include "util/check.h"

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace torvane::binding {

namespace {

// The names and keys one query has passed through: mostly a handful, so an inline list scanned
// linearly serves where a hashed set would allocate for every query; past a few dozen (a chain
// of aliases thousands long) they move to a hashed set, so a query stays linear in its length.
template <class T> class VisitedList {
public:
  // Whether `x` was met already; records it otherwise.
  bool insert(T x) {
    if (!many_.is_empty()) return many_.insert(x);
    if (std::find(items_.begin(), items_.end(), x) != items_.end()) return true;
    items_.push_back(x);
    if (items_.size() > kInline) {
      for (const T &item : items_) many_.insert(item);
      items_.clear();
    }
    return false;
  }

private:
  static constexpr size_t kInline = 32;
  boost::container::small_vector<T, 8> items_;
  SmallSet<T> many_;
};

using VisitedNames = VisitedList<NameId>;
using VisitedKeys = VisitedList<Idx<Key>>;

} // namespace

class SpecialExportQuery {
public:
  explicit SpecialExportQuery(BindingsBuilder &b) : b_(b) {}

  std::optional<SpecialExport> inner(const py::Expr &e, VisitedNames &visited_names,
                                     VisitedKeys &visited_keys) {
    if (const auto *n = e.dyn<py::ExprName>()) {
      if (OptIdx<Key> read = b_.name_reads_.binding_idx_at(b_.keys_, n->range)) {
        return from_idx(*read, visited_names, visited_keys);
      }
      NameId name = b_.intern(n->id);
      if (visited_names.insert(name)) return std::nullopt;
      if (auto s = b_.scopes_as_special_export(name, std::nullopt)) return s;
      auto found = b_.scopes_.binding_idx_for_name(name);
      if (!found || !found->first) return std::nullopt;
      switch (found->second.kind) {
      case FlowStyle::Kind::MergeableImport:
      case FlowStyle::Kind::ImportFrom:
      case FlowStyle::Kind::ImportAs:
      case FlowStyle::Kind::FunctionDef:
      case FlowStyle::Kind::ClassDef:
      case FlowStyle::Kind::LoopRecursion:
        return std::nullopt;
      case FlowStyle::Kind::Other:
      case FlowStyle::Kind::ClassField:
      case FlowStyle::Kind::PossiblyUninitialized:
      case FlowStyle::Kind::MaybeInitialized:
      case FlowStyle::Kind::Uninitialized:
        return from_idx(*found->first, visited_names, visited_keys);
      }
      return std::nullopt;
    }
    if (const auto *a = e.dyn<py::ExprAttribute>()) {
      const auto *base = a->value.dyn<py::ExprName>();
      if (base == nullptr) return std::nullopt;
      NameId attr = b_.intern(a->attr.id);
      OptIdx<Key> read = b_.name_reads_.binding_idx_at(b_.keys_, base->range);
      if (!read) return b_.scopes_as_special_export(attr, b_.intern(base->id));
      Idx<Key> i = *read;
      for (int step = 0; step < 16; ++step) {
        int links = 0;
        while (true) {
          const Binding *bi = b_.keys_.binding_at(i);
          if (bi == nullptr) return std::nullopt;
          if (bi->kind() == BindingKind::Forward || bi->kind() == BindingKind::PromoteForward ||
              bi->kind() == BindingKind::ForwardToFirstUse) {
            i = bi->key_idx();
          } else if (bi->kind() == BindingKind::Phi && bi->phi_join() == JoinStyleKind::NarrowOf) {
            i = *bi->phi_join_base();
          } else {
            break;
          }
          if (++links > 100) return std::nullopt;
        }
        const Binding *bi = b_.keys_.binding_at(i);
        switch (bi->kind()) {
        case BindingKind::Narrow:
          i = bi->key_idx();
          continue;
        case BindingKind::PossibleLegacyTParam: {
          const auto *l = b_.keys_.table().family<KeyLegacyTypeParam>().slots.get(
              bi->legacy_tparam().position());
          if (l == nullptr) return std::nullopt;
          i = l->idx;
          continue;
        }
        case BindingKind::Import: {
          auto m = from_import_submodule(bi->payload<ImportBindingData>());
          if (!m) return std::nullopt;
          return b_.special_export_in(*m, attr);
        }
        case BindingKind::Module: {
          const auto &mod = bi->payload<ModuleBindingData>();
          std::string joined;
          for (NameId part : mod.path) {
            if (!joined.empty()) joined += '.';
            joined += b_.text(part);
          }
          return b_.special_export_in(ModuleName::from_str(joined), attr);
        }
        default:
          return std::nullopt;
        }
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  // Follows the bindings from `i` in a loop (an alias of a name goes on with the name's
  // binding), so a chain of aliases as long as the module costs no stack; every key is passed
  // once, which ends the walk. At most 16 bindings are examined between two aliases: a longer
  // chain of links (forwards, narrowings) is not read as a special form.
  std::optional<SpecialExport> from_idx(Idx<Key> i, VisitedNames &visited_names,
                                        VisitedKeys &visited_keys) {
    constexpr int kBindingsPerChain = 16;
    int examined = 0;
    while (true) {
      if (++examined > kBindingsPerChain) return std::nullopt;
      if (visited_keys.insert(i)) return std::nullopt;
      const Binding *bi = b_.keys_.binding_at(i);
      if (bi == nullptr) return std::nullopt;
      switch (bi->kind()) {
      case BindingKind::Forward:
      case BindingKind::PromoteForward:
      case BindingKind::ForwardToFirstUse:
      case BindingKind::Narrow:
        i = bi->key_idx();
        continue;
      case BindingKind::Phi: {
        if (bi->phi_join() == JoinStyleKind::NarrowOf) {
          i = *bi->phi_join_base();
          continue;
        }
        auto branches = bi->phi_branches();
        if (branches.empty()) return std::nullopt;
        std::optional<SpecialExport> common;
        for (const BranchInfo &br : branches) {
          std::optional<SpecialExport> answer;
          if (const SpecialExport *c = cache_.get(br.value_key)) {
            answer = *c;
          } else {
            VisitedNames names_copy = visited_names;
            VisitedKeys keys_copy = visited_keys;
            answer = from_idx(br.value_key, names_copy, keys_copy);
            if (!answer) return std::nullopt;
            cache_.insert(br.value_key, *answer);
          }
          if (common && *common != *answer) return std::nullopt;
          common = answer;
        }
        return common;
      }
      case BindingKind::PossibleLegacyTParam: {
        const auto *l =
            b_.keys_.table().family<KeyLegacyTypeParam>().slots.get(bi->legacy_tparam().position());
        if (l == nullptr) return std::nullopt;
        i = l->idx;
        continue;
      }
      case BindingKind::AnnotatedType: {
        const auto *ann = b_.keys_.table().family<KeyAnnotation>().slots.get(
            bi->annotated_type_annotation().position());
        if (ann != nullptr && ann->kind == BindingAnnotation::Kind::SpecialForm &&
            ann->target.kind == AnnotationTarget::Kind::Assign) {
          return special_export_new(b_.text(ann->target.name));
        }
        return std::nullopt;
      }
      case BindingKind::Import: {
        const auto &imp = bi->payload<ImportBindingData>();
        return b_.special_export_in(imp.module, imp.name);
      }
      case BindingKind::NameAssign: {
        const auto &na = bi->payload<NameAssignData>();
        if (na.receiver_idx || na.expr == nullptr) return std::nullopt;
        if (const auto *n = na.expr->dyn<py::ExprName>()) {
          if (OptIdx<Key> read = b_.name_reads_.binding_idx_at(b_.keys_, n->range)) {
            // The alias's own chain starts here, with a bound of its own.
            i = *read;
            examined = 0;
            continue;
          }
        }
        return inner(*na.expr, visited_names, visited_keys);
      }
      default:
        return std::nullopt;
      }
    }
  }

  std::optional<ModuleName> from_import_submodule(const ImportBindingData &imp) {
    if (!imp.fallback) return std::nullopt;
    if (!(imp.module == b_.module_name_) &&
        b_.lookup_.export_exists(imp.module, b_.text(imp.name))) {
      return std::nullopt;
    }
    ModuleName s = imp.module.append(b_.text(imp.name));
    if (b_.lookup_.module_exists(s)) return std::nullopt;
    return s;
  }

private:
  BindingsBuilder &b_;
  SmallMap<Idx<Key>, SpecialExport> cache_;
};

std::optional<SpecialExport> BindingsBuilder::as_special_export(const py::Expr &e) {
  SpecialExportQuery q(*this);
  VisitedNames names;
  VisitedKeys keys;
  return q.inner(e, names, keys);
}

LibraryContext BindingsBuilder::library_context() {
  return LibraryContext{keys_.table().names(), errors_,
                        [this](const py::Expr &e) { return as_special_export(e); }};
}

} // namespace torvane::binding
