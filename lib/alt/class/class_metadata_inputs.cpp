// Classes: the metadata of a class statement, from its header alone (bases, keywords,
// decorators) and the binder's record of its body: protocol, named tuple, TypedDict and enum
// facts, the metaclass, slots, and the assembled record.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/shapes/shape_hooks.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/dataclass.h"
#include "lib/alt/class/enums.h"
#include "lib/alt/class/metaclass.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/class/typed_dict.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "types/type_ops.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::alt {

namespace {

using binding::BaseClass;

// The kind must be tested before `function_kind()` is read, since a callee may be something other
// than a function. A type with no callee kind gives false.
bool has_function_kind(const Type &t, FunctionKind::Kind k) {
  std::optional<CalleeKind> ck = callee_kind(t);
  return ck && ck->kind() == CalleeKind::Kind::Function && ck->function_kind().kind() == k;
}

// Names that a class placed directly on `NamedTuple` may not define in its body, annotated or not.
// `read_named_tuple_metadata` reports a clash.
constexpr std::string_view kNamedTupleReserved[] = {
    "_make", "_asdict", "_fields", "_source", "_replace", "__getnewargs__", "_field_defaults"};

} // namespace

// Reads `__slots__` from the syntax alone, with three outcomes: absent when the class has no such
// field, known when the value is made of string literals, and unknown for the rest. So `("a",
// "b")` gives the names a and b, `"a"` gives just a, `()` gives a known empty set, and `("a", x)`
// is unknown.
ExplicitSlots explicit_slots_of(AnswersSolver &s, const Class &cls) {
  std::optional<Idx<binding::KeyClassField>> idx =
      s.bindings().class_field_key(cls.index(), "__slots__");
  if (!idx) return ExplicitSlots::absent();
  const binding::ClassFieldDefinition &d = s.bindings().get(*idx).definition;
  // A field that is declared without a value, or set in some way other than an assignment in the
  // class body, still counts as present, so the answer is unknown and not absent.
  if (d.kind != binding::ClassFieldDefinition::Kind::AssignedInBody || !d.value ||
      !d.value->is_expr()) {
    return ExplicitSlots::unknown();
  }
  const py::Expr &value = *d.value->as_expr();
  SlotsInfo info;
  // Inside this lambda `s` is the string literal and hides the solver. A false result means that
  // the element is not a plain string, and the caller then gives up on the whole value.
  auto add = [&](const py::Expr &e) {
    const auto *s = e.dyn<py::ExprStringLiteral>();
    if (s == nullptr) return false;
    info.names.insert(Name(s->to_str()));
    return true;
  };
  auto all_of = [&](const auto &elts) {
    // Names added before a failing element stay in `info`. That does no harm, because `info` is
    // returned only when `known` is true.
    for (const py::Expr &e : elts) {
      if (!add(e)) return false;
    }
    return true;
  };
  bool known = false;
  if (const auto *list = value.dyn<py::ExprList>()) {
    known = all_of(list->elts);
  } else if (const auto *tuple = value.dyn<py::ExprTuple>()) {
    known = all_of(tuple->elts);
  } else if (const auto *dict = value.dyn<py::ExprDict>()) {
    known = true;
    // A dict contributes its keys, so `{"a": "doc"}` gives the slot a. An item without a key is a
    // `**` spread, whose names cannot be read here, and makes the slots unknown.
    for (const auto &item : dict->items) {
      if (!item.key || !add(item.key)) {
        known = false;
        break;
      }
    }
  } else {
    // A lone string is one slot name and is not split into letters: `"ab"` gives ab.
    known = add(value);
  }
  return known ? ExplicitSlots::known(std::move(info)) : ExplicitSlots::unknown();
}

