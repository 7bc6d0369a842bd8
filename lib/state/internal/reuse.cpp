#include "lib/state/internal/reuse.h"

#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/families.h"
#include "lib/binding/bindings.h"
#include "ordered_containers/small_set.h"
#include "python_parser/visitor.h"

#include <algorithm>
#include <type_traits>
#include <unordered_set>
#include <vector>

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
    if (unit.moves ? r.end > unit.range.start : contains(unit.range, r)) continue;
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

bool ident_byte(unsigned char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c >= 0x80;
}

// Where the names bound are not module-level (nor of the unit's class): from the name on, the
// functions and the other classes.
void hidden_ranges(const py::Stmt &s, const py::StmtClassDef *own,
                   std::vector<py::TextRange> &out) {
  if (s.kind() == py::StmtKind::FunctionDef) {
    const auto &def = s.as<py::StmtFunctionDef>();
    out.push_back(py::TextRange{def.name.range.end, def.range.end});
    return;
  }
  if (s.kind() == py::StmtKind::ClassDef && &s.as<py::StmtClassDef>() != own) {
    const auto &cls = s.as<py::StmtClassDef>();
    out.push_back(py::TextRange{cls.name.range.end, cls.range.end});
    return;
  }
  py::recurse_child_stmts(s, [&](const py::Stmt &c) { hidden_ranges(c, own, out); });
}

// The class statement of the module whose body holds `unit`, if any.
const py::StmtClassDef *class_holding(const py::ModModule &module, py::TextRange unit) {
  for (const py::Stmt &s : module.body) {
    if (s.kind() == py::StmtKind::ClassDef && contains(s.range(), unit)) {
      return &s.as<py::StmtClassDef>();
    }
  }
  return nullptr;
}

// The names bound at the module level (or in the unit's class) from `from` on.
std::unordered_set<std::string_view> names_from(const binding::Bindings &b, TextSize from,
                                                const py::StmtClassDef *own) {
  std::vector<py::TextRange> hidden;
  for (const py::Stmt &s : b.ast().body) {
    if (s.range().end > from) hidden_ranges(s, own, hidden);
  }
  const std::string_view text = b.module().contents();
  std::unordered_set<std::string_view> out;
  const uint32_t n = static_cast<uint32_t>(b.keys<binding::Key>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    const binding::Key &key = b.idx_to_key(Idx<binding::Key>::new_(i));
    const py::TextRange r = key.range();
    if (r.start < from || r.end > text.size()) continue;
    // The hidden ranges come in text order and do not overlap: the last one starting before
    // the key is the only one that can hold it.
    auto past = std::upper_bound(hidden.begin(), hidden.end(), r.start,
                                 [](TextSize at, const py::TextRange &h) { return at <= h.start; });
    if (past != hidden.begin() && r.end <= (past - 1)->end) continue;
    switch (key.kind()) {
    case binding::KeyKind::Import:
    case binding::KeyKind::ModuleAlias:
    case binding::KeyKind::Phi:
    case binding::KeyKind::Anywhere:
      out.insert(b.names().text(key.name()));
      break;
    case binding::KeyKind::Definition:
    case binding::KeyKind::MutableCapture:
    case binding::KeyKind::FacetAssign: {
      // Reads of a name have keys too; only what binds one can be read from elsewhere.
      size_t end = r.start;
      while (end < r.end && ident_byte(static_cast<unsigned char>(text[end]))) ++end;
      if (end > r.start) out.insert(text.substr(r.start, end - r.start));
      break;
    }
    default:
      break;
    }
  }
  return out;
}

