#include "lib/state/internal/reuse.h"

#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/families.h"
#include "lib/alt/answers/solutions.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"
#include "lib/alt/types/undecorated_function.h"
#include "lib/binding/bindings.h"
#include "lib/state/steps.h"
#include "ordered_containers/small_set.h"
#include "python_parser/visitor.h"
#include "types/all.h"
#include "types/heap.h"
#include "types/visit.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace torvane::analysis {

namespace {

bool contains(py::TextRange outer, py::TextRange inner) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

// Past the spaces and tabs that follow `end` on its line: trailing blanks after a body's last
// statement belong to that body (a space typed at the end of its last line edits it).
TextSize past_blanks(std::string_view text, TextSize end) {
  size_t i = end;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\f')) ++i;
  return static_cast<TextSize>(i);
}

// From the first decorator to the end of the body.
py::TextRange statement_range(const py::StmtFunctionDef &def) {
  py::TextRange r = def.range;
  for (const py::Decorator &d : def.decorator_list) r.start = std::min(r.start, d.range.start);
  return r;
}

// The unit an edit names: the statement with the blanks that end its last line.
py::TextRange unit_range(const py::StmtFunctionDef &def, std::string_view text) {
  py::TextRange r = statement_range(def);
  r.end = past_blanks(text, r.end);
  return r;
}

py::TextRange body_range(const py::StmtFunctionDef &def, std::string_view text) {
  return py::TextRange{def.body.front().range().start,
                       past_blanks(text, def.body.back().range().end)};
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
Holder unit_holding(const py::ModModule &module, std::string_view text, py::TextRange changed) {
  auto holds = [&](const py::Stmt &s) -> const py::StmtFunctionDef * {
    if (s.kind() != py::StmtKind::FunctionDef) return nullptr;
    const auto &def = s.as<py::StmtFunctionDef>();
    if (def.body.empty() || !contains(body_range(def, text), changed)) return nullptr;
    return &def;
  };
  for (const py::Stmt &s : module.body) {
    const py::TextRange r = s.range();
    if (!contains(py::TextRange{r.start, past_blanks(text, r.end)}, changed)) continue;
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

// Runs `fn(std::type_identity<K>{})` for the key kind of `family`; false for none.
template <class Fn> bool with_family(uint8_t family, Fn &&fn) {
  bool result = false;
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  if (family == static_cast<uint8_t>(binding::Keyed<binding::K>::family)) {                        \
    result = fn(std::type_identity<binding::K>{});                                                 \
  }
#include "lib/binding/key_kinds.def"
  return result;
}

// Sorted keys of the earlier run.
using KeySet = std::vector<alt::AnyIdx>;

bool holds(const KeySet &keys, alt::AnyIdx k) {
  return std::binary_search(keys.begin(), keys.end(), k);
}

// The members of every group of `old` whose passes ended unsettled and of which some member is
// not copied (`copied(member)` false): such a group is solved again whole, as one member solved
// alone over the others' answers need not give its earlier answer back.
template <class Copied> KeySet reopened_groups(const alt::Answers &old, Copied &&copied) {
  KeySet out;
  for (const std::vector<alt::AnyIdx> &group : old.unsettled_groups()) {
    if (std::all_of(group.begin(), group.end(), copied)) continue;
    out.insert(out.end(), group.begin(), group.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The earlier run's unsettled groups copied whole, under their new numbers (`renumber`, null
// for a key without one).
template <class Renumber>
void keep_settled_groups(const alt::Answers &old, const alt::Answers &into, const KeySet &reopened,
                         Renumber &&renumber) {
  for (const std::vector<alt::AnyIdx> &group : old.unsettled_groups()) {
    if (holds(reopened, group.front())) continue;
    std::vector<alt::AnyIdx> now;
    for (alt::AnyIdx k : group) {
      if (const std::optional<alt::AnyIdx> n = renumber(k)) now.push_back(*n);
    }
    into.note_unsettled_group(std::move(now));
  }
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

// The definition statement of a function or method that starts at `start`, if any.
const py::Stmt *def_at(const py::ModModule &module, TextSize start) {
  auto at = [&](const py::Stmt &s) {
    return s.kind() == py::StmtKind::FunctionDef &&
           statement_range(s.as<py::StmtFunctionDef>()).start == start;
  };
  for (const py::Stmt &s : module.body) {
    if (at(s)) return &s;
    if (s.kind() != py::StmtKind::ClassDef) continue;
    for (const py::Stmt &m : s.as<py::StmtClassDef>().body) {
      if (at(m)) return &m;
    }
  }
  return nullptr;
}

// Every attribute name spelled in `e`.
void note_attributes(const py::Expr &e, std::unordered_set<std::string_view> &out) {
  if (e.kind() == py::ExprKind::Attribute) out.insert(e.as<py::ExprAttribute>().attr.view());
  py::recurse(e, [&](const py::Expr &c) { note_attributes(c, out); });
}

void note_assigned_attributes(const py::Expr &e, std::unordered_set<std::string_view> &out) {
  if (e.kind() == py::ExprKind::Attribute &&
      e.as<py::ExprAttribute>().ctx != py::ExprContext::Load) {
    out.insert(e.as<py::ExprAttribute>().attr.view());
  }
  // A comprehension's targets keep the load context on their attributes: all of theirs count.
  if (const py::NodeList<py::Comprehension> *clauses = py::comprehension_clauses(e)) {
    for (const py::Comprehension &c : *clauses) note_attributes(c.target, out);
  }
  py::recurse(e, [&](const py::Expr &c) { note_assigned_attributes(c, out); });
}

// The name a definition binds in its scope and every attribute name it stores or deletes
// anywhere in its text (its nested functions, lambdas and comprehensions too), whatever the
// receiver.
void note_names_set(const py::Stmt &def, std::unordered_set<std::string_view> &out) {
  out.insert(def.as<py::StmtFunctionDef>().name.view());
  py::recurse_exprs(def, [&](const py::Expr &e) { note_assigned_attributes(e, out); });
}

// Which fields of a module an edit of the unit can change, besides those declared inside it.
// A field's answer gathers its class body's statement of that name and the methods'
// assignments to it (`self.x = ...`): of the classes whose fields the unit declares (its own
// class, those it defines), only the field named as the unit's function and those named by an
// attribute the unit stores or deletes, in either text, read the unit. The others read what
// lies outside it, and the unit's exported answers, compared after the solve.
struct FieldsRead {
  SmallSet<uint32_t> classes;
  std::unordered_set<std::string_view> names;
  // Every field of those classes: for an edit kept before the unit only, whose fields may gather
  // assignments from the part solved again.
  bool whole = false;

  bool reads(const binding::Bindings &b, Idx<binding::KeyClassField> idx) const {
    const binding::KeyClassField &key = b.idx_to_key(idx);
    return classes.contains(key.class_index.value) &&
           (whole || names.contains(b.names().text(key.name)));
  }
};

FieldsRead fields_read(const binding::Bindings &old_bindings, const binding::Bindings &new_bindings,
                       py::TextRange old_unit, py::TextRange new_unit, bool whole) {
  FieldsRead out{classes_with_fields_in(old_bindings, old_unit), {}, whole};
  const py::Stmt *was = def_at(old_bindings.ast(), old_unit.start);
  const py::Stmt *now = def_at(new_bindings.ast(), new_unit.start);
  // Not found cannot happen for a unit; every field is then read, as before.
  if (was == nullptr || now == nullptr) {
    out.whole = true;
    return out;
  }
  note_names_set(*was, out.names);
  note_names_set(*now, out.names);
  return out;
}

// Whether the answer of key `i` of `old` is copied outside the unit (ignoring unsettled groups).
template <class K>
bool copied_outside(const alt::Answers &old, const EditedUnit &unit, const FieldsRead &fields,
                    uint32_t i) {
  constexpr binding::Family kFamily = binding::Keyed<K>::family;
  const py::TextRange r = alt::family_detail::family_error_range(old.bindings(), kFamily, i);
  if (unit.moves ? r.end > unit.range.start : contains(unit.range, r)) return false;
  // The keys at the name of a method's class that read its body: its exported records, to be
  // compared, and its checks, which report at the names of its members (an override of the
  // method that does not agree), inside the unit.
  if constexpr (binding::family_exported(kFamily) || std::is_same_v<K, binding::KeyClassChecks>) {
    if (unit.class_name && r == *unit.class_name) return false;
  }
  if constexpr (std::is_same_v<K, binding::KeyClassField>) {
    if (fields.reads(old.bindings(), Idx<K>::new_(i))) return false;
  }
  return true;
}

template <class K>
bool copy_family(const alt::Answers &old, const alt::Answers &into, const EditedUnit &unit,
                 const FieldsRead &fields, const KeySet &reopened) {
  using A = alt::AnswerOf<K>;
  constexpr binding::Family kFamily = binding::Keyed<K>::family;
  const uint32_t n = static_cast<uint32_t>(old.bindings().template keys<K>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    const Idx<K> idx = Idx<K>::new_(i);
    if (!copied_outside<K>(old, unit, fields, i)) continue;
    if (holds(reopened, alt::AnyIdx{static_cast<uint8_t>(kFamily), i})) continue;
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
    // By the unit's start: its end may take blanks past the class's last statement.
    if (s.kind() == py::StmtKind::ClassDef && s.range().start <= unit.start &&
        unit.start < s.range().end) {
      return &s.as<py::StmtClassDef>();
    }
  }
  return nullptr;
}

// Where the `def` and `class` statements of the module level (and of the unit's class) from
// `from` on spell their names: what such a name binds reads the same in a fresh state once the
// identities it makes are rewritten, and its type is in the exported answers compared after the
// solve.
SmallSet<TextSize> definition_names_from(const py::ModModule &module, TextSize from,
                                         const py::StmtClassDef *own) {
  SmallSet<TextSize> out;
  auto add = [&](const py::Stmt &s) {
    if (s.range().start < from) return;
    if (s.kind() == py::StmtKind::FunctionDef) {
      out.insert(s.as<py::StmtFunctionDef>().name.range.start);
    } else if (s.kind() == py::StmtKind::ClassDef) {
      out.insert(s.as<py::StmtClassDef>().name.range.start);
    }
  };
  for (const py::Stmt &s : module.body) {
    add(s);
    if (own != nullptr && s.kind() == py::StmtKind::ClassDef && &s.as<py::StmtClassDef>() == own) {
      for (const py::Stmt &m : own->body) add(m);
    }
  }
  return out;
}

// The names bound at the module level (or in the unit's class) from `from` on, but for those
// bound only by the `def` and `class` statements there: what those bind goes to
// `definitions_only` (which may then hold a name also in the result).
std::unordered_set<std::string_view>
names_from(const binding::Bindings &b, TextSize from, const py::StmtClassDef *own,
           std::unordered_set<std::string_view> &definitions_only) {
  std::vector<py::TextRange> hidden;
  for (const py::Stmt &s : b.ast().body) {
    if (s.range().end > from) hidden_ranges(s, own, hidden);
  }
  const SmallSet<TextSize> definitions = definition_names_from(b.ast(), from, own);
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
      if (end == r.start) break;
      (definitions.contains(r.start) ? definitions_only : out)
          .insert(text.substr(r.start, end - r.start));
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

bool lambda_in(const py::Expr &e, py::TextRange unit) {
  if (e.kind() == py::ExprKind::Lambda && contains(unit, e.range())) return true;
  bool found = false;
  py::recurse(e, [&](const py::Expr &c) { found = found || lambda_in(c, unit); });
  return found;
}

// Whether a lambda expression lies in `unit` (a lambda spelled in a docstring, a comment or a
// name is none: only the parsed lambdas publish parameter types by number).
bool holds_lambda(const py::ModModule &module, py::TextRange unit) {
  bool found = false;
  for (const py::Stmt &s : module.body) {
    if (found) break;
    if (s.range().end <= unit.start || s.range().start >= unit.end) continue;
    py::recurse_exprs(s, [&](const py::Expr &e) { found = found || lambda_in(e, unit); });
  }
  return found;
}

// Whether the unit's function has a return annotation (else its exported type carries what its
// body returns).
bool annotated_return(const py::ModModule &module, py::TextRange unit) {
  bool annotated = false;
  auto look = [&](const py::Stmt &s) {
    if (s.kind() != py::StmtKind::FunctionDef) return;
    const auto &def = s.as<py::StmtFunctionDef>();
    // The unit starts where its statement does (its end takes the trailing blanks).
    if (statement_range(def).start == unit.start) annotated = static_cast<bool>(def.returns);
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

// Where two texts differ: the first offset where they part, and where the difference ends in
// each (what follows is the same in both). The common tail never reaches back into the common
// head.
struct TextDifference {
  size_t first = 0;
  size_t old_end = 0;
  size_t new_end = 0;
};

TextDifference text_difference(std::string_view old_text, std::string_view new_text) {
  const size_t shorter = std::min(old_text.size(), new_text.size());
  size_t first = 0;
  while (first < shorter && old_text[first] == new_text[first]) ++first;
  size_t tail = 0;
  while (tail < shorter - first &&
         old_text[old_text.size() - 1 - tail] == new_text[new_text.size() - 1 - tail]) {
    ++tail;
  }
  return {first, old_text.size() - tail, new_text.size() - tail};
}

} // namespace

bool reads_into(const binding::Bindings &old_bindings, const binding::Bindings &new_bindings,
                py::TextRange unit) {
  return pinned_from_inside(old_bindings, unit) || pinned_from_inside(new_bindings, unit);
}

std::optional<EditedUnit> edited_unit(const py::ModModule &old_ast, std::string_view old_text,
                                      const py::ModModule &new_ast, std::string_view new_text) {
  if (old_text == new_text) return std::nullopt;
  const TextDifference difference = text_difference(old_text, new_text);
  size_t first = difference.first, old_end = difference.old_end, new_end = difference.new_end;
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
    before =
        unit_holding(old_ast, old_text,
                     py::TextRange{static_cast<TextSize>(first), static_cast<TextSize>(old_end)});
    after =
        unit_holding(new_ast, new_text,
                     py::TextRange{static_cast<TextSize>(first), static_cast<TextSize>(new_end)});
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
  EditedUnit unit{unit_range(*after.def, new_text), std::nullopt};
  unit.moves = moves;
  const py::TextRange old_range = unit_range(*before.def, old_text);
  unit.old_end = old_range.end;
  unit.body_start =
      std::min(body_range(*before.def, old_text).start, body_range(*after.def, new_text).start);
  unit.edit_start = static_cast<TextSize>(first);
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
  // The module is bound anew over the same layout; what the unit sets is read in both texts.
  const FieldsRead fields =
      fields_read(old.bindings(), into.bindings(), py::TextRange{unit.range.start, unit.old_end},
                  unit.range, unit.moves);
  const KeySet reopened = reopened_groups(old, [&](alt::AnyIdx k) {
    return with_family(k.family, [&]<class K>(std::type_identity<K>) {
      return copied_outside<K>(old, unit, fields, k.idx);
    });
  });
  bool copied = true;
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  copied = copied && copy_family<binding::K>(old, into, unit, fields, reopened);
#include "lib/binding/key_kinds.def"
  // The keys keep their numbers.
  keep_settled_groups(old, into, reopened,
                      [](alt::AnyIdx k) { return std::optional<alt::AnyIdx>(k); });
  return copied;
}

bool prefix_keepable(const binding::Bindings &a, const binding::Bindings &b, const EditedUnit &unit,
                     bool *reads_moved) {
  *reads_moved = false;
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
  if (holds_lambda(a.ast(), py::TextRange{split, unit.old_end}) ||
      holds_lambda(b.ast(), unit.range)) {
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
  // A name before the unit whose first use is inside it reads the unit: refused. One whose
  // first use lies after the unit keeps its earlier answer, as a fresh solve gives the same
  // (the use reads the unit only through the exported answers compared after the solve);
  // whether that answer holds a later definition is `pinned_answers_move`.
  if (pinned_from_inside(a, py::TextRange{split, unit.old_end}) ||
      pinned_from_inside(b, unit.range)) {
    return false;
  }
  // What the kept keys can read of the shifted part: the names defined after the unit,
  // spelled before it, and what the unit exports (its header; its body too when the return
  // type is inferred or the body assigns fields of its class).
  const py::StmtClassDef *own = class_holding(b.ast(), unit.range);
  // The later `def` and `class` names may be spelled there: the kept answers then hold the
  // identities they make, which `rewrite_moved_identities` swaps for this run's.
  std::unordered_set<std::string_view> definitions;
  std::unordered_set<std::string_view> later = names_from(b, unit.range.end, own, definitions);
  const std::unordered_set<std::string_view> earlier_later = names_from(
      a, unit.old_end, class_holding(a.ast(), py::TextRange{split, unit.old_end}), definitions);
  later.insert(earlier_later.begin(), earlier_later.end());
  // A name also bound otherwise is refused by that binding.
  for (std::string_view name : later) definitions.erase(name);
  const std::string_view prefix = new_text.substr(0, unit.body_start);
  if (spells_any(prefix, later)) return false;
  const bool body_exported =
      !annotated_return(b.ast(), unit.range) ||
      !annotated_return(a.ast(), py::TextRange{split, unit.old_end}) ||
      !classes_with_fields_in(a, py::TextRange{split, unit.old_end}).empty() ||
      !classes_with_fields_in(b, unit.range).empty();
  const std::string_view new_body =
      new_text.substr(unit.body_start, unit.range.end - unit.body_start);
  const std::string_view old_body =
      old_text.substr(unit.body_start, unit.old_end - unit.body_start);
  if (body_exported && (spells_any(new_body, later) || spells_any(old_body, later))) {
    return false;
  }
  *reads_moved = (!definitions.empty() && (spells_any(prefix, definitions) ||
                                           (body_exported && (spells_any(new_body, definitions) ||
                                                              spells_any(old_body, definitions)))));
  return true;
}

struct HeldDefinitions {
  // Per module, where the latest of its definitions (classes, functions, type parameters and
  // type-variable records) named by the results starts.
  SmallMap<ModuleName, TextSize> latest;
  // Some value is of a kind the swap refuses whatever it names: no edit lets it through.
  bool refuses = false;
  // The messages of the module's errors that name a place ("pkg.mod.C.f@12:9-10"), usually
  // none: an edit that moved the place's module has them made again by a solve.
  std::vector<std::string> placed_messages;

  // Whether the results name no definition that `m` moved and no kind the swap refuses: then
  // the swap would leave them as they are.
  bool clear_of(const MovedDefinitions &m) const;

  void note(ModuleName module, TextSize start) {
    if (TextSize *at = latest.get_mut(module)) {
      *at = std::max(*at, start);
    } else {
      (void)latest.insert(module, start);
    }
  }
};

// Named (not anonymous): `MovedDefinitions`, declared in the header, holds one.
namespace moved_records {

// The classes and functions a moving edit shifted, as the new run made them, by number. Kept
// values of the earlier run hold the same definitions with their earlier ranges (equal to the
// new ones by number, but not in what they show); each is swapped for the new record.
class MovedIdentities {
public:
  MovedIdentities(const Module &module, TextSize split) : module_(module), split_(split) {}
  // Notes every identity the read-only walks (`keeps`) meet in `held` instead of judging it:
  // each reads as not shifted, so a walk stops only at a kind the swap refuses. Whatever a
  // judging walk would find shifted is then noted at or after its split.
  MovedIdentities(const Module &module, HeldDefinitions &held)
      : module_(module), split_(0), held_(&held) {}

  void add_class(const Class &cls) { classes_.insert(cls.index().value, cls); }
  void add_function(const FunctionKind &kind) {
    if (const FuncDefId *id = kind.def_id()) functions_.insert(id->def_index.value, kind);
  }

  // Rewrites one type bottom-up; false when it holds a shifted identity that cannot be swapped
  // (a generic shifted class applied to arguments, a shifted type parameter or type-variable
  // record, a function kind other than a plain definition, or a kind of type whose identities
  // are not read here).
  bool rewrite(Type &t) {
    bool ok = true;
    transform_mut(t, [&](Type &node) { ok = ok && rewrite_node(node); });
    return ok;
  }

  bool ours(const QName &q) const {
    if (held_ != nullptr) {
      held_->note(q.module_name(), q.range().start);
      return false;
    }
    return q.range().start >= split_ && q.module_name() == module_.name() &&
           q.module_path() == module_.path();
  }
  // The new class for a shifted one (itself when it is already new); none when unknown.
  const Class *class_for(const Class &c) const {
    const Class *mapped = classes_.get(c.index().value);
    if (mapped == nullptr || mapped->name() != c.name()) return nullptr;
    return mapped;
  }
  bool shifted(const Class &c) const { return ours(c.qname()); }

  bool rewrite_class_type(ClassType &ct) {
    if (!shifted(ct.cls())) return true;
    const Class *mapped = class_for(ct.cls());
    if (mapped == nullptr) return false;
    if (same(mapped->arc(), ct.cls().arc())) return true;
    // Arguments are kept when their parameters do not move (declared before the split): they
    // read the same over this run's record.
    if (!ct.targs().empty() && (!keep_arguments_ || shifted_tparams(ct.targs().tparams()))) {
      return false;
    }
    ClassType out(*mapped, ct.targs());
    out.set_library_facts(ct.library_facts());
    ct = std::move(out);
    ++swaps_;
    return true;
  }
  bool rewrite_metadata(FuncMetadata &md) {
    const FuncDefId *id = md.kind.def_id();
    if (id == nullptr) {
      if (const FuncSymbol *sym = md.kind.symbol(); sym != nullptr && sym->cls) {
        return !shifted(*sym->cls);
      }
      if (const ClassType *cb = md.kind.callback_class()) return !shifted(cb->cls());
      if (const FuncDefId *rec = md.kind.recognised_def_id()) return !ours(rec->qname);
      return true;
    }
    if (!ours(id->qname)) return true;
    if (md.kind.kind() != FunctionKind::Kind::Def) return false;
    const FunctionKind *mapped = functions_.get(id->def_index.value);
    if (mapped == nullptr || mapped->kind() != FunctionKind::Kind::Def ||
        mapped->def_id()->qname.name() != id->qname.name()) {
      return false;
    }
    if (mapped->def_id() != id) {
      md.kind = *mapped;
      ++swaps_;
    }
    return true;
  }
  bool shifted_tparams(const Arc<TParams> &tparams) const {
    if (!tparams) return false;
    for (const Quantified &q : *tparams) {
      if (shifted_quantified(q)) return true;
    }
    return false;
  }
  bool shifted_quantified(const Quantified &q) const {
    if (held_ != nullptr) {
      held_->note(q.identity.module, q.identity.anchor.range.start);
      return false;
    }
    return q.identity.anchor.range.start >= split_ && q.identity.module == module_.name();
  }
  bool rewrite_function(Function &f) { return rewrite_metadata(f.metadata.mut()); }
  bool rewrite_forall(Forall<Function> &f) {
    return !shifted_tparams(f.tparams) && rewrite_function(f.body);
  }
  bool rewrite_overload(Overload &o) {
    for (OverloadType &sig : o.signatures) {
      if (const Arc<TParams> *tp = sig.tparams(); tp != nullptr && shifted_tparams(*tp)) {
        return false;
      }
      if (!rewrite_function(sig.func_mut())) return false;
    }
    return rewrite_metadata(*o.metadata);
  }

  bool rewrite_node(Type &node) {
    switch (node.kind()) {
    case TypeKind::ClassType:
      return !needs_class_rewrite(node.get<TypeKind::ClassType>().cls()) ||
             rewrite_class_type(node.get_mut<TypeKind::ClassType>());
    case TypeKind::SelfType:
      return !needs_class_rewrite(node.get<TypeKind::SelfType>().cls()) ||
             rewrite_class_type(node.get_mut<TypeKind::SelfType>());
    case TypeKind::ClassDef: {
      const Class cls(node.shared_record<TypeKind::ClassDef>());
      if (!shifted(cls)) return true;
      const Class *mapped = class_for(cls);
      if (mapped == nullptr) return false;
      if (!same(mapped->arc(), cls.arc())) {
        node = mapped->to_type();
        ++swaps_;
      }
      return true;
    }
    case TypeKind::Function:
      return !needs_function_rewrite(node.get<TypeKind::Function>().metadata) ||
             rewrite_function(node.get_mut<TypeKind::Function>());
    case TypeKind::BoundMethod: {
      if (!needs_bound_rewrite(node.get<TypeKind::BoundMethod>().func)) return true;
      BoundMethodType &f = node.get_mut<TypeKind::BoundMethod>().func;
      switch (f.kind()) {
      case BoundMethodType::Kind::Function:
        return rewrite_function(f.function_mut());
      case BoundMethodType::Kind::Forall:
        return rewrite_forall(f.forall_mut());
      case BoundMethodType::Kind::Overload:
        return rewrite_overload(f.overload_mut());
      }
      return false;
    }
    case TypeKind::Overload:
      return !needs_overload_rewrite(node.get<TypeKind::Overload>()) ||
             rewrite_overload(node.get_mut<TypeKind::Overload>());
    case TypeKind::Forall: {
      const ForallType &fa = node.get<TypeKind::Forall>();
      if (shifted_tparams(fa.tparams)) return false;
      if (fa.body.kind() == Forallable::Kind::TypeAlias) return false;
      if (fa.body.kind() == Forallable::Kind::Callable) return true;
      return !needs_function_rewrite(fa.body.function()) ||
             rewrite_function(node.get_mut<TypeKind::Forall>().body.function_mut());
    }
    case TypeKind::Literal: {
      // A member of a moved enum reads as the member of this run's class.
      const Lit &v = node.get<TypeKind::Literal>().value;
      return v.kind() != Lit::Kind::Enum || !needs_class_rewrite(v.as_enum().cls.cls()) ||
             rewrite_class_type(node.get_mut<TypeKind::Literal>().value.as_enum_mut().cls);
    }
    case TypeKind::SuperInstance: {
      // `super()` inside a moved class names it twice: the class the lookup starts past and the
      // object's class.
      const SuperInstance &s = node.get<TypeKind::SuperInstance>();
      if (!needs_class_rewrite(s.cls.cls()) && !needs_class_rewrite(s.obj.cls().cls())) {
        return true;
      }
      SuperInstance &m = node.get_mut<TypeKind::SuperInstance>();
      return rewrite_class_type(m.cls) && rewrite_class_type(m.obj.cls_mut());
    }
    case TypeKind::KwCall:
      return !needs_function_rewrite(node.get<TypeKind::KwCall>().func_metadata) ||
             rewrite_metadata(node.get_mut<TypeKind::KwCall>().func_metadata);
    default:
      return passes(node);
    }
  }
  // The kinds the rewrite judges without changing them: whether it lets them through. Those
  // whose identities are not looked at here keep the reuse from being taken.
  bool passes(const Type &node) const {
    switch (node.kind()) {
    case TypeKind::Quantified:
    case TypeKind::QuantifiedValue:
    case TypeKind::ElementOfTypeVarTuple:
    case TypeKind::Args:
    case TypeKind::Kwargs:
    case TypeKind::ArgsValue:
    case TypeKind::KwargsValue:
      return !shifted_quantified(node.get<TypeKind::Quantified>());
    case TypeKind::TypeVar:
      return !ours(node.get<TypeKind::TypeVar>().qname);
    case TypeKind::ParamSpec:
      return !ours(node.get<TypeKind::ParamSpec>().qname);
    case TypeKind::TypeVarTuple:
      return !ours(node.get<TypeKind::TypeVarTuple>().qname);
    case TypeKind::Sentinel:
      return !ours(node.get<TypeKind::Sentinel>().qname);
    case TypeKind::TypeAlias:
    case TypeKind::UntypedAlias: {
      // An alias is named by its module and number; its value and arguments are visited as
      // children. Only arguments over a moved alias's own parameters cannot be told apart.
      const TypeAliasData &alias = node.kind() == TypeKind::TypeAlias
                                       ? node.get<TypeKind::TypeAlias>()
                                       : node.get<TypeKind::UntypedAlias>();
      return !alias.is_ref() || !alias.ref().args || !shifted_tparams(alias.ref().args->tparams());
    }
    case TypeKind::TypedDict:
    case TypeKind::PartialTypedDict: {
      const TypedDict &td = node.kind() == TypeKind::TypedDict
                                ? node.get<TypeKind::TypedDict>()
                                : node.get<TypeKind::PartialTypedDict>();
      return td.kind() != TypedDict::Kind::TypedDict || !shifted(td.cls());
    }
    case TypeKind::LiteralString:
    case TypeKind::Callable:
    case TypeKind::Concatenate:
    case TypeKind::ParamSpecValue:
    case TypeKind::Overloaded:
    case TypeKind::Union:
    case TypeKind::Intersect:
    case TypeKind::Int:
    case TypeKind::Tuple:
    case TypeKind::Module:
    case TypeKind::Var:
    case TypeKind::TypeGuard:
    case TypeKind::TypeIs:
    case TypeKind::Annotated:
    case TypeKind::Unpack:
    case TypeKind::SpecialForm:
    case TypeKind::Type:
    case TypeKind::TypeForm:
    case TypeKind::Ellipsis:
    case TypeKind::Any:
    case TypeKind::Never:
    case TypeKind::Materialization:
    case TypeKind::Falsy:
    case TypeKind::Truthy:
    case TypeKind::None:
      return true;
    default:
      // The kinds whose identities are not looked at here keep the reuse from being taken.
      return false;
    }
  }
  // Shifted and either unknown or not the new record yet.
  bool needs_class_rewrite(const Class &c) const {
    if (!shifted(c)) return false;
    const Class *mapped = class_for(c);
    return mapped == nullptr || !same(mapped->arc(), c.arc());
  }
  bool needs_function_rewrite(const FuncMetadata &md) const {
    const FuncDefId *id = md.kind.def_id();
    if (id == nullptr) return md.kind.kind() != FunctionKind::Kind::Def;
    if (!ours(id->qname)) return false;
    const FunctionKind *mapped = functions_.get(id->def_index.value);
    return mapped == nullptr || mapped->def_id() != id;
  }
  bool needs_function_rewrite(const Function &f) const {
    return needs_function_rewrite(f.metadata);
  }
  bool needs_overload_rewrite(const Overload &o) const {
    if (needs_function_rewrite(*o.metadata)) return true;
    return std::any_of(o.signatures.begin(), o.signatures.end(), [&](const OverloadType &sig) {
      return sig.tparams() != nullptr || needs_function_rewrite(sig.func());
    });
  }
  bool needs_bound_rewrite(const BoundMethodType &f) const {
    switch (f.kind()) {
    case BoundMethodType::Kind::Function:
      return needs_function_rewrite(f.function());
    case BoundMethodType::Kind::Forall:
      return true;
    case BoundMethodType::Kind::Overload:
      return needs_overload_rewrite(f.overload());
    }
    return true;
  }

  // Read-only: whether `rewrite` would leave `t` as it is and succeed. It says so only when
  // every node (type parameters' defaults and restrictions included, which the rewrite does not
  // reach) holds no shifted identity but this run's records, and no kind the rewrite refuses;
  // anything else is left to the rewrite itself. Nothing is copied.
  bool keeps(const Type &t) const {
    return !any(t, [&](const Type &node) { return !keeps_node(node); });
  }
  bool keeps_metadata(const FuncMetadata &md) const {
    const FuncDefId *id = md.kind.def_id();
    if (id == nullptr) {
      const FuncSymbol *sym = md.kind.symbol();
      if (sym != nullptr && sym->cls && shifted(*sym->cls)) return false;
      const ClassType *cb = md.kind.callback_class();
      if (cb != nullptr && shifted(cb->cls())) return false;
      const FuncDefId *rec = md.kind.recognised_def_id();
      return rec == nullptr || !ours(rec->qname);
    }
    if (!ours(id->qname)) return true;
    if (md.kind.kind() != FunctionKind::Kind::Def) return false;
    const FunctionKind *mapped = functions_.get(id->def_index.value);
    return mapped != nullptr && mapped->kind() == FunctionKind::Kind::Def && mapped->def_id() == id;
  }
  bool keeps_overload(const Overload &o) const {
    for (const OverloadType &sig : o.signatures) {
      if (const Arc<TParams> *tp = sig.tparams(); tp != nullptr && shifted_tparams(*tp)) {
        return false;
      }
      if (!keeps_metadata(sig.func().metadata)) return false;
    }
    return keeps_metadata(*o.metadata);
  }
  bool keeps_bound(const BoundMethodType &f) const {
    switch (f.kind()) {
    case BoundMethodType::Kind::Function:
      return keeps_metadata(f.function().metadata);
    case BoundMethodType::Kind::Forall:
      return !shifted_tparams(f.forall().tparams) && keeps_metadata(f.forall().body.metadata);
    case BoundMethodType::Kind::Overload:
      return keeps_overload(f.overload());
    }
    return false;
  }
  bool keeps_forall(const ForallType &fa) const {
    if (shifted_tparams(fa.tparams)) return false;
    switch (fa.body.kind()) {
    case Forallable::Kind::TypeAlias:
      return false;
    case Forallable::Kind::Callable:
      return true;
    case Forallable::Kind::Function:
      return keeps_metadata(fa.body.function().metadata);
    }
    return false;
  }
  // One node, children aside: the read-only mirror of `rewrite_node`.
  bool keeps_node(const Type &node) const {
    switch (node.kind()) {
    case TypeKind::ClassType:
      return !needs_class_rewrite(node.get<TypeKind::ClassType>().cls());
    case TypeKind::SelfType:
      return !needs_class_rewrite(node.get<TypeKind::SelfType>().cls());
    case TypeKind::ClassDef:
      return !needs_class_rewrite(Class(node.shared_record<TypeKind::ClassDef>()));
    case TypeKind::Function:
      return keeps_metadata(node.get<TypeKind::Function>().metadata);
    case TypeKind::BoundMethod:
      return keeps_bound(node.get<TypeKind::BoundMethod>().func);
    case TypeKind::Overload:
      return keeps_overload(node.get<TypeKind::Overload>());
    case TypeKind::Forall:
      return keeps_forall(node.get<TypeKind::Forall>());
    case TypeKind::Literal: {
      const Lit &v = node.get<TypeKind::Literal>().value;
      return v.kind() != Lit::Kind::Enum || !needs_class_rewrite(v.as_enum().cls.cls());
    }
    case TypeKind::SuperInstance: {
      const SuperInstance &s = node.get<TypeKind::SuperInstance>();
      return !needs_class_rewrite(s.cls.cls()) && !needs_class_rewrite(s.obj.cls().cls());
    }
    case TypeKind::KwCall:
      return keeps_metadata(node.get<TypeKind::KwCall>().func_metadata);
    default:
      return passes(node);
    }
  }

  // Whether a moved generic class applied to arguments is swapped (keeping the arguments).
  void keep_arguments() { keep_arguments_ = true; }
  // Rewrites `t` only where it holds something to swap, leaving it untouched (the same words)
  // otherwise.
  bool rewrite_if_needed(Type &t) {
    // Most types hold nothing to swap: told without copying them (a noting walk notes what the
    // rewrite meets, no more).
    if (held_ == nullptr && keeps(t)) return true;
    Type copy = t;
    const size_t before = swaps_;
    if (!rewrite(copy)) return false;
    if (swaps_ != before) t = std::move(copy);
    return true;
  }

  const Module &module_;
  TextSize split_;
  HeldDefinitions *held_ = nullptr;
  bool keep_arguments_ = false;
  size_t swaps_ = 0;
  SmallMap<uint32_t, Class> classes_;
  SmallMap<uint32_t, FunctionKind> functions_;
};

// The answer of one key, rewritten; false when it cannot be.
bool rewrite_answer(MovedIdentities &m, TypeInfo &a) {
  bool ok = m.rewrite(a.ty);
  if (a.facets) a.facets->recurse_mut([&](Type &t) { ok = ok && m.rewrite(t); });
  return ok;
}
bool rewrite_answer(MovedIdentities &m, Type &a) { return m.rewrite(a); }
bool rewrite_answer(MovedIdentities &m, TypeAlias &a) { return m.rewrite(a.ty); }
bool rewrite_answer(MovedIdentities &m, Decorator &a) { return m.rewrite(a.ty); }
bool rewrite_answer(MovedIdentities &m, alt::AnnotationWithTarget &a) {
  return !a.annotation.ty || m.rewrite(*a.annotation.ty);
}
bool rewrite_answer(MovedIdentities &m, alt::YieldResult &a) {
  return m.rewrite(a.yield_ty) && m.rewrite(a.send_ty);
}
bool rewrite_answer(MovedIdentities &m, alt::YieldFromResult &a) {
  return m.rewrite(a.yield_ty) && m.rewrite(a.send_ty) && m.rewrite(a.return_ty);
}
bool rewrite_answer(MovedIdentities &m, alt::UndecoratedFunction &a) {
  bool ok = m.rewrite_metadata(a.metadata) && !m.shifted_tparams(a.tparams) &&
            !(a.paramspec && m.shifted_quantified(*a.paramspec));
  if (ok && a.defining_cls && m.shifted(*a.defining_cls)) {
    const Class *mapped = m.class_for(*a.defining_cls);
    ok = mapped != nullptr;
    if (ok) a.defining_cls = *mapped;
  }
  a.recurse_mut([&](Type &t) { ok = ok && m.rewrite(t); });
  return ok;
}
// A class member's record: copied when something in it is swapped.
template <class Record> bool rewrite_shared(MovedIdentities &m, std::shared_ptr<const Record> &a) {
  if (!a) return true;
  Record copy = *a;
  bool ok = true;
  const size_t before = m.swaps_;
  copy.recurse_mut([&](Type &t) { ok = ok && m.rewrite(t); });
  if (ok && m.swaps_ != before) a = std::make_shared<const Record>(std::move(copy));
  return ok;
}
bool rewrite_answer(MovedIdentities &m, std::shared_ptr<const ClassField> &a) {
  return rewrite_shared(m, a);
}
bool rewrite_answer(MovedIdentities &m, std::shared_ptr<const ClassSynthesizedFields> &a) {
  return rewrite_shared(m, a);
}
// Any other answer is only read: it must hold nothing that the rewrite would change.
template <class A> bool rewrite_answer(MovedIdentities &m, A &a) {
  bool ok = true;
  alt::family_detail::visit_answer_types(a, [&](const Type &t) {
    if (!ok) return;
    Type copy = t;
    ok = m.rewrite(copy) && copy.same_word(t);
  });
  return ok;
}
// A name read in an annotation (a later class spelled in a kept signature reads as its class).
bool rewrite_answer(MovedIdentities &m, alt::LegacyTypeParameterLookup &a) {
  if (!a.is_parameter()) return m.rewrite(a.ty_mut());
  if (m.shifted_quantified(a.param())) return false;
  return rewrite_answer<alt::LegacyTypeParameterLookup>(m, a);
}

template <class K>
bool copy_rewritten(MovedIdentities &m, const alt::Answers &from, const alt::Answers &into) {
  using A = alt::AnswerOf<K>;
  const uint32_t n = static_cast<uint32_t>(from.bindings().template keys<K>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    const Idx<K> idx = Idx<K>::new_(i);
    const alt::AnswerSlot<A> &slot = from.template slot<K>(idx);
    if (slot.load() == 0) continue;
    A answer = *slot.get();
    if (!rewrite_answer(m, answer)) return false;
    (void)into.template slot<K>(idx).record_with_errors(
        alt::AnswerBox<A>::new_(std::move(answer)),
        error::ErrorCollector::local(into.module(), error::ErrorStyle::Never), into.errors());
  }
  return true;
}

// Read-only: whether the rewrite of one answer would leave it as it is (see `keeps`).
template <class A> bool keeps_answer(const MovedIdentities &m, const A &a) {
  bool ok = true;
  alt::family_detail::visit_answer_types(a, [&](const Type &t) { ok = ok && m.keeps(t); });
  return ok;
}
bool keeps_answer(const MovedIdentities &m, const alt::UndecoratedFunction &a) {
  if (!m.keeps_metadata(a.metadata) || m.shifted_tparams(a.tparams) ||
      (a.paramspec && m.shifted_quantified(*a.paramspec))) {
    return false;
  }
  if (a.defining_cls && m.shifted(*a.defining_cls) && m.class_for(*a.defining_cls) == nullptr) {
    return false;
  }
  return keeps_answer<alt::UndecoratedFunction>(m, a);
}
bool keeps_answer(const MovedIdentities &m, const alt::LegacyTypeParameterLookup &a) {
  if (a.is_parameter() && m.shifted_quantified(a.param())) return false;
  return keeps_answer<alt::LegacyTypeParameterLookup>(m, a);
}

// Read-only: true only when `rewrite_answer` would succeed on `a` and change nothing, so that an
// answer is judged without being copied; false leaves the judgement to the rewrite. It reaches
// every type the rewrite reaches (and some it does not), so it is never more lenient.
template <class A> bool clear_answer(const MovedIdentities &m, const A &a) {
  bool ok = true;
  alt::family_detail::visit_answer_types(a, [&](const Type &t) { ok = ok && m.keeps(t); });
  return ok;
}
bool clear_answer(const MovedIdentities &m, const alt::UndecoratedFunction &a) {
  if (!m.keeps_metadata(a.metadata) || m.shifted_tparams(a.tparams) ||
      (a.paramspec && m.shifted_quantified(*a.paramspec)) ||
      (a.defining_cls && m.shifted(*a.defining_cls))) {
    return false;
  }
  bool ok = true;
  a.recurse([&](const Type &t) { ok = ok && m.keeps(t); });
  return ok;
}
bool clear_answer(const MovedIdentities &m, const alt::LegacyTypeParameterLookup &a) {
  if (a.is_parameter() && m.shifted_quantified(a.param())) return false;
  return clear_answer<alt::LegacyTypeParameterLookup>(m, a);
}
bool clear_answer(const MovedIdentities &m, const std::shared_ptr<const ClassField> &a) {
  bool ok = true;
  if (a) a->recurse([&](const Type &t) { ok = ok && m.keeps(t); });
  return ok;
}
// Its record has no read-only walk: left to the rewrite.
bool clear_answer(const MovedIdentities &, const std::shared_ptr<const ClassSynthesizedFields> &) {
  return false;
}

} // namespace moved_records

using moved_records::clear_answer;
using moved_records::copy_rewritten;
using moved_records::keeps_answer;
using moved_records::MovedIdentities;
using moved_records::rewrite_answer;

namespace {

// Where the keys of two runs around an edit that moved what follows its unit stand: before the
// unit (ending at or before its start: the same in both texts), after it (starting past its end:
// moved by the edit), or in it (inside or across its edges).
enum class Part : uint8_t { Before, Unit, After };

struct Around {
  TextSize split;
  TextSize old_end;
  TextSize new_end;

  TextSize edit_start;

  explicit Around(const EditedUnit &unit)
      : split(unit.range.start), old_end(unit.old_end), new_end(unit.range.end),
        edit_start(unit.edit_start) {}
  Part part(py::TextRange r, TextSize end) const {
    if (r.end <= split) return Part::Before;
    if (r.start > end) return Part::After;
    return Part::Unit;
  }
  Part old_part(py::TextRange r) const { return part(r, old_end); }
  Part new_part(py::TextRange r) const { return part(r, new_end); }
  // An earlier range after the unit, in the new text.
  py::TextRange forward(py::TextRange r) const {
    return py::TextRange{r.start - old_end + new_end, r.end - old_end + new_end};
  }
  // Any earlier range outside the unit, in the new text.
  std::optional<py::TextRange> moved(py::TextRange r) const {
    switch (old_part(r)) {
    case Part::Before:
      return r;
    case Part::After:
      return forward(r);
    case Part::Unit:
      break;
    }
    return std::nullopt;
  }
};

// Whether the earlier key `a` after the unit is the new key `b` moved by the edit. The keys that
// carry no range are the same key when they are equal (the unit defines no class, function or
// alias, so their numbers stand).
template <class K>
bool moved_equal(const binding::Bindings &old_b, const K &a, const binding::Bindings &new_b,
                 const K &b, const Around &m) {
  if constexpr (std::is_same_v<K, binding::Key>) {
    if (a.kind() != b.kind() || m.forward(a.range()) != b.range()) return false;
    switch (a.kind()) {
    case binding::KeyKind::Narrow: {
      const binding::NarrowKeyRecord &ra = old_b.key_context().narrows[a.narrow_record()];
      const binding::NarrowKeyRecord &rb = new_b.key_context().narrows[b.narrow_record()];
      const std::optional<py::TextRange> use = m.moved(ra.use.range);
      return ra.name == rb.name && ra.use.kind == rb.use.kind && use && *use == rb.use.range;
    }
    case binding::KeyKind::Exhaustive:
      return a.exhaustive_kind() == b.exhaustive_kind();
    default:
      return !a.has_name() || a.name() == b.name();
    }
  } else if constexpr (std::is_same_v<K, binding::KeyExpect> ||
                       std::is_same_v<K, binding::KeyAnnotation>) {
    return a.kind == b.kind && m.forward(a.range) == b.range;
  } else if constexpr (requires(const K &k) { k.range(); }) {
    return m.forward(a.range()) == b.range();
  } else {
    return a == b;
  }
}

// Pairs the keys of one family outside the unit: in each run they come in the same order (the
// binder numbers them as it meets them, and the unit's keys only fall in between), so the n-th
// key outside the unit of one run is the n-th of the other, the same before the unit and moved by
// the edit after it. False when they do not pair so.
template <class K>
bool pair_keys_around(const binding::Bindings &a, const binding::Bindings &b, const Around &m,
                      KeysAround &keys) {
  constexpr binding::Family kFamily = binding::Keyed<K>::family;
  const uint32_t n = static_cast<uint32_t>(a.keys<K>().len());
  const uint32_t nb = static_cast<uint32_t>(b.keys<K>().len());
  std::vector<uint32_t> &later = keys.later[static_cast<size_t>(kFamily)];
  later.assign(n + 1, 0);
  uint32_t j = 1;
  auto next_new = [&](Part &part) {
    while (j <= nb) {
      part = m.new_part(alt::family_detail::family_error_range(b, kFamily, j));
      if (part != Part::Unit) return true;
      ++j;
    }
    return false;
  };
  for (uint32_t i = 1; i <= n; ++i) {
    const Part was = m.old_part(alt::family_detail::family_error_range(a, kFamily, i));
    if (was == Part::Unit) continue;
    Part now = Part::Unit;
    if (!next_new(now) || was != now) return false;
    const K &ka = a.idx_to_key(Idx<K>::new_(i));
    const K &kb = b.idx_to_key(Idx<K>::new_(j));
    if (was == Part::Before) {
      if constexpr (requires(const K &x) { x == x; }) {
        if (!(ka == kb)) return false;
      } else {
        return false;
      }
    } else if (!moved_equal(a, ka, b, kb, m)) {
      return false;
    }
    later[i] = j;
    ++j;
  }
  Part rest = Part::Unit;
  return !next_new(rest);
}

// The families whose answers after the unit are copied: they hold no position but those of the
// identities inside their types, which are looked at one by one, the functions' signatures,
// made again at their new places (`shifted_function`), and the class fields' own ranges, moved
// (`moved_field`). The others (classes, type parameters, class records) are solved again there.
template <class K> constexpr bool kept_after() {
  return std::is_same_v<K, binding::Key> || std::is_same_v<K, binding::KeyExpect> ||
         std::is_same_v<K, binding::KeyClassField> || std::is_same_v<K, binding::KeyAnnotation> ||
         std::is_same_v<K, binding::KeyDecorator> || std::is_same_v<K, binding::KeyYield> ||
         std::is_same_v<K, binding::KeyYieldFrom> || std::is_same_v<K, binding::KeyExport> ||
         std::is_same_v<K, binding::KeyUndecoratedFunction> ||
         std::is_same_v<K, binding::KeyDecoratedFunction> ||
         std::is_same_v<K, binding::KeyUndecoratedFunctionRange>;
}

// What the copy around a unit reads and builds.
struct AroundCopy {
  AroundCopy(const alt::Answers &old, const binding::Bindings &now, const EditedUnit &unit,
             const KeysAround &keys)
      : old(old), now(now), unit(unit), m(unit), keys(keys),
        fields(
            fields_read(old.bindings(), now, py::TextRange{m.split, m.old_end}, unit.range, false)),
        none(old.bindings().module(), m.split), shifted(old.bindings().module(), m.split) {}

  const alt::Answers &old;
  // The bindings of this run.
  const binding::Bindings &now;
  const EditedUnit &unit;
  const Around m;
  const KeysAround &keys;
  // The fields the unit can change, solved again.
  const FieldsRead fields;
  // No records: the rewrite through it fails exactly on a value holding a definition from the
  // unit's start on (or a kind of value it does not read).
  MovedIdentities none;
  // The functions after the unit as this run has them (`functions`): a kept value holding one
  // has it swapped in; one holding any other definition from the unit's start on is solved
  // again.
  MovedIdentities shifted;
  // By earlier number, the signatures of the functions after the unit made at their new places;
  // none for one solved again.
  std::vector<std::optional<alt::UndecoratedFunction>> functions;
};

// The signature of a function after the unit as this run would make it: the earlier one with
// the function's identity (its name's range, its nesting, this run's module) and its decorators'
// ranges moved. A signature holds no other position, and it reads nothing the edit changed but
// through the exported answers compared after the solve. None, to be solved again, for a kind
// other than a plain definition, a shape-language function, or one whose types, type parameters
// or class hold another definition from the unit's start on.
std::optional<alt::UndecoratedFunction>
shifted_function(const alt::UndecoratedFunction &was, const binding::BindingUndecoratedFunction &b,
                 const Module &module, const AroundCopy &c) {
  const FuncDefId *id = was.metadata.kind.def_id();
  if (id == nullptr || was.metadata.kind.kind() != FunctionKind::Kind::Def ||
      !c.none.ours(id->qname) || !(was.def_index == b.def_index)) {
    return std::nullopt;
  }
  if (was.type_shape_dsl_def || b.type_shape_dsl_def() || b.shape_dsl_def() ||
      was.metadata.flags.shape_transform) {
    return std::nullopt;
  }
  if (c.none.shifted_tparams(was.tparams) ||
      (was.paramspec && c.none.shifted_quantified(*was.paramspec)) ||
      (was.defining_cls && c.none.shifted(*was.defining_cls))) {
    return std::nullopt;
  }
  // A plain definition's kind holds no type: this walks everything else.
  bool clear = true;
  was.recurse([&](const Type &t) { clear = clear && c.none.keeps(t); });
  if (!clear) return std::nullopt;
  FunctionKind kind = FunctionKind::from_definition(Arc<FuncDefId>::make(
      QName(py::Identifier(id->qname.id().id, b.def.name.range), b.parent, module),
      was.defining_cls, b.def_index));
  if (kind.kind() != FunctionKind::Kind::Def) return std::nullopt;
  alt::UndecoratedFunction out = was;
  out.identifier = ShortIdentifier{b.def.name.range};
  out.metadata = FuncMetadata(std::move(kind), was.metadata.flags);
  for (auto &[ty, r] : out.decorators) r = c.m.forward(r);
  return out;
}

// Fills `c.functions` and registers each function made in `c.shifted`.
void shift_functions(AroundCopy &c, const alt::Answers &into) {
  using K = binding::KeyUndecoratedFunction;
  const std::vector<uint32_t> &later =
      c.keys.later[static_cast<size_t>(binding::Family::KeyUndecoratedFunction)];
  c.functions.assign(later.size(), std::nullopt);
  for (uint32_t i = 1; i < later.size(); ++i) {
    if (later[i] == 0) continue;
    const py::TextRange r = alt::family_detail::family_error_range(
        c.old.bindings(), binding::Family::KeyUndecoratedFunction, i);
    if (c.m.old_part(r) != Part::After) continue;
    const alt::AnswerSlot<alt::UndecoratedFunction> &from = c.old.slot<K>(Idx<K>::new_(i));
    if (from.load() == 0) continue;
    c.functions[i] =
        shifted_function(*from.get(), c.now.get(Idx<K>::new_(later[i])), into.module(), c);
    if (c.functions[i]) c.shifted.add_function(c.functions[i]->metadata.kind);
  }
}

// A class field outside the unit whose record holds its own range (where the class body wrote
// a descriptor): the earlier record with that range moved and the functions made again swapped
// in. None, to be solved again, when it holds another definition from the unit's start on: the
// walk over its types reaches a descriptor's arguments but not its class, which is looked at
// here, as a class from there on is solved again and the earlier record would show its old place.
std::optional<std::shared_ptr<const ClassField>>
moved_field(AroundCopy &c, const std::shared_ptr<const ClassField> &was) {
  ClassField copy = *was;
  bool ok = true;
  copy.recurse_mut([&](Type &t) { ok = ok && c.shifted.rewrite(t); });
  if (!ok) return std::nullopt;
  ClassFieldInner &inner = copy.inner_mut();
  if (inner.descriptor_info) {
    if (c.none.shifted(inner.descriptor_info->cls.cls())) return std::nullopt;
    std::optional<py::TextRange> at = c.m.moved(inner.descriptor_info->range);
    if (!at) return std::nullopt;
    inner.descriptor_info->range = *at;
  }
  if (inner.descriptor_range) {
    std::optional<py::TextRange> at = c.m.moved(*inner.descriptor_range);
    if (!at) return std::nullopt;
    inner.descriptor_range = *at;
  }
  return std::make_shared<const ClassField>(std::move(copy));
}

bool holds_range(const std::shared_ptr<const ClassField> &f) {
  return f && (f->inner().descriptor_info || f->inner().descriptor_range);
}

// An answer copied around the unit: the one to take as it is, or one made for this run; neither
// when it is solved again.
template <class A> struct CopiedAnswer {
  const A *as_is = nullptr;
  std::optional<A> made;
  bool copied() const { return as_is != nullptr || made.has_value(); }
};

// The answer of key `i` of `c.old` as copied around the unit (ignoring unsettled groups), with
// the functions after the unit swapped for this run's.
template <class K> CopiedAnswer<alt::AnswerOf<K>> answer_around(AroundCopy &c, uint32_t i) {
  using A = alt::AnswerOf<K>;
  constexpr binding::Family kFamily = binding::Keyed<K>::family;
  const std::vector<uint32_t> &later = c.keys.later[static_cast<size_t>(kFamily)];
  if (i >= later.size() || later[i] == 0) return {};
  const Idx<K> idx = Idx<K>::new_(i);
  const py::TextRange r = alt::family_detail::family_error_range(c.old.bindings(), kFamily, i);
  const Part part = c.m.old_part(r);
  if (part == Part::Unit || (part == Part::After && !kept_after<K>())) return {};
  // The keys at the name of a method's class that read its body (its exported records and its
  // checks) are solved again, the exported ones to be compared; the class itself is kept, as
  // every kept answer holds it.
  if constexpr (binding::family_exported(kFamily) || std::is_same_v<K, binding::KeyClassChecks>) {
    if (c.unit.class_name && r == *c.unit.class_name) return {};
  }
  if constexpr (std::is_same_v<K, binding::KeyClassField>) {
    if (c.fields.reads(c.old.bindings(), idx)) return {};
  }
  const alt::AnswerSlot<A> &from = c.old.template slot<K>(idx);
  if (from.load() == 0) return {};
  if constexpr (std::is_same_v<K, binding::KeyUndecoratedFunction>) {
    if (part == Part::After) return {c.functions[i] ? &*c.functions[i] : nullptr, std::nullopt};
  }
  if constexpr (std::is_same_v<K, binding::KeyClassField>) {
    if (holds_range(*from.get())) return {nullptr, moved_field(c, *from.get())};
  }
  // A function's name range is its binding's.
  if constexpr (std::is_same_v<K, binding::KeyUndecoratedFunctionRange>) {
    return {nullptr, alt::UndecoratedFunctionRangeAnswer{c.now.get(Idx<K>::new_(later[i])).id}};
  }
  // An answer holding a definition from the unit's start on other than a function made again
  // (the unit's own, whose records this run makes anew, or a moved class) is solved again, to
  // hold this run's; so is one holding a kind of value that is not looked at.
  const A &held = *from.get();
  if (clear_answer(c.shifted, held)) return {&held, std::nullopt};
  A answer = held;
  if (!rewrite_answer(c.shifted, answer)) return {};
  return {nullptr, std::move(answer)};
}

template <class K>
void copy_family_around(AroundCopy &c, const alt::Answers &into, const KeySet &reopened) {
  using A = alt::AnswerOf<K>;
  constexpr binding::Family kFamily = binding::Keyed<K>::family;
  const std::vector<uint32_t> &later = c.keys.later[static_cast<size_t>(kFamily)];
  for (uint32_t i = 1; i < later.size(); ++i) {
    if (holds(reopened, alt::AnyIdx{static_cast<uint8_t>(kFamily), i})) continue;
    CopiedAnswer<A> answer = answer_around<K>(c, i);
    if (!answer.copied()) continue;
    // The common answer, taken as it is, is copied once, into its box.
    (void)into.template slot<K>(Idx<K>::new_(later[i]))
        .record_with_errors(
            answer.as_is != nullptr ? alt::AnswerBox<A>::new_(*answer.as_is)
                                    : alt::AnswerBox<A>::new_(std::move(*answer.made)),
            error::ErrorCollector::local(into.module(), error::ErrorStyle::Never), into.errors());
  }
}

// The classes and functions this run made from `split` on, by number.
MovedIdentities records_of(const alt::Answers &solved, TextSize split) {
  const binding::Bindings &b = solved.bindings();
  MovedIdentities m(b.module(), split);
  const uint32_t classes = static_cast<uint32_t>(b.keys<binding::KeyClass>().len());
  for (uint32_t i = 1; i <= classes; ++i) {
    const auto &slot = solved.slot<binding::KeyClass>(Idx<binding::KeyClass>::new_(i));
    if (slot.load() != 0 && slot.get()->value) m.add_class(*slot.get()->value);
  }
  const uint32_t functions = static_cast<uint32_t>(b.keys<binding::KeyUndecoratedFunction>().len());
  for (uint32_t i = 1; i <= functions; ++i) {
    const auto &slot =
        solved.slot<binding::KeyUndecoratedFunction>(Idx<binding::KeyUndecoratedFunction>::new_(i));
    if (slot.load() != 0) m.add_function(slot.get()->metadata.kind);
  }
  return m;
}

} // namespace

std::optional<KeysAround> keys_around(const binding::Bindings &a, const binding::Bindings &b,
                                      const EditedUnit &unit) {
  const Around m(unit);
  const binding::NameTable &na = a.names();
  const binding::NameTable &nb = b.names();
  for (uint32_t i = 0; i < std::min(na.size(), nb.size()); ++i) {
    if (!(na.name(binding::NameId{i}) == nb.name(binding::NameId{i}))) return std::nullopt;
  }
  KeysAround keys;
  bool paired = true;
#define TORVANE_KEY_FAMILY(K, B, E) paired = paired && pair_keys_around<binding::K>(a, b, m, keys);
#include "lib/binding/key_kinds.def"
  if (!paired) return std::nullopt;
  // Lambda parameter types are published by number: the unit holds no lambda, and every other
  // key keeps its lambda's parameter (the earlier types are adopted before the solve).
  if (holds_lambda(a.ast(), py::TextRange{m.split, m.old_end}) ||
      holds_lambda(b.ast(), unit.range)) {
    return std::nullopt;
  }
  const std::vector<uint32_t> &later = keys.later[static_cast<size_t>(binding::Family::Key)];
  for (uint32_t i = 1; i < later.size(); ++i) {
    if (later[i] == 0) continue;
    const std::optional<binding::LambdaParamId> was =
        a.lambda_parameter_origin(Idx<binding::Key>::new_(i));
    const std::optional<binding::LambdaParamId> now =
        b.lambda_parameter_origin(Idx<binding::Key>::new_(later[i]));
    if (was.has_value() != now.has_value() || (was && !(*was == *now))) return std::nullopt;
  }
  // The numbers of classes, functions and type parameters stand only when the unit makes none.
  if (defines_identity_in(a, py::TextRange{unit.body_start, unit.old_end}) ||
      defines_identity_in(b, py::TextRange{unit.body_start, unit.range.end})) {
    return std::nullopt;
  }
  if (pinned_from_inside(a, py::TextRange{m.split, m.old_end}) ||
      pinned_from_inside(b, unit.range)) {
    return std::nullopt;
  }
  return keys;
}

bool copy_answers_around(const alt::Answers &old, const alt::Answers &into, const EditedUnit &unit,
                         const KeysAround &keys, const std::atomic<bool> *stop) {
  AroundCopy c(old, into.bindings(), unit, keys);
  shift_functions(c, into);
  const KeySet reopened = reopened_groups(old, [&](alt::AnyIdx k) {
    return with_family(k.family, [&]<class K>(std::type_identity<K>) {
      return answer_around<K>(c, k.idx).copied();
    });
  });
  bool going = true;
  // Checked between families: a run cancelled meanwhile stops the copy.
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  going = going && !(stop != nullptr && stop->load(std::memory_order_relaxed));                    \
  if (going) copy_family_around<binding::K>(c, into, reopened);
#include "lib/binding/key_kinds.def"
  keep_settled_groups(old, into, reopened, [&](alt::AnyIdx k) -> std::optional<alt::AnyIdx> {
    const std::vector<uint32_t> &later = keys.later[k.family];
    if (k.idx >= later.size() || later[k.idx] == 0) return std::nullopt;
    return alt::AnyIdx{k.family, later[k.idx]};
  });
  return going;
}

uint64_t AnsweredKeys::all() const {
  uint64_t n = 0;
  for (uint64_t k : by_family) n += k;
  return n;
}

AnsweredKeys answered_keys(const alt::Answers &answers) {
  AnsweredKeys out;
  auto count = [&]<class K>(std::type_identity<K>) {
    const uint32_t n = static_cast<uint32_t>(answers.bindings().keys<K>().len());
    uint64_t answered = 0;
    for (uint32_t i = 1; i <= n; ++i) answered += answers.slot<K>(Idx<K>::new_(i)).load() != 0;
    out.by_family[static_cast<size_t>(binding::Keyed<K>::family)] = answered;
  };
#define TORVANE_KEY_FAMILY(K, B, E) count(std::type_identity<binding::K>{});
#include "lib/binding/key_kinds.def"
  return out;
}

namespace {
// Tables only: it holds no keys.
class ScratchTables final : public alt::AnswersState {
public:
  using AnswersState::AnswersState;
  std::string display_key(alt::AnyIdx) const override { return {}; }
  std::string debug_any_idx(alt::AnyIdx) const override { return {}; }
  std::string debug_idx(alt::AnyIdx) const override { return {}; }
  py::TextRange key_range(alt::AnyIdx) const override { return {}; }
  std::string debug_binding(alt::AnyIdx) const override { return {}; }
};

// Trace entries gathered into `into` under one rank, a batch at a time: a record's log folds
// itself into a map each time it grows past a thousand entries, which a batch never reaches.
// The entries are distinct ranges, so the batches give the tables one merge would.
class ChunkedTraces {
public:
  explicit ChunkedTraces(const alt::AnswersState &into) : into_(into) {}
  template <class V>
  void add(alt::TraceLog<V> alt::TraceSideEffects::*log, alt::TraceRange r, V value) {
    (batch_.*log).insert(r, std::move(value));
    if (++size_ == kBatch) flush();
  }
  void flush() {
    if (size_ == 0) return;
    into_.merge_trace_side_effects(std::exchange(batch_, {}), alt::AnyIdx{});
    size_ = 0;
  }

private:
  static constexpr size_t kBatch = 1000;
  const alt::AnswersState &into_;
  alt::TraceSideEffects batch_;
  size_t size_ = 0;
};

// The earlier trace entries outside the unit, moved, and this run's across its edges, merged
// into `moved` in that order. False when a recorded signature names a moved definition that
// cannot be swapped.
bool adopt_traces_around(const alt::Answers &old, const alt::Answers &fresh, const EditedUnit &unit,
                         const ScratchTables &moved) {
  const Around m(unit);
  // The signatures recorded at calls are only read back: those naming a moved class or
  // function are swapped here, as the types are after (`rewrite_kept_records`).
  MovedIdentities records = records_of(fresh, m.split);
  records.keep_arguments();
  auto swap_signature = [&](alt::OverloadTrace &o) {
    if (o.tparams && records.shifted_tparams(*o.tparams)) return false;
    Type t = TypeHeap().mk_callable_from(o.callable);
    const Type before = t;
    if (!records.rewrite_if_needed(t)) return false;
    if (!t.same_word(before)) o.callable = t.get<TypeKind::Callable>();
    return true;
  };
  auto swap_callee = [&](alt::OverloadedCallee &callee) {
    if (!swap_signature(callee.callable_or_closest)) return false;
    return std::all_of(callee.all.begin(), callee.all.end(), swap_signature);
  };
  ChunkedTraces entries(moved);
  {
    const alt::Traces earlier = old.traces_snapshot();
    auto move_all = [&](const auto &from, auto log) {
      for (const auto &[r, v] : from) {
        if (std::optional<py::TextRange> at = m.moved(r.range())) {
          entries.add(log, alt::TraceRange::of(*at), v);
        }
      }
    };
    move_all(earlier.types, &alt::TraceSideEffects::types);
    for (const auto &[r, v] : earlier.overloaded_callees) {
      if (std::optional<py::TextRange> at = m.moved(r.range())) {
        alt::OverloadedCallee callee = v;
        if (!swap_callee(callee)) return false;
        entries.add(&alt::TraceSideEffects::overloaded_callees, alt::TraceRange::of(*at),
                    std::move(callee));
      }
    }
    move_all(earlier.invoked_properties, &alt::TraceSideEffects::invoked_properties);
    move_all(earlier.expected_types, &alt::TraceSideEffects::expected_types);
  }
  // This run's entries across the unit's edges (an expression holding the whole unit) stand
  // beside them: the entries taken from this run are only those inside the unit.
  const alt::Traces now = fresh.traces_snapshot();
  auto across = [&](const auto &from, auto log) {
    for (const auto &[r, v] : from) {
      if (m.new_part(r.range()) == Part::Unit && !contains(unit.range, r.range())) {
        entries.add(log, r, v);
      }
    }
  };
  across(now.types, &alt::TraceSideEffects::types);
  across(now.overloaded_callees, &alt::TraceSideEffects::overloaded_callees);
  across(now.invoked_properties, &alt::TraceSideEffects::invoked_properties);
  across(now.expected_types, &alt::TraceSideEffects::expected_types);
  entries.flush();
  return true;
}
} // namespace

bool adopt_around(const alt::Answers &old, const alt::Answers &fresh, const EditedUnit &unit) {
  const Around m(unit);
  // The earlier entries, moved, stand in a scratch state, from which the entries outside the unit
  // are taken as from an earlier run on the same positions.
  alt::AnswersState::Options options;
  options.style = error::ErrorStyle::Never;
  options.traces = old.has_traces();
  options.index = old.has_index();
  options.trace_level = old.trace_level();
  ScratchTables moved(fresh.module(), options);
  if (old.has_traces() && !adopt_traces_around(old, fresh, unit, moved)) return false;
  bool placed = true;
  if (old.has_index()) {
    alt::DefinitionIndex earlier;
    old.with_index([&](alt::DefinitionIndex &d) { earlier = d; });
    const ModulePath &own = fresh.module_path();
    // A definition of this module moves as a reference does (the unit's own, before the edit,
    // stays); one elsewhere stays.
    auto definition = [&](const ModulePath &module, py::TextRange r) {
      if (!(module == own) || r.end <= m.edit_start) return r;
      const std::optional<py::TextRange> at = m.moved(r);
      placed = placed && at.has_value();
      return at.value_or(r);
    };
    alt::DefinitionIndex out;
    auto pairs = [&](const SmallMap<ModulePath, alt::DefinitionIndex::RangePairs> &from,
                     SmallMap<ModulePath, alt::DefinitionIndex::RangePairs> &into) {
      for (const auto &[module, entries] : from) {
        alt::DefinitionIndex::RangePairs kept;
        for (const auto &[def, ref] : entries) {
          if (const std::optional<py::TextRange> at = m.moved(ref)) {
            kept.emplace_back(definition(module, def), *at);
          }
        }
        if (!kept.empty()) into.insert(module, std::move(kept));
      }
    };
    pairs(earlier.external_attribute_refs, out.external_attribute_refs);
    pairs(earlier.constructor_method_refs, out.constructor_method_refs);
    for (const auto &[key, refs] : earlier.module_attribute_refs) {
      std::vector<py::TextRange> kept;
      for (py::TextRange r : refs) {
        if (const std::optional<py::TextRange> at = m.moved(r)) kept.push_back(*at);
      }
      if (!kept.empty()) out.module_attribute_refs.insert(key, std::move(kept));
    }
    for (const auto &[member, ancestors] : earlier.overridden_definitions) {
      const std::optional<py::TextRange> at = m.moved(member);
      if (!at) continue;
      alt::DefinitionIndex::AncestorDefinitions kept;
      for (const auto &[module, r] : ancestors) kept.emplace_back(module, definition(module, r));
      out.overridden_definitions.insert(*at, std::move(kept));
    }
    moved.with_index([&](alt::DefinitionIndex &d) { d = std::move(out); });
  }
  // The scratch tables are finished: taken over whole, not copied.
  if (old.has_traces()) fresh.adopt_traces(moved.take_traces(), unit.range);
  fresh.adopt_unchanged_but_traces(moved, unit.range);
  return placed;
}

bool rewrite_kept_records(const alt::Answers &solved, TextSize split) {
  MovedIdentities m = records_of(solved, split);
  m.keep_arguments();
  return solved.rewrite_recorded_types([&](Type &t) { return m.rewrite_if_needed(t); });
}

bool pinned_answers_move(const alt::Answers &old, const binding::Bindings &new_bindings,
                         const EditedUnit &unit) {
  const TextSize split = unit.range.start;
  // Without records to swap in, the rewrite fails exactly on a value holding a shifted identity
  // (or one it does not read).
  MovedIdentities m(old.bindings().module(), split);
  for (const binding::Bindings *b : {&old.bindings(), &new_bindings}) {
    const uint32_t n = static_cast<uint32_t>(b->keys<binding::Key>().len());
    for (uint32_t i = 1; i <= n; ++i) {
      const Idx<binding::Key> idx = Idx<binding::Key>::new_(i);
      const binding::Binding &binding = b->get(idx);
      if (binding.kind() != binding::BindingKind::NameAssign) continue;
      const binding::FirstUse &use = binding.payload<binding::NameAssignData>().first_use;
      if (use.kind != binding::FirstUse::Kind::UsedBy || !use.used_by) continue;
      const py::TextRange own = alt::family_detail::family_error_range(*b, binding::Family::Key, i);
      const py::TextRange pin =
          alt::family_detail::family_error_range(*b, binding::Family::Key, (*use.used_by).idx());
      if (own.end > split || pin.start < split) continue;
      // Keys before the split are the same at the same number in both runs.
      const auto &slot = old.slot<binding::Key>(idx);
      if (slot.load() == 0) continue;
      TypeInfo copy = *slot.get();
      if (!rewrite_answer(m, copy)) return true;
    }
  }
  return false;
}

bool rewrite_moved_identities(const alt::Answers &solved, const alt::Answers &into,
                              TextSize split) {
  MovedIdentities m = records_of(solved, split);
  bool ok = true;
#define TORVANE_KEY_FAMILY(K, B, E) ok = ok && copy_rewritten<binding::K>(m, solved, into);
#include "lib/binding/key_kinds.def"
  if (!ok || !solved.rewrite_recorded_types([&](Type &t) { return m.rewrite(t); })) return false;
  // Every recorded entry is taken over as rewritten.
  const TextSize end = std::numeric_limits<TextSize>::max();
  into.adopt_unchanged(solved, py::TextRange{end, end});
  return true;
}

struct MovedDefinitions {
  MovedDefinitions(Module m, TextSize from, TextSize end_before, TextSize end_after)
      : module(std::move(m)), split(from), old_end(end_before), new_end(end_after),
        identities(module, split) {}

  Module module;
  // The first offset where the texts differ; where the difference ends in the earlier text and
  // in the new one (what follows moved by their difference).
  TextSize split;
  TextSize old_end;
  TextSize new_end;
  // The current records of the module's classes and functions, by number.
  MovedIdentities identities;

  // Where an earlier range of the module stands now; none for one the edit touches.
  std::optional<py::TextRange> moved(py::TextRange r) const {
    if (r.end <= split) return r;
    if (r.start < old_end) return std::nullopt;
    return py::TextRange{r.start - old_end + new_end, r.end - old_end + new_end};
  }
};

bool HeldDefinitions::clear_of(const MovedDefinitions &m) const {
  if (refuses) return false;
  const TextSize *at = latest.get(m.module.name());
  return at == nullptr || *at < m.split;
}

std::shared_ptr<const MovedDefinitions> moved_definitions(const ModuleAnswers &now,
                                                          const ModuleSolutions *earlier_solutions,
                                                          const ModuleAnswers *earlier_answers) {
  const Module *earlier = nullptr;
  if (earlier_solutions != nullptr && earlier_solutions->solutions) {
    earlier = &earlier_solutions->solutions->module();
  } else if (earlier_answers != nullptr && earlier_answers->bindings) {
    earlier = &earlier_answers->bindings->module();
  }
  if (earlier == nullptr || !now.answers) return nullptr;
  const alt::Answers &current = *now.answers;
  const std::string_view old_text = earlier->contents();
  const std::string_view new_text = current.bindings().module().contents();
  const TextDifference difference = text_difference(old_text, new_text);
  const size_t from = difference.first, old_end = difference.old_end, new_end = difference.new_end;
  if (from == old_text.size() && from == new_text.size()) return nullptr;
  if (old_end == new_end) {
    // The same length: nothing moved unless a line break went in or out.
    bool lines_kept = true;
    for (size_t i = from; i < old_end && lines_kept; ++i) {
      lines_kept = (old_text[i] == '\n') == (new_text[i] == '\n');
    }
    if (lines_kept) return nullptr;
  }
  auto moved = std::make_shared<MovedDefinitions>(
      current.bindings().module(), static_cast<TextSize>(from), static_cast<TextSize>(old_end),
      static_cast<TextSize>(new_end));
  MovedIdentities records = records_of(current, moved->split);
  for (const auto &[n, cls] : records.classes_) moved->identities.add_class(cls);
  for (const auto &[n, kind] : records.functions_) moved->identities.add_function(kind);
  moved->identities.keep_arguments();
  return moved;
}

namespace {

// Whether an error's message names a place of the moved module ("pkg.mod.C.f@12:9-10" where
// short names clash): such a message is made again only by solving its module again.
bool names_place_in(std::string_view msg, std::string_view prefix) {
  for (size_t at = msg.find(prefix); at != std::string_view::npos; at = msg.find(prefix, at + 1)) {
    if (msg.find('@', at) != std::string_view::npos) return true;
  }
  return false;
}

template <class F> void for_each_error(const ModuleSolutions &s, F &&f) {
  for (const error::ModuleDiagnostics *list :
       {&s.parse_errors, &s.binding_errors, &s.solve_errors}) {
    for (const error::Error &e : list->errors()) f(e);
  }
}

// `held`, when given, has the messages that name a place, so no message is made here.
bool names_place_in(const ModuleSolutions &s, const HeldDefinitions *held,
                    std::string_view prefix) {
  bool named = false;
  if (held != nullptr) {
    for (const std::string &msg : held->placed_messages) {
      named = named || names_place_in(msg, prefix);
    }
    return named;
  }
  for_each_error(s,
                 [&](const error::Error &e) { named = named || names_place_in(e.msg(), prefix); });
  return named;
}

// Whether a definition index holds ranges into the moved module that the edit moved; `ok` is
// cleared for one the edit touches.
bool index_moves(const alt::DefinitionIndex &index, const MovedDefinitions &m, bool &ok) {
  bool moves = false;
  auto look = [&](py::TextRange r) {
    const std::optional<py::TextRange> at = m.moved(r);
    if (!at) ok = false;
    moves = moves || !at || *at != r;
  };
  const ModulePath path = m.module.path();
  for (const auto *refs : {&index.external_attribute_refs, &index.constructor_method_refs}) {
    if (const alt::DefinitionIndex::RangePairs *pairs = refs->get(path)) {
      for (const auto &[definition, reference] : *pairs) look(definition);
    }
  }
  for (const auto &[member, ancestors] : index.overridden_definitions) {
    for (const auto &[module, range] : ancestors) {
      if (module == path) look(range);
    }
  }
  return moves;
}

void move_index(alt::DefinitionIndex &index, const MovedDefinitions &m) {
  const ModulePath path = m.module.path();
  for (auto *refs : {&index.external_attribute_refs, &index.constructor_method_refs}) {
    if (alt::DefinitionIndex::RangePairs *pairs = refs->get_mut(path)) {
      for (auto &[definition, reference] : *pairs) definition = *m.moved(definition);
    }
  }
  for (auto &[member, ancestors] : index.overridden_definitions) {
    for (auto &[module, range] : ancestors) {
      if (module == path) range = *m.moved(range);
    }
  }
}

// Whether an index has ranges into the moved module that the edit moved or touched.
bool index_touched(const alt::DefinitionIndex &index, const MovedDefinitions &m) {
  bool ok = true;
  return index_moves(index, m, ok) || !ok;
}
bool index_touched(const alt::Answers &answers, const MovedDefinitions &m) {
  bool touched = false;
  (void)answers.with_index([&](alt::DefinitionIndex &index) { touched = index_touched(index, m); });
  return touched;
}

// Whether some answer of family K needs a swap; false in `ok` when one cannot be rewritten.
template <class K> bool family_needs(MovedIdentities &ids, const alt::Answers &answers, bool &ok) {
  using A = alt::AnswerOf<K>;
  const uint32_t n = static_cast<uint32_t>(answers.bindings().template keys<K>().len());
  const size_t before = ids.swaps_;
  for (uint32_t i = 1; i <= n && ok; ++i) {
    const alt::AnswerSlot<A> &slot = answers.template slot<K>(Idx<K>::new_(i));
    if (slot.load() == 0) continue;
    const A *answer = slot.get();
    if (answer == nullptr) continue;
    A copy = *answer;
    ok = rewrite_answer(ids, copy);
  }
  return ids.swaps_ != before;
}

// Read-only: whether no answer of family K holds anything the rewrite would change or refuse.
template <class K> bool family_keeps(const MovedIdentities &ids, const alt::Answers &answers) {
  using A = alt::AnswerOf<K>;
  const uint32_t n = static_cast<uint32_t>(answers.bindings().template keys<K>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    const alt::AnswerSlot<A> &slot = answers.template slot<K>(Idx<K>::new_(i));
    if (slot.load() == 0) continue;
    const A *answer = slot.get();
    if (answer != nullptr && !keeps_answer(ids, *answer)) return false;
  }
  return true;
}

// Read-only: whether a module's answers, traces and lambda parameter types hold nothing the
// rewrite would change or refuse. The common reader of a moved module holds none of its moved
// records; this tells it without copying an answer.
bool answers_keep(const MovedIdentities &ids, const alt::Answers &answers) {
  bool keeps = true;
#define TORVANE_KEY_FAMILY(K, B, E) keeps = keeps && family_keeps<binding::K>(ids, answers);
#include "lib/binding/key_kinds.def"
  // The callback only reads: it returns false, which ends the walk, at the first type that would
  // change.
  return keeps && answers.rewrite_recorded_types([&](Type &t) { return ids.keeps(t); });
}

bool answers_need(MovedIdentities &ids, const alt::Answers &answers, bool &ok) {
  bool needs = false;
#define TORVANE_KEY_FAMILY(K, B, E) needs = family_needs<binding::K>(ids, answers, ok) || needs;
#include "lib/binding/key_kinds.def"
  const size_t before = ids.swaps_;
  (void)answers.rewrite_recorded_types([&](Type &t) {
    Type copy = t;
    ok = ok && ids.rewrite(copy);
    return ok;
  });
  return needs || ids.swaps_ != before;
}

// The keys of an exported table, family by family, to build another over them.
struct KeysOf {
  const alt::SolutionsData<alt::ExportedFamilies> &data;
  template <class G> std::vector<typename G::Key> keys() const {
    std::vector<typename G::Key> out;
    for (const auto &[key, slot] : data.template entry<G>()) out.push_back(key);
    return out;
  }
};

template <class G>
bool exported_needs(MovedIdentities &ids, const alt::SolutionsData<alt::ExportedFamilies> &data,
                    bool &ok) {
  const size_t before = ids.swaps_;
  for (const auto &[key, slot] : data.template entry<G>()) {
    if (!ok) break;
    const typename G::Answer *answer = slot.get();
    if (answer == nullptr) continue;
    typename G::Answer copy = *answer;
    ok = rewrite_answer(ids, copy);
  }
  return ids.swaps_ != before;
}

template <class G>
bool exported_keeps(const MovedIdentities &ids,
                    const alt::SolutionsData<alt::ExportedFamilies> &data) {
  for (const auto &[key, slot] : data.template entry<G>()) {
    const typename G::Answer *answer = slot.get();
    if (answer != nullptr && !keeps_answer(ids, *answer)) return false;
  }
  return true;
}

template <class... G>
bool exported_keep_all(const MovedIdentities &ids,
                       const alt::SolutionsData<alt::ExportedFamilies> &data,
                       alt::FamilyList<G...>) {
  return (exported_keeps<G>(ids, data) && ...);
}

template <class G>
bool copy_exported(MovedIdentities &ids, const alt::SolutionsData<alt::ExportedFamilies> &from,
                   const alt::SolutionsData<alt::ExportedFamilies> &into, const Module &module) {
  uint32_t i = 0;
  for (const auto &[key, slot] : from.template entry<G>()) {
    ++i;
    const typename G::Answer *answer = slot.get();
    if (answer == nullptr) continue;
    typename G::Answer copy = *answer;
    if (!rewrite_answer(ids, copy)) return false;
    error::ErrorCollector sink = error::ErrorCollector::local(module, error::ErrorStyle::Never);
    (void)into.template slot<G>(i).record_with_errors(
        alt::AnswerBox<typename G::Answer>::new_(std::move(copy)),
        error::ErrorCollector::local(module, error::ErrorStyle::Never), sink);
  }
  return true;
}

template <class... G>
bool exported_need_all(MovedIdentities &ids, const alt::SolutionsData<alt::ExportedFamilies> &data,
                       bool &ok, alt::FamilyList<G...>) {
  bool needs = false;
  ((needs = exported_needs<G>(ids, data, ok) || needs), ...);
  return needs;
}

template <class... G>
bool copy_exported_all(MovedIdentities &ids, const alt::SolutionsData<alt::ExportedFamilies> &from,
                       const alt::SolutionsData<alt::ExportedFamilies> &into, const Module &module,
                       alt::FamilyList<G...>) {
  return (copy_exported<G>(ids, from, into, module) && ...);
}

Relocated impossible() { return Relocated{RelocationKind::Impossible, nullptr, nullptr}; }

// The answers (and, when finished, the solutions) of a module that keeps its answers.
Relocated relocate_answers(const MovedDefinitions &m, const ModuleAnswers &answers,
                           const ModuleSolutions *solutions, bool made_before) {
  const alt::Answers &old = *answers.answers;
  if (!answers.options) return impossible();
  if (answers_keep(m.identities, old) && !(made_before && index_touched(old, m))) return {};
  // Something is to be swapped (or refused): the rewrite counts its swaps in its own copy.
  MovedIdentities ids = m.identities;
  bool ok = true;
  bool needs = answers_need(ids, old, ok);
  if (ok && made_before) {
    (void)old.with_index(
        [&](alt::DefinitionIndex &index) { needs = index_moves(index, m, ok) || needs; });
  }
  if (!ok) return impossible();
  if (!needs) return {};
  std::shared_ptr<alt::Answers> into = alt::Answers::new_(answers.bindings, *answers.options);
#define TORVANE_KEY_FAMILY(K, B, E) ok = ok && copy_rewritten<binding::K>(ids, old, *into);
#include "lib/binding/key_kinds.def"
  if (!ok) return impossible();
  const TextSize end = std::numeric_limits<TextSize>::max();
  into->adopt_unchanged(old, py::TextRange{end, end});
  if (!into->rewrite_recorded_types([&](Type &t) { return ids.rewrite(t); })) return impossible();
  if (made_before)
    (void)into->with_index([&](alt::DefinitionIndex &index) { move_index(index, m); });
  for (std::vector<alt::AnyIdx> &group : old.unsettled_groups()) {
    into->note_unsettled_group(std::move(group));
  }
  Relocated out{RelocationKind::Rewritten, nullptr, nullptr};
  out.answers = std::make_shared<const ModuleAnswers>(
      ModuleAnswers{answers.bindings, into, answers.parse_errors, answers.binding_errors,
                    answers.module_ranges, answers.errors_disabled, answers.options});
  if (solutions != nullptr && solutions->solutions) {
    ModuleSolutions s = *solutions;
    s.solutions = into->into_solutions();
    out.solutions = std::make_shared<const ModuleSolutions>(std::move(s));
  }
  return out;
}

// The solutions of a module whose answers are gone: its exported answers and index.
Relocated relocate_solutions(const MovedDefinitions &m, const ModuleSolutions &solutions,
                             bool made_before, const HeldDefinitions *held) {
  const alt::ModuleSolutions &old = *solutions.solutions;
  const bool keeps = held != nullptr
                         ? held->clear_of(m)
                         : exported_keep_all(m.identities, *old.data(), alt::ExportedFamilies{});
  if (keeps && !(made_before && old.definition_index() &&
                 index_touched(*old.definition_index()->lock(), m))) {
    return {};
  }
  MovedIdentities ids = m.identities;
  bool ok = true;
  bool needs = exported_need_all(ids, *old.data(), ok, alt::ExportedFamilies{});
  if (ok && made_before && old.definition_index()) {
    needs = index_moves(*old.definition_index()->lock(), m, ok) || needs;
  }
  if (!ok) return impossible();
  if (!needs) return {};
  if (old.names() == nullptr || old.bindings_metadata() == nullptr) return impossible();
  auto data = alt::SolutionsData<alt::ExportedFamilies>::new_(KeysOf{*old.data()});
  if (!copy_exported_all(ids, *old.data(), *data, old.module(), alt::ExportedFamilies{})) {
    return impossible();
  }
  std::shared_ptr<alt::SharedDefinitionIndex> index;
  if (old.definition_index()) {
    alt::DefinitionIndex copy = *old.definition_index()->lock();
    if (made_before) move_index(copy, m);
    index = std::make_shared<alt::SharedDefinitionIndex>(std::move(copy));
  }
  ModuleSolutions s = solutions;
  s.solutions = std::make_shared<const alt::ModuleSolutions>(
      old.module(), old.parse_errors(), old.binding_errors(), old.solve_errors(), std::move(data),
      std::move(index), std::make_shared<const binding::NameTable>(*old.names()),
      std::make_shared<const binding::BindingsMetadata>(*old.bindings_metadata()));
  Relocated out{RelocationKind::Rewritten, nullptr, nullptr};
  out.solutions = std::make_shared<const ModuleSolutions>(std::move(s));
  return out;
}

} // namespace

std::shared_ptr<const HeldDefinitions> held_definitions(const ModuleSolutions &solutions) {
  if (!solutions.solutions) return nullptr;
  auto held = std::make_shared<HeldDefinitions>();
  const MovedIdentities noting(solutions.solutions->module(), *held);
  held->refuses = !exported_keep_all(noting, *solutions.solutions->data(), alt::ExportedFamilies{});
  for_each_error(solutions, [&](const error::Error &e) {
    std::string msg = e.msg();
    if (msg.find('@') != std::string::npos) held->placed_messages.push_back(std::move(msg));
  });
  return held;
}

Relocated relocate(const MovedDefinitions &moved, const ModuleAnswers *answers,
                   const ModuleSolutions *solutions, bool made_before,
                   const HeldDefinitions *held) {
  if (made_before && solutions != nullptr &&
      names_place_in(*solutions, held, moved.module.name().to_string() + ".")) {
    return impossible();
  }
  if (answers != nullptr && answers->answers) {
    return relocate_answers(moved, *answers, solutions, made_before);
  }
  if (solutions != nullptr && solutions->solutions) {
    return relocate_solutions(moved, *solutions, made_before, held);
  }
  return {};
}

} // namespace torvane::analysis