// Turns the value of `extra_items` into the stored form. `value` is the type already inferred for
// the keyword, but `ReadOnly[T]` has to be recognised from the syntax, so the keyword is looked up
// again in the header. For `extra_items=ReadOnly[int]` the result is an extra item of type `int`
// with `read_only` set.
ExtraItems typed_dict_extra_items_keyword(AnswersSolver &s, const binding::BindingClassMetadata &b,
                                          const Type &value, py::TextRange class_range,
                                          error::ErrorCollector &errors) {
  // Stays null when `extra_items` came out of a `**` spread, as no keyword then carries that name.
  // The inferred `value` is used as it is in that case.
  const py::Expr *expr = nullptr;
  for (const py::Keyword *kw : b.keywords) {
    if (kw->arg && kw->arg->id.view() == "extra_items") expr = &kw->value;
  }
  // `ReadOnly[T]` makes the extra items read-only.
  bool read_only = false;
  Type written = value;
  if (expr != nullptr) {
    if (const auto *sub = expr->dyn<py::ExprSubscript>()) {
      // Asking for the qualifier is only a probe: for an ordinary subscript such as `list[int]` it
      // may complain, so its errors go to a collector that reports none.
      error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
      if (expr_qualifier(s, sub->value, TypeFormContext::of(TypeFormContextKind::ClassKeyword),
                         dropped) == Qualifier::ReadOnly) {
        read_only = true;
        // The inner type is inferred with the real collector. `read_keywords_and_metaclass`
        // dropped the errors of the whole `ReadOnly[T]` expression, so a mistake inside `T` would
        // go unreported without this call.
        written = expr_infer(s, sub->slice, errors);
      }
    }
  }
  std::optional<Type> ty =
      untype_opt_with_context(s, written, class_range, TypeVarUseContext::ordinary(), errors);
  if (!ty) {
    errors.add(class_range, ErrorKind::BadTypedDict,
               fmt::format("Expected `extra_items` to be a type form, got instance of `{}`",
                           display_string(s.solver().for_display(value))));
    // After the report the class still gets an extra item, with the error form of `Any`, so that
    // the caller can go on with a usable value.
    return ExtraItems::extra(ExtraItem{Type::any_error(), false});
  }
  // `Never` as the item type admits no extra key, so `extra_items=Never` means the same as
  // `closed=True`. This holds for `ReadOnly[Never]` too, where the read-only mark is lost.
  if (ty->is_never()) return ExtraItems::closed();
  return ExtraItems::extra(ExtraItem{std::move(*ty), read_only});
}