// Whether `text` spells one of `names` as a word.
bool spells_any(std::string_view text, const std::unordered_set<std::string_view> &names) {
  size_t i = 0;
  while (i < text.size()) {
    if (!ident_byte(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && ident_byte(static_cast<unsigned char>(text[i]))) ++i;
    if (names.contains(text.substr(start, i - start))) return true;
  }
  return false;
}

// Whether a key of a family that makes an identity (a class, a function, type parameters)
// lies in `body`: its identity carries its range, which an edit before it moves.
bool defines_identity_in(const binding::Bindings &b, py::TextRange body) {
  bool found = false;
  auto scan = [&]<class K>(std::type_identity<K>) {
    const uint32_t n = static_cast<uint32_t>(b.keys<K>().len());
    for (uint32_t i = 1; i <= n && !found; ++i) {
      const py::TextRange r =
          alt::family_detail::family_error_range(b, binding::Keyed<K>::family, i);
      found = contains(body, r);
    }
  };
  scan(std::type_identity<binding::KeyClass>{});
  scan(std::type_identity<binding::KeyDecoratedFunction>{});
  scan(std::type_identity<binding::KeyUndecoratedFunction>{});
  scan(std::type_identity<binding::KeyTParams>{});
  scan(std::type_identity<binding::KeyLegacyTypeParam>{});
  return found;
}

// Whether the unit's function has a return annotation (else its exported type carries what its
// body returns).
bool annotated_return(const py::ModModule &module, py::TextRange unit) {
  bool annotated = false;
  auto look = [&](const py::Stmt &s) {
    if (s.kind() != py::StmtKind::FunctionDef) return;
    const auto &def = s.as<py::StmtFunctionDef>();
    if (statement_range(def) == unit) annotated = static_cast<bool>(def.returns);
  };
  for (const py::Stmt &s : module.body) {
    look(s);
    if (s.kind() == py::StmtKind::ClassDef) {
      for (const py::Stmt &m : s.as<py::StmtClassDef>().body) look(m);
    }
  }
  return annotated;
}

template <class K>
bool same_keys_before(const binding::Bindings &a, const binding::Bindings &b, TextSize split) {
  constexpr binding::Family kFamily = binding::Keyed<K>::family;
  const uint32_t n = static_cast<uint32_t>(a.keys<K>().len());
  const uint32_t m = static_cast<uint32_t>(b.keys<K>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    if (alt::family_detail::family_error_range(a, kFamily, i).end > split) continue;
    if (i > m) return false;
    if constexpr (requires(const K &x) { x == x; }) {
      if (!(a.idx_to_key(Idx<K>::new_(i)) == b.idx_to_key(Idx<K>::new_(i)))) return false;
    } else {
      return false;
    }
  }
  return true;
}

} // namespace

bool reads_into(const binding::Bindings &old_bindings, const binding::Bindings &new_bindings,
                py::TextRange unit) {
  return pinned_from_inside(old_bindings, unit) || pinned_from_inside(new_bindings, unit);
}

