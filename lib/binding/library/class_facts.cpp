// The library facts of a class and its fields that the class walk asks for: Django relations,
// primary keys, choices and `queryset_only` flags; pydantic's model configuration and
// validators; attrs field specifiers and the methods attached to them.

#include "lib/binding/library/library_hooks.h"

#include <fmt/format.h>

namespace torvane::binding {

namespace {

// The callee's last name: the name itself, or the attribute name.
std::optional<std::string_view> last_name(const py::Expr &callee) {
  if (const auto *n = callee.dyn<py::ExprName>()) return n->id.view();
  if (const auto *a = callee.dyn<py::ExprAttribute>()) return a->attr.id.view();
  return std::nullopt;
}

// An empty result means "not a literal", which keeps an expression that can't be evaluated here
// apart from a written `False`.
std::optional<bool> boolean_literal(const py::Expr &e) {
  if (const auto *b = e.dyn<py::ExprBooleanLiteral>()) return b->value;
  return std::nullopt;
}

} // namespace

// ---- Django

// The `X.queryset_only = True/False` assignments of a class body, by the name of `X`.
SmallMap<NameId, bool> django_queryset_only_flags(const LibraryContext &b,
                                                  const py::NodeList<py::Stmt> &body) {
  SmallMap<NameId, bool> queryset;
  // Only statements directly in the body are read; an assignment nested in an `if` is not seen.
  for (const py::Stmt &s : body) {
    const auto *a = s.dyn<py::StmtAssign>();
    if (a == nullptr) continue;
    auto v = boolean_literal(a->value);
    if (!v) continue;
    // One statement can carry several targets: `A.queryset_only = B.queryset_only = True` records
    // both `A` and `B`.
    for (const py::Expr &t : a->targets) {
      const auto *attr = t.dyn<py::ExprAttribute>();
      if (attr == nullptr || attr->attr.id.view() != "queryset_only") continue;
      if (const auto *n = attr->value.dyn<py::ExprName>())
        queryset.insert(b.names.intern(n->id), *v);
    }
  }
  return queryset;
}

// The Django facts of a class's fields: relations, the primary key, fields with choices.
std::shared_ptr<DjangoFieldInfo> django_field_info(const ClassFieldsResult &fields) {
  auto django = std::make_shared<DjangoFieldInfo>();
  for (const auto &[field, entry] : fields.fields) {
    const ClassFieldDefinition &d = entry.definition;
    if (d.kind != ClassFieldDefinition::Kind::AssignedInBody || !d.value || !d.value->is_expr())
      continue;
    const auto *call = d.value->as_expr()->dyn<py::ExprCall>();
    if (call == nullptr) continue;
    // The callee is matched by its last name without resolving imports, so
    // `models.ForeignKey(...)` and `ForeignKey(...)` are treated alike, as is any other callee
    // ending in that name.
    if (auto last = last_name(call->func)) {
      if (*last == "ForeignKey" || *last == "OneToOneField") {
        // These two kinds go into both lists, while a many-to-many field is only a relation.
        django->foreign_key_like_fields.push_back(field);
        django->relation_fields.push_back(field);
      } else if (*last == "ManyToManyField") {
        django->relation_fields.push_back(field);
      }
    }
    // Keywords are read for any call, whatever its callee, so a plain
    // `CharField(primary_key=True)` is found too.
    for (const py::Keyword &k : call->arguments.keywords) {
      if (!k.arg) continue;
      // Comparing an empty optional with `true` gives false, so `primary_key=flag` sets nothing.
      // When several fields qualify, the last one visited is kept.
      if (k.arg->id.view() == "primary_key" && boolean_literal(k.value) == true)
        django->primary_key_field = field;
      if (k.arg->id.view() == "choices") django->fields_with_choices.push_back(field);
    }
  }
  return django;
}

// ---- pydantic

std::vector<NameId> pydantic_validated_fields(const LibraryContext &b,
                                              std::span<const py::Stmt> body) {
  // Gathers the fields covered by validators that may run other than after validation. `*` is
  // pushed when no exact list of names can be given, and a name can appear more than once.
  std::vector<NameId> out;
  for (const py::Stmt &s : body) {
    const auto *def = s.dyn<py::StmtFunctionDef>();
    if (def == nullptr) continue;
    for (const py::Decorator &d : def->decorator_list) {
      const auto *call = d.expression.dyn<py::ExprCall>();
      if (call == nullptr) continue;
      auto e = b.special_export(call->func);
      if (e != SpecialExport::PydanticFieldValidator && e != SpecialExport::PydanticModelValidator)
        continue;
      // Without a `mode` keyword a validator runs after validation, which is pydantic's default.
      // Only a literal `"after"` keeps this true; another mode, a mode that is not a literal, or a
      // `**` argument that could hide one clears it.
      bool after = true;
      for (const py::Keyword &kw : call->arguments.keywords) {
        if (!kw.arg) {
          after = false;
          break;
        }
        if (kw.arg->view() != "mode") continue;
        const auto *str = kw.value.dyn<py::ExprStringLiteral>();
        if (str != nullptr && str->to_str() == "after") continue;
        after = false;
        break;
      }
      if (after) continue;
      // A model validator is not tied to named fields, so it is recorded under `*`.
      if (e == SpecialExport::PydanticModelValidator) {
        out.push_back(b.names.intern("*"));
        continue;
      }
      bool star = false;
      // The loop above can stop at `mode` before it meets a `**` argument, so the keywords are
      // scanned again in full. Together with the next check this guarantees that the names pushed
      // below all come from string literals, which the `as` cast there relies on.
      for (const py::Keyword &kw : call->arguments.keywords) star = star || !kw.arg;
      for (const py::Expr &a : call->arguments.args) star = star || !a.is<py::ExprStringLiteral>();
      if (star) {
        out.push_back(b.names.intern("*"));
        continue;
      }
      for (const py::Expr &a : call->arguments.args)
        out.push_back(b.names.intern(a.as<py::ExprStringLiteral>().to_str()));
    }
  }
  return out;
}

// Works in two steps: first collects key and value pairs from a `ConfigDict(...)` call, a
// `dict(...)` call or a dict display, then interprets the keys it knows. Anything that can't be
// read sets `validation_uncertain`, but the readable entries still apply.
PydanticConfigDict read_pydantic_config(const LibraryContext &b, const py::Expr &value) {
  PydanticConfigDict out;
  // Holds pointers into the syntax tree, not copies of the values.
  std::vector<std::pair<std::string_view, const py::Expr *>> entries;
  if (const auto *call = value.dyn<py::ExprCall>()) {
    auto se = b.special_export(call->func);
    if (se == SpecialExport::PydanticConfigDict || se == SpecialExport::BuiltinsDict) {
      for (const py::Keyword &k : call->arguments.keywords) {
        if (!k.arg) {
          out.validation_uncertain = true;
          continue;
        }
        entries.emplace_back(k.arg->id.view(), &k.value);
      }
    } else {
      out.validation_uncertain = true;
    }
  } else if (const auto *dict = value.dyn<py::ExprDict>()) {
    for (const py::DictItem &item : dict->items) {
      // A `**base` item has no key. In `{**base, "frozen": True}` it marks the result uncertain,
      // and `frozen` is still read.
      const auto *key = item.key ? item.key.dyn<py::ExprStringLiteral>() : nullptr;
      if (key == nullptr) {
        out.validation_uncertain = true;
        continue;
      }
      entries.emplace_back(key->to_str(), &item.value);
    }
  } else {
    out.validation_uncertain = true;
  }
  for (const auto &[key, v] : entries) {
    if (key == "extra") {
      if (const auto *s = v->dyn<py::ExprStringLiteral>()) {
        std::string_view t = s->to_str();
        // Both values let a model accept unknown arguments, and only `"forbid"` rejects them, so a
        // single flag is enough.
        if (t == "allow" || t == "ignore") {
          out.extra = true;
        } else if (t == "forbid") {
          out.extra = false;
        } else {
          out.extra.reset();
        }
      }
    } else if (key == "frozen" || key == "strict") {
      if (auto flag = boolean_literal(*v)) (key == "frozen" ? out.frozen : out.strict) = *flag;
    } else if (key == "validate_by_name" || key == "validate_by_alias" ||
               key == "populate_by_name") {
      std::optional<bool> &slot = key == "validate_by_name"    ? out.validate_by_name
                                  : key == "validate_by_alias" ? out.validate_by_alias
                                                               : out.populate_by_name;
      // A `None` literal leaves the slot as it was and is not uncertain, since its value is known;
      // any other expression that is not a boolean literal could change validation.
      if (auto flag = boolean_literal(*v)) {
        slot = *flag;
      } else if (!v->is<py::ExprNoneLiteral>()) {
        out.validation_uncertain = true;
      }
    } else if (key == "alias_generator") {
      auto se = b.special_export(*v);
      if (se == SpecialExport::PydanticToCamel) {
        out.alias_generator = PydanticAliasGenerator::ToCamel;
      } else if (se == SpecialExport::PydanticToPascal) {
        out.alias_generator = PydanticAliasGenerator::ToPascal;
      } else if (se == SpecialExport::PydanticToSnake) {
        out.alias_generator = PydanticAliasGenerator::ToSnake;
      } else {
        // Drops a generator set by an earlier entry with the same key. `None` plainly means no
        // generator, while a custom callable yields aliases that can't be worked out here.
        out.alias_generator.reset();
        if (!v->is<py::ExprNoneLiteral>()) out.validation_uncertain = true;
      }
    }
  }
  return out;
}

void apply_attrs_decorator_methods(const LibraryContext &b, NameId field, TextRange field_range,
                                   const AttrsDecoratorMethods &methods,
                                   AttrsFieldProperties &props) {
  // The scan filed its methods under the field's text, so the interned name is turned back into a
  // string for the lookups.
  std::string name(b.names.text(field));
  bool duplicate = methods.duplicate_default_fields.contains(name);
  if (duplicate) {
    b.errors.add(field_range, ErrorKind::BadClassDefinition,
                 fmt::format("`{}` cannot have more than one `@{}.default` method", name, name));
  }
  struct ProblemList {
    const std::vector<AttrsMethodProblemEntry> *entries;
    const char *format;
  };
  // Each format takes the field name first and the problem text second. The format is picked at
  // run time, so fmt can't check the placeholders when compiling; keep that order in new entries.
  const ProblemList lists[] = {
      {&methods.default_problems,
       "The `@{}.default` method must be callable with no argument other than `self`, but {}"},
      {&methods.validator_problems,
       "The `@{}.validator` method must accept `(self, attribute, value)`, but {}"},
      {&methods.converter_problems,
       "The `@{}.converter` method must accept `(self, field, value)`, but {}"},
  };
  for (const ProblemList &l : lists) {
    for (const AttrsMethodProblemEntry &p : *l.entries) {
      // The lists hold entries for the whole class body, so each call picks out those of its own
      // field.
      if (p.field != name) continue;
      b.errors.add(p.method_name, ErrorKind::BadClassDefinition,
                   fmt::format(fmt::runtime(l.format), name, attrs_problem_text(p.reason)));
    }
  }
  // With several default methods none is chosen, and `props.default_method` keeps what the caller
  // passed in. A converter method is stored below even when a problem was reported for it.
  if (!duplicate) {
    if (const TextRange *r = methods.default_methods.get(name)) props.default_method = *r;
  }
  if (const TextRange *r = methods.converter_methods.get(name)) props.converter_method = *r;
}

// An empty result means the call is not an attrs field specifier, as opposed to one with no
// default.
std::optional<AttrsFieldProperties> attrs_field_of(const LibraryContext &b,
                                                   const py::ExprCall &call) {
  auto se = b.special_export(call.func);
  AttrsFieldProperties out;
  if (se == SpecialExport::AttrsLegacyAttrib) {
    out.kind = AttrsSpecifierKind::Attrib;
  } else if (se == SpecialExport::AttrsNextGenField) {
    out.kind = AttrsSpecifierKind::Field;
  } else {
    return std::nullopt;
  }
  const py::Expr *dflt = nullptr;
  if (const py::Keyword *k = call.arguments.find_keyword("default")) {
    // The keyword is looked up first. Only the legacy specifier takes its default as the first
    // positional argument, so `attr.ib(NOTHING)` is recognised by the fallback.
    dflt = &k->value;
  } else if (out.kind == AttrsSpecifierKind::Attrib) {
    dflt = call.arguments.find_positional(0);
  }
  // Set only for an explicit `NOTHING`; a specifier without any default leaves it false.
  out.default_is_nothing =
      dflt != nullptr && b.special_export(*dflt) == SpecialExport::AttrsNothing;
  return out;
}

} // namespace torvane::binding
