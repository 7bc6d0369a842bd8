// Attribute reads: the receiver split into bases, the name looked up on each, misses given a
// second chance through `__getattr__`, found attributes read, and the outcomes of several bases
// combined into one type or one diagnostic (with a did-you-mean hint). Also the magic-method
// read and the attribute questions narrowing asks without reporting.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/library/library_hooks.h"
#include "ordered_containers/small_set.h"

#include "types/display.h"
#include "types/type_ops.h"
#include "util/suggest.h"

#include <fmt/format.h>

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <iterator>

namespace torvane::alt {

namespace {

constexpr std::string_view kAttrSite = "Expr::attr_infer_for_type";

// A read of `attr` on `base` with the `__getattr__` rescue, its receivers left in `bases`; an
// internal error when the type has no receiver. Built in one place: the found member sits
// inline in the result, and every move of the result would copy it.
LookupResult lookup_attr_with_fallback(AnswersSolver &s, const Type &base, const Name &attr,
                                       AttributeBase &bases) {
  LookupResult result;
  as_attribute_base1(s, base, bases);
  if (bases.empty()) {
    result.internal_error.push_back(InternalError{base});
    return result;
  }
  for (const AttributeBase1 &b : bases) lookup_attr_static1(s, b, attr, result);
  add_getattr_fallback(s, attr, result);
  return result;
}

} // namespace

std::optional<std::string> suggest_attribute_name(std::string_view name,
                                                  const std::vector<Name> &candidates) {
  Search search(name);
  for (const Name &candidate : candidates) search.offer(candidate.view(), 0);
  return search.best();
}

Type type_of_attr_get(AnswersSolver &s, const Type &base, const Name &attr, py::TextRange range,
                      error::ErrorCollector &errors) {
  return type_of_attr_get(s, base, attr, range, errors, ErrorKind::MissingAttribute, nullptr,
                          kAttrSite);
}

Type type_of_attr_get(AnswersSolver &s, const Type &base, const Name &attr, py::TextRange range,
                      error::ErrorCollector &errors, ErrorKind missing_kind,
                      const ErrorContextFn *context, std::string_view site) {
  AttributeBase bases;
  LookupResult result = lookup_attr_with_fallback(s, base, attr, bases);
  if (result.found.empty()) {
    if (std::optional<Type> t = library_attribute_fallback(base, attr)) return std::move(*t);
  }

  // Most reads find one member on one receiver: its type needs no list and no join.
  boost::container::small_vector<Type, 1> resolved;
  std::vector<std::pair<ErrorKind, std::string>> problems;
  bool quick_fix = false;
  bool mixed = false;
  bool refused = false;
  if (!result.found.empty()) {
    mixed = !result.not_found.empty();
    if (!result.not_found.empty() && result.internal_error.empty()) {
      quick_fix =
          std::all_of(result.not_found.begin(), result.not_found.end(), [&](const NotFoundOn &n) {
            return n.kind == NotFoundOn::Kind::ClassInstance &&
                   *n.cls == s.stdlib().none_type().cls();
          });
    }
    for (const FoundAttribute &f : result.found) {
      GetAccess g = resolve_get_access(s, f.attr, attr, range, errors, context);
      if (g.ty) {
        resolved.push_back(std::move(*g.ty));
      } else {
        refused = true;
        ErrorKind kind = g.refused->kind == NoAccessReason::Kind::SuperMethodNeedsImplementation
                             ? ErrorKind::AbstractMethodCall
                             : missing_kind;
        problems.emplace_back(kind, errors.enabled() ? g.refused->to_error_msg(attr) : "");
        quick_fix = false;
      }
    }
  }
  for (const NotFoundOn &n : result.not_found)
    problems.emplace_back(missing_kind, errors.enabled() ? n.to_error_msg(attr) : "");
  for (const InternalError &e : result.internal_error)
    report_attr_internal_error(s, e, errors, range, attr, site);

  if (!refused && result.not_found.empty() && result.internal_error.empty()) {
    Type joined =
        resolved.size() == 1
            ? std::move(resolved[0])
            : s.solver().unions(std::vector<Type>(std::make_move_iterator(resolved.begin()),
                                                  std::make_move_iterator(resolved.end())),
                                &s.queries());
    library_attribute_result(base, attr, joined);
    return joined;
  }

  // A collector that records nothing gets no message: skip the wording and the suggestion
  // search.
  if (problems.empty() || !errors.enabled()) return Type::any_error();
  std::stable_sort(problems.begin(), problems.end(), [](const auto &a, const auto &b) {
    if (a.first != b.first) return static_cast<int>(a.first) < static_cast<int>(b.first);
    return a.second < b.second;
  });
  problems.erase(std::unique(problems.begin(), problems.end()), problems.end());
  ErrorKind kind = problems[0].first;
  std::string header = problems[0].second;
  std::vector<std::string> details;
  if (problems.size() > 1) {
    kind = missing_kind;
    header = fmt::format("Object of type `{}` has no attribute `{}`",
                         display_string(s.solver().for_display(base)), attr);
    for (auto &p : problems) details.push_back(std::move(p.second));
  }
  if (!mixed && !bases.empty()) {
    std::vector<Name> candidates = attribute_candidates(s, bases[0]);
    for (size_t i = 1; i < bases.size() && !candidates.empty(); ++i) {
      const SmallSet<Name> also = SmallSet<Name>::from_iter(attribute_candidates(s, bases[i]));
      std::erase_if(candidates, [&](const Name &c) { return !also.contains(c); });
    }
    if (std::optional<std::string> s = suggest_attribute_name(attr.view(), candidates))
      details.push_back(fmt::format("Did you mean `{}`?", *s));
  }
  auto with_fix = [&](error::ErrorBuilder b) {
    if (!quick_fix) return b;
    return std::move(b).with_quick_fix(error::ErrorQuickFix{error::ErrorQuickFix::AssertNotNone{}});
  };
  with_fix(errors.builder(range, kind, std::move(header))
               .with_details(std::move(details))
               .with_context(context ? *context : ErrorContextFn()))
      .emit();
  return Type::any_error();
}

std::vector<Name> attribute_candidates(AnswersSolver &s, const AttributeBase1 &base) {
  using Kind = AttributeBase1::Kind;
  std::vector<Name> out;
  // The names of a class and its ancestors, each once: a class of the numeric tower has
  // hundreds, and every missing attribute reported on it lists them.
  SmallSet<Name> listed;
  auto add_class = [&](const Class &cls) {
    auto add_names = [&](const Class &c) {
      for (Name &n : class_field_names(s, c))
        if (!listed.insert(n)) out.push_back(std::move(n));
    };
    add_names(cls);
    for (const ClassType &a : class_ancestors(s, cls)) add_names(a.cls());
  };
  switch (base.kind) {
  case Kind::ProtocolCheck:
    return attribute_candidates(s, *base.rare().inner);
  case Kind::ClassInstance:
  case Kind::SelfType:
  case Kind::TypedDict:
  case Kind::Quantified:
  case Kind::SuperInstance:
    add_class(base.cls->cls());
    break;
  case Kind::WrappedFunction:
    add_class(base.cls->cls());
    out.emplace_back("__wrapped__");
    break;
  case Kind::ClassObject:
    add_class(base.class_base->class_object().cls());
    break;
  case Kind::LiteralString:
    add_class(s.stdlib().str().cls());
    break;
  case Kind::SpecializedClassObject:
    add_class(s.stdlib().generic_alias().cls());
    add_class(base.class_base->class_object().cls());
    break;
  case Kind::Intersect:
    for (const AttributeBase1 &m : base.rare().members)
      for (Name &n : attribute_candidates(s, m)) out.push_back(std::move(n));
    for (const AttributeBase1 &m : base.rare().fallback)
      for (Name &n : attribute_candidates(s, m)) out.push_back(std::move(n));
    break;
  default:
    break;
  }
  return out;
}

std::optional<Type> type_of_magic_dunder_attr(AnswersSolver &s, const Type &ty, const Name &dunder,
                                              py::TextRange range, error::ErrorCollector &errors) {
  // Operators are the main callers: they do not let `__getattr__` answer a missing method.
  return type_of_magic_dunder_attr(s, ty, dunder, range, errors, nullptr, "Expr::magic_dunder",
                                   /*allow_getattr=*/false);
}

std::optional<Type> type_of_magic_dunder_attr(AnswersSolver &s, const Type &ty, const Name &dunder,
                                              py::TextRange range, error::ErrorCollector &errors,
                                              const ErrorContextFn *context, std::string_view site,
                                              bool allow_getattr) {
  AttributeBase bases;
  as_attribute_base1(s, ty, bases);
  LookupResult result;
  if (bases.empty()) {
    result.internal_error.push_back(InternalError{ty});
  } else {
    for (const AttributeBase1 &b : bases) lookup_magic_dunder_attr1(s, b, dunder, result);
    if (allow_getattr) add_getattr_fallback(s, dunder, result);
  }
  auto read = [&](const FoundAttribute &f) -> Type {
    GetAccess g = resolve_get_access(s, f.attr, dunder, range, errors, context);
    if (g.ty) return std::move(*g.ty);
    errors.builder(range, ErrorKind::MissingAttribute, g.refused->to_error_msg(dunder))
        .with_context(context ? *context : ErrorContextFn())
        .emit();
    return Type::any_error();
  };
  // One receiver with the method, the usual case: its read is the answer (the join of one
  // type is that type), with no list built.
  if (result.found.size() == 1 && result.internal_error.empty() && result.not_found.empty()) {
    return read(result.found.front());
  }
  std::vector<Type> types;
  for (const FoundAttribute &f : result.found) types.push_back(read(f));
  for (const InternalError &e : result.internal_error) {
    report_attr_internal_error(s, e, errors, range, dunder, site);
    types.push_back(Type::any_error());
  }
  if (!result.not_found.empty()) return std::nullopt;
  return s.solver().unions(std::move(types), &s.queries());
}

// --- Questions narrowing asks ------------------------------------------------------------------

std::optional<Type> hasattr_narrow_type(AnswersSolver &s, const Type &base, const Name &attr,
                                        py::TextRange range, error::ErrorCollector &) {
  AttributeBase bases;
  as_attribute_base1(s, base, bases);
  if (bases.empty()) return std::nullopt;
  LookupResult result = lookup_attr_static(s, bases, attr);
  add_getattr_fallback(s, attr, result);
  if (result.succeeded()) return std::nullopt;
  std::vector<Type> types{Type::any_implicit()};
  error::ErrorCollector discard(s.module(), error::ErrorStyle::Never);
  for (const FoundAttribute &f : result.found) {
    GetAccess g = resolve_get_access(s, f.attr, attr, range, discard, nullptr);
    if (g.ty) types.push_back(std::move(*g.ty));
  }
  return s.solver().unions(std::move(types), &s.queries());
}

Type narrowable_for_attr(AnswersSolver &s, const Type &base, const Name &attr,
                         error::ErrorCollector &errors) {
  AttributeBase bases;
  LookupResult result = lookup_attr_with_fallback(s, base, attr, bases);
  if (result.found.empty()) {
    if (std::optional<Type> t = library_attribute_fallback(base, attr)) return std::move(*t);
  }
  std::vector<Type> types;
  for (const FoundAttribute &f : result.found) {
    GetAccess g = resolve_get_access(s, f.attr, attr, py::TextRange{0, 0}, errors, nullptr);
    if (g.ty)
      types.push_back(std::move(*g.ty));
    else
      types.push_back(s.stdlib().plain_type(Stdlib::Row::object));
  }
  // A base without the attribute starts from what the read of it gives: the read has already
  // reported the missing attribute and answers the error `Any`. Starting from `object` instead
  // would widen the facet past its read type, and every later use of it would report again.
  if (!result.not_found.empty()) types.push_back(Type::any_error());
  if (!result.internal_error.empty()) types.push_back(s.stdlib().plain_type(Stdlib::Row::object));
  return s.solver().unions(std::move(types), &s.queries());
}

bool has_static_attr(AnswersSolver &s, const Type &base, const Name &attr) {
  AttributeBase bases;
  as_attribute_base1(s, base, bases);
  if (bases.empty()) return false;
  LookupResult result = lookup_attr_static(s, bases, attr);
  return result.internal_error.empty() && !result.found.empty();
}

} // namespace torvane::alt
