#include "lib/state/internal/reuse.h"

#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/families.h"
#include "lib/binding/bindings.h"
#include "ordered_containers/small_set.h"
#include "python_parser/visitor.h"

#include <algorithm>

namespace torvane::analysis {

namespace {

bool contains(py::TextRange outer, py::TextRange inner) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

// From the first decorator to the end of the body.
py::TextRange statement_range(const py::StmtFunctionDef &def) {
  py::TextRange r = def.range;
  for (const py::Decorator &d : def.decorator_list) r.start = std::min(r.start, d.range.start);
  return r;
}

py::TextRange body_range(const py::StmtFunctionDef &def) {
  return py::TextRange{def.body.front().range().start, def.body.back().range().end};
}

bool has_global(const py::Stmt &s) {
  if (s.kind() == py::StmtKind::Global) return true;
  bool found = false;
  py::recurse_child_stmts(s, [&](const py::Stmt &c) { found = found || has_global(c); });
  return found;
}

struct Holder {
  const py::StmtFunctionDef *def = nullptr;
  const py::StmtClassDef *cls = nullptr;
};

// The top-level function or method of a top-level class whose body holds `changed`.
Holder unit_holding(const py::ModModule &module, py::TextRange changed) {
  auto holds = [&](const py::Stmt &s) -> const py::StmtFunctionDef * {
    if (s.kind() != py::StmtKind::FunctionDef) return nullptr;
    const auto &def = s.as<py::StmtFunctionDef>();
    if (def.body.empty() || !contains(body_range(def), changed)) return nullptr;
    return &def;
  };
  for (const py::Stmt &s : module.body) {
    if (!contains(s.range(), changed)) continue;
    if (const auto *def = holds(s)) return {def, nullptr};
    if (s.kind() != py::StmtKind::ClassDef) return {};
    const auto &cls = s.as<py::StmtClassDef>();
    for (const py::Stmt &m : cls.body) {
      if (const auto *def = holds(m)) return {def, &cls};
    }
    return {};
  }
  return {};
}

template <class K> bool same_keys(const binding::Bindings &a, const binding::Bindings &b) {
  const auto &ka = a.keys<K>();
  const auto &kb = b.keys<K>();
  if (ka.len() != kb.len()) return false;
  if constexpr (requires(const K &x) { x == x; }) {
    for (uint32_t i = 1; i <= ka.len(); ++i) {
      if (!(a.idx_to_key(Idx<K>::new_(i)) == b.idx_to_key(Idx<K>::new_(i)))) return false;
    }
    return true;
  } else {
    return ka.len() == 0;
  }
}

// The classes whose fields are declared inside the unit: the method's own class, and those
// its body defines.
SmallSet<uint32_t> classes_with_fields_in(const binding::Bindings &b, py::TextRange unit) {
  SmallSet<uint32_t> out;
  const uint32_t n = static_cast<uint32_t>(b.keys<binding::KeyClassField>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    const Idx<binding::KeyClassField> idx = Idx<binding::KeyClassField>::new_(i);
    const py::TextRange r =
        alt::family_detail::family_error_range(b, binding::Family::KeyClassField, i);
    if (contains(unit, r)) out.insert(b.idx_to_key(idx).class_index.value);
  }
  return out;
}

template <class K>
bool copy_family(const alt::Answers &old, const alt::Answers &into, const EditedUnit &unit,
                 const SmallSet<uint32_t> &classes) {
  using A = alt::AnswerOf<K>;
  constexpr binding::Family kFamily = binding::Keyed<K>::family;
  const uint32_t n = static_cast<uint32_t>(old.bindings().template keys<K>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    const Idx<K> idx = Idx<K>::new_(i);
    const py::TextRange r = alt::family_detail::family_error_range(old.bindings(), kFamily, i);
    if (contains(unit.range, r)) continue;
    if constexpr (binding::family_exported(kFamily)) {
      if (unit.class_name && r == *unit.class_name) continue;
    }
    if constexpr (std::is_same_v<K, binding::KeyClassField>) {
      if (classes.contains(old.bindings().idx_to_key(idx).class_index.value)) continue;
    }
    const alt::AnswerSlot<A> &from = old.template slot<K>(idx);
    const A *answer = from.load() == 0 ? nullptr : from.get();
    // Some keys are never stored (a lambda's parameters are read from what their lambda
    // published): they stay empty here too.
    if (answer == nullptr) continue;
    (void)into.template slot<K>(idx).record_with_errors(
        alt::AnswerBox<A>::new_(*answer),
        error::ErrorCollector::local(into.module(), error::ErrorStyle::Never), into.errors());
  }
  return true;
}

// Whether a module-level name outside the unit takes its type from its first use inside it
// (`x = []` filled in a function body): the name's own key then reads the unit.
bool pinned_from_inside(const binding::Bindings &b, py::TextRange unit) {
  const uint32_t n = static_cast<uint32_t>(b.keys<binding::Key>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    const binding::Binding &binding = b.get(Idx<binding::Key>::new_(i));
    if (binding.kind() != binding::BindingKind::NameAssign) continue;
    const binding::FirstUse &use = binding.payload<binding::NameAssignData>().first_use;
    if (use.kind != binding::FirstUse::Kind::UsedBy || !use.used_by) continue;
    const py::TextRange own = alt::family_detail::family_error_range(b, binding::Family::Key, i);
    const py::TextRange pin =
        alt::family_detail::family_error_range(b, binding::Family::Key, (*use.used_by).idx());
    if (!contains(unit, own) && contains(unit, pin)) return true;
  }
  return false;
}

} // namespace

bool reads_into(const binding::Bindings &old_bindings, const binding::Bindings &new_bindings,
                py::TextRange unit) {
  return pinned_from_inside(old_bindings, unit) || pinned_from_inside(new_bindings, unit);
}

std::optional<EditedUnit> edited_unit(const py::ModModule &old_ast, std::string_view old_text,
                                      const py::ModModule &new_ast, std::string_view new_text) {
  if (old_text.size() != new_text.size() || old_text == new_text) return std::nullopt;
  size_t first = 0;
  while (old_text[first] == new_text[first]) ++first;
  size_t end = old_text.size();
  while (old_text[end - 1] == new_text[end - 1]) --end;
  const std::string_view was = old_text.substr(first, end - first);
  const std::string_view now = new_text.substr(first, end - first);
  if (was.find_first_of("\r\n") != std::string_view::npos ||
      now.find_first_of("\r\n") != std::string_view::npos) {
    return std::nullopt;
  }
  const py::TextRange changed{static_cast<TextSize>(first), static_cast<TextSize>(end)};
  const Holder before = unit_holding(old_ast, changed);
  const Holder after = unit_holding(new_ast, changed);
  if (before.def == nullptr || after.def == nullptr) return std::nullopt;
  EditedUnit unit{statement_range(*after.def), std::nullopt};
  if (!(statement_range(*before.def) == unit.range)) return std::nullopt;
  if ((before.cls == nullptr) != (after.cls == nullptr)) return std::nullopt;
  if (after.cls != nullptr) unit.class_name = after.cls->name.range;
  for (const py::StmtFunctionDef *def : {before.def, after.def}) {
    for (const py::Stmt &s : def->body) {
      if (has_global(s)) return std::nullopt;
    }
  }
  return unit;
}

bool same_key_layout(const binding::Bindings &a, const binding::Bindings &b) {
  const binding::NameTable &na = a.names();
  const binding::NameTable &nb = b.names();
  if (na.size() != nb.size()) return false;
  for (uint32_t i = 0; i < na.size(); ++i) {
    if (!(na.name(binding::NameId{i}) == nb.name(binding::NameId{i}))) return false;
  }
  bool same = true;
#define TORVANE_KEY_FAMILY(K, B, E) same = same && same_keys<binding::K>(a, b);
#include "lib/binding/key_kinds.def"
  return same;
}

bool copy_answers_outside(const alt::Answers &old, const alt::Answers &into,
                          const EditedUnit &unit) {
  const SmallSet<uint32_t> classes = classes_with_fields_in(old.bindings(), unit.range);
  bool copied = true;
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  copied = copied && copy_family<binding::K>(old, into, unit, classes);
#include "lib/binding/key_kinds.def"
  return copied;
}

} // namespace torvane::analysis