namespace {

// The model configuration the binder read from the class body.
void read_pydantic_config(AnswersSolver &s, const binding::BindingClassMetadata &b,
                          ClassMetadataInputs &in) {
  const binding::PydanticConfigDict &c = b.pydantic_config_dict;
  // The values are matched by position, so their order must follow the fields of `PydanticConfig`.
  // The `nullopt` keeps the place of the alias generator, which the switch below fills in when the
  // body names one.
  in.pydantic_config = ClassMetadataInputs::PydanticConfig{c.frozen,
                                                           c.extra,
                                                           c.strict,
                                                           c.validate_by_name,
                                                           c.validate_by_alias,
                                                           c.populate_by_name,
                                                           std::nullopt,
                                                           c.validation_uncertain};
  if (c.alias_generator) {
    switch (*c.alias_generator) {
    case binding::PydanticAliasGenerator::ToCamel:
      in.pydantic_config.alias_generator = PydanticAliasGeneratorKind::ToCamel;
      break;
    case binding::PydanticAliasGenerator::ToPascal:
      in.pydantic_config.alias_generator = PydanticAliasGeneratorKind::ToPascal;
      break;
    case binding::PydanticAliasGenerator::ToSnake:
      in.pydantic_config.alias_generator = PydanticAliasGeneratorKind::ToSnake;
      break;
    }
  }
  // The binder stores names as ids of its own table; the inputs hold real names, so ids are
  // translated here and in the readers below.
  for (binding::NameId id : b.pydantic_before_validator_fields) {
    in.pydantic_before_validator_fields.insert(s.bindings().names().name(id));
  }
}

// Protocols, and `@runtime_checkable`.
void read_protocol_metadata(
    AnswersSolver &s, const SmallMap<binding::NameId, binding::ClassFieldProperties> *own_fields,
    bool protocol_form, ClassMetadataInputs &in, error::ErrorCollector &errors) {
  auto name_of = [&](binding::NameId id) { return s.bindings().names().name(id); };
  // Only a class that lists `Protocol` itself becomes a protocol. One that merely derives from a
  // protocol gets no metadata here, and `@runtime_checkable` on it is therefore reported further
  // down.
  if (protocol_form) {
    ProtocolMetadata pm;
    if (own_fields != nullptr) {
      for (const auto &[id, props] : *own_fields) {
        // Fields recorded outside the class body are no protocol members. Without a binder record,
        // the members come from the bases alone.
        if (props.is_defined_in_class_body) pm.members.insert(name_of(id));
      }
    }
    for (const BaseClassParseResult &r : in.bases) {
      // Results that hold no class have no metadata to read, so the kind must be tested before
      // `metadata()` is called.
      if (r.kind() != BaseClassParseResult::Kind::ParsedClass) continue;
      const ClassMetadata &bm = r.metadata();
      // A base that is not a protocol is reported and adds no members, but the class itself
      // remains a protocol.
      if (!bm.protocol_metadata) {
        errors.add(r.range(), ErrorKind::InvalidInheritance,
                   "If `Protocol` is included as a base class, all other bases must be protocols");
        continue;
      }
      for (const Name &m : bm.protocol_metadata->members) pm.members.insert(m);
      pm.is_runtime_checkable |= bm.protocol_metadata->is_runtime_checkable;
    }
    in.protocol_metadata = std::move(pm);
  }
  // Runs after the metadata has been stored, since the decorator needs `in.protocol_metadata` to
  // set its flag. Done earlier, it would report valid protocols.
  for (const ClassDecorator &d : in.decorators) {
    if (!has_function_kind(d.ty, FunctionKind::Kind::RuntimeCheckable)) continue;
    if (in.protocol_metadata) {
      in.protocol_metadata->is_runtime_checkable = true;
    } else {
      errors.add(d.range, ErrorKind::BadClassDefinition,
                 "@runtime_checkable can only be applied to Protocol classes");
    }
  }
}

// A keyword of the class statement other than `metaclass`, with the type of its value.
struct PassedKeyword {
  // Borrowed from the class statement's syntax, not owned. Its `arg` is empty for a `**` argument,
  // and `ty` is then the type of the whole mapping.
  const py::Keyword *keyword;
  Type ty;
};

// The `__init_subclass__` that `start` declares or inherits from its bases (depth first, in base
// order), bound to the class object; none when only `object`'s is found. An explicit stack and a
// set of the classes seen: an inheritance chain thousands deep costs its length, not the stack.
std::optional<Type> find_inherited_init_subclass(AnswersSolver &s, SolvingContextQueries &ctx,
                                                 const Class &start, SmallSet<Class> &visited) {
  static const Name kInitSubclass("__init_subclass__");
  // The next class to search is at the back. The caller owns `visited` and passes the same set for
  // each base, so an ancestor shared by two bases is searched once.
  std::vector<Class> todo = {start};
  while (!todo.empty()) {
    // The class is moved out before the pop because the pushes at the end of the loop may
    // reallocate the vector.
    const Class c = std::move(todo.back());
    todo.pop_back();
    // `insert` answers true for a class that was already in the set. This also ends the walk if
    // the bases form a cycle.
    if (visited.insert(c)) continue;
    // The method on `object` is passed over, so a chain that declares none of its own ends in
    // `nullopt` and no call is checked for it.
    if (!c.has_known_class(KnownClass::Builtins_object)) {
      // Looks at this one class without its bases, because the walk itself visits them. An
      // inherited answer here would upset the search order.
      std::shared_ptr<const ClassField> f =
          ctx.get_non_synthesized_field_from_current_class_only(c, kInitSubclass);
      if (f && !f->is_init_var()) {
        ClassType ct = promote_nontypeddict_silently_to_classtype(c, ctx);
        if (std::optional<Type> raw =
                as_raw_special_method_type(s, f, Instance::of_class_type(ct))) {
          // The receiver is the class object of the class that declares the method, not of the
          // class being solved. A static method takes no receiver, so the predicate excludes it.
          // If binding gives nothing, the raw type is used.
          std::optional<Type> bound = make_bound_method_helper(
              s, ClassBase::class_type(ct).to_type(), *raw,
              [](const FuncMetadata &md) { return !md.flags.is_staticmethod; });
          return bound ? std::move(*bound) : std::move(*raw);
        }
      }
    }
    const std::shared_ptr<const ClassMetadata> metadata = class_metadata(s, c);
    // The first base is searched first, as a recursion would.
    for (auto base = metadata->bases.rbegin(); base != metadata->bases.rend(); ++base)
      todo.push_back(*base);
  }
  return std::nullopt;
}

// The keywords of the class statement are the arguments of the `__init_subclass__` the class
// inherits, unless a metaclass may take them.
void check_init_subclass_keywords(AnswersSolver &s, SolvingContextQueries &ctx,
                                  const std::vector<const BaseClassParseResult *> &valid,
                                  const std::vector<PassedKeyword> &passed, bool has_metaclass,
                                  TextRange class_range, error::ErrorCollector &errors) {
  // True when some base is pydantic's `BaseModel` itself or a class already marked as a model.
  const bool pydantic = std::any_of(valid.begin(), valid.end(), [](const BaseClassParseResult *r) {
    return r->cls().has_known_class(KnownClass::PydanticMain_BaseModel) ||
           r->metadata().pydantic_model_kind.has_value();
  });
  std::vector<CallKeyword> keywords;
  for (const PassedKeyword &p : passed) {
    const py::Keyword &kw = *p.keyword;
    // A pydantic model reads `extra` itself.
    if (pydantic && kw.arg && kw.arg->id.view() == "extra") continue;
    // Both stay empty for a `**` argument, which is how the call check tells it from a named
    // keyword.
    std::optional<Name> name;
    std::optional<py::TextRange> name_range;
    if (kw.arg) {
      name = Name(kw.arg->id.view());
      name_range = kw.arg->range;
    }
    keywords.push_back(CallKeyword{CallValue::of_type(p.ty, kw.value.range()), kw.range,
                                   std::move(name), name_range});
  }
  // The test comes after the filter above, so a pydantic model with a metaclass and no keyword but
  // `extra` is still checked. With no keywords at all the call is checked as well: if the
  // inherited method has a required parameter `x`, then a plain `class D(B)` has to be reported.
  if (!keywords.empty() && has_metaclass) return;
  SmallSet<Class> visited;
  for (const BaseClassParseResult *r : valid) {
    // The first method found decides, and later bases are not consulted. The call is made for its
    // errors; its result is dropped.
    if (std::optional<Type> method = find_inherited_init_subclass(s, ctx, r->cls(), visited)) {
      (void)call_with_args(s, *method, nullptr, class_range, class_range, {}, keywords,
                           std::nullopt, errors);
      return;
    }
  }
}

// `extra_items=ReadOnly[T]` names a qualifier that is not a value; its type `T` is read, with
// its errors, when the extra items are.
static bool read_only_extra_items(AnswersSolver &s, const Name &name, const py::Expr &value) {
  const auto *sub = value.dyn<py::ExprSubscript>();
  // The name and the shape are tested first, so the qualifier is worked out only for a subscript
  // given to `extra_items`.
  if (name.view() != "extra_items" || sub == nullptr) return false;
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  return expr_qualifier(s, sub->value, TypeFormContext::of(TypeFormContextKind::ClassKeyword),
                        dropped) == Qualifier::ReadOnly;
}

// Class keywords and the metaclass.
void read_keywords_and_metaclass(AnswersSolver &s, SolvingContextQueries &ctx, const Class &cls,
                                 const binding::BindingClassMetadata &b,
                                 const std::vector<size_t> &protocol_form_at, bool is_stub,
                                 ClassMetadataInputs &in, std::vector<PassedKeyword> &passed,
                                 error::ErrorCollector &errors) {
  // Fills two lists from the header and then picks the metaclass. `in.keywords` holds names with
  // their types for the metadata readers, while `passed` holds the arguments as written for the
  // `__init_subclass__` check. `metaclass` goes into neither.
  std::optional<ExplicitMetaclass> explicit_meta;
  for (const py::Keyword *kw : b.keywords) {
    if (!kw->arg) {
      // A TypedDict spreads its fields as keywords; another mapping gives none.
      Type t = expr_infer(s, kw->value, errors);
      // Solver variables are replaced in place first, so that the tests below see the type they
      // stand for and not a variable.
      s.solver().expand_mut(t);
      if (const TypedDict *td = t.get_if<TypeKind::TypedDict>()) {
        // The fields enter `in.keywords` one by one: a TypedDict with `total` and `extra` adds two
        // entries. A field has no range of its own, so `extra` is given that of the spread
        // expression.
        for (auto &[field, info] : typed_dict_fields(*td, ctx)) {
          if (field.view() == "extra") in.extra_keyword_range = kw->value.range();
          in.keywords.entries.emplace_back(field, info.ty);
        }
        // The spread is passed on once, as a single `**` argument, although its fields were
        // entered separately above.
        passed.push_back(PassedKeyword{kw, t});
      } else if (std::optional<std::pair<Type, Type>> kv = unwrap_mapping(s, t)) {
        // A mapping reported here is left out of the `__init_subclass__` call.
        if (is_subset_eq(s, kv->first, s.stdlib().plain_type(Stdlib::Row::str))) {
          passed.push_back(PassedKeyword{kw, t});
        } else {
          errors.add(kw->value.range(), ErrorKind::BadUnpacking,
                     fmt::format("Expected argument after ** to have `str` keys, got: {}",
                                 display_string(s.solver().for_display(kv->first))));
        }
      } else {
        errors.add(kw->value.range(), ErrorKind::BadUnpacking,
                   fmt::format("Expected argument after ** to be a mapping, got: {}",
                               display_string(s.solver().for_display(t))));
      }
      continue;
    }
    Name name(kw->arg->id.view());
    if (name.view() == "metaclass") {
      // The first `metaclass` wins. A second one is skipped without being evaluated, so its
      // expression gives no errors here.
      if (!explicit_meta) {
        explicit_meta = ExplicitMetaclass{
            class_header_untype(s, expr_infer(s, kw->value, errors), kw->value.range(), errors),
            kw->value.range()};
      }
      continue;
    }
    // For `extra_items=ReadOnly[T]` the errors go here, because `ReadOnly[T]` is not a value and
    // inferring it as one may complain. Other keywords report as usual.
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    Type t = expr_infer(s, kw->value, read_only_extra_items(s, name, kw->value) ? dropped : errors);
    // This copies `t`, so it has to come before the line that moves `t` into `in.keywords`.
    passed.push_back(PassedKeyword{kw, t});
    if (name.view() == "extra") in.extra_keyword_range = kw->value.range();
    in.keywords.entries.emplace_back(std::move(name), std::move(t));
  }
  // The protocol metaclass is offered only when the class lists `Protocol` and the module is not a
  // stub; otherwise the argument is null.
  std::vector<MetaclassCandidate> candidates = metaclass_candidates(
      in.bases, protocol_form_at, is_stub,
      !protocol_form_at.empty() && !is_stub ? &s.stdlib().protocol_meta() : nullptr);
  in.metaclass = choose_metaclass(cls, explicit_meta, candidates, ctx, errors);
}

// Named tuples: a class deriving from `NamedTuple`, or from a named tuple.
void read_named_tuple_metadata(
    AnswersSolver &s, const SmallMap<binding::NameId, binding::ClassFieldProperties> *own_fields,
    const BaseClass *named_tuple_form, const std::vector<const BaseClassParseResult *> &valid,
    bool is_stub, TextRange class_range, ClassMetadataInputs &in, error::ErrorCollector &errors) {
  auto name_of = [&](binding::NameId id) { return s.bindings().names().name(id); };
  // The first base that is the named tuple fallback, or is itself a named tuple, settles the
  // metadata and ends the loop. If there is none, `in.named_tuple_metadata` stays unset.
  for (const BaseClassParseResult *r : valid) {
    const ClassMetadata &bm = r->metadata();
    if (r->cls().has_known_class(KnownClass::TypeshedTypeCheckerInternals_NamedTupleFallback)) {
      NamedTupleMetadata nt;
      nt.directly_extends_named_tuple = true;
      nt.has_dynamic_fields = named_tuple_form != nullptr && named_tuple_form->partial_fields;
      std::vector<std::pair<TextRange, Name>> annotated;
      if (own_fields != nullptr) {
        for (const auto &[id, props] : *own_fields) {
          Name n = name_of(id);
          // Reserved names are checked for every field defined in the body, but only the annotated
          // ones become elements: in a body with `x: int` and `y = 1`, the element is x.
          if (props.is_defined_in_class_body &&
              std::find(std::begin(kNamedTupleReserved), std::end(kNamedTupleReserved), n.view()) !=
                  std::end(kNamedTupleReserved)) {
            errors.add(props.range, ErrorKind::BadClassDefinition,
                       fmt::format("Cannot override NamedTuple reserved attribute `{}`", n.view()));
          }
          if (props.is_annotated && props.is_defined_in_class_body) {
            annotated.emplace_back(props.range, n);
          }
        }
      }
      // Elements are positional, so they must follow the source and not the order of the binder's
      // map. The default check below depends on this order too.
      std::sort(annotated.begin(), annotated.end(), [](const auto &x, const auto &y) {
        return std::pair(x.first.start, x.first.end) < std::pair(y.first.start, y.first.end);
      });
      // Once one field has a default, each later field without one is reported: `a: int`, `b: int
      // = 0`, `c: int` reports c. The field still becomes an element, so the tuple keeps its
      // length of three.
      bool seen_default = false;
      for (const auto &[range, n] : annotated) {
        const binding::ClassFieldProperties &props =
            *own_fields->get(*s.bindings().names().find(n));
        if (props.is_initialized_in_class_body) {
          seen_default = true;
        } else if (seen_default) {
          errors.add(
              range, ErrorKind::BadClassDefinition,
              fmt::format("NamedTuple field '{}' without a default may not follow NamedTuple "
                          "field with a default",
                          n.view()));
        }
        nt.elements.insert(n);
      }
      in.named_tuple_metadata = std::move(nt);
      break;
    }
    // A class derived from a named tuple takes over its elements. Fields annotated in the subclass
    // are not added to them.
    if (bm.named_tuple_metadata) {
      NamedTupleMetadata nt;
      nt.elements = bm.named_tuple_metadata->elements;
      nt.has_dynamic_fields = bm.named_tuple_metadata->has_dynamic_fields;
      in.named_tuple_metadata = std::move(nt);
      break;
    }
  }
  // `valid` holds parsed classes only, so a base that did not yield a class does not count towards
  // the two. Stub files are exempt.
  if (named_tuple_form != nullptr && valid.size() >= 2 && !is_stub) {
    errors.add(class_range, ErrorKind::InvalidInheritance,
               "Named tuples do not support multiple inheritance");
  }
}

// TypedDicts: the fields, totality and extra items.
void read_typed_dict_metadata(
    AnswersSolver &s, const binding::BindingClassMetadata &b,
    const SmallMap<binding::NameId, binding::ClassFieldProperties> *own_fields,
    bool typed_dict_form, const std::vector<const BaseClassParseResult *> &valid,
    TextRange class_range, ClassMetadataInputs &in, error::ErrorCollector &errors) {
  auto name_of = [&](binding::NameId id) { return s.bindings().names().name(id); };
  // Either the form `TypedDict` in the header or one TypedDict among the bases is enough.
  bool is_typed_dict = typed_dict_form;
  for (const BaseClassParseResult *r : valid) is_typed_dict |= r->metadata().is_typed_dict();
  if (is_typed_dict) {
    // Stops at the first offending base, so a class with several gets one error.
    for (const BaseClassParseResult *r : valid) {
      if (r->metadata().is_typed_dict()) continue;
      errors.add(
          class_range, ErrorKind::InvalidInheritance,
          fmt::format("`{}` is not a typed dictionary. Typed dictionary definitions may only "
                      "extend other typed dictionaries.",
                      r->cls().name().view()));
      break;
    }
    bool total = true;
    // Empty means that the class says nothing itself and inherits. `closed=False` also fills it,
    // with the default form, and so takes part in the inheritance checks below.
    std::optional<ExtraItems> own_extra;
    for (const auto &[name, ty] : in.keywords.entries) {
      if (name.view() == "total" || name.view() == "closed") {
        std::optional<bool> value = literal_bool(ty);
        // A value that is not a literal bool is reported and then ignored, which leaves `total`
        // true and the extra items as they were.
        if (!value) {
          errors.add(class_range, ErrorKind::BadTypedDict,
                     fmt::format("Expected literal True or False for keyword `{}`, got instance of "
                                 "`{}`",
                                 name.view(), display_string(s.solver().for_display(ty))));
          continue;
        }
        if (name.view() == "total") {
          total = total && *value;
        } else if (own_extra) {
          errors.add(class_range, ErrorKind::BadTypedDict,
                     "TypedDict keywords `closed` and `extra_items` cannot be used together");
        } else {
          own_extra = *value ? ExtraItems::closed() : ExtraItems::default_();
        }
      } else if (name.view() == "extra_items") {
        // The first of `closed` and `extra_items` is kept and the later one is reported, whichever
        // way round they are written.
        if (own_extra) {
          errors.add(class_range, ErrorKind::BadTypedDict,
                     "TypedDict keywords `closed` and `extra_items` cannot be used together");
          continue;
        }
        own_extra = typed_dict_extra_items_keyword(s, b, ty, class_range, errors);
      } else {
        errors.add(class_range, ErrorKind::BadTypedDict,
                   fmt::format("TypedDict does not support keyword argument `{}`", name.view()));
      }
    }
    TypedDictMetadata td;
    for (auto it = valid.rbegin(); it != valid.rend(); ++it) {
      const ClassMetadata &bm = (*it)->metadata();
      if (!bm.typed_dict_metadata) continue;
      for (const auto &[field, flag] : bm.typed_dict_metadata->fields) {
        td.fields.insert(field, flag);
      }
    }
    if (own_fields != nullptr) {
      for (const auto &[id, props] : *own_fields) {
        // `total` marks the fields annotated in this class. Fields copied from a base come with
        // the flag that the base recorded, so `total=False` here does not by itself make them
        // optional.
        if (props.is_annotated) td.fields.insert(name_of(id), total);
      }
    }
    const ClassMetadata *first_td = nullptr;
    const Class *first_td_class = nullptr;
    for (const BaseClassParseResult *r : valid) {
      if (r->metadata().is_typed_dict()) {
        first_td = &r->metadata();
        first_td_class = &r->cls();
        break;
      }
    }
    // Without a keyword of its own the class takes the extra items of its first TypedDict base,
    // and later bases have no say. With no such base it gets the default.
    if (!own_extra) {
      td.extra_items =
          first_td ? first_td->typed_dict_metadata->extra_items : ExtraItems::default_();
    } else {
      if (first_td != nullptr) {
        const ExtraItems &inherited = first_td->typed_dict_metadata->extra_items;
        const std::string_view base_name = first_td_class->name().view();
        // Read-only extra items may be narrowed or closed by a subclass, because nobody can write
        // through them. Writable ones must keep their type.
        const bool inherited_writable_extra =
            inherited.kind() == ExtraItems::Kind::Extra && !inherited.extra_item().read_only;
        // Fires for `closed=False` under a base that is closed or has extra items: code holding
        // the base type relies on that limit, and the subclass would lift it.
        if (own_extra->kind() == ExtraItems::Kind::Default &&
            inherited.kind() != ExtraItems::Kind::Default) {
          errors.add(class_range, ErrorKind::BadTypedDict,
                     fmt::format("Non-closed TypedDict cannot inherit from {}",
                                 inherited.kind() == ExtraItems::Kind::Extra
                                     ? fmt::format("TypedDict `{}` with extra items", base_name)
                                     : fmt::format("closed TypedDict `{}`", base_name)));
        } else if (own_extra->kind() == ExtraItems::Kind::Closed && inherited_writable_extra) {
          errors.add(class_range, ErrorKind::BadTypedDict,
                     fmt::format("Closed TypedDict cannot inherit from TypedDict `{}` with "
                                 "non-read-only extra items",
                                 base_name));
        } else if (own_extra->kind() == ExtraItems::Kind::Extra && inherited_writable_extra &&
                   !(own_extra->extra_item().ty == inherited.extra_item().ty)) {
          // The types must be equal, not merely compatible: with writable `extra_items=int` in the
          // base, `extra_items=bool` is reported although `bool` is a subtype.
          errors.add(class_range, ErrorKind::BadTypedDict,
                     fmt::format("Cannot change the non-read-only extra items type of TypedDict "
                                 "`{}`",
                                 base_name));
        }
      }
      // What the class wrote is stored even after an error above.
      td.extra_items = *own_extra;
    }
    // Needs the metaclass chosen by `read_keywords_and_metaclass`, which therefore has to run
    // first.
    if (in.metaclass) {
      errors.add(class_range, ErrorKind::InvalidInheritance,
                 "Typed dictionary definitions may not specify a metaclass");
    }
    in.typed_dict_metadata = std::move(td);
  }
}

// Enums: a class deriving from an enum or made by an enum metaclass.
void read_enum_metadata(AnswersSolver &s, SolvingContextQueries &ctx, const Class &cls,
                        const std::vector<const BaseClassParseResult *> &valid,
                        TextRange class_range, ClassMetadataInputs &in,
                        error::ErrorCollector &errors) {
  bool is_enum = false;
  for (const BaseClassParseResult *r : valid) is_enum |= r->metadata().is_enum();
  // Asked only when no base is an enum. The superclass test lets a metaclass derived from the
  // standard enum metaclass count as well.
  if (!is_enum && in.metaclass) {
    is_enum = s.queries()
                  .as_superclass(in.metaclass->metaclass, s.stdlib().enum_meta().cls())
                  .has_value();
  }
  if (is_enum) {
    // Type parameters that cannot be obtained count as none, so the error appears only for a class
    // known to be generic. The metadata is built either way.
    Arc<TParams> tparams = get_class_tparams(cls, ctx).value_or(TParams::empty_list());
    if (!tparams->empty()) {
      errors.add(class_range, ErrorKind::InvalidInheritance, "Enums may not be generic");
    }
    EnumMetadata em{promote_nontypeddict_silently_to_classtype(cls, ctx), false, false};
    // Both flags start false, and one base is enough to set either. The Django flag comes from
    // deriving directly from `Choices` or from an enum base that already has it.
    for (const BaseClassParseResult *r : valid) {
      std::vector<Name> names = ctx.get_class_field_names(r->cls());
      em.has_value |= std::find_if(names.begin(), names.end(), [](const Name &n) {
                        return n.view() == "_value_";
                      }) != names.end();
      em.is_django |= r->cls().has_known_class(KnownClass::DjangoDbModelsEnums_Choices) ||
                      (r->metadata().enum_metadata && r->metadata().enum_metadata->is_django);
    }
    in.enum_metadata = std::move(em);
  }
}

} // namespace