std::optional<EditedUnit> edited_unit(const py::ModModule &old_ast, std::string_view old_text,
                                      const py::ModModule &new_ast, std::string_view new_text) {
  if (old_text == new_text) return std::nullopt;
  const size_t shorter = std::min(old_text.size(), new_text.size());
  size_t first = 0;
  while (first < shorter && old_text[first] == new_text[first]) ++first;
  // The common tail, never reaching back into the common head.
  size_t tail = 0;
  while (tail < shorter - first &&
         old_text[old_text.size() - 1 - tail] == new_text[new_text.size() - 1 - tail]) {
    ++tail;
  }
  size_t old_end = old_text.size() - tail;
  size_t new_end = new_text.size() - tail;
  const std::string_view was = old_text.substr(first, old_end - first);
  const std::string_view now = new_text.substr(first, new_end - first);
  const bool moves = old_text.size() != new_text.size() ||
                     was.find_first_of("\r\n") != std::string_view::npos ||
                     now.find_first_of("\r\n") != std::string_view::npos;
  // A pure insertion or deletion after blanks can be placed anywhere along them; from the
  // latest place back, the first that lies inside one body (an appended line ends the body it
  // extends rather than starting the next statement).
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  Holder before, after;
  while (true) {
    before = unit_holding(
        old_ast, py::TextRange{static_cast<TextSize>(first), static_cast<TextSize>(old_end)});
    after = unit_holding(
        new_ast, py::TextRange{static_cast<TextSize>(first), static_cast<TextSize>(new_end)});
    if (before.def != nullptr && after.def != nullptr) break;
    const bool slides =
        first > 0 && (old_end == first || new_end == first) &&
        (old_end == first ? new_text[new_end - 1] : old_text[old_end - 1]) == old_text[first - 1] &&
        blank(old_text[first - 1]);
    if (!slides) return std::nullopt;
    --first;
    --old_end;
    --new_end;
  }
  EditedUnit unit{statement_range(*after.def), std::nullopt};
  unit.moves = moves;
  const py::TextRange old_range = statement_range(*before.def);
  unit.old_end = old_range.end;
  unit.body_start = std::min(body_range(*before.def).start, body_range(*after.def).start);
  // The statement starts where it did and ends where the edit moved its end.
  if (old_range.start != unit.range.start ||
      static_cast<int64_t>(old_range.end) - static_cast<int64_t>(old_end) !=
          static_cast<int64_t>(unit.range.end) - static_cast<int64_t>(new_end)) {
    return std::nullopt;
  }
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

bool prefix_keepable(const binding::Bindings &a, const binding::Bindings &b,
                     const EditedUnit &unit) {
  const TextSize split = unit.range.start;
  // Keeping less than half of the module does not pay for solving the rest apart and
  // comparing it: such an edit is solved whole at once.
  if (static_cast<size_t>(split) * 2 < b.module().contents().size()) return false;
  // Names: every id either table has below the other's size means the same text.
  const binding::NameTable &na = a.names();
  const binding::NameTable &nb = b.names();
  for (uint32_t i = 0; i < std::min(na.size(), nb.size()); ++i) {
    if (!(na.name(binding::NameId{i}) == nb.name(binding::NameId{i}))) return false;
  }
  bool same = true;
#define TORVANE_KEY_FAMILY(K, B, E) same = same && same_keys_before<binding::K>(a, b, split);
#include "lib/binding/key_kinds.def"
  if (!same) return false;
  const std::string_view old_text = a.module().contents();
  const std::string_view new_text = b.module().contents();
  // A lambda's parameter types are published by number, and the earlier run's are adopted
  // for the lambdas kept: none may be in the unit, and those before it keep their numbers.
  const std::string_view old_unit = old_text.substr(split, unit.old_end - split);
  const std::string_view new_unit = new_text.substr(split, unit.range.end - split);
  if (old_unit.find("lambda") != std::string_view::npos ||
      new_unit.find("lambda") != std::string_view::npos) {
    return false;
  }
  const uint32_t keys = static_cast<uint32_t>(a.keys<binding::Key>().len());
  for (uint32_t i = 1; i <= keys; ++i) {
    const Idx<binding::Key> idx = Idx<binding::Key>::new_(i);
    if (a.idx_to_key(idx).range().end > split) continue;
    const std::optional<binding::LambdaParamId> was = a.lambda_parameter_origin(idx);
    const std::optional<binding::LambdaParamId> now = b.lambda_parameter_origin(idx);
    if (was.has_value() != now.has_value() || (was && !(*was == *now))) return false;
  }
  if (defines_identity_in(a, py::TextRange{unit.body_start, unit.old_end}) ||
      defines_identity_in(b, py::TextRange{unit.body_start, unit.range.end})) {
    return false;
  }
  if (pinned_from_inside(a, py::TextRange{split, static_cast<TextSize>(old_text.size())}) ||
      pinned_from_inside(b, py::TextRange{split, static_cast<TextSize>(new_text.size())})) {
    return false;
  }
  // What the kept keys can read of the shifted part: the names defined after the unit,
  // spelled before it, and what the unit exports (its header; its body too when the return
  // type is inferred or the body assigns fields of its class).
  const py::StmtClassDef *own = class_holding(b.ast(), unit.range);
  std::unordered_set<std::string_view> later = names_from(b, unit.range.end, own);
  const std::unordered_set<std::string_view> earlier_later =
      names_from(a, unit.old_end, class_holding(a.ast(), py::TextRange{split, unit.old_end}));
  later.insert(earlier_later.begin(), earlier_later.end());
  if (spells_any(new_text.substr(0, unit.body_start), later)) return false;
  const bool body_exported =
      !annotated_return(b.ast(), unit.range) ||
      !annotated_return(a.ast(), py::TextRange{split, unit.old_end}) ||
      !classes_with_fields_in(a, py::TextRange{split, unit.old_end}).empty() ||
      !classes_with_fields_in(b, unit.range).empty();
  if (body_exported &&
      (spells_any(new_text.substr(unit.body_start, unit.range.end - unit.body_start), later) ||
       spells_any(old_text.substr(unit.body_start, unit.old_end - unit.body_start), later))) {
    return false;
  }
  return true;
}

} // namespace torvane::analysis
