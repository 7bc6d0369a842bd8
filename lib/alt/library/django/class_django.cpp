// Classes: what Django and factory_boy add to classes at run time. The get and set types of a
// model field (relation targets, `choices`, `null=True`), the primary key of a model, the
// reverse relations other models of a module give a model (`KeyDjangoRelations`), and the
// synthesized members: `labels`/`label`/`values`/`choices` of a choices enum; `id`, `pk`,
// `<field>_id`, `get_<field>_display` and the reverse relations of a model; `create`, `build`,
// their batch forms and `__new__` of a factory.

#include "lib/alt/library/django/class_django.h"
#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/solve/solve_helpers.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/enums.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/library/django/django_queryset.h"
#include "python_model/keywords.h"
#include "types/normalize.h"
#include "types/simplify.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <cctype>

namespace torvane::alt {

namespace {

constexpr std::string_view kDjangoRelatedDescriptors =
    "django.db.models.fields.related_descriptors";

bool dj_is_literal_true(const py::Expr &e) {
  const auto *b = e.dyn<py::ExprBooleanLiteral>();
  return b != nullptr && b->value;
}

// The first keyword of that name (a later repetition does not count).
const py::Keyword *dj_first_keyword(const py::ExprCall &call, std::string_view name) {
  for (const py::Keyword &k : call.arguments.keywords)
    if (k.arg && k.arg->id.view() == name) return &k;
  return nullptr;
}

// The relation target written in a field call: `to=`, else the first positional argument.
const py::Expr *dj_relation_target_expr(const py::ExprCall &call) {
  if (const py::Keyword *to = dj_first_keyword(call, "to")) return &to->value;
  return call.arguments.find_positional(0);
}

std::string dj_lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters because std::tolower is undefined for negative values, which
  // a plain char can hold for non-ASCII bytes. The conversion works byte by byte.
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void dj_replace_all(std::string &s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // expanded again. The pattern must not be empty, or the loop would keep finding matches.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The parameter list is taken as given: no receiver is added, so callers that need a self
// parameter must put it first themselves.
Type dj_synthesized_method(const Class &cls, std::string_view name, std::vector<Param> params,
                           Type ret) {
  return Function(Callable::list(std::move(params), std::move(ret)),
                  FuncMetadata::method(cls, Name(name)))
      .to_type();
}

} // namespace

// Turns a class object into an instance of that class and passes any other type through unchanged.
// The result always holds a value; the optional only lets callers return it directly.
std::optional<Type> django_instance_of(AnswersSolver &s, const Type &t) {
  if (t.is(TypeKind::ClassDef)) {
    SolvingContextQueries ctx(s);
    return instantiate(Class(t.shared_record<TypeKind::ClassDef>()), ctx);
  }
  return t;
}

std::optional<Type> django_resolve_target(AnswersSolver &s, const py::Expr &target,
                                          const Class &model) {
  SolvingContextQueries ctx(s);
  // "self", "Model" or "app.Model": a model of the module that declares the relation.
  auto named = [&](std::string_view text) -> std::optional<Type> {
    if (text == "self") return instantiate(model, ctx);
    // The app label is dropped and not checked: "shop.Book" becomes "Book", which is then looked
    // up among the exports of the module that defines the model.
    if (size_t dot = text.rfind('.'); dot != std::string_view::npos) text = text.substr(dot + 1);
    const Type *exported =
        s.get_from_export(model.module_name(), model.module().path(), std::string(text));
    if (exported == nullptr) return std::nullopt;
    return django_instance_of(s, *exported);
  };
  if (const auto *lit = target.dyn<py::ExprStringLiteral>()) return named(lit->to_str());
  if (target.dyn<py::ExprName>() != nullptr || target.dyn<py::ExprAttribute>() != nullptr) {
    // The target is inferred only to learn its type, so whatever this inference would report goes
    // to a discarding collector.
    error::ErrorCollector dropped = discarding_collector(s);
    Type t = expr_infer(s, target, dropped);
    // A name holding the model's name as text (`settings.AUTH_USER_MODEL`) names a model
    // only when the text is known.
    if (const Literal *l = t.get_if<TypeKind::Literal>(); l != nullptr && l->value.is_str())
      return named(l->value.as_str());
    // A plain str with unknown text names no model. Without this exit the relation would be typed
    // as holding a str instance.
    if (const ClassType *c = t.get_if<TypeKind::ClassType>();
        c != nullptr && c->has_known_class(KnownClass::Builtins_str)) {
      return std::nullopt;
    }
    return django_instance_of(s, t);
  }
  return std::nullopt;
}

// Looks up a generic manager class among Django's related descriptors and applies the type
// arguments. The result is empty when the export is missing or is not a class, so callers must
// handle an environment where Django's types cannot be found.
std::optional<Type> django_specialize_manager_type(AnswersSolver &s, std::string_view name,
                                                   std::vector<Type> args) {
  const Type *exported =
      s.get_from_export(ModuleName::from_str(kDjangoRelatedDescriptors), std::nullopt, name);
  if (exported == nullptr || !exported->is(TypeKind::ClassDef)) return std::nullopt;
  error::ErrorCollector dropped = discarding_collector(s);
  return specialize(s, Class(exported->shared_record<TypeKind::ClassDef>()), std::move(args),
                    py::TextRange{}, dropped);
}

std::optional<Type> django_get_manager_type(AnswersSolver &s, const Type &related) {
  const Type *model =
      s.get_from_export(ModuleName::from_str("django.db.models.base"), std::nullopt, "Model");
  if (model == nullptr) return std::nullopt;
  std::optional<Type> model_instance = django_instance_of(s, *model);
  if (!model_instance) return std::nullopt;
  // The first argument is the related model. The second is an instance of the base Model class for
  // every relation, whichever model is used to join the two sides.
  return django_specialize_manager_type(s, "ManyRelatedManager", {related, *model_instance});
}

std::optional<DjangoFieldTypes> django_field_types(AnswersSolver &s, const Type &field,
                                                   const Class &model, const Name *field_name,
                                                   const py::ExprCall *call) {
  SolvingContextQueries ctx(s);
  switch (field.kind()) {
  // A union is handled member by member. A member that is no Django field keeps its own type on
  // both sides, so a field reading as str joined with int reads as str | int. If no member is a
  // field the whole union is rejected, and the caller can treat it as an ordinary attribute.
  case TypeKind::Union: {
    std::vector<Type> gets;
    std::vector<Type> sets;
    bool any = false;
    for (const Type &m : field.get<TypeKind::Union>().members) {
      if (std::optional<DjangoFieldTypes> t = django_field_types(s, m, model, field_name, call)) {
        any = true;
        gets.push_back(std::move(t->get));
        sets.push_back(std::move(t->set));
      } else {
        gets.push_back(m);
        sets.push_back(m);
      }
    }
    if (!any) return std::nullopt;
    return DjangoFieldTypes{s.solver().unions(std::move(gets), &s.queries()),
                            s.solver().unions(std::move(sets), &s.queries())};
  }
  // A bare field class, such as the AutoField export that django_pk_field_type passes in, has no
  // written type arguments, so it skips the override step of the ClassType case.
  case TypeKind::ClassDef: {
    Class c(field.shared_record<TypeKind::ClassDef>());
    return django_field_types_from_class(s, as_class_type_unchecked(c, ctx), model, field_name,
                                         call);
  }
  case TypeKind::ClassType: {
    const ClassType &ct = field.get<TypeKind::ClassType>();
    // A Getter is not a model field, so it is answered before the field check below would reject
    // it. Its first type argument serves for both reading and writing.
    if (ct.has_known_class(KnownClass::DjangoUtilsFunctional_Getter)) {
      if (ct.targs().empty()) return std::nullopt;
      const Type &first = ct.targs().args()[0];
      return DjangoFieldTypes{first, first};
    }
    std::optional<DjangoFieldTypes> out =
        django_field_types_from_class(s, ct, model, field_name, call);
    if (!out) return out;
    // Type arguments known on the field instance replace the types computed from the class and the
    // call. This runs last, so a known _GT overrides the whole get type, including a None added
    // for null=True.
    if (!ct.targs().empty()) {
      const TParams &params = *ct.targs().tparams();
      const size_t n = std::min(params.size(), ct.targs().size());
      for (size_t i = 0; i < n; ++i) {
        Type arg = ct.targs().args()[i];
        // Solver variables must be expanded before the test below, or a variable already solved to
        // a real type could not be told from an unsolved one. An implicit Any says nothing about
        // the field and leaves the computed type in place.
        s.solver().expand_mut(arg);
        if (arg.is_any() && arg.any_style() == AnyStyle::Implicit) continue;
        std::string_view pname = params[i].name.view();
        if (pname == "_GT") out->get = arg;
        if (pname == "_ST") out->set = arg;
      }
    }
    return out;
  }
  default:
    return std::nullopt;
  }
}

std::optional<DjangoFieldTypes>
django_field_types_from_class(AnswersSolver &s, const ClassType &field, const Class &model,
                              const Name *field_name, const py::ExprCall *call) {
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(model);
  // Field types are converted only inside a Django model. The same field object stored on an
  // ordinary class gives no result here and keeps its declared type.
  if (!md || !md->django_model_metadata) return std::nullopt;
  if (!dj_has_known_ancestor(field, KnownClass::DjangoDbModelsFields_Field, ctx))
    return std::nullopt;
  std::optional<DjangoFieldTypes> out;
  // The relation target can only be read from the call's source. The field name is merely tested
  // for presence; its text plays no part in the result. If the target cannot be resolved, the
  // declared types further down are used instead.
  if (field_name != nullptr && call != nullptr) {
    if (const py::Expr *target_expr = dj_relation_target_expr(*call)) {
      if (std::optional<Type> target = django_resolve_target(s, *target_expr, model)) {
        if (field.has_known_class(KnownClass::DjangoDbModelsFieldsRelated_ForeignKey) ||
            field.has_known_class(KnownClass::DjangoDbModelsFieldsRelated_OneToOneField)) {
          out = DjangoFieldTypes{*target, *target};
        } else if (field.has_known_class(KnownClass::DjangoDbModelsFieldsRelated_ManyToManyField)) {
          std::optional<Type> manager = django_get_manager_type(s, *target);
          if (!manager) return std::nullopt;
          // A many-to-many field returns at once, so null=True never adds None to its manager.
          // Foreign keys and one-to-one fields go on to the keyword handling below.
          return DjangoFieldTypes{*manager, *manager};
        }
      }
    }
  }
  if (!out) {
    // Fields without a resolved target take their types from two attributes declared on the field
    // class or its bases. The get type is required; when only the set type is missing, the get
    // type stands in for it.
    std::optional<WithDefiningClass> get =
        get_class_member_with_defining_class(field, Name("_pyi_private_get_type"), ctx);
    if (!get) return std::nullopt;
    std::optional<WithDefiningClass> set =
        get_class_member_with_defining_class(field, Name("_pyi_private_set_type"), ctx);
    out = DjangoFieldTypes{get->field().ty(), set ? set->field().ty() : get->field().ty()};
  }
  // Everything below reads keywords of the call, so a field known only by its type is finished
  // here.
  if (call == nullptr) return out;
  if (field.has_known_class(KnownClass::DjangoDbModelsFields_CharField)) {
    // `choices=(("a", "A"), ...)` narrows the value to the choice keys.
    const py::Keyword *blank = dj_first_keyword(*call, "blank");
    const py::Keyword *choices = dj_first_keyword(*call, "choices");
    // With blank=True the empty string is a legal value too, so the choice keys alone would be too
    // narrow and the declared type is kept.
    if (!(blank && dj_is_literal_true(blank->value)) && choices != nullptr) {
      std::vector<Type> keys;
      bool valid = false;
      // Only a non-empty literal tuple whose entries are all tuples starting with a string literal
      // is narrowed. A single entry of another form cancels the narrowing, because a partial key
      // list would reject values that are valid at run time. A list or a name passed as choices
      // leaves the types alone.
      if (const auto *tuple = choices->value.dyn<py::ExprTuple>(); tuple && !tuple->elts.empty()) {
        valid = true;
        for (const py::Expr &e : tuple->elts) {
          const auto *pair = e.dyn<py::ExprTuple>();
          const auto *key =
              pair && !pair->elts.empty() ? pair->elts[0].dyn<py::ExprStringLiteral>() : nullptr;
          if (key == nullptr) {
            valid = false;
            break;
          }
          // For (("a", "A"), ("b", "B")) the keys collected are "a" and "b", so reads give
          // Literal["a", "b"].
          keys.push_back(Lit::str(std::string(key->to_str())).to_explicit_type());
        }
      }
      if (valid) {
        Type narrowed = s.solver().unions(std::move(keys), &s.queries());
        if (narrowed != out->get) {
          out->get = narrowed;
          const Type *combinable = s.get_from_export(
              ModuleName::from_str("django.db.models.expressions"), std::nullopt, "Combinable");
          std::optional<Type> combinable_instance =
              combinable ? django_instance_of(s, *combinable) : std::nullopt;
          if (combinable_instance) {
            // Assignments accept the choice keys or whatever part of the declared set type is also
            // a Combinable. That keeps query expressions such as F("other") assignable, while an
            // arbitrary str is no longer accepted.
            Type both = intersect({out->set, *combinable_instance}, Type::never());
            out->set = s.solver().unions({narrowed, std::move(both)}, &s.queries());
          } else {
            out->set = narrowed;
          }
        }
      }
    }
  }
  // This must follow the narrowing, which overwrites both types: None added earlier would be lost.
  // With the keys "a" and "b", null=True gives Literal["a", "b"] | None.
  if (const py::Keyword *null = dj_first_keyword(*call, "null");
      null && dj_is_literal_true(null->value)) {
    out->get = s.solver().unions({out->get, Type::none()}, &s.queries());
    out->set = s.solver().unions({out->set, Type::none()}, &s.queries());
  }
  return out;
}

// The flag in the result tells whether the model declares its own primary key. It is false for the
// automatic key, and django_model_synthesized_fields adds an id member only in that case.
std::optional<std::pair<Type, bool>> django_pk_field_type(AnswersSolver &s, const Class &model) {
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(model);
  if (!md || !md->django_model_metadata || !md->django_model_metadata->custom_primary_key_field) {
    const Type *auto_field = s.get_from_export(ModuleName::from_str("django.db.models.fields"),
                                               std::nullopt, "AutoField");
    if (auto_field == nullptr) return std::nullopt;
    // No field name or call is passed, because the automatic key has no source in the model. The
    // result is therefore the plain get type of AutoField.
    std::optional<DjangoFieldTypes> t = django_field_types(s, *auto_field, model, nullptr, nullptr);
    if (!t) return std::nullopt;
    return std::pair<Type, bool>{t->get, false};
  }
  const Name &key = *md->django_model_metadata->custom_primary_key_field;
  error::ErrorCollector dropped = discarding_collector(s);
  Type instance = instantiate(model, ctx);
  // The key is read through an instance, so the type is what user code would get from the
  // attribute and not the field object's own type.
  Type key_type = type_of_attr_get(s, instance, key, py::TextRange{}, dropped);
  // The declared field is looked up separately because key_type no longer shows whether the key
  // was a relation: for a OneToOneField to User it is already User.
  std::optional<WithDefiningClass> declared = get_field_from_mro(model, key, &model, ctx);
  if (declared && !declared->field().is_init_var()) {
    if (const ClassType *ct = declared->field().ty().get_if<TypeKind::ClassType>();
        ct && (ct->has_known_class(KnownClass::DjangoDbModelsFieldsRelated_ForeignKey) ||
               ct->has_known_class(KnownClass::DjangoDbModelsFieldsRelated_OneToOneField))) {
      // When the key is itself a relation, pk is the related object's key and not the object. For
      // a Profile whose primary key is a OneToOneField to User, the pk of Profile has the type of
      // the pk of User, which may in turn follow another relation.
      return std::pair<Type, bool>{
          type_of_attr_get(s, key_type, Name("pk"), py::TextRange{}, dropped), true};
    }
  }
  return std::pair<Type, bool>{std::move(key_type), true};
}

DjangoReverseRelationIndex
solve_django_reverse_relations(AnswersSolver &s, const binding::BindingDjangoRelations &b) {
  SolvingContextQueries ctx(s);
  std::vector<std::pair<Class, SmallMap<Name, ClassSynthesizedField>>> relations;
  // Finds the member map of a target model or appends an empty one. The returned reference must be
  // used before the next call, since appending to the vector can move the maps.
  auto entry_for = [&](const Class &target) -> SmallMap<Name, ClassSynthesizedField> & {
    for (auto &r : relations)
      if (r.first == target) return r.second;
    relations.emplace_back(target, SmallMap<Name, ClassSynthesizedField>());
    return relations.back().second;
  };
  enum class Relation { ForeignKey, OneToOne, ManyToMany };
  for (const binding::DjangoRelationClass &rc : b.classes) {
    std::optional<Class> cls = s.get_idx(rc.class_idx)->value;
    if (!cls) continue;
    std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(*cls);
    if (!md || !md->django_model_metadata) continue;
    for (Idx<binding::KeyClassField> field_idx : rc.fields) {
      const binding::BindingClassField &field = s.bindings().get(field_idx);
      const binding::ClassFieldDefinition &d = field.definition;
      // Only a field assigned in the class body from an expression can hold the relation call
      // whose arguments are read below. Bare annotations and other kinds of definition are passed
      // over.
      if (d.kind != binding::ClassFieldDefinition::Kind::AssignedInBody || !d.value ||
          !d.value->is_expr()) {
        continue;
      }
      const auto *call = d.value->as_expr()->dyn<py::ExprCall>();
      if (call == nullptr) continue;
      error::ErrorCollector dropped = discarding_collector(s);
      Type value = expr_infer(s, *d.value->as_expr(), dropped);
      std::optional<Class> field_class;
      // Inference may give the field as a class object or as an instance. Both are reduced to the
      // class, which is all that is needed to tell the three relations apart.
      if (value.is(TypeKind::ClassDef)) {
        field_class = Class(value.shared_record<TypeKind::ClassDef>());
      } else if (const ClassType *ct = value.get_if<TypeKind::ClassType>()) {
        field_class = ct->cls();
      }
      if (!field_class) continue;
      Relation relation;
      if (field_class->has_known_class(KnownClass::DjangoDbModelsFieldsRelated_ForeignKey)) {
        relation = Relation::ForeignKey;
      } else if (field_class->has_known_class(
                     KnownClass::DjangoDbModelsFieldsRelated_OneToOneField)) {
        relation = Relation::OneToOne;
      } else if (field_class->has_known_class(
                     KnownClass::DjangoDbModelsFieldsRelated_ManyToManyField)) {
        relation = Relation::ManyToMany;
      } else {
        continue;
      }
      const py::Expr *target_expr = dj_relation_target_expr(*call);
      if (target_expr == nullptr) continue;
      // The declaring class is passed as the model, so "self" resolves to it and a name given as
      // text is looked up in its module.
      std::optional<Type> target_ty = django_resolve_target(s, *target_expr, *cls);
      std::optional<Class> target;
      if (target_ty) {
        if (target_ty->is(TypeKind::ClassDef)) {
          target = Class(target_ty->shared_record<TypeKind::ClassDef>());
        } else if (const ClassType *ct = target_ty->get_if<TypeKind::ClassType>()) {
          target = ct->cls();
        }
      }
      if (!target) continue;
      if (relation == Relation::ManyToMany && *target == *cls) {
        // A symmetrical self relation has no reverse accessor.
        const py::Keyword *sym = dj_first_keyword(*call, "symmetrical");
        // Django treats a many-to-many relation to self as symmetrical when the keyword is absent
        // or None, so both count like True. Any other value, such as False, keeps the reverse
        // accessor.
        if (sym == nullptr || dj_is_literal_true(sym->value) ||
            sym->value.dyn<py::ExprNoneLiteral>() != nullptr) {
          continue;
        }
      }
      std::string name;
      const py::Keyword *related = dj_first_keyword(*call, "related_name");
      // An explicit related_name=None means the same as leaving it out, so the default name is
      // used.
      if (related != nullptr && related->value.dyn<py::ExprNoneLiteral>() != nullptr)
        related = nullptr;
      if (related != nullptr) {
        const auto *text = related->value.dyn<py::ExprStringLiteral>();
        // A related_name that is not a string literal has an unknown value. The relation is left
        // out, because the default name would be wrong at run time.
        if (text == nullptr) continue;
        name = std::string(text->to_str());
        // In Django a trailing plus sign asks for no reverse accessor, as in related_name="+".
        if (!name.empty() && name.back() == '+') continue;
        // The placeholders are filled from the declaring class, as Django does for abstract bases:
        // "%(class)s_items" on Book becomes "book_items".
        dj_replace_all(name, "%(class)s", dj_lower(cls->name().view()));
        if (name.find("%(app_label)s") != std::string::npos) {
          std::vector<std::string_view> parts = cls->module_name().components();
          std::optional<std::string> app;
          // The app is the component before the last "models" in the module path. The index runs
          // from the last component down to 1, so parts[i - 1] is in range. For
          // shop.models.orders, index 2 is "orders" and index 1 is "models", which gives "shop".
          // Without such a component the label is unknown and the relation is skipped.
          for (size_t i = parts.size(); i-- > 1;) {
            if (parts[i] == "models") {
              app = dj_lower(parts[i - 1]);
              break;
            }
          }
          if (!app) continue;
          dj_replace_all(name, "%(app_label)s", *app);
        }
        // A name that is not an identifier could not be written as an attribute, so no member is
        // made for it.
        if (!is_valid_identifier(name)) continue;
      } else {
        // Django's default names: a ForeignKey or ManyToManyField on Book is reached as book_set,
        // a OneToOneField as book, because it leads to a single object.
        name = dj_lower(cls->name().view());
        if (relation != Relation::OneToOne) name += "_set";
      }
      Type instance = instantiate(*cls, ctx);
      std::optional<Type> ty;
      // The member's type follows how many objects the reverse side yields: a manager of the
      // declaring class for the two plural relations, and the instance itself for a one-to-one. If
      // the manager class cannot be found, ty stays empty and the relation is skipped.
      switch (relation) {
      case Relation::ForeignKey:
        ty = django_specialize_manager_type(s, "RelatedManager", {instance});
        break;
      case Relation::OneToOne:
        ty = instance;
        break;
      case Relation::ManyToMany:
        ty = django_get_manager_type(s, instance);
        break;
      }
      if (!ty) continue;
      entry_for(*target).insert(Name(name), ClassSynthesizedField::new_(std::move(*ty)));
    }
  }
  DjangoReverseRelationIndex out;
  for (auto &[target, fields] : relations) {
    bool replaced = false;
    for (auto &existing : out.relations) {
      if (existing.first == target) {
        existing.second = ClassSynthesizedFields(std::move(fields));
        replaced = true;
        break;
      }
    }
    if (!replaced) out.relations.emplace_back(target, ClassSynthesizedFields(std::move(fields)));
  }
  return out;
}

namespace {

// What `.value` reads on an instance of a choices enum, as an attribute read would: the enum
// machinery's own `value` reads the members' values (the mixed-in type when the class defines
// `__new__`), any other `value` is read through the instance. The class's own synthesized
// members are what is being computed, so the lookups skip them.
Type choices_value_type(AnswersSolver &s, const Class &cls, const ClassMetadata &md,
                        const std::vector<LitEnum> &members, const Type &instance,
                        SolvingContextQueries &ctx) {
  const ClassType *self_type = instance.get_if<TypeKind::ClassType>();
  if (self_type == nullptr) return Type::any_implicit();
  auto member = [&](std::string_view name) {
    return get_field_from_mro(cls, Name(name), &cls, ctx);
  };
  // True when the member comes from a base enum class, meaning that no user class or mixin nearer
  // in the lookup order has replaced it.
  auto from_machinery = [](const std::optional<WithDefiningClass> &m) {
    return m && is_base_enum_class(m->defining_class.cls());
  };
  std::optional<ClassAttribute> view;
  std::optional<WithDefiningClass> value = member("value");
  Name read_name("value");
  if (from_machinery(value)) {
    std::optional<WithDefiningClass> raw = member("_value_");
    if (from_machinery(raw) && md.enum_metadata) {
      // A __new__ written in the class can set a value that differs from the one assigned in the
      // body, so the members' assigned values cannot be relied on. If no mixed-in type is found,
      // the answer is implicit Any.
      if (ctx.get_non_synthesized_field_from_current_class_only(cls, Name("__new__")))
        return mixed_in_enum_data_type(cls, ctx).value_or(Type::any_implicit());
      if (!members.empty()) {
        std::vector<Type> values;
        for (const LitEnum &m : members)
          values.push_back(enum_value_lookup_on_member(cls, m, *md.enum_metadata, ctx));
        return s.solver().unions(std::move(values), &s.queries());
      }
    }
    // No members to join: the declared `_value_` answers.
    if (!raw) return Type::any_implicit();
    read_name = Name("_value_");
    view = as_instance_attribute(s, read_name, *raw, Instance::of_class_type(*self_type));
  } else {
    // Here value was overridden outside the enum machinery. The Django-specific reading is tried
    // first, and the ordinary instance attribute only when that gives nothing.
    view = get_django_instance_attribute(s, *self_type, read_name);
    if (!view && value)
      view = as_instance_attribute(s, read_name, *value, Instance::of_class_type(*self_type));
  }
  if (!view) return Type::any_implicit();
  error::ErrorCollector dropped = discarding_collector(s);
  GetAccess got =
      resolve_get_class_attr(s, *view, read_name, py::TextRange{0, 0}, dropped, nullptr);
  return got.ty ? std::move(*got.ty) : Type::any_implicit();
}

} // namespace

ClassSynthesizedFields django_choices_synthesized_fields(AnswersSolver &s, const Class &cls,
                                                         const ClassMetadata &md) {
  SolvingContextQueries ctx(s);
  std::vector<LitEnum> members = get_enum_members(cls, ctx);
  std::vector<Type> labels;
  for (const LitEnum &m : members) {
    const Tuple *t = m.ty.get_if<TypeKind::Tuple>();
    // A member carries a label when it is written as a tuple of known length with at least two
    // elements, and the label is the last one. SMALL = 1, "Small" yields "Small"; a member with a
    // single value adds nothing to the list.
    if (t == nullptr || !t->is_concrete() || t->elements().size() < 2) continue;
    Type label = t->elements().back();
    // Literal label types are widened, so that "Small" and "Large" join to str and not to a union
    // of literals.
    label = promote_implicit_literals(std::move(label), s.stdlib());
    promote_one_implicit_literal(label, s.stdlib());
    labels.push_back(std::move(label));
  }
  // Django makes a text label for a member that has none, so str joins the union once a label is
  // missing: with three members and two labels, 2 < 3 adds it. It also keeps the union from being
  // empty for an enum without members.
  if (labels.size() < members.size() || members.empty())
    labels.push_back(s.stdlib().str().to_type());
  // Django's __empty__ holds the label of an extra blank choice whose value is None. Its type
  // therefore joins the labels here, and None joins the values below.
  std::optional<WithDefiningClass> empty = get_field_from_mro(cls, Name("__empty__"), &cls, ctx);
  if (empty) labels.push_back(empty->field().ty());
  Type label = s.solver().unions(std::move(labels), &s.queries());
  Type instance = instantiate(cls, ctx);
  Type value = choices_value_type(s, cls, md, members, instance, ctx);
  if (empty) value = s.solver().unions({value, Type::none()}, &s.queries());
  SmallMap<Name, ClassSynthesizedField> fields;
  fields.insert(Name("labels"), ClassSynthesizedField::new_(s.stdlib().list(label).to_type()));
  // The label is built as a method and then marked as a property getter, so that reading
  // member.label gives the label type and not a bound method.
  Type getter = dj_synthesized_method(
      cls, "label", {Param::pos(Name("self"), instance, Required::required())}, label);
  (void)set_property_metadata(
      getter, PropertyMetadata::from_components(PropertyRole::Getter, getter, std::nullopt, false));
  fields.insert(Name("label"), ClassSynthesizedField::new_(std::move(getter)));
  fields.insert(Name("values"), ClassSynthesizedField::new_(s.stdlib().list(value).to_type()));
  // Each choice is a pair in the order value, label, built from the joined types. It does not
  // record which label belongs to which value.
  Type pair = Tuple::concrete({value, label}).to_type();
  fields.insert(Name("choices"), ClassSynthesizedField::new_(s.stdlib().list(pair).to_type()));
  return ClassSynthesizedFields(std::move(fields));
}

const py::ExprCall *own_field_call(AnswersSolver &s, const Class &cls, const Name &name) {
  // A class index has meaning only within its own module, so a class from elsewhere must be turned
  // away before the lookup, which could otherwise hit an unrelated class of this module. Callers
  // treat the null result as having no keywords to read.
  if (!(cls.module_name() == s.module().name())) return nullptr;
  std::optional<Idx<binding::KeyClassField>> idx =
      s.bindings().class_field_key(cls.index(), name.view());
  if (!idx) return nullptr;
  const binding::ClassFieldDefinition &d = s.bindings().get(*idx).definition;
  if (d.kind != binding::ClassFieldDefinition::Kind::AssignedInBody || !d.value ||
      !d.value->is_expr()) {
    return nullptr;
  }
  return d.value->as_expr()->dyn<py::ExprCall>();
}

ClassSynthesizedFields django_model_synthesized_fields(AnswersSolver &s, const Class &cls,
                                                       const ClassMetadata &md) {
  SolvingContextQueries ctx(s);
  SmallMap<Name, ClassSynthesizedField> fields;
  if (std::optional<std::pair<Type, bool>> pk = django_pk_field_type(s, cls)) {
    // Django creates id only when the model names no primary key of its own, while pk exists
    // either way.
    if (!pk->second) fields.insert(Name("id"), ClassSynthesizedField::new_(pk->first));
    fields.insert(Name("pk"), ClassSynthesizedField::new_(pk->first));
  }
  // The metadata is dereferenced without a test, so callers must pass a class that is known to be
  // a Django model.
  const DjangoModelMetadata &dm = *md.django_model_metadata;
  for (const Name &name : dm.foreign_key_like_fields) {
    // Only fields declared in this class itself are considered. An inherited name found in the
    // metadata finds no field here and is skipped.
    std::shared_ptr<const ClassField> f =
        ctx.get_non_synthesized_field_from_current_class_only(cls, name);
    if (!f) continue;
    const ClassType *ct = f->ty().get_if<TypeKind::ClassType>();
    if (ct == nullptr ||
        !(ct->has_known_class(KnownClass::DjangoDbModelsFieldsRelated_ForeignKey) ||
          ct->has_known_class(KnownClass::DjangoDbModelsFieldsRelated_OneToOneField))) {
      continue;
    }
    std::optional<DjangoFieldTypes> types =
        django_field_types(s, f->ty(), cls, &name, own_field_call(s, cls, name));
    if (!types) continue;
    std::optional<ClassType> related;
    bool nullable = false;
    if (const ClassType *g = types->get.get_if<TypeKind::ClassType>()) {
      related = *g;
    } else if (const Union *u = types->get.get_if<TypeKind::Union>()) {
      // A union counts as nullable, since null=True turns the get type into the target joined with
      // None. The first class instance among the members is taken as the related model.
      nullable = true;
      for (const Type &m : u->members) {
        if (const ClassType *mc = m.get_if<TypeKind::ClassType>()) {
          related = *mc;
          break;
        }
      }
    }
    if (!related) continue;
    // The _id member has the type of the related model's primary key and not of the model. With
    // author = ForeignKey(Author, null=True) and an int key on Author, author_id is int | None.
    std::optional<std::pair<Type, bool>> pk = django_pk_field_type(s, related->cls());
    if (!pk) continue;
    Type id = nullable ? s.solver().unions({pk->first, Type::none()}, &s.queries()) : pk->first;
    fields.insert(Name(fmt::format("{}_id", name.view())),
                  ClassSynthesizedField::new_(std::move(id)));
  }
  Type instance = instantiate(cls, ctx);
  for (const Name &name : dm.fields_with_choices) {
    // A field named status with choices gets get_status_display, which takes only self and returns
    // str, whatever type the field's stored value has.
    std::string method = fmt::format("get_{}_display", name.view());
    fields.insert(Name(method),
                  ClassSynthesizedField::new_(dj_synthesized_method(
                      cls, method, {Param::pos(Name("self"), instance, Required::required())},
                      s.stdlib().str().to_type())));
  }
  // The reverse relations are the index of the model's own module, which is this one.
  TORVANE_CHECK(cls.module_name() == s.module().name(),
                "the current module must be available while solving its Django relations");
  const binding::KeyDjangoRelations key{};
  // The key is looked up and not assumed, since a module may have no relations binding. The index
  // then gives null for a model that no relation points to.
  if (std::optional<Idx<binding::KeyDjangoRelations>> idx = s.bindings().find_key(key)) {
    if (const ClassSynthesizedFields *reverse = s.get_idx(*idx)->get(cls)) {
      for (const auto &[n, f] : reverse->fields()) fields.insert(n, f);
    }
  }
  return ClassSynthesizedFields(std::move(fields));
}

ClassSynthesizedFields factory_boy_synthesized_fields(AnswersSolver &s, const Class &cls) {
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassField> meta =
      ctx.get_non_synthesized_field_from_current_class_only(cls, Name("Meta"));
  // Meta must be a class declared in this factory itself. Otherwise no members are synthesized
  // here, and lookups are left to the factory's bases.
  if (!meta || !meta->ty().is(TypeKind::ClassDef)) return {};
  ClassType options =
      as_class_type_unchecked(Class(meta->ty().shared_record<TypeKind::ClassDef>()), ctx);
  // The model is looked up as a member of Meta, so a Meta that inherits from another one can
  // supply it. It must be a class object: a model given as a string leaves the factory without
  // synthesized members.
  std::optional<WithDefiningClass> model =
      get_class_member_with_defining_class(options, Name("model"), ctx);
  if (!model || !model->field().ty().is(TypeKind::ClassDef)) return {};
  Type product = instantiate(Class(model->field().ty().shared_record<TypeKind::ClassDef>()), ctx);
  Type factory = instantiate(cls, ctx);
  auto factory_method = [&](std::string_view name, std::vector<Param> params, Type ret) {
    // An unnamed `**` of implicit Any: the factory forwards any field value to the model, and
    // the parameter has no name a caller could spell.
    params.push_back(Param::kwargs(std::nullopt, Type::any_implicit()));
    return ClassSynthesizedField::new_classvar(
        Function(Callable::list(std::move(params), std::move(ret)),
                 FuncMetadata::method(cls, Name(name)))
            .to_type());
  };
  Type batch = s.stdlib().list(product).to_type();
  SmallMap<Name, ClassSynthesizedField> fields;
  fields.insert(Name("create"), factory_method("create", {}, product));
  fields.insert(Name("build"), factory_method("build", {}, product));
  // With __new__ returning the product, calling the factory class itself, as in
  // UserFactory(name="x"), is typed as the model instance and not as a factory.
  fields.insert(Name("__new__"),
                factory_method("__new__",
                               {Param::pos(Name("cls"), Type::make<TypeKind::Type>(factory),
                                           Required::required())},
                               product));
  // The batch forms take a required size before the free keywords and return a list of the
  // product: create_batch(3, name="x") on a User factory is list[User].
  fields.insert(
      Name("create_batch"),
      factory_method("create_batch",
                     {Param::pos(Name("size"), s.stdlib().int_().to_type(), Required::required())},
                     batch));
  fields.insert(
      Name("build_batch"),
      factory_method("build_batch",
                     {Param::pos(Name("size"), s.stdlib().int_().to_type(), Required::required())},
                     batch));
  return ClassSynthesizedFields(std::move(fields));
}

} // namespace torvane::alt