// Solves a class statement in a fixed order: decorators and bases, then protocol facts, keywords
// and metaclass, then the kinds that build on them. Each reader adds to `in`, and
// `assemble_class_metadata` makes the record from it at the end. The TypedDict reader needs the
// keywords and the metaclass, and the enum reader needs the metaclass, so these steps cannot be
// swapped.
ClassMetadata solve_class_metadata(AnswersSolver &s, const Class &cls,
                                   const binding::BindingClassMetadata &b,
                                   error::ErrorCollector &errors) {
  SolvingContextQueries ctx(s);
  const TextRange class_range = cls.qname().range();
  const bool is_stub = s.module().path().is_interface();
  ClassMetadataInputs in{.cls = cls};
  in.is_new_type = b.is_new_type;
  in.decorators = class_decorators(s, b.decorators);
  read_pydantic_config(s, b, in);

  const std::vector<BaseClass> &bases = *b.bases;
  // Positions and not just a flag, because the metaclass candidates need to know where `Protocol`
  // stood among the bases.
  std::vector<size_t> protocol_form_at;
  bool typed_dict_form = false;
  const BaseClass *named_tuple_form = nullptr;
  for (size_t i = 0; i < bases.size(); ++i) {
    const BaseClass &base = bases[i];
    if (base.kind == BaseClass::Kind::Generic) {
      if (base.generic->kind == binding::BaseClassGeneric::Kind::Protocol) {
        protocol_form_at.push_back(i);
      }
      // A bare `Protocol` has no arguments and does not count as a generic base; `Protocol[T]`
      // does.
      if (!base.generic->args.empty()) in.has_generic_base_class = true;
    } else if (base.kind == BaseClass::Kind::TypedDict) {
      typed_dict_form = true;
    } else if (base.kind == BaseClass::Kind::NamedTuple && named_tuple_form == nullptr) {
      named_tuple_form = &base;
    }
  }

  // The bases, evaluated on their own: their problems are reported by the expectation checks.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  for (const BaseClass &base : bases) {
    in.bases.push_back(parse_base_for_metadata(s, base, b.is_new_type, dropped));
  }

  // The binder's record of the class's own fields.
  const SmallMap<binding::NameId, binding::ClassFieldProperties> *own_fields = nullptr;
  // A class index past the end of the binder's table has no record. `own_fields` then stays null,
  // and the readers test for that before using it.
  if (cls.index().value < s.bindings().metadata().classes.size()) {
    own_fields = &s.bindings().metadata().classes[cls.index().value];
  }
  auto name_of = [&](binding::NameId id) { return s.bindings().names().name(id); };

  read_protocol_metadata(s, own_fields, !protocol_form_at.empty(), in, errors);
  std::vector<PassedKeyword> passed_keywords;
  read_keywords_and_metaclass(s, ctx, cls, b, protocol_form_at, is_stub, in, passed_keywords,
                              errors);

  // The bases that count (the checks themselves are made when the record is assembled).
  std::vector<const BaseClassParseResult *> valid;
  for (const BaseClassParseResult &r : in.bases) {
    if (r.kind() != BaseClassParseResult::Kind::ParsedClass) continue;
    // Assembly rejects a protocol under NewType, so it is left out here too and the readers do not
    // build on a base that will be gone.
    if (b.is_new_type && r.metadata().is_protocol()) continue;
    valid.push_back(&r);
  }
  check_init_subclass_keywords(s, ctx, valid, passed_keywords, in.metaclass.has_value(),
                               class_range, errors);

  read_named_tuple_metadata(s, own_fields, named_tuple_form, valid, is_stub, class_range, in,
                            errors);
  read_typed_dict_metadata(s, b, own_fields, typed_dict_form, valid, class_range, in, errors);
  read_enum_metadata(s, ctx, cls, valid, class_range, in, errors);

  // Dataclass-like classes.
  solve_dataclass_metadata(s, cls, valid, in, errors);

  // Kept separate from the readers above because it uses only the class body, not the bases.
  in.explicit_slots = explicit_slots_of(s, cls);
  if (b.django_field_info) {
    DjangoFieldFacts facts;
    if (b.django_field_info->primary_key_field) {
      facts.primary_key_field = name_of(*b.django_field_info->primary_key_field);
    }
    for (binding::NameId id : b.django_field_info->foreign_key_like_fields) {
      facts.foreign_key_like_fields.push_back(name_of(id));
    }
    for (binding::NameId id : b.django_field_info->fields_with_choices) {
      facts.fields_with_choices.push_back(name_of(id));
    }
    in.django_field_info = std::move(facts);
  }
  // Unset and empty are kept apart: without a record from the binder the input stays unset, while
  // an empty record gives an empty list.
  if (b.capture_init) {
    std::vector<Name> names;
    for (binding::NameId id : *b.capture_init) names.push_back(name_of(id));
    in.capture_init = std::move(names);
  }
  if (b.shaped_array_metadata) {
    in.shaped_array = shaped_array_metadata_for_class(s, cls, *b.shaped_array_metadata, errors);
  }
  return assemble_class_metadata(in, ctx, errors);
}

} // namespace torvane::alt
